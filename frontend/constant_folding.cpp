// Constant conversion and folding.  The conversion matrix is a table of
// routines over the numeric type families; folding is one routine per
// operator family.  Floating-point work is done in the type's own IEEE
// format (SSE2, no contraction), and the exceptions it raises are read
// after each operation and reported as the target's run time would see
// them, never taken as a signal.
#include "frontend/constant_folding.h"

#include <cfenv>
#include <cmath>
#include <cstring>

#include "frontend/diagnostics.h"
#include "frontend/memory.h"
#include "frontend/scanner.h"

namespace {

// ---- floating-point exceptions ------------------------------------------------

// Exceptions seen during one folding call; reported once each at its end.
int pending_exceptions = 0;

// The operands go through volatile so that the host compiler neither folds
// nor moves the operation across the exception test.
template <class T, class F>
T Checked(T a, T b, F op) {
    volatile T va = a, vb = b;
    // The flags are sticky, so they are cleared first; otherwise an exception raised by earlier
    // host arithmetic would be charged to this operation.
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile T r = op(va, vb);
    // The flags are ORed together, so a COMPLEX fold made of several steps still gives one warning
    // per kind. Inexact results are not collected: 1.0/3.0 rounds without a report.
    pending_exceptions |= std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
    return r;
}

// The one place where a double becomes a float with its exceptions recorded: 1E300 becomes
// infinity and marks overflow, 1E-60 becomes zero and marks underflow. A conversion cannot divide,
// so that flag is not tested.
float Narrow(double d) {
    volatile double vd = d;
    std::feclearexcept(FE_ALL_EXCEPT);
    volatile float r = static_cast<float>(vd);
    pending_exceptions |= std::fetestexcept(FE_OVERFLOW | FE_UNDERFLOW);
    return r;
}

// Takes the collected flags and clears them before reporting, so a second call with nothing new is
// silent. ConvertConstant and FoldOperation both end here, which keeps conversion warnings apart
// from, and ahead of, those of the operation itself.
void ReportFloatExceptions() {
    int seen = pending_exceptions;
    pending_exceptions = 0;
    if (seen & FE_DIVBYZERO) ReportWarning(msg::KO_01);
    if (seen & FE_OVERFLOW) ReportWarning(msg::KO_02);
    if (seen & FE_UNDERFLOW) ReportWarning(msg::KO_03);
}

// The four wrappers below route each floating-point step through Checked. Both operands share T,
// so a REAL step is rounded to single precision before the next one uses it.
template <class T>
T Add(T a, T b) {
    return Checked(a, b, [](T x, T y) { return x + y; });
}
template <class T>
T Sub(T a, T b) {
    return Checked(a, b, [](T x, T y) { return x - y; });
}
template <class T>
T Mul(T a, T b) {
    return Checked(a, b, [](T x, T y) { return x * y; });
}
template <class T>
T Div(T a, T b) {
    return Checked(a, b, [](T x, T y) { return x / y; });
}

// ---- value bytes -----------------------------------------------------------------

template <class T>
T Load(const ConstantValue& c, int part) {
    // The part index counts in units of T: part 1 is byte 4 for float and byte 8 for double.
    // Copying the bytes avoids reading the array through a pointer of another type.
    T v;
    std::memcpy(&v, c.bytes + part * sizeof(T), sizeof(T));
    return v;
}
// Writes one part and leaves the remaining bytes, the type and the size alone; the setters that
// change the type clear the array first.
template <class T>
void Store(ConstantValue* c, int part, T v) {
    std::memcpy(c->bytes + part * sizeof(T), &v, sizeof(T));
}

// The first five values index the rows and columns of kConversionMatrix, so their order must match
// the table. F_NONE lies outside it and has to be filtered out before a lookup.
enum Family { F_INT, F_REAL, F_DOUBLE, F_COMPLEX, F_DCOMPLEX, F_NONE };

// EXTENDED folds as DOUBLE, and the wide COMPLEX kinds share one family. Types without numeric
// form, such as LOGICAL and CHARACTER, give F_NONE.
Family FamilyOf(int type) {
    switch (type) {
        case TY_INTEGER1:
        case TY_INTEGER2:
        case TY_INTEGER:
            return F_INT;
        case TY_REAL:
            return F_REAL;
        case TY_DOUBLE:
        case TY_EXTENDED:
            return F_DOUBLE;
        case TY_COMPLEX:
            return F_COMPLEX;
        case TY_DCOMPLEX:
        case TY_XCOMPLEX:
            return F_DCOMPLEX;
        default:
            return F_NONE;
    }
}

// An INTEGER kind of n bytes keeps the low n bytes of the 32-bit result,
// held sign-extended so that the first bytes are the value's own.
int32_t NarrowTo(int32_t v, uint32_t size) {
    // For example 200 is 0xC8 in one byte and becomes -56; 40000 in two bytes becomes -25536.
    if (size == 1) return static_cast<int8_t>(v);
    if (size == 2) return static_cast<int16_t>(v);
    return v;
}

// Callers may compute v from the same constant, since the argument is evaluated before the bytes
// are cleared. The unsigned mark is dropped because v has already been widened according to it.
void PutInteger(ConstantValue* c, int32_t v, int type, uint32_t size) {
    std::memset(c->bytes, 0, sizeof c->bytes);
    Store<int32_t>(c, 0, NarrowTo(v, size));
    c->typeCode = static_cast<uint8_t>(type);
    c->size = size;
    c->isUnsigned = false;
}

// Truncation toward zero as the target's conversion does it: a value out of
// the range of INTEGER (or not a number) gives the "integer indefinite"
// 0x80000000, which the host would leave undefined.
int32_t TruncateToInteger(double d) {
    // Both bounds are exclusive and lie beyond the integer range because the fraction is cut off:
    // -2147483648.5 still gives -2147483648, and 2147483647.9 gives 2147483647. The test is
    // written as a negation so that a NaN, which fails both comparisons, takes this branch.
    if (!(d > -2147483649.0 && d < 2147483648.0)) {
        ReportWarning(msg::KO_06);
        return INT32_MIN;
    }
    return static_cast<int32_t>(d);
}

// ---- the conversion matrix -----------------------------------------------------

using Converter = void (*)(ConstantValue* c, int type, uint32_t size);

// Used where source and target share one representation. ConvertConstant sets the type and size
// afterwards, so no bytes need to change.
void None(ConstantValue*, int, uint32_t) {}

// The old size and unsigned mark decide the widening, the new size the cut. Byte 0xFF from
// hexadecimal notation becomes 255 as a four-byte INTEGER, while a signed one stays -1. Cutting is
// silent: 300 in one byte gives 44.
void IntToInt(ConstantValue* c, int type, uint32_t size) {
    PutInteger(c, ConstantInteger(*c), type, size);
}
// Also serves COMPLEX, whose imaginary part is dropped. The range test covers 32 bits, before the
// cut to the target size, so 40000.0 stored in two bytes gives -25536 without a warning.
void RealToInt(ConstantValue* c, int type, uint32_t size) {
    PutInteger(c, TruncateToInteger(Load<float>(*c, 0)), type, size);
}
void DoubleToInt(ConstantValue* c, int type, uint32_t size) {
    PutInteger(c, TruncateToInteger(Load<double>(*c, 0)), type, size);
}

// Clearing the bytes removes what a wider former value left behind. The parts are passed by value,
// so callers can load them from the constant being overwritten. For REAL, im is expected to be
// zero.
void SetReal(ConstantValue* c, float re, float im, int type) {
    std::memset(c->bytes, 0, sizeof c->bytes);
    Store<float>(c, 0, re);
    Store<float>(c, 1, im);
    c->typeCode = static_cast<uint8_t>(type);
    c->size = type == TY_REAL ? 4 : 8;
    c->isUnsigned = false;
}
// The size follows from the type here; ConvertConstant replaces it afterwards with the size its
// caller asked for.
void SetDouble(ConstantValue* c, double re, double im, int type) {
    std::memset(c->bytes, 0, sizeof c->bytes);
    Store<double>(c, 0, re);
    Store<double>(c, 1, im);
    c->typeCode = static_cast<uint8_t>(type);
    c->size = IsComplexType(type) ? 16 : 8;
    c->isUnsigned = false;
}

// To REAL and COMPLEX.
void IntToSingle(ConstantValue* c, int type, uint32_t) {
    // A double holds any 32-bit integer exactly, so rounding happens once, in Narrow: 16777217
    // becomes 16777216.0.
    SetReal(c, Narrow(static_cast<double>(ConstantInteger(*c))), 0.0f, type);
}
// REAL to COMPLEX and back: the real part; the imaginary part when both are COMPLEX.
void RealToSingle(ConstantValue* c, int type, uint32_t) {
    bool keep_im = IsComplexType(type) && IsComplexType(c->typeCode);
    SetReal(c, Load<float>(*c, 0), keep_im ? Load<float>(*c, 1) : 0.0f, type);
}
void DoubleToSingle(ConstantValue* c, int type, uint32_t) {
    SetReal(c, Narrow(Load<double>(*c, 0)), 0.0f, type);
}
void DcomplexToSingle(ConstantValue* c, int type, uint32_t) {
    float re = Narrow(Load<double>(*c, 0));
    // The imaginary part is narrowed only when it is kept. Otherwise converting (1.0, 1D300) to
    // REAL would warn of an overflow in a part that the result does not contain.
    float im = type == TY_REAL ? 0.0f : Narrow(Load<double>(*c, 1));
    SetReal(c, re, im, type);
}

// To DOUBLE, EXTENDED and the wide COMPLEX kinds.
void IntToWide(ConstantValue* c, int type, uint32_t) {
    SetDouble(c, ConstantInteger(*c), 0.0, type);
}
// Widening from single to double is exact, so this routine and the next need no exception test.
void RealToWide(ConstantValue* c, int type, uint32_t) {
    SetDouble(c, Load<float>(*c, 0), 0.0, type);
}
void ComplexToWide(ConstantValue* c, int type, uint32_t) {
    SetDouble(c, Load<float>(*c, 0), IsComplexType(type) ? Load<float>(*c, 1) : 0.0f, type);
}
void DoubleToWide(ConstantValue* c, int type, uint32_t) {
    // The source type must be read before SetDouble overwrites it. The imaginary part survives
    // only between two COMPLEX kinds; a real source has none, and a real target has no place for
    // it.
    bool keep_im = IsComplexType(type) && IsComplexType(c->typeCode);
    SetDouble(c, Load<double>(*c, 0), keep_im ? Load<double>(*c, 1) : 0.0, type);
}

// Row: target family; column: source family (INT, REAL, DOUBLE, COMPLEX,
// DCOMPLEX).  DOUBLE and EXTENDED share one representation in this build.
constexpr Converter kConversionMatrix[5][5] = {
    /* INT      */ {IntToInt, RealToInt, DoubleToInt, RealToInt, DoubleToInt},
    /* REAL     */ {IntToSingle, None, DoubleToSingle, RealToSingle, DcomplexToSingle},
    /* DOUBLE   */ {IntToWide, RealToWide, DoubleToWide, ComplexToWide, DoubleToWide},
    /* COMPLEX  */ {IntToSingle, RealToSingle, DoubleToSingle, None, DcomplexToSingle},
    /* DCOMPLEX */ {IntToWide, RealToWide, DoubleToWide, ComplexToWide, DoubleToWide},
};

// ---- folding per family --------------------------------------------------------

void FoldInteger(ConstantValue* l, const ConstantValue& r, int op, int type, uint32_t size) {
    // All INTEGER kinds are computed in 32 bits, and overflow is judged there. The cut to the
    // kind's size comes last: 32767 + 1 in two bytes gives -32768 without a warning.
    int32_t a = ConstantInteger(*l), b = ConstantInteger(r), v = 0;
    bool overflow = false;
    switch (op) {
        case OPR_PLS:
            // The builtin stores the wrapped low 32 bits even when it returns true: 2147483647 + 1
            // gives -2147483648, which is kept along with the warning.
            overflow = __builtin_add_overflow(a, b, &v);
            break;
        case OPR_MIN:
            overflow = __builtin_sub_overflow(a, b, &v);
            break;
        case OPR_MUL:
            overflow = __builtin_mul_overflow(a, b, &v);
            break;
        case OPR_DIV:
            // Must be tested before dividing, because a zero divisor would stop the compiler
            // itself. The warning is issued and the dividend becomes the result.
            if (b == 0) {
                ReportWarning(msg::KO_04);
                v = a;
            } else if (a == INT32_MIN && b == -1) {
                // The quotient 2**31 does not fit; the host would trap.
                overflow = true;
                v = INT32_MIN;
            } else {
                // The quotient is cut toward zero, as FORTRAN requires: -7/2 gives -3.
                v = a / b;
            }
            break;
    }
    if (overflow) ReportWarning(msg::KO_06);
    PutInteger(l, v, type, size);
}

// Expects both operands already converted to T's family. Only part 0 is rewritten, so the type and
// size set by the conversion remain valid. Any operator other than the first three is taken as
// division.
template <class T>
void FoldScalar(ConstantValue* l, const ConstantValue& r, int op) {
    T a = Load<T>(*l, 0), b = Load<T>(r, 0);
    T v = op == OPR_PLS   ? Add(a, b)
          : op == OPR_MIN ? Sub(a, b)
          : op == OPR_MUL ? Mul(a, b)
                          : Div(a, b);
    Store<T>(l, 0, v);
}

// (a + bi)(c + di) = (ac - bd) + (ad + bc)i and
// (a + bi)/(c + di) = ((ac + bd) + (bc - ad)i) / (c*c + d*d), each step
// rounded to the type's precision.
template <class T>
void FoldComplex(ConstantValue* l, const ConstantValue& r, int op) {
    // All four parts are loaded before anything is stored, because both result parts depend on the
    // old real and imaginary values.
    T a = Load<T>(*l, 0), b = Load<T>(*l, 1), c = Load<T>(r, 0), d = Load<T>(r, 1);
    T re, im;
    switch (op) {
        case OPR_PLS:
            re = Add(a, c), im = Add(b, d);
            break;
        case OPR_MIN:
            re = Sub(a, c), im = Sub(b, d);
            break;
        case OPR_MUL:
            // For (1 + 2i)(3 + 4i) the real part is 3 - 8 = -5 and the imaginary part 4 + 6 = 10.
            re = Sub(Mul(a, c), Mul(b, d));
            im = Add(Mul(a, d), Mul(b, c));
            break;
        default: {
            // For (1 + 2i)/(3 + 4i) the denominator is 9 + 16 = 25, which gives 11/25 = 0.44 and
            // (6 - 4)/25 = 0.08.
            T den = Add(Mul(c, c), Mul(d, d));
            re = Div(Add(Mul(a, c), Mul(b, d)), den);
            im = Div(Sub(Mul(b, c), Mul(a, d)), den);
            break;
        }
    }
    Store<T>(l, 0, re);
    Store<T>(l, 1, im);
}

// Picks the routine by the family of the common type. FoldPower sends its products through here
// too, so a power rounds and warns as the written-out multiplications would. The size matters to
// integers alone; a type outside the families leaves the left operand unchanged.
void FoldArithmetic(ConstantValue* l, const ConstantValue& r, int op, int type, uint32_t size) {
    switch (FamilyOf(type)) {
        case F_INT:
            FoldInteger(l, r, op, type, size);
            break;
        case F_REAL:
            FoldScalar<float>(l, r, op);
            break;
        case F_DOUBLE:
            FoldScalar<double>(l, r, op);
            break;
        case F_COMPLEX:
            FoldComplex<float>(l, r, op);
            break;
        case F_DCOMPLEX:
            FoldComplex<double>(l, r, op);
            break;
        default:
            break;
    }
}

// With an INTEGER common type the operators work bit by bit: 5 .EQV. 3 is the complement of 6,
// that is -7. Otherwise each operand is true when its first byte is nonzero, so LOGICAL operands
// of different sizes can be mixed without conversion.
void FoldLogical(ConstantValue* l, const ConstantValue& r, int op, int type, uint32_t size) {
    if (IsIntegerType(type)) {
        int32_t a = ConstantInteger(*l), b = ConstantInteger(r), v = 0;
        switch (op) {
            case OPR_EQV:
                v = ~(a ^ b);
                break;
            case OPR_NEQV:
                v = a ^ b;
                break;
            case OPR_OR:
                v = a | b;
                break;
            case OPR_AND:
                v = a & b;
                break;
        }
        PutInteger(l, v, type, size);
        return;
    }
    bool a = l->bytes[0] != 0, b = r.bytes[0] != 0, v = false;
    switch (op) {
        case OPR_EQV:
            v = a == b;
            break;
        case OPR_NEQV:
            v = a != b;
            break;
        case OPR_OR:
            v = a || b;
            break;
        case OPR_AND:
            v = a && b;
            break;
    }
    SetLogicalConstant(l, v, type, size);
}

// -1 less, 0 equal, 1 greater; COMPLEX kinds are equal or "greater".
template <class T>
int Compare3(T a, T b) {
    return a < b ? -1 : a == b ? 0 : 1;
}

// Numeric operands must already have the common type, since both are read in its format. CHARACTER
// belongs to no family and reaches the default branch, where texts of unequal length compare as if
// padded with blanks: "AB" equals "AB  ".
int CompareConstants(const ConstantValue& l, const ConstantValue& r, int type) {
    switch (FamilyOf(type)) {
        case F_INT:
            return Compare3(ConstantInteger(l), ConstantInteger(r));
        case F_REAL:
            return Compare3(Load<float>(l, 0), Load<float>(r, 0));
        case F_DOUBLE:
            return Compare3(Load<double>(l, 0), Load<double>(r, 0));
        case F_COMPLEX:
            return Load<float>(l, 0) == Load<float>(r, 0) && Load<float>(l, 1) == Load<float>(r, 1)
                       ? 0
                       : 1;
        case F_DCOMPLEX:
            return Load<double>(l, 0) == Load<double>(r, 0) &&
                           Load<double>(l, 1) == Load<double>(r, 1)
                       ? 0
                       : 1;
        default:
            return CompareBlankPadded(l.text, static_cast<int>(l.length), r.text,
                                      static_cast<int>(r.length));
    }
}

// Truth of less / equal / greater per relational operator, .EQ. to .GT.
constexpr bool kRelationRows[6][3] = {
    {false, true, false},  // .EQ.
    {true, false, true},   // .NE.
    {true, false, false},  // .LT.
    {false, true, true},   // .GE.
    {true, true, false},   // .LE.
    {false, false, true},  // .GT.
};

// The operator's distance from .EQ. selects the row, and order + 1 the column. For 3 .LE. 5 the
// order is -1, so row 4, column 0 gives true. The comparison must come first, because the LOGICAL
// result overwrites the left operand.
void FoldRelation(ConstantValue* l, const ConstantValue& r, int op, int type) {
    int order = CompareConstants(*l, r, type);
    SetLogicalConstant(l, kRelationRows[op - OPR_EQ][order + 1], TY_LOGICAL,
                       DefaultSizeOfTypeCode(TY_LOGICAL));
}

// base ** n by squaring: the result starts as 1 (or the base when n is
// odd); the base is squared while n is halved and multiplied in for every
// odd bit.  Every product goes through the type's own folding routine.
void FoldPower(ConstantValue* base, int32_t n, int type, uint32_t size) {
    // Zero to a negative power would need 1/0, and 0**0 is refused as well. The base keeps its
    // value after the error, and FoldOperation still counts the power as folded.
    if (IsZeroConstant(type, *base) && n <= 0) {
        ReportError(msg::EX_01);
        return;
    }
    if (n == 0) {
        SetOneConstant(type, base);
        return;
    }
    // The magnitude is formed in unsigned arithmetic, since negating -2147483648 as a signed
    // number would overflow; here it yields 2147483648.
    uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // A negative power becomes a positive power of the reciprocal. In INTEGER, 2**(-3) starts from
    // 1/2 = 0 and ends as 0, while (-1)**(-3) stays -1.
    if (n < 0) {
        // Copying the base first gives the integer one the size of the base, which SetOneConstant
        // reads.
        ConstantValue one = *base;
        SetOneConstant(type, &one);
        FoldArithmetic(&one, *base, OPR_DIV, type, size);
        *base = one;
    }
    ConstantValue result = *base;
    if (!(m & 1)) SetOneConstant(type, &result);
    // For 3**5 the result starts as 3 because 5 is odd. With m = 2 the base becomes 9 and is
    // skipped; with m = 1 it becomes 81, and the result is 243. The loop ends at the highest bit,
    // so no extra square is formed that could overflow and warn without being used.
    for (m >>= 1; m != 0; m >>= 1) {
        ConstantValue square = *base;
        FoldArithmetic(&square, *base, OPR_MUL, type, size);
        *base = square;
        if (m & 1) FoldArithmetic(&result, *base, OPR_MUL, type, size);
    }
    *base = result;
}

}  // namespace

