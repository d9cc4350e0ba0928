// What the frame tests set in the fakes of the core's services.
#pragma once

#include "cg/cg_records.h"

namespace frames_fakes {
void Reset();
// GetRegistersToSave answers the routine's modified set less these.
extern RegisterSet scratch;
extern bool stack_check;  // HostStackCheck's answer
extern bool dominators;   // ComputeDominators' answer
}  // namespace frames_fakes
