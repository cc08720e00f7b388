// The pieces of the engine that need no device: the speed table and scrub laws, the device
// list order, the play-range rules, details of the wave fill, and the buffer-done routing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/services/CommandsService.h"
#include "core/services/MixerService.h"
#include "core/services/ViewService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/playback/Transport.h"
#include "support/Services.h"

namespace {

struct SpeedScope {
    SpeedScope() {
        ClearSpeedTable();
        SetPlaybackSpeed(1.0);
    }
    ~SpeedScope() {
        ClearSpeedTable();
        SetPlaybackSpeed(1.0);
    }
};

TEST(SpeedTable, UnitsSwitchAtTheSameFrame) {
    SpeedScope scope;
    PlayUnit a{}, b{};
    a.pu_FramesToRead = b.pu_FramesToRead = 100;
    ASSERT_TRUE(RegisterUnit(&a));
    ASSERT_TRUE(RegisterUnit(&b));
    AdvanceUnitSpeed(&a);  // a 100 frames ahead of b
    AdvanceUnitSpeed(&a);
    AdvanceUnitSpeed(&b);
    SetPlaybackSpeed(0.5);
    EXPECT_EQ(GetPlaybackSpeed(), 1.0);  // pending until the leader returns a buffer
    AdvanceUnitSpeed(&a);                // the leader schedules it at frame 200
    EXPECT_EQ(GetUnitSpeed(&a), 0.5);
    EXPECT_EQ(GetPlaybackSpeed(), 0.5);
    AdvanceUnitSpeed(&b);  // b at frame 100: still the old speed
    EXPECT_EQ(GetUnitSpeed(&b), 1.0);
    AdvanceUnitSpeed(&b);  // b at frame 200: the new one
    EXPECT_EQ(GetUnitSpeed(&b), 0.5);
    EXPECT_TRUE(UnitSpeedChanged(&b));
}

TEST(SpeedTable, SingleUnitNoUnitAndMixerFlags) {
    SpeedScope scope;
    SetPlaybackSpeed(3.0);  // nothing registered: at once
    EXPECT_EQ(GetPlaybackSpeed(), 3.0);
    SetPlaybackSpeed(1.0);
    PlayUnit a{};
    a.pu_FramesToRead = 10;
    ASSERT_TRUE(RegisterUnit(&a));
    SetPlaybackSpeed(0.0);
    EXPECT_EQ(GetUnitSpeed(&a), 1.0);
    AdvanceUnitSpeed(&a);
    EXPECT_EQ(GetUnitSpeed(&a), 0.0);
    EXPECT_EQ(a.pu_MixFlags & kMixDirectionPending, kMixDirectionPending);  // changed to 0
    a.pu_MixFlags = 0;
    SetPlaybackSpeed(0.5);
    AdvanceUnitSpeed(&a);
    EXPECT_EQ(a.pu_MixFlags, kMixSpeedFromZero);
    a.pu_MixFlags = 0;
    SetPlaybackSpeed(-0.5);
    AdvanceUnitSpeed(&a);
    EXPECT_TRUE(UnitDirectionChanged(&a));
    EXPECT_EQ(a.pu_MixFlags & kMixDirectionPending, kMixDirectionPending);
    EXPECT_TRUE(UnregisterUnit(&a));
    EXPECT_FALSE(UnregisterUnit(&a));
    EXPECT_EQ(GetUnitSpeed(nullptr), 1.0);
}

TEST(SpeedTable, GrowsByOneSlotWhenFull) {
    SpeedScope scope;
    std::vector<PlayUnit> units(kSpeedSlotsFirst + 1);
    for (PlayUnit& u : units) ASSERT_TRUE(RegisterUnit(&u));
    EXPECT_EQ(SpeedTableSlots(), kSpeedSlotsFirst + 1);
    EXPECT_EQ(SpeedTableCount(), kSpeedSlotsFirst + 1);
    for (PlayUnit& u : units) ASSERT_TRUE(UnregisterUnit(&u));
    EXPECT_EQ(SpeedTableSlots(), 0);
}

TEST(SpeedTable, TwoSpeedScrubLaw) {
    ScrubInput in{};
    in.si_Mode = 3;
    in.si_ScrubSpeed = 0.125;
    in.si_DesktopWidth = 1024;
    in.si_SamplesPerPixel = 1;
    in.si_PlayPixel = 100;
    in.si_MouseX = 110;  // 10 pixels right; fill pixels behind the mouse: no crossing
    struct Case { double speed0; double expect; };
    for (const Case c : {Case{0.125, 0.125}, Case{1.0, 1.0}}) {
        in.si_Speed0 = c.speed0;  // slow threshold 30032 pixels; fast 8
        EXPECT_EQ(ScrubSpeedLaw(in).sr_Speed, c.expect) << c.speed0;
    }
    in.si_MouseX = 90;
    in.si_Speed0 = -1.0;
    EXPECT_EQ(ScrubSpeedLaw(in).sr_Speed, -1.0);
    in.si_FillPixel = 80;
    in.si_PrevFillPixel = 95;  // the mouse lies between this and the previous fill pixel
    const ScrubResult r = ScrubSpeedLaw(in);
    EXPECT_EQ(r.sr_Speed, 0.125);
    EXPECT_EQ(r.sr_Crossing, 1);
    // Absolute mode jumps far ahead of the fill position.
    ScrubInput abs{};
    abs.si_Mode = 2;
    abs.si_Frames = 1000;
    abs.si_FillPos = 5000;
    abs.si_MouseSample = 20000;
    const ScrubResult j = ScrubSpeedLaw(abs);
    EXPECT_EQ(j.sr_Speed, 2.0);
    EXPECT_EQ(j.sr_SetReadPos, 1);
    EXPECT_EQ(j.sr_ReadPos, 19000);
}

TEST(OutputDevices, ListOrderFollowsStoredPositions) {
    struct Case { std::vector<int32_t> positions, order, after; };
    const Case cases[] = {
        {{2, 2, 1}, {2, 0, 1}, {2, 3, 1}},
        {{2, 1, 2, 1}, {1, 2, 3, 0}, {4, 1, 2, 3}},
        {{5, 9, 7}, {0, 1, 2}, {1, 2, 3}},
        {{0, -3, 1}, {2, 0, 1}, {2, 3, 1}},  // no place: last
    };
    for (const Case& c : cases) {
        std::vector<AudioDeviceEntry> e(c.positions.size());
        for (size_t i = 0; i < e.size(); ++i) e[i].ade_Position = c.positions[i];
        int32_t order[kAudioDeviceEntries];
        ASSERT_EQ(OrderAudioDevices(order, e.data(), int32_t(e.size()), 1), int32_t(e.size()));
        EXPECT_EQ(std::vector<int32_t>(order, order + e.size()), c.order);
        for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].ade_Position, c.after[i]) << i;
        EXPECT_EQ(order[e.size()], -1);
    }
    // Hidden entries keep their place but are not listed.
    std::vector<AudioDeviceEntry> e(3);
    e[0].ade_Position = 1;
    e[1].ade_Position = 2;
    e[1].ade_Flags = 1;
    e[2].ade_Position = 3;
    int32_t order[kAudioDeviceEntries];
    ASSERT_EQ(OrderAudioDevices(order, e.data(), 3, 0), 2);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 2);
    EXPECT_EQ(MapAudioOutDevice(-1), -1);
}

class FillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPlaybackSettings();
        PlaySettings.RamBuffer = 256;
        PlaySettings.PreRollMillis = 100;  // 4410 samples at 44.1 kHz
        kortest::ResetServices();
        PlayMode = 0;
        SetPlaybackSpeed(1.0);
    }
    void TearDown() override {
        CloseAOU(&PlayUnits[0]);
        std::memset(&PlayUnits[0], 0, sizeof(PlayUnit));
        // The program's delete path: the play project must not outlive the fixture's projects.
        for (auto& p : projects_) ReleaseProjectPlayback(p.get()), ForgetProjectPlayState(p.get());
        SetPlaybackSpeed(1.0);
        ClearPositionQueues();
    }

    ProjektInfo* MakeProject(int32_t frames) {
        SampleInfo* si = fixture_.MakeRamSample(16, 2, int64_t(frames) * 2);
        for (ListNode* n = ListFirst(&si->si_BlockList); n && n != ListEnd(&si->si_BlockList); n = n->ln_Succ) {
            auto* be = FromNode<BlockEntry>(n);
            auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
            for (int32_t k = be->be_Start; k < be->be_End; ++k) v[k - be->be_Start] = int16_t(k % 2 ? 1000 : 3000);
        }
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        pi->pi_Kind = kProjektWave;
        pi->pi_Length = frames;
        pi->pi_Rate = 44100;
        pi->pi_Format = kSfRam | kSfStereo;
        projects_.push_back(std::move(pi));
        return projects_.back().get();
    }

    // A unit without a device, filled once from the start.
    PlayUnit* FillOnce(ProjektInfo* pi) {
        PlayUnit* u = &PlayUnits[0];
        if (!u->pu_State && !OpenAOU(u, pi, -1, nullptr)) return nullptr;
        u->pu_Ring = u->pu_BufferCount - 1;
        if (!UpdatePlayUnitRange(u, nullptr) || !FillPlayUnitBuffer(u, 1, 0, 0, 0)) return nullptr;
        return u;
    }

    kortest::SampleFixture fixture_;
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
};

