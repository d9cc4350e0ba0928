// The stand-in code generator; see fake_gen.h.
#include "tests/fake_gen/fake_gen.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cg/gen.h"
#include "cg/host.h"
#include "output/debug_front.h"
#include "platform/platform.h"

// The records the interface hands out by pointer; only this file sees
// inside them.
struct TreeNode {
    // Operand text is folded in when a parent is built, so the tree carries its whole printed form
    // and no child pointers. For example, an assignment can read "(O_GETS:4 S3:4 #5:4)", where the
    // suffix after each colon is a type code.
    std::string text;  // the prefix form
    TypeCode type;
    // Set by Use when a parent or a statement entry takes the tree. A second taking is a fault,
    // though the text is still returned.
    bool used = false;
    // Filled in by GenSymbolName and left at 0 for other trees. GenInitCall tests it to tell a
    // direct call to a symbol from a call through a computed address.
    SymbolRef symbol = 0;  // a symbol leaf's symbol
};
struct LabelHandle {
    int number;
    // Freeing marks the record and keeps it in place. That lets GenFreeLabel notice a second free,
    // and lets GenStop report labels that were never freed.
    bool freed = false;
};
struct OperandName {
    int number;
    TypeCode type;
};
// The number is enough, because cases and ranges go straight to the trace as they arrive and are
// not collected here.
struct SelectRecord {
    int number;
};
struct ChoiceRecord {
    int number;
};

namespace {

// OpName indexes this table with the TreeOperator value, so the list in the .def file must stay in
// the same order as the enumeration's values.
constexpr const char* kOperatorNames[] = {
#define TREE_OPERATOR(name) #name,
#include "cg/tree_operators.def"
#undef TREE_OPERATOR
};

struct Segment {
    std::string name;
    uint32_t attributes = 0;
    // The offset of the next byte to write. Emit moves it past what it writes, while GenDataSkip
    // and GenDataSeek move it without writing anything.
    uint32_t location = 0;
    // What was written, in pages of 4 KB by offset: large DATA images stay
    // small beside the per-byte map they would take.
    struct Page {
        std::array<uint8_t, 4096> bytes{};
        // Tells a written zero from a byte that was skipped over. DumpSegments prints the first
        // and breaks the row at the second.
        std::bitset<4096> written;
    };
    std::map<uint32_t, Page> pages;
};

// GenStop compares the two flags: a handle that was referenced must have been labelled by then. A
// handle that was created and never referenced is accepted.
struct BackRecord {
    bool labelled = false;
    bool referenced = false;
    SegmentId segment = -1;
    uint32_t offset = 0;
};

// Records that callers hold by pointer live in deques, because push_back on a deque leaves
// existing elements where they are. A vector would move them and leave callers with dangling
// pointers. The pointers last until ResetCompilation replaces the whole state at the next GenInit.
struct State {
    std::FILE* trace = nullptr;
    int faults = 0;
    // Requests of NUX_FAKE_GEN.
    bool init_fails = false;
    bool init_message = false;  // a message before start-up
    bool stop_fatal = false;    // a fatal message from GenStop
    // The first three name a code segment by its count: code_segments goes up at each "_TEXT"
    // definition and is compared after the increment. The first unit is therefore 1, and a setting
    // of 0 never matches.
    int fatal_at = 0, break_at = 0, error_at = 0, code_segments = 0;
    // While this is set, each PollBreakKey call tries to take the platform's break flag. A break
    // is thus acted on only if this generator asked for it.
    bool break_pending = false;
    uint32_t target_switches = 0;
    std::map<TypeCode, uint32_t> user_types;  // code -> length
    std::map<TypeCode, TypeCode> aliases;     // code -> the code whose record it shares
    std::map<SegmentId, Segment> segments;
    // The value -1 means that no segment has been chosen yet, and it is what the first
    // GenSetSegment returns as the previous one.
    SegmentId current = -1;
    std::deque<TreeNode> trees;
    std::deque<LabelHandle> labels;
    std::deque<OperandName> temps;
    std::deque<SelectRecord> selects;
    std::deque<ChoiceRecord> choices;
    // Callers hold indexes in the form of handles, not pointers, so this vector may move its
    // records as it grows. A pointer from BackOf must not be kept across GenNewBackHandle.
    std::vector<BackRecord> backs{1};  // B<n> is backs[n]; 0 is none
    std::set<SymbolRef> symbols_shown;
    std::set<SymbolRef> callees_shown;  // per unit, as symbols_shown
    FakeGenAuxNamer aux_namer = nullptr;
    // One shared slot that GenDuplicate returns by address. The next GenDuplicate overwrites it,
    // so a caller must take both members before then.
    TreePair pair{};
};

// The debug front's records (below).
void ResetDebugRecords();
DebugTypeHandle& DebugTypeBase();
void CheckDebugLocationsReleased();

// The state is built on first use, so FakeGenSetTrace, FakeGenSetAuxNamer and FakeGenConfigure may
// be called before GenInit.
State& S() {
    static State state;
    return state;
}

void Line(const std::string& text) {
    if (S().trace) {
        std::fputs(text.c_str(), S().trace);
        std::fputc('\n', S().trace);
    }
}

// The buffer holds 511 characters and the terminator, and a longer result is cut there. Tree text
// can grow without limit, so text that must come out whole is joined on outside this call.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Faults are counted and do not stop the run, so one run can report several. The count goes up
// whether or not a trace is set; without a trace the text goes to stderr so that it is not lost.
void Fault(const std::string& text) {
    ++S().faults;
    Line("fault: " + text);
    if (!S().trace) std::fprintf(stderr, "fake code generator: %s\n", text.c_str());
}

// The core polls the break key in its progress hook.
void PollBreakKey() {
    if (S().break_pending && plat::TakeBreakFlag()) {
        // Cleared before the host is told, so the break is reported once even if HostFatalError
        // leaves by unwinding.
        S().break_pending = false;
        HostFatalError("Program interrupted from keyboard");
    }
}

// Predefined lengths by code; -1 where the code has no record.
int64_t PredefinedLength(TypeCode code) {
    static constexpr int kLengths[24] = {1, 1, 2, 2,  4,  4, 8, 8, 6, 6, 4, 6,
                                         4, 4, 8, 10, -1, 0, 4, 4, 4, 4, 0, 4};
    if (code < 24) {
        // Two codes depend on the target switches given to GenInit, which override their table
        // entries: with bit 0x04 set code 20 is 6 bytes long, otherwise 4. Bit 0x08 does the same
        // for code 21. Resolved tests the same bits, and the two functions must agree.
        if (code == 20) return (S().target_switches & 0x04) ? 6 : 4;
        if (code == 21) return (S().target_switches & 0x08) ? 6 : 4;
        return kLengths[code];
    }
    if (code >= 65530 && code <= 65532) return 4;
    return -1;
}

// The length of a type code, checking that it is defined.
uint32_t Length(TypeCode code) {
    int64_t n = PredefinedLength(code);
    // A length of 0 is a valid answer (codes 17 and 22), so the test is for negative values and
    // not for zero.
    if (n >= 0) return static_cast<uint32_t>(n);
    auto it = S().user_types.find(code);
    if (it != S().user_types.end()) return it->second;
    // The fault is followed by a length of 0, so the data entries write nothing for an undefined
    // type. Entries that call both TypeText and Length on one type count the fault more than once.
    Fault(Format("undefined type %u", code));
    return 0;
}

// The code of the record a type code stands for: the type table keeps one
// record for an alias and its original.
TypeCode Resolved(TypeCode code) {
    switch (code) {
        case 18:
            return 5;
        case 19:
            return 4;
        case 20:
            return (S().target_switches & 0x04) ? 8 : 10;
        case 21:
            return (S().target_switches & 0x08) ? 11 : 12;
        case 65530:
        case 65531:
        case 65532:
            return 5;
        default:
            break;
    }
    auto it = S().aliases.find(code);
    return it == S().aliases.end() ? code : Resolved(it->second);
}

// Length is called for its check alone, so each type that is printed through here is also verified
// to be defined.
std::string TypeText(TypeCode code) {
    Length(code);
    return std::to_string(code);
}

// Prints the host's answers for a symbol the first time it appears.
std::string SymbolText(SymbolRef symbol) {
    if (symbol == 0) return "S0";
    std::string text = (symbol & 0x80000000u) ? "F" + std::to_string(symbol & 0x7FFFFFFFu)
                                              : "S" + std::to_string(symbol);
    // The insertion is tested before the trace, so a symbol first met while no trace is set counts
    // as shown and is not described later in that unit.
    if (S().symbols_shown.insert(symbol).second && S().trace) {
        Line(Format("symbol %s \"%s\" attributes 0x%x segment %d", text.c_str(),
                    HostSymbolName(symbol), HostSymbolAttributes(symbol),
                    HostSymbolSegment(symbol)));
    }
    return text;
}

std::string BackText(BackRef handle) {
    if (handle == 0) return "B0";
    if (IsTaggedBackRef(handle)) return Format("B0x%x", handle);
    // Handles are twice the index into backs, so handle 6 prints as "B3".
    return "B" + std::to_string(handle / 2);
}

// The record of a back handle; a tagged value or an unknown one is a fault.
BackRecord* BackOf(BackRef handle, const char* entry) {
    if (IsTaggedBackRef(handle)) {
        Fault(Format("%s: tagged back handle 0x%x used as a record", entry, handle));
        return nullptr;
    }
    size_t index = handle / 2;
    if (handle == 0 || index >= S().backs.size()) {
        Fault(Format("%s: no back handle %u", entry, handle));
        return nullptr;
    }
    return &S().backs[index];
}

TreeNode* NewTree(std::string text, TypeCode type) {
    // The remaining members take their defaults: the tree is unused and has no symbol.
    S().trees.push_back(TreeNode{std::move(text), type});
    return &S().trees.back();
}

// A tree taken as an operand or by a statement entry: only once.
std::string Use(TreeNode* tree, const char* entry) {
    if (!tree) {
        Fault(Format("%s: no tree", entry));
        return "?";
    }
    if (tree->used) Fault(Format("%s: tree used twice: %s", entry, tree->text.c_str()));
    tree->used = true;
    return tree->text;
}

std::string LabelText(LabelHandle* label) {
    return label ? "L" + std::to_string(label->number) : "L0";
}

Segment& Current() {
    // The lookup creates a record if the current id has none. Data written before a segment is
    // chosen therefore collects under id -1, without a name.
    return S().segments[S().current];
}

// Splits the run at page boundaries. With location 4090 and count 10, the first pass writes 6
// bytes at 4090 to 4095 of page 0, and the second writes 4 bytes at the start of page 1. Null
// bytes stand for zeros. Writing over earlier bytes replaces them.
void Emit(const uint8_t* bytes, uint32_t count) {
    Segment& seg = Current();
    for (uint32_t i = 0; i < count;) {
        uint32_t at = seg.location + i;
        Segment::Page& page = seg.pages[at / 4096];
        uint32_t start = at % 4096;
        uint32_t n = std::min(count - i, 4096 - start);
        for (uint32_t k = 0; k < n; ++k) {
            page.bytes[start + k] = bytes ? bytes[i + k] : 0;
            page.written.set(start + k);
        }
        i += n;
    }
    // Moved once at the end, because the loop works out each position from the starting location
    // plus i.
    seg.location += count;
}

void EmitValue(uint64_t value, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes go out lowest first: 0x1234 with length 2 gives 34 12. Past the eighth byte zeros
        // are written, since shifting a 64-bit value by 64 or more is undefined; the 10-byte type
        // code 15 gets that far.
        uint8_t b = i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0;
        Emit(&b, 1);
    }
}

