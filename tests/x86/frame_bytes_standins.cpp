// Test-only stand-ins for the frame-bytes tests (frame_bytes_tests.cpp).
//
// Emitters the prologue calls that the encoder does not have yet:
// EmitPushImmediatePatched, EmitLoadAddressFromFrame, EmitPushAll,
// EmitPopAll, EmitClearDirection, and EmitFar16EntryThunk.  Each writes no
// bytes and names itself in `frame_bytes::unbuilt_emitters`, so a frame
// that needs one is skipped instead of compared.  Delete these six once the
// encoder defines them; the frames that use them are then checked.
//
// Then the few services of the routine path and the writer no library here
// defines yet: the front end's stack-check answer and the export record.
#include "tests/x86/frame_bytes_standins.h"

#include "cg/host.h"
#include "cg/names.h"
#include "cg/x86/emitters.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/emission.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/prologue.h"

namespace frame_bytes {
std::vector<std::string> unbuilt_emitters;
bool stack_check = false;
}  // namespace frame_bytes


bool HostStackCheck(HostSym) {
    return frame_bytes::stack_check;
}

// Here so that the core's interface and routine driver, whose files these
// entries would bring in, stay out of the link: the dumps' memory-class
// text (never printed here) and no dominators (no shrink wrapping).
const char* GetMemClassName(uintptr_t, int32_t) {
    return "";
}
bool ComputeDominators() {
    return false;
}
void GenerateRoutineCode(bool) {}
// The stack-slot pass's sharing, without the rest of that pass's file.
void ShareSlotWithAliases(OperandName* temp) {
    for (OperandName* n = temp->t.alias_ring; n != nullptr && n != temp; n = n->t.alias_ring) {
        n->t.location = temp->t.location;
        n->t.usage |= HAS_MEMORY;
    }
}
void EnsureTempStackSlot(OperandName*) {}
// The counts are the test's own (the pass's file would bring the rest of
// the core in).
void CountTempReferences() {}

// Not reached by these frames; declared by parts not linked here yet.
void EmitDebugProcStartMark() {}
void EmitDebugPrologueEndMark() {}
void EmitDebugEpilogueMark() {}
void EmitDebugProcEndMark() {}
void SetDebugProcFrameOffset(int32_t) {}
const TypeRecord* GetSymbolAddressType(SymbolRef) {
    return nullptr;
}
int HostSymbolLevel(HostSym) {
    return 0;
}
int HostTrueValue() {
    return 1;
}
void SelectEntryWithSwap(Instruction*) {}
