// The compilation's own thread: a large stack whose bounds are known, so the
// code generator's stack guard can measure what is left.  A library of its
// own, since the front end starts the thread and links nothing else of the
// code generator.
#pragma once

#include <cstddef>

// A stack large enough for the deepest trees the compiler accepts.
constexpr size_t kGuardedStackBytes = 64u * 1024 * 1024;

// Runs routine(argument) on a new thread with a stack of `bytes`, whose
// bounds the guard then knows; false when the thread could not be made.  An
// exception leaving the routine is raised again on the calling thread.
bool RunOnGuardedStack(void (*routine)(void*), void* argument, size_t bytes);
// Bytes of stack left below the current frame (SIZE_MAX when unknown).
size_t StackRemaining();
