// Removal of implied null tests on small flow graphs: which compares of a
// pointer with zero go, and which stay.
#include <gtest/gtest.h>

#include <vector>

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "tests/x86/segment_fakes.h"
#include "tests/x86/x86_fixture.h"

namespace {

class NullTests : public X86Fixture {
  protected:
    void SetUp() override {
        X86Fixture::SetUp();
        BeginRoutineState(0);
        p = AllocTemp(TypeClass::U4);
    }
    void TearDown() override {
        EndRoutineState();
        X86Fixture::TearDown();
    }
    BasicBlock* End(uint8_t cls, std::vector<LabelHandle*> targets) {
        for (LabelHandle* t : targets) AddBlockEdge(t, false);
        EndBlock(cls, static_cast<uint32_t>(targets.size()));
        return routine.last_block;
    }
    Instruction* LoadThrough() {
        return MakeMove(MakeIndexName(p, nullptr, 0, TypeClass::U4), AllocTemp(TypeClass::U4),
                        TypeClass::U4);
    }
    Instruction* Assign() { return MakeMove(MakeIntConstName(8), p, TypeClass::U4); }
    Instruction* Call() {
        return MakeInstruction(55, MakeRegName(0), MakeRegName(0), nullptr, TypeClass::XX,
                               TypeClass::XX, 2);
    }
    // cond: before...; if p op 0 then edge 0 else edge 1.  Blocks a (edge
    // 0) and b (edge 1) hold what is given, then return.
    struct Graph {
        BasicBlock *cond, *a, *b;
    };
    Graph Build(uint8_t op, std::vector<Instruction*> before, std::vector<Instruction*> in_a = {},
                std::vector<Instruction*> in_b = {}) {
        LabelHandle* la = MakeCodeLabel();
        LabelHandle* lb = MakeCodeLabel();
        StartBlock(MakeCodeLabel(), true);
        for (Instruction* i : before) AppendInstruction(i);
        AppendInstruction(MakeCompareBranch(op, p, MakeIntConstName(0), TypeClass::U4, 0, 1));
        Graph g;
        g.cond = End(CONDITIONAL, {la, lb});
        StartBlock(la, true);
        for (Instruction* i : in_a) AppendInstruction(i);
        g.a = End(RETURN, {});
        StartBlock(lb, true);
        for (Instruction* i : in_b) AppendInstruction(i);
        g.b = End(RETURN, {});
        ResolveEdgeTargets();
        return g;
    }
    static BasicBlock* JumpTarget(const BasicBlock* b) {
        return b->cls & CONDITIONAL ? nullptr : b->edges[0].destination.block;
    }
    OperandName* p = nullptr;
};

TEST_F(NullTests, CompareAfterALoadThroughThePointerGoes) {
    struct Case {
        uint8_t op;
        bool assign_between;
        uint32_t switches;
        bool removed;
        bool to_a;  // the non-zero successor is edge 0
    } cases[] = {
        {O_EQ, false, 0, true, false},           {O_NE, false, 0, true, true},
        {O_EQ, true, 0, false, false},           {O_EQ, false, 0x80000000, false, false},
        {O_EQ, false, 0x00040000, false, false},
    };
    for (const Case& c : cases) {
        cg_options.switches = c.switches;
        std::vector<Instruction*> before = {LoadThrough()};
        if (c.assign_between) before.push_back(Assign());
        Graph g = Build(c.op, before);
        OptimizeConditionCodes();
        if (c.removed) {
            EXPECT_EQ(JumpTarget(g.cond), c.to_a ? g.a : g.b) << int(c.op);
            EXPECT_EQ(g.cond->cls, JUMP);
            EXPECT_EQ(g.cond->head.prev->head.opcode, O_GETS);
        } else {
            EXPECT_TRUE(g.cond->cls & CONDITIONAL) << c.switches;
        }
        EXPECT_EQ(segment_fakes::CleanUpCount(), c.removed ? 1 : 0);
        segment_fakes::Reset();
        EndRoutineState();
        BeginRoutineState(0);
        p = AllocTemp(TypeClass::U4);
    }
}

// Forward: a pointer live in other blocks that both successors load
// through; a successor that changes it first keeps the test, and so does
// a pointer used in its own block only.
TEST_F(NullTests, DereferencedOnEveryPathAfterTheCompare) {
    struct Case {
        bool crosses, a_assigns;
        bool removed;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        if (c.crosses) p->t.usage |= USE_IN_OTHER;
        std::vector<Instruction*> in_a = {LoadThrough()};
        if (c.a_assigns) in_a.insert(in_a.begin(), Assign());
        Graph g = Build(O_EQ, {}, in_a, {LoadThrough()});
        OptimizeConditionCodes();
        EXPECT_EQ((g.cond->cls & CONDITIONAL) == 0, c.removed) << c.crosses << c.a_assigns;
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
            EXPECT_EQ(b->flags & BLOCK_VISITED, 0);
        EndRoutineState();
        BeginRoutineState(0);
        p = AllocTemp(TypeClass::U4);
    }
}

// A call reached from the zero successor needs the load before the
// compare: the fault would come after the call.
TEST_F(NullTests, CallOnTheZeroPathNeedsALoadBefore) {
    p->t.usage |= USE_IN_OTHER;
    Graph g = Build(O_EQ, {}, {Call(), LoadThrough()}, {LoadThrough()});
    OptimizeConditionCodes();
    EXPECT_TRUE(g.cond->cls & CONDITIONAL);
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        EXPECT_EQ(b->flags2 & 0x08, 0);
    EndRoutineState();
    BeginRoutineState(0);
    p = AllocTemp(TypeClass::U4);
    p->t.usage |= USE_IN_OTHER;
    g = Build(O_EQ, {LoadThrough()}, {Call(), LoadThrough()}, {LoadThrough()});
    OptimizeConditionCodes();
    EXPECT_EQ(JumpTarget(g.cond), g.b);
}

// Only a compare with the integer 0 is a null test.
TEST_F(NullTests, OtherComparesStay) {
    LabelHandle* la = MakeCodeLabel();
    LabelHandle* lb = MakeCodeLabel();
    StartBlock(MakeCodeLabel(), true);
    AppendInstruction(LoadThrough());
    AppendInstruction(MakeCompareBranch(O_EQ, p, MakeIntConstName(1), TypeClass::U4, 0, 1));
    BasicBlock* cond = End(CONDITIONAL, {la, lb});
    StartBlock(la, true);
    End(RETURN, {});
    StartBlock(lb, true);
    End(RETURN, {});
    ResolveEdgeTargets();
    OptimizeConditionCodes();
    EXPECT_TRUE(cond->cls & CONDITIONAL);
}

}  // namespace
