// Exact decimal constants.  Values are kept normalised: no leading or
// trailing zero digits, at most 33 digits (extra digits are cut).  The
// arithmetic works on digit strings, so no result depends on the host's
// floating point; only the final float images use the C library's
// correctly rounded text conversions.
#include "cg/decimal.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

namespace {

// Holds a number as a sign, a digit string and a power of ten, where the value is 0.DIGITS times
// 10 to the exponent: 12.5 is "125" with exponent 2. Arithmetic loads the digits into a Work,
// computes with surplus zeros or digits and passes the outcome to Store, which normalises it and
// allocates the result. Operations that return a DecimalValue give a new one, which the caller
// releases with FreeDecimal. InitDecimalLibrary must run first, because allocation goes through
// the hooks; small blocks are recycled through a free list shared by the whole file.
DecimalAllocHook alloc_hook = nullptr;
DecimalFreeHook free_hook = nullptr;
constexpr uint32_t kCellDigits = 17;
// One byte more than the digits, for the terminator. A value of 18 digits already takes 19 bytes,
// so a size of exactly 18 identifies a block that belongs on the free list.
constexpr uint32_t kCellBytes = kCellDigits + 1;
// Laid over the start of a freed DecimalValue, so the old header fields are no longer valid while
// the block is on the list.
struct Cell {
    Cell* next;
};
Cell* free_cells = nullptr;

constexpr int64_t kMaxExponent = INT32_MAX;
// One above INT32_MIN, so that negating a stored exponent cannot overflow.
constexpr int64_t kMinExponent = INT32_MIN + 1;

int32_t ClampExponent(int64_t e) {
    return static_cast<int32_t>(e > kMaxExponent   ? kMaxExponent
                                : e < kMinExponent ? kMinExponent
                                                   : e);
}

// A value in the making: sign, digits (any zeros), exponent in 64 bits.
struct Work {
    int sign = 0;
    std::string digits;
    int64_t exponent = 1;
};

// Every computed result passes through here. Digits "00120" with exponent 5 become "12" with
// exponent 3, still 120. Dropping leading zeros lowers the exponent, while dropping trailing ones
// leaves it unchanged.
DecimalValue* Store(Work w) {
    size_t first = w.digits.find_first_not_of('0');
    if (w.sign == 0 || first == std::string::npos) return MakeDecimalFromWord(0, false);
    w.exponent -= static_cast<int64_t>(first);
    w.digits.erase(0, first);
    // The leading zeros must be gone by now, or they would use up part of the 33 places. The cut
    // can expose new trailing zeros, so those are removed after it.
    if (w.digits.size() > kDecimalMaxDigits) w.digits.resize(kDecimalMaxDigits);
    w.digits.erase(w.digits.find_last_not_of('0') + 1);
    DecimalValue* v = AllocDecimal(static_cast<uint32_t>(w.digits.size()));
    v->sign = static_cast<int8_t>(w.sign);
    v->exponent = ClampExponent(w.exponent);
    v->count = static_cast<uint32_t>(w.digits.size());
    memcpy(v->digits(), w.digits.c_str(), w.digits.size() + 1);
    return v;
}

Work Load(const DecimalValue* v) {
    return {v->sign, std::string(v->digits(), v->count), v->exponent};
}

// Magnitude comparison of two normalised non-zero values.
int CompareMagnitudes(const DecimalValue* a, const DecimalValue* b) {
    if (a->exponent != b->exponent) return a->exponent > b->exponent ? 1 : -1;
    // With equal exponents and no leading zeros, text order is numeric order: "125" sorts before
    // "13", as 12.5 is below 13. The comparison relies on the terminator after the digits.
    int c = strcmp(a->digits(), b->digits());
    return c > 0 ? 1 : c < 0 ? -1 : 0;
}

// |a| + |b| or |a| - |b| (|a| >= |b|) over the union of the digit ranges.
// A far smaller operand is replaced by one unit well below the kept digits:
// the first 33 digits of the result stay the same.
std::string AddOrSubtractDigits(const DecimalValue* a, const DecimalValue* b, bool subtract,
                                int64_t* exponent) {
    int64_t top = a->exponent;
    int64_t a_end = static_cast<int64_t>(a->exponent) - a->count;
    int64_t b_end = static_cast<int64_t>(b->exponent) - b->count;
    std::string bd(b->digits(), b->count);
    int64_t b_exp = b->exponent;
    constexpr int64_t kGuard = kDecimalMaxDigits + 3;
    // Besides keeping the result exact to 33 digits, this bounds the width: without it, adding 1
    // to 1E1000000 would build a string of a million digits. With it, width stays at 70 or less.
    if (top - b_exp > kGuard) {
        bd = "1";
        b_exp = top - kGuard;
        b_end = b_exp - 1;
    }
    int64_t end = a_end < b_end ? a_end : b_end;
    size_t width = static_cast<size_t>(top - end) + 1;  // one more for the carry
    std::string ad(a->digits(), a->count);
    auto digit = [&](const std::string& d, int64_t exp, int64_t pos) -> int {
        // The digit at index 0 is worth 10^(exp - 1), so places outside the operand's own digits
        // read as 0.
        int64_t i = exp - pos;  // position pos counts down from top
        return i >= 0 && i < static_cast<int64_t>(d.size()) ? d[static_cast<size_t>(i)] - '0' : 0;
    };
    std::string out(width, '0');
    int carry = 0;
    // Runs from the lowest place upwards. For 95 + 7 the places give 2 carry 1, then 0 carry 1,
    // and the last carry goes into out[0], making "102".
    for (size_t k = 0; k + 1 < width; ++k) {
        int64_t pos = end + 1 + static_cast<int64_t>(k);  // digit worth 10^(pos - 1)
        int x = digit(ad, a->exponent, pos) + (subtract ? -1 : 1) * digit(bd, b_exp, pos) + carry;
        carry = 0;
        if (x < 0) {
            x += 10;
            carry = -1;
        }
        if (x > 9) {
            x -= 10;
            carry = 1;
        }
        out[width - 1 - k] = static_cast<char>('0' + x);
    }
    // Because |a| >= |b|, a subtraction ends without a borrow and carry is 0 or 1 here. The extra
    // leading place is why the exponent returned is top + 1.
    out[0] = static_cast<char>('0' + carry);
    *exponent = top + 1;
    return out;
}

// Takes the sign of b separately, so subtraction can pass the opposite sign without copying or
// changing b.
DecimalValue* AddSigned(const DecimalValue* a, const DecimalValue* b, int b_sign) {
    if (b->sign == 0) return CopyDecimal(a);
    if (a->sign == 0) {
        DecimalValue* r = CopyDecimal(b);
        r->sign = static_cast<int8_t>(b_sign);
        return r;
    }
    // The larger magnitude goes first, as AddOrSubtractDigits requires, and gives the result its
    // sign. Equal magnitudes with opposite signs leave only zeros, which Store turns into the
    // plain zero.
    bool swap = CompareMagnitudes(a, b) < 0;
    const DecimalValue* big = swap ? b : a;
    const DecimalValue* small = swap ? a : b;
    int big_sign = swap ? b_sign : a->sign;
    int small_sign = swap ? a->sign : b_sign;
    Work w;
    w.digits = AddOrSubtractDigits(big, small, big_sign != small_sign, &w.exponent);
    w.sign = big_sign;
    return Store(w);
}

// Digit-string integers for the division.
bool LessThan(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
std::string Strip(std::string s) {
    size_t first = s.find_first_not_of('0');
    return first == std::string::npos ? "0" : s.substr(first);
}
// Needs a >= b, because a borrow left after the top digit would be lost.
std::string SubtractInts(const std::string& a, const std::string& b) {
    std::string out = a;
    int borrow = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        int x = a[a.size() - 1 - k] - '0' - borrow - (k < b.size() ? b[b.size() - 1 - k] - '0' : 0);
        borrow = x < 0;
        out[a.size() - 1 - k] = static_cast<char>('0' + x + (borrow ? 10 : 0));
    }
    return Strip(out);
}

// FullText writes a point, but the plain strtod expects the decimal separator of the current
// locale. The locale object is created once, on first use, and kept.
locale_t CLocale() {
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return c;
}

// The value as text with every digit: d.dddE[-]n.
std::string FullText(const DecimalValue* v) {
    std::string s = v->sign < 0 ? "-" : "";
    s += v->digits()[0];
    s += '.';
    s.append(v->digits() + 1);
    s += 'E';
    s += std::to_string(static_cast<int64_t>(v->exponent) - 1);
    return s;
}

// The limit records: a negative sign marks a signed limit whose magnitude
// is the most negative value.
struct Limit {
    int sign;
    const char* digits;
};
constexpr Limit kUint8{1, "255"}, kInt8{-1, "128"}, kInt16{-1, "32768"}, kUint16{1, "65535"},
    kInt32{-1, "2147483648"}, kUint32{1, "4294967295"}, kInt64{-1, "9223372036854775808"},
    kUint64{1, "18446744073709551615"};

bool CheckDecimalInLimit(const DecimalValue* v, const Limit& limit) {
    if (v->sign == 0) return true;
    int64_t limit_exp = static_cast<int64_t>(strlen(limit.digits));
    // An exponent of 0 or less means a magnitude below 1, and more digits than the exponent means
    // a fraction: 127.5 has 4 digits and exponent 3, so it is rejected rather than rounded.
    if (v->exponent <= 0 || v->count > static_cast<uint32_t>(v->exponent)) return false;
    if (v->exponent > limit_exp) return false;
    if (v->sign < 0 && limit.sign > 0) return false;
    if (v->exponent < limit_exp) return true;
    // Same number of integer digits: compare digit by digit, padding zeros.
    for (int64_t i = 0; i < limit_exp; ++i) {
        // Trailing zeros are not stored, so 120 is "12" and its third digit is supplied here
        // before it is compared with the 8 of "128".
        char d = i < static_cast<int64_t>(v->count) ? v->digits()[i] : '0';
        if (d != limit.digits[i]) return d < limit.digits[i];
    }
    // Reached when the magnitude equals the limit. For int8 that is 128, allowed only as -128; for
    // uint8 it is 255, which fits.
    return !(v->sign > 0 && limit.sign < 0);
}

// The integral value's magnitude in 64 bits (the caller checked the range).
uint64_t Magnitude(const DecimalValue* v) {
    uint64_t m = 0;
    for (int32_t i = 0; i < v->exponent; ++i) {
        m = m * 10 +
            static_cast<uint64_t>(i < static_cast<int32_t>(v->count) ? v->digits()[i] - '0' : 0);
    }
    return m;
}

DecimalValue* FromMagnitude(uint64_t magnitude, int sign) {
    Work w;
    w.digits = std::to_string(magnitude);
    w.exponent = static_cast<int64_t>(w.digits.size());
    w.sign = magnitude == 0 ? 0 : sign;
    return Store(w);
}

}  // namespace

