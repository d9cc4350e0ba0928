// A unit of the kind the compiler writes (a main program and a function with
// their parameters, blocks and variables, the FORTRAN types, a common block
// and a namelist, lines, names and ranges) read by all three readers:
// readelf and dwarfdump without error, llvm-dwarfdump --verify with nothing
// but what follows from the library's design.

// g++ 12 warns falsely inside <regex> when the sanitizers are on.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "dwarf/dwl_fixture.h"

namespace {

constexpr DwlSymbol kCommon = 3;  // the common block's storage, 0x3000
constexpr DwlSymbol kStart = 4;   // the code segment's start, 0x1000

// Writes the unit; returns the object's path.
std::string WriteProgramUnit(TestClient& client) {
    client.DefineSymbol(kStaticX, 0x2000);
    client.DefineSymbol(kCommon, 0x3000);
    client.DefineSymbol(kStart, 0x1000);
    DwlClientInfo info = client.Info(DWL_CLIENT_REFERENCES | DWL_CLIENT_UPPER_CASE, 2, "TOLVAN");
    DwlHandle* dw = DwlInit(&info);
    client.low_pc = 0x1000;
    client.high_pc = 0x1200;
    DwlUnitInfo unit = client.Unit("PROG.FOR");
    DwlBeginCompileUnit(dw, &unit);
    DwlLineSetAddress(dw, kStart, 0);

    auto block = [&](std::function<void(DwlLocationBuilder*)> build) {
        DwlLocationBuilder* b = DwlNewLocation(dw);
        build(b);
        return DwlFinishLocation(dw, b);
    };
    DwlEntry i4 = DwlAddBaseType(dw, "INTEGER", 5, 4);
    DwlEntry r4 = DwlAddBaseType(dw, "REAL", 4, 4);
    DwlEntry l4 = DwlAddBaseType(dw, "LOGICAL", 2, 4);
    DwlEntry c8 = DwlAddBaseType(dw, "COMPLEX", 3, 8);
    DwlEntry ch = DwlAddStringType(dw, nullptr, 10, nullptr, 0);
    DwlEntry vector = DwlBeginArray(dw, r4, 0, nullptr, 0);
    DwlArrayDim dim{i4, 1, 100};
    DwlAddArrayDim(dw, &dim);
    DwlEndArray(dw);
    DwlEntry point = DwlNewStructHandle(dw, DWL_STRUCT_STRUCTURE);
    DwlEntry pointer = DwlAddPointerType(dw, point, 0);
    DwlBeginStruct(dw, point, 8, "POINT", 0);
    DwlAddMember(dw, r4, block([&](DwlLocationBuilder* b) {
                     DwlLocConstU(dw, b, 0);
                     DwlLocOp(dw, b, DWL_LOC_PLUS);
                 }),
                 "X", 0);
    DwlAddMember(dw, r4, block([&](DwlLocationBuilder* b) {
                     DwlLocConstU(dw, b, 4);
                     DwlLocOp(dw, b, DWL_LOC_PLUS);
                 }),
                 "Y", 0);
    DwlEndStruct(dw);

    DwlSetDeclLine(dw, 2, 7);
    DwlEntry x = DwlAddVariable(
        dw, vector, block([&](DwlLocationBuilder* b) { DwlLocStaticAddr(dw, b, kStaticX); }), 0,
        nullptr, "XS", DWL_ENTRY_EXTERNAL);
    DwlAddPubName(dw, x, "XS");

    // The main program, 0x1000 to 0x1080, with its body's block.
    client.high_pc = 0x1080;
    DwlSetDeclLine(dw, 1, 7);
    DwlEntry main = DwlBeginSubroutine(
        dw, 0,
        block([&](DwlLocationBuilder* b) { DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, 4, 0); }),
        nullptr, 0, nullptr, "PROG", 3,
        DWL_ENTRY_MAIN_PROGRAM | DWL_ENTRY_PROTOTYPED | DWL_ENTRY_NOT_EXTERNAL);
    DwlAddPubName(dw, main, "PROG");
    client.low_pc = 0x1003;
    client.high_pc = 0x1070;
    DwlBeginLexicalBlock(dw, nullptr, nullptr);
    DwlSetDeclLine(dw, 3, 7);
    DwlAddVariable(dw, pointer, block([&](DwlLocationBuilder* b) {
                       DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, -8, 0);
                   }),
                   0, nullptr, "P", 0);
    DwlAddVariable(dw, ch, block([&](DwlLocationBuilder* b) {
                       DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, -20, 0);
                   }),
                   0, nullptr, "NAME", 0);
    DwlAddTypedef(dw, c8, "Z", 0);
    DwlEndLexicalBlock(dw);
    DwlEndSubroutine(dw);
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 1, 0, 0);
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 3, 0, 0x10);
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 4, 0, 0x40);

    // A function, 0x1080 to 0x1200, with an ENTRY, a common block and a
    // namelist.
    client.low_pc = 0x1080;
    client.high_pc = 0x1200;
    DwlSetDeclLine(dw, 10, 7);
    DwlEntry f = DwlBeginSubroutine(dw, l4, block([&](DwlLocationBuilder* b) {
                                        DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, 4, 0);
                                    }),
                                    nullptr, 0, nullptr, "F", 3, DWL_ENTRY_PROTOTYPED);
    DwlAddPubName(dw, f, "F");
    DwlSetDeclLine(dw, 10, 16);
    DwlAddFormalParameter(dw, i4, block([&](DwlLocationBuilder* b) {
                              DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, 8, 0);
                              DwlLocOp(dw, b, DWL_LOC_DEREF);
                          }),
                          block([&](DwlLocationBuilder* b) { DwlLocReg(dw, b, 0); }), "N",
                          DWL_DEFAULT_NONE, nullptr, 0);
    DwlAddVariable(dw, l4, block([&](DwlLocationBuilder* b) {
                       DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, -4, 0);
                   }),
                   0, nullptr, ".return", DWL_ENTRY_ARTIFICIAL);
    DwlSetDeclLine(dw, 11, 7);
    DwlEntry common = DwlBeginCommonBlock(
        dw, block([&](DwlLocationBuilder* b) { DwlLocStaticAddr(dw, b, kCommon); }), nullptr, "BLK",
        0);
    DwlEntry a = DwlAddVariable(
        dw, i4, block([&](DwlLocationBuilder* b) { DwlLocStaticAddr(dw, b, kCommon); }), 0, nullptr,
        "A", 0);
    DwlEndCommonBlock(dw);
    DwlAddCommonInclusion(dw, common);
    DwlBeginNamelist(dw, "NL");
    DwlAddNamelistItem(dw, a);
    DwlEndNamelist(dw);
    DwlSetDeclFile(dw, "INC.FI");
    DwlSetDeclLine(dw, 20, 7);
    DwlBeginEntryPoint(dw, l4, nullptr, nullptr, "G", 0, 0);
    DwlAddFormalParameter(dw, i4, block([&](DwlLocationBuilder* b) {
                              DwlLocOpWithOperand(dw, b, DWL_LOC_FBREG, 8, 0);
                          }),
                          nullptr, "M", DWL_DEFAULT_NONE, nullptr, 0);
    DwlEndSubroutine(dw);
    DwlEndSubroutine(dw);
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 10, 0, 0x80);
    DwlLineSetFile(dw, "INC.FI");
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 20, 0, 0x90);
    DwlLineSetFile(dw, "PROG.FOR");
    DwlLineAddRow(dw, DWL_LINE_IS_STMT, 12, 0, 0x1f0);

    // A vendor scope, as the browse file has them.
    DwlBeginVendorScope(dw, "SCOPE");
    DwlAddTypedef(dw, i4, "I", 0);
    DwlEndVendorScope(dw);

    client.arange_start = 0x1000;
    DwlAddAddressRange(dw, 0x200);
    DwlEndCompileUnit(dw);
    DwlFini(dw);
    return client.WriteObject("prog.o");
}

