// The marked range: clamping, history, the range-moving commands, redraw requests, and the
// pane views (active pane, synchronising, zoom, visibility, reset).
#include "ViewTestEnv.h"
#include "controls/services/EditUiService.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/Snap.h"
#include "view/TrackHeader.h"

namespace {

using viewtest::TestProject;

struct Span {
    int32_t l, r;
};
Span SpanOf(const MarkedRange& m) { return {m.ri_Left, m.ri_Right}; }
bool operator==(Span a, Span b) { return a.l == b.l && a.r == b.r; }
std::ostream& operator<<(std::ostream& o, Span s) { return o << "[" << s.l << "," << s.r << "]"; }

// What the range logic asked the (not yet built) window code to do.
struct Recorder {
    int marks = 0, diffs = 0, rulers = 0, cursors = 0, painted = 0, scroll = 0;
    std::vector<std::pair<int32_t, int32_t>> tracks;  // (track, pane) painted
};
Recorder* rec = nullptr;

class MarkedRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rec = &r;
        ViewCalls.DrawRangeMark = [](ProjektInfo*, int32_t, PaneView*, const MarkedRange* o, const MarkedRange* n,
                                     ui::DC*) { (o && n) ? ++rec->diffs : ++rec->marks; };
        ViewCalls.DrawTimeRulers = [](ProjektInfo*) { ++rec->rulers; };
        ViewCalls.UpdateRulerCursors = [](ProjektInfo*) { ++rec->cursors; };
        ViewCalls.DrawTrackInPane = [](ProjektInfo*, int32_t t, int32_t p) {
            ++rec->painted;
            rec->tracks.emplace_back(t, p);
        };
        ViewCalls.DrawPaneScrollBar = [](ProjektInfo*, int32_t, int32_t) { ++rec->scroll; };
    }
    void TearDown() override { rec = nullptr; }
    MarkedRange& Range() { return wave.pi->pi_RangeInfo; }
    void Set(int32_t l, int32_t r2) {
        Range().ri_Left = l;
        Range().ri_Right = r2;
    }

    viewtest::ViewCallsScope calls;
    Recorder r;
    TestProject wave{kProjektWave, 2, 10000};
};

TEST_F(MarkedRangeTest, SetMarkedRangeClamps) {
    struct Case {
        int32_t start, end;
        Span result;
    } cases[] = {
        {-100, 50, {0, 50}}, {500, 200, {500, 500}}, {500, 0, {500, 500}},
        {9000, 20000, {9000, 10000}}, {20000, 30000, {10000, 10000}}, {100, -5, {100, 100}},
    };
    for (const Case& c : cases) {
        SetMarkedRange(wave.pi, c.start, c.end);
        EXPECT_EQ(c.result, SpanOf(Range())) << c.start << "," << c.end;
        EXPECT_LE(0, Range().ri_Left);
        EXPECT_LE(Range().ri_Left, Range().ri_Right);
    }
    TestProject empty{kProjektWave, 1, 0};
    empty.pi->pi_RangeInfo.ri_Left = empty.pi->pi_RangeInfo.ri_Right = 3;
    SetMarkedRange(empty.pi, 10, 20);
    EXPECT_EQ((Span{3, 3}), SpanOf(empty.pi->pi_RangeInfo));
}

TEST_F(MarkedRangeTest, ChangeRedrawsOnlyWhatChanged) {
    // Two tracks, one pane: a real range replaced by a real range is one difference per track.
    SetMarkedRange(wave.pi, 100, 200);
    r = Recorder{};
    SetMarkedRange(wave.pi, 100, 300);
    EXPECT_EQ(2, r.diffs);
    EXPECT_EQ(0, r.marks);
    EXPECT_EQ(1, r.rulers);
    // Range to cursor: the old mark away and the new one drawn, per track.
    r = Recorder{};
    SetMarkedRange(wave.pi, 50, 50);
    EXPECT_EQ(0, r.diffs);
    EXPECT_EQ(4, r.marks);
    EXPECT_EQ(1, r.rulers);
    // Cursor to the same cursor: nothing drawn, only the ruler cursors.
    r = Recorder{};
    SetMarkedRange(wave.pi, 50, 50);
    EXPECT_EQ(0, r.diffs + r.marks + r.rulers);
    EXPECT_EQ(1, r.cursors);
}

