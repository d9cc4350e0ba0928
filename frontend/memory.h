// The front end's allocator with its recovery ladder and live-allocation
// counter, the statement-item pool, list helpers and small utilities.
#pragma once

#include <cstddef>
#include <cstdint>

// The sizes of the type codes, for the users of the utilities here.
#include "frontend/type_codes.h"

extern int32_t LiveAllocations;

// Returns a block, or null after the current statement was dropped (MO-03);
// does not return when the compilation is stopped (MO-02).
void* AllocMemory(size_t size);
void FreeMemory(void* block);
// At the end of the run: CP-09 or CP-10 when the counter is not 0.
void CheckLiveAllocations();
// Test hook: when set, the allocation fails when it returns true.
extern bool (*AllocationFailureHook)(size_t size);

// A pool of fixed-size records kept on a singly linked free list; the first
// word of a pooled record links it.
struct Pool {
    void* head = nullptr;
};
void* GetPooledItem(Pool* pool, size_t size);
void ReturnPooledItem(Pool* pool, void* item);
void ForgetPool(Pool* pool);
void FreePool(Pool* pool);
// The pool of statement items, released first when memory runs out.
extern Pool ItemPool;

// Lists whose nodes begin with a next pointer, then a 32-bit key, then a
// flag byte (bit 0: deleted).
struct ListNode {
    ListNode* next;
    uint32_t key;
    uint8_t flags;
};
ListNode* FindListKey(ListNode* list, uint32_t key);
void FreeChain(ListNode** holder);
ListNode* FreeListNode(ListNode* node);
void ReverseList(ListNode** holder);

bool CheckSubstringBounds(int32_t first, int32_t last, int32_t length);
int CompareBlankPadded(const char* text1, int length1, const char* text2, int length2);

// Hooks of the statement scanner: whether a statement is being scanned with
// an item list, and how to give its items back (set by the scanner).
extern bool (*StatementBeingScanned)();
extern void (*DropStatementItems)();
// How the compile driver gives up the open unit before the compilation
// stops for lack of memory (set by the driver).
extern void (*AbandonUnitHook)();
