// The compiler run end to end: the command line, usage, the summary and
// exit status, the message layout on the terminal, in the error file and in
// the listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

// A scratch directory with one source file in it.
struct Scratch {
    std::string dir = MakeTempDir();
    std::string Write(const std::string& name, const std::string& text) {
        WriteTextFile(dir + "/" + name, text);
        return dir + "/" + name;
    }
    RunResult Run(const std::vector<std::string>& args, const EnvList& env = {}) {
        return RunCompiler(args, env, dir);
    }
    std::string Read(const std::string& name) { return ReadTextFile(dir + "/" + name); }
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

const char kUsageLine[] = " Usage: nux386 {- or /<option>} <file-spec> {- or /<option>}\n";

}  // namespace

TEST(CommandLine, UsageCases) {
    Scratch s;
    s.Write("a.for", "      X = 1\n");
    std::vector<std::string> too_many{"a.for"};
    std::vector<std::string> sixty_four{"a.for"};
    for (int i = 0; i < 64; ++i) sixty_four.push_back("-noref");
    too_many = sixty_four;
    too_many.push_back("-noref");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool usage;
    };
    const Case cases[] = {
        {"no file name", {}, true},     {"only options", {"-list"}, true},
        {"question mark", {"?"}, true}, {"second file name", {"a.for", "b.for"}, true},
        {"65 options", too_many, true}, {"64 options", sixty_four, false},
    };
    for (const Case& c : cases) {
        RunResult r = s.Run(c.args);
        EXPECT_EQ(Has(r.out, kUsageLine), c.usage) << c.what << "\n" << r.out;
        if (c.usage) {
            EXPECT_EQ(r.status, 0) << c.what;
            EXPECT_FALSE(Has(r.out, "statements,")) << c.what;
        } else {
            EXPECT_TRUE(Has(r.out, "a.for: 1 statements,")) << c.what << "\n" << r.out;
        }
    }
}

