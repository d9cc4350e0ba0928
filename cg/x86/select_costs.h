// Costs of the ways to generate a SELECT, weighed by the size/speed factor.
#pragma once

#include <cstdint>

inline constexpr uint32_t kLargestCost = 0x7fffffff;
// A SELECT table reached while its emission is not built.
inline constexpr uint32_t IE_SELECT_TABLE_UNBUILT = 172;

uint32_t WeighSizeAndTime(uint32_t size, uint32_t time);
// The cost of a chain of n compares of values of a byte size.
uint32_t CompareChainCost(uint32_t value_size, uint32_t n);
