// Multi-way branches: a SelectRecord collects case ranges; the selector's
// tree then picks the cheapest of a scan table, a jump table and a tree of
// compares.  Counts of case values are 64-bit: CASE (:-1) alone holds 2^31.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct CaseRange {
    CaseRange* next;
    int32_t low;
    int32_t high;
    uint64_t count;  // high - low + 1
    LabelHandle* label;
};

struct SelectRecord {
    CaseRange* head;
    LabelHandle* other;  // the default label, or none
    int32_t low;         // the bounds once sorted
    int32_t high;
    uint64_t total;          // the number of case values
    const TypeRecord* type;  // the select type while the select is built
};

// 0 equal, -1 a first, 1 b first, signed when the select type is.
int CompareCaseValues(const SelectRecord* select, int32_t a, int32_t b);
// The number of compare steps after merging: runs of ranges that follow
// each other without a gap and share a target.
uint32_t CountSelectRuns(const SelectRecord* select);
