/*
 * Checks fixed-point resampling, gain, panning, mixing and channel primitives against reference
 * formulas written in double arithmetic. Each test builds a want block from the inputs before or
 * apart from the call, then compares it value by value, along with clip counters, returned counts
 * and resampler state where these matter. Those counters and the two record resampler states are
 * globals, so the fixture clears them before each test. Much of the detail lies in rounding: most
 * integer paths floor, while MixStereoGains16 truncates after adding.
 */
#include "core/FixedPoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// Expected values come from plain double formulas, floored or truncated as the primitive
// defines it, never from the code under test.

namespace {

struct FixedPointTest : ::testing::Test {
    // The primitives add to these counters and continue from these states, so leftovers from an
    // earlier test would change both the expected counts and the first resampled frames.
    void SetUp() override {
        ClipCounters[kClipLeft] = 0;
        ClipCounters[kClipRight] = 0;
        RecordResampleState16 = {};
        RecordResampleStateWide = {};
    }
};

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
// The conversion to int64_t drops the fraction toward zero before the range is applied, so callers
// that need a floor must take it first.
int64_t Clamp16(double v) { return Clamp(int64_t(v), -32768, 32767); }
// floor(v / 2^bits) as an exact double computation (all our products stay below 2^53).
int64_t FloorDiv(double v, int bits) { return int64_t(std::floor(v / std::ldexp(1.0, bits))); }

// ---------------------------------------------------------------- resampling

struct Format {
    const char* name;
    int32_t code;
    int32_t channels;
    int32_t bytes; // per value
    bool isFloat;
};

// The code selects the sample format and the channel count is passed separately, so each code
// appears once as stereo and once as mono.
const Format kFormats[] = {
    {"16 stereo", kPlayFormat16, 2, 2, false},   {"16 mono", kPlayFormat16, 1, 2, false},
    {"24 stereo", kPlayFormat24, 2, 3, false},   {"24 mono", kPlayFormat24, 1, 3, false},
    {"32 stereo", kPlayFormat32, 2, 4, false},   {"32 mono", kPlayFormat32, 1, 4, false},
    {"float stereo", kPlayFormatFloat, 2, 4, true}, {"float mono", kPlayFormatFloat, 1, 4, true},
};

void PutValue(const Format& f, uint8_t* p, double v) {
    if (f.isFloat) {
        float x = float(v);
        std::memcpy(p, &x, 4);
        return;
    }
    // Going through uint32_t gives two's complement bytes, stored lowest first. In 24 bits, -2 is
    // written as FE FF FF.
    int64_t i = int64_t(v);
    uint32_t u = uint32_t(i);
    for (int b = 0; b < f.bytes; ++b) p[b] = uint8_t(u >> (8 * b));
}

double GetValue(const Format& f, const uint8_t* p) {
    if (f.isFloat) {
        float x;
        std::memcpy(&x, p, 4);
        return x;
    }
    uint64_t u = 0;
    for (int b = 0; b < f.bytes; ++b) u |= uint64_t(p[b]) << (8 * b);
    int bits = 8 * f.bytes;
    // Moves the value's sign bit up to bit 63 and shifts back down, which copies the sign. For 24
    // bits the shift is 40, so FE FF FF reads back as -2.
    int64_t s = int64_t(u << (64 - bits)) >> (64 - bits);
    return double(s);
}

// Input values: random full-scale, with the format's two extremes next to each other so
// that the interpolated difference is as large as it gets.
std::vector<double> MakeInput(const Format& f, int32_t values, uint32_t seed) {
    std::mt19937 rng(seed);
    // Float input uses the 16-bit range of magnitudes, not -1 to 1.
    int bits = f.isFloat ? 16 : 8 * f.bytes;
    double hi = std::ldexp(1.0, bits - 1) - 1, lo = -std::ldexp(1.0, bits - 1);
    std::uniform_real_distribution<double> d(lo, hi);
    std::vector<double> v(values);
    // Values are first brought to what the format can hold, float precision or a whole number.
    // Otherwise the reference would interpolate from inputs that differ from the bytes PutValue
    // stores.
    for (auto& x : v) x = f.isFloat ? double(float(d(rng) + 0.25)) : std::floor(d(rng));
    // The two extremes are one frame apart in the same channel: values 4 and 6 in stereo, 4 and 5
    // in mono. The input therefore needs at least 5 + channels values.
    v[4] = hi;
    v[4 + f.channels] = lo;
    return v;
}

// Output frame k of a stream started from a zeroed state: position (k + 1) * step in the
// sequence previous (= 0), input frame 0, 1, ... .
std::vector<double> ReferenceResample(const Format& f, const std::vector<double>& in, int32_t outFrames,
                                      uint32_t step) {
    int32_t ch = f.channels;
    std::vector<double> out;
    for (int32_t k = 0; k < outFrames; ++k) {
        // Positions are 16.16 fixed point. With step 32768, frame 0 is at 0.5, halfway from the
        // stored zero to input frame 0. Frame 2 is at 1.5, so i = 0 and the result lies halfway
        // between input frames 0 and 1.
        uint64_t pos = uint64_t(k + 1) * step;
        int64_t i = int64_t(pos >> 16) - 1; // -1 is the stored previous frame
        double frac = double(pos & 0xFFFF);
        for (int32_t c = 0; c < ch; ++c) {
            double a = i < 0 ? 0.0 : in[size_t(i * ch + c)];
            // Frame i + 1 is read even when the fraction is 0, so the input must reach one frame
            // beyond the last whole position.
            double b = in[size_t((i + 1) * ch + c)];
            if (f.isFloat)
                out.push_back(double(float(a + (b - a) * frac / 65536.0)));
            else
                out.push_back(a + std::floor((b - a) * frac / 65536.0));
        }
    }
    return out;
}

struct RatioCase {
    double ratio;
    uint32_t step;
};
const RatioCase kRatios[] = {{1.0, 65536}, {2.0, 131072}, {0.5, 32768}, {1.0001, 65542}, {0.9999, 65529}};

TEST_F(FixedPointTest, UnitResamplerMatchesInterpolationAcrossTwoCalls) {
    constexpr int32_t kOutFrames = 41, kFirst = 17;
    for (const Format& f : kFormats) {
        for (const RatioCase& rc : kRatios) {
            SCOPED_TRACE(std::string(f.name) + " ratio " + std::to_string(rc.ratio));
            int32_t ch = f.channels, frameBytes = ch * f.bytes;
            // At ratio 2 the last output frame is at position 82 and the reference reads input
            // frame 82; 86 frames leave room for that.
            int32_t inFrames = kOutFrames * 2 + 4;
            std::vector<double> inVals = MakeInput(f, inFrames * ch, 7 + f.code + ch);
            std::vector<uint8_t> in(size_t(inFrames * frameBytes)), out(size_t(kOutFrames * frameBytes) + 16, 0xA5);
            for (size_t i = 0; i < inVals.size(); ++i) PutValue(f, &in[i * f.bytes], inVals[i]);

            PlayUnitResampling unit = {};
            unit.pr_SampleFormat = f.code;
            // The count is two per output frame even for mono. The return value is the number of
            // input frames passed: at step 65529, 17 frames move 16.998 positions, so 16.
            int32_t used1 = ResampleUnitBlock(&unit, out.data(), in.data(), 2 * kFirst, rc.ratio, ch);
            EXPECT_EQ(used1, int32_t((uint64_t(kFirst) * rc.step) >> 16));
            // The input continues at the first frame not yet passed, while the unit carries the
            // previous frame and the fraction. At step 65529 the calls use 16 and 24 frames,
            // together the 40 that a single call would use, so no fraction is lost at the seam.
            int32_t used2 = ResampleUnitBlock(&unit, out.data() + kFirst * frameBytes, in.data() + used1 * frameBytes,
                                              2 * (kOutFrames - kFirst), rc.ratio, ch);
            EXPECT_EQ(used1 + used2, int32_t((uint64_t(kOutFrames) * rc.step) >> 16));

            std::vector<double> want = ReferenceResample(f, inVals, kOutFrames, rc.step);
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(GetValue(f, &out[i * f.bytes]), want[i]) << "value " << i;
            EXPECT_EQ(out[size_t(kOutFrames * frameBytes)], 0xA5) << "wrote past the output";
            if (rc.ratio == 1.0) {
                // At ratio 1 each position is a whole frame, so the output must repeat the input
                // bytes exactly, floats included.
                EXPECT_EQ(0, std::memcmp(out.data(), in.data(), size_t(kOutFrames * frameBytes)));
            }
        }
    }
}

TEST_F(FixedPointTest, InterpolationRoundsTowardMinusInfinity) {
    struct Case {
        int16_t prev, next;
        uint32_t step;
        int16_t want;
    };
    // The cases separate floor from truncation and from overflow. From 0 to -1, halfway is -0.5
    // and becomes -1. From -32768 to 32767 the difference is 65535, and 65535 * 65535 / 65536
    // floors to 65534, giving 32766; that product does not fit a signed 32-bit integer.
    const Case cases[] = {
        {-20000, 20000, 32768, 0}, {20000, -20000, 32768, 0}, {0, -1, 32768, -1},
        {0, 1, 32768, 0},          {-32768, 32767, 65535, 32766},
    };
    for (const Case& c : cases) {
        ResampleState st = {};
        int16_t in[2] = {c.next, 0}, out[1] = {0};
        st.rs_Input = in;
        st.rs_Output = out;
        st.rs_PrevLeft = c.prev;
        ResampleLinear16Mono(&st, 1, c.step);
        EXPECT_EQ(out[0], c.want) << c.prev << " -> " << c.next;
        EXPECT_EQ(st.rs_Fraction, c.step);
        // One step below 65536 does not pass an input frame, so the input pointer stays while the
        // fraction takes the whole step.
        EXPECT_EQ(st.rs_Input, in);
        EXPECT_EQ(st.rs_Output, out + 1);
    }
}

TEST_F(FixedPointTest, StoredPreviousFrameStartsTheBlock) {
    // Step 32768: halfway from the stored frame, then the frame, then halfway on.
    ResampleState st = {};
    st.rs_PrevLeft = 100;
    st.rs_PrevRight = -100;
    const int16_t in[] = {200, -300, 400, 500, 0, 0};
    int16_t out[8] = {};
    st.rs_Input = in;
    st.rs_Output = out;
    // The count of 8 is in values, four stereo frames. At half speed they pass two input frames,
    // which is why the input ends at in + 4 with fraction 0 and the second frame, 400 and 500,
    // stored as previous.
    ResampleLinear16Stereo(&st, 8, 32768);
    const int16_t want[] = {150, -200, 200, -300, 300, 100, 400, 500};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(st.rs_Input, in + 4);
    EXPECT_EQ(st.rs_Fraction, 0u);
    EXPECT_EQ(st.rs_PrevLeft, 400);
    EXPECT_EQ(st.rs_PrevRight, 500);
}

TEST_F(FixedPointTest, UnitResamplerRejectsWhatItCannotRun) {
    uint8_t in[64] = {1, 2, 3}, out[64] = {};
    PlayUnitResampling unit = {};
    unit.pr_SampleFormat = 7;
    // An unknown format hands back the count it was given, whereas an unsupported channel count or
    // a null unit returns 0. In the format and channel cases neither the output nor the unit's
    // state may be touched.
    EXPECT_EQ(ResampleUnitBlock(&unit, out, in, 10, 1.5, 2), 10);
    unit.pr_SampleFormat = kPlayFormat24;
    EXPECT_EQ(ResampleUnitBlock(&unit, out, in, 10, 1.5, 3), 0);
    unit.pr_SampleFormat = kPlayFormat16;
    EXPECT_EQ(ResampleUnitBlock(&unit, out, in, 10, 1.5, 0), 0);
    for (uint8_t b : out) ASSERT_EQ(b, 0);
    EXPECT_EQ(unit.pr_State16.rs_Input, nullptr);
    EXPECT_EQ(unit.pr_StateOther.rs_Input, nullptr);
    EXPECT_EQ(ResampleUnitBlock(nullptr, out, in, 10, 1.0, 2), 0);

    // Negative and NaN ratios stand still instead of running off the input.
    for (double ratio : {-1.0, std::nan("")}) {
        PlayUnitResampling u = {};
        const int16_t src[] = {1000, 2000, 3000, 4000};
        int16_t dst[4] = {9, 9, 9, 9};
        // No input is consumed, and since the position never leaves the stored frame, all four
        // output values are that frame's zeros instead of the 9s put there before.
        EXPECT_EQ(ResampleUnitBlock(&u, dst, src, 4, ratio, 2), 0);
        for (int16_t v : dst) EXPECT_EQ(v, 0); // the zeroed previous frame
    }
}

TEST_F(FixedPointTest, RecordResamplersKeepTheirStateBetweenCalls) {
    const int16_t in[] = {0, 0, 1000, -1000, 2000, -2000, 3000, -3000, 4000, -4000, 5000, -5000};
    int16_t out[12] = {};
    // A count of 1 is less than a stereo frame, so the call returns before it stores anything, and
    // the state's input pointer is still null.
    EXPECT_EQ(ResampleRecord16(out, in, 1, 0.5, 2), 0);
    EXPECT_EQ(RecordResampleState16.rs_Input, nullptr);
    // Ratio 0.5 in two calls of two frames each: 0, 500, 1000, 1500 on the left.
    EXPECT_EQ(ResampleRecord16(out, in + 2, 4, 0.5, 2), 1);
    // The first call passed one frame, so this one starts a frame later. From the remembered 1000
    // toward 2000 it gives 1500 and then 2000.
    EXPECT_EQ(ResampleRecord16(out + 4, in + 4, 4, 0.5, 2), 1);
    const int16_t want[] = {500, -500, 1000, -1000, 1500, -1500, 2000, -2000};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], want[i]) << i;
    // Mono through the same state takes count / 2 frames.
    RecordResampleState16 = {};
    const int16_t mono[] = {10, 20, 30, 40, 50};
    int16_t mout[4] = {};
    // Mono also counts two per frame: 8 means four output values, and at ratio 1 these use four
    // inputs.
    EXPECT_EQ(ResampleRecord16(mout, mono, 8, 1.0, 1), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(mout[i], mono[i]);

    // 24-bit and 32-bit share the wide state; each returns bytes / channels / value size.
    uint8_t in24[5 * 6] = {}, out24[4 * 6] = {};
    for (int i = 0; i < 10; ++i) {
        // The values run from -3500005 to 2800004, inside the 24-bit range and with both signs.
        int32_t v = (i - 5) * 700001;
        for (int b = 0; b < 3; ++b) in24[i * 3 + b] = uint8_t(uint32_t(v) >> (8 * b));
    }
    EXPECT_EQ(ResampleRecord24Stereo(out24, in24, 8, 1.0, 2), 4);
    EXPECT_EQ(0, std::memcmp(out24, in24, sizeof out24));
    // The 24-bit stream left its last frame and fraction in the shared state; they must not run on
    // into the 32-bit stream.
    RecordResampleStateWide = {};
    const int32_t in32[] = {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 5, 6, 7, 8, 0, 0};
    int32_t out32[6] = {};
    // At ratio 2 the two output frames are at positions 2 and 4, which are input frames 1 and 3:
    // first the pair of extremes, then 7 and 8.
    EXPECT_EQ(ResampleRecord32Stereo(out32, in32, 4, 2.0, 2), 4);
    EXPECT_EQ(out32[0], INT32_MAX);
    EXPECT_EQ(out32[1], INT32_MIN);
    EXPECT_EQ(out32[2], 7);
    EXPECT_EQ(out32[3], 8);
}

