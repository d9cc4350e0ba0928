// The code generator's allocator: block sizes, splitting and merging,
// chunk sizes at the 64 KB edge, the recovery chain and its three modes,
// ZCGMEMORY and the free lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cg/memory.h"
#include "tests/cg/fake_host.h"

namespace {

class CgMemory : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZCGMEMORY");
        fake_host::Reset();
        FiniCgMemory();
        InitCgMemory();
    }
    void TearDown() override {
        SetChunkRefusalHook(nullptr);
        for (int step = 0; step < RECOVER_STEP_COUNT; ++step)
            SetRecoveryHook(RecoveryStep(step), nullptr);
        SetQueueShrinkHook(nullptr);
        SetMemoryRecoveryMode(kRecoverFatal);
        ResetNoRecovery();
        FiniCgMemory();
        unsetenv("ZCGMEMORY");
    }
    // Bytes that one allocation of n adds to the count.
    static uint64_t Cost(size_t n) {
        uint64_t before = GetMemoryInUse();
        AllocCgMemory(n);
        return GetMemoryInUse() - before;
    }
};

TEST_F(CgMemory, RequestsRoundToAlignedBlocksWithASizeWord) {
    struct Case {
        size_t request;
        uint64_t block;
    } cases[] = {{1, 16}, {12, 16}, {13, 24}, {20, 24}, {21, 32}, {1000, 1008}};
    for (const Case& c : cases) EXPECT_EQ(Cost(c.request), c.block) << c.request;
    EXPECT_EQ(GetLiveAllocations(), 6);
}

TEST_F(CgMemory, PayloadsAreEightByteAligned) {
    for (size_t n : {1, 7, 13, 100, 3000}) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(AllocCgMemory(n)) % 8, 0u) << n;
    }
}

// A hole of 64 bytes at the top of the chunk, the rest of the chunk in use.
class CgMemoryHole : public CgMemory {
  protected:
    void SetUp() override {
        CgMemory::SetUp();
        top = AllocCgMemory(60);   // 64-byte block at the chunk's end
        AllocCgMemory(12);         // 16-byte guard below it
        AllocCgMemory(65432 - 4);  // the rest of the first chunk
        ASSERT_EQ(GetChunkBytes(), 65536u);
        FreeCgMemory(top, 60);
    }
    void* top = nullptr;
};

TEST_F(CgMemoryHole, ABlockSixteenBytesLargerIsSplit) {
    EXPECT_EQ(Cost(44), 48u);  // 16 bytes over: the front stays free
    EXPECT_EQ(Cost(12), 16u);  // ... and takes the next request
    EXPECT_EQ(GetChunkBytes(), 65536u);
}

TEST_F(CgMemoryHole, ABlockFifteenBytesLargerIsHandedOutWhole) {
    EXPECT_EQ(Cost(52), 64u);
    EXPECT_EQ(Cost(1), 16u);
    EXPECT_EQ(GetChunkBytes(), 2 * 65536u);  // no room left in the first chunk
}

TEST_F(CgMemory, NeighboursFreedInEitherOrderMerge) {
    for (bool lower_first : {true, false}) {
        FiniCgMemory();
        InitCgMemory();
        void* high = AllocCgMemory(28);  // carved from the end: higher address
        void* low = AllocCgMemory(28);
        AllocCgMemory(65512 - 64 - 4);  // fill the chunk
        FreeCgMemory(lower_first ? low : high, 28);
        FreeCgMemory(lower_first ? high : low, 28);
        EXPECT_EQ(GetChunkBytes(), 65536u);
        // One merged block of 64 bytes serves a request of 60 at the low address.
        EXPECT_EQ(AllocCgMemory(60), low);
        EXPECT_EQ(GetChunkBytes(), 65536u);
    }
}

