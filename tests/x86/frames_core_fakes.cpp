// Fakes of the core services the frame calls (the routine path builds
// them), of the Host's stack-check answer the fake Host lacks, and no-op
// hooks of the debug front, with what the frame tests set.
#include "tests/x86/frames_core_fakes.h"

#include <string>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/frame_layout.h"
#include "cg/x86/prologue.h"
#include "cg/x86/register_model.h"
#include "tests/x86/emitter_trace.h"

namespace frames_fakes {
RegisterSet scratch = 0;
bool stack_check = false;
bool dominators = true;
void Reset() {
    using namespace reg;
    scratch = EAX | ECX | EDX | kFpu;
    stack_check = false;
    dominators = true;
}
}  // namespace frames_fakes

RegisterSet GetRegistersToSave() {
    return routine.proc->state.modify & ~frames_fakes::scratch;
}
bool ComputeDominators() {
    return frames_fakes::dominators;
}
void CountTempReferences() {}
void ShareSlotWithAliases(OperandName* temp) {
    for (OperandName* n = temp->t.alias_ring; n != nullptr && n != temp; n = n->t.alias_ring) {
        n->t.location = temp->t.location;
        n->t.usage |= HAS_MEMORY;
    }
}
void SelectEntryWithSwap(Instruction* ins) {
    ins->head.state = 2;
}
bool HostStackCheck(HostSym) {
    return frames_fakes::stack_check;
}
void OmfWriteExpdef(SymbolRef, uint32_t words) {
    emitter_trace::Add("; EXPDEF " + std::to_string(words));
}
void EmitDebugProcStartMark() {}
void EmitDebugPrologueEndMark() {}
void EmitDebugEpilogueMark() {}
void EmitDebugProcEndMark() {}
void SetDebugProcFrameOffset(int32_t) {}

// The x87 pass's conflict and live-information services.
namespace frames_fakes {
bool accept_stack_register = true;
std::vector<std::pair<Conflict*, RegisterSet>> offers;
int live_recomputed = 0;
void ResetFpu() {
    accept_stack_register = true;
    offers.clear();
    live_recomputed = 0;
}
}  // namespace frames_fakes

void ExtendConflictRange(Conflict* conflict, Instruction* ins) {
    if (conflict->last == nullptr || conflict->last->id < ins->id) conflict->last = ins;
}
bool TryConflictRegister(Conflict* conflict, RegisterSet reg) {
    frames_fakes::offers.emplace_back(conflict, reg);
    return frames_fakes::accept_stack_register;
}
void ComputeLiveInfo() {
    ++frames_fakes::live_recomputed;
}
