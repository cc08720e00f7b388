/*
 * Paints a two-thumb slider and turns mouse and keyboard input into a new selection. Layout
 * derives the thumb size and track length from the client area; painting, hit testing and dragging
 * call it first, so they share one mapping between values and pixels. The value fields are in
 * stored units, which inverted mode negates, and the pixel code works on them without asking about
 * the inversion. Input handlers change the selection, then call Notify and Redraw; the setters
 * send a message only when clamping corrects an end.
 */
#include "controls/RangeSlider.h"

#include <algorithm>
#include <utility>

#include "platform/ui/Input.h"

namespace controls {

namespace {

constexpr COLORREF kEdgeLight = RGB(255, 255, 255), kEdgeShadow = RGB(128, 128, 128);
constexpr COLORREF kHighlightFill = 0x96FFFF;
constexpr UINT kDlgcWantArrows = 0x0001;

// The outlined form takes its border from the selected pen. That pen is a stock object, so only
// the brush is deleted.
void Fill(ui::DC* dc, const RECT& r, COLORREF c, bool outline) {
    HBRUSH brush = ui::CreateSolidBrush(c);
    if (outline) {
        HBRUSH old = ui::SelectObject(dc, brush);
        HPEN pen = ui::SelectObject(dc, HPEN(ui::GetStockObject(BLACK_PEN)));
        ui::Rectangle(dc, r.left, r.top, r.right, r.bottom);
        ui::SelectObject(dc, pen);
        ui::SelectObject(dc, old);
    } else {
        ui::FillRect(dc, &r, brush);
    }
    ui::DeleteObject(brush);
}

void Line(ui::DC* dc, COLORREF c, int x1, int y1, int x2, int y2) {
    HPEN pen = ui::CreatePen(PS_SOLID, 1, c);
    HPEN old = ui::SelectObject(dc, pen);
    ui::MoveTo(dc, x1, y1);
    ui::LineTo(dc, x2, y2);
    ui::SelectObject(dc, old);
    ui::DeleteObject(pen);
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace

UINT RangeChangedMessage() {
    static const UINT id = ui::RegisterWindowMessage("RANGE_CHANGED{1F251388-43BA-36b1-D983-628392D5A23F}WR_Slider");
    return id;
}

KOR_MESSAGE_MAP(WR_Slider, ui::Window,
    ui::OnMessage<&WR_Slider::OnPaint>(WM_PAINT),
    ui::OnMessage<&WR_Slider::OnEraseBkgnd>(WM_ERASEBKGND),
    ui::OnMessage<&WR_Slider::OnLButtonDown>(WM_LBUTTONDOWN),
    ui::OnMessage<&WR_Slider::OnLButtonUp>(WM_LBUTTONUP),
    ui::OnMessage<&WR_Slider::OnLButtonDblClk>(WM_LBUTTONDBLCLK),
    ui::OnMessage<&WR_Slider::OnMouseMove>(WM_MOUSEMOVE),
    ui::OnMessage<&WR_Slider::OnKeyDown>(WM_KEYDOWN),
    ui::OnMessage<&WR_Slider::OnFocus>(WM_SETFOCUS),
    ui::OnMessage<&WR_Slider::OnFocus>(WM_KILLFOCUS),
    ui::OnMessage<&WR_Slider::OnGetDlgCode>(WM_GETDLGCODE));

WR_Slider::WR_Slider(bool arrows, bool focus, bool raised, bool keyboard)
    : drawArrows(arrows), drawFocus(focus), raised3d(raised), keyboardEnabled(keyboard) {
    RangeChangedMessage();
}

WR_Slider::~WR_Slider() { Destroy(); }

ui::WindowClass WR_Slider::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "MFCWR_Slider";
    // Double-click messages need CS_DBLCLKS; the redraw styles repaint on resizing because thumbs
    // and track follow the client area.
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.background = ui::kNoBackground;
    return wc;
}

void WR_Slider::Redraw() {
    if (Handle()) Invalidate(false);
}

void WR_Slider::Notify(int what) {
    // Before the window exists nothing is sent, so bounds and selection can be set up silently.
    if (!Handle()) return;
    if (HWND parent = ui::GetParent(Handle()))
        ui::SendMessage(parent, RangeChangedMessage(), WPARAM(what), reinterpret_cast<LPARAM>(Handle()));
}

// Restores boundMin <= selLeft <= selRight <= boundMax, with a message for each correction. In
// bounds 0 to 10, a selection of 12 to 15 gets its right end set to 10 (message 1), then its left
// (message 0).
void WR_Slider::ClampSelection() {
    if (selLeft < boundMin) {
        selLeft = boundMin;
        Notify(0);
    }
    if (selRight < selLeft) {
        selRight = selLeft;
        Notify(1);
    }
    if (selRight > boundMax) {
        selRight = boundMax;
        Notify(1);
    }
    if (selLeft > selRight) {
        selLeft = selRight;
        Notify(0);
    }
}

void WR_Slider::NormaliseHighlight() {
    // A reversed pair is swapped, whereas ClampSelection pulls the right end up to the left. A
    // range wholly outside collapses onto the nearer bound: 12 to 15 in 0 to 10 becomes 10 to 10.
    if (highlightMax < highlightMin) std::swap(highlightMin, highlightMax);
    if (highlightMin < boundMin) {
        highlightMin = boundMin;
        highlightMax = std::max(highlightMax, boundMin);
    }
    if (highlightMax > boundMax) {
        highlightMax = boundMax;
        highlightMin = std::min(highlightMin, boundMax);
    }
}

void WR_Slider::SetBounds(double a, double b) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    // Negating reverses the order: inverted bounds 0 to 10 are stored as -10 to 0, which puts the
    // user value 10 at the start of the track.
    boundMin = inverted ? -hi : lo;
    boundMax = inverted ? -lo : hi;
    ClampSelection();
    Redraw();
}

void WR_Slider::SetSelection(double a, double b) {
    selLeft = inverted ? -b : a;
    selRight = inverted ? -a : b;
    ClampSelection();
    Redraw();
}

void WR_Slider::SetHighlight(double a, double b) {
    highlightMin = inverted ? -b : a;
    highlightMax = inverted ? -a : b;
    NormaliseHighlight();
    Redraw();
}

void WR_Slider::ShowHighlight(bool on) {
    if (on == highlightShown) return;
    highlightShown = on;
    Redraw();
}

void WR_Slider::SetVertical(bool vertical) {
    // The two flags differ exactly when the orientation already fits.
    if (horizontal != vertical) return;
    horizontal = !vertical;
    Redraw();
}

void WR_Slider::SetInverted(bool on) {
    if (on == inverted) return;
    inverted = on;
    auto flip = [](double& a, double& b) {
        const double x = a;
        a = -b;
        b = -x;
    };
    // The same step serves both directions, since doing it twice restores a pair. The user values
    // stay as they were, and no message is sent.
    flip(boundMin, boundMax);
    flip(selLeft, selRight);
    flip(highlightMin, highlightMax);
    Redraw();
}

void WR_Slider::Layout() {
    const RECT rc = GetClientRect();
    const int cross = horizontal ? rc.bottom - rc.top : rc.right - rc.left;
    const int length = horizontal ? rc.right - rc.left : rc.bottom - rc.top;
    // A horizontal slider of 200 by 20 gets thumbs of 15 and a track of 170 pixels. A small window
    // can make the track zero or negative, so code that divides by it tests it first.
    thumbSize = cross * 3 / 4;
    trackLength = length - 2 * thumbSize;
}

int WR_Slider::ValueToPixel(double v) const {
    if (trackLength <= 0 || boundMax <= boundMin) return 0;
    return int(trackLength * (v - boundMin) / (boundMax - boundMin) + 0.5);
}

RECT WR_Slider::LeftThumb() const {
    const RECT rc = GetClientRect();
    const int p = ValueToPixel(selLeft);
    return horizontal ? RECT{p, 0, p + thumbSize, rc.bottom} : RECT{0, p, rc.right, p + thumbSize};
}

RECT WR_Slider::RightThumb() const {
    const RECT rc = GetClientRect();
    // Shifted by one thumb, so equal values put the thumbs side by side instead of on top of each
    // other.
    const int p = ValueToPixel(selRight) + thumbSize;
    return horizontal ? RECT{p, 0, p + thumbSize, rc.bottom} : RECT{0, p, rc.right, p + thumbSize};
}

RECT WR_Slider::SelectionArea() const {
    const RECT l = LeftThumb(), r = RightThumb(), rc = GetClientRect();
    return horizontal ? RECT{l.right + 1, 0, r.left - 1, rc.bottom} : RECT{0, l.bottom + 1, rc.right, r.top - 1};
}

// Reports the background as erased; OnPaint fills the whole client area itself, which avoids
// flicker.
LRESULT WR_Slider::OnEraseBkgnd(WPARAM, LPARAM) { return 1; }

// Asks the dialog for the arrow keys, which would otherwise move the focus and not reach
// OnKeyDown.
LRESULT WR_Slider::OnGetDlgCode(WPARAM, LPARAM) { return kDlgcWantArrows; }

LRESULT WR_Slider::OnFocus(WPARAM, LPARAM) {
    Redraw();
    return 0;
}

LRESULT WR_Slider::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps{};
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    Layout();
    const RECT rc = GetClientRect();
    Fill(dc, rc, outsideColor, true);
    if (trackLength > 0 && boundMax > boundMin) {
        const int h = horizontal ? rc.bottom : rc.right;
        const int ts = thumbSize;
        // Along-track a, across c: in screen terms x = a, y = c when horizontal.
        auto pt = [&](int a, int c) { return horizontal ? POINT{a, c} : POINT{c, a}; };
        auto rect = [&](int a1, int c1, int a2, int c2) {
            return horizontal ? RECT{a1, c1, a2, c2} : RECT{c1, a1, c2, a2};
        };
        const int pL = ValueToPixel(selLeft), pR = ValueToPixel(selRight);
        auto thumb = [&](int start, bool grabbed, bool pointsLeft) {
            const RECT t = rect(start, 0, start + ts, h);
            Fill(dc, t, thumbColor, true);
            if (raised3d && !grabbed) {
                const RECT e{t.left + 1, t.top + 1, t.right - 2, t.bottom - 2};
                // LineTo leaves out its end pixel: each line starts on the pixel the one before
                // left out, and the last runs one further to reach the corner.
                Line(dc, kEdgeLight, e.left, e.bottom, e.left, e.top);
                Line(dc, kEdgeLight, e.left, e.top, e.right, e.top);
                Line(dc, kEdgeShadow, e.right, e.top, e.right, e.bottom);
                Line(dc, kEdgeShadow, e.right, e.bottom, e.left - 1, e.bottom);
            }
            if (drawArrows) {
                const POINT tri[3] = {pt(start + (pointsLeft ? 2 : 1) * ts / 3, h / 3),
                                      pt(start + (pointsLeft ? 2 : 1) * ts / 3, 2 * h / 3),
                                      pt(start + (pointsLeft ? 1 : 2) * ts / 3, h / 2)};
                HBRUSH brush = ui::CreateSolidBrush(arrowColor);
                HBRUSH oldBrush = ui::SelectObject(dc, brush);
                HPEN pen = ui::CreatePen(PS_SOLID, 1, arrowColor);
                HPEN oldPen = ui::SelectObject(dc, pen);
                ui::Polygon(dc, tri, 3);
                ui::SelectObject(dc, oldPen);
                ui::SelectObject(dc, oldBrush);
                ui::DeleteObject(pen);
                ui::DeleteObject(brush);
            }
        };
        thumb(pL, dragging_ && dragTarget_ == 0, true);
        thumb(pR + ts, dragging_ && dragTarget_ == 1, false);
        // The flat style overlaps each thumb by a pixel so that the black outlines coincide; the
        // raised style fills without an outline, between the thumbs.
        const RECT sel = raised3d ? rect(pL + ts + 1, 1, pR + ts, h - 1) : rect(pL + ts - 1, 0, pR + ts + 1, h);
        Fill(dc, sel, channelColor, !raised3d);
        if (highlightShown && highlightMin < selRight && highlightMax > selLeft) {
            // Cut to the selection, so the highlight does not paint over a thumb. Rounding can
            // leave it no width, hence the test.
            const int a = std::max(ValueToPixel(highlightMin), pL) + ts, b = std::min(ValueToPixel(highlightMax), pR) + ts;
            if (b > a) Fill(dc, rect(a, 1, b, h - 1), kHighlightFill, false);
        }
        if (drawFocus && ui::GetFocus() == Handle()) {
            const RECT f{sel.left + 3, sel.top + 3, sel.right - 3, sel.bottom - 3};
            if (f.right > f.left && f.bottom > f.top) ui::DrawFocusRect(dc, &f);
        }
    }
    ui::EndPaint(Handle(), &ps);
    return 0;
}

