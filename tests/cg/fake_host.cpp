// The fake Host.  Symbol handles are 1-based positions in the table.
#include "tests/cg/fake_host.h"

#include <deque>
#include <map>

#include "cg/gen.h"
#include "cg/host.h"
#include "output/omf_object.h"

namespace {
// Holds in memory the state behind the Host functions that the code generator calls. A test fills
// it through the fake_host functions, the Host functions answer from it or record into it, and
// Reset empties it. The symbols and aux records sit in deques because push_back there leaves
// references to earlier elements valid.
std::deque<FakeSymbol> symbols;
std::vector<FakeMessage> messages;
bool (*release_memory)() = nullptr;
// Answers of auxiliary requests a test sets (the x87 stack size).
std::map<int, uintptr_t> aux_answers;
// Each request with a set answer, as asked: (request, handle).
std::vector<std::pair<int, uintptr_t>> aux_queries;
void (*expand_inline)(HostSym) = nullptr;
// Aux records: the call-class word, the register set the routine keeps,
// and the registers parameters and results travel in.
struct FakeAux {
    uint32_t call_class;
    RegisterSet preserved;
    std::vector<RegisterSet> params{0};  // zero-ended
    RegisterSet returns = 0;
    RegisterSet struct_return = 0;
};
// The address of a record is its handle, so records must not move while a test adds more.
std::deque<FakeAux> auxes;

// Compares addresses and never reads through the handle, so a symbol handle or 0 can be passed too
// and gives null.
FakeAux* AuxOf(HostValue handle) {
    for (FakeAux& a : auxes) {
        if (reinterpret_cast<HostValue>(&a) == handle) return &a;
    }
    return nullptr;
}

bool IsTextKind(int kind) {
    return kind == 3 || kind == 4;
}
}  // namespace

namespace fake_host {
void Reset() {
    // Numbering starts again at 1, so symbol handles and aux records from before a Reset must not
    // be used after it.
    symbols.clear();
    messages.clear();
    release_memory = nullptr;
    aux_answers.clear();
    aux_queries.clear();
    expand_inline = nullptr;
    auxes.clear();
}

void SetAuxAnswer(int request, uintptr_t value) {
    aux_answers[request] = value;
}
const std::vector<std::pair<int, uintptr_t>>& AuxQueries() {
    return aux_queries;
}

AuxRecord* AddAux(uint32_t call_class, RegisterSet preserved) {
    // The other fields keep their defaults: an empty, zero-ended parameter list and no return
    // registers.
    auxes.push_back({call_class, preserved});
    return reinterpret_cast<AuxRecord*>(&auxes.back());
}
void SetAuxRegisters(AuxRecord* record, std::vector<RegisterSet> params, RegisterSet returns,
                     RegisterSet struct_return) {
    // The record must come from AddAux since the last Reset, as AuxOf finds no other.
    FakeAux* aux = AuxOf(reinterpret_cast<HostValue>(record));
    // Callers leave out the terminator: {1, 2} is stored as {1, 2, 0}, and an empty list as {0}.
    params.push_back(0);
    aux->params = std::move(params);
    aux->returns = returns;
    aux->struct_return = struct_return;
}
void SetExpandInline(void (*expand)(HostSym routine)) {
    expand_inline = expand;
}

SymbolRef AddSymbol(const std::string& name, uint32_t attributes, SegmentId segment) {
    symbols.push_back({name, attributes, segment, 0, 0});
    // The size after the push is the new position, so the first symbol is 1 and 0 stays free for
    // no symbol.
    return static_cast<SymbolRef>(symbols.size());
}

FakeSymbol& Symbol(SymbolRef symbol) {
    // A handle of 0 or past the end makes at() throw std::out_of_range.
    return symbols.at(symbol - 1);
}
const std::vector<FakeMessage>& Messages() {
    return messages;
}
void ClearMessages() {
    messages.clear();
}
void SetReleaseMemory(bool (*release)()) {
    release_memory = release;
}
std::vector<int> InternalErrors() {
    std::vector<int> numbers;
    for (const FakeMessage& m : messages) {
        // Kind 11 is not a text kind, so HostMessage stored its argument as decimal digits that
        // stoi can read back.
        if (m.kind == 11) numbers.push_back(std::stoi(m.text));
    }
    return numbers;
}
}  // namespace fake_host

