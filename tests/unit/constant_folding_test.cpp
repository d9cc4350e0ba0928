// Constant conversion and folding against oracles the tests compute
// themselves: exact integers, single IEEE operations done by the test in
// float and double, and for complex products and quotients and for powers
// the documented step-by-step algorithm redone here.
#include "frontend/constant_folding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>

#include "frontend/memory.h"
#include "frontend/scanner.h"
#include "front_end_messages.h"

namespace {

// Builds constants, folds or converts them, and compares the value, type code and messages with
// what the test worked out itself. FoldOperation, FoldUnary and ConvertConstant write their result
// over the constant they are given, the left one for a binary operation, so a test makes or copies
// fresh operands for the next call. Warnings gather in the fixture until Messages() hands them
// over and empties the store. A test that expects silence therefore depends on earlier messages
// having been read.
class Folding : public FrontEndMessages {};

ConstantValue Int(int32_t v, int type = TY_INTEGER, uint32_t size = 4) {
    ConstantValue c{};
    SetIntegerConstant(&c, v, type, size);
    return c;
}
ConstantValue Real(float re, float im = 0, int type = TY_REAL) {
    ConstantValue c{};
    SetRealConstant(&c, re, im, type);
    return c;
}
ConstantValue Double(double re, double im = 0, int type = TY_DOUBLE) {
    ConstantValue c{};
    SetDoubleConstant(&c, re, im, type);
    return c;
}
ConstantValue Text(const char* t) {
    ConstantValue c{};
    c.typeCode = TY_CHARACTER;
    // The length stops before the terminating NUL, so "AB" has length 2 and trailing blanks in the
    // literal count.
    c.text = t;
    c.length = static_cast<uint32_t>(strlen(t));
    return c;
}

// A comparison with == would accept -0.0 for 0.0 and reject a NaN against itself; comparing the
// bytes demands the very same result. It suits float and double, which have no padding bytes.
template <class T>
bool SameBits(T a, T b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Forces the host to round every step to the type, as the oracle needs.
template <class T>
T Step(T v) {
    // The volatile store ends any excess precision and keeps the compiler from fusing a product
    // with the following sum, which would round once where the oracle must round twice.
    volatile T r = v;
    return r;
}

TEST_F(Folding, IntegerArithmeticIn32Bits) {
    struct Case {
        int32_t a;
        int op;
        int32_t b;
        int type;
        uint32_t size;
        int32_t result;
        const char* message;  // "" none
    };
    // On overflow the wrapped value stays: 2147483647 + 1 is 2^31, which reads back as INT_MIN.
    // Division by zero leaves the dividend, here 7. The narrow types wrap in silence: 100 + 100 =
    // 200 becomes 200 - 256 = -56, and 60000 becomes 60000 - 65536 = -5536.
    const Case cases[] = {
        {2147483647, OPR_PLS, 1, TY_INTEGER, 4, INT_MIN, "KO-06"},
        {INT_MIN, OPR_MIN, 1, TY_INTEGER, 4, INT_MAX, "KO-06"},
        {65536, OPR_MUL, 32768, TY_INTEGER, 4, INT_MIN, "KO-06"},
        {-7, OPR_DIV, 2, TY_INTEGER, 4, -3, ""},  // truncation toward zero
        {7, OPR_DIV, 0, TY_INTEGER, 4, 7, "KO-04"},
        {INT_MIN, OPR_DIV, -1, TY_INTEGER, 4, INT_MIN, "KO-06"},  // would trap on the host
        // INTEGER*1 folds in 32 bits and keeps the low byte.
        {100, OPR_PLS, 100, TY_INTEGER1, 1, -56, ""},
        {30000, OPR_PLS, 30000, TY_INTEGER2, 2, -5536, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " op " + std::to_string(c.op) + " " +
                     std::to_string(c.b));
        ConstantValue l = Int(c.a, c.type, c.size), r = Int(c.b, c.type, c.size);
        ASSERT_TRUE(FoldOperation(&l, &r, c.op, c.type, c.size));
        EXPECT_EQ(ConstantInteger(l), c.result);
        EXPECT_EQ(l.typeCode, c.type);
        std::string m = Messages();
        // An expected code is only searched for, so further text may surround it, while an empty
        // one demands that nothing at all was reported.
        if (*c.message)
            EXPECT_NE(m.find(std::string("*WRN* ") + c.message), std::string::npos) << m;
        else
            EXPECT_EQ(m, "");
    }
}

TEST_F(Folding, IntegerPowersBySquaring) {
    struct Case {
        int32_t base, n, result;
        const char* message;
    };
    // 2**(-1) is 1/2 cut to 0, while (-1)**(-3) stays -1. (-2)**31 fits exactly and must be
    // silent, but 2**31 is one too large and wraps. 10**9 needs the squares up to 10**8; one more
    // squaring would give 10**16 and a false overflow, so the folding has to stop at the last bit.
    const Case cases[] = {
        {2, -1, 0, ""},   {3, 5, 243, ""},         {-2, 31, INT_MIN, ""}, {2, 31, INT_MIN, "KO-06"},
        {-1, -3, -1, ""}, {7, 0, 1, ""},           {0, 0, 0, "EX-01"},    {0, -2, 0, "EX-01"},
        {0, 3, 0, ""},    {10, 9, 1000000000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.base) + "**" + std::to_string(c.n));
        ConstantValue l = Int(c.base), r = Int(c.n);
        ASSERT_TRUE(FoldOperation(&l, &r, OPR_EXP, TY_INTEGER, 4));
        EXPECT_EQ(ConstantInteger(l), c.result);
        std::string m = Messages();
        if (*c.message)
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        else
            EXPECT_EQ(m, "");
    }
}

// The documented algorithm, redone in the type T.
template <class T>
T PowerOracle(T base, int32_t n) {
    if (n == 0) return T(1);
    // Negating in unsigned arithmetic is defined even for INT_MIN, whose magnitude 2147483648 has
    // no int32_t form.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // The reciprocal is taken before the squaring, so its rounding error goes through each later
    // product. Dividing 1 by the finished power could differ in the last bits.
    if (n < 0) base = Step(T(1) / base);
    T result = (m & 1) ? base : T(1);
    // For n = 13 (binary 1101) the result starts as b, skips b**2, takes b**4 to make b**5, then
    // b**8 to make b**13. The shift comes before the test, so no square is computed beyond the
    // highest set bit.
    for (m >>= 1; m; m >>= 1) {
        base = Step(base * base);
        if (m & 1) result = Step(result * base);
    }
    return result;
}

TEST_F(Folding, FloatingPowersFollowTheSquaringOrder) {
    const float bases[] = {1.1f, 2.0f, -0.3f, 3.7f};
    const int32_t exponents[] = {-1, 2, 7, 10, 13, -5};
    for (float b : bases)
        for (int32_t n : exponents) {
            SCOPED_TRACE(std::to_string(b) + "**" + std::to_string(n));
            // The exponent stays INTEGER although the operation is REAL; that is what selects
            // repeated squaring.
            ConstantValue l = Real(b), r = Int(n);
            ASSERT_TRUE(FoldOperation(&l, &r, OPR_EXP, TY_REAL, 4));
            EXPECT_TRUE(SameBits(ConstantReal(l), PowerOracle<float>(b, n)));
            // The float is widened exactly, so the double run starts from the value of 1.1f and
            // not from 1.1. The oracle receives the same widened value.
            ConstantValue dl = Double(b), dr = Int(n);
            ASSERT_TRUE(FoldOperation(&dl, &dr, OPR_EXP, TY_DOUBLE, 8));
            EXPECT_TRUE(SameBits(ConstantDouble(dl), PowerOracle<double>(b, n)));
        }
    ConstantValue half = Real(2.0f), minus_one = Int(-1);
    FoldOperation(&half, &minus_one, OPR_EXP, TY_REAL, 4);
    EXPECT_EQ(ConstantReal(half), 0.5f);
    // A REAL exponent is left to the generated code.
    ConstantValue x = Real(2.0f), y = Real(0.5f);
    EXPECT_FALSE(FoldOperation(&x, &y, OPR_EXP, TY_REAL, 4));
    // This is the first read of the messages in the test, so it covers the whole loop too: inexact
    // results are not reported.
    EXPECT_EQ(Messages(), "");
}

TEST_F(Folding, SingleAndDoubleOperationsAreIeee) {
    // 16777216 is 2^24, where single precision stops holding each integer: adding 1.0f gives
    // 16777216 again. A fold done in double and never rounded back would show up here.
    const float fa[] = {0.1f, 1.0f, 3.0f, -2.5e-3f, 16777216.0f, 1.0e30f};
    const float fb[] = {0.2f, 3.0f, 7.0f, 1.0e-7f, 1.0f};
    const int ops[] = {OPR_PLS, OPR_MIN, OPR_MUL, OPR_DIV};
    for (float a : fa)
        for (float b : fb)
            for (int op : ops) {
                SCOPED_TRACE(std::to_string(a) + " " + std::to_string(op) + " " +
                             std::to_string(b));
                float want = op == OPR_PLS   ? Step(a + b)
                             : op == OPR_MIN ? Step(a - b)
                             : op == OPR_MUL ? Step(a * b)
                                             : Step(a / b);
                ConstantValue l = Real(a), r = Real(b);
                FoldOperation(&l, &r, op, TY_REAL, 4);
                EXPECT_TRUE(SameBits(ConstantReal(l), want));
                // The factors give operands with bits that a float cannot hold, so a double fold
                // that passed through single precision would fail the comparison.
                double da = a * 1.1, db = b * 0.7;
                double dwant = op == OPR_PLS   ? Step(da + db)
                               : op == OPR_MIN ? Step(da - db)
                               : op == OPR_MUL ? Step(da * db)
                                               : Step(da / db);
                // The right operand is EXTENDED on purpose: mixed with DOUBLE, it must still give
                // the plain double result.
                ConstantValue dl = Double(da), dr = Double(db, 0, TY_EXTENDED);
                FoldOperation(&dl, &dr, op, TY_DOUBLE, 8);
                EXPECT_TRUE(SameBits(ConstantDouble(dl), dwant));
            }
    // Only the bits are judged in this test; whatever was reported is read and dropped.
    Messages();
}

TEST_F(Folding, FloatingExceptionsAreReported) {
    struct Case {
        ConstantValue l, r;
        int op;
        int type;
        const char* message;
    };
    // The product 1e-30 * 1e-30 = 1e-60 lies below even the smallest subnormal float, about
    // 1.4e-45, so it underflows. The values left after an exception are not checked, only the
    // codes.
    const Case cases[] = {
        {Real(1.0f), Real(0.0f), OPR_DIV, TY_REAL, "KO-01"},
        {Real(FLT_MAX), Real(2.0f), OPR_MUL, TY_REAL, "KO-02"},
        {Real(1e-30f), Real(1e-30f), OPR_MUL, TY_REAL, "KO-03"},
        {Double(DBL_MAX), Double(DBL_MAX), OPR_PLS, TY_DOUBLE, "KO-02"},
        {Double(-1.0), Double(0.0, 0, TY_EXTENDED), OPR_DIV, TY_DOUBLE, "KO-01"},
    };
    // The case is copied because folding overwrites its left operand and the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.message);
        FoldOperation(&c.l, &c.r, c.op, c.type, SizeOfTypeCode(c.type));
        std::string m = Messages();
        EXPECT_NE(m.find(std::string("*WRN* ") + c.message), std::string::npos) << m;
    }
    // Narrowing can overflow without any arithmetic: 1e300 is far past the largest float, about
    // 3.4e38, and gets the same code as an overflowing product.
    ConstantValue big = Double(1e300);
    ConvertConstant(&big, TY_REAL, 4);
    EXPECT_NE(Messages().find("KO-02"), std::string::npos);
}

