// The file's global symbols (subprograms and COMMON blocks) as the
// checking pass left them.  The generating pass sets code generation up at
// its first unit and answers the code generator's questions about the
// whole file (COMMON segments, start-up names of EXTERNAL routines) before
// its later units have declared theirs again.
#pragma once

#include <vector>

struct SymbolEntry;

// At the end of the checking pass; freed with the file.
void RecordFileSymbols();
void FreeFileSymbols();
// In file order.
const std::vector<SymbolEntry*>& FileSymbols();
// The file-wide record of a unit's COMMON block (same name), or null.
SymbolEntry* FileCommonBlock(const SymbolEntry* block);
