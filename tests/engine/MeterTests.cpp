// The level meters of the mix: the master output stage's silence gate, peaks per meter slot,
// clip marks, peak holds and the time-stamped meter entries (pieces, the 15,000-entry list);
// and the track meter records (scale, raise, hold, decay on a stepped tick, routing).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "core/ThreadRoles.h"
#include "core/services/ViewService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterOutput.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/TrackMeters.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"
#include "support/Services.h"
#include "support/WaitUntil.h"

namespace {

// One call of the view service's UpdateTrackMeters hook, kept for comparison. The path through
// these tests is always the same: a feeding call puts entries into the meter list,
// StepPlayPosition takes those whose time has passed, and the hook stores each as a Shown in
// g_Shown. The energy of the right side is dropped, so only the left one can be checked.
struct Shown {
    int32_t code, left, right, frames;
    double energyLeft;
};
// At namespace scope because the hook is a lambda without captures. It grows with each hook call,
// so SetUp and TakeEntries empty it before a new collection.
std::vector<Shown> g_Shown;
// The engine's clock in milliseconds for these tests. It moves only when a test adds to it, so
// decay over 333 ms is exact and needs no sleeping.
uint32_t g_Tick = 1000;

class MeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        ResetPlaybackSettings();
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        PlaySettings.PlayDevice = 0;
        SetPlaybackSpeed(1.0);
        ExcludeMasterEffects = 0;
        MixdownUnitsOpen = 0;
        ClearMeterList();
        g_Shown.clear();
        g_Tick = 1000;
        EngineTestClock.TickCount = [] { return g_Tick; };
        svc::view::Patch().UpdateTrackMeters = [](ProjektInfo*, int32_t code, int32_t l, int32_t r, double el, double,
                                                  int32_t frames) { g_Shown.push_back({code, l, r, frames, el}); };
        pi_ = std::make_unique<ProjektInfo>();
        // Must come before the list setup below: zeroing afterwards would wipe the list heads and
        // the master already linked in.
        std::memset(static_cast<void*>(pi_.get()), 0, sizeof(ProjektInfo));
        // The counter of the track list lives in pi_Mode, whatever the name suggests. Each later
        // ListPushBack on pi_Tracks has to pass the same field.
        ListInitUnlocked(&pi_->pi_Tracks, &pi_->pi_Mode);
        ListInitUnlocked(&pi_->pi_Masters, &pi_->pi_MasterCount);
        // The list links the node inside the project object itself, so nothing is allocated and
        // the entry lives as long as pi_. As the first master it has list index 0.
        ListPushBack(&pi_->pi_Masters, AsNode(&pi_->pi_Master), &pi_->pi_MasterCount);
        pi_->pi_Kind = kProjektVip;
        pi_->pi_Rate = 44100;
        // Matches the unit's pu_ListIndex of 0 below, which makes this unit the one that feeds the
        // master meter. A test that wants a foreign unit changes the index.
        MasterDevice(&pi_->pi_Master) = 0;
        unit_ = PlayUnit{};
        unit_.pu_Project = pi_.get();
        unit_.pu_ListIndex = 0;
        unit_.pu_Device = 0;
        // The base of the entry times: a piece is stamped relative to the frames already sent, so
        // the expected times further down are all counted from 10000.
        unit_.pu_FramesSent = 10000;
        // Clip counts left over from an earlier test would otherwise turn up as clip marks in the
        // first master stage run.
        ThreadClipCounters() = MixClipCounters{};
        PlayProject = pi_.get();
    }
    void TearDown() override {
        EngineTestClock.TickCount = nullptr;
        PlaybackRunning = 0;
        // The global must let go of the project here, since pi_ is freed right after TearDown when
        // the fixture is destroyed.
        PlayProject = nullptr;
        ClearMeterList();
        kortest::ResetServices();
        ResetPlaybackSettings();
    }

    // Every entry of the list through the follower, as the main thread's timer takes them.
    std::vector<Shown> TakeEntries() {
        g_Shown.clear();
        // The follower does not hand over the newest record, so without this extra one the last
        // real entry would be missing from the result. In a full list the marker also costs the
        // oldest entry.
        PushPeakEntry(nullptr, 1, 0, 0, 12345, 0, 0, 0);  // the newest waits: a marker to stop at
        PlaybackRunning = 1;
        Clock.pc_Rate = 44100;
        // Equal to the current tick, so no time has elapsed and the position set below is the one
        // the step works with.
        Clock.pc_LastUpdateTick = g_Tick;
        // Far beyond the time of the entries pushed by the tests, so that everything before the
        // marker counts as passed.
        Clock.pc_PositionMs = 1e9;
        StepPlayPosition(nullptr);
        PlaybackRunning = 0;
        // Removes the marker too, which would otherwise be counted by a later MeterEntryCount.
        ClearMeterList();
        return g_Shown;
    }

    // Stereo 16-bit frames, each piece of `piece` frames peaking at (base + p, 2 x (base + p)).
    static std::vector<int16_t> Pieces(int32_t frames, int32_t piece, int32_t base) {
        std::vector<int16_t> b(2 * size_t(frames));
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t p = i / piece;
            // One loud frame in the middle of each piece, all others at 1. With pieces of 106
            // frames and base 1000, frame 53 carries 1000 and frame 159 carries 1001, so each
            // piece can be told apart by its peak.
            const int32_t v = i % piece == piece / 2 ? base + p : 1;
            // Odd frames are negative on the left, so a peak may only be found through its
            // absolute value: frame 53 above holds -1000. The right side is doubled, which keeps
            // base + p limited to 16383 before the 16-bit cast overflows.
            b[2 * i] = int16_t(i % 2 ? -v : v);
            b[2 * i + 1] = int16_t(2 * v);
        }
        return b;
    }

    kortest::GlobalScope global_;
    std::unique_ptr<ProjektInfo> pi_;
    PlayUnit unit_{};
};

