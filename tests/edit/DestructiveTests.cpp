// Destructive processing of wave projects: the fade curve, the amplitude and inversion clamps,
// reverse, first difference, halving and doubling the sample data, the filters against sox's
// one-pole filters and the services; every range command undone back to the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "DSP/equalizers/EqDesign.h"
#include "core/FastMem.h"
#include "core/PlayListEntry.h"
#include "core/UserServices.h"
#include "edit/Destructive.h"
#include "edit/RemoveUnused.h"
#include "edit/WaveUndo.h"
#include "edit/RangeEdit.h"
#include "engine/render/GraphicData.h"
#include "support/WaitUntil.h"
#include "project/Envelopes.h"
#include "project/VipTestEnv.h"

using namespace edittest;

namespace {

// What the user would have been told.
struct Boxes : UserServices {
    // Texts of MessageBox and of TwoChoices in the order they were raised, so the size counts both
    // kinds together.
    std::vector<std::string> messages;
    // The object registers itself, and the destructor puts null in its place instead of the
    // services before it. A second Boxes made inside the life of a first would therefore leave
    // none registered when it ends.
    Boxes() { InstallUserServices(this); }
    ~Boxes() override { InstallUserServices(nullptr); }
    int32_t MessageBox(const char* text, uint32_t, int32_t) override {
        messages.emplace_back(text);
        return kIdOk;
    }
    // Questions are answered with 1 at once, so an edit that asks carries on without a user.
    int32_t TwoChoices(const char* text, int32_t, int32_t) override {
        messages.emplace_back(text);
        return 1;
    }
};

// Every test gets its own settings, folder and name counter. The folder is a member, so it
// outlives TearDown, which deletes the projects kept in it.
class DestructiveTest : public ::testing::Test {
protected:
    // The settings are in place before a test body makes its first project, and the edit flags are
    // reset so that nothing left by an earlier test counts.
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        settings_->Set("Factors/PhysicalUndoLevels", 10);
        ResetEditFlags();
    }
    // Projects go first, while the settings object still exists; the settings go last.
    void TearDown() override {
        viptest::DeleteAllProjekts();
        ResetEditFlags();
        settings_.reset();
    }
    // A project of one track holding exactly these values.
    ProjektInfo* Make(int32_t bits, int32_t channels, const std::vector<float>& values, bool ram = true) {
        // The counter keeps the names apart when one test makes several projects in the same
        // folder. The extension goes with the ram flag.
        const std::string name = "p" + std::to_string(count_++) + (ram ? ".RAP" : ".WAV");
        // The length is in frames, so the values must fill whole frames: 8 values in 2 channels
        // make 4 frames.
        ProjektInfo* pi = wavtest::MakeProject(folder_.path, name.c_str(), bits, channels, 1,
                                               int64_t(values.size()) / channels, ram);
        // If no project could be made, nothing is written and the caller gets the null.
        if (pi) WriteValues(Track(pi, 0), 0, values);
        return pi;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    int32_t count_ = 0;
};

TEST_F(DestructiveTest, FadeFollowsItsCurveAndReachesTheEndLevel) {
    // 0 % to 100 %, linear, over 4 samples: x 0, 0.25, 0.5, 0.75 (within the 1342177 scaling).
    ProjektInfo* pi = Make(16, 1, {10000, 10000, 10000, 10000});
    // No range is marked here, and the expected values below show that the fade then covers the
    // whole project.
    ASSERT_EQ(1, FadeWaveRange(pi, MakeFadeParams(0, 100, 0)));
    const std::vector<float> linear = TrackValues(Track(pi, 0));
    const float expected[] = {0, 2500, 5000, 7500};
    // The gain of sample i is i / 4, so the last one gets 10000 * 0.75 = 7500 and not the full
    // level. The tolerance of 1 takes up the scaling and the rounding to whole samples.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(linear[size_t(i)], expected[i], 1) << i;

    struct Case {
        const char* what;
        int32_t start, end, curve;
        bool flatStart;  // the first step smaller than the linear one
    };
    const Case cases[] = {
        {"fade-in, exponential: steep start", 0, 100, 100, false},
        {"fade-in, logarithmic: flat start", 0, 100, -100, true},
        {"fade-out with the curve of the dialog's Exp.: negated, flat start", 100, 0, 100, true},
        {"fade-out, log.: negated to exp., steep start", 100, 0, -100, false},
    };
    const int32_t n = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* p = Make(16, 1, std::vector<float>(n, 16000));
        ASSERT_EQ(1, FadeWaveRange(p, MakeFadeParams(c.start, c.end, c.curve)));
        const std::vector<float> v = TrackValues(Track(p, 0));
        // The step of a straight fade per sample: 16000 * 100 / 100 / 1000 = 16 for the fade-ins
        // and -16 for the fade-outs. The comparisons use absolute values because of that sign.
        const float linearStep = 16000.0f * float(c.end - c.start) / 100.0f / n;
        // Ten samples are taken together so that rounding weighs little. A straight fade moves 160
        // over them; a flat start must stay below 80 and a steep one must exceed 240.
        const float firstStep = v[10] - v[0];
        if (c.flatStart) EXPECT_LT(std::fabs(firstStep), std::fabs(linearStep * 10) * 0.5f);
        else EXPECT_GT(std::fabs(firstStep), std::fabs(linearStep * 10) * 1.5f);
        // The gain reaches the end level one step after the last sample; that step is at most three
        // linear steps.
        EXPECT_NEAR(v[n - 1], 16000.0f * c.end / 100.0f, 3.5f * std::fabs(linearStep)) << "ends at its level";
    }
    // The start of 250 stops at 200. It lies above the end, so this is a fade-out: the curve 300
    // is first held at 100 and then turned to -100.
    EXPECT_EQ(MakeFadeParams(250, -5, 300).fp_Start, 200 * kFadeUnit) << "levels clamped";
    EXPECT_EQ(MakeFadeParams(250, -5, 300).fp_Curve, -100) << "curve clamped, then negated";
}

