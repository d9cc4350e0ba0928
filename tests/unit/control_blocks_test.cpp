// The DO control in DATA mode, which the implied DO lists of DATA
// statements will use: no DATA statement compiles yet, so the test scans
// the control part of a list and hands it over as the DATA statement will.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/control_blocks.h"
#include "frontend/scanner.h"
#include "frontend/symbol_table.h"
#include "support/front_end_fixture.h"

namespace {

class DataDoTest : public FrontEndTest {
  protected:
    // Scans "A, control" and parses the control from the item after "A";
    // returns the message codes.
    std::vector<std::string> ParseControl(const std::string& control) {
        EXPECT_TRUE(OpenSource("      A, " + control + "\n"));
        return MessageCodes(Shown([] {
            ScanStatement();
            CurrentItem = FirstItem->next;
            ParseDoControl(true);
        }));
    }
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
        Restart();
    }
}

}  // namespace
