// Labels and back handles.  Making or changing a label runs with memory
// recovery suspended: running out there is fatal.
#include "cg/labels.h"

#include <vector>

#include "cg/gen.h"
#include "cg/host.h"
#include "cg/internal_errors.h"
#include "cg/memory.h"
#include "cg/x86/back_end.h"
#include "output/omf_services.h"

// Creates labels and back handles, finds them by number and takes them away again. A new label
// goes on the head of cg_all_labels and gets an id that indexes label_table and the two neighbour
// tables, from which UnlinkLabel finds the label before it. Back handles are records pooled in
// blocks; a new one gets a fresh label and travels as an even 32-bit value. InitBackHandles resets
// the state of both, so ids and handles from before it no longer hold.
LabelHandle* cg_all_labels = nullptr;

namespace {

std::vector<LabelHandle*> label_table;  // id - 1 -> label
// id - 1 -> the ids of the labels before and after it on the all-labels
// list (0: none or not known), so that freeing a label needs no walk over the
// file's labels.  Only ids are compared: a list left over from an earlier
// run may hold freed labels.
std::vector<uint32_t> label_newer;
std::vector<uint32_t> label_older;
// The label the last push or unlink left at the head, and its id.
LabelHandle* known_head = nullptr;
uint32_t known_head_id = 0;
// Holds ids, not pointers, so that a label freed in the meantime resolves to null through
// LabelFromId. An id stands here twice if its address is stored twice.
std::vector<uint32_t> labels_given_address;

// Suspends memory recovery for the enclosing scope; the destructor lowers it again on every return
// path.
struct NoRecovery {
    NoRecovery() { RaiseNoRecovery(); }
    ~NoRecovery() { LowerNoRecovery(); }
};

constexpr uint32_t kHandlesPerBlock = 1000;
struct BackHandleBlock {
    BackHandleBlock* next;
    BackHandle handles[kHandlesPerBlock];
};
BackHandleBlock* blocks = nullptr;
std::vector<BackHandleBlock*> block_table;
BackHandle* free_handles = nullptr;
// 0 means no override. 1 makes GenNewBackHandle answer 0, and another value is answered as it
// stands.
uint32_t override_word = 0;

// Numbers the records from 1 across the blocks and doubles the number, which leaves bit 0 for tags
// and the value 0 for no handle. Slot 4 of the second block gives (1000 + 4 + 1) * 2 = 2010.
BackRef RefOf(BackHandle* handle) {
    for (size_t b = 0; b < block_table.size(); ++b) {
        BackHandle* first = block_table[b]->handles;
        if (handle >= first && handle < first + kHandlesPerBlock) {
            return static_cast<BackRef>(
                (b * kHandlesPerBlock + static_cast<size_t>(handle - first) + 1) * 2);
        }
    }
    return 0;
}

BackHandle* TakeHandle() {
    if (free_handles == nullptr) {
        auto* block = static_cast<BackHandleBlock*>(AllocCgMemory(sizeof(BackHandleBlock)));
        block->next = blocks;
        blocks = block;
        PushOrFail(block_table, block);
        // Pushing from the last slot down makes a new block hand out its slots in ascending order.
        for (uint32_t i = kHandlesPerBlock; i-- > 0;) {
            block->handles[i].next = free_handles;
            free_handles = &block->handles[i];
        }
    }
    BackHandle* handle = free_handles;
    free_handles = handle->next;
    return handle;
}

}  // namespace

LabelHandle* AllocLabelHandle(uintptr_t sym) {
    NoRecovery guard;
    auto* label = static_cast<LabelHandle*>(AllocCgMemory(sizeof(LabelHandle)));
    *label = LabelHandle{};
    label->sym = sym;
    label->addr = -1;
    // The head's id counts only while the head is still the label noted in known_head; otherwise
    // the neighbour is recorded as 0, without reading that label.
    uint32_t older = cg_all_labels != nullptr && cg_all_labels == known_head ? known_head_id : 0;
    PushOrFail(label_table, label);
    PushOrFail(label_newer, 0u);
    PushOrFail(label_older, older);
    // The three tables grow in step and a slot is not reused, so id - 1 fits each of them.
    label->id = static_cast<uint32_t>(label_table.size());
    if (older != 0) label_newer[older - 1] = label->id;
    label->next = cg_all_labels;
    cg_all_labels = label;
    known_head = label;
    known_head_id = label->id;
    return label;
}