// Fewer than 5 frames give no piece; otherwise there is one piece per full 100 frames, at least 1
// and at most 16, and the length is the truncated quotient. 1599 frames give 15 pieces of 1599 /
// 15 = 106, while 4096 stop at 16 pieces of 256.
TEST_F(MeterTest, BlocksAreMeasuredInPieces) {
    struct Case {
        int32_t frames, pieces, length;
    };
    for (const Case& c : {Case{4, 0, 0}, Case{5, 1, 5}, Case{99, 1, 99}, Case{100, 1, 100}, Case{1599, 15, 106},
                          Case{1600, 16, 100}, Case{4096, 16, 256}}) {
        // Starting at -1 shows that both results are written even when there is nothing to
        // measure.
        int32_t n = -1, len = -1;
        MeterPieces(c.frames, &n, &len);
        EXPECT_EQ(n, c.pieces) << c.frames;
        EXPECT_EQ(len, c.length) << c.frames;
    }
}

TEST_F(MeterTest, PiecesBecomeEntriesAlongTheOutputClock) {
    // 1599 frames: 15 pieces of 106, the last 9 frames unmeasured (they hold a louder value).
    std::vector<int16_t> b = Pieces(1599, 106, 1000);
    // 15 x 106 = 1590, so these frames lie behind the last piece. If they were measured, the left
    // peak below would be 30000 instead of 1014.
    for (int32_t i = 1590; i < 1599; ++i) b[2 * i] = 30000;
    int32_t pl = 0, pr = 0;
    // The two peak variables are raised to the loudest piece of the whole block, while every piece
    // also gets its own entry with the code 7.
    FeedLevelMeters(&unit_, b.data(), 0, 1599, &pl, &pr, 7, 500, nullptr, 1);
    EXPECT_EQ(pl, 1014);
    EXPECT_EQ(pr, 2028);
    const std::vector<Shown> got = TakeEntries();
    ASSERT_EQ(got.size(), 15u);
    for (int32_t p = 0; p < 15; ++p) {
        EXPECT_EQ(got[p].code, 7);
        EXPECT_EQ(got[p].left, 1000 + p);
        EXPECT_EQ(got[p].right, 2 * (1000 + p));
        EXPECT_EQ(got[p].frames, 106);
    }
    // Energy of a 16-bit piece: sum of squares / 32768.
    double e = 0;
    // The left samples of the first piece only, at the even indexes of the interleaved buffer. One
    // frame of 1000 and 105 frames of 1 sum to 1000105, which is about 30.52 after the division.
    for (int32_t i = 0; i < 106; ++i) e += double(b[2 * i]) * b[2 * i];
    EXPECT_DOUBLE_EQ(got[0].energyLeft, e / 32768.0);
}

