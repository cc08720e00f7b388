// The multiband dynamics: its crossover lengths and edges, the latency it reports, and the
// effect pulled as playback pulls it (real adapter, real engine): the bands sum back to the
// input delayed by exactly the reported latency, a listened band is that band alone, and a
// loud band is compressed while the others pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "DSP/multiband/Crossovers.h"
#include "DSP/multiband/Enhancer.h"
#include "DSP/multiband/MultibandDynamics.h"
#include "DSP/multiband/MultibandEngine.h"
#include "core/ProjektInfo.h"
#include "core/services/DspHostService.h"
#include "core/services/EngineService.h"
#include "dsp/DynamicsRig.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"
#include "support/Services.h"

namespace {

ProjektInfo g_Play{};

class Multiband : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
    void SetUp() override {
        kortest::ResetServices();
        g_Play.pi_Rate = 44100;
        DspHostService host;
        FillMultibandHostEntries(host);
        svc::dsphost::Install(host);
        svc::engine::Patch().GetPlayProject = [] { return &g_Play; };
    }
    void TearDown() override { kortest::ResetServices(); }
};

// The effect fed with a float stereo signal, pulled in blocks of `frames`.
template <class Effect>
struct EffectRig {
    Effect fx;
    dsptest::DynamicsInput input;
    EffectSourceRecord record{4, &input, int32_t(sizeof input), 0, nullptr};
    explicit EffectRig(const std::vector<float>& signal) {
        input.data = signal.data();
        input.count = signal.size();
        fx.SetEnabled(true, false, false);
    }
    void Start() {
        AudioEffectPlaySettings s{kPlayPull, -1, -1, 0};
        fx.GlobalPlayStart(&s);
        fx.SetSource(&record, 0, dsptest::FillDynamicsInput);
        fx.SetFormat(4, 7);
        fx.SetFormat(5, 7);
        fx.LocalPlayStart();
    }
    ~EffectRig() {
        fx.LocalPlayStop();
        fx.GlobalPlayStop();
    }
    bool Pull(float* out, int32_t frames) { return fx.RenderBlock(out, 8 * frames, nullptr) == 0; }
    std::vector<float> Run(int32_t blocks, int32_t frames) {
        std::vector<float> all, out(size_t(2 * frames));
        for (int32_t b = 0; b < blocks; ++b) {
            if (fx.RenderBlock(out.data(), 8 * frames, nullptr) != 0) return {};
            all.insert(all.end(), out.begin(), out.end());
        }
        return all;
    }
};

using MultibandRig = EffectRig<CMultibandDynamics>;
using EnhancerRig = EffectRig<CMultibandEnhancer>;

std::vector<float> Tone(size_t frames, double hz, double amplitude) {
    std::vector<float> v(2 * frames);
    for (size_t i = 0; i < frames; ++i) v[2 * i] = v[2 * i + 1] = float(amplitude * std::sin(2 * M_PI * hz * i / 44100.0));
    return v;
}