TEST_F(CgMemory, ChunkAlwaysHoldsTheBlockHeaderAndEndWord) {
    struct Case {
        size_t request;
        uint64_t chunk;
    } cases[] = {{65508, 65536},  {65509, 131072}, {65512, 131072}, {65513, 131072},
                 {65528, 131072}, {65536, 131072}, {200000, 262144}};
    for (const Case& c : cases) {
        FiniCgMemory();
        InitCgMemory();
        ASSERT_NE(AllocCgMemory(c.request), nullptr);
        EXPECT_EQ(GetChunkBytes(), c.chunk) << c.request;
    }
}

std::vector<std::string> order;

TEST_F(CgMemory, RecoveryAsksEveryModuleInOrderThenShrinksTheQueue) {
    order.clear();
    fake_host::SetReleaseMemory([] {
        order.push_back("host");
        return false;
    });
    SetRecoveryHook(RECOVER_OMF_NAMES, [] {
        order.push_back("names pool");
        return false;
    });
    SetRecoveryHook(RECOVER_DECIMALS, [] {
        order.push_back("decimals");
        return false;
    });
    SetRecoveryHook(RECOVER_TREES, [] {
        order.push_back("trees");
        return false;
    });
    SetRecoveryHook(RECOVER_SCHED_LINKS, [] {
        order.push_back("links");
        return false;
    });
    SetQueueShrinkHook([](uint64_t) {
        order.push_back("queue");
        return false;
    });
    SetChunkRefusalHook([](uint64_t) { return true; });
    SetMemoryRecoveryMode(kRecoverNull);
    EXPECT_EQ(AllocCgMemory(100), nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"host", "names pool", "decimals", "trees", "links",
                                               "queue"}));
}

TEST_F(CgMemory, MemoryGivenBackIsUsedOnTheRetry) {
    static FreeList pool;
    InitFreeList(&pool);
    void* record = AllocCgMemory(65000);
    ReturnToFreeList(&pool, record, 65000);
    SetChunkRefusalHook([](uint64_t) { return true; });
    SetRecoveryHook(RECOVER_NAMES, [] { return ReleaseFreeList(&pool, 65000); });
    EXPECT_NE(AllocCgMemory(64000), nullptr);
    EXPECT_EQ(GetParkedBytes(), 0u);
}

TEST_F(CgMemory, ExhaustionByModeAndSuspension) {
    SetChunkRefusalHook([](uint64_t) { return true; });
    // Mode 0: fatal.
    try {
        AllocCgMemory(10);
        FAIL();
    } catch (const FakeHostFatal& fatal) {
        EXPECT_EQ(fatal.text, "Out of memory");
    }
    // Mode 1: the protected step is abandoned and the caller goes on.
    SetMemoryRecoveryMode(kRecoverAbandon);
    EXPECT_EQ(RunProtected([](void*) { AllocCgMemory(10); }, nullptr), 1);
    EXPECT_EQ(RunProtected([](void*) {}, nullptr), 0);
    // Mode 2: null.
    SetMemoryRecoveryMode(kRecoverNull);
    EXPECT_EQ(AllocCgMemory(10), nullptr);
    // Suspended recovery is fatal whatever the mode.
    RaiseNoRecovery();
    EXPECT_THROW(AllocCgMemory(10), FakeHostFatal);
    LowerNoRecovery();
}

TEST_F(CgMemory, FatalInsideAProtectedStepLeavesIt) {
    SetChunkRefusalHook([](uint64_t) { return true; });
    SetMemoryRecoveryMode(kRecoverAbandon);
    EXPECT_THROW(RunProtected(
                     [](void*) {
                         RaiseNoRecovery();
                         AllocCgMemory(10);
                     },
                     nullptr),
                 FakeHostFatal);
}

TEST_F(CgMemory, ZcgMemorySetsTheLimitInKilobytes) {
    FiniCgMemory();
    setenv("ZCGMEMORY", "512", 1);
    InitCgMemory();
    EXPECT_EQ(GetMemoryLimit(), 524288u);
}