TEST_F(FillTest, PlayRangeRulesOfEveryMode) {
    ProjektInfo* pi = MakeProject(100);
    pi->pi_Length = 100000;
    SetPlayRegion(5000, 200000);
    struct Case { int32_t mode, start, end; };
    const Case cases[] = {
        {kPlayWhole, 0, 100000},
        {kPlayLoopRange, 10000, 20000},
        {kPlayRange, 10000, 20000},
        {kPlayFromCutStart, 10000, 14410},
        {kPlayFromCutEnd, 20000, 24410},
        {kPlayToCutStart, 5590, 10000},
        {kPlayOverCut, 5590, 10000},
        {kPlayToCutEnd, 15590, 20000},
        {kPlayInRange, 5000, 10000},
        {kPlayInRange | kPlayReverse, 20000, 100000},
        {kPlayRegion, 5000, 100000},
        {kPlayRegion | kPlayRange, 5000, 100000},
    };
    for (const Case& c : cases) {
        int32_t s = -1, e = -1;
        ComputePlayRange(pi, 10000, 20000, c.mode, &s, &e);
        EXPECT_EQ(s, c.start) << std::hex << c.mode;
        EXPECT_EQ(e, c.end) << std::hex << c.mode;
    }
    SetPlayRegion(0, 0);
}

TEST_F(FillTest, SpeedWindowAppliesToTheQuantisedSpeed) {
    ProjektInfo* pi = MakeProject(5000);
    ProjectPlayMode(pi) = kPlayRange;
    // 1.00001 quantises to exactly 1.0 and is copied; 0.99999 quantises to 65535/65536, outside
    // the window, and goes through the resampler (whose phase then stands 256 steps short).
    struct Case { double speed, quantised; int32_t phase; };
    const Case cases[] = {{1.00001, 1.0, 0}, {0.99999, 65535.0 / 65536.0, 65536 - 256}, {-1.0, -1.0, 0}};
    for (const Case& c : cases) {
        SetPlaybackSpeed(c.speed);
        PlayUnit* u = FillOnce(pi);
        ASSERT_TRUE(u) << c.speed;
        EXPECT_EQ(QuantisedSpeed, c.quantised) << c.speed;
        EXPECT_EQ(u->pu_Resample16.urs_Words[0], c.phase) << c.speed;
        CloseAOU(u);
    }
}

TEST_F(FillTest, SideAndMonoModesShapeTheOutput) {
    ProjektInfo* pi = MakeProject(5000);
    ProjectPlayMode(pi) = kPlayRange;
    GetProjectPlayState(pi)->pps_SideBits = kSideLeftOnly;
    PlayUnit* u = FillOnce(pi);
    ASSERT_TRUE(u);
    const int16_t* s = reinterpret_cast<const int16_t*>(u->pu_Buffer[u->pu_Ring]);
    for (int32_t i = 0; i < u->pu_Frames; ++i) {
        ASSERT_EQ(s[2 * i], 3000);
        ASSERT_EQ(s[2 * i + 1], 0);
    }
    CloseAOU(u);
    GetProjectPlayState(pi)->pps_SideBits = 0;
    pi->pi_Format |= kSfMono;  // the project plays in mono
    u = FillOnce(pi);
    ASSERT_TRUE(u);
    s = reinterpret_cast<const int16_t*>(u->pu_Buffer[u->pu_Ring]);
    for (int32_t i = 0; i < u->pu_Frames; ++i) {
        ASSERT_EQ(s[2 * i], 2000);
        ASSERT_EQ(s[2 * i + 1], 2000);
    }
}

