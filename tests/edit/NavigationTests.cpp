// Snapping to object edges, loop boundaries and markers (the loop snapping table), marker
// navigation, object ends and free tracks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditTestEnv.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/services/ViewService.h"
#include "edit/Navigation.h"

using namespace edittest;

namespace {

// These tests place objects and markers in a small project by hand and compare what the navigation
// functions return with numbers that can be worked out from those positions. Snapping gives a
// signed distance from the asked position to its target, while marker navigation gives an absolute
// position or -1. NavigationTest works on one wave project with three tracks and a length of
// 100000; SourceMarkerTest uses a virtual project whose object plays a stretched source, so
// positions have to be converted between the two time lines. View behaviour is switched through
// function stubs in svc::view::Patch(), which the code under test reads, so a stub must be set
// before the call it is meant for.
class NavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        pi_ = wavtest::MakeProject(folder_.path, "nav.WAV", 16, 1, 3, 100000, true);
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_NE(pi_, nullptr);
    }
    void TearDown() override {
        DeleteProjekt(pi_);
        settings_.reset();
    }
    // Appends without sorting, so the list order is the order of the calls. Only times and flags
    // are set; a test that needs loop, mark or source values fills them in afterwards.
    PlayListEntry* Object(int32_t track, int32_t start, int32_t end, uint32_t flags = 0) {
        SampleInfo* si = TrackAt(pi_, track);
        PlayListEntry* o = CreatePlayListEntry("TEST", __LINE__);
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_Flags = flags;
        ListPushBack(&si->si_PlayList, AsNode(o), &si->si_Objects);
        return o;
    }
    // The result is target minus position: 10 at position 1390 means that 1400 was found. No pane
    // is passed, and the position is given a second time as the reference.
    int32_t Snap(int32_t position, uint32_t exclude = 0, int32_t rangeMode = 0) {
        return FindNearestSnapOffset(pi_, nullptr, position, exclude, 0, rangeMode, position, nullptr);
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    ProjektInfo* pi_ = nullptr;
};

TEST_F(NavigationTest, LoopObjectsSnapToTheirLoopBoundaries) {
    // A loop object at 1000..5000 repeating source 0..400: boundaries at 1000, 1400, 1800, ...
    PlayListEntry* loop = Object(0, 1000, 5000, kPleLoop | kPleSelected);
    loop->ple_LoopStart = 0;
    loop->ple_LoopEnd = 400;
    // The period is 400, so 1205 lies between 1000 and 1400 with distances 205 and 195, and the
    // nearer one wins. The row at 9800 is chosen with care: 1000 + 22 * 400 is exactly 9800, so a
    // loop grid running on past the object would give 0 instead of the way back to its end at
    // 5000.
    struct Case {
        const char* name;
        int32_t position;
        uint32_t exclude;
        int32_t rangeMode;
        int32_t offset;
    } cases[] = {
        {"just before a boundary", 1390, 0, 0, 10},
        {"past the middle of a period goes forward", 1205, 0, 0, 195},
        {"before the middle goes back", 1190, 0, 0, -190},
        {"an excluded (moving) object still snaps to its loop", 1395, kPleSelected, 0, 5},
        {"near its end the object's end", 4990, 0, 0, 10},
        {"near 0 with nothing else near: the project start", 60, 0, 0, -60},
        {"far after the object: no loop boundary there", 9800, 0, 0, -4800},
        {"range mode: no loop boundaries", 1390, kPleSelected, 1, -1390},
    };
    // Both range borders go to 0, so no range edge lies near the tested positions.
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Snap(c.position, c.exclude, c.rangeMode), c.offset);
    }
    // Mouse mode bit 0x2000 switches loop snapping off.
    svc::view::Patch().EffectiveMouseMode = [] { return uint32_t(0x2000); };
    // The selected flag is excluded, so the object's own start does not count either; it would
    // give -390. What remains is the project start at 0.
    EXPECT_EQ(Snap(1390, kPleSelected), -1390);
}

