// The guarded thread and its stack bounds.
#include "cg/guarded_stack.h"

#include <pthread.h>

#include <cstdint>
#include <exception>

namespace {

thread_local uintptr_t stack_low = 0;  // the guarded thread's lowest address

// Lives on the caller's stack and is shared with the new thread, so RunOnGuardedStack must join
// before it returns or reads raised.
struct Start {
    void (*routine)(void*);
    void* argument;
    size_t bytes;
    std::exception_ptr raised;
};

void* ThreadMain(void* p) {
    auto* start = static_cast<Start*>(p);
    int here;
    // Estimated from this frame's address, with 4096 bytes held back: for a 64 MiB stack,
    // StackRemaining at this depth answers 67108864 - 4096 = 67104768.
    stack_low = reinterpret_cast<uintptr_t>(&here) - start->bytes + 4096;
    try {
        start->routine(start->argument);
    } catch (...) {
        // An exception may not leave a thread: the caller raises it again.
        start->raised = std::current_exception();
    }
    return nullptr;
}

}  // namespace

bool RunOnGuardedStack(void (*routine)(void*), void* argument, size_t bytes) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (pthread_attr_setstacksize(&attr, bytes) != 0) {
        pthread_attr_destroy(&attr);
        return false;
    }
    Start start{routine, argument, bytes, nullptr};
    pthread_t thread;
    bool made = pthread_create(&thread, &attr, ThreadMain, &start) == 0;
    pthread_attr_destroy(&attr);
    if (!made) return false;
    pthread_join(thread, nullptr);
    if (start.raised) std::rethrow_exception(start.raised);
    return true;
}

size_t StackRemaining() {
    // The bound is thread-local, so a thread not started by RunOnGuardedStack still has 0 here.
    if (stack_low == 0) return SIZE_MAX;
    int here;
    uintptr_t sp = reinterpret_cast<uintptr_t>(&here);
    // Clamped at 0, since the unsigned difference would wrap to a huge value once the stack
    // pointer passes the bound.
    return sp > stack_low ? sp - stack_low : 0;
}
