// FORTRAN type codes and the rules on them that every layer reads: the
// bytes of each code, the default sizes that options change, the code a
// (type, length) pair stands for, and the type numbers of the intermediate
// code.  The symbol and constant tables, the stream writer and the
// statement processors all take them from here.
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

// Bytes of a type code (CHARACTER: per character; STRUCTURE: its own size).
int SizeOfTypeCode(int code);
// With "INTEGER/LOGICAL size 2/1" or "extend float-pt. precision" on, the
// default kinds change size.
int DefaultSizeOfTypeCode(int code);
// The intermediate code's type number of a type code.
int IcTypeOfTypeCode(int code);
// The type code of a (type, length) pair: REAL*8 is DOUBLE PRECISION, INTEGER*2
// is INTEGER*2, and so on.
int NormalizeTypeSize(int typeCode, uint32_t size);
