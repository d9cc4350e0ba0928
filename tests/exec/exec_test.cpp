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

std::vector<std::string> ProgramsIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.path().extension() == ".for") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> Programs() { return ProgramsIn(EXEC_PROGRAMS); }
std::vector<std::string> IoPrograms() { return ProgramsIn(EXEC_IO_PROGRAMS); }

const std::map<std::string, std::string>& ExpectedFailures() {
    static const std::map<std::string, std::string> list =
        exec::ParseExpectedFailures(ReadTextFile(EXEC_EXPECTED_FAILURES));
    return list;
}

const std::map<std::string, std::string>& IoExpectedFailures() {
    static const std::map<std::string, std::string> list =
        exec::ParseExpectedFailures(ReadTextFile(EXEC_IO_EXPECTED_FAILURES));
    return list;
}

std::string Source(const std::string& program) {
    return ReadTextFile(std::string(EXEC_PROGRAMS) + "/" + program + ".for");
}

std::string IoSource(const std::string& program) {
    return ReadTextFile(std::string(EXEC_IO_PROGRAMS) + "/" + program + ".for");
}

// A program's prepared standard input: program.dat beside it, or none.
std::string IoInput(const std::string& program) {
    std::string path = std::string(EXEC_IO_PROGRAMS) + "/" + program + ".dat";
    return FileExists(path) ? path : "/dev/null";
}

std::string Timeout() { return "/usr/bin/timeout"; }

// The command line that runs program for at most seconds: TERM then KILL,
// to the program alone (timeout exits 124, or 137 when KILL was needed,
// else with the program's status, 128 + the signal for a crash).
std::vector<std::string> Limited(int seconds, const std::string& program) {
    return {Timeout(), "--foreground", "-k", "5", std::to_string(seconds), program};
}

// gfortran's build is the reference: one that hangs or crashes is the
// table's fault, not a verdict on ours.
void CheckGfortranFinished(int status, const std::string& err) {
    if (status < 0 || status == 124 || status >= 128)
        throw std::runtime_error("gfortran's build did not finish (status " +
                                 std::to_string(status) + "):\n" + err);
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
    CheckGfortranFinished(r.status, r.err);
    return {r.status, r.err};
}

// Our compiler on dir/program.for at the option set: what went wrong, or
// nothing when it wrote dir/program.obj.
std::string CompileOurs(const std::string& dir, const std::string& program,
                        const exec::OptionSet& set, const std::string& source) {
    WriteTextFile(dir + "/" + program + ".for", source);
    // A compiler that hangs or crashes is a result like any other.
    std::vector<std::string> args = Limited(20, EXEC_COMPILER_PATH);
    args.insert(args.end(), set.options.begin(), set.options.end());
    args.push_back(program + ".for");
    RunResult c = RunProgram(args, {}, dir);
    if (c.status == 124 || c.status == 137) return "nux386 did not finish in 20 s";
    // timeout passes a crash on as its own death by the same signal.
    if (c.status > 128 || c.status < 0) return "nux386 crashed (killed by a signal)";
    if (c.status != 0) {
        std::string err = dir + "/" + program + ".err";
        return "nux386 failed (status " + std::to_string(c.status) + "):\n" +
               (FileExists(err) ? ReadTextFile(err) : c.out + c.err);
    }
    if (!FileExists(dir + "/" + program + ".obj")) return "nux386 wrote no object";
    return "";
}

// nuxrun's command line for dir/program.obj at the option set; it stops
// the program itself after 10 s, the outer limit is for nuxrun.
std::vector<std::string> NuxrunCommand(const std::string& dir, const std::string& program,
                                       const exec::OptionSet& set,
                                       const std::vector<std::string>& extra) {
    std::vector<std::string> run = Limited(30, NUXRUN_PATH);
    run.insert(run.end(), {"-f", set.fpu, "-t", "10"});
    run.insert(run.end(), extra.begin(), extra.end());
    run.push_back(dir + "/" + program + ".obj");
    return run;
}

// nuxrun stopped by the outer limit, or not run: the message, else "".
std::string NuxrunHung(int status, const std::string& err) {
    if (status != 124 && status != 137 && status >= 0) return "";
    return "nuxrun did not finish (status " + std::to_string(status) + "):\n" + err;
}

