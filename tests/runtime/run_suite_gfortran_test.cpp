// The runner of self-checking programs, tests/tools/run-suite, on our own
// programs in the suite's style (tests/runtime/suite) at each option set of
// the execution suite: gfortran's counts, nux386's equal to them unless the
// program is listed in suite/expected_differences.txt (a listed program
// that starts agreeing fails until its line goes), a program that does not
// compile and one that does not finish, and the totals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>

#include "exec/exec_support.h"
#include "support/run_program.h"

namespace {

// Runs the suite runner as a child process and checks the text it prints. The first test, repeated
// for each option set, compares every program's line with a fixed table of counts and with the
// list of expected differences. The other two build small directories of their own, one with
// programs that fail in known ways and one with shell scripts in place of compiler and loader.
// LineOf picks the lines out for all three.
const std::string kRunner = std::string(TEST_SOURCE_DIR) + "/tools/run-suite";
const std::string kSuite = std::string(TEST_SOURCE_DIR) + "/runtime/suite";
const std::string kDifferences = kSuite + "/expected_differences.txt";

// Returns the first line that begins with prefix, its leading blanks dropped, or "" when there is
// none. Blank lines must be skipped first, since compare throws for a start of npos.
std::string LineOf(const std::string& out, const std::string& prefix) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, prefix.size(), prefix) == 0)
            return line.substr(start);
    }
    return "";
}

// gfortran passes every test of every program.
const std::map<std::string, std::string>& GfortranCounts() {
    static const std::map<std::string, std::string> counts = {
        {"SIO01", "12/0/0/0/0"}, {"SIO02", "10/0/0/0/0"}, {"SIO03", "15/0/0/0/0"},
        {"SIO04", "14/0/0/0/0"}, {"SIO05", "13/0/0/0/0"}};
    return counts;
}

std::vector<std::string> SuitePrograms() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kSuite))
        if (e.path().extension() == ".for") names.push_back(e.path().stem().string());
    // The directory is iterated in no specified order; sorting keeps reports the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// Why a program's line differs: the run's report when it did not finish,
// else both compilers' counts.
std::string Symptom(const std::string& out, const std::string& program,
                    const std::string& line) {
    std::string report = LineOf(out, program + ": under nux386 ");
    if (report.empty()) report = LineOf(out, program + ": nux386 ");
    // Cuts the program's name and the ": " after it, two characters.
    if (!report.empty()) return report.substr(program.size() + 2);
    std::istringstream fields(line);
    std::string name, ours, theirs;
    fields >> name >> ours >> theirs;
    return "counts " + ours + ", gfortran " + theirs;
}

std::vector<std::string> SetNames() {
    std::vector<std::string> names;
    for (const exec::OptionSet& s : exec::OptionSets()) names.push_back(s.name);
    return names;
}

class RunSuite : public testing::TestWithParam<std::string> {};

TEST_P(RunSuite, GfortranCountsAndOursSideBySide) {
    // The search succeeds because the parameters come from SetNames, which reads the same list. It
    // needs OptionSets to hand out one lasting container, as begin, end and the kept reference
    // come from separate uses.
    const exec::OptionSet& set = *std::find_if(
        exec::OptionSets().begin(), exec::OptionSets().end(),
        [](const exec::OptionSet& s) { return s.name == GetParam(); });
    std::vector<std::string> argv = {kRunner, BUILD_DIR, kSuite};
    argv.insert(argv.end(), set.options.begin(), set.options.end());
    RunResult r = RunProgram(argv);
    ASSERT_NE(r.status, -1) << r.err;
    const std::map<std::string, std::string> listed =
        exec::ParseExpectedFailures(ReadTextFile(kDifferences));
    for (const std::string& program : SuitePrograms()) {
        SCOPED_TRACE(program + " at " + set.name);
        auto want = GfortranCounts().find(program);
        ASSERT_NE(want, GfortranCounts().end()) << "give gfortran's counts of " << program;
        // The blank after the name keeps out a longer name and the problem lines, where a colon
        // follows.
        std::string line = LineOf(r.out, program + " ");
        ASSERT_FALSE(line.empty()) << r.out;
        bool differs = line.size() >= 7 && line.compare(line.size() - 7, 7, "differs") == 0;
        // Isolates gfortran's counts, the last field before the mark. "SIO01 11/1/0/0/0 12/0/0/0/0
        // differs" loses its 7-letter mark, then the trailing blanks, then everything up to the
        // last blank, leaving "12/0/0/0/0".
        std::string theirs = line.substr(0, line.size() - (differs ? 7 : 0));
        theirs.erase(theirs.find_last_not_of(' ') + 1);
        theirs.erase(0, theirs.find_last_of(' ') + 1);
        EXPECT_EQ(theirs, want->second) << line;
        // Entries are keyed by program and option set together, so a difference listed for one set
        // excuses no other.
        bool expected = listed.count(program + " " + set.name) != 0;
        if (expected && !differs)
            ADD_FAILURE() << "now agrees with gfortran: remove its line from " << kDifferences;
        if (!expected && differs) {
            ADD_FAILURE() << line << "\n" << r.out;
            // Printed in the form of the list's own entries, key, colon and symptom, so it can be
            // copied there.
            std::cout << "expected_differences.txt line: " << program << " " << set.name << ": "
                      << Symptom(r.out, program, line) << "\n";
        }
    }
    // The sum of the table's passes, 12 + 10 + 15 + 14 + 13 = 64; a new program in the suite
    // changes both.
    EXPECT_NE(LineOf(r.out, "totals ").find("64/0/0/0/0"), std::string::npos) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("[0-9]+ passed, [0-9]+ failed"))) << r.out;
}