// Forgets the free list without calling a hook. Blocks pooled under earlier hooks have to be
// returned by EmptyDecimalFreeList beforehand.
void InitDecimalLibrary(DecimalAllocHook alloc, DecimalFreeHook free) {
    alloc_hook = alloc;
    free_hook = free;
    free_cells = nullptr;
}

// Returns true if the list held at least one block. Values still in use are not touched.
bool EmptyDecimalFreeList() {
    bool freed = free_cells != nullptr;
    while (free_cells != nullptr) {
        Cell* next = free_cells->next;
        if (free_hook != nullptr) free_hook(free_cells, sizeof(DecimalValue) + kCellBytes);
        free_cells = next;
    }
    return freed;
}

// Returns a valid zero with room for digit_count digits and the terminator. The hook's result is
// used at once, so it must not be null.
DecimalValue* AllocDecimal(uint32_t digit_count) {
    DecimalValue* v;
    uint32_t room = digit_count <= kCellDigits ? kCellBytes : digit_count + 1;
    if (room == kCellBytes && free_cells != nullptr) {
        v = reinterpret_cast<DecimalValue*>(free_cells);
        free_cells = free_cells->next;
    } else {
        v = static_cast<DecimalValue*>(alloc_hook(sizeof(DecimalValue) + room));
    }
    v->size = room;
    v->sign = 0;
    v->exponent = 1;
    v->count = 1;
    v->digits()[0] = '0';
    v->digits()[1] = '\0';
    return v;
}

