// Flow-graph edits: deleting blocks, moving edges, turning a two-way block
// into a jump, and the condition tables.
#include "cg/flow_edit.h"

#include "cg/blocks.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/x86/back_end.h"

namespace {

// Also the guard for the two tables below, which have entries just for 47 to 54 and are indexed
// with opcode - 47.
bool IsCompareBranch(uint8_t opcode) {
    return opcode >= 47 && opcode <= 54;
}

// Negation and operand swap of the compare-and-branch opcodes 47 to 54.
constexpr uint8_t kNegation[8] = {48, 47, 50, 49, 52, 51, 54, 53};
// Swapping operands leaves 47 to 50 as they are and exchanges 51 with 53 and 52 with 54. Both
// tables undo themselves when applied twice.
constexpr uint8_t kSwapped[8] = {47, 48, 49, 50, 53, 54, 51, 52};

// Links the edge in but leaves the source's edge_count alone, unlike AttachEdge, and ORs the flag
// in so that the edge's other flags survive.
void LinkInto(BlockEdge* edge, BasicBlock* block) {
    edge->destination.block = block;
    edge->flags |= DEST_IS_RESOLVED;
    edge->next_source = block->in_edges;
    block->in_edges = edge;
    ++block->in_count;
}

}  // namespace

// Returns the edge before the removed one in the target's list, or the new head if it was first;
// null for an unresolved edge or an emptied list. The edge keeps its flags and destination, so it
// still looks resolved until the caller rewrites them.
BlockEdge* RemoveInputEdge(BlockEdge* edge) {
    if (!(edge->flags & DEST_IS_RESOLVED)) return nullptr;
    BasicBlock* target = edge->destination.block;
    BlockEdge* prev = nullptr;
    for (BlockEdge* e = target->in_edges; e != nullptr; prev = e, e = e->next_source) {
        if (e != edge) continue;
        if (prev != nullptr)
            prev->next_source = e->next_source;
        else
            target->in_edges = e->next_source;
        --target->in_count;
        break;
    }
    edge->next_source = nullptr;
    return prev != nullptr ? prev : target->in_edges;
}

// Lowering edge_count drops the highest slot of the source's edge array and nothing is shifted
// down, so on its own this fits just the last edge.
void DetachLastEdge(BlockEdge* edge) {
    if (edge->flags & DEST_IS_RESOLVED) RemoveInputEdge(edge);
    --edge->source->edge_count;
}

// Needs edge->source set beforehand. The flags are overwritten, so extra ones must be added after
// the call.
void AttachEdge(BlockEdge* edge, BasicBlock* block) {
    edge->flags = DEST_IS_RESOLVED;
    edge->destination.block = block;
    edge->next_source = block->in_edges;
    block->in_edges = edge;
    ++block->in_count;
    ++edge->source->edge_count;
}

// The count goes down and up again, so any slot may be retargeted, not just the last.
void RetargetEdge(BlockEdge* edge, BasicBlock* block) {
    DetachLastEdge(edge);
    AttachEdge(edge, block);
}

void MakeBlockJumpTo(BasicBlock* block, Instruction* compare, uint32_t edge) {
    // Copied first, because slot 0 is overwritten below and may not be the chosen one.
    BlockEdge chosen = block->edges[edge];
    // Must run while edge_count still covers all slots, or a target would keep a dropped slot in
    // its input list.
    for (uint32_t i = 0; i < block->edge_count; ++i) RemoveInputEdge(&block->edges[i]);
    block->cls = static_cast<uint8_t>((block->cls & ~(JUMP | CONDITIONAL)) | JUMP);
    block->edge_count = 1;
    // An unresolved edge keeps its destination as it is; for a resolved one LinkInto sets the flag
    // again.
    block->edges[0].flags = chosen.flags & ~DEST_IS_RESOLVED;
    block->edges[0].destination = chosen.destination;
    if (chosen.flags & DEST_IS_RESOLVED) LinkInto(&block->edges[0], chosen.destination.block);
    if (compare != nullptr) FreeInstruction(compare);
}

