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
// Gives RG_ class `rg_class` the scratch-register list `list` (Reset
// clears every row).
void SetScratchList(uint8_t rg_class, uint8_t list);
// Runs `hook` at each reselection of the routine's entries (where the
// selection narrows register classes).
void SetReselectHook(void (*hook)());
// The frame bytes handed out since Reset.
int32_t FrameBytes();
}  // namespace alloc_standin