TEST_F(MarkedRangeTest, HistoryKeepsFiveDifferentRanges) {
    ProjektInfo* pi = wave.pi;
    SetMarkedRange(pi, 10, 20);
    SetMarkedRange(pi, 10, 20);
    EXPECT_EQ((Span{10, 20}), SpanOf(pi->pi_RangeHistory[0]));
    EXPECT_EQ((Span{0, 0}), SpanOf(pi->pi_RangeHistory[1]));
    SetMarkedRange(pi, 40, 40);  // a cursor is not recorded
    EXPECT_EQ((Span{0, 0}), SpanOf(pi->pi_RangeHistory[1]));
    for (int32_t i = 2; i <= 6; ++i) SetMarkedRange(pi, 10 * i, 10 * i + 10);
    // Six different ranges: the first (10, 20) is gone.
    EXPECT_EQ((Span{60, 70}), SpanOf(pi->pi_RangeHistory[0]));
    EXPECT_EQ((Span{20, 30}), SpanOf(pi->pi_RangeHistory[4]));
    // Recall: slot 0 becomes the range, the rest move up, and the range that was marked
    // goes to the first empty slot.
    SetMarkedRange(pi, 500, 500);
    pi->pi_RangeHistory[0] = pi->pi_RangeHistory[1];  // make slot 0 differ from the cursor
    pi->pi_RangeHistory[0].ri_Left = 1000;
    pi->pi_RangeHistory[0].ri_Right = 2000;
    Set(700, 800);
    RecallLastRange(pi);
    EXPECT_EQ((Span{1000, 2000}), SpanOf(Range()));
    EXPECT_EQ((Span{50, 60}), SpanOf(pi->pi_RangeHistory[0]));
    EXPECT_EQ((Span{20, 30}), SpanOf(pi->pi_RangeHistory[3]));
    EXPECT_EQ((Span{700, 800}), SpanOf(pi->pi_RangeHistory[4]));
    // Nothing to recall from an empty slot 0.
    for (MarkedRange& h : pi->pi_RangeHistory) h = MarkedRange{};
    RecallLastRange(pi);
    EXPECT_EQ((Span{1000, 2000}), SpanOf(Range()));
}

TEST_F(MarkedRangeTest, MoveTowardStartKinds) {
    struct Case {
        Span from;
        int32_t kind, amount;
        Span to;
    } cases[] = {
        {{100, 300}, 0, 150, {0, 150}},
        {{100, 300}, 1, 50, {50, 300}},
        {{10, 300}, 1, 15, {0, 300}},     // -5 becomes 0
        {{100, 300}, 2, 250, {50, 50}},   // the start follows the end
        {{100, 300}, 3, 0, {100, 100}},
        {{100, 300}, 4, 0, {0, 300}},
        {{100, 300}, 5, 0, {100, 300}},   // flip to [-100, 100] refused
        {{300, 400}, 5, 0, {200, 300}},
        {{300, 400}, 6, 0, {0, 0}},
        {{300, 400}, 8, 500, {0, 0}},
        {{300, 400}, 9, 777, {777, 777}},
        {{300, 400}, 42, 0, {300, 400}},
    };
    for (const Case& c : cases) {
        Set(c.from.l, c.from.r);
        MoveRangeTowardStart(wave.pi, c.kind, c.amount, 0);
        EXPECT_EQ(c.to, SpanOf(Range())) << "kind " << c.kind;
    }
    // A wave project selects all its tracks.
    EXPECT_EQ(0, Range().ri_StartChannel);
    EXPECT_EQ(1, Range().ri_EndChannel);
}

TEST_F(MarkedRangeTest, MoveTowardEndKinds) {
    struct Case {
        Span from;
        int32_t kind, amount;
        Span to;
    } cases[] = {
        {{100, 300}, 0, 9800, {9900, 10000}},
        {{100, 300}, 1, 500, {600, 600}},  // the end follows the start
        {{100, 300}, 2, 99999, {100, 10000}},
        {{100, 300}, 3, 0, {300, 300}},
        {{100, 300}, 4, 0, {100, 10000}},
        {{100, 300}, 5, 0, {300, 500}},
        {{100, 9000}, 5, 0, {100, 9000}},  // would pass the length
        {{100, 300}, 6, 0, {10000, 10000}},
        {{100, 300}, 8, 50, {150, 150}},
    };
    for (const Case& c : cases) {
        Set(c.from.l, c.from.r);
        MoveRangeTowardEnd(wave.pi, c.kind, c.amount, 0);
        EXPECT_EQ(c.to, SpanOf(Range())) << "kind " << c.kind;
    }
}

