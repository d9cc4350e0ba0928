// The stand-ins for the run-time names generated code calls: support
// routines, floating functions, COMPLEX routines and the FORTRAN routines
// of program flow.  Plain C++ functions go in through the template adapter
// `Plain`; bodies that need the whole call take a `Call&`.
#include "loader/standins.h"

#include "loader/bridge.h"

#include <cmath>
#include <complex>
#include <deque>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <limits>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// ---- the template adapter -------------------------------------------------

template <typename T>
T From(const Value& v) {
    // An integer T keeps the low bits of the 64-bit slot: bits of 0xFFFFFFFF read as int32_t give
    // -1.
    if constexpr (std::is_same_v<T, float>)
        return v.fs();
    else if constexpr (std::is_same_v<T, double>)
        return v.fd();
    else
        return static_cast<T>(v.bits);
}

// The way back from From. A 4-byte integer passes through uint32_t, so -1 becomes
// 0x00000000FFFFFFFF with a clear upper half. Narrower signed integers are sign-extended: int16_t
// -2 has 0xFFFFFFFE in its low 32 bits.
template <typename T>
Value To(T x) {
    if constexpr (std::is_floating_point_v<T>)
        return Value::Of(x);
    else if constexpr (sizeof(T) == 4)
        return Value::Of(uint64_t(static_cast<uint32_t>(x)));
    else
        return Value::Of(static_cast<uint64_t>(x));
}

template <typename R, typename... A, size_t... I>
void Invoke(R (*f)(A...), Call& c, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>)
        f(From<A>(c.args[I])...);
    else
        c.result = To(f(From<A>(c.args[I])...));
}

// Deduces the signature from the pointer and makes the matching indexes 0, 1 and so on for Invoke.
template <typename R, typename... A>
void InvokeAll(R (*f)(A...), Call& c) {
    Invoke(f, c, std::index_sequence_for<A...>{});
}

// The wrapped function is a template argument, so each one gets its own void(Call&) function that
// can stand in a row as its body.
template <auto F>
void Plain(Call& c) {
    InvokeAll(F, c);
}

// ---- 8-byte integers --------------------------------------------------------

uint64_t Mul8(uint64_t a, uint64_t b) {
    // The low 64 bits of a product are the same for signed and unsigned operands, so __I8M and
    // __U8M share this.
    return a * b;
}

// Fills both results, since the caller takes quotient and remainder from one call. The remainder
// has the dividend's sign: -7 by 2 gives -3 and -1.
void DivideI8(Call& c) {
    int64_t a = static_cast<int64_t>(c.args[0].bits), b = static_cast<int64_t>(c.args[1].bits);
    // FailRun does not return, so the division below is never reached with b = 0. The status is
    // kFault, the same as for a trapped hardware fault.
    if (b == 0) FailRun(kFault, std::string(c.name) + ": integer divide by zero", c.caller);
    // The one overflowing quotient wraps, as the hardware's would fault.
    if (a == std::numeric_limits<int64_t>::min() && b == -1) {
        // The true quotient, 2^63, is one more than int64_t can hold, and C++ leaves that division
        // undefined. The answer is therefore set by hand: the dividend itself and remainder 0.
        c.result.bits = static_cast<uint64_t>(a);
        c.result2.bits = 0;
        return;
    }
    c.result.bits = static_cast<uint64_t>(a / b);
    c.result2.bits = static_cast<uint64_t>(a % b);
}

void DivideU8(Call& c) {
    uint64_t a = c.args[0].bits, b = c.args[1].bits;
    // With unsigned operands zero is the only divisor that needs a check; no quotient can
    // overflow.
    if (b == 0) FailRun(kFault, std::string(c.name) + ": integer divide by zero", c.caller);
    c.result.bits = a / b;
    c.result2.bits = a % b;
}

// Shift counts of 64 or more shift everything out.
int64_t ShiftRightI8(int64_t a, uint64_t n) {
    // The count is unsigned, so a negative one reads as a huge number and also shifts everything
    // out. C++ leaves shifts of 64 or more undefined, hence the test first. -8 by 1 gives -4, and
    // by 64 it gives -1, all sign bits.
    return n >= 64 ? (a < 0 ? -1 : 0) : a >> n;
}
uint64_t ShiftRightU8(uint64_t a, uint64_t n) {
    return n >= 64 ? 0 : a >> n;
}
uint64_t ShiftLeft8(uint64_t a, uint64_t n) {
    // Works on the unsigned value, so that bits may be lost at the top without undefined
    // behaviour. It serves __I8LS as well as __U8LS.
    return n >= 64 ? 0 : a << n;
}

// ---- conversions ------------------------------------------------------------

// Out of range (and NaN) gives the smallest value: for a signed result the
// x86 "integer indefinite", as the hardware's conversions do; 0 unsigned.
template <typename I, typename F>
I Truncate(F x) {
    // The fraction goes before the range test, so 2147483647.5 still converts to 2147483647, and
    // -0.5 converts to 0 for an unsigned type.
    F t = std::trunc(x);
    F low = static_cast<F>(std::numeric_limits<I>::min());
    // The bound is the power of two just above the largest value, which a float holds exactly. The
    // largest value itself, such as 2147483647, would round up to 2147483648 in a float.
    F high = std::is_signed_v<I> ? -low : static_cast<F>(std::numeric_limits<I>::max()) + 1;
    // Written as a negated test so that NaN, for which both comparisons are false, also takes this
    // way.
    if (!(t >= low && t < high)) return std::numeric_limits<I>::min();
    return static_cast<I>(t);
}

// Rounding takes halves away from zero, as NINT does.
template <typename I, typename F>
I Round(F x) {
    // 2.5 gives 3 and -2.5 gives -3. Out-of-range values and NaN get Truncate's answer.
    return Truncate<I>(std::round(x));
}

template <typename F, typename I>
F Float(I x) {
    // An integer with more digits than F can hold is rounded: 16777217 becomes 16777216 as a
    // float.
    return static_cast<F>(x);
}

float Narrow(double x) {
    // Rounds to single precision, and so serves both __FDFS and __RDFS.
    return static_cast<float>(x);
}
double Widen(float x) {
    return x;
}

// ---- floating arithmetic without an x87 --------------------------------------

// clang-format off
template <typename F> F Add(F a, F b) { return a + b; }
template <typename F> F Subtract(F a, F b) { return a - b; }
template <typename F> F Multiply(F a, F b) { return a * b; }
// Dividing by zero does not stop the run: it follows the IEEE rules and gives an infinity, or NaN
// for 0/0.
template <typename F> F Divide(F a, F b) { return a / b; }
// Flips the sign bit, so 0.0 becomes -0.0, which 0 - a would not give.
template <typename F> F Negate(F a) { return -a; }
// clang-format on

// A NaN compares as greater: the flags of a signed compare have no
// "unordered".
template <typename F>
void Compare(Call& c) {
    F a = From<F>(c.args[0]), b = From<F>(c.args[1]);
    // The answer goes to c.compare and not to c.result. -0.0 and 0.0 count as equal, and a NaN
    // fails both tests and so ends up as 1.
    c.compare = a < b ? -1 : a == b ? 0 : 1;
}

// ---- floating functions --------------------------------------------------------

// clang-format off
template <typename F> F Sin(F x) { return std::sin(x); }
template <typename F> F Cos(F x) { return std::cos(x); }
template <typename F> F Tan(F x) { return std::tan(x); }
// An argument outside -1 to 1 gives NaN and the run goes on.
template <typename F> F Asin(F x) { return std::asin(x); }
template <typename F> F Acos(F x) { return std::acos(x); }
template <typename F> F Atan(F x) { return std::atan(x); }
template <typename F> F Sinh(F x) { return std::sinh(x); }
template <typename F> F Cosh(F x) { return std::cosh(x); }
template <typename F> F Tanh(F x) { return std::tanh(x); }
template <typename F> F Exp(F x) { return std::exp(x); }
template <typename F> F Log(F x) { return std::log(x); }
template <typename F> F Log10(F x) { return std::log10(x); }
template <typename F> F Sqrt(F x) { return std::sqrt(x); }
template <typename F> F Fabs(F x) { return std::fabs(x); }
// The ordinate comes first, as in FORTRAN's ATAN2, and the signs of both pick the quadrant: (1,
// -1) gives three quarters of pi.
template <typename F> F Atan2(F y, F x) { return std::atan2(y, x); }
// The result has the sign of x: -7 and 3 give -1.
template <typename F> F Fmod(F x, F y) { return std::fmod(x, y); }
template <typename F> F Pow(F x, F y) { return std::pow(x, y); }
// clang-format on

