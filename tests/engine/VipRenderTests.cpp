// The buffer render of virtual projects on a stepped virtual device: which project frames
// each device buffer carries (loops shorter than a buffer, stops mid-buffer, the skipped
// range, reverse, near-zero speed, play to the end plus the latency), the edge fades per
// device sample type, and the track pass's mute fades, quiet tracks, jumps, punch windows
// and switched-off buses. The object pass is a test-local source that writes each frame's
// project position, so a buffer shows exactly which span was rendered where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "SteppedOutputs.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/TestEnv.h"
#include "core/services/PluginsService.h"
#include "core/services/RecordingService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/devices/SampleConvert.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipRender.h"
#include "engine/render/VipTrackMix.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"
#include "support/Services.h"

namespace {

constexpr int32_t kFrames = 512;

// What the object source was asked for.
struct SpanCall {
    SampleInfo* track;
    int32_t start, frames, offset, mode;
};
std::vector<SpanCall> g_Calls;
int32_t g_Silent = 0;  // tracks whose objects give silence

// Both channels carry position + 1 (left) and -(position + 1) (right): 0 is silence. A
// one-channel track of a pair writes its own side only.
int32_t PositionSource(PlayUnit*, RenderCursor*, SampleInfo* track, void*, void* trackBuffer, int32_t frames,
                       int32_t spanStart, int32_t frameOffset, int32_t mode) {
    g_Calls.push_back(SpanCall{track, spanStart, frames, frameOffset, mode});
    const bool silent = g_Silent && track->si_TrackSettings[10] == 1;
    const bool one = track->si_Channels == 1;
    if (MixFormat() == kMix16) {
        auto* d = static_cast<int16_t*>(trackBuffer) + 2 * frameOffset;
        for (int32_t i = 0; i < frames; ++i) {
            if (!one || (track->si_Format & kSfLeft)) d[2 * i] = silent ? 0 : int16_t(spanStart + i + 1);
            if (!one || (track->si_Format & kSfRight)) d[2 * i + 1] = silent ? 0 : int16_t(-(spanStart + i + 1));
        }
    } else {
        auto* d = static_cast<float*>(trackBuffer) + 2 * frameOffset;
        for (int32_t i = 0; i < frames; ++i) {
            d[2 * i] = silent ? 0.0f : float(spanStart + i + 1) / 65536.0f;
            d[2 * i + 1] = silent ? 0.0f : -float(spanStart + i + 1) / 65536.0f;
        }
    }
    return 1;
}

void AddBlock(void* destination, const void* source, int32_t, int32_t frames, int32_t, int32_t) {
    if (MixFormat() == kMix16) {
        auto* d = static_cast<int16_t*>(destination);
        const auto* s = static_cast<const int16_t*>(source);
        for (int32_t i = 0; i < 2 * frames; ++i) d[i] = int16_t(std::clamp(d[i] + s[i], -32768, 32767));
    } else {
        auto* d = static_cast<float*>(destination);
        const auto* s = static_cast<const float*>(source);
        for (int32_t i = 0; i < 2 * frames; ++i) d[i] += s[i];
    }
}

class VipRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::VirtualDeviceConfig cfg{};
        cfg.vd_Stepped = 1;
        enginetest::UseSteppedOutputs(&cfg, 1, kFrames);
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        PlaySettings.PreRollMillis = 10;
        kortest::ResetServices();
        TrackMixTestSeam.RenderObjects = PositionSource;
        TrackMixTestSeam.MixBlock = AddBlock;
        g_Calls.clear();
        g_Silent = 0;
        SetPlaybackSpeed(1.0);
        MySpaceState = 0;
        PlayMode = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
        plat::VirtualTakeOutput(0);
    }

    void TearDown() override {
        enginetest::StopOutputs(1);
        for (auto& p : vips_) enginetest::ReleaseTestVip(p.get());
        kortest::ResetServices();
        SetPlaybackSpeed(1.0);
        PlayMode = 0;
        MixdownUnitsOpen = 0;
        ResetPlaybackSettings();
        ClearAudioOutDeviceTables();
    }

    ProjektInfo* MakeVip(int32_t length, int32_t tracks = 1) {
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListInitUnlocked(&pi->pi_MarkerList, &pi->pi_Markers);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        for (int32_t k = 0; k < tracks; ++k) {
            tracks_.push_back(std::make_unique<SampleInfo>());
            SampleInfo* si = tracks_.back().get();
            std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
            si->si_Channels = 2;
            si->si_Objects = 1;
            ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        }
        pi->pi_Kind = kProjektVip;
        pi->pi_OutputMode = 1;
        pi->pi_Length = length;
        pi->pi_Rate = 44100;
        pi->pi_RangeInfo.ri_EndChannel = -1;
        ListPushBack(&Global->sb_PLProjektList, AsNode(pi.get()), &Global->sb_PLProjekts);
        vips_.push_back(std::move(pi));
        return vips_.back().get();
    }

    // Plays `buffers` device buffers and returns the left channel as project positions
    // (position + 1; 0 silence).
    static std::vector<int32_t> Play(ProjektInfo* pi, int32_t buffers) {
        EXPECT_EQ(PreLoadPlay(pi), 1);
        StartPlay(pi, 0);
        enginetest::StepRefilled(kFrames, buffers);
        std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int32_t> left;
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        for (size_t i = 0; i < bytes.size() / 4; ++i) {
            left.push_back(s[2 * i]);
            EXPECT_EQ(s[2 * i + 1], -s[2 * i]) << i;
        }
        return left;
    }

    static std::vector<int32_t> Expected(std::initializer_list<std::pair<int32_t, int32_t>> runs, size_t total) {
        std::vector<int32_t> v;
        for (auto [from, count] : runs) {
            const int32_t step = count < 0 ? -1 : 1;
            for (int32_t k = 0; k != count; k += step) v.push_back(from + k + 1);
        }
        v.resize(total, 0);
        return v;
    }

    kortest::GlobalScope global_;
    std::vector<std::unique_ptr<ProjektInfo>> vips_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
};

