// The numeric and time-code edits driven through real input: keys and characters through
// the focus, the wheel, mouse drags and the popup menus; what they tell their parent, the
// values they take and what they paint.
#include "controls/ColorScheme.h"
#include "controls/Fader.h"  // WM_WHEEL_FORWARD
#include "controls/NumericEdit.h"
#include "controls/TimeCodeEdit.h"
#include "core/ProjektInfo.h"
#include "platform/base/Thread.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

#include "platform/ui/UiTestEnv.h"
#include "support/WaitUntil.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "support/TestPaths.h"

using namespace ui;
using controls::CSmpteEdit;
using controls::XQEdit;

namespace {


// The tests drive live windows through synthetic input and read back text, value, notifications
// and pixels. A fixture creates a logging parent, the edit and a sibling window that can take the
// focus; its Start() loads a state, focuses the edit and empties the notification log, so a test
// counts what its own input caused. Key() and Type() send keyboard input and pump the queue, after
// which WindowText() and Parent::Changes() show the result. Moving the focus to the sibling ends
// an entry, which is when the numeric edit takes over typed text and the time-code edit records
// its history.
constexpr int kId = 4711;

// The dialog stand-in: logs the notifications, and the Enter keys that reach it.
class Parent : public Window {
public:
    std::vector<UINT> codes;  // HIWORD of WM_COMMAND from the edit
    // Start() empties codes but leaves this list and enterSeen alone, so both run on for the whole
    // test.
    std::vector<WPARAM> unitChanges;
    int enterSeen = 0;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
        // The control id sits in the low word of wParam, so notifications from other children,
        // such as the sibling with id 5, stay out of the log.
        if (m == WM_COMMAND && LOWORD(w) == kId) codes.push_back(HIWORD(w));
        if (m == controls::WM_SMPTE_UNIT_CHANGED) unitChanges.push_back(w);
        return Window::WindowProc(m, w, l);
    }
    bool PreTranslateMessage(MSG& msg) override {
        // Counts key-down messages, so one press that arrives here adds one although Key() also
        // sends the release. Returning false leaves the message to its normal handling.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) ++enterSeen;
        return false;
    }
    // Pumps first so that notifications still in the queue are counted too. The count runs from
    // the last time codes was cleared, so a second call without a clear includes the earlier
    // changes.
    int Changes() {
        PumpPendingMessages();
        int n = 0;
        for (UINT c : codes) n += c == EN_CHANGE;
        return n;
    }
};

// Sends press and release, with the text on the press alone so that a character is entered once.
// The queue is pumped before returning, so callers can check the outcome on the next line.
void Key(HWND h, UINT vk, uint32_t mods = 0, const char* text = nullptr) {
    test::SendKey(h, vk, true, mods, text);
    test::SendKey(h, vk, false, mods);
    PumpPendingMessages();
}

// Types a text character by character through the keyboard path.
void Type(HWND h, const char* text) {
    for (const char* p = text; *p; ++p) {
        char s[2] = {*p, 0};
        UINT vk = 0;
        // Digit key codes equal their ASCII values, and letters use the code of their capital.
        // Characters outside this chain go out with key code 0 and their text alone.
        if (*p >= '0' && *p <= '9') vk = UINT(*p);
        else if (*p >= 'a' && *p <= 'z') vk = UINT(*p - 'a' + 'A');
        else if (*p == ',') vk = VK_OEM_COMMA;
        else if (*p == '.') vk = VK_OEM_PERIOD;
        else if (*p == '-') vk = VK_OEM_MINUS;
        else if (*p == '+') vk = VK_OEM_PLUS;
        else if (*p == ':') vk = VK_OEM_1;
        // Plus and colon are sent as shifted keys, as on a US layout, so the modifier state agrees
        // with the character.
        Key(h, vk, *p == '+' || *p == ':' ? MK_SHIFT : 0, s);
    }
}

// Text beyond 255 characters is cut off by the buffer, far more than these edits show.
std::string WindowText(HWND h) {
    char buf[256] = {};
    GetWindowText(h, buf, int(sizeof buf));
    return buf;
}

