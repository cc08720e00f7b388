/*
 * Paints the fader backgrounds, thumbs and overlays pixel by pixel into 24-bit buffers. ShapeOf
 * turns a resource id into size, kind and orientation, and Draw paints that shape through a
 * Canvas, which hides the row order of the target. EnsureFaderBitmapResources and LoadFaderBitmap
 * share these two steps: the first registers each image as a bitmap file, the second hands out a
 * new bitmap on every call.
 */
#include "controls/FaderBitmaps.h"

#include "controls/DIB.h"
#include "platform/ui/Resources.h"

#include <cstdint>

namespace controls {
namespace {

struct Canvas {
    uint8_t* bits;
    int width;
    int height;
    int stride;
    bool bottomUp;

    void Set(int x, int y, COLORREF c) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        // With bottomUp, y = 0 of a 132-row image lands in stored row 131. The stride is needed
        // because DIB rows are padded to 4 bytes: 21 pixels take 63 bytes, but the row takes 64.
        uint8_t* p = bits + (bottomUp ? height - 1 - y : y) * stride + x * 3;
        p[0] = static_cast<uint8_t>(GetBValue(c));
        p[1] = static_cast<uint8_t>(GetGValue(c));
        p[2] = static_cast<uint8_t>(GetRValue(c));
    }
    // The right and bottom edges are exclusive, and Set drops whatever falls outside the image.
    void Fill(int l, int t, int r, int b, COLORREF c) {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x) Set(x, y, c);
    }
    // Raised 3D edge: light top/left, dark bottom/right.
    void Bevel(int l, int t, int r, int b, COLORREF light, COLORREF dark) {
        for (int x = l; x < r; ++x) { Set(x, t, light); Set(x, b - 1, dark); }
        // This pass runs second and so decides the corners: top right ends up dark, bottom left
        // light.
        for (int y = t; y < b; ++y) { Set(l, y, light); Set(r - 1, y, dark); }
    }
};

constexpr COLORREF kFace = RGB(192, 192, 192);
constexpr COLORREF kLight = RGB(255, 255, 255);
constexpr COLORREF kShadow = RGB(96, 96, 96);
constexpr COLORREF kGroove = RGB(40, 40, 40);
constexpr COLORREF kCap = RGB(150, 150, 150);
constexpr COLORREF kCapDefault = RGB(120, 150, 190);

enum Kind { kBackground, kThumb, kThumbDefault, kOverlay };

void Draw(Canvas& c, Kind kind, bool horizontal) {
    const int w = c.width, h = c.height;
    switch (kind) {
    case kBackground:
        c.Fill(0, 0, w, h, kFace);
        if (horizontal) {
            // For 169 x 16 the groove covers rows 7 and 8 from x = 4 to 164, and the light line
            // below it is row 9.
            c.Fill(4, h / 2 - 1, w - 4, h / 2 + 1, kGroove);
            for (int x = 4; x < w - 4; ++x) c.Set(x, h / 2 + 1, kLight);
        } else {
            c.Fill(w / 2 - 1, 4, w / 2 + 1, h - 4, kGroove);
            for (int y = 4; y < h - 4; ++y) c.Set(w / 2 + 1, y, kLight);
        }
        break;
    case kThumb:
    case kThumbDefault:
        c.Fill(0, 0, w, h, kFaderTransparent);
        // A one-pixel transparent frame stays around the cap: at 30 x 15 it fills x 1 to 28 and y
        // 1 to 13.
        c.Fill(1, 1, w - 1, h - 1, kind == kThumb ? kCap : kCapDefault);
        c.Bevel(1, 1, w - 1, h - 1, kLight, kShadow);
        // The centre mark shows where the value is read.
        if (horizontal)
            c.Fill(w / 2 - 1, 3, w / 2 + 1, h - 3, RGB(0, 0, 0));
        else
            c.Fill(3, h / 2 - 1, w - 3, h / 2 + 1, RGB(0, 0, 0));
        break;
    case kOverlay:
        // Every other pixel greyed: the thumb below stays visible, but dimmed.
        c.Fill(0, 0, w, h, kFaderTransparent);
        // The start shifts with the row's parity (x = 2 in row 1, x = 1 in row 2), which gives a
        // checkerboard.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1 + (y & 1); x < w - 1; x += 2) c.Set(x, y, kFace);
        break;
    }
}

struct Shape {
    int w = 0, h = 0;
    Kind kind = kBackground;
    bool horizontal = false;
};

// Writes horizontal only for the horizontal ids, so the caller must pass a freshly initialised
// Shape.
bool ShapeOf(int id, Shape* s) {
    int& w = s->w;
    int& h = s->h;
    Kind& kind = s->kind;
    bool& horizontal = s->horizontal;
    switch (id) {
    case kFaderBackV: w = 27; h = 132; kind = kBackground; break;
    case kFaderThumbDefV: w = 21; h = 42; kind = kThumbDefault; break;
    case kFaderThumbV: w = 21; h = 42; kind = kThumb; break;
    case kFaderOverlayV: w = 21; h = 42; kind = kOverlay; break;
    case kFaderBackH: w = 169; h = 16; kind = kBackground; horizontal = true; break;
    case kFaderThumbDefH: w = 30; h = 15; kind = kThumbDefault; horizontal = true; break;
    case kFaderThumbH: w = 30; h = 15; kind = kThumb; horizontal = true; break;
    case kFaderOverlayH: w = 30; h = 15; kind = kOverlay; horizontal = true; break;
    default: return false;
    }
    return true;
}

// Each id here needs a case in ShapeOf, because the registration loop does not look at its result.
constexpr int kFaderIds[] = {kFaderBackV, kFaderThumbDefV, kFaderThumbV, kFaderOverlayV,
                             kFaderBackH, kFaderThumbDefH, kFaderThumbH, kFaderOverlayH};

}  // namespace

void EnsureFaderBitmapResources() {
    static bool done = false;
    if (done) return;
    for (int id : kFaderIds) {
        Shape s;
        ShapeOf(id, &s);
        CDIB dib;
        // Leaving here keeps done false, so the next call starts again from the first id.
        if (!dib.Create(s.w, s.h, 3)) return;
        Canvas c{dib.Bits(), s.w, s.h, dib.RowBytes(), true};
        Draw(c, s.kind, s.horizontal);
        ui::RegisterBitmapResource(id, MakeBmpFile(dib));
    }
    done = true;
}

HBITMAP LoadFaderBitmap(int id) {
    Shape s;
    if (!ShapeOf(id, &s)) return nullptr;
    const int w = s.w, h = s.h;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = ui::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
    if (!bmp || !bits) return nullptr;
    // bottomUp is false to match the negative biHeight above; changing only one of them would turn
    // the image upside down.
    Canvas c{static_cast<uint8_t*>(bits), w, h, bmp->stride, false};
    Draw(c, s.kind, s.horizontal);
    return bmp;
}

}  // namespace controls
