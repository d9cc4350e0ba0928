// The emitters of ALLOCATE (70) and DEALLOCATE (71).  The replay reads
// the objects first, each in ALLOCATE with a nested sequence that fills
// its descriptor or length and ends with 82; then P 0 and the flags word;
// then a nested sequence for each clause the flags announce, LOCATION
// before STAT.  The statement processor writes in that order whatever the
// order of the clauses in the source.
#pragma once

#include <cstdint>

#include "frontend/ic_format.h"

struct StatementItem;
struct SymbolHead;

void IcEmitAllocateBegin(bool allocate);
// An object's symbol; in ALLOCATE its nested sequence follows.
void IcEmitAllocateObject(const SymbolHead* object);
// One bound, analysed: its value, then 127 (lower bound of a pair), 128
// (upper bound of a pair) or 129 (single bound) with the array and the
// dimension counted from 1.
void IcEmitAllocateBound(IcOpcode fill, const SymbolHead* array, int dimension,
                         StatementItem* bound);
// The length of a CHARACTER*(*) scalar, analysed: its value, then 243.
void IcEmitAllocateLength(const SymbolHead* variable, StatementItem* length);
// 82: the end of a nested sequence.
void IcEmitNestedEnd();
// The end of the object list (P 0) and the flags word (IC_ALLOC_...).
void IcEmitAllocateFlags(uint16_t flags);
// The LOCATION value, analysed: the replay takes it as an INTEGER, so a
// shorter integer is widened first.
void IcEmitAllocateLocation(StatementItem* value);
// The STAT= variable: its address.
void IcEmitAllocateStat(const SymbolHead* variable);
