// The scanner's item lists: which operator and operand each item holds, in
// the same process, since no later statement processor shows them yet.
// Also the numeric-text conversions the statement processors will use.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "frontend/character_sets.h"
#include "frontend/command_line.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "support/front_end_fixture.h"

namespace {

const char* KindName(int kind) {
    static const char* const kNames[] = {"",    "NAM", "CHR", "LGL", "INT", "REA",
                                         "DBL", "EXT", "OCT", "HEX", "FMT"};
    return kind >= 0 && kind <= 10 ? kNames[kind] : "?";
}

std::string OperatorName(int code) {
    switch (code) {
        case OPR_PHI:
            return "none";
        case OPR_TRM:
            return "|";
        case OPR_LBR:
            return "(";
        case OPR_COM:
            return ",";
        case OPR_COL:
            return ":";
        case OPR_EQU:
            return "=";
        case OPR_RBR:
            return ")";
        case OPR_DPT:
            return ".";
        case OPR_EQ:
            return ".EQ.";
        case OPR_NE:
            return ".NE.";
        case OPR_LT:
            return ".LT.";
        case OPR_GE:
            return ".GE.";
        case OPR_LE:
            return ".LE.";
        case OPR_GT:
            return ".GT.";
        case OPR_EQV:
            return ".EQV.";
        case OPR_NEQV:
            return ".NEQV.";
        case OPR_OR:
            return ".OR.";
        case OPR_AND:
            return ".AND.";
        case OPR_NOT:
            return ".NOT.";
        case OPR_FLD:
            return "%";
        case OPR_PLS:
            return "+";
        case OPR_MIN:
            return "-";
        case OPR_MUL:
            return "*";
        case OPR_DIV:
            return "/";
        case OPR_EXP:
            return "**";
        case OPR_CAT:
            return "//";
        default:
            return "?" + std::to_string(code);
    }
}

// "op KIND:text" per item, without the end item.
std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (const StatementItem* i = FirstItem; i && i->next; i = i->next) {
        std::string s = OperatorName(i->operatorCode);
        if (i->operandKind != KD_NONE)
            s +=
                std::string(" ") + KindName(i->operandKind) + ":" + std::string(i->text, i->length);
        out.push_back(s);
    }
    return out;
}

// A source file of its own, opened as the compilation's source; messages
// go to the terminal only.
class ScannerTest : public FrontEndTest {
  protected:
    void Open(const std::string& text, uint32_t extra_options = 0) {
        ResetFileState();
        SetDefaultOptions();
        Options.general = (Options.general & ~GEN_ERRORFILE) | extra_options;
        Options.pending_general = Options.general;
        ASSERT_TRUE(OpenSource(text));
    }
    // Scans the next statement; the terminal output is kept in messages.
    std::vector<std::string> Scan() {
        messages = Shown(ScanStatement);
        return Items();
    }
    std::string messages;
};

using Strings = std::vector<std::string>;

