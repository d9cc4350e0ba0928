/*
 * Keeps the trailing segment operand of an instruction in step with its memory operands while
 * rewrites move those between instructions. The operand has no mark of its own: it is present when
 * num_operands exceeds the count the opcode takes. A move therefore checks that the source carries
 * one and that the operand concerned needs it, appends it to the target, and only then removes it
 * from the source, unless the source still has that operand.
 */
#include "cg/x86/segment_operands.h"

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/x86/back_end.h"

namespace {

// Memory class 5 lives in the code segment; of the labels only the
// run-time routines' are reached through a data segment.
constexpr uint8_t kCodeMemoryClass = 5, kLabelMemoryClass = 1;

// Looks at the opcode's own operands only, never the trailing segment; an `except` of -1 leaves
// none out.
bool IsOwnOperand(const Instruction* ins, const OperandName* x, int except) {
    const int count = LookupOpcodeOperandCount(ins);
    for (int i = 0; i < count; ++i)
        if (i != except && ins->operands[i] == x) return true;
    return false;
}

}  // namespace

bool OperandUsesSegment(const OperandName* op) {
    if (op == nullptr) return false;
    if (op->cls == N_INDEXED) return true;
    if (op->cls != N_MEMORY) return false;
    if (op->v.mem_class == kCodeMemoryClass) return false;
    if (op->v.mem_class == kLabelMemoryClass)
        return IsRuntimeLabel(reinterpret_cast<const LabelHandle*>(op->v.symbol));
    return true;
}

// The answer depends on the opcode, so changing the opcode first can change which operand counts
// as the trailing one.
bool CarriesSegmentOperand(const Instruction* ins) {
    return ins->num_operands > LookupOpcodeOperandCount(ins);
}

void DropSegmentOperand(Instruction* ins) {
    if (!CarriesSegmentOperand(ins)) return;
    ins->operands[--ins->num_operands] = nullptr;
}

// A b that already carries a segment keeps its own, and one with kMaxOperands operands of its own
// is left unchanged.
void CopySegmentOperand(const Instruction* a, Instruction* b) {
    if (IsBlockHeader(a) || !CarriesSegmentOperand(a) || CarriesSegmentOperand(b)) return;
    const int at = LookupOpcodeOperandCount(b);
    if (at >= kMaxOperands) return;
    b->operands[at] = a->operands[a->num_operands - 1];
    b->num_operands = static_cast<uint8_t>(at + 1);
    b->t.index_needs = a->t.index_needs;
}

void MoveSegmentOperand(Instruction* a, Instruction* b, const OperandName* x, bool keep) {
    if (IsBlockHeader(a) || !CarriesSegmentOperand(a) || !OperandUsesSegment(x)) return;
    // The copy comes first, because dropping clears a's slot.
    CopySegmentOperand(a, b);
    if (!keep && !IsOwnOperand(a, x, -1) && a->result != x) DropSegmentOperand(a);
}

void CopySegmentForOperand(Instruction* a, Instruction* b, int index) {
    MoveSegmentOperand(a, b, b->operands[index], true);
}
void MoveSegmentForOperand(Instruction* a, Instruction* b, int index) {
    MoveSegmentOperand(a, b, b->operands[index], false);
}
void CopySegmentForResult(Instruction* a, Instruction* b) {
    MoveSegmentOperand(a, b, b->result, true);
}
void MoveSegmentForResult(Instruction* a, Instruction* b) {
    MoveSegmentOperand(a, b, b->result, false);
}

bool InstructionUsesSegment(const Instruction* ins) {
    if (OperandUsesSegment(ins->result)) return true;
    const int count = LookupOpcodeOperandCount(ins);
    for (int i = 0; i < count; ++i)
        if (OperandUsesSegment(ins->operands[i])) return true;
    return false;
}

void CopySegmentForAnyOperand(const Instruction* a, Instruction* b) {
    if (InstructionUsesSegment(b)) CopySegmentOperand(a, b);
}

// The made instructions are served before ins can lose the operand they copy.
void SpreadSegmentOperand(Instruction* ins, std::initializer_list<Instruction*> made) {
    if (!CarriesSegmentOperand(ins)) return;
    for (Instruction* b : made)
        if (b != nullptr) CopySegmentForAnyOperand(ins, b);
    if (!InstructionUsesSegment(ins)) DropSegmentOperand(ins);
}

void DropSegmentIfResultCovers(Instruction* ins) {
    if (!CarriesSegmentOperand(ins) || !OperandUsesSegment(ins->result)) return;
    if (!IsOwnOperand(ins, ins->result, -1)) DropSegmentOperand(ins);
}

void DropSegmentIfOperandCovers(Instruction* ins, int index) {
    const OperandName* op = ins->operands[index];
    if (!CarriesSegmentOperand(ins) || !OperandUsesSegment(op)) return;
    // The slot at index is left out of the search, so only a second use of op keeps the segment.
    if (ins->result != op && !IsOwnOperand(ins, op, index)) DropSegmentOperand(ins);
}
