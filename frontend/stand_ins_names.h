// Stand-ins for the Parts that names and expressions call before those
// Parts exist: type declarations (NormalizeTypeSize, dimension records),
// structure fields, storage records and COMMON, static chunks, the DO
// variables of the control-block stack, browse references, intrinsic
// functions, and concatenation and subprogram references.  Each answers as
// a unit without declarations would, and each is replaced by its Part.
#pragma once

#include <cstdint>

struct SymbolEntry;
struct SymbolHead;
struct StatementItem;

// ---- type declarations ----------------------------------------------------------
// The type code that a type and size stand for: REAL*8 is DOUBLE PRECISION,
// INTEGER*2 keeps its code, and so on.
int NormalizeTypeSize(int typeCode, uint32_t size);
// Elements of an array; 0 for adjustable or assumed size.
uint32_t ArrayElementCount(const SymbolEntry* array);

// ---- structures -----------------------------------------------------------------
uint32_t StructureSize(uint32_t structure);

// ---- storage records and COMMON ---------------------------------------------------
// The COMMON block a member lies in, and the root of an EQUIVALENCE group.
SymbolEntry* CommonBlockOfMember(const SymbolEntry* member);
SymbolEntry* EquivalenceRoot(const SymbolEntry* member);
bool EquivalenceMixesCharacter(const SymbolEntry* root);

// ---- static chunks --------------------------------------------------------------
void AllocStaticStorage(SymbolEntry* symbol, uint64_t bytes, bool initialised);

// ---- control blocks -------------------------------------------------------------
bool IsActiveDoVariable(const SymbolHead* symbol);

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
