/*
 * Runs an edit box for one float that can be typed, stepped by keys or wheel, or dragged. Keys and
 * wheel take the number from the shown text, clamp and step it, write it back and notify; a drag
 * works from the text saved at the press. value_ is updated by SetValue, a drag or the loss of
 * focus, so in between the text may be newer than value_. Notifications go out at once or through
 * a timer that each further change restarts. With hot tracking, mouse capture and the state bits
 * decide when border and background show.
 */
#include "controls/NumericEdit.h"

#include "controls/ColorScheme.h"
#include "controls/Fader.h"  // WM_WHEEL_FORWARD
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace controls {

namespace {

constexpr uintptr_t kNotifyTimer = 1;
constexpr uint32_t kNotifyDelayMs = 50;

// The text's leading number; false when none parses. Independent of the C locale, which
// the toolkit sets from the environment.
bool ScanFloat(const char* s, float* out) {
    while (*s == ' ' || *s == '\t') ++s;
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over
    // first.
    if (*s == '+') ++s;
    const char* end = s + std::strlen(s);
    auto [p, ec] = std::from_chars(s, end, *out);
    // Text after the number is ignored: "12.5 dB" gives 12.5.
    return ec == std::errc() && p != s;
}

// One double conversion (e, f, g or a) with flags, width and precision; "%%" anywhere.
bool IsFloatFormat(const char* f) {
    // 19 characters and the terminator just fill format_.
    if (!f || std::strlen(f) > 19) return false;
    int conversions = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == 'l') ++p;
        // The end of the string is tested first because strchr also finds the terminating zero and
        // would accept a lone "%".
        if (!*p || !std::strchr("eEfFgGaA", *p)) return false;
        ++conversions;
    }
    // snprintf is given exactly one double, so "%.2f dB" passes while "%d" and "%f %f" are
    // refused.
    return conversions == 1;
}

bool CtrlDown() { return ui::GetKeyState(VK_CONTROL) < 0; }
bool ShiftDown() { return ui::GetKeyState(VK_SHIFT) < 0; }

}  // namespace

XQEdit::XQEdit() = default;

// The timer goes while the handle is still valid. Destroying the window here, not in a base
// destructor, lets its last messages still reach this class's WindowProc.
XQEdit::~XQEdit() {
    if (timer_ && Handle()) ui::KillTimer(Handle(), timer_);
    Destroy();
}

// The maximum comes before the minimum. A drag in progress ends, but the current value is not
// clamped until the next step, drag or loss of focus.
void XQEdit::SetRange(float step, float maximum, float minimum, uint32_t flags) {
    step_ = step;
    maximum_ = maximum;
    minimum_ = minimum;
    flags_ = flags;
    buttonHeld_ = false;
    if (flags & kQeHotTrack) hotTracking_ = true;
    Redraw();
}

bool XQEdit::SetFormat(const char* format) {
    if (!IsFloatFormat(format)) return false;
    std::snprintf(format_, sizeof format_, "%s", format);
    return true;
}

// The value is stored as given, without clamping; before the window exists nothing else happens.
void XQEdit::SetValue(float value, const char* text) {
    value_ = value;
    if (!Handle()) return;
    if ((hotTracking_ && active_) || !text) ShowText(Format(value));
    else ShowText(text);
}

// Each side is checked on its own unless it is open. With limits 0 and 10, 12 becomes 10 and -3
// becomes 0.
float XQEdit::Clamp(float v) const {
    if (minimum_ != kQeNoLimit && v <= minimum_) v = minimum_;
    if (maximum_ != kQeNoLimit && v >= maximum_) v = maximum_;
    return v;
}

// Ctrl wins when both keys are down. A step of 0.5 becomes 5 with Ctrl and 0.05 with Shift.
float XQEdit::StepWithModifiers() const {
    if (CtrlDown()) return step_ * float(ctrlFactor_);
    if (ShiftDown()) return step_ / float(shiftDivisor_);
    return step_;
}

std::string XQEdit::Format(float v) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, format_, double(v));  // checked by SetFormat
    // Under some C locales snprintf writes 1,50, which ScanFloat would read as 1, so the separator
    // is turned back into a point.
    const char point = std::localeconv()->decimal_point[0];
    if (point != '.')
        for (char& c : buf)
            if (c == point) c = '.';
    return buf;
}

void XQEdit::ShowText(const std::string& s) { SetTextQuiet(s); }

