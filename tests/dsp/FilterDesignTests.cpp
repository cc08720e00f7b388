// Filter design, windows, shaping curves and curve measures against directly evaluated
// responses and written-out rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "DSP/FilterDesign.h"
#include "core/Memory.h"
#include "core/TestEnv.h"
#include "platform/dsp/Fft.h"

namespace {

// Designed taps, filter steps and measured curves are compared with responses that the helpers
// here evaluate straight from the formulas, so an error in the code under test is not repeated in
// its reference. Amplitude and BandExtremes judge the equiripple designs: the first gives the
// response at one frequency, the second collects the peaks of the weighted error in a band.
// EvaluatedResponse does the same for the second-order filters and the shelves, and is also used
// for the product of two shelves. The curve measures are checked on short arrays that can be
// followed by hand. The fixture prepares a private folder, because one test reads the error log.
class FilterDesign : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kortest::UsePrivateConfigFolder();  // the designer's error-log lines land there
        plat::dsp::InitFft(false);
    }
};

// Amplitude of a linear-phase FIR with even symmetry at normalised frequency f.
double Amplitude(const std::vector<float>& h, double f) {
    // The centre of symmetry; for an even count it lies between two taps, at 15.5 for 32.
    const double mid = (double(h.size()) - 1.0) / 2.0;
    double a = 0.0;
    // Cosines alone are enough because the taps are symmetric about the centre and the sine parts
    // cancel in pairs. For other taps this sum is not the amplitude. Frequencies run to 0.5, half
    // the sampling rate.
    for (size_t t = 0; t < h.size(); ++t) a += h[t] * std::cos(2.0 * M_PI * f * (double(t) - mid));
    return a;
}

// The error keeps its sign, since the test multiplies neighbouring extremes to see whether they
// alternate.
struct Extreme {
    double f, e;
};

// Local extremes of the weighted error (band ends included) of one band, the response
// evaluated directly at the frequencies of the design's dense grid (spacing 0.5 / (16 r)).
void BandExtremes(const std::vector<float>& h, int32_t r, double lo, double hi, double desired, double weight,
                  std::vector<Extreme>& out) {
    // For 31 taps r is 16, so the spacing is 0.5 / 256, or about 0.00195.
    const double step = 0.5 / (16.0 * r);
    std::vector<double> f;
    // Stopping half a step early keeps rounding in the running sum from adding a point almost on
    // top of the band end, which is appended exactly.
    for (double x = lo; x < hi - step * 0.5; x += step) f.push_back(x);
    f.push_back(hi);
    std::vector<double> e(f.size());
    for (size_t i = 0; i < f.size(); ++i) e[i] = weight * (desired - Amplitude(h, f[i]));
    for (size_t i = 0; i < f.size(); ++i) {
        const double a = std::fabs(e[i]);
        // A missing neighbour counts as smaller, so both band ends can be extremes, which the
        // equiripple check needs. Equal neighbours both qualify.
        const bool left = i == 0 || a >= std::fabs(e[i - 1]);
        const bool right = i + 1 == f.size() || a >= std::fabs(e[i + 1]);
        if (left && right) out.push_back({f[i], e[i]});
    }
}

