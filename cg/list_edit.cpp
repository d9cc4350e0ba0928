// Instruction-list editing, work lists and the list sort.  The upkeep of
// conflicts and live sets joins these routines with the register
// allocator.
#include "cg/list_edit.h"

#include <initializer_list>

#include "cg/allocation.h"
#include "cg/blocks.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"

namespace {

// Edits the instruction rings of the routine's blocks and keeps ids, line numbers, stack levels
// and live ranges in step. A ring closes through its block header, so appending to a block is
// linking before its header. While live_valid is set, inserting and replacing also collect the
// conflicts whose ranges begin or end at the edited place, move those ends and have live
// information recomputed; plain unlinking does not. The work lists and the sort of linked records
// are independent of this.
void LinkBefore(Instruction* existing, Instruction* ins) {
    ins->head.prev = existing->head.prev;
    ins->head.next = existing;
    existing->head.prev->head.next = ins;
    existing->head.prev = ins;
}

// The block a header-terminated ring belongs to: walk to its header.
BasicBlock* BlockOf(Instruction* ins) {
    while (!IsBlockHeader(ins)) ins = ins->head.next;
    // The header on the ring is the block itself, so its address serves as the block's.
    return reinterpret_cast<BasicBlock*>(ins);
}

// For an empty block this is the header, so callers test IsBlockHeader before using the result as
// an instruction.
Instruction* First(BasicBlock* block) {
    return block->head.next;
}

// Reaches the link field by its byte offset, which lets the sort handle any record type. The
// reference lets callers write the link too.
void*& Link(void* record, size_t offset) {
    return *reinterpret_cast<void**>(static_cast<char*>(record) + offset);
}

// Sorts by relinking alone, so it needs no array; count must be the length of the list. When
// before(a, b) is false, the record from the second half goes first, so equal records can change
// their order.
void* MergeSort(void* head, size_t count, size_t offset, SortBefore before) {
    if (count < 2) return head;
    size_t half = count / 2;
    void* last_of_first = head;
    for (size_t i = 1; i < half; ++i) last_of_first = Link(last_of_first, offset);
    void* second = Link(last_of_first, offset);
    Link(last_of_first, offset) = nullptr;
    void* a = MergeSort(head, half, offset, before);
    void* b = MergeSort(second, count - half, offset, before);
    void* merged = nullptr;
    void** tail = &merged;
    while (a != nullptr && b != nullptr) {
        void** take = before(a, b) ? &a : &b;
        *tail = *take;
        // tail moves into the taken record's link field, and the list then advances through that
        // same field before the next round overwrites it.
        tail = &Link(*take, offset);
        *take = Link(*take, offset);
    }
    *tail = a != nullptr ? a : b;
    return merged;
}

// Gap passes: the gap halves, plus one on every second step, until a pass
// with gap 1 has finished.
void GapSort(void** items, size_t count, SortBefore before) {
    size_t gap = count / 2;
    bool add = false;
    while (gap > 0) {
        bool swapped;
        // Passes repeat until one swaps nothing. That end is reached only if before answers false
        // for equal items.
        do {
            swapped = false;
            for (size_t i = 0; i + gap < count; ++i) {
                if (before(items[i + gap], items[i])) {
                    void* t = items[i];
                    items[i] = items[i + gap];
                    items[i + gap] = t;
                    swapped = true;
                }
            }
        } while (swapped);
        if (gap == 1) break;
        // For 20 items the gaps are 10, 5, 3 and 1.
        gap = gap / 2 + (add ? 1 : 0);
        add = !add;
    }
}

// The conflicts one edit touches: those whose first or last instruction
// is one of the two instructions, with the instruction they came through.
struct Touched {
    Conflict* conflict;
    uint8_t through;  // 1 the first instruction, 2 the second
};
struct TouchTable {
    Touched entries[11];
    int count;
};

void TouchName(TouchTable& table, OperandName* n, const Instruction* a, const Instruction* b,
               uint8_t flag) {
    // An indexed name counts through the variable that serves as its index.
    if (n != nullptr && n->cls == N_INDEXED) n = n->i.index;
    OperandName* var = VariableOf(n);
    if (var == nullptr) return;
    for (Conflict* c = var->v.conflicts; c != nullptr; c = c->next_of_name) {
        // Only the variable's first conflict with an end at a or b is taken. If another operand
        // already brought it in, it just gains the flag.
        if (c->first != a && c->first != b && c->last != a && c->last != b) continue;
        for (int k = 0; k < table.count; ++k) {
            if (table.entries[k].conflict == c) {
                table.entries[k].through |= flag;
                return;
            }
        }
        if (table.count < 11) table.entries[table.count++] = {c, flag};
        return;
    }
}

// Headers have no operands and are skipped. ReplaceInstruction passes one instruction twice, which
// only sets flag 1 again.
TouchTable CollectTouched(const Instruction* first, const Instruction* second) {
    TouchTable table{};
    for (const Instruction* ins : {first, second}) {
        if (ins == nullptr || IsBlockHeader(ins)) continue;
        uint8_t flag = ins == first ? 1 : 2;
        for (int k = 0; k < ins->num_operands; ++k)
            TouchName(table, ins->operands[k], first, second, flag);
        TouchName(table, ins->result, first, second, flag);
    }
    return table;
}

// After `ins` went in before (or after) `existing`: a range that ended
// (began) at `existing` without `existing` naming it now ends (begins) at
// `ins`, one that began (ended) there starts (ends) at `ins`; then the
// live sets of the two are recomputed.
void KeepRangesAcrossInsert(Instruction* ins, Instruction* existing, bool before) {
    TouchTable table = CollectTouched(ins, existing);
    for (int k = 0; k < table.count; ++k) {
        Touched& t = table.entries[k];
        // Flag 1 stands for ins here: a range moves onto ins only if ins names the variable.
        if ((t.through & 1) == 0) continue;
        Conflict* c = t.conflict;
        Instruction*& unnamed_end = before ? c->last : c->first;
        Instruction*& other_end = before ? c->first : c->last;
        // When ins goes in before existing and has taken over the last use of a variable, the
        // range now ends at ins. If existing still names the variable, the end stays where it is.
        if (unnamed_end == existing && !InsNamesVariable(existing, c->name)) unnamed_end = ins;
        if (other_end == existing) other_end = ins;
    }
    ins->head.state = 0;
    if (!IsBlockHeader(existing)) existing->head.state = 0;
    // A header is no instruction to recompute, so an insertion at the end of a block covers ins
    // alone.
    if (before)
        UpdateLiveInfoAt(ins, IsBlockHeader(existing) ? ins : existing);
    else
        UpdateLiveInfoAt(existing, ins);
}

}  // namespace

