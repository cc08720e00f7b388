// The dehisser against a double-precision computation of its laws: the frame gain in the
// offline and master-section cases (normal, inverse, bypasses, the filter curve, Reduction 0,
// Absorption 0, a bin at the threshold, the Nyquist bin), the worked example, the output level
// of the filter curve (0 dB leaves it as drawn), the LFE default curve's golden values and
// shape, the display curves, the ".deh" presets, and the rule allocating nothing over the bank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/MasterSpectral.h"
#include "DSP/fftfilter/SpectralEdit.h"
#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "core/RtRecords.h"
#include "DSP/fftfilter/SpectralState.h"
#include "../platform/base/TempDir.h"
#include "core/TestEnv.h"
#include "platform/base/Ini.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"

namespace {

using cd = std::complex<double>;

// Radix-2 transform in double, our own (no FFTW).
void Dft(std::vector<cd>& a, bool inverse) {
    // Works in place and needs a power-of-two length. This loop puts the values in bit-reversed
    // order, with j counting upward from its top bit; for n = 8 it swaps 1 with 4 and 3 with 6.
    // The test i < j keeps a pair from being swapped back.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Butterflies join transforms of len/2 into transforms of len. The forward direction takes the
    // negative angle, the inverse the positive one.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        for (size_t i = 0; i < n; i += len)
            for (size_t j = 0; j < len / 2; ++j) {
                // Each twiddle is computed afresh, not by repeated multiplication, so rounding
                // does not build up over long blocks and the reference stays far more exact than
                // the 1e-4 the tests allow.
                const cd w = std::polar(1.0, ang * double(j));
                const cd u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v, a[i + j + len / 2] = u - v;
            }
    }
    // The whole 1/n scale sits on the inverse, so a forward pass followed by an inverse one
    // returns the input at its own level.
    if (inverse)
        for (cd& x : a) x /= double(n);
}

// The Part's frame law in double: gains on bins 0..n/2-1, the Nyquist bin kept.
std::vector<double> ReferenceFrame(const std::vector<double>& x, const DehissFrameParams& p) {
    // For Absorption 50 the threshold c is 0.7 * (10 - 1) = 6.3, and for Reduction 20 the floor
    // gain d is 0.1. Bin magnitudes are compared with c on the unscaled forward transform, so the
    // law depends on the frame's length and level.
    const size_t n = x.size();
    std::vector<cd> a(x.begin(), x.end());
    Dft(a, false);
    const double c = 0.7 * (std::pow(10.0, 0.02 * p.absorption) - 1.0);
    const double d = std::pow(10.0, -0.05 * p.reduction);
    const bool master = p.masterMode != 0;
    // The filter needs the master mode and a curve as well as its own bypass being off; an offline
    // frame ignores any curve it is given.
    const bool dehiss = !p.bypassDehiss, filter = master && !p.bypassFilter && p.curve;
    for (size_t j = 0; j < n / 2; ++j) {
        // Offline with the dehisser bypassed, the spectrum is left entirely alone. In master mode
        // with both parts bypassed the loop still runs with gain 1, so zero parts are still
        // replaced.
        if (!master && !dehiss) break;
        double re = a[j].real(), im = a[j].imag();
        // A zero real or imaginary part becomes 0.0001, which keeps m above zero so that c / m is
        // defined even for a silent bin.
        if (re == 0) re = 0.0001;
        if (im == 0) im = 0.0001;
        const double m = std::hypot(re, im);
        // u is 0 at or below the threshold and nears 1 far above it. A bin of magnitude 2c gives
        // 0.5.
        const double u = std::max(0.0, 1.0 - c / m);
        double g = 1;
        // With u = 0.5 and d = 0.1 the normal gain is 0.1 + 0.9 * 0.5 = 0.55. The inverse gain is
        // 0.5 and does not use d, so Reduction has no effect there.
        if (dehiss) g = p.inverse ? 1 - u : d + (1 - d) * u;
        // The curve has a fixed number of points whatever the frame size, so the bin is mapped to
        // a curve point through the index function of the code under test.
        if (filter) g *= p.curve[DehissCurveIndex(int32_t(j), int32_t(n))];
        a[j] = cd(re * g, im * g);
    }
    // A real signal needs real values in bin 0 and the Nyquist bin and conjugate pairs elsewhere.
    // Bin 0 may have picked up a small imaginary part from the zero replacement, so it is dropped
    // before the upper half is rebuilt by mirroring.
    a[0] = a[0].real(), a[n / 2] = a[n / 2].real();
    for (size_t k = 1; k < n / 2; ++k) a[n - k] = std::conj(a[k]);
    Dft(a, true);
    std::vector<double> y(n);
    for (size_t i = 0; i < n; ++i) y[i] = a[i].real();
    return y;
}

