// Objects playing by varispeed: the mode chosen from an object's settings, the varispeed
// kernel's interpolation and refills, and objects in the track mix at another speed or pitch
// (frequency measured, joins across spans, loops), without an allocation while mixing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/ObjectResampler.h"
#include "engine/devices/PlayUnit.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipObjects.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
const bool g_Hooked = (kortest::SetAllocationHook([] {
                           if (g_Counting.load(std::memory_order_relaxed)) g_Allocations.fetch_add(1);
                       }),
                       true);

// ---------------------------------------------------------------- the mode

TEST(ObjectResampleMode, ChosenFromSpeedPitchFormantAndFlags) {
    struct Row {
        const char* name;
        uint32_t flags2;
        float speed;
        int32_t cents, formant, playing, before;
        int32_t mode;
        float speedAfter;
        int32_t centsAfter;
    } rows[] = {
        {"neutral, stopped", 0, 1.0f, 0, 0, 0, 8, 0, 1.0f, 0},
        {"neutral, playing keeps the mode", 0, 1.0f, 0, 0, 1, 8, 8, 1.0f, 0},
        {"slow speed held at 0.5", 0, 0.4f, 0, 0, 0, 0, 8, 0.5f, 0},
        {"pitch 13 held at 12", 0, 1.0f, 1300, 0, 0, 0, 8, 1.0f, 1200},
        {"pitch -13 held at -12", 0, 1.0f, -1300, 0, 0, 0, 8, 1.0f, -1200},
        {"algorithm 0x10", 0x10, 1.2f, 0, 0, 0, 0, 4, 1.2f, 0},
        {"algorithm 0x20000", 0x20000, 1.0f, 300, 0, 0, 0, 32, 1.0f, 300},
        {"algorithm 0x200000", 0x200000, 1.0f, 300, 0, 0, 0, 512, 1.0f, 300},
        {"formant correction", 0x10000, 1.0f, 0, 50, 0, 0, 16, 1.0f, 0},
        {"free values: varispeed", 0x20, 1.5f, 0, 0, 0, 0, 1, 1.5f, 0},
        {"free values with 0x80", 0xA0, 1.5f, 0, 0, 0, 0, 128, 1.5f, 0},
        {"free values, speed 1, pitch set: untouched", 0x20, 1.0f, 700, 0, 1, 4, 4, 1.0f, 700},
        {"free values keep speed and pitch unlimited", 0x20, 0.3f, 1500, 0, 0, 0, 1, 0.3f, 1500},
    };
    for (const Row& r : rows) {
        PlayListEntry o{};
        o.ple_Flags2 = r.flags2;
        o.ple_Stretch = r.speed;
        o.ple_Resampler.rs_Words[0] = r.cents;
        o.ple_Resampler.rs_Words[1] = r.formant;
        o.ple_Resampler.rs_Mode = r.before;
        PlaybackRunning = r.playing;
        UpdateObjectResampleMode(&o);
        PlaybackRunning = 0;
        EXPECT_EQ(o.ple_Resampler.rs_Mode, r.mode) << r.name;
        EXPECT_FLOAT_EQ(o.ple_Stretch, r.speedAfter) << r.name;
        EXPECT_FLOAT_EQ(o.ple_Resampler.rs_Factor, r.speedAfter) << r.name;
        EXPECT_EQ(o.ple_Resampler.rs_Words[0], r.centsAfter) << r.name;
    }
}

