// What the frame tests set in the fakes of the core's services.
#pragma once

#include <utility>
#include <vector>

#include "cg/cg_records.h"

namespace frames_fakes {
void Reset();
// GetRegistersToSave answers the routine's modified set less these.
extern RegisterSet scratch;
extern bool stack_check;  // HostStackCheck's answer
extern bool dominators;   // ComputeDominators' answer
// The x87 pass: TryConflictRegister's answer, the offers it got, and how
// often live information was recomputed.
void ResetFpu();
extern bool accept_stack_register;
extern std::vector<std::pair<Conflict*, RegisterSet>> offers;
extern int live_recomputed;
}  // namespace frames_fakes
