// The driver's command line through the real pem386: every option row with
// the directive lines it writes and what it passes on to the compiler, the
// command text from PEM386 and the tail, and how tokens are split.
#include "driver_fixture.h"

namespace {

struct OptionCase {
    std::string command;     // the command text after "a.for /c /fd"
    std::string directives;  // the kept directive file
    std::string passed;      // the compiler's third argument
};

const std::string kTail = "system dos4g\r\nname a\r\nfile a\r\n";

const OptionCase kOptionCases[] = {
    {"", kTail, ""},
    {"/fm", "option map\r\n" + kTail, ""},
    {"-FM=x.map /fm#y", "option map=x.map\r\noption map=y\r\n" + kTail, ""},
    {"/fmx", kTail, " /fmx"},
    {"/fe=prog /fe#p2", "name prog\r\nname p2\r\nsystem dos4g\r\nfile a\r\n", ""},
    {"/fe", kTail, " /fe"},
    {"/fi=more.lnk", "@more.lnk\r\n" + kTail, ""},
    {"/fi", kTail, " /fi"},
    {"/fo=obj\\", "system dos4g\r\nname a\r\nfile obj\\a.obj\r\n", " /fo=obj\\"},
    {"/fo=x.o", "system dos4g\r\nname a\r\nfile x.o\r\n", " /fo=x.o"},
    {"/fo=c:out\\*.o", "system dos4g\r\nname a\r\nfile c:out\\a.o\r\n", " /fo=c:out\\*.o"},
    {"/fo=\"o d\\\"", "system dos4g\r\nname a\r\nfile \"o d\\\".obj\r\n", " /fo=\"o d\\\""},
    {"/fx /FFF", kTail, " /fx /FFF"},
    {"/l=win /L#nt", "system nt\r\nname a\r\nfile a\r\n", ""},
    {"/l /lx", kTail, " /l /lx"},
    {"/k=8192 /k4", "option stack=8192\r\n" + kTail, " /k4"},
    {"/\"option eliminate\" -\"op q\"", "option eliminate\r\nop q\r\n" + kTail, ""},
    {"/d2 /hd", "debug dwarf\r\n" + kTail, " /d2 /hd"},
    {"/hd /d2", "debug dwarf\r\n" + kTail, " /hd /d2"},
    {"/d1 /d2", "debug dwarf\r\n" + kTail, " /d1 /d2"},
    {"/hw", "debug tolvan all\r\n" + kTail, " /hw"},
    {"/hc", "debug codeview\r\n" + kTail, " /hc"},
    {"/hD /HC /d3", kTail, " /hD /HC /d3"},
    {"/q", "option quiet\r\n" + kTail, " /q"},
    {"/QUIET", "option quiet\r\n" + kTail, " /QUIET"},
    {"/quiets", kTail, " /quiets"},
    {"/y /p /C", kTail, ""},
    {"/yx /px /cc /bw", kTail, " /yx /px /cc /bw"},
    {"/ / -", kTail, ""},
    // A closing quote ends the token.
    {"/d\"x y\"", kTail, " /d\"x y\""},
    {"a.for/d2-ox", "debug dwarf\r\n" + kTail, " /d2 -ox"},
    {"/fm=m /k=1 /fe=e /\"x\" /fi=f",
     "option map=m\r\noption stack=1\r\nname e\r\nx\r\n@f\r\nsystem dos4g\r\nfile a\r\n", ""},
};

TEST_F(DriverTest, OptionRows) {
    InstallAll();
    Touch("a.for");
    for (const OptionCase& c : kOptionCases) {
        std::filesystem::remove(log);
        RunResult r = Run({"a.for /c /fd " + c.command});
        EXPECT_EQ(r.status, 0) << c.command;
        EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"), c.directives) << c.command;
        std::string log_text = Log();
        std::string expected = CompileLog("a.for", c.passed);
        EXPECT_EQ(log_text.substr(0, expected.size()), expected) << c.command;
    }
}

TEST_F(DriverTest, QuietDropsBannerAndEcho) {
    InstallAll();
    Touch("a.for");
    RunResult r = Run({"a.for", "/q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(Log().find("option quiet\\r\\nsystem dos4g"), std::string::npos);
}

struct CommandCase {
    std::string pem386;  // "-" for unset
    std::vector<std::string> args;
    std::string log;  // the compiles
};

TEST_F(DriverTest, CommandTextAndTokens) {
    InstallAll();
    for (const char* name : {"a.for", "b.for", "x-y.for", "q.for"}) Touch(name);
    const CommandCase cases[] = {
        {"/d2", {"a.for", "/c"}, CompileLog("a.for", " /d2")},
        {"/d2 /hw", {"a.for", "/c", "/y"}, CompileLog("a.for")},
        {"/Y /d2", {"a.for", "/c"}, CompileLog("a.for")},
        // Even a hyphen and y inside a file name drop the variable.
        {"/d2", {"x-y.for", "/c"}, ""},
        {"-", {" \t a.for", "/c"}, CompileLog("a.for")},
        {"-", {"A.FOR", "B.LIB", "c.Lib", "/c"}, CompileLog("a.for")},
        // "?" without a blank is a pattern of one-letter names.
        {"-", {"/c", "?"}, CompileLog("a.for") + CompileLog("b.for") + CompileLog("q.for")},
    };
    for (const CommandCase& c : cases) {
        std::filesystem::remove(log);
        EnvList env;
        if (c.pem386 != "-") env.push_back({"PEM386", c.pem386});
        RunResult r = Run(c.args, env);
        EXPECT_EQ(Log(), c.log) << c.args[0];
    }
    // The libraries: a leading blank, then commas.
    RunResult r = Run({"A.FOR", "B.LIB", "c.Lib", "/c", "/fd"});
    EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"),
              "system dos4g\r\nname a\r\nfile a\r\nlibrary b.lib,c.lib\r\n");
    // A directive option without a closing quote takes the rest.
    r = Run({"a.for /c /fd /\"op x /d2 b.for"});
    EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"),
              "op x /d2 b.for\r\nsystem dos4g\r\nname a\r\nfile a\r\n");
}

TEST_F(DriverTest, ObjectNamesFromPathsAndDefaultExtensions) {
    InstallAll();
    std::filesystem::create_directory(work + "/src.old");
    WriteTextFile(work + "/src.old/prog.for", "");
    WriteTextFile(work + "/src.old/lib.obj", "");
    RunResult r = Run({"src.old\\prog", "SRC.OLD\\lib.obj", "src.old\\prog.for", "/c", "/fd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Log(), CompileLog("src.old\\prog.for") + CompileLog("src.old\\prog.for"));
    EXPECT_EQ(ReadTextFile(work + "/_PEM386_.LNK"),
              "system dos4g\r\nname prog\r\nfile prog\r\nfile src.old\\lib\r\n");
    // /fd=keep keeps keep.lnk, replacing one that was there.
    Touch("keep.lnk", "old");
    r = Run({"src.old\\prog", "/c", "/fd=keep"});
    EXPECT_EQ(ReadTextFile(work + "/keep.lnk"), "system dos4g\r\nname prog\r\nfile prog\r\n");
}

}  // namespace
