// The DO control in DATA mode, which the implied DO lists of DATA
// statements will use: no DATA statement compiles yet, so the test scans
// the control part of a list and hands it over as the DATA statement will.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/control_blocks.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/symbol_table.h"
#include "support/run_program.h"

namespace {

class DataDoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_live_ = LiveAllocations;
        ResetFileState();
        SetDefaultOptions();
        Options.general = Options.pending_general = Options.general & ~GEN_ERRORFILE;
        dir_ = MakeTempDir();
        ResetUnitSymbols();
    }
    void TearDown() override {
        FreeControlStack();
        FreeAllSymbols();
        ReleaseStatementList();
        CloseAllSourceFiles();
        FreePool(&ItemPool);
        ResetFileState();
        SetDefaultOptions();
        EXPECT_EQ(LiveAllocations, saved_live_);
    }
    // Scans "A, control" and parses the control from the item after "A";
    // returns the message codes.
    std::vector<std::string> ParseControl(const std::string& control) {
        ReleaseStatementList();
        CloseAllSourceFiles();
        WriteTextFile(dir_ + "/src.for", "      A, " + control + "\n");
        SourceName = dir_ + "/src";
        SourceExtension = "for";
        EXPECT_TRUE(OpenSourceFile());
        ReadStatementLine();
        testing::internal::CaptureStdout();
        ScanStatement();
        CurrentItem = FirstItem->next;
        ParseDoControl(true);
        std::istringstream out(testing::internal::GetCapturedStdout());
        std::vector<std::string> codes;
        for (std::string line; std::getline(out, line);)
            if (size_t at = line.find("*ERR* "); at != std::string::npos)
                codes.push_back(line.substr(at + 6, 5));
        return codes;
    }
    std::string dir_;
    int32_t saved_live_ = 0;
};

// The variable stands in a shadow temporary while the list is read; the
// end of the implied DO gives it back.
TEST_F(DataDoTest, ShadowsTheVariableUntilTheEnd) {
    EXPECT_EQ(ParseControl("I = 1, 3"), std::vector<std::string>{});
    SymbolEntry* i = LookupGlobalSymbol("I", 1);
    ASSERT_NE(i, nullptr);
    EXPECT_NE(FindShadow(i), nullptr);
    EXPECT_TRUE(IsDoVariableActive(i));
    // An implied DO inside it may not use the same variable.
    EXPECT_EQ(ParseControl("I = 1, 2"), std::vector<std::string>{"DO-07"});
    PopBlock();
    CloseDo();
    EXPECT_EQ(FindShadow(i), nullptr);
    EXPECT_FALSE(IsDoVariableActive(i));
    EXPECT_TRUE(IsStackEmpty());
}

TEST_F(DataDoTest, IntegerVariableAndBounds) {
    struct Case {
        const char* control;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"R = 1, 3", {"DA-01"}},  // REAL
        {"I = 1", {"SX-08"}},
        {"I = 1, 2, 3", {}},
        {"I = 1, 2.5", {"SX-16"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        EXPECT_EQ(ParseControl(c.control), c.codes);
        FreeControlStack();
        FreeAllSymbols();
        ResetUnitSymbols();
    }
}

}  // namespace
