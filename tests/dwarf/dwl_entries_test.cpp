// The entry operations of the DWARF writer library, each written by the test
// client into a unit and read back by readelf and llvm-dwarfdump: the tag,
// the abbreviation code that follows from the attributes present, and every
// attribute with its value, compared by number.
#include <gtest/gtest.h>

#include <functional>

#include "dwarf/dwl_fixture.h"

namespace {

// Checks the library's entry operations against a table in which a case pairs a function that
// writes entries with the text they must read back as. The test opens a unit through the fixture,
// lets the case write into it, closes it into an object file and decodes that with both readelf
// and llvm-dwarfdump. The entries after the fixture's MARK are compared with the expected lines,
// where the number after the tag is the abbreviation code. A last test looks at the forms in which
// default and constant values are stored, which these lines do not show.
struct EntryCase {
    const char* name;
    std::function<void(UnitFixture&)> write;
    std::vector<std::string> expected;  // the entries after the fixture's marker
};

// Entries 0 to 3 of the unit are the fixture's: the unit, INTEGER, REAL and
// MARK; a case's entries count from 4 ("@#4").
const EntryCase kCases[] = {
    {"BaseTypes",
     [](UnitFixture& f) {
         // A null name takes the attribute out altogether, and the code changes from 8 to 7 with
         // it.
         DwlAddBaseType(f.dw, "LOGICAL", 2, 4);
         DwlAddBaseType(f.dw, nullptr, 3, 8);
     },
     {"base_type 8: name=LOGICAL; encoding=2; byte_size=4",
      "base_type 7: encoding=3; byte_size=8"}},

    {"TypedefsWithAndWithoutCoordinates",
     [](UnitFixture& f) {
         // The coordinates serve one entry, so the second typedef has none. A name adds 1 to the
         // code and coordinates add 2: 12 has both, 9 neither.
         DwlSetDeclLine(f.dw, 12, 4);
         // The last argument holds the accessibility in its low bits: 0 reads back as 1, 1 as 3
         // and 2 as 2.
         DwlAddTypedef(f.dw, f.i4, "T", 2);
         DwlAddTypedef(f.dw, f.r4, nullptr, 1);
     },
     {"typedef 12: decl_file=1; decl_line=12; decl_column=4; accessibility=2; name=T; "
      "type=@INTEGER",
      "typedef 9: accessibility=3; type=@REAL"}},

    // A row without coordinates drops them: the typedef after it has none.
    {"CoordinatesDroppedByARowWithoutThem",
     [](UnitFixture& f) {
         DwlSetDeclLine(f.dw, 5, 1);
         DwlAddBaseType(f.dw, "B", 5, 2);
         DwlAddTypedef(f.dw, f.i4, "T2", 0);
     },
     {"base_type 8: name=B; encoding=5; byte_size=2",
      "typedef 10: accessibility=1; name=T2; type=@INTEGER"}},

    {"DeclarationFiles",
     [](UnitFixture& f) {
         // inc.h becomes file 2 because main.for is 1; switching back below finds 1 again instead
         // of adding a third file.
         DwlSetDeclFile(f.dw, "inc.h");
         DwlSetDeclLine(f.dw, 7, 2);
         DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "W", 0);
         // W has used up the coordinates, so W2 falls from code 217 to 209. Their null locations
         // are written as empty blocks, not left out.
         DwlAddVariable(f.dw, f.i4, nullptr, 0, nullptr, "W2", 0);
         DwlSetDeclFile(f.dw, "main.for");
         DwlSetDeclLine(f.dw, 9, 0);
         DwlAddTypedef(f.dw, f.r4, nullptr, 0);
     },
     {"variable 217: decl_file=2; decl_line=7; decl_column=2; accessibility=1; external=0; "
      "artificial=0; name=W; location=[]; type=@INTEGER",
      "variable 209: accessibility=1; external=0; artificial=0; name=W2; location=[]; "
      "type=@INTEGER",
      "typedef 11: decl_file=1; decl_line=9; decl_column=0; accessibility=1; type=@REAL"}},

