/*
 * Implements a slider control drawn from bitmaps or as a plain filled bar, moved by dragging,
 * clicks beside the thumb, double clicks and the wheel. Init must run on an existing window, since
 * it loads the pictures and resizes the window. The value is the stored state; the thumb's
 * position is derived from it through GetTravel and CentreFor, and a drag runs the same mapping
 * backwards. User changes repaint the control and go to the notify window through Notify, while
 * SetPos changes the value silently. Painting goes through a memory bitmap that is rebuilt when
 * the size changes.
 */
#include "controls/Fader.h"

#include "controls/ColorScheme.h"
#include "controls/FaderBitmaps.h"
#include "controls/OwnerDraw.h"
#include "platform/ui/Input.h"

#include <algorithm>

namespace controls {
namespace {

// As the bar's default colour this value means that there is none; Draw then keeps the normal bar
// colour at the default position too.
constexpr COLORREF kNoColor = 0xFFFFFFFFu;

// Empty or inverted rectangles are skipped, so Draw can pass bar parts of zero width without
// testing them.
void Fill(ui::DC* dc, int l, int t, int r, int b, COLORREF color) {
    if (r > l && b > t) FillSolid(dc, RECT{l, t, r, b}, color);
}

}  // namespace

KOR_MESSAGE_MAP(QJ_Fader, ui::Window,
    ui::OnMessage<&QJ_Fader::OnPaint>(WM_PAINT),
    ui::OnMessage<&QJ_Fader::OnEraseBkgnd>(WM_ERASEBKGND),
    ui::OnMessage<&QJ_Fader::OnSize>(WM_SIZE),
    ui::OnMessage<&QJ_Fader::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&QJ_Fader::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&QJ_Fader::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&QJ_Fader::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&QJ_Fader::OnRButtonUp>(WM_RBUTTONUP),
    ui::OnMessage<&QJ_Fader::OnCaptureChanged>(WM_CAPTURECHANGED),
    ui::OnMessage<&QJ_Fader::OnKeyDown>(WM_KEYDOWN),
    ui::OnMessage<&QJ_Fader::OnKeyUp>(WM_KEYUP),
    ui::OnMessage<&QJ_Fader::OnWheelForward>(WM_WHEEL_FORWARD));

QJ_Fader::QJ_Fader() = default;

QJ_Fader::~QJ_Fader() {
    // Our handlers are gone once the base destructor runs: end the window here.
    Destroy();
    FreeBuffer();
}

ui::WindowClass QJ_Fader::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    wc.style = CS_DBLCLKS;
    wc.background = ui::kNoBackground;  // the buffer covers every pixel
    return wc;
}

int QJ_Fader::Init(int id, int maximum, int defaultValue, COLORREF barColor, int value,
                   HWND notify, int thumbImage, int thumbDefaultImage, int backgroundImage,
                   uint32_t style, int overlayImage, COLORREF barColorDefault) {
    m_id = id;
    m_max = maximum;
    m_min = 0;
    m_default = defaultValue;
    m_barColor = barColor;
    m_barColorDefault = barColorDefault;
    m_value = value;
    m_remembered = value;
    m_notify = notify;
    m_style = style;
    m_horizontal = (style & kFaderHorizontal) != 0;
    m_naturalBack = (style & kFaderNaturalBack) != 0;
    m_keepWindowEnabled = (style & kFaderKeepWindowEnabled) ? 1 : 0;

    EnsureFaderBitmapResources();
    const struct {
        int id;
        std::unique_ptr<CDIB>* slot;
    } images[] = {{backgroundImage, &m_back},
                  {thumbImage, &m_thumb},
                  {thumbDefaultImage, &m_thumbDefault},
                  {overlayImage, &m_overlay}};
    for (const auto& img : images) {
        // Id 0 leaves that slot as it was. A picture that fails to load empties its slot and ends
        // Init with 0, before the thumb size is set and m_initDone becomes true; the values taken
        // above stay.
        if (img.id == 0) continue;
        auto dib = std::make_unique<CDIB>();
        if (!dib->LoadResource(img.id)) {
            img.slot->reset();
            return 0;
        }
        RecolorControlBitmap(*dib);
        *img.slot = std::move(dib);
    }

    if (m_back && (style & kFaderSizeToBack)) {
        ui::SetWindowPos(Handle(), nullptr, 0, 0, m_back->Width(), m_back->Height(),
                         SWP_NOMOVE | SWP_NOZORDER);
    } else if (!m_back && (style & kFaderGrabAnywhere)) {
        m_barStyle = true;
        RECT rc = GetClientRect();
        ui::SetWindowPos(Handle(), nullptr, 0, 0, rc.right - rc.left, 10,
                         SWP_NOMOVE | SWP_NOZORDER);
    }

    // A zero thumb size lets the travel run over the full width, so the bar can be completely
    // empty or full. In the other cases the default thumb picture sets the size, also for drawing
    // the normal thumb.
    if (m_horizontal && (style & kFaderGrabAnywhere)) {
        m_thumbW = m_thumbH = 0;
    } else if (m_thumbDefault) {
        m_thumbW = m_thumbDefault->Width();
        m_thumbH = m_thumbDefault->Height();
    } else {
        m_thumbW = m_horizontal ? 30 : 18;
        m_thumbH = m_horizontal ? 18 : 40;
    }
    m_page = 10;
    m_initDone = true;
    return 1;
}