TEST_F(NavigationTest, MarkersSnapAndTheFirstOfEqualOnesWins) {
    NewCursorEntry(pi_, CursorRequest{50900, "a", 1});
    NewCursorEntry(pi_, CursorRequest{51100, "b", 1});
    // At 51050 this marker would be nearest to 51000. With the flag set below, snapping passes
    // over it, yet NextMarkerPosition still returns it: the flag affects snapping and not marker
    // navigation.
    PlayListEntry* hidden = NewCursorEntry(pi_, CursorRequest{51050, "c", 1});
    hidden->ple_Flags |= 0x400000;
    // The markers at 50900 and 51100 are both 100 away. The one at 50900, which was made first and
    // also lies first, wins the tie.
    EXPECT_EQ(Snap(51000), -100);
    EXPECT_EQ(PreviousMarkerPosition(pi_, 51000), 50900);
    EXPECT_EQ(NextMarkerPosition(pi_, 51000), 51050);
    // The comparison is strict: a marker at the asked position is not its own predecessor or
    // successor, and -1 says that there is none.
    EXPECT_EQ(PreviousMarkerPosition(pi_, 50900), -1);
    EXPECT_EQ(NextMarkerPosition(pi_, 51100), -1);
}

TEST_F(NavigationTest, ObjectEndsAndFreeTracks) {
    EXPECT_EQ(GetLastObjectEnd(pi_, 0), 0);
    // Without objects the first start falls back to the project length, so a caller can't take
    // 100000 for a real object here.
    EXPECT_EQ(GetFirstObjectStart(pi_), 100000);
    Object(0, 100, 900);
    Object(1, 50, 2000);
    Object(2, 300, 400);
    EXPECT_EQ(GetLastObjectEnd(pi_, 0), 2000);
    TrackAt(pi_, 1)->si_Flags |= 0x1;  // muted
    // Bit 0x10 leaves muted tracks out, so the end at 2000 on track 1 gives way to 900 on track 0.
    // GetFirstObjectStart below takes no notice of muting and still finds 50.
    EXPECT_EQ(GetLastObjectEnd(pi_, 0x10), 900);
    EXPECT_EQ(GetLastObjectEnd(pi_, 0x20), 900) << "the first track only";
    EXPECT_EQ(GetFirstObjectStart(pi_), 50);
    // The object on this track ends at 400, and a query at 400 finds the track free: object ends
    // are exclusive.
    EXPECT_EQ(IsTrackFreeAt(pi_, 2, 400, 100), 1);
    EXPECT_EQ(IsTrackFreeAt(pi_, 7, 350, 10), 0) << "clamped to the last track";
    // Starts as a valid track so that the null check below proves that FindFreeTrack writes the
    // pointer even when no existing track fits.
    SampleInfo* out = FirstTrack(pi_);
    // All three tracks hold an object across 350..360, so the result is the track count, one past
    // the last index, together with a null track.
    EXPECT_EQ(FindFreeTrack(pi_, 350, 360, &out), 3) << "every track taken: a new one";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(FindFreeTrack(pi_, 950, 960, &out), 0) << "the edit track is free";
    EXPECT_EQ(out, TrackAt(pi_, 0));
    EXPECT_EQ(FindFreeTrack(pi_, 500, 600, &out), 2) << "one below the last occupied track";
}

