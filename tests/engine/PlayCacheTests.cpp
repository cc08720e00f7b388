// The read-ahead play cache on a tiny pool: the load scan, the size tiers, streaming with
// eviction, object and range loops, what is never cached, and sources past 2 GB. The cache
// thread runs for real; each test step waits for one whole pass of it (RunCachePass).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlaySpeed.h"
#include "support/Services.h"

namespace {

constexpr int32_t kRate = 44100;

// Value of channel c at frame f of source k, as the file holds it (16-bit).
int16_t Value(int32_t k, int64_t f, int32_t c) { return int16_t(((f * 3 + c * 7 + k * 1013) & 0x7FFF) - 0x3FFF); }

std::vector<uint8_t> StereoData(int32_t k, int64_t frames, int64_t firstFrame = 0) {
    std::vector<uint8_t> d(size_t(frames * 4));
    for (int64_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < 2; ++c) {
            const int16_t v = Value(k, firstFrame + f, c);
            std::memcpy(&d[size_t(f * 4 + c * 2)], &v, 2);
        }
    return d;
}

class PlayCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        ResetPlaybackSettings();
        SetPlaybackSpeed(1.0);
        PlaySettings.Flags2 = 0;
        PlaySettings.StudioBuffer = 1024;
        PlaySettings.BufferNumber = 4;
        InitCacheSizes(int64_t(64) << 30);
        CacheSettings = PlayCacheSettings{{1, 1, 1, 1}, 80};
        std::memset(static_cast<void*>(&vip_), 0, sizeof vip_);
        ListInitUnlocked(&vip_.pi_Tracks, &vip_.pi_Mode);
        vip_.pi_Kind = kProjektVip;
        vip_.pi_Rate = kRate;
        PlaybackRunning = 1;
    }
    void TearDown() override {
        EndCacheThread();
        PlaybackRunning = 0;
        StopRequested = 0;
        for (PlayListEntry* o : objects_) {
            o->ple_SI = nullptr;
            FreePlayListEntry(o);
        }
        objects_.clear();
        tracks_.clear();
        kortest::ResetServices();
        ResetPlaybackSettings();
    }

    SampleInfo* Source(int32_t k, int64_t frames) {
        const auto data = StereoData(k, frames);
        SampleInfo* si = fx_.MakeFileSample(16, 2, frames * 2, 44, &data);
        si->si_Rate = kRate;
        return si;
    }
    // Two tracks of one object each (sources of values 3 and 6), played once and stopped at 0:
    // the stopped cache has preloaded them. False when a step failed.
    bool PreloadTwoTracks(SampleInfo** t1, PlayListEntry** a, SampleInfo** t2, PlayListEntry** b) {
        *t1 = AddTrack();
        *t2 = AddTrack();
        *a = AddObject(*t1, Source(3, 100000), 0, 0, 100000);
        *b = AddObject(*t2, Source(6, 100000), 0, 0, 100000);
        if (StartPlayCache(&vip_, 0) != 1) return false;
        vip_.pi_RangeInfo.ri_Left = vip_.pi_RangeInfo.ri_Right = 0;
        StopPlayCache(&vip_, 0);
        return RunCachePass();
    }

    SampleInfo* AddTrack() {
        auto t = std::make_unique<SampleInfo>();
        std::memset(static_cast<void*>(t.get()), 0, sizeof(SampleInfo));
        t->si_Channels = 2;
        ListInitUnlocked(&t->si_PlayList, &t->si_Objects);
        ListPushBack(&vip_.pi_Tracks, AsNode(t.get()), &vip_.pi_Mode);
        tracks_.push_back(std::move(t));
        return tracks_.back().get();
    }
    PlayListEntry* AddObject(SampleInfo* track, SampleInfo* source, int32_t start, int32_t sourceStart,
                             int32_t frames) {
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_SI = source;
        o->ple_StartZeit = start;
        o->ple_EndZeit = start + frames;
        o->ple_SourceStart = sourceStart;
        o->ple_SourceEnd = sourceStart + frames;
        ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        objects_.push_back(o);
        vip_.pi_Length = std::max(vip_.pi_Length, start + frames);
        return o;
    }
    // Reads `frames` frames of the object at project position `at` as the mixer would, and
    // counts the values that differ from source k's.
    int64_t WrongValues(SampleInfo* track, PlayListEntry* o, int32_t k, int32_t at, int32_t frames) {
        std::vector<int16_t> raw(size_t(frames) * 2, 0x5555);
        const int64_t first = int64_t(o->ple_SourceStart) + (at - o->ple_StartZeit);
        if (!ReadFromPlayCache(&vip_, track, o->ple_SI, first * 2, frames * 2, raw.data(), at)) return -1;
        int64_t wrong = 0;
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < 2; ++c) wrong += raw[size_t(f * 2 + c)] != Value(k, first + f, c);
        return wrong;
    }

    kortest::SampleFixture fx_;
    ProjektInfo vip_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
    std::vector<PlayListEntry*> objects_;
};