std::vector<float> Noise(size_t frames, double amplitude) {
    std::vector<float> v(2 * frames);
    uint32_t x = 12345;
    for (float& s : v) {
        x = x * 1664525u + 1013904223u;
        s = float(amplitude * ((x >> 8) / double(1 << 24) * 2.0 - 1.0));
    }
    return v;
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double s = 0;
    for (size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

TEST_F(Multiband, CrossoverLengthsFollowTheQualityAndWidenCloseEdges) {
    CrossoverEdge e[3];
    EnhancerCrossoverEdges(4, 1000, 5000, 44100, e);
    EXPECT_NEAR(e[0].pass, 0.00192, 1e-5);
    EXPECT_NEAR(e[0].stop, 0.0434, 1e-4);
    EXPECT_EQ(e[0].taps, 79) << "80 is even";

    const float defaults[3] = {700, 3000, 10000};
    MultibandCrossoverEdges(2, defaults, 3, 44100, e);
    EXPECT_EQ(e[0].taps, 61);
    EXPECT_EQ(e[1].taps, 13);
    EXPECT_EQ(e[2].taps, 3);
    MultibandCrossoverEdges(0, defaults, 3, 44100, e);  // no row: quality 1
    CrossoverEdge q1[3];
    MultibandCrossoverEdges(1, defaults, 3, 44100, q1);
    EXPECT_EQ(e[0].taps, q1[0].taps);

    const float close[3] = {3000, 3000, 3000};
    MultibandCrossoverEdges(4, close, 3, 44100, e);
    EXPECT_GE(e[1].stop - e[0].pass, 0.0095 - 1e-12);
    EXPECT_GE(e[2].stop - e[0].pass, 0.019 - 1e-12);
    for (const CrossoverEdge& c : e) EXPECT_EQ(c.taps % 2, 1);
    const float high[3] = {19000, 20000, 20000};
    MultibandCrossoverEdges(4, high, 3, 44100, e);
    for (const CrossoverEdge& c : e) EXPECT_LE(c.stop, 0.476);
}

TEST_F(Multiband, LatencyIsTheLookAheadTheLeadAndTheCrossoverAlignment) {
    struct Case {
        const char* name;
        int32_t id;
        float value;
        int32_t latency;
    };
    const Case cases[] = {
        {"defaults", -1, 0, 12666},
        {"look-ahead off", 14, 1, 9120 + 18},
        {"one band", 6, 4, 3528 + 9120},
        {"two bands", 6, 1, 3528 + 9120 + 15},
        {"four bands", 6, 3, 3528 + 9120 + 1 + 3 + 15},
    };
    for (const Case& c : cases) {
        CMultibandDynamics fx;
        if (c.id >= 0) fx.SetParameterValue(c.id, c.value, false, true);
        EXPECT_EQ(fx.GetLatency(), c.latency) << c.name;
    }
}

// Neutral band laws (ratio 1): pulled, the output is the input's own frame in every layout (the
// lines are read ahead from the input; the latency reported is the queue's lag in front of the
// effect). The one-band layout goes on exactly across a restart, which reads the lines again
// from the rewound input (an edit copy taking over).
TEST_F(Multiband, BandsSumToTheInputReadAheadByTheReportedLatency) {
    const int32_t frames = 1024, blocks = 20;
    const std::vector<float> in = Noise(size_t(frames * blocks), 0.25);
    for (int32_t layout : {1, 2, 3, 4}) {
        MultibandRig rig(in);
        rig.fx.SetParameterValue(6, float(layout), false, true);
        for (int32_t band = 0; band < 4; ++band) rig.fx.SetParameterValue(17 + 8 * band, 1.0f, false, true);
        rig.Start();
        std::vector<float> out = rig.Run(blocks / 2, frames);
        if (layout == 4) rig.fx.LocalExit();
        const std::vector<float> rest = rig.Run(blocks - blocks / 2, frames);
        out.insert(out.end(), rest.begin(), rest.end());
        ASSERT_EQ(out.size(), in.size()) << layout;
        ASSERT_LT(rig.fx.GetLatency(), frames * blocks - 2048);
        double worst = 0;
        for (size_t i = 0; i < out.size(); ++i) worst = std::max(worst, double(std::fabs(out[i] - in[i])));
        EXPECT_LT(worst, 2e-4) << "layout " << layout;
    }
}

TEST_F(Multiband, ListenedBandAndCompressedBand) {
    const int32_t frames = 1024, blocks = 24;
    const size_t n = size_t(frames * blocks);
    std::vector<float> low = Tone(n, 100, 0.2), high = Tone(n, 9000, 0.2), both(2 * n);
    for (size_t i = 0; i < 2 * n; ++i) both[i] = low[i] + high[i];
    {
        MultibandRig rig(both);
        rig.fx.SetParameterValue(7, 1, false, true);  // MuteFlag: listen to band 1
        rig.fx.SetParameterValue(12, 1, false, true);
        for (int32_t band = 0; band < 4; ++band) rig.fx.SetParameterValue(17 + 8 * band, 1.0f, false, true);
        rig.Start();
        const std::vector<float> out = rig.Run(blocks, frames);
        const size_t d = 0, from = d + 8192;
        std::vector<float> diff(out.size());
        for (size_t i = from; i < out.size(); ++i) diff[i] = out[i] - low[i - d];
        EXPECT_LT(Rms(diff, from, out.size()), 0.03 * Rms(low, from, out.size())) << "the low tone alone";
    }
    // Listened bands by number in the three-band layout: band 4 is the high tone alone, band 3
    // (which the layout lacks) silence.
    for (int32_t band : {4, 3}) {
        SCOPED_TRACE(band);
        MultibandRig rig(both);
        rig.fx.SetParameterValue(7, 1, false, true);
        rig.fx.SetParameterValue(12, float(band), false, true);
        EXPECT_EQ(rig.fx.GetParameterValue(12), float(band));
        for (int32_t b = 0; b < 4; ++b) rig.fx.SetParameterValue(17 + 8 * b, 1.0f, false, true);
        rig.Start();
        const std::vector<float> out = rig.Run(blocks, frames);
        const size_t d = 0, from = d + 8192;
        std::vector<float> diff(out.size());
        for (size_t i = from; i < out.size(); ++i) diff[i] = band == 4 ? out[i] - high[i - d] : out[i];
        EXPECT_LT(Rms(diff, from, out.size()), 0.03 * Rms(high, from, out.size()));
    }
    {
        // The low band limited at -30 dB (gain 0.0316 / 0.2), the top band neutral.
        MultibandRig rig(both);
        rig.fx.SetParameterValue(6, 1, false, true);   // two bands
        rig.fx.SetParameterValue(16, -30, false, true);  // center1
        rig.fx.SetParameterValue(22, 3, false, true);    // typ1: limiter
        rig.fx.SetParameterValue(41, 1, false, true);    // ratio4: the top band neutral
        rig.Start();
        const std::vector<float> out = rig.Run(blocks, frames);
        const size_t d = 0, from = d + 16384;
        const double g = std::pow(10.0, -30.0 / 20.0) * 32767.0 / (0.2 * 32768.0);
        std::vector<float> diff(out.size());
        for (size_t i = from; i < out.size(); ++i) diff[i] = out[i] - float(high[i - d] + g * low[i - d]);
        EXPECT_LT(Rms(diff, from, out.size()), 0.05 * Rms(high, from, out.size()));
    }
}

// Pulled, both paths give each frame its own input's width and balance (the three bands' lines are
// read ahead from the input; the 6144 frames reported are the queue's lag in front of the effect),
// also across a restart, which reads the lines again from the rewound input.
TEST_F(Multiband, EnhancerLawsInBothPathsAndAcrossARestart) {
    const int32_t frames = 1024, blocks = 10;
    const size_t n = size_t(frames * blocks);
    std::vector<float> in(2 * n);
    uint32_t x = 99;
    for (float& v : in) {
        x = x * 1664525u + 1013904223u;
        v = float(((x >> 8) / double(1 << 24) - 0.5) * 0.4);
    }
    struct Case {
        const char* name;
        int32_t twoChannel;
        float stereo, pan;
        int32_t mode;
        float ll, lr, rl, rr;  // L' = ll L + lr R, R' = rl L + rr R
        double tolerance;
    };
    const Case cases[] = {
        {"neutral one band", 0, 100, 100, 0, 1, 0, 0, 1, 1e-6},
        {"full cross-feed", 0, 0, 100, 0, 1, 1, 1, 1, 1e-6},
        {"widest", 0, 200, 100, 0, 1, -1, -1, 1, 1e-6},
        {"balance right silenced", 0, 100, 200, 0, 1, 0, 0, 0, 1e-6},
        {"balance left silenced", 0, 100, 0, 0, 0, 0, 0, 1, 1e-6},
        {"mid/side, width 0", 0, 0, 100, 1, 1, 1, 1, 1, 1e-6},
        {"neutral three bands", 1, 100, 100, 0, 1, 0, 0, 1, 2e-4},
        {"three bands cross-fed", 1, 0, 100, 0, 1, 1, 1, 1, 4e-4},
    };
    for (const Case& c : cases) {
        EnhancerRig rig(in);
        rig.fx.SetParameterValue(7, float(c.twoChannel), false, true);
        rig.fx.SetParameterValue(9, float(c.mode), false, true);
        rig.fx.SetParameterValue(19, 1, false, true);  // oldvip: no level compensation
        for (int32_t k = 0; k < 3; ++k) {
            rig.fx.SetParameterValue(12 + k, c.stereo, false, true);
            rig.fx.SetParameterValue(15 + k, c.pan, false, true);
        }
        rig.Start();
        std::vector<float> out = rig.Run(blocks / 2, frames);
        if (!c.twoChannel) rig.fx.LocalExit();  // the bands' filters start again without their past
        const std::vector<float> rest = rig.Run(blocks - blocks / 2, frames);
        out.insert(out.end(), rest.begin(), rest.end());
        ASSERT_EQ(out.size(), in.size()) << c.name;
        EXPECT_EQ(rig.fx.GetLatency(), kEnhancerLatency);
        double worst = 0;
        for (size_t f = 0; f < n; ++f) {
            const float l = in[2 * f], r = in[2 * f + 1];
            worst = std::max(worst, double(std::fabs(out[2 * f] - (c.ll * l + c.lr * r))));
            worst = std::max(worst, double(std::fabs(out[2 * f + 1] - (c.rl * l + c.rr * r))));
        }
        EXPECT_LT(worst, c.tolerance) << c.name;
    }
}

// After their first blocks, a thousand blocks of both effects allocate nothing, a crossover
// change between them made on the preparing thread included.
TEST_F(Multiband, ThousandBlocksAllocateNothing) {
    const int32_t frames = 256;
    const std::vector<float> in = Noise(size_t(frames) * 2100, 0.2);
    MultibandRig multi(in);
    multi.fx.SetParameterValue(6, 3, false, true);
    EnhancerRig enh(in);
    enh.fx.SetParameterValue(7, 1, false, true);
    multi.Start();
    enh.Start();
    ASSERT_FALSE(multi.Run(4, frames).empty());
    ASSERT_FALSE(enh.Run(4, frames).empty());
    std::vector<float> out(2 * size_t(frames));
    long long counted = 0;
    for (int32_t half = 0; half < 2; ++half) {
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        for (int32_t b = 0; b < 500; ++b) {
            if (!multi.Pull(out.data(), frames) || !enh.Pull(out.data(), frames)) break;
        }
        counted += kortest::RenderAllocations();
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        multi.fx.SetParameterValue(2, 2000, true, true);  // new crossovers, made here
        enh.fx.SetParameterValue(1, 600, true, true);
    }
    EXPECT_EQ(counted, 0);
}

// Every instance lists the parameters the constructor listed when it formatted each numbered
// name itself: the same ids in the same order, with the same names, ranges and values, and
// each name found by its id. The reference is that constructor's listing.
TEST_F(Multiband, ParametersAreListedAsTheFormattingConstructorListedThem) {
    struct Row {
        int32_t id;
        std::string name;
        float minimum, maximum, def;
    };
    std::vector<Row> expected = {
        {0, "Quality", 0, 3, 2},        {1, "freq1", 0, 20000, 700},         {2, "freq2", 0, 20000, 3000},
        {3, "freq3", 0, 20000, 10000},  {4, "Flankensteilheit", 0, 150, 15}, {5, "TwoChannelFlag", 0, 1, 1},
        {6, "FilterType", 0, 4, 2},     {7, "MuteFlag", 0, 1, 0},            {8, "MuteChannel", 0, 4, 0},
        {9, "scalex1", 0, 2, 2},        {10, "scaley1", 0, 2, 1},            {11, "vol", -20, 20, 0},
        {13, "LinkFlag", 0, 1, 1},      {14, "DisPrevFlag", 0, 1, 0},        {12, "Band", 0, 4, 1},
        {140, "useoldfilterdesign", 0, 1, 0}, {141, "PrevLen", 0, 12000, 12000},
        {50, "SpektrMin", 1, 100000, 8}, {51, "SpektrMax", 1, 100000, 8},
    };
    const Row bandRows[8] = {
        {0, "center", -60, 0, -6},     {0, "ratio", 0, 10, 2},       {0, "threshold", -200, 0, -100},
        {0, "thresgain", 0, 200, 100}, {0, "attack", 0, 10000, 20},  {0, "release", 0, 10000, 100},
        {0, "typ", 0, 7, 1},           {0, "volband", -20, 20, 0},
    };
    for (int32_t band = 0; band < 4; ++band)
        for (int32_t k = 0; k < 8; ++k) {
            char name[40];
            std::snprintf(name, sizeof name, "%s%d", bandRows[k].name.c_str(), band + 1);
            expected.push_back({16 + 8 * band + k, name, bandRows[k].minimum, bandRows[k].maximum, bandRows[k].def});
        }
    for (int32_t i = 0; i < 4; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "faktor%d", i + 1);
        expected.push_back({60 + i, name, 0, 1000, 1});
    }
    expected.push_back({64, "filterordnung1", 0, 1000, 61});
    expected.push_back({65, "filterordnung2", 0, 1000, 13});
    expected.push_back({66, "filterordnung3", 0, 1000, 5});

    // Two instances at once: the second takes its names from the same made table.
    CMultibandDynamics first, second;
    for (CMultibandDynamics* fx : {&first, &second}) {
        ASSERT_EQ(fx->GetParameterCount(), int32_t(expected.size()));
        for (int32_t i = 0; i < int32_t(expected.size()); ++i) {
            const Row& r = expected[size_t(i)];
            EXPECT_EQ(fx->GetParameterId(i), r.id) << i;
            ASSERT_NE(fx->GetParameterNameAt(i), nullptr) << i;
            EXPECT_EQ(std::string(fx->GetParameterNameAt(i)), r.name) << i;
            ASSERT_NE(fx->GetParameterName(r.id), nullptr) << r.id;
            EXPECT_EQ(std::string(fx->GetParameterName(r.id)), r.name) << r.id;
            float mn = 0, mx = 0, def = 0;
            ASSERT_TRUE(fx->GetParameterRangeAt(i, &mn, &mx, &def)) << i;
            EXPECT_EQ(mn, r.minimum) << r.name;
            EXPECT_EQ(mx, r.maximum) << r.name;
            EXPECT_EQ(def, r.def) << r.name;
            EXPECT_EQ(fx->GetParameterValueAt(i), r.def) << r.name;
        }
    }
}

}  // namespace
