// The real-time equalizer: its four kernels and the paired peak path against the bands'
// transfer functions evaluated directly in double precision, flat blocks untouched, the output
// gain, the track's redesign reaching the render whole, the band design of the hosts, and
// the objects' on-demand blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <iterator>
#include <random>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "DSP/equalizers/EqDesign.h"
#include "core/FastMem.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtHandoff.h"
#include "core/RtRecords.h"
#include "core/TestEnv.h"
#include "engine/render/EffectMeterWindow.h"
#include "engine/render/RtEqualizer.h"
#include "engine/render/VipMix.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

thread_local int64_t t_Allocations = 0;
thread_local bool t_Counting = false;
const bool g_Hooked = (kortest::SetAllocationHook([] {
                           if (t_Counting) ++t_Allocations;
                       }),
                       true);

constexpr int32_t kRate = 44100;

// One band as a direct-form-I filter in double: b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2,
// built from the designed words by the band's transfer function.
struct DirectFilter {
    double b[3] = {}, a[3] = {1, 0, 0};
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    bool peak = false, shelfOrPass = false;

    static DirectFilter Of(const EqBandFilter& f, int32_t type) {
        const double c0 = f.eq_InGain, c1 = f.eq_Unused1, c2 = f.eq_A, c3 = f.eq_B, c4 = f.eq_SumWeight,
                     c5 = f.eq_DiffWeight;
        DirectFilter d;
        if (type == 4 || type == 5) {
            d.b[0] = c0, d.b[1] = c1, d.b[2] = c2, d.a[1] = c4, d.a[2] = c5;
            d.shelfOrPass = true;
        } else if (type == 1 || type == 2) {
            // First-order shelf: u = c0 x, then (g0 + g1 z^-1) / (1 + c1 z^-1).
            double g0, g1;
            if (type == 1) {
                const double t = (c1 + 1) * c2 / 2;
                g0 = 1 + t, g1 = c1 + t;
            } else {
                g0 = c2 * (1 - c1) / 2 + 1, g1 = c1 + c2 * (c1 - 1) / 2;
            }
            d.b[0] = c0 * g0, d.b[1] = c0 * g1, d.a[1] = c1;
            d.shelfOrPass = true;
        } else {
            // Peak: c0 [(c4 + c5) + (c4 - c5) A(z)], A the all-pass (c2 + c3 z^-1 + z^-2) / (1 + c3 z^-1 + c2 z^-2).
            const double p = c4 + c5, q = c4 - c5;
            d.b[0] = c0 * (p + q * c2), d.b[1] = c0 * (p * c3 + q * c3), d.b[2] = c0 * (p * c2 + q);
            d.a[1] = c3, d.a[2] = c2;
            d.peak = true;
        }
        return d;
    }
    double Step(int32_t ch, double x) {
        const double y = b[0] * x + b[1] * x1[ch] + b[2] * x2[ch] - a[1] * y1[ch] - a[2] * y2[ch];
        x2[ch] = x1[ch], x1[ch] = x, y2[ch] = y1[ch], y1[ch] = y;
        return y;
    }
};

double Saturate16(double v, bool round) {
    v = round ? std::nearbyint(v) : std::trunc(v);
    return std::fmin(std::fmax(v, -32768.0), 32767.0);
}

struct BandCase {
    const char* name;
    std::vector<EqBand> bands;  // up to four; the rest are flat peaks
    float outputGainDb;
    int32_t channels;
    double floatTolerance = 2e-6;  // the pass kernel's direct form II carries its noise gain
};

// The four bands of a case designed at 44100 Hz.
struct Block {
    EqBand bands[4];
    EqBandFilter states[4];
    explicit Block(const BandCase& c) {
        InitEqBands(bands, 4);
        for (size_t i = 0; i < c.bands.size(); ++i) bands[i] = c.bands[i];
        std::memset(states, 0, sizeof states);
        DesignEqBandsAt(bands, states, 4, kRate);
    }
};

bool Runs(const EqBand& b) { return b.eb_Type == 4 || b.eb_Type == 5 || b.eb_GainDb != 0.0f; }
bool Paired(const EqBand& b) { return b.eb_Type != 1 && b.eb_Type != 2 && b.eb_Type != 4 && b.eb_Type != 5; }

