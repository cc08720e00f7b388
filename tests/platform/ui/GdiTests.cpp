// Drawing layer: exact pixels of raster operations, blits, bitmaps, clipping, lines and
// text metrics on off-screen surfaces.
#include "platform/ui/Gdi.h"
#include "platform/ui/Png.h"
#include "platform/ui/qt/Surface_qt.h"

#include <gtest/gtest.h>

#include <QImage>

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "support/TempFolders.h"

using namespace ui;

namespace {

// Tests hard-code coordinates against this size: the clip at 50,50 in ClipRectangleLimitsDrawing,
// for example, has to lie wholly outside 48 x 32.
constexpr int kW = 48, kH = 32;

// Fixture that gives each test its own off-screen surface. googletest builds a new fixture object
// per test, so a clip, mode or selected pen left behind doesn't reach the next one. Tests lean on
// the starting state: white pixels, the stock black pen and opaque background mode. Those that use
// Drawn() count whatever is no longer white.
class Gdi : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so the tests use dc without
    // checking it again.
    void SetUp() override {
        dc = test::CreateSurfaceDC(kW, kH);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override { test::DeleteSurfaceDC(dc); }

    // Fills through FillRect with a brush of its own, so the brush and pen selected in the DC stay
    // as they are. The right and bottom sides are left out and the current clip applies, which the
    // clipping tests depend on.
    void Fill(DC* d, RECT r, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        FillRect(d, &r, b);
        DeleteObject(b);
    }
    // A background where every pixel differs, so misplaced or doubled pixels show.
    void Pattern() {
        // Red grows by 5 per column and green by 7 per row. The largest values, 47 * 5 = 235 and
        // 31 * 7 = 217, still fit in a byte, so nothing wraps and red with green identifies the
        // position. A larger surface could break that.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SetPixel(dc, x, y, RGB(x * 5, y * 7, (x * y) & 0xFF));
    }
    // Row by row, so pixel (x, y) is at index y * kW + x; tests index the result that way. Reading
    // goes through GetPixel and therefore through the clip, so reset the clip before taking a
    // snapshot.
    std::vector<COLORREF> Pixels() {
        std::vector<COLORREF> v;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) v.push_back(GetPixel(dc, x, y));
        return v;
    }
    // Pixels of the surface that are not white.
    std::vector<POINT> Drawn() {
        // A pixel outside the clip reads as CLR_INVALID, which isn't white either and would be
        // counted. Tests therefore lift the clip before calling this.
        std::vector<POINT> v;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (GetPixel(dc, x, y) != RGB(255, 255, 255)) v.push_back(POINT{x, y});
        return v;
    }
    // Smallest rectangle around the points, with right and bottom exclusive: the single point (3,
    // 4) gives {3, 4, 4, 5}.
    RECT Bounds(const std::vector<POINT>& pts) {
        // Starts inside out so that the first point sets all four sides. An empty list returns
        // this inverted rectangle unchanged.
        RECT r{kW, kH, 0, 0};
        for (const POINT& p : pts) {
            r.left = std::min(r.left, p.x);
            r.top = std::min(r.top, p.y);
            r.right = std::max(r.right, p.x + 1);
            r.bottom = std::max(r.bottom, p.y + 1);
        }
        return r;
    }

    DC* dc = nullptr;
};

TEST_F(Gdi, SetPixelGetPixelRoundTripAndOutsideIsInvalid) {
    for (COLORREF c : {RGB(1, 2, 3), RGB(255, 0, 128), RGB(0, 0, 0), RGB(255, 255, 255)}) {
        // SetPixel returns the colour really stored. Here that is the colour asked for; on a
        // palette bitmap it can be a different one, as DibSection8BitColourTable shows.
        EXPECT_EQ(SetPixel(dc, 3, 4, c), c);
        EXPECT_EQ(GetPixel(dc, 3, 4), c);
    }
    // Valid columns run from 0 to kW - 1, so kW is the first one outside.
    EXPECT_EQ(GetPixel(dc, kW, 0), CLR_INVALID);
    EXPECT_EQ(SetPixel(dc, -1, 0, 0), CLR_INVALID);
}

// Many points of one colour in one call: each one set as SetPixel sets it, those outside the
// clip (the device bounds, narrowed by a clip rectangle) left out, the rest untouched.
TEST_F(Gdi, SetPixelsSetsThePointsInsideTheClipOnly) {
    Pattern();
    // Taken before the clip is narrowed, so that it holds real colours for the border pixels too.
    std::vector<COLORREF> expected = Pixels();
    IntersectClipRect(dc, 1, 1, kW - 1, kH - 1);
    // One point twice, then (0, 0) and (47, 5), which are on the surface but outside the clip
    // since its right side 47 is exclusive, then two points off the surface, and last (46, 30),
    // the bottom right pixel still inside the clip.
    const POINT points[] = {{2, 3}, {2, 3}, {0, 0}, {kW - 1, 5}, {-4, 2}, {5, kH}, {kW - 2, kH - 2}};
    for (const POINT& p : {POINT{2, 3}, POINT{kW - 2, kH - 2}}) expected[size_t(p.y * kW + p.x)] = RGB(9, 8, 7);
    // Leaving out four of the points still counts as success, and so does a call with no points
    // and a null pointer.
    EXPECT_EQ(SetPixels(dc, points, int(std::size(points)), RGB(9, 8, 7)), 1);
    EXPECT_EQ(SetPixels(dc, nullptr, 0, 0), 1);
    // Without this the one-pixel border would read as CLR_INVALID and the comparison would fail.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(Pixels(), expected);
}

