// Spectral curve operations against their rules computed directly.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "DSP/DspEngine.h"
#include "DSP/EffectMeters.h"
#include "DSP/SpectralCurves.h"
#include "dsp/DirectDsp.h"
#include "platform/dsp/Fft.h"
#include "support/Services.h"

namespace {

struct SpectralCurves : ::testing::Test {
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
    void SetUp() override { kortest::ResetServices(); }
};

TEST_F(SpectralCurves, GateIsolatedPeaks) {
    const int32_t n = 1024;
    const float th = -100.0f;
    std::vector<float> g(n / 2 + 2, 1e-6f), levels(n / 2 + 2, 1.0f);
    // Single bins are measured against +90 dB, pairs (level + half the second level) against +85.
    const float quiet = std::pow(10.0f, (th + 84.0f) / 20.0f), loud = std::pow(10.0f, (th + 96.0f) / 20.0f);
    const float quietPair = std::pow(10.0f, (th + 80.0f) / 20.0f);
    struct Peak {
        int32_t at;
        float neighbour;  // gain of bin at + 1 (pairs: the second bin)
        float level;
        bool pair, gated;
    };
    const Peak peaks[] = {
        {100, 1e-6f, quiet, false, true},  // 6 dB below the +90 dB limit
        {110, 1e-6f, loud, false, false},
        {120, 1.5e-5f, quiet, false, false},  // a neighbour above 1e-5
        {130, 1.0f, quietPair, true, true},
        {140, 1.0f, loud, true, false},
        {2, 1e-6f, quiet, false, false},  // the low bins are copied
    };
    for (const Peak& p : peaks) {
        g[size_t(p.at)] = 1.0f;
        g[size_t(p.at + 1)] = p.neighbour;
        levels[size_t(p.at)] = p.level;
        levels[size_t(p.at + 1)] = p.pair ? p.level : 1.0f;
    }
    std::vector<float> out = g;
    GateIsolatedPeaks(g.data(), out.data(), levels.data(), n, th);
    for (const Peak& p : peaks) {
        EXPECT_EQ(out[size_t(p.at)], p.gated ? 1e-5f : 1.0f) << p.at;
        if (p.pair) {
            EXPECT_EQ(out[size_t(p.at + 1)], p.gated ? 1e-5f : 1.0f) << p.at;
        }
    }
}

TEST_F(SpectralCurves, GroupSmoothingJoinsTheMeansAtTheirCentres) {
    const int32_t n = 512, b = 8;
    std::vector<float> ramp(n + 1), flat(n + 1, 3.0f);
    for (int32_t i = 0; i <= n; ++i) ramp[size_t(i)] = float(i);
    // A ramp's group mean lies (width - 1) / 2 before the group's end; stored at the
    // variant's centre, the joined means form the ramp shifted by the difference.
    std::vector<float> out(n + 1, -1.0f);
    SmoothCurveOverlapped(ramp.data(), out.data(), n, b);  // 2b wide, centre end - 5
    for (int32_t k = 11; k <= 240; ++k) ASSERT_NEAR(out[size_t(k)], float(k) - 2.5f, 1e-3) << k;
    for (int32_t k = 0; k <= n / 128; ++k) EXPECT_EQ(out[size_t(k)], ramp[size_t(k)]);
    EXPECT_EQ(out[8], -1.0f);  // between the copied bins and the first centre
    out.assign(n + 1, -1.0f);
    SmoothCurveGroups(ramp.data(), out.data(), n, b);  // b wide, centre end - 5
    for (int32_t k = n / 64 + 1; k <= 250; ++k) ASSERT_NEAR(out[size_t(k)], float(k) + 1.5f, 1e-3) << k;
    out.assign(n + 1, -1.0f);
    SmoothCurveGrowing(flat.data(), out.data(), n, b);
    for (int32_t k = 11; k < n / 2; ++k) ASSERT_NEAR(out[size_t(k)], 3.0f, 1e-5) << k;
}

TEST_F(SpectralCurves, RiseFallAndStretch) {
    const std::vector<float> in = {1, 5, 2, 8};
    std::vector<float> state = {4, 4, 4, 4}, out(4);
    SmoothCurveRiseFall(in.data(), out.data(), state.data(), 8, 0, 0);
    EXPECT_EQ(out, in);
    EXPECT_EQ(state, in);
    state = {4, 4, 4, 4};
    SmoothCurveRiseFall(in.data(), out.data(), state.data(), 8, 50, 51);  // both k = 0.5
    EXPECT_EQ(out, (std::vector<float>{2.5f, 4.5f, 3, 6}));

    std::vector<float> curve(100), stretched(100, -1.0f);
    for (int i = 0; i < 100; ++i) curve[size_t(i)] = float(i * i);
    StretchCurveLinear(0, 100, curve.data(), stretched.data(), 0.5f);
    for (int j = 0; j < 50; ++j) ASSERT_EQ(stretched[size_t(j)], curve[size_t(2 * j)]) << j;
    EXPECT_EQ(stretched[50], -1.0f);
    std::vector<float> same(100, -1.0f);
    StretchCurveLinear(0, 100, curve.data(), same.data(), 1.0f);
    EXPECT_EQ(same, std::vector<float>(100, -1.0f));
    // Factor 2: every input value, then the point halfway to the next.
    StretchCurveLinear(0, 100, curve.data(), stretched.data(), 2.0f);
    EXPECT_FLOAT_EQ(stretched[10], 0.5f * (curve[3] + curve[4]));
    EXPECT_FLOAT_EQ(stretched[11], curve[4]);
}

// Magnitudes of the spectrum after the round trip, computed directly in double precision.
std::vector<double> DirectMagnitudes(const std::vector<std::complex<double>>& x, int32_t count) {
    const int32_t n = 2 * count;
    std::vector<double> t(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        double s = x[0].real();
        for (int32_t k = 1; k < count; ++k) s += 2.0 * (x[size_t(k)] * std::polar(1.0, 2.0 * M_PI * k * i / n)).real();
        t[size_t(i)] = s / n * 20.0 * (1.0 - std::cos(2.0 * M_PI * i / (n - 1))) * 0.5;
    }
    std::vector<double> m(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) m[size_t(k)] = std::abs(dsptest::DftBin(t, size_t(n), size_t(k)));
    return m;
}

TEST_F(SpectralCurves, SpectralMagnitudeBlockAgainstTheDirectRoundTrip) {
    const int32_t count = 128;
    const std::vector<float> signal = dsptest::RandomSignal(2 * count, 7, 1000.0f);
    std::vector<std::complex<double>> bins(count);
    std::vector<float> spectrum(2 * count);
    for (int32_t k = 0; k < count; ++k) {
        bins[size_t(k)] = dsptest::DftBin(signal, 2 * count, size_t(k));
        spectrum[size_t(2 * k)] = float(bins[size_t(k)].real());
        spectrum[size_t(2 * k + 1)] = float(bins[size_t(k)].imag());
    }
    const std::vector<double> want = DirectMagnitudes(bins, count);
    const std::vector<float> power(count, 4.0f), profile(count, 1.0f);
    struct Case {
        int32_t mode;
        double factor;
        bool ownWork;
    } cases[] = {{0, 1.0, false}, {1, 0.5, true}, {2, 0.5, false}};  // 0 + 1 (1 - 1/2); / (2 x 1)
    std::vector<float> work(SpectralMagnitudeWork(count));
    for (const Case& c : cases) {
        std::vector<float> mags(count);
        int32_t status = 5;
        ASSERT_EQ(SpectralMagnitudeBlock(count, spectrum.data(), mags.data(), &status, nullptr, c.mode, power.data(),
                                         profile.data(), c.mode == 2 ? 2.0f : 1.0f, 0.0f, 1.0f,
                                         c.ownWork ? work.data() : nullptr),
                  1);
        EXPECT_EQ(status, 0);
        std::vector<double> scaled = want;
        for (double& v : scaled) v *= c.factor;
        EXPECT_LT(dsptest::RelativeRms(mags, scaled, size_t(count)), 1e-4) << c.mode;
    }
    // Silence never gives a magnitude of exactly 0.
    const std::vector<float> zero(2 * count, 0.0f);
    std::vector<float> mags(count);
    SpectralMagnitudeBlock(count, zero.data(), mags.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
    for (float m : mags) ASSERT_GT(m, 0.0f);
    EXPECT_EQ(SpectralMagnitudeBlock(100, zero.data(), mags.data(), nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0), 0);
}

TEST_F(SpectralCurves, SpectrumMetersStoreTheirReadings) {
    const int32_t count = 64;
    std::vector<float> spectrum(2 * count, 0.0f);
    spectrum[0] = 128.0f * 10.0f;  // DC only: every sample 10 after the inverse
    EffectMeter m;
    float state = 0.0f;
    MeterSpectrumPeak(&m, spectrum.data(), count, &state);
    EXPECT_NEAR(m.lastDb, 20.0f * std::log10(10.0f * 517.7551f / 32767.0f), 1e-3);
    EXPECT_EQ(state, 0.0f);
    // Subtracted: gain b + c (1 - a / sqrt(P)) = 0.5 and the most negative sample (a negative DC).
    spectrum[0] = -128.0f * 10.0f;
    const std::vector<float> power(count, 4.0f);
    std::vector<float> work(SpectralMeterWork(count));
    MeterSubtractedPeak(&m, spectrum.data(), count, &state, power.data(), 1.0f, 0.0f, 1.0f, work.data());
    EXPECT_NEAR(m.lastDb, 20.0f * std::log10(5.0f * 517.7551f / 32767.0f), 1e-3);
}

TEST_F(SpectralCurves, AnalysisCopyAndThrottles) {
    CDSPAEngine dyn(kDspKindDynamics), compound(kDspKindCompound);
    const std::vector<float> curve(64, 2.0f), analysis(64, 3.0f);
    EXPECT_EQ(CopyAnalysisToDisplay(64, curve.data(), analysis.data(), nullptr, &dyn), 0);  // no "Analysebuffer"
    ASSERT_EQ(AllocDspBuffer(compound.fftWork->arrays[kFftDisplayCurve], 64), 1);
    EXPECT_EQ(CopyAnalysisToDisplay(64, curve.data(), analysis.data(), nullptr, &compound), 1);
    const float* target = compound.bridge->GetBuffer("Analysebuffer", 0);
    EXPECT_EQ(target[31], 3.0f);
    EXPECT_EQ(target[32], 0.0f);
    EXPECT_EQ(compound.fftWork->arrays[kFftDisplayCurve].data[31], 2.0f);

    DisplayThrottle t;
    t.limit = 3000;
    std::vector<int32_t> fired;
    for (int block = 0; block < 4; ++block) {
        t.armed = 0;
        fired.push_back(ThrottleCounter(t));
        fired.push_back(ThrottleCounter(t));  // a second call in the same block adds nothing
        if (fired.back()) t.fired = 0;
    }
    EXPECT_EQ(fired, (std::vector<int32_t>{0, 0, 0, 0, 1, 1, 0, 0}));  // fired stays until read
    // The interval by playback load: blocks until the counter passes length x interval.
    struct Case {
        float load;
        float scale;
        int32_t blocks;
    } cases[] = {{50, 1, 1}, {90, 1, 2}, {95, 0.5f, 2}, {99, 1, 39}};  // 99: not within 40 blocks
    for (const Case& c : cases) {
        DisplayThrottle b;
        b.length = 128;  // 128 x 8 = 1024: one block of 1024 is not above it
        int32_t blocks = 0;
        for (int32_t r = 0; r == 0 && blocks < 40;) {
            b.armed = 0;
            r = ThrottleByLoad(b, c.scale, c.load);
            ++blocks;
        }
        EXPECT_EQ(blocks, c.blocks + 1) << c.load;
    }
}

}  // namespace