TEST(ObjectResampleMode, NudgeMovesSelectedObjectsWithoutFreeValues) {
    ProjektInfo vip{};
    ListInitUnlocked(&vip.pi_Tracks, &vip.pi_Mode);
    vip.pi_Kind = kProjektVip;
    SampleInfo track{};
    ListInitUnlocked(&track.si_PlayList, &track.si_Objects);
    ListPushBack(&vip.pi_Tracks, AsNode(&track), &vip.pi_Mode);
    PlayListEntry a{}, b{}, c{};
    a.ple_Flags = b.ple_Flags = kPleSelected;
    b.ple_Flags2 = kPle2FreeValues;
    for (PlayListEntry* o : {&a, &b, &c}) {
        o->ple_Stretch = 1.0f;
        ListPushBack(&track.si_PlayList, AsNode(o), &track.si_Objects);
    }
    for (int i = 0; i < 3; ++i) NudgeSelectedObjectsPitch(&vip, +0.01);
    NudgeSelectedObjectsPitch(&vip, -0.01);
    EXPECT_EQ(a.ple_Resampler.rs_Words[0], 2);
    EXPECT_EQ(a.ple_Resampler.rs_Mode, kResampleStretch8);
    EXPECT_EQ(b.ple_Resampler.rs_Words[0], 0);
    EXPECT_EQ(c.ple_Resampler.rs_Words[0], 0);
    EXPECT_EQ(track.si_RedrawMark, 1);
    vip.pi_Kind = kProjektWave;
    NudgeSelectedObjectsPitch(&vip, 1.0);
    EXPECT_EQ(a.ple_Resampler.rs_Words[0], 2);
}

TEST(ObjectResampleMode, ReleaseReturnsNeutralObjectsToNoMode) {
    PlayListEntry o{};
    o.ple_Stretch = 1.0f;
    o.ple_Resampler.rs_Mode = kResampleStretch8;
    FreeObjectResampler(&o.ple_Resampler, &o);
    EXPECT_EQ(o.ple_Resampler.rs_Mode, kResampleNone);
    uint32_t bits;
    std::memcpy(&bits, &o.ple_Resampler.rs_PreparedSpeed, 4);
    EXPECT_EQ(bits, 0xFFFFFFFFu);
    // Formant mode stays while a formant shift is set; a pitch keeps any mode.
    o.ple_Resampler.rs_Mode = kResampleFormant;
    o.ple_Resampler.rs_Words[1] = 30;
    FreeObjectResampler(&o.ple_Resampler, &o);
    EXPECT_EQ(o.ple_Resampler.rs_Mode, kResampleFormant);
    o.ple_Resampler.rs_Words[1] = 0;
    o.ple_Resampler.rs_Words[0] = 200;
    FreeObjectResampler(&o.ple_Resampler, &o);
    EXPECT_EQ(o.ple_Resampler.rs_Mode, kResampleFormant);
}

// ---------------------------------------------------------------- the kernel

struct RampInput {
    int32_t refills = 0;
    int32_t next = 0;  // value of the next input frame (frame index)
};

int32_t RefillRamp(ObjectResampleState* s, void* context) {
    auto* r = static_cast<RampInput*>(context);
    const int32_t frames = s->rs_BufferBytes / 8;
    for (int32_t i = 0; i < frames; ++i) s->rs_Buffer[2 * i] = s->rs_Buffer[2 * i + 1] = float(r->next++);
    s->rs_InFrames = frames;
    ++r->refills;
    return 1;
}

int32_t RefillRamp16(ObjectResampleState* s, void* context) {
    auto* r = static_cast<RampInput*>(context);
    const int32_t frames = s->rs_BufferBytes / 4;
    auto* d = reinterpret_cast<int16_t*>(s->rs_Buffer);
    for (int32_t i = 0; i < frames; ++i) d[2 * i] = d[2 * i + 1] = int16_t(8 * r->next++);
    s->rs_InFrames = frames;
    ++r->refills;
    return 1;
}

TEST(ResampleObjectBlock, SpeedTwoTakesTwoFramesPerOutputAndRefillsEveryHalfBlock) {
    ObjectResampleState s{};
    s.rs_Buffer = static_cast<float*>(std::calloc(64, 8));
    s.rs_BufferBytes = 64 * 8;
    RampInput in;
    std::vector<float> out(2 * 96);
    for (int32_t block = 0; block < 3; ++block)  // three blocks of 32 join like one of 96
        ASSERT_EQ(ResampleObjectBlock(&s, out.data() + 64 * block, 32, 2.0, 1, RefillRamp, &in), 1);
    EXPECT_EQ(in.refills, 4);  // primed, then once per 32 outputs
    for (int32_t k = 0; k < 96; ++k) ASSERT_EQ(out[size_t(2 * k)], float(2 * k + 1)) << k;
    std::free(s.rs_Buffer);
}