// Unreadable text counts as 0. Clamping before the step makes the key act at once: with a maximum
// of 10, typed 50 and a step down of 1 give 9.
void XQEdit::StepBy(float amount, bool increase) {
    float v = 0.0f;
    if (!ScanFloat(Text().c_str(), &v)) v = 0.0f;
    v = Clamp(v);
    if (increase) {
        v += amount;
        if (maximum_ != kQeNoLimit && v >= maximum_) v = maximum_;
    } else {
        v -= amount;
        if (minimum_ != kQeNoLimit && v <= minimum_) v = minimum_;
    }
    ShowText(Format(v));
    NotifyChange();
}

void XQEdit::NotifyChange() {
    if (flags_ & kQeDelayed) {
        // Setting the same timer id again restarts the wait, so a burst of changes ends in one
        // notification.
        timer_ = ui::SetTimer(Handle(), kNotifyTimer, kNotifyDelayMs);
        return;
    }
    SendChange();
}

void XQEdit::SendChange() {
    HWND h = Handle();
    NotifyParent(EN_CHANGE);
    // The parent's handler may destroy the edit during EN_CHANGE, so the handle was taken
    // beforehand and is checked here.
    if ((flags_ & kQeKillFocus) && ui::IsWindow(h)) NotifyParent(EN_KILLFOCUS);
}

COLORREF XQEdit::BackColor() const {
    if (!hotTracking_) return WindowColor;
    return active_ ? RGB(255, 255, 255) : DialogColor;
}

bool XQEdit::BorderShown() const { return !hotTracking_ || (state_ & 1) || active_; }

// Bit 0x10 repeats the result of BorderShown for readers of StateBits, so call this after changing
// bit 1 or active_.
void XQEdit::UpdateBorder() {
    if (BorderShown()) state_ |= 0x10;
    else state_ &= ~0x10u;
    Redraw();
}

bool XQEdit::PreTranslateMessage(MSG& msg) {
    if (msg.hwnd != Handle()) return false;
    if (msg.message == WM_CHAR) {
        // Lets a typed decimal comma work, since ScanFloat knows only the point. The changed
        // message then goes on as usual.
        if (msg.wParam == ',') msg.wParam = '.';
        return false;
    }
    if (msg.message != WM_KEYDOWN) return false;
    switch (msg.wParam) {
    case VK_RETURN:
    case VK_ESCAPE:
        // The bit is set even when the key is passed on, and it stays until SetRange replaces the
        // flags.
        flags_ |= msg.wParam == VK_RETURN ? kQeEnterPressed : kQeEscapePressed;
        if (!(flags_ & kQeEnterEscape)) return false;
        // A waiting notification is dropped first, so the key and the earlier change lead to one
        // notification, not two.
        if (timer_) {
            ui::KillTimer(Handle(), timer_);
            timer_ = 0;
        }
        NotifyChange();
        return true;
    case VK_UP: StepBy(StepWithModifiers(), true); return true;
    case VK_DOWN: StepBy(StepWithModifiers(), false); return true;
    // The page keys take the large step whatever modifier is held.
    case VK_PRIOR: StepBy(step_ * float(ctrlFactor_), true); return true;
    case VK_NEXT: StepBy(step_ * float(ctrlFactor_), false); return true;
    case VK_HOME:
    case VK_END: {
        // Ctrl+Home goes to the maximum and Ctrl+End to the minimum. Without Ctrl, or with that
        // side open, the key keeps its caret function.
        float limit = msg.wParam == VK_HOME ? maximum_ : minimum_;
        if (!CtrlDown() || limit == kQeNoLimit) return false;
        ShowText(Format(limit));
        NotifyChange();
        return true;
    }
    default:
        return false;
    }
}

