#pragma once
// Backend internals of the drawing layer: the DC record, pixel access to every kind of
// drawing target, raster operations, and conversions for the rest of the backend.
#include "platform/ui/Gdi.h"
#include "platform/ui/qt/Surface_qt.h"

#include <algorithm>
#include <QFont>
#include <QImage>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui {

struct DCState {
    HPEN pen;
    HBRUSH brush;
    HFONT font;
    HBITMAP bitmap;  // memory DCs
    COLORREF text;
    COLORREF bk;
    int bkMode;
    int rop2;
    int stretchMode;  // 0: BLACKONWHITE
    UINT align;
    POINT pos;
    bool hasClip;
    RECT clip;
};

class DC {
public:
    enum Kind : uint32_t { kSurface = 1, kMemory = 2 };
    uint32_t kind = 0;
    qt::Surface* surface = nullptr;  // kSurface
    void* owner = nullptr;           // test surface owning this DC, if any
    DCState st{};
    std::vector<DCState> saved;
    int dashPos = 0;  // position in the pen's dash pattern, restarted by MoveTo
    bool hasSystemClip = false;  // set by the window core around painting
    RECT systemClip{0, 0, 0, 0};
};

namespace gdi {

// Pixel values are "native": what the target stores (palette index, 5-5-5 word, 0/1 for
// monochrome, 0x00RRGGBB for 24/32 bits). Raster operations work on native values.
struct Target {
    uint8_t* top = nullptr;  // first byte of the top row
    ptrdiff_t step = 0;      // bytes from one row to the one below (negative: bottom-up)
    int width = 0;
    int height = 0;
    int bpp = 0;             // 1, 4, 8, 16, 24, 32
    uint32_t high = 0;       // 32 bits: byte forced into bits 24-31 (0xFF000000 or 0)
    bool mono = false;       // monochrome compatible bitmap
    bool surface = false;
    const RGBQUAD* palette = nullptr;
    int paletteSize = 0;
    uint32_t mask = 0;       // valid bits of a native value
    mutable uint32_t lastRgb = 0xFFFFFFFFu, lastIndex = 0;  // nearest-colour cache
};

constexpr uint32_t RgbOf(COLORREF c) {
    return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ColorOf(uint32_t rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

bool TargetOf(DC* dc, Target* t);
bool TargetOfBitmap(const BitmapRecord* b, Target* t);
// A DIB in caller memory (StretchDIBits); false for formats we do not draw.
bool TargetOfDib(const BITMAPINFO* info, const void* bits, Target* t);

inline uint32_t Get(const Target& t, int x, int y) {
    const uint8_t* row = t.top + static_cast<ptrdiff_t>(y) * t.step;
    switch (t.bpp) {
        case 32: return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
        case 24: {
            const uint8_t* p = row + x * 3;
            return p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16);
        }
        case 16: {
            const uint8_t* p = row + x * 2;
            return (p[0] | (p[1] << 8)) & 0x7FFFu;
        }
        case 8: return row[x];
        case 4: return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    }
    return 0;
}

inline void Put(const Target& t, int x, int y, uint32_t v) {
    uint8_t* row = t.top + static_cast<ptrdiff_t>(y) * t.step;
    switch (t.bpp) {
        case 32: reinterpret_cast<uint32_t*>(row)[x] = (v & 0xFFFFFFu) | t.high; return;
        case 24: {
            uint8_t* p = row + x * 3;
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
            p[2] = uint8_t(v >> 16);
            return;
        }
        case 16: {
            uint8_t* p = row + x * 2;
            p[0] = uint8_t(v);
            p[1] = uint8_t((v >> 8) & 0x7F);
            return;
        }
        case 8: row[x] = uint8_t(v); return;
        case 4: {
            uint8_t& b = row[x >> 1];
            b = (x & 1) ? uint8_t((b & 0xF0) | (v & 0x0F)) : uint8_t((b & 0x0F) | ((v & 0x0F) << 4));
            return;
        }
        case 1: {
            uint8_t& b = row[x >> 3];
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            b = (v & 1) ? uint8_t(b | bit) : uint8_t(b & ~bit);
            return;
        }
    }
}

uint32_t ToRgb(const Target& t, uint32_t native);
uint32_t FromRgb(const Target& t, uint32_t rgb);  // nearest colour the target holds

// Binary raster operation (R2_*) and ternary (bits 16-23 of a blit code).
uint32_t Rop2(int code, uint32_t pen, uint32_t dst);
uint32_t Rop3(uint8_t code, uint32_t pat, uint32_t src, uint32_t dst);
inline bool RopUsesSrc(uint8_t c) { return ((c >> 2) ^ c) & 0x33; }
inline bool RopUsesPat(uint8_t c) { return ((c >> 4) ^ c) & 0x0F; }
inline bool RopUsesDst(uint8_t c) { return ((c >> 1) ^ c) & 0x55; }

// Device bounds narrowed by the clip region; empty when nothing can be drawn.
RECT ClipOf(DC* dc, const Target& t);
bool Intersect(RECT* r, const RECT& with);  // false when the result is empty

// Reports a touched rectangle of a surface (clipped) to its owner.
void Touch(DC* dc, const RECT& r);

// A drawing call in progress: target, clip, and the union of what it touched.
struct Job {
    DC* dc;
    Target t;
    RECT clip{};
    RECT touched{0, 0, 0, 0};
    bool ok = false;
    explicit Job(DC* d) : dc(d) {
        ok = TargetOf(d, &t);
        if (ok) clip = ClipOf(d, t);
        ok = ok && clip.right > clip.left;
    }
    ~Job() { Touch(dc, touched); }
    void Add(const RECT& r0) {
        RECT r = r0;
        if (!Intersect(&r, clip)) return;
        if (touched.right <= touched.left) {
            touched = r;
            return;
        }
        touched.left = std::min(touched.left, r.left);
        touched.top = std::min(touched.top, r.top);
        touched.right = std::max(touched.right, r.right);
        touched.bottom = std::max(touched.bottom, r.bottom);
    }
    inline bool In(int x, int y) const {
        return x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
    }
    inline void Pixel(int x, int y, uint32_t v, int rop2) {
        if (!In(x, y)) return;
        Put(t, x, y, rop2 == R2_COPYPEN ? v : (Rop2(rop2, v, Get(t, x, y)) & t.mask));
    }
};

// The brush of a fill as native values per pixel.
struct Paint {
    bool none = true;
    bool hatched = false;
    bool bgTransparent = false;
    int hatch = 0;
    uint32_t fg = 0, bg = 0;
    // false: leave the pixel (null brush or transparent hatch background)
    inline bool At(int x, int y, uint32_t* v) const {
        if (none) return false;
        if (!hatched) { *v = fg; return true; }
        if (HatchBit(hatch, x, y)) { *v = fg; return true; }
        if (bgTransparent) return false;
        *v = bg;
        return true;
    }
    static bool HatchBit(int hatch, int x, int y);
};
Paint PaintOf(DC* dc, const Target& t, HBRUSH brush, bool honourBkMode);

// Applies a coverage mask (one byte per pixel over box, non-zero = covered) in one colour.
void ApplyMask(const Target& t, const RECT& clip, const RECT& box,
               const std::vector<uint8_t>& mask, uint32_t native, int rop2);

// Font of a record as the toolkit draws it (needs the application object).
QFont FontOf(HFONT font);
HFONT CurrentFont(DC* dc);

void FreeFontBackend(FontRecord* f);

// Coverage masks of toolkit-drawn text and wide lines by everything they depend on.
// Rasterising through the toolkit costs far more than applying a mask, and windows draw the
// same labels and marks again and again. Per thread; all dropped at once when there are many.
class MaskCache {
public:
    const std::vector<uint8_t>* Find(const std::string& key) const {
        const auto it = m_Masks.find(key);
        return it == m_Masks.end() ? nullptr : &it->second;
    }
    const std::vector<uint8_t>& Put(const std::string& key, std::vector<uint8_t> mask) {
        if (m_Masks.size() >= kMaxMasks) m_Masks.clear();
        return m_Masks[key] = std::move(mask);
    }

private:
    static constexpr size_t kMaxMasks = 4096;
    std::unordered_map<std::string, std::vector<uint8_t>> m_Masks;
};
MaskCache& ThreadMaskCache();

}  // namespace gdi

namespace qt {
// For the window core: the toolkit font of a font record, and a copy of a bitmap.
QFont FontToQFont(HFONT font);
QImage BitmapToImage(HBITMAP bitmap);  // Format_RGB32
// A copy of what dc draws on, part r (null = all); null image on failure.
QImage ImageOfDC(DC* dc, const RECT* r);
}  // namespace qt

}  // namespace ui
