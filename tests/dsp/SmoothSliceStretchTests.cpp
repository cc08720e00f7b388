// The Smooth stretch (phase vocoder) and the beat-marker algorithms: the input back at factor 1,
// exactly trunc(input x f) frames, a tone's period and level kept by the Smooth stretch at every
// quality, onsets of a click track on their scaled beats (within 1 ms) for slicing and
// beat-marker stretching, slices copied unchanged, and the attack search behind the cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/stretch/SliceStretch.h"
#include "DSP/stretch/SmoothStretch.h"

namespace {

constexpr int32_t kSsRate = 44100, kSsBlock = 4096;

std::vector<float> SsTone(int32_t frames, double freq, bool saw) {
    std::vector<float> v(2 * size_t(frames));
    for (int32_t i = 0; i < frames; ++i) {
        const double ph = freq * i / kSsRate;
        const float x = float(saw ? 0.4 * (2.0 * (ph - std::floor(ph)) - 1.0) : 0.5 * std::sin(2 * M_PI * ph));
        v[size_t(2 * i)] = x;
        v[size_t(2 * i + 1)] = 0.5f * x;
    }
    return v;
}

// 20 ms bursts of 1 kHz at the given frames.
std::vector<float> SsClicks(int32_t frames, const std::vector<int64_t>& at) {
    std::vector<float> v(2 * size_t(frames), 0.0f);
    for (int64_t a : at)
        for (int32_t i = 0; i < 882 && a + i < frames; ++i) {
            const float x = float(0.8 * std::sin(2 * M_PI * 1000.0 * i / kSsRate) * (1.0 - i / 882.0));
            v[size_t(2 * (a + i))] = x;
            v[size_t(2 * (a + i) + 1)] = x;
        }
    return v;
}

template <class S>
std::vector<float> StretchAll(S& st, const std::vector<float>& in) {
    const int32_t frames = int32_t(in.size() / 2);
    std::vector<float> out;
    for (int32_t at = 0; at < frames; at += kSsBlock) st.Push(in.data() + size_t(at) * 2, std::min(kSsBlock, frames - at), &out);
    st.Finish(&out);
    return out;
}

// The left channel's period (frames) over [from, to) from the autocorrelation's peak between
// 60 and 150 frames, refined by a parabola: a vocoder keeps the pitch, not the waveform.
double SsAcPeriod(const std::vector<float>& v, size_t from, size_t to) {
    auto ac = [&](size_t lag) {
        double sum = 0;
        for (size_t i = from; i + lag < to; ++i) sum += double(v[2 * i]) * v[2 * (i + lag)];
        return sum / double(to - from - lag);
    };
    size_t best = 60;
    for (size_t lag = 60; lag <= 150; ++lag)
        if (ac(lag) > ac(best)) best = lag;
    const double a = ac(best - 1), b = ac(best), c = ac(best + 1);
    return double(best) + 0.5 * (a - c) / (a - 2 * b + c);
}

double SsLeftRms(const std::vector<float>& v, size_t from, size_t to) {
    double e = 0;
    for (size_t i = from; i < to; ++i) e += double(v[2 * i]) * v[2 * i];
    return std::sqrt(e / double(to - from));
}

// Frames where the left channel rises above 0.05 after 2000 quiet frames.
std::vector<int64_t> SsOnsets(const std::vector<float>& v) {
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

TEST(SmoothStretchTest, LengthPeriodAndLevelAtEveryQuality) {
    const std::vector<float> in = SsTone(44100, 440, false);
    SmoothStretch pass;
    ASSERT_TRUE(pass.Init(2, 1.0, 3, 44100, kSsBlock));
    EXPECT_EQ(StretchAll(pass, in), in) << "factor 1 gives the input back";
    struct Case {
        int32_t quality;
        double s;
        bool saw;
    };
    const Case cases[] = {{0, 1.5, false}, {3, 1.2, false}, {3, 0.7, true}, {5, 2.5, false}, {2, 0.5, false},
                          {4, 1.25, true}};
    const double p440 = kSsRate / 440.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " s " << c.s << (c.saw ? " saw" : " sine"));
        const std::vector<float> tone = SsTone(44100, 440, c.saw);
        SmoothStretch st;
        ASSERT_TRUE(st.Init(2, c.s, c.quality, 44100, kSsBlock));
        const std::vector<float> out = StretchAll(st, tone);
        const size_t frames = size_t(int64_t(44100 * c.s));
        ASSERT_EQ(out.size(), 2 * frames);
        EXPECT_NEAR(SsAcPeriod(out, frames / 10, frames * 9 / 10), p440, p440 * 0.0012) << "2 cents";
        const double level = 20 * std::log10(SsLeftRms(out, frames / 10, frames * 9 / 10) / SsLeftRms(tone, 4410, 39690));
        EXPECT_NEAR(level, 0.0, 1.0) << "dB against the input";
    }
    SmoothStretch bad;
    EXPECT_FALSE(bad.Init(2, 0.0, 3, 100, kSsBlock));
    EXPECT_FALSE(bad.Init(2, 1.2, 6, 100, kSsBlock));
}

