// The fader driven through real input events: drag, page clicks, the forwarded wheel,
// double-click, right click and keys, the messages it sends its parent and what it paints.
#include "controls/ColorScheme.h"
#include "controls/Fader.h"
#include "controls/FaderBitmaps.h"
#include "controls/Subclass.h"
#include "core/services/SettingsService.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include "support/TestPaths.h"

using namespace ui;
using controls::QJ_Fader;

namespace {


// Real fader windows are created inside a parent, given mouse, wheel and key events, and then
// checked by position, by the messages that reached the parent and by the pixels on screen. The
// fixture holds one parent and one fader; a test first creates the fader with a helper or by hand,
// because input and painting need the window and its images. Messages gather in the parent's log
// until a test takes them, which empties the log, so every count covers just the events since the
// previous take. The last test swaps the plain parent for a dialog whose template item the fader
// replaces.
struct Msg {
    UINT m;
    WPARAM w;
    LPARAM l;
};

// The dialog stand-in: logs what the fader tells it.
class Parent : public Window {
public:
    // Holds messages in order of arrival; the tests rely on that order as well as on the count.
    std::vector<Msg> log;
    // The list of messages works as a filter: painting, focus and other traffic stays out of the
    // log, so tests can demand exact counts. Logged messages still go on to the base class.
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        if (m == WM_HSCROLL || m == WM_VSCROLL || m == WM_FADER_H || m == WM_FADER_V ||
            m == WM_CONTROL_RCLICK || m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK ||
            m == WM_KEYDOWN || m == WM_KEYUP)
            log.push_back({m, w, l});
        return Window::WindowProc(m, w, l);
    }
    // Pending messages are pumped before the swap, so a notification still in the queue is counted
    // now and does not turn up in the next take.
    std::vector<Msg> Take() {
        PumpPendingMessages();
        std::vector<Msg> v;
        v.swap(log);
        return v;
    }
};

// ExpectMove compares against this id, so a fader checked with it has to be created with the same
// one.
constexpr int kId = 1234;
// The three greys and blues tell the images apart by one pixel: the normal thumb, the thumb shown
// at the default value, and the background face.
constexpr COLORREF kCap = RGB(150, 150, 150);
constexpr COLORREF kCapDefault = RGB(120, 150, 190);
constexpr COLORREF kFace = RGB(192, 192, 192);

class FaderTest : public ::testing::Test {
protected:
    // The parent is declared before the fader, so the fader is destroyed first, while its parent
    // still exists.
    Parent parent;
    QJ_Fader fader;

    void SetUp() override {
        ASSERT_TRUE(parent.Create("dialog", WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
    }
    // Vertical standard set (27 x 132): travel 21..111.
    void MakeVertical(int maximum, int def, int value, uint32_t style = 0x94) {
        // The rectangle is exactly the size of the set: 37 - 10 = 27 wide and 142 - 10 = 132 high.
        // The thumb reaches 21 pixels either side of its centre, which leaves centres 21 to 132 -
        // 21 = 111.
        ASSERT_TRUE(fader.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 37, 142}, parent, kId));
        // Init reports failure with 0. With a maximum of 90 over 90 pixels of travel, one pixel is
        // one step, which keeps the expected values in the tests easy to work out: value = 111 -
        // centre.
        ASSERT_NE(0, fader.Init(kId, maximum, def, RGB(0, 128, 0), value, parent,
                                controls::kFaderThumbV, controls::kFaderThumbDefV,
                                controls::kFaderBackV, style, controls::kFaderOverlayV,
                                0xFFFFFFFFu));
    }
    // Horizontal standard set (169 x 16, thumb 30 x 15): travel 15..154.
    void MakeHorizontal(int maximum, int def, int value, uint32_t style = 0x95) {
        // 169 pixels wide with a 30 pixel thumb gives centres 15 to 169 - 15 = 154, so a maximum
        // of 139 makes one pixel one step. Here the value grows to the right: value = centre - 15.
        ASSERT_TRUE(fader.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 179, 26}, parent, kId));
        ASSERT_NE(0, fader.Init(kId, maximum, def, RGB(0, 128, 0), value, parent,
                                controls::kFaderThumbH, controls::kFaderThumbDefH,
                                controls::kFaderBackH, style, controls::kFaderOverlayH,
                                0xFFFFFFFFu));
    }
    // The pending repaint is forced first; otherwise the pixel could still show the state before
    // the last change.
    COLORREF Pixel(int x, int y) {
        fader.UpdateWindow();
        DC* dc = GetDC(fader);
        COLORREF c = ui::GetPixel(dc, x, y);
        ReleaseDC(fader, dc);
        return c;
    }
    // Coordinates are relative to the fader and may lie outside it, even below zero. The key state
    // is passed as given, so a drag step has to name MK_LBUTTON itself.
    void Mouse(test::MouseAction a, int x, int y, uint32_t keys = 0) {
        ASSERT_TRUE(test::SendMouse(fader, a, x, y, keys));
    }
};

