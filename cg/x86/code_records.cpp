// The code record being built and its staging buffer, and the staging of
// fix-up escapes.  The encoder stages an instruction's opcode (with its
// ModRM template, which it ORs into afterwards), then its SIB, displacement
// and immediate; prefixes go straight into the record in front of them.
#include "cg/x86/code_records.h"

#include <cstring>
#include <vector>

#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/code_queue.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {
// A code record that would pass the code buffer: the bytes beyond are
// dropped.
constexpr uint32_t IE_CODE_BUFFER_FULL = 34;

// One instruction's state in two parts: the record takes bytes in their final form, while the
// staging buffer holds those the encoder may still change. staged_length counts stored bytes, with
// escapes and doubled 107s; code_bytes counts the machine-code bytes they stand for. The first
// opcode_bytes staged bytes are not doubled yet.
struct Builder {
    CodeRecord record;
    bool special = false;
    uint8_t pending_emulator = 0;
    uint8_t staged[kCodeBufferMax];
    int staged_length = 0;
    int code_bytes = 0;
    int opcode_bytes = 0;
};
Builder b;

// The length includes the three-byte header, so a record built here holds at most 125 payload
// bytes.
bool RecordRoom(int n) {
    if (b.record.length + n <= kCodeBufferMax) return true;
    ReportInternalError(IE_CODE_BUFFER_FULL);
    return false;
}

// The limit is 128 - 3 = 125, the payload room of an empty record. Prefixes and doubled opcode
// bytes also need room there, so FlushStagedBytes checks again.
bool StageRoom(int n) {
    if (b.staged_length + n <= kCodeBufferMax - 3) return true;
    ReportInternalError(IE_CODE_BUFFER_FULL);
    return false;
}

void PutRecordByte(uint8_t v) {
    // Payload index 0 is record byte 3, hence the - 3; the length is also the next write position.
    if (RecordRoom(1)) b.record.payload[b.record.length++ - 3] = v;
}

// Stores the whole run or, when it does not fit, nothing. code_bytes stays as it is, so a caller
// that stages an escape adds the size of its field itself.
void PutStagedBytes(const void* bytes, int n) {
    if (!StageRoom(n)) return;
    std::memcpy(b.staged + b.staged_length, bytes, size_t(n));
    b.staged_length += n;
}

// The label of a symbol's storage (what aux request 0 answers; the code
// generator asks no other request for a fix-up).
LabelHandle* LabelOfSymbol(SymbolRef symbol) {
    BackHandle* record = BackHandleRecord(HostBackHandle(symbol));
    return record != nullptr ? record->label : nullptr;
}

// A symbol without aux information or without a call class counts as not far 16-bit.
bool IsFar16Code(SymbolRef symbol) {
    HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
    const uint32_t* call_class = aux != 0 ? HostAuxCallClass(aux) : nullptr;
    return call_class != nullptr && (*call_class & HOST_CALL_FAR16) != 0;
}

// The bytes of the field an escape with kind byte k stands for.
int FieldBytes(uint8_t k) {
    return (k & 0x20) ? 2 : 4;
}

// Bit 0x10 tells the reader whether four offset bytes follow, so the bit must be settled before
// the kind byte is staged.
void StageOffsetIfAny(uint8_t k, int32_t offset) {
    if (k & 0x10) StageRawDword(uint32_t(offset));
}
}  // namespace

// ---- Building

void BeginCodeRecord(uint8_t cls) {
    std::memset(&b.record, 0, sizeof b.record);
    b.record.cls = cls;
    // An empty record already has its header in the length; the payload index in PutRecordByte
    // relies on at least 3.
    b.record.length = 3;
    b.special = false;
    b.pending_emulator = 0;
    b.staged_length = b.code_bytes = b.opcode_bytes = 0;
}

void BeginCodeRecordFlagged(uint8_t cls) {
    BeginCodeRecord(cls);
    b.special = true;
}

bool IsSpecialFormRecord() {
    return b.special;
}

