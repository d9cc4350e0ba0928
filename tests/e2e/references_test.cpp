// References through the real program: concatenation chains, substrings,
// array elements and record fields, statement functions (out of line and
// in line), CALL with alternate returns, and the intrinsic functions with
// their resolution and messages.  The streams have goldens (regenerate with
// NUX_UPDATE_GOLDEN=1 and review the diff); ic_dump's validator checks each
// of them on the way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

// The trailing slash lets a bare file name be appended directly. Sources and goldens share this
// directory, so regenerating goldens writes back into the test source tree.
const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/references/";

// One decoded run. Source and golden are named apart because one source can be run under several
// option sets: statement_functions.for yields statement_functions.ic with no options and
// statement_functions_inline.ic with -oi.
struct Golden {
    const char* source;  // NAME.for
    const char* golden;  // NAME.ic
    std::vector<std::string> options;
};

class ReferencesGolden : public testing::TestWithParam<Golden> {};

TEST_P(ReferencesGolden, DecodedStreamMatches) {
    const Golden& g = GetParam();
    // The source is copied into a fresh directory, so the run gets a bare file name there instead
    // of working in the fixture tree.
    std::string dir = MakeTempDir();
    std::string file = std::string(g.source) + ".for";
    WriteTextFile(dir + "/" + file, ReadTextFile(kFixtures + file));
    RunResult r = RunIcDump(dir, file, g.options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Checked apart from the golden, because while goldens are being regenerated the comparison
    // below reads back what was just written and cannot expose a bad stream. This expectation and
    // the one on the status still can. Neither stops the test, so a golden is rewritten even when
    // they fail.
    EXPECT_EQ(r.out.find("fault:"), std::string::npos) << r.out;
    std::string golden = kFixtures + g.golden + ".ic";
    // Only the presence of the variable counts: an empty value or 0 also turns the rewrite on.
    if (std::getenv("NUX_UPDATE_GOLDEN")) WriteTextFile(golden, r.out);
    EXPECT_EQ(r.out, ReadTextFile(golden));
}

// Tests are named after the golden, not the source, since gtest needs unique names within a suite
// and statement_functions occurs twice as a source. A new row therefore needs its own golden name,
// made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReferencesGolden,
    testing::Values(Golden{"concatenation", "concatenation", {}},
                    Golden{"statement_functions", "statement_functions", {}},
                    Golden{"statement_functions", "statement_functions_inline", {"-oi"}},
                    Golden{"call", "call", {}}, Golden{"elements", "elements", {}},
                    Golden{"intrinsics", "intrinsics", {}},
                    Golden{"field_elements", "field_elements", {}},
                    Golden{"intrinsic_concatenation", "intrinsic_concatenation", {}}),
    [](const testing::TestParamInfo<Golden>& info) { return std::string(info.param.golden); });

// gfortran takes the standard fixtures as FORTRAN 77.
TEST(References, StandardFixturesAreFortran77) {
    // The shell returns a nonzero status when gfortran cannot be found, so such a machine skips
    // the test and does not fail it.
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    for (const char* name :
         {"concatenation", "statement_functions", "call", "intrinsic_concatenation"}) {
        // -x f77 sets the language whatever the suffix, and -fsyntax-only stops before any code is
        // generated. The single quotes keep a path with blanks in one piece.
        std::string command = "gfortran -std=legacy -ffixed-form -fsyntax-only -x f77 '" +
                              kFixtures + name + ".for' -o /dev/null";
        EXPECT_EQ(system(command.c_str()), 0) << command;
    }
}

// Besides the message check, the exit status must be nonzero: it carries the error count, so each
// fixture has to produce at least one real error, not just extensions.
TEST(References, MessagesBesideTheLines) {
    for (const char* name : {"messages.for", "field_element_messages.for"}) {
        std::string source = ReadTextFile(kFixtures + name);
        expectations::Compiled c = expectations::CompileAndCheck(name, source, {"-ext", "-nowa"});
        EXPECT_NE(c.run.status, 0) << name;
    }
}

