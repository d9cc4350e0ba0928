// Block operations through the string instructions (ESI, EDI and ECX)
// and the reductions that make them.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

// A push of a block operand other than memory, a temporary or an indexed
// operand.
inline constexpr uint32_t IE_LONG_PUSH_OPERAND = 51;

// Loads the addresses (and the count when the repeated form pays) before
// the instruction, which becomes the string instruction; answers the
// first instruction inserted.
Instruction* BuildStringOperation(Instruction* ins, OperandName* source, OperandName* destination);
// Whether the string form must load a segment register for the operand.
bool NeedsSegmentSaveForString(OperandName* op);
Instruction* ReduceStringMove(Instruction* ins);
Instruction* ReduceStringCompare(Instruction* ins);
Instruction* ReduceMaybeStringMove(Instruction* ins);
Instruction* ReduceLongPush(Instruction* ins);
Instruction* ReduceLoadFarAddress(Instruction* ins);