void DumpSegments() {
    for (auto& [id, seg] : S().segments) {
        // A segment that was only defined, skipped or aligned without writing has no pages and
        // gets no heading.
        if (seg.pages.empty()) continue;
        Line(Format("segment %d \"%s\" bytes", id, seg.name.c_str()));
        std::string row;
        uint32_t row_start = 0;
        bool open = false;
        for (const auto& [number, page] : seg.pages) {
            for (uint32_t k = 0; k < 4096; ++k) {
                if (!page.written.test(k)) continue;
                uint32_t offset = number * 4096 + k;
                // Each byte adds three characters to the row, so size / 3 is the count so far and
                // 48 characters are 16 bytes. A row starting at 0x10 with 4 bytes expects 0x14
                // next; another offset, or a full row, starts a new one. Rows begin at the first
                // written offset and are not rounded to 16.
                if (!open || offset != row_start + row.size() / 3 || row.size() >= 48) {
                    if (open) Line(Format("  %04x:%s", row_start, row.c_str()));
                    row.clear();
                    row_start = offset;
                    open = true;
                }
                row += Format(" %02x", page.bytes[k]);
            }
        }
        // The loop prints a row only when the next one begins, so the last row has to be printed
        // here.
        if (open) Line(Format("  %04x:%s", row_start, row.c_str()));
    }
}

