// The state a test of the intermediate code runs in, in the front end's
// own process: the generating pass, messages fetched through the given
// hook, TMP pointing at a scratch directory of the test's own.  All of it
// is restored, and the directory removed, when the scope ends.  Also the
// fixture of the emitters' tests, a unit's stream open in that pass.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "frontend/compile_state.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "support/front_end_fixture.h"
#include "support/run_program.h"
#include "tools/ic_decoder.h"

class GeneratingPassScope {
  public:
    using FetchHook = bool (*)(unsigned, std::string*);
    explicit GeneratingPassScope(FetchHook fetch)
        : state_(CompileState), errors_(ErrorCount), options_(Options), fetch_(MessageFetchHook) {
        if (const char* tmp = getenv("TMP")) {
            had_tmp_ = true;
            tmp_ = tmp;
        }
        dir_ = MakeTempDir();
        setenv("TMP", dir_.c_str(), 1);
        CompileState = 0;
        Options.general = GEN_TERMINAL;
        MessageFetchHook = fetch;
    }
    GeneratingPassScope(const GeneratingPassScope&) = delete;
    GeneratingPassScope& operator=(const GeneratingPassScope&) = delete;
    ~GeneratingPassScope() {
        MessageFetchHook = fetch_;
        Options = options_;
        ErrorCount = errors_;
        CompileState = state_;
        if (had_tmp_)
            setenv("TMP", tmp_.c_str(), 1);
        else
            unsetenv("TMP");
        std::filesystem::remove_all(dir_);
    }
    const std::string& dir() const { return dir_; }

  private:
    uint16_t state_;
    int32_t errors_;
    OptionWords options_;
    FetchHook fetch_;
    bool had_tmp_ = false;
    std::string tmp_, dir_;
};

// A unit's stream open in the generating pass, messages shown with their
// first insert; each test writes through the emitters and reads the unit
// back with the test decoder.
class GeneratingPassTest : public FrontEndTest {
  protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        scope_.emplace(FetchFirstInsert);
        IcOpenStream();
        ResetIcWriter();
    }
    void TearDown() override {
        IcCloseStream();
        IcFreeHandles();
        scope_.reset();
        FrontEndTest::TearDown();
    }
    // Terminates the unit and decodes it; the validator must accept it.
    static std::string Decoded() {
        EXPECT_TRUE(IcTerminateUnit());
        IcDecoded d = DecodeUnitStream();
        for (const std::string& f : d.faults) ADD_FAILURE() << f << "\n" << d.listing;
        return d.listing;
    }

    std::optional<GeneratingPassScope> scope_;
};
