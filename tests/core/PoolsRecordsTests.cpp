/*
 * Exercises the pooled records, sample formats and project queries through the shared Global
 * state. The record tests take objects with the Create calls and hand them back with the matching
 * Free calls, reading pool and free-list counters in between to see where the memory came from.
 * Misuse is checked through the crash log: a test makes the bad call, then searches the log for
 * the expected text. Free lists can still hold records from earlier tests, so counts are compared
 * with a value read at the start of the test rather than with fixed numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "TestEnv.h"

namespace {

struct PoolsTest : ::testing::Test {
    kortest::GlobalScope global;
    // The log is emptied before each test, so a text found later was written by that test and not
    // by an earlier one.
    void SetUp() override { kortest::ClearCrashLog(); }
};

TEST_F(PoolsTest, GlobalStartValues) {
    EXPECT_EQ(Global->sb_MaxPages, 8);
    EXPECT_EQ(Global->sb_Word15, 15);
    EXPECT_TRUE(ListIsEmpty(&Global->sb_ProjektList));
    EXPECT_TRUE(ListIsEmpty(&Global->sb_PageList));
}

TEST_F(PoolsTest, FiftyFirstRecordMakesSecondPoolAndFreedRecordsAreReused) {
    // Drain what earlier tests left in the free list so counts start at a pool boundary.
    std::vector<PlayListEntry*> held;
    while (Global->sb_PLFreeCount > 0) held.push_back(CreatePlayListEntry("t", __LINE__));
    const int32_t pools = Global->sb_PLPoolCount;
    // With the free list at zero, the first create has to make a pool and the remaining ones use
    // it up, so the count rises by exactly one.
    for (int i = 0; i < kPoolRecords; ++i) held.push_back(CreatePlayListEntry("t", __LINE__));
    EXPECT_EQ(Global->sb_PLPoolCount, pools + 1);
    // The pool is now exhausted, so a single further record forces the second one.
    held.push_back(CreatePlayListEntry("t", __LINE__));
    EXPECT_EQ(Global->sb_PLPoolCount, pools + 2);
    PlayListEntry* last = held.back();
    // Taken out of held before it is freed, otherwise the loop at the end would free it twice. The
    // create below hands the same record out again, which is why it gets its own free after the
    // loop.
    held.pop_back();
    FreePlayListEntry(last);
    EXPECT_EQ(CreatePlayListEntry("t", __LINE__), last);  // from the head of the free list
    EXPECT_EQ(Global->sb_PLPoolCount, pools + 2);
    for (PlayListEntry* p : held) FreePlayListEntry(p);
    FreePlayListEntry(last);
}

TEST_F(PoolsTest, NewObjectHasItsDefaults) {
    PlayListEntry* p = CreatePlayListEntry("t", __LINE__);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ple_Top, -30000);
    EXPECT_EQ(p->ple_Bottom, 30000);
    EXPECT_EQ(p->ple_BackColor, 0xFFFFFFu);
    EXPECT_EQ(p->ple_Volume, 65535);
    EXPECT_EQ(p->ple_Level2, 65535);
    EXPECT_EQ(p->ple_EditState, 24u);
    EXPECT_FLOAT_EQ(p->ple_Stretch, 1.0f);
    EXPECT_FLOAT_EQ(p->ple_Dynamics.attackMs, 50.0f);
    EXPECT_EQ(p->ple_Dynamics.distortionAmount, -20);
    EXPECT_EQ(p->ple_Dynamics.type, 1);
    EXPECT_EQ(p->ple_MixState[0], 0x48);
    // Indexes 8 and 9 sit on both sides of the point where the default changes to zero.
    EXPECT_EQ(p->ple_MixState[8], 0x49);
    EXPECT_EQ(p->ple_MixState[9], 0);
    EXPECT_TRUE(ListIsEmpty(&p->ple_Envelopes[2].oc_Points));
    EXPECT_TRUE(ListIsEmpty(&p->ple_Resampler.rs_Queue));
    EXPECT_NE(p->ple_Id, 0);
    FreePlayListEntry(p);
}

TEST_F(PoolsTest, ObjectCounterSkipsZero) {
    // The next value after -1 would be 0, which must not become an id, so the first record gets 1
    // and the second 2.
    ObjectCounter = -1;
    PlayListEntry* p = CreatePlayListEntry("t", __LINE__);
    EXPECT_EQ(p->ple_Id, 1);
    PlayListEntry* q = CreatePlayListEntry("t", __LINE__);
    EXPECT_EQ(q->ple_Id, 2);
    FreePlayListEntry(p);
    FreePlayListEntry(q);
}

TEST_F(PoolsTest, ClearingFreesOwnedBlocksAndCurvePoints) {
    const int32_t pointsFree = Global->sb_RLFreeCount;
    const int32_t type1 = MemTypeCounter(1);
    PlayListEntry* p = CreatePlayListEntry("t", __LINE__);
    const int32_t type1WithPools = MemTypeCounter(1);  // a pool may have been made
    // Both blocks belong to the record from here on: FreePlayListEntry has to release them, and
    // the test must not.
    p->ple_FileName = static_cast<char*>(MyGlobalAlloc(kFileNameBytes, 1));
    p->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
    for (int i = 0; i < 3; ++i) {
        RubberListEntry* r = CreateRubberListEntry("t", __LINE__);
        ListPushBack(&p->ple_Envelopes[0].oc_Points, AsNode(r), &p->ple_Envelopes[0].oc_Count);
    }
    FreePlayListEntry(p);
    EXPECT_EQ(MemTypeCounter(1), type1WithPools);
    // At least, not equal: if creating the points made a new pool, its unused records stay in the
    // free list and the count ends higher than it began.
    EXPECT_GE(Global->sb_RLFreeCount, pointsFree);
    (void)type1;
}

TEST_F(PoolsTest, NullRecordsAreReported) {
    FreePlayListEntry(nullptr);
    FreeRubberListEntry(nullptr);
    FreeBlockEntry(nullptr);
    FreePeakPositionListEntry(nullptr);
    const std::string log = kortest::ReadCrashLog();
    for (const char* text : {"No PlayListEntry in FreePlayListEntry", "No RubberListEntry in FreeRubberListEntry",
                             "No BlockEntry in FreeBlockEntry"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    EXPECT_EQ(ClearPlayListEntry(nullptr), 0);
}

TEST_F(PoolsTest, OtherPoolsGiveTheirDefaults) {
    RubberListEntry* r = CreateRubberListEntry("t", __LINE__);
    EXPECT_EQ(r->rle_Value, 30000);
    EXPECT_EQ(r->rle_Flags, 0u);
    PeakPositionListEntry* pp = CreatePeakPositionListEntry("t", __LINE__);
    EXPECT_EQ(pp->ppe_Words[0], -1);
    EXPECT_EQ(pp->ppe_Values[4], 0);
    BlockEntry* be = CreateBlockEntry();
    EXPECT_NE(be, nullptr);
    std::set<void*> distinct{r, pp, be};
    // The set drops equal addresses, so a size of 3 proves that no two creates returned the same
    // memory.
    EXPECT_EQ(distinct.size(), 3u);
    FreeRubberListEntry(r);
    FreePeakPositionListEntry(pp);
    FreeBlockEntry(be);
}

TEST_F(PoolsTest, UsersCountAndNegativeReport) {
    SampleInfo si{};
    EXPECT_EQ(LockSample(&si), &si);
    EXPECT_EQ(si.si_Users, 1);
    UnLockSample(&si);
    // One unlock more than there were locks: the count goes 1, 0, -1. It is not held at zero, and
    // the negative value is reported in the log.
    UnLockSample(&si);
    EXPECT_EQ(si.si_Users, -1);
    EXPECT_NE(kortest::ReadCrashLog().find("Negative SI->si_Users in UnLockSample"), std::string::npos);
    EXPECT_EQ(LockSample(nullptr), nullptr);
}

// One row of the format table. Size in memory and size in the file are separate because 24-bit
// samples take 4 bytes in memory but 3 in the file. The limits follow the bit count, so 12 bits
// give -2048 to 2047.
struct FormatCase { int32_t bits, sampleBytes, fileBytes, minValue, maxValue; };

TEST_F(PoolsTest, SampleFormatTable) {
    const FormatCase cases[] = {
        {8, 1, 1, -128, 127},
        {16, 2, 2, -32768, 32767},
        {24, 4, 3, -8388608, 8388607},
        {32, 4, 4, -8388608, 8388607},  // float keeps the 24-bit range
        {12, 2, 2, -2048, 2047},
    };
    for (const FormatCase& c : cases) {
        SampleInfo si{};
        EXPECT_EQ(BitsToSampleBytes(c.bits), c.sampleBytes) << c.bits;
        EXPECT_EQ(BitsToFileBytes(c.bits), c.fileBytes) << c.bits;
        SetSampleFormat(&si, c.bits, BitsToSampleBytes(c.bits));
        EXPECT_EQ(si.si_MinValue, c.minValue) << c.bits;
        EXPECT_EQ(si.si_MaxValue, c.maxValue) << c.bits;
        // The two size fields must agree even at 24 bits, where the two helper functions give 4
        // and 3.
        EXPECT_EQ(si.si_FileSampleBytes, si.si_SampleBytes);
    }
    // Unsupported widths yield a size of 0 and leave a message in the log.
    for (int32_t bad : {33, -1, 64}) {
        EXPECT_EQ(BitsToSampleBytes(bad), 0);
        EXPECT_EQ(BitsToFileBytes(bad), 0);
    }
    EXPECT_NE(kortest::ReadCrashLog().find("Bad bit resolution"), std::string::npos);
}

TEST_F(PoolsTest, ProjectFilePathsAndQueries) {
    ProjektInfo wave{}, vip{};
    ListInitUnlocked(&wave.pi_Tracks, nullptr);
    ListInitUnlocked(&vip.pi_Tracks, nullptr);
    wave.pi_Kind = kProjektWave;
    std::strcpy(wave.pi_Folder, "/music/");
    std::strcpy(wave.pi_Name, "song.HDP");
    // Without tracks the path is simply folder plus name; once a file-backed wave track is added
    // below, that track's own path takes over.
    EXPECT_STREQ(GetProjektFilePath(&wave), "/music/song.HDP");

    SampleInfo track{};
    SIExtension ext{};
    std::strcpy(ext.sie_Path, "/music/song.wav");
    track.si_Extension = &ext;
    track.si_Format = kSfFile | kSfWave;
    ListPushBack(&wave.pi_Tracks, AsNode(&track), &wave.pi_Mode);
    EXPECT_STREQ(GetProjektFilePath(&wave), "/music/song.wav");
    EXPECT_STREQ(GetProjektFileTitle(&wave), "song.wav");
    EXPECT_EQ(ProjektNeedsDiskBuffers(&wave), 1);
    EXPECT_EQ(IsProjektInUse(&wave), 0);
    // Use of a project is derived from its tracks: locking this one sample is enough to turn the
    // answer from 0 to 1.
    LockSample(&track);
    EXPECT_EQ(IsProjektInUse(&wave), 1);

    vip.pi_Kind = kProjektVip;
    vip.pi_State = kPsVip | kPsVipView;
    // The view refers to the wave project through this slot, so its path resolves to the wave's
    // file and not to view.VIP.
    vip.pi_Objects[19] = &wave;
    std::strcpy(vip.pi_Name, "view.VIP");
    EXPECT_STREQ(GetProjektFilePath(&vip), "/music/song.wav");
    EXPECT_STREQ(GetProjektFilePath(nullptr), "");

    ListPushBack(&Global->sb_ProjektList, AsNode(&wave), &Global->sb_Projekts);
    EXPECT_EQ(FindProjektForSample(&track), &wave);
    EXPECT_EQ(FindVipForSample(&track), nullptr);
    EXPECT_EQ(IsTrackOfOpenWaveProjekt(&track), 1);
    // wave lives on the stack, so it must leave the global list before the test returns, or the
    // list would keep a dangling node.
    ListUnlink(AsNode(&wave), &Global->sb_Projekts);
    EXPECT_EQ(FindProjektForSample(&track), nullptr);
}

} // namespace
