// Zoom and scroll of the active pane, snapping, automatic scrolling and the pane scroll
// bars, on bare project records.
#include <gtest/gtest.h>

#include <functional>

#include "ViewTestEnv.h"
#include "controls/units/TimeUnits.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/PaneScroll.h"
#include "view/Snap.h"
#include "view/TrackHeader.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

namespace {

using viewtest::TestProject;

// Runs one zoom, scroll, snap or scroll bar call on a small project record and checks which
// samples pane 0 shows afterwards. View puts a start span on the tracks, the call under test
// changes it and Span reads it back, so most checks are a pair of numbers before and after.
// Automatic scrolling, range dragging and scroll bar repeat are kept in the globals AutoScroll,
// RangeDrag and ScrollBars, which SetUp and TearDown put back to rest so that tests do not depend
// on their order. Objects added with AddObject belong to the test, which releases them with
// FreeObjects.
class ZoomScrollTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewtest::ViewCallsScope::Reset();
        AutoScroll = AutoScrollState{};
        RangeDrag = RangeDragState{};
        // Of ScrollBars just the repeat flag is cleared here, so a test that starts a thumb drag
        // ends it itself with EndScrollBarDrag.
        ScrollBars.sb_Repeat = 0;
    }
    void TearDown() override {
        viewtest::ViewCallsScope::Reset();
        AutoScroll = AutoScrollState{};
        RangeDrag = RangeDragState{};
        ScrollBars.sb_Repeat = 0;
    }
    // Walks the tracks until Track returns null, so they start in step and a track that differs
    // later was missed by the call under test.
    static void View(TestProject& p, int32_t s, int32_t e) {
        for (int32_t t = 0; p.Track(t); ++t) {
            p.Track(t)->si_Panes[0].pv_VisibleStart = s;
            p.Track(t)->si_Panes[0].pv_VisibleEnd = e;
        }
    }
    static std::pair<int32_t, int32_t> Span(TestProject& p, int32_t track = 0) {
        const PaneView& v = p.Track(track)->si_Panes[0];
        return {v.pv_VisibleStart, v.pv_VisibleEnd};
    }
    static void AddObject(TestProject& p, int32_t track, int32_t start, int32_t end) {
        SampleInfo* si = p.Track(track);
        // A null lh_TailPred marks a list not set up yet. The test lets a second object on the
        // same track join the existing list instead of starting a new one.
        if (!si->si_PlayList.lh_TailPred) ListInit(&si->si_PlayList, &si->si_Objects);
        auto* o = new PlayListEntry{};
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        ListPushBack(&si->si_PlayList, AsNode(o), &si->si_Objects);
    }
    // Deletes what AddObject allocated. Tracks that never got an object have no list set up and
    // are skipped by the same null test that AddObject uses.
    static void FreeObjects(TestProject& p) {
        for (int32_t t = 0; p.Track(t); ++t)
            if (p.Track(t)->si_PlayList.lh_TailPred)
                while (ListNode* n = ListTakeFirst(&p.Track(t)->si_PlayList, &p.Track(t)->si_Objects))
                    delete FromNode<PlayListEntry>(n);
    }
    // Built before SetUp runs and destroyed after TearDown, with a new fixture object for each
    // test.
    viewtest::ViewCallsScope scope;
};

TEST_F(ZoomScrollTest, ZoomInFollowsCursorOrVisibleRangeBorder) {
    // s and e are the visible span before the zoom, rs and re the range borders; equal borders
    // mean a plain cursor.
    struct Case {
        int32_t s, e, rs, re, wantS, wantE;
    } cases[] = {
        {0, 7, 3, 3, 0, 7},              // too narrow: nothing
        {0, 4000, 1000, 1000, 0, 2000},  // cursor visible: centred on it
        {0, 4000, 3000, 5000, 2000, 4000},  // range start visible
        {1000, 5000, 0, 2000, 1000, 3000},  // only the range end visible
        {0, 4000, 9000, 9000, 1000, 3000},  // cursor hidden: the middle
        {6000, 10000, 9900, 9900, 8000, 10000},  // end beyond the length: held at it
    };
    // The zoom halves the span: 4000 samples become 2000 around the chosen point. In the last case
    // 9900 would give 8900..10900, so the view is moved back to 8000..10000 with its width kept.
    for (const Case& c : cases) {
        TestProject p(kProjektWave, 2, 10000);
        View(p, c.s, c.e);
        p.pi->pi_RangeInfo.ri_Left = c.rs;
        p.pi->pi_RangeInfo.ri_Right = c.re;
        ZoomInPane(p.pi, 0);
        EXPECT_EQ(Span(p), std::make_pair(c.wantS, c.wantE)) << c.s << ".." << c.e << " range " << c.rs;
        EXPECT_EQ(Span(p, 1), Span(p)) << "second track follows the master";
    }
}