// Pumps until the condition holds (a bound, not a wait).
bool PumpUntil(const std::function<bool()>& done) {
    return kortest::WaitUntil(done, [] { PumpPendingMessages(); });
}

void WriteArtifact(const char* name, HWND h) {
    // The result is ignored because the directory may exist already; if it could not be made, the
    // WritePng check below reports it.
    mkdir(kortest::ArtifactsDir(), 0755);
    // Has pending painting done first, since the picture is read from the window's DC and would
    // otherwise show the previous state.
    UpdateWindow(h);
    DC* dc = GetDC(h);
    EXPECT_TRUE(WritePng(((std::string(kortest::ArtifactsDir()) + "/") + name).c_str(), dc, nullptr));
    ReleaseDC(h, dc);
}

// Coordinates are relative to the window. Pending painting is carried out first so that the colour
// belongs to the current state.
COLORREF PixelAt(HWND h, int x, int y) {
    UpdateWindow(h);
    DC* dc = GetDC(h);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(h, dc);
    return c;
}

// ---- numeric edit -------------------------------------------------------------------

class NumericEditTest : public ::testing::Test {
protected:
    Parent parent;
    Window other;  // takes the focus away
    XQEdit edit;

    void SetUp() override {
        ASSERT_TRUE(parent.Create("dialog", WS_VISIBLE, RECT{100, 100, 400, 260}, nullptr));
        // Two distinct colours let the hot-tracking test tell the edit that blends into the dialog
        // (200, 210, 220) from the active one (white).
        controls::SetColorScheme(RGB(200, 210, 220), RGB(255, 255, 255));
        // The rectangle makes the edit 100 wide and 20 high; the mouse and pixel positions in the
        // tests are relative to its corner.
        ASSERT_TRUE(edit.CreateEdit("", 0, RECT{10, 10, 110, 30}, parent, kId));
        ASSERT_TRUE(other.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 100, 50, 120}, parent, 5));
    }
    // Note the order: step, maximum, minimum. The log is cleared last, after pumping, so that
    // notifications from setting the value and taking the focus are not counted.
    void Start(float step, float max, float min, uint32_t flags, float value) {
        edit.SetRange(step, max, min, flags);
        edit.SetValue(value);
        SetFocus(edit);
        PumpPendingMessages();
        parent.codes.clear();
    }
};

// With a step of 1, Shift moves by a tenth, Control and the page keys by ten, so 1.00 becomes
// 1.10, 11.00 or -9.00. Control+Home and Control+End jump to the limits. Each case loads its own
// value, so the rows do not build on each other.
TEST_F(NumericEditTest, KeysStepWithModifiersAndLimits) {
    struct Case {
        float max, min, value;
        UINT vk;
        uint32_t mods;
        const char* text;
        int changes;
    };
    const float open = controls::kQeNoLimit;
    // Rows give maximum, minimum, start value, key, modifiers, expected text and the number of
    // EN_CHANGE notifications. In the row starting at 4.5, a full step would reach 5.5 and is cut
    // to 5.00.
    const Case cases[] = {
        {open, open, 1.0f, VK_UP, 0, "2.00", 1},
        {open, open, 1.0f, VK_UP, MK_SHIFT, "1.10", 1},
        {open, open, 1.0f, VK_UP, MK_CONTROL, "11.00", 1},
        {open, open, 1.0f, VK_PRIOR, 0, "11.00", 1},
        {open, open, 1.0f, VK_NEXT, 0, "-9.00", 1},
        {5.0f, 0.0f, 4.5f, VK_UP, 0, "5.00", 1},          // stops at the maximum
        {5.0f, 0.0f, 0.5f, VK_DOWN, 0, "0.00", 1},        // stops at the minimum
        {5.0f, 0.0f, 1.0f, VK_HOME, MK_CONTROL, "5.00", 1},
        {5.0f, 0.0f, 1.0f, VK_END, MK_CONTROL, "0.00", 1},
        {open, open, 1.0f, VK_HOME, MK_CONTROL, "1.00", 0},  // no maximum: not handled
        {open, open, 150000.0f, VK_UP, 0, "150001.00", 1},   // open sides never clamp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vk " << c.vk << " mods " << c.mods << " value " << c.value);
        Start(1.0f, c.max, c.min, 0, c.value);
        Key(edit, c.vk, c.mods);
        EXPECT_EQ(WindowText(edit), c.text);
        EXPECT_EQ(parent.Changes(), c.changes);
        EXPECT_FLOAT_EQ(edit.GetValue(), c.value);  // the value follows at focus loss
    }
}

