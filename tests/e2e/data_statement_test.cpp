// DATA statements and the initial values of type and RECORD statements
// through the real program: their DATA blocks as ic_dump decodes them,
// their messages beside the lines, where DATA may stand in a unit, and the
// constant values against what gfortran stores for the same program.
//
// Regenerate the goldens with NUX_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/data/";

// Every number of a text, in order; the parts of a COMPLEX value are two.
std::vector<double> NumbersIn(const std::string& text) {
    static const std::regex kNumber(R"([-+]?[0-9]+\.?[0-9]*([EeDd][-+]?[0-9]+)?)");
    std::vector<double> numbers;
    for (std::sregex_iterator i(text.begin(), text.end(), kNumber), end; i != end; ++i) {
        std::string n = i->str();
        for (char& c : n)
            if (c == 'D' || c == 'd') c = 'E';
        numbers.push_back(std::strtod(n.c_str(), nullptr));
    }
    return numbers;
}

// The values of the decoded constant lists, each repeated by its count:
// "constants r T value ... 0" with the value's type prefix taken off.
std::vector<double> DataValues(const std::string& listing) {
    std::vector<double> values;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != "constants") continue;
        for (std::string repeat, type, value; words >> repeat && repeat != "0";) {
            words >> type >> value;
            std::string number = value.substr(value.find(':') + 1);
            std::vector<double> parts = NumbersIn(number);
            for (int n = std::stoi(repeat); n > 0; --n)
                values.insert(values.end(), parts.begin(), parts.end());
        }
    }
    return values;
}

}  // namespace

// Pairs, implied DOs, repeat counts, signs and hexadecimal constants, and
// the initial values of type and RECORD statements.
TEST(DataStatement, BlocksMatchTheGolden) {
    ExpectIcGolden(kFixtures, "streams");
}

TEST(DataStatement, MessagesStandBesideTheirLines) {
    expectations::CompileAndCheck("messages.for", ReadTextFile(kFixtures + "messages.for"),
                                  {"-ext"});
}

TEST(DataStatement, PlaceInTheUnit) {
    expectations::CompileAndCheck("order.for", ReadTextFile(kFixtures + "order.for"), {"-ext"});
}

// gfortran prints the variables in the order the DATA lists name them; the
// constant lists of our stream, expanded, hold the same values.
TEST(DataStatement, ConstantsAgreeWithGfortran) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/values.for", ReadTextFile(kFixtures + "values.for"));
    RunResult dump = RunIcDump(dir, "values.for");
    ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
    std::vector<double> ours = DataValues(dump.out);
    ASSERT_FALSE(ours.empty()) << dump.out;

    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string command = "cd '" + dir +
                          "' && gfortran -std=legacy -ffixed-form -x f77 values.for -o values"
                          " 2>/dev/null";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    RunResult run = RunProgram({dir + "/values"}, {}, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<double> theirs = NumbersIn(run.out);
    ASSERT_EQ(ours.size(), theirs.size()) << dump.out << run.out;
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_NEAR(ours[i], theirs[i], 1e-6 * std::fabs(theirs[i])) << "value " << i;
}

// Too few constants, too many, a LOGICAL variable given an INTEGER, a
// subscript out of range and a step of 0: the front end leaves them to the
// replay, which reports each beside its line and fails the compilation.
TEST(DataStatement, CountsAndTypesAreCheckedByTheReplay) {
    const std::string source =
        "      INTEGER A(3), B\n      LOGICAL L\n"
        "*> *ERR* DA-08\n      DATA A /1, 2/\n"
        "*> *ERR* DA-10\n      DATA B /1, 2/\n"
        "*> *ERR* DA-12 cannot initialize LOGICAL variable L with INTEGER constant\n"
        "      DATA L /1/\n"
        "*> *ERR* EV-03 A incorrectly subscripted in DATA statement\n      DATA A(4) /3/\n"
        "*> *ERR* DA-09\n*> *ERR* DA-10\n      DATA (A(I), I=1,3,0) /3*1/\n"
        "      PRINT *, A, B, L\n      END\n";
    expectations::Compiled c = expectations::CompileAndCheck("counts.for", source);
    EXPECT_NE(c.run.status, 0) << c.run.out;
}

// An item out of range writes nothing but takes its constant, so the next
// item gets the next one; a step of 0 replays nothing and reading goes on
// after the loop.  The replay's bytes come from ic_dump's trace.
TEST(DataStatement, RejectedItemsStillTakeTheirConstants) {
    const std::string source =
        "      CHARACTER*4 S\n      INTEGER I, J, A(2)\n"
        "*> *ERR* EV-04 incorrect substring of S in DATA statement\n"
        "      DATA S(0:2) /'AB'/, I /7/\n"
        "*> *ERR* EV-03 A incorrectly subscripted in DATA statement\n"
        "      DATA A(3) /1/, J /8/\n"
        "*> *ERR* DA-09\n      DATA (A(K), K=1,2,0), A(2) /6/\n"
        "      END\n";
    // A parenthesised exponent, 0**0 (EX-01, value 0) and a field
    // substring out of range, each followed by an item that takes its
    // constant.
    const std::string fields =
        "      STRUCTURE /PT/\n        CHARACTER*4 N\n      END STRUCTURE\n"
        "      RECORD /PT/ P\n      INTEGER I, A(2)\n"
        "*> *ERR* EV-04 incorrect substring of N in DATA statement\n"
        "      DATA P.N(3:5) /'AB'/, I /7/\n"
        "*> *ERR* EX-01\n      DATA (A(2+0**(K-1)), K=1,1), A(1) /3, 4/\n"
        "      END\n";
    expectations::Compiled f = expectations::CompileAndCheck("fields.for", fields);
    EXPECT_NE(f.run.status, 0);
    RunResult fr = RunIcDump(f.dir, "fields.for", {"--trace"});
    EXPECT_NE(fr.out.find("segment 1 \"_DATA\" bytes\n  0000: 04 00 00 00 03 00 00 00 07 00 00 00"),
              std::string::npos)
        << fr.out;
    expectations::Compiled c = expectations::CompileAndCheck("rejected.for", source);
    EXPECT_NE(c.run.status, 0);
    RunResult r = RunIcDump(c.dir, "rejected.for", {"--trace"});
    // A(2), J, I in "_DATA"; S untouched.
    EXPECT_NE(r.out.find("segment 1 \"_DATA\" bytes\n  0004: 06 00 00 00 08 00 00 00 07 00 00 00"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("segment 4 \"GDATA@0\" bytes"), std::string::npos) << r.out;
}