void InsertInstructionBefore(Instruction* existing, Instruction* ins) {
    LinkBefore(existing, ins);
    if (IsBlockHeader(existing)) {
        // A header carries no instruction fields: number after the new
        // instruction's predecessor.
        ins->head.line_num = 0;
        ins->id = IsBlockHeader(ins->head.prev) ? 0 : ins->head.prev->id;
    } else {
        // ins now comes first in the code of that source line, so the line number moves to it.
        ins->head.line_num = existing->head.line_num;
        existing->head.line_num = 0;
        // ins takes over the id and RenumberFrom raises what follows: with existing at 20 and its
        // successor at 30, ins gets 20, existing 21, and 30 stays.
        ins->id = existing->id;
        // Entry and exit get the same level, so ins is recorded as leaving the stack level
        // unchanged.
        ins->stk_entry = ins->stk_exit = existing->stk_entry;
        ins->sequence = existing->sequence;
    }
    RenumberFrom(ins);
    if (live_valid) KeepRangesAcrossInsert(ins, existing, true);
}

void InsertInstructionAfter(Instruction* existing, Instruction* ins) {
    LinkBefore(existing->head.next, ins);
    ins->head.line_num = 0;
    ins->id = existing->id;
    // An instruction with opcode 0 and nop flag 0x04 gives way to the new one, which inherits its
    // line number.
    if (!IsBlockHeader(existing) && existing->head.opcode == 0 &&
        (existing->flags.nop_flags & 0x04) != 0) {
        // The predecessor is fetched before the free and stands in for existing from then on. It
        // may be the block header, hence the fresh tests below.
        Instruction* before = existing->head.prev;
        ins->head.line_num = existing->head.line_num;
        existing->head.line_num = 0;
        FreeInstruction(existing);
        existing = before;
    }
    if (!IsBlockHeader(existing)) {
        ins->stk_entry = ins->stk_exit = existing->stk_exit;
        ins->sequence = existing->sequence;
    }
    // Starting at existing raises ins above the id they share: 20 gives 21. A header would make
    // RenumberFrom renumber the whole routine, so ins is the start then.
    RenumberFrom(IsBlockHeader(existing) ? ins : existing);
    if (live_valid) KeepRangesAcrossInsert(ins, existing, false);
}

void ReplaceInstruction(Instruction* old_ins, Instruction* ins) {
    // ins stands right behind the old instruction and takes its id, so the numbering needs no
    // repair.
    LinkBefore(old_ins->head.next, ins);
    ins->stk_entry = old_ins->stk_entry;
    ins->stk_exit = old_ins->stk_exit;
    ins->sequence = old_ins->sequence;
    ins->head.line_num = old_ins->head.line_num;
    ins->id = old_ins->id;
    ins->head.state = 0;
    old_ins->head.line_num = 0;
    if (!live_valid) {
        FreeInstruction(old_ins);
        return;
    }
    ins->head.live = old_ins->head.live;
    // The operands are collected while the old instruction can still be read; after the free,
    // old_ins serves only as an address to compare.
    TouchTable table = CollectTouched(old_ins, old_ins);
    BasicBlock* block = BlockOf(ins);
    FreeInstruction(old_ins);
    for (int k = 0; k < table.count; ++k) {
        Conflict* c = table.entries[k].conflict;
        if (c->first == old_ins) c->first = ins;
        if (c->last == old_ins) c->last = ins;
        if (InsNamesVariable(ins, c->name)) continue;
        // The name left the instruction: widen the range to the whole block.
        if (c->first == ins) c->first = First(block);
        if (c->last == ins) c->last = block->head.prev;
    }
    // A widened range can reach any instruction of the block, so the recomputation runs to its
    // last one.
    UpdateLiveInfoAt(BlockRing(block), block->head.prev);
}