    {"PointerAndReferenceTypes",
     [](UnitFixture& f) {
         DwlAddPointerType(f.dw, f.i4, 0);
         // Class 0 writes no address_class, while a class above 0 adds 1 to the code and a segment
         // adds 2, so 14 grows to 15, 16 and 17.
         DwlAddPointerType(f.dw, f.i4, 5 << DWL_ENTRY_ADDRESS_CLASS_SHIFT);
         DwlAddSegmentedPointerType(f.dw, f.r4, f.seg, 0);
         DwlAddSegmentedPointerType(f.dw, f.r4, f.seg, 2 << DWL_ENTRY_ADDRESS_CLASS_SHIFT);
         DwlAddPointerType(f.dw, f.r4, DWL_ENTRY_REFERENCE);
         // The shift binds tighter than the bitwise or, so this is the reference flag together
         // with class 4.
         DwlAddPointerType(f.dw, f.r4, DWL_ENTRY_REFERENCE | 4 << DWL_ENTRY_ADDRESS_CLASS_SHIFT);
     },
     {"pointer_type 14: type=@INTEGER", "pointer_type 15: address_class=5; type=@INTEGER",
      "pointer_type 16: segment=[0a 10 00]; type=@REAL",
      "pointer_type 17: segment=[0a 10 00]; address_class=2; type=@REAL",
      "reference_type 18: type=@REAL", "reference_type 19: address_class=4; type=@REAL"}},

    // Innermost first, each referring to the one before.
    {"TypeModifiers",
     [](UnitFixture& f) {
         // Without modifiers nothing is written and the result is 0, so the const entry of the
         // next call is still number 4.
         EXPECT_EQ(DwlAddTypeModifiers(f.dw, f.i4, 0), 0u);
         // The chain is #4 const, #5 volatile, then the tag 0x4100. The address class is the plain
         // low number here, not shifted as it is for pointers.
         DwlAddTypeModifiers(f.dw, f.i4, DWL_ENTRY_CONST | DWL_ENTRY_VOLATILE | 3);
     },
     {"const_type 20: type=@INTEGER", "volatile_type 21: type=@#4",
      "0x4100 22: type=@#5; address_class=3"}},

    {"SimpleArray",
     [](UnitFixture& f) { DwlAddSimpleArray(f.dw, f.r4, 10); },
     {"array_type 23: count=10; type=@REAL"}},

    {"ArrayWithConstantBounds",
     [](UnitFixture& f) {
         DwlBeginArray(f.dw, f.r4, 0, "A", 0);
         DwlArrayDim first{f.i4, 1, 10};
         DwlAddArrayDim(f.dw, &first);
         // An index type of 0 drops the type and moves the code from 33 to 32. The lower bound
         // reads back unsigned, as 4294967295 and not -1.
         DwlArrayDim second{0, 0xffffffff, 5};
         DwlAddArrayDim(f.dw, &second);
         // Nothing follows the array in the unit, so its sibling reference lands on a null entry
         // and reads @null.
         DwlEndArray(f.dw);
     },
     {"array_type 25: sibling=@null; accessibility=1; name=A; type=@REAL",
      "subrange_type 33: type=@INTEGER; lower_bound=1; upper_bound=10",
      "subrange_type 32: lower_bound=4294967295; upper_bound=5"}},

    {"StridedArrayWithBoundsInVariables",
     [](UnitFixture& f) {
         // The variables come first because the dimension needs their entries, which read back as
         // references. Their location holds the address 0x2000, low byte first.
         DwlEntry lower = DwlAddVariable(f.dw, f.i4, f.addr, 0, nullptr, "LB", 0);
         DwlEntry count = DwlAddVariable(f.dw, f.i4, f.addr, 0, nullptr, "CNT", 0);
         DwlBeginArray(f.dw, f.i4, 32, nullptr, 0);
         // The third field is an element count, not the upper bound it is in DwlArrayDim.
         DwlArrayDimVariable dim{0, lower, count};
         DwlAddArrayDimVariable(f.dw, &dim);
         DwlEndArray(f.dw);
     },
     {"variable 209: accessibility=1; external=0; artificial=0; name=LB; "
      "location=[03 00 20 00 00]; type=@INTEGER",
      "variable 209: accessibility=1; external=0; artificial=0; name=CNT; "
      "location=[03 00 20 00 00]; type=@INTEGER",
      "array_type 28: sibling=@null; accessibility=1; stride_size=32; type=@INTEGER",
      "subrange_type 34: lower_bound=@LB; count=@CNT"}},