TEST_F(MeterTest, EntryTimesFollowSpeedAndDirection) {
    struct Case {
        double speed;
        std::vector<int64_t> times;  // of the first pieces
    };
    // pu_FramesSent 10000, position offset 400, pieces of 100 frames.
    const Case cases[] = {{1.0, {9700, 9800}}, {2.0, {9650, 9700}}, {-1.0, {9500, 9400}}, {0.0, {}}};
    for (const Case& c : cases) {
        SetPlaybackSpeed(c.speed);
        ClearMeterList();
        const std::vector<int16_t> b = Pieces(200, 100, 10);
        int32_t pl = 0, pr = 0;
        FeedLevelMeters(&unit_, b.data(), 0, 200, &pl, &pr, 3, 400, nullptr, 0);
        EXPECT_EQ(MeterEntryCount(), int32_t(c.times.size())) << c.speed;
        EXPECT_EQ(pl, 11) << "peaks are raised at any speed";
    }
    // Times are checked through the follower: only passed records are handed over.
    SetPlaybackSpeed(1.0);
    const std::vector<int16_t> b = Pieces(200, 100, 10);
    // Null peak pointers are accepted: the block then only produces its entries.
    FeedLevelMeters(&unit_, b.data(), 0, 200, nullptr, nullptr, 3, 400, nullptr, 0);
    PlaybackRunning = 1;
    Clock.pc_Rate = 1000;  // one sample per ms
    Clock.pc_LastUpdateTick = g_Tick;
    Clock.pc_PositionMs = 9750;
    g_Shown.clear();
    // Keeps the entry for 9800 from being the newest, so that it is held back by its time alone
    // and not by the rule for the last record.
    PushPeakEntry(nullptr, 1 << 30, 0, 0, 99, 0, 0, 0);
    StepPlayPosition(nullptr);
    ASSERT_EQ(g_Shown.size(), 1u) << "9700 has passed at 9750, 9800 has not";
    EXPECT_EQ(g_Shown[0].left, 10);
}

// Three calls with the same block: track meter hidden, track meter visible, and visible during a
// mixdown. Only the middle one may raise a peak or add entries.
TEST_F(MeterTest, NothingIsMeasuredInMixdownsOrForHiddenTrackMeters) {
    const std::vector<int16_t> b = Pieces(200, 100, 10);
    SampleInfo track{};
    int32_t pl = 0, pr = 0;
    FeedLevelMeters(&unit_, b.data(), 0, 200, &pl, &pr, 0, 0, &track, 0);
    EXPECT_EQ(pl, 0) << "the track's meter is not shown";
    track.si_Meters[0].tm_Flags = kMeterVisible;
    FeedLevelMeters(&unit_, b.data(), 0, 200, &pl, &pr, 0, 0, &track, 0);
    EXPECT_EQ(pl, 11);
    MixdownUnitsOpen = 1;
    // Cleared so that the 11 from the call before cannot hide a missing or wrong measurement.
    pl = 0;
    FeedLevelMeters(&unit_, b.data(), 0, 200, &pl, &pr, 0, 0, &track, 0);
    EXPECT_EQ(pl, 0);
    // Both come from the visible call, 200 frames being two pieces of 100. The other two calls
    // left nothing in the list.
    EXPECT_EQ(MeterEntryCount(), 2);
}

