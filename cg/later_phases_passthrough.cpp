// Phases that later work fills in, here as pass-throughs that keep what
// the rest of the pipeline relies on.  None of them is needed for correct
// code: each leaves the routine as it found it, or in the plain state the
// phases after it expect (no loops, creation order, fresh numbering).
#include "cg/blocks.h"
#include "cg/list_edit.h"
#include "cg/routine_phases.h"

// Requires: nothing.  Leaves no instruction's `u` word set and no
// parameter chain.
bool EliminateTailRecursion() {
    TracePhase("EliminateTailRecursion");
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next)
            ins->u.parm_list = nullptr;
    }
    return false;
}

// Every block outside any loop, at depth 1.
void FindLoops() {
    TracePhase("FindLoops");
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        b->loop_header = nullptr;
        b->loop_next = nullptr;
        b->flags &= static_cast<uint8_t>(~(LOOP_HEADER | IN_LOOP | LOOP_EXIT));
        b->depth = 1;
    }
}

void OrderBlocks() {
    TracePhase("OrderBlocks");
    SortBlocksByOrigin();
}

// Renumbers blocks and instructions.
bool CleanUpFlowGraph() {
    TracePhase("CleanUpFlowGraph");
    uint32_t number = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) b->number = ++number;
    RenumberInstructions();
    return false;
}

bool ComputeDominators() {
    TracePhase("ComputeDominators");
    return false;
}

#define PASS_THROUGH(name, result, ...) \
    result name(__VA_ARGS__) {          \
        TracePhase(#name);              \
        return result();                \
    }
PASS_THROUGH(LeaOfTempsToConstants, void)
PASS_THROUGH(ConstantsToLeaOfTemps, void)
PASS_THROUGH(SinkIncrements, void)
PASS_THROUGH(CsePass, bool, bool)
PASS_THROUGH(LoopPass, bool, bool)
PASS_THROUGH(HoistLoopInvariants, bool)
PASS_THROUGH(InductionVariablePass, bool)
PASS_THROUGH(CoalesceLoopCopies, void)
PASS_THROUGH(FoldAllInstructionConstants, bool)
PASS_THROUGH(FoldBlockRingConstants, void, BasicBlock*)
PASS_THROUGH(SplitLiveRanges, void)
PASS_THROUGH(FoldIndexArithmetic, bool)
PASS_THROUGH(ScoreboardPass, bool)
PASS_THROUGH(HoistRegisterLoads, void)
PASS_THROUGH(EliminateRedundantCompares, bool)
PASS_THROUGH(MergeAdjacentStores, void)
#undef PASS_THROUGH
