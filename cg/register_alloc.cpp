// The register allocator: live ranges take registers one at a time in the
// order of their savings, and the instructions of each range are rewritten
// to use the register, with loads and stores where the variable also keeps
// a memory home.
#include <cstddef>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/cost_weights.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/routine_phases.h"
#include "cg/x86/back_end.h"
#include "cg/x86/selection_tables.h"
#include "output/omf_services.h"

// Every register handed out since AllocateRegisters last started. ChooseRegister uses it to break
// ties, preferring a register the routine already uses.
RegisterSet UsedRegisters = 0;

namespace {

constexpr uint32_t SW_DEBUG_SYMBOLS = 0x02000000;
constexpr uint32_t SW_OH = 0x00001000;
constexpr int IE_FORCED_RANGE = 40;

// The next instruction of the routine in block order, null at the end.
Instruction* NextInRoutine(Instruction* i, BasicBlock** block) {
    // The instructions of a block form a ring closed by the block's header, so meeting a header
    // means the block is done. The loop then passes over empty blocks as well. The caller's block
    // pointer moves only when a block boundary is crossed.
    Instruction* n = i->head.next;
    if (n == nullptr) return nullptr;
    while (IsBlockHeader(n)) {
        BasicBlock* b = reinterpret_cast<BasicBlock*>(n)->next_block;
        if (b == nullptr) return nullptr;
        if (block != nullptr) *block = b;
        n = b->head.next;
    }
    return n;
}

// There is no link from an instruction to its block; the walk goes forward to the closing header,
// so the cost grows with the distance to the block's end.
BasicBlock* BlockOfIns(Instruction* i) {
    while (!IsBlockHeader(i)) i = i->head.next;
    return reinterpret_cast<BasicBlock*>(i);
}

// A range is marked live at an instruction through its bit within the block or through its
// cross-block bits. A conflict with neither (see HasBits) is never live by this test, so callers
// check for that case separately.
bool LiveAt(const Conflict* c, const Instruction* i) {
    return (c->block_bit & i->head.live.within) != 0 || CrossMeets(c->cross_bits, i->head.live.cross);
}

bool HasBits(const Conflict* c) {
    return c->block_bit != 0 || !CrossEmpty(c->cross_bits);
}

// With a node, the node's member and twin match by identity first, but the test then falls
// through: a name whose variable is the conflict's name matches whether or not a node was given.
bool IsName(const OperandName* n, const OverlapTree* node, const Conflict* c) {
    if (n == nullptr) return false;
    if (node != nullptr && (n == node->member || n == node->twin)) return true;
    return VariableOf(const_cast<OperandName*>(n)) == c->name;
}

bool RegMeets(const OperandName* n, RegisterSet r) {
    return n != nullptr && n->cls == N_REGISTER && (n->r.regs & r) != 0;
}

// Puts every range and temporary back to "no restriction". Both callers run ReselectAllEntries
// straight afterwards, so limits from an earlier round do not linger. Under quick allocation
// aliased temporaries keep the choices they have.
void ResetClasses() {
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) c->choices = kAnyRegisterList;
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        if (quick_allocation && (t->t.temp_flags & ALIAS) != 0) continue;
        t->t.choices = kAnyRegisterList;
    }
}

// Sorts larger savings first. Equal savings answer false both ways, as a strict ordering must.
bool SavingsBefore(const void* a, const void* b) {
    return static_cast<const Conflict*>(b)->savings < static_cast<const Conflict*>(a)->savings;
}

// Does the range need a memory home around calls (as the savings count it)?
bool HomeAcrossCalls(const Conflict* c, const BasicBlock* b) {
    // An address-taken name needs its home whatever the flags say; one that merely needs memory is
    // let off when the conflict is marked CONFLICT_CALLS_SAFE.
    uint16_t u = UsageOf(c->name);
    bool home = (u & USE_ADDRESS) != 0 ||
                ((u & NEEDS_MEMORY) != 0 && (c->flags & CONFLICT_CALLS_SAFE) == 0);
    return home && (b->def_use == nullptr || !CrossMeets(c->cross_bits, b->def_use->call_clobbered.w));
}

Instruction* MoveOf(OperandName* from, OperandName* to, TypeClass cls) {
    Instruction* m = MakeMove(from, to, cls);
    AddSegmentOperand(m);
    return m;
}

// One pass over the ranges. The answer steers AllocateRegisters: 1 means the list was worked
// through and nothing was kept back, 2 that the pass stopped in front of a shadow temporary, and 0
// that at least one conflict waits for the next round.
int AllocateRound() {
    for (Conflict* c = ConflictList(); c != nullptr;) {
        Conflict* next = c->next;
        if (c->start_block == nullptr) {
            FreeConflict(c);
        } else {
            // Savings are counted once for each conflict and then reused in later rounds. An
            // excluded conflict does not get the COUNTED flag, so it is counted afresh the next
            // time.
            if ((c->flags & CONFLICT_COUNTED) == 0) {
                c->counted = 1;
                ComputeRegisterSavings(c);
                if ((c->flags & CONFLICT_EXCLUDED) == 0)
                    c->flags |= CONFLICT_COUNTED | CONFLICT_SAVINGS_NEW;
            }
            // Both flags must start the round clear: AssignConflictRegister reads them to decide
            // whether to keep a conflict that found no register.
            c->flags &= ~(CONFLICT_RETRY_NEXT | CONFLICT_SEGMENT_NEXT);
        }
        c = next;
    }
    // This has to come before the sort, which orders by the final savings.
    AdjustSavings();
    SetConflictList(static_cast<Conflict*>(
        SortLinkedList(ConflictList(), offsetof(Conflict, next), SavingsBefore)));
    Conflict* c = ConflictList();
    if (c == nullptr) return 1;
    // When the most valuable range is an ordinary name, the round ends at the first shadow
    // temporary it meets. When a shadow temporary leads the list, there is no such stop and all
    // are handled in order.
    bool wait = !IsShadowTemp(c->name);
    bool kept = false;
    while (c != nullptr) {
        if ((c->flags & CONFLICT_EXCLUDED) != 0) {
            c = c->next;
            continue;
        }
        if (wait && IsShadowTemp(c->name)) return 2;
        OperandName* name = c->name;
        // A range that saves nothing, or whose name would need a segment register, is not tried at
        // all; the name goes to memory with all its ranges.
        if (c->savings == 0 || NeedsSegmentRegister(name)) {
            c = DropConflictsOfName(c);
            continue;
        }
        // The call may free the conflict, so self is only compared as an address from here on and
        // not followed. Finding it still in the list shows that it was kept.
        Conflict* self = c;
        c = AssignConflictRegister(c, false, name);
        // A conflict kept for the next round is still its name's first.
        for (Conflict* k = ConflictList(); k != nullptr; k = k->next)
            if (k == self && name->v.conflicts == self) kept = true;
    }
    return kept ? 0 : 1;
}

}  // namespace

