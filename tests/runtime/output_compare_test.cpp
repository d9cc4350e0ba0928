// The harness's output comparison: formatted text exactly, list-directed
// lines by their values within a few units in the last place.
#include "tests/runtime/output_compare.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputCompare, ExactTextOrTheSameValues) {
    struct Case {
        const char* ours;
        const char* theirs;
        bool same;
    } cases[] = {
        {" HELLO\n", " HELLO\n", true},
        {" HELLO\n", " HELLO \n", false},
        // The last digits of a REAL, within a few single-precision units.
        {"   1.00000012    \n", "   1.00000000    \n", true},
        {"   1.00000095    \n", "   1.00000000    \n", false},
        {"   0.33333333333333337     \n", "   0.33333333333333331     \n", true},
        {"   0.33333333333334     \n", "   0.33333333333333331     \n", false},
        {"            (1.00000012,-2.50000000)\n", "            (1.00000000,-2.50000000)\n", true},
        // Integers, logicals, texts and formatted lines are exact.
        {"           2\n", "           3\n", false},
        {" T\n", " F\n", false},
        {"X= 1.00000012\n", "X= 1.00000000\n", false},
        {"  0.50\n", "   .50\n", false},
        {"   1.00000000    \n", "   1.00000000    \n   2.00000000    \n", false},
        {"  -0.00000000    \n", "   0.00000000    \n", false},
        // A COMPLEX part in exponent form has ten digits and is still a REAL.
        {"   (1.000000164E-03,1.0)\n", "   (1.000000047E-03,1.0)\n", true},
    };
    for (const Case& c : cases) {
        std::string mismatch = rt::CompareOutput(c.ours, c.theirs);
        EXPECT_EQ(mismatch.empty(), c.same) << c.ours << "|" << c.theirs << "|" << mismatch;
    }
    EXPECT_EQ(rt::CompareOutput(" A\n B\n", " A\n C\n"), "line 2: ours [ B], gfortran's [ C]");
}

}  // namespace
