// The frame bookkeeping of the routine being generated: one record that the
// builder, the calls, the frame layout, the prologue and the encoder all
// read and write.  ResetStackAdjustState starts it afresh for each routine;
// a nested routine keeps its enclosing routine's record aside until it ends
// (SaveStackDepth, RestoreStackDepth).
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

// Calling-convention flags the calls and the frame read.
inline constexpr uint32_t CONV_CALLEE_POPS = 0x0001;
inline constexpr uint32_t CONV_FAR = 0x0002;
inline constexpr uint32_t CONV_RELOAD_DS = 0x0004;
inline constexpr uint32_t CONV_NO_RETURN = 0x0010;
inline constexpr uint32_t CONV_SETS_EBP = 0x0020;
inline constexpr uint32_t CONV_CALLEE_AREA = 0x0040;
inline constexpr uint32_t CONV_NEEDS_EBP = 0x0080;
inline constexpr uint32_t CONV_INTERRUPT = 0x2000;
inline constexpr uint32_t CONV_FAR16 = 0x2002;
inline constexpr uint32_t CONV_LOADDS = 0x8000;
inline constexpr uint32_t CONV_RESERVE_SLOTS = 0x10000;

inline constexpr int kMaxMovedSaves = 12;
// Floating parameters that arrive on the x87 stack and get a home.
inline constexpr int kFloatParmSlots = 8;

struct MovedSave {
    RegisterSet reg;
    BasicBlock* save_block;
    BasicBlock* restore_block;
};

struct FramePatchCell;

struct ProcFrame {
    uint8_t frame_flags;
    uint8_t entry_attributes;
    uint8_t entry_attributes2;
    bool has_calls;
    bool in_pieces;  // the routine is generated in pieces
    bool frame_pointer_set;
    bool ebp_released;  // the ESP frame took EBP out of the reserved set
    uint32_t lexical_level;
    uint32_t locals_size;
    uint32_t temp_base;
    uint32_t temp_area;  // the temporary-area extent of the frame patch cells
    uint32_t push_adjust;
    uint32_t pushed_bytes;
    uint32_t param_bytes;
    int32_t save_bytes;
    uint32_t interrupt_bytes;
    int32_t push_depth;  // bytes pushed below the frame at this point
    uint32_t hidden_return;
    // The enclosing routine's outgoing-argument mark, restored at its end.
    uint32_t saved_outgoing_high;
    // The enclosing routine's used-register word, likewise.
    RegisterSet saved_used_registers;
    uint32_t saved_target_switches;
    OmfBackpatch* size_patch;
    OmfBackpatch* check_patch;
    FramePatchCell* patch_cells;
    OperandName* hidden_pointer;  // the caller's structure-result area
    OperandName* preserved_temp;  // shared by the call-preserved markers
    // The homes of the floating parameters that arrive on the x87 stack,
    // in parameter order.
    OperandName* x87_homes[kFloatParmSlots];
    int x87_home_count;
    RegisterSet moved;  // saves shrink wrapping moved into the body
    int moved_count;
    MovedSave moved_saves[kMaxMovedSaves];
};

extern ProcFrame proc_frame;
// The emission option that keeps every block-end jump (SetEmissionOptions);
// the frame bias reads it too.
extern bool keep_all_jumps_option;
// The outgoing-argument high-water mark: one value, raised by every stack
// argument of any call.
extern uint32_t outgoing_high_water;

// Frame-size placeholders: the encoder stores in the answered slot the
// back-patch of a displacement it emitted before the frame was laid out;
// the epilogue gives every one of them the frame's final extent.
OmfBackpatch** AddFramePatchCell();
void PatchFrameCells(int32_t value);
