// The expression analyser in the same process, on statements scanned from
// a source file: grouping and precedence (seen through the folded value),
// result types, and the messages of operator, type and name misuse with
// their columns.  The assignment statement is not dispatched to the
// analyser by the statement loop yet, so the tests call it themselves.
#include "frontend/expressions.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "frontend/assignment.h"
#include "frontend/compile_state.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/symbol_table.h"
#include "front_end_messages.h"

namespace {

class Expressions : public FrontEndMessages {
  protected:
    // Scans the statement and analyses it as an assignment; the messages
    // are kept, the result item returned.
    StatementItem* Assign(const std::string& statement, uint32_t options = 0) {
        if (!Scan(statement, options)) return nullptr;
        ProcAssignment();
        messages = Messages();
        return CurrentItem;
    }
    // Scans "I = expression" and analyses the expression alone.
    StatementItem* Expr(const std::string& expression, uint32_t options = 0,
                        void (*entry)() = AnalyzeExpression) {
        if (!Scan("I = " + expression, options)) return nullptr;
        CurrentItem = FirstItem->next;
        entry();
        messages = Messages();
        return CurrentItem;
    }
    bool Scan(const std::string& statement, uint32_t options) {
        if (!ScanWithOptions("      " + statement + "\n", options)) return false;
        StatementHasError = false;
        return true;
    }
    // The codes of the messages, each with its column: "MD-01@14".
    std::string Codes() const {
        std::string out;
        size_t p = 0;
        while ((p = messages.find('*', p)) != std::string::npos) {
            size_t code = messages.find(' ', p + 5);
            if (code == std::string::npos) break;
            std::string c = messages.substr(code + 1, 5);
            size_t col = messages.find("<", code);
            size_t eol = messages.find('\n', code);
            std::string column;
            // The column insert comes first when the message has one.
            if (col != std::string::npos && col < eol) {
                size_t bar = messages.find('|', col);
                std::string first = messages.substr(col + 1, bar - col - 1);
                if (!first.empty() && isdigit(static_cast<unsigned char>(first[0])))
                    column = "@" + first;
            }
            if (!out.empty()) out += " ";
            out += c + column;
            p = eol == std::string::npos ? messages.size() : eol;
        }
        return out;
    }
    static SymbolEntry* Symbol(const char* name, uint16_t flags, int type, uint32_t size) {
        SymbolEntry* s = LookupOrAddSymbolEntry(name, static_cast<int>(strlen(name)));
        s->flags = flags;
        s->typeBits = static_cast<uint8_t>(type);
        s->size = size;
        return s;
    }
    std::string messages;
};

TEST_F(Expressions, GroupingAndPrecedenceShowInTheFoldedValue) {
    struct Case {
        const char* expression;
        int32_t value;
    };
    const Case cases[] = {
        {"10 - 4 - 3", 3},     // (10 - 4) - 3
        {"2 ** 3 ** 2", 512},  // 2 ** (3 ** 2)
        {"2 + 3 * 4", 14},    {"(2 + 3) * 4", 20},       {"2 * 3 ** 2", 18},
        {"-2 ** 2", -4},  // the minus applies to 2 ** 2
        {"7 / 2 * 2", 6},     {"100 / 10 / 5", 2},       {"-(3 - 5)", 2},
        {"((7))", 7},         {"- 2147483648", INT_MIN}, {"2 - (-1)", 3},
    };
    for (const Case& c : cases) {
        StatementItem* r = Expr(c.expression);
        ASSERT_NE(r, nullptr) << c.expression;
        EXPECT_EQ(Codes(), "") << c.expression << "\n" << messages;
        ConstantValue* v = ItemConstant(r);
        ASSERT_NE(v, nullptr) << c.expression;
        EXPECT_EQ(ConstantInteger(*v), c.value) << c.expression;
        EXPECT_EQ(r->typeCode, TY_INTEGER) << c.expression;
    }
    // Logical operators: .NOT. before .AND. before .OR. before .EQV.
    struct Logical {
        const char* expression;
        bool value;
    };
    const Logical logical[] = {
        {".NOT. .TRUE. .AND. .FALSE.", false},         // (.NOT. T) .AND. F
        {".TRUE. .OR. .FALSE. .AND. .FALSE.", true},   // T .OR. (F .AND. F)
        {".FALSE. .EQV. .FALSE. .OR. .TRUE.", false},  // F .EQV. (F .OR. T)
        {"1 + 2 .EQ. 3", true},
        {"'A' // 'B' .EQ. 'AB'", true},  // // binds tighter than .EQ.
        {"(1.0, 2.0) .EQ. (1.0, 2.0)", true},
        {"2.5 .GT. 2", true},
        {".NOT. 1 .LT. 2", false},
    };
    for (const Logical& c : logical) {
        StatementItem* r = Expr(c.expression);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Codes(), "") << c.expression << "\n" << messages;
        ConstantValue* v = ItemConstant(r);
        ASSERT_NE(v, nullptr) << c.expression;
        EXPECT_EQ(v->bytes[0], c.value ? 1 : 0) << c.expression;
        EXPECT_EQ(r->typeCode, TY_LOGICAL) << c.expression;
    }
}