TEST_F(FillTest, PositionRecordsPerBufferLength) {
    ProjektInfo* pi = MakeProject(100);
    PlayUnit u{};
    u.pu_Project = pi;
    u.pu_Main = 1;
    u.pu_Device = 0;
    struct Case { int32_t frames, records, lastPos; };
    for (const Case c : {Case{4, 0, 0}, Case{5, 1, 1005}, Case{99, 1, 1099}, Case{160, 16, 1160}, Case{170, 16, 1160}}) {
        ClearPositionQueues();
        Clock.pc_OutputTime = 0;
        QueuePlayPositions(&u, 1000, c.frames);
        EXPECT_EQ(Global->sb_PeakPositionCount, c.records) << c.frames;
        if (c.records) {
            auto* last = FromNode<PeakPositionListEntry>(ListLast(&Global->sb_PeakPositions));
            EXPECT_EQ(PositionEntryPosition(last), c.lastPos) << c.frames;
            EXPECT_EQ(PositionEntryTime(last), c.lastPos - 1000) << c.frames;
        }
    }
    // The list keeps at most 1000 (and one) records.
    ClearPositionQueues();
    for (int i = 0; i < 80; ++i) QueuePlayPositions(&u, i * 160, 160);
    EXPECT_LE(Global->sb_PeakPositionCount, 1001);
    ClearPositionQueues();
}

TEST(Follower, SpansOfPageAndSmoothScrolling) {
    struct Case { int32_t page, reverse, pos, start, end, newStart, newEnd; };
    const int32_t L = 100000;
    const Case cases[] = {
        {1, 0, 1000, 0, 1200, 0, 1200},        // inside, before the margin: stays
        {1, 0, 1150, 0, 1200, 1050, 2250},     // past end - margin: [pos - 100, pos + 1100]
        {1, 0, 300, 500, 1700, 300, 1500},     // before the span: starts at pos
        {1, 0, 99500, 98000, 99200, 98800, 100000},  // held at the project end
        {1, 1, 50, 1000, 2200, 0, 1200},       // reverse near the start: [0, len]
        {1, 1, 3000, 1000, 2200, 3000, 4200},  // reverse past the end of the span: starts at pos
        {0, 0, 300, 5000, 6000, 0, 1000},      // smooth near the start
        {0, 0, 99900, 5000, 6000, 99000, 100000},
        {0, 0, 50000, 5000, 6000, 49500, 50500},  // centred
    };
    for (const Case& c : cases) {
        int32_t s = c.start, e = c.end;
        FollowSpan(c.pos, &s, &e, L, c.page, c.reverse);
        EXPECT_EQ(s, c.newStart) << c.page << c.reverse << " " << c.pos;
        EXPECT_EQ(e, c.newEnd) << c.page << c.reverse << " " << c.pos;
    }
}

TEST(Follower, ViewFollowsOnlyWhenNothingHoldsIt) {
    static uint32_t now, scrolled, mixer;
    static int32_t button;
    kortest::ResetServices();
    EngineTestClock.TickCount = [] { return now; };
    svc::view::Patch().LastUserScrollTick = [](ProjektInfo*) { return scrolled; };
    svc::mixer::Patch().GetProjectMixerFlags = [](ProjektInfo*) { return mixer; };
    svc::view::Patch().LeftButtonInView = [](ProjektInfo*) { return button; };
    SampleInfo track{};
    ProjektInfo pi{};
    ListInitUnlocked(&pi.pi_Tracks, &pi.pi_Mode);
    ListPushBack(&pi.pi_Tracks, AsNode(&track), &pi.pi_Mode);
    pi.pi_Rate = 44100;
    struct Case {
        uint32_t flags, flags3, scrolled, mixer;
        int32_t button, visible;
        bool follows;
    };
    const Case cases[] = {
        {0x1, 0, 0, 0, 0, 44100, true},        // a second shown
        {0x1, 0, 0, 0, 0, 44099, false},       // less than a second
        {0x1, 0x8000, 0, 0, 0, 10, true},      // follows at any zoom
        {0x0, 0x8000, 0, 0, 0, 44100, false},  // following is off
        {0x1, 0x8000, 9000, 0, 0, 44100, false},  // scrolled by hand 1000 ms ago
        {0x1, 0x8000, 7900, 0, 0, 44100, true},   // 2100 ms ago
        {0x1, 0x8000, 0, 0x20000, 0, 44100, false},
        {0x1, 0x8000, 0, 0, 1, 44100, false},  // left button held in the view
    };
    now = 10000;
    for (const Case& c : cases) {
        PlaySettings.Flags = c.flags;
        PlaySettings.Flags3 = c.flags3;
        scrolled = c.scrolled;
        mixer = c.mixer;
        button = c.button;
        track.si_Panes[0].pv_VisibleStart = 1000;
        track.si_Panes[0].pv_VisibleEnd = 1000 + c.visible;
        EXPECT_EQ(IsSoftScrollActive(&pi), c.follows) << c.flags << " " << c.scrolled << " " << c.visible;
    }
    ResetPlaybackSettings();
    kortest::ResetServices();
}

