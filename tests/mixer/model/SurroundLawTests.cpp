// The surround law on bare projects: its parameters, the speaker gains at known distances, the
// constant-sum cap, solo, LFE, the display modes, and the settings the render reads whole.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/RtRetire.h"
#include "mixer/model/SurroundLaw.h"
#include "MixerModelFixture.h"
#include "support/AllocationCount.h"

#include <atomic>
#include <thread>

namespace {

// Checks the surround law from its parameter curves to the gains the render receives. Most tests
// set fields of a track or of the project's speaker layout, call UpdateTrackSurroundGains through
// the fixture, and read the track's results, which that call rewrites. The same call publishes a
// set that GetTrackSurroundGains hands to the render, so a changed field has no effect there until
// the gains are computed again. Sets are kept per track in a table with limited room, and later
// tests fill, empty and read it under load. This helper turns a gain factor into decibels.
double Db(double g) { return 20.0 * std::log10(g); }

class SurroundLawTest : public mixertest::VipFixture {
protected:
    void SetUp() override {
        VipFixture::SetUp();
        Vip({{}, {}});
        for (int i = 0; i < 2; ++i) DefaultTrackSurround(T(i));
        SurroundLayout& s = pi_->pi_Surround;
        s.sl_Switch = 1;
        s.sl_SpeakerCount = 5;
        s.sl_LfeActive = 1;
        s.sl_LfeVolume = 1.0f;
        // Speakers 0 and 1 are front left and front right, 2 and 3 the rear pair, and 4 the centre
        // midway between the front two.
        const int x[5] = {220, 780, 360, 640, 500}, y[5] = {222, 222, 443, 443, 222};
        // All 32 entries are filled, because several tests raise the speaker count above these
        // five.
        for (int i = 0; i < 32; ++i) {
            s.sl_X[i] = i < 5 ? x[i] : 0;
            s.sl_Y[i] = i < 5 ? y[i] : 0;
            s.sl_SpeakerOutputVolume[i] = 1.0f;
        }
    }
    void TearDown() override {
        ForgetTrackSurround(nullptr);
        // The retired sets are freed after the forgetting, so that sets given up by it go too.
        RtFreeAllRetired();
        VipFixture::TearDown();
    }
    void Place(SampleInfo* t, int x, int y) {
        t->si_Panner.tp.XSourcePositionStatic[0] = x;
        t->si_Panner.tp.YSourcePositionStatic[0] = y;
    }
    // Mode 1 uses the static position, 2 the display position and 0 the automated one when the
    // track has its automation flag. The returned results belong to the track, so a pointer kept
    // from an earlier call shows the values of later ones.
    SurroundResults* Gains(SampleInfo* t, int32_t mode = 1) {
        UpdateTrackSurroundGains(pi_.get(), t, 0, mode);
        return SurroundResultsOf(t);
    }
};

struct ParamCase {
    const char* name;
    float value;
    double expected;
    bool exponent;
};

TEST_F(SurroundLawTest, ExponentAndEdgeLevelFollowTheirTwoBranches) {
    // The expected values show the two branches: character 68 lies 18 of 50 steps from 1.0 towards
    // 0.25, giving 1 - 0.36 * 0.75 = 0.73. Below length 50 the level doubles every 20 steps, so 40
    // gives -4.5 * 2^0.5 = -6.364.
    const ParamCase cases[] = {
        {"character 100", 100, 0.25, true}, {"character 50", 50, 1.0, true},
        {"character 0", 0, std::pow(2.1, 5.0), true}, {"character 68", 68, 0.73, true},
        {"length 100", 100, -1.0, false}, {"length 50", 50, -4.5, false},
        {"length 40", 40, -4.5 * std::pow(2.0, 0.5), false}, {"length 0", 0, -4.5 * std::pow(2.0, 2.5), false},
    };
    for (const ParamCase& c : cases) {
        const double v = c.exponent ? SoundfieldExponent(c.value) : SoundfieldEdgeLevel(c.value);
        EXPECT_NEAR(v, c.expected, 1e-5) << c.name;
    }
    EXPECT_NEAR(SoundfieldEdgeLevel(40), -6.364, 1e-3);
    EXPECT_NEAR(SoundfieldRadius(68, 40), 276.26, 0.05);
    T(0)->si_Panner.tp.AutoLengthMode = 1;
    SoundfieldRadius(T(0));
    EXPECT_EQ(T(0)->si_Panner.tp.AutoLengthMode, 0) << "computing the radius clears the flag";
}

TEST_F(SurroundLawTest, GainsAtKnownDistancesFromTheFrontLeftSpeaker) {
    struct Row { int distance; double db; };
    // The values fit a gain of (1 - d/R)^0.73 with R = 276.26. At 100 that is 0.638^0.73, or -2.85
    // dB, and at 175 it reaches the edge level of -6.364 dB computed in the test before.
    const Row rows[] = {{0, 0.0}, {100, -2.85}, {175, -6.364}, {200, -8.16}};
    pi_->pi_Surround.sl_SpeakerCount = 1;
    for (const Row& r : rows) {
        // Moving along x alone makes the offset exactly the distance from the speaker at (220,
        // 222).
        Place(T(0), 220 + r.distance, 222);
        SurroundResults* g = Gains(T(0));
        EXPECT_NEAR(g->SpeakerDb[0], r.db, 0.02) << r.distance;
        EXPECT_NEAR(Db(g->SpeakerGain[0]), r.db, 0.02) << r.distance;
    }
    // At R and beyond the law gives nothing; the LFE entry keeps its own value.
    pi_->pi_Surround.sl_SpeakerCount = 6;
    // The nearest panned speaker, at (640, 443), is about 423 away, and length 0 shrinks the
    // radius further.
    Place(T(0), 1000, 666);
    T(0)->si_Panner.tp.FadeLenght = 0;
    SurroundResults* g = Gains(T(0));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g->SpeakerGain[i], 0.0f) << i;
    // Silence is shown as a floor of -90 dB, since a gain of 0 has no finite level.
    EXPECT_EQ(g->SpeakerDb[0], -90.0f);
    EXPECT_FLOAT_EQ(g->SpeakerGain[5], 1.0f);
}

