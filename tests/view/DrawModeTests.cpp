// Draw modes and the oriented primitives, drawn on off-screen surfaces and read back.
#include "ViewTestEnv.h"
#include "view/DrawModes.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

class DrawModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        dc = ui::test::CreateSurfaceDC(64, 48);
        ASSERT_NE(nullptr, dc);
        saved_[0] = DrawModeTable[0];
        saved_[1] = DrawModeTable[1];
        // Mode 1 shows vertically.
        SetDrawModeWords(1, 0x00081012 | kDmVertical, 2, 200);
        ConfirmDrawModes();
    }
    void TearDown() override {
        ui::test::DeleteSurfaceDC(dc);
        DrawModeTable[0] = saved_[0];
        DrawModeTable[1] = saved_[1];
        ConfirmDrawModes();
    }
    int32_t CountNot(COLORREF colour, int32_t w = 64, int32_t h = 48) {
        int32_t n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) n += ui::GetPixel(dc, x, y) != colour;
        return n;
    }
    ui::DC* dc = nullptr;
    viewtest::TestProject horizontal{kProjektVip, 1, 1000};
    viewtest::TestProject vertical{kProjektVip, 1, 1000};

private:
    DrawModeEntry saved_[2];
};

TEST_F(DrawModeTest, BuiltInTableDerivesModesTwoAndThreeAndHandleSizes) {
    DrawModeTable[0] = {0x05063653, 6, 200, 0, 0, 0, 0};
    DrawModeTable[1] = {0x00081012, 2, 150, 0, 0, 0, 0};
    ConfirmDrawModes();
    EXPECT_EQ((0x05063653u & 0x1244B400u) | 0x60014001u, DrawModeTable[2].dm_ObjectFlags);
    EXPECT_EQ((0x00081012u & 0x1244B400u) | 0x60014001u, DrawModeTable[3].dm_ObjectFlags);
    EXPECT_EQ(6u & 2u, DrawModeTable[2].dm_DisplayFlags);
    EXPECT_EQ(2u, DrawModeTable[3].dm_DisplayFlags);
    EXPECT_EQ(150, DrawModeTable[3].dm_MoveThreshold);
    // Mode 1 has "Large Object Handles" (0x80000), mode 0 not; the derived modes drop the bit.
    EXPECT_EQ(5, DrawModeTable[0].dm_HandleWidth);
    EXPECT_EQ(7, DrawModeTable[0].dm_HandleHeight2);
    EXPECT_EQ(8, DrawModeTable[1].dm_HandleWidth);
    EXPECT_EQ(10, DrawModeTable[1].dm_HandleHeight);
    EXPECT_EQ(12, DrawModeTable[1].dm_HandleHeight2);
    EXPECT_EQ(7, DrawModeTable[3].dm_HandleHeight2);
    // Confirming again after a change recomputes every mode.
    SetDrawModeWords(0, 0x05063653 | kDmLargeHandles, 6, 200);
    SetDrawModeWords(1, 0x00081012 & ~kDmLargeHandles, 2, 200);
    SetDrawModeWords(2, 0, 0, 0);  // derived: not set directly
    ConfirmDrawModes();
    EXPECT_EQ(8, DrawModeTable[0].dm_HandleWidth);
    EXPECT_EQ(5, DrawModeTable[1].dm_HandleWidth);
    EXPECT_EQ(5, DrawModeTable[2].dm_HandleWidth);
    EXPECT_EQ((0x05063653u & 0x1244B400u) | 0x60014001u, DrawModeTable[2].dm_ObjectFlags);
}

TEST_F(DrawModeTest, AbsentProjectOrBadIndexDrawsHorizontally) {
    vertical.pi->pi_DrawMode = 1;
    EXPECT_TRUE(IsVerticalDisplay(vertical.pi));
    EXPECT_FALSE(IsVerticalDisplay(nullptr));
    horizontal.pi->pi_DrawMode = 7;  // damaged: mode 0
    EXPECT_EQ(&DrawModeTable[0], DrawModeOf(horizontal.pi));
    OrientedFillColumn(dc, 10, 2, 6, nullptr, kBlack);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 10, 2));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 10, 5));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 10, 6));
    EXPECT_EQ(4, CountNot(kWhite));
}

