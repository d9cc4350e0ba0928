// Parts of operands: the low and high halves of any operand kind, the
// offset and segment parts of far pointers, parts at a byte offset, and
// the half and unsigned classes of a type class.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

inline constexpr uint32_t IE_ADDRESS_KIND = 44;
inline constexpr uint32_t IE_PART_CLASS = 129;

TypeClass HalfClassOf(TypeClass type_class);
OperandName* MakeOffsetPartOperand(OperandName* op);
OperandName* MakeSegmentPartOperand(OperandName* op);
OperandName* MakePartAtOffset(OperandName* op, int32_t offset, TypeClass type_class);
// The integer constant holding a floating constant's single image.
OperandName* MakeSingleImageConstant(OperandName* constant);
