// Wave projects played through the stepped virtual device and the playback thread: the
// captured output must be exactly the project's samples in the order the play mode asks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/TestEnv.h"
#include "core/UserServices.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/VPointer.h"
#include "engine/devices/EngineMessages.h"
#include "core/services/CommandsService.h"
#include "core/services/EffectsService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "core/services/ViewService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "SteppedOutputs.h"
#include "engine/playback/ProjectFill.h"
#include "engine/devices/SampleConvert.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"
#include "support/Services.h"

namespace {

// At 1024 frames a 16-bit stereo buffer holds 2048 samples. Expected values are computed from this
// constant, and the follower test also relies on 1024 / 16 = 64 being a whole number of frames.
constexpr int32_t kFrames = 1024;  // frames per buffer in these tests
// Size of the unit's ring, and also the number of buffers filled before playback starts. Output
// that runs to its end therefore needs some steps beyond the project's own length, which is why
// many step counts add kBuffers.
constexpr int32_t kBuffers = 4;

std::atomic<int32_t> g_EndCommands{0};
// Stands in for the millisecond clock in tests that hook EngineTestClock. SetUp does not rewind
// it, so tests work with differences. Starting at 1000 keeps expressions such as g_Ticks - 150
// from wrapping below zero.
std::atomic<uint32_t> g_Ticks{1000};
std::vector<std::string> g_BufferTexts;

// What the main frame's timer would take from the engine's ring: the end commands and the
// buffer-count texts.
void DrainEngine() {
    EngineMessageSink sink;
    sink.RunCommand = [](int32_t c) {
        // Other commands are ignored here, so the counter tells how often the end of playback was
        // reported and nothing else.
        if (c == 33965) ++g_EndCommands;
    };
    sink.ShowStatus = [](int32_t kind, const char* text) {
        if (kind == kStatusBuffers) g_BufferTexts.emplace_back(text);
    };
    DrainEngineMessages(sink);
}

// Gives a test one virtual 44100 Hz device that advances when the test steps it, plus a running
// playback thread. Audio time is thus under the test's control, and the captured bytes can be
// compared with the project sample by sample.
class PlaybackTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::VirtualDeviceConfig cfg;
        cfg.vd_Stepped = 1;
        cfg.vd_Rate = 44100;
        plat::VirtualSetWaveDevices(&cfg, 1);
        plat::SelectWaveBackend(plat::WaveBackend::Virtual);
        // The device list is built from what the backend offers, so the virtual device has to be
        // configured and selected first.
        IO_InitMultiChannelMMEOut();
        // The reset comes before the assignments below, so that these test values are the ones in
        // force when the thread starts.
        ResetPlaybackSettings();
        PlaySettings.RamBuffer = kFrames;
        PlaySettings.BufferNumber = kBuffers;
        // A start or stop ramp would change the first and last samples and spoil the exact
        // comparisons. The ramp test sets this back to 0.
        PlaySettings.NoPlayStartStopFades = 1;
        PlaySettings.Flags = kFlagsSixteenBitEngine;  // 16-bit output unless a test asks
        kortest::ResetServices();
        ClearEngineMessages();
        g_EndCommands = 0;
        g_BufferTexts.clear();
        SetPlaybackSpeed(1.0);
        MySpaceState = 0;
        // A fatal failure here makes googletest skip the test body but still run TearDown.
        ASSERT_EQ(StartPlaybackThread(), 1);
        // Throws away whatever an earlier test left in the capture, so index 0 of the next
        // Output() is the first frame this test plays.
        plat::VirtualTakeOutput(0);
    }

    // Units keep a pointer to their project, so playback is stopped and the units are closed
    // before the projects are released. The project memory itself goes later, when projects_ is
    // destroyed with the fixture.
    void TearDown() override {
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        plat::VirtualTakeOutput(0);
        for (auto& p : projects_) {
            ReleaseProjectPlayback(p.get());
            ForgetProjectPlayState(p.get());
            // A test may already have taken its project off the open list, as the closed-project
            // test does. The check keeps it from being unlinked a second time.
            if (IsOpenWaveProjekt(p.get())) ListUnlink(AsNode(p.get()), &Global->sb_Projekts);
        }
        kortest::ResetServices();
    }

    // A stereo 16-bit RAM wave project whose left value of frame i is i and right is -i
    // (wrapping at 16 bits); mono projects hold i.
    ProjektInfo* MakeProject(int32_t frames, int32_t channels = 2) {
        // Sample counts cover all channels: 40000 stereo frames are 80000 samples.
        SampleInfo* si = fixture_.MakeRamSample(16, channels, int64_t(frames) * channels);
        for (ListNode* n = ListFirst(&si->si_BlockList); n && n != ListEnd(&si->si_BlockList); n = n->ln_Succ) {
            auto* be = FromNode<BlockEntry>(n);
            auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
            // be_Start and be_End count single samples, not frames, and the value comes from the
            // absolute index k, so the ramp runs on across block borders. In stereo, k = 4 gives 2
            // (left of frame 2) and k = 5 gives -2 (right of frame 2).
            for (int32_t k = be->be_Start; k < be->be_End; ++k)
                v[k - be->be_Start] = int16_t(channels == 2 ? (k % 2 ? -(k / 2) : k / 2) : k);
        }
        return ProjectOf(si, frames, channels);
    }

    // Wraps one sample in a minimal open wave project. The format is set up for RAM samples; a
    // caller with a file sample must overwrite pi_Format before playing.
    ProjektInfo* ProjectOf(SampleInfo* si, int32_t frames, int32_t channels) {
        auto pi = std::make_unique<ProjektInfo>();
        // Clears the whole structure and so has to come before the list setup, which would
        // otherwise be wiped out again.
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        pi->pi_Kind = kProjektWave;
        pi->pi_Length = frames;
        pi->pi_Rate = 44100;
        pi->pi_Format = kSfRam | (channels == 2 ? uint32_t(kSfStereo) : 0u);
        pi->pi_RangeInfo.ri_EndChannel = -1;
        // Open as the program's projects are: units forget projects that are not.
        ListPushBack(&Global->sb_ProjektList, AsNode(pi.get()), &Global->sb_Projekts);
        // The vector may move its smart pointers when it grows, but the projects stay at their
        // addresses. Both the list node linked above and the returned raw pointer stay valid while
        // the fixture lives.
        projects_.push_back(std::move(pi));
        return projects_.back().get();
    }

    // Steps the device by whole buffers and waits until the playback thread refilled them.
    void Step(int32_t buffers) {
        // Going one buffer at a time with a wait in between keeps the ring from running dry.
        // Stepping several buffers at once would let the device overtake the refill, which the
        // underrun test does on purpose. A count of 0 does nothing.
        for (int32_t b = 0; b < buffers; ++b) {
            plat::VirtualStep(kFrames);
            WaitRefilled();
        }
    }

    static void WaitRefilled() { enginetest::WaitRefilled(); }

    // Takes the captured bytes out of device 0 and views them as interleaved 16-bit samples: in
    // stereo, frame i sits at 2 * i and 2 * i + 1. What has been taken does not come back, so
    // tests also call this just to discard output between cases.
    static std::vector<int16_t> Output() {
        std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> s(bytes.size() / 2);
        // An empty vector may have a null data pointer, which must not be handed to memcpy even
        // for zero bytes.
        if (!s.empty()) std::memcpy(s.data(), bytes.data(), s.size() * 2);
        return s;
    }

    // Wraps exactly like the values stored by MakeProject: frame 40000 becomes 40000 - 65536 =
    // -25536.
    static int16_t Left(int32_t frame) { return int16_t(frame); }
    static int16_t Right(int32_t frame) { return int16_t(-frame); }

    // Mode and range are set before PreLoadPlay because preloading already fills buffers from
    // them. Equal marks form an empty range, and playback then runs on from that place; the
    // default 0, 0 plays from the start. A failed ASSERT in here leaves this helper but not the
    // calling test.
    void Play(ProjektInfo* pi, int32_t mode, int32_t markStart = 0, int32_t markEnd = 0) {
        ProjectPlayMode(pi) = mode;
        pi->pi_RangeInfo.ri_Left = markStart;
        pi->pi_RangeInfo.ri_Right = markEnd;
        ASSERT_EQ(PreLoadPlay(pi), 1);
        StartPlay(pi, 0);
        ASSERT_EQ(PlaybackRunning, 1);
    }

    // Members are destroyed in reverse order of declaration, so the projects go first and the
    // samples they link to are still there at that time.
    kortest::SampleFixture fixture_;
    std::vector<std::unique_ptr<ProjektInfo>> projects_;
};