// A shadow temporary is a temporary that stands for a memory name: its symbol field then holds
// that name, not an ordinary symbol. A null name answers false.
bool IsShadowTemp(const OperandName* name) {
    if (name == nullptr || name->cls != N_TEMP || (name->t.temp_flags & TEMP_HOLDS_NAME) == 0)
        return false;
    auto* held = reinterpret_cast<const OperandName*>(name->t.symbol);
    return held != nullptr && held->cls == N_MEMORY;
}

// Takes the range's bits out of every instruction from first to last, both included, so that later
// scans no longer see it as live. It reads the conflict's ends, so it must run before
// FreeConflict.
void ClearConflictBitsInRange(Conflict* c) {
    BasicBlock* b = c->start_block;
    for (Instruction* i = c->first; i != nullptr; i = NextInRoutine(i, &b)) {
        i->head.live.within &= ~c->block_bit;
        CrossClear(i->head.live.cross, c->cross_bits);
        if (i == c->last) break;
    }
}

// Forgets what the last analysis recorded about each temporary. It drops the conflict pointer
// without freeing anything, so the conflicts must be freed first, as AllocateRegisters does.
void ResetTempUsage(uint16_t bits) {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        uint16_t& u = t->t.usage;
        u &= static_cast<uint16_t>(~(USE_IN_BLOCK | DEF_IN_BLOCK | 0xff00));
        t->t.conflicts = nullptr;
        t->t.scratch = 0;
        // The caller's bits come off only where none of these four flags is set. With bits equal
        // to 0 this changes nothing.
        if ((u & (USE_ADDRESS | USE_MEMORY | VAR_VOLATILE | NEEDS_MEMORY)) == 0)
            u &= static_cast<uint16_t>(~bits);
    }
}

// Gives the range up to memory: marks the name, takes the live bits out of the range, and drops an
// instruction that has become useless. The conflict itself stays allocated, since the callers
// still need it and free it afterwards.
void SendConflictToMemory(Conflict* c) {
    BlipPhaseMemory();
    OperandName* name = c->name;
    if (name->cls == N_MEMORY) {
        name->v.usage |= NEEDS_MEMORY | USE_MEMORY;
    } else if (IsShadowTemp(name)) {
        RemoveShadowTemp(name);
    } else {
        OperandName* m = name;
        // The parts of an aliased temporary share one storage, so the whole ring is marked;
        // marking one part alone would leave the others looking as if they could still do without
        // a home.
        do {
            m->t.usage |= NEEDS_MEMORY | USE_MEMORY;
            m = m->t.alias_ring;
        } while (m != name);
    }
    BasicBlock* b = c->start_block;
    for (Instruction* i = c->first; i != nullptr; i = NextInRoutine(i, &b)) {
        if (i->head.state == 1) i->head.state = 0;
        i->head.live.within &= ~c->block_bit;
        CrossClear(i->head.live.cross, c->cross_bits);
        if (i == c->last) break;
    }
    // The range is a single instruction that sets the temporary, so nothing in it reads the value.
    // Without an address taken or a side effect the instruction can go, and no store is made for
    // it.
    Instruction* only = c->first;
    if (only != nullptr && only == c->last && name->cls == N_TEMP &&
        (name->t.usage & USE_ADDRESS) == 0 && only->result != nullptr &&
        VariableOf(only->result) == name && !HasSideEffects(only))
        MarkInsNoCode(only);
}

// The memory flags sit on the name and not on one range, so once one range goes to memory all
// ranges of that name follow. Returns the list successor of the given conflict, which is freed
// along with the others.
Conflict* DropConflictsOfName(Conflict* conflict) {
    OperandName* name = conflict->name;
    for (Conflict* o = name->v.conflicts; o != nullptr;) {
        Conflict* next = o->next_of_name;
        if (o != conflict) {
            SendConflictToMemory(o);
            FreeConflict(o);
        }
        o = next;
    }
    // Read only after the other ranges are freed: the neighbour in the list may have been one of
    // them, and an earlier copy of the pointer would then be stale.
    Conflict* next = conflict->next;
    SendConflictToMemory(conflict);
    FreeConflict(conflict);
    return next;
}

namespace {
// A definition writes the register even when its value is never read: what
// is live after it may not share the register.
void WrittenOver(Conflict* c, Instruction* i) {
    if (i->result == nullptr || !IsName(i->result, nullptr, c)) return;
    BasicBlock* b = nullptr;
    Instruction* after = NextInRoutine(i, &b);
    if (after != nullptr) c->interfering_regs |= after->head.live.regs;
}
}  // namespace

