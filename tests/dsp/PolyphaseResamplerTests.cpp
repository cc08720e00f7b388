// The polyphase resampler: its grid (L, M, refusals), the phase bookkeeping of the first and
// empty blocks, the delay, the pass band and the alias rejection per quality, and the stream
// that drops the delay and keeps the ratio's length.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "DSP/resample/PolyphaseResampler.h"

namespace {

// Drives the polyphase resampler with impulses, tones and a square wave, and compares frame
// counts, phases and levels with figures that follow from the rate ratio. PolyRig owns a resampler
// with its buffers, and successive Run calls on one rig continue the same stream, so tests can
// feed it frame by frame. Levels are fitted by PolyToneAmplitude after the filter has settled. The
// last test goes through PolyphaseStream instead, in the order Init, Convert for each block, then
// Flush.
struct PolyRig {
    PolyphaseResampler s{};
    PolyphaseBuffers b{};
    PolyRig(int32_t in, int32_t out, int32_t taps, int32_t block = 4096, int32_t use16 = 0) {
        s.pr_InputRate = in;
        s.pr_OutputRate = out;
        s.pr_TapsPerPhase = taps;
        b.pb_BlockSize = block;
        // The rates, taps and block size have to be in place before this call. A refusal is only
        // recorded in ok, since the grid test expects some.
        ok = InitPolyphaseResampler(&s, &b, use16) != 0;
    }
    // Also runs for rigs whose init was refused, where the filter pointer is still null.
    ~PolyRig() { FreePolyphaseResampler(&s, &b); }
    int32_t Run(const std::vector<float>& in, std::vector<float>* out, int32_t channels = 1) {
        const int32_t frames = int32_t(in.size()) / channels;
        // Makes room for the full output capacity first; after the call the vector is cut to the
        // frames really made.
        out->assign(size_t(b.pb_OutputCapacity) * size_t(channels), 0.0f);
        const int32_t n = RunPolyphaseResampler(&s, &b, frames, in.data(), nullptr, out->data(), nullptr,
                                                b.pb_OutputCapacity, channels);
        out->resize(size_t(n) * size_t(channels));
        return n;
    }
    bool ok = false;
};

std::vector<float> PolySine(int32_t n, double freq, double rate, double amp = 0.5) {
    std::vector<float> v(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) v[size_t(i)] = float(amp * std::sin(2.0 * M_PI * freq * i / rate));
    return v;
}

// Least-squares amplitude of one tone over v[from..].
double PolyToneAmplitude(const std::vector<float>& v, size_t from, double freq, double rate) {
    // Sums for the normal equations of v = A sin + B cos. The amplitude is sqrt(A² + B²), so the
    // phase, and with it the filter's delay, does not matter.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = from; i < v.size(); ++i) {
        const double a = std::sin(2 * M_PI * freq * double(i) / rate), c = std::cos(2 * M_PI * freq * double(i) / rate);
        ss += a * a, sc += a * c, cc += c * c, ys += v[i] * a, yc += v[i] * c;
    }
    // Zero when the sine is zero at every sample, as at frequency 0 or half the rate, so those
    // tones cannot be measured this way.
    const double det = ss * cc - sc * sc;
    const double A = (ys * cc - yc * sc) / det, B = (yc * ss - ys * sc) / det;
    return std::sqrt(A * A + B * B);
}

struct PolyGridCase {
    const char* name;
    int32_t in, out, taps;
    bool accepted;
    int32_t L, M, filterLength;
};

TEST(PolyphaseResamplerTest, TheGridIsTheLeastCommonMultipleAndOversizedPairsAreRefused) {
    // L is the output rate and M the input rate, each over their greatest common divisor, and the
    // filter has L times taps coefficients: 48000 / 300 = 160, 44100 / 300 = 147, 160 * 64 =
    // 10240. 44100 and 44101 share no divisor, so L would be 44101. The expected numbers of
    // refused rows are not read.
    const PolyGridCase cases[] = {
        {"44k1_to_48k", 44100, 48000, 64, true, 160, 147, 10240},
        {"48k_to_32k", 48000, 32000, 64, true, 2, 3, 128},
        {"equal", 44100, 44100, 64, true, 1, 1, 64},
        {"96k_to_44k1", 96000, 44100, 1024, true, 147, 320, 147 * 1024},
        {"44k1_to_44k101_beyond_1280", 44100, 44101, 64, false, 0, 0, 0},
        {"lcm_beyond_32_bits", 192000, 191999, 32, false, 0, 0, 0},
        {"zero_rate", 0, 48000, 64, false, 0, 0, 0},
    };
    for (const PolyGridCase& c : cases) {
        SCOPED_TRACE(c.name);
        PolyRig r(c.in, c.out, c.taps);
        EXPECT_EQ(r.ok, c.accepted);
        // The query must agree with the init, so that a caller can ask before building anything.
        EXPECT_EQ(PolyphaseRatesSupported(c.in, c.out, c.taps), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(r.b.pb_Filter, nullptr) << "refused before allocating";
            continue;
        }
        EXPECT_EQ(r.s.pr_L, c.L);
        EXPECT_EQ(r.s.pr_M, c.M);
        EXPECT_EQ(r.s.pr_FilterLength, c.filterLength);
        EXPECT_EQ(r.s.pr_FirstBlock, 1);
        double sum = 0;
        // The coefficients of all phases are summed together, and the target is the same whether L
        // is 1 or 160.
        for (int32_t i = 0; i < r.s.pr_FilterLength; ++i) sum += r.b.pb_Filter[i];
        EXPECT_NEAR(sum, 0.9999, 1e-4);
    }
    EXPECT_EQ(GreatestCommonDivisor64(44100, 48000), 300);
    EXPECT_EQ(LeastCommonMultiple(44100, 48000), 7056000);
}