void QJ_Fader::SetRange(int minimum, int maximum) {
    m_min = minimum;
    m_max = maximum;
}

void QJ_Fader::SetDefault(int value) { m_default = value; }

void QJ_Fader::SetThumbSize(int width, int height) {
    m_thumbW = width;
    m_thumbH = height;
}

void QJ_Fader::SetPos(int value) {
    // std::clamp needs its upper bound not to lie below the lower one, hence the inner max for a
    // range given upside down.
    value = std::clamp(value, m_min, std::max(m_min, m_max));
    if (value == m_value) return;
    m_value = value;
    Invalidate(false);
}

void QJ_Fader::Enable(int enabled) {
    // This flag just controls the overlay in Draw; the mouse handlers do not look at it. Input
    // stops because the window itself is disabled, so with kFaderKeepWindowEnabled the fader looks
    // disabled but still reacts.
    m_enabled = enabled ? 1 : 0;
    Invalidate(false);
    UpdateWindow();
    if (!m_keepWindowEnabled) ui::EnableWindow(Handle(), enabled != 0);
    Invalidate(true);
    UpdateWindow();
}

// The thumb's centre can move from half a thumb after the start to half a thumb before the end: a
// vertical fader 240 high with a 40 pixel thumb travels from 20 to 220.
QJ_Fader::Travel QJ_Fader::GetTravel() const {
    RECT rc = GetClientRect();
    int half = m_horizontal ? m_thumbW / 2 : m_thumbH / 2;
    int extent = m_horizontal ? rc.right - rc.left : rc.bottom - rc.top;
    return {half, extent - half};
}

int QJ_Fader::CentreFor(int value) const {
    Travel t = GetTravel();
    // An empty range would divide by zero below.
    if (m_max == m_min) return t.end;
    int64_t span = t.end - t.start;
    int64_t off = m_horizontal ? value - m_min : m_max - value;
    // Vertical faders have the maximum at the top, so their offset counts down from it. With range
    // 0 to 100, travel 20 to 220 and value 75 the centre is 20 + 200 * 25 / 100 = 70. The 64-bit
    // product leaves room for large ranges.
    return t.start + static_cast<int>(span * off / (m_max - m_min));
}

int QJ_Fader::ThumbCentre() const { return CentreFor(m_value); }

RECT QJ_Fader::ThumbRect() const {
    RECT rc = GetClientRect();
    int c = ThumbCentre();
    RECT r;
    if (m_horizontal) {
        r.left = c - m_thumbW / 2;
        r.top = rc.top + (rc.bottom - rc.top - m_thumbH) / 2;
    } else {
        r.left = rc.left + (rc.right - rc.left - m_thumbW) / 2;
        r.top = c - m_thumbH / 2;
    }
    r.right = r.left + m_thumbW;
    r.bottom = r.top + m_thumbH;
    return r;
}

