// Instructions made by hand with a chosen generate code, as selection
// leaves them for the encoder; kept for the test's length.
#pragma once

#include <deque>

#include "cg/cg_records.h"
#include "cg/x86/selection_tables.h"

// An instruction of the given operation on its result and operands, as
// the core's constructors leave it before selection.
inline void FillInstruction(Instruction& ins, uint8_t opcode, TypeClass c, OperandName* result,
                            OperandName* op1, OperandName* op2) {
    ins.head.opcode = opcode;
    ins.type_class = c;
    ins.base_type_class = c;
    ins.result = result;
    ins.operands[0] = op1;
    ins.operands[1] = op2;
    ins.num_operands = op2 != nullptr ? 2 : op1 != nullptr ? 1 : 0;
}

class SelectedInstructions {
  public:
    Instruction* Make(uint8_t generate, uint8_t opcode, TypeClass c, OperandName* result,
                      OperandName* op1 = nullptr, OperandName* op2 = nullptr) {
        SelectionEntry& e = entries_.emplace_back();
        e = SelectionEntry{0, 0, generate, 0, 0};
        Instruction& ins = pool_.emplace_back();
        FillInstruction(ins, opcode, c, result, op1, op2);
        ins.u.gen_table = &e;
        return &ins;
    }

  private:
    std::deque<Instruction> pool_;
    std::deque<SelectionEntry> entries_;
};