TEST_F(DestructiveTest, FadeOfEveryFormatAndOfStereoFrames) {
    // 8-bit runs the integer form; float stereo gives both values of a frame one gain.
    ProjektInfo* p8 = Make(8, 1, std::vector<float>(64, 100));
    ASSERT_EQ(1, FadeWaveRange(p8, MakeFadeParams(0, 100, 0)));
    const std::vector<float> v8 = TrackValues(Track(p8, 0));
    EXPECT_EQ(v8[0], 0);
    // Sample i of 64 takes the gain i / 64: 100 * 32 / 64 = 50 here and 100 * 63 / 64 = 98.4 at
    // the last sample. The tolerance of 2 leaves room for the integer arithmetic.
    EXPECT_NEAR(v8[32], 50, 2);
    EXPECT_NEAR(v8[63], 98, 2);
    ProjektInfo* pf = Make(32, 2, std::vector<float>(8, 0.5f));
    ASSERT_EQ(1, FadeWaveRange(pf, MakeFadeParams(0, 100, 0)));
    const std::vector<float> vf = TrackValues(Track(pf, 0));
    for (int f = 0; f < 4; ++f) EXPECT_EQ(vf[size_t(2 * f)], vf[size_t(2 * f + 1)]) << f;
    // Value 6 is the left value of frame 3, the last of four, whose gain is 3 / 4. The gain counts
    // frames; counted in values it would be 6 / 8 here as well, which is why the loop above
    // compares both sides of each frame.
    EXPECT_NEAR(vf[6], 0.5f * 0.75f, 1e-6);
    EXPECT_GT(vf[4], 1.0f * 0) << "no clamping of floats needed";
}