TEST_F(ScannerTest, ItemListsOfStatements) {
    struct Case {
        const char* source;
        Strings items;
    };
    const Case cases[] = {
        // Blanks are not significant outside constants.
        {"      DO 10 I = 1.5\n", {"| NAM:DO10I", "= REA:1.5"}},
        {"      DO 10 I = 1, 5\n", {"| NAM:DO10I", "= INT:1", ", INT:5"}},
        {"      X = 1.EQ.2\n", {"| NAM:X", "= INT:1", ".EQ. INT:2"}},
        {"      X = 1.E5 + 1.D0 + 1Q2 + .5\n",
         {"| NAM:X", "= REA:1.E5", "+ DBL:1.D0", "+ EXT:1Q2", "+ REA:.5"}},
        // A number followed by "." and a word that is no dotted word.
        {"      X = 1.AB\n", {"| NAM:X", "= REA:1.", "none NAM:AB"}},
        {"      X = A.B.C\n", {"| NAM:X", "= NAM:A", ". NAM:B", ". NAM:C"}},
        {"      X = .NOT. A .AND. .TRUE. .OR. B.XOR.C\n",
         {"| NAM:X", "=", ".NOT. NAM:A", ".AND. LGL:TRUE", ".OR. NAM:B", ".NEQV. NAM:C"}},
        // The "*" after the first name forbids an exponent or a Hollerith
        // count in the number right behind it.
        {"      REAL*8 D\n", {"| NAM:REAL", "* INT:8", "none NAM:D"}},
        {"      CHARACTER*4 HNAME\n", {"| NAM:CHARACTER", "* INT:4", "none NAM:HNAME"}},
        {"      PRINT *, 2.5E3, 3HABC\n", {"| NAM:PRINT", "*", ", REA:2.5E3", ", CHR:ABC"}},
        {"      X = 3HA'C // 'IT''S' // '1F'X // '17'O // 'C'C\n",
         {"| NAM:X", "= CHR:A'C", "// CHR:IT'S", "// HEX:1F", "// OCT:17",
          std::string("// CHR:C") + '\0'}},
        {"      X = A**2 + B*C - D/E\n",
         {"| NAM:X", "= NAM:A", "** INT:2", "+ NAM:B", "* NAM:C", "- NAM:D", "/ NAM:E"}},
        {"      R%F = 1\n", {"| NAM:R", "% NAM:F", "= INT:1"}},
        // Names are kept in upper case.
        {"      Xy_z = 1\n", {"| NAM:XY_Z", "= INT:1"}},
        // Tabs in quotes become blanks up to the next tab column.
        {"\tX = 'A\tB'\n", {"| NAM:X", "= CHR:A  B"}},
        {"      IF (A(1:2) .GE. 'B') GOTO 10\n",
         {"| NAM:IF", "( NAM:A", "( INT:1", ": INT:2", ")", ".GE. CHR:B", ") NAM:GOTO10"}},
        // FORMAT text is one operand, kept literally.
        {"   10 FORMAT (I5, 'A  B')\n", {"| NAM:FORMAT", "none FMT:(I5, 'A  B')"}},
        {"      INCLUDE 'a.for'\n", {"| NAM:INCLUDE", "none CHR:a.for"}},
        // End-of-line comment.
        {"      X = 1 ! one\n", {"| NAM:X", "= INT:1"}},
        {"      X = '!'\n", {"| NAM:X", "= CHR:!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Open(c.source);
        EXPECT_EQ(Scan(), c.items) << messages;
    }
}

TEST_F(ScannerTest, ContinuationLines) {
    // A constant continued on the next line keeps the blanks up to column 72
    // of the first line; a name or number simply goes on.
    std::string first = "      X = 'AB";
    Open(first + "\n     1CD' + 12\n     2 34 + NA\n     +ME\n");
    Strings items = Scan();
    ASSERT_EQ(items.size(), 4u) << messages;
    EXPECT_EQ(items[1], "= CHR:AB" + std::string(72 - first.size(), ' ') + "CD");
    EXPECT_EQ(items[2], "+ INT:1234");
    EXPECT_EQ(items[3], "+ NAM:NAME");

    // A Hollerith constant counts the blanks up to column 72 too.
    std::string h = "      X = 70H";
    Open(h + "\n     1AB\n");
    items = Scan();
    ASSERT_EQ(items.size(), 2u) << messages;
    EXPECT_EQ(items[1], "= CHR:" + std::string(72 - h.size(), ' ') + std::string("AB") +
                            std::string(70 - (72 - h.size()) - 2, ' '));
    EXPECT_NE(messages.find("HO-02"), std::string::npos) << messages;

    // A doubled quote split across lines in column 72.
    std::string q = "      X = '";
    q += std::string(72 - q.size() - 1, 'A') + "'";
    Open(q + "\n     1'B'\n");
    items = Scan();
    ASSERT_EQ(items.size(), 2u) << messages;
    EXPECT_EQ(items[1], "= CHR:" + std::string(72 - 11 - 1, 'A') + "'B");
}

TEST_F(ScannerTest, HollerithCountsAndTheBuffer) {
    // Fewer characters than the count: HO-02 and blanks, within the buffer.
    Open("      X = 5HAB\n");
    Strings items = Scan();
    EXPECT_EQ(items, (Strings{"| NAM:X", "= CHR:AB   "}));
    EXPECT_NE(messages.find("HO-02"), std::string::npos) << messages;
    Open("      X = 4000HAB\n");
    items = Scan();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], "= CHR:AB" + std::string(3998, ' '));
    EXPECT_EQ(messages.find("SX-22"), std::string::npos) << messages;
    // A count that cannot fit at all is an error; nothing overruns.
    for (const char* count : {"9999", "99999999999"}) {
        SCOPED_TRACE(count);
        Open(std::string("      X = ") + count + "HAB\n");
        items = Scan();
        EXPECT_NE(messages.find("SX-22"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("HO-02"), std::string::npos) << messages;
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[1], "= CHR:AB");
    }
}

TEST_F(ScannerTest, PositionsNameTheLineAndColumn) {
    Open("      X = (A +\nC comment between\n     1  B\n");
    Scan();
    const StatementItem* i = FirstItem;
    EXPECT_EQ(PositionColumn(i->operand_position), 7);
    i = i->next->next;  // "(" A
    EXPECT_EQ(PositionColumn(i->operator_position), 11);
    EXPECT_EQ(PositionColumn(i->operand_position), 12);
    i = i->next;  // "+" B on the continuation line, two lines down
    EXPECT_EQ(PositionLine(i->operand_position), 2);
    EXPECT_EQ(PositionColumn(i->operand_position), 9);
    EXPECT_NE(messages.find("PC-01"), std::string::npos) << messages;
}