TEST_F(MarkedRangeTest, SelectAllAndCursorToEndOfAVip) {
    TestProject vip{kProjektVip, 3, 50000};
    vip.pi->pi_FullHeightRanges = 1;
    MoveRangeTowardEnd(vip.pi, 7, 0, 0);
    EXPECT_EQ((Span{0, 50000}), SpanOf(vip.pi->pi_RangeInfo));
    EXPECT_EQ(kFullRangeTop, vip.pi->pi_RangeInfo.ri_Top);
    EXPECT_EQ(kFullRangeBottom, vip.pi->pi_RangeInfo.ri_Bottom);
    // Without the option: half the first track's extremes.
    MoveRangeTowardEnd(wave.pi, 7, 0, 0);
    EXPECT_EQ(16383, Range().ri_Top);
    EXPECT_EQ(-16384, Range().ri_Bottom);
    svc::editui::Patch().GetLastObjectEnd = [](ProjektInfo*) { return int32_t(1234); };
    MoveRangeTowardEnd(vip.pi, 6, 0, 0);
    EXPECT_EQ((Span{1234, 1234}), SpanOf(vip.pi->pi_RangeInfo));
    // A cursor in a VIP without a track span gets the current track.
    EXPECT_EQ(-1, vip.pi->pi_RangeInfo.ri_StartChannel);
    MarkedRange m = vip.pi->pi_RangeInfo;
    m.ri_Right = m.ri_Left + 10;
    vip.pi->pi_RangeHistory[0] = MarkedRange{};  // no previous range to take the tracks from
    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 2;
    FillRangeTracks(vip.pi, &m);
    ForgetProjectControls(vip.pi);
    EXPECT_EQ(2, m.ri_StartChannel);
    EXPECT_EQ(2, m.ri_EndChannel);
    ClearRangeTracks(vip.pi, &m);
    EXPECT_EQ(-1, m.ri_EndChannel);
}

TEST_F(MarkedRangeTest, EnsureRangeVisibleKeepsAMargin) {
    SampleInfo* first = wave.Track(0);
    first->si_Panes[0].pv_VisibleStart = 1000;
    first->si_Panes[0].pv_VisibleEnd = 2200;  // 1200 samples: margin 100
    Set(2150, 2150);
    EnsureRangeVisible(wave.pi, 1);
    EXPECT_EQ(2050, first->si_Panes[0].pv_VisibleStart);
    EXPECT_EQ(3250, first->si_Panes[0].pv_VisibleEnd);
    EXPECT_EQ(2050, wave.Track(1)->si_Panes[0].pv_VisibleStart);  // synchronised
    Set(2100, 2100);
    EnsureRangeVisible(wave.pi, 1);
    EXPECT_EQ(1000, first->si_Panes[0].pv_VisibleStart);  // start before start + margin: back left
    EXPECT_EQ(2200, first->si_Panes[0].pv_VisibleEnd);
    Set(9990, 9990);
    EnsureRangeVisible(wave.pi, 1);
    EXPECT_EQ(10000, first->si_Panes[0].pv_VisibleEnd);  // not past the length
    EXPECT_EQ(8800, first->si_Panes[0].pv_VisibleStart);
    Set(10, 10);
    EnsureRangeVisible(wave.pi, 0);
    EXPECT_EQ(0, first->si_Panes[0].pv_VisibleStart);
    EXPECT_EQ(1200, first->si_Panes[0].pv_VisibleEnd);
    EXPECT_GT(r.painted, 0);
}

