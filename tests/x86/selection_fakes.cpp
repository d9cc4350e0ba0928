// Fakes of the routine path's conflict services, for the selection
// tests.  They go when those issues land.
#include "tests/x86/selection_fakes.h"

#include <map>

#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"
#include "cg/x86/selection.h"

namespace {
std::map<OperandName*, Conflict> conflicts;
std::vector<std::pair<OperandName*, uint8_t>> restrictions;
bool temporaries_undecided = false;
Conflict any_register{};

bool IsVolatile(const OperandName* n) {
    if (n == nullptr) return false;
    switch (n->cls) {
        case N_MEMORY:
            return (n->v.usage & VAR_VOLATILE) != 0;
        case N_TEMP:
            return (n->t.usage & VAR_VOLATILE) != 0;
        case N_INDEXED:
            return (n->i.x_flags & X_VOLATILE) != 0;
        default:
            return false;
    }
}
}  // namespace

namespace selection_fakes {
void Reset() {
    temporaries_undecided = false;
    conflicts.clear();
    restrictions.clear();
}
void MarkUndecided(OperandName* name, uint8_t list) {
    Conflict c{};
    c.name = name;
    c.choices = list;
    conflicts[name] = c;
}
const std::vector<std::pair<OperandName*, uint8_t>>& Restrictions() {
    return restrictions;
}
void SetTemporariesUndecided(bool on) {
    temporaries_undecided = on;
}
}  // namespace selection_fakes

Conflict* FindConflictAt(Instruction*, OperandName* name) {
    auto it = conflicts.find(name);
    if (it != conflicts.end()) return &it->second;
    if (temporaries_undecided && name->cls == N_TEMP && (name->t.usage & USE_MEMORY) == 0) {
        any_register.choices = kAnyRegisterList;
        return &any_register;
    }
    return nullptr;
}

// As the core's: a temporary that selection made after the conflicts
// were built gets one at its first restriction, so it is undecided when
// the reduced instruction is selected again, not a memory operand.
void RestrictConflictClass(Instruction*, OperandName* name, uint8_t list) {
    restrictions.emplace_back(name, list);
    if (name != nullptr && name->cls == N_TEMP && (name->t.usage & USE_MEMORY) == 0 &&
        conflicts.find(name) == conflicts.end())
        selection_fakes::MarkUndecided(name, list);
}

void DropConflictsOfName(Conflict* conflict) {
    OperandName* name = conflict->name;
    conflicts.erase(name);
    if (name->cls == N_TEMP) name->t.usage |= USE_MEMORY | NEEDS_MEMORY;
}

bool TouchesVolatileOperand(const Instruction* ins) {
    for (int i = 0; i < ins->num_operands; ++i)
        if (IsVolatile(ins->operands[i])) return true;
    return IsVolatile(ins->result);
}

// The immediate register try of the reductions runs only with live
// information, which these tests never build.
Conflict* AssignConflictRegister(Conflict* conflict, bool, OperandName*) {
    return conflict->next;
}
