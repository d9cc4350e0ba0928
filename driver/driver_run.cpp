// The order of a run: messages, command text and usage, the directive file,
// the parse, the compiler's path, the banner, the compile and link run and
// its end.  Every end of the run, an early one too, comes back here, so the
// directive file is always kept or removed.
#include "driver/driver_run.h"

#include <new>

#include "driver/compile_and_link.h"
#include "driver/directive_file.h"
#include "driver/driver_messages.h"
#include "driver/driver_options.h"
#include "message_numbers.h"
#include "platform/directory_search.h"
#include "platform/platform.h"

namespace {

[[noreturn]] void RunSteps(int argc, char** argv) {
    FormCommandText(argc, argv);
    if (UsageWanted()) {
        usage();
        exit_driver(1);
    }
    if (!OpenDirectiveFile()) {
        print_message(msg::MS_11193);
        exit_driver(1);
    }
    Settings.has_object_template = false;
    parse_command();
    find_program("nux386.exe", &Settings.compiler_path);
    if (!Settings.quiet) print_banner();
    int result = compile_and_link();
    exit_driver(result == kRunDone ? 0 : 1);
}

}  // namespace

int RunDriver(int argc, char** argv) {
    install_message_hooks();
    Settings = DriverSettings{};
    int status = 1;
    try {
        std::string program = plat::ProgramPath(argc > 0 ? argv[0] : nullptr);
        DriverOpenHook(program.c_str());
        RunSteps(argc, argv);
    } catch (const DriverExit& end) {
        status = end.status;
    } catch (const std::bad_alloc&) {
        print_message(msg::MS_11192);
        status = 1;
    }
    plat::EndFileSearch();
    FinishDirectiveFile();
    FreeObjectNames();
    DriverCloseHook();
    return status;
}