TEST_F(MeterTest, The15001stEntryPushesOutTheOldest) {
    // The code equals the push order, starting at 0, so the codes that survive tell which entries
    // were dropped.
    for (int32_t k = 0; k < kMaxMeterEntries; ++k) ASSERT_TRUE(PushPeakEntry(&unit_, 1 + k, k, k, k, 0, 0, 1));
    EXPECT_EQ(MeterEntryCount(), 15000);
    ASSERT_TRUE(PushPeakEntry(&unit_, 1 + kMaxMeterEntries, 0, 0, kMaxMeterEntries, 0, 0, 1));
    EXPECT_EQ(MeterEntryCount(), 15000);
    const std::vector<Shown> got = TakeEntries();  // the marker pushes out one more
    ASSERT_EQ(got.size(), 14999u);
    // Code 0 went with the 15001st push and code 1 with the marker of TakeEntries.
    EXPECT_EQ(got.front().code, 2);
    EXPECT_EQ(got.back().code, kMaxMeterEntries);
}

// The render pushes holding PlayLock, and other paths take PlayLock inside ListAccess: the list
// must never wait for ListAccess.
TEST_F(MeterTest, TheListIsUsedWhileAnotherThreadHoldsListAccess) {
    plat::Event held{true}, release{true};
    // Holds the lock until it is told to let go. The wait has a limit, so a failure elsewhere
    // cannot leave this thread and the join hanging.
    std::thread holder([&] {
        ListAccessGuard guard(1);
        held.Set();
        release.Wait(kortest::kEventWaitMs);
    });
    // The render side may start only once the lock is surely held, otherwise the test could pass
    // without any contention.
    ASSERT_TRUE(held.Wait(kortest::kEventWaitMs));
    auto render = std::async(std::launch::async, [this] {
        const ThreadRoleScope role(ThreadRole::kRender);
        // Taken first, as the render does, so that the list calls run in the same lock situation
        // as in playback.
        PlayLockGuard play(1);
        const bool pushed = PushPeakEntry(&unit_, 1, 5, 6, 7, 0, 0, 1);
        const int32_t count = MeterEntryCount();
        ClearMeterList();
        return pushed && count == 1 && MeterEntryCount() == 0;
    });
    const bool finished =
        render.wait_for(std::chrono::milliseconds(kortest::kEventWaitMs)) == std::future_status::ready;
    // Has to precede both the join and the get: the holder sleeps on this event, and a render
    // thread that did wait for ListAccess can finish only after the guard is gone.
    release.Set();
    holder.join();
    EXPECT_TRUE(finished) << "waited for ListAccess";
    EXPECT_TRUE(render.get());
}

// The last argument of the stage is the slot. Slot peaks are indexed by channel and then slot, and
// hold the raw 16-bit peak, whereas the holds are kept in dB.
TEST_F(MeterTest, MasterStageMetersTheSlotAndHoldsThePeakInDb) {
    std::vector<int16_t> b = Pieces(1600, 100, 16000);
    ClearTrackMeterSlots();
    ResetMasterPeakHolds();
    EXPECT_EQ(RunMasterOutputStage(&unit_, nullptr, b.data(), nullptr, 1600, 0, 3), 1);
    const MasterSection& ms = pi_->pi_Master;
    EXPECT_EQ(ms.ms_SlotPeaks[0][3], 16015);
    EXPECT_EQ(ms.ms_SlotPeaks[1][3], 32030);
    EXPECT_EQ(ms.ms_SlotPeaks[0][2], 0) << "only the unit's slot";
    // 0.1 is added to the peak before the logarithm, which keeps it finite for a peak of 0. Here
    // 16015.1 / 32767 gives about -6.22 dB, and the right side about -0.20 dB.
    EXPECT_NEAR(MasterPeakHolds[0], 20 * std::log10(16015.1 / 32767), 1e-4);
    EXPECT_NEAR(MasterPeakHolds[1], 20 * std::log10(32030.1 / 32767), 1e-4);
    // Still the value from the reset, as a stereo buffer feeds only the first two holds.
    EXPECT_EQ(MasterPeakHolds[2], -100.0f);
    const std::vector<Shown> got = TakeEntries();
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[0].code, -1) << "the master meter of list index 0";
    // Holds only rise.
    std::vector<int16_t> quiet = Pieces(1600, 100, 10);
    // Clears the slots but not the holds, so the quiet block meets the old hold and must leave it
    // alone.
    ClearTrackMeterSlots();
    RunMasterOutputStage(&unit_, nullptr, quiet.data(), nullptr, 1600, 0, 3);
    EXPECT_NEAR(MasterPeakHolds[0], 20 * std::log10(16015.1 / 32767), 1e-4);
}

