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

TEST(BreakKey, StopsAfterTheCurrentStatement) {
    Scratch s;
    std::string fifo = s.dir + "/slow.for";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(s.dir.c_str()) != 0) _exit(127);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        execl(NUX386_PATH, NUX386_PATH, "slow.for", static_cast<char*>(nullptr));
        _exit(127);
    }
    int fd = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto put = [&](const char* text) { ASSERT_GT(write(fd, text, strlen(text)), 0); };
    put("      X = 1\n      Y = 2\n");
    // The handler is in place once the first statement is done.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    put("      Z = 3\n      W = 4\n");
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string out = s.Read("out.txt");
    ASSERT_TRUE(WIFEXITED(status)) << out;
    EXPECT_GE(WEXITSTATUS(status), 1);
    EXPECT_TRUE(Has(out, "*ERR* KO-05 program interrupted from keyboard")) << out;
    EXPECT_FALSE(Has(out, " 4 statements")) << out;
}
