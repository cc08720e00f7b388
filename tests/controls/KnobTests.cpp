// The rotary knob driven through real input, the "Surface.ini" readers and picture cutting.
#include "controls/DIB.h"
#include "controls/Knob.h"
#include "controls/SkinSurface.h"
#include "controls/services/SkinService.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestInput.h"

#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"

#include <cmath>
#include <cstring>
#include <fstream>

using namespace ui;
using controls::CVujKnob;
using uitest::Msg;

namespace {


// The same number serves as control id, as wParam of the knob's messages to its parent and as the
// id of its step timer.
constexpr int kId = 77;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kSpecialGrey = RGB(100, 100, 100);

// A 24-bit picture whose pixel (x, y) (top-down) is RGB(x * 10, y * 10, 200).
void FillPicture(controls::CDIB& dib, int w, int h) {
    // As a fatal check in a helper this leaves only FillPicture; the calling test goes on.
    ASSERT_EQ(dib.Create(w, h, 3), 1);
    const int32_t row = dib.RowBytes();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored bottom-up, so picture row y is memory row h - 1 - y, and the bytes
            // of a pixel run blue, green, red. Stepping by RowBytes rather than w * 3 takes the
            // row padding into account. In a 40-pixel picture x * 10 wraps, 26 giving 260 - 256 =
            // 4, but values repeat only after 128 pixels, so each pixel keeps its own colour.
            uint8_t* p = dib.Bits() + size_t(h - 1 - y) * size_t(row) + size_t(x) * 3;
            p[0] = 200;
            p[1] = uint8_t(y * 10);
            p[2] = uint8_t(x * 10);
        }
}

// The reverse of FillPicture's addressing. There is no bounds check, so x and y must lie inside
// the picture.
COLORREF PictureAt(const controls::CDIB& dib, int x, int y) {
    const uint8_t* p = dib.Bits() + size_t(dib.Height() - 1 - y) * size_t(dib.RowBytes()) + size_t(x) * 3;
    return RGB(p[2], p[1], p[0]);
}

class KnobTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the knob goes before its parent, and the service
    // scope ends last.
    kortest::ServiceScope services;
    uitest::Parent parent;
    CVujKnob knob;

    void SetUp() override {
        parent.watch = {WM_KNOB_CHANGED, WM_CONTROL_RCLICK, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
        ASSERT_TRUE(parent.Create("mixer", WS_VISIBLE, RECT{100, 100, 300, 300}, nullptr));
        // The knob measures 40 by 40 pixels, which puts its centre at (20, 20). The mouse
        // positions in the tests are relative to its top left corner.
        ASSERT_TRUE(knob.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, parent, kId));
    }
    // Sets up the existing window again, so one test can run several configurations on the same
    // knob.
    void Make(int16_t maximum, int16_t special, int value, uint32_t style) {
        knob.Setup(kId, maximum, special, RGB(0, 0, 0), value, parent, style);
    }
    void Mouse(test::MouseAction a, int x, int y, uint32_t keys = 0) {
        ASSERT_TRUE(test::SendMouse(knob, a, x, y, keys));
    }
    // The values of the WM_KNOB_CHANGED messages since the last call.
    std::vector<int> Changes() {
        std::vector<int> v;
        for (const Msg& m : parent.Take())
            if (m.m == WM_KNOB_CHANGED) {
                EXPECT_EQ(m.w, WPARAM(kId));
                v.push_back(int(m.l));
            }
        return v;
    }
    // The casts keep the delta in the low 16 bits: -120 is sent as 65416 instead of being
    // sign-extended over the whole WPARAM.
    LRESULT Wheel(int delta) { return knob.SendMessage(WM_WHEEL_FORWARD, WPARAM(uint16_t(int16_t(delta))), 0); }
};

