// Entries whose code is still being written: each reports an internal error,
// so a routine that needs one fails to compile instead of getting wrong
// code.  Removed when the real entries land.
#include "cg/internal_errors.h"
#include "cg/x86/back_end.h"
#include "cg/x86/emission.h"
#include "cg/x86/emitters.h"

namespace {
constexpr uint32_t IE_ENTRY_PENDING = 200;

void Pending() {
    ReportInternalError(IE_ENTRY_PENDING);
}

// The table entries hand back one empty slot, which the caller only reads.
LabelHandle* no_table[1] = {nullptr};
}  // namespace

OmfBackpatch* EmitPushImmediatePatched() {
    Pending();
    return nullptr;
}
void EmitLoadAddressFromFrame(RegisterSet, RegisterSet, int32_t) {
    Pending();
}
void EmitPushAll() {
    Pending();
}
void EmitPopAll() {
    Pending();
}
void EmitClearDirection() {
    Pending();
}
LabelHandle* EmitFar16EntryThunk(LabelHandle* entry, uint32_t, bool) {
    Pending();
    return entry;
}
void EncodeCheckedFdiv(Instruction*) {
    Pending();
}

uint32_t CostOfCompareChain(SelectRecord*, uint32_t) {
    Pending();
    return 0;
}
TypeCode SizeClassOfSelectType(OperandDesc*, bool is_signed) {
    Pending();
    return is_signed ? TY_NATIVE_INTEGER : TY_UINT4;
}
LabelHandle** EmitJumpTable(void*, int32_t, int32_t, LabelHandle*) {
    Pending();
    return no_table;
}
LabelHandle** EmitScanTable(void*, int32_t, LabelHandle*, TypeCode, TypeCode) {
    Pending();
    return no_table;
}
OperandName* BuildJumpTableAddress(LabelHandle*, OperandName*) {
    Pending();
    return nullptr;
}
void AddSelectJumpInstruction(OperandName*, TypeClass) {
    Pending();
}