// One movement arrives as two messages: the scroll message with code and position packed into its
// WPARAM, then the fader message with the id and the position. The caller must have checked that
// two entries exist, since m is read without a bound.
void ExpectMove(const Msg* m, UINT scroll, UINT fader, UINT code, int value) {
    EXPECT_EQ(scroll, m[0].m);
    EXPECT_EQ(code, LOWORD(m[0].w));
    // The position is the signed high word, so it is cast to 16 bits before it is compared with an
    // int.
    EXPECT_EQ(value, static_cast<int16_t>(HIWORD(m[0].w)));
    EXPECT_EQ(fader, m[1].m);
    EXPECT_EQ(static_cast<WPARAM>(kId), m[1].w);
    EXPECT_EQ(value, m[1].l);
}

TEST_F(FaderTest, VerticalShowsMaximumAtTopAndPaintsTheThumbThere) {
    MakeVertical(90, 45, 90);
    EXPECT_EQ(21, fader.ThumbCentre());
    RECT r = fader.ThumbRect();
    EXPECT_EQ(3, r.left);
    // Centre 21 minus the half extent of 21 puts the top edge at 0.
    EXPECT_EQ(0, r.top);
    EXPECT_EQ(kCap, Pixel(10, 5));         // thumb body
    EXPECT_EQ(RGB(0, 0, 0), Pixel(10, 20));  // its centre mark on the travel start
    EXPECT_EQ(kFace, Pixel(5, 100));        // background below it

    // At the default value the at-default thumb is shown, centred on 21 + 90 * 45 / 90.
    fader.SetPos(45);
    EXPECT_EQ(66, fader.ThumbCentre());
    // The thumb now covers about 45 to 87, so y = 50 lies on it.
    EXPECT_EQ(kCapDefault, Pixel(10, 50));
    // This spot was under the thumb at value 90; it shows the background only if the place the
    // thumb left is repainted too.
    EXPECT_EQ(kFace, Pixel(5, 10));

    // The result is ignored, as the folder may be there from an earlier run.
    mkdir(kortest::ArtifactsDir(), 0755);
    DC* dc = GetDC(fader);
    EXPECT_TRUE(WritePng((std::string(kortest::ArtifactsDir()) + "/fader.png").c_str(), dc, nullptr));
    ReleaseDC(fader, dc);

    fader.SetPos(0);
    // The lowest value belongs to the bottom end of the travel.
    EXPECT_EQ(111, fader.ThumbCentre());
    EXPECT_EQ(kCap, Pixel(10, 120));
}

// Clamping is checked on both sides of 0..90, then the absence of a repaint for an unchanged
// value.
TEST_F(FaderTest, SetPosClampsAndRepaintsOnlyOnChange) {
    MakeVertical(90, 45, 45);
    fader.UpdateWindow();
    fader.SetPos(500);
    EXPECT_EQ(90, fader.GetPos());
    fader.SetPos(-3);
    EXPECT_EQ(0, fader.GetPos());
    // Clears the update region left by the two changes above, so that anything found afterwards
    // can only come from the next SetPos.
    fader.UpdateWindow();
    RECT rc;
    fader.SetPos(0);
    EXPECT_FALSE(GetUpdateRect(fader, &rc, false));
    EXPECT_TRUE(parent.Take().empty());  // SetPos never notifies
}

