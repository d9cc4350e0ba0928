// A fixture for tests of front-end libraries in the same process: the
// checking pass with warnings and extensions shown, and the messages the
// code under test reports captured as "*WRN* KO-06 <inserts>" lines.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"

class FrontEndMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_state_ = CompileState;
        saved_general_ = Options.general;
        saved_fetch_ = MessageFetchHook;
        saved_counts_[0] = ErrorCount;
        saved_counts_[1] = WarningCount;
        saved_counts_[2] = ExtensionCount;
        CompileState = CS_PASS1;
        Options.general = GEN_TERMINAL | GEN_WARNINGS | GEN_EXTENSIONS | GEN_REFERENCE;
        MessageFetchHook = [](unsigned, std::string* text) {
            *text = " <%s1|%s2>";
            return true;
        };
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    void TearDown() override {
        if (capturing_) Forward(::testing::internal::GetCapturedStdout());
        MessageFetchHook = saved_fetch_;
        Options.general = saved_general_;
        CompileState = saved_state_;
        ErrorCount = saved_counts_[0];
        WarningCount = saved_counts_[1];
        ExtensionCount = saved_counts_[2];
    }
    // The message lines reported since the last call, each from its tag on
    // ("*WRN* KO-06 ..."); anything else that
    // reached standard output (the test's own failures) goes to stderr.
    std::string Messages() {
        std::string text = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        return Forward(text);
    }

  private:
    static std::string Forward(const std::string& text) {
        std::string messages, rest;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            // A message line, from its tag on (the source-name prefix dropped).
            size_t tag = std::string::npos;
            for (const char* t : {"*ERR* ", "*WRN* ", "*EXT* "}) tag = std::min(tag, line.find(t));
            if (tag != std::string::npos)
                messages += line.substr(tag);
            else
                rest += line;
            start = end;
        }
        if (!rest.empty()) fputs(rest.c_str(), stderr);
        return messages;
    }

    uint16_t saved_state_ = 0;
    uint32_t saved_general_ = 0;
    bool (*saved_fetch_)(unsigned, std::string*) = nullptr;
    int32_t saved_counts_[3] = {};
    bool capturing_ = false;
};
