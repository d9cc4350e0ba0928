// nux386 with the browse bit of the general option word set, which no
// option of the compiler's table sets: the browse file's tests run this
// program as a user runs nux386.  It takes the command line only (not the
// environment variable).  With NUX_TEST_FAIL_LINE=n set, memory "runs
// out" for the first allocation made outside the scanner once line n is
// being compiled, until the compilation is stopped: the abandon path.
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/directives.h"
#include "frontend/file_layer.h"
#include "frontend/memory.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "frontend/source_input.h"
#include "platform/platform.h"

namespace {

uint32_t fail_line = 0;

bool FailFromLine(size_t) {
    bool scanning = StatementBeingScanned != nullptr && StatementBeingScanned();
    return CurrentLineNumber >= fail_line && !scanning && !(CompileState & CS_OUT_OF_MEMORY);
}

}  // namespace

int main(int argc, char** argv) {
    InstallMessageHooks();
    MessageOpenHook(plat::ProgramPath(argc > 0 ? argv[0] : nullptr).c_str());
    std::string buffer = plat::CommandTail(argc, argv);
    BeginCompilerRun();
    if (const char* line = std::getenv("NUX_TEST_FAIL_LINE")) {
        fail_line = static_cast<uint32_t>(std::strtoul(line, nullptr, 10));
        AllocationFailureHook = FailFromLine;
    }
    std::string file_name;
    std::vector<std::string> options;
    int status = 0;
    if (!SplitCommandLine(&buffer, &file_name, &options)) {
        PrintUsage();
    } else {
        std::string path = file_name;
        SourceExtension = SplitFileExtension(&path, "for");
        SourceName = path;
        ApplyOptionList(options);
        Options.pending_general |= GEN_BROWSE;
        DefinePredefinedMacros();
        status = RunCompilation(SourceName);
    }
    EndCompilerRun();
    MessageCloseHook();
    return status < 0 || status > 255 ? 255 : status;
}
