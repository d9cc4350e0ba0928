// The decimal library against Python's decimal module and exact fractions
// (generated tables), plus the edge cases of formatting, ranges and
// integers.
#include <cstring>
#include <string>

#include "cg/decimal.h"
#include "tests/cg/cg_fixture.h"

namespace {

// Drives the decimal library through text: Parse makes a value, an operation or conversion works
// on it, and Text formats and by default frees it. Expected results come from generated tables and
// from hand-picked limits. The library allocates through callbacks into code-generator memory, so
// the base fixture must be set up first and torn down last. TearDown empties the library's free
// list and then requires zero live allocations, so a test that forgets to free a value fails
// there.
class Decimals : public CgFixture {
  protected:
    void SetUp() override {
        CgFixture::SetUp();
        InitDecimalLibrary([](size_t n) { return AllocCgMemory(n); },
                           [](void* p, size_t n) { FreeCgMemory(p, n); });
    }
    void TearDown() override {
        EmptyDecimalFreeList();
        EXPECT_EQ(GetLiveAllocations(), 0);
        CgFixture::TearDown();
    }
    static DecimalValue* Parse(const std::string& text) {
        return ParseDecimalText(text.data(), text.data() + text.size());
    }
    // Takes over the value unless free is false, which callers pass to format it again. The length
    // must stay below 96, because the byte just past it is checked.
    static std::string Text(DecimalValue* v, size_t length = 80, bool free = true) {
        char buffer[96];
        // The filler makes an overrun visible: the formatter has to fit its text and terminator
        // into length bytes and leave the next one as x.
        memset(buffer, 'x', sizeof buffer);
        FormatDecimal(v, buffer, length);
        EXPECT_EQ(buffer[length], 'x') << "wrote past the buffer";
        if (free) FreeDecimal(v);
        return buffer;
    }
};

struct OpCase {
    const char* op;
    const char* a;
    const char* b;
    const char* expected;
};
const OpCase kOpCases[] = {
#include "tests/cg/decimal_cases.inc"
};

TEST_F(Decimals, OperationsMatchPythonsDecimalModule) {
    for (const OpCase& c : kOpCases) {
        // Both operands are parsed for one-operand operations too, so b must be freed in every
        // case.
        DecimalValue* a = Parse(c.a);
        DecimalValue* b = Parse(c.b);
        std::string op = c.op;
        DecimalValue* r = nullptr;
        if (op == "add")
            r = AddDecimals(a, b);
        else if (op == "sub")
            r = SubtractDecimals(a, b);
        else if (op == "mul")
            r = MultiplyDecimals(a, b);
        else if (op == "div")
            r = DivideDecimals(a, b);
        else if (op == "trunc")
            r = TruncateDecimal(a);
        else if (op == "round")
            r = RoundDecimal(a);
        else if (op == "neg") {
            // NegateDecimal changes its argument in place, so it works on a copy.
            r = CopyDecimal(a);
            NegateDecimal(r);
        } else
            r = CopyDecimal(a);
        // Text frees r while a and b are freed on their own, so every operation has to return a
        // separate value, never one of its operands.
        EXPECT_EQ(Text(r), c.expected) << c.op << " " << c.a << " " << c.b;
        FreeDecimal(a);
        FreeDecimal(b);
    }
}

struct FloatCase {
    const char* text;
    const char* single;
    const char* dbl;
    const char* extended;
};
const FloatCase kFloatCases[] = {
#include "tests/cg/float_image_cases.inc"
};

// Prints bytes in memory order, so a little-endian image shows its lowest byte first and the sign
// and exponent last.
std::string Hex(const unsigned char* bytes, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02X", bytes[i]);
        s += two;
    }
    return s;
}