TEST_F(DrawModeTest, VerticalModeSwapsCoordinates) {
    vertical.pi->pi_DrawMode = 1;
    // The column x = 10 from y 2 to 6 becomes the row y = 10 from x 2 to 6.
    OrientedFillColumn(dc, 10, 2, 6, vertical.pi, kBlack);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 2, 10));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 5, 10));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 10, 2));
    OrientedInvertRect(dc, RECT{20, 30, 24, 32}, vertical.pi);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 30, 20));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 31, 23));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 32, 20));
    EXPECT_EQ(4 + 8, CountNot(kWhite));
    ui::WritePng(viewtest::ArtifactPath("view_oriented_vertical.png").c_str(), dc, nullptr);
}

TEST_F(DrawModeTest, ZeroLengthLineAndInvertedBlocks) {
    OrientedLine(dc, 5, 5, 5, 5, nullptr);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 5, 5));
    EXPECT_EQ(1, CountNot(kWhite));
    // Reversed corners change nothing.
    InvertBlock(horizontal.pi, 10, 10, 9, 20, dc);
    InvertBlock(horizontal.pi, 10, 10, 20, 9, dc);
    EXPECT_EQ(1, CountNot(kWhite));
    // The block is inclusive of both corners.
    InvertBlock(horizontal.pi, 10, 10, 12, 11, dc);
    EXPECT_EQ(1 + 6, CountNot(kWhite));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 12, 11));
    // Without a DC and without a view window nothing happens.
    InvertBlock(horizontal.pi, 0, 0, 3, 3, nullptr);
    EXPECT_EQ(1 + 6, CountNot(kWhite));
    InvertInnerRect(nullptr, dc, 30, 30, 34, 34);
    EXPECT_EQ(1 + 6 + 4, CountNot(kWhite));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 31, 31));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 30, 30));
}

TEST_F(DrawModeTest, RangeChangeInvertsOnlyTheDifference) {
    struct Case {
        RECT from, to;
    } cases[] = {
        {{10, 0, 30, 10}, {10, 0, 40, 10}},   // right edge grows
        {{10, 0, 30, 10}, {20, 0, 30, 10}},   // left edge shrinks
        {{10, 5, 30, 20}, {10, 8, 30, 30}},   // same sides, new top and bottom
        {{0, 0, 10, 10}, {20, 20, 30, 30}},   // unrelated blocks
    };
    for (const Case& c : cases) {
        ui::DC* d = ui::test::CreateSurfaceDC(64, 48);
        OrientedInvertRect(d, c.from, nullptr);
        InvertRangeChange(horizontal.pi, c.from, c.to, d);
        // The result must be exactly the new block inverted.
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const bool inside = x >= c.to.left && x < c.to.right && y >= c.to.top && y < c.to.bottom;
                ASSERT_EQ(inside ? kBlack : kWhite, ui::GetPixel(d, x, y)) << x << "," << y;
            }
        ui::test::DeleteSurfaceDC(d);
    }
}

TEST_F(DrawModeTest, DottedDashedAndFilled) {
    DrawDottedColumn(dc, 1, 0, 6);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 1, 0));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 1, 1));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 1, 4));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 1, 6));
    DrawDashedColumn(dc, 3, 0, 18);
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 3, 3));
    EXPECT_EQ(kWhite, ui::GetPixel(dc, 3, 4));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 3, 8));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 3, 16));
    EXPECT_EQ(kBlack, ui::GetPixel(dc, 3, 17));
    EXPECT_EQ(3 + 10, CountNot(kWhite));
    DrawFilledRect(nullptr, dc, RECT{40, 40, 44, 43}, RGB(0, 0, 255));
    EXPECT_EQ(RGB(0, 0, 255), ui::GetPixel(dc, 40, 40));
    EXPECT_EQ(RGB(0, 0, 255), ui::GetPixel(dc, 43, 42));
    EXPECT_EQ(RGB(0, 0, 255), ui::GetPixel(dc, 41, 41));
    RECT r{1, 2, 3, 4};
    ResetRect(&r);
    EXPECT_TRUE(r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1);
}

