// The FORTRAN run-time library's routines as the handlers call them: a
// symbol made on first use in a unit, and a call tree ready for its
// arguments.
#pragma once

#include <cstdint>

struct AuxRecord;
struct SymbolHead;
struct TreeNode;

enum : uint16_t {
    RT_SUBSCRIPT = 76,
    RT_SET_LINE = 80,
    RT_SET_MODULE = 81,
    RT_ADV_FILL_HI = 101,
    RT_ADV_FILL_HI_LO1 = 102,
};

// GenInitCall for routine n; its symbol is made on first use in the unit.
TreeNode* LookupRuntimeRoutine(uint16_t n);
// At unit start; after the replay the symbols go.
void ClearRuntimeRoutineSymbols();
void ReleaseRuntimeRoutineSymbols();
// The aux record of a run-time routine's symbol, or null for another.
AuxRecord* FindRuntimeRoutineAux(const SymbolHead* symbol);
// At the end of the source file.
void FreeRuntimeRoutineRecords();