void FreeDecimal(DecimalValue* value) {
    if (value == nullptr) return;
    // The size is read before the link overwrites the header. Small blocks stay on the list for
    // reuse; larger ones go straight back to the hook, which must be set.
    if (value->size == kCellBytes) {
        auto* cell = reinterpret_cast<Cell*>(value);
        cell->next = free_cells;
        free_cells = cell;
    } else {
        free_hook(value, sizeof(DecimalValue) + value->size);
    }
}

DecimalValue* CopyDecimal(const DecimalValue* value) {
    return Store(Load(value));
}

// Never reports an error: parsing stops at the first character that does not fit, and text without
// digits gives zero. "12.5e3" collects "125" with 2 integer digits and exponent 3, so the exponent
// is 5 and the value 12500.
DecimalValue* ParseDecimalText(const char* begin, const char* end) {
    const char* p = begin;
    while (p < end && *p == ' ') ++p;
    Work w;
    w.sign = 1;
    if (p < end && (*p == '+' || *p == '-')) w.sign = *p++ == '-' ? -1 : 1;
    int64_t integer_digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        w.digits += *p++;
        ++integer_digits;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && *p >= '0' && *p <= '9') w.digits += *p++;
    }
    int64_t exp = 0;
    if (p < end && (*p == 'E' || *p == 'e')) {
        ++p;
        int exp_sign = 1;
        if (p < end && (*p == '+' || *p == '-')) exp_sign = *p++ == '-' ? -1 : 1;
        // Saturates: a long exponent never wraps into a small one.
        while (p < end && *p >= '0' && *p <= '9') {
            // Stopping above 10^11 leaves exp far from the 64-bit limit, and ClampExponent later
            // brings it into range.
            exp = exp > 100000000000LL ? exp : exp * 10 + (*p - '0');
            ++p;
        }
        exp *= exp_sign;
    }
    if (w.digits.empty()) w.digits = "0";
    w.exponent = integer_digits + exp;
    return Store(w);
}

