// Fakes of the core's routine path (the per-routine driver, stack slots),
// of the segment Part's address types and of the object writer's
// back-patch, with what the builder's tests set and read.
#pragma once

#include <string>
#include <vector>

#include "cg/cg_types.h"

namespace builder_fakes {
void Reset();
// Every call of the driver, stack-slot request and back-patch, in order:
// "generate early", "generate at end", "slot tN", "backpatch P = V".
const std::vector<std::string>& Calls();
// The lexical level the fake Host answers for a symbol (0 unless set).
void SetSymbolLevel(SymbolRef symbol, int level);
}  // namespace builder_fakes
