// Constant conversion and folding: the converter between the numeric types
// and the compile-time evaluation of operations whose operands are both
// constants.  PARAMETER values, DATA values, array bounds and CHARACTER
// lengths depend on it, so its results must be bit-identical to what the
// target computes at run time: 32-bit two's-complement integers, IEEE
// single for REAL, IEEE double for DOUBLE and EXTENDED PRECISION.
#pragma once

#include <cstdint>

// FORTRAN type codes, as symbols, items, the intermediate code and the
// messages use them.
constexpr uint8_t TY_LOGICAL1 = 0;
constexpr uint8_t TY_LOGICAL = 1;
constexpr uint8_t TY_INTEGER1 = 2;
constexpr uint8_t TY_INTEGER2 = 3;
constexpr uint8_t TY_INTEGER = 4;
constexpr uint8_t TY_REAL = 5;
constexpr uint8_t TY_DOUBLE = 6;
constexpr uint8_t TY_EXTENDED = 7;
constexpr uint8_t TY_COMPLEX = 8;
constexpr uint8_t TY_DCOMPLEX = 9;
constexpr uint8_t TY_XCOMPLEX = 10;
constexpr uint8_t TY_CHARACTER = 11;
constexpr uint8_t TY_STRUCTURE = 12;
constexpr uint8_t TY_GENERIC = 13;
constexpr uint8_t TY_ERROR = 15;  // an expression that failed; later checks accept it silently

inline bool IsIntegerType(int t) {
    return t >= TY_INTEGER1 && t <= TY_INTEGER;
}
inline bool IsLogicalType(int t) {
    return t == TY_LOGICAL1 || t == TY_LOGICAL;
}
inline bool IsNumericType(int t) {
    return t >= TY_INTEGER1 && t <= TY_XCOMPLEX;
}
inline bool IsComplexType(int t) {
    return t >= TY_COMPLEX && t <= TY_XCOMPLEX;
}

// The value of a constant operand: up to 16 bytes, little-endian (COMPLEX
// kinds real part first), or a CHARACTER text.  LOGICAL holds 0 or 1 in
// its first byte.
struct ConstantValue {
    alignas(8) uint8_t bytes[16];
    uint8_t typeCode;
    uint32_t size;
    bool isUnsigned;   // from octal or hexadecimal notation: widen with zeros
    const char* text;  // CHARACTER
    uint32_t length;   // CHARACTER
};

// Readers and writers of the value bytes.
int32_t ConstantInteger(const ConstantValue& c);  // widened as its mark says
float ConstantReal(const ConstantValue& c, int part = 0);
double ConstantDouble(const ConstantValue& c, int part = 0);
void SetIntegerConstant(ConstantValue* c, int32_t value, int typeCode = TY_INTEGER,
                        uint32_t size = 4);
void SetRealConstant(ConstantValue* c, float re, float im = 0.0f, int typeCode = TY_REAL);
void SetDoubleConstant(ConstantValue* c, double re, double im = 0.0, int typeCode = TY_DOUBLE);
void SetLogicalConstant(ConstantValue* c, bool value, int typeCode = TY_LOGICAL, uint32_t size = 4);

// Converts between the numeric types 2 to 10; sets the type and size.
void ConvertConstant(ConstantValue* c, int typeCode, uint32_t size);

// Folds left op right into left.  Arithmetic and logical operators run in
// the common type given (both operands converted to it first); relational
// operators compare in it and give LOGICAL.  For "**" the exponent keeps
// its own type.  Returns false when the operation cannot be folded (a power
// whose exponent is not an integer): the caller then writes it as code.
bool FoldOperation(ConstantValue* left, ConstantValue* right, int operatorCode, int commonType,
                   uint32_t commonSize);
// Unary +, - and .NOT. on the operand.
void FoldUnary(ConstantValue* operand, int operatorCode);

bool IsZeroConstant(int typeCode, const ConstantValue& c);
void SetOneConstant(int typeCode, ConstantValue* c);
