// Stand-ins for the control-block stack, the symbol table, the structure
// definitions and the intermediate-code label numbers; see stand_ins.h.
#include "frontend/stand_ins.h"

#include "frontend/memory.h"

namespace {
ControlBlock* innermost = nullptr;
// Not lowered when a block closes, so numbers are not reused within a unit: after opening and
// closing block 1 the next is 2, and IsBlockOpen(1) stays false.
uint16_t blocks_opened = 0;
uint32_t ic_labels = 0;
}  // namespace

ControlBlock* InnermostControlBlock() {
    return innermost;
}

uint16_t CurrentBlockNumber() {
    return innermost ? innermost->number : 0;
}

bool IsBlockOpen(uint16_t number) {
    // Number 0 stands for outside every block, which counts as open.
    if (number == 0) return true;
    for (ControlBlock* b = innermost; b; b = b->outer)
        if (b->number == number) return true;
    return false;
}

bool InRemoteBlock() {
    for (ControlBlock* b = innermost; b; b = b->outer)
        if (b->kind == CB_REMOTE) return true;
    return false;
}

ControlBlock* PushControlBlock(uint8_t kind, uint32_t terminal_label) {
    auto* b = static_cast<ControlBlock*>(AllocMemory(sizeof(ControlBlock)));
    // Returns before the counter moves, so a failed push uses up no number.
    if (!b) return nullptr;
    *b = ControlBlock{innermost, kind, ++blocks_opened, terminal_label};
    innermost = b;
    return b;
}

void PopControlBlock() {
    ControlBlock* b = innermost;
    if (!b) return;
    innermost = b->outer;
    FreeMemory(b);
}

void CloseAllControlBlocks() {
    while (innermost) PopControlBlock();
    // The next unit numbers its blocks from 1 again, whereas ic_labels keeps counting.
    blocks_opened = 0;
}

uint8_t InnermostStructureDefinition() {
    return SD_NONE;
}

uint32_t NewIcLabelNumber() {
    return ++ic_labels;
}

void IcDefineLabel(uint32_t) {}
