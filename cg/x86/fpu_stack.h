// The x87 register stack: which floating temporaries live on it, their
// stack positions by depth, widened conversions, sine-cosine pairing, and
// the stack-register services.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

inline constexpr uint32_t IE_FPU_STACK_LEFT = 74;

// What the pass keeps between its steps, cleared per routine.
struct FpuStackState {
    bool offered;  // a temporary was offered a stack register
    bool paired;   // a sine and cosine were paired
};
extern FpuStackState fpu_stack_state;

void InitFpuStackSize();
void RunFpuStackPass();
OperandName* StackRegisterName(int i);
bool IsX87RegisterName(const OperandName* name);
int StackPositionOf(const OperandName* name);
bool IsWithinStack(const OperandName* name);
// Extra stack registers a floating function needs while it runs.
int FpuNeeds(uint8_t opcode);

// Conflict and live-information services of the core (the routine path
// builds them).
Conflict* ExtendConflictRange(OperandName* name, BasicBlock* block, Instruction* ins);
uint8_t TryConflictRegister(Conflict* conflict, RegisterSet reg, OperandName* name);
void ComputeLiveInfo();
