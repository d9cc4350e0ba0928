// The intermediate-code emitters; see ic_writer.h.  Only the temporaries do
// anything yet.
#include "frontend/ic_writer.h"

#include <cstring>

#include "frontend/memory.h"
#include "frontend/symbol_table.h"

TempEntry* MakeTemp(uint32_t size, int typeCode) {
    auto* t = static_cast<TempEntry*>(AllocMemory(sizeof(TempEntry)));
    if (!t) return nullptr;
    std::memset(t, 0, sizeof *t);
    t->flags = 0xC000;  // a variable, its class fixed and its type explicit
    t->typeBits = static_cast<uint8_t>(typeCode);
    t->nameLength = kTempNameLength;
    t->size = size;
    AddTemp(t);
    return t;
}

TempEntry* MakeCharTemp(uint32_t length) {
    constexpr int kCharacter = 11;
    TempEntry* t = MakeTemp(length, kCharacter);
    return t;
}

void IcWriteTypeCode(int, uint32_t) {}
void IcWriteTypePair(int, uint32_t, int, uint32_t) {}
void IcWriteTypeOfItem(const StatementItem*) {}
void IcWriteItemTypes(const StatementItem*, const StatementItem*) {}
void IcWriteItemPointer(const StatementItem*) {}
void IcWriteItemRecord(StatementItem*) {}
void IcEmitIntConstant(int32_t) {}
void IcEmitOperand(StatementItem*) {}
void IcEmitArithmetic(StatementItem*, StatementItem*, int) {}
void IcEmitPower(StatementItem*, StatementItem*) {}
void IcEmitUnary(StatementItem*, int) {}
void IcEmitRelation(StatementItem*, StatementItem*, int) {}
void IcEmitLogical(StatementItem*, StatementItem*, int) {}
void IcEmitFieldSelection(StatementItem*, StatementItem*) {}
void IcEmitParenValue(StatementItem*) {}
void IcEmitAssignment(StatementItem*, StatementItem*) {}
void IcEmitStatementValue(int) {}
