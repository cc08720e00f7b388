// Colour buttons, icon buttons and coloured frames attached to a dialog's items, driven by
// real mouse and key input; their bevels, faces and lines checked pixel by pixel.
#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/DIB.h"
#include "platform/ui/Input.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"

using namespace ui;
using namespace controls;
using LogWindow = uitest::Parent;
using uitest::PixelOf;

namespace {

constexpr int kIconId = 7001;
constexpr COLORREF kFace = RGB(192, 192, 192);

// Registers a 24-bit icon whose red square covers pixels 2 to 13 in both directions, with a
// magenta border two pixels wide around it. The picture is symmetrical, so the bottom-up row order
// of a bitmap makes no difference here. The bytes of a pixel run blue, green, red.
void RegisterIcon() {
    CDIB icon;
    ASSERT_EQ(1, icon.Create(16, 16, 3));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool border = x < 2 || y < 2 || x > 13 || y > 13;
            uint8_t* p = icon.Bits() + y * icon.RowBytes() + x * 3;
            p[0] = border ? 255 : 0;
            p[1] = 0;
            p[2] = 255;  // red inside a magenta (transparent) border
        }
    RegisterBitmapResource(kIconId, MakeBmpFile(icon));
}

class ButtonTest : public ::testing::Test {
protected:
    LogWindow dialog;
    // Holds the windows by pointer, so they stay in place when the vector grows. Declared after
    // dialog and therefore destroyed before it, children ahead of their parent.
    std::vector<std::unique_ptr<Window>> items;

    void SetUp() override {
        // The buttons start with the scheme's dialog colour, which other cases of the program may
        // have changed.
        scheme_ = DialogColor;
        // Has to be set before a test creates its buttons, as they pick the colour up at the
        // start. TearDown puts the saved value back for the other tests of the program.
        DialogColor = kFace;
        dialog.watch = {WM_COMMAND};
        ASSERT_TRUE(dialog.Create("dialog", WS_VISIBLE, RECT{100, 100, 400, 300}, nullptr));
        SetWindowBackground(dialog, kFace);
    }
    void TearDown() override { DialogColor = scheme_; }
    COLORREF scheme_ = 0;
    // A template item to attach to.
    void Item(int id, const char* text, RECT r, uint32_t style = 0) {
        items.push_back(std::make_unique<Window>());
        ASSERT_TRUE(items.back()->Create(text, WS_CHILD | WS_VISIBLE | style, r, dialog, id));
    }
    // Returns the notification codes sent for one id, from the high word of wParam; the low word
    // is the id. Take empties the dialog's record, so each call sees just what came since the last
    // one, and messages for other ids are dropped with it.
    std::vector<UINT> Clicks(int id) {
        std::vector<UINT> codes;
        for (const auto& m : dialog.Take())
            if (LOWORD(m.w) == id) codes.push_back(HIWORD(m.w));
        return codes;
    }
};

TEST_F(ButtonTest, BevelDepths) {
    // depth, then the colours at (0,0), (1,1), (w-1,h-1), (w-2,h-2), (w-3,h-3).
    struct Case {
        int depth;
        COLORREF c[5];
    } cases[] = {
        {2, {RGB(255, 255, 255), RGB(223, 223, 223), RGB(127, 127, 127), RGB(85, 85, 85), kFace}},
        {1, {RGB(255, 255, 255), kFace, RGB(128, 128, 128), kFace, kFace}},
        {0, {kFace, kFace, kFace, kFace, kFace}},
        {-1, {RGB(128, 128, 128), kFace, RGB(255, 255, 255), kFace, kFace}},
        {-3, {RGB(127, 127, 127), RGB(85, 85, 85), RGB(255, 255, 255), RGB(223, 223, 223), RGB(1, 1, 1)}},
    };
    int id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        // A fresh id for each case, so that Init finds this case's item and not one left by an
        // earlier case.
        Item(id, "", RECT{10, 10, 70, 40});
        CColorButton b;
        ASSERT_EQ(1, b.Init(id, dialog, kFace, RGB(0, 0, 0), c.depth));
        // The item is 60 x 30, so (59,29) is its last pixel. Two points go inward from the top
        // left and three from the bottom right, where depth -3 still expects a line at the third
        // pixel.
        const int pts[5][2] = {{0, 0}, {1, 1}, {59, 29}, {58, 28}, {57, 27}};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(c.c[i], PixelOf(b, pts[i][0], pts[i][1])) << i;
        ++id;
    }
    CColorButton none;
    // The dialog has no item 999 to attach to, so Init reports 0.
    EXPECT_EQ(0, none.Init(999, dialog, kFace, 0, 2));
}

