// Indexed operands in forms the 386 can address: an index that lives in
// memory, or one the allocator cannot give an index register, is first
// loaded into a temporary.
//
// Requires: selected instructions.  Invalidates: live sets.
// Before: t1 = X[M*1] (M in memory).  After: t2 = M; t1 = X[t2*1].
#include <initializer_list>

#include "cg/blocks.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"
#include "cg/x86/register_model.h"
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
    // The move went in while the instruction still named the old index:
    // during allocation the new range is made to reach its reader.
    if (live_valid) UpdateLiveInfoAt(ins->head.prev, ins);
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
        OperandName* t = LoadIndexedOperand(ins, found);
        // Sent to memory during allocation: the loaded index must get a
        // register.
        if (Conflict* c = t != nullptr ? FindConflictAt(ins, t) : nullptr)
            c->flags |= CONFLICT_NEEDS_INDEX;
    }
}

namespace {

bool InMemory(const OperandName* temp) {
    return ((temp->t.usage | FindMasterTemp(const_cast<OperandName*>(temp))->t.usage) &
            USE_MEMORY) != 0;
}

// The registers an operand names, directly or in its address.
RegisterSet RegistersOf(const OperandName* op) {
    if (op == nullptr) return 0;
    if (op->cls == N_REGISTER) return op->r.regs;
    if (op->cls != N_INDEXED) return 0;
    return RegistersOf(op->i.index) | RegistersOf(op->i.base);
}

// The register that takes the index: a load's own 4-byte result register
// when the address does not read it, else one that nothing at the
// instruction holds, reads or destroys; none when every one is taken.
RegisterSet IndexHolder(const Instruction* ins, const OperandName* index) {
    RegisterSet taken = ins->head.live.regs | RegistersOf(ins->zap);
    for (int k = 0; k < ins->num_operands; ++k) taken |= RegistersOf(ins->operands[k]);
    const OperandName* result = ins->result;
    if (result != nullptr && result->cls == N_REGISTER &&
        (result->type_class == TypeClass::I4 || result->type_class == TypeClass::U4) &&
        (result->r.regs & taken) == 0 &&
        IsIndexRegisterForClass(result->r.regs, index->type_class, false))
        return result->r.regs;
    taken |= RegistersOf(result);
    for (RegisterSet r : {reg::EAX, reg::EDX, reg::ECX, reg::EBX, reg::ESI, reg::EDI})
        if ((r & taken) == 0 && IsIndexRegisterForClass(r, index->type_class, false)) return r;
    return 0;
}

// An address through an index in memory takes the index into a register
// first, which the address then uses.
void ReloadIndexIntoResult(Instruction* ins) {
    const int count = LookupOpcodeOperandCount(ins);
    auto through_memory = [](const OperandName* op) {
        return op != nullptr && op->cls == N_INDEXED && op->i.index != nullptr &&
               op->i.index->cls == N_TEMP && op->i.index->size == 4 && InMemory(op->i.index);
    };
    OperandName* spilled = nullptr;
    for (int k = 0; k < count && k < ins->num_operands && spilled == nullptr; ++k)
        if (through_memory(ins->operands[k])) spilled = ins->operands[k];
    if (spilled == nullptr && through_memory(ins->result)) spilled = ins->result;
    if (spilled == nullptr) return;
    OperandName* index = spilled->i.index;
    const RegisterSet free_reg = IndexHolder(ins, index);
    if (free_reg == 0) return;
    OperandName* holder = MakeRegName(free_reg);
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
// A store or an x87 load takes a register that is free at the instruction.
void ReloadSpilledIndexes() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* ins = b->head.next; !IsBlockHeader(ins); ins = ins->head.next)
            ReloadIndexIntoResult(ins);
}
