// The Standard stretch and the pitch output stage: the input back at factor 1, the length
// times the factor, a tone's period kept while its duration changes (and changed by the pitch
// stage alone), the output stage's ratio on the polyphase grid and the linear interpolator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/stretch/OfflineStretch.h"

namespace {

constexpr int32_t kRate = 44100;

std::vector<float> StretchTone(int32_t frames, double freq, bool saw = false) {
    std::vector<float> v(2 * static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double ph = freq * i / kRate;
        const float x = float(saw ? 0.4 * (2.0 * (ph - std::floor(ph)) - 1.0) : 0.5 * std::sin(2 * M_PI * ph));
        v[size_t(2 * i)] = x;
        v[size_t(2 * i + 1)] = -x;
    }
    return v;
}

// Stretch by s then the stage by r, in blocks of 4096 as the processing runs it.
std::vector<float> StretchThrough(const std::vector<float>& in, double s, double r, int32_t sw = kStretchAntiAlias) {
    const int32_t frames = int32_t(in.size() / 2);
    OfflineStretch st;
    PitchOutputStage stage;
    EXPECT_TRUE(st.Init(2, kRate, s, 900, frames, 4096));
    EXPECT_TRUE(stage.Init(2, r, sw, 4096));
    std::vector<float> mid, out;
    for (int32_t at = 0; at < frames; at += 4096) {
        mid.clear();
        st.Push(in.data() + size_t(at) * 2, std::min(4096, frames - at), &mid);
        stage.Convert(mid.data(), int32_t(mid.size() / 2), &out);
    }
    mid.clear();
    st.Finish(&mid);
    stage.Convert(mid.data(), int32_t(mid.size() / 2), &out);
    stage.Flush(&out);
    return out;
}

// Period of the left channel from its rising zero crossings over [from, to).
double LeftPeriod(const std::vector<float>& v, size_t from, size_t to) {
    std::vector<double> ups;
    for (size_t i = from + 1; i < to && 2 * i < v.size(); ++i) {
        const float a = v[2 * (i - 1)], b = v[2 * i];
        if (a < 0 && b >= 0) ups.push_back(double(i - 1) + a / (a - b));
    }
    if (ups.size() < 3) return 0;
    return (ups.back() - ups.front()) / double(ups.size() - 1);
}

TEST(OfflineStretchTest, FactorOneGivesTheInputBackAndOtherFactorsTheirLength) {
    const std::vector<float> in = StretchTone(30000, 440);
    EXPECT_EQ(StretchThrough(in, 1.0, 1.0), in);
    for (double s : {0.5, 0.8, 1.25, 2.0, 4.0}) {
        SCOPED_TRACE(s);
        OfflineStretch st;
        ASSERT_TRUE(st.Init(2, kRate, s, 900, 30000, 4096));
        std::vector<float> out;
        for (int32_t at = 0; at < 30000; at += 1000) st.Push(in.data() + size_t(at) * 2, 1000, &out);
        st.Finish(&out);
        EXPECT_EQ(out.size(), 2 * size_t(int64_t(30000 * s)));
    }
}

// The stretch keeps a sine's and a sawtooth's period; the stage alone changes it by r.
TEST(OfflineStretchTest, TheStretchKeepsThePeriodAndThePitchStageChangesIt) {
    struct Case {
        const char* name;
        double s, r;
        bool saw;
        double period;  // frames, expected in the output
    };
    const double p440 = kRate / 440.0;
    const Case cases[] = {
        {"sine_longer", 1.5, 1.0, false, p440},
        {"sine_shorter", 0.7, 1.0, false, p440},
        {"saw_longer", 1.3, 1.0, true, p440},
        {"octave_up", 2.0, 0.5, false, p440 / 2},
        {"fifth_down", 1.0 / PitchRatio(-7), PitchRatio(-7), false, p440 * PitchRatio(-7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> out = StretchThrough(StretchTone(44100, 440, c.saw), c.s, c.r);
        // The processing keeps trunc(input x s x r) frames; the stage may give a few more.
        const size_t frames = size_t(44100.0 * c.s * c.r);
        ASSERT_GE(out.size() / 2, frames);
        out.resize(2 * frames);
        // 2 cents of the period.
        EXPECT_NEAR(LeftPeriod(out, frames / 10, frames * 9 / 10), c.period, c.period * 0.0012);
    }
}

TEST(OfflineStretchTest, OutputStageRatioAndLinearInterpolator) {
    int32_t rate = 0;
    const double r = SetupPolyphaseOutputRatio(PitchRatio(7), &rate);
    EXPECT_EQ(rate, 29435) << "29433 is beyond the grid; the ratio is nudged up";
    EXPECT_NEAR(r, 29435.0 / 44100.0, 1e-9);
    EXPECT_EQ(SetupPolyphaseOutputRatio(0.0, &rate), 0.0);

    LinearInterpolatorState st{};
    std::vector<float> in(200), out;
    for (int i = 0; i < 200; ++i) in[size_t(i)] = float(i);
    EXPECT_EQ(InterpolateFloatBlock(200, in.data(), &out, 1, 0.5, &st), 100);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], float(2 * i)) << i;
    out.clear();
    EXPECT_EQ(InterpolateFloatBlock(200, in.data(), &out, 1, 1.0, &st), 0) << "ratio 1 passes the block by";
}

// 20 ms clicks of 1 kHz, fading, starting at `at` (frames) in `frames` frames of silence.
std::vector<float> Clicks(int32_t frames, const std::vector<int32_t>& at) {
    std::vector<float> v(2 * size_t(frames), 0.0f);
    for (int32_t b : at)
        for (int32_t i = 0; i < 882 && b + i < frames; ++i)
            v[size_t(2 * (b + i))] = v[size_t(2 * (b + i) + 1)] =
                float(0.5 * (1.0 - i / 882.0) * std::sin(2 * M_PI * 1000.0 * i / kRate));
    return v;
}

// Frames where the left channel rises above a twentieth of full scale after 2000 quiet ones.
std::vector<int64_t> Onsets(const std::vector<float>& v) {
    std::vector<int64_t> on;
    int64_t quiet = 2000;
    for (size_t i = 0; 2 * i < v.size(); ++i) {
        if (std::fabs(v[2 * i]) > 0.05f) {
            if (quiet >= 2000) on.push_back(int64_t(i));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return on;
}

// Every click lands once, within 2 ms of its stretched position: regular beats, one at the very
// start (nothing to fade in from), two a fifth of a second apart, one near the end (the tail
// lays the source after it again when slower); the stream keeps its length. Without the
// correction a click is off by up to a segment's drift (1000 frames and more).
TEST(OfflineStretchTest, BeatsLandOnceOnTheirStretchedPositions) {
    struct Case {
        const char* name;
        double s;
        std::vector<int32_t> at;
    };
    std::vector<int32_t> regular;
    for (int32_t b = kRate / 4; b < 4 * kRate - 882; b += kRate / 2) regular.push_back(b);
    const std::vector<int32_t> edges = {220, 13230, 22050, 30870, 4 * kRate - 4410};
    const Case cases[] = {
        {"regular_slower", 1.2, regular}, {"regular_much_slower", 2.0, regular}, {"regular_faster", 0.75, regular},
        {"regular_slightly_slower", 1.05, regular}, {"edges_slower", 1.2, edges}, {"edges_faster", 0.8, edges},
        {"edges_much_slower", 1.7, edges},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> in = Clicks(4 * kRate, c.at);
        OfflineStretch st;
        ASSERT_TRUE(st.Init(2, kRate, c.s, 900, 4 * kRate, 4096));
        std::vector<float> out;
        out.reserve(size_t(st.MaxPush()) * 2 * (in.size() / 2 / 4096 + 2));
        for (int32_t at = 0; at < 4 * kRate; at += 4096)
            st.Push(in.data() + size_t(at) * 2, std::min(4096, 4 * kRate - at), &out);
        st.Finish(&out);
        EXPECT_EQ(out.size(), 2 * size_t(int64_t(4 * kRate * c.s)));
        const std::vector<int64_t> on = Onsets(out);
        ASSERT_EQ(on.size(), c.at.size()) << testing::PrintToString(on);
        for (size_t k = 0; k < on.size(); ++k)
            EXPECT_NEAR(double(on[k]), double(c.at[k] + 1) * c.s, 0.002 * kRate + 1.0) << k;
        EXPECT_EQ(st.Corrections(), int32_t(c.at.size()));
        EXPECT_EQ(st.MissedBeats(), 0);
    }
}

} // namespace

#include "DSP/stretch/OlaStretch.h"

// The test dialog's overlap-add stretch: trunc(n x f + 0.5) frames; a tone on the block's
// frequency grid (rate / C) keeps its pitch and level at every block size, slower and faster,
// one off the grid stays within half a grid step; the geometry of small blocks and low rates.
TEST(OlaStretchTest, LengthPitchAndLevelAtEveryBlockSize) {
    const int32_t n = 44100;
    auto run = [&](double freq, int32_t selector, double factor, double* period, double* peak) {
        std::vector<float> tone(2 * size_t(n));
        for (int32_t i = 0; i < n; ++i)
            tone[2 * size_t(i)] = tone[2 * size_t(i) + 1] = float(0.5 * std::sin(2 * M_PI * freq * i / 44100));
        std::vector<float> out;
        ASSERT_TRUE(StretchChannelOla(tone.data() + 1, n, 2, factor, 44100, selector, &out));
        ASSERT_EQ(int64_t(out.size()), int64_t(n * factor + 0.5));
        std::vector<double> ups;
        *peak = 0;
        for (size_t i = out.size() / 4 + 1; i < out.size() * 3 / 4; ++i) {
            if (out[i - 1] < 0 && out[i] >= 0) ups.push_back(double(i - 1) + out[i - 1] / (out[i - 1] - out[i]));
            *peak = std::max(*peak, double(std::fabs(out[i])));
        }
        ASSERT_GT(ups.size(), 10u);
        *period = (ups.back() - ups.front()) / double(ups.size() - 1);
    };
    for (int32_t selector = 1; selector <= 5; ++selector)
        for (double factor : {1.5, 0.75}) {
            SCOPED_TRACE(testing::Message() << "selector " << selector << " factor " << factor);
            const double grid = 44100.0 / OlaStretchGeometry(factor, 44100, selector).og_Block;
            double period = 0, peak = 0;
            const double on = grid * std::max(1.0, std::round(440.0 / grid));
            run(on, selector, factor, &period, &peak);
            EXPECT_NEAR(period, 44100.0 / on, 44100.0 / on * 1e-3);
            EXPECT_NEAR(20 * std::log10(peak / 0.5), 0.0, 1.5);
            run(441.0, selector, factor, &period, &peak);
            EXPECT_NEAR(44100.0 / period, 441.0, grid / 2);
        }
    const OlaGeometry g = OlaStretchGeometry(1.0, 44100, 1), low = OlaStretchGeometry(2.0, 22050, 3);
    EXPECT_EQ(g.og_Block, 256);
    EXPECT_EQ(g.og_Window, 1023);
    EXPECT_EQ(g.og_AnalysisHop, 1024 / 14);
    EXPECT_EQ(low.og_Block, 512);
    EXPECT_EQ(low.og_Window, 1023);
    EXPECT_EQ(low.og_AnalysisHop, int32_t(1024 / (6 * 2.0)));
    EXPECT_EQ(low.og_SynthesisHop, 2 * low.og_AnalysisHop);
    std::vector<float> silence(2 * size_t(n), 0.0f), none;
    EXPECT_FALSE(StretchChannelOla(silence.data(), n, 2, 0.0, 44100, 3, &none));
}
