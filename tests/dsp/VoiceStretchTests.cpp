// The monophonic-voice stretch: the tracker's marks one period apart on a sine and a sawtooth
// (silence unvoiced), the input back at factor 1 and pitch 0 (and, with the formants kept,
// for unvoiced noise at any pitch), exact lengths and pitches within 2 cents across factors,
// pitches and both grain modes, a formant kept, following the pitch or shifted on its own, and a
// chord's four voices at their intervals and mix gain.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "DSP/stretch/VoiceStretch.h"

namespace {

constexpr int32_t kVsRate = 44100, kVsBlock = 4096;

// Stereo, the right channel at half the left.
std::vector<float> VsTone(int32_t frames, double freq, bool saw, int32_t silentFrom = -1, int32_t silentTo = -1) {
    std::vector<float> v(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double ph = freq * i / kVsRate;
        float x = float(saw ? 0.4 * (2.0 * (ph - std::floor(ph)) - 1.0) : 0.5 * std::sin(2 * M_PI * ph));
        if (i >= silentFrom && i < silentTo) x = 0.0f;
        v[size_t(2 * i)] = x;
        v[size_t(2 * i + 1)] = 0.5f * x;
    }
    return v;
}

std::vector<float> VsRun(const VoiceSettings& s, const std::vector<float>& in, int32_t block = kVsBlock) {
    VoiceStretch st;
    const int32_t frames = int32_t(in.size() / 2);
    EXPECT_TRUE(st.Init(2, kVsRate, s, frames, block));
    std::vector<float> out;
    for (int32_t at = 0; at < frames; at += block) st.Push(in.data() + size_t(at) * 2, std::min(block, frames - at), &out);
    st.Finish(&out);
    return out;
}

// The left channel's period over [from, to): the normalised autocorrelation's peak between
// 0.6 and 1.6 times the expected period, refined by a parabola.
double VsPeriod(const std::vector<float>& v, size_t from, size_t to, double expected) {
    auto ac = [&](size_t lag) {
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i + lag < to; ++i) {
            xy += double(v[2 * i]) * v[2 * (i + lag)];
            xx += double(v[2 * i]) * v[2 * i];
            yy += double(v[2 * (i + lag)]) * v[2 * (i + lag)];
        }
        return xy / std::sqrt(xx * yy + 1e-30);
    };
    size_t best = size_t(0.6 * expected);
    for (size_t lag = best; lag <= size_t(1.6 * expected); ++lag)
        if (ac(lag) > ac(best)) best = lag;
    const double a = ac(best - 1), b = ac(best), c = ac(best + 1);
    return double(best) + 0.5 * (a - c) / (a - 2 * b + c);
}

double VsCents(double period, double want) { return 1200.0 * std::log2(want / period); }

// The amplitude of the left channel's component at freq over [from, to).
double VsAmplitude(const std::vector<float>& v, size_t from, size_t to, double freq) {
    double a = 0, b = 0;
    for (size_t i = from; i < to; ++i) {
        a += v[2 * i] * std::sin(2 * M_PI * freq * double(i) / kVsRate);
        b += v[2 * i] * std::cos(2 * M_PI * freq * double(i) / kVsRate);
    }
    return 2.0 * std::hypot(a, b) / double(to - from);
}

} // namespace

