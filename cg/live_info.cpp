// Live-register information: cross-block bits for variables that cross
// blocks, block liveness over the flow graph, and the live sets of every
// instruction, made by one backward walk per block that also makes the
// conflicts and gives out the within-block bits.
#include <cstddef>
#include <cstring>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/cost_weights.h"
#include "cg/host.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"

namespace {

// Union of the cross-block bits held by N_MEMORY conflicts. The solver takes it as live out of
// returning blocks and UsesOf as live at calls, so it must be rebuilt whenever those bits are
// given out again.
CrossBits memory_set{};
// Set by GiveBit when a conflict finds no bit left. ReassignCrossBlockBits returns at once unless
// it is set.
bool bits_ran_out = false;

constexpr uint32_t SW_TRUST_NO_ALIAS = 0x04000000;

RegisterSet Reserved() {
    return routine.proc != nullptr ? routine.proc->state.reserved : 0;
}

bool UsesOther(const OperandName* n) {
    return (UsageOf(n) & USE_IN_OTHER) != 0;
}

// Adds in 64 bits and stops at 0xfffffffe, so heavy references never wrap to a small value:
// 0xfffffff0 + 0x20 gives 0xfffffffe, not 0x10.
void AddSavings(Conflict* c, uint32_t w) {
    uint64_t s = uint64_t{c->savings} + w;
    c->savings = s > 0xfffffffeu ? 0xfffffffeu : static_cast<uint32_t>(s);
}

// Credits one reference, weighted by loop depth, to the conflict of the master temporary. An
// indexed name counts for its index, and a temporary without a conflict is passed over, so the
// conflicts must exist before the counting.
void CountReference(OperandName* n, const BasicBlock* b) {
    if (n == nullptr) return;
    if (n->cls == N_INDEXED) n = n->i.index;
    if (n == nullptr || n->cls != N_TEMP) return;
    OperandName* m = FindMasterTemp(n);
    if (m->t.conflicts != nullptr) AddSavings(m->t.conflicts, WeightByLoopDepth(1, b));
}

// Sort order in which GiveBits hands out bits: temporaries without USE_IN_BLOCK first, then those
// with a conflict, then the larger savings. When the bits run short, the less profitable ones go
// without.
bool TempBefore(const void* a, const void* b) {
    auto* x = static_cast<const OperandName*>(a);
    auto* y = static_cast<const OperandName*>(b);
    bool xo = (x->t.usage & USE_IN_BLOCK) == 0, yo = (y->t.usage & USE_IN_BLOCK) == 0;
    if (xo != yo) return xo;
    bool xc = x->t.conflicts != nullptr, yc = y->t.conflicts != nullptr;
    if (xc != yc) return xc;
    if (xc) return x->t.conflicts->savings > y->t.conflicts->savings;
    return x->t.temp_id > y->t.temp_id;
}

// Gives the running bit to the conflict, moving the bit on.
void GiveBit(Conflict* c, uint32_t bit[4], CrossBits* joined, const CrossBits& taken) {
    while (!CrossEmpty(bit) && CrossMeets(bit, taken.w)) ShiftCrossBit(bit);
    // The running bit is all zero once it has moved past the 128th place. The conflict is then
    // excluded and keeps no cross-block bit.
    if (CrossEmpty(bit)) {
        c->flags |= CONFLICT_EXCLUDED;
        bits_ran_out = true;
        return;
    }
    std::memcpy(c->cross_bits, bit, sizeof(c->cross_bits));
    if (joined != nullptr) CrossOr(joined->w, bit);
    ShiftCrossBit(bit);
}

CrossBits BitsTakenBy(bool temps_only) {
    CrossBits t{};
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next)
        if (!temps_only || c->name->cls == N_TEMP) CrossOr(t.w, c->cross_bits);
    return t;
}

