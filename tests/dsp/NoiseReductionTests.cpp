// The offline noise reduction against a double-precision computation of its laws: the noise
// profile (window length, hop, exhausting frame count H and the values), the per-frame
// reduction in each of its cases (plain subtraction, attack/release, islands at 2048 and
// 8192, frequency smoothing, the mix, a zero profile, a mono print through the rule), the
// absorption conversions, and the rule allocating nothing per frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "DSP/fftfilter/NoiseReduction.h"
#include "../platform/base/TempDir.h"
#include "DSP/fftfilter/SpectralState.h"
#include "DSP/restore/Declip.h"
#include "core/ProgramState.h"
#include "core/TestEnv.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/dsp/Fft.h"
#include "support/AllocationCount.h"

namespace {

using cd = std::complex<double>;

// Radix-2 transform in double, our own (no FFTW).
void Fft(std::vector<cd>& a, bool inverse) {
    // The size must be a power of two. This loop puts the samples in bit-reversed order by
    // counting j up from its top bit: for n = 8, i = 1 gives j = 4 and the two are swapped.
    // Testing i < j swaps each pair once; without it the second visit would undo the first.
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // The twiddle is computed afresh for each j instead of by repeated multiplication, so
        // rounding does not build up along a span. The sign of the angle is what separates the
        // forward from the inverse transform.
        const double ang = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        for (size_t i = 0; i < n; i += len)
            for (size_t j = 0; j < len / 2; ++j) {
                const cd w = std::polar(1.0, ang * double(j));
                const cd u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v, a[i + j + len / 2] = u - v;
            }
    }
    // The whole 1/n scale sits on the inverse side, so Forward returns plain sums, and profile
    // values have to be on that same unscaled scale.
    if (inverse)
        for (cd& x : a) x /= double(n);
}

std::vector<cd> Forward(const std::vector<double>& x) {
    std::vector<cd> a(x.begin(), x.end());
    Fft(a, false);
    return a;
}

// Real signal from bins 0..n/2 (DC's and Nyquist's imaginary parts not used).
std::vector<double> Inverse(std::vector<cd> bins, size_t n) {
    // Expects at least n/2 + 1 bins. The upper half is filled with conjugates of the lower, which
    // makes the result real, so dropping the imaginary parts below loses rounding noise and
    // nothing else.
    std::vector<cd> a(n);
    bins[0] = bins[0].real(), bins[n / 2] = bins[n / 2].real();
    for (size_t k = 0; k <= n / 2; ++k) a[k] = bins[k];
    for (size_t k = 1; k < n / 2; ++k) a[n - k] = std::conj(bins[k]);
    Fft(a, true);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = a[i].real();
    return out;
}

// The factor acts on power, attack and release are percentages of the old gain kept per block,
// smooth sets both the island threshold and the averaging width, mix is the depth in dB with 40
// meaning full reduction, and base is the dB level the island threshold starts from.
struct RefSettings {
    double factor = 4;
    int attack = 0, release = 0, smooth = 0, mix = 40, base = -65;
};

// The reduction's laws, written out again in double.
struct Reference {
    size_t n;
    // Smoothed gain per bin, carried from one Run to the next when attack or release is on. It
    // starts at 0, so one Reference must follow one channel through its blocks in order.
    std::vector<double> state;
    // Counts lone bins and pairs alike, a pair as one, over all Runs. The test reads it to prove
    // that its signal reaches the island branch at all.
    int islandsRemoved = 0;
    explicit Reference(size_t size) : n(size), state(size / 2, 0.0) {}