TEST_F(PlaybackTest, PlaysStartToEndBitExactAndEnds) {
    const int32_t frames = 40000;  // three sample blocks, not a whole number of buffers
    ProjektInfo* pi = MakeProject(frames);
    Play(pi, kPlayRange);
    // 40000 / 1024 is 39 full buffers with 64 frames left over. 39 + 4 + 2 = 45 steps cover that
    // partial buffer and several buffers of silence after it.
    Step(frames / kFrames + kBuffers + 2);
    const std::vector<int16_t> out = Output();
    // A fatal check, because the loops below index the vector without testing its size.
    ASSERT_GE(out.size(), size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        ASSERT_EQ(out[2 * i], Left(i)) << i;
        ASSERT_EQ(out[2 * i + 1], Right(i)) << i;
    }
    // The last project buffer carries 64 frames of audio and 960 of padding. Old ring contents
    // showing up there or in later buffers would fail here.
    for (size_t i = size_t(frames) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_EQ(PlayUnits[0].pu_Ended, 3);
    EXPECT_EQ(StopRequested, 1);
    // The end command waits in the engine's ring until it is drained, so the counter cannot be
    // read before this call.
    DrainEngine();
    EXPECT_GE(g_EndCommands.load(), 1);
}

TEST_F(PlaybackTest, EverySourceFormatPlaysAsSixteenBits) {
    // The left value of frame i is v(i), the right one -v(i); the expected 16-bit output.
    struct Case { int32_t bits; bool file; int32_t (*v)(int32_t); int32_t (*out)(int32_t); };
    // Columns are source bits, file or RAM, the source value and the expected output. An 8-bit
    // value is scaled by 256: -100 must come out as -25600, whether it was stored in a file or in
    // RAM.
    const Case cases[] = {
        {16, false, [](int32_t i) { return i % 30000; }, [](int32_t v) { return v; }},
        {16, true, [](int32_t i) { return i % 30000; }, [](int32_t v) { return v; }},
        {8, true, [](int32_t i) { return i % 200 - 100; }, [](int32_t v) { return v * 256; }},
        {8, false, [](int32_t i) { return i % 200 - 100; }, [](int32_t v) { return v * 256; }},
        {32, false, [](int32_t i) { return i % 2000 - 1000; }, [](int32_t v) { return v; }},
    };
    // Dither would add noise to converted samples, and the comparison below is exact.
    DitherMode = kDitherNone;
    PlaySettings.TestBuffer = kFrames;
    const int32_t frames = 6000;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        auto put = [&](int32_t value) {
            if (c.bits == 8) {
                // 8-bit file samples are unsigned around 128, while 8-bit RAM samples are signed.
                // The value -100 is stored as 28 in a file and as the byte 156 in RAM.
                bytes.push_back(uint8_t(c.file ? value + 128 : value));
            } else if (c.bits == 16) {
                const int16_t x = int16_t(value);
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 2);
            } else {
                // Dividing by 32768 is exact in float for these small integers, so the conversion
                // back to 16 bits can give the same integer.
                const float x = float(value) / 32768.0f;
                bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 4);
            }
        };
        for (int32_t i = 0; i < frames; ++i) {
            put(c.v(i));
            put(-c.v(i));
        }
        SampleInfo* si;
        if (c.file) {
            si = fixture_.MakeFileSample(c.bits, 2, int64_t(frames) * 2, 0, &bytes);
        } else {
            si = fixture_.MakeRamSample(c.bits, 2, int64_t(frames) * 2);
            size_t at = 0;
            for (ListNode* n = ListFirst(&si->si_BlockList); n && n != ListEnd(&si->si_BlockList); n = n->ln_Succ) {
                auto* be = FromNode<BlockEntry>(n);
                // The prepared bytes are spread over the blocks in list order. The offset carries
                // on from block to block, so a block border does not break the sequence.
                std::memcpy(be->be_Memory, bytes.data() + at, size_t(be->be_Bytes));
                at += size_t(be->be_Bytes);
            }
        }
        ProjektInfo* pi = ProjectOf(si, frames, 2);
        // Replaces the RAM format from ProjectOf, which would be wrong for the file cases.
        pi->pi_Format = (c.file ? kSfFile : kSfRam) | kSfStereo;
        Play(pi, kPlayRange);
        Step(frames / kFrames + kBuffers + 1);
        const std::vector<int16_t> out = Output();
        ASSERT_GE(out.size(), size_t(frames) * 2) << c.bits << " " << c.file;
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[2 * i], int16_t(c.out(c.v(i)))) << c.bits << " " << c.file << " " << i;
            ASSERT_EQ(out[2 * i + 1], int16_t(c.out(-c.v(i)))) << c.bits << " " << c.file << " " << i;
        }
        // Closing the unit and dropping the rest of the capture lets the next case open a fresh
        // unit and find its first frame at index 0.
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        Output();
    }
    DitherMode = kDitherTriangular;
}

TEST_F(PlaybackTest, FloatEngineTakesTheWidestFormatTheDeviceRuns) {
    // 16-bit sources reach 24-bit devices as (0, low, high) and 32-bit devices shifted by 16.
    struct Case { uint32_t flags2; int32_t bytes; };
    // Without a flag the device runs at 3 bytes per sample, and either flag picks its own width.
    // With both flags set, 32 bits win over 16.
    const Case cases[] = {{0, 3}, {kFlags2Output32, 4}, {kFlags2Output16, 2}, {kFlags2Output32 | kFlags2Output16, 4}};
    const int32_t frames = 3000;
    for (const Case& c : cases) {
        // Clears the 16-bit engine flag from SetUp, so that the engine mixes in float and the
        // Flags2 bits decide the output width.
        PlaySettings.Flags = 0;
        PlaySettings.Flags2 = c.flags2;
        ProjektInfo* pi = MakeProject(frames);
        Play(pi, kPlayRange);
        EXPECT_EQ(PlayUnits[0].pu_BytesPerSample, c.bytes) << c.flags2;
        Step(frames / kFrames + kBuffers + 1);
        const std::vector<uint8_t> out = plat::VirtualTakeOutput(0);
        ASSERT_GE(out.size(), size_t(frames) * 2 * c.bytes);
        for (int32_t i = 0; i < frames * 2; ++i) {
            const int16_t v = i % 2 ? Right(i / 2) : Left(i / 2);
            const uint8_t* p = &out[size_t(i) * c.bytes];
            // Starts at zero because 2 or 3 copied bytes fill just the low part of the integer.
            // The upper bytes stay 0, so narrow negative samples are read as unsigned numbers.
            int32_t got = 0;
            std::memcpy(&got, p, size_t(c.bytes));
            // For v = -1 this gives 0xFFFF at 2 bytes, 0x00FFFF00 at 3 bytes and 0xFFFF0000 at 4
            // bytes. The casts to unsigned keep the sign bits from spreading into bytes that were
            // not copied and avoid shifting a negative number.
            const int32_t expect = c.bytes == 2 ? uint16_t(v) : c.bytes == 3 ? (uint32_t(uint16_t(v)) << 8) : int32_t(uint32_t(v) << 16);
            ASSERT_EQ(got, expect) << c.flags2 << " " << i;
        }
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        Output();
    }
    PlaySettings.Flags2 = 0;
}