// Every XOR-style drawing twice leaves every pixel as it was.
TEST_F(Gdi, XorDrawingTwiceRestoresExactly) {
    Pattern();
    const std::vector<COLORREF> before = Pixels();
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x35, 0xC2, 0x7E));
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0x90, 0x10, 0xF0));
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(0x11, 0x22, 0x33));
    HBRUSH brush = CreateHatchBrush(HS_FDIAGONAL, RGB(32, 223, 192));
    const RECT box{5, 4, 30, 20};
    // The first point is repeated to close the shape for Polyline, which takes all four. Polygon
    // closes by itself and takes three.
    const POINT poly[] = {{2, 2}, {40, 9}, {12, 28}, {2, 2}};
    // Each entry sets the mode and objects it needs, because the loop puts only the defaults back
    // between entries. In the last entry the source covers rows 0 to 9 and the target rows 10 to
    // 19, so the first pass leaves the source intact and the second XORs in the same values.
    const std::vector<std::pair<const char*, std::function<void()>>> ops = {
        {"xor line", [&] { SetROP2(dc, R2_XORPEN); SelectObject(dc, pen); MoveTo(dc, 1, 1); LineTo(dc, 45, 29); }},
        {"not line", [&] { SetROP2(dc, R2_NOT); MoveTo(dc, 40, 2); LineTo(dc, 3, 30); }},
        {"notxor bars", [&] { SetROP2(dc, R2_NOTXORPEN); SelectObject(dc, pen); for (int x = 4; x < 20; ++x) { MoveTo(dc, x, 0); LineTo(dc, x, kH); } }},
        {"xor dotted rectangle", [&] { SetROP2(dc, R2_XORPEN); SelectObject(dc, dotted); SelectObject(dc, brush); Rectangle(dc, box.left, box.top, box.right, box.bottom); }},
        {"xor wide polyline", [&] { SetROP2(dc, R2_XORPEN); SelectObject(dc, wide); Polyline(dc, poly, 4); }},
        {"not ellipse", [&] { SetROP2(dc, R2_NOT); SelectObject(dc, wide); Ellipse(dc, 3, 3, 41, 27); }},
        {"xor polygon", [&] { SetROP2(dc, R2_XORPEN); SelectObject(dc, pen); SelectObject(dc, brush); Polygon(dc, poly, 3); }},
        {"invert rect", [&] { InvertRect(dc, &box); }},
        {"focus rect", [&] { DrawFocusRect(dc, &box); }},
        {"patinvert", [&] { SelectObject(dc, brush); PatBlt(dc, 0, 0, kW, kH, PATINVERT); }},
        {"srcinvert from itself", [&] { BitBlt(dc, 10, 10, 20, 10, dc, 0, 0, SRCINVERT); }},
    };
    for (const auto& [name, draw] : ops) {
        // Puts the stock objects back so that no entry inherits the pen or brush of the one
        // before: "not line" selects none and is meant to run with the one-pixel black pen.
        SelectObject(dc, static_cast<HPEN>(GetStockObject(BLACK_PEN)));
        SelectObject(dc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        draw();
        // Without this check a drawing that does nothing at all would pass the restore check
        // below.
        EXPECT_NE(Pixels(), before) << name << " drew nothing";
        draw();
        EXPECT_EQ(Pixels(), before) << name;
        SetROP2(dc, R2_COPYPEN);
    }
    // The last entries leave the test's own objects selected; they are taken out of the DC before
    // being deleted.
    SelectObject(dc, static_cast<HPEN>(GetStockObject(BLACK_PEN)));
    SelectObject(dc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DeleteObject(pen);
    DeleteObject(wide);
    DeleteObject(dotted);
    DeleteObject(brush);
}

// Draws a one-pixel line in each mode over a known colour and compares with the same bitwise
// operation on the two values. For R2_XORPEN, F0 ^ 3C = CC, 0F ^ A5 = AA and 55 ^ 0F = 5A, so the
// pixel must read RGB(CC, AA, 5A).
TEST_F(Gdi, BinaryRasterOperationsOnOnePixel) {
    const COLORREF pen = RGB(0xF0, 0x0F, 0x55), dst = RGB(0x3C, 0xA5, 0x0F);
    // The mask drops the top byte that ~ sets; a colour read back has only the lower 24 bits.
    auto inv = [](COLORREF c) { return ~c & 0xFFFFFFu; };
    const struct {
        int rop;
        COLORREF expected;
    } cases[] = {
        {R2_COPYPEN, pen},           {R2_XORPEN, pen ^ dst},        {R2_NOT, inv(dst)},
        {R2_MERGEPEN, pen | dst},    {R2_MASKPEN, pen & dst},       {R2_NOTXORPEN, inv(pen ^ dst)},
        {R2_NOTCOPYPEN, inv(pen)},   {R2_MERGEPENNOT, pen | inv(dst)}, {R2_NOP, dst},
        {R2_BLACK, 0},               {R2_WHITE, 0xFFFFFF},
    };
    HPEN p = CreatePen(PS_SOLID, 1, pen);
    HPEN old = SelectObject(dc, p);
    for (const auto& c : cases) {
        // The mode of the previous round is still active here, so this also relies on SetPixel
        // storing the colour as given, whatever the ROP2 mode.
        SetPixel(dc, 0, 0, dst);
        SetROP2(dc, c.rop);
        MoveTo(dc, 0, 0);
        // The end point isn't drawn, so this covers the pixel (0, 0) alone.
        LineTo(dc, 1, 0);
        EXPECT_EQ(GetPixel(dc, 0, 0), c.expected) << "rop2 " << c.rop;
    }
    SelectObject(dc, old);
    DeleteObject(p);
}

// Covers both horizontal directions, vertical, diagonal and a line of no length, which draws
// nothing. Going from 6 to 2 draws columns 6, 5, 4 and 3, so the pixel left out depends on the
// direction.
TEST_F(Gdi, LinesIncludeStartAndExcludeEnd) {
    const struct {
        POINT a, b;
        std::vector<POINT> pixels;
    } cases[] = {
        {{2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {{6, 3}, {2, 3}, {{6, 3}, {5, 3}, {4, 3}, {3, 3}}},
        {{4, 1}, {4, 4}, {{4, 1}, {4, 2}, {4, 3}}},
        {{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},
        {{5, 5}, {5, 5}, {}},
    };
    for (const auto& c : cases) {
        Fill(dc, RECT{0, 0, kW, kH}, RGB(255, 255, 255));
        MoveTo(dc, c.a.x, c.a.y);
        LineTo(dc, c.b.x, c.b.y);
        const std::vector<POINT> got = Drawn();
        // With the count equal and each expected pixel black, no stray pixel can be left over.
        ASSERT_EQ(got.size(), c.pixels.size()) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        for (const POINT& p : c.pixels) EXPECT_EQ(GetPixel(dc, p.x, p.y), RGB(0, 0, 0)) << p.x << "," << p.y;
    }
    // A polyline leaves out only its last point; LineTo moves the current position.
    Fill(dc, RECT{0, 0, kW, kH}, RGB(255, 255, 255));
    const POINT pts[] = {{1, 1}, {5, 1}, {5, 4}};
    Polyline(dc, pts, 3);
    // Four pixels from (1, 1) to (4, 1), then three from (5, 1) to (5, 3). The corner is drawn
    // once, as the start of the second segment.
    EXPECT_EQ(Drawn().size(), 7u);
    EXPECT_EQ(GetPixel(dc, 5, 4), RGB(255, 255, 255));
    POINT prev;
    MoveToEx(dc, 9, 9, nullptr);
    LineTo(dc, 12, 9);
    // Hands back the position before the move: the end of the last LineTo, although that pixel
    // itself was not drawn.
    MoveToEx(dc, 0, 0, &prev);
    EXPECT_EQ(prev.x, 12);
    EXPECT_EQ(prev.y, 9);
}

TEST_F(Gdi, DottedPenGapsFollowBackgroundMode) {
    HPEN dot = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
    HPEN old = SelectObject(dc, dot);
    SetBkColor(dc, RGB(0, 0, 255));
    MoveTo(dc, 0, 0);
    LineTo(dc, 12, 0);
    // The dot pattern is three pixels on and three off. In opaque mode the gaps are painted in the
    // background colour, so x = 0 to 2 is red and 3 to 5 blue, then it repeats.
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ(GetPixel(dc, x, 0), (x % 6) < 3 ? RGB(255, 0, 0) : RGB(0, 0, 255)) << x;
    SetBkMode(dc, TRANSPARENT);
    // Uses a fresh row, so a gap left alone shows the white of the surface: x = 4 falls in a gap,
    // x = 6 starts the next dash.
    MoveTo(dc, 0, 1);
    LineTo(dc, 12, 1);
    EXPECT_EQ(GetPixel(dc, 4, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(dc, 6, 1), RGB(255, 0, 0));
    SelectObject(dc, old);
    DeleteObject(dot);
}

TEST_F(Gdi, RectangleAndFillRectExcludeRightAndBottom) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HBRUSH oldBrush = SelectObject(dc, red);
    // Covers columns 2 to 6 and rows 2 to 5. The one-pixel outline lies inside that area, leaving
    // columns 3 to 5 and rows 3 to 4 for the brush.
    Rectangle(dc, 2, 2, 7, 6);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 9; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 2 && y < 6;
            const bool edge = inside && (x == 2 || x == 6 || y == 2 || y == 5);
            const COLORREF want = !inside ? RGB(255, 255, 255) : edge ? RGB(0, 0, 0) : RGB(255, 0, 0);
            EXPECT_EQ(GetPixel(dc, x, y), want) << x << "," << y;
        }
    // Without a pen the filled part is one pixel smaller to the right and bottom.
    Fill(dc, RECT{0, 0, kW, kH}, RGB(255, 255, 255));
    HPEN oldPen = SelectObject(dc, static_cast<HPEN>(GetStockObject(NULL_PEN)));
    Rectangle(dc, 2, 2, 7, 6);
    // Columns 2 to 5 and rows 2 to 4 are filled, so the exclusive bounds are 6 and 5 instead of 7
    // and 6.
    EXPECT_EQ(Bounds(Drawn()).right, 6);
    EXPECT_EQ(Bounds(Drawn()).bottom, 5);
    Fill(dc, RECT{0, 0, kW, kH}, RGB(255, 255, 255));
    const RECT r{3, 4, 10, 9};
    FillRect(dc, &r, red);
    const RECT b = Bounds(Drawn());
    EXPECT_EQ(b.left, 3);
    EXPECT_EQ(b.top, 4);
    EXPECT_EQ(b.right, 10);
    EXPECT_EQ(b.bottom, 9);
    // 7 columns by 5 rows. FillRect has no outline and doesn't shrink the area, whichever pen is
    // selected.
    EXPECT_EQ(Drawn().size(), 35u);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(red);
}

TEST_F(Gdi, ClipRectangleLimitsDrawing) {
    EXPECT_EQ(IntersectClipRect(dc, 10, 5, 20, 15), SIMPLEREGION);
    // Each call narrows the clip further: 10..20 by 5..15 cut with 15..40 by 0..10 leaves 15..20
    // by 5..10, the box checked below.
    EXPECT_EQ(IntersectClipRect(dc, 15, 0, 40, 10), SIMPLEREGION);
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.left, 15);
    EXPECT_EQ(box.top, 5);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(box.bottom, 10);
    // Asks for the whole surface; just the 5 x 5 pixels inside the clip may turn black.
    Fill(dc, RECT{0, 0, kW, kH}, RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);  // reads are clipped too
    SelectClipRgn(dc, nullptr);
    const RECT b = Bounds(Drawn());
    EXPECT_EQ(b.left, 15);
    EXPECT_EQ(b.top, 5);
    EXPECT_EQ(b.right, 20);
    EXPECT_EQ(b.bottom, 10);
    HRGN rgn = CreateRectRgn(0, 0, 2, 2);
    SelectClipRgn(dc, rgn);
    DeleteObject(rgn);  // the DC keeps its own copy
    Fill(dc, RECT{0, 0, kW, kH}, RGB(0, 0, 0));
    SelectClipRgn(dc, nullptr);
    // The 25 pixels of the first fill are still there, and the 2 x 2 region added four more.
    EXPECT_EQ(Drawn().size(), 25u + 4u);
    // The clip was reset to the whole surface, and 50,50 lies beyond its 48 x 32 pixels, so the
    // intersection is empty.
    EXPECT_EQ(IntersectClipRect(dc, 50, 50, 60, 60), NULLREGION);
}

// The system clip is a limit apart from the one callers set. Neither RestoreDC nor removing the
// caller's clip may lift it, so a fill of the whole surface still reaches just the 4 x 4 update
// area.
TEST_F(Gdi, SystemClipOfPaintingSurvivesClipResets) {
    const RECT update{4, 4, 8, 8};
    qt::SetSurfaceDCSystemClip(dc, &update);
    SaveDC(dc);
    IntersectClipRect(dc, 6, 0, kW, kH);
    // A negative level counts back from the latest save, so -1 undoes the IntersectClipRect above.
    RestoreDC(dc, -1);
    SelectClipRgn(dc, nullptr);
    Fill(dc, RECT{0, 0, kW, kH}, RGB(0, 0, 0));
    // Lifted before Drawn() so that the check looks at the whole surface.
    qt::SetSurfaceDCSystemClip(dc, nullptr);
    const RECT b = Bounds(Drawn());
    EXPECT_EQ(b.left, 4);
    EXPECT_EQ(b.right, 8);
    EXPECT_EQ(Drawn().size(), 16u);
}

TEST_F(Gdi, SurfaceReportsTouchedRectangle) {
    // Taking the rectangle also clears it, so this drops whatever was recorded earlier.
    test::TakeChangedRect(dc);
    MoveTo(dc, 3, 4);
    LineTo(dc, 9, 4);
    RECT r = test::TakeChangedRect(dc);
    // The line covers columns 3 to 8 of row 4. The report must contain that area but may be
    // slightly larger: its right side may be 9 or 10.
    EXPECT_LE(r.left, 3);
    EXPECT_GE(r.right, 9);
    EXPECT_LE(r.top, 4);
    EXPECT_GE(r.bottom, 5);
    EXPECT_LE(r.right, 10);
    IntersectClipRect(dc, 0, 0, 1, 1);
    // Runs from (9, 4), where the last line ended, and stays clear of the single clip pixel at the
    // origin, so no change may be recorded.
    LineTo(dc, 20, 20);  // clipped away entirely
    r = test::TakeChangedRect(dc);
    EXPECT_EQ(r.right - r.left, 0);
}

TEST_F(Gdi, SelectReturnsPreviousAndSaveDCRestores) {
    HPEN black = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    HPEN a = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HPEN b = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
    HFONT f = CreatePointFont(80, "Arial");
    EXPECT_EQ(SelectObject(dc, a), black);
    EXPECT_EQ(SelectObject(dc, b), a);
    // The overload for the general handle type replaces the object of the same kind, here the pen,
    // and returns the previous one too.
    EXPECT_EQ(SelectObject(dc, static_cast<HGDIOBJ>(a)), static_cast<HGDIOBJ>(b));
    EXPECT_EQ(SelectObject(dc, f), static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));

    // Level 1 holds pen a, font f, black text, R2_COPYPEN and the full clip. The changes that
    // follow are what the later RestoreDC calls have to undo.
    const int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SelectObject(dc, b);
    SetTextColor(dc, RGB(9, 9, 9));
    SetROP2(dc, R2_XORPEN);
    IntersectClipRect(dc, 0, 0, 1, 1);
    EXPECT_EQ(SaveDC(dc), 2);
    SetBkMode(dc, TRANSPARENT);
    // Goes back one level. Transparent mode was set after the second save and is lost; the XOR
    // mode was set before it and stays.
    EXPECT_EQ(RestoreDC(dc, -1), 1);
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetROP2(dc), R2_XORPEN);
    // A positive value names the level itself, so this returns to the state saved first.
    EXPECT_EQ(RestoreDC(dc, level), 1);
    EXPECT_EQ(RestoreDC(dc, 1), 0);  // nothing saved any more
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetROP2(dc), R2_COPYPEN);
    RECT clip;
    EXPECT_EQ(GetClipBox(dc, &clip), SIMPLEREGION);
    EXPECT_EQ(clip.right, kW);
    // Getting a back shows that the restore reselected the pen, since b was selected after the
    // save.
    EXPECT_EQ(SelectObject(dc, black), a);

    // Deleting a selected pen keeps it usable until the DC lets go of it.
    SelectObject(dc, b);
    EXPECT_EQ(DeleteObject(b), 1);
    MoveTo(dc, 0, 0);
    LineTo(dc, 1, 0);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(4, 5, 6));
    SelectObject(dc, black);
    DeleteObject(a);
    SelectObject(dc, static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
    DeleteObject(f);
    EXPECT_EQ(DeleteObject(GetStockObject(BLACK_PEN)), 1);  // stock objects stay
    EXPECT_EQ(static_cast<HPEN>(GetStockObject(BLACK_PEN))->color, RGB(0, 0, 0));
}