    // Computes one block: gains from the subtraction, then islands, then attack and release, then
    // averaging over bins, then the mix. The order matters: the state must hold gains with islands
    // already gone but not yet averaged over bins.
    std::vector<double> Run(const std::vector<double>& x, const std::vector<double>& profile, const RefSettings& s) {
        const size_t half = n / 2;
        std::vector<cd> X = Forward(x);
        std::vector<double> m(half), g(half), r(half, 0.0);
        for (size_t k = 0; k < half; ++k) {
            double re = X[k].real(), im = X[k].imag();
            // The transform's float zeros (DC's imaginary part) become the guard.
            if (std::fabs(re) < 1e-9) re = 0.0001;
            // Besides matching the guard, this keeps the magnitude above zero, so the divisions by
            // m[k] below are defined even for a silent bin.
            if (std::fabs(im) < 1e-9) im = 0.0001;
            X[k] = cd(re, im);
            m[k] = std::abs(X[k]);
        }
        // The copy for the mix is taken after the guards and before any bin is zeroed, so the dry
        // share still holds bins that the subtraction closes.
        const std::vector<cd> U = X;
        // A power factor becomes its root on magnitudes: factor 4 subtracts twice the profile.
        // With m = 100 and a profile of 30 the gain is 1 - 60/100 = 0.4.
        const double f = std::sqrt(s.factor);
        const bool timed = s.attack > 0 || s.release > 0;
        for (size_t k = 0; k < half; ++k) {
            if (s.smooth == 0) {
                g[k] = 1 - f * profile[k] / m[k];
            } else {
                // The reduced magnitude is kept for the island test, which compares levels and not
                // gains. Without smoothing that test does not run, so r may stay at 0 in the other
                // branch.
                r[k] = m[k] - f * profile[k];
                g[k] = r[k] / m[k];
            }
            // The bin itself is cleared along with its gain. A gain that release or bin averaging
            // later lifts above 0 therefore multiplies zero, and the bin can come back through the
            // mix's dry share alone.
            if (g[k] <= 0) g[k] = 0, r[k] = 0, X[k] = 0;
        }
        if (s.smooth > 0) {
            // -1000 marks the sizes where islands are left alone. With base -65 and smooth 5, size
            // 8192 gives -60, so a lone bin goes below -60 + 90 = 30 dB; size 4096 gives -75 and a
            // limit of 15 dB.
            const double l0 = n == 8192 ? s.base + s.smooth : n == 4096 ? s.base + s.smooth - 15 : -1000;
            if (l0 > -1000) {
                // Neighbours are judged on a copy, so removing one island cannot turn the bins
                // beside it into new ones during the same pass.
                const std::vector<double> t = g;
                // The upper bound keeps t[k + 2] inside the half spectrum: the last k is half - 3.
                // The lower bound spares the lowest bins, the first 128 at size 8192.
                for (size_t k = n / 64; k + 3 <= half; ++k) {
                    if (t[k] <= 2e-5) continue;
                    if (t[k - 1] <= 1e-5 && t[k + 1] <= 1e-5) {
                        if (20 * std::log10(r[k]) < l0 + 90) g[k] = 1e-5, ++islandsRemoved;
                    } else if (t[k - 1] <= 1e-5 && t[k + 1] > 2e-5 && t[k + 2] <= 1e-5) {
                        // A pair is judged by the mean of its two reduced magnitudes against a
                        // limit 5 dB lower than a lone bin's. Both bins are written together; the
                        // next k then finds an open left neighbour in t and does not match again.
                        if (20 * std::log10((r[k] + r[k + 1]) / 2) < l0 + 85) g[k] = g[k + 1] = 1e-5, ++islandsRemoved;
                    }
                }
            }
        }
        if (timed) {
            const double a = s.attack / 102.0, rr = s.release / 100.0;
            for (size_t k = 0; k < half; ++k) {
                // Attack is divided by 102, so even 100 leaves about 2% of the new gain per block
                // and the state still rises. Release is divided by 100, so 100 keeps the old value
                // whole and the state cannot fall. With state 0.2, gain 1 and attack 51 the result
                // is 0.6.
                state[k] = g[k] >= state[k] ? state[k] * a + g[k] * (1 - a) : state[k] * rr + g[k] * (1 - rr);
                g[k] = state[k];
            }
        }
        // A smooth of 1 does no averaging, since the half width would be 0. It still takes the
        // branches for the reduced magnitude and, at the larger sizes, the islands.
        if (s.smooth > 1) g = SmoothOverBins(g, size_t(s.smooth - 1));
        // Mix 20 keeps a tenth of the input, Mix 0 gives d = 1 and returns the input, and from 40
        // up the dry share is cut to exactly 0 instead of the 0.01 the formula would give.
        const double d = s.mix >= 40 ? 0.0 : std::pow(10.0, -s.mix / 20.0);
        // The loop stops below n/2, so the Nyquist bin goes into the inverse just as the forward
        // transform left it.
        for (size_t k = 0; k < half; ++k) X[k] = (1 - d) * g[k] * X[k] + d * U[k];
        return Inverse(X, n);
    }

    // Means of blocks of 2b bins (the boundary bin counted in both), placed b/2 + 1 bins
    // before each block's end and joined by straight lines from bin 10 at 0; the lowest
    // n/128 + 1 bins unsmoothed.
    std::vector<double> SmoothOverBins(const std::vector<double>& in, size_t b) const {
        // With b = 4 the first block is bins 0 to 7 and its mean belongs at 7 - 2 - 1 = 4. That is
        // not past bin 10, so it replaces the starting 0 there. The next block is bins 7 to 14,
        // and its mean is placed at bin 11.
        std::vector<double> out = in;
        std::vector<std::pair<long, double>> anchors{{10, 0.0}};
        double sum = 0;
        size_t count = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            sum += in[i];
            if (++count < 2 * b) continue;
            const long at = long(i) - long(b / 2) - 1;
            // Anchors must rise strictly, otherwise x1 - x0 could be 0 in the interpolation below.
            // Means that fall at or before the last anchor overwrite its value instead.
            if (at > anchors.back().first) anchors.push_back({at, sum / double(2 * b)});
            else anchors.back().second = sum / double(2 * b);
            sum = in[i], count = 1;
        }
        for (size_t a = 1; a < anchors.size(); ++a) {
            const auto [x0, y0] = anchors[a - 1];
            const auto [x1, y1] = anchors[a];
            for (long j = x0 + 1; j <= x1; ++j) out[size_t(j)] = y0 + (y1 - y0) * double(j - x0) / double(x1 - x0);
        }
        // Bins past the last anchor, including those of an unfinished block, hold the last mean.
        // The lowest bins are put back afterwards because the interpolation has already written
        // over some of them: 0 to 16 at size 2048.
        for (size_t j = size_t(anchors.back().first) + 1; j < in.size(); ++j) out[j] = anchors.back().second;
        for (size_t j = 0; j < std::min(in.size(), n / 128 + 1); ++j) out[j] = in[j];
        return out;
    }
};

// Work arrays of one channel for size n.
struct Work {
    std::vector<float> u, m, s, g, r, state;
    // Holds pointers into the vectors above, so a copied Work would still write into the arrays of
    // the one it was copied from. The state is not part of it and is handed over separately.
    NrWork w;
    // The later arrays take their size from m, which works because members are initialised in the
    // order they are declared; m has to stay ahead of them.
    explicit Work(int32_t n) : u(size_t(n) + 2), m(size_t(n / 2 + 1)), s(m.size()), g(m.size()), r(m.size()), state(m.size()) {
        w.unprocessed = u.data(), w.magnitude = m.data(), w.scratch = s.data(), w.gain = g.data(), w.reduced = r.data();
    }
};