// Carries the trace, the namer and the requested failures over and drops the rest, including the
// fault count, the unit count and the segments. Pointers handed out before this call are dead
// afterwards. A new setting that must outlive GenInit has to be saved and put back here too.
void ResetCompilation() {
    State& s = S();
    std::FILE* trace = s.trace;
    FakeGenAuxNamer aux_namer = s.aux_namer;
    bool init_fails = s.init_fails, init_message = s.init_message, stop_fatal = s.stop_fatal;
    int fatal_at = s.fatal_at, break_at = s.break_at, error_at = s.error_at;
    s = State{};
    s.trace = trace;
    s.init_fails = init_fails;
    s.init_message = init_message;
    s.stop_fatal = stop_fatal;
    s.fatal_at = fatal_at;
    s.break_at = break_at;
    s.error_at = error_at;
    s.aux_namer = aux_namer;
}

}  // namespace

void FakeGenSetTrace(std::FILE* out) {
    S().trace = out;
}
void FakeGenSetAuxNamer(FakeGenAuxNamer namer) {
    S().aux_namer = namer;
}
int FakeGenFaultCount() {
    return S().faults;
}
void FakeGenFault(const std::string& text) {
    Fault(text);
}
void FakeGenNote(const std::string& text) {
    Line(text);
}

// Starts from a clean slate, so a null argument switches off earlier requests. Words are separated
// by commas and unknown ones are ignored: "break=1,fatal=2" breaks at the first code segment and
// raises the fatal error at the second.
void FakeGenConfigure(const char* words) {
    State& s = S();
    s.init_fails = s.init_message = s.stop_fatal = false;
    s.fatal_at = s.break_at = s.error_at = 0;
    // The base takes effect at the next ResetDebugRecords, which GenInit calls; the count in use
    // is left alone here.
    DebugTypeBase() = 0;
    if (!words) return;
    std::string all = words;
    size_t start = 0;
    // The last word ends at the end of the string, which puts start one past the size and stops
    // the loop.
    while (start <= all.size()) {
        size_t end = all.find(',', start);
        if (end == std::string::npos) end = all.size();
        std::string word = all.substr(start, end - start);
        if (word == "init-fail") s.init_fails = true;
        if (word == "init-message") s.init_message = true;
        if (word == "stop-fatal") s.stop_fatal = true;
        if (word.rfind("fatal=", 0) == 0) s.fatal_at = std::atoi(word.c_str() + 6);
        if (word.rfind("break=", 0) == 0) s.break_at = std::atoi(word.c_str() + 6);
        if (word.rfind("error=", 0) == 0) s.error_at = std::atoi(word.c_str() + 6);
        if (word.rfind("debug-base=", 0) == 0)
            DebugTypeBase() = static_cast<DebugTypeHandle>(std::strtoul(word.c_str() + 11, nullptr, 10));
        start = end + 1;
    }
}

// ---- set-up and tear-down ---------------------------------------------------

uint16_t GenInit(uint32_t switches, uint32_t target_switches, uint8_t optimisation_percent,
                 uint16_t processor) {
    // The variable replaces settings made by a direct FakeGenConfigure call; when it is not set,
    // those settings stand. This must come first, because ResetCompilation preserves the requests
    // and ResetDebugRecords copies the debug base.
    if (const char* words = std::getenv("NUX_FAKE_GEN")) FakeGenConfigure(words);
    ResetCompilation();
    ResetDebugRecords();
    // Stored after the reset, which would otherwise return it to 0 and change the lengths of codes
    // 20 and 21.
    S().target_switches = target_switches;
    // The processor level is raised to 3 and bit 7 cleared, as the core does.
    uint16_t level = processor & 0x0F;
    // For example, 0x82 has level 2: clearing bit 7 gives 0x02 and raising the level gives 0x03.
    // 0x85 becomes 0x05. The result is used for the trace line alone.
    uint16_t adjusted = static_cast<uint16_t>(processor & ~0x80);
    if (level < 3) adjusted = static_cast<uint16_t>((adjusted & ~0x0F) | 3);
    // The core reports an error it meets while starting up (the dump
    // file, ZCGMEMORY) before the front end has started it.
    if (S().init_message) HostMessageText(HostMessageKind::Error, "reported before start-up");
    uint16_t status = S().init_fails ? 0 : kGenInitOk;
    Line(Format("GenInit 0x%08x 0x%08x %u 0x%04x -> 0x%04x", switches, target_switches,
                optimisation_percent, adjusted, status));
    return status;
}

void GenStart() {
    Line("GenStart");
}

void GenStop() {
    Line("GenStop");
    // Raised before the dump and the final checks, so these do not run if the host's handler does
    // not return.
    if (S().stop_fatal) HostFatalError("stopped at GenStop");
    DumpSegments();
    CheckDebugLocationsReleased();
    // These checks need the whole run, so they wait until here: labels not freed, and back handles
    // used in data or trees that never got a position. The loop over back handles starts at 1
    // because entry 0 stands for no handle.
    for (LabelHandle& label : S().labels)
        if (!label.freed) Fault(Format("label L%d never freed", label.number));
    for (size_t i = 1; i < S().backs.size(); ++i)
        if (S().backs[i].referenced && !S().backs[i].labelled)
            Fault(Format("back handle B%zu referenced but never labelled", i));
}

void GenFini() {
    Line("GenFini");
}

// ---- segments and static data ---------------------------------------------------

SegmentId GenSetSegment(SegmentId id) {
    SegmentId previous = S().current;
    if (!S().segments.count(id)) Fault(Format("GenSetSegment: segment %d not defined", id));
    S().current = id;
    if (id != previous) Line(Format("GenSetSegment %d", id));
    return previous;
}

void GenDefineSegment(SegmentId id, uint32_t attributes, const char* name, uint32_t alignment,
                      bool use16) {
    // Defining an id again updates its name and attributes and keeps its location and bytes, so a
    // later definition continues where the earlier one stopped.
    Segment& seg = S().segments[id];
    seg.name = name ? name : "";
    seg.attributes = attributes;
    Line(Format("GenDefineSegment %d %u \"%s\" %u%s", id, attributes, seg.name.c_str(), alignment,
                use16 ? " use16" : ""));
    if (seg.name == "_TEXT") {
        // A new unit: its symbols' handles are its own.
        S().symbols_shown.clear();
        S().callees_shown.clear();
        // Counted per "_TEXT" definition since GenInit. The requests are then tested in the order
        // break, error, fatal, so a unit named by more than one meets them in that order.
        ++S().code_segments;
        if (S().code_segments == S().break_at) {
            plat::RaiseBreakFlag();
            S().break_pending = true;
            // Polled at once, so the break normally takes effect here. If the flag is not taken
            // now, GenNewLabel, GenBeginProc and GenEvalStatement poll again.
            PollBreakKey();
        }
        if (S().code_segments == S().error_at)
            HostMessageText(HostMessageKind::Error, "error raised by the fake code generator");
        if (S().code_segments == S().fatal_at) HostFatalError("stopped by the fake code generator");
    }
}

