// Stand-ins for the encoder's fixed sequences, the queue's producers and
// the object writer's back-patches: each call is written as an assembler
// line, so a frame reads as its instruction sequence.  They go when the
// encoder and the queue land.
#include "tests/x86/emitter_trace.h"

#include <deque>
#include <string>

#include "cg/labels.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/emitters.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

// Calls that would produce machine code append one readable line or more to a shared list, which
// tests read through Lines or Text. Values not known yet are shown as numbered patches: a patched
// emitter prints the patch's name and returns its handle, and OmfSetBackpatchValue later adds a
// line with the value. The list, the patches and the current segment are shared by all functions
// here, so Reset has to run between traces.
struct OmfBackpatch {
    int number;
};

namespace {

std::vector<std::string> lines;
// A deque, because push_back leaves existing elements where they are. Callers hold pointers to
// patches while new ones are added, and a vector could move them.
std::deque<OmfBackpatch> patches;
SegmentId current_segment = 1;

void Line(const std::string& text) {
    lines.push_back(text);
}

// Compares the whole set, so only a single named register matches. A pair such as EDX | EAX falls
// through to "R?" and the set's number.
std::string Reg(RegisterSet r) {
    using namespace reg;
    struct Named {
        RegisterSet set;
        const char* name;
    };
    static constexpr Named kNames[] = {{EAX, "EAX"}, {EBX, "EBX"}, {ECX, "ECX"}, {EDX, "EDX"},
                                       {ESI, "ESI"}, {EDI, "EDI"}, {EBP, "EBP"}, {ESP, "ESP"},
                                       {DS, "DS"},   {ES, "ES"},   {FS, "FS"},   {GS, "GS"},
                                       {SS, "SS"},   {CS, "CS"}};
    for (const Named& n : kNames)
        if (n.set == r) return n.name;
    return "R?" + std::to_string(r);
}

std::string Num(int32_t v) {
    return std::to_string(v);
}

// Numbers run from 1 in order of creation. The size is read before the push, so the first patch
// gets 0 + 1.
OmfBackpatch* NewPatch() {
    patches.push_back({static_cast<int>(patches.size()) + 1});
    return &patches.back();
}

std::string PatchName(const OmfBackpatch* p) {
    return "patch" + std::to_string(p->number);
}

// Runtime routines appear under their own name, with 33 subtracted from the label's number to get
// the index: number 33 gives name 0. Other labels print as L and their id.
std::string LabelName(const LabelHandle* label) {
    if (IsRuntimeLabel(label)) return GetRtRoutineName(GetRtRoutineNumber(label) - 33);
    return "L" + std::to_string(label->id);
}

}  // namespace

namespace emitter_trace {
// Patch numbering starts again at 1, and patch pointers handed out earlier are no longer valid.
void Reset() {
    lines.clear();
    patches.clear();
    current_segment = 1;
}
void Add(const std::string& line) {
    Line(line);
}
const std::vector<std::string>& Lines() {
    return lines;
}
std::string Text() {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}
}  // namespace emitter_trace