// Writes 12.5 as "1.25E001", with at least three exponent digits.
void FormatDecimal(const DecimalValue* v, char* buffer, size_t length) {
    if (length == 0) return;
    int64_t e = static_cast<int64_t>(v->exponent) - 1;
    std::string exp_text = std::to_string(e < 0 ? -e : e);
    if (exp_text.size() < 3) exp_text.insert(0, 3 - exp_text.size(), '0');
    // Sign, first digit, point, "E", exponent sign, exponent, terminator.
    int64_t overhead = 6 + static_cast<int64_t>(exp_text.size());
    int64_t further = static_cast<int64_t>(v->count) - 1;
    // Digits that do not fit are cut, not rounded, so that the exponent stays whole: 12.5 in 11
    // bytes becomes "1.2E001".
    if (static_cast<int64_t>(length) < static_cast<int64_t>(v->count) + overhead) {
        further = static_cast<int64_t>(length) - overhead - 1;
        if (further < 0) further = 0;
    }
    std::string s = v->sign < 0 ? "-" : "";
    s += v->digits()[0];
    s += '.';
    s.append(v->digits() + 1, static_cast<size_t>(further));
    s += 'E';
    if (e < 0) s += '-';
    s += exp_text;
    // A buffer too short even for one digit and the exponent gets the start of the text, still
    // terminated.
    size_t n = s.size() < length ? s.size() : length - 1;
    memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
}

DecimalValue* AddDecimals(const DecimalValue* a, const DecimalValue* b) {
    return AddSigned(a, b, b->sign);
}
DecimalValue* SubtractDecimals(const DecimalValue* a, const DecimalValue* b) {
    return AddSigned(a, b, -b->sign);
}