TEST_F(NavigationTest, ObjectMarksAndTheNextObject) {
    PlayListEntry* a = Object(0, 1000, 3000);
    // Marks are source positions and become project positions as start + mark - source start: 1000
    // + 600 - 500 = 1100. The hotspot is counted from the object's start instead, so the source
    // start doesn't enter: 1000 + 50 = 1050.
    a->ple_SourceStart = 500;
    a->ple_Mark1 = 600;   // at 1100
    a->ple_Mark2 = 2500;  // at 3000
    a->ple_HotSpot = 50;  // at 1050
    PlayListEntry* b = Object(1, 4000, 6000);
    b->ple_Mark1 = 200;   // at 4200
    b->ple_Mark2 = 1000;  // at 5000
    EXPECT_EQ(NextObjectMarkOffset(pi_, 1000), 50) << "the hotspot";
    EXPECT_EQ(NextObjectMarkOffset(pi_, 3500), 700);
    // Mark 2 of the second object lies exactly at 5000 and does not count, so 0 means that no mark
    // follows.
    EXPECT_EQ(NextObjectMarkOffset(pi_, 5000), 0);
    // The distance backwards is positive too: 4300 - 4200 = 100. The caller has to subtract it.
    EXPECT_EQ(PreviousObjectMarkOffset(pi_, 4300), 100);
    EXPECT_EQ(PreviousObjectMarkOffset(pi_, 1000), 0);
    // Besides returning the start, the call sets the range to the object found. With no later
    // object it returns the position it was given.
    EXPECT_EQ(SelectNextObject(pi_, 1000), 4000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, 4000);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Right, 6000);
    EXPECT_EQ(SelectNextObject(pi_, 4000), 4000) << "none after it";
}

// A virtual project (made as a wave project, kind switched while the test runs) whose first
// track holds one object over a source project with markers.
class SourceMarkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_ = std::make_unique<wavtest::Settings>();
        source_ = wavtest::MakeProject(folder_.path, "src.WAV", 16, 1, 1, 20000, true);
        vip_ = wavtest::MakeProject(folder_.path, "vip.WAV", 16, 1, 2, 100000, true);
        ASSERT_TRUE(source_ && vip_);
        vip_->pi_Kind = kProjektVip;
        vip_->pi_VisibleStartChannels[0] = 0;
        vip_->pi_VisibleEndChannels[0] = 2;
        // Object 1000..5000 plays source 0..4000 at factor 2: source markers are stretched.
        object_ = CreatePlayListEntry("TEST", __LINE__);
        object_->ple_StartZeit = 1000, object_->ple_EndZeit = 5000;
        object_->ple_SourceStart = 0, object_->ple_SourceEnd = 4000;
        // The stretch fields hold the object's span in the source project's own positions: 4000 *
        // 2 = 8000. That is why the marker at 7000 belongs to the object and the one at 9000 does
        // not.
        object_->ple_StretchStart = 0, object_->ple_StretchEnd = 8000;
        object_->ple_Mark1 = 200, object_->ple_Mark2 = 3000;
        object_->ple_Stretch = 2.0f;
        object_->ple_PI = source_;
        object_->ple_SI = FirstTrack(source_);
        SampleInfo* si = FirstTrack(vip_);
        ListPushBack(&si->si_PlayList, AsNode(object_), &si->si_Objects);
        NewCursorEntry(source_, CursorRequest{600, "s600", 1});    // 300 in the source: at 1300
        NewCursorEntry(source_, CursorRequest{7000, "s7000", 1});  // 3500: at 4500, past mark B
        NewCursorEntry(source_, CursorRequest{9000, "s9000", 1});  // past the object
    }
    void TearDown() override {
        if (vip_) vip_->pi_Kind = kProjektWave;
        // The virtual project goes first because its object points to source_ and to that
        // project's first track.
        DeleteProjekt(vip_);
        DeleteProjekt(source_);
        settings_.reset();
    }
    static void ShowSourceMarkers(bool on) {
        if (on)
            svc::view::Patch().DrawsSourceMarkers = [](ProjektInfo*) { return int32_t(1); };
        else
            svc::view::Patch().DrawsSourceMarkers = nullptr;
    }
    // A marker keeps its position in ple_SourceStart, not in ple_StartZeit. The list order is
    // kept, so comparing the result also checks that the markers are sorted.
    static std::vector<int32_t> Markers(ProjektInfo* pi) {
        std::vector<int32_t> out;
        for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
            out.push_back(FromNode<PlayListEntry>(n)->ple_SourceStart);
        return out;
    }
    std::unique_ptr<wavtest::Settings> settings_;
    Folder folder_;
    ProjektInfo* source_ = nullptr;
    ProjektInfo* vip_ = nullptr;
    PlayListEntry* object_ = nullptr;
};

