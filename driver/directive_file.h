// The linker directive file: made under a unique name, written a line at a
// time, and at the end of the run kept under its kept name or removed.
#pragma once

#include <string>

// Creates the directive file under a unique name in the current directory.
bool OpenDirectiveFile();
void CloseDirectiveFile();
// Closes the directive file and keeps it under its kept name (/fd, /fd=),
// else removes it.  Runs at every end of the run.
void FinishDirectiveFile();
// Writes the text and a CR LF line end.
void write_directive_line(const std::string& text);
// Appends the extension when the name has none after its last "\".
std::string add_default_extension(const std::string& name, const char* extension);
