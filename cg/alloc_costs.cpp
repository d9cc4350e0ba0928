// The savings of keeping a live range in a register, summed block by block
// in 64 bits; the ranking of memory variables behind temporaries; the worth
// test of one register; and the blocks where a variable that is partly in a
// register must be loaded, stored or kept in memory across calls.
#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/cost_weights.h"

// Largest savings among the counted shadow temporaries, set by AdjustSavings. It is added to the
// savings of the other newly computed conflicts, and IsWorthAssigning takes it off again, so the
// two must see the same value.
uint32_t ShadowSavingsMax = 0;

namespace {

constexpr uint32_t kSavingsCap = 0xfffffffeu;
constexpr uint8_t BLOCK_CALL_MEMORY = 0x04;
constexpr uint8_t BLOCK_SCRATCH = 0x08;

size_t ClassIndex(const OperandName* n) {
    return static_cast<size_t>(n->type_class);
}

bool IsAddressTakenTemp(const OperandName* n) {
    return n->cls == N_TEMP && (n->t.usage & USE_ADDRESS) != 0;
}

// Locations count as equal only when both names are temporaries with a location already given; two
// temporaries still at kNoStackLocation do not match.
bool SameStackLocation(const OperandName* a, const OperandName* b) {
    return a != nullptr && b != nullptr && a->cls == N_TEMP && b->cls == N_TEMP &&
           a->t.location != kNoStackLocation && a->t.location == b->t.location;
}

bool BlockReferences(BasicBlock* b, const OperandName* var) {
    // A block's instructions form a ring through its header, so the walk ends at the header and an
    // empty block gives false at once.
    for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
        if (InsNamesVariable(i, var)) return true;
    return false;
}

// Both low bits of call_flag must be set to exempt a call; with 0x01 or 0x02 alone it still counts
// as touching memory.
bool CallTouchesMemory(const Instruction* i) {
    return IsCallOpcode(i->head.opcode) && (i->flags.call_flag & 0x03) != 0x03;
}

bool BlockHasMemoryCall(BasicBlock* b) {
    for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
        if (CallTouchesMemory(i)) return true;
    return false;
}

void Gain(CrossBits& set, const uint32_t m[4]) {
    CrossOr(set.w, m);
}
void Lose(CrossBits& set, const uint32_t m[4]) {
    CrossClear(set.w, m);
}
bool Holds(const CrossBits& set, const uint32_t m[4]) {
    return CrossMeets(set.w, m);
}

// Keeps 0xffffffff out of the savings field: that value and anything larger become 0xfffffffe.
uint32_t Clamp(uint64_t v) {
    return v >= 0xffffffffu ? kSavingsCap : static_cast<uint32_t>(v);
}

}  // namespace

// Depths 0 to 4 have a weight each and deeper blocks share entry 5; a null block counts as depth
// 0. The cost is widened before multiplying, so the product cannot wrap at 32 bits.
uint64_t WeightedCost64(uint32_t cost, const BasicBlock* block) {
    uint32_t depth = block != nullptr ? block->depth : 0;
    return uint64_t{cost} * cost_model.loop_weight[depth > 4 ? 5 : depth];
}

