#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "support/AddressSanitizer.h"
#include "core/Lists.h"
#include "core/Memory.h"
#include "core/RecordMemory.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/ZeroedMemory.h"
#include "TestEnv.h"

#ifdef KOR_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

struct MemoryTest : ::testing::Test {
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        kortest::ClearCrashLog();
    }
};

TEST_F(MemoryTest, CountersFollowAllocationAndRelease) {
    const int32_t before = MemTypeCounter(12);
    void* p = MyGlobalAlloc(100, 12);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MemTypeCounter(12), before + 100);
    MyGlobalFree(p, 100, 12);
    EXPECT_EQ(MemTypeCounter(12), before);
}

TEST_F(MemoryTest, ZeroFilledTypesAreExactlyTheListedOnes) {
    const bool zeroed[kMemTypes] = {1, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0,
                                    0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    for (int t = 0; t < kMemTypes; ++t) EXPECT_EQ(IsZeroFilledMemType(t), zeroed[t]) << "type " << t;
    // A zero-filled type really comes back cleared, even over memory just dirtied.
    for (int i = 0; i < 8; ++i) {
        auto* dirty = static_cast<uint8_t*>(MyGlobalAlloc(4096, 6));
        std::memset(dirty, 0xAB, 4096);
        MyGlobalFree(dirty, 4096, 6);
        auto* clean = static_cast<uint8_t*>(MyGlobalAlloc(4096, 8));
        for (int b = 0; b < 4096; ++b) ASSERT_EQ(clean[b], 0);
        MyGlobalFree(clean, 4096, 8);
    }
}


// Records freed for reuse come back as MyGlobalAlloc made them: cleared however they were
// dirtied, counted the same, each size only for its own size; while kept they are out of
// reach (poisoned under the address sanitizer), so a stale pointer is still caught.
TEST_F(MemoryTest, KeptRecordsComeBackClearedAndCountedForTheirOwnSize) {
    constexpr int32_t kSizes[] = {int32_t(sizeof(SampleInfo)), int32_t(sizeof(ProjektInfo))};
    for (const int32_t size : kSizes) {
        const int32_t otherSize = size == kSizes[0] ? kSizes[1] : kSizes[0];
        const int32_t before = MemTypeCounter(8);
        std::vector<uint8_t*> made;
        // Blocks of MyGlobalAlloc are kept as well as MyRecordAlloc's.
        for (int i = 0; i < 6; ++i)
            made.push_back(static_cast<uint8_t*>(i % 2 ? MyGlobalAlloc(size, 8) : MyRecordAlloc(size, 8)));
        EXPECT_EQ(MemTypeCounter(8), before + 6 * size) << size;
        const std::set<uint8_t*> freed(made.begin(), made.end());
        for (uint8_t* b : made) {
            ASSERT_NE(b, nullptr);
            std::memset(b, 0xAB, size_t(size));
            MyRecordFree(b, size, 8);
#ifdef KOR_TEST_ASAN
            EXPECT_TRUE(__asan_address_is_poisoned(b + size / 2)) << size;
#endif
        }
        EXPECT_EQ(MemTypeCounter(8), before) << size;
        // The other record's size never takes these blocks; their own size does, cleared.
        auto* other = static_cast<uint8_t*>(MyRecordAlloc(otherSize, 8));
        EXPECT_EQ(freed.count(other), 0u) << size;
        MyRecordFree(other, otherSize, 8);
        int reused = 0;
        for (int i = 0; i < 6; ++i) {
            auto* b = static_cast<uint8_t*>(MyRecordAlloc(size, 8));
            ASSERT_NE(b, nullptr);
            reused += int(freed.count(b));
            for (int32_t at = 0; at < size; ++at) ASSERT_EQ(b[at], 0) << size << " at " << at;
            made[size_t(i)] = b;
        }
        EXPECT_EQ(reused, 6) << size;
        EXPECT_EQ(MemTypeCounter(8), before + 6 * size) << size;
        for (uint8_t* b : made) MyGlobalFree(b, size, 8);
        EXPECT_EQ(MemTypeCounter(8), before) << size;
    }
}

#ifdef KOR_TEST_ASAN
// A record that held the only pointer to a block, kept for reuse without being cleared: the
// address comes back inverted, which the leak checker takes for no pointer.
__attribute__((noinline)) uintptr_t HeldOnlyByAKeptRecord() {
    auto* si = static_cast<SampleInfo*>(MyRecordAlloc(int32_t(sizeof(SampleInfo)), 8));
    void* block = std::malloc(48);
    si->si_StripStates = static_cast<StripState*>(block);
    MyRecordFree(si, int32_t(sizeof(SampleInfo)), 8);
    return ~reinterpret_cast<uintptr_t>(block);
}

// The stack the helper used, emptied: the check reads stale words of dead frames too.
__attribute__((noinline)) void EmptyDeadFramesOfRecordHelper() {
    [[maybe_unused]] volatile uintptr_t words[4096];
    for (int i = 0; i < 4096; ++i) words[i] = 0;
}
#endif

// A kept record is not cleared until it is handed out again; what it pointed to must still
// show as lost when nothing else holds it (the kept block is poisoned, and the leak checker
// takes no word of poisoned memory for a pointer).
TEST_F(MemoryTest, AKeptRecordKeepsNothingAliveForTheLeakCheck) {
#ifdef KOR_TEST_ASAN
    if (__lsan_do_recoverable_leak_check() != 0) GTEST_SKIP() << "something leaked before this case";
    const uintptr_t hidden = HeldOnlyByAKeptRecord();
    EmptyDeadFramesOfRecordHelper();
    EXPECT_NE(__lsan_do_recoverable_leak_check(), 0) << "the lost block must show (its report above is expected)";
    std::free(reinterpret_cast<void*>(~hidden));
#else
    GTEST_SKIP() << "needs the leak checker";
#endif
}

// Small blocks come from the heap (which may hand back dirty memory of a type that is not
// zero-filled), large ones as pages: either way cleared, counted, and given back whole.
TEST_F(MemoryTest, ZeroedBlocksOfEverySizeAreClearAndCountedUntilFreed) {
    for (const int32_t size : {100, 64 * 1024 - 1, 64 * 1024, 300001}) {
        void* dirty = MyGlobalAlloc(size, 6);
        ASSERT_NE(dirty, nullptr);
        std::memset(dirty, 0xAB, size_t(size));
        MyGlobalFree(dirty, size, 6);
        const int32_t before = MemTypeCounter(6);
        auto* block = static_cast<uint8_t*>(MyGlobalAllocZeroed(size, 6));
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(MemTypeCounter(6), before + size);
        for (int32_t b = 0; b < size; ++b) ASSERT_EQ(block[b], 0) << size << " at " << b;
        block[size - 1] = 1;
        MyGlobalFreeZeroed(block, size, 6);
        EXPECT_EQ(MemTypeCounter(6), before) << size;
    }
}
TEST_F(MemoryTest, BadRequestsAreReportedAndCountNowhere) {
    EXPECT_EQ(MyGlobalAlloc(0, 12), nullptr);
    EXPECT_EQ(MyGlobalAlloc(-5, 12), nullptr);
    EXPECT_NE(kortest::ReadCrashLog().find("Negative memory allocation!"), std::string::npos);

    for (MemType bad : {42, -1}) {
        kortest::ClearCrashLog();
        void* p = MyGlobalAlloc(16, bad);
        ASSERT_NE(p, nullptr);  // still handed out, uncounted
        MyGlobalFree(p, 16, bad);
        const std::string log = kortest::ReadCrashLog();
        const size_t first = log.find("Bad MemType");
        ASSERT_NE(first, std::string::npos);
        EXPECT_NE(log.find("Bad MemType", first + 1), std::string::npos) << "reported on release too";
    }
    EXPECT_EQ(MemTypeCounter(42), 0);

    kortest::ClearCrashLog();
    MyGlobalFree(nullptr, 10, 12);
    EXPECT_EQ(kortest::ReadCrashLog(), "");
}

TEST_F(MemoryTest, ReportWithoutFileHasOnlyTheFailurePart) {
    DeadLocksDetected("lonely", nullptr, 7, 0);
    const std::string log = kortest::ReadCrashLog();
    EXPECT_NE(log.find("Internal Failure !\n\nlonely\n"), std::string::npos);
    EXPECT_EQ(log.find("File:"), std::string::npos);
    EXPECT_EQ(log.find("DeadLocksDetected:"), std::string::npos);
    // The dated header: two empty lines, 70 dashes, the title line.
    EXPECT_EQ(log.rfind("\r\n\r\n" + std::string(70, '-') + "\r\nKoravant   ", 0), 0u) << log;
    // Long messages are cut, not overflowed.
    DeadLocksDetected(std::string(2000, 'x').c_str(), "PRIM", 1, 1);
}

struct Node {
    Node* next;
    Node* prev;
    int value;
};

TEST(Lists, EmptyListAndMarkers) {
    ListHeader h;
    int32_t count = 99;
    ListInit(&h, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(h.lh_Head, ListEnd(&h));
    EXPECT_EQ(h.lh_Tail, nullptr);
    EXPECT_EQ(h.lh_TailPred, reinterpret_cast<ListNode*>(&h));
    EXPECT_EQ(ListTakeFirst(&h, &count), nullptr);
    EXPECT_EQ(ListTakeLast(&h, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(Lists, PushTakeInsertUnlinkKeepLinksAndCounts) {
    ListHeader h;
    int32_t count;
    ListInit(&h, &count);
    Node a{nullptr, nullptr, 1}, b{nullptr, nullptr, 2}, c{nullptr, nullptr, 3}, d{nullptr, nullptr, 4};
    ListPushBack(&h, AsNode(&a), &count);
    ListPushBack(&h, AsNode(&b), &count);
    EXPECT_EQ(ListNext(AsNode(&a)), AsNode(&b));
    EXPECT_EQ(ListNext(AsNode(&b)), nullptr);
    EXPECT_EQ(ListPrev(AsNode(&a)), nullptr);
    EXPECT_EQ(ListPrev(AsNode(&b)), AsNode(&a));
    EXPECT_EQ(count, 2);
    ListPushFront(&h, AsNode(&c), &count);          // c a b
    ListInsertAfter(&h, AsNode(&d), AsNode(&a), &count);  // c a d b
    std::vector<int> order;
    for (ListNode* n = ListFirst(&h); n; n = ListNext(n)) order.push_back(FromNode<Node>(n)->value);
    EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 2}));
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ListTakeLast(&h, &count), AsNode(&b));
    EXPECT_EQ(ListTakeFirst(&h, &count), AsNode(&c));
    ListUnlink(AsNode(&d), &count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ListFirst(&h), AsNode(&a));
    EXPECT_EQ(a.prev, reinterpret_cast<Node*>(&h));
    EXPECT_EQ(a.next, reinterpret_cast<Node*>(ListEnd(&h)));
    ListUnlink(AsNode(&a), &count);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(ListIsEmpty(&h));
    EXPECT_EQ(h.lh_Head, ListEnd(&h));
}

TEST(Lists, InsertAfterEndMarkerOfEmptyListMakesOnlyNode) {
    ListHeader h;
    ListInitUnlocked(&h, nullptr);
    Node a{nullptr, nullptr, 1};
    ListInsertAfter(&h, AsNode(&a), h.lh_Head, nullptr);
    EXPECT_EQ(ListFirst(&h), AsNode(&a));
    EXPECT_EQ(a.prev, reinterpret_cast<Node*>(&h));
    EXPECT_EQ(a.next, reinterpret_cast<Node*>(ListEnd(&h)));
    EXPECT_EQ(ListLast(&h), AsNode(&a));
}

} // namespace
