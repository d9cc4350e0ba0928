// Profiling: procedure timing by calls of the timing routines with the
// routine's record, and block counting: each block gets a 20-byte counter
// record in the profiling segment and a 64-bit increment of it at its
// start.  Address fields in code are label fix-up escapes (kind 3: segment
// id, label handle, offset) written straight into the code record.
#include <cstring>

#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/emission.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {

constexpr uint32_t kBlockCounting = 0x06000000;  // both bits of the fourth target byte
constexpr uint8_t kEscape = 107;
constexpr uint8_t kLabelFixupWithOffset = 0x13;  // kind 3, an offset follows
constexpr uint32_t kTimingCallForm = 0x01000000;
constexpr uint32_t kRowTimingOn = 64, kRowTimingOff = 65;  // "__PON", "__POFF"

// The record of the routine being emitted, made at its entry.
LabelHandle* routine_record = nullptr;

struct NoRecovery {
    NoRecovery() { SuspendOomRecovery(); }
    ~NoRecovery() { ResumeOomRecovery(0); }
};

SegmentId ProfileSegment() {
    return static_cast<SegmentId>(HostAuxInfo(0, HostAuxRequest::ProfileSegment));
}

void EmitCodeAddress(LabelHandle* label) {
    if (label != nullptr)
        EmitDataLabelOffset(label, OmfGetCodeSegment(), 0);
    else
        EmitDataDword(0);
}

// Appends an instruction's bytes to the record; an address field is the
// escape, counted as its four bytes of code.
struct RecordBuilder {
    CodeRecord rec{};
    RecordBuilder() {
        rec.cls = OC_CODE;
        rec.length = 3;
    }
    void Byte(uint8_t b) {
        rec.payload[rec.length - 3] = b;
        ++rec.length;
    }
    void Code(uint8_t b) {
        Byte(b);
        if (b == kEscape) Byte(b);
        ++rec.size;
    }
    void Word(uint32_t w, int bytes) {
        for (int i = 0; i < bytes; ++i) Byte(static_cast<uint8_t>(w >> (8 * i)));
    }
    void LabelAddress(SegmentId segment, LabelHandle* label, uint32_t offset) {
        Byte(kEscape);
        Byte(kLabelFixupWithOffset);
        Word(static_cast<uint16_t>(segment), 2);
        Word(LabelId(label), 4);
        Word(offset, 4);
        rec.size = static_cast<uint8_t>(rec.size + 4);
    }
};

// A new record in the profiling segment, at a new label; the previous
// segment comes back when the record is done.
struct ProfilingRecord {
    NoRecovery guard;
    LabelHandle* label = MakeSymbolLabel(0);
    SegmentId segment = ProfileSegment();
    SegmentId previous = OmfSetCurrentSegment(segment);
    ProfilingRecord() {
        AlignData(4);
        EmitDataLabel(label, segment);
    }
    ~ProfilingRecord() { OmfSetCurrentSegment(previous); }
};

}  // namespace

bool IsBlockCountingOn() {
    return (cg_options.target_switches & kBlockCounting) == kBlockCounting;
}

LabelHandle* MakeBlockCounterRecord(BasicBlock* block, LabelHandle* routine_label) {
    ProfilingRecord record;
    static constexpr uint8_t kHeader[4] = {'b', 0, 0, 0};
    EmitDataBytes(4, kHeader);
    EmitDataRepeatedByte(8, 0);  // the 64-bit counter
    EmitCodeAddress(block != nullptr ? block->label : nullptr);
    EmitCodeAddress(routine_label);
    return record.label;
}

void EmitBlockCounter(BasicBlock* block, LabelHandle* routine_label) {
    LabelHandle* record = MakeBlockCounterRecord(block, routine_label);
    SegmentId segment = ProfileSegment();
    RecordBuilder b;
    b.Code(0x83);  // ADD dword [rec+4], 1
    b.Code(0x05);
    b.LabelAddress(segment, record, 4);
    b.Code(0x01);
    b.Code(0x83);  // ADC dword [rec+8], 0
    b.Code(0x15);
    b.LabelAddress(segment, record, 8);
    b.Code(0x00);
    AppendQueueEntry(&b.rec);
}

LabelHandle* MakeProfileRecord(uint8_t kind, LabelHandle** out_label, LabelHandle* parent,
                               LabelHandle* routine_label) {
    ProfilingRecord record;
    const uint8_t header[8] = {kind, 0, 0, 0, 0, 0, 0, 0};
    EmitDataBytes(8, header);
    if (parent != nullptr)
        EmitDataLabelOffset(parent, record.segment, 0);
    else
        EmitDataDword(0);
    EmitDataRepeatedByte(36, 0);
    EmitCodeAddress(routine_label);
    EmitDataRepeatedByte(8, 0);
    MarkLabelKeep(record.label);
    if (out_label != nullptr) *out_label = record.label;
    return record.label;
}

namespace {
// PUSH imm32 of the record's address, then the call of the timing routine.
void EmitTimingCall(LabelHandle* record, uint32_t row) {
    RecordBuilder b;
    b.Code(0x68);
    b.LabelAddress(ProfileSegment(), record, 0);
    AppendQueueEntry(&b.rec);
    QueueCallToLabel(GetRtRoutineLabel(row), false, (cg_options.target_switches & 0x08) != 0, 0);
}
}  // namespace

void EmitProfileEntryCode(LabelHandle* routine_label) {
    if (!(cg_options.target_switches & kTimingCallForm)) return;
    MakeProfileRecord(0, &routine_record, nullptr, routine_label);
    EmitTimingCall(routine_record, kRowTimingOn);
}

void EmitProfileExitCode(LabelHandle* routine_label) {
    if (!(cg_options.target_switches & kTimingCallForm)) return;
    if (routine_record == nullptr) MakeProfileRecord(0, &routine_record, nullptr, routine_label);
    EmitTimingCall(routine_record, kRowTimingOff);
}

void EmitTimingCallSite() {
    if (!(cg_options.target_switches & kTimingCallForm)) return;
    LabelHandle* routine_label = routine.proc != nullptr ? routine.proc->label : nullptr;
    LabelHandle* site = MakeProfileRecord(0, nullptr, routine_record, routine_label);
    RecordBuilder b;
    b.Code(0xF7);  // TEST ESP, imm32: the marker the timing routines find
    b.Code(0xC4);
    b.LabelAddress(ProfileSegment(), site, 0);
    AppendQueueEntry(&b.rec);
}

void EndProfileRoutine() {
    routine_record = nullptr;
}
