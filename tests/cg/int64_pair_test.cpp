// The 64-bit word-pair helpers against Python integers cut to 64 bits.
#include <gtest/gtest.h>

#include "cg/int64_pair.h"

namespace {

// The rows of the included table fill these fields by position, so the order here must match the
// order there. Signed results are held as their 64-bit patterns.
struct Case {
    uint64_t a, b, sum, difference, product, uquotient, uremainder, squotient, sremainder;
    int ucompare, scompare;
};
const Case kCases[] = {
#include "tests/cg/int64_cases.inc"
};

// P(0x100000002) gives low 2 and high 1.
Int64Pair P(uint64_t v) {
    return {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}
// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t V(const Int64Pair& p) {
    return (uint64_t{p.high} << 32) | p.low;
}

TEST(Int64Pairs, ArithmeticMatchesPythonIntegers) {
    // r and q are reused, so each check has to follow its own call.
    for (const Case& c : kCases) {
        Int64Pair a = P(c.a), b = P(c.b), r, q;
        AddInt64(&a, &b, &r);
        EXPECT_EQ(V(r), c.sum);
        SubtractInt64(&a, &b, &r);
        EXPECT_EQ(V(r), c.difference);
        MultiplyInt64(&a, &b, &r);
        EXPECT_EQ(V(r), c.product);
        DivideUint64(&a, &b, &q, &r);
        EXPECT_EQ(V(q), c.uquotient) << c.a << " / " << c.b;
        EXPECT_EQ(V(r), c.uremainder);
        DivideInt64(&a, &b, &q, &r);
        EXPECT_EQ(V(q), c.squotient) << c.a << " / " << c.b;
        EXPECT_EQ(V(r), c.sremainder);
        EXPECT_EQ(CompareUint64(&a, &b), c.ucompare);
        EXPECT_EQ(CompareInt64(&a, &b), c.scompare);
    }
}

// The steps share v and e, and each starts from the value the last one left, so they cannot be
// reordered.
TEST(Int64Pairs, ShiftsExtensionsAndSigns) {
    Int64Pair v = P(1);
    ShiftLeftInt64(&v, 32);  // the low word moves into the high word
    EXPECT_EQ(v.high, 1u);
    EXPECT_EQ(v.low, 0u);
    ShiftLeftInt64(&v, 31);
    EXPECT_EQ(V(v), 1ull << 63);
    Int64Pair a = v;
    // The signed shift copies the sign bit down, giving F8 at the top, where the unsigned one
    // below brings in zeros and gives 08.
    ShiftRightInt64(&a, 4);
    EXPECT_EQ(V(a), 0xF800000000000000ull);
    ShiftRightUint64(&v, 4);
    EXPECT_EQ(V(v), 0x0800000000000000ull);
    // A negative count shifts left.
    ShiftInt64(&v, -4);
    EXPECT_EQ(V(v), 1ull << 63);
    Int64Pair e;
    EXPECT_EQ(SignExtendInt32(-2, &e), 0xFFFFFFFFu);
    ZeroExtendInt32(0xFFFFFFFEu, &e);
    EXPECT_EQ(V(e), 0xFFFFFFFEull);
    // 0xFFFFFFFE less 0x7FFFFFFF is 0x7FFFFFFF.
    AddInt64Signed32(&e, -0x7FFFFFFF);
    EXPECT_EQ(V(e), 0x7FFFFFFFull);
    EXPECT_EQ(SignInt64(&e), 1);
    NegateInt64(&e);
    EXPECT_EQ(SignInt64(&e), -1);
    EXPECT_TRUE(IsNonZeroInt64(&e));
    Int64Pair big = P(1000000000123ull);
    // The remainder is returned and the quotient replaces the pair.
    EXPECT_EQ(DivideUint32InPlace(&big, 1000), 123u);
    EXPECT_EQ(V(big), 1000000000ull);
}

}  // namespace
