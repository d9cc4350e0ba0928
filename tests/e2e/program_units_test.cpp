// Program units and the specification statements through the real
// program: the messages of their fixtures, the streams of a subprogram
// with ENTRY points, and the layout dump of a unit's declarations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/units/";

class UnitFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(UnitFixture, MessagesStandBesideTheirLines) {
    std::string name = std::string(GetParam()) + ".for";
    expectations::CompileAndCheck(name, ReadTextFile(kFixtures + name), {"-ext", "-noreference"});
}

INSTANTIATE_TEST_SUITE_P(Units, UnitFixture, ::testing::Values("subprograms", "attributes", "returns"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Each entry's prologue lists its own dummies and replays the bounds of
// its adjustable arrays; the ENTRY points' prologues are jumped around.
TEST(ProgramUnits, EntryProloguesGolden) {
    ExpectIcGolden(kFixtures, "entries");
}

// COMMON offsets, an EQUIVALENCE group's extent, a structure with a
// union, and PARAMETER values (CHARACTER padded or cut to the declared
// length, a REAL value converted to DOUBLE PRECISION).
TEST(ProgramUnits, LayoutDumpGolden) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/layout.for", ReadTextFile(kFixtures + "layout.for"));
    RunResult r = RunIcDump(dir, "layout.for", {"--layout"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t layout = r.out.find("IC_TERMINATOR\n");
    ASSERT_NE(layout, std::string::npos) << r.out;
    std::string dump = r.out.substr(layout + 14);
    std::string golden = kFixtures + "layout.layout";
    if (std::getenv("NUX_UPDATE_GOLDEN")) WriteTextFile(golden, dump);
    EXPECT_EQ(dump, ReadTextFile(golden));
}

// gfortran lays the same declarations out alike (with packed structures
// and unaligned COMMON): member offsets and group positions by LOC
// differences, the structure by SIZEOF, the block by its symbol's size,
// which gfortran rounds up to the alignment of DOUBLE PRECISION.
TEST(ProgramUnits, LayoutAgreesWithGfortran) {
    if (RunProgram({"/bin/sh", "-c", "command -v gfortran"}).status != 0)
        GTEST_SKIP() << "no gfortran";
    std::string dir = MakeTempDir();
    std::string source = ReadTextFile(kFixtures + "layout.for");
    WriteTextFile(dir + "/layout.for", source);
    RunResult ours = RunIcDump(dir, "layout.for", {"--layout"});
    ASSERT_EQ(ours.status, 0) << ours.out;

    source.erase(source.rfind("      END"));
    source +=
        "      PRINT '(7I6)', LOC(R) - LOC(I), LOC(D) - LOC(I), LOC(E) - LOC(Z),\n"
        "     1  LOC(K) - LOC(Z), SIZEOF(P), LEN(AB4), LEN(ABS)\n"
        "      PRINT '(4A,F4.1)', AB4, '|', AB1, ABS, HALF\n"
        "      END\n";
    WriteTextFile(dir + "/g.f", source);
    RunResult built = RunProgram({"/bin/sh", "-c",
                                  "gfortran -std=legacy -fdec-structure -fpack-derived "
                                  "-fno-align-commons -ffixed-form g.f -o g && nm -S g"},
                                 {}, dir);
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    RunResult theirs = RunProgram({dir + "/g"}, {}, dir);
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    std::istringstream values(theirs.out);
    int r = 0, d = 0, e = 0, k = 0, pt = 0, len4 = 0, len_any = 0;
    values >> r >> d >> e >> k >> pt >> len4 >> len_any;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(built.out, m, std::regex("([0-9a-f]+) [BC] blk_"))) << built.out;
    long block = std::stol(m[1].str(), nullptr, 16);

    ASSERT_TRUE(std::regex_search(ours.out, m,
                                  std::regex(R"(COMMON BLK size (\d+): I 0, R (\d+), D (\d+))")))
        << ours.out;
    EXPECT_EQ((std::stol(m[1].str()) + 7) / 8 * 8, block);
    EXPECT_EQ(std::stoi(m[2].str()), r);
    EXPECT_EQ(std::stoi(m[3].str()), d);
    ASSERT_TRUE(std::regex_search(ours.out, m, std::regex(R"(E (-?\d+), K (-?\d+), Z 0)")));
    EXPECT_EQ(std::stoi(m[1].str()), e);
    EXPECT_EQ(std::stoi(m[2].str()), k);
    ASSERT_TRUE(std::regex_search(ours.out, m, std::regex(R"(STRUCTURE PT size (\d+):)")));
    EXPECT_EQ(std::stoi(m[1].str()), pt);
    // The constants as gfortran prints them.
    EXPECT_NE(theirs.out.find("AB  |AXYZ 0.5"), std::string::npos) << theirs.out;
    EXPECT_EQ(len4, 4);
    EXPECT_EQ(len_any, 3);
    for (const char* line : {"PARAMETER AB4 = 'AB  '", "PARAMETER AB1 = 'A'",
                             "PARAMETER ABS = 'XYZ'", "PARAMETER HALF = DOUBLE:0.5"})
        EXPECT_NE(ours.out.find(line), std::string::npos) << line;
}

// With the run-time traceback the unit statement and each ENTRY note
// their line (80) right after the unit begins and at the entry.
TEST(ProgramUnits, TracebackLinesOfUnitsAndEntries) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/t.for",
                  "      SUBROUTINE S\n"
                  "      ENTRY E\n"
                  "      END\n");
    RunResult r = RunIcDump(dir, "t.for", {"-trace"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("IC_UNIT_BEGIN S\nIC_SET_LINE 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IC_STMT_LINE 2\nIC_SET_LINE 2\nIC_STMT_END\n"), std::string::npos)
        << r.out;
}

// A PROGRAM statement's name is no symbol: the unit is always FMAIN, and
// a second PROGRAM in the file is a second main program.
TEST(ProgramUnits, TwoMainProgramsInOneFile) {
    expectations::CompileAndCheck("two.for",
                                  "      PROGRAM ONE\n"
                                  "      ONE = 1.0\n"
                                  "      END\n"
                                  "*> *ERR* SR-10 two main program units in the same file\n"
                                  "      PROGRAM TWO\n"
                                  "      TWO = 2.0\n"
                                  "      END\n"
                                  "*0> *ERR* SR-11 only one unnamed PROGRAM is allowed in an "
                                  "executable program\n",
                                  {"-nowa"});
}

// RETURN in a main program is only an extension: it still jumps to the
// unit's return point, defined just before the unit ends.
TEST(ProgramUnits, ReturnInAMainProgramJumpsToTheEnd) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/r.for",
                  "      PROGRAM R\n"
                  "      RETURN\n"
                  "      END\n");
    RunResult r = RunIcDump(dir, "r.for", {"-ext"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("r.for(2): *EXT* RE-02"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IC_STMT_LINE 2\nIC_JUMP L1\nIC_STMT_END\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("IC_LABEL L1\nIC_FREE_LABEL L1\nIC_UNIT_END FMAIN\n"), std::string::npos)
        << r.out;
}

// A function that calls itself is accepted with the recursion extension.
TEST(ProgramUnits, RecursiveReferenceIsAnExtension) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/r.for",
                  "      INTEGER FUNCTION K(N)\n"
                  "      K = 1\n"
                  "      IF (N .GT. 1) K = N * K(N - 1)\n"
                  "      END\n");
    RunResult r = RunProgram({NUX386_PATH, "-ext", "r.for"}, {}, dir);
    EXPECT_NE(r.out.find("r.for(3): *EXT* SR-09"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