void GenFlushSegment(SegmentId id) {
    Line(Format("GenFlushSegment %d", id));
}

SegmentId GenDataLabel(BackRef handle) {
    std::string text = BackText(handle);
    if (BackRecord* back = BackOf(handle, "GenDataLabel")) {
        // Fixes the handle at the current segment and location, which is what GenBackHandleAddress
        // reads back. Labelling the same handle again moves it.
        back->labelled = true;
        back->segment = S().current;
        back->offset = Current().location;
    }
    Line(Format("GenDataLabel %s at %d:%u", text.c_str(), S().current, Current().location));
    return S().current;
}

void GenDataBackPointer(BackRef handle, uint32_t offset, TypeCode type) {
    if (BackRecord* back = BackOf(handle, "GenDataBackPointer")) back->referenced = true;
    Line(Format("GenDataBackPointer %s %u %s", BackText(handle).c_str(), offset,
                TypeText(type).c_str()));
    // Zeros hold the place of the pointer, since no address is resolved here. The handle and
    // offset can be seen in the trace line alone.
    EmitValue(0, Length(type));
}

void GenDataBytes(uint32_t count, const void* bytes) {
    Line(Format("GenDataBytes %u", count));
    Emit(static_cast<const uint8_t*>(bytes), count);
}

void GenDataString(const void* bytes, uint32_t count) {
    Line(Format("GenDataString %u", count));
    Emit(static_cast<const uint8_t*>(bytes), count);
}

void GenDataInteger(uint32_t value, TypeCode type) {
    Line(Format("GenDataInteger %u %s", value, TypeText(type).c_str()));
    // The value has 32 bits, so at most 4 bytes come from it and a longer type is filled with
    // zeros. Value 5 with a 6-byte type gives 05 00 00 00 00 00; there is no sign extension.
    EmitValue(value, std::min<uint32_t>(Length(type), 4));
    if (Length(type) > 4) EmitValue(0, Length(type) - 4);
}

void GenDataRepeat(uint32_t count, uint8_t byte) {
    Line(Format("GenDataRepeat %u 0x%02x", count, byte));
    std::vector<uint8_t> run(count, byte);
    Emit(run.data(), count);
}

void GenDataSkip(uint32_t count) {
    Line(Format("GenDataSkip %u", count));
    // The bytes passed over stay unwritten, so the dump shows a gap where GenDataRepeat with 0
    // would show zeros.
    Current().location += count;
}

void GenDataAlign(uint32_t alignment) {
    uint32_t& location = Current().location;
    // Alignments of 0 and 1 need no padding, and the first test also keeps 0 away from the
    // remainder. At location 5 with alignment 4 the remainder is 1, so the pad is 3 and the
    // location becomes 8. Nothing is traced when the location is already aligned.
    if (alignment > 1 && location % alignment) {
        uint32_t pad = alignment - location % alignment;
        Line(Format("GenDataAlign %u", alignment));
        // Uninitialised segments (attribute 0, "_BSS") only advance.
        if (Current().attributes == 0)
            location += pad;
        else
            EmitValue(0, pad);
    }
}

// Moves the write position in either direction without touching the bytes. The old position is
// returned so that the caller can patch earlier data and then come back.
uint32_t GenDataSeek(uint32_t location) {
    uint32_t previous = Current().location;
    if (location != previous) Line(Format("GenDataSeek %u", location));
    Current().location = location;
    return previous;
}

uint32_t GenDataTell() {
    return Current().location;
}

int32_t GenBackHandleAddress(BackRef handle) {
    BackRecord* back = BackOf(handle, "GenBackHandleAddress");
    // The answer is -1 until GenDataLabel has placed the handle. The offset is relative to the
    // segment that was current then, and that segment is not returned.
    return back && back->labelled ? static_cast<int32_t>(back->offset) : -1;
}

void GenDataSymbolAddress(SymbolRef symbol, uint32_t offset, TypeCode type) {
    Line(Format("GenDataSymbolAddress %s %u %s", SymbolText(symbol).c_str(), offset,
                TypeText(type).c_str()));
    EmitValue(0, Length(type));
}

void GenDataInt64(uint32_t low, uint32_t high, TypeCode type) {
    Line(Format("GenDataInt64 0x%08x%08x %s", high, low, TypeText(type).c_str()));
    // The trace prints the high half first, while the bytes start with the low half. Low 1 and
    // high 2 print as 0x0000000200000001 and are written as 01 00 00 00 02 00 00 00.
    EmitValue((uint64_t{high} << 32) | low, Length(type));
}

void GenDataFloatText(const char* text, TypeCode type) {
    Line(Format("GenDataFloatText %s %s", text, TypeText(type).c_str()));
    // The text is not converted. The trace has the value, and the segment gets zeros of the right
    // length so that later offsets are correct.
    EmitValue(0, Length(type));
}

void GenDataByte(uint8_t byte) {
    Line(Format("GenDataByte 0x%02x", byte));
    Emit(&byte, 1);
}

void GenDataDecimal(const DecimalValue* value, TypeCode type) {
    Line(Format("GenDataDecimal %s %s", value ? value->digits() : "?", TypeText(type).c_str()));
    EmitValue(0, Length(type));
}

// ---- labels and back handles -------------------------------------------------------

LabelHandle* GenNewLabel() {
    PollBreakKey();
    // Numbered from the size before the insertion, so the first label is L1. Records are not
    // removed, so numbers are not reused within a compilation.
    S().labels.push_back(LabelHandle{static_cast<int>(S().labels.size()) + 1});
    return &S().labels.back();
}

void GenFreeLabel(LabelHandle* label) {
    if (!label) {
        Fault("GenFreeLabel: no label");
        return;
    }
    if (label->freed) Fault(Format("label L%d freed twice", label->number));
    label->freed = true;
}

BackRef GenNewBackHandle(SymbolRef symbol) {
    S().backs.push_back(BackRecord{});
    // Entry 0 is taken from the start, so the first handle is 2 and prints as "B1". Doubling keeps
    // bit 0 clear.
    BackRef handle = static_cast<BackRef>((S().backs.size() - 1) * 2);
    Line(Format("GenNewBackHandle %s -> %s", SymbolText(symbol).c_str(), BackText(handle).c_str()));
    return handle;
}

void GenReleaseBackHandle(BackRef handle) {
    // Checks the handle and keeps its record, because GenStop still has to look at its flags. A
    // zero handle is a fault here, while SaveBackHandle accepts it.
    if (!IsTaggedBackRef(handle)) BackOf(handle, "GenReleaseBackHandle");
}

void SaveBackHandle(BackRef handle) {
    if (!IsTaggedBackRef(handle) && handle != 0) BackOf(handle, "SaveBackHandle");
}