TEST_F(DestructiveTest, AmplitudeAndInversionClampAtTheTrackLimits) {
    struct Case {
        const char* what;
        // For an inversion the number added to 10 is a mask of channels: 1 is left, 2 is right and
        // 3 is both, which the mono rows use too.
        int32_t bits, channels, op;  // op: +1/-1 amplitude, 10 + channels: inversion
        std::vector<float> in, out;
    };
    // The limits are those of the sample format: 20000 doubled is 40000 and is held at 32767, and
    // -32768 inverted would be 32768 and is held there too. Halving shifts rather than truncates,
    // so -3 becomes -2 while 3 becomes 1.
    const Case cases[] = {
        {"doubling clamps at the maximum", 16, 1, +1, {20000, -20000, 3}, {32767, -32768, 6}},
        {"halving rounds toward minus infinity", 16, 1, -1, {-3, 3, -32768}, {-2, 1, -16384}},
        {"8-bit doubling", 8, 1, +1, {100, -100, 5}, {127, -128, 10}},
        {"float doubling is not clamped", 32, 1, +1, {0.75f, -2}, {1.5f, -4}},
        {"inverting the minimum gives the maximum", 16, 1, 13, {-32768, 32767, 5}, {32767, -32767, -5}},
        {"8-bit minimum", 8, 1, 13, {-128, 0}, {127, 0}},
        {"stereo left only", 16, 2, 11, {1, 2, 3, 4}, {-1, 2, -3, 4}},
        {"stereo right only", 16, 2, 12, {1, 2, 3, 4}, {1, -2, 3, -4}},
        {"float", 32, 1, 13, {0.25f, -1}, {-0.25f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* pi = Make(c.bits, c.channels, c.in);
        // Codes above 10 go to InvertPhase with the 10 taken off, so 13 becomes the mask 3; +1 and
        // -1 go to ChangeAmplitude as they are.
        ASSERT_EQ(1, c.op > 10 ? InvertPhase(pi, c.op - 10) : ChangeAmplitude(pi, c.op));
        EXPECT_EQ(TrackValues(Track(pi, 0)), c.out);
    }
}

TEST_F(DestructiveTest, InversionOfOneChannelOfATwoTrackProject) {
    ProjektInfo* pi = wavtest::MakeProject(folder_.path, "two.RAP", 16, 1, 2, 3, true);
    WriteValues(Track(pi, 0), 0, {1, 2, 3});
    WriteValues(Track(pi, 1), 0, {4, 5, 6});
    // With two mono tracks the mask picks a track instead of a value within a frame: 2 inverts the
    // second track and leaves the first alone.
    ASSERT_EQ(1, InvertPhase(pi, 2));
    EXPECT_EQ(TrackValues(Track(pi, 0)), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(TrackValues(Track(pi, 1)), (std::vector<float>{-4, -5, -6}));
}

TEST_F(DestructiveTest, ReverseKeepsTheMiddleAndTheChannelsOfAFrame) {
    ProjektInfo* mono = Make(16, 1, {1, 2, 3, 4, 5});
    ASSERT_EQ(1, ReverseRange(mono));
    EXPECT_EQ(TrackValues(Track(mono, 0)), (std::vector<float>{5, 4, 3, 2, 1}));
    ProjektInfo* stereo = Make(16, 2, {1, -1, 2, -2, 3, -3});
    // The range is in frames and its right end is not part of it. From 1 to 3 it holds frames 1
    // and 2, which change places while frame 0 stays; left and right keep their order within each
    // frame.
    stereo->pi_RangeInfo.ri_Left = 1, stereo->pi_RangeInfo.ri_Right = 3;
    ASSERT_EQ(1, ReverseRange(stereo));
    EXPECT_EQ(TrackValues(Track(stereo, 0)), (std::vector<float>{1, -1, 3, -3, 2, -2}));
    // Longer than one chunk of the walk, odd length.
    std::vector<float> ramp(70001);
    // The ramp runs from -30000 to 29999 and then starts again, so it fits 16 bits. Neighbours
    // differ by at least 1, so a sample put one place off at the seam of two chunks shows.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(int32_t(i % 60000) - 30000);
    ProjektInfo* pi = Make(16, 1, ramp, false);
    ASSERT_EQ(1, ReverseRange(pi));
    std::vector<float> reversed(ramp.rbegin(), ramp.rend());
    EXPECT_EQ(TrackValues(Track(pi, 0)), reversed);
}

TEST_F(DestructiveTest, FirstDifferencePerChannelNeedsARange) {
    ProjektInfo* pi = Make(16, 2, {10, 100, 15, 90, 5, -32768, 0, 32767});
    {
        // The box lives only for the refused call; the accepted one below runs after its services
        // have been taken out again.
        Boxes user;
        EXPECT_EQ(0, DifferentiateRange(pi));
        EXPECT_EQ(1u, user.messages.size()) << "no range marked";
    }
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = 4;
    ASSERT_EQ(1, DifferentiateRange(pi));
    // Each value is reduced by the input value one frame earlier, not by the result already
    // written: the left side gives 15 - 10 = 5 and then 5 - 15 = -10. The first frame has no
    // predecessor and becomes 0. On the right, -32768 - 90 and 32767 + 32768 leave the 16-bit
    // range and are clamped.
    EXPECT_EQ(TrackValues(Track(pi, 0)), (std::vector<float>{0, 0, 5, -10, -10, -32768, -5, 32767}));
}

TEST_F(DestructiveTest, HalvingAndDoublingTheSampleData) {
    std::vector<float> in(1001 * 2);
    // The values lie between -1000 and 1000, so the sums of neighbours come out odd and even,
    // positive and negative, which puts the rounding to the test.
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(int32_t(i * 37 % 2001) - 1000);
    ProjektInfo* pi = Make(16, 2, in);
    pi->pi_RangeInfo.ri_Left = 100, pi->pi_RangeInfo.ri_Right = 301;
    ASSERT_EQ(1, HalveWaveSampleData(pi));
    // 1001 frames make 500 pairs, and the last frame has no partner and drops out. The range ends
    // are halved downwards too, 301 to 150.
    EXPECT_EQ(pi->pi_Length, 500);
    EXPECT_EQ(pi->pi_Rate, 22050);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 50);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 150);
    std::vector<float> half = TrackValues(Track(pi, 0));
    ASSERT_EQ(half.size(), 1000u);
    // Frame f is the mean of input frames 2f and 2f + 1 for each channel. The integer division
    // cuts toward zero, so a sum of -3 gives -1, whereas ChangeAmplitude turns -3 into -2.
    for (size_t f = 0; f < 500; ++f)
        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ(half[2 * f + c], float((int32_t(in[4 * f + c]) + int32_t(in[4 * f + 2 + c])) / 2)) << f;

    ASSERT_EQ(1, DoubleWaveSampleData(pi));
    EXPECT_EQ(pi->pi_Length, 1000);
    EXPECT_EQ(pi->pi_Rate, 44100);
    const std::vector<float> twice = TrackValues(Track(pi, 0));
    // Each halved frame k comes back unchanged as frame 2k + 1, and frame 2k before it is the mean
    // of halved frames k - 1 and k. The inserted value therefore comes before the frame, not after
    // it.
    for (size_t k = 0; k < 500; ++k)
        for (size_t c = 0; c < 2; ++c) {
            ASSERT_EQ(twice[2 * (2 * k + 1) + c], half[2 * k + c]) << k;
            // The first frame has none before it and stands in for its own predecessor, so the
            // first two doubled frames are equal.
            const float before = half[2 * (k ? k - 1 : 0) + c];
            ASSERT_EQ(twice[2 * (2 * k) + c], float((int32_t(before) + int32_t(half[2 * k + c])) / 2)) << k;
        }
    // Both steps undo back to the input, the rate with them.
    ASSERT_EQ(1, UndoHistUndo(pi));
    // The second undo takes back the halving, as the newest step is undone first.
    ASSERT_EQ(1, UndoHistUndo(pi));
    // The 1001st frame is back although halving had dropped it, so the undo has to rest on kept
    // data; computing backwards from 1000 frames could not give it.
    EXPECT_EQ(pi->pi_Length, 1001);
    EXPECT_EQ(pi->pi_Rate, 44100);
    EXPECT_EQ(TrackValues(Track(pi, 0)), in);
}

TEST_F(DestructiveTest, DoublingIsRefusedWhileAVirtualProjectPlaysTheProject) {
    ProjektInfo* pi = Make(16, 1, std::vector<float>(100, 7));
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "uses.VIP", kProjektVip, 1, 44100 * 200);
    // This one object, playing pi from 0 to 100, is what makes the project count as used.
    ASSERT_NE(nullptr, viptest::AddObject(viptest::TrackOf(vip, 0), 0, 100, 0, pi));
    Boxes user;
    EXPECT_EQ(0, DoubleWaveSampleData(pi));
    ASSERT_EQ(1u, user.messages.size());
    EXPECT_NE(user.messages[0].find("used by a virtual project"), std::string::npos);
    EXPECT_EQ(pi->pi_Length, 100);
    // A refusal must leave no undo step behind, or the next undo would take back an edit that
    // never took place.
    EXPECT_EQ(pi->pi_WaveUndoCount, 0);
}

