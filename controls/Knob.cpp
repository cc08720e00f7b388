/*
 * Turns mouse, timer and wheel input into a bounded value and draws it as a pointer over a face.
 * Setup or SetupFromPicture supplies the range, the notify window and the style bits that the
 * handlers test. A left press takes the capture and starts either a drag, followed by OnMouseMove,
 * or timed corner steps; losing the capture ends both. User changes go through Notify and an
 * invalidation, and OnPaint derives the pointer from m_value.
 */
#include "controls/Knob.h"

#include "controls/DIB.h"
#include "controls/OwnerDraw.h"
#include "controls/SkinSurface.h"
#include "controls/services/SkinService.h"
#include "core/FileNames.h"
#include "core/UserServices.h"
#include "platform/ui/Input.h"
#include "platform/ui/Timer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace controls {
namespace {

constexpr double kPi = 3.14159265358979323846;

// One last mouse point serves every knob: a press stores it, moves update it.
POINT g_LastPoint{0, 0};

// Read again on each call, so a changed setting applies from the next mouse move.
bool AngularSwitchedOff() { return (GetSettingInt("Factors", "Flags5", 0) & 0x200) != 0; }

}  // namespace

KOR_MESSAGE_MAP(CVujKnob, ui::Window,
    ui::OnMessage<&CVujKnob::OnPaint>(WM_PAINT),
    ui::OnMessage<&CVujKnob::OnEraseBkgnd>(WM_ERASEBKGND),
    ui::OnMessage<&CVujKnob::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&CVujKnob::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&CVujKnob::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&CVujKnob::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&CVujKnob::OnRButtonDown>(WM_RBUTTONDOWN),
    ui::OnMessage<&CVujKnob::OnRButtonUp>(WM_RBUTTONUP),
    ui::OnMessage<&CVujKnob::OnCaptureChanged>(WM_CAPTURECHANGED),
    ui::OnMessage<&CVujKnob::OnKillFocus>(WM_KILLFOCUS),
    ui::OnMessage<&CVujKnob::OnTimer>(WM_TIMER),
    ui::OnMessage<&CVujKnob::OnWheelForward>(WM_WHEEL_FORWARD));

CVujKnob::CVujKnob() : m_face(std::make_unique<CDIB>()) {}

CVujKnob::~CVujKnob() { Destroy(); }

ui::WindowClass CVujKnob::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    wc.style = CS_DBLCLKS;
    wc.background = ui::kNoBackground;
    return wc;
}

// Stores the value unclamped and requests no repaint. Step and OnMouseMove clamp at the next
// change, and PointerAngle clamps for drawing.
void CVujKnob::Setup(int id, int16_t maximum, int16_t special, COLORREF faceKey, int value, HWND notify,
                     uint32_t style) {
    m_id = id;
    m_max = maximum;
    m_special = special;
    m_faceKey = faceKey;
    m_value = value;
    m_remembered = value;
    m_notify = notify;
    m_style = style;
}

void CVujKnob::SetupFromPicture(int id, int16_t maximum, int16_t special, const CDIB* picture, int value,
                                HWND notify, uint32_t style, int left, int top, int right, int bottom) {
    Setup(id, maximum, special, kKnobFaceKey, value, notify, style);
    if (!picture) return;
    if (left == right || top == bottom) {
        left = 0;
        top = 0;
        right = picture->Width();
        bottom = picture->Height();
    }
    CopyPictureRect(m_face.get(), picture, left, top, right, bottom);
}

void CVujKnob::SetupFromPicture(int id, int16_t maximum, int16_t special, const CDIB* picture, int value,
                                HWND notify, uint32_t style, const RECT& rect) {
    SetupFromPicture(id, maximum, special, picture, value, notify, style, rect.left, rect.top, rect.right,
                     rect.bottom);
}

void CVujKnob::SetPos(int16_t value) {
    m_value = value;
    Invalidate(true);
}

