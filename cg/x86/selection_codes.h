// The codes a selection entry holds: generate codes (G_, 0 to 103),
// reductions (R_, generate code 104 + number) and verify codes (V_).
#pragma once

#include <cstdint>

enum GenCode : uint8_t {
#define G_CODE(name) name,
#define R_CODE(name)
#define V_CODE(name)
#include "cg/x86/selection_codes.def"
#undef G_CODE
#undef R_CODE
#undef V_CODE
    G_CODE_COUNT
};

enum Reduction : uint8_t {
#define G_CODE(name)
#define R_CODE(name) name,
#define V_CODE(name)
#include "cg/x86/selection_codes.def"
#undef G_CODE
#undef R_CODE
#undef V_CODE
    R_CODE_COUNT
};

enum VerifyCode : uint8_t {
#define G_CODE(name)
#define R_CODE(name)
#define V_CODE(name) name,
#include "cg/x86/selection_codes.def"
#undef G_CODE
#undef R_CODE
#undef V_CODE
    V_CODE_COUNT
};

inline constexpr uint8_t kFirstReduction = 104;
inline constexpr uint8_t GenerateCodeOf(GenCode g) {
    return g;
}
inline constexpr uint8_t GenerateCodeOf(Reduction r) {
    return kFirstReduction + r;
}
inline constexpr bool IsReductionCode(uint8_t generate) {
    return generate >= kFirstReduction;
}

static_assert(G_CODE_COUNT == kFirstReduction);
static_assert(R_CODE_COUNT == 98);
static_assert(V_CODE_COUNT == 57);