// Gives each test a private configuration folder, a ready transform library and a default dehisser
// state. That state is shared by the whole process, so without the reset one test's settings would
// leak into the next. The spectral state is not reset here; tests that use it set the fields they
// depend on.
class Dehisser : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        plat::dsp::InitFft(false);
        DehissState() = DehisserState{};
    }
    TempDir dir_;
};

// One row of the gain test. The curve flag says whether a curve pointer is passed at all,
// separately from bypassFilter, so a supplied but bypassed curve can be checked too.
struct FrameCase {
    const char* name;
    int32_t n;
    float absorption, reduction;
    int32_t master, bypassDehiss, bypassFilter, inverse;
    bool curve;
};

TEST_F(Dehisser, FrameGainFollowsTheLawInEveryCase) {
    const FrameCase cases[] = {
        {"offline", 2048, 50, 20, 0, 0, 0, 0, false},
        {"offline_inverse", 2048, 50, 20, 0, 0, 0, 1, false},
        {"offline_bypass", 2048, 50, 20, 0, 1, 0, 0, false},
        {"offline_1024_strong", 1024, 100, 30, 0, 0, 0, 0, false},
        {"offline_4096", 4096, 80, 6, 0, 0, 0, 0, false},
        {"reduction_0", 2048, 60, 0, 0, 0, 0, 0, false},
        {"absorption_0_inverse", 2048, 0, 20, 0, 0, 0, 1, false},
        {"master_dehiss_curve", 2048, 50, 20, 1, 0, 0, 0, true},
        {"master_inverse_curve", 2048, 50, 20, 1, 0, 0, 1, true},
        {"master_no_curve", 2048, 50, 20, 1, 0, 1, 0, true},
        {"master_curve_only", 2048, 50, 20, 1, 1, 0, 0, true},
        {"master_curve_4096", 4096, 50, 20, 1, 1, 0, 0, true},
        {"master_both_bypassed", 2048, 50, 20, 1, 1, 1, 0, true},
    };
    // The curve swings between 0.2 and 1.0 about every 126 points, so reading it at a wrong index
    // gives a visibly different gain.
    std::vector<float> curve(kDehissCurveBins);
    for (int32_t i = 0; i < kDehissCurveBins; ++i) curve[size_t(i)] = float(0.2 + 0.8 * std::fabs(std::sin(i / 40.0)));
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The generator is seeded anew for each case, so cases of the same size get the same input
        // and differ by their parameters alone.
        std::mt19937 rng(7);
        // Noise whose bins spread around the thresholds: magnitudes of a few to some hundreds.
        std::normal_distribution<double> noise(0.0, 2.0);
        std::vector<double> x(size_t(c.n));
        for (size_t i = 0; i < x.size(); ++i) x[i] = noise(rng) + 20 * std::sin(0.05 * double(i));
        DehissFrameParams p;
        p.absorption = c.absorption, p.reduction = c.reduction, p.masterMode = c.master;
        p.bypassDehiss = c.bypassDehiss, p.bypassFilter = c.bypassFilter, p.inverse = c.inverse;
        p.curve = c.curve ? curve.data() : nullptr;
        const std::vector<double> want = ReferenceFrame(x, p);
        // The frame is two floats longer than the block, which gives room for n/2 + 1 complex bins
        // when the spectrum is held in the same buffer.
        std::vector<float> frame(size_t(c.n) + 2, 0.0f), scratch(size_t(c.n) + 2);
        for (size_t i = 0; i < x.size(); ++i) frame[i] = float(x[i]);
        ApplyDehisserToFrame(frame.data(), c.n, scratch.data(), p);
        double err = 0, ref = 0;
        for (size_t i = 0; i < x.size(); ++i) err = std::max(err, std::fabs(frame[i] - want[i])), ref = std::max(ref, std::fabs(want[i]));
        // The tolerance follows the reference peak but never drops below 1e-4, so the nearly
        // silent inverse case is not held to a limit finer than float rounding.
        EXPECT_LT(err, 1e-4 * std::max(ref, 1.0)) << "peak " << ref;
        const std::string name = c.name;
        // In these three cases the gain is 1 by different routes: Reduction 0 makes d = 1, the
        // offline bypass skips the spectrum, and the master section multiplies by 1. The small
        // tolerance covers float rounding and the replaced zeros.
        if (name == "reduction_0" || name == "offline_bypass" || name == "master_both_bypassed") {
            for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(frame[i], x[i], 1e-3) << "unchanged at " << i;
        }
        // Absorption 0 makes c = 0, hence u = 1 and an inverse gain of 0 in every bin below
        // Nyquist.
        if (name == "absorption_0_inverse") {
            EXPECT_LT(ref, 0.01) << "the inverse of no threshold is silence but for the Nyquist bin";
        }
    }
}

