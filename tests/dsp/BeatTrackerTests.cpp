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

namespace {

std::vector<int64_t> Pulse(int64_t from, int64_t to, double bpm, int32_t rate) {
    std::vector<int64_t> v;
    for (double at = double(from); at < double(to); at += 60.0 * rate / bpm) v.push_back(int64_t(at));
    return v;
}

} // namespace

// The tempo followed window by window: a steady pulse holds one candidate in every window and
// earns the confidence of its lead (the rate scales the windows); a change of tempo halfway
// leaves two candidates, the longer-held one wins with a smaller lead; no beats, no tempo.
TEST(BeatTrackerTest, TheTempoIsFollowedOverTimeAndItsLeadSetsTheConfidence) {
    struct Case {
        int32_t rate;
        std::vector<int64_t> beats;
        int64_t frames;
        double bpm;
        int32_t windows, usage;
        double confidence;
    };
    std::vector<int64_t> change = Pulse(0, 441000, 100.0, 44100);
    for (int64_t b : Pulse(441000, 1323000, 130.0, 44100)) change.push_back(b);
    const Case cases[] = {
        {44100, Pulse(0, 882000, 120.0, 44100), 882000, 120.0, 15, 15, 0.8},
        {48000, Pulse(0, 960000, 120.0, 48000), 960000, 120.0, 15, 15, 0.8},
        {44100, Pulse(0, 264600, 120.0, 44100), 264600, 120.0, 5, 5, 0.6},
        {44100, change, 1323000, 130.0, 23, 0, 0.6},
        {44100, {}, 441000, 0.0, 0, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " " << c.frames << " " << c.bpm);
        const TempoCourse t = FollowTempo(c.beats, c.rate, c.frames);
        EXPECT_NEAR(t.tc_Estimate.te_Bpm, c.bpm, 0.2);
        EXPECT_EQ(t.tc_Windows, c.windows);
        if (c.usage > 0) {
            EXPECT_EQ(t.tc_WinnerUsage, c.usage);
        }
        EXPECT_DOUBLE_EQ(t.tc_Estimate.te_Confidence, c.confidence);
    }
    // The change: the later tempo held in more windows than the earlier one.
    const TempoCourse t = FollowTempo(change, 44100, 1323000);
    EXPECT_GT(t.tc_WinnerUsage, t.tc_Windows / 2);
}