TEST_F(PlaybackTest, LoopsTheMarkedRangeEvenWhenShorterThanABuffer) {
    struct Case { int32_t start, end; bool reverse; };
    // The first range is 600 frames long, so one buffer of 1024 wraps inside itself. The second
    // has 6100 frames and wraps in the middle of a later buffer. Both are run forwards and
    // backwards.
    for (const Case c : {Case{1000, 1600, false}, Case{3000, 9100, false}, Case{1000, 1600, true}, Case{3000, 9100, true}}) {
        ProjektInfo* pi = MakeProject(20000);
        Play(pi, kPlayLoopRange | (c.reverse ? kPlayReverse : 0), c.start, c.end);
        // 12 buffers are 12288 frames: about 20 passes over the short range and two over the long
        // one.
        Step(12);
        const std::vector<int16_t> out = Output();
        const int32_t len = c.end - c.start;
        ASSERT_GE(out.size(), size_t(12) * kFrames * 2);
        for (int32_t i = 0; i < 12 * kFrames; ++i) {
            // The end mark is exclusive. For 1000 to 1600, forward output starts at 1000 and is
            // back there at i = 600; reverse output starts at 1599 and is back there at i = 600.
            const int32_t f = c.reverse ? c.end - 1 - i % len : c.start + i % len;
            ASSERT_EQ(out[2 * i], Left(f)) << c.start << (c.reverse ? " reverse" : "") << " frame " << i;
            ASSERT_EQ(out[2 * i + 1], Right(f)) << c.start << (c.reverse ? " reverse" : "") << " frame " << i;
        }
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        Output();
    }
}

TEST_F(PlaybackTest, ReverseRunsDownFromTheRangeEndThenSilence) {
    ProjektInfo* pi = MakeProject(12000);
    const int32_t start = 2000, end = 7000;
    Play(pi, kPlayRange | kPlayReverse, start, end);
    // 5000 frames need 4 full buffers and a partial one, and 4 + 4 + 2 = 10 steps also reach the
    // silence behind them.
    Step((end - start) / kFrames + kBuffers + 2);
    const std::vector<int16_t> out = Output();
    ASSERT_GE(out.size(), size_t(end - start) * 2);
    // The first frame out is 6999 and the last is 2000, so both marks are checked with the end
    // exclusive and the start inclusive.
    for (int32_t i = 0; i < end - start; ++i) {
        ASSERT_EQ(out[2 * i], Left(end - 1 - i)) << i;
        ASSERT_EQ(out[2 * i + 1], Right(end - 1 - i)) << i;
    }
    for (size_t i = size_t(end - start) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST_F(PlaybackTest, VarispeedInterpolatesBetweenSourceFrames) {
    ProjektInfo* pi = MakeProject(30000, 1);
    // Mono source of value i; 16-bit mono output.
    for (double speed : {0.5, 1.25, 0.75}) {
        // Set before Play, since the preloaded buffers are already filled at this speed.
        SetPlaybackSpeed(speed);
        Play(pi, kPlayRange);
        Step(8);
        const std::vector<int16_t> out = Output();
        // The source step in 16.16 fixed point: 0.5 becomes 32768, 0.75 becomes 49152 and 1.25
        // becomes 81920. These three speeds convert without rounding.
        const uint32_t step = uint32_t(speed * 65536.0);
        ASSERT_GE(out.size(), size_t(8) * kFrames);
        for (int32_t i = 0; i < 8 * kFrames; ++i) {
            // Multiplying the index by the step, rather than summing, gives a position independent
            // of buffer borders. At speed 1.25 and i = 3 it is 245760, which is source frame 3
            // with a fraction of 49152.
            const uint64_t pos = uint64_t(i) * step;
            const int64_t a = int64_t(pos >> 16), b = a + 1, frac = int64_t(pos & 0xFFFF);
            // Neighbouring source values differ by 1, so the shifted fraction comes to 0 and the
            // expected sample is a. The furthest position, about 8192 * 1.25 = 10240, stays well
            // inside the 30000 frames and below the 16-bit wrap.
            const int16_t expect = int16_t(a + (((b - a) * frac) >> 16));
            ASSERT_EQ(out[i], expect) << speed << " at " << i;
        }
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        Output();
    }
    SetPlaybackSpeed(1.0);
}

TEST_F(PlaybackTest, ToggleStopsAtAnyBufferWithoutReplayOrSkip) {
    ProjektInfo* pi = MakeProject(30000);
    // Stops directly after the start, within the preloaded ring of four, and after buffers have
    // been refilled. The start mark stays at 0, so each round begins again at frame 0.
    for (int32_t k : {0, 1, 3, 6}) {
        ProjectPlayMode(pi) = kPlayRange;
        MySpace(pi, 0);
        ASSERT_EQ(PlaybackRunning, 1);
        ASSERT_EQ(MySpaceState, 1);
        Step(k);
        MySpace(pi, 0);  // the second toggle stops
        EXPECT_EQ(PlaybackRunning, 0) << k;
        EXPECT_EQ(MySpaceState, 0) << k;
        EXPECT_EQ(PlayUnits[0].pu_State, kPuStopping) << k;
        // Steps the device directly instead of through Step, because after the stop there is no
        // refill to wait for.
        plat::VirtualStep(kFrames * 4);  // a reset device plays nothing more
        const std::vector<int16_t> out = Output();
        // The count is exact: k buffers were played, and the ones still queued at the stop must
        // not appear in the capture.
        ASSERT_EQ(out.size(), size_t(k) * kFrames * 2) << k;
        for (int32_t i = 0; i < k * kFrames; ++i) ASSERT_EQ(out[2 * i], Left(i)) << k << " " << i;
        CloseAllAudioOutUnits();
    }
}

TEST_F(PlaybackTest, FailedReadStopsWithoutReplayingOldAudio) {
    ProjektInfo* pi = MakeProject(60000);
    Play(pi, kPlayRange);
    // With the four preloaded buffers, two steps bring the fill to about frame 6144, still far
    // from the second block at frame 16384.
    Step(2);
    // The second sample block vanishes (from value 32768, frame 16384).
    SampleInfo* si = FirstTrack(pi);
    BlockEntry* second = kortest::SampleFixture::Block(si, 1);
    uint8_t* memory = second->be_Memory;
    second->be_Memory = nullptr;
    Step(20);
    // The block gets its memory back before teardown, so the fixture finds the sample as it made
    // it.
    second->be_Memory = memory;
    const std::vector<int16_t> out = Output();
    // Every frame that came out is the project's frame at that place; nothing repeats.
    ASSERT_LE(out.size(), size_t(16384) * 2);
    // Comparing with the running index catches a ring buffer that is sent out again with its old
    // contents, since its frames would carry earlier numbers.
    for (size_t i = 0; i < out.size() / 2; ++i) ASSERT_EQ(out[2 * i], Left(int32_t(i))) << i;
    EXPECT_EQ(StopRequested, 1);
}

TEST_F(PlaybackTest, FollowerReportsThePositionBehindTheOutputClock) {
    // With the clock under test control, time between buffer returns passes when g_Ticks is raised
    // and not otherwise.
    EngineTestClock.TickCount = [] { return g_Ticks.load(); };
    // Static so that the hook lambda can reach it without a capture. It outlives the test body and
    // is therefore cleared by hand.
    static std::vector<std::pair<int32_t, int32_t>> drawn;
    drawn.clear();
    svc::view::Patch().DrawPlayCursor = [](PlayUnit*, int32_t pos, int32_t old) { drawn.push_back({pos, old}); };
    ProjektInfo* pi = MakeProject(30000);
    Play(pi, kPlayRange, 5000, 5000);  // an empty range at 5000: plays from the cursor on
    // Nothing has played: no record is older than the clock.
    StepPlayPosition(&PlayUnits[0]);
    EXPECT_TRUE(drawn.empty());
    Step(2);
    // The clock stands at the end of the second returned buffer; records every 64 frames.
    StepPlayPosition(&PlayUnits[0]);
    ASSERT_EQ(drawn.size(), 1u);
    // The record must be older than the clock, so the one lying exactly at 2048 does not count
    // yet. The last one before it gives 5000 + 2048 - 64 = 6984.
    EXPECT_EQ(drawn[0].first, 5000 + 2 * kFrames - kFrames / 16);
    EXPECT_EQ(GetPlaybackPosition(pi), drawn[0].first);
    // 10 ms later the clock has moved on by 441 frames: six more records have passed.
    g_Ticks += 10;
    StepPlayPosition(&PlayUnits[0]);
    ASSERT_EQ(drawn.size(), 2u);
    // 441 / 64 is 6 whole intervals past the buffer end, which gives 5000 + 2048 + 384 = 7432.
    EXPECT_EQ(drawn[1].first, 5000 + 2 * kFrames + 6 * (kFrames / 16));
    // The old position handed to the drawing hook is the one drawn last, which is what erasing the
    // previous cursor needs.
    EXPECT_EQ(drawn[1].second, drawn[0].first);
}

TEST_F(PlaybackTest, SetCursorWithRestartPlaysOnFromTheNewPlace) {
    static int32_t pushed, notified;
    pushed = notified = 0;
    svc::view::Patch().PushRangeHistory = [](ProjektInfo*) { ++pushed; };
    svc::view::Patch().NotifyPositionChange = [](ProjektInfo*, int32_t, int32_t restart) {
        // Notifications with a restart weigh 10 and others 1, so a total of 10 proves a single
        // notification and that it announced a restart.
        notified += restart ? 10 : 1;
    };
    ProjektInfo* pi = MakeProject(60000);
    Play(pi, kPlayRange, 0, 0);
    Step(2);
    SetPlayCursor(pi, 70000, 1);  // beyond the project: ignored
    EXPECT_EQ(notified, 0);
    SetPlayCursor(pi, 10000, 1 | 8);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 10000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 10000);
    EXPECT_EQ(pushed, 0);  // the range was empty
    EXPECT_EQ(notified, 10);
    Step(3);
    // A deferred restart stops now and plays from the cursor when the pending restart runs.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 30000;
    // The nonzero second argument asks for the deferred form: playback stops at once and
    // PendingRestart stays set until RunPendingRestart is called.
    EXPECT_EQ(RestartPlayback(pi, 1), 1);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(PendingRestart, 1);
    RunPendingRestart();
    EXPECT_EQ(PendingRestart, 0);
    ASSERT_EQ(PlaybackRunning, 1);
    Step(2);
    const std::vector<int16_t> out = Output();
    // 2 + 3 + 2 buffers were stepped. Buffers still queued at either restart must have been
    // dropped, or the size or the contents would differ.
    ASSERT_EQ(out.size(), size_t(7) * kFrames * 2);
    // Compares a stretch of output beginning at frame `at` with project frames beginning at
    // `from`. Laying three stretches end to end shows that no frame is lost or repeated at the
    // joins.
    auto expect = [&](int32_t at, int32_t from, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[2 * (at + i)], Left(from + i)) << at + i;
            ASSERT_EQ(out[2 * (at + i) + 1], Right(from + i)) << at + i;
        }
    };
    expect(0, 0, 2 * kFrames);
    expect(2 * kFrames, 10000, 3 * kFrames);
    expect(5 * kFrames, 30000, 2 * kFrames);
    // Not playing: nothing to restart; a negative cursor goes to 0.
    StopPlay(0x11);
    EXPECT_EQ(RestartPlayback(pi, 0), 0);
    SetPlayCursor(pi, -5, 2);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 0);
    EXPECT_EQ(PlaybackRunning, 0);
}

