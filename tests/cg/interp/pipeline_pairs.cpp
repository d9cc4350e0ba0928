#include "tests/cg/interp/pipeline_pairs.h"

#include <gtest/gtest.h>

#include "cg/blocks.h"
#include "cg/routine_phases.h"

namespace interp {
namespace {

// Far more than any corpus or generated routine needs with seeded memory;
// a routine that loops for ever stops soon.
constexpr uint64_t kSteps = 20000;

std::vector<PipelinePair> pairs;
bool whole_routine = false;

void Snapshot(const char* phase) {
    std::string p = phase;
    if (p == "GenerateWholeRoutine") {
        whole_routine = true;
        pairs.emplace_back();
    } else if (whole_routine && p == "RenumberInstructions" && !pairs.back().complete) {
        pairs.back().before = Run(routine.blocks, kSteps, true);
    } else if (whole_routine && p == "UnresolveEdgeTargets") {
        // Only a routine that ran before is worth running again.
        if (pairs.back().before.ok) pairs.back().after = Run(routine.blocks, kSteps, true);
        pairs.back().complete = true;
        whole_routine = false;
    }
}

}  // namespace

void CollectPipelinePairs(bool on) {
    if (on) pairs.clear();
    whole_routine = false;
    SetPhaseTrace(on ? Snapshot : nullptr);
}

const std::vector<PipelinePair>& PipelinePairs() {
    return pairs;
}

int ExpectSameMeaning(const std::string& where, const std::string& report) {
    int compared = 0;
    for (size_t k = 0; k < pairs.size(); ++k) {
        const PipelinePair& p = pairs[k];
        // A routine the interpreter cannot run as built (an endless loop,
        // a form it does not model) is not compared.
        if (!p.complete || !p.before.ok) continue;
        ++compared;
        EXPECT_TRUE(p.after.ok) << where << ", routine " << k << ": " << p.after.error << "\n"
                                << report;
        EXPECT_EQ(p.after.memory, p.before.memory) << where << ", routine " << k << "\n" << report;
    }
    return compared;
}

}  // namespace interp
