// SELECT in the 386 back end: the compare chain's cost, the select type of
// a selector, and the tables, which cost the most and are an internal
// error while they are not built.
#include <string>

#include "cg/select_build.h"
#include "cg/x86/select_costs.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/x86_fixture.h"

namespace {

struct ChainCase {
    TypeCode type;
    uint32_t runs;
    uint32_t size_speed;
    uint32_t expected;
};

// Size n × (2 + compare), n × (6 + compare) past 20 runs; time the base-4
// digits of n; c below 25 counts as 25.
const ChainCase kChains[] = {
    {TY_UINT1, 1, 100, 1 * (2 + 3)},
    {TY_INT2, 1, 100, 1 * (2 + 5)},
    {TY_INT4, 1, 100, 1 * (2 + 6)},
    {TY_INT8, 1, 100, 1 * (2 + 5)},
    {TY_INT4, 20, 100, 20 * (2 + 6)},
    {TY_INT4, 21, 100, 21 * (6 + 6)},
    {TY_UINT1, 21, 100, 21 * (6 + 3)},
    {TY_INT4, 0, 100, 0},
    {TY_INT4, 0, 0, 0},
    {TY_INT4, 3, 0, (24 * 25 + 1 * 10 * 75) / 100},      // one digit
    {TY_INT4, 4, 0, (32 * 25 + 2 * 10 * 75) / 100},      // two digits
    {TY_INT4, 16, 10, (128 * 25 + 3 * 10 * 75) / 100},   // three digits
    {TY_UINT2, 5, 50, (35 * 50 + 2 * 10 * 50) / 100},
    {TY_INT4, 0xFFFFFFFF, 50, kLargestCost - 1},  // always possible
};

TEST(SelectCosts, CompareChainByValueSizeRunsAndFactor) {
    InitTypeTable();
    for (const ChainCase& c : kChains) {
        SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.runs) +
                     " runs, c = " + std::to_string(c.size_speed));
        cg_options = {};
        cg_options.size_speed = c.size_speed;
        SelectRecord select{};
        select.type = LookupType(c.type);
        EXPECT_EQ(CostOfCompareChain(&select, c.runs), c.expected);
    }
    cg_options = {};
}

TEST(SelectCosts, TablesCostTheMostUntilBuilt) {
    InitTypeTable();
    SelectRecord select{nullptr, nullptr, 0, 1000, 1001, LookupType(TY_INT4)};
    EXPECT_EQ(CostOfScanTable(&select), kLargestCost);
    EXPECT_EQ(CostOfJumpTable(&select), kLargestCost);
    EXPECT_LT(CostOfCompareChain(&select, 0xFFFFFFFF), kLargestCost);
}

using SelectTables = X86Fixture;

// Only a caller that allows no compare chain reaches them.
TEST_F(SelectTables, UnbuiltEmittersAreAnInternalErrorNeverACrash) {
    OperandName* selector = AllocTemp(TypeClass::U4);
    LabelHandle** jump = EmitJumpTable(nullptr, 0, 7, nullptr);
    LabelHandle** scan = EmitScanTable(nullptr, 7, nullptr, TY_UINT1, TY_INT4);
    EXPECT_EQ(jump[0], nullptr);
    EXPECT_EQ(scan[0], nullptr);
    EXPECT_EQ(BuildJumpTableAddress(jump[0], selector), selector);
    AddSelectJumpInstruction(selector, TypeClass::U4);
    const int unbuilt = static_cast<int>(IE_SELECT_TABLE_UNBUILT);
    EXPECT_EQ(fake_host::InternalErrors(), (std::vector<int>{unbuilt, unbuilt, unbuilt, unbuilt}));
}

struct SizeCase {
    uint32_t length;
    TypeCode unsigned_code;
    TypeCode signed_code;
};

TEST(SelectCosts, SelectTypeBySelectorLength) {
    InitTypeTable();
    DefineType(30, 6);
    DefineType(31, 8);
    const SizeCase cases[] = {
        {1, TY_UINT1, TY_INT1}, {2, TY_UINT2, TY_INT2}, {4, TY_UINT4, TY_INT4},
        {8, TY_UINT8, TY_INT8}, {6, TY_UINT2, TY_INT2},  // other lengths: 2 bytes
    };
    const TypeCode selectors[] = {TY_INT1, TY_UINT2, TY_INT4, TY_UINT8, 30};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("length " + std::to_string(cases[i].length));
        OperandDesc selector{};
        selector.type = LookupType(selectors[i]);
        ASSERT_EQ(selector.type->length, cases[i].length);
        EXPECT_EQ(SizeClassOfSelectType(&selector, false), cases[i].unsigned_code);
        EXPECT_EQ(SizeClassOfSelectType(&selector, true), cases[i].signed_code);
        // The code found again gives a type of the selector's size (but
        // for the odd length), signed as asked.
        const TypeRecord* t = LookupType(SizeClassOfSelectType(&selector, true));
        EXPECT_TRUE(IsSignedType(t));
        if (cases[i].length != 6) {
            EXPECT_EQ(t->length, cases[i].length);
        }
    }
    // A user type of 8 bytes selects at the 8-byte codes too.
    OperandDesc eight{};
    eight.type = LookupType(31);
    EXPECT_EQ(SizeClassOfSelectType(&eight, false), TY_UINT8);
}

}  // namespace