void HostMessage(HostMessageKind message_kind, HostValue argument) {
    int kind = static_cast<int>(message_kind);
    // Only for kinds 3 and 4 is the argument a pointer to text; it is copied, so the caller's
    // buffer need not outlive the call.
    std::string text = IsTextKind(kind) ? std::string(reinterpret_cast<const char*>(argument))
                                        : std::to_string(argument);
    messages.push_back({kind, text});
}

// As the layer's: no half-written object survives a fatal error.
void HostFatalError(const char* text) {
    OmfMarkObjectForDeletion();
    HostMessageText(HostMessageKind::Fatal, text);
    throw FakeHostFatal{text};
}

uint32_t HostSymbolAttributes(HostSym symbol) {
    return symbol == 0 ? 0 : fake_host::Symbol(symbol).attributes;
}

int HostSymbolSegment(HostSym symbol) {
    // No symbol answers segment 1, the same as AddSymbol's default.
    return symbol == 0 ? 1 : fake_host::Symbol(symbol).segment;
}

const char* HostSymbolName(SymbolRef symbol) {
    return symbol == 0 ? "*NULL*" : fake_host::Symbol(symbol).name.c_str();
}

HostValue HostAuxInfo(HostValue handle, HostAuxRequest aux_request) {
    int request = static_cast<int>(aux_request);
    // Aux records are tried first. A request outside these five answers 0 here and never reaches
    // the answers a test has set.
    if (FakeAux* aux = AuxOf(handle)) {
        if (aux_request == HostAuxRequest::CallClass) return HostValueOf(&aux->call_class);
        if (aux_request == HostAuxRequest::ModifiedRegisters) return HostValueOf(&aux->preserved);
        // Points into the record's own vector, so the pointer is dead once SetAuxRegisters
        // replaces the list.
        if (aux_request == HostAuxRequest::ParmRegisters) return HostValueOf(aux->params.data());
        if (aux_request == HostAuxRequest::ReturnRegisters) return HostValueOf(&aux->returns);
        if (aux_request == HostAuxRequest::StructReturnRegisters)
            return HostValueOf(&aux->struct_return);
        return 0;
    }
    // The handle must be a known symbol here; request 0 with handle 0 goes on to the set answers.
    if (request == 0 && handle != 0) return fake_host::Symbol(static_cast<SymbolRef>(handle)).aux;
    if (request == 4) return reinterpret_cast<uintptr_t>("test.obj");
    if (request == 16) return reinterpret_cast<uintptr_t>("FORTRAN");
    auto answer = aux_answers.find(request);
    // Requests 4 and 16 have returned by now, so an answer set for them is neither given nor
    // logged.
    if (answer != aux_answers.end()) {
        aux_queries.emplace_back(request, handle);
        return answer->second;
    }
    return 0;
}

// As the layer does: the symbol's handle, made on first request.
BackRef HostBackHandle(SymbolRef symbol) {
    FakeSymbol& s = fake_host::Symbol(symbol);
    // 0 marks a symbol without a handle yet; later calls return the stored one.
    if (s.back_handle == 0) s.back_handle = GenNewBackHandle(symbol);
    return s.back_handle;
}

int HostTrueValue() {
    return 1;
}

void HostExpandInline(HostSym routine) {
    if (expand_inline != nullptr) expand_inline(routine);
}

bool HostReleaseMemory() {
    // With no callback set the answer is false, meaning nothing was released.
    return release_memory != nullptr && release_memory();
}