TEST_F(DestructiveTest, HalvingAVirtualProjectHalvesItsWaveProjectsAndObjects) {
    ProjektInfo* pi = Make(16, 1, std::vector<float>(44100, 7));
    ProjektInfo* vip = viptest::MakeProjekt(folder_.path, "uses.VIP", kProjektVip, 1, 44100 * 200);
    ProjektInfo* other = viptest::MakeProjekt(folder_.path, "other.VIP", kProjektVip, 1, 44100 * 200);
    // The numbers are the start and end on the track and then the start in the source. Both
    // objects play the same wave project from different virtual projects.
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip, 0), 1000, 21000, 4000, pi);
    PlayListEntry* p = viptest::AddObject(viptest::TrackOf(other, 0), 3000, 5000, 100, pi);
    ASSERT_TRUE(o && p);
    SampleInfo* track = viptest::TrackOf(vip, 0);
    // The odd position shows the rounding: 30001 / 2 is cut to 15000.
    RubberListEntry* point = AddEnvelopePoint(track, 30001, 100, 0, 0, 1);
    ASSERT_NE(point, nullptr);
    // The call names one virtual project but reaches further: the wave project it plays is halved
    // as well, and so every object playing that wave must have its positions halved, or it would
    // play the wrong place.
    ASSERT_EQ(1, HalveVipSampleData(vip));
    EXPECT_EQ(point->rle_Position, 15000) << "the envelope points follow the positions";
    EXPECT_EQ(pi->pi_Length, 22050);
    EXPECT_EQ(pi->pi_Rate, 22050);
    EXPECT_EQ(vip->pi_Length, 44100 * 100);
    EXPECT_EQ(vip->pi_Rate, 22050);
    EXPECT_EQ(o->ple_StartZeit, 500);
    EXPECT_EQ(o->ple_SourceStart, 2000);
    EXPECT_EQ(p->ple_StartZeit, 1500) << "the objects of another VIP playing it too";
}

