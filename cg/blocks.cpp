// Instructions and blocks.  A block header begins like an instruction so it
// closes its ring; a block with n edges is one record of the header and n
// edge records.
#include "cg/blocks.h"

#include <cstring>
#include <unordered_map>

#include "cg/allocation.h"
#include "cg/flow_edit.h"
#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/list_edit.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/stack_guard.h"
#include "cg/x86/back_end.h"

// Builds the instruction rings and the block list of the routine being generated, with this one
// global holding the shared state. Instructions go to the tail of the current block, which is
// opened on demand and joins the list only when EndBlock runs. Edges name labels at first;
// ResolveEdgeTargets swaps the labels for block pointers and threads the edges onto their targets,
// and UnresolveEdgeTargets turns that back. Adding edges can move a block to a larger record, so
// block pointers held across such a call go stale. BeginRoutineState and EndRoutineState bracket
// each routine and park the enclosing routine's state in its own record.
RoutineState routine{};

namespace {

FreeList instruction_free;
constexpr uint32_t kLongBlock = 74;

// An empty ring is the header linked to itself, so appending and unlinking need no null case.
void ClearRing(BasicBlock* block) {
    block->head.prev = block->head.next = BlockRing(block);
}

// Re-points everything that refers to a moved block record.
void RepointBlock(BasicBlock* old_block, BasicBlock* block) {
    // The new record is a byte copy, so an empty ring in it still points at the old header and
    // must be closed afresh. Otherwise the first and last instructions are told of the new header.
    if (block->head.next == BlockRing(old_block)) {
        ClearRing(block);
    } else {
        block->head.next->head.prev = BlockRing(block);
        block->head.prev->head.next = BlockRing(block);
    }
    block->table = block;
    if (block->prev_block != nullptr) block->prev_block->next_block = block;
    if (block->next_block != nullptr) block->next_block->prev_block = block;
    if (routine.blocks == old_block) routine.blocks = block;
    if (routine.last_block == old_block) routine.last_block = block;
    if (routine.current == old_block) routine.current = block;
    for (BlockEdge* e = block->in_edges; e != nullptr; e = e->next_source)
        e->destination.block = block;
    for (uint32_t i = 0; i < block->edge_count; ++i) block->edges[i].source = block;
}

}  // namespace

// BasicBlock already contains one edge, so 0 and 1 edges give the same size and 3 edges add two
// more records.
size_t BlockBytes(uint32_t edges) {
    return sizeof(BasicBlock) + (edges > 1 ? edges - 1 : 0) * sizeof(BlockEdge);
}

Instruction* NewInstruction(int operand_count) {
    // Clamping keeps num_operands within the operands array if the report returns.
    if (operand_count > kMaxOperands) {
        ReportInternalError(IE_TOO_MANY_OPERANDS);
        operand_count = kMaxOperands;
    }
    auto* ins =
        static_cast<Instruction*>(AllocFromFreeList(&instruction_free, sizeof(Instruction)));
    // Records are recycled, so old contents must go. The null links left here are also how
    // FreeInstruction recognizes an instruction that was never put in a ring.
    memset(static_cast<void*>(ins), 0, sizeof(Instruction));
    ins->num_operands = static_cast<uint8_t>(operand_count);
    ins->base_type_class = TypeClass::XX;
    ins->type_class = TypeClass::XX;
    ins->zap = MakeRegName(0);
    return ins;
}

Instruction* NewNopInstruction() {
    Instruction* ins = NewInstruction(0);
    ins->head.opcode = 0;
    ins->head.state = 2;
    MarkInsNoCode(ins);
    return ins;
}

// The result belongs to no ring and has id 0 until it is appended. With a count above 2 the
// further operand slots stay null for the caller to fill.
Instruction* MakeInstruction(uint8_t opcode, OperandName* op0, OperandName* op1,
                             OperandName* result, TypeClass type_class, TypeClass base_type_class,
                             int operand_count) {
    Instruction* ins = NewInstruction(operand_count);
    ins->head.opcode = opcode;
    if (operand_count > 0) ins->operands[0] = op0;
    if (operand_count > 1) ins->operands[1] = op1;
    ins->result = result;
    ins->type_class = type_class;
    ins->base_type_class = base_type_class;
    return ins;
}