TEST_F(FilterDesign, RemezLowpassIsEquiripple) {
    struct Case {
        int32_t taps;
        double pass, stop;
    };
    for (const Case c : {Case{31, 0.1, 0.15}, Case{32, 0.1, 0.15}, Case{65, 0.2, 0.24}, Case{16, 0.05, 0.2}, Case{101, 0.2, 0.24}}) {
        SCOPED_TRACE(c.taps);
        std::vector<float> h(static_cast<size_t>(c.taps));
        ASSERT_EQ(DesignRemezLowpass(h.data(), c.taps, c.pass, c.stop), c.taps);
        // Symmetry comes first because Amplitude is valid only for symmetric taps.
        for (int32_t t = 0; t < c.taps; ++t) EXPECT_FLOAT_EQ(h[size_t(t)], h[size_t(c.taps - 1 - t)]);
        // The number of independent coefficients: 16 for both 31 and 32 taps, 51 for 101.
        const int32_t r = c.taps / 2 + (c.taps % 2);
        std::vector<Extreme> ext;
        BandExtremes(h, r, 0.0, c.pass, 1.0, 2.0, ext);
        BandExtremes(h, r, c.stop, 0.5, 0.0, 1.0, ext);
        // The r + 1 largest extremes alternate in sign and are equal: the weighted ripple of
        // the pass band (weight 2) equals that of the stop band (weight 1).
        std::vector<Extreme> big = ext;
        // Sorted twice: by size to keep the r + 1 largest, then by frequency, because alternation
        // is a statement about neighbours on the frequency axis.
        std::sort(big.begin(), big.end(), [](const Extreme& a, const Extreme& b) { return std::fabs(a.e) > std::fabs(b.e); });
        ASSERT_GE(big.size(), size_t(r + 1));
        big.resize(size_t(r + 1));
        std::sort(big.begin(), big.end(), [](const Extreme& a, const Extreme& b) { return a.f < b.f; });
        double lo = 1e9, hi = 0;
        for (size_t i = 0; i < big.size(); ++i) {
            lo = std::min(lo, std::fabs(big[i].e));
            hi = std::max(hi, std::fabs(big[i].e));
            if (i > 0) {
                // A negative product means that the two errors have opposite signs.
                EXPECT_LT(big[i].e * big[i - 1].e, 0.0) << "at " << big[i].f;
            }
        }
        // The error sizes may differ by at most one percent of the largest.
        EXPECT_LE((hi - lo) / hi, 0.01);
        EXPECT_LT(hi, 0.2);  // a real low-pass, not a degenerate one
    }
}

TEST_F(FilterDesign, RemezTapClampsAndDefaultEdges) {
    // The fill value marks floats that were not written, so the checks around the expected count
    // show both that the last tap was set and that the next float was left alone.
    std::vector<float> h(600, 7.0f);
    // Cleared first, so that the message looked for below can only come from this test.
    kortest::ClearCrashLog();
    EXPECT_EQ(DesignRemezLowpass(h.data(), 1, 0.1, 0.2), 2);
    EXPECT_NE(h[1], 7.0f);
    EXPECT_EQ(h[2], 7.0f);
    std::fill(h.begin(), h.end(), 7.0f);
    EXPECT_EQ(DesignRemezLowpass(h.data(), 1000, 0.1, 0.2), 500);
    EXPECT_NE(h[499], 7.0f);
    EXPECT_EQ(h[500], 7.0f);
    // 500 taps with these edges do not meet the end test in 40 rounds: said in the error log.
    EXPECT_NE(kortest::ReadCrashLog().find("Reached maximum iteration count."), std::string::npos);
    // An edge of 0 takes the default edges 0.005 and 0.1.
    std::vector<float> a(40), b(40);
    DesignRemezLowpass(a.data(), 40, 0.0, 0.0);
    DesignRemezLowpass(b.data(), 40, 0.005, 0.1);
    EXPECT_EQ(a, b);
    // Work arrays are given back.
    EXPECT_EQ(MemTypeCounter(12), 0);
}

TEST_F(FilterDesign, RemezDifferentiatorAndHilbertAreOddSymmetric) {
    const double bands[2] = {0.05, 0.45};
    const double desired[1] = {1.0}, weights[1] = {1.0};
    for (int32_t kind : {2, 3}) {
        std::vector<float> h(31);
        ASSERT_EQ(RemezFir(h.data(), 31, 1, bands, desired, weights, kind), 1);
        // Odd symmetry also forces the middle tap, index 15, to be its own negative, so it must be
        // near 0.
        for (size_t t = 0; t < h.size(); ++t) EXPECT_NEAR(h[t], -h[h.size() - 1 - t], 1e-6);
    }
    std::vector<float> h(8);
    // The upper edge lies below the lower one; the designer must report failure with 0 and not
    // attempt a design.
    const double reversed[2] = {0.3, 0.1};
    EXPECT_EQ(RemezFir(h.data(), 8, 1, reversed, desired, weights, 1), 0);
}