TEST_F(ZoomScrollTest, ZoomOutKeepsWaveEndAndGrowsVirtualProject) {
    TestProject wave(kProjektWave, 1, 10000);
    View(wave, 6000, 10000);
    // Doubling 6000..10000 around its middle gives 4000..12000. A wave project has a fixed length,
    // so the end is cut at 10000 and the view is 6000 wide, not shifted left to keep 8000.
    ZoomOutPane(wave.pi, 0);
    EXPECT_EQ(Span(wave), std::make_pair(4000, 10000));

    TestProject vip(kProjektVip, 2, 10000);
    View(vip, 6000, 10000);
    // The same zoom on a virtual project keeps the full 4000..12000 and raises the project length
    // to the new end.
    ZoomOutPane(vip.pi, 0);
    EXPECT_EQ(Span(vip), std::make_pair(4000, 12000));
    EXPECT_EQ(vip.pi->pi_Length, 12000);

    TestProject locked(kProjektVip, 1, 10000);
    // With this state bit set the virtual project must keep its length, and its view is cut at the
    // end as for a wave.
    locked.pi->pi_State |= 0x100000;
    View(locked, 6000, 10000);
    ZoomOutPane(locked.pi, 0);
    EXPECT_EQ(Span(locked), std::make_pair(4000, 10000));
    EXPECT_EQ(locked.pi->pi_Length, 10000);
}

TEST_F(ZoomScrollTest, ShowAllToObjectsAddsASixteenthEachSide) {
    TestProject p(kProjektVip, 2, 100000);
    AddObject(p, 0, 1600, 2400);
    AddObject(p, 1, 2000, 3200);
    View(p, 0, 50000);
    // The objects of both tracks together reach from 1600 to 3200. A sixteenth of these 1600
    // samples is 100, which gives 1500..3300.
    ZoomToAll(p.pi, 1, 1);
    EXPECT_EQ(Span(p), std::make_pair(1500, 3300));
    // With 0 as the second argument the objects do not count and the whole project length is
    // shown.
    ZoomToAll(p.pi, 0, 1);
    EXPECT_EQ(Span(p), std::make_pair(0, 100000));
    FreeObjects(p);
}

