// The Host callbacks the core calls, as the core reads them.  The Host
// family's own header replaces these declarations when it lands.
#pragma once

#include <cstdint>

#include "cg/cg_types.h"

[[noreturn]] void HostFatalError(const char* text);
void HostMessage(int kind, uintptr_t argument);
uint16_t HostSymbolAttributes(SymbolRef symbol);
SegmentId HostSymbolSegment(SymbolRef symbol);
const char* HostSymbolName(SymbolRef symbol);
uintptr_t HostAuxInfo(uintptr_t handle, int request);
BackRef HostBackHandle(SymbolRef symbol);
int32_t HostTrueValue();
bool HostReleaseMemory();

// Message kinds the core sends.
inline constexpr int kHostMsgCodeSize = 1;
inline constexpr int kHostMsgError = 3;
inline constexpr int kHostMsgFatal = 4;
inline constexpr int kHostMsgBlockwise = 8;
inline constexpr int kHostMsgNoScoreboard = 9;
inline constexpr int kHostMsgLowMemory = 10;
inline constexpr int kHostMsgInternalError = 11;
inline constexpr int kHostMsgNoSchedule = 16;
