// Internal errors: 1 is never reported, 2 only in the ALLERRS mode, 40 from
// its 4096th occurrence on; every other number at once.  And the byte
// helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "cg/internal_errors.h"
#include "tests/cg/fake_host.h"

namespace {

// The mode and the count of 40 outlast a call, so both are set back before the first report.
TEST(InternalErrors, FilteredNumbers) {
    fake_host::Reset();
    ResetInternalErrors();
    SetAllErrorsMode(false);
    ReportInternalError(1);
    ReportInternalError(2);
    for (int i = 0; i < 4095; ++i) ReportInternalError(40);
    EXPECT_TRUE(fake_host::InternalErrors().empty());
    ReportInternalError(40);
    ReportInternalError(40);
    ReportInternalError(68);
    SetAllErrorsMode(true);
    ReportInternalError(2);
    ReportInternalError(1);
    SetAllErrorsMode(false);
    // The 4096th and 4097th report of 40, then 68, then the 2 sent while the mode was on.
    EXPECT_EQ(fake_host::InternalErrors(), (std::vector<int>{40, 40, 68, 2}));
    ResetInternalErrors();
    ReportInternalError(40);
    // The reset restarts the count of 40, so this report is held back and the host's list keeps
    // its four entries.
    EXPECT_EQ(fake_host::InternalErrors().size(), 4u);
}

TEST(InternalErrors, ByteHelpers) {
    char text[16] = "abcdef";
    // The source comes first. A plain forward byte copy would give "ababab" here.
    EXPECT_EQ(CopyBytes(text, text + 2, 4), text + 6);  // overlapping copy
    EXPECT_STREQ(text, "ababcd");
    // Equal bytes give all ones and a difference gives 0; a length of 0 counts as equal.
    EXPECT_EQ(CompareBytes("abc", "abd", 2), 0xFFFFFFFFu);
    EXPECT_EQ(CompareBytes("abc", "abd", 3), 0u);
    EXPECT_EQ(CompareBytes("x", "y", 0), 0xFFFFFFFFu);
    char out[8];
    // The result points at the terminating null.
    EXPECT_EQ(CopyString("hi", out), out + 2);
    EXPECT_EQ(StringLength(out), 2u);
    struct {
        uint32_t word, bits;
    } counts[] = {{0, 0},           {1, 1}, {0x80000000u, 1}, {0xFFFFFFFFu, 32}, {0xF0F0F0F0u, 16},
                  {0x12345678u, 13}};
    for (auto c : counts) EXPECT_EQ(CountBits(c.word), c.bits) << c.word;
    EXPECT_EQ(Log2OfPowerOfTwo(1), 0);
    EXPECT_EQ(Log2OfPowerOfTwo(1024), 10);
    // Zero and words with more than one bit set give -1.
    EXPECT_EQ(Log2OfPowerOfTwo(0), -1);
    EXPECT_EQ(Log2OfPowerOfTwo(12), -1);
}

}  // namespace
