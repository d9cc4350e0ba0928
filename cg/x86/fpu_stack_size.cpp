// The number of x87 stack registers generated code may use, set at the
// start of each routine's translation.  Alone in its file: the core calls
// it, so the member must depend on nothing the core's archive holds.
#include "cg/host.h"
#include "cg/x86/fpu_stack.h"
#include "cg/x86/register_model.h"

FpuStackState fpu_stack_state;

void InitFpuStackSize() {
    int n = static_cast<int>(HostAuxInfo(0, HostAuxRequest::FpuRegisterCount));
    StackRegisterCount = static_cast<uint8_t>(n < 4 ? 4 : n > 8 ? 8 : n);
    fpu_stack_state = FpuStackState{};
}