TEST_F(ScannerTest, DoubleByteCharacters) {
    // Shift-JIS: a name of two characters, a double-byte blank, and a lone
    // first byte at the very end of the line.
    Open("      \x95\xcf\x81\x40\x90\x94 = 1 \x81\n", GEN_JAPANESE);
    SelectJapaneseCharacters();
    Strings items = Scan();
    EXPECT_EQ(items, (Strings{"| NAM:\x95\xcf\x90\x94", "= INT:1"})) << messages;
    EXPECT_NE(messages.find("CC-01"), std::string::npos) << messages;
    SelectEnglishCharacters();
}

TEST_F(ScannerTest, ItemsComeFromThePool) {
    Open("      X = 1\n      Y = 2\n");
    Scan();
    StatementItem* first = FirstItem;
    first->flags = 0xC3;
    ReleaseStatementList();
    EXPECT_NE(ItemPool.head, nullptr);
    Scan();
    // The last item released is the first reused; its two top flag bits stay.
    bool reused = false;
    for (const StatementItem* i = FirstItem; i; i = i->next)
        if (i == first) reused = (i->flags == 0xC0);
    EXPECT_TRUE(reused);
}

TEST(NumericTexts, TextToInteger) {
    struct Case {
        const char* text;
        bool blanks_as_zeros;
        int result;
        int32_t value;
    };
    const Case cases[] = {
        {"  123", false, 0, 123},
        {"-45", false, 0, -45},
        {"1 2", false, 0, 12},
        {"1 2", true, 0, 102},
        {"2147483647", false, 0, 2147483647},
        {"2147483648", false, 1, 0},
        {"99999999999", false, 1, 0},
        {"12A", false, 2, 0},
        {"", false, 2, 0},
        {"+", false, 2, 0},
    };
    for (const Case& c : cases) {
        int32_t v = 0;
        int r = TextToInteger(c.text, static_cast<int>(strlen(c.text)), c.blanks_as_zeros, &v);
        EXPECT_EQ(r, c.result) << c.text;
        if (r == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(NumericTexts, TextToReal) {
    struct Case {
        const char* text;
        int kind;
        int result;
        double value;
    };
    const Case cases[] = {
        {"1.5", KD_REAL, 0, 1.5},
        {"1.E5", KD_REAL, 0, 1e5},
        {"2.5D-3", KD_DOUBLE, 0, 2.5e-3},
        {"0.1", KD_REAL, 0, static_cast<double>(0.1f)},  // rounded to single
        {"0.1", KD_DOUBLE, 0, 0.1},
        {"1+5", KD_REAL, 0, 1e5},  // a sign alone starts the exponent
        {"3.4E38", KD_REAL, 0, static_cast<double>(3.4e38f)},
        {"3.5E38", KD_REAL, 1, 0},
        // Above the largest REAL but rounding to it; half an ulp beyond overflows.
        {"3.4028235E38", KD_REAL, 0, 3.4028234663852886e38},
        {"3.40282357E38", KD_REAL, 1, 0},
        {"1D309", KD_DOUBLE, 1, 0},
        {"1.7D308", KD_DOUBLE, 0, 1.7e308},
        // Only 20 significant digits count.
        {"1.23456789012345678901234567", KD_DOUBLE, 0, 1.2345678901234567890},
        {"123456789012345678901234.0", KD_DOUBLE, 0, 1.2345678901234567890e23},
        {"1.2.3", KD_REAL, 2, 0},
        {"1.E", KD_REAL, 2, 0},
        {"E5", KD_REAL, 2, 0},
    };
    for (const Case& c : cases) {
        double v = 0;
        int r = TextToReal(c.text, static_cast<int>(strlen(c.text)), c.kind, &v);
        EXPECT_EQ(r, c.result) << c.text;
        if (r == 0) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }
    }
}

TEST(NumericTexts, HexDigitsAndBack) {
    uint8_t bytes[4] = {};
    ASSERT_TRUE(HexDigitsToBytes("1fA", 3, bytes));
    EXPECT_EQ(bytes[0], 0x01);
    EXPECT_EQ(bytes[1], 0xfa);
    char text[9] = {};
    BytesToHexText(bytes, 2, text);
    EXPECT_STREQ(text, "01fa");
    EXPECT_FALSE(HexDigitsToBytes("1G", 2, bytes));
}

}  // namespace
