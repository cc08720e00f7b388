// The rate converter and its kernels against known signals, exact stream lengths and, for
// alias rejection, sox's `rate` on the same input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DSP/resample/LowpassCascade.h"
#include "DSP/resample/OversampledInterpolator.h"
#include "DSP/resample/RateConverter.h"

namespace {

std::vector<float> Sine(int32_t n, double freq, double rate, double amp = 0.5) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) s[size_t(i)] = float(amp * std::sin(2.0 * M_PI * freq * i / rate));
    return s;
}

// Linear sweep from f0 to f1 Hz over n samples.
std::vector<float> Sweep(int32_t n, double f0, double f1, double rate, double amp = 0.5) {
    std::vector<float> s(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const double t = i / rate, T = n / rate;
        s[size_t(i)] = float(amp * std::sin(2.0 * M_PI * (f0 * t + (f1 - f0) * t * t / (2.0 * T))));
    }
    return s;
}

double Rms(const std::vector<float>& s, size_t from = 0) {
    double e = 0.0;
    for (size_t i = from; i < s.size(); ++i) e += double(s[i]) * s[i];
    return std::sqrt(e / double(std::max<size_t>(1, s.size() - from)));
}

// Amplitude of the component at freq (least squares over sine and cosine) and what is left.
struct Fit {
    double amplitude, residual;
};
Fit FitTone(const std::vector<float>& s, size_t from, double freq, double rate) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const double a = std::sin(2 * M_PI * freq * double(i) / rate), b = std::cos(2 * M_PI * freq * double(i) / rate);
        ss += a * a, sc += a * b, cc += b * b, ys += s[i] * a, yc += s[i] * b;
    }
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    double r = 0;
    for (size_t i = from; i < s.size(); ++i) {
        const double e = s[i] - A * std::sin(2 * M_PI * freq * double(i) / rate) - B * std::cos(2 * M_PI * freq * double(i) / rate);
        r += e * e;
    }
    return {std::hypot(A, B), std::sqrt(r / double(s.size() - from))};
}

struct Converter {
    RateConverter rc{};
    Converter(int32_t hq, int32_t wide = 0) { EXPECT_EQ(rc.Init(hq, wide), 1); }
    ~Converter() { rc.Free(); }
    // Mono, in blocks of `block` frames.
    std::vector<float> Run(const std::vector<float>& in, double factor, int32_t block) {
        std::vector<float> out;
        std::vector<float> buf(size_t(2 * (block / factor + 16)));
        for (size_t at = 0; at < in.size(); at += size_t(block)) {
            const int32_t n = int32_t(std::min<size_t>(size_t(block), in.size() - at));
            const int32_t made = rc.Process(in.data() + at, buf.data(), n, int32_t(buf.size()), 1, factor);
            out.insert(out.end(), buf.begin(), buf.begin() + made);
        }
        return out;
    }
};

const char* Quality(int32_t hq) { return hq ? "L20" : "L3"; }

// ---------------------------------------------------------------- kernels

TEST(LagrangeTables, ReproduceQuarticsAndSumToOne) {
    const LagrangeTables& t = BuildLagrangeTables();
    auto p = [](double x) { return x * x * x * x - 2 * x * x * x + 0.5 * x - 1.0; };
    for (int32_t k = 0; k < kLagrangePoints; k += 37) {
        const double x = k * 0.00025;
        double sum = 0, value = 0;
        for (int j = 0; j < 5; ++j) {
            sum += t.lt_W[j][k];
            value += t.lt_W[j][k] * p(j - 2);
        }
        EXPECT_NEAR(sum, 1.0, 1e-6) << k;
        EXPECT_NEAR(value, p(x), 2e-5) << k;
    }
}

