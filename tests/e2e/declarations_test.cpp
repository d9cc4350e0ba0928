// Declarations through the real program: type statements and their
// lengths, array declarators, IMPLICIT, and structures with their unions,
// maps and records.  Each fixture carries its messages beside its lines;
// the clean ones are judged valid FORTRAN by gfortran as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/expectations.h"
#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/e2e/fixtures/declarations/";

// Unreferenced names are no concern of these fixtures.
const std::vector<std::string> kOptions = {"-ext", "-noreference"};

class DeclarationFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(DeclarationFixture, MessagesStandBesideTheirLines) {
    std::string name = std::string(GetParam()) + ".for";
    expectations::CompileAndCheck(name, ReadTextFile(kFixtures + name), kOptions);
}

INSTANTIATE_TEST_SUITE_P(Declarations, DeclarationFixture,
                         ::testing::Values("types", "dimension", "implicit", "implicit_none",
                                           "structures", "standard", "extensions", "bounds"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

bool HaveGfortran() {
    return system("gfortran --version >/dev/null 2>&1") == 0;
}

// gfortran accepts the clean fixtures: standard FORTRAN 77, and the
// extensions with DEC structures.
TEST(Declarations, GfortranAcceptsTheCleanFixtures) {
    if (!HaveGfortran()) GTEST_SKIP() << "no gfortran";
    const std::pair<const char*, const char*> cases[] = {
        {"standard.for", ""},
        {"extensions.for", "-fdec-structure"},
    };
    for (const auto& [file, flags] : cases) {
        std::string command = std::string("gfortran -std=legacy ") + flags +
                              " -ffixed-form -fsyntax-only -x f77 '" + kFixtures + file + "'";
        EXPECT_EQ(system(command.c_str()), 0) << command;
    }
}

// The two inputs that crashed the compiler or leaked: through both passes
// they end in one error, with a status below 128, and leave no object.
TEST(Declarations, FaultyBoundsEndCleanly) {
    for (const char* name : {"bound_names_array", "bound_common_member"}) {
        std::string file = std::string(name) + ".for";
        expectations::Compiled c =
            expectations::CompileAndCheck(file, ReadTextFile(kFixtures + file), kOptions);
        EXPECT_EQ(c.run.status, 1) << name << "\n" << c.run.out;
        EXPECT_EQ(c.run.out.find("CP-09"), std::string::npos) << c.run.out;
        EXPECT_FALSE(FileExists(c.dir + "/" + name + ".obj")) << name;
    }
}

// A typed FUNCTION statement goes to the FUNCTION statement's processor,
// which takes NAME for the function; FUNCTION followed by a subscript
// declares an array, whose long name is reported.
TEST(Declarations, TypedFunctionStatement) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/f.for",
                  "      CHARACTER*4 FUNCTIONNAME(A, B)\n"
                  "      END\n"
                  "      INTEGER FUNCTIONA(10)\n"
                  "      END\n");
    RunCompiler({"f.for", "-ext"}, {}, dir);
    std::string err = ReadTextFile(dir + "/f.err");
    EXPECT_EQ(err.find("FUNCTIONNAME"), std::string::npos) << err;
    EXPECT_NE(err.find("f.for(3): *EXT* VA-02 symbolic name FUNCTIONA is longer"),
              std::string::npos)
        << err;
}

}  // namespace