TEST(ResampleObjectBlock, FractionalSpeedsInterpolateInFloatAndFixedPoint) {
    for (double speed : {0.75, 1.0, 1.3}) {
        ObjectResampleState f{}, x{};
        f.rs_Buffer = static_cast<float*>(std::calloc(50, 8));
        f.rs_BufferBytes = 50 * 8;
        x.rs_Buffer = static_cast<float*>(std::calloc(50, 4));
        x.rs_BufferBytes = 50 * 4;
        RampInput a, b;
        std::vector<float> fo(2 * 200);
        std::vector<int16_t> xo(2 * 200);
        for (int32_t block = 0; block < 8; ++block) {
            ASSERT_EQ(ResampleObjectBlock(&f, fo.data() + 50 * block, 25, speed, 1, RefillRamp, &a), 1);
            ASSERT_EQ(ResampleObjectBlock(&x, xo.data() + 50 * block, 25, speed, 0, RefillRamp16, &b), 1);
        }
        // Output k stands at input position (k + 1) × speed − 1 on the ramp (the first one, of
        // a speed below 1, still between silence and the first frame).
        for (int32_t k = 1; k < 200; ++k) {
            const double want = (k + 1) * speed - 1.0;
            ASSERT_NEAR(fo[size_t(2 * k + 1)], want, 1e-3) << speed << " " << k;
            ASSERT_NEAR(xo[size_t(2 * k)] / 8.0, want, 0.2) << speed << " " << k;
        }
        std::free(f.rs_Buffer);
        std::free(x.rs_Buffer);
    }
}

// Full-scale swings between frames: the 16.16 product must not wrap.
TEST(ResampleObjectBlock, SixteenBitFullScaleSwingsStayBetweenTheirFrames) {
    ObjectResampleState s{};
    s.rs_Buffer = static_cast<float*>(std::calloc(16, 4));
    s.rs_BufferBytes = 16 * 4;
    std::vector<int16_t> out(2 * 64);
    const ResampleRefill swing = [](ObjectResampleState* st, void*) {
        auto* d = reinterpret_cast<int16_t*>(st->rs_Buffer);
        for (int32_t i = 0; i < 16; ++i) d[2 * i] = d[2 * i + 1] = i % 2 ? int16_t(32767) : int16_t(-32768);
        st->rs_InFrames = 16;
        return 1;
    };
    ASSERT_EQ(ResampleObjectBlock(&s, out.data(), 64, 0.25, 0, swing, nullptr), 1);
    // Quarter steps between −32768 and 32767, either way: a wrapped product lands elsewhere.
    for (int32_t k = 4; k < 64; ++k) {
        const int16_t v = out[size_t(2 * k)];
        EXPECT_TRUE(v == -32768 || v == -16385 || v == -1 || v == 16383 || v == 32767) << k << " " << v;
    }
    std::free(s.rs_Buffer);
}

TEST(ResampleObjectBlock, WithoutBufferOrInputNothingIsMade) {
    ObjectResampleState s{};
    float out[8] = {};
    RampInput in;
    EXPECT_EQ(ResampleObjectBlock(&s, out, 4, 1.5, 1, RefillRamp, &in), 0);
    EXPECT_EQ(in.refills, 0);
    s.rs_Buffer = static_cast<float*>(std::calloc(4, 8));
    s.rs_BufferBytes = 32;
    EXPECT_EQ(ResampleObjectBlock(&s, out, 4, 1.5, 1, [](ObjectResampleState*, void*) { return 0; }, nullptr), 0);
    std::free(s.rs_Buffer);
}

// ---------------------------------------------------------------- objects in the mix

constexpr double kTone = 441.0;  // a period of 100 frames at 44100