TEST_F(FaderTest, DragReportsEveryMoveAndEndsWithThumbPosition) {
    MakeVertical(90, 45, 45);  // centre 66
    // Pressing exactly on the centre makes pointer and thumb centre agree, so later y values can
    // be read as centres. The press alone captures the mouse and reports nothing.
    Mouse(test::kLeftDown, 13, 66);
    EXPECT_EQ(fader.Handle(), GetCapture());
    EXPECT_TRUE(parent.Take().empty());

    Mouse(test::kMouseMove, 13, 46, MK_LBUTTON);  // up 20 pixels: centre 46
    // Centre 46 gives 111 - 46 = 65.
    EXPECT_EQ(65, fader.GetPos());
    auto m = parent.Take();
    ASSERT_EQ(2u, m.size());
    ExpectMove(m.data(), WM_VSCROLL, WM_FADER_V, 0, 65);
    // The scroll message names its sender by window handle, whereas the fader message carries the
    // id.
    EXPECT_EQ(reinterpret_cast<LPARAM>(fader.Handle()), m[0].l);

    // Past the top: the value stays at the maximum, code 7 (beyond the low-pixel end),
    // and the thumb stays there until the mouse comes back past the overshoot.
    Mouse(test::kMouseMove, 13, -54, MK_LBUTTON);  // accumulated -54
    m = parent.Take();
    ASSERT_EQ(2u, m.size());
    ExpectMove(m.data(), WM_VSCROLL, WM_FADER_V, 7, 90);
    // The overshoot is kept: the pointer went from 46 to -54, so coming back 10 pixels leaves the
    // accumulated centre at -44, still above 21, and the value stays at 90.
    Mouse(test::kMouseMove, 13, -44, MK_LBUTTON);  // -44: still beyond
    EXPECT_EQ(90, fader.GetPos());
    ASSERT_EQ(2u, parent.Take().size());  // reported even though nothing changed
    Mouse(test::kMouseMove, 13, 31, MK_LBUTTON);  // back to 31 = 21 + 10
    EXPECT_EQ(80, fader.GetPos());
    parent.Take();
    // Past the bottom: code 6.
    Mouse(test::kMouseMove, 13, 200, MK_LBUTTON);
    m = parent.Take();
    ASSERT_EQ(2u, m.size());
    ExpectMove(m.data(), WM_VSCROLL, WM_FADER_V, 6, 0);

    // Releasing ends the capture and sends two closing messages: the scroll message with
    // SB_THUMBPOSITION and the final value, then the button message itself. No fader message
    // accompanies them.
    Mouse(test::kLeftUp, 13, 200, MK_LBUTTON);
    EXPECT_EQ(nullptr, GetCapture());
    m = parent.Take();
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(WM_VSCROLL, m[0].m);
    EXPECT_EQ(SB_THUMBPOSITION, LOWORD(m[0].w));
    EXPECT_EQ(0, HIWORD(m[0].w));
    EXPECT_EQ(WM_LBUTTONUP, m[1].m);
    // The forwarded point is in the fader's own coordinates.
    EXPECT_EQ(MAKELPARAM(13, 200), m[1].l);

    Mouse(test::kMouseMove, 13, 50, 0);  // no longer dragging
    EXPECT_EQ(0, fader.GetPos());
    EXPECT_TRUE(parent.Take().empty());
}

