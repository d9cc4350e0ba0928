// Frame items of the 386 target: slot placement, the order of temporaries
// in the frame, parameter homes stored by pushes, the offsets of pushed and
// stacked slots once the prologue is known, and shrink wrapping of
// callee-saved registers into the narrowest enclosing pair of blocks.
#include "cg/x86/frame_layout.h"

#include <vector>

#include "cg/blocks.h"
#include "cg/cost_weights.h"
#include "cg/internal_errors.h"
#include "cg/list_edit.h"
#include "cg/names.h"
#include "cg/options.h"
#include "cg/x86/back_end.h"
#include "cg/x86/register_model.h"
#include "cg/x86/selection.h"

namespace {

constexpr uint32_t kSwNoShrinkWrapOrBias = 0x80000000;
constexpr uint32_t kSwShrinkWrap = 0x8000;
constexpr uint32_t IE_MOVED_SAVE_REACHES_RETURN = 140;

bool IsUnalignedEspFrame() {
    return (proc_frame.frame_flags & (FRAME_ON_ESP | FRAME_REALIGNED)) == FRAME_ON_ESP;
}

bool IsOwnMaster(const OperandName* temp) {
    return (temp->t.temp_flags & ALIAS) == 0;
}

// Every other member of the alias ring gets the temporary's location and
// the given flags.
void SpreadOverAliases(OperandName* temp, uint16_t usage, uint16_t flags) {
    for (OperandName* n = temp->t.alias_ring; n != nullptr && n != temp; n = n->t.alias_ring) {
        n->t.location = temp->t.location;
        n->t.usage |= usage;
        n->t.temp_flags |= flags;
    }
}

}  // namespace

uint32_t RoundFrameSize(uint32_t size) {
    uint32_t rounded = (size + 3) & ~3u;
    return rounded < 4 ? 4 : rounded;
}

void PlaceTempInFrame(OperandName* temp, int32_t size) {
    int32_t before = static_cast<int32_t>(proc_frame.locals_size);
    proc_frame.locals_size += static_cast<uint32_t>(size);
    temp->t.location = -(before + size) - static_cast<int32_t>(proc_frame.temp_base);
}

bool OrderFrameItems(const OperandName* a, const OperandName* b) {
    bool a8 = (a->t.temp_flags2 & 0x02) != 0;
    bool b8 = (b->t.temp_flags2 & 0x02) != 0;
    if (a8 != b8) {
        bool realigned = (proc_frame.frame_flags & FRAME_REALIGNED) != 0;
        return realigned ? b8 : a8;
    }
    if (a->size != b->size) return a->size < b->size;
    if (a->t.temp_id == b->t.temp_id) return a->t.offset > b->t.offset;
    return false;
}

// Register parameters stored to their homes at entry become pushes in the
// prologue: each such move is marked (state 1) and its slot lies just below
// the locals, the first parameter's the higher.
void TurnEntryStoresIntoPushes() {
    if (proc_frame.in_pieces) return;
    if (cost_model.store_cost[4] <= cost_model.save_cost[4]) return;
    BasicBlock* first = routine.blocks;
    if (first == nullptr) return;
    int32_t running = 0;
    for (Instruction* ins = first->head.next; !IsBlockHeader(ins); ins = ins->head.next) {
        if ((proc_frame.entry_attributes & ENTRY_PROLOGUE_DONE) != 0) return;
        if (!DoesInsGenerateCode(ins)) continue;
        if (ins->head.opcode != 41 || UsesCatchAllCompareEntry(ins)) return;
        OperandName* op = ins->operands[0];
        OperandName* res = ins->result;
        if (op == nullptr || op->cls != N_REGISTER) return;
        if (op->type_class >= TypeClass::FS && op->type_class <= TypeClass::FL) return;
        if (res == nullptr || res->cls != N_TEMP || res->size != 4 || !IsOwnMaster(res)) return;
        uint32_t slot = RoundFrameSize(static_cast<uint32_t>(res->size));
        running -= static_cast<int32_t>(slot);
        if ((res->t.usage & HAS_MEMORY) == 0) {
            proc_frame.push_adjust += slot;
            res->t.location = -static_cast<int32_t>(proc_frame.push_adjust);
            res->t.usage |= HAS_MEMORY;
            ShareSlotWithAliases(res);
        } else if (res->t.location != running) {
            return;
        }
        // The prologue pushes the register instead.
        ins->head.state = 1;
        MarkInsNoCode(ins);
    }
}

void PropagateSlotOffset(OperandName* temp) {
    if ((temp->t.temp_flags & PUSH_LOCAL) != 0) return;
    temp->t.location -= static_cast<int32_t>(proc_frame.locals_size + proc_frame.temp_base);
    temp->t.usage |= HAS_MEMORY;
    temp->t.temp_flags |= PUSH_LOCAL;
    SpreadOverAliases(temp, HAS_MEMORY, PUSH_LOCAL);
}

