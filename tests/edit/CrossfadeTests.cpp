// Crossfades between overlapping objects: the fade gains against the values playback applies,
// the shape helpers, finding the crossfade, removing it, the material check and the guard
// copies of an editor run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/SettingsService.h"
#include "edit/Crossfade.h"
#include "engine/render/VipObjects.h"
#include "project/ObjectValues.h"
#include "project/VipTestEnv.h"

namespace {

// A bare object at [1000, 5000) with fades of 1000 frames each way.
PlayListEntry Faded(int16_t inShape, int16_t outShape, bool cosine) {
    PlayListEntry o{};
    o.ple_StartZeit = 1000;
    o.ple_EndZeit = o.ple_AltEnd = 5000;
    // The alternative lengths and end are set along with the normal ones because the gain
    // functions read the alternative values.
    o.ple_FadeIn = o.ple_AltFadeIn = 1000;
    o.ple_FadeOut = o.ple_AltFadeOut = 1000;
    o.ple_FadeInShape = inShape;
    o.ple_FadeOutShape = outShape;
    o.ple_Volume = 65535;
    if (cosine) o.ple_Flags |= kXfInCosine | kXfOutCosine;
    return o;
}

TEST(FadeGains, TableOfShapes) {
    // One row gives both gains at the same fraction of the fade. Shapes between the extremes blend
    // with the straight line: at x = 0.5, shape 50 lies halfway between 0.5 and 0.75, which is
    // 0.625.
    struct Case {
        int16_t shape;
        bool cosine;
        double x, in, out;  // x of the fade; the fade-in gain there and the fade-out gain at y = x
    };
    // About 0.1464, from (1 - 0.7071) / 2. With the cosine, shape 100 gives 0.1464 in and 0.8536
    // out, and shape -100 gives 0.3536 and 0.6464. Each pair adds up to 1.
    const double c25 = (1 - std::cos(3.1415925 * 0.25)) / 2;
    const Case cases[] = {
        {0, false, 0.25, 0.25, 0.75},    {0, true, 0.25, 0.25, 0.75},       // straight either way
        {100, false, 0.25, 0.4375, 0.9375}, {-100, false, 0.25, 0.0625, 0.5625},  // 2x-x², x² / 1-y², (1-y)²
        {100, false, 0.5, 0.75, 0.75},  {-100, false, 0.75, 0.5625, 0.0625},
        {100, true, 0.25, c25, 1 - c25}, {100, true, 0.5, 0.5, 0.5},     // raised cosine
        {-100, true, 0.25, 0.5 - c25, 0.5 + c25},
        {50, false, 0.5, 0.625, 0.625},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << (c.cosine ? " cos" : "") << " x " << c.x);
        const PlayListEntry o = Faded(c.shape, c.shape, c.cosine);
        EXPECT_NEAR(FadeInGain(&o, 1000 * c.x), c.in, 1e-6);
        // Positions count from the object's start. The object is 4000 frames long and its fade-out
        // takes 1000, so the fade-out begins at 3000.
        EXPECT_NEAR(FadeOutGain(&o, 3000 + 1000 * c.x), c.out, 1e-6);
    }
    const PlayListEntry o = Faded(100, 100, false);
    // Outside the fade the gain is held at its end value: silence before the object starts, full
    // level from the fade's last frame on.
    EXPECT_EQ(FadeInGain(&o, -1), 0.0);
    EXPECT_EQ(FadeInGain(&o, 1000), 1.0);
    EXPECT_EQ(FadeOutGain(&o, 3000), 1.0) << "before the fade-out";
    EXPECT_EQ(FadeOutGain(&o, 4000), 0.0) << "at the alternative end";
    PlayListEntry none = Faded(100, 100, false);
    // The normal lengths stay at 1000, so a gain of 1 shows that the alternative ones decide. A
    // fade of zero length must give full level right from the first frame and up to the last,
    // without dividing by the length.
    none.ple_AltFadeIn = none.ple_AltFadeOut = 0;
    EXPECT_EQ(FadeInGain(&none, 0), 1.0);
    EXPECT_EQ(FadeOutGain(&none, 3999), 1.0);
    // The track painter's question counts the fade-out back from the end.
    EXPECT_DOUBLE_EQ(FadeGainAtDistance(&o, 1, 250, 1000), FadeOutGain(&o, 3750));
}