TEST_F(SourceMarkerTest, SourceMarkersCountOnlyWhereTheViewShowsThem) {
    NewCursorEntry(vip_, CursorRequest{2000, "own", 1});
    ShowSourceMarkers(false);
    EXPECT_EQ(NextMarkerPosition(vip_, 1000), 2000);
    EXPECT_EQ(CountSourceMarkersInObjects(vip_, 0), 0);
    PaneView* pane = &FirstTrack(vip_)->si_Panes[0];
    EXPECT_EQ(FindNearestSnapOffset(vip_, pane, 1290, 0, 0, 0, 1290, nullptr), -290) << "the object's start";

    ShowSourceMarkers(true);
    EXPECT_EQ(NextMarkerPosition(vip_, 1000), 1300);
    // 7000 / 2 + 1000 = 4500 lies nearer to 5000 than the project's own marker at 2000.
    EXPECT_EQ(PreviousMarkerPosition(vip_, 5000), 4500);
    EXPECT_EQ(NextMarkerPosition(vip_, 4500), -1) << "9000 lies past the object's source";
    EXPECT_EQ(FindNearestSnapOffset(vip_, pane, 1290, 0, 0, 0, 1290, nullptr), 10);
    EXPECT_EQ(FindNearestSnapOffset(vip_, pane, 1290, 0, 0, 1, 1290, nullptr), -290) << "not in range mode";
    EXPECT_EQ(FindNearestSnapOffset(vip_, &FirstTrack(vip_)->si_Panes[0], 1290, 0, 0, 0, 1290, object_), 10);
    EXPECT_EQ(CountSourceMarkersInObjects(vip_, 0), 2) << "in the stretched span [0, 8000)";
    // The marks 200 and 3000 are doubled before the comparison, which leaves 600 inside and 7000
    // outside.
    EXPECT_EQ(CountSourceMarkersInObjects(vip_, 1), 1) << "between the marks, 400 and 6000 stretched";
    // Tracks outside the active pane do not count.
    vip_->pi_VisibleStartChannels[0] = 1;
    EXPECT_EQ(CountSourceMarkersInObjects(vip_, 0), 0);
    EXPECT_EQ(NextMarkerPosition(vip_, 1000), 2000);
    ShowSourceMarkers(false);
}

TEST_F(SourceMarkerTest, MarkersGoBetweenTheVipAndItsSourcesScaled) {
    EXPECT_EQ(CopyMarkersBetweenVipAndSources(vip_, 0), 0) << "no selected object";
    EXPECT_TRUE(Markers(vip_).empty());
    object_->ple_Flags |= kPleSelected;
    // One copy counts as one edit, however many markers it adds: two arrive here and the count
    // rises by 1.
    const int32_t edits = vip_->pi_EditCount;
    EXPECT_EQ(CopyMarkersBetweenVipAndSources(vip_, 0), 1);
    EXPECT_EQ(Markers(vip_), (std::vector<int32_t>{1300, 4500})) << "from [0, 8000) at 1000, halved";
    EXPECT_EQ(vip_->pi_EditCount, edits + 1);

    NewCursorEntry(vip_, CursorRequest{3000, "v", 1});
    NewCursorEntry(vip_, CursorRequest{6000, "outside", 1});
    EXPECT_EQ(CopyMarkersBetweenVipAndSources(vip_, 1), 1);
    // 3000 - 1000 = 2000, doubled, at the stretched start 0; 1300 and 4500 land where they came
    // from and are not added twice; 6000 lies past the object.
    EXPECT_EQ(Markers(source_), (std::vector<int32_t>{600, 4000, 7000, 9000}));
    // Positions are divided by this factor on the way into the virtual project, so an object with
    // factor 0 is left out and nothing is copied.
    object_->ple_Stretch = 0;
    EXPECT_EQ(CopyMarkersBetweenVipAndSources(vip_, 0), 0) << "no stretch factor";
}

