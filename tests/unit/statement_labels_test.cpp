// The label rules, with the referring statements played through the
// labels' interface, while the labelled statements go through the
// statement loop's ProcessStatement.  READ with a FORMAT is not compiled
// yet; GOTO, ASSIGN and DO are, and tests/e2e/control_flow_test.cpp checks
// their rules through the program (DO termination only there).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/control_blocks.h"
#include "frontend/scanner.h"
#include "frontend/statement_labels.h"
#include "frontend/unit_hooks.h"
#include "support/front_end_fixture.h"

namespace {

using Codes = std::vector<std::string>;

class LabelTest : public FrontEndTest {
  protected:
    // The labelled statements, one a line.
    void Open(const std::string& text) { ASSERT_TRUE(OpenSource(text)); }
    // Processes the next statement; returns its codes.
    Codes Next() { return MessageCodes(Shown(ProcessStatement)); }
    // A referring statement on the given line, played through the interface.
    template <class F>
    Codes Refer(uint32_t line, F reference) {
        StatementFirstLine = line;
        BeginStatementLabel(0);
        return MessageCodes(Shown(reference));
    }
};

TEST_F(LabelTest, NumbersUpTo99999) {
    LabelEntry* high = FindOrAddLabel(99999);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->number, 34464);
    EXPECT_TRUE(high->more_flags & LM_HIGH);
    EXPECT_EQ(LabelNumberOf(high), 99999u);
    EXPECT_EQ(FindOrAddLabel(99999), high);
    EXPECT_EQ(LabelNumberOf(FindOrAddLabel(65535)), 65535u);

    struct Case {
        uint8_t kind;
        const char* text;
        uint32_t number;
        Codes codes;
    };
    const Case cases[] = {
        {KD_INTEGER, "10", 10, {}},
        {KD_INTEGER, "99999", 99999, {}},
        {KD_INTEGER, "0", 0, {"ST-14"}},
        {KD_INTEGER, "100000", 0, {"ST-13"}},
        {KD_INTEGER, "99999999999", 0, {"ST-13"}},
        {KD_NAME, "L", 0, {"ST-09"}},
    };
    for (const Case& c : cases) {
        StatementItem item{};
        item.operandKind = c.kind;
        item.text = const_cast<char*>(c.text);
        item.length = static_cast<uint32_t>(strlen(c.text));
        CurrentItem = &item;
        uint32_t number = 99;
        EXPECT_EQ(Refer(1, [&] { number = ParseLabelOperand(); }), c.codes) << c.text;
        EXPECT_EQ(number, c.number) << c.text;
    }
    CurrentItem = nullptr;
}

// FORMAT and ELSE are block statements for labels: not branch targets.
TEST_F(LabelTest, BranchesToBlockStatements) {
    Open("   10 FORMAT (I5)\n      IF (.TRUE.) THEN\n   20 ELSE\n   30 FORMAT (I5)\n      END\n");
    EXPECT_EQ(Next(), Codes{});
    EXPECT_EQ(Next(), Codes{});
    EXPECT_EQ(Refer(9, [] { BranchToLabel(10); }), Codes{"ST-04"});
    // A branch first: ST-03 when the label's statement shows up.
    EXPECT_EQ(Refer(9, [] { BranchToLabel(20); }), Codes{});
    EXPECT_EQ(Next(), Codes{"ST-03"});
    EXPECT_EQ(Refer(9, [] { AssignLabelReference(20); }), Codes{"GO-02"});
    // ASSIGN of a FORMAT label is allowed (ANSI X3.9-1978 10.3).
    EXPECT_EQ(Refer(9, [] { AssignLabelReference(30); }), Codes{});
    EXPECT_EQ(Next(), Codes{});
}

TEST_F(LabelTest, FormatReferences) {
    Open("   20 X = 1\n   30 FORMAT (I5)\n   40 Y = 2\n      END\n");
    EXPECT_EQ(Next(), Codes{});
    EXPECT_EQ(Refer(9, [] { FormatLabelReference(20); }), Codes{"ST-10"});
    EXPECT_EQ(Refer(9, [] { FormatLabelReference(30); }), Codes{});
    EXPECT_EQ(Next(), Codes{});
    EXPECT_EQ(Refer(9, [] { FormatLabelReference(40); }), Codes{});
    EXPECT_EQ(Next(), Codes{"ST-06"});
}

TEST_F(LabelTest, AssignBeforeABlockStatement) {
    Open("      IF (.TRUE.) THEN\n   20 ELSE\n      END\n");
    EXPECT_EQ(Next(), Codes{});
    EXPECT_EQ(Refer(9, [] { AssignLabelReference(20); }), Codes{});
    EXPECT_EQ(Next(), Codes{"GO-01"});
}

TEST_F(LabelTest, DoTerminalsAndSelfBranches) {
    Open("   10 CONTINUE\n      END\n");
    EXPECT_EQ(Next(), Codes{});
    EXPECT_EQ(Refer(9, [] { DoTerminalLabel(10); }), Codes{"DO-01"});
    EXPECT_EQ(Refer(9, [] { DoTerminalLabel(11); }), Codes{});
    EXPECT_TRUE(LookupLabel(11)->flags & LF_DO_TERMINAL);
    // The statement labelled 12 branches to 12.
    EXPECT_EQ(MessageCodes(Shown([] {
                  BeginStatementLabel(12);
                  BranchToLabel(12);
              })),
              Codes{"ST-15"});
}

TEST_F(LabelTest, BranchesIntoAndOutOfBlocks) {
    for (bool wild : {false, true}) {
        SCOPED_TRACE(wild ? "relax wild branch checking" : "strict");
        ResetLabels();
        CloseAllSourceFiles();
        Options.general = wild ? Options.general | GEN_WILD : Options.general & ~GEN_WILD;
        Open("   10 CONTINUE\n   20 CONTINUE\n      END\n");
        // Into a block from outside, before the label is defined.
        EXPECT_EQ(Refer(9, [] { BranchToLabel(10); }), Codes{});
        PushBlock(CB_IF);
        EXPECT_EQ(Next(), wild ? Codes{} : Codes{"SP-09"});
        // Into a block that has closed, after the label is defined.
        EXPECT_EQ(Next(), Codes{});
        PopBlock();
        EXPECT_EQ(Refer(9, [] { BranchToLabel(20); }), wild ? Codes{} : Codes{"SP-10"});
    }
}

TEST_F(LabelTest, BranchOutOfARemoteBlock) {
    Open("   10 CONTINUE\n      END\n");
    EXPECT_EQ(Next(), Codes{});
    PushBlock(CB_REMOTE);
    EXPECT_EQ(Refer(9, [] { BranchToLabel(10); }), Codes{"SP-13"});
    PopBlock();
}

TEST_F(LabelTest, MissingLabelsAtTheUnitsEnd) {
    EXPECT_EQ(Refer(7, [] { BranchToLabel(50); }), Codes{});
    EXPECT_EQ(Refer(8, [] { FormatLabelReference(60); }), Codes{});
    std::string out = Shown(CheckUnitLabels);
    EXPECT_EQ(MessageCodes(out), (Codes{"ST-16", "ST-16"})) << out;
}

}  // namespace
