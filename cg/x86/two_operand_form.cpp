// The one-memory-operand pass and the target hooks of this build.
//
// Requires: instructions in their blocks.  Invalidates: live sets (new
// temporaries).  Before: m3 = m1 + m2.  After: t = m1; t = t + m2; m3 = t.
#include "cg/x86/two_operand_form.h"

#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/fpu_predicates.h"
#include "cg/x86/operand_parts.h"
#include "cg/x86/register_model.h"
#include "cg/x86/segment_operands.h"

namespace {

bool IsMemory(const OperandName* n) {
    return n != nullptr && (n->cls == N_MEMORY || n->cls == N_INDEXED);
}

OperandName* MarkedTemp(TypeClass cls) {
    OperandName* t = AllocTemp(cls);
    MarkFpuStackCandidate(t);
    return t;
}

void ConvertInstruction(Instruction* ins) {
    const int n = LookupOpcodeOperandCount(ins);
    OperandName* a = ins->operands[0];
    OperandName* b = n >= 2 ? ins->operands[1] : nullptr;
    OperandName* r = ins->result;
    if (n == 2 && r != nullptr) {
        const int memory = IsMemory(a) + IsMemory(b) + IsMemory(r);
        if (memory == 3) {
            if (a == b) {
                LoadOperandIntoTemp(ins, 0, 1);
            } else if (a == r) {
                LoadOperandIntoTemp(ins, 1, 1);
            } else if (b == r) {
                LoadOperandIntoTemp(ins, 0, 0);
            } else {
                LoadFirstAndStoreThroughTemp(ins);
            }
        } else if (memory == 2) {
            OperandName* first = IsMemory(a) ? a : b;
            OperandName* second = IsMemory(r) ? r : b;
            if (first != second) LoadFirstAndStoreThroughTemp(ins);
        }
    } else if (n == 2) {
        if (IsMemory(a) && IsMemory(b) && a != b) LoadOperandIntoTemp(ins, 0, 0);
    } else if (n == 1 && r != nullptr && IsMemory(a) && IsMemory(r) && a != r) {
        const bool widening =
            (ins->head.opcode == O_CONVERT || ins->head.opcode == O_ROUND) &&
            TypeClassLength(ins->type_class) > TypeClassLength(ins->base_type_class);
        if (widening) {
            StoreResultThroughTemp(ins);
        } else {
            LoadOperandIntoTemp(ins, 0, 0);
        }
    }
}

}  // namespace

OperandName* LoadOperandIntoTemp(Instruction* ins, int index, int second) {
    OperandName* op = ins->operands[index];
    // A conversion's operand is of its source class: a narrowing one loaded
    // at the result's class would lose part of the value.
    const bool conversion = ins->head.opcode == O_CONVERT || ins->head.opcode == O_ROUND;
    const TypeClass cls = conversion ? ins->base_type_class
                          : ins->type_class == TypeClass::XX && op->type_class != TypeClass::XX
                              ? op->type_class
                              : ins->type_class;
    OperandName* t = MarkedTemp(cls);
    Instruction* load = MakeMove(op, t, cls);
    // Named before the insertion, so that the live update there gives the
    // new temporary its range up to this use.
    ins->operands[index] = t;
    ins->operands[second] = t;
    InsertInstructionBefore(ins, load);
    SpreadSegmentOperand(ins, {load});
    return t;
}

void StoreResultThroughTemp(Instruction* ins) {
    OperandName* result = ins->result;
    OperandName* t = MarkedTemp(result->type_class);
    Instruction* store = MakeMove(t, result, result->type_class);
    ins->result = t;
    InsertInstructionAfter(ins, store);
    SpreadSegmentOperand(ins, {store});
}

void LoadFirstAndStoreThroughTemp(Instruction* ins) {
    OperandName* result = ins->result;
    OperandName* t = IsMemory(ins->operands[0]) ? LoadOperandIntoTemp(ins, 0, 0) : nullptr;
    // Temporaries keep unsigned classes; a signed result of the same size
    // differs in nothing.
    if (t == nullptr || UnsignedClassOf(t->type_class) != UnsignedClassOf(result->type_class) ||
        IsFpuStackCandidate(t))
        t = MarkedTemp(result->type_class);
    Instruction* store = MakeMove(t, result, result->type_class);
    ins->result = t;
    InsertInstructionAfter(ins, store);
    SpreadSegmentOperand(ins, {store});
}

void ConvertToTwoOperandForm() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
            if (ins->type_class == TypeClass::XX || ins->head.opcode == 38 ||
                ins->head.opcode == 39)
                continue;
            ConvertInstruction(ins);
        }
    }
}

void ReplaceInstructionOperand(Instruction* ins, OperandName* old_name, OperandName* new_name) {
    for (int i = 0; i < ins->num_operands; ++i)
        if (ins->operands[i] == old_name) ins->operands[i] = new_name;
    if (ins->result == old_name) ins->result = new_name;
}

// Block flag bits 0-7 are `flags`, 8-15 `flags2`, 16-23 `flags3`.
void ClearBlockFlags(uint32_t bits) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        b->flags &= static_cast<uint8_t>(~bits);
        b->flags2 &= static_cast<uint8_t>(~(bits >> 8));
        b->flags3 &= static_cast<uint8_t>(~(bits >> 16));
    }
}

void TargetHookBeforeSelect() {}
void TargetHookAtStart() {}
void TargetHookAtStop() {}
bool TargetHookNoThreeOperand(const Instruction*) {
    return false;
}
Instruction* HookOnRuntimeCall(Instruction* call) {
    return call;
}
uint32_t HookAfterFloatParameters(uint32_t x) {
    return x;
}

RegisterSet UnsupportedOperationHook() {
    ReportInternalError(IE_UNSUPPORTED_OPERATION);
    return reg::EAX;
}

RegisterSet UnsupportedRegisterHook() {
    ReportInternalError(IE_UNSUPPORTED_REGISTER);
    return reg::SI;
}
