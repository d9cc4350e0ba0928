// The codes a selection entry holds: generate codes (G_, 0 to 103),
// reductions (R_, generate code 104 + number) and verify codes (V_), from
// the core's name tables, with the reductions this back end adds.
#pragma once

#include <cstdint>

#include "cg/name_tables.h"

inline constexpr ReductionCode R_CMPCP = static_cast<ReductionCode>(R_CORE_COUNT);
inline constexpr ReductionCode R_MOVE8LOW = static_cast<ReductionCode>(R_CORE_COUNT + 1);
inline constexpr int R_CODE_COUNT = R_CORE_COUNT + 2;

inline constexpr uint8_t kFirstReduction = 104;
inline constexpr uint8_t GenerateCodeOf(GenerateCode g) {
    return g;
}
inline constexpr uint8_t GenerateCodeOf(ReductionCode r) {
    return kFirstReduction + r;
}
inline constexpr bool IsReductionCode(uint8_t generate) {
    return generate >= kFirstReduction;
}

// The name of a reduction, the back end's own included.
const char* X86ReductionName(uint8_t reduction);

static_assert(G_COUNT == kFirstReduction);
static_assert(R_CODE_COUNT == 98);
static_assert(V_COUNT == 57);
