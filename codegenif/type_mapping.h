// FORTRAN types as the code generator's type codes: the intermediate code's
// type numbers mapped, the result type of a binary operation, and the
// predicates that tell the replay whether a tree is an address.
#pragma once

#include <cstdint>

// An intermediate-code type number (1 LOGICAL*1 ... 12 STRUCTURE) as a
// code-generator type; anything unknown is 47.
uint16_t MapIcTypeToCgType(uint16_t ic_type);
// The high (bits 8-15) and low (bits 0-7) halves of a type-pair word.
uint16_t MapHighTypeToCg(uint16_t pair);
uint16_t MapLowTypeToCg(uint16_t pair);
// The result type of a binary operation on operands of types a and b.
uint16_t ResultCgType(uint16_t a, uint16_t b);
bool IsUnsignedOrSmallCgType(uint16_t type);
bool IsAggregateCgType(uint16_t type);
// A tree of this type holds an address: the replay fetches through it.
bool IsMemoryCgType(uint16_t type);
uint16_t MapArgumentCgType(uint16_t type);