    {"StructureWithMembersAndBitFields",
     [](UnitFixture& f) {
         DwlEntry s = DwlNewStructHandle(f.dw, DWL_STRUCT_STRUCTURE);
         DwlBeginStruct(f.dw, s, 8, "S", 0);
         DwlAddMember(f.dw, f.i4, nullptr, "A", 0);
         // Low bits of 3 leave accessibility out, unlike 0, which writes 1. A null member name
         // stays as an empty string, where a typedef's null name drops the attribute.
         DwlAddMember(f.dw, f.r4, f.mem4, nullptr, 3 | DWL_ENTRY_ARTIFICIAL);
         // DWARF 2 counts the bit offset from the most significant bit: 28 + 4 = 32, so these are
         // the lowest four bits of the 4-byte unit.
         DwlAddBitField(f.dw, f.i4, f.mem4, 4, 28, 4, "F", 1);
         DwlAddMember(f.dw, f.i4, nullptr, "G", 2 | DWL_ENTRY_ARTIFICIAL);
         DwlEndStruct(f.dw);
     },
     {"structure_type 42: sibling=@null; accessibility=1; name=S; byte_size=8",
      "member 53: accessibility=1; name=A; data_member_location=[]; type=@INTEGER",
      "member 52: artificial=1; name=; data_member_location=[34 22]; type=@REAL",
      "member 60: accessibility=3; byte_size=4; bit_offset=28; bit_size=4; artificial=0; "
      "name=F; data_member_location=[34 22]; type=@INTEGER",
      "member 54: accessibility=2; artificial=1; name=G; data_member_location=[]; "
      "type=@INTEGER"}},

    {"ClassUnionAndPointerToMember",
     [](UnitFixture& f) {
         DwlEntry c = DwlNewStructHandle(f.dw, DWL_STRUCT_CLASS);
         DwlBeginStruct(f.dw, c, 4, "C", 1);
         DwlAddInheritance(f.dw, f.i4, nullptr, DWL_ENTRY_VIRTUAL);
         DwlAddFriend(f.dw, f.i4);
         DwlAddMemberFunctionDecl(f.dw, f.i4, "M", DWL_ENTRY_DECLARATION | DWL_ENTRY_ARTIFICIAL);
         // The shift comes first, giving accessibility 2 and inline 1. The location block becomes
         // vtable_elem_location.
         DwlAddVirtualFunctionDecl(f.dw, f.i4, f.fb4, "VM", 2 | 1 << DWL_ENTRY_INLINE_SHIFT);
         // The class is entry 4 and its children are 5 to 8. The null entry that ends them is not
         // counted, so the pointer to member that follows is #9, shown by number as it has no
         // name.
         DwlEndStruct(f.dw);
         DwlAddPtrToMemberType(f.dw, f.i4, c, f.fb4, nullptr, 0);
         DwlEntry u = DwlNewStructHandle(f.dw, DWL_STRUCT_UNION);
         DwlBeginStruct(f.dw, u, 4, nullptr, 0);
         DwlAddMember(f.dw, f.r4, nullptr, "U", 0);
         DwlEndStruct(f.dw);
     },
     {"class_type 38: sibling=@#9; accessibility=3; name=C; byte_size=4",
      "inheritance 49: accessibility=1; data_member_location=[]; virtuality=1; type=@INTEGER",
      "friend 36: friend=@INTEGER",
      "subprogram 190: artificial=1; accessibility=1; type=@INTEGER; name=M; declaration=1; "
      "inline=0",
      "subprogram 193: accessibility=2; type=@INTEGER; name=VM; declaration=0; inline=1; "
      "virtuality=1; vtable_elem_location=[91 04]",
      "ptr_to_member_type 93: type=@INTEGER; containing_type=@C; use_location=[91 04]",
      "union_type 45: sibling=@null; accessibility=1; byte_size=4",
      "member 53: accessibility=1; name=U; data_member_location=[]; type=@REAL"}},

