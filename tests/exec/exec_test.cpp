// The execution suite: every program of programs/ at every option set,
// compiled by nux386 and run by nuxrun, against the same source built by
// gfortran (SSE arithmetic, so that FPC compares exactly).  A pair listed
// in expected_failures.txt is skipped with its recorded symptom while it
// still fails, and fails once it passes, so the list stays true.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "exec/exec_support.h"
#include "loader/harness/result_compare.h"
#include "support/run_program.h"

namespace {

namespace rc = result_compare;

std::vector<std::string> Programs() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(EXEC_PROGRAMS))
        if (e.path().extension() == ".for") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

const std::map<std::string, std::string>& ExpectedFailures() {
    static const std::map<std::string, std::string> list =
        exec::ParseExpectedFailures(ReadTextFile(EXEC_EXPECTED_FAILURES));
    return list;
}

std::string Source(const std::string& program) {
    return ReadTextFile(std::string(EXEC_PROGRAMS) + "/" + program + ".for");
}

std::string Timeout() { return "/usr/bin/timeout"; }

// The command line that runs program for at most seconds: TERM then KILL,
// to the program alone (timeout exits 124, or 137 when KILL was needed,
// else with the program's status, 128 + the signal for a crash).
std::vector<std::string> Limited(int seconds, const std::string& program) {
    return {Timeout(), "--foreground", "-k", "5", std::to_string(seconds), program};
}

// gfortran's build of the program in dir, run; its exit status and the
// block it printed.
exec::Run RunGfortran(const std::string& dir, const std::string& source) {
    WriteTextFile(dir + "/gf.f", exec::GfortranSource(source));
    uint32_t size = rc::BlockSize(rc::ParseLayout(source));
    RunResult c = RunProgram({GCC_PATH, "-m32", "-c", "-DRESULT_SIZE=" + std::to_string(size),
                              GFORTRAN_RESULT_C, "-o", dir + "/gf_result.o"});
    if (c.status != 0) throw std::runtime_error("gcc failed:\n" + c.err);
    RunResult f = RunProgram({GFORTRAN_PATH, "-m32", "-std=legacy", "-fno-align-commons", "-O0",
                              "-fwrapv", "-mfpmath=sse", "-msse2", "-w", dir + "/gf.f",
                              dir + "/gf_result.o", "-o", dir + "/gf"});
    if (f.status != 0) throw std::runtime_error("gfortran failed:\n" + f.err);
    RunResult r = RunProgram(Limited(10, dir + "/gf"), {}, dir);
    if (r.status < 0 || r.status == 124 || r.status >= 128)
        throw std::runtime_error("gfortran's build did not finish (status " +
                                 std::to_string(r.status) + "):\n" + r.err);
    return {r.status, r.err};
}

// What is wrong with our build and run of the program at the option set,
// or nothing.
std::vector<std::string> RunOurs(const std::string& dir, const std::string& program,
                                 const exec::OptionSet& set, const std::string& source,
                                 const exec::Run& theirs) {
    WriteTextFile(dir + "/" + program + ".for", source);
    // A compiler that hangs or crashes is a result like any other.
    std::vector<std::string> args = Limited(20, EXEC_COMPILER_PATH);
    args.insert(args.end(), set.options.begin(), set.options.end());
    args.push_back(program + ".for");
    RunResult c = RunProgram(args, {}, dir);
    std::string obj = dir + "/" + program + ".obj";
    if (c.status == 124 || c.status == 137) return {"nux386 did not finish in 20 s"};
    // timeout passes a crash on as its own death by the same signal.
    if (c.status > 128 || c.status < 0) return {"nux386 crashed (killed by a signal)"};
    if (c.status != 0) {
        std::string err = dir + "/" + program + ".err";
        return {"nux386 failed (status " + std::to_string(c.status) + "):\n" +
                (FileExists(err) ? ReadTextFile(err) : c.out + c.err)};
    }
    if (!FileExists(obj)) return {"nux386 wrote no object"};
    // nuxrun stops the program itself after 10 s; the limit is for nuxrun.
    std::vector<std::string> run = Limited(30, NUXRUN_PATH);
    run.insert(run.end(), {"-f", set.fpu, "-p", "RESULT", "-t", "10", obj});
    RunResult r = RunProgram(run, {}, dir);
    if (r.status == 124 || r.status == 137 || r.status < 0)
        return {"nuxrun did not finish (status " + std::to_string(r.status) + "):\n" + r.err};
    return exec::CompareRuns(source, {r.status, r.err}, theirs, set.ulps);
}

