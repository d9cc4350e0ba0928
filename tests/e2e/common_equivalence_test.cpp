// COMMON and EQUIVALENCE through the real program: the messages of the two
// statements at their items, those of the storage layout at the end of the
// declarations, and the comparison of blocks across the units of a file.
// The layout's sizes and offsets are checked in the same process
// (tests/unit/common_equivalence_test.cpp) until the layout dump exists.
#include <gtest/gtest.h>

#include <string>

#include "e2e/expectations.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/common/";

class CommonEquivalence : public ::testing::TestWithParam<const char*> {};

TEST_P(CommonEquivalence, MessagesBesideTheLines) {
    std::string name = std::string(GetParam()) + ".for";
    expectations::CompileAndCheck(name, ReadTextFile(kFixtures + name), {"-ext"});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CommonEquivalence,
                         ::testing::Values("statements", "layout", "units"),
                         [](const auto& info) { return std::string(info.param); });

// What the layout rejects, gfortran rejects too: each source is one fault.
TEST(CommonEquivalenceProgram, FaultsAgreeWithGfortran) {
    const char* const faults[] = {
        "      REAL A(10)\n      EQUIVALENCE (A(1), B), (A(2), B)\n",
        "      INTEGER M(2,3)\n      EQUIVALENCE (M(1,2,3), N)\n",
        "      CHARACTER*4 S\n      EQUIVALENCE (S(3:2), T)\n",
        "      CHARACTER*4 S\n      EQUIVALENCE (S(4:5), T)\n",
        "      EQUIVALENCE (X(1:2), T)\n",
        "      COMMON /C/ Y\n      EQUIVALENCE (Y, Z(2))\n      DIMENSION Z(10)\n",
        "      COMMON /A/ X /B/ Y\n      EQUIVALENCE (X, Y)\n",
        "      COMMON /A/ X, Y\n      EQUIVALENCE (X, Y)\n",
        "      COMMON /A/ X\n      COMMON /B/ X\n",
        "      EQUIVALENCE (X)\n",
    };
    bool oracle = RunProgram({"/bin/sh", "-c", "command -v gfortran"}).status == 0;
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/fault.for", std::string(fault) + "      END\n");
        RunResult ours = RunCompiler({"fault.for"}, {}, dir);
        EXPECT_EQ(ours.status, 1) << ours.out;
        if (!oracle) continue;
        RunResult theirs =
            RunProgram({"/bin/sh", "-c", "gfortran -std=legacy -fsyntax-only fault.for"}, {}, dir);
        EXPECT_NE(theirs.status, 0) << "gfortran accepts it";
    }
}

// What the layout accepts, gfortran accepts too: a group that extends a
// block forward, a CHARACTER group, an array element in storage order.
TEST(CommonEquivalenceProgram, ValidLayoutsCompileCleanly) {
    const std::string source =
        "      COMMON /C/ X(100), Y\n"
        "      REAL Z(10)\n"
        "      EQUIVALENCE (Y, Z(1))\n"
        "      CHARACTER*4 S\n"
        "      CHARACTER*2 T\n"
        "      EQUIVALENCE (S(2:3), T)\n"
        "      INTEGER K(2,3)\n"
        "      EQUIVALENCE (K(2,3), N)\n"
        "      X(1) = Z(1) + N\n"
        "      END\n";
    expectations::Compiled c = expectations::CompileAndCheck("valid.for", source);
    EXPECT_EQ(c.run.status, 0) << c.run.out;
    if (RunProgram({"/bin/sh", "-c", "command -v gfortran"}).status != 0) return;
    RunResult oracle =
        RunProgram({"/bin/sh", "-c", "gfortran -std=legacy -fsyntax-only valid.for"}, {}, c.dir);
    EXPECT_EQ(oracle.status, 0) << oracle.err;
}

}  // namespace