// Loads four bytes, then keeps as many as the size says. The byte 0xFF reads as 255 when marked
// unsigned and as -1 otherwise. For other sizes the mark has no effect.
int32_t ConstantInteger(const ConstantValue& c) {
    int32_t v = Load<int32_t>(c, 0);
    if (c.size == 1) return c.isUnsigned ? static_cast<uint8_t>(v) : static_cast<int8_t>(v);
    if (c.size == 2) return c.isUnsigned ? static_cast<uint16_t>(v) : static_cast<int16_t>(v);
    return v;
}

// This reader and the next reinterpret the bytes without converting or checking the type, so the
// caller must pick the one that fits the family. Part 0 is the real part, part 1 the imaginary
// part.
float ConstantReal(const ConstantValue& c, int part) {
    return Load<float>(c, part);
}

double ConstantDouble(const ConstantValue& c, int part) {
    return Load<double>(c, part);
}

// A value too large for the given size is cut to its low bytes without a warning.
void SetIntegerConstant(ConstantValue* c, int32_t value, int typeCode, uint32_t size) {
    PutInteger(c, value, typeCode, size);
}

void SetRealConstant(ConstantValue* c, float re, float im, int typeCode) {
    SetReal(c, re, im, typeCode);
}

void SetDoubleConstant(ConstantValue* c, double re, double im, int typeCode) {
    SetDouble(c, re, im, typeCode);
}

