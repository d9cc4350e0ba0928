// 64-bit helpers on word pairs, computed in unsigned host arithmetic so
// that wrapping is defined.
#include "cg/int64_pair.h"

namespace {
// Each operation joins its pairs into uint64_t values, computes on those and splits the result
// back into a low and a high word. Signed operations take bit 63 as the sign. Inputs are joined
// before anything is stored, so an output may be the same pair as an input.
uint64_t Join(const Int64Pair* p) {
    return (uint64_t{p->high} << 32) | p->low;
}
void Split(uint64_t v, Int64Pair* out) {
    out->low = static_cast<uint32_t>(v);
    out->high = static_cast<uint32_t>(v >> 32);
}
bool Negative(uint64_t v) {
    return (v >> 63) != 0;
}
// The lowest value, 0x8000000000000000, comes back unchanged, which read as unsigned is its
// magnitude 2^63.
uint64_t Abs(uint64_t v) {
    return Negative(v) ? uint64_t{0} - v : v;
}
}  // namespace

uint32_t SignExtendInt32(int32_t value, Int64Pair* out) {
    Split(static_cast<uint64_t>(static_cast<int64_t>(value)), out);
    return out->high;
}
void ZeroExtendInt32(uint32_t value, Int64Pair* out) {
    Split(value, out);
}
void NegateInt64(Int64Pair* value) {
    Split(uint64_t{0} - Join(value), value);
}
void AddInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* out) {
    Split(Join(a) + Join(b), out);
}
void AddInt64Signed32(Int64Pair* value, int32_t addend) {
    // Widening through int64_t carries the sign into the high word: adding -1 to high 1, low 0
    // gives high 0, low 0xFFFFFFFF.
    Split(Join(value) + static_cast<uint64_t>(static_cast<int64_t>(addend)), value);
}
void SubtractInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* out) {
    Split(Join(a) - Join(b), out);
}
void MultiplyInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* out) {
    Split(Join(a) * Join(b), out);
}

void DivideUint64(const Int64Pair* a, const Int64Pair* b, Int64Pair* quotient,
                  Int64Pair* remainder) {
    uint64_t x = Join(a), y = Join(b);
    uint64_t q = y == 0 ? 0 : x / y;
    uint64_t r = y == 0 ? x : x % y;
    if (quotient != nullptr) Split(q, quotient);
    if (remainder != nullptr) Split(r, remainder);
}

// Operands made positive; the quotient negated when the signs differ, the
// remainder given the dividend's sign.
void DivideInt64(const Int64Pair* a, const Int64Pair* b, Int64Pair* quotient,
                 Int64Pair* remainder) {
    uint64_t x = Join(a), y = Join(b);
    Int64Pair ma, mb, q, r;
    Split(Abs(x), &ma);
    Split(Abs(y), &mb);
    DivideUint64(&ma, &mb, &q, &r);
    // For -7 / 2, the magnitudes give 3 remainder 1, which become -3 and -1, so that quotient * b
    // + remainder is a again. After a zero divisor the remainder |a| gets its sign back the same
    // way.
    if (Negative(x) != Negative(y)) NegateInt64(&q);
    if (Negative(x)) NegateInt64(&r);
    if (quotient != nullptr) *quotient = q;
    if (remainder != nullptr) *remainder = r;
}

int CompareUint64(const Int64Pair* a, const Int64Pair* b) {
    uint64_t x = Join(a), y = Join(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
int CompareInt64(const Int64Pair* a, const Int64Pair* b) {
    int64_t x = static_cast<int64_t>(Join(a)), y = static_cast<int64_t>(Join(b));
    return x < y ? -1 : x > y ? 1 : 0;
}
bool IsNonZeroInt64(const Int64Pair* value) {
    return Join(value) != 0;
}
int SignInt64(const Int64Pair* value) {
    uint64_t v = Join(value);
    return v == 0 ? 0 : Negative(v) ? -1 : 1;
}

void ShiftRightInt64(Int64Pair* value, uint32_t count) {
    count &= 63;
    uint64_t v = Join(value);
    // A 64-bit shift by 64 is undefined in C++, so count 0 takes no fill. For -8 shifted by 1 the
    // fill sets bit 63 and the result is -4.
    uint64_t fill = Negative(v) && count != 0 ? ~uint64_t{0} << (64 - count) : 0;
    Split((v >> count) | fill, value);
}
void ShiftRightUint64(Int64Pair* value, uint32_t count) {
    Split(Join(value) >> (count & 63), value);
}
void ShiftLeftInt64(Int64Pair* value, uint32_t count) {
    Split(Join(value) << (count & 63), value);
}
void ShiftInt64(Int64Pair* value, int32_t count) {
    // The count is widened before it is negated, because -INT32_MIN does not fit in 32 bits.
    if (count < 0)
        ShiftLeftInt64(value, static_cast<uint32_t>(-static_cast<int64_t>(count)));
    else
        ShiftRightInt64(value, static_cast<uint32_t>(count));
}

uint32_t DivideUint32InPlace(Int64Pair* value, uint32_t divisor) {
    uint64_t v = Join(value);
    // A zero divisor leaves the value untouched. Otherwise the value becomes the quotient: 1234 by
    // 10 leaves 123 and returns 4.
    if (divisor == 0) return 0;
    Split(v / divisor, value);
    return static_cast<uint32_t>(v % divisor);
}
