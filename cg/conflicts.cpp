// Live ranges (conflicts): making, finding, narrowing and freeing them, the
// trees of halves through which an aliased temporary gets one register, the
// overlap tests the optimiser passes share, and operand substitution.
#include <cstring>
#include <unordered_map>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

namespace {

// Records, tree nodes and register lists each have their own pool, because a free list is handed
// one fixed block size at every allocation, return and release.
FreeList conflict_pool;
FreeList node_pool;
FreeList list_pool;
Conflict* conflicts = nullptr;

// Each listed conflict's predecessor (null at the head), so that freeing one
// need not scan the routine's conflicts.  Kept up as conflicts come and go,
// rebuilt after the list is replaced; a predecessor that no longer leads to
// the conflict sends the free back to the scan.
std::unordered_map<Conflict*, Conflict*> before;
// While this is false the map is empty and the upkeep in NewConflict and FreeConflict is skipped;
// the next ListLinkOf fills it again in one walk of the list.
bool before_valid = false;

void ForgetConflictOrder() {
    before.clear();
    before_valid = false;
}

// The link that holds `conflict` in the list, or null when it is not listed.
Conflict** ListLinkOf(Conflict* conflict) {
    if (!before_valid) {
        before.clear();
        Conflict* p = nullptr;
        for (Conflict* c = conflicts; c != nullptr; c = c->next) {
            before[c] = p;
            p = c;
        }
        before_valid = true;
    }
    auto it = before.find(conflict);
    if (it != before.end()) {
        // A null predecessor marks the head, whose link is `conflicts` itself. The link is then
        // checked against the conflict, so a stale map entry is not taken at its word.
        Conflict** l = it->second == nullptr ? &conflicts : &it->second->next;
        if (*l == conflict) return l;
    }
    for (Conflict** l = &conflicts; *l != nullptr; l = &(*l)->next) {
        if (*l == conflict) {
            before_valid = false;  // the order was not as recorded
            before.clear();
            return l;
        }
    }
    return nullptr;
}

constexpr uint32_t SW_TRUST_NO_ALIAS = 0x04000000;
constexpr size_t kListBytes = sizeof(RegisterSet) * kOverlapRegisterListSize;

bool Switch(uint32_t bit) {
    return (cg_options.switches & bit) != 0;
}

// The ring must lead back to `t`, or the walk does not end. The test comes last so that a
// temporary linked only to itself is still visited once.
void ForRing(OperandName* t, void (*f)(OperandName*, Conflict*), Conflict* c) {
    OperandName* m = t;
    do {
        f(m, c);
        m = m->t.alias_ring;
    } while (m != t);
}

// Gives each member of the alias ring the same head, so a range can be found from whichever part
// an instruction names. HAD_CONFLICT is set even when the head is null, as when FreeConflict
// removes the last range; FindOrCreateConflict later tests that bit.
void PointRingAt(OperandName* master, Conflict* head) {
    ForRing(
        master,
        [](OperandName* m, Conflict* h) {
            m->t.conflicts = h;
            m->t.temp_flags |= HAD_CONFLICT;
        },
        head);
}

// Both ends count: a range from id 10 to id 20 covers 10 and 20 but not 21. A range without ends
// covers nothing.
bool Covers(const Conflict* c, const Instruction* ins) {
    return c->first != nullptr && c->last != nullptr && c->first->id <= ins->id &&
           ins->id <= c->last->id;
}

}  // namespace

// Compared with block numbers by ReplaceOperandInRegion; blocks with another number are left
// alone.
uint32_t current_region = 0;

Conflict* ConflictList() {
    return conflicts;
}
void SetConflictList(Conflict* head) {
    conflicts = head;
    ForgetConflictOrder();
}