BackRef GenHostBackHandle(SymbolRef symbol) {
    // Clears bit 0 of the host's answer, so 7 and 6 both come back as 6.
    return HostBackHandle(symbol) & ~BackRef{1};
}

// ---- types ---------------------------------------------------------------------------

void GenDefineType(TypeCode code, uint32_t alignment, uint32_t length) {
    S().user_types[code] = length;
    Line(Format("GenDefineType %u %u %u", code, alignment, length));
}

void GenDefineTypeAlias(TypeCode code, TypeCode existing) {
    // The length is copied now, so the existing type must be defined first. The link in aliases is
    // kept as well, for Resolved to follow.
    S().user_types[code] = Length(existing);
    S().aliases[code] = existing;
    Line(Format("GenDefineTypeAlias %u %u", code, existing));
}

uint32_t GenTypeLength(TypeCode code) {
    return Length(code);
}

// ---- routines and declarations ----------------------------------------------------

void GenBeginProc(SymbolRef routine, TypeCode return_type) {
    PollBreakKey();
    Line(Format("GenBeginProc %s %s", SymbolText(routine).c_str(), TypeText(return_type).c_str()));
}

void GenParmDecl(SymbolRef parameter, TypeCode type) {
    Line(Format("GenParmDecl %s %s", SymbolText(parameter).c_str(), TypeText(type).c_str()));
}

LabelHandle* GenLastParm() {
    Line("GenLastParm");
    return nullptr;
}

void GenAutoDecl(SymbolRef symbol, TypeCode type) {
    Line(Format("GenAutoDecl %s %s", SymbolText(symbol).c_str(), TypeText(type).c_str()));
}

void GenReturnValue(TreeNode* value, TypeCode type) {
    // A missing value is legal here and prints as "-", so Use, which would report a fault, is
    // called only for a real tree.
    std::string text = value ? Use(value, "GenReturnValue") : "-";
    Line(Format("GenReturnValue %s %s", text.c_str(), TypeText(type).c_str()));
}

void GenReturn(TreeNode* value, TypeCode type) {
    GenReturnValue(value, type);
}

// ---- trees -----------------------------------------------------------------------------

TreeNode* GenIntegerConst(int32_t value, TypeCode type) {
    return NewTree(Format("#%d:%s", value, TypeText(type).c_str()), type);
}

TreeNode* GenInt64Const(uint32_t low, uint32_t high, TypeCode type) {
    return NewTree(Format("#0x%08x%08x:%s", high, low, TypeText(type).c_str()), type);
}

TreeNode* GenFloatConst(const char* text, TypeCode type) {
    return NewTree(Format("#%s:%s", text, TypeText(type).c_str()), type);
}

TreeNode* GenDecimalConst(const DecimalValue* value, TypeCode type) {
    std::string digits = value ? value->digits() : "?";
    return NewTree(
        Format("#0.%se%d:%s", digits.c_str(), value ? value->exponent : 0, TypeText(type).c_str()),
        type);
}

TreeNode* GenSymbolName(SymbolRef symbol, TypeCode type) {
    TreeNode* leaf = NewTree(SymbolText(symbol) + ":" + TypeText(type), type);
    // Kept beside the text so that GenInitCall can ask the host about the callee without taking
    // the printed form apart.
    leaf->symbol = symbol;
    return leaf;
}

TreeNode* GenBackName(BackRef handle, TypeCode type) {
    // Naming the handle in a tree counts as a reference, so it must be labelled before GenStop
    // just as one used by GenDataBackPointer must.
    if (BackRecord* back = BackOf(handle, "GenBackName")) back->referenced = true;
    return NewTree(BackText(handle) + ":" + TypeText(type), type);
}

TreeNode* GenRegisterName(RegisterSet registers, TypeCode type) {
    return NewTree(Format("R0x%x:%s", registers, TypeText(type).c_str()), type);
}

OperandName* GenTemp(TypeCode type) {
    // Called for its fault on an undefined type; the length itself is not needed.
    Length(type);
    S().temps.push_back(OperandName{static_cast<int>(S().temps.size()) + 1, type});
    return &S().temps.back();
}

// A leaf over the temporary's address, at the default data pointer type
// whatever type is asked for.
TreeNode* GenTempName(OperandName* temp, TypeCode type) {
    // The requested type is checked and then dropped; the leaf is typed TY_POINTER.
    TypeText(type);
    return NewTree(Format("T%d:%u", temp ? temp->number : 0, TY_POINTER), TY_POINTER);
}

namespace {

// Operands are taken from left to right, and the new tree is unused until something takes it in
// turn. Passing the same tree as two operands is reported as used twice. The entry name appears in
// faults and op_name in the tree text.
TreeNode* Operator(const char* entry, const char* op_name, TypeCode type,
                   std::initializer_list<TreeNode*> operands) {
    std::string text = std::string("(") + op_name + ":" + TypeText(type);
    for (TreeNode* t : operands) text += " " + Use(t, entry);
    return NewTree(text + ")", type);
}

const char* OpName(TreeOperator op) {
    return op < O_OPERATOR_COUNT ? kOperatorNames[op] : "O_?";
}

}  // namespace