// Stores exactly 0 or 1, so code that reads the first byte as a number gets a normalized value.
void SetLogicalConstant(ConstantValue* c, bool value, int typeCode, uint32_t size) {
    std::memset(c->bytes, 0, sizeof c->bytes);
    c->bytes[0] = value ? 1 : 0;
    c->typeCode = static_cast<uint8_t>(typeCode);
    c->size = size;
    c->isUnsigned = false;
}

// If either type is outside the numeric families the constant stays entirely as it was, with its
// old type and size, and nothing is reported.
void ConvertConstant(ConstantValue* c, int typeCode, uint32_t size) {
    Family to = FamilyOf(typeCode), from = FamilyOf(c->typeCode);
    if (to == F_NONE || from == F_NONE) return;
    kConversionMatrix[to][from](c, typeCode, size);
    // Needed after the converter because the identity entries change nothing and the
    // floating-point setters derive the size from the type instead of taking the caller's.
    c->typeCode = static_cast<uint8_t>(typeCode);
    c->size = size;
    ReportFloatExceptions();
}

bool FoldOperation(ConstantValue* left, ConstantValue* right, int op, int commonType,
                   uint32_t commonSize) {
    if (op == OPR_EXP) {
        // Checked before the left operand is converted, so both operands are still in their
        // original form when the caller has to write the power as code.
        if (!IsIntegerType(right->typeCode)) return false;
        ConvertConstant(left, commonType, commonSize);
        // The exponent is read in its own integer type. Converting it to a REAL common type would
        // lose the whole number that repeated multiplication counts with.
        FoldPower(left, ConstantInteger(*right), commonType, commonSize);
        ReportFloatExceptions();
        return true;
    }
    // Both operands are converted in place, so the right one is changed as well. CHARACTER and
    // LOGICAL have no numeric form and go to the comparison or logical fold as they are.
    if (commonType != TY_CHARACTER && !IsLogicalType(commonType)) {
        ConvertConstant(left, commonType, commonSize);
        ConvertConstant(right, commonType, commonSize);
    }
    // These tests rely on the operator codes of each group being consecutive.
    if (op >= OPR_EQ && op <= OPR_GT) {
        FoldRelation(left, *right, op, commonType);
    } else if (op >= OPR_EQV && op <= OPR_AND) {
        FoldLogical(left, *right, op, commonType, commonSize);
    } else if (op >= OPR_PLS && op <= OPR_DIV) {
        FoldArithmetic(left, *right, op, commonType, commonSize);
    }
    ReportFloatExceptions();
    return true;
}

