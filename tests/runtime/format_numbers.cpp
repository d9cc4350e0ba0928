// Output fields and input parsers of the numeric edit descriptors.  The
// decimal digits come from the C library's correctly rounded conversions,
// as gfortran's do, so that the texts agree digit for digit.
#include "tests/runtime/format_numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {
namespace {

// A minus wins over a requested plus. Real fields pass the sign bit, so -0.0 gets its minus too.
std::string Sign(bool negative, bool plus) {
    return negative ? "-" : plus ? "+" : "";
}

// |v| with `places` digits after the point (places may be negative).
std::string Fixed(double v, int places) {
    char buf[512];
    if (places >= 0) {
        std::snprintf(buf, sizeof buf, "%.*f", std::min(places, 400), std::fabs(v));
        return buf;
    }
    // Negative places round to the left of the point: with -2, 1234 is scaled to 12.34, printed as
    // 12, and given its two zeros back as 1200.
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(v) * std::pow(10.0, places));
    return std::string(buf) + std::string(size_t(-places), '0');
}

// Moves the point of a "ddd.ddd" text k places to the right (left when
// negative), keeping at least one digit before it.
void ShiftPoint(std::string* int_part, std::string* frac_part, int k) {
    // Moving right takes digits from the fraction and then zeros: 1.234 moved by 2 becomes 123.4.
    for (; k > 0; --k) {
        *int_part += frac_part->empty() ? '0' : (*frac_part)[0];
        if (!frac_part->empty()) frac_part->erase(0, 1);
    }
    for (; k < 0; ++k) {
        if (int_part->empty()) int_part->assign("0");
        frac_part->insert(0, 1, int_part->back());
        int_part->pop_back();
    }
    // Leading zeros go, and a part made of zeros becomes empty. FitOptionalZero relies on this to
    // decide whether a zero before the point is optional.
    size_t nz = int_part->find_first_not_of('0');
    int_part->erase(0, nz == std::string::npos ? int_part->size() : nz);
}

// The text of an infinity or NaN in w columns, as gfortran writes it.
std::string Special(double v, int w, bool plus) {
    if (std::isnan(v)) return Fit("NaN", w);
    std::string sign = Sign(std::signbit(v), plus);
    // The long word needs eight columns besides the sign: -Infinity fits in 9 columns, while 8
    // columns get -Inf.
    if (w == 0 || int(sign.size()) + 8 <= w) return Fit(sign + "Infinity", w);
    return Fit(sign + "Inf", w);
}

// Significant digits of |v| and its exponent: |v| = 0.DDD x 10^exp.
void Significant(double v, int digits, std::string* out, int* exp) {
    char buf[512];
    // The exponent is taken from the rounded text, so a carry is included: 9.9996 to four digits
    // prints as 1.000e+01 and gives the digits 1000 with exponent 2. The added one turns d.ddd
    // into 0.dddd.
    std::snprintf(buf, sizeof buf, "%.*e", std::max(digits - 1, 0), std::fabs(v));
    out->clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.') out->push_back(*p);
    *exp = std::atoi(p + 1) + 1;
    // Zero would otherwise get exponent 1 from its printed text.
    if (v == 0) *exp = 0;
}

// Fits "sign [0].digits" texts: the zero before the point goes first.
std::string FitOptionalZero(const std::string& sign, const std::string& int_part,
                            const std::string& rest, int w) {
    // 0.50 keeps its zero in four columns and becomes .50 in three. A nonempty integer part is
    // never shortened; Fit then gives asterisks.
    std::string with_zero = sign + (int_part.empty() ? "0" : int_part) + rest;
    if (w == 0 || int(with_zero.size()) <= w) return Fit(with_zero, w);
    return Fit(sign + int_part + rest, w);
}

// Declared noreturn so that a function with a result, such as ParseLogicalField, may end with a
// call to it.
[[noreturn]] void Bad(int32_t status) {
    Throw(status);
}

}  // namespace

std::string Fit(const std::string& text, int w) {
    // Width 0 asks for the text at its natural length; otherwise the result has exactly w
    // characters.
    if (w == 0) return text;
    if (int(text.size()) > w) return std::string(size_t(w), '*');
    return std::string(size_t(w) - text.size(), ' ') + text;
}