TEST(DwlVerify, ReadelfReadsEverySection) {
    REQUIRE_TOOL("readelf");
    TestClient client;
    std::string object = WriteProgramUnit(client);
    RunResult run = RunTool({"readelf", "--debug-dump", object});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadelfWarnings(run), std::vector<std::string>{});
    // The vendor attributes are shown as unknown (the vendor tags by names
    // the reader knows from elsewhere).
    for (const char* unknown :
         {"Unknown AT value: 2082", "Unknown AT value: 2083", "Unknown AT value: 2084"}) {
        EXPECT_NE(run.out.find(unknown), std::string::npos) << unknown;
    }
    EXPECT_EQ(client.live_blocks, 0);
}

TEST(DwlVerify, DwarfdumpReadsEverySection) {
    REQUIRE_TOOL("dwarfdump");
    TestClient client;
    std::string object = WriteProgramUnit(client);
    RunResult run = RunTool({"dwarfdump", "-a", object});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("ERROR"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<Unknown AT value 0x2082>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<Unknown AT value 0x2084>"), std::string::npos) << run.out;
    // The rows of both files.
    EXPECT_NE(run.out.find("0x00001090  [  20, 0] NS uri: \"/src/INC.FI\""), std::string::npos)
        << run.out;
}

// llvm-dwarfdump --verify finds two faults that follow from the library's
// design: the unit's sibling link leads to the null entry that ends the
// top level, which it does not count as an entry, and the base-types
// reference is 0 when the client set no user symbol.
TEST(DwlVerify, LlvmVerifyFindsOnlyTheDesignsFaults) {
    REQUIRE_TOOL("llvm-dwarfdump");
    TestClient client;
    std::string object = WriteProgramUnit(client);
    RunResult run = RunTool({"llvm-dwarfdump", "--verify", object});
    char trailing_null[64];
    snprintf(trailing_null, sizeof trailing_null, "error: invalid DIE reference 0x%08zx.",
             client.Section(DWL_SECT_INFO).size() - 1);
    std::vector<std::string> faults;
    std::istringstream lines(run.out + run.err);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("error:", 0) == 0 || line.rfind("warning:", 0) == 0) {
            faults.push_back(line.substr(0, line.find(". ") + 1));
        }
    }
    std::sort(faults.begin(), faults.end());
    EXPECT_EQ(faults,
              (std::vector<std::string>{"error: invalid DIE reference 0x00000000.", trailing_null}))
        << run.out;
    // The line table, verified apart.
    RunResult line_check = RunTool({"llvm-dwarfdump", "--verify", "--debug-line", object});
    EXPECT_EQ(line_check.status, 0) << line_check.out;
    EXPECT_NE(line_check.out.find("Verifying .debug_line...\nNo errors."), std::string::npos)
        << line_check.out;
}

}  // namespace