TEST_F(ZoomScrollTest, SectionsAndStepsWithinTheProject) {
    // op takes just the project, so functions that need more arguments are wrapped in a lambda.
    struct Case {
        const char* name;
        std::function<void(ProjektInfo*)> op;
        int32_t kind, s, e, wantS, wantE;
    } cases[] = {
        {"half left", ScrollPaneHalfLeft, kProjektWave, 100, 1100, 0, 1000},
        {"half left far", ScrollPaneHalfLeft, kProjektWave, 5000, 6000, 4500, 5500},
        {"section left", SectionLeft, kProjektWave, 3000, 4000, 2000, 3000},
        {"section left near 0", SectionLeft, kProjektWave, 500, 1500, 0, 1000},
        {"to beginning", SectionToBeginning, kProjektWave, 3000, 4000, 0, 1000},
        {"section right at end", SectionRight, kProjektWave, 8500, 9500, 9000, 10000},
        {"section right grows vip", SectionRight, kProjektVip, 8500, 9500, 9500, 10500},
        {"half right", ScrollPaneHalfRight, kProjektWave, 1000, 2000, 1500, 2500},
        {"to end", SectionToEnd, kProjektWave, 1000, 2000, 9000, 10000},
        {"step right 120", [](ProjektInfo* pi) { ScrollPaneStepRight(pi, 0, 0); }, kProjektWave, 0, 120, 10, 130},
        {"step right 11", [](ProjektInfo* pi) { ScrollPaneStepRight(pi, 0, 0); }, kProjektWave, 0, 11, 1, 12},
        {"step left at 0", [](ProjektInfo* pi) { ScrollPaneStepLeft(pi, 0, 0); }, kProjektWave, 5, 125, 0, 120},
        {"by 300", [](ProjektInfo* pi) { ScrollPaneBy(pi, 300); }, kProjektWave, 1000, 2000, 1300, 2300},
        {"by past end refused", [](ProjektInfo* pi) { ScrollPaneBy(pi, 300); }, kProjektWave, 8000, 9800, 8000, 9800},
        {"centre", [](ProjektInfo* pi) { CenterPaneOnPosition(pi, nullptr, 5000, 1, 0); }, kProjektWave, 0, 1000, 4500, 5500},
        {"centre near end", [](ProjektInfo* pi) { CenterPaneOnPosition(pi, nullptr, 9900, 1, 0); }, kProjektWave, 0, 1000, 9000, 10000},
        {"centre visible, only hidden", [](ProjektInfo* pi) { CenterPaneOnPosition(pi, nullptr, 500, 1, 1); }, kProjektWave, 0, 1000, 0, 1000},
        {"zoom seconds", [](ProjektInfo* pi) { SetZoomSeconds(pi, 0.1); }, kProjektWave, 0, 10000, 0, 4410},
    };
    // A new project per case matters because a scroll can lengthen a virtual one. A step is a
    // twelfth of the span, 120 / 12 = 10, and at least one sample, as 11 / 12 would be 0. Sections
    // that run over a border are held there with their width kept: 100 - 500 becomes 0.
    // ScrollPaneBy instead refuses the whole move when 9800 + 300 passes the length.
    for (const Case& c : cases) {
        TestProject p(c.kind, 1, 10000, 44100);
        View(p, c.s, c.e);
        c.op(p.pi);
        EXPECT_EQ(Span(p), std::make_pair(c.wantS, c.wantE)) << c.name;
    }
}

TEST_F(ZoomScrollTest, DocumentCommandsReachTheirOperations) {
    TestProject p(kProjektWave, 1, 441000, 44100);
    View(p, 0, 441000);
    // The project is ten seconds long, so one second is 44100 samples, counted from the left
    // border of the view.
    EXPECT_EQ(ZoomScrollCommand(p.pi, 33145), 1);  // one second
    EXPECT_EQ(Span(p), std::make_pair(0, 44100));
    EXPECT_EQ(ZoomScrollCommand(p.pi, 32777), 1);  // section right
    EXPECT_EQ(Span(p), std::make_pair(44100, 88200));
    EXPECT_EQ(ZoomScrollCommand(p.pi, 32775), 1);  // show all
    EXPECT_EQ(Span(p), std::make_pair(0, 441000));
    // The result tells whether the number was taken as a zoom or scroll command, not whether the
    // view moved: this one gives 0, while the next gives 1 even without a project.
    EXPECT_EQ(ZoomScrollCommand(p.pi, 32779), 0);
    EXPECT_EQ(ZoomScrollCommand(nullptr, 32772), 1);  // no project: nothing happens
}

TEST_F(ZoomScrollTest, StepWithCursorPutsTheCursorAtTheViewCentre) {
    TestProject p(kProjektWave, 1, 10000);
    View(p, 0, 1200);
    // A twelfth of 1200 is 100, and the middle of 100..1300 is 700. Both range borders go there,
    // which leaves a cursor and no range.
    ScrollPaneStepRight(p.pi, 1, 1);
    EXPECT_EQ(Span(p), std::make_pair(100, 1300));
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Left, 700);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 700);
    // The redraw flag has to be down again once the step returns.
    EXPECT_EQ(ScrollRedrawActive, 0);
}

