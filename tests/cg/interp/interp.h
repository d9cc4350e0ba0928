// A reference interpreter of instruction lists: it runs the routine's
// blocks on storage per memory object, per temporary (its master, or its
// frame slot once placed) and per register with its parts, so a list can
// be checked to mean the same before and after a pass.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "cg/cg_records.h"

namespace interp {

struct Outcome {
    bool ok = true;
    std::string error;                      // why the run stopped, when not ok
    std::map<std::string, uint64_t> memory; // "S<symbol>+<offset>" -> 4-byte words written
    uint64_t steps = 0;
};

// Runs from the routine's first block until a returning block ends.  A
// call destroys its `zap` registers, returns 1000 plus the number of calls
// made, and unless it touches no memory (call flags 0x03) adds one to
// every whole word of the front end's variables that calls may reach (symbol
// attribute 0x04 or 0x40).
// Reading storage never written, dividing by zero, or running longer than
// `max_steps` instructions stops the run with an error.  With
// `seed_memory`, memory never written reads as a fixed value per byte
// instead (the same in every run), and only written words are reported.
Outcome Run(BasicBlock* blocks, uint64_t max_steps = 1000000, bool seed_memory = false);

}  // namespace interp