TEST_F(KnobTest, PointerShowsTheValueInWhiteOrGreyAtTheSpecialValue) {
    controls::CDIB face;
    FillPicture(face, 40, 40);
    // Four zeros as the rectangle mean the whole picture, as the width of 40 below confirms.
    knob.SetupFromPicture(kId, 100, 50, &face, 0, parent, 0, 0, 0, 0, 0);
    ASSERT_NE(knob.Face(), nullptr);
    EXPECT_EQ(knob.Face()->Width(), 40);
    // Value 0 of a 300-degree knob: lower left, 30 degrees from the bottom.
    POINT tip = knob.PointerTip();
    // Angles run clockwise from the bottom, from 30 degrees at value 0 to 330 at the maximum, with
    // a pointer of 9 pixels here. With 3.1416 as pi, 9 * sin(30) lies just above 4.5 and rounds to
    // 5, so the tip is (15, 28). Keep the constant as it is: these roundings depend on it.
    EXPECT_EQ(tip.x, 20 - int(std::lround(9 * std::sin(30 * 3.1416 / 180))));
    EXPECT_EQ(tip.y, 20 + int(std::lround(9 * std::cos(30 * 3.1416 / 180))));
    // A point halfway along the pointer is white; the face shows elsewhere.
    EXPECT_EQ(uitest::PixelOf(knob, (20 + tip.x) / 2, (20 + tip.y) / 2), kWhite);
    EXPECT_EQ(uitest::PixelOf(knob, 35, 5), PictureAt(face, 35, 5));
    EXPECT_TRUE(uitest::WriteArtifact(knob, "knob.png"));

    knob.SetPos(50);  // the special value: straight up, grey
    tip = knob.PointerTip();
    EXPECT_EQ(tip.x, 20);
    EXPECT_EQ(tip.y, 11);
    EXPECT_EQ(uitest::PixelOf(knob, 20, 15), kSpecialGrey);
    EXPECT_EQ(uitest::PixelOf(knob, 12, 30), PictureAt(face, 12, 30));  // the old pointer is gone
    knob.SetPos(100);
    // At 330 degrees the same constant brings the sine product just below 4.5 in size, so it
    // rounds to 4 and the tip is at x = 24, not the mirror image of value 0.
    EXPECT_EQ(knob.PointerTip().x, 20 - int(std::lround(9 * std::sin(330 * 3.1416 / 180))));  // lower right
    EXPECT_EQ(knob.PointerTip().y, 20 + int(std::lround(9 * std::cos(330 * 3.1416 / 180))));
    EXPECT_TRUE(Changes().empty());  // SetPos sends nothing

    knob.Enable(0);  // no pointer while disabled
    EXPECT_FALSE(IsWindowEnabled(knob));
    EXPECT_EQ(uitest::PixelOf(knob, 25, 25), PictureAt(face, 25, 25));
}

TEST_F(KnobTest, SkinBitmapSetsTheFaceAndTheCentre) {
    // Being static, the counter can be used by a lambda without captures.
    static int drawn = 0;
    // Stands in for the skin's drawing hook: it paints a red 30 by 30 square for element 5 and
    // reports that size through w and h. The knob takes its centre from the reported size, (15,
    // 15), and not from its 40-pixel window. Any other id returns 0 with nothing drawn.
    svc::skins::Patch().SctrlDrawBitmap = [](int32_t id, DC* dc, int32_t x, int32_t y, int32_t* w, int32_t* h) -> int32_t {
        if (id != 5) return 0;
        ++drawn;
        HBRUSH b = CreateSolidBrush(RGB(200, 0, 0));
        RECT r{x, y, x + 30, y + 30};
        FillRect(dc, &r, b);
        DeleteObject(b);
        *w = 30;
        *h = 30;
        return 1;
    };
    Make(100, 50, 50, controls::kKnobPointerFull);
    knob.SetSkinElement(5);
    knob.Invalidate(true);
    // Centre (15, 15) of the bitmap, full-length grey pointer straight up.
    EXPECT_EQ(uitest::PixelOf(knob, 15, 3), kSpecialGrey);
    EXPECT_EQ(uitest::PixelOf(knob, 15, 20), RGB(200, 0, 0));
    EXPECT_EQ(uitest::PixelOf(knob, 25, 5), RGB(200, 0, 0));
    EXPECT_GE(drawn, 1);
}