void SetSpecialForm() {
    b.special = true;
}

void SetCodeRecordClass(uint8_t cls) {
    b.record.cls = cls;
}

// Restarts the staging buffer: whatever was staged before is lost, so the opcode comes before SIB,
// displacement and immediate. A 107 is stored once here, which keeps the byte at a fixed index for
// later ORing.
void SetOpcodeByte(uint8_t v) {
    b.staged[0] = v;
    b.staged_length = b.code_bytes = b.opcode_bytes = 1;
}

void SetOpcodeWord(uint16_t w) {
    b.staged[0] = uint8_t(w);
    b.staged[1] = uint8_t(w >> 8);
    b.staged_length = b.code_bytes = b.opcode_bytes = 2;
}

// A 107 takes two staged bytes but counts as one code byte. The room for both is checked first, so
// a pair is not split.
void StageCodeByte(uint8_t v) {
    if (!StageRoom(v == kEscapeByte ? 2 : 1)) return;
    b.staged[b.staged_length++] = v;
    if (v == kEscapeByte) b.staged[b.staged_length++] = v;
    ++b.code_bytes;
}

// For the parts of an escape: the byte is neither doubled nor counted as code. A 107 inside an
// escape's payload needs no doubling, because the reader steps over payloads by their fixed
// length.
void StageRawByte(uint8_t v) {
    PutStagedBytes(&v, 1);
}

void StageRawWord(uint16_t w) {
    uint8_t bytes[2] = {uint8_t(w), uint8_t(w >> 8)};
    PutStagedBytes(bytes, 2);
}

void StageRawDword(uint32_t d) {
    uint8_t bytes[4] = {uint8_t(d), uint8_t(d >> 8), uint8_t(d >> 16), uint8_t(d >> 24)};
    PutStagedBytes(bytes, 4);
}

void StageRawPointer(uint32_t handle) {
    StageRawDword(handle);
}

// Writes past the staging buffer straight into the record, so the byte ends up in front of
// everything still staged.
void AppendCodeByte(uint8_t v) {
    if (!RecordRoom(v == kEscapeByte ? 2 : 1)) return;
    PutRecordByte(v);
    if (v == kEscapeByte) PutRecordByte(v);
    ++b.record.size;
}

// Shifts the payload up by one. Neither the size nor a 107 is adjusted, which suits the parts of
// an escape but not a machine-code byte.
void PrependCodeByte(uint8_t v) {
    if (!RecordRoom(1)) return;
    int n = b.record.length - 3;
    std::memmove(b.record.payload + 1, b.record.payload, size_t(n));
    b.record.payload[0] = v;
    ++b.record.length;
}

// Moves the staged bytes behind what the record already holds. For example, SetOpcodeWord(0xC06B)
// and StageCodeByte(5) stage 6B C0 05; the record gets 6B 6B C0 05, so its length grows by 4 and
// its size by 3.
void FlushStagedBytes() {
    // The opcode bytes were ORed into after staging: their 107s are doubled
    // only now.
    for (int i = 0; i < b.opcode_bytes && i < b.staged_length; ++i) {
        if (!RecordRoom(b.staged[i] == kEscapeByte ? 2 : 1)) break;
        PutRecordByte(b.staged[i]);
        if (b.staged[i] == kEscapeByte) PutRecordByte(kEscapeByte);
    }
    // The bytes after the opcode were doubled or built as escapes when staged, so they are copied
    // unchanged; doubling them again would corrupt them.
    int rest = b.staged_length - b.opcode_bytes;
    if (rest > 0 && RecordRoom(rest)) {
        std::memcpy(b.record.payload + (b.record.length - 3), b.staged + b.opcode_bytes,
                    size_t(rest));
        b.record.length = uint8_t(b.record.length + rest);
    }
    b.record.size = uint8_t(b.record.size + b.code_bytes);
    b.staged_length = b.code_bytes = b.opcode_bytes = 0;
}

