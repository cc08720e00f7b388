/*
 * Runs a bitmap button that tells its parent about presses, clicks and right clicks through
 * WM_COMMAND. Init loads the images and the caption; the mouse handlers then change m_state, the
 * look, and m_toggle, the latched value of toggle buttons, and Draw turns both the state and the
 * images into pixels. The left button counts only while m_leftTracking is set, which goes together
 * with the mouse capture: losing the capture ends the tracking and the auto-repeat. DrawingRect
 * serves both as the hit area and as the area copied to the screen.
 */
#include "controls/UniButton.h"

#include "controls/BeautyDialog.h"
#include "controls/ColorScheme.h"
#include "controls/OwnerDraw.h"
#include "platform/ui/Input.h"
#include "platform/ui/Timer.h"

#include <algorithm>

namespace controls {
namespace {

// The system's sunken edge: two rings, shadow outside, dark shadow inside.
void SunkenEdge(ui::DC* dc, RECT r) {
    const COLORREF tl[2] = {RGB(128, 128, 128), RGB(0, 0, 0)};
    const COLORREF br[2] = {RGB(255, 255, 255), RGB(192, 192, 192)};
    for (int i = 0; i < 2; ++i) {
        SolidLine(dc, r.left, r.top, r.right, r.top, tl[i]);
        SolidLine(dc, r.left, r.top, r.left, r.bottom, tl[i]);
        SolidLine(dc, r.left, r.bottom - 1, r.right, r.bottom - 1, br[i]);
        SolidLine(dc, r.right - 1, r.top, r.right - 1, r.bottom, br[i]);
        // The second ring is drawn one pixel further in; r is a copy, so the caller's rectangle
        // stays as it is.
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
    }
}

}  // namespace

// Shortens the repeat period step by step, with jumps: 151 gives 110, then it falls by 1 to 101,
// jumps to 70, falls to 66, jumps to 45, falls to 26, jumps to 20 and runs down to 0, where it
// stays.
int NextRepeatInterval(int current) {
    int next = current == 151 ? 110 : current - 1;
    if (next == 100) next = 70;
    else if (next == 65) next = 45;
    else if (next == 25) next = 20;
    return std::max(0, next);
}

KOR_MESSAGE_MAP(QJ_UniButton, ui::Window,
    ui::OnMessage<&QJ_UniButton::OnPaint>(WM_PAINT),
    ui::OnMessage<&QJ_UniButton::OnEraseBkgnd>(WM_ERASEBKGND),
    ui::OnMessage<&QJ_UniButton::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&QJ_UniButton::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&QJ_UniButton::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&QJ_UniButton::OnRButtonDown>(WM_RBUTTONDOWN),
    ui::OnMessage<&QJ_UniButton::OnRButtonUp>(WM_RBUTTONUP),
    ui::OnMessage<&QJ_UniButton::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&QJ_UniButton::OnCaptureChanged>(WM_CAPTURECHANGED),
    ui::OnMessage<&QJ_UniButton::OnKillFocus>(WM_KILLFOCUS),
    ui::OnMessage<&QJ_UniButton::OnTimer>(WM_TIMER),
    ui::OnMessage<&QJ_UniButton::OnEnable>(WM_ENABLE),
    ui::OnMessage<&QJ_UniButton::OnSetText>(WM_SETTEXT),
    ui::OnMessage<&QJ_UniButton::OnSetCheck>(BM_SETCHECK),
    ui::OnMessage<&QJ_UniButton::OnGetCheck>(BM_GETCHECK));

QJ_UniButton::QJ_UniButton() = default;

QJ_UniButton::~QJ_UniButton() {
    // The window goes first, since painting selects m_font and a font in use must not be deleted.
    Destroy();
    if (m_font) ui::DeleteObject(m_font);
}

ui::WindowClass QJ_UniButton::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    wc.background = ui::kNoBackground;
    return wc;
}

