// The code generator's allocator.  Chunks of a multiple of 64 KB hold
// blocks with a size word (bit 0 set while in use); free blocks sit on
// eight address-ordered lists by size class, list i holding every free
// block of class i or more, so a large request skips the small blocks.
// The chunks live in one reserved address range, so the lists link by
// 32-bit offsets and a free block keeps its small record size on a 64-bit
// host.  Payloads are 8-byte aligned (blocks start 4 bytes past it).
// Beside the lists, an ordered index of each list finds a block's
// predecessors: a walk from the head grows with the free blocks of the file.
#include "cg/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <set>
#include <vector>

#include "cg/host.h"
#include "cg/options.h"
#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define CG_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define CG_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define CG_POISON(p, n) ((void)(p), (void)(n))
#define CG_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint64_t kArenaBytes = 1ull << 32;
constexpr uint32_t kChunkUnit = 0x10000;
constexpr uint32_t kChunkHeader = 20;  // previous chunk, size, padding
constexpr uint32_t kEndWord = 4;
constexpr uint32_t kMinBlock = 16;
constexpr int kLevels = 8;
constexpr uint32_t kBucketedBytes = 2048;
constexpr uint64_t kMaxRequest = 0xFFFF0000u - kChunkHeader - kEndWord - 8;

struct Manager {
    int state = 0;  // 0 not yet, 1 initialising, 2 ready
    uint8_t* arena = nullptr;
    uint64_t top = kChunkUnit;  // offset 0 stays unused so that 0 is "none"
    uint32_t last_chunk = 0;
    uint64_t in_use = 0;
    uint64_t limit = 0;
    uint32_t head[kLevels] = {};
    std::set<uint32_t> index[kLevels];  // the blocks of each list, by address
    // The free blocks below class 7 by exact size (8-byte steps), by address,
    // so the first fit is found without walking the smaller blocks.
    std::set<uint32_t> by_size[kBucketedBytes / 8];
};

Manager mgr;
int64_t live_allocations = 0;
uint8_t recovery_mode = kRecoverFatal;
uint32_t no_recovery = 0;
uint64_t parked_bytes = 0;
uint64_t reserve = 0;
RecoveryHook recovery_hooks[RECOVER_STEP_COUNT] = {};
QueueShrinkHook queue_shrink_hook = nullptr;
ChunkRefusalHook chunk_refusal_hook = nullptr;
// Free-list records gathered while every list is released at once.
bool releasing_all = false;
std::vector<void*> released;

// Highest address first: each block then goes in below those just freed,
// so the search for its place does not walk past them (in the lists'
// order, releasing many records took quadratic time).
void FreeInAddressOrder(std::vector<void*>& records) {
    std::sort(records.begin(), records.end(), std::greater<void*>());
    for (void* record : records) FreeCgMemoryUnsized(record);
}

uint32_t& Word(uint32_t offset) {
    return *reinterpret_cast<uint32_t*>(mgr.arena + offset);
}
uint32_t BlockSize(uint32_t block) {
    return Word(block) & ~1u;
}
uint32_t& Level(uint32_t block) {
    return Word(block + 4);
}
uint32_t& Next(uint32_t block, int level) {
    return Word(block + 8 + 8 * level);
}
uint32_t& Prev(uint32_t block, int level) {
    return Word(block + 12 + 8 * level);
}
uint32_t LinkBytes(uint32_t level) {
    return 8 + 8 * (level + 1);
}

int SizeClass(uint64_t size) {
    if (size < 32) return 0;
    if (size >= 2048) return 7;
    int bits = 0;
    for (uint64_t s = size / 16; s != 0; s >>= 1) ++bits;
    return bits;
}

void Bucket(uint32_t block, uint32_t size, bool add) {
    if (size >= kBucketedBytes) return;
    if (add)
        mgr.by_size[size / 8].insert(block);
    else
        mgr.by_size[size / 8].erase(block);
}

void Unlink(uint32_t block, int from_level, int to_level) {
    if (from_level == 0) Bucket(block, BlockSize(block), false);
    for (int i = from_level; i <= to_level; ++i) {
        uint32_t next = Next(block, i);
        uint32_t prev = Prev(block, i);
        if (prev != 0)
            Next(prev, i) = next;
        else
            mgr.head[i] = next;
        if (next != 0) Prev(next, i) = prev;
        mgr.index[i].erase(block);
    }
}