// Neither frees the instruction nor adjusts ids or ranges. It must be on a ring, since both
// neighbours are written through.
void UnlinkInstruction(Instruction* ins) {
    ins->head.prev->head.next = ins->head.next;
    ins->head.next->head.prev = ins->head.prev;
    ins->head.prev = ins->head.next = nullptr;
}

int32_t RenumberInstructions() {
    int64_t count = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        count += CountBlockInstructions(b);
    // Steps of 10 leave nine free ids between neighbours, so RenumberFrom can usually stop early.
    // Three instructions get 0, 10 and 20, and the routine returns 30.
    int32_t step = 10;
    // count is 64 bits wide, so the product can be tested before any 32-bit id overflows.
    if (count * 10 > INT32_MAX) {
        ReportInternalError(69);
        step = 1;
    }
    int32_t id = 0;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* i = First(b); !IsBlockHeader(i); i = i->head.next) {
            i->id = id;
            id += step;
        }
    }
    return id;
}

// Raises the following numbers by one only as far as needed.
void RenumberFrom(Instruction* ins) {
    if (IsBlockHeader(ins)) {
        RenumberInstructions();
        return;
    }
    int32_t n = ins->id;
    BasicBlock* block = BlockOf(ins);
    Instruction* i = ins->head.next;
    for (;;) {
        if (IsBlockHeader(i)) {
            block = block->next_block;
            // Ids rise across block borders, so the raise carries on into the next block; an empty
            // block is passed over by the header test.
            if (block == nullptr) return;
            i = First(block);
            continue;
        }
        ++n;
        // The first id that is already high enough ends the work, as those after it are in order.
        if (n <= i->id) return;
        i->id = n;
        i = i->head.next;
    }
}

uint32_t CountBlockInstructions(const BasicBlock* block) {
    uint32_t n = 0;
    for (const Instruction* i = block->head.next; !IsBlockHeader(i); i = i->head.next) ++n;
    return n;
}

void ClearInstructionFlags(uint8_t bits) {
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block) {
        for (Instruction* i = First(b); !IsBlockHeader(i); i = i->head.next)
            i->ins_flags &= static_cast<uint8_t>(~bits);
    }
}

WorkList* NewWorkList() {
    auto* list = static_cast<WorkList*>(AllocCgMemory(sizeof(WorkList)));
    list->first = nullptr;
    return list;
}
bool IsWorkListEmpty(const WorkList* list) {
    return list->first == nullptr;
}
// Items come back last in, first out. A null item must not be pushed: PopWork would return it as
// if the list were empty, and FreeWorkList would stop there.
void PushWork(WorkList* list, void* item) {
    auto* cell = static_cast<WorkCell*>(AllocCgMemory(sizeof(WorkCell)));
    cell->item = item;
    cell->next = list->first;
    list->first = cell;
}
void* PopWork(WorkList* list) {
    WorkCell* cell = list->first;
    if (cell == nullptr) return nullptr;
    list->first = cell->next;
    void* item = cell->item;
    FreeCgMemory(cell, sizeof(WorkCell));
    return item;
}
// Frees the cells and the list but not the items they point to.
void FreeWorkList(WorkList* list) {
    while (PopWork(list) != nullptr) {
    }
    FreeCgMemory(list, sizeof(WorkList));
}

void* SortLinkedList(void* head, size_t link_offset, SortBefore before) {
    size_t count = 0;
    for (void* r = head; r != nullptr; r = Link(r, link_offset)) ++count;
    if (count < 2) return head;
    // In this mode a failed allocation answers null, which selects the merge sort below. The
    // previous mode is put back before returning.
    uint8_t mode = SetMemoryRecoveryMode(kRecoverNull);
    auto** items = static_cast<void**>(AllocCgMemory(count * sizeof(void*)));
    if (items != nullptr) {
        size_t i = 0;
        for (void* r = head; r != nullptr; r = Link(r, link_offset)) items[i++] = r;
        GapSort(items, count, before);
        // The links are rewritten from the sorted array and the last one cleared. The first record
        // may be a different one now, so the caller must keep the returned head.
        for (i = 0; i + 1 < count; ++i) Link(items[i], link_offset) = items[i + 1];
        Link(items[count - 1], link_offset) = nullptr;
        head = items[0];
        FreeCgMemory(items, count * sizeof(void*));
    } else {
        head = MergeSort(head, count, link_offset, before);
    }
    SetMemoryRecoveryMode(mode);
    return head;
}
