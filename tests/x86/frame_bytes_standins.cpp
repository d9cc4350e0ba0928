// Test-only stand-ins for the frame-bytes tests (frame_bytes_tests.cpp).
//
// The front end's and the routine path's services that no library linked
// here defines.
#include "tests/x86/frame_bytes_standins.h"

#include "cg/host.h"
#include "cg/names.h"
#include "cg/x86/emitters.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/emission.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/prologue.h"

namespace frame_bytes {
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

int HostSymbolLevel(HostSym) {
    return 0;
}
int HostTrueValue() {
    return 1;
}
