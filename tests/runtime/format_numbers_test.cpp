// Infinities and NaN in the output fields, with the texts gfortran writes
// for them (taken from its output; the comparison programs can give these
// values no constant).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/runtime/format_numbers.h"

namespace {

TEST(FormatNumbers, InfinityAndNaN) {
    double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    EXPECT_EQ(rt::FField(inf, 10, 2, 0, false), "  Infinity");
    EXPECT_EQ(rt::EField(-inf, 10, 2, 0, 0, false, 'E'), " -Infinity");
    EXPECT_EQ(rt::GField(nan, 10, 2, 0, 0, false), "       NaN");
    EXPECT_EQ(rt::FField(inf, 5, 1, 0, false), "  Inf");
    EXPECT_EQ(rt::FField(inf, 2, 1, 0, false), "**");
    EXPECT_EQ(rt::EField(-inf, 4, 1, 0, 0, false, 'E'), "-Inf");
    EXPECT_EQ(" " + rt::ListReal(inf, false, false), "         Infinity");
    EXPECT_EQ(" " + rt::ListReal(-inf, false, false), "        -Infinity");
    EXPECT_EQ(" " + rt::ListReal(nan, false, false), "              NaN");
}

}  // namespace