// The reference output of one case over the whole signal, in the order the block runs its
// bands: with the paired path the peaks run after the others, two at a time, the first of a
// pair handing its limited (not rounded) value to the second.
std::vector<double> Reference(const Block& blk, const std::vector<double>& in, int32_t frames, int32_t channels,
                              float outputGainDb, bool sixteen, bool paired) {
    std::vector<DirectFilter> f;
    for (int32_t i = 0; i < 4; ++i) f.push_back(DirectFilter::Of(blk.states[i], blk.bands[i].eb_Type));
    std::vector<int32_t> order, peaks;
    for (int32_t i = 0; i < 4; ++i) {
        if (!Runs(blk.bands[i])) continue;
        if (paired && Paired(blk.bands[i])) peaks.push_back(i);
        else order.push_back(i);
    }
    std::vector<double> out = in;
    const int32_t lanes = channels == 2 ? 2 : 1;
    for (int32_t n = 0; n < frames; ++n)
        for (int32_t ch = 0; ch < lanes; ++ch) {
            double v = out[size_t(2 * n + ch)];
            for (int32_t i : order) {
                v = f[size_t(i)].Step(ch, v);
                if (sixteen) v = Saturate16(v, f[size_t(i)].peak);
            }
            for (size_t k = 0; k < peaks.size(); ++k) {
                v = f[size_t(peaks[k])].Step(ch, v);
                const bool firstOfPair = k % 2 == 0 && k + 1 < peaks.size();
                if (sixteen) v = firstOfPair ? std::fmin(std::fmax(v, -32768.0), 32767.0) : Saturate16(v, true);
            }
            out[size_t(2 * n + ch)] = v;
        }
    if (std::fabs(outputGainDb) > 0.0001f) {
        const double factor = std::trunc(std::pow(10.0, outputGainDb * 0.05) * 65535.1);
        for (int32_t n = 0; n < frames; ++n)
            for (int32_t ch = 0; ch < lanes; ++ch) {
                double& v = out[size_t(2 * n + ch)];
                v = sixteen ? std::fmin(std::fmax(std::floor(v * factor / 65536.0), -32768.0), 32767.0)
                            : v * factor / 65535.0;
            }
    }
    return out;
}

// A signal that touches the whole band: two tones and a deterministic noise, both channels
// different, at about a third of full scale.
std::vector<double> Signal(int32_t frames, double full) {
    std::vector<double> s(size_t(2 * frames));
    uint32_t r = 12345;
    for (int32_t n = 0; n < frames; ++n)
        for (int32_t ch = 0; ch < 2; ++ch) {
            r = r * 1664525u + 1013904223u;
            const double noise = (double(r >> 8) / double(1 << 24) - 0.5) * 0.2;
            const double v = 0.15 * std::sin(0.031 * n * (ch + 1)) + 0.1 * std::sin(0.9 * n + ch) + noise;
            s[size_t(2 * n + ch)] = full == 1.0 ? v : std::trunc(v * full);
        }
    return s;
}

const std::vector<BandCase>& Cases() {
    static const std::vector<BandCase> cases = {
        {"peak", {{6.0f, 1000.0f, 1.0f, 0}}, 0.0f, 2},
        {"low shelf cut", {{-8.0f, 300.0f, 1.0f, 1}}, 0.0f, 2},
        {"high shelf boost", {{5.0f, 6000.0f, 1.0f, 2}}, 0.0f, 2},
        {"tangent peak", {{-10.0f, 2500.0f, 2.0f, 3}}, 0.0f, 2},
        {"low pass at 0 dB", {{0.0f, 8000.0f, 1.0f, 4}}, 0.0f, 2},
        {"high pass", {{3.0f, 150.0f, 1.0f, 5}}, 0.0f, 2, 1e-4},
        {"four bands, two peaks paired",
         {{4.0f, 500.0f, 1.0f, 0}, {-3.0f, 8000.0f, 1.0f, 2}, {-6.0f, 3000.0f, 2.0f, 0}, {0.0f, 12000.0f, 1.0f, 4}},
         0.0f,
         2},
        {"three peaks and output gain",
         {{4.0f, 500.0f, 1.0f, 0}, {-5.0f, 2000.0f, 1.5f, 3}, {3.0f, 7000.0f, 1.0f, 0}},
         3.5f,
         2},
        {"one channel", {{6.0f, 1000.0f, 1.0f, 0}, {-4.0f, 400.0f, 1.0f, 1}}, -2.0f, 1},
    };
    return cases;
}