// A tone on bin 40 (no leakage into the noise's bins) over noise at the 16-bit scale, and a profile near the noise's level.
std::vector<double> Signal(size_t n, uint32_t seed, double sigma) {
    // A fixed seed makes each block repeatable, so the reference and the code under test see the
    // same samples and a failure can be reproduced.
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = 3000 * std::sin(2 * M_PI * 40.0 * double(i) / double(n)) + noise(rng);
    return x;
}
std::vector<double> Profile(size_t n, double sigma) {
    std::vector<double> p(n / 2);
    // White noise has an rms bin magnitude of sigma times the root of n. The values run from
    // 0.7/2.2 to 1.1/2.2 of that, about 0.32 to 0.5, so at factor 4 the subtraction takes 0.64 to
    // 1.0 of the noise level and leaves some bins open and others closed.
    for (size_t k = 0; k < n / 2; ++k) p[k] = sigma * std::sqrt(double(n)) * (0.9 + 0.2 * std::sin(double(k) / 37.0)) / 2.2;
    return p;
}

class NoiseReduction : public ::testing::Test {
protected:
    // Runs before each test, so the globals set here do not depend on which test ran earlier.
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        plat::dsp::InitFft(false);
        ContinueProcessing = 1;
    }
};

struct BlockCase {
    const char* name;
    int32_t n;
    RefSettings s;
    // More than one block is needed where attack or release is on, since the carried state shows
    // its effect from the second block.
    int32_t blocks;
    bool zeroProfile;
    bool wantIslands;
    double sigma = 60;  // the noise's level: low enough at 8192 for islands under 30 dB
};

TEST_F(NoiseReduction, ReduceNoiseBlockFollowsTheLaws) {
    const BlockCase cases[] = {
        {"plain subtraction, Mix 40", 2048, {4, 0, 0, 0, 40}, 1, false, false},
        {"plain subtraction, Mix 20", 2048, {4, 0, 0, 0, 20}, 1, false, false},
        {"Mix 0 passes the input", 2048, {4, 0, 0, 0, 0}, 1, false, false},
        {"Release 100 keeps the highest gains", 2048, {2.37794, 0, 100, 0, 40}, 3, false, false},
        {"attack and release, smoothing 1 at 2048", 2048, {4, 1, 10, 1, 40}, 3, false, false},
        {"islands at 8192, Smooth 5", 8192, {4, 0, 0, 5, 40}, 1, false, true, 0.3},
        {"the first-opening row at 4096", 4096, {4, 3, 20, 4, 20}, 2, false, false},
        {"a zero profile passes the input", 2048, {9, 0, 0, 3, 40}, 1, true, false},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t n = size_t(c.n);
        // The reference and the work arrays live outside the block loop, because both carry their
        // gain state from block to block.
        Reference ref(n);
        Work work(c.n);
        std::vector<double> profile = c.zeroProfile ? std::vector<double>(n / 2, 0.0) : Profile(n, c.sigma);
        std::vector<float> profileF(profile.begin(), profile.end());
        NrBlockSettings s;
        // The reference's base is not handed over, so the island case agrees only as long as the
        // code under test also works from -65.
        s.factor = float(c.s.factor), s.attack = c.s.attack, s.release = c.s.release, s.smooth = c.s.smooth, s.mix = c.s.mix;
        std::vector<float> block(n + 2);
        for (int32_t b = 0; b < c.blocks; ++b) {
            // Each block has its own seed. With identical blocks the gains would barely move, and
            // errors in attack or release could go unseen.
            const std::vector<double> x = Signal(n, uint32_t(7 + b), c.sigma);
            const std::vector<double> want = ref.Run(x, profile, c.s);
            std::copy(x.begin(), x.end(), block.begin());
            ReduceNoiseBlock(block.data(), c.n, profileF.data(), work.state.data(), s, work.w);
            double worst = 0, rms = 0;
            for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::fabs(block[i] - want[i])), rms += x[i] * x[i];
            rms = std::sqrt(rms / double(n));
            // The limit scales with the signal: a tone of 3000 gives an rms near 2120, so about
            // 0.42 at the 16-bit scale is allowed.
            EXPECT_LT(worst, 2e-4 * rms) << "block " << b;
            // In both cases the right answer is the input itself, as d is 1 or each gain is 1.
            // Comparing with x directly checks this without relying on the reference.
            if (c.s.mix == 0 || c.zeroProfile) {
                double off = 0;
                for (size_t i = 0; i < n; ++i) off = std::max(off, std::fabs(block[i] - x[i]));
                EXPECT_LT(off, 0.01) << "unchanged apart from the guards";
            }
        }
        if (c.wantIslands) { EXPECT_GT(ref.islandsRemoved, 0) << "the case reaches the islands"; }
        if (c.s.release == 100) {
            // Gains may rise but never fall: each state is at least the first block's gain.
            for (size_t k = 0; k < n / 2; ++k) ASSERT_GE(work.state[k] + 1e-6, float(ref.state[k]) - 1e-4f) << k;
        }
    }
}

