// A routine opened for a builder session: fresh descriptors, tree types and
// fakes, one open block.
#pragma once

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/trees.h"
#include "cg/x86/operand_desc.h"
#include "tests/x86/routine_path_fakes.h"
#include "tests/x86/x86_fixture.h"

class BuilderFixture : public X86Fixture {
  public:
    void SetUp() override {
        X86Fixture::SetUp();
        OpenRoutine();
    }
    void TearDown() override {
        routine = RoutineState{};
        X86Fixture::TearDown();
    }
    void OpenRoutine() {
        routine_fakes::Reset();
        fake_host::Reset();
        InitTreeTypes();
        StartTrees();
        InitOperandDescs();
        outgoing_high_water = 0;
        translator_address_mode = false;
        routine = RoutineState{};
        BeginRoutineState(0);
        StartBlock(MakeCodeLabel(), true);
    }
};
