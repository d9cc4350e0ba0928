// The small types that cross the code generator's interface: type codes and
// classes, tree operators, and the handles by which the FORTRAN layer names
// symbols, back handles and segments.  Self-contained on purpose: the
// layer's stand-in code generator is written against this header alone.
#pragma once

#include <cstdint>

// A type code of the code generator's type table.  Codes 0 to 23 are
// predefined, 25 and up are the front end's; the internal index types -6,
// -5 and -4 are stored as 65530 to 65532.
using TypeCode = uint16_t;

// Predefined type codes.
inline constexpr TypeCode TY_UINT1 = 0;
inline constexpr TypeCode TY_INT1 = 1;
inline constexpr TypeCode TY_UINT2 = 2;
inline constexpr TypeCode TY_INT2 = 3;
inline constexpr TypeCode TY_UINT4 = 4;
inline constexpr TypeCode TY_INT4 = 5;
inline constexpr TypeCode TY_UINT8 = 6;
inline constexpr TypeCode TY_INT8 = 7;
inline constexpr TypeCode TY_FAR_POINTER = 8;
inline constexpr TypeCode TY_HUGE_POINTER = 9;
inline constexpr TypeCode TY_NEAR_POINTER = 10;
inline constexpr TypeCode TY_FAR_CODE_POINTER = 11;
inline constexpr TypeCode TY_NEAR_CODE_POINTER = 12;
inline constexpr TypeCode TY_SINGLE = 13;
inline constexpr TypeCode TY_DOUBLE_FLOAT = 14;
inline constexpr TypeCode TY_LONG_DOUBLE = 15;
inline constexpr TypeCode TY_DEFAULT = 17;  // no type: conversion to it is none
inline constexpr TypeCode TY_NATIVE_INTEGER = 18;
inline constexpr TypeCode TY_UNSIGNED = 19;
inline constexpr TypeCode TY_POINTER = 20;
inline constexpr TypeCode TY_CODE_PTR = 21;
inline constexpr TypeCode TY_BOOLEAN = 22;
inline constexpr TypeCode TY_PROC_PARM = 23;        // routine value with frame
inline constexpr TypeCode TY_HUGE_INTEGER = 65530;  // -6
inline constexpr TypeCode TY_LONG_INTEGER = 65531;  // -5
inline constexpr TypeCode TY_NEAR_INTEGER = 65532;  // -4
inline constexpr TypeCode TY_FIRST_FREE = 25;

// Operand type classes; the dumps print the names.
enum class TypeClass : uint8_t { U1, I1, U2, I2, U4, I4, U8, I8, CP, PT, FS, FD, FL, XX };

// The unsigned class of the same size; other classes are their own.
constexpr TypeClass UnsignedClassOf(TypeClass c) {
    switch (c) {
        case TypeClass::I1:
            return TypeClass::U1;
        case TypeClass::I2:
            return TypeClass::U2;
        case TypeClass::I4:
            return TypeClass::U4;
        case TypeClass::I8:
            return TypeClass::U8;
        default:
            return c;
    }
}
inline constexpr int kTypeClassCount = 14;

// Tree operators O_NOP (0) to O_SIDE_EFFECT (108).
enum TreeOperator : uint8_t {
#define TREE_OPERATOR(name) name,
#include "cg/tree_operators.def"
#undef TREE_OPERATOR
    O_OPERATOR_COUNT
};
static_assert(O_OPERATOR_COUNT == 109);

// A front-end symbol as the layer hands it over: its 32-bit handle, 0 none.
using SymbolRef = uint32_t;
// A back handle value: 0 none, an even value a pooled record, an odd value
// a tag that is never dereferenced.
using BackRef = uint32_t;
inline constexpr bool IsTaggedBackRef(BackRef value) {
    return (value & 1) != 0;
}
// Segment ids are the front end's 16-bit numbers; -1 none.
using SegmentId = int16_t;
// One bit per hardware register or register part.
using RegisterSet = uint32_t;

// Records the interface passes by pointer; their layouts are the core's.
struct TreeNode;
struct LabelHandle;
struct OperandName;
struct SelectRecord;
struct DecimalValue;
struct ChoiceRecord;
// The layer's calling-convention record; the core reads it only through
// the Host family.
struct AuxRecord;

// The two leaves of GenDuplicate (a static record, overwritten by the next
// call).
struct TreePair {
    TreeNode* first;
    TreeNode* second;
};