TEST(PlayCacheSizes, TheLargestIndexFollowsHalfThePhysicalMemory) {
    struct Case {
        int64_t bytes;
        int32_t largest;
        int32_t defaults[4];
    } cases[] = {
        {int64_t(64) << 30, 14, {1, 8, 10, 12}},  // more than the table: the last index
        {int64_t(64) << 20, 8, {1, 2, 4, 6}},     // 32 MB: index 8 exactly
        {int64_t(16) << 20, 4, {1, 0, 0, 2}},     // 8 MB
        {0, 0, {0, 0, 0, 0}},                     // unknown memory: everything off
    };
    for (const Case& c : cases) {
        InitCacheSizes(c.bytes);
        EXPECT_EQ(LargestCacheIndex(), c.largest) << c.bytes;
        for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(DefaultCacheSizeIndex(t), c.defaults[t]) << c.bytes << " tier " << t;
    }
}

TEST_F(PlayCacheTest, TheScanFindsTheHeaviestSegment) {
    SampleInfo* a = Source(0, 1000);
    SampleInfo* mono = fx_.MakeFileSample(16, 1, 3000);
    mono->si_Rate = 22050;
    SampleInfo* t1 = AddTrack();
    SampleInfo* t2 = AddTrack();
    SampleInfo* t3 = AddTrack();
    constexpr int32_t kLater = 2 * kRate;
    AddObject(t1, a, 0, 0, 1000);  // alone at the start
    AddObject(t1, a, kLater, 0, 1000);
    AddObject(t2, a, kLater + 500, 0, 1000);   // two stereo objects over [500, 1000)
    AddObject(t3, mono, kLater + 900, 0, 3000);  // and a mono one from 900: the heaviest segment
    const StreamLoad l = ScanVipStreamLoad(&vip_, 0);
    EXPECT_EQ(l.sl_MaxObjects, 3);
    EXPECT_EQ(l.sl_ActiveTracks, 3);
    EXPECT_EQ(l.sl_WidestFrame, 4);
    EXPECT_EQ(l.sl_MaxRate, 2 * 4 * kRate + 2 * 22050);
    EXPECT_EQ(l.sl_StartRate, 4 * kRate) << "only the lone object within a second of the start";
    EXPECT_EQ(ScanVipStreamLoad(&vip_, kLater).sl_StartRate, l.sl_MaxRate);
}

