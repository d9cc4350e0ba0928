// Numbered internal errors: a broken invariant is reported to the front end
// as an error of the compilation and the raising routine carries on with a
// harmless default.  Also the small byte and bit helpers of the core.
#pragma once

#include <cstddef>
#include <cstdint>

void ReportInternalError(uint32_t number);
// ZCGBLIPON=ALLERRS also reports internal error 2 (memory live at the end).
void SetAllErrorsMode(bool on);
bool AllErrorsMode();
// Clears the occurrence count of internal error 40 (a new compilation).
void ResetInternalErrors();

// Internal errors the core raises.
inline constexpr uint32_t IE_FREEING_LABELS = 1;
inline constexpr uint32_t IE_MEMORY_LIVE = 2;
inline constexpr uint32_t IE_TOO_MANY_OPERANDS = 26;
inline constexpr uint32_t IE_FREQUENT = 40;
inline constexpr uint32_t IE_PROMOTE_OPERATOR = 54;
inline constexpr uint32_t IE_UNARY_OPERATOR = 55;
inline constexpr uint32_t IE_FLOW_OPERATOR = 56;
inline constexpr uint32_t IE_NODE_CLASS = 57;
inline constexpr uint32_t IE_ODD_BACK_HANDLE = 67;
inline constexpr uint32_t IE_TAGGED_BACK_HANDLE = 68;
inline constexpr uint32_t IE_FAR_POINTER_TYPE = 82;
inline constexpr uint32_t IE_DECIMAL_SIZE = 112;
inline constexpr uint32_t IE_TYPE_CLASS = 127;
inline constexpr uint32_t IE_AUX_REQUEST = 130;

// Overlap-safe copy; returns destination + count.
void* CopyBytes(const void* source, void* destination, size_t count);
// True (all bits set) when equal; a count of 0 compares equal.
uint32_t CompareBytes(const void* a, const void* b, size_t count);
// Returns the address of the copied terminating zero.
char* CopyString(const char* source, char* destination);
size_t StringLength(const char* text);
uint32_t CountBits(uint32_t word);
// k for 2^k; -1 when the value is not a power of two.
int Log2OfPowerOfTwo(uint64_t value);
void FillWordArray(uint32_t* words, uint32_t value);  // one word per type class