TEST(VoiceStretch, TrackerMarksOnePeriodApartAndSilenceUnvoiced) {
    struct Row {
        double freq;
        bool saw;
    } rows[] = {{440.0, false}, {110.0, true}, {220.0, true}, {1000.0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.freq << (r.saw ? " Hz sawtooth" : " Hz sine"));
        const std::vector<float> st = VsTone(44100, r.freq, r.saw, 30000, 44100);
        std::vector<float> mono(44100);
        for (size_t i = 0; i < mono.size(); ++i) mono[i] = st[2 * i];
        std::vector<PitchMark> marks;
        FindPitchMarks(mono.data(), 44100, kVsRate, &marks);
        const double period = kVsRate / r.freq;
        int32_t voiced = 0;
        double first = -1, last = 0;
        for (size_t i = 1; i + 1 < marks.size(); ++i) {
            const double at = marks[i].pm_Position;
            if (at > 2000 && at + 3000 < 30000) {
                ASSERT_EQ(marks[i].pm_Voiced, 1.0f) << at;
                EXPECT_EQ(marks[i].pm_Confidence, 1.0f);
                // A sawtooth drawn without band limit jumps at whole frames: 400 or 401 apart.
                EXPECT_NEAR(marks[i + 1].pm_Position - at, period, 0.6) << at;
                if (first < 0) first = at;
                last = at;
                ++voiced;
            }
            if (at > 30000) {
                EXPECT_EQ(marks[i].pm_Voiced, 0.0f) << at;
                EXPECT_EQ(marks[i].pm_Confidence, 0.0f) << at;
            }
        }
        EXPECT_GT(voiced, int32_t(20000 / period));
        EXPECT_NEAR((last - first) / (voiced - 1), period, period * 1e-4);
    }
}

TEST(VoiceStretch, FactorOneAndPitchZeroGiveTheInputBack) {
    // With the pitch kept every grain lands where it came from, voiced or not.
    std::vector<float> in = VsTone(40000, 220.0, true, 15000, 20000);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (size_t i = 2 * 25000; i < 2 * 30000; ++i) in[i] = noise(rng);
    for (int32_t block : {4096, 333}) {
        const std::vector<float> out = VsRun(VoiceSettings{}, in, block);
        ASSERT_EQ(out.size(), in.size());
        for (size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 1e-5) << "value " << i << " block " << block;
    }
    // Unvoiced noise keeps its spacing whatever the pitch: the formant-kept grains are the input.
    std::vector<float> hiss(2 * 20000);
    for (float& v : hiss) v = noise(rng);
    VoiceSettings up;
    up.vs_PitchRatio = std::exp2(-7 / 12.0);
    const std::vector<float> out = VsRun(up, hiss);
    ASSERT_EQ(out.size(), hiss.size());
    for (size_t i = 0; i < hiss.size(); ++i) ASSERT_NEAR(out[i], hiss[i], 1e-5) << i;
}

TEST(VoiceStretch, LengthFollowsTheFactorAndPitchTheRatio) {
    struct Row {
        double factor, semitones;
        bool resampleGrains, saw;
        double freq;
    } rows[] = {
        {1.0, 7.0, false, true, 220.0},   {1.0, 7.0, true, true, 220.0},   {1.5, 0.0, false, false, 440.0},
        {0.6, -5.0, false, true, 165.0},  {2.0, 12.0, true, false, 330.0}, {0.5, -12.0, false, true, 440.0},
        {1.25, 3.0, false, false, 196.0},
    };
    const int32_t frames = 44100;
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "factor " << r.factor << " pitch " << r.semitones << " resample "
                                        << r.resampleGrains << " " << r.freq << " Hz");
        VoiceSettings s;
        s.vs_TimeFactor = r.factor;
        s.vs_PitchRatio = std::exp2(-r.semitones / 12.0);
        s.vs_ResampleGrains = r.resampleGrains;
        const std::vector<float> out = VsRun(s, VsTone(frames, r.freq, r.saw));
        ASSERT_EQ(out.size(), 2 * size_t(int64_t(frames * r.factor)));
        const double want = kVsRate / (r.freq * std::exp2(r.semitones / 12.0));
        const size_t n = out.size() / 2;
        EXPECT_LT(std::fabs(VsCents(VsPeriod(out, n / 4, n / 4 + 8000, want), want)), 2.0);
        // The level holds (a sawtooth's shape may change with the formants kept).
        double peak = 0;
        for (size_t i = n / 4; i < 3 * n / 4; ++i) peak = std::max(peak, double(std::fabs(out[2 * i])));
        EXPECT_GT(peak, r.saw ? 0.25 : 0.4);
        EXPECT_LT(peak, r.saw ? 0.8 : 0.6);
    }
}