// The tier by active tracks, each tier's own setting, limited to the largest index.
TEST_F(PlayCacheTest, TheTierOfTheActiveTracksSetsThePool) {
    struct Case {
        const char* name;
        int32_t tracks;
        int32_t index[4];
        int64_t memory;
        int32_t blocks;
    } cases[] = {
        {"3 tracks, index 1", 3, {1, 5, 5, 5}, int64_t(64) << 30, 128},
        {"9 tracks use the 16-track tier", 9, {1, 2, 5, 5}, int64_t(64) << 30, 256},
        {"cache off for 9 tracks", 9, {1, 0, 5, 5}, int64_t(64) << 30, 0},
        {"limited to the largest index", 3, {14, 1, 1, 1}, int64_t(16) << 20, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        InitCacheSizes(c.memory);
        CacheSettings = PlayCacheSettings{{c.index[0], c.index[1], c.index[2], c.index[3]}, 80};
        for (int32_t i = 0; i < c.tracks; ++i) AddObject(AddTrack(), Source(i, 2000), 0, 0, 2000);
        EXPECT_EQ(StartPlayCache(&vip_, 0), c.blocks ? 1 : 0);
        EXPECT_EQ(GetPlayCacheStats().blocks, c.blocks);
        EndCacheThread();
    }
}

// Three sources each larger than the 2 MB pool play through; every read is served from
// blocks with the file's data, and blocks are reused behind the play position.
TEST_F(PlayCacheTest, StreamsThreeTracksThroughATinyPoolWithoutAMiss) {
    constexpr int32_t kFrames = 600000, kStep = 4096;
    std::vector<SampleInfo*> t;
    std::vector<PlayListEntry*> o;
    for (int32_t k = 0; k < 3; ++k) {
        t.push_back(AddTrack());
        o.push_back(AddObject(t.back(), Source(k, kFrames), 0, 0, kFrames));
    }
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    const PlayCacheStats start = GetPlayCacheStats();
    EXPECT_EQ(start.blocks, 128);
    EXPECT_GT(start.filled, 0) << "three tracks are prefilled before the start";
    EXPECT_TRUE(IsFrameCached(o[2]->ple_SI, 0));
    int64_t wrong = 0;
    for (int32_t pos = 0; pos + kStep <= kFrames; pos += kStep) {
        for (int32_t k = 0; k < 3; ++k) wrong += WrongValues(t[size_t(k)], o[size_t(k)], k, pos, kStep);
        SetPlayCachePosition(&vip_, pos + kStep);
        ASSERT_TRUE(RunCachePass());
    }
    const PlayCacheStats end = GetPlayCacheStats();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(end.misses, 0);
    EXPECT_EQ(end.servedReads, 3 * (kFrames / kStep));
    EXPECT_GT(end.filled, 2 * end.blocks) << "blocks were evicted and filled again";
}

// The audio thread's position goes out while another thread holds the lists the planner
// locks and a read waits for blocks; the cache thread plans from it once they are free, and
// the track streams on from there without a miss.
TEST_F(PlayCacheTest, ThePositionIsSetWhileTheListsAreLocked) {
    constexpr int32_t kFrames = 600000, kStep = 4096;
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(0, kFrames), 0, 0, kFrames);
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    ASSERT_TRUE(RunCachePass());
    ASSERT_GT(GetPlayCacheStats().stagedBytes, 0) << "the pool is full: a read waits for blocks";
    int64_t wrong = WrongValues(t, o, 0, 0, kStep);
    {
        // Made before the lock, so that a call stuck on it is let go before it is waited for.
        std::future<void> audio;
        ListAccessGuard lists(1);
        audio = std::async(std::launch::async, [this] { SetPlayCachePosition(&vip_, kStep); });
        ASSERT_EQ(audio.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    }
    ASSERT_TRUE(RunCachePass());
    for (int32_t pos = kStep; pos + kStep <= kFrames; pos += kStep) {
        wrong += WrongValues(t, o, 0, pos, kStep);
        SetPlayCachePosition(&vip_, pos + kStep);
        ASSERT_TRUE(RunCachePass());
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(GetPlayCacheStats().misses, 0);
}

// A miss (here: right after a start without prefill, before the thread ran) is read on the
// calling thread through the cache's handle and counted; the data is the file's.
TEST_F(PlayCacheTest, AMissIsReadHereAndCounted) {
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(4, 50000), 100, 777, 40000);
    PlaybackRunning = 0;  // the thread does not stream yet
    ASSERT_EQ(StartPlayCache(&vip_, 20000), 1);
    EXPECT_EQ(WrongValues(t, o, 4, 20000, 1500), 0);
    EXPECT_GE(GetPlayCacheStats().misses, 1);
}

TEST_F(PlayCacheTest, ALoopingObjectIsCachedOverItsLoopOnly) {
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(1, 100000), 0, 0, 200000);
    o->ple_Flags |= kPleLoop;
    o->ple_LoopStart = 1000;
    o->ple_LoopEnd = 5000;
    o->ple_SourceEnd = 100000;
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    SetPlayCachePosition(&vip_, 0);
    ASSERT_TRUE(RunCachePass());
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 1000));
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 4999));
    EXPECT_FALSE(IsFrameCached(o->ple_SI, 20000)) << "past the loop end nothing is needed";
    const int64_t before = GetPlayCacheStats().misses;
    // Project frames 5000.. play source frames 1000.. again: the mixer asks for them there.
    std::vector<int16_t> raw(2 * 2000);
    ASSERT_EQ(ReadFromPlayCache(&vip_, t, o->ple_SI, 1000 * 2, 2000 * 2, raw.data(), 5000), 1);
    EXPECT_EQ(raw[0], Value(1, 1000, 0));
    EXPECT_EQ(raw[2 * 1999 + 1], Value(1, 2999, 1));
    EXPECT_EQ(GetPlayCacheStats().misses, before);
}

