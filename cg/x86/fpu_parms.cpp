// Floating parameters that arrive on the x87 stack: the table of their
// homes, which the prologue stores with one FSTP each.
#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/x86/operand_desc.h"
#include "cg/x86/register_model.h"

namespace {

constexpr int kFloatParmSlots = 8;
constexpr uint8_t kParm = 45;
OperandName* homes[kFloatParmSlots + 1];

bool IsStackTop(const OperandName* name) {
    return name != nullptr && name->cls == N_REGISTER && name->r.regs == reg::ST0;
}

}  // namespace

OperandName* const* FloatParameterHomes() {
    return homes;
}

// Requires: the first block is the routine's entry block.
void CollectEntryFloatParameters() {
    for (OperandName*& home : homes) home = nullptr;
    BasicBlock* entry = routine.blocks;
    if (entry == nullptr || routine.proc == nullptr || entry->label != routine.proc->label) return;
    int used = 0;
    for (Instruction* ins = entry->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        if (ins->head.opcode != kParm || !IsStackTop(ins->result)) continue;
        Instruction* next = ins->head.next;
        bool paired = !IsBlockHeader(next) &&
                      reinterpret_cast<Instruction*>(ins->operands[2]) == next &&
                      reinterpret_cast<Instruction*>(next->operands[2]) == ins;
        if (!paired) {
            // The declaration always pairs a stacked parameter with its
            // conversion into the home; without it there is nothing to store.
            ReportInternalError(IE_UNPAIRED_FLOAT_PARM);
            continue;
        }
        if (used == kFloatParmSlots) break;
        homes[used++] = next->result;
        MarkInsNoCode(next);
    }
}
