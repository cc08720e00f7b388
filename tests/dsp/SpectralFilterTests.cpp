// The spectral filter engine and the record of the spectral dialogs: the filter bank's geometry,
// a flat curve passing noise through unchanged at every precision, a tone's analysis peaking
// at its bin, the dynamic filter's direct morph over equal sets, the curve resizes and
// operations, the graph's level and filter scales and the note names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/EngineBuffers.h"
#include "DSP/ParamBridge.h"
#include "DSP/fftfilter/EngineAnalysis.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "DSP/fftfilter/SpectralState.h"
#include "core/Memory.h"
#include "core/ProgramState.h"
#include "core/TestEnv.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"

namespace {

std::vector<float> Noise(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = d(rng);
    return v;
}

class FlatRule : public SpectralFrameRule {
public:
    void ShapeFrame(float*, int32_t, int32_t, float) override {}
};

// A fresh record of size n with flat curves.
struct SpectralFixtureRecord {
    GlobalSpectralState g;
    explicit SpectralFixtureRecord(int32_t n) {
        ApplySpectralDefaults(g);
        g.s.Resolution = n;
        g.AllocatedFftSize = g.WorkFftSize = n;
        EXPECT_EQ(1, ResizeSpectralFilterBuffers(g));
    }
    ~SpectralFixtureRecord() {
        g.FirstUse = 0;
        FreeSpectralFilterBuffers(g);
    }
};

class SpectralFilter : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        plat::dsp::InitFft(false);
    }
};

TEST_F(SpectralFilter, GeometryAndPreRollByPrecision) {
    struct Row {
        int32_t precision, n, length, half, hop;
    } rows[] = {{4, 2048, 2047, 1023, 512}, {3, 2048, 2048, 1023, 683}, {8, 2048, 4096, 2047, 1024},
                {10, 2048, 3071, 1535, 1536}, {7, 1024, 4096, 2047, 512}, {5, 1024, 4095, 2047, 585}};
    for (const Row& r : rows) {
        WolaGeometry g;
        ASSERT_TRUE(WolaGeometryFor(r.n, r.precision, &g)) << r.precision;
        EXPECT_EQ(r.length, g.length) << r.precision;
        EXPECT_EQ(r.half, g.half) << r.precision;
        EXPECT_EQ(r.hop, g.hop) << r.precision;
    }
    WolaGeometry g;
    EXPECT_FALSE(WolaGeometryFor(2048, 6, &g)) << "no such precision";
    EXPECT_FALSE(WolaGeometryFor(3000, 3, &g)) << "no power of two";
    EXPECT_FALSE(WolaGeometryFor(128, 3, &g)) << "below 256";
    ASSERT_TRUE(WolaGeometryFor(2048, 4, &g));
    EXPECT_EQ(10 * 2047, WolaPreRoll(g, 10 * 2047)) << "from the sample's start";
    EXPECT_EQ(4 * 2047, WolaPreRoll(g, 20 * 2047));
    EXPECT_EQ(int32_t(std::floor(44100.0 * 4 / 2047)) - 1, WolaFrameEstimate(g, 44100));
}

// Every input sample comes back, Latency() later, the last one included. Windows longer than
// the FFT size fold into it: their reconstruction is as close as the window design allows.
TEST_F(SpectralFilter, FlatCurvePassesNoiseUnchangedAtEveryPrecision) {
    struct Row {
        int32_t precision;
        double snrDb;
    } rows[] = {{3, 100}, {4, 100}, {8, 30}, {10, 20}, {5, 30}, {7, 40}};
    for (const Row& row : rows) {
        const int32_t precision = row.precision;
        WolaGeometry g;
        ASSERT_TRUE(WolaGeometryFor(1024, precision, &g));
        WolaFilterBank bank;
        ASSERT_EQ(1, bank.Start(g, 2));
        const int32_t frames = 40000;
        std::vector<float> in = Noise(size_t(frames) * 2, uint32_t(precision));
        std::vector<float> padded(in);
        padded.resize(size_t(frames + bank.Latency()) * 2, 0.0f);
        std::vector<float> out(padded.size());
        FlatRule rule;
        bank.Process(padded.data(), out.data(), frames + bank.Latency(), rule);
        double err = 0, sig = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const double e = out[i + size_t(bank.Latency()) * 2] - in[i];
            err += e * e, sig += double(in[i]) * in[i];
        }
        const double snr = 10 * std::log10(sig / std::max(err, 1e-30));
        EXPECT_GT(snr, row.snrDb) << "precision " << precision;
        if (row.snrDb < 100) continue;
        const float last = out[(size_t(frames) - 1 + size_t(bank.Latency())) * 2 + 1];
        EXPECT_NEAR(in.back(), last, 1e-5) << "the last sample";
    }
}

int32_t ReadVector(void* context, int64_t at, float* out, int32_t count) {
    const auto* v = static_cast<const std::vector<float>*>(context);
    int32_t got = 0;
    for (; got < count && at + got < int64_t(v->size()); ++got) out[got] = (*v)[size_t(at + got)];
    return got;
}

