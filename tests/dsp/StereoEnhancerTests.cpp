// The one global stereo enhancer: its crossover lengths and responses, the width and pan laws
// through the whole band split (whose bands sum back to the input exactly), solo, mono, the
// offline range and the master section's real-time chunks, which give the offline result
// (aligned, or late by D - chunk past the chunk) without touching the heap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "DSP/FftBlocks.h"
#include "DSP/FilterDesign.h"
#include "DSP/multiband/Crossovers.h"
#include "DSP/room/StereoEnhancer.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/RtRetire.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"

namespace {

class StereoEnhancer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
    void SetUp() override { ContinueProcessing = 1; }
    void TearDown() override {
        FreeEnhancerBuffers();
        SetStereoEnhancerParams(StereoEnhancerParams{});
        RtFreeAllRetired();
    }
};

StereoEnhancerParams Params(int32_t quality, float f1, float f2) {
    StereoEnhancerParams p;
    p.quality = quality;
    p.freq1 = f1;
    p.freq2 = f2;
    return p;
}

// A source of interleaved frames (zeros outside) and a destination that records what came.
struct Io {
    std::vector<float> in;
    std::vector<float> out;
    int64_t lowest = INT64_MAX, highest = INT64_MIN;
};
void Read(void* c, int64_t from, int32_t n, float* out) {
    auto* io = static_cast<Io*>(c);
    const int64_t frames = int64_t(io->in.size() / 2);
    for (int32_t i = 0; i < n; ++i) {
        const int64_t at = from + i;
        out[2 * i] = at >= 0 && at < frames ? io->in[2 * at] : 0.0f;
        out[2 * i + 1] = at >= 0 && at < frames ? io->in[2 * at + 1] : 0.0f;
    }
}
void Write(void* c, int64_t at, int32_t n, const float* in) {
    auto* io = static_cast<Io*>(c);
    io->lowest = std::min(io->lowest, at);
    io->highest = std::max(io->highest, at + n);
    std::memcpy(io->out.data() + 2 * at, in, size_t(2 * n) * sizeof(float));
}

std::vector<float> Noise(int32_t frames, uint32_t seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<float> u(-8000.0f, 8000.0f);
    std::vector<float> v(2 * size_t(frames));
    for (float& x : v) x = u(g);
    return v;
}

// The whole source through the offline path with the parameters.
std::vector<float> Offline(const StereoEnhancerParams& p, const std::vector<float>& in, int32_t mono = 0,
                           int32_t rate = 44100) {
    SetStereoEnhancerParams(p);
    Io io;
    io.in = in;
    io.out.assign(in.size(), -99999.0f);
    EXPECT_EQ(EnhanceOfflineRange(Read, Write, &io, 0, int64_t(in.size() / 2), mono, rate), int64_t(in.size() / 2));
    return io.out;
}

double Worst(const std::vector<float>& a, const std::vector<float>& b) {
    double w = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) w = std::max(w, std::abs(double(a[i]) - b[i]));
    return w;
}

TEST_F(StereoEnhancer, CrossoverLengthsFollowTheQualityAndTheSplitFrequencies) {
    struct Row {
        int32_t rate, quality;
        float f1, f2;
        int32_t n1, n2, s;
    };
    const Row rows[] = {
        {44100, 2, 400, 4000, 107, 9, 58},
        {44100, 2, 400, 8000, 107, 5, 56},
        {44100, 4, 100, 200, 349, 179, 264},  // both limits
        {44100, 2, 4000, 400, 107, 107, 107}, // freq1 above freq2: the first at freq2
        {48000, 2, 400, 4000, 117, 11, 64},
    };
    for (const Row& r : rows) {
        CrossoverEdge e[2];
        StereoEnhancerEdges(Params(r.quality, r.f1, r.f2), r.rate, e);
        EXPECT_EQ(e[0].taps, r.n1) << r.f1 << "/" << r.f2 << " at " << r.rate;
        EXPECT_EQ(e[1].taps, r.n2) << r.f1 << "/" << r.f2 << " at " << r.rate;
        EXPECT_EQ(StereoEnhancerLatencyS(e[0].taps, e[1].taps), r.s);
        SetStereoEnhancerParams(Params(r.quality, r.f1, r.f2));
        ASSERT_TRUE(DesignEnhancerFilters(r.rate));
        const EnhancerDesignInfo info = StereoEnhancerDesignInfo();
        EXPECT_EQ(info.n1, r.n1);
        EXPECT_EQ(info.n2, r.n2);
        EXPECT_EQ(info.latencyS, r.s);
        EXPECT_EQ(info.delay, (r.n1 - 1) / 2 + (r.n2 - 1) / 2);
    }
}

