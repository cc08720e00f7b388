// The graphic-data thread on a stepped clock: what it computes, what it skips, its redraw
// posts, and its end after 4 seconds without work.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineMessages.h"
#include "engine/render/GraphicData.h"
#include "support/Services.h"
#include "support/WaitUntil.h"

namespace {

std::vector<ProjektInfo*> g_Redrawn;

class GraphicDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::ResetServices();
        ClearEngineMessages();
        g_Redrawn.clear();
        SetGraphicDataClockStepped(true);
        std::memset(static_cast<void*>(&wave_), 0, sizeof wave_);
        ListInitUnlocked(&wave_.pi_Tracks, &wave_.pi_Mode);
        wave_.pi_Kind = kProjektWave;
        ListPushBack(&Global->sb_ProjektList, AsNode(&wave_), &Global->sb_Projekts);
    }
    void TearDown() override {
        EndGraphicDataThread();
        SetGraphicDataClockStepped(false);
        ProgramStateFlags &= ~0x8000u;
        while (ListNode* t = ListTakeFirstUnlocked(&wave_.pi_Tracks, &wave_.pi_Mode)) (void)t;
        ListUnlink(AsNode(&wave_), &Global->sb_Projekts);
        ClearEngineMessages();
    }
    // A file-backed 16-bit mono track of a rising ramp with a RAM level 1.
    SampleInfo* Track(int64_t values) {
        std::vector<uint8_t> data(size_t(values * 2));
        for (int64_t i = 0; i < values; ++i) {
            const int16_t v = int16_t(i % 20000);
            std::memcpy(&data[size_t(i * 2)], &v, 2);
        }
        SampleInfo* si = fx_.MakeFileSample(16, 1, values, 0, &data);
        fx_.AttachRamOverview(si);
        ListPushBack(&wave_.pi_Tracks, AsNode(si), &wave_.pi_Mode);
        return si;
    }
    static int16_t Level1(SampleInfo* si, int32_t i) {
        BlockEntry* be = kortest::SampleFixture::Block(si->si_SubSample, 0);
        return reinterpret_cast<int16_t*>(be->be_Memory)[i];
    }
    static void Drain() {
        EngineMessageSink sink;
        sink.RedrawProject = [](ProjektInfo* pi) { g_Redrawn.push_back(pi); };
        DrainEngineMessages(sink);
    }

    kortest::SampleFixture fx_;
    ProjektInfo wave_;
};

TEST_F(GraphicDataTest, ARamTrackIsNotComputed) {
    SampleInfo* ram = fx_.MakeRamSample(16, 1, 4096);
    ListPushBack(&wave_.pi_Tracks, AsNode(ram), &wave_.pi_Mode);
    EXPECT_EQ(RequestTrackGraphicData(ram), 0);
    EXPECT_FALSE(GraphicDataThreadRunning());
    EXPECT_EQ(ram->si_State & kTrackNeedsGraphic, 0u);
}

// The overview is built, the flags cleared, the windows of the project and of a VIP that plays
// it are posted for redrawing; 4 s without work end the thread, not 3.999 s.
TEST_F(GraphicDataTest, ComputesPostsRedrawsAndEndsAfterFourIdleSeconds) {
    SampleInfo* si = Track(128 * 64);
    ProjektInfo vip{};
    std::memset(static_cast<void*>(&vip), 0, sizeof vip);
    ListInitUnlocked(&vip.pi_Tracks, &vip.pi_Mode);
    vip.pi_Kind = kProjektVip;
    SampleInfo vipTrack{};
    std::memset(static_cast<void*>(&vipTrack), 0, sizeof vipTrack);
    ListInitUnlocked(&vipTrack.si_PlayList, &vipTrack.si_Objects);
    ListPushBack(&vip.pi_Tracks, AsNode(&vipTrack), &vip.pi_Mode);
    PlayListEntry object{};
    object.ple_PI = &wave_;
    ListPushBack(&vipTrack.si_PlayList, AsNode(&object), &vipTrack.si_Objects);
    ListPushBack(&Global->sb_PLProjektList, AsNode(&vip), &Global->sb_PLProjekts);

    const int64_t passes = GraphicDataPasses();
    // Whether the pending mark is still seen here is up to the thread (it may have passed
    // already); the deferred case below holds it.
    EXPECT_EQ(RequestTrackGraphicData(si), 1);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_EQ(GraphicDataPasses(), passes + 1);
    EXPECT_EQ(si->si_State & kTrackNeedsGraphic, 0u);
    EXPECT_EQ(wave_.pi_State & kGraphicPending, 0u);
    EXPECT_EQ(wave_.pi_Flags & (kGraphicBusy | kGraphicHasWork), 0u);
    EXPECT_EQ(Level1(si, 0), 127);
    EXPECT_EQ(Level1(si, 63), 128 * 63 + 127);
    Drain();
    EXPECT_EQ(g_Redrawn, (std::vector<ProjektInfo*>{&wave_, &vip}));

    AdvanceGraphicDataClock(3999);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_TRUE(GraphicDataThreadRunning());
    AdvanceGraphicDataClock(1);
    EXPECT_TRUE(WaitGraphicDataEnd());
    EXPECT_EQ(GraphicDataPasses(), passes + 1) << "no pass without work";
    ListUnlink(AsNode(&vip), &Global->sb_PLProjekts);
}