TEST(PolyphaseResamplerTest, PhasesOfTheFirstEmptyAndSteadyBlocks) {
    // Equal rates: one output per input, an impulse delayed by taps / 2.
    {
        PolyRig r(44100, 44100, 64, 256);
        ASSERT_TRUE(r.ok);
        std::vector<float> in(256, 0.0f), out;
        in[10] = 1.0f;
        ASSERT_EQ(r.Run(in, &out), 256);
        EXPECT_EQ(PolyphaseDelayFrames(&r.s), 32);
        size_t peak = 0;
        for (size_t i = 0; i < out.size(); ++i)
            if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
        // The impulse went in at frame 10 and the delay is 64 / 2 = 32 frames, so the peak is at
        // 42.
        EXPECT_EQ(peak, 10u + 32u);
    }
    // 48 -> 32 kHz: after the start two of every three inputs give one output.
    {
        PolyRig r(48000, 32000, 64, 64);
        ASSERT_TRUE(r.ok);
        std::vector<float> one(1, 0.1f), out;
        std::string pattern;
        // One input frame per call, with the number of outputs appended as a digit, so the pattern
        // shows when each output appears.
        for (int i = 0; i < 12; ++i) pattern += char('0' + r.Run(one, &out));
        // From the third input on, 110 repeats. The start makes one output more than the ratio: 9
        // for 12 inputs instead of 8.
        EXPECT_EQ(pattern, "111101101101");
    }
    // 44.1 -> 48 kHz: the first input yields more than the steady state; an empty block
    // changes nothing.
    {
        PolyRig r(44100, 48000, 64, 64);
        ASSERT_TRUE(r.ok);
        std::vector<float> none, one(1, 0.25f), out;
        // An empty block ahead of the first input must not use up the start: both phases and the
        // ring position stay 0, and the next frame still gives the extra output.
        EXPECT_EQ(r.Run(none, &out), 0);
        EXPECT_EQ(r.s.pr_InputPhase, 0);
        EXPECT_EQ(r.s.pr_OutputPhase, 0);
        EXPECT_EQ(r.b.pb_RingPos[0], 0);
        EXPECT_GE(r.Run(one, &out), 2) << "the output phase starts behind the input";
        int32_t total = 0;
        // 1470 inputs are ten rounds of 147, hence 10 * 160 outputs. The first input was run
        // before the count began, which keeps its surplus out of the total.
        for (int i = 0; i < 1470; ++i) total += r.Run(one, &out);
        EXPECT_EQ(total, 1600) << "160 outputs per 147 inputs in the steady state";
    }
}

// A 1 kHz tone keeps its level in the pass band; a tone just above the lower Nyquist
// frequency (which would fold back into the band) is rejected by the quality's figure.
TEST(PolyphaseResamplerTest, PassBandAndAliasRejectionPerQuality) {
    struct Quality {
        int32_t taps;
        double rejectionDb;
    };
    const Quality qualities[] = {{64, 50.0}, {256, 90.0}, {1024, 120.0}};
    for (const Quality& q : qualities) {
        SCOPED_TRACE(q.taps);
        const int32_t n = 48000;
        {
            PolyRig r(48000, 44100, q.taps, n);
            ASSERT_TRUE(r.ok);
            std::vector<float> out;
            r.Run(PolySine(n, 1000, 48000), &out);
            // A phase spans as many inputs as it has taps, so skipping twice that many outputs
            // leaves the filter's start out of the fit.
            const size_t settle = size_t(q.taps) * 2;
            const double level = PolyToneAmplitude(out, settle, 1000, 44100);
            // 0.1 dB is about 1.2 percent, so a level between roughly 0.494 and 0.506 passes.
            EXPECT_NEAR(20 * std::log10(level / 0.5), 0.0, 0.1);
        }
        {
            // 22.5 kHz folds to 21.6 kHz at 44.1 kHz.
            PolyRig r(48000, 44100, q.taps, n);
            std::vector<float> out;
            r.Run(PolySine(n, 22500, 48000), &out);
            const double alias = PolyToneAmplitude(out, size_t(q.taps) * 2, 44100 - 22500, 44100);
            // The tiny addend keeps the logarithm finite should the alias be exactly zero.
            // Rejection by 50 dB means an amplitude below about 0.0016 for the tone of 0.5.
            EXPECT_LT(20 * std::log10(alias / 0.5 + 1e-30), -q.rejectionDb);
        }
    }
}

