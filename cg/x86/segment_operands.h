// The extra trailing segment operand an instruction carries when its
// memory operands need a segment other than the default: kept with the
// operand it belongs to whenever a rewrite moves operands between
// instructions.
#pragma once

#include <initializer_list>

#include "cg/cg_records.h"

bool OperandUsesSegment(const OperandName* op);
bool CarriesSegmentOperand(const Instruction* ins);
void DropSegmentOperand(Instruction* ins);
// Appends a's segment operand (and its flag byte) to b when b has none.
void CopySegmentOperand(const Instruction* a, Instruction* b);
// Copies a's segment operand to b when x needs one; a loses it unless
// `keep` or x is still one of a's own operands or its result.
void MoveSegmentOperand(Instruction* a, Instruction* b, const OperandName* x, bool keep);
void CopySegmentForOperand(Instruction* a, Instruction* b, int index);
void MoveSegmentForOperand(Instruction* a, Instruction* b, int index);
void CopySegmentForResult(Instruction* a, Instruction* b);
void MoveSegmentForResult(Instruction* a, Instruction* b);
// a's segment operand copied to b when any operand of b or its result
// needs one: for the halves a split makes beside a.
void CopySegmentForAnyOperand(const Instruction* a, Instruction* b);
// The result or a source operand needs a segment.
bool InstructionUsesSegment(const Instruction* ins);
// After a rewrite of ins: each instruction it made takes ins's segment
// operand where it touches memory, and ins keeps it only while it does.
void SpreadSegmentOperand(Instruction* ins, std::initializer_list<Instruction*> made);
void DropSegmentIfResultCovers(Instruction* ins);
void DropSegmentIfOperandCovers(Instruction* ins, int index);
