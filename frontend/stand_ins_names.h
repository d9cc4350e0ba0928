// Stand-ins for the Parts that names and expressions call before those
// Parts exist: type declarations (NormalizeTypeSize, dimension records),
// structure fields, storage records and COMMON, static chunks, the DO
// variables of the control-block stack and browse references.  Each answers as
// a unit without declarations would, and each is replaced by its Part.
#pragma once

#include <cstdint>

#include "frontend/common_equivalence.h"
#include "frontend/data_statement.h"
#include "frontend/structures.h"
#include "frontend/type_statements.h"

struct SymbolEntry;
struct SymbolHead;
struct StatementItem;

// ---- type declarations ----------------------------------------------------------
// NormalizeTypeSize and ArrayElementCount live in type_statements.h,
// StructureSize in structures.h.
// CompileInitialValue lives in data_statement.h.

// ---- storage records and COMMON ---------------------------------------------------
// CommonBlockOfMember, EquivalenceRoot and EquivalenceMixesCharacter live in
// common_equivalence.h.

// ---- static chunks --------------------------------------------------------------
void AllocStaticStorage(SymbolEntry* symbol, uint64_t bytes, bool initialised);

// ---- browse references ----------------------------------------------------------
void BrowseReference(const SymbolHead* symbol);