TEST_F(PlaybackTest, MetersArePublishedAndShownWhenTheClockPassesThem) {
    EngineTestClock.TickCount = [] { return g_Ticks.load(); };
    // Keeps the calling thread along with the levels, so the test can prove that the meters are
    // drawn by the thread that steps the follower.
    struct Shown {
        plat::ThreadId thread;
        int32_t code, left, right, frames;
    };
    static std::vector<Shown> shown;
    static int32_t draws;
    shown.clear();
    draws = 0;
    svc::view::Patch().UpdateTrackMeters = [](ProjektInfo*, int32_t code, int32_t l, int32_t r, double, double,
                                              int32_t frames) {
        shown.push_back({plat::CurrentThreadId(), code, l, r, frames});
    };
    svc::view::Patch().DrawLevelMeters = [](ProjektInfo*, int32_t) { ++draws; };
    ProjektInfo* pi = MakeProject(30000);
    Play(pi, kPlayRange);
    DrainEngine();  // the main thread's timer takes the posted records
    EXPECT_EQ(MeterEntryCount(), kBuffers);  // one record per preloaded buffer
    Step(2);
    EXPECT_TRUE(shown.empty());  // nothing is shown from the playback thread
    EXPECT_EQ(MeterEntryCount(), kBuffers);
    DrainEngine();
    // The two refills posted two more records, and these join the list when the main thread drains
    // the ring: 4 + 2 = 6.
    EXPECT_EQ(MeterEntryCount(), kBuffers + 2);
    // The clock stands at 2 buffers: the records of buffers 0 and 1 have passed.
    StepPlayPosition(&PlayUnits[0]);
    ASSERT_EQ(shown.size(), 2u);
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(shown[k].thread, plat::CurrentThreadId());
        EXPECT_EQ(shown[k].code, -1);  // the master meter of list index 0
        // The project is a ramp, so a buffer's peak is its last frame: 1023 for the first and 2047
        // for the second. The right channel holds the negated values and reports the same peak as
        // a magnitude.
        EXPECT_EQ(shown[k].left, (k + 1) * kFrames - 1);
        EXPECT_EQ(shown[k].right, (k + 1) * kFrames - 1);
        EXPECT_EQ(shown[k].frames, kFrames);
    }
    // Two records were taken in one follower step, yet the meters are redrawn once.
    EXPECT_EQ(draws, 1);
    // A second later every record has passed, but the newest waits for a later step.
    g_Ticks += 1000;
    StepPlayPosition(&PlayUnits[0]);
    // Of the six records two were shown before. Three of the remaining four are shown now, which
    // makes five, and the newest stays in the list.
    EXPECT_EQ(shown.size(), size_t(kBuffers + 1));
    EXPECT_EQ(MeterEntryCount(), 1);
    // A new preparation empties the list, and records still on their way are dropped.
    Step(1);
    StopPlay(0x11);
    // Step(1) has posted a record that was not drained yet. Clearing the queues must also make
    // that one stale, so the drain below adds nothing.
    ClearPositionQueues();
    DrainEngine();
    EXPECT_EQ(MeterEntryCount(), 0);
}

TEST_F(PlaybackTest, FlushWritesWhatPlaybackWillReadFromFiles) {
    // Edited values still in the page cache reach the file of a wave project, and the file of
    // an object's source in a virtual project.
    auto edit = [&](SampleInfo* si, int32_t value) {
        // Writes through a sample pointer, which changes cached pages and not the file. The
        // pointer is given back before anything is flushed.
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, "TEST", __LINE__, 0);
        ASSERT_NE(vp, nullptr);
        for (int32_t i = 0; i < 100; ++i) WriteSampleFwd(vp, float(value));
        FreeVPointer(vp, "TEST", __LINE__);
    };
    // Reads the file itself and bypasses the page cache. The index counts single samples of two
    // bytes, not frames.
    auto fileValue = [&](SampleInfo* si, int32_t i) {
        const std::vector<uint8_t> data = fixture_.FileData(si);
        int16_t v = 0;
        std::memcpy(&v, data.data() + 2 * i, 2);
        return v;
    };
    SampleInfo* si = fixture_.MakeFileSample(16, 2, 20000);
    ProjektInfo* wave = ProjectOf(si, 10000, 2);
    wave->pi_Format = kSfFile | kSfStereo;
    edit(si, 1234);
    // Still 0 in the file, which shows that the value found after the flush was written by the
    // flush.
    ASSERT_EQ(fileValue(si, 50), 0);
    EXPECT_EQ(FlushProjectPages(wave), 1);
    EXPECT_EQ(fileValue(si, 50), 1234);

    SampleInfo* source = fixture_.MakeFileSample(16, 2, 20000);
    // The virtual project's own track is a RAM sample. The edited file can be reached solely
    // through the play list entry linked to that track below.
    ProjektInfo* vip = ProjectOf(fixture_.MakeRamSample(16, 2, 200), 100, 2);
    vip->pi_Kind = kProjektVip;
    SampleInfo* track = FirstTrack(vip);
    PlayListEntry* ple = CreatePlayListEntry("TEST", __LINE__);
    ASSERT_NE(ple, nullptr);
    ple->ple_SI = source;
    ListPushBack(&track->si_PlayList, AsNode(ple), &track->si_Objects);
    edit(source, -77);
    ASSERT_EQ(fileValue(source, 99), 0);
    EXPECT_EQ(FlushProjectPages(vip), 1);
    EXPECT_EQ(fileValue(source, 99), -77);
    // The entry was created by this test and not by the fixture, so it is unlinked and then freed
    // here. Unlinking comes first because the list must not keep a node that is gone.
    ListUnlink(AsNode(ple), &track->si_Objects);
    FreePlayListEntry(ple);
}