TEST_F(Folding, ComplexProductsAndQuotientsStepByStep) {
    const float parts[][4] = {
        {1.0f, 2.0f, 3.0f, 4.0f}, {0.1f, -0.7f, 1.3f, 2.9f}, {1e20f, 3.0f, -2.0f, 1e-3f}};
    for (const auto& p : parts) {
        float a = p[0], b = p[1], c = p[2], d = p[3];
        float mre = Step(Step(a * c) - Step(b * d)), mim = Step(Step(a * d) + Step(b * c));
        // The quotient multiplies by the conjugate and divides both parts once by c*c + d*d. For
        // (1,2)/(3,4) that is 11/25 and 2/25. A method that scales the divisor first would round
        // differently and fail the bit comparison.
        float den = Step(Step(c * c) + Step(d * d));
        float qre = Step(Step(Step(a * c) + Step(b * d)) / den);
        float qim = Step(Step(Step(b * c) - Step(a * d)) / den);
        ConstantValue l = Real(a, b, TY_COMPLEX), r = Real(c, d, TY_COMPLEX);
        FoldOperation(&l, &r, OPR_MUL, TY_COMPLEX, 8);
        EXPECT_TRUE(SameBits(ConstantReal(l, 0), mre) && SameBits(ConstantReal(l, 1), mim)) << a;
        // Both operands are built again because the product has replaced the left one.
        l = Real(a, b, TY_COMPLEX), r = Real(c, d, TY_COMPLEX);
        FoldOperation(&l, &r, OPR_DIV, TY_COMPLEX, 8);
        EXPECT_TRUE(SameBits(ConstantReal(l, 0), qre) && SameBits(ConstantReal(l, 1), qim)) << a;

        double da = a, db = b, dc = c * 1.1, dd = d;
        double dre =
            Step(Step(Step(da * dc) + Step(db * dd)) / Step(Step(dc * dc) + Step(dd * dd)));
        // The divisor is the extended complex kind and the result DCOMPLEX; only the real part of
        // this quotient is compared.
        ConstantValue dl = Double(da, db, TY_DCOMPLEX), dr = Double(dc, dd, TY_XCOMPLEX);
        FoldOperation(&dl, &dr, OPR_DIV, TY_DCOMPLEX, 16);
        EXPECT_TRUE(SameBits(ConstantDouble(dl, 0), dre)) << a;
    }
    Messages();
}