TEST_F(Dehisser, BinGainsOfTheWorkedExampleTheThresholdAndTheNyquistBin) {
    DehissFrameParams p;
    p.absorption = 50, p.reduction = 20;
    // The threshold is taken from the code and then checked against hand-computed values; the bins
    // below are built from it, so that one lands exactly on the threshold.
    const float c = DehissThreshold(50);
    EXPECT_NEAR(6.3, c, 0.01);
    EXPECT_NEAR(0.409, DehissThreshold(10), 0.001);
    EXPECT_NEAR(69.3, DehissThreshold(100), 0.05);
    EXPECT_NEAR(0.033, DehissThreshold(1), 0.001);
    EXPECT_NEAR(0.1, DehissFloor(20), 1e-6);
    EXPECT_NEAR(0.0316, DehissFloor(30), 1e-4);
    // Bins of magnitude 2c, 5, exactly c, and the Nyquist bin.
    const int32_t n = 8;
    // One scratch value for each of the n/2 bins below Nyquist is enough for the spectrum step.
    std::vector<float> scratch(n / 2);
    for (int32_t inverse = 0; inverse <= 1; ++inverse) {
        p.inverse = inverse;
        // Real and imaginary parts alternate. The 0.6/0.8 and 3/4 pairs give exact magnitudes of
        // 2c, 5 and c; 5 lies below c = 6.3. The last pair is the Nyquist bin. The array is
        // rebuilt for each direction because the call overwrites it.
        std::vector<float> s = {2 * c * 0.6f, 2 * c * 0.8f, 3.0f, 4.0f, c * 0.6f, c * 0.8f, 1000, 0, 7, 9};
        DehissSpectrum(s.data(), n, p, scratch.data());
        // Rows are bins, columns are normal and inverse. At 2c the gains are 0.55 and 0.5; at 5
        // and at c itself u is 0, which gives the floor 0.1 and the full inverse gain 1.
        const float want[3][2] = {{0.55f, 0.5f}, {0.1f, 1.0f}, {0.1f, 1.0f}};
        const float mags[3] = {2 * c, 5, c};
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_NEAR(want[j][inverse], std::hypot(s[size_t(2 * j)], s[size_t(2 * j + 1)]) / mags[j], 1e-4) << j;
        // Bin 3 (1000, 0): far above the threshold, its zero cleaned to 0.0001.
        EXPECT_NEAR(inverse ? c / 1000 : 0.1 + 0.9 * (1 - c / 1000), s[6] / 1000.0f, 1e-5);
        EXPECT_NE(0.0f, s[7]);
        // Both Nyquist parts pass through bit for bit, the imaginary 9 included, even though a
        // real signal has no use for it.
        EXPECT_EQ(7.0f, s[8]) << "Nyquist";
        EXPECT_EQ(9.0f, s[9]) << "Nyquist";
    }
}

