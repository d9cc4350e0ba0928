// COMPLEX values on the operand stack: one slot holding the address, or
// two slots holding the parts (the imaginary part below, the real part on
// top).  The handlers turn every COMPLEX operation into operations on the
// parts.
#pragma once

#include <cstdint>

#include "cg/gen.h"

struct ComplexParts {
    TreeNode* real;
    TreeNode* imaginary;
};

// 13 for COMPLEX (25), else 14 (EXTENDED is DOUBLE in this build).
TypeCode ComplexPartTypeOf(TypeCode complex_type);
// The imaginary part's address: the address plus the part's length.
TreeNode* ImaginaryPartAddress(TreeNode* address, TypeCode part_type);
// Pushes the parts of the COMPLEX at the address: imaginary, then real.
void PushComplexParts(TreeNode* address, TypeCode complex_type);
// Pops a COMPLEX operand of either form as its parts.
ComplexParts PopComplexParts(TypeCode complex_type);
// A pooled COMPLEX temporary holding the parts; its name.
TreeNode* StoreComplexInTemp(TreeNode* real, TreeNode* imaginary);
// A COMPLEX assignment (91 with a COMPLEX target, whose symbol is read);
// the two stores are pushed for a later 152.
void StoreComplex(const struct SymbolHead* target, TypeCode target_type, TypeCode source_type);
// 239 on a COMPLEX value: each part parenthesised.
void ParenthesizeComplex(TypeCode type);
// The constant 0 of a type.
TreeNode* ZeroOf(TypeCode type);