TEST_F(NumericEditTest, TypedCommaIsAPointAndFocusLossClamps) {
    Start(1.0f, 10.0f, 0.0f, 0, 3.0f);
    // Selects the whole text so that the typed characters replace "3.00" instead of being inserted
    // into it.
    edit.SetSel(0, -1);
    Type(edit, "1,5");
    EXPECT_EQ(WindowText(edit), "1.5");
    SetFocus(other);
    EXPECT_FLOAT_EQ(edit.GetValue(), 1.5f);
    EXPECT_EQ(WindowText(edit), "1.5");  // in range: the typed text stays

    SetFocus(edit);
    edit.SetSel(0, -1);
    // -3 lies below the minimum of 0, so losing the focus sets the value to 0 and rewrites the
    // text with the format. An entry in range, as above, keeps its typed form.
    Type(edit, "-3");
    SetFocus(other);
    EXPECT_FLOAT_EQ(edit.GetValue(), 0.0f);
    EXPECT_EQ(WindowText(edit), "0.00");
}

// Without kQeEnterEscape the Enter key is marked in the flags and still reaches the parent. With
// it the keys are marked but kept from the parent, and together with kQeKillFocus each one sends
// EN_CHANGE followed by EN_KILLFOCUS.
TEST_F(NumericEditTest, EnterAndEscapeAreMarkedAndConsumedOnlyWithFlag) {
    Start(1.0f, 10.0f, 0.0f, 0, 3.0f);
    Key(edit, VK_RETURN);
    EXPECT_TRUE(edit.GetFlags() & controls::kQeEnterPressed);
    EXPECT_EQ(parent.enterSeen, 1);  // goes on to the dialog's default button
    EXPECT_EQ(parent.Changes(), 0);

    Start(1.0f, 10.0f, 0.0f, controls::kQeEnterEscape | controls::kQeKillFocus, 3.0f);
    EXPECT_FALSE(edit.GetFlags() & controls::kQeEnterPressed);  // SetRange replaced the flags
    Key(edit, VK_ESCAPE);
    Key(edit, VK_RETURN);
    // Still 1 from the first half, because enterSeen is not reset by Start(): the second Enter did
    // not get through.
    EXPECT_EQ(parent.enterSeen, 1);
    EXPECT_TRUE(edit.GetFlags() & controls::kQeEscapePressed);
    EXPECT_TRUE(edit.GetFlags() & controls::kQeEnterPressed);
    PumpPendingMessages();
    EXPECT_EQ(parent.codes, (std::vector<UINT>{EN_CHANGE, EN_KILLFOCUS, EN_CHANGE, EN_KILLFOCUS}));
}