TEST_F(ZoomScrollTest, VerticalValueRangeAndTrackWindow) {
    TestProject wave(kProjektWave, 1, 10000);
    PaneView& v = wave.Track(0)->si_Panes[0];
    v.pv_UpperValue = 32767, v.pv_LowerValue = -32768;
    ZoomInVertical(wave.pi);
    // A quarter of the 65535 span goes at each end, 16383.75, leaving 16383.25 down to -16384.25.
    EXPECT_FLOAT_EQ(v.pv_UpperValue, 32767 - 65535 * 0.25f);
    EXPECT_FLOAT_EQ(v.pv_LowerValue, -32768 + 65535 * 0.25f);
    HalfSectionDown(wave.pi);  // moves down by half the span, then held at the bottom
    HalfSectionDown(wave.pi);
    // The first call already lands exactly on the bottom, -16384.25 - 16383.75 = -32768; the
    // second must not go below it.
    EXPECT_FLOAT_EQ(v.pv_LowerValue, -32768);
    ZoomOutVertical(wave.pi);
    ZoomOutVertical(wave.pi);
    // Zooming out twice asks for more than the full sample range, so both borders have to stop at
    // its limits.
    EXPECT_FLOAT_EQ(v.pv_UpperValue, 32767);
    EXPECT_FLOAT_EQ(v.pv_LowerValue, -32768);

    TestProject vip(kProjektVip, 20, 10000);
    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 15;
    ZoomInVertical(vip.pi);  // 20 tracks: window of 10 around the current track
    EXPECT_EQ(vip.pi->pi_VisibleStartChannels[0], 10);
    EXPECT_EQ(vip.pi->pi_VisibleEndChannels[0], 20);
    // Half a section up moves this window by a single track, to 9. A section down from there would
    // pass track 20, so the window is held at 10..20 with its height kept.
    HalfSectionUp(vip.pi);
    EXPECT_EQ(vip.pi->pi_VisibleStartChannels[0], 9);
    SectionDown(vip.pi, 0);
    EXPECT_EQ(vip.pi->pi_VisibleStartChannels[0], 10);
    EXPECT_EQ(vip.pi->pi_VisibleEndChannels[0], 20);
    // Ten tracks doubled around 15 would be 5..25. The end is cut at 20, so 15 tracks stay
    // visible.
    ZoomOutVertical(vip.pi);
    EXPECT_EQ(vip.pi->pi_VisibleStartChannels[0], 5);
    EXPECT_EQ(vip.pi->pi_VisibleEndChannels[0], 20);
    // A height factor set on one track shows that ShowAllVertical also clears individual heights,
    // besides opening the window to 0..20.
    vip.Track(7)->si_Panes[0].pv_HeightFactor = 0x10000;
    ShowAllVertical(vip.pi);
    EXPECT_EQ(vip.pi->pi_VisibleStartChannels[0], 0);
    EXPECT_EQ(vip.pi->pi_VisibleEndChannels[0], 20);
    EXPECT_EQ(vip.Track(7)->si_Panes[0].pv_HeightFactor, 0);
    ForgetProjectControls(vip.pi);
}

TEST_F(ZoomScrollTest, CursorToMarkersAndObjectEdges) {
    TestProject p(kProjektVip, 1, 100000);
    for (int32_t pos : {500, 3000}) {
        auto* m = new PlayListEntry{};
        // Markers hold their position in ple_SourceStart, while objects use ple_StartZeit and
        // ple_EndZeit, though both are PlayListEntry.
        m->ple_SourceStart = pos;
        ListPushBack(&p.pi->pi_MarkerList, AsNode(m), &p.pi->pi_Markers);
    }
    AddObject(p, 0, 4000, 6000);
    View(p, 0, 2000);
    p.pi->pi_RangeInfo.ri_Left = p.pi->pi_RangeInfo.ri_Right = 1000;
    // Starts on channel 0 so that the -1 expected after the jump can only come from the jump.
    p.pi->pi_RangeInfo.ri_StartChannel = p.pi->pi_RangeInfo.ri_EndChannel = 0;
    // From 1000 the marker at 500 lies behind, so the cursor goes to 3000. That is outside
    // 0..2000, and the view keeps its 2000 samples around the new position.
    CursorToNextMarker(p.pi, 0);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Left, 3000);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 3000);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_StartChannel, -1);
    EXPECT_EQ(Span(p), std::make_pair(2000, 4000));  // the target is centred
    CursorToNextObjectEdge(p.pi, 1);                   // extend to the object start
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Left, 3000);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 4000);
    CursorToNextMarker(p.pi, 1);  // no marker after 4000: nothing changes
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 4000);
    FreeObjects(p);
}

