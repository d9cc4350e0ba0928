/*
 * Answers the questions the object writer asks of its host, taking the data from one shared state
 * that a test fills in first and reads afterwards. Names, symbols and lists flow from that state
 * to the writer, and messages flow back into it. A fatal error becomes a C++ exception, so a test
 * can catch it and go on. Reset has to run before each test, since the state lives as long as the
 * process.
 */
#include "tests/output/writer_host.h"

#include "cg/gen.h"
#include "cg/host.h"
#include "output/omf_object.h"

namespace {
WriterHostState state;

// Entries of the enumerating requests are 1-based positions.
template <typename List>
HostValue NextOf(const List& list, HostValue previous) {
    return previous < list.size() ? previous + 1 : 0;
}
}  // namespace

namespace writer_host {
WriterHostState& Reset() {
    state = WriterHostState{};
    return state;
}
WriterHostState& State() {
    return state;
}
}  // namespace writer_host

HostValue HostAuxInfo(HostValue handle, HostAuxRequest request) {
    switch (request) {
        case HostAuxRequest::ObjectFileName:
            // The strings are passed as pointers into the state, so a test must not change one
            // while the writer may still hold it.
            return HostValueOf(state.object_name.c_str());
        case HostAuxRequest::SourceFilePath:
            return HostValueOf(state.source_path.c_str());
        case HostAuxRequest::LanguageName:
            return HostValueOf("FORTRAN");
        case HostAuxRequest::CodeGroupName:
        case HostAuxRequest::DataGroupName:
            return HostValueOf("");
        case HostAuxRequest::CommonClassName: {
            auto found = state.class_names.find(static_cast<int>(handle));
            return found == state.class_names.end() ? 0 : HostValueOf(found->second.c_str());
        }
        case HostAuxRequest::NextDependency:
            return NextOf(state.dependencies, handle);
        case HostAuxRequest::DependencyTime:
            // Positions start at 1, hence the subtraction. Position 0 or one past the end makes
            // at() throw.
            return HostValueOf(&state.dependencies.at(handle - 1).time);
        case HostAuxRequest::DependencyName:
            return HostValueOf(state.dependencies.at(handle - 1).name.c_str());
        case HostAuxRequest::NextStartupCode:
            return NextOf(state.startup_names, handle);
        case HostAuxRequest::StartupName:
            return HostValueOf(state.startup_names.at(handle - 1).c_str());
        case HostAuxRequest::NextLibrary:
            return NextOf(state.libraries, handle);
        case HostAuxRequest::LibraryText:
            return HostValueOf(state.libraries.at(handle - 1).c_str());
        default:
            return 0;
    }
}

void HostMessage(HostMessageKind message_kind, HostValue argument) {
    int kind = static_cast<int>(message_kind);
    // For kinds 3 and 4 the argument is a pointer to text; for the others it is a number, stored
    // as decimal digits so that tests can compare strings.
    bool text = kind == 3 || kind == 4;
    state.messages.push_back({kind, text ? std::string(HostValuePointer<const char>(argument))
                                         : std::to_string(argument)});
}

void HostFatalError(const char* text) {
    // The object is marked and the message recorded before the throw, because nothing after it
    // runs. The next close or finish then deletes the file.
    OmfMarkObjectForDeletion();
    HostMessageText(HostMessageKind::Fatal, text);
    throw WriterHostFatal{text};
}

const char* HostExternalName(HostSym symbol, const char** pattern) {
    const WriterHostState::Symbol& s = state.symbols.at(symbol);
    *pattern = s.pattern.c_str();
    return s.name.c_str();
}

uint32_t HostSymbolAttributes(HostSym symbol) {
    return symbol == 0 ? 0 : state.symbols.at(symbol).attributes;
}
int HostSymbolSegment(HostSym symbol) {
    return state.symbols.at(symbol).segment;
}

CgBackHandle HostBackHandle(HostSym symbol) {
    WriterHostState::Symbol& s = state.symbols.at(symbol);
    // Created on first use and kept with the symbol, so later requests reach the same label. Reset
    // drops it together with the symbol.
    if (s.back_handle == 0) s.back_handle = GenNewBackHandle(symbol);
    return s.back_handle;
}

// Labels tell the object-code queue when they are done, and the writer
// drains it before a segment switch; there is none here.
void QueueLabelDone(LabelHandle*) {}
void DrainCodeQueue() {}
void QueueSelectTableMark(bool) {}
void QueueLabel(LabelHandle*, uint32_t) {}
void QueueByteData(const uint8_t*, uint32_t) {}
void SetLabelSymbol(LabelHandle*, uintptr_t) {}
void ResetLabelsForObject() {}

const char* HostModuleName() {
    return state.module_name.c_str();
}
bool HostReleaseMemory() {
    return false;
}