// ---------------------------------------------------------------- gain

const int16_t kSamples[] = {0, 1, -1, 100, -100, 20000, -20000, 32767, -32768, 16384, -16385, 12345, -54};

TEST_F(FixedPointTest, ApplyGainSaturatesAndCountsPerChannel) {
    const uint32_t gains[] = {65536, 0, 131072, 32768, 98304, 65535, 200000};
    for (uint32_t g : gains) {
        SCOPED_TRACE(g);
        std::vector<int16_t> block(std::begin(kSamples), std::end(kSamples));
        int32_t clips[2] = {0, 0};
        std::vector<int16_t> want;
        for (size_t i = 0; i < block.size(); ++i) {
            // Gains are 16.16, so 65536 is unity. The product is floored: -1 at gain 32768 is -0.5
            // and becomes -1, not 0.
            int64_t v = FloorDiv(double(block[i]) * g, 16);
            // Even indices count as left and odd ones as right. A value is counted when limiting
            // changes it, not when it merely lands on the limit.
            if (v != Clamp(v, -32768, 32767)) ++clips[i & 1];
            want.push_back(int16_t(Clamp(v, -32768, 32767)));
        }
        // Starting from 5 shows that the routine adds to the counters rather than overwriting
        // them.
        ClipCounters[0] = ClipCounters[1] = 5;
        ApplyGain16(block.data(), int32_t(block.size()), g);
        for (size_t i = 0; i < block.size(); ++i) EXPECT_EQ(block[i], want[i]) << i;
        EXPECT_EQ(ClipCounters[kClipLeft], 5 + clips[0]);
        EXPECT_EQ(ClipCounters[kClipRight], 5 + clips[1]);
        if (g == 65536) {
EXPECT_EQ(clips[0] + clips[1], 0);
}
    }
    int16_t one[2] = {0, 20000};
    ClipCounters[0] = ClipCounters[1] = 0;
    ApplyGain16(one, 2, 131072);
    // 20000 doubled is 40000 and saturates. It sits at index 1, so the count goes to the right
    // channel alone.
    EXPECT_EQ(one[1], 32767);
    EXPECT_EQ(ClipCounters[kClipLeft], 0);
    EXPECT_EQ(ClipCounters[kClipRight], 1);
}