TEST_F(ButtonTest, ClicksDoubleClicksAndSpace) {
    Item(200, "Apply", RECT{10, 10, 90, 35});
    // Taken before Init, because Init replaces the item's window: afterwards this handle is dead,
    // and the id leads to the button, which has taken over the caption.
    HWND item = items.back()->Handle();
    CColorButton b;
    ASSERT_EQ(1, b.Init(200, dialog, kFace, RGB(0, 0, 0), 2));
    EXPECT_EQ(HWND(b), GetDlgItem(dialog, 200));
    EXPECT_FALSE(IsWindow(item));
    char text[16] = {};
    GetWindowText(b, text, sizeof text);
    EXPECT_STREQ("Apply", text);

    test::SendMouse(b, test::kLeftDown, 20, 10, 0);
    EXPECT_TRUE(b.Pressed());
    // A pressed button of depth 2 shows the same corner colour as the depth -1 case in
    // BevelDepths.
    EXPECT_EQ(RGB(128, 128, 128), PixelOf(b, 0, 0));  // pressed: one sunken ring
    test::SendMouse(b, test::kLeftUp, 20, 10, MK_LBUTTON);
    EXPECT_EQ((std::vector<UINT>{BN_CLICKED}), Clicks(200));

    // Slid off before the release: no click.
    test::SendMouse(b, test::kLeftDown, 20, 10, 0);
    // The button is 80 wide, so x 200 lies well outside. The messages still go to the button, as
    // they do while it holds the mouse.
    test::SendMouse(b, test::kMouseMove, 200, 10, MK_LBUTTON);
    EXPECT_FALSE(b.Pressed());
    test::SendMouse(b, test::kLeftUp, 200, 10, MK_LBUTTON);
    EXPECT_TRUE(Clicks(200).empty());

    // A double-click is a second click.
    test::SendMouse(b, test::kLeftDown, 20, 10, 0);
    test::SendMouse(b, test::kLeftUp, 20, 10, MK_LBUTTON);
    // Windows sends the double-click message in place of the second press. A button that handled
    // just the plain press would lose every second click of a fast user.
    test::SendMouse(b, test::kLeftDouble, 20, 10, 0);
    test::SendMouse(b, test::kLeftUp, 20, 10, MK_LBUTTON);
    EXPECT_EQ((std::vector<UINT>{BN_CLICKED, BN_CLICKED}), Clicks(200));

    b.SetFocus();
    test::SendKey(b, VK_SPACE, true);
    test::SendKey(b, VK_SPACE, false);
    EXPECT_EQ((std::vector<UINT>{BN_CLICKED}), Clicks(200));
    uitest::WriteArtifact(b, "color_button.png");
}

// Counts the pixels of each caption colour inside the button.
struct Ink {
    int black = 0, white = 0, grey = 0;
};
// Looks at x 4 to 75 and y 4 to 20 of an 80 x 25 button, which keeps the edges with their bevel
// out of the count. Colours must match exactly, so blended pixels at the edges of letters count
// for none of the three.
Ink CaptionInk(HWND b) {
    Ink ink;
    for (int y = 4; y < 21; ++y)
        for (int x = 4; x < 76; ++x) {
            const COLORREF c = PixelOf(b, x, y);
            if (c == RGB(0, 0, 0)) ++ink.black;
            else if (c == RGB(255, 255, 255)) ++ink.white;
            else if (c == RGB(128, 128, 128)) ++ink.grey;
        }
    return ink;
}

TEST_F(ButtonTest, DisabledCaptionIsEmbossed) {
    Item(300, "Mixdown", RECT{10, 10, 90, 35});
    CColorButton b;
    // Depth 0 draws no bevel, so white or grey pixels found later belong to the caption.
    ASSERT_EQ(1, b.Init(300, dialog, kFace, RGB(0, 0, 0), 0));
    Ink on = CaptionInk(b);
    EXPECT_GT(on.black, 20);
    EXPECT_EQ(0, on.white);
    EnableWindow(b, false);
    Ink off = CaptionInk(b);
    // The disabled caption is made of white and grey with no black left. The lower bounds on the
    // counts leave room for differences in letter shapes.
    EXPECT_EQ(0, off.black);
    EXPECT_GT(off.white, 5);
    EXPECT_GT(off.grey, 20);
}