TEST_F(KnobTest, PictureSetupCutsTheRectangle) {
    controls::CDIB sheet;
    FillPicture(sheet, 25, 12);
    // Right and bottom are exclusive: 17 - 5 = 12 columns and 10 - 2 = 8 rows, so the last face
    // pixel (11, 7) comes from (16, 9) of the sheet.
    knob.SetupFromPicture(kId, 10, 0, &sheet, 3, parent, 0, RECT{5, 2, 17, 10});
    ASSERT_EQ(knob.Face()->Width(), 12);
    ASSERT_EQ(knob.Face()->Height(), 8);
    EXPECT_EQ(PictureAt(*knob.Face(), 0, 0), PictureAt(sheet, 5, 2));
    EXPECT_EQ(PictureAt(*knob.Face(), 11, 7), PictureAt(sheet, 16, 9));
    EXPECT_EQ(knob.GetPos(), 3);
}

// Movement counts from the previous mouse position, and right and up both raise the value. From 50
// it goes to 60, 65 and, with Shift, 66; Ctrl then makes 10 pixels left worth -100, which stops at
// 0.
TEST_F(KnobTest, LinearDragWithShiftAndCtrlAndRelease) {
    Make(100, 0, 50, 0);
    Mouse(test::kLeftDown, 20, 20);
    Mouse(test::kMouseMove, 30, 20, MK_LBUTTON);       // right: +10
    Mouse(test::kMouseMove, 30, 15, MK_LBUTTON);       // up: +5
    Mouse(test::kMouseMove, 40, 15, MK_LBUTTON | MK_SHIFT);  // +10 x 0.1
    Mouse(test::kMouseMove, 30, 15, MK_LBUTTON | MK_CONTROL);  // -10 x 10, clamped
    Mouse(test::kMouseMove, 31, 15, 0);                // no button: ignored
    EXPECT_EQ(Changes(), (std::vector<int>{60, 65, 66, 0}));
    // The list of changes was read before this, so the parent's record holds just the button
    // release passed on by the knob, with its position unchanged.
    Mouse(test::kLeftUp, 31, 15);
    const std::vector<Msg> up = parent.Take();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].m, WM_LBUTTONUP);
    EXPECT_EQ(GET_X_LPARAM(up[0].l), 31);
    EXPECT_EQ(GetCapture(), nullptr);
    // The key flag still claims a pressed button, but the release ended the drag: the knob goes by
    // its own state as well as by the flag.
    Mouse(test::kMouseMove, 40, 15, MK_LBUTTON);  // no longer dragging
    EXPECT_TRUE(Changes().empty());
}

