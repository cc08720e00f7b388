// Device contexts, drawing objects, clipping, lines, shapes and pixels. Everything is
// rasterised here on the stored bits so that raster operations are exact; the toolkit is
// only asked for coverage masks of curved shapes (antialiasing off).
#include "platform/ui/qt/Gdi_qt.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ui {
namespace gdi {

// ---- Pixels and raster operations ----------------------------------------------------

uint32_t ToRgb(const Target& t, uint32_t v) {
    // The stored pixel becomes 0xRRGGBB whatever the depth. At 24 and 32 bpp the top byte is
    // dropped, because it holds no colour.
    switch (t.bpp) {
        case 32:
        case 24: return v & 0xFFFFFFu;
        case 16: {
            const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
            // Each 5-bit channel is widened by repeating its top bits at the bottom, so that full
            // intensity stays full: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132. A plain
            // shift would turn white into 248.
            return (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
        }
    }
    if (t.mono) return (v & 1) ? 0xFFFFFFu : 0;
    // An index past the end of the palette reads as black instead of reading outside the table.
    if (t.palette && int(v) < t.paletteSize) {
        const RGBQUAD& q = t.palette[v];
        return (uint32_t(q.rgbRed) << 16) | (uint32_t(q.rgbGreen) << 8) | q.rgbBlue;
    }
    return 0;
}

uint32_t FromRgb(const Target& t, uint32_t rgb) {
    rgb &= 0xFFFFFFu;
    switch (t.bpp) {
        case 32:
        case 24: return rgb;
        // Keeps the top five bits of each channel. 0xFF becomes 31, which ToRgb widens back to
        // 255; lower bits are lost, so a colour read back can differ from the one written.
        case 16: return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
    }
    const int r = int(rgb >> 16), g = int((rgb >> 8) & 0xFF), b = int(rgb & 0xFF);
    // The threshold is half of the largest channel sum, 765. Grey 128 sums to 384 and becomes 1;
    // grey 127 sums to 381 and becomes 0.
    if (t.mono) return (r + g + b) > 382 ? 1u : 0u;
    // Remembers the last palette search in the target itself, although the target is const. Fills
    // and lines ask for the same colour again and again, and the linear search below is costly.
    // The answer holds only as long as the palette behind the target stays unchanged.
    if (rgb == t.lastRgb) return t.lastIndex;
    uint32_t best = 0;
    int bestDist = 1 << 30;
    for (int i = 0; i < t.paletteSize; ++i) {
        const RGBQUAD& q = t.palette[i];
        const int dr = r - q.rgbRed, dg = g - q.rgbGreen, db = b - q.rgbBlue;
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison lets the lowest index win when two entries are equally near. With
        // an empty palette the loop does not run and index 0 is returned.
        if (d < bestDist) {
            bestDist = d;
            best = uint32_t(i);
            if (d == 0) break;
        }
    }
    t.lastRgb = rgb;
    t.lastIndex = best;
    return best;
}

uint32_t Rop2(int code, uint32_t p, uint32_t d) {
    // Works on all 32 bits at once. Inverting codes therefore also set bits above the pixel's
    // depth, and the caller has to mask the result before it stores it.
    switch (code) {
        case R2_COPYPEN: return p;
        case R2_XORPEN: return p ^ d;
        case R2_NOT: return ~d;
        case R2_NOTXORPEN: return ~(p ^ d);
        case R2_MERGEPEN: return p | d;
        case R2_MASKPEN: return p & d;
        case R2_NOP: return d;
    }
    // Code - 1 is the truth table: bit (pen << 1 | dst).
    const uint32_t table = uint32_t(code - 1) & 0xF;
    // Each table bit contributes the pixels with one combination of pen and destination.
    // R2_COPYPEN, for instance, is 13, so its table is 1100 in binary: p & ~d together with p & d,
    // which is just p.
    uint32_t r = 0;
    if (table & 1) r |= ~p & ~d;
    if (table & 2) r |= ~p & d;
    if (table & 4) r |= p & ~d;
    if (table & 8) r |= p & d;
    return r;
}

uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    // Common codes are answered directly, since this runs once per pixel; the loop below would
    // give the same results. As with Rop2, bits above the pixel's depth may come back set.
    switch (code) {
        case 0xCC: return s;
        case 0x66: return s ^ d;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x33: return ~s;
        case 0x44: return s & ~d;
        case 0x55: return ~d;
        case 0x5A: return p ^ d;
        case 0xF0: return p;
        case 0xC0: return p & s;
        case 0xAA: return d;
        case 0x00: return 0;
        case 0xFF: return ~0u;
    }
    // Bit (pat << 2 | src << 1 | dst) of the code is the result for those inputs.
    uint32_t r = 0;
    // Ors together one minterm per set bit. For 0xB8, bits 3, 4, 5 and 7 are set, and their terms
    // add up to (p & ~s) | (s & d): the source where the pattern is off-limits to it is kept from
    // the destination, elsewhere the pattern shows.
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

// ---- Targets ---------------------------------------------------------------------------

static uint32_t MaskOfBpp(int bpp) {
    // These are the bits of a stored pixel that carry colour. 32 bpp leaves out the top byte, and
    // 16 bpp has only 15 bits because the format is 5-5-5.
    switch (bpp) {
        case 32:
        case 24: return 0xFFFFFFu;
        case 16: return 0x7FFFu;
        case 8: return 0xFFu;
        case 4: return 0xFu;
    }
    return 1u;
}

bool TargetOfBitmap(const BitmapRecord* b, Target* t) {
    if (!b || !b->bits || b->width <= 0 || b->height <= 0) return false;
    *t = Target{};
    t->width = b->width;
    t->height = b->height;
    t->bpp = int(b->bitsPerPixel);
    // Drawing code counts rows from the top of the picture. For a bottom-up bitmap, top therefore
    // points at the last stored row and step is negative: with stride 8 and height 3, row 0 is at
    // offset 16 and row 2 at offset 0.
    t->step = b->bottomUp ? -ptrdiff_t(b->stride) : ptrdiff_t(b->stride);
    t->top = b->bottomUp ? b->bits + ptrdiff_t(b->stride) * (b->height - 1) : b->bits;
    // The top byte that drawing puts into 32 bpp pixels. Ordinary bitmaps keep it at 0xFF, as
    // surfaces do, while the pixels of a DIB section get 0 there.
    t->high = (t->bpp == 32 && !b->dib) ? 0xFF000000u : 0;
    t->mono = b->monochrome != 0;
    if (t->bpp <= 8 && !t->mono) {
        // The target borrows the colour table from the bitmap record, just as it borrows the bits,
        // so it must not be used after the bitmap is freed.
        t->palette = b->colors;
        t->paletteSize = int(b->colorCount);
    }
    t->mask = MaskOfBpp(t->bpp);
    return true;
}

bool TargetOf(DC* dc, Target* t) {
    if (!dc) return false;
    if (dc->kind == DC::kSurface) {
        if (!dc->surface) return false;
        QImage& img = dc->surface->Image();
        // The drawing loops address surface pixels as 32-bit words, so an image of another depth
        // is refused here.
        if (img.isNull() || img.depth() != 32) return false;
        *t = Target{};
        // The non-const bits() makes the image detach if its data is shared, so drawing does not
        // show up in other copies. The pointer belongs to the image as it is now, which is why a
        // target is built per operation rather than kept.
        t->top = img.bits();
        t->step = img.bytesPerLine();
        t->width = img.width();
        t->height = img.height();
        t->bpp = 32;
        t->high = 0xFF000000u;
        t->surface = true;
        t->mask = 0xFFFFFFu;
        return true;
    }
    // A memory DC draws into whatever bitmap is selected at this moment. A null bitmap makes this
    // return false.
    return TargetOfBitmap(dc->st.bitmap, t);
}

bool Intersect(RECT* r, const RECT& w) {
    r->left = std::max(r->left, w.left);
    r->top = std::max(r->top, w.top);
    r->right = std::min(r->right, w.right);
    r->bottom = std::min(r->bottom, w.bottom);
    // Rectangles are half-open, so two that merely touch do not overlap. An empty result is reset
    // to all zeros, giving callers that ignore the return value a well-formed empty rectangle.
    if (r->left >= r->right || r->top >= r->bottom) {
        *r = RECT{0, 0, 0, 0};
        return false;
    }
    return true;
}

RECT ClipOf(DC* dc, const Target& t) {
    RECT r{0, 0, t.width, t.height};
    // The return values can be ignored: after a miss r is all zeros, and intersecting that with
    // another clip leaves it empty. The order of the two clips does not matter.
    if (dc->hasSystemClip) Intersect(&r, dc->systemClip);
    if (dc->st.hasClip) Intersect(&r, dc->st.clip);
    if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
    return r;
}

void Touch(DC* dc, const RECT& r) {
    if (!dc || dc->kind != DC::kSurface || !dc->surface) return;
    if (r.left >= r.right || r.top >= r.bottom) return;
    // The callback takes a position and a size, not two corners. Memory DCs have nobody to notify
    // and have already returned above.
    if (dc->surface->changed) dc->surface->changed(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// ---- Paint of brushes -------------------------------------------------------------------

bool Paint::HatchBit(int hatch, int x, int y) {
    // The pattern repeats every 8 pixels and is tied to target coordinates, not to the shape being
    // filled, so adjacent fills join without a seam. Masking with 7 also gives the right phase for
    // negative coordinates.
    const int hx = x & 7, hy = y & 7;
    switch (hatch) {
        case HS_HORIZONTAL: return hy == 7;
        case HS_VERTICAL: return hx == 7;
        case HS_FDIAGONAL: return hx == hy;
        // hx + hy lies between 0 and 14, so this is true only when the sum is exactly 7: the
        // diagonal running the opposite way to hx == hy.
        case HS_BDIAGONAL: return ((hx + hy) & 7) == 7;
        case HS_CROSS: return hy == 7 || hx == 7;
        case HS_DIAGCROSS: return hx == hy || ((hx + hy) & 7) == 7;
    }
    return false;
}

Paint PaintOf(DC* dc, const Target& t, HBRUSH brush, bool honourBkMode) {
    Paint p;
    // The untouched Paint still has none set, and the fill code takes that as nothing to draw.
    if (!brush || brush->style == BS_NULL) return p;
    p.none = false;
    p.fg = FromRgb(t, RgbOf(brush->color));
    if (brush->style == BS_HATCHED) {
        p.hatched = true;
        p.hatch = brush->hatch;
        p.bg = FromRgb(t, RgbOf(dc->st.bk));
        // With honourBkMode the gaps of a hatch are left alone in TRANSPARENT mode. PatBlt passes
        // false, since its raster code needs a pattern value at every pixel.
        p.bgTransparent = honourBkMode && dc->st.bkMode == TRANSPARENT;
    }
    return p;
}

// Fills r (already clipped) with the paint under a binary raster operation.
static void FillPaint(const Target& t, const RECT& r, const Paint& paint, int rop2) {
    if (paint.none || rop2 == R2_NOP) return;
    // Solid fills at 32 bpp write whole words and choose the operation per row instead of per
    // pixel. Everything else takes the slower loop at the end.
    if (!paint.hatched && t.bpp == 32) {
        const uint32_t p = paint.fg;
        for (int y = r.top; y < r.bottom; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(t.top + ptrdiff_t(y) * t.step);
            if (rop2 == R2_COPYPEN) {
                const uint32_t v = (p & 0xFFFFFFu) | t.high;
                for (int x = r.left; x < r.right; ++x) row[x] = v;
            } else if (rop2 == R2_XORPEN || rop2 == R2_NOT) {
                // Inverting is the same as XOR with all colour bits set. The mask is cut to 24
                // bits so that the top byte of each pixel survives unchanged.
                const uint32_t m = (rop2 == R2_NOT ? 0xFFFFFFu : p) & 0xFFFFFFu;
                for (int x = r.left; x < r.right; ++x) row[x] ^= m;
            } else {
                for (int x = r.left; x < r.right; ++x)
                    row[x] = (Rop2(rop2, p, row[x]) & 0xFFFFFFu) | t.high;
            }
        }
        return;
    }
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            uint32_t v;
            // At returns false for pixels the brush does not paint, such as the gaps of a
            // transparent hatch; these keep their old value.
            if (!paint.At(x, y, &v)) continue;
            Put(t, x, y, rop2 == R2_COPYPEN ? v : (Rop2(rop2, v, Get(t, x, y)) & t.mask));
        }
}

void ApplyMask(const Target& t, const RECT& clip, const RECT& box, const std::vector<uint8_t>& mask,
               uint32_t native, int rop2) {
    // The mask has one byte per pixel of box, row by row, and must cover all of it. Only the
    // drawing area is clipped; the indexing below still goes by the full box.
    RECT r = box;
    if (!Intersect(&r, clip) || rop2 == R2_NOP) return;
    const int w = box.right - box.left;
    for (int y = r.top; y < r.bottom; ++y) {
        // The row pointer is shifted by box.left so that it can be indexed with the target's x.
        // With box.left 10, m[10] is the first mask byte of that row.
        const uint8_t* m = mask.data() + size_t(y - box.top) * size_t(w) - box.left;
        for (int x = r.left; x < r.right; ++x)
            if (m[x]) Put(t, x, y, rop2 == R2_COPYPEN ? native : (Rop2(rop2, native, Get(t, x, y)) & t.mask));
    }
}

}  // namespace gdi

using namespace gdi;

// ---- Objects ------------------------------------------------------------------------------

static void InitObject(GdiObject* o, GdiKind kind) {
    o->kind = kind;
    o->selections = 0;
    o->stock = 0;
    o->deletePending = 0;
}

static void FreeObject(GdiObject* o) {
    // The kind chosen at creation decides which record type is deleted, so it must match what was
    // really allocated. Fonts also have their backend data released first.
    switch (o->kind) {
        case kGdiPen: delete static_cast<PenRecord*>(o); break;
        case kGdiBrush: delete static_cast<BrushRecord*>(o); break;
        case kGdiFont:
            FreeFontBackend(static_cast<FontRecord*>(o));
            delete static_cast<FontRecord*>(o);
            break;
        case kGdiBitmap: {
            auto* b = static_cast<BitmapRecord*>(o);
            // Pixel memory comes from calloc in NewBitmap, so it goes back through free and not
            // delete.
            if (b->ownsBits) std::free(b->bits);
            delete b;
            break;
        }
        case kGdiRegion: delete static_cast<RegionRecord*>(o); break;
    }
}

static void Hold(GdiObject* o) {
    // The count covers every place that refers to the object: the current state of a DC and each
    // state saved by SaveDC.
    if (o) ++o->selections;
}

static void Release(GdiObject* o) {
    if (!o || o->selections == 0) return;
    // Only the last release goes on. It marks the bitmap as free to enter another DC and carries
    // out a delete that DeleteObject had to postpone. Example: a pen is selected, deleted, and
    // then replaced in the DC; the replacement brings the count to 0 and the pen is freed here.
    if (--o->selections) return;
    if (o->kind == kGdiBitmap) static_cast<BitmapRecord*>(o)->selectedIn = nullptr;
    if (o->deletePending && !o->stock) FreeObject(o);
}

static void HoldState(const DCState& s) {
    // Each copy of a state holds its own references. A pen in the current state and in two saved
    // ones has a count of 3, so every HoldState needs exactly one matching ReleaseState.
    Hold(s.pen);
    Hold(s.brush);
    Hold(s.font);
    Hold(s.bitmap);
}

static void ReleaseState(const DCState& s) {
    Release(s.pen);
    Release(s.brush);
    Release(s.font);
    Release(s.bitmap);
}

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto* p = new PenRecord{};
    InitObject(p, kGdiPen);
    p->style = style;
    // Width 0 or less becomes 1, so the drawing code can treat every pen that is not wide as
    // exactly one pixel.
    p->width = width < 1 ? 1 : width;
    p->color = color & 0xFFFFFFu;
    return p;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new BrushRecord{};
    InitObject(b, kGdiBrush);
    b->style = BS_SOLID;
    b->color = color & 0xFFFFFFu;
    return b;
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
    if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
    HBRUSH b = CreateSolidBrush(color);
    b->style = BS_HATCHED;
    b->hatch = hatch;
    return b;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto* r = new RegionRecord{};
    InitObject(r, kGdiRegion);
    // Swapped corners are put in order, so the stored rectangle has left <= right and top <=
    // bottom. It may still be empty, and as a clip it then lets nothing through.
    r->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return r;
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

static HBITMAP NewBitmap(int width, int height, uint32_t bpp, int stride) {
    auto* b = new BitmapRecord{};
    InitObject(b, kGdiBitmap);
    b->width = width;
    b->height = height;
    b->bitsPerPixel = bpp;
    b->stride = stride;
    // The memory starts zeroed, and the record owns it. Callers pass a stride already checked by
    // StrideOf, which keeps this product within 1 GiB.
    b->bits = static_cast<uint8_t*>(std::calloc(size_t(stride) * size_t(height), 1));
    b->ownsBits = 1;
    if (!b->bits) {
        delete b;
        return nullptr;
    }
    return b;
}

// Stride of a row padded to 4 bytes; 0 when the size is out of range.
static int StrideOf(int width, uint32_t bpp, int height) {
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return 0;
    // Rounds the row up to whole 32-bit words. Five pixels at 24 bpp are 120 bits; (120 + 31) / 32
    // is 4 words, hence 16 bytes. The arithmetic is 64-bit so that the size check below sees the
    // true product.
    const int64_t stride = ((int64_t(width) * bpp + 31) / 32) * 4;
    if (stride * height > (int64_t(1) << 30)) return 0;
    return int(stride);
}

static HBITMAP NewMonoBitmap(int width, int height) {
    const int stride = StrideOf(width, 1, height);
    if (!stride) return nullptr;
    HBITMAP b = NewBitmap(width, height, 1, stride);
    if (!b) return nullptr;
    b->monochrome = 1;
    b->colorCount = 2;
    // Entry 0 is already black from the zeroed record, so only white has to be set. This matches
    // ToRgb, where a set bit reads as white.
    b->colors[1] = RGBQUAD{255, 255, 255, 0};
    return b;
}

static HBITMAP NewColorBitmap(int width, int height) {
    const int stride = StrideOf(width, 32, height);
    if (!stride) return nullptr;
    HBITMAP b = NewBitmap(width, height, 32, stride);
    if (!b) return nullptr;
    auto* px = reinterpret_cast<uint32_t*>(b->bits);
    // Starts as black with the top byte at 0xFF, the same value drawing keeps there. One run can
    // cover the whole bitmap because rows of 32 bpp pixels have no padding.
    std::fill(px, px + size_t(width) * size_t(height), 0xFF000000u);
    return b;
}

HBITMAP CreateCompatibleBitmap(DC* dc, int width, int height) {
    // Compatible means the format of the bitmap now in the memory DC. A new memory DC still holds
    // the 1x1 monochrome one, so asking it for a bitmap yields monochrome; pass a surface DC, or
    // null, to get colour.
    if (dc && dc->kind == DC::kMemory && dc->st.bitmap && dc->st.bitmap->monochrome)
        return NewMonoBitmap(width, height);
    return NewColorBitmap(width, height);
}

HBITMAP CreateBitmap(int width, int height, uint32_t planes, uint32_t bitsPerPixel, const void* bits) {
    if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) return nullptr;
    HBITMAP b = bitsPerPixel == 1 ? NewMonoBitmap(width, height) : NewColorBitmap(width, height);
    // Returns null when creation failed and the blank bitmap when there are no bits to copy.
    if (!b || !bits) return b;
    const auto* in = static_cast<const uint8_t*>(bits);
    // Incoming monochrome rows are padded to 16 bits, the stored ones to 32. A width of 10 takes 2
    // bytes in the input but 4 in the bitmap, so rows must be copied one at a time.
    const size_t inStride = bitsPerPixel == 1 ? size_t((width + 15) / 16) * 2 : size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = b->bits + size_t(y) * size_t(b->stride);
        std::memcpy(row, in + inStride * size_t(y), inStride);
        // Callers may leave the top byte at any value; it is forced to 0xFF to match the other
        // non-DIB bitmaps.
        if (bitsPerPixel == 32)
            for (int x = 0; x < width; ++x) reinterpret_cast<uint32_t*>(row)[x] |= 0xFF000000u;
    }
    return b;
}

