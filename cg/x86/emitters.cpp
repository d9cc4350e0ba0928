// The fixed sequences of the prologue, epilogue, call and x87 code.  Each
// is one code record; the patched forms leave a field the frame layout
// fills in later through its patch record.
#include "cg/x86/emitters.h"

#include <initializer_list>

#include "cg/labels.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/encoder.h"
#include "cg/x86/register_model.h"
#include "cg/x86/rt_routines.h"
#include "output/omf_services.h"
#include "output/omf_writer.h"

namespace {
void Begin() {
    BeginCodeRecord(OC_CODE);
}

void Bytes(std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) AppendCodeByte(v);
}

// One record of fixed bytes.
void Emit(std::initializer_list<uint8_t> bytes) {
    Begin();
    Bytes(bytes);
    EndCodeRecord();
}

uint8_t Code(RegisterSet reg) {
    return GetRegisterCode(reg);
}

// A dword in 16-bit code, or a word in 32-bit code, takes 0x66.
void PrefixIfNotNative(bool dword) {
    if (dword != Is32BitCode()) AppendCodeByte(0x66);
}

void X87Record() {
    Begin();
    if (EmulatorFixups()) SetPendingEmulatorKind(2);
}

// Opcode and /digit with the x87 size bits of the operand, then the
// operand's address.
void X87Memory(uint8_t opcode, uint8_t digit, const OperandName* operand) {
    X87Record();
    SetOpcodeWord(uint16_t(opcode | (digit << 11)));
    SetX87OperandSizeBits(operand->type_class);
    EncodeOperandModrm(operand);
    EndCodeRecord();
}

void ImmediateForm(RegisterSet reg, int32_t value, uint8_t modrm) {
    Begin();
    const int width = EmitOperandSizePrefixFor(reg);
    SetOpcodeWord(uint16_t(0x81 | ((modrm | Code(reg)) << 8)));
    EmitImmediate(value, width == 2 ? TypeClass::U2 : TypeClass::U4);
    EndCodeRecord();
}

OmfBackpatch* PatchedField(int width) {
    OmfBackpatch* patch = nullptr;
    StagePatchFixup(&patch, width);
    return patch;
}
}  // namespace

void EmitPushSegmentRegister(RegisterSet segment) {
    const uint8_t code = GetSegmentRegisterCode(segment);
    if (code >= 4)
        Emit({0x0F, uint8_t(code == 4 ? 0xA0 : 0xA8)});
    else
        Emit({uint8_t(0x06 + 8 * code)});
}

void EmitPopSegmentRegister(RegisterSet segment) {
    const uint8_t code = GetSegmentRegisterCode(segment);
    if (code >= 4)
        Emit({0x0F, uint8_t(code == 4 ? 0xA1 : 0xA9)});
    else
        Emit({uint8_t(0x07 + 8 * code)});
}

void EmitPushPopRegister(RegisterSet reg, bool push) {
    if (reg & reg::kSegments) {
        if (push)
            EmitPushSegmentRegister(reg);
        else
            EmitPopSegmentRegister(reg);
        return;
    }
    Begin();
    EmitOperandSizePrefixFor(reg);
    AppendCodeByte(uint8_t((push ? 0x50 : 0x58) + Code(reg)));
    EndCodeRecord();
}

void EmitXorRegisters(RegisterSet a, RegisterSet b) {
    Emit({0x31, uint8_t(0xC0 + 8 * Code(b) + Code(a))});
}

void EmitNegateRegister(RegisterSet reg) {
    Emit({0xF7, uint8_t(0xD8 + Code(reg))});
}

void EmitMoveRegister(RegisterSet from, RegisterSet to) {
    Begin();
    EmitOperandSizePrefixFor(from);
    Bytes({0x89, uint8_t(0xC0 + 8 * Code(from) + Code(to))});
    EndCodeRecord();
}

void EmitLeave() {
    Begin();
    PrefixIfNotNative(true);
    AppendCodeByte(0xC9);
    EndCodeRecord();
}

void EmitEnter(uint32_t size, uint8_t level) {
    Emit({0xC8, uint8_t(size), uint8_t(size >> 8), level});
}

OmfBackpatch* EmitEnterPatched(uint8_t level) {
    Begin();
    SetOpcodeByte(0xC8);
    OmfBackpatch* patch = PatchedField(2);
    StageCodeByte(level);
    EndCodeRecord();
    return patch;
}

OmfBackpatch* EmitSubImmediatePatched(RegisterSet reg) {
    Begin();
    SetOpcodeWord(uint16_t(0x81 | ((0xE8 + Code(reg)) << 8)));
    OmfBackpatch* patch = PatchedField(4);
    EndCodeRecord();
    return patch;
}

