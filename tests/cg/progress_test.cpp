// The progress display and break check, with the clock and the terminal
// test replaced by test hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cg/internal_errors.h"
#include "cg/progress.h"
#include "platform/platform.h"
#include "tests/cg/fake_host.h"

namespace {

// Drives the progress display and the break check with time held in a plain variable. The clock
// hook returns now, so a case lets time pass by changing that variable between two calls. SetUp
// clears the recorded messages and restarts the clock, and TearDown removes the hooks and
// ZCGBLIPON, so a case starts from the same state whatever ran before it.
uint32_t now = 1000;

class Progress : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host::Reset();
        // The result is dropped: the call is made only to use up a break that an earlier case may
        // have left raised.
        plat::TakeBreakFlag();
        now = 1000;
        SetProgressClock([] { return now; });
        SetProgressTerminal([] { return false; });
    }
    void TearDown() override {
        FiniProgress();
        SetProgressClock(nullptr);
        SetProgressTerminal(nullptr);
        unsetenv("ZCGBLIPON");
    }
    // Counts messages of kind 14 since the last Reset, so the figure grows through a case and does
    // not start again after each check.
    static int Ticks() {
        int n = 0;
        for (const FakeMessage& m : fake_host::Messages()) n += m.kind == 14;
        return n;
    }
};

TEST_F(Progress, ZcgBliponSwitchesTheDisplayAndOnlyExactAllerrsTheErrors) {
    struct Case {
        const char* value;
        bool on, all;
    } cases[] = {{nullptr, false, false}, {"", true, false},         {"allerrs", true, false},
                 {"ALLERRS", true, true}, {"ALLERRSX", true, false}, {"ALLERR", true, false}};
    for (const Case& c : cases) {
        // A variable set to an empty string differs from one that is not set: the first turns the
        // display on, the second leaves it off.
        if (c.value != nullptr)
            setenv("ZCGBLIPON", c.value, 1);
        else
            unsetenv("ZCGBLIPON");
        InitProgress();
        EXPECT_EQ(ProgressDisplayOn(), c.on) << (c.value ? c.value : "unset");
        EXPECT_EQ(AllErrorsMode(), c.all) << (c.value ? c.value : "unset");
    }
    // TearDown does not reset this mode, so the case does it here and does not rely on which value
    // came last in the table.
    SetAllErrorsMode(false);
}

TEST_F(Progress, TheStatusLineShowsTitleNameLineAndHoppingLetters) {
    setenv("ZCGBLIPON", "1", 1);
    InitProgress();
    BlipShowTitle("A_ROUTINE_NAME_LONGER_THAN_TWENTY");
    BlipShowLine(1234);
    std::string line = BlipScreenLine();
    EXPECT_EQ(line.substr(0, 30), "TOLVAN Code Generator --------");
    // The line number has six columns from 32, and the name follows at 38, cut to 20 characters.
    EXPECT_EQ(line.substr(32, 6), " 1234 ");
    EXPECT_EQ(line.substr(38, 20), "A_ROUTINE_NAME_LONGE");
    BlipPhaseData();
    EXPECT_EQ(std::string(BlipScreenLine()).substr(78, 2), "D ");
    BlipPhaseData();
    EXPECT_EQ(std::string(BlipScreenLine()).substr(78, 2), " D");
    BlipShowLine(0);
    EXPECT_EQ(std::string(BlipScreenLine()).substr(32, 6), "      ");
}

TEST_F(Progress, ProgressTicksEvery72TimerTicksAndBreakIsFatal) {
    InitProgress();
    BlipCheck();
    EXPECT_EQ(Ticks(), 0);
    now += 18;
    BlipCheck();  // a check, no tick yet
    EXPECT_EQ(Ticks(), 0);
    // 18 and 54 make 72 since the start at 1000, which is just enough for the first tick.
    now += 54;
    BlipCheck();
    EXPECT_EQ(Ticks(), 1);
    now = 5;  // the count wrapped at midnight
    BlipCheck();
    EXPECT_EQ(Ticks(), 2);
    plat::RaiseBreakFlag();
    try {
        BlipPhaseTree();
        // Reached only if BlipPhaseTree returns, that is, if entering a phase did not notice the
        // break.
        FAIL();
    } catch (const FakeHostFatal& fatal) {
        EXPECT_EQ(fatal.text, "Program interrupted from keyboard");
    }
}

}  // namespace
