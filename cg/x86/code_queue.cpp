// The object-code queue: entries, appending with the dead-code drop,
// writing out from the oldest end, flushing, shrinking under memory
// pressure, killing with its cascade, and the producers of the small
// records.  Every operation runs with memory recovery suspended, because
// recovery itself writes out the queue.
#include "cg/x86/code_queue.h"

#include <cstring>
#include <vector>

#include "cg/host.h"
#include "cg/labels.h"
#include "cg/memory.h"
#include "cg/options.h"
#include "cg/progress.h"
#include "cg/stack_guard.h"
#include "cg/x86/code_records.h"
#include "output/omf_services.h"

QueueEntry* cq_head = nullptr;
QueueEntry* cq_tail = nullptr;
uint32_t cq_count = 0;
bool cq_changed = false;
QueueEntry* cq_return_list = nullptr;
int64_t cq_last_unique_address = -1;

namespace {

uint32_t queue_limit = UINT32_MAX;
QueueEntry* entry_pool = nullptr;      // pooled entries, linked through `prev`
QueueEntry* deferred = nullptr;        // unlinked entries freed after the pass
std::vector<QueueEntry*> entry_table;  // id - 1 -> entry
std::vector<uint32_t> free_ids;

constexpr size_t kEntryHeader = offsetof(QueueEntry, rec);
constexpr size_t kPooledEntrySize = kEntryHeader + kPooledRecordLength;

struct NoRecovery {
    NoRecovery() { SuspendOomRecovery(); }
    ~NoRecovery() { ResumeOomRecovery(0); }
};

size_t EntrySize(const QueueEntry* entry) {
    return entry->rec.length <= kPooledRecordLength ? kPooledEntrySize
                                                    : kEntryHeader + entry->rec.length;
}

uint32_t TakeEntryId(QueueEntry* entry) {
    if (!free_ids.empty()) {
        uint32_t id = free_ids.back();
        free_ids.pop_back();
        entry_table[id - 1] = entry;
        return id;
    }
    PushOrFail(entry_table, entry);
    return static_cast<uint32_t>(entry_table.size());
}

bool AnyUniqueInChain(const QueueEntry* entry) {
    for (LabelHandle* l = RecordLabel(&entry->rec); l != nullptr; l = l->next_here)
        if (IsUniqueLabel(l)) return true;
    return false;
}

// Labels with a symbol first in their order, then the others reversed.
void ReorderLabelChain(QueueEntry* entry) {
    LabelHandle* with_sym = nullptr;
    LabelHandle** with_end = &with_sym;
    LabelHandle* without = nullptr;
    for (LabelHandle* l = RecordLabel(&entry->rec); l != nullptr;) {
        LabelHandle* next = l->next_here;
        if (l->sym != 0) {
            l->next_here = nullptr;
            *with_end = l;
            with_end = &l->next_here;
        } else {
            l->next_here = without;
            without = l;
        }
        l = next;
    }
    *with_end = without;
    SetRecordLabel(&entry->rec, with_sym);
}

QueueEntry* NextNonInfo(QueueEntry* entry) {
    for (QueueEntry* e = entry->next; e != nullptr; e = e->next)
        if (EntryClass(e) != OC_INFO) return e;
    return nullptr;
}

struct KillArgs {
    QueueEntry* entry;
    QueueEntry* result;
};

void* KillEntryUnguarded(void* argument) {
    auto* args = static_cast<KillArgs*>(argument);
    QueueEntry* entry = args->entry;
    uint8_t cls = EntryClass(entry);
    QueueEntry* before = entry->prev;
    DeferQueueEntry(entry);
    if (cls == OC_LABEL) {
        LabelHandle* chain = RecordLabel(&entry->rec);
        SetRecordLabel(&entry->rec, nullptr);
        entry->rec.cls = OC_DEAD;
        for (LabelHandle* l = chain; l != nullptr;) {
            LabelHandle* next = l->next_here;
            l->next_here = nullptr;
            if (l->ins == entry) l->ins = nullptr;
            ReleaseLabelIfUnused(l);
            l = next;
        }
    } else if (IsLabelReferenceClass(cls)) {
        LabelHandle* label = RecordLabel(&entry->rec);
        entry->rec.cls = OC_DEAD;
        if (label != nullptr) {
            RemoveLabelReference(entry, label);
            ReleaseLabelIfUnused(label);
        }
    } else if (cls == OC_RET) {
        // Unlink from the return list (linked through word +4).
        QueueEntry* prev_ret = nullptr;
        for (QueueEntry* r = cq_return_list; r != nullptr;) {
            QueueEntry* next = QueueEntryFromId(GetRecordWord(&r->rec, 4));
            if (r == entry) {
                if (prev_ret == nullptr)
                    cq_return_list = next;
                else
                    SetRecordWord(&prev_ret->rec, 4, next != nullptr ? next->id : 0);
                break;
            }
            prev_ret = r;
            r = next;
        }
    }
    entry->rec.cls = OC_DEAD;
    QueueEntry* result = entry->next;
    while (result != nullptr && (EntryClass(result) == OC_DEAD || EntryClass(result) == OC_INFO))
        result = result->next;
    if (result != nullptr) ReexamineAfterKill(before);
    args->result = result;
    return nullptr;
}

}  // namespace

