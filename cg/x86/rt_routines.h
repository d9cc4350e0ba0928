// Run-time support routines: the table of rows, their names (alternate
// names when EBX is reserved), the label and object-index caches, and the
// lookup of the routine that replaces an instruction.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

inline constexpr uint32_t kRtRoutineCount = 134;
// Routine numbers are rows + 33.
inline constexpr uint32_t kRtRoutineBase = 33;
inline constexpr uint32_t IE_NO_RT_ROUTINE = 21;
// A row outside the table given to the caches or the name lookup.
inline constexpr uint32_t IE_RT_ROW = 141;

struct RtRoutineRow {
    const char* name;
    uint8_t opcode;
    uint8_t type_class;  // a TypeClass, or kNoRtClass
    uint8_t left, right, result;
};
inline constexpr uint8_t kNoRtClass = 0xff;

const RtRoutineRow& GetRtRoutineRow(uint32_t row);
uint32_t FindRtRoutineForIns(const Instruction* ins);
// The row FindRtRoutineForIns (or the conversion lookup) found last.
uint32_t CurrentRtRoutineRow();
void SetCurrentRtRoutineRow(uint32_t row);
uint32_t GetRtRoutineObjIndex(uint32_t row);
void SetRtRoutineObjIndex(uint32_t row, uint32_t index);
LabelHandle* GetRtRoutineLabel(uint32_t row);
uint32_t GetRtRoutineNumber(const LabelHandle* label);
// A constant gets a memory home (placed once per class); other operands
// are answered unchanged.
OperandName* MakeMemoryConstant(OperandName* op, TypeClass type_class);
