// Stack bookkeeping shared by the builder, the calls, the prologue and the
// encoder: the routine's frame record (reset per routine, kept aside for a
// nested one), the push depth below the frame, frame-size patch cells,
// procedure-parameter values and the display of enclosing frames.
#include <cstring>

#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"
#include "output/omf_writer.h"
#include "platform/target.h"

ProcFrame proc_frame;
uint32_t outgoing_high_water = 0;

struct FramePatchCell {
    FramePatchCell* next;
    OmfBackpatch* patch;
};

namespace {

// The enclosing routine's record while a nested one is generated, kept in
// the enclosing routine's words.
ProcFrame* SavedFrameOf(const ProcRecord* proc) {
    ProcFrame* saved;
    memcpy(&saved, proc->frame_words, sizeof saved);
    return saved;
}

void SetSavedFrame(ProcRecord* proc, ProcFrame* saved) {
    memcpy(proc->frame_words, &saved, sizeof saved);
}

constexpr uint8_t kLea = 38;
constexpr uint8_t kPush = 43;
constexpr uint8_t kPop = 44;
constexpr uint8_t kCall = 55;
constexpr uint8_t kCallIndirect = 42;
// Set by the emission driver on a block that a label invocation enters
// (its return address lies on the stack).
constexpr uint8_t kEnteredByInvoke = 0x01;

bool IsStackPointer(const OperandName* name) {
    return name != nullptr && name->cls == N_REGISTER && name->r.regs == reg::ESP;
}

int32_t ConstantValue(const OperandName* name, bool* ok) {
    *ok = name != nullptr && name->cls == N_CONSTANT && name->c.const_kind == 0;
    return *ok ? static_cast<int32_t>(name->c.int_low) : 0;
}

uint32_t CodePointerLength() {
    return LookupType(TY_CODE_PTR)->length;
}

OperandName* FrameBaseName() {
    return MakeRegName(GetFrameBaseRegister());
}

}  // namespace

// The routine's used-register word (cg/allocation.h, whose descriptor
// declarations differ from the builder's in operand_desc.h).
extern RegisterSet routine_used_registers;

void ResetStackAdjustState() {
    uint8_t kept_flags = proc_frame.frame_flags & 0xF0;
    proc_frame = ProcFrame{};
    proc_frame.frame_flags = kept_flags;
    FrameOnStackPointer = false;
    routine_used_registers = 0;
}

// Runs with the enclosing routine still current, before the nested one
// resets the record.
void SaveStackDepth() {
    proc_frame.saved_outgoing_high = outgoing_high_water;
    proc_frame.saved_used_registers = routine_used_registers;
    if (routine.proc == nullptr) return;
    static_assert(sizeof(ProcFrame*) <= sizeof(ProcRecord::frame_words));
    auto* saved = static_cast<ProcFrame*>(AllocCgMemory(sizeof(ProcFrame)));
    *saved = proc_frame;
    proc_frame.patch_cells = nullptr;  // the saved record owns them now
    SetSavedFrame(routine.proc, saved);
}

// Runs with the enclosing routine current again.
void RestoreStackDepth() {
    if (routine.proc != nullptr) {
        if (ProcFrame* saved = SavedFrameOf(routine.proc)) {
            proc_frame = *saved;
            FreeCgMemory(saved, sizeof(ProcFrame));
            SetSavedFrame(routine.proc, nullptr);
            FrameOnStackPointer = (proc_frame.frame_flags & FRAME_ON_ESP) != 0;
        }
    }
    outgoing_high_water = proc_frame.saved_outgoing_high;
    routine_used_registers = proc_frame.saved_used_registers;
}

void NoteParmOutsideBlock() {
    proc_frame.frame_flags |= FRAME_BODY_PUSHES;
}

// ---- Push depth

void SetBlockPushDepth(const BasicBlock* block) {
    proc_frame.push_depth = static_cast<int32_t>(block->stack_depth);
    if (block->flags3 & kEnteredByInvoke) proc_frame.push_depth += 4;
}

void TrackPushDepth(const Instruction* ins) {
    if (!DoesInsGenerateCode(ins)) return;
    uint8_t op = ins->head.opcode;
    bool ok = false;
    if ((op == O_PLUS || op == O_MINUS) && IsStackPointer(ins->result)) {
        int32_t amount = ConstantValue(ins->operands[1], &ok);
        if (!ok) {
            ReportInternalError(IE_STACK_POINTER_ADJUST);
            return;
        }
        proc_frame.push_depth += op == O_MINUS ? amount : -amount;
    } else if ((op == kCall || op == kCallIndirect) && (ins->flags.byte & 0x08)) {
        int32_t bytes = ConstantValue(ins->operands[1], &ok);
        if (ok) proc_frame.push_depth -= bytes;
    } else if (op == kPush) {
        proc_frame.push_depth += static_cast<int32_t>(WordsToBytes(1));
    } else if (op == kPop) {
        proc_frame.push_depth -= static_cast<int32_t>(WordsToBytes(1));
    }
}

int32_t CurrentPushDepth() {
    return proc_frame.push_depth;
}

// ---- Names under descriptors

