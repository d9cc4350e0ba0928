// Frame homes for the temporaries that stay in memory after allocation:
// sizes rounded to whole words, block-local temporaries with disjoint live
// ranges sharing a slot, and definitions nobody reads dropped.
#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/x86/back_end.h"

namespace {

// Gives frame memory to temporaries marked NEEDS_MEMORY, or clears that mark when no home is
// needed. PlaceTempsInFrame unifies the usage bits of each alias ring, adopts homes that already
// exist and then goes through the masters; AssignSlotsForBlock does the work for one block at a
// time. Both end in AssignTempStackSlot, which drops unread definitions, shares a slot between
// live ranges that don't meet, or takes a new one. The list in slots and the reference walk held
// by SpanScope are shared state between these steps.
struct SlotUser {
    SlotUser* next;
    int32_t first, last;
};

// The range here is that of the temporary the slot was made for; later sharers are listed in
// users. The location is the start of the slot, not of any one master, and size is the extent
// before rounding.
struct SharedSlot {
    SlotUser* users;
    int32_t first, last;
    SharedSlot* next;
    int32_t location;
    int32_t size;
};

SharedSlot* slots = nullptr;
// Doubles as the block number that asks AssignSlotsForBlock for all blocks.
constexpr uint16_t kNoBlock = 0xffff;

// The scratch field holds a reference count that stops at 2: none, exactly one, or more.
uint16_t& MarkOf(OperandName* t) {
    return t->t.scratch;
}

void FreeSlots() {
    while (slots != nullptr) {
        SharedSlot* s = slots;
        slots = s->next;
        while (s->users != nullptr) {
            SlotUser* u = s->users;
            s->users = u->next;
            FreeCgMemory(u, sizeof(SlotUser));
        }
        FreeCgMemory(s, sizeof(SharedSlot));
    }
}

// Keeps the frame space but forgets who used it, so the next block's temporaries can take the same
// slots.
void EmptySlotsForReuse() {
    for (SharedSlot* s = slots; s != nullptr; s = s->next) {
        while (s->users != nullptr) {
            SlotUser* u = s->users;
            s->users = u->next;
            FreeCgMemory(u, sizeof(SlotUser));
        }
        // An empty range: first 65535 lies after any smaller last, so Overlaps answers false for
        // it.
        s->first = 0xffff;
        s->last = 0;
    }
}

// Both ends belong to the range, so 1..4 and 4..6 overlap while 1..3 and 4..6 do not.
bool Overlaps(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    return a0 <= b1 && b0 <= a1;
}

// Takes the first slot that is large enough and whose owner and sharers all stay clear of the
// range; null when there is none.
SharedSlot* FindSharedSlot(int32_t size, int32_t first, int32_t last) {
    for (SharedSlot* s = slots; s != nullptr; s = s->next) {
        if (s->size < size || Overlaps(s->first, s->last, first, last)) continue;
        bool clash = false;
        for (SlotUser* u = s->users; u != nullptr && !clash; u = u->next)
            clash = Overlaps(u->first, u->last, first, last);
        if (!clash) return s;
    }
    return nullptr;
}

// Looks through index, base and address forms and compares masters, so a reference to any alias
// part counts. The caller must pass a master.
bool NamesTemp(OperandName* n, const OperandName* master) {
    if (n == nullptr) return false;
    if (n->cls == N_INDEXED) return NamesTemp(n->i.index, master) || NamesTemp(n->i.base, master);
    if (OperandName* t = TempOfAddress(n)) n = t;
    return n->cls == N_TEMP && FindMasterTemp(n) == master;
}

bool ReadsTemp(const Instruction* i, const OperandName* master) {
    for (int k = 0; k < i->num_operands; ++k)
        if (NamesTemp(i->operands[k], master)) return true;
    // Storing through an indexed result needs the temporaries in its address, so they are read
    // although they stand in the result.
    return i->result != nullptr && i->result->cls == N_INDEXED && NamesTemp(i->result, master);
}

bool InsNamesTemp(const Instruction* i, const OperandName* master) {
    return ReadsTemp(i, master) || NamesTemp(i->result, master);
}

// The first and last instruction naming each master temporary, found in
// one walk while a placement pass runs: searching its block per temporary
// would be quadratic in long blocks.
struct RefSpan {
    Instruction* first = nullptr;
    Instruction* last = nullptr;
    BasicBlock* first_block = nullptr;
    BasicBlock* last_block = nullptr;
};
std::unordered_map<const OperandName*, RefSpan> spans;
// Tells SearchBounds and BlockNumbered whether the maps can be used; without a walk they search
// the lists instead.
bool spans_valid = false;
// The first block of each number, for the same walk: a search of the block
// list per temporary grows with the routine.
std::unordered_map<int32_t, BasicBlock*> blocks_by_number;

// Records under the master, so references to different parts of a ring widen one span. The first
// entry is kept and the last is overwritten as the walk moves on.
void NoteSpan(OperandName* n, Instruction* i, BasicBlock* b) {
    if (n == nullptr) return;
    if (n->cls == N_INDEXED) {
        NoteSpan(n->i.index, i, b);
        NoteSpan(n->i.base, i, b);
        return;
    }
    if (OperandName* t = TempOfAddress(n)) n = t;
    if (n->cls != N_TEMP) return;
    RefSpan& s = spans[FindMasterTemp(n)];
    if (s.first == nullptr) {
        s.first = i;
        s.first_block = b;
    }
    s.last = i;
    s.last_block = b;
}

// Fills the maps on entry and clears them on exit, because they hold pointers to instructions and
// blocks that may change once the pass is over.
struct SpanScope {
    SpanScope() {
        spans.clear();
        blocks_by_number.clear();
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            // emplace keeps the first block when a number occurs twice, the same answer as the
            // list search gives.
            blocks_by_number.emplace(static_cast<int32_t>(b->number), b);
            for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
                for (int k = 0; k < i->num_operands; ++k) NoteSpan(i->operands[k], i, b);
                NoteSpan(i->result, i, b);
            }
        }
        spans_valid = true;
    }
    ~SpanScope() {
        spans.clear();
        blocks_by_number.clear();
        spans_valid = false;
    }
    SpanScope(const SpanScope&) = delete;
    SpanScope& operator=(const SpanScope&) = delete;
};