TEST_F(FilterDesign, WindowedSincSumsToJustUnderOne) {
    for (int32_t n : {1, 2, 15, 64, 255}) {
        for (double fc : {0.05, 0.25, 0.45}) {
            std::vector<float> h(static_cast<size_t>(n));
            WindowedSincLowpass(h.data(), n, fc);
            double sum = 0;
            for (float v : h) sum += v;
            // The sum of the taps is the gain at frequency 0; it has to be the same for each
            // length and cutoff, down to a single tap.
            EXPECT_NEAR(sum, 0.9999, 1e-5) << n << " " << fc;
        }
    }
    std::vector<float> a(33), b(33);
    // The cutoff is the middle of the two edges, (0.1 + 0.3) / 2 = 0.2, and the taps must equal
    // those of the direct call exactly.
    WindowedSincLowpassMid(a.data(), 33, 0.1, 0.3);
    WindowedSincLowpass(b.data(), 33, 0.2);
    EXPECT_EQ(a, b);
}

TEST_F(FilterDesign, HammingTable) {
    float w[9];
    // The pointer given is the centre of the table: a half width of 4 writes the offsets -4 to 4,
    // so nine floats are needed with the pointer on the fifth. The values follow 0.54 + 0.46
    // cos(pi k / 4): 1 at k = 0, 0.865270 at k = 1 and 0.08 at k = 4.
    MakeHammingWindow(w + 4, 4);
    const float want[9] = {0.08f, 0.214730f, 0.54f, 0.865270f, 1.0f, 0.865270f, 0.54f, 0.214730f, 0.08f};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(w[i], want[i], 1e-5) << i;
}

TEST_F(FilterDesign, StepsKeepTheirOwnState) {
    BiquadStepState a, b;
    const float c[5] = {0.2f, 0.4f, 0.2f, -0.5f, 0.1f};
    // Direct form II by hand for an impulse.
    double w1 = 0, w2 = 0;
    for (int i = 0; i < 20; ++i) {
        const double x = i == 0 ? 1.0 : 0.0;
        // The first outputs by hand: w = 1 gives y = 0.2, then w = 0.5 gives y = 0.2 * 0.5 + 0.4 *
        // 1 = 0.5.
        const double w = x - c[3] * w1 - c[4] * w2;
        const double y = c[0] * w + c[1] * w1 + c[2] * w2;
        // The older value has to be moved first; the other order would put the new value into
        // both.
        w2 = w1;
        w1 = w;
        EXPECT_NEAR(BiquadStep(a, i, float(x), c[0], c[1], c[2], c[3], c[4]), y, 1e-6);
        // Run between the steps of the first filter with another input, so any state shared by the
        // two would show in its next output.
        BiquadStep(b, i, 5.0f, c[0], c[1], c[2], c[3], c[4]);  // does not disturb a
    }
    // first = 0 resets.
    EXPECT_NEAR(BiquadStep(a, 0, 1.0f, c[0], c[1], c[2], c[3], c[4]), 0.2, 1e-7);
    ShelfStepState s;
    // The input 2 is scaled by 0.5 to 1, and the gain at the first sample is 1 + (1 - 0.3) / 2 =
    // 1.35. The 99 has no part in the expected values.
    EXPECT_FLOAT_EQ(HighShelfStep(s, 0, 2.0f, 0.5f, 99.0f, 0.3f, 1.0f), 1.0f + 0.35f);
    // With no new input only the past counts: the earlier input times 0.3 - 0.35, less 0.3 times
    // the earlier output 1.35, which makes -0.455.
    EXPECT_FLOAT_EQ(HighShelfStep(s, 1, 0.0f, 0.5f, 99.0f, 0.3f, 1.0f), (0.3f - 0.35f) * 1.0f - 0.3f * 1.35f);
    EXPECT_FLOAT_EQ(LowShelfStep(s, 0, 1.0f, 1.0f, 0.0f, 0.3f, 1.0f), 1.0f + 0.65f);
}

