// Declarations of types, lengths and array shapes: the nine type
// statements (and the typed FUNCTION statement they may begin), DIMENSION,
// the array declarator that COMMON and the STRUCTURE fields share with
// them, and IMPLICIT.  It also checks a length against a type (the code a
// (type, length) pair stands for is in type_codes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/structures.h"  // the STRUCTURE statements share the table
#include "frontend/symbol_table.h"

struct SymbolEntry;

// ---- array declarators ------------------------------------------------------------
// The dimension record and its readers are the symbol table's
// (symbol_table.h).

// Parses the bounds after a name.  CurrentItem stands on the "(" item
// (whose operand, if any, begins the first bound); on return it stands on
// the item after the ")".  The record is hung on the symbol (flags 0x4020)
// or, for the second form, on the field.
void ParseArrayDeclarator(SymbolEntry* symbol);
void ParseArrayDeclarator(FieldRecord* field);

// ---- types and lengths ----------------------------------------------------------------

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