// Walks the range and gathers what may not share a register with it: registers, block bits and
// cross-block bits. The result is a snapshot of the current live sets, so ChooseRegister makes it
// again for each node it tries.
void ComputeInterference(Conflict* c) {
    c->interfering_regs = 0;
    c->interfering_block = 0;
    for (uint32_t& w : c->interfering_cross) w = 0;
    if (c->first == nullptr) return;
    OperandName* name = c->name;
    uint16_t u = UsageOf(name);
    bool has_bits = HasBits(c);
    bool home = (u & (USE_ADDRESS | NEEDS_MEMORY)) != 0;
    // Holds the registers and ranges known to contain the same value as the name, because it was
    // just copied to or from them. They may overlap with it without harm and are left out of the
    // interference until one side changes.
    LiveSets copies{};
    auto copy_of = [&](const Instruction* i) {
        if (i->head.opcode == 41 && i->num_operands >= 1 && IsName(i->operands[0], nullptr, c) &&
            i->result != nullptr) {
            if (i->result->cls == N_REGISTER) copies.regs |= i->result->r.regs;
            if (Conflict* rc = FindConflictAt(const_cast<Instruction*>(i), i->result)) {
                copies.within |= rc->block_bit;
                CrossOr(copies.cross, rc->cross_bits);
            }
        }
    };
    Instruction* first = c->first;
    if (first->head.opcode == 41 && first->result != nullptr && IsName(first->result, nullptr, c) &&
        first->num_operands >= 1 && first->operands[0] != nullptr &&
        first->operands[0]->cls == N_REGISTER)
        copies.regs |= first->operands[0]->r.regs;
    BasicBlock* b = c->start_block;
    BasicBlock* seen = b;
    RegisterSet written = 0;  // registers changed inside the range
    bool rewritten = false;   // the name itself changed after its first definition
    for (Instruction* i = NextInRoutine(first, &b); i != nullptr; i = NextInRoutine(i, &b)) {
        // Control may enter a new block from elsewhere, so no copy is known to hold there. The
        // block bits also start over, so interfering_block ends up describing the last block
        // walked, while registers and cross bits add up over the range.
        if (b != seen) {
            seen = b;
            copies = LiveSets{};
            c->interfering_block = 0;
        }
        OperandName* r = i->result;
        // An overwritten register no longer holds the copied value and can interfere again.
        if (r != nullptr && r->cls == N_REGISTER) copies.regs &= ~r->r.regs;
        if (r != nullptr && IsName(r, nullptr, c)) {
            copies = LiveSets{};
            rewritten = true;
        }
        BasicBlock* nb = b;
        Instruction* after = i == c->last ? nullptr : NextInRoutine(i, &nb);
        // Stays false at the range's last instruction. A register written there does not interfere
        // by that alone, so the result of the name's last use may land in the register the name
        // had.
        bool live_after = after != nullptr && LiveAt(c, after);
        RegisterSet zap = i->zap != nullptr && i->zap->cls == N_REGISTER ? i->zap->r.regs : 0;
        // Unlike interfering_regs, this collects every change after the first instruction, the
        // last one included, whether or not the name lives on. The source-register test at the end
        // depends on that.
        written |= zap;
        if (r != nullptr && r->cls == N_REGISTER) written |= r->r.regs;
        if (i != c->last && (!has_bits || home || live_after)) {
            c->interfering_regs |= zap;
            if (r != nullptr && r->cls == N_REGISTER) c->interfering_regs |= r->r.regs;
        } else if (r != nullptr && r->cls == N_INDEXED && IsName(r->i.index, nullptr, c)) {
            c->interfering_regs |= zap;
        }
        if (!has_bits || LiveAt(c, i)) {
            c->interfering_regs |= i->head.live.regs & ~copies.regs;
            for (int k = 0; k < 4; ++k)
                c->interfering_cross[k] |=
                    i->head.live.cross[k] & ~copies.cross[k] & ~c->cross_bits[k];
            c->interfering_block |= i->head.live.within & ~copies.within & ~c->block_bit;
        }
        // Noted after the sets above are gathered, so a copy counts only from the next instruction
        // on. A call then forgets all copies.
        copy_of(i);
        if (IsCallOpcode(i->head.opcode)) copies = LiveSets{};
        WrittenOver(c, i);
        if (i == c->last) break;
    }
    // The loop starts behind the first instruction, so its definition is handled here. This must
    // come before the source register is taken out again below.
    WrittenOver(c, first);
    // Applies to a temporary used only within its block whose range starts as a copy of a
    // register. If that register and the temporary both stay unchanged, the temporary can live in
    // the source itself: its savings become the maximum and the source stops interfering, even if
    // it is still live.
    if (name->cls == N_TEMP && (u & USE_IN_BLOCK) != 0 && (u & USE_IN_OTHER) == 0 &&
        first->head.opcode == 41 && first->num_operands >= 1 && first->operands[0] != nullptr &&
        first->operands[0]->cls == N_REGISTER && first->result != nullptr &&
        IsName(first->result, nullptr, c)) {
        // It may keep the register it copies only where nothing in the
        // range changes that register, nor the copy itself: a copy changed
        // in place would change its source too.
        RegisterSet source = first->operands[0]->r.regs;
        if ((source & written) == 0 && !rewritten) {
            c->savings = 0xffffffffu;
            c->interfering_regs &= ~source;
        }
    }
}

namespace {

constexpr RegisterSet kSegmentRegisters = 0xc000f000;

// The registers the instruction's chosen entry takes a scratch register
// from; none while nothing is chosen.  An instruction whose operand went to
// memory earlier in the round keeps its entry until it is selected again:
// it still needs the scratch register that entry names.
const RegisterSet* ScratchList(const Instruction* i) {
    if (i->u.gen_table == nullptr) return nullptr;
    const RegisterSet* list = GetRegisterList(RegClassRow(i->u.gen_table->reg_class)[4]);
    return list != nullptr && *list != 0 ? list : nullptr;
}

bool FreeRegisterIn(uint8_t list_number, RegisterSet busy) {
    const RegisterSet* list = GetRegisterList(list_number);
    // Each entry is a set that may cover several registers, and it counts as free only when none
    // of them is busy. A zero entry ends the list.
    if (list == nullptr) return true;  // no restriction
    for (; *list != 0; ++list)
        if ((*list & busy) == 0) return true;
    return false;
}

// An index that needs no register of its own: none, one already decided,
// or the name being allocated (it takes `reg` itself).
bool IndexProvided(Instruction* i, const OperandName* n, const OperandName* member) {
    return n->i.index == nullptr || n->i.index == member ||
           FindConflictAt(i, n->i.index) == nullptr;
}

// Whether `reg` can go to `member` at `i` with `scratch` taken.
bool FitsAt(Instruction* i, RegisterSet reg, RegisterSet scratch, OperandName* member) {
    // Checks that what the instruction still needs can be found once reg and scratch are taken: a
    // register for an index not yet decided, and one for a segment operand.
    RegisterSet busy = scratch | i->head.live.regs | reg;
    if (i->t.index_needs != 0) {
        const OperandName* indexed = nullptr;
        for (int k = 0; k < i->num_operands && indexed == nullptr; ++k)
            if (i->operands[k] != nullptr && i->operands[k]->cls == N_INDEXED)
                indexed = i->operands[k];
        // The operands are looked at first, and the result only when none of them is indexed. An
        // index in the result is needed until the store is done, so the registers the instruction
        // destroys count as busy too.
        bool from_result = indexed == nullptr;
        if (from_result && i->result != nullptr && i->result->cls == N_INDEXED) indexed = i->result;
        if (indexed != nullptr && !IndexProvided(i, indexed, member)) {
            RegisterSet need_busy = busy;
            if (from_result && i->zap != nullptr && i->zap->cls == N_REGISTER)
                need_busy |= i->zap->r.regs;
            if (!FreeRegisterIn(i->t.index_needs, need_busy)) return false;
        }
    }
    // An operand beyond the opcode's own count is the segment operand. If it has a range of its
    // own, a register must remain for it, unless it is the very member being given a segment
    // register here.
    int counted = LookupOpcodeOperandCount(i);
    if (counted >= 0 && counted < i->num_operands) {
        OperandName* segment = i->operands[counted];
        Conflict* sc = segment != nullptr ? FindConflictAt(i, segment) : nullptr;
        bool own = segment == member && (reg & kSegmentRegisters) != 0;
        if (sc != nullptr && !own && !FreeRegisterIn(sc->choices, busy)) return false;
    }
    return true;
}

}  // namespace

