// A routine built by hand for the allocation phases: blocks of
// instructions over temporaries, memory names and registers, with the
// phases' state fresh per test.
#pragma once

#include <string>
#include <vector>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/cost_weights.h"
#include "cg/flow_edit.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "tests/cg/back_end_standin_alloc.h"
#include "tests/cg/gen_fixture.h"

inline constexpr RegisterSet kEAX = 0x01000003, kEBX = 0x0200000c, kECX = 0x04000030,
                             kEDX = 0x080000c0, kESI = 0x10000100, kEDI = 0x20000200;
inline constexpr RegisterSet kAX = 0x03, kAL = 0x02, kAH = 0x01;

class AllocFixture : public GenFixture {
  protected:
    void SetUp() override {
        GenFixture::SetUp();
        saved_options_ = cg_options;
        cg_options.switches = 0x24000000;
        cg_options.processor = 3;
        cg_options.size_speed = 50;
        InitCostWeights(50);
        InitAllocationState();
        alloc_standin::Reset();
        live_valid = partial_started = quick_allocation = prefix_in_progress = false;
        BeginRoutineState(0);
        routine.proc->state.reserved = 0x0c00;  // SP and BP
        routine.proc->state.return_reg = kEAX;
        routine.proc->state.modify = ~RegisterSet{0};
    }
    void TearDown() override {
        live_valid = false;
        FreeAllConflicts();
        ClearSlotList();
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) FreeBlockDefUse(b);
        EndRoutineState();
        ReleaseConflicts();
        ReleaseOverlapNodes();
        cg_options = saved_options_;
        GenFixture::TearDown();
    }
    // Opens a block at a new label (the routine's first block when none).
    BasicBlock* Open(LabelHandle* label = nullptr) {
        if (label == nullptr) label = MakeCodeLabel();
        StartBlock(label, true);
        return routine.current;
    }
    // Closes the current block with edges to the labels.
    BasicBlock* Close(uint8_t cls, std::vector<LabelHandle*> targets = {}) {
        BasicBlock* block = routine.current;
        for (LabelHandle* t : targets) AddBlockEdge(t, false);
        EndBlock(cls, static_cast<uint32_t>(targets.size()));
        return routine.last_block == nullptr ? block : routine.last_block;
    }
    static Instruction* Add(Instruction* ins) {
        AppendInstruction(ins);
        return ins;
    }
    static OperandName* Int(int32_t v) { return MakeIntConstName(v); }
    static OperandName* Temp() { return AllocTemp(TypeClass::U4); }
    OperandName* Var(const char* name) {
        SymbolRef s = fake_host::AddSymbol(name);
        return MakeMemName(s, 0, 0, TypeClass::U4);
    }
    static OperandName* Reg(RegisterSet r) { return MakeRegName(r); }
    // Def/use, cross-block bits, liveness and the live sets of every
    // instruction, as the driver runs them before allocation.
    static void Analyse() {
        ResolveEdgeTargets();
        RenumberInstructions();
        ComputeBlockDefUse();
        ComputeCrossBlockLiveness(true);
        ComputeLiveRegistersPerInstruction(0);
        live_valid = true;
    }

  private:
    CgOptions saved_options_{};
};