// Deferred: the track stays flagged and the thread passes again every 4 s until the flag
// clears. A project being closed is skipped.
TEST_F(GraphicDataTest, DeferredWorkWaitsAndClosingProjectsAreSkipped) {
    SampleInfo* si = Track(128 * 16);
    ProgramStateFlags |= 0x8000u;
    const int64_t passes = GraphicDataPasses();
    RequestTrackGraphicData(si);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_TRUE(si->si_State & kTrackNeedsGraphic);
    EXPECT_TRUE(wave_.pi_State & kGraphicPending);
    AdvanceGraphicDataClock(4000);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_EQ(GraphicDataPasses(), passes + 2);
    EXPECT_TRUE(si->si_State & kTrackNeedsGraphic);
    ProgramStateFlags &= ~0x8000u;
    AdvanceGraphicDataClock(4000);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_EQ(si->si_State & kTrackNeedsGraphic, 0u);

    wave_.pi_Flags |= kGraphicClosing;
    RequestTrackGraphicData(si);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_TRUE(si->si_State & kTrackNeedsGraphic) << "skipped while closing";
    EXPECT_EQ(GetGraphicDataWork(), 0) << "a closing project's work does not count";
    wave_.pi_Flags &= ~kGraphicClosing;
}

// A closing project is taken from the thread: its closer waits, woken, while the thread is in
// it, and the thread never enters it again, even with its work still queued.
TEST_F(GraphicDataTest, AClosingProjectIsLeftBeforeItGoesAndNeverEnteredAgain) {
    SetGraphicDataBusy(&wave_, true);
    std::atomic<bool> left{false};
    std::thread closer([&] {
        ForgetGraphicDataProject(&wave_);
        left = true;
    });
    ASSERT_TRUE(kortest::WaitUntil([] { return GraphicDataWaiterPresent() != 0; }));
    EXPECT_FALSE(left) << "went on while the thread was in the project";
    SetGraphicDataBusy(&wave_, false);
    closer.join();
    EXPECT_TRUE(left);
    EXPECT_EQ(GraphicDataWaiterPresent(), 0);

    SampleInfo* si = Track(128 * 16);
    ProgramStateFlags |= 0x8000u;
    RequestTrackGraphicData(si);
    ASSERT_TRUE(WaitGraphicDataIdle());
    ForgetGraphicDataProject(&wave_);
    ProgramStateFlags &= ~0x8000u;
    const int64_t passes = GraphicDataPasses();
    AdvanceGraphicDataClock(4000);
    ASSERT_TRUE(WaitGraphicDataIdle());
    EXPECT_EQ(GraphicDataPasses(), passes + 1);
    EXPECT_TRUE(si->si_State & kTrackNeedsGraphic) << "entered after it was taken away";
    EXPECT_EQ(Level1(si, 0), 0);

    wave_.pi_Flags |= kGraphicClosing;
    EXPECT_EQ(RequestTrackGraphicData(si), 0) << "queued again while closing";
    wave_.pi_Flags &= ~kGraphicClosing;
}

} // namespace
