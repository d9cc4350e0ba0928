// The code-generation layer's tables and small rules, in the same process:
// the code generator's set-up words from the options, the FORTRAN types as
// code-generator types, external-name templates and packed dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "codegenif/aux_records.h"
#include "codegenif/codegen_state.h"
#include "codegenif/type_mapping.h"
#include "frontend/options.h"

namespace {

OptionWords Words(uint32_t codegen, uint32_t fpu, uint32_t optimise) {
    // The braces set every other option word to zero, so a case depends on the three words passed
    // in and nothing else.
    OptionWords w{};
    w.codegen = codegen;
    w.fpu = fpu;
    w.optimise = optimise;
    return w;
}

}  // namespace

TEST(SetupWords, FromTheOptions) {
    struct Case {
        const char* what;
        OptionWords options;
        // The values stand in the order switches, target_switches, percent, processor, and the
        // first row is the base for the rest. For the flat model 0xd40 loses 0x400, 0x100 and
        // 0x40, leaving 0x800, and gains 0x20, which gives 0x820. With FSfloats 0x40 stays, hence
        // 0x860. Percent is 50 unless OS makes it 100 or OT makes it 0.
        CodegenSetupWords expected;
    };
    // The flat model (MF) without FSfloats clears 0x400, 0x100 and 0x40.
    const Case cases[] = {
        {"nothing", Words(0, 0, 0), {0x24000000, 0x00000d40, 50, 0x0000}},
        {"OS", Words(0, 0, OPT_OS), {0x24000000, 0x00000d40, 100, 0}},
        {"OT wins over OS", Words(0, 0, OPT_OS | OPT_OT), {0x24000000, 0x00000d40, 0, 0}},
        {"FPI emulates", Words(0, FP_FPI, 0), {0x24000000, 0x00000d40, 50, 0x00a0}},
        {"FPI and FPI87", Words(0, FP_FPI | FP_FPI87, 0), {0x24000000, 0x00000d40, 50, 0x0020}},
        {"FP3 and 486", Words(0, FP_FP3 | FP_CPU4, 0), {0x24000000, 0x00000d40, 50, 0x0024}},
        {"the last processor", Words(0, FP_CPU3 | FP_CPU6, 0), {0x24000000, 0xd40, 50, 0x0006}},
        {"flat model", Words(CG_MF, 0, 0), {0x24000000, 0x00000820, 50, 0}},
        {"flat with FSfloats", Words(CG_MF | CG_FSFLOATS, 0, 0), {0x24000000, 0x860, 50, 0}},
        {"small model", Words(CG_MS, 0, 0), {0x24000000, 0x00000940, 50, 0}},
        {"compact model", Words(CG_MC, 0, 0), {0x24000000, 0x00000d54, 50, 0}},
        {"medium model", Words(CG_MM, 0, 0), {0x24000000, 0x00000958, 50, 0}},
        {"large model", Words(CG_ML, 0, 0), {0x24000000, 0x00000d5c, 50, 0}},
        {"D2 and HC", Words(CG_D2 | CG_HC, 0, 0), {0xef000000, 0x00000d40, 50, 0}},
        {"HD", Words(CG_HD, 0, 0), {0x34000000, 0x00000d40, 50, 0}},
        {"OL+ and OD", Words(0, 0, OPT_OLPLUS | OPT_OD), {0xa4c00000, 0x00000d40, 50, 0}},
        {"COde, OM, EZ", Words(CG_CODE | CG_EZ, 0, OPT_OM), {0x24000000, 0x00010d43, 50, 0}},
    };
    for (const Case& c : cases) {
        CodegenSetupWords w = ComputeSetupWords(c.options);
        EXPECT_EQ(w.switches, c.expected.switches) << c.what;
        EXPECT_EQ(w.target_switches, c.expected.target_switches) << c.what;
        EXPECT_EQ(w.percent, c.expected.percent) << c.what;
        EXPECT_EQ(w.processor, c.expected.processor) << c.what;
    }
}

TEST(CgTypes, IntermediateCodeTypes) {
    // The index is the intermediate-code type, 0 to 13, and the loop bound has to match the
    // array's length. The mapping cannot be reversed: 7 and 8 both give 14, and 0 and 13 both give
    // 47.
    const uint16_t expected[] = {47, 0, 4, 1, 3, 5, 13, 14, 14, 25, 26, 27, 39, 47};
    for (uint16_t t = 0; t < 14; ++t) EXPECT_EQ(MapIcTypeToCgType(t), expected[t]) << t;
    // One word carries two types, a byte each. In 0x0605 the high byte 6 maps to 13 and the low
    // byte 5 maps to 5, as in the table above.
    EXPECT_EQ(MapHighTypeToCg(0x0605), 13);
    EXPECT_EQ(MapLowTypeToCg(0x0605), 5);
}

