// The I/O statements and the FORMAT statement through the real program:
// which statement takes which specifier (a table of every statement
// against every specifier), the faults of control lists and lists with
// their messages beside the lines, golden streams of the transfers, and
// FORMAT faults with their markers, also on continuation lines.  The
// clean fixture also goes through ic_dump's validator, and gfortran
// judges it standard.  Regenerate the goldens with NUX_UPDATE_GOLDEN=1
// and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/io/";

struct Fixture {
    const char* name;
    bool clean;
};

class IoFixture : public testing::TestWithParam<Fixture> {};

TEST_P(IoFixture, MessagesBesideTheLines) {
    const Fixture& f = GetParam();
    std::string file = std::string(f.name) + ".for";
    expectations::Compiled c =
        expectations::CompileAndCheck(file, ReadTextFile(kFixtures + file), {"-ext"});
    if (!f.clean) {
        EXPECT_NE(c.run.status, 0);
        return;
    }
    EXPECT_EQ(c.run.status, 0) << c.run.out;
    RunResult d = RunIcDump(c.dir, file);
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_EQ(d.out.find("fault:"), std::string::npos) << d.out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IoFixture,
                         testing::Values(Fixture{"standard", true}, Fixture{"errors", false},
                                         Fixture{"extensions", false},
                                         Fixture{"format_errors", false},
                                         Fixture{"format_markers", false}),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             return std::string(info.param.name);
                         });

TEST(IoStatements, StandardFixtureIsFortran77) {
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string command = "gfortran -std=legacy -ffixed-form -fsyntax-only -x f77 '" + kFixtures +
                          "standard.for' -o /dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command;
}

TEST(IoStatements, TransferStreams) {
    ExpectIcGolden(kFixtures, "transfers");
}

// A format known only at run time carries the FORmat option's word for
// the run-time scan: 1 with the option, 0 without.
TEST(IoStatements, RunTimeFormatsCarryTheRelaxedWord) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/r.for",
                  "      CHARACTER*8 C, CA(2)\n      C = '(F5.1)'\n      CA(1) = C\n"
                  "      WRITE (6, C) 1.0\n      WRITE (6, CA) 1.0\n      END\n");
    for (bool relaxed : {false, true}) {
        RunResult r = RunIcDump(
            dir, "r.for", relaxed ? std::vector<std::string>{"-for"} : std::vector<std::string>{});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        std::string word = relaxed ? " 1\n" : " 0\n";
        EXPECT_NE(r.out.find("IC_FMT_SCAN" + word), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("IC_FMT_ASCAN CA" + word), std::string::npos) << r.out;
    }
}

