// Code records: the record the encoder builds for one instruction, the
// staging buffer of the instruction being encoded, the fix-up escapes that
// stand for bytes known only to the object writer, and the writing of every
// record class when it leaves the object-code queue.
//
// A record is a three-byte header (size, class, length) and its payload.
// Inside code payloads the byte 107 (0x6B) starts an escape: 107 107 is a
// literal 107; 107 K payload [offset] is a fix-up whose field the writer
// emits.  Handles in escapes (symbols, labels, patch records) are 32-bit.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"
#include "cg/x86/code_record.h"
#include "cg/name_tables.h"
#include "cg/options.h"

// ---- Record classes: the core's CodeClass (OC_DEAD 0 to OC_IDATA 15).
inline constexpr uint8_t kEscapeByte = 107;
inline constexpr int kCodeRecordMax = static_cast<int>(kMaxCodeRecord);
inline constexpr int kCodeBufferMax = 128;  // the record the encoder builds

// Internal errors of this file.
inline constexpr uint32_t IE_BAD_RECORD_CLASS = 36;
inline constexpr uint32_t IE_BAD_ESCAPE = 38;

// The option bits every encoding step reads: a 32-bit code segment
// (target bit 0x0800), x87 emulator fix-ups (processor bit 0x80), the
// processor level (low four bits).
inline bool Is32BitCode() {
    return (cg_options.target_switches & 0x0800) != 0;
}
inline bool EmulatorFixups() {
    return (cg_options.processor & 0x80) != 0;
}
inline int ProcessorLevel() {
    return cg_options.processor & 0x0F;
}

// ---- Building the current record
void BeginCodeRecord(uint8_t cls);
void BeginCodeRecordFlagged(uint8_t cls);
// The special-form flag: x87 code (the opcode rows that carry it, and x87
// bytes of inline code); its record is marked OC_FLOATING.
bool IsSpecialFormRecord();
void SetSpecialForm();
void SetCodeRecordClass(uint8_t cls);
void SetOpcodeByte(uint8_t b);
void SetOpcodeWord(uint16_t w);
void StageCodeByte(uint8_t b);
void StageRawByte(uint8_t b);
void StageRawWord(uint16_t w);
void StageRawDword(uint32_t d);
void StageRawPointer(uint32_t handle);
void AppendCodeByte(uint8_t b);
void PrependCodeByte(uint8_t b);
void FlushStagedBytes();
void EndCodeRecord();
// The record being built (tests and the special emitters read it).
const CodeRecord* CurrentCodeRecord();

// Staged bytes the encoder rewrites in place (ModRM, opcode bits).
uint8_t* StagedBytes();
int StagedLength();
int StagedCodeBytes();
// Drops the last staged byte (the accumulator forms have no ModRM).
void DropStagedByte(int index);

// Pending emulator fix-up: 1 FWAIT, 2 plain ESC, 3-8 by segment.
void SetPendingEmulatorKind(uint8_t kind);
uint8_t PendingEmulatorKind();

// ---- Escapes
// Mode 0 the segment of the symbol, 1 its offset, 2 a self-relative offset.
// An aux request below 0 means none.
void StageSymbolFixup(uintptr_t symbol, int32_t aux_request, int32_t offset, int mode);
// The fix-up of a memory operand's symbol by its memory class.
void StageOperandFixup(const OperandName* operand, int32_t offset, bool relative);
// The fix-up of a label known to the back end (kind 2 when defined, 3 else).
void StageLabelFixup(LabelHandle* label, SegmentId segment, int32_t offset, int mode);
void StageSegmentFixup(SegmentId segment);
struct OmfBackpatch;
// A field filled in later; width 1, 2 or 4.
void StagePatchFixup(OmfBackpatch** patch, int width);
void PrependSegmentPrefixEscape(uint8_t kind);
// Patch records travel in escapes as 32-bit handles.
uint32_t RegisterPatchHandle(OmfBackpatch* patch);
OmfBackpatch* PatchFromHandle(uint32_t handle);  // and frees the handle
void ForgetPatchHandles();

// ---- Writing records that leave the queue
void WriteQueueRecord(const CodeRecord* record, const CodeRecord* next_label_record);
LabelHandle* WriteEscapedCode(const uint8_t* bytes, int n);
void WriteCodeBytesIfAny(const uint8_t* bytes, int n);
bool RecordHasPatchEscape(const CodeRecord* record);
void FlushPendingDebugMark();
// Forgets the pending debug mark, the last UNIQUE address and the patch
// handles (code-generator start).
void InitCodeRecords();

// The debug writers' marks (no-ops until the debug information exists).
void NoteDebugProcStart(uint32_t record, uint32_t location);
void NoteDebugBlockStart(uint32_t record, uint32_t location);
void NoteDebugEpilogueStart(uint32_t record, uint32_t location);
void NoteDebugPrologueEnd(uint32_t record, uint32_t location);
void NoteDebugBlockEnd(uint32_t record, uint32_t location);
void NoteDebugProcEnd(uint32_t record, uint32_t location);
void NoteDebugCodeLabel(LabelHandle* label);

// Fix-ups to run-time support routines (by routine number, row + 33): the
// routine's external is declared on first use.  Kinds 1 and 5 are
// self-relative in the first form.
void OmfFixupToRuntimeRoutine(uint32_t routine, int kind);
void OmfFixupToRuntimeRoutineRel(uint32_t routine, int kind, bool self_relative);
