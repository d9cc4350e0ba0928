// The encoder's tests: a code-generator state over the object writer's fake
// Host, instructions built with a chosen generate code, the records the
// queue stand-in captured, and their bytes decoded by objdump and llvm-mc.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cg/cg_records.h"
#include "cg/x86/selection_tables.h"
#include "omf/omf_reader.h"
#include "tests/x86/disassemble.h"
#include "tests/x86/selected_instructions.h"

// Machine code of a captured record: escapes become their fields (offsets
// in them), literal 107s single.  Written from the escape format, not from
// the writer.
std::vector<uint8_t> MachineCodeOf(const std::vector<uint8_t>& record);
// How often the encoder had the push depth follow an instruction (the
// stand-in of the stack adjustment counts).
extern int push_depth_tracked;

// Each test has an object module open with segments _TEXT (1, current),
// _DATA (2) and CONST (3, the constants); it is finished at the end, which
// also frees what the writer holds.
class EncoderFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // An instruction with the given generate code as its selected entry.
    Instruction* Make(uint8_t generate, uint8_t opcode, TypeClass c, OperandName* result,
                      OperandName* op1 = nullptr, OperandName* op2 = nullptr);
    OperandName* Reg(RegisterSet set);
    OperandName* Const(int32_t value);
    // A link-visible data symbol "x" (handle 1) as a memory name.
    OperandName* Mem(TypeClass c, int32_t offset = 0);
    // A stack temporary at a frame offset.
    OperandName* Temp(TypeClass c, int32_t offset);
    OperandName* Index(OperandName* index, OperandName* base, int32_t offset, TypeClass c,
                       uint8_t scale = 0, uint16_t x_flags = 0);
    // The machine code of every record captured since the last call.
    std::vector<uint8_t> TakeCode();
    // Finishes the module and reads it back into module_.
    void FinishModule();
    std::string dir_;
    omf::Module module_;
    bool finished_ = false;
    SelectedInstructions selected_;
};