TEST_F(DestructiveTest, AmplitudeOnAWaveViewScalesTheObjectsInTheRange) {
    ProjektInfo* pi = Make(16, 1, std::vector<float>(20000, 7));
    ProjektInfo* view = viptest::MakeProjekt(folder_.path, "view.VIP", kProjektVip, 1, 20000);
    // This flag makes the project a view of a wave, and ChangeAmplitude then works on the volumes
    // of its objects instead of on samples.
    view->pi_State |= kPsVipView;
    PlayListEntry* o = viptest::AddObject(viptest::TrackOf(view, 0), 0, 20000, 0, pi);
    ASSERT_NE(o, nullptr);
    // The volume is set by hand so that the doubled value is known exactly: 2 * 65535 = 131070.
    o->ple_Volume = 65535;
    view->pi_RangeInfo.ri_Left = 5000, view->pi_RangeInfo.ri_Right = 8000;
    const int32_t copies = view->pi_UndoCount;
    ASSERT_EQ(1, ChangeAmplitude(view, 1));
    struct Part {
        int32_t start, end, volume;
    };
    std::vector<Part> parts;
    // The parts are gathered in list order, which the checks below take to be the order in time.
    for (ListNode* n = ListFirst(&viptest::TrackOf(view, 0)->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(n);
        parts.push_back({e->ple_StartZeit, e->ple_EndZeit, e->ple_Volume});
    }
    // The one object is cut at both range ends, giving 0 to 5000, 5000 to 8000 and 8000 to 20000.
    // Only the middle part gets the new volume.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1].start, 5000);
    EXPECT_EQ(parts[1].end, 8000);
    EXPECT_EQ(parts[1].volume, 131070);
    EXPECT_EQ(parts[0].volume, 65535);
    EXPECT_EQ(parts[2].volume, 65535);
    EXPECT_EQ(TrackValues(Track(pi, 0)), std::vector<float>(20000, 7)) << "no sample data changes";
    EXPECT_GT(view->pi_UndoCount, copies) << "an Effect undo copy";
}

TEST_F(DestructiveTest, EveryRangeCommandUndoesToTheInput) {
    std::vector<float> in(50000 * 2);
    std::mt19937 rng(7);
    // The seed is fixed, so every run sees the same values from -30000 to 29999.
    for (float& v : in) v = float(int32_t(rng() % 60000) - 30000);
    struct Op {
        const char* what;
        int32_t (*run)(ProjektInfo*);
    };
    // Some of these commands lose information: doubling clamps everything above 16383, for
    // instance. Only an undo that restores the old samples can pass for all of them.
    const Op ops[] = {
        {"fade", [](ProjektInfo* p) { return FadeWaveRange(p, MakeFadeParams(100, 30, 50)); }},
        {"double amplitude", [](ProjektInfo* p) { return ChangeAmplitude(p, 1); }},
        {"halve amplitude", [](ProjektInfo* p) { return ChangeAmplitude(p, -1); }},
        {"invert", [](ProjektInfo* p) { return InvertPhase(p, 3); }},
        {"reverse", [](ProjektInfo* p) { return ReverseRange(p); }},
        {"difference", [](ProjektInfo* p) { return DifferentiateRange(p); }},
        {"filters", [](ProjektInfo* p) { return FilterWaveRange(p, {2000, 500, 3000, 200, 7}); }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        ProjektInfo* pi = Make(16, 2, in, false);
        // The range leaves frames untouched on both sides; the check below covers those in front
        // of it.
        pi->pi_RangeInfo.ri_Left = 1000, pi->pi_RangeInfo.ri_Right = 45000;
        ASSERT_EQ(1, op.run(pi));
        const std::vector<float> changed = TrackValues(Track(pi, 0));
        // Without this a command that did nothing would pass the undo check as well.
        EXPECT_NE(changed, in);
        // The range starts at frame 1000, which in stereo is value 2000.
        EXPECT_EQ(std::vector<float>(changed.begin(), changed.begin() + 2000),
                  std::vector<float>(in.begin(), in.begin() + 2000)) << "outside the range unchanged";
        ASSERT_EQ(1, UndoHistUndo(pi));
        EXPECT_EQ(TrackValues(Track(pi, 0)), in);
    }
}

TEST_F(DestructiveTest, AbortedUndoCopyChangesNothing) {
    ProjektInfo* pi = Make(16, 1, std::vector<float>(200000, 1000), false);
    {
        // The abort is in force only in this block, so the checks after it run normally.
        EscapeAfter escape(1);
        EXPECT_EQ(0, ChangeAmplitude(pi, 1));
    }
    // The flag has to be back at 1, or the next long operation would see itself aborted at once.
    EXPECT_EQ(ContinueProcessing, 1);
    const std::vector<float> v = TrackValues(Track(pi, 0));
    EXPECT_EQ(v, std::vector<float>(200000, 1000));
}

TEST_F(DestructiveTest, ServicesAverageAndMix) {
    ProjektInfo* pi = wavtest::MakeProject(folder_.path, "two.RAP", 16, 1, 2, 4, true);
    WriteValues(Track(pi, 0), 0, {100, -7, 32767, 0});
    WriteValues(Track(pi, 1), 0, {300, 0, 32767, 5});
    AverageTrackIntoTrack(Track(pi, 0), Track(pi, 1), 0, 4);
    // The second track receives the result: (100 + 300) >> 1 = 200 and (0 + 5) >> 1 = 2. The shift
    // rounds down, so (-7 + 0) >> 1 is -4. The first track keeps its values, which the mix below
    // uses again.
    EXPECT_EQ(TrackValues(Track(pi, 1)), (std::vector<float>{200, -4, 32767, 2})) << "(s + t) >> 1";
    MixSampleInto(Track(pi, 0), Track(pi, 1), 1, 0, 3);
    // Three samples from position 1 of the first track are added at position 0 of the second: 200
    // - 7 = 193, -4 + 32767 = 32763 and 32767 + 0. The fourth sample lies past the count and stays
    // 2.
    EXPECT_EQ(TrackValues(Track(pi, 1)), (std::vector<float>{193, 32763, 32767, 2})) << "clamped sums";
}

// ---- the filters against sox ----

double ToneLevelDb(const std::vector<float>& v, int32_t channels, int32_t channel, double freq, double rate,
                   size_t skip) {
    // The signal is correlated with a cosine and a sine of the wanted frequency, and the root of
    // the squares makes the result independent of the phase.
    double re = 0, im = 0;
    size_t n = 0;
    // The skip is in frames and passes over the start, where a filter is still settling. The phase
    // uses the absolute frame number, and n counts just the frames that were summed.
    for (size_t i = skip; i * channels + channel < v.size(); ++i, ++n) {
        const double w = 2 * M_PI * freq * double(i) / rate;
        re += v[i * channels + channel] * std::cos(w);
        im += v[i * channels + channel] * std::sin(w);
    }
    // Twice the magnitude over the frame count is the amplitude of the tone, so 6000 reads as
    // about 75.6 dB. The small addend keeps the logarithm finite for silence.
    return 20 * std::log10(2 * std::sqrt(re * re + im * im) / double(n) + 1e-12);
}

std::vector<float> Tones(const std::vector<double>& freqs, double amplitude, int32_t frames, int32_t channels,
                         double rate) {
    std::vector<float> v(size_t(frames * channels));
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c) {
            double s = 0;
            // The channel number is added to the phase in radians, so left and right differ and a
            // filter that mixed up their histories would show.
            for (double f : freqs) s += amplitude * std::sin(2 * M_PI * f * i / rate + c);
            v[size_t(i * channels + c)] = float(std::round(s));
        }
    return v;
}

TEST_F(DestructiveTest, OnePoleFiltersMatchSoxAndMeetTheirFrequency) {
    const double rate = 44100;
    // Four tones of 6000 add up to 24000 at most and fit 16 bits. The 39690 frames measured after
    // the skip are 0.9 seconds, whole periods of each tone, so the tones do not disturb each
    // other's level.
    const std::vector<double> freqs = {100, 1000, 4000, 12000};
    const int32_t frames = 44100;
    const std::vector<float> in = Tones(freqs, 6000, frames, 2, rate);
    std::vector<double> asDouble(in.begin(), in.end());
    for (double& d : asDouble) d /= 32768.0;
    const std::string src = folder_.path + "/tones.wav";
    ASSERT_TRUE(wavtest::WriteWithSndfile(src, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, asDouble));
    struct Case {
        const char* what;
        int32_t active;
        double frequency;
        const char* sox;
    };
    const Case cases[] = {
        {"low-pass 1000 Hz", kPassLow, 1000, "lowpass -1 1000"},
        {"low-pass 4000 Hz", kPassLow, 4000, "lowpass -1 4000"},
        {"high-pass 1000 Hz", kPassHigh, 1000, "highpass -1 1000"},
        {"high-pass 4000 Hz", kPassHigh, 4000, "highpass -1 4000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* pi = Make(16, 2, in);
        pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = frames;
        // The third and fourth values both take the tested frequency, so one line serves the
        // low-pass and the high-pass rows; the last value selects the filter.
        FilterParams params{2000, 1000, c.frequency, c.frequency, c.active};
        ASSERT_EQ(1, FilterWaveRange(pi, params));
        const std::vector<float> ours = TrackValues(Track(pi, 0));
        const std::string out = folder_.path + "/sox.wav";
        // The option -D turns off sox's dither, which would add noise to the reference. The test
        // needs sox on the path, and a failing call stops it here.
        ASSERT_EQ(0, std::system(("sox -D '" + src + "' '" + out + "' " + c.sox).c_str()));
        const wavtest::SndfileView sox = wavtest::ReadWithSndfile(out);
        ASSERT_TRUE(sox.opened);
        std::vector<float> theirs(sox.ints.size());
        // libsndfile gives 16-bit samples in the upper half of a 32-bit integer; the shift brings
        // them back to the scale of our values.
        for (size_t i = 0; i < theirs.size(); ++i) theirs[i] = float(sox.ints[i] >> 16);
        for (double f : freqs)
            for (int32_t ch = 0; ch < 2; ++ch) {
                const double a = ToneLevelDb(ours, 2, ch, f, rate, 4410), b = ToneLevelDb(theirs, 2, ch, f, rate, 4410);
                EXPECT_NEAR(a, b, 0.5) << f << " Hz, channel " << ch;
            }
        // -3 dB at the chosen frequency, unity far in the pass band.
        const double input = ToneLevelDb(in, 2, 0, c.frequency, rate, 4410);
        // A one-pole filter passes 1 / sqrt(2) of the amplitude at its frequency, which is -3.01
        // dB. The level of the input is taken off, so only the gain is compared.
        EXPECT_NEAR(ToneLevelDb(ours, 2, 0, c.frequency, rate, 4410) - input, -3.01, 0.1);
        const double pass = c.active == kPassLow ? 100 : 12000;
        EXPECT_NEAR(ToneLevelDb(ours, 2, 0, pass, rate, 4410) - ToneLevelDb(in, 2, 0, pass, rate, 4410), 0, 0.5);
    }
}

TEST_F(DestructiveTest, FloatTracksAreFilteredAndTheBandPassPassesItsCentre) {
    const double rate = 44100;
    std::vector<float> in = Tones({200, 2000, 15000}, 0.2, 22050, 1, rate);
    // Tones rounds to whole numbers, which would leave nothing but -1, 0 and 1 at this level. The
    // values are therefore set again without rounding, and only the size of the vector is kept.
    for (size_t i = 0; i < in.size(); ++i) in[i] = float(0.2 * (std::sin(2 * M_PI * 200 * double(i) / rate) +
                                                               std::sin(2 * M_PI * 2000 * double(i) / rate) +
                                                               std::sin(2 * M_PI * 15000 * double(i) / rate)));
    ProjektInfo* pi = Make(32, 1, in);
    pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = 22050;
    ASSERT_EQ(1, FilterWaveRange(pi, {2000, 300, 4000, 1000, kPassLow}));
    const std::vector<float> low = TrackValues(Track(pi, 0));
    EXPECT_LT(ToneLevelDb(low, 1, 0, 15000, rate, 2000) - ToneLevelDb(in, 1, 0, 15000, rate, 2000), -6);
    // The low-pass is undone first, so that the band-pass works on the same input and not on the
    // filtered one.
    ASSERT_EQ(1, UndoHistUndo(pi));
    ASSERT_EQ(1, FilterWaveRange(pi, {2000, 300, 4000, 1000, kPassBand}));
    const std::vector<float> band = TrackValues(Track(pi, 0));
    const double centre = ToneLevelDb(band, 1, 0, 2000, rate, 4000), outside = ToneLevelDb(band, 1, 0, 200, rate, 4000);
    EXPECT_GT(centre - outside, 10) << "the band-pass keeps its centre above the rest";
}

// An edit of sample data waits while the overview thread works on the project, and changes
// the data only once the thread has left it.
TEST_F(DestructiveTest, EditsWaitUntilTheOverviewThreadLeavesTheProject) {
    struct Case {
        const char* what;
        int32_t (*edit)(ProjektInfo*);
    };
    const Case cases[] = {
        {"zero", [](ProjektInfo* pi) { return ZeroRange(pi, 0); }},
        {"invert", [](ProjektInfo* pi) { return InvertPhase(pi, 3); }},
        {"amplitude", [](ProjektInfo* pi) { return ChangeAmplitude(pi, -6); }},
        {"delete", [](ProjektInfo* pi) { return DeleteRange(pi, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<float> before(64, 1000);
        ProjektInfo* pi = Make(16, 1, before);
        pi->pi_RangeInfo.ri_Left = 0, pi->pi_RangeInfo.ri_Right = 64;
        // The project is marked busy before the editor thread starts; otherwise the edit could
        // slip through before there was anything to wait for.
        SetGraphicDataBusy(pi, true);
        std::thread editor([&] { c.edit(pi); });
        // A waiter present means the edit has reached its wait. Without this the check below could
        // pass merely because the thread had not started yet.
        ASSERT_TRUE(kortest::WaitUntil([] { return GraphicDataWaiterPresent() != 0; }));
        EXPECT_EQ(TrackValues(Track(pi, 0)), before) << "changed while the thread held the project";
        // The mark must go before the join: the editor waits for it, and joining first would block
        // both for good.
        SetGraphicDataBusy(pi, false);
        editor.join();
        EXPECT_NE(TrackValues(Track(pi, 0)), before);
        // The next case relies on this: a waiter left over would satisfy its WaitUntil before its
        // own edit had come to wait.
        EXPECT_EQ(GraphicDataWaiterPresent(), 0);
    }
}

}  // namespace

namespace {

// One peak band of the design table run value by value as its recursion goes; lanes alternate.
std::vector<float> PeakChain(const EqBandFilter& designed, const std::vector<float>& in, int32_t lanes) {
    // A copy is run, so the caller's block keeps its history and can start a second chain from the
    // same state.
    EqBandFilter f = designed;
    std::vector<float> out;
    for (size_t i = 0; i < in.size(); ++i) {
        // In stereo the odd values are right ones. Each side has its own history of two inputs and
        // two outputs, picked by the references below.
        const bool right = lanes == 2 && (i & 1);
        float& x1 = right ? f.eq_XR1 : f.eq_XL1;
        float& x2 = right ? f.eq_XR2 : f.eq_XL2;
        float& y1 = right ? f.eq_YR1 : f.eq_YL1;
        float& y2 = right ? f.eq_YR2 : f.eq_YL2;
        const float u = f.eq_InGain * in[i];
        // This is a second-order all-pass section: the coefficients of the outputs are those of
        // the inputs in reverse order. Results are compared for equality, so regrouping the terms
        // could change the last bits and fail the test.
        const float a = f.eq_A * u + f.eq_B * x1 + x2 - f.eq_B * y1 - f.eq_A * y2;
        // The older value is overwritten first; the other way round x1 and x2 would both hold the
        // new input. Tiny outputs are stored as 0, so the recursion does not run on in denormal
        // numbers.
        x2 = x1, x1 = u, y2 = y1, y1 = std::fabs(a) <= 1e-30f ? 0.0f : a;
        // The output blends the difference and the sum of input and all-pass. Where the all-pass
        // returns its input unchanged, as for a constant signal, the difference vanishes and the
        // sum weight alone sets the level.
        out.push_back((u - a) * f.eq_DiffWeight + (u + a) * f.eq_SumWeight);
    }
    return out;
}

// The design table's runner: offline it writes the designed chain's output over the range
// ("Filtering"), with no bands at 0 dB it leaves the destination alone, and the preview gives the
// table's preview values clamped to 16 bits.
TEST_F(DestructiveTest, TheEqualizerRunnerFiltersOfflineAndPreviews) {
    // A count of values, not of frames: 3000 stereo frames.
    constexpr int32_t kValues = 2 * 3000;
    std::vector<float> in(kValues);
    for (int32_t i = 0; i < kValues; ++i) in[size_t(i)] = 0.6f * float(std::sin(0.05 * (i / 2) + (i & 1)));
    ProjektInfo* src = Make(32, 2, in);
    ProjektInfo* dst = Make(32, 2, std::vector<float>(kValues, 0.25f));
    ASSERT_TRUE(src && dst);
    // The runner gets no bands as arguments and takes them from this shared table, so the test
    // sets the fields it depends on itself.
    EqDesignTable& t = EqTable();
    t.count = 0, t.bypass = 0, t.volumeDb = 0.0f, t.volume = 1.0f;
    EXPECT_EQ(RunEqBands(Track(src, 0), Track(dst, 0), 0, kValues, 0, 0, 0, nullptr, 1), 0);
    EXPECT_EQ(TrackValues(Track(dst, 0)), std::vector<float>(kValues, 0.25f)) << "no bands, 0 dB: untouched";

    t.count = 1;
    t.types[0] = 0;
    t.bands[0] = EqBandDesign{1000.0f, 500.0f, 9.0f, 0, 0, 0, 0};
    DesignEqTable(44100);
    LoadEqFilterBlocks(1);
    // The block is copied before the run, so that it holds the coefficients with the history just
    // loaded and not the one the run leaves behind.
    const EqBandFilter designed = EqTableBlocks()[0];
    ASSERT_EQ(RunEqBands(Track(src, 0), Track(dst, 0), 0, kValues, 0, 0, 0, nullptr, 1), kValues);
    EXPECT_EQ(TrackValues(Track(dst, 0)), PeakChain(designed, in, 2));

    std::vector<int16_t> preview(400, 7);
    // Position and count are in values. An even position starts on a left value, which keeps the
    // sides in step with PeakChain.
    t.previewPosition = 1000, t.previewCount = 300;
    ASSERT_EQ(RunEqBands(Track(src, 0), nullptr, 0, 0, 0, 0, 0, preview.data(), 1), 300);
    const std::vector<float> from(in.begin() + 1000, in.begin() + 1300);
    // The expected chain starts from the freshly loaded block, so the preview must not carry on
    // with the history of the offline run.
    const std::vector<float> want = PeakChain(designed, from, 2);
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(preview[i], int16_t(std::clamp(want[i] * 32768.0f, -32768.0f, 32767.0f))) << i;
    // The buffer is longer than the preview and filled with 7, so a write past the 300 values
    // would show here.
    EXPECT_EQ(preview[300], 7) << "nothing past the count";
}

}  // namespace