class RtEqualizer : public ::testing::Test {
protected:
    kortest::GlobalScope global_;
    void SetUp() override {
        kortest::ResetServices();
        PlaybackRunning = 0;
        ThreadClipCounters() = MixClipCounters{};
    }
    void TearDown() override { PlaybackRunning = 0; }
};

// Three buffers in a row, so the history carries across calls.
template <typename S>
std::vector<S> RunThreeBuffers(Block& blk, std::vector<S> buffer, int32_t frames, int32_t channels, float gain) {
    const int32_t pieces[3] = {frames / 3, frames / 3, frames - 2 * (frames / 3)};
    S* p = buffer.data();
    for (int32_t n : pieces) {
        if constexpr (std::is_same_v<S, float>) RunEqBlockFloat(blk.states, blk.bands, 4, p, n, channels, gain);
        else RunEqBlock16(blk.states, blk.bands, 4, p, n, channels, gain);
        p += 2 * n;
    }
    return buffer;
}

TEST_F(RtEqualizer, KernelsFollowTheBandsTransferFunctions) {
    constexpr int32_t kFrames = 771;
    for (const BandCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        const bool paired = WidePathsOn() && c.channels == 2;
        {
            Block blk(c);
            const std::vector<double> in = Signal(kFrames, 1.0);
            const std::vector<double> ref = Reference(blk, in, kFrames, c.channels, c.outputGainDb, false, paired);
            const std::vector<float> out =
                RunThreeBuffers(blk, std::vector<float>(in.begin(), in.end()), kFrames, c.channels, c.outputGainDb);
            double worst = 0;
            for (size_t i = 0; i < out.size(); ++i) worst = std::fmax(worst, std::fabs(out[i] - ref[i]));
            EXPECT_LT(worst, c.floatTolerance) << "float";
            if (c.channels != 2) {
                for (int32_t n = 0; n < kFrames; ++n) ASSERT_EQ(out[size_t(2 * n + 1)], float(in[size_t(2 * n + 1)]));
            }
        }
        {
            Block blk(c);
            const std::vector<double> in = Signal(kFrames, 32767.0);
            const std::vector<double> ref = Reference(blk, in, kFrames, c.channels, c.outputGainDb, true, paired);
            std::vector<int16_t> buffer(in.size());
            for (size_t i = 0; i < in.size(); ++i) buffer[i] = int16_t(in[i]);
            const std::vector<int16_t> out = RunThreeBuffers(blk, buffer, kFrames, c.channels, c.outputGainDb);
            // A value on a rounding edge may fall the other way; behind further bands and the
            // output gain that step grows by their gain.
            const double gain = c.outputGainDb != 0.0f ? std::pow(10.0, c.outputGainDb * 0.05) : 1.0;
            const double step = (c.bands.size() > 1 ? 2.0 : 1.0) * gain + (c.outputGainDb != 0.0f ? 1.0 : 0.0);
            int32_t off = 0;
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_LE(std::fabs(out[i] - ref[i]), step) << "16-bit sample " << i;
                off += out[i] != ref[i];
            }
            EXPECT_LT(off, int32_t(out.size()) / (c.floatTolerance > 2e-6 ? 4 : 20)) << "16-bit";
            if (c.channels != 2) {
                for (int32_t n = 0; n < kFrames; ++n) ASSERT_EQ(out[size_t(2 * n + 1)], buffer[size_t(2 * n + 1)]);
            }
        }
    }
}