LRESULT WR_Slider::OnLButtonDown(WPARAM, LPARAM lParam) {
    SetFocus();
    Redraw();
    if (dragging_) return 0;
    Layout();
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    const RECT hits[3] = {LeftThumb(), RightThumb(), SelectionArea()};
    for (int target = 0; target < 3; ++target) {
        const RECT& r = hits[target];
        if (!Inside(r, x, y)) continue;
        dragging_ = true;
        dragTarget_ = target;
        // Keeps the pointer's distance from the rectangle's centre, so that OnMouseMove can
        // recover the centre and nothing jumps when a drag starts.
        grabX_ = x - (r.left + r.right) / 2;
        grabY_ = y - (r.top + r.bottom) / 2;
        ui::SetCapture(Handle());
        break;
    }
    return 0;
}

LRESULT WR_Slider::OnMouseMove(WPARAM, LPARAM lParam) {
    if (!dragging_) return 0;
    Layout();
    if (trackLength <= 0) return 0;
    const int pos = horizontal ? GET_X_LPARAM(lParam) - grabX_ : GET_Y_LPARAM(lParam) - grabY_;
    const double scale = (boundMax - boundMin) / trackLength;
    int what = 0;
    if (dragTarget_ == 0) {
        // Undoes the thumb placement: a left thumb of 15 centred at 92 starts at 92 - 7 = 85,
        // which is 8.5 on a 170 pixel track over 0 to 17. The right thumb subtracts 22, as it sits
        // one thumb further on.
        selLeft = std::max(std::min(boundMin + (pos - thumbSize / 2) * scale, selRight), boundMin);
    } else if (dragTarget_ == 1) {
        const double v = std::min(std::max(boundMin + (pos - 3 * thumbSize / 2) * scale, selLeft), boundMax);
        what = v != selRight ? 1 : 0;
        selRight = v;
    } else {
        const double w = selRight - selLeft, centre = boundMin + (pos - thumbSize) * scale;
        selLeft = centre - w / 2;
        selRight = centre + w / 2;
        // At a bound the selection is pushed back whole and keeps its width: 2 to 5 in 0 to 10,
        // centred at 0.5, would be -1 to 2 and becomes 0 to 3.
        if (selLeft <= boundMin) selLeft = boundMin, selRight = boundMin + w;
        if (selRight >= boundMax) selLeft = boundMax - w, selRight = boundMax;
        what = 2;
    }
    Notify(what);
    Redraw();
    return 0;
}