void FoldUnary(ConstantValue* c, int op) {
    if (op == OPR_PLS) return;
    // On integers .NOT. complements every bit, so .NOT. 5 gives -6; on LOGICAL it exchanges 0 and
    // 1.
    if (op == OPR_NOT) {
        if (IsIntegerType(c->typeCode))
            PutInteger(c, ~ConstantInteger(*c), c->typeCode, c->size);
        else
            c->bytes[0] = c->bytes[0] ? 0 : 1;
        return;
    }
    // Negation wraps silently: -2147483648 is written this way.
    switch (FamilyOf(c->typeCode)) {
        case F_INT:
            PutInteger(c, static_cast<int32_t>(0u - static_cast<uint32_t>(ConstantInteger(*c))),
                       c->typeCode, c->size);
            break;
        case F_REAL:
            // Negation merely flips the sign and raises no exception, so it bypasses Checked. It
            // also turns 0.0 into -0.0, which subtracting from zero would not.
            Store<float>(c, 0, -Load<float>(*c, 0));
            break;
        case F_DOUBLE:
            Store<double>(c, 0, -Load<double>(*c, 0));
            break;
        case F_COMPLEX:
            Store<float>(c, 0, -Load<float>(*c, 0));
            Store<float>(c, 1, -Load<float>(*c, 1));
            break;
        case F_DCOMPLEX:
            Store<double>(c, 0, -Load<double>(*c, 0));
            Store<double>(c, 1, -Load<double>(*c, 1));
            break;
        default:
            break;
    }
}