bool QJ_Fader::HitThumb(int x, int y) const {
    RECT r = ThumbRect();
    // Thin thumbs get a few pixels of grace along the travel axis.
    if (m_horizontal && m_thumbW <= 6) { r.left -= 3; r.right += 3; }
    if (!m_horizontal && m_thumbH <= 6) { r.top -= 3; r.bottom += 3; }
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

UINT QJ_Fader::ScrollMessage() const {
    return (m_horizontal && !(m_style & kFaderVerticalMessages)) ? WM_HSCROLL : WM_VSCROLL;
}

void QJ_Fader::Notify(UINT code) {
    const bool h = ScrollMessage() == WM_HSCROLL;
    // Each change is reported twice. The scroll message carries just the low 16 bits of the value,
    // so 70000 arrives as 4464 and -1 as 65535; the fader message after it carries the whole value
    // together with the control's id.
    ui::SendMessage(m_notify, ScrollMessage(),
                    MAKEWPARAM(code, static_cast<uint32_t>(m_value) & 0xFFFF),
                    reinterpret_cast<LPARAM>(Handle()));
    ui::SendMessage(m_notify, h ? WM_FADER_H : WM_FADER_V, static_cast<WPARAM>(m_id),
                    static_cast<LPARAM>(m_value));
}

void QJ_Fader::MoveNotify(int value) {
    // A running drag owns the value, so wheel steps and double clicks are dropped meanwhile. The
    // lower limit is not tested here; Step clamps before it calls.
    if (m_dragging || value > m_max || value == m_value) return;
    m_value = value;
    m_centre = ThumbCentre();
    Invalidate(false);
    Notify(0);
}

void QJ_Fader::Step(int step) {
    int v = std::clamp(m_value + step, m_min, std::max(m_min, m_max));
    if (v != m_value) MoveNotify(v);
}

void QJ_Fader::FreeBuffer() {
    if (m_memDC) {
        // A bitmap cannot be deleted properly while it is selected into a device context, so the
        // original one goes back first.
        if (m_bufferOld) ui::SelectObject(m_memDC, m_bufferOld);
        ui::DeleteDC(m_memDC);
    }
    if (m_buffer) ui::DeleteObject(m_buffer);
    m_memDC = nullptr;
    m_buffer = nullptr;
    m_bufferOld = nullptr;
}

void QJ_Fader::Draw(ui::DC* dc, const RECT& client) {
    const int w = client.right - client.left, h = client.bottom - client.top;
    m_centre = ThumbCentre();
    m_thumbRect = ThumbRect();
    const int defaultCentre = CentreFor(m_default);

    if (!m_barStyle) {
        if (m_back) {
            if (m_naturalBack) {
                Fill(dc, 0, 0, w, h, DialogColor);
                m_back->Draw(dc, 0, 0);
            } else {
                m_back->StretchDraw(dc, 0, 0, w, h, 0, 0, m_back->Width(), m_back->Height());
            }
        } else {
            Fill(dc, 0, 0, w, h, DialogColor);
        }
    } else if (m_horizontal) {
        // The test is on pixels, not on the value: a large range may turn the frame red for
        // several low values.
        const bool red = (m_style & kFaderRedWhenEmpty) && m_centre <= 1;
        const COLORREF frame = red ? RGB(240, 13, 13) : RGB(50, 50, 50);
        Fill(dc, 0, 0, w - 1, 1, frame);
        Fill(dc, 0, h - 1, w - 1, h, frame);
        Fill(dc, 0, 0, 1, h, frame);
        Fill(dc, w - 1, 0, w, h, frame);
        const bool atDefault = m_centre == defaultCentre && m_barColorDefault != kNoColor;
        // Keeps the filled part inside the one-pixel frame. At centre 0 this gives 1, the filled
        // part is empty and the grey part takes the whole inside.
        const int c = std::clamp(m_centre, 1, w - 1);
        Fill(dc, 1, 1, c, h - 1, atDefault ? m_barColorDefault : m_barColor);
        Fill(dc, c, 1, w - 1, h - 1, RGB(190, 190, 190));
        // A black line marks the bar's end, except at the default position and at the far left.
        if (m_centre != defaultCentre && m_centre != 0) Fill(dc, m_centre, 1, m_centre + 1, h - 1, 0);
    }

    // The thumb compares values where the bar above compares pixels, so the default thumb shows at
    // exactly the default value.
    const CDIB* thumb = (m_value == m_default && m_thumbDefault) ? m_thumbDefault.get() : m_thumb.get();
    if (thumb) thumb->DrawKeyed(dc, m_thumbRect.left, m_thumbRect.top, 255);
    if (!m_enabled && m_overlay) m_overlay->DrawKeyed(dc, m_thumbRect.left, m_thumbRect.top, 255);
}

LRESULT QJ_Fader::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    RECT rc = GetClientRect();
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Covers a first paint that comes before any WM_SIZE has built the buffer. If the buffer
    // cannot be made, the control draws straight to the window.
    if (!m_memDC && w > 0 && h > 0) {
        m_memDC = ui::CreateCompatibleDC(dc);
        m_buffer = ui::CreateCompatibleBitmap(dc, w, h);
        if (m_memDC && m_buffer) m_bufferOld = ui::SelectObject(m_memDC, m_buffer);
    }
    if (m_memDC && m_buffer) {
        Draw(m_memDC, rc);
        ui::BitBlt(dc, 0, 0, w, h, m_memDC, 0, 0, SRCCOPY);
    } else {
        Draw(dc, rc);
    }
    ui::EndPaint(Handle(), &ps);
    return 0;
}

