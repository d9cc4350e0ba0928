// Assignments through the real program: constants folded as the target
// computes them, the messages of operator, type and name misuse at their
// columns, and the end-of-unit checks of the names the assignments use.
#include <gtest/gtest.h>

#include <string>

#include "e2e/expectations.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/assignment/";

TEST(Assignment, ConstantsAreFolded) {
    expectations::CompileAndCheck("folding.for", ReadTextFile(kFixtures + "folding.for"), {"-ext"});
}

TEST(Assignment, MisuseIsReportedAtItsColumn) {
    expectations::CompileAndCheck("misuse.for", ReadTextFile(kFixtures + "misuse.for"), {"-ext"});
}

// Names used but never given a value are reported at the unit's end, in
// the order of the symbol table's list: a name of a new hash bucket goes to
// its head, so B comes before A; C shares its bucket with the main
// program's FMAIN, made first, and lies after it at the list's end.
TEST(Assignment, EndOfUnitChecks) {
    std::string source =
        "      X = A + B + C\n"
        "      I = 1\n"
        "      J = I + X\n"
        "      END\n";
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/unit.for", source);
    RunCompiler({"unit.for"}, {}, dir);
    EXPECT_EQ(ReadTextFile(dir + "/unit.err"),
              "unit.for: *WRN* VA-07 B has been used but not defined\r\n"
              "unit.for: *WRN* VA-07 A has been used but not defined\r\n"
              "unit.for: *WRN* VA-07 C has been used but not defined\r\n");
    // Without warnings nothing is shown.
    RunResult quiet = RunCompiler({"unit.for", "-nowarn"}, {}, dir);
    EXPECT_EQ(quiet.out.find("VA-07"), std::string::npos) << quiet.out;
}

}  // namespace
