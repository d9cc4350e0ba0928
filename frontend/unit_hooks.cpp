// The hooks of the statement loop that later subsystems fill in.  The one
// that does something now is ProcessStatement: until statements are
// classified it takes the statement's initial and continuation lines,
// lists them and counts the statement.
#include "frontend/unit_hooks.h"

#include "frontend/compile_state.h"
#include "frontend/source_input.h"

void ResetGlobalSymbolTables() {}
void ReleaseStatementItems() {}
void ResetControlBlocks() {}
void CloseControlBlockStack() {}
void BeginFileUnits() {}
void FinishFileUnits() {}
void SetupDefaultPragmas() {}
void FreePragmas() {}
void ResetStaticChunks() {}
void FreeStaticChunks() {}
void BrowseStartFile() {}
void BrowseFinishFile() {}
void BrowseIncludeFile(const char*) {}
void BrowseCloseFile() {}
void RecordDependency(const char*) {}

void SetupUnitSymbolTables() {}
void ClearUnitListHeads() {}
void OpenUnitIcStream() {}
void ResetStatementLabels() {}
void ResetClassification() {}
void BrowseStartUnit() {}
void CloseOpenControlBlocks() {}
void LayoutUnitStorage() {}
void CloseUnitByKind() {}
void CheckEntryPoints() {}
void CheckUnreferencedSymbols() {}
void ReleaseUnitSymbols() {}
void EndUnitIcStream() {}
void BrowseFinishUnit() {}
void ReleaseUnitTables() {}
void AbandonPendingUnitState() {}

void ProcessStatement() {
    if (LineInfo.kind == LINE_NONE) {
        ReadStatementLine();
        return;
    }
    ListStatementLine();
    for (;;) {
        ReadStatementLine();
        if (LineInfo.kind != LINE_CONTINUATION) break;
        ListSourceLine();
    }
}
