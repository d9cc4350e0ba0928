// The stack guard and the once-per-routine report.
#include "cg/stack_guard.h"

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/options.h"

namespace {

size_t margin = 64 * 1024;
bool reported = false;

}  // namespace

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