// Integer powers by repeated squaring, in the operand's precision; a
// negative power is the reciprocal's.
template <typename F>
F PowerInt(F x, int32_t n) {
    F result = 1, base = x;
    // Negated as unsigned, so that the smallest INTEGER gives 2147483648 without overflow.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // For 2 to the power -3, m is 3: result becomes 2, base 4, then result 8, and the reciprocal
    // is 0.125. A power of 0 skips the loop and gives 1 for every x.
    for (; m; m >>= 1, base *= base)
        if (m & 1) result *= base;
    return n < 0 ? F(1) / result : result;
}

// I**J: 0 for a negative J unless I is 1 or -1, as the FORTRAN rule has it.
int32_t PowerI4(int32_t i, int32_t j) {
    // The low bit of a negative number still tells odd from even, so -1 to the power -3 gives -1
    // and to the power -2 gives 1. This branch also gives 0 for 0 to a negative power.
    if (j < 0) return i == 1 ? 1 : i == -1 ? (j & 1 ? -1 : 1) : 0;
    // Unsigned, so that an overflowing power wraps modulo 2^32 instead of being undefined. For
    // 3**5 result goes 3, then 243, while base goes 3, 9, 81.
    uint32_t result = 1, base = static_cast<uint32_t>(i);
    for (uint32_t m = static_cast<uint32_t>(j); m; m >>= 1, base *= base)
        if (m & 1) result *= base;
    return static_cast<int32_t>(result);
}

// ---- "__CHP", stack checks, "__GETDS" ------------------------------------------

void Chop(Call& c) {
    // Works in place on the value the thunk took from the top of the x87 stack: -2.7 becomes -2.
    c.top = std::trunc(c.top);
}

void CheckStack(Call& c) {
    // Shared by __CHK and __GRO. It only checks: when the frame fits, nothing in the call is
    // changed.
    uint32_t size = static_cast<uint32_t>(c.args[0].bits);
    // The caller's stack pointer before it pushed the size and called.
    uint32_t esp = c.caller_esp + 8;
    // The first test keeps esp - size from wrapping round to a large address. With ESP 0x1000
    // above the limit, a frame of 0x1000 bytes still passes and one of 0x1001 fails.
    if (size > esp || esp - size < StackLimit())
        FailRun(kRuntimeFailure,
                std::string(c.name) + ": stack overflow: " + std::to_string(size) + " bytes asked",
                c.caller);
}

void Nothing(Call&) {}

// ---- COMPLEX ----------------------------------------------------------------------

template <typename F>
struct Complex {
    // The real part comes first with nothing between, because WriteComplex copies this struct to
    // the program byte for byte: 8 bytes in single precision, 16 in double.
    F re, im;
};

// The imaginary part lies in a field of its own as raw bits. Wrapping it in a Value lets From
// decode both parts the same way.
template <typename F>
Complex<F> ReadComplex(const Value& v) {
    return {From<F>(v), From<F>(Value::Of(v.imag))};
}

template <typename F>
void WriteComplex(Call& c, Complex<F> z) {
    // The address comes from the program's call, so ProgramBytes checks the whole result area and
    // ends the run if it lies outside the program's memory.
    memcpy(ProgramBytes(c.result_area, sizeof z, c.caller), &z, sizeof z);
}