// A memory DC over a 32-bit bitmap with the given pixels (row by row).
struct MemBitmap {
    DC* dc = nullptr;
    HBITMAP bmp = nullptr;
    HBITMAP old = nullptr;
    MemBitmap(DC* like, int w, int h, const std::vector<COLORREF>& px) {
        dc = CreateCompatibleDC(like);
        // Created like the caller's DC, not like the new memory DC, which is monochrome at first
        // and would yield a one-bit bitmap.
        bmp = CreateCompatibleBitmap(like, w, h);
        old = SelectObject(dc, bmp);
        // Pixel i goes to column i % w and row i / w: with w = 2, i = 3 lands at (1, 1).
        for (int i = 0; i < int(px.size()); ++i) SetPixel(dc, i % w, i / w, px[size_t(i)]);
    }
    ~MemBitmap() {
        // The bitmap has to leave the DC before either is destroyed, hence the old one goes back
        // in first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

// Runs each raster operation on four pixels and compares with the same formula on plain numbers.
// The formulas take the source as a and the destination as b; the pattern is the solid brush
// colour. In the DSPDxax case set source bits pick the pattern and clear ones keep the
// destination, so pixel 0, with source FF,0,0 and destination 12,34,56, becomes 80,34,56.
TEST_F(Gdi, BlitRasterOperationsOn2x2Patterns) {
    const std::vector<COLORREF> s = {RGB(255, 0, 0), RGB(0x0F, 0xF0, 0x33), RGB(0, 0, 0), RGB(255, 255, 255)};
    const std::vector<COLORREF> d = {RGB(0x12, 0x34, 0x56), RGB(255, 255, 255), RGB(0xAA, 0x55, 0x00), RGB(0, 0, 0)};
    const COLORREF pat = RGB(0x80, 0x81, 0x0F);
    MemBitmap src(dc, 2, 2, s);
    auto inv = [](COLORREF c) { return ~c & 0xFFFFFFu; };
    const struct {
        const char* name;
        uint32_t rop;
        std::function<COLORREF(COLORREF, COLORREF)> f;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, [](COLORREF a, COLORREF) { return a; }},
        {"SRCINVERT", SRCINVERT, [](COLORREF a, COLORREF b) { return a ^ b; }},
        {"SRCAND", SRCAND, [](COLORREF a, COLORREF b) { return a & b; }},
        {"SRCPAINT", SRCPAINT, [](COLORREF a, COLORREF b) { return a | b; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [&](COLORREF a, COLORREF) { return inv(a); }},
        {"DSTINVERT", DSTINVERT, [&](COLORREF, COLORREF b) { return inv(b); }},
        {"SRCERASE", SRCERASE, [&](COLORREF a, COLORREF b) { return a & inv(b); }},
        {"MERGECOPY", MERGECOPY, [&](COLORREF a, COLORREF) { return a & pat; }},
        {"MERGEPAINT", MERGEPAINT, [&](COLORREF a, COLORREF b) { return inv(a) | b; }},
        {"PATCOPY", PATCOPY, [&](COLORREF, COLORREF) { return pat; }},
        {"PATINVERT", PATINVERT, [&](COLORREF, COLORREF b) { return pat ^ b; }},
        {"DSPDxax", 0x00E20746, [&](COLORREF a, COLORREF b) { return (a & pat) | (inv(a) & b); }},
    };
    HBRUSH brush = CreateSolidBrush(pat);
    HBRUSH old = SelectObject(dc, brush);
    for (const auto& c : cases) {
        // The target is written anew each round, because the previous operation has overwritten
        // it.
        for (int i = 0; i < 4; ++i) SetPixel(dc, 5 + i % 2, 7 + i / 2, d[size_t(i)]);
        EXPECT_EQ(BitBlt(dc, 5, 7, 2, 2, src.dc, 0, 0, c.rop), 1) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(GetPixel(dc, 5 + i % 2, 7 + i / 2), c.f(s[size_t(i)], d[size_t(i)]) & 0xFFFFFF)
                << c.name << " pixel " << i;
        EXPECT_EQ(GetPixel(dc, 7, 7), RGB(255, 255, 255)) << c.name;  // nothing beyond the 2x2
    }
    SelectObject(dc, old);
    DeleteObject(brush);
}

// Moves the image 3 right and 2 down within one surface. The result must be as if the source had
// been read completely first: (6, 4) has to get the old (3, 2), not the copy of (0, 0) that the
// same call puts there.
TEST_F(Gdi, BlitFromOwnSurfaceOverlappingScrolls) {
    Pattern();
    const std::vector<COLORREF> before = Pixels();
    BitBlt(dc, 3, 2, kW - 3, kH - 2, dc, 0, 0, SRCCOPY);
    for (int y = 2; y < kH; ++y)
        for (int x = 3; x < kW; ++x)
            ASSERT_EQ(GetPixel(dc, x, y), before[size_t((y - 2) * kW + (x - 3))]) << x << "," << y;
}

TEST_F(Gdi, StretchBltDoublesAndTransparentBltSkipsKey) {
    const COLORREF key = RGB(255, 0, 255);
    MemBitmap src(dc, 2, 2, {RGB(10, 20, 30), key, RGB(40, 50, 60), RGB(70, 80, 90)});
    StretchBlt(dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY);
    // Each source pixel becomes a 2 x 2 block, so target x and y halve to the source position.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(GetPixel(dc, x, y), GetPixel(src.dc, x / 2, y / 2)) << x << "," << y;
    EXPECT_EQ(GetPixel(dc, 4, 0), RGB(255, 255, 255));

    // Marks the spot where the key-coloured source pixel (1, 0) would land; it must survive the
    // call.
    SetPixel(dc, 11, 10, RGB(1, 1, 1));
    TransparentBlt(dc, 10, 10, 2, 2, src.dc, 0, 0, 2, 2, key);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(dc, 11, 10), RGB(1, 1, 1));
    EXPECT_EQ(GetPixel(dc, 11, 11), RGB(70, 80, 90));

    AlphaBlend(dc, 20, 0, 1, 1, src.dc, 1, 1, 1, 1, 128);  // onto white
    // The source weighs 128 and the white below 255 - 128 = 127; adding 127 before dividing by 255
    // rounds to nearest. Red: (8960 + 32385 + 127) / 255 = 162.
    EXPECT_EQ(GetPixel(dc, 20, 0), RGB((70 * 128 + 255 * 127 + 127) / 255, (80 * 128 + 255 * 127 + 127) / 255,
                                       (90 * 128 + 255 * 127 + 127) / 255));
}

// Fills in a bitmap header inside the caller's block and returns a pointer into it, so the result
// is valid only while the block lives and isn't resized. A positive height means rows run
// bottom-up.
BITMAPINFO* DibInfo(std::vector<uint8_t>& block, int w, int h, int bpp, int colors) {
    // Leaves room for a full 256-entry colour table after the header. Fields not set below stay
    // zero.
    block.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    auto* bi = reinterpret_cast<BITMAPINFO*>(block.data());
    bi->bmiHeader.biSize = 40;
    bi->bmiHeader.biWidth = w;
    bi->bmiHeader.biHeight = h;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = uint16_t(bpp);
    bi->bmiHeader.biClrUsed = uint32_t(colors);
    return bi;
}

TEST_F(Gdi, DibSection24BitRowsBottomUpPaddedTo4Bytes) {
    std::vector<uint8_t> block;
    BITMAPINFO* bi = DibInfo(block, 5, 3, 24, 0);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits);
    ASSERT_NE(dib, nullptr);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(dib->stride, 16);  // 5 x 3 bytes padded
    auto* p = static_cast<uint8_t*>(bits);
    // The first row in memory is the bottom row; bytes are blue, green, red.
    p[0] = 0x30;
    p[1] = 0x20;
    p[2] = 0x10;
    DC* mem = CreateCompatibleDC(dc);
    HBITMAP old = SelectObject(mem, dib);
    EXPECT_EQ(GetPixel(mem, 0, 2), RGB(0x10, 0x20, 0x30));
    SetPixel(mem, 4, 0, RGB(1, 2, 3));  // top row = last row in memory
    // Memory row 2 is the top row of three, and x = 4 starts at byte 4 * 3 = 12. The value shows
    // up through p because the bitmap draws straight into these bits.
    EXPECT_EQ(p[2 * 16 + 12], 3);
    EXPECT_EQ(p[2 * 16 + 13], 2);
    EXPECT_EQ(p[2 * 16 + 14], 1);
    BitBlt(dc, 0, 0, 5, 3, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 0, 2), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(GetPixel(dc, 4, 0), RGB(1, 2, 3));

