// Small operand services of instructions that the core asks of the back end.
#include "cg/options.h"
#include "cg/x86/back_end.h"

namespace {

// The condition that holds with the operands exchanged: a > b is b < a.
uint8_t MirroredCompare(uint8_t opcode) {
    switch (opcode) {
        case O_GT:
            return O_LT;
        case O_LT:
            return O_GT;
        case O_LE:
            return O_GE;
        case O_GE:
            return O_LE;
        case 58:
            return 60;  // set> and set<
        case 60:
            return 58;
        case 59:
            return 61;  // set<= and set>=
        case 61:
            return 59;
        default:
            return opcode;
    }
}

}  // namespace

void SwapOperands(Instruction* ins) {
    OperandName* first = ins->operands[0];
    ins->operands[0] = ins->operands[1];
    ins->operands[1] = first;
}

void SwapCompareOperands(Instruction* ins) {
    ins->head.opcode = MirroredCompare(ins->head.opcode);
    SwapOperands(ins);
}

// True for the floating classes FS, FD and FL when an x87 computes them.
bool IsTunedLogicOpcode(uint32_t value) {
    return (cg_options.processor & 0x70) != 0 && value >= 10 && value <= 12;
}
