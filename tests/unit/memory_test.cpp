// The front end's allocator (its live-allocation counter and the recovery
// ladder on exhaustion, reached through the allocation-failure hook), the
// record pool and list helpers, type sizes and the CHARACTER utilities.
#include "frontend/memory.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/compile_driver.h"
#include "frontend/compile_state.h"
#include "frontend/options.h"

namespace {

TEST(CompareBlankPadded, ShorterTextIsPaddedWithBlanks) {
    struct Case {
        const char* a;
        int la;
        const char* b;
        int lb;
        int result;
    };
    // The expected results are exact values, so the function must return -1, 0 or 1 and not just a
    // number of the right sign. In the first row the two missing characters of "AB" count as
    // blanks, which makes the texts equal.
    const Case cases[] = {
        {"AB", 2, "AB  ", 4, 0},    {"AB", 2, "AB C", 4, -1}, {"AB C", 4, "AB", 2, 1},
        {"AB", 2, "AB\x01", 3, 1},  // below the blank: the padded text is larger
        {"", 0, "   ", 3, 0},       {"", 0, "", 0, 0},        {"ABC", 3, "ABD", 3, -1},
        {"B", 1, "ABC", 3, 1},       // the common part decides first
        {"\xe0", 1, "A", 1, 1},      // bytes compare unsigned
        {"ABXY", 2, "ABZZ", 2, 0},   // only the given lengths count
        {"A\0B", 3, "A\0C", 3, -1},  // NUL is an ordinary byte
    };
    for (const Case& c : cases) {
        // Building the trace from pointer and length keeps the embedded NUL bytes and cuts "ABXY"
        // to the two characters that are compared.
        SCOPED_TRACE(std::string(c.a, c.la) + "|" + std::string(c.b, c.lb));
        EXPECT_EQ(CompareBlankPadded(c.a, c.la, c.b, c.lb), c.result);
    }
}

TEST(CheckSubstringBounds, FirstAndLastInsideTheText) {
    struct Case {
        int32_t first, last, length;
        bool valid;
    };
    // Positions count from 1 and both ends are included, so 3:3 is one character. An empty range
    // is refused even when both ends lie inside the text, as 4:3 of 5 shows, and a text of length
    // 0 has no valid range.
    const Case cases[] = {
        {1, 0, 5, false}, {3, 3, 3, true},   {1, 5, 5, true},  {1, 6, 5, false},
        {0, 1, 5, false}, {-1, 2, 5, false}, {4, 3, 5, false}, {1, 1, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSubstringBounds(c.first, c.last, c.length), c.valid)
            << c.first << ":" << c.last << " of " << c.length;
}

// Type codes: 0 LOGICAL*1, 1 LOGICAL, 2 INTEGER*1, 3 INTEGER*2, 4 INTEGER,
// 5 REAL, 6 DOUBLE PRECISION, 7 EXTENDED PRECISION, 8 COMPLEX, 9 DOUBLE
// COMPLEX, 10 EXTENDED COMPLEX, 11 CHARACTER, 12 STRUCTURE.
TEST(TypeSizes, DefaultKindsFollowTheOptions) {
    // Options is shared by the whole program, so the word is put back at the end. The checks are
    // EXPECT and not ASSERT, because an ASSERT that fails would return before the restore.
    uint32_t saved = Options.general;
    // A COMPLEX is two REALs of the explicit kind.
    EXPECT_EQ(SizeOfTypeCode(8), 2 * SizeOfTypeCode(5));
    EXPECT_EQ(SizeOfTypeCode(9), 2 * SizeOfTypeCode(6));
    EXPECT_EQ(SizeOfTypeCode(10), 2 * SizeOfTypeCode(7));

    // The sizes are indexed by type code, so their order must stay that of the codes listed above.
    struct Case {
        uint32_t general;
        int sizes[13];
    };
    const Case cases[] = {
        {0, {1, 4, 1, 2, 4, 4, 8, 16, 8, 16, 32, 1, 0}},
        {GEN_SHORT, {1, 1, 1, 2, 2, 4, 8, 16, 8, 16, 32, 1, 0}},
        {GEN_XFLOAT, {1, 4, 1, 2, 4, 8, 8, 16, 8, 16, 32, 1, 0}},
        {GEN_SHORT | GEN_XFLOAT, {1, 1, 1, 2, 2, 8, 8, 16, 8, 16, 32, 1, 0}},
    };
    // Only the default size follows the options; the explicit size must match the first row in
    // every round. With GEN_SHORT, code 4 has a default size of 2 but an explicit size of 4. With
    // GEN_XFLOAT the default REAL grows to 8 while COMPLEX stays at 8, so the "two REALs" relation
    // holds for explicit kinds only.
    for (const Case& c : cases) {
        Options.general = c.general;
        for (int code = 0; code < 13; ++code) {
            EXPECT_EQ(DefaultSizeOfTypeCode(code), c.sizes[code]) << c.general << " " << code;
            EXPECT_EQ(SizeOfTypeCode(code), cases[0].sizes[code]) << code;
        }
    }
    Options.general = saved;
}

TEST(TypeSizes, IntermediateCodeTypes) {
    // The ordinary types are shifted up by one, so code 0 gives 1. The codes from 13 on follow no
    // such rule and are checked one by one.
    for (int code = 0; code <= 12; ++code) EXPECT_EQ(IcTypeOfTypeCode(code), code + 1);
    EXPECT_EQ(IcTypeOfTypeCode(13), 256);
    EXPECT_EQ(IcTypeOfTypeCode(14), 512);
    EXPECT_EQ(IcTypeOfTypeCode(15), 0);
    EXPECT_EQ(IcTypeOfTypeCode(16), 1024);
}

TEST(AllocMemory, CountsLiveBlocks) {
    // Counts are compared with the value at the start, because blocks allocated before this test
    // may still be live.
    int32_t before = LiveAllocations;
    void* a = AllocMemory(16);
    void* b = AllocMemory(0);  // an empty block is still a block
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(LiveAllocations, before + 2);
    FreeMemory(a);
    FreeMemory(b);
    // Freeing null must not touch the counter: there are three calls here but only two blocks, and
    // the count has to end where it began.
    FreeMemory(nullptr);
    EXPECT_EQ(LiveAllocations, before);
}

TEST(Pool, ReusesReturnedRecordsLastInFirstOut) {
    int32_t before = LiveAllocations;
    Pool pool;
    void* a = GetPooledItem(&pool, 32);
    void* b = GetPooledItem(&pool, 32);
    // The record returned last is handed out first, so b comes back before a. Both requests are
    // served from the pool, which is why the live count below is still only two higher.
    ReturnPooledItem(&pool, a);
    ReturnPooledItem(&pool, b);
    EXPECT_EQ(GetPooledItem(&pool, 32), b);
    EXPECT_EQ(GetPooledItem(&pool, 32), a);
    EXPECT_EQ(pool.head, nullptr);
    EXPECT_EQ(LiveAllocations, before + 2);

    ReturnPooledItem(&pool, a);
    // Forgetting clears just the head of the pool. The test still holds the pointer to a, so it
    // can return the record again below and let FreePool release it.
    ForgetPool(&pool);  // the record is not released
    EXPECT_EQ(pool.head, nullptr);
    EXPECT_EQ(LiveAllocations, before + 2);

    ReturnPooledItem(&pool, a);
    ReturnPooledItem(&pool, b);
    // Unlike ForgetPool, this releases the records themselves, and the count drops by two.
    FreePool(&pool);
    EXPECT_EQ(pool.head, nullptr);
    EXPECT_EQ(LiveAllocations, before);
}

TEST(Lists, FindReverseAndFree) {
    int32_t before = LiveAllocations;
    ListNode* list = nullptr;
    // Each node goes in at the front, so the keys are given in the reverse of the order the list
    // ends up in.
    for (uint32_t key : {3u, 2u, 2u, 1u}) {
        auto* node = static_cast<ListNode*>(AllocMemory(sizeof(ListNode)));
        *node = ListNode{list, key, 0};
        list = node;
    }
    // 1, 2, 2, 3: the first 2 is marked deleted.
    list->next->flags = 0x01;
    // The search passes over the marked node and finds the second 2, although the first has the
    // same key.
    EXPECT_EQ(FindListKey(list, 2), list->next->next);
    EXPECT_EQ(FindListKey(list, 1), list);
    EXPECT_EQ(FindListKey(list, 4), nullptr);

    ReverseList(&list);
    uint32_t keys[4];
    int n = 0;
    for (ListNode* node = list; node; node = node->next) keys[n++] = node->key;
    // Reversing must keep the marked node too, so four nodes are still linked.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(keys[0], 3u);
    EXPECT_EQ(keys[3], 1u);

    // Freeing one node returns its successor, which must be stored as the new head. Key 3 is
    // released here and a 2 comes first.
    list = FreeListNode(list);
    EXPECT_EQ(list->key, 2u);
    FreeChain(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(LiveAllocations, before);
}

// Exhaustion is simulated through the failure hook; the scanner's hooks
// stand in for a statement being scanned.
class ExhaustionTest : public ::testing::Test {
  protected:
    // The hooks are plain static functions without an object, so the state they share with the
    // tests is static and SetUp has to reset it. A positive value makes that many allocation
    // attempts fail, and 0 lets them through.
    static inline int failures_left = 0;  // -1: fail always
    static inline int drops = 0;
    static inline bool scanning = false;
    static inline void* result = nullptr;

    // Returning true makes the attempt fail. The value -1 is not counted down, so the shortage
    // lasts until the test changes it.
    static bool Fail(size_t) {
        if (failures_left == 0) return false;
        if (failures_left > 0) --failures_left;
        return true;
    }
    static bool Scanning() { return scanning; }
    static void Drop() { ++drops; }
    // RunProtected is given a function without arguments, so the block is passed out through
    // result, which stays null when no block was obtained.
    static void Allocate() { result = AllocMemory(64); }

    void SetUp() override {
        saved_state_ = CompileState;
        saved_errors_ = ErrorCount;
        // Assigning the whole state also clears the dropped-statement and out-of-memory marks an
        // earlier test may have left.
        CompileState = CS_PASS1;
        failures_left = 0;
        drops = 0;
        scanning = false;
        result = nullptr;
        AllocationFailureHook = Fail;
        StatementBeingScanned = Scanning;
        DropStatementItems = Drop;
    }
    void TearDown() override {
        AllocationFailureHook = nullptr;
        StatementBeingScanned = nullptr;
        DropStatementItems = nullptr;
        // The item pool is shared, so records left in it would change the counts and the recovery
        // path of a later test.
        FreePool(&ItemPool);
        CompileState = saved_state_;
        ErrorCount = saved_errors_;
    }
    uint16_t saved_state_ = 0;
    int32_t saved_errors_ = 0;
};

TEST_F(ExhaustionTest, ReleasesTheItemPoolAndRetries) {
    int32_t before = LiveAllocations;
    // Three records wait in the pool and one failure is set. Recovery frees the three and the
    // retry adds one block, which gives before + 1. A statement is being scanned, yet none is
    // dropped, because emptying the pool is tried first.
    for (int i = 0; i < 3; ++i) ReturnPooledItem(&ItemPool, AllocMemory(48));
    failures_left = 1;
    scanning = true;
    void* block = AllocMemory(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ItemPool.head, nullptr);
    EXPECT_EQ(LiveAllocations, before + 1);
    EXPECT_EQ(drops, 0);
    EXPECT_EQ(CompileState, CS_PASS1);
    FreeMemory(block);
}

TEST_F(ExhaustionTest, DropsOneStatementThenStopsTheCompilation) {
    int32_t before = LiveAllocations;
    failures_left = -1;
    scanning = true;
    // A dropped statement gives 0, the same as a run that succeeds, so the checks on result, drops
    // and the state are what tell the two apart. A stopped compilation gives 1.
    EXPECT_EQ(RunProtected(Allocate), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(CompileState & CS_STATEMENT_DROPPED);
    EXPECT_FALSE(CompileState & CS_OUT_OF_MEMORY);
    EXPECT_EQ(ErrorCount, saved_errors_ + 1);  // MO-03

    // The mark stays for the file: the second shortage is fatal.
    EXPECT_EQ(RunProtected(Allocate), 1);
    EXPECT_EQ(drops, 1);
    EXPECT_TRUE(CompileState & CS_OUT_OF_MEMORY);
    EXPECT_EQ(ErrorCount, saved_errors_ + 2);  // MO-02
    EXPECT_EQ(LiveAllocations, before);
}

TEST_F(ExhaustionTest, OutsideAStatementStopsAtOnce) {
    failures_left = -1;
    // SetUp left scanning false, so there is no statement to give up and the first shortage is
    // already fatal.
    EXPECT_EQ(RunProtected(Allocate), 1);
    EXPECT_EQ(drops, 0);
    EXPECT_FALSE(CompileState & CS_STATEMENT_DROPPED);
    EXPECT_TRUE(CompileState & CS_OUT_OF_MEMORY);
    EXPECT_EQ(ErrorCount, saved_errors_ + 1);

    // A later allocation that succeeds is served normally.
    failures_left = 0;
    EXPECT_EQ(RunProtected(Allocate), 0);
    ASSERT_NE(result, nullptr);
    FreeMemory(result);
}

TEST(CheckLiveAllocations, ReportsUnbalancedCounts) {
    uint16_t saved_state = CompileState;
    int32_t saved_errors = ErrorCount;
    int32_t saved_live = LiveAllocations;
    uint32_t saved_general = Options.general;
    Options.general = GEN_TERMINAL;  // the faults are shown on the terminal
    struct Case {
        int32_t live;
        const char* fault;  // null: none
    };
    const Case cases[] = {{0, nullptr}, {1, "CP-09"}, {-1, "CP-10"}};
    for (const Case& c : cases) {
        // The error flag is set before every round, so that the balanced row can show it being
        // cleared.
        CompileState = CS_ERROR_SEEN;
        ErrorCount = 0;
        // The counter is overwritten to fake one block too many or one release too many. The true
        // value must return afterwards, or later frees would be counted from a wrong base.
        LiveAllocations = c.live;
        testing::internal::CaptureStdout();
        CheckLiveAllocations();
        std::string out = testing::internal::GetCapturedStdout();
        if (c.fault == nullptr) {
            EXPECT_EQ(ErrorCount, 0);
            EXPECT_FALSE(CompileState & CS_ERROR_SEEN);  // the flag is cleared
            EXPECT_EQ(out, "");
        } else {
            EXPECT_EQ(ErrorCount, 1) << c.fault;
            EXPECT_NE(out.find(c.fault), std::string::npos) << out;
        }
    }
    LiveAllocations = saved_live;
    Options.general = saved_general;
    ErrorCount = saved_errors;
    CompileState = saved_state;
}

}  // namespace
