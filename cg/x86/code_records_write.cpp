// Writing a record that leaves the object-code queue: plain bytes become
// data bytes of the current segment, each fix-up escape becomes a fix-up
// of the OMF writer plus the bytes of its field, and the other classes
// (labels, label references, returns, inline data, marks) their own calls.
#include <cstring>

#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/emission.h"
#include "cg/x86/code_records.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {
// A begin mark waits here until padding before the next label is written, so that its location is
// that of the code and not of the padding. Kind 0 can mean empty because INFO_LINE, also 0, is not
// held here.
struct PendingMark {
    uint8_t kind = 0;  // INFO_RTN_BEGIN, INFO_BLOCK_BEGIN, INFO_EPILOG_BEGIN or 0
    uint32_t record = 0;
};
PendingMark pending_mark;
// Wider than a location, so that -1 differs from every 32-bit address.
int64_t last_unique_address = -1;

bool Is16BitCodeSegment() {
    return !Is32BitCode();
}

// Copied bytewise because escape payloads have no alignment.
uint32_t ReadWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t ReadHalf(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

// Location kinds of the writer: 2 segment base, 5 offset of a 16:16
// routine, 1 a 32-bit offset.
int LocationKindOf(uint8_t k) {
    // The segment bit wins over 0x40: a segment field is two bytes whatever the symbol's call
    // class.
    return (k & 0x20) ? 2 : (k & 0x40) ? 5 : 1;
}

// The width written must match what FieldBytes counted when the escape was staged, or the record's
// size would disagree with its output.
void EmitField(int location_kind, uint32_t value) {
    if (location_kind == 2)
        OmfEmitWord(uint16_t(value));
    else
        OmfEmitDword(value);
}

// A label reference whose field gets the label's address later.
uint8_t LabelRefKind(int location_kind) {
    return location_kind == 2 ? 0x03 : 0x05;
}

// A run-time label keeps a routine number where others keep a symbol, so it is ruled out before
// the host is asked for attributes.
bool IsLinkVisibleLabel(const LabelHandle* label) {
    uintptr_t sym = GetLabelSymbol(label);
    return sym != 0 && !IsRuntimeLabel(label) &&
           IsSymbolLinkVisible(HostSymbolAttributes(static_cast<SymbolRef>(sym)));
}

// Decodes one escape at p (just after the 107 and its kind byte k) and
// writes its fix-up and field.  Answers the bytes the payload and offset
// took; *label gets the label of kinds 0 and 3.
int WriteEscape(uint8_t k, const uint8_t* p, int left, LabelHandle** label) {
    const int kind = k & 0x0F;
    const int location = LocationKindOf(k);
    const bool relative = (k & 0x80) != 0;
    int used = 0;
    // Counts from what is already used, so the offset check covers the payload in front of it.
    auto need = [&](int n) { return used + n <= left; };
    auto offset = [&]() -> int32_t {
        if (!(k & 0x10)) return 0;
        if (!need(4)) {
            ReportInternalError(IE_BAD_ESCAPE);
            used = left;
            return 0;
        }
        int32_t v = int32_t(ReadWord(p + used));
        used += 4;
        return v;
    };
    switch (kind) {
        case 0: {
            if (!need(4)) break;
            SymbolRef symbol = ReadWord(p);
            used = 4;
            int32_t value = offset();
            // The label is looked up now and not at staging, since it may have got its address in
            // between.
            BackHandle* record = BackHandleRecord(HostBackHandle(symbol));
            LabelHandle* l = record != nullptr ? record->label : nullptr;
            *label = l;
            OmfFixupToSegment(OmfGetHandleSegment(symbol, 0), location, relative);
            if (l == nullptr || GetLabelAddress(l) == -1) {
                if (l != nullptr) OmfAddLabelRef(l, LabelRefKind(location));
            } else {
                // With the address known, the field holds address plus offset; otherwise it holds
                // the offset and a label reference is left for the address.
                value += GetLabelAddress(l);
            }
            EmitField(location, uint32_t(value));
            return used;
        }
        case 1: {
            if (!need(4)) break;
            SymbolRef symbol = ReadWord(p);
            used = 4;
            int32_t value = offset();
            OmfFixupToSymbol(symbol, location, relative);
            EmitField(location, uint32_t(value));
            return used;
        }
        case 2: {
            if (!need(2)) break;
            auto segment = SegmentId(ReadHalf(p));
            used = 2;
            // The label's address was added at staging, so the value is final: an escape with 0x48
            // emits 0x48 against the segment.
            int32_t value = offset();
            OmfFixupToSegment(segment, location, relative);
            EmitField(location, uint32_t(value));
            return used;
        }
        case 3: {
            if (!need(6)) break;
            auto segment = SegmentId(ReadHalf(p));
            // The id follows the two-byte segment, in the order StageLabelFixup staged them.
            LabelHandle* l = LabelFromId(ReadWord(p + 2));
            used = 6;
            int32_t value = offset();
            *label = l;
            if (l == nullptr) {
                EmitField(location, uint32_t(value));
            } else if (IsRuntimeLabel(l)) {
                // For a run-time label, GetLabelSymbol gives the routine number.
                OmfFixupToRuntimeRoutineRel(uint32_t(GetLabelSymbol(l)), location, false);
                EmitField(location, uint32_t(value));
            } else if (IsCommonImportLabel(l)) {
                OmfFixupToExternal(uint32_t(GetLabelSymbol(l)), location, relative);
                EmitField(location, uint32_t(value));
            } else {
                OmfFixupToSegment(segment, location, relative);
                // A label undefined at staging may be defined by now; its address is then added
                // directly and no reference is needed.
                if (GetLabelAddress(l) == -1)
                    OmfAddLabelRef(l, LabelRefKind(location));
                else
                    value += GetLabelAddress(l);
                EmitField(location, uint32_t(value));
            }
            return used;
        }
        case 4: {
            if (!need(5)) break;
            uint8_t size_code = p[0];
            // This gives the handle back, so a record with a patch escape can be written just once
            // with its patch. An unknown handle still yields zero bytes of the full width, which
            // keeps the following code in place.
            OmfBackpatch* patch = PatchFromHandle(ReadWord(p + 1));
            uint8_t width = size_code == 0 ? 1 : size_code;
            if (patch != nullptr)
                OmfEmitBackpatchField(patch, width);
            else
                OmfEmitRepeatedByte(0, width);
            return 5;
        }
        case 5:
            if (!need(1)) break;
            OmfEmitEmulatorFixup(p[0]);
            return 1;
        default: {
            // The field is still emitted, with its offset as the value.
            ReportInternalError(IE_BAD_ESCAPE);
            EmitField(location, uint32_t(offset()));
            return used;
        }
    }
    ReportInternalError(IE_BAD_ESCAPE);
    return left;
}

// The byte count of the escape at bytes[i] (its 107 included).
int EscapeLength(const uint8_t* bytes, int i, int n) {
    if (i + 1 >= n) return n - i;
    uint8_t k = bytes[i + 1];
    // A doubled 107 cannot be mistaken for a fix-up: the low four bits of 0x6B are 11, which is no
    // escape kind.
    if (k == kEscapeByte) return 2;
    int len = 2;
    switch (k & 0x0F) {
        case 0:
        case 1:
            len += 4;
            break;
        case 2:
            len += 2;
            break;
        case 3:
            len += 6;
            break;
        case 4:
            len += 5;
            break;
        case 5:
            len += 1;
            break;
        default:
            break;
    }
    if ((k & 0x0F) <= 3 && (k & 0x10)) len += 4;
    return len < n - i ? len : n - i;
}

// Calls of the debug writers for a mark, by kind.
void WriteDebugMark(uint8_t kind, uint32_t record) {
    uint32_t location = OmfGetLocation();
    switch (kind) {
        case INFO_RTN_BEGIN:
            NoteDebugProcStart(record, location);
            break;
        case INFO_BLOCK_BEGIN:
            NoteDebugBlockStart(record, location);
            break;
        case INFO_EPILOG_BEGIN:
            NoteDebugEpilogueStart(record, location);
            break;
        default:
            break;
    }
}

void WriteInfoRecord(const CodeRecord* r) {
    // For OC_INFO the whole upper half of the class byte is the kind; the modifier bits have no
    // meaning of their own here.
    const uint8_t kind = r->cls & 0xF0;
    switch (kind) {
        case INFO_LINE:
            // The payload starts at record byte 3, so payload[5] is byte 8, just after the word at
            // offset 4.
            OmfNoteLineNumber(GetRecordWord(r, 4), r->payload[5] != 0);
            break;
        case INFO_LDONE:
            // The label is released here, so no later record may still refer to it.
            ReleaseLabel(LabelFromId(GetRecordWord(r, 8)));
            break;
        case INFO_DEAD:
            ReportInternalError(IE_BAD_RECORD_CLASS);
            break;
        case INFO_RTN_BEGIN:
        case INFO_BLOCK_BEGIN:
        case INFO_EPILOG_BEGIN:
            // The single slot is enough: WriteQueueRecord flushes an earlier mark before it writes
            // any record other than a label.
            pending_mark = {kind, GetRecordWord(r, 4)};
            break;
        case INFO_PROLOG_END:
            NoteDebugPrologueEnd(GetRecordWord(r, 4), OmfGetLocation());
            break;
        case INFO_BLOCK_END:
            NoteDebugBlockEnd(GetRecordWord(r, 4), OmfGetLocation());
            break;
        case INFO_RTN_END:
            NoteDebugProcEnd(GetRecordWord(r, 4), OmfGetLocation());
            OmfNoteLineNumber(0, false);
            break;
        case INFO_SELECT_TABLE:
            OmfMarkDataInCode(r->payload[0] == 1);
            break;
        default:
            break;
    }
}

void WriteLabelRecord(const CodeRecord* r) {
    LabelHandle* label = LabelFromId(GetRecordWord(r, 8));
    const uint32_t location = OmfGetLocation();
    // The size is an alignment mask, a power of two minus one. At location 0x1D with mask 0x0F the
    // padding is 3, which puts the label at 0x20.
    uint32_t padding = (0u - location) & r->size;
    if (label != nullptr && IsUniqueLabel(label)) {
        // Two UNIQUE labels never share an address.
        if (int64_t(location) == last_unique_address && padding == 0) padding = r->size + 1u;
        last_unique_address = int64_t(location) + padding;
    }
    // The padding comes first, so that the label and any waiting debug mark get the aligned
    // location.
    WritePaddingBytes(padding);
    if (label != nullptr) {
        OmfDefineLabel(label);
        NoteDebugCodeLabel(label);
    }
    FlushPendingDebugMark();
}

// OC_LREF: the 4-byte address of a label.
void WriteLabelAddress(const CodeRecord* r) {
    LabelHandle* label = LabelFromId(GetRecordWord(r, 8));
    if (label == nullptr) {
        OmfEmitDword(0);
        return;
    }
    uintptr_t sym = GetLabelSymbol(label);
    if (IsRuntimeLabel(label)) {
        // An address, not a displacement: never self-relative.
        OmfFixupToRuntimeRoutineRel(uint32_t(sym), 1, false);
    } else if (IsCommonImportLabel(label)) {
        OmfFixupToExternal(uint32_t(sym), 1, false);
    } else if (IsLinkVisibleLabel(label)) {
        OmfFixupToSymbol(static_cast<SymbolRef>(sym), 1, false);
    } else {
        // A local label is taken to lie in the segment being written. Its field carries the
        // address itself, so this branch returns before the shared zero field.
        OmfFixupToSegment(OmfGetCurrentSegment(), 1, false);
        if (GetLabelAddress(label) == -1) {
            OmfAddLabelRef(label, 0x05);
            OmfEmitDword(0);
        } else {
            OmfEmitDword(uint32_t(GetLabelAddress(label)));
        }
        return;
    }
    OmfEmitDword(0);
}

// OC_CALLI, OC_JCONDI, OC_JMPI: prefixes and FF, the ModRM with the reg
// field of the class, then the rest of the operand.
void WriteIndirectTransfer(const CodeRecord* r) {
    const uint8_t cls = RecordClass(r);
    const uint8_t* bytes = r->payload;
    const int n = r->length - 3;
    // The operand is 32 bits wide, so a 16-bit segment needs the operand-size prefix.
    if (Is16BitCodeSegment()) OmfEmitByte(0x66);
    // Finds the FF opcode while stepping over escapes whole, because a payload byte may also be
    // FF. Without an FF the record is written as it stands.
    int i = 0;
    while (i < n && bytes[i] != 0xFF) i += bytes[i] == kEscapeByte ? EscapeLength(bytes, i, n) : 1;
    LabelHandle* label = WriteEscapedCode(bytes, i < n ? i + 1 : n);
    if (i + 1 < n) {
        uint8_t modrm = bytes[i + 1];
        int skip = 1;
        if (modrm == kEscapeByte && i + 2 < n && bytes[i + 2] == kEscapeByte) skip = 2;
        // The reg field must still be zero in the staged ModRM. With 0x05 a call becomes FF 15 and
        // a jump FF 25.
        OmfEmitByte(uint8_t(modrm | (cls == OC_CALLI ? 0x10 : 0x20)));
        LabelHandle* more = WriteEscapedCode(bytes + i + 1 + skip, n - (i + 1 + skip));
        // A label met in the operand replaces one met in the prefixes.
        if (more != nullptr) label = more;
    }
    if (cls == OC_JMPI && label != nullptr) {
        // A jump through a table: the table's label must stay.
        MarkLabelKeep(label);
        QueueLabelDone(label);
    }
}

void WriteReturn(const CodeRecord* r) {
    if (Is16BitCodeSegment()) OmfEmitByte(0x66);
    uint8_t opcode = (r->cls & OC_FAR) ? 0xCA : 0xC2;
    // Turns C2 and CA alike into CE, so that the + 1 below gives CF, the interrupt return. Without
    // this bit the + 1 gives the plain returns C3 and CB.
    if (r->cls & OC_SHORT) opcode |= 0x0C;
    if (r->cls & OC_POPPING) {
        OmfEmitByte(opcode);
        OmfEmitWord(uint16_t(GetRecordWord(r, 8)));
    } else {
        OmfEmitByte(uint8_t(opcode + 1));
    }
}

// The bytes are copied literally by the size; a 107 among them starts no escape.
void WriteInlineData(const CodeRecord* r, const CodeRecord* next) {
    if (next != nullptr) {
        // The label after the data falls on its alignment.
        uint32_t end = OmfGetLocation() + r->size;
        // The padding goes in front of the data. At 0x10, with 6 bytes and mask 3, the end would
        // be 0x16; 2 bytes of padding move the data to 0x12 and the label to 0x18. It is written
        // before the data range is marked.
        WritePaddingBytes((0u - end) & next->size);
    }
    OmfMarkDataInCode(true);
    WriteCodeBytesIfAny(r->payload, r->size);
    OmfMarkDataInCode(false);
}
}  // namespace