// The last free block below `block` in each list (0 for none).
void FindPredecessors(uint32_t block, uint32_t pred[kLevels]) {
    for (int i = kLevels - 1; i >= 0; --i) {
        auto above = mgr.index[i].lower_bound(block);
        pred[i] = above == mgr.index[i].begin() ? 0 : *std::prev(above);
    }
}

// Links a free block into lists 0 to its level in address order.
void LinkFree(uint32_t block, uint32_t size) {
    int level = SizeClass(size);
    Word(block) = size;
    Level(block) = static_cast<uint32_t>(level);
    Bucket(block, size, true);
    uint32_t pred[kLevels];
    FindPredecessors(block, pred);
    for (int i = 0; i <= level; ++i) {
        uint32_t next = pred[i] != 0 ? Next(pred[i], i) : mgr.head[i];
        Next(block, i) = next;
        Prev(block, i) = pred[i];
        if (pred[i] != 0)
            Next(pred[i], i) = block;
        else
            mgr.head[i] = block;
        if (next != 0) Prev(next, i) = block;
        mgr.index[i].insert(block);
    }
    CG_POISON(mgr.arena + block + LinkBytes(level), size - LinkBytes(level));
}

void ReleaseBlock(uint32_t block) {
    uint32_t size = BlockSize(block);
    CG_UNPOISON(mgr.arena + block, size);
    uint32_t preds[kLevels];
    FindPredecessors(block, preds);
    uint32_t pred = preds[0];
    uint32_t succ = pred != 0 ? Next(pred, 0) : mgr.head[0];
    if (pred != 0 && pred + BlockSize(pred) == block) {
        uint32_t pred_size = BlockSize(pred);
        CG_UNPOISON(mgr.arena + pred, pred_size);
        Unlink(pred, 0, static_cast<int>(Level(pred)));
        block = pred;
        size += pred_size;
    }
    if (succ != 0 && block + size == succ) {
        uint32_t succ_size = BlockSize(succ);
        CG_UNPOISON(mgr.arena + succ, succ_size);
        Unlink(succ, 0, static_cast<int>(Level(succ)));
        size += succ_size;
    }
    LinkFree(block, size);
}

uint64_t ReadMemoryLimit();

void EnsureManager() {
    if (mgr.state != 0) return;
    mgr.state = 1;
    void* area =
        mmap(nullptr, kArenaBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    mgr.arena = area == MAP_FAILED ? nullptr : static_cast<uint8_t*>(area);
    mgr.state = 2;
    mgr.limit = ReadMemoryLimit();
}

// A chunk always holds the block, its header and the end word.
bool AddChunk(uint64_t block_bytes) {
    uint64_t bytes =
        (block_bytes + kChunkHeader + kEndWord + kChunkUnit - 1) & ~uint64_t{kChunkUnit - 1};
    if (mgr.arena == nullptr || mgr.top + bytes > kArenaBytes) return false;
    if (chunk_refusal_hook != nullptr && chunk_refusal_hook(bytes)) return false;
    if (mprotect(mgr.arena + mgr.top, bytes, PROT_READ | PROT_WRITE) != 0) return false;
    uint32_t chunk = static_cast<uint32_t>(mgr.top);
    mgr.top += bytes;
    Word(chunk) = mgr.last_chunk;
    Word(chunk + 4) = static_cast<uint32_t>(bytes);
    mgr.last_chunk = chunk;
    uint32_t end = chunk + static_cast<uint32_t>(bytes) - kEndWord;
    Word(end) = 1;  // an in-use block of size 0: merging stops here
    LinkFree(chunk + kChunkHeader, end - (chunk + kChunkHeader));
    return true;
}

uint32_t RoundRequest(uint64_t bytes) {
    uint64_t need = (bytes + 4 + 7) & ~uint64_t{7};
    return static_cast<uint32_t>(std::max<uint64_t>(need, kMinBlock));
}

// The first block of list `cls` in address order that holds `need` bytes:
// every block of a higher class does, and of the request's own class the
// first of each size from `need` up.
uint32_t FirstFit(int cls, uint32_t need) {
    if (cls == kLevels - 1) {
        uint32_t block = mgr.head[cls];
        while (block != 0 && BlockSize(block) < need) block = Next(block, cls);
        return block;
    }
    uint32_t best = mgr.head[cls + 1];
    uint32_t end = cls == 0 ? 32 : 16u << cls;
    for (uint32_t size = need; size < end; size += 8) {
        const std::set<uint32_t>& blocks = mgr.by_size[size / 8];
        if (!blocks.empty() && (best == 0 || *blocks.begin() < best)) best = *blocks.begin();
    }
    return best;
}

void* TakeBlock(uint64_t bytes) {
    EnsureManager();
    if (bytes > kMaxRequest) return nullptr;
    uint32_t need = RoundRequest(bytes);
    int cls = SizeClass(need);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (uint32_t block = FirstFit(cls, need)) {
            uint32_t size = BlockSize(block);
            uint32_t taken;
            if (size - need > 15) {
                uint32_t rest = size - need;
                int old_level = static_cast<int>(Level(block));
                int new_level = SizeClass(rest);
                if (new_level < old_level) Unlink(block, new_level + 1, old_level);
                Bucket(block, size, false);
                Bucket(block, rest, true);
                Word(block) = rest;
                Level(block) = static_cast<uint32_t>(new_level);
                taken = block + rest;
                CG_UNPOISON(mgr.arena + taken, need);
            } else {
                Unlink(block, 0, static_cast<int>(Level(block)));
                CG_UNPOISON(mgr.arena + block, size);
                taken = block;
                need = size;
            }
            Word(taken) = need | 1;
            mgr.in_use += need;
            return mgr.arena + taken + 4;
        }
        if (attempt == 0 && !AddChunk(need)) return nullptr;
    }
    return nullptr;
}

