/*
 * Keeps the table of draw modes and draws lines, rectangles, inverted blocks and text for the
 * track views. Callers pass coordinates as for a horizontal display, and the Oriented functions
 * swap x and y just before the ui call when the project's mode has the vertical bit. The inverting
 * and text functions mostly build on these. Settings enter through SetDrawModeWords and take full
 * effect only after ConfirmDrawModes has run Derive. The table, the fonts and one cached brush are
 * shared by all callers without locking.
 */
#include "view/DrawModes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/ProjektInfo.h"
#include "platform/ui/Window.h"
#include "view/ViewCalls.h"

namespace {

// Bits that a derived mode takes over from its base mode. kDmVertical and kDmLargeHandles are not
// among them, so Derive leaves modes 2 and 3 horizontal and with small handles.
constexpr uint32_t kDerivedKeep = 0x1244B400;
constexpr uint32_t kDerivedSet = 0x60014001;

// Mode 0 gives mode 2 and mode 1 gives mode 3. The built-in word 0x05063653 of mode 0 keeps
// 0x00043400 and becomes 0x60057401 for mode 2. Only modes 0 and 1 are read as bases, so repeated
// calls give the same result.
void Derive(DrawModeEntry* t) {
    for (int32_t k = 0; k < 2; ++k) {
        t[k + 2].dm_ObjectFlags = (t[k].dm_ObjectFlags & kDerivedKeep) | kDerivedSet;
        t[k + 2].dm_DisplayFlags = t[k].dm_DisplayFlags & kDdEnvelope;
        t[k + 2].dm_MoveThreshold = t[k].dm_MoveThreshold;
    }
    // Runs after the loop above because the handle sizes of modes 2 and 3 depend on their freshly
    // derived flags.
    for (int32_t m = 0; m < kDrawModes; ++m) {
        const bool large = (t[m].dm_ObjectFlags & kDmLargeHandles) != 0;
        t[m].dm_HandleWidth = large ? 8 : 5;
        t[m].dm_HandleHeight = large ? 10 : 7;
        t[m].dm_HandleWidth2 = large ? 8 : 5;
        t[m].dm_HandleHeight2 = large ? 12 : 7;
    }
}

// Fills the table during static initialisation. The constructor of a static object in another
// source file may run earlier and would still see zeros.
struct BuiltIn {
    BuiltIn() {
        DrawModeTable[0] = {0x05063653, 6, 200, 0, 0, 0, 0};
        DrawModeTable[1] = {0x00081012, 2, 200, 0, 0, 0, 0};
        Derive(DrawModeTable);
    }
};

// The first pair holds the fonts installed by SetViewFonts, the second pair the fallbacks created
// here on first use. An installed font takes precedence.
HFONT gDisplayFont = nullptr;
HFONT gSmallFont = nullptr;
HFONT gOwnDisplayFont = nullptr;
HFONT gOwnSmallFont = nullptr;

RECT Swap(const RECT& r) { return RECT{r.top, r.left, r.bottom, r.right}; }

// Longest prefix (whole UTF-8 characters) narrower than maxWidth.
int32_t FitLength(ui::DC* dc, const char* text, int32_t length, int32_t maxWidth, SIZE* size) {
    while (length > 0) {
        *size = ui::GetTextExtent(dc, text, length);
        // Strictly narrower: a text exactly maxWidth wide is shortened.
        if (size->cx < maxWidth) return length;
        // Drops one byte, then backs over continuation bytes so the cut falls before a lead byte.
        // For the bytes 61 C3 A9 the length goes from 3 to 1, never to 2, which would split the
        // last character.
        --length;
        while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
    }
    *size = SIZE{0, 0};
    return 0;
}

// Doubles each channel and holds at 255 once the top bit is set: 100 becomes 200, 130 becomes 255.
COLORREF Brighten(COLORREF c) {
    auto up = [](uint32_t v) { return v & 0x80 ? 255u : v * 2; };
    return RGB(up(GetRValue(c)), up(GetGValue(c)), up(GetBValue(c)));
}
COLORREF Darken(COLORREF c) { return RGB(GetRValue(c) / 2, GetGValue(c) / 2, GetBValue(c) / 2); }

// Selects the font and transparent text for one drawing call; restores on leaving.
class TextState {
public:
    // The font must be selected before a text is measured, so callers create this object ahead of
    // FitLength. The text colour is only saved here; callers set theirs afterwards.
    TextState(ui::DC* dc, HFONT font) : dc_(dc) {
        old_ = ui::SelectObject(dc, font);
        mode_ = ui::SetBkMode(dc, TRANSPARENT);
        colour_ = ui::GetTextColor(dc);
    }
    ~TextState() {
        ui::SetTextColor(dc_, colour_);
        ui::SetBkMode(dc_, mode_);
        if (old_) ui::SelectObject(dc_, old_);
    }

private:
    ui::DC* dc_;
    HFONT old_;
    int mode_;
    COLORREF colour_;
};

// A DC of the given one or of the project's view window, released on leaving.
class DrawModesViewDC {
public:
    DrawModesViewDC(ProjektInfo* pi, ui::DC* dc) : dc_(dc) {
        // hwnd_ stays null when the caller supplied a DC, so the destructor releases only a DC
        // obtained here.
        if (!dc_ && (hwnd_ = ViewWindowOf(pi)) != nullptr) dc_ = ui::GetDC(hwnd_);
    }
    ~DrawModesViewDC() {
        if (hwnd_ && dc_) ui::ReleaseDC(hwnd_, dc_);
    }
    ui::DC* get() const { return dc_; }

private:
    ui::DC* dc_;
    HWND hwnd_ = nullptr;
};

}  // namespace