// A clip on both sides replaces the measurement: one entry with two marks and no pieces. A clip on
// one side adds its entry in front of the 16 measured ones, giving 17, and the other side keeps
// its measured peak in the slot.
TEST_F(MeterTest, ClipFlagsMarkTheSlotAndPushClipEntries) {
    struct Case {
        int32_t left, right;
        int32_t slotLeft, slotRight;
        int32_t entries;          // with the block's 16 pieces when one side clipped
        int32_t clipLeft, clipRight;  // of the first entry
    };
    const Case cases[] = {
        {1, 1, kClipMark, kClipMark, 1, kClipMark, kClipMark},
        {1, 0, kClipMark, 20, 17, kClipMark, 0},
        {0, 1, 10, kClipMark, 17, 0, kClipMark},
    };
    for (const Case& c : cases) {
        ClearTrackMeterSlots();
        ClearMeterList();
        std::vector<int16_t> b = Pieces(1600, 100, 10);
        // Constant levels of 10 left and 20 right replace the pattern, so the slot of an unclipped
        // side has one known value.
        for (int32_t i = 0; i < 3200; ++i) b[i] = int16_t(i % 2 ? 20 : 10);
        // The counters belong to the calling thread, so they must be set on the thread that runs
        // the stage.
        ThreadClipCounters().left = c.left;
        ThreadClipCounters().right = c.right;
        RunMasterOutputStage(&unit_, nullptr, b.data(), nullptr, 1600, 0, 0);
        EXPECT_EQ(pi_->pi_Master.ms_SlotPeaks[0][0], c.slotLeft) << c.left << c.right;
        EXPECT_EQ(pi_->pi_Master.ms_SlotPeaks[1][0], c.slotRight) << c.left << c.right;
        EXPECT_EQ(ThreadClipCounters().left + ThreadClipCounters().right, 0) << "read and cleared";
        const std::vector<Shown> got = TakeEntries();
        ASSERT_EQ(int32_t(got.size()), c.entries);
        EXPECT_EQ(got[0].left, c.clipLeft);
        EXPECT_EQ(got[0].right, c.clipRight);
    }
    // The mark counts as level 33000, about +0.06 dB. The last case did not clip on the left, so
    // the value also shows that a hold survives later blocks.
    EXPECT_NEAR(MasterPeakHolds[0], 20 * std::log10(33000.1 / 32767), 1e-4) << "a clip holds above 0 dB";
}

// Bit 0x2 of the unit's flags is the gate. It is set after a pass whose result is silent and taken
// away again as soon as either input buffer holds a nonzero sample; a single sample of 5 is
// enough.
TEST_F(MeterTest, SilentOutputSkipsTheStageUntilSoundReturns) {
    std::vector<int16_t> silent(2 * 256, 0), sound(2 * 256, 0);
    sound[100] = 5;
    unit_.pu_Flags = 0;
    RunMasterOutputStage(&unit_, nullptr, silent.data(), nullptr, 256, 0, -1);
    EXPECT_TRUE(unit_.pu_Flags & 0x2) << "a silent result sets the gate";
    RunMasterOutputStage(&unit_, nullptr, silent.data(), nullptr, 256, 0, -1);
    EXPECT_TRUE(unit_.pu_Flags & 0x2);
    RunMasterOutputStage(&unit_, nullptr, sound.data(), nullptr, 256, 0, -1);
    EXPECT_FALSE(unit_.pu_Flags & 0x2) << "a buffer with sound opens it and is processed";
    // Sound in the second buffer alone opens it too.
    unit_.pu_Flags |= 0x2;
    RunMasterOutputStage(&unit_, nullptr, silent.data(), sound.data(), 256, 0, -1);
    EXPECT_FALSE(unit_.pu_Flags & 0x2);
    EXPECT_EQ(MeterEntryCount(), 0) << "no meters without a slot";
}

