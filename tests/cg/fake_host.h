// A fake Host for the code generator's tests and the Gen-script tool:
// symbols made per test, messages recorded, and the fatal kind leaving by
// an exception as the front end's protected call would.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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
// An aux record with its call-class word and the registers its routine
// keeps (the stack pointer: 0x800).
AuxRecord* AddAux(uint32_t call_class, RegisterSet preserved = 0x800);
// The record's parameter registers (requests 5), return registers (6) and
// structure-return registers (37).
void SetAuxRegisters(AuxRecord* record, std::vector<RegisterSet> params, RegisterSet returns,
                     RegisterSet struct_return = 0);
// What HostExpandInline does: the front end's replay of an inline body.
void SetExpandInline(void (*expand)(uint32_t routine));
// What HostReleaseMemory answers.
void SetReleaseMemory(bool (*release)());
// HostAuxInfo answers `value` to `request` (for any handle).
void SetAuxAnswer(int request, uintptr_t value);
// The requests asked that have an answer set, in order: (request, handle).
const std::vector<std::pair<int, uintptr_t>>& AuxQueries();
}  // namespace fake_host
