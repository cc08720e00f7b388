// The real-time side of playback keeps its promise: once a playback runs, the playback thread
// and the device's completion path allocate nothing. The link wraps malloc, calloc and realloc
// (see CMakeLists.txt) and operator new is replaced here, so every heap call of the program's
// code and of the C++ library is seen; only calls on the playback thread and on the thread
// stepping the virtual device (where the completion callback runs) are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "support/AllocationCount.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/TestEnv.h"
#include "engine/devices/EngineMessages.h"
#include "core/services/CommandsService.h"
#include "core/services/ViewService.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/devices/SampleConvert.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"
#include "support/Services.h"

namespace {
std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
thread_local bool t_Stepping = false;
// This thread's own counted calls: the self-check must not see the playback thread start up.
thread_local int64_t t_Allocations = 0;

void Count() {
    if (g_Counting.load(std::memory_order_relaxed) && (t_Stepping || IsPlaybackThread())) {
        g_Allocations.fetch_add(1, std::memory_order_relaxed);
        if (t_Stepping) ++t_Allocations;
    }
}
} // namespace

// Every allocation of the program passes the test's count.
namespace {
const bool g_CountHooked = (kortest::SetAllocationHook(Count), true);
}  // namespace


namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kBuffers = 4;

class RealTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::VirtualDeviceConfig cfg;
        cfg.vd_Stepped = 1;
        cfg.vd_Rate = 44100;
        cfg.vd_KeepOutput = 0;  // the capture is the test's, not the device's
        plat::VirtualSetWaveDevices(&cfg, 1);
        plat::SelectWaveBackend(plat::WaveBackend::Virtual);
        IO_InitMultiChannelMMEOut();
        ResetPlaybackSettings();
        PlaySettings.RamBuffer = kFrames;
        PlaySettings.TestBuffer = kFrames;
        PlaySettings.BufferNumber = kBuffers;
        kortest::ResetServices();
        // Status texts, commands and meters go through the engine's ring, which this test
        // drains as the main frame's timer would.
        ClearEngineMessages();
        SetPlaybackSpeed(1.0);
        MySpaceState = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
    }

    void TearDown() override {
        g_Counting = false;
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        SetPlaybackSpeed(1.0);
        for (auto& p : projects_) {
            ReleaseProjectPlayback(p.get());
            ForgetProjectPlayState(p.get());
            if (IsOpenWaveProjekt(p.get())) ListUnlink(AsNode(p.get()), &Global->sb_Projekts);
        }
        kortest::ResetServices();
    }

    ProjektInfo* MakeProject(int32_t frames, bool file) {
        std::vector<uint8_t> bytes(size_t(frames) * 4);
        for (int32_t i = 0; i < frames * 2; ++i) {
            const int16_t v = int16_t(i % 2 ? -(i / 2) : i / 2);
            std::memcpy(&bytes[size_t(i) * 2], &v, 2);
        }
        SampleInfo* si;
        if (file) {
            si = fixture_.MakeFileSample(16, 2, int64_t(frames) * 2, 0, &bytes);
        } else {
            si = fixture_.MakeRamSample(16, 2, int64_t(frames) * 2);
            size_t at = 0;
            for (ListNode* n = ListFirst(&si->si_BlockList); n && n != ListEnd(&si->si_BlockList); n = n->ln_Succ) {
                auto* be = FromNode<BlockEntry>(n);
                std::memcpy(be->be_Memory, bytes.data() + at, size_t(be->be_Bytes));
                at += size_t(be->be_Bytes);
            }
        }
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        pi->pi_Kind = kProjektWave;
        pi->pi_Length = frames;
        pi->pi_Rate = 44100;
        pi->pi_Format = (file ? kSfFile : kSfRam) | kSfStereo;
        pi->pi_RangeInfo.ri_EndChannel = -1;
        ListPushBack(&Global->sb_ProjektList, AsNode(pi.get()), &Global->sb_Projekts);
        projects_.push_back(std::move(pi));
        return projects_.back().get();
    }

    // One buffer of the device clock, on this thread (the completion callback runs here),
    // then the playback thread's refill.
    void Step() {
        t_Stepping = true;
        plat::VirtualStep(kFrames);
        t_Stepping = false;
        for (int i = 0; i < 30000; ++i) {  // at least 30 s: a bound, not a wait
            if (PlaybackQueueCount() == 0 && PlaybackBusySince() == 0 && WaitPlaybackThreadIdle(0)) return;
            plat::SleepMs(1);
        }
        FAIL() << "playback thread did not refill";
    }

    kortest::SampleFixture fixture_;
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
};

