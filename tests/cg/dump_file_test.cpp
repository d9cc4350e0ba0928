// The dump file: created 0600, reused only as the user's own regular
// file, never through a symlink; standard output otherwise.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cg/dumps.h"

namespace {

// Points the dump at a name inside a fresh directory for each test, then reads the result back
// from disk. SetUp creates nothing at that name, so the test decides what stands there before
// OpenDumpFile runs. TearDown closes the dump first, then gives the name a fixed value again and
// removes what the test left.
class DumpFile : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/cgdumpXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        name = dir + "/cgdump.tmp";
        SetDumpFileName(name.c_str());
    }
    void TearDown() override {
        CloseDumpFile();
        SetDumpFileName("/tmp/cgdump.tmp");
        // Either unlink may find nothing to remove; both come before rmdir, which only removes an
        // empty directory.
        unlink(name.c_str());
        unlink((dir + "/target").c_str());
        rmdir(dir.c_str());
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string dir, name;
};

TEST_F(DumpFile, ANewFileIsPrivateAndTakesTheDump) {
    ASSERT_TRUE(OpenDumpFile());
    DumpText("line\n");
    CloseDumpFile();
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Read(name), "line\n");
    ASSERT_TRUE(OpenDumpFile());  // the user's own file is reused, emptied
    DumpText("again\n");
    CloseDumpFile();
    EXPECT_EQ(Read(name), "again\n");
}

TEST_F(DumpFile, ASymlinkAtTheNameIsLeftAlone) {
    std::string target = dir + "/target";
    { std::ofstream(target) << "keep\n"; }
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    EXPECT_FALSE(OpenDumpFile());
    // The open was refused, so the text must go to standard output; the capture has to start
    // before the write.
    testing::internal::CaptureStdout();
    DumpText("to standard output\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to standard output\n");
    EXPECT_EQ(Read(target), "keep\n");
}

}  // namespace
