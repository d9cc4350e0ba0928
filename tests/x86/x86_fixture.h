// A fresh code-generator state per back-end test: the fake Host's records,
// option words, memory, decimals, types, operand names, register tables,
// run-time caches and the selection fakes; instructions made in a pool.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "cg/blocks.h"
#include "cg/decimal.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "tests/cg/fake_host.h"
#include "tests/x86/segment_fakes.h"
#include "tests/x86/selected_instructions.h"
#include "tests/x86/selection_fakes.h"
#include "tests/x86/cg_state.h"

class X86Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        fake_host::Reset();
        selection_fakes::Reset();
        segment_fakes::Reset();
        cg_options = {};
        cg_options.processor = 3;
        cg_options.size_speed = 50;
        StartCgState();
        ResetInstructionFreeList();
        InitRegisterTables();
        ClearRtLabelCache();
        ResetBlock();
    }
    void TearDown() override {
        if (routine.blocks == &block_) routine.blocks = nullptr;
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
        FillInstruction(ins, opcode, c, result, op1, op2);
        return &ins;
    }
    // A block ring of instructions made by the core's constructors.
    void ResetBlock() {
        block_ = BasicBlock{};
        block_.head.opcode = OP_BLOCK;
        block_.head.next = block_.head.prev = BlockRing(&block_);
    }
    Instruction* Add(Instruction* ins) {
        InsertInstructionBefore(BlockRing(&block_), ins);
        return ins;
    }
    std::vector<Instruction*> Ring() {
        std::vector<Instruction*> out;
        for (Instruction* i = block_.head.next; !IsBlockHeader(i); i = i->head.next)
            out.push_back(i);
        return out;
    }
    std::deque<Instruction> pool_;
    BasicBlock block_;
};