TEST_F(RealTimeTest, SteadyPlaybackAllocatesNothing) {
    struct Case {
        const char* name;
        bool file;
        int32_t mode;
        double speed;
        uint32_t flags;
    };
    const Case cases[] = {
        {"loop, memory", false, kPlayLoopRange, 1.0, kFlagsSixteenBitEngine},
        {"loop, file through the page cache", true, kPlayLoopRange, 1.0, kFlagsSixteenBitEngine},
        {"reverse loop", false, kPlayLoopRange | kPlayReverse, -1.0, kFlagsSixteenBitEngine},
        {"varispeed", false, kPlayLoopRange, 0.75, kFlagsSixteenBitEngine},
        {"float engine with load statistics", false, kPlayLoopRange, 1.0, kFlagsLoadStatistics},
    };
    // Longer than the page cache's 64 KB pages, so the file case changes pages while counted.
    const int32_t frames = 100000;
    {  // the count works
        t_Allocations = 0;
        g_Counting = true;
        t_Stepping = true;
        // volatile: an optimizer may drop an allocation whose result nobody reads
        int* volatile q = new (std::nothrow) int(1);
        delete q;
        void* volatile p = std::malloc(16);
        t_Stepping = false;
        g_Counting = false;
        std::free(p);
        ASSERT_EQ(t_Allocations, 2);
    }
    {  // and sees the playback thread: a hook there that allocates is caught
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        ProjektInfo* pi = MakeProject(frames, false);
        svc::commands::Patch().EscapeHeld = [] {
            int* volatile q = new int(0);
            delete q;
            return int32_t(0);
        };
        ProjectPlayMode(pi) = kPlayLoopRange;
        ASSERT_EQ(PreLoadPlay(pi), 1);
        StartPlay(pi, 0);
        g_Allocations = 0;
        g_Counting = true;
        for (int32_t b = 0; b < 10; ++b) Step();
        g_Counting = false;
        EXPECT_GE(g_Allocations.load(), 10);
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        svc::commands::Patch().EscapeHeld = nullptr;
        ClearEngineMessages();
    }
    for (const Case& c : cases) {
        PlaySettings.Flags = c.flags;
        ProjektInfo* pi = MakeProject(frames, c.file);
        SetPlaybackSpeed(c.speed);
        ProjectPlayMode(pi) = c.mode;
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = frames;
        ASSERT_EQ(PreLoadPlay(pi), 1) << c.name;
        StartPlay(pi, 0);
        ASSERT_EQ(PlaybackRunning, 1) << c.name;
        for (int32_t b = 0; b < 2 * kBuffers; ++b) Step();  // settles
        ClearEngineMessages();
        const int64_t dropped = DroppedEngineMessages();
        g_Allocations = 0;
        g_Counting = true;
        // Several passes over the loop: range ends, page changes and position records. The
        // meter records, buffer counts, speeds and loads posted meanwhile are taken here, on
        // this (uncounted) thread, as the main frame's timer takes them.
        int32_t posted = 0;
        for (int32_t b = 0; b < 3 * frames / kFrames; ++b) {
            Step();
            posted += DrainEngineMessages(EngineMessageSink{});
        }
        g_Counting = false;
        EXPECT_EQ(PlaybackRunning, 1) << c.name;
        EXPECT_EQ(g_Allocations.load(), 0) << c.name;
        EXPECT_GE(posted, 3 * frames / kFrames) << c.name << ": a meter record per buffer at least";
        EXPECT_EQ(DroppedEngineMessages(), dropped) << c.name;
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        SetPlaybackSpeed(1.0);
    }
}

