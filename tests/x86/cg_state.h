// A fresh code-generator memory, decimal library, type table and operand
// names, as each back-end test starts from.
#pragma once

#include "cg/decimal.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/types.h"

inline void StartCgState() {
    FiniCgMemory();
    InitCgMemory();
    InitDecimalLibrary([](size_t n) { return AllocCgMemory(n); },
                       [](void* p, size_t n) { FreeCgMemory(p, n); });
    InitTypeTable();
    InitOperandNames();
}
