// Emitters of the program units; see ic_emit_units.h.
#include "frontend/ic_emit_units.h"

#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/symbol_table.h"

void IcEmitReplayBounds(const SymbolEntry* array) {
    IcWriteOpcode(IC_REPLAY_BLOCK);
    IcWritePointer(IcHandleOfSymbol(array));
}
