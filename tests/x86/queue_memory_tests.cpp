// The queue under memory pressure, in a process of its own: refused chunks
// leave the allocator's sanitizer marks behind for whatever runs next.
#include "tests/x86/queue_fixture.h"

namespace {

// Memory recovery writes out the oldest runs of the queue, in order, and
// the allocation that ran short is served from what they gave back.
TEST_F(QueueTest, RunningShortOfMemoryWritesOutTheOldestRuns) {
    StartModule();
    constexpr int kRuns = 800;
    for (int i = 0; i < kRuns; ++i) {
        QueueLabel(MakeCodeLabel(), 1);
        Code(100, uint8_t(i));
        QueueReturn(0, false, false);
    }
    uint32_t queued = cq_count;
    SetChunkRefusalHook([](uint64_t) { return true; });
    SetMemoryRecoveryMode(kRecoverNull);
    std::vector<void*> blocks;
    for (int i = 0; i < 4000 && cq_count == queued; ++i) {
        void* block = AllocCgMemory(offsetof(QueueEntry, rec) + 103);
        ASSERT_NE(block, nullptr) << "the queue gives memory back before this fails";
        blocks.push_back(block);
    }
    EXPECT_LT(cq_count, queued);
    SetChunkRefusalHook(nullptr);
    SetMemoryRecoveryMode(kRecoverFatal);
    for (void* block : blocks) FreeCgMemoryUnsized(block);
    std::vector<uint8_t> bytes = Finish();
    ASSERT_EQ(bytes.size(), size_t(kRuns) * 101);
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(bytes[size_t(i) * 101], uint8_t(i));
        EXPECT_EQ(bytes[size_t(i) * 101 + 100], 0xC3);
    }
}

}  // namespace
