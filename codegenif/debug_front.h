// The entries of the debug-information front that the layer calls.  The
// object writer provides them; until it is linked, the stand-in code
// generator does.
#pragma once

#include <cstdint>

// The source line of the code that follows.
void SetDebugSourcePosition(uint32_t line);
// A routine's or variable's debug symbol (the unit's own with D2).
void DefineDebugSymbol(uint32_t symbol);
