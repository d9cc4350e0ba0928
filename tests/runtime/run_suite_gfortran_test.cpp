// The runner of self-checking programs, tests/tools/run-suite, on our own
// programs in the suite's style (tests/runtime/suite): every program's
// gfortran counts, nux386's counts or the reason it has none, a program
// that does not compile and one that does not finish, and the totals.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/run_program.h"

namespace {

const std::string kRunner = std::string(TEST_SOURCE_DIR) + "/tools/run-suite";
const std::string kSuite = std::string(TEST_SOURCE_DIR) + "/runtime/suite";

std::string LineOf(const std::string& out, const std::string& program) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(program + " ", 0) == 0) return line;
    return "";
}

TEST(RunSuite, GfortranCountsAndOursSideBySide) {
    RunResult r = RunProgram({kRunner, BUILD_DIR, kSuite});
    ASSERT_NE(r.status, -1) << r.err;
    struct Expected {
        const char* program;
        const char* counts;
    } expected[] = {{"SIO01", "12/0/0/0/0"}, {"SIO02", "10/0/0/0/0"}, {"SIO03", "15/0/0/0/0"}};
    for (const Expected& e : expected) {
        std::string line = LineOf(r.out, e.program);
        ASSERT_FALSE(line.empty()) << r.out;
        std::istringstream fields(line);
        std::string name, ours, theirs;
        fields >> name >> ours;
        // nux386's column is its counts, equal to gfortran's, or why it
        // has none, with the program listed below.
        if (ours == "not") {
            std::string rest;
            fields >> rest;
            ours += " " + rest;
            EXPECT_NE(r.out.find(std::string(e.program) + ": "), std::string::npos) << r.out;
        } else if (ours == "failed") {
            // "failed (status N)": the run of our object ended badly.
            std::string rest;
            while (fields >> rest && rest.back() != ')') ours += " " + rest;
            EXPECT_NE(r.out.find(std::string(e.program) + ": "), std::string::npos) << r.out;
        }
        fields >> theirs;
        EXPECT_EQ(theirs, e.counts) << line;
        if (ours.find('/') != std::string::npos) {
            EXPECT_EQ(ours, e.counts) << line;
        }
    }
    EXPECT_NE(r.out.find("totals"), std::string::npos);
    EXPECT_NE(r.out.find("37/0/0/0/0"), std::string::npos) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("[0-9]+ passed, [0-9]+ failed"))) << r.out;
}

TEST(RunSuite, GfortranProgramsThatDoNotCompileOrFinish) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/BAD.for", "      PROGRAM BAD\n      X = (\n      END\n");
    WriteTextFile(dir + "/LOOP.for", "      PROGRAM LOOP\n   10 GO TO 10\n      END\n");
    WriteTextFile(dir + "/ECHO.for",
                  "      PROGRAM ECHO\n      READ (5, '(I5)') N\n"
                  "      WRITE (6, '(I5, A)') N, ' TESTS PASSED'\n"
                  "      WRITE (6, '(I5, A)') 0, ' TESTS FAILED'\n      END\n");
    WriteTextFile(dir + "/ECHO.DAT", "    4\n");
    RunResult r = RunProgram({kRunner, BUILD_DIR, dir}, {{"RUN_SUITE_TIMEOUT", "2"}});
    EXPECT_NE(r.out.find("BAD: gfortran did not compile it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LOOP: under gfortran it timed out"), std::string::npos) << r.out;
    EXPECT_NE(LineOf(r.out, "ECHO").find("4/0/-/-/-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 programs"), std::string::npos) << r.out;
}

}  // namespace