DrawModeEntry DrawModeTable[kDrawModes];
static BuiltIn gBuiltIn;

// Stores the raw words only: the handle sizes, and modes 2 and 3, keep their old values until
// ConfirmDrawModes.
void SetDrawModeWords(int32_t mode, uint32_t objectFlags, uint32_t displayFlags, int32_t moveThreshold) {
    if (mode < 0 || mode > 1) return;
    DrawModeTable[mode].dm_ObjectFlags = objectFlags;
    DrawModeTable[mode].dm_DisplayFlags = displayFlags;
    DrawModeTable[mode].dm_MoveThreshold = moveThreshold;
}

void ConfirmDrawModes() { Derive(DrawModeTable); }

const DrawModeEntry* DrawModeOf(const ProjektInfo* pi) {
    const int32_t m = pi ? pi->pi_DrawMode : 0;
    return &DrawModeTable[m >= 0 && m < kDrawModes ? m : 0];
}

bool IsVerticalDisplay(const ProjektInfo* pi) {
    return pi && (DrawModeOf(pi)->dm_ObjectFlags & kDmVertical) != 0;
}

// The handles are stored, not copied or deleted here, so they must stay valid while views draw.
// Passing null brings back the fallback fonts.
void SetViewFonts(HFONT displayFont, HFONT smallFont) {
    gDisplayFont = displayFont;
    gSmallFont = smallFont;
}

HFONT ViewDisplayFont() {
    if (gDisplayFont) return gDisplayFont;
    if (!gOwnDisplayFont) gOwnDisplayFont = ui::CreatePointFont(80, "Arial");
    return gOwnDisplayFont;
}

HFONT ViewSmallFont() {
    if (gSmallFont) return gSmallFont;
    if (!gOwnSmallFont)
        gOwnSmallFont = ui::CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0,
                                       VARIABLE_PITCH | FF_SWISS, "Small Fonts");
    return gOwnSmallFont;
}

void OrientedMoveTo(ui::DC* dc, int32_t x, int32_t y, const ProjektInfo* pi) {
    if (IsVerticalDisplay(pi)) std::swap(x, y);
    ui::MoveToEx(dc, x, y, nullptr);
}