OmfBackpatch* EmitMoveImmediatePatched(RegisterSet reg) {
    Begin();
    SetOpcodeByte(uint8_t(0xB8 + Code(reg)));
    OmfBackpatch* patch = PatchedField(4);
    EndCodeRecord();
    return patch;
}

OmfBackpatch* EmitLoadFrameAddressPatched(RegisterSet reg, RegisterSet base) {
    Begin();
    SetOpcodeWord(uint16_t(0x8D | ((0x80 | (Code(reg) << 3) | (base == reg::ESP ? 4 : Code(base)))
                                   << 8)));
    if (base == reg::ESP) StageCodeByte(0x24);
    OmfBackpatch* patch = PatchedField(4);
    EndCodeRecord();
    return patch;
}

OmfBackpatch* EmitPushImmediatePatched() {
    Begin();
    PrefixIfNotNative(true);
    SetOpcodeByte(0x68);
    OmfBackpatch* patch = PatchedField(4);
    EndCodeRecord();
    return patch;
}

void EmitLoadAddressFromFrame(RegisterSet reg, RegisterSet base, int32_t displacement) {
    Begin();
    EmitOperandSizePrefixFor(reg);
    SetOpcodeWord(uint16_t(0x8D | ((Code(reg) << 3) << 8)));
    EncodeAddress(base, 0, 0, displacement, nullptr);
    EndCodeRecord();
}

void EmitPushAll() {
    Begin();
    PrefixIfNotNative(true);
    AppendCodeByte(0x60);
    EndCodeRecord();
}

void EmitPopAll() {
    Begin();
    PrefixIfNotNative(true);
    AppendCodeByte(0x61);
    EndCodeRecord();
}

void EmitClearDirection() {
    Emit({0xFC});
}

void EmitPushFrameWord(int8_t displacement) {
    // [EBP+disp8] is rm 5 in 32-bit addressing, [BP+disp8] rm 6 in 16-bit.
    Emit({0xFF, uint8_t(Is32BitCode() ? 0x75 : 0x76), uint8_t(displacement)});
}

void EmitPushImmediate(int32_t value) {
    Begin();
    SetOpcodeByte(0x68);
    EmitImmediate(value, TypeClass::U4);
    EndCodeRecord();
}

void EmitAddImmediate(RegisterSet reg, int32_t value) {
    ImmediateForm(reg, value, 0xC0);
}

void EmitSubImmediate(RegisterSet reg, int32_t value) {
    ImmediateForm(reg, value, 0xE8);
}

void EmitAndImmediate(RegisterSet reg, int32_t value) {
    ImmediateForm(reg, value, 0xE0);
}

void EmitLoadX87Operand(const OperandName* operand) {
    if (operand != nullptr && operand->cls == N_CONSTANT) {
        if (operand->c.const_kind == 0 && operand->c.int_low == 0 && operand->c.int_high == 0)
            EmitFldz();
        else
            EmitFld1();
        return;
    }
    EmitFldMemory(operand);
}

void EmitFldMemory(const OperandName* operand) {
    X87Memory(0xD9, 0, operand);
}

void EmitFstpMemory(const OperandName* operand) {
    X87Memory(0xD9, 3, operand);
}

void EmitFldRegister(uint8_t i) {
    X87Record();
    Bytes({0xD9, uint8_t(0xC0 + i)});
    EndCodeRecord();
}

void EmitFstpRegister(uint8_t i) {
    X87Record();
    Bytes({0xDD, uint8_t(0xD8 + i)});
    EndCodeRecord();
}

void EmitFxch(uint8_t i) {
    X87Record();
    Bytes({0xD9, uint8_t(0xC8 + i)});
    EndCodeRecord();
}

void EmitFldz() {
    X87Record();
    Bytes({0xD9, 0xEE});
    EndCodeRecord();
}

void EmitFld1() {
    X87Record();
    Bytes({0xD9, 0xE8});
    EndCodeRecord();
}

void EmitStackTouch(RegisterSet reg, bool flag) {
    if (flag || cg_options.size_speed == 100) {
        EmitPushPopRegister(reg, true);
        EmitPushPopRegister(reg, false);
        return;
    }
    Emit({0x89, uint8_t(0x04 | (Code(reg) << 3)), 0x24});
}

void EmitFramePrologue() {
    Begin();
    if (ProcessorLevel() < 3) AppendCodeByte(0x45);
    Bytes({0x55, 0x89, 0xE5});
    EndCodeRecord();
}