// Pushes a range on the front of both the routine's list and the name's own chain. It starts
// zeroed, and a null start_block means that it has no extent until ExtendConflictRange gives it
// one.
Conflict* NewConflict(OperandName* name) {
    OperandName* var = VariableOf(name);
    auto* c = static_cast<Conflict*>(AllocFromFreeList(&conflict_pool, sizeof(Conflict)));
    std::memset(c, 0, sizeof(Conflict));
    c->name = var;
    c->choices = kAnyRegisterList;
    c->next = conflicts;
    conflicts = c;
    // The old head gains the new conflict as predecessor, and the new one gets null because it is
    // now first.
    if (before_valid) {
        if (c->next != nullptr) before[c->next] = c;
        before[c] = nullptr;
    }
    c->next_of_name = var->v.conflicts;
    if (var->cls == N_TEMP) {
        // Read before PointRingAt overwrites the head. If the temporary already had a range, it
        // now lives in more than one, and the whole ring is marked CROSSES_BLOCKS; FreeConflict
        // then no longer records a single block for it.
        bool had = var->t.conflicts != nullptr;
        PointRingAt(var, c);
        if (had) {
            ForRing(
                var, [](OperandName* m, Conflict*) { m->t.temp_flags |= CROSSES_BLOCKS; }, c);
        }
    } else {
        var->v.conflicts = c;
        if (var->v.mem_class == 0) {
            uint32_t a = HostSymbolAttributes(static_cast<HostSym>(var->v.symbol));
            // Attribute 0x10, which IsReadOnlyOperand also accepts as read-only, is enough by
            // itself. Otherwise the switch must be on and both 0x40 and 0x04 clear: with the
            // switch on, attributes 0x01 set the flag and 0x41 do not.
            if ((a & 0x10) != 0 || (Switch(SW_TRUST_NO_ALIAS) && (a & 0x44) == 0))
                c->flags |= CONFLICT_CALLS_SAFE;
        }
    }
    return c;
}

// Looks for a usable range from the closest match to the loosest and makes one only when the name
// has none that fits. Null means that the name has no variable or is marked USE_MEMORY without a
// fitting range.
Conflict* FindOrCreateConflict(OperandName* name, BasicBlock* block, Instruction* ins) {
    OperandName* var = VariableOf(name);
    if (var == nullptr) return nullptr;
    Conflict* head = var->v.conflicts;
    if (head != nullptr) {
        // A head without extent fits whatever instruction asks, since its range has yet to be set.
        if (head->start_block == nullptr) return head;
        for (Conflict* c = head; c != nullptr; c = c->next_of_name)
            if (Covers(c, ins)) return c;
        // A name with USE_IN_OTHER shares its head range instead of getting one per block; other
        // names may reuse a range that began in this block, which the caller then stretches.
        if ((UsageOf(var) & USE_IN_OTHER) != 0) return head;
        for (Conflict* c = head; c != nullptr; c = c->next_of_name)
            if (c->start_block == block) return c;
    }
    if ((UsageOf(var) & USE_MEMORY) == 0) return NewConflict(var);
    // A temporary kept in memory gets no range, but its block is noted here, or -1 if it crosses
    // blocks. One that has had a conflict is skipped, because FreeConflict settles its block_id.
    if (var->cls == N_TEMP && (UsageOf(var) & USE_IN_OTHER) == 0 &&
        (var->t.temp_flags & HAD_CONFLICT) == 0) {
        var->t.block_id = (var->t.temp_flags & CROSSES_BLOCKS) != 0
                              ? int16_t{-1}
                              : static_cast<int16_t>(block->number);
    }
    return nullptr;
}

Conflict* ExtendConflictRange(OperandName* name, BasicBlock* block, Instruction* ins) {
    if (name == nullptr) return nullptr;
    // Memory names take part only under SW_TRUST_NO_ALIAS; temporaries need no switch.
    if (name->cls == N_MEMORY && !Switch(SW_TRUST_NO_ALIAS)) return nullptr;
    if (name->cls != N_MEMORY && name->cls != N_TEMP) return nullptr;
    Conflict* c = FindOrCreateConflict(name, block, ins);
    if (c == nullptr) return nullptr;
    // The first instruction becomes both ends. Later ones stretch the range: with ids 12 to 20, id
    // 8 moves the start and its block, id 25 moves only the end, and id 15 changes nothing.
    if (c->start_block == nullptr) {
        c->first = c->last = ins;
        c->start_block = block;
    } else {
        if (ins->id < c->first->id) {
            c->first = ins;
            c->start_block = block;
        }
        if (ins->id > c->last->id) c->last = ins;
    }
    OperandName* var = VariableOf(name);
    // Repeated on every extension, so that a member which joined the ring after the range was made
    // also gets the head.
    if (var->cls == N_TEMP) PointRingAt(var, var->t.conflicts);
    return c;
}

