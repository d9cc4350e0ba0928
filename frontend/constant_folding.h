// Constant conversion and folding: the converter between the numeric types
// and the compile-time evaluation of operations whose operands are both
// constants.  PARAMETER values, DATA values, array bounds and CHARACTER
// lengths depend on it, so its results must be bit-identical to what the
// target computes at run time: 32-bit two's-complement integers, IEEE
// single for REAL, IEEE double for DOUBLE and EXTENDED PRECISION.
#pragma once

#include <cstdint>

#include "frontend/type_codes.h"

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
