// Block and edge routines of the flow graph, and the condition tables.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

void DeleteBlock(BasicBlock* block);
BlockEdge* RemoveInputEdge(BlockEdge* edge);
void DetachLastEdge(BlockEdge* edge);
void AttachEdge(BlockEdge* edge, BasicBlock* block);
void RetargetEdge(BlockEdge* edge, BasicBlock* block);
void MakeBlockJumpTo(BasicBlock* block, Instruction* compare, uint32_t edge);
Instruction* FindOnlyBranch(BasicBlock* block);
void ClearVisitedBlocks();
bool IsBlockInList(const BasicBlock* block);
uint8_t InvertConditionCode(uint8_t opcode);
uint8_t MirrorConditionCode(uint8_t opcode);
void InvertCondition(Instruction* ins);
void MirrorCondition(Instruction* ins);
// A new Jmp block in front of `block` that takes over its label and line.
BasicBlock* InsertPredecessorBlock(BasicBlock* block);
void InsertBlocksAfter(BasicBlock* block, BasicBlock* chain);