TEST_F(FilterDesign, MagnitudeSpectrum) {
    const int32_t n = 64;
    std::vector<float> b(n + 2);
    for (int32_t t = 0; t < n; ++t) b[size_t(t)] = 3.0f * std::cos(2.0f * float(M_PI) * 5.0f * t / n) + 1.0f;
    RealFftMagnitude(b.data(), n);
    EXPECT_NEAR(b[0], 1.0f, 1e-5);
    // A cosine of amplitude 3 splits evenly between the positive and the negative frequency, so
    // its bin shows 1.5, while the constant 1 has a single bin and shows in full.
    EXPECT_NEAR(b[5], 1.5f, 1e-5);
    EXPECT_NEAR(b[6], 0.0f, 1e-5);
    // Magnitudes take the places 0 to 32, half of what the complex bins needed; the rest is
    // zeroed.
    for (int32_t i = n / 2 + 1; i < n + 2; ++i) EXPECT_EQ(b[size_t(i)], 0.0f);
}

// |H| on bins 0..n of a half spectrum, normalised like the measured curve.
std::vector<double> EvaluatedResponse(int32_t kind, double f, double g, double fs, int32_t n) {
    std::vector<double> m(size_t(n) + 1);
    // Decibels to an amplitude factor: -12 gives about 0.251.
    const double v = std::pow(10.0, g / 20.0);
    for (int32_t i = 0; i <= n; ++i) {
        // The bins run from 0 to half the sampling rate, which is i = n, where z^-1 is -1.
        const std::complex<double> z1 = std::polar(1.0, -M_PI * i / n);  // z^-1
        std::complex<double> h;
        if (kind <= 2) {
            // Both second-order kinds share their denominator. Kind 1 passes low frequencies, with
            // a gain of 1 at bin 0; kind 2 is the high-pass.
            const double k = std::tan(M_PI * f / fs), d = 1 + std::sqrt(2.0) * k + k * k;
            const double b0 = kind == 1 ? k * k / d : 1 / d, b1 = kind == 1 ? 2 * k * k / d : -2 / d;
            const double a1 = 2 * (k * k - 1) / d, a2 = (1 - std::sqrt(2.0) * k + k * k) / d;
            h = (b0 + b1 * z1 + b0 * z1 * z1) / (1.0 + a1 * z1 + a2 * z1 * z1);
        } else {
            // The corner is held at 0.45 of the rate, 19845 Hz at 44100, since the tangent grows
            // without bound towards half the rate.
            double k = std::tan(M_PI * std::min(f, 0.45 * fs) / fs);
            double c;
            if (kind == 3) {
                if (g <= 0) k *= v;
                c = (k - 1) / (k + 1);
            } else {
                c = g <= 0 ? (k - v) / (k + v) : (k - 1) / (k + 1);
            }
            // The two forms mirror each other. Kind 3 gives 1 at frequency 0 and v at half the
            // sampling rate; kind 4 gives v at 0 and 1 at the top. At v = 1 both reduce to a flat
            // response.
            const double h0 = v - 1;
            const double p = kind == 3 ? 1 + (1 - c) * h0 / 2 : 1 + (1 + c) * h0 / 2;
            const double q = kind == 3 ? c + (c - 1) * h0 / 2 : c + (1 + c) * h0 / 2;
            h = (p + q * z1) / (1.0 + c * z1);
        }
        m[size_t(i)] = std::abs(h);
    }
    // The peak is looked for in bins 0 to n - 2 only, so the last two bins can come out slightly
    // above 1 where the response is still rising.
    const double top = *std::max_element(m.begin(), m.begin() + (n - 1));
    for (double& x : m) x /= top;
    return m;
}