// Taps: below two no tempo; the tapped tempo (capped at 300) until the fifth tap; from it the
// detected tempo or candidate within 3.3325 BPM is taken (matched), a farther one is not.
TEST(BeatTrackerTest, TappedTempoIsTakenOrMatchedToTheDetectedOne) {
    TempoEstimate detected;
    detected.te_Bpm = 120.0;
    detected.te_Candidates = 1;
    detected.te_CandidateBpm[0] = 90.0;
    const struct {
        int32_t taps;
        uint32_t span;
        int32_t kind;
        double bpm;
    } cases[] = {
        {0, 0, kTempoAuto, 120.0},        {1, 0, kTempoAuto, 120.0},      {3, 1000, kTempoTap, 120.0},
        {4, 1550, kTempoTap, 116.129},    {5, 2020, kTempoMatched, 120.0}, {5, 2100, kTempoTap, 114.286},
        {6, 3400, kTempoMatched, 90.0},   {9, 1000, kTempoTap, 300.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps over " << c.span << " ms");
        const TempoChoice t = ChooseTempo(detected, c.taps, c.span);
        EXPECT_EQ(t.tk_Kind, c.kind);
        EXPECT_NEAR(t.tk_Bpm, c.bpm, 0.001);
    }
    EXPECT_EQ(ChooseTempo(TempoEstimate{}, 0, 0).tk_Kind, 0) << "nothing detected, nothing tapped";
}

#include "DSP/stretch/TempoFollower.h"

namespace {

// A beat's attack: its level from 300 frames after the onset and its class by the left
// channel's zero crossings (a burst of 1, 2 and 5 kHz: 27, 54 and 136 per 600 frames); a beat
// still being measured when the stream ends comes with the frames it had.
TEST(BeatTrackerTest, AttacksAreMeasuredAfterTheOnsetAndClassedByTheirCrossings) {
    const double freqs[] = {1000, 2000, 5000};
    const int32_t classes[] = {3, 2, 1}, starts[] = {11025, 33075, 55800};
    std::vector<float> v(size_t(44100) * 4, 0.0f);
    for (int32_t k = 0; k < 3; ++k)
        for (int32_t i = 0; i < 1323; ++i)
            v[size_t(2 * (starts[k] + i))] = v[size_t(2 * (starts[k] + i) + 1)] =
                float(0.5 * std::sin(2 * M_PI * freqs[k] * i / 44100));
    BeatTracker t;
    t.Reset(50, false);
    // The third onset is found at the end of its step, its attack only begun there.
    t.Track(v.data(), 56300, 2);
    ASSERT_EQ(t.Beats().size(), 2u) << "the third is still being measured";
    t.Flush();
    ASSERT_EQ(t.Beats().size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(freqs[k]);
        EXPECT_NEAR(double(t.Beats()[k]), double(starts[k]), 2.0);
        EXPECT_EQ(t.Attack(k).ba_Class, classes[k]);
        // |sine| of 16384 averages 10430: 10.
        EXPECT_EQ(t.Attack(k).ba_Level, 10);
    }
}

TEST(TempoFollowerTest, CandidatesAreScoredByHitsAttacksAndRange) {
    auto candidate = [](double bpm, double second, int32_t hits, int32_t misses, double spacing, double level,
                        double klass, int32_t subdivisions) {
        TempoCandidate c;
        c.tc_Bpm = bpm, c.tc_Second = second, c.tc_Weight = 1, c.tc_Hits = hits, c.tc_Misses = misses;
        c.tc_Spacing = spacing, c.tc_Level = level, c.tc_Class = klass, c.tc_Subdivisions = subdivisions;
        return c;
    };
    struct Case {
        const char* name;
        TempoCandidate c;
        double score;
    };
    const Case cases[] = {
        // 10 + (1 + 3) x 1.5 + 3 x 0.5
        {"every_beat_loud_low", candidate(120, 120, 20, 0, 20, 60, 60, 0), 17.5},
        {"quiet_bright_attacks", candidate(120, 120, 20, 0, 20, 0, 20, 0), 10 + 1.5 + 0.5},
        {"half_missed", candidate(120, 120, 20, 10, 30, 60, 60, 0), 5 + (2.0 / 3 + 3) * 1.5 + 1.5},
        {"two_to_three_between", candidate(120, 120, 20, 0, 20, 60, 60, 50), 17.5 - 1.5},
        {"slow_both", candidate(60, 60, 20, 0, 20, 60, 60, 0), 17.5 - 4},
        {"fast_seeded", candidate(160, 120, 20, 0, 20, 60, 60, 0), 17.5 - 3},
        {"far_followed", candidate(140, 190, 20, 0, 20, 60, 60, 0), 17.5 - 4},
        {"no_hits", candidate(120, 120, 0, 0, 0, 0, 0, 0), 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(ScoreTempoCandidate(c.c), c.score, 1e-9) << c.name;
}

// 30 s of clicks at 120 BPM, one left out: the follower finds and locks 120 BPM at 44.1 and
// 48 kHz, and its grid puts a position on every click and one where the missing click belongs.
TEST(TempoFollowerTest, AClickTrackLocksItsTempoAndTheGridFillsTheMissingBeat) {
    for (int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        std::vector<int64_t> at;
        for (int32_t k = 0; k < 60; ++k)
            if (k != 30) at.push_back(rate / 4 + int64_t(k) * rate / 2);
        const std::vector<float> v = Clicks(int64_t(rate) * 30, at, rate);
        TempoFollower f;
        f.Reset(rate, 4096);
        for (size_t p = 0; p < v.size() / 2; p += 4096)
            f.Feed(v.data() + 2 * p, int32_t(std::min<size_t>(4096, v.size() / 2 - p)), 2);
        f.Finish();
        EXPECT_NEAR(f.Tempo(), 120.0, 0.3);
        EXPECT_TRUE(f.Locked());
        EXPECT_NEAR(f.LockedTempo(), 120.0, 0.5);
        ASSERT_NE(f.Chosen(), nullptr);
        EXPECT_GT(f.ChosenScore(), 12.0);
        ASSERT_EQ(f.GridCount(), 60);
        for (int32_t k = 0; k < 60; ++k) {
            const double want = rate / 4 + double(k) * rate / 2;
            EXPECT_NEAR(double(f.Grid(k)), want, k == 30 ? rate * 0.002 : 2.0) << k;
            EXPECT_EQ(f.GridOnBeat(k), k != 30) << k;
        }
        EXPECT_NEAR(f.Click(true)[11], std::sin(2 * M_PI * 1000.0 * 11 / rate), 1e-6);
    }
}

} // namespace
