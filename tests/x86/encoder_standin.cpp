// Test-only stand-in for the code records and the instruction encoder (a
// sibling issue builds them): records are built in one buffer without
// escapes, each class is written the simple way the real writer does, and
// an instruction encodes as the three recognisable bytes CC, opcode, id.
// Enough to see the queue, the jump spans and the emission driver as bytes.
#include <cstring>

#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emission.h"
#include "cg/x86/encoder.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {
// The one record under construction. The functions below share it, so beginning another record
// before EndCodeRecord discards what this one held.
CodeRecord building;
uint8_t staged[128];
uint32_t staged_length = 0;
uint32_t staged_code = 0;

void Emit(const uint8_t* bytes, uint32_t n) {
    if (n != 0) OmfEmitBytes(n, bytes);
}
}  // namespace

void BeginCodeRecord(uint8_t cls) {
    std::memset(&building, 0, sizeof building);
    building.cls = cls;
    // The length counts the three bytes in front of the payload, so the next free payload index is
    // length - 3, and an empty record has length 3 and size 0.
    building.length = 3;
    staged_length = staged_code = 0;
}
void BeginCodeRecordFlagged(uint8_t cls) {
    BeginCodeRecord(cls);
}
void SetCodeRecordClass(uint8_t cls) {
    building.cls = cls;
}
void SetOpcodeByte(uint8_t b) {
    staged[0] = b;
    staged_length = staged_code = 1;
}
void SetOpcodeWord(uint16_t w) {
    staged[0] = static_cast<uint8_t>(w);
    staged[1] = static_cast<uint8_t>(w >> 8);
    staged_length = staged_code = 2;
}
void StageCodeByte(uint8_t b) {
    staged[staged_length++] = b;
    ++staged_code;
}
void AppendCodeByte(uint8_t b) {
    building.payload[building.length - 3] = b;
    ++building.length;
    ++building.size;
}
// Moves the staged bytes behind what the payload already holds. With CC, opcode and id staged into
// a fresh record, length goes from 3 to 6 and size from 0 to 3. Clearing the counts keeps a second
// flush from adding the same bytes again.
void FlushStagedBytes() {
    std::memcpy(building.payload + building.length - 3, staged, staged_length);
    building.length = static_cast<uint8_t>(building.length + staged_length);
    building.size = static_cast<uint8_t>(building.size + staged_code);
    staged_length = staged_code = 0;
}
void EndCodeRecord() {
    FlushStagedBytes();
    // A record that gathered no machine code is dropped here and does not reach the queue.
    if (building.size != 0) AppendQueueEntry(&building);
}

LabelHandle* WriteEscapedCode(const uint8_t* bytes, int n) {
    Emit(bytes, n);
    return nullptr;
}
void WriteCodeBytesIfAny(const uint8_t* bytes, int n) {
    Emit(bytes, n);
}
bool RecordHasPatchEscape(const CodeRecord*) {
    return false;
}

void WriteQueueRecord(const CodeRecord* rec, const CodeRecord* next) {
    uint8_t cls = RecordClass(rec);
    if (cls != OC_LABEL) OmfPrepareEmission(0);
    switch (cls) {
        case OC_INFO:
            if (rec->cls == OC_INFO + INFO_LINE)
                OmfNoteLineNumber(GetRecordWord(rec, 4), rec->payload[5] != 0);
            else if (rec->cls == OC_INFO + INFO_LDONE)
                ReleaseLabel(RecordLabel(rec));
            break;
        case OC_CODE:
        case OC_DATA:
            Emit(rec->payload, rec->length - 3u);
            break;
        case OC_BDATA:
            Emit(rec->payload, rec->size);
            break;
        case OC_LABEL: {
            LabelHandle* label = RecordLabel(rec);
            uint32_t location = OmfGetLocation();
            // The size byte of a label record is its alignment less one: at location 0x1D with
            // size 15 the padding is 3, which brings the label to 0x20.
            uint32_t padding = (0u - location) & rec->size;
            if (IsUniqueLabel(label)) {
                // Two unique labels must not share an address. If the last one stands at 0x20 and
                // this one would too, a whole alignment unit is added, 16 bytes for size 15, so
                // the label stays aligned.
                if (location == cq_last_unique_address && padding == 0) padding = rec->size + 1u;
                cq_last_unique_address = location + padding;
            }
            WritePaddingBytes(padding);
            OmfDefineLabel(label);
            break;
        }
        case OC_CALL:
        case OC_JCOND:
        case OC_JMP:
            WriteJumpRecord(rec);
            break;
        case OC_RET: {
            // C2 and CA are the near and far returns that pop a count; one more gives the plain C3
            // and CB. ORing in 0x0C turns either into CE, so the plain form becomes CF, an IRET.
            uint8_t op = (rec->cls & OC_FAR) ? 0xCA : 0xC2;
            if (rec->cls & OC_SHORT) op |= 0x0C;
            if (!(cg_options.target_switches & 0x0800)) OmfEmitByte(0x66);
            if (rec->cls & OC_POPPING) {
                OmfEmitByte(op);
                OmfEmitWord(static_cast<uint16_t>(GetRecordWord(rec, 8)));
            } else {
                OmfEmitByte(static_cast<uint8_t>(op + 1));
            }
            break;
        }
        case OC_IDATA:
            // The padding goes in front of this record so that the next one starts aligned right
            // behind it. At 0x101 with size 4 and a next size of 3, three bytes are written, the
            // data lies at 0x104 and the next record at 0x108.
            if (next != nullptr)
                WritePaddingBytes((0u - (OmfGetLocation() + rec->size)) & next->size);
            Emit(rec->payload, rec->size);
            break;
        default:
            break;
    }
}

void EncodeInstruction(Instruction* ins) {
    BeginCodeRecord(OC_CODE);
    SetOpcodeByte(0xCC);
    StageCodeByte(ins->head.opcode);
    StageCodeByte(static_cast<uint8_t>(ins->id));
    EndCodeRecord();
    // Operations 47 to 54 are the ones that also branch, so the transfer is queued behind the
    // instruction's own record.
    if (ins->head.opcode >= 47 && ins->head.opcode <= 54) EmitBranch(ins);
}

void EncodeOperandModrm(const OperandName* operand) {
    // Registers only: mod 3 and the register's code in rm.
    if (operand != nullptr && operand->cls == N_REGISTER) staged[staged_length - 1] |= 0xC0;
}
void StageSymbolFixup(uintptr_t, int, int32_t, int) {
    StageCodeByte(0);
    StageCodeByte(0);
    StageCodeByte(0);
    StageCodeByte(0);
}
uint8_t GetRegisterCode(RegisterSet) {
    return 0;
}
void EmitPushPopRegister(RegisterSet, bool push) {
    EmitCodeBytes1(push ? 0x50 : 0x58);
}