// Undoes every link to the range before its record goes back to the pool: the block's bit, the
// name's chain, the alias ring, the routine's list and the predecessor map.
void FreeConflict(Conflict* conflict) {
    if (conflict->start_block != nullptr) conflict->start_block->free_bits |= conflict->block_bit;
    OperandName* var = conflict->name;
    // The chain is walked through v.conflicts for temporaries too, while the next step reads
    // t.conflicts, so the two fields must stay at the same place.
    Conflict** link = &var->v.conflicts;
    while (*link != nullptr && *link != conflict) link = &(*link)->next_of_name;
    if (*link == conflict) *link = conflict->next_of_name;
    if (var->cls == N_TEMP) PointRingAt(var, var->t.conflicts);
    if (Conflict** l = ListLinkOf(conflict)) {
        // Must follow ListLinkOf, which can rebuild or drop the map. In a list A, B, C, freeing B
        // records A as the predecessor of C; freeing the head A records null for B.
        Conflict* previous = before_valid && l != &conflicts ? before[conflict] : nullptr;
        *l = conflict->next;
        if (before_valid && conflict->next != nullptr) before[conflict->next] = previous;
    }
    if (before_valid) before.erase(conflict);
    if (var->cls == N_TEMP) {
        // The block number is kept only if the temporary has no range left, is not used elsewhere,
        // never crossed blocks and owns its symbol. In the other cases -1 says that no single
        // block holds it.
        int16_t id = -1;
        bool own_symbol = (var->t.temp_flags & TEMP_HOLDS_NAME) != 0 || var->t.symbol == 0;
        if (var->t.conflicts == nullptr && (var->t.usage & USE_IN_OTHER) == 0 &&
            (var->t.temp_flags & CROSSES_BLOCKS) == 0 && own_symbol &&
            conflict->start_block != nullptr)
            id = static_cast<int16_t>(conflict->start_block->number);
        var->t.block_id = id;
    }
    if (conflict->overlap_tree != nullptr) FreeOverlapTree(conflict->overlap_tree);
    ReturnToFreeList(&conflict_pool, conflict, sizeof(Conflict));
}

// Ends because FreeConflict unlinks the head it is given, so the list gets shorter each time.
void FreeAllConflicts() {
    while (conflicts != nullptr) FreeConflict(conflicts);
}

// Drops the list without returning the records to the pool or clearing the heads that names still
// hold, unlike FreeAllConflicts.
void ResetConflictList() {
    conflicts = nullptr;
    ForgetConflictOrder();
}

bool ReleaseConflicts() {
    return ReleaseFreeList(&conflict_pool, sizeof(Conflict));
}

// ---- Overlap trees

