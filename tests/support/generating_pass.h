// The state a test of the intermediate code runs in, in the front end's
// own process: the generating pass, messages fetched through the given
// hook, TMP pointing at a scratch directory of the test's own.  All of it
// is restored, and the directory removed, when the scope ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/compile_state.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "support/run_program.h"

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
