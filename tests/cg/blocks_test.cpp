// Instructions, blocks, list editing, edges and the list sort.
#include "tests/cg/gen_fixture.h"

#include <algorithm>
#include <cstddef>

#include "cg/blocks.h"
#include "cg/dumps.h"
#include "cg/flow_edit.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/names.h"

namespace {

// Builds small flow graphs by hand in the shared routine state and checks ring links, edge
// records, in-counts, numbering and dumps after each edit. A test opens a block with StartBlock,
// appends instructions to routine.current and closes it with End. Edges name labels until
// ResolveEdgeTargets turns them into block pointers and counts them in each target's in_count.
// Routine state begins after the base fixture is set up and ends before it is torn down. The last
// tests use the same fixture for register-set text, the list sort and work lists.
class Blocks : public GenFixture {
  protected:
    void SetUp() override {
        GenFixture::SetUp();
        BeginRoutineState(0);
    }
    void TearDown() override {
        EndRoutineState();
        GenFixture::TearDown();
    }
    static Instruction* Move(uint32_t line = 0) {
        Instruction* ins = MakeMove(MakeIntConstName(1), AllocTemp(TypeClass::U4), TypeClass::U4);
        ins->head.line_num = line;
        return ins;
    }
    // Closes the current block with jumps to the given labels.
    static BasicBlock* End(uint8_t cls, std::vector<LabelHandle*> targets) {
        // Ending a block can move its record, so this pointer is only the fallback;
        // routine.last_block holds the address that stays valid.
        BasicBlock* block = routine.current;
        // The edges go in before EndBlock, which is told how many there are. A label given twice
        // makes two edges.
        for (LabelHandle* t : targets) AddBlockEdge(t, false);
        EndBlock(cls, static_cast<uint32_t>(targets.size()));
        return routine.last_block == nullptr ? block : routine.last_block;
    }
};

TEST_F(Blocks, AnEmptyBlockIsItsOwnRing) {
    StartBlock(MakeCodeLabel(), true);
    BasicBlock* b = routine.current;
    EXPECT_TRUE(IsBlockHeader(b->head.next));
    EXPECT_EQ(b->head.next, BlockRing(b));
    EXPECT_EQ(CountBlockInstructions(b), 0u);
    FreeCurrentBlock();
}

TEST_F(Blocks, EndingWithThreeEdgesMovesTheRecordAndRepointsItsNeighbours) {
    LabelHandle* l1 = MakeCodeLabel();
    LabelHandle* l2 = MakeCodeLabel();
    StartBlock(MakeCodeLabel(), true);
    AppendInstruction(Move());
    BasicBlock* first = End(JUMP, {l1});
    StartBlock(l1, true);
    AppendInstruction(Move());
    // The block is labelled l1 itself, so its third edge loops back to it, while the repeated l2
    // gives the last block two incoming edges.
    BasicBlock* middle = End(SELECT, {l2, l2, l1});
    StartBlock(l2, true);
    BasicBlock* last = End(RETURN, {});
    ResolveEdgeTargets();
    EXPECT_EQ(first->next_block, middle);
    EXPECT_EQ(middle->next_block, last);
    EXPECT_EQ(last->prev_block, middle);
    EXPECT_EQ(middle->edge_count, 3u);
    // With one instruction in the ring, two steps from the header arrive back at it, so the ring
    // has to close on the moved record.
    EXPECT_EQ(middle->head.next->head.next, BlockRing(middle));
    EXPECT_EQ(first->edges[0].destination.block, middle);
    EXPECT_EQ(middle->in_count, 2u);  // from the first block and its own third edge
    EXPECT_EQ(last->in_count, 2u);
    EXPECT_EQ(middle->number, 2u);
    // Unresolving puts labels back in the edges and returns the in-counts to zero.
    UnresolveEdgeTargets();
    EXPECT_EQ(last->in_count, 0u);
    EXPECT_EQ(middle->edges[0].destination.label, l2);
}

TEST_F(Blocks, FreeingAnInstructionHandsItsLineBackwardButNeverToTheHeader) {
    StartBlock(MakeCodeLabel(), true);
    Instruction* a = Move(0);
    Instruction* b = Move(7);
    AppendInstruction(a);
    AppendInstruction(b);
    // The predecessor has no line, so it takes over 7. When it is freed in turn, only the header
    // precedes it, and the header's line stays 0.
    FreeInstruction(b);
    EXPECT_EQ(a->head.line_num, 7u);
    FreeInstruction(a);
    EXPECT_EQ(routine.current->head.line_num, 0u);
    FreeCurrentBlock();
}

TEST_F(Blocks, LongBlocksSplitAfterSeventyFourInstructions) {
    StartBlock(MakeCodeLabel(), true);
    for (int i = 0; i < 75; ++i) AppendInstruction(Move());
    // 75 instructions are still accepted; the 76th makes the next call close the block with a jump
    // to a new current block. That edge is checked by label because nothing has been resolved yet.
    EXPECT_FALSE(SplitLongBlock());
    AppendInstruction(Move());
    EXPECT_TRUE(SplitLongBlock());
    EXPECT_EQ(routine.last_block->cls, JUMP);
    EXPECT_EQ(routine.last_block->edges[0].destination.label, routine.current->label);
    AppendInstruction(Move());
    EXPECT_FALSE(SplitLongBlock());
    End(RETURN, {});
}

TEST_F(Blocks, CompareBranchKeepsBothEdgesInItsFlags) {
    Instruction* ins =
        MakeCompareBranch(49, MakeIntConstName(1), MakeIntConstName(0), TypeClass::U4, 1, 2);
    // The two edge indexes share one byte, the first in the low four bits and the second in the
    // high four: 1 and 2 give 0x21.
    EXPECT_EQ(ins->flags.byte, 0x21);
    EXPECT_EQ(ins->num_operands, 2);
    StartBlock(MakeCodeLabel(), true);
    AppendInstruction(ins);
    End(RETURN, {});
    EXPECT_TRUE(fake_host::InternalErrors().empty());
    // Freeing this instruction reports internal error 26. The check just before shows that
    // building, appending and ending reported none.
    FreeInstruction(NewInstruction(5));
    EXPECT_EQ(fake_host::InternalErrors(), std::vector<int>{26});
}

TEST_F(Blocks, InsertingRenumbersOnlyAsFarAsNeeded) {
    StartBlock(MakeCodeLabel(), true);
    Instruction* a = Move(1);
    Instruction* b = Move(2);
    Instruction* c = Move(3);
    for (Instruction* i : {a, b, c}) AppendInstruction(i);
    End(RETURN, {});
    RenumberInstructions();
    EXPECT_EQ(std::vector<int32_t>({a->id, b->id, c->id}), std::vector<int32_t>({0, 10, 20}));
    Instruction* n = Move();
    // Ids start 10 apart. The new instruction takes 10 from b, b moves up to 11, and since 11 is
    // still below 20 the renumbering stops before c.
    InsertInstructionBefore(b, n);
    EXPECT_EQ(std::vector<int32_t>({a->id, n->id, b->id, c->id}),
              std::vector<int32_t>({0, 10, 11, 20}));
    EXPECT_EQ(n->head.line_num, 2u);  // the line moves to the first instruction of the statement
    EXPECT_EQ(b->head.line_num, 0u);
    Instruction* tail = Move();
    InsertInstructionBefore(BlockRing(routine.last_block), tail);  // before the header: at the end
    EXPECT_EQ(routine.last_block->head.prev, tail);
    EXPECT_EQ(tail->head.line_num, 0u);
}

TEST_F(Blocks, InsertingAfterALineNopReplacesIt) {
    StartBlock(MakeCodeLabel(), true);
    Instruction* a = Move(1);
    Instruction* nop = NewNopInstruction();
    nop->flags.nop_flags = 0x04;
    nop->head.line_num = 9;
    AppendInstruction(a);
    AppendInstruction(nop);
    End(RETURN, {});
    Instruction* n = Move();
    InsertInstructionAfter(nop, n);
    EXPECT_EQ(n->head.line_num, 9u);
    EXPECT_EQ(a->head.next, n);
    EXPECT_EQ(CountBlockInstructions(routine.last_block), 2u);
    Instruction* r = Move();
    ReplaceInstruction(n, r);
    EXPECT_EQ(r->head.line_num, 9u);
    EXPECT_EQ(CountBlockInstructions(routine.last_block), 2u);
}

TEST_F(Blocks, JumpsAndEdges) {
    LabelHandle* then = MakeCodeLabel();
    LabelHandle* other = MakeCodeLabel();
    StartBlock(MakeCodeLabel(), true);
    // The last two arguments are positions in the edge list given to End: 0 is then, 1 is other.
    Instruction* cmp =
        MakeCompareBranch(51, MakeIntConstName(1), MakeIntConstName(0), TypeClass::U4, 0, 1);
    AppendInstruction(cmp);
    BasicBlock* cond = End(CONDITIONAL, {then, other});
    StartBlock(then, true);
    BasicBlock* a = End(JUMP, {other});
    StartBlock(other, true);
    BasicBlock* b = End(RETURN, {});
    ResolveEdgeTargets();
    EXPECT_EQ(FindOnlyBranch(cond), cmp);
    EXPECT_EQ(b->in_count, 2u);
    // Keeping edge 1 drops both the compare and the edge to a, whose in-count falls to 0. Block b
    // still has two incoming edges, from cond and from a.
    MakeBlockJumpTo(cond, cmp, 1);
    EXPECT_EQ(cond->cls, JUMP);
    EXPECT_EQ(cond->edge_count, 1u);
    EXPECT_EQ(cond->edges[0].destination.block, b);
    EXPECT_EQ(a->in_count, 0u);
    EXPECT_EQ(b->in_count, 2u);
    EXPECT_EQ(FindOnlyBranch(cond), nullptr);
    // The new block takes over b's label and b gets a different one. Edges already resolved go on
    // pointing at b, so the new block's own edge raises its count from 2 to 3.
    BasicBlock* pre = InsertPredecessorBlock(b);
    EXPECT_EQ(pre->label, other);
    EXPECT_NE(b->label, other);
    EXPECT_EQ(pre->next_block, b);
    EXPECT_EQ(b->in_count, 3u);
    // Retargeting moves one count from b to pre. Deleting a then takes its edge away too, which
    // leaves b with the edge from pre alone.
    RetargetEdge(&cond->edges[0], pre);
    EXPECT_EQ(pre->in_count, 1u);
    EXPECT_EQ(b->in_count, 2u);
    DeleteBlock(a);
    EXPECT_FALSE(IsBlockInList(a));
    EXPECT_EQ(b->in_count, 1u);
}

TEST_F(Blocks, ConditionTables) {
    // Inverting pairs neighbouring codes, such as 51 with 52. Mirroring, for exchanged operands,
    // pairs 51 with 53 and 52 with 54 and leaves 47 to 50 as they are.
    struct Case {
        uint8_t op, negated, swapped;
    } cases[] = {{47, 48, 47}, {48, 47, 48}, {49, 50, 49}, {50, 49, 50},
                 {51, 52, 53}, {52, 51, 54}, {53, 54, 51}, {54, 53, 52}};
    for (const Case& c : cases) {
        EXPECT_EQ(InvertConditionCode(c.op), c.negated);
        EXPECT_EQ(MirrorConditionCode(c.op), c.swapped);
        EXPECT_EQ(InvertConditionCode(InvertConditionCode(c.op)), c.op);
    }
}

TEST_F(Blocks, LocalLabelReturnsGetAnEdgeBackToTheCallersSuccessor) {
    LabelHandle* sub = MakeCodeLabel();
    LabelHandle* after = MakeCodeLabel();
    LabelHandle* inner = MakeCodeLabel();
    StartBlock(MakeCodeLabel(), true);
    // The called label jumps on to inner, so the return is found only by following edges from sub.
    // It must lead to the block placed right after the call, which is labelled after.
    BasicBlock* call = End(CALL_LABEL, {sub});
    StartBlock(after, true);
    End(RETURN, {});
    StartBlock(sub, true);
    End(JUMP, {inner});
    StartBlock(inner, true);
    End(LABEL_RETURN, {});
    EXPECT_TRUE(LinkLabelCallReturns());
    BasicBlock* ret = FindBlockByLabel(inner);
    ASSERT_EQ(ret->edge_count, 1u);
    EXPECT_EQ(ret->edges[0].destination.label, after);
    EXPECT_TRUE(call->next_block->flags & RETURNED_TO);
    EXPECT_TRUE(LinkLabelCallReturns());  // already linked: no second edge
    EXPECT_EQ(FindBlockByLabel(inner)->edge_count, 1u);
    // The walk marks the blocks it visits and has to clear the marks again, or a later walk would
    // take them as already seen.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        EXPECT_FALSE(b->flags & BLOCK_VISITED);
    StartBlock(MakeCodeLabel(), true);
    // Linking fails here: the call has no following block to return to, and its label leads
    // nowhere.
    End(CALL_LABEL, {MakeCodeLabel()});  // the last block, calling a label without a block
    EXPECT_FALSE(LinkLabelCallReturns());
}

TEST_F(Blocks, TheBlockDumpShowsFlagsEdgesAndInstructions) {
    LabelHandle* next = MakeCodeLabel();
    StartBlock(MakeCodeLabel(), true);
    AppendInstruction(MakeMove(MakeIntConstName(5), AllocTemp(TypeClass::I4), TypeClass::U4));
    End(JUMP, {next});
    StartBlock(next, true);
    AppendInstruction(
        MakeCompareBranch(53, AllocTemp(TypeClass::U4), MakeIntConstName(0), TypeClass::U4, 1, 0));
    End(RETURN, {});
    ResolveEdgeTargets();
    std::string dump = DumpAllBlocks();
    EXPECT_NE(dump.find("--- Jmp ---- --- --- --- ----- ---- ----- ----- ----- --- ----- ---- --- "
                        "------ \nBlock 1(1) L:"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Destinations: 2 \nmov           U4 00000005 ==> t1\n"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("Origins: 1 "), std::string::npos);
    EXPECT_NE(dump.find("if<           U4 T=1 t2, 0.E000\n"), std::string::npos) << dump;
    // The dump closes with a rule of 31 dashes and a newline, 32 characters in all.
    EXPECT_EQ(dump.substr(dump.size() - 32), std::string(31, '-') + "\n");
    std::string fields = DumpInstructionFields(routine.blocks->head.next);
    EXPECT_NE(fields.find("head.opcode\t00000029\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("num_operands\t00000001\n"), std::string::npos);
    EXPECT_NE(fields.find("s.stk_extra\t00000000\noperands[ 0 ]\t"), std::string::npos);
}

TEST_F(Blocks, RegisterSetsPrintWidestFirst) {
    struct Case {
        // The widest name covers its parts: 0x3 alone prints AX, and with 0x01000000 added it
        // prints EAX. In 0x090000c3 both registers have their upper bit, which gives EAX:EDX.
        RegisterSet regs;
        const char* text;
    } cases[] = {{0x01000003, "EAX"},     {0x3, "AX"},     {0x2, "AL"},
                 {0x090000c3, "EAX:EDX"}, {0xc3, "AX:DX"}, {0x10001100, "ESI:DS"},
                 {0x00010000, "ST(0)"},   {0x400, "EBP"},  {0, ""}};
    for (const Case& c : cases) EXPECT_EQ(DumpRegisterSet(c.regs), c.text) << c.regs;
}

struct Rec {
    int key;
    Rec* next;
};

// The links point into the vector's own storage, so it must not grow once chained. An empty vector
// gives a null head.
Rec* Chain(std::vector<Rec>& records) {
    for (size_t i = 0; i + 1 < records.size(); ++i) records[i].next = &records[i + 1];
    if (!records.empty()) records.back().next = nullptr;
    return records.empty() ? nullptr : &records[0];
}

std::vector<int> Keys(Rec* head) {
    std::vector<int> keys;
    for (; head != nullptr; head = head->next) keys.push_back(head->key);
    return keys;
}

bool Less(const void* a, const void* b) {
    return static_cast<const Rec*>(a)->key < static_cast<const Rec*>(b)->key;
}

TEST_F(Blocks, SortLinkedListOnBothPaths) {
    for (bool refuse : {false, true}) {
        SetChunkRefusalHook(nullptr);
        // The hook outlives the pass that sets it, so each pass clears it first. The refusing hook
        // of the last pass is still in force for the large list after the loop.
        if (refuse) SetChunkRefusalHook([](uint64_t) { return true; });
        for (std::vector<int> keys :
             {std::vector<int>{}, {5}, {3, 1, 2}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 11, 10, 13}}) {
            std::vector<Rec> records;
            for (int k : keys) records.push_back({k, nullptr});
            std::vector<int> sorted = keys;
            std::sort(sorted.begin(), sorted.end());
            Rec* head =
                static_cast<Rec*>(SortLinkedList(Chain(records), offsetof(Rec, next), Less));
            EXPECT_EQ(Keys(head), sorted) << (refuse ? "merge" : "array") << " " << keys.size();
        }
    }
    // An array too large for the chunk left: the merge path, since no chunk
    // can be added.
    std::vector<Rec> many;
    // 7919 shares no factor with 20000, so the keys are each number from 0 to 19999 exactly once,
    // in scattered order.
    for (int i = 0; i < 20000; ++i) many.push_back({(i * 7919) % 20000, nullptr});
    uint64_t chunks = GetChunkBytes();
    Rec* head = static_cast<Rec*>(SortLinkedList(Chain(many), offsetof(Rec, next), Less));
    // Unchanged chunk bytes show that the sort got by without adding memory.
    EXPECT_EQ(GetChunkBytes(), chunks);
    std::vector<int> keys = Keys(head);
    EXPECT_EQ(keys.size(), 20000u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    SetChunkRefusalHook(nullptr);
}

TEST_F(Blocks, WorkListsAreLastInFirstOut) {
    WorkList* list = NewWorkList();
    int a = 1, b = 2;
    PushWork(list, &a);
    PushWork(list, &b);
    EXPECT_EQ(PopWork(list), &b);
    EXPECT_EQ(PopWork(list), &a);
    EXPECT_TRUE(IsWorkListEmpty(list));
    EXPECT_EQ(PopWork(list), nullptr);
    // The list is freed with an entry still on it. Entries point at locals here, so the list must
    // not free what they point to.
    PushWork(list, &a);
    FreeWorkList(list);
}

}  // namespace
