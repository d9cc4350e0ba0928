// The register allocator's back-end stand-ins: what they recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alloc_standin {
void Reset();
// "slot T<id> <size> at <offset>" per new frame slot.
const std::vector<std::string>& Events();
// The slots the allocator asked to drop a segment operand for, in order
// (-1 the result).
const std::vector<int>& SegmentDrops();
// The frame bytes handed out since Reset.
int32_t FrameBytes();
}  // namespace alloc_standin