// Where to start looking for the temporary's first and last reference in
// its block `b` (the block's ends without a current walk).
void SearchBounds(const OperandName* t, BasicBlock* b, Instruction** from, Instruction** to) {
    *from = b->head.next;
    *to = b->head.prev;
    if (!spans_valid) return;
    auto it = spans.find(t);
    // A temporary the walk never met gets the block's ring header for both ends, so the caller's
    // loops stop at once. One whose span leaves the block keeps the whole block as its bounds.
    if (it == spans.end()) {
        *from = *to = BlockRing(b);
    } else if (it->second.first_block == b && it->second.last_block == b) {
        *from = it->second.first;
        *to = it->second.last;
    }
}

// The bytes a temporary's alias ring covers, from its lowest part: a part
// may reach past the master (a descriptor's whole beside its first word),
// and the slot must hold every part.
struct RingExtent {
    int32_t below;  // the master's offset above the lowest part
    int32_t size;
};
// A master at offset 4 with 4 bytes and a part at offset 0 with 8 bytes give below 4 and size 8.
// The ring must lead back to t.
RingExtent ExtentOfRing(const OperandName* t) {
    int32_t lo = t->t.offset;
    int32_t hi = t->t.offset + static_cast<int32_t>(t->size);
    for (const OperandName* m = t->t.alias_ring; m != t; m = m->t.alias_ring) {
        lo = std::min(lo, m->t.offset);
        hi = std::max(hi, m->t.offset + static_cast<int32_t>(m->size));
    }
    return {t->t.offset - lo, hi - lo};
}

int32_t SlotBytes(const RingExtent& e) {
    // Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
    return (e.size + 3) & ~3;
}

void NewFrameSlot(OperandName* t) {
    RingExtent e = ExtentOfRing(t);
    PlaceTempInFrame(t, SlotBytes(e));
    // The slot starts at the ring's lowest part, so the master moves up by its distance from it.
    // The aliases are placed from the master's location and have to come after this.
    t->t.location += e.below;
    t->t.usage |= HAS_MEMORY;
    ShareSlotWithAliases(t);
}

