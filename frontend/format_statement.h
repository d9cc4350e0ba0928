// The FORMAT statement, and the formats of I/O statements that are
// CHARACTER constants: both are checked and encoded at compile time into
// a FORMAT block of the unit's intermediate code.
#pragma once

#include <cstdint>

struct FormatSource;

// FORMAT ( format items )
void ProcFormat();

// Encodes the format into a FORMAT block whose label word is label (a
// compiler label number, 0 for none).
void CompileFormat(const FormatSource& source, uint32_t label);
