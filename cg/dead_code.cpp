// Removing work without effect: the needed-instruction marking, unused
// results, dead code after liveness, and instructions that generate no
// code; with the side-effect and same-storage predicates other passes share.
#include <utility>

#include "cg/allocation.h"
#include "cg/routine_phases.h"
#include "cg/blocks.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"

namespace {

// Deletes instructions whose results are not needed, by separate routes. NeededPass works without
// liveness: it starts from what must stay, marks the temporaries named there, repeats until no
// mark is added and sweeps the rest, with VISITED and INS_NEEDED as its state. RemoveDeadCode
// relies on conflicts and live sets that must already be computed, and rebuilds them after each
// round that changed something. RemoveUnusedResults looks at usage bits alone. These routes ask
// HasSideEffects before they drop an instruction.
constexpr uint8_t P_ORDINARY = 0x03;
constexpr uint8_t P_MUST_STAY = 0x04;

bool OptimisationOff() {
    return (cg_options.switches & SW_NO_OPTIMISATION) != 0;
}

// Set by MarkRing and MarkIns when they add a mark. NeededPass clears it before each round and
// stops after a round that leaves it clear.
bool new_mark = false;

// The ring must be closed, so a temporary without aliases has to point to itself, or the walk
// would not get back to t. A need for one member keeps the definitions of its aliases too.
void MarkRing(OperandName* t) {
    OperandName* m = t;
    do {
        if ((m->t.temp_flags & VISITED) == 0) {
            m->t.temp_flags |= VISITED;
            new_mark = true;
        }
        m = m->t.alias_ring;
    } while (m != t);
}

void MarkName(OperandName* n) {
    if (n == nullptr) return;
    if (OperandName* t = TempOfAddress(n)) n = t;
    if (n->cls == N_TEMP) {
        MarkRing(n);
    } else if (n->cls == N_INDEXED) {
        // The index and base are read to form the address, so they are needed even when the
        // indexed name is the result being written.
        MarkName(n->i.index);
        MarkName(n->i.base);
    }
}

void MarkIns(Instruction* ins) {
    if ((ins->ins_flags & INS_NEEDED) == 0) {
        ins->ins_flags |= INS_NEEDED;
        new_mark = true;
    }
    for (int k = 0; k < ins->num_operands; ++k) MarkName(ins->operands[k]);
    // The result is marked as well: the sweep frees temporaries without VISITED, and a kept
    // instruction must not name a freed one.
    MarkName(ins->result);
}

bool IsNeeded(const Instruction* ins) {
    switch (ins->head.opcode) {
        case 0:
        case 42:
        case 43:
        case 44:
        case 46:
        case 55:
            return true;
        default:
            break;
    }
    if (IsCompareBranchOpcode(ins->head.opcode) || HasSideEffects(ins)) return true;
    const OperandName* r = ins->result;
    if (r == nullptr) return false;
    if (r->cls == N_MEMORY || r->cls == N_REGISTER || r->cls == N_INDEXED) return true;
    // A temporary counts only once its ring is marked. So i = i + 1, with no other reader and no
    // starting mark on i, does not keep itself alive.
    return r->cls == N_TEMP && (r->t.temp_flags & VISITED) != 0;
}

bool InScope(const BasicBlock* b, bool loops_only) {
    return !loops_only || (b->flags & IN_LOOP) != 0;
}

void NeededPass(bool loops_only, bool keep_code) {
    if (partial_started && !prefix_in_progress) return;
    bool off = OptimisationOff();
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next)
        t->t.temp_flags &= ~VISITED;
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        uint16_t u = t->t.usage;
        // Such a temporary can be reached in ways that the instructions do not show, so it starts
        // out needed whether or not an instruction names it.
        bool start = (u & (USE_ADDRESS | VAR_VOLATILE)) != 0;
        if (off && t->t.symbol != 0 && (t->t.temp_flags & TEMP_HOLDS_NAME) == 0) start = true;
        if ((off || partial_started) && (u & USE_IN_OTHER) != 0) start = true;
        if (start) MarkRing(t);
    }
    // While a prefix is generated, the rest of the routine still names
    // temporaries: whatever it names stays.
    BasicBlock* open = nullptr;
    for (BasicBlock* b = SetAsideBlocks(&open); b != nullptr || open != nullptr;
         b = b != nullptr ? b->next_block : nullptr) {
        // SetAsideBlocks gives two chains. When the first runs out, the swap moves the second into
        // b and leaves open null, so the loop ends after both.
        if (b == nullptr) std::swap(b, open);
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) {
            for (int k = 0; k < i->num_operands; ++k) MarkName(i->operands[k]);
            MarkName(i->result);
        }
    }
    if (loops_only) {
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            if (InScope(b, true)) continue;
            // Blocks outside loops are kept whole. Marking what they name keeps a value that is
            // computed in a loop and read after it.
            for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next) MarkIns(i);
        }
    }
    do {
        new_mark = false;
        // Going backwards meets a use before its definition, so a straight chain of temporaries
        // settles in one round, while a value carried round a loop can take more. The rounds end
        // because marks are only added here, never taken away.
        for (BasicBlock* b = routine.last_block; b != nullptr; b = b->prev_block) {
            if (!InScope(b, loops_only)) continue;
            for (Instruction* i = b->head.prev; !IsBlockHeader(i); i = i->head.prev) {
                // An instruction that generates no code must not keep the definitions of its
                // operands alive.
                if (keep_code && !DoesInsGenerateCode(i)) continue;
                if (IsNeeded(i)) MarkIns(i);
            }
        }
    } while (new_mark);
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        if (!InScope(b, loops_only)) continue;
        Instruction* i = b->head.next;
        while (!IsBlockHeader(i)) {
            // Read before the instruction can be freed, since the link is gone afterwards.
            Instruction* next = i->head.next;
            if ((i->ins_flags & INS_NEEDED) != 0) {
                i->ins_flags &= ~INS_NEEDED;
            } else if (keep_code) {
                MarkInsNoCode(i);
            } else {
                FreeInstruction(i);
            }
            i = next;
        }
    }
    // Loops-only marking leaves the blocks outside loops marked: clear them.
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        for (Instruction* i = b->head.next; !IsBlockHeader(i); i = i->head.next)
            i->ins_flags &= ~INS_NEEDED;
    // Instructions marked as generating no code stay in their blocks and still name their
    // temporaries, so none may be freed. The VISITED marks left behind are cleared when the next
    // pass starts.
    if (keep_code) return;
    OperandName* kept = nullptr;
    OperandName** tail = &kept;
    OperandName* t = OperandNameList(N_TEMP);
    while (t != nullptr) {
        OperandName* next = t->next;
        if ((t->t.temp_flags & VISITED) == 0) {
            FreeOperandName(t);
        } else {
            t->t.temp_flags &= ~VISITED;
            *tail = t;
            tail = &t->next;
        }
        t = next;
    }
    *tail = nullptr;
    SetOperandNameList(N_TEMP, kept);
}