void EmitFrameEpilogue() {
    Begin();
    AppendCodeByte(0x5D);
    if (ProcessorLevel() < 3) AppendCodeByte(0x4D);
    EndCodeRecord();
}

void EmitLoadDsPrologue() {
    Begin();
    // With a data segment apart from SS the caller's DS is the one to load.
    if (cg_options.target_switches & 0x0600)
        Bytes({0x1E, 0x58, 0x90});
    else
        Bytes({0x8C, 0xD0});
    if (ProcessorLevel() < 3) AppendCodeByte(0x45);
    Bytes({0x55, 0x89, 0xE5, 0x1E, 0x8E, 0xD8});
    EndCodeRecord();
}

void EmitLoadDsEpilogue() {
    Begin();
    Bytes({0x1F, 0x5D});
    if (ProcessorLevel() < 3) AppendCodeByte(0x4D);
    EndCodeRecord();
}

void EmitLoadDataSegment(RegisterSet reg) {
    Begin();
    // MOV r16, imm16: in 32-bit code the 16-bit immediate needs 0x66, or
    // the instruction would take four bytes and swallow the MOV DS after it.
    PrefixIfNotNative(false);
    SetOpcodeByte(uint8_t(0xB8 + Code(reg)));
    StageSegmentFixup(OmfGetConstSegment());
    FlushStagedBytes();
    Bytes({0x8E, uint8_t(0xD8 + Code(reg))});
    EndCodeRecord();
}

void AppendFpuStatusToFlags(const OperandName* status_temp) {
    const int level = ProcessorLevel();
    const bool through_memory = level <= 1 || (level < 3 && EmulatorFixups());
    FlushStagedBytes();
    if (EmulatorFixups()) {
        // The status store is an x87 instruction of its own: a new record
        // whose emulator fix-up lands on its FWAIT.
        EndCodeRecord();
        Begin();
        SetPendingEmulatorKind(2);
    }
    if (!through_memory) {
        if (level == 2 || EmulatorFixups()) AppendCodeByte(0x9B);
        Bytes({0xDF, 0xE0, 0x9E});
        return;
    }
    AppendCodeByte(0x9B);
    SetOpcodeWord(0x38DD);  // FSTSW m16
    if (status_temp != nullptr)
        EncodeOperandModrm(status_temp);
    else
        EncodeAddress(reg::ESP, 0, 0, -4, nullptr);
    FlushStagedBytes();
    AppendCodeByte(0x9B);
    SetOpcodeWord(0x008B);  // MOV AX, m16
    if (Is32BitCode()) AppendCodeByte(0x66);
    if (status_temp != nullptr)
        EncodeOperandModrm(status_temp);
    else
        EncodeAddress(reg::ESP, 0, 0, -4, nullptr);
    FlushStagedBytes();
    AppendCodeByte(0x9E);
}

void EmitFpuStatusToFlags(const OperandName* status_temp) {
    Begin();
    AppendFpuStatusToFlags(status_temp);
    EndCodeRecord();
}

namespace {
constexpr uint32_t kFar32FuncRow = 71;  // "__Far32Func"
// Fix-up kinds of the writer: a 16:16 pointer, a 16:32 pointer.
constexpr int kPointer16 = 0x80;
constexpr int kPointer32 = 3;
}  // namespace

LabelHandle* EmitFar16EntryThunk(LabelHandle* entry, uint32_t param_bytes, bool pops) {
    // 16-bit callers land here; "__Far32Func" switches stacks and calls the
    // 32-bit body through the far pointer after the RETF.
    const SegmentId previous = OmfSetCurrentSegment(OmfGetText16Segment());
    OmfPrepareEmission(0);
    OmfDefineLabel(entry);
    OmfEmitByte(0xB9);
    OmfEmitWord(uint16_t(param_bytes));
    OmfEmitByte(0x9A);
    OmfFixupToRuntimeRoutineRel(kFar32FuncRow + kRtRoutineBase, kPointer16, false);
    OmfEmitDword(0);
    OmfEmitByte(pops ? 0xCA : 0xCB);
    OmfEmitWord(uint16_t(param_bytes));
    LabelHandle* body = MakeCodeLabel();
    MarkLabelKeep(body);
    OmfPrepareEmission(1);
    OmfFixupToSegment(OmfGetCodeSegment(), kPointer32, false);
    OmfAddLabelRef(body, 0x04);
    OmfEmitDword(0);
    OmfEmitWord(0);
    OmfPrepareEmission(0);
    OmfSetCurrentSegment(previous);
    return body;
}