void OrientedLineTo(ui::DC* dc, int32_t x, int32_t y, const ProjektInfo* pi) {
    if (IsVerticalDisplay(pi)) std::swap(x, y);
    ui::LineTo(dc, x, y);
}

void OrientedLine(ui::DC* dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ProjektInfo* pi) {
    // LineTo leaves out its end pixel, so equal ends would draw nothing. The extra step is added
    // before the swap and therefore runs along x in a vertical display.
    if (x1 == x2 && y1 == y2) ++y2;
    OrientedMoveTo(dc, x1, y1, pi);
    OrientedLineTo(dc, x2, y2, pi);
}

void OrientedRectangle(ui::DC* dc, const RECT& rect, const ProjektInfo* pi) {
    const RECT r = IsVerticalDisplay(pi) ? Swap(rect) : rect;
    ui::Rectangle(dc, r.left, r.top, r.right, r.bottom);
}

void OrientedInvertRect(ui::DC* dc, const RECT& rect, const ProjektInfo* pi) {
    const RECT r = IsVerticalDisplay(pi) ? Swap(rect) : rect;
    ui::InvertRect(dc, &r);
}

void OrientedTextOut(ui::DC* dc, int32_t x, int32_t y, const char* text, int32_t length, const ProjektInfo* pi) {
    if (IsVerticalDisplay(pi)) std::swap(x, y);
    ui::TextOut(dc, x, y, text, length);
}

void OrientedFillColumn(ui::DC* dc, int32_t x, int32_t y1, int32_t y2, const ProjektInfo* pi, COLORREF colour) {
    // Painters call this per sample column: one brush is kept for the last colour.
    static HBRUSH brush = nullptr;
    static COLORREF brushColour = CLR_INVALID;
    // A new brush is made only when the colour changes, and the old one is deleted first so that
    // no GDI object leaks. Painting column by column in alternating colours loses this benefit.
    if (!brush || colour != brushColour) {
        if (brush) ui::DeleteObject(brush);
        brush = ui::CreateSolidBrush(colour);
        brushColour = colour;
    }
    // Equal or reversed ends still give one pixel at y1, so a silent column remains visible.
    const int32_t h = std::max(1, y2 - y1);
    RECT r{x, y1, x + 1, y1 + h};
    if (IsVerticalDisplay(pi)) r = Swap(r);
    ui::FillRect(dc, &r, brush);
}

void InvertBlock(ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, ui::DC* dc) {
    if (x2 < x1 || y2 < y1) return;
    DrawModesViewDC view(pi, dc);
    // RECT excludes its right and bottom edges, hence the + 1: a block from 5 to 5 inverts one
    // pixel.
    if (view.get()) OrientedInvertRect(view.get(), RECT{x1, y1, x2 + 1, y2 + 1}, pi);
}

void InvertInnerRect(const ProjektInfo* pi, ui::DC* dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // One pixel is taken off each side, so a side of 2 or less would leave nothing to invert.
    if (right - left <= 2 || bottom - top <= 2) return;
    OrientedInvertRect(dc, RECT{left + 1, top + 1, right - 1, bottom - 1}, pi);
}

// Unlike InvertBlock, the rectangles exclude their right and bottom edges. The old one must be
// inverted on screen already, since only the difference is touched.
void InvertRangeChange(ProjektInfo* pi, const RECT& o, const RECT& n, ui::DC* dc) {
    DrawModesViewDC view(pi, dc);
    ui::DC* d = view.get();
    if (!d) return;
    // An edge may move either way, so the ends are sorted first. Inverting both shows and hides,
    // so growing and shrinking need no separate cases.
    auto strip = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
        if (l > r) std::swap(l, r);
        if (t > b) std::swap(t, b);
        if (l < r && t < b) OrientedInvertRect(d, RECT{l, t, r, b}, pi);
    };
    // From 10..50 to 10..70 only 50..70 is inverted. From 10..20 to 30..40 the strips are 20..40
    // and 10..30; their overlap 20..30 is inverted twice and stays as it was, so the result is
    // still right.
    if (o.top == n.top && o.bottom == n.bottom) {
        strip(o.right, o.top, n.right, o.bottom);
        strip(o.left, o.top, n.left, o.bottom);
    } else if (o.left == n.left && o.right == n.right) {
        strip(o.left, o.top, o.right, n.top);
        strip(o.left, o.bottom, o.right, n.bottom);
    } else {
        // With both directions changed, the old block is undone and the new one drawn; their
        // overlap is inverted twice and so stays inverted.
        OrientedInvertRect(d, o, pi);
        OrientedInvertRect(d, n, pi);
    }
}