// Calls f for the operands and the result of each instruction. These may be null or indexed, which
// f has to sort out itself.
template <typename F>
void ForEachTempRef(F f) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            for (int k = 0; k < i->num_operands; ++k) f(i, i->operands[k]);
            f(i, i->result);
        }
}

void RaiseMark(OperandName* n) {
    if (n == nullptr || n->cls != N_TEMP) return;
    uint16_t& m = MarkOf(FindMasterTemp(n));
    if (m < 2) ++m;
}

// Stack parameters start at 2, so they never look unused or referenced just once.
void CountMarks() {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next)
        MarkOf(t) = (t->t.temp_flags & STACK_PARM) != 0 ? 2 : 0;
    ForEachTempRef([](Instruction*, OperandName* n) {
        if (n == nullptr) return;
        if (n->cls == N_INDEXED) {
            RaiseMark(n->i.index);
            // A base held in a register doesn't touch the temporary's memory.
            if ((n->i.x_flags & X_BASE_IS_REGISTER) == 0) RaiseMark(n->i.base);
            return;
        }
        if (OperandName* t = TempOfAddress(n)) n = t;
        RaiseMark(n);
    });
}

// Answers null both when nothing names the temporary and when more than one instruction does.
Instruction* OnlyReference(const OperandName* t) {
    Instruction* found = nullptr;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            if (!InsNamesTemp(i, t)) continue;
            if (found != nullptr) return nullptr;
            found = i;
        }
    return found;
}

BasicBlock* BlockNumbered(int32_t number) {
    if (spans_valid) {
        auto it = blocks_by_number.find(number);
        return it != blocks_by_number.end() ? it->second : nullptr;
    }
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        if (static_cast<int32_t>(b->number) == number) return b;
    return nullptr;
}

}  // namespace

void ClearSlotList() {
    slots = nullptr;
}

// Places each part by its offset from t: with t at -16 and offset 0, a part at offset 4 gets -12.
// t's own location must already be final.
void ShareSlotWithAliases(OperandName* t) {
    OperandName* m = t->t.alias_ring;
    while (m != t) {
        m->t.location = t->t.location + m->t.offset - t->t.offset;
        m->t.usage |= HAS_MEMORY;
        m = m->t.alias_ring;
    }
}

// Expects t's location to be set. Unlike ShareSlotWithAliases it also marks t itself and accepts a
// null ring.
void TakeStackParmSlot(OperandName* t) {
    OperandName* m = t;
    do {
        if (m != t) m->t.location = t->t.location + m->t.offset - t->t.offset;
        m->t.usage |= HAS_MEMORY;
        m->t.temp_flags |= STACK_PARM;
        m = m->t.alias_ring;
    } while (m != nullptr && m != t);
}