class VarispeedMix {
public:
    explicit VarispeedMix(bool is16) : is16_(is16) {
        ResetPlaybackSettings();
        if (is16) PlaySettings.Flags |= kFlagsSixteenBitEngine;
        kortest::ResetServices();
        std::memset(static_cast<void*>(&vip_), 0, sizeof vip_);
        ListInitUnlocked(&vip_.pi_Tracks, &vip_.pi_Mode);
        ListInitUnlocked(&vip_.pi_MarkerList, &vip_.pi_Markers);
        vip_.pi_Kind = kProjektVip;
        vip_.pi_Rate = 44100;
        vip_.pi_Length = 200000;
        std::memset(static_cast<void*>(&track_), 0, sizeof track_);
        track_.si_Channels = 2;
        ListInitUnlocked(&track_.si_PlayList, &track_.si_Objects);
        for (RubberBand& b : track_.si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        ListPushBack(&vip_.pi_Tracks, AsNode(&track_), &vip_.pi_Mode);
        // The engine's sample format as a play start of this engine sets it (a 16-bit case run
        // before would leave 16-bit buffers); the project has no object yet to prepare.
        PrepareProjectObjectResamplers(&vip_, 0, is16 ? 0 : 1);
        PrepareObjectReadScratch(4096);
        // A stereo sine, the right side at half level.
        const int32_t frames = 44100;
        source_ = fixture_.MakeRamSample(is16 ? 16 : 32, 2, int64_t(frames) * 2);
        int64_t i = 0;
        for (ListNode* n = ListFirst(&source_->si_BlockList); n; n = ListNext(n)) {
            auto* be = FromNode<BlockEntry>(n);
            const int32_t w = is16 ? 2 : 4;
            for (int32_t b = 0; b < be->be_Bytes; b += w, ++i) {
                const double v = Source(i / 2, int32_t(i % 2));
                if (is16) {
                    const int16_t s = int16_t(std::lround(v * 32767.0));
                    std::memcpy(be->be_Memory + b, &s, 2);
                } else {
                    const float s = float(v);
                    std::memcpy(be->be_Memory + b, &s, 4);
                }
            }
        }
        std::memset(static_cast<void*>(&sourceProject_), 0, sizeof sourceProject_);
        sourceProject_.pi_Rate = 44100;
        o_ = CreatePlayListEntry(__FILE__, __LINE__);
        o_->ple_SI = source_;
        o_->ple_PI = &sourceProject_;
        o_->ple_StartZeit = 0;
        o_->ple_EndZeit = frames;
        o_->ple_SourceStart = 0;
        o_->ple_SourceEnd = frames;
        ListPushBack(&track_.si_PlayList, AsNode(o_), &track_.si_Objects);
    }
    ~VarispeedMix() {
        FreeProjectObjectResamplers(&vip_);
        while (ListNode* n = ListTakeFirstUnlocked(&track_.si_PlayList, &track_.si_Objects)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            o->ple_SI = nullptr;
            FreePlayListEntry(o);
        }
        FreeObjectReadScratch();
        ForgetProjectPlayState(&vip_);
        ResetPlaybackSettings();
    }

    static double Source(int64_t frame, int32_t channel) {
        return (channel ? 0.25 : 0.5) * std::sin(2.0 * M_PI * kTone * double(frame) / 44100.0);
    }

    // Left channel of the track over [from, to), rendered in spans.
    std::vector<double> Render(int32_t from, int32_t to, int32_t span) {
        EXPECT_EQ(PrepareProjectObjectResamplers(&vip_, 4096, !is16_), 1);
        const int32_t frames = to - from, bytes = MixFrameBytes();
        std::vector<uint8_t> object(size_t(frames) * bytes), trackBuffer(size_t(frames) * bytes);
        RenderCursor cursor{};
        cursor.rc_Project = &vip_;
        cursor.rc_Speed = 1.0;
        g_Allocations = 0;
        g_Counting = true;
        for (int32_t s = from; s < to; s += span) {
            const int32_t n = std::min(span, to - s);
            cursor.rc_Position = s;
            EXPECT_EQ(1, RenderTrackObjects(&unit_, &cursor, &track_, object.data(), trackBuffer.data(), n, s, s - from, 0));
        }
        g_Counting = false;
        EXPECT_EQ(g_Allocations.load(), 0) << "the mix allocated";
        std::vector<double> left(static_cast<size_t>(frames));
        for (int32_t i = 0; i < frames; ++i) {
            if (is16_) {
                int16_t v;
                std::memcpy(&v, &trackBuffer[size_t(i) * 4], 2);
                left[size_t(i)] = v / 32767.0;
            } else {
                float v;
                std::memcpy(&v, &trackBuffer[size_t(i) * 8], 4);
                left[size_t(i)] = v;
            }
        }
        return left;
    }

    bool is16_;
    kortest::SampleFixture fixture_;
    ProjektInfo vip_{}, sourceProject_{};
    SampleInfo track_;
    SampleInfo* source_ = nullptr;
    PlayListEntry* o_ = nullptr;
    PlayUnit unit_{};
};

double ToneAmplitude(const std::vector<double>& s, size_t from, size_t to, double freq) {
    double a = 0, b = 0;
    for (size_t i = from; i < to; ++i) {
        a += s[i] * std::sin(2 * M_PI * freq * double(i) / 44100.0);
        b += s[i] * std::cos(2 * M_PI * freq * double(i) / 44100.0);
    }
    return 2.0 * std::hypot(a, b) / double(to - from);
}

// Pitch +12 (a time-stretch mode, played by varispeed) and free-values speed 1.5 (varispeed
// proper) play at twice and 1.5 times the tone's frequency, in both mix formats.
TEST(VarispeedObjects, PitchAndSpeedMoveTheTone) {
    struct Row {
        const char* name;
        uint32_t flags2;
        float speed;
        int32_t cents;
        double factor;
    } rows[] = {{"pitch +12", 0, 1.0f, 1200, 2.0}, {"pitch -12", 0, 1.0f, -1200, 0.5},
                {"free values, speed 1.5", 0x20, 1.5f, 0, 1.5}, {"pitch +7", 0, 1.0f, 700, std::exp2(7 / 12.0)}};
    for (bool is16 : {false, true}) {
        for (const Row& r : rows) {
            VarispeedMix m(is16);
            m.o_->ple_Flags2 = r.flags2;
            m.o_->ple_Stretch = r.speed;
            m.o_->ple_Resampler.rs_Words[0] = r.cents;
            const std::vector<double> out = m.Render(0, 8820, 512);
            SCOPED_TRACE(std::string(r.name) + (is16 ? " 16-bit" : " float"));
            EXPECT_NEAR(ToneAmplitude(out, 0, 8820, kTone * r.factor), 0.5, 0.01);
            EXPECT_LT(ToneAmplitude(out, 0, 8820, kTone), 0.01);
        }
    }
}

// The object's length holds its speed's worth of source: a speed runs to the object's end,
// and so does a pitch (stretched, not sped up).
TEST(VarispeedObjects, SpeedAndPitchCoverTheObject) {
    struct Row {
        const char* name;
        uint32_t flags2;
        float speed;
        int32_t cents;
        double tone, lateLevel;
    } rows[] = {{"free values, speed 1.5", 0x20, 1.5f, 0, 1.5 * kTone, 0.5}, {"pitch +12", 0, 1.0f, 1200, 2 * kTone, 0.5}};
    for (const Row& r : rows) {
        VarispeedMix m(false);
        m.o_->ple_EndZeit = m.o_->ple_SourceEnd = 8000;
        m.o_->ple_Flags2 = r.flags2;
        m.o_->ple_Stretch = r.speed;
        m.o_->ple_Resampler.rs_Words[0] = r.cents;
        const std::vector<double> out = m.Render(0, 8000, 512);
        EXPECT_NEAR(ToneAmplitude(out, 500, 3500, r.tone), 0.5, 0.02) << r.name;
        EXPECT_NEAR(ToneAmplitude(out, 6000, 7500, r.tone), r.lateLevel, 0.02) << r.name;
    }
}

// Spans of 37 frames against the tone at (k) × rate: every join continues phase and
// position, and a fresh stream from the middle of the object starts where that maps to.
TEST(VarispeedObjects, SpansJoinWithoutClicks) {
    const double rate = 1.37;
    VarispeedMix m(false);
    m.o_->ple_Flags2 = 0x20;
    m.o_->ple_Stretch = float(rate);
    const std::vector<double> out = m.Render(0, 6000, 37);
    double maxStep = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        const double want = 0.5 * std::sin(2 * M_PI * kTone * double(k) * double(float(rate)) / 44100.0);
        ASSERT_NEAR(out[k], want, 1e-3) << k;
        if (k) maxStep = std::max(maxStep, std::fabs(out[k] - out[k - 1]));
    }
    EXPECT_LE(maxStep, 2 * M_PI * kTone * rate * 0.5 / 44100.0 * 1.01);
}