TEST_F(KnobTest, SteppingWrapsEndlessKnobsAndClampsOthers) {
    struct Case {
        int16_t maximum;
        int value;
        uint32_t style;
        int delta;
        int expected;
    };
    // A wheel notch of 120 moves the value by 10. Endless knobs wrap modulo the maximum: 95 + 10 =
    // 105 becomes 5, and 3 - 10 = -7 becomes 93.
    const Case cases[] = {
        {100, 95, controls::kKnobEndless, 120, 5},    // wraps past the maximum
        {100, 3, controls::kKnobEndless, -120, 93},   // and below 0
        {100, 95, 0, 120, 100},                       // a 300-degree knob stops
        {100, 5, 0, -120, 0},
        {0, 0, controls::kKnobEndless, 120, 0},       // maximum 0 always gives 0
        {0, 0, 0, -120, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Make(c.maximum, 0, c.value, c.style);
        EXPECT_EQ(Wheel(c.delta), 1);
        EXPECT_EQ(knob.GetPos(), c.expected);
        // One message is expected per notch, even where the value stays at 0 because the maximum
        // is 0.
        EXPECT_EQ(Changes(), std::vector<int>{c.expected});
    }
    Make(0, 0, 0, 0);  // dragging with maximum 0
    Mouse(test::kLeftDown, 20, 20);
    Mouse(test::kMouseMove, 35, 5, MK_LBUTTON);
    Mouse(test::kLeftUp, 35, 5);
    EXPECT_EQ(knob.GetPos(), 0);
}

TEST_F(KnobTest, AngularModeFollowsTheAngleButNeverJumpsTheGap) {
    Make(100, 0, 0, controls::kKnobAngular);
    Mouse(test::kLeftDown, 20, 20);
    Mouse(test::kMouseMove, 20, 0, MK_LBUTTON);   // places the cursor on the tip
    Mouse(test::kMouseMove, 20, 0, MK_LBUTTON);   // the move that caused
    EXPECT_TRUE(Changes().empty());
    // The value is the angle clockwise from the bottom, less 30, over 300: the left at 90 degrees
    // gives 60 / 300 = 0.2, the right at 270 gives 0.8. The point (39, 37) lies near 311.8
    // degrees, which makes 93.9 and is cut to 93. Each step starts from the value the previous one
    // left, so the order of the table matters. A move from 0.2 to 0.5 is accepted, one from 0.5 to
    // 1.08 or from 0.93 to 0.2 is refused and leaves the value alone.
    struct Step {
        int x, y, expected;
    };
    // Centre (20, 20); 0 at the lower left, 100 at the lower right.
    const Step steps[] = {
        {0, 20, 20},     // left: -90 degrees -> 0.2
        {20, 0, 50},     // top
        {22, 39, 50},    // just right of the bottom (1.08) is too far from 0.5: no jump
        {40, 20, 80},    // right
        {39, 37, 93},
        {18, 39, 93},    // just left of the bottom (-0.08): across the gap, no jump to 0
        {0, 20, 93},     // and no way back the long way round
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expected);
        Mouse(test::kMouseMove, s.x, s.y, MK_LBUTTON);
        EXPECT_EQ(knob.GetPos(), s.expected);
    }
    Mouse(test::kLeftUp, 20, 20);
}

TEST_F(KnobTest, DoubleClickTogglesBetweenSpecialAndRememberedValue) {
    Make(100, 50, 20, 0);
    Mouse(test::kLeftDown, 20, 20);  // remembers 20
    Mouse(test::kLeftUp, 20, 20);
    // Discards what the press and release sent, so the lists below start with the double click.
    parent.Take();
    auto kinds = [this] {
        std::vector<UINT> v;
        for (const Msg& m : parent.Take()) v.push_back(m.m);
        return v;
    };
    Mouse(test::kLeftDouble, 20, 20);
    EXPECT_EQ(knob.GetPos(), 50);
    // The order counts: the parent hears of the new value before it gets the double click.
    EXPECT_EQ(kinds(), (std::vector<UINT>{WM_KNOB_CHANGED, WM_LBUTTONDBLCLK}));
    knob.SetPos(51);  // one away from the special value
    // 51 still counts as being at the special value, so this goes back to the remembered 20
    // instead of on to 50.
    Mouse(test::kLeftDouble, 20, 20);
    EXPECT_EQ(knob.GetPos(), 20);
    EXPECT_EQ(kinds(), (std::vector<UINT>{WM_KNOB_CHANGED, WM_LBUTTONDBLCLK}));
    // The knob is 40 pixels wide, so its outer quarter covers x below 10. Here the second click
    // starts a normal press and takes the mouse capture, which the release at the end gives back.
    Mouse(test::kLeftDouble, 2, 20);  // outer quarter: a press, no toggle
    EXPECT_EQ(knob.GetPos(), 20);
    EXPECT_EQ(GetCapture(), knob.Handle());
    Mouse(test::kLeftUp, 2, 20);
}

