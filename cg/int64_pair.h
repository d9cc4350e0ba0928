// 64-bit integers as pairs of 32-bit words, low word first, as the target
// holds them; signed values in two's complement.  Arithmetic wraps.
#pragma once

#include <cstdint>

struct Int64Pair {
    uint32_t low;
    uint32_t high;
};

uint32_t SignExtendInt32(int32_t value, Int64Pair* out);  // returns the high word
void ZeroExtendInt32(uint32_t value, Int64Pair* out);
void NegateInt64(Int64Pair* value);
void AddInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* out);
void AddInt64Signed32(Int64Pair* value, int32_t addend);
void SubtractInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* out);
void MultiplyInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* out);
// A zero divisor gives the quotient 0 and the dividend as the remainder.
void DivideUint64(const Int64Pair* a, const Int64Pair* b, Int64Pair* quotient,
                  Int64Pair* remainder);
void DivideInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* quotient, Int64Pair* remainder);
int CompareUint64(const Int64Pair* a, const Int64Pair* b);
int CompareInt64(const Int64Pair* a, const Int64Pair* b);
bool IsNonZeroInt64(const Int64Pair* value);
int SignInt64(const Int64Pair* value);
void ShiftRightInt64(Int64Pair* value, uint32_t count);            // arithmetic
void ShiftRightUint64(Int64Pair* value, uint32_t count);           // logical
void ShiftLeftInt64(Int64Pair* value, uint32_t count);             // counts 0 to 63
void ShiftInt64(Int64Pair* value, int32_t count);                  // negative shifts left
uint32_t DivideUint32InPlace(Int64Pair* value, uint32_t divisor);  // returns the remainder
