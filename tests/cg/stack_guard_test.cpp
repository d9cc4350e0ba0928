// The stack guard on a thread of known stack: deep recursion under a
// lowered limit ends with the fatal error, and the once-per-routine report.
#include "tests/cg/gen_fixture.h"

#include "cg/blocks.h"
#include "cg/stack_guard.h"

namespace {

// Checks that recursion through CallWithStackGuard stops with a fatal error while there is still
// stack left, that the guard steps aside when the stack's bounds are unknown, and that a routine
// is reported once. Recurse carries its depth in the pointer argument and goes back through the
// guard at each level, leaving the deepest level in depth_reached for the test to read.
int depth_reached = 0;

void* Recurse(void* p) {
    int depth = static_cast<int>(reinterpret_cast<intptr_t>(p));
    // Volatile makes the write and the read of this array real, so a level costs at least 512
    // bytes of stack.
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    depth_reached = depth;
    void* inner = nullptr;
    if (depth < 100000)
        inner =
            CallWithStackGuard(Recurse, reinterpret_cast<void*>(static_cast<intptr_t>(depth + 1)));
    return frame[0] == 0 && inner == nullptr ? nullptr : p;
}

TEST(StackGuard, DeepRecursionEndsWithTheFatalErrorInsteadOfOverflowing) {
    fake_host::Reset();
    std::string fatal;
    // Of the 1 MB stack 768 KB stay usable, at most 1536 levels of 512 bytes, far below the limit
    // of 100000 in Recurse.
    SetStackGuardMargin(256 * 1024);
    bool ran = RunOnGuardedStack(
        [](void* out) {
            // The error is caught inside the function run on the guarded stack, and only its text
            // goes back through the pointer.
            try {
                CallWithStackGuard(Recurse, nullptr);
            } catch (const FakeHostFatal& f) {
                *static_cast<std::string*>(out) = f.text;
            }
        },
        &fatal, 1024 * 1024);
    // The margin outlives the test, so it is set again for those that follow.
    SetStackGuardMargin(64 * 1024);
    ASSERT_TRUE(ran);
    EXPECT_EQ(fatal, "No memory to save stack");
    EXPECT_GT(depth_reached, 100);
    EXPECT_LT(depth_reached, 100000);
}

TEST(StackGuard, WithoutKnownBoundsTheCallIsDirect) {
    EXPECT_EQ(StackRemaining(), SIZE_MAX);
    EXPECT_EQ(CallWithStackGuard([](void* p) { return p; }, &depth_reached), &depth_reached);
}

using RoutineReport = GenFixture;

TEST_F(RoutineReport, OncePerRoutineUnlessOptimisationIsOff) {
    BeginRoutineState(0);
    routine.proc->symbol = Var("SUB");
    ReportRoutineOnce(8);
    ReportRoutineOnce(9);
    EndRoutineState();
    BeginRoutineState(0);
    // A new routine state allows a report again: 8 is recorded and 9 dropped for the first
    // routine, then 16 is recorded for the second.
    ReportRoutineOnce(16);
    EndRoutineState();
    cg_options.switches |= 0x80000000;
    BeginRoutineState(0);
    ReportRoutineOnce(8);
    EndRoutineState();
    std::vector<int> kinds;
    for (const FakeMessage& m : fake_host::Messages()) kinds.push_back(m.kind);
    EXPECT_EQ(kinds, (std::vector<int>{8, 16}));
}

}  // namespace
