// Services of the code generator core and the object writer that
// selection calls and that are not built yet (the routine path's conflicts
// and the volatility test, the placement of constants).
// Declared with their core names; the tests link fakes until the
// routine-path issue lands.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

Conflict* FindConflictAt(Instruction* ins, OperandName* name);
void RestrictConflictClass(Instruction* ins, OperandName* name, uint8_t list);
bool TouchesVolatileOperand(const Instruction* ins);
void DropConflictsOfName(Conflict* conflict);

// Whether the instructions' live information is current, and the
// allocator's try to give a conflict its register at once.
extern bool live_valid;
Conflict* AssignConflictRegister(Conflict* conflict, bool force, OperandName* name);
void UpdateLiveInfoAt(Instruction* first, Instruction* last);

// The object writer's placement of a constant's bytes in static memory: a
// memory name at a new label (the code-to-object issue builds it).
OperandName* PlaceConstantInMemory(const void* bytes, TypeClass type_class);

// The routine path's instruction predicates and flow-graph clean-up.
uint8_t InstructionMayModify(const Instruction* ins, const OperandName* op);
bool HasSideEffects(const Instruction* ins);
void CleanUpFlowGraph();

// The object writer's segments of memory names' handles.
SegmentId OmfGetHandleSegment(uintptr_t handle, uint8_t mem_class);
SegmentId OmfGetCodeSegment();
bool OmfIsFarSegment(SegmentId id);
bool OmfIsSegmentInDataGroup(SegmentId id);
