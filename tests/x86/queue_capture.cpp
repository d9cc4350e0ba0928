// Stand-ins for the object-code queue, jump writer and emission driver that
// the encoder and the record writer call (see queue_capture.h).
#include "tests/x86/queue_capture.h"

#include "cg/labels.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "output/omf_writer.h"

namespace {
// Both lists outlive a single test, so without a Reset the entries of one test show up in the
// next.
std::vector<queue_capture::Record> records;
std::vector<std::string> calls;
void Note(const char* name) {
    calls.emplace_back(name);
}
}  // namespace

namespace queue_capture {
void Reset() {
    records.clear();
    calls.clear();
}
// The reference is to the live list: later appends show through it, and Reset empties it.
const std::vector<Record>& Records() {
    return records;
}
const std::vector<std::string>& Calls() {
    return calls;
}
void NoteCall(std::string call) {
    calls.push_back(std::move(call));
}
}  // namespace queue_capture

// Copies length bytes from the start of the record, header included, so the caller may reuse its
// record at once. The length must be at least 2 for size() and cls() to have bytes to read.
void AppendQueueEntry(const CodeRecord* record) {
    const auto* p = reinterpret_cast<const uint8_t*>(record);
    records.push_back({std::vector<uint8_t>(p, p + record->length)});
}

// Of the arguments only far leaves a trace, in the noted name.
void QueueCallToLabel(LabelHandle*, bool, bool far, uint8_t) {
    Note(far ? "QueueCallToLabel far" : "QueueCallToLabel");
}
// Sets the flag as well as noting the call, so code that reads the label's flags afterwards sees
// it kept.
void MarkLabelKeep(LabelHandle* label) {
    label->flags |= LABEL_KEEP;
    Note("MarkLabelKeep");
}
// Hands back the same label and frees nothing, so the pointer stays usable.
LabelHandle* ReleaseLabel(LabelHandle* label) {
    Note("ReleaseLabel");
    return label;
}
void WriteJumpRecord(const CodeRecord*) {
    Note("WriteJumpRecord");
}
// Goes straight to the object writer and leaves no note; a count of zero writes nothing.
void WritePaddingBytes(uint32_t n) {
    if (n != 0) OmfEmitRepeatedByte(0x90, n);
}
void EmitBranch(Instruction*) {
    Note("EmitBranch");
}
void EncodeCall(Instruction*) {
    Note("EncodeCall");
}
void EncodeIndirectCallMemory(Instruction*) {
    Note("EncodeIndirectCallMemory");
}
void EncodeIndirectCallRegister(Instruction*) {
    Note("EncodeIndirectCallRegister");
}
void EncodeIndirectJumpMemory(Instruction*) {
    Note("EncodeIndirectJumpMemory");
}
void EncodeRegisterJump(Instruction*) {
    Note("EncodeRegisterJump");
}
void EncodeRuntimeCall(Instruction*) {
    Note("EncodeRuntimeCall");
}
void EncodeX87Function(Instruction*) {
    Note("EncodeX87Function");
}
// The checked division's jumps: the record fields as the queue keeps them.
void QueueJump(LabelHandle*) {
    Note("QueueJump");
}
void SetRecordLabel(CodeRecord* rec, LabelHandle* label) {
    SetRecordWord(rec, 8, LabelId(label));
}
// Six is the near jcc, two opcode bytes and a four-byte displacement; other requests answer 0.
uint8_t GetBranchSize(uint8_t cls, int form) {
    return cls == OC_JCOND && form == 1 ? 6 : 0;
}
