// The one-memory-operand form: an x86 instruction names at most one memory
// operand, so the others go through temporaries; and this build's target
// hooks.
#pragma once

#include "cg/cg_records.h"

inline constexpr uint32_t IE_UNSUPPORTED_OPERATION = 78;
inline constexpr uint32_t IE_UNSUPPORTED_REGISTER = 91;

OperandName* LoadOperandIntoTemp(Instruction* ins, int index, int second);
void StoreResultThroughTemp(Instruction* ins);
void LoadFirstAndStoreThroughTemp(Instruction* ins);
bool TargetHookNoThreeOperand(const Instruction* ins);
Instruction* HookOnRuntimeCall(Instruction* call);
RegisterSet UnsupportedOperationHook();
RegisterSet UnsupportedRegisterHook();