TEST_F(FaderTest, ShiftDragMovesATenthAndContinuesFromTheAccumulatedPosition) {
    MakeVertical(90, 45, 45);  // centre 66
    Mouse(test::kLeftDown, 13, 66);
    // Twenty pixels with Shift count as two, so the centre goes from 66 to 68 and the value is 111
    // - 68 = 43.
    Mouse(test::kMouseMove, 13, 86, MK_LBUTTON | MK_SHIFT);  // +2: centre 68
    EXPECT_EQ(43, fader.GetPos());
    Mouse(test::kMouseMove, 13, 91, MK_LBUTTON | MK_SHIFT);  // +0.5: 68.5 truncates to 68
    EXPECT_EQ(43, fader.GetPos());
    // The full step is added to the accumulated centre: 68.5 + 20 = 88.5, cut to 88, and 111 - 88
    // = 23. If the thumb jumped to the pointer at 111 instead, the value would be 0.
    Mouse(test::kMouseMove, 13, 111, MK_LBUTTON);  // +20 without Shift: 88.5
    EXPECT_EQ(23, fader.GetPos());
    Mouse(test::kLeftUp, 13, 111, MK_LBUTTON);
}

// One step per pixel of travel: every centre gives its own value, none one less (the
// product is taken before the quotient).
TEST_F(FaderTest, HorizontalDragGivesTheExactValueWhereEachPixelIsOneStep) {
    MakeHorizontal(139, 0, 0);  // travel 15..154
    // The press is on the centre for value 0, so in the loop the pointer's x is the thumb centre.
    Mouse(test::kLeftDown, 15, 8);
    // Walks the whole travel pixel by pixel, for example centre 100 must give 85. A rounding slip
    // at a single position would show here.
    for (int centre = 15; centre <= 154; ++centre) {
        Mouse(test::kMouseMove, centre, 8, MK_LBUTTON);
        ASSERT_EQ(centre - 15, fader.GetPos()) << "horizontal centre " << centre;
    }
    Mouse(test::kLeftUp, 154, 8, MK_LBUTTON);
}

TEST_F(FaderTest, VerticalDragGivesTheExactValueWhereEachPixelIsOneStep) {
    MakeVertical(90, 45, 45);  // travel 21..111, centre 66
    Mouse(test::kLeftDown, 13, 66);
    // The first move jumps from 66 up to 21 (value 90); after that each move goes down one pixel
    // until 111 gives 0.
    for (int centre = 21; centre <= 111; ++centre) {
        Mouse(test::kMouseMove, 13, centre, MK_LBUTTON);
        ASSERT_EQ(111 - centre, fader.GetPos()) << "vertical centre " << centre;
    }
    Mouse(test::kLeftUp, 13, 111, MK_LBUTTON);
}

TEST_F(FaderTest, EqualRangeEndsPutTheThumbAtTheFarEnd) {
    // Minimum and maximum are both 0, so there is no range to divide by when position and value
    // are converted.
    MakeVertical(0, 0, 0);
    EXPECT_EQ(111, fader.ThumbCentre());
    // The thumb at the far end; a drag always yields the maximum.
    Mouse(test::kLeftDown, 13, 111);
    Mouse(test::kMouseMove, 13, 40, MK_LBUTTON);
    EXPECT_EQ(0, fader.GetPos());
    // The drag is still reported as the usual pair although the value could not change.
    auto m = parent.Take();
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(0, m[1].l);
    Mouse(test::kLeftUp, 13, 40, MK_LBUTTON);
}

// A click beside the thumb moves by 10, or by 1 with Shift. The thumb covers about 45 to 87 at the
// start, so 120 is below it: 45 - 10 = 35. Its centre is then 76, so 5 is above it: 35 + 1 = 36.
TEST_F(FaderTest, PageClicksBesideTheThumb) {
    MakeVertical(90, 45, 45);  // centre 66, half extent 21
    Mouse(test::kLeftDown, 13, 120);  // below: a vertical fader goes down
    Mouse(test::kLeftUp, 13, 120, MK_LBUTTON);
    EXPECT_EQ(35, fader.GetPos());
    auto m = parent.Take();
    ASSERT_EQ(2u, m.size());  // no end-of-drag messages for a page click
    ExpectMove(m.data(), WM_VSCROLL, WM_FADER_V, 0, 35);
    Mouse(test::kLeftDown, 13, 5, MK_SHIFT);  // above, with Shift: +1
    Mouse(test::kLeftUp, 13, 5, MK_SHIFT | MK_LBUTTON);
    EXPECT_EQ(36, fader.GetPos());
    EXPECT_EQ(2u, parent.Take().size());
    // A page click leaves no capture behind, unlike a drag that is still under way.
    EXPECT_EQ(nullptr, GetCapture());
}

