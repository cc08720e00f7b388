// The note grid over a real buffer: pixel and row mapping, gesture classification, the gestures
// themselves as the stored events show them, and painting through a pixel surface.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/Memory.h"
#include "midi/MidiBuffer.h"
#include "midi/MidiProject.h"
#include "midi/MidiQuantize.h"
#include "midi/NoteGrid.h"
#include "midi/SysXList.h"

namespace {

// Exercises the note grid by calling its mouse, key and paint entry points with plain pixel
// coordinates. A Grid fixture copies packed events into project memory, loads them into the buffer
// and hooks the grid up to a recording host. Results come back four ways: the stored events as
// (start, end, note), the live selection, the host's record of pointer jumps and preview messages,
// and the pixels of a surface in memory. Steps inside one test or block build on each other, since
// the buffer, selection, flags and view range carry over from one call to the next.
MidiJobEvent Ev(int64_t ms, uint8_t status, uint8_t d1, uint8_t d2 = 100, uint16_t track = 0) {
    return {{uint16_t(ms / 1000), 0, uint16_t(ms % 1000), track},
            uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16, 0};
}

// Stands in for the window and only records. Invalidation does nothing here, so a test that wants
// pixels has to call Paint itself.
struct Host : NoteGridHost {
    std::vector<int32_t> cursors;
    std::vector<uint32_t> sent;
    // Stays -1 until the grid moves the pointer, so a resize that makes no jump can be told from a
    // jump to some real x.
    int32_t pointerX = -1;
    bool alt = false;
    void InvalidateGrid(const GridRect&) override {}
    void ShowCursor(int32_t id) override { cursors.push_back(id); }
    void MovePointer(int32_t x, int32_t) override { pointerX = x; }
    void TakeFocus() override {}
    bool AltDown() override { return alt; }
    // Messages are packed like those of Ev, status in the lowest byte: 0x403C90 is status 90, note
    // 3C (60), velocity 40 (64).
    void PlayPreview(uint32_t m, uint16_t) override { sent.push_back(m); }
};

// Pixels start as 0xFFFFFFFF, a value outside kColors, so one that was not painted can't pass for
// a line or a frame.
struct Pixels : GridSurface {
    int32_t w, h;
    std::vector<GridColor> px;
    Pixels(int32_t w_, int32_t h_) : w(w_), h(h_), px(size_t(w_ * h_), 0xFFFFFFFF) {}
    void Fill(const GridRect& r, GridColor c) override {
        // The right and bottom edges are exclusive, and the rectangle is clipped to the surface,
        // so a fill reaching outside writes only the part inside. At has no such clipping: its
        // callers must stay within w and h.
        for (int32_t y = std::max(0, r.t); y < std::min(h, r.b); ++y)
            for (int32_t x = std::max(0, r.l); x < std::min(w, r.r); ++x) px[size_t(y * w + x)] = c;
    }
    GridColor At(int32_t x, int32_t y) const { return px[size_t(y * w + x)]; }
};

// The values are all different, so a pixel's colour alone tells which element painted it.
const MidiEditorColors kColors{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// 1 tick = 1 ms, 480 ticks a quarter, 4/4. The grid is 481 pixels wide (480 spans) showing
// ticks 0..1920, so 4 ticks a pixel; 37 rows of 10 pixels, notes 48..84.
struct Grid {
    MidiProjectData d{};
    CMidiBuffer buffer;
    QuantizeParams params;
    MidiViewRecord view;
    Host host;
    // Row edges rather than rows: 129 edges bound 128 rows, row i running from rows[i] up to but
    // not including rows[i + 1].
    int32_t rows[129];
    CDrumGUI grid;
    // The grid is handed the addresses of buffer, view and params, so it must stay declared after
    // them: members are built in order and destroyed in reverse.
    explicit Grid(const std::vector<MidiJobEvent>& events) : grid(&buffer, &view, &params) {
        InitProjectSysXList(&d.mpd_SysXList);
        d.mpd_EventBytes = int32_t(events.size() * 16);
        // At least one record's 16 bytes are allocated even for an empty list, while
        // mpd_EventBytes stays 0. The copy below is skipped then, because data() of an empty
        // vector may be null.
        d.mpd_Events = static_cast<MidiJobEvent*>(MyGlobalAlloc(std::max<int32_t>(16, d.mpd_EventBytes), kMidiEventMemType));
        if (!events.empty()) std::memcpy(d.mpd_Events, events.data(), events.size() * 16);
        ResetQuantizeParams(&params);
        const MidiMeter meter{1000, 480, 4};
        buffer.Load(&d.mpd_Events, &d.mpd_EventBytes, &meter, 1000.0, 0, 1.0);
        // With these divisors a 480-tick quarter has steps of 120 ticks, which the drawing test
        // relies on for both the start and the length.
        grid.Data().SetDivisors(4, 4);
        for (int32_t i = 0; i < 129; ++i) rows[i] = i * 10;
        grid.SetLayout(&host, {0, 0, 481, 370}, &kColors, rows, nullptr);
        grid.SetContext(nullptr);
        view.mv_Start = 0;
        view.mv_End = 1920;
    }
    ~Grid() { ClearMidiData(&d); }
    // Rounds down to a whole pixel, so the tick that a gesture sees can be lower than the one
    // given: 130 becomes pixel 32, which is tick 128.
    static int32_t X(int32_t tick) { return tick / 4; }
    // The middle of the note's row under the current scroll position: with 48 lowest, note 60 is
    // row 24 and y is 245. Take it again after SetLowestNote. A note out of view has row -1 and
    // gives -5, above the grid.
    int32_t Y(int32_t note) const { return grid.NoteToRow(note) * 10 + 5; }
    // One whole gesture with the same keys throughout. Equal start and end points make it a click
    // without movement.
    void Drag(uint32_t keys, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        grid.OnMouseDown(keys, x0, y0);
        grid.OnMouseMove(keys, x1, y1);
        grid.OnMouseUp(keys, x1, y1);
    }
    // (start, end, note) of every stored note.
    std::vector<std::vector<int>> Stored() const {
        std::vector<std::vector<int>> out;
        for (int32_t i = 0; i < buffer.Count(); ++i)
            if ((buffer.GetStatus(i) & 0xF0) == 0x90) {
                // A note-on without a partner is still listed, with -1 as its end, so a lost
                // note-off shows up as a mismatch.
                const int32_t off = buffer.FindPartner(i);
                out.push_back({buffer.GetTime(i), off >= 0 ? buffer.GetTime(off) : -1, buffer.GetData1(i)});
            }
        return out;
    }
};

std::vector<MidiJobEvent> TwoNotes() {
    return {Ev(480, 0x90, 60), Ev(960, 0x80, 60, 0), Ev(1440, 0x90, 64), Ev(1920, 0x80, 64, 0)};
}

TEST(NoteGrid, RowsPixelsAndLowestNote) {
    Grid g({});
    CDrumGUI& d = g.grid;
    EXPECT_EQ(d.RowToNote(0), 84);
    EXPECT_EQ(d.RowToNote(36), 48);
    EXPECT_EQ(d.NoteToRow(84), 0);
    EXPECT_EQ(d.NoteToRow(47), -1);
    EXPECT_EQ(d.NoteToRow(85), -1);
    // 255 means no row. The clamped lookup gives the nearest visible row instead, which is what
    // holds a pitch drag at the edge.
    struct { int32_t y, row, clamped; } ys[] = {{-1, 255, 0}, {0, 0, 0}, {9, 0, 0}, {10, 1, 1}, {369, 36, 36}, {370, 255, 36}};
    for (auto& r : ys) {
        EXPECT_EQ(d.RowAt(r.y), r.row) << r.y;
        EXPECT_EQ(d.RowAtClamped(r.y), r.clamped) << r.y;
    }
    // Pixel x holds ticks 4x..4x+3; a tick is drawn at the first pixel that holds it.
    struct { int32_t t, x; } ts[] = {{0, 0}, {3, 1}, {4, 1}, {1920, 480}, {-1, -1}, {1921, -1}};
    // Ticks round up to a pixel: 3 goes to pixel 1, as pixel 0 begins at tick 0. The view's end
    // tick 1920 still has a pixel, hence 481 of them for 480 spans.
    for (auto& r : ts) EXPECT_EQ(d.TimeToX(r.t), r.x) << r.t;
    for (int32_t x = 0; x <= 480; ++x) EXPECT_EQ(d.TimeToX(d.XToTime(x)), x);

    struct { int32_t n, ok; } lows[] = {{0, 1}, {-12, 0}, {96, 1}, {108, 0}, {128, 0}};
    for (auto& r : lows) EXPECT_EQ(d.SetLowestNote(r.n), r.ok) << r.n;
    EXPECT_EQ(d.LowestNote(), 96);  // top row 132: notes up to 127 can be shown
    d.FitToNotes();                 // nothing in view: 36..72
    EXPECT_EQ(d.LowestNote(), 36);
}

TEST(NoteGrid, FitCentresTheNotes) {
    Grid g({Ev(0, 0x90, 70), Ev(100, 0x80, 70, 0), Ev(0, 0x90, 100), Ev(100, 0x80, 100, 0)});
    // Note 70 goes down to its octave's 60 and note 100 up to 108. The division is whole: 132 / 24
    // is 5, not 5.5, so the result lands on an octave.
    g.grid.FitToNotes();  // 60 + 108 = 168, (168 − 36) / 24 × 12 = 60
    EXPECT_EQ(g.grid.LowestNote(), 60);
}

TEST(NoteGrid, ClassifiesPresses) {
    Grid g(TwoNotes());  // note 60 at 480..960: thirds at 640 and 800
    const int32_t y = g.Y(60);
    struct Row {
        const char* what;
        uint32_t keys, flags;
        int32_t tick, y, mode;
    } rows[] = {
        {"first third: time only", 0, 0, 500, y, 5},
        {"middle third: pitch only", 0, 0, 700, y, 6},
        {"last third: resize", 0, 0, 900, y, 7},
        {"Shift forces pitch", kGridShift, 0, 500, y, 6},
        {"Shift keeps resize", kGridShift, 0, 900, y, 7},
        {"Alt: free", kGridAlt, 0, 500, y, 4},
        {"free-move option", 0, kMidiEdFreeMove, 700, y, 4},
        {"empty: band", 0, 0, 100, y, 2},
        {"empty in draw mode: draw", 0, kMidiEdDrawMode, 100, y, 3},
        {"Alt exchanges", kGridAlt, kMidiEdDrawMode, 100, y, 2},
        {"Alt exchanges back", kGridAlt, 0, 100, y, 3},
        {"right button", kGridRight, 0, 700, y, 1},
        {"below all rows never draws", 0, kMidiEdDrawMode, 100, 375, 0},
    };
    for (const Row& r : rows) {
        // Set for each row, zero included, so that no option leaks from one case into the next.
        g.grid.SetEditorFlags(r.flags);
        EXPECT_EQ(g.grid.ClassifyHit(r.keys, Grid::X(r.tick), r.y), r.mode) << r.what;
    }
    g.grid.SetEditorFlags(kMidiEdDrawMode);
    // The 37 rows now run from 132 down to 96, so note 127 is row 5 (y 55) and y 5 falls on row
    // 132, which is no MIDI note.
    ASSERT_EQ(g.grid.SetLowestNote(96), 1);
    EXPECT_EQ(g.grid.ClassifyHit(0, 10, g.Y(127)), 3);
    EXPECT_EQ(g.grid.ClassifyHit(0, 10, 5), 0) << "row 132 is inert";
    EXPECT_EQ(g.grid.OnMouseDown(0, 500, 5), 0) << "outside the grid";
}

TEST(NoteGrid, GesturesEditTheStoredEvents) {
    {  // draw: snapped start, one length step, written back and selected
        Grid g({});
        g.grid.SetEditorFlags(kMidiEdDrawMode);
        // Pixel 32 is tick 128, which snaps back to 120; one step of 120 ticks then ends the note
        // at 240.
        g.grid.OnMouseDown(0, Grid::X(130), g.Y(62));
        g.grid.OnMouseUp(0, Grid::X(130), g.Y(62));
        EXPECT_EQ(g.Stored(), (std::vector<std::vector<int>>{{120, 240, 62}}));
        ASSERT_EQ(g.grid.Data().Selection().size(), 1u);
        EXPECT_EQ(g.grid.Data().Selection()[0]->mn_Note, 62);
    }
    {  // time-only move, then Ctrl leaves a copy behind
        Grid g(TwoNotes());
        // 60 pixels are 240 ticks, so 480..960 becomes 720..1200. The pointer also climbs six
        // rows, which a press in the first third must ignore.
        g.Drag(0, Grid::X(500), g.Y(60), Grid::X(500 + 240), g.Y(66));
        EXPECT_EQ(g.Stored(), (std::vector<std::vector<int>>{{720, 1200, 60}, {1440, 1920, 64}}));
        g.Drag(kGridCtrl, Grid::X(740), g.Y(60), Grid::X(740 + 480), g.Y(60));
        EXPECT_EQ(g.Stored(), (std::vector<std::vector<int>>{{720, 1200, 60}, {1200, 1680, 60}, {1440, 1920, 64}}));
    }
    {  // pitch drag held by the top row; the last third resizes
        Grid g(TwoNotes());
        // The press is in the middle third, so the move to tick 300 has no effect, and y -50 is
        // held at row 0, note 84.
        g.Drag(0, Grid::X(700), g.Y(60), Grid::X(300), -50);
        EXPECT_EQ(g.Stored(), (std::vector<std::vector<int>>{{480, 960, 84}, {1440, 1920, 64}}));
        g.Drag(0, Grid::X(900), g.Y(84), Grid::X(900 + 240), g.Y(84));
        EXPECT_EQ(g.Stored(), (std::vector<std::vector<int>>{{480, 1200, 84}, {1440, 1920, 64}}));
        EXPECT_EQ(g.host.pointerX, Grid::X(960)) << "the pointer jumps to the note end";
    }
}

TEST(NoteGrid, AltDuringATimeMoveFreesItUntilReleased) {
    Grid g(TwoNotes());
    CDrumGUI& d = g.grid;
    d.OnMouseDown(0, Grid::X(500), g.Y(60));
    d.OnKeyDown(true, false, Grid::X(500), g.Y(60));
    EXPECT_EQ(d.Mode(), 4);
    d.OnMouseMove(kGridAlt, Grid::X(740), g.Y(62));
    // Read before the button is released: the selected note already shows the dragged pitch.
    // Letting go of Alt must drop that change again, so the stored note ends at 60 with only its
    // time moved.
    EXPECT_EQ(d.Data().Selection()[0]->mn_Note, 62);
    d.OnKeyUp(true, Grid::X(740), g.Y(62));
    EXPECT_EQ(d.Mode(), 5);
    d.OnMouseUp(0, Grid::X(740), g.Y(62));
    EXPECT_EQ(g.Stored(), (std::vector<std::vector<int>>{{720, 1200, 60}, {1440, 1920, 64}}));
}

TEST(NoteGrid, ClicksBandAndPreview) {
    Grid g(TwoNotes());
    CEditorData& data = g.grid.Data();
    // The band over both notes' rows and times selects exactly them.
    g.Drag(0, Grid::X(100), g.Y(66), Grid::X(1500), g.Y(59));
    EXPECT_EQ(data.Selection().size(), 2u);
    // A click without movement on one of them leaves it alone selected; Ctrl takes it out.
    g.Drag(0, Grid::X(500), g.Y(60), Grid::X(500), g.Y(60));
    ASSERT_EQ(data.Selection().size(), 1u);
    EXPECT_EQ(data.Selection()[0]->mn_Note, 60);
    g.Drag(0, Grid::X(100), g.Y(66), Grid::X(1500), g.Y(59));
    g.Drag(kGridCtrl, Grid::X(500), g.Y(60), Grid::X(500), g.Y(60));
    ASSERT_EQ(data.Selection().size(), 1u);
    EXPECT_EQ(data.Selection()[0]->mn_Note, 64);
    // A band in empty rows selects nothing; clicked notes sound with their pitch drag.
    g.Drag(0, Grid::X(100), g.Y(80), Grid::X(1500), g.Y(70));
    // Note 64 was still selected before this band, so a band without Ctrl also clears what was
    // there.
    EXPECT_TRUE(data.Selection().empty());
    g.host.sent.clear();
    g.Drag(0, Grid::X(700), g.Y(60), Grid::X(700), g.Y(61));
    // Note 60 sounds on the press; crossing into row 61 ends it before 61 starts, and the release
    // ends 61. The earlier clicks may have sounded too, so the record is cleared first.
    EXPECT_EQ(g.host.sent, (std::vector<uint32_t>{0x403C90, 0x003C80, 0x403D90, 0x003D80}));
    g.host.sent.clear();
    g.grid.SetEditorFlags(kMidiEdNoClickedNotes);
    // Pressed at row 61, because the drag before it left the note there.
    g.Drag(0, Grid::X(700), g.Y(61), Grid::X(700), g.Y(61));
    EXPECT_TRUE(g.host.sent.empty());
}

TEST(NoteGrid, PaintSharesTheHitMapping) {
    // Times such as 481 and 1401 fall between pixel starts, so painting and hit testing agree only
    // if both round the same way.
    Grid g({Ev(481, 0x90, 60, 127), Ev(490, 0x80, 60, 0), Ev(1000, 0x90, 60, 10), Ev(1401, 0x80, 60, 0)});
    MidiEditorContext c;  // 1 tick a millisecond; the play range from 100 to 4100
    c.mec_ObjectStart = 100;
    c.mec_EditLength = 4000;
    // 125 beats a minute times 480 ticks is 60000 ticks a minute, or one a millisecond, so the
    // play range in ticks equals the milliseconds above.
    c.mec_Tempo = 125;
    c.mec_TicksPerQuarter = 480;
    g.grid.SetContext(&c);
    EXPECT_EQ(g.grid.PlayStart(), 100);
    EXPECT_EQ(g.grid.PlayEnd(), 4100);
    g.grid.SetEditorFlags(kMidiEdNoQuantGrid);
    Pixels px(481, 370);
    g.grid.Paint(&px, {0, 0, 481, 370});
    const int32_t y = g.Y(60);
    for (int32_t x = 0; x < 481; ++x) {
        const GridColor c = px.At(x, y);
        const bool painted = c == kColors.noteFrameClr || c == g.grid.VelocityColor(127) || c == g.grid.VelocityColor(10);
        // Modes from 4 up are the ones a press on a note gives, so each pixel across the row must
        // be painted as a note exactly where a press would hit one.
        EXPECT_EQ(painted, g.grid.ClassifyHit(0, x, y) >= 4) << x;
    }
    // Bar lines at every bar, beats only while a beat is 6 pixels wide.
    EXPECT_EQ(px.At(0, y - 6), kColors.measureClr);
    EXPECT_EQ(px.At(120, y - 6), kColors.beatClr);
    g.view.mv_End = 1920 * 20;  // 80 ticks a pixel: a beat is 6 pixels
    g.grid.Paint(&px, {0, 0, 481, 370});
    EXPECT_EQ(px.At(6, y - 6), kColors.beatClr);
    // Now 84 ticks a pixel, so a beat is about 5.7 pixels and its lines go. The surface is not
    // reset between paints, so Paint must also cover the old line at pixel 6.
    g.view.mv_End = 1920 * 21;
    g.grid.Paint(&px, {0, 0, 481, 370});
    EXPECT_NE(px.At(6, y - 6), kColors.beatClr);
    EXPECT_EQ(px.At(0, y - 6), kColors.measureClr);
    // The sixteenth grid (120 ticks) shows while 5 pixels apart.
    g.grid.SetEditorFlags(0);
    g.view.mv_End = 480 * 24;  // 24 ticks a pixel
    g.grid.Paint(&px, {0, 0, 481, 370});
    // Pixel 10 is tick 240, a sixteenth but not a beat, so no beat line can stand in for it. At 25
    // ticks a pixel the spacing drops to 4.8 and the line must vanish.
    EXPECT_EQ(px.At(10, y - 6), kColors.quGridClr);
    g.view.mv_End = 480 * 25;
    g.grid.Paint(&px, {0, 0, 481, 370});
    EXPECT_NE(px.At(10, y - 6), kColors.quGridClr);
}

}  // namespace
