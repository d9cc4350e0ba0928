// nux386 with the browse bit of the general option word set, which no
// option of the compiler's table sets: the browse file's tests run this
// program as a user runs nux386.  It takes the command line only (not the
// environment variable).
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/directives.h"
#include "frontend/file_layer.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    InstallMessageHooks();
    MessageOpenHook(plat::ProgramPath(argc > 0 ? argv[0] : nullptr).c_str());
    std::string buffer = plat::CommandTail(argc, argv);
    BeginCompilerRun();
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