Instruction* MakeMove(OperandName* op, OperandName* result, TypeClass type_class) {
    return MakeInstruction(41, op, nullptr, result, type_class, TypeClass::XX, 1);
}
Instruction* MakeUnary(uint8_t opcode, OperandName* op, OperandName* result, TypeClass type_class) {
    return MakeInstruction(opcode, op, nullptr, result, type_class, TypeClass::XX, 1);
}
// The source class travels in base_type_class, which moves and unary operations leave at XX;
// type_class is the class converted to.
Instruction* MakeConvert(OperandName* op, OperandName* result, TypeClass type_class,
                         TypeClass from_class) {
    return MakeInstruction(37, op, nullptr, result, type_class, from_class, 1);
}
Instruction* MakeRound(OperandName* op, OperandName* result, TypeClass type_class,
                       TypeClass from_class) {
    return MakeInstruction(40, op, nullptr, result, type_class, from_class, 1);
}
Instruction* MakeBinary(uint8_t opcode, OperandName* left, OperandName* right, OperandName* result,
                        TypeClass type_class) {
    return MakeInstruction(opcode, left, right, result, type_class, TypeClass::XX, 2);
}
Instruction* MakeCompareBranch(uint8_t opcode, OperandName* left, OperandName* right,
                               TypeClass type_class, int true_edge, int false_edge) {
    Instruction* ins = MakeInstruction(opcode, left, right, nullptr, type_class, TypeClass::XX, 2);
    // Both edge numbers share one byte, the true edge in the low four bits: true 2 and false 3
    // give 2 + 48 = 50. Each must be 0 to 15, or it spills into the other.
    ins->flags.byte = static_cast<uint8_t>(true_edge + 16 * false_edge);
    return ins;
}

// The line goes to the previous instruction when that one has none (never
// to the block header).
void FreeInstruction(Instruction* ins) {
    Instruction* prev = ins->head.prev;
    // An instruction outside any ring has null links and goes straight to the free list.
    if (prev != nullptr && ins->head.next != nullptr) {
        if (!IsBlockHeader(prev) && prev->head.line_num == 0)
            prev->head.line_num = ins->head.line_num;
        prev->head.next = ins->head.next;
        ins->head.next->head.prev = prev;
    }
    ReturnToFreeList(&instruction_free, ins, sizeof(Instruction));
}

void ResetInstructionFreeList() {
    InitFreeList(&instruction_free);
}
bool ReleaseInstructionFreeList() {
    return ReleaseFreeList(&instruction_free, sizeof(Instruction));
}

// The edges argument only sizes the record; edge_count stays 0 until edges are added.
BasicBlock* NewBlock(LabelHandle* label, uint32_t edges) {
    size_t bytes = BlockBytes(edges);
    auto* block = static_cast<BasicBlock*>(AllocCgMemory(bytes));
    memset(static_cast<void*>(block), 0, bytes);
    ClearRing(block);
    block->head.opcode = OP_BLOCK;
    block->table = block;
    block->label = label;
    for (uint32_t i = 0; i < (edges > 0 ? edges : 1); ++i) block->edges[i].source = block;
    return block;
}

BasicBlock* NewBlockWithEdge(LabelHandle* label, bool own_label) {
    BasicBlock* block = NewBlock(label, 1);
    // The flag concerns the block's own label but is kept in edge 0, so that slot has meaning even
    // in a block without edges.
    if (own_label) block->edges[0].flags = BLOCK_LABEL_DIES;
    return block;
}

void StartBlock(LabelHandle* label, bool own_label) {
    BasicBlock* block = NewBlockWithEdge(label, own_label);
    // The header takes the pending line, so the first instruction appended does not receive it
    // again.
    block->head.line_num = routine.pending_line;
    routine.pending_line = 0;
    routine.current = block;
    routine.block_open = true;
}

// The instructions must be freed first, because the ring can no longer be reached afterwards.
void FreeBlockRecord(BasicBlock* block) {
    FreeBlockDefUse(block);
    FreeCgMemory(block, BlockBytes(block->edge_count > 1 ? block->edge_count : 1));
}

