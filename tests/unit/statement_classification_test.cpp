// Classification details that the program cannot show until the statement
// processors exist: how the keyword is cut off the first name, and the
// statement behind a logical IF, which the IF processor will hand over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/scanner.h"
#include "frontend/statement_classification.h"
#include "support/front_end_fixture.h"

namespace {

class ClassifyTest : public FrontEndTest {
  protected:
    // Scans and classifies the one statement of the text.
    void Classify(const std::string& statement) {
        ASSERT_TRUE(OpenSource("      " + statement + "\n"));
        out = Shown([] {
            ScanStatement();
            ClassifyStatement();
        });
    }
    // "kind:text" of each item's operand, "-" without one, up to the end.
    static std::vector<std::string> Operands() {
        std::vector<std::string> v;
        for (const StatementItem* i = FirstItem; i && i->next; i = i->next)
            v.push_back(i->operandKind == KD_NONE
                            ? "-"
                            : std::to_string(i->operandKind) + ":" + ItemText(i));
        return v;
    }
    std::string out;
};

using Strings = std::vector<std::string>;

TEST_F(ClassifyTest, KeywordIsCutOffTheFirstName) {
    struct Case {
        const char* statement;
        int number;
        Strings operands;
    };
    const Case cases[] = {
        // The label becomes an integer, the rest a name item of its own.
        {"DO 10 I = 1, 5", SN_DO_LOOP, {"4:10", "1:I", "4:1", "4:5"}},
        {"GO TO 10", SN_GOTO, {"4:10"}},
        {"READ5, X", SN_READ, {"4:5", "1:X"}},
        {"CALL SUB(1)", SN_CALL, {"1:SUB", "4:1", "-"}},
        // The whole name is the keyword: the operand behind it moves up.
        {"FORMAT (I5)", SN_FORMAT, {"10:(I5)"}},
        {"INCLUDE 'a'", SN_INCLUDE, {"2:a"}},
        {"END", SN_END, {"-"}},
        {"IF (X) GOTO 10", SN_IF, {"-", "1:X", "1:GOTO10"}},
        {"ENDX = 1", SN_ASSIGNMENT, {"1:ENDX", "4:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Classify(c.statement);
        EXPECT_EQ(CurrentStatement, c.number);
        EXPECT_EQ(Operands(), c.operands);
        EXPECT_EQ(CurrentItem, FirstItem);
    }
}

// The IF processor leaves the current item on the ")" whose operand begins
// the statement behind the condition.
TEST_F(ClassifyTest, StatementAfterALogicalIf) {
    struct Case {
        const char* statement;
        int number;
        const char* code;  // the message, or ""
    };
    const Case cases[] = {
        {"IF (X) Y = 1", SN_ASSIGNMENT, ""},     {"IF (X) CONTINUE", SN_CONTINUE, ""},
        {"IF (X) IF (Y) Z = 1", SN_IF, "ST-12"}, {"IF (X) DO 10 I = 1, 2", SN_DO_LOOP, "ST-12"},
        {"IF (X) END", SN_END, "ST-12"},         {"IF (X) FOO", SN_UNKNOWN, "ST-17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Classify(c.statement);
        ASSERT_EQ(CurrentStatement, SN_IF);
        StatementItem* close = FirstItem;
        while (close && close->operatorCode != OPR_RBR) close = close->next;
        ASSERT_NE(close, nullptr);
        CurrentItem = close;
        StatementHasError = StatementPartHasError = false;
        std::string messages = Shown(ProcessStatementAfterIf);
        EXPECT_EQ(CurrentStatement, c.number);
        if (*c.code)
            EXPECT_NE(messages.find(c.code), std::string::npos) << messages;
        else
            EXPECT_EQ(messages, "");
    }
}

TEST(SearchKeyword, ExactAndPrefixMatches) {
    const char* const table[] = {"DO", "DOUBLE", "END", "ENDDO", "ENDIF", "GOTO", "READ"};
    struct Case {
        const char* text;
        bool exact;
        int number;
    };
    const Case cases[] = {
        {"DO", true, 1},      {"DOUBLE", true, 2}, {"DOUBLEX", false, 2}, {"DOX", false, 1},
        {"ENDIFX", false, 5}, {"ENDX", false, 3},  {"GOTO10", false, 6},  {"READ5", false, 7},
        {"GOTO10", true, 0},  {"ABC", false, 0},   {"E", false, 0},       {"ZZZ", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SearchKeyword(table, 6, c.text, static_cast<int>(strlen(c.text)), c.exact),
                  c.number)
            << c.text;
}

}  // namespace