// Sends plain runs out in one call and decodes each escape between them. It answers the last label
// met, or null; WriteIndirectTransfer uses it to find a jump table.
LabelHandle* WriteEscapedCode(const uint8_t* bytes, int n) {
    LabelHandle* label = nullptr;
    int i = 0;
    while (i < n) {
        int run = i;
        while (run < n && bytes[run] != kEscapeByte) ++run;
        WriteCodeBytesIfAny(bytes + i, run - i);
        i = run;
        if (i >= n) break;
        if (i + 1 >= n) {
            ReportInternalError(IE_BAD_ESCAPE);
            break;
        }
        uint8_t k = bytes[i + 1];
        i += 2;
        if (k == kEscapeByte) {
            OmfEmitByte(kEscapeByte);
            continue;
        }
        LabelHandle* met = nullptr;
        i += WriteEscape(k, bytes + i, n - i, &met);
        if (met != nullptr) label = met;
    }
    return label;
}

void WriteCodeBytesIfAny(const uint8_t* bytes, int n) {
    if (n > 0) OmfEmitBytes(uint32_t(n), bytes);
}

// Looks without using up the handle. Moving by whole escapes keeps payload bytes that look like
// 107 4 from counting.
bool RecordHasPatchEscape(const CodeRecord* record) {
    const uint8_t* bytes = record->payload;
    const int n = record->length - 3;
    for (int i = 0; i < n;) {
        if (bytes[i] != kEscapeByte) {
            ++i;
            continue;
        }
        if (i + 1 < n && bytes[i + 1] != kEscapeByte && (bytes[i + 1] & 0x0F) == 4) return true;
        i += EscapeLength(bytes, i, n);
    }
    return false;
}