void UnlinkLabel(LabelHandle* label) {
    uint32_t id = label->id;
    bool known = id != 0 && LabelFromId(id) == label;
    LabelHandle* newer = nullptr;  // the label before it on the list
    if (cg_all_labels != label) {
        if (known) newer = LabelFromId(label_newer[id - 1]);
        // The table gives only a candidate; its next pointer must confirm it before the link is
        // changed.
        if (newer == nullptr || newer->next != label) {
            // Labels popped off the head leave gaps: walk as before.
            newer = cg_all_labels;
            while (newer != nullptr && newer->next != label) newer = newer->next;
            if (newer == nullptr) return;
        }
    }
    LabelHandle* older = label->next;
    (newer != nullptr ? newer->next : cg_all_labels) = older;
    uint32_t older_id = known ? label_older[id - 1] : 0;
    // The older label is compared by address and not read, since it may already be freed.
    if (older == nullptr || LabelFromId(older_id) != older) older_id = 0;
    if (older_id != 0) label_newer[older_id - 1] = newer != nullptr ? newer->id : 0;
    if (newer != nullptr && LabelFromId(newer->id) == newer) label_older[newer->id - 1] = older_id;
    // The head itself was taken off. If its successor's id is not known, known_head becomes null
    // and the next AllocLabelHandle records no neighbour.
    if (newer == nullptr) {
        known_head = older_id != 0 ? older : nullptr;
        known_head_id = older_id;
    }
}

void StoreLabelAddress(LabelHandle* label, int32_t addr) {
    label->addr = addr;
    if (label->id != 0) PushOrFail(labels_given_address, label->id);
}

std::vector<uint32_t> TakeLabelsGivenAddress() {
    std::vector<uint32_t> taken;
    // The swap empties the shared list, so the next call returns only what is stored after this
    // one.
    taken.swap(labels_given_address);
    return taken;
}

LabelHandle* MakeCodeLabel() {
    LabelHandle* label = AllocLabelHandle(0);
    label->flags = LABEL_CODE | LABEL_DYING;
    return label;
}

LabelHandle* MakeRuntimeLabel(uint32_t routine) {
    LabelHandle* label = AllocLabelHandle(routine);
    label->flags = LABEL_RT;
    return label;
}

LabelHandle* MakeSymbolLabel(SymbolRef symbol) {
    LabelHandle* label = AllocLabelHandle(symbol);
    if (symbol != 0 && (HostSymbolAttributes(symbol) & 0x100) != 0) label->flags2 |= LABEL_UNIQUE;
    return label;
}

void FreeLabelHandle(LabelHandle* label) {
    NoRecovery guard;
    // From here LabelFromId answers null for this id. A label still on the list has to go through
    // UnlinkLabel first, which reads its id and next link.
    if (label->id != 0 && label->id <= label_table.size()) label_table[label->id - 1] = nullptr;
    // Places still waiting for the address: the module was abandoned.
    OmfFreeLabelRefList(label->patch);
    FreeCgMemory(label, sizeof(LabelHandle));
}

uint32_t LabelId(const LabelHandle* label) {
    return label != nullptr ? label->id : 0;
}

LabelHandle* LabelFromId(uint32_t id) {
    return id != 0 && id <= label_table.size() ? label_table[id - 1] : nullptr;
}