void EndBlock(uint8_t cls, uint32_t edges) {
    SpillLiveDescs(nullptr, nullptr);
    // Read only after the spill call, so that whatever the call does to the current block is seen
    // here.
    BasicBlock* block = routine.current;
    if (block == nullptr) return;
    block->prev_block = routine.last_block;
    block->next_block = nullptr;
    if (routine.last_block != nullptr) {
        routine.last_block->next_block = block;
        block->number = routine.last_block->number + 1;
        block->origin = routine.last_block->origin + 1;
    } else {
        routine.blocks = block;
        block->number = block->origin = 1;
    }
    routine.last_block = block;
    // A line that no instruction has taken gets a no-op to carry it; otherwise the next block's
    // header would pick it up.
    if (routine.pending_line != 0) {
        Instruction* nop = NewNopInstruction();
        nop->flags.nop_flags = 0x04;
        AppendInstructionToBlock(block, nop);
    }
    if (edges > 1 && edges > block->edge_count) {
        uint32_t old_edges = block->edge_count;
        BasicBlock* grown = static_cast<BasicBlock*>(AllocCgMemory(BlockBytes(edges)));
        memset(static_cast<void*>(grown), 0, BlockBytes(edges));
        memcpy(static_cast<void*>(grown), block, BlockBytes(old_edges > 1 ? old_edges : 1));
        // Set before RepointBlock, which fills in the source of as many edges as the count says.
        // Going from 1 edge to 3, edges 1 and 2 get theirs there.
        grown->edge_count = edges;
        RepointBlock(block, grown);
        FreeCgMemory(block, BlockBytes(old_edges > 1 ? old_edges : 1));
        block = grown;
    }
    // Edges not yet added start clear; edge 0 keeps the flag given at start.
    for (uint32_t i = block->edge_count > 1 ? block->edge_count : 1; i < edges; ++i)
        block->edges[i].flags = 0;
    // This replaces the count kept by AddBlockEdge, so a caller that has added edges must pass at
    // least that number or the extra ones drop out.
    block->edge_count = edges;
    // LABEL_REFERENCED may have been set while the block was open and survives; the other class
    // bits are replaced.
    block->cls = static_cast<uint8_t>((block->cls & LABEL_REFERENCED) | cls);
    routine.block_open = false;
    routine.current = nullptr;
}

// The next edge of the current block: its edges are counted as they come.
void AddBlockEdge(LabelHandle* label, bool kills) {
    BasicBlock* block = routine.current;
    uint32_t n = block->edge_count;
    // The first edge uses the slot every block has. A later one moves the block, so the local
    // pointer must be taken from the return value.
    if (n >= 1)
        block = GrowBlockAddEdge(block, label);
    else
        block->edge_count = 1;
    BlockEdge& edge = block->edges[n];
    edge.destination.label = label;
    edge.source = block;
    edge.next_source = nullptr;
    // Or-ed in, since edge 0 may already carry BLOCK_LABEL_DIES.
    if (kills) edge.flags |= DEST_LABEL_DIES;
}

// The old record is freed, so callers must go on with the returned pointer. The new edge starts
// with clear flags, which marks it as still holding a label.
BasicBlock* GrowBlockAddEdge(BasicBlock* block, LabelHandle* label) {
    uint32_t n = block->edge_count;
    BasicBlock* grown = static_cast<BasicBlock*>(AllocCgMemory(BlockBytes(n + 1)));
    memset(static_cast<void*>(grown), 0, BlockBytes(n + 1));
    memcpy(static_cast<void*>(grown), block, BlockBytes(n));
    grown->edge_count = n + 1;
    grown->edges[n].destination.label = label;
    RepointBlock(block, grown);
    FreeCgMemory(block, BlockBytes(n));
    return grown;
}

// Searches finished blocks only; the open block is not on the list until EndBlock.
BasicBlock* FindBlockByLabel(const LabelHandle* label) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        if (b->label == label) return b;
    }
    return nullptr;
}

void ResolveEdgeTargets() {
    // The first block of each label, as FindBlockByLabel answers: a search
    // per edge grows with the routine.
    std::unordered_map<const LabelHandle*, BasicBlock*> by_label;
    // emplace leaves an existing entry alone, so a repeated label keeps its first block.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        by_label.emplace(b->label, b);
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        // Edges are pushed at the front of the target's list, so walking backwards leaves them in
        // ascending order: if edges 0 and 1 share a target, 1 goes in first and 0 ends up ahead of
        // it.
        for (uint32_t i = b->edge_count; i-- > 0;) {
            BlockEdge& e = b->edges[i];
            // Lets the pass run again without linking an edge twice.
            if (e.flags & DEST_IS_RESOLVED) continue;
            auto found = by_label.find(e.destination.label);
            // An edge whose label has no block keeps the label and stays unresolved.
            if (found == by_label.end()) continue;
            BasicBlock* target = found->second;
            e.destination.block = target;
            e.flags |= DEST_IS_RESOLVED;
            e.next_source = target->in_edges;
            target->in_edges = &e;
            ++target->in_count;
        }
    }
}