// Walks one name list and gives a bit to each name that crosses blocks and can stay out of memory.
// `create` decides whether a name without a conflict gets a new one; otherwise it is skipped. A
// conflict that already holds bits keeps them.
void GiveBits(bool create, uint32_t bit[4], bool temps) {
    CrossBits none{};
    for (OperandName* n = OperandNameList(temps ? N_TEMP : N_MEMORY); n != nullptr; n = n->next) {
        if (temps && (n->t.temp_flags & ALIAS) != 0) continue;
        uint16_t& u = UsageOf(n);
        if ((u & (USE_ADDRESS | USE_MEMORY)) != 0) {
            u |= NEEDS_MEMORY | USE_MEMORY;
            continue;
        }
        if ((u & USE_IN_OTHER) == 0) continue;
        // A memory variable that finds no bit left simply stays in memory. A temporary goes on to
        // GiveBit instead, which excludes its conflict and records the shortage.
        if (!temps && CrossEmpty(bit)) {
            u |= NEEDS_MEMORY | USE_MEMORY;
            continue;
        }
        Conflict* c = n->v.conflicts;
        if (c == nullptr && create) c = NewConflict(n);
        if (c == nullptr || (c->flags & CONFLICT_EXCLUDED) != 0 || !CrossEmpty(c->cross_bits))
            continue;
        GiveBit(c, bit, temps ? nullptr : &memory_set, none);
    }
}

// Repeats live_out = union of the successors' live_in, and live_in = (live_out - defined) | used,
// until a whole pass changes nothing. Blocks are taken last to first because liveness flows
// backward, which saves passes on forward edges.
void SolveLiveness() {
    bool changed;
    do {
        changed = false;
        for (BasicBlock* b = routine.last_block; b != nullptr; b = b->prev_block) {
            DefUseRecord* d = b->def_use;
            CrossBits out{};
            // Memory variables must hold their values when the routine returns, so they count as
            // live past a returning block.
            if ((b->cls & (RETURN | LABEL_RETURN)) != 0) out = memory_set;
            for (uint32_t k = 0; k < b->edge_count; ++k) {
                const BlockEdge& e = b->edges[k];
                if ((e.flags & DEST_IS_RESOLVED) != 0 && e.destination.block->def_use != nullptr)
                    CrossOr(out.w, e.destination.block->def_use->live_in.w);
            }
            if (FallsThrough(b) && b->next_block->def_use != nullptr)
                CrossOr(out.w, b->next_block->def_use->live_in.w);
            CrossBits in = out;
            // Clear before adding: a block that both reads and defines a variable still needs it
            // on entry. With out 0110, defined 0010 and used 1000, in becomes 1100.
            CrossClear(in.w, d->defined.w);
            CrossOr(in.w, d->used.w);
            if (std::memcmp(&in, &d->live_in, sizeof in) != 0 ||
                std::memcmp(&out, &d->live_out, sizeof out) != 0) {
                changed = true;
                d->live_in = in;
                d->live_out = out;
            }
        }
    } while (changed);
}

// Loads each block header with the set live at the block's end; the backward walk starts from that
// set, so this must run after the liveness sets are final.
void InitHeaders() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        DefUseRecord* d = b->def_use;
        // Quick allocation skips the solver, so everything the block touches is taken as live at
        // both of its ends.
        if (quick_allocation) {
            d->live_in = d->used;
            CrossOr(d->live_in.w, d->defined.w);
            d->live_out = d->live_in;
        }
        b->head.live.regs = Reserved();
        if ((b->cls & RETURN) != 0 && routine.proc != nullptr)
            b->head.live.regs |= routine.proc->state.return_reg;
        // Within-block bits mean something in one block only: none is live at its end, and all 32
        // are free again for the next walk.
        b->head.live.within = 0;
        std::memcpy(b->head.live.cross, d->live_out.w, sizeof(b->head.live.cross));
        b->free_bits = 0xffffffffu;
    }
}

// ---- The backward walk of a block

