// Declarations of types, lengths and array shapes: the nine type
// statements (and the typed FUNCTION statement they may begin), DIMENSION,
// the array declarator that COMMON and the STRUCTURE fields share with
// them, and IMPLICIT.  It also owns the rules that map a (type, length)
// pair to a type code and check a length against a type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/structures.h"  // the STRUCTURE statements share the table

struct SymbolEntry;

// ---- array declarators ------------------------------------------------------------

constexpr int kMaxDimensions = 7;  // ANSI X3.9-1978 5.1.1

// Flags of a DimensionRecord.
constexpr uint16_t DR_CONSTANT_LOW_MASK = 0x007f;  // bit i: dimension i has a constant lower bound
constexpr uint16_t DR_LAST_BOUND_ONE = 0x0080;     // in a subprogram, last upper bound 1
constexpr uint16_t DR_ASSUMED_SIZE = 0x0100;       // last upper bound "*"
constexpr uint16_t DR_IO_USED = 0x0200;            // used as an I/O item, format or unit
constexpr uint16_t DR_ADJUSTABLE = 0x0400;         // a bound is an expression
constexpr uint16_t DR_DEFERRED = 0x0800;           // allocatable, colons only
constexpr int kDimensionCountShift = 13;           // bits 13-15: the number of dimensions

struct DimensionBound {
    int32_t lower;
    int32_t upper;  // meaningless for an expression bound: it lives in the block
};

// Hung on an array's `detail` (as a handle) or on a structure field; it is
// allocated with only the bounds it uses.
struct DimensionRecord {
    uint32_t blockPosition;  // stream position of the bound computations, else 0
    uint16_t flags;
    uint32_t elementCount;  // product of the extents of a constant shape
    DimensionBound bounds[kMaxDimensions];
};

inline int DimensionCount(const DimensionRecord* d) {
    return d->flags >> kDimensionCountShift;
}
// Bytes of a record with n dimensions.
inline size_t DimensionRecordSize(int n) {
    return offsetof(DimensionRecord, bounds) + sizeof(DimensionBound) * static_cast<size_t>(n);
}
// The dimension record of an array symbol, or null.
DimensionRecord* DimensionOf(const SymbolEntry* array);
// Elements of an array (1 for a scalar); 0 for adjustable, assumed size or
// deferred shape.
uint32_t ArrayElementCount(const SymbolEntry* array);

// Parses the bounds after a name.  CurrentItem stands on the "(" item
// (whose operand, if any, begins the first bound); on return it stands on
// the item after the ")".  The record is hung on the symbol (flags 0x4020)
// or, for the second form, on the field.
void ParseArrayDeclarator(SymbolEntry* symbol);
void ParseArrayDeclarator(FieldRecord* field);

// Frees the dimension record of an array symbol (the symbol table calls it
// as it frees the unit's entries).
void FreeDimensionRecord(SymbolEntry* symbol);

// ---- types and lengths ----------------------------------------------------------------

// The type code of a (type, length) pair: REAL*8 is DOUBLE PRECISION, INTEGER*2
// is INTEGER*2, and so on.
int NormalizeTypeSize(int typeCode, uint32_t size);
// TY-02 or TY-04 at the "*" when the length is not one of the type's.
bool CheckTypeLength(int typeCode, int64_t length);
// A length specification at CurrentItem ("*n", "*(expr)", CHARACTER "*(*)");
// false when there is none or it is rejected, so that the caller keeps its
// default.
bool ParseTypeLength(int typeCode, uint32_t* length);
// Declares the current name with a type and advances.
void DeclareTypedName(int typeCode);
// A type keyword, an optional length and FUNCTION followed by a function
// name: the name item is split after FUNCTION.
bool IsTypedFunction();
// Per type (or RECORD) statement, before the declarators.
void TypeStatementStart();

// Per unit: the notes of the type and IMPLICIT statements (IMPLICIT NONE
// is the symbol table's).
void ResetDeclarationNotes();
bool TypeStatementSeen();

// ---- statement processors ---------------------------------------------------------------

void ProcTypeStatement(int typeCode);
void ProcCharacter();
void ProcInteger();
void ProcReal();
void ProcDoublePrecision();
void ProcExtendedPrecision();
void ProcComplex();
void ProcDoubleComplex();
void ProcExtendedComplex();
void ProcLogical();
void ProcDimension();
void ProcImplicit();
int ParseImplicitType();
bool ParseImplicitLetter(uint8_t* letter);