void UnresolveEdgeTargets() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (uint32_t i = 0; i < b->edge_count; ++i) {
            BlockEdge& e = b->edges[i];
            if (!(e.flags & DEST_IS_RESOLVED)) continue;
            // Label and block pointer share a union, so the target must be fetched before the
            // label is written back.
            BasicBlock* target = e.destination.block;
            RemoveInputEdge(&e);
            e.destination.label = target->label;
            e.flags &= ~DEST_IS_RESOLVED;
        }
    }
}

void AppendInstruction(Instruction* ins) {
    // The fresh label dies with its block. StartBlock also uses up the pending line, so it lands
    // on the header rather than on this instruction.
    if (!routine.block_open) StartBlock(MakeCodeLabel(), true);
    AppendInstructionToBlock(routine.current, ins);
}

void AppendInstructionToBlock(BasicBlock* block, Instruction* ins) {
    Instruction* header = BlockRing(block);
    // Inserting just before the header means inserting at the tail. In an empty ring the header is
    // its own predecessor, so the same four assignments also set its next link.
    ins->head.prev = header->head.prev;
    ins->head.next = header;
    header->head.prev->head.next = ins;
    header->head.prev = ins;
    // An instruction's own line wins, and the pending one is cleared either way.
    if (ins->head.line_num == 0) ins->head.line_num = routine.pending_line;
    routine.pending_line = 0;
    ins->id = ++routine.instruction_counter;
}

bool SplitLongBlock() {
    BasicBlock* block = routine.current;
    // Nothing to split when no block is open or it is empty; once an edge has been added, the
    // block's ending is already under way.
    if (!routine.block_open || block == nullptr || block->head.next == BlockRing(block) ||
        block->edge_count != 0) {
        return false;
    }
    // Length is the distance between ids, not a count: first id 10 and last id 84 give 74 and no
    // split, while 85 splits.
    if (static_cast<uint32_t>(block->head.prev->id - block->head.next->id) <= kLongBlock)
        return false;
    LabelHandle* label = MakeCodeLabel();
    // The edge must come before EndBlock, which clears the current block. The same label then
    // starts the next block, so the jump leads straight on to it.
    AddBlockEdge(label, false);
    EndBlock(JUMP, 1);
    StartBlock(label, true);
    return true;
}

void FreeCurrentBlock() {
    // No neighbour links are mended, so this suits a block that has not yet joined the list.
    BasicBlock* block = routine.current;
    if (block == nullptr) return;
    while (block->head.next != BlockRing(block)) FreeInstruction(block->head.next);
    FreeBlockRecord(block);
    routine.current = nullptr;
    routine.block_open = false;
}

void BeginRoutineState(uint32_t parm_words) {
    ProcRecord* enclosing = routine.proc;
    if (enclosing != nullptr) {
        SaveStackDepth();
        enclosing->saved.blocks = routine.blocks;
        enclosing->saved.last_block = routine.last_block;
        enclosing->saved.current_block = routine.current;
        // One list per NameClass value, saved before ResetOperandNames starts the inner routine's
        // names.
        for (int cls = 0; cls < 5; ++cls)
            enclosing->saved.name_lists[cls] = OperandNameList(static_cast<NameClass>(cls));
        enclosing->saved.instruction_counter = routine.instruction_counter;
        enclosing->saved.state[0] = routine.state[0];
        enclosing->saved.state[1] = routine.state[1];
    }
    routine.block_open = false;
    routine.state[0] = 1;
    routine.state[1] = 0;
    routine.instruction_counter = 0;
    routine.blocks = routine.last_block = routine.current = nullptr;
    ResetOperandNames();
    auto* proc = static_cast<ProcRecord*>(AllocCgMemory(sizeof(ProcRecord)));
    memset(static_cast<void*>(proc), 0, sizeof(ProcRecord));
    proc->enclosing = enclosing;
    proc->parms_words = parm_words;
    proc->parms_bytes = WordsToBytes(parm_words);
    routine.proc = proc;
    ResetRoutineReport();
    ResetStackAdjustState();
}

