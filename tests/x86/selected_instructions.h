// Instructions made by hand with a chosen generate code, as selection
// leaves them for the encoder; kept for the test's length.
#pragma once

#include <deque>

#include "cg/cg_records.h"
#include "cg/x86/selection_tables.h"

class SelectedInstructions {
  public:
    Instruction* Make(uint8_t generate, uint8_t opcode, TypeClass c, OperandName* result,
                      OperandName* op1 = nullptr, OperandName* op2 = nullptr) {
        SelectionEntry& e = entries_.emplace_back();
        e = SelectionEntry{0, 0, generate, 0, 0};
        Instruction& ins = pool_.emplace_back();
        ins.head.opcode = opcode;
        ins.type_class = c;
        ins.base_type_class = c;
        ins.result = result;
        ins.operands[0] = op1;
        ins.operands[1] = op2;
        ins.num_operands = op2 != nullptr ? 2 : op1 != nullptr ? 1 : 0;
        ins.u.gen_table = &e;
        return &ins;
    }

  private:
    std::deque<Instruction> pool_;
    std::deque<SelectionEntry> entries_;
};