struct Walk {
    // The set live at the current point, changed as the walk moves toward the block's start.
    LiveSets run;
    BasicBlock* block;
};

// Makes a read operand live above `ins` and stretches its conflict's range to it. An indexed
// operand reads its index name. If no within-block bit can be had, block_bit stays 0 and the OR
// adds nothing.
void Use(Walk& w, OperandName* n, Instruction* ins) {
    if (n == nullptr) return;
    if (n->cls == N_INDEXED) n = n->i.index;
    if (n == nullptr) return;
    if (n->cls == N_REGISTER) {
        w.run.regs |= n->r.regs;
        return;
    }
    Conflict* c = ExtendConflictRange(n, w.block, ins);
    if (c == nullptr) return;
    if (UsesOther(c->name)) {
        CrossOr(w.run.cross, c->cross_bits);
    } else {
        if (c->block_bit == 0) AllocWithinBlockBit(c, w.block);
        w.run.within |= c->block_bit;
    }
}

// Ends liveness above a definition, the reverse of Use, while still stretching the conflict's
// range to it.
void Define(Walk& w, OperandName* n, Instruction* ins) {
    if (n->cls == N_REGISTER) {
        w.run.regs &= ~n->r.regs;
        return;
    }
    Conflict* c = ExtendConflictRange(n, w.block, ins);
    if (c == nullptr) return;
    // A temporary that TempIsAlone rejects stays live across the definition, so its bit is not
    // cleared.
    bool keep = c->name->cls == N_TEMP && !TempIsAlone(c->name);
    if (UsesOther(c->name)) {
        if (!keep) CrossClear(w.run.cross, c->cross_bits);
    } else {
        if (c->block_bit == 0) AllocWithinBlockBit(c, w.block);
        if (!keep) w.run.within &= ~c->block_bit;
    }
}

// Sub and xor of a register with itself do not read it (div and mod do).
bool ReadsNoOperands(const Instruction* ins) {
    uint8_t op = ins->head.opcode;
    return (op == 3 || op == 11) && ins->num_operands >= 2 && ins->operands[0] != nullptr &&
           ins->operands[0] == ins->operands[1] && ins->operands[0]->cls == N_REGISTER;
}

// A direct call names the routine it enters (its operand 2), a value it
// does not read: never a candidate for a register.
bool IsCalledRoutine(const Instruction* ins, int k) {
    return ins->head.opcode == 55 && k == 2 && ins->operands[k] != nullptr &&
           ins->operands[k]->cls == N_MEMORY;
}

void UsesOf(Walk& w, Instruction* ins) {
    // For a self sub or xor the counted leading operands are skipped; operands beyond that count
    // are still read.
    int skip = ReadsNoOperands(ins) ? LookupOpcodeOperandCount(ins) : 0;
    for (int k = skip; k < ins->num_operands; ++k)
        if (!IsCalledRoutine(ins, k)) Use(w, ins->operands[k], ins);
    // The called routine may read any memory variable, so all of their bits become live before a
    // call.
    if (IsCallOpcode(ins->head.opcode)) CrossOr(w.run.cross, memory_set.w);
    // The stored set is what is live on entry to the instruction: its results were removed earlier
    // by DefsOf, its operands have just been added. Reserved registers go into the stored copy
    // only.
    ins->head.live = w.run;
    ins->head.live.regs |= Reserved();
}

// Must run before UsesOf for the same instruction; the other way round, a register both read and
// written would be lost above it. An indexed result only reads its index, so it counts as a use.
void DefsOf(Walk& w, Instruction* ins) {
    if (ins->zap != nullptr && ins->zap->cls == N_REGISTER) w.run.regs &= ~ins->zap->r.regs;
    OperandName* r = ins->result;
    if (r == nullptr) return;
    if (r->cls == N_INDEXED)
        Use(w, r, ins);
    else if (r->cls == N_REGISTER || IsVariableName(r))
        Define(w, r, ins);
}