TEST_F(PlaybackTest, StartRampFadesInTheFirstThreeMilliseconds) {
    PlaySettings.NoPlayStartStopFades = 0;
    ProjektInfo* pi = MakeProject(20000, 1);
    for (ListNode* n = ListFirst(&FirstTrack(pi)->si_BlockList); n && n != ListEnd(&FirstTrack(pi)->si_BlockList);
         n = n->ln_Succ) {
        auto* be = FromNode<BlockEntry>(n);
        // A constant level makes the output show the gain of the ramp directly.
        std::fill_n(reinterpret_cast<int16_t*>(be->be_Memory), be->be_End - be->be_Start, int16_t(10000));
    }
    Play(pi, kPlayRange);
    Step(1);
    const std::vector<int16_t> out = Output();
    ASSERT_GE(out.size(), size_t(kFrames));
    // 132300 / 1000 is cut to 132 frames, so the ramp ends well inside the first buffer.
    const int32_t ramp = 44100 * 3 / 1000;  // 132 frames
    EXPECT_EQ(out[0], 0);
    // Halfway, at frame 66, the gain is 66 / 132 and the sample 5000.
    EXPECT_EQ(out[ramp / 2], int16_t(10000 * (double(ramp / 2) / ramp)));
    EXPECT_LT(out[ramp - 1], 10000);
    // From frame 132 on the gain is exactly 1, with no step at the end of the ramp.
    for (int32_t i = ramp; i < kFrames; ++i) ASSERT_EQ(out[i], 10000) << i;
}

} // namespace

