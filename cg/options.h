// The code generator's option words for the compilation, as GenInit stores
// them.
#pragma once

#include "cg/cg_records.h"

extern CgOptions cg_options;

// Switch-word bits the core reads.
inline constexpr uint32_t SW_NO_OPTIMISATION = 0x80000000;
inline constexpr uint32_t SW_FLOAT_DIV_BY_RECIPROCAL = 0x00080000;
inline constexpr uint32_t SW_NO_MEMORY_TESTS = 0x00100000;
// Target switch bits.
inline constexpr uint32_t TSW_BIG_DATA = 0x04;
inline constexpr uint32_t TSW_BIG_CODE = 0x08;