TEST_F(FaderTest, HorizontalPageClicksAndVerticalMessageStyle) {
    // Both cases use the same horizontal window and images; only the style differs. The second
    // must send the vertical message pair while the thumb still moves along x.
    struct Case {
        uint32_t style;
        UINT scroll, fader;
    } cases[] = {{0x95, WM_HSCROLL, WM_FADER_H}, {0x295, WM_VSCROLL, WM_FADER_V}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        // A fresh fader for each style, destroyed at the end of the pass, so neither case starts
        // from the other's position.
        QJ_Fader f;
        ASSERT_TRUE(f.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 179, 26}, parent, kId));
        ASSERT_NE(0, f.Init(kId, 139, 0, 0, 0, parent, controls::kFaderThumbH,
                            controls::kFaderThumbDefH, controls::kFaderBackH, c.style, 0,
                            0xFFFFFFFFu));
        EXPECT_EQ(15, f.ThumbCentre());
        // The thumb covers about 0 to 30 at value 0, so x = 100 is beside it.
        test::SendMouse(f, test::kLeftDown, 100, 8, 0);  // right of the thumb: +10
        test::SendMouse(f, test::kLeftUp, 100, 8, MK_LBUTTON);
        EXPECT_EQ(10, f.GetPos());
        EXPECT_EQ(25, f.ThumbCentre());
        auto m = parent.Take();
        ASSERT_EQ(2u, m.size());
        ExpectMove(m.data(), c.scroll, c.fader, 0, 10);
        // The press has to be at 25, where the page click left the centre; elsewhere it could
        // count as another page click.
        test::SendMouse(f, test::kLeftDown, 25, 8, 0);  // drag the thumb to the right end
        test::SendMouse(f, test::kMouseMove, 300, 8, MK_LBUTTON);
        EXPECT_EQ(139, f.GetPos());
        test::SendMouse(f, test::kLeftUp, 300, 8, MK_LBUTTON);
        m = parent.Take();
        // Two messages for the move and two for the release.
        ASSERT_EQ(4u, m.size());
        // Code 6 stands for the high-pixel end here as well. On this fader that end is the
        // maximum, while on the vertical one it was 0: the code follows the pixels, not the value.
        ExpectMove(m.data(), c.scroll, c.fader, 6, 139);
        EXPECT_EQ(c.scroll, m[2].m);
    }
}

TEST_F(FaderTest, ForwardedWheelStepsThroughTheRange) {
    MakeVertical(90, 45, 85);
    // The wheel distance is the signed low word of WPARAM. The step is 10, so 85 would become 95
    // and is held at 90. The return value 1 tells the sender the message was handled.
    EXPECT_EQ(1, fader.SendMessage(WM_WHEEL_FORWARD, MAKEWPARAM(120, 0), 0));
    EXPECT_EQ(90, fader.GetPos());  // clamped
    auto m = parent.Take();
    ASSERT_EQ(2u, m.size());
    ExpectMove(m.data(), WM_VSCROLL, WM_FADER_V, 0, 90);
    fader.SendMessage(WM_WHEEL_FORWARD, MAKEWPARAM(120, 0), 0);  // at the end: nothing
    EXPECT_TRUE(parent.Take().empty());
    // The cast to 16 bits keeps -120 within the low word, without the sign spreading into the rest
    // of WPARAM.
    fader.SendMessage(WM_WHEEL_FORWARD, MAKEWPARAM(static_cast<uint16_t>(-120), 0), 0);
    EXPECT_EQ(80, fader.GetPos());
    parent.Take();
    // A distance of zero has no direction and must leave the value alone.
    fader.SendMessage(WM_WHEEL_FORWARD, 0, 0);
    EXPECT_EQ(80, fader.GetPos());
    parent.Take();
    // Shift as the keyboard state knows it: steps of 1.
    fader.SetFocus();
    // The forwarded message has no room for key flags in this use, so Shift has to be pressed as a
    // real key first. It is released again below to keep later input free of it.
    test::SendKey(fader, VK_SHIFT, true, MK_SHIFT);
    fader.SendMessage(WM_WHEEL_FORWARD, MAKEWPARAM(static_cast<uint16_t>(-120), 0), 0);
    test::SendKey(fader, VK_SHIFT, false, 0);
    EXPECT_EQ(79, fader.GetPos());
}