TEST_F(MeterTest, OtherDevicesAndTheExcludeFlagGiveNoMasterMeters) {
    std::vector<int16_t> b = Pieces(1600, 100, 100);
    unit_.pu_ListIndex = 2;
    EXPECT_EQ(RunMasterOutputStage(&unit_, nullptr, b.data(), nullptr, 1600, 0, 0), 1);
    EXPECT_EQ(MeterEntryCount(), 0) << "a unit off the master device and not watched has code 0";
    // Back on the master device, so that the exclude flag is the only thing left that can suppress
    // the meters.
    unit_.pu_ListIndex = 0;
    ExcludeMasterEffects = 1;
    unit_.pu_Flags = 0;
    // Without this a peak from the run above could still sit in slot 0 and be taken for a result
    // of the excluded run.
    ClearTrackMeterSlots();
    EXPECT_EQ(RunMasterOutputStage(&unit_, nullptr, b.data(), nullptr, 1600, 0, 0), 1);
    EXPECT_EQ(MeterEntryCount(), 0);
    EXPECT_EQ(pi_->pi_Master.ms_SlotPeaks[0][0], 0);
    ExcludeMasterEffects = 0;
    PlayUnit none{};
    EXPECT_EQ(RunMasterOutputStage(&none, nullptr, b.data(), nullptr, 1600, 0, 0), 0) << "no project";
}

// With the sixteen-bit flag off the buffer is read as floats. Index 10 and 11 are the left and
// right sample of frame 5, both in the first of two pieces.
TEST_F(MeterTest, FloatMixesMeterInSixteenBitUnits) {
    PlaySettings.Flags = 0;
    std::vector<float> b(2 * 200, 0.0f);
    b[10] = -0.5f;
    b[11] = 1.5f;
    int32_t pl = 0, pr = 0;
    FeedLevelMeters(&unit_, b.data(), 0, 200, &pl, &pr, 1, 0, nullptr, 1);
    // 0.5 x 32767 is 16383.5, truncated. The right sample of 1.5 lies beyond full scale and is
    // capped at 32767.
    EXPECT_EQ(pl, 16383);
    EXPECT_EQ(pr, 32767);
    const std::vector<Shown> got = TakeEntries();
    ASSERT_EQ(got.size(), 2u);
    // 0.25 x 32768 = 8192, the same as a 16-bit sample of 16384 gives with its square divided by
    // 32768. Both engines therefore deliver energies on one scale.
    EXPECT_DOUBLE_EQ(got[0].energyLeft, 0.25 * 32768.0);
}

// --- track meter records

