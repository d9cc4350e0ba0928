// Reductions: rewrites of an instruction that the tables cannot generate
// into simpler instructions, each selected again.  The table has a slot
// per R_ number; a slot not built yet is null.  A reduction answers the
// instruction selection continues from; one that does not apply answers
// its instruction with its selection state set back to selected, so that
// the next fitting entry is taken.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

using ReductionRoutine = Instruction* (*)(Instruction* ins);

// The routine of a reduction number, null for a slot not built yet.
ReductionRoutine ReductionSlot(uint8_t reduction);
// Sets the class from the base class through the half class and clears
// the selection (the instruction is looked up again).
void ResetInsSelection(Instruction* ins);
void SetInsClassAndReselect(Instruction* ins, TypeClass type_class);