// The ui selects and deselects the looping object (its flags changed without a lock) while the
// cache reads ahead: the cache plans with the loop it took at the start, never the flags, and a
// loop switched off meanwhile changes nothing until the next start.
TEST_F(PlayCacheTest, SelectingALoopingObjectWhileTheCacheReadsAheadKeepsItsLoop) {
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(1, 100000), 0, 0, 200000);
    o->ple_Flags |= kPleLoop;
    o->ple_LoopStart = 1000;
    o->ple_LoopEnd = 5000;
    o->ple_SourceEnd = 100000;
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    SetPlayCachePosition(&vip_, 0);
    std::future<bool> pass = std::async(std::launch::async, [] { return RunCachePass(); });
    for (int32_t i = 0; i < 2000; ++i) o->ple_Flags ^= kPleSelected;
    o->ple_Flags &= ~kPleLoop;
    ASSERT_TRUE(pass.get());
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 1000));
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 4999));
    EXPECT_FALSE(IsFrameCached(o->ple_SI, 20000)) << "the loop taken at the start stands";
}

TEST_F(PlayCacheTest, APlayRangeLoopStreamsToItsEndThenFromItsStart) {
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(2, 100000), 0, 0, 100000);
    vip_.pi_RangeInfo.ri_Left = 10000;
    vip_.pi_RangeInfo.ri_Right = 30000;
    ASSERT_EQ(StartPlayCache(&vip_, 25000), 1);
    SetPlayCachePosition(&vip_, 25000);
    ASSERT_TRUE(RunCachePass());
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 29999));
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 10000)) << "the range start follows its end";
    EXPECT_FALSE(IsFrameCached(o->ple_SI, 32000)) << "nothing past the range end";
    EXPECT_FALSE(IsFrameCached(o->ple_SI, 5000));
    // Past the range end the position wraps to the range start.
    SetPlayCachePosition(&vip_, 30500);
    EXPECT_EQ(WrongValues(t, o, 2, 10500, 1000), 0);
}

// Objects at another speed and sources the cache cannot read are left to the sample store.
TEST_F(PlayCacheTest, OtherSpeedsAndRamSourcesAreNeverCached) {
    SampleInfo* t1 = AddTrack();
    SampleInfo* t2 = AddTrack();
    SampleInfo* t3 = AddTrack();
    PlayListEntry* normal = AddObject(t1, Source(0, 100000), 0, 0, 100000);
    PlayListEntry* fast = AddObject(t2, Source(1, 100000), 0, 0, 100000);
    fast->ple_Stretch = 2.0f;
    SampleInfo* ram = fx_.MakeRamSample(16, 2, 200000);
    PlayListEntry* inRam = AddObject(t3, ram, 0, 0, 100000);
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    SetPlayCachePosition(&vip_, 0);
    ASSERT_TRUE(RunCachePass());
    EXPECT_GT(CachedBlocksOf(normal->ple_SI, nullptr), 0);
    EXPECT_EQ(CachedBlocksOf(fast->ple_SI, nullptr), 0);
    std::vector<int16_t> raw(200);
    EXPECT_EQ(ReadFromPlayCache(&vip_, t3, inRam->ple_SI, 0, 200, raw.data(), 0), 0) << "the RAM source is the store's";
    EXPECT_EQ(WrongValues(t2, fast, 1, 300, 100), 0) << "read directly, still the file's data";
}