// Any bit of the conflict live in the sets.
bool ConflictLiveIn(const Conflict* c, const LiveSets& live) {
    return (c->block_bit & live.within) != 0 || CrossMeets(c->cross_bits, live.cross);
}

// A conflict without bits matches no live set and would look dead, so RemoveDeadCode asks this
// first and leaves such results alone.
bool ConflictHasBits(const Conflict* c) {
    return c->block_bit != 0 || !CrossEmpty(c->cross_bits);
}

}  // namespace

// The removal passes in this file test only the P_MUST_STAY bit. Opcode 36 is picked out before
// the 5 to 41 range would claim it. Opcodes 43 and 44 lack the bit and are held back by
// HasSideEffects instead.
uint8_t OperationProperties(uint8_t opcode) {
    switch (opcode) {
        case 1:
        case 3:
            return 0x08;
        case 2:
        case 4:
            return 0x01;
        case 36:
            return 0;
        case 43:
        case 44:
            return 0x02;
        case 42:
        case 55:
            return P_MUST_STAY;
        default:
            break;
    }
    if (opcode >= 5 && opcode <= 41) return P_ORDINARY;
    if ((opcode >= 47 && opcode <= 54) || (opcode >= 56 && opcode <= 61)) return P_MUST_STAY;
    return 0;
}

bool TouchesVolatileOperand(const Instruction* ins) {
    for (int k = 0; k < ins->num_operands; ++k)
        if (IsOperandVolatile(ins->operands[k])) return true;
    return IsOperandVolatile(ins->result) != 0;
}

bool HasSideEffects(const Instruction* ins) {
    uint8_t op = ins->head.opcode;
    if (op == 43 || op == 44) return true;
    // On opcode 41 the keep flag alone does not count, but the two tests below still apply to it.
    if ((ins->ins_flags & INS_KEEP) != 0 && op != 41) return true;
    // Values on the FPU stack are addressed relative to its top, so dropping one push or pop would
    // shift the operands of later instructions.
    if (UsesFpuStack(ins) != 0) return true;
    return TouchesVolatileOperand(ins);
}