TEST_F(CgMemory, ZcgMemoryQueriesPrintTheMaximum) {
    for (const char* query : {"?", "#"}) {
        FiniCgMemory();
        setenv("ZCGMEMORY", query, 1);
        testing::internal::CaptureStdout();
        InitCgMemory();
        std::string out = testing::internal::GetCapturedStdout();
        std::string expected =
            "Maximum ZCGMEMORY=" + std::to_string(MeasureAvailableMemory(query[0] == '?') / 1024) +
            "\r\n";
        EXPECT_EQ(out, expected) << query;
        EXPECT_EQ(GetMemoryLimit(), MeasureAvailableMemory(query[0] == '?'));
    }
}

TEST_F(CgMemory, ZcgMemoryAboveTheAvailableIsFatalNeverWrapped) {
    // 2^54 KB is 2^64 bytes: a 64-bit product would wrap to 0.
    for (const char* value : {"18014398509481984", "99999999999999999999999", "104857600"}) {
        FiniCgMemory();
        setenv("ZCGMEMORY", value, 1);
        try {
            InitCgMemory();
            FAIL() << value;
        } catch (const FakeHostFatal& fatal) {
            EXPECT_EQ(fatal.text, "Not enough memory to satisfy ZCGMEMORY");
        }
    }
}

TEST_F(CgMemory, AvailableMemoryIsHalfThePhysicalCappedAndFloored) {
    uint64_t capped = MeasureAvailableMemory(false);
    EXPECT_LE(capped, 64u << 20);
    EXPECT_GE(capped, 1u << 20);
    EXPECT_GE(MeasureAvailableMemory(true), capped);
}

// Records of two lists, interleaved in memory and parked in no address
// order, all go back at once: every byte is free again, and quickly (a
// release in the lists' order took minutes for this many).
TEST_F(CgMemory, ReleasingEveryFreeListReturnsAllQuickly) {
    static FreeList small, large;
    InitFreeList(&small);
    InitFreeList(&large);
    uint64_t base = GetMemoryInUse();
    int64_t live = GetLiveAllocations();
    std::vector<std::pair<void*, bool>> records;
    for (int i = 0; i < 150000; ++i) {
        records.emplace_back(AllocCgMemory(80), false);
        records.emplace_back(AllocCgMemory(128), true);
    }
    std::mt19937 rng(7);
    std::shuffle(records.begin(), records.end(), rng);
    for (auto [record, is_large] : records)
        ReturnToFreeList(is_large ? &large : &small, record, is_large ? 128 : 80);
    SetRecoveryHook(RECOVER_INSTRUCTIONS, [] { return ReleaseFreeList(&large, 128); });
    SetRecoveryHook(RECOVER_NAMES, [] { return ReleaseFreeList(&small, 80); });
    // Processor time, so a loaded machine does not count against it.
    std::clock_t start = std::clock();
    EXPECT_TRUE(ReleaseAllFreeLists());
    EXPECT_LT(std::clock() - start, 10 * CLOCKS_PER_SEC);
    EXPECT_EQ(GetMemoryInUse(), base);
    EXPECT_EQ(GetLiveAllocations(), live);
    EXPECT_EQ(GetParkedBytes(), 0u);
    EXPECT_FALSE(ReleaseAllFreeLists());
}

TEST_F(CgMemory, FreeListsRecycleAndCountParkedBytes) {
    FreeList list;
    InitFreeList(&list);
    void* a = AllocFromFreeList(&list, 40);
    ReturnToFreeList(&list, a, 40);
    EXPECT_EQ(GetParkedBytes(), 40u);
    EXPECT_EQ(AllocFromFreeList(&list, 40), a);
    EXPECT_EQ(GetParkedBytes(), 0u);
    ReturnToFreeList(&list, a, 40);
    int64_t live = GetLiveAllocations();
    EXPECT_TRUE(ReleaseFreeList(&list, 40));
    EXPECT_FALSE(ReleaseFreeList(&list, 40));
    EXPECT_EQ(GetLiveAllocations(), live - 1);
}

}  // namespace