// Tries reg against every instruction of the range. 0 means it fits everywhere, 1 that some
// instruction finds no scratch register that works, and 2 that an index or segment operand would
// be left without one. ChooseRegister skips the register in both failing cases but remembers a 2.
int CheckRegisterAcrossRange(Conflict* c, RegisterSet reg, OperandName* member) {
    // For these two kinds of range only the last instruction is tested; the walk starts there and
    // ends at once.
    bool last_only = (c->flags & (CONFLICT_NEEDS_INDEX | CONFLICT_SEGMENT_TEMP)) != 0;
    BasicBlock* b = c->start_block;
    for (Instruction* i = last_only ? c->last : c->first; i != nullptr; i = NextInRoutine(i, &b)) {
        const RegisterSet* scratch = ScratchList(i);
        // With the member in a register, one side of such a one-operand instruction is already a
        // register, so the scratch register its present entry names is not asked for.
        bool plain_move =
            LookupOpcodeOperandCount(i) == 1 && i->result != nullptr && i->head.opcode != 37 &&
            (reg & kSegmentRegisters) == 0 && member != nullptr &&
            ((i->num_operands > 0 && i->operands[0] == member) || i->result == member);
        if (scratch == nullptr || plain_move) {
            if (!FitsAt(i, reg, 0, member)) return 2;
        } else {
            bool found = false;
            // A scratch register has to be free at this point and also leave enough for the index
            // and segment, so each candidate is tried until one satisfies both.
            for (const RegisterSet* x = scratch; *x != 0 && !found; ++x)
                found = (*x & (i->head.live.regs | reg)) == 0 && FitsAt(i, reg, *x, member);
            if (!found) return 1;
        }
        if (i == c->last) break;
    }
    return 0;
}

namespace {

bool IsIndexedTemp(const OperandName* n) {
    return n != nullptr && n->cls == N_TEMP && (n->t.temp_flags & INDEXED) != 0;
}

// The sum over the range for one node: moves between the name and `reg`
// count whole, other instructions joining them half.
int64_t RangeScore(Conflict* c, RegisterSet reg, const OverlapTree* node) {
    // The weight is the size in bytes. For a 4-byte name, two moves to or from reg and one other
    // instruction joining them give 4 + 4 + 2 = 10. The half is an integer division, so a 1-byte
    // name earns nothing from the half cases.
    int32_t size = node != nullptr ? node->size : static_cast<int32_t>(c->name->size);
    const OperandName* member = node != nullptr && node->member != nullptr ? node->member : c->name;
    bool index_reg = IsIndexRegisterForClass(reg, member->type_class, false);
    int64_t score = 0;
    BasicBlock* b = c->start_block;
    for (Instruction* i = c->first; i != nullptr; i = NextInRoutine(i, &b)) {
        OperandName* op0 = i->num_operands > 0 ? i->operands[0] : nullptr;
        OperandName* op1 = i->num_operands > 1 ? i->operands[1] : nullptr;
        OperandName* r = i->result;
        uint8_t op = i->head.opcode;
        // A partner is exactly reg, not just an overlapping register. A temporary marked as an
        // index also counts when reg can serve as an index register, since it is likely to want
        // the same kind.
        auto partner = [&](const OperandName* n) {
            return (RegMeets(n, reg) && n->r.regs == reg) || (index_reg && IsIndexedTemp(n));
        };
        if (op == 41) {
            if ((IsName(op0, node, c) && partner(r)) || (IsName(r, node, c) && partner(op0)))
                score += size;
            else if (RegMeets(r, reg))
                score += size / 2;
        } else {
            // For these opcodes the name counts in either operand; for the others only in the
            // first.
            bool second = op == 1 || op == 2 || op == 5 || (op >= 9 && op <= 11);
            if (RegMeets(r, reg) && (IsName(op0, node, c) || (second && IsName(op1, node, c))))
                score += size / 2;
            else if (IsName(r, node, c) && (RegMeets(op0, reg) || RegMeets(op1, reg)))
                score += size / 2;
        }
        if (i == c->last) break;
    }
    return score;
}

// The halves below `node`, each with the matching part of `reg`.
int64_t HalvesScore(Conflict* c, RegisterSet reg, const OverlapTree* node) {
    // Each half adds its own score and, through the recursion, those of its halves, so a part that
    // matches its piece of the register raises the choice of the whole.
    int64_t score = 0;
    if (node->high != nullptr) {
        RegisterSet high = GetHighPartOfRegister(reg);
        score += RangeScore(c, high, node->high) + HalvesScore(c, high, node->high);
    }
    if (node->low != nullptr) {
        RegisterSet low = GetLowPartOfRegister(reg);
        score += RangeScore(c, low, node->low) + HalvesScore(c, low, node->low);
    }
    return score;
}

// The first move of the routine between the conflict's name and another
// temporary that has a conflict there: that conflict, or null.  Every
// reference of a name lies in the range of one of its conflicts, so only
// those ranges are walked.
Conflict* MovePartnerConflict(Conflict* c) {
    Instruction* best = nullptr;
    Conflict* found = nullptr;
    for (Conflict* k = ConflictsOf(c->name); k != nullptr; k = k->next_of_name) {
        if (k->first == nullptr) continue;
        BasicBlock* b = k->start_block;
        for (Instruction* i = k->first; i != nullptr; i = NextInRoutine(i, &b)) {
            // Instruction ids must rise along the routine for this to work: once a move has been
            // found, a later one in another range cannot beat it and the walk of that range ends.
            if (best != nullptr && i->id >= best->id) break;
            OperandName* from = i->num_operands > 0 ? i->operands[0] : nullptr;
            OperandName* to = i->result;
            OperandName* other = nullptr;
            if (i->head.opcode == 41 && from != nullptr && to != nullptr) {
                auto is_name = [c](OperandName* n) {
                    return (n->cls == N_TEMP || n->cls == N_MEMORY) && VariableOf(n) == c->name;
                };
                if (is_name(from))
                    other = to;
                else if (is_name(to))
                    other = from;
            }
            if (other != nullptr && other->cls == N_TEMP && VariableOf(other) != c->name) {
                // A move whose other side has no conflict here is passed over, and the search goes
                // on in the same range.
                if (Conflict* partner = FindConflictAt(i, other)) {
                    best = i;
                    found = partner;
                    break;
                }
            }
            if (i == k->last) break;
        }
    }
    return found;
}

}  // namespace

