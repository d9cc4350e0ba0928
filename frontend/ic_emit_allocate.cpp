// The ALLOCATE and DEALLOCATE emitters; see ic_emit_allocate.h.
#include "frontend/ic_emit_allocate.h"

#include "frontend/constant_folding.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/scanner.h"
#include "frontend/symbol_table.h"

void IcEmitAllocateBegin(bool allocate) {
    IcWriteOpcode(allocate ? IC_ALLOCATE : IC_DEALLOCATE);
}

// Writes only the handle: in ALLOCATE the object's fill code and IcEmitNestedEnd must follow
// before the next object, in DEALLOCATE nothing does.
void IcEmitAllocateObject(const SymbolHead* object) {
    IcWritePointer(IcHandleOfSymbol(object));
}

void IcEmitAllocateBound(IcOpcode fill, const SymbolHead* array, int dimension,
                         StatementItem* bound) {
    IcEmitOperand(bound);
    IcWriteOpcode(fill);
    IcWritePointer(IcHandleOfSymbol(array));
    IcWriteWord(dimension);
    // The bound is not converted to INTEGER here, unlike a LOCATION value, so its type goes along
    // as the last operand.
    IcWriteTypeOfItem(bound);
}

void IcEmitAllocateLength(const SymbolHead* variable, StatementItem* length) {
    IcEmitOperand(length);
    IcWriteOpcode(IC_SET_CHAR_LEN);
    IcWritePointer(IcHandleOfSymbol(variable));
    IcWriteTypeOfItem(length);
}

void IcEmitNestedEnd() {
    // The same opcode ends the whole unit, so each nested sequence needs exactly one.
    IcWriteOpcode(IC_TERMINATOR);
}

void IcEmitAllocateFlags(uint16_t flags) {
    // Handle 0 stands for no record, so it cannot be taken for another object.
    IcWritePointer(0);
    IcWriteWord(flags);
}

void IcEmitAllocateLocation(StatementItem* value) {
    IcEmitOperand(value);
    if (value->typeCode != TY_INTEGER) IcEmitConvert(value->typeCode, value->size, TY_INTEGER, 4);
}

// Leaves the sequence open, as the LOCATION emitter does; IcEmitNestedEnd has to close it.
void IcEmitAllocateStat(const SymbolHead* variable) {
    IcWriteOpcode(IC_PUSH_SYMBOL);
    IcWritePointer(IcHandleOfSymbol(variable));
}