void WriteText(const char* text) {
    plat::WriteFile(plat::kStdOut, text, strlen(text));
}

// ZCGMEMORY: "?" or "#" show the available memory; digits ask for that
// many KB (read in 64 bits, saturating, so a huge value never wraps).
uint64_t ReadMemoryLimit() {
    char value[64] = {};
    bool present = GetEnvironmentValue("ZCGMEMORY", value, sizeof value);
    bool question = present && strcmp(value, "?") == 0;
    bool hash = present && strcmp(value, "#") == 0;
    uint64_t available = MeasureAvailableMemory(question);
    uint64_t limit = available;
    if (present && !question && !hash) {
        uint64_t kb = 0;
        for (const char* p = value; *p >= '0' && *p <= '9'; ++p) {
            kb =
                kb > (UINT64_MAX - 9) / 10 ? UINT64_MAX : kb * 10 + static_cast<uint64_t>(*p - '0');
        }
        uint64_t requested = kb > UINT64_MAX / 1024 ? UINT64_MAX : kb * 1024;
        if (available < requested) HostFatalError("Not enough memory to satisfy ZCGMEMORY");
        limit = requested;
    }
    if (question || hash) {
        char line[64];
        snprintf(line, sizeof line, "Maximum ZCGMEMORY=%llu\r\n",
                 static_cast<unsigned long long>(available / 1024));
        WriteText(line);
    }
    return limit;
}

}  // namespace

bool GetEnvironmentValue(const char* name, char* buffer, size_t length) {
    const char* value = plat::GetEnv(name);
    if (value == nullptr) return false;
    if (buffer != nullptr && length != 0) {
        size_t n = std::min(strlen(value), length - 1);
        memcpy(buffer, value, n);
        buffer[n] = '\0';
    }
    return true;
}

uint64_t MeasureAvailableMemory(bool largest_block) {
    constexpr uint64_t kMinimum = 0x100000;
    constexpr uint64_t kMaximum = 64ull << 20;
    uint64_t half = plat::PhysicalMemoryBytes() / 2;
    uint64_t available = largest_block ? half : std::min(half, kMaximum);
    return std::max(available, kMinimum);
}

void InitCgMemory() {
    recovery_mode = kRecoverFatal;
    live_allocations = 0;
    parked_bytes = 0;
    EnsureManager();
    reserve = mgr.limit - mgr.limit / 4;
}

void FiniCgMemory() {
    // The poison marks of the committed chunks would outlive the mapping
    // and fault a later mapping of the same addresses.
    if (mgr.arena != nullptr) CG_UNPOISON(mgr.arena, mgr.top);
    if (mgr.arena != nullptr) munmap(mgr.arena, kArenaBytes);
    mgr = Manager{};
}

void* AllocCgMemory(size_t bytes) {
    IsMemoryShortForAllocator();
    for (;;) {
        if (void* block = TakeBlock(bytes)) {
            ++live_allocations;
            return block;
        }
        if (!RecoverMemory(bytes)) break;
    }
    if (recovery_mode == kRecoverFatal || no_recovery != 0) FatalOutOfMemory();
    if (recovery_mode == kRecoverAbandon) throw CgAbandon{};
    return nullptr;
}