LRESULT WR_Slider::OnLButtonUp(WPARAM, LPARAM) {
    if (dragging_) {
        dragging_ = false;
        ui::ReleaseCapture();
    }
    Redraw();
    return 0;
}

LRESULT WR_Slider::OnLButtonDblClk(WPARAM, LPARAM lParam) {
    if (dragging_) return 0;
    Layout();
    if (!Inside(SelectionArea(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))) return 0;
    SetFocus();
    // The first double-click saves the selection and widens it to the bounds, the next restores
    // it: 2 to 5 in 0 to 10 becomes 0 to 10, then 2 to 5 again. A selection narrowed in between is
    // saved anew.
    if (!expanded_ || selLeft != boundMin || selRight != boundMax) {
        savedLeft_ = selLeft;
        savedRight_ = selRight;
        selLeft = boundMin;
        selRight = boundMax;
        expanded_ = true;
    } else {
        selLeft = savedLeft_;
        selRight = savedRight_;
    }
    Notify(2);
    Redraw();
    return 0;
}

LRESULT WR_Slider::OnKeyDown(WPARAM wParam, LPARAM lParam) {
    // Here up means towards larger stored values, which lie to the right or down the screen; in
    // inverted mode that lowers the user value.
    const UINT up = horizontal ? VK_RIGHT : VK_DOWN, down = horizontal ? VK_LEFT : VK_UP;
    if (!keyboardEnabled || ui::GetKeyState(VK_CONTROL) < 0 || (wParam != up && wParam != down))
        return ui::DefWindowProc(Handle(), WM_KEYDOWN, wParam, lParam);
    Layout();
    if (trackLength <= 0) return 0;
    const double step = (boundMax - boundMin) / trackLength;
    if (step == 0) return 0;
    // The ends move on a grid of one pixel per step, so a key press also rounds: with 170 pixels
    // over 0 to 17, 8.52 has index 85 and goes to 86, which is 8.6.
    int iL = int((selLeft - boundMin) / step + 0.5), iR = int((selRight - boundMin) / step + 0.5);
    const int by = wParam == up ? 1 : -1;
    int what = 2;
    if (ui::GetKeyState(VK_LSHIFT) < 0) {
        iL += by;
        what = 0;
    } else if (ui::GetKeyState(VK_RSHIFT) < 0) {
        iR += by;
        what = 1;
    } else {
        iL += by;
        iR += by;
    }
    iL = std::clamp(iL, 0, trackLength);
    iR = std::clamp(iR, 0, trackLength);
    selLeft = boundMin + iL * step;
    selRight = boundMin + iR * step;
    Notify(what);
    Redraw();
    return 0;
}

}  // namespace controls
