// A break may land at any poll of the code generator, whatever phase it is
// in (blocks half emitted, a routine half reduced).  Each poll in turn gets
// the break, in the compiler's own process: the run must end with the
// break message and an error status, free all it allocated and leave no
// object and no swap file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cg/progress.h"
#include "frontend/command_line.h"
#include "frontend/memory.h"
#include "platform/platform.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

int polls = 0;
int break_at = 0;

uint32_t BreakingClock() {
    if (++polls == break_at) plat::RaiseBreakFlag();
    return plat::TimerTicks();
}

// Two units, a loop, a branch, a call and a function, so that every phase
// has work.
const char* kSource =
    "      PROGRAM P\n"
    "      REAL A(10), S\n"
    "      INTEGER I\n"
    "      S = 0.0\n"
    "      DO 10 I = 1, 10\n"
    "        A(I) = F(REAL(I)) * 2.0\n"
    "        IF (A(I) .GT. 7.0) S = S + A(I)\n"
    "   10 CONTINUE\n"
    "      CALL SHOW(S, A)\n"
    "      END\n"
    "      REAL FUNCTION F(X)\n"
    "      F = X * X - 3.0 * X + 1.0\n"
    "      END\n"
    "      SUBROUTINE SHOW(S, A)\n"
    "      REAL S, A(10)\n"
    "      PRINT *, S, A(1), A(10)\n"
    "      END\n";

int Compile(const std::string& option, std::string* shown) {
    std::vector<std::string> args = {"nux386", "brk.for"};
    if (!option.empty()) args.push_back(option);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::testing::internal::CaptureStdout();
    int status = CompilerMain(static_cast<int>(args.size()), argv.data());
    *shown = ::testing::internal::GetCapturedStdout();
    return status;
}

TEST(CodegenBreak, AtEveryPollEndsCleanly) {
    std::string dir = MakeTempDir();
    fs::create_directory(dir + "/tmp");
    WriteTextFile(dir + "/brk.for", kSource);
    std::string home = fs::current_path();
    fs::current_path(dir);
    setenv("TMP", (dir + "/tmp").c_str(), 1);
    SetProgressClock(BreakingClock);
    for (const char* option : {"", "-od"}) {
        // Past the last poll the run is not broken and ends clean.
        for (break_at = 1;; ++break_at) {
            SCOPED_TRACE(std::string("break at poll ") + std::to_string(break_at) + " " + option);
            polls = 0;
            int32_t live_before = LiveAllocations;
            std::string shown;
            int status = Compile(option, &shown);
            EXPECT_EQ(LiveAllocations, live_before);
            EXPECT_TRUE(fs::is_empty(dir + "/tmp"));
            fs::remove(dir + "/brk.err");
            if (polls < break_at) {
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(fs::exists(dir + "/brk.obj"));
                break;
            }
            EXPECT_GE(status, 1);
            EXPECT_LT(status, 128);
            EXPECT_FALSE(fs::exists(dir + "/brk.obj"));
            EXPECT_NE(shown.find("CP-08 fatal: Program interrupted from keyboard"),
                      std::string::npos)
                << shown;
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GT(break_at, 10) << "the code generator hardly polls";
        fs::remove(dir + "/brk.obj");
    }
    SetProgressClock(nullptr);
    unsetenv("TMP");
    fs::current_path(home);
    fs::remove_all(dir);
}

}  // namespace