TEST_F(Dehisser, OutputLevelScalesTheCurveOnceAndZeroDbLeavesItAsDrawn) {
    DehisserState& s = DehissState();
    // Values run from 0.5 to just under 1, so no point is zero and a wrong scale shows at any of
    // the points checked.
    for (int32_t i = 0; i < kDehissCurveBins; ++i) s.FilterCurve[i] = 0.5f + float(i) / 2048.0f;
    const std::vector<float> drawn(s.FilterCurve, s.FilterCurve + kDehissCurveBins);
    struct Step {
        float level, wantGain, wantStored;
    };
    // The steps run on one state, so each starts from the gain the step before left. Going from 20
    // to -1 dB must multiply the stored curve by 0.0891, not 0.891, to end at the drawn curve
    // times 0.891. The repeat at 25 must change nothing, and the last step must bring the drawn
    // curve back.
    const Step steps[] = {
        {0, 1.0f, 0},            // a last gain of 0 reads 1: nothing to do at 0 dB
        {20, 10.0f, 20},
        {25, 10.0f, 20},         // clamped
        {-1, 0.891251f, -1},
        {-50, 0.01f, -40},
        {0, 1.0f, 0},
    };
    s.LastAppliedGain = 0;
    for (const Step& st : steps) {
        s.OutputLevel = st.level;
        ApplyFilterCurveGain();
        EXPECT_FLOAT_EQ(st.wantStored, s.OutputLevel);
        EXPECT_NEAR(st.wantGain, s.LastAppliedGain, 1e-5 * st.wantGain);
        for (int32_t i : {0, 511, 1023})
            EXPECT_NEAR(drawn[size_t(i)] * st.wantGain, s.FilterCurve[i], 1e-4 * st.wantGain) << st.level << " bin " << i;
    }
}

TEST_F(Dehisser, DefaultLfeCurveHasItsGoldenValuesAndShape) {
    // One extra element holds -1 as a guard, to catch a write past the end of the curve.
    std::vector<float> curve(kDehissCurveBins + 1, -1.0f);
    SetDefaultLfeFilterCurve(curve.data());
    EXPECT_EQ(-1.0f, curve[kDehissCurveBins]) << "exactly 1024 values";
    const std::pair<int32_t, double> golden[] = {
        {0, 0.891251}, {1, 0.967063}, {3, 0.967063}, {4, 0.967943}, {5, 0.798310}, {6, 0.687208},
        {7, 0.604370}, {8, 0.531517}, {10, 0.429083}, {12, 0.361543}, {16, 0.276276}, {32, 0.140084},
        {64, 0.070157}, {128, 0.034833}, {256, 0.017240}, {512, 0.008519}, {1023, 0.004114}};
    for (const auto& [bin, v] : golden) EXPECT_NEAR(v, curve[size_t(bin)], 1e-6) << bin;
    // The fall is checked from bin 5 on, since the curve still rises slightly from bin 3 to bin 4.
    for (int32_t i = 5; i < kDehissCurveBins; ++i) ASSERT_LT(curve[size_t(i)], curve[size_t(i - 1)]) << i;
    // A straight line on a log scale, falling about 20.2 dB per tenfold bin number. At bin 16 it
    // gives 0.2823 against the golden 0.276276, which is 0.19 dB apart and inside the 0.25 dB
    // allowed.
    auto line = [](int32_t i) { return 20 * std::log10(4.6476 * std::pow(double(i), -1.0103)); };
    for (int32_t i = 16; i < kDehissCurveBins; ++i)
        ASSERT_NEAR(line(i), 20 * std::log10(curve[size_t(i)]), 0.25) << i;
    // Nearer the top the curve bends below the line, so the limits are one-sided here: at bin 5
    // the line gives 0.914 against 0.798, a gap of 1.18 dB.
    for (int32_t i = 5; i < 16; ++i) {
        const double below = line(i) - 20 * std::log10(curve[size_t(i)]);
        EXPECT_LE(below, 1.2) << i;
        EXPECT_GE(below, -0.25) << i;
    }
}

