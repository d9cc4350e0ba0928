// Finding the conflict of a name at an instruction and narrowing its
// register class: what instruction selection asks while it chooses forms.
#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/x86/back_end.h"

namespace {
bool Covers(const Conflict* c, const Instruction* ins) {
    return c->first != nullptr && c->last != nullptr && c->first->id <= ins->id &&
           ins->id <= c->last->id;
}
}  // namespace

// Null means that no range of the name spans the instruction, even if the name has ranges
// elsewhere.
Conflict* FindConflictAt(Instruction* ins, OperandName* name) {
    OperandName* var = VariableOf(name);
    if (var == nullptr || ins == nullptr) return nullptr;
    for (Conflict* c = var->v.conflicts; c != nullptr; c = c->next_of_name)
        if (Covers(c, ins)) return c;
    return nullptr;
}

uint8_t RestrictConflictClass(Instruction* ins, OperandName* name, uint8_t list) {
    // An aliased temporary narrows only the part's own choices and leaves the conflict alone;
    // BuildHalves later reads them from each part.
    if (name != nullptr && name->cls == N_TEMP && (name->t.temp_flags & ALIAS) != 0) {
        name->t.choices = IntersectRegisterLists(name->t.choices, list);
        return name->t.choices;
    }
    Conflict* c = FindConflictAt(ins, name);
    uint8_t result = list;
    if (c != nullptr) {
        c->choices = IntersectRegisterLists(c->choices, list);
        result = c->choices;
    }
    // The temporary's choices follow the conflict's when there is one at this instruction;
    // otherwise its own list is narrowed. For a memory name without a conflict nothing is stored
    // and `list` comes back unchanged.
    if (name != nullptr && name->cls == N_TEMP) {
        if (c == nullptr) result = IntersectRegisterLists(name->t.choices, list);
        name->t.choices = result;
    }
    return result;
}

uint8_t RestrictToSegmentRegisters(Instruction* ins, OperandName* name) {
    return RestrictConflictClass(ins, name, GetSegmentRegisterList());
}

// Starts from the conflict's choices, then the temporary's, then no restriction, and hands the
// index-adjusted list to RestrictConflictClass. The name must not be null, as its class is read
// here.
uint8_t RestrictConflictClassForType(Instruction* ins, OperandName* name, bool flag) {
    Conflict* c = FindConflictAt(ins, name);
    uint8_t current = c != nullptr ? c->choices
                      : name->cls == N_TEMP ? name->t.choices
                                            : kAnyRegisterList;
    return RestrictConflictClass(ins, name,
                                 IntersectWithIndexList(current, name->type_class, flag));
}

