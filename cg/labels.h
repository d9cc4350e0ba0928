// Code labels and back handles.  A label names a place in code or data; a
// back handle is what the front end keeps for a symbol's storage (its label
// and segment).  Back handles cross the interface as 32-bit values: an even
// value names a pooled record, an odd value is a tag and never a record.
#pragma once

#include <cstdint>
#include <vector>

#include "cg/cg_records.h"

// Every label of the compilation, newest first.
extern LabelHandle* cg_all_labels;

LabelHandle* AllocLabelHandle(uintptr_t sym);
LabelHandle* MakeCodeLabel();
LabelHandle* MakeRuntimeLabel(uint32_t routine);
LabelHandle* MakeSymbolLabel(SymbolRef symbol);
// Frees one label (its list link is the caller's business).
void FreeLabelHandle(LabelHandle* label);
// Takes a label off the all-labels list without walking the list.
void UnlinkLabel(LabelHandle* label);
// Sets a label's address and notes the label for TakeLabelsGivenAddress.
void StoreLabelAddress(LabelHandle* label, int32_t addr);
// The ids of the labels given an address since the last call: a label
// defined before that was already seen then, so the caller need not walk
// every label of the file.
std::vector<uint32_t> TakeLabelsGivenAddress();
// The 32-bit handle of a label, for records that keep labels in a word.
uint32_t LabelId(const LabelHandle* label);
LabelHandle* LabelFromId(uint32_t id);
bool CheckLabelHandle(const LabelHandle* label);
bool IsBranchTargetLabel(const LabelHandle* label);
bool IsRuntimeLabel(const LabelHandle* label);
bool IsUniqueLabel(const LabelHandle* label);
bool IsCommonImportLabel(const LabelHandle* label);
int32_t GetLabelAddress(const LabelHandle* label);
uintptr_t GetLabelSymbol(const LabelHandle* label);
LabelRefList* GetLabelPatch(LabelHandle* label);

// Back handles.
void InitBackHandles();
void FreeBackHandleBlocks();
// The record behind an even value; null (internal error 68) for a tag.
BackHandle* BackHandleRecord(BackRef handle);
// The symbol-name override while AskHostSymbolName runs.
uint32_t BackHandleOverride();
