// Removal of implied null tests: a compare of a pointer with zero is
// dropped when the pointer is dereferenced on every path anyway, before
// anything may change it.
//
// Requires: the flow graph with resolved edges.  Invalidates: the flow
// graph (cleaned up when a block changed).  Before: t = [p]; if p == 0
// goto A else B.  After: t = [p]; goto B.
#include "cg/blocks.h"
#include "cg/flow_edit.h"
#include "cg/list_edit.h"
#include "cg/options.h"
#include "cg/types.h"
#include "cg/x86/back_end.h"
#include "cg/x86/core_services.h"

namespace {

constexpr uint32_t kNoNullTests = 0x00040000;
constexpr uint8_t kIndirectCall = 42, kCall = 55;
constexpr uint8_t kCompareFirst = 49, kCompareLast = 54;
// Blocks reached from a zero successor (flags2 0x08: block flag 0x0800).
constexpr uint8_t kReached = 0x08;
constexpr uint32_t kReachedFlag = 0x0800;

bool IsZeroConstant(const OperandName* n) {
    return n != nullptr && n->cls == N_CONSTANT && n->c.const_kind == 0 && n->c.value != nullptr &&
           n->c.int_low == 0 && n->c.int_high == 0 && n->type_class != TypeClass::FS &&
           n->type_class != TypeClass::FD && n->type_class != TypeClass::FL;
}

bool Dereferences(const Instruction* ins, const OperandName* x) {
    auto through = [x](const OperandName* op) {
        return op != nullptr && op->cls == N_INDEXED && op->i.index == x && op->i.base == nullptr;
    };
    for (int i = 0; i < ins->num_operands; ++i)
        if (through(ins->operands[i])) return true;
    return through(ins->result);
}

bool CrossesBlocks(const OperandName* x) {
    const uint16_t usage = x->cls == N_MEMORY ? x->v.usage : x->cls == N_TEMP ? x->t.usage : 0;
    return (usage & USE_IN_OTHER) != 0;
}

enum class PathEnd { kDereferenced, kFailed, kBlockEnd };

// One block's instructions from `from` on, forwards or backwards.  Going
// backwards the compared value is the one written last, so a write ends
// the path before its own operands are looked at.
PathEnd WalkBlock(Instruction* from, bool forward, const OperandName* x) {
    for (Instruction* i = from; !IsBlockHeader(i); i = forward ? i->head.next : i->head.prev) {
        if (!forward && InstructionMayModify(i, x)) return PathEnd::kFailed;
        if (Dereferences(i, x)) return PathEnd::kDereferenced;
        if (forward && InstructionMayModify(i, x)) return PathEnd::kFailed;
    }
    return PathEnd::kBlockEnd;
}

// Whether every path from the compare dereferences x before modifying it.
bool SearchPaths(BasicBlock* start, Instruction* compare, bool forward, const OperandName* x) {
    ClearBlockFlags(BLOCK_VISITED);
    WorkList* work = NewWorkList();
    start->flags |= BLOCK_VISITED;
    bool ok = true;
    BasicBlock* b = start;
    Instruction* from = forward ? compare->head.next : compare->head.prev;
    for (;;) {
        const PathEnd end = WalkBlock(from, forward, x);
        if (end == PathEnd::kFailed) {
            ok = false;
            break;
        }
        if (end == PathEnd::kBlockEnd) {
            const bool stuck = forward ? (b->cls & RETURN) != 0 || b->edge_count == 0
                                       : b == routine.blocks || b->in_edges == nullptr;
            if (stuck || !CrossesBlocks(x)) {
                ok = false;
                break;
            }
            auto push = [&](BasicBlock* next) {
                if (next == nullptr || (next->flags & BLOCK_VISITED)) return;
                next->flags |= BLOCK_VISITED;
                PushWork(work, next);
            };
            if (forward) {
                for (uint32_t e = 0; e < b->edge_count; ++e)
                    push(b->edges[e].flags & DEST_IS_RESOLVED ? b->edges[e].destination.block
                                                              : nullptr);
            } else {
                for (BlockEdge* e = b->in_edges; e != nullptr; e = e->next_source) push(e->source);
            }
        }
        if (IsWorkListEmpty(work)) break;
        b = static_cast<BasicBlock*>(PopWork(work));
        from = forward ? b->head.next : b->head.prev;
    }
    FreeWorkList(work);
    ClearBlockFlags(BLOCK_VISITED);
    return ok;
}

// Whether a call or an instruction with side effects can be reached from
// the block: then the fault the dereference would give comes too late.
bool ReachesSideEffects(BasicBlock* from) {
    ClearBlockFlags(kReachedFlag);
    WorkList* work = NewWorkList();
    from->flags2 |= kReached;
    PushWork(work, from);
    bool found = false;
    while (!found && !IsWorkListEmpty(work)) {
        auto* b = static_cast<BasicBlock*>(PopWork(work));
        for (Instruction* i = b->head.next; !IsBlockHeader(i) && !found; i = i->head.next)
            found = i->head.opcode == kCall || i->head.opcode == kIndirectCall || HasSideEffects(i);
        for (uint32_t e = 0; e < b->edge_count; ++e) {
            if ((b->edges[e].flags & DEST_IS_RESOLVED) == 0) continue;
            BasicBlock* next = b->edges[e].destination.block;
            if (next->flags2 & kReached) continue;
            next->flags2 |= kReached;
            PushWork(work, next);
        }
    }
    FreeWorkList(work);
    return found;
}

bool RemoveImpliedTest(BasicBlock* b) {
    if ((b->cls & CONDITIONAL) == 0 || b->edge_count < 2) return false;
    Instruction* compare = b->head.prev;
    if (IsBlockHeader(compare)) return false;
    const uint8_t op = compare->head.opcode;
    if (op < kCompareFirst || op > kCompareLast || (op != O_EQ && op != O_NE)) return false;
    const OperandName* x = nullptr;
    if (IsZeroConstant(compare->operands[1]))
        x = compare->operands[0];
    else if (IsZeroConstant(compare->operands[0]))
        x = compare->operands[1];
    if (x == nullptr || x->cls == N_CONSTANT) return false;
    const uint32_t true_edge = compare->flags.byte & 0x0f, false_edge = compare->flags.byte >> 4;
    const uint32_t nonzero = op == O_EQ ? false_edge : true_edge;
    const uint32_t zero = op == O_EQ ? true_edge : false_edge;
    if (nonzero >= b->edge_count || zero >= b->edge_count) return false;
    BasicBlock* zero_block =
        b->edges[zero].flags & DEST_IS_RESOLVED ? b->edges[zero].destination.block : nullptr;
    bool ok = SearchPaths(b, compare, true, x);
    if (!ok || (zero_block != nullptr && ReachesSideEffects(zero_block)))
        ok = SearchPaths(b, compare, false, x);
    if (!ok) return false;
    MakeBlockJumpTo(b, compare, nonzero);
    return true;
}

}  // namespace

void OptimizeConditionCodes() {
    if (cg_options.switches & (SW_NO_OPTIMISATION | kNoNullTests)) return;
    bool changed = false;
    for (BasicBlock* b = routine.blocks; b != nullptr; b = b->next_block)
        changed |= RemoveImpliedTest(b);
    ClearBlockFlags(kReachedFlag);
    if (changed) CleanUpFlowGraph();
}