// (1,2) times (3,4) gives (3 - 8, 4 + 6), that is (-5,10).
template <typename F>
Complex<F> Mul(Complex<F> a, Complex<F> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

// Division scaled by the divisor's larger part, which keeps the quotient's
// parts from overflowing.
template <typename F>
Complex<F> Div(Complex<F> a, Complex<F> b, uint32_t caller) {
    // Only a divisor with both parts zero fails. This ends the run, unlike a REAL division by
    // zero, which yields an infinity.
    if (b.re == 0 && b.im == 0) FailRun(kRuntimeFailure, "COMPLEX division by zero", caller);
    // The branch is chosen so that r is at most 1 in size. For (1,2) by (3,4) the second one runs:
    // r = 0.75, d = 6.25, and the quotient is (0.44,0.08).
    if (std::fabs(b.re) >= std::fabs(b.im)) {
        F r = b.im / b.re, d = b.re + b.im * r;
        return {(a.re + a.im * r) / d, (a.im - a.re * r) / d};
    }
    F r = b.re / b.im, d = b.re * r + b.im;
    return {(a.re * r + a.im) / d, (a.im * r - a.re) / d};
}

template <typename F>
void ComplexMul(Call& c) {
    WriteComplex(c, Mul(ReadComplex<F>(c.args[0]), ReadComplex<F>(c.args[1])));
}

template <typename F>
void ComplexDiv(Call& c) {
    // The caller's address goes along so that a zero divisor is reported at the program's own
    // call.
    WriteComplex(
        c, Div(ReadComplex<F>(c.args[0]), ReadComplex<F>(c.args[1]), c.caller));
}

template <typename F>
void ComplexPowInt(Call& c) {
    // The same repeated squaring as in PowerInt. A power of 0 leaves result at (1,0), even for a
    // zero base.
    Complex<F> base = ReadComplex<F>(c.args[0]), result{1, 0};
    int32_t n = static_cast<int32_t>(c.args[1].bits);
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    for (; m; m >>= 1, base = Mul(base, base))
        if (m & 1) result = Mul(result, base);
    // The reciprocal is taken at the end, so zero to a negative power ends the run in Div.
    if (n < 0) result = Div(Complex<F>{1, 0}, result, c.caller);
    WriteComplex(c, result);
}

// Z1**Z2 = exp(Z2 * log(Z1)); 0**Z2 is 0.
template <typename F>
void ComplexPow(Call& c) {
    Complex<F> a = ReadComplex<F>(c.args[0]), b = ReadComplex<F>(c.args[1]);
    // Must come before the logarithm, which is minus infinity at zero. It covers Z2 = 0 too, so
    // 0**0 is 0 here but 1 in ComplexPowInt.
    if (a.re == 0 && a.im == 0) return WriteComplex(c, Complex<F>{0, 0});
    // The logarithm's real part is the log of the modulus and its imaginary part the angle. hypot
    // finds the modulus without overflowing in the squares.
    F log_abs = std::log(std::hypot(a.re, a.im)), arg = std::atan2(a.im, a.re);
    // The product Z2 * log(Z1), whose exponential is then taken in polar form. For Z1 = -1 and Z2
    // = 0.5, re is 0 and im is pi/2, which gives nearly (0,1).
    F re = b.re * log_abs - b.im * arg, im = b.re * arg + b.im * log_abs;
    F scale = std::exp(re);
    WriteComplex(c, Complex<F>{scale * std::cos(im), scale * std::sin(im)});
}

// ---- program flow -------------------------------------------------------------------

// A CHARACTER descriptor: data pointer, then length; 0 for no text.
std::string DescriptorText(uint32_t descriptor, uint32_t caller) {
    // Address 0 is a STOP or PAUSE without text, and must not reach ProgramBytes, which would end
    // the run.
    if (descriptor == 0) return "";
    uint32_t d[2];
    memcpy(d, ProgramBytes(descriptor, 8, caller), 8);
    // Lengths above 1 MiB are refused before the data is looked at, so a bad descriptor is
    // reported by its length.
    if (d[1] > (1u << 20))
        FailRun(kRuntimeFailure, "CHARACTER length " + std::to_string(d[1]) + " is absurd", caller);
    // With length 0 the data pointer is not checked, so it may hold anything.
    const uint8_t* p = d[1] ? ProgramBytes(d[0], d[1], caller) : nullptr;
    return std::string(p, p + d[1]);
}

// The digits of STOP's text are the exit status.
void Stop(Call& c) {
    std::string text = DescriptorText(static_cast<uint32_t>(c.args[0].bits), c.caller);
    int status = 0;
    // Other characters are skipped, so "A12B3" gives 123. The remainder keeps the last five
    // digits, so a long text cannot overflow the int.
    for (char ch : text)
        if (ch >= '0' && ch <= '9') status = (status * 10 + (ch - '0')) % 100000;
    fflush(stdout);
    if (!text.empty()) fprintf(stderr, "STOP %s\n", text.c_str());
    // Only the low 8 bits become the status: STOP 300 exits with 44 and STOP 256 with 0. FinishRun
    // does not return.
    FinishRun(status & 0xFF, text);
}

// The message is shown, and the run goes on at once: a test has no one to
// press a key.
void Pause(Call& c) {
    std::string text = DescriptorText(static_cast<uint32_t>(c.args[0].bits), c.caller);
    // The program's own output is flushed first, so the message follows it.
    fflush(stdout);
    fprintf(stderr, "PAUSE %s\n", text.c_str());
}

void SetLine(Call& c) {
    // The number is only remembered; a failure report prints it later as the last traceback.
    NoteLine(static_cast<uint32_t>(c.args[0].bits));
}

// The traceback record: a pointer-sized zero, a 4-byte zero, the address of
// the module name (NUL-terminated).
void SetModule(Call& c) {
    uint32_t record = static_cast<uint32_t>(c.args[0].bits), name;
    // The name's address is at offset 8, behind the two 4-byte zeros.
    memcpy(&name, ProgramBytes(record + 8, 4, c.caller), 4);
    std::string s;
    // The length is not known in advance, so each byte is checked before it is read, and a name
    // that runs out of the program's memory ends the run. After 256 characters the name is cut.
    for (uint32_t a = name; s.size() < 256; ++a) {
        char ch = static_cast<char>(*ProgramBytes(a, 1, c.caller));
        if (!ch) break;
        s += ch;
    }
    NoteModule(s);
}

// ---- arrays ------------------------------------------------------------------------

uint32_t ReadWord(uint32_t address, uint32_t caller) {
    uint32_t w;
    // Copied with memcpy, so the address need not be aligned.
    memcpy(&w, ProgramBytes(address, 4, caller), 4);
    return w;
}

void WriteWord(uint32_t address, uint32_t w, uint32_t caller) {
    memcpy(ProgramBytes(address, 4, caller), &w, 4);
}

// The k-th stack argument, counted from the one the caller pushed last.
uint32_t StackWord(const Call& c, uint32_t k) {
    // Words are 4 bytes, and k = 0 is the lowest address. ProgramBytes checks the word before it
    // is read.
    return ReadWord(c.stack + 4 * k, c.caller);
}

// An array descriptor: per dimension the low bound and the extent; with
// the bounds-checking option, behind them, the address of the array's name
// (a length byte and the characters).
std::string ArrayName(uint32_t descriptor, uint32_t dims, uint32_t caller) {
    // The bounds take 8 bytes per dimension, so with 2 dimensions the name's address is at offset
    // 16. It is read only when Subscript reports a failure.
    uint32_t record = ReadWord(descriptor + 8 * dims, caller);
    if (record == 0) return "an array";
    uint8_t n = *ProgramBytes(record, 1, caller);
    const uint8_t* p = ProgramBytes(record + 1, n, caller);
    return std::string(p, p + n);
}

// Extent = high - low + 1 of dimension k; a high bound below low - 1 (a
// negative extent) fails the run.
void FillHigh(Call& c, bool low_is_1) {
    int32_t high = static_cast<int32_t>(c.args[0].bits);
    uint32_t k = static_cast<uint32_t>(c.args[1].bits),
             descriptor = static_cast<uint32_t>(c.args[2].bits);
    // Dimensions count from 1; with 0 the k - 1 below would wrap.
    if (k == 0) FailRun(kRuntimeFailure, std::string(c.name) + ": dimension 0", c.caller);
    uint32_t entry = descriptor + 8 * (k - 1);
    // Has to be written before the low bound is read back, since the extent is worked out from
    // what the descriptor holds.
    if (low_is_1) WriteWord(entry, 1, c.caller);
    int32_t low = static_cast<int32_t>(ReadWord(entry, c.caller));
    // Worked out in 64 bits, because high - low can overflow an INTEGER. Bounds 3:10 give 8, and a
    // high bound just below the low one gives 0, which is accepted.
    int64_t extent = int64_t(high) - low + 1;
    if (extent < 0)
        FailRun(kRuntimeFailure,
                std::string(c.name) + ": dimension " + std::to_string(k) + " has upper bound " +
                    std::to_string(high) + " below its lower bound " + std::to_string(low),
                c.caller);
    WriteWord(entry + 4, static_cast<uint32_t>(extent), c.caller);
}

void FillHi(Call& c) {
    // The low bound must already be in the descriptor.
    FillHigh(c, false);
}
void FillHiLo1(Call& c) {
    FillHigh(c, true);
}

// Subscript(s1, ..., sn, descriptor, n): the element's offset in elements;
// a subscript outside its bounds fails the run (an extent of 0, the
// assumed-size last dimension, has no upper bound).
void Subscript(Call& c) {
    uint32_t n = StackWord(c, 0), descriptor = StackWord(c, 1);
    // FORTRAN 77 arrays have at most seven dimensions, so another count means the frame is not
    // what this routine expects. Checking first also bounds the loop's reads.
    if (n == 0 || n > 7)
        FailRun(kRuntimeFailure, "Subscript: " + std::to_string(n) + " dimensions", c.caller);
    int64_t offset = 0, stride = 1;
    for (uint32_t k = 1; k <= n; ++k) {
        // The subscripts were pushed in source order, so the last is at word 2 and the first at
        // word n + 1: with n = 3, k = 1 reads word 4.
        int32_t s = static_cast<int32_t>(StackWord(c, 2 + n - k));
        int32_t low = static_cast<int32_t>(ReadWord(descriptor + 8 * (k - 1), c.caller));
        uint32_t extent = ReadWord(descriptor + 8 * (k - 1) + 4, c.caller);
        // Only the last dimension may be assumed-size. An extent of 0 in an earlier one is an
        // empty range, and every subscript fails there.
        bool assumed = extent == 0 && k == n;
        // The upper bound is formed in 64 bits, because low + extent - 1 may not fit an INTEGER.
        if (s < low || (!assumed && int64_t(s) > int64_t(low) + extent - 1)) {
            std::string range = std::to_string(low) + ":" +
                                (assumed ? "*" : std::to_string(int64_t(low) + extent - 1));
            FailRun(kRuntimeFailure,
                    "Subscript: subscript " + std::to_string(k) + " of " +
                        ArrayName(descriptor, n, c.caller) + " is " + std::to_string(s) +
                        ", outside " + range,
                    c.caller);
        }
        // The first subscript varies fastest. For A(3,4) with low bounds of 1, element (2,3) adds
        // 1 * 1 and then 2 * 3, giving offset 7.
        offset += (int64_t(s) - low) * stride;
        stride *= extent;
    }
    // Counted in elements, not bytes, and cut to the 32 bits of EAX.
    c.result.bits = static_cast<uint32_t>(offset);
}

// An allocation record: the data pointer and a 16-bit flag word (0x10 set
// while allocated, 0x20 for a CHARACTER variable, whose record holds its
// length after the pointer and the flags after that).
constexpr uint16_t kAllocated = 0x10, kCharacter = 0x20;

uint32_t FlagsAddress(uint32_t record, uint16_t flags) {
    // The flags follow the 4-byte pointer directly, at offset 4, or the pointer and the length, at
    // offset 8, for a CHARACTER variable.
    return record + ((flags & kCharacter) ? 8 : 4);
}

void SetFlags(uint32_t record, uint16_t flags, uint32_t caller) {
    // Writes two bytes only, so whatever follows the flag word in the record is kept.
    memcpy(ProgramBytes(FlagsAddress(record, flags), 2, caller), &flags, 2);
}

// A failure goes to the STAT= variable when there is one, else ends the run.
void AllocationFailure(const Call& c, uint32_t stat, uint32_t code, const std::string& why) {
    // Returns only when there is a STAT= variable, so callers must go on to the next object after
    // it. The codes used here are 1 for already allocated, 2 for no room and 3 for not allocated.
    if (!stat) FailRun(kRuntimeFailure, std::string(c.name) + ": " + why, c.caller);
    WriteWord(stat, code, c.caller);
}

// Alloc(per object: [element size, dimensions, descriptor,] record, flags;
// then the location, or the LOCATION value and the STAT= address as the
// statement's flags say; the count; the flags).  Pushed in that order, so
// read here from the flags backwards.
void Alloc(Call& c) {
    // k is the next word to read, and each k++ below must match one pushed word; a word too many
    // or too few would shift all that follows.
    uint32_t w = StackWord(c, 0), count = StackWord(c, 1), k = 2;
    uint32_t stat = 0, location = 0;
    // With 0x02 only a location is read, so stat stays 0 and a failure ends the run. Otherwise
    // 0x04 and 0x08 each add a word: flags of 0x0C take STAT= from word 2 and the location from
    // word 3, and the objects start at word 4.
    if (w & 0x02) {
        location = StackWord(c, k++);
    } else {
        if (w & 0x04) stat = StackWord(c, k++);
        if (w & 0x08) location = StackWord(c, k++);
    }
    // Cleared once before the loop, so it stays 0 unless an object fails; a later failure
    // overwrites an earlier code.
    if (stat) WriteWord(stat, 0, c.caller);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t flags = static_cast<uint16_t>(StackWord(c, k++));
        uint32_t record = StackWord(c, k++);
        uint64_t size;
        if (flags & kCharacter) {
            // A CHARACTER object has its length in the record and pushes no descriptor, dimension
            // count or element size, so only two words are read for it.
            size = ReadWord(record + 4, c.caller);
        } else {
            uint32_t descriptor = StackWord(c, k++), dims = StackWord(c, k++);
            size = StackWord(c, k++);
            // The element size times each extent, in 64 bits: elements of 4 bytes with extents 10
            // and 20 give 800. No more than seven extents are read.
            for (uint32_t d = 0; d < dims && d < 7; ++d)
                size *= ReadWord(descriptor + 8 * d + 4, c.caller);
        }
        // Tested only after all the object's words are read, so that the loop can go on to the
        // next object from the right word.
        if (flags & kAllocated) {
            AllocationFailure(c, stat, 1,
                              "object " + std::to_string(i + 1) + " is already allocated");
            continue;
        }
        // Given a location, the object simply points there: nothing is allocated and the size is
        // not checked.
        uint32_t data = location;
        if (!data &&
            (size >= (1u << 30) || !(data = AllocateProgramMemory(static_cast<uint32_t>(size))))) {
            AllocationFailure(c, stat, 2, "no room for " + std::to_string(size) + " bytes");
            continue;
        }
        // Pointer and flag change together and only on success, so a failed object keeps its
        // record as it was.
        WriteWord(record, data, c.caller);
        SetFlags(record, static_cast<uint16_t>(flags | kAllocated), c.caller);
    }
}

