// What the back end's tests set in the fakes of the core's routine path
// (the per-routine driver, conventions, stack slots, register saves,
// dominators, conflicts and live information), of the segment Part's
// address types and of the Host entries the fake Host lacks.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cg/cg_records.h"

namespace routine_fakes {
void Reset();
// Every call of the driver, stack-slot request and writer service, in
// order: "generate early", "generate at end", "slot tN", ...
const std::vector<std::string>& Calls();
// The lexical level the fake Host answers for a symbol (0 unless set).
void SetSymbolLevel(SymbolRef symbol, int level);
// The convention every call and routine gets: parameter register sets
// (zero-ended by the fake), flags, return register and modified set.
struct Convention {
    std::vector<RegisterSet> params;
    uint32_t flags = 0;
    RegisterSet return_reg = 0;
    RegisterSet modify = 0;
    TypeClass result_class = TypeClass::I4;
};
void SetConvention(const Convention& convention);
// The passing type the fake Host gives every parameter (0 keeps the type).
void SetParmType(uint16_t type_code);
// Operands the fake routine path counts as volatile.
void SetVolatile(const OperandName* name);

// GetRegistersToSave answers the routine's modified set less these.
extern RegisterSet scratch;
extern bool stack_check;  // HostStackCheck's answer
extern bool dominators;   // ComputeDominators' answer

// The x87 pass: TryConflictRegister's answer, the offers it got, and how
// often live information was recomputed.
void ResetFpu();
extern bool accept_stack_register;
extern std::vector<std::pair<Conflict*, RegisterSet>> offers;
extern int live_recomputed;
}  // namespace routine_fakes
