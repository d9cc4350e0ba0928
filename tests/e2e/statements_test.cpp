// Statements through the real program: which statement each form is, the
// order of statements in a unit, END ending each unit, and the INCLUDE
// statement with its search, recursion and missing files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/statements/";

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// A word of a message text, not part of a longer word.
bool HasWord(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        bool left = at == 0 || !isalnum(static_cast<unsigned char>(text[at - 1]));
        size_t end = at + word.size();
        bool right = end == text.size() || !isalnum(static_cast<unsigned char>(text[end]));
        if (left && right) return true;
    }
    return false;
}

struct Scratch {
    std::string dir = MakeTempDir();
    void Write(const std::string& name, const std::string& text) {
        WriteTextFile(dir + "/" + name, text);
    }
    RunResult Run(const std::vector<std::string>& args, const EnvList& env = {}) {
        return RunCompiler(args, env, dir);
    }
    std::string Read(const std::string& name) { return ReadTextFile(dir + "/" + name); }
};

}  // namespace

// Blanks are not significant, so a statement is known by its form first
// and by its keyword only then.  Each case is a unit of its own; the
// processor's first message shows which statement it took, or the
// statement compiles without one.
TEST(Statements, ClassifiedByTheirForm) {
    struct Case {
        const char* statement;
        const char* name;  // "" when the message names no statement
        const char* code = "";
    };
    const Case cases[] = {
        {"DO 10 I = 1.5", "assignment"},
        // A DO that ends on its own label.
        {"DO 10 I = 1, 5", "DO", "DO-02"},
        {"DO10I=1,5", "DO", "DO-02"},
        {"DO 10, I = 1, 5", "DO", "DO-02"},
        {"DO 10 WHILE (I .LT. 5)", "DO", "DO-02"},
        {"DOUBLE PRECISION D", "", ""},  // no message
        // A GO TO to its own label.
        {"GOTO10", "", "ST-15"},
        {"GO TO 10", "", "ST-15"},
        {"GO TO (10, 20), I", "", "ST-15"},
        {"READ5, X", "", ""},
        {"READ (5, *, FILE = 'X') X", "READ", "IL-03"},
        {"IF (X) 10, 20, 30", "", "ST-15"},
        {"IF (X .GT. 1) GOTO 10", "", "ST-15"},
        {"IF (X) THEN", "", "SX-16"},  // a REAL condition
        {"IF (X) = 1", "", ""},        // a statement function: IF is no array
        {"F(X, Y) = X + Y", "", ""},
        // A REAL function value has no substring.
        {"A(1)(2:3) = 'XY'", "", "SS-02"},
        {"IFX = 1", "assignment"},
        {"ENDX = 1", "assignment"},
        {"REAL*8 X", "", ""},
        {"REAL FUNCTION F(X)", "", ""},
        {"CHARACTER*8 H", "", ""},
        {"END IF", "ENDIF", "SP-20"},
        {"ELSE IF (.TRUE.) THEN", "ELSEIF", "SP-20"},
        {"ENDFILE 5", "", ""},
        {"BLOCK DATA", "", ""},
        {"ASSIGN 10 TO I", "", ""},  // no message
        {"PRINT *, X", "", ""},
        {"CALL SUB(1, 2)", "", ""},
        {"OPEN (UNIT = 1, FMT = 10)", "OPEN", "IL-03"},
        {"PARAMETER (N = 1)", "", ""},
        {"IMPLICIT NONE", "", ""},
    };
    std::string source;
    for (const Case& c : cases) source += std::string("   10 ") + c.statement + "\n      END\n";
    Scratch s;
    s.Write("c.for", source);
    s.Run({"c.for"});
    std::map<int, std::vector<std::string>> messages =
        expectations::ActualIn(s.Read("c.err"), "c.for");
    int line = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        const std::vector<std::string>& m = messages[line];
        if (!*c.code) {
            EXPECT_TRUE(m.empty()) << m[0];
            line += 2;
            continue;
        }
        ASSERT_EQ(m.size(), 1u) << (m.empty() ? "" : m[0]);
        // "*ERR* " or "*WRN* ", then the code.
        ASSERT_EQ(m[0].find(c.code), 6u) << m[0];
        std::string text = m[0].substr(6 + std::string(c.code).size());
        if (*c.name) {
            EXPECT_TRUE(HasWord(text, c.name)) << text;
        }
        // Only the END after a GO TO has a message: it is never reached.
        for (const std::string& next : messages[line + 1])
            EXPECT_NE(next.find("ST-08"), std::string::npos) << next;
        line += 2;
    }
}

TEST(Statements, OrderInTheUnit) {
    expectations::CompileAndCheck("order.for", ReadTextFile(kFixtures + "order.for"), {"-ext"});
}

// gfortran judges that the fixture is standard FORTRAN 77; the compiler
// classifies every statement of it without any other message.
TEST(Statements, StandardProgram) {
    std::string fixture = kFixtures + "standard.for";
    expectations::CompileAndCheck("standard.for", ReadTextFile(fixture), {"-ext"});
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string command =
        "gfortran -std=legacy -ffixed-form -fsyntax-only -x f77 '" + fixture + "'";
    EXPECT_EQ(system(command.c_str()), 0) << command;
}

