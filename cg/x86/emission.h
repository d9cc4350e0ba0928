// The emission driver and the special emissions the encoder hands over:
// labels with their alignment, line marks, block-end transfers, branches,
// padding, pragma code and the fixed x87 and division sequences.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

uint32_t ChooseLabelAlignment(int depth);
uint32_t QueueLineIfChanged(uint32_t line, uint32_t last, bool at_label);
uint32_t NextLineNumber(uint32_t ins_line, uint32_t current);
void WritePaddingBytes(uint32_t n);
void EmitBranch(Instruction* ins);
void EmitConditionalBranch(Instruction* ins);
void EncodeSetCondition(Instruction* ins);
uint8_t ConditionCodeOfInstruction(const Instruction* ins);
uint8_t ReverseCondition(uint8_t cc);
void QueueLabelRef(LabelHandle* label);
void QueueNearCall(LabelHandle* label);
void QueueNearReturn();
void EmitCodeBytes1(uint8_t a);
void EmitCodeBytes2(uint8_t a, uint8_t b);
void EmitCodeBytes4(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
void EmitPushFlags();
void EncodeX87Function(Instruction* ins);
// A division checked against the processor's FDIV flaw (the encoder's).
void EncodeCheckedFdiv(Instruction* ins);
void EncodeCall(Instruction* ins);
// A call whose callee's pragma gives code bytes to put in its place.
bool CallHasInlineCode(const Instruction* ins);
void EncodeRuntimeCall(Instruction* ins);
void EncodeIndirectCallMemory(Instruction* ins);
void EncodeIndirectCallRegister(Instruction* ins);
void EncodeIndirectJumpMemory(Instruction* ins);
void EncodeRegisterJump(Instruction* ins);
void EmitIndirectJump(OperandName* operand);
// Block counting (both option bits): the block's counter record in the
// profiling segment and its 64-bit increment.
bool IsBlockCountingOn();
LabelHandle* MakeBlockCounterRecord(BasicBlock* block, LabelHandle* routine_label);
void EmitBlockCounter(BasicBlock* block, LabelHandle* routine_label);
// Procedure timing, call form: a profiling record (kind, parent record, the
// routine's code address) and the calls of "__PON" at entry, "__POFF" at exit.
LabelHandle* MakeProfileRecord(uint8_t kind, LabelHandle** out_label, LabelHandle* parent,
                               LabelHandle* routine_label);
void EmitProfileEntryCode(LabelHandle* routine_label);
void EmitProfileExitCode(LabelHandle* routine_label);
// After a direct call: its call-site record and the TEST ESP marker.
void EmitTimingCallSite();
// The routine's record is forgotten when its code is done.
void EndProfileRoutine();
// Pragma code: `n` bytes holding 0xFF escapes.
void EmitAuxInlineBytes(const uint8_t* bytes, uint32_t n);
// The options the Parts leave unnamed (tests set them): keep every block-end
// jump; release block labels by their edges' marks.
void SetEmissionOptions(bool keep_all_jumps, bool label_release);
// The block being emitted (its edges name the branch targets).
BasicBlock* CurrentEmissionBlock();