TEST(CgTypes, ResultOfBinaryOperations) {
    struct Pair {
        uint16_t a, b, result;
    };
    // The result need not be the type of either operand: 14 with 25 gives 26, in both orders.
    // Equal operands keep their type in the rows for 0, 1 and 4, but 47 with itself gives 28.
    const Pair pairs[] = {
        {4, 4, 4},  // two LOGICALs stay LOGICAL
        {0, 4, 4},    {4, 0, 4},    {0, 0, 0},    {1, 3, 3},    {3, 5, 5},  {5, 13, 13},
        {13, 14, 14}, {5, 25, 25},  {14, 25, 26}, {25, 14, 26}, {27, 0, 0}, {26, 27, 27},
        {1, 1, 1},    {47, 47, 28}, {5, 47, 0},   {4, 5, 0},  // LOGICAL with INTEGER has no
                                                              // arithmetic result
    };
    for (const Pair& p : pairs) EXPECT_EQ(ResultCgType(p.a, p.b), p.result) << p.a << "," << p.b;
}

TEST(CgTypes, AddressTypes) {
    // The values sit on both sides of each change of answer: 7 and 8, 12 and 13, 20 and 21, 28 and
    // 29, 39 and 40, 46 and 47. A range that is off by one fails in one of the two loops.
    for (uint16_t t : {8, 9, 10, 11, 12, 21, 25, 26, 27, 28, 39, 47, 60})
        EXPECT_TRUE(IsMemoryCgType(t)) << t;
    for (uint16_t t : {0, 5, 7, 13, 14, 18, 19, 20, 29, 36, 37, 40, 46})
        EXPECT_FALSE(IsMemoryCgType(t)) << t;
    EXPECT_TRUE(IsUnsignedOrSmallCgType(18));
    EXPECT_FALSE(IsUnsignedOrSmallCgType(13));
}

TEST(NameTemplates, Expansion) {
    AuxRecord r;
    char buffer[64];
    struct Case {
        const char* pattern;
        std::vector<uint16_t> arguments;
        const char* expected;
    };
    // The star inserts the name, "!" inserts it in lower case and "#" the bytes of the arguments
    // in decimal. Two references give 4 + 4 = 8. Arguments of 8 and 2 bytes give 12, because the
    // smaller one counts as 4.
    const Case cases[] = {
        {"*", {}, "Foo"},
        {"_*@#", {ARG_REFERENCE, ARG_REFERENCE}, "_Foo@8"},
        {"_*@#", {}, "_Foo@0"},
        {"_*@#", {ARG_VALUE | ARG_SIZE_8, ARG_VALUE | ARG_SIZE_2}, "_Foo@12"},
        {"!", {}, "foo"},
        {"^_", {}, "Foo_"},
        {"RT@*", {}, "RT@Foo"},
    };
    for (const Case& c : cases) {
        r.name_template = c.pattern;
        r.arg_attributes = c.arguments;
        size_t n = ExpandNameTemplate(&r, "Foo", 3, buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, n), c.expected) << c.pattern;
    }
    r.name_template = "_*@#";
    r.arg_attributes = {};
    // The size includes the terminating zero, so 4 leaves room for three characters of "_Foo@0".
    // The result is the length written, not the length needed; a size of 1 holds the terminator
    // alone.
    EXPECT_EQ(ExpandNameTemplate(&r, "Foo", 3, buffer, 4), 3u);
    EXPECT_STREQ(buffer, "_Fo");
    EXPECT_EQ(ExpandNameTemplate(&r, "Foo", 3, buffer, 1), 0u);
    EXPECT_STREQ(buffer, "");
}

// The expectations come from Python's datetime in UTC; times outside the
// packable years take the nearest end.
TEST(Dependencies, PackedTimes) {
    const char* old_tz = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "UTC", 1);
    // The C library picks up the changed TZ here, so local time is UTC and matches the expected
    // values on any machine.
    tzset();
    struct Case {
        std::time_t time;
        uint32_t packed;
    };
    // The high half is the date and the low half the time. For 2001-09-09 01:46:40 the date is 21
    // << 9 | 9 << 5 | 9 = 0x2b29, with years counted from 1980, and the time is 1 << 11 | 46 << 5
    // | 20 = 0x0dd4, with seconds halved.
    const Case cases[] = {
        {0, 0x00210000},           // 1970: the earliest packable time
        {315532799, 0x00210000},   // 1979-12-31 23:59:59
        {315532800, 0x00210000},   // 1980-01-01 00:00:00
        {951868799, 0x285dbf7d},   // 2000-02-29 23:59:59
        {1000000000, 0x2b290dd4},  // 2001-09-09 01:46:40
        {1700000001, 0x576eb1aa},  // 2023-11-14 22:13:21, odd seconds halved
        {2147483647, 0x743319c3},  // 2038-01-19 03:14:07
        {4354819199, 0xff9fbf7d},  // 2107-12-31 23:59:59
        {4354819200, 0xff9fbf7d},  // 2108: the latest packable time
    };
    for (const Case& c : cases) EXPECT_EQ(PackDosTime(c.time), c.packed) << c.time;
    // An unset TZ and an empty one mean different things, so a variable that was not set before is
    // removed again.
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
