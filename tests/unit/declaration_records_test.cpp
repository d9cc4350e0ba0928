// The records that declarations leave behind, which no message shows until
// the layout dump exists: field offsets and structure sizes (packed, and
// judged by gfortran's packed layout where it is installed), dimension
// records with their element counts, and the implicit table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/compile_state.h"
#include "frontend/constant_folding.h"
#include "frontend/structures.h"
#include "frontend/symbol_table.h"
#include "frontend/type_statements.h"
#include "frontend/unit_hooks.h"
#include "support/front_end_fixture.h"

namespace {

// Runs declaration statements through the statement loop and then inspects the structure,
// dimension and symbol records they leave. Process scans a text without an END, which keeps the
// unit open so that its records can still be looked up by name. Anything that affects how
// declarations are read, such as the subprogram state or dummy flags, must be set before Process
// runs. The text the front end shows meanwhile is kept in the fixture for tests that look for a
// message code.
class Declarations : public FrontEndTest {
  protected:
    // Runs the statements of the text (no END: the unit stays open).
    void Process(const std::string& text) {
        // A fatal assertion leaves only this helper, not the test that called it, so the caller
        // goes on and meets missing records.
        ASSERT_TRUE(OpenSource(text));
        out = Shown([] {
            while (CurrentSource && !CurrentSource->at_end) ProcessStatement();
        });
    }
    static StructureDef* Named(const char* name) {
        return FindStructure(name, static_cast<int>(strlen(name)));
    }
    static SymbolEntry* Symbol(const char* name) {
        return LookupGlobalSymbol(name, static_cast<int>(strlen(name)));
    }
    std::string out;
};

// Fields of S: a UNION of a 2-byte and a 16-byte MAP between an INTEGER
// and the CHARACTER and LOGICAL*1 fields; O nests two S records.
const char kLayout[] =
    "      STRUCTURE /S/\n"
    "        INTEGER I\n"
    "        UNION\n"
    "          MAP\n"
    "            INTEGER*2 H\n"
    "          END MAP\n"
    "          MAP\n"
    "            DOUBLE PRECISION D\n"
    "            CHARACTER*4 C(2)\n"
    "          END MAP\n"
    "        END UNION\n"
    "        CHARACTER*3 T\n"
    "        LOGICAL*1 B(5)\n"
    "      END STRUCTURE\n"
    "      STRUCTURE /O/\n"
    "        REAL X\n"
    "        RECORD /S/ INNER(2)\n"
    "        INTEGER LAST\n"
    "      END STRUCTURE\n";

struct FieldCase {
    const char* structure;
    const char* field;
    uint64_t offset;
};
// In S the union starts at 4, after I, and both maps begin there. The longer map, 8 bytes of D and
// 2*4 of C, sets its size to 16, so T is at 20, B at 23 and the end at 28. In O the two S records
// take 56 bytes from 4, which puts LAST at 60 and the end at 64.
const FieldCase kFields[] = {
    {"S", "I", 0},  {"S", "H", 4}, {"S", "D", 4},     {"S", "C", 12},    {"S", "T", 20},
    {"S", "B", 23}, {"O", "X", 0}, {"O", "INNER", 4}, {"O", "LAST", 60},
};

TEST_F(Declarations, FieldOffsetsAndSizesArePacked) {
    Process(kLayout);
    EXPECT_EQ(out.find("*ERR*"), std::string::npos) << out;
    // No END is reached, so the test itself calls the structure check before it reads offsets and
    // sizes.
    CheckStructures();
    for (const FieldCase& c : kFields) {
        SCOPED_TRACE(std::string(c.structure) + "." + c.field);
        StructureDef* d = Named(c.structure);
        ASSERT_NE(d, nullptr);
        uint64_t offset = 0;
        // The search starts from the structure's own list, yet must also find H, D and C, which
        // lie in the maps of its union.
        FieldRecord* f = FindField(d->fields, c.field, static_cast<int>(strlen(c.field)), &offset);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(offset, c.offset);
    }
    EXPECT_EQ(Named("S")->size, 28u);
    EXPECT_EQ(Named("O")->size, 64u);
    // O has no union among its own fields; the one in S counts through INNER. The field search
    // below differs and stops at the nested record.
    EXPECT_TRUE(ContainsUnion(Named("O")->fields));
    uint64_t offset = 0;
    EXPECT_EQ(FindField(Named("O")->fields, "I", 1, &offset), nullptr)
        << "nested records are not searched into";
}

// gfortran's packed DEC structures agree with the table above.
TEST_F(Declarations, GfortranLaysOutTheSameStructures) {
    if (system("gfortran --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gfortran";
    std::string program = std::string(kLayout) +
                          "      RECORD /S/ V\n"
                          "      RECORD /O/ W\n"
                          "      PRINT *, SIZEOF(V), SIZEOF(W)\n";
    // The program prints both sizes first and then one offset per table entry, in table order; the
    // reading loop below depends on that order.
    for (const FieldCase& c : kFields) {
        const char* v = std::string(c.structure) == "S" ? "V" : "W";
        // Subtracting the record's own address leaves the offset, wherever the program is loaded.
        program += std::string("      PRINT *, LOC(") + v + "." + c.field + ") - LOC(" + v + ")\n";
    }
    program += "      END\n";
    WriteTextFile(Dir() + "/layout.f", program);
    // The first option makes gfortran accept STRUCTURE and RECORD, the second removes alignment
    // padding. Without packing, the double precision field could be moved to a higher offset.
    std::string command = "cd '" + Dir() +
                          "' && gfortran -fdec-structure -fpack-derived -o layout layout.f "
                          ">/dev/null 2>&1 && ./layout > layout.txt";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    std::istringstream in(ReadTextFile(Dir() + "/layout.txt"));
    uint64_t s = 0, o = 0;
    in >> s >> o;
    EXPECT_EQ(s, 28u);
    EXPECT_EQ(o, 64u);
    for (const FieldCase& c : kFields) {
        uint64_t offset = 0;
        in >> offset;
        EXPECT_EQ(offset, c.offset) << c.structure << "." << c.field;
    }
}

// A recursion through two definitions leaves every list whole: both are
// reported, each once, and the walk ends.
TEST_F(Declarations, RecursionIsFoundAndTheListsStayWhole) {
    // A names B before B is defined and B names A back, which closes the cycle. C is not part of
    // it but reaches it through B.
    Process(
        "      STRUCTURE /A/\n"
        "        RECORD /B/ TOB\n"
        "      END STRUCTURE\n"
        "      STRUCTURE /B/\n"
        "        INTEGER K\n"
        "        RECORD /A/ TOA\n"
        "      END STRUCTURE\n"
        "      STRUCTURE /C/\n"
        "        RECORD /B/ TOB2\n"
        "        INTEGER M\n"
        "      END STRUCTURE\n");
    // A true result means a recursion was met, and it holds for C as well. The size then stays 0,
    // and the mark that guards the walk must be cleared again.
    EXPECT_TRUE(ComputeStructureSize(Named("A")));
    EXPECT_TRUE(ComputeStructureSize(Named("C")));
    EXPECT_EQ(Named("A")->size, 0u);
    EXPECT_FALSE(Named("A")->being_computed);
    int count = 0;
    // A link damaged by the walk would lose an entry or never end. Three also shows that the early
    // mention of B left no second entry.
    for (StructureDef* d = Structures(); d; d = d->next) ++count;
    EXPECT_EQ(count, 3);
}

struct ShapeCase {
    const char* declaration;
    const char* array;
    // Zero where a bound is adjustable, assumed or deferred, even if other bounds are known, as in
    // E(5, *).
    uint32_t elements;
    int dimensions;
    uint16_t flags;  // of DR_ASSUMED_SIZE, DR_ADJUSTABLE, DR_DEFERRED
};

TEST_F(Declarations, DimensionRecordsKeepShapeAndCount) {
    // B has bounds 0:4, -2:2 and 1:3, so 5 * 5 * 3 = 75 elements. C has seven dimensions and 7! =
    // 5040 elements.
    const ShapeCase cases[] = {
        {"DIMENSION A(10)", "A", 10, 1, 0},
        {"REAL B(0:4, -2:2, 3)", "B", 75, 3, 0},
        {"INTEGER C(1, 2, 3, 4, 5, 6, 7)", "C", 5040, 7, 0},
        {"DIMENSION D(N)", "D", 0, 1, DR_ADJUSTABLE},
        {"DIMENSION E(5, *)", "E", 0, 2, DR_ASSUMED_SIZE},
        {"DIMENSION F(:, :)", "F", 0, 2, DR_DEFERRED},
        {"DIMENSION G(2:N)", "G", 0, 1, DR_ADJUSTABLE},
    };
    // The declarations are compiled together in one unit, so each case needs an array name of its
    // own.
    std::string text;
    for (const ShapeCase& c : cases) text += std::string("      ") + c.declaration + "\n";
    Process(text);
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.declaration);
        SymbolEntry* s = Symbol(c.array);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->flags & (SY_CLASS_FIXED | VR_ARRAY), SY_CLASS_FIXED | VR_ARRAY);
        DimensionRecord* d = DimensionOf(s);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(ArrayElementCount(s), c.elements);
        EXPECT_EQ(DimensionCount(d), c.dimensions);
        EXPECT_EQ(d->flags & (DR_ASSUMED_SIZE | DR_ADJUSTABLE | DR_DEFERRED), c.flags);
    }
    // Bounds are indexed from 0 in source order, so entry 1 is the second dimension, -2:2.
    EXPECT_EQ(DimensionOf(Symbol("B"))->bounds[1].lower, -2);
    EXPECT_EQ(DimensionOf(Symbol("B"))->bounds[1].upper, 2);
    EXPECT_TRUE(Symbol("F")->typeBits & TB_ALLOCATABLE);
    // Use as an array bound marks the variable N itself, not just the arrays that name it.
    EXPECT_TRUE(Symbol("N")->flags & VR_BOUND);
}