HBITMAP CreateDIBSection(DC*, const BITMAPINFO* info, UINT usage, void** bits) {
    // Cleared first, so that on each failure path below the caller sees a null pointer and not an
    // old one.
    if (bits) *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const uint32_t bpp = h.biBitCount;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1 || h.biCompression != BI_RGB) return nullptr;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
    // This value has no positive counterpart in 32 bits, so the negation on the next line would
    // overflow.
    if (h.biHeight == INT32_MIN) return nullptr;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const int stride = StrideOf(h.biWidth, bpp, height);
    if (!stride) return nullptr;
    HBITMAP b = NewBitmap(h.biWidth, height, bpp, stride);
    if (!b) return nullptr;
    b->dib = 1;
    // In a DIB header a positive height means that the bottom row is stored first, a negative one
    // that the top row is.
    b->bottomUp = h.biHeight > 0;
    if (bpp <= 8) {
        const uint32_t full = 1u << bpp;
        // Zero, or a count of at least the full table, means the full table. At 8 bpp, 16 used
        // colours give 16 entries, while 0 or 300 give 256. The caller must supply that many
        // entries directly behind the header.
        const uint32_t n = (h.biClrUsed && h.biClrUsed < full) ? h.biClrUsed : full;
        b->colorCount = n;
        const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        std::memcpy(b->colors, table, n * sizeof(RGBQUAD));
    }
    // The caller gets the start of the memory, which for a bottom-up bitmap is the lowest row. The
    // bitmap still owns it, so the pointer ends when the bitmap is freed.
    if (bits) *bits = b->bits;
    return b;
}

