// The type table: predefined records, user types and aliases, type classes.
#include "tests/cg/cg_fixture.h"

#include "cg/internal_errors.h"

namespace {

using TypeTable = CgFixture;

// Follows type codes through LookupType to their records, and from the records to their classes.
// Predefined codes are there from the start; DefineType and DefineTypeAlias add codes of the
// user's own, and the newest definition of a code is the one found. User records stay until
// FreeUserTypes releases them.
TEST_F(TypeTable, PredefinedCodesHaveTheirLengthsAndClasses) {
    struct Case {
        TypeCode code;
        uint32_t length;
        TypeClass cls;
    } cases[] = {{0, 1, TypeClass::U1},  {1, 1, TypeClass::I1},  {3, 2, TypeClass::I2},
                 {7, 8, TypeClass::I8},  {8, 6, TypeClass::CP},  {9, 6, TypeClass::CP},
                 {10, 4, TypeClass::U4}, {11, 6, TypeClass::CP}, {12, 4, TypeClass::U4},
                 {13, 4, TypeClass::FS}, {14, 8, TypeClass::FD}, {15, 10, TypeClass::FL},
                 {17, 0, TypeClass::XX}, {22, 0, TypeClass::XX}, {23, 4, TypeClass::U4},
                 {18, 4, TypeClass::I4}, {19, 4, TypeClass::U4}, {20, 4, TypeClass::U4}};
    for (const Case& c : cases) {
        TypeRecord* t = LookupType(c.code);
        // Stops the test at a missing record, because the next checks read through the pointer.
        ASSERT_NE(t, nullptr) << c.code;
        EXPECT_EQ(t->length, c.length) << c.code;
        EXPECT_EQ(GetTypeClass(t), c.cls) << c.code;
    }
    // These codes have no record of their own, which lets later cases define them.
    EXPECT_EQ(LookupType(16), nullptr);
    EXPECT_EQ(LookupType(30), nullptr);
}

TEST_F(TypeTable, UserTypesHideOlderDefinitionsAndClassByLength) {
    DefineType(47, 6);
    // Predefined code 8 also has length 6 but class CP; a user type is classed by its length
    // alone, and 6 has no class.
    EXPECT_EQ(GetTypeClass(LookupType(47)), TypeClass::XX);
    DefineType(47, 2);
    EXPECT_EQ(GetTypeLength(47), 2u);
    EXPECT_EQ(GetTypeClass(LookupType(47)), TypeClass::U2);  // never I2
    DefineType(16, 1);
    EXPECT_EQ(GetTypeClass(LookupType(16)), TypeClass::U1);
    // The record that has just given U1 gives XX once this flag is passed, so the flags override
    // the length.
    EXPECT_EQ(ComputeTypeClass(LookupType(16), 0x100), TypeClass::XX);
    EXPECT_EQ(ComputeTypeClass(LookupType(TY_DOUBLE_FLOAT), 0x200), TypeClass::XX);
}

TEST_F(TypeTable, AliasesResolveToTheRecordAndNeverToVoid) {
    DefineTypeAlias(30, TY_INT2);
    // Compares pointers: the alias leads to the very same record, not to an equal copy.
    EXPECT_EQ(LookupType(30), LookupType(TY_INT2));
    DefineTypeAlias(31, 30);  // an alias of an alias points at the record
    EXPECT_EQ(LookupType(31), LookupType(TY_INT2));
    DefineTypeAlias(32, TY_DEFAULT);
    // An alias to TY_DEFAULT adds nothing, so the code stays unknown.
    EXPECT_EQ(LookupType(32), nullptr);
    DefineType(33, 8);
    DefineTypeAlias(33, TY_DEFAULT);  // the older definition stays
    EXPECT_EQ(GetTypeLength(33), 8u);
}

TEST_F(TypeTable, ClassIndexGivesItsRepresentative) {
    // Several codes can share a class, as 10, 12 and 19 share U4, so the way back from a class
    // gives one chosen record and not the code it came from.
    EXPECT_EQ(LookupTypeByIndex(TypeClass::FL), LookupType(TY_DOUBLE_FLOAT));
    EXPECT_EQ(LookupTypeByIndex(TypeClass::XX), LookupType(TY_DEFAULT));
    EXPECT_EQ(LookupTypeByIndex(TypeClass::I4), LookupType(TY_INT4));
    EXPECT_EQ(LookupTypeByIndex(TypeClass::PT), LookupType(TY_HUGE_POINTER));
}

TEST_F(TypeTable, UserTypesAreFreedAtTheEnd) {
    // Taken before the definitions, so only what they allocate has to be released.
    int64_t live = GetLiveAllocations();
    DefineType(40, 4);
    // Codes 40 and 41 lead to one record, so this also covers freeing a record that has an alias.
    DefineTypeAlias(41, 40);
    FreeUserTypes();
    EXPECT_EQ(GetLiveAllocations(), live);
    EXPECT_TRUE(InternalErrors().empty());
}

}  // namespace