// What the editor shows is what playback does: the float mix of a block of ones.
TEST(FadeGains, EqualPlaybackGains) {
    // 37 and -60 check the blending between the straight line and the full curves, where the
    // editor and playback could drift apart unnoticed.
    for (const int16_t shape : {0, 100, -100, 37, -60})
        for (const bool cosine : {false, true}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << (cosine ? " cos" : ""));
            PlayListEntry o = Faded(shape, shape, cosine);
            // Two interleaved channels of 1000 frames. As the input is all ones, each sample holds
            // the applied gain itself after the call.
            std::vector<float> in(2 * 1000, 1.0f), out(2 * 1000, 1.0f);
            ApplyFadeIn(&o, in.data(), 0, 1000, 1000, 1);
            ApplyFadeOut(&o, out.data(), 0, 1000, 1000, 1);
            // Steps of 37 end exactly on frame 999, so the first and the last frame of the fade
            // are both compared.
            for (int32_t i = 0; i < 1000; i += 37) {
                EXPECT_NEAR(in[2 * i], FadeInGain(&o, i), 1e-6) << i;
                // The block's first frame is the start of the fade-out, which is frame 3000 of the
                // object.
                EXPECT_NEAR(out[2 * i], FadeOutGain(&o, 3000 + i), 1e-6) << i;
            }
        }
}

