// The status bar: panes drawn into the bar's own buffer.
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"

#include <algorithm>

namespace ui {

namespace {
// Also fixes the panes: Layout insets them 2 above and 1 below, so a 20 pixel high client area
// gives panes from y = 2 to y = 19, border included.
constexpr int kBarHeight = 20;
constexpr int kGap = 2;        // between panes
constexpr int kTextPad = 6;    // text margins inside a fixed pane
constexpr COLORREF kFace = RGB(212, 208, 200);
constexpr COLORREF kShadow = RGB(128, 128, 128);
constexpr COLORREF kLight = RGB(255, 255, 255);

// Draws a one pixel frame just inside r, whose right and bottom are exclusive. LineTo leaves out
// its end point, so the last line runs to r.left - 1 to cover the bottom left corner. For a 10 by
// 10 rectangle at the origin the path is (0,9), (0,0), (9,0), (9,9), (-1,9); both corners where
// the colours meet end up in bottomRight.
void Edge(DC* dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    HPEN a = CreatePen(PS_SOLID, 1, topLeft), b = CreatePen(PS_SOLID, 1, bottomRight);
    HPEN old = SelectObject(dc, a);
    MoveTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right - 1, r.top);
    SelectObject(dc, b);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left - 1, r.bottom - 1);
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(a);
    DeleteObject(b);
}
}  // namespace

StatusBar::StatusBar() = default;

// The window goes before the font, because a paint arriving in between would still select font_.
StatusBar::~StatusBar() {
    Destroy();
    if (font_) DeleteObject(font_);
}

WindowClass StatusBar::GetWindowClass() const {
    WindowClass wc;
    wc.name = "StatusBar";
    wc.background = kFace;
    return wc;
}

// Needs a frame whose window already exists. The font is created once and kept in font_ until the
// destructor, also when creating the window fails. The frame is told of the bar only after its
// window exists.
bool StatusBar::CreateBar(FrameWindow* frame, uint32_t style, int32_t id) {
    if (!frame || !frame->Handle()) return false;
    if (!font_) font_ = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
    RECT r{0, 0, 100, kBarHeight};
    if (!Create("", style | WS_CHILD, r, frame->Handle(), id)) return false;
    frame->AddControlBar(this, kBarBottom, 0);
    return true;
}

// Replaces all panes by one per id: ID_SEPARATOR becomes a stretching pane, any other id a fixed
// pane sized by its string. Bad arguments are refused before the old panes are dropped.
bool StatusBar::SetIndicators(const UINT* ids, int count) {
    if (count < 0 || (count > 0 && !ids)) return false;
    panes_.clear();
    DC* dc = Handle() ? GetDC(Handle()) : nullptr;
    HFONT old = dc && font_ ? SelectObject(dc, font_) : nullptr;
    for (int i = 0; i < count; ++i) {
        Pane p{ids[i], SBPS_NORMAL, 0, {}};
        if (ids[i] == ID_SEPARATOR) {
            p.style = SBPS_STRETCH;
        } else if (const char* s = LoadString(ids[i])) {
            // The string only sets the width; the pane's text stays empty until SetPaneText.
            // Without a window there is no DC to measure with and the width stays 0, so call this
            // after CreateBar. The font selected above must be the one PaintPane uses, or the
            // widths would not match the drawn text.
            SIZE sz{0, 0};
            if (dc) GetTextExtentPoint32(dc, s, -1, &sz);
            p.width = sz.cx;
        } else {
            return false;
        }
        panes_.push_back(p);
    }
    if (dc) {
        if (old) SelectObject(dc, old);
        ReleaseDC(Handle(), dc);
    }
    Invalidate(true);
    return true;
}

int StatusBar::GetCount() const { return int(panes_.size()); }

// width is the text width without margins; negative values become 0. The whole bar is invalidated
// because a new width or stretch style can move the other panes.
bool StatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
    if (index < 0 || index >= GetCount()) return false;
    Pane& p = panes_[size_t(index)];
    p.id = id;
    p.style = style;
    p.width = std::max(0, width);
    Invalidate(true);
    return true;
}

bool StatusBar::GetPaneInfo(int index, UINT* id, UINT* style, int* width) const {
    if (index < 0 || index >= GetCount()) return false;
    const Pane& p = panes_[size_t(index)];
    if (id) *id = p.id;
    if (style) *style = p.style;
    if (width) *width = p.width;
    return true;
}

bool StatusBar::SetPaneStyle(int index, UINT style) {
    if (index < 0 || index >= GetCount()) return false;
    // An unchanged style counts as success and paints nothing, so setting it repeatedly costs no
    // drawing.
    if (panes_[size_t(index)].style == style) return true;
    panes_[size_t(index)].style = style;
    RepaintPane(index);
    return true;
}

UINT StatusBar::GetPaneStyle(int index) const {
    return index >= 0 && index < GetCount() ? panes_[size_t(index)].style : 0;
}

bool StatusBar::SetPaneText(int index, const char* text) {
    if (index < 0 || index >= GetCount()) return false;
    panes_[size_t(index)].text = text ? text : "";
    RepaintPane(index);
    return true;
}