// ---- record fields

uint8_t EntryClass(const QueueEntry* entry) {
    return entry != nullptr ? RecordClass(&entry->rec) : 0;
}

LabelHandle* RecordLabel(const CodeRecord* rec) {
    return LabelFromId(GetRecordWord(rec, 8));
}

void SetRecordLabel(CodeRecord* rec, LabelHandle* label) {
    SetRecordWord(rec, 8, LabelId(label));
}

QueueEntry* QueueEntryFromId(uint32_t id) {
    return id != 0 && id <= entry_table.size() ? entry_table[id - 1] : nullptr;
}

bool IsLabelReferenceClass(uint8_t cls) {
    return cls == OC_LREF || cls == OC_CALL || cls == OC_JCOND || cls == OC_JMP;
}

// ---- entries

QueueEntry* AllocQueueEntry(const CodeRecord* rec) {
    NoRecovery guard;
    QueueEntry* entry;
    if (rec->length <= kPooledRecordLength && entry_pool != nullptr) {
        entry = entry_pool;
        entry_pool = entry->prev;
    } else {
        size_t size =
            rec->length <= kPooledRecordLength ? kPooledEntrySize : kEntryHeader + rec->length;
        entry = static_cast<QueueEntry*>(AllocCgMemory(size));
    }
    entry->prev = nullptr;
    entry->next = nullptr;
    entry->ref_prev = nullptr;
    std::memcpy(&entry->rec, rec, rec->length);
    entry->id = TakeEntryId(entry);
    return entry;
}

void FreeQueueEntry(QueueEntry* entry) {
    NoRecovery guard;
    if (entry->id != 0 && entry->id <= entry_table.size()) {
        entry_table[entry->id - 1] = nullptr;
        PushOrFail(free_ids, entry->id);
    }
    entry->id = 0;
    if (entry->rec.length <= kPooledRecordLength) {
        entry->prev = entry_pool;
        entry_pool = entry;
    } else {
        FreeCgMemory(entry, EntrySize(entry));
    }
}

bool ReleaseQueueEntryFreeList() {
    bool any = entry_pool != nullptr;
    while (entry_pool != nullptr) {
        QueueEntry* next = entry_pool->prev;
        FreeCgMemory(entry_pool, kPooledEntrySize);
        entry_pool = next;
    }
    return any;
}

void InsertQueueEntryAfter(QueueEntry* entry, QueueEntry* after) {
    entry->prev = after;
    entry->next = after != nullptr ? after->next : cq_head;
    if (entry->next != nullptr)
        entry->next->prev = entry;
    else
        cq_tail = entry;
    if (after != nullptr)
        after->next = entry;
    else
        cq_head = entry;
    ++cq_count;
}

void UnlinkQueueEntry(QueueEntry* entry) {
    if (entry->prev != nullptr)
        entry->prev->next = entry->next;
    else
        cq_head = entry->next;
    if (entry->next != nullptr)
        entry->next->prev = entry->prev;
    else
        cq_tail = entry->prev;
    --cq_count;
}

// A label's references are a list through word +4 (newest first), with a
// back link in the entry so that the oldest, written first, leave at once.
void AddLabelReference(QueueEntry* entry, LabelHandle* label) {
    SetRecordWord(&entry->rec, 4, label->ref != nullptr ? label->ref->id : 0);
    entry->ref_prev = nullptr;
    if (label->ref != nullptr) label->ref->ref_prev = entry;
    label->ref = entry;
}

