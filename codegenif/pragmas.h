// The pragma language: LIBRARY, ARRAY, LINKAGE and AUX pragmas that add and
// change calling-convention records (aux_records.h).
#pragma once

#include <cstddef>

#include "cg/host.h"

// The PRAGMA directive's text; nothing in the checking pass.
void HandlePragmaDirective(const char* text);
// Every pragma of the text.  A pragma with an error is abandoned with the
// rest of the text; the record keeps what was parsed before the error.
void ParsePragma(const char* text);
// A register name's bits (case-insensitive); false for no register name.
bool LookupPragmaRegister(const char* name, size_t length, RegisterSet* bits);
// The inline assembler's errors as CP-07 with their text.
void InstallPragmaAsmReporter();
