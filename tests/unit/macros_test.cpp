// The macro list across passes: what the source defines or undefines lasts
// one pass, so every pass starts from the predefined and command-line ones.
#include <gtest/gtest.h>

#include "frontend/directives.h"

TEST(Macros, SourceChangesLastOnePass) {
    BeginPredefinedPhase();
    DefineMacro("FROM_COMMAND_LINE", 17);
    DefinePredefinedMacros();
    EXPECT_TRUE(IsMacroDefined("__386__", 7));

    DefineMacro("IN_SOURCE", 9);
    UndefineMacro("from_command_line", 17);  // names ignore case
    UndefineMacro("__386__", 7);
    EXPECT_TRUE(IsMacroDefined("in_source", 9));
    EXPECT_FALSE(IsMacroDefined("FROM_COMMAND_LINE", 17));
    EXPECT_FALSE(IsMacroDefined("__386__", 7));

    FreeMacros(false);  // the end of a pass
    EXPECT_FALSE(IsMacroDefined("IN_SOURCE", 9));
    EXPECT_TRUE(IsMacroDefined("FROM_COMMAND_LINE", 17));
    EXPECT_TRUE(IsMacroDefined("__386__", 7));

    FreeMacros(true);
    EXPECT_FALSE(IsMacroDefined("__386__", 7));
}