TEST_F(SpectralFilter, ToneAnalysisPeaksAtItsBin) {
    SpectralFixtureRecord r(2048);
    const int32_t bin = 93;
    std::vector<float> tone(44100);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(10000 * std::sin(2 * M_PI * bin * double(i) / 2048));
    for (int16_t accuracy : {1, 2}) {
        r.g.s.Analyse_Accuracy = accuracy;
        r.g.s.Channels = 1;
        r.g.LevelMax = 0;
        ASSERT_EQ(1, AnalyseSpectrum(r.g, ReadVector, &tone, 0, int64_t(tone.size()), int64_t(tone.size()), 0, 1));
        const float* s = r.g.Spectrum[0];
        EXPECT_EQ(bin, int32_t(std::max_element(s + 1, s + 1024) - s)) << accuracy;
        EXPECT_EQ(r.g.LevelMax, s[bin]);
        EXPECT_GT(*std::min_element(s, s + 1024), 0.0f) << "floored before the scale";
    }
}

// Cancelled after two of its blocks, an analysis averages over those two: a tone periodic in
// the frame gives the same spectrum as the whole range.
TEST_F(SpectralFilter, CancelledAnalysisAveragesTheBlocksDone) {
    SpectralFixtureRecord r(2048);
    std::vector<float> tone(5 * 2048);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = float(10000 * std::sin(2 * M_PI * 93 * double(i) / 2048));
    r.g.s.Channels = 1;
    ASSERT_EQ(1, AnalyseSpectrum(r.g, ReadVector, &tone, 0, int64_t(tone.size()), int64_t(tone.size()), 0, 1));
    const float whole = r.g.Spectrum[0][93];
    static int reads = 0;
    reads = 0;
    auto cancelling = [](void* context, int64_t at, float* out, int32_t count) {
        if (++reads == 2) ContinueProcessing = 0;
        return ReadVector(context, at, out, count);
    };
    ASSERT_EQ(1, AnalyseSpectrum(r.g, cancelling, &tone, 0, int64_t(tone.size()), int64_t(tone.size()), 0, 1));
    ContinueProcessing = 1;
    EXPECT_EQ(reads, 2);
    EXPECT_NEAR(r.g.Spectrum[0][93], whole, 1e-3 * whole) << "divided by the 2 blocks done, not the 5 planned";
}

// The real-time denoiser's print spectrum: a tone of bin 32 (periodic in 8 samples, so a short
// block filled by repeating what it read is whole again) has |X| = A N / 2 in every block; the
// rows give the blocks read and the divisor of the blocks and leftover rules, the two-channel
// passes, a silent block (floored to 1, i.e. 100 / N) and a pass cancelled after two blocks.
TEST_F(SpectralFilter, NoisePrintSpectrumBlocksAndDivisors) {
    constexpr int32_t n = 256, bin = 32;
    constexpr double a = 1000;
    auto tone = [](int64_t frames, double amplitude) {
        std::vector<float> v(static_cast<size_t>(frames));
        for (size_t i = 0; i < v.size(); ++i) v[i] = float(amplitude * std::cos(2 * M_PI * bin * double(i) / n));
        return v;
    };
    static int reads = 0, cancelAt = 0;
    auto counting = [](void* context, int64_t at, float* out, int32_t count) {
        if (++reads == cancelAt) ContinueProcessing = 0;
        return ReadVector(context, at, out, count);
    };
    struct Row {
        const char* what;
        int64_t length;
        int32_t resolution, cancel;
        int reads;
        double bin32;  // in units of the amplitude
    } rows[] = {
        {"5N: five blocks over 5", 5 * n, 0, 0, 5, 50},
        {"5.5N: six blocks over 5, the last filled", 5 * n + n / 2, 0, 0, 6, 60},
        {"half blocks: ten over 10", 5 * n, 1, 0, 10, 50},
        {"eighth blocks: sixteen over 16", 2 * n, 2, 0, 16, 50},
        {"cancelled after two of five", 5 * n, 0, 2, 2, 50},
    };
    std::vector<float> out(n / 2);
    for (const Row& r : rows) {
        const std::vector<float> v = tone(r.length, a);
        reads = 0, cancelAt = r.cancel;
        NoisePrintPass p;
        p.n = n, p.resolution = r.resolution;
        ASSERT_EQ(1, AnalyseNoisePrintSpectrum(p, counting, const_cast<std::vector<float>*>(&v), 0, r.length, r.length,
                                               out.data()))
            << r.what;
        ContinueProcessing = 1;
        EXPECT_EQ(reads, r.reads) << r.what;
        EXPECT_NEAR(out[bin], r.bin32 * a, 1e-3 * r.bin32 * a) << r.what;
    }
    // Both channels: the second pass adds and divides by twice the blocks.
    const std::vector<float> left = tone(5 * n, a), right = tone(5 * n, 2 * a);
    NoisePrintPass p;
    p.n = n, p.firstOfTwo = true;
    ASSERT_EQ(1, AnalyseNoisePrintSpectrum(p, ReadVector, const_cast<std::vector<float>*>(&left), 0, 5 * n, 5 * n, out.data()));
    p.firstOfTwo = false, p.secondOfTwo = true;
    ASSERT_EQ(1, AnalyseNoisePrintSpectrum(p, ReadVector, const_cast<std::vector<float>*>(&right), 0, 5 * n, 5 * n, out.data()));
    EXPECT_NEAR(out[bin], 75 * a, 1e-3 * 75 * a) << "(5 A N/2 + 5 A N) / 10 x 100 / N";
    // Silence: every bin floored to 1 and scaled; a stale value is cleared first.
    std::fill(out.begin(), out.end(), 5e6f);
    const std::vector<float> quiet(n, 0.0f);
    p.secondOfTwo = false;
    ASSERT_EQ(1, AnalyseNoisePrintSpectrum(p, ReadVector, const_cast<std::vector<float>*>(&quiet), 0, n, n, out.data()));
    for (float x : out) ASSERT_FLOAT_EQ(x, 100.0f / n);
    // The display range over bins 5 ..: the Filter slot starts from the spectrum, others widen.
    std::vector<float> bins(n / 2, 10.0f);
    bins[2] = 1e6f, bins[7] = 40.0f, bins[9] = 3.0f;
    float lo = 1, hi = 100;
    NoisePrintSpectrumRange(bins.data(), n, 1, &lo, &hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(3.0f, 40.0f));
    lo = 5, hi = 100;
    NoisePrintSpectrumRange(bins.data(), n, 2, &lo, &hi);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(3.0f, 100.0f));
}