// The equiripple low-passes keep to their pass band ripple and stop band floor (the
// estimate's lengths reach them within a little). The highest quality's fixed 2 : 1 weights
// buy a flatter pass band than it asks for with less of its stop band: about 60 dB, not 75.
TEST_F(StereoEnhancer, LowpassesStayWithinTheirRipple) {
    for (int32_t quality : {1, 2, 3, 4}) {
        SetStereoEnhancerParams(Params(quality, 400, 4000));
        ASSERT_TRUE(DesignEnhancerFilters(44100));
        CrossoverEdge e[2];
        StereoEnhancerEdges(Params(quality, 400, 4000), 44100, e);
        const double ripple[] = {0.2, 0.1, 0.1, 0.05}, floorDb[] = {-30, -35, -45, -61};
        for (int32_t k = 0; k < 2; ++k) {
            int32_t n = 0;
            const float* h = StereoEnhancerTaps(k, &n);
            ASSERT_TRUE(h);
            ASSERT_EQ(n, e[k].taps);
            double passWorst = 0, stopWorst = -400;
            for (int32_t b = 0; b <= 4000; ++b) {
                const double f = 0.5 * b / 4000.0;
                double re = 0, im = 0;
                for (int32_t i = 0; i < n; ++i) {
                    re += h[i] * std::cos(2 * M_PI * f * (i - (n - 1) / 2));
                    im += h[i] * std::sin(2 * M_PI * f * (i - (n - 1) / 2));
                }
                const double db = 20 * std::log10(std::max(std::hypot(re, im), 1e-12));
                if (f <= e[k].pass) passWorst = std::max(passWorst, std::abs(db));
                if (f >= e[k].stop) stopWorst = std::max(stopWorst, db);
            }
            EXPECT_LT(passWorst, 1.5 * ripple[quality - 1]) << "quality " << quality << " filter " << k;
            EXPECT_LT(stopWorst, floorDb[quality - 1] + 6) << "quality " << quality << " filter " << k;
        }
    }
}

// Through the whole split: the three bands sum back to the input, so the band laws apply to
// the signal as a whole when every band has the same width and pan.
TEST_F(StereoEnhancer, WidthAndPanLawsHoldThroughTheBandSplit) {
    const std::vector<float> in = Noise(20000, 1);
    struct Row {
        const char* name;
        float width, pan;
        int32_t dirpan;
        float ll, lr, rl, rr;  // L' = ll L + lr R, R' = rl L + rr R
    };
    const Row rows[] = {
        {"unchanged", 100, 100, 0, 1, 0, 0, 1},
        {"mono", 0, 100, 0, 2.0f / 3, 2.0f / 3, 2.0f / 3, 2.0f / 3},
        {"widest", 200, 100, 0, 4.0f / 3, -4.0f / 3, -4.0f / 3, 4.0f / 3},
        {"pan left silent", 100, 0, 0, 0, 0, 0, 1},
        {"pan right silent", 100, 200, 0, 1, 0, 0, 0},
        {"direction pan centre", 100, 100, 1, 1, 0, 0, 1},
    };
    for (int32_t twochannel : {1, 0}) {
        for (const Row& r : rows) {
            if (!twochannel && r.pan != 100) continue;  // one band takes the middle width only
            StereoEnhancerParams p = Params(2, 400, 4000);
            p.twochannel = twochannel;
            p.dirpan = r.dirpan;
            for (int32_t k = 0; k < 3; ++k) p.stereo[k] = r.width, p.pan[k] = r.pan;
            const std::vector<float> out = Offline(p, in);
            std::vector<float> want(in.size());
            for (size_t f = 0; f < in.size() / 2; ++f) {
                want[2 * f] = r.ll * in[2 * f] + r.lr * in[2 * f + 1];
                want[2 * f + 1] = r.rl * in[2 * f] + r.rr * in[2 * f + 1];
            }
            EXPECT_LT(Worst(out, want), 0.05) << r.name << (twochannel ? " three bands" : " one band");
        }
    }
}

