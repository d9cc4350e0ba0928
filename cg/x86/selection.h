// Instruction selection: the table of an instruction, its operand-class
// mask, the verify conditions and register classes of candidate entries,
// and the walk that selects every instruction of a routine.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"
#include "cg/x86/selection_tables.h"

// Internal errors of selection.
inline constexpr uint32_t IE_NO_SELECTION = 52;
inline constexpr uint32_t IE_VERIFY_CODE = 53;

// Selection states of head.state.
inline constexpr uint8_t SEL_NOT_SELECTED = 0, SEL_UNDECIDED = 1, SEL_SELECTED = 2;

const SelectionEntry* LookupSelectionTable(Instruction* ins);
const SelectionEntry* LookupOpcodeTable(uint8_t table);
uint32_t ComputeOperandClassMask(Instruction* ins, bool* indexed);
bool VerifyTableEntry(uint8_t verify, Instruction* ins);
bool ApplyRegisterClass(Instruction* ins, const SelectionEntry* entry, uint32_t mask);
uint8_t ConditionResultRegisterList(const Instruction* ins);
Instruction* SelectInstruction(Instruction* ins);
Instruction* SelectAndReduce(Instruction* ins);
// The walk over a list of blocks (ReselectAllEntries walks the routine's).
int ReselectBlocks(BasicBlock* first, int finish);
bool AreSameStackAddress(OperandName* a, OperandName* b);
bool IsPowerOfTwoOperand(const OperandName* name, TypeClass type_class);
uint32_t GetTimingWord(const Instruction* ins);
bool UsesCatchAllCompareEntry(const Instruction* ins);

// A reduction: rewrites the instruction and answers the instruction to
// continue from (the instruction itself, unchanged, when it does not apply).
Instruction* RunReduction(Instruction* ins);