TEST_F(MarkedRangeTest, StepRangeBorderByOnePixelOrSnapPoint) {
    SampleInfo* first = wave.Track(0);
    first->si_Panes[0].pv_VisibleStart = 0;
    first->si_Panes[0].pv_VisibleEnd = 5000;
    first->si_Panes[0].pv_Width = 500;  // 10 samples a pixel
    Set(100, 200);
    StepRangeBorder(wave.pi, 1);
    EXPECT_EQ((Span{110, 200}), SpanOf(Range()));
    StepRangeBorder(wave.pi, 2);
    EXPECT_EQ((Span{110, 190}), SpanOf(Range()));
    Set(5, 5);
    StepRangeBorder(wave.pi, 0);
    EXPECT_EQ((Span{0, 5}), SpanOf(Range()));
    Set(150, 200);
    // A beat grid of 400 samples: the start steps to 400, right past the end.
    ProjektSnap* snap = SnapSettingsOf(wave.pi);
    snap->ps_GridOptions = 1;
    snap->ps_SnapMode = kSnapBars;
    snap->ps_GridSpacing = 400;
    StepRangeBorder(wave.pi, 1);
    EXPECT_EQ((Span{200, 400}), SpanOf(Range())) << "the borders are ordered";
}

TEST_F(MarkedRangeTest, PanesSyncCopyAndActivate) {
    TestProject vip{kProjektVip, 3, 100000};
    ProjektInfo* pi = vip.pi;
    pi->pi_Displays = 3;
    SampleInfo* first = vip.Track(0);
    for (int32_t p = 0; p < 3; ++p) {
        first->si_Panes[p].pv_VisibleStart = 1000 * p;
        first->si_Panes[p].pv_VisibleEnd = 1000 * p + 500 * (p + 1);
    }
    // Pane 0 of a three-pane view has no partner: only copied to all tracks.
    SyncPaneRange(pi, 0, 1, 0);
    EXPECT_EQ(0, vip.Track(2)->si_Panes[0].pv_VisibleStart);
    EXPECT_EQ(500, vip.Track(2)->si_Panes[0].pv_VisibleEnd);
    EXPECT_EQ(2000, first->si_Panes[1].pv_VisibleEnd);  // partner untouched
    // Pane 1's partner is pane 2: zoomed to the same width.
    SyncPaneRange(pi, 1, 1, 0);
    EXPECT_EQ(1000, first->si_Panes[2].pv_VisibleEnd - first->si_Panes[2].pv_VisibleStart);
    EXPECT_EQ(first->si_Panes[2].pv_VisibleStart, vip.Track(1)->si_Panes[2].pv_VisibleStart);
    // Same width: the partner's span moves by the offset, limited at 0.
    const int32_t before = first->si_Panes[2].pv_VisibleStart;
    SyncPaneRange(pi, 1, 1, 300);
    EXPECT_EQ(before + 300, vip.Track(1)->si_Panes[2].pv_VisibleStart);
    SyncPaneRange(pi, 1, 1, -1000000);
    EXPECT_EQ(0, vip.Track(1)->si_Panes[2].pv_VisibleStart);
    EXPECT_EQ(1000, vip.Track(1)->si_Panes[2].pv_VisibleEnd);
    CopyPaneView(pi, 0, 2);
    EXPECT_EQ(500, vip.Track(2)->si_Panes[2].pv_VisibleEnd);
    // Active pane: negative changes nothing, beyond the count means 0.
    static int invalidated;
    invalidated = 0;
    ViewCalls.InvalidatePanes = [](ProjektInfo*) { ++invalidated; };
    SetActivePane(pi, 2);
    EXPECT_EQ(2, pi->pi_ActiveDisplay);
    EXPECT_EQ(1, vip.Track(1)->si_Panes[2].pv_Active);
    EXPECT_EQ(0, vip.Track(1)->si_Panes[0].pv_Active);
    SetActivePane(pi, -1);
    EXPECT_EQ(2, pi->pi_ActiveDisplay);
    SetActivePane(pi, 3);
    EXPECT_EQ(0, pi->pi_ActiveDisplay);
    EXPECT_EQ(2, invalidated);
}

