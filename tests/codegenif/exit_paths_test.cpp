// The ends of code generation through the compiler over the stand-in code
// generator (nux386_fake) and the trace tool: a clean
// source, a fatal message or break from the code generator, an error in a
// replay, a failed GenInit.  In every case GenStop (when started) and
// GenFini run once, no swap file is left, and only a clean source exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

const char kTwoUnits[] =
    "      SUBROUTINE S\n"
    "      END\n"
    "      PROGRAM P\n"
    "      INTEGER I\n"
    "      I = 1\n"
    "      END\n";

int Count(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos;
         at = text.find(line + "\n", at + 1))
        if (at == 0 || text[at - 1] == '\n') ++n;
    return n;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Files left in the scratch directory besides the source.
std::vector<std::string> Leftovers(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name != "t.for" && name != "t.err") names.push_back(name);
    }
    return names;
}

}  // namespace

TEST(CodegenEnds, EveryOutcome) {
    struct Case {
        const char* request;  // NUX_FAKE_GEN
        bool clean;
        int stops;  // GenStop lines in the trace
        const char* message;
    };
    const Case cases[] = {
        {"", true, 1, nullptr},
        {"fatal=1", false, 1, "fatal: stopped by the fake code generator"},
        {"fatal=2", false, 1, "fatal: stopped by the fake code generator"},
        {"break=1", false, 1, "fatal: Program interrupted from keyboard"},
        {"error=1", false, 1, "CP-07 error raised by the fake code generator"},
        {"init-fail", false, 0, "SM-02 error opening file t.obj"},
        // Written out as it is, then the fatal path.
        {"init-message", false, 0, "reported before start-up\n"},
        // GenStop's fatal message at the end of the file: inside the loop's
        // protected call after a clean file, outside it after an error.
        {"stop-fatal", false, 1, "fatal: stopped at GenStop"},
        {"error=1,stop-fatal", false, 1, "fatal: stopped at GenStop"},
    };
    for (const Case& c : cases) {
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/t.for", kTwoUnits);
        EnvList env{{"NUX_FAKE_GEN", c.request}, {"TMP", dir}};
        RunResult compiled = RunProgram({NUX386_FAKE_PATH, "t.for"}, env, dir);
        EXPECT_EQ(compiled.status == 0, c.clean) << c.request << "\n" << compiled.out;
        if (c.message) {
            EXPECT_TRUE(Has(compiled.out, c.message)) << c.request << compiled.out;
        }
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>{}) << c.request;

        RunResult traced = RunProgram({IC_DUMP_PATH, "--trace", "-q", "t.for"}, env, dir);
        EXPECT_EQ(Count(traced.out, "GenStop"), c.stops) << c.request << "\n" << traced.out;
        EXPECT_EQ(Count(traced.out, "GenFini"), 1) << c.request << "\n" << traced.out;
        EXPECT_EQ(Leftovers(dir), std::vector<std::string>{}) << c.request;
        std::filesystem::remove_all(dir);
    }
}

// An error in the checking pass: no replay, so the code generator is never
// set up and nothing is written.
TEST(CodegenEnds, ErrorInTheCheckingPass) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/t.for", "      PROGRAM P\n      GOTO 10\n      END\n");
    RunResult traced = RunProgram({IC_DUMP_PATH, "--trace", "-q", "t.for"}, {{"TMP", dir}}, dir);
    EXPECT_NE(traced.status, 0);
    EXPECT_EQ(Count(traced.out, "GenFini"), 0) << traced.out;
    EXPECT_FALSE(Has(traced.out, "GenInit")) << traced.out;
    std::filesystem::remove_all(dir);
}