// Rates reg for the range; higher is better. The sum is kept in 64 bits and cut to INT32_MAX at
// the end.
int32_t ScoreRegisterChoice(Conflict* c, RegisterSet reg, OverlapTree* node, int depth) {
    if (c->first == nullptr) return 0;
    int64_t score = RangeScore(c, reg, node);
    if ((cg_options.switches & SW_OH) != 0) {
        if (node != nullptr) score += HalvesScore(c, reg, node);
        // A register the routine need not preserve gets a small bonus, enough to decide between
        // choices that are otherwise equal.
        if ((GetPreservedRegisters() & reg) == 0) score += 2;
        // Direct ties weigh more than borrowed ones. At depth 3 one 4-byte move counts 4 << 3 =
        // 32; the same move found through a partner is rated at depth 2 and counts 16. The falling
        // depth also ends the chain of partners.
        score <<= depth;
        if (score == 0 && depth != 0) {
            // Nothing ties the range to `reg`: take the choice of the
            // temporary it is copied to or from.
            Conflict* partner = MovePartnerConflict(c);
            if (partner != nullptr) return ScoreRegisterChoice(partner, reg, nullptr, depth - 1);
        }
    }
    return score > INT32_MAX ? INT32_MAX : static_cast<int32_t>(score);
}

// Tells whether a lies inside b, so the order of the arguments matters. Bytes 2 to 3 of a
// temporary are part of bytes 0 to 4, but not the other way round. Memory names match only
// themselves.
bool CompareNameParts(const OperandName* a, const OperandName* b) {
    if (a == nullptr || b == nullptr) return false;
    if (a->cls == N_MEMORY && b->cls == N_MEMORY) return a == b;
    if (a->cls != N_TEMP || b->cls != N_TEMP || a->t.temp_id != b->t.temp_id) return false;
    return a->t.offset >= b->t.offset && a->t.offset + a->size <= b->t.offset + b->size;
}

// Walks down the tree, halving the register along with the byte range. For a part at offset 1,
// size 1 under a node of 4 bytes at 0, 1 < 2 takes the low half, then 1 < 1 fails and takes the
// high half of that.
RegisterSet RegisterForPart(const OverlapTree* node, const OperandName* part, RegisterSet reg) {
    int32_t offset = part->cls == N_TEMP ? part->t.offset : part->v.offset;
    while (node != nullptr && !(node->offset == offset && node->size == part->size)) {
        if (offset < node->offset + node->size / 2) {
            reg = GetLowPartOfRegister(reg);
            node = node->low;
        } else {
            reg = GetHighPartOfRegister(reg);
            node = node->high;
        }
    }
    return reg;
}

OperandName* MakePartRegName(const OverlapTree* node, const OperandName* part, RegisterSet reg) {
    return MakeRegName(RegisterForPart(node, part, reg));
}

// Puts a new indexed name in the slot with the register as index, keeping base, offset, scale and
// flags. The old name is left unaltered. The caller must have made sure that its index lies within
// the node.
void RewriteIndexWithRegister(Instruction* ins, const OverlapTree* node, OperandName** indexed,
                              RegisterSet reg) {
    OperandName* n = *indexed;
    *indexed = MakeIndexNameFull(MakePartRegName(node, n->i.index, reg), n->i.base, n->i.offset,
                                 n->type_class, n->size, n->i.scale, n->i.x_flags);
    ins->head.state = 0;
}

namespace {

// Replaces the names inside the conflict's node in one slot (operand k,
// or the result for -1).  A memory name that becomes a register no
// longer needs the segment operand it alone used.
bool RewriteSlot(Instruction* i, int k, const OverlapTree* node, RegisterSet reg) {
    OperandName** slot = k < 0 ? &i->result : &i->operands[k];
    OperandName* n = *slot;
    if (n == nullptr) return false;
    // The segment operand is dropped before the slot is overwritten, while the old memory name is
    // still there to be examined.
    if (CompareNameParts(n, node->member)) {
        if (k < 0)
            DropSegmentIfResultCovers(i);
        else
            DropSegmentIfOperandCovers(i, k);
        *slot = MakePartRegName(node, n, reg);
        return true;
    }
    if (n->cls == N_INDEXED && n->i.index != nullptr && CompareNameParts(n->i.index, node->member)) {
        RewriteIndexWithRegister(i, node, slot, reg);
        return true;
    }
    return false;
}

// Finds the instruction after which the store to memory goes: the last definition, else the end of
// the range if it lies in this block, else the end of the block.
Instruction* StorePoint(BasicBlock* b, Conflict* c, Instruction* last_def) {
    if (last_def != nullptr) return last_def;
    if (c->last != nullptr && BlockOfIns(c->last) == b) return c->last;
    Instruction* i = b->head.prev;
    while (!IsBlockHeader(i) && i->head.opcode == 0) i = i->head.prev;
    // A conditional or select block ends in the instruction that branches, so the store has to go
    // in ahead of it. If the walk reaches the header, the store becomes the first instruction of
    // the block.
    if ((b->cls & (CONDITIONAL | SELECT)) != 0 && !IsBlockHeader(i)) i = i->head.prev;
    return i;
}

// The moves the rewriting inserts take the live sets of where they go
// (the live upkeep is off meanwhile), with the register live.
void PutBefore(Instruction* at, Instruction* move, RegisterSet reg) {
    InsertInstructionBefore(at, move);
    move->head.live = at->head.live;
    move->head.live.regs |= reg;
}

void PutAfter(Instruction* at, Instruction* move, RegisterSet reg) {
    // Fetched before the insertion, since afterwards the link leads to the move itself. It may be
    // the block's header, whose live sets then serve for the end of the block.
    Instruction* next = at->head.next;
    InsertInstructionAfter(at, move);
    move->head.live = next->head.live;
    move->head.live.regs |= reg;
}

}  // namespace