TEST(PolyphaseResamplerTest, SixteenBitOutputSaturatesAndStereoKeepsItsSides) {
    PolyRig r(44100, 48000, 32, 2048, 1);
    ASSERT_TRUE(r.ok);
    std::vector<int16_t> in(2 * 2048);
    for (size_t i = 0; i < in.size(); i += 2) {
        in[i] = (i / 2) % 64 < 32 ? 32767 : -32768;  // a square overshoots after filtering
        in[i + 1] = 0;
    }
    std::vector<int16_t> out16(2 * size_t(r.b.pb_OutputCapacity));
    std::vector<float> outF(out16.size());
    // Takes 16-bit input and fills both outputs, so each frame can be seen before and after
    // clamping. The floats are in 16-bit units, not in -1 to 1.
    const int32_t n = RunPolyphaseResampler(&r.s, &r.b, 2048, nullptr, in.data(), outF.data(), out16.data(),
                                            r.b.pb_OutputCapacity, 2);
    ASSERT_GT(n, 2000);
    bool overshoot = false;
    for (int32_t i = 0; i < n; ++i) {
        const float f = outF[size_t(2 * i)];
        overshoot = overshoot || f > 32767.0f || f < -32768.0f;
        // Only frames beyond the range are checked on the left side. A plain wrap would flip the
        // sign there: 33000 would become -32536.
        if (f > 32767.0f) {
            EXPECT_EQ(out16[size_t(2 * i)], 32767);
        }
        if (f < -32768.0f) {
            EXPECT_EQ(out16[size_t(2 * i)], -32768);
        }
        EXPECT_EQ(out16[size_t(2 * i + 1)], 0) << "the silent side stays silent";
    }
    EXPECT_TRUE(overshoot) << "the fixture must overshoot to show the saturation";
}

// Impulses keep their time through the stream, whatever the block sizes, and the flushed
// stream is as long as the ratio says.
TEST(PolyphaseStreamTest, TheDelayIsDroppedAcrossShortBlocksAndTheTailFlushed) {
    // The delay is 32 inputs, about 35 outputs, so with blocks of 1 and 7 dropping it takes
    // several calls, while 4096 covers it in the first.
    for (int32_t block : {1, 7, 4096}) {
        SCOPED_TRACE(block);
        PolyphaseStream st;
        ASSERT_EQ(st.Init(44100, 48000, 64, 1, 512), 1);
        const int32_t frames = 4410;
        std::vector<float> in(size_t(frames), 0.0f), out;
        in[1000] = 1.0f;
        in[4000] = 1.0f;
        for (int32_t at = 0; at < frames; at += block)
            ASSERT_TRUE(st.Convert(in.data() + at, std::min(block, frames - at), &out));
        // The outputs for the last inputs are still held back by the filter's delay. Without this
        // call the stream would end short of the 4410 * 160 / 147 = 4800 frames.
        ASSERT_TRUE(st.Flush(64, &out));
        ASSERT_GE(out.size(), size_t(4800));
        for (int32_t at : {1000, 4000}) {
            // Input 1000 belongs at output 1088 and input 4000 at 4354. The peak is searched
            // within five frames of that and may be off by one.
            const size_t want = size_t(std::lround(at * 48000.0 / 44100.0));
            size_t peak = want - 5;
            for (size_t i = want - 5; i <= want + 5; ++i)
                if (out[i] > out[peak]) peak = i;
            EXPECT_NEAR(double(peak), double(want), 1.0) << at;
        }
    }
    PolyphaseStream refused;
    EXPECT_EQ(refused.Init(44100, 44101, 64, 2), 0);
    std::vector<float> out;
    // There are no frames to convert, so false can only come from the refused Init.
    EXPECT_FALSE(refused.Convert(nullptr, 0, &out));
}

} // namespace