// ---- Anchoring cross-block ranges at the block's ends

// An anchoring no-op next to `at`, inserted without live upkeep.
Instruction* InsertAnchor(Instruction* at, bool after, const LiveSets& live) {
    // live_valid is off just for the insertion and then restored to its former value, so the
    // caller must supply the live set by hand.
    Instruction* nop = NewNopInstruction();
    bool valid = live_valid;
    live_valid = false;
    if (after)
        InsertInstructionAfter(at, nop);
    else
        InsertInstructionBefore(at, nop);
    live_valid = valid;
    nop->head.live = live;
    return nop;
}

Instruction* AnchorAfter(Instruction* last, BasicBlock* b) {
    // An existing trailing no-op is reused, so several conflicts that reach the block's end share
    // one anchor. The header test keeps the ring's own header from being taken for a no-op.
    if (last->head.opcode == 0 && !IsBlockHeader(last)) return last;
    return InsertAnchor(last, true, b->head.live);
}

Instruction* AnchorBefore(Instruction* first) {
    if (first->head.opcode == 0) return first;
    // A no-op neither reads nor writes, so the set live before `first` also holds before the
    // anchor.
    return InsertAnchor(first, false, first->head.live);
}

// The walk stretches a range only to instructions that name the variable. This pulls it on to the
// block's end when live out and to its start when live in, so the range also covers stretches
// where the value is merely carried.
void ExtendCrossRanges(BasicBlock* b) {
    if (IsBlockHeader(b->head.next)) return;
    const DefUseRecord* d = b->def_use;
    // Conflicts made by the walk go to the list's head, before the
    // cross-block ones: pass over them rather than stop.
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if ((c->flags & CONFLICT_EXCLUDED) != 0 || !UsesOther(c->name)) continue;
        if (CrossMeets(c->cross_bits, d->live_out.w)) {
            // Read again for each conflict, since an earlier one may have added an anchor here.
            Instruction* last = b->head.prev;
            // Ids rise through the routine, so a range that already ends in a later block is left
            // alone. In a block with ids 10 to 20, a range ending at 14 moves to 20, one ending at
            // 35 stays.
            if (c->last == nullptr || last->id >= c->last->id) {
                c->last = AnchorAfter(last, b);
                if (c->first == nullptr) {
                    c->first = c->last;
                    c->start_block = b;
                }
            }
        }
        if (CrossMeets(c->cross_bits, d->live_in.w)) {
            Instruction* first = b->head.next;
            if (c->first == nullptr || first->id <= c->first->id) {
                c->first = AnchorBefore(first);
                c->start_block = b;
                if (c->last == nullptr) c->last = c->first;
            }
        }
    }
}

bool BelongsInFront(const Conflict* c) {
    return (c->flags & CONFLICT_EXCLUDED) == 0 && UsesOther(c->name);
}

// A stable partition: the sort of lists gives no order for equals.
void MoveCrossConflictsToFront() {
    // Two lists are built through tail pointers and then joined, so each keeps its order: with A
    // and B crossing blocks, A x B y becomes A B x y. `next` is saved first because the link is
    // cleared.
    Conflict* front = nullptr;
    Conflict** front_tail = &front;
    Conflict* rest = nullptr;
    Conflict** rest_tail = &rest;
    for (Conflict* c = ConflictList(); c != nullptr;) {
        Conflict* next = c->next;
        c->next = nullptr;
        if (BelongsInFront(c)) {
            *front_tail = c;
            front_tail = &c->next;
        } else {
            *rest_tail = c;
            rest_tail = &c->next;
        }
        c = next;
    }
    *front_tail = rest;
    SetConflictList(front);
}

}  // namespace

