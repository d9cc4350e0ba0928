// The /RESULT/ comparer: layouts, tolerances and messages, and gfortran's
// side of the comparison (the program built with the block printer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "loader/harness/result_compare.h"
#include "support/run_program.h"

namespace rc = result_compare;

namespace {

const char kProgram[] =
    "C RESULT N:I4 X:R4 Y(2):R8 OK:L4\n"
    "C RESULT NAME:C4 Z:X8\n"
    "      PROGRAM P\n"
    "      INTEGER N\n"
    "      REAL X\n"
    "      DOUBLE PRECISION Y(2)\n"
    "      LOGICAL OK\n"
    "      CHARACTER*4 NAME\n"
    "      COMPLEX Z\n"
    "      COMMON /RESULT/ N, X, Y, OK, NAME, Z\n"
    "      N = 42\n"
    "      X = 1.5\n"
    "      Y(1) = 1D0/3D0\n"
    "      Y(2) = -2D0\n"
    "      OK = .TRUE.\n"
    "      NAME = 'AB'\n"
    "      Z = (1.0, -2.0)\n"
    "      STOP 7\n"
    "      END\n";

template <typename T>
void Put(std::vector<uint8_t>& v, T x) {
    size_t at = v.size();
    v.resize(at + sizeof(T));
    memcpy(v.data() + at, &x, sizeof(T));
}

// The block kProgram leaves.
std::vector<uint8_t> Expected() {
    std::vector<uint8_t> v;
    Put<int32_t>(v, 42);
    Put<float>(v, 1.5f);
    Put<double>(v, 1.0 / 3.0);
    Put<double>(v, -2.0);
    Put<int32_t>(v, 1);
    for (char c : std::string("AB  ")) v.push_back(static_cast<uint8_t>(c));
    Put<float>(v, 1.0f);
    Put<float>(v, -2.0f);
    return v;
}

TEST(ResultCompare, LayoutComments) {
    std::vector<rc::Field> layout = rc::ParseLayout(kProgram);
    ASSERT_EQ(layout.size(), 6u);
    EXPECT_EQ(layout[2].name, "Y");
    EXPECT_EQ(layout[2].count, 2u);
    EXPECT_EQ(layout[4].kind, 'C');
    EXPECT_EQ(rc::BlockSize(layout), 40u);
    for (const char* bad : {"C RESULT N\n", "C RESULT N:Q4\n", "C RESULT N:R2\n",
                            "C RESULT A(0):I4\n", "      END\n"})
        EXPECT_THROW(rc::ParseLayout(bad), rc::LayoutError) << bad;
}

TEST(ResultCompare, MismatchesNameTheVariableAndBothValues) {
    std::vector<rc::Field> layout = rc::ParseLayout(kProgram);
    std::vector<uint8_t> theirs = Expected(), ours = theirs;
    EXPECT_TRUE(rc::CompareBlocks(layout, ours, theirs, 0).empty());
    ours[0] = 43;
    float next = std::nextafter(1.5f, 2.0f);
    memcpy(&ours[4], &next, 4);
    ours[29] = 'Z';
    std::vector<std::string> m = rc::CompareBlocks(layout, ours, theirs, 0);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0], "N: ours 43, gfortran 42");
    EXPECT_EQ(m[1], "X: ours 1.5000001192092896, gfortran 1.5");
    EXPECT_EQ(m[2], "NAME: ours 'AZ  ', gfortran 'AB  '");
    // One unit in the last place passes for the x87 builds.
    EXPECT_EQ(rc::CompareBlocks(layout, ours, theirs, 1).size(), 2u);

    ours = theirs;
    double y = std::nextafter(-2.0, 0.0);
    memcpy(&ours[16], &y, 8);
    float z = -2.5f;
    memcpy(&ours[36], &z, 4);
    m = rc::CompareBlocks(layout, ours, theirs, 4);
    ASSERT_EQ(m.size(), 1u) << "Y(2) is within 4 units";
    EXPECT_EQ(m[0], "Z: ours (1, -2.5), gfortran (1, -2)");
    EXPECT_EQ(rc::CompareBlocks(layout, std::vector<uint8_t>(8), theirs, 0).size(), 1u);
}

TEST(ResultCompare, NaNsMatchEachOtherOnly) {
    std::vector<rc::Field> layout = rc::ParseLayout("C RESULT X:R8\n");
    std::vector<uint8_t> nan, one;
    Put<double>(nan, std::nan(""));
    Put<double>(one, 1.0);
    EXPECT_TRUE(rc::CompareBlocks(layout, nan, nan, 0).empty());
    EXPECT_EQ(rc::CompareBlocks(layout, nan, one, 1000).size(), 1u);
}

// gfortran's build of the program prints its block at STOP and exits
// with the STOP code.
TEST(ResultCompare, GfortranSidePrintsTheBlock) {
    std::string dir = MakeTempDir();
    WriteTextFile(dir + "/p.f", kProgram);
    std::vector<rc::Field> layout = rc::ParseLayout(kProgram);
    RunResult c = RunProgram({GCC_PATH, "-m32", "-c",
                              "-DRESULT_SIZE=" + std::to_string(rc::BlockSize(layout)),
                              GFORTRAN_RESULT_C, "-o", dir + "/r.o"});
    ASSERT_EQ(c.status, 0) << c.err;
    RunResult f =
        RunProgram({GFORTRAN_PATH, "-m32", "-std=legacy", "-fno-align-commons", "-O0", "-fwrapv",
                    "-mfpmath=sse", "-msse2", dir + "/p.f", dir + "/r.o", "-o", dir + "/p"});
    ASSERT_EQ(f.status, 0) << f.err;
    RunResult run = RunProgram({dir + "/p"});
    EXPECT_EQ(run.status, 7);
    std::vector<uint8_t> block = rc::ParseBlock(run.err, "RESULT");
    std::vector<std::string> m = rc::CompareBlocks(layout, block, Expected(), 0);
    EXPECT_TRUE(m.empty()) << m[0] << "\n" << run.err;
}

}  // namespace
