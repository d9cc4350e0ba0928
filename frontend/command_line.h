// The compiler run: the command buffer and its split into one source name
// and the options, the usage screen, the run's set-up and tear-down.
#pragma once

#include <string>
#include <vector>

#include "frontend/compile_state.h"  // SourceName, SourceExtension

extern int ExitStatus;

// Splits the buffer into exactly one file name and at most 64 options;
// false otherwise.  The buffer is cut in place, as on the command line.
bool SplitCommandLine(std::string* buffer, std::string* file_name,
                      std::vector<std::string>* options);
void ApplyOptionList(const std::vector<std::string>& options);
void BeginCompilerRun();
void EndCompilerRun();
int RunCompilation(const std::string& file_name);
// The four banner lines (title with date and time, three notices).
std::vector<std::string> BannerLines();
void PrintUsage();
// Resets the state of the one file a run compiles.
void ResetFileState();
// Runs the compiler as main does; returns the exit status.
int CompilerMain(int argc, char** argv);
// Called by CompilerMain once the options are applied, before the source is
// compiled; the test tools set here what no option sets (the browse bit).
extern void (*OptionsAppliedHook)();
