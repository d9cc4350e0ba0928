// The dump name tables by their properties: each name carries its table's
// prefix, names are unique within a table, instruction names are five
// characters, and the positions the other tables rely on hold.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "cg/name_tables.h"

namespace {

// Runs through indexes 0 to count - 1. The name function must not answer null in that range,
// because a std::string cannot be built from null. An index is passed as uint8_t, so count must
// stay below 256 or the check past the end would wrap round to entry 0.
void CheckTable(const char* (*name)(uint8_t), int count, const char* prefix, const char* outside) {
    std::set<std::string> seen;
    for (int i = 0; i < count; ++i) {
        std::string n = name(static_cast<uint8_t>(i));
        EXPECT_EQ(n.rfind(prefix, 0), 0u) << prefix << " " << i << " " << n;
        EXPECT_TRUE(seen.insert(n).second) << "duplicate " << n;
    }
    // A null `outside` skips the check of the first index past the end; the tree operators need
    // this because they answer null there, which is tested separately.
    if (outside != nullptr) {
        EXPECT_STREQ(name(static_cast<uint8_t>(count)), outside);
    }
}

TEST(NameTables, EachTableHasItsPrefixAndUniqueNames) {
    CheckTable(TreeOperatorName, O_OPERATOR_COUNT, "O_", nullptr);
    CheckTable(CodeClassName, OC_COUNT, "OC_", "*** unknown class ***");
    CheckTable(VerifyCodeName, V_COUNT, "V_", nullptr);
    CheckTable(GenerateCodeName, G_COUNT, "G_", "G_????");
    CheckTable(ReductionName, R_CORE_COUNT, "R_", "R_????");
    CheckTable(RegisterListName, RG_COUNT, "RG_", "RG_????");
    CheckTable(DescKindName, 5, "NF_", "NF_????");
    CheckTable(AddressClassName, 10, "CL_", "CL_????");
    EXPECT_EQ(TreeOperatorName(O_OPERATOR_COUNT), nullptr);
}

// These numbers pin the order of the enumerations: an entry inserted ahead of O_EQ would move it
// from 49 to 50 and fail here, before a table indexed by it goes out of step.
TEST(NameTables, PositionsTheOtherTablesRelyOn) {
    EXPECT_STREQ(TreeOperatorName(O_EQ), "O_EQ");
    EXPECT_EQ(O_EQ, 49);
    EXPECT_EQ(O_SIDE_EFFECT, 108);
    EXPECT_STREQ(TreeOperatorName(35), "O_PTR_TO_FORIEGN");  // spelled as the dumps print it
    EXPECT_EQ(G_UNKNOWN, 103);
    EXPECT_EQ(R_SPLIT8CMP, 95);
    EXPECT_EQ(RG_BYTE_2BYTE, 63);
    EXPECT_EQ(V_SWAP_GOOD_386, 56);
    // Short names are padded with blanks to five characters, as in "mov  ". The loop ends at 84,
    // the last real entry, since the answer for 85 has six characters.
    for (int op = 0; op < 85; ++op)
        EXPECT_EQ(strlen(InstructionName(static_cast<uint8_t>(op))), 5u) << op;
    EXPECT_STREQ(InstructionName(41), "mov  ");
    EXPECT_STREQ(InstructionName(84), "BLOCK");
    EXPECT_STREQ(InstructionName(85), "??????");
    EXPECT_STREQ(JumpConditionName(16), "jmp  ");
    EXPECT_STREQ(TypeClassName(TypeClass::XX), " XX ");
    // The comma and blanks belong to the names themselves.
    EXPECT_STREQ(UsageBitName(7), "NEEDS_MEMORY, ");
    EXPECT_STREQ(LabelFlagName(8), "UNIQUE ");
}

}  // namespace