void CVujKnob::Enable(int enabled) {
    m_enabled = enabled ? 1 : 0;
    // If the window stays enabled it still receives mouse messages; m_enabled then makes the
    // left-button handlers ignore them, while right clicks are still reported.
    if (!(m_style & kKnobKeepWindowEnabled)) ui::EnableWindow(Handle(), enabled != 0);
    Invalidate(true);
    UpdateWindow();
}

// The maximum must be above 0 because OnMouseMove divides by it in this mode.
bool CVujKnob::AngularMode() const {
    return (m_style & kKnobAngular) && m_max > 0 && !AngularSwitchedOff();
}

void CVujKnob::Notify() {
    if (!m_notify) {
        ShowMessage("Parent==0", kMbOk);
        return;
    }
    // Sent, not posted, so the owner has handled the change before the caller goes on; a SetPos
    // made in reply is what gets drawn.
    ui::SendMessage(m_notify, WM_KNOB_CHANGED, WPARAM(m_id), LPARAM(m_value));
}

void CVujKnob::Repaint() {
    Invalidate(true);
    if (m_style & kKnobRepaintNow) UpdateWindow();
}

// An endless knob wraps by m_max: with maximum 100, 2 - 5 becomes 97 and 100 + 1 becomes 1, while
// 100 itself stays. The m_max test keeps the loops from running forever at 0, and max(0, m_max)
// keeps the clamp bounds in order for a negative maximum.
void CVujKnob::Step(int amount) {
    m_value += amount;
    if ((m_style & kKnobEndless) && m_max > 0) {
        while (m_value < 0) m_value += m_max;
        while (m_value > m_max) m_value -= m_max;
    }
    m_value = std::clamp(m_value, 0, std::max(0, m_max));
    Notify();
    Invalidate(true);
}

LRESULT CVujKnob::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT CVujKnob::OnLButtonDown(WPARAM, LPARAM lParam) {
    if (!m_enabled) return 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    g_LastPoint = POINT{x, y};
    // Values within 1 of m_special aren't remembered, so a double-click there can return to the
    // last value set elsewhere.
    if (std::abs(m_value - m_special) > 1) m_remembered = m_value;
    ui::SetCapture(Handle());
    if (m_style & kKnobCornerSteps) {
        const RECT rc = GetClientRect();
        // Below the 45-degree lines through the points 18 pixels above the bottom corners.
        const int up = y - (rc.bottom - 18);
        // In a 40 by 40 client area a press at y = 38 gives up = 16: x = 5 steps down, x = 30
        // steps up, and x = 20 starts a drag.
        int dir = 0;
        if (x - rc.left < up) dir = -1;
        else if (rc.right - x < up) dir = 1;
        if (dir) {
            // The first repeat comes after 400 ms. OnTimer then clamps the interval to 100 and
            // shortens it by 1 ms per step down to 10, so holding the button speeds up.
            m_stepInterval = 400;
            m_stepDir = int8_t(dir);
            Step(dir);
            ui::SetTimer(Handle(), uintptr_t(m_id), uint32_t(m_stepInterval));
            return 0;
        }
    }
    m_dragging = 1;
    m_phase = 1;
    return 0;
}

LRESULT CVujKnob::OnTimer(WPARAM wParam, LPARAM) {
    if (wParam != WPARAM(m_id)) return 0;
    Step(m_stepDir);
    m_stepInterval = std::clamp(m_stepInterval - 1, 10, 100);
    ui::SetTimer(Handle(), uintptr_t(m_id), uint32_t(m_stepInterval));
    return 0;
}