// The frames of a source that lie past 2^31 bytes of its file (a sparse file) are cached and
// read with 64-bit positions.
TEST_F(PlayCacheTest, ASourcePastTwoGigabytesIsCached) {
    constexpr int64_t kFirst = (int64_t(1) << 31) / 4 + 123457;  // frames; byte 2^31 + ...
    constexpr int32_t kFrames = 300000;
    SampleInfo* si = fx_.MakeFileSample(16, 2, 2, 44);
    si->si_Rate = kRate;
    const auto data = StereoData(5, kFrames, kFirst);
    {
        const int fd = ::open(si->si_Extension->sie_Path, O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, data.data(), data.size(), off_t(44 + kFirst * 4)), ssize_t(data.size()));
        ::close(fd);
    }
    si->si_Size = (kFirst + kFrames) * 2;
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, si, 1000, int32_t(kFirst), kFrames);
    ASSERT_EQ(StartPlayCache(&vip_, 1000), 1);
    SetPlayCachePosition(&vip_, 1000);
    ASSERT_TRUE(RunCachePass());
    EXPECT_TRUE(IsFrameCached(si, kFirst + 10));
    const int64_t before = GetPlayCacheStats().misses;
    EXPECT_EQ(WrongValues(t, o, 5, 1000, 4000), 0);
    EXPECT_EQ(GetPlayCacheStats().misses, before) << "served from the blocks";
}

// Stopped, the thread preloads from the cursor; a dropped source loses its blocks.
TEST_F(PlayCacheTest, StoppedItPreloadsAtTheCursorAndADroppedSourceEmpties) {
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(3, 400000), 0, 0, 400000);
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    vip_.pi_RangeInfo.ri_Left = vip_.pi_RangeInfo.ri_Right = 200000;
    StopPlayCache(&vip_, 0);
    ASSERT_TRUE(RunCachePass());
    EXPECT_EQ(GetPlayCacheStats().preloading, 1);
    EXPECT_TRUE(IsFrameCached(o->ple_SI, 200000));
    DropTrackCache(o->ple_SI);
    EXPECT_EQ(CachedBlocksOf(o->ple_SI, nullptr), 0);
    EXPECT_EQ(GetPlayCacheStats().freeBlocks, GetPlayCacheStats().blocks);
}

// A source dropped while the cache streams it stops playback first; a dropped source of a
// stopped cache leaves playback alone.
TEST_F(PlayCacheTest, ADroppedSourceStopsPlaybackThatStreamsIt) {
    PlayListEntry* a = AddObject(AddTrack(), Source(5, 200000), 0, 0, 200000);
    PlayListEntry* b = AddObject(AddTrack(), Source(6, 200000), 0, 0, 200000);
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    StopPlayCache(&vip_, 0);
    ASSERT_TRUE(RunCachePass());
    ASSERT_GT(CachedBlocksOf(b->ple_SI, nullptr), 0);
    DropTrackCache(b->ple_SI);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(CachedBlocksOf(b->ple_SI, nullptr), 0);

    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    ASSERT_TRUE(RunCachePass());
    DropTrackCache(a->ple_SI);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(GetPlayCacheStats().active, 0);
    EXPECT_EQ(CachedBlocksOf(a->ple_SI, nullptr), 0);
}

// An edit rewrites a source the stopped cache holds: the blocks are forgotten, the preload
// goes on and reads the new samples; the old ones are never served again.
TEST_F(PlayCacheTest, AnEditForgetsTheBlocksAndThePreloadReadsTheNewSamples) {
    SampleInfo* t = AddTrack();
    PlayListEntry* o = AddObject(t, Source(3, 400000), 0, 0, 400000);
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    vip_.pi_RangeInfo.ri_Left = vip_.pi_RangeInfo.ri_Right = 0;
    StopPlayCache(&vip_, 0);
    ASSERT_TRUE(RunCachePass());
    ASSERT_TRUE(IsFrameCached(o->ple_SI, 1000));

    const auto newer = StereoData(4, 4000);
    fx_.PokeFileData(o->ple_SI, 0, newer.data(), newer.size());
    EXPECT_EQ(SuspendCacheAndWritePages(), 1);
    ASSERT_TRUE(RunCachePass());
    EXPECT_EQ(GetPlayCacheStats().preloading, 1);
    ASSERT_TRUE(IsFrameCached(o->ple_SI, 1000));
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    EXPECT_EQ(WrongValues(t, o, 4, 0, 4000), 0);
}

