// Indexed operands in forms the 386 can address: an index that lives in
// memory, or one the allocator cannot give an index register, is first
// loaded into a temporary.
//
// Requires: selected instructions.  Invalidates: live sets.
// Before: t1 = X[M*1] (M in memory).  After: t2 = M; t1 = X[t2*1].
#include "cg/blocks.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"
#include "cg/x86/segment_registers.h"
#include "cg/x86/selection.h"

OperandName* LoadIndexedOperand(Instruction* ins, OperandName* indexed) {
    OperandName* index = indexed->i.index;
    if (index == nullptr) return nullptr;
    const TypeClass cls = index->cls == N_CONSTANT ? TypeClass::U4 : index->type_class;
    OperandName* t = AllocTemp(cls);
    InsertInstructionBefore(ins, MakeMove(index, t, cls));
    OperandName* loaded =
        MakeIndexNameFull(t, indexed->i.base, indexed->i.offset, indexed->type_class, indexed->size,
                          indexed->i.scale, indexed->i.x_flags);
    ReplaceInstructionOperand(ins, indexed, loaded);
    return t;
}

OperandName* FindIllegalIndexedOperand(Instruction* ins) {
    const int count = LookupOpcodeOperandCount(ins);
    for (int i = 0; i < count; ++i)
        if (!IsIndexFormLegal(ins, i)) return ins->operands[i];
    return IsIndexFormLegal(ins, -1) ? nullptr : ins->result;
}

void LoadMemoryBasedIndexes(Instruction* ins) {
    // A temporary already kept in memory (a dummy argument's address held
    // across blocks at -od) is no register either, nor is one whose own
    // address is taken (a CHARACTER descriptor's address word): the flags of
    // the latter become USE_MEMORY only later, with the cross-block liveness.
    auto memory_index = [](const OperandName* op) {
        if (op == nullptr || op->cls != N_INDEXED || op->i.index == nullptr) return false;
        OperandName* index = op->i.index;
        if (index->cls == N_MEMORY) return true;
        if (index->cls != N_TEMP) return false;
        // The usage of a part of a temporary is its whole's.
        return ((index->t.usage | FindMasterTemp(index)->t.usage) &
                (USE_MEMORY | USE_ADDRESS)) != 0;
    };
    for (;;) {
        OperandName* found = nullptr;
        for (int i = LookupOpcodeOperandCount(ins) - 1; i >= 0 && found == nullptr; --i)
            if (memory_index(ins->operands[i])) found = ins->operands[i];
        if (found == nullptr && memory_index(ins->result)) found = ins->result;
        if (found == nullptr) return;
        LoadIndexedOperand(ins, found);
    }
}

namespace {

bool InMemory(const OperandName* temp) {
    return ((temp->t.usage | FindMasterTemp(const_cast<OperandName*>(temp))->t.usage) &
            USE_MEMORY) != 0;
}

// Whether an operand reads any of `regs`, directly or in its address.
bool ReadsRegister(const OperandName* op, RegisterSet regs) {
    if (op == nullptr) return false;
    if (op->cls == N_REGISTER) return (op->r.regs & regs) != 0;
    if (op->cls != N_INDEXED) return false;
    return ReadsRegister(op->i.index, regs) || ReadsRegister(op->i.base, regs);
}

// A load through an index in memory takes the index into its own result
// register first, which the address then uses.
void ReloadIndexIntoResult(Instruction* ins) {
    OperandName* result = ins->result;
    if (result == nullptr || result->cls != N_REGISTER ||
        (result->type_class != TypeClass::I4 && result->type_class != TypeClass::U4))
        return;
    const RegisterSet reg = result->r.regs;
    const int count = LookupOpcodeOperandCount(ins);
    OperandName* spilled = nullptr;
    for (int k = 0; k < ins->num_operands; ++k) {
        OperandName* op = ins->operands[k];
        if (op == nullptr) continue;
        if (ReadsRegister(op, reg)) return;
        if (k < count && spilled == nullptr && op->cls == N_INDEXED && op->i.index != nullptr &&
            op->i.index->cls == N_TEMP && op->i.index->size == 4 && InMemory(op->i.index))
            spilled = op;
    }
    OperandName* index = spilled != nullptr ? spilled->i.index : nullptr;
    if (index == nullptr || !IsIndexRegisterForClass(reg, index->type_class, false)) return;
    OperandName* holder = MakeRegName(reg);
    Instruction* load = MakeMove(index, holder, index->type_class);
    load->head.live = ins->head.live;
    InsertInstructionBefore(ins, load);
    SelectInstruction(load);
    ReplaceInstructionOperand(
        ins, spilled,
        MakeIndexNameFull(holder, spilled->i.base, spilled->i.offset, spilled->type_class,
                          spilled->size, spilled->i.scale, spilled->i.x_flags));
    SelectInstruction(ins);
}

}  // namespace

// Requires: registers allocated.  An index temporary that the allocator
// sent to memory after its instruction was selected leaves an address with
// no register in it.
// Before: ECX = [t1*1] (t1 in memory).  After: ECX = t1; ECX = [ECX*1].
void ReloadSpilledIndexes() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next)
            ReloadIndexIntoResult(ins);
}