    {"Enumeration",
     [](UnitFixture& f) {
         DwlBeginEnum(f.dw, 4, "COLOR", 0);
         DwlAddEnumerator(f.dw, 1, "RED");
         // An enumerator brings its own value; both have the same attributes and so share code 67.
         DwlAddEnumerator(f.dw, 2, "BLUE");
         DwlEndEnum(f.dw);
     },
     {"enumeration_type 64: sibling=@null; accessibility=1; name=COLOR; byte_size=4",
      "enumerator 67: const_value=1; name=RED", "enumerator 67: const_value=2; name=BLUE"}},

    {"SubroutineTypes",
     [](UnitFixture& f) {
         DwlBeginSubroutineType(f.dw, f.i4, nullptr, DWL_ENTRY_PROTOTYPED);
         // Here a null name drops the attribute, 195 against 196, whereas DwlAddFormalParameter
         // writes an empty one.
         DwlAddSubroutineTypeParam(f.dw, f.r4, nullptr);
         // This entry has no attributes, so its expected line ends at the colon.
         DwlAddUnspecifiedParameters(f.dw);
         DwlEndSubroutineType(f.dw);
         DwlBeginSubroutineType(f.dw, f.r4, "FN",
                                DWL_ENTRY_PROTOTYPED | 5 << DWL_ENTRY_ADDRESS_CLASS_SHIFT);
         DwlAddSubroutineTypeParam(f.dw, f.i4, "X");
         DwlEndSubroutineType(f.dw);
     },
     {"subroutine_type 69: sibling=@FN; accessibility=1; prototyped=1; type=@INTEGER",
      "formal_parameter 195: type=@REAL", "unspecified_parameters 203:",
      "subroutine_type 72: sibling=@null; accessibility=1; name=FN; address_class=5; "
      "prototyped=1; type=@REAL",
      "formal_parameter 196: name=X; type=@INTEGER"}},

    {"StringTypes",
     [](UnitFixture& f) {
         // Without a location there is no string_length, and byte_size alone gives the length.
         DwlAddStringType(f.dw, nullptr, 10, nullptr, 0);
         DwlAddStringType(f.dw, f.addr, 4, "CHARN", 1);
     },
     {"string_type 78: accessibility=1; byte_size=10",
      "string_type 88: accessibility=3; name=CHARN; byte_size=4; "
      "string_length=[03 00 20 00 00]"}},

    {"LexicalBlocks",
     [](UnitFixture& f) {
         // The code range is not an argument: it comes from the client's defaults, low_pc 0x1000 =
         // 4096 and high_pc 0x1100 = 4352.
         DwlBeginLexicalBlock(f.dw, nullptr, nullptr);
         DwlEndLexicalBlock(f.dw);
         DwlBeginLexicalBlock(f.dw, f.seg, "B");
         DwlEndLexicalBlock(f.dw);
     },
     {"lexical_block 101: sibling=@B; low_pc=4096; high_pc=4352",
      "lexical_block 104: sibling=@null; name=B; segment=[0a 10 00]; low_pc=4096; "
      "high_pc=4352"}},

    {"CommonBlocksAndInclusion",
     [](UnitFixture& f) {
         // The entry is kept because the inclusion at the end refers back to it.
         DwlEntry common = DwlBeginCommonBlock(f.dw, f.addr, nullptr, "BLK", 0);
         DwlAddVariable(f.dw, f.i4, f.addr, 0, nullptr, "CV", 0);
         DwlEndCommonBlock(f.dw);
         // BLK is 4, CV 5 and this block 6, so the unnamed inclusion after it is #7, its sibling.
         // The missing location is still written, as an empty block.
         DwlBeginCommonBlock(f.dw, nullptr, f.seg, "BLK2", DWL_ENTRY_DECLARATION);
         DwlEndCommonBlock(f.dw);
         DwlAddCommonInclusion(f.dw, common);
     },
     {"common_block 107: sibling=@BLK2; name=BLK; location=[03 00 20 00 00]",
      "variable 209: accessibility=1; external=0; artificial=0; name=CV; "
      "location=[03 00 20 00 00]; type=@INTEGER",
      "common_block 112: sibling=@#7; declaration=1; name=BLK2; segment=[0a 10 00]; "
      "location=[]",
      "common_inclusion 233: common_reference=@BLK"}},