void DrawFilledRect(const ProjektInfo* pi, ui::DC* dc, const RECT& rect, COLORREF colour) {
    // The pen has the fill colour because Rectangle draws its border with the pen.
    HPEN pen = ui::CreatePen(PS_SOLID, 1, colour);
    HBRUSH brush = ui::CreateSolidBrush(colour);
    HPEN oldPen = ui::SelectObject(dc, pen);
    HBRUSH oldBrush = ui::SelectObject(dc, brush);
    OrientedRectangle(dc, rect, pi);
    // The old objects go back first, since a pen or brush must not be deleted while it is selected
    // into a DC.
    if (oldPen) ui::SelectObject(dc, oldPen);
    if (oldBrush) ui::SelectObject(dc, oldBrush);
    ui::DeleteObject(pen);
    ui::DeleteObject(brush);
}

// Takes screen coordinates: neither this nor DrawDashedColumn swaps the axes.
void DrawDottedColumn(ui::DC* dc, int32_t x, int32_t y1, int32_t y2) {
    for (int32_t y = y1; y < y2; y += 2) ui::SetPixel(dc, x, y, RGB(0, 0, 0));
}

void DrawDashedColumn(ui::DC* dc, int32_t x, int32_t y1, int32_t y2) {
    HBRUSH black = static_cast<HBRUSH>(ui::GetStockObject(BLACK_BRUSH));
    // Four pixels on, four off, the last dash cut at y2: 0 to 10 paints 0..3 and 8..9.
    for (int32_t y = y1; y < y2; y += 8) {
        const RECT r{x, y, x + 1, std::min(y + 4, y2)};
        ui::FillRect(dc, &r, black);
    }
}

void ResetRect(RECT* rect) {
    if (rect) *rect = RECT{-1, -1, -1, -1};
}

SIZE MeasureText(ui::DC* dc, const char* text, int32_t smallFont) {
    if (!dc || !text) return SIZE{0, 0};
    HFONT old = ui::SelectObject(dc, smallFont ? ViewSmallFont() : ViewDisplayFont());
    const SIZE s = ui::GetTextExtent(dc, text, -1);
    if (old) ui::SelectObject(dc, old);
    return s;
}

SIZE DrawShadowText(ProjektInfo* pi, int32_t x, int32_t y, const char* text, ui::DC* dc) {
    DrawModesViewDC view(pi, dc);
    ui::DC* d = view.get();
    if (!d || !text) return SIZE{0, 0};
    // Declared after view, so it is destroyed first and restores the DC's state while the DC is
    // still held.
    TextState state(d, ViewDisplayFont());
    const int32_t len = int32_t(std::strlen(text));
    ui::SetTextColor(d, RGB(255, 255, 255));
    OrientedTextOut(d, x + 1, y + 1, text, len, pi);
    ui::SetTextColor(d, RGB(0, 0, 0));
    OrientedTextOut(d, x, y, text, len, pi);
    // The size is that of the text alone, without the shadow's extra pixel, and is not swapped for
    // a vertical display.
    return ui::GetTextExtent(d, text, len);
}

