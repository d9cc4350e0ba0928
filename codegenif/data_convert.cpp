// The DATA constant conversions; see data_convert.h.  Each rule is one
// body; the grid is generated from the type numbers.
#include "codegenif/data_convert.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

enum class Kind { Integer, Floating, Complex };

constexpr Kind KindOf(uint32_t t) {
    return t <= 5 ? Kind::Integer : t <= 8 ? Kind::Floating : Kind::Complex;
}

constexpr uint32_t Width(uint32_t t) {
    constexpr uint32_t kWidths[] = {1, 2, 4, 4, 8, 8, 8, 16, 16};
    return kWidths[t - kFirstNumericType];
}

// A part of a floating or complex value: 4 bytes for REAL and COMPLEX.
constexpr uint32_t PartWidth(uint32_t t) {
    return t == 6 || t == 9 ? 4 : 8;
}

int64_t ReadInteger(const uint8_t* in, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
    uint32_t shift = 64 - 8 * width;
    return static_cast<int64_t>(v << shift) >> shift;
}

void WriteInteger(uint8_t* out, uint32_t width, int64_t value) {
    for (uint32_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

double ReadPart(const uint8_t* in, uint32_t width) {
    if (width == 4) {
        float f;
        std::memcpy(&f, in, 4);
        return f;
    }
    double d;
    std::memcpy(&d, in, 8);
    return d;
}

// Widening is exact; narrowing to a float rounds to nearest.
void WritePart(uint8_t* out, uint32_t width, double value) {
    if (width == 4) {
        float f = static_cast<float>(value);
        std::memcpy(out, &f, 4);
    } else {
        std::memcpy(out, &value, 8);
    }
}

// Toward zero; beyond the 64-bit range the nearest end, NaN 0.
int64_t Truncate(double v) {
    v = std::trunc(v);
    if (v != v) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

template <uint32_t T, uint32_t S>
void Convert(const uint8_t* in, uint8_t* out) {
    if constexpr (KindOf(T) == Kind::Integer && KindOf(S) == Kind::Integer) {
        // The low bytes of a longer value, a shorter one sign-extended.
        WriteInteger(out, Width(T), ReadInteger(in, Width(S)));
    } else if constexpr (KindOf(T) == Kind::Integer) {
        // A complex source gives its real part.
        WriteInteger(out, Width(T), Truncate(ReadPart(in, PartWidth(S))));
    } else if constexpr (KindOf(S) == Kind::Integer) {
        // The 32-bit value, exactly or to nearest; an imaginary part 0.
        WritePart(out, PartWidth(T), static_cast<double>(static_cast<int32_t>(ReadInteger(in, Width(S)))));
        if constexpr (KindOf(T) == Kind::Complex) WritePart(out + PartWidth(T), PartWidth(T), 0.0);
    } else {
        // Floating and complex: each part on its own; a missing imaginary
        // part is 0, a surplus one dropped.
        WritePart(out, PartWidth(T), ReadPart(in, PartWidth(S)));
        if constexpr (KindOf(T) == Kind::Complex) {
            double imaginary = KindOf(S) == Kind::Complex ? ReadPart(in + PartWidth(S), PartWidth(S)) : 0.0;
            WritePart(out + PartWidth(T), PartWidth(T), imaginary);
        }
    }
}

template <size_t I>
constexpr DataConverter Cell() {
    constexpr uint32_t t = static_cast<uint32_t>(I / kNumericTypeCount) + kFirstNumericType;
    constexpr uint32_t s = static_cast<uint32_t>(I % kNumericTypeCount) + kFirstNumericType;
    if constexpr (t == s)
        return nullptr;
    else
        return &Convert<t, s>;
}

template <size_t... I>
constexpr std::array<DataConverter, sizeof...(I)> MakeGrid(std::index_sequence<I...>) {
    return {Cell<I>()...};
}

}  // namespace

const std::array<DataConverter, kNumericTypeCount * kNumericTypeCount> DataConvertTable =
    MakeGrid(std::make_index_sequence<kNumericTypeCount * kNumericTypeCount>());

DataConverter DataConverterFor(uint32_t target, uint32_t source) {
    if (target < kFirstNumericType || target > kLastNumericType || source < kFirstNumericType ||
        source > kLastNumericType)
        return nullptr;
    return DataConvertTable[(target - kFirstNumericType) * kNumericTypeCount + (source - kFirstNumericType)];
}

uint32_t NumericImageWidth(uint32_t type) {
    return type >= kFirstNumericType && type <= kLastNumericType ? Width(type) : 0;
}
