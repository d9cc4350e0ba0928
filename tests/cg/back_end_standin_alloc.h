// The register allocator's back-end stand-ins: what they recorded.
#pragma once

#include <string>
#include <vector>

namespace alloc_standin {
void Reset();
// "slot T<id> <size> at <offset>" per new frame slot.
const std::vector<std::string>& Events();
}  // namespace alloc_standin