TEST_F(SurroundLawTest, ConstantSumCapsLoudSumsOnly) {
    pi_->pi_Surround.sl_SpeakerCount = 2;
    Place(T(0), 500, 222);  // 280 from both front speakers: beyond R at the defaults
    TrackPannerFields& t = T(0)->si_Panner.tp;
    // The longest length widens the radius until both speakers are in reach, so there is a sum to
    // cap.
    t.FadeLenght = 100;
    t.SigmaKonstFlag = 1;
    t.SigmaConstLevel = 0.0f;
    t.FadeOffset = 1.0f;
    float raw[32] = {};
    // Measured with an offset factor of 1, the raw gain lets the loop work out the factor for any
    // wanted sum. Both speakers are equally far away, so each gives half.
    ComputeSpeakerGains(T(0), pi_.get(), 500, 222, raw, 0);
    ASSERT_GT(raw[0], 0.0f);
    for (double sum : {1.4, 0.8}) {
        // For a sum of 1.4 each speaker would give 0.7, and the cap at 0 dB brings both down to
        // 0.5. A sum of 0.8 stays at 0.4 each, because the cap never raises a quiet sum.
        t.FadeOffset = float(sum / 2.0 / raw[0]);
        SurroundResults* g = Gains(T(0));
        const double expected = sum > 1.0 ? 0.5 : 0.4;
        EXPECT_NEAR(g->SpeakerGain[0], expected, 1e-4) << sum;
        EXPECT_NEAR(g->SpeakerGain[0] + g->SpeakerGain[1], std::min(sum, 1.0), 1e-4) << sum;
    }
}

