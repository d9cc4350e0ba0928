// Fakes of the routine path's conflict services and of the reductions,
// for the selection tests.  They go when those issues land.
#include "tests/x86/selection_fakes.h"

#include <map>

#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"
#include "cg/x86/reductions.h"
#include "cg/x86/selection.h"

namespace {
std::map<OperandName*, Conflict> conflicts;
std::vector<std::pair<OperandName*, uint8_t>> restrictions;
std::vector<int> reductions_run;
std::set<int> not_applying;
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
    reductions_run.clear();
    not_applying.clear();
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
const std::vector<int>& ReductionsRun() {
    return reductions_run;
}
void SetTemporariesUndecided(bool on) {
    temporaries_undecided = on;
}
void SetReductionsThatDoNotApply(std::set<int> reductions) {
    not_applying = std::move(reductions);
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

void RestrictConflictClass(Instruction*, OperandName* name, uint8_t list) {
    restrictions.emplace_back(name, list);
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

// The reductions built so far run; the others stand for a rewrite into
// code that needs nothing more, or leave the instruction alone when told.
Instruction* RunReduction(Instruction* ins) {
    const int reduction = ins->u.gen_table->generate - kFirstReduction;
    reductions_run.push_back(reduction);
    if (not_applying.count(reduction) != 0) return ins;
    ins->head.state = SEL_NOT_SELECTED;
    if (ReductionRoutine routine = ReductionSlot(reduction)) return routine(ins);
    MarkInsNoCode(ins);
    return ins;
}

Instruction* ForceSegmentOperandToRegister(Instruction* ins) {
    return ins;
}