std::string IntegerField(int64_t value, int w, int m, bool plus) {
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart does not fit the signed type.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    // Zero with m = 0 has no digits at all, so I3.0 gives three blanks. Otherwise m is the least
    // number of digits: 7 under I5.3 becomes 007 after two blanks.
    std::string digits = value == 0 && m == 0 ? "" : std::to_string(magnitude);
    if (int(digits.size()) < m) digits.insert(0, size_t(m) - digits.size(), '0');
    return Fit(Sign(value < 0, plus) + digits, w);
}

std::string HexField(const void* address, uint32_t size, int w) {
    uint64_t v = 0;
    // The item's bytes become the low bytes of v, which relies on a little-endian machine. Four
    // bytes of -1 give FFFFFFFF, with no sign extension to 16 digits.
    std::memcpy(&v, address, std::min<uint32_t>(size, 8));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
    return Fit(buf, w);
}

std::string FField(double v, int w, int d, int scale, bool plus) {
    if (!std::isfinite(v)) return Special(v, w, plus);
    // The value is rounded at the digit that will end the field, and the scale is then applied by
    // moving the point in the text, which avoids the error of a binary multiplication. 2PF8.2 of
    // 1.25 prints 1.2500 and moves the point to 125.00.
    std::string text = Fixed(v, d + scale);
    size_t point = text.find('.');
    std::string int_part = text.substr(0, point);
    std::string frac_part = point == std::string::npos ? "" : text.substr(point + 1);
    ShiftPoint(&int_part, &frac_part, scale);
    // The shift can leave more or fewer than d digits. With d = 2 and scale -3, 12346 is rounded
    // to 12350, becomes 12.350 and is cut to 12.35.
    frac_part.resize(size_t(d), '0');
    return FitOptionalZero(Sign(std::signbit(v), plus), int_part, "." + frac_part, w);
}

// 13.5.9.2.2: with scale k <= 0 the digits follow "0." and -k zeros; with
// k > 0 k digits stand before the point and d - k + 1 after it.
std::string EField(double v, int w, int d, int e, int scale, bool plus, char letter) {
    if (!std::isfinite(v)) return Special(v, w, plus);
    int k = scale;
    // Outside this range of scale factors no significant digit would be left to print, or too few
    // to stand before the point.
    if (k <= -d || k >= d + 2) return std::string(size_t(w), '*');
    int digits = k > 0 ? d + 1 : d + k;
    std::string sig;
    int exp;
    Significant(v, digits, &sig, &exp);
    // The exponent makes up for the moved point: 12345.6 under 1PE12.4 has the digits 12346 and
    // exponent 5, so it prints as 1.2346E+04. A zero shows exponent 0 whatever the scale.
    int shown = v == 0 ? 0 : exp - k;
    std::string int_part, rest;
    if (k <= 0) {
        rest = "." + std::string(size_t(-k), '0') + sig;
    } else {
        int_part = sig.substr(0, size_t(k));
        rest = "." + sig.substr(size_t(k));
    }
    int magnitude = std::abs(shown);
    char exp_text[32];
    // Without an exponent width, two digits follow the letter, and three digits take the letter's
    // place: 1e100 under E12.4 ends in +101. With a width, exactly e digits are printed or the
    // field is filled with asterisks.
    if (e == 0) {
        if (magnitude <= 99)
            std::snprintf(exp_text, sizeof exp_text, "%c%c%02d", letter, shown < 0 ? '-' : '+',
                          magnitude);
        else if (magnitude <= 999)
            std::snprintf(exp_text, sizeof exp_text, "%c%03d", shown < 0 ? '-' : '+', magnitude);
        else
            return std::string(size_t(w), '*');
    } else {
        if (e < 10 && magnitude >= std::pow(10, e)) return std::string(size_t(w), '*');
        std::snprintf(exp_text, sizeof exp_text, "%c%c%0*d", letter, shown < 0 ? '-' : '+', e,
                      magnitude);
    }
    return FitOptionalZero(Sign(std::signbit(v), plus), int_part, rest + exp_text, w);
}