// A source shorter than one frame still comes out at its stretched length.
TEST(SmoothStretchTest, ShortSourcesKeepTheirStretchedLength) {
    for (int32_t frames : {0, 1, 300, 2047}) {
        SCOPED_TRACE(frames);
        SmoothStretch st;
        ASSERT_TRUE(st.Init(1, 1.7, 3, frames, kSsBlock));
        std::vector<float> in(size_t(frames), 0.25f), out;
        if (frames) st.Push(in.data(), frames, &out);
        st.Finish(&out);
        EXPECT_EQ(out.size(), size_t(int64_t(frames * 1.7)));
    }
}

// Clicks every 11025 frames with their markers: every onset lands on its scaled beat.
TEST(SliceStretchTest, OnsetsLandOnTheScaledBeats) {
    std::vector<int64_t> beats;
    for (int64_t b = 500; b < 88200; b += 11025) beats.push_back(b);
    const std::vector<float> in = SsClicks(88200, beats);
    for (bool stretch : {false, true})
        for (double f : {0.8, 1.25, 2.0}) {
            SCOPED_TRACE(testing::Message() << (stretch ? "beat-marker stretching " : "slicing ") << f);
            SliceStretch st;
            ASSERT_TRUE(st.Init(2, kSsRate, f, beats, 88200, stretch, 900, kSsBlock));
            const std::vector<float> out = StretchAll(st, in);
            ASSERT_EQ(out.size(), 2 * size_t(int64_t(88200 * f)));
            const std::vector<int64_t> on = SsOnsets(out);
            ASSERT_EQ(on.size(), beats.size());
            for (size_t k = 0; k < on.size(); ++k) EXPECT_NEAR(double(on[k]), double(beats[k]) * f, 44.1) << k;
        }
}

TEST(SliceStretchTest, SlicesPlayUnchangedBetweenTheirFades) {
    const std::vector<float> in = SsTone(30000, 300, true);
    const std::vector<int64_t> cuts = {10000, 20000};
    SliceStretch st;
    ASSERT_TRUE(st.Init(2, kSsRate, 1.5, cuts, 30000, false, 900, kSsBlock));
    const std::vector<float> out = StretchAll(st, in);
    ASSERT_EQ(st.OutputCuts(), (std::vector<int64_t>{0, 15000, 30000, 45000}));
    for (int64_t i = kSliceFadeIn; i < 10000 - kSliceFadeOut; ++i)
        ASSERT_EQ(out[size_t(2 * (15000 + i))], in[size_t(2 * (10000 + i))]) << i;
    EXPECT_EQ(out[size_t(2 * 12000)], 0.0f) << "the gap after a slice is silent";
    SliceStretch one;
    ASSERT_TRUE(one.Init(2, kSsRate, 1.0, cuts, 30000, false, 900, kSsBlock));
    EXPECT_EQ(StretchAll(one, in), in) << "factor 1 gives the input back";
    SliceStretch none;
    ASSERT_TRUE(none.Init(2, kSsRate, 0.9, {}, 20000, false, 900, kSsBlock));
    EXPECT_EQ(none.SourceCuts(), (std::vector<int64_t>{0, 8000, 16000, 20000})) << "8000-frame slices without markers";
}

// One push never gives more than MaxPush(): a push that ends a long slice at a slower tempo
// lets the whole gap after it out, in either algorithm.
TEST(SliceStretchTest, APushThatEndsASliceStaysWithinMaxPush) {
    const std::vector<float> in = SsClicks(120000, {0, 30000, 60000, 90000});
    for (bool stretch : {false, true})
        for (int32_t block : {4096, 1}) {
            SCOPED_TRACE(testing::Message() << "stretch " << stretch << " block " << block);
            SliceStretch st;
            ASSERT_TRUE(st.Init(2, kSsRate, 1.8, {30000, 60000, 90000}, 120000, stretch, 900, 4096));
            std::vector<float> out;
            size_t most = 0;
            for (int32_t at = 0; at < 120000;) {
                // Blocks of `block` frames, each slice's last frame pushed alone.
                int32_t n = block;
                for (int32_t cut : {30000, 60000, 90000, 120000})
                    if (at < cut - 1) {
                        n = std::min(n, cut - 1 - at);
                        break;
                    }
                n = std::clamp(n, 1, 120000 - at);
                out.clear();
                st.Push(in.data() + size_t(at) * 2, n, &out);
                most = std::max(most, out.size() / 2);
                at += n;
            }
            EXPECT_LE(most, size_t(st.MaxPush()));
            if (!stretch) {
                EXPECT_GE(most, size_t(30000 * 0.8)) << "a gap came out in one push";
            }
        }
}

TEST(SliceStretchTest, TheAttackStartBehindAMarker) {
    const std::vector<float> in = SsClicks(20000, {5000});
    struct Case {
        int64_t marker, expected;
    };
    // Late, early and exact markers find the attack; far from any sound the marker stays.
    const Case cases[] = {{5300, 5000}, {4600, 5000}, {5000, 5000}, {15000, 15000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        const int64_t from = c.marker - 1000;
        const int64_t got = FindAttackStart(in.data() + size_t(2 * from), from, 2000, 2, c.marker);
        EXPECT_NEAR(double(got), double(c.expected), 16.0);
    }
}

} // namespace
