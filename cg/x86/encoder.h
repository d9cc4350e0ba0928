// The instruction encoder: one code record per selected instruction.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

void EncodeInstruction(Instruction* ins);
void EncodeOperandModrm(OperandName* operand);
void SetModrmRmFromOperand(OperandName* operand);
uint8_t GetRegisterCode(RegisterSet set);
void EmitSegmentPrefix(RegisterSet segment);
void EmitPushPopRegister(RegisterSet reg, bool push);
