// Stack bookkeeping shared by the builder, the calls, the prologue and the
// encoder: per-routine state, the push depth below the frame, frame-size
// patch cells, procedure-parameter values and the display of enclosing
// frames.
#include <cstring>

#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"
#include "platform/target.h"

static_assert(sizeof(ProcFrame) <= sizeof(ProcRecord::frame_words) &&
                  alignof(ProcFrame) <= alignof(uint32_t),
              "the frame bookkeeping lives in the routine record's words");

uint32_t outgoing_high_water = 0;

namespace {

// Outside any routine the bookkeeping goes to a scratch record.
ProcFrame no_routine_frame;
int32_t push_depth = 0;

struct PatchCell {
    PatchCell* next;
    uint32_t value;
};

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

ProcFrame* CurrentProcFrame() {
    if (routine.proc == nullptr) return &no_routine_frame;
    return reinterpret_cast<ProcFrame*>(routine.proc->frame_words);
}

void ResetStackAdjustState() {
    ProcFrame* frame = CurrentProcFrame();
    frame->push_adjust = 0;
    frame->hidden_return = 0;
    frame->temp_area = 0;
    frame->temp_area_size = 0;
    frame->size_patches = nullptr;
    frame->frame_flags &= 0xF0;
}

void SaveStackDepth() {
    CurrentProcFrame()->saved_outgoing_high = outgoing_high_water;
}

void RestoreStackDepth() {
    outgoing_high_water = CurrentProcFrame()->saved_outgoing_high;
}

void NoteParmOutsideBlock() {
    CurrentProcFrame()->frame_flags |= FRAME_PUSHES_IN_BODY;
}

// ---- Push depth

void SetBlockPushDepth(const BasicBlock* block) {
    push_depth = static_cast<int32_t>(block->stack_depth);
    if (block->flags3 & kEnteredByInvoke) push_depth += 4;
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
        push_depth += op == O_MINUS ? amount : -amount;
    } else if ((op == kCall || op == kCallIndirect) && (ins->flags.byte & 0x08)) {
        int32_t bytes = ConstantValue(ins->operands[1], &ok);
        if (ok) push_depth -= bytes;
    } else if (op == kPush) {
        push_depth += static_cast<int32_t>(WordsToBytes(1));
    } else if (op == kPop) {
        push_depth -= static_cast<int32_t>(WordsToBytes(1));
    }
}

int32_t CurrentPushDepth() {
    return push_depth;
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
    if (CurrentProcFrame()->lexical_level == 0) {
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

uint32_t* AddFramePatchCell() {
    auto* cell = static_cast<PatchCell*>(AllocCgMemory(sizeof(PatchCell)));
    ProcFrame* frame = CurrentProcFrame();
    cell->next = static_cast<PatchCell*>(static_cast<void*>(frame->patch_cells));
    cell->value = 0;
    frame->patch_cells = cell;
    return &cell->value;
}

void PatchFrameCells(uint32_t value) {
    ProcFrame* frame = CurrentProcFrame();
    auto* cell = static_cast<PatchCell*>(static_cast<void*>(frame->patch_cells));
    while (cell != nullptr) {
        PatchCell* next = cell->next;
        OmfSetBackpatchValue(cell->value, value);
        FreeCgMemory(cell, sizeof(PatchCell));
        cell = next;
    }
    frame->patch_cells = nullptr;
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
