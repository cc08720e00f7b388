// Track header controls: value labels, level snapping, slider clicks and drags through real
// mouse input on a window, label drags, the header picture of a linked pair and plug-in slots.
#include <memory>

#include "ViewTestEnv.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/TrackHeader.h"
#include "view/VipSkin.h"
// The application on the offscreen display, one per test program.
#include "platform/ui/UiTestEnv.h"

namespace {

// The header column stand-in: routes the mouse to the header's click and drag entries.
class HeaderWindow : public ui::Window {
public:
    // Both pointers are borrowed from the fixture's project and must be set before the first mouse
    // message, since WindowProc fetches the track's controls from si on every message.
    ProjektInfo* pi = nullptr;
    SampleInfo* si = nullptr;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        const int32_t x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
        TrackControls* tc = TrackControlsOf(si);
        // The value label is tested first and starts its drag directly. Other presses go to the
        // volume slider, which decides what was hit. A label press therefore leaves lastClick as
        // it was.
        if (m == WM_LBUTTONDOWN) {
            if (HitTrackControl(&tc->tc_Controls[kTcVolumeLabel], x, y))
                BeginSliderDrag(si, &tc->tc_Controls[kTcVolumeLabel], x, y);
            else
                lastClick = ClickTrackSlider(pi, si, &tc->tc_Controls[kTcVolume], x, y);
            return 0;
        }
        // Moves without the left button fall through to the base class. The key word is passed on
        // whole, because Shift and Ctrl change the step of a drag while it runs.
        if (m == WM_MOUSEMOVE && (w & MK_LBUTTON)) {
            DragTrackControl(pi, x, y, uint32_t(w));
            return 0;
        }
        if (m == WM_LBUTTONUP) {
            EndSliderDrag(pi);
            return 0;
        }
        return Window::WindowProc(m, w, l);
    }
    // Result of the last slider press, -1 before the first. The click test sees 1 left of the
    // knob, 2 right of it and 3 on the knob.
    int32_t lastClick = -1;
};

// A global, because the view asks for its window through the plain function WindowOf, which can
// carry no state. TearDown clears it so that no handle outlives its test.
HWND TheWindow = nullptr;
HWND WindowOf(ProjektInfo*) { return TheWindow; }

class TrackHeaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Entry 0 is shared by the whole program, so it is saved here and put back in TearDown.
        // Each change is followed by ConfirmDrawModes.
        saved_ = DrawModeTable[0];
        SetDrawModeWords(0, kDmButtons | kDmDrawSamples, 0, 200);
        ConfirmDrawModes();
        ResetVipSkin("");
        // Two headers stacked 110 pixels apart, with pane tops at 10 and 120. The controls end at
        // x = 180, left of the pane edge at 200. For track 0 the slider lies at y = 40 and the
        // label at y = 38.
        for (int32_t i = 0; i < 2; ++i) {
            SampleInfo* si = project.Track(i);
            si->si_Volume = 32767;
            si->si_Panes[0].pv_Left = 200;
            si->si_Panes[0].pv_Top = 10 + i * 110;
            TrackControls* tc = TrackControlsOf(si);
            Place(&tc->tc_Controls[kTcVolume], 10, si->si_Panes[0].pv_Top + 30, 110, 12);
            Place(&tc->tc_Controls[kTcVolumeLabel], 130, si->si_Panes[0].pv_Top + 28, 50, 16);
            Place(&tc->tc_Controls[kTcMute], 10, si->si_Panes[0].pv_Top + 5, 30, 18, "M");
            Place(&tc->tc_Controls[kTcPluginSlot], 10, si->si_Panes[0].pv_Top + 60, 120, 16);
        }
    }
    void TearDown() override {
        for (int32_t i = 0; i < 2; ++i) ForgetTrackControls(project.Track(i));
        DrawModeTable[0] = saved_;
        ConfirmDrawModes();
        TheWindow = nullptr;
    }
    static void Place(HeaderElement* he, int32_t x, int32_t y, int32_t w, int32_t h, const char* text = "") {
        he->he_X = x;
        he->he_Y = y;
        he->he_Width = w;
        he->he_Height = h;
        std::snprintf(he->he_Text, sizeof he->he_Text, "%s", text);
    }
    // Returns the decibel value at finer resolution than the one-decimal text, which the label
    // drag test relies on. The call also rewrites the text of track 0's volume control.
    double VolumeDb() { return FormatTrackVolume(project.pi, project.Track(0)); }
    HeaderElement* C(int32_t track, int32_t which) { return &TrackControlsOf(project.Track(track))->tc_Controls[which]; }

    viewtest::TestProject project{kProjektVip, 2, 44100};
    viewtest::ViewCallsScope calls;

private:
    DrawModeEntry saved_{};
};

