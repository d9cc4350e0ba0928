// Deep recursion in the code generator runs under a stack guard.  Frames
// cannot be moved on this host, so the compilation runs on a thread with a
// large stack of known bounds and the guard measures what is left: below a
// margin the compilation ends with "No memory to save stack".
#pragma once

#include <cstddef>
#include <cstdint>

#include "cg/guarded_stack.h"

// Calls routine(argument) when enough stack remains; fatal otherwise.
void* CallWithStackGuard(void* (*routine)(void*), void* argument);
// Tests: the margin below which the guard fails (default 64 KB).
void SetStackGuardMargin(size_t bytes);

// Reports the current routine's name once per routine with the message
// kind (8 block by block, 9 scoreboarding abandoned, 16 scheduling), unless
// optimisation is off.
void ReportRoutineOnce(int kind);
void ResetRoutineReport();
