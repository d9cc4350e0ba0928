// The compiler over the real code generator, end to end: every clean corpus
// source gives an object at OD and at the default optimisation that the
// OMF reader takes, whose code segments objdump decodes into whole
// instructions, and whose summary counts the code segments' bytes.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string kSourceTop = std::string(TEST_SOURCE_DIR) + "/..";

struct Compiled {
    RunResult run;
    std::string object;  // path of the object, empty when none was written
};

// Compiles a copy of the source's directory, so that INCLUDE files resolve
// and nothing is written into the tree.
Compiled Compile(const std::string& source, const std::vector<std::string>& options) {
    fs::path path = fs::path(kSourceTop) / source;
    std::string dir = MakeTempDir();
    for (const auto& entry : fs::directory_iterator(path.parent_path()))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir) / entry.path().filename());
    std::vector<std::string> argv{NUX386_PATH};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path.filename().string());
    Compiled c;
    c.run = RunProgram(argv, {}, dir);
    fs::path object = fs::path(dir) / path.filename().replace_extension(".obj");
    if (fs::exists(object)) c.object = object.string();
    return c;
}

std::vector<std::string> CodeSegments(const std::string& dump) {
    std::vector<std::string> found;
    std::regex segdef(R"(SEGDEF 0x9[89] (\d+) "[^"]*" class "CODE")");
    for (std::sregex_iterator i(dump.begin(), dump.end(), segdef), end; i != end; ++i)
        found.push_back((*i)[1]);
    return found;
}

// objdump's lines for the image: address, bytes, instruction.
std::string Disassemble(const std::string& image, const std::vector<std::string>& style = {}) {
    std::vector<std::string> argv{OBJDUMP_PATH, "-D", "-b", "binary", "-m", "i386"};
    argv.insert(argv.end(), style.begin(), style.end());
    argv.push_back(image);
    RunResult r = RunProgram(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line, text;
    std::regex instruction(R"(^ +[0-9a-f]+:\t)");
    while (std::getline(in, line))
        if (std::regex_search(line, instruction)) text += line + "\n";
    return text;
}

// Checks the object and answers the disassembly of its code segments.
std::string CheckObject(const Compiled& c, const std::string& what) {
    if (c.object.empty()) {
        ADD_FAILURE() << what << ": no object\n" << c.run.out << c.run.err;
        return "";
    }
    RunResult dump = RunProgram({OMFDUMP_PATH, c.object});
    EXPECT_EQ(dump.status, 0) << what << ": " << dump.err;
    uint64_t code_bytes = 0;
    std::string text;
    for (const std::string& segment : CodeSegments(dump.out)) {
        std::string image = c.object + "." + segment + ".bin";
        RunResult r = RunProgram({OMFDUMP_PATH, "--image=" + segment, image, c.object});
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        uint64_t size = fs::file_size(image);
        code_bytes += size;
        if (size == 0) continue;
        std::string lines = Disassemble(image);
        EXPECT_EQ(lines.find("(bad)"), std::string::npos) << what << "\n" << lines;
        // The last instruction ends where the segment does.
        std::smatch m;
        std::string last = lines.substr(lines.rfind('\n', lines.size() - 2) + 1);
        if (!std::regex_search(last, m, std::regex(R"(^ +([0-9a-f]+):\t((?:[0-9a-f]{2} )+))"))) {
            ADD_FAILURE() << what << ": " << last;
            continue;
        }
        uint64_t end = std::stoull(m[1], nullptr, 16) + m[2].length() / 3;
        EXPECT_EQ(end, size) << what << ": segment " << segment << "\n" << lines;
        text += "segment " + segment + "\n" + lines;
    }
    std::smatch m;
    if (std::regex_search(c.run.out, m, std::regex(R"(statements, (\d+) bytes)")))
        EXPECT_EQ(std::stoull(m[1]), code_bytes) << what;
    else
        ADD_FAILURE() << what << ": no summary\n" << c.run.out;
    return text;
}

std::vector<std::string> CleanCorpusSources() {
    std::ifstream in(std::string(TEST_SOURCE_DIR) + "/link/clean_corpus.txt");
    std::vector<std::string> sources;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') sources.push_back(line);
    return sources;
}

class CleanCorpus : public testing::TestWithParam<std::string> {};

TEST_P(CleanCorpus, ObjectsReadAndDisassembleAtBothLevels) {
    for (const char* level : {"-od", ""}) {
        std::vector<std::string> options;
        if (*level != 0) options.push_back(level);
        Compiled c = Compile(GetParam(), options);
        EXPECT_EQ(c.run.status, 0) << c.run.out;
        EXPECT_EQ(c.run.out.find("*ERR*"), std::string::npos) << c.run.out;
        CheckObject(c, GetParam() + " " + level);
    }
}

std::string TestName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CleanCorpus, testing::ValuesIn(CleanCorpusSources()), TestName);

// Sources whose selection or allocation rounds once never ended: an I2
// operand of a conversion was loaded into an I4 temporary restricted to a
// word register, which no register fits; and a temporary a reduction made
// during the rounds read as memory, so the same reduction made another one
// for ever.  Each compile now ends (the test's timeout catches a hang);
// where the rest of the code generator allows, with an object that reads
// back and disassembles.
struct RoundsCase {
    const char* source;
    const char* level;  // "" for the default optimisation
    bool object;        // false while an x87 register error stops the unit
};

void PrintTo(const RoundsCase& k, std::ostream* os) {
    *os << k.source << " " << k.level;
}

class AllocationRounds : public testing::TestWithParam<RoundsCase> {};

TEST_P(AllocationRounds, EndWithAnObject) {
    const RoundsCase& k = GetParam();
    std::vector<std::string> options;
    if (*k.level != 0) options.push_back(k.level);
    Compiled c = Compile(k.source, options);
    // The summary line is written once the unit is done.
    EXPECT_NE(c.run.out.find("statements,"), std::string::npos) << c.run.out;
    if (k.object) {
        EXPECT_EQ(c.run.status, 0) << c.run.out;
        EXPECT_EQ(c.run.out.find("*ERR*"), std::string::npos) << c.run.out;
        CheckObject(c, std::string(k.source) + " " + k.level);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, AllocationRounds,
    testing::Values(RoundsCase{"tests/exec/programs/allocate.for", "-od", true},
                    RoundsCase{"tests/exec/programs/branches.for", "-od", true},
                    RoundsCase{"tests/exec/programs/int_arith.for", "-od", true},
                    RoundsCase{"tests/codegenif/fixtures/flow.for", "-od", false},
                    RoundsCase{"tests/codegenif/fixtures/flow.for", "", false},
                    RoundsCase{"tests/e2e/fixtures/references/statement_functions.for", "-od",
                               false},
                    RoundsCase{"tests/e2e/fixtures/corpus/nesting.for", "", true},
                    RoundsCase{"tests/e2e/fixtures/corpus/textproc.for", "", true},
                    RoundsCase{"tests/e2e/fixtures/control/standard.for", "", true},
                    RoundsCase{"tests/exec/programs/do_loops.for", "", true}),
    [](const testing::TestParamInfo<RoundsCase>& info) {
        std::string name = std::filesystem::path(info.param.source).stem().string();
        return name + (*info.param.level != 0 ? "_od" : "_default");
    });

// Every memory model ends its compile within the test's time bound, with
// its summary line and an exit status rather than a signal: under the
// segmented models the allocation rounds once never ended, the index move
// a segment load needs staying undecided every round.  Where the encoder
// still stops a unit with an internal error, no object is left behind;
// otherwise the object reads back and disassembles.
struct ModelCase {
    const char* model;
    const char* level;  // "" for the default optimisation
};

void PrintTo(const ModelCase& k, std::ostream* os) {
    *os << k.model << " " << k.level;
}

class MemoryModels : public testing::TestWithParam<ModelCase> {};

TEST_P(MemoryModels, EndInTime) {
    const ModelCase& k = GetParam();
    for (const char* source :
         {"tests/exec/programs/do_loops.for", "tests/exec/programs/dummies.for",
          "tests/fuzz/regressions/compiler/compact_model_subroutine_ends.for"}) {
        std::vector<std::string> options{k.model};
        if (*k.level != 0) options.push_back(k.level);
        const auto start = std::chrono::steady_clock::now();
        Compiled c = Compile(source, options);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << source;
        EXPECT_NE(c.run.out.find("statements,"), std::string::npos) << source << c.run.out;
        EXPECT_TRUE(c.run.status >= 0 && c.run.status < 128) << source << c.run.out;
        if (c.run.out.find("*ERR*") != std::string::npos) {
            EXPECT_TRUE(c.object.empty()) << source;
            continue;
        }
        const std::string text = CheckObject(c, std::string(source) + " " + k.model + " " + k.level);
        // The far dummy's store goes through its own segment, never DS.
        const std::string model = k.model;
        if (std::string(source).find("compact_model") != std::string::npos &&
            (model == "-mc" || model == "-ml")) {
            EXPECT_TRUE(std::regex_search(text, std::regex("[efg]s:"))) << text;
        }
    }
    // The flat model compiles them clean.
    if (std::string(k.model) == "-mf") {
        Compiled c = Compile("tests/exec/programs/dummies.for", {k.model});
        EXPECT_EQ(c.run.status, 0) << c.run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, MemoryModels,
    testing::Values(ModelCase{"-mf", ""}, ModelCase{"-ms", ""}, ModelCase{"-mc", ""},
                    ModelCase{"-mm", ""}, ModelCase{"-ml", ""}, ModelCase{"-ms", "-od"},
                    ModelCase{"-mc", "-od"}, ModelCase{"-mm", "-od"}, ModelCase{"-ml", "-od"}),
    [](const testing::TestParamInfo<ModelCase>& info) {
        return std::string(info.param.model + 1) + (*info.param.level != 0 ? "_od" : "_default");
    });

// A source with an error leaves no object behind, not even the object of
// an earlier clean run; a syntax-only run writes none and keeps that one.
TEST(CodegenObject, ErrorLeavesNoObject) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/bad.for", "      PROGRAM T\n      J = 1\n      END\n");
    EXPECT_EQ(RunProgram({NUX386_PATH, "bad.for"}, {}, dir).status, 0);
    ASSERT_TRUE(FileExists(dir + "/bad.obj"));
    WriteTextFile(dir + "/bad.for", "      PROGRAM T\n      J = \n      END\n");
    RunResult r = RunProgram({NUX386_PATH, "-syntax", "bad.for"}, {}, dir);
    EXPECT_NE(r.out.find("*ERR*"), std::string::npos) << r.out;
    EXPECT_TRUE(FileExists(dir + "/bad.obj"));
    r = RunProgram({NUX386_PATH, "bad.for"}, {}, dir);
    EXPECT_NE(r.out.find("*ERR*"), std::string::npos) << r.out;
    EXPECT_FALSE(FileExists(dir + "/bad.obj"));
}

// What a directory holds, by name.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

// One routine of many statements: the code generator works on it for a
// good while after the front end is done.
std::string LongRoutine() {
    std::string text = "      SUBROUTINE BIG(A)\n      DIMENSION A(100)\n";
    for (int i = 0; i < 3000; ++i)
        text += "      A(" + std::to_string(i % 100 + 1) + ") = A(" + std::to_string(i * 7 % 100 + 1) +
                ") * 2.0 + A(" + std::to_string(i * 13 % 100 + 1) + ")\n";
    return text + "      END\n";
}

// The processor time a process has used so far, in milliseconds.
long long ProcessorMilliseconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A run stopped by a fatal error or a break inside the code generator ends
// with its message and an ordinary error status, soon, and leaves nothing
// but the error file: no object, no swap file in TMP.  The break comes once
// the object file exists (the code generator has started) and a little
// later, so that it finds different phases; at OD blocks go out one by one.
// Delays and "soon" count the compiler's processor time, so that a loaded
// machine neither lets it finish early nor makes it look slow.
TEST(CodegenStop, FatalErrorOrBreakLeavesOnlyTheErrorFile) {
    struct Case {
        int signal_number;  // 0: no signal
        const char* option;
        int delay_ms;
        const char* zcgmemory;
        const char* message;
    };
    const char* kBreak = "*ERR* CP-08 fatal: Program interrupted from keyboard";
    for (const Case& c : {Case{SIGTERM, "", 200, nullptr, kBreak},
                          Case{SIGINT, "-od", 300, nullptr, kBreak},
                          Case{SIGTERM, "-od", 600, nullptr, kBreak},
                          Case{SIGHUP, "", 500, nullptr, kBreak},
                          Case{0, "", 0, "99999999999",
                               "*ERR* CP-08 fatal: Not enough memory to satisfy ZCGMEMORY"}}) {
        SCOPED_TRACE(std::string(c.message) + " " + c.option + " " + std::to_string(c.delay_ms));
        std::string dir = MakeTempDir();
        std::string tmp = dir + "/tmp";
        fs::create_directory(tmp);
        std::string source = dir + "/src";
        fs::create_directory(source);
        WriteTextFile(source + "/big.for", LongRoutine());
        std::string out_path = dir + "/out.txt";
        std::string tmp_env = "TMP=" + tmp;
        std::string memory_env = std::string("ZCGMEMORY=") + (c.zcgmemory ? c.zcgmemory : "");
        pid_t pid = fork();
        if (pid == 0) {
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (out < 0 || chdir(source.c_str()) != 0) _exit(127);
            dup2(out, 1);
            dup2(out, 2);
            char* env[] = {const_cast<char*>(tmp_env.c_str()), const_cast<char*>("LANG=C"),
                           c.zcgmemory ? const_cast<char*>(memory_env.c_str()) : nullptr, nullptr};
            if (*c.option != 0)
                execle(NUX386_PATH, NUX386_PATH, c.option, "big.for",
                       static_cast<char*>(nullptr), env);
            else
                execle(NUX386_PATH, NUX386_PATH, "big.for", static_cast<char*>(nullptr),
                       env);
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        clockid_t clock{};
        ASSERT_EQ(clock_getcpuclockid(pid, &clock), 0);
        int status = 0;
        bool ended = false;
        // Until the run ends, the compiler has used limit_ms more processor
        // time or, whatever the load, two minutes have passed.
        auto wait_until = [&](int limit_ms, bool (*event)(const std::string&) = nullptr,
                              const std::string& path = "") {
            long long end = ProcessorMilliseconds(clock) + limit_ms;
            auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
            while (!ended && std::chrono::steady_clock::now() < give_up &&
                   ProcessorMilliseconds(clock) < end && !(event && event(path))) {
                ended = waitpid(pid, &status, WNOHANG) == pid;
                if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        };
        if (c.signal_number != 0) {
            wait_until(60000, FileExists, source + "/big.obj");
            wait_until(c.delay_ms);
            ASSERT_FALSE(ended) << "the compilation ended before the break: make it longer\n"
                                << ReadTextFile(out_path);
            kill(pid, c.signal_number);
            wait_until(1000);
        } else {
            wait_until(60000);
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "still running\n" << ReadTextFile(out_path);
        }
        std::string out = ReadTextFile(out_path);
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_GE(WEXITSTATUS(status), 1) << out;
        EXPECT_LT(WEXITSTATUS(status), 128) << out;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_NE(out.find("big.for: 3003 statements"), std::string::npos) << out;
        EXPECT_EQ(Entries(source), (std::set<std::string>{"big.err", "big.for"}));
        EXPECT_TRUE(Entries(tmp).empty());
    }
}

// Objects kept whole at OD, beside their sources in link/golden: the
// disassembly of each code segment with its fix-ups, or the object's whole
// dump.  NUX_UPDATE_GOLDEN=1 rewrites them, to be reviewed as a diff.  The
// programs among them also run to the status they end with.
struct GoldenCase {
    const char* name;  // the expectation's stem
    const char* source;
    std::vector<std::string> options;
    bool whole_dump;  // else the code segments disassembled
    int status;       // of the run; -1 for no program
};

void PrintTo(const GoldenCase& k, std::ostream* os) {
    *os << k.name;
}

std::string GoldenText(const Compiled& c, bool whole_dump) {
    RunResult dump = RunProgram({OMFDUMP_PATH, c.object});
    EXPECT_EQ(dump.status, 0) << dump.err;
    if (whole_dump) {
        // The module header names the source by its full path, which moves
        // every later record: the records are kept without their positions.
        std::string dir = fs::path(c.object).parent_path().string();
        std::string text = std::regex_replace(dump.out, std::regex("(^|\n)[0-9a-f]{6} "), "$1");
        for (size_t at; (at = text.find(dir)) != std::string::npos;)
            text.replace(at, dir.size(), "DIR");
        return text;
    }
    std::string text;
    std::vector<std::string> segments = CodeSegments(dump.out);
    if (segments.size() > 1) {
        // Each unit has a "_TEXT" of its own: the name alone picks none.
        RunResult r = RunProgram({OMFDUMP_PATH, "--image=_TEXT", c.object + ".bin", c.object});
        EXPECT_NE(r.status, 0) << r.out;
    }
    for (const std::string& segment : segments) {
        std::string image = c.object + "." + segment + ".bin";
        RunResult r = RunProgram({OMFDUMP_PATH, "--image=" + segment, image, c.object});
        EXPECT_EQ(r.status, 0) << r.err;
        text += r.out + Disassemble(image, {"-M", "intel"});
    }
    return text;
}

class GoldenObjects : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenObjects, MatchTheirExpectation) {
    const GoldenCase& k = GetParam();
    Compiled c = Compile(std::string("tests/link/golden/") + k.source, k.options);
    ASSERT_FALSE(c.object.empty()) << c.run.out;
    CheckObject(c, k.name);
    std::string text = GoldenText(c, k.whole_dump);
    std::string expected = std::string(TEST_SOURCE_DIR) + "/link/golden/" + k.name + ".expected";
    if (getenv("NUX_UPDATE_GOLDEN") != nullptr)
        WriteTextFile(expected, text);
    else
        EXPECT_EQ(text, ReadTextFile(expected));
#ifdef NUXRUN_PATH
    if (k.status >= 0) {
        RunResult r = RunProgram({NUXRUN_PATH, "-t", "10", c.object});
        EXPECT_EQ(r.status, k.status) << r.out << r.err;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Od, GoldenObjects,
    testing::Values(GoldenCase{"branch_od", "branch.for", {"-od"}, false, 0},
                    GoldenCase{"loop_if_call_od", "loop_if_call.for", {"-od"}, false, 3},
                    GoldenCase{"real_scale_od", "real_scale.for", {"-od"}, false, -1},
                    GoldenCase{"objects_od", "objects.for", {"-od"}, true, 3},
                    GoldenCase{"real_scale_od_fpi", "real_scale.for", {"-od", "-fpi"}, true, -1}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

#ifdef NUXRUN_PATH
// Programs that end with STOP 3 when every value is right, run by the
// loader: assignments, a DO loop, an IF and a CALL; a function's value
// used in an expression; COMMON elements by subscript; CHARACTER elements,
// substrings and concatenations through the unit's static temporaries;
// entry routines that each reach their own parameters; a record holding a
// UNION written and read back unformatted; short CHARACTER
// comparisons with constants the unit also assigns; comparisons just after
// a concatenation into an operand, and orderings of codes on both sides of
// 128 between variables.  At -od the dummy
// arguments' addresses stay in the frame and are loaded to reach them, in
// every unit.
TEST(CodegenProgram, RunsAndStopsWithThree) {
    for (const char* program : {"stop_three", "function_results", "common_subscripts", "char_temps",
                                "entry_dummies", "char_compare_fixed", "char_concat_compare",
                                "union_records"}) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{}, std::vector<std::string>{"-od"}}) {
            SCOPED_TRACE(std::string(program) + (options.empty() ? " default" : " -od"));
            Compiled c = Compile(std::string("tests/link/") + program + ".for", options);
            ASSERT_FALSE(c.object.empty()) << c.run.out;
            CheckObject(c, program);
            RunResult r = RunProgram({NUXRUN_PATH, "-t", "10", c.object});
            EXPECT_EQ(r.status, 3) << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("STOP 3"), std::string::npos) << r.out << r.err;
        }
    }
}

// .AND. and .OR. whose second test is reached from the first, a DOUBLE
// PRECISION narrowed to REAL from memory to memory, two function values
// subtracted (each read from its result, not its address), and at -od a
// main program generated block by block that keeps its caller's
// registers (the loader checks them).
TEST(CodegenProgram, ConditionsNarrowingFunctionValuesAndKeptRegisters) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-fpc"}, std::vector<std::string>{"-od", "-fpc"}}) {
        SCOPED_TRACE(options[0]);
        Compiled c = Compile("tests/link/flows_and_halves.for", options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        CheckObject(c, "flows_and_halves");
        RunResult r = RunProgram({NUXRUN_PATH, "-f", "FPC", "-t", "10", c.object});
        EXPECT_EQ(r.status, 3) << r.out << r.err;
    }
}

// Floating values on the x87 reach it through memory: a REAL temporary in
// no integer register, an INTEGER register stored before FILD, a value
// stored by FISTP before it goes to a register; the calls of PRINT stay
// direct calls when the integer registers are free.
TEST(CodegenProgram, X87ValuesPrintAsGfortranDoes) {
    struct Program {
        const char* source;
        std::vector<std::string> lines;
    };
    const Program programs[] = {
        {"tests/link/x87_values.for",
         {"   4.00000000       1.5000000000000000        3.50000000              10"}},
        {"tests/link/x87_print_calls.for",
         {"   3.0000000000000000     \n   3.0000000000000000     \n   3.50000000    "}},
    };
    struct Options {
        std::vector<std::string> options;
        const char* unit;
    };
    const Options sets[] = {{{"-fpi"}, "FPI"},
                            {{"-fpi87"}, "FPI87"},
                            {{"-od", "-fpi"}, "FPI"},
                            {{"-od", "-fpi87"}, "FPI87"}};
    for (const Program& p : programs) {
        for (const Options& k : sets) {
            SCOPED_TRACE(std::string(p.source) + " " + k.options.front() + " " + k.options.back());
            Compiled c = Compile(p.source, k.options);
            ASSERT_FALSE(c.object.empty()) << c.run.out;
            EXPECT_EQ(c.run.out.find("internal compiler error"), std::string::npos) << c.run.out;
            RunResult r = RunProgram({NUXRUN_PATH, "-f", k.unit, "-t", "10", c.object});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            for (const std::string& line : p.lines)
                EXPECT_NE(r.out.find(line), std::string::npos) << r.out << r.err;
        }
    }
}

// The program ends with status 0 and its /R/ block (printed by nuxrun -p)
// holds the bytes of block, for each set of options and its loader unit.
struct LoaderSet {
    std::vector<std::string> options;
    const char* unit;
};
void ExpectResultBlock(const std::string& source, const std::vector<LoaderSet>& sets,
                       const std::string& block) {
    for (const LoaderSet& k : sets) {
        std::string what = source;
        for (const std::string& option : k.options) what += " " + option;
        SCOPED_TRACE(what);
        Compiled c = Compile(source, k.options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        RunResult r = RunProgram({NUXRUN_PATH, "-f", k.unit, "-p", "R", "-t", "10", c.object});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(block), std::string::npos) << r.out << r.err;
    }
}

// A function's value is read from its result temporary, an intrinsic takes
// its first argument first, a passed intrinsic is its by-address form, and a
// byte or word division leaves its quotient: the /R/ block after the run,
// at -od and at the default level.
TEST(CodegenProgram, CallValuesAndQuotientsArriveInPlace) {
    // K = 108 (I4), X = 2.0 (R4), Y = 4.0 (R4), H = 24 (I2), G = -14 (I1).
    ExpectResultBlock("tests/link/call_values.for",
                      {{{"-od", "-fpi87"}, "FPI87"},
                       {{"-od", "-fpc"}, "FPC"},
                       {{"-fpi87"}, "FPI87"},
                       {{"-fpc"}, "FPC"}},
                      "000000: 6c 00 00 00 00 00 00 40 00 00 80 40 18 00 f2");
}

// Allocation that must reshape the code it chose: a LOGICAL held in a
// byte register across an x87 compare (FNSTSW AX), and a dummy argument's
// address sent to memory in the middle of the allocation while it still
// indexes reads of the bound.  Each program stops with 3 when right.
TEST(CodegenProgram, ValuesSurviveRegistersTheCodeNeeds) {
    struct Options {
        std::vector<std::string> options;
        const char* unit;
    };
    const Options sets[] = {{{"-fpc"}, "FPC"},
                            {{"-fpi"}, "FPI"},
                            {{"-fpi87"}, "FPI87"},
                            {{"-od", "-fpc"}, "FPC"},
                            {{"-od", "-fpi87"}, "FPI87"}};
    for (const char* program : {"x87_compare_status", "dummy_index_memory"}) {
        for (const Options& k : sets) {
            SCOPED_TRACE(std::string(program) + " " + k.options.front() + " " + k.options.back());
            Compiled c = Compile(std::string("tests/link/") + program + ".for", k.options);
            ASSERT_FALSE(c.object.empty()) << c.run.out;
            RunResult r = RunProgram({NUXRUN_PATH, "-f", k.unit, "-t", "10", c.object});
            EXPECT_EQ(r.status, 3) << r.out << r.err;
        }
    }
}

// A power of a computed base on the x87: (1.5 * 2.0) ** 0.5 leaves the
// REAL sqrt(3) in /R/ at every level.
TEST(CodegenProgram, X87PowerOfAProduct) {
    ExpectResultBlock("tests/link/x87_exchange.for",
                      {{{"-fpi"}, "FPI"}, {{"-fpi87"}, "FPI87"}, {{"-od", "-fpi87"}, "FPI87"}},
                      "000000: d7 b3 dd 3f");
}

// A run-time routine called again and again in one block stays a call of
// its name, and the status of READ is tested by its value: IOSTAT= lets
// the item through, END= is taken at the end of the file.  The comparison
// of a FUNCTION's value reads the value too (at the default level only:
// at -od the main program does not yet keep EDX for its caller).
TEST(CodegenProgram, CallValuesAreTestedAsValues) {
    struct Case {
        const char* source;
        std::vector<std::string> options;
        const char* output;
    };
    const char* io = " IOSTAT           0           5\n END\n";
    const Case cases[] = {
        {"tests/link/io_status_calls.for", {}, io},
        {"tests/link/io_status_calls.for", {"-od"}, io},
        {"tests/link/function_compare.for", {}, " NEGATIVE\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + (k.options.empty() ? "" : " " + k.options[0]));
        Compiled c = Compile(k.source, k.options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        RunResult r = RunProgram({NUXRUN_PATH, "-t", "10", c.object}, {},
                                 fs::path(c.object).parent_path().string());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, k.output) << r.err;
    }
}

// The program prints exactly the output and ends with status 0, at the
// default level and at -od, each with the extra options.
void ExpectPrintsAtBothLevels(const std::string& source, const std::string& output,
                              const std::vector<std::string>& extra = {}) {
    for (bool od : {false, true}) {
        std::vector<std::string> options = extra;
        if (od) options.push_back("-od");
        SCOPED_TRACE(source + (od ? " -od" : " default"));
        Compiled c = Compile(source, options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        RunResult r = RunProgram({NUXRUN_PATH, "-t", "10", c.object});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, output) << r.err;
    }
}

// Dummies beyond the four passed in registers are read through the
// addresses their callers pushed: each home of a stack parameter keeps the
// incoming slot above the return address (at -od too, where the routine is
// generated block by block), for every floating-point option and with
// CHARACTER lengths passed apart.  The output is gfortran's.
TEST(CodegenProgram, StackArgumentsReachTheirDummies) {
    const char* output =
        "         123        1234       12345     1234567\n"
        "   16.7500000       46.500000000000000     \n"
        " AXY         240\n";
    const struct {
        std::vector<std::string> options;
        const char* loader;
    } sets[] = {{{"-od", "-fpc"}, "FPC"},       {{"-od", "-fpi"}, "FPI"},
                {{"-od", "-fpi87"}, "FPI87"},   {{"-od", "-nodescriptor"}, "FPI87"},
                {{"-fpc"}, "FPC"},              {{"-fpi"}, "FPI"},
                {{"-nodescriptor"}, "FPI87"}};
    for (const auto& k : sets) {
        std::string what = "stack_arguments";
        for (const std::string& option : k.options) what += " " + option;
        SCOPED_TRACE(what);
        Compiled c = Compile("tests/link/stack_arguments.for", k.options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        CheckObject(c, what);
        RunResult r = RunProgram({NUXRUN_PATH, "-f", k.loader, "-t", "10", c.object});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, output) << r.err;
    }
}

// Records as I/O items go field by field from a base address held in a
// temporary (read through it, not taken as the temporary's own place):
// the output is gfortran's for the same source.
TEST(CodegenProgram, RecordItemsTransferTheirFields) {
    const std::string expected = ReadTextFile(std::string(TEST_SOURCE_DIR) + "/link/record_items.expected");
    ExpectPrintsAtBothLevels("tests/link/record_items.for", expected);
}

// Under WILD a branch to a DO loop's terminal statement from beyond the
// loop reaches the placed label (gfortran's values); no label is left
// unplaced or unfreed.
TEST(CodegenProgram, WildBranchReachesALoopsTerminalLabel) {
    ExpectPrintsAtBothLevels("tests/link/wild_loop.for", "          33           6\n", {"-wild"});
}

// A substring's descriptor is the CHARACTER temporary's static one: its
// length and its data pointer are written to it and read from it, whether
// printed alone, in a list or concatenated.
TEST(CodegenProgram, SubstringsReachTheirDescriptor) {
    const std::string output = " RTRAN   \n OFORT\n FORT-RAN" + std::string(12, ' ') + "           4\n";
    ExpectPrintsAtBothLevels("tests/link/substring_print.for", output);
}

// INDEX passed as an argument and called through the dummy, and called by
// name in the unit that passes it, reaches the loader's stand-in as the
// compiler passes CHARACTER arguments: descriptors by default, data
// pointers and lengths without them (nuxrun -n).
TEST(CodegenProgram, PassedIndexTakesTheCompilersCharacterArguments) {
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> loader;
    } forms[] = {{{}, {}}, {{"-nodescriptor"}, {"-n"}}};
    for (const auto& f : forms) {
        SCOPED_TRACE(f.options.empty() ? "descriptors" : "-nodescriptor");
        Compiled c = Compile("tests/link/passed_index.for", f.options);
        ASSERT_FALSE(c.object.empty()) << c.run.out;
        std::vector<std::string> run = {NUXRUN_PATH, "-t", "10"};
        run.insert(run.end(), f.loader.begin(), f.loader.end());
        run.push_back(c.object);
        RunResult r = RunProgram(run);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, "           3           4\n") << r.err;
    }
}
#endif

}  // namespace
