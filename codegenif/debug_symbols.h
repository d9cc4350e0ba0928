// Debug information of FORTRAN symbols: the debug types the debug front
// asks for, built from a symbol's type, dimensions and structure, and the
// debug symbols of a unit's variables with their locations (D2 only).
#pragma once

#include <cstdint>

struct SymbolEntry;
struct SymbolHead;

// A new compilation: no debug type is made yet.
void ResetDebugSymbols();
// A new unit: its COMMON blocks are described afresh.
void ResetUnitDebugSymbols();

// The debug type of a symbol (a shadow already replaced by its symbol);
// `location` (a description's handle, may be null) may be made indirect,
// and the answer's location holds its own reference.
uint32_t DebugTypeOfHostSymbol(const SymbolHead* symbol, uint32_t* location);
// The value type of a function's result.
uint32_t DebugResultTypeOfHostSymbol(const SymbolHead* symbol, uint32_t* location);

// With D2, right after the unit's storage is defined (not BLOCK DATA).
void DefineDebugSymbols(const SymbolEntry* unit);