// What is wrong with our build and run of the program at the option set,
// or nothing.
std::vector<std::string> RunOurs(const std::string& dir, const std::string& program,
                                 const exec::OptionSet& set, const std::string& source,
                                 const exec::Run& theirs) {
    if (std::string failed = CompileOurs(dir, program, set, source); !failed.empty())
        return {failed};
    RunResult r = RunProgram(NuxrunCommand(dir, program, set, {"-p", "RESULT"}), {}, dir);
    if (std::string hung = NuxrunHung(r.status, r.err); !hung.empty()) return {hung};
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

std::vector<Case> Cases(const std::vector<std::string>& programs) {
    std::vector<Case> cases;
    for (const std::string& p : programs)
        for (const exec::OptionSet& s : exec::OptionSets()) cases.push_back({p, s});
    return cases;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.program << " at " << c.set.name; }

// A pair listed as failing is skipped while it fails and fails once it
// agrees; any other failing pair prints its ready line for the list.
void Verdict(const Case& c, const std::map<std::string, std::string>& list,
             const std::string& list_file, const std::vector<std::string>& wrong) {
    std::string where = c.program + " at " + c.set.name + ": ";
    auto listed = list.find(c.program + " " + c.set.name);
    if (listed != list.end()) {
        if (wrong.empty())
            FAIL() << where << "now agrees with gfortran: remove its line from " << list_file;
        GTEST_SKIP() << where << "expected to fail (" << listed->second << "); now:\n" << wrong[0];
    }
    for (const std::string& m : wrong) ADD_FAILURE() << where << m;
    if (!wrong.empty())
        std::cout << list_file.substr(list_file.rfind('/') + 1) << " line: " << c.program << " "
                  << c.set.name << ": " << Symptom(wrong[0]) << "\n";
}

class Exec : public testing::TestWithParam<Case> {};

TEST_P(Exec, AgreesWithGfortran) {
    const Case& c = GetParam();
    std::string source = Source(c.program);
    std::string dir = MakeTempDir();
    exec::Run theirs = RunGfortran(dir, source);
    std::vector<std::string> wrong = RunOurs(dir, c.program, c.set, source, theirs);
    Verdict(c, ExpectedFailures(), "tests/exec/expected_failures.txt", wrong);
}

INSTANTIATE_TEST_SUITE_P(Programs, Exec, testing::ValuesIn(Cases(Programs())),
                         [](const testing::TestParamInfo<Case>& i) {
                             return i.param.program + "_" + i.param.set.name;
                         });

// Programs that print and use files: standard output, the files written
// in the current directory (a scratch file must be gone) and the exit
// status against gfortran's, with program.dat, when there is one, on
// standard input.  Kept out of the table because they can never agree:
// an I/O error that nothing catches (ours ends with the loader's status
// 249 and message, gfortran's with 2 and its own wording); the value of a
// positive IOSTAT= (each library numbers its errors; print IOS .GT. 0
// instead); E, D or G
// output with a scale factor out of range (asterisks here, a run-time
// error in gfortran); a repeat count before "/" (refused by our compiler,
// accepted by gfortran).

// The files directly in dir, by name, with their bytes.
std::map<std::string, std::string> FilesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files[e.path().filename().string()] = ReadTextFile(e.path().string());
    return files;
}

// Runs argv in base/run with its standard input from input and its
// temporary directory base/tmp.
exec::IoRun RunInPlace(const std::vector<std::string>& argv, const std::string& base,
                       const std::string& input) {
    std::string run = base + "/run", tmp = base + "/tmp";
    std::filesystem::create_directories(run);
    std::filesystem::create_directories(tmp);
    std::vector<std::string> sh = {"/bin/sh", "-c", "exec \"$@\" < \"$0\"", input};
    sh.insert(sh.end(), argv.begin(), argv.end());
    RunResult r = RunProgram(sh, {{"TMPDIR", tmp}}, run);
    exec::IoRun io{r.status, r.out, r.err, FilesIn(run), {}};
    for (const auto& [name, bytes] : FilesIn(tmp)) io.scratch_left.push_back(name);
    return io;
}

exec::IoRun RunGfortranIo(const std::string& dir, const std::string& program,
                          const std::string& source) {
    WriteTextFile(dir + "/gf.f", exec::GfortranSource(source));
    RunResult f = RunProgram({GFORTRAN_PATH, "-m32", "-std=legacy", "-O0", "-fwrapv",
                              "-mfpmath=sse", "-msse2", "-w", dir + "/gf.f", "-o", dir + "/gf"});
    if (f.status != 0) throw std::runtime_error("gfortran failed:\n" + f.err);
    exec::IoRun r = RunInPlace(Limited(10, dir + "/gf"), dir + "/gf_run", IoInput(program));
    CheckGfortranFinished(r.status, r.err);
    return r;
}