// Gain in effect at value i of a ramp: whole steps plus the carries (rising) or borrows
// (falling) of a 32-bit fraction accumulator that starts at 0.
int64_t RampGainAt(uint32_t g0, uint32_t g1, int32_t values, int64_t i) {
    double step = (double(g1) - double(g0)) / values;
    double mag = std::fabs(step);
    uint64_t whole = uint64_t(std::trunc(mag));
    // The fraction of the step is cut to 32 bits, as an accumulator of that width would hold it,
    // so long ramps follow the same small error.
    uint64_t frac = uint64_t((mag - std::trunc(mag)) * 4294967296.0);
    unsigned __int128 acc = (unsigned __int128)(uint64_t(i)) * frac;
    if (step >= 0) return int64_t(g0) + i * int64_t(whole) + int64_t(uint64_t(acc >> 32));
    // Borrows round up where carries round down, so the gain is floored either way. For 10 to 3
    // over 3 values the step is -2.333 and the gains are 10, 7 and 5, from 7.67 and 5.33.
    uint64_t borrows = uint64_t((acc + 0xFFFFFFFFu) >> 32);
    return int64_t(g0) - i * int64_t(whole) - int64_t(borrows);
}

struct RampCase {
    uint32_t g0, g1;
    int32_t values;
};
// The ramps rise, fall and hold, with steps below one and far above it. The steep one ends at
// 2000000000, which still fits an int32_t when multiplied by 65536 and shifted back.
const RampCase kRamps[] = {
    {0, 65536, 65536}, {65536, 0, 100},  {0, 131072, 7},          {65536, 65536, 10}, {10, 3, 3},
    {0, 65536, 3},     {70000, 5, 1001}, {0, 2000000000u, 12345}, {99, 100, 1},
};

