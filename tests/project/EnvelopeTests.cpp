// Envelopes of VIP tracks: values between points, insertion rules, deletion, cut, shift,
// rescale, copy and the automation write.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VipTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/PaneCoords.h"
#include "core/RecordParts.h"
#include "core/services/EditService.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "support/Services.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Walks the list from head to tail, so a comparison with the result checks the stored order as
// well as positions and values.
Points PointsOf(SampleInfo* si, int32_t index) {
    Points out;
    for (ListNode* n = ListFirst(&si->si_RubberBands[index].rb_Points); n; n = ListNext(n))
        out.emplace_back(FromNode<RubberListEntry>(n)->rle_Position, FromNode<RubberListEntry>(n)->rle_Value);
    return out;
}

// The names of a VIP's undo steps, newest first.
std::vector<std::string> UndoNames(ProjektInfo* vip) {
    std::vector<std::string> names;
    // The loop ends at the first index for which no undo copy comes back, so an empty history
    // gives an empty vector.
    for (int32_t i = 0; ProjektInfo* copy = GetUndoCopy(vip, i); ++i) {
        const std::string name = copy->pi_UndoName;
        // Text from the first tab on is dropped. Without a tab, find returns npos and substr keeps
        // the whole name.
        names.push_back(name.substr(0, name.find('\t')));
    }
    return names;
}
// Gives each test a fresh VIP of two tracks and 10000 samples. Only the first track has its volume
// and pan envelopes switched on; the second stays without, so tests can use it for inactive
// envelopes and as a copy or link target.
class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        projtest::SetUpProcess();
        folder_ = kortest::MakeTempFolder("korenv");
        vip_ = viptest::MakeProjekt(folder_, "e.VIP", kProjektVip, 2, 10000);
        ASSERT_NE(nullptr, vip_);
        t0_ = viptest::TrackOf(vip_, 0);
        t1_ = viptest::TrackOf(vip_, 1);
        // Unforced insertion into envelopes 0 and 1 and edits limited to visible envelopes depend
        // on these flags, so they are set before a test adds points.
        t0_->si_Flags |= kTfVolumeEnvelope | kTfPanEnvelope;
    }
    void TearDown() override {
        viptest::DeleteAllProjekts();
        kortest::ResetServices();
    }
    // The final 1 forces the insertion, so points also go into envelopes that are not switched on.
    // A failed ASSERT here leaves only this helper, not the calling test.
    void Add(SampleInfo* si, int32_t index, const Points& points) {
        for (auto [p, v] : points) ASSERT_NE(nullptr, AddEnvelopePoint(si, p, v, 0, index, 1));
    }
    std::string folder_;
    ProjektInfo* vip_ = nullptr;
    SampleInfo* t0_ = nullptr;
    SampleInfo* t1_ = nullptr;
};

