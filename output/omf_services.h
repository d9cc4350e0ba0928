// What the code generator core asks of the object and debug output: the
// object file's life, segments and locations, static data, labels'
// reference lists and the debug-information front.  The writer implements
// these; the core's library does not link it (programs do).
#pragma once

#include <cstdint>

#include "cg/cg_records.h"
#include "output/debug_front.h"
#include "output/omf_object.h"


// ---- The object file and module
void OmfInit();
bool OmfOpenObjectFile();
void OmfWriteHeader();
void OmfFinishModule();
bool OmfFlushNames();  // a memory-recovery hook

// ---- Segments and locations
void OmfDefineSegment(SegmentId id, uint32_t attributes, const char* name, uint32_t alignment,
                      const char* class_override);
void OmfCloseSegment(SegmentId id);
SegmentId OmfSetCurrentSegment(SegmentId id);  // answers the previous one, -1 none
SegmentId OmfGetCurrentSegment();
SegmentId OmfGetCodeSegment();  // 0x7FFF while none is defined
SegmentId OmfGetConstSegment();
// The 16-bit code segment of 16:16 entry thunks, defined on first use.
SegmentId OmfGetText16Segment();
bool OmfHasCodeSegment();
void OmfBeginRoutineSegment(SymbolRef routine);
// Before a routine's label is placed: a COMDAT routine, or one after an open
// COMDAT, starts with the queue written out.
void OmfFlushBeforeRoutineLabel(SymbolRef routine);
// The object-code queue written out into the current segment (the queue's,
// called by the writer before a segment switch or close).
void DrainCodeQueue();
// What the static data sends through the queue (constants kept in code).
void QueueSelectTableMark(bool starts);
void QueueLabel(LabelHandle* label, uint32_t alignment);
void QueueByteData(const uint8_t* bytes, uint32_t n);
// The queue's label services the writer calls at COMDATs.
void SetLabelSymbol(LabelHandle* label, uintptr_t sym);
void ResetLabelsForObject();
uint32_t OmfGetLocation();
void OmfMoveLocation(uint32_t offset);
void OmfAdvanceLocation(uint32_t count);
bool OmfIsHandleInReadOnlySegment(uintptr_t symbol, uint8_t mem_class);
LabelRefList* OmfNewLabelRefList();
void OmfFreeLabelRefList(LabelRefList* list);

// ---- What the x86 back end asks: the segment of a memory name's handle
// by its class (0 symbol, 1 constant label, 2 back handle, 3 to 5 labels in
// code), and the code generator's constants placed in memory.
SegmentId OmfGetHandleSegment(uintptr_t handle, uint8_t mem_class);
bool OmfIsCodeHandle(uintptr_t handle, uint8_t mem_class);
bool OmfIsFarSegment(SegmentId id);
OperandName* PlaceConstantInMemory(const void* bytes, TypeClass type_class);
// An exported routine's export comment (the prologue's); a linker reference
// of a call through a pointer, written at the code segment's next label.
void OmfWriteExpdef(SymbolRef symbol, uint32_t param_words);
void OmfNoteLinkerReference(uintptr_t symbol);

// ---- Static data at the current location
void AlignData(uint32_t alignment);
void EmitDataBytes(uint32_t count, const void* bytes);
void EmitDataRepeatedByte(uint32_t count, uint8_t byte);
void EmitDataHandleAddress(BackHandle* handle, uint32_t offset, const TypeRecord* type);
void EmitDataLabel(LabelHandle* label, SegmentId segment);
void EmitDataSymbolAddress(SymbolRef symbol, const TypeRecord* type, uint32_t offset);

// ---- Debug-information front
void InitDebugInfo();
void FiniDebugInfo();
uint32_t AddSourceFile(const char* name);
OperandName* NoteDebugRegisterAssignment(OperandName* reg_name, OperandName* name);
// The entries the FORTRAN layer calls are in output/debug_front.h.