void EndCodeRecord() {
    FlushStagedBytes();
    // Done after the flush, so that the escape stands in front of the prefixes as well as the
    // opcode.
    if (b.pending_emulator != 0) {
        PrependSegmentPrefixEscape(b.pending_emulator);
        b.pending_emulator = 0;
    }
    if (b.special) b.record.cls |= OC_FLOATING;
    // A record that produces no machine code is dropped.
    if (b.record.size != 0) AppendQueueEntry(&b.record);
}

const CodeRecord* CurrentCodeRecord() {
    return &b.record;
}

uint8_t* StagedBytes() {
    return b.staged;
}

int StagedLength() {
    return b.staged_length;
}

int StagedCodeBytes() {
    return b.code_bytes;
}

// The index must name a byte that counts as one code byte, not part of an escape or of a doubled
// 107. Dropping an opcode byte also moves the boundary at which FlushStagedBytes stops doubling.
void DropStagedByte(int index) {
    if (index >= b.staged_length) return;
    std::memmove(b.staged + index, b.staged + index + 1, size_t(b.staged_length - index - 1));
    --b.staged_length;
    --b.code_bytes;
    if (index < b.opcode_bytes) --b.opcode_bytes;
}

void SetPendingEmulatorKind(uint8_t kind) {
    b.pending_emulator = kind;
}

uint8_t PendingEmulatorKind() {
    return b.pending_emulator;
}

// ---- Escapes

void StageSymbolFixup(uintptr_t symbol, int32_t aux_request, int32_t offset, int mode) {
    uint8_t k = 0;
    // A segment field has no place for an offset, so the offset is dropped.
    if (mode == 0) {
        k |= 0x20;
        offset = 0;
    }
    if (mode == 2) k |= 0x80;
    auto sym = static_cast<SymbolRef>(symbol);
    uint32_t attributes = HostSymbolAttributes(sym);
    if ((cg_options.target_switches & 0x2000) && mode != 0 && (attributes & HOST_ATTR_CODE) &&
        IsFar16Code(sym))
        k |= 0x40;
    if (aux_request < 0 && IsSymbolLinkVisible(attributes)) {
        if (offset != 0) k |= 0x10;
        StageRawByte(kEscapeByte);
        StageRawByte(uint8_t(k | 1));
        StageRawPointer(sym);
        StageOffsetIfAny(k, offset);
        b.code_bytes += FieldBytes(k);
        return;
    }
    LabelHandle* label = LabelOfSymbol(sym);
    SegmentId segment = OmfGetHandleSegment(symbol, 0);
    if (k & 0x20) {
        StageSegmentFixup(segment);
        return;
    }
    // The address cannot be folded in yet. Kind 0 carries the symbol, whose label is looked up at
    // writing time; with an aux request, kind 3 carries the segment and the label's id, 0 for no
    // label.
    if (label == nullptr || GetLabelAddress(label) == -1 || IsCommonImportLabel(label)) {
        if (offset != 0) k |= 0x10;
        StageRawByte(kEscapeByte);
        if (aux_request < 0) {
            StageRawByte(uint8_t(k | 0));
            StageRawPointer(sym);
        } else {
            StageRawByte(uint8_t(k | 3));
            StageRawWord(uint16_t(segment));
            StageRawPointer(label != nullptr ? LabelId(label) : 0);
        }
        StageOffsetIfAny(k, offset);
        b.code_bytes += FieldBytes(k);
        return;
    }
    StageLabelFixup(label, segment, offset, mode);
}