INSTANTIATE_TEST_SUITE_P(AtEachOptionSet, RunSuite, testing::ValuesIn(SetNames()),
                         [](const testing::TestParamInfo<std::string>& p) { return p.param; });

TEST(RunSuiteRunner, GfortranProgramsThatDoNotCompileOrFinish) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/BAD.for", "      PROGRAM BAD\n      X = (\n      END\n");
    WriteTextFile(dir + "/LOOP.for", "      PROGRAM LOOP\n   10 GO TO 10\n      END\n");
    // ECHO's count of passes comes from its input, so the 4 expected below shows that ECHO.DAT
    // reached it. The value ends in column 5 to fit I5.
    WriteTextFile(dir + "/ECHO.for",
                  "      PROGRAM ECHO\n      READ (5, '(I5)') N\n"
                  "      WRITE (6, '(I5, A)') N, ' TESTS PASSED'\n"
                  "      WRITE (6, '(I5, A)') 0, ' TESTS FAILED'\n      END\n");
    WriteTextFile(dir + "/ECHO.DAT", "    4\n");
    // Prints no line for failures, so only the first count is known and the other four show as
    // "-".
    WriteTextFile(dir + "/STOPS.for",
                  "      PROGRAM STOPS\n      WRITE (6, '(I5, A)') 1, ' TESTS PASSED'\n"
                  "      STOP 3\n      END\n");
    // The short limit keeps LOOP from holding up the test, and its 2 appears in the loader's
    // message below.
    RunResult r = RunProgram({kRunner, BUILD_DIR, dir}, {{"RUN_SUITE_TIMEOUT", "2"}});
    EXPECT_NE(r.out.find("BAD: gfortran did not compile it"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LOOP: under gfortran it timed out"), std::string::npos) << r.out;
    // The loader's own limit, set from the runner's, stops our build.
    EXPECT_NE(r.out.find("LOOP: under nux386 it timed out: nuxrun: time-out after 2 s"),
              std::string::npos)
        << r.out;
    EXPECT_NE(LineOf(r.out, "ECHO").find("4/0/-/-/-"), std::string::npos) << r.out;
    // Counted, and its status listed, under both.
    EXPECT_NE(LineOf(r.out, "STOPS ").find("1/-/-/-/-"), std::string::npos) << r.out;
    for (const char* compiler : {"nux386", "gfortran"})
        EXPECT_NE(r.out.find(std::string("STOPS: under ") + compiler +
                             " it ended with status 3 after its summary"),
                  std::string::npos)
            << r.out;
    // BAD counts although it never ran; ECHO.DAT does not.
    EXPECT_NE(r.out.find("4 programs"), std::string::npos) << r.out;
}

// A build tree whose compiler writes an empty object and whose loader
// fails, reporting its arguments: the runner's problem line shows them.
TEST(RunSuiteRunner, TellsTheLoaderTheFloatingPointAndDescriptorOptions) {
    std::string build = MakeTempDir(), sources = MakeTempDir();
    std::filesystem::create_directories(build + "/tests/tools");
    // Creates an empty .obj for each .for argument, enough for the runner to go on to the loader.
    WriteTextFile(build + "/nux386", "#!/bin/sh\nfor a; do case $a in *.for) : >\"${a%.for}.obj\";; "
                                     "esac; done\n");
    WriteTextFile(build + "/tests/tools/nuxrun", "#!/bin/sh\necho \"loader $*\" >&2\nexit 3\n");
    // The scripts are started as programs, so they need execute permission.
    for (const char* tool : {"/nux386", "/tests/tools/nuxrun"})
        std::filesystem::permissions(build + tool, std::filesystem::perms::owner_all);
    WriteTextFile(sources + "/P.for", "      PROGRAM P\n      END\n");
    // Options as given to the runner, and the loader's arguments expected from them. Case is
    // ignored, and the -f value arrives in capitals: "-fpc" becomes "-f FPC". "-od" adds nothing.
    struct Case {
        std::vector<std::string> options;
        const char* loader;
    } cases[] = {
        {{}, "loader -t 60 P.obj"},
        {{"-od", "-fpc"}, "loader -f FPC -t 60 P.obj"},
        {{"/FPI"}, "loader -f FPI -t 60 P.obj"},
        {{"-fpi87", "-des"}, "loader -f FPI87 -d -t 60 P.obj"},
        {{"-Descriptor"}, "loader -d -t 60 P.obj"},
        {{"-de", "-descriptors"}, "loader -t 60 P.obj"},  // too short, too long
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {kRunner, build, sources};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        RunResult r = RunProgram(argv);
        // Compares the whole line, so an extra, missing or reordered loader argument fails too.
        EXPECT_EQ(LineOf(r.out, "P: under nux386 "),
                  std::string("P: under nux386 it failed (status 3): ") + c.loader)
            << r.out;
    }
}

}  // namespace