void EndRoutineState() {
    while (BasicBlock* b = routine.blocks) {
        // The successor is read before the record is freed.
        routine.blocks = b->next_block;
        // A block that goes out alone is both the list and the current one.
        if (b == routine.current) routine.current = nullptr;
        while (b->head.next != BlockRing(b)) FreeInstruction(b->head.next);
        FreeBlockRecord(b);
    }
    // Catches a block that was started but never ended; it does nothing if the loop above already
    // freed the current one.
    FreeCurrentBlock();
    FreeAllOperandNames();
    QueueAllLabelsDone();
    ProcRecord* proc = routine.proc;
    // Fetched now because the record holding it is freed just below.
    ProcRecord* enclosing = proc != nullptr ? proc->enclosing : nullptr;
    if (proc != nullptr) {
        FreeCallConvention(&proc->state);
        FreeCgMemory(proc, sizeof(ProcRecord));
    }
    routine.proc = enclosing;
    routine.blocks = routine.last_block = routine.current = nullptr;
    if (enclosing != nullptr) {
        RestoreStackDepth();
        routine.blocks = enclosing->saved.blocks;
        routine.last_block = enclosing->saved.last_block;
        routine.current = enclosing->saved.current_block;
        // The open flag is not saved. It can be derived because a block is open just while it is
        // current.
        routine.block_open = routine.current != nullptr;
        for (int cls = 0; cls < 5; ++cls)
            SetOperandNameList(static_cast<NameClass>(cls), enclosing->saved.name_lists[cls]);
        routine.instruction_counter = enclosing->saved.instruction_counter;
        routine.state[0] = enclosing->saved.state[0];
        routine.state[1] = enclosing->saved.state[1];
    }
}

namespace {

struct CallWalk {
    BasicBlock* after;  // the block the call returns to
    bool failed;
};
// The guarded callback takes a single pointer, used for the label, so the rest of the walk's state
// is passed here. It points at a local of LinkLabelCallReturns and is null between walks.
CallWalk* walk = nullptr;

// Walks depth first from a label to the return blocks it can reach. It reads edge destinations as
// labels, so it must run while edges are unresolved.
void* WalkFromLabel(void* label_pointer) {
    BasicBlock* b = FindBlockByLabel(static_cast<LabelHandle*>(label_pointer));
    while (b != nullptr && (b->cls & CALL_LABEL) != 0 && !(b->flags & BLOCK_VISITED)) {
        b = b->next_block;  // an inner call continues after it
    }
    // Either the label has no block or a nested call is last in the list, so there is nowhere to
    // go on.
    if (b == nullptr) {
        walk->failed = true;
        return nullptr;
    }
    if (b->flags & BLOCK_VISITED) return nullptr;
    if (b->cls & LABEL_RETURN) {
        for (uint32_t i = 0; i < b->edge_count; ++i) {
            // Return blocks are not marked visited, so one reached along two paths would otherwise
            // get the same edge twice.
            if (b->edges[i].destination.label == walk->after->label) return nullptr;
        }
        if (b->edge_count == 0) {
            b->edge_count = 1;
            b->edges[0].destination.label = walk->after->label;
            b->edges[0].source = b;
        } else {
            // This may free b, so nothing may touch b afterwards.
            GrowBlockAddEdge(b, walk->after->label);
        }
        return nullptr;
    }
    b->flags |= BLOCK_VISITED;
    // Only return blocks grow during the walk and b is not one, so b stays in place while its
    // edges are followed.
    for (uint32_t i = b->edge_count; i-- > 0 && !walk->failed;) {
        CallWithStackGuard(WalkFromLabel, b->edges[i].destination.label);
    }
    return nullptr;
}

}  // namespace

bool LinkLabelCallReturns() {
    bool ok = true;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        if (!(b->cls & CALL_LABEL)) continue;
        // A call in the last block has no block to return to; later work is abandoned at once,
        // unlike a failed walk, which lets the remaining calls be tried.
        if (b->next_block == nullptr) return false;
        // Marking the call block itself stops a walk that loops back to it.
        b->flags |= BLOCK_VISITED;
        b->next_block->flags |= RETURNED_TO;
        CallWalk state{b->next_block, false};
        walk = &state;
        // Edge 0 of a call block leads to the called label.
        if (b->edge_count > 0) CallWithStackGuard(WalkFromLabel, b->edges[0].destination.label);
        walk = nullptr;
        // Marks are cleared after each call so that a shared body is walked again: two calls to
        // one label leave its return block with two edges, one to the block after each call.
        for (BasicBlock* c = routine.blocks; c != nullptr; c = c->next_block)
            c->flags &= ~BLOCK_VISITED;
        if (state.failed) ok = false;
    }
    return ok;
}