// The first double-click goes to the default and remembers the value it left; the second brings
// that value back.
TEST_F(FaderTest, DoubleClickTwiceReturnsToTheFirstValue) {
    MakeHorizontal(139, 100, 30);  // centre 15 + 30 = 45
    Mouse(test::kLeftDouble, 45, 8);
    EXPECT_EQ(100, fader.GetPos());
    auto m = parent.Take();
    // The movement pair comes first, then the double-click itself.
    ASSERT_EQ(3u, m.size());
    ExpectMove(m.data(), WM_HSCROLL, WM_FADER_H, 0, 100);
    EXPECT_EQ(WM_LBUTTONDBLCLK, m[2].m);
    EXPECT_EQ(MAKELPARAM(45, 8), m[2].l);

    // The thumb is now at 15 + 100 = 115, far from x = 5. An ignored double-click must also leave
    // the remembered 30 untouched, which the next one proves.
    Mouse(test::kLeftDouble, 5, 8);  // beside the thumb: ignored
    EXPECT_EQ(100, fader.GetPos());
    EXPECT_TRUE(parent.Take().empty());

    Mouse(test::kLeftDouble, 115, 8);
    EXPECT_EQ(30, fader.GetPos());
    EXPECT_EQ(3u, parent.Take().size());
}

TEST_F(FaderTest, RightClickAndKeysGoToTheParent) {
    MakeVertical(90, 45, 40);
    // The thumb is centred on 111 - 40 = 71, so y = 30 lies beside it: a right click needs no hit
    // on the thumb. Press and release together give one message, with the id and the current
    // value.
    Mouse(test::kRightDown, 13, 30);
    Mouse(test::kRightUp, 13, 30, MK_RBUTTON);
    auto m = parent.Take();
    ASSERT_EQ(1u, m.size());
    EXPECT_EQ(WM_CONTROL_RCLICK, m[0].m);
    EXPECT_EQ(static_cast<WPARAM>(kId), m[0].w);
    EXPECT_EQ(40, m[0].l);

    fader.SetFocus();
    test::SendKey(fader, 'A', true);
    test::SendKey(fader, 'A', true, 0, nullptr, true);  // auto-repeat: swallowed
    test::SendKey(fader, 'A', false);
    m = parent.Take();
    // Three key events went in, but the repeated press is dropped, leaving one key down with a
    // repeat count of 1 and one key up.
    ASSERT_EQ(2u, m.size());
    EXPECT_EQ(WM_KEYDOWN, m[0].m);
    EXPECT_EQ(WPARAM('A'), m[0].w);
    EXPECT_EQ(1, LOWORD(static_cast<uintptr_t>(m[0].l)));
    EXPECT_EQ(WM_KEYUP, m[1].m);
    EXPECT_EQ(40, fader.GetPos());  // keys never move it
}