// DeAlloc(per object: record, flags; the count; the STAT= address or 0).
void DeAlloc(Call& c) {
    // The STAT= word always lies first here, and 0 means the statement has none, so no flags are
    // needed to find it.
    uint32_t stat = StackWord(c, 0), count = StackWord(c, 1), k = 2;
    if (stat) WriteWord(stat, 0, c.caller);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t flags = static_cast<uint16_t>(StackWord(c, k++));
        uint32_t record = StackWord(c, k++);
        if (!(flags & kAllocated)) {
            AllocationFailure(c, stat, 3, "object " + std::to_string(i + 1) + " is not allocated");
            continue;
        }
        // Has to run before the pointer is cleared below. For a LOCATION address the result is
        // false and is ignored.
        FreeProgramMemory(ReadWord(record, c.caller));  // storage at a LOCATION is not ours
        WriteWord(record, 0, c.caller);
        // Clears just the allocated bit; the CHARACTER bit stays, as it decides where the flags
        // lie.
        SetFlags(record, static_cast<uint16_t>(flags & ~kAllocated), c.caller);
    }
}

using T = Type;
using C = Convention;
// For rows without fixed arguments: either there are none, or the body reads a counted frame
// through StackWord.
constexpr std::array<Type, 4> kNoArgs{};
constexpr std::array<uint8_t, 3> kNoLists{};

// ---- numeric intrinsics called by name -------------------------------------------

// clang-format off
template <typename F> F Aint(F x) { return std::trunc(x); }
// Halves go away from zero and not to the even neighbour: 2.5 gives 3.
template <typename F> F Anint(F x) { return std::round(x); }
template <typename F> F Erf(F x) { return std::erf(x); }
template <typename F> F Erfc(F x) { return std::erfc(x); }
template <typename F> F Gamma(F x) { return std::tgamma(x); }
// The log of the absolute value of the gamma function, so an argument where gamma is negative
// still gives a number.
template <typename F> F Lgamma(F x) { return std::lgamma(x); }
template <typename F> F Cotan(F x) { return F(1) / std::tan(x); }
// The difference when positive, else 0: (5, 3) gives 2 and (3, 5) gives 0. A NaN fails the test
// and gives 0 too.
template <typename F> F Dim(F a, F b) { return a > b ? a - b : F(0); }
// SIGN takes the sign bit of B, so B = -0.0 gives a negative result.
template <typename F> F Sign(F a, F b) { return std::copysign(a, b); }
// Goes through Round, so a value too large for an INTEGER gives the smallest INTEGER.
template <typename F> int32_t Nint(F x) { return Round<int32_t>(x); }
// clang-format on
double Dprod(float a, float b) {
    // Widened before multiplying: two 24-bit significands need at most 48 bits, so the product has
    // no rounding error.
    return double(a) * double(b);
}

// Bits and Int carry INTEGER values to unsigned and back, where overflow wraps instead of being
// undefined.
uint32_t Bits(int32_t v) {
    return static_cast<uint32_t>(v);
}
int32_t Int(uint32_t v) {
    return static_cast<int32_t>(v);
}
int32_t Idim(int32_t a, int32_t b) {
    // A difference too large wraps: 2147483647 and -1 give -2147483648.
    return a > b ? Int(Bits(a) - Bits(b)) : 0;
}
int32_t Iabs(int32_t a) {
    // The smallest INTEGER has no positive counterpart and comes back unchanged.
    return a < 0 ? Int(0u - Bits(a)) : a;
}
int32_t Isign(int32_t a, int32_t b) {
    // Only the sign of b counts, and 0 is positive: (-5, 3) gives 5 and (5, -3) gives -5.
    return b >= 0 ? Iabs(a) : Int(0u - Bits(Iabs(a)));
}
int32_t Iand(int32_t a, int32_t b) {
    return a & b;
}
int32_t Ior(int32_t a, int32_t b) {
    return a | b;
}
int32_t Ieor(int32_t a, int32_t b) {
    return a ^ b;
}
int32_t Inot(int32_t a) {
    return ~a;
}
// Shifts: a positive count shifts left, a negative one right; 32 or more
// places shift everything out (ISHA fills with the sign, ISHC rotates).
int32_t Ishft(int32_t i, int32_t n) {
    // Tested first, as C++ does not define shifts of 32 or more; it also keeps -n from
    // overflowing. Zeros come in on either side, so -8 by -1 gives 2147483644.
    if (n >= 32 || n <= -32) return 0;
    return n >= 0 ? Int(Bits(i) << n) : Int(Bits(i) >> -n);
}
int32_t Isha(int32_t i, int32_t n) {
    if (n >= 32) return 0;
    if (n <= -32) return i < 0 ? -1 : 0;
    // The right shift works on the signed value and so copies the sign: -8 by -1 gives -4.
    return n >= 0 ? Int(Bits(i) << n) : i >> -n;
}
int32_t Ishc(int32_t i, int32_t n) {
    // The mask turns a right rotation into the equal left one: -1 becomes 31. A count of 0, or of
    // any multiple of 32, returns i, since the shift by 32 - k would then be undefined.
    uint32_t k = Bits(n) & 31;
    return k ? Int((Bits(i) << k) | (Bits(i) >> (32 - k))) : i;
}

void Mod(Call& c) {
    int32_t a = Int(static_cast<uint32_t>(c.args[0].bits)),
            b = Int(static_cast<uint32_t>(c.args[1].bits));
    // The status is that of a hardware fault, as for the 8-byte divisions.
    if (b == 0) FailRun(kFault, std::string(c.name) + ": integer divide by zero", c.caller);
    // A divisor of -1 leaves no remainder, and C++ does not define the smallest INTEGER % -1, so
    // it is answered directly. Otherwise the sign follows the dividend: -7 and 3 give -1.
    c.result.bits = Bits(b == -1 ? 0 : a % b);
}

// Fn is a template argument, so each function below gives a separate body. The values change to
// std::complex for the library call and back for the result area.
template <typename F, std::complex<F> (*Fn)(const std::complex<F>&)>
void ComplexUnary(Call& c) {
    Complex<F> z = ReadComplex<F>(c.args[0]);
    std::complex<F> r = Fn(std::complex<F>(z.re, z.im));
    WriteComplex(c, Complex<F>{r.real(), r.imag()});
}

// clang-format off
template <typename F> std::complex<F> Csqrt(const std::complex<F>& z) { return std::sqrt(z); }
// These wrappers give each library function one fixed signature, as the Fn parameter of
// ComplexUnary needs.
template <typename F> std::complex<F> Cexp(const std::complex<F>& z) { return std::exp(z); }
template <typename F> std::complex<F> Clog(const std::complex<F>& z) { return std::log(z); }
template <typename F> std::complex<F> Csin(const std::complex<F>& z) { return std::sin(z); }
template <typename F> std::complex<F> Ccos(const std::complex<F>& z) { return std::cos(z); }
template <typename F> std::complex<F> Conjg(const std::complex<F>& z) { return std::conj(z); }
// clang-format on

template <typename F>
void Cabs(Call& c) {
    Complex<F> z = ReadComplex<F>(c.args[0]);
    // The result is a single REAL value, so it goes into c.result and not to a result area. hypot
    // avoids overflow in the squares: (3,4) gives 5.
    c.result = Value::Of(std::hypot(z.re, z.im));
}

template <typename F>
void Imag(Call& c) {
    c.result = Value::Of(ReadComplex<F>(c.args[0]).im);
}

// The names of generated rows live as long as the table.
const char* Keep(std::string name) {
    // A deque does not move its elements when it grows at the end, so pointers handed out earlier
    // stay good. In a vector the short names would move.
    static std::deque<std::string> names;
    return names.emplace_back(std::move(name)).c_str();
}