// In a subprogram a last bound of 1 marks the array, and a dummy so
// declared is taken for assumed size (SV-07); a bound that is an
// expression keeps the array adjustable even then.
TEST_F(Declarations, LastBoundOneInASubprogram) {
    CompileState |= CS_SUBPROGRAM;
    Options.general |= GEN_EXTENSIONS;
    // C and D are left out, so the table below can tell a dummy from a local array: C keeps only
    // the mark for its last bound of 1, while A and B become assumed size as well.
    for (const char* dummy : {"A", "B", "N"}) LookupOrAddSymbolEntry(dummy, 1)->flags |= VR_DUMMY;
    Process("      DIMENSION A(1), B(N, 1), C(1), D(N)\n");
    EXPECT_NE(out.find("SV-07"), std::string::npos) << out;
    struct Case {
        const char* array;
        uint16_t flags;
    };
    const Case cases[] = {
        {"A", DR_LAST_BOUND_ONE | DR_ASSUMED_SIZE},
        {"B", DR_LAST_BOUND_ONE | DR_ASSUMED_SIZE | DR_ADJUSTABLE},
        {"C", DR_LAST_BOUND_ONE},
        {"D", DR_ADJUSTABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.array);
        const DimensionRecord* d = DimensionOf(Symbol(c.array));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->flags & (DR_LAST_BOUND_ONE | DR_ASSUMED_SIZE | DR_ADJUSTABLE), c.flags);
    }
    // The mark does not change the count of an array that is no dummy.
    EXPECT_EQ(ArrayElementCount(Symbol("C")), 1u);
}

