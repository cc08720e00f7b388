// The two-thumb range slider through real input: setters that clamp and tell the parent at
// once, drags of a thumb and of the whole selection, the double-click expansion, the arrow
// keys and what it paints.
#include <algorithm>

#include "controls/RangeSlider.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

using namespace ui;
using controls::WR_Slider;
using uitest::Msg;

namespace {

// 200 x 20 pixels: thumbs of 15, a track of 170.
class RangeSliderTest : public ::testing::Test {
protected:
    kortest::ServiceScope services;
    uitest::Parent parent;
    WR_Slider slider;

    void SetUp() override {
        parent.watch = {controls::RangeChangedMessage()};
        ASSERT_TRUE(parent.Create("analyzer", WS_VISIBLE, RECT{100, 100, 500, 400}, nullptr));
        ASSERT_TRUE(slider.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 210, 30}, parent, 5));
        slider.SetSelection(0.2, 0.6);
        parent.Take();
    }
    // The wParams of the notifications since the last call; each names the slider.
    std::vector<int> Notes() {
        std::vector<int> v;
        for (const Msg& m : parent.Take()) {
            EXPECT_EQ(HWND(m.l), slider.Handle());
            v.push_back(int(m.w));
        }
        return v;
    }
    void Mouse(test::MouseAction a, int x, int y = 10) { ASSERT_TRUE(test::SendMouse(slider, a, x, y, 0)); }
};