TEST_F(Expressions, ResultTypes) {
    Symbol("I2", SY_TYPED, TY_INTEGER2, 2);
    Symbol("I1", SY_TYPED, TY_INTEGER1, 1);
    Symbol("D", SY_TYPED, TY_DOUBLE, 8);
    Symbol("C", SY_TYPED, TY_COMPLEX, 8);
    Symbol("Q", SY_TYPED, TY_EXTENDED, 8);
    Symbol("Z", SY_TYPED, TY_DCOMPLEX, 16);
    struct Case {
        const char* expression;
        int type;
        uint32_t size;
        const char* codes;
    };
    const Case cases[] = {
        {"I2 + I1", TY_INTEGER2, 2, ""},
        {"I1 * I2", TY_INTEGER2, 2, ""},
        {"I2 + X", TY_REAL, 4, ""},
        {"I2 + 1", TY_INTEGER, 4, ""},
        {"X * D", TY_DOUBLE, 8, ""},
        {"D * C", TY_DCOMPLEX, 16, "MD-02@13"},
        {"Q + Z", TY_DCOMPLEX, 16, "MD-02@13"},
        {"C + Z", TY_DCOMPLEX, 16, ""},
        {"1 + (2, 3)", TY_COMPLEX, 8, ""},
        {"(1D0, 2.0)", TY_DCOMPLEX, 16, "CN-01@11"},
        {"(-1, +2.5)", TY_COMPLEX, 8, ""},
        {"X .LT. D", TY_LOGICAL, 4, ""},
        {"I2 .AND. I1", TY_INTEGER2, 2, "MD-07@14"},
        {"'7F'X + '7FFF'X", TY_INTEGER2, 2, "CN-05@11 CN-05@19"},
        {"'ABC' // 'DE'", TY_CHARACTER, 5, ""},
        {"2.0 ** (-1)", TY_REAL, 4, ""},
        {"X ** I", TY_REAL, 4, ""},
        {"I ** X", TY_REAL, 4, ""},
    };
    for (const Case& c : cases) {
        StatementItem* r = Expr(c.expression);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->typeCode, c.type) << c.expression;
        EXPECT_EQ(r->size, c.size) << c.expression;
        EXPECT_EQ(Codes(), c.codes) << c.expression << "\n" << messages;
    }
    ConstantValue* half = ItemConstant(Expr("2.0 ** (-1)"));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(ConstantReal(*half), 0.5f);
}