// The bytes are read according to typeCode, not the constant's own type, so the two must agree.
// Negative zero counts as zero, a COMPLEX value needs both parts zero, and nonnumeric types give
// false.
bool IsZeroConstant(int typeCode, const ConstantValue& c) {
    switch (FamilyOf(typeCode)) {
        case F_INT:
            return ConstantInteger(c) == 0;
        case F_REAL:
            return Load<float>(c, 0) == 0.0f;
        case F_DOUBLE:
            return Load<double>(c, 0) == 0.0;
        case F_COMPLEX:
            return Load<float>(c, 0) == 0.0f && Load<float>(c, 1) == 0.0f;
        case F_DCOMPLEX:
            return Load<double>(c, 0) == 0.0 && Load<double>(c, 1) == 0.0;
        default:
            return false;
    }
}

// For integers the size already in the constant is kept, and zero stands for four bytes, so the
// size must be set before the call. COMPLEX kinds get 1 with a zero imaginary part.
void SetOneConstant(int typeCode, ConstantValue* c) {
    switch (FamilyOf(typeCode)) {
        case F_INT:
            PutInteger(c, 1, typeCode, c->size ? c->size : 4);
            break;
        case F_REAL:
        case F_COMPLEX:
            SetReal(c, 1.0f, 0.0f, typeCode);
            break;
        case F_DOUBLE:
        case F_DCOMPLEX:
            SetDouble(c, 1.0, 0.0, typeCode);
            break;
        default:
            break;
    }
}
