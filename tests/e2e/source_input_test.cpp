// Fixed-form source lines, INCLUDE files and their search, the message
// language and the break key, through the real program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/run_program.h"

namespace {

struct Scratch {
    std::string dir = MakeTempDir();
    void Write(const std::string& name, const std::string& text) {
        WriteTextFile(dir + "/" + name, text);
    }
    void MakeDir(const std::string& name) { mkdir((dir + "/" + name).c_str(), 0755); }
    RunResult Run(const std::vector<std::string>& args, const EnvList& env = {}) {
        return RunCompiler(args, env, dir);
    }
    std::string Read(const std::string& name) { return ReadTextFile(dir + "/" + name); }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The statement count of the summary line, or -1.
int Statements(const std::string& out) {
    size_t at = out.find(": ");
    while (at != std::string::npos) {
        size_t end = out.find(" statements,", at);
        if (end != std::string::npos && end > at) {
            std::string n = out.substr(at + 2, end - at - 2);
            if (n.find_first_not_of("0123456789") == std::string::npos) return std::stoi(n);
        }
        at = out.find(": ", at + 1);
    }
    return -1;
}

}  // namespace

TEST(SourceLines, KindsOfLines) {
    Scratch s;
    s.Write("k.for",
            "C comment\n"
            "      X = 1\n"
            "     1Y = 2\n"  // continuation: not a statement
            "     0Z = 3\n"  // "0" in column 6: an initial line
            "\tA = 1\n"      // a tab in columns 1-6: initial line
            "\n"             // blank: listed like a comment
            "   10 CONTINUE\n"
            "D     DEBUG = 1\n"  // dropped without __debug__
            "      ! only a comment\n"
            "\t1B = 2\n");  // tab then "1": initial line, text "1B = 2"
    RunResult r = s.Run({"k.for", "-list", "-ext"});
    EXPECT_EQ(Statements(r.out), 5) << r.out;
    EXPECT_TRUE(Has(r.out, "*EXT* CC-08 D in column 1 is not FORTRAN 77 standard")) << r.out;
    EXPECT_TRUE(Has(r.out, "*EXT* CC-07 end-of-line comment is not FORTRAN 77 standard")) << r.out;
    std::string listing = s.Read("k.lst");
    EXPECT_TRUE(Has(listing, "\n      6 \r")) << listing;
    EXPECT_FALSE(Has(listing, "DEBUG")) << listing;
    EXPECT_TRUE(Has(listing, "      3      1Y = 2\r")) << listing;

    RunResult d = s.Run({"k.for", "-list", "-define=__debug__"});
    EXPECT_EQ(Statements(d.out), 6) << d.out;
    EXPECT_TRUE(Has(s.Read("k.lst"), "      8 D     DEBUG = 1\r"));
}

TEST(SourceLines, LineLengthCutsColumns) {
    Scratch s;
    // Blank up to column 72, then "!": a comment only when the line is 132 long.
    s.Write("c.for", std::string(72, ' ') + "! past column 72\n" + std::string(140, 'C') + "\n");
    RunResult r72 = s.Run({"c.for", "-ext", "-list"});
    EXPECT_FALSE(Has(r72.out, "CC-07")) << r72.out;
    // A line is read up to 132 characters and listed as read, in pieces of
    // at most 131 characters behind the carriage control.
    EXPECT_TRUE(Has(s.Read("c.lst"),
                    "\n      2 " + std::string(123, 'C') + "\r\n" + std::string(9, 'C') + "\r"));
    RunResult r132 = s.Run({"c.for", "-ext", "-xline"});
    EXPECT_TRUE(Has(r132.out, "c.for(1): *EXT* CC-07")) << r132.out;
}

TEST(Include, NestedFilesAreListedWithPlusUnderIncList) {
    Scratch s;
    s.MakeDir("inc");
    s.Write("main.for", "      X = 1\n*$include a\n      Y = 2\n");
    s.Write("inc/a.for", "      A = 1\n*$include b.for\n*$endif\n");
    s.Write("inc/b.for", "      B = 1\n");
    RunResult r = s.Run({"main.for", "-list", "-inclist", "-incpath=inc"});
    EXPECT_EQ(Statements(r.out), 4) << r.out;
    // A message inside an included file names it and its own line.
    EXPECT_TRUE(Has(r.out, "inc\\a.for(3): *ERR* CO-08")) << r.out;
    std::string listing = s.Read("main.lst");
    EXPECT_TRUE(Has(listing, "      1+      A = 1\r")) << listing;
    EXPECT_TRUE(Has(listing, "      1+      B = 1\r")) << listing;
    EXPECT_TRUE(Has(listing, "      3       Y = 2\r")) << listing;

    s.Run({"main.for", "-list", "-incpath=inc"});
    listing = s.Read("main.lst");
    EXPECT_FALSE(Has(listing, "A = 1")) << listing;
    EXPECT_TRUE(Has(listing, "*ERR* CO-08")) << listing;  // messages still reach it
    EXPECT_TRUE(Has(listing, "      3       Y = 2\r")) << listing;
}

TEST(Include, SearchOrder) {
    // The name as written, then each INCPath directory, then FINCLUDE; the
    // three copies differ in their number of statements.
    Scratch s;
    s.MakeDir("one");
    s.MakeDir("two");
    s.Write("m.for", "*$include x\n");
    s.Write("x.for", "      A = 1\n");
    s.Write("one/x.for", "      A = 1\n      B = 1\n");
    s.Write("two/x.for", "      A = 1\n      B = 1\n      C = 1\n");
    EnvList env{{"FINCLUDE", s.dir + "/two"}};
    EXPECT_EQ(Statements(s.Run({"m.for", "-incpath=nothere;one"}, env).out), 1);
    unlink((s.dir + "/x.for").c_str());
    EXPECT_EQ(Statements(s.Run({"m.for", "-incpath=nothere;one"}, env).out), 2);
    EXPECT_EQ(Statements(s.Run({"m.for"}, env).out), 3);
    RunResult none = s.Run({"m.for"});
    EXPECT_TRUE(Has(none.out, "*ERR* SM-02 error opening file x.for - No such file or directory"))
        << none.out;
}

TEST(Include, RecursionAndLimits) {
    Scratch s;
    // By name, and by identity through a second name.
    s.Write("self.for", "      A = 1\n*$include self\n      B = 1\n");
    RunResult r = s.Run({"self.for"});
    EXPECT_TRUE(Has(r.out, "self.for(2): *ERR* CO-01 self is already being included")) << r.out;
    EXPECT_EQ(Statements(r.out), 2);
    ASSERT_EQ(symlink("self.for", (s.dir + "/alias.for").c_str()), 0);
    s.Write("loop.for", "*$include alias\n");
    s.Write("self.for", "      A = 1\n*$include loop\n");
    RunResult id = s.Run({"loop.for"});
    EXPECT_TRUE(Has(id.out, "*ERR* CO-01 loop is already being included")) << id.out;

    // A chain deeper than 32 open files.
    for (int i = 1; i <= 40; ++i)
        s.Write("f" + std::to_string(i) + ".for",
                "*$include f" + std::to_string(i + 1) + "\n      X = 1\n");
    RunResult deep = s.Run({"f1.for"});
    EXPECT_TRUE(Has(deep.out, "*ERR* SM-02 error opening file f33.for - Too many open files"))
        << deep.out;
    EXPECT_EQ(Statements(deep.out), 32);

    // A name past the limit is refused whole, never cut to another name.
    std::string longname(200, 'n');
    RunResult lr = s.Run({longname});
    std::string joined;  // the terminal breaks lines at 79 characters
    for (char c : lr.out)
        if (c != '\n') joined += c;
    EXPECT_TRUE(
        Has(joined, "*ERR* SM-02 error opening file " + longname + ".for - File name too long"))
        << lr.out;
    EXPECT_GE(lr.status, 1);
}

// What is compiled or included must be a regular file: a FIFO without a
// writer and a device that never ends are refused at once, not read.
TEST(Include, OnlyRegularFiles) {
    Scratch s;
    ASSERT_EQ(mkfifo((s.dir + "/fifo.inc").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", (s.dir + "/zero.inc").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (s.dir + "/zero.for").c_str()), 0);
    ASSERT_EQ(symlink("fifo.inc", (s.dir + "/fifo.for").c_str()), 0);
    s.Write("inc.for", "      INCLUDE 'zero.inc'\n      INCLUDE 'fifo.inc'\n      END\n");
    // timeout ends a compiler that hangs (status 124).
    auto run = [&](const char* name) {
        return RunProgram({"/usr/bin/timeout", "10", NUX386_PATH, "-syntax", name}, {}, s.dir);
    };
    RunResult r = run("inc.for");
    EXPECT_TRUE(Has(r.out, "inc.for(1): *ERR* SM-02 error opening file zero.inc - not a regular file"))
        << r.out;
    EXPECT_TRUE(Has(r.out, "inc.for(2): *ERR* SM-02 error opening file fifo.inc - not a regular file"))
        << r.out;
    EXPECT_EQ(r.status, 2);
    for (const char* main : {"zero.for", "fifo.for"}) {
        RunResult m = run(main);
        EXPECT_TRUE(Has(m.out, std::string("*ERR* SM-02 error opening file ") + main +
                                   " - not a regular file"))
            << m.out;
        EXPECT_GE(m.status, 1);
        EXPECT_LT(m.status, 124);
    }
}

TEST(Language, JapaneseTexts) {
    Scratch s;
    RunResult utf8 = s.Run({}, {{"ZLANG", "japanese"}, {"LC_ALL", "C.UTF-8"}});
    EXPECT_TRUE(Has(utf8.out, " 使用方法: nux386 {- or /<option>} <file-spec>")) << utf8.out;
    EXPECT_TRUE(Has(utf8.out, "ﾘｽﾄﾌｧｲﾙの生成")) << utf8.out;
    EXPECT_EQ(utf8.status, 0);
    // Without a UTF-8 terminal the bytes are code page 932 as the block holds them.
    RunResult raw = s.Run({}, {{"ZLANG", "JAPANESE"}});
    EXPECT_TRUE(Has(raw.out, " \x8e\x67\x97\x70\x95\xfb\x96\x40: nux386")) << raw.out;
    for (const char* english : {"english", "0", "FRENCH"}) {
        RunResult e = s.Run({}, {{"ZLANG", english}, {"LC_ALL", "C.UTF-8"}});
        EXPECT_TRUE(Has(e.out, " Usage: nux386")) << english;
    }
}

// The break key, and the end requests of the system and of a closed
// terminal, stop the compilation after the current statement: the swap file
// goes, no object is left, the status is an error and the message names
// the cause.  The signal comes once the swap file exists.
TEST(BreakKey, StopsAfterTheCurrentStatementAndLeavesNoFile) {
    Scratch s;
    // The first unit is long, so its swap file stays long enough to be seen
    // however loaded the machine; the many units after it keep the compiler
    // busy well past the signal.
    std::string text = "      SUBROUTINE FIRST(X)\n";
    for (int i = 0; i < 20000; ++i) text += "      X = X * " + std::to_string(i) + ".0 + 1.0\n";
    text += "      END\n";
    for (int u = 0; u < 2000; ++u) {
        text += "      SUBROUTINE S" + std::to_string(u) + "(X)\n";
        for (int i = 0; i < 50; ++i) text += "      X = X + " + std::to_string(i) + ".0\n";
        text += "      END\n";
    }
    s.Write("slow.for", text);
    s.MakeDir("tmp");
    std::string tmp = s.dir + "/tmp";
    struct Case {
        int signal_number;
        const char* message;
    };
    for (Case c : {Case{SIGINT, "*ERR* KO-05 program interrupted from keyboard"},
                   Case{SIGTERM, "*ERR* CP-07 program interrupted by SIGTERM"},
                   Case{SIGHUP, "*ERR* CP-07 program interrupted by SIGHUP"}}) {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(s.dir.c_str()) != 0) _exit(127);
            int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            std::string tmp_env = "TMP=" + tmp;
            char* env[] = {const_cast<char*>(tmp_env.c_str()), const_cast<char*>("LANG=C"),
                           nullptr};
            execle(NUX386_PATH, NUX386_PATH, "slow.for", static_cast<char*>(nullptr), env);
            _exit(127);
        }
        std::string swap = tmp + "/__nux__.vma";
        int status = 0;
        bool ended = false;
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (access(swap.c_str(), F_OK) != 0 && !ended && std::chrono::steady_clock::now() < give_up) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(ended) << "the compilation ended before its swap file was seen\n"
                            << s.Read("out.txt");
        kill(pid, c.signal_number);
        waitpid(pid, &status, 0);
        std::string out = s.Read("out.txt");
        ASSERT_TRUE(WIFEXITED(status)) << c.message << "\n" << out;
        EXPECT_GE(WEXITSTATUS(status), 1);
        // A signal that lands while the code generator works a unit ends
        // the run with the code generator's own break message.
        EXPECT_TRUE(Has(out, c.message) || Has(out, "CP-08 fatal: Program interrupted from keyboard"))
            << out;
        int statements = Statements(out);
        EXPECT_GE(statements, 0) << out;
        EXPECT_LT(statements, 20002 + 2000 * 52) << out;
        EXPECT_FALSE(FileExists(swap)) << c.message;
        EXPECT_FALSE(FileExists(s.dir + "/slow.obj")) << c.message;
    }
}