TEST_F(StereoEnhancer, SoloPlaysOneBandAndABadSoloBandIsNoSolo) {
    const std::vector<float> in = Noise(12000, 2);
    StereoEnhancerParams p = Params(2, 400, 4000);
    p.stereo[0] = 40;
    p.stereo[2] = 180;
    p.pan[1] = 60;
    const std::vector<float> all = Offline(p, in);
    std::vector<float> sum(in.size(), 0.0f);
    double midLoudest = 0;
    for (int32_t band = 1; band <= 3; ++band) {
        p.mute = 1;
        p.mutechannel = band;
        const std::vector<float> one = Offline(p, in);
        for (size_t i = 0; i < one.size(); ++i) sum[i] += one[i];
        if (band == 2) for (float v : one) midLoudest = std::max(midLoudest, double(std::abs(v)));
    }
    EXPECT_LT(Worst(sum, all), 0.05) << "the three solo bands make the whole";
    EXPECT_GT(midLoudest, 1000.0);
    EXPECT_GT(Worst(all, in), 1000.0) << "the widths are heard";
    for (int32_t bad : {0, 4, -1}) {
        p.mutechannel = bad;
        EXPECT_EQ(Worst(Offline(p, in), all), 0.0) << "solo band " << bad;
    }
}

TEST_F(StereoEnhancer, MonoSourceIsSummedInMono) {
    std::vector<float> in = Noise(9000, 3);
    for (size_t f = 0; f < in.size() / 2; ++f) in[2 * f + 1] = in[2 * f];
    StereoEnhancerParams p = Params(2, 400, 4000);
    p.stereo[0] = 150;
    p.pan[2] = 30;
    const std::vector<float> out = Offline(p, in, 1);
    double loudest = 0;
    for (size_t f = 0; f < out.size() / 2; ++f) {
        ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
        loudest = std::max(loudest, double(std::abs(out[2 * f])));
    }
    EXPECT_GT(loudest, 1000.0);
}

// An offline range of 8192 frames inside a longer source: exactly the range is written, each
// frame the source's own (widths and pans 100), the context on both sides read.
TEST_F(StereoEnhancer, OfflineRangeWritesExactlyItsFramesAligned) {
    const std::vector<float> in = Noise(30000, 4);
    SetStereoEnhancerParams(Params(2, 400, 4000));
    for (int64_t start : {int64_t(0), int64_t(10000), int64_t(30000 - 8192)}) {
        Io io;
        io.in = in;
        io.out.assign(in.size(), 0.0f);
        EXPECT_EQ(EnhanceOfflineRange(Read, Write, &io, start, start + 8192, 0, 44100), 8192);
        EXPECT_EQ(io.lowest, start);
        EXPECT_EQ(io.highest, start + 8192);
        double worst = 0;
        for (int64_t i = 2 * start; i < 2 * (start + 8192); ++i) worst = std::max(worst, double(std::abs(io.out[i] - in[i])));
        EXPECT_LT(worst, 0.05) << "from " << start;
    }
    ContinueProcessing = 0;
    Io io;
    io.in = in;
    io.out.assign(in.size(), 0.0f);
    EXPECT_EQ(EnhanceOfflineRange(Read, Write, &io, 0, 20000, 0, 44100), 0) << "cancelled before the first block";
}