TEST_F(EnvelopeTest, ValuesBetweenAndAroundPoints) {
    Add(t0_, 0, {{1000, 0}, {2000, 10000}});
    // Between points the value is linear: 1500 is halfway from 1000 to 2000, so it reads 5000.
    // Outside them the nearest point's value holds, even at 20000, past the project's 10000
    // samples.
    const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1000, 0}, {1500, 5000}, {1750, 7500},
                                                 {2000, 10000}, {10000, 10000}, {20000, 10000}};
    for (auto [position, value] : cases) EXPECT_EQ(value, GetEnvelopeValue(vip_, t0_, position, 0)) << position;
    EnvelopeBreak prev{}, next{};
    // A quarter of the way from 1000 to 2000 gives 2500, and the two points that enclose the
    // position are reported alongside.
    EXPECT_EQ(2500, GetEnvelopeValueEx(vip_, t0_, 1250, 0, &prev, &next));
    EXPECT_EQ(1000, prev.eb_Position);
    EXPECT_EQ(2000, next.eb_Position);
    EXPECT_EQ(10000, next.eb_Value);
    // A vertical step: two points at one position.
    Add(t0_, 0, {{3000, 10000}, {3000, -20000}});
    // The later of the two points at 3000 rules to the right of the step, the earlier one to the
    // left. The value at exactly 3000 is not pinned down here.
    EXPECT_EQ(-20000, GetEnvelopeValue(vip_, t0_, 3001, 0));
    EXPECT_EQ(10000, GetEnvelopeValue(vip_, t0_, 2999, 0));

    // Empty envelopes give their empty values; pan is clamped, volume is not.
    t0_->si_Volume = 20000;
    t0_->si_Pan = 300;
    // An empty pan envelope answers with the track's pan negated: 300 becomes -300.
    EXPECT_EQ(-300, GetEnvelopeValue(vip_, t1_ == t0_ ? t0_ : t0_, 5, 1));
    EXPECT_EQ(-10000, GetEnvelopeValue(vip_, t0_, 5, 2));
    EXPECT_EQ(11119, GetEnvelopeValue(vip_, t0_, 5, 19));
    t0_->si_RubberBands[4].rb_EmptyValue = 1234;
    // The default comes from the envelope's own empty value. Index 20 is one past the last
    // envelope and yields 0 instead of reading beyond the array.
    EXPECT_EQ(1234, DefaultEnvelopeValue(t0_, 4));
    EXPECT_EQ(0, DefaultEnvelopeValue(t0_, 20));
    Add(t0_, 1, {{0, 90000}});
    EXPECT_EQ(32767, GetPanEnvelopeValue(vip_, t0_, 10));
    Add(t1_, 0, {{0, 90000}});
    EXPECT_EQ(90000, GetVolumeEnvelopeValue(vip_, t1_, 10));
    EXPECT_EQ(0, GetEnvelopeValue(nullptr, t0_, 10, 0));
    // The 7 is a marker: finding -1 afterwards proves that the failing call resets the neighbour
    // and does not leave old data in it. A null pointer for the other neighbour is accepted.
    prev.eb_Position = 7;
    EXPECT_EQ(0, GetEnvelopeValueEx(vip_, nullptr, 10, 0, &prev, nullptr));
    EXPECT_EQ(-1, prev.eb_Position);
}

TEST_F(EnvelopeTest, InsertionKeepsOrderAndAtMostTwoPerPosition) {
    Add(t0_, 0, {{500, 1}, {100, 2}, {300, 3}, {300, 4}});
    // Points added out of order are sorted by position, and of two at the same position the one
    // added later stands second.
    EXPECT_EQ((Points{{100, 2}, {300, 3}, {300, 4}, {500, 1}}), PointsOf(t0_, 0));
    Add(t0_, 0, {{300, 5}});  // a third at 300 overwrites the second
    EXPECT_EQ((Points{{100, 2}, {300, 3}, {300, 5}, {500, 1}}), PointsOf(t0_, 0));
    // Overwriting keeps the count at 4, so the stored count still agrees with the list.
    EXPECT_EQ(4, t0_->si_RubberBands[0].rb_Count);
    // Inactive envelopes refuse points unless forced; indexes beyond 19 always.
    EXPECT_EQ(nullptr, AddEnvelopePoint(t1_, 0, 0, 0, 0, 0));
    EXPECT_EQ(nullptr, AddEnvelopePoint(t0_, 0, 0, 0, 20, 1));
    EXPECT_EQ(nullptr, AddEnvelopePoint(t0_, 0, 0, 0, 5, 0));
    // Envelope 5 is switched on by a flag of its own, where 0 and 1 depend on the track's flags.
    // The same unforced call that was refused above now succeeds.
    t0_->si_RubberBands[5].rb_Flags = 0x2;
    EXPECT_NE(nullptr, AddEnvelopePoint(t0_, 0, 0, 0, 5, 0));
    // Normalised values: volume a ratio to the track level, others offset by the pan.
    t0_->si_Pan = 100;
    RubberListEntry* p = AddEnvelopePoint(t0_, 0, 50, 0, 1, 0);
    // 50 plus the pan of 100 gives 150.
    EXPECT_DOUBLE_EQ(150.0, p->rle_Norm);
}