TEST_F(FixedPointTest, RampGainFollowsItsStepValueByValue) {
    // A 32-bit block of 65536s shows the gain itself.
    for (const RampCase& r : kRamps) {
        SCOPED_TRACE(std::to_string(r.g0) + " -> " + std::to_string(r.g1) + " over " + std::to_string(r.values));
        std::vector<int32_t> block(size_t(r.values), 65536);
        RampGain32(block.data(), r.values, r.g0, r.g1);
        // The first value gets exactly g0, and the last stays one step short of g1.
        for (int32_t i = 0; i < r.values; ++i) ASSERT_EQ(block[i], RampGainAt(r.g0, r.g1, r.values, i)) << i;
    }
    // 0 -> 65536 over 65536 values rises by exactly 1 per value.
    std::vector<int32_t> b(65536, 65536);
    RampGain32(b.data(), 65536, 0, 65536);
    for (int32_t i = 0; i < 65536; ++i) ASSERT_EQ(b[i], i);
}

TEST_F(FixedPointTest, RampsWithWholeStepsEndOnTheEndGain) {
    // Two blocks g0 -> g1 -> g2: the second starts where the first arrived, one straight line.
    struct Join {
        uint32_t g0, g1, g2;
        int32_t n1, n2;
    };
    for (const Join& j : {Join{0, 65536, 131072, 64, 128}, Join{196608, 65536, 0, 4096, 16}}) {
        std::vector<int32_t> block(size_t(j.n1 + j.n2), 65536);
        RampGain32(block.data(), j.n1, j.g0, j.g1);
        RampGain32(block.data() + j.n1, j.n2, j.g1, j.g2);
        double s1 = (double(j.g1) - j.g0) / j.n1;
        // For the first join the step is 65536 / 64 = 1024, so the block ends on 64512 and the
        // next begins on 65536. A ramp that reached its end gain on its own last value would apply
        // 65536 twice and bend the line.
        EXPECT_EQ(block[size_t(j.n1 - 1)], int64_t(j.g1 - s1));
        EXPECT_EQ(block[size_t(j.n1)], int64_t(j.g1));
        for (int32_t i = 0; i < j.n1; ++i) ASSERT_EQ(block[size_t(i)], int64_t(j.g0 + s1 * i)) << i;
    }
}

