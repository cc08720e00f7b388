// The multi-state bitmap button driven by real mouse input: push, toggle, auto-repeat,
// its commands to the parent, captions and the images it shows in each state.
#include "controls/DIB.h"
#include "controls/UniButton.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestInput.h"
#include "platform/base/Thread.h"

#include "platform/ui/UiTestEnv.h"
#include "support/WaitUntil.h"

#include <string>

using namespace ui;
using namespace controls;
using LogWindow = uitest::Parent;
using uitest::PixelOf;

namespace {

// Tests a bitmap button through simulated mouse input, checking its state, the commands its parent
// receives and the pixels it shows. SetUp registers one solid-colour image per look and creates
// the parent and the button; each test then calls Make to initialise the button with the style it
// needs. The parent records WM_COMMAND messages, and Codes takes them out, so each call must
// follow the actions whose commands it checks. As the images are plain colours, one pixel is
// enough to tell which is showing.
constexpr int kOff = 7101, kOn = 7102, kHigh = 7103;
constexpr COLORREF kGreen = RGB(0, 160, 0), kBlue = RGB(0, 0, 200), kYellow = RGB(230, 230, 0);

// Builds a 24-bit image in memory and registers it as a bitmap resource, so Init can load it by
// id. A failed ASSERT here leaves only this helper, not the calling SetUp.
void RegisterSolid(int id, int w, int h, COLORREF c) {
    CDIB dib;
    ASSERT_EQ(1, dib.Create(w, h, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are found through RowBytes, since bitmap rows can be padded beyond w * 3 bytes.
            uint8_t* p = dib.Bits() + y * dib.RowBytes() + x * 3;
            // Pixels in a 24-bit DIB are stored blue first, then green, then red.
            p[0] = uint8_t(GetBValue(c));
            p[1] = uint8_t(GetGValue(c));
            p[2] = uint8_t(GetRValue(c));
        }
    RegisterBitmapResource(id, MakeBmpFile(dib));
}

class UniButtonTest : public ::testing::Test {
protected:
    LogWindow dialog;
    Window item;
    QJ_UniButton button;
    static constexpr int kId = 77;

    void SetUp() override {
        RegisterSolid(kOff, 40, 24, kGreen);
        RegisterSolid(kOn, 40, 24, kBlue);
        RegisterSolid(kHigh, 40, 24, kYellow);
        dialog.watch = {WM_COMMAND};
        ASSERT_TRUE(dialog.Create("dialog", WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
        // The button is 40 x 24, the same size as the images, so x values of 40 and above are
        // outside it.
        ASSERT_TRUE(button.Create("Text", WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 34}, dialog, kId));
    }
    // An on or highlight id of 0 means the button has no such image.
    void Make(uint32_t style, int on = kOn, const char* caption = nullptr, int highlight = 0) {
        UniButtonParams p;
        p.id = kId;
        p.offImage = kOff;
        p.onImage = on;
        p.caption = caption;
        p.style = style;
        p.highlightImage = highlight;
        button.Init(p);
    }
    void Mouse(test::MouseAction a, int x, int y, uint32_t keys = 0) {
        ASSERT_TRUE(test::SendMouse(button, a, x, y, keys));
    }
    // Checks that each command carries the control id in the low word and the button's handle in
    // lParam, then keeps the notification code from the high word.
    std::vector<UINT> Codes() {
        std::vector<UINT> v;
        for (const auto& m : dialog.Take()) {
            EXPECT_EQ(kId, LOWORD(m.w));
            EXPECT_EQ(LPARAM(button.Handle()), m.l);
            v.push_back(HIWORD(m.w));
        }
        return v;
    }
};

TEST_F(UniButtonTest, PushButtonShowsTheOnImageWhilePressed) {
    Make(0);
    EXPECT_EQ(kGreen, PixelOf(button, 20, 12));
    Mouse(test::kLeftDown, 20, 12);
    EXPECT_EQ(1, button.State());
    EXPECT_EQ(kBlue, PixelOf(button, 20, 12));
    EXPECT_EQ((std::vector<UINT>{kUniButtonPressed}), Codes());
    Mouse(test::kLeftUp, 20, 12, MK_LBUTTON);
    EXPECT_EQ(0, button.State());
    EXPECT_EQ(kGreen, PixelOf(button, 20, 12));
    EXPECT_EQ((std::vector<UINT>{kUniButtonReleased, BN_CLICKED}), Codes());

    // Sliding off turns it off; back on turns it on; the release there clicks.
    Mouse(test::kLeftDown, 20, 12);
    Mouse(test::kMouseMove, 80, 12, MK_LBUTTON);
    EXPECT_EQ(0, button.State());
    Mouse(test::kMouseMove, 21, 12, MK_LBUTTON);
    EXPECT_EQ(1, button.State());
    Mouse(test::kLeftUp, 21, 12, MK_LBUTTON);
    // Sliding off and back changes the state and the picture but sends no commands, so only one
    // press and one release appear.
    EXPECT_EQ((std::vector<UINT>{kUniButtonPressed, kUniButtonReleased, BN_CLICKED}), Codes());

    // A double-click press sends its own code in place of the pressed one, while its release still
    // reports released and clicked.
    Mouse(test::kLeftDouble, 20, 12);
    Mouse(test::kLeftUp, 20, 12, MK_LBUTTON);
    Mouse(test::kRightDown, 20, 12);
    Mouse(test::kRightUp, 20, 12, MK_RBUTTON);
    EXPECT_EQ((std::vector<UINT>{BN_DOUBLECLICKED, kUniButtonReleased, BN_CLICKED, kUniButtonRightClick}), Codes());
    // Without the toggle style there is no check value, which is reported as -1 rather than 0.
    EXPECT_EQ(-1, button.GetCheck());
}

TEST_F(UniButtonTest, WithoutOnImageThePressedLookIsASunkenEdge) {
    Make(0, 0);
    Mouse(test::kLeftDown, 20, 12);
    // The edge is two pixels deep at the top left, grey outside and black inside, with white at
    // the bottom right. The middle keeps the off image.
    EXPECT_EQ(RGB(128, 128, 128), PixelOf(button, 0, 0));
    EXPECT_EQ(RGB(0, 0, 0), PixelOf(button, 1, 1));
    EXPECT_EQ(RGB(255, 255, 255), PixelOf(button, 39, 23));
    EXPECT_EQ(kGreen, PixelOf(button, 20, 12));
    uitest::WriteArtifact(button, "unibutton_sunken.png");
    Mouse(test::kLeftUp, 20, 12, MK_LBUTTON);
    EXPECT_EQ(kGreen, PixelOf(button, 0, 0));
}

TEST_F(UniButtonTest, ToggleKeepsItsValueWhenReleasedOutside) {
    Make(kUniToggle, kOn, nullptr, kHigh);
    Mouse(test::kLeftDown, 20, 12);
    Mouse(test::kLeftUp, 20, 12, MK_LBUTTON);
    EXPECT_EQ(1, button.GetCheck());
    EXPECT_EQ(1, button.SendMessage(BM_GETCHECK));
    EXPECT_EQ(kBlue, PixelOf(button, 20, 12));
    // The highlight image takes the place of the on image while the button stays checked.
    button.SetHighlight(1);
    EXPECT_EQ(kYellow, PixelOf(button, 20, 12));
    button.SetHighlight(0);

    // This press would switch the toggle from 1 to 0, but the release at x = 90 is outside, so
    // both value and picture go back to on.
    Mouse(test::kLeftDown, 20, 12);
    Mouse(test::kMouseMove, 90, 12, MK_LBUTTON);
    Mouse(test::kLeftUp, 90, 12, MK_LBUTTON);
    EXPECT_EQ(1, button.GetCheck());
    EXPECT_EQ(1, button.State());
    EXPECT_EQ(kBlue, PixelOf(button, 20, 12));

    EXPECT_EQ(0, button.SendMessage(BM_SETCHECK, 2));  // not a check value: nothing
    EXPECT_EQ(1, button.GetCheck());
    button.SendMessage(BM_SETCHECK, 0);
    EXPECT_EQ(0, button.GetCheck());
    EXPECT_EQ(kGreen, PixelOf(button, 20, 12));
}

TEST_F(UniButtonTest, CaptionsAndStateColours) {
    Make(kUniStateColour | kUniStateGreen | kUniImageArea, kOn, "Play");
    EXPECT_TRUE(button.HasCaption());
    // Counts matching pixels over the whole button, because where the letters fall depends on the
    // font.
    auto count = [&](COLORREF c) {
        int n = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) n += PixelOf(button, x, y) == c;
        return n;
    };
    EXPECT_GT(count(RGB(0, 0, 0)), 10);  // black while off
    Mouse(test::kLeftDown, 20, 12);
    // The bright green of the state colour differs from the darker green of the off image, so only
    // caption pixels are counted.
    EXPECT_GT(count(RGB(0, 255, 0)), 10);  // the state colour while on
    EXPECT_EQ(0, count(RGB(0, 0, 0)));
    uitest::WriteArtifact(button, "unibutton_caption.png");
    Mouse(test::kLeftUp, 20, 12, MK_LBUTTON);

    // Longer than the button keeps: the caption is cut to 63 characters, yet the message still
    // returns 1.
    const std::string seventy(70, 'x');
    EXPECT_EQ(1, SendMessage(button, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(seventy.c_str())));
    EXPECT_EQ(std::string(63, 'x'), button.Caption());

    QJ_UniButton fromText;
    ASSERT_TRUE(fromText.Create("Stop", WS_CHILD | WS_VISIBLE, RECT{60, 10, 100, 34}, dialog, 78));
    UniButtonParams p;
    p.id = 78;
    p.offImage = kOff;
    // No caption is given in the parameters, so with this style it comes from the window text set
    // by Create.
    p.style = kUniCaptionFromText;
    fromText.Init(p);
    EXPECT_EQ("Stop", fromText.Caption());
}

TEST_F(UniButtonTest, DisabledShowsTheOffImageInGreysAndFailedLoadsStopInit) {
    Make(0);
    EnableWindow(button, false);
    // No disabled image was supplied, so the off image is turned grey. The value is the mean of
    // its channels: (0 + 160 + 0) / 3 = 53.
    EXPECT_EQ(RGB(53, 53, 53), PixelOf(button, 20, 12));

    QJ_UniButton broken;
    ASSERT_TRUE(broken.Create("", WS_CHILD | WS_VISIBLE, RECT{60, 10, 100, 34}, dialog, 79));
    UniButtonParams p;
    p.id = 79;
    p.offImage = kOff;
    p.disabledImage = 4711;  // missing: only dropped
    p.onImage = 4712;        // missing: Init ends here
    // This image is registered and would load if Init carried on past the missing one.
    p.highlightImage = kHigh;
    broken.Init(p);
    EXPECT_NE(nullptr, broken.Image(0));
    EXPECT_EQ(nullptr, broken.Image(2));
    EXPECT_EQ(nullptr, broken.Image(3));
}

// First checks the interval function alone, then the button with one real timer tick and 80 sent
// by hand.
TEST_F(UniButtonTest, AutoRepeatRunsFasterAndFaster) {
    // The whole interval sequence from 160 down to 0.
    std::vector<int> seq{160};
    while (seq.back() > 0) seq.push_back(NextRepeatInterval(seq.back()));
    auto after = [&](int v) {
        // Stops one short of the end, as the last interval has no successor. An interval that
        // never occurs gives -1.
        for (size_t i = 0; i + 1 < seq.size(); ++i)
            if (seq[i] == v) return seq[i + 1];
        return -1;
    };
    EXPECT_EQ(110, after(151));
    EXPECT_EQ(70, after(101));
    EXPECT_EQ(45, after(66));
    EXPECT_EQ(20, after(26));
    // The interval jumps from 101 straight to 70, so 100 is never used.
    EXPECT_EQ(-1, after(100));
    // The runs are 160..151, 110..101, 70..66, 45..26 and 20..0, each falling by 1, which makes 66
    // values.
    EXPECT_EQ(size_t(10 + 10 + 5 + 20 + 21), seq.size());
    // Zero stays zero, so ticks after the fastest rate change nothing.
    EXPECT_EQ(0, NextRepeatInterval(0));

    Make(kUniAutoRepeat);
    Mouse(test::kLeftDown, 20, 12);
    EXPECT_EQ((std::vector<UINT>{kUniButtonPressed}), Codes());
    // The real timer ticks while the button is held.
    EXPECT_TRUE(kortest::WaitUntil([&] { return button.RepeatInterval() != kUniRepeatStart; }, [] { PumpPendingMessages(); }));
    // A single tick has shortened the interval by 1 from its start value.
    EXPECT_EQ(159, button.RepeatInterval());
    // Further ticks, each posting a click and shortening the interval.
    for (int i = 0; i < 80; ++i) button.SendMessage(WM_TIMER, kId);
    EXPECT_EQ(0, button.RepeatInterval());
    std::vector<UINT> codes = Codes();
    EXPECT_GE(codes.size(), 81u);  // the one real tick, the 80 sent (a late real one may follow)
    for (UINT c : codes) EXPECT_EQ(BN_CLICKED, c);
    Mouse(test::kLeftUp, 20, 12, MK_LBUTTON);
    // Release restores the start interval, so the next press begins slowly again.
    EXPECT_EQ(kUniRepeatStart, button.RepeatInterval());
    EXPECT_EQ((std::vector<UINT>{kUniButtonReleased, BN_CLICKED}), Codes());
}

}  // namespace
