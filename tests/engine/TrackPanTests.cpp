// The track's volume, gain and pan stages, its envelopes, the surround distribution and the
// matrix encoding against values computed here from the laws in double precision (16-bit
// exact, float within 1e-6).
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/TrackPan.h"
#include "engine/render/VipMix.h"
#include "mixer/model/SurroundLaw.h"
#include "project/Envelopes.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

// Each test fills a stereo block with a computable pattern, runs one render stage on it and
// compares the samples with a formula written out in the test. The fixture owns the project,
// track, stage record and two work buffers, and lends the buffers to the shared mix context, from
// which the stages take their alternate buffer. Many stages write over their input or redirect the
// record's buffer, so loops refill the block and reset the pointer before each pass. The last test
// turns on an allocation counter around a long run of the stages. The whole suite runs once per
// sample format.
std::atomic<bool> g_Counting{false};
std::atomic<int64_t> g_Allocations{0};
thread_local bool t_Counted = false;
// Runs inside an allocation, so it touches just atomics and a thread-local and cannot allocate
// itself. Both switches must be on, which keeps allocations of other threads out of the count.
void CountAllocation() {
    if (g_Counting.load(std::memory_order_relaxed) && t_Counted) g_Allocations.fetch_add(1);
}
// The comma expression installs the hook during static initialisation, before a test runs; the
// variable exists to carry that call.
const bool g_Hooked = (kortest::SetAllocationHook(CountAllocation), true);

// Frames in the block under test; with 300 of them the envelope tests cross all their points in
// one block.
constexpr int32_t kFrames = 300;
constexpr int32_t kOffset = 5;  // frames before the block that no stage may touch

// Values lie in -20000..19999 and differ between the channels, so swapped channels or shifted
// frames show up. Frame 5 gives 30755 - 20000 = 10755 on channel 0 and 43044 % 40000 - 20000 =
// -16956 on channel 1. Two channels together can pass 32767, which the matrix test needs.
int16_t Value(int32_t frame, int32_t ch) { return int16_t(((frame * 6151 + ch * 12289) % 40000) - 20000); }

struct Fmt {
    bool is16;
    const char* name;
};
// gtest finds this overload by argument lookup and prints the format's name in failures instead of
// the struct's raw bytes.
void PrintTo(const Fmt& f, std::ostream* os) { *os << f.name; }