// The engine's analysis as the rule reads it, in double precision: blocks of the resolution's
// hop over [start, start + length), reads cut at total, Hann-tapered, |X| of bins 0..N/2 by a
// direct transform, summed.
std::vector<double> ReferenceSums(const std::vector<float>& x, int64_t start, int64_t length, int64_t total, int32_t n,
                                  int32_t resolution, bool taper, int64_t* blocks, int64_t* rest) {
    int64_t hop = n;
    if (resolution == 1) hop = n / 2, *blocks = 2 * length / n, *rest = *blocks > 2 ? 0 : length - *blocks * hop;
    else if (resolution == 2) hop = n / 8, *blocks = 8 * length / n, *rest = length - *blocks * hop;
    else *blocks = length / n, *rest = *blocks > 5 ? 0 : length - *blocks * hop;
    std::vector<double> sum(size_t(n / 2 + 1), 0.0);
    for (int64_t k = 0; k < *blocks + (*rest ? 1 : 0); ++k) {
        std::vector<double> f(size_t(n), 0.0);
        for (int32_t l = 0; l < n; ++l) {
            const int64_t at = start + k * hop + l;
            if (at < total && at < int64_t(x.size())) f[size_t(l)] = x[size_t(at)];
            if (taper) f[size_t(l)] *= (1 - std::cos(6.283185 * l / (n - 1))) * 0.5;
        }
        for (int32_t b = 0; b <= n / 2; ++b) {
            double re = 0, im = 0;
            for (int32_t l = 0; l < n; ++l) re += f[size_t(l)] * std::cos(2 * M_PI * b * l / n), im -= f[size_t(l)] * std::sin(2 * M_PI * b * l / n);
            sum[size_t(b)] += std::sqrt(re * re + im * im);
        }
    }
    return sum;
}

