// A fresh code-generator state per back-end test: the fake Host's records,
// option words, memory, decimals, types, operand names, register tables,
// run-time caches and the selection fakes; instructions made in a pool.
#pragma once

#include <gtest/gtest.h>

#include <deque>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/selection_fakes.h"

class X86Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host::Reset();
        selection_fakes::Reset();
        cg_options = {};
        cg_options.processor = 3;
        cg_options.size_speed = 50;
        FiniCgMemory();
        InitCgMemory();
        InitDecimalLibrary([](size_t n) { return AllocCgMemory(n); },
                           [](void* p, size_t n) { FreeCgMemory(p, n); });
        InitTypeTable();
        InitOperandNames();
        ResetInstructionFreeList();
        InitRegisterTables();
        ClearRtLabelCache();
    }
    void TearDown() override {
        ClearRtLabelCache();
        FreeAllOperandNames();
        FreeUserTypes();
        FiniCgMemory();
        cg_options = {};
        InitRegisterTables();
    }
    Instruction* Make(uint8_t opcode, TypeClass c, OperandName* result = nullptr,
                      OperandName* op1 = nullptr, OperandName* op2 = nullptr) {
        Instruction& ins = pool_.emplace_back();
        ins.head.opcode = opcode;
        ins.type_class = c;
        ins.base_type_class = c;
        ins.result = result;
        ins.operands[0] = op1;
        ins.operands[1] = op2;
        ins.num_operands = op2 != nullptr ? 2 : op1 != nullptr ? 1 : 0;
        return &ins;
    }
    std::deque<Instruction> pool_;
};