TEST(VoiceStretch, ChordVoicesSingTheirIntervalsAtTheSharedGain) {
    EXPECT_EQ(ChordVoiceCount(0), 1);
    EXPECT_EQ(ChordVoiceCount(3), 3);
    EXPECT_EQ(ChordVoiceCount(8), 4);
    EXPECT_EQ(ChordInterval(2, 2), 9);
    EXPECT_EQ(ChordInterval(8, 3), 10);
    VoiceSettings s;
    s.vs_Chord = 7;
    s.vs_ResampleGrains = true;
    VoiceStretch probe;
    ASSERT_TRUE(probe.Init(2, kVsRate, s, 1000, kVsBlock));
    EXPECT_DOUBLE_EQ(probe.VoiceGain(), 1.0 / 2.4);
    const std::vector<float> out = VsRun(s, VsTone(44100, 220.0, false));
    ASSERT_EQ(out.size(), 2u * 44100u);
    for (int32_t up : {0, 4, 7, 10}) {
        const double freq = 220.0 * std::exp2(up / 12.0);
        EXPECT_NEAR(VsAmplitude(out, 8000, 36000, freq), 0.5 / 2.4, 0.5 / 2.4 * 0.08) << up;
    }
    EXPECT_LT(VsAmplitude(out, 8000, 36000, 220.0 * std::exp2(2 / 12.0)), 0.01);
    VoiceStretch bad;
    s.vs_Chord = 9;
    EXPECT_FALSE(bad.Init(2, kVsRate, s, 1000, kVsBlock));
}