void RemoveLabelReference(QueueEntry* entry, LabelHandle* label) {
    QueueEntry* prev = entry->ref_prev;
    if (prev == nullptr && label->ref != entry) return;  // not on this list
    QueueEntry* next = NextLabelReference(entry);
    if (prev == nullptr)
        label->ref = next;
    else
        SetRecordWord(&prev->rec, 4, next != nullptr ? next->id : 0);
    if (next != nullptr) next->ref_prev = prev;
    SetRecordWord(&entry->rec, 4, 0);
    entry->ref_prev = nullptr;
}

QueueEntry* NextLabelReference(const QueueEntry* entry) {
    return QueueEntryFromId(GetRecordWord(&entry->rec, 4));
}

void LinkNewQueueEntry(QueueEntry* entry, QueueEntry* after) {
    InsertQueueEntryAfter(entry, after);
    uint8_t cls = EntryClass(entry);
    if (cls == OC_LABEL) {
        SetRecordWord(&entry->rec, 4, 0);
        for (LabelHandle* l = RecordLabel(&entry->rec); l != nullptr; l = l->next_here) {
            l->ins = entry;
            l->flags |= LABEL_CODE;
        }
    } else if (IsLabelReferenceClass(cls)) {
        LabelHandle* label = RecordLabel(&entry->rec);
        if (label == nullptr) return;
        if (label->ins != nullptr) {
            label = RecordLabel(&label->ins->rec);
            SetRecordLabel(&entry->rec, label);
        }
        AddLabelReference(entry, label);
    } else if (cls == OC_RET) {
        SetRecordWord(&entry->rec, 4, cq_return_list != nullptr ? cq_return_list->id : 0);
        cq_return_list = entry;
    }
}

void DeferQueueEntry(QueueEntry* entry) {
    QueueEntry* next = entry->next;
    UnlinkQueueEntry(entry);
    // The forward link stays, so a walk that holds the entry can go on.
    entry->next = next;
    entry->prev = deferred;
    deferred = entry;
    cq_changed = true;
}

void FreeDeferredQueueEntries() {
    while (deferred != nullptr) {
        QueueEntry* next = deferred->prev;
        FreeQueueEntry(deferred);
        deferred = next;
    }
}

QueueEntry* KillQueueEntry(QueueEntry* entry) {
    if (EntryClass(entry) == OC_DEAD) return entry->next;
    NoRecovery guard;
    KillArgs args{entry, nullptr};
    CallWithStackGuard(KillEntryUnguarded, &args);
    return args.result;
}

// ---- navigation

QueueEntry* PreviousQueueEntry(QueueEntry* entry) {
    if (entry != nullptr && EntryClass(entry) == OC_DEAD) return nullptr;
    QueueEntry* e = entry != nullptr ? entry->prev : cq_tail;
    while (e != nullptr && EntryClass(e) == OC_INFO) e = e->prev;
    return e;
}

QueueEntry* NextQueueEntry(QueueEntry* entry) {
    if (entry != nullptr && EntryClass(entry) == OC_DEAD) return nullptr;
    QueueEntry* e = entry != nullptr ? entry->next : cq_head;
    while (e != nullptr && EntryClass(e) == OC_INFO) e = e->next;
    return e;
}

uint8_t ClassOfPreviousEntry(QueueEntry* entry) {
    return EntryClass(PreviousQueueEntry(entry));
}

uint8_t ClassOfNextEntry(QueueEntry* entry) {
    return EntryClass(NextQueueEntry(entry));
}

QueueEntry* SkipDeadEntries(QueueEntry* entry) {
    while (entry != nullptr && EntryClass(entry) == OC_DEAD) entry = entry->next;
    return entry;
}

// ---- appending and writing out

void InitCodeQueue() {
    cq_head = cq_tail = nullptr;
    cq_count = 0;
    cq_return_list = nullptr;
    deferred = nullptr;
    cq_changed = false;
    cq_last_unique_address = -1;
    entry_pool = nullptr;  // the allocator starts afresh with the compilation
    entry_table.clear();
    free_ids.clear();
    queue_limit = UINT32_MAX;
    SetRecoveryHook(RECOVER_QUEUE_ENTRIES, ReleaseQueueEntryFreeList);
    SetQueueShrinkHook([](uint64_t bytes) {
        return ShrinkCodeQueue(bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes));
    });
}

void SetCodeQueueLimit(uint32_t limit) {
    queue_limit = limit;
}