void StageLabelFixup(LabelHandle* label, SegmentId segment, int32_t offset, int mode) {
    uint8_t k = mode == 0 ? 0x20 : mode == 2 ? 0x80 : 0;
    if (k & 0x20) {
        StageSegmentFixup(segment);
        return;
    }
    bool defined = GetLabelAddress(label) != -1 && !IsCommonImportLabel(label);
    // A defined label's address becomes part of the offset. Address 0x40 and offset 8 in mode 1
    // give kind byte 0x12, the segment and 0x48: eight staged bytes for a four-byte field. A sum
    // of 0 leaves the offset out.
    if (defined) offset += GetLabelAddress(label);
    if (offset != 0) k |= 0x10;
    StageRawByte(kEscapeByte);
    if (defined) {
        StageRawByte(uint8_t(k | 2));
        StageRawWord(uint16_t(segment));
    } else {
        StageRawByte(uint8_t(k | 3));
        StageRawWord(uint16_t(segment));
        StageRawPointer(LabelId(label));
    }
    StageOffsetIfAny(k, offset);
    b.code_bytes += FieldBytes(k);
}

void StageOperandFixup(const OperandName* operand, int32_t offset, bool relative) {
    const int mode = relative ? 2 : 1;
    uintptr_t symbol = operand->v.symbol;
    uint8_t mem_class = operand->v.mem_class;
    // The operand's own displacement is added to the caller's, so the caller must not include it.
    offset += operand->v.offset;
    if (mem_class == 0) {
        StageSymbolFixup(symbol, -1, offset, mode);
        return;
    }
    // Classes other than a front-end symbol name a label of the back end:
    // directly, or through the back handle's label.
    // A back handle's name holds its 32-bit handle, not the record.
    LabelHandle* label = reinterpret_cast<LabelHandle*>(symbol);
    if (mem_class == 2) {
        const BackHandle* record = BackHandleRecord(static_cast<BackRef>(symbol));
        label = record != nullptr ? record->label : nullptr;
    }
    StageLabelFixup(label, OmfGetHandleSegment(symbol, mem_class), offset, mode);
}

void StageSegmentFixup(SegmentId segment) {
    StageRawByte(kEscapeByte);
    // 0x32 is kind 2 with a segment field (0x20) and an offset present (0x10), so the zero dword
    // below is required.
    StageRawByte(0x32);
    StageRawWord(uint16_t(segment));
    StageRawDword(0);
    b.code_bytes += 2;
}

void StagePatchFixup(OmfBackpatch** patch, int width) {
    // Width 1 travels as code 0, which the writer turns back into 1; a width other than 1 or 2 is
    // staged as 4.
    uint8_t size_code = width == 1 ? 0 : width == 2 ? 2 : 4;
    *patch = OmfNewBackpatch();
    StageRawByte(kEscapeByte);
    StageRawByte(4);
    StageRawByte(size_code);
    StageRawPointer(RegisterPatchHandle(*patch));
    b.code_bytes += size_code == 0 ? 1 : size_code;
}

namespace {
// Handle n + 1 names patches[n]; a slot is given back when its escape is
// written.
std::vector<OmfBackpatch*> patches;
}  // namespace

// Reuses the first free slot before growing the table. Handles start at 1, so 0 can mean no patch.
uint32_t RegisterPatchHandle(OmfBackpatch* patch) {
    for (size_t i = 0; i < patches.size(); ++i)
        if (patches[i] == nullptr) {
            patches[i] = patch;
            return uint32_t(i + 1);
        }
    patches.push_back(patch);
    return uint32_t(patches.size());
}

// A handle works once: the slot is emptied here and may go to another patch, so code that merely
// inspects a record must not call this. Zero, out-of-range and already used handles give null.
OmfBackpatch* PatchFromHandle(uint32_t handle) {
    if (handle == 0 || handle > patches.size()) return nullptr;
    OmfBackpatch* patch = patches[handle - 1];
    patches[handle - 1] = nullptr;
    return patch;
}

void ForgetPatchHandles() {
    // The table does not own the patch records; they are not freed here.
    patches.clear();
}

void PrependSegmentPrefixEscape(uint8_t kind) {
    // Each call puts its byte in front, so the parts go in backwards and read 107, 5, kind. The
    // record's size does not grow.
    PrependCodeByte(kind);
    PrependCodeByte(5);
    PrependCodeByte(kEscapeByte);
}
