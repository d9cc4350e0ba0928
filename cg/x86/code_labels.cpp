// The label bookkeeping of the object-code queue: when a label may be
// freed, the label services the object writer calls, and the end of a
// routine's labels.  A label is freed once nothing refers to it, nothing
// places it, nobody outside the queue holds it (DYING), and it is neither
// KEEP nor a redirection target.
#include <algorithm>
#include <functional>
#include <vector>

#include "cg/internal_errors.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/x86/code_queue.h"

namespace {
// The labels marked CONDEMNED since the last QueueAllLabelsDone, so that a
// routine's end looks at its own labels, not at every label of the file.
std::vector<uint32_t> condemned_ids;

struct NoRecovery {
    NoRecovery() { SuspendOomRecovery(); }
    ~NoRecovery() { ResumeOomRecovery(0); }
};

// KEEP guards a label only until its address is known: a defined label
// that nothing refers to and nobody holds goes.
bool IsFreeable(const LabelHandle* l) {
    if (l->ref != nullptr || !(l->flags & LABEL_DYING) || (l->flags & LABEL_REDIR)) return false;
    return !(l->flags & LABEL_KEEP) || l->addr != -1;
}
}  // namespace

void SuspendOomRecovery() {
    RaiseNoRecovery();
}

uint32_t ResumeOomRecovery(uint32_t value) {
    LowerNoRecovery();
    return value;
}

bool IsLabelUnused(const LabelHandle* label) {
    return label->ref == nullptr && label->ins == nullptr;
}

void SetLabelAddress(LabelHandle* label, int32_t addr) {
    NoRecovery guard;
    CheckLabelHandle(label);
    StoreLabelAddress(label, addr);
}

void ClearLabelLink(LabelHandle* label) {
    NoRecovery guard;
    CheckLabelHandle(label);
    label->patch = nullptr;
}

void SetLabelSymbol(LabelHandle* label, uintptr_t sym) {
    NoRecovery guard;
    CheckLabelHandle(label);
    label->sym = sym;
    label->flags2 |= LABEL_COMMON_IMPORT;
}

void MarkLabelKeep(LabelHandle* label) {
    NoRecovery guard;
    CheckLabelHandle(label);
    label->flags |= LABEL_KEEP;
}

void MarkLabelCondemned(LabelHandle* label) {
    NoRecovery guard;
    CheckLabelHandle(label);
    if (!(label->flags & LABEL_CONDEMNED) && label->id != 0) PushOrFail(condemned_ids, label->id);
    label->flags |= LABEL_CONDEMNED;
}

// The front end is done with a code label.  (Inline frames, which would
// keep such labels until their expansion ends, are not built yet.)
void QueueAllLabelsDone() {
    NoRecovery guard;
    // In list order, newest first, which is falling id order; queuing one
    // LDONE may free other labels, so each is found again by its handle.
    std::vector<uint32_t> condemned;
    condemned.swap(condemned_ids);
    std::sort(condemned.begin(), condemned.end(), std::greater<uint32_t>());
    for (uint32_t id : condemned) {
        LabelHandle* l = LabelFromId(id);
        if (l == nullptr || !(l->flags & LABEL_CONDEMNED)) continue;
        l->flags &= static_cast<uint8_t>(~LABEL_CONDEMNED);
        QueueLabelDone(l);
    }
}

void FreeLabel(LabelHandle* label) {
    NoRecovery guard;
    UnlinkLabel(label);
    LabelHandle* target = (label->flags & LABEL_CODE) ? label->redir : nullptr;
    FreeLabelHandle(label);
    if (target != nullptr) {
        target->flags &= static_cast<uint8_t>(~LABEL_REDIR);
        ReleaseLabelIfUnused(target);
    }
}

LabelHandle* ReleaseLabel(LabelHandle* label) {
    NoRecovery guard;
    CheckLabelHandle(label);
    if (!(label->flags & LABEL_CODE)) return label;
    // Still placed or referred to in the queue: it goes when that is written.
    if (!IsLabelUnused(label)) {
        label->flags |= LABEL_DYING;
        label->flags &= static_cast<uint8_t>(~LABEL_KEEP);
        return label;
    }
    FreeLabel(label);
    return nullptr;
}

void DropDeadLabelsOfEntry(QueueEntry* entry) {
    NoRecovery guard;
    LabelHandle* first = RecordLabel(&entry->rec);
    LabelHandle* kept = nullptr;
    LabelHandle** end = &kept;
    std::vector<LabelHandle*> dead;
    for (LabelHandle* l = first; l != nullptr;) {
        LabelHandle* next = l->next_here;
        if (IsFreeable(l)) {
            l->next_here = nullptr;
            l->ins = nullptr;
            PushOrFail(dead, l);
        } else {
            l->next_here = nullptr;
            *end = l;
            end = &l->next_here;
        }
        l = next;
    }
    if (dead.empty()) return;
    SetRecordLabel(&entry->rec, kept);
    for (LabelHandle* l : dead) FreeLabel(l);
    if (kept == nullptr) KillQueueEntry(entry);
}

void ReleaseLabelIfUnused(LabelHandle* label) {
    NoRecovery guard;
    if (label->ref != nullptr) return;
    if (label->ins != nullptr) {
        if (EntryClass(label->ins) == OC_LABEL) DropDeadLabelsOfEntry(label->ins);
        return;
    }
    if (IsFreeable(label)) FreeLabel(label);
}

void FreeAllLabels() {
    NoRecovery guard;
    bool reported = false;
    while (cg_all_labels != nullptr) {
        LabelHandle* l = cg_all_labels;
        cg_all_labels = l->next;
        if ((l->flags & LABEL_CODE) && l->sym == 0 && !(l->flags & LABEL_REDIR) && !reported) {
            ReportInternalError(1);
            reported = true;
        }
        FreeLabelHandle(l);
    }
}

// A label keeps its address once it has one, so only the labels given one
// since the last call can be new here.
void MarkDefinedLabels() {
    for (uint32_t id : TakeLabelsGivenAddress()) {
        LabelHandle* l = LabelFromId(id);
        if (l != nullptr && l->addr != -1) l->flags2 |= LABEL_DEFINED_AT_RESET;
    }
}

void ResetLabelsForObject() {
    for (LabelHandle* l = cg_all_labels; l != nullptr; l = l->next) l->redir = nullptr;
    MarkDefinedLabels();
}
