// The run-time routine rows: lookups by instruction, names with EBX
// reserved, the caches, and rows outside the table.
#include "cg/x86/rt_routines.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/internal_errors.h"
#include "tests/x86/x86_fixture.h"

namespace {

using RtRoutines = X86Fixture;

// Quotient and remainder share one routine and differ in the result code: for I8, O_DIV expects 21
// and O_MOD expects 22. The division row's operands carry the same codes, left 21 and right 22, so
// the quotient comes back where the left operand went in and the remainder where the right one
// did.
TEST_F(RtRoutines, RowsForInstructions) {
    struct Case {
        uint8_t opcode;
        TypeClass c;
        const char* name;
        uint8_t result;
    } cases[] = {
        {O_PLUS, TypeClass::FD, "__FDA", 21},   {O_LT, TypeClass::FD, "__FDC", 21},
        {O_GE, TypeClass::FS, "__FSC", 0},      {48, TypeClass::FS, "__FSC", 0},
        {O_DIV, TypeClass::I8, "__I8D", 21},    {O_MOD, TypeClass::I8, "__I8D", 22},
        {O_DIV, TypeClass::U8, "__U8D", 21},    {O_MOD, TypeClass::U8, "__U8D", 22},
        {O_UMINUS, TypeClass::FS, "__FSN", 12}, {O_POW, TypeClass::I4, "IF@IPOW", 12},
        {O_TANH, TypeClass::FS, "IF@TANH", 12},
    };
    for (const Case& c : cases) {
        // The lookup also leaves its row as the current one, which CurrentRtRoutineRow reports
        // until another lookup replaces it.
        const uint32_t row = FindRtRoutineForIns(Make(c.opcode, c.c));
        EXPECT_STREQ(GetRtRoutineName(row), c.name) << int(c.opcode);
        EXPECT_EQ(CurrentRtRoutineRow(), row);
        EXPECT_EQ(GetRtRoutineRow(row).result, c.result) << c.name;
    }
    const RtRoutineRow& div = GetRtRoutineRow(FindRtRoutineForIns(Make(O_DIV, TypeClass::I8)));
    EXPECT_EQ(div.left, 21);
    EXPECT_EQ(div.right, 22);
    EXPECT_TRUE(RecordedInternalErrors().empty());
}

TEST_F(RtRoutines, NoRowIsAnInternalError) {
    // The failed lookup records error 21 and returns, so the test can go on. The record
    // accumulates, which is why the second failure below expects two entries.
    FindRtRoutineForIns(Make(O_PLUS, TypeClass::U1));
    EXPECT_EQ(RecordedInternalErrors(), std::vector<int>{21});
    // Rows called only by number are not found by instruction.
    FindRtRoutineForIns(Make(0, TypeClass::XX));
    EXPECT_EQ(RecordedInternalErrors(), (std::vector<int>{21, 21}));
}

TEST_F(RtRoutines, NamesWithEbxReserved) {
    const uint32_t add = FindRtRoutineForIns(Make(O_PLUS, TypeClass::FD));
    EXPECT_STREQ(GetRtRoutineName(add), "__FDA");
    EXPECT_STREQ(GetRtRoutineName(74), "IF@DPOW");
    // The switch is read when the name is asked for, not when the row is found: the same row
    // number, add, answers __FDA before this line and __FXA after it.
    cg_options.target_switches = 0x1000;
    EXPECT_STREQ(GetRtRoutineName(add), "__FXA");
    EXPECT_STREQ(GetRtRoutineName(51), "__FXC");
    EXPECT_STREQ(GetRtRoutineName(74), "RT@XPOW");
    EXPECT_STREQ(GetRtRoutineName(79), "IF@XATAN2");
    EXPECT_STREQ(GetRtRoutineName(80), "IF@XFMOD");
    EXPECT_STREQ(GetRtRoutineName(41), "__FSA");
    EXPECT_STREQ(GetRtRoutineName(133), "__NOP");
}

TEST_F(RtRoutines, LabelAndIndexCaches) {
    LabelHandle* chk = GetRtRoutineLabel(53);
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(GetRtRoutineLabel(53), chk);
    // A label's number is its row plus 33, here 53 + 33 = 86.
    EXPECT_EQ(GetRtRoutineNumber(chk), 53u + 33);
    EXPECT_NE(GetRtRoutineLabel(54), chk);
    SetRtRoutineObjIndex(53, 7);
    EXPECT_EQ(GetRtRoutineObjIndex(53), 7u);
    LabelHandle* other = MakeCodeLabel();
    // A label the cache does not hold gets the number one past the last row, 134 + 33 = 167, and
    // no error is recorded.
    EXPECT_EQ(GetRtRoutineNumber(other), 134u + 33);
    ClearRtLabelCache();
    EXPECT_EQ(GetRtRoutineObjIndex(53), 0u);
    // Clearing forgets the label as well as the object index, so a handle kept from before no
    // longer maps to row 53. Callers have to ask for the label again.
    EXPECT_EQ(GetRtRoutineNumber(chk), 134u + 33);
    LabelHandle* fresh = GetRtRoutineLabel(53);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(GetRtRoutineNumber(fresh), 53u + 33);
    EXPECT_TRUE(RecordedInternalErrors().empty());
}

// A row past the table is reported, never read.
TEST_F(RtRoutines, RowsOutsideTheTable) {
    // The last row is 133, so 134 is the first one outside. The getters fall back to an empty
    // name, a null label and index 0, and the setter reports too, giving four records of error
    // 141.
    EXPECT_STREQ(GetRtRoutineName(134), "");
    EXPECT_EQ(GetRtRoutineLabel(134), nullptr);
    EXPECT_EQ(GetRtRoutineObjIndex(1000), 0u);
    SetRtRoutineObjIndex(134, 5);
    EXPECT_EQ(RecordedInternalErrors(), (std::vector<int>{141, 141, 141, 141}));
}

}  // namespace
