// Time-stretch segment operations against their rules and direct computations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "DSP/StretchSegments.h"
#include "core/Memory.h"
#include "dsp/DirectDsp.h"
#include "platform/dsp/Fft.h"

namespace {
// The FFT setup runs once, before the suite's first test, and is shared by the tests that follow,
// so each test can run alone or in any order.
class StretchSegments : public ::testing::Test {
protected:
    static void SetUpTestSuite() { plat::dsp::InitFft(false); }
};

// A constant per channel: different left and right values expose swapped channels, but a wrong
// source offset would not show, which is why the offset rules below are tested with a ramp
// instead.
std::vector<float> Stereo(int32_t frames, float l, float r) {
    std::vector<float> v(size_t(2 * frames));
    for (int32_t i = 0; i < frames; ++i) {
        v[size_t(2 * i)] = l;
        v[size_t(2 * i + 1)] = r;
    }
    return v;
}

TEST_F(StretchSegments, CrossfadeWeightsTable) {
    struct Case {
        float fadeIn;
        int32_t inShape;
        float fadeOut;
        int32_t outShape;
    };
    const double pi = 3.1415926535;
    // The cases cover both linear fades, both cosine fades, a fractional fade-in with no fade-out,
    // and a cosine fade-out with no fade-in.
    for (const Case c : {Case{4, 0, 3, 0}, Case{4, 1, 3, 1}, Case{2.5f, 0, 0, 0}, Case{0, 0, 5, 1}}) {
        SCOPED_TRACE(c.fadeIn * 10 + c.fadeOut);
        const int32_t length = 12;
        const std::vector<float> src = Stereo(40, 2.0f, -4.0f);
        std::vector<float> dst = Stereo(40, 1.0f, 1.0f);
        CrossfadeSegment(src.data(), 40, dst.data(), 0, 5, length, c.fadeIn, c.inShape, c.fadeOut, c.outShape, 3, 0);
        std::vector<double> w;  // the weight per frame from destination frame 3 on
        // A fractional fade still takes whole frames: 2.5 gives v = 0, 1, 2 with linear weights 0,
        // 0.4 and 0.8. The middle is then int(12 - 2.5) = 9, so the segment still covers 12
        // frames.
        for (int v = 0; v < c.fadeIn; ++v)
            w.push_back(c.inShape ? (1 - std::cos(2 * pi * v / (2.0 * c.fadeIn - 1))) / 2 : v / c.fadeIn);
        const int middle = int(length - (c.fadeIn + c.fadeOut));
        // The marker -1 cannot collide with a fade weight, since both shapes give values from 0 to
        // 1.
        for (int m = 0; m < middle; ++m) w.push_back(-1);  // copied
        // The fade-out counts down from its full length: linear over 3 frames gives 1, 2/3, 1/3,
        // so zero is never reached inside the segment.
        for (int v = 0; v < c.fadeOut; ++v)
            w.push_back(c.outShape ? (1 - std::cos(2 * pi * (c.fadeOut - v) / (2.0 * c.fadeOut - 1))) / 2
                                   : (c.fadeOut - v) / c.fadeOut);
        for (size_t f = 0; f < 40; ++f) {
            // For f below 3 this unsigned subtraction wraps to a huge value; the f >= 3 test keeps
            // those frames at the untouched 1.0.
            const size_t k = f - 3;
            double l = 1.0, r = 1.0;
            if (f >= 3 && k < w.size()) {
                // Fades add the weighted source to what the destination holds, without lowering
                // the destination, while the middle replaces it. At weight 0.5 the left is 1 + 0.5
                // * 2 = 2 and the right 1 - 0.5 * 4 = -1.
                l = w[k] < 0 ? 2.0 : 1.0 + w[k] * 2.0;
                r = w[k] < 0 ? -4.0 : 1.0 - w[k] * 4.0;
            }
            EXPECT_NEAR(dst[2 * f], l, 1e-6) << f;
            EXPECT_NEAR(dst[2 * f + 1], r, 1e-6) << f;
        }
    }
}

TEST_F(StretchSegments, CrossfadeEdgeRules) {
    const std::vector<float> src = Stereo(40, 3.0f, 5.0f);
    // Fades longer than the segment: the segment is copied.
    std::vector<float> dst = Stereo(40, 1.0f, 1.0f);
    // The fades ask for 5 + 5 = 10 frames of a 6-frame segment. Frame 6, at index 12, must keep
    // its old value, so the copy stops at the segment length.
    CrossfadeSegment(src.data(), 40, dst.data(), 0, 0, 6, 5.0f, 0, 5.0f, 0, 0, 0);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(dst[size_t(2 * f)], 3.0f);
    EXPECT_EQ(dst[12], 1.0f);
    // skip: nothing written.
    std::vector<float> untouched = Stereo(40, 1.0f, 1.0f);
    CrossfadeSegment(src.data(), 40, untouched.data(), 1, 0, 6, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(untouched, Stereo(40, 1.0f, 1.0f));
    // The extra offset only while the source holds it; a negative start falls back.
    std::vector<float> ramp(80);
    // Both channels hold their own frame number, so d[0] tells directly which source frame was
    // read first.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i / 2);
    std::vector<float> d(80, 0.0f);
    CrossfadeSegment(ramp.data(), 40, d.data(), 0, 10, 4, 0, 0, 0, 0, 0, 5);
    EXPECT_EQ(d[0], 15.0f);
    // 10 + 30 = 40 is the first frame outside the 40-frame source, so the bare start 10 is used.
    CrossfadeSegment(ramp.data(), 40, d.data(), 0, 10, 4, 0, 0, 0, 0, 0, 30);  // past the end: not used
    EXPECT_EQ(d[0], 10.0f);
    CrossfadeSegment(ramp.data(), 40, d.data(), 0, 2, 4, 0, 0, 0, 0, 0, -5);  // start -3: falls back to 2
    EXPECT_EQ(d[0], 2.0f);
    // 16-bit: sums truncated, kept to the range.
    const std::vector<int16_t> s16(80, 30000);
    std::vector<int16_t> d16(80, 10000);
    CrossfadeSegment16(s16.data(), 40, d16.data(), 0, 0, 10, 3.0f, 0, 0.0f, 0, 0, 0);
    EXPECT_EQ(d16[0], 10000);
    EXPECT_EQ(d16[2], 20000);  // 10000 + 30000 / 3 truncated
    EXPECT_EQ(d16[4], 30000);  // 10000 + 20000
    EXPECT_EQ(d16[6], 30000);  // copied
}

TEST_F(StretchSegments, OverlapLag) {
    const int32_t frames = 6000;
    std::vector<float> buf = dsptest::RandomSignal(size_t(2 * frames), 4, 1000.0f);
    std::vector<int16_t> b16(buf.size());
    // The cast drops fractions, so the 16-bit search runs on slightly different data yet must find
    // the same lag.
    for (size_t i = 0; i < buf.size(); ++i) b16[i] = int16_t(buf[i]);
    // The counter is read again after the searches, so a search that leaves it changed fails the
    // test.
    const int32_t before = MemTypeCounter(26);
    EXPECT_EQ(FindOverlapLag(buf.data(), nullptr, nullptr, nullptr, frames, 0, 500, 500, 4096, 2048, 2048, 1), 0);
    for (int32_t d : {1, 37, 300}) {
        // Both starts lie in the same signal, d frames apart, so the best match is known exactly:
        // the lag equals d.
        EXPECT_EQ(FindOverlapLag(buf.data(), nullptr, nullptr, nullptr, frames, 0, 500, 500 + d, 4096, 2048, 2048, 1), d);
        EXPECT_EQ(FindOverlapLag(nullptr, b16.data(), nullptr, nullptr, frames, 0, 500, 500 + d, 4096, 2048, 2048, 1), d);
        // With a last argument of 4 the lag comes back in steps of four frames, rounded down: 1
        // gives 0, 37 gives 9 and 300 gives 75.
        EXPECT_EQ(FindOverlapLag(buf.data(), nullptr, nullptr, nullptr, frames, 0, 500, 500 + d, 4096, 2048, 2048, 4),
                  d / 4);
    }
    EXPECT_EQ(MemTypeCounter(26), before);
    // Fewer than 1024 frames after a start, or a negative start: nothing found.
    EXPECT_EQ(FindOverlapLag(buf.data(), nullptr, nullptr, nullptr, frames, 0, 500, 5500, 4096, 2048, 2048, 1), 0);
    EXPECT_EQ(FindOverlapLag(buf.data(), nullptr, nullptr, nullptr, frames, 0, -1, 500, 4096, 2048, 2048, 1), 0);
    // Prepared mono inputs.
    std::vector<float> a(2048), b(2048);
    // Only the left channel is taken, from frames 100 and 112, so the expected lag is 112 - 100 =
    // 12 with no interleaved input or start positions given.
    for (int i = 0; i < 2048; ++i) {
        a[size_t(i)] = buf[size_t(2 * (100 + i))];
        b[size_t(i)] = buf[size_t(2 * (112 + i))];
    }
    EXPECT_EQ(FindOverlapLag(nullptr, nullptr, a.data(), b.data(), 0, 0, 0, 0, 4096, 2048, 2048, 1), 12);
}

TEST_F(StretchSegments, ClassifySegmentStart) {
    struct Case {
        const char* name;
        std::vector<float> peaks1;  // per first-region window (10)
        std::vector<int> signChanges;
        std::vector<float> peaks2;  // per second-region window (10)
        // Onset counts back from the end of the first region and rise counts forward from the
        // start of the second, 100 per window. In the first case window 5 is the last quiet one,
        // giving 100 * (9 - 5) = 400; in the third the peak in window 4 gives a rise of 400.
        int32_t onset, rise;
    };
    const std::vector<float> loud(10, 1000.0f);
    const Case cases[] = {
        {"quiet start (rule A)", {1, 1, 1, 1, 1, 1, 1000, 1000, 1000, 1000}, {}, loud, 400, 0},
        {"low against the second region (rule B)", {300, 300, 300, 300, 300, 50, 50, 300, 300, 300}, {}, loud, 300, 0},
        {"rise in the second region (rule D)", loud, {}, {100, 100, 100, 100, 700, 100, 100, 100, 100, 100}, 0, 400},
        {"sign changes jump (rule C)", loud, {100, 100, 100, 100, 100, 100, 100, 2, 100, 100}, loud, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two regions of 2000 floats follow each other, each cut into ten windows of 200.
        std::vector<float> buf(4000, 0.0f);
        for (int w = 0; w < 10; ++w) {
            float* x = buf.data() + 200 * w;
            const int changes = c.signChanges.empty() ? 0 : c.signChanges[size_t(w)];
            // Sign changes first, then the peak on a positive run.
            for (int i = 0; i < 200; ++i) x[i] = (i <= changes && (i % 2)) ? -1.0f : 1.0f;
            x[199] = c.peaks1[size_t(w)];
            if (x[198] < 0) x[198] = 1.0f;
            float* y = buf.data() + 2000 + 200 * w;
            for (int i = 0; i < 200; ++i) y[i] = 1.0f;
            y[100] = c.peaks2[size_t(w)];
        }
        int32_t onset = -1, rise = -1;
        ClassifySegmentStart(buf.data(), 1000, 0, 1000, 0, &onset, &rise);
        int32_t want = c.onset;
        if (!c.signChanges.empty()) {
            // windows 6/7 and 7/8 differ by 98: the first from the top (k = 8) takes window 9
            want = 100 * (9 - 9);
        }
        EXPECT_EQ(onset, want);
        EXPECT_EQ(rise, c.rise);
    }
    int32_t onset = 5, rise = 5;
    // With the fifth argument 1 the null buffer is accepted and both results are set to 0;
    // starting them at 5 proves that they are written.
    ClassifySegmentStart(nullptr, 0, 0, 0, 1, &onset, &rise);
    EXPECT_EQ(onset, 0);
    EXPECT_EQ(rise, 0);
}

TEST_F(StretchSegments, PhaseVocoderReproducesAStationarySine) {
    const int32_t n = 1024;
    // One phase per bin, n / 2 + 1 in all, carried from frame to frame; the same two arrays must
    // go into each call.
    std::vector<float> acc(n / 2 + 1, 0.0f), last(n / 2 + 1, 0.0f);
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<float> x(n + 2), out(n + 2);
        // Exactly 16 cycles fit in a frame, so the tone falls on one bin, and frame * n + t keeps
        // its phase running across frames.
        for (int32_t t = 0; t < n; ++t)
            x[size_t(t)] = 1000.0f * std::sin(2.0f * float(M_PI) * 16.0f * float(frame * n + t) / n + 0.3f);
        // Copied before the call, so the comparison does not depend on what the call leaves in x.
        const std::vector<float> want(x.begin(), x.begin() + n);
        PhaseVocoderFrame(x.data(), out.data(), n, n / 2, n, n / 2, acc.data(), last.data(), 1.0f, 1.0f, 1.0f, 1.0f,
                          float(M_PI), 2.0f * float(M_PI));
        EXPECT_LE(dsptest::RelativeRms(out, want, size_t(n)), 1e-4) << frame;
    }
    // A gain applies only when the test value is not 1.
    std::vector<float> x(n + 2, 0.0f), out(n + 2);
    x[0] = 1.0f;
    // The phases left by the sine frames must be cleared, or they would carry into this unrelated
    // input.
    std::fill(acc.begin(), acc.end(), 0.0f);
    std::fill(last.begin(), last.end(), 0.0f);
    // The gain 3 applies because the test value is 0.5, so the unit impulse comes out as 3; the
    // sine frames above passed 1 for both.
    PhaseVocoderFrame(x.data(), out.data(), n, n / 2, n, n / 2, acc.data(), last.data(), 1.0f, 1.0f, 3.0f, 0.5f,
                      float(M_PI), 2.0f * float(M_PI));
    EXPECT_NEAR(out[0], 3.0f, 1e-5);
}

}  // namespace