// A looped object at speed 1.25: the loop wraps in the source, and the interpolation runs
// across the wrap from the loop's last frame to its first.
TEST(VarispeedObjects, LoopsWrapWhilePlayingFaster) {
    const double rate = 1.25;
    VarispeedMix m(false);
    m.o_->ple_Flags2 = 0x20;
    m.o_->ple_Stretch = float(rate);
    m.o_->ple_Flags |= kPleLoop;
    m.o_->ple_LoopStart = 1000;
    m.o_->ple_LoopEnd = 1173;  // not a whole number of periods: the wrap is a step in the source
    const std::vector<double> out = m.Render(0, 4000, 64);
    auto looped = [](int64_t q) { return q < 1000 ? q : 1000 + (q - 1000) % 173; };
    for (size_t k = 0; k < out.size(); ++k) {
        const double x = double(k) * rate;
        const int64_t i = int64_t(std::floor(x));
        const double t = x - double(i);
        const double a = VarispeedMix::Source(looped(i), 0), b = VarispeedMix::Source(looped(i + 1), 0);
        ASSERT_NEAR(out[k], a + t * (b - a), 1e-5) << k;
    }
}

// An object of every stretch option, looped or not, renders through its stretcher in both mix
// formats without allocating, a new stream at every jump included; the slice modes cut it at
// the tracker's beats (a sine has none: every 8000 frames).
TEST(StretchedObjects, EveryModeLoopedOrNotRendersWithoutAllocating) {
    for (bool is16 : {false, true})
        for (uint32_t option : {0u, 0x10u, 0x20000u, 0x200000u, 0x10000u})
            for (bool loop : {false, true}) {
                SCOPED_TRACE(testing::Message() << (is16 ? "16-bit" : "float") << " option " << option << " loop " << loop);
                VarispeedMix m(is16);
                m.o_->ple_Flags2 = option;
                m.o_->ple_Stretch = 0.8f;
                m.o_->ple_Resampler.rs_Words[0] = 200;
                if (loop) {
                    m.o_->ple_Flags |= kPleLoop;
                    m.o_->ple_LoopStart = 5000;
                    m.o_->ple_LoopEnd = 17000;
                }
                UpdateObjectResampleMode(m.o_);
                ASSERT_NE(m.o_->ple_Resampler.rs_Mode, kResampleNone);
                ASSERT_NE(m.o_->ple_Resampler.rs_Mode, kResampleVarispeed);
                const std::vector<double> out = m.Render(0, 40000, 512);
                ASSERT_NE(ObjectPlayStretcher(m.o_), nullptr);
                double loud = 0;
                for (size_t i = 30000; i < out.size(); ++i) loud = std::max(loud, std::fabs(out[i]));
                EXPECT_GT(loud, 0.2) << "still sounding at the end (a loop runs on past its source)";
                m.Render(20000, 30000, 300);  // a jump: a new stream
            }
}