    // The same rows drawn straight from memory; source rows count from the bottom.
    StretchDIBits(dc, 10, 0, 5, 1, 0, 0, 5, 1, bits, bi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 10, 0), RGB(0x10, 0x20, 0x30));
    // Source row 2, counted from the bottom, is the top one of the three rows; its pixel x = 4
    // arrives at 20 + 4 = 24.
    SetDIBitsToDevice(dc, 20, 0, 5, 1, 0, 2, 0, 3, bits, bi, DIB_RGB_COLORS);  // top row
    EXPECT_EQ(GetPixel(dc, 24, 0), RGB(1, 2, 3));
    SetDIBitsToDevice(dc, 20, 1, 5, 1, 0, 0, 0, 1, bits, bi, DIB_RGB_COLORS);  // one row: the bottom one
    EXPECT_EQ(GetPixel(dc, 20, 1), RGB(0x10, 0x20, 0x30));
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
}

TEST_F(Gdi, DibSection8BitColourTable) {
    std::vector<uint8_t> block;
    BITMAPINFO* bi = DibInfo(block, 3, 2, 8, 4);
    // The colour table starts right behind the 40-byte header. Entries list blue, green, red and a
    // reserved byte, the reverse of RGB().
    auto* table = reinterpret_cast<RGBQUAD*>(block.data() + 40);
    table[0] = RGBQUAD{0, 0, 0, 0};
    table[1] = RGBQUAD{0xFF, 0, 0, 0};      // blue
    table[2] = RGBQUAD{0, 0x80, 0xFF, 0};   // orange
    table[3] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->colorCount, 4u);
    EXPECT_EQ(dib->stride, 4);
    auto* p = static_cast<uint8_t*>(bits);
    p[0] = 1;  // bottom-left
    // Rows of 3 bytes are padded to 4, so the top row starts at byte 4 and x = 1 is byte 5.
    p[5] = 2;  // top row, x = 1
    DC* mem = CreateCompatibleDC(dc);
    HBITMAP old = SelectObject(mem, dib);
    EXPECT_EQ(GetPixel(mem, 0, 1), RGB(0, 0, 0xFF));
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0xFF, 0x80, 0));
    // The colour isn't in the table. White, index 3, is closest, and the call returns that stored
    // colour instead of the one passed in.
    EXPECT_EQ(SetPixel(mem, 2, 0, RGB(250, 250, 250)), RGB(255, 255, 255));  // nearest entry
    EXPECT_EQ(p[6], 3);
    BitBlt(dc, 0, 0, 3, 2, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0xFF, 0x80, 0));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 0xFF));
    // XOR on a palette image works on the indices.
    SetROP2(mem, R2_XORPEN);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0xFF));  // index 1
    HPEN oldPen = SelectObject(mem, pen);
    MoveTo(mem, 1, 0);
    LineTo(mem, 2, 0);
    // Index 2 XOR index 1 gives 3, so the pixel becomes white, whatever XOR of the two colours
    // would be.
    EXPECT_EQ(p[5], 3);
    SelectObject(mem, oldPen);
    DeleteObject(pen);
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
}

