// The x87-candidate marks and floating predicates, and the SELECT costs.
#include <gtest/gtest.h>

#include <deque>

#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/fpu_predicates.h"
#include "cg/x86/register_model.h"
#include "cg/x86/select_costs.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/x86_fixture.h"

namespace {

using FpuPredicates = X86Fixture;

// The three temporaries part on class and usage: the FD one becomes a candidate, while the I4 one
// and the FS one whose address is taken are still not candidates after the same call.
TEST_F(FpuPredicates, StackCandidates) {
    OperandName* d = AllocTemp(TypeClass::FD);
    OperandName* i = AllocTemp(TypeClass::I4);
    OperandName* addressed = AllocTemp(TypeClass::FS);
    // Set before the marking loop, so the address use is already there when the mark is asked for.
    addressed->t.usage |= USE_ADDRESS;
    for (OperandName* t : {d, i, addressed}) MarkFpuStackCandidate(t);
    EXPECT_TRUE(IsFpuStackCandidate(d));
    EXPECT_FALSE(IsFpuStackCandidate(i));
    EXPECT_FALSE(IsFpuStackCandidate(addressed));
    // The mark alone is not enough: d is marked here, yet it only counts as a stack temporary
    // after the processor is changed below.
    EXPECT_FALSE(IsFpuStackTemp(d));
    cg_options.processor = 0x33;
    EXPECT_TRUE(IsFpuStackTemp(d));
    ClearFpuStackCandidate(d);
    EXPECT_FALSE(IsFpuStackCandidate(d));
}

TEST_F(FpuPredicates, InstructionTests) {
    Instruction& cnv = pool_.emplace_back();
    cnv.head.opcode = O_CONVERT;
    cnv.type_class = TypeClass::FD;
    cnv.base_type_class = TypeClass::FS;
    cnv.operands[0] = AllocTemp(TypeClass::FS);
    cnv.result = AllocTemp(TypeClass::FD);
    cnv.num_operands = 1;
    Instruction& call = pool_.emplace_back();
    call.head.opcode = 55;
    call.type_class = TypeClass::U4;
    EXPECT_FALSE(IsFloatTypeChange(&cnv));
    EXPECT_EQ(UsesFpuStack(&call), 0);
    EXPECT_FALSE(IsFpuClassOnX87(TypeClass::FS));
    cg_options.processor = 0x33;
    EXPECT_TRUE(IsFloatTypeChange(&cnv));
    EXPECT_EQ(UsesFpuStack(&call), 1);
    EXPECT_EQ(UsesFpuStack(&cnv), 0);  // no x87 register yet
    cnv.result = MakeRegName(reg::ST(0));
    cnv.stk_exit = 1;
    EXPECT_EQ(UsesFpuStack(&cnv), 1);
    EXPECT_TRUE(IsFloatInstruction(&cnv));
    EXPECT_EQ(GetFloatResultClass(&cnv), TypeClass::FD);
    EXPECT_TRUE(IsFpuClassOnX87(TypeClass::FL));
    EXPECT_FALSE(IsFpuClassOnX87(TypeClass::I4));
    // EAX is in the mask but adds nothing to the count.
    EXPECT_EQ(CountStackRegisters(reg::ST(0) | reg::ST(3) | reg::EAX), 2);
}

TEST(SelectCosts, WeighsBySizeFactor) {
    cg_options = {};
    cg_options.size_speed = 0;  // counts as 25
    // Works out as (2500 + 1500) / 100 = 40.
    EXPECT_EQ(WeighSizeAndTime(100, 2), (100 * 25 + 2 * 10 * 75) / 100u);
    cg_options.size_speed = 100;
    EXPECT_EQ(WeighSizeAndTime(100, 2), 100u);
    // Size times 100 no longer fits 32 bits here; the result is the largest cost, not a wrapped
    // small one.
    EXPECT_EQ(WeighSizeAndTime(0xffffffff, 0), kLargestCost);
    // A compare chain is always possible, scan tables not yet.
    EXPECT_EQ(CompareChainCost(4, 0xffffffff), kLargestCost - 1);
    EXPECT_EQ(CompareChainCost(4, 3), 3u * 8);
    EXPECT_EQ(CompareChainCost(1, 21), 21u * 9);
    // The chain above stops at one less than this, so it stays cheaper than a missing table.
    EXPECT_EQ(CostOfScanTable(nullptr), kLargestCost);
    // No fixture resets the global options in this test, so it does it itself.
    cg_options = {};
}

}  // namespace