TEST_F(FixedPointTest, RampGain16ClipsAndCountsOnlyWhileRising) {
    for (const RampCase& r : {RampCase{65536, 196608, 13}, RampCase{196608, 65536, 13}, RampCase{131072, 131072, 13}}) {
        SCOPED_TRACE(std::to_string(r.g0) + " -> " + std::to_string(r.g1));
        std::vector<int16_t> block(std::begin(kSamples), std::end(kSamples));
        int32_t clipped = 0;
        std::vector<int16_t> want;
        for (int32_t i = 0; i < r.values; ++i) {
            // The expected gain is taken per value, not per frame, so left and right of the same
            // frame get slightly different gains.
            int64_t v = FloorDiv(double(block[size_t(i)]) * double(RampGainAt(r.g0, r.g1, r.values, i)), 16);
            clipped += v != Clamp(v, -32768, 32767);
            want.push_back(int16_t(Clamp(v, -32768, 32767)));
        }
        // Makes sure that the case really clips; otherwise the counter checks below would prove
        // nothing.
        ASSERT_GT(clipped, 0);
        RampGain16(block.data(), r.values, r.g0, r.g1);
        for (int32_t i = 0; i < r.values; ++i) EXPECT_EQ(block[size_t(i)], want[size_t(i)]) << i;
        // An equal start and end gain counts as rising. When clips are counted, both counters get
        // the total for the block, not a split by channel as in ApplyGain16.
        int32_t counted = r.g1 >= r.g0 ? clipped : 0;
        EXPECT_EQ(ClipCounters[kClipLeft], counted);
        EXPECT_EQ(ClipCounters[kClipRight], counted);
        ClipCounters[0] = ClipCounters[1] = 0;
    }
}

TEST_F(FixedPointTest, WideRampsSaturateToTheirFormat) {
    uint8_t b24[9];
    const int32_t v24[] = {8000000, -8000000, 1000};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 3; ++b) b24[i * 3 + b] = uint8_t(uint32_t(v24[i]) >> (8 * b));
    // Equal start and end gains make the ramp a constant factor, here 2, so 8000000 becomes
    // 16000000 and is held at the 24-bit maximum.
    RampGain24(b24, 3, 131072, 131072);
    const int32_t want24[] = {8388607, -8388608, 2000};
    for (int i = 0; i < 3; ++i) {
        // The three bytes go into the top of the word so that the shift by 8 carries the sign
        // down.
        uint32_t u = uint32_t(b24[i * 3]) << 8 | uint32_t(b24[i * 3 + 1]) << 16 | uint32_t(b24[i * 3 + 2]) << 24;
        int32_t v = int32_t(u) >> 8;
        EXPECT_EQ(v, want24[i]);
    }
    int32_t b32[] = {2000000000, -2000000000, -7};
    RampGain32(b32, 3, 196608, 196608);
    EXPECT_EQ(b32[0], INT32_MAX);
    EXPECT_EQ(b32[1], INT32_MIN);
    EXPECT_EQ(b32[2], -21);
    // The 24-bit and 32-bit ramps saturate without counting, unlike the rising 16-bit ramp.
    EXPECT_EQ(ClipCounters[0] + ClipCounters[1], 0);
}

TEST_F(FixedPointTest, ScaledRampsScaleBothLevels) {
    struct Case {
        uint32_t l0, l1, factor;
    };
    for (const Case& c : {Case{65536, 3, 10000}, Case{1000, 131072, 16384}, Case{70000, 70000, 8191}}) {
        // A factor of 16384 is unity, and both levels are scaled and truncated before the ramp
        // starts. 65536 * 10000 / 16384 is 40000, and 3 * 10000 / 16384 is 1.83 and becomes 1.
        uint32_t g0 = uint32_t(std::trunc(double(c.l0) * c.factor / 16384.0));
        uint32_t g1 = uint32_t(std::trunc(double(c.l1) * c.factor / 16384.0));
        std::vector<int32_t> a(50, 65536), b(50, 65536);
        RampGain32Scaled(a.data(), 50, c.l0, c.l1, c.factor);
        RampGain32(b.data(), 50, g0, g1);
        EXPECT_EQ(a, b);
        std::vector<int16_t> a16(kSamples, kSamples + 13), b16(kSamples, kSamples + 13);
        RampGain16Scaled(a16.data(), 13, c.l0, c.l1, c.factor);
        RampGain16(b16.data(), 13, g0, g1);
        EXPECT_EQ(a16, b16);
        // The top bytes 0x80 and 0xFF make the third and fourth 24-bit values negative, so sign
        // handling is covered.
        uint8_t a24[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0x80, 10, 11, 0xFF}, b24[12];
        std::memcpy(b24, a24, sizeof a24);
        RampGain24Scaled(a24, 4, c.l0, c.l1, c.factor);
        RampGain24(b24, 4, g0, g1);
        EXPECT_EQ(0, std::memcmp(a24, b24, sizeof a24));
    }
}

// ---------------------------------------------------------------- pan and mixing

int64_t ShiftedRef(int16_t v, int32_t shift) { return FloorDiv(v, shift & 31); }
// Here 32768 is unity, and the floor shows on small negatives: -1 at gain 16384 gives -1.
int64_t Att15(int64_t v, int64_t gain) { return FloorDiv(double(v) * double(gain), 15); }