TEST_F(Gdi, MonochromeBitmapsUseTextAndBackgroundColours) {
    DC* mem = CreateCompatibleDC(dc);
    HBITMAP mono = CreateCompatibleBitmap(mem, 4, 1);  // a fresh memory DC is monochrome
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(mono->bitsPerPixel, 1u);
    HBITMAP old = SelectObject(mem, mono);
    // Colour to monochrome: the source's background colour becomes white.
    SetPixel(dc, 0, 0, RGB(10, 10, 10));
    SetPixel(dc, 1, 0, RGB(200, 100, 0));
    SetPixel(dc, 2, 0, RGB(10, 10, 10));
    SetPixel(dc, 3, 0, RGB(0, 0, 0));
    SetBkColor(dc, RGB(10, 10, 10));
    // The background colour is read from the source DC. Pixels equal to it become white and all
    // others black, however bright: (200, 100, 0) turns black as well.
    BitBlt(mem, 0, 0, 4, 1, dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(mem, 2, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mem, 3, 0), RGB(0, 0, 0));
    // Monochrome to colour: white takes the background colour, black the text colour.
    SetBkColor(dc, RGB(0, 200, 0));
    SetTextColor(dc, RGB(0, 0, 200));
    // Now dc is the target, and the colours come from the target DC. In both directions it is the
    // colour side that supplies them.
    BitBlt(dc, 0, 5, 4, 1, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dc, 0, 5), RGB(0, 200, 0));
    EXPECT_EQ(GetPixel(dc, 1, 5), RGB(0, 0, 200));
    SelectObject(mem, old);
    DeleteObject(mono);
    DeleteDC(mem);
}