namespace {

OverlapTree* NewNode(int32_t offset, int32_t size) {
    auto* n = static_cast<OverlapTree*>(AllocFromFreeList(&node_pool, sizeof(OverlapTree)));
    std::memset(n, 0, sizeof(OverlapTree));
    n->offset = offset;
    n->size = size;
    n->choices = kAnyRegisterList;
    return n;
}

RegisterSet* NewList() {
    auto* l = static_cast<RegisterSet*>(AllocFromFreeList(&list_pool, kListBytes));
    std::memset(l, 0, kListBytes);
    return l;
}

void CopyClassList(OverlapTree* n) {
    if (n->choices == kAnyRegisterList) return;
    if (n->register_list == nullptr) n->register_list = NewList();
    const RegisterSet* src = GetRegisterList(n->choices);
    int k = 0;
    // Stops one short of the list size, so a newly made list keeps a zero in its last slot as
    // terminator.
    for (; src != nullptr && src[k] != 0 && k < kOverlapRegisterListSize - 1; ++k)
        n->register_list[k] = src[k];
}

void DropList(OverlapTree* n) {
    if (n->register_list != nullptr) ReturnToFreeList(&list_pool, n->register_list, kListBytes);
    n->register_list = nullptr;
}

// Only an exact match of offset and size counts. `skip` lets BuildHalves ask for a second part at
// the same place.
OperandName* PartAt(OperandName* master, int32_t offset, int32_t size, OperandName* skip) {
    OperandName* p = master;
    do {
        if (p != skip && p->t.offset == offset && p->size == size) return p;
        p = p->t.alias_ring;
    } while (p != master);
    return nullptr;
}

// Splits the extent down to single bytes, so 8 bytes give 1 + 2 + 4 + 8 = 15 nodes before pruning.
// Six bytes split into a low 4 and a high 2. Parts found on the way are marked VISITED for
// RingAllVisited.
OverlapTree* BuildHalves(OperandName* master, int32_t offset, int32_t size) {
    OverlapTree* n = NewNode(offset, size);
    n->member = PartAt(master, offset, size, nullptr);
    if (n->member != nullptr) {
        n->twin = PartAt(master, offset, size, n->member);
        n->member->t.temp_flags |= VISITED;
        if (n->twin != nullptr) {
            n->twin->t.temp_flags |= VISITED;
            // Two parts with the same extent must end up in the same register, so only the choices
            // common to both remain.
            n->choices = IntersectRegisterLists(n->member->t.choices, n->twin->t.choices);
        } else {
            n->choices = n->member->t.choices;
        }
    }
    if (size > 1) {
        int32_t low = size == 6 ? 4 : size / 2;
        int32_t high = size == 6 ? 2 : size / 2;
        n->low = BuildHalves(master, offset, low);
        n->high = BuildHalves(master, offset + low, high);
    }
    // Passed up from the halves, so that Prune can cut a whole empty subtree by looking at its top
    // node.
    n->has_part = n->member != nullptr || (n->low != nullptr && n->low->has_part) ||
                  (n->high != nullptr && n->high->has_part);
    return n;
}

void Prune(OverlapTree* n) {
    if (n == nullptr) return;
    if (n->low != nullptr && !n->low->has_part) {
        FreeOverlapTree(n->low);
        n->low = nullptr;
    }
    if (n->high != nullptr && !n->high->has_part) {
        FreeOverlapTree(n->high);
        n->high = nullptr;
    }
    Prune(n->low);
    Prune(n->high);
}

void ForNodes(OverlapTree* n, void (*f)(OverlapTree*)) {
    if (n == nullptr) return;
    f(n);
    ForNodes(n->low, f);
    ForNodes(n->high, f);
}

bool ListHolds(const RegisterSet* list, RegisterSet r) {
    // Zero marks an empty slot and is never held. A parent entry for which the part function gives
    // 0 is therefore dropped by MatchHalf.
    for (int k = 0; k < kOverlapRegisterListSize; ++k)
        if (list[k] == r && r != 0) return true;
    return false;
}

bool ListHoldsSegment(const RegisterSet* list) {
    if (list == nullptr) return false;
    for (int k = 0; k < kOverlapRegisterListSize; ++k)
        if ((list[k] & 0xc000f000u) != 0) return true;
    return false;
}

// Keeps a parent's entries whose part the child holds and the child's
// entries that are a part of some remaining parent entry.
bool MatchHalf(OverlapTree* parent, OverlapTree* child, RegisterSet (*part)(RegisterSet)) {
    if (parent->choices == kAnyRegisterList || parent->register_list == nullptr) return false;
    bool changed = false;
    // An unrestricted child takes the parts of the parent's entries slot by slot. Moving choices
    // off kAnyRegisterList makes later passes filter this list; left as it was, each pass would
    // report a change and the loop in BuildOverlapTree would not end.
    if (child->choices == kAnyRegisterList) {
        if (child->register_list == nullptr) child->register_list = NewList();
        for (int k = 0; k < kOverlapRegisterListSize; ++k)
            child->register_list[k] = parent->register_list[k] ? part(parent->register_list[k]) : 0;
        child->choices = 0;
        changed = true;
    }
    if (child->register_list == nullptr) return changed;
    // With parent entries P and Q and a child holding only part(P) and Z, Q goes here because
    // part(Q) is missing, and Z goes in the next loop because no remaining parent entry yields it.
    for (int k = 0; k < kOverlapRegisterListSize; ++k) {
        RegisterSet r = parent->register_list[k];
        if (r != 0 && !ListHolds(child->register_list, part(r))) {
            parent->register_list[k] = 0;
            changed = true;
        }
    }
    for (int k = 0; k < kOverlapRegisterListSize; ++k) {
        RegisterSet r = child->register_list[k];
        if (r == 0) continue;
        bool found = false;
        for (int j = 0; j < kOverlapRegisterListSize && !found; ++j)
            found = parent->register_list[j] != 0 && part(parent->register_list[j]) == r;
        if (!found) {
            child->register_list[k] = 0;
            changed = true;
        }
    }
    return changed;
}

// One pass from the top down. An entry lost in a lower node may cost its parent one too, which
// only another pass notices, hence the returned flag.
bool MatchTree(OverlapTree* n) {
    if (n == nullptr) return false;
    bool changed = false;
    if (n->high != nullptr) changed |= MatchHalf(n, n->high, GetHighPartOfRegister);
    if (n->low != nullptr) changed |= MatchHalf(n, n->low, GetLowPartOfRegister);
    changed |= MatchTree(n->low);
    changed |= MatchTree(n->high);
    return changed;
}

// Closes the holes MatchHalf leaves, since a list is read up to its first zero: A, 0, B, 0 becomes
// A, B, 0, 0.
void Squeeze(OverlapTree* n) {
    if (n->register_list == nullptr) return;
    int to = 0;
    for (int k = 0; k < kOverlapRegisterListSize; ++k)
        if (n->register_list[k] != 0) n->register_list[to++] = n->register_list[k];
    while (to < kOverlapRegisterListSize) n->register_list[to++] = 0;
}

// Walks the whole ring even after a miss, because it also clears VISITED for the next build.
bool RingAllVisited(OperandName* master) {
    bool all = true;
    OperandName* p = master;
    do {
        if ((p->t.temp_flags & VISITED) == 0) all = false;
        p->t.temp_flags &= ~VISITED;
        p = p->t.alias_ring;
    } while (p != master);
    return all;
}

// Gives null when a ring member fits no node: 2 bytes at offset 1 of a 4-byte master are not one
// of its halves, and a third part with the same extent as two others has no place either.
OverlapTree* TreeOfParts(Conflict* conflict) {
    OperandName* master = conflict->name;
    OverlapTree* root = BuildHalves(master, master->t.offset, master->size);
    if (!RingAllVisited(master)) {
        FreeOverlapTree(root);
        return nullptr;
    }
    return root;
}

}  // namespace

