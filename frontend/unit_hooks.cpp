// The hooks of the statement loop that later subsystems fill in.  Those of
// the statement items, the labels, the classification state and the
// program unit do their work now; the others wait for their subsystems.
#include "frontend/unit_hooks.h"

#include "frontend/expressions.h"
#include "frontend/ic_buffer.h"
#include "frontend/memory.h"
#include "frontend/program_units.h"
#include "frontend/scanner.h"
#include "frontend/stand_ins.h"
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
    CloseAllControlBlocks();
}
void CloseControlBlockStack() {
    CloseAllControlBlocks();
}
void BeginFileUnits() {
    ResetScannerPassFlags();
    ResetClassificationPassFlags();
}
void FinishFileUnits() {
    FreeAllSymbols();
}
void SetupDefaultPragmas() {}
void FreePragmas() {}
void ResetStaticChunks() {}
void FreeStaticChunks() {}
void BrowseStartFile() {}
void BrowseFinishFile() {}
void BrowseIncludeFile(const char*) {}
void BrowseCloseFile() {}
void RecordDependency(const char*) {}

void SetupUnitSymbolTables() {
    ResetUnitSymbols();
    ResetExpressionState();
}
void ClearUnitListHeads() {
    ResetProgramUnitState();
}
void OpenUnitIcStream() { IcOpenStream(); }
void ResetStatementLabels() {
    ResetLabels();
}
void ResetClassification() {
    ResetUnitOrder();
}
void BrowseStartUnit() {}
void CloseOpenControlBlocks() {
    CloseAllControlBlocks();
}
void LayoutUnitStorage() {
    if (!DeclarationsClosed()) CloseDeclarations();
}
void CloseUnitByKind() {}
void CheckEntryPoints() {}
// Labels used but never defined are among the unit's end checks.
void CheckUnreferencedSymbols() {
    CheckUnitLabels();
    CheckUnitSymbols();
}
void ReleaseUnitSymbols() {
    FreeUnitSymbols();
    ResetExpressionState();
}
void EndUnitIcStream() { IcCloseStream(); }
void BrowseFinishUnit() {}
void ReleaseUnitTables() {
    FreeLabels();
}
// After a fatal error nothing of the unit survives: not the statement's
// items, not its labels.
void AbandonPendingUnitState() {
    ReleaseStatementList();
    FreePool(&ItemPool);
    FreeLabels();
    CloseAllControlBlocks();
    FreeAllSymbols();
    ResetExpressionState();
}