class TrackStages : public ::testing::TestWithParam<Fmt> {
protected:
    // The settings are reset before the format flag is set, since a later reset would drop it.
    // Both levels start at 32767, which is unity, and pan, channel mode and cross-feed at zero, so
    // a test changes just what it examines.
    void SetUp() override {
        ResetPlaybackSettings();
        if (GetParam().is16) PlaySettings.Flags |= kFlagsSixteenBitEngine;
        kortest::ResetServices();
        std::memset(static_cast<void*>(&project_), 0, sizeof project_);
        project_.pi_Kind = kProjektVip;
        project_.pi_Length = 100000;
        project_.pi_Rate = 44100;
        std::memset(static_cast<void*>(&track_), 0, sizeof track_);
        track_.si_Channels = 2;
        track_.si_Volume = track_.si_Volume2 = 32767;
        // The lists need their empty state after the memset above, which leaves them zeroed;
        // InsertEnvelopePointSorted works on them later.
        for (RubberBand& b : track_.si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        // Eight bytes a frame hold stereo float; the 16-bit format uses the first half. The sizing
        // comes before data() is taken below, because a later resize could leave the context with
        // dangling pointers.
        for (auto& b : buffers_) b.assign(size_t(kFrames + kOffset) * 8, 0);
        MixRenderContext& c = PlaybackMixContext();
        c.mc_TrackBuffers[0] = buffers_[0].data();
        c.mc_TrackBuffers[1] = buffers_[1].data();
        c.mc_TrackBufferFrames = kFrames + kOffset;
        Fill(buffers_[0].data());
        stage_ = TrackStageRecord{&project_, &track_, buffers_[0].data(), 2, kOffset, kFrames, 0, 0, nullptr, 0};
    }
    // The published surround state and the envelope points are released while the track still
    // exists. The shared context is then cleared so that it does not keep pointers into this
    // fixture's buffers.
    void TearDown() override {
        ForgetTrackSurround(&track_);
        for (RubberBand& b : track_.si_RubberBands) FreeRubberList(&b);
        PlaybackMixContext() = MixRenderContext{};
        kortest::ResetServices();
        ResetPlaybackSettings();
    }
    bool Is16() const { return GetParam().is16; }
    // The track's surround settings and the project's layout handed to the render as the
    // panner does: the defaults, a flat law (no constant-sum cap, unity at the source), the LFE
    // on, then what the test sets.
    template <class Set>
    void PublishSurround(Set set) {
        // The defaults come first because the lines below and the test's own settings overwrite
        // parts of them.
        DefaultTrackSurround(&track_);
        TrackPannerFields& tp = track_.si_Panner.tp;
        tp.SigmaKonstFlag = 0;
        tp.FadeOffset = 1.0f;
        tp.LfeTrackActive = 1;
        for (float& v : tp.TrackOffset) v = 1.0f;
        SurroundLayout& l = project_.pi_Surround;
        l.sl_SpeakerCount = 5;
        l.sl_LfeActive = 1;
        l.sl_LfeVolume = 1.0f;
        for (float& v : l.sl_SpeakerOutputVolume) v = 1.0f;
        set(l, tp);
        // Publishing comes last, so the gains read later include what the test set; TearDown takes
        // them back by the same track address.
        PublishTrackSurround(&project_, &track_);
    }
    // The test values in the mix format, frame i of the block at kOffset + i.
    void Fill(uint8_t* b) {
        for (int32_t i = 0; i < kFrames + kOffset; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) Set(b, i, ch, Value(i, ch) / (Is16() ? 1.0 : 32768.0));
    }
    // Samples are interleaved, so frame 5 of channel 1 is sample 11: byte 22 in 16-bit, byte 44 in
    // float. memcpy reads them from the byte buffer without breaking aliasing rules.
    double Get(const uint8_t* b, int32_t frame, int32_t ch) const {
        if (Is16()) {
            int16_t v;
            std::memcpy(&v, b + (size_t(frame) * 2 + ch) * 2, 2);
            return v;
        }
        float v;
        std::memcpy(&v, b + (size_t(frame) * 2 + ch) * 4, 4);
        return v;
    }
    void Set(uint8_t* b, int32_t frame, int32_t ch, double v) {
        if (Is16()) {
            const int16_t s = int16_t(v);
            std::memcpy(b + (size_t(frame) * 2 + ch) * 2, &s, 2);
        } else {
            const float f = float(v);
            std::memcpy(b + (size_t(frame) * 2 + ch) * 4, &f, 4);
        }
    }
    // Input x (16-bit units / mix units) of frame i, channel ch.
    double In(int32_t frame, int32_t ch) const { return Value(frame, ch) / (Is16() ? 1.0 : 32768.0); }
    // 16-bit: the product cut toward zero and saturated.
    double Cut(double v) const { return Is16() ? std::clamp(std::trunc(v), -32768.0, 32767.0) : v; }
    // Returns void because the ASSERT macros leave the function with a plain return; a mismatch
    // ends this helper, not the calling test.
    void ExpectBlock(const uint8_t* b, const std::function<double(int32_t, int32_t)>& want, const char* what) {
        for (int32_t i = 0; i < kFrames + kOffset; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                // Frames before kOffset must still hold the input, so a stage that starts too
                // early fails here; the formula is asked just for frames from kOffset on.
                const double w = i < kOffset ? In(i, ch) : want(i, ch);
                // Exact comparison in double is sound, as each 16-bit value fits a double; a
                // negative zero left by Cut also equals 0.
                if (Is16()) ASSERT_EQ(w, Get(b, i, ch)) << what << " frame " << i << " channel " << ch;
                else ASSERT_NEAR(w, Get(b, i, ch), 1e-6) << what << " frame " << i << " channel " << ch;
            }
    }

    // As a member it is built before SetUp and lives until TearDown has freed the points.
    kortest::SampleFixture fixture_;  // the record pools of the envelope points
    ProjektInfo project_;
    SampleInfo track_;
    std::vector<uint8_t> buffers_[2];
    TrackStageRecord stage_;
};

// The level maps to v = level + 32768, so -32768 mutes, 0 gives v = 32768 and 32767 gives 65535.
// The same law serves both fields, and the flag picks which one the stage reads.
TEST_P(TrackStages, VolumeAndGainFollowTheFaderLaw) {
    struct Row { int32_t level; bool preGain; };
    for (const Row r : {Row{32767, false}, Row{0, false}, Row{-32768, false}, Row{12345, false}, Row{-20000, true},
                        Row{32767, true}}) {
        Fill(buffers_[0].data());
        (r.preGain ? track_.si_Volume2 : track_.si_Volume) = r.level;
        TrackVolumeStage(&stage_, r.preGain);
        (r.preGain ? track_.si_Volume2 : track_.si_Volume) = 32767;
        const int32_t v = r.level + 32768;
        ExpectBlock(buffers_[0].data(), [&](int32_t i, int32_t ch) {
            // Without this case the 16-bit formula would lower positive samples: 10755 * 65535 /
            // 65536 is 10754.8, floored to 10754.
            if (v == 65535) return In(i, ch);  // unity leaves the samples bit-identical
            // The fixed level divides by 65536 and rounds down in 16-bit, unlike the envelope
            // path, which divides by 65535 and cuts toward zero. Level 0 thus turns -3 into -2,
            // not -1.
            return Is16() ? std::floor(In(i, ch) * v / 65536.0) : In(i, ch) * v / 65535.0;
        }, std::to_string(r.level).c_str());
    }
}

// Without an alternate buffer of the rendering context the law runs in place.
TEST_P(TrackStages, PanLawsInPlaceWithoutAnAlternateBuffer) {
    PlaybackMixContext().mc_TrackBuffers[0] = PlaybackMixContext().mc_TrackBuffers[1] = nullptr;
    struct Row { int32_t pan, amount; double left, right; };
    for (const Row r : {Row{-16384, 0, 1.0, 0.5}, Row{8192, 0, 0.75, 1.0}, Row{0, 8192, 0.75, 0.75}}) {
        Fill(buffers_[0].data());
        stage_.ts_Buffer = buffers_[0].data();
        track_.si_Pan = r.pan;
        track_.si_Rt.tr_PanLawAmount = r.amount;
        // A result of 0 means the samples were changed where they are and ts_Buffer is unchanged;
        // 1 means the output went to the alternate buffer.
        ASSERT_EQ(0, TrackPanStage(&stage_)) << r.pan;
        ASSERT_EQ(buffers_[0].data(), stage_.ts_Buffer);
        ExpectBlock(buffers_[0].data(), [&](int32_t i, int32_t ch) { return Cut(In(i, ch) * (ch ? r.right : r.left)); },
                    std::to_string(r.pan).c_str());
    }
}

TEST_P(TrackStages, PanLawsIntoTheAlternateBuffer) {
    struct Row { int32_t pan, amount; double left, right; };
    // Gains from the laws: balance attenuates one side; with an amount the centre is m / 32768.
    const Row rows[] = {
        {32767, 0, 1.0 / 32768.0, 1.0},
        {-16384, 0, 1.0, 0.5},
        {8192, 0, 0.75, 1.0},
        {0, 8192, 0.75, 0.75},
        {16384, 8192, 24576.0 * 0.5 / 32768.0, (24576.0 + 8192.0 * 0.5) / 32768.0},
        {-16384, 16384, (16384.0 + 16384.0 * 0.5) / 32768.0, 16384.0 * 0.5 / 32768.0},
        {-32768, 16384, 1.0, 0.0},
    };
    // With m = 32768 - amount and o = pan / 32768, the side panned to gets (m + amount * |o|) /
    // 32768 and the other m * (1 - |o|) / 32768. Pan 16384 with amount 8192 gives m = 24576, so
    // left 0.375 and right 0.875.
    for (const Row& r : rows) {
        Fill(buffers_[0].data());
        stage_.ts_Buffer = buffers_[0].data();
        track_.si_Pan = r.pan;
        track_.si_Rt.tr_PanLawAmount = r.amount;
        ASSERT_EQ(1, TrackPanStage(&stage_)) << r.pan << " " << r.amount;
        // The record now names the alternate buffer, so a following stage reads the panned
        // samples; the next row has to point it back.
        ASSERT_EQ(buffers_[1].data(), stage_.ts_Buffer);
        // The alternate buffer was never filled before kOffset, so ExpectBlock, which wants the
        // input there, does not fit.
        for (int32_t i = kOffset; i < kFrames + kOffset; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                const double w = Cut(In(i, ch) * (ch ? r.right : r.left));
                if (Is16()) ASSERT_EQ(w, Get(buffers_[1].data(), i, ch)) << r.pan << " " << r.amount << " " << i;
                else ASSERT_NEAR(w, Get(buffers_[1].data(), i, ch), 1e-6) << r.pan << " " << r.amount << " " << i;
            }
    }
}

// Pan and amount are both zero from SetUp, so both gains are 1 and the stage makes no copy
// although an alternate buffer is available.
TEST_P(TrackStages, CentreWithoutAmountStaysInPlace) {
    ASSERT_EQ(0, TrackPanStage(&stage_));
    EXPECT_EQ(buffers_[0].data(), stage_.ts_Buffer);
    ExpectBlock(buffers_[0].data(), [&](int32_t i, int32_t ch) { return In(i, ch); }, "centre");
}

// The expected order is channel mode, then inverts, then cross-feed. All of it happens in place
// even with an alternate buffer at hand.
TEST_P(TrackStages, ChannelModesInvertsAndCrossFeed) {
    struct Row { int32_t mode; float width; };
    for (const Row r : {Row{1, 0}, Row{2, 0}, Row{3, 0}, Row{4, 0}, Row{8, 0}, Row{3 | 4, 0}, Row{0, 0.25f},
                        Row{1 | 8, -0.5f}}) {
        Fill(buffers_[0].data());
        stage_.ts_Buffer = buffers_[0].data();
        track_.si_Rt.tr_ChannelMode = r.mode;
        track_.si_Rt.tr_CrossFeed = r.width;
        ASSERT_EQ(0, TrackPanStage(&stage_));
        ExpectBlock(buffers_[0].data(), [&](int32_t i, int32_t ch) {
            double l = In(i, 0), rr = In(i, 1);
            // The low two bits form one value: 1 copies left to right, 2 right to left, 3 swaps.
            // Bits 4 and 8 then negate left and right, so 3 | 4 negates what was the right
            // channel.
            if ((r.mode & 3) == 1) rr = l;
            if ((r.mode & 3) == 2) l = rr;
            if ((r.mode & 3) == 3) std::swap(l, rr);
            if (r.mode & 4) l = -l;
            if (r.mode & 8) rr = -rr;
            if (r.width == 0.0f) return ch ? rr : l;
            if (Is16()) {
                // Width 0.25 gives b = -8191 after the cut. With left 10755 and right -16956, the
                // right side adds floor(-2688.42) = -2689 and becomes -19645. Both sides use the
                // values from before the feed.
                const int32_t b = int32_t(double(r.width) * -32767.0);
                return ch ? std::clamp(rr + std::floor(l * b / 32768.0), -32768.0, 32767.0)
                          : std::clamp(l + std::floor(rr * b / 32768.0), -32768.0, 32767.0);
            }
            return ch ? rr - double(r.width) * l : l - double(r.width) * rr;
        }, std::to_string(r.mode).c_str());
    }
}

// The envelope runs between implicit points at 0 and at the project length that hold the
// track's level; in between the gain follows (value + 32768) / 65535 frame by frame.
TEST_P(TrackStages, VolumeEnvelopeAcrossItsPoints) {
    // The level also sets the implicit end points, hence the 20000 at both ends of the reference
    // curve below.
    track_.si_Volume = 20000;
    track_.si_Rt.tr_Flags = kTrackVolumeEnvelope;
    project_.pi_Length = 2000;
    // Two points share position 1180, which makes a jump from -32768 to 10000.
    const int32_t pts[][2] = {{1030, 0}, {1100, 32767}, {1180, -32768}, {1180, 10000}, {1250, 32767}};
    for (auto& p : pts) InsertEnvelopePointSorted(&track_.si_RubberBands[0], p[0], p[1], 0, 1.0);
    // The block covers project frames 1000 to 1299 and so passes every point; its first frame lies
    // inside the ramp that began at 0.
    stage_.ts_Position = 1000;
    TrackVolumeStage(&stage_, 0);
    auto value = [&](double x) {
        const double xs[] = {0, 1030, 1100, 1180, 1180, 1250, 2000};
        const double vs[] = {20000, 0, 32767, -32768, 10000, 32767, 20000};
        // The strict comparison skips the zero-length segment at 1180, so the later point's 10000
        // holds there and nothing divides by zero. At x = 1000 the value is 20000 - 20000 * 1000 /
        // 1030, about 582.5.
        for (int k = 1; k < 7; ++k)
            if (x < xs[k]) return vs[k - 1] + (vs[k] - vs[k - 1]) * (x - xs[k - 1]) / (xs[k] - xs[k - 1]);
        return 20000.0;
    };
    ExpectBlock(buffers_[0].data(), [&](int32_t i, int32_t ch) {
        return Cut(In(i, ch) * ((value(1000 + i - kOffset) + 32768.0) / 65535.0));
    }, "volume envelope");
}

TEST_P(TrackStages, PanEnvelopeCrossesTheCentre) {
    // Envelope values run opposite to si_Pan: the implicit ends are -3000 for a pan of 3000, and
    // the reference negates the curve.
    track_.si_Pan = 3000;
    track_.si_Rt.tr_Flags = kTrackPanEnvelope;
    for (const int32_t amount : {0, 12000}) {
        Fill(buffers_[0].data());
        stage_.ts_Buffer = buffers_[0].data();
        track_.si_Rt.tr_PanLawAmount = amount;
        // The list is emptied and set up again for the second amount, otherwise it would hold each
        // point twice.
        FreeRubberList(&track_.si_RubberBands[1]);
        ListInitUnlocked(&track_.si_RubberBands[1].rb_Points, &track_.si_RubberBands[1].rb_Count);
        InsertEnvelopePointSorted(&track_.si_RubberBands[1], 100, -16000, 0, 1.0);
        InsertEnvelopePointSorted(&track_.si_RubberBands[1], 250, 30000, 0, 1.0);
        project_.pi_Length = 1000;
        ASSERT_EQ(1, TrackPanStage(&stage_));
        // The curve rises from -16000 to 30000 between 100 and 250, so pan changes sign near frame
        // 152 and both branches of the law are used within one block.
        auto pan = [&](double x) {
            double v;
            if (x < 100) v = -3000 + (-16000 + 3000) * x / 100.0;
            else if (x < 250) v = -16000 + 46000 * (x - 100) / 150.0;
            else v = 30000 + (-3000 - 30000) * (x - 250) / 750.0;
            return std::clamp(-v, -32768.0, 32767.0);
        };
        for (int32_t i = kOffset; i < kFrames + kOffset; ++i) {
            const double p = pan(i - kOffset), o = p / 32768.0, m = 32768.0 - amount;
            double gl, gr;
            if (amount == 0) {
                gl = p > 0 ? (32768.0 - p) / 32768.0 : 1, gr = p < 0 ? (p + 32768.0) / 32768.0 : 1;
            } else {
                // At frame 50 the pan is 9500; with amount 12000, m is 20768, giving about 0.45
                // left and 0.74 right.
                gl = p >= 0 ? m * (1 - o) / 32768.0 : (m + amount * -o) / 32768.0;
                gr = p >= 0 ? (m + amount * o) / 32768.0 : m * (1 + o) / 32768.0;
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                const double w = Cut(In(i, ch) * (ch ? gr : gl));
                if (Is16()) ASSERT_EQ(w, Get(buffers_[1].data(), i, ch)) << amount << " " << i;
                else ASSERT_NEAR(w, Get(buffers_[1].data(), i, ch), 1e-6) << amount << " " << i;
            }
        }
    }
}

// The gains are passed in directly, without a track or published surround state. The sixth gain
// takes no part in the expected result, although two rows set it to 0.9.
TEST_P(TrackStages, MatrixEncodingGains) {
    struct Row { float k[6]; bool withS; };
    const Row rows[] = {
        {{1, 1, 0, 0, 0, 0}, true},           // front only: unchanged
        {{0, 0, 0, 0, 1, 0}, true},           // centre: 0.7 on both
        {{0.5f, 0.5f, 1, 1, 0, 0}, true},     // rear: -0.7 S left, +0.7 S right
        {{0.25f, 0.75f, 0.4f, 0.2f, 0.3f, 0.9f}, true},
        {{0.25f, 0.75f, 0.4f, 0.2f, 0.3f, 0.9f}, false},
    };
    std::vector<float> s(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) s[i] = float((i % 17) * 900 - 7000) / (Is16() ? 1.0f : 32768.0f);
    for (const Row& r : rows) {
        Fill(buffers_[0].data());
        // The encoder takes no offset, so the pointer itself skips the leading frames, at 4 or 8
        // bytes each.
        uint8_t* block = buffers_[0].data() + size_t(kOffset) * (Is16() ? 4 : 8);
        MatrixEncodeWithGains(r.k, block, kFrames, s.data(), r.withS);
        // The rear gains are averaged before the 0.7. The fourth row gives a = 0.21 and b = 0.21,
        // so left is scaled by 0.46 and right by 0.96; with withS off, S must add nothing although
        // it is passed.
        const double a = 0.7 * (double(r.k[2]) + r.k[3]) / 2.0, b = 0.7 * r.k[4];
        ExpectBlock(buffers_[0].data(), [&](int32_t i, int32_t ch) {
            const double si = r.withS ? s[size_t(i - kOffset)] : 0.0;
            return ch ? Cut((r.k[1] + b) * In(i, 1) + a * si) : Cut((r.k[0] + b) * In(i, 0) - a * si);
        }, "matrix");
    }
}

// S = L + R through the track's filter sections; a silent block leaves the filter state alone.
TEST_P(TrackStages, MatrixChannelFiltersOnlyWhatSounds) {
    ASSERT_EQ(1, AllocMatrixScratch(&PlaybackMixContext(), kFrames + kOffset));
    EqBandFilter& f = track_.si_Rt.tr_SurroundFilters[0];
    f.eq_InGain = 0.5f, f.eq_A = 0.25f, f.eq_B = -0.125f, f.eq_SumWeight = 1.0f, f.eq_DiffWeight = 0.5f;
    // A non-zero history makes a wrongly cleared or skipped state visible in the first outputs.
    f.eq_XL1 = 0.01f, f.eq_YL1 = -0.02f;
    const EqBandFilter before = f;
    std::vector<uint8_t> silent(size_t(kFrames) * 8, 0);
    // Lengths and offsets are in samples over both channels: 2 * kFrames is 300 frames. Zero
    // matrix frames afterwards tell that there is no S for this block.
    PrepareMatrixChannel(&track_, silent.data(), 0, 2 * kFrames, 0);
    EXPECT_EQ(0, PlaybackMixContext().mc_MatrixFrames);
    EXPECT_EQ(0, std::memcmp(&before, &f, sizeof f));

    // Sections 1..3 pass their input through: x + y and x - y weighted a half each.
    for (int32_t k = 1; k < 4; ++k) {
        EqBandFilter& p = track_.si_Rt.tr_SurroundFilters[k];
        p = EqBandFilter{};
        // With eq_A and eq_B zero, y is just x from two samples earlier; the halves of x + y and x
        // - y add up to x again, so section 0 alone shapes the output.
        p.eq_InGain = 1.0f, p.eq_SumWeight = 0.5f, p.eq_DiffWeight = 0.5f;
    }
    PrepareMatrixChannel(&track_, buffers_[0].data(), 0, 2 * kFrames, 2 * kOffset);
    ASSERT_EQ(kFrames, PlaybackMixContext().mc_MatrixFrames);
    const float* out = static_cast<const float*>(PlaybackMixContext().mc_MatrixFloat);
    double x1 = before.eq_XL1, x2 = 0, y1 = before.eq_YL1, y2 = 0;
    for (int32_t i = 0; i < kFrames; ++i) {
        // In 16-bit the sum saturates before the filter; two channels at 18000 would enter as
        // 32767.
        const double sum = Is16() ? std::clamp(In(kOffset + i, 0) + In(kOffset + i, 1), -32768.0, 32767.0)
                                  : In(kOffset + i, 0) + In(kOffset + i, 1);
        const double x = 0.5 * sum;
        // A second-order all-pass step with A = 0.25 and B = -0.125. The first 16-bit frame has
        // sum -6201, so x = -3100.5, y is about -775.13 and the output about -5038.31.
        const double y = 0.25 * x - 0.125 * x1 + x2 + 0.125 * y1 - 0.25 * y2;
        // The older values move first; the other order would lose them.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        const double want = (x + y) + 0.5 * (x - y);
        // The output is float in both formats, and in 16-bit its values run to thousands, so the
        // tolerance grows with the value.
        ASSERT_NEAR(want, out[i], 1e-5 * std::fabs(want) + 1e-6) << i;
    }
    EXPECT_NE(before.eq_XL1, f.eq_XL1);
    // TearDown overwrites the context without freeing this scratch, so the test releases it here.
    FreeMatrixScratch(&PlaybackMixContext());
}

TEST_P(TrackStages, SurroundDistributionIntoThePairs) {
    // Every speaker at the source: the law's gain is its output volume, the LFE's the track's
    // LFE volume.
    static const float k[6] = {0.5f, 0.25f, 0.75f, 0.125f, 0.6f, 0.3f};
    PublishSurround([](SurroundLayout& l, TrackPannerFields& tp) {
        for (int32_t i = 0; i < 5; ++i) l.sl_X[i] = 500, l.sl_Y[i] = 300, l.sl_SpeakerOutputVolume[i] = k[i];
        tp.XSourcePositionStatic[0] = 500, tp.YSourcePositionStatic[0] = 300;
        tp.LfeTrackVolume = k[5];
    });
    // With -1 for both coordinates the gains are those of the static source position set above.
    // They match k bit for bit, so the formulas below may use k directly.
    float published[6];
    ASSERT_EQ(GetTrackSurroundGains(&track_, -1, -1, published), 1);
    ASSERT_EQ(0, std::memcmp(published, k, sizeof k));
    // A delay past the span puts the whole block into the next-span buffers at (delay - n) on.
    for (const int32_t delay : {3, 45})
    for (const uint32_t master : {0x600u, 0x200u}) {
        SCOPED_TRACE(delay);
        // Needed on every pass, because the centre and LFE output replaces the track's own
        // samples.
        Fill(buffers_[0].data());
        project_.pi_Master.ms_Flags = master;
        const int32_t n = 40, off = 2;
        std::vector<uint8_t> pairs[4];
        for (auto& p : pairs) p.assign(size_t(n + off + delay) * 8, 0);
        // Slots 1 and 2 take the front and back pair of this span, 4 and 5 those of the next. The
        // remaining two stay null, as centre and LFE go back into the track's buffer.
        void* pb[6] = {nullptr, pairs[0].data(), pairs[1].data(), nullptr, pairs[2].data(), pairs[3].data()};
        RenderCursor cursor{};
        cursor.rc_Project = &project_;
        DistributeSurround(&cursor, &track_, buffers_[0].data(), 0, n, off, 0, pb, delay);
        auto pairWant = [&](int32_t buffer, int32_t frame, int32_t ch) {
            // Frame i of the block lands at i + delay: this span's segment, then the next one.
            const bool next = buffer >= 2;
            // This span's buffers start at off, the next span's at 0. With delay 3, frames 0 to 36
            // land at 5 to 41 here and 37 to 39 at 0 to 2 of the next; with delay 45 all 40 land
            // at 5 to 44 there.
            const int32_t i = next ? frame + n - delay : frame - off - delay;
            if (i < 0 || i >= n || (next ? frame >= delay : i + delay >= n)) return 0.0;
            // The back pair is written just when bit 0x400 of the master flags is set; otherwise
            // it must stay zero.
            if ((buffer & 1) && !(master & 0x400)) return 0.0;
            const double g = k[(buffer & 1) * 2 + ch];
            return Cut(In(off + i, ch) * g);
        };
        for (int32_t b = 0; b < 4; ++b)
            for (int32_t fr = 0; fr < n + off + delay; ++fr)
                for (int32_t ch = 0; ch < 2; ++ch) {
                    const double w = pairWant(b, fr, ch), got = Get(pairs[b].data(), fr, ch);
                    if (Is16()) ASSERT_EQ(w, got) << b << " " << fr << " " << ch;
                    else ASSERT_NEAR(w, got, 1e-6) << b << " " << fr << " " << ch;
                }
        for (int32_t i = off; i < off + n; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                // Left carries the centre and right the LFE, both from the mean of the two inputs
                // and without the delay.
                const double w = Cut(k[4 + ch] * ((In(i, 0) + In(i, 1)) / 2.0));
                if (Is16()) ASSERT_EQ(w, Get(buffers_[0].data(), i, ch)) << i;
                else ASSERT_NEAR(w, Get(buffers_[0].data(), i, ch), 1e-6) << i;
            }
    }
}

// Along the pan envelope the panner's gains are taken at every point and ramped between.
TEST_P(TrackStages, SurroundGainsFollowThePanEnvelope) {
    // The five speakers of the standard layout, so every gain moves with the source.
    PublishSurround([](SurroundLayout& l, TrackPannerFields& tp) {
        const int32_t x[5] = {0, 1000, 0, 1000, 500}, y[5] = {0, 0, 666, 666, 0};
        for (int32_t i = 0; i < 5; ++i) l.sl_X[i] = x[i], l.sl_Y[i] = y[i];
        tp.LfeTrackVolume = 0.125f;
    });
    project_.pi_Length = 1000;
    project_.pi_Master.ms_Flags = 0x600;
    // Band 1 moves the source in x and band 19 in y; their points interleave, so each axis has to
    // be evaluated at the other's points too.
    InsertEnvelopePointSorted(&track_.si_RubberBands[1], 100, -32768, 0, 1.0);
    InsertEnvelopePointSorted(&track_.si_RubberBands[1], 200, 32767, 0, 1.0);
    InsertEnvelopePointSorted(&track_.si_RubberBands[19], 150, 32767, 0, 1.0);
    const int32_t n = kFrames, delay = 2;
    std::vector<uint8_t> pairs[4];
    for (auto& p : pairs) p.assign(size_t(n + kOffset) * 8, 0);
    void* pb[6] = {nullptr, pairs[0].data(), pairs[1].data(), nullptr, pairs[2].data(), pairs[3].data()};
    SurroundEnvelopePan(&project_, &track_, buffers_[0].data(), kOffset, 0, n, nullptr, 0, pb, delay);
    // Envelope values with the implicit ends (0 and the project length at the defaults).
    auto lerp = [](double x, double x0, double v0, double x1, double v1) { return v0 + (v1 - v0) * (x - x0) / (x1 - x0); };
    auto panX = [&](double x) {
        const double v = x < 100 ? lerp(x, 0, 0, 100, -32768) : x < 200 ? lerp(x, 100, -32768, 200, 32767)
                                                                        : lerp(x, 200, 32767, 1000, 0);
        // The x axis is reversed: -32768 maps to 1000 and 32767 to 0, while panY maps 32767 to
        // 1000.
        return std::clamp(double(std::lround((32768.0 - v) / 65536.0 * 1000.0)), 0.0, 1000.0);
    };
    auto panY = [&](double x) {
        const double v = x < 150 ? lerp(x, 0, 0, 150, 32767) : lerp(x, 150, 32767, 1000, 0);
        return std::clamp(double(std::lround((v + 32768.0) / 65536.0 * 1000.0)), 0.0, 1000.0);
    };
    // The points of both bands merged, plus the block's ends. The gains are computed at these
    // frames alone.
    const double breaks[] = {0, 100, 150, 200, double(n)};
    auto gains = [&](double t, double* k) {
        int32_t s = 0;
        while (t >= breaks[s + 1]) ++s;
        // Gains, not positions, are interpolated. Frame 125 is halfway from 100 to 150, so it
        // takes the mean of the gains at (1000, 833) and (500, 1000).
        const double a = breaks[s], b = breaks[s + 1], u = (t - a) / (b - a);
        float ka[6], kb[6];
        GetTrackSurroundGains(&track_, int32_t(panX(a)), int32_t(panY(a)), ka);
        GetTrackSurroundGains(&track_, int32_t(panX(b)), int32_t(panY(b)), kb);
        for (int32_t j = 0; j < 6; ++j) k[j] = ka[j] + (double(kb[j]) - ka[j]) * u;
    };
    // The ramped gains may move a cut 16-bit sample by one unit, so this test does not ask for
    // exact equality there.
    const double tol = Is16() ? 1.0 : 1e-6;
    for (int32_t i = 0; i < n; ++i) {
        double k[6];
        gains(i, k);
        const double l = In(kOffset + i, 0), r = In(kOffset + i, 1), mono = (l + r) / 2.0;
        const int32_t j = i + delay;
        // With a delay of 2 the last two frames of the block, 298 and 299, fall into the next
        // span's buffers at 0 and 1.
        const int32_t cur = j < n ? 0 : 2, frame = j < n ? kOffset + j : j - n;
        for (int32_t ch = 0; ch < 2; ++ch) {
            const double x = ch ? r : l;
            ASSERT_NEAR(Cut(x * k[ch]), Get(pairs[cur].data(), frame, ch), tol) << "front " << i;
            ASSERT_NEAR(Cut(x * k[2 + ch]), Get(pairs[cur + 1].data(), frame, ch), tol) << "back " << i;
            ASSERT_NEAR(Cut(mono * k[4 + ch]), Get(buffers_[0].data(), kOffset + i, ch), tol) << "centre " << i;
        }
    }
}

TEST_P(TrackStages, StagesAllocateNothing) {
    track_.si_Volume = 1000;
    track_.si_Pan = -5000;
    track_.si_Rt.tr_CrossFeed = 0.2f;
    track_.si_Rt.tr_Flags = kTrackVolumeEnvelope;
    // Points and scratch are allocated before counting starts, as they are preparation and not
    // part of the stages.
    InsertEnvelopePointSorted(&track_.si_RubberBands[0], 10000, 0, 0, 1.0);
    ASSERT_EQ(1, AllocMatrixScratch(&PlaybackMixContext(), kFrames));
    g_Allocations = 0;
    t_Counted = g_Counting = true;
    for (int32_t k = 0; k < 300; ++k) {
        stage_.ts_Buffer = buffers_[k & 1].data();
        // Positions run to 89700, inside the project's 100000 frames, and the 34th block, from
        // 9900, crosses the envelope point at 10000.
        stage_.ts_Position = k * kFrames;
        TrackVolumeStage(&stage_, 1);
        TrackVolumeStage(&stage_, 0);
        TrackPanStage(&stage_);
        PrepareMatrixChannel(&track_, stage_.ts_Buffer, 0, 2 * kFrames, 2 * kOffset);
        MatrixEncodeSurround(&track_, stage_.ts_Buffer, 0, 2 * kFrames, 2 * kOffset);
    }
    // Counting stops before the check, since gtest may allocate on its own.
    t_Counted = g_Counting = false;
    EXPECT_EQ(0, g_Allocations.load());
    FreeMatrixScratch(&PlaybackMixContext());
}

// The format's name becomes the test's suffix, so it has to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Track, TrackStages, ::testing::Values(Fmt{true, "Mix16"}, Fmt{false, "MixFloat"}),
                         [](const ::testing::TestParamInfo<Fmt>& i) { return std::string(i.param.name); });

} // namespace
