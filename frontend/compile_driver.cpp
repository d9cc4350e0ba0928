// Compiling the one source file of a run: banner, the checking pass and
// (for a clean source) the generating pass, the statement loop over program
// units, the protected call that fatal errors leave through, the summary.
#include "frontend/compile_driver.h"

#include <new>
#include <string>

#include "cg/guarded_stack.h"
#include "codegenif/host_callbacks.h"
#include "frontend/browse.h"
#include "frontend/command_line.h"
#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"
#include "frontend/directives.h"
#include "frontend/file_layer.h"
#include "frontend/ic_buffer.h"
#include "frontend/listing.h"
#include "frontend/memory.h"
#include "frontend/options.h"
#include "frontend/source_input.h"
#include "frontend/unit_hooks.h"
#include "output/omf_object.h"
#include "platform/platform.h"

namespace {

int protected_depth = 0;

// The allocator stops the compilation through the driver's abandon path;
// INCLUDE files go to the browse information and the dependency list.
void NoteIncludeOpened(const char* name) {
    RecordDependency(name);
    BrowseIncludeFile(name);
}
const bool hooked = (AbandonUnitHook = AbandonUnit, IncludeOpenedHook = NoteIncludeOpened,
                     IncludeClosedHook = BrowseCloseFile, true);
bool unit_finished = false;

void FinishUnit() {
    ReleaseStatementItems();
    CloseOpenControlBlocks();
    if (!UnitEndSeen) ReportError(msg::EN_01);
    LayoutUnitStorage();
    CloseUnitByKind();
    CheckEntryPoints();
    CheckUnreferencedSymbols();
    // The replay reads the unit's symbols: they go after it.
    EndUnitIcStream();
    ReleaseUnitSymbols();
    BrowseFinishUnit();
    ReleaseUnitTables();
}

void BeginUnit() {
    CompileState &= static_cast<uint16_t>(~(CS_UNIT_ENDED | CS_SUBPROGRAM | CS_BLOCK_DATA));
    UnitEndSeen = false;
    unit_finished = false;
    ReleaseStatementItems();
    ClearUnitListHeads();
    SetupUnitSymbolTables();
    OpenUnitIcStream();
    ResetStatementLabels();
    ResetClassification();
    BrowseStartUnit();
}

bool UnitOver() {
    return (CompileState & (CS_UNIT_ENDED | CS_END_OF_INPUT)) != 0;
}

// Compiles one program unit; true when a break request interrupted it.
bool CompileUnit() {
    BeginUnit();
    for (;;) {
        // a. an INCLUDE asked for by a directive line of the current file
        if (CurrentSource && CurrentSource->include_requested) {
            CurrentSource->include_requested = false;
            std::string name = CurrentSource->include_name;
            ListSourceLine();
            OpenIncludeFile(name.c_str());
            ReadStatementLine();  // the included file's first line, or the next one
            continue;
        }
        // b. the current file is at its end
        if (CurrentSource && CurrentSource->at_end) {
            bool keep = InPass1() && !(Options.general & GEN_SYNTAX) &&
                        !(CompileState & CS_ERROR_SEEN) && CurrentSource->outer == nullptr;
            if (!keep) {
                CloseSourceFile();
                if (CurrentSource) {
                    ReadStatementLine();
                    continue;
                }
            }
        }
        // c. options of directive lines take effect here
        Options.general = Options.pending_general;
        // d.
        if (UnitOver()) {
            if (!unit_finished) FinishUnit();
            return false;
        }
        // e.
        ProcessStatement();
        // f.
        if (UnitOver() && !unit_finished) {
            FinishUnit();
            unit_finished = true;
        }
        // g.
        if (PollBreak()) return true;
    }
}

void StatementLoop() {
    // Closes and deletes the unit's swap file on every way out.
    IcStreamScope ic_scope;
    ClearSourcePassFlags();
    ResetGlobalSymbolTables();
    StatementCount = 0;
    ResetControlBlocks();
    BeginFileUnits();
    BrowseStartFile();
    while (!(CompileState & CS_END_OF_INPUT)) {
        if (CompileUnit()) {
            if (const char* signal_name = plat::BreakSignalName())
                ReportFileError(msg::CP_07, std::string("program interrupted by ") + signal_name);
            else
                ReportFileError(msg::KO_05);
            break;
        }
    }
    Options.general = Options.pending_general;
    FinishFileUnits();
    CloseControlBlockStack();
    BrowseFinishFile();
}

void RunOnePass() {
    ResetDirectiveNesting();
    ReadStatementLine();
    if (LineInfo.kind == LINE_NONE && CurrentSource && CurrentSource->at_end &&
        !CurrentSource->include_requested) {
        // The source ends at once: nothing to compile.
        CloseSourceFile();
    } else if (RunProtected(StatementLoop)) {
        // Abandoned (out of memory, a fatal error): the browse data goes
        // with it, and no ".mbr" is written.  Only here are the generator's
        // own frames unwound; a normal end with errors keeps its file.
        BrowseAbandon();
    }
    CheckDirectiveNesting();
}

void RunPasses() {
    ResetStaticChunks();
    CompileState |= CS_PASS1;
    SetupDefaultPragmas();
    RunOnePass();
    if (!(Options.general & GEN_SYNTAX) && CurrentSource && !(CompileState & CS_ERROR_SEEN)) {
        CompileState = 0;
        RewindSource();
        RunOnePass();
    }
    FreePragmas();
    FreeStaticChunks();
}

std::string SummaryHalf(MessageNumber text, long value, size_t width) {
    std::string s = FetchMessageText(text);
    if (!s.empty() && s[0] == ' ') s.erase(0, 1);
    std::string number = std::to_string(value);
    if (s.size() + number.size() < width) s.append(width - s.size() - number.size(), ' ');
    return s + number;
}

void WriteSummary() {
    if (!(Options.general & (GEN_QUIET | GEN_TYPE))) {
        TerminalLine(SourceName + "." + SourceExtension + ":" +
                     FetchMessageText(msg::MS_SUMMARY, {static_cast<int>(StatementCount), CodeSize,
                                                        ExtensionCount, WarningCount, ErrorCount}));
    }
    SkipListingLine();
    struct Row {
        MessageNumber left;
        long left_value;
        MessageNumber right;
        long right_value;
    };
    const Row rows[] = {
        {msg::MS_CODE_SIZE, static_cast<long>(CodeSize), msg::MS_NUMBER_OF_ERRORS, ErrorCount},
        {msg::MS_COMPILE_TIME, static_cast<long>(CompileTime), msg::MS_NUMBER_OF_WARNINGS,
         WarningCount},
        {msg::MS_STATEMENTS_COMPILED, static_cast<long>(StatementCount),
         msg::MS_NUMBER_OF_EXTENSIONS, ExtensionCount},
    };
    for (const Row& r : rows)
        ListLine(SummaryHalf(r.left, r.left_value, 38) + " " +
                 SummaryHalf(r.right, r.right_value, 39));
    NewListingPage();
    ListLine("");
}

// The code generator's fatal texts arrive here.
[[noreturn]] void FatalMessage(const char* text) {
    ReportFileError(msg::CP_08, text);
    AbortProtected();
}

}  // namespace