const int32_t kPans[] = {0, -32768, 32767, -16384, 16384, -1, 1, -30000};
// Shifts are taken modulo 32, so 33 acts as 1. A shift of 17 leaves 0 for samples that are not
// negative and -1 for the rest.
const int32_t kShifts[] = {0, 1, 3, 17, 33};

std::vector<int16_t> StereoSource() {
    return {32767, -32768, 20000, -20000, 10000, 10000, -1, 1, 0, 12345, -7, 31000};
}
// Paired with StereoSource, several sums leave the 16-bit range both ways, such as 30000 + 20000
// and -30000 - 20000, so add mode has to saturate.
std::vector<int16_t> BusContents() { return {1000, -1000, 30000, -30000, -32000, 32000, 5, -5, 0, 0, 20000, -20000}; }

TEST_F(FixedPointTest, PanMixStereo16CopiesAndAddsWithPanGains) {
    for (int32_t pan : kPans)
        for (int32_t shift : kShifts)
            for (int32_t mode : {1, 0}) {
                SCOPED_TRACE("pan " + std::to_string(pan) + " shift " + std::to_string(shift) + " mode " +
                             std::to_string(mode));
                std::vector<int16_t> src = StereoSource(), dst = BusContents();
                // Panning lowers the far channel and leaves the near one at unity: pan 16384
                // halves the left. At pan 32767 the left gain is still 1, so a negative sample
                // ends as -1 and not as silence.
                int64_t gl = pan > 0 ? 32768 - pan : 32768, gr = pan < 0 ? pan + 32768 : 32768;
                std::vector<int16_t> want;
                int32_t clips[2] = {0, 0};
                for (size_t i = 0; i < src.size(); ++i) {
                    int64_t a = Att15(ShiftedRef(src[i], shift), (i & 1) ? gr : gl);
                    int64_t s = mode ? a : dst[i] + a;
                    if (s != Clamp(s, -32768, 32767)) ++clips[i & 1];
                    want.push_back(int16_t(Clamp(s, -32768, 32767)));
                }
                ClipCounters[0] = ClipCounters[1] = 0;
                // The count is in values, so twelve of them are six stereo frames.
                PanMixStereo16(src.data(), dst.data(), int32_t(src.size()), pan, shift, mode);
                EXPECT_EQ(dst, want);
                EXPECT_EQ(ClipCounters[kClipLeft], clips[0]);
                EXPECT_EQ(ClipCounters[kClipRight], clips[1]);
                if (pan == 0 && shift == 0 && mode) {
EXPECT_EQ(dst, src);
}
            }
    // Add overflow: 30000 + 10000 -> 32767, one count on the left.
    int16_t src[2] = {10000, 0}, dst[2] = {30000, 0};
    ClipCounters[0] = ClipCounters[1] = 0;
    PanMixStereo16(src, dst, 2, 0, 0, 0);
    EXPECT_EQ(dst[0], 32767);
    EXPECT_EQ(ClipCounters[kClipLeft], 1);
    EXPECT_EQ(ClipCounters[kClipRight], 0);
}

TEST_F(FixedPointTest, DispatchersWithoutAWholeFrameDoNothing) {
    const int16_t s16[2] = {100, 200};
    const float sf[2] = {1.0f, 2.0f};
    // Counts of 0, 1 and -4 hold no whole stereo frame, so the destinations must keep their
    // contents even in copy mode.
    for (int32_t count : {0, 1, -4}) {
        int16_t d16[2] = {7, 8};
        float df[2] = {7.0f, 8.0f};
        PanMixStereo16(s16, d16, count, 0, 0, 1);
        PanMixMono16(s16, d16, count, 0, 0, 1);
        PanMixStereoFloat(sf, df, count, 0, 0, 1);
        PanMixMonoFloat(sf, df, count, 0, 0, 1);
        SumToMono16(d16, count);
        InterleaveStereo16(s16, s16, d16, count);
        DeinterleaveStereo16(s16, d16, d16 + 1, count);
        // This one counts frames, not values, so a count of 1 would be valid work and is replaced
        // by 0.
        InvertLeft16(d16, count < 1 ? count : 0);
        EXPECT_EQ(d16[0], 7);
        EXPECT_EQ(d16[1], 8);
        EXPECT_EQ(df[0], 7.0f);
        EXPECT_EQ(df[1], 8.0f);
    }
}

TEST_F(FixedPointTest, PanMixStereoFloatUsesPanGainsInFloatingPoint) {
    const float src[] = {1024.0f, -2048.0f, 0.5f, 32767.0f};
    const float bus[] = {1.0f, 2.0f, -3.0f, 4.0f};
    for (int32_t pan : kPans)
        for (int32_t mode : {1, 0}) {
            double gl = pan > 0 ? (32768.0 - pan) / 32768.0 : 1.0, gr = pan < 0 ? (pan + 32768.0) / 32768.0 : 1.0;
            float dst[4];
            std::memcpy(dst, bus, sizeof dst);
            // A shift of 5 is passed but does not appear in the expected value: the float version
            // ignores it.
            PanMixStereoFloat(src, dst, 4, pan, 5, mode);
            for (int i = 0; i < 4; ++i) {
                // The product is rounded to float before it is added to the bus, and the expected
                // value must round at the same two places to compare equal.
                float a = float(double(src[i]) * ((i & 1) ? gr : gl));
                EXPECT_EQ(dst[i], mode ? a : bus[i] + a) << "pan " << pan << " value " << i;
            }
        }
}

