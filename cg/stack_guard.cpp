// The stack guard and the once-per-routine report.
#include "cg/stack_guard.h"

#include <pthread.h>

#include <cstdint>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/options.h"

namespace {

// Runs work on a thread whose stack size is known, so that deep recursion can be stopped before
// the stack runs out. RunOnGuardedStack starts the thread, ThreadMain records its lower bound, and
// CallWithStackGuard compares the remainder with the margin. A separate flag limits a report to
// one per routine until ResetRoutineReport clears it.
thread_local uintptr_t stack_low = 0;  // the guarded thread's lowest address
size_t margin = 64 * 1024;
bool reported = false;

struct Start {
    void (*routine)(void*);
    void* argument;
    size_t bytes;
};

void* ThreadMain(void* p) {
    auto* start = static_cast<Start*>(p);
    int here;
    // The stack grows downward from about here. The 4096 bytes allow for what the thread has
    // already used above this frame.
    stack_low = reinterpret_cast<uintptr_t>(&here) - start->bytes + 4096;
    start->routine(start->argument);
    return nullptr;
}

}  // namespace

bool RunOnGuardedStack(void (*routine)(void*), void* argument, size_t bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, bytes);
    Start start{routine, argument, bytes};
    pthread_t thread;
    bool made = pthread_create(&thread, &attr, ThreadMain, &start) == 0;
    pthread_attr_destroy(&attr);
    // start lives in this frame, so the thread must finish before the function returns.
    if (made) pthread_join(thread, nullptr);
    return made;
}

size_t StackRemaining() {
    // Threads not started by ThreadMain have no bound, and the guard lets them pass.
    if (stack_low == 0) return SIZE_MAX;
    int here;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    return sp > stack_low ? sp - stack_low : 0;
}

void SetStackGuardMargin(size_t bytes) {
    margin = bytes;
}

void* CallWithStackGuard(void* (*routine)(void*), void* argument) {
    if (StackRemaining() < margin) HostFatalError("No memory to save stack");
    return routine(argument);
}

void ReportRoutineOnce(int kind) {
    if (reported || (cg_options.switches & SW_NO_OPTIMISATION) != 0) return;
    reported = true;
    HostMessage(static_cast<HostMessageKind>(kind),
                routine.proc != nullptr ? routine.proc->symbol : 0);
}

void ResetRoutineReport() {
    reported = false;
}