TEST_F(NumericEditTest, DelayedNotificationComesOnceAfterTheLastNotch) {
    Start(0.5f, controls::kQeNoLimit, controls::kQeNoLimit, controls::kQeDelayed, 1.0f);
    // Four notches of 0.5 take 1.00 to 3.00, and the forwarded notch below takes it to 3.50. The
    // text follows at once while the notification waits for the timer.
    for (int i = 0; i < 4; ++i) test::SendWheel(edit, 5, 5, WHEEL_DELTA, 0);
    // The forwarded message carries its delta in the low word, unlike WM_MOUSEWHEEL, which has it
    // in the high word. The casts keep the 16-bit pattern of a signed delta.
    SendMessage(edit, WM_WHEEL_FORWARD, MAKEWPARAM(uint32_t(uint16_t(int16_t(120))), 0), 0);
    EXPECT_EQ(parent.Changes(), 0);
    EXPECT_EQ(WindowText(edit), "3.50");
    // The notification timer (id 1) ends with its notification: nothing more can come.
    EXPECT_TRUE(PumpUntil([&] { return parent.Changes() == 1; }));
    // KillTimer fails when no such timer is running, which shows that the timer did not stay on
    // after notifying.
    EXPECT_FALSE(ui::KillTimer(edit, 1));
    EXPECT_EQ(parent.Changes(), 1);
    test::SendWheel(edit, 5, 5, -WHEEL_DELTA, 0);
    // A new notch starts a new delay: the count stays at 1 until the timer runs out, then goes to
    // 2.
    EXPECT_EQ(parent.Changes(), 1);
    EXPECT_TRUE(PumpUntil([&] { return parent.Changes() == 2; }));
    EXPECT_EQ(WindowText(edit), "3.00");
    EXPECT_FALSE(ui::KillTimer(edit, 1));
}