namespace {

// Buffers the device has returned and that still wait to be handled. The tests fill it from the
// PostBufferDone hook and empty it with a pump, which plays the part of the main thread's message
// loop.
std::vector<std::pair<plat::WaveHandle, plat::WaveHeader*>> g_Posted;

// A WAVE file of interleaved 16-bit (or float) frames.
std::string WriteWave(const std::string& folder, const char* name, int32_t rate, int32_t channels, bool isFloat,
                      const std::vector<uint8_t>& data) {
    // Lowest byte first, as RIFF requires, on any host: 44100 (0xAC44) is written as 44 AC 00 00.
    auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [](std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    const uint16_t bits = isFloat ? 32 : 16;
    std::vector<uint8_t> f;
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk head, so it is the 44 header bytes less 8,
    // plus the data.
    u32(f, uint32_t(36 + data.size()));
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(f, 16);
    // Format tag 3 means IEEE float and 1 means integer PCM in the WAVE format.
    u16(f, isFloat ? 3 : 1);
    u16(f, uint16_t(channels));
    u32(f, uint32_t(rate));
    // Bytes per second and bytes per frame must agree with the other fields: 44100 Hz, stereo and
    // 16 bits give 176400 and 4.
    u32(f, uint32_t(rate * channels * bits / 8));
    u16(f, uint16_t(channels * bits / 8));
    u16(f, bits);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    u32(f, uint32_t(data.size()));
    f.insert(f.end(), data.begin(), data.end());
    const std::string path = folder + name;
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(f.data(), 1, f.size(), out);
    fclose(out);
    return path;
}

TEST_F(PlaybackTest, SoundFileShorterThanABufferPlaysPadsAndEnds) {
    // File units come back on the main thread (message 957): the test is that thread.
    svc::commands::Patch().PostBufferDone = [](uintptr_t h, void* header) {
        g_Posted.push_back({plat::WaveHandle(h), static_cast<plat::WaveHeader*>(header)});
    };
    PlaySettings.RealTimeBufferSize = kFrames;
    static void (*pump)() = [] {
        // The list is moved out first, because handling a buffer may post further ones and a
        // vector must not grow while it is being walked. The clear() puts the moved-from vector
        // into a known empty state.
        auto posted = std::move(g_Posted);
        g_Posted.clear();
        for (auto& p : posted) PlayBuf(p.first, p.second);
    };
    // Playback code that dispatches returned buffers itself, for example while closing a unit,
    // goes through the same pump.
    svc::commands::Patch().DispatchBufferDone = pump;
    struct Case { bool isFloat; };
    for (const Case c : {Case{false}, Case{true}}) {
        std::vector<uint8_t> data;
        const int32_t frames = 700;
        for (int32_t i = 0; i < frames * 2; ++i) {
            // Steps of 40 reach 699 * 40 = 27960 at the last frame, which stays inside 16 bits, so
            // the expected values need no wrapping.
            const int16_t v = int16_t((i % 2 ? -1 : 1) * (i / 2) * 40);
            if (c.isFloat) {
                const float x = float(v) / 32768.0f;
                data.insert(data.end(), reinterpret_cast<const uint8_t*>(&x), reinterpret_cast<const uint8_t*>(&x) + 4);
            } else {
                data.insert(data.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 2);
            }
        }
        DitherMode = kDitherNone;
        const std::string path = WriteWave(fixture_.folder, c.isFloat ? "f.wav" : "s.wav", 44097, 2, c.isFloat, data);
        ASSERT_EQ(PlaySoundFile(path.c_str()), 1);
        ASSERT_EQ(PlayUnits[0].pu_Kind, kPuKindFile);
        EXPECT_EQ(PlayUnits[0].pu_Rate, 44100);  // 44097 Hz is taken as 44100
        for (int k = 0; k < kBuffers + 2; ++k) {
            // File units are refilled by the pump on this thread, so the test steps the device
            // directly and does not wait for the playback thread.
            plat::VirtualStep(kFrames);
            pump();
        }
        const std::vector<int16_t> out = Output();
        // The file fills 700 frames of the first buffer. The remaining 324 and whatever follows
        // must be silence.
        ASSERT_GE(out.size(), size_t(kFrames) * 2);
        for (int32_t i = 0; i < frames * 2; ++i)
            ASSERT_EQ(out[i], int16_t((i % 2 ? -1 : 1) * (i / 2) * 40)) << c.isFloat << " " << i;
        for (size_t i = size_t(frames) * 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << c.isFloat << " " << i;
        EXPECT_EQ(StopRequested, 1);
        EXPECT_EQ(PlayUnits[0].pu_Ended, 3);
        DrainEngine();
        EXPECT_GE(g_EndCommands.load(), 1);  // the main frame stops playback
        StopPreviewPlay(1);
        // Starts the count again, or the first case's end command would satisfy the check for the
        // float case.
        g_EndCommands = 0;
    }
    DitherMode = kDitherTriangular;

    // The same file again while it plays only stops it; a file that is not WAVE plays nothing.
    std::vector<uint8_t> longData(size_t(kFrames) * 4 * 10, 1);
    // 40960 bytes at 4 bytes a frame are ten buffers, so the file is still playing when it is
    // started a second time.
    const std::string path = WriteWave(fixture_.folder, "long.wav", 44100, 2, false, longData);
    ASSERT_EQ(PlaySoundFile(path.c_str()), 1);
    ASSERT_EQ(PlaybackRunning, 1);
    // The call returns 1 although it stops playback, and the text file below gives 1 as well.
    // PlaybackRunning is what tells the outcomes apart.
    ASSERT_EQ(PlaySoundFile(path.c_str()), 1);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_FALSE(AnyUnitOpen());
    const std::string text = fixture_.folder + "note.txt";
    FILE* t = fopen(text.c_str(), "wb");
    fputs("not a sound", t);
    fclose(t);
    EXPECT_EQ(PlaySoundFile(text.c_str()), 1);
    EXPECT_EQ(PlaybackRunning, 0);
    Output();
    // Drops entries that point into units now closed, so a later pump does not work on them.
    g_Posted.clear();
}

// A sound file whose fill ran out (playback no longer running, its unit still holding buffers
// at the device) is stopped before the housekeeping closed the unit, at each of its last
// buffers: what the device still held comes back, and must be neither read after the unit is
// gone nor counted for the next file, which plays whole.
TEST_F(PlaybackTest, StoppingASoundFileThatRanOutBeforeItWasClosed) {
    svc::commands::Patch().PostBufferDone = [](uintptr_t h, void* header) {
        g_Posted.push_back({plat::WaveHandle(h), static_cast<plat::WaveHeader*>(header)});
    };
    static void (*pump)() = [] {
        auto posted = std::move(g_Posted);
        g_Posted.clear();
        for (auto& p : posted) PlayBuf(p.first, p.second);
    };
    svc::commands::Patch().DispatchBufferDone = pump;
    PlaySettings.RealTimeBufferSize = kFrames;
    DitherMode = kDitherNone;
    auto wave = [&](const char* name, int32_t frames) {
        std::vector<uint8_t> data;
        for (int32_t i = 0; i < frames * 2; ++i) {
            // Adding 1 keeps the data free of zeros, so a sample of silence in the output cannot
            // pass for file data.
            const int16_t v = int16_t(i % 30000 + 1);
            data.insert(data.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 2);
        }
        return WriteWave(fixture_.folder, name, 44100, 2, false, data);
    };
    // 5 * 1024 + 300 frames fill five buffers and part of a sixth. The fill therefore runs out
    // after playback has started, while earlier buffers are still with the device.
    const std::string ending = wave("ending.wav", (kBuffers + 1) * kFrames + 300);
    const std::string next = wave("next.wav", 3 * kFrames);
    for (int32_t after = 0; after < kBuffers; ++after) {
        ASSERT_EQ(PlaySoundFile(ending.c_str()), 1);
        ASSERT_EQ(PlayUnits[0].pu_Kind, kPuKindFile);
        int32_t steps = 0;
        // The limit of 20 steps ends the loop even if playback does not stop by itself; the
        // assertion after it then reports that.
        for (; PlaybackRunning && steps < 20; ++steps) {
            plat::VirtualStep(kFrames);
            pump();
        }
        ASSERT_EQ(PlaybackRunning, 0) << "the fill ran out";
        // Deliberately without a pump: the returned headers sit in g_Posted while the unit still
        // counts buffers as queued, which is the state the stop has to cope with.
        for (int32_t k = 0; k < after; ++k) plat::VirtualStep(kFrames);  // returned, not yet dispatched
        ASSERT_EQ(PlayUnits[0].pu_State, kPuRunning) << after;
        ASSERT_GT(PlayUnits[0].pu_Queued, 0) << after;
        StopSoundFile();
        EXPECT_FALSE(AnyUnitOpen()) << after;
        // Late entries still name the closed unit's handle and headers. Handling them here, before
        // the next file starts, must have no effect on that file.
        pump();  // the main thread's next dispatch, after the unit is gone
        Output();
        ASSERT_EQ(PlaySoundFile(next.c_str()), 1);
        for (int32_t k = 0; k < kBuffers + 4; ++k) {
            plat::VirtualStep(kFrames);
            pump();
        }
        const std::vector<int16_t> out = Output();
        ASSERT_GE(out.size(), size_t(3) * kFrames * 2) << after;
        // The next file has to start with its first sample and run without a gap. A queue count
        // disturbed by the old unit would show up as missing or shifted samples.
        for (int32_t i = 0; i < 3 * kFrames * 2; ++i) ASSERT_EQ(out[size_t(i)], int16_t(i + 1)) << after << " sample " << i;
        StopSoundFile();
        pump();
    }
    DitherMode = kDitherTriangular;
    Output();
}

TEST_F(PlaybackTest, PreviewUnitIsFilledByItsEffectOnTheMainThread) {
    static void (*pump)() = [] {
        auto posted = std::move(g_Posted);
        g_Posted.clear();
        for (auto& p : posted) PlayBuf(p.first, p.second);
    };
    svc::commands::Patch().PostBufferDone = [](uintptr_t h, void* header) {
        g_Posted.push_back({plat::WaveHandle(h), static_cast<plat::WaveHeader*>(header)});
    };
    svc::commands::Patch().DispatchBufferDone = pump;
    // The effect writes its buffer count into every sample.
    static int32_t fills;
    fills = 0;
    // Fills the ring buffer whose turn it is with the running count, so the output reveals the
    // order in which buffers were filled and played.
    svc::effects::Patch().FillPreviewBuffer = [](PlayUnit* u) {
        ++fills;
        std::fill_n(reinterpret_cast<int16_t*>(u->pu_Buffer[u->pu_Ring]), u->pu_BufferBytes / 2, int16_t(fills));
    };
    PlaySettings.RealTimeBufferSize = kFrames;
    ProjektInfo* pi = MakeProject(10000);
    ASSERT_EQ(StartPreviewUnit(pi, nullptr, 7, 2), 1);
    EXPECT_EQ(PreviewsNotFollowed, 1);
    EXPECT_EQ(PlaybackQueueCount(), 0);
    for (int k = 0; k < 6; ++k) {
        plat::VirtualStep(kFrames);
        pump();
    }
    // Four fills for the preload and one for each of the six returned buffers.
    EXPECT_EQ(fills, kBuffers + 6);
    const std::vector<int16_t> out = Output();
    ASSERT_EQ(out.size(), size_t(6) * kFrames * 2);
    // One sample from inside each buffer is enough, since a fill writes a single value throughout.
    // Buffer 0 holds 1 and buffer 5 holds 6.
    for (int b = 0; b < 6; ++b) EXPECT_EQ(out[size_t(b) * kFrames * 2 + 5], b + 1) << b;
    StopPreviewPlay(1);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_FALSE(AnyUnitOpen());
    g_Posted.clear();
}

TEST_F(PlaybackTest, DeviceNamesFromTheListAndAliases) {
    // Starts without stored names or aliases, so the first lookup falls back to the device's own
    // name.
    ClearAudioOutDeviceTables();
    char name[64];
    GetAudioOutDeviceName(0, name, sizeof name, 0);
    EXPECT_STREQ(name, "Virtual Device");
    GetAudioOutDeviceName(5, name, sizeof name, 0);  // not listed
    EXPECT_STREQ(name, "");
    EXPECT_EQ(MapAudioOutDevice(5), 0);              // the first listed device
    std::snprintf(GetAudioOutDeviceEntry(0)->ade_Alias, 128, "%s", "Monitors");
    // The size counts the terminator, so 5 leaves room for four characters of the alias.
    GetAudioOutDeviceName(0, name, 5, 0);
    EXPECT_STREQ(name, "Moni");
    ClearAudioOutDeviceTables();
}

// Replaces the settings file in memory, with "section/key" as the map key.
std::map<std::string, std::string> g_Ini;

TEST_F(PlaybackTest, DeviceListIsStoredByNameAndFollowsMovedDevices) {
    auto key = [](const char* section, const char* k) { return std::string(section) + "/" + k; };
    // Lets the hooks below use the key builder without a capture. It points to a local, so the
    // hooks have to be removed before the test ends.
    static decltype(key)* keyOf = &key;
    g_Ini.clear();
    svc::settings::Patch().IniWriteString = [](const char* section, const char* k, const char* value) {
        g_Ini[(*keyOf)(section, k)] = value;
    };
    // Like the settings reader: one pair of surrounding quotes is taken off.
    svc::settings::Patch().IniGetString = [](const char* section, const char* k, const char* def, char* buffer,
                                             int32_t size) {
        auto it = g_Ini.find((*keyOf)(section, k));
        std::string v = it == g_Ini.end() ? def : it->second;
        // A stored device line begins and ends with a quote, so it loses these two although they
        // belong to different fields: "Card A",0,2,"Main" is read as Card A",0,2,"Main. The loader
        // has to parse lines in that form.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        // Cuts to the caller's size, and the returned length is that of the cut text.
        std::snprintf(buffer, size_t(size), "%s", v.c_str());
        return int32_t(std::strlen(buffer));
    };
    auto devices = [](const char* first, const char* second) {
        plat::VirtualDeviceConfig cfg[2];
        std::snprintf(cfg[0].vd_Name, sizeof cfg[0].vd_Name, "%s", first);
        std::snprintf(cfg[1].vd_Name, sizeof cfg[1].vd_Name, "%s", second);
        plat::VirtualSetWaveDevices(cfg, 2);
        IO_InitMultiChannelMMEOut();
        // Forgets names and positions, so that whatever is found after a change of devices was
        // read from the settings.
        ClearAudioOutDeviceTables();
    };
    devices("Card A", "Card B");
    AudioDeviceEntry e[kAudioDeviceEntries] = {};
    int32_t order[kAudioDeviceEntries];
    std::snprintf(e[0].ade_Alias, 128, "%s", "Main");
    e[0].ade_Position = 2;
    std::snprintf(e[1].ade_Alias, 128, "%s", "Card B");  // the device's own name: no alias
    e[1].ade_Position = 1;
    EXPECT_EQ(SetAudioOutDeviceTable(e, order, 2, 0), 2);
    // Card B asked for position 1 and Card A for position 2, so list place 0 now leads to device
    // 1.
    EXPECT_EQ(MapAudioOutDevice(0), 1);
    SaveAudioOutDevices(0);
    // The line number follows the device and not its place in the list. The third field is that
    // place and the last one the alias.
    EXPECT_EQ(g_Ini["AudioOut/out00"], "\"Card A\",0,2,\"Main\"");
    // An alias equal to the device's own name is saved as empty.
    EXPECT_EQ(g_Ini["AudioOut/out01"], "\"Card B\",0,1,\"\"");
    EXPECT_EQ(g_Ini["AudioOut/Devices"], "2");

    // The cards come back in the other order: the lines follow them by name.
    devices("Card B", "Card A");
    LoadAudioOutDevices(0);
    char name[64];
    GetAudioOutDeviceName(0, name, sizeof name, 0);
    EXPECT_STREQ(name, "Card B");
    GetAudioOutDeviceName(1, name, sizeof name, 0);
    EXPECT_STREQ(name, "Main");
    // Card B kept position 1 but is now device 0, so the first place maps to 0 instead of 1.
    EXPECT_EQ(MapAudioOutDevice(0), 0);
    // A line for a card that is gone changes nothing.
    g_Ini["AudioOut/out00"] = "\"Card Z\",1,1,\"Gone\"";
    ClearAudioOutDeviceTables();
    LoadAudioOutDevices(0);
    GetAudioOutDeviceName(0, name, sizeof name, 0);
    EXPECT_STREQ(name, "Card B");  // from its own line (out01)
    GetAudioOutDeviceName(1, name, sizeof name, 0);
    EXPECT_STREQ(name, "Card A");  // its line was replaced: no alias, placed last
    // Removes the settings hooks while the key builder they use still exists.
    kortest::ResetServices();
    ClearAudioOutDeviceTables();
}

TEST_F(PlaybackTest, DeviceThatRanDryCountsOneUnderrun) {
    // Without the thread the buffers come back here; all four return before any refill.
    StopPlaybackThread();
    svc::commands::Patch().PostBufferDone = [](uintptr_t h, void* header) {
        g_Posted.push_back({plat::WaveHandle(h), static_cast<plat::WaveHeader*>(header)});
    };
    ProjektInfo* pi = MakeProject(30000);
    Play(pi, kPlayRange);
    // The device plays its complete queue in one go, which leaves it with nothing to play before
    // the first refill.
    plat::VirtualStep(kBuffers * kFrames);
    ASSERT_EQ(g_Posted.size(), size_t(kBuffers));
    for (auto& p : g_Posted) ASSERT_EQ(PlayBuf(p.first, p.second), 1);
    g_Posted.clear();
    // Four buffers came back late, but it was one gap, so it counts once.
    EXPECT_EQ(PlayUnits[0].pu_Underruns, 1);
    DrainEngine();
    ASSERT_FALSE(g_BufferTexts.empty());
    EXPECT_EQ(g_BufferTexts.front(), "PlayBuf: 4/4 Max: 4 Err: 1");
    // The refilled buffers continue the project where the dry device stopped.
    plat::VirtualStep(kFrames);
    const std::vector<int16_t> out = Output();
    // Four preloaded buffers and one refilled buffer. The exact size and the running frame numbers
    // show that the underrun skipped nothing.
    ASSERT_EQ(out.size(), size_t(kBuffers + 1) * kFrames * 2);
    for (int32_t i = 0; i < (kBuffers + 1) * kFrames; ++i) ASSERT_EQ(out[2 * i], Left(i)) << i;
    StopPlay(0x11);
    // With the playback thread stopped, buffers returned by the stop have to be handled on this
    // thread, so the hook is in place before the units are closed.
    svc::commands::Patch().DispatchBufferDone = [] {
        auto posted = std::move(g_Posted);
        g_Posted.clear();
        for (auto& p : posted) PlayBuf(p.first, p.second);
    };
    CloseAllAudioOutUnits();
    // Brings the thread back, so TearDown meets the same state as in the other tests.
    ASSERT_EQ(StartPlaybackThread(), 1);
}

TEST_F(PlaybackTest, DialogButtonsAndStopAtPosition) {
    ProjektInfo* pi = MakeProject(30000);
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 1500;
    ProjectPlayMode(pi) = kPlayRange | kPlayInRange;
    PlayDialogLoop(pi);  // loses the stopping and one-shot bits: the marked range loops
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ProjectPlayMode(pi), kPlayLoopRange);
    Step(3);
    std::vector<int16_t> out = Output();
    // The marked range has 500 frames, so output frame 500 is project frame 1000 again.
    for (int32_t i = 0; i < 3 * kFrames; ++i) ASSERT_EQ(out[2 * i], Left(1000 + i % 500)) << i;
    PlayDialogStop();
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(MySpaceState, 0);
    CloseAllAudioOutUnits();
    Output();

    // Stop and go: the empty range lands where playback was.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 2000;
    PlayDialogPlay(pi);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ProjectPlayMode(pi), kPlayRange);
    Step(2);
    // No follower step runs in this test, so the position is put in by hand. A value that two
    // buffers from frame 2000 could not reach proves that the stop uses this field.
    PlayUnits[0].pu_PlayPos = 4321;  // as the follower left it
    StopAndGoToPosition(pi);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 4321);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 4321);
}