// A block that reaches the next one without an edge: a compare with an
// outcome that falls through (edge number 2), or no edges and no return.
bool FallsThrough(const BasicBlock* b) {
    if (b->next_block == nullptr || (b->cls & (RETURN | LABEL_RETURN)) != 0) return false;
    if (b->edge_count == 0) return true;
    // Trailing no-ops, such as anchors, are stepped over to reach the real last instruction.
    const Instruction* last = b->head.prev;
    while (!IsBlockHeader(last) && last->head.opcode == 0) last = last->head.prev;
    if (IsBlockHeader(last) || !IsCompareBranchOpcode(last->head.opcode)) return false;
    // The two outcomes' edge numbers sit in the low and high four bits: 0x12 falls through by its
    // low half, 0x10 does not.
    return (last->flags.byte & 0x0f) == 2 || (last->flags.byte >> 4) == 2;
}

// Returns a reference, so a caller that keeps it sees later rebuilds of the set.
const CrossBits& MemoryVariableSet() {
    return memory_set;
}

// Moves a single set bit one place up across the four words: {0x80000000, 0, 0, 0} becomes {0, 1,
// 0, 0}. Past the top of the last word the result is all zero, which callers read as out of bits.
void ShiftCrossBit(uint32_t bit[4]) {
    for (int k = 0; k < 4; ++k) {
        if (bit[k] == 0) continue;
        if ((bit[k] & 0x80000000u) != 0) {
            bit[k] = 0;
            if (k < 3) bit[k + 1] = 1;
        } else {
            bit[k] <<= 1;
        }
        return;
    }
}

// Takes a free bit of the block for the conflict. With all 32 gone the conflict is excluded and
// its block_bit left as it was, so callers must allow for 0.
void AllocWithinBlockBit(Conflict* conflict, BasicBlock* block) {
    if (block->free_bits == 0) {
        conflict->flags |= CONFLICT_EXCLUDED;
        return;
    }
    if ((conflict->flags & CONFLICT_EXCLUDED) != 0) return;
    // Isolates the lowest free bit: 0xfffffff8 gives 8 and leaves 0xfffffff0.
    uint32_t bit = block->free_bits & (~block->free_bits + 1);
    conflict->block_bit = bit;
    block->free_bits &= ~bit;
}

// Marks what must stay in memory, gives out cross-block bits, then solves liveness and fills the
// block headers. The bits come before the block sets because those sets are expressed in them.
void ComputeCrossBlockLiveness(bool create) {
    // Unless the switch is set, class 0 variables with either tested attribute are marked as
    // address-taken, which makes GiveBits leave them in memory.
    if ((cg_options.switches & SW_TRUST_NO_ALIAS) == 0) {
        for (OperandName* m = OperandNameList(N_MEMORY); m != nullptr; m = m->next) {
            if (m->v.mem_class != 0) continue;
            if ((HostSymbolAttributes(static_cast<HostSym>(m->v.symbol)) & 0x44) != 0)
                m->v.usage |= USE_ADDRESS | USE_MEMORY;
        }
    }
    bits_ran_out = true;
    uint32_t bit[4] = {1, 0, 0, 0};
    if (quick_allocation) {
        // Without solved liveness a register cannot be kept across blocks:
        // a temporary that crosses blocks lives in memory.
        for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next)
            if ((t->t.usage & USE_IN_OTHER) != 0) t->t.usage |= NEEDS_MEMORY | USE_MEMORY;
    } else {
        for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
            if ((t->t.usage & (USE_ADDRESS | USE_MEMORY)) != 0)
                t->t.usage |= NEEDS_MEMORY | USE_MEMORY;
            else if ((t->t.usage & USE_IN_OTHER) != 0 && FindMasterTemp(t)->t.conflicts == nullptr)
                NewConflict(t);
        }
        // Savings are counted only now, after the loop above has made the conflicts, and before
        // the sort that compares them.
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
                for (int k = 0; k < i->num_operands; ++k) CountReference(i->operands[k], b);
                CountReference(i->result, b);
            }
        }
        SetOperandNameList(N_TEMP,
                           static_cast<OperandName*>(SortLinkedList(
                               OperandNameList(N_TEMP), offsetof(OperandName, next), TempBefore)));
    }
    memory_set = CrossBits{};
    if (bits_ran_out) {
        bits_ran_out = false;
        GiveBits(create, bit, true);
    }
    // Continues with the same running bit, so variables take what the temporaries left and no bit
    // is given twice.
    GiveBits(create, bit, false);
    ComputeBlockDefUse();
    if (!quick_allocation) SolveLiveness();
    InitHeaders();
}