TEST_F(NoiseReduction, IslandsAreRemovedOnlyAtLargeSizes) {
    // A lone surviving bin of reduced magnitude 20 (26 dB): under 25 + S dB at 8192 with S 5,
    // never at 2048.
    for (int32_t n : {2048, 4096, 8192}) {
        std::vector<float> test(size_t(n / 2), 0.0f), reduced(test.size(), 0.0f);
        const int32_t k = n / 8;
        test[size_t(k)] = 0.3f, reduced[size_t(k)] = 20.0f;
        // The pair lies 40 bins off, so it and the lone bin are not neighbours and each is judged
        // by itself in the same call.
        test[size_t(k + 40)] = test[size_t(k + 41)] = 0.3f, reduced[size_t(k + 40)] = reduced[size_t(k + 41)] = 20.0f;
        std::vector<float> out = test;
        // A threshold of -1000 means no suppression, and the call is then skipped. At 4096 the
        // threshold is -75, which puts the lone bin's limit at 15 dB, so its 26 dB survives there
        // too.
        const float l0 = IslandThresholdDb(n, -65, 5);
        if (l0 > -1000) SuppressGainIslands(test.data(), out.data(), reduced.data(), n, l0);
        const bool removed = out[size_t(k)] == 1e-5f;
        EXPECT_EQ(n == 8192, removed) << n;
        // The pair's threshold is 5 dB lower: 26 dB stays at 8192 (20 + 5 = 25 dB).
        EXPECT_EQ(0.3f, out[size_t(k + 40)]) << n;
    }
    EXPECT_EQ(-1000.0f, IslandThresholdDb(1024, -65, 5));
    // -65 + 25: sizes above 8192 take the same sum as 8192, without the 15 dB deduction.
    EXPECT_EQ(-40.0f, IslandThresholdDb(32768, -65, 25));
}

// A reader over a vector (the 16-bit scale).
struct VectorReader {
    // Not owned; the vector must outlive the reader. Read returns fewer samples than asked at the
    // end of the vector and 0 past it, and `at` must not be negative.
    const std::vector<float>* v;
    static int32_t Read(void* context, int64_t at, float* out, int32_t count) {
        auto* r = static_cast<VectorReader*>(context);
        const int64_t size = int64_t(r->v->size());
        int32_t done = 0;
        for (; done < count && at + done < size; ++done) out[done] = (*r->v)[size_t(at + done)];
        return done;
    }
};

// The profile's law in double: window, frames, H, sqrt(3 S / H).
std::vector<double> ReferenceProfile(const std::vector<float>& x, int64_t L, int32_t n, int32_t m, int32_t t, int64_t* H) {
    // The length is cut to whole half-windows once there are at least two: 20000 at n = 2048
    // becomes 19 x 1024 = 19456. A length of 3000 at n = 4096 holds one half and stays as it is.
    if (L / (n / 2) >= 2) L = L / (n / 2) * (n / 2);
    // The window is symmetric with 2c + 1 taps, so an even m loses one: 2048 gives c = 1023 and
    // 2047 taps.
    const int32_t c = (m - 1) / 2;
    std::vector<double> h(size_t(2 * c + 1));
    double sum = 0;
    for (int32_t i = -c; i <= c; ++i) {
        double v = 0.54 + 0.46 * std::cos(M_PI * i / c);
        // A Hamming window times a sinc whose zeros lie at multiples of n. The centre tap is
        // skipped because the quotient would be 0/0 there; its limit is 1.
        if (i != 0) v *= n * std::sin(3.14159 * i / n) / (3.14159 * i);
        h[size_t(i + c)] = v, sum += v;
    }
    for (double& v : h) v *= 2 / sum;
    std::vector<double> S(size_t(n / 2), 0.0);
    int64_t frames = 0;
    *H = 0;
    // The first window is centred at -c and touches sample 0 with its last tap. Frames go on until
    // the window starts beyond L - 2, the last sample used.
    for (int64_t j = 0;; ++j) {
        const int64_t z = -c + j * t;
        if (z - c > L - 2) break;
        std::vector<double> B(size_t(n), 0.0);
        // Windows longer than n are folded onto n samples by their position modulo n. The double
        // remainder is needed because s starts negative: -1 must land on 2047, while % alone gives
        // -1.
        for (int64_t s = z - c; s <= z + c; ++s)
            if (s >= 0 && s <= L - 2) B[size_t(((s % n) + n) % n)] += h[size_t(s - z + c)] * x[size_t(s)];
        const std::vector<cd> F = Forward(B);
        for (int32_t k = 0; k < n / 2; ++k) S[size_t(k)] += std::norm(F[size_t(k)]);
        ++frames;
        // H is the number of the first frame whose window comes within reach of the end. Later
        // frames still add to S, so dividing by the full frame count would give a lower profile.
        if (*H == 0 && L - std::min<int64_t>(z + c + 1, L - 1) < 3) *H = frames;
    }
    std::vector<double> p(S.size());
    for (size_t k = 0; k < p.size(); ++k) p[k] = std::sqrt(3 * S[k] / double(*H));
    return p;
}