// This style draws a filled bar without thumb images, so the image ids are 0. The window is 101
// pixels wide and the centre runs over that whole width.
TEST_F(FaderTest, LevelBarStyle) {
    ASSERT_TRUE(fader.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 111, 40}, parent, kId));
    ASSERT_NE(0, fader.Init(kId, 100, 50, RGB(0, 128, 0), 0, parent, 0, 0, 0, 0x71, 0,
                            RGB(0, 0, 200)));
    // The window was created 30 high; Init shrinks it to the bar.
    EXPECT_EQ(10, fader.GetClientRect().bottom);  // bar height
    EXPECT_EQ(0, fader.ThumbCentre());
    // Empty: red frame, no marker line.
    EXPECT_EQ(RGB(240, 13, 13), Pixel(0, 0));
    EXPECT_EQ(RGB(190, 190, 190), Pixel(1, 5));
    EXPECT_EQ(RGB(190, 190, 190), Pixel(50, 5));

    fader.SetPos(30);
    EXPECT_EQ(RGB(50, 50, 50), Pixel(0, 0));
    EXPECT_EQ(RGB(0, 128, 0), Pixel(10, 5));
    // The black marker stands at the current value: 101 * 30 / 100 gives 30.
    EXPECT_EQ(RGB(0, 0, 0), Pixel(30, 5));
    EXPECT_EQ(RGB(190, 190, 190), Pixel(60, 5));

    fader.SetPos(50);  // at default: the other colour, no marker
    EXPECT_EQ(RGB(0, 0, 200), Pixel(10, 5));
    EXPECT_EQ(RGB(190, 190, 190), Pixel(50, 5));

    // Grabs anywhere and follows vertical motion too (up = more).
    Mouse(test::kLeftDown, 90, 5);
    Mouse(test::kMouseMove, 95, 0, MK_LBUTTON);  // +5 +5: centre 60 of 0..101
    // Value 50 has its centre at 101 * 50 / 100 = 50. Five pixels right and five up make 60, and
    // 60 * 100 / 101 gives 59.
    EXPECT_EQ(59, fader.GetPos());
    Mouse(test::kLeftUp, 95, 0, MK_LBUTTON);
}

TEST_F(FaderTest, EnableAndFailedImages) {
    MakeVertical(90, 45, 90);
    fader.Enable(0);
    EXPECT_FALSE(IsWindowEnabled(fader));
    EXPECT_EQ(kFace, Pixel(6, 4));  // the overlay dims every other pixel of the thumb
    EXPECT_EQ(kCap, Pixel(7, 4));
    fader.Enable(1);
    EXPECT_TRUE(IsWindowEnabled(fader));
    EXPECT_EQ(kFace, Pixel(2, 100));
    // The same pixel that the overlay had dimmed shows the thumb again, so enabling repaints it.
    EXPECT_EQ(kCap, Pixel(6, 4));

    QJ_Fader kept;
    ASSERT_TRUE(kept.Create("", WS_CHILD | WS_VISIBLE, RECT{50, 10, 77, 142}, parent, 2));
    // No at-default thumb and no overlay are given, and Init still succeeds. With this style
    // Enable(0) leaves the window enabled.
    ASSERT_NE(0, kept.Init(2, 90, 45, 0, 0, parent, controls::kFaderThumbV, 0,
                           controls::kFaderBackV, 0x194, 0, 0xFFFFFFFFu));
    kept.Enable(0);
    EXPECT_TRUE(IsWindowEnabled(kept));

    QJ_Fader broken;
    ASSERT_TRUE(broken.Create("", WS_CHILD, RECT{0, 0, 20, 20}, parent, 3));
    // An image id that cannot be loaded makes Init fail with 0 instead of leaving a fader without
    // its thumb.
    EXPECT_EQ(0, broken.Init(3, 90, 45, 0, 0, parent, 9999, 0, 0, 0x94, 0, 0xFFFFFFFFu));
    EXPECT_EQ(nullptr, controls::LoadFaderBitmap(9999));
}