TEST(TrackMeterScale, ThresholdsAndColours) {
    // Thresholds are truncated quotients of 65536 by powers of ten: segment 26 is 65536 / 10,
    // segment 16 a hundredth and segment 6 a thousandth of it. The upper part is finer, with 65536
    // / 10^0.6 = 16461 at segment 34 and 65536 / 10^0.3 = 32845 at segment 39.
    TrackMeter m{};
    SetupTrackMeter(&m, 10, 5, 96, 8, kMeterVisible, false, false);
    for (const auto& [segment, threshold] : std::vector<std::pair<int32_t, int32_t>>{
             {0, 0}, {1, 10}, {6, 65}, {16, 655}, {26, 6553}, {34, 16461}, {38, 29273}, {39, 32845}, {40, 41350},
             {46, 65422}, {47, 65534}})
        EXPECT_EQ(m.tm_Segments[segment].mg_Threshold, threshold) << segment;
    // Full scale stays below the 32845 of segment 39, and the clip mark of 33000 passes it, so a
    // marked clip lights one segment more than the loudest unclipped sample.
    EXPECT_EQ(MeterTopSegment(&m, 32767), 38);
    EXPECT_EQ(MeterTopSegment(&m, kClipMark), 39);
    EXPECT_EQ(m.tm_Segments[27].mg_LitColour, 0x00FF00u);
    EXPECT_EQ(m.tm_Segments[28].mg_LitColour, 0x00FFFFu);
    EXPECT_EQ(m.tm_Segments[28].mg_UnlitColour, 0x808080u);
    EXPECT_EQ(m.tm_Segments[46].mg_LitColour, 0x0000FFu);
    SetupTrackMeter(&m, 10, 5, 96, 8, kMeterVisible, false, true);
    EXPECT_EQ(m.tm_Segments[46].mg_LitColour, 0x6400C8u) << "the float engine";
    EXPECT_STREQ(m.tm_Segments[34].mg_Label, "-6");
    EXPECT_STREQ(m.tm_Segments[46].mg_Label, "0");
    EXPECT_STREQ(m.tm_Segments[45].mg_Label, "");
    // Segments of width / 48 + 1 = 3 pixels from x - 3; a vertical view runs the other way.
    EXPECT_EQ(m.tm_Segments[0].mg_Left, 7);
    EXPECT_EQ(m.tm_Segments[1].mg_Left, 10);
    // The segment starts at 7 + 141 = 148 and its right edge lies 2 further, inside the step of 3
    // pixels.
    EXPECT_EQ(m.tm_Segments[47].mg_Right, 7 + 47 * 3 + 2);
    EXPECT_EQ(m.tm_Segments[0].mg_Top, 6);
    EXPECT_EQ(m.tm_Segments[0].mg_Bottom, 12);
    // Only the places are mirrored. Index and threshold stay together, so code that looks up a
    // segment by level works for both directions.
    SetupTrackMeter(&m, 10, 5, 96, 8, kMeterVisible, true, false);
    EXPECT_EQ(m.tm_Segments[47].mg_Left, 7) << "segment 47 lies leftmost in view coordinates";
    EXPECT_EQ(m.tm_Segments[47].mg_Threshold, 65534);
}

// The hold takes the threshold of the highest segment reached, not the value itself: 16461 reaches
// segment 34 exactly, while 16460 falls back to 65536 / 10^0.65 = 14671. The clip flag goes by the
// value, since 32767 and 32766 share a segment but only the first sets it.
TEST(TrackMeterLevel, RaiseHoldAndClip) {
    struct Case {
        int32_t value, hold;
        bool clip;
    };
    for (const Case& c : {Case{32767, 29273, true}, Case{32766, 29273, false}, Case{16461, 16461, false},
                          Case{16460, int32_t(65536 / std::pow(10.0, 0.65)), false}, Case{kClipMark, 32845, true}}) {
        TrackMeter m{};
        SetupTrackMeter(&m, 0, 0, 96, 8, kMeterVisible, false, false);
        UpdateMeterLevel(&m, c.value, 5);
        EXPECT_EQ(m.tm_Level, c.value);
        EXPECT_EQ(m.tm_PeakHold, c.hold) << c.value;
        EXPECT_EQ((m.tm_Flags & kMeterClip) != 0, c.clip) << c.value;
        // A lower value changes nothing; a reset clears level, and a full one hold and clip.
        UpdateMeterLevel(&m, 3, 9);
        EXPECT_EQ(m.tm_Level, c.value);
        EXPECT_EQ(m.tm_LevelTime, 5u);
        ResetTrackMeter(&m, nullptr, 0);
        EXPECT_EQ(m.tm_Level, 0);
        EXPECT_EQ(m.tm_PeakHold, c.hold);
        ResetTrackMeter(&m, nullptr, 1);
        EXPECT_EQ(m.tm_PeakHold, 0);
        EXPECT_EQ(m.tm_Flags & kMeterClip, 0u);
    }
}