TreeNode* GenAssign(TreeNode* destination, TreeNode* source, TypeCode type) {
    return Operator("GenAssign", "O_GETS", type, {destination, source});
}
TreeNode* GenLvalueAssign(TreeNode* destination, TreeNode* source, TypeCode type) {
    return Operator("GenLvalueAssign", "O_LV_GETS", type, {destination, source});
}
TreeNode* GenOpAssign(TreeOperator op, TreeNode* destination, TreeNode* source, TypeCode type) {
    // The joined name is a temporary that lives until the end of this full expression. That is
    // long enough, because Operator copies the characters into its own text.
    return Operator("GenOpAssign", (std::string(OpName(op)) + "_GETS").c_str(), type,
                    {destination, source});
}
TreeNode* GenOpAssignLvalue(TreeOperator op, TreeNode* destination, TreeNode* source,
                            TypeCode type) {
    return Operator("GenOpAssignLvalue", (std::string(OpName(op)) + "_LV_GETS").c_str(), type,
                    {destination, source});
}
TreeNode* GenOpAssignPost(TreeOperator op, TreeNode* destination, TreeNode* source, TypeCode type) {
    return Operator("GenOpAssignPost", (std::string(OpName(op)) + "_POST_GETS").c_str(), type,
                    {destination, source});
}
TreeNode* GenBinary(TreeOperator op, TreeNode* left, TreeNode* right, TypeCode type) {
    return Operator("GenBinary", OpName(op), type, {left, right});
}
TreeNode* GenUnary(TreeOperator op, TreeNode* operand, TypeCode type) {
    return Operator("GenUnary", OpName(op), type, {operand});
}
TreeNode* GenCompare(TreeOperator op, TreeNode* left, TreeNode* right, TypeCode type) {
    return Operator("GenCompare", OpName(op), type, {left, right});
}
TreeNode* GenFlowOp(TreeOperator op, TreeNode* left, TreeNode* right) {
    // A null right operand selects the one-operand form, so Use is not called on it and no fault
    // is raised.
    if (!right) return Operator("GenFlowOp", OpName(op), TY_BOOLEAN, {left});
    return Operator("GenFlowOp", OpName(op), TY_BOOLEAN, {left, right});
}
TreeNode* GenChoose(TreeNode* condition, TreeNode* if_true, TreeNode* if_false, TypeCode type) {
    return Operator("GenChoose", "O_CHOOSE", type, {condition, if_true, if_false});
}
TreeNode* GenLabelInvokeExpr(TreeNode* first, LabelHandle* label, TreeNode* second) {
    std::string text = "(invoke " + Use(first, "GenLabelInvokeExpr") + " " + LabelText(label) +
                       " " + Use(second, "GenLabelInvokeExpr") + ")";
    // The expression takes the type of its second part, the one that gives its value.
    return NewTree(text, second ? second->type : TY_DEFAULT);
}
TreeNode* GenPointerArith(TreeOperator op, TreeNode* pointer, TreeNode* offset, TypeCode type) {
    return Operator("GenPointerArith", OpName(op), type, {pointer, offset});
}
TreeNode* GenBitField(TreeNode* address, uint8_t start, uint8_t width, TypeCode type) {
    std::string text = Format("(bits:%s %u %u ", TypeText(type).c_str(), start, width);
    return NewTree(text + Use(address, "GenBitField") + ")", type);
}
TreeNode* GenCallback(TreeNode* routine_handle, TreeNode* data_handle) {
    return Operator("GenCallback", "O_CALLBACK", TY_DEFAULT, {routine_handle, data_handle});
}
TreeNode* GenInitCall(TreeNode* routine, TypeCode result_type, AuxRecord*) {
    // The record the core would ask for (request 0), once per callee and unit.
    if (routine && routine->symbol && S().aux_namer && S().callees_shown.insert(routine->symbol).second)
        Line("callee " + SymbolText(routine->symbol) + " aux " +
             S().aux_namer(HostAuxInfo(routine->symbol, HostAuxRequest::SymbolAux)));
    return NewTree("(call:" + TypeText(result_type) + " " + Use(routine, "GenInitCall"),
                   result_type);
}
TreeNode* GenAddParm(TreeNode* call, TreeNode* argument, TypeCode type) {
    // The call stays open (its text lacks the closing parenthesis) until GenCall.
    call->text += " " + Use(argument, "GenAddParm") + "@" + TypeText(type);
    return call;
}
TreeNode* GenCall(TreeNode* call) {
    call->text += ")";
    return call;
}
TreeNode* GenEvalIntoTemp(TreeNode* tree) {
    std::string text = Use(tree, "GenEvalIntoTemp");
    // GenTemp appends the temporary, so the size read afterwards is its number, and the leaf
    // returned below refers to it by that number.
    GenTemp(tree->type);
    Line(Format("GenEvalIntoTemp T%zu %s", S().temps.size(), text.c_str()));
    return NewTree(Format("T%zu:%u", S().temps.size(), tree->type), tree->type);
}
TreePair* GenDuplicate(TreeNode* tree) {
    std::string text = Use(tree, "GenDuplicate");
    GenTemp(tree->type);
    Line(Format("GenDuplicate T%zu %s", S().temps.size(), text.c_str()));
    std::string leaf = Format("T%zu:%u", S().temps.size(), tree->type);
    // Two separate leaves over one temporary are needed, because a tree may be taken only once.
    // Each half of the pair can then be used independently.
    S().pair.first = NewTree(leaf, tree->type);
    S().pair.second = NewTree(leaf, tree->type);
    return &S().pair;
}
void GenDiscard(TreeNode* tree) {
    Line("GenDiscard " + Use(tree, "GenDiscard"));
}
void GenEvalStatement(TreeNode* tree) {
    PollBreakKey();
    Line("GenEvalStatement " + Use(tree, "GenEvalStatement"));
}
TypeCode GenTreeType(TreeNode* tree) {
    // Returns the code of the shared record, not the code the tree was built with: a tree made
    // with type 18 answers 5. Compare results of this function with resolved codes.
    return tree ? Resolved(tree->type) : TY_DEFAULT;
}
TreeNode* GenMarkTree(TreeNode* tree) {
    return tree;
}
void GenSetTreeAttribute(TreeNode* tree, int kind) {
    // The mark goes into the tree's own text, so it has to be set before the tree is taken; a
    // parent built earlier keeps the unmarked copy.
    if (tree) tree->text += Format("{attribute %d}", kind);
}
void GenSetTreeStorage(TreeNode* tree, uint32_t storage) {
    if (tree) tree->text += Format("{storage %u}", storage);
}

// ---- flow ------------------------------------------------------------------------------

void GenControl(TreeOperator op, TreeNode* condition, LabelHandle* label) {
    // The leading space belongs to the optional condition, so a jump without one leaves no double
    // space in the trace.
    std::string text = condition ? " " + Use(condition, "GenControl") : "";
    Line(Format("GenControl %s%s %s", OpName(op), text.c_str(), LabelText(label).c_str()));
}
void GenSignBranch(TreeNode* tree, LabelHandle* negative, LabelHandle* zero,
                   LabelHandle* positive) {
    Line("GenSignBranch " + Use(tree, "GenSignBranch") + " " + LabelText(negative) + " " +
         LabelText(zero) + " " + LabelText(positive));
}
void GenBigLabel(LabelHandle* label) {
    Line("GenBigLabel " + LabelText(label));
}
void GenFlushAtLabel(LabelHandle* label) {
    Line("GenFlushAtLabel " + LabelText(label));
}