TEST(FadeGains, ShapeHelpers) {
    // The curve's end points are fixed whatever the bend, so a fade still starts at 0 and ends at
    // 1.
    EXPECT_EQ(ExpRatio(0, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(ExpRatio(1, 0.5), 1.0);
    // Up to 100 the shape is the percentage of the way to the target: 0.2 + 0.6 * 0.5 = 0.5. A
    // negative shape moves away from it: 0.2 - 0.3 = -0.1, which is then clamped.
    EXPECT_DOUBLE_EQ(ShapeFadeValue(0.2, 0.8, 50), 0.5);
    EXPECT_DOUBLE_EQ(ShapeFadeValue(0.2, 0.8, 0), 0.2);
    EXPECT_DOUBLE_EQ(ShapeFadeValue(0.2, 0.8, -50), 0.0) << "clamped at 0";
    // Above 100 the value is bent further towards the target, never outside 0..1.
    const double bent = ShapeFadeValue(0.2, 0.8, 150);
    // The part above 100 becomes the bend: (150 - 100) / 100 = 0.5.
    EXPECT_DOUBLE_EQ(bent, BendFadeValue(0.2, 0.8, 0.5));
    EXPECT_GT(bent, 0.2);
    EXPECT_LE(bent, 1.0);
    EXPECT_DOUBLE_EQ(BendFadeValue(0.3, 0.6, 0), 0.6) << "no bend keeps the value";
}

// Calls the crossfade functions directly on a small project, without a dialog. Selecting the edges
// comes first in most tests, since applying and moving work on the edges selected before.
class CrossfadeOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        // Starts from the default services, so a setting patched by an earlier test has no
        // influence here.
        kortest::ResetServices();
        source_ = viptest::MakeProjekt(folder_.path, "src.RAP", kProjektWave, 1, 44100 * 30);
        vip_ = viptest::MakeProjekt(folder_.path, "xf.VIP", kProjektVip, 2, 44100 * 240);
        ASSERT_NE(source_, nullptr);
        ASSERT_NE(vip_, nullptr);
        vip_->pi_AutoFades = 0;
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // Adds an object whose alternative fades equal its normal ones. The project owns the object.
    // After an undo copy has been restored, look it up again instead of using the returned
    // pointer.
    PlayListEntry* Add(int32_t track, int32_t start, int32_t end, int32_t sourceStart, int32_t fadeIn, int32_t fadeOut) {
        PlayListEntry* o = viptest::AddObject(viptest::TrackOf(vip_, track), start, end, sourceStart, source_);
        o->ple_FadeIn = o->ple_AltFadeIn = fadeIn;
        o->ple_FadeOut = o->ple_AltFadeOut = fadeOut;
        ObjectChanged(o, 0x30, 0x20000);
        return o;
    }
    // Marks the range in which crossfades are searched. Both track numbers are included: 0, 0
    // means the first track alone and 0, 1 the first two.
    void Mark(int32_t a, int32_t b, int32_t t0, int32_t t1) {
        vip_->pi_RangeInfo.ri_Left = a, vip_->pi_RangeInfo.ri_Right = b;
        vip_->pi_RangeInfo.ri_StartChannel = t0, vip_->pi_RangeInfo.ri_EndChannel = t1;
    }
    edittest::Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
};

TEST_F(CrossfadeOpsTest, FindsThePairOffAndBack) {
    // A 1000-frame crossfade from 5000; the earlier object was selected.
    PlayListEntry* a = Add(0, 0, 6000, 1000, 0, 1000);
    PlayListEntry* b = Add(0, 5000, 10000, 20000, 1000, 0);
    PlayListEntry* other = Add(1, 0, 3000, 0, 0, 0);
    a->ple_Flags |= kPleSelected;
    // The hot spot counts from the object's start, so this one lies at 5800 on the time line.
    b->ple_HotSpot = 800;
    Mark(5200, 5800, 0, 0);
    PlayListEntry* in = nullptr;
    PlayListEntry* out = nullptr;
    // The result counts the selected edges: one fade-in and one fade-out.
    EXPECT_EQ(SelectCrossfadeEdges(vip_, &in, &out, 0), 2);
    EXPECT_EQ(in, b);
    EXPECT_EQ(out, a);
    // The object's own selection is remembered next to its edge, so that ResetCrossfadeEdges can
    // restore it. The later object was not selected and carries just its edge.
    EXPECT_EQ(CrossfadeEdges(a), kEdgeFadeOut | kEdgeWasSelected);
    EXPECT_EQ(CrossfadeEdges(b), kEdgeFadeIn);
    EXPECT_EQ(CrossfadeEdges(other), 0u);
    EXPECT_FALSE(SelectObjectEdge(a, kEdgeFadeIn)) << "one object never holds both edges";
    EXPECT_TRUE(CrossfadeMaterialAvailable(vip_, b));

    // Takes the start and length of the crossfade and cuts at the middle: 5000 + 1000 / 2 = 5500.
    RemoveCrossfade(vip_, 5000, 1000);
    EXPECT_EQ(a->ple_EndZeit, 5500);
    EXPECT_EQ(a->ple_SourceEnd, 1000 + 5500);
    EXPECT_EQ(a->ple_FadeOut, 0);
    EXPECT_EQ(b->ple_StartZeit, 5500);
    // The source start moves by the same 500 frames as the object's start, so the audio keeps its
    // place on the time line.
    EXPECT_EQ(b->ple_SourceStart, 20500);
    EXPECT_EQ(b->ple_FadeIn, 0);
    // 800 - 500 = 300, which leaves the hot spot at 5800 although the object now starts later.
    EXPECT_EQ(b->ple_HotSpot, 300);
    EXPECT_FALSE(b->ple_Flags & kXfActive);

    ResetCrossfadeEdges(vip_);
    EXPECT_EQ(CrossfadeEdges(a) | CrossfadeEdges(b), 0u);
    EXPECT_TRUE(a->ple_Flags & kPleSelected) << "the selection parked during the run comes back";
    EXPECT_FALSE(b->ple_Flags & kPleSelected);
}

TEST_F(CrossfadeOpsTest, AmbiguousRangeFallsBackToTheSelection) {
    // Two crossfades at different places inside the range: only the selected object counts.
    Add(0, 0, 6000, 0, 0, 1000);
    PlayListEntry* b = Add(0, 5000, 10000, 0, 1000, 0);
    Add(1, 0, 7000, 0, 0, 1000);
    Add(1, 6000, 9000, 0, 1000, 0);
    // Without this flag nothing would tell the crossfade at 5000 on the first track from the one
    // at 6000 on the second.
    b->ple_Flags |= kPleSelected;
    Mark(4000, 8000, 0, 1);
    PlayListEntry* in = nullptr;
    PlayListEntry* out = nullptr;
    EXPECT_EQ(SelectCrossfadeEdges(vip_, &in, &out, 0), 2);
    EXPECT_EQ(in, b);
    EXPECT_EQ(out, viptest::ObjectOf(viptest::TrackOf(vip_, 0), 0)) << "paired with its overlapping predecessor";
}

TEST_F(CrossfadeOpsTest, ShortSourcePreventsTheCrossfade) {
    // The earlier object ends at its source's end, 1000 frames before the later one starts.
    const int32_t length = source_->pi_Length;
    // The object uses the last 4000 frames of its source, so it cannot be extended to reach the
    // later one.
    PlayListEntry* a = Add(0, 0, 4000, length - 4000, 0, 1000);
    PlayListEntry* b = Add(0, 5000, 10000, 0, 1000, 0);
    Mark(3500, 5500, 0, 0);
    PlayListEntry* in = nullptr;
    PlayListEntry* out = nullptr;
    SelectCrossfadeEdges(vip_, &in, &out, 0);
    EXPECT_EQ(in, b);
    EXPECT_EQ(out, nullptr) << "no overlap: only the fade-in side is edited";
    // The fade-out edge is still selected although no partner was returned, so a null out pointer
    // does not mean that the earlier object is untouched.
    EXPECT_TRUE(CrossfadeEdges(a) & kEdgeFadeOut);
    EXPECT_FALSE(CrossfadeMaterialAvailable(vip_, b));
    a->ple_Flags |= kPleLoop;
    EXPECT_TRUE(CrossfadeMaterialAvailable(vip_, b)) << "a loop always has material";
}

TEST_F(CrossfadeOpsTest, ShapesAndLengthGoIntoTheSelectedEdges) {
    PlayListEntry* a = Add(0, 0, 6000, 1000, 0, 1000);
    PlayListEntry* b = Add(0, 5000, 10000, 20000, 1000, 0);
    Mark(5200, 5800, 0, 0);
    // The two result pointers are optional. The selection itself is kept in the objects, where the
    // following calls find it.
    SelectCrossfadeEdges(vip_, nullptr, nullptr, 0);
    // The order is fade-in shape, fade-out shape, fade-in cosine, fade-out cosine.
    const CrossfadeShapes shapes{100, -100, 1, 0};
    // Both lengths equal the present ones, so nothing moves and the result is 0. The shapes, the
    // cosine flags and the ratio are still written.
    EXPECT_EQ(ApplyCrossfadeEdges(vip_, shapes, 1000, 1000, 1, 0.5, -1), 0);
    EXPECT_EQ(b->ple_FadeInShape, 100);
    EXPECT_TRUE(b->ple_Flags & kXfInCosine);
    EXPECT_TRUE(b->ple_Flags & kXfActive) << "joined to the predecessor's fade-out";
    EXPECT_EQ(b->ple_Ratio1, 0.5);
    EXPECT_EQ(a->ple_FadeOutShape, -100);
    EXPECT_FALSE(a->ple_Flags & kXfOutCosine);

    // A longer crossfade: the fade-in grows and the predecessor follows it.
    const CrossfadeShapes plain{0, 0, 0, 0};
    b->ple_Ratio1 = 0;
    // The result is the change in length, 1500 - 1000 = 500.
    const int32_t moved = ApplyCrossfadeEdges(vip_, plain, 1500, 1000, 1);
    EXPECT_EQ(moved, 500);
    EXPECT_EQ(b->ple_FadeIn, 1500);
    EXPECT_EQ(a->ple_EndZeit, b->ple_StartZeit + b->ple_FadeIn);
    // The fade-out follows from the overlap and becomes as long as the fade-in, although 1000 was
    // passed as the second length.
    EXPECT_EQ(a->ple_FadeOut, a->ple_EndZeit - b->ple_StartZeit);
}

TEST_F(CrossfadeOpsTest, GuardCopiesRevertTheRun) {
    PlayListEntry* a = Add(0, 0, 6000, 1000, 0, 1000);
    Add(0, 5000, 10000, 20000, 1000, 0);
    // Gives the undo list an ordinary step first, so the count shows that dropping the guards
    // leaves older steps alone.
    CreateUndoProjekt(vip_, 562, 1, 0);
    const int32_t count = vip_->pi_UndoCount;
    ASSERT_EQ(PushCrossfadeUndo(vip_), 1);
    // With enough undo levels a run is guarded by two copies. Both have to be gone when the run
    // ends, whichever way it ends.
    EXPECT_EQ(vip_->pi_UndoCount, count + 2);
    Mark(5200, 5800, 0, 0);
    SelectCrossfadeEdges(vip_, nullptr, nullptr, 0);
    RemoveCrossfade(vip_, 5000, 1000);
    // A second argument of 1 restores the state from before the run and then drops the guards; 0
    // just drops them.
    DropCrossfadeUndo(vip_, 1);
    EXPECT_EQ(vip_->pi_UndoCount, count);
    a = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ple_EndZeit, 6000) << "Cancel puts the objects back";
    EXPECT_EQ(a->ple_FadeOut, 1000);

    ASSERT_EQ(PushCrossfadeUndo(vip_), 1);
    DropCrossfadeUndo(vip_, 0);
    EXPECT_EQ(vip_->pi_UndoCount, count) << "OK drops the guards without reverting";

    // An undo list of one copy keeps one guard, and Cancel still reverts.
    svc::settings::Patch().IniGetInt = [](const char*, const char* key, int32_t d) {
        return std::strcmp(key, "UndoLevels") == 0 ? 1 : d;
    };
    ASSERT_EQ(PushCrossfadeUndo(vip_), 1);
    // The guard takes the single place in the list, so the ordinary step is pushed out. That is
    // why the count ends at 0 below and not at its earlier value.
    EXPECT_EQ(vip_->pi_UndoCount, 1);
    SelectCrossfadeEdges(vip_, nullptr, nullptr, 0);
    RemoveCrossfade(vip_, 5000, 1000);
    DropCrossfadeUndo(vip_, 1);
    a = viptest::ObjectOf(viptest::TrackOf(vip_, 0), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->ple_EndZeit, 6000);
    EXPECT_EQ(vip_->pi_UndoCount, 0);
}

