/*
 * Copies bounded text, reads quoted fields, and draws solid rectangles and button boxes on a
 * device context. All the drawing goes through FillRectColor: the line helpers hand it strips one
 * pixel wide, and DrawButtonBox builds its frame and edges from those. Nothing is kept between
 * calls, but a fill leaves the context's background colour changed, which DrawButtonBox undoes for
 * its own caller.
 */
#include "mixer/skin/UiRoutines.h"

#include "core/SampleInfo.h"
#include "platform/ui/Window.h"

#include <cstring>

namespace mixer {

char* StrCopyN(char* target, const char* source, int32_t n) {
    if (!target || !source) return target;
    int32_t i = 0;
    for (; i < n && source[i]; ++i) target[i] = source[i];
    // With n 4, "ab" is ended here at index 2, while "abcd" fills all four places and the next
    // line then cuts it to "abc".
    if (i < n) target[i] = 0;
    if (n > 0) target[n - 1] = 0;
    return target;
}

int32_t ParseQuotedString(const char* line, char* buffer, int32_t size) {
    if (!line) return 0;
    const int32_t length = int32_t(std::strlen(line));
    const char* quote = std::strchr(line, '"');
    // Without a quote, or with nothing after it, the field is empty and the answer is length + 1.
    // That lies past the terminator, so a caller has to compare the answer with the line's length
    // before reading on.
    if (!quote || quote[1] == 0) {
        if (buffer && size > 0) buffer[0] = 0;
        return length + 1;
    }
    if (!buffer || size <= 0) return length + 1;
    if (size == 1) {
        buffer[0] = 0;
        return length + 1;
    }
    const char* p = quote + 1;
    int32_t n = 0;
    while (*p && *p != '"' && n < size - 1) buffer[n++] = *p++;
    buffer[n] = 0;
    // For the line "ab","cd" the closing quote is at index 3 and the answer is 5, the opening
    // quote of the second field.
    if (*p == '"') return int32_t(p - line) + 2;
    // Stopped by a full buffer or the line's end: one past the last character copied.
    return int32_t(p - line) + 1;
}

int32_t GetDlgItemClientRect(HWND window, int32_t id, RECT* rect) {
    if (!window || !rect) return 0;
    HWND item = ui::GetDlgItem(window, id);
    if (!item || !ui::GetWindowRect(item, rect)) return 0;
    POINT a{rect->left, rect->top}, b{rect->right, rect->bottom};
    ui::ScreenToClient(window, &a);
    ui::ScreenToClient(window, &b);
    *rect = RECT{a.x, a.y, b.x, b.y};
    return 1;
}

void FillRectColor(ui::DC* dc, int32_t x, int32_t y, int32_t width, int32_t height, COLORREF colour) {
    if (!dc) return;
    ui::SetBkColor(dc, colour);
    HBRUSH brush = ui::CreateSolidBrush(colour);
    const RECT r{x, y, x + width, y + height};
    ui::FillRect(dc, &r, brush);
    ui::DeleteObject(brush);
}

namespace {
// The end coordinate is exclusive, and an empty or reversed span draws nothing, so very small
// boxes need no special case.
void HLine(ui::DC* dc, int32_t x0, int32_t x1, int32_t y, COLORREF c) {
    if (x1 > x0) FillRectColor(dc, x0, y, x1 - x0, 1, c);
}
void VLine(ui::DC* dc, int32_t x, int32_t y0, int32_t y1, COLORREF c) {
    if (y1 > y0) FillRectColor(dc, x, y0, 1, y1 - y0, c);
}
}  // namespace

void DrawButtonBox(ui::DC* dc, const RECT& r, int32_t pressed, int32_t face, const char* text) {
    if (!dc) return;
    const int32_t x0 = r.left, y0 = r.top, x1 = r.right, y1 = r.bottom;
    const int32_t w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) return;
    // Kept because each fill below sets the background colour.
    const COLORREF bk = ui::GetBkColor(dc);
    FillRectColor(dc, x0 + 1, y0 + 1, w - 2, h - 2, face == -1 ? kBoxFace : COLORREF(face));
    // The frame leaves the corners open.
    HLine(dc, x0 + 1, x1 - 1, y0, kBoxFrame);
    HLine(dc, x0 + 1, x1 - 1, y1 - 1, kBoxFrame);
    VLine(dc, x0, y0 + 1, y1 - 1, kBoxFrame);
    VLine(dc, x1 - 1, y0 + 1, y1 - 1, kBoxFrame);
    if (pressed) {
        HLine(dc, x0 + 1, x1 - 1, y0 + 1, kBoxShadow);
        VLine(dc, x0 + 1, y0 + 1, y1 - 1, kBoxShadow);
    } else {
        // Raised look: the shadow at the right and bottom is two pixels thick, its inner line
        // starting one pixel further in. For a 10 by 10 box at 0,0 the inner vertical is x 7, y 2
        // to 7.
        HLine(dc, x0 + 1, x1 - 2, y0 + 1, kBoxHighlight);
        VLine(dc, x0 + 1, y0 + 1, y1 - 2, kBoxHighlight);
        HLine(dc, x0 + 1, x1 - 1, y1 - 2, kBoxShadow);
        VLine(dc, x1 - 2, y0 + 1, y1 - 1, kBoxShadow);
        VLine(dc, x1 - 3, y0 + 2, y0 + 2 + (h - 4), kBoxShadow);
        HLine(dc, x0 + 2, x0 + 2 + (w - 4), y1 - 3, kBoxShadow);
    }
    ui::SetBkColor(dc, bk);
    if (text) {
        RECT t = r;
        const int mode = ui::SetBkMode(dc, TRANSPARENT);
        ui::DrawText(dc, text, -1, &t, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
        ui::SetBkMode(dc, mode);
    }
}

int32_t TestSampleFlag800(ProjektInfo*, SampleInfo* si) { return si && (si->si_Flags & 0x800) ? 1 : 0; }

}  // namespace mixer
