// The per-routine pipeline: the driver that decides when the collected
// blocks become code, the phases it calls, and the few back-end services
// of the routine path that the back end's contract header does not name
// yet.  The allocation family's phases are in cg/allocation.h.
#pragma once

#include <cstdint>

#include "cg/allocation.h"
#include "cg/cg_records.h"

struct OperandDesc;

// ---- The driver
// After every block-closing statement (at_end false) and once when the
// routine's return value is placed (at_end true).
void GenerateRoutineCode(bool at_end);
// Per compilation (GenStart) and per routine (BeginRoutine).
void InitRoutineDriver();
void BeginRoutineDriver();
bool ShrinkCodeQueueForMemory(uint32_t bytes);
void EmitRoutineBlocks(bool allocated);
void EmitOneBlock(bool allocated);
void GenerateRoutineBlockwise(bool allocated);
void GenerateRoutinePartially(bool at_end);
bool SplitRoutineAtCut();
void RestoreRoutineAfterPart();
void RestorePartEdges();
// While a prefix is generated: the blocks set aside for later (and in
// `open` the open block), else null.
BasicBlock* SetAsideBlocks(BasicBlock** open);
void FreeRoutineNames(OperandName* mark);
void FreeBlockTemps(OperandName* mark, uint32_t block_number);
void RunEarlyOptimizations();
void RunLateOptimizations();
void AppendClosingNop();
bool AreDominatorsValid();
// The phase trace: each phase's name as it runs.
using PhaseTrace = void (*)(const char* phase);
void SetPhaseTrace(PhaseTrace trace);
void TracePhase(const char* phase);

// ---- Block order
// Restores creation order (`origin`).
void SortBlocksByOrigin();
// ---- Scoreboarding helpers
// Replaces operand `slot` of `ins` by `replacement` (mode 1: every
// occurrence and the result; 2: select again and refuse what does not
// select; 4: test only, restore); answers whether the replacement works.
bool TryReplaceOperand(Instruction* ins, OperandName* replacement, int slot, int mode);
// The instruction's entry, swapping its operands when the table asks.
const SelectionEntry* SelectEntryWithSwap(Instruction* ins, void* out, int a);

// ---- Phases that later work fills in; each keeps what later phases
// rely on and is not needed for correct code.
bool EliminateTailRecursion();
void FindLoops();
void OrderBlocks();
bool CleanUpFlowGraph();
bool ComputeDominators();
void LeaOfTempsToConstants();
void ConstantsToLeaOfTemps();
void SinkIncrements();
bool CsePass(bool loop_mode);
bool LoopPass(bool unroll);
bool HoistLoopInvariants();
bool InductionVariablePass();
void CoalesceLoopCopies();
bool FoldAllInstructionConstants();
void FoldBlockRingConstants(BasicBlock* block);
void SplitLiveRanges();
bool FoldIndexArithmetic();
bool ScoreboardPass();
void HoistRegisterLoads();
bool EliminateRedundantCompares();
void MergeAdjacentStores();

// ---- The driver's own steps over conflicts
// Block by block: idle conflicts and those of cross-block names go to
// memory before the blocks are cut apart.
void DropIdleConflicts();
// Frees a name's conflicts without rewriting its range (the name has just
// been sent to memory).
void FreeConflictsOfName(OperandName* name);
// With registers allocated for the whole routine: the conflicts that
// start in `block` become the list; answers the others.
Conflict* ExtractBlockConflicts(BasicBlock* block);

// ---- Back-end services of the routine path not yet in its contract
// header: the fields the translator fills in a result descriptor.
inline constexpr uint8_t DESC_MARKED = 0x04;
inline constexpr uint8_t DESC_VALUE_WANTED = 0x02;
void SetDescAddressBase(OperandDesc* desc, OperandName* base);
OperandName* GetDescAddressBase(const OperandDesc* desc);
void SetDescStorage(OperandDesc* desc, uint32_t storage);
void SetDescFlags(OperandDesc* desc, uint8_t flags, bool on);
// The operations selection names when a table entry asks for a swap.
inline constexpr uint32_t kSwapOperandsCode = 150;