// Every statement with a control list against every specifier: "a" the
// statement takes it, "x" it takes it as an extension (IL-16), "-" it
// refuses it (IL-03).  Columns: READ WRITE OPEN CLOSE BACKSPACE ENDFILE
// REWIND INQUIRE.
TEST(IoStatements, SpecifierMatrix) {
    const char* const statements[] = {"READ",      "WRITE",   "OPEN",   "CLOSE",
                                      "BACKSPACE", "ENDFILE", "REWIND", "INQUIRE"};
    struct Specifier {
        const char* name;
        const char* value;
        const char* taken;
    };
    const Specifier specifiers[] = {
        {"ACCESS", "C", "--a----a"},
        {"ACTION", "C", "--x----x"},
        {"BLANK", "C", "--a----a"},
        {"BLOCKSIZE", "I", "--x----x"},
        {"CARRIAGECONTROL", "C", "--x----x"},
        {"DIRECT", "C", "-------a"},
        {"END", "20", "a-------"},
        {"ERR", "20", "aaaaaaaa"},
        {"EXIST", "L", "-------a"},
        {"FILE", "C", "--a----a"},
        {"FMT", "10", "aa------"},
        {"FORM", "C", "--a----a"},
        {"FORMATTED", "C", "-------a"},
        {"IOSTAT", "I", "aaaaaaaa"},
        {"NAME", "C", "-------a"},
        {"NAMED", "L", "-------a"},
        {"NEXTREC", "I", "-------a"},
        {"NUMBER", "I", "-------a"},
        {"OPENED", "L", "-------a"},
        {"REC", "I", "aa------"},
        {"RECL", "I", "--a----a"},
        {"RECORDTYPE", "C", "--x----x"},
        {"SEQUENTIAL", "C", "-------a"},
        {"SHARE", "C", "--x----x"},
        {"STATUS", "C", "--aa----"},
        {"UNFORMATTED", "C", "-------a"},
        {"UNIT", "5", "aaaaaaaa"},
    };
    std::string source =
        "      INTEGER I\n      REAL X\n      CHARACTER*20 C\n      LOGICAL L\n"
        "   10 FORMAT (F10.3)\n";
    const int first_line = 6;
    struct Line {
        std::string statement, specifier;
        char taken;
    };
    std::vector<Line> lines;
    for (const Specifier& s : specifiers) {
        for (int k = 0; k < 8; ++k) {
            std::string statement = statements[k], name = s.name;
            std::string list = name + "=" + s.value;
            // Every statement names its unit, INQUIRE its file or unit.
            bool inquire_by_file = statement == "INQUIRE" && name == "FILE";
            if (name != "UNIT" && !inquire_by_file) list = "UNIT=5, " + list;
            std::string items = k <= 1 ? " X" : "";
            source += "      " + statement + " (" + list + ")" + items + "\n";
            lines.push_back({statement, name, s.taken[k]});
        }
    }
    source += "   20 CONTINUE\n      END\n";
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/m.for", source);
    RunCompiler({"-ext", "-nowa", "m.for"}, {}, dir);
    expectations::Lines actual = expectations::ActualIn(ReadTextFile(dir + "/m.err"), "m.for");
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        SCOPED_TRACE(l.statement + " " + l.specifier);
        const std::vector<std::string>& got = actual[first_line + static_cast<int>(i)];
        switch (l.taken) {
            case 'a':
                EXPECT_TRUE(got.empty()) << got[0];
                break;
            case 'x':
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].rfind("*EXT* IL-16 ", 0), 0u) << got[0];
                EXPECT_NE(got[0].find(l.specifier + " specifier in i/o list"), std::string::npos)
                    << got[0];
                break;
            default:
                ASSERT_EQ(got.size(), 1u);
                EXPECT_EQ(got[0].rfind("*ERR* IL-03 ", 0), 0u) << got[0];
                EXPECT_NE(got[0].find(l.statement + " statement cannot have " + l.specifier +
                                      " specification"),
                          std::string::npos)
                    << got[0];
                break;
        }
    }
}

// FORMAT faults on continuation lines: the marker's line is the line at
// fault and its column the character there (columns 7 onwards).
TEST(IoStatements, FormatMarkersOnContinuationLines) {
    struct Case {
        std::vector<const char*> statement;  // the FORMAT's lines
        int line;                            // of the message, counted from the FORMAT's
        const char* message;
    };
    const Case cases[] = {
        {{"  100 FORMAT (I5,", "     1   I300)"}, 2, "*ERR* FM-14 column 14,"},
        {{"  100 FORMAT (I5,", "     1        F10.3,", "     2        E12, 3X)"},
         3,
         "*ERR* FM-04 column 18,"},
        {{"  100 FORMAT (I5,", "     1 2'AB')"}, 2, "*ERR* FM-11 column 9,"},
        // A literal that runs on to the next line counts its blanks up to
        // column 72.
        {{"  100 FORMAT ('AB", "     1CD', 0X)"}, 2, "*ERR* FM-02 column 13,"},
        {{"      WRITE (6, '(I5,", "     1 0I5)') 1", "  100 CONTINUE"},
         2,
         "*ERR* FM-07 column 9,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement[0]);
        std::string source = "      PROGRAM P\n";
        for (const char* line : c.statement) source += std::string(line) + "\n";
        source += "      END\n";
        std::string dir = MakeTempDir();
        WriteTextFile(dir + "/f.for", source);
        RunCompiler({"f.for"}, {}, dir);
        expectations::Lines actual = expectations::ActualIn(ReadTextFile(dir + "/f.err"), "f.for");
        const std::vector<std::string>& got = actual[1 + c.line];
        ASSERT_EQ(got.size(), 1u) << ReadTextFile(dir + "/f.err");
        EXPECT_EQ(got[0].rfind(c.message, 0), 0u) << got[0];
    }
}

}  // namespace
