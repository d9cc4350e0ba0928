// x87-stack candidates and the floating predicates.
#include "cg/x86/fpu_predicates.h"

#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"

namespace {

// Tests names and instructions against the processor's x87 field and their floating classes, and
// keeps the CAN_STACK mark that lets a temporary be offered a stack register. The mark is set,
// tested and cleared without regard to the target; IsFpuStackTemp and the instruction tests add
// that condition. With the x87 field zero, these answer false, zero or XX.
bool FpuTargeted() {
    return (cg_options.processor & 0x70) != 0;
}
bool IsFloatClass(TypeClass c) {
    return c == TypeClass::FS || c == TypeClass::FD || c == TypeClass::FL;
}
// Either class is enough, so a conversion between an integer and a floating class counts whichever
// side is floating.
bool IsFloatIns(const Instruction* ins) {
    return IsFloatClass(ins->type_class) || IsFloatClass(ins->base_type_class);
}
bool IsCall(const Instruction* ins) {
    return ins->head.opcode == 55 || ins->head.opcode == 42;
}
bool IsTemp(const OperandName* n) {
    return n != nullptr && n->cls == N_TEMP;
}

// Temporaries whose address is taken or that must stay in memory never go
// on the stack.
constexpr uint16_t kStackExcluded = USE_ADDRESS | VAR_VOLATILE;

bool HasFpuRegisterOperand(const Instruction* ins) {
    auto on_stack = [](const OperandName* n) {
        return n != nullptr && n->cls == N_REGISTER && (n->r.regs & reg::kFpu) != 0;
    };
    for (int i = 0; i < ins->num_operands; ++i)
        if (on_stack(ins->operands[i])) return true;
    return on_stack(ins->result);
}

}  // namespace

void MarkFpuStackCandidate(OperandName* temp) {
    if (IsTemp(temp) && IsFloatClass(temp->type_class) && (temp->t.usage & kStackExcluded) == 0)
        temp->t.temp_flags |= CAN_STACK;
}

bool IsFpuStackCandidate(const OperandName* name) {
    return IsTemp(name) && (name->t.temp_flags & CAN_STACK) != 0;
}
bool IsFpuStackTemp(const OperandName* name) {
    return FpuTargeted() && IsFpuStackCandidate(name);
}

OperandName* ClearFpuStackCandidate(OperandName* name) {
    if (IsTemp(name)) name->t.temp_flags &= ~CAN_STACK;
    return name;
}

// A call answers 1 whatever its operands. Any other floating instruction must name an x87 register
// and either carry flag 0x08 or change the depth.
int UsesFpuStack(const Instruction* ins) {
    if (!FpuTargeted()) return 0;
    if (IsCall(ins)) return 1;
    if (!IsFloatIns(ins) || !HasFpuRegisterOperand(ins)) return 0;
    return (ins->ins_flags & 0x08) != 0 || ins->stk_entry != ins->stk_exit;
}

bool IsFloatInstruction(const Instruction* ins) {
    return FpuTargeted() && (IsCall(ins) || IsFloatIns(ins));
}

// FD stands for every floating class, FS and FL too; comparing with XX tells whether the
// instruction is floating.
TypeClass GetFloatResultClass(const Instruction* ins) {
    return FpuTargeted() && IsFloatIns(ins) ? TypeClass::FD : TypeClass::XX;
}

bool IsFloatTypeChange(const Instruction* ins) {
    return FpuTargeted() && IsFloatIns(ins) && ins->operands[0] != nullptr &&
           ins->result != nullptr && ins->operands[0]->type_class != ins->result->type_class;
}

int CountStackRegisters(RegisterSet set) {
    return __builtin_popcount(set & reg::kFpu);
}

bool IsFpuClassOnX87(TypeClass type_class) {
    return FpuTargeted() && IsFloatClass(type_class);
}