void FreeCgMemory(void* block, size_t) {
    FreeCgMemoryUnsized(block);
}

void FreeCgMemoryUnsized(void* block) {
    if (block == nullptr) return;
    --live_allocations;
    uint32_t offset = static_cast<uint32_t>(static_cast<uint8_t*>(block) - mgr.arena) - 4;
    mgr.in_use -= BlockSize(offset);
    ReleaseBlock(offset);
}

uint64_t GetMemoryInUse() {
    EnsureManager();
    return mgr.in_use;
}

uint64_t GetMemoryLimit() {
    EnsureManager();
    return mgr.limit;
}

int64_t GetLiveAllocations() {
    return live_allocations;
}

uint64_t GetChunkBytes() {
    return mgr.top - kChunkUnit;
}

uint8_t SetMemoryRecoveryMode(uint8_t mode) {
    uint8_t old = recovery_mode;
    recovery_mode = mode;
    return old;
}

void RaiseNoRecovery() {
    ++no_recovery;
}
void LowerNoRecovery() {
    --no_recovery;
}
uint32_t NoRecoveryDepth() {
    return no_recovery;
}
void ResetNoRecovery() {
    no_recovery = 0;
}

void SetRecoveryHook(RecoveryStep step, RecoveryHook hook) {
    recovery_hooks[step] = hook;
}
void SetQueueShrinkHook(QueueShrinkHook hook) {
    queue_shrink_hook = hook;
}
void SetChunkRefusalHook(ChunkRefusalHook hook) {
    chunk_refusal_hook = hook;
}

bool RecoverMemory(uint64_t bytes) {
    if (HostReleaseMemory()) return true;
    for (RecoveryHook hook : recovery_hooks) {
        if (hook != nullptr && hook()) return true;
    }
    return queue_shrink_hook != nullptr && queue_shrink_hook(bytes);
}

bool ReleaseAllFreeLists() {
    bool freed = false;
    // Every list's records go back together, in one address order.
    releasing_all = true;
    for (RecoveryHook hook : recovery_hooks) {
        if (hook != nullptr && hook()) freed = true;
    }
    releasing_all = false;
    FreeInAddressOrder(released);
    released.clear();
    released.shrink_to_fit();
    return freed;
}

void FatalOutOfMemory() {
    HostFatalError("Out of memory");
}

int RunProtected(void (*routine)(void*), void* argument) {
    try {
        routine(argument);
        return 0;
    } catch (const CgAbandon&) {
        return 1;
    }
}

void InitFreeList(FreeList* list) {
    list->head = nullptr;
}

void* AllocFromFreeList(FreeList* list, size_t size) {
    if (list->head == nullptr) return AllocCgMemory(size);
    void* record = list->head;
    CG_UNPOISON(record, size);
    list->head = *static_cast<void**>(record);
    parked_bytes -= size;
    return record;
}

void ReturnToFreeList(FreeList* list, void* record, size_t size) {
    *static_cast<void**>(record) = list->head;
    list->head = record;
    parked_bytes += size;
}

bool ReleaseFreeList(FreeList* list, size_t size) {
    bool freed = list->head != nullptr;
    std::vector<void*> own;
    std::vector<void*>& records = releasing_all ? released : own;
    for (void* record = list->head; record != nullptr; record = *static_cast<void**>(record)) {
        records.push_back(record);
        parked_bytes -= size;
    }
    list->head = nullptr;
    if (!releasing_all) FreeInAddressOrder(own);
    return freed;
}

uint64_t GetParkedBytes() {
    return parked_bytes;
}
void ClearParkedBytes() {
    parked_bytes = 0;
}

// Memory tests of the routine driver: in use is the manager's count minus
// the records parked on free lists.
bool IsOverMemoryLimit(uint64_t limit) {
    if ((cg_options.switches & SW_NO_MEMORY_TESTS) != 0) return false;
    auto in_use = [] { return GetMemoryInUse() - std::min(GetMemoryInUse(), parked_bytes); };
    if (in_use() <= limit) return false;
    if (queue_shrink_hook != nullptr && no_recovery == 0) queue_shrink_hook(in_use() - limit);
    return in_use() > limit;
}

bool IsMemoryShort() {
    return IsOverMemoryLimit(reserve);
}
bool IsMemoryTight() {
    return IsOverMemoryLimit(reserve - reserve / 4);
}
void IsMemoryShortForAllocator() {
    if (mgr.state == 2) IsMemoryShort();
}