bool IsEspFrameName(const OperandName* name) {
    if ((proc_frame.frame_flags & FRAME_ON_ESP) == 0) return false;
    return (proc_frame.frame_flags & FRAME_REALIGNED) == 0 ||
           (name->t.temp_flags & STACK_PARM) == 0;
}

int32_t GetFrameOffsetOfName(const OperandName* name) {
    if (IsEspFrameName(name))
        return name->t.location +
               static_cast<int32_t>(proc_frame.locals_size + proc_frame.push_adjust) +
               proc_frame.push_depth;
    return name->t.location - proc_frame.save_bytes;
}

void AdjustPushedSlotOffsets() {
    for (OperandName* t = OperandNameList(N_TEMP); t != nullptr; t = t->next) {
        if ((t->t.usage & HAS_MEMORY) != 0 && (t->t.temp_flags & STACK_PARM) != 0)
            t->t.location += static_cast<int32_t>(proc_frame.pushed_bytes);
    }
}

// The stack-slot layout's view of a slot: its location from the frame base.
int32_t GetSlotFrameOffset(const OperandName* temp) {
    return temp->t.location + static_cast<int32_t>(proc_frame.temp_base);
}

RegisterSet HookParmRegister(RegisterSet reg) {
    return reg;
}

// ---- Shrink wrapping

RegisterSet SaveOrderRegister(int i) {
    using namespace reg;
    static constexpr RegisterSet kOrder[kSaveOrderCount] = {EAX, EBX, ECX, EDX, ESI, EDI,
                                                            DS,  ES,  FS,  GS,  SS,  EBP};
    return kOrder[i];
}

uint32_t CountSavedRegisters(RegisterSet set) {
    uint32_t n = 0;
    for (int i = 0; i < kSaveOrderCount; ++i)
        if ((SaveOrderRegister(i) & set) != 0) ++n;
    return n;
}

uint32_t CountBlocks() {
    uint32_t n = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) ++n;
    return n;
}

uint32_t SumBlockSetWeight(const DominatorSet& set) {
    uint32_t n = 0;
    for (uint32_t word : set.bits) n += CountBits(word);
    return n;
}

namespace {

bool NameHoldsRegister(const OperandName* name, RegisterSet reg) {
    if (name == nullptr) return false;
    if (name->cls == N_REGISTER) return (name->r.regs & reg) != 0;
    if (name->cls == N_INDEXED)
        return NameHoldsRegister(name->i.index, reg) || NameHoldsRegister(name->i.base, reg);
    return false;
}

bool InSet(const DominatorSet& set, const BasicBlock* block) {
    for (int w = 0; w < 8; ++w)
        if ((set.bits[w] & block->dom_id.bits[w]) != 0) return true;
    return false;
}

std::vector<BasicBlock*> ListBlocksInArray() {
    std::vector<BasicBlock*> blocks;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) blocks.push_back(b);
    return blocks;
}

struct ShrinkWrapRecord {
    RegisterSet reg;
    DominatorSet dom;   // blocks dominating every use
    DominatorSet post;  // blocks post-dominating every use
    BasicBlock* save_block;
    BasicBlock* restore_block;
};

void IntersectUseDominators(ShrinkWrapRecord& rec, const std::vector<BasicBlock*>& blocks) {
    for (DominatorSet* s : {&rec.dom, &rec.post})
        for (uint32_t& w : s->bits) w = ~0u;
    for (BasicBlock* b : blocks) {
        if (!RegisterUsedInBlock(b, rec.reg)) continue;
        for (int w = 0; w < 8; ++w) {
            rec.dom.bits[w] &= b->dom.bits[w];
            rec.post.bits[w] &= b->dom_post.bits[w];
        }
    }
}

bool IsEligibleBlock(const BasicBlock* b) {
    // The core keeps no further per-block exclusion: only flag 0x0100
    // (bit 0 of the second flag byte) bars a block.
    return (b->flags2 & 0x01) == 0;
}

bool Dominates(const BasicBlock* a, const BasicBlock* b) {
    return InSet(b->dom, a);
}
bool PostDominates(const BasicBlock* a, const BasicBlock* b) {
    return InSet(b->dom_post, a);
}

bool IsValidSaveRestorePair(BasicBlock* s, BasicBlock* r, const ShrinkWrapRecord& rec) {
    if (!InSet(rec.dom, s) || !InSet(rec.post, r)) return false;
    if (!Dominates(s, r) || !PostDominates(r, s)) return false;
    if ((r->cls & CONDITIONAL) != 0 || (r->flags & BLOCK_SHRINK_WRAPPED) != 0) return false;
    if (!IsEligibleBlock(s) || !IsEligibleBlock(r)) return false;
    for (int i = 0; i < proc_frame.moved_count; ++i) {
        const MovedSave& m = proc_frame.moved_saves[i];
        if (s == m.save_block && r == m.restore_block) continue;
        if (s == m.save_block || s == m.restore_block || r == m.save_block || r == m.restore_block)
            return false;
        bool inside = Dominates(s, m.save_block) && PostDominates(r, m.restore_block);
        bool outside = Dominates(m.save_block, s) && PostDominates(m.restore_block, r);
        if (!inside && !outside) return false;
    }
    return true;
}