TEST_F(Dehisser, DisplayCurvesFollowTheMeasuredSpectrum) {
    GlobalSpectralState& g = SpectralState();
    g.s.Resolution = 1024;
    // The buffers must exist before the spectrum is written below. A resolution of 1024 gives the
    // 512 bins that are filled with a ramp, so each bin's value equals its index.
    ASSERT_EQ(1, ResizeSpectralFilterBuffers(g));
    ASSERT_TRUE(g.BuffersValid);
    for (int32_t i = 0; i < 512; ++i) SpectrumOf(g, 1)[i] = float(i);
    g.LevelMin = 3;
    DehisserState& s = DehissState();
    s.DisplayFftSize = 1024, s.Absorption = 50;
    UpdateDehisserDisplayCurves();
    const float t = float(std::pow(10.0, 1.0) - 1);  // 9, without the frame's 0.7
    // Bins 9 and 10 sit on either side of the threshold of 9: bin 9 leaves nothing and shows the
    // 0.0001 minimum, bin 10 leaves 1. The threshold line is raised by LevelMin, 3 + 9 = 12, at
    // every bin.
    for (int32_t i : {0, 9, 10, 300, 511}) {
        EXPECT_NEAR(i - t > 0 ? i - t : 0.0001f, s.Remaining[i], 1e-4) << i;
        EXPECT_NEAR(3 + t, s.ThresholdLine[i], 1e-4) << i;
    }
    s.MasterMode = 1;
    UpdateDehisserDisplayCurves();
    // LevelMin is still 3, but the line now stands at 10 + 9 = 19.
    EXPECT_NEAR(10 + t, s.ThresholdLine[0], 1e-4) << "the master section's fixed floor";
    // The buffers belong to the process-wide spectral state, which the fixture does not clean up.
    FreeSpectralFilterBuffers(g);
}

TEST_F(Dehisser, PresetsRoundTripAndBadValuesAreRefusedOrClamped) {
    const std::string path = dir_ / "dh_test.deh";
    DehisserState& d = DehissState();
    GlobalSpectralState& g = SpectralState();
    d.FftSize = 4096, d.Overlap = 7, d.Absorption = 37.8f, d.Reduction = 12.5f;
    g.s.Drawmode = 2, g.s.Freq_lin_vs_log = 2, g.s.dB_lin_vs_log = 1;
    ASSERT_EQ(1, WriteDehisserPreset(path.c_str()));
    char text[32] = {};
    // Reduction is stored under the key "Mix", as a whole number: 12.5 is written as 12.
    plat::IniGetString(path.c_str(), "Dehisser", "Mix", "", text, sizeof text);
    EXPECT_STREQ("12", text) << "truncated";
    // The state is reset and the drawing settings changed before the load, so every value checked
    // below must have come from the file.
    d = DehisserState{};
    g.s.Drawmode = 1, g.s.Freq_lin_vs_log = 1, g.s.dB_lin_vs_log = 2;
    d.BypassDehiss = 1;
    ASSERT_EQ(1, ReadDehisserPreset(path.c_str(), 0));
    EXPECT_EQ(4096, d.FftSize);
    EXPECT_EQ(4096, d.DisplayFftSize);
    EXPECT_EQ(7, d.Overlap);
    EXPECT_EQ(37.0f, d.Absorption);
    EXPECT_EQ(12.0f, d.Reduction);
    EXPECT_EQ(0, d.BypassDehiss) << "switched off by a load";
    EXPECT_EQ(2, g.s.Drawmode);
    EXPECT_EQ(2, g.s.Freq_lin_vs_log);
    EXPECT_EQ(1, g.s.dB_lin_vs_log);
    // The second argument selects the master section, which takes its own size although the file
    // says 4096.
    ASSERT_EQ(1, ReadDehisserPreset(path.c_str(), 1));
    EXPECT_EQ(2048, d.FftSize) << "the master section runs 2048";

    struct Row {
        const char* name;
        const char* key;
        const char* value;
        int32_t wantRead, wantOverlap;
        float wantAbsorption, wantReduction;
        int32_t wantSize;
    };
    // Each row replaces one key of a good file. ModeFilter 1 and 2 override the stored overlap of
    // 7 with 8 and 3, while any other value, such as 5, leaves it. Out-of-range amounts are
    // clamped and the load succeeds; a bad resolution refuses the whole file.
    const Row rows[] = {
        {"mode_filter_1", "ModeFilter", "1", 1, 8, 37, 12, 4096},
        {"mode_filter_2", "ModeFilter", "2", 1, 3, 37, 12, 4096},
        {"mode_filter_other", "ModeFilter", "5", 1, 7, 37, 12, 4096},
        {"unknown_precision", "Filter_Precision", "6", 1, 3, 37, 12, 4096},
        {"absorption_high", "Absorption", "250", 1, 7, 100, 12, 4096},
        {"mix_negative", "Mix", "-4", 1, 7, 37, 0, 4096},
        {"resolution_odd", "Resolution", "3000", 0, 5, 1, 1, 1024},
        {"resolution_huge", "Resolution", "65536", 0, 5, 1, 1, 1024},
        {"resolution_small", "Resolution", "128", 0, 5, 1, 1, 1024},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string p = dir_ / (std::string("dh_") + r.name + ".deh");
        d = DehisserState{};
        d.FftSize = 4096, d.Overlap = 7, d.Absorption = 37, d.Reduction = 12;
        ASSERT_EQ(1, WriteDehisserPreset(p.c_str()));
        plat::IniWriteString(p.c_str(), "Dehisser", r.key, r.value);
        // These differ from everything in the file, so a refused load that had already stored some
        // of its values would show up in the checks.
        d.FftSize = 1024, d.Overlap = 5, d.Absorption = 1, d.Reduction = 1;
        EXPECT_EQ(r.wantRead, ReadDehisserPreset(p.c_str(), 0));
        EXPECT_EQ(r.wantSize, d.FftSize);
        EXPECT_EQ(r.wantOverlap, d.Overlap);
        EXPECT_EQ(r.wantAbsorption, d.Absorption);
        EXPECT_EQ(r.wantReduction, d.Reduction);
    }
    EXPECT_EQ(0, ReadDehisserPreset((dir_ / "missing.deh").c_str(), 0));
}