TEST_F(SpectralFilter, EngineAnalysisIntoTheFilterModesTargetsAgainstADirectTransform) {
    constexpr int32_t n = 256;
    CDSPAEngine e(kDspKindCompound);
    ASSERT_TRUE(e.fftSetup && e.fftWork && e.bridge);
    e.fftSetup->fftLength = n;
    const std::vector<float> left = Noise(8 * n, 3), right = Noise(8 * n, 4);
    std::vector<float> loud(left), louder(right);
    for (float& v : loud) v *= 20000;
    for (float& v : louder) v *= 9000;
    static int reads = 0, cancelAt = 0;
    auto counting = [](void* context, int64_t at, float* out, int32_t count) {
        if (++reads == cancelAt) ContinueProcessing = 0;
        return ReadVector(context, at, out, count);
    };
    struct Row {
        const char* what;
        int64_t start, length, total;
        int32_t resolution, taper, filterMode, cancel;
        int64_t divisor;  // blocks the sums are averaged over
    } rows[] = {
        {"5N: five blocks over 5", 0, 5 * n, 8 * n, 0, 2, 1, 0, 5},
        {"5.5N: six blocks, the last padded, over 5", 100, 5 * n + n / 2, 8 * n, 0, 2, 2, 0, 5},
        {"5.5N at the end: the last block cut by the total", 2 * n + n / 2, 5 * n + n / 2, 8 * n, 0, 0, 3, 0, 5},
        {"half blocks: 4 over 4, no taper", 0, 2 * n, 8 * n, 1, 0, 1, 0, 4},
        {"eighth blocks: 16 and a rest block, over 16", 0, 2 * n + 10, 8 * n, 2, 2, 2, 0, 16},
        {"cancelled after 2 of 5: over 2", 0, 5 * n, 8 * n, 0, 2, 3, 2, 2},
    };
    for (const Row& r : rows) {
        e.fftSetup->analysisResolution = r.resolution, e.fftSetup->analysisTaper = r.taper;
        e.fftSetup->filterMode = r.filterMode, e.fftSetup->channelMode = 1;
        reads = 0, cancelAt = r.cancel;
        ASSERT_EQ(1, AnalyseSpectrum(e, counting, &loud, r.start, r.length, r.total, 0, 2)) << r.what;
        ContinueProcessing = 1;
        int64_t blocks = 0, rest = 0;
        std::vector<double> want =
            ReferenceSums(loud, r.start, r.cancel ? 2 * n : r.length, r.total, n, r.resolution, r.taper == 2, &blocks, &rest);
        const float* got = AnalysisTargetOf(e, r.filterMode);
        ASSERT_NE(got, nullptr) << r.what;
        for (int32_t b = 0; b <= n / 2; ++b) {
            const double v = std::max(want[size_t(b)], 1.0) / double(r.divisor) * 100.0 / n;
            ASSERT_NEAR(got[b], v, 2e-4 * v) << r.what << " bin " << b;
        }
    }
    // The dynamic targets are their own: the start analysis stays as its last row left it.
    EXPECT_NE(AnalysisTargetOf(e, 2), AnalysisTargetOf(e, 3));
    EXPECT_EQ(AnalysisTargetOf(e, 4), nullptr);

    // Both channels: the first pass adds, the second adds and divides by twice its blocks; a
    // mono source in channel mode 3 is one pass over its own blocks.
    e.fftSetup->analysisResolution = 0, e.fftSetup->analysisTaper = 2, e.fftSetup->filterMode = 2, e.fftSetup->channelMode = 3;
    e.fftWork->accumulate = 1;
    ASSERT_EQ(1, AnalyseSpectrum(e, ReadVector, &loud, 0, 5 * n, 8 * n, 0, 2));
    e.fftWork->accumulate = 0;
    ASSERT_EQ(1, AnalyseSpectrum(e, ReadVector, &louder, 0, 5 * n, 8 * n, 1, 2));
    int64_t blocks = 0, rest = 0;
    const std::vector<double> l = ReferenceSums(loud, 0, 5 * n, 8 * n, n, 0, true, &blocks, &rest);
    const std::vector<double> rr = ReferenceSums(louder, 0, 5 * n, 8 * n, n, 0, true, &blocks, &rest);
    const float* both = AnalysisTargetOf(e, 2);
    for (int32_t b = 0; b <= n / 2; ++b) {
        const double v = (std::max(l[size_t(b)], 1.0) + rr[size_t(b)]) / 10.0 * 100.0 / n;
        ASSERT_NEAR(both[b], v, 2e-4 * v) << "both, bin " << b;
    }
    ASSERT_EQ(1, AnalyseSpectrum(e, ReadVector, &louder, 0, 5 * n, 8 * n, 0, 1));
    for (int32_t b = 0; b <= n / 2; ++b) {
        const double v = std::max(rr[size_t(b)], 1.0) / 5.0 * 100.0 / n;
        ASSERT_NEAR(both[b], v, 2e-4 * v) << "mono, bin " << b;
    }

    // Silence: the floor of 1.0 averaged over the blocks (here one) and scaled; the static
    // analysis sets the range's minimum from its maximum down.
    const std::vector<float> quiet(size_t(n), 0.0f);
    e.fftSetup->filterMode = 1, e.fftSetup->channelMode = 1;
    e.bridge->SetSpectrumRange("SpektrMax", 0.0f);
    e.bridge->SetSpectrumRange("SpektrMin", 0.0f);
    ASSERT_EQ(1, AnalyseSpectrum(e, ReadVector, const_cast<std::vector<float>*>(&quiet), 0, n, n, 0, 1));
    for (int32_t b = 0; b <= n / 2; ++b) ASSERT_FLOAT_EQ(AnalysisTargetOf(e, 1)[b], 100.0f / n);
    EXPECT_FLOAT_EQ(e.bridge->GetSpectrumRange("SpektrMin"), 100.0f / n);
    EXPECT_FLOAT_EQ(e.bridge->GetSpectrumRange("SpektrMax"), 100.0f / n);
}

TEST_F(SpectralFilter, CurveResetFromTheAnalysisAndDisplayResampling) {
    CDSPAEngine e(kDspKindCompound);
    ASSERT_TRUE(e.fftSetup && e.fftWork);
    e.fftSetup->fftLength = 256;
    ASSERT_EQ(1, AllocFftCurves(e));  // the engine's own filter curve
    for (int32_t mode : {1, 2, 3}) {
        e.fftSetup->filterMode = mode;
        float* a = AnalysisTargetOf(e, mode);
        const int32_t curveId = mode == 1 ? kFwFilterCurve : mode == 2 ? kFwDynStartCurve : kFwDynEndCurve;
        const int32_t targetId = mode == 1 ? kFwMatchTarget : mode == 2 ? kFwDynStartTarget : kFwDynEndTarget;
        float* c = EngineFftArray(e, curveId, 129);
        float* t = EngineFftArray(e, targetId, 129);
        ASSERT_TRUE(a && c && t) << mode;
        for (int32_t i = 0; i < 129; ++i) a[i] = float(10 * mode + i), c[i] = 0.25f, t[i] = -1;
        ResetCurveFromAnalysis(e, 256);
        for (int32_t i = 0; i < 128; ++i) {
            ASSERT_EQ(t[i], a[i]) << mode << " " << i;
            ASSERT_EQ(c[i], 1.0f) << mode << " " << i;
        }
        EXPECT_EQ(t[128], -1.0f) << "curveSize / 2 bins only";
    }
    // From 256 to 1024: each bin four times; from 1024 to 256: means of four; same size: nothing.
    std::vector<float> a(512), b(512), oa(512, -1), ob(512, -1);
    for (int32_t i = 0; i < 512; ++i) a[size_t(i)] = float(i), b[size_t(i)] = float(2 * i);
    e.fftWork->workSize = 256, e.fftSetup->fftLength = 1024;
    ResampleDisplaySpectrum(e, a.data(), b.data(), ob.data(), oa.data());
    for (int32_t i = 0; i < 512; ++i) ASSERT_EQ(std::make_pair(oa[size_t(i)], ob[size_t(i)]), std::make_pair(float(i / 4), float(2 * (i / 4)))) << i;
    e.fftWork->workSize = 1024, e.fftSetup->fftLength = 256;
    ResampleDisplaySpectrum(e, a.data(), b.data(), ob.data(), oa.data());
    for (int32_t i = 0; i < 128; ++i) ASSERT_EQ(std::make_pair(oa[size_t(i)], ob[size_t(i)]), std::make_pair(4 * i + 1.5f, 8 * i + 3.0f)) << i;
    std::fill(oa.begin(), oa.end(), -1.0f);
    e.fftWork->workSize = 256;
    ResampleDisplaySpectrum(e, a.data(), b.data(), ob.data(), oa.data());
    EXPECT_EQ(oa[0], -1.0f);
}