// Rewrites the range to use reg and adds the loads and stores that keep a memory home up to date.
// Returns 1 when the live sets still have to be recomputed by the caller, which happens only for a
// range without live bits and with flag false; otherwise 0.
uint8_t ApplyRegisterToConflict(Conflict* c, OverlapTree* node, RegisterSet reg, bool flag) {
    OperandName* name = c->name;
    uint16_t& u = UsageOf(name);
    if ((u & USE_IN_OTHER) != 0 && (u & (USE_ADDRESS | NEEDS_MEMORY)) != 0) u |= USE_MEMORY;
    if ((cg_options.switches & SW_DEBUG_SYMBOLS) != 0)
        NoteDebugRegisterAssignment(MakeRegName(reg), name);
    bool home = (u & (USE_ADDRESS | NEEDS_MEMORY)) != 0;
    bool other = (u & USE_IN_OTHER) != 0;
    // The block sets may have been cleared by a def/use computation since
    // the savings were counted: make them again for this range.
    if (home && other) PropagateBlockRegisterSets(c);
    OperandName* reg_name = MakeRegName(reg);
    TypeClass cls = name->type_class;
    // The old setting is put back after the rewriting and before any recomputation, so the upkeep
    // is off only while the moves go in.
    bool valid = live_valid;
    live_valid = false;  // the range's own sets are kept by hand below
    BasicBlock* b = c->start_block;
    Instruction* i = c->first;
    while (i != nullptr && b != nullptr) {
        // One block of the range.
        bool pending = false;
        Instruction* first_ref = nullptr;
        Instruction* last_def = nullptr;
        Instruction* stop = nullptr;
        for (; !IsBlockHeader(i); i = i->head.next) {
            // Remembers a load placed after a call. The load names the memory home as its source;
            // if the loop visited it, RewriteSlot would turn that source into the register as
            // well.
            Instruction* reload = nullptr;
            if (IsCallOpcode(i->head.opcode) && HomeAcrossCalls(c, b)) {
                bool live_in = b->def_use != nullptr && CrossMeets(c->cross_bits, b->def_use->live_in.w);
                // Bit 0x02 of the call flag leaves out the load after the call; the store before
                // it is left out only when bits 0x01 and 0x02 are both set.
                if ((i->flags.call_flag & 0x02) == 0) {
                    reload = MoveOf(name, reg_name, cls);
                    PutAfter(i, reload, reg);
                }
                // The store is needed when the register has been changed since the last one, or
                // when the value came in live from another block. After the call nothing is
                // pending.
                if ((pending || (other && live_in)) && (i->flags.call_flag & 0x03) != 0x03)
                    PutBefore(i, MoveOf(reg_name, name, cls), reg);
                pending = false;
            }
            bool changed = false;
            // The |= does not stop at the first match, so every operand is rewritten even after
            // one has changed.
            for (int k = 0; k < i->num_operands; ++k) changed |= RewriteSlot(i, k, node, reg);
            if (changed && first_ref == nullptr) first_ref = i;
            if (RewriteSlot(i, -1, node, reg)) {
                pending = true;
                last_def = i;
                if (first_ref == nullptr) first_ref = i;
                changed = true;
            }
            if (changed) {
                i->head.state = 0;
                ReselectTableEntry(i);
            }
            // From now on the register shows as live wherever the name was, which is how ranges
            // handled later see that it is taken. A range without live bits marks all its
            // instructions.
            if (!HasBits(c) || LiveAt(c, i)) i->head.live.regs |= reg;
            if (i == c->last) {
                stop = i;
                break;
            }
            // The reload is already in the register's terms: pass over it.
            if (reload != nullptr) i = reload;
        }
        BasicBlock* blk = b;
        if (CrossMeets(c->cross_bits, blk->head.live.cross)) blk->head.live.regs |= reg;
        if (home && blk->def_use != nullptr && other) {
            bool empty = IsBlockHeader(blk->head.next);
            // The store goes in before the load. In an empty block both are put right behind the
            // header, so the load, inserted second, ends up in front of the store.
            if (CrossMeets(c->cross_bits, blk->def_use->store_at_exit.w)) {
                if (empty)
                    PutAfter(BlockRing(blk), MoveOf(reg_name, name, cls), reg);
                else
                    PutAfter(StorePoint(blk, c, last_def), MoveOf(reg_name, name, cls), reg);
            }
            if (CrossMeets(c->cross_bits, blk->def_use->load_at_entry.w)) {
                // The load is delayed until just before the first reference, so the register is
                // filled no earlier than needed; without a reference it goes to the start of the
                // block.
                Instruction* at = first_ref;
                if (at == nullptr) at = blk->head.next;
                if (empty)
                    PutAfter(BlockRing(blk), MoveOf(name, reg_name, cls), reg);
                else
                    PutBefore(at, MoveOf(name, reg_name, cls), reg);
            }
        } else if (home && !other) {
            // The name lives in this block only, so one store after the last definition is enough,
            // and a load is needed only if the value was already live at the first instruction of
            // the range.
            if (pending && last_def != nullptr)
                PutAfter(last_def, MoveOf(reg_name, name, cls), reg);
            if ((c->block_bit & c->first->head.live.within) != 0 && first_ref != nullptr &&
                BlockOfIns(c->first) == blk)
                PutBefore(c->first, MoveOf(name, reg_name, cls), reg);
        }
        if (stop != nullptr) break;
        b = blk->next_block;
        i = b != nullptr ? b->head.next : nullptr;
    }
    live_valid = valid;
    // Without live bits the marks made above cannot say where the register is really live, so the
    // sets are computed anew, here or by the caller.
    if (!HasBits(c)) {
        if (!flag) return 1;
        ComputeLiveInfo();
    }
    return 0;
}

