// Conversion of DATA constants between the numeric types: a 9 by 9 grid
// by target and source type (intermediate-code numbers 3 INTEGER*1 to 11
// EXTENDED COMPLEX), rows by target; equal types have no cell.
#pragma once

#include <array>
#include <cstdint>

// Reads a value of the source type, writes one of the target type.
// Values are little-endian images: integers at their width, REAL and
// COMPLEX parts 4-byte floats, every other part an 8-byte double (an
// EXTENDED value is held as a double).
using DataConverter = void (*)(const uint8_t* source, uint8_t* target);

inline constexpr uint32_t kFirstNumericType = 3;
inline constexpr uint32_t kLastNumericType = 11;
inline constexpr uint32_t kNumericTypeCount = kLastNumericType - kFirstNumericType + 1;

extern const std::array<DataConverter, kNumericTypeCount * kNumericTypeCount> DataConvertTable;

// The cell of target t and source s; null when they are equal.
DataConverter DataConverterFor(uint32_t target, uint32_t source);
// Bytes of a value of the type.
uint32_t NumericImageWidth(uint32_t type);