TEST(BufferCycle, OnlyProjectUnitsUseThePlaybackQueue) {
    kortest::GlobalScope global;
    ASSERT_EQ(StartPlaybackThread(), 1);
    static int32_t posted;
    posted = 0;
    kortest::ResetServices();
    svc::commands::Patch().PostBufferDone = [](uintptr_t, void*) { ++posted; };
    PlayUnit& u = PlayUnits[5];
    static WaveInstance wi;
    static plat::WaveHeader hdr;
    wi = WaveInstance{};
    hdr = plat::WaveHeader{};
    wi.wi_Size = int32_t(sizeof wi);
    wi.wi_Unit = &u;
    wi.wi_Header = &hdr;
    hdr.wh_User = reinterpret_cast<uintptr_t>(&wi);
    u.pu_Instance[0] = &wi;
    u.pu_Header[0] = &hdr;
    u.pu_Kind = 7;  // an effect preview: refilled on the main thread
    WomDone_Korava35Callback(1, &hdr, 0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(PlaybackQueueCount(), 0);
    // A header no unit handed out is ignored.
    plat::WaveHeader stray{};
    stray.wh_User = reinterpret_cast<uintptr_t>(&wi);
    WomDone_Korava35Callback(1, &stray, 0);
    EXPECT_EQ(posted, 1);
    std::memset(&u, 0, sizeof u);
    kortest::ResetServices();
}

// Device callbacks hand buffers back while another thread holds its turn at the playback queue:
// they finish without waiting for it, the thread does not read as idle meanwhile, and once the
// turn is let go it takes back every buffer without a further wake-up.
TEST(BufferCycle, CompletionRoutineNeverWaitsForTheQueueTurn) {
    constexpr auto kGuard = std::chrono::seconds(60);
    kortest::GlobalScope global;
    ASSERT_EQ(StartPlaybackThread(), 1);
    PlaybackRunning = 0;  // the thread takes the buffers back and refills nothing
    PlayUnit& u = PlayUnits[6];
    static WaveInstance wi[kUnitBuffers];
    static plat::WaveHeader hdr[kUnitBuffers];
    for (int32_t i = 0; i < kUnitBuffers; ++i) {
        wi[i] = WaveInstance{};
        hdr[i] = plat::WaveHeader{};
        wi[i].wi_Size = int32_t(sizeof wi[i]);
        wi[i].wi_Unit = &u;
        wi[i].wi_Index = i;
        wi[i].wi_State = 1;
        wi[i].wi_Header = &hdr[i];
        hdr[i].wh_User = reinterpret_cast<uintptr_t>(&wi[i]);
        u.pu_Instance[i] = &wi[i];
        u.pu_Header[i] = &hdr[i];
    }
    u.pu_Kind = kPuKindProject;
    u.pu_BufferCount = kUnitBuffers;
    u.pu_Queued = kUnitBuffers;
    ASSERT_TRUE(WaitPlaybackThreadIdle(60000));
    // Made before the turn, so that a callback stuck on it is let go before its future is waited for.
    std::future<void> perBuffer, perSwitch;
    {
        const PlaybackQueueTurn turn;
        // Two devices at once: one wakes per buffer, the other once for its whole switch.
        perBuffer = std::async(std::launch::async, [] {
            for (int32_t i = 0; i < kUnitBuffers; i += 2) WomDone_Korava35Callback(1, &hdr[i], 0);
        });
        perSwitch = std::async(std::launch::async, [] {
            for (int32_t i = 1; i < kUnitBuffers; i += 2) WomDone_Korava35Callback(2, &hdr[i], 1);
            SignalPlaybackWork();
        });
        ASSERT_EQ(perBuffer.wait_for(kGuard), std::future_status::ready);
        ASSERT_EQ(perSwitch.wait_for(kGuard), std::future_status::ready);
        EXPECT_EQ(PlaybackQueueCount(), kUnitBuffers);
        EXPECT_FALSE(WaitPlaybackThreadIdle(0));
    }
    ASSERT_TRUE(WaitPlaybackThreadIdle(60000));
    EXPECT_EQ(PlaybackQueueCount(), 0);
    EXPECT_EQ(u.pu_Queued, 0);
    for (int32_t i = 0; i < kUnitBuffers; ++i) EXPECT_EQ(wi[i].wi_State, 2) << i;
    std::memset(&u, 0, sizeof u);
}

TEST(Transport, ToggleInStateTwoOnlyResets) {
    MySpaceState = 2;
    MySpace(nullptr, 0);
    EXPECT_EQ(MySpaceState, 0);
    EXPECT_EQ(PlaybackRunning, 0);
}

} // namespace