// A track the edit takes out of the project is forgotten before it is freed: the preload goes
// on from the tracks left and never reads the freed one (the sanitizers see such a read).
TEST_F(PlayCacheTest, ATrackTakenOutIsForgottenBeforeItIsFreed) {
    SampleInfo *t1, *t2;
    PlayListEntry *a, *b;
    ASSERT_TRUE(PreloadTwoTracks(&t1, &a, &t2, &b));
    ASSERT_GT(CachedBlocksOf(b->ple_SI, nullptr), 0);

    ListUnlink(AsNode(t2), &vip_.pi_Mode);
    ForgetCachedTrack(&vip_);
    EXPECT_EQ(CachedBlocksOf(b->ple_SI, nullptr), 0);
    tracks_[1].reset();
    RestartCachePreload(&vip_, 50000);
    ASSERT_TRUE(RunCachePass());
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    EXPECT_EQ(WrongValues(t1, a, 3, 0, 4000), 0);
}

// Counted on the cache's thread and on this one (its misses).
std::atomic<int32_t> g_fileReads[2];
SampleInfo* g_counted[2];
void CountReads(SampleInfo* source, int64_t, int32_t) {
    for (int32_t i = 0; i < 2; ++i) g_fileReads[i] += source == g_counted[i] ? 1 : 0;
}

// A second start of the same project plays what the stopped cache preloaded, without reading
// it again; after a source was dropped (an edit) or the layout changed the sources are read anew.
TEST_F(PlayCacheTest, ASecondStartKeepsThePreloadUntilASourceOrTheLayoutChanges) {
    SampleInfo *t1, *t2;
    PlayListEntry *a, *b;
    ASSERT_TRUE(PreloadTwoTracks(&t1, &a, &t2, &b));
    ASSERT_TRUE(IsFrameCached(a->ple_SI, 0));
    ASSERT_TRUE(IsFrameCached(b->ple_SI, 0));

    g_fileReads[0] = g_fileReads[1] = 0;
    g_counted[0] = a->ple_SI;
    g_counted[1] = b->ple_SI;
    PlayCacheReadObserver = CountReads;
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    EXPECT_EQ(WrongValues(t1, a, 3, 0, 4000), 0);
    EXPECT_EQ(WrongValues(t2, b, 6, 0, 4000), 0);
    EXPECT_EQ(GetPlayCacheStats().misses, 0);
    EXPECT_EQ(g_fileReads[0] + g_fileReads[1], 0) << "served from the preload";

    StopPlayCache(&vip_, 1);
    const auto newer = StereoData(4, 4000);
    fx_.PokeFileData(a->ple_SI, 0, newer.data(), newer.size());
    DropTrackCache(a->ple_SI);
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    EXPECT_EQ(WrongValues(t1, a, 4, 0, 4000), 0) << "the edited samples";
    EXPECT_GT(g_fileReads[0], 0);
    EXPECT_EQ(WrongValues(t2, b, 6, 0, 4000), 0);

    // Another layout (three tracks: the start prefills) reads every source anew.
    StopPlayCache(&vip_, 0);
    ASSERT_TRUE(RunCachePass());
    ASSERT_TRUE(IsFrameCached(b->ple_SI, 0));
    AddObject(AddTrack(), Source(7, 1000), 0, 0, 1000);
    g_fileReads[0] = g_fileReads[1] = 0;
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    EXPECT_GT(g_fileReads[1], 0);
    PlayCacheReadObserver = nullptr;
    EXPECT_EQ(WrongValues(t2, b, 6, 0, 4000), 0);
}

// A start after a stop (which leaves its stop request standing) prefills every source of the
// three tracks, as the first start does: the old request does not end the prefill.
TEST_F(PlayCacheTest, AStartAfterAStopPrefillsEverySource) {
    PlayListEntry* o[3];
    for (int32_t k = 0; k < 3; ++k) o[k] = AddObject(AddTrack(), Source(3 + k, 100000), 0, 0, 100000);
    StopRequested = 1;
    ASSERT_EQ(StartPlayCache(&vip_, 0), 1);
    for (int32_t k = 0; k < 3; ++k) EXPECT_TRUE(IsFrameCached(o[k]->ple_SI, 0)) << k;
}

} // namespace