TEST_F(NoiseReduction, ProfileByPrecisionMatchesTheLaw) {
    struct Row {
        // Expected geometry. The hop is rounded to nearest: 2048/3 gives 683 and 4096/3 gives
        // 1365. The row of length 3000 has fewer samples than its window.
        int32_t precision, n, m, hop;
        int64_t length;
    };
    const Row rows[] = {
        {3, 2048, 2048, 683, 20000},  {4, 2048, 2047, 512, 20000}, {8, 2048, 8192, 1024, 30000},
        {10, 2048, 3071, 1536, 20000}, {3, 4096, 4096, 1365, 3000}, {7, 2048, 8192, 1170, 30000},
    };
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 500.0f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.precision);
        int32_t m = 0, hop = 0;
        NoiseProfileGeometry(r.n, r.precision, &m, &hop);
        EXPECT_EQ(r.m, m);
        EXPECT_EQ(r.hop, hop);
        std::vector<float> x(size_t(r.length));
        for (float& v : x) v = noise(rng);
        VectorReader reader{&x};
        std::vector<float> profile(size_t(r.n / 2), 0.0f);
        ASSERT_EQ(1, AnalyseNoiseProfile(VectorReader::Read, &reader, r.length, r.n, r.precision, profile.data()));
        int64_t H = 0;
        // Uses the m and hop just checked, so a wrong geometry shows up in the two expectations
        // above and not merely as a deviating profile.
        const std::vector<double> want = ReferenceProfile(x, r.length, r.n, m, hop, &H);
        EXPECT_GT(H, 0);
        double worst = 0;
        // The error is relative per bin, so quiet bins count as much as loud ones. This needs a
        // positive reference value, which the noise input provides.
        for (size_t k = 0; k < want.size(); ++k) worst = std::max(worst, std::fabs(profile[k] - want[k]) / want[k]);
        EXPECT_LT(worst, 1e-3);
    }
    // Unknown precisions read as 3 ("Normal").
    int32_t m = 0, hop = 0;
    NoiseProfileGeometry(2048, 6, &m, &hop);
    EXPECT_EQ(2048, m);
    EXPECT_EQ(683, hop);
}

TEST_F(NoiseReduction, AbsorptionConversions) {
    struct Row {
        int32_t strength, fine;
        float factor;
    };
    // The rows lie on two straight lines from the strength: about 0.15015 per step upward, 0.0811
    // downward. So 4 with fine 20 gives 4 + 3.003, and 9 with fine -5 gives 9 - 0.4055.
    for (const Row& r : {Row{4, -20, 2.37794f}, Row{4, 20, 7.003003f}, Row{4, 0, 4.0f}, Row{9, -5, 8.594485f}, Row{2, 7, 3.051051f}}) {
        EXPECT_NEAR(r.factor, AbsorptionFactorOf(r.strength, r.fine), 1e-5) << r.strength << " " << r.fine;
        // The factor is pushed 1e-4 further from the strength before converting back; a float
        // landing just short of its step would otherwise read as the step before.
        EXPECT_EQ(r.fine, AbsorptionFineOf(AbsorptionFactorOf(r.strength, r.fine) + (r.fine >= 0 ? 1e-4f : -1e-4f), r.strength))
            << "back";
    }
    // Conversion back cuts toward zero: 1.5 / 0.15015 is 9.99 and reads 9, and -1 / 0.0811 is
    // -12.33 and reads -12.
    EXPECT_EQ(9, AbsorptionFineOf(5.5f, 4));
    EXPECT_EQ(-12, AbsorptionFineOf(3.0f, 4));
}

// Through the filter bank: a mono print's profile on both channels reduces them alike, and a
// frame allocates nothing.
TEST_F(NoiseReduction, RuleOverTheBankReducesBothChannelsAndAllocatesNothing) {
    WolaGeometry geo;
    ASSERT_TRUE(WolaGeometryFor(2048, 3, &geo));
    WolaFilterBank bank;
    ASSERT_EQ(1, bank.Start(geo, 2));
    std::vector<float> profile(1024, 0.0f);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 300.0f);
    std::vector<float> noiseOnly(40000);
    for (float& v : noiseOnly) v = noise(rng);
    VectorReader reader{&noiseOnly};
    ASSERT_EQ(1, AnalyseNoiseProfile(VectorReader::Read, &reader, int64_t(noiseOnly.size()), 2048, 3, profile.data()));
    NoiseReductionRule rule;
    ASSERT_EQ(1, rule.Prepare(2048));
    rule.SetProfiles(profile.data(), profile.data());
    NrBlockSettings s;
    rule.SetSettings(s);
    const int32_t frames = 32768;
    std::vector<float> in(size_t(frames) * 2), out(in.size());
    // The same sample goes to both interleaved channels, which is what allows the exact comparison
    // at the end. The generator runs on from the profile's noise, so the level is the same but the
    // samples are new.
    for (int32_t i = 0; i < frames; ++i) in[size_t(2 * i)] = in[size_t(2 * i + 1)] = noise(rng);
    // Vectors, bank and rule are all set up before this point, so that the count covers the
    // Process call and nothing else.
    kortest::MarkRenderThread(true);
    kortest::CountRenderAllocations(true);
    bank.Process(in.data(), out.data(), frames, rule);
    kortest::CountRenderAllocations(false);
    kortest::MarkRenderThread(false);
    EXPECT_EQ(0, kortest::RenderAllocations());
    double inE = 0, outE = 0, diff = 0;
    // Measures the second half alone, leaving out the start-up. A limit of -20 dB means less than
    // a hundredth of the energy remains.
    for (int32_t i = frames / 2; i < frames; ++i) {
        inE += double(in[size_t(2 * i)]) * in[size_t(2 * i)];
        outE += double(out[size_t(2 * i)]) * out[size_t(2 * i)];
        diff = std::max(diff, double(std::fabs(out[size_t(2 * i)] - out[size_t(2 * i + 1)])));
    }
    EXPECT_LT(10 * std::log10(outE / inE), -20.0) << "noise of the print's level is removed";
    EXPECT_EQ(0.0, diff) << "both channels alike";
}

}  // namespace