// Eight looped objects of every stretch option one after the other, over 1000 play buffers of
// 512 frames, with a speed change between the halves (its new stretchers made on the ui
// thread): the mix never allocates and every object sounds through its span.
TEST(StretchedObjects, EightObjectsOfEveryModeAndASpeedChangeRenderWithoutAllocating) {
    VarispeedMix m(false);
    const uint32_t options[8] = {0u, 0x10u, 0x20000u, 0x200000u, 0x10000u, 0u, 0x10u, 0x20000u};
    std::vector<PlayListEntry*> objects{m.o_};
    for (int32_t k = 1; k < 8; ++k) {
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_SI = m.o_->ple_SI;
        o->ple_PI = m.o_->ple_PI;
        o->ple_SourceStart = m.o_->ple_SourceStart;
        o->ple_SourceEnd = m.o_->ple_SourceEnd;
        ListPushBack(&m.track_.si_PlayList, AsNode(o), &m.track_.si_Objects);
        objects.push_back(o);
    }
    for (int32_t k = 0; k < 8; ++k) {
        PlayListEntry* o = objects[size_t(k)];
        o->ple_StartZeit = k * 64000;
        o->ple_EndZeit = (k + 1) * 64000;
        o->ple_Flags |= kPleLoop;
        o->ple_LoopStart = 5000;
        o->ple_LoopEnd = 17000;
        o->ple_Flags2 = options[k];
        o->ple_Stretch = 0.8f;
        o->ple_Resampler.rs_Words[0] = k < 5 ? 200 : -500;
        UpdateObjectResampleMode(o);
        ASSERT_NE(o->ple_Resampler.rs_Mode, kResampleNone) << k;
        ASSERT_NE(o->ple_Resampler.rs_Mode, kResampleVarispeed) << k;
    }
    m.Render(0, 256000, 512);
    for (PlayListEntry* o : objects) {
        o->ple_Stretch = 1.6f;
        UpdateObjectResampleMode(o);
    }
    const std::vector<double> out = m.Render(256000, 512000, 512);
    for (int32_t k = 4; k < 8; ++k) EXPECT_NE(ObjectPlayStretcher(objects[size_t(k)]), nullptr) << k;
    // Every 8000 frames of the objects played after the change sound.
    for (size_t w = 0; w + 8000 <= out.size(); w += 8000) {
        double loud = 0;
        for (size_t i = w; i < w + 8000; ++i) loud = std::max(loud, std::fabs(out[i]));
        EXPECT_GT(loud, 0.2) << 256000 + w;
    }
}