SelectRecord* GenSelectInit() {
    // Numbered from 1, as labels are; a null record prints as W0 in the entries that follow.
    S().selects.push_back(SelectRecord{static_cast<int>(S().selects.size()) + 1});
    Line(Format("GenSelectInit -> W%zu", S().selects.size()));
    return &S().selects.back();
}
void GenSelectCase(SelectRecord* select, LabelHandle* label, int32_t value) {
    Line(Format("GenSelectCase W%d %s %d", select ? select->number : 0, LabelText(label).c_str(),
                value));
}
void GenSelectRange(SelectRecord* select, int32_t low, int32_t high, LabelHandle* label) {
    Line(Format("GenSelectRange W%d %d %d %s", select ? select->number : 0, low, high,
                LabelText(label).c_str()));
}
void GenSelectOther(SelectRecord* select, LabelHandle* label) {
    Line(Format("GenSelectOther W%d %s", select ? select->number : 0, LabelText(label).c_str()));
}
void GenSelect(SelectRecord* select, TreeNode* selector) {
    Line(Format("GenSelect W%d ", select ? select->number : 0) + Use(selector, "GenSelect"));
}
void GenSelectTyped(SelectRecord* select, TreeNode* selector, uint32_t method_mask) {
    Line(Format("GenSelectTyped W%d 0x%x ", select ? select->number : 0, method_mask) +
         Use(selector, "GenSelectTyped"));
}

ChoiceRecord* GenNewChoice() {
    S().choices.push_back(ChoiceRecord{static_cast<int>(S().choices.size()) + 1});
    return &S().choices.back();
}
void GenInitChoice(ChoiceRecord* choice, TypeCode type) {
    Line(Format("GenInitChoice C%d %s", choice ? choice->number : 0, TypeText(type).c_str()));
}
void GenChoiceValue(ChoiceRecord* choice, TreeNode* value) {
    Line(Format("GenChoiceValue C%d ", choice ? choice->number : 0) + Use(value, "GenChoiceValue"));
}
void GenFreeChoice(ChoiceRecord*) {}

// ---- the debug front's entries, until the object writer takes them ------------------

void SetDebugSourcePosition(uint32_t line) {
    Line(Format("line %u", line));
}

// Location descriptions are stacks of prefix forms; types are numbered D<n>
// in creation order and printed once, as they are made.

struct DebugLocation {
    // The top of the stack is at the back. Operators replace their operands by one combined
    // string, so a complete expression ends as a single element.
    std::vector<std::string> stack;
    // Starts at 1 for whoever called StartDebugLocation, who must release it. The record stays in
    // the deque at 0, so an extra release can be noticed and handles keep their positions.
    int references = 1;
};
// Built on the heap by NewDebugArray, filled in by the dimension entries and deleted by
// EndDebugArray. The caller must not touch it after that; the procedure and structure records
// below follow the same pattern.
struct DebugArray {
    DebugTypeHandle element;
    int flag;
    std::string dims;
};
struct DebugProcType {
    uint16_t convention;
    DebugTypeHandle result;
    std::string params;
};
struct DebugStruct {
    uint16_t number;
    int flag;
    std::string fields;
};

namespace {

std::deque<DebugLocation>& Locations() {
    static std::deque<DebugLocation> locations;
    return locations;
}
DebugTypeHandle& DebugTypeCount() {
    static DebugTypeHandle count = 0;
    return count;
}

DebugTypeHandle NewDebugType(const std::string& form) {
    // Increments first, so numbering starts at D1 with base 0 and at D101 with base 100. The form
    // is complete before the number is given, so the parts of a type need to exist before the type
    // itself.
    DebugTypeHandle handle = ++DebugTypeCount();
    Line(Format("debug D%u = ", handle) + form);
    return handle;
}

std::string DebugTypeText(DebugTypeHandle handle) {
    return handle ? "D" + std::to_string(handle) : "none";
}

std::string LocationText(const DebugLocation* location) {
    if (!location) return "none";
    if (location->stack.empty()) return "()";
    std::string text = location->stack.back();
    // Runs from the top of the stack down: with a, b and c pushed in that order the text is "c / b
    // / a". The index is tested before it is decremented, which lets the unsigned counter stop at
    // 0.
    for (size_t i = location->stack.size() - 1; i-- > 0;) text += " / " + location->stack[i];
    return text;
}

// A symbol as the debug front writes it: its type from the host, and the
// location the host may have made indirect.
void DebugSymbolLine(const char* entry, uint32_t symbol, DebugLocation* location) {
    std::string text = std::string(entry) + " " + SymbolText(symbol);
    // The host gets the location as a number and may put another one in its place, so the
    // description printed is looked up again from the handle afterwards.
    uint32_t handle = DebugLocationHandle(location);
    DebugTypeHandle type = HostDebugType(symbol, location ? &handle : nullptr);
    text += " type " + DebugTypeText(type);
    if (location) {
        DebugLocation* answer = DebugLocationOfHandle(handle);
        text += " at " + LocationText(answer);
        // Gives up the reference that comes with the answer. It is separate from the caller's own,
        // which DefineDebugSymbol releases afterwards, so a host that leaves the handle unchanged
        // must have added a reference or the later release is a fault.
        ReleaseDebugLocation(answer);
    } else if (DebugTypeHandle result = HostDebugResultType(symbol, nullptr)) {
        text += " result " + DebugTypeText(result);
    }
    Line(text);
}

// "debug-base=N" numbers the debug types from N + 1.
DebugTypeHandle& DebugTypeBase() {
    // Kept outside State, so ResetCompilation does not clear it before ResetDebugRecords reads it.
    static DebugTypeHandle base = 0;
    return base;
}

void ResetDebugRecords() {
    Locations().clear();
    DebugTypeCount() = DebugTypeBase();
}

// Every description must be released by the end.
void CheckDebugLocationsReleased() {
    for (size_t i = 0; i < Locations().size(); ++i)
        if (Locations()[i].references > 0) Fault(Format("debug location %zu never released", i + 1));
    // Ends the life of every location pointer and handle, after the faults have been reported with
    // the same numbers as the handles.
    Locations().clear();
}

}  // namespace

DebugLocation* StartDebugLocation() {
    Locations().emplace_back();
    return &Locations().back();
}
void PushDebugSymbolLocation(DebugLocation* location, uint32_t symbol) {
    location->stack.push_back("(sym " + SymbolText(symbol) + ")");
}
void PushDebugConstant(DebugLocation* location, int32_t value) {
    location->stack.push_back("#" + std::to_string(value));
}
void PushDebugOperator(DebugLocation* location, int op, uint16_t type) {
    // An empty stack is a fault and yields "?", so the operator still leaves one result on the
    // stack.
    auto pop = [&]() {
        if (location->stack.empty()) {
            Fault(Format("PushDebugOperator %d on an empty location", op));
            return std::string("?");
        }
        std::string top = location->stack.back();
        location->stack.pop_back();
        return top;
    };
    if (op == 4) {
        // The right operand was pushed last and so comes off first. Pushing a and then b gives "(+
        // a b)".
        std::string right = pop(), left = pop();
        location->stack.push_back("(+ " + left + " " + right + ")");
    } else {
        std::string operand = pop();
        // Here op 0 prints as "fetch" and the others as "op", so two such operators with the same
        // type look alike in the trace.
        location->stack.push_back(Format("(%s %u ", op == 0 ? "fetch" : "op", type) + operand + ")");
    }
}
DebugLocation* AddDebugLocationRef(DebugLocation* location) {
    if (location) ++location->references;
    return location;
}
void ReleaseDebugLocation(DebugLocation* location) {
    if (!location) return;
    if (location->references <= 0)
        Fault("debug location released twice");
    else
        --location->references;
}
uint32_t DebugLocationHandle(DebugLocation* location) {
    // The handle is the position plus 1, found by comparing addresses. Null or an unknown pointer
    // gives 0, which DebugLocationOfHandle turns back into null.
    for (size_t i = 0; i < Locations().size(); ++i)
        if (&Locations()[i] == location) return static_cast<uint32_t>(i + 1);
    return 0;
}
DebugLocation* DebugLocationOfHandle(uint32_t handle) {
    if (handle == 0 || handle > Locations().size()) return nullptr;
    return &Locations()[handle - 1];
}

