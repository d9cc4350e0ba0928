// Pragma lines through the compiler: each fixture NAME.for in
// pragma_fixtures is compiled and what the compiler shows, with its exit
// status on a last line "status N", is compared with NAME.msgs beside it.
// NUX_UPDATE_GOLDEN=1 rewrites the expected files instead; review the diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"

namespace {

const std::string kFixtures = std::string(TEST_SOURCE_DIR) + "/codegenif/pragma_fixtures/";

void ExpectMessages(const std::string& name) {
    SCOPED_TRACE(name);
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/" + name + ".for", ReadTextFile(kFixtures + name + ".for"));
    RunResult r = RunCompiler({name + ".for"}, {}, dir);
    std::string shown = MaskTimes(r.out) + r.err + "status " + std::to_string(r.status) + "\n";
    std::string expected = kFixtures + name + ".msgs";
    if (std::getenv("NUX_UPDATE_GOLDEN")) {
        WriteTextFile(expected, shown);
        return;
    }
    EXPECT_EQ(shown, ReadTextFile(expected));
}

TEST(PragmaMessages, EveryErrorWithTheStatementsAround) {
    ExpectMessages("errors");
}

TEST(PragmaMessages, ContinuationsAndTheLineAfterAnAbandonedOne) {
    ExpectMessages("continued");
}

}  // namespace