TEST(CommandLine, SplitsOptionsAtDashAndSlash) {
    Scratch s;
    s.Write("my-prog.for", "      X = 1\n");
    // fo=a and b.obj are two options; the second is not an option name.
    RunResult r = s.Run({"my-prog.for", "/fo=a-b.obj", "-noref/nowarn-warn"});
    EXPECT_TRUE(Has(r.out, "*WRN* CO-05 option 'b.obj' not recognized - ignored\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "my-prog.for: 1 statements,")) << r.out;
}

TEST(CommandLine, EnvironmentComesBeforeCommandLine) {
    Scratch s;
    s.Write("d.for", "D     X = 1\n      END\n");
    RunResult on = s.Run({"d.for", "-ext"}, {{"NUX386", "-noext"}});
    EXPECT_TRUE(Has(on.out, "*EXT* CC-08 D in column 1 is not FORTRAN 77 standard")) << on.out;
    RunResult off = s.Run({"d.for", "-noext"}, {{"nux386", "-ext"}});
    EXPECT_FALSE(Has(off.out, "CC-08")) << off.out;
    // Counted in the summary even when not shown.
    EXPECT_TRUE(Has(off.out, "1 extensions")) << off.out;
}

TEST(Summary, CountsAndExitStatus) {
    Scratch s;
    // Three statements (a continuation line is none): two misspelled words
    // and an END written across two lines; the unit after END has none, and
    // as a second unnamed main program it is one too many.
    s.Write("two.for", "      XYZ\nC comment\n      E\n     1ND\n      ABC\n");
    RunResult r = s.Run({"two.for"});
    EXPECT_TRUE(Has(r.out, "two.for(5): *ERR* EN-01 missing END statement\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "two.for: *ERR* SR-11 only one unnamed PROGRAM")) << r.out;
    EXPECT_TRUE(Has(r.out, "two.for: 3 statements, 0 bytes, 0 extensions, 0 warnings, 4 errors\n"))
        << r.out;
    EXPECT_EQ(r.status, 4);

    s.Write("empty.for", "");
    RunResult e = s.Run({"empty.for"});
    EXPECT_TRUE(Has(e.out, "empty.for: 0 statements, 0 bytes, 0 extensions, 0 warnings, 0 errors"))
        << e.out;
    EXPECT_EQ(e.status, 0);

    // A main program of END alone: its code is the return.
    s.Write("end.for", "      END\n");
    RunResult c = s.Run({"end.for"});
    EXPECT_TRUE(Has(c.out, "end.for: 1 statements, 1 bytes, 0 extensions, 0 warnings, 0 errors"))
        << c.out;
    EXPECT_EQ(c.status, 0);
}

// The count does not wrap at 65,536.
TEST(Summary, CountsPastSixteenBits) {
    Scratch s;
    std::string text;
    for (int i = 0; i < 69999; ++i) text += "      X = 1.0\n";
    s.Write("long.for", text + "      END\n");
    RunResult r = s.Run({"-syntax", "long.for"});
    EXPECT_TRUE(Has(r.out, "long.for: 70000 statements,")) << r.out;
    EXPECT_EQ(r.status, 0);
}

TEST(Summary, ExitStatusNeverWrapsToZero) {
    Scratch s;
    std::string text;
    for (int i = 0; i < 300; ++i) text += "*$endif\n";
    s.Write("many.for", text);
    RunResult r = s.Run({"many.for"});
    EXPECT_TRUE(Has(r.out, "300 errors"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(r.status, 255);
}

// Only a tool that sets the browse bit gets a browse file.
TEST(SourceFiles, NoBrowseFileFromTheCompiler) {
    Scratch s;
    s.Write("p.for", "      X = 1.0\n      END\n");
    RunResult r = s.Run({"p.for"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(FileExists(s.dir + "/p.mbr"));
}

TEST(SourceFiles, MissingSourceIsAFileError) {
    Scratch s;
    RunResult r = s.Run({"nothere"});
    EXPECT_TRUE(
        Has(r.out, "*ERR* SM-02 error opening file nothere.for - No such file or directory\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "statements,"));
    EXPECT_EQ(r.status, 1);
    // The error file of the failed run does not survive, nor an earlier one.
    EXPECT_FALSE(FileExists(s.dir + "/nothere.err"));
}

TEST(Messages, ErrorFileHoldsTheMessagesWithDosLineEnds) {
    Scratch s;
    s.Write("e.for", "*$endif\n      FOO\n");
    s.Write("old.err", "stale");
    RunResult r = s.Run({"e.for"});
    EXPECT_EQ(s.Read("e.err"),
              "e.for(1): *ERR* CO-08 mismatching compiler directives\r\n"
              "e.for(2): *ERR* ST-17 column 7, undecodeable statement or misspelled word FOO\r\n"
              "e.for(2): *ERR* EN-01 missing END statement\r\n");
    // A clean run deletes the error file of an earlier one.
    s.Write("e.for", "");
    s.Run({"e.for"});
    EXPECT_FALSE(FileExists(s.dir + "/e.err"));
    s.Run({"e.for", "-noerrorfile"});
    EXPECT_FALSE(FileExists(s.dir + "/e.err"));
}

TEST(Messages, ListingLayout) {
    Scratch s;
    s.Write("l.for", "C first\n      XYZ\n*$endif\n");
    s.Run({"l.for", "-list"});
    std::string listing = MaskTimes(s.Read("l.lst"));
    // The file ends with a page eject, then an empty line.
    ASSERT_GE(listing.size(), 4u);
    EXPECT_EQ(listing.substr(listing.size() - 4), "\r\f\r\n") << listing;
    EXPECT_TRUE(Has(listing, "      1 C first\r\n")) << listing;
    EXPECT_TRUE(Has(listing, "      2       XYZ\r\n")) << listing;
    EXPECT_TRUE(Has(listing, "*ERR* CO-08 mismatching compiler directives\r\n")) << listing;
    EXPECT_TRUE(
        Has(listing,
            "Code size (in bytes):                0 Number of errors:                     3\r\n"
            "Compile time (in seconds):           0 Number of warnings:                   0\r\n"
            "Number of statements compiled:       1 Number of extensions:                 0\r\f"))
        << listing;
}

TEST(Messages, WithoutTheResourceBlockTextsAreEmpty) {
    // A copy of the program cut before its appended block still compiles;
    // every message shows its code with an empty text.
    Scratch s;
    std::string program = ReadTextFile(NUX386_PATH);
    ASSERT_GT(program.size(), 14u);
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<uint32_t>(static_cast<unsigned char>(program[program.size() - 4 + i]))
                << (8 * i);
    ASSERT_LT(size, program.size());
    std::string bare = s.dir + "/bare";
    WriteTextFile(bare, program.substr(0, program.size() - size));
    chmod(bare.c_str(), 0755);
    s.Write("x.for", "*$endif\n");
    RunResult r = RunProgram({bare, "x.for"}, {}, s.dir);
    EXPECT_TRUE(Has(r.out, "x.for(1): *ERR* CO-08\n")) << r.out;
    EXPECT_EQ(r.status, 1);
    RunResult usage = RunProgram({bare}, {}, s.dir);
    EXPECT_EQ(usage.status, 0);
    EXPECT_FALSE(Has(usage.out, "Usage:"));
}