// Expects a master temporary. On return it either has HAS_MEMORY or has lost NEEDS_MEMORY. Marks
// matter only for temporaries not confined to one block.
void AssignTempStackSlot(OperandName* t) {
    RingExtent extent = ExtentOfRing(t);
    uint16_t u = t->t.usage;
    bool single_block = t->t.block_id >= 0 && static_cast<uint16_t>(t->t.block_id) != kNoBlock;
    // A live range is measured within one block, so a temporary used elsewhere or reached through
    // its address can't share a slot.
    if ((u & (USE_IN_OTHER | USE_ADDRESS)) != 0 || !single_block) {
        // AssignAllTempSlots counts no marks under quick allocation, and a taken address may be
        // used where no operand shows it; both get a slot of their own.
        if (quick_allocation || (u & USE_ADDRESS) != 0) {
            NewFrameSlot(t);
            return;
        }
        uint16_t mark = MarkOf(t);
        // The mark counts operands, so the instruction is looked up to confirm that it alone names
        // the temporary.
        Instruction* only = mark == 1 ? OnlyReference(t) : nullptr;
        if (only != nullptr) {
            bool takes_address =
                (only->head.opcode == 38 || only->head.opcode == 39) && only->num_operands > 0 &&
                NamesTemp(only->operands[0], t);
            // No other instruction can use the value, so one without side effects is dropped along
            // with the need for memory.
            if (!takes_address && !HasSideEffects(only)) {
                MarkInsNoCode(only);
                t->t.usage &= ~NEEDS_MEMORY;
                return;
            }
        }
        if (mark != 0)
            NewFrameSlot(t);
        else
            t->t.usage &= ~NEEDS_MEMORY;
        return;
    }
    BasicBlock* b = BlockNumbered(t->t.block_id);
    if (b == nullptr) {
        NewFrameSlot(t);
        return;
    }
    Instruction* from;
    Instruction* to;
    SearchBounds(t, b, &from, &to);
    int32_t first = 0;
    for (Instruction* i = from; !IsBlockHeader(i); i = i->head.next)
        if (InsNamesTemp(i, t)) {
            first = i->id;
            break;
        }
    int32_t last = first;
    // Walks backward to the last read. A definition met before any read has none after it, so it
    // is dropped unless it has side effects.
    for (Instruction* i = to; !IsBlockHeader(i); i = i->head.prev) {
        if (ReadsTemp(i, t)) {
            last = i->id;
            break;
        }
        if (i->result != nullptr && NamesTemp(i->result, t)) {
            if (HasSideEffects(i)) {
                last = first + 1;
                break;
            }
            MarkInsNoCode(i);
        }
    }
    // Either no reference is left or all are in one instruction, so no value has to be kept from
    // one instruction to a later one.
    if (first == last) {
        t->t.usage &= ~NEEDS_MEMORY;
        return;
    }
    if (SharedSlot* s = FindSharedSlot(extent.size, first, last)) {
        // The slot's location is its start, so the master again goes below bytes above it. The new
        // sharer's range is then recorded to keep later ones clear of it.
        t->t.location = s->location + extent.below;
        auto* u2 = static_cast<SlotUser*>(AllocCgMemory(sizeof(SlotUser)));
        *u2 = {s->users, first, last};
        s->users = u2;
    } else {
        PlaceTempInFrame(t, SlotBytes(extent));
        // The record has to be made before below is added to the location, since it must hold the
        // start of the slot.
        auto* s2 = static_cast<SharedSlot*>(AllocCgMemory(sizeof(SharedSlot)));
        *s2 = {nullptr, first, last, slots, t->t.location, extent.size};
        slots = s2;
        t->t.location += extent.below;
    }
    t->t.usage |= HAS_MEMORY;
    ShareSlotWithAliases(t);
}

// Works on the master of the given name. With the mark at 1 a lone reference without side effects
// may be dropped, so the temporary can also end up with no slot.
void EnsureTempStackSlot(OperandName* name) {
    OperandName* t = FindMasterTemp(name);
    if ((t->t.usage & HAS_MEMORY) != 0) return;
    MarkOf(t) = 1;
    AssignTempStackSlot(t);
}

void AssignAllTempSlots(OperandName* saved) {
    // Cut the list after the saved temporary; the part before it is ours.
    OperandName* head = OperandNameList(N_TEMP);
    OperandName* rest = nullptr;
    if (saved != nullptr) {
        rest = saved->next;
        saved->next = nullptr;
    }
    // Must run before any slot is assigned, since AssignTempStackSlot decides by these marks.
    if (!quick_allocation) CountMarks();
    SpanScope walk;
    for (OperandName* t = head; t != nullptr; t = t->next) {
        // Aliases get their location through their master.
        if ((t->t.temp_flags & ALIAS) != 0) continue;
        if ((t->t.usage & NEEDS_MEMORY) != 0 && (t->t.usage & HAS_MEMORY) == 0)
            AssignTempStackSlot(t);
    }
    // Joins the list again; without this the names behind the saved temporary would be lost.
    if (saved != nullptr) saved->next = rest;
}