TEST_F(RtEqualizer, FlatBlocksLeaveTheBufferBitIdentical) {
    // Designed with gain, then every gain back to 0 dB: the coefficients are not flat, the
    // block must not run them.
    Block blk(BandCase{"", {{6.0f, 500.0f, 1.0f, 0}, {-6.0f, 200.0f, 1.0f, 1}, {4.0f, 9000.0f, 1.0f, 2},
                            {-3.0f, 3000.0f, 1.0f, 3}}, 0.0f, 2});
    for (EqBand& b : blk.bands) b.eb_GainDb = 0.0f;
    const std::vector<double> s = Signal(300, 1.0);
    std::vector<float> f(s.begin(), s.end());
    const std::vector<float> fIn = f;
    RunEqBlockFloat(blk.states, blk.bands, 4, f.data(), 300, 2, 0.00005f);
    EXPECT_EQ(0, std::memcmp(f.data(), fIn.data(), f.size() * sizeof(float)));
    const std::vector<double> s16 = Signal(300, 32767.0);
    std::vector<int16_t> i16(s16.begin(), s16.end());
    const std::vector<int16_t> iIn = i16;
    RunEqBlock16(blk.states, blk.bands, 4, i16.data(), 300, 2, 0.0f);
    EXPECT_EQ(iIn, i16);
    // A pass band filters at 0 dB.
    blk.bands[2] = EqBand{0.0f, 2000.0f, 1.0f, 4};
    DesignEqBandsAt(blk.bands, blk.states, 4, kRate);
    RunEqBlock16(blk.states, blk.bands, 4, i16.data(), 300, 2, 0.0f);
    EXPECT_NE(iIn, i16);
}

TEST_F(RtEqualizer, SaturationIsCountedWhereThePartsSayAndNowhereElse) {
    struct Row {
        const char* name;
        EqBand band;
        float gainDb;
        int32_t channels;
        bool left, right, working;
    } rows[] = {
        {"peak boost", {12.0f, 14000.0f, 1.0f, 0}, 0.0f, 2, true, true, false},
        {"shelf boost", {12.0f, 8000.0f, 1.0f, 2}, 0.0f, 2, false, false, false},
        {"output gain", {0.0f, 1000.0f, 1.0f, 0}, 12.0f, 2, true, true, false},
        {"one channel's output gain", {0.0f, 1000.0f, 1.0f, 0}, 12.0f, 1, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ThreadClipCounters() = MixClipCounters{};
        Block blk(BandCase{"", {r.band}, 0.0f, 2});
        std::vector<int16_t> b(2 * 400);
        for (int32_t n = 0; n < 400; ++n) b[size_t(2 * n)] = b[size_t(2 * n + 1)] = int16_t(30000 * std::sin(2.0 * n));  // 14 kHz
        RunEqBlock16(blk.states, blk.bands, 4, b.data(), 400, r.channels, r.gainDb);
        EXPECT_EQ(r.left, ThreadClipCounters().left > 0);
        EXPECT_EQ(r.right, ThreadClipCounters().right > 0);
        EXPECT_EQ(r.working, ThreadClipCounters().working > 0);
        EXPECT_EQ(32767, *std::max_element(b.begin(), b.end()));
    }
}

TEST_F(RtEqualizer, ATrackRedesignReachesTheRenderWholeAtABufferBoundary) {
    TrackRtBlock track{};
    InitEqBands(track.tr_Equalizer.eq_Bands, 4);
    track.tr_Equalizer.eq_Bands[0] = EqBand{6.0f, 1000.0f, 1.0f, 0};
    SetEqBlockFlags(track.tr_Equalizer, kEqFlagMeters);
    EqBandFilter designed[4];
    std::memcpy(designed, track.tr_Equalizer.eq_States, sizeof designed);
    DesignEqBands(track.tr_Equalizer.eq_Bands, designed, 4);  // no play project: 44100 Hz

    PlaybackRunning = 1;
    DesignTrackEq(&track);
    EXPECT_EQ(0.0f, track.tr_Equalizer.eq_States[0].eq_InGain);  // not under the render's feet
    EXPECT_EQ(kEqFlagRedesign | kEqFlagMeters, EqBlockFlags(track.tr_Equalizer));

    // The main thread still writing: this buffer goes on with the old set.
    track.tr_PendingEqState = kHandoffWriting;
    std::vector<float> buffer(2 * 64, 0.25f);
    RunTrackEqFloat(&track, buffer.data(), 64, 2);
    EXPECT_EQ(0.0f, track.tr_Equalizer.eq_States[0].eq_InGain);
    EXPECT_TRUE(EqBlockFlags(track.tr_Equalizer) & kEqFlagRedesign);
    track.tr_PendingEqState = kHandoffReady;

    std::fill(buffer.begin(), buffer.end(), 0.25f);
    t_Counting = true;
    RunTrackEqFloat(&track, buffer.data(), 64, 2);
    t_Counting = false;
    EXPECT_EQ(0, t_Allocations);
    EXPECT_EQ(kEqFlagMeters, EqBlockFlags(track.tr_Equalizer));
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(designed[i].eq_InGain, track.tr_Equalizer.eq_States[i].eq_InGain);
        EXPECT_EQ(designed[i].eq_A, track.tr_Equalizer.eq_States[i].eq_A);
        EXPECT_EQ(designed[i].eq_DiffWeight, track.tr_Equalizer.eq_States[i].eq_DiffWeight);
    }
    EXPECT_NE(0.0f, track.tr_Equalizer.eq_States[0].eq_XL1);  // it filtered with the new set

    // Stopped: the design goes in at once.
    PlaybackRunning = 0;
    TrackRtBlock idle{};
    InitEqBands(idle.tr_Equalizer.eq_Bands, 4);
    idle.tr_Equalizer.eq_Bands[1].eb_GainDb = -4.0f;
    DesignTrackEq(&idle);
    EXPECT_NE(0.0f, idle.tr_Equalizer.eq_States[1].eq_InGain);
    EXPECT_FALSE(EqBlockFlags(idle.tr_Equalizer) & kEqFlagRedesign);
}