// Every misuse gets its number at the offending column (columns count from
// the statement's first column, "I = " taking 7 to 10).
TEST_F(Expressions, MisuseMessages) {
    struct Case {
        const char* statement;
        const char* codes;
    };
    const Case cases[] = {
        {"X = A .EQ. B .EQ. C", "MD-01@20"},
        {"L = (1.0, 2.0) .LT. X", "MD-05@22"},
        {"X = .TRUE. + 1", "MD-04@18"},
        {"X = -'A'", "MD-06@12"},
        {"X = 'A' * 'B'", "MD-03@15"},
        {"X = A 'B'", "SX-14@13"},
        {"X = * 2", "SX-02@13"},
        {"X = 2 +", "SX-02@14"},
        {"X = A * -B", "SX-02@14"},
        {"X = 1)", "PC-03@12"},
        {"X = 1, 2", "SX-09@12"},
        {"X = 2147483648", "KO-06@9"},
        {"I = 2147483647 + 1", "KO-06@22"},
        {"I = 7 / 0", "KO-04"},
        {"X = 0 ** 0", "EX-01@16"},
        {"X = Y = 1", "EQ-04"},
        {"X = 1.0E39", "CN-02@11"},
        {"X = '12'X + 'G'X", "CN-05@11 CN-05@19 CN-04@19"},
        {"I = .NOT. 1.5", "MD-06@17"},
    };
    for (const Case& c : cases) {
        Assign(c.statement);
        EXPECT_EQ(Codes(), c.codes) << c.statement << "\n" << messages;
    }
}

// Literals keep at most 20 significant digits, read as one decimal text;
// a REAL one is then rounded to single precision.
TEST_F(Expressions, LongLiteralsKeepTwentyDigits) {
    struct Case {
        const char* literal;
        const char* twenty_digits;
        bool real;
    };
    const Case cases[] = {
        {"1.23456789012345678901234567", "1.2345678901234567890", true},
        {"0.1000000000000000055511151231257827D0", "0.10000000000000000555", false},
        {"33333333333333333333333.5D-3", "33333333333333333333E0", false},
        {"9.99999999999999999999999E1", "99.999999999999999999", true},
    };
    for (const Case& c : cases) {
        StatementItem* r = Expr(c.literal);
        ASSERT_NE(r, nullptr);
        ConstantValue* v = ItemConstant(r);
        ASSERT_NE(v, nullptr) << c.literal;
        double oracle = strtod(c.twenty_digits, nullptr);
        if (c.real) {
            EXPECT_EQ(r->typeCode, TY_REAL);
            EXPECT_EQ(ConstantReal(*v), static_cast<float>(oracle)) << c.literal;
        } else {
            EXPECT_EQ(r->typeCode, TY_DOUBLE);
            EXPECT_EQ(ConstantDouble(*v), oracle) << c.literal;
        }
    }
}

TEST_F(Expressions, ExtendedComplexHasNoOrder) {
    Symbol("Z", SY_TYPED, TY_XCOMPLEX, 16);
    Symbol("L", SY_TYPED, TY_LOGICAL, 4);
    Assign("L = Z .LT. Z");
    EXPECT_EQ(Codes(), "MD-05@13");
    Assign("L = Z .NE. Z");
    EXPECT_EQ(Codes(), "");
}

TEST_F(Expressions, NameMisuse) {
    struct Case {
        const char* statement;
        uint16_t flags;
        int type;
        uint32_t options;
        const char* codes;
    };
    const Case cases[] = {
        {"P = 1", SY_CONSTANT | SY_TYPED, TY_INTEGER, 0, "EQ-02@7"},
        {"P = 1", SY_SUBPROGRAM | SP_SUBROUTINE | SY_CLASS_FIXED, 0, 0, "EQ-02@7"},
        {"X = P(1)", VR_SAVE | SY_TYPED, TY_REAL, 0, "SA-03@11"},
        {"X = P", 0, TY_REAL, GEN_EXPLICIT, "TY-06@7 TY-06@11"},
        {"X = P(1)", 0x5822, TY_REAL, 0, "SR-09@11"},  // the function being compiled
        {"P = 1", 0x5822, TY_REAL, 0, ""},             // ... and its result variable
        {"X = VERYLONGNAME", 0, 0, 0, "VA-02"},
    };
    for (const Case& c : cases) {
        ResetUnitSymbols();
        if (c.flags) Symbol("P", c.flags, c.type, 4);
        Assign(c.statement, c.options);
        EXPECT_EQ(Codes(), c.codes) << c.statement << "\n" << messages;
        FreeUnitSymbols();
    }
}