// Walks the range from c->first to c->last, adding up per block what a register saves (bb) and
// what loads and stores around it cost (bc), then weights both by loop depth. The difference goes
// into c->savings.
void ComputeRegisterSavings(Conflict* c) {
    OperandName* name = c->name;
    uint16_t u = UsageOf(name);
    // Must run before the walk, which reads the load_at_entry, store_at_exit and call_clobbered
    // bits this call works out.
    if ((u & USE_IN_OTHER) != 0 && (u & (USE_ADDRESS | NEEDS_MEMORY)) != 0)
        PropagateBlockRegisterSets(c);
    // No savings for an excluded conflict, for an uncounted one that is neither a retry nor a
    // segment conflict, or for a range that is missing or only one instruction long.
    if ((c->flags & CONFLICT_EXCLUDED) != 0 ||
        (c->counted == 0 && (c->flags & (CONFLICT_RETRY | CONFLICT_SEGMENT)) == 0) ||
        c->first == nullptr || c->first == c->last) {
        c->savings = 0;
        return;
    }
    size_t k = ClassIndex(name);
    const CostModel& m = cost_model;
    // True when the variable has to be in its memory home around calls, so that each call may cost
    // a store before it and a load after it.
    bool home_calls = (u & USE_ADDRESS) != 0 ||
                      ((u & NEEDS_MEMORY) != 0 && (c->flags & CONFLICT_CALLS_SAFE) == 0);
    bool address_temp = IsAddressTakenTemp(name);
    uint64_t benefit = 0, cost = 0;
    BasicBlock* b = c->start_block;
    Instruction* i = c->first;
    bool done = false;
    while (b != nullptr && !done) {
        uint64_t bb = 0, bc = 0;
        // Set once the block writes the variable and kept until the block ends, so later calls in
        // it and the block's exit may be charged a store.
        bool pending = false;
        bool live_in = b->def_use != nullptr && CrossMeets(c->cross_bits, b->def_use->live_in.w);
        for (; !IsBlockHeader(i); i = i->head.next) {
            // Blocks whose call_clobbered set holds this variable are skipped, since it already
            // stays in memory there. Otherwise bit 0x02 of call_flag waives the load and both low
            // bits together waive the store, but an address-taken temporary gets neither waiver.
            // With call_flag 0x02 and a pending write, an ordinary variable pays the store only.
            if (IsCallOpcode(i->head.opcode) && home_calls &&
                (b->def_use == nullptr || !Holds(b->def_use->call_clobbered, c->cross_bits))) {
                if (!((i->flags.call_flag & 0x02) != 0 && !address_temp)) bc += m.load_cost[k];
                if ((pending || ((u & USE_IN_OTHER) != 0 && live_in)) &&
                    !((i->flags.call_flag & 0x03) == 0x03 && !address_temp))
                    bc += m.store_cost[k];
            }
            for (int n = 0; n < i->num_operands; ++n) {
                OperandName* op = i->operands[n];
                if (op == nullptr) continue;
                if (VariableOf(op) == name) {
                    bb += m.operand_saving[k];
                    // A first operand that goes into a register result under opcodes up to 46
                    // earns the operand saving twice.
                    if (n == 0 && i->head.opcode <= 46 && i->result != nullptr &&
                        i->result->cls == N_REGISTER)
                        bb += m.operand_saving[k];
                } else if (op->cls == N_INDEXED && op->i.index != nullptr &&
                           VariableOf(op->i.index) == name) {
                    bb += m.index_load_cost;
                }
            }
            OperandName* r = i->result;
            if (r != nullptr && VariableOf(r) == name) {
                pending = true;
                uint8_t op = i->head.opcode;
                // The source already has the same stack location as the result, so keeping the
                // result in memory needs no move; a register would add a load, which is charged as
                // a cost.
                if ((op == 41 || op == 37) && i->num_operands > 0 &&
                    SameStackLocation(i->operands[0], r)) {
                    bc += m.load_cost[k];
                } else {
                    bb += m.result_saving[k];
                    if (i->num_operands > 0 && i->operands[0] != nullptr &&
                        i->operands[0]->cls == N_REGISTER)
                        bb += m.operand_saving[k];
                }
            } else if (r != nullptr && r->cls == N_INDEXED && r->i.index != nullptr &&
                       VariableOf(r->i.index) == name) {
                bb += m.index_load_cost;
            }
            // Leaves only the inner loop, so the last block still gets its entry and exit costs
            // and its weighting below.
            if (i == c->last) {
                done = true;
                break;
            }
        }
        // A variable used across blocks pays where the propagated sets ask for a load or store. A
        // local one pays a store if it was written, and a load if its bit is already live at the
        // first instruction of the range.
        if ((u & USE_IN_OTHER) != 0 && b->def_use != nullptr) {
            if (Holds(b->def_use->store_at_exit, c->cross_bits)) bc += m.store_cost[k];
            if (Holds(b->def_use->load_at_entry, c->cross_bits)) bc += m.load_cost[k];
        } else if ((u & (USE_ADDRESS | NEEDS_MEMORY)) != 0) {
            if (pending) bc += m.store_cost[k];
            if ((c->block_bit & c->first->head.live.within) != 0) bc += m.load_cost[k];
        }
        benefit += bb * WeightedCost64(1, b);
        cost += bc * WeightedCost64(1, b);
        if (done) break;
        b = b->next_block;
        if (b != nullptr) i = b->head.next;
    }
    // Costs equal to or above the benefit give 0, which also keeps the unsigned subtraction from
    // wrapping.
    c->savings = benefit > cost ? Clamp(benefit - cost) : 0;
}