TEST_F(RtEqualizer, MetersMeasureBeforeAndAfterOnlyWhileTheWindowShowsThem) {
    auto* ms = static_cast<MasterSection*>(std::calloc(1, sizeof(MasterSection)));
    InitEqBands(ms->ms_Equalizer.eq_Bands, 4);
    ms->ms_Equalizer.eq_OutputGainDb = 6.0f;
    EffectMeter& in = EffectMeterWindow().input;
    EffectMeter& out = EffectMeterWindow().output;
    in.lastDb = out.lastDb = -100.0f;
    std::vector<float> b(2 * 32, 0.25f);
    for (int32_t open : {0, 1}) {
        EffectMeterWindow().open = open;
        SetEqBlockFlags(ms->ms_Equalizer, kEqFlagMeters * uint32_t(1 - open));  // bit 0 without the window
        RunMasterEqFloat(ms, b.data(), 32, 2);
        EXPECT_EQ(-100.0f, in.lastDb);
    }
    SetEqBlockFlags(ms->ms_Equalizer, kEqFlagMeters);
    std::fill(b.begin(), b.end(), 0.25f);
    RunMasterEqFloat(ms, b.data(), 32, 2);
    EXPECT_NEAR(20 * std::log10(0.25), in.lastDb, 1e-4);
    EXPECT_NEAR(20 * std::log10(0.25) + 6.0, out.lastDb, 1e-3);
    EffectMeterWindow().open = 0;
    std::free(ms);
}

TEST_F(RtEqualizer, TheTracksSecondBandSetResetsToItsDefaultDesign) {
    // The track block's defaults: the design of these four bands at 44100 Hz.
    const float expected[4][6] = {{0.550017f, -0.999999f, 0.971907f, -1.9719f, 0.909091f, 0.0909091f},
                                  {0.55f, -0.542547f, 0.514332f, -0.821596f, 0.909091f, 0.0909091f},
                                  {0.55f, -0.14552f, 0.000074973f, -0.145531f, 0.909091f, 0.0909091f},
                                  {0.55f, 0.411286f, 0.00000167829f, 0.411286f, 0.909091f, 0.0909091f}};
    TrackRtBlock track{};
    ProjektInfo* project = static_cast<ProjektInfo*>(std::calloc(1, sizeof(ProjektInfo)));
    project->pi_Rate = 44100;
    ResetTrackEqualizer(project, &track);
    std::free(project);
    EqBand bands[4];
    std::memcpy(bands, track.tr_TrackEqualizer + 176, sizeof bands);
    EXPECT_EQ(-20.0f, bands[0].eb_GainDb);
    EXPECT_EQ(7000.0f, bands[1].eb_FrequencyHz);
    EXPECT_EQ(3.0f, bands[1].eb_Width);
    for (int32_t i = 0; i < 8; ++i) {
        float words[15];
        std::memcpy(words, track.tr_TrackEqualizer + 192 + 15 * i, sizeof words);
        for (int32_t k = 0; k < 6; ++k)
            EXPECT_NEAR(expected[i / 2][k], words[k], 2e-4 * std::fmax(1.0, std::fabs(expected[i / 2][k])))
                << "state " << i << " word " << k;
    }
}