void FlushPendingDebugMark() {
    if (pending_mark.kind == 0) return;
    // The slot is cleared before the mark is written, so a flush from within that call would find
    // nothing.
    PendingMark mark = pending_mark;
    pending_mark = {};
    WriteDebugMark(mark.kind, mark.record);
}

void InitCodeRecords() {
    pending_mark = {};
    last_unique_address = -1;
    // Patch escapes still queued would then find no patch and be written as zeros, so this belongs
    // before the first record is staged.
    ForgetPatchHandles();
}

void WriteQueueRecord(const CodeRecord* record, const CodeRecord* next) {
    const uint8_t cls = RecordClass(record);
    // WriteLabelRecord flushes the mark itself, after its padding; flushing here would give the
    // mark the address before it.
    if (cls != OC_LABEL) FlushPendingDebugMark();
    OmfPrepareEmission(0);
    switch (cls) {
        case OC_INFO:
            WriteInfoRecord(record);
            break;
        case OC_CODE:
        case OC_DATA:
            WriteEscapedCode(record->payload, record->length - 3);
            break;
        case OC_BDATA:
            // Counted by size and free of escapes, unlike OC_CODE and OC_DATA, which are decoded
            // over their payload length.
            WriteCodeBytesIfAny(record->payload, record->size);
            break;
        case OC_LABEL:
            WriteLabelRecord(record);
            break;
        case OC_LREF:
            WriteLabelAddress(record);
            break;
        case OC_CALL:
        case OC_JCOND:
        case OC_JMP:
            WriteJumpRecord(record);
            break;
        case OC_CALLI:
        case OC_JCONDI:
        case OC_JMPI:
            WriteIndirectTransfer(record);
            break;
        case OC_RET:
            WriteReturn(record);
            break;
        case OC_IDATA:
            WriteInlineData(record, next);
            break;
        default:  // OC_DEAD, OC_RCODE
            ReportInternalError(IE_BAD_RECORD_CLASS);
            break;
    }
}