TEST_F(DrawModeTest, OutlinedTextColoursAndFitting) {
    ui::DC* d = ui::test::CreateSurfaceDC(200, 40);
    // A text that never fits draws nothing and returns 0; so does " x" when it does not fit.
    EXPECT_EQ(0, DrawOutlinedText(nullptr, d, 0, 0, "Wide", 1, kBlack, 0, CLR_INVALID));
    EXPECT_EQ(0, DrawOutlinedText(nullptr, d, 0, 0, " W", 4, kBlack, 0, CLR_INVALID));
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(kWhite, ui::GetPixel(d, x, y));
    // A long text is cut from its end until narrower than the width.
    const SIZE full = MeasureText(d, "Marker name", 0);
    const int32_t cut = DrawOutlinedText(nullptr, d, 0, 0, "Marker name", full.cx - 1, RGB(200, 0, 0), 0, CLR_INVALID);
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, full.cx - 1);
    // Opaque: the background colour shows under the whole text cell; the main pass is in the
    // colour, the shadow (one pixel down right) white.
    const int32_t w = DrawOutlinedText(nullptr, d, 100, 10, "HH", 100, RGB(200, 0, 0), kOtOpaque, RGB(0, 255, 0));
    EXPECT_GT(w, 0);
    bool red = false, white = false, green = false;
    for (int32_t y = 10; y < 30; ++y)
        for (int32_t x = 100; x < 100 + w + 1; ++x) {
            const COLORREF c = ui::GetPixel(d, x, y);
            red |= c == RGB(200, 0, 0);
            white |= c == kWhite;
            green |= c == RGB(0, 255, 0);
        }
    EXPECT_TRUE(red && white && green);
    ui::WritePng(viewtest::ArtifactPath("view_outlined_text.png").c_str(), d, nullptr);
    ui::test::DeleteSurfaceDC(d);
}

TEST_F(DrawModeTest, OutlinedTextShadowStyles) {
    // 0x01: shadow brightened (top bit set gives 255), main colour halved; 0x08 draws the
    // swapped first pass only.
    struct Case {
        uint32_t style;
        COLORREF main, shadow;
        bool secondPass;
    } cases[] = {
        {0, RGB(100, 40, 200), kWhite, true},
        {kOtShadowBright, RGB(50, 20, 100), RGB(200, 80, 255), true},
        {kOtShadowColour, RGB(50, 20, 100), RGB(100, 40, 200), true},
        {kOtSwap, kWhite, RGB(100, 40, 200), true},
        {kOtSwapSinglePass, kWhite, RGB(100, 40, 200), false},
    };
    for (const Case& c : cases) {
        ui::DC* d = ui::test::CreateSurfaceDC(60, 30);
        ui::SetBkColor(d, RGB(0, 0, 0));
        RECT all{0, 0, 60, 30};
        HBRUSH black = static_cast<HBRUSH>(ui::GetStockObject(BLACK_BRUSH));
        ui::FillRect(d, &all, black);
        DrawOutlinedText(nullptr, d, 5, 5, "I", 50, RGB(100, 40, 200), c.style, CLR_INVALID);
        bool sawMain = false, sawShadow = false;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 60; ++x) {
                sawMain |= ui::GetPixel(d, x, y) == c.main;
                sawShadow |= ui::GetPixel(d, x, y) == c.shadow;
            }
        EXPECT_TRUE(sawShadow) << c.style;
        EXPECT_EQ(c.secondPass, sawMain) << c.style;
        ui::test::DeleteSurfaceDC(d);
    }
}

TEST_F(DrawModeTest, FittedTextAlignsAndReportsWidth) {
    ui::DC* d = ui::test::CreateSurfaceDC(120, 30);
    const int32_t w = DrawFittedText(nullptr, d, 0, 0, "Take", 100, 12, kBlack, 0x20);
    EXPECT_GT(w, 0);
    // Right aligned in the box of 100: nothing on the left part.
    for (int32_t y = 0; y < 30; ++y)
        for (int32_t x = 0; x < 100 - w; ++x) ASSERT_EQ(kWhite, ui::GetPixel(d, x, y));
    EXPECT_EQ(0, DrawFittedText(nullptr, d, 0, 0, "Take", 0, -10, kBlack, 0));
    ui::test::DeleteSurfaceDC(d);
}

}  // namespace
