// The call machinery the handlers share: how an operand on the stack
// becomes an argument of a call tree (GenInitCall ... GenAddParm ... GenCall).
// The CHARACTER and I/O handlers pass their operands through these too.
#pragma once

#include <cstdint>

#include "cg/gen.h"

struct SymbolEntry;

// An argument passed by reference: an address goes unchanged, a COMPLEX
// value (two slots) is stored into a COMPLEX temporary, any other value
// into a pooled temporary; the address or temporary is answered.  An
// argument kind of 1 to 4 (a variable, an element, a substring, a whole
// array) is an address whatever its tree's type.  `storage` learns whether
// it is a variable's storage leaf (its address, at the value's type).
TreeNode* PopValueArgument(uint16_t ic_type, uint16_t kind = 0, bool* storage = nullptr);

// An argument passed by value: the operand, fetched when it is the
// address of an aggregate, and the type it passes at.
struct ArgumentOperand {
    TreeNode* tree;
    TypeCode type;
};
ArgumentOperand PopArgumentOperand(uint16_t ic_type);

// The type an address or value is passed at: the default data pointer
// for a structure or anything narrower than it, else its own.
TypeCode PromoteArgument(TreeNode* tree);

// A copy of the descriptor in a far-16 descriptor temporary (16-bit
// length, converted pointer); its address.
TreeNode* MakeFar16Descriptor(TreeNode* descriptor);

// The type of a subprogram's value: 18 for a SUBROUTINE, a PROGRAM and a
// CHARACTER FUNCTION (whose result travels in its temporary).
TypeCode CalleeResultType(const SymbolEntry* callee);