// An intrinsic function: "IF@" NAME by value when the compiler calls it by
// name, "IF@X" NAME by address when it is passed as an argument.
void AddIntrinsic(std::vector<StandIn>& t, const std::string& name, bool called,
                  std::array<Type, 4> args, Type result, Body body) {
    // Both rows share one body, which finds its arguments in c.args either way; the convention
    // alone tells whether values or addresses were passed. A function that is not called by name
    // gets only the second row.
    if (called)
        t.push_back(
            {Keep("IF@" + name), Convention::kIntrinsic, args, result, kNoLists, body,
             "arguments by value in EAX, EDX, EBX, ECX (the last first) or on the x87 stack"});
    t.push_back({Keep("IF@X" + name), Convention::kIntrinsicPassed, args, result, kNoLists, body,
                 "the arguments' addresses in EAX, EDX, EBX, ECX (the last first)"});
}

// MAX and MIN of more than two arguments, called with everything on the
// stack and popped by the caller: the count at the lowest address, then
// the values in source order, each in whole stack words.  MAX1 and MIN1
// truncate their REAL extreme to INTEGER.
template <typename A, typename R, bool kMax>
void Extreme(Call& c) {
    uint32_t n = StackWord(c, 0);
    // The count is read from the program's stack, so a value out of range means a wrong frame and
    // is refused before the loop walks over it.
    if (n < 2 || n > 0xFFFF)
        FailRun(kRuntimeFailure, std::string(c.name) + ": " + std::to_string(n) + " arguments",
                c.caller);
    // Rounds the size up to whole 4-byte words: 1- and 2-byte integers take 4 bytes and a double
    // takes 8.
    constexpr uint32_t slot = (sizeof(A) + 3) & ~3u;
    A best{};
    for (uint32_t i = 0; i < n; ++i) {
        A v;
        // Copies just the value's own bytes from the low end of its slot, which on a little-endian
        // machine is the narrow integer itself.
        memcpy(&v, ProgramBytes(c.stack + 4 + slot * i, sizeof v, c.caller), sizeof v);
        // The first value starts the search, so best's initial zero never competes. A NaN later in
        // the list fails the comparison and is passed over.
        if (i == 0 || (kMax ? v > best : v < best)) best = v;
    }
    // A REAL extreme of 3.9 gives the INTEGER 3, with Truncate's answer when out of range. The
    // other branch converts plainly, for instance INTEGER to REAL for AMAX0.
    if constexpr (std::is_integral_v<R> && std::is_floating_point_v<A>)
        c.result = To(Truncate<R>(best));
    else
        c.result = To(static_cast<R>(best));
}

// A is the type compared and R the type returned. The two differ for AMAX0 and MAX1 and their MIN
// partners.
template <typename A, typename R>
void AddExtremes(std::vector<StandIn>& t, const char* max, const char* min, Type result) {
    const char* expects = "the count, then the values in source order on the stack; caller pops";
    t.push_back({Keep(std::string("IF@X") + max), Convention::kRuntimeCaller, kNoArgs, result,
                 kNoLists, Extreme<A, R, true>, expects});
    t.push_back({Keep(std::string("IF@X") + min), Convention::kRuntimeCaller, kNoArgs, result,
                 kNoLists, Extreme<A, R, false>, expects});
}

// One function in REAL and DOUBLE PRECISION; the EXTENDED ("Q") name is
// the DOUBLE PRECISION one in this build.
void AddRealFamily(std::vector<StandIn>& t, const char* r, const char* d, const char* q,
                   bool called, int arity, Body fs, Body fd) {
    std::array<Type, 4> rs{Type::kFS}, ds{Type::kFD};
    // The second argument slot is filled only for functions of two arguments.
    if (arity == 2) rs[1] = Type::kFS, ds[1] = Type::kFD;
    AddIntrinsic(t, r, called, rs, Type::kFS, fs);
    AddIntrinsic(t, d, called, ds, Type::kFD, fd);
    // Same types and body as the DOUBLE PRECISION row; only the name differs.
    AddIntrinsic(t, q, called, ds, Type::kFD, fd);
}

void AddNumericIntrinsics(std::vector<StandIn>& t) {
    // Called by name.
    AddRealFamily(t, "AINT", "DINT", "QINT", true, 1, Plain<Aint<float>>, Plain<Aint<double>>);
    AddRealFamily(t, "ANINT", "DNINT", "QNINT", true, 1, Plain<Anint<float>>, Plain<Anint<double>>);
    AddRealFamily(t, "ERF", "DERF", "QERF", true, 1, Plain<Erf<float>>, Plain<Erf<double>>);
    AddRealFamily(t, "ERFC", "DERFC", "QERFC", true, 1, Plain<Erfc<float>>, Plain<Erfc<double>>);
    AddRealFamily(t, "GAMMA", "DGAMMA", "QGAMMA", true, 1, Plain<Gamma<float>>,
                  Plain<Gamma<double>>);
    AddRealFamily(t, "ALGAMA", "DLGAMA", "QLGAMA", true, 1, Plain<Lgamma<float>>,
                  Plain<Lgamma<double>>);
    AddRealFamily(t, "COTAN", "DCOTAN", "QCOTAN", true, 1, Plain<Cotan<float>>,
                  Plain<Cotan<double>>);
    AddRealFamily(t, "DIM", "DDIM", "QDIM", true, 2, Plain<Dim<float>>, Plain<Dim<double>>);
    AddIntrinsic(t, "NINT", true, {T::kFS}, T::kI4, Plain<Nint<float>>);
    AddIntrinsic(t, "IDNINT", true, {T::kFD}, T::kI4, Plain<Nint<double>>);
    AddIntrinsic(t, "IQNINT", true, {T::kFD}, T::kI4, Plain<Nint<double>>);
    // IDIM is no shift, but takes two INTEGER values and returns one like the others, so it shares
    // their loop.
    const std::pair<const char*, Body> shifts[] = {{"IDIM", Plain<Idim>},
                                                   {"ISHA", Plain<Isha>},
                                                   {"ISHC", Plain<Ishc>},
                                                   {"ISHFT", Plain<Ishft>},
                                                   {"ISHL", Plain<Ishft>}};
    for (auto& [name, body] : shifts) AddIntrinsic(t, name, true, {T::kI4, T::kI4}, T::kI4, body);
    // The rows here run parallel to the two body tables below: index i picks the names and the
    // bodies, so an entry added or moved in one must be in all three.
    const char* complex_c[][3] = {{"CSQRT", "CDSQRT", "CQSQRT"}, {"CEXP", "CDEXP", "CQEXP"},
                                  {"CLOG", "CDLOG", "CQLOG"},    {"CSIN", "CDSIN", "CQSIN"},
                                  {"CCOS", "CDCOS", "CQCOS"},    {"CONJG", "DCONJG", "QCONJG"}};
    const Body complex_fs[] = {
        ComplexUnary<float, Csqrt<float>>, ComplexUnary<float, Cexp<float>>,
        ComplexUnary<float, Clog<float>>,  ComplexUnary<float, Csin<float>>,
        ComplexUnary<float, Ccos<float>>,  ComplexUnary<float, Conjg<float>>};
    const Body complex_fd[] = {
        ComplexUnary<double, Csqrt<double>>, ComplexUnary<double, Cexp<double>>,
        ComplexUnary<double, Clog<double>>,  ComplexUnary<double, Csin<double>>,
        ComplexUnary<double, Ccos<double>>,  ComplexUnary<double, Conjg<double>>};
    for (int i = 0; i < 6; ++i) {
        bool called = i < 5;  // CONJG is in line unless passed
        AddIntrinsic(t, complex_c[i][0], called, {T::kC8}, T::kC8, complex_fs[i]);
        AddIntrinsic(t, complex_c[i][1], called, {T::kC16}, T::kC16, complex_fd[i]);
        AddIntrinsic(t, complex_c[i][2], called, {T::kC16}, T::kC16, complex_fd[i]);
    }
    // Kept out of the loop above because the result is REAL and not COMPLEX.
    AddIntrinsic(t, "CABS", true, {T::kC8}, T::kFS, Cabs<float>);
    AddIntrinsic(t, "CDABS", true, {T::kC16}, T::kFD, Cabs<double>);
    AddIntrinsic(t, "CQABS", true, {T::kC16}, T::kFD, Cabs<double>);

    // In line when called, by address when passed.
    AddRealFamily(t, "ABS", "DABS", "QABS", false, 1, Plain<Fabs<float>>, Plain<Fabs<double>>);
    AddRealFamily(t, "ACOS", "DACOS", "QACOS", false, 1, Plain<Acos<float>>, Plain<Acos<double>>);
    AddRealFamily(t, "ASIN", "DASIN", "QASIN", false, 1, Plain<Asin<float>>, Plain<Asin<double>>);
    AddRealFamily(t, "ATAN", "DATAN", "QATAN", false, 1, Plain<Atan<float>>, Plain<Atan<double>>);
    AddRealFamily(t, "COS", "DCOS", "QCOS", false, 1, Plain<Cos<float>>, Plain<Cos<double>>);
    AddRealFamily(t, "SIN", "DSIN", "QSIN", false, 1, Plain<Sin<float>>, Plain<Sin<double>>);
    AddRealFamily(t, "TAN", "DTAN", "QTAN", false, 1, Plain<Tan<float>>, Plain<Tan<double>>);
    AddRealFamily(t, "COSH", "DCOSH", "QCOSH", false, 1, Plain<Cosh<float>>, Plain<Cosh<double>>);
    AddRealFamily(t, "SINH", "DSINH", "QSINH", false, 1, Plain<Sinh<float>>, Plain<Sinh<double>>);
    AddRealFamily(t, "TANH", "DTANH", "QTANH", false, 1, Plain<Tanh<float>>, Plain<Tanh<double>>);
    AddRealFamily(t, "EXP", "DEXP", "QEXP", false, 1, Plain<Exp<float>>, Plain<Exp<double>>);
    AddRealFamily(t, "ALOG", "DLOG", "QLOG", false, 1, Plain<Log<float>>, Plain<Log<double>>);
    AddRealFamily(t, "ALOG10", "DLOG10", "QLOG10", false, 1, Plain<Log10<float>>,
                  Plain<Log10<double>>);
    AddRealFamily(t, "SQRT", "DSQRT", "QSQRT", false, 1, Plain<Sqrt<float>>, Plain<Sqrt<double>>);
    AddRealFamily(t, "ATAN2", "DATAN2", "QATAN2", false, 2, Plain<Atan2<float>>,
                  Plain<Atan2<double>>);
    AddRealFamily(t, "AMOD", "DMOD", "QMOD", false, 2, Plain<Fmod<float>>, Plain<Fmod<double>>);
    AddRealFamily(t, "SIGN", "DSIGN", "QSIGN", false, 2, Plain<Sign<float>>, Plain<Sign<double>>);
    AddIntrinsic(t, "DPROD", false, {T::kFS, T::kFS}, T::kFD, Plain<Dprod>);
    AddIntrinsic(t, "AIMAG", false, {T::kC8}, T::kFS, Imag<float>);
    AddIntrinsic(t, "DIMAG", false, {T::kC16}, T::kFD, Imag<double>);
    AddIntrinsic(t, "QIMAG", false, {T::kC16}, T::kFD, Imag<double>);
    // MOD is entered without the Plain adapter, since it needs the whole call to report a zero
    // divisor.
    const std::pair<const char*, Body> integers[] = {{"MOD", Mod},
                                                     {"ISIGN", Plain<Isign>},
                                                     {"IAND", Plain<Iand>},
                                                     {"IOR", Plain<Ior>},
                                                     {"IEOR", Plain<Ieor>}};
    for (auto& [name, body] : integers)
        AddIntrinsic(t, name, false, {T::kI4, T::kI4}, T::kI4, body);
    AddIntrinsic(t, "IABS", false, {T::kI4}, T::kI4, Plain<Iabs>);
    AddIntrinsic(t, "NOT", false, {T::kI4}, T::kI4, Plain<Inot>);
    // Two arguments are compared in line; more make these calls.
    AddExtremes<int32_t, int32_t>(t, "MAX0", "MIN0", T::kI4);
    // The narrow integers are compared in their own size, then sign-extended for the INTEGER
    // result.
    AddExtremes<int16_t, int16_t>(t, "I2MAX0", "I2MIN0", T::kI4);
    AddExtremes<int8_t, int8_t>(t, "I1MAX0", "I1MIN0", T::kI4);
    AddExtremes<int32_t, float>(t, "AMAX0", "AMIN0", T::kFS);
    AddExtremes<float, float>(t, "AMAX1", "AMIN1", T::kFS);
    AddExtremes<float, int32_t>(t, "MAX1", "MIN1", T::kI4);
    AddExtremes<double, double>(t, "DMAX1", "DMIN1", T::kFD);
    AddExtremes<double, double>(t, "QMAX1", "QMIN1", T::kFD);
}