static HGDIOBJ MakeStock(int index) {
    auto pen = [](int style, COLORREF c) {
        HPEN p = CreatePen(style, 1, c);
        // The stock mark makes DeleteObject do nothing and stops Release from freeing the object,
        // so the table in GetStockObject can hand out the same pointer for good.
        p->stock = 1;
        return static_cast<HGDIOBJ>(p);
    };
    auto brush = [](uint32_t style, COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        // The style is overwritten after creation so that NULL_BRUSH can share this path: PaintOf
        // sees BS_NULL and returns a paint that draws nothing.
        b->style = style;
        b->stock = 1;
        return static_cast<HGDIOBJ>(b);
    };
    auto font = [](int height, int weight, uint8_t pitch, const char* face) {
        LOGFONT lf{};
        lf.lfHeight = height;
        lf.lfWeight = weight;
        lf.lfPitchAndFamily = pitch;
        // Copies at most LF_FACESIZE - 1 characters into a zeroed structure, so the name stays
        // terminated.
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        HFONT f = CreateFontIndirect(&lf);
        f->stock = 1;
        return static_cast<HGDIOBJ>(f);
    };
    switch (index) {
        case WHITE_BRUSH: return brush(BS_SOLID, RGB(255, 255, 255));
        case LTGRAY_BRUSH: return brush(BS_SOLID, RGB(192, 192, 192));
        case GRAY_BRUSH: return brush(BS_SOLID, RGB(128, 128, 128));
        case DKGRAY_BRUSH: return brush(BS_SOLID, RGB(64, 64, 64));
        case BLACK_BRUSH: return brush(BS_SOLID, RGB(0, 0, 0));
        case NULL_BRUSH: return brush(BS_NULL, 0);
        case WHITE_PEN: return pen(PS_SOLID, RGB(255, 255, 255));
        case BLACK_PEN: return pen(PS_SOLID, 0);
        case NULL_PEN: return pen(PS_NULL, 0);
        case ANSI_FIXED_FONT: return font(12, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier");
        case ANSI_VAR_FONT: return font(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
        case SYSTEM_FONT: return font(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
        case DEFAULT_GUI_FONT: return font(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
    }
    return nullptr;
}

HGDIOBJ GetStockObject(int index) {
    static HGDIOBJ stock[DEFAULT_GUI_FONT + 1] = {};
    if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
    // Objects are made on first request and then reused. Indexes that MakeStock does not know stay
    // null in the table.
    if (!stock[index]) stock[index] = MakeStock(index);
    return stock[index];
}

// The 1x1 monochrome bitmap a memory DC starts with; may sit in any number of DCs.
static HBITMAP StockBitmap() {
    static HBITMAP b = [] {
        HBITMAP m = NewMonoBitmap(1, 1);
        m->stock = 1;
        return m;
    }();
    return b;
}

int DeleteObject(HGDIOBJ o) {
    if (!o) return 0;
    if (o->stock) return 1;
    // An object still in use is only marked, and the call counts as a success. The actual freeing
    // happens in Release, when the last DC or saved state lets go of it.
    if (o->selections) {
        o->deletePending = 1;
        return 1;
    }
    FreeObject(o);
    return 1;
}

// ---- DCs ------------------------------------------------------------------------------------

static DC* NewDC(uint32_t kind) {
    auto* dc = new DC;
    dc->kind = kind;
    DCState& s = dc->st;
    s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    // Surface DCs have no bitmap, as their pixels come from the surface. A memory DC always starts
    // with one, so it has a valid 1x1 target even before the caller selects its own.
    s.bitmap = kind == DC::kMemory ? StockBitmap() : nullptr;
    s.text = RGB(0, 0, 0);
    s.bk = RGB(255, 255, 255);
    s.bkMode = OPAQUE;
    s.rop2 = R2_COPYPEN;
    s.align = TA_LEFT | TA_TOP;
    // The defaults are counted like any selected object, because FreeDC later releases whatever
    // the state holds.
    HoldState(s);
    if (s.bitmap && !s.bitmap->stock) s.bitmap->selectedIn = dc;
    return dc;
}

static void FreeDC(DC* dc) {
    // Saved states that were never restored still hold references. Without this loop their objects
    // would keep a count above 0, and a postponed delete would never take place.
    for (const DCState& s : dc->saved) ReleaseState(s);
    ReleaseState(dc->st);
    delete dc;
}

// The argument is ignored: the new DC does not take over the other one's format, and starts with
// the monochrome stock bitmap.
DC* CreateCompatibleDC(DC*) { return NewDC(DC::kMemory); }

int DeleteDC(DC* dc) {
    // Surface DCs are refused here; they end through ReleaseSurfaceDC, which in turn ignores
    // memory DCs.
    if (!dc || dc->kind != DC::kMemory) return 0;
    FreeDC(dc);
    return 1;
}

namespace qt {

DC* CreateSurfaceDC(Surface* s) {
    // The DC refers to the surface and does not copy its image, so drawing goes straight into the
    // surface.
    if (!s) return nullptr;
    DC* dc = NewDC(DC::kSurface);
    dc->surface = s;
    return dc;
}

void ReleaseSurfaceDC(DC* dc) {
    if (dc && dc->kind == DC::kSurface) FreeDC(dc);
}

void SetSurfaceDCSystemClip(DC* dc, const RECT* r) {
    if (!dc) return;
    // This clip lies outside the saved state, so SelectClipRgn, IntersectClipRect and RestoreDC
    // cannot widen it. Null removes it.
    dc->hasSystemClip = r != nullptr;
    if (r) dc->systemClip = *r;
}

bool EnsureGuiApplication() {
    // Qt permits one application object per process. If the host has already created one, it is
    // used as it is, and the answer is false when it is a console application without GUI support.
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // and not locals. The object itself is never deleted here.
    static int argc = 1;
    static char name[] = "koravant";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app != nullptr;
}

}  // namespace qt

int SaveDC(DC* dc) {
    if (!dc) return 0;
    dc->saved.push_back(dc->st);
    // The copy on the stack needs its own references, so that selecting other objects afterwards
    // cannot free the saved ones.
    HoldState(dc->st);
    return int(dc->saved.size());
}

int RestoreDC(DC* dc, int level) {
    if (!dc) return 0;
    const int depth = int(dc->saved.size());
    // Positive levels are the numbers SaveDC returned; negative ones count back from the newest.
    // With three saved states, -1 means 3 and -2 means 2. Level 0 is out of range and is refused
    // by the next check.
    const int target = level < 0 ? depth + 1 + level : level;
    if (target < 1 || target > depth) return 0;
    // States newer than the target are thrown away, so they cannot be restored later.
    while (int(dc->saved.size()) > target) {
        ReleaseState(dc->saved.back());
        dc->saved.pop_back();
    }
    // The current references go first. An object that is also in the saved state cannot be freed
    // by this, because that state holds a count of its own.
    ReleaseState(dc->st);
    dc->st = dc->saved.back();  // the saved references move to the current state
    dc->saved.pop_back();
    return 1;
}

int GetDeviceCaps(DC* dc, int index) {
    if (!dc) return 0;
    Target t;
    // Without a target the size is reported as 0 and the depth as 32, while the resolution stays
    // at 96 in either case.
    const bool ok = TargetOf(dc, &t);
    switch (index) {
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case HORZRES: return ok ? t.width : 0;
        case VERTRES: return ok ? t.height : 0;
        case BITSPIXEL: return ok ? t.bpp : 32;
        case PLANES: return 1;
    }
    return 0;
}

// Puts o into a DC slot; returns the previous object.
template <class T>
static T Swap(T& slot, T o) {
    T old = slot;
    // The new object is held before the old one is released. If both are the same object with a
    // delete pending, the other order would bring its count to 0 and free it while the slot still
    // points to it.
    Hold(o);
    slot = o;
    Release(old);  // the caller gets it back; a pending delete frees it only when unused
    return old;
}

HPEN SelectObject(DC* dc, HPEN pen) {
    if (!dc || !pen || pen->kind != kGdiPen) return nullptr;
    return Swap(dc->st.pen, pen);
}

HBRUSH SelectObject(DC* dc, HBRUSH brush) {
    if (!dc || !brush || brush->kind != kGdiBrush) return nullptr;
    return Swap(dc->st.brush, brush);
}

HFONT SelectObject(DC* dc, HFONT font) {
    if (!dc || !font || font->kind != kGdiFont) return nullptr;
    return Swap(dc->st.font, font);
}

HBITMAP SelectObject(DC* dc, HBITMAP bitmap) {
    if (!dc || dc->kind != DC::kMemory || !bitmap || bitmap->kind != kGdiBitmap) return nullptr;
    // A bitmap can be in one memory DC at a time, and selecting it again in the same DC is
    // allowed. The stock bitmap is exempt, since every new memory DC shares it.
    if (!bitmap->stock && bitmap->selectedIn && bitmap->selectedIn != dc) return nullptr;
    // Set before the swap, which is fine even when the same bitmap is selected again: Swap holds
    // it first, so its count does not reach 0 and Release does not clear the field.
    if (!bitmap->stock) bitmap->selectedIn = dc;
    return Swap(dc->st.bitmap, bitmap);
}

HGDIOBJ SelectObject(DC* dc, HGDIOBJ o) {
    if (!o) return nullptr;
    // Regions are not handled and give null; they are applied through SelectClipRgn instead.
    switch (o->kind) {
        case kGdiPen: return SelectObject(dc, static_cast<HPEN>(o));
        case kGdiBrush: return SelectObject(dc, static_cast<HBRUSH>(o));
        case kGdiFont: return SelectObject(dc, static_cast<HFONT>(o));
        case kGdiBitmap: return SelectObject(dc, static_cast<HBITMAP>(o));
    }
    return nullptr;
}

// ---- Attributes -----------------------------------------------------------------------------

COLORREF SetTextColor(DC* dc, COLORREF c) {
    if (!dc) return CLR_INVALID;
    // Only 24 bits are stored, so a previous colour can never be mistaken for CLR_INVALID.
    return std::exchange(dc->st.text, c & 0xFFFFFFu);
}
COLORREF GetTextColor(DC* dc) { return dc ? dc->st.text : CLR_INVALID; }
COLORREF SetBkColor(DC* dc, COLORREF c) {
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->st.bk, c & 0xFFFFFFu);
}
COLORREF GetBkColor(DC* dc) { return dc ? dc->st.bk : CLR_INVALID; }
int SetBkMode(DC* dc, int mode) {
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->st.bkMode, mode);
}
int GetBkMode(DC* dc) { return dc ? dc->st.bkMode : 0; }
int SetStretchBltMode(DC* dc, int mode) {
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    // A stored 0 means that no mode was set yet and is reported as BLACKONWHITE, so the result is
    // never 0 on success.
    const int old = dc->st.stretchMode ? dc->st.stretchMode : BLACKONWHITE;
    dc->st.stretchMode = mode;
    return old;
}
int GetStretchBltMode(DC* dc) { return !dc ? 0 : dc->st.stretchMode ? dc->st.stretchMode : BLACKONWHITE; }
int SetROP2(DC* dc, int rop2) {
    // The range check matters to Rop2, which uses code - 1 as a four-bit truth table.
    if (!dc || rop2 < R2_BLACK || rop2 > R2_WHITE) return 0;
    return std::exchange(dc->st.rop2, rop2);
}
int GetROP2(DC* dc) { return dc ? dc->st.rop2 : 0; }
UINT SetTextAlign(DC* dc, UINT align) {
    if (!dc) return 0;
    return std::exchange(dc->st.align, align);
}
UINT GetTextAlign(DC* dc) { return dc ? dc->st.align : 0; }

// ---- Clipping -------------------------------------------------------------------------------

static int ClipResult(DC* dc) {
    RECT r;
    // The result describes the clip after it has been cut to the target, so a clip that lies
    // wholly outside reports NULLREGION.
    return GetClipBox(dc, &r);
}

int SelectClipRgn(DC* dc, HRGN region) {
    if (!dc) return 0;
    if (region && region->kind != kGdiRegion) return 0;
    // Replaces the earlier clip rather than intersecting with it; a null region removes it. The
    // rectangle is copied, so the region may be deleted or reused straight afterwards.
    dc->st.hasClip = region != nullptr;
    if (region) dc->st.clip = region->rect;
    return ClipResult(dc);
}

int IntersectClipRect(DC* dc, int left, int top, int right, int bottom) {
    if (!dc) return 0;
    const RECT r{left, top, right, bottom};
    // The first rectangle is stored as given, even if it is inverted or larger than the target;
    // ClipOf sorts that out at each use. hasClip stays set when the clip becomes empty, because an
    // empty clip blocks all drawing, whereas no clip allows all of it.
    if (!dc->st.hasClip) {
        dc->st.hasClip = true;
        dc->st.clip = r;
    } else if (!Intersect(&dc->st.clip, r)) {
        dc->st.clip = RECT{0, 0, 0, 0};
    }
    return ClipResult(dc);
}

int GetClipBox(DC* dc, RECT* rect) {
    if (!dc || !rect) return 0;
    Target t;
    RECT r{0, 0, 0, 0};
    // A DC without a target gives an empty box and NULLREGION. The result 0 is kept for bad
    // arguments.
    if (TargetOf(dc, &t)) r = ClipOf(dc, t);
    *rect = r;
    return (r.right > r.left && r.bottom > r.top) ? SIMPLEREGION : NULLREGION;
}

// ---- Lines ------------------------------------------------------------------------------------

namespace {


// On/off run lengths of the cosmetic styled pens.
struct Dashes {
    const int* runs;
    int count;
    // Must equal the sum of the runs, otherwise DashOn walks past the last one. For PS_DASHDOT: 9
    // + 6 + 3 + 6 = 24.
    int period;
};

Dashes DashesOf(int style) {
    // The arrays are static because the returned Dashes only points at them.
    static const int dash[] = {18, 6}, dot[] = {3, 3}, dashDot[] = {9, 6, 3, 6},
                     dashDotDot[] = {9, 3, 3, 3, 3, 3};
    switch (style) {
        case PS_DASH: return {dash, 2, 24};
        case PS_DOT: return {dot, 2, 6};
        case PS_DASHDOT: return {dashDot, 4, 24};
        case PS_DASHDOTDOT: return {dashDotDot, 6, 24};
    }
    // No runs means an unbroken line. This covers PS_SOLID as well as PS_INSIDEFRAME.
    return {nullptr, 0, 0};
}

bool DashOn(const Dashes& d, int pos) {
    // Runs with an even index are drawn, those with an odd one are gaps. For PS_DASHDOT at
    // position 40: 40 % 24 = 16, minus 9 is 7, minus 6 is 1, which lies in run 2, so the pixel is
    // on.
    int p = pos % d.period;
    for (int i = 0; i < d.count; ++i) {
        if (p < d.runs[i]) return (i & 1) == 0;
        p -= d.runs[i];
    }
    return true;
}

// How the current pen draws: one pixel wide (own rasteriser) or wide (coverage mask).
struct PenPaint {
    bool none = true;
    bool wide = false;
    int width = 1;
    uint32_t fg = 0, gap = 0;
    bool gapDrawn = false;
    Dashes dashes{nullptr, 0, 0};
};

PenPaint PenPaintOf(DC* dc, const Target& t) {
    PenPaint p;
    HPEN pen = dc->st.pen;
    if (!pen || pen->style == PS_NULL) return p;
    p.none = false;
    p.fg = FromRgb(t, RgbOf(pen->color));
    p.width = pen->width;
    p.wide = pen->width > 1;
    // Dash patterns exist only for one-pixel pens; wider ones are drawn solid whatever their
    // style. Gaps get the background colour in OPAQUE mode and are skipped in TRANSPARENT mode.
    if (!p.wide) {
        p.dashes = DashesOf(pen->style);
        p.gap = FromRgb(t, RgbOf(dc->st.bk));
        p.gapDrawn = dc->st.bkMode == OPAQUE;
    }
    return p;
}

// One-pixel line from a to b, b excluded; the dash position runs on across calls.
void ThinLine(Job& job, const PenPaint& pen, int x0, int y0, int x1, int y1, int rop2) {
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 > x0 ? 1 : -1, sy = y1 > y0 ? 1 : -1;
    // One pixel is drawn for each step along the longer axis. The end point is left out, so joined
    // segments touch each shared corner once, which keeps XOR drawing exact. A line of length 0
    // draws nothing.
    const int n = std::max(dx, dy);
    if (n == 0) return;
    // The position lives in the DC, so a pattern continues through successive LineTo calls. MoveTo
    // starts it again.
    int& dash = job.dc->dashPos;
    int x = x0, y = y0;
    // Error term of the minor axis, rounding halfway steps towards the start.
    const bool xMajor = dx >= dy;
    // Example from (0,0) to (4,2): err starts at 2 * 2 - 4 = 0, and the pixels are (0,0), (1,0),
    // (2,1), (3,1). At x = 1 the ideal y is 0.5; err is 0 after the test on the step before, and y
    // moves only when err exceeds 0, so the tie goes to 0.
    int err = xMajor ? 2 * dy - dx : 2 * dx - dy;
    for (int i = 0; i < n; ++i) {
        if (!pen.dashes.runs || DashOn(pen.dashes, dash))
            job.Pixel(x, y, pen.fg, rop2);
        else if (pen.gapDrawn)
            job.Pixel(x, y, pen.gap, rop2);
        // The position advances for every step, whether or not its pixel was drawn, so clipping
        // and transparent gaps do not shift the pattern.
        if (pen.dashes.runs) dash = (dash + 1) % pen.dashes.period;
        if (xMajor) {
            if (err > 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
            x += sx;
        } else {
            if (err > 0) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
            y += sy;
        }
    }
    job.Add(RECT{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1});
}

// Coverage of a toolkit-drawn shape over box; black-on-white painting, no antialiasing.
template <class F>
std::vector<uint8_t> MaskOf(const RECT& box, F&& paint) {
    // The box must not be empty. If the image cannot be created, the mask stays all zero and the
    // shape is simply not drawn.
    const int w = box.right - box.left, h = box.bottom - box.top;
    std::vector<uint8_t> mask(size_t(w) * size_t(h), 0);
    QImage img(w, h, QImage::Format_RGB32);
    if (img.isNull()) return mask;
    img.fill(0xFF000000u);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Callers paint in target coordinates; this moves the corner of the box to the corner of
        // the image.
        p.translate(-box.left, -box.top);
        paint(p);
    }
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        // The image holds only black and white, so a single channel is enough to tell whether a
        // pixel is covered. The painter has ended by this point, as its scope closed above.
        for (int x = 0; x < w; ++x) mask[size_t(y) * size_t(w) + size_t(x)] = (row[x] & 0xFF) >= 128;
    }
    return mask;
}

void WideLines(Job& job, const PenPaint& pen, const POINT* pts, int count, bool closed, int rop2) {
    if (count < 2) return;
    int l = pts[0].x, t = pts[0].y, r = l, b = t;
    for (int i = 1; i < count; ++i) {
        l = std::min(l, pts[i].x);
        t = std::min(t, pts[i].y);
        r = std::max(r, pts[i].x);
        b = std::max(b, pts[i].y);
    }
    // Leaves room around the points for half the pen width, the round caps and the half-pixel
    // offset. A width of 5 gives 5 / 2 + 2 = 4 pixels on each side.
    const int m = pen.width / 2 + 2;
    RECT box{l - m, t - m, r + m + 1, b + m + 1};
    RECT vis = box;
    // Leaves before any mask is built or looked up when no part of the line can be seen. Only the
    // test uses the clipped copy; the mask always covers the whole box.
    if (!Intersect(&vis, job.clip)) return;
    // The mask depends on the points only as they lie in the box.
    std::string key = closed ? "c" : "o";
    // The key holds everything that shapes the mask: open or closed, the pen width and the points
    // relative to the box. Equal keys also mean equal box sizes. Colour, raster operation and clip
    // are left out because ApplyMask adds them later, so a moved or recoloured line can reuse its
    // mask.
    key.append(reinterpret_cast<const char*>(&pen.width), sizeof pen.width);
    for (int i = 0; i < count; ++i) {
        const int32_t at[2] = {int32_t(pts[i].x - box.left), int32_t(pts[i].y - box.top)};
        key.append(reinterpret_cast<const char*>(at), sizeof at);
    }
    MaskCache& cache = ThreadMaskCache();
    const std::vector<uint8_t>* mask = cache.Find(key);
    if (!mask)
        mask = &cache.Put(key, MaskOf(box, [&](QPainter& p) {
            // The pen is white because MaskOf counts bright pixels as covered; the real colour
            // comes in through pen.fg below.
            p.setPen(QPen(Qt::white, pen.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPolygonF poly;
            // Half a pixel is added so that the line runs through pixel centres and not along
            // their edges.
            for (int i = 0; i < count; ++i) poly << QPointF(pts[i].x + 0.5, pts[i].y + 0.5);
            if (closed) p.drawPolygon(poly);
            else p.drawPolyline(poly);
        }));
    ApplyMask(job.t, job.clip, box, *mask, pen.fg, rop2);
    job.Add(box);
}

}  // namespace

MaskCache& gdi::ThreadMaskCache() {
    // One cache per thread, so lookups need no lock.
    thread_local MaskCache cache;
    return cache;
}

POINT MoveTo(DC* dc, int x, int y) {
    if (!dc) return POINT{0, 0};
    const POINT old = dc->st.pos;
    dc->st.pos = POINT{x, y};
    // A new starting point also restarts the dash pattern; LineTo alone continues it.
    dc->dashPos = 0;
    return old;
}

int MoveToEx(DC* dc, int x, int y, POINT* previous) {
    if (!dc) return 0;
    const POINT old = MoveTo(dc, x, y);
    if (previous) *previous = old;
    return 1;
}

int LineTo(DC* dc, int x, int y) {
    if (!dc) return 0;
    const POINT from = dc->st.pos;
    // The position moves even if nothing can be drawn or the pen is null, so a chain of LineTo
    // calls keeps its geometry.
    dc->st.pos = POINT{x, y};
    Job job(dc);
    if (!job.ok) return 1;
    const PenPaint pen = PenPaintOf(dc, job.t);
    if (pen.none) return 1;
    if (pen.wide) {
        const POINT pts[2] = {from, POINT{x, y}};
        WideLines(job, pen, pts, 2, false, dc->st.rop2);
    } else {
        ThinLine(job, pen, from.x, from.y, x, y, dc->st.rop2);
    }
    return 1;
}

int Polyline(DC* dc, const POINT* points, int count) {
    if (!dc || !points || count < 2) return 0;
    Job job(dc);
    if (!job.ok) return 1;
    const PenPaint pen = PenPaintOf(dc, job.t);
    if (pen.none) return 1;
    if (pen.wide) {
        WideLines(job, pen, points, count, false, dc->st.rop2);
        return 1;
    }
    // A polyline starts its own pattern and runs it through all corners. The old position is put
    // back afterwards, so a LineTo sequence around this call continues undisturbed; the current
    // point is not touched either.
    const int saved = dc->dashPos;
    dc->dashPos = 0;
    for (int i = 1; i < count; ++i)
        ThinLine(job, pen, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, dc->st.rop2);
    dc->dashPos = saved;
    return 1;
}

// ---- Shapes -----------------------------------------------------------------------------------

static RECT Normalized(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

int FillRect(DC* dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect || !brush || brush->kind != kGdiBrush) return 0;
    Job job(dc);
    if (!job.ok) return 1;
    RECT r = *rect;
    // Unlike PatBlt, a rectangle with swapped corners is not put in order: it counts as empty,
    // nothing is drawn, and the call still succeeds.
    if (!Intersect(&r, job.clip)) return 1;
    FillPaint(job.t, r, PaintOf(dc, job.t, brush, true), R2_COPYPEN);
    job.Add(r);
    return 1;
}

int FrameRect(DC* dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect || !brush || brush->kind != kGdiBrush) return 0;
    const RECT& r = *rect;
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    Job job(dc);
    if (!job.ok) return 1;
    const Paint paint = PaintOf(dc, job.t, brush, true);
    // The horizontal sides include the corners and the vertical ones stop short of them, so no
    // corner belongs to two sides.
    const RECT sides[4] = {{r.left, r.top, r.right, r.top + 1},
                           {r.left, r.bottom - 1, r.right, r.bottom},
                           {r.left, r.top + 1, r.left + 1, r.bottom - 1},
                           {r.right - 1, r.top + 1, r.right, r.bottom - 1}};
    for (int i = 0; i < 4; ++i) {
        if (r.bottom - r.top == 1 && i == 1) continue;  // one row: top side only
        if (r.right - r.left == 1 && i == 3) continue;
        RECT s = sides[i];
        if (Intersect(&s, job.clip)) FillPaint(job.t, s, paint, R2_COPYPEN);
    }
    job.Add(r);
    return 1;
}

int InvertRect(DC* dc, const RECT* rect) {
    if (!dc || !rect) return 0;
    // Goes through PatBlt, so a rectangle with swapped corners is inverted too, and a second call
    // restores the pixels.
    return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

int PatBlt(DC* dc, int x, int y, int width, int height, uint32_t rop) {
    if (!dc) return 0;
    // The ternary code sits in bits 16 to 23 of the raster operation: PATCOPY, 0x00F00021, gives
    // 0xF0. Codes that read a source are refused, since there is none here.
    const uint8_t code = uint8_t(rop >> 16);
    if (RopUsesSrc(code)) return 0;
    Job job(dc);
    if (!job.ok) return 1;
    // A negative size extends to the left or upwards: x = 10 with width -4 covers columns 6 to 9.
    RECT r = Normalized(x, y, x + width, y + height);
    if (!Intersect(&r, job.clip)) return 1;
    const Paint paint = PaintOf(dc, job.t, dc->st.brush, false);
    const Target& t = job.t;
    if (!paint.hatched && t.bpp == 32 && (code == 0x55 || code == 0x5A || code == 0xF0)) {
        // The hot cases of XOR cursors and inverted bars.
        const uint32_t p = paint.none ? 0 : paint.fg;
        for (int yy = r.top; yy < r.bottom; ++yy) {
            uint32_t* row = reinterpret_cast<uint32_t*>(t.top + ptrdiff_t(yy) * t.step);
            for (int xx = r.left; xx < r.right; ++xx)
                row[xx] = code == 0xF0 ? (p | t.high) : (row[xx] ^ (code == 0x55 ? 0xFFFFFFu : p));
        }
    } else {
        for (int yy = r.top; yy < r.bottom; ++yy)
            for (int xx = r.left; xx < r.right; ++xx) {
                uint32_t p = 0;
                if (!paint.none && !paint.At(xx, yy, &p)) p = paint.bg;
                // Rop3 may set bits above the pixel's depth, hence the mask. The source is passed
                // as 0, as the check above has ruled out codes that use it.
                Put(t, xx, yy, Rop3(code, p, 0, Get(t, xx, yy)) & t.mask);
            }
    }
    job.Add(r);
    return 1;
}

int DrawFocusRect(DC* dc, const RECT* rect) {
    if (!dc || !rect) return 0;
    const RECT r = *rect;
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    Job job(dc);
    if (!job.ok) return 1;
    // Every second pixel of the frame inverted, each frame pixel exactly once.
    auto dot = [&](int x, int y) {
        // The parity goes by target coordinates, so the same rectangle always picks the same
        // pixels, and drawing it a second time erases it.
        if (((x + y) & 1) == 0 && job.In(x, y)) Put(job.t, x, y, ~Get(job.t, x, y) & job.t.mask);
    };
    for (int x = r.left; x < r.right; ++x) {
        dot(x, r.top);
        // For a frame one row high the bottom row is also the top row; inverting it twice would
        // leave nothing visible. The check on the right column below does the same for a width of
        // 1.
        if (r.bottom - 1 > r.top) dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
        dot(r.left, y);
        if (r.right - 1 > r.left) dot(r.right - 1, y);
    }
    job.Add(r);
    return 1;
}

int Rectangle(DC* dc, int left, int top, int right, int bottom) {
    if (!dc) return 0;
    const RECT r = Normalized(left, top, right, bottom);
    if (r.right <= r.left || r.bottom <= r.top) return 1;
    Job job(dc);
    if (!job.ok) return 1;
    const int rop2 = dc->st.rop2;
    const PenPaint pen = PenPaintOf(dc, job.t);
    const Paint brush = PaintOf(dc, job.t, dc->st.brush, true);
    const int w = pen.none ? 0 : pen.width;
    // The interior stops where the frame begins, so no pixel gets the raster operation twice. For
    // 0,0,10,10 and a one-pixel pen it covers 1 to 8; without a pen it covers 0 to 8, leaving out
    // the last column and row.
    RECT inner = pen.none ? RECT{r.left, r.top, r.right - 1, r.bottom - 1}
                          : RECT{r.left + w, r.top + w, r.right - w, r.bottom - w};
    if (Intersect(&inner, job.clip)) FillPaint(job.t, inner, brush, rop2);
    if (!pen.none) {
        // Very thin rectangles must not take the four-line path: at a height of 1 it would go
        // along the row and back again, and under XOR the second pass would cancel the first.
        if (pen.wide || r.right - r.left <= 2 || r.bottom - r.top <= 2) {
            // Solid frame band inside the rectangle (thin rectangles: all of it).
            Paint band;
            band.none = false;
            band.fg = pen.fg;
            // The limits keep the bands from overlapping when the pen is thicker than the
            // rectangle allows. With height 5 and pen 3, the top band takes rows 0 to 2, the
            // bottom one rows 3 and 4, and the side bands come out empty and are skipped.
            RECT sides[4] = {{r.left, r.top, r.right, std::min(r.top + w, r.bottom)},
                             {r.left, std::max(r.bottom - w, r.top + w), r.right, r.bottom},
                             {r.left, r.top + w, std::min(r.left + w, r.right), r.bottom - w},
                             {std::max(r.right - w, r.left + w), r.top + w, r.right, r.bottom - w}};
            for (RECT& s : sides)
                if (s.right > s.left && s.bottom > s.top && Intersect(&s, job.clip)) FillPaint(job.t, s, band, rop2);
        } else {
            // The pattern starts at the top left corner and runs clockwise around the frame. Each
            // line leaves out its end point, which the next one draws, so every corner is painted
            // once.
            dc->dashPos = 0;
            const int x1 = r.right - 1, y1 = r.bottom - 1;
            ThinLine(job, pen, r.left, r.top, x1, r.top, rop2);
            ThinLine(job, pen, x1, r.top, x1, y1, rop2);
            ThinLine(job, pen, x1, y1, r.left, y1, rop2);
            ThinLine(job, pen, r.left, y1, r.left, r.top, rop2);
        }
    }
    job.Add(r);
    return 1;
}

// Fill and outline coverage of a curved or polygonal shape, painted by the toolkit. The
// fill excludes the outline so that XOR shapes drawn twice cancel exactly.
template <class F>
static void Shape(DC* dc, const RECT& box, F&& path) {
    Job job(dc);
    if (!job.ok) return;
    RECT vis = box;
    if (!Intersect(&vis, job.clip)) return;
    const int rop2 = dc->st.rop2;
    const PenPaint pen = PenPaintOf(dc, job.t);
    const Paint brush = PaintOf(dc, job.t, dc->st.brush, true);
    std::vector<uint8_t> outline;
    if (!pen.none) {
        // path is called once with the pen width for the outline and once with 0 for the fill, and
        // may place the shape differently for each. Both masks cover the same box, so their bytes
        // correspond one to one.
        outline = MaskOf(box, [&](QPainter& p) {
            p.setPen(QPen(Qt::white, pen.width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
            p.setBrush(Qt::NoBrush);
            path(p, pen.width);
        });
    }
    if (!brush.none) {
        std::vector<uint8_t> fill = MaskOf(box, [&](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            path(p, 0);
        });
        const int w = box.right - box.left;
        for (int y = vis.top; y < vis.bottom; ++y)
            for (int x = vis.left; x < vis.right; ++x) {
                const size_t i = size_t(y - box.top) * size_t(w) + size_t(x - box.left);
                uint32_t v;
                // Skips pixels outside the fill, pixels that belong to the outline, and brush
                // gaps. With a null pen the outline is empty and the fill keeps its full area.
                if (!fill[i] || (!outline.empty() && outline[i]) || !brush.At(x, y, &v)) continue;
                Put(job.t, x, y, rop2 == R2_COPYPEN ? v : (Rop2(rop2, v, Get(job.t, x, y)) & job.t.mask));
            }
    }
    if (!outline.empty()) ApplyMask(job.t, job.clip, box, outline, pen.fg, rop2);
    job.Add(box);
}

int Ellipse(DC* dc, int left, int top, int right, int bottom) {
    if (!dc) return 0;
    const RECT r = Normalized(left, top, right, bottom);
    if (r.right - r.left < 2 || r.bottom - r.top < 2) return 1;
    Shape(dc, r, [&](QPainter& p, int penWidth) {
        // The pen runs inside [left, right) x [top, bottom).
        const double in = penWidth ? penWidth / 2.0 : 0.0;
        p.drawEllipse(QRectF(r.left + in, r.top + in, r.right - r.left - 2 * in, r.bottom - r.top - 2 * in));
    });
    return 1;
}

int Polygon(DC* dc, const POINT* points, int count) {
    if (!dc || !points || count < 2) return 0;
    int l = points[0].x, t = points[0].y, r = l, b = t;
    for (int i = 1; i < count; ++i) {
        l = std::min(l, points[i].x);
        t = std::min(t, points[i].y);
        r = std::max(r, points[i].x);
        b = std::max(b, points[i].y);
    }
    // Uses the same margin as WideLines, so that the masks have room for the outline around the
    // points.
    const int m = (dc->st.pen ? dc->st.pen->width : 1) / 2 + 2;
    const RECT box{l - m, t - m, r + m + 1, b + m + 1};
    Shape(dc, box, [&](QPainter& p, int penWidth) {
        QPolygonF poly;
        const double c = penWidth ? 0.5 : 0.0;  // outlines through pixel centres
        for (int i = 0; i < count; ++i) poly << QPointF(points[i].x + c, points[i].y + c);
        // Under the odd-even rule, areas enclosed twice by a self-crossing polygon stay unfilled.
        p.drawPolygon(poly, Qt::OddEvenFill);
    });
    return 1;
}

// ---- Pixels -------------------------------------------------------------------------------------

COLORREF SetPixel(DC* dc, int x, int y, COLORREF color) {
    if (!dc) return CLR_INVALID;
    Job job(dc);
    if (!job.ok || !job.In(x, y)) return CLR_INVALID;
    const uint32_t v = FromRgb(job.t, RgbOf(color));
    // Writes the colour directly; the raster operation set with SetROP2 has no effect on single
    // pixels.
    Put(job.t, x, y, v);
    job.Add(RECT{x, y, x + 1, y + 1});
    // Returns the colour as the target could store it, which may differ from the request: grey 128
    // on a monochrome bitmap comes back as white.
    return ColorOf(ToRgb(job.t, v));
}

int SetPixels(DC* dc, const POINT* points, int count, COLORREF color) {
    if (!dc || (count > 0 && !points)) return 0;
    Job job(dc);
    if (!job.ok) return 1;
    const uint32_t v = FromRgb(job.t, RgbOf(color));
    // The box starts inside out, with left at the right edge of the clip, so the first visible
    // point sets all four sides. If no point is visible, right never exceeds left and nothing is
    // reported.
    RECT box{job.clip.right, job.clip.bottom, job.clip.left, job.clip.top};
    for (int i = 0; i < count; ++i) {
        const int x = points[i].x, y = points[i].y;
        if (!job.In(x, y)) continue;
        Put(job.t, x, y, v);
        box.left = std::min(box.left, int32_t(x));
        box.top = std::min(box.top, int32_t(y));
        box.right = std::max(box.right, int32_t(x + 1));
        box.bottom = std::max(box.bottom, int32_t(y + 1));
    }
    if (box.right > box.left) job.Add(box);
    return 1;
}

COLORREF GetPixel(DC* dc, int x, int y) {
    Target t;
    if (!dc || !TargetOf(dc, &t)) return CLR_INVALID;
    // Reading obeys the clip as drawing does: a pixel that exists but lies outside the clip gives
    // CLR_INVALID.
    const RECT c = ClipOf(dc, t);
    if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) return CLR_INVALID;
    return ColorOf(ToRgb(t, Get(t, x, y)));
}

}  // namespace ui
