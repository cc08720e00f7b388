/*
 * Draws and runs custom push buttons and etched frames on top of existing dialog controls. Init or
 * Attach subclasses a control by its id, after which the message maps route its input and painting
 * here. In CColorButton, mouse and keyboard handlers change m_pressed and m_tracking and call
 * Redraw; OnPaint turns that state into a DRAWITEMSTRUCT for DrawItem, and Click tells the parent.
 * CBitButton reuses this path but adds an icon, an on/off state and its own drawing. CColoredFrame
 * takes no input: it enlarges its window by a margin and paints lines in it.
 */
#include "controls/ColorButton.h"

#include "controls/ColorScheme.h"
#include "controls/Subclass.h"
#include "platform/base/Thread.h"
#include "platform/ui/Input.h"

#include <algorithm>

namespace controls {
namespace {

COLORREF Grey(int level) { return RGB(level, level, level); }

// The dialog font, else the 8-point face dialogs are laid out for.
HFONT DialogFont(HWND hwnd) {
    // Created on first need, then kept and shared by the buttons whose parent reports no font.
    static HFONT fallback = nullptr;
    auto f = reinterpret_cast<HFONT>(ui::SendMessage(ui::GetParent(hwnd), WM_GETFONT, 0, 0));
    if (f) return f;
    if (!fallback) fallback = ui::CreatePointFont(80, "MS Sans Serif");
    return fallback;
}

// The disabled look of text: embossed, white one pixel lower right, grey in place.
void EmbossedText(ui::DC* dc, int x, int y, const std::string& text) {
    // White goes first so that the grey text lies over it. The caller must have set a transparent
    // background mode, or the second pass would paint over the white edge. The extent of 1000 only
    // gives the text room.
    RECT r{x + 1, y + 1, x + 1000, y + 1000};
    ui::SetTextColor(dc, RGB(255, 255, 255));
    ui::DrawText(dc, text.c_str(), -1, &r, DT_SINGLELINE);
    r = RECT{x, y, x + 1000, y + 1000};
    ui::SetTextColor(dc, RGB(128, 128, 128));
    ui::DrawText(dc, text.c_str(), -1, &r, DT_SINGLELINE);
}

}  // namespace

// A positive depth looks raised, a negative one sunken, and 0 draws nothing. Each pass draws one
// ring and moves a pixel inward. At depth 2 the outer ring uses greys 255 and 127, the inner one
// 223 and 85; a single ring uses the fixed pair 255 and 128.
void DrawBevel(ui::DC* dc, RECT r, int depth) {
    const int n = std::abs(depth);
    for (int c = 0; c < n; ++c) {
        COLORREF light = Grey(192 + 63 / (c + 1));
        COLORREF dark = Grey(255 / (c + 2));
        if (n == 1) {
            light = RGB(255, 255, 255);
            dark = RGB(128, 128, 128);
        }
        const bool raised = depth > 0;
        const COLORREF topLeft = raised ? light : dark;
        COLORREF bottomRight = raised ? dark : light;
        // The innermost ring of a deeper sunken bevel gets an almost black lower right edge in
        // place of its light one.
        if (!raised && n > 1 && c == n - 1) bottomRight = RGB(1, 1, 1);
        SolidLine(dc, r.left, r.top, r.right, r.top, topLeft);
        SolidLine(dc, r.left, r.top, r.left, r.bottom, topLeft);
        SolidLine(dc, r.left + 1, r.bottom - 1, r.right, r.bottom - 1, bottomRight);
        SolidLine(dc, r.right - 1, r.top + 1, r.right - 1, r.bottom, bottomRight);
        r.left += 1;
        r.top += 1;
        r.right -= 1;
        r.bottom -= 1;
    }
}

// ---- CColorButton ----------------------------------------------------------------------

KOR_MESSAGE_MAP(CColorButton, ui::Window,
    ui::OnMessage<&CColorButton::OnPaint>(WM_PAINT),
    ui::OnMessage<&CColorButton::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&CColorButton::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&CColorButton::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&CColorButton::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&CColorButton::OnCaptureChanged>(WM_CAPTURECHANGED),
    ui::OnMessage<&CColorButton::OnKeyDown>(WM_KEYDOWN),
    ui::OnMessage<&CColorButton::OnKeyUp>(WM_KEYUP),
    ui::OnMessage<&CColorButton::OnFocus>(WM_SETFOCUS),
    ui::OnMessage<&CColorButton::OnFocus>(WM_KILLFOCUS),
    ui::OnMessage<&CColorButton::OnEnable>(WM_ENABLE),
    ui::OnMessage<&CColorButton::OnGetDlgCode>(WM_GETDLGCODE));

CColorButton::CColorButton() : m_face(DialogColor), m_bevel(kSysEdgeWidth) {}

CColorButton::~CColorButton() { Destroy(); }

ui::WindowClass CColorButton::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Button";
    wc.background = ui::kNoBackground;  // DrawItem covers every pixel
    return wc;
}

