// A fake Host for the code generator's tests and the Gen-script tool:
// symbols made per test, messages recorded, and the fatal kind leaving by
// an exception as the front end's protected call would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cg/cg_types.h"

struct FakeSymbol {
    std::string name;
    uint32_t attributes = 0;
    SegmentId segment = 1;
    BackRef back_handle = 0;
    uintptr_t aux = 0;
};

struct FakeMessage {
    int kind;
    std::string text;  // the text of kinds 3 and 4, else the number
};

// Thrown where the front end would leave through its protected call.
struct FakeHostFatal {
    std::string text;
};

namespace fake_host {
// Forgets every symbol and message.
void Reset();
SymbolRef AddSymbol(const std::string& name, uint32_t attributes = 0, SegmentId segment = 1);
FakeSymbol& Symbol(SymbolRef symbol);
const std::vector<FakeMessage>& Messages();
void ClearMessages();
// The internal errors reported so far, in order.
std::vector<int> InternalErrors();
// What HostReleaseMemory answers.
void SetReleaseMemory(bool (*release)());
}  // namespace fake_host