DecimalValue* MultiplyDecimals(const DecimalValue* a, const DecimalValue* b) {
    if (a->sign == 0 || b->sign == 0) return MakeDecimalFromWord(0, false);
    std::string product(a->count + b->count, '0');
    // Products are summed per column before any carry. With at most 33 digits a column reaches 33
    // * 81 = 2673, well within int. Column 0 receives only the final carry.
    std::vector<int> acc(a->count + b->count, 0);
    for (uint32_t i = 0; i < a->count; ++i) {
        for (uint32_t j = 0; j < b->count; ++j)
            acc[i + j + 1] += (a->digits()[i] - '0') * (b->digits()[j] - '0');
    }
    for (size_t k = acc.size(); k-- > 1;) {
        acc[k - 1] += acc[k] / 10;
        acc[k] %= 10;
    }
    for (size_t k = 0; k < acc.size(); ++k) product[k] = static_cast<char>('0' + acc[k]);
    Work w;
    w.sign = a->sign * b->sign;
    w.digits = product;
    // The product has as many places as both operands together, so the exponents simply add: 12.5
    // * 4 gives "0500" with exponent 3, which Store makes 50.
    w.exponent = static_cast<int64_t>(a->exponent) + b->exponent;
    return Store(w);
}

// 32 digits kept, rounded on the 33rd: half to even.
DecimalValue* DivideDecimals(const DecimalValue* a, const DecimalValue* b) {
    // Division by zero gives a positive value with the largest exponent, whatever a is. Without
    // this exit the repeated subtraction below would never end.
    if (b->sign == 0) {
        Work w{1, "1", kMaxExponent};
        return Store(w);
    }
    // A zero dividend would never produce a first quotient digit, so the loop below would not
    // finish.
    if (a->sign == 0) return MakeDecimalFromWord(0, false);
    std::string divisor(b->digits(), b->count);
    std::string rest;
    std::string quotient;
    size_t next = 0;
    int64_t integer_places = 0;  // quotient digits produced before the point
    bool started = false;
    // Long division of the mantissas until 33 significant quotient digits.
    while (quotient.size() < kDecimalMaxDigits) {
        // Brings down the next digit of a, or a zero once they run out. The remainder was below
        // the divisor, so the subtraction loop runs at most 9 times.
        rest = Strip(rest + (next < a->count ? a->digits()[next] : '0'));
        ++next;
        int q = 0;
        while (!LessThan(rest, divisor)) {
            rest = SubtractInts(rest, divisor);
            ++q;
        }
        if (q != 0 || started) {
            started = true;
            quotient += static_cast<char>('0' + q);
        } else {
            // Counts the zeros before the first quotient digit, each of which lowers the exponent
            // by one. 1 / 8 has one such step and then 1, 2, 5, giving "125" with exponent 0.
            ++integer_places;
        }
    }
    bool remainder = rest != "0";
    for (size_t i = next; i < a->count; ++i) remainder = remainder || a->digits()[i] != '0';
    int round_digit = quotient.back() - '0';
    quotient.pop_back();
    // The 33rd digit only decides the rounding. An exact 5 rounds up only after an odd digit; any
    // remainder puts the value above the half and rounds it up.
    bool up =
        round_digit > 5 || (round_digit == 5 && (remainder || (quotient.back() - '0') % 2 == 1));
    int64_t exponent = static_cast<int64_t>(a->exponent) - b->exponent + 1 - integer_places +
                       static_cast<int64_t>(b->count) - 1;
    if (up) {
        size_t k = quotient.size();
        while (k > 0 && quotient[k - 1] == '9') quotient[--k] = '0';
        // All 32 digits were 9 and are now 0, so a leading 1 is added and the value moves up one
        // power of ten.
        if (k == 0) {
            quotient.insert(0, "1");
            ++exponent;
        } else {
            ++quotient[k - 1];
        }
    }
    Work w{a->sign * b->sign, quotient, exponent};
    return Store(w);
}

// Changes the value in place. Zero has sign 0 and stays zero.
void NegateDecimal(DecimalValue* value) {
    value->sign = static_cast<int8_t>(-value->sign);
}

int CompareDecimals(const DecimalValue* a, const DecimalValue* b) {
    if (a->sign != b->sign) return a->sign < b->sign ? -1 : 1;
    if (a->sign == 0) return 0;
    // Multiplying by the common sign reverses the order for negative values: 3 is larger than 2 in
    // magnitude, so -3 compares below -2.
    return CompareMagnitudes(a, b) * a->sign;
}