// The folded noise print of window mode 3 in double precision: a Hamming window of half-length
// K with the bin-width sinc, summing to 2, folded onto N points at each hop, |X|^2 summed,
// then the root of the sum over the counted frames x 3.
TEST_F(SpectralFilter, FoldedNoisePrintAgainstADirectTransform) {
    constexpr int32_t n = 64;
    CDSPAEngine e(kDspKindCompound);
    ASSERT_TRUE(e.denoiseSetup && e.denoiseWork);
    e.denoiseSetup->fftLength = n;
    std::vector<float> noise = Noise(1000, 9);
    for (float& v : noise) v *= 30000;
    std::vector<float> out(n / 2, 0.0f);
    for (int32_t mode : {0, 1, 5, 6, 9}) {
        e.denoiseSetup->windowMode = mode;
        EXPECT_EQ(0, AnalyseNoisePrintFolded(e, ReadVector, &noise, 1000, 1000, out.data())) << "mode " << mode << " refused";
    }
    e.denoiseSetup->windowMode = 3;
    ASSERT_EQ(1, AnalyseNoisePrintFolded(e, ReadVector, &noise, 1000, 1000, out.data()));
    const int64_t len = 992, H = n, h = (H + 1) / 3, K = (H - 1) / 2;  // cut to halves of N
    EXPECT_EQ(e.denoiseWork->frames, float(3 * len / n - 1));
    std::vector<double> w(size_t(2 * K + 1));
    double total = 0;
    for (int64_t i = -K; i <= K; ++i) {
        double v = 0.54 + 0.46 * std::cos(M_PI * double(i) / double(K));
        if (i) v *= n * std::sin(i * 3.14159 / n) / (i * 3.14159);
        w[size_t(i + K)] = v, total += v;
    }
    std::vector<double> sum(size_t(n / 2), 0.0);
    int64_t counted = 0;
    for (int64_t p = -K; p <= len + H / 2; p += h) {
        std::vector<double> f(size_t(n), 0.0);
        for (int64_t j = -K; j <= K; ++j)
            if (p + j >= 0 && p + j < len) f[size_t(((j % n) + n) % n)] += w[size_t(j + K)] * 2 / total * noise[size_t(p + j)];
        for (int32_t b = 0; b < n / 2; ++b) {
            double re = 0, im = 0;
            for (int32_t l = 0; l < n; ++l) re += f[size_t(l)] * std::cos(2 * M_PI * b * l / n), im -= f[size_t(l)] * std::sin(2 * M_PI * b * l / n);
            sum[size_t(b)] += re * re + im * im;
        }
        if (p + K + 3 <= len) ++counted;
    }
    for (int32_t b = 0; b < n / 2; ++b) {
        const double v = std::sqrt(sum[size_t(b)] / double(counted) * 3);
        ASSERT_NEAR(out[size_t(b)], v, 1e-3 * v) << "bin " << b;
    }
}

TEST_F(SpectralFilter, ShortRangesAreRefusedOnceAtLargeSizes) {
    SpectralFixtureRecord r(4096);
    std::vector<float> tone(3000, 1000.0f);
    r.g.WarnOnce = 1;
    std::fill_n(r.g.Spectrum[0], 2048, 7.0f);
    EXPECT_EQ(1, AnalyseSpectrum(r.g, ReadVector, &tone, 0, 3000, 3000, 0, 1));
    EXPECT_EQ(0, r.g.WarnOnce) << "the message was shown";
    EXPECT_EQ(7.0f, r.g.Spectrum[0][5]) << "nothing analysed";
}

