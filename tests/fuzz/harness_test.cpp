// The compiler target's harness, through its replay program: each check
// makes the run abort when the test hook leaves what it must catch, and an
// INCLUDE of a name outside the run's own files is refused unread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace {

class FuzzHarness : public ::testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Input(const std::string& text) {
        std::string path = dir_ + "/input.for";
        WriteTextFile(path, text);
        return path;
    }
    std::string dir_ = MakeTempDir();
};

const std::string kProgram = "      PRINT *, 'fuzz'\n      END\n";

TEST_F(FuzzHarness, EachCheckAbortsTheRun) {
    struct Case {
        const char* fault;
        const char* report;
    };
    for (const Case& c : {Case{"tmp-file", "file left in TMP: __nux__.vma"},
                          Case{"work-file", "unexpected file left: fuzz.tmp"},
                          Case{"allocation", "live allocations 1, expected 0"}}) {
        SCOPED_TRACE(c.fault);
        // An aborted run leaves its private directory: in ours.
        RunResult r = RunProgram({FUZZ_REPLAY_COMPILER_PATH, Input(kProgram)},
                                 {{"NUX_FUZZ_TEST_FAULT", c.fault}, {"TMPDIR", dir_}});
        EXPECT_EQ(r.status, -1);  // aborted
        EXPECT_NE(r.err.find(std::string("nux fuzz harness: ") + c.report), std::string::npos)
            << r.err;
        std::filesystem::remove(dir_ + "/input.for");  // the rest goes in TearDown
    }
    RunResult clean = RunProgram({FUZZ_REPLAY_COMPILER_PATH, Input(kProgram)});
    EXPECT_EQ(clean.status, 0) << clean.err;
}

TEST_F(FuzzHarness, IncludeOutsideTheRunsFilesIsUnreadable) {
    std::string outside = dir_ + "/outside.fi";
    WriteTextFile(outside, "      X = 1\n");
    RunResult r =
        RunProgram({FUZZ_REPLAY_COMPILER_PATH, Input("*fuzz: syntax\n      INCLUDE '" + outside +
                                                     "'\n      INCLUDE 'part.fi'\n      END\n"
                                                     "*fuzz-include: part.fi\n      Y = 2\n")},
                   {{"NUX_FUZZ_SHOW", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    // One message, for the outside name; part.fi is read.
    EXPECT_NE(r.out.find("fuzz.for(1): *ERR* SM-02 error opening file " + dir_), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("1 errors"), std::string::npos) << r.out;
}

}  // namespace
