// The hooks of the statement loop that later subsystems fill in.  Those of
// the statement items, the labels, the classification state and the
// program unit do their work now; the others wait for their subsystems.
#include "frontend/unit_hooks.h"

#include "codegenif/aux_records.h"
#include "codegenif/storage.h"
#include "codegenif/unit_codegen.h"
#include "frontend/browse.h"
#include "frontend/common_equivalence.h"
#include "frontend/compile_state.h"
#include "frontend/control_blocks.h"
#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/ic_writer.h"
#include "frontend/intrinsics.h"
#include "frontend/memory.h"
#include "frontend/program_units.h"
#include "frontend/scanner.h"
#include "frontend/attribute_statements.h"
#include "frontend/branch_statements.h"
#include "frontend/statement_classification.h"
#include "frontend/statement_labels.h"
#include "frontend/symbol_table.h"

void ResetGlobalSymbolTables() {
    ClearGlobalTable();
}
// The pool is released whole, at the start of a unit as at its end: the
// records in it are free, and the statement being processed keeps its own.
void ReleaseStatementItems() {
    FreePool(&ItemPool);
}
void ResetControlBlocks() {
    NewControlStack();
}
void CloseControlBlockStack() {
    FreeControlStack();
}
void BeginFileUnits() {
    ResetScannerPassFlags();
    ResetClassificationPassFlags();
    if (InPass1()) UnitsLeftToGenerate = 0;
}
void FinishFileUnits() {
    if (InPass1()) {
        AddDefaultLibraries();
        RecordFileForCodegen();
    } else {
        EndUnitCodegen();
    }
    IcCloseStream();
    FreeAllSymbols();
}
// Once per source file, before its first pass: a new compilation for the
// code-generation layer, with the built-in calling conventions.
void SetupDefaultPragmas() {
    ResetCodegenState();
    InitPragmas();
}
// After the passes, also when they were abandoned: code generation ends
// exactly once.
void FreePragmas() {
    FinishFileCodegenAndPragmas();
}
void ResetStaticChunks() {
    ResetStaticChunkList();
}
void FreeStaticChunks() {
    FreeStaticChunkList();
}
void BrowseStartFile() {
    BrowseBegin();
}
void BrowseFinishFile() {
    BrowseFinish();
}
void BrowseIncludeFile(const char*) {
    BrowseSourceFile();
}
void BrowseCloseFile() {
    BrowseSourceFile();
}
void RecordDependency(const char* name) {
    AddDependency(name);
}

void SetupUnitSymbolTables() {
    ResetUnitSymbols();
    ResetExpressionState();
    ClearUsedIntrinsics();
}
void ClearUnitListHeads() {
    ResetProgramUnitState();
    ResetSaveNotes();
}
void OpenUnitIcStream() {
    IcOpenStream();
    ResetIcWriter();
    ResetPragmaNames();
    if (InPass1()) ++UnitsLeftToGenerate;
}
void ResetStatementLabels() {
    ResetLabels();
}
void ResetClassification() {
    ResetUnitOrder();
}
void BrowseStartUnit() {
    BrowseClearUnit();
}
// Every block still open is reported unfinished.
void CloseOpenControlBlocks() {
    CloseUnitControlBlocks();
}
// Runs once per unit: here at the latest, when no statement closed the
// declarations before.
void LayoutUnitStorage() {
    LayoutStorage();
    if (!DeclarationsClosed()) CloseDeclarations();
}
void CloseUnitByKind() {
    WriteUnitTail();
}
void CheckEntryPoints() {
    CheckEntries();
}
// Labels used but never defined are among the unit's end checks.
void CheckUnreferencedSymbols() {
    CheckUnitLabels();
    CheckUnitSymbols();
}
void ReleaseUnitSymbols() {
    FreeUnitSymbols();
    ResetExpressionState();
}
// The unit's records stay alive until its replay has ended; the driver
// frees them after this.
void EndUnitIcStream() {
    MarkPragmaSymbols();
    if (IcTerminateUnit())
        BeginUnitCodegen();
    else if (!InPass1())
        SkipUnitCodegen();
    IcCloseStream();
    IcFreeHandles();
}
void BrowseFinishUnit() {
    BrowseUnitEnd();
}
void ReleaseUnitTables() {
    FreeLabels();
    FreeEntryList();
    ResetBranchStatements();
}
// After a fatal error nothing of the unit survives: not the statement's
// items, not its labels.
void AbandonPendingUnitState() {
    ReleaseStatementList();
    FreePool(&ItemPool);
    FreeLabels();
    FreeEntryList();
    CloseAllControlBlocks();
    FreeAllSymbols();
    ResetExpressionState();
    IcFreeHandles();
}