// The checks of the entry points on the expression's result.
TEST_F(Expressions, EntryPointsCheckTheirResult) {
    struct Case {
        void (*entry)();
        const char* expression;
        const char* codes;
    };
    const Case cases[] = {
        {AnalyzeIntegerExpression, "I + 1", ""},
        {AnalyzeIntegerExpression, "X + 1", "SX-16@11"},
        {AnalyzeSelector, "'A'", ""},
        {AnalyzeSelector, "2.0", "SX-16@11"},
        {AnalyzeIntegerConstant, "2 * 3", ""},
        {AnalyzeIntegerConstant, "2 * K", "SX-17@11"},
        {AnalyzeLogicalConstant, "1 .LT. 2", ""},
        {AnalyzeCharConstant, "1", "SX-16@11"},
        {AnalyzeArithmeticConstant, "(1.0, 0.0)", ""},
        {AnalyzeArithmeticConstant, ".TRUE.", "SX-18@11"},
        {AnalyzeDoExpression, "X", ""},
        {AnalyzeDoExpression, "(1.0, 0.0)", "SX-18@11"},
        {AnalyzeCondition, "X .GT. 1", ""},
        {AnalyzeCondition, "I", "SP-30@11"},
        {AnalyzeCondition, "X", "SX-16@11"},
        {AnalyzeLogicalValue, "1", "SX-16@11"},
        {AnalyzeExpression, "X = 1", "EQ-03@13"},           // no assignment here
        {AnalyzeIntegerExpression, "X .AND.", "SX-02@14"},  // one message, the error type after it
    };
    for (const Case& c : cases) {
        Expr(c.expression, 0, c.entry);
        EXPECT_EQ(Codes(), c.codes) << c.expression << "\n" << messages;
    }
}

// ANSI X3.9-1978 15.5.2 and 5.7: a name with a list that is no array is a
// function, unless it is a CHARACTER variable with a substring range.
TEST_F(Expressions, NamesFollowedByAList) {
    SymbolEntry* s = Symbol("S", SY_TYPED, TY_CHARACTER, 10);
    StatementItem* r = Expr("S(1:2)");
    EXPECT_EQ(r->operandKind & 7, OK_SUBSTRING);
    EXPECT_EQ(r->typeCode, TY_CHARACTER);
    EXPECT_EQ(ClassOf(s), SY_VARIABLE);
    r = Expr("F(1, X) + 1");
    EXPECT_EQ(Codes(), "");
    EXPECT_EQ(r->typeCode, TY_REAL);
    SymbolHead* f = LookupGlobalSymbol("F", 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->flags & (SY_CLASS_MASK | SP_KIND_MASK), SY_SUBPROGRAM | SP_FUNCTION);
    EXPECT_EQ(ClassifyArgument(r), 0);  // an expression
}

TEST_F(Expressions, AssignmentMarksItsTargetAndFindsUnsetNames) {
    Assign("X = Y + 1");
    EXPECT_EQ(Codes(), "");
    SymbolHead* x = LookupGlobalSymbol("X", 1);
    ASSERT_NE(x, nullptr);
    EXPECT_TRUE(x->typeBits & TB_ASSIGNED);
    EXPECT_TRUE(x->flags & SY_REFERENCED);
    CheckUnitSymbols();
    EXPECT_EQ(Messages(), "*WRN* VA-07 <Y|>\n");
}

}  // namespace