// END ends each unit: no EN-01 for a unit that has its END, EN-01 once for
// the last one when it has none, and a unit statement ends a unit without
// END where it stands.
TEST(Statements, EndEndsTheUnit) {
    Scratch s;
    s.Write("two.for", "      XYZ\n      END\n      XYZ\n      END\nC trailing comment\n");
    RunResult r = s.Run({"two.for"});
    EXPECT_FALSE(Has(r.out, "EN-01")) << r.out;
    // Both units are unnamed main programs: one too many.
    EXPECT_TRUE(Has(r.out, "two.for: *ERR* SR-11")) << r.out;
    EXPECT_TRUE(Has(r.out, "two.for: 4 statements, 0 bytes, 0 extensions, 0 warnings, 3 errors"))
        << r.out;

    s.Write("open.for", "      XYZ\n      END\n      XYZ\nC last line\n");
    RunResult o = s.Run({"open.for"});
    EXPECT_TRUE(Has(o.out, "open.for(4): *ERR* EN-01 missing END statement\n")) << o.out;
    EXPECT_EQ(Count(o.out, "EN-01"), 1u) << o.out;

    s.Write("sub.for", "      CONTINUE\n      SUBROUTINE S\n      END\n");
    RunResult u = s.Run({"sub.for"});
    EXPECT_TRUE(Has(u.out, "sub.for(2): *ERR* EN-01 missing END statement\n")) << u.out;
    EXPECT_EQ(Count(u.out, "EN-01"), 1u) << u.out;

    // A labelled END across continuation lines alone is clean: the second
    // pass runs.
    s.Write("ends.for", "   10 E\n     +N\n     +D\n");
    RunResult e = s.Run({"ends.for"});
    EXPECT_EQ(e.status, 0) << e.out;
    EXPECT_TRUE(Has(e.out, "ends.for: 1 statements, 1 bytes, 0 extensions, 0 warnings, 0 errors"))
        << e.out;
}

TEST(Include, StatementReadsTheFileInPlace) {
    Scratch s;
    mkdir((s.dir + "/inc").c_str(), 0755);
    s.Write("main.for",
            "      INCLUDE 'part'\n"
            "      XYZ\n"
            "      INCLUDE 'part.for'\n"
            "      END\n");
    s.Write("inc/part.for", "      ABC\n");
    RunResult r = s.Run({"main.for", "-ext", "-list", "-inclist", "-incpath=inc"});
    std::string err = s.Read("main.err");
    EXPECT_EQ(
        err,
        "main.for(1): *EXT* SP-17 INCLUDE statement is not FORTRAN 77 standard\r\n"
        "inc\\part.for(1): *ERR* ST-17 column 7, undecodeable statement or misspelled word ABC\r\n"
        "main.for(2): *ERR* ST-17 column 7, undecodeable statement or misspelled word XYZ\r\n"
        "main.for(3): *EXT* SP-17 INCLUDE statement is not FORTRAN 77 standard\r\n"
        "inc\\part.for(1): *ERR* ST-17 column 7, undecodeable statement or misspelled word "
        "ABC\r\n");
    std::string listing = s.Read("main.lst");
    EXPECT_TRUE(Has(listing, "      1       INCLUDE 'part'\r\n")) << listing;
    EXPECT_TRUE(Has(listing, "      1+      ABC\r\n")) << listing;
    EXPECT_TRUE(Has(listing, "      2       XYZ\r\n")) << listing;
    EXPECT_TRUE(Has(r.out, "main.for: 6 statements")) << r.out;
}

TEST(Include, StatementSearchOrder) {
    // The name as written, then each INCPath directory, then FINCLUDE; the
    // three copies differ in their number of statements.
    Scratch s;
    mkdir((s.dir + "/one").c_str(), 0755);
    mkdir((s.dir + "/two").c_str(), 0755);
    s.Write("m.for", "      INCLUDE 'x'\n      END\n");
    s.Write("x.for", "      A\n");
    s.Write("one/x.for", "      A\n      B\n");
    s.Write("two/x.for", "      A\n      B\n      C\n");
    EnvList env{{"FINCLUDE", s.dir + "/two"}};
    EXPECT_TRUE(Has(s.Run({"m.for", "-incpath=nothere;one"}, env).out, "m.for: 3 statements"));
    unlink((s.dir + "/x.for").c_str());
    EXPECT_TRUE(Has(s.Run({"m.for", "-incpath=nothere;one"}, env).out, "m.for: 4 statements"));
    EXPECT_TRUE(Has(s.Run({"m.for"}, env).out, "m.for: 5 statements"));
}

TEST(Include, StatementFaults) {
    Scratch s;
    s.Write("self.for",
            "      INCLUDE 'self'\n"
            "      INCLUDE 'missing'\n"
            "      INCLUDE X\n"
            "      INCLUDE 'a' 'b'\n"
            "      END\n");
    RunResult r = s.Run({"self.for"});
    std::string err = s.Read("self.err");
    EXPECT_EQ(
        err,
        "self.for(1): *ERR* CO-01 self is already being included\r\n"
        "self.for(2): *ERR* SM-02 error opening file missing.for - No such file or directory\r\n"
        "self.for(3): *ERR* SX-23 column 7, expecting character constant\r\n"
        "self.for(4): *ERR* SX-09 column 19, expecting end of statement\r\n");
    // Compilation goes on after each; the END ends the unit.
    EXPECT_TRUE(Has(r.out, "self.for: 5 statements, 0 bytes, 4 extensions, 0 warnings, 4 errors"))
        << r.out;

    // A line after an INCLUDE with a quoted name is never its continuation.
    s.Write("c.for", "      INCLUDE 'p'\n     +XYZ\n      END\n");
    s.Write("p.for", "C nothing\n");
    RunResult c = s.Run({"c.for"});
    EXPECT_TRUE(Has(c.out, "c.for(2): *ERR* CC-03 column 6, character in continuation column"))
        << c.out;
}