// Works in stages that depend on their order: link shadow temporaries joined by copies, sum along
// the links, clear the links, find the maximum, then lift the other conflicts above it.
void AdjustSavings() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            if (i->head.opcode != 41 || i->num_operands < 1) continue;
            OperandName* src = i->operands[0];
            OperandName* dst = i->result;
            if (!IsShadowTemp(src) || !IsShadowTemp(dst)) continue;
            Conflict* a = FindConflictAt(i, src);
            Conflict* z = FindConflictAt(i, dst);
            if (a == nullptr || z == nullptr || a == z) continue;
            // Borrows overlap_tree as a plain link to the copy's target conflict. A later copy
            // from the same conflict replaces the link.
            if ((a->flags & CONFLICT_SAVINGS_NEW) != 0 && (z->flags & CONFLICT_COUNTED) != 0)
                a->overlap_tree = reinterpret_cast<OverlapTree*>(z);
        }
    }
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if (!IsShadowTemp(c->name) || (c->flags & CONFLICT_SAVINGS_NEW) == 0) continue;
        uint64_t sum = c->savings;
        c->flags |= CONFLICT_KEEP;
        for (auto* l = reinterpret_cast<Conflict*>(c->overlap_tree); l != nullptr;
             l = reinterpret_cast<Conflict*>(l->overlap_tree)) {
            // CONFLICT_KEEP marks conflicts already summed, so copies that form a cycle end the
            // walk. A head of 100 linked to 40 and then 10, none of them marked or summed yet,
            // becomes 150.
            if ((l->flags & CONFLICT_KEEP) != 0) break;
            sum += l->savings;
            l->flags |= CONFLICT_KEEP;
        }
        c->savings = Clamp(sum);
        for (Conflict* k = ConflictList(); k != nullptr; k = k->next)
            if (k != c) k->flags &= ~CONFLICT_KEEP;
    }
    // The borrowed links must go before other code reads overlap_tree as a real tree.
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if (IsShadowTemp(c->name)) c->overlap_tree = nullptr;
        c->flags &= ~CONFLICT_KEEP;
    }
    ShadowSavingsMax = 0;
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if (!IsShadowTemp(c->name) || (c->flags & CONFLICT_COUNTED) == 0) continue;
        if (c->savings > ShadowSavingsMax) ShadowSavingsMax = c->savings;
        // Dropping the flag here keeps counted shadow temporaries out of the next loop, which
        // would add the maximum to them as well.
        c->flags &= ~CONFLICT_SAVINGS_NEW;
    }
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        if ((c->flags & CONFLICT_SAVINGS_NEW) == 0) continue;
        c->flags &= ~CONFLICT_SAVINGS_NEW;
        // With a maximum of 300, a savings of 50 becomes 350 and ranks above the shadow
        // temporaries, while 0 stays 0. The flag is cleared first, so a later call does not add
        // the maximum again.
        if (c->savings != 0) c->savings = Clamp(uint64_t{c->savings} + ShadowSavingsMax);
    }
}

uint8_t IsWorthAssigning(Conflict* c, RegisterSet reg) {
    size_t k = ClassIndex(c->name);
    uint64_t cost = 0;
    // Saving and restoring is charged only for the first use of a preserved register; once it is
    // in UsedRegisters, further conflicts get it without that cost.
    if (!quick_allocation && (reg & UsedRegisters) == 0 && (reg & GetPreservedRegisters()) != 0)
        cost = uint64_t{cost_model.save_cost[k]} + cost_model.restore_cost[k];
    // Shadow temporaries face a stricter test: a twentieth of their savings must cover the cost.
    // With no save cost and a weighted load and result cost of 4, they need at least 80.
    if (IsShadowTemp(c->name))
        return c->savings / 20 >=
               cost + WeightedCost64(cost_model.load_cost[k] + cost_model.result_saving[k],
                                     c->start_block);
    // Takes off the ranking bonus from AdjustSavings, so 350 with a maximum of 300 is judged as
    // 50.
    return static_cast<uint32_t>(c->savings - ShadowSavingsMax) >= cost;
}