TEST(LowpassCascade, IdentityAtOrBelowOneAndButterworthAbove) {
    struct Row {
        double factor, freqOfInputNyquist, lo, hi;  // gain of a tone at that fraction of input Nyquist
    } rows[] = {
        {1.0, 0.9, 0.999, 1.001},  {0.5, 0.9, 0.999, 1.001},
        {2.0, 0.05, 0.99, 1.001},  {2.0, 0.5, 0.24, 0.26},    // four sections at their -3 dB corner: -12 dB
        {2.0, 0.9, 0.0, 1e-3},     {1.0884, 0.3, 0.97, 1.001},
    };
    for (const Row& r : rows) {
        LowpassCascade c{};
        c.lc_Tolerance = 0.05f;
        ASSERT_EQ(InitLowpassCascade(&c), 1);
        EXPECT_EQ(c.lc_Sections, 4);
        std::vector<float> s = Sine(20000, r.freqOfInputNyquist * 0.5, 1.0, 1.0);
        FilterLowpassCascade(s.data(), int32_t(s.size()), r.factor, &c);
        const double gain = FitTone(s, 10000, r.freqOfInputNyquist * 0.5, 1.0).amplitude;
        EXPECT_GE(gain, r.lo) << r.factor << " " << r.freqOfInputNyquist;
        EXPECT_LE(gain, r.hi) << r.factor << " " << r.freqOfInputNyquist;
        EXPECT_EQ(c.lc_Active, r.factor > 1.0 ? 1 : 0);
        FreeLowpassCascade(&c);
    }
}

TEST(LowpassCascade, RedesignsOnlyBeyondTolerance) {
    LowpassCascade c{};
    c.lc_Tolerance = 0.05f;
    ASSERT_EQ(InitLowpassCascade(&c), 1);
    float x[4] = {1, 0, 0, 0};
    FilterLowpassCascade(x, 4, 2.0, &c);
    EXPECT_FLOAT_EQ(c.lc_Designed, 2.0f);
    FilterLowpassCascade(x, 4, 2.1, &c);  // |0.1 / 4.1| < 0.05
    EXPECT_FLOAT_EQ(c.lc_Designed, 2.0f);
    FilterLowpassCascade(x, 4, 2.5, &c);
    EXPECT_FLOAT_EQ(c.lc_Designed, 2.5f);
    FreeLowpassCascade(&c);
}

TEST(OversampledInterpolator, RejectsUnknownFilterShapes) {
    OversampledInterpolator p{};
    EXPECT_EQ(InitInterpolator(3, 8, 8, &p), 0);
    EXPECT_EQ(InitInterpolator(7, 4, 0, &p), 0);
    float in[4] = {1, 1, 1, 1}, out[8];
    EXPECT_EQ(InterpolateMono(in, 4, out, 8, 1.0, &p), 0);
    ASSERT_EQ(InitInterpolator(20, 8, 8, &p), 1);
    EXPECT_EQ(p.oi_Produced, -1);
    FreeInterpolator(&p);
}