TEST_F(Decimals, FloatImagesAreRoundedToNearestEven) {
    for (const FloatCase& c : kFloatCases) {
        DecimalValue* v = Parse(c.text);
        unsigned char b[16] = {};
        ConvertDecimalToFloatBytes(v, b, 4);
        EXPECT_EQ(Hex(b, 4), c.single) << c.text;
        ConvertDecimalToFloatBytes(v, b, 8);
        EXPECT_EQ(Hex(b, 8), c.dbl) << c.text;
        ConvertDecimalToFloatBytes(v, b, 10);
        EXPECT_EQ(Hex(b, 10), c.extended) << c.text;
        // Refilling with 0xAA makes a store at the unsupported length 6 show up.
        memset(b, 0xAA, sizeof b);
        ConvertDecimalToFloatBytes(v, b, 6);  // other lengths store nothing
        EXPECT_EQ(b[0], 0xAA);
        FreeDecimal(v);
    }
}

TEST_F(Decimals, DivisionByZeroGivesTheLargestValueAndConvertsToInfinity) {
    DecimalValue* one = Parse("1");
    DecimalValue* zero = Parse("0");
    DecimalValue* q = DivideDecimals(one, zero);
    // The stored exponent is one above the printed one, since digits count as a fraction below 1;
    // hence 2147483647 here and 2147483646 in the text.
    EXPECT_EQ(q->exponent, INT32_MAX);
    EXPECT_EQ(Text(q, 80, false), "1.E2147483646");
    unsigned char b[8];
    ConvertDecimalToFloatBytes(q, b, 8);
    // Infinity as a double has all exponent bits set and a zero fraction, 7FF0 followed by zeros,
    // here with its bytes reversed.
    EXPECT_EQ(Hex(b, 8), "000000000000F07F");
    FreeDecimal(q);
    FreeDecimal(one);
    FreeDecimal(zero);
}

TEST_F(Decimals, ParseAndFormatEdgeCases) {
    // Leading and trailing zeros vanish, parsing stops at the first character that fits no number,
    // and empty text reads as zero. Huge exponents stop at a limit instead of wrapping, and
    // printed ones have at least three digits.
    struct Case {
        const char* text;
        const char* formatted;
    } cases[] = {{"  -0012.50e+2", "-1.25E003"},
                 {".5", "5.E-001"},
                 {"5.", "5.E000"},
                 {"0.05", "5.E-002"},
                 {"1250", "1.25E003"},
                 {"0", "0.E000"},
                 {"1e99999999999999999999", "1.E2147483646"},
                 {"1e-99999999999999999999", "1.E-2147483648"},
                 {"12abc", "1.2E001"},
                 {"", "0.E000"}};
    for (const Case& c : cases) EXPECT_EQ(Text(Parse(c.text)), c.formatted) << c.text;
    DecimalValue* v = Parse("-1250");
    // The value is held as digits 1, 2, 5 with exponent 4, meaning 0.125 times 10 to the 4th; the
    // trailing zero is not stored.
    EXPECT_EQ(v->count, 3u);
    EXPECT_EQ(v->exponent, 4);
    EXPECT_EQ(v->sign, -1);
    FreeDecimal(v);
}

TEST_F(Decimals, ShortBuffersKeepTheExponentAndTheTerminator) {
    DecimalValue* v = Parse("-123456789");
    EXPECT_EQ(Text(v, 18, false), "-1.23456789E008");  // count + 9 fits whole
    // 14 - 10 leaves four further digits, 2345. The 6 after them is dropped without rounding, or
    // the text would end in 2346.
    EXPECT_EQ(Text(v, 14, false), "-1.2345E008");      // length - 10 further digits
    EXPECT_EQ(Text(v, 10, false), "-1.E008");
    EXPECT_EQ(Text(v, 4, false), "-1.");  // cut, still terminated inside
    FreeDecimal(v);
    DecimalValue* big = Parse("-7.25E-123456");  // a six-digit exponent
    // Three extra exponent digits cost three digits of the number, so only the 2 remains. At
    // length 11 the exponent itself is cut: ten characters and the terminator.
    EXPECT_EQ(Text(big, 14, false), "-7.2E-123456");
    EXPECT_EQ(Text(big, 11, false), "-7.E-12345");
    FreeDecimal(big);
}

