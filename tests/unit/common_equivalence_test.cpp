// The storage layout of COMMON and EQUIVALENCE: block sizes, member
// offsets, group roots with their extents.  The program cannot show the
// layout until the layout dump joins the stream dump tool, so the
// statements run through the statement loop here, in the same process, and
// the layout is read before the unit's symbols are freed.  Block sizes are
// also checked against gfortran's (packed COMMON, nm -S).
#include "frontend/common_equivalence.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/statement_classification.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"
#include "frontend/unit_hooks.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"

namespace {

class Layout : public FrontEndTest {
  protected:
    // Opens the unit's source and starts the unit; names may then be given
    // attributes that statements not compiled yet would give them.
    void Begin(const std::string& source) {
        EXPECT_TRUE(OpenSource(source));
        CompileState |= CS_PASS1;
        ClearUnitListHeads();
        SetupUnitSymbolTables();
        ResetStatementLabels();
        ResetClassification();
    }
    // Runs the statements up to the unit's END and lays the unit out; the
    // messages reach the terminal and are kept in messages.
    std::string Run() {
        messages = Shown([] {
            while (!(CompileState & (CS_UNIT_ENDED | CS_END_OF_INPUT))) ProcessStatement();
            LayoutStorage();
        });
        return DumpStorageLayout();
    }
    std::string LayOut(const std::string& source) {
        Begin(source);
        return Run();
    }
    static SymbolEntry* Name(const char* name) {
        return LookupOrAddSymbolEntry(name, static_cast<int>(strlen(name)));
    }
    std::string messages;
};

// The layouts of the rules: groups extend blocks forward, the later item's
// group becomes the root, single subscripts count in storage order,
// substrings start within their element.
TEST_F(Layout, BlocksAndGroups) {
    struct Case {
        const char* source;
        const char* layout;
    };
    const Case cases[] = {
        {"      REAL A(10), B\n"
         "      EQUIVALENCE (A(2), B)\n",
         "group B low -4 high 36: A -4, B 0\n"},
        {"      INTEGER M(2,3)\n"
         "      EQUIVALENCE (M(5), N)\n",
         "group N low -16 high 8: M -16, N 0\n"},
        {"      INTEGER M(2:3,4)\n"
         "      EQUIVALENCE (M(3,2), N)\n",
         "group N low -12 high 20: M -12, N 0\n"},
        {"      CHARACTER*4 S\n"
         "      CHARACTER*2 T\n"
         "      EQUIVALENCE (S(2:3), T)\n",
         "group T low -1 high 3: S -1, T 0\n"},
        {"      CHARACTER*4 S, U(3)\n"
         "      EQUIVALENCE (S(:3), T), (U(2)(3:), V)\n",
         "group T low 0 high 4: S 0, T 0\n"
         "group V low -6 high 6: U -6, V 0\n"},
        {"      COMMON /C/ X, Y\n"
         "      REAL Z(10)\n"
         "      EQUIVALENCE (Y, Z(2))\n",
         "COMMON C size 40: X 0, Y 4\n"
         "group Z low 0 high 40 in C at 0: Y 4, Z 0\n"},
        {"      COMMON /C/ X(100), Y\n"
         "      REAL Z(10)\n"
         "      EQUIVALENCE (Y, Z(1))\n",
         "COMMON C size 440: X 0, Y 400\n"
         "group Z low 0 high 40 in C at 400: Y 0, Z 0\n"},
        // Three sets joined into one group; the root is the last one reached.
        {"      DOUBLE PRECISION D\n"
         "      INTEGER K(4)\n"
         "      EQUIVALENCE (D, K(3)), (K(1), L), (L, M)\n",
         "group M low 0 high 16: D 8, K 0, L 0, M 0\n"},
        // Blank COMMON over two statements, members appended in order.
        {"      COMMON A, B\n"
         "      COMMON // C(3) /D/ I\n",
         "COMMON D size 4: I 0\n"
         "COMMON @BLANK size 20: A 0, B 4, C 8\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::string source = std::string(c.source) + "      END\n";
        EXPECT_EQ(LayOut(source), c.layout) << messages;
        Restart();
    }
}

// Dummy arguments, saved and initialised names cannot join a block or a
// set; the other items of the statement still do.
TEST_F(Layout, NamesThatCannotJoin) {
    Begin(
        "      COMMON /C/ D, SV, IV, OK\n"
        "      EQUIVALENCE (D, E), (IV, F)\n"
        "      END\n");
    Name("D")->flags |= VR_DUMMY;
    Name("SV")->flags |= VR_SAVE;
    Name("IV")->flags |= VR_INITIALISED;
    EXPECT_EQ(Run(),
              "COMMON C size 4: OK 0\ngroup E low 0 high 0: E 0\ngroup F low 0 high 0: F 0\n");
    for (const char* code : {"VA-01", "SA-03", "ST-05"})
        EXPECT_NE(messages.find(code), std::string::npos) << code << "\n" << messages;
    size_t first = messages.find("VA-01");
    EXPECT_NE(messages.find("VA-01", first + 1), std::string::npos)
        << "D both in COMMON and in EQUIVALENCE\n"
        << messages;
}

// A saved block that no COMMON statement gave members.
TEST_F(Layout, SavedBlockWithoutMembers) {
    Begin("      END\n");
    DeclareCommonBlock("C", 1)->flags |= CB_SAVED;
    DeclareCommonBlock("UNSAVED", 7);
    Run();
    EXPECT_NE(messages.find("*ERR* SA-01"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("SA-01", messages.find("SA-01") + 1), std::string::npos) << messages;
}

TEST_F(Layout, ArrayOffsets) {
    // Bounds (3,4): element (2,3) is 7 elements in.
    DimensionRecord d{};
    d.flags = static_cast<uint16_t>(2 << kDimensionCountShift);
    d.elementCount = 12;
    d.bounds[0] = {1, 3};
    d.bounds[1] = {1, 4};
    int64_t offset = -1;
    const int32_t inside[] = {2, 3};
    ASSERT_TRUE(ComputeArrayOffset(&d, inside, &offset));
    EXPECT_EQ(offset, 7);
    const int32_t outside[] = {4, 1};
    EXPECT_FALSE(ComputeArrayOffset(&d, outside, &offset));
    const int32_t below[] = {1, 0};
    EXPECT_FALSE(ComputeArrayOffset(&d, below, &offset));
}

// Positions within groups as a program built by gfortran sees them: the
// differences of the members' addresses.
TEST_F(Layout, GroupPositionsAgreeWithGfortran) {
    if (RunProgram({"/bin/sh", "-c", "command -v gfortran"}).status != 0)
        GTEST_SKIP() << "gfortran is not installed";
    const std::string declarations =
        "      REAL A(10), B\n"
        "      EQUIVALENCE (A(2), B)\n"
        "      INTEGER M(2,3)\n"
        "      EQUIVALENCE (M(2,2), N)\n"
        "      CHARACTER*4 S\n"
        "      CHARACTER*2 T\n"
        "      EQUIVALENCE (S(2:3), T)\n"
        "      DOUBLE PRECISION D\n"
        "      INTEGER K(4)\n"
        "      EQUIVALENCE (D, K(3)), (K(1), L)\n";
    // Member and root of each difference, in the order printed.
    const char* const pairs[][2] = {{"A", "B"}, {"M", "N"}, {"S", "T"}, {"D", "L"}, {"K", "L"}};
    std::string print;
    for (const auto& p : pairs)
        print += std::string("      PRINT *, LOC(") + p[0] + ") - LOC(" + p[1] + ")\n";
    WriteTextFile(Dir() + "/g.f", declarations + print + "      END\n");
    RunResult run =
        RunProgram({"/bin/sh", "-c", "gfortran -std=legacy g.f -o g && ./g"}, {}, Dir());
    ASSERT_EQ(run.status, 0) << run.err;
    std::string layout = LayOut(declarations + "      END\n");
    std::istringstream printed(run.out);
    for (const auto& p : pairs) {
        long difference = 0;
        ASSERT_TRUE(printed >> difference) << run.out;
        // "group ROOT ...: ... MEMBER position".
        size_t group = layout.find(std::string("group ") + p[1] + " ");
        ASSERT_NE(group, std::string::npos) << layout;
        std::string line = layout.substr(group, layout.find('\n', group) - group);
        EXPECT_NE(line.find(std::string(" ") + p[0] + " " + std::to_string(difference)),
                  std::string::npos)
            << p[0] << " at " << difference << " from " << p[1] << "\n"
            << layout;
    }
}

// The sizes gfortran gives the same blocks, packed.  gfortran rounds a
// block up to the alignment of its most aligned member, so these blocks
// end on such a boundary.
TEST_F(Layout, BlockSizesAgreeWithGfortran) {
    if (RunProgram({"/bin/sh", "-c", "command -v gfortran"}).status != 0)
        GTEST_SKIP() << "gfortran is not installed";
    const std::string source =
        "      COMMON /C1/ X, Y\n"
        "      REAL Z(10)\n"
        "      EQUIVALENCE (Y, Z(2))\n"
        "      COMMON /C2/ A(100), B\n"
        "      REAL W(10)\n"
        "      EQUIVALENCE (B, W(1))\n"
        "      COMMON /C3/ I, CH, J\n"
        "      CHARACTER*4 CH\n"
        "      COMMON /C4/ D, K(3)\n"
        "      DOUBLE PRECISION D\n"
        "      INTEGER*2 K\n"
        "      INTEGER*2 M(7)\n"
        "      EQUIVALENCE (K(2), M(1))\n"
        "      END\n";
    std::string layout = LayOut(source);
    WriteTextFile(Dir() + "/g.f", source);
    RunResult symbols = RunProgram(
        {"/bin/sh", "-c", "gfortran -std=legacy -fno-align-commons -c g.f -o g.o && nm -S g.o"}, {},
        Dir());
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    int checked = 0;
    std::istringstream lines(symbols.out);
    for (std::string line; std::getline(lines, line);) {
        // "address size kind name"; COMMON blocks are named c1_ and so on.
        std::istringstream fields(line);
        std::string address, size, kind, name;
        if (!(fields >> address >> size >> kind >> name) || name.size() != 3 || name[0] != 'c')
            continue;
        std::string block = "COMMON C" + name.substr(1, 1) + " size " +
                            std::to_string(std::stoul(size, nullptr, 16)) + ":";
        EXPECT_NE(layout.find(block), std::string::npos) << block << "\n" << layout;
        ++checked;
    }
    EXPECT_EQ(checked, 4) << symbols.out;
}

}  // namespace
