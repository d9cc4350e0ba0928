// The run-time routines generated in line (the CHARACTER moves): their
// records come from pragma texts parsed once per compilation, in the version
// the OS option chooses.
#pragma once

#include <cstdint>

struct SymbolEntry;

enum : int { INLINE_BLAST_EQ = 0, INLINE_BLAST_NE = 1, kInlineRoutineCount = 2 };

// At unit start: the first time parses both texts; every time clears the
// routines' symbols of the unit.
void SetupInlineRoutines();
// The routine's name; its record is the pragma record of that name.
const char* InlineRoutineName(int routine);
// At the end of the file, with the pragma records.
void ForgetInlineRoutines();