TEST_F(KnobTest, CornerStepsRepeatFasterAndRightClickReports) {
    Make(100, 0, 50, controls::kKnobCornerSteps);
    Mouse(test::kLeftDown, 2, 38);  // bottom-left corner
    EXPECT_EQ(knob.GetPos(), 49);
    EXPECT_EQ(knob.StepInterval(), 400);
    // The timer message is sent by hand, so the repeat is tested without waiting. Each one takes
    // another step, 49 to 48 to 47, while the interval falls from 400 to 100 and then to 99.
    knob.SendMessage(WM_TIMER, WPARAM(kId), 0);
    EXPECT_EQ(knob.StepInterval(), 100);
    knob.SendMessage(WM_TIMER, WPARAM(kId), 0);
    EXPECT_EQ(knob.StepInterval(), 99);
    EXPECT_EQ(knob.GetPos(), 47);
    Mouse(test::kLeftUp, 2, 38);
    EXPECT_EQ(knob.StepInterval(), 1000);
    Mouse(test::kLeftDown, 38, 38);  // bottom-right corner
    Mouse(test::kLeftUp, 38, 38);
    Mouse(test::kLeftDown, 20, 38);  // between the corners: a drag, no step
    Mouse(test::kLeftUp, 20, 38);
    // The right corner adds the last 48, and the press between the corners adds nothing. Reading
    // the list also empties the record, so the right click below is the only message left.
    EXPECT_EQ(Changes(), (std::vector<int>{49, 48, 47, 48}));

    Mouse(test::kRightDown, 20, 20);
    Mouse(test::kRightUp, 20, 20);
    const std::vector<Msg> r = parent.Take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].m, WM_CONTROL_RCLICK);
    EXPECT_EQ(r[0].w, WPARAM(kId));
    // The message carries the current value in lParam.
    EXPECT_EQ(r[0].l, 48);
}

TEST_F(KnobTest, ChangeWithoutNotifyWindowShowsParentZero) {
    uitest::RecordingUser user;
    InstallUserServices(&user);
    // Without a window to notify, the wheel step still takes effect, 10 + 10 = 20, and a message
    // box reports the missing parent.
    knob.Setup(kId, 100, 0, 0, 10, nullptr, 0);
    Wheel(120);
    // Uninstalled before the checks, because user is a local object and must not stay registered
    // after the test ends.
    InstallUserServices(nullptr);
    EXPECT_EQ(user.boxes, std::vector<std::string>{"Parent==0"});
    EXPECT_EQ(knob.GetPos(), 20);
}

// ---- Surface.ini ----------------------------------------------------------------------

std::string g_SkinFolder;

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_SkinFolder = uitest::UiEnvironment::TempFolder("korskin");
        // The folder name is joined without a separator, so it has to end in one. The temporary
        // stream closes the file at the end of the statement, before a reader opens it.
        std::ofstream(g_SkinFolder + "Surface.ini") << "[MidiEditor]\n"
                                                      "SectionOffset=5,6\n"
                                                      "editWnd_bbox=1,2,3,4\n"
                                                      "short=10,20\n"
                                                      "empty=\n"
                                                      "huge=99999999999,-99999999999,7x,+8\n"
                                                      "red=255,0,0\n"
                                                      "tooBright=300,0,0\n"
                                                      "four=1,2,3,4\n"
                                                      "[Plain]\n"
                                                      "box=1,2,3,4\n";
        // The hook reads the global at the time of the call and so needs no capture.
        svc::skins::Patch().GetBitmapsFolder = [](char* buffer, int32_t size) {
            std::strncpy(buffer, g_SkinFolder.c_str(), size_t(size) - 1);
        };
    }
    void TearDown() override { kortest::ResetServices(); }
};