MasterSection* NewMaster(float f1, float f2, int32_t quality) {
    auto* ms = new MasterSection{};
    ms->ms_Flags = kMsEnhancer;
    auto word = [](float f) {
        int32_t w = 0;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const int32_t v[18] = {quality, int32_t(f1), int32_t(f2), word(15), 1, 0, 1, 0, 2, 1,
                           word(60), word(100), word(170), word(100), 140, word(80), word(100), word(130)};
    std::memcpy(ms->ms_EnhancerSettings, v, sizeof v);
    return ms;
}

// The master section's chunks of 200 frames, each with the next as look-ahead, give what the
// offline path gives with the section's settings: aligned while the split delays by at most
// a chunk, else late by the rest; no chunk allocates.
TEST_F(StereoEnhancer, MasterChunksGiveTheOfflineResultWithoutAllocating) {
    struct Row {
        float f1, f2;
        int32_t quality, late;
    };
    const Row rows[] = {{400, 4000, 2, 0}, {100, 200, 4, 263 - 200}};
    for (const Row& r : rows) {
        std::unique_ptr<MasterSection> ms(NewMaster(r.f1, r.f2, r.quality));
        PrepareMasterEnhancer(ms.get(), 44100);
        ASSERT_TRUE(StereoEnhancerDesignInfo().ready);
        const StereoEnhancerParams p = MasterEnhancerParams(*ms);
        EXPECT_EQ(p.stereo[1], 140.0f) << "the middle width from the integer value";
        EXPECT_EQ(p.stereo[2], 170.0f);
        constexpr int32_t kChunk = 200, kChunks = 1000;
        std::vector<float> in = Noise(kChunk * (kChunks + 1), 5);
        for (float& x : in) x /= 32768.0f;
        std::vector<float> play = in;
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        for (int32_t c = 0; c < kChunks; ++c)
            EnhanceMasterChunks(ms.get(), 1, play.data() + 2 * kChunk * c, in.data() + 2 * kChunk * (c + 1), kChunk,
                                c == 0);
        const long long allocations = kortest::RenderAllocations();
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        EXPECT_EQ(allocations, 0);
        std::vector<float> scaled(in.size());
        for (size_t i = 0; i < in.size(); ++i) scaled[i] = in[i] * 32768.0f;
        const std::vector<float> want = Offline(p, scaled);
        double worst = 0;
        for (int32_t f = r.late; f < kChunk * kChunks; ++f)
            for (int32_t ch = 0; ch < 2; ++ch)
                worst = std::max(worst, std::abs(double(play[2 * f + ch]) * 32768.0 - want[2 * (f - r.late) + ch]));
        EXPECT_LT(worst, 0.05) << r.f1 << "/" << r.f2;
        ReleaseMasterEnhancer();
        EXPECT_FALSE(StereoEnhancerDesignInfo().ready) << "released off the render thread: freed";
        std::vector<float> again = in;
        EnhanceMasterChunks(ms.get(), 1, again.data(), in.data() + 2 * kChunk, kChunk, 1);
        EXPECT_EQ(Worst(again, in), 0.0) << "without a design the chunk stays";
    }
}

TEST_F(StereoEnhancer, ReadoutsAreInHertz) {
    SetStereoEnhancerParams(Params(2, 400, 4000));
    ASSERT_TRUE(AllocEnhancerBuffers());
    ASSERT_TRUE(RedesignEnhancer(44100));
    EXPECT_FALSE(EnhancerDesignChanged());
    const EnhancerReadouts r = StereoEnhancerDesignInfo().readouts;
    EXPECT_NEAR(r.bassMid, 400, 120);
    EXPECT_NEAR(r.midHigh, 4000, 600);
    EXPECT_LT(r.bassUpper, r.highLower);
    const float* bass = StereoEnhancerCurve(0);
    ASSERT_TRUE(bass);
    EXPECT_NEAR(*std::max_element(bass, bass + 1024), 920000.0f, 1.0f);
    StereoEnhancerParams p = Params(2, 500, 4000);
    SetStereoEnhancerParams(p);
    EXPECT_TRUE(EnhancerDesignChanged());
}

}  // namespace