LRESULT XQEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND h = Handle();
    switch (message) {
    case WM_SETFOCUS:
        EditDefault(message, wParam, lParam);
        state_ |= 1;
        active_ = 1;
        UpdateBorder();
        // A text given to SetValue for display is replaced by the plain number for editing.
        if (hotTracking_) ShowText(Format(value_));
        return 0;
    case WM_KILLFOCUS: {
        if (hotTracking_) {
            active_ = 0;
            state_ &= ~1u;
            UpdateBorder();
        }
        float v = value_;
        // Text that doesn't parse leaves the last value in force. A readable number within the
        // limits stays as typed; only a clamped one is rewritten.
        if (!ScanFloat(Text().c_str(), &v)) v = value_;
        float c = Clamp(v);
        value_ = c;
        if (c != v) {
            ShowText(Format(c));
            SetSel(0, 0);
        }
        return EditDefault(message, wParam, lParam);
    }
    case WM_LBUTTONDOWN:
        EditDefault(message, wParam, lParam);
        // Default handling can run code of the parent, which may have destroyed the window.
        if (!ui::IsWindow(h)) return 0;
        press_ = last_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ui::SetCapture(h);
        buttonHeld_ = true;
        active_ = 1;
        state_ |= 2;
        // The drag measures from this text, so rounding in the shown value doesn't add up from
        // move to move.
        textAtPress_ = Text();
        ui::SetCursor(LoadProgramCursor(CtrlDown() ? 466 : ShiftDown() ? 467 : 207));
        return 0;
    case WM_MOUSEMOVE: {
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (buttonHeld_ && active_) {
            last_ = POINT{x, y};
            // Ten pixels make a step and up is positive: pressed at y = 200 and now at 165 gives
            // 3. Division truncates, so less than 10 pixels either way gives 0.
            int steps = (press_.y - y) / 10;
            float base = value_;
            if (!ScanFloat(textAtPress_.c_str(), &base)) base = value_;
            base = Clamp(base);
            // The modifiers are read on each move, so pressing Ctrl halfway rescales the whole
            // distance from the press.
            value_ = Clamp(base + float(steps) * StepWithModifiers());
            std::string s = Format(value_);
            // Comparing the texts avoids notifying again for moves that leave the shown number
            // alone.
            if (s != Text()) {
                state_ &= ~2u;
                selecting_ = false;
                ShowText(s);
                NotifyChange();
            }
            // Until the drag changes the text, moves still go to the edit and select characters.
            if (state_ & 2) return EditDefault(message, wParam, lParam);
            return 0;
        }
        if (hotTracking_) {
            RECT rc = GetClientRect();
            bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
            if (ui::GetCapture() != h) {
                state_ |= 1;
                // Capture is what lets the edit notice the mouse leaving; without it no moves from
                // outside would arrive.
                ui::SetCapture(h);
                UpdateBorder();
            } else if (!(wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) && !inside) {
                state_ &= ~1u;
                UpdateBorder();
                ui::ReleaseCapture();
            }
        }
        return EditDefault(message, wParam, lParam);
    }
    case WM_LBUTTONUP:
        EditDefault(message, wParam, lParam);
        if (buttonHeld_) {
            // A hot edit keeps the capture, as it still has to see the mouse leave.
            if (!(hotTracking_ && (state_ & 1)) && ui::GetCapture() == h) ui::ReleaseCapture();
            buttonHeld_ = false;
        }
        ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_IBEAM));
        return 0;
    case WM_CAPTURECHANGED:
        EditDefault(message, wParam, lParam);
        // lParam is the window that gains the capture, so taking it again ourselves is no loss and
        // doesn't end the drag.
        if (reinterpret_cast<HWND>(lParam) != h) {
            buttonHeld_ = false;
            if (state_ & 1) {
                state_ &= ~1u;
                UpdateBorder();
            }
        }
        return 0;
    case WM_SETCURSOR:
        if (buttonHeld_) {
            ui::SetCursor(LoadProgramCursor(CtrlDown() ? 466 : ShiftDown() ? 467 : 207));
            return 1;
        }
        return EditDefault(message, wParam, lParam);
    case WM_MOUSEWHEEL:
    case WM_WHEEL_FORWARD: {
        // The forwarded form has the delta in the low word, and the cast restores its sign: 0xFF88
        // is -120. Only the sign is used below, so one message makes one step.
        int delta = message == WM_MOUSEWHEEL ? GET_WHEEL_DELTA_WPARAM(wParam) : int16_t(LOWORD(wParam));
        if (delta > 0) StepBy(StepWithModifiers(), true);
        else if (delta < 0) StepBy(StepWithModifiers(), false);
        return 1;
    }
    case WM_TIMER:
        if (wParam == kNotifyTimer) {
            ui::KillTimer(h, kNotifyTimer);
            // Timer and field are cleared before notifying, so a change made in the parent's
            // handler can start a new wait.
            timer_ = 0;
            SendChange();
            return 0;
        }
        return EditDefault(message, wParam, lParam);
    default:
        return EditBase::WindowProc(message, wParam, lParam);
    }
}

}  // namespace controls