// The exact-count kernel fed what InputFramesForOutput asks makes the same stream as the
// free-running one; extra input beyond ten frames is dropped from the carry.
TEST(OversampledInterpolator, ExactCountFollowsTheStreamAndCarriesAtMostTen) {
    const std::vector<float> L = Sine(4000, 700, 44100), R = Sine(4000, 300, 44100);
    const double factor = 0.9;
    OversampledInterpolator a{}, b{}, c{}, d{};
    ASSERT_TRUE(InitInterpolator(3, 4, 0, &a) && InitInterpolator(3, 4, 0, &b));
    ASSERT_TRUE(InitInterpolator(3, 4, 0, &c) && InitInterpolator(3, 4, 0, &d));
    std::vector<float> fl(5000), fr(5000);
    const int32_t free = InterpolateStereo(L.data(), R.data(), 4000, fl.data(), fr.data(), 5000, factor, &a, &b);
    std::vector<float> el, er;
    size_t at = 0;
    float ol[64], orr[64];
    while (el.size() + 64 <= size_t(free) - 8) {
        const int32_t need = InputFramesForOutput(64, factor, &c);
        ASSERT_LE(at + size_t(need), L.size());
        ASSERT_EQ(InterpolateStereoExact(L.data() + at, R.data() + at, need, ol, orr, 64, factor, &c, &d), 64);
        EXPECT_LE(c.oi_Carried, kMaxCarry);
        at += size_t(need);
        el.insert(el.end(), ol, ol + 64);
        er.insert(er.end(), orr, orr + 64);
    }
    for (size_t i = 0; i < el.size(); ++i) {
        ASSERT_FLOAT_EQ(el[i], fl[i]) << i;
        ASSERT_FLOAT_EQ(er[i], fr[i]) << i;
    }
    // Fifty inputs for five outputs at factor 1: the newest ten are carried.
    OversampledInterpolator e{}, f{};
    ASSERT_TRUE(InitInterpolator(3, 4, 0, &e) && InitInterpolator(3, 4, 0, &f));
    std::vector<float> ramp(50);
    for (int i = 0; i < 50; ++i) ramp[size_t(i)] = float(i);
    ASSERT_EQ(InterpolateStereoExact(ramp.data(), ramp.data(), 50, ol, orr, 5, 1.0, &e, &f), 5);
    ASSERT_EQ(e.oi_Carried, 10);
    EXPECT_EQ(e.oi_CarryData[0], 40.0f);
    EXPECT_EQ(e.oi_CarryData[9], 49.0f);
    for (auto* p : {&a, &b, &c, &d, &e, &f}) FreeInterpolator(p);
}

// ---------------------------------------------------------------- the converter

TEST(RateConverter, StreamLengthsAreExactForCommonRates) {
    struct Row {
        int32_t from, to, block;
    } rows[] = {{44100, 48000, 4096}, {48000, 44100, 4096}, {44100, 48000, 37}, {48000, 44100, 1000},
                {44100, 22050, 512},  {22050, 44100, 333},  {96000, 44100, 8192}};
    for (int32_t hq : {0, 1}) {
        for (const Row& r : rows) {
            Converter c(hq);
            const std::vector<float> in(size_t(r.from) * 3, 0.25f);
            const std::vector<float> out = c.Run(in, double(r.from) / r.to, r.block);
            EXPECT_EQ(out.size(), size_t(r.to) * 3) << Quality(hq) << " " << r.from << "->" << r.to << " /" << r.block;
        }
    }
}

// DC passes at unity; a tone keeps its frequency and level, with little left beside it.
TEST(RateConverter, KnownSignalsPassAtTheirFrequency) {
    struct Row {
        int32_t from, to;
        double freq, minSnrDb;
    } rows[] = {{44100, 48000, 1000, 50}, {48000, 44100, 1000, 50}, {44100, 48000, 9000, 30}, {44100, 44100, 440, 50}};
    for (int32_t hq : {0, 1}) {
        for (const Row& r : rows) {
            Converter c(hq);
            const double factor = double(r.from) / r.to;
            const std::vector<float> dc = c.Run(std::vector<float>(size_t(r.from), 0.5f), factor, 1024);
            Converter t(hq);
            const std::vector<float> tone = t.Run(Sine(r.from, r.freq, r.from), factor, 1024);
            SCOPED_TRACE(std::string(Quality(hq)) + " " + std::to_string(r.from) + "->" + std::to_string(r.to) + " " +
                         std::to_string(int(r.freq)));
            // The oversampling filters ripple by 0.1 dB (L = 3) and 0.2 dB (L = 20) in the passband.
            const double tolerance = hq ? 0.013 : 0.007;
            EXPECT_NEAR(dc.back(), 0.5f, tolerance);
            const Fit fit = FitTone(tone, tone.size() / 4, r.freq, r.to);
            if (r.freq < 5000) {
                EXPECT_NEAR(fit.amplitude, 0.5, tolerance);
            } else {
                EXPECT_GT(fit.amplitude, 0.4);  // the image cut's Butterworth flank
            }
            EXPECT_GT(20 * std::log10(fit.amplitude / std::sqrt(2.0) / fit.residual), r.minSnrDb);
        }
    }
}