// A count past what the target holds is SV-03, computed without overflow.
TEST_F(Declarations, ElementCountThatDoesNotFit) {
    // 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits. 46341 squared is 2147488281, just
    // past 2147483647 though it would fit unsigned. B sits exactly on the limit and keeps its
    // count.
    Process("      DIMENSION A(65536, 65536), B(2147483647), C(46341, 46341)\n");
    EXPECT_NE(out.find("SV-03"), std::string::npos) << out;
    EXPECT_EQ(ArrayElementCount(Symbol("B")), 2147483647u);
    EXPECT_EQ(ArrayElementCount(Symbol("A")), 65536u) << "the count so far";
}

TEST_F(Declarations, TypesAndLengths) {
    struct Case {
        const char* name;
        int type;
        uint32_t size;
    };
    // E and Q appear in no type statement; the two assignments enter them, and their types come
    // from the implicit table. The length after C4 replaces the statement's 8, CA takes its length
    // from the folded 2+3, and CB has its length after the dimensions.
    Process(
        "      IMPLICIT EXTENDEDPRECISION (E), CHARACTER*(*) (Q)\n"
        "      INTEGER*2 I2\n"
        "      INTEGER*3 I3\n"
        "      REAL*8 R8\n"
        "      REAL*16 R16\n"
        "      EXTENDED PRECISION X\n"
        "      COMPLEX*16 Z16\n"
        "      LOGICAL*1 L1\n"
        "      CHARACTER*8 C8, C4*4, CA*(2+3)(3)\n"
        "      CHARACTER CB(2)*6\n"
        "      E = 1\n"
        "      Q = 'A'\n");
    // The lengths in INTEGER*3 and REAL*16 are not kept: the expected records are a plain 4-byte
    // INTEGER and REAL. Q has size 0 because its length was given as an asterisk.
    const Case cases[] = {
        {"I2", TY_INTEGER2, 2},  {"I3", TY_INTEGER, 4},   {"R8", TY_DOUBLE, 8},
        {"R16", TY_REAL, 4},     {"X", TY_DOUBLE, 8},     {"Z16", TY_DCOMPLEX, 16},
        {"L1", TY_LOGICAL1, 1},  {"C8", TY_CHARACTER, 8}, {"C4", TY_CHARACTER, 4},
        {"CA", TY_CHARACTER, 5}, {"CB", TY_CHARACTER, 6}, {"E", TY_EXTENDED, 16},
        {"Q", TY_CHARACTER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SymbolEntry* s = Symbol(c.name);
        ASSERT_NE(s, nullptr);
        // The type is read through TypeOf because the same bits also carry flags such as
        // TB_ALLOCATABLE.
        EXPECT_EQ(TypeOf(s), c.type);
        EXPECT_EQ(s->size, c.size);
    }
    EXPECT_EQ(ArrayElementCount(Symbol("CA")), 3u);
}

}  // namespace