// Dynamic filter, direct morph, set 2 equal to set 3: the static filter of that curve.
TEST_F(SpectralFilter, DirectMorphOfEqualSetsIsTheStaticFilter) {
    const int32_t n = 1024;
    WolaGeometry geo;
    ASSERT_TRUE(WolaGeometryFor(n, 3, &geo));
    SpectralFixtureRecord r(n);
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < n / 2; ++i) r.g.Filter[k][i] = k == 0 ? 0.25f + float(i % 7) / 7 : 0.0f;
    for (int32_t i = 0; i < n / 2; ++i) r.g.Filter[1][i] = r.g.Filter[2][i] = r.g.Filter[0][i];
    const std::vector<float> in = Noise(30000, 9);
    auto run = [&](int16_t mode, int16_t morph) {
        r.g.s.Mode = mode;
        r.g.s.Morph_Mode = morph;
        FftFilterCurves c;
        EXPECT_EQ(1, MakeFftFilterCurves(c, n));
        TakeFftFilterCurves(c, r.g, WolaFrameEstimate(geo, int64_t(in.size())));
        FftFilterRule rule(&c);
        WolaFilterBank bank;
        EXPECT_EQ(1, bank.Start(geo, 1));
        std::vector<float> out(in.size());
        bank.Process(in.data(), out.data(), int32_t(in.size()), rule);
        FreeFftFilterCurves(c);
        return out;
    };
    const std::vector<float> still = run(1, 1), morphed = run(2, 1);
    double change = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_NEAR(still[i], morphed[i], 1e-5) << i;
        change += std::fabs(still[i] - (i >= 1022 ? in[i - 1022] : 0));
    }
    EXPECT_GT(change / double(in.size()), 0.01) << "the curve filters";
    // A range too short for a morph holds set 2.
    for (int32_t i = 0; i < n / 2; ++i) r.g.Filter[2][i] = 1.0f;
    FftFilterCurves c;
    ASSERT_EQ(1, MakeFftFilterCurves(c, n));
    r.g.s.Mode = 2;
    TakeFftFilterCurves(c, r.g, 0);
    std::vector<float> spectrum(n + 2, 1.0f);
    FftFilterRule(&c).ShapeFrame(spectrum.data(), n, 0, 5);
    EXPECT_FLOAT_EQ(r.g.Filter[1][3], spectrum[6]);
    FreeFftFilterCurves(c);
}

// Once started, the ring mode of the master section runs its frames without the heap.
TEST_F(SpectralFilter, StreamAllocatesNothing) {
    static thread_local bool counting = false;
    static thread_local long long allocations = 0;
    kortest::SetAllocationHook([] {
        if (counting) ++allocations;
    });
    WolaGeometry g;
    ASSERT_TRUE(WolaGeometryFor(2048, 3, &g));
    WolaFilterBank bank;
    ASSERT_EQ(1, bank.Start(g, 2));
    // A fixture rule: every bin halved.
    struct Half : SpectralFrameRule {
        void ShapeFrame(float* s, int32_t n, int32_t, float) override {
            for (int32_t i = 0; i < n + 2; ++i) s[i] *= 0.5f;
        }
    } rule;
    std::vector<float> block = Noise(2 * 512, 4), out(block.size());
    allocations = 0;
    counting = true;
    for (int32_t i = 0; i < 200; ++i) bank.Process(block.data(), out.data(), 512, rule);
    bank.Restart();
    bank.Process(block.data(), out.data(), 512, rule);
    counting = false;
    kortest::SetAllocationHook(nullptr);
    EXPECT_EQ(0, allocations);
    // The halving rule halves the stream.
    std::vector<float> padded(size_t(2 * (512 + bank.Latency())), 0.0f), o(padded.size());
    std::copy(block.begin(), block.end(), padded.begin());
    bank.Restart();
    bank.Process(padded.data(), o.data(), 512 + bank.Latency(), rule);
    EXPECT_NEAR(0.5f * block[2 * 300], o[size_t(2 * (300 + bank.Latency()))], 1e-4);
}

TEST_F(SpectralFilter, ResizesCarryTheCurvesOver) {
    SpectralFixtureRecord r(2048);
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 1024; ++i) r.g.Filter[k][i] = float(i + k), r.g.Result[k][i] = float(2 * i), r.g.Spectrum[k][i] = 5;
    r.g.s.Resolution = 8192;
    ASSERT_EQ(1, ResizeSpectralFilterBuffers(r.g));
    EXPECT_EQ(8192, r.g.AllocatedFftSize);
    for (int32_t i : {0, 3, 4, 4095}) {
        EXPECT_EQ(float(i / 4 + 1), r.g.Filter[1][i]) << i;
        EXPECT_EQ(float(2 * (i / 4)), r.g.Result[0][i]) << i;
    }
    EXPECT_EQ(0.0f, r.g.Spectrum[0][10]) << "spectra start at 0";
    r.g.s.Resolution = 2048;
    ASSERT_EQ(1, ResizeSpectralFilterBuffers(r.g));
    EXPECT_EQ(float(7 + 1), r.g.Filter[1][7]) << "the mean of four equal values";
    r.g.s.Resolution = 3000;
    EXPECT_EQ(0, ResizeSpectralFilterBuffers(r.g));
    EXPECT_EQ(2048, r.g.AllocatedFftSize) << "nothing changed";
    EXPECT_EQ(1, r.g.BuffersValid);
}