LRESULT QJ_Fader::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

LRESULT QJ_Fader::OnSize(WPARAM, LPARAM lParam) {
    FreeBuffer();
    const int w = LOWORD(static_cast<uintptr_t>(lParam)), h = HIWORD(static_cast<uintptr_t>(lParam));
    if (w > 0 && h > 0) {
        ui::DC* dc = ui::GetDC(Handle());
        if (dc) {
            m_memDC = ui::CreateCompatibleDC(dc);
            m_buffer = ui::CreateCompatibleBitmap(dc, w, h);
            if (m_memDC && m_buffer) m_bufferOld = ui::SelectObject(m_memDC, m_buffer);
            ui::ReleaseDC(Handle(), dc);
        }
    }
    Invalidate(false);
    return 0;
}

LRESULT QJ_Fader::OnLButtonDown(WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if ((m_style & kFaderGrabAnywhere) || HitThumb(x, y)) {
        ui::SetCapture(Handle());
        m_lastX = x;
        m_lastY = y;
        // The drag starts from the thumb's centre, not from the pointer, so grabbing the control
        // off-centre does not make the value jump.
        m_accum = ThumbCentre();
        m_dragging = true;
        return 0;
    }
    const int step = (wParam & MK_SHIFT) ? 1 : m_page;
    const int p = m_horizontal ? x : y;
    const int half = (m_horizontal ? m_thumbW : m_thumbH) / 2;
    const int c = ThumbCentre();
    // A click beside the thumb moves the value one step towards the pointer. On a vertical fader a
    // click below the thumb lowers it, because the minimum is at the bottom.
    if (p > c + half)
        Step(m_horizontal ? step : -step);
    else if (p < c - half)
        Step(m_horizontal ? -step : step);
    return 0;
}

