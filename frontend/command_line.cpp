// The compiler run: main's order of work, the command buffer (the
// environment variable named after the compiler, then the command tail),
// its split into one file name and the options, and the usage screen.
#include "frontend/command_line.h"

#include <cstdio>

#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/directives.h"
#include "frontend/file_layer.h"
#include "frontend/listing.h"
#include "frontend/memory.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "frontend/source_input.h"
#include "platform/platform.h"
#include "platform/target.h"

int ExitStatus = 0;

namespace {
constexpr size_t kMaxOptions = 64;
bool file_state_reset = false;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\f';
}
constexpr uint32_t kHostFileBufferSize = 16 * 1024;
}  // namespace

void ResetFileState() {
    CloseAllSourceFiles();
    ResetOutputState();
    InitFileLayer();
    // 128 bytes was a small machine's choice; here it cost a system call
    // every few lines.
    SetFileBufferSize(kHostFileBufferSize);
    ExtensionCount = WarningCount = ErrorCount = 0;
    CodeSize = 0;
    CompileTime = 0;
    CompileState = CS_PASS1;
}

bool SplitCommandLine(std::string* buffer, std::string* file_name,
                      std::vector<std::string>* options) {
    // The text is cut in place at option starts and token ends, so that the
    // tail -d2-ox gives the two options d2 and ox.
    std::string& b = *buffer;
    size_t i = 0, count = 0;
    bool have_file = false;
    options->clear();
    for (;;) {
        while (i < b.size() && IsSpace(b[i])) ++i;
        if (i >= b.size()) break;
        if (b[i] == '-' || b[i] == '/') {
            b[i] = '\0';
            size_t start = ++i;
            while (i < b.size() && b[i] != ' ' && b[i] != '\t' && b[i] != '-' && b[i] != '/') ++i;
            if (count++ < kMaxOptions) options->push_back(b.substr(start, i - start));
            if (i < b.size() && (b[i] == ' ' || b[i] == '\t')) b[i++] = '\0';
            continue;
        }
        if (have_file) return false;  // a second name
        size_t start = i;
        while (i < b.size() && b[i] != ' ' && b[i] != '\t') ++i;
        *file_name = b.substr(start, i - start);
        have_file = true;
        if (i < b.size()) b[i++] = '\0';
    }
    return have_file && count <= kMaxOptions;
}

void ApplyOptionList(const std::vector<std::string>& options) {
    Options.general = Options.pending_general;
    for (const std::string& option : options) ApplyCommandOption(option.c_str());
    Options.general = Options.pending_general;
}

void BeginCompilerRun() {
    LiveAllocations = 0;
    ResetFileState();
    file_state_reset = true;
    BeginPredefinedPhase();
    SetDefaultOptions();
    LineLength = 72;
}

void EndCompilerRun() {
    FreeMacros(true);
    CheckLiveAllocations();
}

std::vector<std::string> BannerLines() {
    plat::LocalTime t = plat::CurrentLocalTime();
    std::string title = std::string(kProductTitle) +
                        FormatText("  %4d1/%2d2/%2d3 %2d4:%2d5:%2d6",
                                   {t.year, t.month, t.day, t.hour, t.minute, t.second});
    return {title, "Fixed-form FORTRAN 77 with the common extensions.",
            "Object files in OMF, with CodeView 4, DWARF 2 or native debug information.",
            "Messages in English and Japanese."};
}

void PrintUsage() {
    for (const std::string& line : BannerLines()) TerminalLine(line);
    TerminalLine("");
    TerminalLine(FetchMessageText(msg::MS_USAGE, {kProgramName}));
    TerminalLine("");
    PrintOptionList();
}

int RunCompilation(const std::string& file_name) {
    if (!file_state_reset) ResetFileState();
    ExitStatus = -1;
    ExitStatus = file_name == "?" ? -3 : 0;
    if (ExitStatus != 0) {
        PrintUsage();
        if (ExitStatus == -3) ExitStatus = 0;
    } else {
        ApplyOptionList({});
        CompileSourceFile();
        if (ErrorCount != 0 && ExitStatus == 0) ExitStatus = ErrorCount;
    }
    FreeIncludePath();
    file_state_reset = false;
    return ExitStatus;
}

void (*OptionsAppliedHook)() = nullptr;

int CompilerMain(int argc, char** argv) {
    InstallMessageHooks();
    std::string program = plat::ProgramPath(argc > 0 ? argv[0] : nullptr);
    MessageOpenHook(program.c_str());

    std::string buffer;
    if (const char* env = plat::GetEnv(kProgramName)) {
        buffer = env;
        buffer += ' ';
    }
    buffer += plat::CommandTail(argc, argv);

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
        if (OptionsAppliedHook) OptionsAppliedHook();
        DefinePredefinedMacros();
        status = RunCompilation(SourceName);
    }
    EndCompilerRun();
    MessageCloseHook();
    // The parent sees the low 8 bits: never let an error count wrap to 0.
    if (status > 255) status = 255;
    if (status < 0) status = 255;
    return status;
}