std::string StatusBar::GetPaneText(int index) const {
    return index >= 0 && index < GetCount() ? panes_[size_t(index)].text : std::string();
}

// Outer pane rectangles (with their border): fixed panes are right-aligned, the
// stretching ones share what is left.
void StatusBar::Layout(std::vector<RECT>* out) const {
    RECT c = GetClientRect();
    out->assign(panes_.size(), RECT{0, 0, 0, 0});
    int fixed = 0, stretch = 0;
    for (const Pane& p : panes_) {
        if (p.style & SBPS_STRETCH) ++stretch;
        else fixed += p.width + 2 * kTextPad;
    }
    // One gap before each pane and one after the last. Example: a 400 pixel client area with a
    // stretching pane and fixed panes of widths 30 and 40 has fixed = 42 + 52 = 94 and gaps = 8,
    // which leaves spare = 298. The panes then span 2 to 300, 302 to 344 and 346 to 398.
    int gaps = kGap * int(panes_.size() + 1);
    // In a bar too narrow for its fixed panes the stretching ones shrink to nothing and the fixed
    // ones run on past the right edge.
    int spare = std::max(0, c.right - c.left - fixed - gaps);
    int x = c.left + kGap, done = 0;
    for (size_t i = 0; i < panes_.size(); ++i) {
        const Pane& p = panes_[i];
        int w = p.width + 2 * kTextPad;
        if (p.style & SBPS_STRETCH) {
            // The last stretching pane also takes the remainder of the division, so no pixel is
            // lost: a spare of 299 for two panes gives 149 and 150.
            w = stretch ? spare / stretch + (done + 1 == stretch ? spare % stretch : 0) : 0;
            ++done;
        }
        (*out)[i] = RECT{x, c.top + 2, x + w, c.bottom - 1};
        x += w + kGap;
    }
}

// The inside of the pane: Layout's outer rectangle less one pixel of border on each side, also for
// a pane with SBPS_NOBORDERS.
bool StatusBar::GetItemRect(int index, RECT* rect) const {
    if (!rect || index < 0 || index >= GetCount()) return false;
    std::vector<RECT> rects;
    Layout(&rects);
    RECT r = rects[size_t(index)];
    r.left += 1;
    r.top += 1;
    r.right -= 1;
    r.bottom -= 1;
    *rect = r;
    return true;
}

// Draws the one pane at once instead of waiting for WM_PAINT. The index must be valid; the callers
// check it. Without a window nothing is drawn, and the stored state shows at the next paint.
void StatusBar::RepaintPane(int index) {
    std::vector<RECT> rects;
    Layout(&rects);
    if (DC* dc = Handle() ? GetDC(Handle()) : nullptr) {
        PaintPane(dc, index, rects[size_t(index)]);
        ReleaseDC(Handle(), dc);
    }
}

void StatusBar::PaintPane(DC* dc, int index, const RECT& r) {
    const Pane& p = panes_[size_t(index)];
    HBRUSH face = CreateSolidBrush(kFace);
    // Wipes the previous text and border first, since RepaintPane draws over what is already
    // there.
    FillRect(dc, &r, face);
    DeleteObject(face);
    bool border = !(p.style & SBPS_NOBORDERS);
    if (border) {
        // A popped out pane swaps the two colours: light on top and left looks raised, shadow
        // there looks sunken.
        if (p.style & SBPS_POPOUT) Edge(dc, r, kLight, kShadow);
        else Edge(dc, r, kShadow, kLight);
    }
    // SBPS_DISABLED hides the text but keeps it in the pane, so clearing the style brings it back.
    if ((p.style & SBPS_DISABLED) || p.text.empty()) return;
    HFONT old = font_ ? SelectObject(dc, font_) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // These insets are smaller than the 2 * kTextPad added by Layout, so text as wide as the
    // measured string is not cut: width 30 makes a 42 pixel pane with 37 pixels for text. Longer
    // text ends in an ellipsis.
    RECT t{r.left + (border ? 3 : 1), r.top + 1, r.right - 2, r.bottom - 1};
    DrawText(dc, p.text.c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
    if (old) SelectObject(dc, old);
}

SIZE StatusBar::CalcFixedSize() const { return SIZE{32767, kBarHeight}; }

LRESULT StatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        DC* dc = BeginPaint(Handle(), &ps);
        if (!dc) return 0;
        RECT c = GetClientRect();
        HBRUSH face = CreateSolidBrush(kFace);
        FillRect(dc, &c, face);
        DeleteObject(face);
        std::vector<RECT> rects;
        Layout(&rects);
        // Panes go on after the bar's background, which stays visible in the gaps between them.
        for (size_t i = 0; i < rects.size(); ++i) PaintPane(dc, int(i), rects[i]);
        EndPaint(Handle(), &ps);
        return 0;
    }
    case WM_SIZE:
        // The stretching panes depend on the client width, so a new size can move every pane.
        Invalidate(true);
        return 0;
    default:
        return ControlBar::WindowProc(message, wParam, lParam);
    }
}

}  // namespace ui
