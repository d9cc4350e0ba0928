// The compiler on a terminal, run under a pseudo-terminal as a user runs
// it: Japanese messages come out of the block in code page 932, and a
// terminal whose locale is UTF-8 is shown them as UTF-8; any other terminal
// gets the code page 932 bytes as they stand.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

struct TerminalRun {
    int status = -1;     // exit status, or -1 when the program did not exit
    std::string screen;  // everything written to the terminal
};

// Runs build/nux386 with its standard input, output and error on a fresh
// pseudo-terminal in raw mode (so the bytes are the program's own), with
// only PATH and the given variables in its environment.
TerminalRun RunOnTerminal(const std::vector<std::string>& args, const EnvList& env,
                          const std::string& cwd) {
    std::vector<std::string> argv{NUX386_PATH}, envs;
    argv.insert(argv.end(), args.begin(), args.end());
    const char* path = std::getenv("PATH");
    envs.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
    for (const auto& [name, value] : env) envs.push_back(name + "=" + value);
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(keep)) envs.push_back(std::string(keep) + "=" + value);
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(a.data());
    av.push_back(nullptr);
    for (auto& e : envs) ev.push_back(e.data());
    ev.push_back(nullptr);

    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &raw, &size);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty failed";
        return {};
    }
    if (pid == 0) {
        if (chdir(cwd.c_str()) == 0) execve(av[0], av.data(), ev.data());
        _exit(127);
    }

    TerminalRun run;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        int ready = poll(&p, 1, 20000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ADD_FAILURE() << "the program hangs on the terminal";
            kill(pid, SIGKILL);
            break;
        }
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EIO once the program has closed the terminal
        run.screen.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Offset of the first byte that does not belong to a well-formed UTF-8
// sequence, or npos.
size_t FirstBadUtf8Byte(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        unsigned b = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        if (b < 0x80)
            length = 1;
        else if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b >= 0xE0 && b <= 0xEF)
            length = 3;
        else if (b >= 0xF0 && b <= 0xF4)
            length = 4;
        if (length == 0 || i + length > text.size()) return i;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return i + k;
        i += length;
    }
    return std::string::npos;
}

TEST(Terminal, JapaneseMessagesAreUtf8OnAUtf8TerminalAndCodePage932Elsewhere) {
    const std::string usage_tail = " nux386 {- or /<option>} <file-spec> {- or /<option>}\n";
    struct Case {
        const char* locale;
        std::string usage;    // the usage line, with the line end before it
        std::string warning;  // the warning for the option zz
        bool utf8;
    } cases[] = {
        {"C.UTF-8", "\n 使用方法:" + usage_tail,
         "*WRN* CO-05 ｵﾌﾟｼｮﾝ'zz'は認識できない - 無視する\n", true},
        {"C", "\n \x8Eg\x97p\x95\xFB\x96@:" + usage_tail,
         "*WRN* CO-05 \xB5\xCC\xDF\xBC\xAE\xDD'zz'\x82\xCD\x94"
         "F\x8E\xAF\x82\xC5\x82\xAB\x82\xC8\x82\xA2 - \x96\xB3\x8E\x8B\x82\xB7\x82\xE9\n",
         false},
    };
    const std::string dir = MakeTempDir();
    WriteTextFile(dir + "/t.for", "      PROGRAM T\n      END\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const EnvList env = {{"ZLANG", "japanese"}, {"LC_ALL", c.locale}};

        TerminalRun usage = RunOnTerminal({}, env, dir);
        EXPECT_EQ(usage.status, 0);
        EXPECT_NE(usage.screen.find(c.usage), std::string::npos) << usage.screen;
        // The option list after it is the longest Japanese output there is.
        EXPECT_EQ(FirstBadUtf8Byte(usage.screen) == std::string::npos, c.utf8);

        TerminalRun warned = RunOnTerminal({"t.for", "-zz"}, env, dir);
        EXPECT_NE(warned.screen.find(c.warning), std::string::npos) << warned.screen;
    }
    std::filesystem::remove_all(dir);
}

// The locale's character set is also read from the variables' names, so a
// UTF-8 terminal whose locale is not installed still gets UTF-8; LC_ALL,
// then LC_CTYPE, then LANG decides, as for the C library.
TEST(Terminal, Utf8FromTheLocaleNameWhenTheLocaleIsMissing) {
    const std::string utf8_usage = "\n 使用方法: nux386";
    const std::string cp932_usage = "\n \x8Eg\x97p\x95\xFB\x96@: nux386";
    struct Case {
        EnvList env;
        bool utf8;
    } cases[] = {
        {{{"LANG", "ja_JP.UTF-8"}}, true},
        {{{"LC_ALL", "ja_JP.utf8"}}, true},
        {{{"LANG", "ja_JP.UTF-8@cjk"}}, true},
        {{{"LANG", "ja_JP.SJIS"}, {"LC_CTYPE", "xx_XX.UTF-8"}}, true},
        {{{"LANG", "ja_JP.SJIS"}}, false},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_CTYPE", "ja_JP.eucJP"}}, false},
        {{{"LANG", "ja_JP"}}, false},
    };
    const std::string dir = MakeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env.back().first + "=" + c.env.back().second);
        TerminalRun usage = RunOnTerminal({}, c.env, dir);
        EXPECT_EQ(usage.status, 0);
        EXPECT_NE(usage.screen.find(c.utf8 ? utf8_usage : cp932_usage), std::string::npos)
            << usage.screen;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
