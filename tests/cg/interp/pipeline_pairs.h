// The reference interpreter around the whole pipeline: while collecting,
// each routine that goes through the pipeline in one piece is run once its
// edges are resolved and again just before emission (registers and frame
// slots given), with seeded memory.
#pragma once

#include <string>
#include <vector>

#include "tests/cg/interp/interp.h"

namespace interp {

struct PipelinePair {
    Outcome before, after;
    bool complete = false;  // both runs were made
};

// Starts collecting through the phase trace (dropping what was collected
// before), or stops (keeping it).
void CollectPipelinePairs(bool on);
const std::vector<PipelinePair>& PipelinePairs();

// Checks every pair whose first run ended well: the second must end well
// and leave the same memory.  `where` and `report` go into the failures.
// Answers the number of pairs compared.
int ExpectSameMeaning(const std::string& where, const std::string& report);

}  // namespace interp
