// Control flow through the real program: the structured statements and
// their block stack, the GO TO forms, ASSIGN, the arithmetic IF, STOP and
// PAUSE.  The fixtures carry their messages beside their lines; clean
// fixtures also go through ic_dump, whose validator checks every unit's
// stream (labels defined once, counts and operands sound), and gfortran
// judges the standard one.  The DO forms, SELECT CASE tables and simple
// branches have golden streams; regenerate them with NUX_UPDATE_GOLDEN=1
// and review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/control/";

struct Fixture {
    const char* name;
    std::vector<std::string> options;
    bool clean;  // no error: the stream is generated and validated
};

class ControlFixture : public testing::TestWithParam<Fixture> {};

TEST_P(ControlFixture, MessagesBesideTheLines) {
    const Fixture& f = GetParam();
    std::string file = std::string(f.name) + ".for";
    std::string source = ReadTextFile(kFixtures + file);
    expectations::Compiled c = expectations::CompileAndCheck(file, source, f.options);
    if (!f.clean) {
        EXPECT_NE(c.run.status, 0);
        return;
    }
    EXPECT_EQ(c.run.status, 0) << c.run.out;
    RunResult d = ExpectValidStreams(c.dir, file);
    EXPECT_NE(d.out.find("IC_TERMINATOR"), std::string::npos) << d.out;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ControlFixture,
    testing::Values(Fixture{"standard", {}, true}, Fixture{"extensions", {"-ext"}, true},
                    Fixture{"mismatches", {}, false}, Fixture{"branches", {"-ext"}, false}),
    [](const testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

// gfortran takes the standard fixture as FORTRAN 77.
TEST(ControlFlow, StandardFixtureIsFortran77) {
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string command = "gfortran -std=legacy -ffixed-form -fsyntax-only -x f77 '" + kFixtures +
                          "standard.for' -o /dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command;
}

class ControlGolden : public testing::TestWithParam<const char*> {};

TEST_P(ControlGolden, DecodedStreamMatches) {
    ExpectIcGolden(kFixtures, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ControlGolden,
                         testing::Values("do_forms", "select_case", "jumps"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// The mismatch table: each statement against the block that is open when
// it comes.  Where the statement's processor pops, the block is closed,
// matching or not; where it does not, the block is left unfinished.
TEST(ControlFlow, EndStatementsAgainstTheOpenBlock) {
    struct Case {
        const char* opener;  // "" for none
        const char* statement;
        const char* message;     // "" for none
        const char* unfinished;  // the block still open at the END, or ""
    };
    const Case cases[] = {
        {"", "END IF", "SP-20 incomplete control structure found at ENDIF statement", ""},
        {"", "END DO", "SP-20 incomplete control structure found at ENDDO statement", ""},
        {"", "END SELECT", "SP-20 incomplete control structure found at ENDSELECT statement", ""},
        {"", "ADMIT", "SP-20 incomplete control structure found at ADMIT statement", ""},
        {"", "END AT END", "SP-20 incomplete control structure found at ENDATEND statement", ""},
        {"DO I = 1, 2", "END IF", "SP-19 ENDIF statement does not match with DO statement", ""},
        {"DO I = 1, 2", "END LOOP", "SP-19 ENDLOOP statement does not match with DO statement", ""},
        {"LOOP", "END DO", "SP-19 ENDDO statement does not match with LOOP statement", "LOOP"},
        {"GUESS", "ELSE", "SP-19 ELSE statement does not match with GUESS statement", "GUESS"},
        {"IF (.TRUE.) THEN", "END GUESS",
         "SP-19 ENDGUESS statement does not match with IF statement", ""},
        {"WHILE (.TRUE.) DO", "UNTIL (.TRUE.)", "", ""},  // UNTIL closes a WHILE loop too
        {"DO WHILE (.TRUE.)", "END WHILE",
         "SP-19 ENDWHILE statement does not match with DO statement", ""},
        {"SELECT CASE (1)", "CASE DEFAULT", "", "OTHERWISE"},
        {"IF (.TRUE.) THEN", "CASE (1)", "SP-19 CASE statement does not match with IF statement",
         "IF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::string source;
        if (*c.opener) source += std::string("      ") + c.opener + "\n";
        if (*c.message) source += std::string("*> *ERR* ") + c.message + "\n";
        source += std::string("      ") + c.statement + "\n      END\n";
        if (*c.unfinished) source += std::string("*0> *ERR* SP-18 ") + c.unfinished + " block\n";
        expectations::CompileAndCheck("table.for", source);
    }
}

}  // namespace