// Splitting the input anywhere, even into single frames, makes the same output: outputs
// whose input runs out mid-way finish on the next call, nothing is lost or doubled.
TEST(RateConverter, BlockSplitsDoNotChangeTheStream) {
    const std::vector<float> in = Sweep(6000, 100, 15000, 44100);
    for (int32_t hq : {0, 1}) {
        for (double factor : {44100.0 / 48000, 48000.0 / 44100, 2.5}) {
            Converter whole(hq), split(hq);
            const std::vector<float> a = whole.Run(in, factor, 6000);
            const std::vector<float> b = split.Run(in, factor, 1);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) ASSERT_FLOAT_EQ(a[i], b[i]) << Quality(hq) << " " << factor << " " << i;
        }
    }
}

TEST(RateConverter, StereoInPlaceMatchesSeparateBuffers) {
    const std::vector<float> l = Sine(3000, 500, 44100), r = Sine(3000, 1300, 44100, 0.3);
    std::vector<float> inter(6000);
    for (int i = 0; i < 3000; ++i) inter[size_t(2 * i)] = l[size_t(i)], inter[size_t(2 * i + 1)] = r[size_t(i)];
    Converter a(1), b(1);
    std::vector<float> out(2 * 3300);
    const int32_t made = a.rc.Process(inter.data(), out.data(), 3000, 3300, 0, 44100.0 / 48000);
    std::vector<float> same = inter;
    same.resize(2 * 3300);
    ASSERT_EQ(b.rc.Process(same.data(), same.data(), 3000, 3300, 0, 44100.0 / 48000), made);
    for (int32_t i = 0; i < 2 * made; ++i) ASSERT_EQ(same[size_t(i)], out[size_t(i)]) << i;
    // Left and right stay apart: the right channel carries the 1300 Hz tone only.
    std::vector<float> right;
    for (int32_t i = 0; i < made; ++i) right.push_back(out[size_t(2 * i + 1)]);
    EXPECT_NEAR(FitTone(right, 500, 1300, 48000).amplitude, 0.3, 0.01);
    EXPECT_LT(FitTone(right, 500, 500, 48000).amplitude, 1e-3);
}

TEST(RateConverter, TinyFactorsAndShortDestinations) {
    Converter c(0);
    std::vector<float> in(100, 1.0f), out(400, -7.0f);
    EXPECT_EQ(c.rc.Process(in.data(), out.data(), 100, 400, 1, 0.01), 0);
    EXPECT_EQ(out[0], -7.0f);
    // The frames made are counted even where the destination had no room.
    const int32_t made = c.rc.Process(in.data(), out.data(), 100, 10, 1, 0.5);
    EXPECT_GE(made, 199);
    EXPECT_EQ(out[10], -7.0f);
}

// A factor that moves between blocks glides: no step in the signal beyond what the tone has.
TEST(RateConverter, ChangingFactorGlidesWithoutClicks) {
    const std::vector<float> in = Sine(44100, 440, 44100);
    Converter c(1);
    std::vector<float> out, buf(2048);
    for (size_t at = 0, k = 0; at + 512 <= in.size(); at += 512, ++k) {
        const double factor = 1.0 + 0.05 * std::sin(double(k) * 0.3);
        const int32_t made = c.rc.Process(in.data() + at, buf.data(), 512, 2048, 1, factor);
        out.insert(out.end(), buf.begin(), buf.begin() + made);
    }
    // A 440 Hz tone of 0.5 changes by at most 2π·440·0.5/44100·1.05 per sample.
    double maxStep = 0;
    for (size_t i = 2000; i < out.size(); ++i) maxStep = std::max(maxStep, double(std::fabs(out[i] - out[i - 1])));
    EXPECT_LT(maxStep, 2 * M_PI * 440 * 0.5 / 44100 * 1.1);
}