// ---- declipping ----

namespace {

// The error of y against x after the best gain, relative to x, in dB.
double ErrorDb(const std::vector<float>& y, const std::vector<double>& x) {
    // The gain xy/yy is the least-squares fit of y to x, so a mere change of level does not count
    // as error. A silent y gets gain 0 and reads 0 dB; x must not be silent, as its energy is the
    // divisor.
    double xy = 0, yy = 0, xx = 0;
    for (size_t i = 0; i < x.size(); ++i) xy += x[i] * y[i], yy += double(y[i]) * y[i], xx += x[i] * x[i];
    const double g = yy > 0 ? xy / yy : 0;
    double e = 0;
    for (size_t i = 0; i < x.size(); ++i) e += (g * y[i] - x[i]) * (g * y[i] - x[i]);
    return 10 * std::log10(e / xx);
}

}  // namespace

TEST(Declip, ClippedRunsAreRebuiltCloserToTheOriginal) {
    struct Row {
        const char* name;
        int32_t channels;
        double amplitude;
        int32_t samples, smooth;
        double second;  // share of the 1250 Hz tone
    };
    for (const Row& r : {Row{"two tones, mono, 1.4 x full scale", 1, 1.4, 3, 1, 0.3}, Row{"a sine, stereo, 1.4 x", 2, 1.4, 3, 1, 0.0}}) {
        SCOPED_TRACE(r.name);
        const int64_t frames = 20000;
        std::vector<double> x(size_t(frames * r.channels));
        std::vector<float> y(x.size());
        std::mt19937 rng(11);
        std::normal_distribution<double> hiss(0.0, 30.0);
        for (int64_t i = 0; i < frames; ++i)
            for (int32_t c = 0; c < r.channels; ++c) {
                // Peaks reach about 1.4 x 32767 = 45874 for the sine and are cut at 32767 below.
                // Adding c shifts the second channel by one radian, so the two channels clip at
                // different frames.
                const double v = r.amplitude * 32767 *
                                 ((1 - r.second) * std::sin(2 * M_PI * 440 * double(i) / 44100 + c) +
                                  r.second * std::sin(2 * M_PI * 1250 * double(i) / 44100)) +
                                 hiss(rng);
                x[size_t(i * r.channels + c)] = v;
                y[size_t(i * r.channels + c)] = float(std::clamp(v, -32767.0, 32767.0));
            }
        const double before = ErrorDb(y, x);
        DeclipSettings s;
        s.Samples = r.samples, s.Smooth = r.smooth;
        int64_t repaired = 0;
        // Channels are repaired one by one within the interleaved buffer, and the counts are
        // summed.
        for (int32_t c = 0; c < r.channels; ++c) repaired += DeclipChannel(y.data(), frames, r.channels, c, 32768.0f, s).repaired;
        EXPECT_GT(repaired, 10);
        EXPECT_LT(ErrorDb(y, x), before - 10) << before;
        // One gain covers the samples of all channels. It is returned and not applied, hence the
        // multiplication in the peak search.
        const float g = FullScaleGain(y.data(), int64_t(y.size()), 32768.0f);
        float peak = 0;
        for (float v : y) peak = std::max(peak, std::fabs(v * g));
        EXPECT_NEAR(32767.0f, peak, 0.1f);
    }
}

TEST(Declip, ShortAndLongRunsAreLeft) {
    std::vector<float> y(10000, 1000.0f);
    // A run of 2 (below Samples 3) and one of 3000 (over the limit).
    y[100] = y[101] = 32767;
    for (int i = 5000; i < 8000; ++i) y[size_t(i)] = 32767;
    const std::vector<float> before = y;
    DeclipSettings s;
    const DeclipResult r = DeclipChannel(y.data(), int64_t(y.size()), 1, 0, 32768.0f, s);
    // The short run appears in neither count, while the long one is reported as too long. The
    // comparison below covers the whole buffer, so samples around the runs must be untouched as
    // well.
    EXPECT_EQ(0, r.repaired);
    EXPECT_EQ(1, r.tooLong);
    EXPECT_TRUE(y == before);
}