// Mono pan gains: 0 means the channel receives nothing.
void MonoGainsRef(int32_t pan, int64_t* gl, int64_t* gr) {
    *gl = pan == 32767 ? 0 : (pan > 0 ? 32768 - pan : 32768);
    *gr = pan == -32768 ? 0 : (pan < 0 ? pan + 32768 : 32768);
}

TEST_F(FixedPointTest, PanMixMono16FeedsBothChannelsByPan) {
    const std::vector<int16_t> src = {32767, -32768, 20000, -1, 0, 9999};
    for (int32_t pan : kPans)
        for (int32_t shift : kShifts)
            for (int32_t mode : {1, 0}) {
                SCOPED_TRACE("pan " + std::to_string(pan) + " shift " + std::to_string(shift) + " mode " +
                             std::to_string(mode));
                std::vector<int16_t> dst = BusContents(), want;
                int64_t gl, gr;
                // Unlike the stereo pan, both hard ends are silent. Pan 32767 would leave a gain
                // of 1 by the formula and turn -32768 into -1, but the far channel gets 0 here.
                MonoGainsRef(pan, &gl, &gr);
                for (size_t i = 0; i < dst.size(); ++i) {
                    // One source value feeds both outputs of a frame, so the count given below
                    // covers twelve destination values but just six source values.
                    int64_t a = Att15(ShiftedRef(src[i / 2], shift), (i & 1) ? gr : gl);
                    want.push_back(int16_t(Clamp(mode ? a : dst[i] + a, -32768, 32767)));
                }
                PanMixMono16(src.data(), dst.data(), int32_t(dst.size()), pan, shift, mode);
                EXPECT_EQ(dst, want);
                // Sums such as 1000 + 32767 are limited in add mode, yet the mono mixer does not
                // report them, in contrast to PanMixStereo16.
                EXPECT_EQ(ClipCounters[0] + ClipCounters[1], 0);
            }
    // Hard left in copy mode: the source on the left, silence on the right.
    std::vector<int16_t> dst = BusContents();
    PanMixMono16(src.data(), dst.data(), 12, -32768, 0, 1);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(dst[2 * i], src[i]);
        EXPECT_EQ(dst[2 * i + 1], 0);
    }
}

TEST_F(FixedPointTest, PanMixMonoFloatAlwaysAdds) {
    const float src[] = {1000.0f, -0.25f};
    for (int32_t pan : kPans)
        for (int32_t mode : {1, 0}) {
            int64_t gl, gr;
            MonoGainsRef(pan, &gl, &gr);
            float dst[4] = {1.0f, 2.0f, 3.0f, 4.0f};
            const float bus[4] = {1.0f, 2.0f, 3.0f, 4.0f};
            PanMixMonoFloat(src, dst, 4, pan, 0, mode);
            for (int i = 0; i < 4; ++i) {
                float a = float(double(src[i / 2]) * double((i & 1) ? gr : gl) / 32768.0);
                // The mode is not part of the expected value: even with mode 1 the result is added
                // to the bus.
                EXPECT_EQ(dst[i], bus[i] + a) << "pan " << pan << " value " << i;
            }
        }
}

struct PanRampCase {
    int32_t g0, g1, frames;
};
// Gains use 32768 as unity. The case with 5 frames is shorter than the six-frame buffers, so it
// also shows whether the frame after the ramp is left alone.
const PanRampCase kPanRamps[] = {{0, 32767, 6}, {32767, 0, 6}, {16384, 16384, 6}, {0, 32768, 6}, {1000, 31000, 5}};

using PanRampFn = void (*)(const int16_t*, int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t);

TEST_F(FixedPointTest, PanRampsMoveOneChannelsGainPerFrame) {
    struct Fn {
        PanRampFn fn;
        bool mono;
        // Index of the output channel whose gain moves. The other one gets the shifted source at
        // full level.
        int ramped;
        const char* name;
    };
    const Fn fns[] = {{PanRampLeft16, false, 0, "left"},
                      {PanRampRight16, false, 1, "right"},
                      {PanRampMonoLeft16, true, 0, "mono left"},
                      {PanRampMonoRight16, true, 1, "mono right"}};
    const std::vector<int16_t> stereo = StereoSource();
    for (const Fn& f : fns)
        for (const PanRampCase& r : kPanRamps)
            for (int32_t shift : {0, 2})
                for (int32_t mode : {1, 0}) {
                    SCOPED_TRACE(std::string(f.name) + " " + std::to_string(r.g0) + " -> " + std::to_string(r.g1) +
                                 " mode " + std::to_string(mode));
                    std::vector<int16_t> dst = BusContents(), want;
                    // The gain is held with 16 fraction bits and its step is truncated toward
                    // zero. From 0 to 32767 over 6 frames the step is 357903018 of these units,
                    // about 5461.2 per frame, so the end gain itself is not reached.
                    double inc = std::trunc((double(r.g1) - r.g0) * 65536.0 / r.frames);
                    for (int32_t i = 0; i < r.frames; ++i) {
                        double held = double(r.g0) * 65536.0 + inc * i;
                        for (int c = 0; c < 2; ++c) {
                            int16_t v = f.mono ? stereo[size_t(i)] : stereo[size_t(2 * i + c)];
                            int64_t s = ShiftedRef(v, shift);
                            // Doubling and taking the top 32 bits equals s * gain / 32768 with the
                            // gain's fraction included. For s = 20000 and gain 16384 the result is
                            // 10000. The product stays within 2^47, which a double holds exactly.
                            if (c == f.ramped) s = FloorDiv(2.0 * double(s) * held, 32);
                            int64_t d = dst[size_t(2 * i + c)];
                            want.push_back(int16_t(Clamp(mode ? s : d + s, -32768, 32767)));
                        }
                    }
                    // Frames past the ramp are expected unchanged. They are copied here, before
                    // the call below writes to dst.
                    want.insert(want.end(), dst.begin() + 2 * r.frames, dst.end());
                    f.fn(stereo.data(), dst.data(), r.frames, r.g0, r.g1, shift, mode);
                    EXPECT_EQ(dst, want);
                }
    EXPECT_EQ(ClipCounters[0] + ClipCounters[1], 0);
}

