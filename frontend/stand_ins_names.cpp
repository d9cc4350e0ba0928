// Stand-ins for the Parts that names and expressions call; see
// stand_ins_names.h.
#include "frontend/stand_ins_names.h"

#include "frontend/constant_folding.h"

int NormalizeTypeSize(int typeCode, uint32_t size) {
    if (typeCode == TY_REAL && size == 8) return TY_DOUBLE;
    if (typeCode == TY_COMPLEX && size == 16) return TY_DCOMPLEX;
    if (typeCode == TY_INTEGER && size == 1) return TY_INTEGER1;
    if (typeCode == TY_INTEGER && size == 2) return TY_INTEGER2;
    if (typeCode == TY_LOGICAL && size == 1) return TY_LOGICAL1;
    return typeCode;
}

uint32_t ArrayElementCount(const SymbolEntry*) {
    return 1;
}

uint32_t StructureSize(uint32_t) {
    return 0;
}

SymbolEntry* CommonBlockOfMember(const SymbolEntry*) {
    return nullptr;
}

SymbolEntry* EquivalenceRoot(const SymbolEntry*) {
    return nullptr;
}

bool EquivalenceMixesCharacter(const SymbolEntry*) {
    return false;
}

void AllocStaticStorage(SymbolEntry*, uint64_t, bool) {}

bool IsActiveDoVariable(const SymbolHead*) {
    return false;
}

void BrowseReference(const SymbolHead*) {}

int FindIntrinsic(const char*, int) {
    return -1;
}

int ConcatenationStep(int action) {
    constexpr int kOperation = 8, kMoveLeft = 13;
    return action == 11 || action == 14 || action == 15 ? kOperation : kMoveLeft;
}
