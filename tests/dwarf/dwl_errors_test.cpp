// The error exit of the DWARF writer library: each library error reaches the
// client's error exit with its number and leaves the library as DwlError;
// the failing call writes nothing, and DwlFini still gives back every block.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "dwarf/dwl_fixture.h"

namespace {

// The section sizes are measured between setup and fail, so whatever setup writes belongs to the
// baseline. Both steps get a fixture on which Begin has already run.
struct ErrorCase {
    const char* name;
    int number;
    std::function<void(UnitFixture&)> setup;  // must not fail
    std::function<void(UnitFixture&)> fail;   // must fail, writing nothing
};

DwlLocationBuilder* ManyOps(DwlHandle* dw, int count) {
    DwlLocationBuilder* b = DwlNewLocation(dw);
    for (int k = 0; k < count; k++) DwlLocConstU(dw, b, 0x100);  // 3 bytes each
    return b;
}

// Several rows expect the same DWL_ERR_CALL_ORDER, so a fail step should break one rule only;
// otherwise another check could raise the expected number in place of the intended one.
const ErrorCase kCases[] = {
    {"OperationIndexPastTheTable", DWL_ERR_LOC_OPERATION, nullptr,
     [](UnitFixture& f) { DwlLocOp(f.dw, DwlNewLocation(f.dw), 38); }},
    {"OperandIndexPastTheTable", DWL_ERR_LOC_OPERATION, nullptr,
     [](UnitFixture& f) { DwlLocOpWithOperand(f.dw, DwlNewLocation(f.dw), 200, 1, 2); }},
    // 21845 operations of 3 bytes fill 65535 bytes.
    {"ExpressionPast65535Bytes", DWL_ERR_LOC_TOO_LONG, nullptr,
     [](UnitFixture& f) {
         DwlLocationBuilder* b = ManyOps(f.dw, 21845);
         // The builder is full to the last byte, and even the shortest operation needs a byte for
         // its opcode.
         DwlLocConstU(f.dw, b, 0);
     }},
    // DW_FORM_block1 holds at most 255 bytes.
    {"BlockPastItsForm", DWL_ERR_LOC_TOO_LONG, nullptr,
     [](UnitFixture& f) {
         // 85 operations would make exactly 255 bytes. 86 make 258, too many for the form but far
         // below the builder's own limit of 65535.
         DwlLocationBlock* block = DwlFinishLocation(f.dw, ManyOps(f.dw, 86));
         DwlAddVariable(f.dw, f.i4, block, 0, nullptr, "V", 0);
     }},
    {"DefaultKindPast3", DWL_ERR_DEFAULT_KIND, nullptr,
     [](UnitFixture& f) {
         DwlAddFormalParameter(f.dw, f.i4, nullptr, nullptr, "P", 4, nullptr, 0);
     }},
    {"BranchPast16Bits", DWL_ERR_BRANCH, nullptr,
     [](UnitFixture& f) {
         DwlLocationBuilder* b = DwlNewLocation(f.dw);
         DwlLocOpWithOperand(f.dw, b, DWL_LOC_SKIP, 11002, 0);
         // The branch is added before the operations it jumps over, so its distance is known only
         // later. 11001 constants of 3 bytes are 33003 bytes, more than the 32767 a signed 16-bit
         // operand can hold; 10922 constants, 32766 bytes, would still fit.
         for (int k = 0; k < 11001; k++) DwlLocConstU(f.dw, b, 0x100);
         DwlFinishLocation(f.dw, b);
     }},
    {"BranchTargetPastTheEnd", DWL_ERR_CALL_ORDER, nullptr,
     [](UnitFixture& f) {
         DwlLocationBuilder* b = DwlNewLocation(f.dw);
         DwlLocOpWithOperand(f.dw, b, DWL_LOC_BRA, 2, 0);
         DwlFinishLocation(f.dw, b);
     }},
    {"LineAddressGoingBack", DWL_ERR_NEGATIVE_ADVANCE,
     [](UnitFixture& f) { DwlLineAddRow(f.dw, DWL_LINE_IS_STMT, 2, 0, 8); },
     [](UnitFixture& f) { DwlLineAddRow(f.dw, DWL_LINE_IS_STMT | DWL_LINE_BASIC_BLOCK, 3, 4, 4); }},
    {"UnknownEntryHandle", DWL_ERR_BAD_ENTRY, nullptr,
     [](UnitFixture& f) { DwlAddVariable(f.dw, 999, nullptr, 0, nullptr, "V", 0); }},
    {"UnknownPendingHandle", DWL_ERR_BAD_ENTRY, nullptr,
     [](UnitFixture& f) { DwlSetNextHandle(f.dw, 5); }},
    {"UnknownReferencedEntry", DWL_ERR_BAD_ENTRY, nullptr,
     [](UnitFixture& f) { DwlAddReference(f.dw, 3, 4, 12345); }},
    {"ClosingTheUnitsChildren", DWL_ERR_CALL_ORDER, nullptr,
     [](UnitFixture& f) { DwlEndArray(f.dw); }},
    {"StructureKindOf4", DWL_ERR_CALL_ORDER, nullptr,
     [](UnitFixture& f) { DwlNewStructHandle(f.dw, 4); }},
    {"StructureWithoutAStructureHandle", DWL_ERR_CALL_ORDER, nullptr,
     [](UnitFixture& f) { DwlBeginStruct(f.dw, DwlNewHandle(f.dw), 4, "S", 0); }},
    {"OperationWithoutItsOperand", DWL_ERR_CALL_ORDER, nullptr,
     [](UnitFixture& f) { DwlLocOp(f.dw, DwlNewLocation(f.dw), DWL_LOC_FBREG); }},
    // Only a unit that said so carries macro information.
    {"MacroEntryInAUnitWithoutMacros", DWL_ERR_CALL_ORDER, nullptr,
     [](UnitFixture& f) { DwlAddMacroVendorEntry(f.dw, 1, "X"); }},
    {"SecondUnitWithoutAWholeTable", DWL_ERR_CALL_ORDER,
     [](UnitFixture& f) { DwlEndCompileUnit(f.dw); },
     [](UnitFixture& f) {
         DwlUnitInfo unit = f.client.Unit("two.for");
         DwlBeginCompileUnit(f.dw, &unit);
     }},
    {"EntryAfterTheUnit", DWL_ERR_CALL_ORDER, [](UnitFixture& f) { DwlEndCompileUnit(f.dw); },
     [](UnitFixture& f) { DwlAddBaseType(f.dw, "X", 5, 4); }},
    {"RowAfterTheUnit", DWL_ERR_CALL_ORDER, [](UnitFixture& f) { DwlEndCompileUnit(f.dw); },
     [](UnitFixture& f) { DwlLineAddRow(f.dw, 0, 1, 0, 0); }},
    {"EndWithoutAUnit", DWL_ERR_CALL_ORDER, [](UnitFixture& f) { DwlEndCompileUnit(f.dw); },
     [](UnitFixture& f) { DwlEndCompileUnit(f.dw); }},
    {"ClientMemoryRunsOut", DWL_ERR_NO_MEMORY,
     [](UnitFixture& f) { f.client.fail_alloc_after = 0; },
     [](UnitFixture& f) { DwlLineSetFile(f.dw, "new.h"); }},
};

class ErrorExit : public ::testing::TestWithParam<ErrorCase> {};

// Begin and setup run outside the try block, so an error in them fails the test instead of passing
// for the expected one.
TEST_P(ErrorExit, ReachesTheClientAndWritesNothing) {
    const ErrorCase& c = GetParam();
    UnitFixture f;
    f.Begin();
    if (c.setup) c.setup(f);
    std::vector<size_t> sizes;
    for (int k = 0; k < DWL_SECTION_COUNT; k++)
        sizes.push_back(f.client.Section(DwlSection(k)).size());
    try {
        c.fail(f);
        ADD_FAILURE() << "no error";
    } catch (const DwlError& error) {
        EXPECT_EQ(error.number, c.number);
    }
    // Comparing the whole list also proves that the exit was called just once and that Begin and
    // setup raised nothing.
    EXPECT_EQ(f.client.errors, std::vector<int>{c.number});
    for (int k = 0; k < DWL_SECTION_COUNT; k++) {
        EXPECT_EQ(f.client.Section(DwlSection(k)).size(), sizes[k]) << kDwarfSectionNames[k];
    }
    f.client.fail_alloc_after = -1;
    // UnitFixture::End would not do here: it ends the unit first, which some setups have already
    // done, and a second DwlEndCompileUnit is itself an error, as the EndWithoutAUnit row shows.
    DwlFini(f.dw);
    EXPECT_EQ(f.client.live_blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Dwl, ErrorExit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                             // GoogleTest wants these suffixes unique and made of letters, digits
                             // and underscores, so the name of a new row has to keep to that.
                             return std::string(info.param.name);
                         });

// The language is checked when the unit's entry is written, after the
// section headers.
TEST(DwlErrors, LanguageOf3AfterTheHeaders) {
    TestClient client;
    DwlClientInfo info = client.Info(0, 3);
    DwlHandle* dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit();
    try {
        // DwlInit lies outside the try block, so a language of 3 must get past it and fail only
        // here.
        DwlBeginCompileUnit(dw, &unit);
        ADD_FAILURE() << "no error";
    } catch (const DwlError& error) {
        EXPECT_EQ(error.number, DWL_ERR_LANGUAGE);
    }
    EXPECT_EQ(client.errors, std::vector<int>{DWL_ERR_LANGUAGE});
    // A 32-bit unit header of DWARF 2 to 4 takes 4 + 2 + 4 + 1 = 11 bytes: length, version,
    // abbreviation offset and address size. The test leaves open whether more was written.
    EXPECT_GE(client.Section(DWL_SECT_INFO).size(), 11u);
    // The header alone is 4 + 2 + 4 + 4 = 14 bytes: length, version, unit offset and unit length,
    // with no name behind it.
    EXPECT_EQ(client.Section(DWL_SECT_PUBNAMES).size(), 14u);
    EXPECT_TRUE(client.Section(DWL_SECT_LINE).empty());
    DwlFini(dw);
    EXPECT_EQ(client.live_blocks, 0);
}

// The size of 3 gets through DwlInit, the start of the unit and DwlLocSegment, all outside the try
// block; the error comes when the expression is finished.
TEST(DwlErrors, SegmentSizeOf3) {
    TestClient client;
    client.segment_size = 3;
    DwlClientInfo info = client.Info();
    DwlHandle* dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit();
    DwlBeginCompileUnit(dw, &unit);
    DwlLocationBuilder* b = DwlNewLocation(dw);
    DwlLocSegment(dw, b, kStaticX);
    try {
        DwlFinishLocation(dw, b);
        ADD_FAILURE() << "no error";
    } catch (const DwlError& error) {
        EXPECT_EQ(error.number, DWL_ERR_SEGMENT_SIZE);
    }
    EXPECT_EQ(client.errors, std::vector<int>{DWL_ERR_SEGMENT_SIZE});
    DwlFini(dw);
    EXPECT_EQ(client.live_blocks, 0);
}

// The client's error exit may leave by an exception of its own.
TEST(DwlErrors, ClientExitThrowingItsOwnException) {
    TestClient client;
    DwlClientInfo info = client.Info();
    // This replaces the exit that client.Info() installed. The number travels as the text of the
    // exception, so the test reads it there and not from client.errors.
    info.error_exit = [](int number) { throw std::runtime_error(std::to_string(number)); };
    DwlHandle* dw = DwlInit(&info);
    DwlUnitInfo unit = client.Unit();
    DwlBeginCompileUnit(dw, &unit);
    DwlBeginSubroutine(dw, 0, nullptr, nullptr, 0, nullptr, "F", 0, 0);
    DwlLocationBuilder* b = DwlNewLocation(dw);
    DwlLocConstU(dw, b, 1);
    EXPECT_THROW(
        {
            try {
                DwlAddFormalParameter(dw, 0, nullptr, nullptr, "P", 9, nullptr, 0);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "7");
                // EXPECT_THROW checks the type only, so the inner handler checks the text and then
                // passes the exception on.
                throw;
            }
        },
        std::runtime_error);
    DwlFini(dw);  // the open unit, the builder and the levels go too
    EXPECT_EQ(client.live_blocks, 0);
}

TEST(DwlErrors, NoHandleWithoutAClientOrMemory) {
    EXPECT_EQ(DwlInit(nullptr), nullptr);
    TestClient client;
    DwlClientInfo info = client.Info();
    info.write = nullptr;
    EXPECT_EQ(DwlInit(&info), nullptr);
    info = client.Info();
    // Not even the handle can be allocated here, and DwlInit answers with null instead of an
    // exception.
    client.fail_alloc_after = 0;
    EXPECT_EQ(DwlInit(&info), nullptr);
    client.fail_alloc_after = 1;  // the handle, but not the producer's copy
    // Once the handle exists, running out of memory is reported as DwlError. The caller never
    // receives the pointer, so DwlInit has to free the handle itself, which the check of
    // live_blocks covers.
    try {
        DwlInit(&info);
        ADD_FAILURE() << "no error";
    } catch (const DwlError& error) {
        EXPECT_EQ(error.number, DWL_ERR_NO_MEMORY);
    }
    EXPECT_EQ(client.live_blocks, 0);
    DwlFini(nullptr);
}

}  // namespace
