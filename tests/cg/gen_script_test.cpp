// The Gen scripts under cg/scripts through the gen_script tool: each
// report must match its .out file (regenerate.sh rewrites them).
#include <gtest/gtest.h>

#include <string>

#include "tests/cg/fixture_files.h"

namespace {

TEST(GenScripts, ReportsMatchTheirExpectations) {
    std::vector<std::string> scripts = FixtureNames(CG_SCRIPT_DIR, ".gen");
    ASSERT_GE(scripts.size(), 4u);
    for (const std::string& name : scripts) {
        std::string base = std::string(CG_SCRIPT_DIR) + "/" + name.substr(0, name.size() - 4);
        EXPECT_EQ(CommandOutput(std::string(GEN_SCRIPT_PATH) + " " + base + ".gen"),
                  ReadFixtureFile(base + ".out"))
            << name;
    }
}

}  // namespace
