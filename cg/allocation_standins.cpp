// Temporary stand-ins for the allocation family (def/use, dead code, live
// information, conflicts, register allocation, stack slots, conventions),
// each the least that keeps the routine pipeline correct: nothing is
// removed, nothing goes into a register, every temporary an instruction
// names gets a frame slot of its own.  A sibling's real passes replace this
// file.
#include "cg/blocks.h"
#include "cg/names.h"
#include "cg/routine_phases.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"

namespace {

void PlaceTemp(OperandName* name) {
    if (name == nullptr) return;
    if (name->cls == N_INDEXED) {
        PlaceTemp(name->i.index);
        if ((name->i.x_flags & X_BASE_IS_REGISTER) == 0) PlaceTemp(name->i.base);
        return;
    }
    if (name->cls != N_TEMP) return;
    OperandName* master = FindMasterTemp(name);
    if (master->t.usage & HAS_MEMORY) return;
    int32_t size = 0;
    OperandName* n = master;
    do {
        int32_t end = n->t.offset - master->t.offset + n->size;
        if (end > size) size = end;
        n = n->t.alias_ring;
    } while (n != master);
    PlaceTempInFrame(master, (size + 3) & ~3);
    master->t.usage |= HAS_MEMORY;
}

void PlaceBlockTemps(BasicBlock* block) {
    for (Instruction* ins = block->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        PlaceTemp(ins->result);
        for (int i = 0; i < ins->num_operands; ++i) PlaceTemp(ins->operands[i]);
    }
}

}  // namespace

void ComputeBlockDefUse() {
    TracePhase("ComputeBlockDefUse");
}
void ResetTempUsage(int) {
    TracePhase("ResetTempUsage");
}
void MarkNeededInstructions() {
    TracePhase("MarkNeededInstructions");
}
bool RemoveUnusedResults() {
    TracePhase("RemoveUnusedResults");
    return false;
}
void ComputeCrossBlockLiveness() {
    TracePhase("ComputeCrossBlockLiveness");
}
void ComputeBlockLiveIn(BasicBlock*) {
    TracePhase("ComputeBlockLiveIn");
}
void ComputeLiveRegistersPerInstruction() {
    TracePhase("ComputeLiveRegistersPerInstruction");
}
void ComputeLiveInfo() {
    TracePhase("ComputeLiveInfo");
}
bool RemoveDeadCode() {
    TracePhase("RemoveDeadCode");
    return false;
}
bool RemoveNullInstructions() {
    TracePhase("RemoveNullInstructions");
    return false;
}
// Calls, stores to memory, branches and instructions without a result.
bool HasSideEffects(const Instruction* ins) {
    return ins->result == nullptr || ins->result->cls != N_TEMP || ins->head.opcode == 55 ||
           ins->head.opcode == 42;
}
bool AllocateRegisters(bool) {
    TracePhase("AllocateRegisters");
    return true;
}
void FreeAllConflicts() {
    TracePhase("FreeAllConflicts");
}
void DropConflictsOfName(OperandName*) {}
void DropIdleConflicts() {
    TracePhase("DropIdleConflicts");
}
void FreeConflictsOfName(OperandName*) {}
void ExtractBlockConflicts(BasicBlock*) {}
void ClearSlotList() {}
void RenumberSlotUses() {}

void PlaceTempsInFrame(uint32_t, OperandName*) {
    TracePhase("PlaceTempsInFrame");
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) PlaceBlockTemps(b);
}
uint32_t PlaceRemainingTemps(uint32_t) {
    return 0;
}
void AssignSlotsForBlock(uint32_t) {
    TracePhase("AssignSlotsForBlock");
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) PlaceBlockTemps(b);
}

void SetupRoutineConvention(const TypeRecord* return_type) {
    if (routine.proc == nullptr) return;
    OperandName* own = MakeMemName(routine.proc->symbol, 0, 0, GetTypeClass(return_type));
    own->v.usage |= USE_MEMORY;
    routine.proc->state.return_reg = GetReturnRegister(GetTypeClass(return_type), false);
}