namespace {

// The range processor's stream and the preview's give the offline result D frames late, in
// pieces of any size; a width set on the bass alone acts on a tone of the bass alone.
TEST_F(StereoEnhancer, StreamsGiveTheOfflineResultLateByTheirDelay) {
    std::vector<float> in = Noise(12000, 7);
    for (size_t f = 0; f < in.size() / 2; ++f) {
        const float bass = float(9000 * std::sin(double(f) * 0.002));
        in[2 * f] = 0.3f * in[2 * f] + bass, in[2 * f + 1] = 0.3f * in[2 * f + 1] + bass;
    }
    StereoEnhancerParams p = Params(2, 4000, 12000);
    p.stereo[0] = 0, p.stereo[1] = 150, p.pan[2] = 60;
    const std::vector<float> offline = Offline(p, in);
    EnhancerStream* s = NewEnhancerStream(44100);
    ASSERT_NE(s, nullptr);
    const int32_t d = EnhancerStreamDelay(s);
    EXPECT_GT(d, 0);
    // The preview's stream on the published design (the audio side's copy of the parameters).
    ASSERT_TRUE(RedesignEnhancer(44100));
    RestartEnhancerPreview();
    std::vector<float> fed(in.size() + 2 * size_t(d), 0.0f), a(fed.size()), b(fed.size());
    std::copy(in.begin(), in.end(), fed.begin());
    const int32_t frames = int32_t(fed.size() / 2);
    int32_t delay = -1;
    for (int32_t at = 0, n = 1; at < frames; at += n, n = n * 3 % 3001 + 1) {
        n = std::min(n, frames - at);
        RunEnhancerStream(s, fed.data() + 2 * at, n, a.data() + 2 * at, 0);
        // The preview's part of the playback thread's fill touches no heap.
        kortest::MarkRenderThread(true);
        kortest::CountRenderAllocations(true);
        const int32_t latched = LatchEnhancerPreview(&delay);
        EnhancePreviewPiece(fed.data() + 2 * at, n, b.data() + 2 * at, 0);
        const long long allocations = kortest::RenderAllocations();
        kortest::CountRenderAllocations(false);
        kortest::MarkRenderThread(false);
        ASSERT_GE(latched, 0);
        ASSERT_EQ(allocations, 0) << at;
    }
    FreeEnhancerStream(s);
    EXPECT_EQ(delay, d);
    const std::vector<float> late(a.begin() + 2 * d, a.begin() + 2 * d + in.size());
    const std::vector<float> preview(b.begin() + 2 * d, b.begin() + 2 * d + in.size());
    // The offline range knows what lies before its start; the streams start from silence.
    const std::vector<float> settled(offline.begin() + 4 * d, offline.end());
    EXPECT_LT(Worst(std::vector<float>(late.begin() + 4 * d, late.end()), settled), 0.01);
    EXPECT_LT(Worst(std::vector<float>(preview.begin() + 4 * d, preview.end()), settled), 0.01);
    // The bass tone mono: both sides (2/3)(L + R) = (4/3) of it, the noise aside.
    double loudest = 0;
    for (size_t i = 0; i < offline.size(); ++i) loudest = std::max(loudest, std::abs(double(offline[i])));
    EXPECT_GT(loudest, 9000 * 4.0 / 3.0);
}

}  // namespace

#include "DSP/room/CombEcho.h"

