// Exact decimal constants: every constant of the code generator is kept as
// its digits and an exponent, so folding and range tests never go through
// the host's floating point.  The FORTRAN layer uses the library directly.
#pragma once

#include <cstddef>
#include <cstdint>

// value = 0.d1 d2 d3 ... x 10^exponent.  Zero is sign 0, exponent 1, "0".
// A normalised value has no leading or trailing zero digits and at most 33
// digits.  The digits (ASCII, zero-terminated) follow the record.
struct DecimalValue {
    int32_t exponent;
    uint32_t count;
    uint32_t size;  // bytes allocated for the digits
    int8_t sign;    // 1, -1 or 0
    char* digits() { return reinterpret_cast<char*>(this + 1); }
    const char* digits() const { return reinterpret_cast<const char*>(this + 1); }
};

inline constexpr uint32_t kDecimalMaxDigits = 33;

// Storage.  The client's hooks allocate and free the library's memory.
using DecimalAllocHook = void* (*)(size_t bytes);
using DecimalFreeHook = void (*)(void* block, size_t bytes);
void InitDecimalLibrary(DecimalAllocHook alloc, DecimalFreeHook free);
bool EmptyDecimalFreeList();  // true when anything was given back
DecimalValue* AllocDecimal(uint32_t digit_count);
void FreeDecimal(DecimalValue* value);
DecimalValue* CopyDecimal(const DecimalValue* value);

// Text.
DecimalValue* ParseDecimalText(const char* begin, const char* end);
// [-]d.dddE[-]nnn, always terminated inside the buffer.
void FormatDecimal(const DecimalValue* value, char* buffer, size_t length);

// Arithmetic: new values, operands unchanged (NegateDecimal works in place).
DecimalValue* AddDecimals(const DecimalValue* a, const DecimalValue* b);
DecimalValue* SubtractDecimals(const DecimalValue* a, const DecimalValue* b);
DecimalValue* MultiplyDecimals(const DecimalValue* a, const DecimalValue* b);
DecimalValue* DivideDecimals(const DecimalValue* a, const DecimalValue* b);
void NegateDecimal(DecimalValue* value);
int CompareDecimals(const DecimalValue* a, const DecimalValue* b);
int GetDecimalSign(const DecimalValue* value);
DecimalValue* TruncateDecimal(const DecimalValue* value);
DecimalValue* RoundDecimal(const DecimalValue* value);

// Integers.
DecimalValue* MakeDecimalFromWord(uint32_t word, bool is_signed);
DecimalValue* MakeDecimalFromSigned(int32_t value);
DecimalValue* MakeDecimalFromUnsigned(uint32_t value);
DecimalValue* MakeDecimalFromInt32(int32_t value);
DecimalValue* MakeDecimalFromUint32(uint32_t value);
DecimalValue* MakeDecimalFromUint64(uint32_t low, uint32_t high);
DecimalValue* MakeDecimalFromInt64(uint32_t low, uint32_t high);
int32_t ConvertDecimalToInt16(const DecimalValue* value);
int32_t ConvertDecimalToInt32(const DecimalValue* value);
// Both words 0 unless the value fits 64 bits signed or unsigned.
void ConvertDecimalToInt64(const DecimalValue* value, uint32_t* low, uint32_t* high);

// Range tests: true only for integral values inside the range.
bool CheckDecimalFitsInt8(const DecimalValue* value);
bool CheckDecimalFitsInt16(const DecimalValue* value);
bool CheckDecimalFitsInt32(const DecimalValue* value);
bool CheckDecimalFitsInt64(const DecimalValue* value);
bool CheckDecimalFitsUint8(const DecimalValue* value);
bool CheckDecimalFitsUint16(const DecimalValue* value);
bool CheckDecimalFitsUint32(const DecimalValue* value);
bool CheckDecimalFitsUint64(const DecimalValue* value);
bool CheckDecimalFits32Bits(const DecimalValue* value);
bool CheckDecimalFitsSize(const DecimalValue* value, uint32_t size);
bool CheckDecimalFitsSigned(const DecimalValue* value, uint32_t size);
bool CheckDecimalFitsUnsigned(const DecimalValue* value, uint32_t size);

// The target's binary float image of 4, 8 or 10 bytes, least significant
// byte first; other lengths store nothing.
void ConvertDecimalToFloatBytes(const DecimalValue* value, void* buffer, size_t length);