TEST_F(Decimals, ThirtyThreeDigitsAreCutNotRounded) {
    // Of 37 digits the first 33 are kept. The next one is 9, so rounding would have turned the
    // final 3 into 4.
    DecimalValue* v = Parse("1234567890123456789012345678901239999");
    EXPECT_EQ(v->count, 33u);
    EXPECT_EQ(Text(v), "1.23456789012345678901234567890123E036");
}

TEST_F(Decimals, RangeTestsAtEachLimitOnBothSides) {
    // Each limit appears with its neighbour just outside. 9999999999999999999 has as many digits
    // as the largest signed 64-bit value, so counting digits is not enough, and 2.5 fits nowhere
    // because of its fraction.
    struct Case {
        const char* text;
        bool i8, u8, i16, u16, i32, u32, i64, u64;
    } cases[] = {
        {"-128", 1, 0, 1, 0, 1, 0, 1, 0},
        {"-129", 0, 0, 1, 0, 1, 0, 1, 0},
        {"127", 1, 1, 1, 1, 1, 1, 1, 1},
        {"128", 0, 1, 1, 1, 1, 1, 1, 1},
        {"255", 0, 1, 1, 1, 1, 1, 1, 1},
        {"256", 0, 0, 1, 1, 1, 1, 1, 1},
        {"-32768", 0, 0, 1, 0, 1, 0, 1, 0},
        {"-32769", 0, 0, 0, 0, 1, 0, 1, 0},
        {"32768", 0, 0, 0, 1, 1, 1, 1, 1},
        {"65535", 0, 0, 0, 1, 1, 1, 1, 1},
        {"65536", 0, 0, 0, 0, 1, 1, 1, 1},
        {"-2147483648", 0, 0, 0, 0, 1, 0, 1, 0},
        {"-2147483649", 0, 0, 0, 0, 0, 0, 1, 0},
        {"2147483648", 0, 0, 0, 0, 0, 1, 1, 1},
        {"4294967295", 0, 0, 0, 0, 0, 1, 1, 1},
        {"4294967296", 0, 0, 0, 0, 0, 0, 1, 1},
        {"-9223372036854775808", 0, 0, 0, 0, 0, 0, 1, 0},
        {"-9223372036854775809", 0, 0, 0, 0, 0, 0, 0, 0},
        {"9223372036854775807", 0, 0, 0, 0, 0, 0, 1, 1},
        {"9223372036854775808", 0, 0, 0, 0, 0, 0, 0, 1},
        {"9999999999999999999", 0, 0, 0, 0, 0, 0, 0, 1},
        {"18446744073709551615", 0, 0, 0, 0, 0, 0, 0, 1},
        {"18446744073709551616", 0, 0, 0, 0, 0, 0, 0, 0},
        {"2.5", 0, 0, 0, 0, 0, 0, 0, 0},
        {"0", 1, 1, 1, 1, 1, 1, 1, 1},
        {"-1", 1, 0, 1, 0, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        DecimalValue* v = Parse(c.text);
        EXPECT_EQ(CheckDecimalFitsInt8(v), c.i8) << c.text;
        EXPECT_EQ(CheckDecimalFitsUint8(v), c.u8) << c.text;
        EXPECT_EQ(CheckDecimalFitsInt16(v), c.i16) << c.text;
        EXPECT_EQ(CheckDecimalFitsUint16(v), c.u16) << c.text;
        EXPECT_EQ(CheckDecimalFitsInt32(v), c.i32) << c.text;
        EXPECT_EQ(CheckDecimalFitsUint32(v), c.u32) << c.text;
        EXPECT_EQ(CheckDecimalFitsInt64(v), c.i64) << c.text;
        EXPECT_EQ(CheckDecimalFitsUint64(v), c.u64) << c.text;
        // A size passes if either the signed or the unsigned range holds the value: 4294967295
        // passes as unsigned only, -1 as signed only. Size 3 is refused for every value.
        EXPECT_EQ(CheckDecimalFitsSize(v, 4), c.i32 || c.u32) << c.text;
        EXPECT_FALSE(CheckDecimalFitsSize(v, 3));
        FreeDecimal(v);
    }
}

TEST_F(Decimals, IntegersInAndOut) {
    // Each width accepts its signed and unsigned ranges together and gives 0 outside them or for a
    // fraction. So 65535 stays positive in the 16-bit result, while 4294967295 comes back from the
    // 32-bit one as -1, the same bits.
    struct Case {
        const char* text;
        int32_t i16, i32;
        uint64_t i64;
    } cases[] = {{"-5", -5, -5, uint64_t(-5)},
                 {"65535", 65535, 65535, 65535},
                 {"65536", 0, 65536, 65536},
                 {"-32768", -32768, -32768, uint64_t(-32768)},
                 {"4294967295", 0, -1, 4294967295u},
                 {"4294967296", 0, 0, 4294967296u},
                 {"-9223372036854775808", 0, 0, 1ull << 63},
                 {"18446744073709551615", 0, 0, ~0ull},
                 {"18446744073709551616", 0, 0, 0},
                 {"2.5", 0, 0, 0}};
    for (const Case& c : cases) {
        DecimalValue* v = Parse(c.text);
        EXPECT_EQ(ConvertDecimalToInt16(v), c.i16) << c.text;
        EXPECT_EQ(ConvertDecimalToInt32(v), c.i32) << c.text;
        uint32_t low, high;
        ConvertDecimalToInt64(v, &low, &high);
        EXPECT_EQ((uint64_t{high} << 32) | low, c.i64) << c.text;
        FreeDecimal(v);
    }
    // The low word comes first, so 0 and 1 mean 2 to the 32nd.
    EXPECT_EQ(Text(MakeDecimalFromUint64(0, 1)), "4.294967296E009");
    EXPECT_EQ(Text(MakeDecimalFromInt64(0, 0x80000000u)), "-9.223372036854775808E018");
    // The magnitude 2147483648 does not fit a signed 32-bit integer, so negating the input as one
    // would overflow.
    EXPECT_EQ(Text(MakeDecimalFromInt32(INT32_MIN)), "-2.147483648E009");
    EXPECT_EQ(Text(MakeDecimalFromUint32(4294967295u)), "4.294967295E009");
    EXPECT_EQ(Text(MakeDecimalFromSigned(0)), "0.E000");
}

TEST_F(Decimals, CompareBySignThenMagnitude) {
    // The list ascends, so comparing indexes gives the expected sign for all 64 pairs. Among
    // negatives the larger magnitude comes first.
    const char* ordered[] = {"-1E40", "-2.5", "-1E-40", "0", "1E-40", "0.5", "2.5", "1E40"};
    for (size_t i = 0; i < 8; ++i) {
        for (size_t j = 0; j < 8; ++j) {
            DecimalValue* a = Parse(ordered[i]);
            DecimalValue* b = Parse(ordered[j]);
            EXPECT_EQ(CompareDecimals(a, b), i < j   ? -1
                                             : i > j ? 1
                                                     : 0)
                << ordered[i] << " " << ordered[j];
            FreeDecimal(a);
            FreeDecimal(b);
        }
    }
}

TEST_F(Decimals, SmallValuesArePooledAndTheFreeListEmpties) {
    DecimalValue* a = Parse("12345678901234567");  // 17 digits: a cell
    FreeDecimal(a);
    DecimalValue* b = Parse("3");
    // Only the addresses are compared; the value behind a is already freed.
    EXPECT_EQ(a, b);  // the cell comes back
    FreeDecimal(b);
    DecimalValue* c = Parse("123456789012345678");  // 18 digits: its own size
    EXPECT_NE(c, a);
    FreeDecimal(c);
    // The first call finds the returned cell and reports true, the second finds nothing.
    // TearDown's own call then meets an empty list.
    EXPECT_TRUE(EmptyDecimalFreeList());
    EXPECT_FALSE(EmptyDecimalFreeList());
}

}  // namespace