TEST_F(RangeSliderTest, SettersSortClampAndNotifyBeforeTheyReturn) {
    EXPECT_NE(controls::RangeChangedMessage(), 0u);
    EXPECT_EQ(controls::RangeChangedMessage(),
              ui::RegisterWindowMessage("RANGE_CHANGED{1F251388-43BA-36b1-D983-628392D5A23F}WR_Slider"));
    slider.SetBounds(1, 0);
    EXPECT_EQ(slider.boundMin, 0.0);
    EXPECT_EQ(slider.boundMax, 1.0);
    // Out at both ends: one notification per thumb, already there when the setter returns.
    slider.SetSelection(-0.5, 2);
    EXPECT_EQ(slider.selLeft, 0.0);
    EXPECT_EQ(slider.selRight, 1.0);
    EXPECT_EQ(parent.log.size(), 2u);
    EXPECT_EQ(Notes(), (std::vector<int>{0, 1}));
    // Bounds that shrink under the selection pull it in.
    slider.SetBounds(0.25, 0.5);
    EXPECT_EQ(slider.selLeft, 0.25);
    EXPECT_EQ(slider.selRight, 0.5);
    EXPECT_EQ(Notes(), (std::vector<int>{0, 1}));
    slider.SetHighlight(0.45, -1);
    EXPECT_EQ(slider.highlightMin, 0.25);
    EXPECT_EQ(slider.highlightMax, 0.45);
    // Inverted: stored negated and swapped, read back as the user set them.
    slider.SetInverted(true);
    EXPECT_EQ(slider.boundMin, -0.5);
    EXPECT_EQ(slider.boundMax, -0.25);
    slider.SetBounds(1, 0);
    EXPECT_EQ(slider.boundMin, -1.0);
    EXPECT_EQ(slider.boundMax, 0.0);
    EXPECT_EQ(slider.UserMin(), 0.0);
    EXPECT_EQ(slider.UserMax(), 1.0);
    slider.SetSelection(0.2, 0.6);
    EXPECT_EQ(slider.selLeft, -0.6);
    EXPECT_EQ(slider.UserLeft(), 0.2);
    EXPECT_EQ(slider.UserRight(), 0.6);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(RangeSliderTest, DragsMoveAThumbOrTheWholeSelectionWhichKeepsItsWidthAtABound) {
    // The left thumb [34, 49): grabbed at its centre, dropped at 75: (75 - 7) / 170.
    Mouse(test::kLeftDown, 41);
    Mouse(test::kMouseMove, 75);
    Mouse(test::kLeftUp, 75);
    EXPECT_DOUBLE_EQ(slider.selLeft, 68.0 / 170);
    EXPECT_EQ(Notes(), std::vector<int>{0});
    // Not past the right thumb.
    Mouse(test::kLeftDown, 75);
    Mouse(test::kMouseMove, 190);
    Mouse(test::kLeftUp, 190);
    EXPECT_DOUBLE_EQ(slider.selLeft, 0.6);
    Notes();
    // The selection between the thumbs, dragged against each bound.
    slider.SetSelection(0.2, 0.6);
    Mouse(test::kLeftDown, 83);
    Mouse(test::kMouseMove, 300);
    EXPECT_DOUBLE_EQ(slider.selRight, 1.0);
    EXPECT_NEAR(slider.selLeft, 0.6, 1e-12);
    Mouse(test::kMouseMove, -100);
    Mouse(test::kLeftUp, -100);
    EXPECT_DOUBLE_EQ(slider.selLeft, 0.0);
    EXPECT_NEAR(slider.selRight, 0.4, 1e-12);
    EXPECT_EQ(Notes(), (std::vector<int>{2, 2}));
    // Outside both thumbs and the selection: nothing moves.
    Mouse(test::kLeftDown, 195);
    Mouse(test::kMouseMove, 20);
    Mouse(test::kLeftUp, 20);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(RangeSliderTest, DoubleClickExpandsToTheBoundsThenRestores) {
    Mouse(test::kLeftDouble, 83);
    EXPECT_EQ(slider.selLeft, 0.0);
    EXPECT_EQ(slider.selRight, 1.0);
    Mouse(test::kLeftDouble, 100);
    EXPECT_EQ(slider.selLeft, 0.2);
    EXPECT_EQ(slider.selRight, 0.6);
    Mouse(test::kLeftDouble, 83);
    EXPECT_EQ(slider.selRight, 1.0);
    std::vector<int> notes = Notes();
    EXPECT_EQ(std::count(notes.begin(), notes.end(), 2), 3);
}

TEST_F(RangeSliderTest, ArrowKeysStepBothThumbsOrWithLeftShiftOnlyTheLeftOnePastTheRight) {
    Mouse(test::kLeftDown, 195);
    Mouse(test::kLeftUp, 195);
    ASSERT_EQ(ui::GetFocus(), slider.Handle());
    ASSERT_TRUE(test::SendKey(slider, VK_RIGHT, true));
    EXPECT_DOUBLE_EQ(slider.selLeft, 35.0 / 170);
    EXPECT_DOUBLE_EQ(slider.selRight, 103.0 / 170);
    EXPECT_EQ(Notes(), std::vector<int>{2});
    slider.SetSelection(0.5, 0.5);
    ASSERT_TRUE(test::SendKey(slider, VK_RIGHT, true, MK_SHIFT));
    EXPECT_GT(slider.selLeft, slider.selRight) << "the keys keep each thumb inside the bounds only";
    EXPECT_EQ(Notes(), std::vector<int>{0});
    // Held at the bounds; Ctrl leaves the keys to others; a horizontal slider ignores Up.
    slider.SetSelection(0, 1);
    ASSERT_TRUE(test::SendKey(slider, VK_LEFT, true));
    EXPECT_EQ(slider.selLeft, 0.0);
    EXPECT_DOUBLE_EQ(slider.selRight, 169.0 / 170);
    Notes();
    ASSERT_TRUE(test::SendKey(slider, VK_RIGHT, true, MK_CONTROL));
    ASSERT_TRUE(test::SendKey(slider, VK_UP, true));
    EXPECT_TRUE(Notes().empty());
}

TEST_F(RangeSliderTest, PaintsThumbsSelectionHighlightAndTheVerticalInvertedLayout) {
    slider.SetHighlight(0.3, 0.5);
    slider.ShowHighlight(true);
    slider.UpdateWindow();
    EXPECT_EQ(uitest::PixelOf(slider, 20, 10), slider.outsideColor);
    EXPECT_EQ(uitest::PixelOf(slider, 37, 4), slider.thumbColor);
    EXPECT_EQ(uitest::PixelOf(slider, 42, 10), slider.arrowColor) << "the left thumb's triangle";
    EXPECT_EQ(uitest::PixelOf(slider, 55, 10), slider.channelColor);
    EXPECT_EQ(uitest::PixelOf(slider, 80, 10), COLORREF(0x96FFFF)) << "the highlighted part";
    EXPECT_EQ(uitest::PixelOf(slider, 125, 4), slider.thumbColor);
    EXPECT_EQ(uitest::PixelOf(slider, 180, 10), slider.outsideColor);
    // Vertical and inverted: the larger user value towards the top.
    WR_Slider v(false, false, false, true);
    ASSERT_TRUE(v.Create("", WS_CHILD | WS_VISIBLE, RECT{250, 10, 270, 210}, parent, 6));
    v.SetVertical(true);
    v.SetInverted(true);
    v.SetBounds(0, 1);
    v.SetSelection(0.5, 0.9);
    v.UpdateWindow();
    // Stored [-0.9, -0.5] on [-1, 0]: the top thumb at 17, the bottom one at 85 + 15.
    EXPECT_EQ(uitest::PixelOf(v, 10, 24), v.thumbColor);
    EXPECT_EQ(uitest::PixelOf(v, 10, 60), v.channelColor);
    EXPECT_EQ(uitest::PixelOf(v, 10, 107), v.thumbColor);
    EXPECT_EQ(uitest::PixelOf(v, 10, 150), v.outsideColor);
    EXPECT_EQ(uitest::PixelOf(v, 10, 5), v.outsideColor);
}

}  // namespace
