// Fakes of the core services selection calls (the routine path's
// conflicts and volatility) and of the segment pass not built yet, with what the tests set and read.
#pragma once

#include <utility>
#include <vector>

#include "cg/cg_records.h"

namespace selection_fakes {
void Reset();
// Names that still may get a register (their conflict has class `list`).
void MarkUndecided(OperandName* name, uint8_t list = 26);
// Restrictions recorded by RestrictConflictClass, in order.
const std::vector<std::pair<OperandName*, uint8_t>>& Restrictions();
// Every temporary not kept in memory counts as undecided.
void SetTemporariesUndecided(bool on);
}  // namespace selection_fakes