// Blocks between a moved save and its restore are entered 4 bytes deeper.
void MarkShrinkWrapRegion(BasicBlock* s, BasicBlock* r) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) b->flags2 &= ~0x08;
    s->flags |= BLOCK_SHRINK_WRAPPED;
    r->flags |= BLOCK_SHRINK_WRAPPED;
    if (s == r) return;
    std::vector<BasicBlock*> work;
    r->stack_depth += 4;
    r->flags2 |= 0x08;
    for (uint32_t e = 0; e < s->edge_count; ++e)
        if ((s->edges[e].flags & DEST_IS_RESOLVED) != 0)
            work.push_back(s->edges[e].destination.block);
    while (!work.empty()) {
        BasicBlock* b = work.back();
        work.pop_back();
        if (b == nullptr || (b->flags2 & 0x08) != 0) continue;
        if ((b->cls & RETURN) != 0) {
            ReportInternalError(IE_MOVED_SAVE_REACHES_RETURN);
            continue;
        }
        b->flags2 |= 0x08;
        b->stack_depth += 4;
        for (uint32_t e = 0; e < b->edge_count; ++e)
            if ((b->edges[e].flags & DEST_IS_RESOLVED) != 0)
                work.push_back(b->edges[e].destination.block);
    }
}

Instruction* MakeSavePushOrPop(uint8_t opcode, RegisterSet reg) {
    TypeClass cls = IsSegmentRegisterSet(reg) ? TypeClass::U2 : TypeClass::U4;
    OperandName* name = MakeRegName(reg);
    Instruction* ins = opcode == 43 ? MakeInstruction(43, name, nullptr, nullptr, cls, cls, 1)
                                    : MakeInstruction(44, nullptr, nullptr, name, cls, cls, 0);
    return ins;
}

}  // namespace

bool RegisterUsedInBlock(const BasicBlock* block, RegisterSet reg) {
    const Instruction* ring = reinterpret_cast<const Instruction*>(block);
    for (const Instruction* ins = ring->head.next; ins != ring; ins = ins->head.next) {
        if (NameHoldsRegister(ins->result, reg) || NameHoldsRegister(ins->zap, reg)) return true;
        for (int k = 0; k < ins->num_operands && k < kMaxOperands; ++k)
            if (NameHoldsRegister(ins->operands[k], reg)) return true;
    }
    return false;
}

RegisterSet ShrinkWrapSavedRegisters(RegisterSet save_set) {
    if ((cg_options.switches & kSwShrinkWrap) == 0 ||
        (cg_options.switches & kSwNoShrinkWrapOrBias) != 0 || !IsUnalignedEspFrame() ||
        (proc_frame.frame_flags & FRAME_BODY_PUSHES) != 0 || CountBlocks() > 256 ||
        !ComputeDominators())
        return RemoveMovedSaves(save_set);
    std::vector<BasicBlock*> blocks = ListBlocksInArray();
    for (int i = 0; i < kSaveOrderCount; ++i) {
        RegisterSet reg = SaveOrderRegister(i);
        if ((save_set & reg) == 0 || reg == reg::EBP || (proc_frame.moved & reg) != 0) continue;
        if (proc_frame.moved_count == kMaxMovedSaves) break;
        ShrinkWrapRecord rec{};
        rec.reg = reg;
        IntersectUseDominators(rec, blocks);
        uint32_t best = 0;
        for (BasicBlock* s : blocks)
            for (BasicBlock* r : blocks) {
                if (!IsValidSaveRestorePair(s, r, rec)) continue;
                uint32_t weight = SumBlockSetWeight(s->dom) + SumBlockSetWeight(r->dom_post);
                if (weight > best) {
                    best = weight;
                    rec.save_block = s;
                    rec.restore_block = r;
                }
            }
        if (best == 0 || rec.save_block == routine.blocks || (rec.restore_block->cls & RETURN) != 0)
            continue;
        Instruction* push = MakeSavePushOrPop(43, reg);
        InsertInstructionBefore(rec.save_block->head.next, push);
        SelectEntryWithSwap(push, nullptr, 0);
        Instruction* pop = MakeSavePushOrPop(44, reg);
        InsertInstructionAfter(rec.restore_block->head.prev, pop);
        SelectEntryWithSwap(pop, nullptr, 0);
        proc_frame.moved |= reg;
        proc_frame.moved_saves[proc_frame.moved_count++] = {reg, rec.save_block, rec.restore_block};
        MarkShrinkWrapRegion(rec.save_block, rec.restore_block);
    }
    return RemoveMovedSaves(save_set);
}

RegisterSet RemoveMovedSaves(RegisterSet save_set) {
    return save_set & ~proc_frame.moved;
}