TEST_F(SurroundLawTest, SoloAndLfeOnlyRouting) {
    pi_->pi_Surround.sl_SpeakerCount = 6;
    Place(T(0), 500, 330);
    T(0)->si_Panner.tp.FadeLenght = 100;  // every speaker in reach
    struct Row { const char* name; int32_t mask; uint32_t routing; bool panned[5]; float lfe; };
    // The mask bits do not follow the order of the gains: 0x2 is the centre at entry 4, 0x4 is
    // front right at entry 1, and 0x20 is the LFE at entry 5.
    const Row rows[] = {
        {"nothing soloed", 0, 0, {true, true, true, true, true}, 1.0f},
        {"centre only", 0x2, 0, {false, false, false, false, true}, 0.0f},
        {"centre and LFE", 0x22, 0, {false, false, false, false, true}, 1.0f},
        {"front right", 0x4, 0, {false, true, false, false, false}, 0.0f},
        {"LFE only routing", 0, kRouteLfeOnly, {false, false, false, false, false}, 1.0f},
    };
    // The LFE gain is the product of the track's and the project's volume, 0.5 * 2.0 = 1.0, so a
    // factor left out would show.
    T(0)->si_Panner.tp.LfeTrackVolume = 0.5f;
    pi_->pi_Surround.sl_LfeVolume = 2.0f;
    for (const Row& r : rows) {
        pi_->pi_Surround.sl_SpeakerSoloMask = r.mask;
        T(0)->si_Panner.tp.SurroundRouting = r.routing;
        SurroundResults* g = Gains(T(0));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(g->SpeakerGain[i] > 0.0f, r.panned[i]) << r.name << " speaker " << i;
        EXPECT_FLOAT_EQ(g->SpeakerGain[5], r.lfe) << r.name;
    }
    T(0)->si_Panner.tp.LfeTrackActive = 0;
    pi_->pi_Surround.sl_SpeakerSoloMask = 0;
    EXPECT_EQ(Gains(T(0))->SpeakerGain[5], 0.0f);
}

TEST_F(SurroundLawTest, DisplayModeAndAutomationUseTheirOwnPositions) {
    Place(T(0), 220, 222);
    SurroundResults* g = Gains(T(0), 1);
    const float before = g->SpeakerGain[0];
    T(0)->si_Surround.DisplaySourceX = 780;
    T(0)->si_Surround.DisplaySourceY = 222;
    T(0)->si_Flags |= kTrackSurroundAutomation;
    // The gain arrays stay as they are, but SpeakerDb is rewritten from the display position.
    Gains(T(0), 2);
    EXPECT_EQ(g->SpeakerGain[0], before) << "mode 2 stores nothing";
    EXPECT_EQ(g->AutoSpeakerGain[1], 0.0f);
    EXPECT_NEAR(g->SpeakerDb[1], 0.0, 1e-4) << "the display position sits on front right";
    T(0)->si_Surround.AutoSourceX = 780;
    T(0)->si_Surround.AutoSourceY = 222;
    Gains(T(0), 0);
    EXPECT_NEAR(g->AutoSpeakerGain[1], 1.0, 1e-5);
    EXPECT_EQ(g->SpeakerGain[0], before) << "automated results go to their own array";
}

TEST_F(SurroundLawTest, TheRenderReadsThePublishedSetWhole) {
    float k[6];
    // Two negative positions ask for the published gains as they are, without moving the source.
    EXPECT_EQ(GetTrackSurroundGains(T(0), -1, -1, k), 0) << "nothing published: the caller's neutral answer";
    Place(T(0), 220, 222);
    Gains(T(0));
    ASSERT_EQ(GetTrackSurroundGains(T(0), -1, -1, k), 1);
    EXPECT_NEAR(k[0], 1.0, 1e-5);
    // A change in the records reaches the render only with the next publication.
    Place(T(0), 780, 222);
    GetTrackSurroundGains(T(0), -1, -1, k);
    EXPECT_NEAR(k[0], 1.0, 1e-5);
    Gains(T(0));
    GetTrackSurroundGains(T(0), -1, -1, k);
    EXPECT_NEAR(k[1], 1.0, 1e-5);
    // The source now sits 560 from front left, far outside the radius.
    EXPECT_LT(k[0], 0.01);
    // Positions from the envelope pass: y counts from the rear (1000 the front edge).
    GetTrackSurroundGains(T(0), 220, 1000 - int(222 * 1.5), k);
    // A y of 222 from the front is 333 of the 1000 envelope steps, so the call passes 667, which
    // has to land on the front left speaker again.
    EXPECT_NEAR(k[0], 1.0, 1e-2);
    EXPECT_EQ(GetTrackSurroundGains(T(1), -1, -1, k), 0) << "sets are per track";
}

