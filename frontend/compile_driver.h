// Compiling the one source file: the passes, the statement loop, program
// units, the protected call and the break flag.
#pragma once

#include "frontend/compile_state.h"  // AbortProtected

// Compiles SourceName; called once per run.
void CompileSourceFile();
// Runs routine under a protected call: 0 when it returned, 1 when it was
// abandoned by AbortProtected.  Calls nest.
int RunProtected(void (*routine)());
// Returns the break flag and clears it.
bool PollBreak();
// Abandons the open program unit (memory exhaustion, fatal errors).
void AbandonUnit();
// Ends the open unit and begins the next one, for a unit statement that
// follows a unit without END.
void RestartUnit();