TEST_F(SurfaceTest, RectanglesAreShiftedOnlyWhenPresentAndBelowZero) {
    struct Case {
        const char* section;
        const char* key;
        int32_t found;
        RECT rect;
    };
    // With the section's offset of 5,6 the box 1,2,3,4 becomes 6,8,8,10. Numbers left out count as
    // 0, so "10,20" has a bottom of 0 and stays unshifted. A missing key gives 0 and the rectangle
    // 0,0,1,1, whereas a key with no value counts as found and gives four zeros.
    const Case cases[] = {
        {"MidiEditor", "editWnd_bbox", 1, {6, 8, 8, 10}},
        {"MidiEditor", "short", 1, {10, 20, 0, 0}},  // bottom not above 0: not shifted
        {"MidiEditor", "missing", 0, {0, 0, 1, 1}},
        {"MidiEditor", "empty", 1, {0, 0, 0, 0}},   // four zeros, not shifted
        {"Plain", "box", 1, {1, 2, 3, 4}},           // no offset in this section
        {"Nowhere", "box", 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starts with values no case expects, so a field the reader leaves unwritten is noticed.
        RECT r{-9, -9, -9, -9};
        EXPECT_EQ(controls::ReadSurfaceRect(c.section, c.key, &r), c.found);
        const RECT want = c.rect;
        EXPECT_EQ(r.left, want.left);
        EXPECT_EQ(r.top, want.top);
        EXPECT_EQ(r.right, want.right);
        EXPECT_EQ(r.bottom, want.bottom);
    }
    int32_t v[4];
    // Numbers beyond 32 bits stop at the limits of int32_t, letters after the digits are ignored
    // and a leading plus is accepted.
    EXPECT_EQ(controls::ReadSurfaceValues("MidiEditor", "huge", v), 1);
    EXPECT_EQ(v[0], INT32_MAX);
    EXPECT_EQ(v[1], INT32_MIN);
    EXPECT_EQ(v[2], 7);
    EXPECT_EQ(v[3], 8);
    svc::skins::Patch().GetBitmapsFolder = nullptr;  // no skin folder: nothing exists
    EXPECT_EQ(controls::ReadSurfaceValues("Plain", "box", v), 0);
}

TEST_F(SurfaceTest, ColoursNeedThreeBytesAndNoFourthNumber) {
    struct Case {
        const char* key;
        int32_t found;
        COLORREF expected;
    };
    const COLORREF kOld = RGB(1, 1, 1);
    // The result tells whether the key exists, not whether a colour was stored: a component above
    // 255 or a fourth number returns 1 and leaves the old colour. Callers need a sensible default
    // in the variable beforehand.
    const Case cases[] = {{"red", 1, RGB(255, 0, 0)}, {"tooBright", 1, kOld}, {"four", 1, kOld}, {"missing", 0, kOld}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        COLORREF colour = kOld;
        EXPECT_EQ(controls::ReadSurfaceColor("MidiEditor", c.key, &colour), c.found);
        EXPECT_EQ(colour, c.expected);
    }
    EXPECT_EQ(controls::ReadSurfaceColor("MidiEditor", "red", nullptr), 0);
}

TEST(PictureCut, WholeAndPartsAndRefusals) {
    controls::CDIB source, target;
    FillPicture(source, 7, 5);  // 21-byte rows padded to 24
    ASSERT_EQ(controls::CopyPictureRect(&target, &source, 0, 0, 7, 5), 1);
    ASSERT_EQ(target.Width(), 7);
    ASSERT_EQ(target.Height(), 5);
    EXPECT_EQ(std::memcmp(target.Bits(), source.Bits(), source.BitsSize()), 0);
    // Seven pixels of 3 bytes make 21, rounded up to a multiple of four gives 24, times five rows
    // is 120 bytes.
    EXPECT_EQ(target.Header()->bmiHeader.biSizeImage, 24u * 5u);

    // The target is reused at a smaller size. Its rows take 4 * 3 = 12 bytes against 24 in the
    // source, so the copy has to step through the two pictures separately.
    ASSERT_EQ(controls::CopyPictureRect(&target, &source, 2, 1, 6, 4), 1);
    EXPECT_EQ(target.Width(), 4);
    EXPECT_EQ(target.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(PictureAt(target, x, y), PictureAt(source, x + 2, y + 1));

    // In turn: left below 0, right past the width of 7, bottom past the height of 5, left beyond
    // right, top beyond bottom.
    const RECT bad[] = {{-1, 0, 3, 3}, {0, 0, 8, 5}, {0, 0, 7, 6}, {4, 0, 3, 5}, {0, 3, 7, 2}};
    for (const RECT& r : bad) EXPECT_EQ(controls::CopyPictureRect(&target, &source, r.left, r.top, r.right, r.bottom), 0);
    EXPECT_EQ(target.Width(), 4);  // a refusal leaves the target alone
    EXPECT_EQ(controls::CopyPictureRect(nullptr, &source, 0, 0, 1, 1), 0);
    EXPECT_EQ(controls::CopyPictureRect(&target, nullptr, 0, 0, 1, 1), 0);
}

}  // namespace
