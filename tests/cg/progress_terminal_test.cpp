// The status line through the gen_script tool on a pseudo-terminal: with
// ZCGBLIPON it shows the title and the routine's name on standard error;
// without a terminal nothing is drawn.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const char kScript[] =
    "GenInit 0 0 50 3\nsym COMPUTE\nGenStart\nGenDefineSegment 2 0 \"_DATA\" 4\nGenSetSegment 2\n"
    "GenBeginProc COMPUTE 5\nGenDataInteger 1 5\nGenReturnValue none 17\nGenStop\nGenFini\n";

std::string WriteScript() {
    char name[] = "/tmp/blipsXXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return "";
    if (write(fd, kScript, sizeof kScript - 1) < 0) name[0] = '\0';
    close(fd);
    return name;
}

// Runs the tool with standard error on a pseudo-terminal; returns what
// the terminal received.
std::string RunOnTerminal(const std::string& script, const char* blipon) {
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (blipon != nullptr)
            setenv("ZCGBLIPON", blipon, 1);
        else
            unsetenv("ZCGBLIPON");
        freopen("/dev/null", "w", stdout);
        execl(GEN_SCRIPT_PATH, GEN_SCRIPT_PATH, script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string out;
    char buffer[1024];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    return out;
}

TEST(ProgressTerminal, TheStatusLineShowsTitleAndRoutineOnlyWithZcgblipon) {
    std::string script = WriteScript();
    ASSERT_FALSE(script.empty());
    std::string on = RunOnTerminal(script, "1");
    EXPECT_NE(on.find("TOLVAN Code Generator --------"), std::string::npos) << on;
    EXPECT_NE(on.find("COMPUTE"), std::string::npos);
    EXPECT_NE(on.find('D'), std::string::npos);
    EXPECT_EQ(RunOnTerminal(script, nullptr).find("TOLVAN"), std::string::npos);
    unlink(script.c_str());
}

}  // namespace