// A pitch set while playback runs: the mode choice (ui thread) makes the buffer, the mix
// never does; a mode without a buffer plays at source speed meanwhile. Play stop releases it.
TEST(VarispeedObjects, SwitchedOnWhilePlayingGetsItsBufferOffTheAudioThread) {
    VarispeedMix m(false);
    // Prepared while neutral: no buffer.
    std::vector<double> out = m.Render(0, 4410, 441);
    EXPECT_EQ(m.o_->ple_Resampler.rs_Buffer, nullptr);
    m.o_->ple_Resampler.rs_Mode = kResampleStretch8;
    m.o_->ple_Resampler.rs_Words[0] = 1200;
    PlaybackRunning = 1;
    {
        // What the mix does before the mode choice: source speed, no allocation.
        const int32_t bytes = MixFrameBytes();
        std::vector<uint8_t> object(4410 * size_t(bytes)), track(4410 * size_t(bytes));
        RenderCursor cursor{};
        cursor.rc_Project = &m.vip_;
        cursor.rc_Speed = 1.0;
        g_Allocations = 0;
        g_Counting = true;
        EXPECT_EQ(1, RenderTrackObjects(&m.unit_, &cursor, &m.track_, object.data(), track.data(), 4410, 0, 0, 0));
        g_Counting = false;
        EXPECT_EQ(g_Allocations.load(), 0);
        float left;
        std::memcpy(&left, &track[size_t(bytes) * 25], 4);
        EXPECT_NEAR(left, VarispeedMix::Source(25, 0), 1e-6);
    }
    UpdateObjectResampleMode(m.o_);
    PlaybackRunning = 0;
    ASSERT_NE(m.o_->ple_Resampler.rs_Buffer, nullptr);
    m.o_->ple_Resampler.rs_Mode = kResampleStretch8;  // (the stopped render below chooses again)
    out = m.Render(0, 4410, 441);
    EXPECT_NEAR(ToneAmplitude(out, 0, 4410, 2 * kTone), 0.5, 0.01);
    FreeProjectObjectResamplers(&m.vip_);
    EXPECT_EQ(m.o_->ple_Resampler.rs_Buffer, nullptr);
    EXPECT_EQ(m.o_->ple_Resampler.rs_Mode, kResampleStretch8);  // a pitch keeps the mode
}