// Gives bits not held by any listed conflict to temporaries that still lack one, then solves
// liveness again. Returns 1 if any bit was given; on 0 the block sets and headers are untouched.
uint8_t ReassignCrossBlockBits() {
    if (!bits_ran_out) return 0;
    bits_ran_out = false;
    memory_set = CrossBits{};
    uint32_t bit[4] = {1, 0, 0, 0};
    CrossBits taken = BitsTakenBy(false);
    bool given = false;
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if (c->name->cls != N_TEMP || (c->flags & CONFLICT_EXCLUDED) != 0 ||
            !CrossEmpty(c->cross_bits) || !UsesOther(c->name))
            continue;
        // `taken` need not be updated in the loop, because the running bit only moves upward.
        GiveBit(c, bit, nullptr, taken);
        if (!CrossEmpty(c->cross_bits)) given = true;
    }
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next)
        if (c->name->cls == N_MEMORY) CrossOr(memory_set.w, c->cross_bits);
    if (!given) return 0;
    ComputeBlockDefUse();
    if (!quick_allocation) SolveLiveness();
    InitHeaders();
    return 1;
}

// Walks backward from `start` to just after `stop`, refreshing each live set. The set stored at
// `start` must already be right, as the walk begins from it; passing the block's ring for both
// covers the whole block.
void ComputeBlockLiveSets(Instruction* stop, Instruction* start, BasicBlock* block) {
    Walk w{start->head.live, block};
    Instruction* i = start;
    if (!IsBlockHeader(i)) UsesOf(w, i);
    for (;;) {
        Instruction* p = i->head.prev;
        if (p == stop || IsBlockHeader(p)) break;
        DefsOf(w, p);
        UsesOf(w, p);
        i = p;
    }
}

// Makes the live sets and conflict ranges of the whole routine. The headers must already hold the
// sets live at the blocks' ends.
void ComputeLiveRegistersPerInstruction(int) {
    MoveCrossConflictsToFront();
    bool valid = live_valid;
    live_valid = false;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        Instruction* last = b->head.prev;
        // Each block, even an empty one, is made to end in a no-op, which gives live-out ranges an
        // anchor there.
        if (IsBlockHeader(last) || last->head.opcode != 0)
            InsertInstructionBefore(BlockRing(b), NewNopInstruction());
    }
    live_valid = valid;
    // The new no-ops need numbers in order before the walk, since ranges are compared by id.
    RenumberInstructions();
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        ComputeBlockLiveSets(BlockRing(b), BlockRing(b), b);
        // Runs after the block's walk, which sets the range ends that this extends.
        ExtendCrossRanges(b);
    }
}

// Refreshes the live sets from `first` to `last` after an edit, relying on the set stored just
// after `last`. The block is found by following the ring to its header; if `first` is a header or
// the block has a single instruction, the whole block is redone.
void UpdateLiveInfoAt(Instruction* first, Instruction* last) {
    Instruction* i = last;
    while (!IsBlockHeader(i)) i = i->head.next;
    auto* block = reinterpret_cast<BasicBlock*>(i);
    if (IsBlockHeader(first) || block->head.next == block->head.prev) {
        ComputeBlockLiveSets(BlockRing(block), BlockRing(block), block);
        return;
    }
    // `stop` is exclusive, so passing the instruction before `first` still has `first` itself
    // refreshed.
    ComputeBlockLiveSets(first->head.prev, last->head.next, block);
}
