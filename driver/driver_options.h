// The driver's command line: the command text from PEM386 and the command
// tail, the usage screen, and the parse of file arguments and options into
// the run's settings and the first lines of the linker directive file.
#pragma once

#include <cstddef>
#include <string>

#include "driver/driver_settings.h"

// Fails the next allocations of checked_alloc when it answers true (tests).
extern bool (*DriverAllocationFails)(size_t size);

// Forms `command_text` from PEM386 and the command tail and sets the cursor.
void FormCommandText(int argc, char** argv);
// True when the command text asks for the usage screen.
bool UsageWanted();
void parse_command();
void usage();
void show_options();
void print_banner();
int match_abbreviation(const char* text, size_t n, const char* name);
size_t extend_option_token(size_t position, size_t length);
size_t skip_blanks(const std::string& text, size_t position);
// Memory or, when there is none, "Out of memory" and the end of the run.
void* checked_alloc(size_t size);