// The settings' defaults and the saved copy change the sizes wanted, never what the arrays
// hold: every later operation and the next resize go by the arrays' real size.
TEST_F(SpectralFilter, SettingsResetsLeaveTheArraysTheirSize) {
    struct Row {
        const char* what;
        int32_t arrays, saved;  // saved 0: the defaults (2048)
    };
    const Row rows[] = {{"defaults over 256", 256, 0}, {"defaults over 8192", 8192, 0},
                        {"saved 8192 over 2048", 2048, 8192}, {"saved 2048 over 8192", 8192, 2048}};
    for (const Row& row : rows) {
        const int32_t before = MemTypeCounter(12);
        {
            SpectralFixtureRecord r(row.saved ? row.saved : row.arrays);
            GlobalSpectralState& g = r.g;
            if (row.saved) {
                StoreSpectralSettings(g);
                g.s.Resolution = g.WorkFftSize = row.arrays;
                ASSERT_EQ(1, ResizeSpectralFilterBuffers(g)) << row.what;
                RestoreSpectralSettings(g);
            } else {
                ApplySpectralDefaults(g);
            }
            const int32_t wanted = row.saved ? row.saved : 2048;
            EXPECT_EQ(row.arrays, g.AllocatedFftSize) << row.what;
            EXPECT_EQ(wanted, g.s.Resolution) << row.what;
            // In bounds of the arrays as they are (the sanitizer sees any overrun).
            FloorSpectra(g, 1.0f);
            ResetCurveSet(g);
            ASSERT_EQ(1, ResizeSpectralFilterBuffers(g)) << row.what;
            EXPECT_EQ(wanted, g.AllocatedFftSize) << row.what;
            EXPECT_EQ(1, g.SizeChanged) << row.what;
            for (int32_t k = 0; k < 3; ++k) g.Spectrum[k][wanted / 2 - 1] = 1, g.Filter[k][wanted / 2 - 1] = 1;
        }
        EXPECT_EQ(before, MemTypeCounter(12)) << row.what << ": freed with the size made";
    }
}

TEST_F(SpectralFilter, CurveOperations) {
    SpectralFixtureRecord r(256);
    auto& g = r.g;
    g.s.Mode = 1;
    for (int32_t i = 0; i < 128; ++i) g.Spectrum[0][i] = 10, g.Spectrum[2][i] = 10, g.Filter[0][i] = 2, g.Result[0][i] = 20;
    // Twice as loud as both analysed spectra: halved.
    CapEditedSpectrum(g);
    EXPECT_FLOAT_EQ(10.0f, g.Result[0][1]);
    EXPECT_FLOAT_EQ(1.0f, g.Filter[0][1]);
    for (int32_t i = 0; i < 128; ++i) g.Filter[0][i] = 2;
    InvertFilterCurve(g);
    EXPECT_FLOAT_EQ(0.5f, g.Filter[0][1]);
    EXPECT_FLOAT_EQ(5.0f, g.Result[0][1]);
    g.s.Vol = 6;
    ApplyOutputLevelToCurves(g);
    EXPECT_NEAR(0.5 * std::pow(10.0, 0.3), g.Filter[0][1], 1e-5);
    ApplyOutputLevelToCurves(g);
    EXPECT_NEAR(0.5 * std::pow(10.0, 0.3), g.Filter[0][1], 1e-5) << "the same level twice";
    ResetCurveSet(g);
    EXPECT_EQ(1.0f, g.Filter[0][1]);
    EXPECT_EQ(10.0f, g.Result[0][1]);
    g.Filter[0][5] = 0;
    InvertFilterCurve(g);
    EXPECT_TRUE(std::isfinite(g.Filter[0][5]) && std::isfinite(g.Filter[0][1])) << "a closed bin opens, capped";
    EXPECT_LT(g.Filter[0][1], 1.0f) << "the cap lowered the rest";
    RememberFftFilterSettings(g);
    EXPECT_EQ(0, FftFilterSettingsChanged(g));
    g.s.Scrollx = 3.5f;
    EXPECT_EQ(1, FftFilterSettingsChanged(g));
}

TEST_F(SpectralFilter, GraphScales) {
    GlobalSpectralState g;
    g.GraphLeft = 0, g.GraphTop = 0, g.GraphRight = 1000, g.GraphBottom = 300;
    g.WorkFftSize = 2048;
    g.s.dB_lin_vs_log = 2;
    g.s.Zoomy = 490;
    g.LevelHeadroom = 1.1f;
    g.LevelMin = 10, g.LevelMax = 9900;
    UpdateGlobalSpectrumScale(g);
    EXPECT_NEAR(300.0f, GlobalLevelToGraphY(g, 10), 0.01);
    EXPECT_NEAR(0.0f, GlobalLevelToGraphY(g, 10890), 0.01);
    EXPECT_EQ(300.0f, GlobalLevelToGraphY(g, 1)) << "below the floor: the bottom line";
    g.LevelMin = 1, g.LevelMax = 1;  // an empty analysis
    UpdateGlobalSpectrumScale(g);
    EXPECT_TRUE(std::isfinite(GlobalLevelToGraphY(g, 5)));
    // Filter axis: 30 .. -114 dB; 0 dB 30/144 of the height below the top.
    g.s.Max_Range = 30, g.s.Min_Range = -114, g.s.Zoomy_Filter = 0;
    g.GraphBottom = 288;
    UpdateGlobalFilterScale(g);
    EXPECT_EQ(60.0f, g.FilterZeroY);
    EXPECT_EQ(60.0f, GlobalGainToGraphY(g, 1.0f));
    EXPECT_NEAR(0.5f, GlobalGraphYToGain(g, GlobalGainToGraphY(g, 0.5f)), 1e-4);
    g.s.Min_Range = 40;  // not below the top: guarded
    UpdateGlobalFilterScale(g);
    EXPECT_TRUE(std::isfinite(g.FilterPixelsPerDb));
    // Linear axis, no zoom: bins 0 .. N/2 across the graph; 1000: 5 percent of them.
    g.s.Freq_lin_vs_log = 1, g.s.Zoomx = 0, g.s.Scrollx = 0;
    UpdateGlobalSpectrumScale(g);
    EXPECT_EQ(0.0f, g.FirstDrawBin);
    EXPECT_EQ(1024.0f, g.LastDrawBin);
    EXPECT_NEAR(512.0f, GlobalGraphXToBin(g, 500), 1e-3);
    g.s.Zoomx = 1000;
    UpdateGlobalSpectrumScale(g);
    EXPECT_NEAR(0.05f * 1024, g.LastDrawBin - g.FirstDrawBin, 1e-3);
    // Logarithmic axis: a zoom of 0 is stored as 1; the view ends at N/2.
    g.s.Freq_lin_vs_log = 2, g.s.Zoomx = 0;
    UpdateGlobalSpectrumScale(g);
    EXPECT_EQ(1, g.s.Zoomx);
    EXPECT_EQ(1024.0f, g.LastDrawBin);
    EXPECT_NEAR(1000.0f, GlobalBinToGraphX(g, 1024), 1e-2);
    EXPECT_NEAR(g.FirstDrawBin, GlobalGraphXToBin(g, 0), 1e-3);
}

