// The platform transforms and FIR filter against direct computations in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/DirectDsp.h"
#include "platform/dsp/Fft.h"

using namespace plat::dsp;
using dsptest::RandomSignal;

namespace {

// Checks the real FFT, the FIR filter and the vector square root against double precision sums and
// hand-worked values. An FFT test fills a buffer, transforms it, measures the spectrum with
// SpectrumError on chosen bins, then inverts and compares with the signal it began with. Spectra
// hold n/2 + 1 complex bins, so a transform of n samples works in n + 2 floats. The FIR tests pair
// a set of taps with a delay that carries the past samples from one call to the next.
class PlatformFft : public ::testing::Test {
protected:
    // Static, so it runs once before the suite's first test instead of before each one; the
    // transforms in these tests rely on it having run.
    static void SetUpTestSuite() { InitFft(false); }
};

// Relative RMS error of a CCS spectrum against the DFT over the given bins.
double SpectrumError(const std::vector<float>& x, const float* spectrum, size_t n, const std::vector<size_t>& bins) {
    // Both sums run over all the bins before the division, so a bin that is nearly zero cannot
    // blow up the result. An empty bin list gives 0/0, a NaN, which fails the EXPECT_LE of the
    // callers.
    double err = 0.0, ref = 0.0;
    for (size_t k : bins) {
        const std::complex<double> want = dsptest::DftBin(x, n, k);
        const std::complex<double> got(spectrum[2 * k], spectrum[2 * k + 1]);
        err += std::norm(got - want);
        ref += std::norm(want);
    }
    return std::sqrt(err / ref);
}

TEST_F(PlatformFft, BothWaysAgainstTheDft) {
    // Every bin is compared here, and the direct sums grow with the square of n, so this stops at
    // 8192. The larger sizes are sampled in the next test.
    for (int32_t n = 2; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        const std::vector<float> x = RandomSignal(size_t(n), uint32_t(n));
        // The transform is in place and its result is two floats longer than the input: for n = 8,
        // bins 0 to 4 fill 10 floats.
        std::vector<float> buf(size_t(n) + 2, 0.0f);
        std::copy(x.begin(), x.end(), buf.begin());
        RealFftForward(buf.data(), n);
        std::vector<size_t> bins;
        for (size_t k = 0; k <= size_t(n) / 2; ++k) bins.push_back(k);
        EXPECT_LE(SpectrumError(x, buf.data(), size_t(n), bins), 1e-5);
        // Bin 0 and bin n/2 are real.
        EXPECT_EQ(buf[1], 0.0f);
        EXPECT_EQ(buf[size_t(n) + 1], 0.0f);
        // The inverse of a spectrum made directly in double precision.
        std::vector<float> spectrum(size_t(n) + 2);
        // The inverse gets a spectrum that did not come from RealFftForward, so errors of the two
        // directions that cancel each other cannot hide here.
        for (size_t k = 0; k <= size_t(n) / 2; ++k) {
            const auto b = dsptest::DftBin(x, size_t(n), k);
            spectrum[2 * k] = float(b.real());
            spectrum[2 * k + 1] = float(b.imag());
        }
        ASSERT_EQ(RealFftInverse(spectrum.data(), n), 1);
        // The result is compared with x directly, so the inverse must apply the 1/n itself. The
        // last two floats of the buffer are not compared.
        EXPECT_LE(dsptest::RelativeRms(spectrum, x, size_t(n)), 1e-5);
    }
}

TEST_F(PlatformFft, LargeSizesRoundTripAndSampledBins) {
    for (int32_t n : {16384, 65536, 1 << 20}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(PrepareFft(n), 1);
        const std::vector<float> x = RandomSignal(size_t(n), 7u + uint32_t(n));
        float* buf = AllocFftBuffer(int64_t(n) + 2);
        ASSERT_NE(buf, nullptr);
        std::copy(x.begin(), x.end(), buf);
        RealFftForward(buf, n);
        // Both ends of the spectrum, their neighbours and two bins in between. For n = 16384 the
        // last four are 4101, 8191 and 8192 after 257, all within n/2.
        const std::vector<size_t> bins = {0, 1, 3, 257, size_t(n) / 4 + 5, size_t(n) / 2 - 1, size_t(n) / 2};
        EXPECT_LE(SpectrumError(x, buf, size_t(n), bins), 1e-5);
        ASSERT_EQ(RealFftInverse(buf, n), 1);
        EXPECT_LE(dsptest::RelativeRms(buf, x, size_t(n)), 1e-6);
        FreeFftBuffer(buf);
    }
}

// Buffers start on 64 bytes (the widest vectors the plans are made for) and come zeroed, again
// after a buffer of the size was written and freed, small ones and ones the system gives alike.
TEST_F(PlatformFft, BuffersAreAlignedAndZeroed) {
    // 1, 3 and 1026 are not multiples of the 16 floats in 64 bytes, so alignment may not depend on
    // the size asked for. 1026 is what a transform of 1024 needs.
    for (int64_t floats : {1, 3, 1026, 40000, 300000}) {
        SCOPED_TRACE(floats);
        for (int round = 0; round < 2; ++round) {
            float* b = AllocFftBuffer(floats);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
            EXPECT_TRUE(std::all_of(b, b + floats, [](float v) { return v == 0.0f; }));
            std::fill(b, b + floats, 1.0f);
            FreeFftBuffer(b);
        }
    }
    EXPECT_EQ(AllocFftBuffer(0), nullptr);
}

TEST_F(PlatformFft, UnalignedBuffersUseTheirOwnPlan) {
    const int32_t n = 1024;
    const std::vector<float> x = RandomSignal(size_t(n), 3);
    // One float for the shift and n + 2 for the spectrum, 1027 in all.
    float* base = AllocFftBuffer(n + 3);
    float* buf = base + 1;  // off the library's alignment
    std::copy(x.begin(), x.end(), buf);
    RealFftForward(buf, n);
    EXPECT_LE(SpectrumError(x, buf, size_t(n), {0, 1, 100, 511, 512}), 1e-5);
    RealFftInverse(buf, n);
    EXPECT_LE(dsptest::RelativeRms(buf, x, size_t(n)), 1e-6);
    // The pointer that was allocated goes back, not the shifted one.
    FreeFftBuffer(base);
}

// Out of place, aligned (own plans) and off the alignment (the in-place plans and a copy): the
// DFT's spectrum with the input kept, and back n times the input without the 1/n.
TEST_F(PlatformFft, OutOfPlacePairKeepsItsInputAndLeavesTheScale) {
    for (int32_t n : {2, 1024, 8192}) {
        for (int32_t offset : {0, 1}) {
            SCOPED_TRACE(std::to_string(n) + (offset ? " unaligned" : " aligned"));
            // Runs once per offset, so preparing a size that is already prepared must return 1 as
            // well.
            ASSERT_EQ(PrepareFftOutOfPlace(n), 1);
            const std::vector<float> x = RandomSignal(size_t(n), 11u + uint32_t(n));
            float* a = AllocFftBuffer(n + 3);
            float* b = AllocFftBuffer(n + 3);
            float* in = a + offset;
            float* out = b + offset;
            std::copy(x.begin(), x.end(), in);
            RealFftForwardTo(in, out, n);
            std::vector<size_t> bins;
            // Steps of n/64 but at least 1, or n = 2 would never advance: 1 for n = 2, 16 for 1024
            // and 128 for 8192.
            for (size_t k = 0; k <= size_t(n) / 2; k += size_t(std::max(1, n / 64))) bins.push_back(k);
            bins.push_back(size_t(n) / 2);
            EXPECT_LE(SpectrumError(x, out, size_t(n), bins), 1e-5);
            EXPECT_TRUE(std::equal(x.begin(), x.end(), in)) << "the input is kept";
            // Writes over in, so the check that the input was kept has to come before it.
            ASSERT_EQ(RealFftInverseUnscaledTo(out, in, n), 1);
            // The unscaled inverse returns n times the signal: with n = 1024 a sample of 0.5 comes
            // back as 512.
            for (int32_t i = 0; i < n; ++i) in[i] /= float(n);
            EXPECT_LE(dsptest::RelativeRms(in, x, size_t(n)), 1e-6);
            FreeFftBuffer(a);
            FreeFftBuffer(b);
        }
    }
    EXPECT_EQ(PrepareFftOutOfPlace(3), 0);
}

TEST_F(PlatformFft, SizesOutsideTheRangeAreRefused) {
    float buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Zero, negative, below the smallest size of 2, not a power of two (3 and 6), and one doubling
    // above the largest size, 1 << 25.
    for (int32_t n : {0, 1, 3, 6, -4, 1 << 26}) {
        EXPECT_FALSE(IsFftSize(n)) << n;
        EXPECT_EQ(PrepareFft(n), 0) << n;
    }
    RealFftForward(buf, 3);  // untouched
    EXPECT_EQ(buf[0], 1.0f);
    EXPECT_EQ(RealFftInverse(buf, 6), 0);
    EXPECT_TRUE(IsFftSize(1 << 25));
    EXPECT_TRUE(IsFftSize(2));
}

TEST(PlatformFir, AcrossBlockBoundariesAndInPlace) {
    const std::vector<float> h = RandomSignal(37, 11);
    const std::vector<float> x = RandomSignal(1000, 12);
    const std::vector<double> want = dsptest::Convolve(x, h);
    for (bool inPlace : {false, true}) {
        // With 37 taps each output needs 36 past inputs. The blocks lie below, at and above that
        // length, and 37 and 333 both leave a last block of a single sample.
        for (int32_t block : {1, 10, 36, 37, 64, 333}) {
            SCOPED_TRACE(block);
            FirTaps taps;
            FirDelay delay;
            ASSERT_EQ(FirInitTaps(taps, h.data(), int32_t(h.size())), 1);
            ASSERT_EQ(FirInitDelay(delay, int32_t(h.size())), 1);
            std::vector<float> y(x.size());
            std::vector<float> work = x;
            for (size_t at = 0; at < x.size(); at += size_t(block)) {
                const int32_t count = int32_t(std::min<size_t>(size_t(block), x.size() - at));
                // In place, the output overwrites the inputs that later blocks still need, so
                // those can come only from the delay.
                if (inPlace)
                    FirFilter(taps, delay, work.data() + at, work.data() + at, count);
                else
                    FirFilter(taps, delay, x.data() + at, y.data() + at, count);
            }
            EXPECT_LE(dsptest::RelativeRms(inPlace ? work : y, want, x.size()), 1e-5);
            FirFreeTaps(taps);
            FirFreeDelay(delay);
        }
    }
}

TEST(PlatformFir, SingleTapAndPresetDelay) {
    FirTaps taps;
    FirDelay delay;
    const float two = 2.0f;
    ASSERT_EQ(FirInitTaps(taps, &two, 1), 1);
    // A single tap needs no past samples, and a delay for it must still be accepted.
    ASSERT_EQ(FirInitDelay(delay, 1), 1);
    float v[3] = {1, -2, 3};
    FirFilter(taps, delay, v, v, 3);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[2], 6.0f);
    FirFreeTaps(taps);
    FirFreeDelay(delay);
    // A delay of two samples with its line preset: the preset comes out first.
    const float d2[3] = {0, 0, 1};
    const float past[2] = {5, 6};
    ASSERT_EQ(FirInitTaps(taps, d2, 3), 1);
    ASSERT_EQ(FirInitDelay(delay, 3), 1);
    // The preset line is read oldest first. The taps pick the input two samples back, so out[0] is
    // past[0], out[1] is past[1] and out[2] is in[0].
    FirSetDelay(delay, past);
    float in[3] = {7, 8, 9}, out[3];
    FirFilter(taps, delay, in, out, 3);
    EXPECT_EQ(out[0], 5.0f);
    EXPECT_EQ(out[1], 6.0f);
    EXPECT_EQ(out[2], 7.0f);
    EXPECT_EQ(FirInitTaps(taps, d2, 0), 0);
    FirFreeTaps(taps);
    FirFreeDelay(delay);
}

TEST(PlatformVector, SquareRoots) {
    // The roots are exact in float, so they are compared for equality. A negative input must give
    // 0, not NaN.
    float v[4] = {4.0f, 0.0f, 2.25f, -1.0f};
    VectorSqrt(v, 4);
    EXPECT_EQ(v[0], 2.0f);
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_EQ(v[2], 1.5f);
    EXPECT_EQ(v[3], 0.0f);
}

}  // namespace