bool CheckLabelHandle(const LabelHandle*) {
    return true;
}
bool IsBranchTargetLabel(const LabelHandle* l) {
    return (l->flags & LABEL_BRANCH_TARGET) != 0;
}
bool IsRuntimeLabel(const LabelHandle* l) {
    return (l->flags & LABEL_RT) != 0;
}
bool IsUniqueLabel(const LabelHandle* l) {
    return (l->flags2 & LABEL_UNIQUE) != 0;
}
bool IsCommonImportLabel(const LabelHandle* l) {
    return (l->flags2 & LABEL_COMMON_IMPORT) != 0;
}
int32_t GetLabelAddress(const LabelHandle* l) {
    return l->addr;
}
uintptr_t GetLabelSymbol(const LabelHandle* l) {
    return l->sym;
}

LabelRefList* GetLabelPatch(LabelHandle* label) {
    NoRecovery guard;
    // The list is made on first request; until then patch stays null.
    if (label->patch == nullptr) label->patch = OmfNewLabelRefList();
    return label->patch;
}

// ---- back handles

void InitBackHandles() {
    // The block pointers are dropped without being freed, so FreeBackHandleBlocks has to run
    // before this.
    blocks = nullptr;
    block_table.clear();
    free_handles = nullptr;
    override_word = 0;
    label_table.clear();
    label_newer.clear();
    label_older.clear();
    known_head = nullptr;
    known_head_id = 0;
    labels_given_address.clear();
    cg_all_labels = nullptr;
}

void FreeBackHandleBlocks() {
    while (blocks != nullptr) {
        BackHandleBlock* next = blocks->next;
        FreeCgMemory(blocks, sizeof(BackHandleBlock));
        blocks = next;
    }
    // With no blocks left, BackHandleRecord answers null for even handles that are still held.
    block_table.clear();
    free_handles = nullptr;
}

BackHandle* BackHandleRecord(BackRef handle) {
    if (IsTaggedBackRef(handle)) {
        ReportInternalError(IE_TAGGED_BACK_HANDLE);
        return nullptr;
    }
    // Undoes RefOf: 2010 / 2 is 1005, so index 1004, which is slot 4 of the second block.
    size_t index = handle / 2;
    if (index == 0 || index > block_table.size() * kHandlesPerBlock) return nullptr;
    --index;
    return &block_table[index / kHandlesPerBlock]->handles[index % kHandlesPerBlock];
}

uint32_t BackHandleOverride() {
    return override_word;
}

BackRef GenNewBackHandle(SymbolRef symbol) {
    // While an override is set, neither a record nor a label is made.
    if (override_word == 1) return 0;
    if (override_word != 0) return override_word;
    BackHandle* handle = TakeHandle();
    handle->external_index = 0;
    handle->label = MakeSymbolLabel(symbol);
    handle->segment =
        static_cast<uint16_t>(symbol != 0 ? HostSymbolSegment(symbol) : OmfGetConstSegment());
    return RefOf(handle);
}

// Detaches the label from its symbol but keeps the record out of the pool; SaveBackHandle is what
// returns it.
void GenReleaseBackHandle(BackRef handle) {
    if (handle == 0 || IsTaggedBackRef(handle)) return;
    BackHandle* record = BackHandleRecord(handle);
    if (record == nullptr) return;
    record->label->sym = 0;
    if ((record->label->flags & LABEL_CODE) != 0) QueueLabelDone(record->label);
}

// The record becomes the next one TakeHandle gives out, so the handle must not be used afterwards.
// Saving it again while it heads the free list would link it to itself.
void SaveBackHandle(BackRef handle) {
    if (handle == 0 || IsTaggedBackRef(handle)) return;
    BackHandle* record = BackHandleRecord(handle);
    if (record == nullptr) return;
    record->next = free_handles;
    free_handles = record;
}

BackRef AskHostSymbolName(SymbolRef symbol, BackRef value) {
    // Setting bit 0 makes the value a tag: 10 is offered as 11, and the mask below turns an answer
    // of 11 back into 10. A value of 0 becomes 1, for which GenNewBackHandle answers 0.
    override_word = value == 0 ? 1 : (value | 1);
    BackRef answer = HostBackHandle(symbol);
    override_word = 0;
    return answer & ~1u;
}

BackRef GenHostBackHandle(SymbolRef symbol) {
    return HostBackHandle(symbol) & ~1u;
}
