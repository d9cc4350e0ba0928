// Which temporaries may live on the x87 stack and which instructions use
// it: the marks and tests the passes before the x87 walk ask.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

void MarkFpuStackCandidate(OperandName* temp);
bool IsFpuClassOnX87(TypeClass type_class);
bool IsFloatInstruction(const Instruction* ins);
TypeClass GetFloatResultClass(const Instruction* ins);
int CountStackRegisters(RegisterSet set);