    {"Namelist",
     [](UnitFixture& f) {
         DwlEntry v = DwlAddVariable(f.dw, f.r4, f.addr, 0, nullptr, "V", DWL_ENTRY_EXTERNAL);
         DwlBeginNamelist(f.dw, "NL");
         DwlAddNamelistItem(f.dw, v);
         DwlEndNamelist(f.dw);
     },
     {"variable 209: accessibility=1; external=1; artificial=0; name=V; "
      "location=[03 00 20 00 00]; type=@REAL",
      "namelist 229: sibling=@null; name=NL", "namelist_item 231: namelist_item=@V"}},

    // Rows 31 and 32 always carry the address class.
    {"SubprogramsParametersAndLabels",
     [](UnitFixture& f) {
         // The main program flag reads back as calling_convention 2, where the other routines have
         // 1. The 3 after the name is start_scope.
         DwlBeginSubroutine(f.dw, f.i4, f.fb4, nullptr, 0, nullptr, "F", 3,
                            DWL_ENTRY_MAIN_PROGRAM | DWL_ENTRY_PROTOTYPED);
         DwlAddFormalParameter(f.dw, f.i4, f.addr, f.fb8, "P", DWL_DEFAULT_NONE, nullptr, 0);
         // The one-byte default takes no value here: it is the client's default_parm, 0x2a, which
         // reads back as 42.
         DwlAddFormalParameter(f.dw, f.i4, nullptr, nullptr, nullptr, DWL_DEFAULT_BYTE, nullptr, 0);
         DwlAddFormalParameter(f.dw, f.r4, nullptr, nullptr, "Q", DWL_DEFAULT_TEXT, "abc", 0);
         static const uint8_t bytes[] = {1, 2, 3};
         DwlAddFormalParameter(f.dw, f.r4, nullptr, nullptr, "R", DWL_DEFAULT_BYTES, bytes, 3);
         // The label's address 4112 is 0x1010, 16 bytes past the routine's low_pc.
         DwlAddLabel(f.dw, kLabel10, nullptr, "L10", 5);
         DwlEndSubroutine(f.dw);
         DwlBeginSubroutine(f.dw, 0, nullptr, f.seg, 0, nullptr, "G", 0,
                            DWL_ENTRY_NOT_EXTERNAL | DWL_ENTRY_ARTIFICIAL |
                                1 << DWL_ENTRY_INLINE_SHIFT | 5 << DWL_ENTRY_ADDRESS_CLASS_SHIFT);
         DwlEndSubroutine(f.dw);
         // A declaration has no code range, return_addr or start_scope, and the segment passed
         // here does not show up in the entry either.
         DwlBeginSubroutine(f.dw, f.r4, nullptr, f.seg, 0, nullptr, "EXT", 0,
                            DWL_ENTRY_DECLARATION);
         DwlEndSubroutine(f.dw);
     },
     {"subprogram 133: sibling=@G; accessibility=1; type=@INTEGER; start_scope=3; name=F; "
      "external=1; inline=0; calling_convention=2; prototyped=1; virtuality=0; artificial=0; "
      "return_addr=[91 04]; low_pc=4096; high_pc=4352; address_class=0",
      "formal_parameter 199: name=P; location=[03 00 20 00 00]; 0x2084=[91 08]; "
      "type=@INTEGER",
      "formal_parameter 201: default_value=42; name=; location=[]; 0x2084=[]; type=@INTEGER",
      "formal_parameter 201: default_value=abc; name=Q; location=[]; 0x2084=[]; type=@REAL",
      "formal_parameter 201: default_value=[01 02 03]; name=R; location=[]; 0x2084=[]; "
      "type=@REAL",
      "label 207: name=L10; start_scope=5; low_pc=4112",
      "subprogram 127: sibling=@EXT; accessibility=1; start_scope=0; segment=[0a 10 00]; "
      "name=G; external=0; inline=1; calling_convention=1; prototyped=0; virtuality=0; "
      "artificial=1; return_addr=[]; low_pc=4096; high_pc=4352; address_class=5",
      "subprogram 161: sibling=@null; accessibility=1; type=@REAL; name=EXT; external=1; "
      "inline=0; calling_convention=1; prototyped=0; virtuality=0; artificial=0; "
      "declaration=1; address_class=0"}},