void AppendQueueEntry(const CodeRecord* rec) {
    NoRecovery guard;
    BlipPhaseQueue();
    uint8_t cls = RecordClass(rec);
    if (rec->cls == OC_INFO + INFO_LDONE) {
        LabelHandle* label = RecordLabel(rec);
        if (label != nullptr && (label->flags & LABEL_CODE)) {
            label->flags |= LABEL_DYING;
            ReleaseLabelIfUnused(label);
            return;
        }
    }
    if (cls != OC_INFO && cls != OC_LABEL) {
        // Nothing reaches code after an unconditional transfer but a label.
        if (ClassOfPreviousEntry(nullptr) >= OC_JMP) return;
    }
    while (cq_count >= queue_limit && cq_head != nullptr) EmitOldestQueueEntry();
    QueueEntry* entry = AllocQueueEntry(rec);
    LinkNewQueueEntry(entry, cq_tail);
    if (cls == OC_LABEL) {
        if (AnyUniqueInChain(entry)) ++entry->rec.size;
    }
    if (cls == OC_LABEL || IsLabelReferenceClass(cls)) {
        LabelHandle* label = RecordLabel(&entry->rec);
        if (label != nullptr) label->flags &= static_cast<uint8_t>(~LABEL_DYING);
    }
    OptimizeQueueTail();
}

void EmitOldestQueueEntry() {
    NoRecovery guard;
    for (;;) {
        BlipPhaseOutput();
        OptimizeQueueHead();
        QueueEntry* e = cq_head;
        if (e == nullptr) return;
        uint8_t cls = EntryClass(e);
        if (cls == OC_LABEL) {
            if (AnyUniqueInChain(e) && e->rec.size > 0) --e->rec.size;
            ReorderLabelChain(e);
        }
        for (;;) {
            QueueEntry* n = NextNonInfo(e);
            WriteQueueRecord(&e->rec, EntryClass(n) == OC_LABEL ? &n->rec : nullptr);
            if (cls != OC_LABEL) break;
            LabelHandle* written = RecordLabel(&e->rec);
            if (written == nullptr) break;
            if (written->next_here == nullptr) {
                written->ins = nullptr;
                break;
            }
            LabelHandle* next = written->next_here;
            written->ins = nullptr;
            written->next_here = nullptr;
            SetRecordLabel(&e->rec, next);
            ReleaseLabelIfUnused(written);
        }
        KillQueueEntry(e);
        FreeDeferredQueueEntries();
        if (cls >= OC_JMP || cq_head == nullptr) return;
    }
}

void FlushCodeQueue() {
    while (cq_head != nullptr) EmitOldestQueueEntry();
}

void FlushCodeQueueAtRoutineEnd() {
    SegmentId previous = OmfSetCurrentSegment(OmfGetCodeSegment());
    FlushCodeQueue();
    OmfSetCurrentSegment(previous);
}

void FlushCodeQueueAtStop() {
    if (cq_head == nullptr) return;
    OmfSetCurrentSegment(OmfGetCodeSegment());
    FlushCodeQueue();
}

bool ShrinkCodeQueue(uint32_t bytes) {
    if (bytes == 0) return true;
    uint64_t start = GetMemoryInUse();
    uint64_t freed = 0;
    while (freed < bytes && cq_count > 10) {
        EmitOldestQueueEntry();
        uint64_t now = GetMemoryInUse();
        freed = now < start ? start - now : 0;
    }
    return freed >= bytes;
}

// ---- producers

namespace {
CodeRecord MakeRecord(uint8_t size, uint8_t cls, uint8_t length) {
    CodeRecord rec;
    std::memset(&rec, 0, sizeof rec);
    rec.size = size;
    rec.cls = cls;
    rec.length = length;
    return rec;
}
}  // namespace

void QueueLabel(LabelHandle* label, uint32_t alignment) {
    uint8_t mask = 0;
    if (alignment > 1 && cg_options.size_speed <= 50) mask = static_cast<uint8_t>(alignment - 1);
    CodeRecord rec = MakeRecord(mask, OC_LABEL, kLabelRecordLength);
    label->next_here = nullptr;
    SetRecordLabel(&rec, label);
    AppendQueueEntry(&rec);
}

void QueueLabelEntry(uint8_t cls, uint8_t size, LabelHandle* label) {
    CodeRecord rec = MakeRecord(size, cls, kLabelRecordLength);
    SetRecordLabel(&rec, label);
    AppendQueueEntry(&rec);
}

