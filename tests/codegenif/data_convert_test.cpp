// The DATA constant conversions at the edges of their target types; the
// whole grid against gfortran is data_gfortran_test.cpp.
#include "codegenif/data_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Intermediate-code type numbers.
enum : uint32_t { I1 = 3, I2 = 4, I4 = 5, R = 6, D = 7, X = 8, C = 9, Z = 10, XZ = 11 };

using Image = std::vector<uint8_t>;

Image Int(int64_t v, int width) {
    Image b(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    return b;
}
Image Floats(std::vector<float> parts) {
    Image b(parts.size() * 4);
    std::memcpy(b.data(), parts.data(), b.size());
    return b;
}
Image Doubles(std::vector<double> parts) {
    Image b(parts.size() * 8);
    std::memcpy(b.data(), parts.data(), b.size());
    return b;
}

TEST(DataConvertTable, EveryCellButTheDiagonal) {
    for (uint32_t t = kFirstNumericType; t <= kLastNumericType; ++t)
        for (uint32_t s = kFirstNumericType; s <= kLastNumericType; ++s)
            EXPECT_EQ(DataConverterFor(t, s) == nullptr, t == s) << t << " from " << s;
    EXPECT_EQ(DataConverterFor(2, I4), nullptr);
    EXPECT_EQ(DataConverterFor(I4, 12), nullptr);
}

TEST(DataConvertTable, EdgesOfTheTargetTypes) {
    const float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t target, source;
        Image in, out;
    };
    const Case cases[] = {
        // Integers: low bytes of a longer value, sign extension of a shorter one.
        {I1, I4, Int(127, 4), Int(127, 1)},
        {I1, I4, Int(-128, 4), Int(-128, 1)},
        {I1, I4, Int(128, 4), Int(-128, 1)},
        {I2, I4, Int(-32768, 4), Int(-32768, 2)},
        {I2, I4, Int(65535, 4), Int(-1, 2)},
        {I4, I1, Int(-1, 1), Int(-1, 4)},
        {I4, I2, Int(-32768, 2), Int(-32768, 4)},
        // Floating to integer: toward zero, then the low bytes.
        {I4, R, Floats({-2.9f}), Int(-2, 4)},
        {I4, D, Doubles({2147483647.0}), Int(2147483647, 4)},
        {I1, D, Doubles({300.7}), Int(44, 1)},
        {I2, X, Doubles({-32768.5}), Int(-32768, 2)},
        {I4, C, Floats({7.9f, 1.0f}), Int(7, 4)},
        {I4, Z, Doubles({-3.5, 4.0}), Int(-3, 4)},
        // Integer to floating: the 32-bit value, exactly or to nearest.
        {R, I4, Int(16777217, 4), Floats({16777216.0f})},
        {R, I4, Int(2147483647, 4), Floats({2147483648.0f})},
        {D, I4, Int(-2147483647 - 1, 4), Doubles({-2147483648.0})},
        {C, I1, Int(-5, 1), Floats({-5.0f, 0.0f})},
        {XZ, I2, Int(7, 2), Doubles({7.0, 0.0})},
        // Between the floating formats: widening, rounding, EXTENDED held as a double.
        {R, D, Doubles({1.1}), Floats({1.1f})},
        {R, D, Doubles({3.4028235e38}), Floats({std::numeric_limits<float>::max()})},
        {R, D, Doubles({1e39}), Floats({kInf})},
        {D, R, Floats({0.1f}), Doubles({static_cast<double>(0.1f)})},
        {X, D, Doubles({0.1}), Doubles({0.1})},
        {D, X, Doubles({1e-300}), Doubles({1e-300})},
        // Complex: the real part alone, or 0 as the imaginary part; parts apart.
        {R, Z, Doubles({0.1, 0.3}), Floats({0.1f})},
        {Z, R, Floats({2.5f}), Doubles({2.5, 0.0})},
        {Z, C, Floats({0.1f, 0.2f}), Doubles({static_cast<double>(0.1f), static_cast<double>(0.2f)})},
        {C, Z, Doubles({0.1, -0.3}), Floats({0.1f, -0.3f})},
        {XZ, Z, Doubles({1e300, -1e-300}), Doubles({1e300, -1e-300})},
    };
    for (const Case& c : cases) {
        uint8_t in[16] = {}, out[16] = {};
        std::memcpy(in, c.in.data(), c.in.size());
        DataConverter convert = DataConverterFor(c.target, c.source);
        ASSERT_NE(convert, nullptr);
        convert(in, out);
        ASSERT_EQ(NumericImageWidth(c.target), c.out.size()) << c.target;
        EXPECT_EQ(Image(out, out + c.out.size()), c.out) << c.target << " from " << c.source;
    }
}

}  // namespace