TEST_F(ZoomScrollTest, GridSnapTable) {
    TestProject p(kProjektWave, 1, 100000);
    ProjektSnap* s = SnapSettingsOf(p.pi);
    *s = ProjektSnap{1, kSnapBars, 1000.0, 0, 4};
    // Each row is position, step and expected result. Lines lie 250 apart (1000 / 4). The nearest
    // line is found first and the step counts from it: 370 snaps to 250, so step -1 gives 0 and
    // not 250. A tie, as at 375, goes to the lower line.
    const int32_t cases[][3] = {{370, 0, 250}, {370, 1, 500}, {370, -1, 0}, {375, 0, 250}, {376, 0, 500}, {1000, 0, 1000}};
    for (auto& c : cases) EXPECT_EQ(SnapPosition(p.pi, nullptr, c[0], c[1]), c[2]) << c[0] << " step " << c[1];
    // Range border steps go from grid line to grid line.
    p.pi->pi_RangeInfo.ri_Left = p.pi->pi_RangeInfo.ri_Right = 370;
    // The right border starts off the grid at 370 and lands on 500, as SnapPosition does with step
    // 1; the next step goes one full line further.
    StepRangeBorder(p.pi, 3);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 500);
    StepRangeBorder(p.pi, 3);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 750);
    // Moving the origin shifts the lines to 100, 350, 600, so 370 now snaps to 350.
    s->ps_GridOrigin = 100;
    EXPECT_EQ(SnapPosition(p.pi, nullptr, 370, 0), 350);
    // With no grid options set, positions come back unchanged.
    s->ps_GridOptions = 0;
    EXPECT_EQ(SnapPosition(p.pi, nullptr, 370, 0), 370);
}

TEST_F(ZoomScrollTest, ObjectEdgeSnapWithinTenPixelsAndFrameSnap) {
    TestProject p(kProjektVip, 1, 100000);
    AddObject(p, 0, 5000, 9000);
    PaneView& pv = p.Track(0)->si_Panes[0];
    pv.pv_Left = 0, pv.pv_Width = 1000, pv.pv_VisibleStart = 0, pv.pv_VisibleEnd = 10000;  // 10 samples a pixel
    *SnapSettingsOf(p.pi) = ProjektSnap{1, kSnapObjects, 0, 0, 1};
    EXPECT_EQ(SnapPosition(p.pi, &pv, 4910, 0), 5000);  // 9 pixels away
    // The distance must be below ten pixels: 90 samples are 9 pixels and snap, 100 are exactly 10
    // and do not.
    EXPECT_EQ(SnapPosition(p.pi, &pv, 4900, 0), 4900);  // 10 pixels away
    // Without a pane there is no scale to turn samples into pixels, so the object edge does not
    // attract.
    EXPECT_EQ(SnapPosition(p.pi, nullptr, 4910, 0), 4910);

    *SnapSettingsOf(p.pi) = ProjektSnap{1, kSnapFrames, 0, 0, 1};
    p.pi->pi_TimeUnit = kTuSmpte25;  // 1764 samples a frame at 44100
    EXPECT_TRUE(IsFrameSnap(p.pi));
    // Position 1000 is 764 from frame 1 and 1000 from frame 0, so it goes up; 800 is nearer to 0.
    // Step 1 then adds one frame to the snapped 1764.
    EXPECT_EQ(SnapPosition(p.pi, &pv, 1000, 0), 1764);
    EXPECT_EQ(SnapPosition(p.pi, &pv, 800, 0), 0);
    EXPECT_EQ(SnapPosition(p.pi, &pv, 1000, 1), 3528);
    // Frame snapping depends on the time unit as well as the snap mode: a unit without frames
    // turns it off and positions pass unchanged.
    p.pi->pi_TimeUnit = kTuSamples;
    EXPECT_FALSE(IsFrameSnap(p.pi));
    EXPECT_EQ(SnapPosition(p.pi, &pv, 1000, 0), 1000);
    FreeObjects(p);
}