// A copy made while playing gets its buffer at once (once); a reset drops buffers and
// positions and answers the track count.
TEST(VarispeedObjects, CopiesWhilePlayingAndProjectResets) {
    VarispeedMix m(false);
    PrepareObjectResampling(m.o_);
    float* buffer = m.o_->ple_Resampler.rs_Buffer;
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(m.o_->ple_Resampler.rs_BufferBytes, GetPlayBlockSize() * 8);
    PrepareObjectResampling(m.o_);
    EXPECT_EQ(m.o_->ple_Resampler.rs_Buffer, buffer);
    m.o_->ple_Resampler.rs_PlayFlags |= kResamplePrimed | kResamplePositioned;
    EXPECT_EQ(ResetProjectObjectResamplers(&m.vip_), 1);
    EXPECT_EQ(m.o_->ple_Resampler.rs_Buffer, nullptr);
    EXPECT_EQ(m.o_->ple_Resampler.rs_PlayFlags & (kResamplePrimed | kResamplePositioned), 0u);
}

} // namespace

// ---------------------------------------------------------------- the stretcher

#include "engine/render/ObjectStretcher.h"

namespace {

// A 441 Hz sine at full 16-bit scale (as floats), frame `at` on.
bool ReadSine(void*, int64_t at, int32_t frames, float* out) {
    for (int32_t i = 0; i < frames; ++i)
        out[2 * i] = out[2 * i + 1] = float(16000.0 * std::sin(2.0 * M_PI * 441.0 * double(at + i) / 44100.0));
    return true;
}

// Over 1000 play blocks with a restart every 100, for every algorithm at every speed and pitch
// an object may take: no allocation after Prepare, the stream's length 1 / speed of the source
// given, then silence.
TEST(ObjectStretcher, RendersAndRestartsWithoutAllocating) {
    constexpr int32_t kBlock = 512;
    for (int32_t algorithm : {kObjectStretchStandard, kObjectStretchSmooth, kObjectStretchSlicing,
                              kObjectStretchBeatMarker})
        for (double speed : {0.5, 1.0, 1.5, 2.0})
            for (double pitch : {0.0, 7.0, -12.0}) {
                SCOPED_TRACE(testing::Message() << "algorithm " << algorithm << " speed " << speed << " pitch " << pitch);
                const int64_t source = int64_t(60 * kBlock * speed);
                ObjectStretchSetup setup;
                setup.os_Algorithm = algorithm;
                setup.os_Speed = speed;
                setup.os_Semitones = pitch;
                setup.os_Block = kBlock;
                setup.os_Frames = source + 700;
                for (int64_t c = 3000; c < source + 700; c += 2500 + c % 1300) setup.os_Cuts.push_back(c);
                ObjectStretcher st;
                ASSERT_TRUE(st.Prepare(setup));
                std::vector<float> out(2 * kBlock);
                std::vector<int16_t> out16(2 * kBlock);
                int64_t loud = 0;
                g_Allocations = 0;
                g_Counting = true;
                for (int32_t b = 0; b < 1000; ++b) {
                    if (b % 100 == 0) st.Restart(b * 7, source);
                    const bool ok = b % 2 ? st.Render(out.data(), kBlock, ReadSine, nullptr)
                                          : st.Render16(out16.data(), kBlock, ReadSine, nullptr);
                    ASSERT_TRUE(ok);
                    if (b < 100)
                        for (int32_t i = 0; i < kBlock; ++i)
                            if (std::fabs(b % 2 ? out[size_t(2 * i)] : out16[size_t(2 * i)]) > 100) loud = b * kBlock + i;
                }
                g_Counting = false;
                EXPECT_EQ(g_Allocations.load(), 0);
                // The slice modes may leave the end of their last slice quiet.
                const bool sliced = algorithm == kObjectStretchSlicing || algorithm == kObjectStretchBeatMarker;
                EXPECT_NEAR(double(loud), 60.0 * kBlock, sliced ? 4000.0 : 600.0)
                    << "the stream lasts the source / speed";
            }
}

} // namespace
