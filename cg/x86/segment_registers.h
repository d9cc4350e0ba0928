// Segments of memory operands: which segment register holds a symbol's
// segment, the segment operands instructions carry when they need an
// override, indexed forms the 386 can address, data rebased on EBX, and
// thread-local variables lowered into address arithmetic.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

inline constexpr uint32_t IE_SEGMENT_OF_INDEX = 22;
inline constexpr uint32_t IE_TLS_SCALE = 134;

// Target switch bits read here.
inline constexpr uint32_t TSW_FLAT = 0x0020;
inline constexpr uint32_t TSW_FS_FLOATS = 0x0040;
inline constexpr uint32_t TSW_GS_FLOATS = 0x0080;
inline constexpr uint32_t TSW_ES_FLOATS = 0x0100;
inline constexpr uint32_t TSW_FAR_STACK = 0x0200;  // SS may differ from the data segment
inline constexpr uint32_t TSW_DS_FLOATS = 0x0400;
inline constexpr uint32_t TSW_EBX_DATA_BASE = 0x1000;
inline constexpr uint32_t TSW_TLS_ARRAY = 0x00800000;

// The segment-operand marks on a conflict, in the core's flag word; the
// mark of a conflict already restricted to index registers has no field
// in the record yet and lives in its spare word.
inline constexpr uint16_t CONFLICT_INDEX_TEMP = CONFLICT_NEEDS_INDEX;  // made for an address form
inline constexpr uint16_t CONFLICT_WANTS_SEGMENT = CONFLICT_SEGMENT;
inline constexpr uint16_t CONFLICT_PLACED = CONFLICT_SEGMENT_NEXT;
inline constexpr uint16_t CONFLICT_HOLDS_SEGMENT = CONFLICT_SEGMENT_TEMP;
inline constexpr uint16_t CONFLICT_LOADED_FOR_SEGMENT = CONFLICT_SEGMENT_MOVED;
inline constexpr uint16_t CONFLICT_SEGMENT_MARKS = 0x1e00;
inline constexpr uint32_t CONFLICT_SPARE_INDEX_ONLY = 0x40;

// Pointer type codes of an address.
inline constexpr uint16_t kFarDataPointer = 8, kFarPointer = 9, kFarCodePointer = 11,
                          kNearCodePointer = 12, kDefaultDataPointer = 20;

// Run-time routine numbers of the thread-local helpers.
inline constexpr uint32_t kRtTlsIndex = 163, kRtTlsArray = 164, kRtTlsRegion = 165;

// Segment of a symbol.
bool IsFar16Symbol(SymbolRef symbol);
RegisterSet FindSegmentRegisterOfSymbol(uintptr_t symbol, uint8_t mem_class);
bool IsSymbolInCodeSegment(const OperandName* name);
bool IsSymbolInDefaultSegment(const OperandName* name);
uint16_t GetSymbolAddressType(const OperandName* name);

// Segment operands.
OperandName* MakeSegmentConstant(const OperandName* name, const OperandName* base, uint8_t kind);
OperandName* MakeSegmentOfMemName(const OperandName* name);
OperandName* MakeDefaultDataSegment();

// Memory-reference fix-ups.
bool GetSegmentSymbol(OperandName** slot);
bool OperandNeedsSegmentOverride(const OperandName* op);
// The slot of the operand that needs a segment, null for none.
OperandName** FindOperandNeedingSegment(Instruction* ins);
void MarkMoveChains();
TypeClass FloatClassOfInstruction(const Instruction* ins);
OperandName* FoldSegmentIntoIndex(OperandName* op, RegisterSet segment);

// Indexed forms.  Slot -1 is the result.
OperandName* LoadIndexedOperand(Instruction* ins, OperandName* indexed);
OperandName* FindIllegalIndexedOperand(Instruction* ins);
void LoadMemoryBasedIndexes(Instruction* ins);

// Data based on EBX.
extern bool ebx_data_base_used;  // per object file
void PrepareEbxDataBase();
void RebaseDataOnEbx();

// Thread-local access.
OperandName* MakeRuntimeSymbolOperand(uint32_t routine_number);
OperandName* LowerThreadLocalAccess(Instruction* ins, OperandName* name, TypeClass type_class);
void LowerThreadLocalOperands(Instruction* ins);
OperandName* LowerThreadLocalOperand(Instruction* ins, OperandName* op);
OperandName* BuildTlsAccessSequence(Instruction* ins, OperandName* name, TypeClass type_class);
OperandName* BuildTlsRegionAccess(Instruction* ins, OperandName* name, TypeClass type_class);
void EmitTlsRegionCall(OperandName* thread_data);
// Forgets the routine's thread-data temporary (a new routine starts).
void ResetThreadDataTemp();