int RunProtected(void (*routine)()) {
    ++protected_depth;
    int result = 0;
    try {
        routine();
    } catch (const ProtectedAbort&) {
        result = 1;
    } catch (const std::bad_alloc&) {
        // Our own containers ran out: the same road as the allocator's.
        CompileState |= CS_OUT_OF_MEMORY;
        AbandonUnit();
        ReportFileError(msg::MO_02);
        result = 1;
    }
    --protected_depth;
    return result;
}

bool PollBreak() {
    plat::InstallBreakHandler();
    return plat::TakeBreakFlag();
}

void RestartUnit() {
    FinishUnit();
    BeginUnit();
}

void AbandonUnit() {
    OmfMarkObjectForDeletion();
    AbandonPendingUnitState();
}

namespace {

void CompileOnThisStack(void*) {
    HostFatalMessage = FatalMessage;
    plat::InstallBreakHandler();
    ResetGlobalSymbolTables();
    ReleaseStatementItems();
    CurrentSource = nullptr;
    ClearUnitListHeads();

    bool error_file_before = ErrorFileOpen();
    OpenSourceFile();
    if (!error_file_before) {
        CloseErrorFile();
        std::string err_name;
        if (MakeFileName(SkipPathPrefix(SourceName.c_str()), "err", &err_name) >= 0)
            DeleteFile(err_name.c_str());
    }
    if (!CurrentSource) {
        CloseErrorFile();
        return;
    }

    OpenListing();
    bool banner_on_terminal = !(Options.general & (GEN_QUIET | GEN_TYPE));
    for (const std::string& line : BannerLines()) {
        if (banner_on_terminal) TerminalLine(line);
        ListLine(line);
    }
    WriteOptionsLine();
    SkipListingLine();

    long start = plat::TimeOfDaySeconds();
    RunPasses();
    long stop = plat::TimeOfDaySeconds();
    if (stop < start) stop += 24 * 3600;  // past midnight
    CompileTime = static_cast<uint32_t>(stop - start);

    ListEndLine();
    CloseErrorFile();
    WriteSummary();
    if (CompileState & CS_ERROR_SEEN) {
        // No object of an earlier run outlives a source that now has errors.
        if (!(Options.general & GEN_SYNTAX)) DeleteFile(ObjectFileNameText());
        AbandonPendingUnitState();
        ResetControlBlocks();
        CloseAllSourceFiles();
        FreeMacros(true);
    }
    CloseAllSourceFiles();
    CloseListing();
}

}  // namespace

// The code generator's stack guard measures a stack of known bounds: the
// compilation runs on a thread of its own (directly when none can be made).
void CompileSourceFile() {
    if (!RunOnGuardedStack(CompileOnThisStack, nullptr, kGuardedStackBytes))
        CompileOnThisStack(nullptr);
}