int32_t DrawOutlinedText(const ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text,
                         int32_t maxWidth, COLORREF colour, uint32_t style, COLORREF background) {
    if (!dc || !text || !*text) return 0;
    TextState state(dc, (style & kOtSmallFont) ? ViewSmallFont() : ViewDisplayFont());
    const int32_t full = int32_t(std::strlen(text));
    SIZE size{};
    const int32_t len = FitLength(dc, text, full, maxWidth, &size);
    // A two-byte label that begins with a space is drawn whole or not at all; cut to its first
    // byte it would be blank.
    if (len == 0 || (full == 2 && text[0] == ' ' && len < full)) return 0;
    // Aligned by the width of the shortened text: 60 pixels in 100 move x by 40 for right or 20
    // for centre. Right wins when both bits are set.
    if (style & kOtRight)
        x += maxWidth - size.cx;
    else if (style & kOtCentre)
        x += (maxWidth - size.cx) / 2;
    COLORREF main = colour, shadow = RGB(255, 255, 255);
    // Either bit darkens the main colour. With kOtShadowBright alone, (100, 200, 40) gives the
    // shadow (200, 255, 80) and the text (50, 100, 20); kOtShadowColour wins if both are set.
    if (style & (kOtShadowBright | kOtShadowColour)) {
        shadow = (style & kOtShadowColour) ? colour : Brighten(colour);
        main = Darken(colour);
    }
    if (style & (kOtSwap | kOtSwapSinglePass)) std::swap(main, shadow);
    if ((style & kOtOpaque) && background != CLR_INVALID) {
        // One fill under both passes, so the second pass does not wipe the first.
        HBRUSH brush = ui::CreateSolidBrush(background);
        // One pixel larger each way, to cover the shadow's offset.
        RECT r{x, y, x + size.cx + 1, y + size.cy + 1};
        if (IsVerticalDisplay(pi)) r = Swap(r);
        ui::FillRect(dc, &r, brush);
        ui::DeleteObject(brush);
    }
    ui::SetTextColor(dc, shadow);
    OrientedTextOut(dc, x + 1, y + 1, text, len, pi);
    // In single-pass style the colours were swapped above, so the pass already drawn used the main
    // colour, at the offset of one pixel.
    if (!(style & kOtSwapSinglePass)) {
        ui::SetTextColor(dc, main);
        OrientedTextOut(dc, x, y, text, len, pi);
    }
    return size.cx;
}

int32_t DrawFittedText(const ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text,
                       int32_t maxWidth, int32_t fontSelector, COLORREF colour, uint32_t flags) {
    if (!dc || !text || !*text) return 0;
    // The sign of fontSelector picks the font; its magnitude matters only as the box height of the
    // centred case below.
    TextState state(dc, fontSelector < 0 ? ViewSmallFont() : ViewDisplayFont());
    SIZE size{};
    const int32_t len = FitLength(dc, text, int32_t(std::strlen(text)), maxWidth, &size);
    if (len == 0) return 0;
    ui::SetTextColor(dc, colour);
    if (flags & 0x40) {
        RECT box{x, y, x + maxWidth, y + std::abs(fontSelector)};
        if (IsVerticalDisplay(pi)) box = Swap(box);
        // DT_VCENTER needs DT_SINGLELINE to work, and DT_NOPREFIX keeps an ampersand in a name as
        // a character. A vertical display swaps the box, not the direction of the text.
        ui::DrawText(dc, text, len, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    } else {
        if (flags & 0x20) x += maxWidth - size.cx;
        OrientedTextOut(dc, x, y, text, len, pi);
    }
    return size.cx;
}

void DrawColoredText(const ProjektInfo* pi, ui::DC* dc, int32_t x, int32_t y, const char* text,
                     int32_t fontSelector, COLORREF colour) {
    if (!dc || !text) return;
    TextState state(dc, fontSelector < 0 ? ViewSmallFont() : ViewDisplayFont());
    ui::SetTextColor(dc, colour);
    // No width limit applies here: the whole text is drawn, however long.
    OrientedTextOut(dc, x, y, text, int32_t(std::strlen(text)), pi);
}