// Builds a row for a routine with at most two operands. la, lb and lr name the registers of the
// left operand, the right one and the result; the convention is the plain support one unless
// another is given.
StandIn Support(const char* name, Type a, Type b, Type r, uint8_t la, uint8_t lb, uint8_t lr,
                Body body, const char* expects, Convention conv = C::kSupport) {
    return {name, conv, {a, b, T::kNone, T::kNone}, r, {la, lb, lr}, body, expects};
}

// The floating functions: FS in EAX, FD in EDX:EAX (the second operand in
// EDX or ECX:EBX), or on the x87 stack when the compile targets an x87.
void AddFloatFunctions(std::vector<StandIn>& t) {
    // One function in both precisions: the loop below makes a row for each name.
    struct Unary {
        const char* single;
        const char* dbl;
        Body fs, fd;
    };
    const Unary unary[] = {
        {"IF@SIN", "IF@DSIN", Plain<Sin<float>>, Plain<Sin<double>>},
        {"IF@COS", "IF@DCOS", Plain<Cos<float>>, Plain<Cos<double>>},
        {"IF@TAN", "IF@DTAN", Plain<Tan<float>>, Plain<Tan<double>>},
        {"IF@ASIN", "IF@DASIN", Plain<Asin<float>>, Plain<Asin<double>>},
        {"IF@ACOS", "IF@DACOS", Plain<Acos<float>>, Plain<Acos<double>>},
        {"IF@ATAN", "IF@DATAN", Plain<Atan<float>>, Plain<Atan<double>>},
        {"IF@SINH", "IF@DSINH", Plain<Sinh<float>>, Plain<Sinh<double>>},
        {"IF@COSH", "IF@DCOSH", Plain<Cosh<float>>, Plain<Cosh<double>>},
        {"IF@TANH", "IF@DTANH", Plain<Tanh<float>>, Plain<Tanh<double>>},
        {"IF@EXP", "IF@DEXP", Plain<Exp<float>>, Plain<Exp<double>>},
        {"IF@LOG", "IF@DLOG", Plain<Log<float>>, Plain<Log<double>>},
        {"IF@LOG10", "IF@DLOG10", Plain<Log10<float>>, Plain<Log10<double>>},
        {"IF@SQRT", "IF@DSQRT", Plain<Sqrt<float>>, Plain<Sqrt<double>>},
        {"IF@FABS", "IF@DFABS", Plain<Fabs<float>>, Plain<Fabs<double>>},
    };
    const char* unary_expects =
        "the operand replaced by the function's value, single computed in single";
    for (const Unary& u : unary) {
        t.push_back(Support(u.single, T::kFS, T::kNone, T::kFS, kListEax, kNoList, kListEax, u.fs,
                            unary_expects, C::kSupportFloat));
        t.push_back(Support(u.dbl, T::kFD, T::kNone, T::kFD, kListEdxEax, kNoList, kListEdxEax,
                            u.fd, unary_expects, C::kSupportFloat));
    }
    struct Binary {
        const char* name;
        bool dbl;
        Body body;
        bool ebx_reserved = false;  // an alternate name: the right operand in ECX:ESI
    };
    // "IF@XATAN2", row 79's alternate name, is left out: the passed ATAN2
    // has the same name.
    const Binary binary[] = {
        {"IF@ATAN2", false, Plain<Atan2<float>>},      {"IF@DATAN2", true, Plain<Atan2<double>>},
        {"IF@FMOD", false, Plain<Fmod<float>>},        {"IF@DFMOD", true, Plain<Fmod<double>>},
        {"IF@XFMOD", true, Plain<Fmod<double>>, true}, {"IF@POW", false, Plain<Pow<float>>},
        {"IF@DPOW", true, Plain<Pow<double>>},         {"RT@XPOW", true, Plain<Pow<double>>, true},
        {"IF@P5DIV", false, Plain<Divide<float>>},     {"IF@DP5DIV", true, Plain<Divide<double>>},
    };
    for (const Binary& b : binary) {
        Type ty = b.dbl ? T::kFD : T::kFS;
        uint8_t l = b.dbl ? kListEdxEax : kListEax;
        // The right operand lies in EDX in single precision. In double it takes ECX:EBX, or
        // ECX:ESI for the names used while EBX is reserved.
        uint8_t r = !b.dbl ? kListEdx : b.ebx_reserved ? kListEcxEsi : kListPair22;
        t.push_back(Support(b.name, ty, ty, ty, l, r, l, b.body,
                            "left operand first, the value as the left's", C::kSupportFloat));
    }
    // The power is an INTEGER in one register, so these rows do not fit the table above, whose
    // operands share one type.
    t.push_back(Support("IF@POWI", T::kFS, T::kI4, T::kFS, kListEax, kListEdx, kListEax,
                        Plain<PowerInt<float>>, "a REAL to an INTEGER power in EDX",
                        C::kSupportFloat));
    t.push_back(Support("IF@DPOWI", T::kFD, T::kI4, T::kFD, kListEdxEax, kListEcx, kListEdxEax,
                        Plain<PowerInt<double>>, "a DOUBLE PRECISION to an INTEGER power in ECX",
                        C::kSupportFloat));
    // All operands are INTEGER and never on the x87 stack, so this row keeps the plain support
    // convention.
    t.push_back(Support("IF@IPOW", T::kI4, T::kI4, T::kI4, kListEax, kListEdx, kListEax,
                        Plain<PowerI4>, "INTEGER power, EAX ** EDX"));
}

