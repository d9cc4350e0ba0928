// The one-memory-operand pass over a block, and the target hooks.
#include "cg/x86/two_operand_form.h"

#include <gtest/gtest.h>

#include <vector>

#include "cg/blocks.h"
#include "cg/list_edit.h"
#include "cg/x86/register_model.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

namespace {

class TwoOperandForm : public X86Fixture {
  protected:
    void SetUp() override {
        X86Fixture::SetUp();
        routine.blocks = &block_;
    }
    std::vector<Instruction*> Converted(Instruction* ins) {
        Add(ins);
        ConvertToTwoOperandForm();
        return Ring();
    }
};

TEST_F(TwoOperandForm, AddOfTwoMemoryOperandsIntoAThird) {
    OperandName* m1 = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* m2 = MakeMemName(1, 4, 0, TypeClass::I4);
    OperandName* m3 = MakeMemName(1, 8, 0, TypeClass::I4);
    std::vector<Instruction*> ring = Converted(MakeBinary(O_PLUS, m1, m2, m3, TypeClass::I4));
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring[0]->operands[0], m1);  // load
    OperandName* t = ring[0]->result;
    EXPECT_EQ(ring[1]->operands[0], t);  // add
    EXPECT_EQ(ring[1]->operands[1], m2);
    EXPECT_EQ(ring[1]->result, t);
    EXPECT_EQ(ring[2]->operands[0], t);  // store
    EXPECT_EQ(ring[2]->result, m3);
}

TEST_F(TwoOperandForm, AddIntoItsFirstOperandLoadsTheSecond) {
    OperandName* m1 = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* m2 = MakeMemName(1, 4, 0, TypeClass::I4);
    std::vector<Instruction*> ring = Converted(MakeBinary(O_PLUS, m1, m2, m1, TypeClass::I4));
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0]->operands[0], m2);
    EXPECT_EQ(ring[1]->operands[0], m1);
    EXPECT_EQ(ring[1]->operands[1], ring[0]->result);
    EXPECT_EQ(ring[1]->result, m1);
}

TEST_F(TwoOperandForm, CompareAndConversions) {
    OperandName* m1 = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* m2 = MakeMemName(1, 4, 0, TypeClass::I4);
    std::vector<Instruction*> ring =
        Converted(MakeCompareBranch(O_LT, m1, m2, TypeClass::I4, 1, 2));
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0]->operands[0], m1);
    EXPECT_EQ(ring[1]->operands[0], ring[0]->result);

    ResetBlock();
    OperandName* w = MakeMemName(2, 0, 0, TypeClass::I2);
    OperandName* d = MakeMemName(2, 8, 0, TypeClass::I4);
    ring = Converted(MakeConvert(w, d, TypeClass::I4, TypeClass::I2));
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[0]->operands[0], w);  // a widening conversion stores through a temporary
    EXPECT_EQ(ring[1]->operands[0], ring[0]->result);
    EXPECT_EQ(ring[1]->result, d);

    // One memory operand stays as it is.
    ResetBlock();
    ring = Converted(MakeBinary(O_PLUS, m1, MakeRegName(reg::EAX), m1, TypeClass::I4));
    EXPECT_EQ(ring.size(), 1u);
}

TEST_F(TwoOperandForm, OperandReplacementAndBlockFlags) {
    OperandName* m = MakeMemName(1, 0, 0, TypeClass::I4);
    OperandName* eax = MakeRegName(reg::EAX);
    Instruction* add = Add(MakeBinary(O_PLUS, m, MakeIntConstName(1), m, TypeClass::I4));
    ReplaceInstructionOperand(add, m, eax);
    EXPECT_EQ(add->operands[0], eax);
    EXPECT_EQ(add->result, eax);
    block_.flags = 0x0c;
    block_.flags2 = 0x08;
    ClearBlockFlags(0x0808);
    EXPECT_EQ(block_.flags, 0x04);
    EXPECT_EQ(block_.flags2, 0);
}

TEST_F(TwoOperandForm, Hooks) {
    EXPECT_FALSE(TargetHookNoThreeOperand(nullptr));
    EXPECT_EQ(HookAfterFloatParameters(7), 7u);
    EXPECT_EQ(UnsupportedOperationHook(), reg::EAX);
    EXPECT_EQ(UnsupportedRegisterHook(), reg::SI);
    EXPECT_EQ(RecordedInternalErrors(), (std::vector<int>{78, 91}));
}

}  // namespace
