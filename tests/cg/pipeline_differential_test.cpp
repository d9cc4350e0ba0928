// The whole pipeline keeps the meaning of every routine of the Gen-script
// corpus, at the script's own options and at each optimising option set.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/cg/fixture_files.h"
#include "tests/cg/interp/pipeline_pairs.h"
#include "tools/gen_script.h"

namespace {

struct OptionSet {
    const char* name;
    const char* switches;
    const char* percent;
};
const OptionSet kOptionSets[] = {
    {"default", "0x24000000", "50"},
    {"OL", "0x24400000", "50"},
    {"OT", "0x24000000", "0"},
    {"OS", "0x24000000", "100"},
};

// The script with its options replaced (a plain GenInit line only), and
// without "trace", which would take the phase trace over.
std::string WithOptions(const std::string& script, const OptionSet* o) {
    std::string text = std::regex_replace(script, std::regex("(^|\n)trace(?=\n)"), "$1");
    if (o == nullptr) return text;
    return std::regex_replace(text, std::regex("(^|\n)GenInit \\S+ 0 \\d+ 3(?=\n)"),
                              std::string("$1GenInit ") + o->switches + " 0 " + o->percent + " 3");
}

TEST(PipelineDifferential, EveryCorpusRoutineMeansTheSameAfterThePipeline) {
    int compared = 0;
    std::vector<std::string> scripts = FixtureNames(CG_SCRIPT_DIR, ".gen");
    ASSERT_FALSE(scripts.empty());
    std::vector<const OptionSet*> sets{nullptr};
    for (const OptionSet& o : kOptionSets) sets.push_back(&o);
    for (const std::string& name : scripts) {
        std::string script = ReadFixtureFile(std::string(CG_SCRIPT_DIR) + "/" + name);
        for (const OptionSet* o : sets) {
            std::string where = name + " at " + (o != nullptr ? o->name : "its own options");
            interp::CollectPipelinePairs(true);
            std::string report = RunGenScript(WithOptions(script, o));
            interp::CollectPipelinePairs(false);
            compared += interp::ExpectSameMeaning(where, report);
        }
    }
    // Most routines of the corpus run in the interpreter.
    EXPECT_GT(compared, 40);
}

}  // namespace
