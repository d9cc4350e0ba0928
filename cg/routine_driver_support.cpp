// Small routines of the block-ordering, constant-combining and
// scoreboarding families that the routine driver and the allocation
// passes already need.
#include "cg/blocks.h"
#include "cg/routine_phases.h"
#include "cg/x86/back_end.h"

namespace {
// Puts basic blocks back into creation order and offers two instruction services built on the back
// end's selection table. SelectEntryWithSwap looks up an entry and, when the table asks for it,
// swaps the operands and looks again. TryReplaceOperand changes an operand, runs that selection on
// request, and puts the instruction back from a SavedOperands copy when the change fails or was
// only a test.
constexpr uint8_t G_UNKNOWN = 103;
constexpr uint8_t kSwapCompare = 150;
constexpr uint8_t kSwapOperands = 151;

struct SavedOperands {
    OperandName* operands[kMaxOperands];
    OperandName* result;
    SelectionTable* table;
    const SelectionEntry* entry;
    uint8_t num_operands;
};

SavedOperands Save(const Instruction* ins) {
    SavedOperands s{};
    for (int i = 0; i < kMaxOperands; ++i) s.operands[i] = ins->operands[i];
    s.result = ins->result;
    s.table = ins->table;
    s.entry = ins->u.gen_table;
    s.num_operands = ins->num_operands;
    return s;
}

void Restore(Instruction* ins, const SavedOperands& s) {
    for (int i = 0; i < kMaxOperands; ++i) ins->operands[i] = s.operands[i];
    ins->result = s.result;
    ins->table = s.table;
    ins->u.gen_table = s.entry;
    ins->num_operands = s.num_operands;
}

// The generate code of an entry: its sixth byte.
uint8_t GenerateCodeOf(const SelectionEntry* entry) {
    return entry != nullptr ? reinterpret_cast<const uint8_t*>(entry)[5] : G_UNKNOWN;
}
}  // namespace

// Bubble passes until one swaps nothing.
void SortBlocksByOrigin() {
    // The larger origin is carried forward within a pass. Origins 3, 1, 2 become 1, 3, 2 and then
    // 1, 2, 3 in the first pass, and the second pass finds nothing to swap. Equal origins must not
    // count as out of order, or the passes would not end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (BasicBlock* b = routine.blocks; b != nullptr && b->next_block != nullptr;) {
            BasicBlock* c = b->next_block;
            if (c->origin >= b->origin) {
                b = c;
                continue;
            }
            BasicBlock* before = b->prev_block;
            BasicBlock* after = c->next_block;
            if (before != nullptr)
                before->next_block = c;
            else
                routine.blocks = c;
            c->prev_block = before;
            c->next_block = b;
            b->prev_block = c;
            b->next_block = after;
            if (after != nullptr)
                after->prev_block = b;
            else
                routine.last_block = b;
            swapped = true;
        }
    }
}

const SelectionEntry* SelectEntryWithSwap(Instruction* ins, void* out, int a) {
    const SelectionEntry* entry = SelectTableEntry(ins, out, a);
    uint8_t code = GenerateCodeOf(entry);
    if (code == kSwapCompare || code == kSwapOperands) {
        if (code == kSwapCompare)
            SwapCompareOperands(ins);
        else
            SwapOperands(ins);
        // Drops the entry found for the old operand order, then selects once more. A second
        // request to swap is not followed but handed to the caller.
        ins->table = nullptr;
        ins->u.gen_table = nullptr;
        entry = SelectTableEntry(ins, out, a);
    }
    return entry;
}

bool TryReplaceOperand(Instruction* ins, OperandName* replacement, int slot, int mode) {
    OperandName* old = ins->operands[slot];
    // An empty slot takes a replacement of any size.
    if (old != nullptr && replacement->size != old->size) return false;
    SavedOperands saved = Save(ins);
    if ((mode & 1) != 0 || replacement->cls == N_INDEXED) {
        ReplaceInstructionOperand(ins, old, replacement);
    } else {
        ins->operands[slot] = replacement;
    }
    // An indexed operand gave way to a plain one, so the count is looked up again for the opcode.
    if (old != nullptr && old->cls == N_INDEXED && replacement->cls != N_INDEXED)
        ins->num_operands = static_cast<uint8_t>(LookupOpcodeOperandCount(ins));
    bool works = true;
    if (mode & 2) {
        ins->table = nullptr;
        ins->u.gen_table = nullptr;
        works = GenerateCodeOf(SelectEntryWithSwap(ins, nullptr, 0)) < G_UNKNOWN;
    }
    // Selection may have swapped operands and set a new entry, so both the refused and the
    // test-only case restore the whole saved state.
    if (!works || (mode & 4) != 0) Restore(ins, saved);
    return works;
}