// A message on one line, short enough for the list of expected failures.
std::string Symptom(std::string m) {
    // A compile's internal errors by number, once each.
    std::string numbers;
    const std::string ice = "internal compiler error ";
    for (size_t at = m.find(ice); at != std::string::npos; at = m.find(ice, at + 1)) {
        std::string n = m.substr(at + ice.size(), m.find_first_not_of("0123456789", at + ice.size()) -
                                                      at - ice.size());
        if ((" " + numbers + " ").find(" " + n + " ") == std::string::npos)
            numbers += (numbers.empty() ? "" : " ") + n;
    }
    if (!numbers.empty()) return "nux386: internal compiler errors " + numbers;
    while (!m.empty() && m.back() == '\n') m.pop_back();
    std::replace(m.begin(), m.end(), '\n', ' ');
    std::replace(m.begin(), m.end(), '#', ' ');
    return m.size() > 200 ? m.substr(0, 200) + "..." : m;
}

struct Case {
    std::string program;
    exec::OptionSet set;
};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const std::string& p : Programs())
        for (const exec::OptionSet& s : exec::OptionSets()) cases.push_back({p, s});
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.program << " at " << c.set.name; }

class Exec : public testing::TestWithParam<Case> {};

TEST_P(Exec, AgreesWithGfortran) {
    const Case& c = GetParam();
    std::string source = Source(c.program);
    std::string dir = MakeTempDir();
    exec::Run theirs = RunGfortran(dir, source);
    std::vector<std::string> wrong = RunOurs(dir, c.program, c.set, source, theirs);
    std::string where = c.program + " at " + c.set.name + ": ";
    auto listed = ExpectedFailures().find(c.program + " " + c.set.name);
    if (listed != ExpectedFailures().end()) {
        if (wrong.empty())
            FAIL() << where << "now agrees with gfortran: remove its line from "
                   << "tests/exec/expected_failures.txt";
        GTEST_SKIP() << where << "expected to fail (" << listed->second << "); now:\n" << wrong[0];
    }
    for (const std::string& m : wrong) ADD_FAILURE() << where << m;
    if (!wrong.empty())
        std::cout << "expected_failures.txt line: " << c.program << " " << c.set.name << ": "
                  << Symptom(wrong[0]) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Programs, Exec, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& i) {
                             return i.param.program + "_" + i.param.set.name;
                         });

// Every program's gfortran build runs and leaves a block of its layout's
// size; every line of the list names a program and an option set that
// exist.
TEST(ExecTable, GfortranBuildsEveryProgram) {
    for (const std::string& p : Programs()) {
        std::string source = Source(p);
        std::string dir = MakeTempDir();
        exec::Run r = RunGfortran(dir, source);
        EXPECT_EQ(rc::ParseBlock(r.err, "RESULT").size(), rc::BlockSize(rc::ParseLayout(source)))
            << p << "\n" << r.err;
    }
    std::vector<std::string> programs = Programs();
    for (const auto& [key, symptom] : ExpectedFailures()) {
        std::string program = key.substr(0, key.find(' ')), set = key.substr(key.find(' ') + 1);
        EXPECT_TRUE(std::count(programs.begin(), programs.end(), program)) << key;
        EXPECT_TRUE(std::any_of(exec::OptionSets().begin(), exec::OptionSets().end(),
                                [&](const exec::OptionSet& s) { return s.name == set; }))
            << key;
        EXPECT_FALSE(symptom.empty()) << key << ": no symptom recorded";
    }
}

}  // namespace