// 13.5.9.2.3: F editing for 0.1 <= N < 10^d (the scale factor has no
// effect), with 4 blanks (e + 2 with an exponent width) after it.
std::string GField(double v, int w, int d, int e, int scale, bool plus) {
    if (!std::isfinite(v)) return Special(v, w, plus);
    int n = e ? e + 2 : 4;
    // Zero lies outside the range test below but is still shown in F form: G12.4 gives 0.000 in
    // eight columns and four blanks.
    if (v == 0) {
        if (d == 0) return EField(v, w, d, e, scale, plus, 'E');
        return FField(v, w - n, d - 1, 0, plus) + std::string(size_t(n), ' ');
    }
    std::string sig;
    int exp;
    Significant(v, d, &sig, &exp);
    // The test uses the exponent after rounding to d digits. 123.456 under G12.4 has exponent 3
    // and prints as 123.5, while 9999.5 rounds up to 1000 with exponent 5 and takes the E form.
    if (exp >= 0 && exp <= d)
        return FField(v, w - n, d - exp, 0, plus) + std::string(size_t(n), ' ');
    return EField(v, w, d, e, scale, plus, 'E');
}

std::string ListReal(double v, bool dbl, bool complex_part) {
    // Nine and 17 significant digits are enough to tell any two values of the type apart. The
    // choice between F and E form follows GField: a single 1.5 has exponent 1 and prints with
    // eight decimals and four blanks after it.
    int w = dbl ? 25 : 16, d = dbl ? 17 : 9, e = dbl ? 3 : 2;
    std::string text;
    if (!std::isfinite(v)) {
        text = Special(v, w, false);
    } else {
        std::string sig;
        int exp;
        Significant(v, d, &sig, &exp);
        int n = e + 2;
        if (v == 0)
            text = FField(v, w - n, d - 1, 0, false) + std::string(size_t(n), ' ');
        else if (exp >= 0 && exp <= d)
            text = FField(v, w - n, d - exp, 0, false) + std::string(size_t(n), ' ');
        else if (complex_part)
            // gfortran gives a COMPLEX part in the exponent form one more digit.
            text = EField(v, w + 1, d, e, 1, false, 'E');
        else
            text = EField(v, w, d - 1, e, 1, false, 'E');
    }
    if (complex_part) {
        // The part of a COMPLEX value is returned without the blanks on either side.
        size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
        text = a == std::string::npos ? "" : text.substr(a, b - a + 1);
    }
    return text;
}

int64_t ParseIntegerField(const std::string& field, bool blank_zero, uint32_t size) {
    std::string t;
    for (char c : field) {
        // Under BZ a blank is a zero digit, otherwise it is dropped: the field "1 2  " reads as
        // 10200 or as 12. A field with no digits left gives 0.
        if (c == ' ') c = blank_zero ? '0' : '\0';
        if (c) t.push_back(c);
    }
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int64_t v = 0;
    int64_t limit = size >= 8 ? INT64_MAX / 10 : (int64_t(1) << (8 * size - 1));
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') Bad(IOS_BAD_INTEGER);
        v = v * 10 + (t[i] - '0');
        if (v > limit) Bad(IOS_OVERFLOW);
    }
    // For sizes below 8 the limit is one more than the largest positive value, so that the most
    // negative number passes the loop: with four bytes, 2147483648 is accepted after a minus and
    // refused here without one.
    if (size < 8 && !negative && v == limit) Bad(IOS_OVERFLOW);
    return negative ? -v : v;
}

int32_t ParseLogicalField(const std::string& field) {
    size_t i = field.find_first_not_of(' ');
    // An all-blank field is an error, not false.
    if (i == std::string::npos) Bad(IOS_BAD_LOGICAL);
    // The point is optional, and what follows the first letter is not looked at, so T, .T and
    // .TRUE. read alike.
    if (field[i] == '.') ++i;
    char c = i < field.size() ? char(std::toupper(static_cast<unsigned char>(field[i]))) : 0;
    if (c == 'T') return 1;
    if (c == 'F') return 0;
    Bad(IOS_BAD_LOGICAL);
}

void ParseHexField(const std::string& field, void* address, uint32_t size) {
    uint64_t v = 0;
    for (char c : field) {
        // Blanks are skipped whatever BN or BZ say, and a blank field stores zero.
        if (c == ' ') continue;
        int digit = std::isxdigit(static_cast<unsigned char>(c))
                        ? (std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                       : std::toupper(c) - 'A' + 10)
                        : -1;
        if (digit < 0) Bad(IOS_BAD_INTEGER);
        v = v << 4 | uint64_t(digit);
    }
    // The low bytes are stored as they are, the reverse of HexField, so 3F800000 read into a REAL
    // gives 1.0.
    std::memcpy(address, &v, std::min<uint32_t>(size, 8));
}

