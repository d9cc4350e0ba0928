// nux386 with the browse bit of the general option word set, which no
// option of the compiler's table sets: the browse file's tests run this
// program as a user runs nux386.  With NUX_TEST_FAIL_LINE=n set, memory
// "runs out" for the first allocation made outside the scanner once line n
// is being compiled, until the compilation is stopped: the abandon path.
#include <cstdlib>

#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/source_input.h"

namespace {

uint32_t fail_line = 0;

bool FailFromLine(size_t) {
    bool scanning = StatementBeingScanned != nullptr && StatementBeingScanned();
    return CurrentLineNumber >= fail_line && !scanning && !(CompileState & CS_OUT_OF_MEMORY);
}

void SetBrowseBit() {
    Options.pending_general |= GEN_BROWSE;
    if (const char* line = std::getenv("NUX_TEST_FAIL_LINE")) {
        fail_line = static_cast<uint32_t>(std::strtoul(line, nullptr, 10));
        AllocationFailureHook = FailFromLine;
    }
}

}  // namespace

int main(int argc, char** argv) {
    OptionsAppliedHook = SetBrowseBit;
    return CompilerMain(argc, argv);
}