TEST_F(TrackHeaderTest, ValueLabelsAndLevelSnap) {
    SampleInfo* si = project.Track(0);
    struct Case {
        int32_t level;
        const char* text;
    };
    // Levels start at -32768, so level 0 is half of the way to unity at 32767: a gain of 0.5, or
    // -6.02 dB, shown as -6.0. The lowest level shows -90.0 instead of minus infinity.
    for (const Case& c : {Case{32767, "0 dB"}, Case{0, "-6.0"}, Case{-32768, "-90.0"}}) {
        si->si_Volume = c.level;
        FormatTrackVolume(project.pi, si);
        EXPECT_STREQ(c.text, C(0, kTcVolume)->he_Text) << c.level;
    }
    // Pan is symmetric around 0 and the sign gives the side. Halfway out, at 16384, half the gain
    // is left, hence 6.0.
    for (const Case& c : {Case{0, "0.0"}, Case{-32768, "-90.0"}, Case{-16384, "-6.0"}, Case{16384, "6.0"}}) {
        si->si_Pan = c.level;
        FormatTrackPan(project.pi, si);
        EXPECT_STREQ(c.text, C(0, kTcPan)->he_Text) << c.level;
    }
    // Levels just around unity snap to it; the project is marked modified once.
    for (auto [in, out] : {std::pair{32600, 32767}, std::pair{32999, 32767}, std::pair{32500, 32500},
                           std::pair{33000, 33000}}) {
        // The four cases enclose the snap zone: its lower limit lies between 32500 and 32600, its
        // upper one between 32999 and 33000.
        SetTrackVolume(project.pi, si, in);
        EXPECT_EQ(out, si->si_Volume) << in;
    }
    // Three of the four calls changed the level, yet the count is 1. The direct writes to
    // si_Volume above do not count as edits.
    EXPECT_EQ(1, project.pi->pi_EditCount);
}

TEST_F(TrackHeaderTest, SliderClicksAndDragsWithTheMouse) {
    HeaderWindow wnd;
    wnd.pi = project.pi;
    wnd.si = project.Track(0);
    ASSERT_TRUE(wnd.Create("header", WS_VISIBLE, RECT{0, 0, 220, 240}, nullptr));
    TheWindow = wnd.Handle();
    ViewCalls.GetViewWindow = WindowOf;
    SampleInfo* si = project.Track(0);
    // Drawing with a null DC still sets the knob edges, which the presses below are measured
    // against, so this call has to come first.
    DrawTrackHeader(project.pi, si, &si->si_Panes[0], 0, nullptr, 0);
    // The slider is 110 wide and the knob 10, which leaves 100 of travel. Unity gives 65535 * 100
    // / 131071 = 49.99, cut to 49, and with the slider's x of 10 the knob starts at 59.
    HeaderElement* vol = C(0, kTcVolume);
    // Travel 100 pixels over 131071 values: unity puts the knob at 59..69.
    ASSERT_EQ(59, vol->he_KnobLeft);
    ASSERT_EQ(69, vol->he_KnobRight);
    const int32_t y = vol->he_Y + 5;
    // Sends one event and handles what is queued, so the state can be checked right after the
    // call. A failed ASSERT_TRUE leaves just this lambda, not the test.
    auto mouse = [&](ui::test::MouseAction a, int32_t x, int32_t yy, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendMouse(wnd, a, x, yy, keys));
        ui::PumpPendingMessages();
    };
    // Page clicks: left of the knob, and exactly on its right edge (counts as right).
    mouse(ui::test::kLeftDown, 30, y);
    mouse(ui::test::kLeftUp, 30, y);
    EXPECT_EQ(1, wnd.lastClick);
    // One page is 1000 levels: 32767 - 1000. The knob does not shift visibly, as 64535 * 100 /
    // 131071 still cuts to 49, so its right edge stays at 69 for the next click.
    EXPECT_EQ(31767, si->si_Volume);
    mouse(ui::test::kLeftDown, vol->he_KnobRight, y);
    mouse(ui::test::kLeftUp, vol->he_KnobRight, y);
    EXPECT_EQ(2, wnd.lastClick);
    EXPECT_EQ(32767, si->si_Volume);
    // Knob drag: 10 pixels right is a tenth of the range; with Shift a hundredth.
    mouse(ui::test::kLeftDown, 62, y);
    EXPECT_EQ(3, wnd.lastClick);
    mouse(ui::test::kMouseMove, 72, y, MK_LBUTTON);
    EXPECT_EQ(32767 + 13107, si->si_Volume);
    // Each move counts from the previous mouse position, not from the press: 10 more pixels at a
    // hundredth of the range add 1310 to the 45874 already reached.
    mouse(ui::test::kMouseMove, 82, y, MK_LBUTTON | MK_SHIFT);
    EXPECT_EQ(32767 + 13107 + 1310, si->si_Volume);
    // Far beyond the slider: limited to 10 pixels past its end, the value to the maximum.
    mouse(ui::test::kMouseMove, 215, y, MK_LBUTTON);
    // The slider ends at x = 120, so the mouse counts as 130. From 82 that is 48 pixels, about
    // 62914 levels, which added to 47184 would pass the maximum.
    EXPECT_EQ(98303, si->si_Volume);
    mouse(ui::test::kLeftUp, 215, y);
    EXPECT_FALSE(SliderDragActive());
    EXPECT_EQ(98303, vol->he_Value);
    ui::DC* dc = ui::GetDC(wnd);
    // Painted again with a real DC: at the maximum the knob spans 110..120, and the pixel read at
    // x = 115 is in its middle.
    DrawTrackHeader(project.pi, si, &si->si_Panes[0], 0, dc, 0);
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), ui::GetPixel(dc, vol->he_X + vol->he_Width - 5, y));  // moved knob at the end
    ui::ReleaseDC(wnd, dc);
    ui::WriteWindowPng(viewtest::ArtifactPath("view_track_header_drag.png").c_str(), wnd);
}

