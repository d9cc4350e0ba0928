// The rules that run on the object-code queue as records arrive at its
// newest end and before they leave from its oldest: merging of labels at
// one place, jumps to the next label, jncc for jcc over jmp, jumps to a
// return replaced by the return, and at the head the short-jump choice.
// Each driver repeats while its pass changes something; killed entries are
// freed after the pass.
//
//   jcc E; jmp M; E:   ->   jncc M; E:
#include <cstring>

#include "cg/labels.h"
#include "cg/options.h"
#include "cg/x86/code_queue.h"

namespace {

LabelHandle* FirstLabel(const QueueEntry* entry) {
    return RecordLabel(&entry->rec);
}

bool ChainHasUnique(const QueueEntry* entry) {
    for (LabelHandle* l = FirstLabel(entry); l != nullptr; l = l->next_here)
        if (IsUniqueLabel(l)) return true;
    return false;
}

// True when the reference entry jumps to a label that `entry` places.
bool RefersToEntry(const QueueEntry* ref, const QueueEntry* entry) {
    LabelHandle* label = RecordLabel(&ref->rec);
    return label != nullptr && label->ins == entry;
}

bool IsJumpClass(const QueueEntry* e, uint8_t cls) {
    return e != nullptr && EntryClass(e) == cls;
}

bool IsPopping(const QueueEntry* e) {
    return (e->rec.cls & OC_POPPING) != 0;
}

bool IsFar(const QueueEntry* e) {
    return (e->rec.cls & OC_FAR) != 0;
}

// The return after the label entry a jump targets, or null.
QueueEntry* ReturnAfterTarget(const QueueEntry* jump) {
    LabelHandle* label = RecordLabel(&jump->rec);
    if (label == nullptr || label->ins == nullptr) return nullptr;
    QueueEntry* after = NextQueueEntry(label->ins);
    return IsJumpClass(after, OC_RET) ? after : nullptr;
}

// call f; ret  ->  jmp f, unless the tail-call option forbids it.
bool RewriteCallReturn(QueueEntry* ret) {
    if (cg_options.target_switches & 0x8000) return false;
    QueueEntry* call = PreviousQueueEntry(ret);
    while (call != nullptr && EntryClass(call) == OC_LABEL) call = PreviousQueueEntry(call);
    if (!IsJumpClass(call, OC_CALL) || IsPopping(call) || IsPopping(ret)) return false;
    if (IsFar(call) != IsFar(ret)) return false;
    if (IsFar(call) && call->rec.size == GetBranchSize(OC_CALL, 2)) {
        call->rec.cls = OC_JMP;
        call->rec.size = GetBranchSize(OC_JMP, 1);
    } else if (IsFar(call)) {
        call->rec.cls = OC_JMP | OC_FAR;
        call->rec.size = GetBranchSize(OC_JMP, 3);
    } else {
        call->rec.cls = OC_JMP;
        call->rec.size = GetBranchSize(OC_JMP, 1);
    }
    cq_changed = true;
    DeleteDeadCodeAfter(call);
    QueueEntry* before = PreviousQueueEntry(call);
    if (EntryClass(before) == OC_LABEL) OptimizeLabelEntry(before);
    return true;
}

// jmp L ... L: ret   ->   ret ... L: ret
bool RewriteJumpToReturn(QueueEntry* jump) {
    QueueEntry* ret = ReturnAfterTarget(jump);
    if (ret == nullptr || ret == jump) return false;
    CodeRecord copy;
    std::memcpy(&copy, &ret->rec, ret->rec.length);
    QueueEntry* entry = AllocQueueEntry(&copy);
    LinkNewQueueEntry(entry, jump);
    KillQueueEntry(jump);
    cq_changed = true;
    RewriteCallReturn(entry);
    return true;
}

bool MergeLineMarks(QueueEntry* tail) {
    if (tail->rec.cls != OC_INFO + INFO_LINE) return false;
    for (QueueEntry* e = tail->prev; e != nullptr && EntryClass(e) == OC_INFO; e = e->prev) {
        if (e->rec.cls == OC_INFO + INFO_LINE) {
            KillQueueEntry(tail);
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsPeepholeOn() {
    return !(cg_options.switches & SW_NO_OPTIMISATION);
}

void ReexamineAfterKill(QueueEntry*) {
    // The drivers repeat while the changed flag is set: that pass looks at
    // the entries around the kill again.
}

bool SameQueueRecords(const CodeRecord*, const CodeRecord*) {
    return false;
}

void MoveReference(QueueEntry* reference, LabelHandle* label) {
    LabelHandle* old = RecordLabel(&reference->rec);
    if (old == label) return;
    if (old != nullptr) RemoveLabelReference(reference, old);
    // References of a placed label are kept on the first label there.
    if (label->ins != nullptr && FirstLabel(label->ins) != nullptr) label = FirstLabel(label->ins);
    SetRecordLabel(&reference->rec, label);
    AddLabelReference(reference, label);
    label->flags &= static_cast<uint8_t>(~LABEL_DYING);
    cq_changed = true;
    if (old != nullptr) ReleaseLabelIfUnused(old);
}

void MergeLabelEntries(QueueEntry* a, QueueEntry* b) {
    // A UNIQUE label's entry counts one more padding byte while queued.
    bool unique_a = ChainHasUnique(a);
    bool unique_b = ChainHasUnique(b);
    uint8_t mask_a = static_cast<uint8_t>(a->rec.size - (unique_a && a->rec.size > 0 ? 1 : 0));
    uint8_t mask_b = static_cast<uint8_t>(b->rec.size - (unique_b && b->rec.size > 0 ? 1 : 0));
    b->rec.size =
        static_cast<uint8_t>((mask_a > mask_b ? mask_a : mask_b) + (unique_a || unique_b ? 1 : 0));
    b->rec.cls |= a->rec.cls & OC_SHORT;
    LabelHandle* first_a = FirstLabel(a);
    LabelHandle* first_b = FirstLabel(b);
    if (first_a != nullptr && first_b != nullptr) {
        if (first_a->redir == first_b) {
            first_a->redir = nullptr;
            first_b->flags &= static_cast<uint8_t>(~LABEL_REDIR);
        } else if (first_b->redir == first_a) {
            first_b->redir = nullptr;
            first_a->flags &= static_cast<uint8_t>(~LABEL_REDIR);
        }
    }
    LabelHandle* last_b = first_b;
    while (last_b != nullptr && last_b->next_here != nullptr) last_b = last_b->next_here;
    for (LabelHandle* l = first_a; l != nullptr; l = l->next_here) {
        l->ins = b;
        while (l->ref != nullptr) {
            QueueEntry* ref = l->ref;
            RemoveLabelReference(ref, l);
            LabelHandle* to = first_b != nullptr ? first_b : first_a;
            SetRecordLabel(&ref->rec, to);
            AddLabelReference(ref, to);
        }
    }
    if (last_b != nullptr)
        last_b->next_here = first_a;
    else
        SetRecordLabel(&b->rec, first_a);
    SetRecordLabel(&a->rec, nullptr);
    KillQueueEntry(a);
    cq_changed = true;
}

LabelHandle* PlaceLabelAfterEntry(QueueEntry* entry, uint8_t alignment) {
    if (EntryClass(entry) == OC_LABEL) return FirstLabel(entry);
    QueueEntry* next = entry != nullptr ? entry->next : cq_head;
    if (EntryClass(next) == OC_LABEL) return FirstLabel(next);
    LabelHandle* label = MakeCodeLabel();
    CodeRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.size = alignment;
    rec.cls = OC_LABEL;
    rec.length = kLabelRecordLength;
    SetRecordLabel(&rec, label);
    LinkNewQueueEntry(AllocQueueEntry(&rec), entry);
    cq_changed = true;
    return label;
}

QueueEntry* InsertJumpAfterEntry(QueueEntry* entry, LabelHandle* label) {
    CodeRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.size = GetBranchSize(OC_JMP, 1);
    rec.cls = OC_JMP;
    rec.length = kLabelRecordLength;
    SetRecordLabel(&rec, label);
    QueueEntry* jump = AllocQueueEntry(&rec);
    LinkNewQueueEntry(jump, entry);
    label->flags &= static_cast<uint8_t>(~LABEL_DYING);
    cq_changed = true;
    return jump;
}

bool DeleteDeadCodeAfter(QueueEntry* entry) {
    bool any = false;
    QueueEntry* e = entry->next;
    while (e != nullptr && EntryClass(e) != OC_LABEL) {
        QueueEntry* next = e->next;
        if (EntryClass(e) != OC_INFO && EntryClass(e) != OC_DEAD) {
            KillQueueEntry(e);
            any = true;
        }
        e = next;
    }
    return any;
}

namespace {
// One step of the label rules; true when it changed something.
bool OptimizeLabelEntryOnce(QueueEntry* entry) {
    // Labels at one place become one entry; two UNIQUE labels never do.
    QueueEntry* prev = PreviousQueueEntry(entry);
    if (EntryClass(prev) == OC_LABEL && !(ChainHasUnique(prev) && ChainHasUnique(entry))) {
        MergeLabelEntries(prev, entry);
        return true;
    }
    QueueEntry* next = NextQueueEntry(entry);
    if (EntryClass(next) == OC_LABEL && !(ChainHasUnique(next) && ChainHasUnique(entry))) {
        MergeLabelEntries(next, entry);
        return true;
    }
    QueueEntry* x = PreviousQueueEntry(entry);
    if ((IsJumpClass(x, OC_JMP) || IsJumpClass(x, OC_JCOND)) && RefersToEntry(x, entry)) {
        KillQueueEntry(x);  // a jump to the next label
        return true;
    }
    if (!IsJumpClass(x, OC_JMP)) return false;
    QueueEntry* before = PreviousQueueEntry(x);
    if (!IsJumpClass(before, OC_JCOND)) return false;
    LabelHandle* m = RecordLabel(&x->rec);
    if (!IsFar(x) && RefersToEntry(before, entry)) {
        SetRecordWord(&before->rec, 12,
                      ReverseCondition(static_cast<uint8_t>(GetRecordWord(&before->rec, 12))));
        MoveReference(before, m);
        KillQueueEntry(x);
        return true;
    }
    if (RecordLabel(&before->rec) == m) {
        KillQueueEntry(before);  // both ways lead to M
        return true;
    }
    return false;
}
}  // namespace

bool OptimizeLabelEntry(QueueEntry* entry) {
    bool any = false;
    while (EntryClass(entry) == OC_LABEL && OptimizeLabelEntryOnce(entry)) any = true;
    return any;
}

void OptimizeQueueTail() {
    for (bool first = true;; first = false) {
        cq_changed = false;
        QueueEntry* e = cq_tail;
        if (!first)
            while (e != nullptr && EntryClass(e) == OC_INFO) e = e->prev;
        if (e == nullptr) return;
        switch (EntryClass(e)) {
            case OC_INFO:
                MergeLineMarks(e);
                break;
            case OC_LABEL:
                OptimizeLabelEntry(e);
                break;
            case OC_JMP: {
                QueueEntry* before = PreviousQueueEntry(e);
                if (EntryClass(before) == OC_LABEL) OptimizeLabelEntry(before);
                if (!cq_changed) RewriteJumpToReturn(e);
                break;
            }
            default:
                break;
        }
        if (!cq_changed) return;
        FreeDeferredQueueEntries();
    }
}

void OptimizeQueueHead() {
    for (bool again = true; again;) {
        cq_changed = false;
        QueueEntry* e = cq_head;
        if (e == nullptr) return;
        if (EntryClass(e) == OC_LABEL) {
            OptimizeLabelEntry(e);
        } else if (EntryClass(e) == OC_JCOND) {
            QueueEntry* next = NextQueueEntry(e);
            if (EntryClass(next) == OC_LABEL) OptimizeLabelEntry(next);
        }
        again = cq_changed;
        FreeDeferredQueueEntries();
    }
    QueueEntry* e = cq_head;
    if (e == nullptr) return;
    uint8_t cls = EntryClass(e);
    if ((cls == OC_JCOND || cls == OC_JMP) && !IsFar(e)) TryShortenJump();
    e = cq_head;
    if (e != nullptr && IsLabelReferenceClass(EntryClass(e))) {
        LabelHandle* label = RecordLabel(&e->rec);
        if (label != nullptr) label->flags |= LABEL_KEEP;
    }
    FreeDeferredQueueEntries();
}
