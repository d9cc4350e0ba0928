// The fixed sequences the prologue, epilogue, call and x87 code emit, each
// as one code record straight into the object-code queue.  Registers are
// register sets; stack indexes are i of ST(i).
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct OmfBackpatch;

void EmitPushPopRegister(RegisterSet reg, bool push);
void EmitPushSegmentRegister(RegisterSet segment);
void EmitPopSegmentRegister(RegisterSet segment);
void EmitXorRegisters(RegisterSet a, RegisterSet b);
void EmitNegateRegister(RegisterSet reg);
void EmitMoveRegister(RegisterSet from, RegisterSet to);
void EmitLeave();
void EmitEnter(uint32_t size, uint8_t level);
// The patched forms answer the patch record of their field, filled in once
// the frame size is known.
OmfBackpatch* EmitEnterPatched(uint8_t level);
OmfBackpatch* EmitSubImmediatePatched(RegisterSet reg);
OmfBackpatch* EmitMoveImmediatePatched(RegisterSet reg);
OmfBackpatch* EmitLoadFrameAddressPatched(RegisterSet reg, RegisterSet base);
void EmitPushFrameWord(int8_t displacement);
void EmitPushImmediate(int32_t value);
void EmitAddImmediate(RegisterSet reg, int32_t value);
void EmitSubImmediate(RegisterSet reg, int32_t value);
void EmitAndImmediate(RegisterSet reg, int32_t value);
void EmitLoadX87Operand(const OperandName* operand);
void EmitFldMemory(const OperandName* operand);
void EmitFstpMemory(const OperandName* operand);
void EmitFldRegister(uint8_t i);
void EmitFstpRegister(uint8_t i);
void EmitFxch(uint8_t i);
void EmitFldz();
void EmitFld1();
void EmitStackTouch(RegisterSet reg, bool flag);
void EmitFramePrologue();
void EmitFrameEpilogue();
void EmitLoadDsPrologue();
void EmitLoadDsEpilogue();
void EmitLoadDataSegment(RegisterSet reg);
// The status word of an x87 compare into the flags.  The memory form (below
// processor level 2, or with emulator fix-ups below level 3) goes through
// the status temporary when one is given, else through the word below ESP.
void EmitFpuStatusToFlags(const OperandName* status_temp = nullptr);
// The same sequence after the instruction in the record being built.
void AppendFpuStatusToFlags(const OperandName* status_temp = nullptr);
// Sequences the prologue and epilogue emit beyond the encoder's table.
OmfBackpatch* EmitPushImmediatePatched();
// LEA reg, [base + displacement].
void EmitLoadAddressFromFrame(RegisterSet reg, RegisterSet base, int32_t displacement);
void EmitPushAll();
void EmitPopAll();
void EmitClearDirection();
// Writes the 16:16 entry thunk at `entry` and answers the new label of the
// 32-bit body.
LabelHandle* EmitFar16EntryThunk(LabelHandle* entry, uint32_t param_bytes, bool pops);
