// Deep recursion in the code generator runs under a stack guard.  Frames
// cannot be moved on this host, so the compilation runs on a thread with a
// large stack of known bounds and the guard measures what is left: below a
// margin the compilation ends with "No memory to save stack".
#pragma once

#include <cstddef>
#include <cstdint>

// Runs routine(argument) on a new thread with a stack of `bytes`, whose
// bounds the guard then knows; false when the thread could not be made.
bool RunOnGuardedStack(void (*routine)(void*), void* argument, size_t bytes);
// Calls routine(argument) when enough stack remains; fatal otherwise.
void* CallWithStackGuard(void* (*routine)(void*), void* argument);
// Bytes of stack left below the current frame (SIZE_MAX when unknown).
size_t StackRemaining();
// Tests: the margin below which the guard fails (default 64 KB).
void SetStackGuardMargin(size_t bytes);

// Reports the current routine's name once per routine with the message
// kind (8 block by block, 9 scoreboarding abandoned, 16 scheduling), unless
// optimisation is off.
void ReportRoutineOnce(int kind);
void ResetRoutineReport();