void DefineDebugSymbol(uint32_t symbol) {
    // The routine's own symbol (attribute 0x01) has no location.
    if (HostSymbolAttributes(symbol) & 0x01) {
        DebugSymbolLine("DefineDebugSymbol", symbol, nullptr);
        return;
    }
    DebugLocation* location = StartDebugLocation();
    PushDebugSymbolLocation(location, symbol);
    DebugSymbolLine("DefineDebugSymbol", symbol, location);
    ReleaseDebugLocation(location);
}
void DefineDebugBlockSymbol(uint32_t symbol) {
    DebugLocation* location = StartDebugLocation();
    PushDebugSymbolLocation(location, symbol);
    DebugSymbolLine("DefineDebugBlockSymbol", symbol, location);
    ReleaseDebugLocation(location);
}
void EmitDebugSymbol(uint32_t symbol, DebugLocation* location, int mode) {
    // The location stays the caller's to release; only the host's answer is released, inside
    // DebugSymbolLine.
    DebugSymbolLine(mode == 1 ? "EmitDebugSymbol block" : "EmitDebugSymbol", symbol, location);
}

DebugTypeHandle MakeDebugScalarType(const char* name, uint16_t type) {
    return NewDebugType(Format("scalar \"%s\" ", name) + TypeText(type));
}
DebugTypeHandle MakeDebugCharType(uint32_t length) {
    return NewDebugType(Format("char %u", length));
}
DebugTypeHandle MakeDebugCharTypeByLocation(DebugLocation* location, uint16_t type) {
    return NewDebugType("char length " + TypeText(type) + " at " + LocationText(location));
}
DebugTypeHandle MakeDebugComplexType(const char* name, int kind) {
    return NewDebugType(Format("complex \"%s\" %d", name, kind));
}
DebugTypeHandle MakeDebugRefType(uint16_t pointer_type, DebugTypeHandle base) {
    return NewDebugType(Format("ref %u ", pointer_type) + DebugTypeText(base));
}
DebugArray* NewDebugArray(DebugTypeHandle element, int flag) {
    return new DebugArray{element, flag, ""};
}
void AddDebugArrayDim(DebugArray* array, DebugTypeHandle index, int32_t lower, int32_t upper) {
    // Dimensions add up in call order, each with a leading space: bounds 1 and 10 with index type
    // D3 add " [1:10 D3]".
    array->dims += Format(" [%d:%d ", lower, upper) + DebugTypeText(index) + "]";
}
void AddDebugArrayDimVariable(DebugArray* array, uint32_t back_handle, uint32_t offset,
                              uint16_t lower_type, uint16_t count_type) {
    // The handle is only printed. It is not marked as referenced, so using it here does not oblige
    // anyone to label it before GenStop.
    array->dims += " [" + BackText(back_handle) + Format("+%u ", offset) + TypeText(lower_type) + "/" +
                   TypeText(count_type) + "]";
}
DebugTypeHandle EndDebugArray(DebugArray* array) {
    DebugTypeHandle handle =
        NewDebugType("array " + DebugTypeText(array->element) + Format(" flag %d", array->flag) + array->dims);
    delete array;
    return handle;
}
DebugProcType* NewDebugProcType(uint16_t convention, DebugTypeHandle result) {
    return new DebugProcType{convention, result, ""};
}
void AddDebugProcTypeParam(DebugProcType* proc, DebugTypeHandle type) {
    proc->params += (proc->params.empty() ? "" : " ") + DebugTypeText(type);
}
DebugTypeHandle EndDebugProcType(DebugProcType* proc) {
    // The convention is printed as a type code and checked like one, so a value that is not a
    // defined type raises a fault.
    DebugTypeHandle handle = NewDebugType("proc " + TypeText(proc->convention) + " -> " +
                                          DebugTypeText(proc->result) + " (" + proc->params + ")");
    delete proc;
    return handle;
}
DebugStruct* NewDebugStruct(uint16_t type_number, int flag) {
    return new DebugStruct{type_number, flag, ""};
}
void AddDebugStructField(DebugStruct* record, uint32_t offset, const char* name, DebugTypeHandle type) {
    record->fields += Format(" %s@%u ", name, offset) + DebugTypeText(type);
}
DebugTypeHandle EndDebugStruct(DebugStruct* record) {
    DebugTypeHandle handle =
        NewDebugType(Format("struct %u flag %d {", record->number, record->flag) + record->fields + " }");
    delete record;
    return handle;
}

// ---- entries the layer does not call --------------------------------------------------

void GenAbort() {
    Line("GenAbort");
}
bool GenReleaseMemory() {
    return false;
}
uint32_t GenExchangeBackEndWord(uint32_t word) {
    // Held outside State, so the word survives GenInit; the first exchange in the process returns
    // 0.
    static uint32_t stored = 0;
    uint32_t old = stored;
    stored = word;
    return old;
}
int32_t GenQueryTrue() {
    return 1;
}
void GenBanner() {}

uintptr_t QueryAuxInfo(uintptr_t handle, int32_t request, uintptr_t) {
    return HostAuxInfo(handle, static_cast<HostAuxRequest>(request));
}
uint32_t ReadAuxSlot(SymbolRef, int32_t) {
    return 0;
}
void WriteAuxSlot(SymbolRef, uint32_t, int32_t) {}
BackRef AskHostSymbolName(SymbolRef symbol, BackRef) {
    return HostBackHandle(symbol) & ~BackRef{1};
}
const char* GetMemClassName(uintptr_t symbol_or_record, int32_t memory_class) {
    // The first argument is taken as a symbol only for class 0. For other classes it is not looked
    // at and the answer is "?".
    if (memory_class == 0) return HostSymbolName(static_cast<HostSym>(symbol_or_record));
    return "?";
}