TEST_F(EnvelopeTest, DeletionTowardsEitherSide) {
    const Points base = {{50, 0}, {100, 1}, {300, 2}, {500, 3}, {600, 4}};
    Add(t0_, 0, base);
    // The first position is included and the second is not, whichever is larger. From 500 down to
    // 100 the points at 500 and 300 go and 100 stays; from 100 up to 500 it is 100 and 300 that
    // go.
    DeleteEnvelopePoints(vip_, t0_, 500, 100, 0);  // (100, 500]
    EXPECT_EQ((Points{{50, 0}, {100, 1}, {600, 4}}), PointsOf(t0_, 0));
    FreeRubberList(&t0_->si_RubberBands[0]);
    Add(t0_, 0, base);
    DeleteEnvelopePoints(vip_, t0_, 100, 500, 0);  // [100, 500)
    EXPECT_EQ((Points{{50, 0}, {500, 3}, {600, 4}}), PointsOf(t0_, 0));

    // Selected points go, on visible envelopes only, with one undo step.
    const size_t steps = UndoNames(vip_).size();
    FromNode<RubberListEntry>(ListFirst(&t0_->si_RubberBands[0].rb_Points))->rle_Flags |= kRleSelected;
    EXPECT_EQ(1, DeleteSelectedEnvelopePoints(vip_, 0));
    EXPECT_EQ((Points{{500, 3}, {600, 4}}), PointsOf(t0_, 0));
    // With nothing selected the call returns 0 and must not add an undo step, which the count of
    // steps + 1 below confirms.
    EXPECT_EQ(0, DeleteSelectedEnvelopePoints(vip_, 0));
    const std::vector<std::string> names = UndoNames(vip_);
    ASSERT_EQ(steps + 1, names.size());
    EXPECT_EQ("Remove Rubberbands", names.front());

    // A stereo-linked partner loses its equal point too.
    Add(t1_, 0, {{500, 3}, {500, 9}});
    t0_->si_Flags |= kTfStereoLinked;
    // Static because the lambda captures nothing and could not name an ordinary local. It is
    // assigned separately since a static's initialiser runs only once.
    static SampleInfo* partner;
    partner = t1_;
    svc::edit::Patch().GetPairedTrack = [](ProjektInfo*, SampleInfo*) { return partner; };
    DeleteEnvelopePoint(t0_, FromNode<RubberListEntry>(ListFirst(&t0_->si_RubberBands[0].rb_Points)), 0, 1);
    EXPECT_EQ((Points{{600, 4}}), PointsOf(t0_, 0));
    // Equal means position and value together: (500, 3) goes from the partner, while (500, 9) at
    // the same position stays.
    EXPECT_EQ((Points{{500, 9}}), PointsOf(t1_, 0));
}