// ---------------------------------------------------------------- against sox

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

void WriteRaw(const std::string& path, const std::vector<float>& s) {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(s.data(), sizeof(float), s.size(), f);
    std::fclose(f);
}

std::string Raw(int32_t rate) { return "-t raw -e floating-point -b 32 -c 1 -r " + std::to_string(rate) + " "; }

std::vector<float> SoxRate(const std::vector<float>& in, int32_t from, int32_t to) {
    const std::string a = ::testing::TempDir() + "/rate_in.f32", b = ::testing::TempDir() + "/rate_out.f32";
    WriteRaw(a, in);
    std::vector<float> out;
    if (!Sh("sox " + Raw(from) + "'" + a + "' " + Raw(to) + "'" + b + "' rate " + std::to_string(to))) return out;
    FILE* f = std::fopen(b.c_str(), "rb");
    float x;
    while (f && std::fread(&x, sizeof x, 1, f) == 1) out.push_back(x);
    if (f) std::fclose(f);
    return out;
}

// sox as the meter: RMS level in dB of what lies above `cutoff` Hz (its steep sinc high-pass).
double SoxHighBandDb(const std::vector<float>& s, int32_t rate, int32_t cutoff) {
    const std::string a = ::testing::TempDir() + "/rate_band.f32";
    WriteRaw(a, s);
    const std::string cmd = "sox " + Raw(rate) + "'" + a + "' -n sinc " + std::to_string(cutoff) +
                            " stats 2>&1 | awk '/RMS lev dB/ {print $4}'";
    FILE* p = popen(cmd.c_str(), "r");
    char line[64] = {};
    const bool ok = p && std::fgets(line, sizeof line, p);
    if (p) pclose(p);
    return ok ? std::atof(line) : 0.0;
}

// A sweep through the band that must not come through: 22.5 – 24 kHz going down to
// 44.1 kHz (it would alias into 20 – 21.6 kHz), and the images of a 15 – 18 kHz sweep going up
// to 96 kHz (26.1 – 29.1 kHz, above every tone of the input; sox's sinc high-pass meters them).
TEST(RateConverter, AliasRejectionOfASweepAgainstSox) {
    ASSERT_TRUE(Sh("sox --version >/dev/null")) << "sox (package sox) is not installed";
    {
        const std::vector<float> sweep = Sweep(48000, 22500, 24000, 48000);
        Converter c(1);
        const std::vector<float> ours = c.Run(sweep, 48000.0 / 44100, 4096);
        const std::vector<float> sox = SoxRate(sweep, 48000, 44100);
        ASSERT_FALSE(sox.empty());
        const double oursDb = 20 * std::log10(Rms(ours, 1000) / Rms(sweep));
        const double soxDb = 20 * std::log10(Rms(sox, 1000) / Rms(sweep) + 1e-12);
        std::printf("48k -> 44.1k, sweep 22.5-24 kHz: ours %.1f dB, sox rate %.1f dB\n", oursDb, soxDb);
        EXPECT_LT(oursDb, -35.0);
    }
    {
        const std::vector<float> sweep = Sweep(44100, 15000, 18000, 44100);
        Converter c(1);
        const std::vector<float> ours = c.Run(sweep, 44100.0 / 96000, 4096);
        const std::vector<float> sox = SoxRate(sweep, 44100, 96000);
        ASSERT_FALSE(sox.empty());
        const double signalDb = 20 * std::log10(Rms(sweep));
        const double oursDb = SoxHighBandDb(ours, 96000, 25000) - signalDb;
        const double soxDb = SoxHighBandDb(sox, 96000, 25000) - signalDb;
        std::printf("44.1k -> 96k, images of a 15-18 kHz sweep: ours %.1f dB, sox rate %.1f dB\n", oursDb, soxDb);
        EXPECT_LT(oursDb, -40.0);
    }
}

} // namespace
