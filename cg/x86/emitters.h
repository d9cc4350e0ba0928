// The encoder's fixed byte sequences that the prologue, the epilogue and
// the call code emit straight into the object-code queue, each one code
// record.  Registers are register sets; a patched field answers the
// object writer's back-patch that later receives its value.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct OmfBackpatch;

void EmitPushPopRegister(RegisterSet reg, bool push);
void EmitPushSegmentRegister(RegisterSet seg);
void EmitPopSegmentRegister(RegisterSet seg);
void EmitMoveRegister(RegisterSet from, RegisterSet to);
void EmitLeave();
void EmitEnter(uint32_t size, uint32_t level);
OmfBackpatch* EmitEnterPatched(uint32_t level);
OmfBackpatch* EmitSubImmediatePatched(RegisterSet reg);
void EmitPushImmediate(int32_t value);
OmfBackpatch* EmitPushImmediatePatched();
void EmitAddImmediate(RegisterSet reg, int32_t value);
void EmitSubImmediate(RegisterSet reg, int32_t value);
void EmitAndImmediate(RegisterSet reg, int32_t value);
// LEA reg, [base + displacement].
void EmitLoadAddressFromFrame(RegisterSet reg, RegisterSet base, int32_t displacement);
void EmitStackTouch(RegisterSet reg, bool flag);
void EmitFramePrologue();
void EmitFrameEpilogue();
void EmitLoadDsPrologue();
void EmitLoadDsEpilogue();
void EmitLoadDataSegment(RegisterSet reg);
void EmitPushAll();
void EmitPopAll();
void EmitClearDirection();
void EmitFstpMemory(OperandName* operand);
// Writes the 16:16 entry thunk at `entry` and answers the new label of the
// 32-bit body.
LabelHandle* EmitFar16EntryThunk(LabelHandle* entry, uint32_t param_bytes, bool pops);