// Picks and applies a register for the node, or for its two halves when the node has no list.
// Returns the registers given, or 0 for none. With force a 0 is an internal error, since such a
// range has no way to end in memory.
RegisterSet ChooseRegister(Conflict* c, OverlapTree* node, RegisterSet excluded, bool force) {
    RegisterSet given = 0;
    if (node != nullptr) {
        ComputeInterference(c);
        if (node->register_list != nullptr) {
            RegisterSet best = 0;
            // Starts below zero so that a register with score 0 can still be chosen.
            int64_t best_score = -1;
            bool any_two = false;
            bool any_tested = false;
            for (int k = 0; k < kOverlapRegisterListSize && node->register_list[k] != 0; ++k) {
                RegisterSet r = node->register_list[k];
                if ((r & (c->interfering_regs | excluded)) != 0) continue;
                any_tested = true;
                int answer = CheckRegisterAcrossRange(c, r, node->member);
                if (answer == 1) continue;
                if (answer == 2) {
                    any_two = true;
                    continue;
                }
                int64_t s = ScoreRegisterChoice(c, r, c->overlap_tree, 3);
                bool within = (r & ~UsedRegisters) == 0;
                bool best_within = best != 0 && (best & ~UsedRegisters) == 0;
                // On equal scores a register the routine already uses beats a new one; otherwise
                // the earlier entry of the list stays.
                if (s > best_score || (s == best_score && within && !best_within)) {
                    best = r;
                    best_score = s;
                }
            }
            if (any_tested && (best != 0 || any_two)) {
                // Registers were free but an index or segment stood in the way. That may change as
                // other ranges are settled, so the conflict is marked for another try.
                if (best == 0) {
                    if ((c->flags & CONFLICT_RETRY) != 0)
                        c->flags = (c->flags & ~CONFLICT_RETRY) | CONFLICT_RETRY_NEXT;
                    if ((c->flags & CONFLICT_SEGMENT) != 0)
                        c->flags = (c->flags & ~CONFLICT_SEGMENT) | CONFLICT_SEGMENT_NEXT;
                } else if (force || IsWorthAssigning(c, best)) {
                    // Passing true makes the live sets correct before the next node or range is
                    // looked at.
                    ApplyRegisterToConflict(c, node, best, true);
                    UsedRegisters |= best;
                    given = best;
                }
            }
        } else {
            RegisterSet h = 0, l = 0;
            bool failed = false;
            if (node->high != nullptr) {
                // The high half goes first, and its register is excluded for the low half so that
                // the two cannot overlap. One half without a register makes the whole answer 0.
                h = ChooseRegister(c, node->high, excluded, force);
                failed |= h == 0;
            }
            if (node->low != nullptr) {
                l = ChooseRegister(c, node->low, excluded | h, force);
                failed |= l == 0;
            }
            UsedRegisters |= h | l;
            given = failed ? 0 : h | l;
        }
    }
    if (given == 0 && force) ReportInternalError(IE_FORCED_RANGE);
    return given;
}

// Settles one conflict and returns the next one of the list. It ends in one of three ways:
// rewritten to a register and freed, left in the list for another round, or sent to memory with
// all ranges of its name.
Conflict* AssignConflictRegister(Conflict* c, bool force, OperandName* name) {
    BuildOverlapTree(c);
    OverlapTree* root = c->overlap_tree;
    bool forced =
        force || (c->flags & (CONFLICT_NEEDS_INDEX | CONFLICT_SEGMENT_TEMP)) != 0;
    RegisterSet reserved = routine.proc != nullptr ? routine.proc->state.reserved : 0;
    RegisterSet r = ChooseRegister(c, root, reserved, forced);
    if (root != nullptr && (root->low != nullptr || root->high != nullptr)) ComputeLiveInfo();
    // The conflict lets go of the tree before it is freed, so that no pointer to it is left
    // behind.
    c->overlap_tree = nullptr;
    FreeOverlapTree(root);
    if (r != 0) {
        BlipPhaseRegister();
        ClearConflictBitsInRange(c);
        Conflict* next = c->next;
        FreeConflict(c);
        return next;
    }
    if ((c->flags & CONFLICT_RETRY) != 0)
        c->flags = (c->flags & ~CONFLICT_RETRY) | CONFLICT_RETRY_NEXT;
    else if ((c->flags & CONFLICT_SEGMENT) != 0)
        c->flags = (c->flags & ~CONFLICT_SEGMENT) | CONFLICT_SEGMENT_NEXT;
    // A conflict gets this second try once: its RETRY or SEGMENT flag was used up above, so unless
    // that is set again the next failure goes to memory.
    if ((c->flags & (CONFLICT_RETRY_NEXT | CONFLICT_SEGMENT_NEXT)) != 0) return c->next;
    (void)name;
    return DropConflictsOfName(c);
}

// Applies a register the caller has already chosen, without testing interference or worth and
// without adding it to UsedRegisters. The conflict is freed in every case. An answer of 1 means
// the caller still has to recompute the live sets.
uint8_t TryConflictRegister(Conflict* c, RegisterSet reg, OperandName*) {
    BuildOverlapTree(c);
    OverlapTree* root = c->overlap_tree;
    uint8_t answer = ApplyRegisterToConflict(c, root, reg, false);
    ClearConflictBitsInRange(c);
    c->overlap_tree = nullptr;
    FreeOverlapTree(root);
    FreeConflict(c);
    return answer;
}