// 13.5.9.1: blanks as BN or BZ say; an exponent is a letter E, D or Q
// with an optional sign, or a sign alone; without a point the last d
// digits are the fraction; without an exponent the value is divided by
// 10^k.
std::string RealFieldText(const std::string& field, bool blank_zero, int d, int scale) {
    std::string t;
    for (char c : field) {
        if (c == ' ') {
            if (blank_zero) t.push_back('0');
            continue;
        }
        t.push_back(c);
    }
    size_t i = 0;
    std::string sign;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) sign = t[i++] == '-' ? "-" : "";
    std::string digits;
    // The number of digits before the point, or -1 while none has been seen; a second point ends
    // the mantissa.
    int point = -1;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        } else if (c == '.' && point < 0) {
            point = int(digits.size());
        } else {
            break;
        }
    }
    bool has_exp = false;
    long exponent = 0;
    if (i < t.size()) {
        char c = char(std::toupper(static_cast<unsigned char>(t[i])));
        if (c == 'E' || c == 'D' || c == 'Q') {
            ++i;
        } else if (c != '+' && c != '-') {
            Bad(IOS_BAD_REAL);
        }
        bool negative = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
        if (i >= t.size()) Bad(IOS_BAD_REAL);
        for (; i < t.size(); ++i) {
            if (t[i] < '0' || t[i] > '9') Bad(IOS_BAD_REAL);
            // The cap keeps a long exponent from overflowing while it stays far outside the range
            // of a double.
            exponent = std::min(exponent * 10 + (t[i] - '0'), 100000L);
        }
        if (negative) exponent = -exponent;
        has_exp = true;
    }
    // A blank field, or a sign or a point alone, reads as zero; a point together with anything
    // else but no digit is an error.
    if (digits.empty()) {
        if (point >= 0 && t.size() > 1) Bad(IOS_BAD_REAL);
        return sign + "0";
    }
    // Under F6.2 the text 123456 has its point after four digits and becomes 0.123456e4. The
    // position may be negative: 5 with d = 3 gives 0.5e-2.
    if (point < 0) point = int(digits.size()) - d;
    // A written exponent switches the scale factor off. Without one, 123 under 3PF8.0 becomes
    // 0.123.
    long shift = has_exp ? exponent : -scale;
    return sign + "0." + digits + "e" + std::to_string(long(point) + shift);
}

std::string RealValueText(const std::string& value) {
    std::string t = value;
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            digits = true;
        else if (t[i] == '.' && !point)
            point = true;
        else
            break;
    }
    // Unlike RealFieldText, this wants at least one digit and applies no implied point and no
    // scale.
    if (!digits) Bad(IOS_BAD_REAL);
    std::string mantissa = t.substr(0, i);
    if (i == t.size()) return mantissa;
    char c = char(std::toupper(static_cast<unsigned char>(t[i])));
    if (c == 'E' || c == 'D' || c == 'Q')
        ++i;
    else if (c != '+' && c != '-')
        Bad(IOS_BAD_REAL);
    // The exponent is rewritten with the letter e, which strtod understands: 1.5+12 becomes
    // 1.5e+12 and 2D3 becomes 2e3.
    std::string exp = t.substr(i);
    size_t j = 0;
    if (j < exp.size() && (exp[j] == '+' || exp[j] == '-')) ++j;
    if (j == exp.size()) Bad(IOS_BAD_REAL);
    for (; j < exp.size(); ++j)
        if (exp[j] < '0' || exp[j] > '9') Bad(IOS_BAD_REAL);
    return mantissa + "e" + exp;
}

// strtof rounds the decimal text once, straight to single precision.
void StoreRealText(const Item& item, const std::string& text) {
    // A length of 4 means float and any other length a double, so the address must point to a
    // variable of that type.
    if (item.length == 4)
        *static_cast<float*>(item.address) = std::strtof(text.c_str(), nullptr);
    else
        *static_cast<double*>(item.address) = std::strtod(text.c_str(), nullptr);
}

void StoreReal(const Item& item, double value) {
    // The value is already a double, so storing it as a float rounds again. Decimal texts go
    // through StoreRealText to avoid that second rounding.
    if (item.length == 4)
        *static_cast<float*>(item.address) = static_cast<float>(value);
    else
        *static_cast<double*>(item.address) = value;
}

}  // namespace rt
