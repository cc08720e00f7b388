/*
 * Runs a page cache that holds blocks of sample files in a limited number of memory pages, and
 * checks what is read, written, reused and kept after a failure. Cursors bring blocks in and leave
 * them; the page list in Global, the page flags and the bytes in the file then show the effect.
 * The fixture empties g_Io and the crash log and installs an observer, so recorded page reads and
 * writes can be compared in order. The last tests use threads to pin down lock order and what
 * stays possible during a slow read.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "SampleFixture.h"
#include "TestEnv.h"
#include "core/GlobalInfo.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/VPointer.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"
#include "platform/base/Atomic.h"
#include "support/WaitUntil.h"

namespace {

// Value n of a 16-bit sample lies in block n / kValues16, so 2 * kValues16 + 9 is the tenth value
// of block 2.
constexpr int32_t kValues16 = kBlockBytes / 2;  // 16-bit values per block

// Keeps a copy of the start, since the page itself may be reused for another block before a test
// looks at the event.
struct IoEvent {
    int32_t kind;   // 1 read, 2 write
    int32_t start;  // pe_Start of the page
    int32_t ok;
};
// Has no lock: the test with concurrent readers puts HoldSlowRead in place of RecordIo, so two
// threads do not append here at once.
std::vector<IoEvent> g_Io;
void RecordIo(const PageEntry* pe, int32_t kind, int32_t ok) { g_Io.push_back({kind, pe->pe_Start, ok}); }

// Keeps the order in which the events happened and ignores ok, so a write that was tried and
// failed is listed too.
std::vector<int32_t> Starts(int32_t kind) {
    std::vector<int32_t> out;
    for (const IoEvent& e : g_Io)
        if (e.kind == kind) out.push_back(e.start);
    return out;
}

// The cast wraps to 16 bits: Pattern(5) is 38, while index 4681 gives 32770 and wraps to -32766.
// As 7 is odd, a value comes back only after 65536 indices, so data from a wrong place shows.
int16_t Pattern(int64_t i) { return int16_t(i * 7 + 3); }

std::vector<uint8_t> PatternFile16(int64_t values) {
    std::vector<uint8_t> bytes(size_t(values * 2));
    for (int64_t i = 0; i < values; ++i) {
        const int16_t v = Pattern(i);
        std::memcpy(&bytes[size_t(i * 2)], &v, 2);
    }
    return bytes;
}

// The index counts values, not bytes, and must lie inside the data; there is no range check.
int16_t FileValue16(const std::vector<uint8_t>& data, int64_t index) {
    int16_t v;
    std::memcpy(&v, &data[size_t(index * 2)], 2);
    return v;
}

// Walks the whole page list without taking a lock, so no other thread may be changing it. A null
// result means that the block has no page; a page detached from its sample has a null pe_SI and is
// not found either.
PageEntry* PageOf(SampleInfo* si, int32_t start) {
    for (ListNode* n = ListFirst(&Global->sb_PageList); n; n = ListNext(n)) {
        auto* pe = FromNode<PageEntry>(n);
        if (pe->pe_SI == si && pe->pe_Start == start) return pe;
    }
    return nullptr;
}

// Writes one value at `position` through a cursor of its own and leaves the block.
void WriteOne(SampleInfo* si, uint32_t position, float value) {
    VPointer* vp = CreateSamplePointer(si, position, kVpWrite, __FILE__, __LINE__, 0);
    // A fatal assertion in a helper leaves the helper only; the calling test runs on.
    ASSERT_NE(vp, nullptr);
    PokeSampleDither(vp, value);
    // Once the cursor is gone the page is no longer in use but still dirty, which is the state the
    // tests on eviction and writing start from.
    FreeVPointer(vp, __FILE__, __LINE__);
}

struct PageCacheTest : ::testing::Test {
    kortest::SampleFixture fx;
    void SetUp() override {
        kortest::ClearCrashLog();
        g_Io.clear();
        PageIoObserver = RecordIo;
    }
    // Also takes out HoldSlowRead, which the slow read test installs itself. It runs after a
    // failed assertion too, so no observer is left for the next test.
    void TearDown() override { PageIoObserver = nullptr; }
};

TEST_F(PageCacheTest, WalkPastTheLimitReusesLeastRecentlyUsedPagesWithTheRightData) {
    Global->sb_MaxPages = 3;
    const int64_t values = 6 * int64_t(kValues16);
    const auto data = PatternFile16(values);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 44, &data);
    VPointer* vp = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    // Mismatches are summed so that one bad block gives one failure and not thousands; the
    // comparison binds tighter than +=, so each step adds 0 or 1.
    int64_t wrong = 0;
    for (int64_t i = 0; i < values; ++i) wrong += ReadSampleFwd(vp) != float(Pattern(i));
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Global->sb_Pages, 3);
    // The three pages now hold the last three blocks.
    EXPECT_NE(PageOf(si, 3 * kValues16), nullptr);
    EXPECT_NE(PageOf(si, 4 * kValues16), nullptr);
    EXPECT_NE(PageOf(si, 5 * kValues16), nullptr);
    // Six blocks passed through three pages: each was read once, and none was written because a
    // read cursor leaves its page clean.
    EXPECT_EQ(Starts(1).size(), 6u);
    EXPECT_TRUE(Starts(2).empty());
    FreeVPointer(vp, __FILE__, __LINE__);
}

TEST_F(PageCacheTest, ReturningToACachedBlockGetsTheSamePageWithoutARead) {
    const int64_t values = 3 * int64_t(kValues16);
    const auto data = PatternFile16(values);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 0, &data);
    VPointer* vp = CreateShortPointer(si, 5, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    PageEntry* first = fx.Block(si, 0)->be_Page;
    // Moving into block 1 takes the cursor off block 0, whose page stays in the cache with nobody
    // using it.
    ASSERT_TRUE(MovePointer(vp, kValues16 + 1));
    // Changed behind the cache's back: a second read would show it.
    const int16_t other = 12345;
    // Value 5 of a 16-bit sample starts at byte 10 of the data.
    fx.PokeFileData(si, 5 * 2, &other, 2);
    ASSERT_TRUE(MovePointer(vp, 5));
    EXPECT_EQ(fx.Block(si, 0)->be_Page, first);
    EXPECT_EQ(PeekSample(vp), float(Pattern(5)));
    // One read for block 0 and one for block 1; the way back to position 5 added none, so the
    // value is still Pattern(5), 38, and not 12345.
    EXPECT_EQ(Starts(1), (std::vector<int32_t>{0, kValues16}));
    FreeVPointer(vp, __FILE__, __LINE__);
}

TEST_F(PageCacheTest, ForcingTheMiddleOfADirtyRunOutWritesTheRunInAscendingFileOrder) {
    const int64_t values = 6 * int64_t(kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 44);
    // Block 4 first, so that its page is the least recently used of the run.
    WriteOne(si, 4 * kValues16, 4.0f);
    WriteOne(si, 3 * kValues16, 3.0f);
    WriteOne(si, 5 * kValues16, 5.0f);
    // With the limit set to the pages already there, the next block has to take over one of them.
    Global->sb_MaxPages = Global->sb_Pages;
    ASSERT_EQ(Global->sb_Pages, 3);
    VPointer* vp = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    // Block 4 is the page to be reused, yet block 3 goes out first: its dirty neighbours on both
    // sides are written along with it, from the lowest start up.
    EXPECT_EQ(Starts(2), (std::vector<int32_t>{3 * kValues16, 4 * kValues16, 5 * kValues16}));
    EXPECT_EQ(Global->sb_Pages, 3);
    EXPECT_EQ(PageOf(si, 4 * kValues16), nullptr);  // reused for block 0
    const auto file = fx.FileData(si);
    EXPECT_EQ(FileValue16(file, 3 * kValues16), 3);
    EXPECT_EQ(FileValue16(file, 4 * kValues16), 4);
    EXPECT_EQ(FileValue16(file, 5 * kValues16), 5);
    FreeVPointer(vp, __FILE__, __LINE__);
    // A neighbour written along the way is clean afterwards but keeps its page.
    EXPECT_EQ(PageOf(si, 3 * kValues16)->pe_Flags & kPeDirty, 0u);
}

TEST_F(PageCacheTest, EightBitPagesAreSignedAndFilesUnsignedAlsoAfterAFailedWrite) {
    // A file byte b stands for the value b - 128: 0x00 is -128, 0x80 is 0, 0xFF is 127 and 0x01 is
    // -127.
    const std::vector<uint8_t> bytes = {0x00, 0x80, 0xFF, 0x01};
    SampleInfo* si = fx.MakeFileSample(8, 1, 1000, 44, &bytes);
    VPointer* vp = CreateBytePointer(si, 0, kVpRead | kVpWrite, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(ReadSampleFwd(vp), -128.0f);
    EXPECT_EQ(ReadSampleFwd(vp), 0.0f);
    EXPECT_EQ(ReadSampleFwd(vp), 127.0f);
    EXPECT_EQ(ReadSampleFwd(vp), -127.0f);
    ASSERT_TRUE(MovePointer(vp, 0));
    for (float v : {-1.0f, 1.0f, -128.0f, 127.0f}) WriteSampleFwd(vp, v);
    FreeVPointer(vp, __FILE__, __LINE__);
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    auto file = fx.FileData(si);
    // The same rule backwards: -1 becomes 0x7F, 1 becomes 0x81, -128 becomes 0x00 and 127 becomes
    // 0xFF. The fifth value was not written by the cursor and stands as 0x80, which is 0.
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 5), (std::vector<uint8_t>{0x7F, 0x81, 0x00, 0xFF, 0x80}));

    WriteOne(si, 4, -5.0f);
    // Reopened this way, the file refuses writes until the call with false.
    fx.ReopenFile(si, true);
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 0);
    PageEntry* pe = PageOf(si, 0);
    ASSERT_NE(pe, nullptr);
    EXPECT_NE(pe->pe_Flags & kPeDirty, 0u);
    // The page must be in signed form again after the failure. Left as converted for the file, the
    // -1 would read back as 127, and a second attempt would convert it twice.
    EXPECT_EQ(std::vector<int8_t>(pe->pe_Memory, pe->pe_Memory + 5), (std::vector<int8_t>{-1, 1, -128, 127, -5}));
    EXPECT_NE(si->si_State & kSsIoError, 0u);
    EXPECT_NE(kortest::ReadCrashLog().find("WritePosition in WritePage"), std::string::npos);
    fx.ReopenFile(si, false);
}

TEST_F(PageCacheTest, FreeAllPagesForSIStopsAtADirtyPageAndDetachesCleanOnes) {
    const int64_t values = 4 * int64_t(kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 0);
    VPointer* reader = CreateShortPointer(si, 0, kVpRead, __FILE__, __LINE__, 0);  // block 0, stays in use
    WriteOne(si, kValues16, 1.0f);                                                 // block 1, dirty
    VPointer* other = CreateShortPointer(si, 2 * kValues16, kVpRead, __FILE__, __LINE__, 0);
    FreeVPointer(other, __FILE__, __LINE__);                                       // block 2, clean
    VPointer* writer = CreateShortPointer(si, 3 * kValues16, kVpWrite, __FILE__, __LINE__, 0);  // dirty, in use

    // Fetched before the call, since PageOf cannot find a page once it is detached.
    PageEntry* used = PageOf(si, 0);
    PageEntry* dirty = PageOf(si, kValues16);
    PageEntry* later = PageOf(si, 2 * kValues16);
    // Block 0 is reported as used and detached all the same; the dirty block 1 then ends the walk
    // with 0, so block 2 keeps its sample although it is clean and unused.
    EXPECT_EQ(FreeAllPagesForSI(si), 0);
    const std::string log = kortest::ReadCrashLog();
    EXPECT_NE(log.find("Page used in FreeAllPagesForSI"), std::string::npos);
    EXPECT_NE(log.find("Page not written in FreeAllPagesForSI"), std::string::npos);
    EXPECT_EQ(used->pe_SI, nullptr);  // in use but clean: detached, as reported
    EXPECT_EQ(dirty->pe_SI, si);
    EXPECT_EQ(later->pe_SI, si);

    // A dirty page in use is never detached either.
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    // Block 1 is clean by now, but block 3 stays dirty while its write cursor is open, so the call
    // fails again.
    EXPECT_EQ(FreeAllPagesForSI(si), 0);
    EXPECT_EQ(PageOf(si, 3 * kValues16)->pe_SI, si);
    FreeVPointer(writer, __FILE__, __LINE__);
    FreeVPointer(reader, __FILE__, __LINE__);
    // Releasing the writer left block 3 dirty; this write, with no cursor on it, is what makes it
    // clean and lets the next call return 1.
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(FreeAllPagesForSI(si), 1);
    for (ListNode* n = ListFirst(&Global->sb_PageList); n; n = ListNext(n))
        EXPECT_NE(FromNode<PageEntry>(n)->pe_SI, si);
}

TEST_F(PageCacheTest, APageWhoseWriteFailsStaysDirtyAndANewPageIsMadeBeyondTheLimit) {
    Global->sb_MaxPages = 2;
    const int64_t values = 3 * int64_t(kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 0);
    WriteOne(si, 10, 77.0f);  // block 0 dirty, least recently used
    VPointer* vp = CreateShortPointer(si, kValues16, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_EQ(Global->sb_Pages, 2);
    fx.ReopenFile(si, true);
    // Block 2 needs a page while both are taken. Writing out block 0 fails, and dropping it would
    // lose the 77, so the count goes to 3 over a limit of 2.
    ASSERT_TRUE(MovePointer(vp, 2 * kValues16));
    EXPECT_EQ(Global->sb_Pages, 3);
    PageEntry* p0 = PageOf(si, 0);
    ASSERT_NE(p0, nullptr);
    EXPECT_NE(p0->pe_Flags & kPeDirty, 0u);
    int16_t kept;
    // Value 10 sits at byte 20 of the page.
    std::memcpy(&kept, p0->pe_Memory + 20, 2);
    EXPECT_EQ(kept, 77);
    // The failed attempt is recorded once.
    EXPECT_EQ(Starts(2), std::vector<int32_t>{0});
    EXPECT_EQ(g_Io.back().kind, 1);  // block 2 read into the new page
    FreeVPointer(vp, __FILE__, __LINE__);
    fx.ReopenFile(si, false);
    // The kept page is still dirty, so the value reaches the file as soon as writing works.
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(FileValue16(fx.FileData(si), 10), 77);
}

TEST_F(PageCacheTest, WriteAllPagesWritesPagesInUseAndReportsFailure) {
    const int64_t values = 2 * int64_t(kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 2, values, 44);
    VPointer* vp = CreateShortPointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
    WriteSampleFwd(vp, 1234.0f);
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(FileValue16(fx.FileData(si), 0), 1234);
    // Its cursor may still change it.
    EXPECT_NE(PageOf(si, 0)->pe_Flags & kPeDirty, 0u);
    WriteSampleFwd(vp, -9.0f);
    fx.ReopenFile(si, true);
    // The failure is reported and the page stays dirty, so the -9 is still there for the write
    // after the reopening.
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 0);
    fx.ReopenFile(si, false);
    FreeVPointer(vp, __FILE__, __LINE__);
    ASSERT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_EQ(FileValue16(fx.FileData(si), 1), -9);
    EXPECT_EQ(PageOf(si, 0)->pe_Flags & kPeDirty, 0u);
}

TEST_F(PageCacheTest, WriteAllPagesForProjektCountsTracksOnlyWhenEverythingWasWritten) {
    auto* pi = static_cast<ProjektInfo*>(std::calloc(1, sizeof(ProjektInfo)));
    ListInit(&pi->pi_Tracks, nullptr);
    pi->pi_Rate = 48000;
    SampleInfo* a = fx.MakeFileSample(16, 1, kValues16, 0);
    SampleInfo* b = fx.MakeFileSample(16, 1, kValues16, 0);
    ListPushBack(&pi->pi_Tracks, AsNode(a), nullptr);
    ListPushBack(&pi->pi_Tracks, AsNode(b), nullptr);
    WriteOne(a, 0, 1.0f);
    WriteOne(b, 0, 2.0f);

    fx.ReopenFile(b, true);
    // One track that cannot be written turns the whole result into 0, even though the other one
    // could be.
    EXPECT_EQ(WriteAllPagesForProjekt(pi), 0);
    EXPECT_EQ(a->si_Rate, 48000);
    fx.ReopenFile(b, false);
    pi->pi_State |= kPsReadOnlySources;
    WriteOne(a, 1, 3.0f);
    // Both tracks are dirty here, b from the failed write and a from the new value, so an empty
    // log shows that the flag stops the call before any page is written.
    g_Io.clear();
    EXPECT_EQ(WriteAllPagesForProjekt(pi), 0);
    EXPECT_TRUE(g_Io.empty());
    pi->pi_State &= ~kPsReadOnlySources;
    // The result is the number of tracks in the list.
    EXPECT_EQ(WriteAllPagesForProjekt(pi), 2);
    EXPECT_EQ(FileValue16(fx.FileData(a), 1), 3);
    EXPECT_EQ(FileValue16(fx.FileData(b), 0), 2);
    std::free(pi);
}

TEST_F(PageCacheTest, ReReadAfterTheFileWasReplacedLeavesPagesCleanAndInsideTheNewLength) {
    const int64_t values = 3 * int64_t(kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 0);
    WriteOne(si, 0, 11.0f);
    WriteOne(si, 2 * kValues16, 22.0f);
    // The new file is two blocks long and holds the pattern.
    const auto data = PatternFile16(2 * kValues16);
    fx.PokeFileData(si, 0, data.data(), data.size());
    BlockEntry* last = fx.Block(si, 2);
    // The entry is unlinked before it is freed, so the sample's block list does not run through
    // released memory. Its dirty page remains in the cache.
    ListUnlink(AsNode(last), &si->si_Blocks);
    FreeBlockEntry(last);

    // Succeeds although a dirty page is reported on the way: the unwritten 11 and 22 are given up
    // in favour of the new file.
    EXPECT_EQ(ReReadAllPagesForSI(si, 2 * kValues16), 1);
    EXPECT_EQ(si->si_Size, 2 * kValues16);
    EXPECT_NE(kortest::ReadCrashLog().find("Page not written in FreeAllPagesForSI"), std::string::npos);
    PageEntry* p0 = PageOf(si, 0);
    ASSERT_NE(p0, nullptr);
    EXPECT_EQ(p0->pe_Flags & kPeDirty, 0u);
    int16_t v;
    std::memcpy(&v, p0->pe_Memory, 2);
    // The page was filled from the new file: 3, not the 11 written before.
    EXPECT_EQ(v, Pattern(0));
    EXPECT_EQ(PageOf(si, 2 * kValues16), nullptr);
    // Emptied so that the next check sees this write call alone; with no dirty page left it
    // succeeds without writing.
    g_Io.clear();
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 1);
    EXPECT_TRUE(Starts(2).empty());
    // The dropped page's value never reached the file.
    EXPECT_EQ(FileValue16(fx.FileData(si), 2 * kValues16), 0);
}

TEST_F(PageCacheTest, AFailedReadLeavesSilenceInThePageNotTheBlockItHeldBefore) {
    const auto data = PatternFile16(2 * kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 1, 2 * kValues16, 0, &data);
    // Creating and freeing the cursor at once leaves block 0 in a page that nobody uses.
    FreeVPointer(CreateShortPointer(si, 7, kVpRead, __FILE__, __LINE__, 0), __FILE__, __LINE__);
    ASSERT_EQ(FreeAllPagesForSI(si), 1);  // the page is free and still holds block 0
    plat::MmioFlush(si->si_Extension->FilePointer);
    // The data starts at offset 0, so a file of one block ends exactly where block 1 would begin
    // and its read finds nothing.
    ASSERT_TRUE(plat::SetFileLength(si->si_Extension->sie_Path, kBlockBytes));
    VPointer* vp = CreateShortPointer(si, kValues16 + 7, kVpWrite, __FILE__, __LINE__, 0);
    ASSERT_NE(vp, nullptr);
    EXPECT_EQ(g_Io.back().ok, 0);
    EXPECT_NE(fx.Block(si, 1)->be_Flags & kBeReadError, 0u);
    // Position 7 inside the block is the same as before, so leftovers of block 0 would show as
    // Pattern(7), 52.
    EXPECT_EQ(PeekSample(vp), 0.0f);
    FreeVPointer(vp, __FILE__, __LINE__);
}

TEST_F(PageCacheTest, APageThatNoLongerMatchesItsBlockIsNeverWritten) {
    const int64_t values = 2 * int64_t(kValues16);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 0);
    WriteOne(si, kValues16 + 5, 5.0f);
    // The block was cut behind the cache's back.
    BlockEntry* be = fx.Block(si, 1);
    // A cut of 100 values is 200 bytes in a mono 16-bit block. The three fields still agree with
    // one another; it is the page, made for the longer block, that no longer fits.
    be->be_End -= 100;
    be->be_Bytes -= 200;
    be->be_PhysEnd -= 200;
    EXPECT_EQ(WriteAllPagesForSI(nullptr, si, 0), 0);
    EXPECT_TRUE(Starts(2).empty());
    EXPECT_NE(kortest::ReadCrashLog().find("Page does not match its block in WritePage"), std::string::npos);
}

TEST_F(PageCacheTest, CreateRefusesAtTheLimitUnlessForcedAndFreeAllPagesEmptiesTheList) {
    Global->sb_MaxPages = 1;
    PageEntry* a = CreatePageEntry(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->pe_Size, kPageSize);
    // With argument 0 the limit of one page holds and the result is null; argument 1 makes a page
    // regardless.
    EXPECT_EQ(CreatePageEntry(0), nullptr);
    EXPECT_NE(CreatePageEntry(1), nullptr);
    EXPECT_EQ(Global->sb_Pages, 2);
    const int32_t memory = MemTypeCounter(6);
    FreeAllPages();
    EXPECT_EQ(Global->sb_Pages, 0);
    EXPECT_TRUE(ListIsEmpty(&Global->sb_PageList));
    // Both pages, the forced one included, give their memory back to the counter.
    EXPECT_EQ(MemTypeCounter(6), memory - 2 * kPageSize);
}

// A thread that holds ListAccess and waits for PageAccess (a VPointer set up during a list walk)
// must not keep the page holder from making a page: taking ListAccess there would invert the
// order and either give up (an unguarded insert) or deadlock against a waiter that never gives up.
TEST_F(PageCacheTest, MakingAPageWhileAListHolderWaitsForPagesTakesNoListLock) {
    // The counter runs on across tests, so the check at the end compares against this start value.
    const int32_t listFailures = GetLockFailureCounts().listAccess;
    // Reads the number of waiters under the lock that guards the lock state.
    auto pageWaiters = [] {
        LockStateSection().Enter();
        const int32_t n = plat::AtomicLoad(GetProgramLock(kPageAccess).Waiting);
        LockStateSection().Leave();
        return n;
    };
    // Hands the turn back and forth: 1 says that the walker holds ListAccess, 2 that this thread
    // holds PageAccess.
    std::atomic<int> stage{0};
    std::thread walker([&] {
        ListAccessGuard list(1);
        stage = 1;
        EXPECT_TRUE(kortest::WaitUntil([&] { return stage == 2; }));
        PageAccessGuard page(1);  // blocks until the page holder leaves
        EXPECT_EQ(page.Held, 1);
    });
    {
        EXPECT_TRUE(kortest::WaitUntil([&] { return stage == 1; }));
        PageAccessGuard page(1);
        stage = 2;
        // From here on each thread holds one lock and the walker waits for the other, so taking
        // ListAccess in CreatePageEntry could not succeed.
        EXPECT_TRUE(kortest::WaitUntil([&] { return pageWaiters() == 1; }));
        const int32_t pages = Global->sb_Pages;
        PageEntry* pe = CreatePageEntry(1);
        EXPECT_NE(pe, nullptr);
        EXPECT_EQ(Global->sb_Pages, pages + 1);
        EXPECT_EQ(FromNode<PageEntry>(ListLast(&Global->sb_PageList)), pe);
    }
    // The join has to come after the block above, whose end releases PageAccess; the walker could
    // not finish before that.
    walker.join();
    EXPECT_EQ(GetLockFailureCounts().listAccess, listFailures);
}

} // namespace

namespace {

// Holds the first page read of a chosen thread until released; the others pass.
struct SlowRead {
    std::mutex m;
    std::condition_variable cv;
    std::thread::id slow;
    // Both flags are guarded by m. Once released is set it stays set, so later reads of the same
    // thread pass straight through.
    bool entered = false, released = false;
};
// The observer is a plain function without a context argument, so it finds the state of the
// running test here.
SlowRead* g_Slow = nullptr;
void HoldSlowRead(const PageEntry*, int32_t kind, int32_t) {
    if (kind != 1 || !g_Slow || std::this_thread::get_id() != g_Slow->slow) return;
    std::unique_lock<std::mutex> lock(g_Slow->m);
    g_Slow->entered = true;
    g_Slow->cv.notify_all();
    // Waiting gives m back, which lets the test thread see entered and set released.
    g_Slow->cv.wait(lock, [] { return g_Slow->released; });
}

// The disk read of one block must not hold PageAccess: other blocks are had meanwhile, and
// a second user of the block being read waits for that page only and gets its data.
TEST_F(PageCacheTest, ASlowReadHoldsOnlyItsOwnPage) {
    const int64_t values = 4 * int64_t(kValues16);
    const auto data = PatternFile16(values);
    SampleInfo* si = fx.MakeFileSample(16, 1, values, 44, &data);
    SlowRead slow;
    g_Slow = &slow;
    PageIoObserver = HoldSlowRead;
    float slowValue = 0;
    std::thread reader([&] {
        // Set by the reader itself before its first read, so the observer can tell it from the
        // others.
        slow.slow = std::this_thread::get_id();
        VPointer* vp = CreateShortPointer(si, 2 * kValues16 + 9, kVpRead, __FILE__, __LINE__, 0);
        slowValue = vp ? PeekSample(vp) : -1.0f;
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    });
    {
        std::unique_lock<std::mutex> lock(slow.m);
        slow.cv.wait(lock, [&] { return slow.entered; });
    }
    // The reader is stuck inside its read now, and an owner of -1 means that no thread holds
    // PageAccess.
    EXPECT_EQ(GetProgramLock(kPageAccess).OwnerThread, -1) << "the lock is free during the read";
    VPointer* other = CreateShortPointer(si, 5, kVpRead, __FILE__, __LINE__, 0);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(PeekSample(other), float(Pattern(5)));
    std::atomic<int32_t> sameDone{0};
    float sameValue = 0;
    std::thread same([&] {
        VPointer* vp = CreateShortPointer(si, 2 * kValues16 + 10, kVpRead, __FILE__, __LINE__, 0);
        sameValue = vp ? PeekSample(vp) : -1.0f;
        if (vp) FreeVPointer(vp, __FILE__, __LINE__);
        sameDone = 1;
    });
    // Holds however late that thread starts, because its block cannot be complete before the
    // release below.
    EXPECT_EQ(sameDone.load(), 0);
    {
        std::lock_guard<std::mutex> lock(slow.m);
        slow.released = true;
    }
    slow.cv.notify_all();
    // Both joins come before the comparisons, since slowValue and sameValue are plain floats
    // written by the threads.
    reader.join();
    same.join();
    EXPECT_EQ(slowValue, float(Pattern(2 * kValues16 + 9)));
    EXPECT_EQ(sameValue, float(Pattern(2 * kValues16 + 10)));
    int32_t pagesOfBlock = 0;
    for (ListNode* n = ListFirst(&Global->sb_PageList); n; n = ListNext(n))
        pagesOfBlock += FromNode<PageEntry>(n)->pe_SI == si && FromNode<PageEntry>(n)->pe_Start == 2 * kValues16;
    EXPECT_EQ(pagesOfBlock, 1) << "the waiting user shares the page read for it";
    FreeVPointer(other, __FILE__, __LINE__);
    // The state is a local of this test, so the pointer must not outlive it.
    g_Slow = nullptr;
}

}  // namespace
