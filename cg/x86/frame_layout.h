// The frame of the routine being generated: where stack temporaries lie,
// which register parameters are stored by pushes, how offsets of pushed and
// stacked slots are fixed once the prologue is known, the frame-pointer bias,
// and shrink wrapping of callee-saved registers into the body.
#pragma once

#include <cstdint>

#include "cg/cg_records.h"

struct OmfBackpatch;

// Frame flags.
inline constexpr uint8_t FRAME_ON_ESP = 0x01;
inline constexpr uint8_t FRAME_REALIGNED = 0x02;
inline constexpr uint8_t FRAME_REALIGN_WANTED = 0x04;
inline constexpr uint8_t FRAME_BODY_PUSHES = 0x08;

// Entry attributes (first byte).
inline constexpr uint8_t ENTRY_PROLOGUE_DONE = 0x01;
inline constexpr uint8_t ENTRY_EPILOGUE_DONE = 0x02;
inline constexpr uint8_t ENTRY_EXPORTED = 0x04;
inline constexpr uint8_t ENTRY_STANDARD_FRAME = 0x08;
inline constexpr uint8_t ENTRY_NAME_IN_CODE = 0x10;
inline constexpr uint8_t ENTRY_STACK_SWITCH = 0x20;
inline constexpr uint8_t ENTRY_GROWTH_CHECK = 0x40;
inline constexpr uint8_t ENTRY_RESTORE_ESP = 0x80;
// Entry attributes (second byte).
inline constexpr uint8_t ENTRY2_PRO_HOOK = 0x01;
inline constexpr uint8_t ENTRY2_EPI_HOOK = 0x02;
inline constexpr uint8_t ENTRY2_TOUCH_STACK = 0x04;

// Calling-convention flags the frame reads.
inline constexpr uint32_t CONV_CALLEE_POPS = 0x0001;
inline constexpr uint32_t CONV_FAR = 0x0002;
inline constexpr uint32_t CONV_NO_RETURN = 0x0010;
inline constexpr uint32_t CONV_SETS_EBP = 0x0020;
inline constexpr uint32_t CONV_NEEDS_EBP = 0x0080;
inline constexpr uint32_t CONV_INTERRUPT = 0x2000;
inline constexpr uint32_t CONV_FAR16 = 0x2002;
inline constexpr uint32_t CONV_LOADDS = 0x8000;

// Block flag of a block that holds a moved save or restore.
inline constexpr uint8_t BLOCK_SHRINK_WRAPPED = 0x08;

inline constexpr int kMaxMovedSaves = 12;

struct MovedSave {
    RegisterSet reg;
    BasicBlock* save_block;
    BasicBlock* restore_block;
};

// The frame bookkeeping of the routine being generated.
struct ProcFrame {
    uint8_t frame_flags;
    uint8_t entry_attributes;
    uint8_t entry_attributes2;
    bool has_calls;
    bool in_pieces;       // the routine is generated in pieces
    bool keep_all_jumps;  // the emission option that also fixes the bias
    bool frame_pointer_set;
    uint32_t lexical_level;
    uint32_t locals_size;
    uint32_t temp_base;
    uint32_t temp_area;  // the temporary-area extent of the frame patch cells
    uint32_t push_adjust;
    uint32_t pushed_bytes;
    uint32_t param_bytes;
    int32_t save_bytes;
    uint32_t interrupt_bytes;
    uint32_t push_depth;     // bytes pushed below the frame at this point
    uint32_t outgoing_high;  // the outgoing-argument high-water mark
    OmfBackpatch* size_patch;
    OmfBackpatch* check_patch;
    OperandName* x87_homes[8];  // the x87 parameter homes, by position
    int x87_home_count;
    RegisterSet moved;  // saves shrink wrapping moved into the body
    int moved_count;
    MovedSave moved_saves[kMaxMovedSaves];
};

extern ProcFrame proc_frame;
// A fresh record for a new routine.
void ResetProcFrame();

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
void SelectEntryWithSwap(Instruction* ins);
