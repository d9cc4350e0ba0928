// Instructions and basic blocks: the constructors, the routine's block
// list and the current block, and the routine records (routines may nest).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cg/cg_records.h"

// Module state of the routine being generated.
struct RoutineState {
    ProcRecord* proc;
    BasicBlock* blocks;
    BasicBlock* last_block;
    BasicBlock* current;
    bool block_open;
    uint32_t pending_line;
    int32_t instruction_counter;
    uint8_t state[2];
};
extern RoutineState routine;

// Instructions.
Instruction* NewInstruction(int operand_count);
Instruction* NewNopInstruction();
Instruction* MakeInstruction(uint8_t opcode, OperandName* op0, OperandName* op1,
                             OperandName* result, TypeClass type_class, TypeClass base_type_class,
                             int operand_count);
Instruction* MakeMove(OperandName* op, OperandName* result, TypeClass type_class);
Instruction* MakeUnary(uint8_t opcode, OperandName* op, OperandName* result, TypeClass type_class);
Instruction* MakeConvert(OperandName* op, OperandName* result, TypeClass type_class,
                         TypeClass from_class);
Instruction* MakeRound(OperandName* op, OperandName* result, TypeClass type_class,
                       TypeClass from_class);
Instruction* MakeBinary(uint8_t opcode, OperandName* left, OperandName* right, OperandName* result,
                        TypeClass type_class);
Instruction* MakeCompareBranch(uint8_t opcode, OperandName* left, OperandName* right,
                               TypeClass type_class, int true_edge, int false_edge);
void FreeInstruction(Instruction* ins);
void ResetInstructionFreeList();
bool ReleaseInstructionFreeList();
inline bool IsBlockHeader(const Instruction* ins) {
    return ins->head.opcode == OP_BLOCK;
}
inline Instruction* BlockRing(BasicBlock* block) {
    return reinterpret_cast<Instruction*>(block);
}

// Blocks.
BasicBlock* NewBlock(LabelHandle* label, uint32_t edges);
BasicBlock* NewBlockWithEdge(LabelHandle* label, bool own_label);
void StartBlock(LabelHandle* label, bool own_label);
void EndBlock(uint8_t cls, uint32_t edges);
void AddBlockEdge(LabelHandle* label, bool kills);
BasicBlock* GrowBlockAddEdge(BasicBlock* block, LabelHandle* label);
BasicBlock* FindBlockByLabel(const LabelHandle* label);
void ResolveEdgeTargets();
void UnresolveEdgeTargets();
void AppendInstruction(Instruction* ins);
void AppendInstructionToBlock(BasicBlock* block, Instruction* ins);
bool SplitLongBlock();
void FreeCurrentBlock();
// Gives every local-label return an edge back to the block after each
// local-label call that reaches it; false when the graph cannot be linked.
bool LinkLabelCallReturns();
void FreeBlockRecord(BasicBlock* block);  // the header and its edges only
size_t BlockBytes(uint32_t edges);

// Routine records.
void BeginRoutineState(uint32_t parm_words);
void EndRoutineState();
