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
#include "support/front_end_fixture.h"

class FrontEndMessages : public FrontEndTest {
  protected:
    void SetUp() override {
        FrontEndTest::SetUp();
        Options.general = kShowAll;
        MessageFetchHook = FetchTwoInserts;
        ::testing::internal::CaptureStdout();
        capturing_ = true;
    }
    void TearDown() override {
        if (capturing_) Forward(::testing::internal::GetCapturedStdout());
        capturing_ = false;
        FrontEndTest::TearDown();
    }
    // The message lines reported since the last call, each from its tag on
    // ("*WRN* KO-06 ..."); anything else that
    // reached standard output (the test's own failures) goes to stderr.
    std::string Messages() {
        std::string text = ::testing::internal::GetCapturedStdout();
        ::testing::internal::CaptureStdout();
        return Forward(text);
    }
    // Makes the text the source of a fresh compilation with every message
    // shown and the given options, scans its first statement and drops the
    // messages of the scan.
    bool ScanWithOptions(const std::string& text, uint32_t options = 0) {
        ResetFileState();
        Options.general = Options.pending_general = kShowAll | options;
        if (!OpenSource(text)) return false;
        ScanStatement();
        Messages();
        return true;
    }

    static constexpr uint32_t kShowAll =
        GEN_TERMINAL | GEN_WARNINGS | GEN_EXTENSIONS | GEN_REFERENCE;

  private:
    static std::string Forward(const std::string& text) {
        std::string messages, rest;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            // A message line, from its tag on (the source-name prefix
            // dropped); a tag inside a failure's text is no message.
            size_t tag = std::string::npos;
            for (const char* t : {"*ERR* ", "*WRN* ", "*EXT* "}) tag = std::min(tag, line.find(t));
            if (tag != std::string::npos &&
                (tag == 0 || (tag >= 2 && line.compare(tag - 2, 2, ": ") == 0)))
                messages += line.substr(tag);
            else
                rest += line;
            start = end;
        }
        if (!rest.empty()) fputs(rest.c_str(), stderr);
        return messages;
    }

    bool capturing_ = false;
};
