// Small routines the driver and the allocation passes lean on: the block
// list back in creation order, the deletion of no-code instructions, and an
// operand replaced only when the instruction still selects.
#include <vector>

#include "cg/blocks.h"
#include "cg/names.h"
#include "cg/routine_phases.h"
#include "cg/x86/back_end.h"
#include "tests/cg/gen_fixture.h"

namespace {

using RoutineSupport = GenFixture;

// Calls the block and instruction helpers directly on small lists built by hand, so that each
// list's exact content is known. Each case first opens a routine with GenBeginProc, because
// blocks, temporaries and appended instructions belong to the current routine, and ends it with
// GenReturnValue. Whatever a case changes in the routine's own block list must be put back before
// that last call.
TEST_F(RoutineSupport, SortingByOriginRestoresCreationOrder) {
    GenBeginProc(Var("S"), TY_DEFAULT);
    // The hand-made chain takes the place of the routine's own list for the sort, so both ends are
    // kept to be restored before GenReturnValue.
    BasicBlock* saved_blocks = routine.blocks;
    BasicBlock* saved_last = routine.last_block;
    std::vector<BasicBlock*> blocks;
    // The order is neither ascending nor descending, and both the first and the last block have to
    // move.
    for (uint32_t origin : {4u, 2u, 3u, 1u}) {
        BasicBlock* b = NewBlock(nullptr, 1);
        b->origin = origin;
        if (!blocks.empty()) {
            blocks.back()->next_block = b;
            b->prev_block = blocks.back();
        }
        blocks.push_back(b);
    }
    routine.blocks = blocks.front();
    routine.last_block = blocks.back();
    SortBlocksByOrigin();
    std::vector<uint32_t> order;
    // Walks the forward links and checks each backward link on the way, since a sort could repair
    // one direction and leave the other stale.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        order.push_back(b->origin);
        if (b->next_block != nullptr) {
            EXPECT_EQ(b->next_block->prev_block, b);
        }
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(routine.last_block->origin, 4u);
    EXPECT_EQ(routine.blocks->prev_block, nullptr);
    // Goes through the vector because it still holds all four blocks whatever the sort did to
    // their links.
    for (BasicBlock* b : blocks) FreeBlockRecord(b);
    routine.blocks = saved_blocks;
    routine.last_block = saved_last;
    GenReturnValue(nullptr, TY_DEFAULT);
}

TEST_F(RoutineSupport, OnlyNoCodeInstructionsWithoutSideEffectsAreDeleted) {
    GenBeginProc(Var("S"), TY_DEFAULT);
    OperandName* x = MakeMemName(Var("X"), 0, 0, TypeClass::I4);
    OperandName* t = AllocTemp(TypeClass::I4);
    // A fixed starting point: deletion begins after this instruction, so it stays and the check
    // below can start from it.
    Instruction* first = NewNopInstruction();
    AppendInstruction(first);
    Instruction* dead_move = MakeMove(x, t, TypeClass::I4);
    // A push has a side effect whatever its selection says.
    Instruction* store = MakeMove(t, x, TypeClass::I4);
    store->head.opcode = 43;
    // The same kind of move as dead_move but never marked, so its survival shows that the mark
    // decides.
    Instruction* live_move = MakeMove(x, AllocTemp(TypeClass::I4), TypeClass::I4);
    for (Instruction* ins : {dead_move, store, live_move}) AppendInstruction(ins);
    MarkInsNoCode(dead_move);
    MarkInsNoCode(store);
    DeleteNoCodeInstructionsAfter(first);
    std::vector<Instruction*> left;
    // The instruction list ends at a block header, not at null.
    for (Instruction* ins = first->head.next; !IsBlockHeader(ins); ins = ins->head.next)
        left.push_back(ins);
    EXPECT_EQ(left, (std::vector<Instruction*>{store, live_move}));
    GenReturnValue(nullptr, TY_DEFAULT);
}

TEST_F(RoutineSupport, AReplacedOperandStaysOnlyWhenItFitsAndIsNotATest) {
    GenBeginProc(Var("S"), TY_DEFAULT);
    OperandName* x = MakeMemName(Var("X"), 0, 0, TypeClass::I4);
    OperandName* t = AllocTemp(TypeClass::I4);
    OperandName* other = AllocTemp(TypeClass::I4);
    OperandName* narrow = AllocTemp(TypeClass::I2);
    Instruction* move = MakeMove(x, t, TypeClass::I4);
    AppendInstruction(move);
    // With 6 the answer is that the operand would fit, yet x stays in place; with 2, further down,
    // a fitting operand is really exchanged.
    EXPECT_TRUE(TryReplaceOperand(move, other, 0, 6));  // select again, test only
    EXPECT_EQ(move->operands[0], x);
    // An I2 temporary does not fit an I4 move, and after the refusal the old operand must be back.
    EXPECT_FALSE(TryReplaceOperand(move, narrow, 0, 2));
    EXPECT_EQ(move->operands[0], x);
    EXPECT_TRUE(TryReplaceOperand(move, other, 0, 2));
    EXPECT_EQ(move->operands[0], other);
    EXPECT_NE(SelectEntryWithSwap(move, nullptr, 0), nullptr);
    GenReturnValue(nullptr, TY_DEFAULT);
}

}  // namespace
