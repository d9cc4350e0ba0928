// A corpus of whole programs through both passes.  Each program mixes the
// statement kinds as real programs do; its messages stand beside its lines
// (those of its INCLUDE files beside theirs), it compiles without error,
// and ic_dump's validator finds every unit's stream sound.  The standard
// programs are judged FORTRAN 77 by gfortran; the others carry the
// extension messages that -ext shows.  Deep nesting of the control
// constructs is also generated, past any depth a program would reach.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/ic_golden.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/corpus/";

struct Program {
    const char* name;
    bool standard;                      // compiled without -ext
    std::vector<const char*> includes;  // INCLUDE files beside it
};

void PrintTo(const Program& p, std::ostream* os) {
    *os << p.name;
}

const Program kPrograms[] = {
    {"inventory", true, {}},
    {"numerics", true, {}},
    {"textproc", true, {}},
    {"ledger", true, {}},
    {"records", false, {"shapes.fi"}},
    {"structured", false, {}},
    {"nesting", false, {}},
};

// The messages of an INCLUDE file, one error file's worth per inclusion:
// each inclusion starts again from the file's first lines.
std::vector<std::string> PerInclusion(const std::string& error_file, const std::string& name,
                                      size_t inclusions) {
    std::vector<std::string> parts(1);
    int last = 0;
    std::istringstream in(error_file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name + "(", 0) != 0) continue;
        int number = std::stoi(line.substr(name.size() + 1));
        if (number < last) parts.emplace_back();
        last = number;
        parts.back() += line + "\n";
    }
    EXPECT_LE(parts.size(), inclusions) << error_file;
    parts.resize(inclusions);
    return parts;
}

size_t CountInclusions(const std::string& source, const std::string& name) {
    size_t count = 0;
    for (size_t at = source.find("INCLUDE '" + name + "'"); at != std::string::npos;
         at = source.find("INCLUDE '" + name + "'", at + 1))
        ++count;
    return count;
}

// Compiles the source (with its INCLUDE files) and checks every file's
// messages, the exit status and the streams.
void ExpectCleanThroughBothPasses(const std::string& file, const std::string& source,
                                  const std::vector<std::pair<std::string, std::string>>& includes,
                                  bool extensions) {
    std::vector<std::string> options;
    if (extensions) options.push_back("-ext");
    expectations::Compiled c = expectations::CompileAndCheck(file, source, options, includes);
    for (const auto& [name, text] : includes)
        for (const std::string& part :
             PerInclusion(c.error_file, name, CountInclusions(source, name)))
            expectations::Check(text, part, name);
    EXPECT_EQ(c.run.status, 0) << c.run.out;
    EXPECT_EQ(c.error_file.find("*ERR*"), std::string::npos) << c.error_file;
    RunResult d = RunIcDump(c.dir, file, options);
    EXPECT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_EQ(d.out.find("fault:"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("IC_TERMINATOR"), std::string::npos) << d.out;
}

// gfortran as the judge of FORTRAN 77.
void ExpectFortran77(const std::string& path) {
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string command =
        "gfortran -std=legacy -ffixed-form -fsyntax-only -x f77 '" + path + "' -o /dev/null";
    EXPECT_EQ(system(command.c_str()), 0) << command;
}

class CorpusProgram : public testing::TestWithParam<Program> {};

TEST_P(CorpusProgram, CompilesCleanWithSoundStreams) {
    const Program& p = GetParam();
    std::vector<std::pair<std::string, std::string>> includes;
    for (const char* name : p.includes) includes.emplace_back(name, ReadTextFile(kFixtures + name));
    std::string file = std::string(p.name) + ".for";
    ExpectCleanThroughBothPasses(file, ReadTextFile(kFixtures + file), includes, !p.standard);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusProgram, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<Program>& info) {
                             return std::string(info.param.name);
                         });

// gfortran takes the standard programs as FORTRAN 77.
class StandardProgram : public testing::TestWithParam<const char*> {};

TEST_P(StandardProgram, IsFortran77) {
    ExpectFortran77(kFixtures + GetParam() + ".for");
}