std::unique_ptr<CDIB> QJ_UniButton::Load(int32_t id, bool recolor, bool* failed) {
    *failed = false;
    // Id 0 means that no image is wanted: the result is null but failed stays false, so callers
    // can tell it from a load error.
    if (!id) return nullptr;
    auto dib = std::make_unique<CDIB>();
    if (!dib->LoadResource(id)) {
        *failed = true;
        return nullptr;
    }
    if (recolor) RecolorControlBitmap(*dib);
    return dib;
}

std::unique_ptr<CDIB> QJ_UniButton::Load(const std::string& name, bool recolor, bool* failed) {
    *failed = false;
    auto dib = std::make_unique<CDIB>();
    if (!dib->LoadResource(name.c_str())) {
        *failed = true;
        return nullptr;
    }
    if (recolor) RecolorControlBitmap(*dib);
    return dib;
}

void QJ_UniButton::Init(const UniButtonParams& p) {
    m_id = p.id;
    m_style = p.style;
    // Bits 0x10 to 0x400 select heights 8 to 14, and the highest set bit wins: 0x40 is bit 2 and
    // gives 10, also when 0x10 is set with it. Without a bit the height is 14.
    m_fontHeight = 14;
    for (int bit = 0; bit < 7; ++bit)
        if (p.style & (0x10u << bit)) m_fontHeight = 8 + bit;
    if (p.style & kUniStateColour) {
        m_stateColour = RGB(0, 0, 0);
        if (p.style & kUniStateGreen) m_stateColour = RGB(0, 255, 0);
        else if (p.style & kUniStateWhite) m_stateColour = RGB(255, 255, 255);
    }
    if (!m_font)
        m_font = ui::CreateFont(m_fontHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FF_SWISS, "Arial");

    bool failed = false;
    if (p.imageName) {
        // The name is a stem: "Play" loads "PlayU" for the normal, "PlayX" for the disabled and
        // "PlayD" for the pressed image.
        const std::string name = p.imageName;
        m_off = Load(name + "U", true, &failed);
        if (failed) return;
        // The next Load overwrites failed, so a missing disabled image does not stop Init; Draw
        // then greys the normal one.
        m_disabled = Load(name + "X", true, &failed);
        m_on = Load(name + "D", true, &failed);
        if (failed) return;
        m_noOnImage = false;
    } else {
        m_off = Load(p.offImage, true, &failed);
        if (failed) return;
        m_disabled = Load(p.disabledImage, true, &failed);  // a failed one is just dropped
        m_on = Load(p.onImage, true, &failed);
        if (failed) return;
        m_noOnImage = p.onImage == 0;
    }
    // This image and the next two keep their own colours, unlike the ones above.
    m_highlight = Load(p.highlightImage, false, &failed);
    if (failed) return;
    m_image5 = Load(p.image5, false, &failed);
    if (failed) return;
    m_image6 = Load(p.image6, false, &failed);
    if (failed) return;

    // A given caption goes before the window text, which is read only with kUniCaptionFromText.
    // Both are limited to kUniCaptionMax characters.
    if (p.caption && *p.caption) {
        m_caption.assign(p.caption, std::min<size_t>(std::char_traits<char>::length(p.caption), kUniCaptionMax));
        m_hasCaption = true;
    } else if (p.style & kUniCaptionFromText) {
        char text[kUniCaptionMax + 1] = {};
        ui::GetWindowText(Handle(), text, sizeof text);
        m_caption = text;
        m_hasCaption = !m_caption.empty();
    } else {
        m_caption.clear();
        m_hasCaption = false;
    }
    Invalidate(false);
}

void QJ_UniButton::SetCheck(int check) {
    // Other buttons and values besides 0 and 1 are ignored. The parent gets no notification for a
    // change made here.
    if (!(m_style & kUniToggle) || (check != 0 && check != 1)) return;
    m_state = m_toggle = check;
    Invalidate(false);
}