LRESULT CVujKnob::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    if (!m_enabled || !m_dragging || !(wParam & MK_LBUTTON)) return 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const RECT rc = GetClientRect();
    const int half = (rc.bottom - rc.top) / 2;
    const bool endless = (m_style & kKnobEndless) != 0;
    if (AngularMode()) {
        if (m_phase == 1) {
            // Start on the pointer tip, so the knob does not jump to where it was grabbed.
            const double h = double(m_value) / m_max;
            // Counterclockwise angle from the right, as cos and sin expect. On the 300-degree
            // knob, 0 lies at 240 degrees, the middle at 90 and the maximum at -60; the endless
            // one starts and ends at the bottom.
            const double angle = endless ? (3 - 4 * h) * kPi / 2 : (4 - 5 * h) * kPi / 3;
            const double r = half - 1;
            POINT tip{rc.left + half + int(r * std::cos(angle)), rc.top + half - int(r * std::sin(angle))};
            ui::ClientToScreen(Handle(), &tip);
            ui::SetCursorPos(tip.x, tip.y);
            m_phase = 2;
            return 0;
        }
        if (m_phase == 2) {  // the move that placing the cursor caused
            m_phase = 0;
            return 0;
        }
        const int dx = x - half - rc.left;
        const int dy = y - rc.top - half;
        // Clockwise angle from straight up, so up gives f = 0.5. Pointing right gives 0.75 on an
        // endless knob and about 0.8 on the other. In the gap f leaves 0 to 1: at 95 of 100, a
        // mouse just left of the bottom gives about -0.07, and the difference above 0.5 keeps the
        // value.
        const double b = (dx == 0 && dy == 0) ? 0.0 : std::atan2(double(dx), double(-dy));
        const double f = endless ? b / (2 * kPi) + 0.5 : b / (5 * kPi / 3) + 0.5;
        // A 300-degree knob never jumps across the gap at the bottom.
        if (endless || std::fabs(double(m_value) / m_max - f) < 0.5) m_value = int(f * m_max);
    } else {
        // Right and up both raise the value by one per pixel. Shift turns 25 pixels into 2, and
        // Control multiplies by 10.
        int d = (x - g_LastPoint.x) + (g_LastPoint.y - y);
        if (wParam & MK_SHIFT) d = int(d * 0.1);
        if (wParam & MK_CONTROL) d = d * 10;
        m_value += d;
    }
    g_LastPoint = POINT{x, y};
    m_value = std::clamp(m_value, 0, std::max(0, m_max));
    Notify();
    Repaint();
    return 0;
}

LRESULT CVujKnob::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
    if (!m_enabled) return 0;
    // Releasing the capture sends WM_CAPTURECHANGED at once, so OnCaptureChanged has already run
    // when the next line executes.
    ui::ReleaseCapture();
    ui::KillTimer(Handle(), uintptr_t(m_id));
    m_stepInterval = 1000;
    m_dragging = 0;
    // The parent receives the coordinates unchanged, still relative to the knob.
    ui::PostMessage(ui::GetParent(Handle()), WM_LBUTTONUP, wParam, lParam);
    return 0;
}

LRESULT CVujKnob::OnCaptureChanged(WPARAM, LPARAM) {
    ui::KillTimer(Handle(), uintptr_t(m_id));
    m_stepInterval = 1000;
    m_dragging = 0;
    return 0;
}

LRESULT CVujKnob::OnKillFocus(WPARAM, LPARAM) {
    ui::KillTimer(Handle(), uintptr_t(m_id));
    return 0;
}

LRESULT CVujKnob::OnLButtonDblClk(WPARAM wParam, LPARAM lParam) {
    if (!m_enabled) return 0;
    const RECT rc = GetClientRect();
    const int w = rc.right - rc.left;
    const int x = GET_X_LPARAM(lParam) - rc.left;
    // CS_DBLCLKS turns a quick second press into this message. In the outer quarters it is handled
    // as a normal press, so fast corner clicks each count.
    if (x < w / 4 || x >= w - w / 4) return OnLButtonDown(wParam, lParam);
    // With m_special 50 and a value of 80, the first press remembers 80, this sets 50, and the
    // next double-click brings 80 back.
    m_value = std::abs(m_value - m_special) <= 1 ? m_remembered : m_special;
    Notify();
    Invalidate(true);
    ui::PostMessage(ui::GetParent(Handle()), WM_LBUTTONDBLCLK, wParam, lParam);
    return 0;
}