TEST_F(Dehisser, RuleOverTheBankAllocatesNothingAndTakesTheHissDown) {
    WolaGeometry geo;
    ASSERT_TRUE(WolaGeometryFor(2048, 8, &geo));
    WolaFilterBank bank;
    // The bank and the rule are set up before counting starts, because their preparation may
    // allocate and processing may not.
    ASSERT_EQ(1, bank.Start(geo, 2));
    DehisserRule rule;
    ASSERT_EQ(1, rule.Prepare(2048));
    DehissFrameParams p;
    p.absorption = 100, p.reduction = 30;
    rule.SetParams(p);
    std::mt19937 rng(3);
    // Hiss of about one 16-bit step: its bins lie below the strongest threshold.
    std::normal_distribution<float> hiss(0.0f, 1.0f);
    const int32_t frames = 32768;
    std::vector<float> in(size_t(frames) * 2), out(in.size());
    for (float& v : in) v = hiss(rng);
    // The counting brackets the processing loop and nothing else, and it is switched off before
    // the test framework is used again.
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    for (int32_t at = 0; at < frames; at += 512)
        bank.Process(in.data() + 2 * at, out.data() + 2 * at, 512, rule);
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(0, kortest::RenderAllocations());
    // The first half is skipped so the bank's delay and start-up do not count. Since energies of
    // steady noise are compared, and not samples, input and output need no alignment. The left
    // channel stands for both.
    double inE = 0, outE = 0;
    for (int32_t i = frames / 2; i < frames; ++i) inE += double(in[size_t(2 * i)]) * in[size_t(2 * i)], outE += double(out[size_t(2 * i)]) * out[size_t(2 * i)];
    EXPECT_LT(10 * std::log10(outE / inE), -20.0) << "hiss below the threshold goes to the 30 dB floor";
}

}  // namespace

// ---- the master section's spectral stage ----

struct MasterStage : ::testing::Test {
    // The stage lives outside the fixture, so it is freed after each test; otherwise published
    // settings or a built engine would carry over and spoil the checks on an unset stage.
    void SetUp() override { plat::dsp::InitFft(false); }
    void TearDown() override { FreeMasterSpectralStage(); }
    MasterSection ms_{};
    // The 40 and the 12 are the absorption and reduction the directly run rule is given in the
    // test below, so the two must be changed together.
    int32_t words_[10] = {40, 2048, 12, 0, 0, 0, 1, 0, 0, 0};
    std::vector<float> curve_ = std::vector<float>(kDehissCurveBins, 0.5f);
};