TEST_F(CrossfadeOpsTest, MoveAndThePopupSwitches) {
    PlayListEntry* a = Add(0, 0, 6000, 1000, 0, 1000);
    PlayListEntry* b = Add(0, 5000, 10000, 20000, 1000, 0);
    Mark(5200, 5800, 0, 0);
    SelectCrossfadeEdges(vip_, nullptr, nullptr, 0);
    // Shifts the fade-in and the fade-out edge together, so the overlap stays 1000 frames long:
    // [5200, 6200). The result is the distance really moved, with its sign.
    EXPECT_EQ(MoveCrossfade(vip_, 200), 200);
    EXPECT_EQ(b->ple_StartZeit, 5200);
    EXPECT_EQ(b->ple_SourceStart, 20200);
    EXPECT_EQ(a->ple_EndZeit, 6200);
    // Both source positions move with their edges, so the audio does not slide against the time
    // line.
    EXPECT_EQ(a->ple_SourceEnd, 1000 + 6200);
    EXPECT_EQ(MoveCrossfade(vip_, -200), -200);
    // The switches below are given the object itself and need no selected edges.
    ResetCrossfadeEdges(vip_);

    // "Crossfade active" off: the predecessor's alternative fade-out starts at the object, so it
    // ends there without a fade-out.
    b->ple_Flags |= kXfActive;
    // The alternative fade-out starts at 6000 - 1000 = 5000, exactly where the later object
    // begins.
    a->ple_AltEnd = 6000, a->ple_AltFadeOut = 1000;
    ToggleCrossfadeActive(vip_, b);
    EXPECT_FALSE(b->ple_Flags & kXfActive);
    EXPECT_EQ(a->ple_EndZeit, 5000);
    EXPECT_EQ(a->ple_SourceEnd, 1000 + 5000);
    EXPECT_EQ(a->ple_FadeOut, 0);
    ToggleCrossfadeActive(vip_, b);
    EXPECT_TRUE(b->ple_Flags & kXfActive);

    // "Asymmetric Crossfade" on gives the predecessor its alternative end and fade-out back.
    a->ple_AltEnd = 5800, a->ple_AltFadeOut = 800;
    ToggleAsymmetricCrossfade(vip_, b);
    EXPECT_TRUE(b->ple_Flags & kXfAsymmetric);
    EXPECT_EQ(a->ple_EndZeit, 5800);
    EXPECT_EQ(a->ple_SourceEnd, 1000 + 5800);
    EXPECT_EQ(a->ple_FadeOut, 800);
    ToggleAsymmetricCrossfade(vip_, b);
    EXPECT_FALSE(b->ple_Flags & kXfAsymmetric);

    // "Undo" of the shapes: both sides of an active crossfade go straight.
    b->ple_FadeInShape = 60, a->ple_FadeOutShape = -40;
    ResetCrossfadeShape(vip_, b);
    EXPECT_EQ(b->ple_FadeInShape, 0);
    EXPECT_EQ(a->ple_FadeOutShape, 0);
}

}  // namespace