TEST_F(Folding, ConversionMatrix) {
    // To INTEGER: truncation toward zero; out of range the target's 0x80000000.
    struct ToInt {
        ConstantValue from;
        int type;
        uint32_t size;
        int32_t result;
        bool overflow;
    };
    // 2147483520 is the largest float below 2^31. The range is judged after truncation:
    // -2147483648.9 becomes INT_MIN and is silent, while 2147483648.0 is one too large. Complex
    // sources lose their imaginary part. 300 is 0x12C, whose low byte 0x2C is 44.
    const ToInt to_int[] = {
        {Real(-2.7f), TY_INTEGER, 4, -2, false},
        {Real(2147483520.0f), TY_INTEGER, 4, 2147483520, false},
        {Real(1e10f), TY_INTEGER, 4, INT_MIN, true},
        {Real(-3e9f), TY_INTEGER, 4, INT_MIN, true},
        {Double(-2147483648.9), TY_INTEGER, 4, INT_MIN, false},
        {Double(2147483648.0), TY_INTEGER, 4, INT_MIN, true},
        {Real(3.9f, 8.0f, TY_COMPLEX), TY_INTEGER, 4, 3, false},
        {Double(-9.5, 1.0, TY_DCOMPLEX), TY_INTEGER2, 2, -9, false},
        {Int(300), TY_INTEGER1, 1, 44, false},  // low byte
        {Int(-1, TY_INTEGER1, 1), TY_INTEGER, 4, -1, false},
    };
    for (const ToInt& c : to_int) {
        ConstantValue v = c.from;
        ConvertConstant(&v, c.type, c.size);
        EXPECT_EQ(ConstantInteger(v), c.result) << c.result;
        EXPECT_EQ(v.typeCode, c.type);
        // The value alone cannot show an overflow, since INT_MIN is also a proper result in this
        // table. The message must appear exactly when the case says so.
        EXPECT_EQ(Messages().find("KO-06") != std::string::npos, c.overflow) << c.result;
    }
    // An octal or hexadecimal constant widens with zeros.
    ConstantValue hex = Int(-32768, TY_INTEGER2, 2);
    // The 16 bits are 0x8000 in both constants. With the flag they widen to 0x00008000 = 32768,
    // without it to 0xFFFF8000 = -32768.
    hex.isUnsigned = true;
    ConvertConstant(&hex, TY_INTEGER, 4);
    EXPECT_EQ(ConstantInteger(hex), 32768);
    ConstantValue neg = Int(-32768, TY_INTEGER2, 2);
    ConvertConstant(&neg, TY_INTEGER, 4);
    EXPECT_EQ(ConstantInteger(neg), -32768);

    // To the floating kinds: one rounding, by the host's own conversions.
    ConstantValue i = Int(16777217);
    ConvertConstant(&i, TY_REAL, 4);
    EXPECT_TRUE(SameBits(ConstantReal(i), static_cast<float>(16777217)));
    ConstantValue d = Double(0.1);
    ConvertConstant(&d, TY_COMPLEX, 8);
    EXPECT_TRUE(SameBits(ConstantReal(d, 0), 0.1f) && ConstantReal(d, 1) == 0.0f);
    ConstantValue dc = Double(0.1, 0.3, TY_DCOMPLEX);
    ConvertConstant(&dc, TY_COMPLEX, 8);
    EXPECT_TRUE(SameBits(ConstantReal(dc, 1), 0.3f));
    ConstantValue cx = Real(0.1f, 0.3f, TY_COMPLEX);
    ConvertConstant(&cx, TY_XCOMPLEX, 16);
    EXPECT_TRUE(SameBits(ConstantDouble(cx, 1), static_cast<double>(0.3f)));
    // The same constant goes on from the extended complex kind to REAL. Widening was exact, so
    // narrowing gives back 0.1f, and the imaginary part is dropped.
    ConvertConstant(&cx, TY_REAL, 4);
    EXPECT_TRUE(SameBits(ConstantReal(cx), 0.1f));
    ConstantValue r = Real(0.1f);
    ConvertConstant(&r, TY_DOUBLE, 8);
    EXPECT_TRUE(SameBits(ConstantDouble(r), static_cast<double>(0.1f)));
    // INT_MAX needs 31 bits, which a double holds exactly; a detour through float would give
    // 2147483648.
    ConstantValue big = Int(INT_MAX);
    ConvertConstant(&big, TY_EXTENDED, 8);
    EXPECT_EQ(ConstantDouble(big), 2147483647.0);
    EXPECT_EQ(Messages(), "");
}