OperandName* GetPlainNameOfDesc(const OperandDesc* desc) {
    switch (desc->kind) {
        case NF_NAME:
        case NF_CONS:
            return desc->name;
        case NF_ADDR:
            if (desc->cls == CL_VALUE2 || desc->cls == CL_VALUE4) return desc->name;
            if (desc->cls == CL_TEMP_OFFSET && desc->offset == 0) return desc->name;
            return nullptr;
        default:
            return nullptr;
    }
}

// ---- The frame marker and patch cells

OperandName* MakeFrameMarkerOperand() {
    return MakeIndexNameFull(FrameBaseName(), nullptr, -1, TypeClass::U4, 4, 0, 0);
}

bool IsFrameMarkerOperand(const OperandName* name) {
    return name != nullptr && name->cls == N_INDEXED && name->i.offset == -1 &&
           name->i.base == nullptr && name->i.index != nullptr &&
           name->i.index->cls == N_REGISTER && name->i.index->r.regs == GetFrameBaseRegister();
}

void ReloadStackPointer() {
    Instruction* ins;
    if (proc_frame.lexical_level == 0) {
        ins = NewNopInstruction();
    } else {
        ins = MakeInstruction(kLea, MakeFrameMarkerOperand(), nullptr,
                              MakeRegName(GetStackPointerRegister()), TypeClass::U4, TypeClass::XX,
                              1);
    }
    ins->zap = MakeRegName(GetAllocatableRegisters());
    ins->flags.byte |= 0x08;
    AppendInstruction(ins);
}

OmfBackpatch** AddFramePatchCell() {
    auto* cell = static_cast<FramePatchCell*>(AllocCgMemory(sizeof(FramePatchCell)));
    cell->next = proc_frame.patch_cells;
    cell->patch = nullptr;
    proc_frame.patch_cells = cell;
    return &cell->patch;
}

void PatchFrameCells(int32_t value) {
    FramePatchCell* cell = proc_frame.patch_cells;
    while (cell != nullptr) {
        FramePatchCell* next = cell->next;
        if (cell->patch != nullptr) OmfSetBackpatchValue(cell->patch, static_cast<uint32_t>(value));
        FreeCgMemory(cell, sizeof(FramePatchCell));
        cell = next;
    }
    proc_frame.patch_cells = nullptr;
}

// ---- Procedure-parameter values

OperandDesc* MakeProcParmValue(OperandDesc* desc) {
    const TypeRecord* code_type = LookupType(TY_CODE_PTR);
    uint32_t code_length = CodePointerLength();
    TypeClass code_class = GetTypeClass(code_type);
    OperandName* temp =
        AllocTempName(TypeClass::XX, static_cast<int32_t>(code_length + WordsToBytes(1)));
    OperandName* routine_value = MakeDescNameAt(desc, code_class);
    AppendInstruction(MakeMove(
        routine_value, MakeTempPartSized(temp, 0, code_class, static_cast<int32_t>(code_length)),
        code_class));
    AppendInstruction(
        MakeMove(FrameBaseName(),
                 MakeTempPartSized(temp, static_cast<int32_t>(code_length), TypeClass::U4, 4),
                 TypeClass::U4));
    DiscardOperandDesc(desc);
    return MakeOperandDescFromName(temp, LookupType(TY_PROC_PARM));
}

void EmitFrameBasePushPop(uint8_t opcode) {
    if (opcode == kPush)
        AppendInstruction(MakeInstruction(kPush, FrameBaseName(), nullptr, nullptr, TypeClass::U4,
                                          TypeClass::XX, 1));
    else
        AppendInstruction(MakeInstruction(kPop, nullptr, nullptr, FrameBaseName(), TypeClass::U4,
                                          TypeClass::XX, 0));
}

void LoadFrameBaseFromProcParm(OperandName* value) {
    OperandName* frame_part =
        value->cls == N_TEMP
            ? MakeTempPartSized(value, static_cast<int32_t>(CodePointerLength()), TypeClass::U4, 4)
            : MakeIndexNameFull(value->i.index, value->i.base,
                                value->i.offset + static_cast<int32_t>(CodePointerLength()),
                                TypeClass::U4, 4, value->i.scale, value->i.x_flags);
    AppendInstruction(MakeMove(frame_part, FrameBaseName(), TypeClass::U4));
}

// ---- The display of enclosing frames

int32_t DisplaySlotOffset(uint32_t level) {
    return -static_cast<int32_t>(WordsToBytes(level + 1));
}

OperandName* MakeDisplayEntryName(uint32_t level) {
    return MakeIndexNameFull(MakeRegName(reg::EBP), nullptr, DisplaySlotOffset(level),
                             TypeClass::U4, 4, 0, 0);
}

OperandName* LoadOuterFrameBase(OperandName* symbol_name, uint32_t level) {
    OperandName* frame = AllocTemp(TypeClass::U4);
    AppendInstruction(MakeMove(MakeDisplayEntryName(level), frame, TypeClass::U4));
    // The symbol's own frame offset is added once its routine's frame is laid
    // out: the temporary rides along as the base reminder.
    return MakeIndexNameFull(frame, symbol_name, 0, symbol_name->type_class, symbol_name->size, 0,
                             X_BASE_IS_REGISTER);
}

void ReloadFrameBase(uint32_t level) {
    if (level == 0) return;
    AppendInstruction(MakeMove(MakeDisplayEntryName(level), MakeRegName(reg::EBP), TypeClass::U4));
}