// Always leaves a tree. A name without aliases, or whose parts do not form halves, gets a single
// node that carries the conflict's own choices.
void BuildOverlapTree(Conflict* conflict) {
    OperandName* name = conflict->name;
    OverlapTree* root = nullptr;
    if (name->cls == N_TEMP && !TempIsAlone(name)) root = TreeOfParts(conflict);
    if (root == nullptr) {
        root = NewNode(name->cls == N_TEMP ? name->t.offset : name->v.offset, name->size);
        root->member = name;
        root->choices = conflict->choices;
        root->has_part = 1;
        if (root->choices == kAnyRegisterList) {
            // No restriction yet: the allocation list of the name's type.
            root->choices = AllocationListOf(name->type_class);
        }
        CopyClassList(root);
        if (root->register_list == nullptr) root->register_list = NewList();
        conflict->overlap_tree = root;
        return;
    }
    ForNodes(root, CopyClassList);
    Prune(root);
    // A half whose list holds a segment register goes back to unrestricted, so that the matching
    // below derives its list from the root's.
    if (root->low != nullptr && ListHoldsSegment(root->low->register_list)) {
        DropList(root->low);
        root->low->choices = kAnyRegisterList;
    }
    if (root->high != nullptr && root->high->choices == 8 &&
        ListHoldsSegment(root->register_list)) {
        DropList(root->high);
        root->high->choices = kAnyRegisterList;
    }
    // Repeats until a pass changes nothing. It ends because entries are only cleared and an
    // unrestricted child is filled once.
    while (MatchTree(root)) {
    }
    ForNodes(root, Squeeze);
    conflict->overlap_tree = root;
}

