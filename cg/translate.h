// Tree translation: expression trees become the back end's operand
// descriptors and instructions when the front end asks for a value, side
// effects or a branch.  Every recursion runs through the stack guard.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct TreeNode;
struct OperandDesc;

OperandDesc* TranslateValueTree(TreeNode* tree);
OperandDesc* TranslateAddressTree(TreeNode* tree);
// The general translation at a type (type code 17: no conversion); the
// result's value-wanted mark is cleared, or kept for a returned value.
OperandDesc* TranslateTree(TreeNode* tree, TypeRecord* type, bool value_wanted = false);
OperandDesc* TranslateTreeOnFreshStack(TreeNode* tree);
// 1 while an address is wanted; the back end's folds read it.
uint8_t GetTranslatorState();
void ResetTranslatorState();
// O_IF_TRUE or O_IF_FALSE on a tree's value.
void BranchOnTree(uint8_t op, TreeNode* tree, LabelHandle* label, bool generate);
// The storage an address tree's value refers to, or none; cached.
OperandName* FindAddressBase(TreeNode* tree);
// Releases the parameter nodes of the call being emitted, telling the back
// end which memory the call may touch through them.  The back end calls it
// right after the call instruction; a second call does nothing.
void FreeCallParms();
// The value in a name of its own; the argument is used up.  The back end
// rebuilds its argument over the name and answers a second descriptor, of
// which the caller keeps one.
OperandDesc* EvaluateIntoName(OperandDesc* desc);
// A leaf made over a translated value keeps the tree's address base.
void SetTreeAddressBase(TreeNode* leaf, OperandName* base);