TEST_F(TrackHeaderTest, VolumeLabelDragStepsTenthsOfDecibels) {
    HeaderWindow wnd;
    wnd.pi = project.pi;
    wnd.si = project.Track(0);
    ASSERT_TRUE(wnd.Create("header", WS_VISIBLE, RECT{0, 0, 220, 240}, nullptr));
    const HeaderElement* label = C(0, kTcVolumeLabel);
    const int32_t x = label->he_X + 10, y = label->he_Y + 8;
    struct Case {
        uint32_t keys;
        double db;
    };
    // From -6 dB: near unity the level would snap back to unity.
    project.Track(0)->si_Volume = 0;
    const double start = VolumeDb();
    // The same 10 pixels upwards are worth 0.1 dB plain, 0.01 with Shift and 1.0 with Ctrl. The
    // level is reset in each round so that all three are measured from the same start.
    for (const Case& c : {Case{0, 0.1}, Case{MK_SHIFT, 0.01}, Case{MK_CONTROL, 1.0}}) {
        project.Track(0)->si_Volume = 0;
        ASSERT_TRUE(ui::test::SendMouse(wnd, ui::test::kLeftDown, x, y, c.keys));
        ASSERT_TRUE(ui::test::SendMouse(wnd, ui::test::kMouseMove, x, y - 10, MK_LBUTTON | c.keys));
        ASSERT_TRUE(ui::test::SendMouse(wnd, ui::test::kLeftUp, x, y - 10, c.keys));
        ui::PumpPendingMessages();
        // Levels are whole numbers, and near -6 dB one level is about 0.00027 dB. The tolerance
        // allows for that rounding and still tells a step of 0.01 from no step.
        EXPECT_NEAR(start + c.db, VolumeDb(), 0.002) << c.keys;
    }
}

TEST_F(TrackHeaderTest, LinkedSecondTrackHasNoButtonsAndEmptySlotListSaysNoEffect) {
    // Both bits are set before drawing. The second header then stays white where the first one
    // shows its mute button.
    project.pi->pi_Format |= 0x1000;
    project.Track(1)->si_Flags |= 0x8000;
    ui::DC* dc = ui::test::CreateSurfaceDC(220, 240);
    for (int32_t i = 0; i < 2; ++i) {
        SampleInfo* si = project.Track(i);
        // SetUp leaves the pane height unset. With 100 each, the headers end 10 pixels before the
        // next pane top.
        si->si_Panes[0].pv_Height = 100;
        DrawTrackHeader(project.pi, si, &si->si_Panes[0], i, dc, 0);
    }
    ui::WritePng(viewtest::ArtifactPath("view_track_headers.png").c_str(), dc, nullptr);
    const HeaderElement* mute0 = C(0, kTcMute);
    const HeaderElement* mute1 = C(1, kTcMute);
    EXPECT_EQ(RGB(0xC0, 0xC0, 0xC0), ui::GetPixel(dc, mute0->he_X + 3, mute0->he_Y + 3));
    EXPECT_EQ(RGB(255, 255, 255), ui::GetPixel(dc, mute1->he_X + 3, mute1->he_Y + 3));
    // One slot, pressed, in both headers (no plug-in host installed).
    const HeaderElement* slot = C(0, kTcPluginSlot);
    EXPECT_EQ(RGB(0x80, 0x80, 0x80), ui::GetPixel(dc, slot->he_X + slot->he_Width - 4, slot->he_Y + 3));
    // A point 3 pixels inside the place where a second slot would start. White there proves that
    // the list stopped after one slot.
    const int32_t below = slot->he_Y + slot->he_Height + SkinPluginSlotGap() + 3;
    EXPECT_EQ(RGB(255, 255, 255), ui::GetPixel(dc, slot->he_X + slot->he_Width - 4, below));
    // The slider label shows the level.
    EXPECT_STREQ("0 dB", C(1, kTcVolumeLabel)->he_Text);
    ui::test::DeleteSurfaceDC(dc);
}

}  // namespace