// A bitmap can be selected into one memory DC at a time. Other attempts return null and leave it
// where it is; once deselected it can go into another.
TEST_F(Gdi, BitmapInOneMemoryDCAtATime) {
    DC* a = CreateCompatibleDC(dc);
    DC* b = CreateCompatibleDC(dc);
    HBITMAP bmp = CreateCompatibleBitmap(dc, 4, 4);
    EXPECT_EQ(bmp->bitsPerPixel, 32u);
    HBITMAP oldA = SelectObject(a, bmp);
    EXPECT_NE(oldA, nullptr);
    EXPECT_EQ(SelectObject(b, bmp), nullptr);
    EXPECT_EQ(SelectObject(dc, bmp), nullptr);  // not into a window's DC
    SelectObject(a, oldA);
    EXPECT_NE(SelectObject(b, bmp), nullptr);
    DeleteDC(a);
    // The bitmap is still selected in b here. Deleting the DC must release it and clear
    // selectedIn, so that it can be deleted afterwards.
    DeleteDC(b);  // the bitmap outlives the DC
    EXPECT_EQ(bmp->selectedIn, nullptr);
    DeleteObject(bmp);
}

// Arial and Liberation Sans must measure the same. Widths are otherwise checked only against a
// loose range, so the test isn't tied to exact glyph widths.
TEST_F(Gdi, FontFacesMapToStableMetrics) {
    HFONT arial = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
    HFONT liberation = CreateFont(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Liberation Sans");
    const char* text = "Level -12.5 dB";
    HFONT old = SelectObject(dc, arial);
    const SIZE a1 = GetTextExtent(dc, text, -1);
    const SIZE a2 = GetTextExtent(dc, text, -1);
    TEXTMETRIC tm;
    ASSERT_EQ(GetTextMetrics(dc, &tm), 1);
    SelectObject(dc, liberation);
    const SIZE l = GetTextExtent(dc, text, -1);
    EXPECT_GT(a1.cx, 50);
    EXPECT_LT(a1.cx, 100);
    EXPECT_EQ(a1.cx, a2.cx);
    EXPECT_EQ(a1.cx, l.cx);
    EXPECT_EQ(a1.cy, l.cy);
    // The height is ascent plus descent, and the same value is the height of the text extent.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(tm.tmHeight, a1.cy);
    EXPECT_GT(tm.tmAveCharWidth, 0);
    EXPECT_EQ(GetTextExtent(dc, text, 5).cx, GetTextExtent(dc, "Level", -1).cx);  // length in bytes
    // Positive heights are cell heights.
    HFONT cell = CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    SelectObject(dc, cell);
    EXPECT_NEAR(GetTextExtent(dc, "X", 1).cy, 16, 1);
    SelectObject(dc, old);
    DeleteObject(arial);
    DeleteObject(liberation);
    DeleteObject(cell);
}

TEST_F(Gdi, TextIsDrawnWithoutGreysInsideItsBox) {
    HFONT f = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    HFONT old = SelectObject(dc, f);
    SetTextColor(dc, RGB(200, 0, 0));
    SetBkColor(dc, RGB(0, 0, 100));
    const SIZE ext = GetTextExtent(dc, "Gain", -1);
    TextOut(dc, 4, 3, "Gain", -1);
    // Counts pixels in the exact text colour. Any other pixel must be plain background inside the
    // text cell or untouched white outside it, so a blended edge colour fails.
    int ink = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            const bool inCell = x >= 4 && x < 4 + ext.cx && y >= 3 && y < 3 + ext.cy;
            if (c == RGB(200, 0, 0)) ++ink;
            else if (inCell) EXPECT_EQ(c, RGB(0, 0, 100)) << x << "," << y;
            else EXPECT_EQ(c, RGB(255, 255, 255)) << x << "," << y;
        }
    // Guards against text that paints its background box but no glyphs, which the loop above would
    // accept.
    EXPECT_GT(ink, 10);

    // Centred single line in a rectangle; transparent; clipped to the rectangle.
    Fill(dc, RECT{0, 0, kW, kH}, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    RECT r{0, 0, kW, kH};
    const int h = DrawText(dc, "Gain", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The return value runs from the top of the rectangle to the bottom of the text, so centring
    // adds the gap above: a text 16 high would give 8 + 16 = 24.
    EXPECT_EQ(h, (kH - ext.cy) / 2 + ext.cy);
    const RECT b = Bounds(Drawn());
    // Bounds() sees the inked pixels, not the text cell, and these needn't sit exactly in its
    // middle; hence the tolerance.
    EXPECT_NEAR((b.left + b.right) / 2.0, kW / 2.0, 2.0);
    EXPECT_NEAR((b.top + b.bottom) / 2.0, kH / 2.0, 3.0);
    RECT calc{5, 5, 5, 5};
    // DT_CALCRECT draws nothing and resizes the rectangle to the text, starting from its left and
    // top.
    DrawText(dc, "Gain", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(calc.right - calc.left, ext.cx);
    EXPECT_EQ(calc.bottom - calc.top, ext.cy);
    // A too narrow rectangle: the text ends with an ellipsis and stays inside.
    Fill(dc, RECT{0, 0, kW, kH}, RGB(255, 255, 255));
    RECT narrow{2, 2, 30, 20};
    DrawText(dc, "Compressor threshold", -1, &narrow, DT_SINGLELINE | DT_END_ELLIPSIS);
    const RECT nb = Bounds(Drawn());
    EXPECT_GE(nb.left, 2);
    EXPECT_LE(nb.right, 30);
    // "&" marks a mnemonic and is not shown.
    RECT m1{0, 0, 0, 0}, m2{0, 0, 0, 0};
    DrawText(dc, "&Open", -1, &m1, DT_CALCRECT | DT_SINGLELINE);
    DrawText(dc, "Open", -1, &m2, DT_CALCRECT | DT_SINGLELINE);
    // Both rectangles start at 0, so the right side is the text width, and a visible "&" would
    // make the first one wider.
    EXPECT_EQ(m1.right, m2.right);
    SelectObject(dc, old);
    DeleteObject(f);
}

TEST_F(Gdi, PngWrittenAndReadBack) {
    Pattern();
    std::string dirPath = kortest::TempTemplate("kor_gdi_XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs a writable buffer. dir points into
    // dirPath, which must not change while dir is in use.
    char* dir = dirPath.data();
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/surface.png";
    const RECT part{2, 3, 12, 9};
    ASSERT_TRUE(WritePng(path.c_str(), dc, &part));
    // Read back by Qt's decoder, independently of WritePng's own code.
    QImage img(QString::fromStdString(path));
    ASSERT_EQ(img.width(), 10);
    ASSERT_EQ(img.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) {
            const QRgb p = img.pixel(x, y);
            // The image starts at the corner (2, 3) of the part, so its pixel (0, 0) matches
            // surface pixel (2, 3).
            EXPECT_EQ(RGB(qRed(p), qGreen(p), qBlue(p)), GetPixel(dc, x + 2, y + 3));
        }
    // A target folder that doesn't exist must be reported as failure.
    EXPECT_FALSE(WritePng((std::string(dir) + "/missing/x.png").c_str(), dc, nullptr));
    // rmdir removes only an empty folder, so the file goes first.
    std::remove(path.c_str());
    rmdir(dir);
}

TEST_F(Gdi, HalftoneStretchAveragesWhenShrinkingAndBlendsWhenEnlarging) {
    MemBitmap src(dc, 4, 1, {RGB(0, 0, 0), RGB(200, 100, 0), RGB(0, 0, 0), RGB(200, 100, 0)});
    // Returns the mode it replaces, which also pins BLACKONWHITE as the default.
    EXPECT_EQ(BLACKONWHITE, SetStretchBltMode(dc, HALFTONE));
    EXPECT_EQ(HALFTONE, GetStretchBltMode(dc));
    StretchBlt(dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    // Each target pixel averages two source pixels, black and (200, 100, 0), giving (100, 50, 0).
    EXPECT_EQ(RGB(100, 50, 0), GetPixel(dc, 0, 0));
    EXPECT_EQ(RGB(100, 50, 0), GetPixel(dc, 1, 0));
    // Enlarging 2 -> 8: the ends keep the source colours, the middle lies between them.
    StretchBlt(dc, 0, 2, 8, 1, src.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 0, 2));
    EXPECT_EQ(RGB(200, 100, 0), GetPixel(dc, 7, 2));
    const COLORREF mid = GetPixel(dc, 4, 2);
    EXPECT_GT(GetRValue(mid), 0);
    EXPECT_LT(GetRValue(mid), 200);
    // Equal sizes copy; the other modes take the nearest pixel.
    StretchBlt(dc, 0, 4, 4, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(RGB(200, 100, 0), GetPixel(dc, 1, 4));
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, 0, 6, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    // The same shrink as at the start, but one source pixel is picked instead of an average, so
    // the result is pure black.
    EXPECT_EQ(RGB(0, 0, 0), GetPixel(dc, 0, 6));
    // 9 isn't a stretch mode; the call answers with 0 instead of a previous mode.
    EXPECT_EQ(0, SetStretchBltMode(dc, 9));
}

}  // namespace
