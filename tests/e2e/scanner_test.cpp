// The statement scanner through the real program: the source-form
// diagnostics with their lines and columns, the "$" marker in the listing,
// continuation-line limits, double-byte names, the exit status past 255
// errors, and random input that must never crash it.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/scanner/";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// UTF-8 to code page 932, as a Japanese editor would save the source.
std::string ToCodePage932(const std::string& utf8) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    std::string out(utf8.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t in_left = utf8.size(), out_left = out.size();
    char* o = out.data();
    EXPECT_NE(iconv(cd, &in, &in_left, &o, &out_left), static_cast<size_t>(-1));
    iconv_close(cd);
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace

TEST(Scanner, SourceFormDiagnostics) {
    expectations::CompileAndCheck("source_form.for", ReadTextFile(kFixtures + "source_form.for"),
                                  {"-ext"});
}

TEST(Scanner, ContinuationLineLimits) {
    // The twentieth continuation line is an extension, once per pass.
    std::string twenty = "      XYZ(1\n";
    for (int i = 0; i < 20; ++i) twenty += "     + + 1\n";
    twenty += "     + )\n";
    std::string source = twenty + twenty + "      END\n";
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/c.for", source);
    RunResult c = RunCompiler({"c.for", "-ext"}, {}, dir);
    EXPECT_TRUE(Has(c.out, "c.for(21): *EXT* CC-06 more than 19 continuation lines")) << c.out;
    EXPECT_EQ(Count(c.out, "CC-06"), 1u) << c.out;

    // A statement longer than the buffer keeps only its last part: CC-09
    // once, at the line where the buffer ran out; the statement is not
    // processed further and the next one is scanned as usual.
    std::string longest = "      X = 'A";
    for (int i = 0; i < 99; ++i) longest += "\n     +" + std::string(65, 'B');
    longest += "'\n      XYZ\n      END\n";
    WriteTextFile(dir + "/l.for", longest);
    RunResult r = RunCompiler({"l.for"}, {}, dir);
    EXPECT_TRUE(Has(r.out, "l.for(62): *ERR* CC-09 too many continuation lines\n")) << r.out;
    EXPECT_EQ(Count(r.out, "CC-09"), 1u) << r.out;
    EXPECT_TRUE(Has(r.out, "l.for(101): *ERR* ST-17 column 7, undecodeable statement")) << r.out;
    EXPECT_TRUE(Has(r.out, "l.for: 3 statements, 0 bytes, 1 extensions, 0 warnings, 2 errors"))
        << r.out;
}

// The "$" stands under the column of the fault in the listed line, also on
// a continuation line; the terminal names the line and the column.
TEST(Scanner, MarkerStandsUnderTheColumn) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/m.for", "      XYZ(1,\nC between\n     +   22 # 3)\n      END\n");
    RunResult r = RunCompiler({"m.for", "-list"}, {}, dir);
    EXPECT_TRUE(Has(r.out, "m.for(3): *ERR* CC-01 column 13, invalid character")) << r.out;
    std::string listing = ReadTextFile(dir + "/m.lst");
    std::vector<std::string> lines;
    std::istringstream in(listing);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    size_t at = 0;
    while (at < lines.size() && lines[at].find("     +   22 # 3)") == std::string::npos) ++at;
    ASSERT_LT(at + 2, lines.size()) << listing;
    EXPECT_EQ(lines[at + 1].find('$'), lines[at].find('#')) << listing;
    EXPECT_EQ(lines[at + 1].find_first_not_of(' '), lines[at + 1].find('$')) << listing;
    // The listing puts the column in the marker, not in the text.
    EXPECT_TRUE(Has(lines[at + 2], "*ERR* CC-01 invalid character")) << listing;
}

TEST(Scanner, JapaneseNames) {
    std::string name = ToCodePage932("変数名");
    std::string blank = ToCodePage932("\u3000");  // the ideographic blank
    ASSERT_EQ(name.size(), 6u);
    ASSERT_EQ(blank, "\x81\x40");
    std::string dir = MakeTempDir();
    // A double-byte blank counts as two blanks; a first byte alone at the
    // end of a line is an invalid character, never taken with the line end.
    WriteTextFile(dir + "/j.for", "      " + name + blank + "(1)\n      XYZ(1) \x81\n      END\n");
    RunResult r = RunCompiler({"j.for", "-japanese", "-ext"}, {}, dir);
    // The error file, whose lines are not cut at 79 columns.
    std::string messages = ReadTextFile(dir + "/j.err");
    EXPECT_TRUE(Has(messages,
                    "j.for(1): *ERR* ST-17 column 7, undecodeable statement or "
                    "misspelled word " +
                        name + "\r\n"))
        << messages;
    EXPECT_EQ(Count(r.out, "CC-04"), 1u) << r.out;
    EXPECT_TRUE(Has(r.out, "j.for(2): *ERR* CC-01 column 14, invalid character")) << r.out;
    EXPECT_EQ(Count(r.out, "CC-01"), 1u) << r.out;

    // Without the option every byte of the name is invalid.
    RunResult e = RunCompiler({"j.for"}, {}, dir);
    EXPECT_EQ(Count(e.out, "CC-01"), name.size() + blank.size() + 1) << e.out;
}

// The exit status is the error count, and 255 for 255 errors or more.
TEST(Scanner, ExitStatusPast255Errors) {
    std::string source = "      XYZ(1)\n";
    for (int i = 0; i < 5; ++i) source += "     +" + std::string(66, '#') + "\n";
    source += "      END\n";
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/many.for", source);
    RunResult r = RunCompiler({"many.for"}, {}, dir);
    EXPECT_EQ(Count(r.out, "CC-01"), 330u);
    EXPECT_TRUE(Has(r.out, "many.for: 2 statements, 0 bytes, 0 extensions, 0 warnings, 331 errors"))
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
    EXPECT_EQ(r.status, 255);
}

// Random bytes, long statements and unterminated constants end in a normal
// summary: no crash, no hang, no leaked memory (CP-09).
TEST(Scanner, RandomInputNeverCrashes) {
    std::mt19937 random(20240601);
    const std::string alphabet =
        "ABCDEHOXQ0123456789 \t'.=+-*/(),:%!$_abcdehx\"#;\x81\x40\x95\xcf\xa6\xff\x7f";
    std::string dir = MakeTempDir();
    for (int n = 0; n < 60; ++n) {
        std::string source;
        int lines = 1 + static_cast<int>(random() % 25);
        for (int i = 0; i < lines; ++i) {
            static const char* const kStarts[] = {"      ", "     +", "     1", "C",
                                                  "*$",     "   10 ", "  ",     "D     "};
            source += kStarts[random() % 8];
            int length = static_cast<int>(random() % (random() % 4 == 0 ? 140 : 70));
            for (int k = 0; k < length; ++k) source += alphabet[random() % alphabet.size()];
            source += '\n';
        }
        WriteTextFile(dir + "/f.for", source);
        static const char* const kOptions[] = {"-ext", "-japanese", "-xline", "-list"};
        RunResult r = RunCompiler({"f.for", kOptions[n % 4]}, {}, dir);
        SCOPED_TRACE(source);
        ASSERT_GE(r.status, 0) << "the compiler did not exit normally";
        EXPECT_TRUE(Has(r.out, "f.for: ")) << r.out;
        EXPECT_FALSE(Has(r.out, "CP-09")) << r.out;
        EXPECT_FALSE(Has(r.out, "CP-10")) << r.out;
    }
}
