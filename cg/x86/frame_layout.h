// The frame of the routine being generated: where stack temporaries lie,
// which register parameters are stored by pushes, how offsets of pushed and
// stacked slots are fixed once the prologue is known, the frame-pointer bias,
// and shrink wrapping of callee-saved registers into the body.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"
#include "cg/x86/proc_frame.h"

// Block flag of a block that holds a moved save or restore.
inline constexpr uint8_t BLOCK_SHRINK_WRAPPED = 0x08;

// Frame items.
void PlaceTempInFrame(OperandName* temp, int32_t size);
bool OrderFrameItems(const OperandName* a, const OperandName* b);
void TurnEntryStoresIntoPushes();
void PropagateSlotOffset(OperandName* temp);
int32_t GetFrameOffsetOfName(const OperandName* name);
bool IsEspFrameName(const OperandName* name);
void AdjustPushedSlotOffsets();
int32_t GetSlotFrameOffset(const OperandName* temp);
RegisterSet HookParmRegister(RegisterSet reg);
uint32_t RoundFrameSize(uint32_t size);

// Shrink wrapping.
RegisterSet ShrinkWrapSavedRegisters(RegisterSet save_set);
RegisterSet RemoveMovedSaves(RegisterSet save_set);
uint32_t CountBlocks();
uint32_t CountSavedRegisters(RegisterSet set);
uint32_t SumBlockSetWeight(const DominatorSet& set);
bool RegisterUsedInBlock(const BasicBlock* block, RegisterSet reg);
// The register save order: pushes in this order, pops in reverse.
inline constexpr int kSaveOrderCount = 12;
RegisterSet SaveOrderRegister(int i);

// The frame-pointer bias.
int32_t ChooseFrameBias();
int32_t CountRefsWithinBias(int32_t bias, int first);

// Services of the code generator core the frame calls (the routine-path
// issue builds them).
RegisterSet GetRegistersToSave();
bool ComputeDominators();
void CountTempReferences();  // into each stack temporary's `scratch`
void ShareSlotWithAliases(OperandName* temp);
const SelectionEntry* SelectEntryWithSwap(Instruction* ins, void* out, int a);