// Gives -1 for a button that does not toggle, whereas BM_GETCHECK answers 0 or 1.
int QJ_UniButton::GetCheck() const { return (m_style & kUniToggle) ? m_toggle : -1; }

void QJ_UniButton::SetHighlight(int value) {
    m_highlightOn = value;
    Invalidate(false);
}

// The button keeps ownership, and another Init replaces the images, so the pointer should not be
// stored. Index 4 has no image.
const CDIB* QJ_UniButton::Image(int which) const {
    switch (which) {
    case 0: return m_off.get();
    case 1: return m_on.get();
    case 2: return m_disabled.get();
    case 3: return m_highlight.get();
    case 5: return m_image5.get();
    case 6: return m_image6.get();
    default: return nullptr;
    }
}

RECT QJ_UniButton::DrawingRect() const {
    // Without a normal image the area shrinks to a single pixel instead of becoming empty.
    if (m_style & kUniImageArea) return m_off ? RECT{0, 0, m_off->Width(), m_off->Height()} : RECT{0, 0, 1, 1};
    return GetClientRect();
}

bool QJ_UniButton::Inside(LPARAM lParam) const {
    const RECT r = DrawingRect();
    // The macros keep the sign: while the mouse is captured, positions left of or above the button
    // arrive as negative numbers.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void QJ_UniButton::Send(UINT code) {
    // The call returns only after the parent has handled the command. Handlers go on using members
    // afterwards, so the parent must not delete the button from inside it.
    ui::SendMessage(ui::GetParent(Handle()), WM_COMMAND, MAKEWPARAM(UINT(m_id), code),
                    reinterpret_cast<LPARAM>(Handle()));
}

void QJ_UniButton::PaintNow() {
    Invalidate(false);
    // Paints before returning, so the new look is visible even if the parent then takes long over
    // the command.
    UpdateWindow();
}

void QJ_UniButton::StopRepeat() {
    ui::KillTimer(Handle(), uintptr_t(m_id));
    // The next press starts slowly again.
    m_interval = kUniRepeatStart;
}

void QJ_UniButton::PressLeft() {
    if (ui::GetCapture() != Handle()) ui::SetCapture(Handle());
    m_leftTracking = true;
    m_state = 1;
    PaintNow();
}

LRESULT QJ_UniButton::OnLButtonDown(WPARAM, LPARAM lParam) {
    if (!Inside(lParam)) return 0;
    PressLeft();
    Send(kUniButtonPressed);
    // The press itself sends no click; the ticks do, and so does a release inside. Three ticks and
    // such a release make four clicks.
    if (m_style & kUniAutoRepeat) ui::SetTimer(Handle(), uintptr_t(m_id), uint32_t(m_interval));
    return 0;
}