// The look is stored before subclassing, so a paint that follows at once already uses it. Returns
// 0 when the control cannot be subclassed.
int CColorButton::Init(int id, HWND dialog, COLORREF face, COLORREF text, int bevelDepth) {
    m_face = face;
    m_text = text;
    m_bevel = bevelDepth;
    if (!SubclassDlgItem(*this, dialog, id)) return 0;
    m_id = id;
    Invalidate(true);
    return 1;
}

HFONT CColorButton::Font() const { return DialogFont(Handle()); }

std::string CColorButton::Caption() const {
    // One extra byte holds the terminator that GetWindowText writes; the resize to the copied
    // length drops it again. For "OK" the buffer is 3 bytes and the result 2.
    std::string text(size_t(ui::GetWindowTextLength(Handle())) + 1, '\0');
    text.resize(size_t(ui::GetWindowText(Handle(), text.data(), int(text.size()))));
    return text;
}

void CColorButton::DrawCaption(ui::DC* dc, RECT rect, COLORREF color) const {
    const std::string text = Caption();
    HFONT old = ui::SelectObject(dc, Font());
    ui::SetTextColor(dc, color);
    ui::SetBkMode(dc, TRANSPARENT);
    if (ui::GetWindowStyle(Handle()) & kButtonMultiLine) {
        // DT_VCENTER works only for single lines, so wrapped text is measured first and its block
        // centred by hand. In a button 40 pixels high, text 26 high starts 7 below the top.
        RECT measured = rect;
        ui::DrawText(dc, text.c_str(), -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_CENTER);
        const int h = measured.bottom - measured.top;
        RECT block{rect.left, rect.top + (rect.bottom - rect.top - h) / 2, rect.right, 0};
        block.bottom = block.top + h;
        ui::DrawText(dc, text.c_str(), -1, &block, DT_WORDBREAK | DT_CENTER);
    } else {
        ui::DrawText(dc, text.c_str(), -1, &rect, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    }
    ui::SelectObject(dc, old);
}

void CColorButton::DrawItem(const DRAWITEMSTRUCT* dis) {
    if (!dis || !dis->hDC) return;
    ui::DC* dc = dis->hDC;
    const RECT r = dis->rcItem;
    FillSolid(dc, r, m_face);
    DrawBevel(dc, r, m_bevel);
    const bool disabled = dis->itemState & ODS_DISABLED;
    const bool focused = dis->itemState & ODS_FOCUS;
    if (!disabled) DrawCaption(dc, r, m_text);
    if (focused) {
        RECT f{r.left + 4, r.top + 4, r.right - 4, r.bottom - 4};
        ui::DrawFocusRect(dc, &f);
        // The pressed look shows only together with the focus, which Press takes for this reason
        // among others. It repaints the face, so the focus frame drawn above is gone and has to be
        // drawn again.
        if (dis->itemState & ODS_SELECTED) {
            FillSolid(dc, r, m_face);
            DrawBevel(dc, r, -1);
            DrawCaption(dc, RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, m_text);
            ui::DrawFocusRect(dc, &f);
        }
    } else if (disabled) {
        // The white copy, one pixel to the lower right, must come before the grey one to give the
        // embossed look.
        DrawCaption(dc, RECT{r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, RGB(255, 255, 255));
        DrawCaption(dc, r, RGB(128, 128, 128));
    }
}

LRESULT CColorButton::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_BUTTON;
    dis.CtlID = UINT(m_id);
    // The action set by Redraw holds for one paint only. Resetting it makes a paint that Redraw
    // did not ask for count as a full draw.
    dis.itemAction = m_paintAction;
    m_paintAction = ODA_DRAWENTIRE;
    if (m_pressed) dis.itemState |= ODS_SELECTED;
    if (ui::GetFocus() == Handle()) dis.itemState |= ODS_FOCUS;
    if (!ui::IsWindowEnabled(Handle())) dis.itemState |= ODS_DISABLED;
    dis.hwndItem = Handle();
    dis.hDC = dc;
    dis.rcItem = GetClientRect();
    DrawItem(&dis);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

// The action must be stored before UpdateWindow, which paints at once through OnPaint.
void CColorButton::Redraw(UINT action) {
    m_paintAction = action;
    Invalidate(false);
    UpdateWindow();
}

// Capture keeps the moves and the release coming when the mouse leaves the button. Focus is taken
// before m_pressed is set, so the paint caused by OnFocus still shows the button up and the Redraw
// here shows it down.
void CColorButton::Press() {
    ui::SetCapture(Handle());
    if (ui::GetFocus() != Handle()) ui::SetFocus(Handle());
    m_tracking = true;
    m_pressed = true;
    Redraw(ODA_SELECT);
}

// The message is sent, not posted, so the parent's handler runs before this returns. Callers clear
// the pressed state first, so the handler finds the button released.
void CColorButton::Click() {
    ui::SendMessage(ui::GetParent(Handle()), WM_COMMAND, MAKEWPARAM(UINT(m_id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(Handle()));
}

LRESULT CColorButton::OnLButtonDown(WPARAM, LPARAM) {
    Press();
    return 0;
}

LRESULT CColorButton::OnMouseMove(WPARAM, LPARAM lParam) {
    if (!m_tracking) return 0;
    const RECT rc = GetClientRect();
    // The signed macros matter: with the capture held, positions left of or above the button are
    // negative.
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
    // Dragging out lifts the button and dragging back presses it again; it is redrawn only when
    // that changes.
    if (inside != m_pressed) {
        m_pressed = inside;
        Redraw(ODA_SELECT);
    }
    return 0;
}

LRESULT CColorButton::OnLButtonUp(WPARAM, LPARAM) {
    if (!m_tracking) return 0;
    // The result is saved before the flags are cleared. They must be clear before ReleaseCapture,
    // which triggers OnCaptureChanged; that then finds nothing to cancel. A release outside the
    // button gives no click.
    const bool click = m_pressed;
    m_tracking = false;
    m_pressed = false;
    ui::ReleaseCapture();
    Redraw(ODA_SELECT);
    if (click) Click();
    return 0;
}

// A double-click counts as a second click; it is not passed on.
LRESULT CColorButton::OnLButtonDblClk(WPARAM, LPARAM) {
    // The high word of wParam is 0, which equals BN_CLICKED. Tracking is not started, so the
    // release that follows sends no second command.
    ui::SendMessage(ui::GetParent(Handle()), WM_COMMAND, WPARAM(UINT(m_id)), reinterpret_cast<LPARAM>(Handle()));
    return 0;
}

// Losing the capture to another window cancels the press without a click.
LRESULT CColorButton::OnCaptureChanged(WPARAM, LPARAM) {
    if (m_tracking || m_pressed) {
        m_tracking = false;
        m_pressed = false;
        Redraw(ODA_SELECT);
    }
    return 0;
}

LRESULT CColorButton::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    // Bit test and flag keep out key repeats and a space pressed during a mouse press. The click
    // itself waits for OnKeyUp.
    if (wParam == VK_SPACE && !(lParam & KF_PREVDOWN_BIT) && !m_tracking) {
        m_pressed = true;
        Redraw(ODA_SELECT);
        return 0;
    }
    return Default();
}

LRESULT CColorButton::OnKeyUp(WPARAM wParam, LPARAM) {
    // Requires a press that OnKeyDown began and nothing has cancelled since, so a space released
    // here after being pressed elsewhere does not click.
    if (wParam == VK_SPACE && m_pressed && !m_tracking) {
        m_pressed = false;
        Redraw(ODA_SELECT);
        Click();
        return 0;
    }
    return Default();
}

// Serves both gaining and losing the focus, since OnPaint asks which window has it.
LRESULT CColorButton::OnFocus(WPARAM, LPARAM) {
    Redraw(ODA_FOCUS);
    return 0;
}

LRESULT CColorButton::OnEnable(WPARAM, LPARAM) {
    Invalidate(false);
    return 0;
}

// Zero claims no keys, so arrows, Tab and Enter stay with the dialog's own keyboard handling.
LRESULT CColorButton::OnGetDlgCode(WPARAM, LPARAM) { return 0; }

// ---- CBitButton ------------------------------------------------------------------------

KOR_MESSAGE_MAP(CBitButton, CColorButton,
    ui::OnMessage<&CBitButton::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&CBitButton::OnLButtonDown>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&CBitButton::OnKeyDown>(WM_KEYDOWN));

CBitButton::CBitButton() = default;

CBitButton::~CBitButton() { Destroy(); }

// Bit 0 of flags turns the on/off state off. A failure after subclassing still returns 0 but
// leaves the button attached; it then draws without an icon, because m_hasIcon is set only at the
// end.
int CBitButton::Init(int id, int iconId, HWND dialog, int imageWidth, int imageHeight, int imageMargin,
                     uint32_t flags) {
    m_margin = imageMargin;
    m_id = id;
    m_noToggle = (flags & 0x1) ? 1 : 0;
    m_imageW = imageWidth;
    m_imageH = imageHeight;
    if (!SubclassDlgItem(*this, dialog, id)) return 0;
    CDIB loaded;
    // The copy loop steps 3 bytes per pixel, so other depths are refused.
    if (!loaded.LoadResource(iconId) || loaded.BitCount() != 24) return 0;
    // The icon at the requested size, nearest pixel; its grey twin for the disabled look.
    if (!m_icon.Create(imageWidth, imageHeight, 3) || !m_iconGrey.Create(imageWidth, imageHeight, 3)) return 0;
    for (int y = 0; y < imageHeight; ++y)
        for (int x = 0; x < imageWidth; ++x) {
            // Scales by integer division: from a 32-pixel source to 16, target column 5 reads
            // source column 10.
            const int sx = x * loaded.Width() / imageWidth, sy = y * loaded.Height() / imageHeight;
            const uint8_t* s = loaded.Bits() + int64_t(sy) * loaded.RowBytes() + sx * 3;
            uint8_t* d = m_icon.Bits() + int64_t(y) * m_icon.RowBytes() + x * 3;
            uint8_t* g = m_iconGrey.Bits() + int64_t(y) * m_iconGrey.RowBytes() + x * 3;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            // Magenta marks see-through pixels and is copied unchanged into the grey twin, so that
            // keyed drawing still skips it.
            const bool key = s[0] == 255 && s[1] == 0 && s[2] == 255;
            // Squeezes brightness into 128 to 191: black gives 128, and white gives 128 + 255 / 4
            // = 191.
            const uint8_t grey = uint8_t(128 + (uint32_t(s[0]) + s[1] + s[2]) / 3 / 4);
            g[0] = key ? 255 : grey;
            g[1] = key ? 0 : grey;
            g[2] = key ? 255 : grey;
        }
    m_hasIcon = true;
    Invalidate(true);
    return 1;
}

int CBitButton::SetImageMargin(int margin) {
    const int previous = m_margin;
    m_margin = margin;
    Invalidate(true);
    return previous;
}

void CBitButton::Toggle() {
    // Blocks the ui thread for 50 ms at each press.
    plat::SleepMs(50);
    if (!m_noToggle) m_on = m_on ? 0 : 1;
    Invalidate(false);
}

// The state flips when the button goes down, so the parent's click handler, run on release,
// already sees the new one. Double-clicks arrive here too and therefore act as a full second
// press.
LRESULT CBitButton::OnLButtonDown(WPARAM, LPARAM) {
    Toggle();
    Press();
    return 0;
}

LRESULT CBitButton::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    plat::SleepMs(50);
    // GetKeyState is negative while a button is held, so space is ignored during a mouse press.
    // Other keys are swallowed rather than passed on; the click comes from the inherited OnKeyUp.
    if (wParam == VK_SPACE && !(lParam & KF_PREVDOWN_BIT) && ui::GetKeyState(VK_LBUTTON) >= 0 &&
        ui::GetKeyState(VK_RBUTTON) >= 0) {
        if (!m_noToggle) m_on = m_on ? 0 : 1;
        m_pressed = true;
        Redraw(ODA_SELECT);
    }
    return 0;
}

void CBitButton::DrawItem(const DRAWITEMSTRUCT* dis) {
    if (!dis || !dis->hDC) return;
    ui::DC* dc = dis->hDC;
    const RECT r = dis->rcItem;
    const bool disabled = dis->itemState & ODS_DISABLED;
    const bool focused = dis->itemState & ODS_FOCUS;
    const bool selected = dis->itemState & ODS_SELECTED;
    const bool focusOnly = dis->itemAction == ODA_FOCUS;
    if (!focusOnly) {
        auto dither = [&] {
            FillSolid(dc, r, RGB(192, 192, 192));
            // Each row starts one pixel further right than the one before, then back, which gives
            // a checkerboard of white on light grey.
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left + ((y - r.top) & 1); x < r.right; x += 2) ui::SetPixel(dc, x, y, RGB(255, 255, 255));
        };
        FillSolid(dc, r, m_face);
        DrawBevel(dc, r, m_bevel);
        if ((focused && selected) || m_on) {
            FillSolid(dc, r, m_face);
            if (m_on) dither();
            DrawBevel(dc, r, -1);
        }
        const int off = selected ? 1 : 0;
        const std::string caption = Caption();
        const int w = r.right - r.left, h = r.bottom - r.top;
        if (m_hasIcon) {
            // Without a caption the icon is centred; with one it sits at the margin from the left.
            const int x = caption.empty() ? r.left + (w - m_imageW) / 2 : r.left + m_margin;
            const int y = r.top + (h - m_imageH) / 2;
            (disabled ? m_iconGrey : m_icon).DrawKeyed(dc, x + off, y + off, 255);
        }
        if (!caption.empty()) {
            HFONT old = ui::SelectObject(dc, Font());
            ui::SetBkMode(dc, TRANSPARENT);
            RECT calc{0, 0, 0, 0};
            ui::DrawText(dc, caption.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
            const int tw = calc.right - calc.left, th = calc.bottom - calc.top;
            int x;
            if (m_hasIcon) {
                // The caption is centred in the room right of the icon. With width 100, gap 4,
                // icon 16, margin 4 and text 40, 36 pixels are free and the text starts at 24 + 18
                // = 42. The clamp makes a caption that is too long start right after the icon
                // instead of over it.
                const int free = std::max(0, w - m_gap - m_imageW - m_margin - tw);
                x = r.left + m_gap + m_imageW + m_margin + free / 2;
            } else {
                x = r.left + (w - tw) / 2;
            }
            const int y = r.top + (h - th) / 2 - 1;
            if (disabled) {
                EmbossedText(dc, x + off, y + off, caption);
            } else {
                RECT tr{x + off, y + off, r.right + off, r.bottom + off};
                ui::SetTextColor(dc, m_text);
                ui::DrawText(dc, caption.c_str(), -1, &tr, DT_SINGLELINE);
            }
            ui::SelectObject(dc, old);
        }
    }
    // Our paints redraw the whole face, so a full draw shows the focus only while focused;
    // a focus-only draw inverts the frame when the focus changed.
    const bool focusChanged = (dis->itemState & ODS_FOCUS) != (m_lastState & ODS_FOCUS);
    if (!disabled && ((focusOnly && focusChanged) || (!focusOnly && focused))) {
        const int side = std::min(r.right - r.left, r.bottom - r.top);
        // A quarter of the shorter side, at most 3: a side of 10 gives 2, and 12 or more gives 3.
        const int inset = (side & ~3) <= 12 ? side / 4 : 3;
        RECT f{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
        ui::DrawFocusRect(dc, &f);
    }
    m_lastAction = dis->itemAction;
    // Stored after the comparison above, which needs the state of the previous draw.
    m_lastState = dis->itemState;
}

// ---- CColoredFrame -----------------------------------------------------------------------

KOR_MESSAGE_MAP(CColoredFrame, ui::Window, ui::OnMessage<&CColoredFrame::OnPaint>(WM_PAINT));

CColoredFrame::~CColoredFrame() { Destroy(); }

ui::WindowClass CColoredFrame::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    return wc;
}

// Subclasses the control, then enlarges it. m_inner keeps the client size from before, and OnPaint
// shifts by the margin so that the lines land where the control used to be.
int CColoredFrame::Attach(int id, HWND dialog, int style) {
    if (!SubclassDlgItem(*this, dialog, id)) return 0;
    m_dialog = dialog;
    m_style = style;
    // The lines reach up to two pixels beyond the control: the window takes that margin
    // in, so they are painted with it and survive the dialog's own repaints.
    m_inner = GetClientRect();
    POINT p{0, 0};
    // Move needs the position in the dialog's coordinates, so the client origin goes through
    // screen coordinates.
    ui::ClientToScreen(Handle(), &p);
    ui::ScreenToClient(dialog, &p);
    Move(p.x - kFrameMargin, p.y - kFrameMargin, m_inner.right + 2 * kFrameMargin,
         m_inner.bottom + 2 * kFrameMargin);
    Invalidate(true);
    return 1;
}

void CColoredFrame::DrawLines(ui::DC* dc, int dx, int dy, const RECT& c) const {
    const int L = c.left + dx, T = c.top + dy, R = c.right + dx, B = c.bottom + dy;
    const COLORREF white = RGB(255, 255, 255), nearBlack = RGB(1, 1, 1);
    // The bits are tested in the order 2, 4, 1 and the first match wins: style 3 draws as 2, and
    // style 0 draws nothing.
    if (m_style & 2) {
        // A separator: horizontal when the control is wider than high, otherwise vertical, a
        // square included.
        if (R - L > B - T) {
            SolidLine(dc, L, T, R + 1, T, white);
            SolidLine(dc, L - 1, T - 1, R, T - 1, nearBlack);
        } else {
            SolidLine(dc, L, T, L, B, white);
            SolidLine(dc, L - 1, T - 1, L - 1, B, nearBlack);
        }
    } else if (m_style & 4) {
        const COLORREF silver = RGB(192, 192, 192), grey = RGB(128, 128, 128), black = RGB(0, 0, 0);
        // Three nested rings from the inside out. The outermost reaches 2 pixels past the left
        // edge and onto the right and bottom limits, which is why the window needs its margin.
        SolidLine(dc, L, T + 6, R - 2, T + 6, silver);
        SolidLine(dc, L, T + 6, L, B - 2, silver);
        SolidLine(dc, L, B - 2, R - 2, B - 2, silver);
        SolidLine(dc, R - 2, T + 6, R - 2, B - 1, silver);
        SolidLine(dc, L - 1, T + 5, R - 1, T + 5, white);
        SolidLine(dc, L - 1, T + 5, L - 1, B - 1, white);
        SolidLine(dc, L - 1, B - 1, R - 1, B - 1, grey);
        SolidLine(dc, R - 1, T + 5, R - 1, B, grey);
        SolidLine(dc, L - 2, T + 4, R, T + 4, silver);
        SolidLine(dc, L - 2, T + 4, L - 2, B, silver);
        SolidLine(dc, L - 2, B, R, B, black);
        SolidLine(dc, R, T + 4, R, B + 1, black);
    } else if (m_style & 1) {
        // The dark frame comes second, one pixel up and left of the white one, so dark wins where
        // they cross.
        SolidLine(dc, L + 1, T + 7, R - 1, T + 7, white);
        SolidLine(dc, L + 1, T + 7, L + 1, B - 2, white);
        SolidLine(dc, L, B - 1, R, B - 1, white);
        SolidLine(dc, R - 1, T + 7, R - 1, B - 1, white);
        SolidLine(dc, L, T + 6, R - 2, T + 6, nearBlack);
        SolidLine(dc, L, T + 6, L, B - 2, nearBlack);
        SolidLine(dc, L, B - 2, R - 1, B - 2, nearBlack);
        SolidLine(dc, R - 2, T + 6, R - 2, B - 2, nearBlack);
    }
}

LRESULT CColoredFrame::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    DrawLines(dc, kFrameMargin, kFrameMargin, m_inner);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace controls