// Tracks come and go with every project a session opens: a forgotten track's place in the
// render's table is taken by later tracks, so the 2049th track ever loaded is still heard.
TEST_F(SurroundLawTest, ForgottenTracksGiveTheirPlacesBack) {
    // Each round of 1500 fits the table on its own, but 3000 do not fit together; the second round
    // succeeds only if the first one's places were given back.
    std::vector<SampleInfo> tracks(3000);
    float k[6];
    for (size_t round = 0; round < 2; ++round) {
        for (size_t i = round * 1500; i < (round + 1) * 1500; ++i) {
            DefaultTrackSurround(&tracks[i]);
            Place(&tracks[i], 220, 222);
            PublishTrackSurround(pi_.get(), &tracks[i]);
            ASSERT_EQ(GetTrackSurroundGains(&tracks[i], -1, -1, k), 1) << "track " << i;
            EXPECT_NEAR(k[0], 1.0, 1e-5);
        }
        // A project closing forgets its tracks one by one; another one is still published.
        Gains(T(0));
        for (size_t i = round * 1500; i < (round + 1) * 1500; ++i) ForgetTrackSurround(&tracks[i]);
        EXPECT_EQ(GetTrackSurroundGains(&tracks[round * 1500], -1, -1, k), 0);
        EXPECT_EQ(GetTrackSurroundGains(T(0), -1, -1, k), 1) << "a track's chain survives its neighbours going";
        RtFreeAllRetired();
    }
}

// A track forgotten on its own is found by its chain: over a run of tracks published and
// forgotten at random with the table near full (long chains, tombstones, the wrap at its end),
// exactly the tracks not forgotten keep their sets, and a forgotten one's results start again.
TEST_F(SurroundLawTest, TracksForgottenOneByOneLeaveExactlyTheOthersPublished) {
    std::vector<SampleInfo> tracks(2100);
    std::vector<bool> live(tracks.size(), false);
    // A fixed seed repeats the same sequence in every run, so a failing step can be reproduced.
    uint64_t seed = 3;
    auto next = [&] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
    float k[6];
    for (int step = 0; step < 12000; ++step) {
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods.
        const size_t i = (next() >> 33) % tracks.size();
        SampleInfo* t = &tracks[i];
        // The limit keeps the table almost full without overflowing it. If an unpublished track is
        // drawn at the limit, neither branch applies and the step changes nothing.
        if (!live[i] && std::count(live.begin(), live.end(), true) < 2040) {
            DefaultTrackSurround(t);
            Place(t, 220, 222);
            Gains(t);
            live[i] = true;
        } else if (live[i]) {
            ForgetTrackSurround(t);
            live[i] = false;
            ASSERT_EQ(SurroundResultsOf(t)->SpeakerGain[0], 0.0f) << "step " << step;
        }
        // Asking for all 2100 tracks is slow, so it is done every 500 steps and on each of the
        // last ones.
        if (step % 500 == 0 || step > 11900) {
            for (size_t j = 0; j < tracks.size(); ++j) {
                ASSERT_EQ(GetTrackSurroundGains(&tracks[j], -1, -1, k), live[j] ? 1 : 0) << "track " << j << " step " << step;
            }
        }
        RtFreeAllRetired();
    }
}

// The render's side allocates nothing, and a reader on another thread always sees one whole set
// while the ui thread publishes new ones.
std::atomic<int> g_Allocations{0};
TEST_F(SurroundLawTest, TheRenderSideAllocatesNothingAndSeesWholeSets) {
    Place(T(0), 220, 222);
    Gains(T(0));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread render([&] {
        float k[6];
        while (!stop.load()) {
            // The scope also ends on the continue below, so each turn passes a buffer boundary and
            // lets old sets be freed.
            RtBufferScope buffer;
            if (GetTrackSurroundGains(T(0), -1, -1, k) != 1) continue;
            // Either all on front left or all on front right: a torn set would mix the two.
            const bool left = k[0] > 0.99f && k[1] < 0.02f, right = k[1] > 0.99f && k[0] < 0.02f;
            if (!left && !right) torn.fetch_add(1);
        }
    });
    // The two positions are 560 apart, more than the radius, so in a whole set one front speaker
    // is near 1 and the other near 0.
    for (int i = 0; i < 2000; ++i) {
        Place(T(0), i % 2 ? 780 : 220, 222);
        Gains(T(0));
        // Collecting in every round frees old sets while the reader is running, which is the case
        // under test.
        RtCollectRetired();
    }
    stop = true;
    render.join();
    EXPECT_EQ(torn.load(), 0);
    float k[6];
    // The hook goes in after the render thread has been joined and comes out before the check, so
    // that only the hundred reads are counted.
    kortest::SetAllocationHook([] { g_Allocations.fetch_add(1); });
    for (int i = 0; i < 100; ++i) GetTrackSurroundGains(T(0), i * 10, i * 10, k);
    kortest::SetAllocationHook(nullptr);
    EXPECT_EQ(g_Allocations.load(), 0);
}