LRESULT CVujKnob::OnRButtonDown(WPARAM, LPARAM) { return 0; }

LRESULT CVujKnob::OnRButtonUp(WPARAM, LPARAM) {
    ui::SendMessage(ui::GetParent(Handle()), WM_CONTROL_RCLICK, WPARAM(m_id), LPARAM(m_value));
    return 0;
}

LRESULT CVujKnob::OnWheelForward(WPARAM wParam, LPARAM) {
    if (const int amount = ForwardedWheelStep(wParam)) Step(amount);
    return 1;
}

// If several pointer bits are set, the first one tested wins; without any, the pointer ends 11
// pixels short of the edge.
int CVujKnob::PointerTrim() const {
    if (m_style & kKnobPointerFull) return 0;
    if (m_style & kKnobPointerMinus3) return 3;
    if (m_style & kKnobPointerMinus6) return 6;
    return 11;
}

// Radians clockwise from straight down. With maximum 100, the value 50 gives 150 + 30 = 180
// degrees, straight up; the added 30 is half the gap at the bottom.
double CVujKnob::PointerAngle() const {
    const bool endless = (m_style & kKnobEndless) != 0;
    // Maximum 0: the pointer rests where the value 0 is shown.
    const int v = std::clamp(m_value, 0, std::max(0, m_max));
    double a = m_max > 0 ? double(v) * (endless ? 360 : 300) / m_max : 0.0;
    if (!endless) a += 30;
    return a * (3.1416 / 180.0);
}

POINT CVujKnob::PointerTip() const {
    const RECT rc = GetClientRect();
    const int c = (rc.right - rc.left) / 2;
    const int len = c - PointerTrim();
    const double a = PointerAngle();
    return POINT{c - int(std::lround(len * std::sin(a))), c + int(std::lround(len * std::cos(a)))};
}

namespace {
void FillBackground(HWND hwnd, ui::DC* dc, const RECT& rc) {
    COLORREF colour = ui::GetWindowBackground(ui::GetParent(hwnd));
    if (colour == ui::kNoBackground) colour = RGB(192, 192, 192);
    FillSolid(dc, rc, colour);
}
}  // namespace

LRESULT CVujKnob::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT rc = GetClientRect();
    POINT c{(rc.right - rc.left) / 2, (rc.right - rc.left) / 2};
    int32_t bw = 0, bh = 0;
    // A skin bitmap that can be drawn takes precedence and moves the pointer's centre to its own
    // middle. Otherwise the copied face is used if the key and picture are there, and last the
    // plain background.
    if (m_skinBitmap && svc::skins::SctrlDrawBitmap(m_skinBitmap, dc, 0, 0, &bw, &bh)) {
        c = POINT{bw / 2, bh / 2};
    } else if (m_faceKey == kKnobFaceKey && m_face->Header()) {
        if (m_style & kKnobTransparentFace) {
            // Keyed pixels show the background; the old pointer must not stay under them.
            FillBackground(Handle(), dc, rc);
            m_face->DrawTransparent(dc, 0, 0, 255);
        } else {
            m_face->Draw(dc, 0, 0);
        }
    } else {
        FillBackground(Handle(), dc, rc);
    }
    if (m_enabled && ui::IsWindowEnabled(Handle())) {
        const int len = c.x - PointerTrim();
        const double a = PointerAngle();
        HPEN pen = ui::CreatePen(PS_SOLID, 2, m_value == m_special ? m_pointerSpecial : m_pointer);
        HPEN old = ui::SelectObject(dc, pen);
        ui::MoveToEx(dc, c.x, c.y, nullptr);
        ui::LineTo(dc, c.x - int(std::lround(len * std::sin(a))), c.y + int(std::lround(len * std::cos(a))));
        // The old pen must be selected again first, as GDI can't delete a pen that is still in use
        // by the DC.
        ui::SelectObject(dc, old);
        ui::DeleteObject(pen);
    }
    ui::EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace controls
