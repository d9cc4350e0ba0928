// Costs of the ways to generate a SELECT, weighed by the size/speed factor.
#pragma once

#include <cstdint>

#include "platform/target.h"

inline constexpr uint32_t kLargestCost = 0x7fffffff;
// A scan table reached while its emission is not built.
inline constexpr uint32_t IE_SELECT_TABLE_UNBUILT = 172;
// A jump-table entry: a near code address.
inline constexpr uint32_t kJumpTableEntryBytes = kTargetI86 ? 2 : 4;

uint32_t WeighSizeAndTime(uint32_t size, uint32_t time);
// The cost of a chain of n compares of values of a byte size.
uint32_t CompareChainCost(uint32_t value_size, uint32_t n);
