// A compilation through the Gen entries: GenInit and GenStart before each
// test, GenStop and GenFini after it, with internal error 2 reportable so
// that a leak fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cg/gen.h"
#include "cg/memory.h"
#include "cg/options.h"
#include "cg/routine_phases.h"
#include "cg/trees.h"
#include "tests/cg/back_end_standin.h"
#include "tests/cg/fake_host.h"

class GenFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("ZCGBLIPON", "ALLERRS", 1);
        fake_host::Reset();
        standin::ClearTrace();
        records().clear();
        standin::ClearListing();
        SetPhaseTrace([](const char* phase) { records().push_back(phase); });
        ASSERT_EQ(GenInit(switches_, 0, 50, 3), kGenInitOk);
        GenStart();
        unsetenv("ZCGBLIPON");
    }
    void TearDown() override {
        GenStop();
        GenFini();
        for (const FakeMessage& m : fake_host::Messages()) {
            EXPECT_FALSE(m.kind == 11 && m.text == "2") << "memory still allocated at GenFini";
        }
        SetPhaseTrace(nullptr);
    }
    static std::vector<std::string>& records() {
        static std::vector<std::string> r;
        return r;
    }
    SymbolRef Var(const char* name) { return fake_host::AddSymbol(name); }
    uint32_t switches_ = 0;
};