void EmitPushPopRegister(RegisterSet r, bool push) {
    Line((push ? "PUSH " : "POP ") + Reg(r));
}
void EmitPushSegmentRegister(RegisterSet s) {
    Line("PUSH " + Reg(s));
}
void EmitPopSegmentRegister(RegisterSet s) {
    Line("POP " + Reg(s));
}
// The parameters are source then destination, but the line follows assembler order: (EAX, ECX)
// prints MOV ECX,EAX.
void EmitMoveRegister(RegisterSet from, RegisterSet to) {
    Line("MOV " + Reg(to) + "," + Reg(from));
}
void EmitLeave() {
    Line("LEAVE");
}
void EmitEnter(uint32_t size, uint8_t level) {
    Line("ENTER " + std::to_string(size) + "," + std::to_string(level));
}
OmfBackpatch* EmitEnterPatched(uint8_t level) {
    OmfBackpatch* p = NewPatch();
    Line("ENTER " + PatchName(p) + "," + std::to_string(level));
    return p;
}
OmfBackpatch* EmitSubImmediatePatched(RegisterSet r) {
    OmfBackpatch* p = NewPatch();
    Line("SUB " + Reg(r) + "," + PatchName(p));
    return p;
}
void EmitPushImmediate(int32_t value) {
    Line("PUSH " + Num(value));
}
OmfBackpatch* EmitPushImmediatePatched() {
    OmfBackpatch* p = NewPatch();
    Line("PUSH " + PatchName(p));
    return p;
}
void EmitAddImmediate(RegisterSet r, int32_t value) {
    Line("ADD " + Reg(r) + "," + Num(value));
}
void EmitSubImmediate(RegisterSet r, int32_t value) {
    Line("SUB " + Reg(r) + "," + Num(value));
}
void EmitAndImmediate(RegisterSet r, int32_t value) {
    Line("AND " + Reg(r) + "," + Num(value));
}
void EmitLoadAddressFromFrame(RegisterSet r, RegisterSet base, int32_t displacement) {
    // A negative number brings its own sign and others need a plus: -8 gives [EBP-8], 8 gives
    // [EBP+8] and 0 gives [EBP+0].
    std::string disp = displacement < 0 ? Num(displacement) : "+" + Num(displacement);
    Line("LEA " + Reg(r) + ",[" + Reg(base) + disp + "]");
}
void EmitStackTouch(RegisterSet r, bool) {
    Line("MOV [ESP]," + Reg(r));
}
void EmitFramePrologue() {
    Line("PUSH EBP");
    Line("MOV EBP,ESP");
}
void EmitFrameEpilogue() {
    Line("POP EBP");
}
void EmitLoadDsPrologue() {
    Line("MOV AX,SS");
    Line("PUSH EBP");
    Line("MOV EBP,ESP");
    Line("PUSH DS");
    Line("MOV DS,AX");
}
void EmitLoadDsEpilogue() {
    Line("POP DS");
    Line("POP EBP");
}
void EmitLoadDataSegment(RegisterSet r) {
    Line("MOV " + Reg(r) + ",DGROUP");
    Line("MOV DS,AX");
}
void EmitPushAll() {
    Line("PUSHAD");
}
void EmitPopAll() {
    Line("POPAD");
}
void EmitClearDirection() {
    Line("CLD");
}
// Only a temporary prints its location; operands of other classes show as home 0.
void EmitFstpMemory(const OperandName* operand) {
    Line("FSTP [home " + Num(operand->cls == N_TEMP ? operand->t.location : 0) + "]");
}
// Makes the label for the code behind the thunk and returns it without placing it; the caller has
// to queue it. "RETF n" is fixed text, the number itself comes after "thunk".
LabelHandle* EmitFar16EntryThunk(LabelHandle* entry, uint32_t n, bool pops) {
    LabelHandle* body = MakeCodeLabel();
    Line(LabelName(entry) + ": far16 thunk " + std::to_string(n) + (pops ? " RETF n" : " RETF") +
         " -> " + LabelName(body));
    return body;
}

void QueueLabel(LabelHandle* label, uint32_t alignment) {
    Line(LabelName(label) + ": align " + std::to_string(alignment));
}
// Bit 0x40 of extra adds "(pops)". The unnamed flag leaves no mark in the trace.
void QueueCallToLabel(LabelHandle* label, bool, bool far, uint8_t extra) {
    Line(std::string(far ? "CALL FAR " : "CALL ") + LabelName(label) +
         ((extra & 0x40) != 0 ? " (pops)" : ""));
}
// An interrupt return takes precedence, and far and pop_count are then ignored. Otherwise a count
// of 0 is left out: 8 gives RET 8, 0 gives RET.
void QueueReturn(uint32_t pop_count, bool far, bool interrupt) {
    if (interrupt) {
        Line("IRETD");
        return;
    }
    std::string ret = far ? "RETF" : "RET";
    Line(pop_count != 0 ? ret + " " + std::to_string(pop_count) : ret);
}
void QueueSourceLine(uint32_t line, bool) {
    if (line != 0) Line("; line " + std::to_string(line));
}
// Prints the first byte as a number and the rest as text: 3, a, b, c with n = 4 gives DB 3,'abc'.
// n must be at least 1, as the text length is n - 1.
void QueueInlineData(const uint8_t* bytes, uint32_t n) {
    Line("DB " + std::to_string(bytes[0]) + ",'" +
         std::string(reinterpret_cast<const char*>(bytes + 1), n - 1) + "'");
}
// Constant, so traces do not vary with processor or loop depth.
uint32_t ChooseLabelAlignment(int32_t) {
    return 4;
}
void EmitProfileEntryCode(LabelHandle*) {
    Line("; profile entry");
}
void EmitProfileExitCode(LabelHandle*) {
    Line("; profile exit");
}
OmfBackpatch* OmfNewBackpatch() {
    return NewPatch();
}
// The line appears at the point where the value is set, not at the instruction that uses it. The
// signed cast shows 0xFFFFFFF8 as -8.
void OmfSetBackpatchValue(OmfBackpatch* bp, uint32_t value) {
    Line("; " + PatchName(bp) + " := " + std::to_string(static_cast<int32_t>(value)));
}
// Returns the segment that was current so that the caller can switch back. The change itself adds
// no line.
SegmentId OmfSetCurrentSegment(SegmentId id) {
    SegmentId previous = current_segment;
    current_segment = id;
    return previous;
}