// Buffer 0 is sent at preload; the stepped device plays preloaded buffers first, so the
// first `buffers` buffers of output are what the fill produced in order.
TEST_F(VipRenderTest, SpansOfTheDeviceBuffers) {
    struct Case {
        const char* name;
        int32_t mode, left, right;
        double speed;
        int32_t buffers;
        std::vector<int32_t> expected;
    };
    const int32_t n = 4 * kFrames;
    std::vector<Case> cases;
    {
        // A loop of 50 frames inside one buffer repeats; every buffer continues the phase.
        std::vector<int32_t> e;
        for (int32_t i = 0; i < n; ++i) e.push_back(100 + i % 50 + 1);
        cases.push_back({"loop shorter than a buffer", kPlayLoopRange, 100, 150, 1.0, 4, e});
    }
    // A stopping range ends mid-buffer: the rest of the buffer and the next are silent.
    cases.push_back({"stop mid-buffer", kPlayRange, 0, 700, 1.0, 4, Expected({{0, 700}}, size_t(n))});
    // The marked range 200..300 is skipped: up to it (pre-roll 441 frames before it, from 0),
    // then from its end for the post-roll.
    cases.push_back({"skip the marked range", kPlayOverCut, 200, 300, 1.0, 4,
                     Expected({{0, 200}, {300, 441}}, size_t(n))});
    // Backwards from the range end down to its start, then silence. A speed other than 1 plays
    // through the unit's varispeed resampler, whose linear path drops the first frame after its
    // reset: the span from 1000 down starts at 998.
    cases.push_back({"reverse", kPlayRange | kPlayReverse, 0, 1000, -1.0, 4, Expected({{998, -999}}, size_t(n))});
    // Below one hundredth of the speed nothing is heard.
    cases.push_back({"speed 0.01", kPlayRange, 0, 5000, 0.01, 4, std::vector<int32_t>(size_t(n), 0)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = MakeVip(20000);
        ProjectPlayMode(pi) = c.mode;
        pi->pi_RangeInfo.ri_Left = c.left;
        pi->pi_RangeInfo.ri_Right = c.right;
        SetPlaybackSpeed(c.speed);
        EXPECT_EQ(Play(pi, c.buffers), c.expected);
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        SetPlaybackSpeed(1.0);
    }
}

TEST_F(VipRenderTest, StoppingRangeEndMovesTheFillPositionToTheRangeStart) {
    ProjektInfo* pi = MakeVip(20000);
    ProjectPlayMode(pi) = kPlayRange;
    pi->pi_RangeInfo.ri_Left = 100;
    pi->pi_RangeInfo.ri_Right = 900;
    ASSERT_EQ(PreLoadPlay(pi), 1);
    PlayUnit& u = PlayUnits[0];
    // Preload filled three buffers: 100..611, 612..899 + silence (end reached: 0 -> 4 -> 1).
    EXPECT_EQ(u.pu_Ended, 2);
    EXPECT_EQ(u.pu_FillPos, 100);
    EXPECT_EQ(RangeEndReached, 1);
}

TEST_F(VipRenderTest, NearZeroSpeedStaysSilentButAdvances) {
    ProjektInfo* pi = MakeVip(20000);
    ProjectPlayMode(pi) = kPlayRange;
    pi->pi_RangeInfo.ri_Left = 1000;
    pi->pi_RangeInfo.ri_Right = 9000;
    SetPlaybackSpeed(0.008);
    ASSERT_EQ(PreLoadPlay(pi), 1);
    // Three buffers at preload: 0.008 x 512 = 4.096, truncated: 4 frames each.
    EXPECT_EQ(PlayUnits[0].pu_FillPos, 1000 + 3 * 4);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(VipRenderTest, PlayToTheEndRendersTheLatencyBeyondTheProject) {
    ProjektInfo* pi = MakeVip(1000);
    ProjectPlayMode(pi) = kPlayRange;
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
    // The latency comes from a plug-in graph after the master's stages, as the host reports it.
    static int graph;
    svc::plugins::Patch().GetGraphLatency = [](void* g) { return g == &graph ? 300 : 0; };
    pi->pi_Master.ms_Flags |= kMsPlugins;
    pi->pi_Master.ms_PostGraph = &graph;
    ASSERT_EQ(PreLoadPlay(pi), 1);
    EXPECT_EQ(GetProjectPlayState(pi)->pps_Latency, 300);
    ASSERT_FALSE(g_Calls.empty());
    // The pre-roll renders the latency once from the start; the buffers then run to 1300.
    EXPECT_EQ(g_Calls.front().start, 0);
    EXPECT_EQ(g_Calls.front().frames, 300);
    int32_t end = 0;
    for (const SpanCall& c : g_Calls) end = std::max(end, c.start + c.frames);
    EXPECT_EQ(end, 1300);
    EXPECT_EQ(PlayUnits[0].pu_PreRoll, 0);
    EXPECT_EQ(PlayUnits[0].pu_Ended, 1);  // the third buffer met the end
}

TEST_F(VipRenderTest, FloatEngineConvertsTheMixToTheDevice) {
    PlaySettings.Flags = 0;
    PlaySettings.FormatQueries = 0;  // a 16-bit device
    DitherMode = 1;
    ProjektInfo* pi = MakeVip(20000);
    ProjectPlayMode(pi) = kPlayRange;
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = 3000;
    // Nearest 16-bit values of (position + 1) / 65536 x 32768: position / 2 rounded to even.
    const std::vector<int32_t> out = Play(pi, 2);
    ASSERT_EQ(out.size(), size_t(2 * kFrames));
    for (int32_t i = 0; i < 2 * kFrames; ++i)
        ASSERT_EQ(out[size_t(i)], int32_t(std::nearbyint((i + 1) / 2.0))) << i;
}

// A master chain effect that halves the float mix it pulls.
constexpr int32_t kHalfType = 901;
class HalfGain : public CAudioEffect {
public:
    HalfGain() : CAudioEffect(0, kAttrRender | kAttrInPlace) {}
    int32_t GetTypeId() override { return kHalfType; }
    int32_t CalcBlock(void* buffer, int32_t bytes) override {
        float* f = static_cast<float*>(buffer);
        for (int32_t i = 0, n = bytes / 4; i < n; ++i) f[i] *= 0.5f;
        return 0;
    }
};

// With a master chain the mix is pulled through it, span after span, in the float engine.
TEST_F(VipRenderTest, MasterChainPullsTheMixThroughItsEffects) {
    RegisterAudioEffectType(kHalfType, [](int32_t) -> CAudioEffect* { return new HalfGain; });
    PlaySettings.Flags = 0;
    PlaySettings.FormatQueries = 0;
    DitherMode = 1;
    ProjektInfo* pi = MakeVip(20000);
    auto* chain = static_cast<CAudioEffChain*>(CreateAudioEffect(1, nullptr));
    ASSERT_NE(chain, nullptr);
    CAudioEffect* half = CreateAudioEffect(kHalfType, nullptr);
    ASSERT_NE(half, nullptr);
    chain->AppendEffect(half);
    void* chains[1] = {chain};
    pi->pi_Master.ms_Chains = chains;
    pi->pi_Master.ms_ChainCount = 1;
    ProjectPlayMode(pi) = kPlayRange;
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = 5000;
    const std::vector<int32_t> out = Play(pi, 3);
    ASSERT_EQ(out.size(), size_t(3 * kFrames));
    for (int32_t i = 0; i < 3 * kFrames; ++i)
        ASSERT_EQ(out[size_t(i)], int32_t(std::nearbyint((i + 1) / 4.0))) << i;
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    pi->pi_Master.ms_Chains = nullptr;
    pi->pi_Master.ms_ChainCount = 0;
    chain->Release();
}

// Edge fades of one device buffer: F = min(frames / 8, 400) frames ramp in or out linearly.
TEST_F(VipRenderTest, EdgeFadesRampEachDeviceSampleType) {
    struct Case {
        int32_t format, bytes;
        int32_t flags;
    };
    const int32_t frames = 256, F = 32;
    for (const Case& c : {Case{kFmt16, 2, kMixFadeInPending}, Case{kFmt24, 3, kMixFadeOutNow},
                          Case{kFmt32, 4, kMixFadeOutPrevious}, Case{kFmtFloat, 4, kMixFadeInPending}}) {
        SCOPED_TRACE(c.format);
        PlayUnit u{};
        u.pu_Channels = 2;
        u.pu_SampleFormat = c.format;
        u.pu_MixFlags = c.flags;
        std::vector<uint8_t> buf(size_t(frames) * 2 * c.bytes);
        // Full scale (half of it) in every sample.
        auto value = [&](size_t k) -> double {
            const uint8_t* p = buf.data() + k * c.bytes;
            switch (c.format) {
            case kFmt16: { int16_t v; std::memcpy(&v, p, 2); return v / 16384.0; }
            case kFmt24: return double(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 4194304.0;
            case kFmt32: { int32_t v; std::memcpy(&v, p, 4); return v / 1073741824.0; }
            default: { float v; std::memcpy(&v, p, 4); return v / 0.5; }
            }
        };
        for (size_t k = 0; k < size_t(frames) * 2; ++k) {
            uint8_t* p = buf.data() + k * c.bytes;
            switch (c.format) {
            case kFmt16: { int16_t v = 16384; std::memcpy(p, &v, 2); break; }
            case kFmt24: { const int32_t v = 4194304; p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break; }
            case kFmt32: { int32_t v = 1073741824; std::memcpy(p, &v, 4); break; }
            default: { float v = 0.5f; std::memcpy(p, &v, 4); break; }
            }
        }
        ApplyEdgeFade(&u, nullptr, buf.data(), frames);
        const bool in = c.flags == kMixFadeInPending;
        const double unity = 16383.0 / 16384.0;
        for (int32_t f = 0; f < frames; ++f) {
            for (int32_t ch = 0; ch < 2; ++ch) {
                const int32_t k = 2 * f + ch;
                double want = 1.0;
                if (in && f < F) want = unity * k / (2.0 * F);
                if (!in && f >= frames - F) want = unity * (1.0 - double(k - 2 * (frames - F)) / (2.0 * F));
                ASSERT_NEAR(value(size_t(k)), want, 2e-4) << f << " " << ch;
            }
        }
        // A fade-out leaves a fade-in pending for the next buffer; a fade-in is done.
        EXPECT_EQ(u.pu_MixFlags, in ? 0 : kMixFadeInPending);
    }
}

// A direction change fades the previous buffer out and the current one in.
TEST_F(VipRenderTest, DirectionChangeFadesBothBuffers) {
    std::vector<int16_t> a(2 * 64, 1000), b(2 * 64, 1000);
    PlayUnit u{};
    u.pu_Channels = 2;
    u.pu_Frames = 64;
    u.pu_SampleFormat = kFmt16;
    u.pu_Buffer[0] = reinterpret_cast<char*>(a.data());
    u.pu_Buffer[1] = reinterpret_cast<char*>(b.data());
    u.pu_LastMixedRing = 0;
    u.pu_Ring = 1;
    u.pu_MixFlags = kMixFadeOutPrevious;
    ApplyUnitEdgeFades(&u, nullptr);
    EXPECT_EQ(a[0], 1000);
    EXPECT_LT(std::abs(a[2 * 64 - 1]), 100);  // the previous buffer ends faded out
    EXPECT_EQ(b[0], 0);                        // the current one starts from silence
    EXPECT_EQ(b[2 * 63], 1000);
    EXPECT_EQ(u.pu_MixFlags, 0);
    PlaySettings.NoScrubbingFades = 1;
    u.pu_MixFlags = kMixFadeOutPrevious;
    b.assign(b.size(), 1000);
    ApplyUnitEdgeFades(&u, nullptr);
    EXPECT_EQ(b[0], 1000);
}

TEST_F(VipRenderTest, LoopAndReverseHelpersOnMixFrames) {
    std::vector<int16_t> v = {1, -1, 2, -2, 3, -3, 0, 0, 0, 0, 0, 0, 0, 0};
    RepeatLoopFrames(v.data(), 0, 3, 4);
    EXPECT_EQ(v, (std::vector<int16_t>{1, -1, 2, -2, 3, -3, 1, -1, 2, -2, 3, -3, 1, -1}));
    ReverseRenderedFrames(v.data(), 1, 3);
    EXPECT_EQ(v, (std::vector<int16_t>{1, -1, 1, -1, 3, -3, 2, -2, 2, -2, 3, -3, 1, -1}));
}

// The track pass on its own, span by span, on a unit that has no device.
class TrackPassTest : public VipRenderTest {
protected:
    void SetUp() override {
        VipRenderTest::SetUp();
        pi_ = MakeVip(200000, 2);
        unit_.pu_Frames = unit_.pu_FramesToRead = kFrames;
        unit_.pu_Device = -1;
        unit_.pu_Project = pi_;
        mixBuffer_.assign(size_t(kFrames) * 16, 0);
        channelBuffer_.assign(size_t(kFrames) * 16, 0);
        unit_.pu_MixBuffer = mixBuffer_.data();
        unit_.pu_ChannelBuffer[0] = channelBuffer_.data();
    }

    // One span into a fresh 16-bit mix target; left channel as positions + 1.
    std::vector<int32_t> Span(int32_t start, int32_t frames = kFrames) {
        std::vector<int16_t> mix(size_t(2 * frames), 0);
        RenderCursor c{};
        c.rc_Project = pi_;
        c.rc_Speed = 1.0;
        c.rc_DeviceNumber = -1;
        EXPECT_EQ(RenderVipTracks(&unit_, &c, mix.data(), nullptr, start, frames, 0, 0), 1);
        std::vector<int32_t> left;
        for (int32_t i = 0; i < frames; ++i) left.push_back(mix[size_t(2 * i)]);
        return left;
    }

    SampleInfo* Track(int32_t k) { return TrackAt(pi_, k); }
    void SetMixerFlags(SampleInfo* t, uint32_t f) { t->si_Rt.tr_Flags = f; }
    int32_t CallsFor(SampleInfo* t) {
        return int32_t(std::count_if(g_Calls.begin(), g_Calls.end(), [t](const SpanCall& c) { return c.track == t; }));
    }

    ProjektInfo* pi_ = nullptr;
    PlayUnit unit_{};
    std::vector<char> mixBuffer_, channelBuffer_;
};

TEST_F(TrackPassTest, MuteFadesOutOverTwoHundredFramesThenSkipsTheTrack) {
    SampleInfo* b = Track(1);
    SetMixerFlags(Track(0), kMixerMute);  // only track 1 is heard: left = position + 1
    Track(0)->si_State |= kTrackSilenced;
    std::vector<int32_t> s = Span(0);
    EXPECT_EQ(s[0], 1);
    EXPECT_EQ(s[kFrames - 1], kFrames);
    EXPECT_EQ(CallsFor(Track(0)), 0);  // a silenced track is not rendered

    SetMixerFlags(b, kMixerMute);
    s = Span(kFrames);
    // 200 frames from 0x3FFF down to silence, then nothing.
    for (int32_t i = 0; i < kFrames; ++i) {
        const double gain = i < kMuteFadeFrames ? (16383.0 / 16384.0) * (1.0 - (2.0 * i) / (2.0 * kMuteFadeFrames)) : 0.0;
        ASSERT_NEAR(s[size_t(i)], (kFrames + i + 1) * gain, 1.5) << i;  // truncated, stepped gain
    }
    EXPECT_EQ(s[kMuteFadeFrames], 0);
    g_Calls.clear();
    s = Span(2 * kFrames);
    EXPECT_EQ(CallsFor(b), 0);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0);

    SetMixerFlags(b, 0);
    s = Span(3 * kFrames);
    EXPECT_EQ(s[0], 0);
    EXPECT_NEAR(s[100], (3 * kFrames + 101) * 0.5, 2.0);
    EXPECT_EQ(s[kFrames - 1], 4 * kFrames);

    // During an offline mixdown a mute change is immediate.
    MixdownUnitsOpen = 1;
    SetMixerFlags(b, kMixerMute);
    s = Span(4 * kFrames);
    EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0);
    SetMixerFlags(b, 0);
    s = Span(5 * kFrames);
    EXPECT_EQ(s[0], 5 * kFrames + 1);
}

TEST_F(TrackPassTest, SoloAndExtraMuteSilenceLikeMute) {
    struct Case {
        uint32_t mixer, state;
        int32_t muted;
    };
    for (const Case& c : {Case{kMixerMute, 0, 1}, Case{kMixerSoloElsewhere, 0, 1}, Case{kMixerSoloElsewhere | kMixerSolo, 0, 0},
                          Case{kMixerMute | kMixerSolo | kMixerSoloElsewhere, 0, 0}, Case{kMixerMute | kMixerSoloElsewhere, 0, 1},
                          Case{0, kTrackExtraMute, 1}, Case{0, 0, 0}}) {
        SetMixerFlags(Track(0), c.mixer);
        Track(0)->si_State = c.state;
        EXPECT_EQ(IsTrackMuted(Track(0)), c.muted) << c.mixer << " " << c.state;
    }
}

TEST_F(TrackPassTest, QuietTrackStopsItsStagesUntilSoundReturns) {
    g_Silent = 1;
    Track(0)->si_TrackSettings[10] = 1;  // track 0's objects give silence
    // Counting starts at 1, then adds the span: 1, 513, 1025 >= 0 + 1000 sets the quiet bit.
    const int32_t expected[] = {1, 513, 1025};
    for (int32_t k = 0; k < 3; ++k) {
        Span(k * kFrames);
        EXPECT_EQ(Track(0)->si_Rt.tr_QuietCount, expected[k]) << k;
        EXPECT_EQ((Track(0)->si_State & kTrackQuiet) != 0, k == 2) << k;
    }
    EXPECT_EQ(Track(1)->si_State & kTrackQuiet, 0u);
    g_Silent = 0;
    Span(3 * kFrames);
    EXPECT_EQ(Track(0)->si_State & kTrackQuiet, 0u);
    EXPECT_EQ(Track(0)->si_Rt.tr_QuietCount, 0);
}

TEST_F(TrackPassTest, JumpsAreSpansThatDoNotFollowTheLastOne) {
    struct Case {
        int32_t start;
        bool jump;
    };
    // The first span, a step back, and 44100 or more ahead are jumps; the next span is not.
    for (const Case& c : {Case{100, true}, Case{612, false}, Case{612 + 44099, false}, Case{612 + 44099 + 44100, true},
                          Case{200, true}, Case{200, true}}) {
        g_Calls.clear();
        Span(c.start);
        ASSERT_FALSE(g_Calls.empty());
        EXPECT_EQ((g_Calls[0].mode & 2) != 0, c.jump) << c.start;
    }
}

TEST_F(TrackPassTest, PunchWindowSilencesTheArmedTrackInsideIt) {
    PlaySettings.Flags |= 0x4;
    svc::recording::Patch().GetPunchWindow = [](ProjektInfo*, int32_t* in, int32_t* s, int32_t* e) {
        *in = -1;
        *s = 0;
        *e = 100000;
        return 1;
    };
    std::vector<std::unique_ptr<PlayListEntry>> markers;
    for (auto [pos, flag] : {std::pair{1000, 0x2000u}, std::pair{2000, 0x4000u}}) {
        markers.push_back(std::make_unique<PlayListEntry>());
        std::memset(static_cast<void*>(markers.back().get()), 0, sizeof(PlayListEntry));
        markers.back()->ple_SourceStart = pos;
        markers.back()->ple_Flags = flag;
        ListPushBack(&pi_->pi_MarkerList, AsNode(markers.back().get()), &pi_->pi_Markers);
    }
    SetMixerFlags(Track(1), kMixerMute);
    Track(1)->si_State |= kTrackSilenced;
    SetMixerFlags(Track(0), kMixerRecordArm);
    struct Case {
        int32_t start;
        int32_t frames;  // asked of the objects; 0: not rendered
        int32_t silentHead;
    };
    for (const Case& c : {Case{0, 512, 0}, Case{768, 232, 0}, Case{1280, 0, 0}, Case{1792, 512, 208}, Case{2304, 512, 0}}) {
        g_Calls.clear();
        const std::vector<int32_t> s = Span(c.start);
        SCOPED_TRACE(c.start);
        if (!c.frames) {
            EXPECT_TRUE(g_Calls.empty());
            EXPECT_EQ(*std::max_element(s.begin(), s.end()), 0);
            continue;
        }
        ASSERT_EQ(g_Calls.size(), 1u);
        EXPECT_EQ(g_Calls[0].frames, c.frames);
        for (int32_t i = 0; i < kFrames; ++i) {
            const bool heard = i >= c.silentHead && i < c.frames;
            ASSERT_EQ(s[size_t(i)], heard ? c.start + i + 1 : 0) << i;
        }
    }
    for (auto& m : markers) ListUnlink(AsNode(m.get()), &pi_->pi_Markers);
}

TEST_F(TrackPassTest, TrackToASwitchedOffBusIsNotRendered) {
    TrackBusFlags(Track(1)) = uint32_t(kBusIsBus) | uint32_t(kBusSwitchedOff);
    TrackBusFlags(Track(0)) = kBusToBus;
    TrackOutputTarget(Track(0)) = 1;
    Span(0);
    EXPECT_EQ(CallsFor(Track(0)), 0);
    TrackBusFlags(Track(1)) = kBusIsBus;
    Span(kFrames);
    EXPECT_EQ(CallsFor(Track(0)), 1);
}

TEST_F(TrackPassTest, LinkedMonoPairIsRoutedWhenEitherSideIsOn) {
    // Track 0 is the left, track 1 the right half of a pair, each one channel of the block.
    for (int32_t k = 0; k < 2; ++k) {
        Track(k)->si_Channels = 1;
        Track(k)->si_Format = k == 0 ? kSfLeft : kSfRight;
    }
    struct Case {
        uint32_t left, right;
        bool heard;
    };
    for (const Case& c : {Case{0, 0, false}, Case{kMixerPairSide, 0, true}, Case{kMixerPairSide, kMixerPairSide, true}}) {
        SetMixerFlags(Track(0), c.left);
        SetMixerFlags(Track(1), c.right);
        const std::vector<int32_t> s = Span(0);
        EXPECT_EQ(s[10] != 0, c.heard) << c.left << " " << c.right;
    }
}

// The right half of a pair whose left half was not rendered takes nothing of the track before.
TEST_F(TrackPassTest, PairAfterAStereoTrackCarriesNoLeftOver) {
    pi_ = MakeVip(200000, 3);
    unit_.pu_Project = pi_;
    for (int32_t k = 1; k < 3; ++k) {
        Track(k)->si_Channels = 1;
        Track(k)->si_Format = k == 1 ? kSfLeft : kSfRight;
        SetMixerFlags(Track(k), kMixerPairSide);
    }
    SetMixerFlags(Track(1), kMixerPairSide | kMixerMute);  // the left half is muted
    Track(1)->si_State |= kTrackSilenced;
    const std::vector<int32_t> s = Span(0);
    for (int32_t i = 0; i < kFrames; ++i) ASSERT_EQ(s[size_t(i)], i + 1) << i;  // the stereo track alone
}

TEST_F(TrackPassTest, SilenceTestsOfBothMixFormats) {
    const float tiny = std::ldexp(1.0f, -40), small = std::ldexp(1.0f, -20);
    const float block[4] = {0.0f, -tiny, tiny, 0.0f};
    PlaySettings.Flags = 0;  // float mix
    EXPECT_EQ(IsSilentBlock(block, 2, 2, 0), 1);
    EXPECT_EQ(IsSilentBlock(block, 1, 2, 0), 0);  // a mono buffer is never silent
    const float louder[4] = {0.0f, small, 0.0f, 0.0f};
    EXPECT_EQ(IsSilentBlock(louder, 2, 2, 0), 0);
    EXPECT_EQ(IsSilentStrided(louder, 2, 2, 0x28000000), 1);  // every other sample only
    EXPECT_EQ(IsSilentStrided(louder + 1, 1, 1, 0x30000000), 1);
    EXPECT_EQ(IsSilentStrided(louder + 1, 1, 1, 0x28000000), 0);
    // Long blocks: one sample above the threshold anywhere, first chunk, chunk edges or tail.
    std::vector<float> quiet(203, tiny);
    EXPECT_EQ(IsSilentStrided(quiet.data(), 203, 1, 0x28000000), 1);
    for (const size_t at : {size_t(0), size_t(63), size_t(64), size_t(127), size_t(191), size_t(192), size_t(202)}) {
        std::vector<float> one = quiet;
        one[at] = -small;
        EXPECT_EQ(IsSilentStrided(one.data(), 203, 1, 0x28000000), 0) << at;
        EXPECT_EQ(IsSilentStrided(one.data(), int32_t(at), 1, 0x28000000), 1) << at;  // up to it
    }
    PlaySettings.Flags = kFlagsSixteenBitEngine;
    const int16_t pcm[4] = {0, 0, 0, 1};
    EXPECT_EQ(IsSilentBlock(pcm, 2, 1, 0), 1);
    EXPECT_EQ(IsSilentBlock(pcm, 2, 2, 0), 0);
}

}  // namespace