namespace {

// Moves the ring parts of `master` that lie within `node` into a ring of
// their own, mastered by the node's member.
void SplitOffParts(OperandName* master, const OverlapTree* node) {
    auto inside = [node](const OperandName* p) {
        return p->t.offset >= node->offset &&
               p->t.offset + static_cast<int32_t>(p->size) <= node->offset + node->size;
    };
    OperandName* head = nullptr;
    OperandName* tail = nullptr;
    OperandName* prev = master;
    for (OperandName* p = master->t.alias_ring; p != master;) {
        OperandName* next = p->t.alias_ring;
        if (inside(p)) {
            prev->t.alias_ring = next;
            p->t.alias_ring = head != nullptr ? head : p;
            if (tail != nullptr) tail->t.alias_ring = p;
            if (head == nullptr) head = p;
            tail = p;
            // The old chain stays with the old master until conflicts go.
            p->t.conflicts = nullptr;
        } else {
            prev = p;
        }
        p = next;
    }
    // Without this flag the member counts as a temporary in its own right and no longer as a part
    // of the old master.
    node->member->t.temp_flags &= static_cast<uint16_t>(~ALIAS);
}

// Whether some instruction reaches bytes of `node` through a name of the
// ring that the node does not contain (the whole, or a wider part): such
// bytes must keep one home.
bool BytesSharedOutside(OperandName* master, const OverlapTree* node) {
    auto outside = [master, node](const OperandName* n) {
        if (n == nullptr || n->cls != N_TEMP ||
            FindMasterTemp(const_cast<OperandName*>(n)) != master)
            return false;
        // Shared means overlapping without being contained. For a node of bytes 2 to 4, a name
        // covering 0 to 4 is shared, while one covering 0 to 2 only touches the edge and is not.
        int32_t lo = n->t.offset, hi = n->t.offset + static_cast<int32_t>(n->size);
        bool within = lo >= node->offset && hi <= node->offset + node->size;
        return !within && lo < node->offset + node->size && node->offset < hi;
    };
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
            for (int k = 0; k <= i->num_operands; ++k) {
                // The index one past the operands stands for the result, so a single loop covers
                // both. Indexed names are looked into, because their index and base can be parts
                // of the ring too.
                const OperandName* n = k < i->num_operands ? i->operands[k] : i->result;
                if (n != nullptr && n->cls == N_INDEXED) {
                    if (outside(n->i.index) || outside(n->i.base)) return true;
                } else if (outside(n)) {
                    return true;
                }
            }
    return false;
}

// Splits off every topmost restricted node below `node`.
bool SplitRestrictedNodes(OperandName* master, const OverlapTree* node) {
    bool split = false;
    for (const OverlapTree* child : {node->low, node->high}) {
        if (child == nullptr) continue;
        // A restricted child is taken whole and not searched further. If its bytes are shared it
        // is left alone, along with everything below it.
        if (child->choices != kAnyRegisterList && child->member != nullptr) {
            if (BytesSharedOutside(master, child)) continue;
            SplitOffParts(master, child);
            split = true;
        } else {
            split |= SplitRestrictedNodes(master, child);
        }
    }
    return split;
}

}  // namespace

// Returns whether anything was split. After a true the rings no longer match the conflicts, so the
// caller has to free these and compute liveness again.
bool SplitAliasedTemporaries() {
    bool any = false;
    for (Conflict* c = ConflictList(); c != nullptr; c = c->next) {
        BuildOverlapTreeIfAliased(c);
        OverlapTree* root = c->overlap_tree;
        // No register holds the whole: its restricted parts become
        // temporaries of their own and the whole stays in memory.
        if (root != nullptr && root->choices == kAnyRegisterList &&
            (c->name->t.usage & USE_ADDRESS) == 0 && SplitRestrictedNodes(c->name, root)) {
            // The whole is now marked as living in memory, while the split parts can compete for
            // registers as names of their own.
            for (OperandName* n : {root->member, root->twin})
                if (n != nullptr) n->t.usage |= USE_MEMORY;
            any = true;
        }
        FreeOverlapTree(root);
        c->overlap_tree = nullptr;
    }
    return any;
}

// Runs rounds of selection and allocation until ReselectAllEntries has nothing undecided left.
// Returns 1 when that is reached or when no conflict remains after a standstill, and 0 when the
// selection answers with a negative number.
uint8_t AllocateRegisters(int a) {
    UsedRegisters = 0;
    if (!quick_allocation) {
        ResetClasses();
        int n = ReselectAllEntries(a);
        if (n <= 0) return n == 0;
        // Splitting comes before the first round, because it changes which names exist. Everything
        // derived from the old names is thrown away and rebuilt in order: def/use sets, liveness
        // across blocks, then live registers at each instruction.
        if (SplitAliasedTemporaries()) {
            FreeAllConflicts();
            ResetTempUsage(0);
            live_valid = false;
            if ((cg_options.switches & SW_NO_OPTIMISATION) == 0) {
                RemoveNullInstructions();
                ComputeBlockDefUse();
                CsePass(false);
                FoldAllInstructionConstants();
            }
            // Needed again even after the optimising steps above, since those may have removed or
            // changed instructions.
            ComputeBlockDefUse();
            ComputeCrossBlockLiveness(true);
            ComputeLiveRegistersPerInstruction(a);
            // Set only once all the sets are complete; the removal of dead code below then works
            // from them.
            live_valid = true;
            RemoveDeadCode();
        }
    }
    int previous = 0;
    // Each round frees or parks every conflict it handles; a round that
    // leaves the same number of undecided instructions twice ends in memory.
    int stalls = 0;
    // No positive count equals -1, so the first round is not taken for a stall.
    int last_n = -1;
    for (;;) {
        ResetClasses();
        int n = ReselectAllEntries(a);
        if (n <= 0) return n == 0;
        // Counts repeats of the same number. If 7 instructions stay undecided, the second round
        // makes stalls 1 and the sixth makes it 5, which exceeds 4 and sends all remaining
        // conflicts to memory.
        stalls = n == last_n ? stalls + 1 : 0;
        if (stalls > 4) {
            if (ConflictList() == nullptr) return 1;
            while (ConflictList() != nullptr) DropConflictsOfName(ConflictList());
            stalls = 0;
        }
        last_n = n;
        InitConflictRegisterSets();
        // Follows a round that stopped in front of a shadow temporary, and has to happen before
        // the next round handles those.
        if (previous == 2) MarkNeededKeepingCode();
        previous = AllocateRound();
        // The list has been worked through, so excluded conflicts get another chance and liveness
        // is brought up to date. After a 0 or a 2 the next round goes on with the conflicts still
        // in the list.
        if (previous == 1) {
            for (Conflict* c = ConflictList(); c != nullptr; c = c->next)
                c->flags &= ~CONFLICT_EXCLUDED;
            if (ReassignCrossBlockBits()) {
                ComputeLiveRegistersPerInstruction(a);
                RemoveDeadCode();
            } else {
                ComputeLiveInfo();
            }
        }
    }
}