std::vector<std::string> RunOursIo(const std::string& dir, const std::string& program,
                                   const exec::OptionSet& set, const std::string& source,
                                   const exec::IoRun& theirs) {
    if (std::string failed = CompileOurs(dir, program, set, source); !failed.empty())
        return {failed};
    exec::IoRun ours =
        RunInPlace(NuxrunCommand(dir, program, set, {}), dir + "/our_run", IoInput(program));
    if (std::string hung = NuxrunHung(ours.status, ours.err); !hung.empty()) return {hung};
    return exec::CompareIoRuns(ours, theirs, set.ulps);
}

class ExecIo : public testing::TestWithParam<Case> {};

TEST_P(ExecIo, PrintsWhatGfortranPrints) {
    const Case& c = GetParam();
    std::string source = IoSource(c.program);
    std::string dir = MakeTempDir();
    exec::IoRun theirs = RunGfortranIo(dir, c.program, source);
    std::vector<std::string> wrong = RunOursIo(dir, c.program, c.set, source, theirs);
    Verdict(c, IoExpectedFailures(), "tests/exec/io_expected_failures.txt", wrong);
}

INSTANTIATE_TEST_SUITE_P(IoPrograms, ExecIo, testing::ValuesIn(Cases(IoPrograms())),
                         [](const testing::TestParamInfo<Case>& i) {
                             return i.param.program + "_" + i.param.set.name;
                         });

// Every line of a list names a program and an option set that exist.
void CheckListNames(const std::map<std::string, std::string>& list,
                    const std::vector<std::string>& programs) {
    for (const auto& [key, symptom] : list) {
        std::string program = key.substr(0, key.find(' ')), set = key.substr(key.find(' ') + 1);
        EXPECT_TRUE(std::count(programs.begin(), programs.end(), program)) << key;
        EXPECT_TRUE(std::any_of(exec::OptionSets().begin(), exec::OptionSets().end(),
                                [&](const exec::OptionSet& s) { return s.name == set; }))
            << key;
        EXPECT_FALSE(symptom.empty()) << key << ": no symptom recorded";
    }
}

// Every program's gfortran build runs and leaves a block of its layout's
// size (or, for the printing table, prints something and ends normally);
// every line of the lists names a program and an option set that exist.
TEST(ExecTable, GfortranBuildsEveryProgram) {
    for (const std::string& p : Programs()) {
        std::string source = Source(p);
        std::string dir = MakeTempDir();
        exec::Run r = RunGfortran(dir, source);
        EXPECT_EQ(rc::ParseBlock(r.err, "RESULT").size(), rc::BlockSize(rc::ParseLayout(source)))
            << p << "\n" << r.err;
    }
    for (const std::string& p : IoPrograms()) {
        exec::IoRun r = RunGfortranIo(MakeTempDir(), p, IoSource(p));
        EXPECT_EQ(r.status, 0) << p << "\n" << r.err;
        EXPECT_FALSE(r.out.empty()) << p;
        EXPECT_TRUE(r.scratch_left.empty()) << p;
    }
    CheckListNames(ExpectedFailures(), Programs());
    CheckListNames(IoExpectedFailures(), IoPrograms());
}

}  // namespace

// A crash names the routine it happened in and, with the traceback option,
// the source line: a store far outside an assumed-size dummy, at every
// option set.
TEST(ExecCrash, ReportNamesTheRoutineAndLine) {
    const std::string source =
        "      PROGRAM CRASH\n"
        "      INTEGER A(10)\n"
        "      CALL WILD(A, -100000000)\n"
        "      END\n"
        "      SUBROUTINE WILD(A, N)\n"
        "      INTEGER A(*), N\n"
        "      A(1) = 1\n"
        "      A(N) = 2\n"
        "      END\n";
    for (exec::OptionSet set : exec::OptionSets()) {
        set.options.push_back("-tr");
        std::string dir = MakeTempDir();
        ASSERT_EQ(CompileOurs(dir, "crash", set, source), "") << set.name;
        RunResult r = RunProgram(NuxrunCommand(dir, "crash", set, {}), {}, dir);
        EXPECT_EQ(r.status, 253) << set.name << "\n" << r.err;
        EXPECT_NE(r.err.find("SIGSEGV at 0x"), std::string::npos) << set.name << "\n" << r.err;
        EXPECT_NE(r.err.find(" (WILD+0x"), std::string::npos) << set.name << "\n" << r.err;
        EXPECT_NE(r.err.find("module crash.for line 8"), std::string::npos)
            << set.name << "\n" << r.err;
    }
}
