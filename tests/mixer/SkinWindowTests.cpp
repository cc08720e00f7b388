// A skinned test window on the offscreen display: real mouse and key input through the window
// layer into the shared window procedure and the mouse tracker, the repeat timers driven by
// hand (WM_TIMER sent, no waiting), the double clicks on a stepped clock, the in-place edit
// and the properties dialog.
#include "controls/DIB.h"
#include "controls/SkinFolders.h"
#include "controls/TimeCodeEdit.h"
#include "controls/units/TimeUnits.h"
#include "core/ProjektInfo.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlMouse.h"
#include "mixer/window/SctrlWindow.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Timer.h"
#include "platform/ui/UiTestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/Services.h"
#include "support/TestPaths.h"

using namespace mixer;
namespace t = ui::test;

namespace {

// One element, its hint its display name (no string id).
const controls::SctrlElement kTable[] = {
    {-1, 0, "", "", 0, "", "", nullptr},
    {4242, 1, "MY_BUTTON", "My Button", 0, "", "", nullptr},
    {0, 0, "", "", 0, "", "", nullptr},
};

// The controls read time from here once SetUp installs Clock. It stands still unless a test moves
// it, so two presses count as a double click until Up adds its 1000.
uint32_t g_now = 100000;
uint32_t Clock() { return g_now; }

// What the callbacks below have recorded since the last SetUp. Both -1 values mean that nothing
// has been reported yet.
struct Calls {
    int change = 0, repeat = 0, press = 0, release = 0, commit = 0;
    float lastChange = -1;
    int32_t committed = -1;
};
Calls g_calls;

void OnChange(SctrlControl*, ProjektInfo*, int32_t, int32_t, float v) {
    ++g_calls.change;
    g_calls.lastChange = v;
}
void OnRepeat(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { ++g_calls.repeat; }
void OnRelease(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { ++g_calls.release; }
void OnCommit(SctrlControl*, int32_t value) {
    ++g_calls.commit;
    g_calls.committed = value;
}

// Each test gets a fresh 400 x 300 console root in a real window, with kTable as its element
// table. Tests add children to the root and then drive the window with messages, so hit testing
// and capture run as they do for a user.
class SkinWindowTest : public ::testing::Test {
protected:
    kortest::ServiceScope scope;
    SctrlControl* root = nullptr;
    SkinWindowEntry entry;
    HWND hwnd = nullptr;

    void SetUp() override {
        // These are globals that outlive a test, so a running repeat timer, a flag or a count left
        // by one test would change the next.
        g_calls = Calls{};
        g_now = 100000;
        SetSctrlClock(Clock);
        TreatKnobsLikeFaders = 0;
        SctrlFlags = 0;
        RepeatState = SctrlRepeat{};
        root = SctrlAlloc(SctrlConsoleRoot);
        SctrlInitControl(root, SctrlConsoleRoot, 0, 0, 400, 300);
        root->windowX = 40;
        root->windowY = 50;
        root->zoomMode = 3;
        // The entry is registered before the window is created. TearDown goes the other way:
        // window, registration, then the root both refer to.
        SkinWindowRegister(&entry, kSkinWindowConsole, root);
        entry.tables[0] = kTable;
        hwnd = CreateSkinnedWindow(root, 0, 0, "Skinned");
        ASSERT_NE(nullptr, hwnd);
        ui::ShowWindow(hwnd, SW_SHOWNORMAL);
        ui::PumpPendingMessages();
    }
    void TearDown() override {
        // A test may already have destroyed the window. The pump afterwards handles what is still
        // queued while the root is alive.
        if (ui::IsWindow(hwnd)) ui::DestroyWindow(hwnd);
        ui::PumpPendingMessages();
        SkinWindowUnregisterKind(kSkinWindowConsole);
        SctrlFree(root);
        SetSctrlClock(nullptr);
    }

    SctrlControl* Add(int32_t kind, int x, int y, int w, int h) { return SctrlCreateChild(root, kind, x, y, w, h); }
    // The clock is not moved here. A test that wants a double click sends a raw kLeftUp between
    // two Down calls, because Up would push them 1000 apart.
    void Down(int x, int y, uint32_t keys = 0) { t::SendMouse(hwnd, t::kLeftDown, x, y, keys); }
    void Up(int x, int y, uint32_t keys = 0) {
        t::SendMouse(hwnd, t::kLeftUp, x, y, keys);
        // The step comes after the send, so the release itself is still handled at the time of the
        // press.
        g_now += 1000;  // the next press is no double click
    }
    // The left button is added to the keys, so each move is seen as part of a drag.
    void Move(int x, int y, uint32_t keys = 0) { t::SendMouse(hwnd, t::kMouseMove, x, y, keys | MK_LBUTTON); }
    void Click(int x, int y, uint32_t keys = 0) {
        Down(x, y, keys);
        Up(x, y, keys);
    }
    // SendMessage returns after the handler has run, so the result can be checked on the next
    // line. The delay itself is only checked through RepeatState.interval.
    void Tick(UINT id) { ui::SendMessage(hwnd, WM_TIMER, id, 0); }
};

// ---- The mouse tracker through the window ---------------------------------------------------

TEST_F(SkinWindowTest, AKnobCornerStepsAndRepeatsOnTheTimerWhileHeld) {
    // The knob covers 100 to 131 both ways with its middle at 116,116, so 101,130 and 130,101 lie
    // in opposite corners.
    SctrlControl* knob = Add(SctrlKnob, 100, 100, 32, 32);
    knob->position = 0.5;
    Down(101, 130);  // lower-left corner triangle
    // The press itself takes the first step of 0.01, before any timer message.
    EXPECT_NEAR(0.49, knob->position, 1e-9);
    EXPECT_EQ(kRepeatTimerStepDown, RepeatState.timer);
    // A new entry waits 400 before the first repeat. The first tick then switches to the shorter
    // interval of 100.
    EXPECT_EQ(400u, RepeatState.interval);
    Tick(kRepeatTimerStepDown);
    EXPECT_NEAR(0.48, knob->position, 1e-9);
    EXPECT_EQ(100u, RepeatState.interval);
    Tick(kRepeatTimerStepDown);
    EXPECT_NEAR(0.47, knob->position, 1e-9);
    // Only ticks are counted, not the step made by the press: three steps so far, but a count of
    // 2.
    EXPECT_EQ(2, RepeatState.count);
    Up(101, 130);
    EXPECT_EQ(0u, RepeatState.timer);
    // A timer message can still arrive after the release. With no repeat running it must not move
    // the knob.
    Tick(kRepeatTimerStepDown);
    EXPECT_NEAR(0.47, knob->position, 1e-9);

    Down(130, 101);  // upper-right: up
    EXPECT_NEAR(0.48, knob->position, 1e-9);
    EXPECT_EQ(kRepeatTimerStepUp, RepeatState.timer);
    Up(130, 101);
    Down(116, 116);  // the middle starts a drag
    // The root holds the dragged control from press to release, and the press alone leaves the
    // position as it was.
    EXPECT_EQ(knob, root->captured);
    EXPECT_NEAR(0.48, knob->position, 1e-9);
    Up(116, 116);
    EXPECT_EQ(nullptr, root->captured);
    EXPECT_TRUE(knob->state & kSctrlStateReleased);
}

TEST_F(SkinWindowTest, ARepeatingButtonTicksWithTheEntryIntervals) {
    // The entry's own intervals replace the defaults: 250 before the first tick, 40 from then on.
    entry.intervals[0] = 250;
    entry.intervals[1] = 40;
    SctrlControl* b = Add(SctrlButton, 10, 10, 40, 20);
    b->buttonStyle = kSctrlButtonRepeat;
    b->onRepeat = OnRepeat;
    Down(20, 20);
    EXPECT_EQ(1, b->buttonState);
    EXPECT_EQ(kRepeatTimerButton, RepeatState.timer);
    EXPECT_EQ(250u, RepeatState.interval);
    Tick(kRepeatTimerButton);
    Tick(kRepeatTimerButton);
    EXPECT_EQ(40u, RepeatState.interval);
    // Two ticks give two calls, so the press made none. The tick after the release below adds none
    // either.
    EXPECT_EQ(2, g_calls.repeat);
    Up(20, 20);
    EXPECT_EQ(0u, RepeatState.timer);
    Tick(kRepeatTimerButton);
    EXPECT_EQ(2, g_calls.repeat);
}

TEST_F(SkinWindowTest, APressReleaseButtonReleasedOutsideGoesBackWithoutAChange) {
    SctrlControl* b = Add(SctrlButton, 10, 10, 40, 20);
    b->onChange = OnChange;
    Down(20, 20);
    EXPECT_EQ(1, b->buttonState);
    // The button ends at x 50 and y 30, so this leaves it with the mouse still held. The release
    // out here puts the state back to 0, and onChange stays silent because nothing changed in the
    // end.
    Move(200, 200);
    Up(200, 200);
    EXPECT_EQ(0, b->buttonState);
    EXPECT_EQ(0, g_calls.change);
    // The same button released inside keeps its state and reports once, which shows that the
    // silence above came from the place of the release.
    Click(20, 20);
    EXPECT_EQ(1, b->buttonState);
    EXPECT_EQ(1, g_calls.change);
}

// A fader of travel 200 (230 high, handle 30) at x 330..350.
class FaderDragTest : public SkinWindowTest {
protected:
    // One pixel is 1/200 = 0.005. The middle of the handle lies at y 235 - 200 * position, so at
    // 0.5 it is at 135, where the drags below start.
    SctrlControl* fader = nullptr;
    void SetUp() override {
        // The base goes first, since Add needs the root and the window it makes.
        SkinWindowTest::SetUp();
        fader = Add(SctrlFader, 330, 20, 20, 230);
        fader->position = 0.5;
        fader->onRelease = OnRelease;
    }
};

TEST_F(FaderDragTest, ThePointerSixtyPixelsAsideMovesItHalfAsFastAndThreeHundredATenth) {
    Down(340, 135);  // on the handle
    // 20 pixels up at full speed: 20 * 0.005 = 0.1, from 0.5 to 0.6.
    Move(340, 115);
    EXPECT_NEAR(0.6, fader->position, 1e-9);
    // Going sideways only changes the speed for later motion. The position must not jump when the
    // speed does.
    Move(270, 115);  // 60 pixels left of the fader
    EXPECT_NEAR(0.6, fader->position, 1e-9);
    // 20 pixels up at half speed give 0.05, so the fader stands at 0.65.
    Move(270, 95);
    EXPECT_NEAR(0.6 + 0.1 * 0.5, fader->position, 1e-9);
    Move(30, 95);  // 300 pixels left
    // The position is read after the sideways move, so the next check measures only the 20 pixels
    // made at a tenth of the speed: 0.01.
    const double at300 = fader->position;
    Move(30, 75);
    EXPECT_NEAR(at300 + 0.1 * 0.1, fader->position, 1e-9);
    Up(30, 75);
    // The release is reported once, although the pointer is far from the fader by then.
    EXPECT_EQ(1, g_calls.release);
}

TEST_F(FaderDragTest, ShiftMovesItATenthOfTheMotion) {
    Down(340, 135);
    Move(340, 125);
    EXPECT_NEAR(0.55, fader->position, 1e-9);
    // The pointer stays at y 125 while Shift goes down, so fine mode starts from 0.55. The next 20
    // pixels then count as 0.1 * 0.1 = 0.01.
    Move(340, 125, MK_SHIFT);  // enters fine mode where it is
    Move(340, 105, MK_SHIFT);
    EXPECT_NEAR(0.55 + 0.01, fader->position, 1e-9);
    // Shift is already up for this move, so its 20 pixels count in full: 0.56 + 0.1 = 0.66.
    Move(340, 85);  // back to the plain drag from there
    EXPECT_NEAR(0.56 + 0.1, fader->position, 1e-9);
    Up(340, 85);
}

TEST_F(FaderDragTest, PushedPastTheTopItFollowsAtOnceWhenThePointerComesBack) {
    Down(340, 135);
    // 130 pixels up would give 0.5 + 0.65 = 1.15, so the position is held at 1.0.
    Move(340, 5);  // past the top
    EXPECT_DOUBLE_EQ(1.0, fader->position);
    // At 1.0 the middle of the handle is at 20 + 15 = 35. The pointer comes back 40 pixels from y
    // 5, but only the 10 below 35 count, giving 0.95.
    Move(340, 20 + 15 + 10);  // 10 below the reset anchor
    EXPECT_NEAR(1.0 - 10.0 / 200.0, fader->position, 1e-9);
    Move(340, 280);  // past the bottom, then back up
    EXPECT_DOUBLE_EQ(0.0, fader->position);
    // The same at the other end: the handle's middle at 0.0 is at 250 - 15 = 235, and 20 pixels
    // above that give 0.1.
    Move(340, 250 - 15 - 20);
    EXPECT_NEAR(20.0 / 200.0, fader->position, 1e-9);
    Up(340, 215);
}

TEST_F(FaderDragTest, AValueBoxClickStepsDownAndADoubleClickUndoesItAndOpensTheEditor) {
    fader->valueBoxFlags |= kSctrlBoxShown | kSctrlBoxEdit;
    // The box is placed from the fader's own corner: 330 + 0 and 20 + 232 put it at 330,252, just
    // below the fader, so 335,255 falls inside.
    fader->valueBox[0] = 0;
    fader->valueBox[1] = 232;
    fader->valueBox[2] = 30;
    fader->valueBox[3] = 11;
    Down(335, 255);
    EXPECT_EQ(kRepeatTimerStepDown, RepeatState.timer);
    EXPECT_EQ(800u, RepeatState.interval);  // user-unit stepping waits longer
    // Sent directly and not through Up, so the clock stands still and the next press makes a
    // double click.
    t::SendMouse(hwnd, t::kLeftUp, 335, 255, 0);
    EXPECT_NEAR(0.49, fader->position, 1e-9);
    Down(335, 255);  // within the double-click time
    // The second press takes back the step of the first, 0.49 to 0.5, before the editor opens.
    // That is why the editor shows 0.500 and not 0.490.
    EXPECT_NEAR(0.5, fader->position, 1e-9);
    HWND edit = SctrlEditWindow(root);
    ASSERT_NE(nullptr, edit);
    char text[32] = {};
    ui::GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ("0.500", text);
    t::SendKey(edit, VK_ESCAPE, true);
    EXPECT_EQ(nullptr, SctrlEditWindow(root));
    EXPECT_NEAR(0.5, fader->position, 1e-9);
}

TEST_F(SkinWindowTest, AKnobInAngleModeFollowsThePointerButNeverJumpsTheGap) {
    SctrlControl* knob = Add(SctrlKnob, 100, 100, 32, 32);
    knob->position = 0.5;
    Down(116, 112);
    // The pointer was put on the knob's mark: straight up at radius - 1.
    POINT expected{116, 116 - 9};
    ui::ClientToScreen(hwnd, &expected);
    POINT now{0, 0};
    ui::GetCursorPos(&now);
    EXPECT_EQ(expected.x, now.x);
    EXPECT_EQ(expected.y, now.y);
    // Setting the cursor makes the system send a move of its own, so the first move after the
    // press is swallowed. The same point is sent twice to show that only the second counts.
    Move(132, 116);  // the move the placement caused: ignored
    EXPECT_NEAR(0.5, knob->position, 1e-9);
    Move(132, 116);  // a quarter turn right
    // The knob turns 300 degrees in all with 0.5 at the top, so a quarter turn right is 0.5 + 90 /
    // 300 = 0.8.
    EXPECT_NEAR(0.8, knob->position, 1e-9);
    // This point is 6 left of and 14 below the middle, about 23 degrees beyond straight down and
    // so inside the 60 degree gap. Following it would throw the knob from 0.8 to its low end.
    Move(110, 130);  // across the gap at the bottom
    EXPECT_NEAR(0.8, knob->position, 1e-9);
    Up(110, 130);
    // Table of the angle law: lower left 0, top 0.5, lower right 1; endless from the bottom.
    const struct { double dx, dy; int endless; double v; } cases[] = {
        {0, 0, 0, 0.5}, {0, -1, 0, 0.5}, {1, 0, 0, 0.8}, {-1, 0, 0, 0.2},
        {std::sin(150 * M_PI / 180), -std::cos(150 * M_PI / 180), 0, 1.0}, {0, -1, 1, 0.5}, {1, 0, 1, 0.75},
    };
    // Angles run clockwise from the top. Limited knobs use 0.5 + angle / 300, so 150 degrees is
    // 1.0; endless ones use the full circle, so 90 degrees is 0.5 + 90 / 360 = 0.75. A pointer
    // exactly on the middle has no angle and gives 0.5.
    for (const auto& c : cases) EXPECT_NEAR(c.v, SctrlKnobAngleToValue(c.dx, c.dy, c.endless), 1e-9) << c.dx << "," << c.dy;
}

TEST_F(SkinWindowTest, LinkAssignAddsAShiftClickedFaderInvertedAndASecondClickRemovesIt) {
    SctrlControl* fader = Add(SctrlFader, 330, 20, 20, 230);
    SctrlControl* plain = Add(SctrlButton, 10, 10, 40, 20);
    // With a group set here, clicks assign controls to it and do not operate them.
    root->linkAssignGroup = 65001;
    Click(340, 200, MK_SHIFT);
    EXPECT_EQ(65001, fader->linkGroup);
    EXPECT_TRUE(fader->linkFlags & kSctrlLinkInverted);
    EXPECT_DOUBLE_EQ(1.0, fader->position);
    // Shift is not needed to leave: a click on a fader already in the group takes it out.
    Click(340, 200);
    EXPECT_EQ(0, fader->linkGroup);
    Click(20, 20);  // no link flags: ignored
    EXPECT_EQ(0, plain->buttonState);
}

TEST_F(SkinWindowTest, AtZoomHalfAClickAtClient100x40IsHandledAtSkin200x80) {
    root->zoomX = root->zoomY = 0.5;
    // Client points are divided by the zoom: 100 / 0.5 = 200 and 40 / 0.5 = 80, inside this
    // button. The second button lies under the undivided point and would react if the division
    // were left out.
    SctrlControl* far = Add(SctrlButton, 190, 70, 20, 20);
    SctrlControl* near = Add(SctrlButton, 90, 30, 20, 20);
    Click(100, 40);
    EXPECT_EQ(1, far->buttonState);
    EXPECT_EQ(0, near->buttonState);
}

TEST_F(SkinWindowTest, TheDragBarMovesTheWindowByThePointersMotion) {
    Add(SctrlDragBar, 0, 0, 400, 20);
    RECT before{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &before);
    Down(10, 10);
    Move(40, 30);
    RECT after{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &after);
    EXPECT_EQ(before.left + 30, after.left);
    EXPECT_EQ(before.top + 20, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    // The window has moved with the pointer, so the pointer is back at the client point where it
    // took hold of the bar.
    Up(10, 10);
    const RECT off{-5000, -5000, -4600, -4700};
    EXPECT_EQ(0, CheckWindowOnScreen(&off));
    EXPECT_EQ(1, CheckWindowOnScreen(&after));
}

// ---- The in-place edit --------------------------------------------------------------------

TEST_F(SkinWindowTest, ACaptionEditCommitsOnEnterAndDropsOnEscapeAndFocusLoss) {
    SctrlControl* label = Add(SctrlPicture, 10, 100, 80, 14);
    // The style flag makes the double click below open an edit on a picture.
    label->style |= kSctrlStyleCaptionEdit;
    label->onChange = OnChange;
    SctrlSetCaption(label, "abc", 3);
    struct Case {
        // The cases run in order on one label. Enter stores xyz, and the other two must leave that
        // in place, so all three expect the same caption.
        const char* how;
        std::string caption;
    } cases[] = {{"enter", "xyz"}, {"escape", "xyz"}, {"focus", "xyz"}};
    const char* typed[] = {"xyz", "nope", "lost"};
    for (int i = 0; i < 3; ++i) {
        Down(20, 105);
        t::SendMouse(hwnd, t::kLeftUp, 20, 105, 0);
        Down(20, 105);  // within the double-click time
        Up(20, 105);
        HWND edit = SctrlEditWindow(root);
        ASSERT_NE(nullptr, edit) << cases[i].how;
        ui::SetWindowText(edit, typed[i]);
        if (i == 0) t::SendKey(edit, VK_RETURN, true);
        else if (i == 1) t::SendKey(edit, VK_ESCAPE, true);
        else ui::SetFocus(hwnd);
        ui::PumpPendingMessages();
        EXPECT_EQ(nullptr, SctrlEditWindow(root)) << cases[i].how;
        EXPECT_EQ(cases[i].caption, std::string(label->caption)) << cases[i].how;
    }
    // One call for three edits: only Enter reports a change, with the value 1.
    EXPECT_EQ(1, g_calls.change);
    EXPECT_FLOAT_EQ(1.0f, g_calls.lastChange);
}

TEST_F(SkinWindowTest, EnterOnAFocusedFaderEditsItsValueAndOnlyPositionsInRangeCount) {
    SctrlControl* fader = Add(SctrlFader, 330, 20, 20, 230);
    fader->position = 0.5;
    // Two focuses matter: the root's picks the control, and the window's makes the keys arrive
    // here.
    root->focus = fader;
    ui::SetFocus(hwnd);
    // 2.0 lies outside 0 to 1 and x is no number, so both leave the 0.25 of the first case.
    const struct { const char* text; double expected; } cases[] = {{"0.25", 0.25}, {"2.0", 0.25}, {"x", 0.25}};
    for (const auto& c : cases) {
        t::SendKey(hwnd, VK_RETURN, true);
        HWND edit = SctrlEditWindow(root);
        ASSERT_NE(nullptr, edit);
        ui::SetWindowText(edit, c.text);
        t::SendKey(edit, VK_RETURN, true);
        EXPECT_NEAR(c.expected, fader->position, 1e-9) << c.text;
        ui::PumpPendingMessages();
    }
}

TEST_F(SkinWindowTest, EnterInATimeEditPassesTheSamplePositionToItsCommitAndKeepsTheCaption) {
    ProjektInfo pi{};
    pi.pi_Kind = 1;
    pi.pi_Rate = 44100;
    pi.pi_TimeSigNum = 4;
    pi.pi_TimeSigDen = 4;
    pi.pi_Tempo = 120.0;
    pi.pi_TicksPerBeat = 384;
    // With samples as the unit, the caption 1000 is read as sample position 1000.
    pi.pi_TimeUnit = kTuSamples;
    root->projectSource = 1;
    root->project = &pi;
    SctrlControl* label = Add(SctrlPicture, 10, 100, 120, 14);
    label->style |= kSctrlStyleCaptionEdit | kSctrlStyleEditTime;
    label->editCommit = OnCommit;
    SctrlSetCaption(label, "1000", 4);
    SctrlBeginEdit(label);
    HWND edit = SctrlEditWindow(root);
    ASSERT_NE(nullptr, edit);
    // The time style must open the time code control and not a plain text edit; the cast fails on
    // any other class.
    auto* smpte = dynamic_cast<controls::CSmpteEdit*>(ui::FromHandle(edit));
    ASSERT_NE(nullptr, smpte);
    EXPECT_EQ(1000, smpte->GetValue());
    smpte->SetValue(44100);
    t::SendKey(edit, VK_RETURN, true);
    EXPECT_EQ(1, g_calls.commit);
    EXPECT_EQ(44100, g_calls.committed);
    // The new position goes to editCommit alone. The caption still holds the old text, so updating
    // it is left to the owner of the label.
    EXPECT_STREQ("1000", label->caption);
    // pi ends with this test but the root lives until TearDown, so the pointer is dropped first.
    root->project = nullptr;
}

// ---- Keys, wheel, system menu ------------------------------------------------------------

TEST_F(SkinWindowTest, KeysMoveTheFocusStepAndToggleLayoutEdit) {
    SctrlControl* left = Add(SctrlKnob, 10, 10, 32, 32);
    SctrlControl* right = Add(SctrlKnob, 100, 10, 32, 32);
    left->position = right->position = 0.5;
    right->defaultPosition = 0.2;
    root->focus = left;
    ui::SetFocus(hwnd);
    t::SendKey(hwnd, VK_RIGHT, true);
    EXPECT_EQ(right, root->focus);
    t::SendKey(hwnd, VK_NEXT, true);
    EXPECT_NEAR(0.49, right->position, 1e-9);
    // Home switches between two positions: first to the default 0.2, then back to the 0.49 held
    // before.
    t::SendKey(hwnd, VK_HOME, true);
    EXPECT_NEAR(0.2, right->position, 1e-9);
    t::SendKey(hwnd, VK_HOME, true);
    EXPECT_NEAR(0.49, right->position, 1e-9);
    // One wheel notch, 120, over the right knob is one step up of 0.01.
    t::SendWheel(hwnd, 110, 20, 120, 0);
    EXPECT_NEAR(0.5, right->position, 1e-9);

    t::SendKey(hwnd, 'M', true, MK_CONTROL | MK_SHIFT | t::kAltKey);
    EXPECT_TRUE(root->rootFlags & kSctrlRootLayoutEdit);
    // Entering layout edit clears the focus, so the test picks the control to move again.
    EXPECT_EQ(nullptr, root->focus);
    root->focus = right;
    t::SendKey(hwnd, VK_RIGHT, true, MK_CONTROL);
    // Ctrl with an arrow now moves the control itself by one pixel, where the plain arrow earlier
    // moved the focus.
    EXPECT_EQ(101, right->left);
    t::SendKey(hwnd, '1', true);
    char title[256] = {};
    ui::GetWindowText(hwnd, title, sizeof title);
    EXPECT_NE(nullptr, std::strstr(title, "size:[ 32, 32]")) << title;
    EXPECT_NE(nullptr, std::strstr(title, "Move:91")) << title;
    t::SendKey(hwnd, 'M', true, MK_CONTROL | MK_SHIFT | t::kAltKey);
    EXPECT_FALSE(root->rootFlags & kSctrlRootLayoutEdit);
    // SetUp does not reset this global, so it is set here for the tests that follow.
    LayoutEditMask = 0x80000000u;
}

TEST_F(SkinWindowTest, TheSystemMenuListsTheConsoleSkinsAndChoosesOne) {
    controls::SetBitmapsFolderOverride(kortest::DefaultSkinDir());
    char saved[controls::kSkinNameSize];
    // The current skin name is shared by the whole program, so it is copied here and written back
    // at the end.
    std::snprintf(saved, sizeof saved, "%s", controls::CurrentSkinName(2));
    // The choice is set up before the menu opens, because the menu call below does not return
    // until an item is chosen.
    t::ChooseNextPopupItem(controls::kSkinFirstCommand + 1);
    ui::SendMessage(hwnd, WM_SYSCOMMAND, ui::SC_KEYMENU, 0);
    EXPECT_STREQ("Compact", controls::CurrentSkinName(2));
    // The first command stands for no skin and empties the name; the named skins follow from the
    // next one. A handled command returns 1, and the unrelated 35200 below returns 0.
    EXPECT_EQ(1, ui::SendMessage(hwnd, WM_SYSCOMMAND, controls::kSkinFirstCommand, 0));
    EXPECT_STREQ("", controls::CurrentSkinName(2));
    EXPECT_EQ(0, ui::SendMessage(hwnd, WM_SYSCOMMAND, 35200, 0));
    std::snprintf(controls::CurrentSkinName(2), controls::kSkinNameSize, "%s", saved);
    controls::SetBitmapsFolderOverride(nullptr);
}

// ---- Registry, texts and the properties dialog -----------------------------------------------

TEST_F(SkinWindowTest, TheRegistryFindsRootsByWindowAndAKindRegisteredAgainReplacesTheFirst) {
    EXPECT_STREQ(kMixerWindowClass, ui::GetClassName(hwnd));
    EXPECT_EQ(root, SkinRootByWindow(hwnd));
    EXPECT_EQ(&entry, SkinWindowByHandle(hwnd));
    EXPECT_EQ(kSkinWindowConsole, SkinWindowKind(hwnd));
    EXPECT_EQ(nullptr, SkinRootByWindow(nullptr));
    SkinWindowEntry second;
    SctrlControl other{};
    SctrlInitControl(&other, SctrlConsoleRoot, 0, 0, 10, 10);
    SkinWindowRegister(&second, kSkinWindowConsole, &other);
    EXPECT_EQ(&second, SkinWindowByKind(kSkinWindowConsole));
    // The window still exists, but its root was reachable only through the entry just replaced, so
    // the lookup now finds nothing.
    EXPECT_EQ(nullptr, SkinRootByWindow(hwnd));
    EXPECT_EQ(400, second.intervals[0]);
    // second and other end with this test, so the kind is handed back to the fixture's entry
    // before they go.
    SkinWindowRegister(&entry, kSkinWindowConsole, root);
    EXPECT_EQ(root, SkinRootByWindow(hwnd));
    EXPECT_EQ(nullptr, GetMixerGroup(root, kGroupTracks));  // a console root has no sections
}

TEST_F(SkinWindowTest, TheHintComesFromTheElementTable) {
    const controls::SctrlElement& row = kTable[1];
    SctrlControl* b = Add(SctrlButton, 10, 10, 40, 20);
    // The element id ties a control to its row in kTable, where the hint text is found.
    SctrlSetId(b, row.elementId, kSctrlNoTrack, 0);
    SctrlControl* meter = Add(SctrlPeakMeter, 60, 10, 10, 40);
    SctrlSetId(meter, row.elementId, kSctrlNoTrack, 0);
    char text[400] = {};
    SctrlControl* c = b;
    // The hint goes to two places: the caller's buffer and the title of the window passed in.
    ASSERT_EQ(1, MixerHintText(hwnd, &entry, &c, text));
    EXPECT_STREQ("My Button", text);
    char title[64] = {};
    ui::GetWindowText(hwnd, title, sizeof title);
    EXPECT_STREQ("My Button", title);
    c = meter;
    // The meter has the same id as the button, so a row exists for it, yet this call, made without
    // a window, returns 0.
    EXPECT_EQ(0, MixerHintText(nullptr, &entry, &c, text));
}

TEST_F(SkinWindowTest, ARightClickInLayoutEditOpensThePropertiesWithBitmapZero) {
    const std::string dir = uitest::UiEnvironment::TempFolder("korprops");
    controls::CDIB dib;
    ASSERT_EQ(1, dib.Create(24, 16, 3));
    for (int i = 0; i < 24 * 16; ++i) {
        // Rows are RowBytes apart, and each pixel is stored blue, green, red. The bytes 200, 40,
        // 10 are therefore the RGB(10, 40, 200) expected in the dialog.
        uint8_t* p = dib.Bits() + (i / 24) * dib.RowBytes() + (i % 24) * 3;
        p[0] = 200, p[1] = 40, p[2] = 10;
    }
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(dib);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the cache looks for it.
    std::ofstream(dir + "face.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    SctrlBitmapCache cache{};
    SctrlInitBitmapCache(&cache, dir.c_str());
    root->bitmapCache = &cache;
    const controls::SctrlElement& row = kTable[1];
    SctrlControl* b = Add(SctrlButton, 10, 10, 40, 20);
    SctrlSetId(b, row.elementId, kSctrlNoTrack, 0);
    SctrlSetBitmap(b, 0, "face.bmp");
    ASSERT_NE(nullptr, b->bitmaps[0]);
    root->rootFlags |= kSctrlRootLayoutEdit;
    bool shown = false;
    // Set up before the right click, since the dialog runs inside that call. The handler must
    // close the dialog itself, or SendMouse would not return.
    t::OnNextModalDialog([&](HWND dlg) {
        shown = true;
        EXPECT_NE(std::string::npos, uitest::ItemText(dlg, kSctrlPropertiesName).find(row.section));
        HWND picture = ui::GetDlgItem(dlg, kSctrlPropertiesPicture);
        EXPECT_EQ(RGB(10, 40, 200), uitest::PixelOf(picture, 3, 3));
        // The bitmap is 24 x 16, so 3,3 lies on it and 30,30 on the white around it.
        EXPECT_EQ(RGB(255, 255, 255), uitest::PixelOf(picture, 30, 30));
        EXPECT_TRUE(uitest::WriteArtifact(dlg, "sctrl_properties.png"));
        ui::SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    t::SendMouse(hwnd, t::kRightDown, 20, 20, 0);
    // The checks in the handler run only if the dialog opens. Without this one, a dialog that
    // never came would pass unnoticed.
    EXPECT_TRUE(shown);
    root->bitmapCache = nullptr;
    SctrlClearBitmapCache(&cache);
}

TEST_F(SkinWindowTest, AScrollBarStepsBesideItsThumbAndDragsTheThumbAsAFraction) {
    SctrlControl* bar = Add(SctrlScrollBar, 10, 250, 300, 20);
    bar->thumbStart = 100;
    bar->thumbEnd = 150;
    bar->onChange = OnChange;
    Click(50, 260);
    // onChange carries two kinds of value in one float: 16 or 17 for a click before or after the
    // thumb, and a fraction from 0 to 1 while the thumb is dragged.
    EXPECT_FLOAT_EQ(16.0f, g_calls.lastChange);
    Click(250, 260);
    EXPECT_FLOAT_EQ(17.0f, g_calls.lastChange);
    Down(130, 260);
    Move(190, 260);
    EXPECT_FLOAT_EQ(0.2f, g_calls.lastChange);
    // Far past the end of the bar, the fraction stops at 1.0.
    Move(900, 260);
    EXPECT_FLOAT_EQ(1.0f, g_calls.lastChange);
    Up(900, 260);
}

TEST_F(SkinWindowTest, AWindowMovedOffTheScreenComesBack) {
    // SWP_NOSIZE makes the two zero sizes ignored, so only the position changes.
    ui::SetWindowPos(hwnd, nullptr, -5000, 200, 0, 0, SWP_NOSIZE);
    ui::PumpPendingMessages();
    RECT r{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &r);
    EXPECT_EQ(1, CheckWindowOnScreen(&r));
    EXPECT_LE(r.left, 10);
    // The top was at 200, which is on the screen, but it is moved as well: both coordinates are
    // reset, not just the bad one.
    EXPECT_LE(r.top, 10);
}

TEST_F(SkinWindowTest, ThePaintDrawsTheRootAtItsZoom) {
    const std::string dir = uitest::UiEnvironment::TempFolder("korpaint");
    controls::CDIB dib;
    ASSERT_EQ(1, dib.Create(400, 300, 3));
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            uint8_t* p = dib.Bits() + y * dib.RowBytes() + x * 3;
            const bool red = x < 200;
            // Stored blue first: the left half becomes RGB(200, 0, 0) and the right half RGB(0, 0,
            // 200), with the border at x 200.
            p[0] = red ? 0 : 200, p[1] = 0, p[2] = red ? 200 : 0;
        }
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(dib);
    std::ofstream(dir + "back.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    SctrlBitmapCache cache{};
    SctrlInitBitmapCache(&cache, dir.c_str());
    root->bitmapCache = &cache;
    SctrlSetBitmap(root, 0, "back.bmp");
    ASSERT_NE(nullptr, root->bitmaps[0]);
    SctrlRedraw(root);
    EXPECT_EQ(RGB(200, 0, 0), uitest::PixelOf(hwnd, 100, 100));
    EXPECT_EQ(RGB(0, 0, 200), uitest::PixelOf(hwnd, 300, 100));
    EXPECT_TRUE(uitest::WriteArtifact(hwnd, "skinwindow_zoom1.png"));
    root->zoomX = root->zoomY = 0.5;
    SctrlRedraw(root);
    EXPECT_EQ(RGB(200, 0, 0), uitest::PixelOf(hwnd, 50, 50));
    // At half size the border moves to x 100. Drawn at full size, x 150 would still be red, so
    // this point proves the zoom was applied.
    EXPECT_EQ(RGB(0, 0, 200), uitest::PixelOf(hwnd, 150, 50));
    EXPECT_TRUE(uitest::WriteArtifact(hwnd, "skinwindow_zoom05.png"));
    EXPECT_DOUBLE_EQ(1.0, SctrlDrawZoomX());  // the paint puts the layer's zoom back
    // The root outlives the local cache, so it lets go of the bitmap and the cache before the
    // cache is cleared.
    root->bitmaps[0] = nullptr;
    root->bitmapCache = nullptr;
    SctrlClearBitmapCache(&cache);
}

TEST_F(SkinWindowTest, AClickOnTheWindowEndsAnOpenEditTakingItsTextOnlyWhenTheLayerSaysSo) {
    SctrlControl* label = Add(SctrlPicture, 10, 100, 80, 14);
    label->style |= kSctrlStyleCaptionEdit;
    SctrlSetCaption(label, "abc", 3);
    // The order matters: the first pass drops its text, so the second still starts from abc.
    for (uint32_t flags : {0u, 0x10u}) {
        SctrlFlags = flags;
        SctrlBeginEdit(label);
        ASSERT_NE(nullptr, SctrlEditWindow(root));
        ui::SetWindowText(SctrlEditWindow(root), flags ? "taken" : "dropped");
        // This point is on the bare root, away from the label and its edit.
        Click(300, 20);
        EXPECT_EQ(nullptr, SctrlEditWindow(root));
        EXPECT_STREQ(flags ? "taken" : "abc", label->caption);
    }
    SctrlFlags = 0;
}

TEST_F(FaderDragTest, ARightClickInTheValueBoxStepsUpAndRepeatsSlowly) {
    fader->valueBoxFlags |= kSctrlBoxShown;
    fader->valueBox[1] = 232;
    // The right button steps up where the left steps down. The press also sets the user steps flag
    // on the root, and the repeat uses the longer 800 delay.
    t::SendMouse(hwnd, t::kRightDown, 335, 255, 0);
    EXPECT_NEAR(0.51, fader->position, 1e-9);
    EXPECT_TRUE(root->rootFlags & kSctrlRootUserSteps);
    EXPECT_EQ(kRepeatTimerStepUp, RepeatState.timer);
    EXPECT_EQ(800u, RepeatState.interval);
    Tick(kRepeatTimerStepUp);
    EXPECT_NEAR(0.52, fader->position, 1e-9);
    t::SendMouse(hwnd, t::kRightUp, 335, 255, 0);
    EXPECT_EQ(0u, RepeatState.timer);
}

TEST(SkinWarningBox, FormatsAtMost128Characters) {
    kortest::ServiceScope scope;
    uitest::RecordingUser user;
    InstallUserServices(&user);
    // The full text would be 8 + 300 = 308 characters, so it is cut to 128.
    ShowWarningBox("missing %s", std::string(300, 'x').c_str());
    ShowWarningBox("bitmap %d", 7);
    // Removed before the checks, because a failed ASSERT leaves the test at once and the service
    // would still point at the local recorder.
    InstallUserServices(nullptr);
    ASSERT_EQ(2u, user.boxes.size());
    EXPECT_EQ(128u, user.boxes[0].size());
    EXPECT_EQ("bitmap 7", user.boxes[1]);
}

}  // namespace
