// The code generator's allocator: records are carved from 64 KB chunks with
// an exact count of the bytes handed out, so the routine driver can switch
// to partial generation before memory runs out.  When a request fails,
// every module is asked to give cached memory back (in a fixed order)
// before the recovery mode decides: fatal, abandon the protected step, or
// null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

void InitCgMemory();
void FiniCgMemory();
void* AllocCgMemory(size_t bytes);
void FreeCgMemory(void* block, size_t size);
void FreeCgMemoryUnsized(void* block);
uint64_t GetMemoryInUse();  // the manager's byte count
uint64_t GetMemoryLimit();
int64_t GetLiveAllocations();
// Bytes of all chunks taken so far.
uint64_t GetChunkBytes();

// Recovery modes.
inline constexpr uint8_t kRecoverFatal = 0;
inline constexpr uint8_t kRecoverAbandon = 1;
inline constexpr uint8_t kRecoverNull = 2;
uint8_t SetMemoryRecoveryMode(uint8_t mode);
// While raised, exhaustion is always fatal.
void RaiseNoRecovery();
void LowerNoRecovery();
uint32_t NoRecoveryDepth();
void ResetNoRecovery();

// The recovery chain, asked in this order until one step frees something.
// Modules install their hook at their own place.
enum RecoveryStep {
    RECOVER_HOST,
    RECOVER_OMF_NAMES,
    RECOVER_SCOREBOARD,
    RECOVER_DESCRIPTORS,
    RECOVER_OVERLAP_TREES,
    RECOVER_DECIMALS,
    RECOVER_INSTRUCTIONS,
    RECOVER_TREES,
    RECOVER_CONFLICTS,
    RECOVER_NAMES,
    RECOVER_QUEUE_ENTRIES,
    RECOVER_SCHED_LINKS,
    RECOVER_STEP_COUNT
};
using RecoveryHook = bool (*)();
void SetRecoveryHook(RecoveryStep step, RecoveryHook hook);
// The last resort: shrinks the object-code queue by at least the bytes.
using QueueShrinkHook = bool (*)(uint64_t bytes);
void SetQueueShrinkHook(QueueShrinkHook hook);
// Runs the whole chain once, every hook; true when anything was freed.
bool ReleaseAllFreeLists();
bool RecoverMemory(uint64_t bytes);

// Tests: a hook that refuses new chunks, so the recovery path runs without
// exhausting the machine.
using ChunkRefusalHook = bool (*)(uint64_t chunk_bytes);
void SetChunkRefusalHook(ChunkRefusalHook hook);

// Our own bookkeeping (standard containers) running out of memory takes
// the allocator's fatal path.
template <typename Container, typename Value>
void PushOrFail(Container& container, const Value& value);
[[noreturn]] void FatalOutOfMemory();

// Mode 1: leaves the current protected step.
struct CgAbandon {};
// Runs the routine; 0 when it returned, 1 when it was abandoned.  Only
// abandonment is caught: a fatal error still ends code generation.
int RunProtected(void (*routine)(void*), void* argument);

// Fixed-size record pools with byte accounting.
struct FreeList {
    void* head;
};
void InitFreeList(FreeList* list);
void* AllocFromFreeList(FreeList* list, size_t size);
void ReturnToFreeList(FreeList* list, void* record, size_t size);
bool ReleaseFreeList(FreeList* list, size_t size);
uint64_t GetParkedBytes();
void ClearParkedBytes();

// The routine driver's memory tests against three quarters of the limit.
bool IsOverMemoryLimit(uint64_t limit);
bool IsMemoryShort();
bool IsMemoryTight();
void IsMemoryShortForAllocator();

// The memory limit read from ZCGMEMORY and the machine.
// Available memory: half the physical memory ("?" asks for that), else at
// most 64 MB; at least 1 MB.
uint64_t MeasureAvailableMemory(bool largest_block);
// Environment lookup as the platform does it; copies the value.
bool GetEnvironmentValue(const char* name, char* buffer, size_t length);

template <typename Container, typename Value>
void PushOrFail(Container& container, const Value& value) {
    try {
        container.push_back(value);
    } catch (const std::bad_alloc&) {
        FatalOutOfMemory();
    }
}
