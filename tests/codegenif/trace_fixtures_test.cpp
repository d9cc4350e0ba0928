// The replay through the stand-in code generator's trace: each fixture
// NAME.for is compiled by ic_dump --trace once per "C run:" line at its
// head (the options of that run), and the traces, each under a line
// "== run: OPTIONS", are compared with NAME.trace beside it.
// NUX_UPDATE_GOLDEN=1 rewrites the goldens instead; review the diff.  A
// fault of the stand-in (a misuse of the interface, or a handler not built
// yet) fails the fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/codegenif/fixtures/";

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The option texts of the fixture's runs; one run without options when it
// names none.
std::vector<std::string> Runs(const std::string& source) {
    std::vector<std::string> runs;
    std::istringstream in(source);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("C run:", 0) != 0) break;
        std::string options = line.substr(6);
        options.erase(0, options.find_first_not_of(' '));
        runs.push_back(options);
    }
    if (runs.empty()) runs.push_back("");
    return runs;
}

// A unit may end at the stand-in whose fault line begins with allowed.
void ExpectTraceGolden(const std::string& fixtures, const std::string& name,
                       const std::string& allowed = "") {
    SCOPED_TRACE(name);
    std::string source = ReadTextFile(fixtures + name + ".for");
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/" + name + ".for", source);
    std::string traces;
    for (const std::string& options : Runs(source)) {
        std::vector<std::string> argv{IC_DUMP_PATH, "--trace", "-q", "-nowa"};
        for (const std::string& w : Split(options)) argv.push_back(w);
        argv.push_back(name + ".for");
        RunResult r = RunProgram(argv, {{"TMP", dir}}, dir);
        EXPECT_TRUE(r.status == 0 || (!allowed.empty() && r.status == 100)) << options << "\n" << r.out << r.err;
        for (size_t at = r.out.find("fault:"); at != std::string::npos; at = r.out.find("fault:", at + 1))
            EXPECT_TRUE(!allowed.empty() && r.out.compare(at, allowed.size(), allowed) == 0)
                << options << "\n" << r.out;
        traces += "== run: " + options + "\n" + r.out;
    }
    std::string golden = fixtures + name + ".trace";
    if (std::getenv("NUX_UPDATE_GOLDEN")) WriteTextFile(golden, traces);
    EXPECT_EQ(traces, ReadTextFile(golden));
    std::filesystem::remove_all(dir);
}

}  // namespace

TEST(TraceFixtures, EveryFixture) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(kFixtures))
        if (e.path().extension() == ".for") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) ExpectTraceGolden(kFixtures, name);
}

// A statement function's value variable is declared with the unit's
// storage, CHARACTER ones as descriptors, before the body: the trace holds
// these lines in this order, and the unit replays whole.
TEST(TraceFixtures, StatementFunctionStorage) {
    struct Case {
        const char* options;
        const char* source;
        std::vector<std::string> lines;
    };
    const char* statement_function =
        "      SUBROUTINE S(N)\n"
        "      INTEGER N, K, SQ\n"
        "      CHARACTER*4 C, T\n"
        "      SQ(K) = K * K\n"
        "      T(C) = C\n"
        "      N = 1\n"
        "      END\n";
    const Case cases[] = {
        {"", statement_function,
         {"symbol S4 \"T\"", "GenAutoDecl S4 28", "symbol S2 \"SQ\"", "GenAutoDecl S2 5",
          "GenControl O_LABEL_RETURN"}},
    };
    std::string dir = MakeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + "\n" + c.source);
        WriteTextFile(dir + "/case.for", c.source);
        std::vector<std::string> argv{IC_DUMP_PATH, "--trace", "-q", "-nowa"};
        for (const std::string& w : Split(c.options)) argv.push_back(w);
        argv.push_back("case.for");
        RunResult r = RunProgram(argv, {{"TMP", dir}}, dir);
        EXPECT_EQ(r.out.find("fault:"), std::string::npos) << r.out;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            size_t found = r.out.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << r.out;
            at = found + line.size();
        }
    }
    std::filesystem::remove_all(dir);
}

// A STRUCTURE keeps its debug type whole: a writer's handle above 65,535
// (the stand-in numbers them from 70,000 here) still names the one type
// both records share.
TEST(DebugSymbols, StructureHandleAboveSixteenBits) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/t.for",
                  "      SUBROUTINE S\n"
                  "      STRUCTURE /PT/\n"
                  "        INTEGER X\n"
                  "      END STRUCTURE\n"
                  "      RECORD /PT/ P, Q\n"
                  "      P.X = 1\n"
                  "      Q.X = 2\n"
                  "      END\n");
    RunResult r = RunProgram({IC_DUMP_PATH, "--trace", "-q", "-d2", "t.for"},
                             {{"NUX_FAKE_GEN", "debug-base=70000"}, {"TMP", dir}}, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t made = r.out.find(" = struct ");
    ASSERT_NE(made, std::string::npos) << r.out;
    std::string handle = r.out.substr(r.out.rfind("debug D", made) + 6, made - r.out.rfind("debug D", made) - 6);
    EXPECT_GT(std::stoul(handle.substr(1)), 65535u) << r.out;
    size_t uses = 0;
    for (size_t at = r.out.find(" type " + handle + " "); at != std::string::npos;
         at = r.out.find(" type " + handle + " ", at + 1))
        ++uses;
    EXPECT_EQ(uses, 2u) << r.out;
    EXPECT_EQ(r.out.find(" = struct ", made + 1), std::string::npos) << "described twice\n" << r.out;
    std::filesystem::remove_all(dir);
}