TEST_F(MarkedRangeTest, ZoomToWidth) {
    PaneView pv{};
    struct Case {
        int32_t start, end, width, anchor;
        Span range;
        Span result;
    } cases[] = {
        {1000, 2000, 500, 1250, {0, 0}, {1125, 1625}},   // the anchor keeps its place
        {1000, 2000, 500, -1, {1400, 1400}, {1150, 1650}},  // centred on the cursor
        {1000, 2000, 500, -1, {5000, 5000}, {1250, 1750}},  // old centre
        {1000, 2000, 500, 5000, {0, 0}, {1250, 1750}},    // anchor outside: old centre
        {9000, 9800, 4000, -1, {0, 0}, {6000, 10000}},    // limited to the length
        {0, 400, 3000, -1, {5000, 5000}, {0, 3000}},      // a negative start moves right
        {0, 400, 1, -1, {5000, 5000}, {199, 201}},        // at least 2
        {0, 400, 100, -1, {0, 0}, {0, 100}},              // a cursor at the visible start
        {0, 400, 100, -1, {0, 100}, {150, 250}},          // a range from there: old centre
    };
    for (const Case& c : cases) {
        pv.pv_VisibleStart = c.start;
        pv.pv_VisibleEnd = c.end;
        Set(c.range.l, c.range.r);
        ZoomPaneToWidth(wave.pi, &pv, c.width, c.anchor);
        EXPECT_EQ(c.result, (Span{pv.pv_VisibleStart, pv.pv_VisibleEnd})) << c.start << " " << c.width;
    }
}

TEST_F(MarkedRangeTest, RedrawOnlyChangedPanesAndReset) {
    InitProjectView(wave.pi);
    SampleInfo* t1 = wave.Track(1);
    EXPECT_EQ(32767.0f, t1->si_Panes[2].pv_UpperValue);
    EXPECT_EQ(-32768.0f, t1->si_Panes[2].pv_LowerValue);
    EXPECT_EQ(10000, t1->si_Panes[1].pv_VisibleEnd);
    EXPECT_EQ(1.0f, t1->si_Panes[0].pv_Zoom);
    EXPECT_EQ(2, t1->si_Panes[2].pv_PaneIndex);
    EXPECT_EQ((Span{0, 0}), SpanOf(Range()));
    RedrawChangedPanes(wave.pi, 1);
    EXPECT_EQ(0, r.painted);
    EXPECT_EQ(0, r.rulers);
    t1->si_Panes[0].pv_VisibleStart = 10;
    RedrawChangedPanes(wave.pi, 1);
    ASSERT_EQ(1, r.painted);
    EXPECT_EQ((std::pair<int32_t, int32_t>(1, 0)), r.tracks[0]);
    EXPECT_EQ(0, r.rulers);  // not the pane's first track
    EXPECT_EQ(0, r.scroll);
    wave.Track(0)->si_Panes[0].pv_Zoom = 2.0f;
    r = Recorder{};
    RedrawChangedPanes(wave.pi, 1);
    EXPECT_EQ(2, r.painted);  // the painter stand-in does not mark them drawn
    EXPECT_EQ(1, r.rulers);
    EXPECT_EQ(1, r.scroll);   // vertical values changed: the vertical bar
    MarkPaneViewDrawn(&wave.Track(0)->si_Panes[0]);
    MarkPaneViewDrawn(&t1->si_Panes[0]);
    r = Recorder{};
    RedrawChangedPanes(wave.pi, 1);
    EXPECT_EQ(0, r.painted);
}

TEST_F(MarkedRangeTest, RangeAtClickAndPlayPosition) {
    Set(30, 40);
    MarkedRange got{};
    GetRangeAtClick(wave.pi, &got);
    EXPECT_EQ((Span{30, 40}), SpanOf(got));
    SaveRangeAtClick(wave.pi);
    Set(50, 60);
    GetRangeAtClick(wave.pi, &got);
    EXPECT_EQ((Span{30, 40}), SpanOf(got));
    SetCursorToPlayPosition(wave.pi);  // no play position: only the history
    EXPECT_EQ((Span{50, 60}), SpanOf(wave.pi->pi_RangeHistory[0]));
    ViewCalls.GetPlayPosition = [](ProjektInfo*) { return int32_t(4321); };
    SetCursorToPlayPosition(wave.pi);
    EXPECT_EQ((Span{4321, 4321}), SpanOf(Range()));
    EXPECT_EQ((Span{4321, 4321}), SpanOf(wave.pi->pi_RangeHistory[0]));
}

}  // namespace