TEST_F(ButtonTest, BitButtonTogglesTheDitheredFace) {
    RegisterIcon();
    Item(400, "Go", RECT{10, 10, 110, 40});
    CBitButton b;
    ASSERT_EQ(1, b.Init(400, kIconId, dialog, 16, 16, 4, 0));
    // The button is 30 high and the icon 16, so the icon starts at y 7 and y 15 is its row 8. With
    // a margin of 4, x 12 is its column 8, well inside the red square, while x 5 is column 1 of
    // the border.
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(b, 4 + 8, 15));  // icon at the margin, centred
    EXPECT_EQ(kFace, PixelOf(b, 4 + 1, 15));         // its magenta border left out
    EXPECT_EQ(kFace, PixelOf(b, 90, 20));

    test::SendMouse(b, test::kLeftDown, 50, 10, 0);
    test::SendMouse(b, test::kLeftUp, 50, 10, MK_LBUTTON);
    EXPECT_EQ(1, b.m_on);
    EXPECT_EQ((std::vector<UINT>{BN_CLICKED}), Clicks(400));
    // Checkerboard from the top-left pixel, inside the sunken ring.
    EXPECT_EQ(RGB(255, 255, 255), PixelOf(b, 90, 20));
    // White falls where x + y is even: 90 + 20 = 110 is white, 91 + 20 = 111 keeps the face
    // colour. A pattern shifted by one pixel would swap the two.
    EXPECT_EQ(kFace, PixelOf(b, 91, 20));
    uitest::WriteArtifact(b, "bit_button.png");

    test::SendMouse(b, test::kLeftDown, 50, 10, 0);
    test::SendMouse(b, test::kLeftUp, 50, 10, MK_LBUTTON);
    EXPECT_EQ(0, b.m_on);
    EXPECT_EQ(kFace, PixelOf(b, 90, 20));

    EnableWindow(b, false);
    // The same point was pure red while the button was enabled. Red was 255 and blue 0 there, so
    // equal channels now mean the icon has been turned grey.
    const COLORREF grey = PixelOf(b, 12, 15);
    EXPECT_NE(RGB(255, 0, 0), grey);
    EXPECT_EQ(GetRValue(grey), GetBValue(grey));

    Item(401, "", RECT{10, 50, 50, 80});
    CBitButton fixed;
    // With flag 0x1 the button doesn't toggle: a click is still announced, but m_on stays 0. The
    // item is 40 wide, so the centred icon starts at x 12 and x 20 is its column 8.
    ASSERT_EQ(1, fixed.Init(401, kIconId, dialog, 16, 16, 4, 0x1));
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(fixed, 20, 15));  // no caption: icon centred
    test::SendMouse(fixed, test::kLeftDown, 5, 5, 0);
    test::SendMouse(fixed, test::kLeftUp, 5, 5, MK_LBUTTON);
    EXPECT_EQ(0, fixed.m_on);
    EXPECT_EQ((std::vector<UINT>{BN_CLICKED}), Clicks(401));

    Item(402, "", RECT{10, 90, 50, 120});
    CBitButton missing;
    EXPECT_EQ(0, missing.Init(402, 4711, dialog, 16, 16, 4, 0));
}

TEST_F(ButtonTest, IconStaticPaintsItsIconAtNaturalSize) {
    RegisterIcon();
    Item(450, "", RECT{10, 10, 60, 60});
    CIconStatic icon;
    ASSERT_TRUE(icon.SubclassIcon(dialog, 450, kIconId));
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(icon, 2, 2));
    // The control is 50 x 50, and (2,2) and (13,13) are opposite corners of the red square at
    // natural size. An icon stretched to the control would be red at (16,16) too.
    EXPECT_EQ(RGB(255, 0, 0), PixelOf(icon, 13, 13));
    EXPECT_EQ(kFace, PixelOf(icon, 1, 1));    // magenta border: the dialog shows through
    EXPECT_EQ(kFace, PixelOf(icon, 16, 16));  // beyond its natural size
    Item(451, "", RECT{70, 10, 90, 30});
    CIconStatic none;
    // Two ways to fail: an icon id that isn't registered, then an item the dialog doesn't have.
    EXPECT_FALSE(none.SubclassIcon(dialog, 451, 4711));
    EXPECT_FALSE(none.SubclassIcon(dialog, 999, kIconId));
}

TEST_F(ButtonTest, FramesDrawTheirLinesAroundTheControl) {
    struct Case {
        int style;
        RECT r;
        int x, y;  // dialog coordinates
        COLORREF color;
    } cases[] = {
        {2, RECT{20, 20, 120, 22}, 20, 20, RGB(255, 255, 255)},
        {2, RECT{20, 20, 120, 22}, 19, 19, RGB(1, 1, 1)},    // one pixel outside, on the dialog
        {3, RECT{20, 20, 120, 22}, 19, 19, RGB(1, 1, 1)},    // 3 draws as 2
        {2, RECT{20, 20, 22, 120}, 19, 60, RGB(1, 1, 1)},    // taller: a vertical line
        {1, RECT{20, 20, 120, 80}, 21, 27, RGB(255, 255, 255)},
        {1, RECT{20, 20, 120, 80}, 20, 26, RGB(1, 1, 1)},
        {4, RECT{20, 20, 120, 80}, 20, 26, RGB(192, 192, 192)},
        {4, RECT{20, 20, 120, 80}, 19, 25, RGB(255, 255, 255)},
        {4, RECT{20, 20, 120, 80}, 120, 50, RGB(0, 0, 0)},   // right of the control
    };
    int id = 500;
    // This grey is none of the colours expected in the table, so a line that was not drawn can't
    // pass by matching the background.
    SetWindowBackground(dialog, RGB(100, 100, 100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Item(id, "", c.r);
        CColoredFrame f;
        ASSERT_EQ(1, f.Attach(id, dialog, c.style));
        const int m = CColoredFrame::kFrameMargin;
        // The frame's window reaches kFrameMargin beyond the control on the left and top, so a
        // dialog point is moved by the control's origin and then by the margin. For a control at
        // 20, dialog x 19 becomes m - 1, one pixel outside the control.
        EXPECT_EQ(c.color, PixelOf(f, c.x - c.r.left + m, c.y - c.r.top + m));
        if (c.style == 4) uitest::WriteArtifact(f, "colored_frame.png");
        ++id;
    }
}

}  // namespace