namespace {

// The signal is built once on the first call and then read by index, so repeated reads agree.
// Valid indices are 0 to 199999. The peak of 9000 + 300 stays well inside 16 bits.
int16_t Noisy(int32_t i) {
    static std::mt19937 rng(7);
    static std::vector<int16_t> v = [] {
        std::vector<int16_t> s(200000);
        std::uniform_int_distribution<int> d(-300, 300);
        for (size_t k = 0; k < s.size(); ++k) s[k] = int16_t(9000 * std::sin(0.05 * double(k) / 2) + d(rng));
        return s;
    }();
    return v[size_t(i)];
}

}  // namespace

// Three 8000-frame buffers in a row, each with the next as look-ahead: the output is the
// dehisser's bank run directly over the whole stream, aligned with the input (no latency), and
// the stage's buffers allocate nothing. Before the settings or the engine exist, or for
// another section, the buffer plays as it came.
TEST_F(MasterStage, BuffersAreTheBankRunDirectlyAlignedWithTheirInput) {
    // The stream holds one buffer more than is played, because the last one still needs look-ahead
    // behind it.
    constexpr int32_t kFrames = 8000, kBuffers = 3;
    std::vector<int16_t> stream(2 * size_t(kFrames) * (kBuffers + 1));
    for (size_t f = 0; f < stream.size() / 2; ++f) stream[2 * f] = stream[2 * f + 1] = Noisy(int32_t(f));
    std::vector<int16_t> buffer(stream.begin(), stream.begin() + 2 * kFrames);

    RunMasterSpectralBlock(&ms_, 0, buffer.data(), stream.data() + 2 * kFrames, kFrames, 4096);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), stream.begin())) << "no settings: unchanged";
    ASSERT_TRUE(PublishMasterSpectralSettings(&ms_, words_, curve_.data()));
    // Settings are tied to the section they were published for, so this other section must not be
    // touched by them.
    MasterSection other{};
    RunMasterSpectralBlock(&other, 0, buffer.data(), stream.data() + 2 * kFrames, kFrames, 4096);
    // This call plays the buffer unchanged but leaves a request for an engine of the size it was
    // given. The service call then builds it, which is why the order publish, run, service
    // matters.
    RunMasterSpectralBlock(&ms_, 0, buffer.data(), stream.data() + 2 * kFrames, kFrames, 4096);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), stream.begin())) << "no engine yet: unchanged";
    ASSERT_EQ(ServiceMasterSpectralStage(), 1) << "the engine the buffer asked for";
    EXPECT_TRUE(MasterSpectralSettingsAre(&ms_, words_, curve_.data()));

    WolaGeometry geo;
    ASSERT_TRUE(WolaGeometryFor(4096, 3, &geo));
    WolaFilterBank bank;
    DehisserRule rule;
    ASSERT_TRUE(bank.Start(geo, 2) && rule.Prepare(4096));
    DehissFrameParams p;
    p.absorption = 40, p.reduction = 12, p.masterMode = 1, p.curve = curve_.data();
    rule.SetParams(p);
    // The direct run is lengthened by the bank's latency so that its delayed output still covers
    // all 24000 frames. The extra input comes from the look-ahead part of the stream.
    const int32_t lat = bank.Latency(), n = kBuffers * kFrames + lat;
    std::vector<float> in(2 * size_t(n)), want(in.size());
    for (int32_t i = 0; i < 2 * n; ++i) in[size_t(i)] = stream[size_t(i)];
    bank.Process(in.data(), want.data(), n, rule);

    std::vector<int16_t> out;
    // Room for all three buffers is reserved first; otherwise the insert inside the counted loop
    // would allocate and be blamed on the stage.
    out.reserve(2 * size_t(kBuffers) * kFrames);
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    for (int32_t b = 0; b < kBuffers; ++b) {
        std::copy(stream.begin() + 2 * b * kFrames, stream.begin() + 2 * (b + 1) * kFrames, buffer.begin());
        RunMasterSpectralBlock(&ms_, 0, buffer.data(), stream.data() + 2 * (b + 1) * kFrames, kFrames, 4096);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(kortest::RenderAllocations(), 0);
    double changed = 0;
    for (int32_t i = 0; i < 2 * kBuffers * kFrames; ++i) {
        // The reference is read lat frames later, two samples per frame, to line it up with the
        // stage's output, and clamped to the 16-bit range the stage writes.
        const double w = std::clamp<double>(want[size_t(i + 2 * lat)], -32768, 32767);
        // Rounding to a whole sample costs at most 0.5; the remaining 0.0001 is for float error.
        ASSERT_NEAR(out[size_t(i)], w, 0.5001) << i;
        changed = std::max(changed, std::abs(w - stream[size_t(i)]));
    }
    // Guards against both sides agreeing because nothing was processed. Halving a sine of peak
    // 9000 moves its peaks by about 4500.
    EXPECT_GT(changed, 3000) << "the curve at a half is heard";
}