TEST_F(FilterDesign, FilterResponseCurveAgainstTheTransferFunction) {
    struct Case {
        int32_t kind;
        double f, g;
    };
    const int32_t n = 1024;
    for (const Case c : {Case{1, 2000, 0}, Case{2, 500, 0}, Case{3, 700, -12}, Case{3, 3000, 6}, Case{4, 4500, -8},
                         Case{4, 1000, 6}}) {
        SCOPED_TRACE(c.kind * 100000 + c.f);
        // Starts at 1 because the response is multiplied into the curve here; a start of 0 would
        // stay 0.
        std::vector<float> curve(size_t(n) + 1, 1.0f);
        ShelfBand band;
        FilterResponseCurve(float(c.f), float(c.g), c.kind, curve.data(), n, n, 44100.0f, 1, &band);
        const std::vector<double> want = EvaluatedResponse(c.kind, c.f, c.g, 44100.0, n);
        double worst = 0;
        for (int32_t i = 0; i <= n; ++i) worst = std::max(worst, std::fabs(curve[size_t(i)] - want[size_t(i)]));
        EXPECT_LE(worst, 1e-3);
        if (c.kind >= 3) {
            EXPECT_EQ(band.coeffs[0], 1.0f);
            EXPECT_EQ(band.coeffs[1], band.coeffs[2]);
        }
    }
    // Combine 0 adds; a limit below n/2 halves the span.
    std::vector<float> curve(n + 1, 0.0f);
    FilterResponseCurve(2000.0f, 0.0f, 1, curve.data(), n, n, 44100.0f, 0, nullptr);
    EXPECT_NEAR(curve[0], 1.0f, 1e-3);
    std::vector<float> part(n + 1, 1.0f);
    // A limit of 128 reaches up to entry 256. Entry 257 still holds its starting 1, while 256 has
    // taken the small value of the low-pass far above its corner.
    FilterResponseCurve(2000.0f, 0.0f, 1, part.data(), n, 128, 44100.0f, 1, nullptr);
    EXPECT_EQ(part[257], 1.0f);
    EXPECT_LT(part[256], 0.1f);
}

TEST_F(FilterDesign, ShapeSpectrumCurves) {
    const int32_t t = 2048, n = t / 2;
    for (int32_t form : {0, 1}) {
        std::vector<float> flat(size_t(n) + 1, 0.0f);
        // Settings of 100 are neutral in both forms: the shelves get -(20 - 0.2 * 100) = 0 dB, and
        // both power factors become 0. The curve starts at 0, so the ones show that it was
        // written.
        ShapeSpectrumCurve(100.0f, 100.0f, flat.data(), t, form, 44100.0f, nullptr, nullptr);
        for (float v : flat) ASSERT_EQ(v, 1.0f);
    }
    // Power curves, written out.
    std::vector<float> p(size_t(n) + 1);
    ShapeSpectrumCurve(40.0f, 70.0f, p.data(), t, 1, 44100.0f, nullptr, nullptr);
    // For 70 the factor is (100 - 2970 / 30) * 0.01 = 0.01, and for 40 it is 0.6. At i = 0 only
    // the first curve acts and gives about 0.324; at i = 1024 only the second does, 0.85^16, about
    // 0.074.
    const double kl = (100.0 - (70.0 + 2900.0) / 30.0) * 0.01, kh = 0.6;
    for (int32_t i : {0, 1, 100, 512, 1023, 1024}) {
        const double lo = std::pow(1.0 - 0.5 * (double(n - i) / t) * kl, 450.0);
        const double hi = std::pow(1.0 - 0.5 * (double(i) / t) * kh, 16.0);
        EXPECT_NEAR(p[size_t(i)], lo * hi, 1e-5 * std::max(1.0, lo * hi)) << i;
    }
    // Shelving form: the two shelves' evaluated responses multiplied.
    std::vector<float> s(size_t(n) + 1);
    ShelfBand hb, lb;
    ShapeSpectrumCurve(50.0f, 30.0f, s.data(), t, 0, 44100.0f, &hb, &lb);
    // The settings 50 and 30 become -10 dB for the shelf at 700 Hz and -14 dB for the one at 4500
    // Hz.
    const auto a = EvaluatedResponse(3, 700, -(20 - 0.2 * 50), 44100, n);
    const auto b = EvaluatedResponse(4, 4500, -(20 - 0.2 * 30), 44100, n);
    double worst = 0;
    for (int32_t i = 0; i <= n; ++i) worst = std::max(worst, std::fabs(s[size_t(i)] - a[size_t(i)] * b[size_t(i)]));
    EXPECT_LE(worst, 1e-3);
    EXPECT_EQ(hb.coeffs[0], 1.0f);
}

