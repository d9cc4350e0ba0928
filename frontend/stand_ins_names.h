// Stand-ins for the Parts that names and expressions call before those
// Parts exist: type declarations (NormalizeTypeSize, dimension records),
// structure fields, storage records and COMMON, static chunks, the DO
// variables of the control-block stack, browse references, intrinsic
// functions, and concatenation and subprogram references.  Each answers as
// a unit without declarations would, and each is replaced by its Part.
#pragma once

#include <cstdint>

#include "frontend/common_equivalence.h"
#include "frontend/structures.h"
#include "frontend/type_statements.h"

struct SymbolEntry;
struct SymbolHead;
struct StatementItem;

// ---- type declarations ----------------------------------------------------------
// NormalizeTypeSize and ArrayElementCount live in type_statements.h,
// StructureSize in structures.h.
// Initial values of type and RECORD statements are DATA values: reported
// as not handled yet (naming DATA); CurrentItem moves past the values.
void CompileInitialValue(SymbolEntry* symbol);

// ---- storage records and COMMON ---------------------------------------------------
// CommonBlockOfMember, EquivalenceRoot and EquivalenceMixesCharacter live in
// common_equivalence.h.

// ---- static chunks --------------------------------------------------------------
void AllocStaticStorage(SymbolEntry* symbol, uint64_t bytes, bool initialised);


// ---- browse references ----------------------------------------------------------
void BrowseReference(const SymbolHead* symbol);

// ---- intrinsic functions --------------------------------------------------------
// The intrinsic number of the name, or -1.
int FindIntrinsic(const char* text, int length);

// ---- concatenation and subprogram references --------------------------------------
// The chains of "//" operands are collected by the references of CHARACTER
// operands; until then a concatenation step of the analyser's walk either
// reduces like a binary operator (8) or steps left (13).
int ConcatenationStep(int action);