    {"EntryPointAndInlinedSubroutine",
     [](UnitFixture& f) {
         DwlEntry sub = DwlBeginSubroutine(f.dw, 0, nullptr, nullptr, 0, nullptr, "F", 0, 0);
         DwlBeginEntryPoint(f.dw, f.r4, nullptr, nullptr, "E", 2, 0);
         // Entry points close with the same call as subroutines. This one ends E, the next ends E2
         // and the third ends F, so both entry points stay children of F.
         DwlEndSubroutine(f.dw);
         DwlBeginEntryPoint(f.dw, 0, f.fb4, f.seg, "E2", 0, 3 << DWL_ENTRY_ADDRESS_CLASS_SHIFT);
         DwlEndSubroutine(f.dw);
         DwlEndSubroutine(f.dw);
         // F is 4, E 5 and E2 6, which makes this entry #7 and the sibling of F. The kept entry of
         // F becomes abstract_origin.
         DwlBeginInlinedSubroutine(f.dw, sub, f.fb4, nullptr);
         DwlEndSubroutine(f.dw);
     },
     {"subprogram 125: sibling=@#7; accessibility=1; start_scope=0; name=F; external=1; "
      "inline=0; calling_convention=1; prototyped=0; virtuality=0; artificial=0; "
      "return_addr=[]; low_pc=4096; high_pc=4352; address_class=0",
      "entry_point 177: sibling=@E2; accessibility=1; type=@REAL; start_scope=2; "
      "low_pc=4096; address_class=0; name=E",
      "entry_point 176: sibling=@null; accessibility=1; start_scope=0; return_addr=[91 04]; "
      "segment=[0a 10 00]; low_pc=4096; address_class=3; name=E2",
      "inlined_subroutine 123: sibling=@null; return_addr=[91 04]; abstract_origin=@F; "
      "low_pc=4096; high_pc=4352"}},

    {"VariablesAndConstants",
     [](UnitFixture& f) {
         DwlAddVariable(f.dw, f.i4, f.addr, 0, f.seg, "V", DWL_ENTRY_EXTERNAL);
         DwlAddVariable(f.dw, f.r4, nullptr, 0, nullptr, "D",
                        DWL_ENTRY_DECLARATION | DWL_ENTRY_ARTIFICIAL | 1);
         // The fourth argument is a containing type; 0 leaves it out, and REAL here moves the code
         // from 209 to 211.
         DwlAddVariable(f.dw, f.i4, f.addr, f.r4, nullptr, "M", 0);
         // A length above 0 stores that many raw bytes, zeros included. The next constant passes 0
         // and is stored as text up to its terminator.
         DwlAddConstant(f.dw, f.i4, "\x07\x00\x00\x00", 4, 0, "K", DWL_ENTRY_EXTERNAL);
         DwlAddConstant(f.dw, f.r4, "HI", 0, f.i4, "KS", 0);
     },
     {"variable 210: accessibility=1; segment=[0a 10 00]; external=1; artificial=0; name=V; "
      "location=[03 00 20 00 00]; type=@INTEGER",
      "variable 213: declaration=1; accessibility=3; external=0; artificial=1; name=D; "
      "location=[]; type=@REAL",
      "variable 211: accessibility=1; containing_type=@REAL; external=0; artificial=0; "
      "name=M; location=[03 00 20 00 00]; type=@INTEGER",
      "variable 225: accessibility=1; external=1; const_value=[07 00 00 00]; name=K; "
      "type=@INTEGER",
      "variable 226: accessibility=1; containing_type=@INTEGER; external=0; const_value=HI; "
      "name=KS; type=@REAL"}},