TEST_F(NavigationTest, SplitRangeShowsTheBordersInPanesOneAndTwo) {
    // Panes 1 and 2 are centred on the left and right range border, half a pane width to either
    // side. Width 400 around 100 gives -100..300, cut to 0..300; width 601 halves to 300, and
    // 99900 + 300 is cut to 100000. The side that isn't cut stays where it is, so a pane near an
    // end shows a shorter span.
    struct Case {
        const char* name;
        int32_t left, right, width1, width2;
        int32_t pane1Start, pane1End, pane2Start, pane2End;
    } cases[] = {
        {"start near 0", 100, 5000, 400, 400, 0, 300, 4800, 5200},
        {"end near the project end", 50000, 99900, 1000, 601, 49500, 50500, 99600, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pi_->pi_RangeInfo.ri_Left = c.left;
        pi_->pi_RangeInfo.ri_Right = c.right;
        for (int32_t t = 0; t < TrackCount(pi_); ++t) {
            SampleInfo* si = TrackAt(pi_, t);
            si->si_Panes[0].pv_Zoom = 3.75f;
            si->si_Panes[0].pv_UpperValue = 1000, si->si_Panes[0].pv_LowerValue = -500;
            si->si_Panes[1].pv_Width = c.width1;
            si->si_Panes[2].pv_Width = c.width2;
        }
        EXPECT_EQ(SplitRangeView(pi_, 1), 1);
        for (int32_t t = 0; t < TrackCount(pi_); ++t) {
            const PaneView* p = TrackAt(pi_, t)->si_Panes;
            EXPECT_EQ(p[0].pv_VisibleStart, 0);
            EXPECT_EQ(p[0].pv_VisibleEnd, 100000);
            EXPECT_EQ(p[1].pv_VisibleStart, c.pane1Start);
            EXPECT_EQ(p[1].pv_VisibleEnd, c.pane1End);
            EXPECT_EQ(p[2].pv_VisibleStart, c.pane2Start);
            EXPECT_EQ(p[2].pv_VisibleEnd, c.pane2End);
            // The zoom comes from pane 0 with its fraction dropped, 3.75 to 3.0, while the upper
            // and lower values are taken over unchanged.
            EXPECT_EQ(p[1].pv_Zoom, 3.0f);
            EXPECT_EQ(p[2].pv_UpperValue, 1000);
            EXPECT_EQ(p[2].pv_LowerValue, -500);
        }
        EXPECT_EQ(SplitRangeView(pi_, 0), 0) << "nothing changed the second time";
    }
    // Video: the half widths are frames of the project's unit (25 per second: 200 frames are
    // 8 s).
    pi_->pi_TimeUnit = 13;
    pi_->pi_RangeInfo.ri_Left = 44100 * 10;
    // The project is made longer so that the right edge at 18 s is not cut at its end; 10 s minus
    // and plus 8 s gives 2 s and 18 s.
    pi_->pi_Length = 44100 * 60;
    TrackAt(pi_, 0)->si_Panes[1].pv_Width = 400;
    SplitRangeVideoView(pi_, 1);
    EXPECT_EQ(TrackAt(pi_, 0)->si_Panes[1].pv_VisibleStart, 44100 * 2);
    EXPECT_EQ(TrackAt(pi_, 0)->si_Panes[1].pv_VisibleEnd, 44100 * 18);
    // The length goes back to the value the project was made with before TearDown deletes it.
    pi_->pi_Length = 100000;
}

TEST_F(NavigationTest, SelectedObjectBounds) {
    Object(0, 500, 900, kPleSelected);
    Object(0, 100, 300);
    Object(1, 200, 2000, kPleSelected);
    // Start values that give way to a real object: its start is below INT32_MAX and its end above
    // 0. The unselected object at 100..300 must not pull lo down.
    int32_t lo = INT32_MAX, hi = 0;
    EXPECT_EQ(SelectedObjectsBounds(TrackAt(pi_, 0), &lo, &hi), 1);
    EXPECT_EQ(lo, 500);
    EXPECT_EQ(hi, 900);
    // The second argument is the fallback for a track without selected objects.
    EXPECT_EQ(MinSelectedStart(TrackAt(pi_, 2), 777), 777) << "none selected";
    EXPECT_EQ(MinSelectedStartAll(pi_), 200);
}

}  // namespace
