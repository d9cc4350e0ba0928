// Block def/use sets and the usage flags that tell whether a variable
// lives inside one block or crosses blocks.
#include <cstring>
#include <vector>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/memory.h"
#include "cg/names.h"

namespace {

// Builds each block's used and defined bit sets, and the usage flags that tell how a variable is
// referenced across the routine. ComputeBlockDefUse runs ScanBlock over each block; UseName and
// DefineName record facts in per-name scratch words and in the block's sets. At the end of a block
// Merge folds the scratch words into the lasting usage words and clears them, so the next block
// starts from zero. After the last block, the usage words are united over each alias ring. Only
// names with a conflict record contribute set bits.
struct BlockScan {
    DefUseRecord* sets;
    std::vector<OperandName*> memory;  // memory names met in the block
    std::vector<OperandName*> temps;   // masters of temporaries met in the block
};

// Collects temporaries over all blocks for the final ring pass. Duplicates are harmless, since
// uniting and merging a ring twice gives the same result.
std::vector<OperandName*> temps_met;

void Remember(std::vector<OperandName*>& list, OperandName* n) {
    PushOrFail(list, n);
}

void AddBits(CrossBits& set, const OperandName* n) {
    const Conflict* c = n->v.conflicts;
    if (c != nullptr) CrossOr(set.w, c->cross_bits);
}

void NoteName(BlockScan& scan, OperandName* n) {
    if (n->cls == N_MEMORY) {
        Remember(scan.memory, n);
    } else {
        Remember(scan.temps, n);
        Remember(temps_met, n);
    }
}

// A temporary's address constant counts as an address use of that temporary. A read with no full
// definition earlier in the block is exposed and enters the used set.
void UseName(BlockScan& scan, OperandName* n, uint16_t extra) {
    if (n == nullptr) return;
    if (OperandName* t = TempOfAddress(n)) {
        n = t;
        extra = SCRATCH_ADDRESS;
    }
    n = VariableOf(n);
    if (n == nullptr) return;
    NoteName(scan, n);
    uint16_t& s = ScratchOf(n);
    if ((s & SCRATCH_DEFINED) != 0) {
        s |= SCRATCH_USED_AFTER_DEF;
    } else {
        s |= SCRATCH_EXPOSED;
        AddBits(scan.sets->used, n);
    }
    s |= extra;
}

void DefineName(BlockScan& scan, OperandName* n) {
    ScratchOf(n) |= SCRATCH_DEFINED;
    OperandName* var = VariableOf(n);
    NoteName(scan, var);
    // A temporary already exposed stays out of the defined set, because its incoming value is
    // needed. Memory names skip this test. Marking the part itself first lets IsTempCoveredByParts
    // count the current store.
    if (n->cls == N_TEMP) {
        if ((ScratchOf(var) & SCRATCH_EXPOSED) != 0) return;
        if (var != n && !IsTempCoveredByParts(var)) return;  // a partial store
        ScratchOf(var) |= SCRATCH_DEFINED;
    }
    AddBits(scan.sets->defined, var);
}

void UseIndexed(BlockScan& scan, OperandName* n) {
    UseName(scan, n->i.index, 0);
    if ((n->i.x_flags & X_BASE_IS_REGISTER) == 0) UseName(scan, n->i.base, SCRATCH_ADDRESS);
}

void Merge(OperandName* n) {
    uint16_t& u = UsageOf(n);
    u |= ScratchOf(n);
    // USE_IN_OTHER overrides USE_IN_BLOCK, so the two never remain together after a merge.
    if ((u & USE_IN_OTHER) != 0) u &= ~USE_IN_BLOCK;
    ScratchOf(n) = 0;
}

void MergeRing(OperandName* t) {
    OperandName* m = t;
    do {
        Merge(m);
        m = m->t.alias_ring;
    } while (m != t);
}

bool CallTouchesMemory(const Instruction* ins) {
    return IsCallOpcode(ins->head.opcode) && (ins->flags.call_flag & 0x03) != 0x03;
}

void ScanBlock(BasicBlock* block, BlockScan& scan) {
    bool memory_call = false;
    for (Instruction* ins = block->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        if (CallTouchesMemory(ins)) {
            memory_call = true;
            // The callee may read or write these names, so each is used first and then defined;
            // the reverse order would hide the incoming value.
            for (OperandName* m = OperandNameList(N_MEMORY); m != nullptr; m = m->next) {
                if (m->v.conflicts == nullptr) continue;
                UseName(scan, m, 0);
                DefineName(scan, m);
            }
        }
        // Operands come before the result, so in a = a + 1 the read of a is seen as exposed.
        for (int k = ins->num_operands - 1; k >= 0; --k) {
            OperandName* op = ins->operands[k];
            if (op == nullptr) continue;
            if (op->cls == N_INDEXED)
                UseIndexed(scan, op);
            else
                UseName(scan, op,
                        ins->head.opcode == 38 && ins->num_operands == 1 ? SCRATCH_ADDRESS : 0);
        }
        OperandName* r = ins->result;
        if (r == nullptr) continue;
        if (r->cls == N_INDEXED) {
            // A store through an indexed name reads its index and base but defines no variable.
            UseIndexed(scan, r);
        } else if (r->cls == N_MEMORY) {
            UsageOf(r) |= USE_IN_OTHER;
            DefineName(scan, r);
        } else if (r->cls == N_TEMP) {
            DefineName(scan, r);
        }
    }
    if (memory_call && !partial_started) {
        for (OperandName* m = OperandNameList(N_MEMORY); m != nullptr; m = m->next) Merge(m);
    } else {
        for (OperandName* m : scan.memory) Merge(m);
    }
    // The whole ring is merged because DefineName also leaves scratch bits on parts, not only on
    // masters.
    for (OperandName* t : scan.temps) MergeRing(t);
}

// Gives every member of a ring the union of the ring's usage words.
template <typename Next>
void UniteRing(OperandName* start, Next next) {
    uint16_t all = 0;
    OperandName* n = start;
    do {
        all |= UsageOf(n);
        n = next(n);
    } while (n != nullptr && n != start);
    n = start;
    do {
        UsageOf(n) = all;
        n = next(n);
    } while (n != nullptr && n != start);
}

}  // namespace

