// Fakes of the core's routine path (the per-routine driver, stack slots),
// of the segment Part's address types and of the object writer's
// back-patch, with what the builder's tests set and read.
#pragma once

#include <string>
#include <vector>

#include "cg/cg_records.h"

namespace builder_fakes {
void Reset();
// Every call of the driver, stack-slot request and back-patch, in order:
// "generate early", "generate at end", "slot tN", "backpatch P = V".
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
}  // namespace builder_fakes