// Pitch correction and the fixed period: the main voice follows the curve where it is spread
// (a ramp read between its points, 0 beyond its span) and keeps the source pitch outside it; a
// chord's voices sing their intervals over the curve; with the fixed period every voiced
// stretch sings 300 Hz times the voice's ratio, whatever the source's pitch.
TEST(VoiceStretch, APitchCurveAndTheFixedPeriodSetThePitchTheVoiceSings) {
    EXPECT_DOUBLE_EQ(InterpolatePitchCurve({0.0f, 12.0f, 0.0f}, 1000, 250.0), 6.0);
    EXPECT_DOUBLE_EQ(InterpolatePitchCurve({0.0f, 12.0f, 0.0f}, 1000, 1000.0), 0.0);
    EXPECT_DOUBLE_EQ(InterpolatePitchCurve({5.0f, 5.0f}, 1000, 1000.5), 0.0) << "0 beyond the span";
    const int32_t frames = 88200;
    struct Row {
        std::vector<float> curve;
        int64_t span;
        bool fixed;
        double pitch;  // semitones of the main voice
        double source;
        size_t from;   // where the period is measured
        double freq;
    } rows[] = {
        {{7.0f, 7.0f}, frames / 2, false, 0.0, 220.0, 8000, 220.0 * std::exp2(7 / 12.0)},
        {{7.0f, 7.0f}, frames / 2, false, 0.0, 220.0, 60000, 220.0},
        {{0.0f, 12.0f}, frames, false, 0.0, 220.0, 43100, 220.0 * std::exp2(6 / 12.0)},
        {{}, 0, true, 0.0, 220.0, 20000, 300.0},
        {{}, 0, true, 0.0, 180.0, 20000, 300.0},
        {{}, 0, true, 12.0, 180.0, 20000, 600.0},
        {{-5.0f}, frames, true, 0.0, 250.0, 20000, 300.0 * std::exp2(-5 / 12.0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.source << " Hz at " << r.from << " -> " << r.freq);
        VoiceSettings s;
        s.vs_PitchRatio = std::exp2(-r.pitch / 12.0);
        s.vs_PitchCurve = r.curve;
        s.vs_CurveSpan = r.span;
        s.vs_FixedPeriod = r.fixed;
        const std::vector<float> out = VsRun(s, VsTone(frames, r.source, false));
        ASSERT_EQ(out.size(), 2u * size_t(frames));
        const double want = kVsRate / r.freq;
        EXPECT_LT(std::fabs(VsCents(VsPeriod(out, r.from, r.from + 2000, want), want)), 5.0);
    }
    VoiceSettings chord;
    chord.vs_Chord = 1;
    chord.vs_ResampleGrains = true;
    chord.vs_PitchCurve = {5.0f, 5.0f};
    chord.vs_CurveSpan = frames;
    const std::vector<float> out = VsRun(chord, VsTone(frames, 220.0, false));
    for (int32_t up : {5, 9, 12})
        EXPECT_NEAR(VsAmplitude(out, 8000, 36000, 220.0 * std::exp2(up / 12.0)), 0.5 / 1.8, 0.5 / 1.8 * 0.1) << up;
    EXPECT_LT(VsAmplitude(out, 8000, 36000, 220.0), 0.01) << "no voice at the source pitch";
}

namespace {

// A 110 Hz pulse train through a resonance at 1 kHz (a vowel's formant, roughly), stereo.
std::vector<float> VsVowel(int32_t frames) {
    std::vector<float> v(2 * size_t(frames));
    const double r = 0.98, c = 2 * r * std::cos(2 * M_PI * 1000.0 / kVsRate);
    double y1 = 0, y2 = 0;
    for (int32_t i = 0; i < frames; ++i) {
        const bool pulse = std::floor(110.0 * i / kVsRate) != std::floor(110.0 * (i - 1) / kVsRate);
        const double y = (pulse ? 0.02 : 0.0) + c * y1 - r * r * y2;
        y2 = y1, y1 = y;
        v[size_t(2 * i)] = v[size_t(2 * i + 1)] = float(y);
    }
    return v;
}

// The frequency (20 Hz steps, 100 .. 4000 Hz) where the Hann-windowed left channel over
// [from, from + n) is strongest.
double VsStrongest(const std::vector<float>& v, size_t from, size_t n) {
    double best = 0, at = 0;
    for (double f = 100; f <= 4000; f += 20) {
        double a = 0, b = 0;
        for (size_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
            a += w * v[2 * (from + i)] * std::sin(2 * M_PI * f * double(i) / kVsRate);
            b += w * v[2 * (from + i)] * std::cos(2 * M_PI * f * double(i) / kVsRate);
        }
        if (a * a + b * b > best) best = a * a + b * b, at = f;
    }
    return at;
}

} // namespace

// The formant near 1 kHz stays there an octave up when the formants are kept, moves with the
// pitch when the grains follow it, and moves alone with a formant shift of +12 semitones; the
// pitch is the grains' spacing in every case.
TEST(VoiceStretch, FormantsStayFollowOrShiftByTheirOwnFactor) {
    const std::vector<float> in = VsVowel(30000);
    ASSERT_NEAR(VsStrongest(in, 10000, 8192), 1000.0, 120.0);
    struct Row {
        const char* name;
        double pitch, formant;
        bool follow;
        double low, high;
    } rows[] = {
        {"octave up, formants kept", 0.5, 1.0, false, 800, 1300},
        {"octave up, formants follow", 0.5, 1.0, true, 1700, 2500},
        {"pitch kept, formant +12", 1.0, 0.5, false, 1700, 2500},
    };
    for (const Row& r : rows) {
        VoiceSettings s;
        s.vs_PitchRatio = r.pitch;
        s.vs_FormantFactor = r.formant;
        s.vs_ResampleGrains = r.follow;
        const std::vector<float> out = VsRun(s, in);
        ASSERT_EQ(out.size(), in.size()) << r.name;
        const double peak = VsStrongest(out, 10000, 8192);
        EXPECT_GE(peak, r.low) << r.name;
        EXPECT_LE(peak, r.high) << r.name;
        const double want = kVsRate / (110.0 / r.pitch);
        EXPECT_LT(std::fabs(VsCents(VsPeriod(out, 8000, 20000, want), want)), 2.0) << r.name;
    }
}