// Flags5 bit 30 turns the light grey of every fader image into the dialog colour.
TEST_F(FaderTest, Flags5RecoloursLightGreyToTheDialogColour) {
    // The dialog colour is global, so it is put back before the test ends.
    const COLORREF saved = DialogColor;
    controls::SetColorScheme(RGB(212, 208, 200), RGB(255, 255, 255));
    // Only this one setting is answered with bit 30 (0x40000000); other keys get their default. It
    // has to be in place before Init, called through MakeVertical.
    svc::settings::Patch().IniGetInt = [](const char* section, const char* key, int32_t def) -> int32_t {
        return std::string(section) == "Factors" && std::string(key) == "Flags5" ? 0x40000000 : def;
    };
    MakeVertical(90, 45, 90);
    EXPECT_EQ(RGB(212, 208, 200), Pixel(5, 100));  // background face
    EXPECT_EQ(kCap, Pixel(10, 5));                  // the thumb keeps its own colours
    fader.Enable(0);
    EXPECT_EQ(RGB(212, 208, 200), Pixel(6, 4));     // the overlay's grey too
    kortest::ResetServices();
    controls::SetColorScheme(saved, RGB(255, 255, 255));

    // Made after the settings and colour are restored, this fader shows the plain grey, so the
    // recolouring does not carry over to later ones.
    QJ_Fader plain;
    ASSERT_TRUE(plain.Create("", WS_CHILD | WS_VISIBLE, RECT{50, 10, 77, 142}, parent, 5));
    ASSERT_NE(0, plain.Init(5, 90, 45, 0, 90, parent, controls::kFaderThumbV, controls::kFaderThumbDefV,
                            controls::kFaderBackV, 0x94, 0, 0xFFFFFFFFu));
    plain.UpdateWindow();
    DC* dc = GetDC(plain);
    EXPECT_EQ(kFace, GetPixel(dc, 5, 100));
    ReleaseDC(plain, dc);
}

// A dialog's template item becomes the fader: same place and id, and it reports to the
// dialog like any fader.
TEST(FaderInDialog, AttachedByControlId) {
    constexpr int kDlg = 7301, kItem = 1500;
    DialogTemplate t{kDlg, "Fader", 120, 110, "MS Sans Serif", 8, {}};
    t.items = {{ControlKind::kStatic, kItem, "", 10, 10, 18, 81, 0},
               {ControlKind::kButton, IDOK, "OK", 60, 90, 40, 14, 0}};
    RegisterDialogTemplate(t);
    // Collects the values from the fader messages and passes each message on, so the dialog
    // behaves as usual.
    struct Dlg : Dialog {
        Dlg() : Dialog(kDlg) {}
        std::vector<int> values;
        LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
            if (m == WM_FADER_V) values.push_back(int(l));
            return Dialog::WindowProc(m, w, l);
        }
    } dlg;
    ASSERT_TRUE(dlg.Create());
    HWND item = GetDlgItem(dlg, kItem);
    ASSERT_NE(nullptr, item);
    // Measured now because attaching the fader destroys the item's window.
    RECT before{};
    GetWindowRect(item, &before);

    QJ_Fader fader;
    ASSERT_TRUE(controls::SubclassDlgItem(fader, dlg, kItem));
    EXPECT_EQ(HWND(fader), GetDlgItem(dlg, kItem));
    EXPECT_FALSE(IsWindow(item));
    EXPECT_EQ(GetDlgItem(dlg, IDOK), GetNextSibling(fader));  // the item's place in the z-order
    RECT after{};
    GetWindowRect(fader, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.top, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    // An unknown id is refused with false.
    EXPECT_FALSE(controls::SubclassDlgItem(fader, dlg, 4242));  // no such item

    ASSERT_NE(0, fader.Init(kItem, 90, 45, 0, 45, dlg, controls::kFaderThumbV, controls::kFaderThumbDefV,
                            controls::kFaderBackV, 0x94 | controls::kFaderSizeToBack, 0, 0xFFFFFFFFu));
    // With the size-to-back flag the window takes the size of the background image, 27 x 132,
    // whatever size the template item had.
    RECT c = fader.GetClientRect();
    EXPECT_EQ(27, c.right);
    EXPECT_EQ(132, c.bottom);
    ASSERT_TRUE(fader.SendMessage(WM_WHEEL_FORWARD, WPARAM(uint16_t(int16_t(120))), 0));
    // The notification may still be queued, so it is pumped before the values are counted. One
    // wheel step makes 45 + 10 = 55.
    PumpPendingMessages();
    ASSERT_EQ(1u, dlg.values.size());
    EXPECT_EQ(55, dlg.values[0]);
    dlg.EndDialog(IDOK);
}

}  // namespace