// Representative references on implicitly typed scalars, each in a program
// of its own: the generic families resolved by the argument type, with
// what the stream shows of the choice, and the messages of mismatched
// types and counts.
TEST(References, IntrinsicsResolvedFromTheirGenericNames) {
    // A row with a message but no fragment is only compiled; a row with a fragment is also dumped
    // and its stream searched. The ISHFT row has both, because an extension message does not
    // prevent a stream.
    struct Case {
        // Only the first line gets the six leading blanks, so a declaration of two lines carries
        // its own newline and indent, as the IMPLICIT NONE row does.
        const char* declaration;  // "" for none
        const char* statement;
        // Columns count from the start of the generated line, six blanks included: in "X =
        // ABS('A')" the X stands in column 7 and ABS in column 11.
        const char* message;   // "" for none
        const char* fragment;  // of the decoded stream when clean
        std::vector<std::string> options = {};
    };
    // Undeclared names follow the implicit rule: I, J and K are INTEGER, the other letters used
    // here REAL. In the fragments the number after an IC_CALL name is the argument count: MAX of
    // two REALs becomes IC_MAX, while MAX of three becomes "IC_CALL AMAX1 3". ISIZEOF of REAL
    // R(10) gives 40, ten elements of 4 bytes.
    const Case cases[] = {
        {"", "X = ABS(X)", "", "IC_ABS REAL"},
        {"INTEGER*2 I2", "I2 = ABS(I2)", "", "IC_ABS INTEGER*2"},
        {"DOUBLE PRECISION D", "D = ABS(D)", "", "IC_ABS DOUBLE"},
        {"COMPLEX Z", "X = ABS(Z)", "", "IC_CALL CABS 1"},
        {"DOUBLE PRECISION D", "D = SQRT(D)", "", "IC_SQRT DOUBLE"},
        {"COMPLEX Z", "Z = SQRT(Z)", "", "IC_CALL CSQRT 1"},
        {"", "X = MAX(X, Y)", "", "IC_MAX REAL,REAL REAL"},
        {"", "I = MAX(I, J)", "", "IC_MAX INTEGER,INTEGER INTEGER"},
        {"", "X = MAX(X, Y, W)", "", "IC_CALL AMAX1 3"},
        {"", "I = MOD(I, 3)", "", "IC_MOD INTEGER,INTEGER"},
        {"", "X = MOD(X, Y)", "", "IC_FMOD REAL"},
        {"", "I = NINT(X)", "", "IC_CALL NINT 1"},
        {"DOUBLE PRECISION D", "I = NINT(D)", "", "IC_CALL IDNINT 1"},
        {"", "I = INT(X)", "", "IC_CONVERT REAL->INTEGER"},
        {"", "X = DPROD(X, Y)", "", "IC_DPROD"},
        {"", "I = IAND(I, J)", "", "IC_IAND INTEGER,INTEGER"},
        {"CHARACTER C", "C = CHAR(65)", "", "IC_PUSH_TEXT 'A'"},
        {"REAL R(10)", "I = ISIZEOF(R)", "", "IC_PUSH_CONST 40"},
        {"CHARACTER*4 S", "I = LEN(S)", "", "IC_LEN"},
        // IMPLICIT NONE asks no declaration of an intrinsic name.
        {"IMPLICIT NONE\n      REAL X", "X = SQRT(X)", "", "IC_SQRT REAL"},
        {"", "X = ABS('A')",
         "*ERR* LI-12 column 11, CHARACTER argument type is invalid for this generic function", ""},
        {"", "X = SQRT(I)",
         "*ERR* LI-12 column 11, INTEGER argument type is invalid for this generic function", ""},
        {"", "X = SQRT()", "*ERR* LI-11 column 11, intrinsic function requires argument(s)", ""},
        {"", "I = MOD(I, J, K)",
         "*ERR* AR-01 column 11, invalid number of arguments to intrinsic function MOD", ""},
        {"", "I = LEN(3)",
         "*ERR* LI-14 column 15, expecting CHARACTER argument, but INTEGER argument was found", ""},
        {"REAL R(2)", "X = SIN(R)",
         "*ERR* LI-10 column 15, cannot pass array name as argument to intrinsic function", ""},
        {"CHARACTER C", "C = CHAR(300)", "*ERR* LI-05 argument of CHAR must be in the range", ""},
        {"COMPLEX Z", "Z = CMPLX(Z, Z)",
         "*ERR* LI-06 column 11, CMPLX intrinsic function cannot be passed 2 complex arguments",
         ""},
        {"", "Z = CMPLX(X, I)",
         "*ERR* LI-07 column 11, argument types must be the same for the CMPLX intrinsic", ""},
        {"", "I = ISIZEOF(I + 1)", "*ERR* LI-18", ""},
        {"LOGICAL L", "L = ALLOCATED(X)", "*ERR* LI-17", ""},
        {"REAL IFIX", "I = IFIX(X)", "*ERR* LI-15", ""},
        // A concatenation in the argument list is the intrinsic's argument.
        {"", "C = CHAR('A' // 'B')",
         "*ERR* LI-14 column 16, expecting INTEGER argument, but CHARACTER argument was found", ""},
        {"CHARACTER C", "C = CHAR(C // C)",
         "*ERR* LI-14 column 16, expecting INTEGER argument, but CHARACTER argument was found", ""},
        {"CHARACTER C", "I = ICHAR(C // 1)",
         "*ERR* MD-04 column 19, operator not expecting CHARACTER and INTEGER operands", ""},
        {"CHARACTER C", "I = LEN(1 // C)",
         "*ERR* MD-04 column 14, operator not expecting CHARACTER and INTEGER operands", ""},
        {"", "I = LEN(1 // 'A')", "*ERR* MD-03 column 17, operator not expecting INTEGER", ""},
        {"CHARACTER C", "I = INDEX(C // , 'X')",
         "*ERR* SX-16 column 20, expecting CHARACTER expression", ""},
        {"CHARACTER C", "I = LEN(C // 'X')", "", "IC_CHAR_MOVE 32770\nIC_LEN"},
        {"",
         "I = ISHFT(I, 2)",
         "*EXT* LI-16 column 11, intrinsic function ISHFT is not FORTRAN 77",
         "IC_CALL ISHFT 2",
         {"-ext"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::string source = "      PROGRAM T\n";
        if (*c.declaration) source += std::string("      ") + c.declaration + "\n";
        // The asterisk in column 1 makes this a Fortran comment, so the compiler passes over the
        // expectation. It must come directly before the statement it describes, hence after the
        // declaration.
        if (*c.message) source += std::string("*> ") + c.message + "\n";
        source += std::string("      ") + c.statement + "\n      END\n";
        std::vector<std::string> options = c.options;
        // Added to a copy, so -nowa reaches only the message check; the dump below runs with the
        // row's own options.
        options.push_back("-nowa");
        expectations::Compiled compiled = expectations::CompileAndCheck("t.for", source, options);
        // Rows expecting an error leave here, as the dump below must end with status 0.
        if (!*c.fragment) continue;
        // Reuses the t.for that CompileAndCheck left in its directory, so messages and stream come
        // from the same source.
        RunResult d = RunIcDump(compiled.dir, "t.for", c.options);
        EXPECT_EQ(d.status, 0) << d.out << d.err;
        EXPECT_NE(d.out.find(c.fragment), std::string::npos) << d.out;
        EXPECT_EQ(d.out.find("fault:"), std::string::npos) << d.out;
    }
}

}  // namespace
