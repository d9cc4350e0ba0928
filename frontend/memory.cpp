// The front end's allocator and its small utilities.  Every record of the
// front end comes from AllocMemory, which counts live blocks (checked at the
// end of the run) and recovers from exhaustion: first by releasing the pooled
// statement items, then by dropping the statement being scanned, and last by
// stopping the compilation of the file.
#include "frontend/memory.h"

#include <cstdlib>
#include <cstring>

#include "frontend/compile_state.h"
#include "frontend/diagnostics.h"

int32_t LiveAllocations = 0;
bool (*AllocationFailureHook)(size_t size) = nullptr;
bool (*StatementBeingScanned)() = nullptr;
void (*DropStatementItems)() = nullptr;
void (*AbandonUnitHook)() = nullptr;
Pool ItemPool;

namespace {

void* TryAllocate(size_t size) {
    if (AllocationFailureHook != nullptr && AllocationFailureHook(size)) return nullptr;
    // malloc(0) may give null, which would read as exhaustion.
    return std::malloc(size != 0 ? size : 1);
}

// Set while the compilation is being stopped: an allocation made by the
// clean-up itself must not start the clean-up again.
bool Stopping = false;

}  // namespace

void* AllocMemory(size_t size) {
    void* block = TryAllocate(size);
    if (block == nullptr) {
        FreePool(&ItemPool);
        block = TryAllocate(size);
    }
    if (block != nullptr) {
        ++LiveAllocations;
        return block;
    }
    // One statement may be given up per file; the mark stays, so the next
    // shortage stops the compilation.
    if (!Stopping && StatementBeingScanned != nullptr && StatementBeingScanned() &&
        (CompileState & CS_STATEMENT_DROPPED) == 0) {
        if (DropStatementItems != nullptr) DropStatementItems();
        ReportError(msg::MO_03);
        CompileState |= CS_STATEMENT_DROPPED;
        return nullptr;
    }
    if (!Stopping) {
        struct Guard {
            Guard() { Stopping = true; }
            ~Guard() { Stopping = false; }
        } guard;
        CompileState |= CS_OUT_OF_MEMORY;
        if (AbandonUnitHook != nullptr) AbandonUnitHook();
        ReportFileError(msg::MO_02);
        AbortProtected();
    }
    AbortProtected();
}

void FreeMemory(void* block) {
    if (block == nullptr) return;
    std::free(block);
    --LiveAllocations;
}

void CheckLiveAllocations() {
    CompileState &= ~CS_ERROR_SEEN;
    if (LiveAllocations > 0) {
        ReportInternalFault(msg::CP_09);
    } else if (LiveAllocations < 0) {
        ReportInternalFault(msg::CP_10);
    }
}

// Pooled records are linked through their first word.
namespace {
void* NextPooled(void* item) {
    void* next;
    std::memcpy(&next, item, sizeof next);
    return next;
}
}  // namespace

void* GetPooledItem(Pool* pool, size_t size) {
    void* item = pool->head;
    if (item == nullptr) return AllocMemory(size);
    pool->head = NextPooled(item);
    return item;
}

void ReturnPooledItem(Pool* pool, void* item) {
    std::memcpy(item, &pool->head, sizeof pool->head);
    pool->head = item;
}

void ForgetPool(Pool* pool) {
    pool->head = nullptr;
}

void FreePool(Pool* pool) {
    void* item = pool->head;
    pool->head = nullptr;
    while (item != nullptr) {
        void* next = NextPooled(item);
        FreeMemory(item);
        item = next;
    }
}

ListNode* FindListKey(ListNode* list, uint32_t key) {
    for (ListNode* node = list; node != nullptr; node = node->next)
        if (node->key == key && (node->flags & 0x01) == 0) return node;
    return nullptr;
}

void FreeChain(ListNode** holder) {
    ListNode* node = *holder;
    *holder = nullptr;
    while (node != nullptr) node = FreeListNode(node);
}

ListNode* FreeListNode(ListNode* node) {
    ListNode* next = node->next;
    FreeMemory(node);
    return next;
}

void ReverseList(ListNode** holder) {
    ListNode* reversed = nullptr;
    ListNode* node = *holder;
    while (node != nullptr) {
        ListNode* next = node->next;
        node->next = reversed;
        reversed = node;
        node = next;
    }
    *holder = reversed;
}

bool CheckSubstringBounds(int32_t first, int32_t last, int32_t length) {
    return 0 < first && first <= last && last <= length;
}

// CHARACTER comparison: the shorter text counts as padded with blanks
// (ANSI X3.9-1978 6.3.5).
int CompareBlankPadded(const char* text1, int length1, const char* text2, int length2) {
    int longest = length1 > length2 ? length1 : length2;
    for (int i = 0; i < longest; ++i) {
        unsigned char c1 = i < length1 ? static_cast<unsigned char>(text1[i]) : ' ';
        unsigned char c2 = i < length2 ? static_cast<unsigned char>(text2[i]) : ' ';
        if (c1 != c2) return c1 < c2 ? -1 : 1;
    }
    return 0;
}
