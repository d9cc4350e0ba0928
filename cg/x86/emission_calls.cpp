// Calls and indirect transfers as the encoder hands them over: a direct
// call becomes a queued call to the callee's label (or its pragma code, or
// a jump when it never returns); indirect calls and jumps are FF records
// whose reg field the writer fills in by class.
#include "cg/host.h"
#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/code_queue.h"
#include "cg/x86/code_records.h"
#include "cg/x86/emission.h"
#include "cg/x86/emitters.h"
#include "cg/x86/encoder.h"
#include "cg/x86/rt_routines.h"
#include "cg/x86/selection_codes.h"

namespace {

// The code label of a front-end symbol: its back handle's.
LabelHandle* SymbolCodeLabel(SymbolRef symbol) {
    BackHandle* record = BackHandleRecord(HostBackHandle(symbol));
    return record != nullptr ? record->label : nullptr;
}

constexpr uint8_t kCallFlagPops = 0x08;
constexpr uint8_t kCallFlagInterrupt = 0x10;
constexpr uint8_t kCallFlagNoReturn = 0x80;
constexpr uint32_t kTimingCallForm = 0x01000000;  // procedure timing, call form
constexpr uint8_t kOpSelect = 46;

bool IsTimingOn() {
    return (cg_options.target_switches & kTimingCallForm) != 0;
}

bool IsBigCode() {
    return (cg_options.target_switches & 0x08) != 0;
}

void PushFlagsFor(const Instruction* ins) {
    if (ins->flags.byte & kCallFlagInterrupt) EmitCodeBytes1(0x9C);
}

// The call's target: operand 2 (operand 0 holds the parameter registers,
// operand 1 the argument bytes).
OperandName* CallTarget(const Instruction* ins) {
    return ins->operands[2];
}

bool IsFarClass(TypeClass cls) {
    return cls == TypeClass::CP || cls == TypeClass::PT;
}

uint8_t PoppingBit(const Instruction* ins) {
    return (ins->flags.byte & kCallFlagPops) ? OC_POPPING : 0;
}

}  // namespace

bool CallHasInlineCode(const Instruction* ins) {
    OperandName* target = CallTarget(ins);
    if (ins->head.opcode != 55 || target == nullptr || target->cls != N_MEMORY ||
        target->v.mem_class != 0)
        return false;
    HostValue aux = HostAuxInfo(target->v.symbol, HostAuxRequest::SymbolAux);
    return aux != 0 && HostAuxInfo(aux, HostAuxRequest::InlineCode) != 0;
}

void EncodeCall(Instruction* ins) {
    PushFlagsFor(ins);
    OperandName* target = CallTarget(ins);
    if (target == nullptr) return;
    LabelHandle* label = nullptr;
    SymbolRef symbol = 0;
    bool label_operand = false;
    if (target->cls == N_MEMORY && target->v.mem_class == 0) {
        symbol = static_cast<SymbolRef>(target->v.symbol);
        label = SymbolCodeLabel(symbol);
    } else if (target->cls == N_MEMORY) {
        label = reinterpret_cast<LabelHandle*>(target->v.symbol);
        label_operand = true;
    } else if (target->cls == N_CONSTANT && target->c.const_kind == 1) {
        symbol = static_cast<SymbolRef>(target->c.int_high);
        label = SymbolCodeLabel(symbol);
    }
    if (label == nullptr) return;
    uint32_t call_class = 0;
    uint32_t attributes = symbol != 0 ? HostSymbolAttributes(symbol) : 0;
    if (symbol != 0) {
        HostValue aux = HostAuxInfo(symbol, HostAuxRequest::SymbolAux);
        if (aux != 0) {
            if (const uint32_t* word = HostAuxCallClass(aux)) call_class = *word;
            HostValue code = HostAuxInfo(aux, HostAuxRequest::InlineCode);
            if (code != 0) {
                // The pragma's code bytes stand in for the call.
                EmitAuxInlineCode(HostValuePointer<const void>(code));
                return;
            }
        }
    }
    bool far = (call_class & HOST_CALL_FAR) != 0;
    if ((call_class & HOST_CALL_ABORTS) && !IsTimingOn()) {
        if (far && (attributes & HOST_ATTR_IMPORTED))
            QueueLabelEntry(OC_JMP | OC_FAR, GetBranchSize(OC_JMP, 3), label);
        else
            QueueJump(label);
        return;
    }
    bool full_far = label_operand || (attributes & 0x208) != 0;
    QueueCallToLabel(label, full_far, far, PoppingBit(ins));
    EmitTimingCallSite();
}

void EncodeRuntimeCall(Instruction* ins) {
    uint32_t row = FindRtRoutineForIns(ins);
    QueueCallToLabel(GetRtRoutineLabel(row), false, IsBigCode(), 0);
}

void EncodeIndirectCallMemory(Instruction* ins) {
    PushFlagsFor(ins);
    OperandName* target = CallTarget(ins);
    uint8_t cls = static_cast<uint8_t>(OC_CALLI | PoppingBit(ins));
    if ((ins->flags.byte & kCallFlagNoReturn) && !IsTimingOn()) cls = OC_JMPI;
    bool far = target != nullptr && IsFarClass(target->type_class);
    if (far) cls |= OC_FAR;
    BeginCodeRecord(cls);
    SetOpcodeByte(0xFF);
    StageCodeByte(far ? 0x08 : 0x00);
    EncodeOperandModrm(target);
    EndCodeRecord();
}

void EncodeIndirectCallRegister(Instruction* ins) {
    PushFlagsFor(ins);
    OperandName* target = CallTarget(ins);
    BeginCodeRecord(static_cast<uint8_t>(OC_CALLI | PoppingBit(ins)));
    SetOpcodeByte(0xFF);
    StageCodeByte(static_cast<uint8_t>(
        0xC0 |
        (target != nullptr && target->cls == N_REGISTER ? GetRegisterCode(target->r.regs) : 0)));
    EndCodeRecord();
}

void EncodeIndirectJumpMemory(Instruction* ins) {
    OperandName* target = ins->operands[0];
    bool far = IsBigCode() && ins->head.opcode != kOpSelect;
    BeginCodeRecord(far ? OC_JMPI | OC_FAR : OC_JMPI);
    SetOpcodeByte(0xFF);
    StageCodeByte(far ? 0x08 : 0x00);
    EncodeOperandModrm(target);
    EndCodeRecord();
    // A SELECT jump through its table: the table's label is done once placed.
    if (ins->head.opcode == kOpSelect && target != nullptr && target->cls == N_INDEXED) {
        OperandName* base = target->i.base;
        if (base != nullptr && base->cls == N_MEMORY && base->v.mem_class != 0) {
            auto* label = reinterpret_cast<LabelHandle*>(base->v.symbol);
            if (label != nullptr && label->addr != -1) ReleaseLabel(label);
        }
    }
}

void EmitIndirectJump(OperandName* operand) {
    if (operand == nullptr || operand->cls != N_REGISTER) return;
    if (operand->size > 4) {
        // A segment:offset pair: push both halves and return far into it.
        EmitPushPopRegister(GetHighPartOfRegister(operand->r.regs), true);
        EmitPushPopRegister(GetLowPartOfRegister(operand->r.regs), true);
        QueueReturn(0, true, false);
        return;
    }
    BeginCodeRecord(OC_JMPI);
    SetOpcodeByte(0xFF);
    StageCodeByte(static_cast<uint8_t>(0xC0 | GetRegisterCode(operand->r.regs)));
    EndCodeRecord();
}

void EncodeRegisterJump(Instruction* ins) {
    EmitIndirectJump(ins->operands[0]);
}
