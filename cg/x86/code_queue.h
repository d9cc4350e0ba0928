// The object-code queue as the encoder and the record writer see it: what
// they append and the label bookkeeping they call.  The queue itself, jump
// spans and the emission driver implement these.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct CodeRecord;

// ---- The queue
void AppendQueueEntry(const CodeRecord* record);
void QueueCallToLabel(LabelHandle* label, bool full_far_form, bool far, uint8_t extra_class_bits);
void MarkLabelKeep(LabelHandle* label);
void QueueLabelDone(LabelHandle* label);
LabelHandle* ReleaseLabel(LabelHandle* label);

// ---- Jump spans: the writer of OC_CALL, OC_JCOND and OC_JMP records
void WriteJumpRecord(const CodeRecord* record);
// The target field: kind is the writer's location kind, class_bits the
// record's modifier bits (OC_FAR).
void WriteJumpTarget(LabelHandle* label, int kind, bool self_relative, uint8_t class_bits);

// ---- The emission driver: padding, branches and the special emitters
void WritePaddingBytes(uint32_t n);
void EmitBranch(Instruction* ins);
void EncodeCall(Instruction* ins);
void EncodeIndirectCallMemory(Instruction* ins);
void EncodeIndirectCallRegister(Instruction* ins);
void EncodeIndirectJumpMemory(Instruction* ins);
void EncodeRegisterJump(Instruction* ins);
void EncodeRuntimeCall(Instruction* ins);
void EncodeX87Function(Instruction* ins);
void EncodeCheckedFdiv(Instruction* ins);
void EncodePowerOfTwoDivide(Instruction* ins);