int GetDecimalSign(const DecimalValue* value) {
    return value->sign;
}

// Drops the fraction toward zero by keeping as many digits as the exponent: "125" with exponent 2
// becomes 12, and -12.5 becomes -12.
DecimalValue* TruncateDecimal(const DecimalValue* value) {
    if (value->sign == 0 || value->exponent <= 0) return MakeDecimalFromWord(0, false);
    Work w = Load(value);
    if (w.digits.size() > static_cast<size_t>(w.exponent))
        w.digits.resize(static_cast<size_t>(w.exponent));
    return Store(w);
}

// The nearest integer, an exact half toward plus infinity (-2.5 gives -2,
// -2.6 gives -3).
DecimalValue* RoundDecimal(const DecimalValue* value) {
    // A negative exponent means a magnitude below 0.1. Exponent 0 must go on, because 0.5 still
    // rounds to 1.
    if (value->sign == 0 || value->exponent < 0) return MakeDecimalFromWord(0, false);
    if (value->count <= static_cast<uint32_t>(value->exponent)) return CopyDecimal(value);
    DecimalValue* integer = TruncateDecimal(value);
    int first_dropped = value->digits()[value->exponent] - '0';
    // Trailing zeros are never stored, so a 5 that is the last digit is exactly one half.
    bool exact_half =
        first_dropped == 5 && value->count == static_cast<uint32_t>(value->exponent) + 1;
    bool away = first_dropped >= 5 && !(exact_half && value->sign < 0);
    if (!away) return integer;
    DecimalValue* one = MakeDecimalFromWord(1, false);
    // Adding a one with the value's own sign moves away from zero: -2.6 truncates to -2 and
    // becomes -3.
    one->sign = value->sign;
    DecimalValue* rounded = AddDecimals(integer, one);
    FreeDecimal(one);
    FreeDecimal(integer);
    return rounded;
}

DecimalValue* MakeDecimalFromWord(uint32_t word, bool is_signed) {
    bool negative = is_signed && static_cast<int32_t>(word) < 0;
    // Widening before the negation lets the most negative word, -2147483648, yield 2147483648
    // without overflow.
    uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<int64_t>(static_cast<int32_t>(word)) : word;
    // Zero is built directly. Sending it through FromMagnitude would reach Store, which calls back
    // here for zero, and the two would recurse without end.
    if (magnitude == 0) {
        DecimalValue* v = AllocDecimal(1);
        return v;
    }
    return FromMagnitude(magnitude, negative ? -1 : 1);
}

DecimalValue* MakeDecimalFromSigned(int32_t value) {
    return MakeDecimalFromWord(static_cast<uint32_t>(value), true);
}
DecimalValue* MakeDecimalFromUnsigned(uint32_t value) {
    return MakeDecimalFromWord(value, false);
}
DecimalValue* MakeDecimalFromInt32(int32_t value) {
    return MakeDecimalFromWord(static_cast<uint32_t>(value), true);
}
DecimalValue* MakeDecimalFromUint32(uint32_t value) {
    return MakeDecimalFromWord(value, false);
}

DecimalValue* MakeDecimalFromUint64(uint32_t low, uint32_t high) {
    return FromMagnitude((uint64_t{high} << 32) | low, 1);
}

DecimalValue* MakeDecimalFromInt64(uint32_t low, uint32_t high) {
    uint64_t bits = (uint64_t{high} << 32) | low;
    bool negative = (high & 0x80000000u) != 0;
    // Unsigned negation also covers the most negative value, whose magnitude 2^63 does not fit a
    // signed 64-bit integer.
    return FromMagnitude(negative ? uint64_t{0} - bits : bits, negative ? -1 : 1);
}

