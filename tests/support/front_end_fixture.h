// The base of the tests of front-end libraries in the same process.  Each
// test starts from the state a fresh compilation of a file has at its
// first unit, whatever the tests before it left, and must leave nothing
// allocated behind: the unit's tables, the statement's items, labels,
// control blocks and sources are freed at its end and the live-allocation
// count checked.  Helpers make a source of the test's own, show what the
// front end wrote to the terminal and its message codes, and run the whole
// compiler in this process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/memory.h"
#include "frontend/message_hooks.h"
#include "frontend/options.h"
#include "frontend/scanner.h"
#include "frontend/source_input.h"
#include "frontend/unit_hooks.h"
#include "support/run_program.h"

// Message fetch hooks that give each message its inserts as its text.
inline bool FetchFirstInsert(unsigned, std::string* text) {
    *text = " <%s1>";
    return true;
}
inline bool FetchTwoInserts(unsigned, std::string* text) {
    *text = " <%s1|%s2>";
    return true;
}

// What reached standard output while the action ran.
template <class F>
std::string Shown(F action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

// The codes ("ST-04") of the message lines of the text, in order.
inline std::vector<std::string> MessageCodes(const std::string& shown) {
    std::vector<std::string> codes;
    std::istringstream in(shown);
    for (std::string line; std::getline(in, line);)
        for (const char* tag : {"*ERR* ", "*WRN* ", "*EXT* "})
            if (size_t at = line.find(tag); at != std::string::npos) {
                codes.push_back(line.substr(at + 6, 5));
                break;
            }
    return codes;
}

class FrontEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetFrontEnd();
        // Default options, but no error file beside the sources.
        Options.general = Options.pending_general = Options.general & ~GEN_ERRORFILE;
        // Per file, then per unit, as the statement loop begins them.
        ClearSourcePassFlags();
        ResetGlobalSymbolTables();
        ResetControlBlocks();
        BeginFileUnits();
        ClearUnitListHeads();
        SetupUnitSymbolTables();
        ResetStatementLabels();
        ResetClassification();
        live_ = LiveAllocations;
    }
    void TearDown() override {
        AbandonPendingUnitState();
        ResetFrontEnd();
        EXPECT_EQ(LiveAllocations, live_);
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        dir_.clear();
    }

    // Ends the test's state and starts afresh, for each case of a table.
    void Restart() {
        TearDown();
        SetUp();
    }
    // The test's scratch directory, made when first asked for.
    const std::string& Dir() {
        if (dir_.empty()) dir_ = MakeTempDir();
        return dir_;
    }
    // Makes the text the compilation's only source, in place of any
    // earlier one, and reads its first statement line.
    bool OpenSource(const std::string& text) {
        ReleaseStatementList();
        CloseAllSourceFiles();
        WriteTextFile(Dir() + "/src.for", text);
        SourceName = Dir() + "/src";
        SourceExtension = "for";
        if (!OpenSourceFile()) return false;
        ReadStatementLine();
        return true;
    }

  private:
    // What a fresh process has: no source, no line, default options, no
    // message texts, no position provider.
    static void ResetFrontEnd() {
        ResetFileState();
        SetDefaultOptions();
        // Nothing else clears it, and a message with a current line gets
        // a marker insert.
        CurrentLineNumber = 0;
        MessageFetchHook = nullptr;
        MessagePositionProvider = nullptr;
        StatementHasError = StatementPartHasError = false;
        CurrentItem = nullptr;
    }

    int32_t live_ = 0;
    std::string dir_;
};

// Runs the whole compiler in this process, as the program with the
// arguments; returns its status, and what it showed in *shown.
inline int CompileInProcess(std::vector<std::string> args, std::string* shown) {
    args.insert(args.begin(), "nux386");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ::testing::internal::CaptureStdout();
    int status = CompilerMain(static_cast<int>(argv.size()), argv.data());
    *shown = ::testing::internal::GetCapturedStdout();
    return status;
}