TEST_F(FixedPointTest, MixStereoGainsTruncateAfterAdding) {
    const float gains[] = {32768.0f, 0.0f, 16384.0f, 49152.0f, -32768.0f, 10000.0f};
    const std::vector<int16_t> src = StereoSource();
    for (float gl : gains)
        for (float gr : {32768.0f, 12345.0f})
            for (int32_t mode : {1, 0}) {
                SCOPED_TRACE("gain " + std::to_string(gl) + " mode " + std::to_string(mode));
                std::vector<int16_t> dst = BusContents(), want;
                double fl = double(float(gl / 32768.0)), fr = double(float(gr / 32768.0));
                for (size_t i = 0; i < src.size(); ++i) {
                    // The bus is added before the fraction is dropped. With source -1 at gain
                    // 16384 and bus 5, the sum 4.5 becomes 4; truncating the product first would
                    // give 5.
                    double v = src[i] * ((i & 1) ? fr : fl) + (mode ? 0.0 : dst[i]);
                    // The bounds of 40000 lie outside the 16-bit range, so Clamp16 still sees an
                    // overflow as one and saturates it.
                    want.push_back(int16_t(Clamp16(std::trunc(std::fmax(std::fmin(v, 40000.0), -40000.0)))));
                }
                // The length is in frames, half the number of values.
                MixStereoGains16(src.data(), dst.data(), int32_t(src.size() / 2), gl, gr, mode);
                EXPECT_EQ(dst, want);
                if (gl == 32768.0f && gr == 32768.0f && mode) {
EXPECT_EQ(dst, src);
}
            }
    EXPECT_EQ(ClipCounters[0] + ClipCounters[1], 0);

    const float fsrc[] = {1024.0f, -3.0f, 0.125f, 32767.0f};
    for (int32_t mode : {1, 0}) {
        float dst[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        const float bus[4] = {1.0f, 2.0f, 3.0f, 4.0f};
        MixStereoGainsFloat(fsrc, dst, 2, 16384.0f, 65536.0f, mode);
        for (int i = 0; i < 4; ++i) {
            // The float mixer takes gains above unity: 65536 doubles the right channel, and
            // nothing is limited.
            float a = float(fsrc[i] * ((i & 1) ? 2.0 : 0.5));
            EXPECT_EQ(dst[i], mode ? a : bus[i] + a) << i;
        }
    }
}

// ---------------------------------------------------------------- channel operations

TEST_F(FixedPointTest, ChannelOperations) {
    std::vector<int16_t> block = {-32768, 5, 32767, -32768, 0, 1, -1, 2, 1234, 7};
    std::vector<int16_t> inv = block;
    // The count is five frames. Negating -32768 has no 16-bit result, so it becomes 32767, while
    // the same value in the right channel stays as it is.
    InvertLeft16(inv.data(), 5);
    const int16_t wantInv[] = {32767, 5, -32767, -32768, 0, 1, 1, 2, -1234, 7};
    for (size_t i = 0; i < inv.size(); ++i) EXPECT_EQ(inv[i], wantInv[i]) << i;

    // Odd count: the last value is no whole frame and stays.
    std::vector<int16_t> sum = block;
    SumToMono16(sum.data(), 9);
    for (size_t f = 0; f < 4; ++f) {
        // Each side is halved with a floor before adding, so the sum cannot overflow. For 32767
        // and -32768 that is 16383 - 16384 = -1.
        int64_t m = FloorDiv(block[2 * f], 1) + FloorDiv(block[2 * f + 1], 1);
        EXPECT_EQ(sum[2 * f], m);
        EXPECT_EQ(sum[2 * f + 1], m);
    }
    EXPECT_EQ(sum[8], block[8]);
    EXPECT_EQ(sum[9], block[9]);

    const int16_t left[] = {1, 2, 3}, right[] = {-1, -2, -3};
    int16_t inter[6] = {9, 9, 9, 9, 9, 9};
    // Five values hold two whole frames, so the third pair is not taken and the last two slots
    // keep their 9s.
    InterleaveStereo16(left, right, inter, 5);
    const int16_t wantInter[] = {1, -1, 2, -2, 9, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(inter[i], wantInter[i]) << i;
    int16_t l[3] = {0, 0, 0}, r[3] = {0, 0, 0};
    // Splitting the two frames again must give back the original pairs and leave the third slot on
    // each side untouched.
    DeinterleaveStereo16(inter, l, r, 4);
    EXPECT_EQ(l[0], 1);
    EXPECT_EQ(l[1], 2);
    EXPECT_EQ(l[2], 0);
    EXPECT_EQ(r[0], -1);
    EXPECT_EQ(r[1], -2);
    EXPECT_EQ(r[2], 0);
}

} // namespace
