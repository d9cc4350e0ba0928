// The places where the statement loop and the unit's end call into the
// rest of the front end: symbol tables, classification, control blocks,
// intermediate code, storage layout, pragmas, static data, the browse
// generator and the dependency list.  Those of the code-generation layer
// (pragmas, static data, the dependency list) do nothing until it exists.
#pragma once

// Per file and per pass.
void ResetGlobalSymbolTables();
void ReleaseStatementItems();
void ResetControlBlocks();
void CloseControlBlockStack();
void BeginFileUnits();
void FinishFileUnits();  // in pass 1 records the default libraries
void SetupDefaultPragmas();
void FreePragmas();
void ResetStaticChunks();
void FreeStaticChunks();
void BrowseStartFile();
void BrowseFinishFile();
void BrowseIncludeFile(const char* name);
void BrowseCloseFile();
void RecordDependency(const char* name);

// Per unit.
void SetupUnitSymbolTables();
void ClearUnitListHeads();
void OpenUnitIcStream();
void ResetStatementLabels();
void ResetClassification();
void BrowseStartUnit();
void CloseOpenControlBlocks();
void LayoutUnitStorage();
void CloseUnitByKind();
void CheckEntryPoints();
void CheckUnreferencedSymbols();
void ReleaseUnitSymbols();
void EndUnitIcStream();
void BrowseFinishUnit();
void ReleaseUnitTables();
void AbandonPendingUnitState();

// Scans and classifies the current statement and calls its processor
// (statement_classification.cpp).
void ProcessStatement();