// Accepts -32768 to 65535 and returns the number itself, so 65535 stays 65535. Fractions and
// values out of range give 0, which looks the same as a real zero.
int32_t ConvertDecimalToInt16(const DecimalValue* value) {
    if (!CheckDecimalFitsInt16(value) && !CheckDecimalFitsUint16(value)) return 0;
    uint64_t m = Magnitude(value);
    return static_cast<int32_t>(value->sign < 0 ? -static_cast<int64_t>(m)
                                                : static_cast<int64_t>(m));
}

// Values above 2147483647 keep their bit pattern, so 4294967295 comes back as -1. Anything that
// does not fit 32 bits gives 0.
int32_t ConvertDecimalToInt32(const DecimalValue* value) {
    if (!CheckDecimalFits32Bits(value)) return 0;
    uint64_t m = Magnitude(value);
    uint32_t bits = static_cast<uint32_t>(value->sign < 0 ? uint64_t{0} - m : m);
    return static_cast<int32_t>(bits);
}

// Stores two's complement bits: -1 sets both halves to 0xFFFFFFFF. A value that fits neither
// 64-bit range stores 0.
void ConvertDecimalToInt64(const DecimalValue* value, uint32_t* low, uint32_t* high) {
    uint64_t bits = 0;
    if (CheckDecimalFitsInt64(value) || CheckDecimalFitsUint64(value)) {
        uint64_t m = Magnitude(value);
        bits = value->sign < 0 ? uint64_t{0} - m : m;
    }
    *low = static_cast<uint32_t>(bits);
    *high = static_cast<uint32_t>(bits >> 32);
}

bool CheckDecimalFitsInt8(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kInt8);
}
bool CheckDecimalFitsInt16(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kInt16);
}
bool CheckDecimalFitsInt32(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kInt32);
}
bool CheckDecimalFitsInt64(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kInt64);
}
bool CheckDecimalFitsUint8(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kUint8);
}
bool CheckDecimalFitsUint16(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kUint16);
}
bool CheckDecimalFitsUint32(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kUint32);
}
bool CheckDecimalFitsUint64(const DecimalValue* v) {
    return CheckDecimalInLimit(v, kUint64);
}
bool CheckDecimalFits32Bits(const DecimalValue* v) {
    return CheckDecimalFitsInt32(v) || CheckDecimalFitsUint32(v);
}

// The size is in bytes. Sizes other than 1, 2, 4 and 8 fit nothing.
bool CheckDecimalFitsSigned(const DecimalValue* v, uint32_t size) {
    switch (size) {
        case 1:
            return CheckDecimalFitsInt8(v);
        case 2:
            return CheckDecimalFitsInt16(v);
        case 4:
            return CheckDecimalFitsInt32(v);
        case 8:
            return CheckDecimalFitsInt64(v);
        default:
            return false;
    }
}

bool CheckDecimalFitsUnsigned(const DecimalValue* v, uint32_t size) {
    switch (size) {
        case 1:
            return CheckDecimalFitsUint8(v);
        case 2:
            return CheckDecimalFitsUint16(v);
        case 4:
            return CheckDecimalFitsUint32(v);
        case 8:
            return CheckDecimalFitsUint64(v);
        default:
            return false;
    }
}

// Accepts the union of both ranges, so size 1 takes -128 to 255.
bool CheckDecimalFitsSize(const DecimalValue* v, uint32_t size) {
    return CheckDecimalFitsSigned(v, size) || CheckDecimalFitsUnsigned(v, size);
}

// 8 bytes: the double nearest to the exact value; 4 bytes: that double
// rounded once more; 10 bytes: the x87 extended value nearest to the exact
// one.  Out of range gives the signed infinity.
void ConvertDecimalToFloatBytes(const DecimalValue* value, void* buffer, size_t length) {
    std::string text = FullText(value);
    if (length == 8 || length == 4) {
        double d = strtod_l(text.c_str(), nullptr, CLocale());
        if (length == 8) {
            memcpy(buffer, &d, 8);
        } else {
            float f = static_cast<float>(d);
            memcpy(buffer, &f, 4);
        }
    } else if (length == 10) {
        long double x = strtold_l(text.c_str(), nullptr, CLocale());
        // An x87 long double has 10 bytes of value and is padded in memory, so only the first 10
        // are copied.
        memcpy(buffer, &x, 10);
    }
}
