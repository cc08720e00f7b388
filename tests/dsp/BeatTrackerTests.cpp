// The beat tracker over made signals (a click track, a steady tone, close attacks, silence
// at sensitivity 0) and the tempo it gives, at 44.1 and 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/stretch/BeatTracker.h"

namespace {

// Stereo clicks (a decaying 1 kHz burst of 20 ms) at the given frames, in `frames` of silence.
std::vector<float> Clicks(int64_t frames, const std::vector<int64_t>& at, int32_t rate) {
    std::vector<float> v(size_t(frames) * 2, 0.0f);
    for (int64_t c : at)
        for (int32_t i = 0; i < rate / 50 && c + i < frames; ++i) {
            const float x = float(0.8 * std::exp(-i / (rate * 0.004)) * std::sin(2 * M_PI * 1000.0 * i / rate));
            v[size_t(2 * (c + i))] = v[size_t(2 * (c + i) + 1)] = x;
        }
    return v;
}

std::vector<int64_t> Track(const std::vector<float>& v, float sensitivity, bool addMarkers = true) {
    BeatTracker t;
    t.Reset(sensitivity, addMarkers);
    for (size_t at = 0; at < v.size() / 2; at += 4096)
        t.Track(v.data() + 2 * at, int32_t(std::min<size_t>(4096, v.size() / 2 - at)), 2);
    return t.Beats();
}

TEST(BeatTrackerTest, AClickTracksBeatsAndTempo) {
    for (int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<int64_t> at;
        for (int32_t k = 0; k < 16; ++k) at.push_back(rate / 4 + int64_t(k) * rate / 2);  // 120 BPM
        const std::vector<int64_t> beats = Track(Clicks(int64_t(rate) * 9, at, rate), 50);
        ASSERT_EQ(beats.size(), at.size());
        for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(double(beats[i]), double(at[i]), rate * 0.001) << i;
        const TempoEstimate e = EstimateTempo(beats, rate);
        EXPECT_NEAR(e.te_Bpm, 120.0, 0.2) << "the rate, not 44.1 kHz, sets the interval";
        EXPECT_GT(e.te_Confidence, 0.5);
    }
}

// A 16-bit file's dither (one step either way) in the quiet before each click: every seed
// gives the clean track's beats within two frames, so a stretched file's tempo does not hang on its dither.
TEST(BeatTrackerTest, DitherDoesNotMoveTheBeats) {
    std::vector<int64_t> at;
    for (int32_t k = 0; k < 16; ++k) at.push_back(11025 + int64_t(k) * 22050);
    const std::vector<float> clean = Clicks(44100 * 9, at, 44100);
    const std::vector<int64_t> want = Track(clean, 50);
    ASSERT_EQ(want.size(), at.size());
    for (uint32_t seed : {1u, 7u, 12345u}) {
        SCOPED_TRACE(seed);
        std::vector<float> v = clean;
        uint32_t x = seed;
        for (float& s : v) {
            x = x * 1664525u + 1013904223u;
            s += float(int32_t(x >> 30) - 1) / 32768.0f;
        }
        const std::vector<int64_t> got = Track(v, 50);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(double(got[i]), double(want[i]), 2.0) << i;
    }
}

TEST(BeatTrackerTest, ThresholdSpacingAndSteadySignals) {
    BeatTracker t;
    t.Reset(100, true);
    EXPECT_EQ(t.Threshold(), 0);
    EXPECT_EQ(t.MinimumSpacing(), 450);
    t.Reset(0, true);
    EXPECT_EQ(t.Threshold(), 1000000);
    t.Reset(0, false);
    EXPECT_EQ(t.Threshold(), 3500) << "the tempo analysis has its own threshold";

    const std::vector<float> clicks = Clicks(88200, {10000, 30000, 50000}, 44100);
    EXPECT_TRUE(Track(clicks, 0).empty()) << "sensitivity 0 finds nothing";
    // Two attacks 2000 frames apart at the default spacing of 2500: one beat.
    EXPECT_EQ(Track(Clicks(44100, {10000, 12000}, 44100), 50).size(), 1u);
    // A steady tone: at most its first onset.
    std::vector<float> tone(2 * 88200);
    for (size_t i = 0; i < tone.size() / 2; ++i) tone[2 * i] = tone[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 440.0 * i / 44100));
    EXPECT_LE(Track(tone, 50).size(), 1u);
    EXPECT_EQ(EstimateTempo({}, 44100).te_Bpm, 0.0);
}

} // namespace

// A swung pulse (0.3 s, 0.2 s, ...) has its beat at 120 BPM (pairs of intervals) and the two
// single intervals' tempi (200 and 300 BPM, folded to 100 and 150) as candidates.
TEST(BeatTrackerTest, TheTempoAnalysisNamesTheOtherCandidates) {
    std::vector<int64_t> beats;
    for (int64_t k = 0, at = 0; k < 40; ++k) {
        beats.push_back(at);
        at += k % 2 ? 8820 : 13230;
    }
    const TempoEstimate e = EstimateTempo(beats, 44100);
    EXPECT_NEAR(e.te_Bpm, 120.0, 0.05);
    ASSERT_GE(e.te_Candidates, 2);
    std::vector<double> others(e.te_CandidateBpm, e.te_CandidateBpm + e.te_Candidates);
    std::sort(others.begin(), others.begin() + 2);
    EXPECT_NEAR(others[0], 100.0, 0.05);
    EXPECT_NEAR(others[1], 150.0, 0.05);
    for (int32_t i = 0; i < e.te_Candidates; ++i) {
        EXPECT_GT(e.te_CandidateShare[i], 0.0);
        EXPECT_LT(e.te_CandidateShare[i], e.te_Confidence) << "the tempo is the strongest peak";
    }
    // A steady pulse has no other candidate.
    beats.clear();
    for (int64_t k = 0; k < 20; ++k) beats.push_back(k * 22050);
    EXPECT_EQ(EstimateTempo(beats, 44100).te_Candidates, 0);
}
