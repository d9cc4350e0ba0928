// Services of the code generator core that selection calls and that are
// not built yet (the routine path's conflicts and the volatility test).
// Declared with their core names; the tests link fakes until the
// routine-path issue lands.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

Conflict* FindConflictAt(Instruction* ins, OperandName* name);
void RestrictConflictClass(Instruction* ins, OperandName* name, uint8_t list);
bool TouchesVolatileOperand(const Instruction* ins);
