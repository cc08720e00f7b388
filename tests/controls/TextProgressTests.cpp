// The text progress bar: the bar inverts the columns it covers over the text and background,
// a grown value adds only its new columns, and a value outside the range draws no bar.
#include "controls/TextProgress.h"

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

using controls::CTextProgress;

namespace {

constexpr COLORREF kBack = RGB(200, 220, 240), kBar = RGB(0, 0, 255), kText = RGB(0, 0, 0);
// R2_NOTXORPEN of the bar over the background.
constexpr COLORREF kBarOverBack = ~(kBar ^ kBack) & 0xFFFFFF;

class TextProgressTest : public ::testing::Test {
protected:
    kortest::ServiceScope services;
    uitest::Parent parent;
    CTextProgress bar;

    void SetUp() override {
        ASSERT_TRUE(parent.Create("options", WS_VISIBLE, RECT{100, 100, 400, 200}, nullptr));
        ASSERT_TRUE(bar.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 30}, parent, 9));
        bar.SetColours(kText, kBar, kBack);
        bar.SetRange(0, 200);
    }
    void Show(int32_t value) {
        bar.SetValue(value);
        bar.UpdateWindow();
    }
};

TEST_F(TextProgressTest, TheBarInvertsTheColumnsOfTheValueAndGrowsColumnByColumn) {
    Show(50);
    // 50 of 0..200 over 100 pixels: columns 0..24.
    EXPECT_EQ(bar.LastColumn(), 24);
    EXPECT_EQ(uitest::PixelOf(bar, 24, 10), kBarOverBack);
    EXPECT_EQ(uitest::PixelOf(bar, 25, 10), kBack);
    // Incremental: the grown value draws columns 25..59 only, the old ones keep their colour
    // (drawn twice they would be back to the background).
    bar.SetFlags(controls::kTextProgressIncremental);
    Show(120);
    EXPECT_EQ(bar.LastColumn(), 59);
    EXPECT_EQ(uitest::PixelOf(bar, 10, 10), kBarOverBack);
    EXPECT_EQ(uitest::PixelOf(bar, 40, 10), kBarOverBack);
    EXPECT_EQ(uitest::PixelOf(bar, 60, 10), kBack);
    // A smaller value, and an erase, draw everything again.
    Show(20);
    EXPECT_EQ(bar.LastColumn(), 9);
    EXPECT_EQ(uitest::PixelOf(bar, 40, 10), kBack);
    bar.Invalidate(true);
    bar.UpdateWindow();
    EXPECT_EQ(uitest::PixelOf(bar, 5, 10), kBarOverBack);
    EXPECT_EQ(bar.LastColumn(), 9);
}

TEST_F(TextProgressTest, AValueOutsideTheRangeDrawsTheTextAlone) {
    bar.SetWindowText("Loading");
    Show(250);
    EXPECT_EQ(bar.LastColumn(), controls::kTextProgressNoColumn);
    bool text = false, barDrawn = false;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y) {
            const COLORREF c = uitest::PixelOf(bar, x, y);
            text = text || c == kText;
            barDrawn = barDrawn || c == kBarOverBack;
        }
    EXPECT_TRUE(text);
    EXPECT_FALSE(barDrawn);
    bar.SetRange(10, 10);
    Show(10);
    EXPECT_EQ(bar.LastColumn(), controls::kTextProgressNoColumn) << "an empty range";
}

}  // namespace
