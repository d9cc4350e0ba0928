// Stand-ins for the parts of the front end that classification and the
// statement labels ask about before those parts exist: the control-block
// stack of the structured statements, the open structure
// definitions and intermediate-code label numbers.  Each answers as an
// empty program would (no block open, no structure open), and each is
// replaced by its subsystem when that lands.
#pragma once

#include <cstdint>

// ---- control blocks ------------------------------------------------------------
// No statement opens a block yet; tests push blocks to exercise the label
// rules that depend on them.
enum : uint8_t { CB_DO = 1, CB_IF = 2, CB_SELECT = 3, CB_LOOP = 4, CB_REMOTE = 5 };

struct ControlBlock {
    ControlBlock* outer;
    uint8_t kind;
    uint16_t number;          // in order of opening within the unit
    uint32_t terminal_label;  // DO blocks: the label that ends the range
};

ControlBlock* InnermostControlBlock();
// The innermost block's number, 0 outside every block.
uint16_t CurrentBlockNumber();
bool IsBlockOpen(uint16_t number);
bool InRemoteBlock();
ControlBlock* PushControlBlock(uint8_t kind, uint32_t terminal_label);
void PopControlBlock();
// Per unit: closes whatever is still open; per file: forgets every block.
void CloseAllControlBlocks();

// ---- structure definitions -------------------------------------------------------
enum : uint8_t { SD_NONE = 0, SD_STRUCTURE = 1, SD_UNION = 2, SD_MAP = 3 };
// The innermost open STRUCTURE, UNION or MAP definition.
uint8_t InnermostStructureDefinition();

// ---- intermediate code -----------------------------------------------------------
uint32_t NewIcLabelNumber();
// Defines a statement label for the code; nothing is written yet.
void IcDefineLabel(uint32_t ic_label);
