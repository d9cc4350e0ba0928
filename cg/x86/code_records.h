// Code records: the record the encoder builds, its fix-up escapes, and the
// writing of each record class to the object file.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct CodeRecord;
struct OmfBackpatch;

// ---- Building the record of one instruction
void BeginCodeRecord(uint8_t cls);
void BeginCodeRecordFlagged(uint8_t cls);
void SetCodeRecordClass(uint8_t cls);
void SetOpcodeByte(uint8_t b);
void SetOpcodeWord(uint16_t w);
void StageCodeByte(uint8_t b);
void AppendCodeByte(uint8_t b);
void PrependCodeByte(uint8_t b);
void StageRawByte(uint8_t b);
void StageRawWord(uint16_t w);
void StageRawDword(uint32_t d);
void StageRawPointer(uint32_t handle);
void FlushStagedBytes();
void EndCodeRecord();

// ---- Fix-up escapes
void StageSymbolFixup(uintptr_t symbol, int aux_request, int32_t offset, int mode);
void StageOperandFixup(const OperandName* operand, int32_t offset, bool relative);
void StageSegmentFixup(SegmentId segment);
void StagePatchFixup(OmfBackpatch** patch, int width);
void PrependSegmentPrefixEscape(uint8_t kind);

// ---- Writing
void WriteQueueRecord(const CodeRecord* rec, const CodeRecord* next_label_record);
LabelHandle* WriteEscapedCode(const uint8_t* bytes, uint32_t n);
void WriteCodeBytesIfAny(const uint8_t* bytes, uint32_t n);
bool RecordHasPatchEscape(const CodeRecord* rec);
