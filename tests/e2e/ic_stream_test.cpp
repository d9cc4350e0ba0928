// The intermediate code of clean sources, as ic_dump decodes it from the
// hook that stands in for code generation: golden streams beside their
// sources, and the life of the swap file (present while a unit is handed
// over, gone afterwards and on every way out).
//
// Regenerate the goldens with NUX_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/ic/";

std::vector<std::string> SwapFilesIn(const std::string& dir) {
    std::vector<std::string> found;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("__nux__.vm", 0) == 0) found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

class IcGolden : public testing::TestWithParam<const char*> {};

TEST_P(IcGolden, DecodedStreamMatches) {
    std::string dir = ExpectIcGolden(kFixtures, GetParam());
    EXPECT_TRUE(SwapFilesIn(dir).empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IcGolden,
                         testing::Values("constants", "folding", "io_fields", "omitted_args", "operators",
                                         "types", "unary"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

const char kCleanSource[] =
    "      PROGRAM CLEAN\n"
    "      I = 1\n"
    "      X = I + 2.5\n"
    "      END\n";

// Both passes run; the hook sees the swap file, nothing is left after it,
// and the object file is written.
TEST(IcStream, CleanSourceGoesThroughBothPasses) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/clean.for", kCleanSource);
    RunResult r = RunIcDump(dir, "clean.for");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("unit FMAIN\nswap file __nux__.vma\n"), std::string::npos) << r.out;
    EXPECT_TRUE(SwapFilesIn(dir).empty());

    RunResult c = RunCompiler({"clean.for"}, {{"TMP", dir}}, dir);
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_TRUE(SwapFilesIn(dir).empty());
    EXPECT_TRUE(FileExists(dir + "/clean.obj"));
}

// A fatal error or the break key raised while the unit is handed over
// leaves no swap file behind.
TEST(IcStream, WaysOutOfTheHookLeaveNoSwapFile) {
    struct Case {
        const char* option;
        const char* message;
    };
    for (const Case& c : {Case{"--fatal-in-unit=1", "CP-08"}, Case{"--break-in-unit=1", "KO-05"}}) {
        SCOPED_TRACE(c.option);
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/clean.for", kCleanSource);
        RunResult r = RunIcDump(dir, "clean.for", {c.option});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("swap file __nux__.vma"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_TRUE(SwapFilesIn(dir).empty());
    }
}

// A swap file name already taken in TMP (another compiler's file, or a
// symlink planted there) is passed over for the next letter and left as
// it was.
TEST(IcStream, TakenSwapFileNameIsLeftAlone) {
    for (bool link : {false, true}) {
        SCOPED_TRACE(link ? "symlink" : "file");
        std::string dir = MakeTempDir();
        std::string taken = dir + "/__nux__.vma";
        std::string victim = dir + "/victim";
        WriteTextFile(victim, "keep me");
        if (link)
            ASSERT_EQ(symlink(victim.c_str(), taken.c_str()), 0);
        else
            WriteTextFile(taken, "another compiler's");
        WriteTextFile(dir + "/clean.for", kCleanSource);
        RunResult r = RunIcDump(dir, "clean.for");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("unit FMAIN\nswap file __nux__.vmb\n"), std::string::npos) << r.out;
        EXPECT_EQ(SwapFilesIn(dir), std::vector<std::string>{"__nux__.vma"});
        EXPECT_EQ(ReadTextFile(victim), "keep me");
        if (link) {
            char target[4096] = {};
            ASSERT_GT(readlink(taken.c_str(), target, sizeof target - 1), 0);
            EXPECT_EQ(std::string(target), victim);
        } else {
            EXPECT_EQ(ReadTextFile(taken), "another compiler's");
        }
    }
}

// The stream's line fields hold 16 bits: a source past line 65535 still
// compiles, its line numbers wrapping, and the stream stays valid.
TEST(IcStream, LinesPastSixteenBitsWrap) {
    std::string source = "      PROGRAM LONG\n";
    for (int i = 0; i < 65540; ++i) source += "      X = 1.0\n";
    source += "      END\n";
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/long.for", source);
    RunResult r = RunIcDump(dir, "long.for");
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 2000);
    EXPECT_EQ(r.out.find("SM-04"), std::string::npos);
    // Line 65536 is written as 0.
    EXPECT_NE(r.out.find("IC_STMT_LINE 65535\n"), std::string::npos);
    EXPECT_NE(r.out.find("IC_STMT_LINE 0\nIC_PUSH_CONST"), std::string::npos);
}

}  // namespace