TEST_F(EnvelopeTest, CutShiftAndHalve) {
    struct Case { const char* what; int32_t kind; Points expected; };
    const Points base = {{0, 1}, {100, 2}, {200, 3}, {400, 4}};
    // No case loses a point; those outside the surviving range are moved to its edge. Removing 100
    // to 300 pulls 200 back to 100 and shifts 400 to 200. Keeping 100 to 300 makes 100 the new
    // zero, so 0 is held at 0, 200 becomes 100, and 400, behind the range, goes to 10000, the
    // length the fixture gave the project.
    const Case cases[] = {
        {"removal of [100, 300]", 1, {{0, 1}, {100, 2}, {100, 3}, {200, 4}}},
        {"insertion of 200 at 100", 2, {{0, 1}, {100, 2}, {400, 3}, {600, 4}}},
        {"keep [100, 300]", 3, {{0, 1}, {0, 2}, {100, 3}, {10000, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreeRubberList(&t0_->si_RubberBands[7]);
        Add(t0_, 7, base);
        ShiftAllEnvelopePoints(vip_, 100, 300, c.kind);
        EXPECT_EQ(c.expected, PointsOf(t0_, 7));
    }
    FreeRubberList(&t0_->si_RubberBands[7]);
    Add(t0_, 7, base);
    Add(t0_, 19, base);
    // Unlike the shift above, a cut deletes the points inside: 100 and 200 go, and 400 moves back
    // by the 150 samples removed to 250. Envelopes 7 and 19 are both affected by the one call.
    CutEnvelopePoints(t0_, 100, 250, 1);
    EXPECT_EQ((Points{{0, 1}, {250, 4}}), PointsOf(t0_, 7));
    EXPECT_EQ((Points{{0, 1}, {250, 4}}), PointsOf(t0_, 19));
    // With a last argument of 0 the gap is not closed: the point at 0 goes, but 250 stays and does
    // not become 249.
    CutEnvelopePoints(t0_, 0, 1, 0);
    EXPECT_EQ((Points{{250, 4}}), PointsOf(t0_, 7));
    HalveEnvelopePositions(vip_);
    EXPECT_EQ((Points{{125, 4}}), PointsOf(t0_, 19));
}

TEST_F(EnvelopeTest, RescaleFollowsTheTrackLevel) {
    t0_->si_Volume = 32767;
    Add(t0_, 0, {{0, 32767}, {10, -32768}});
    RubberListEntry* odd = AddEnvelopePoint(t0_, 20, 5000, 0, 0, 1);
    odd->rle_Norm = 11.0;  // not a ratio
    // The level drops from 32767 to 0. The first point sits at the old level, a ratio of 1, so it
    // lands on the new level, 0.
    RescaleEnvelope(t0_, 32767, 0, 0);
    EXPECT_EQ((Points{{0, 0}, {10, -32767}, {20, 5000}}), PointsOf(t0_, 0));  // -32767.95 truncates
    // The unusable 11.0 is replaced by a ratio worked out from the value and the new level, (5000
    // + 32768.1) / 32768.1 or about 1.15, and the value itself stays 5000.
    EXPECT_NEAR(5000 + 32768.1, odd->rle_Norm * 32768.1, 1e-6);
    // Invisible envelopes stay as they are.
    t0_->si_Flags &= ~kTfVolumeEnvelope;
    RescaleEnvelope(t0_, 0, 32767, 0);
    EXPECT_EQ(0, PointsOf(t0_, 0)[0].second);
    // Pan: values follow the pan from their normalised values.
    t0_->si_Pan = 0;
    Add(t0_, 1, {{0, 1000}});
    RescaleEnvelope(t0_, 0, 400, 1);
    // The normalised value was stored as 1000 + 0 at insertion; the new pan of 400 is subtracted
    // from it, which leaves 600.
    EXPECT_EQ(600, PointsOf(t0_, 1)[0].second);
}

TEST_F(EnvelopeTest, CopiesAndRedundantPoints) {
    t0_->si_Volume = 1000;
    t0_->si_Pan = -5;
    std::snprintf(t0_->si_Name, sizeof t0_->si_Name, "Lead");
    Add(t0_, 0, {{100, 1}, {200, 2}, {300, 3}, {900, 4}});
    Add(t0_, 12, {{250, 7}});
    t0_->si_RubberBands[12].rb_Flags = 0x3;
    t0_->si_RubberBands[12].rb_Colour = 0x123456;
    CopyEnvelopeRange(vip_, vip_, 150, 300, 0, 1, 1, 0, 5000);
    // Positions are taken relative to the range start and set down at 5000: 200 becomes 5000 + 50.
    // The point at 300 is copied too, so the range end is included, while 100 and 900 fall
    // outside.
    EXPECT_EQ((Points{{5050, 2}, {5150, 3}}), PointsOf(t1_, 0));
    EXPECT_EQ((Points{{5100, 7}}), PointsOf(t1_, 12));
    EXPECT_EQ(t0_->si_Flags, t1_->si_Flags);
    EXPECT_EQ(-5, t1_->si_Pan);
    EXPECT_STREQ("Lead", t1_->si_Name);
    EXPECT_EQ(0x123456, t1_->si_RubberBands[12].rb_Colour);

    RubberBand band{};
    // This envelope belongs to no track, so its list must be tied to its counter before anything
    // is appended, and its entries are released by hand below.
    ListInit(&band.rb_Points, &band.rb_Count);
    ASSERT_EQ(1, CopyEnvelope(&band, &t0_->si_RubberBands[0]));
    EXPECT_EQ(4, band.rb_Count);
    FreeRubberList(&band);

    FreeRubberList(&t1_->si_RubberBands[0]);
    Add(t1_, 0, {{0, 5}, {10, 5}, {20, 5}});
    // The last point is passed, but the one before it is removed: (10, 5) lies on the straight
    // line from (0, 5) to (20, 5), so the curve does not change without it.
    RemoveRedundantPoint(t1_, FromNode<RubberListEntry>(ListLast(&t1_->si_RubberBands[0].rb_Points)), 0);
    EXPECT_EQ((Points{{0, 5}, {20, 5}}), PointsOf(t1_, 0));
}

TEST_F(EnvelopeTest, AutomationWriteFollowsThePlayPosition) {
    // Normal progress: the points between the positions are replaced by one at the new one.
    Add(t0_, 0, {{1100, 9}, {1200, 9}});
    WriteEnvelopeAutomation(vip_, t0_, 77, 1000, 1300, 0, 256, 1.0, 0, 0);
    EXPECT_EQ((Points{{1300, 77}}), PointsOf(t0_, 0));
    // A jump back inside the loop writes from the loop start.
    WriteEnvelopeAutomation(vip_, t0_, 55, 3000, 600, 0, 256, 1.0, 500, 4000);
    // Two points are written, one at the loop start and one at the new position. The point at 1300
    // lies outside the stretch from 500 to 600 and survives.
    EXPECT_EQ((Points{{500, 55}, {600, 55}, {1300, 77}}), PointsOf(t0_, 0));
    // A jump at slow speed writes nothing.
    WriteEnvelopeAutomation(vip_, t0_, 11, 3000, 600, 0, 256, 0.25, 500, 4000);
    EXPECT_EQ(3u, PointsOf(t0_, 0).size());
}

// Clicks and drags in a pane of 1000 x 200 pixels showing samples 0..10000 (10 per pixel)
// and the full 16-bit range.
class EnvelopePaneTest : public EnvelopeTest {
protected:
    void SetUp() override {
        // The base set-up must come first, since it creates the tracks whose panes are filled in
        // here.
        EnvelopeTest::SetUp();
        for (SampleInfo* si : {t0_, t1_}) {
            PaneView& pv = si->si_Panes[0];
            pv.pv_Width = 1000;
            pv.pv_Height = 200;
            pv.pv_UpperValue = 32767.0f;
            pv.pv_LowerValue = -32768.0f;
            pv.pv_VisibleEnd = 10000;
        }
    }
    // The pixel row of a value in the pane.
    int32_t Row(int32_t value) { return EnvelopeValueToPixel(&t0_->si_Panes[0], value, 0); }
};

TEST_F(EnvelopePaneTest, ToggleRemovesNearPointsAndAddsElsewhere) {
    const size_t steps = UndoNames(vip_).size();
    Add(t0_, 0, {{5000, 0}});
    ToggleEnvelopePointAt(vip_, t0_, 0, 503, Row(0) - 3, 0);  // within 4 pixels
    EXPECT_TRUE(PointsOf(t0_, 0).empty());
    ToggleEnvelopePointAt(vip_, t0_, 0, 300, 50, 0);  // nothing near: a point with the value there
    ASSERT_EQ(1u, PointsOf(t0_, 0).size());
    EXPECT_EQ(3000, PointsOf(t0_, 0)[0].first);
    EXPECT_NEAR(PixelToValue(&t0_->si_Panes[0], 50), PointsOf(t0_, 0)[0].second, 1.0);
    // Counted from the point at pixel 300, since the pane shows 10 samples per pixel.
    ToggleEnvelopePointAt(vip_, t0_, 0, 305, 50, 0);  // 5 pixels away: another point
    EXPECT_EQ(2u, PointsOf(t0_, 0).size());
    // Removing and adding count alike: three toggles, three undo steps.
    EXPECT_EQ(steps + 3, UndoNames(vip_).size());
    // Pan uses the fixed full scale; a parameter envelope its pane's range.
    t0_->si_Panes[0].pv_UpperValue = 1000.0f;
    t0_->si_Panes[0].pv_LowerValue = -1000.0f;
    EXPECT_EQ(99, EnvelopeValueToPixel(&t0_->si_Panes[0], 0, 1));
    // 5000 is above the pane's upper value of 1000, so the row is held at the top edge.
    EXPECT_EQ(0, EnvelopeValueToPixel(&t0_->si_Panes[0], 5000, 2));
}

TEST_F(EnvelopePaneTest, ClickRulesAndShiftRanges) {
    Add(t0_, 0, {{1000, 0}, {2000, 0}, {3000, 0}, {4000, 0}});
    const int32_t y = Row(0);
    RubberListEntry* p = SelectEnvelopePointAt(vip_, t0_, 0, 100, y, 0x8000);  // press
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1000, p->rle_Position);
    EXPECT_EQ(kRleSelected, p->rle_Flags & kRleSelected);
    EXPECT_EQ(0u, p->rle_GrabFlags & 0x4);  // was not selected
    // A release with the modifier on a point selected before the press deselects it.
    p->rle_GrabFlags |= 0x4;
    SelectEnvelopePointAt(vip_, t0_, 0, 100, y, 0x4000 | kKeyControl);
    EXPECT_EQ(0u, p->rle_Flags & kRleSelected);
    // Shift-click: everything from the last click to this one.
    SelectEnvelopePointAt(vip_, t0_, 0, 100, y, 0);
    SelectEnvelopePointAt(vip_, t0_, 0, 300, y, kKeyShift);
    int selected = 0;
    for (ListNode* n = ListFirst(&t0_->si_RubberBands[0].rb_Points); n; n = ListNext(n))
        selected += (FromNode<RubberListEntry>(n)->rle_Flags & kRleSelected) ? 1 : 0;
    EXPECT_EQ(3, selected);
    // Pixel 150 is 50 pixels from the points on either side, too far to hit one.
    EXPECT_EQ(nullptr, SelectEnvelopePointAt(vip_, t0_, 0, 150, y, 0));
    DeselectAllEnvelopePoints(vip_);
    // The remembered click is cleared along with the selection.
    EXPECT_EQ(-1, EnvelopeClick.ec_Envelope);
    EXPECT_EQ(0u, p->rle_Flags & kRleSelected);
}

TEST_F(EnvelopePaneTest, SegmentsAndNearestEnvelope) {
    Add(t0_, 0, {{0, 0}, {10000, 10000}});
    const int32_t mid = EnvelopeValueToPixel(&t0_->si_Panes[0], 5000, 0);
    EXPECT_EQ(1, ClickEnvelopeLine(vip_, t0_, 0, 500, mid + 2, 1));
    EXPECT_EQ(2u, PointsOf(t0_, 0).size());  // test only
    EXPECT_EQ(0, ClickEnvelopeLine(vip_, t0_, 0, 500, mid + 10, 0));
    EXPECT_EQ(1, ClickEnvelopeLine(vip_, t0_, 0, 500, mid, 0));
    // One pixel row covers about 328 values, yet the new point is exactly 5000, so its value comes
    // from the line at that position and not from the clicked row.
    EXPECT_EQ((Points{{0, 0}, {5000, 5000}, {10000, 10000}}), PointsOf(t0_, 0));
    Add(t0_, 1, {{0, -30000}});
    EXPECT_EQ(1, FindNearestEnvelope(vip_, t0_, 0, 500, 190));
    EXPECT_EQ(0, FindNearestEnvelope(vip_, t0_, 0, 500, mid));
    // The second track has neither points nor its volume and pan envelopes switched on, so there
    // is nothing to find.
    EXPECT_EQ(-1, FindNearestEnvelope(vip_, t1_, 0, 500, mid));
}

TEST_F(EnvelopePaneTest, MovedPointsStopAtOrSweepTheirNeighbours) {
    const Points base = {{1000, 0}, {2000, 10}, {2500, 20}, {4000, 30}};
    // Picks points by their place in the list and only adds to the selection; points already
    // selected stay so.
    auto select = [&](std::initializer_list<int> which) {
        int i = 0;
        for (ListNode* n = ListFirst(&t0_->si_RubberBands[0].rb_Points); n; n = ListNext(n), ++i)
            for (int w : which)
                if (w == i) FromNode<RubberListEntry>(n)->rle_Flags |= kRleSelected;
    };
    // A drag: left by at most the distance to the unselected point before.
    Add(t0_, 0, base);
    select({1, 2});
    RubberListEntry* grabbed = FromNode<RubberListEntry>(ListNext(ListFirst(&t0_->si_RubberBands[0].rb_Points)));
    // Positive distances move left, and the return value is the distance really moved. The
    // unselected point at 1000 stops the one at 2000 after 1000 of the 5000 asked for, and the
    // whole group keeps its spacing.
    EXPECT_EQ(1000, MoveSelectedEnvelopePoints(vip_, 5000, 0, grabbed, 0, 0));
    EXPECT_EQ((Points{{1000, 0}, {1000, 10}, {1500, 20}, {4000, 30}}), PointsOf(t0_, 0));
    // To the right the last selected point sets the limit: from 1500 to the unselected 4000 is
    // 2500. The value argument is subtracted, so 10 and 20 become 5 and 15.
    EXPECT_EQ(-2500, MoveSelectedEnvelopePoints(vip_, -9000, 5, grabbed, 0, 0));
    EXPECT_EQ((Points{{1000, 0}, {3500, 5}, {4000, 15}, {4000, 30}}), PointsOf(t0_, 0));
    // A linked edit: the points swept over go.
    FreeRubberList(&t0_->si_RubberBands[0]);
    Add(t0_, 0, base);
    select({2});
    // A null grabbed point selects the sweeping behaviour: 2500 moves to 1500 and the point at
    // 2000, which it passes, is deleted.
    EXPECT_EQ(1000, MoveSelectedEnvelopePoints(vip_, 1000, 0, nullptr, 0, 0));
    EXPECT_EQ((Points{{1000, 0}, {1500, 20}, {4000, 30}}), PointsOf(t0_, 0));
    // Nothing stops this move: 1500 goes to 10500, past the project's 10000 samples, and the point
    // at 4000 is swept away.
    EXPECT_EQ(-9000, MoveSelectedEnvelopePoints(vip_, -9000, 0, nullptr, 0, 0));
    EXPECT_EQ((Points{{1000, 0}, {10500, 20}}), PointsOf(t0_, 0));
    EXPECT_EQ(vip_->pi_Rate * 180, vip_->pi_Length);  // lengthened, and a VIP is three minutes at least
}

} // namespace
