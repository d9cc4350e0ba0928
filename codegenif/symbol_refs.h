// Front-end symbols as the code generator holds them: 32-bit handles.  A
// unit's symbols and temporaries cross as the intermediate code's own
// handles (they die with the unit); file-wide records (COMMON blocks,
// routine symbols, shadows made for the code generator) get handles with
// the top bit set that live for the source file.
#pragma once

#include "cg/host.h"

struct SymbolHead;

HostSym UnitSymbolRef(const SymbolHead* symbol);
HostSym FileSymbolRef(const SymbolHead* symbol);
// Null for no symbol; a dead or foreign handle is an internal fault,
// reported once, and answers null.
SymbolHead* SymbolOfRef(HostSym ref);
// At the end of the source file.
void ReleaseFileSymbolRefs();