// A reset answers as a design of its bands would, whatever the blocks and the program's table
// held before: the same block words (histories and other words kept) and the same table after.
// Resets alike in a row, as a VIP's tracks are reset, take the last design; the reference here
// designs every time.
TEST_F(RtEqualizer, ResetsGiveWhatAFreshDesignGives) {
    static constexpr float kFrequencies[4] = {10.0f, 7000.0f, 10000.0f, 14000.0f};
    static constexpr float kQ[4] = {0.1f, 3.0f, 0.3f, 0.3f};
    static constexpr int32_t kTypes[] = {0, 1, 2, 3, 4, 5, 9};
    std::mt19937 random(11);
    auto* project = static_cast<ProjektInfo*>(std::calloc(1, sizeof(ProjektInfo)));
    int32_t types[4] = {0, 1, 2, 3};
    for (int32_t round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        project->pi_Rate = std::array<int32_t, 4>{44100, 48000, 22050, 0}[random() % 4];
        // Mostly runs of alike tracks; now and then other band types, or a table another design left.
        if (random() % 5 == 0)
            for (int32_t& t : types) t = kTypes[random() % std::size(kTypes)];
        if (random() % 7 == 0) {
            EqBand other{3.0f, float(100 + random() % 15000), 1.0f, kTypes[random() % std::size(kTypes)]};
            EqBandFilter block{};
            DesignEqBandsAt(&other, &block, 1, kRate);
        }
        if (random() % 13 == 0) {  // a preview's volume and band count, its bands left alike
            EqTable().count = 2;
            EqTable().volumeDb = -6.0f;
            EqTable().volume = 0.5f;
        }
        if (random() % 11 == 0) EqTable().resetPending = 1;  // a preview asked for clear histories
        TrackRtBlock track{};
        for (uint32_t& w : track.tr_TrackEqualizer) w = random();
        for (int32_t i = 0; i < 4; ++i) std::memcpy(track.tr_TrackEqualizer + 176 + 4 * i + 3, &types[i], 4);

        const EqDesignTable tableBefore = EqTable();
        EqBandFilter blocksBefore[kEqDesignBands];
        std::memcpy(blocksBefore, EqTableBlocks(), sizeof blocksBefore);
        EqBand bands[4];
        EqBandFilter want[4];
        for (int32_t i = 0; i < 4; ++i) {
            bands[i] = EqBand{-20.0f, kFrequencies[i], kQ[i], types[i]};
            std::memcpy(&want[i], track.tr_TrackEqualizer + 192 + 30 * i, sizeof want[i]);
        }
        DesignEqBandsAt(bands, want, 4, project->pi_Rate > 0 ? project->pi_Rate : 44100);
        const EqDesignTable tableWanted = EqTable();
        EqBandFilter blocksWanted[kEqDesignBands];
        std::memcpy(blocksWanted, EqTableBlocks(), sizeof blocksWanted);
        EqTable() = tableBefore;
        std::memcpy(EqTableBlocks(), blocksBefore, sizeof blocksBefore);

        ResetTrackEqualizer(project, &track);
        for (int32_t i = 0; i < 8; ++i)
            ASSERT_EQ(0, std::memcmp(&want[i / 2], track.tr_TrackEqualizer + 192 + 15 * i, sizeof want[0])) << "state " << i;
        const EqDesignTable& t = EqTable();
        ASSERT_EQ(tableWanted.count, t.count);
        ASSERT_EQ(0, std::memcmp(tableWanted.types, t.types, sizeof t.types));
        ASSERT_EQ(0, std::memcmp(tableWanted.bands, t.bands, sizeof t.bands));
        ASSERT_EQ(0, std::memcmp(tableWanted.lowPass, t.lowPass, sizeof t.lowPass));
        ASSERT_EQ(0, std::memcmp(tableWanted.highPass, t.highPass, sizeof t.highPass));
        ASSERT_EQ(tableWanted.volume, t.volume);
        ASSERT_EQ(0, std::memcmp(blocksWanted, EqTableBlocks(), sizeof blocksWanted));
    }
    std::free(project);
}