// GetViewWindow is given a lambda without captures, so the handle has to be reachable from here;
// PointerAt reads it too.
HWND g_View = nullptr;

// The pointer at a client point of the view window.
void PointerAt(int32_t x, int32_t y) {
    POINT p{x, y};
    // A failed ASSERT returns from PointerAt only. The calling test runs on, though it is marked
    // as failed.
    ASSERT_TRUE(ui::ClientToScreen(g_View, &p));
    ASSERT_TRUE(ui::SetCursorPos(p.x, p.y));
}

TEST_F(ZoomScrollTest, AutoScrollMovesByDistanceAndStopsAtZero) {
    TestProject p(kProjektWave, 1, 100000);
    PaneView& pv = p.Track(0)->si_Panes[0];
    // The pane covers columns 100 to 599, and 10000 samples over 500 pixels make 20 samples a
    // pixel.
    pv.pv_Left = 100, pv.pv_Top = 20, pv.pv_Width = 500, pv.pv_Height = 100;
    View(p, 600, 10600);
    ui::Window window;
    ASSERT_TRUE(window.Create("view", WS_VISIBLE, RECT{0, 0, 800, 200}, nullptr));
    g_View = window.Handle();
    ViewCalls.GetViewWindow = [](ProjektInfo*) { return g_View; };
    ArmAutoScroll(p.pi, &pv);
    ASSERT_EQ(AutoScroll.as_Armed, 1);
    PointerAt(90, 50);  // 10 pixels left of the pane
    // The scroll is twice the distance: 10 pixels x 20 samples x 2 = 400, from 600 to 200. The
    // next 400 would pass zero and stop there, and a timer call that cannot move anything returns
    // 0.
    EXPECT_EQ(AutoScrollOnTimer(), 1);
    EXPECT_EQ(Span(p), std::make_pair(200, 10200));
    EXPECT_EQ(AutoScrollOnTimer(), 1);
    EXPECT_EQ(Span(p), std::make_pair(0, 10000));
    EXPECT_EQ(AutoScrollOnTimer(), 0);
    PointerAt(300, 50);  // inside its own pane: nothing
    EXPECT_EQ(AutoScrollOnTimer(), 0);

    // Right of the pane while a range is drawn: its moving border follows.
    p.pi->pi_RangeInfo.ri_Left = 5000, p.pi->pi_RangeInfo.ri_Right = 9000;
    // The range is being drawn from 5000, with its right border at 9000 as the moving one.
    RangeDrag = RangeDragState{1, 5000, 9000};
    PointerAt(604, 50);  // 5 pixels right of the last column
    // The last column is 599, so 5 x 20 x 2 = 200 samples. The right border moves by the same 200
    // to 9200, the fixed one stays at 5000, and rd_Reference ends at the new visible end.
    EXPECT_EQ(AutoScrollOnTimer(), 1);
    EXPECT_EQ(Span(p), std::make_pair(200, 10200));
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Left, 5000);
    EXPECT_EQ(p.pi->pi_RangeInfo.ri_Right, 9200);
    EXPECT_EQ(RangeDrag.rd_Reference, 10200);
}