// One four-channel device appears as two stereo pairs (device 1 = channels 3+4). A project
// played on the extra pair comes out there exactly, the base pair stays silent; a mono
// project fills both channels of its pair.
TEST_F(PlaybackTest, ProjectOnAnExtraPairPlaysOnThosePairsChannels) {
    // The destructor also runs when a failed ASSERT leaves the test early, so the flag and the
    // four-channel device do not carry over into later tests.
    struct Restore {
        ~Restore() {
            IoSettings.Flags4 = 0x40000;
            plat::VirtualDeviceConfig one;
            one.vd_Stepped = 1;
            plat::VirtualSetWaveDevices(&one, 1);
            ClearAudioOutDeviceTables();
            IO_InitMultiChannelMMEOut();
        }
    } restore;
    // The flag is set before the device list is rebuilt below, because the split into pairs is
    // made there.
    IoSettings.Flags4 |= kFlags4Extensible;
    plat::VirtualDeviceConfig four;
    four.vd_Stepped = 1;
    four.vd_Channels = 4;
    plat::VirtualSetWaveDevices(&four, 1);
    ClearAudioOutDeviceTables();
    IO_InitMultiChannelMMEOut();
    ASSERT_EQ(IO_Devices.OutExtra, 1);
    EXPECT_EQ(GetAudioOutDeviceCount(), 2) << "system devices plus extra pair entries";
    PlaySettings.PlayDevice = 1;
    for (int32_t channels : {2, 1}) {
        SCOPED_TRACE(channels);
        const int32_t frames = 9000;
        ProjektInfo* pi = MakeProject(frames, channels);
        Play(pi, kPlayRange);
        // A reference to the unit's slot, so the checks after closing see the current fields and
        // not a copy.
        const PlayUnit& u = PlayUnits[0];
        EXPECT_EQ(u.pu_Device, 1);
        EXPECT_EQ(u.pu_Flags & (kPuFlagSender | kPuFlagWide | kPuFlagSharedNoWrite | kPuFlagGroup),
                  kPuFlagSender | kPuFlagWide | kPuFlagSharedNoWrite | kPuFlagGroup);
        Step(frames / kFrames + kBuffers + 2);
        const std::vector<int16_t> out = Output();
        ASSERT_GE(out.size(), size_t(frames) * 4);
        ASSERT_EQ(out.size() % 4, 0u);
        for (int32_t i = 0; i < frames; ++i) {
            // The capture has four interleaved channels: indices 0 and 1 are the base pair, 2 and
            // 3 the extra pair the project plays on.
            ASSERT_EQ(out[4 * i], 0) << i;
            ASSERT_EQ(out[4 * i + 1], 0) << i;
            ASSERT_EQ(out[4 * i + 2], channels == 2 ? Left(i) : int16_t(i)) << i;
            ASSERT_EQ(out[4 * i + 3], channels == 2 ? Right(i) : int16_t(i)) << i;
        }
        for (size_t i = size_t(frames) * 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
        EXPECT_EQ(u.pu_Ended, 3);
        EXPECT_EQ(u.pu_Queued, 0);
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        EXPECT_FALSE(AnyUnitOpen());
        // Closing must take these flags off the slot and also mark the group as no longer open on
        // the device entry. Otherwise the mono round would start from leftovers of the stereo one.
        EXPECT_EQ(u.pu_Flags & (kPuFlagSender | kPuFlagSharedNoWrite | kPuFlagGroup), 0);
        EXPECT_EQ(GetAudioOutDeviceEntry(1)->ade_GroupFlags & kAdeGroupOpen, 0);
    }
}

// Records the main frame's progress bar.
struct ProgressUser : kortest::RecordingUser {
    std::vector<std::pair<int32_t, int64_t>> starts;  // text id, end
    std::vector<int64_t> steps;
    int32_t ends = 0;
    void StartProgressBar(void*, int64_t, int64_t end, int32_t textId, uint32_t) override { starts.push_back({textId, end}); }
    void StepProgressBar(void*, int64_t position) override { steps.push_back(position); }
    void EndProgressBar() override { ++ends; }
};

// Preloading shows the bar with one step per buffer. A unit whose project was closed while it
// played forgets it on stop and touches it no more.
TEST_F(PlaybackTest, PreloadShowsProgressAndStopForgetsAClosedProject) {
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        ProgressUser user;
        ProjektInfo* pi = MakeProject(30000);
        Play(pi, kPlayRange);
        ASSERT_EQ(user.starts.size(), 1u);
        // One bar, with the number of buffers as its end, so the steps 1 to 4 below finish it
        // exactly.
        EXPECT_EQ(user.starts[0], (std::pair<int32_t, int64_t>{21373, kBuffers}));
        EXPECT_EQ(user.steps, (std::vector<int64_t>{1, 2, 3, 4}));
        EXPECT_EQ(user.ends, 1);
        Step(1);
        // Takes the project off the open list as closing would, while its memory stays owned by
        // the fixture. The unit must find out from the list and not by looking into the project.
        if (closed) ListUnlink(AsNode(pi), &Global->sb_Projekts);
        static int32_t draws;
        draws = 0;
        // Installed after playback began, so the counter covers the stop alone: one cursor drawing
        // for an open project and none for a closed one.
        svc::view::Patch().DrawPlayCursor = [](PlayUnit*, int32_t, int32_t) { ++draws; };
        StopPlaybackCore(pi, 0);
        EXPECT_EQ(PlayUnits[0].pu_Project, closed ? nullptr : pi);
        EXPECT_EQ(draws, closed ? 0 : 1);
        CloseAllAudioOutUnits();
        EXPECT_FALSE(AnyUnitOpen());
        svc::view::Patch().DrawPlayCursor = nullptr;
        Output();
    }
}

