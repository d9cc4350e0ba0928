// Conversion classes between type classes: how a conversion is lowered
// (through U4 or I4, a move, a conversion kind's table, a run-time call,
// an x87 load or store, or not at all).
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

inline constexpr uint8_t CVT_VIA_U4 = 4, CVT_VIA_I4 = 5, CVT_MOVE = 13, CVT_FIRST_KIND = 14,
                         CVT_LAST_KIND = 32, CVT_FIRST_CALL = 33, CVT_X87_MOVE = 167,
                         CVT_NONE = 170;

uint8_t LookupConversionTable(TypeClass source, TypeClass target);
bool HasConversionBetween(TypeClass source, TypeClass target);
// The run-time routine row of a conversion instruction (value - 33), also
// made the current routine row.
uint32_t LookupConversionClass(const Instruction* ins);