bool IsSameStorage(const OperandName* a, const OperandName* b) {
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // Any two stack candidates count as the same storage, whatever variables they stand for.
    if (IsFpuStackCandidate(a) && IsFpuStackCandidate(b)) return true;
    if (a->cls == N_MEMORY && b->cls == N_MEMORY)
        return a->v.symbol == b->v.symbol && a->v.mem_class == b->v.mem_class;
    // Two separate records with one temp_id match only if at least one of them carries ALIAS.
    if (a->cls == N_TEMP && b->cls == N_TEMP)
        return a->t.temp_id == b->t.temp_id &&
               ((a->t.temp_flags | b->t.temp_flags) & ALIAS) != 0;
    return false;
}

void MarkNeededInstructions() {
    NeededPass(false, false);
}
// Unneeded instructions stay linked and go through MarkInsNoCode, and the temporary list is left
// as it is.
void MarkNeededKeepingCode() {
    NeededPass(false, true);
}
// Only blocks flagged IN_LOOP lose instructions, but the sweep of unmarked temporaries covers the
// whole list.
void MarkNeededInLoops() {
    NeededPass(true, false);
}

// Depends on usage bits that are up to date and does not recompute them, so an instruction that
// merely fed a removed one is not found in the same walk.
void RemoveUnusedResults() {
    constexpr uint16_t kUsed = USE_IN_BLOCK | USE_IN_OTHER | USE_ADDRESS | HAS_MEMORY;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        Instruction* i = b->head.next;
        while (!IsBlockHeader(i)) {
            Instruction* next = i->head.next;
            const OperandName* r = i->result;
            if (r != nullptr && r->cls == N_TEMP && (r->t.usage & kUsed) == 0 &&
                (OperationProperties(i->head.opcode) & P_MUST_STAY) == 0 && !HasSideEffects(i))
                FreeInstruction(i);
            i = next;
        }
    }
}

// Live sets are not updated within a round. If t2 = t1 is dead, the first round removes it and
// only the second sees that the definition of t1 is dead too. Each further round has cleared at
// least one result, so the loop ends.
void RemoveDeadCode() {
    bool changed;
    do {
        changed = false;
        for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
            Instruction* i = b->head.next;
            while (!IsBlockHeader(i)) {
                Instruction* next = i->head.next;
                OperandName* r = i->result;
                Conflict* c = r != nullptr && (UsageOf(r) & USE_ADDRESS) == 0 && IsVariableName(r)
                                  ? FindConflictAt(i, r)
                                  : nullptr;
                // The live sets of the next instruction describe the point just after i; for the
                // last instruction of a block, next is the block header and its sets are used.
                if (c != nullptr && !HasSideEffects(i) && ConflictHasBits(c) &&
                    !ConflictLiveIn(c, next->head.live)) {
                    changed = true;
                    i->result = nullptr;
                    // An operation that must stay loses only its result and keeps executing.
                    if ((OperationProperties(i->head.opcode) & P_MUST_STAY) != 0) {
                        if (IsCompareBranchOpcode(i->head.opcode)) i->flags.byte = 0x22;
                    } else {
                        FreeInstruction(i);
                    }
                }
                i = next;
            }
        }
        if (!changed) break;
        // The old conflicts go first, then usage, block def/use, cross-block and per-instruction
        // liveness are rebuilt in that order, each step ahead of those that build on it.
        FreeAllConflicts();
        ResetTempUsage(0);
        ComputeBlockDefUse();
        ComputeCrossBlockLiveness(true);
        ComputeLiveRegistersPerInstruction(0);
    } while (changed);
}

// The instruction passed in is never deleted itself. Given the head of a block's ring, as
// RemoveNullInstructions does, the walk covers the entire block.
void DeleteNoCodeInstructionsAfter(Instruction* from) {
    Instruction* i = from->head.next;
    while (!IsBlockHeader(i)) {
        Instruction* next = i->head.next;
        uint8_t op = i->head.opcode;
        if (op >= 1 && op <= 46 && !DoesInsGenerateCode(i) && !HasSideEffects(i))
            FreeInstruction(i);
        i = next;
    }
}

void RemoveNullInstructions() {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        DeleteNoCodeInstructionsAfter(BlockRing(b));
}