namespace {

// The comb echo as the law reads, written apart: x[n - D], w[n - D] per comb, in doubles.
std::vector<int16_t> CombDirect(const CombEchoSettings& s, const std::vector<int16_t>& in) {
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(s, d, g);
    const int32_t L = d[kCombCount - 1];
    std::vector<int16_t> out = in;
    std::vector<std::vector<double>> w(kCombCount, std::vector<double>(in.size(), 0.0));
    const int64_t iterations = int64_t(in.size()) - 3 * L;
    for (int64_t n = L; n < iterations; ++n) {
        double sum = 0;
        for (int32_t k = 0; k < kCombCount; ++k) {
            const double t = n - d[k] >= 0 ? in[size_t(n - d[k])] : 0.0;
            const double c = n - d[k] >= L ? w[size_t(k)][size_t(n - d[k])] : 0.0;
            double v = t;
            if (k >= s.from && k < s.to && s.algorithm != 3) {
                v = t + g[k] * c;
                sum += (s.algorithm == 2 ? (1 - double(g[k]) * g[k]) * v - g[k] * double(in[size_t(n)]) : v) /
                       (s.to - s.from);
            }
            w[size_t(k)][size_t(n)] = v;
        }
        out[size_t(n)] = int16_t(std::clamp(int64_t(sum), int64_t(-32768), int64_t(32767)));
    }
    return out;
}

TEST(CombEcho, DelaysGainsAndTheReplacedPartFollowTheLaw) {
    int32_t d[kCombCount];
    float g[kCombCount];
    CombEchoDelays(CombEchoSettings{}, d, g);
    const int32_t want[kCombCount] = {185, 193, 201, 210, 218, 227, 235, 243, 252, 260, 269, 277};
    for (int32_t k = 0; k < kCombCount; ++k) EXPECT_EQ(d[k], want[k]) << k;
    EXPECT_FLOAT_EQ(g[0], 0.9595f);
    EXPECT_NEAR(g[1], 0.9818, 0.001);
    EXPECT_NEAR(g[11], 0.9640, 0.001);

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> u(-9000, 9000);
    std::vector<int16_t> src(277 + 10000);
    for (int16_t& v : src) v = int16_t(u(rng));
    struct Row {
        const char* name;
        CombEchoSettings s;
        int32_t replaced;
    };
    const Row rows[] = {
        {"defaults", {}, 10000 - 3 * 277},
        {"all-pass", {185, 0.9595f, 2, 0, 12}, 10000 - 3 * 277},
        {"comb 0 alone", {185, -0.5f, 1, 0, 1}, 10000 - 3 * 277},
        {"from = to: silence", {185, 0.9595f, 1, 5, 5}, 10000 - 3 * 277},
        {"algorithm 3: silence", {185, 0.9595f, 3, 0, 12}, 10000 - 3 * 277},
        {"bounds clamped", {0, 0.5f, 1, -3, 40}, 277 + 10000 - 4 * 1},
    };
    for (const Row& r : rows) {
        std::vector<int16_t> v = src;
        const int32_t got = ProcessCombEcho(r.s, v.data(), int32_t(v.size()));
        EXPECT_EQ(got, r.replaced) << r.name;
        CombEchoSettings c = r.s;
        c.delay = std::max(c.delay, 1), c.from = std::clamp(c.from, 0, 12), c.to = std::clamp(c.to, 0, 12);
        const std::vector<int16_t> w = CombDirect(c, src);
        int32_t worst = 0;
        for (size_t i = 0; i < v.size(); ++i) worst = std::max(worst, std::abs(int32_t(v[i]) - w[i]));
        EXPECT_LE(worst, 1) << r.name;
        if (r.s.from == r.s.to || r.s.algorithm == 3) {
            int32_t d11[kCombCount];
            float gg[kCombCount];
            CombEchoDelays(c, d11, gg);
            for (int32_t i = d11[11]; i < d11[11] + got; ++i) ASSERT_EQ(v[size_t(i)], 0) << r.name << " " << i;
        }
    }
    // A range of 3 D[11] or less changes nothing.
    std::vector<int16_t> shortRange(src.begin(), src.begin() + 277 + 831);
    const std::vector<int16_t> before = shortRange;
    EXPECT_EQ(ProcessCombEcho(CombEchoSettings{}, shortRange.data(), int32_t(shortRange.size())), 0);
    EXPECT_EQ(shortRange, before);
}

}  // namespace