// Decides at which block edges the variable moves between register and memory. Blocks need their
// def/use records and live sets beforehand. Having both load_at_entry and store_at_exit stands for
// a variable that is in memory at both ends of the block.
void PropagateBlockRegisterSets(Conflict* c) {
    if (quick_allocation || c->start_block == nullptr || c->last == nullptr) return;
    const uint32_t* m = c->cross_bits;
    BasicBlock* start = c->start_block;
    // The routine's first block is treated like a referenced label, so a variable live on entry is
    // loaded there.
    if (routine.blocks != nullptr) routine.blocks->cls |= LABEL_REFERENCED;
    BasicBlock* b = routine.blocks;
    // Ahead of the range the variable lives in memory; the mark keeps the final pass from removing
    // these bits.
    for (; b != nullptr && b != start; b = b->next_block) {
        Gain(b->def_use->load_at_entry, m);
        Gain(b->def_use->store_at_exit, m);
        b->flags |= BLOCK_MARKED;
    }
    // The blocks of the range, up to and including the one it ends in.
    for (; b != nullptr; b = b->next_block) {
        DefUseRecord* d = b->def_use;
        if (BlockReferences(b, c->name) || (b->cls & (RETURN | LABEL_REFERENCED)) != 0)
            b->flags |= BLOCK_MARKED;
        if (BlockHasMemoryCall(b)) b->flags |= BLOCK_CALL_MEMORY;
        if (Holds(d->live_in, m) && (b->cls & LABEL_REFERENCED) != 0)
            Gain(d->load_at_entry, m);
        else
            Lose(d->load_at_entry, m);
        if (Holds(d->live_out, m) && (b->cls & RETURN) != 0)
            Gain(d->store_at_exit, m);
        else
            Lose(d->store_at_exit, m);
        Instruction* last = b->head.prev;
        // Instruction ids locate the end of the range, so they must rise in block order.
        if (IsBlockHeader(last) || last->id >= c->last->id) break;
    }
    if (b != nullptr) {
        for (BasicBlock* x = b->next_block; x != nullptr && x->next_block != nullptr;
             x = x->next_block) {
            Gain(x->def_use->load_at_entry, m);
            Gain(x->def_use->store_at_exit, m);
            x->next_block->flags |= BLOCK_MARKED;
        }
    }
    for (BasicBlock* x = routine.blocks; x != nullptr; x = x->next_block) {
        // A block that calls but does not name the variable leaves it in memory throughout.
        // Setting call_clobbered also stops ComputeRegisterSavings from charging each call there.
        if ((x->flags & BLOCK_CALL_MEMORY) != 0 && (x->flags & BLOCK_MARKED) == 0) {
            Gain(x->def_use->load_at_entry, m);
            Gain(x->def_use->store_at_exit, m);
            Gain(x->def_use->call_clobbered, m);
        }
    }
    bool changed;
    // Makes both ends of every edge examined agree: a store at the source's exit requires a load
    // at the target's entry, and the reverse. One change can upset another edge, so it repeats
    // until nothing changes; bits are only added, so it ends.
    do {
        changed = false;
        bool from_start = false;
        for (BasicBlock* x = routine.blocks; x != nullptr; x = x->next_block) {
            if (x == start) from_start = true;
            if (!from_start) continue;
            BlockEdge fall{};
            // Falling into a block has no edge record, so a temporary edge is put in front of the
            // incoming list.
            if (x->prev_block != nullptr && FallsThrough(x->prev_block)) {
                fall.source = x->prev_block;
                fall.next_source = x->in_edges;
            }
            for (BlockEdge* e = fall.source != nullptr ? &fall : x->in_edges; e != nullptr;
                 e = e->next_source) {
                BasicBlock* p = e->source;
                if (p == nullptr || p->def_use == nullptr) continue;
                // An edge over which the variable is not live needs no agreement.
                if (!Holds(p->def_use->live_out, m) || !Holds(x->def_use->live_in, m)) continue;
                if (Holds(p->def_use->store_at_exit, m) && !Holds(x->def_use->load_at_entry, m)) {
                    Gain(x->def_use->load_at_entry, m);
                    changed = true;
                }
                if (Holds(x->def_use->load_at_entry, m) && !Holds(p->def_use->store_at_exit, m)) {
                    Gain(p->def_use->store_at_exit, m);
                    changed = true;
                }
            }
        }
    } while (changed);
    for (BasicBlock* x = routine.blocks; x != nullptr; x = x->next_block) {
        DefUseRecord* d = x->def_use;
        // An unmarked block with both bits would load only to store again, so both go after having
        // done their work on the neighbours. For A, then B with only a call, then C, A stores at
        // exit, C loads at entry and B does neither.
        if ((x->flags & BLOCK_MARKED) == 0 && Holds(d->load_at_entry, m) &&
            Holds(d->store_at_exit, m)) {
            Lose(d->load_at_entry, m);
            Lose(d->store_at_exit, m);
        }
        // A read-only variable's memory copy stays current, so no store is needed.
        if (IsReadOnlyOperand(c->name)) Lose(d->store_at_exit, m);
        // The scratch flags are shared by successive conflicts and must be clear before the next
        // one is propagated.
        x->flags &= static_cast<uint8_t>(~(BLOCK_CALL_MEMORY | BLOCK_SCRATCH | BLOCK_MARKED));
    }
}