// Steps are counted from the press point at y = 15, not from the previous move: y = 5 is 10 pixels
// and one step, y = -25 is 40 pixels and four steps, so 5.00 becomes 9.00. Returning to the press
// point therefore restores 5.00.
TEST_F(NumericEditTest, VerticalDragStepsEveryTenPixels) {
    Start(1.0f, controls::kQeNoLimit, controls::kQeNoLimit, 0, 5.0f);
    // Takes the focus away so that the press arrives at an edit that is not active yet.
    SetFocus(other);
    test::SendMouse(edit, test::kLeftDown, 2, 15, 0);
    test::SendMouse(edit, test::kMouseMove, 60, 6, MK_LBUTTON);  // 9 pixels: selects text only
    int a = 0, b = 0;
    edit.GetSel(&a, &b);
    EXPECT_EQ(WindowText(edit), "5.00");
    EXPECT_LT(a, b);
    EXPECT_EQ(parent.Changes(), 0);
    test::SendMouse(edit, test::kMouseMove, 60, 5, MK_LBUTTON);  // 10 pixels: one step
    EXPECT_EQ(WindowText(edit), "6.00");
    // Unlike the arrow keys, whose value follows at focus loss, a drag step updates the value
    // together with the text.
    EXPECT_FLOAT_EQ(edit.GetValue(), 6.0f);
    EXPECT_EQ(parent.Changes(), 1);
    EXPECT_FALSE(edit.StateBits() & 2);
    test::SendMouse(edit, test::kMouseMove, 60, -25, MK_LBUTTON);  // 40 pixels
    EXPECT_EQ(WindowText(edit), "9.00");
    test::SendMouse(edit, test::kMouseMove, 2, 15, MK_LBUTTON);  // back at the press point
    EXPECT_EQ(WindowText(edit), "5.00");
    test::SendMouse(edit, test::kLeftUp, 2, 15, 0);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(NumericEditTest, SetValueAndFormat) {
    edit.SetRange(1.0f, controls::kQeNoLimit, controls::kQeNoLimit, 0);
    // A format needs exactly one float conversion and a limited length. A refused one leaves the
    // current format in place, which the GetFormat check confirms; a doubled percent sign is
    // literal text and does not count as a conversion.
    EXPECT_FALSE(edit.SetFormat("%s"));
    EXPECT_FALSE(edit.SetFormat("%f %f"));
    EXPECT_FALSE(edit.SetFormat("%d"));
    EXPECT_FALSE(edit.SetFormat("%.1f and far too long"));
    EXPECT_STREQ(edit.GetFormat(), "%.2f");
    ASSERT_TRUE(edit.SetFormat("%.1f dB 100%%"));
    edit.SetValue(1.5f);
    EXPECT_EQ(WindowText(edit), "1.5 dB 100%");
    // The second argument replaces the formatted text on display, while GetValue still returns the
    // number.
    edit.SetValue(2.0f, "two");
    EXPECT_EQ(WindowText(edit), "two");
    EXPECT_FLOAT_EQ(edit.GetValue(), 2.0f);
}

// While idle the edit shows its custom text without a border. Hovering or having the focus brings
// the border, and the focus also swaps "2 ms" for the formatted value "2.00".
TEST_F(NumericEditTest, HotTrackingShowsBorderOnlyWhenHoveredOrFocused) {
    edit.SetRange(1.0f, controls::kQeNoLimit, controls::kQeNoLimit, controls::kQeHotTrack);
    edit.SetValue(2.0f, "2 ms");
    SetFocus(other);
    PumpPendingMessages();
    const COLORREF dialog = RGB(200, 210, 220);
    EXPECT_EQ(PixelAt(edit, 0, 0), dialog);   // no border
    EXPECT_EQ(PixelAt(edit, 50, 2), dialog);  // blends into the dialog: the scheme's colour
    WriteArtifact("numeric_edit_hot_idle.png", edit);

    test::SendMouse(edit, test::kMouseMove, 20, 10, 0);
    EXPECT_TRUE(edit.StateBits() & 1);
    // The capture keeps mouse moves coming to the edit once the pointer is outside, which is how
    // it learns that hovering has ended.
    EXPECT_EQ(GetCapture(), edit.Handle());
    EXPECT_EQ(PixelAt(edit, 0, 0), RGB(122, 122, 122));
    // x = 200 lies beyond the 100 pixel width, so this move ends the hover state and releases the
    // capture.
    test::SendMouse(edit, test::kMouseMove, 200, 10, 0);  // left the edit
    EXPECT_FALSE(edit.StateBits() & 1);
    EXPECT_EQ(GetCapture(), nullptr);

    SetFocus(edit);
    PumpPendingMessages();
    EXPECT_EQ(WindowText(edit), "2.00");  // the value, formatted, while active
    EXPECT_EQ(PixelAt(edit, 0, 0), RGB(122, 122, 122));
    EXPECT_EQ(PixelAt(edit, 90, 3), RGB(255, 255, 255));
    WriteArtifact("numeric_edit_hot_active.png", edit);
}

// ---- time-code edit -----------------------------------------------------------------

class TimeCodeEditTest : public ::testing::Test {
protected:
    Parent parent;
    Window other;
    // Held by pointer so that a test can destroy the edit midway and look at the history
    // afterwards.
    std::unique_ptr<CSmpteEdit> edit = std::make_unique<CSmpteEdit>();
    ProjektInfo pi{};

    void SetUp() override {
        // The history belongs to the class and outlives each edit, so values left by an earlier
        // test would otherwise upset the counts.
        CSmpteEdit::ClearHistory();
        ASSERT_TRUE(parent.Create("dialog", WS_VISIBLE, RECT{100, 100, 400, 260}, nullptr));
        ASSERT_TRUE(edit->CreateEdit("", 0, RECT{10, 10, 160, 32}, parent, kId));
        ASSERT_TRUE(other.Create("", WS_CHILD | WS_VISIBLE, RECT{10, 100, 50, 120}, parent, 5));
        // These settings give round sample counts: at 44100 Hz a frame of 1/25 second is 1764
        // samples, and a quarter note at 120 per minute is 22050.
        pi.pi_Rate = 44100;
        pi.pi_TimeSigNum = 4;
        pi.pi_TimeSigDen = 4;
        pi.pi_Tempo = 120.0;
        pi.pi_TicksPerBeat = 384;
    }
    void Start(int32_t unit, int64_t value, uint32_t flags) {
        // Leaving the edit first closes an entry from an earlier round before the unit changes. It
        // also makes the SetFocus below a real gain of focus, which selects the whole text.
        SetFocus(other);
        pi.pi_TimeUnit = unit;
        edit->Init(&pi, value, flags, nullptr);
        SetFocus(edit->Handle());
        PumpPendingMessages();
        parent.codes.clear();
    }
    std::string Text() { return WindowText(edit->Handle()); }
    std::string Selected() {
        int a, b;
        edit->GetSel(&a, &b);
        return Text().substr(size_t(a), size_t(b - a));
    }
};

// With everything selected, digits shift in from the right across the fields: 1, 2, 3 ends as
// 00:00:01:23, which is 44100 + 23 * 1764 samples. The selection stays on the whole text between
// digits.
TEST_F(TimeCodeEditTest, DigitsEnterFromTheRight) {
    Start(kTuSmpte25, 0, 0);
    EXPECT_EQ(Selected(), "00:00:00:00");  // the focus selects everything
    const char* const expected[] = {"00:00:00:01", "00:00:00:12", "00:00:01:23"};
    for (int i = 0; i < 3; ++i) {
        Type(edit->Handle(), std::to_string(i + 1).c_str());
        EXPECT_EQ(Text(), expected[i]);
        EXPECT_EQ(Selected(), expected[i]);
    }
    EXPECT_EQ(parent.Changes(), 3);
    EXPECT_EQ(edit->GetValue(), 44100 + 23 * 1764);

    // A selected field fills from the right and hands on to the next after two digits.
    Key(edit->Handle(), VK_END);
    // End goes to the frames field and Left to the one before it, the seconds.
    Key(edit->Handle(), VK_LEFT);
    EXPECT_EQ(Selected(), "01");
    Type(edit->Handle(), "4");
    EXPECT_EQ(Text(), "00:00:04:23");
    // The second digit completes the field, 04 becoming 45, and the selection moves on to the
    // frames.
    Type(edit->Handle(), "5");
    EXPECT_EQ(Text(), "00:00:45:23");
    EXPECT_EQ(Selected(), "23");
    EXPECT_EQ(edit->GetValue(), 45 * 44100 + 23 * 1764);

    std::string before = Text();
    parent.codes.clear();
    // A refused character changes neither text nor notification count; the log was cleared just
    // before so that earlier changes do not hide one.
    Type(edit->Handle(), "a");  // refused
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(parent.Changes(), 0);
}

TEST_F(TimeCodeEditTest, FreeUnitsTakeSeveralDigitsAtTheCaret) {
    Start(kTuSamples, 1234, 0);
    // The focus selected the whole text, so the first digit replaces the old value and the others
    // follow at the caret.
    Type(edit->Handle(), "500");
    EXPECT_EQ(Text(), "500");
    EXPECT_EQ(edit->GetValue(), 500);
    Start(kTuMilliseconds, 0, 0);
    Type(edit->Handle(), "250");
    EXPECT_EQ(Text(), "250");
}

// End selects the last field and each Left moves one field back, so the lefts column chooses which
// field is stepped. For example, 3 * 22050 samples is beat 4 of bar 1; one Left reaches the beat,
// and Up carries into 002:01:000.
TEST_F(TimeCodeEditTest, SteppingCarriesIntoNeighbouringFields) {
    struct Case {
        int32_t unit;
        int64_t value;
        uint32_t flags;
        int lefts;  // Left presses after End
        UINT vk;
        const char* text;
    };
    const int64_t bar = 4 * 22050;  // 4/4 at 120 quarter notes per minute
    const Case cases[] = {
        {kTuSmpte25, 44100 + 24 * 1764, 0, 0, VK_UP, "00:00:02:00"},   // frames past 24
        {kTuSmpte25, 60 * 44100, 0, 1, VK_DOWN, "00:00:59:00"},        // borrows a minute
        {kTuSmpte25, 0, 0, 0, VK_DOWN, "00:00:00:00"},                 // stops at zero
        {kTuSmpte25, 0, controls::kSeNegative, 0, VK_DOWN, "-00:00:00:01"},
        {kTuBarsBeats, 3 * 22050, 0, 1, VK_UP, "002:01:000"},          // beat past the numerator
        {kTuBarsBeats, 0, 0, 2, VK_DOWN, "001:01:000"},                // bar below 1: position 0
        {kTuBarsBeats, bar, 0, 2, VK_PRIOR, "012:01:000"},
        {kTuHms, 59 * 44100, 0, 0, VK_UP, "00:01:00"},
        {kTuSamples, 1999, 0, 0, VK_UP, "2.000"},                      // carries into the next group
        {kTuSamples, 999, 0, 0, VK_UP, "1000"},                        // the first field grows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " value " << c.value);
        Start(c.unit, c.value, c.flags);
        Key(edit->Handle(), VK_END);
        for (int i = 0; i < c.lefts; ++i) Key(edit->Handle(), VK_LEFT);
        Key(edit->Handle(), c.vk);
        EXPECT_EQ(Text(), c.text);
        // Holds for the row that stops at zero as well: the text stays the same, yet the key still
        // notifies once and marks the edit as modified.
        EXPECT_EQ(parent.Changes(), 1);
        EXPECT_TRUE(edit->Modified());
    }
}

TEST_F(TimeCodeEditTest, ValuesSignsAndRelativeEntries) {
    Start(kTuHms, -5, 0);
    EXPECT_EQ(Text(), "00:00:00");  // negative values need the flag
    // The special value shows an empty edit, but reading it gives 0.
    Start(kTuHms, controls::kSeNoValue, 0);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(edit->GetValue(), 0);
    Start(kTuHms, 0, controls::kSeEmptyAllowed);
    SetWindowText(edit->Handle(), "");
    EXPECT_EQ(edit->GetValue(), 0);
    SetFocus(other);
    EXPECT_EQ(Text(), "");  // stays empty

    Start(kTuHms, 44100, 0);  // base value: one second
    Type(edit->Handle(), "+");
    EXPECT_EQ(Text(), "+00:00:01");
    // The digit goes into the relative amount, so the text happens to look the same. The value is
    // the base of one second plus the entered second, and losing the focus turns the text into the
    // absolute 00:00:02.
    Type(edit->Handle(), "1");
    EXPECT_EQ(Text(), "+00:00:01");
    EXPECT_EQ(edit->GetValue(), 2 * 44100);
    SetFocus(other);
    EXPECT_EQ(Text(), "00:00:02");

    Start(kTuHms, 44100, controls::kSeMinusSubtracts);
    // With this flag the minus sign starts a subtraction from the base: one second less one second
    // gives 0.
    Type(edit->Handle(), "-1");
    EXPECT_EQ(Text(), "-00:00:01");
    EXPECT_EQ(edit->GetValue(), 0);

    Start(kTuHms, 44100, 0);
    Type(edit->Handle(), "-");  // refused without 0x10 or 0x100
    EXPECT_EQ(Text(), "00:00:01");
}

TEST_F(TimeCodeEditTest, EnterEscapeAndUndo) {
    Start(kTuHms, 44100, 0);
    Type(edit->Handle(), "7");
    Key(edit->Handle(), VK_ESCAPE);  // undo: the base value, focus moves on
    EXPECT_EQ(Text(), "00:00:01");
    EXPECT_EQ(GetFocus(), other.Handle());
    EXPECT_TRUE(edit->Flags() & controls::kSeEscapePressed);

    // kSeParentKeys alone lets Enter through to the parent without a change notification. Adding
    // kSeKeysNotify keeps the key in the edit and reports EN_CHANGE instead, so enterSeen stays at
    // 1.
    Start(kTuHms, 44100, controls::kSeParentKeys);
    Key(edit->Handle(), VK_RETURN);
    EXPECT_EQ(parent.enterSeen, 1);  // passed on
    EXPECT_EQ(parent.Changes(), 0);
    Start(kTuHms, 44100, controls::kSeParentKeys | controls::kSeKeysNotify);
    Key(edit->Handle(), VK_RETURN);
    EXPECT_EQ(parent.enterSeen, 1);
    EXPECT_EQ(parent.Changes(), 1);
    EXPECT_TRUE(edit->Flags() & controls::kSeEnterPressed);
}

TEST_F(TimeCodeEditTest, HistoryKeepsTenDistinctValuesAndFeedsTheMenu) {
    // Each round stores its start plus one second, giving 2 to 13 seconds. Ten are kept, newest
    // first, so 2 and 3 drop out, index 0 holds 13 and index 9 holds 4.
    for (int i = 1; i <= 12; ++i) {
        Start(kTuHms, int64_t(i) * 44100, 0);
        Key(edit->Handle(), VK_END);
        Key(edit->Handle(), VK_UP);  // modified: +1 s
        SetFocus(other);
    }
    ASSERT_EQ(CSmpteEdit::HistoryCount(), 10);
    EXPECT_EQ(CSmpteEdit::HistoryValue(0), 13 * 44100);
    EXPECT_EQ(CSmpteEdit::HistoryValue(9), 4 * 44100);
    Start(kTuHms, 5 * 44100, 0);
    Key(edit->Handle(), VK_END);
    Key(edit->Handle(), VK_UP);  // 6 s is already there: the order stays
    SetFocus(other);
    EXPECT_EQ(CSmpteEdit::HistoryValue(0), 13 * 44100);

    Start(kTuHms, 0, 0);
    // The choice is set up before the click, as the menu opens during the mouse input. Offset 2 is
    // the third newest value, 11 seconds.
    test::ChooseNextPopupItem(controls::kSeCmdHistory + 2);
    test::SendMouse(edit->Handle(), test::kRightDown, 20, 10, 0);
    test::SendMouse(edit->Handle(), test::kRightUp, 20, 10, 0);
    EXPECT_EQ(Text(), "00:00:11");
    EXPECT_EQ(edit->GetValue(), 11 * 44100);

    // Three seconds has already dropped out of the history, so if destroying the edit did add it,
    // it would appear at index 0.
    Start(kTuHms, 3 * 44100, 0);
    edit.reset();  // unmodified: nothing added
    EXPECT_EQ(CSmpteEdit::HistoryCount(), 10);
    EXPECT_EQ(CSmpteEdit::HistoryValue(0), 13 * 44100);
}

TEST_F(TimeCodeEditTest, UnitsButtonMenuAndDrag) {
    Start(kTuHms, 2 * 44100, 0);
    test::ChooseNextPopupItem(32884);  // samples
    // The edit is 150 pixels wide, so x = 135 hits the units button near the right edge.
    test::SendMouse(edit->Handle(), test::kLeftDown, 150 - 10 - 5, 10, 0);
    test::SendMouse(edit->Handle(), test::kLeftUp, 150 - 10 - 5, 10, 0);
    EXPECT_EQ(edit->Unit(), kTuSamples);
    // Two seconds are 88200 samples: the position is kept and shown in the new unit. The parent
    // receives both the unit message and one EN_CHANGE.
    EXPECT_EQ(Text(), "88.200");
    EXPECT_EQ(parent.unitChanges, std::vector<WPARAM>{WPARAM(kTuSamples)});
    EXPECT_EQ(parent.Changes(), 1);

    // A drag on the seconds field: one step per 8 pixels upwards.
    Start(kTuHms, 2 * 44100, 0);
    // Character 7 is the last digit of the seconds, so the press at its position selects that
    // field.
    int x = edit->PosFromChar(7);
    test::SendMouse(edit->Handle(), test::kLeftDown, x, 12, 0);
    EXPECT_EQ(Selected(), "02");
    test::SendMouse(edit->Handle(), test::kMouseMove, x, 12 - 17, MK_LBUTTON);
    EXPECT_EQ(Text(), "00:00:04");
    // Steps count from the press point here too: 17 pixels up gave two whole steps, 02 to 04, and
    // 16 pixels below the press gives two steps down from 02, not from 04.
    test::SendMouse(edit->Handle(), test::kMouseMove, x, 12 + 16, MK_LBUTTON);
    EXPECT_EQ(Text(), "00:00:00");
    test::SendMouse(edit->Handle(), test::kLeftUp, x, 12, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(edit->GetValue(), 0);

    // The units button: its face colour at the right edge.
    EXPECT_EQ(PixelAt(edit->Handle(), 150 - 18, 2), RGB(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(PixelAt(edit->Handle(), 0, 0), RGB(122, 122, 122));
    WriteArtifact("time_code_edit.png", edit->Handle());
}

}  // namespace