INSTANTIATE_TEST_SUITE_P(Corpus, StandardProgram,
                         testing::Values("inventory", "numerics", "textproc", "ledger"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// Deep nesting: each level opens one kind of block around the next, in
// turn, and the innermost statements leave blocks far out.  The control
// stack has no fixed depth, so the depth here is only what a test can
// afford.  The standard kinds alone make a program gfortran judges too.
struct Level {
    std::string open, close;  // the lines, with their expected messages
};

Level NestingLevel(int n, bool extensions) {
    std::string v = "I" + std::to_string(n), b = " : B" + std::to_string(n);
    std::string label = std::to_string(10000 + n);
    const std::string ext = "*> *EXT* ", stmt = "      ";
    const std::string do05 = ext + "DO-05 this DO loop form is not FORTRAN 77 standard\n";
    auto sp17 = [&](const char* name) {
        return ext + "SP-17 " + name + " statement is not FORTRAN 77 standard\n";
    };
    if (!extensions) {
        switch (n % 3) {
            case 0:
                return {stmt + "DO " + label + " " + v + " = 1, 2\n", label + " CONTINUE\n"};
            case 1:
                return {stmt + "IF (L) THEN\n" + stmt + "X = X + 1.0\n" + stmt +
                            "ELSE IF (X .GT. 2.0) THEN\n",
                        stmt + "ELSE\n" + stmt + "X = 0.0\n" + stmt + "END IF\n"};
            default:
                return {stmt + "IF (X .LT. 1.0) THEN\n", stmt + "END IF\n"};
        }
    }
    switch (n % 9) {
        case 0:
            return {do05 + stmt + "DO " + v + " = 1, 2" + b + "\n", stmt + "END DO\n"};
        case 1:
            return {stmt + "DO " + label + " " + v + " = 1, 2" + b + "\n", label + " CONTINUE\n"};
        case 2:
            return {do05 + stmt + "DO WHILE (L)" + b + "\n", stmt + "END DO\n"};
        case 3:
            return {sp17("LOOP") + stmt + "LOOP" + b + "\n", stmt + "END LOOP\n"};
        case 4:
            return {sp17("WHILE") + stmt + "WHILE (L) DO" + b + "\n", stmt + "END WHILE\n"};
        case 5:
            return {sp17("SELECT") + stmt + "SELECT CASE (K)" + b + "\n" + stmt + "CASE (1)\n",
                    stmt + "CASE DEFAULT\n" + stmt + "K = 1\n" + stmt + "END SELECT\n"};
        case 6:
            return {sp17("GUESS") + stmt + "GUESS" + b + "\n",
                    sp17("ADMIT") + stmt + "ADMIT\n" + sp17("ENDGUESS") + stmt + "END GUESS\n"};
        case 7:
            return {sp17("LOOP") + stmt + "LOOP" + b + "\n", stmt + "UNTIL (L)\n"};
        default:
            return {stmt + "IF (L) THEN" + b + "\n" + stmt + "X = 1.0\n" + stmt + "ELSE\n",
                    stmt + "END IF\n"};
    }
}

std::string DeeplyNested(int depth, bool extensions) {
    std::string opens, closes;
    for (int n = 0; n < depth; ++n) {
        Level l = NestingLevel(n, extensions);
        opens += l.open;
        closes = l.close + closes;
    }
    std::string inner = "      X = X + 1.0\n";
    if (extensions) {
        const std::string ext = "*> *EXT* SP-17 ";
        inner += ext + "EXIT statement\n      IF (X .GT. 5.0) EXIT : B0\n" + ext +
                 "CYCLE statement\n      IF (X .GT. 4.0) CYCLE : B" +
                 std::to_string(depth / 2 - depth / 2 % 9) + "\n" + ext +
                 "QUIT statement\n      IF (X .GT. 3.0) QUIT : B6\n";
    }
    return "      PROGRAM DEEP\n      LOGICAL L\n      INTEGER K\n      REAL X\n"
           "      L = .TRUE.\n      K = 1\n      X = 0.0\n" +
           opens + inner + closes + "      END\n";
}

TEST(CorpusNesting, StandardBlocksNestedDeep) {
    std::string source = DeeplyNested(150, false);
    ExpectCleanThroughBothPasses("deep.for", source, {}, false);
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/deep.for", source);
    ExpectFortran77(dir + "/deep.for");
}

TEST(CorpusNesting, EveryBlockKindNestedDeep) {
    ExpectCleanThroughBothPasses("deep.for", DeeplyNested(300, true), {}, true);
}

// The statement of a logical IF names its block too: a label that names
// no block of the kinds the statement leaves is reported, not ignored.
TEST(CorpusNesting, BlockLabelsInLogicalIf) {
    struct Case {
        const char* statement;
        const char* unfound;  // the statement's name when SP-04 is due, or ""
    };
    const Case cases[] = {
        {"CYCLE : D", ""},       {"CYCLE : G", "CYCLE"}, {"EXIT : G", ""},
        {"EXIT : NONE", "EXIT"}, {"QUIT : D", ""},       {"QUIT : NONE", "QUIT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        std::string source =
            "      LOGICAL L\n      L = .TRUE.\n      DO I = 1, 2 : D\n"
            "      GUESS : G\n";
        if (*c.unfound)
            source += std::string("*> *ERR* SP-04 could not find a structure to ") + c.unfound +
                      " from\n";
        source += std::string("      IF (L) ") + c.statement +
                  "\n      END GUESS\n      END DO\n      END\n";
        expectations::CompileAndCheck("label.for", source);
    }
}

}  // namespace