TEST_F(Folding, RelationsAndLogicalOperators) {
    struct Case {
        ConstantValue l, r;
        int op, type;
        bool result;
    };
    // The type here is the one the operands are compared in; the result is LOGICAL whatever it is.
    // Cutting 1.5 to an integer would make 1 .LT. 1 false. 0.1f widened to double differs from
    // 0.1. The shorter text compares as if padded with blanks, and characters compare unsigned:
    // 0xE0 is 224, above 'A' at 65, though a signed char would make it negative.
    const Case cases[] = {
        {Real(1, 2, TY_COMPLEX), Real(1, 2, TY_COMPLEX), OPR_EQ, TY_COMPLEX, true},
        {Real(1, 2, TY_COMPLEX), Real(1, 3, TY_COMPLEX), OPR_EQ, TY_COMPLEX, false},
        {Real(1, 2, TY_COMPLEX), Real(1, 3, TY_COMPLEX), OPR_NE, TY_COMPLEX, true},
        {Int(1), Real(1.5f), OPR_LT, TY_REAL, true},  // compared as REAL
        {Int(-1), Int(1), OPR_GT, TY_INTEGER, false},
        {Int(2), Int(2), OPR_GE, TY_INTEGER, true},
        {Int(2), Int(2), OPR_LE, TY_INTEGER, true},
        {Double(0.1), Real(0.1f), OPR_EQ, TY_DOUBLE, false},
        {Text("AB"), Text("AB  "), OPR_EQ, TY_CHARACTER, true},
        {Text("A"), Text("B"), OPR_LT, TY_CHARACTER, true},
        {Text("\xe0"), Text("A"), OPR_GT, TY_CHARACTER, true},
    };
    for (Case c : cases) {
        FoldOperation(&c.l, &c.r, c.op, c.type, SizeOfTypeCode(c.type));
        EXPECT_EQ(c.l.typeCode, TY_LOGICAL);
        EXPECT_EQ(c.l.bytes[0], c.result ? 1 : 0) << c.op;
    }
    ConstantValue a = Int(0x0F0F), b = Int(0x00FF);
    FoldOperation(&a, &b, OPR_EQV, TY_INTEGER, 4);
    // On integers the operator works bit by bit: 0x0F0F and 0x00FF differ in 0x0FF0, and the
    // complement is 0xFFFFF00F.
    EXPECT_EQ(ConstantInteger(a), ~(0x0F0F ^ 0x00FF));
    ConstantValue t{}, f{};
    SetLogicalConstant(&t, true);
    SetLogicalConstant(&f, false);
    ConstantValue x = t;
    FoldOperation(&x, &f, OPR_NEQV, TY_LOGICAL, 4);
    EXPECT_EQ(x.bytes[0], 1);
    // The operand is the result of the fold before it, so true turns to false in place.
    FoldUnary(&x, OPR_NOT);
    EXPECT_EQ(x.bytes[0], 0);
    ConstantValue m = Int(INT_MIN);
    FoldUnary(&m, OPR_MIN);  // -(-2147483648) wraps without a message
    EXPECT_EQ(ConstantInteger(m), INT_MIN);
    // Negation must reach both parts of a complex value; the check reads the imaginary one, -2
    // turned to 2.
    ConstantValue z = Real(1, -2, TY_COMPLEX);
    FoldUnary(&z, OPR_MIN);
    EXPECT_EQ(ConstantReal(z, 1), 2.0f);
    EXPECT_EQ(Messages(), "");
}

}  // namespace