uint8_t GetBranchSize(uint8_t cls, int form) {
    // Forms: 0 short, 1 near, 2 push CS and near call, 3 far; 32-bit code.
    static constexpr uint8_t kSizes[3][4] = {{0, 5, 6, 7}, {2, 5, 0, 7}, {2, 6, 0, 0}};
    int row = cls == OC_CALL ? 0 : cls == OC_JMP ? 1 : cls == OC_JCOND ? 2 : -1;
    if (row < 0 || form < 0 || form > 3) return 0;
    uint8_t size = kSizes[row][form];
    // A 16-bit code segment adds the operand-size prefix to the long forms.
    if (size != 0 && form != 0 && !(cg_options.target_switches & 0x0800)) ++size;
    return size;
}

void QueueJump(LabelHandle* label) {
    QueueLabelEntry(OC_JMP, GetBranchSize(OC_JMP, 1), label);
}

void QueueCallToLabel(LabelHandle* label, bool full_far_form, bool far, uint8_t extra_class_bits) {
    int form = 1;
    if (far) {
        form = 3;
        if (!full_far_form && !IsRuntimeLabel(label) && label->sym != 0 &&
            HostSymbolSegment(static_cast<SymbolRef>(label->sym)) == OmfGetCodeSegment())
            form = 2;
    }
    uint8_t cls = static_cast<uint8_t>(OC_CALL | (far ? OC_FAR : 0) | extra_class_bits);
    QueueLabelEntry(cls, GetBranchSize(OC_CALL, form), label);
}

void QueueReturn(uint32_t pop_count, bool far, bool interrupt) {
    CodeRecord rec = MakeRecord(1, OC_RET, kLabelRecordLength);
    if (pop_count != 0) {
        rec.cls = OC_RET | OC_POPPING;
        rec.size = 3;
        SetRecordWord(&rec, 8, pop_count);
    }
    if (far) rec.cls |= OC_FAR;
    if (interrupt) rec.cls |= OC_SHORT;
    // The writer puts 0x66 first in a 16-bit code segment: the reach test
    // must count it.
    if (!(cg_options.target_switches & 0x0800)) ++rec.size;
    AppendQueueEntry(&rec);
}

void QueueSourceLine(uint32_t line, bool at_label) {
    if (line == 0) return;
    CodeRecord rec = MakeRecord(0, OC_INFO + INFO_LINE, kLabelRecordLength);
    SetRecordWord(&rec, 4, line);
    rec.payload[8 - 3] = at_label ? 1 : 0;
    AppendQueueEntry(&rec);
}

void QueueLabelDone(LabelHandle* label) {
    SegmentId previous = OmfSetCurrentSegment(OmfGetCodeSegment());
    CodeRecord rec = MakeRecord(0, OC_INFO + INFO_LDONE, kLabelRecordLength);
    SetRecordLabel(&rec, label);
    AppendQueueEntry(&rec);
    OmfSetCurrentSegment(previous);
}

void QueueSelectTableMark(bool starts) {
    CodeRecord rec = MakeRecord(0, OC_INFO + INFO_SELECT_TABLE, 4);
    rec.payload[0] = starts ? 1 : 0;
    AppendQueueEntry(&rec);
}

void QueueDebugMark(uint8_t kind, uint32_t record) {
    CodeRecord rec = MakeRecord(0, static_cast<uint8_t>(OC_INFO + kind), 8);
    SetRecordWord(&rec, 4, record);
    AppendQueueEntry(&rec);
}

void QueueDataBytes(const uint8_t* bytes, uint32_t n, uint8_t cls) {
    while (n > 0) {
        uint8_t piece = n > kMaxQueuedDataBytes ? kMaxQueuedDataBytes : static_cast<uint8_t>(n);
        CodeRecord rec = MakeRecord(piece, cls, static_cast<uint8_t>(3 + piece));
        std::memcpy(rec.payload, bytes, piece);
        AppendQueueEntry(&rec);
        bytes += piece;
        n -= piece;
    }
}

void QueueByteData(const uint8_t* bytes, uint32_t n) {
    QueueDataBytes(bytes, n, OC_BDATA);
}

void QueueInlineData(const uint8_t* bytes, uint32_t n) {
    QueueDataBytes(bytes, n, OC_IDATA);
}

void DrainCodeQueue() {
    FlushCodeQueue();
    MarkDefinedLabels();
}