std::vector<StandIn> BuildTable() {
    std::vector<StandIn> t;
    // 8-byte integers: left in EDX:EAX, right in the list-22 pair.
    const char* i8 = "EDX:EAX op ECX:EBX, result in EDX:EAX";
    // The bare numbers are register lists, as the expected texts show: 21 is EDX:EAX, 22 is
    // ECX:EBX, and further down 12 is EAX and 13 is EDX. A 0 stands where there is no such
    // operand.
    t.push_back(Support("__I8M", T::kI8, T::kI8, T::kI8, 21, 22, 21, Plain<Mul8>, i8));
    t.push_back(Support("__U8M", T::kU8, T::kU8, T::kU8, 21, 22, 21, Plain<Mul8>, i8));
    // The shift count is a full 8-byte unsigned value, which is why the shift functions test for
    // 64 or more themselves.
    t.push_back(Support("__I8RS", T::kI8, T::kU8, T::kI8, 21, 22, 21, Plain<ShiftRightI8>, i8));
    t.push_back(Support("__U8RS", T::kU8, T::kU8, T::kU8, 21, 22, 21, Plain<ShiftRightU8>, i8));
    t.push_back(Support("__I8LS", T::kI8, T::kU8, T::kI8, 21, 22, 21, Plain<ShiftLeft8>, i8));
    t.push_back(Support("__U8LS", T::kU8, T::kU8, T::kU8, 21, 22, 21, Plain<ShiftLeft8>, i8));
    const char* div = "quotient in EDX:EAX and remainder in ECX:EBX from one call";
    t.push_back(Support("__I8D", T::kI8, T::kI8, T::kI8, 21, 22, 21, DivideI8, div));
    // Names the registers that receive c.result2, the remainder. Support has no parameter for it,
    // so it is set on the row just added.
    t.back().result2_list = kListPair22;
    t.push_back(Support("__U8D", T::kU8, T::kU8, T::kU8, 21, 22, 21, DivideU8, div));
    t.back().result2_list = kListPair22;

    // Conversions: the source in EAX or EDX:EAX, the result likewise.
    const char* conv =
        "the value converted, truncated toward zero (rounded halves away for the __R rows)";
    t.push_back(Support("__U4FS", T::kU4, T::kNone, T::kFS, 12, 0, 12,
                        Plain<Float<float, uint32_t>>, conv));
    t.push_back(
        Support("__I4FS", T::kI4, T::kNone, T::kFS, 12, 0, 12, Plain<Float<float, int32_t>>, conv));
    t.push_back(Support("__U4FD", T::kU4, T::kNone, T::kFD, 12, 0, 21,
                        Plain<Float<double, uint32_t>>, conv));
    t.push_back(Support("__I4FD", T::kI4, T::kNone, T::kFD, 12, 0, 21,
                        Plain<Float<double, int32_t>>, conv));
    t.push_back(Support("__FSFD", T::kFS, T::kNone, T::kFD, 12, 0, 21, Plain<Widen>, conv));
    t.push_back(Support("__FSI4", T::kFS, T::kNone, T::kI4, 12, 0, 12,
                        Plain<Truncate<int32_t, float>>, conv));
    // The __R rows differ from their partners only in rounding: 2.7 gives 3 here and 2 through
    // __FSI4.
    t.push_back(
        Support("__RSI4", T::kFS, T::kNone, T::kI4, 12, 0, 12, Plain<Round<int32_t, float>>, conv));
    t.push_back(Support("__FSU4", T::kFS, T::kNone, T::kU4, 12, 0, 12,
                        Plain<Truncate<uint32_t, float>>, conv));
    t.push_back(Support("__RSU4", T::kFS, T::kNone, T::kU4, 12, 0, 12,
                        Plain<Round<uint32_t, float>>, conv));
    t.push_back(Support("__FDI4", T::kFD, T::kNone, T::kI4, 21, 0, 12,
                        Plain<Truncate<int32_t, double>>, conv));
    t.push_back(Support("__RDI4", T::kFD, T::kNone, T::kI4, 21, 0, 12,
                        Plain<Round<int32_t, double>>, conv));
    t.push_back(Support("__FDU4", T::kFD, T::kNone, T::kU4, 21, 0, 12,
                        Plain<Truncate<uint32_t, double>>, conv));
    t.push_back(Support("__RDU4", T::kFD, T::kNone, T::kU4, 21, 0, 12,
                        Plain<Round<uint32_t, double>>, conv));
    t.push_back(Support("__FDFS", T::kFD, T::kNone, T::kFS, 21, 0, 12, Plain<Narrow>, conv));
    t.push_back(Support("__RDFS", T::kFD, T::kNone, T::kFS, 21, 0, 12, Plain<Narrow>, conv));
    t.push_back(Support("__U8FS", T::kU8, T::kNone, T::kFS, 21, 0, 12,
                        Plain<Float<float, uint64_t>>, conv));
    t.push_back(
        Support("__I8FS", T::kI8, T::kNone, T::kFS, 21, 0, 12, Plain<Float<float, int64_t>>, conv));
    t.push_back(Support("__U8FD", T::kU8, T::kNone, T::kFD, 21, 0, 21,
                        Plain<Float<double, uint64_t>>, conv));
    t.push_back(Support("__I8FD", T::kI8, T::kNone, T::kFD, 21, 0, 21,
                        Plain<Float<double, int64_t>>, conv));
    t.push_back(Support("__FSI8", T::kFS, T::kNone, T::kI8, 12, 0, 21,
                        Plain<Truncate<int64_t, float>>, conv));
    t.push_back(
        Support("__RSI8", T::kFS, T::kNone, T::kI8, 12, 0, 21, Plain<Round<int64_t, float>>, conv));
    t.push_back(Support("__FSU8", T::kFS, T::kNone, T::kU8, 12, 0, 21,
                        Plain<Truncate<uint64_t, float>>, conv));
    t.push_back(Support("__RSU8", T::kFS, T::kNone, T::kU8, 12, 0, 21,
                        Plain<Round<uint64_t, float>>, conv));
    t.push_back(Support("__FDI8", T::kFD, T::kNone, T::kI8, 21, 0, 21,
                        Plain<Truncate<int64_t, double>>, conv));
    t.push_back(Support("__RDI8", T::kFD, T::kNone, T::kI8, 21, 0, 21,
                        Plain<Round<int64_t, double>>, conv));
    t.push_back(Support("__FDU8", T::kFD, T::kNone, T::kU8, 21, 0, 21,
                        Plain<Truncate<uint64_t, double>>, conv));
    t.push_back(Support("__RDU8", T::kFD, T::kNone, T::kU8, 21, 0, 21,
                        Plain<Round<uint64_t, double>>, conv));
    // The x87 builds' unsigned 8-byte conversions take the same registers.
    t.push_back(Support("__U8FS7", T::kU8, T::kNone, T::kFS, 21, 0, 12,
                        Plain<Float<float, uint64_t>>, conv));
    // The same bodies as the rows without the 7: only the names are new.
    t.push_back(Support("__U8FD7", T::kU8, T::kNone, T::kFD, 21, 0, 21,
                        Plain<Float<double, uint64_t>>, conv));
    t.push_back(Support("__FSU87", T::kFS, T::kNone, T::kU8, 12, 0, 21,
                        Plain<Truncate<uint64_t, float>>, conv));
    t.push_back(Support("__FDU87", T::kFD, T::kNone, T::kU8, 21, 0, 21,
                        Plain<Truncate<uint64_t, double>>, conv));

    // FS and FD arithmetic without an x87, under both names of the FD rows.
    const char* fs = "EAX op EDX, result in EAX";
    t.push_back(Support("__FSA", T::kFS, T::kFS, T::kFS, 12, 13, 12, Plain<Add<float>>, fs));
    t.push_back(Support("__FSS", T::kFS, T::kFS, T::kFS, 12, 13, 12, Plain<Subtract<float>>, fs));
    t.push_back(Support("__FSM", T::kFS, T::kFS, T::kFS, 12, 13, 12, Plain<Multiply<float>>, fs));
    t.push_back(Support("__FSD", T::kFS, T::kFS, T::kFS, 12, 13, 12, Plain<Divide<float>>, fs));
    t.push_back(Support("__FSN", T::kFS, T::kNone, T::kFS, 12, 0, 12, Plain<Negate<float>>, fs));
    // A compare has no result registers: its outcome goes from c.compare to the flags, hence the
    // list 0.
    t.push_back(Support("__FSC", T::kFS, T::kFS, T::kFlags, 12, 13, 0, Compare<float>,
                        "flags of a signed integer compare of EAX with EDX"));
    // The __FX names are used only while EBX is reserved: their right
    // operand is then in ECX:ESI.
    struct FdNames {
        // The two sets of names differ only in the right operand's registers, so one loop adds
        // both.
        const char* add;
        const char* subtract;
        const char* multiply;
        const char* divide;
        const char* compare;
        uint8_t right;
        const char* expects;
    };
    const FdNames fd_names[] = {{"__FDA", "__FDS", "__FDM", "__FDD", "__FDC", kListPair22,
                                 "EDX:EAX op ECX:EBX, result in EDX:EAX"},
                                {"__FXA", "__FXS", "__FXM", "__FXD", "__FXC", kListEcxEsi,
                                 "EDX:EAX op ECX:ESI, result in EDX:EAX"}};
    for (const FdNames& n : fd_names) {
        t.push_back(
            Support(n.add, T::kFD, T::kFD, T::kFD, 21, n.right, 21, Plain<Add<double>>, n.expects));
        t.push_back(Support(n.subtract, T::kFD, T::kFD, T::kFD, 21, n.right, 21,
                            Plain<Subtract<double>>, n.expects));
        t.push_back(Support(n.multiply, T::kFD, T::kFD, T::kFD, 21, n.right, 21,
                            Plain<Multiply<double>>, n.expects));
        t.push_back(Support(n.divide, T::kFD, T::kFD, T::kFD, 21, n.right, 21,
                            Plain<Divide<double>>, n.expects));
        t.push_back(Support(n.compare, T::kFD, T::kFD, T::kFlags, 21, n.right, 0, Compare<double>,
                            "flags of a signed integer compare of the two operands"));
    }
    // With a single operand in EDX:EAX there is no right operand to move, so this routine has only
    // one name.
    t.push_back(Support("__FDN", T::kFD, T::kNone, T::kFD, 21, 0, 21, Plain<Negate<double>>,
                        "EDX:EAX negated"));

    t.push_back({"__CHP", C::kX87Top, kNoArgs, T::kNone, kNoLists, Chop,
                 "ST(0) truncated toward zero in place"});
    t.push_back({"__CHK",
                 C::kStackCheck,
                 {T::kU4},
                 T::kNone,
                 kNoLists,
                 CheckStack,
                 "the pushed frame size popped; fails when the frame reaches the guard page"});
    t.push_back({"__GRO",
                 C::kStackCheck,
                 {T::kU4},
                 T::kNone,
                 kNoLists,
                 CheckStack,
                 "the pushed frame size popped; fails when the frame reaches the guard page"});
    t.push_back({"__GETDS", C::kSupport, kNoArgs, T::kNone, kNoLists, Nothing,
                 "DS holds the data segment (it does)"});
    // The name stands for data and not for a routine, so the row has no body to run.
    t.push_back({"__chipbug", C::kData, kNoArgs, T::kNone, kNoLists, nullptr,
                 "a flag byte: 0, no faulty divider"});

    // The checked division: the operands as the division check
    // passes them, the exact quotient.
    const std::pair<const char*, void (*)()> fdiv[] = {{"__fdiv_fpr", nux_fdiv_fpr},
                                                       {"__fdiv_m32", nux_fdiv_m32},
                                                       {"__fdiv_m64", nux_fdiv_m64},
                                                       {"__fdiv_m32r", nux_fdiv_m32r},
                                                       {"__fdiv_m64r", nux_fdiv_m64r}};
    // These rows carry the address of a native routine in place of a body over a Call.
    for (auto& [name, routine] : fdiv) {
        t.push_back({name, C::kNative, kNoArgs, T::kNone, kNoLists, nullptr,
                     "the x87 division the check stands for, done exactly"});
        t.back().native = routine;
    }

    // The order of the rows does not matter, since names are looked up one by one and a name
    // entered twice is refused.
    AddFloatFunctions(t);
    AddNumericIntrinsics(t);
    // Reads the descriptor option as it is at this moment, which fixes the passed INDEX and
    // LENTRIM rows for the rest of the run.
    AddRuntimeRoutines(t);

    // COMPLEX routines: the operands by value on the stack, the result area's
    // address pushed last; EAX returns it.
    const char* cplx = "the operands' parts by value, the result written where ESI points";
    t.push_back(
        {"IF@C8Mul", C::kIntrinsic, {T::kC8, T::kC8}, T::kC8, kNoLists, ComplexMul<float>, cplx});
    t.push_back(
        {"IF@C8Div", C::kIntrinsic, {T::kC8, T::kC8}, T::kC8, kNoLists, ComplexDiv<float>, cplx});
    t.push_back(
        {"IF@C8Pow", C::kIntrinsic, {T::kC8, T::kC8}, T::kC8, kNoLists, ComplexPow<float>, cplx});
    // The power is one INTEGER and not a COMPLEX value, and it is raised by multiplication rather
    // than through logarithms.
    t.push_back({"IF@C8PowI",
                 C::kIntrinsic,
                 {T::kC8, T::kI4},
                 T::kC8,
                 kNoLists,
                 ComplexPowInt<float>,
                 cplx});
    t.push_back({"IF@C16Mul",
                 C::kIntrinsic,
                 {T::kC16, T::kC16},
                 T::kC16,
                 kNoLists,
                 ComplexMul<double>,
                 cplx});
    t.push_back({"IF@C16Div",
                 C::kIntrinsic,
                 {T::kC16, T::kC16},
                 T::kC16,
                 kNoLists,
                 ComplexDiv<double>,
                 cplx});
    t.push_back({"IF@C16Pow",
                 C::kIntrinsic,
                 {T::kC16, T::kC16},
                 T::kC16,
                 kNoLists,
                 ComplexPow<double>,
                 cplx});
    t.push_back({"IF@C16PowI",
                 C::kIntrinsic,
                 {T::kC16, T::kI4},
                 T::kC16,
                 kNoLists,
                 ComplexPowInt<double>,
                 cplx});

    // Program flow.
    t.push_back({"RT@Stop",
                 C::kRuntime,
                 {T::kPtr},
                 T::kNone,
                 kNoLists,
                 Stop,
                 "a CHARACTER descriptor or 0; never returns"});
    t.push_back({"RT@Pause",
                 C::kRuntime,
                 {T::kPtr},
                 T::kNone,
                 kNoLists,
                 Pause,
                 "a CHARACTER descriptor or 0"});
    t.push_back({"RT@SetLine",
                 C::kRuntime,
                 {T::kI4},
                 T::kNone,
                 kNoLists,
                 SetLine,
                 "the statement's source line"});
    t.push_back({"RT@ADVFillHi",
                 C::kRuntime,
                 {T::kI4, T::kU4, T::kPtr},
                 T::kNone,
                 kNoLists,
                 FillHi,
                 "high bound, dimension, descriptor; a negative extent fails"});
    t.push_back({"RT@ADVFillHiLo1",
                 C::kRuntime,
                 {T::kI4, T::kU4, T::kPtr},
                 T::kNone,
                 kNoLists,
                 FillHiLo1,
                 "high bound, dimension, descriptor; low bound 1"});
    // The number of arguments varies, so the row lists none; the body reads the count from the
    // stack, and the caller pops the frame.
    t.push_back({"RT@Subscript", C::kRuntimeCaller, kNoArgs, T::kI4, kNoLists, Subscript,
                 "subscripts in source order, descriptor, count on the stack; the offset in EAX"});
    t.push_back({"RT@Alloc", C::kRuntimeCaller, kNoArgs, T::kNone, kNoLists, Alloc,
                 "per object size, dimensions, descriptor, record, flags; clauses; count; flags"});
    t.push_back({"RT@DeAlloc", C::kRuntimeCaller, kNoArgs, T::kNone, kNoLists, DeAlloc,
                 "per object record, flags; count; STAT= address or 0"});
    t.push_back({"RT@SetModule",
                 C::kRuntime,
                 {T::kPtr},
                 T::kNone,
                 kNoLists,
                 SetModule,
                 "the unit's traceback record"});
    return t;
}

}  // namespace

const std::vector<StandIn>& StandInTable() {
    // Built once, at the first call, and unchanged after that, so options that affect the rows
    // must be set before.
    static const std::vector<StandIn> table = [] {
        std::vector<StandIn> t = BuildTable();
        // A second row of a name would never be found: refuse the table.
        std::set<std::string> names;
        // insert reports in second whether the name was new; false means a row with this name came
        // before.
        for (const StandIn& s : t)
            if (!names.insert(s.name).second) {
                fprintf(stderr, "nuxrun: the stand-in table names %s twice\n", s.name);
                _exit(kLoadFailure);
            }
        return t;
    }();
    return table;
}

// Searches the table from the start by exact name and gives nullptr for an unknown one. The
// pointer stays good for the whole run, because the table is never changed.
const StandIn* FindStandIn(const std::string& name) {
    for (const StandIn& s : StandInTable())
        if (name == s.name) return &s;
    return nullptr;
}