namespace {

// "Setup.nrd": what is written reads back; each key clamped to its control, missing keys at
// their defaults, an unoffered overlap at 3, a "Mix" key giving full reduction.
TEST_F(NoiseReduction, SetupPresetsRoundTripAndClampTheirValues) {
    TempDir dir;
    // These are references to global state: whatever this test assigns or reads stays set for code
    // that runs later.
    NoiseReductionState& s = NrState();
    NoiseReductionParams& p = NrParams();
    SpectralFilterSettings& g = SpectralState().s;
    s.Presaudio = 4, s.Presnoise = 6, s.StrengthFine = -7, s.Strength = 9, s.Stren = 3, s.Res = 3;
    p.Attack = 55, p.Release = 12, p.Smooth = 15, p.Mix = 23;
    g.Filter_Precision = 10, g.Drawmode = 2, g.Freq_lin_vs_log = 2, g.dB_lin_vs_log = 1;
    const std::string path = dir / "Setup.nrd";
    ASSERT_EQ(1, WriteNoiseReductionPreset(path.c_str()));
    // Everything is put back before reading, so a key that was not written or not read cannot pass
    // on its old value.
    s = NoiseReductionState{}, p = NoiseReductionParams{};
    g.Filter_Precision = 3, g.Drawmode = 1, g.Freq_lin_vs_log = 1, g.dB_lin_vs_log = 2;
    ASSERT_EQ(1, ReadNoiseReductionPreset(path.c_str()));
    EXPECT_EQ(4, s.Presaudio);
    EXPECT_EQ(6, s.Presnoise);
    EXPECT_EQ(-7, s.StrengthFine);
    EXPECT_EQ(9, s.Strength);
    EXPECT_EQ(3, s.Stren);
    EXPECT_EQ(3, s.Res);
    EXPECT_EQ(8192, g.Resolution);
    EXPECT_EQ(55, p.Attack);
    EXPECT_EQ(12, p.Release);
    EXPECT_EQ(15, p.Smooth);
    EXPECT_EQ(23, p.Mix) << "the mix written is the mix read";
    EXPECT_EQ(10, g.Filter_Precision);
    EXPECT_EQ(2, g.Drawmode);
    EXPECT_EQ(2, g.Freq_lin_vs_log);
    EXPECT_EQ(1, g.dB_lin_vs_log);
    // The factor is derived and was reset above, so reading must rebuild it from strength and
    // fine: 9 - 7 x 0.0811, about 8.43.
    EXPECT_FLOAT_EQ(AbsorptionFactorOf(9, -7), s.AbsorptionFactor);

    struct Row {
        const char* name;
        const char* key;
        const char* value;
        // Points at the field to check when it lies in NoiseReductionState. A null pointer means
        // the value is in another struct and is picked by key below.
        int16_t NoiseReductionState::*state;
        int32_t want;
    };
    const Row rows[] = {
        {"attack_high", "Attack", "400", nullptr, 100},
        {"smooth_negative", "Smooth", "-3", nullptr, 0},
        {"mix_key", "Mix", "5", nullptr, 40},
        {"mix_high", "MixKor50", "90", nullptr, 40},
        {"res_zero", "Res", "0", &NoiseReductionState::Res, 1},
        {"fine_low", "StrengthFine", "-99", &NoiseReductionState::StrengthFine, -20},
        {"presnoise_high", "Presnoise", "12", &NoiseReductionState::Presnoise, 6},
        {"precision_odd", "Precision", "6", nullptr, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Writes a full valid preset first and then overrides one key, so the row's key is the one
        // thing out of the ordinary.
        ASSERT_EQ(1, WriteNoiseReductionPreset(path.c_str()));
        plat::IniWriteString(path.c_str(), kNoiseReductionPresetSection, r.key, r.value);
        ASSERT_EQ(1, ReadNoiseReductionPreset(path.c_str()));
        const std::string key = r.key;
        int32_t got = 0;
        if (r.state) got = s.*(r.state);
        else if (key == "Attack") got = p.Attack;
        else if (key == "Smooth") got = p.Smooth;
        else if (key == "Mix" || key == "MixKor50") got = p.Mix;
        else if (key == "Precision") got = g.Filter_Precision;
        EXPECT_EQ(r.want, got);
        // Removes the file so that a key added for one row, such as "Mix", is not still there when
        // the next row is read.
        plat::DeleteFile(path.c_str());
    }
    // Missing keys read their defaults; a missing file changes nothing.
    plat::IniWriteString((dir / "empty.nrd").c_str(), kNoiseReductionPresetSection, "Other", "1");
    ASSERT_EQ(1, ReadNoiseReductionPreset((dir / "empty.nrd").c_str()));
    EXPECT_EQ(1, s.Presaudio);
    EXPECT_EQ(2, s.Res);
    EXPECT_EQ(40, p.Mix);
    EXPECT_EQ(3, g.Filter_Precision) << "the default 1 is no offered overlap";
    // Set to a value other than the default 2, so that falling back to defaults for a missing file
    // would be noticed.
    s.Res = 1;
    EXPECT_EQ(0, ReadNoiseReductionPreset((dir / "missing.nrd").c_str()));
    EXPECT_EQ(1, s.Res);
}

}  // namespace

namespace {

// ".dcl": the four keys read back as written, clamped to their edits, missing keys at their
// defaults; the level of a range's height.
TEST_F(NoiseReduction, DeclipPresetsRoundTripAndTheLevelOfAHeight) {
    TempDir dir;
    DeclipSettings& s = DeclipParams();
    s = DeclipSettings{12, -3.5f, 7, 0};
    const std::string path = dir / "Setup.dcl";
    ASSERT_EQ(1, WriteDeclipPreset(path.c_str()));
    s = DeclipSettings{};
    ASSERT_EQ(1, ReadDeclipPreset(path.c_str()));
    EXPECT_EQ(12, s.Samples);
    EXPECT_FLOAT_EQ(-3.5f, s.dB);
    EXPECT_EQ(7, s.Smooth);
    EXPECT_EQ(0, s.Flags);
    // One key to override and the full set expected afterwards. The other three must keep 12,
    // -3.5, 7 and 0, and text that is no number gives the default of -0.1 dB.
    struct Row {
        const char* key;
        const char* value;
        int32_t samples;
        float db;
        int32_t smooth, flags;
    };
    const Row rows[] = {
        {"Samples", "99", 30, -3.5f, 7, 0}, {"Samples", "0", 1, -3.5f, 7, 0},   {"dB", "12", 12, 0, 7, 0},
        {"dB", "-400", 12, -100, 7, 0},    {"dB", "loud", 12, -0.1f, 7, 0},   {"Smooth", "40", 12, -3.5f, 10, 0},
        {"Flags", "3", 12, -3.5f, 7, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + "=" + r.value);
        // Reset for each row, since the previous read left its clamped value in the global
        // settings.
        s = DeclipSettings{12, -3.5f, 7, 0};
        ASSERT_EQ(1, WriteDeclipPreset(path.c_str()));
        plat::IniWriteString(path.c_str(), kDeclipPresetSection, r.key, r.value);
        ASSERT_EQ(1, ReadDeclipPreset(path.c_str()));
        EXPECT_EQ(r.samples, s.Samples);
        EXPECT_FLOAT_EQ(r.db, s.dB);
        EXPECT_EQ(r.smooth, s.Smooth);
        EXPECT_EQ(r.flags, s.Flags);
    }
    plat::IniWriteString((dir / "other.dcl").c_str(), kDeclipPresetSection, "Other", "1");
    ASSERT_EQ(1, ReadDeclipPreset((dir / "other.dcl").c_str()));
    EXPECT_EQ(3, s.Samples);
    EXPECT_FLOAT_EQ(-0.1f, s.dB);
    EXPECT_EQ(1, s.Smooth);
    EXPECT_EQ(1, s.Flags);
    EXPECT_EQ(0, ReadDeclipPreset((dir / "missing.dcl").c_str()));

    // The bound with the larger magnitude counts, relative to full scale: 20 log10(16384 / 32768)
    // = -6.02 dB.
    EXPECT_NEAR(-6.02, DeclipLevelOfHeight(16384, -8192, 32768), 0.005);
    EXPECT_NEAR(-6.02, DeclipLevelOfHeight(100, -16384, 32768), 0.005) << "the lower bound when larger";
    EXPECT_NEAR(0.0, DeclipLevelOfHeight(32768, -32768, 32768), 1e-6);
}

}  // namespace

namespace {

// ".eff": a companion of exactly three curves of the file's size is taken (Edit_Mode 2 the
// filters, 3 the results), the other curve of each set following; an unoffered overlap reads 3.
TEST_F(NoiseReduction, SetupFileCurvesOfTheirExactSizeFollowTheEditMode) {
    TempDir dir;
    GlobalSpectralState& g = SpectralState();
    const std::string path = dir / "a.eff";
    // Three curves of 256 floats, half of the resolution of 512 written below. The values count up
    // from 1, so a curve read from the wrong offset fails the comparison.
    std::vector<float> curves(3 * 256);
    for (size_t i = 0; i < curves.size(); ++i) curves[i] = float(i) + 1.0f;
    for (int32_t mode : {2, 3}) {
        SCOPED_TRACE(mode);
        plat::IniWriteString(path.c_str(), "Spektral-Filter-Parameter", "Resolution", "512");
        plat::IniWriteString(path.c_str(), "Spektral-Filter-Parameter", "Edit_Mode", std::to_string(mode).c_str());
        plat::IniWriteString(path.c_str(), "Spektral-Filter-Parameter", "Filter_Precision", "7");
        plat::RawFile f;
        // The companion's name is the setup file's with an "x" added: "a.effx".
        ASSERT_TRUE(f.Open((path + "x").c_str(), plat::RawFile::kWrite, true, true));
        f.Write(curves.data(), int64_t(curves.size() * 4));
        f.Close();
        ASSERT_EQ(kNoiseSetupLoaded, ReadNoiseSetupFile(path.c_str()));
        EXPECT_EQ(3, g.s.Filter_Precision);
        // Must stop the test on failure, because the loops below index 256 values in each curve.
        ASSERT_EQ(512, g.AllocatedFftSize);
        // The spectra start at 0 after a resize: results 0 from filters, filters 1 from results.
        for (int32_t k = 0; k < 3; ++k) {
            const float* taken = mode == 2 ? g.Filter[k] : g.Result[k];
            const float* other = mode == 2 ? g.Result[k] : g.Filter[k];
            EXPECT_EQ(0, std::memcmp(taken, curves.data() + 256 * k, 256 * 4)) << k;
            EXPECT_EQ(mode == 2 ? 0.0f : 1.0f, other[17]) << k;
        }
        // One float short: the curves stay as they are.
        ASSERT_TRUE(f.Open((path + "x").c_str(), plat::RawFile::kWrite, true, true));
        f.Write(curves.data(), int64_t(curves.size() * 4 - 4));
        f.Close();
        // Marks a value in both sets, so the set that this mode would load shows whether the short
        // companion, 3068 bytes instead of 3072, was copied.
        g.Filter[0][3] = g.Result[0][3] = 77;
        EXPECT_EQ(kNoiseSetupNoCurves, ReadNoiseSetupFile(path.c_str()));
        EXPECT_EQ(77.0f, mode == 2 ? g.Filter[0][3] : g.Result[0][3]);
    }
    EXPECT_EQ(kNoiseSetupRefused, ReadNoiseSetupFile((dir / "missing.eff").c_str()));
    plat::IniWriteString(path.c_str(), "Spektral-Filter-Parameter", "Resolution", "65536");
    EXPECT_EQ(kNoiseSetupRefused, ReadNoiseSetupFile(path.c_str())) << "above what the combo offers";
    // A refused file must leave the resolution at its last accepted value.
    EXPECT_EQ(512, g.s.Resolution);
    // The curves hang on the global state and would otherwise outlast this test.
    FreeSpectralFilterBuffers(g);
}

}  // namespace