TEST_F(MeterTest, LevelsDecayWithA333MsTimeConstantOnTheTick) {
    auto track = std::make_unique<SampleInfo>();
    std::memset(static_cast<void*>(track.get()), 0, sizeof(SampleInfo));
    track->si_Channels = 2;
    ListPushBack(&pi_->pi_Tracks, AsNode(track.get()), &pi_->pi_Mode);
    // The hold is looked up in the segment thresholds, so both channels need their scale before
    // the first level arrives.
    for (TrackMeter& m : track->si_Meters) SetupTrackMeter(&m, 0, 0, 96, 8, kMeterVisible, false, false);
    UpdateTrackMeters(pi_.get(), 0, 30000, 1000, 0, 0, 256);
    g_Tick += 333;
    DecayTrackMeters(pi_.get(), 0, 1, EngineTicks());
    EXPECT_EQ(track->si_Meters[0].tm_Level, 11036) << "30000 x e^-1, truncated";
    EXPECT_EQ(track->si_Meters[1].tm_Level, 367);
    // 30000 lies between 29273 and 32845, so the hold is segment 38's threshold, and decay works
    // on the level alone.
    EXPECT_EQ(track->si_Meters[0].tm_PeakHold, 29273) << "the hold stays";
    // Decay never goes below a new value, and a higher value replaces the level.
    TrackMeter& m = track->si_Meters[0];
    // Another second would bring 11036 down to roughly 550, well under the 5000 offered next, so
    // the new value wins.
    g_Tick += 1000;
    DecayMeterLevel(&m, 5000, g_Tick);
    EXPECT_EQ(m.tm_Level, 5000);
    // On the same tick nothing decays, so this shows the plain replacement of 5000 by a higher
    // value.
    DecayMeterLevel(&m, 20000, g_Tick);
    EXPECT_EQ(m.tm_Level, 20000);
    EXPECT_EQ(m.tm_LevelTime, g_Tick);
}

// A track with two channels gets left and right in its two meters. A track with one channel shows
// the left value in both, or the right value in both when flag 0x1000 is set.
TEST_F(MeterTest, TrackRecordsReachTheirTracksMeters) {
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    for (int32_t k = 0; k < 3; ++k) {
        tracks.push_back(std::make_unique<SampleInfo>());
        std::memset(static_cast<void*>(tracks.back().get()), 0, sizeof(SampleInfo));
        ListPushBack(&pi_->pi_Tracks, AsNode(tracks.back().get()), &pi_->pi_Mode);
    }
    tracks[0]->si_Channels = 2;
    tracks[1]->si_Channels = 1;
    tracks[2]->si_Channels = 1;
    tracks[2]->si_Flags = 0x1000;  // shows the right channel
    // The code is the track's position in the list, and the values differ per track and side, so a
    // mix-up would show in the levels below.
    for (int32_t k = 0; k < 3; ++k) UpdateTrackMeters(pi_.get(), k, 100 + k, 200 + k, 0, 0, 64);
    UpdateTrackMeters(pi_.get(), 3, 9999, 9999, 0, 0, 64);   // names no track
    UpdateTrackMeters(pi_.get(), -1, 9999, 9999, 0, 0, 64);  // a master meter
    EXPECT_EQ(tracks[0]->si_Meters[0].tm_Level, 100);
    EXPECT_EQ(tracks[0]->si_Meters[1].tm_Level, 200);
    EXPECT_EQ(tracks[1]->si_Meters[0].tm_Level, 101);
    EXPECT_EQ(tracks[1]->si_Meters[1].tm_Level, 101);
    EXPECT_EQ(tracks[2]->si_Meters[0].tm_Level, 202);
    EXPECT_EQ(tracks[2]->si_Meters[1].tm_Level, 202);
    // While recording an armed track shows its input, unless [Factors] Flags bit 0x8.
    tracks[0]->si_Flags |= 0x100;
    RecordingRunning = 1;
    UpdateTrackMeters(pi_.get(), 0, 5000, 5000, 0, 0, 64);
    EXPECT_EQ(tracks[0]->si_Meters[0].tm_Level, 100);
    PlaySettings.Flags |= 0x8;
    UpdateTrackMeters(pi_.get(), 0, 5000, 5000, 0, 0, 64);
    EXPECT_EQ(tracks[0]->si_Meters[0].tm_Level, 5000);
    RecordingRunning = 0;
    // Playback start resets every meter of the project.
    tracks[0]->si_Meters[0].tm_Flags |= kMeterClip;
    InitLevelMeters(pi_.get(), 1, 0, 0);
    EXPECT_EQ(tracks[0]->si_Meters[0].tm_Level, 0);
    EXPECT_EQ(tracks[0]->si_Meters[0].tm_Flags & kMeterClip, 0u);
}

} // namespace