TEST_F(RtEqualizer, BandDesignRules) {
    // Gain 0 is a cut (width doubled) and flat: a peak's mix 1/2 and unit scale, a shelf's k 0.
    EqBand bands[7] = {{0.0f, 1000.0f, 1.0f, 0},  {0.0f, 1000.0f, 1.0f, 1},  {-6.0f, 30000.0f, 1.0f, 2},
                       {0.0f, 1000.0f, 1.0f, 4},  {0.0f, 5000.0f, 1.0f, 4}, {6.0f, 1000.0f, 2.0f, 0},
                       {-6.0f, 1000.0f, 2.0f, 0}};
    EqBandFilter s[7] = {};
    DesignEqBandsAt(bands, s, 7, kRate);
    EXPECT_FLOAT_EQ(0.5f, s[0].eq_SumWeight);
    EXPECT_NEAR(1.0f, s[0].eq_InGain, 0.01f);
    EXPECT_NEAR(std::exp(-6.28318f * 2000.0f / kRate), s[0].eq_A, 1e-6f);  // width 2f/Q
    EXPECT_EQ(0.0f, s[1].eq_A);
    // A shelf above 0.45 of the rate is designed there.
    const float v = std::pow(10.0f, -0.3f), t = std::tan(0.5f * 6.28318f * 0.45f);
    EXPECT_NEAR((v * t - 1) / (v * t + 1), s[2].eq_Unused1, 1e-5f);
    // Two low passes in one pass both take the later one's set.
    EXPECT_EQ(s[3].eq_InGain, s[4].eq_InGain);
    EXPECT_EQ(s[3].eq_SumWeight, s[4].eq_SumWeight);
    // Seven bands are a pass of five and a pass of two: the last two as if designed alone.
    EqBandFilter alone[2] = {};
    DesignEqBandsAt(bands + 5, alone, 2, kRate);
    EXPECT_EQ(0, std::memcmp(alone, s + 5, sizeof alone));
    // A boost's width is f/Q, and its scale keeps unit gain away from the centre.
    EXPECT_NEAR(std::exp(-6.28318f * 500.0f / kRate), s[5].eq_A, 1e-6f);
    DirectFilter boost = DirectFilter::Of(s[5], 0), cut = DirectFilter::Of(s[6], 0);
    double dc = 0, dcCut = 0;
    for (int32_t n = 0; n < 20000; ++n) dc = boost.Step(0, 1.0), dcCut = cut.Step(0, 1.0);
    EXPECT_NEAR(1.0, dc, 0.01);
    EXPECT_NEAR(1.0, dcCut, 0.01);
}

TEST_F(RtEqualizer, ObjectsMakeTheirBlockOnFirstUseAndDropItAtTheDefaults) {
    PlayListEntry* o = CreatePlayListEntry("TEST", __LINE__);
    ASSERT_NE(nullptr, o);
    EXPECT_EQ(nullptr, o->ple_DspSettings);
    const EqBlock* shared = PeekObjectDspSettings(o);
    const float frequencies[4] = {100.0f, 1000.0f, 10000.0f, 5000.0f};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(frequencies[i], shared->eq_Bands[i].eb_FrequencyHz);
    std::vector<int16_t> silence(2 * 16, 7);
    RunObjectEq16(o, silence.data(), 16, 2);  // no block: nothing
    EXPECT_EQ(std::vector<int16_t>(2 * 16, 7), silence);

    const int32_t before = MemTypeCounter(1);
    EqBlock* b = GetObjectDspSettings(o);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(b, GetObjectDspSettings(o));
    EXPECT_EQ(b, PeekObjectDspSettings(o));
    EXPECT_EQ(1000.0f, b->eq_Bands[1].eb_FrequencyHz);
    EXPECT_EQ(1.0f, b->eq_Bands[3].eb_Width);

    b->eq_Bands[2].eb_Width = 2.0f;  // a changed width keeps the block
    DropDefaultObjectDspSettings(o);
    EXPECT_EQ(b, o->ple_DspSettings);
    b->eq_Bands[2].eb_Width = 1.0f;
    PlaybackRunning = 1;  // at the defaults it filters nothing: kept while the render may use it
    DropDefaultObjectDspSettings(o);
    EXPECT_EQ(b, o->ple_DspSettings);
    PlaybackRunning = 0;
    DropDefaultObjectDspSettings(o);
    EXPECT_EQ(nullptr, o->ple_DspSettings);
    EXPECT_EQ(before, MemTypeCounter(1));
    FreePlayListEntry(o);
}

}  // namespace
