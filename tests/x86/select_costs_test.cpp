// SELECT in the 386 back end: the costs of a compare chain and of the
// tables, the select type of a selector, and the jump through a table.
#include <string>

#include "cg/options.h"
#include "cg/select_build.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"
#include "cg/x86/select_costs.h"
#include "cg/x86/selection.h"
#include "cg/x86/selection_codes.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/builder_fixture.h"

namespace {

using SelectJump = BuilderFixture;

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

struct JumpCase {
    const char* name;
    int32_t low, high;
    uint64_t total;
    TypeCode type;
    uint32_t size_speed;
    uint32_t expected;
};

// Entries of 4 bytes and a time of 1; the span counts at the select's
// signedness.
const JumpCase kJumps[] = {
    {"1..3: span below 4", 1, 3, 3, TY_INT4, 100, kLargestCost},
    {"fewer than 4 cases", 0, 9, 3, TY_INT4, 100, kLargestCost},
    {"1..4", 1, 4, 4, TY_INT4, 100, 4 * 4},
    {"1..4 at c = 0", 1, 4, 4, TY_INT4, 0, (16 * 25 + 10 * 75) / 100},
    {"-2..1 signed", -2, 1, 4, TY_INT4, 100, 4 * 4},
    {"3,000,000 values", 0, 2999999, 3000000, TY_INT4, 100, 2147483 * 4},
    {"the whole unsigned range", 0, -1, 5, TY_UINT4, 100, 2147483 * 4},
};

TEST(SelectCosts, JumpTableBySpanAndCases) {
    InitTypeTable();
    for (const JumpCase& c : kJumps) {
        SCOPED_TRACE(c.name);
        cg_options = {};
        cg_options.size_speed = c.size_speed;
        SelectRecord select{nullptr, nullptr, c.low, c.high, c.total, LookupType(c.type)};
        EXPECT_EQ(CostOfJumpTable(&select), c.expected);
    }
    cg_options = {};
}

TEST(SelectCosts, ScanTablesCostTheMostUntilBuilt) {
    InitTypeTable();
    SelectRecord select{nullptr, nullptr, 0, 1000, 1001, LookupType(TY_INT4)};
    EXPECT_EQ(CostOfScanTable(&select), kLargestCost);
    EXPECT_LT(CostOfCompareChain(&select, 0xFFFFFFFF), kLargestCost);
}

// The jump through a table: [index × 4 + the table's label], which the
// select jump's table takes in its memory form.
TEST_F(SelectJump, IndexesTheTableAndSelectsTheMemoryJump) {
    LabelHandle* table = MakeCodeLabel();
    OperandName* eax = MakeRegName(reg::EAX);
    OperandName* address = BuildJumpTableAddress(table, eax);
    ASSERT_EQ(address->cls, N_INDEXED);
    EXPECT_EQ(address->i.index, eax);
    EXPECT_EQ(address->i.scale, 2);
    EXPECT_EQ(address->i.offset, 0);
    EXPECT_EQ(address->type_class, TypeClass::U4);
    ASSERT_EQ(address->i.base->cls, N_MEMORY);
    EXPECT_EQ(address->i.base->v.mem_class, 3);  // (TBL)
    EXPECT_EQ(address->i.base->v.symbol, reinterpret_cast<uintptr_t>(table));
    AddSelectJumpInstruction(address, TypeClass::U4);
    Instruction* jump = routine.current->head.prev;
    EXPECT_EQ(jump->head.opcode, 46);
    EXPECT_EQ(jump->operands[0], address);
    EXPECT_EQ(jump->result, nullptr);
    const SelectionEntry* entry = SelectTableEntry(jump, nullptr, 0);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->generate, G_MJMP);
    // A scan table never emitted has no label: the selector stays.
    EXPECT_EQ(BuildJumpTableAddress(nullptr, eax), eax);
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