TEST_F(FilterDesign, CurveMeasures) {
    const float zero[6] = {0, 0, 0, 0, 0, 0};
    // When nothing reaches the level, the rise search answers with the length it was given,
    // whereas the fall search below answers 0 for the same input.
    EXPECT_EQ(FindRiseToHalfPower(zero, 4, 0.0f), 4.0);
    const float rise[6] = {0.1f, 0.5f, 0.8f, 1.0f, 0.2f, 0.0f};
    // Index 2 holds 0.8, the first value above 0.707; the answer is the index itself, without
    // interpolation.
    EXPECT_EQ(FindRiseToHalfPower(rise, 5, 0.0f), 2.0);
    EXPECT_EQ(FindRiseToHalfPower(rise, 5, 10.0f), 5.0);  // floor above every value
    // Falls below 0.707 between 3 (1.0) and 4 (0.2): 3 + (0.707 - 1)/(0.2 - 1).
    const float fall[7] = {0.1f, 0.9f, 1.0f, 1.0f, 0.2f, 0.1f, 0.0f};
    EXPECT_NEAR(FindFallToHalfPower(fall, 5, 0.0f), 3.0 + (0.707 - 1.0) / (0.2 - 1.0), 1e-6);
    const float flatTop[7] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    // Interpolating between equal neighbours would divide by zero, so the index is returned as it
    // stands.
    EXPECT_EQ(FindFallToHalfPower(flatTop, 5, 0.0f), 5.0);  // equal neighbours: i
    EXPECT_EQ(FindFallToHalfPower(zero, 4, 0.0f), 0.0);
    const float peak[8] = {0.0f, 0.95f, 0.5f, 1.0f, 0.95f, 0.8f, 0.1f, 0.0f};
    // The first region that qualifies counts, even though a higher value follows at index 3.
    EXPECT_EQ(FindPeakRegionCentre(peak, 8), (1 + 2) / 2.0);
    EXPECT_EQ(FindPeakRegionCentre(zero, 6), 6.0);
    const float a[6] = {0.0f, 1.0f, 3.0f, 2.0f, 1.0f, 0.5f};
    const float b[6] = {5.0f, 0.0f, 0.0f, 1.0f, 1.5f, 0.0f};
    // The first curve is above the second from index 1 to 3 and falls below it at 4, which is the
    // answer. Without such a crossing the length comes back.
    EXPECT_EQ(FindCrossingCentre(a, b, 6), 4.0);
    EXPECT_EQ(FindCrossingCentre(a, zero, 6), 6.0);
    // Envelope: from the second large maximum on the spans fill with the global maximum; a
    // span after a non-zero minimum with the global minimum.
    const float v[10] = {0, 500000, 1, 600000, 2, 700000, 0, 3, 450000, 9};
    float out[10] = {};
    // The zero at index 6 is itself a minimum, but its value is 0, so the span after it keeps the
    // maximum 700000; the spans after the minima 1 and 2 take the global minimum 0. The last entry
    // is copied from the input.
    FillEnvelopeExtremes(v, out, 10);
    // maxima above 400000 at 1, 3, 5, 8; minima at 2 (1), 4 (2), 6 (0); spans filled in order
    const float want[10] = {0, 700000, 0, 700000, 0, 700000, 700000, 700000, 700000, 9};
    // Entry 0 is left out of the comparison, so this test says nothing about it.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(out[i], want[i]) << i;
}

}  // namespace