std::atomic<int32_t> g_Escape{0};
std::atomic<int32_t> g_StopCommands{0};
std::atomic<int32_t> g_DrawsOnPlaybackThread{0};

TEST_F(RealTimeTest, EscapeHandsTheStopToTheMainThread) {
    // The stop draws the cursor and resets the device: never on the playback thread while a
    // main frame takes the command.
    kortest::UsePrivateConfigFolder();
    kortest::ClearCrashLog();
    PlaySettings.Flags = kFlagsSixteenBitEngine;
    g_Escape = 0;
    g_StopCommands = 0;
    g_DrawsOnPlaybackThread = 0;
    svc::commands::Patch().EscapeHeld = [] { return g_Escape.load(); };
    svc::view::Patch().DrawPlayCursor = [](PlayUnit*, int32_t, int32_t) {
        if (IsPlaybackThread()) ++g_DrawsOnPlaybackThread;
    };
    const int32_t frames = 100000;
    ProjektInfo* pi = MakeProject(frames, false);
    ProjectPlayMode(pi) = kPlayLoopRange;
    ASSERT_EQ(PreLoadPlay(pi), 1);
    StartPlay(pi, 0);
    for (int32_t b = 0; b < 3; ++b) Step();
    g_Escape = 1;
    Step();
    EngineMessageSink sink;
    sink.RunCommand = [](int32_t c) {
        if (c == 33965) ++g_StopCommands;
    };
    DrainEngineMessages(sink);
    EXPECT_EQ(g_StopCommands.load(), 1) << "one stop, however long Escape is held";
    EXPECT_EQ(StopRequested, 1);
    EXPECT_EQ(MySpaceState, 0);
    // Nothing is refilled while the command travels.
    const int64_t sent = PlayUnits[0].pu_FramesSent;
    for (int32_t b = 0; b < 3; ++b) Step();
    EXPECT_EQ(PlayUnits[0].pu_FramesSent, sent);
    EXPECT_EQ(PlayUnits[0].pu_PlayPos, -1);
    // The main frame's handler of the command.
    StopPlay(0x11);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(g_DrawsOnPlaybackThread.load(), 0);
    EXPECT_NE(kortest::ReadCrashLog().find("force Playback Stop for Escape"), std::string::npos);
}

TEST_F(RealTimeTest, AnEndStillQueuedDoesNotStopTheNextPlayback) {
    // The end of one playback is posted while the next may already be prepared (the user
    // presses play again before the main frame's timer ran): that end belongs to the old one.
    PlaySettings.Flags = kFlagsSixteenBitEngine;
    g_StopCommands = 0;
    ProjektInfo* pi = MakeProject(3 * kFrames, false);
    ASSERT_EQ(PreLoadPlay(pi), 1);
    StartPlay(pi, 0);
    for (int32_t b = 0; b < 2 * kBuffers && !StopRequested; ++b) Step();
    ASSERT_EQ(StopRequested, 1) << "the project ended";
    EngineMessageSink sink;
    sink.RunCommand = [](int32_t c) {
        if (c == 33965) {
            ++g_StopCommands;
            StopPlay(0x11);
        }
    };
    StopPlay(0x11);  // stopped by hand; the end request stays in the ring
    ASSERT_EQ(PreLoadPlay(pi), 1);
    StartPlay(pi, 0);
    ASSERT_EQ(PlaybackRunning, 1);
    DrainEngineMessages(sink);
    EXPECT_EQ(g_StopCommands.load(), 0);
    EXPECT_EQ(PlaybackRunning, 1) << "the new playback goes on";
    for (int32_t b = 0; b < 2 * kBuffers && !StopRequested; ++b) Step();
    DrainEngineMessages(sink);
    EXPECT_EQ(g_StopCommands.load(), 1) << "its own end stops it";
    EXPECT_EQ(PlaybackRunning, 0);
}

} // namespace