OperandName* VariableOf(OperandName* n) {
    if (n == nullptr) return nullptr;
    if (n->cls == N_TEMP) return FindMasterTemp(n);
    if (n->cls == N_MEMORY) return n;
    return nullptr;
}

OperandName* TempOfAddress(const OperandName* n) {
    if (n == nullptr || n->cls != N_CONSTANT || n->c.const_kind != 4) return nullptr;
    auto* t = reinterpret_cast<OperandName*>(n->c.int_low);
    return t != nullptr && t->cls == N_TEMP ? t : nullptr;
}

bool IsTempCoveredByParts(OperandName* temp) {
    OperandName* master = FindMasterTemp(temp);
    // Sizes outside 1 to 8 report false, so partial stores never add up to a definition there.
    if (master->size > 8 || master->size <= 0) return false;
    uint32_t need = (1u << master->size) - 1;
    uint32_t have = 0;
    OperandName* p = master;
    do {
        if ((ScratchOf(p) & SCRATCH_DEFINED) != 0) {
            // With a 4-byte master, a 2-byte store at relative offset 0 gives 0011 and one at 2
            // gives 1100; together they match the needed 1111.
            int32_t from = p->t.offset - master->t.offset;
            for (int32_t b = from; b < from + p->size; ++b)
                if (b >= 0 && b < master->size) have |= 1u << b;
        }
        p = p->t.alias_ring;
    } while (p != master);
    return (have & need) == need;
}

void ComputeBlockDefUse() {
    temps_met.clear();
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        // Records are kept between runs and zeroed again, so repeated calls allocate nothing new
        // for a block.
        if (b->def_use == nullptr)
            b->def_use = static_cast<DefUseRecord*>(AllocCgMemory(sizeof(DefUseRecord)));
        std::memset(b->def_use, 0, sizeof(DefUseRecord));
        BlockScan scan{b->def_use, {}, {}};
        ScanBlock(b, scan);
    }
    for (OperandName* t : temps_met) {
        UniteRing(t, [](OperandName* n) { return n->t.alias_ring; });
        // Scratch words are already zero here; this pass drops USE_IN_BLOCK wherever the union
        // brought in USE_IN_OTHER.
        MergeRing(t);
    }
    temps_met.clear();
    temps_met.shrink_to_fit();
    // The rings of memory names come from the names' index: a walk of all
    // memory names per call grows with the routine.
    for (OperandName* m : MemoryNameRings())
        UniteRing(m, [](OperandName* n) { return n->v.alias_ring; });
}

void FreeBlockDefUse(BasicBlock* block) {
    if (block->def_use == nullptr) return;
    FreeCgMemory(block->def_use, sizeof(DefUseRecord));
    block->def_use = nullptr;
}

// The comparison is by pointer after VariableOf, so var must be a memory name or a master
// temporary; a part matches through its master.
bool InsNamesVariable(const Instruction* ins, const OperandName* var) {
    if (IsBlockHeader(ins)) return false;
    auto hits = [var](OperandName* n) {
        if (n != nullptr && n->cls == N_INDEXED) n = n->i.index;
        return n != nullptr && VariableOf(n) == var;
    };
    for (int k = 0; k < ins->num_operands; ++k)
        if (hits(ins->operands[k])) return true;
    return hits(ins->result);
}