// ".dhf": the keys clamped, a last gain of 0 reading 1, the curve from a 4096-byte companion
// and refused from any other; written and read back the same.
TEST(MasterDehissPresets, KeysAreClampedAndOnlyAnExactCompanionIsRead) {
    MasterDehissPreset p;
    // Each number lies outside its range, so the values checked below are the limits: 9 becomes 3,
    // 150 becomes 100, -70 becomes -40 and 31 becomes 30.
    const std::string text = "[Dehisser]\nRange=9\nAbsorption=150\nLevelFigure=-70\nMix=31\nVol2old=0\nBypDehiss=1\n"
                             "BypFilter=1\nSmoothIfPossible=1\n";
    ASSERT_EQ(ParseMasterDehisserPreset(text, nullptr, &p), kSpectralPresetRead);
    EXPECT_EQ(p.range, 3);
    EXPECT_EQ(p.absorption, 100);
    EXPECT_EQ(p.level, -40.0f);
    EXPECT_EQ(p.reduction, 30);
    EXPECT_EQ(p.lastGain, 1.0f);
    EXPECT_EQ(p.bypassDehiss + p.bypassFilter + p.smooth, 3);
    // Without a companion the preset still loads; it just carries no curve.
    EXPECT_FALSE(p.hasCurve);

    // One byte short of 1024 four-byte floats.
    std::string companion(4095, '\0');
    EXPECT_EQ(ParseMasterDehisserPreset(text, &companion, &p), kSpectralPresetBadCompanion);
    companion.assign(4096, '\0');
    const float nan = std::nanf("");
    // The size is now right, but byte 40 starts the eleventh float, and a single value that is not
    // a number is enough to refuse the companion.
    std::memcpy(companion.data() + 40, &nan, 4);
    EXPECT_EQ(ParseMasterDehisserPreset(text, &companion, &p), kSpectralPresetBadCompanion);

    MasterDehissPreset a;
    a.range = 2, a.absorption = 33, a.level = -6.5f, a.reduction = 7, a.lastGain = 0.473f, a.smooth = 1;
    a.hasCurve = true;
    for (int32_t i = 0; i < kDehissCurveBins; ++i) a.curve.push_back(0.001f * float(i));
    const std::string bytes = MasterDehisserCompanion(a);
    ASSERT_EQ(bytes.size(), 4096u);
    MasterDehissPreset b;
    // The settings travel as text and the curve as raw bytes. Hence the last gain is compared with
    // a small tolerance, while the curve must come back exactly equal.
    ASSERT_EQ(ParseMasterDehisserPreset(FormatMasterDehisserPreset(a), &bytes, &b), kSpectralPresetRead);
    EXPECT_EQ(b.range, 2);
    EXPECT_EQ(b.absorption, 33);
    EXPECT_FLOAT_EQ(b.level, -6.5f);
    EXPECT_EQ(b.reduction, 7);
    EXPECT_NEAR(b.lastGain, 0.473f, 1e-6f);
    EXPECT_EQ(b.smooth, 1);
    EXPECT_EQ(b.curve, a.curve);
}