TEST_F(SurroundLawTest, OutOfRangeSettingsNeverMakeTheGainsUndefined) {
    TrackPannerFields& t = T(0)->si_Panner.tp;
    t.FadeLenght = 100000;
    t.FadeCurvePara = std::numeric_limits<float>::quiet_NaN();
    t.FadeOffset = std::numeric_limits<float>::infinity();
    t.XSourcePositionStatic[0] = -7;
    // Far more speakers than the 32 entries the layout and result arrays are read with here.
    pi_->pi_Surround.sl_SpeakerCount = 1000;
    SurroundResults* g = Gains(T(0));
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(std::isfinite(g->SpeakerGain[i]) && g->SpeakerGain[i] >= 0.0f) << i;
    float k[6];
    ASSERT_EQ(GetTrackSurroundGains(T(0), 5000, -5, k), 1);
    for (float v : k) EXPECT_TRUE(std::isfinite(v));
    // The four corners of both settings, where the curves are steepest or flattest, must still
    // give a finite radius above 0.
    for (float c : {0.0f, 100.0f})
        for (float f : {0.0f, 100.0f}) EXPECT_TRUE(std::isfinite(SoundfieldRadius(c, f)) && SoundfieldRadius(c, f) > 0.0);
}

TEST_F(SurroundLawTest, EnvelopeAndPanConversions) {
    EXPECT_EQ(SurroundXToEnvelope(0), 32768);
    EXPECT_EQ(SurroundXToEnvelope(1000), -32768);
    EXPECT_EQ(SurroundYToEnvelope(0), 32768);
    EXPECT_EQ(SurroundYToEnvelope(kSurroundFieldDepth), -32768);
    // One field unit is about 65.5 envelope steps, so rounding to a whole step costs less than
    // 0.01 units and stays within the tolerance.
    for (int x : {0, 250, 500, 999}) EXPECT_NEAR(SurroundEnvelopeToX(SurroundXToEnvelope(x)), x, 0.02) << x;
    for (int y : {0, 222, 443, 666}) EXPECT_NEAR(SurroundEnvelopeToY(SurroundYToEnvelope(y)), y, 0.02) << y;
    EXPECT_EQ(SurroundXToPan(500), 0);
    // Pan runs the opposite way to the envelope: the left edge is -32768 here but +32768 there.
    EXPECT_EQ(SurroundXToPan(0), -32768);
    EXPECT_EQ(PanToSurroundX(0), 500);
}

TEST_F(SurroundLawTest, LinkCopiesTheSoundfieldOnlyAndTwoChannelFlagFollows) {
    TrackPannerFields& a = T(0)->si_Panner.tp;
    a.FadeCurvePara = 12;
    a.FadeLenght = 77;
    a.FadeOffset = 0.5f;
    a.SigmaKonstFlag = 1;
    a.SigmaConstLevel = -3;
    a.XSourcePositionStatic[0] = 111;
    // The first argument is the index of the track to copy from, here track 0.
    LinkSurroundSettings(0, pi_.get());
    const TrackPannerFields& b = T(1)->si_Panner.tp;
    EXPECT_EQ(b.FadeCurvePara, 12);
    EXPECT_EQ(b.FadeLenght, 77);
    EXPECT_EQ(b.FadeOffset, 0.5f);
    EXPECT_EQ(b.SigmaKonstFlag, 1);
    EXPECT_EQ(b.SigmaConstLevel, -3);
    EXPECT_EQ(b.XSourcePositionStatic[0], 500) << "positions stay";
    // The value 2 toggles: this call switches the track on, and the same call further down
    // switches it off again.
    SetTrackTwoChannelSurround(pi_.get(), T(1), 2);
    // The project flag is worked out from the tracks only in this call, so it has to follow each
    // change of a track.
    UpdateTwoChannelSurroundFlag(pi_.get());
    EXPECT_TRUE(pi_->pi_Flags & kProjectTwoChannelSurround);
    EXPECT_TRUE(T(1)->si_Rt.tr_Flags & 0x10000u) << "the render's matrix bit follows";
    SetTrackTwoChannelSurround(pi_.get(), T(1), 2);
    UpdateTwoChannelSurroundFlag(pi_.get());
    EXPECT_FALSE(pi_->pi_Flags & kProjectTwoChannelSurround);
}

}  // namespace
