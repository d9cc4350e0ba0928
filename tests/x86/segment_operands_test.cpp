// The trailing segment operand follows the operand it belongs to.
#include "cg/x86/segment_operands.h"

#include <gtest/gtest.h>

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/names.h"
#include "cg/x86/reductions.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection_codes.h"
#include "cg/x86/selection_tables.h"
#include "tests/x86/x86_fixture.h"

namespace {

class SegmentOperands : public X86Fixture {
  protected:
    OperandName* es = nullptr;
    void SetUp() override {
        X86Fixture::SetUp();
        es = MakeRegName(reg::ES);
    }
    Instruction* WithSegment(Instruction* ins) {
        ins->operands[ins->num_operands++] = es;
        ins->t.index_needs = 0x21;
        return ins;
    }
};

TEST_F(SegmentOperands, WhichOperandsUseASegment) {
    OperandName* base = MakeRegName(reg::EBX);
    struct Case {
        OperandName* op;
        bool uses;
    } cases[] = {
        {MakeIndexName(base, nullptr, 0, TypeClass::U4), true},
        {MakeMemName(1, 0, 0, TypeClass::U4), true},
        {MakeMemName(1, 0, 5, TypeClass::U4), false},
        {MakeMemName(reinterpret_cast<uintptr_t>(MakeCodeLabel()), 0, 1, TypeClass::U4), false},
        {MakeMemName(reinterpret_cast<uintptr_t>(MakeRuntimeLabel(3)), 0, 1, TypeClass::U4), true},
        {MakeIntConstName(4), false},
        {base, false},
        {AllocTemp(TypeClass::U4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(OperandUsesSegment(c.op), c.uses);
}

// Moved along with a memory operand; kept by the first instruction while
// it still uses that operand, or when only copied.
TEST_F(SegmentOperands, MoveAndCopy) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    OperandName* r = MakeRegName(reg::EAX);
    struct Case {
        bool keep, a_still_uses;
        bool a_keeps;
    } cases[] = {{false, false, false}, {false, true, true}, {true, false, true}};
    for (const Case& c : cases) {
        Instruction* a = WithSegment(MakeUnary(O_GETS, c.a_still_uses ? m : r, r, TypeClass::U4));
        Instruction* b = MakeUnary(O_GETS, m, r, TypeClass::U4);
        if (c.keep)
            CopySegmentForOperand(a, b, 0);
        else
            MoveSegmentForOperand(a, b, 0);
        EXPECT_TRUE(CarriesSegmentOperand(b));
        EXPECT_EQ(b->operands[1], es);
        EXPECT_EQ(b->t.index_needs, 0x21);
        EXPECT_EQ(CarriesSegmentOperand(a), c.a_keeps);
    }
    // A register operand needs none: nothing moves.
    Instruction* a = WithSegment(MakeUnary(O_GETS, m, r, TypeClass::U4));
    Instruction* b = MakeUnary(O_GETS, r, m, TypeClass::U4);
    MoveSegmentForOperand(a, b, 0);
    EXPECT_FALSE(CarriesSegmentOperand(b));
    MoveSegmentForResult(a, b);
    EXPECT_TRUE(CarriesSegmentOperand(b));
    EXPECT_TRUE(CarriesSegmentOperand(a));
}

TEST_F(SegmentOperands, DroppedWhenCovered) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    OperandName* r = MakeRegName(reg::EAX);
    Instruction* store = WithSegment(MakeUnary(O_GETS, r, m, TypeClass::U4));
    DropSegmentIfResultCovers(store);
    EXPECT_FALSE(CarriesSegmentOperand(store));
    Instruction* update = WithSegment(MakeBinary(O_PLUS, m, r, m, TypeClass::U4));
    DropSegmentIfResultCovers(update);
    EXPECT_TRUE(CarriesSegmentOperand(update));
    DropSegmentIfOperandCovers(update, 0);
    EXPECT_TRUE(CarriesSegmentOperand(update));
    Instruction* load = WithSegment(MakeBinary(O_PLUS, m, r, r, TypeClass::U4));
    DropSegmentIfOperandCovers(load, 0);
    EXPECT_FALSE(CarriesSegmentOperand(load));
    EXPECT_EQ(load->num_operands, 2);
}

// Loads and stores through temporaries take the segment operand along.
TEST_F(SegmentOperands, TemporaryRewritesMoveIt) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::U4);
    OperandName* r = MakeRegName(reg::EAX);
    Instruction* add = WithSegment(Add(MakeBinary(O_PLUS, m, r, r, TypeClass::U4)));
    Instruction* load = ReductionSlot(R_MOVOP1TEMP)(add);
    EXPECT_TRUE(CarriesSegmentOperand(load));
    EXPECT_FALSE(CarriesSegmentOperand(add));
    Instruction* store = WithSegment(Add(MakeBinary(O_PLUS, r, r, m, TypeClass::U4)));
    ReductionSlot(R_MOVRESMEM)(store);
    EXPECT_FALSE(CarriesSegmentOperand(store));
    EXPECT_TRUE(CarriesSegmentOperand(store->head.next));
    EXPECT_EQ(store->head.next->result, m);
}

// Both halves of a split address the same storage: each carries it.
TEST_F(SegmentOperands, SplitHalvesEachCarryIt) {
    OperandName* m1 = MakeMemName(1, 0, 0, TypeClass::U8);
    OperandName* m2 = MakeMemName(1, 8, 0, TypeClass::U8);
    for (ReductionCode r : {R_SPLITMOVE, R_SPLITNEG}) {
        ResetBlock();
        Instruction* ins = WithSegment(
            Add(MakeUnary(r == R_SPLITMOVE ? O_GETS : O_UMINUS, m1, m2, TypeClass::U8)));
        ReductionSlot(r)(ins);
        for (Instruction* i : Ring()) EXPECT_TRUE(CarriesSegmentOperand(i)) << X86ReductionName(r);
    }
}

}  // namespace
