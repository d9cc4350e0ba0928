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
#include "cg/x86/core_services.h"
#include "cg/x86/segment_registers.h"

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
