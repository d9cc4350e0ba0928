// The run-time routines generated in line (the CHARACTER moves): their
// records come from pragma texts parsed once per compilation, in the version
// the OS option chooses.
#pragma once

#include <cstdint>

struct SymbolEntry;
struct TreeNode;

enum : int { INLINE_BLAST_EQ = 0, INLINE_BLAST_NE = 1, kInlineRoutineCount = 2 };

// At unit start: the first time parses both texts; every time clears the
// routines' symbols of the unit.
void SetupInlineRoutines();
// The routine's name; its record is the pragma record of that name.
const char* InlineRoutineName(int routine);
// GenInitCall for the routine, at the call type 18; its symbol is made on
// first use in the unit with the pragma record of its name.
TreeNode* GetInlineRoutine(int routine);
// After the replay: the unit's symbols of the routines go.
void ReleaseInlineRoutineSymbols();
// At the end of the file, with the pragma records.
void ForgetInlineRoutines();