void PlaceTempsInFrame(int, OperandName* saved) {
    // Unify the usage of every alias ring.
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        if ((t->t.temp_flags & ALIAS) != 0) continue;
        // Later steps test only the master's bits, so a need or a taken address noted on one part
        // has to show on the whole ring.
        uint16_t all = 0;
        OperandName* m = t;
        do {
            all |= m->t.usage;
            m = m->t.alias_ring;
        } while (m != t);
        do {
            m->t.usage = all;
            m = m->t.alias_ring;
        } while (m != t);
    }
    ForEachTempRef([](Instruction*, OperandName* n) {
        if (n != nullptr && n->cls == N_INDEXED) n = n->i.base;
        // Left over are temporaries that have a location but aren't yet marked as being in memory.
        if (n == nullptr || n->cls != N_TEMP || (n->t.usage & HAS_MEMORY) != 0 ||
            n->t.location == kNoStackLocation)
            return;
        OperandName* master = FindMasterTemp(n);
        // A part follows its master's location when the master has one, so the ring stays in one
        // piece.
        if (master != n && master->t.location != kNoStackLocation) {
            n->t.location = master->t.location + n->t.offset - master->t.offset;
        }
        // This bit makes AssignAllTempSlots pass over a master that already has a home.
        n->t.usage |= HAS_MEMORY;
        n->t.temp_flags |= STACK_PARM;
    });
    TurnEntryStoresIntoPushes();
    AssignAllTempSlots(saved);
}

void AssignSlotsForBlock(uint32_t block_number) {
    bool all = block_number == kNoBlock;
    SpanScope walk;
    // Collected first and assigned later, because assignment may mark instructions as giving no
    // code while ForEachTempRef is walking them.
    std::vector<OperandName*> todo;
    ForEachTempRef([&](Instruction*, OperandName* n) {
        if (n != nullptr && n->cls == N_INDEXED) n = n->i.base;
        if (n == nullptr || n->cls != N_TEMP) return;
        OperandName* t = FindMasterTemp(n);
        if ((t->t.usage & NEEDS_MEMORY) == 0 || (t->t.usage & HAS_MEMORY) != 0) return;
        // Temporaries with a negative block_id belong to no single block and are handled with
        // whichever block comes first.
        bool mine = all || t->t.block_id < 0 ||
                    static_cast<uint32_t>(t->t.block_id) == block_number;
        if (mine) PushOrFail(todo, t);
    });
    for (OperandName* t : todo)
        if ((t->t.usage & HAS_MEMORY) == 0) {
            // A mark of 2 rules out dropping a lone reference, so a temporary used across blocks
            // gets its slot.
            MarkOf(t) = 2;
            AssignTempStackSlot(t);
        }
    // After a single block the slots are emptied but kept for the next one; after all blocks the
    // list is freed.
    if (all)
        FreeSlots();
    else
        EmptySlotsForReuse();
}

// Gives a slot to masters whose address is taken and that still have none, whether or not
// NEEDS_MEMORY is set. The sharing records are freed before the homes are reported.
uint32_t PlaceRemainingTemps(int a) {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        if ((t->t.temp_flags & ALIAS) != 0) continue;
        if ((t->t.usage & USE_ADDRESS) != 0 && (t->t.usage & HAS_MEMORY) == 0)
            NewFrameSlot(t);
    }
    FreeSlots();
    return CheckTempHomes(a);
}

// Tells the front end where the variables it keeps in temporaries live.
uint32_t CheckTempHomes(int) {
    uint32_t answer = 0;
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        // A shadow temporary's symbol is a memory name, not the front end's.
        if ((t->t.temp_flags & ALIAS) != 0 || t->t.symbol == 0 || IsShadowTemp(t)) continue;
        answer = static_cast<uint32_t>(HostAuxInfo(t->t.symbol, HostAuxRequest::VariableHome));
        // An answer of 0 ends the walk at once. Otherwise the result is the answer for the last
        // variable, or 0 if there was none.
        if (answer == 0) return 0;
        // The offset is passed on only after the answer 2, and only for a variable that has a
        // frame location.
        if (answer == 2 && t->t.location != kNoStackLocation)
            HostAuxInfo(static_cast<HostValue>(static_cast<intptr_t>(GetSlotFrameOffset(t))),
                        HostAuxRequest::VariableOffset);
    }
    return answer;
}

// Uses block_id as the counter, which overwrites the block number AssignTempStackSlot depends on.
// Only direct operands and results count, not temporaries inside indexed names.
void CountTempReferences() {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) t->t.block_id = 0;
    ForEachTempRef([](Instruction*, OperandName* n) {
        if (n != nullptr && n->cls == N_TEMP) ++n->t.block_id;
    });
}
