// Small operand services of instructions that the core asks of the back end.
#include "cg/flow_edit.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"

void SwapOperands(Instruction* ins) {
    OperandName* first = ins->operands[0];
    ins->operands[0] = ins->operands[1];
    ins->operands[1] = first;
}

void SwapCompareOperands(Instruction* ins) {
    MirrorCondition(ins);
    SwapOperands(ins);
}

// True for the floating classes FS, FD and FL when an x87 computes them.
bool IsTunedLogicOpcode(uint32_t value) {
    return (cg_options.processor & 0x70) != 0 && value >= 10 && value <= 12;
}