// Preparation marks which tracks are silenced (not audible); a toggle right after a sync event starts
// nothing; the follower leaves the cursor alone while it would be drawn on the pixel of the
// range start, and only moves the time displays.
TEST_F(PlaybackTest, AudibleTracksSyncExitAndCursorPixelTest) {
    ProjektInfo* pi = MakeProject(30000);
    SampleInfo* track = FirstTrack(pi);
    struct Case { uint32_t mix, state; bool audible; };
    // Bit 0x20000 in the state is the result: preparation sets it for a silenced track and clears
    // it for an audible one. The first case starts with 0x200000 set to check that preparation
    // removes that bit.
    for (const Case& c : {Case{0, 0x200000, true}, Case{0x10, 0, false}, Case{0x1, 0, false}, Case{0x5, 0, true},
                          Case{0, 0x400 | 0x20000, false}}) {
        track->si_Rt.tr_Flags = c.mix;
        track->si_State = c.state;
        // Prepares without starting, which is enough to set the track marks. The reset and close
        // below give the next case a fresh unit.
        ASSERT_EQ(PreLoadPlay(pi), 1);
        EXPECT_EQ((track->si_State & 0x20000) == 0, c.audible) << c.mix << " " << c.state;
        EXPECT_EQ(track->si_State & 0x200000, 0u);
        ResetAllAudioOutUnits(pi);
        CloseAllAudioOutUnits();
    }
    track->si_Rt.tr_Flags = 0;
    track->si_State = 0;
    MySpaceState = 0;  // preparing set it; nothing plays

    EngineTestClock.TickCount = [] { return g_Ticks.load(); };
    static uint32_t syncTick;
    static int32_t cleared;
    cleared = 0;
    svc::sync::Patch().LastSyncEventTick = [] { return syncTick; };
    svc::sync::Patch().ClearPendingSyncStart = [] { ++cleared; };
    ProgramStateFlags |= kPsfTransportLog;
    // An event 150 ms old still blocks the toggle, and one 200 ms old no longer does. The limit
    // lies between these two values.
    syncTick = g_Ticks - 150;
    // Emptied first, so the text found below was written by this call.
    kortest::ClearCrashLog();
    MySpace(pi, 0);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(cleared, 1);
    EXPECT_NE(kortest::ReadCrashLog().find("MySpace:  sync exit"), std::string::npos);
    ProgramStateFlags &= ~kPsfTransportLog;
    syncTick = g_Ticks - 200;  // the window has closed

    static std::vector<int32_t> cursor, displays;
    cursor.clear();
    displays.clear();
    svc::view::Patch().DrawPlayCursor = [](PlayUnit*, int32_t pos, int32_t) { cursor.push_back(pos); };
    svc::view::Patch().UpdatePositionDisplays = [](ProjektInfo*, int32_t pos) { displays.push_back(pos); };
    PaneView& pane = track->si_Panes[0];
    pane.pv_Width = 100;
    pane.pv_VisibleStart = 0;
    // After one step the position is about 5960. Divided by 10000 it falls on pixel 0, the same as
    // the range start at 5000.
    pane.pv_VisibleEnd = 1000000;  // 10000 samples a pixel: the first positions share one
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 5000;
    ProjectPlayMode(pi) = kPlayRange;
    MySpace(pi, 0);
    ASSERT_EQ(PlaybackRunning, 1);
    Step(1);
    StepPlayPosition(&PlayUnits[0]);
    EXPECT_TRUE(cursor.empty());
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_GT(displays[0], 5000);
    // At 300 samples a pixel the start lies on pixel 16 and the new position, about 6984, on pixel
    // 23, so the cursor may be drawn.
    pane.pv_VisibleEnd = 30000;  // now each pixel is 300 samples
    Step(1);
    StepPlayPosition(&PlayUnits[0]);
    EXPECT_EQ(cursor.size(), 1u);
    // Still 1: when the cursor is drawn, the follower does not call the display hook as well.
    EXPECT_EQ(displays.size(), 1u);
}

}  // namespace