LRESULT QJ_Fader::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    if (!m_dragging) return 0;
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    double delta;
    if (m_horizontal) {
        delta = x - m_lastX;
        // On a horizontal fader that can be grabbed anywhere, moving up counts like moving right:
        // 5 pixels right and 3 up add 8.
        if (m_style & kFaderGrabAnywhere) delta += m_lastY - y;
    } else {
        delta = y - m_lastY;
    }
    m_lastX = x;
    m_lastY = y;
    if (wParam & MK_SHIFT) delta *= 0.1;
    // The sum is left unclamped. A pointer dragged 30 pixels past the end has to come back those
    // 30 before the thumb moves again, and the codes 6 and 7 below depend on this overshoot.
    m_accum += delta;

    const Travel t = GetTravel();
    const int centre = std::clamp(static_cast<int>(m_accum), t.start, std::max(t.start, t.end));
    if (t.end == t.start) {
        m_value = m_max;
    } else {
        // Multiplied before divided: a pixel that stands for a whole number of steps gives it
        // exactly, not one less.
        const double moved = static_cast<double>(m_max - m_min) * (centre - t.start) / (t.end - t.start);
        // The inverse of CentreFor: with range 0 to 100, travel 20 to 220 and centre 70, moved is
        // 100 * 50 / 200 = 25, and a vertical fader gets 100 - 25 = 75.
        if (m_horizontal)
            m_value = m_min + static_cast<int>(moved);
        else
            m_value = std::clamp(static_cast<int>(m_max - moved), m_min, std::max(m_min, m_max));
    }
    m_centre = centre;
    Invalidate(false);
    if (m_style & kFaderRepaintNow) UpdateWindow();

    UINT code = 0;
    if (m_accum > t.end) code = 6;
    else if (m_accum < t.start) code = 7;
    // Sent for each mouse move of a drag, even when the value stayed the same.
    Notify(code);
    return 0;
}

LRESULT QJ_Fader::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
    if (!m_dragging) return 0;
    ui::ReleaseCapture();
    HWND parent = ui::GetParent(Handle());
    // The end of a drag is reported to the parent, whereas Notify uses the window given to Init;
    // the two may differ.
    ui::SendMessage(parent, ScrollMessage(),
                    MAKEWPARAM(SB_THUMBPOSITION, static_cast<uint32_t>(m_value) & 0xFFFF),
                    reinterpret_cast<LPARAM>(Handle()));
    ui::PostMessage(parent, WM_LBUTTONUP, wParam, lParam);
    m_dragging = false;
    return 0;
}

LRESULT QJ_Fader::OnLButtonDblClk(WPARAM wParam, LPARAM lParam) {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (!(m_style & kFaderGrabAnywhere) && !HitThumb(x, y)) return 0;
    // Double clicks switch between the default and the last other value: from 30 with default 100
    // the first goes to 100 and remembers 30, the next returns to 30.
    if (m_value == m_default) {
        MoveNotify(m_remembered);
    } else {
        m_remembered = m_value;
        MoveNotify(m_default);
    }
    ui::PostMessage(ui::GetParent(Handle()), WM_LBUTTONDBLCLK, wParam, lParam);
    return 0;
}

LRESULT QJ_Fader::OnRButtonUp(WPARAM, LPARAM) {
    ui::SendMessage(ui::GetParent(Handle()), WM_CONTROL_RCLICK, static_cast<WPARAM>(m_id),
                    static_cast<LPARAM>(m_value));
    return 0;
}

LRESULT QJ_Fader::OnCaptureChanged(WPARAM, LPARAM) {
    // Also reached when another window takes the capture in mid-drag. The value stays where the
    // drag had brought it.
    m_dragging = false;
    return 0;
}

LRESULT QJ_Fader::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    if (lParam & KF_PREVDOWN_BIT) return 0;  // auto-repeat: only the first press counts
    ui::SendMessage(ui::GetParent(Handle()), WM_KEYDOWN, wParam, lParam);
    return Default();
}

LRESULT QJ_Fader::OnKeyUp(WPARAM wParam, LPARAM lParam) {
    ui::SendMessage(ui::GetParent(Handle()), WM_KEYUP, wParam, lParam);
    return Default();
}

int ForwardedWheelStep(WPARAM wParam) {
    // The wheel distance is expected in the low word here, and the cast restores its sign: 0xFF88
    // becomes -120. Only the direction counts, so a larger turn in one message still gives a
    // single step.
    const int delta = static_cast<int16_t>(LOWORD(wParam));
    const int step = (ui::GetKeyState(VK_SHIFT) < 0) ? 1 : 10;
    return delta > 0 ? step : delta < 0 ? -step : 0;
}

LRESULT QJ_Fader::OnWheelForward(WPARAM wParam, LPARAM) {
    if (const int step = ForwardedWheelStep(wParam)) Step(step);
    return 1;
}

}  // namespace controls
