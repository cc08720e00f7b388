// The MIDI editor's zoom bar on a 500-pixel track over 10,000 ticks (20 ticks a pixel): what a
// press does where, edge drags keeping the centre and the 10-pixel minimum, thumb drags and pages
// within the track, the double click that shows everything, and the view record it drives.
#include <gtest/gtest.h>

#include <vector>

#include "midi/ZoomControl.h"

namespace {

struct Host : ZoomHost {
    int changed = 0, redraws = 0;
    std::vector<bool> cursors;
    int pointerX = -1;
    void ZoomChanged(bool c) override { c ? ++changed : ++redraws; }
    void ZoomCursor(bool resize) override { cursors.push_back(resize); }
    void ZoomPointer(int32_t x, int32_t) override { pointerX = x; }
};

struct Bar {
    MidiViewRecord view;
    Host host;
    ZoomControl zoom;
    // The view from 2000 to 4000: thumb at 100, 100 pixels long.
    explicit Bar(int32_t start = 2000, int32_t end = 4000) {
        zoom.Create({0, 0, 500, 12});
        zoom.SetHost(&host);
        view.mv_Start = start, view.mv_End = end;
        zoom.AttachZoomTarget(&view, 10000, 0);
    }
    void Drag(int32_t from, int32_t to) {
        zoom.OnButtonDown(from, 6);
        zoom.OnMove(to, 6);
        zoom.OnButtonUp(to, 6);
    }
};

TEST(ZoomControl, AShortViewStillGetsATenPixelThumb) {
    Bar b(1000, 1050);
    EXPECT_EQ(b.zoom.Scale(), 20.0f);
    EXPECT_EQ(b.zoom.ThumbPos(), 50);
    EXPECT_EQ(b.zoom.ThumbLength(), 10) << "not 2.5 pixels";
    EXPECT_EQ(b.view.mv_End - b.view.mv_Start, 50) << "reading the view leaves it as it was";
    EXPECT_EQ(b.host.changed, 0);
}

TEST(ZoomControl, APressPicksEdgePageOrThumbByItsDistance) {
    struct Case {
        int32_t x, mode, start, end;  // mode while held, the view after the press
    } cases[] = {
        {95, ZoomControl::kNone, 0, 2000},          // 5 before the start: a page back
        {96, ZoomControl::kStartEdge, 2000, 4000},  // 4 before
        {97, ZoomControl::kStartEdge, 2000, 4000},  // 3 before
        {104, ZoomControl::kStartEdge, 2000, 4000},
        {105, ZoomControl::kThumb, 2000, 4000},
        {194, ZoomControl::kThumb, 2000, 4000},
        {195, ZoomControl::kEndEdge, 2000, 4000},
        {203, ZoomControl::kEndEdge, 2000, 4000},
        {204, ZoomControl::kNone, 4000, 6000},  // past the end: a page forward
    };
    for (const Case& c : cases) {
        Bar b;
        EXPECT_EQ(b.zoom.OnButtonDown(c.x, 6), 1) << c.x;
        EXPECT_EQ(b.zoom.Mode(), c.mode) << c.x;
        EXPECT_EQ(b.view.mv_Start, c.start) << c.x;
        EXPECT_EQ(b.view.mv_End, c.end) << c.x;
        EXPECT_TRUE(b.view.mv_Dragging) << c.x;
        b.zoom.OnButtonUp(c.x, 6);
        EXPECT_FALSE(b.view.mv_Dragging) << c.x;
    }
    Bar b;
    EXPECT_EQ(b.zoom.OnButtonDown(250, 20), 0) << "below the bar";
    EXPECT_FALSE(b.view.mv_Dragging);
}

TEST(ZoomControl, EdgeDragsZoomAroundTheCentreDownToTenPixels) {
    struct Case {
        int32_t from, to, pos, length;
    } cases[] = {
        {100, 120, 120, 60},   // start edge 20 right: 40 shorter, centre kept
        {100, 80, 80, 140},    // and 20 left: 40 longer
        {100, 300, 145, 10},   // never below 10 pixels
        {100, -50, 0, 300},    // not before the track; the end moves out as far
        {198, 180, 120, 60},   // end edge to 180: 20 in at each end
        {198, 250, 50, 200},   // and out
        {198, 400, 0, 500},    // limited by the track at both ends
        {198, 100, 145, 10},
    };
    for (const Case& c : cases) {
        Bar b;
        b.Drag(c.from, c.to);
        EXPECT_EQ(b.zoom.ThumbPos(), c.pos) << c.from << " to " << c.to;
        EXPECT_EQ(b.zoom.ThumbLength(), c.length) << c.from << " to " << c.to;
        EXPECT_EQ(b.view.mv_Start, c.pos * 20) << c.from << " to " << c.to;
        EXPECT_EQ(b.view.mv_End, (c.pos + c.length) * 20) << c.from << " to " << c.to;
        EXPECT_EQ(b.host.cursors.back(), true);
        EXPECT_GE(b.host.changed, 1);
    }
}

TEST(ZoomControl, TheThumbAndPagesStayOnTheTrack) {
    Bar b;
    b.Drag(150, 480);  // grabbed in the middle, dropped far right
    EXPECT_EQ(b.zoom.ThumbPos(), 400);
    EXPECT_EQ(b.view.mv_Start, 8000);
    EXPECT_EQ(b.view.mv_End, 10000);
    b.zoom.PageZoom(ZoomControl::kPageForward);
    EXPECT_EQ(b.view.mv_Start, 8000) << "already at the end";
    b.Drag(450, -100);
    EXPECT_EQ(b.view.mv_Start, 0);
    b.zoom.PageZoom(ZoomControl::kPageBack);
    EXPECT_EQ(b.view.mv_Start, 0);
    // A view past the range is pulled back in when read.
    b.view.mv_Start = 9500, b.view.mv_End = 11500;
    b.zoom.ReadZoomTarget();
    EXPECT_EQ(b.view.mv_Start, 8000);
    EXPECT_EQ(b.view.mv_End, 10000);
}

TEST(ZoomControl, ADoubleClickOnTheThumbBodyShowsTheWholeRange) {
    Bar b;
    b.zoom.OnButtonDown(150, 6);
    b.zoom.OnButtonUp(150, 6);
    EXPECT_EQ(b.zoom.OnDoubleClick(150, 6), 1);
    EXPECT_EQ(b.view.mv_Start, 0);
    EXPECT_EQ(b.view.mv_End, 10000);
    EXPECT_EQ(b.zoom.ThumbPos(), 0);
    EXPECT_EQ(b.zoom.ThumbLength(), 500);
    // Near an edge it is a press on that edge.
    Bar e;
    e.zoom.OnButtonDown(150, 6);
    e.zoom.OnButtonUp(150, 6);
    e.zoom.OnDoubleClick(102, 6);
    EXPECT_EQ(e.zoom.Mode(), ZoomControl::kStartEdge);
    EXPECT_EQ(e.view.mv_End, 4000);
}

TEST(ZoomControl, ANewRangeKeepsTheViewInsideIt) {
    Bar b(6000, 9000);
    b.zoom.SetZoomRange(1000, 3000);
    EXPECT_EQ(b.zoom.Scale(), 4.0f);
    EXPECT_EQ(b.view.mv_End - b.view.mv_Start, 2000) << "no longer than the range";
    EXPECT_EQ(b.view.mv_Start, 1000);
    b.zoom.SetZoomRange(5, 5);
    EXPECT_EQ(b.zoom.RangeLength(), 1);
    // While an edge is dragged, reading the view puts the pointer back on that edge.
    Bar d;
    d.zoom.OnButtonDown(200, 6);
    d.zoom.ReadZoomTarget();
    EXPECT_EQ(d.host.pointerX, 200);
}

// The window puts the pointer back on the dragged edge after every step; the move that brings
// is no drag, so a held edge does not creep through the rounding of 3.2 ticks a pixel.
TEST(ZoomControl, ThePointerPutBackOnAnEdgeLeavesTheView) {
    for (int32_t edge : {ZoomControl::kStartEdge, ZoomControl::kEndEdge}) {
        MidiViewRecord view;
        Host host;
        ZoomControl zoom;
        zoom.Create({0, 0, 500, 12});
        zoom.SetHost(&host);
        view.mv_Start = 330, view.mv_End = 650;
        zoom.AttachZoomTarget(&view, 1600, 0);
        const int32_t at = edge == ZoomControl::kStartEdge ? zoom.ThumbPos() : zoom.ThumbPos() + zoom.ThumbLength();
        zoom.OnButtonDown(at, 6);
        ASSERT_EQ(zoom.Mode(), edge);
        for (int i = 0; i < 20; ++i) {
            zoom.ReadZoomTarget();
            zoom.OnMove(host.pointerX, 6);
        }
        EXPECT_EQ(view.mv_Start, 330) << edge;
        EXPECT_EQ(view.mv_End, 650) << edge;
    }
}

}  // namespace
