// Whether two operands may share storage, and the cost rule and segment
// test of string operations.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

bool TestOperandOverlap(const OperandName* first, const OperandName* second);
// Operand `index` is indexed through a name the result overlaps.
bool IndexUsesResult(const Instruction* ins, int index);
bool IsStringFormCheaper(uint32_t bytes);
bool StringOpKeepsSegments(const Instruction* ins);