    // The external typedef's offset counts from the user symbol, which marks
    // this unit: 0x3f is INTEGER's offset in it.
    {"VendorScopeAndExternalTypedef",
     [](UnitFixture& f) {
         DwlBeginVendorScope(f.dw, "NS");
         // The client writes the user symbol's offset plus 0x3f as a 4-byte reference. The number
         // is fixed, so a fixture change that moves INTEGER within the unit has to change it too.
         DwlAddExternalTypedef(f.dw, 0x3f);
         DwlEndVendorScope(f.dw);
     },
     {"0x4101 236: sibling=@null; name=NS", "typedef 13: type=@INTEGER"}},
};

class EntryOperations : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryOperations, ReadBackAsWritten) {
    REQUIRE_TOOL("readelf");
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    GetParam().write(f);
    std::string object = f.End();
    ASSERT_FALSE(object.empty());
    // The client counts blocks lent and returned, so 0 means the library has given back what it
    // took.
    EXPECT_EQ(f.client.live_blocks, 0);

    DecodedInfo readelf = ReadInfoWithReadelf(object);
    // Stops on a failed dump and shows it in full, since comparing half-read entries would
    // mislead.
    ASSERT_TRUE(readelf.ok) << readelf.output;
    EXPECT_EQ(CompareDies(DiesAfter(readelf, "MARK"), GetParam().expected), "") << "readelf";
    DecodedInfo llvm = ReadInfoWithLlvm(object);
    ASSERT_TRUE(llvm.ok) << llvm.output;
    EXPECT_EQ(CompareDies(DiesAfter(llvm, "MARK"), GetParam().expected), "") << "llvm-dwarfdump";
}

INSTANTIATE_TEST_SUITE_P(Dwl, EntryOperations, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                             // GoogleTest makes this part of the test's name, so case names must
                             // be unique and consist of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Default and constant values are written as a form code and the value: the
// abbreviations declare DW_FORM_indirect, and a default of kind 1, one byte,
// names DW_FORM_data1.
TEST(DwlEntryForms, IndirectValuesNameTheirForms) {
    // One reader is enough, as the readelf parser drops the form that this test compares.
    REQUIRE_TOOL("llvm-dwarfdump");
    UnitFixture f;
    f.Begin();
    DwlBeginSubroutine(f.dw, 0, nullptr, nullptr, 0, nullptr, "F", 0, 0);
    DwlAddFormalParameter(f.dw, f.i4, nullptr, nullptr, "B", DWL_DEFAULT_BYTE, nullptr, 0);
    DwlAddFormalParameter(f.dw, f.i4, nullptr, nullptr, "T", DWL_DEFAULT_TEXT, "abc", 0);
    static const uint8_t bytes[] = {9, 8};
    DwlAddFormalParameter(f.dw, f.i4, nullptr, nullptr, "S", DWL_DEFAULT_BYTES, bytes, 2);
    // Constants take no kind argument: the length chooses, 2 for a block of two bytes and 0 for a
    // string.
    DwlAddConstant(f.dw, f.i4, bytes, 2, 0, "K", 0);
    DwlAddConstant(f.dw, f.i4, "xy", 0, 0, "KT", 0);
    DwlEndSubroutine(f.dw);
    std::string object = f.End();

    RunResult abbrev = RunTool({"llvm-dwarfdump", "--debug-abbrev", object});
    EXPECT_NE(abbrev.out.find("DW_AT_default_value\tDW_FORM_indirect"), std::string::npos);
    EXPECT_NE(abbrev.out.find("DW_AT_const_value\tDW_FORM_indirect"), std::string::npos);
    std::vector<std::string> forms;
    // F serves as the marker, so the list starts with its first parameter.
    for (const DecodedDie& die : DiesAfter(ReadInfoWithLlvm(object), "F")) {
        for (const DecodedAttr& attr : die.attrs) {
            if (attr.attribute == AT_default_value || attr.attribute == AT_const_value) {
                forms.push_back(attr.form + " " + attr.value);
            }
        }
    }
    // The forms come in writing order: B, T, S, K and KT.
    EXPECT_EQ(forms, (std::vector<std::string>{"DW_FORM_data1 42", "DW_FORM_string abc",
                                               "DW_FORM_block [09 08]", "DW_FORM_block [09 08]",
                                               "DW_FORM_string xy"}));
}

}  // namespace