LRESULT QJ_UniButton::OnTimer(WPARAM wParam, LPARAM) {
    if (!(m_style & kUniAutoRepeat) || wParam != WPARAM(m_id)) return Default();
    // Posted, not sent, so the tick does not wait for the parent's work.
    ui::PostMessage(ui::GetParent(Handle()), WM_COMMAND, MAKEWPARAM(UINT(m_id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(Handle()));
    m_interval = NextRepeatInterval(m_interval);
    // Setting the same id again replaces the period of the running timer.
    ui::SetTimer(Handle(), uintptr_t(m_id), uint32_t(m_interval));
    return 0;
}

LRESULT QJ_UniButton::OnLButtonUp(WPARAM, LPARAM lParam) {
    if (!m_leftTracking) return 0;
    // Taken before ReleaseCapture, which makes Windows send WM_CAPTURECHANGED and so runs
    // OnCaptureChanged in the middle of this method.
    const bool inside = Inside(lParam);
    StopRepeat();
    ui::ReleaseCapture();
    m_leftTracking = false;
    if (m_style & kUniToggle) {
        // Only a release inside flips the toggle; outside, the look returns to the latched value.
        // Both are settled before the parent is told, so it can ask GetCheck in its handler.
        if (inside) m_toggle = m_toggle ? 0 : 1;
        m_state = m_toggle;
    } else {
        m_state = 0;
    }
    PaintNow();
    if (inside) {
        Send(kUniButtonReleased);
        Send(BN_CLICKED);
    }
    return 0;
}

LRESULT QJ_UniButton::OnLButtonDblClk(WPARAM, LPARAM lParam) {
    if (!Inside(lParam)) return 0;
    PressLeft();
    Send(BN_DOUBLECLICKED);
    return 0;
}

LRESULT QJ_UniButton::OnRButtonDown(WPARAM, LPARAM lParam) {
    if (!Inside(lParam)) return 0;
    ui::SetCapture(Handle());
    m_rightTracking = true;
    return 0;
}

LRESULT QJ_UniButton::OnRButtonUp(WPARAM, LPARAM lParam) {
    if (!m_rightTracking) return 0;
    m_rightTracking = false;
    // This also runs OnCaptureChanged, which ends left tracking and the repeat.
    ui::ReleaseCapture();
    if (Inside(lParam)) Send(kUniButtonRightClick);
    return 0;
}

LRESULT QJ_UniButton::OnMouseMove(WPARAM wParam, LPARAM lParam) {
    POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ui::ClientToScreen(Handle(), &screen);
    HWND parent = ui::GetParent(Handle());
    // Captured moves arrive even when another window lies over the button, so the child really
    // under the point is looked up.
    HWND under = parent ? ChildWindowAtScreenPoint(parent, screen) : Handle();
    if (Inside(lParam) && (under == Handle() || under == parent || !under)) {
        // The capture is taken on mere hovering, because only then do moves outside still arrive
        // and show that the mouse has left.
        if (ui::GetCapture() != Handle()) {
            ui::SetCapture(Handle());
            m_leftTracking = true;
        }
        if ((wParam & MK_LBUTTON) && !m_state) m_state = 1;
    } else {
        // Leaving gives up the capture, which stops the repeat. Coming back with the button held
        // restores the pressed look and the tracking, but not the repeat timer. A latched toggle
        // keeps its pressed look outside.
        if (ui::GetCapture() == Handle()) ui::ReleaseCapture();
        if ((wParam & MK_LBUTTON) && m_state && !m_toggle) m_state = 0;
    }
    const RECT r = DrawingRect();
    InvalidateRect(&r, false);
    return Default();
}

LRESULT QJ_UniButton::OnCaptureChanged(WPARAM, LPARAM) {
    // Also reached when another window takes the capture; a later button-up then causes no click.
    m_leftTracking = false;
    Invalidate(false);
    StopRepeat();
    return 0;
}

LRESULT QJ_UniButton::OnKillFocus(WPARAM, LPARAM) {
    ui::KillTimer(Handle(), uintptr_t(m_id));
    return 0;
}

LRESULT QJ_UniButton::OnEnable(WPARAM wParam, LPARAM) {
    m_enabled = wParam ? 1 : 0;
    Invalidate(false);
    return 0;
}

LRESULT QJ_UniButton::OnSetText(WPARAM, LPARAM lParam) {
    const char* text = reinterpret_cast<const char*>(lParam);
    // The text is kept only in m_caption and not passed on to the window. m_hasCaption stays as
    // Init set it, so a button without a caption still draws none.
    m_caption.assign(text ? text : "", text ? std::min<size_t>(std::char_traits<char>::length(text), kUniCaptionMax) : 0);
    Invalidate(false);
    return 1;
}

LRESULT QJ_UniButton::OnSetCheck(WPARAM wParam, LPARAM) {
    SetCheck(int(wParam));
    return 0;
}

LRESULT QJ_UniButton::OnGetCheck(WPARAM, LPARAM) { return m_toggle ? 1 : 0; }

// Reports the background as erased, since Draw fills it and erasing before that would flicker.
LRESULT QJ_UniButton::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

void QJ_UniButton::Draw(ui::DC* dc) {
    const RECT client = GetClientRect();
    FillSolid(dc, client, DialogColor);
    const RECT r = DrawingRect();
    // A disabled button shows only its image; the caption is left out.
    if (!m_enabled) {
        if (m_disabled) m_disabled->Draw(dc, 0, 0);
        else if (m_off) m_off->DrawGray(dc, 0, 0);
        return;
    }
    if (m_state) {
        // The highlight replaces the pressed image only, and only if a pressed image was asked
        // for. Otherwise the normal image gets a sunken edge.
        const CDIB* img = (m_highlightOn && m_highlight) ? m_highlight.get() : m_on.get();
        if (img && !m_noOnImage) {
            img->Draw(dc, 0, 0);
        } else if (m_off) {
            m_off->Draw(dc, 0, 0);
            SunkenEdge(dc, r);
        }
    } else if (m_off) {
        m_off->Draw(dc, 0, 0);
    }
    if (!m_hasCaption || m_caption.empty()) return;

    HFONT old = ui::SelectObject(dc, m_font);
    ui::SetBkMode(dc, TRANSPARENT);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // 95 percent of the width, rounded: 50 pixels allow 48.
    const int limit = (w * 95 + 50) / 100;
    std::string text = m_caption;
    SIZE size = ui::GetTextExtent(dc, text.c_str(), -1);
    // A caption of 10 characters that is too wide is tried with its first 8 and three dots, then
    // 7, down to 1. One or two characters are never shortened, as k starts below 1.
    int k = int(m_caption.size()) - (m_caption.size() >= 62 ? 3 : 2);
    while (size.cx > limit && k >= 1) {
        text = m_caption.substr(0, size_t(k)) + "...";
        size = ui::GetTextExtent(dc, text.c_str(), -1);
        --k;
    }
    const int x = r.left + w / 2 - size.cx / 2;
    const int y = r.top + h / 2 - size.cy / 2 + 1;
    const COLORREF colour = (m_style & kUniStateColour) && m_state ? m_stateColour : RGB(0, 0, 0);
    if (m_style & kUniRectText) {
        RECT tr{x, y, r.right, r.bottom};
        if (m_style & kUniWhiteShadow) {
            ui::SetTextColor(dc, RGB(255, 255, 255));
            ui::DrawText(dc, text.c_str(), -1, &tr, DT_LEFT | DT_TOP | DT_NOPREFIX);
        }
        ui::SetTextColor(dc, colour);
        ui::DrawText(dc, text.c_str(), -1, &tr, DT_LEFT | DT_TOP | DT_NOPREFIX);
    } else {
        if (m_style & kUniWhiteShadow) {
            ui::SetTextColor(dc, RGB(255, 255, 255));
            ui::TextOut(dc, x, y, text.c_str(), -1);
        }
        ui::SetTextColor(dc, colour);
        // The text sits one pixel up and left of the white copy, which leaves a light rim at its
        // lower right.
        ui::TextOut(dc, x - 1, y - 1, text.c_str(), -1);
    }
    ui::SelectObject(dc, old);
}

LRESULT QJ_UniButton::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    const RECT client = GetClientRect();
    const RECT r = DrawingRect();
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    // The size is at least 1 by 1, so an empty client area still gets a valid bitmap. If the
    // bitmap cannot be made, the button is drawn straight to the window.
    HBITMAP bmp = mem ? ui::CreateCompatibleBitmap(dc, std::max(1, int(client.right)), std::max(1, int(client.bottom))) : nullptr;
    if (mem && bmp) {
        HBITMAP old = ui::SelectObject(mem, bmp);
        Draw(mem);
        ui::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, mem, r.left, r.top, SRCCOPY);
        // The bitmap must be out of the memory DC before it can be deleted below.
        ui::SelectObject(mem, old);
    } else {
        Draw(dc);
    }
    if (bmp) ui::DeleteObject(bmp);
    if (mem) ui::DeleteDC(mem);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace controls
