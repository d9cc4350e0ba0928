// Operand overlap: a split result that overlaps a source must go through a
// temporary.  Asymmetric on purpose: the second operand's parts are looked
// at (an indexed second operand overlaps a first one used as its index),
// not the first's.
#include "cg/x86/operand_overlap.h"

#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/register_model.h"

namespace {

using Overlap = bool (*)(const OperandName*, const OperandName*);

bool Never(const OperandName*, const OperandName*) {
    return false;
}
bool OverlapMemoryNames(const OperandName*, const OperandName*) {
    return true;
}

bool RangeContainsEither(int64_t start, int64_t size, int64_t other_start, int64_t other_size) {
    const int64_t end = start + size;
    const int64_t other_end = other_start + other_size;
    return (other_start >= start && other_start <= end) || (other_end >= start && other_end <= end);
}

int64_t TempOffset(const OperandName* t) {
    return t == FindMasterTemp(const_cast<OperandName*>(t)) ? 0 : t->t.offset;
}

bool OverlapTemporaries(const OperandName* a, const OperandName* b) {
    if (FindMasterTemp(const_cast<OperandName*>(a)) != FindMasterTemp(const_cast<OperandName*>(b)))
        return false;
    return RangeContainsEither(TempOffset(a), a->size, TempOffset(b), b->size);
}

bool OverlapRegisters(const OperandName* a, const OperandName* b) {
    return (a->r.regs & b->r.regs) != 0;
}

bool OverlapWithIndexParts(const OperandName* a, const OperandName* b) {
    return TestOperandOverlap(a, b->i.index) || TestOperandOverlap(a, b->i.base);
}

// By the kinds of the first (row) and second (column) operand: constant,
// memory, temporary, register, indexed.
constexpr Overlap kOverlap[5][5] = {
    {Never, Never, Never, Never, Never},
    {Never, OverlapMemoryNames, Never, Never, Never},
    {Never, Never, OverlapTemporaries, Never, OverlapWithIndexParts},
    {Never, Never, Never, OverlapRegisters, OverlapWithIndexParts},
    {Never, Never, Never, Never, OverlapMemoryNames},
};

}  // namespace

bool TestOperandOverlap(const OperandName* first, const OperandName* second) {
    if (first == nullptr || second == nullptr) return false;
    if (first == second) return true;
    return kOverlap[first->cls][second->cls](first, second);
}

bool IndexUsesResult(const Instruction* ins, int index) {
    const OperandName* op = ins->operands[index];
    return op != nullptr && op->cls == N_INDEXED && TestOperandOverlap(ins->result, op->i.index);
}

bool IsStringFormCheaper(uint32_t bytes) {
    if (bytes > 43) return true;
    const uint32_t b = bytes / 4;
    const uint32_t whole = b * 4;
    if (cg_options.size_speed > 50) {
        if (bytes % 4 == 0) return b > 7;
        return bytes % 4 == 3 ? b > 5 : b > 6;
    }
    switch (cg_options.processor & 0x0f) {
        case 0:
        case 1:
            return 17 * b + 13 < 18 * b;
        case 2:
            return whole + 9 < 5 * b;
        case 3:
            return whole + 12 < 8 * b;
        case 4:
            return 3 * b + 16 < 7 * b;
        default:
            return b + 15 < whole;
    }
}

// Decided by the live registers alone: the cost rule does not enter.
bool StringOpKeepsSegments(const Instruction* ins) {
    RegisterSet busy = reg::ESI | reg::EDI;
    if ((cg_options.target_switches & 0x0400) != 0) busy |= reg::DS;
    if ((cg_options.target_switches & 0x0100) != 0) busy |= reg::ES;
    return (ins->head.live.regs & busy) == 0;
}