Instruction* FindOnlyBranch(BasicBlock* block) {
    Instruction* found = nullptr;
    for (Instruction* i = block->head.next; !IsBlockHeader(i); i = i->head.next) {
        if (!IsCompareBranch(i->head.opcode)) continue;
        // Two branches give the same null as none.
        if (found != nullptr) return nullptr;
        found = i;
    }
    return found;
}

void ClearVisitedBlocks() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        b->flags &= ~BLOCK_VISITED;
}

// Compares addresses without reading through `block`.
bool IsBlockInList(const BasicBlock* block) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        if (b == block) return true;
    }
    return false;
}

uint8_t InvertConditionCode(uint8_t opcode) {
    return IsCompareBranch(opcode) ? kNegation[opcode - 47] : opcode;
}
uint8_t MirrorConditionCode(uint8_t opcode) {
    return IsCompareBranch(opcode) ? kSwapped[opcode - 47] : opcode;
}
void InvertCondition(Instruction* ins) {
    ins->head.opcode = InvertConditionCode(ins->head.opcode);
}
void MirrorCondition(Instruction* ins) {
    ins->head.opcode = MirrorConditionCode(ins->head.opcode);
}

void DeleteBlock(BasicBlock* block) {
    if (block->prev_block != nullptr) block->prev_block->next_block = block->next_block;
    if (block->next_block != nullptr) block->next_block->prev_block = block->prev_block;
    if (routine.blocks == block) routine.blocks = block->next_block;
    if (routine.last_block == block) routine.last_block = block->prev_block;
    for (uint32_t i = 0; i < block->edge_count; ++i) {
        BlockEdge& e = block->edges[i];
        // The block has already left the list, so an edge to itself is skipped here along with
        // targets that are no longer listed.
        if ((e.flags & DEST_IS_RESOLVED) && IsBlockInList(e.destination.block)) RemoveInputEdge(&e);
    }
    uint32_t line = block->head.line_num;
    while (block->head.next != BlockRing(block)) {
        Instruction* i = block->head.next;
        if (i->head.line_num != 0) line = i->head.line_num;
        i->head.line_num = 0;
        FreeInstruction(i);
    }
    // The next block in creation order inherits the last line.
    BasicBlock* heir = nullptr;
    if (block->next_block != nullptr && block->next_block->origin == block->origin + 1) {
        heir = block->next_block;
    } else {
        // Smallest origin above the deleted one: with 5 deleted and 3, 9 and 7 listed, 7 inherits.
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            if (b->origin > block->origin && (heir == nullptr || b->origin < heir->origin))
                heir = b;
        }
    }
    if (heir != nullptr && heir->head.line_num == 0) heir->head.line_num = line;
    if (block->label != nullptr) ReleaseLabel(block->label);
    FreeBlockRecord(block);
}

BasicBlock* InsertPredecessorBlock(BasicBlock* block) {
    BasicBlock* pre = NewBlock(block->label, 1);
    block->label = MakeCodeLabel();
    pre->head.line_num = block->head.line_num;
    pre->origin = block->origin;
    pre->loop_header = block->loop_header;
    // A block in front of a loop header lies outside that loop, hence one level less; the test for
    // 0 prevents wrapping.
    pre->depth = block->depth > 0 && (block->flags & LOOP_HEADER) ? block->depth - 1 : block->depth;
    pre->number = 0xFFFF;
    pre->cls = JUMP;
    pre->prev_block = block->prev_block;
    pre->next_block = block;
    if (block->prev_block != nullptr)
        block->prev_block->next_block = pre;
    else
        routine.blocks = pre;
    block->prev_block = pre;
    // AttachEdge counts through the source, so this comes first; the flags follow it because it
    // overwrites them.
    pre->edges[0].source = pre;
    AttachEdge(&pre->edges[0], block);
    pre->edges[0].flags = DEST_IS_RESOLVED | PREHEADER_EDGE;
    return pre;
}

// The chain must be non-null, end in a null next_block and have its inner links set.
void InsertBlocksAfter(BasicBlock* block, BasicBlock* chain) {
    BasicBlock* last = chain;
    while (last->next_block != nullptr) last = last->next_block;
    last->next_block = block->next_block;
    if (block->next_block != nullptr)
        block->next_block->prev_block = last;
    else
        routine.last_block = last;
    block->next_block = chain;
    chain->prev_block = block;
}
