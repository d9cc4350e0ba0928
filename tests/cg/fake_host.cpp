// The fake Host.  Symbol handles are 1-based positions in the table.
#include "tests/cg/fake_host.h"

#include <deque>

#include "cg/gen.h"
#include "cg/host_services.h"

namespace {
std::deque<FakeSymbol> symbols;
std::vector<FakeMessage> messages;
bool (*release_memory)() = nullptr;



bool IsTextKind(int kind) { return kind == 3 || kind == 4; }
}  // namespace

namespace fake_host {
void Reset() {
  symbols.clear();
  messages.clear();
  release_memory = nullptr;
}

SymbolRef AddSymbol(const std::string& name, uint16_t attributes, SegmentId segment) {
  symbols.push_back({name, attributes, segment, 0, 0});
  return static_cast<SymbolRef>(symbols.size());
}

FakeSymbol& Symbol(SymbolRef symbol) { return symbols.at(symbol - 1); }
const std::vector<FakeMessage>& Messages() { return messages; }
void ClearMessages() { messages.clear(); }
void SetReleaseMemory(bool (*release)()) { release_memory = release; }
}  // namespace fake_host

void HostMessage(int kind, uintptr_t argument) {
  std::string text = IsTextKind(kind) ? std::string(reinterpret_cast<const char*>(argument))
                                      : std::to_string(argument);
  messages.push_back({kind, text});
}

void HostFatalError(const char* text) {
  HostMessage(kHostMsgFatal, reinterpret_cast<uintptr_t>(text));
  throw FakeHostFatal{text};
}

uint16_t HostSymbolAttributes(SymbolRef symbol) {
  return symbol == 0 ? 0 : fake_host::Symbol(symbol).attributes;
}

SegmentId HostSymbolSegment(SymbolRef symbol) {
  return symbol == 0 ? 1 : fake_host::Symbol(symbol).segment;
}

const char* HostSymbolName(SymbolRef symbol) {
  return symbol == 0 ? "*NULL*" : fake_host::Symbol(symbol).name.c_str();
}

uintptr_t HostAuxInfo(uintptr_t handle, int request) {
  if (request == 0 && handle != 0) return fake_host::Symbol(static_cast<SymbolRef>(handle)).aux;
  if (request == 4) return reinterpret_cast<uintptr_t>("test.obj");
  if (request == 16) return reinterpret_cast<uintptr_t>("FORTRAN");
  return 0;
}

// As the layer does: the symbol's handle, made on first request.
BackRef HostBackHandle(SymbolRef symbol) {
  FakeSymbol& s = fake_host::Symbol(symbol);
  if (s.back_handle == 0) s.back_handle = GenNewBackHandle(symbol);
  return s.back_handle;
}

int32_t HostTrueValue() { return 1; }

bool HostReleaseMemory() { return release_memory != nullptr && release_memory(); }