TEST_F(ZoomScrollTest, ScrollBarArrowZoneRepeatsAfter500ThenEvery60) {
    TestProject p(kProjektWave, 1, 100000);
    View(p, 50000, 51200);
    ProjektViewState* vs = ViewStateOf(p.pi);
    vs->vw_HScroll[0] = RECT{0, 200, 1000, 212};
    int32_t t1 = 0, t2 = 0, real = 0;
    ASSERT_EQ(ScrollThumb(p.pi, 3, &t1, &t2, &real), 1);
    // 1200 of 100000 samples on a 1000 pixel bar are 12 pixels. The true width is reported beside
    // the widened borders.
    EXPECT_EQ(real, 12);
    EXPECT_EQ(t2 - t1, 16);  // drawn and hit at least 16 pixels wide
    // Pixel 100 lies left of the thumb, so the press steps left by a twelfth of 1200, which is 100
    // samples.
    PressScrollBar(p.pi, 3, 100, 205, 0);
    EXPECT_EQ(Span(p), std::make_pair(49900, 51100));  // one step at the press
    // Times are counted from the start the press recorded, so the check does not depend on the
    // clock.
    const uint32_t t0 = ScrollBars.sb_RepeatStart;
    ScrollRepeatOnTimer(p.pi, t0 + 499);
    EXPECT_EQ(Span(p).first, 49900);
    ScrollRepeatOnTimer(p.pi, t0 + 500);
    EXPECT_EQ(Span(p).first, 49800);
    // The second repeat is due 60 after the first, at 560, so 559 must still do nothing.
    ScrollRepeatOnTimer(p.pi, t0 + 559);
    EXPECT_EQ(Span(p).first, 49800);
    ScrollRepeatOnTimer(p.pi, t0 + 560);
    EXPECT_EQ(Span(p).first, 49700);
    StopScrollRepeat();
    ScrollRepeatOnTimer(p.pi, t0 + 1000);
    EXPECT_EQ(Span(p).first, 49700);
    ForgetViewState(p.pi);
}

TEST_F(ZoomScrollTest, ScrollBarThumbDragEdgeResizeAndDoubleClick) {
    TestProject p(kProjektWave, 1, 100000);
    View(p, 20000, 40000);
    ProjektViewState* vs = ViewStateOf(p.pi);
    vs->vw_HScroll[0] = RECT{0, 200, 1000, 212};  // 100 samples a pixel; thumb 200..400
    EXPECT_EQ(FindScrollBarAt(p.pi, 500, 205), 3);
    EXPECT_EQ(FindScrollBarAt(p.pi, 500, 215), -1);
    PressScrollBar(p.pi, 3, 300, 205, 0);
    ASSERT_EQ(ScrollBars.sb_Kind, kSbMove);
    // 50 pixels from the press point are 5000 samples, and both borders move by that.
    DragScrollBar(p.pi, 350, 205, 0);
    EXPECT_EQ(Span(p), std::make_pair(25000, 45000));
    DragScrollBar(p.pi, 2000, 205, 0);  // held at the end, width kept
    EXPECT_EQ(Span(p), std::make_pair(80000, 100000));
    EndScrollBarDrag(p.pi, 2000, 205);

    View(p, 20000, 40000);
    PressScrollBar(p.pi, 3, 398, 205, 0);  // right edge zone: symmetric around the middle
    ASSERT_EQ(ScrollBars.sb_Kind, kSbSecondEdge);
    // The right edge goes out 50 pixels, 5000 samples, and the left one as far the other way, so
    // the middle stays at 30000.
    DragScrollBar(p.pi, 448, 205, 0);
    EXPECT_EQ(Span(p), std::make_pair(15000, 45000));
    EndScrollBarDrag(p.pi, 448, 205);

    View(p, 20000, 40000);
    RightPressScrollBar(p.pi, 3, 399);  // end only
    ASSERT_EQ(ScrollBars.sb_Kind, kSbEndOnly);
    // Pixel 100 stands for sample 10000, before the start at 20000, so the end stops at 20008 and
    // the start does not move.
    DragScrollBar(p.pi, 100, 205, 0);  // never closer than 8 samples to the start
    EXPECT_EQ(Span(p), std::make_pair(20000, 20008));
    EndScrollBarDrag(p.pi, 100, 205);

    // Whatever span the drags left, here just 8 samples, a double click shows the whole project
    // again.
    DoubleClickScrollBar(p.pi, 3, 200, 205);
    EXPECT_EQ(Span(p), std::make_pair(0, 100000));
    ForgetViewState(p.pi);
}

}  // namespace