TEST(SpectralNames, NoteNamesOfSemitones) {
    struct Row {
        int32_t s;
        const char* name;
    } rows[] = {{0, "A5"}, {-69, "C0"}, {72, "A11"}, {-58, "B0"}, {3, "C6"}, {-75, "  "}, {1, "A5#"}, {-87, "  "}};
    for (const Row& r : rows) {
        char text[8] = "x";
        ASSERT_TRUE(SemitoneToNoteName(r.s, text, sizeof text)) << r.s;
        EXPECT_STREQ(r.name, text) << r.s;
    }
    char text[8] = "same";
    EXPECT_FALSE(SemitoneToNoteName(73, text, sizeof text));
    EXPECT_FALSE(SemitoneToNoteName(-88, text, sizeof text));
    EXPECT_STREQ("same", text);
}

}  // namespace

namespace {
uint64_t Fnv(uint64_t h, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}
// All ten arrays of the record, whole.
uint64_t ArraysDigest(GlobalSpectralState& g, uint64_t h) {
    const int32_t n = g.AllocatedFftSize;
    for (const float* a : {g.Spectrum[0], g.Spectrum[1], g.Spectrum[2], g.Filter[0], g.Filter[1], g.Filter[2],
                           g.Result[0], g.Result[1], g.Result[2], g.FilterAux1})
        h = Fnv(h, a, size_t(n) * 4);
    return Fnv(h, &n, 4);
}

// Through resizes up and down, with edited curves carried over, the record's arrays and the
// noise filtered with its curves are what they were when each array was its own allocation
// (a digest taken then).
TEST_F(SpectralFilter, ResizedArraysAndTheirFilteredNoiseAreAsBefore) {
    SpectralFixtureRecord r(256);
    uint64_t h = 1469598103934665603ull;
    h = ArraysDigest(r.g, h);
    const std::vector<float> in = Noise(12000, 21);
    for (int32_t n : {2048, 131072, 512, 4096, 4096, 1024}) {
        r.g.s.Resolution = n;
        ASSERT_EQ(1, ResizeSpectralFilterBuffers(r.g)) << n;
        h = ArraysDigest(r.g, h);
        for (int32_t k = 0; k < 3; ++k)
            for (int32_t i = 0; i < n / 2; i += 3) {
                r.g.Filter[k][i] *= 0.5f + float((i * (k + 3)) % 11) / 11.0f;
                r.g.Spectrum[k][i] = float(i % 5);
                r.g.Result[k][i] = r.g.Spectrum[k][i] * r.g.Filter[k][i];
            }
        if (n > 16384) continue;
        WolaGeometry geo;
        ASSERT_TRUE(WolaGeometryFor(n, 3, &geo));
        r.g.s.Mode = 1;
        FftFilterCurves c;
        ASSERT_EQ(1, MakeFftFilterCurves(c, n));
        TakeFftFilterCurves(c, r.g, WolaFrameEstimate(geo, int64_t(in.size())));
        FftFilterRule rule(&c);
        WolaFilterBank bank;
        ASSERT_EQ(1, bank.Start(geo, 1));
        std::vector<float> out(in.size());
        bank.Process(in.data(), out.data(), int32_t(in.size()), rule);
        FreeFftFilterCurves(c);
        EXPECT_GT(*std::max_element(out.begin(), out.end()), 0.05f) << n;
        h = Fnv(h, out.data(), out.size() * 4);
    }
    EXPECT_EQ(h, 0x2d7ed13cd0df5ea5ull);
}

#if defined(__SANITIZE_ADDRESS__)
// The arrays share one block: under the address checker a write just past any of them is caught.
TEST(SpectralFilterDeathTest, AWritePastAnArrayIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SpectralFixtureRecord r(256);
    float* volatile spectrum = r.g.Spectrum[1];
    EXPECT_DEATH(spectrum[256] = 1.0f, "AddressSanitizer");
    float* volatile filter = r.g.Filter[2];
    EXPECT_DEATH(filter[256] = 1.0f, "AddressSanitizer");
}
#endif

}  // namespace