// Builds the shape and the choices but no register lists, and leaves null where BuildOverlapTree
// would fall back to one node. The pointer is overwritten, so a tree still held must be freed
// beforehand.
void BuildOverlapTreeIfAliased(Conflict* conflict) {
    conflict->overlap_tree = nullptr;
    OperandName* name = conflict->name;
    if (name->cls != N_TEMP || TempIsAlone(name)) return;
    OverlapTree* root = TreeOfParts(conflict);
    if (root != nullptr) Prune(root);
    conflict->overlap_tree = root;
}

void FreeOverlapTree(OverlapTree* node) {
    if (node == nullptr) return;
    FreeOverlapTree(node->low);
    FreeOverlapTree(node->high);
    DropList(node);
    ReturnToFreeList(&node_pool, node, sizeof(OverlapTree));
}

bool ReleaseOverlapNodes() {
    // Both pools are released before the results are combined; calling them inside the `||` would
    // skip the second whenever the first succeeded.
    bool a = ReleaseFreeList(&node_pool, sizeof(OverlapTree));
    bool b = ReleaseFreeList(&list_pool, kListBytes);
    return a || b;
}

void ResetOverlapPools() {
    InitFreeList(&node_pool);
    InitFreeList(&list_pool);
}

// ---- Substitution

uint8_t SubstituteOperand(OperandName** slot, OperandName* a, OperandName* b) {
    OperandName* n = *slot;
    if (n == nullptr) return 0;
    // Names are compared by address, so `a` has to be the very record the instruction uses.
    if (n == a) {
        *slot = b;
        return 1;
    }
    if (n->cls != N_INDEXED) return 0;
    OperandName* index = n->i.index;
    OperandName* base = n->i.base;
    bool hit = false;
    if (index == a) {
        index = b;
        hit = true;
    }
    // A base flagged as a register is left in place even when it is `a`.
    if (base == a && (n->i.x_flags & X_BASE_IS_REGISTER) == 0) {
        base = b;
        hit = true;
    }
    // A changed indexed operand is made as a new name and the old record is not edited, so other
    // slots that point to it keep their meaning.
    if (!hit) return 0;
    *slot = MakeIndexNameFull(index, base, n->i.offset, n->type_class, n->size, n->i.scale,
                              n->i.x_flags);
    return 1;
}

void ReplaceOperandInRegion(OperandName* a, OperandName* b) {
    for (BasicBlock* blk = routine.blocks; blk != nullptr; blk = blk->next_block) {
        if (blk->number != current_region) continue;
        // The instructions of a block lead back to its header, which ends the walk. Results are
        // replaced as well as operands.
        for (Instruction* i = blk->head.next; !IsBlockHeader(i); i = i->head.next) {
            for (int k = 0; k < i->num_operands; ++k) SubstituteOperand(&i->operands[k], a, b);
            SubstituteOperand(&i->result, a, b);
        }
    }
}

void InitAllocationState() {
    InitFreeList(&conflict_pool);
    ResetOverlapPools();
    conflicts = nullptr;
    ForgetConflictOrder();
    current_region = 0;
}
