/*
 * Loads skin bitmaps by plain file name from a semicolon-separated search path, keeps them in
 * linked-list caches and paints them whole, in part, tiled or stretched. A draw call checks and
 * clips the request, applies the shared zoom to the position, then takes one of several routes: a
 * device blit, pixel-by-pixel drawing, a lazily filled 32-bit copy, or a kept scaled copy of one
 * part. These copies belong to their bitmap, and freeing or reloading it drops them. Zoom, fonts,
 * pens and the fader surface size are unlocked globals, so calls must not overlap across threads.
 * A cache must be initialised before use; the global one does this on first access.
 */
#include "mixer/skin/SctrlBitmap.h"

#include "controls/BitmapItems.h"
#include "controls/DIB.h"
#include "core/UserServices.h"
#include "mixer/skin/Sctrl.h"
#include "platform/base/File.h"

#include <strings.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace mixer {
namespace {

// Read by the scaled drawing paths; SctrlStretchBitmapToRect replaces both values for the length
// of one draw and then puts them back.
double g_zoomX = 1.0, g_zoomY = 1.0;

struct FontEntry {
    int32_t height = 0;  // nominal; negative scales
    HFONT font = nullptr;
    // The positive height handed to CreateFont, after any zoom.
    int32_t cell = 0;
    // Points at a string literal, so there is nothing to free.
    const char* face = "";
};
FontEntry g_fonts[10];
// Zoom in thousandths: 1.25 is held as 1250, and SctrlSetFontHeight divides it back.
int32_t g_fontZoom = 1000;

// SctrlInitPens fills no entry at 2, 4 or 6, so SctrlPen returns null for those.
HPEN g_pens[16];
int32_t g_cornerMark = 5;
SIZE g_faderSurface{100, 200};

SctrlBitmapCache g_global;
bool g_globalReady = false;

// Truncates toward zero: 15 at zoom 0.5 gives 7, and 1 gives 0. Callers therefore test the scaled
// size before drawing.
int32_t Zoomed(int32_t v, double zoom) { return int32_t(v * zoom); }

// Plain file names only: a layout cannot reach outside the skin folders.
bool PlainName(const char* name) {
    if (!name || !*name) return false;
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    // Refuses two dots in a row anywhere, so a harmless "a..b.bmp" is turned down too.
    return std::strstr(name, "..") == nullptr;
}

void Warn(const char* text) {
    char limited[129];
    // The precision stops the output at 128 characters, leaving the last byte of the buffer for
    // the terminator.
    std::snprintf(limited, sizeof limited, "%.*s", int(sizeof limited) - 1, text);
    ShowMessage(limited, kMbOk);
}

// Pixels move as words of blue, green, red and a zero byte: one load and one store a pixel,
// not one a byte.
static_assert(std::endian::native == std::endian::little);
// Keeps the low three bytes of a word: on a little-endian machine blue is bits 0 to 7, green 8 to
// 15 and red 16 to 23.
constexpr uint32_t kBgr = 0x00FFFFFF;

// Goes through memcpy because a 24-bit pixel starts at a multiple of 3 and is often unaligned for
// a direct 32-bit load.
uint32_t Word(const void* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The image's depths as the pixel copies read them: 1 stands for every depth below 8 but 4.
enum class Depth { k24, k32, k8, k4, k1, kNone };
Depth DepthOf(int32_t bpp) {
    if (bpp == 24) return Depth::k24;
    if (bpp == 32) return Depth::k32;
    if (bpp == 8) return Depth::k8;
    if (bpp == 4) return Depth::k4;
    // Other depths, 16 for instance, end as kNone, which the row conversions turn into black.
    return bpp < 8 ? Depth::k1 : Depth::kNone;
}

// The colour word of pixel ix of a row of depth D (but 24 bits), D fixed for the whole row.
template <Depth D>
uint32_t PixelAt(const BITMAPINFO* info, const uint8_t* in, int32_t ix) {
    // 32-bit pixels carry their own colour, so they return before the palette lookup below.
    if constexpr (D == Depth::k32) return Word(in + ix * 4) & kBgr;
    uint32_t index = 0;
    // One byte is one palette index here. At 4 bits the high half is the left pixel, so ix 5 reads
    // the low half of byte 2.
    if constexpr (D == Depth::k8) index = in[ix];
    else if constexpr (D == Depth::k4) index = (ix & 1) ? (in[ix >> 1] & 0x0F) : (in[ix >> 1] >> 4);
    else index = (in[ix >> 3] >> (7 - (ix & 7))) & 1;
    // A palette entry is stored as blue, green, red and a reserved byte, the same layout as a
    // pixel word, so the mask is the only conversion needed.
    return Word(&info->bmiColors[index]) & kBgr;
}

// D is a compile-time constant, so the loop carries no depth test. The out pointer is the place of
// pixel from, not of column 0.
template <Depth D>
void PixelsTo32(const BITMAPINFO* info, const uint8_t* in, int32_t from, int32_t to, uint8_t* out) {
    for (int32_t ix = from; ix < to; ++ix, out += 4) {
        const uint32_t v = PixelAt<D>(info, in, ix);
        std::memcpy(out, &v, 4);
    }
}

// Writes three single bytes instead of a word, so the last pixel cannot spill past the end of its
// row.
template <Depth D>
void PixelsTo24(const BITMAPINFO* info, const uint8_t* in, int32_t from, int32_t to, uint8_t* out) {
    for (int32_t ix = from; ix < to; ++ix, out += 3) {
        const uint32_t v = PixelAt<D>(info, in, ix);
        out[0] = uint8_t(v);
        out[1] = uint8_t(v >> 8);
        out[2] = uint8_t(v >> 16);
    }
}

// Pixels from..to of an image row as 4-byte pixels (a zero fourth byte), the depth chosen once
// a row. A 24-bit row is read a word a pixel but for its last: the byte after any other is the
// next pixel's.
void RowTo32(const BITMAPINFO* info, Depth d, const uint8_t* in, int32_t from, int32_t to, uint8_t* out) {
    switch (d) {
    case Depth::k24: {
        int32_t ix = from;
        for (; ix + 1 < to; ++ix, out += 4) {
            const uint32_t v = Word(in + ix * 3) & kBgr;
            std::memcpy(out, &v, 4);
        }
        // With from 0 and to 3 the loop above takes pixels 0 and 1. Pixel 2 is built here from
        // exactly its three bytes, since a fourth could lie beyond the buffer.
        if (ix < to) {
            const uint32_t v = uint32_t(in[ix * 3]) | uint32_t(in[ix * 3 + 1]) << 8 | uint32_t(in[ix * 3 + 2]) << 16;
            std::memcpy(out, &v, 4);
        }
        return;
    }
    case Depth::k32: return PixelsTo32<Depth::k32>(info, in, from, to, out);
    case Depth::k8: return PixelsTo32<Depth::k8>(info, in, from, to, out);
    case Depth::k4: return PixelsTo32<Depth::k4>(info, in, from, to, out);
    case Depth::k1: return PixelsTo32<Depth::k1>(info, in, from, to, out);
    // Writes the full width even for a depth it cannot read, so the copy holds black rather than
    // leftover memory.
    case Depth::kNone: std::memset(out, 0, size_t(to - from) * 4); return;
    }
}

// The rows of the part (top-down bitmap coordinates) as a new 24-bit bottom-up image.
bool Part24(const controls::CDIB& image, const RECT& part, BITMAPINFOHEADER* header, std::vector<uint8_t>* bits) {
    // Only an empty part is refused here. The part must already lie inside the image, because the
    // row reads below do not clip it.
    const int32_t w = part.right - part.left, h = part.bottom - part.top;
    if (w <= 0 || h <= 0) return false;
    *header = BITMAPINFOHEADER{};
    header->biSize = 40;
    header->biWidth = w;
    header->biHeight = h;
    header->biPlanes = 1;
    header->biBitCount = 24;
    const int32_t stride = controls::Image24Stride(w);
    bits->assign(size_t(stride) * size_t(h), 0);
    const BITMAPINFO* info = image.Header();
    const Depth d = DepthOf(image.BitCount());
    const int32_t srcStride = image.RowBytes();
    const int32_t ih = image.Height();
    for (int32_t row = 0; row < h; ++row) {
        const int32_t iy = part.top + row;
        // Rows are stored bottom first: in an image 10 rows high, top-down row 0 is stored row 9.
        // The 64-bit product keeps large images from overflowing the offset.
        const uint8_t* in = image.Bits() + int64_t(ih - 1 - iy) * srcStride;
        uint8_t* out = bits->data() + int64_t(h - 1 - row) * stride;
        switch (d) {
        // Source and target share the 24-bit layout, so the row is copied without looking at
        // single pixels.
        case Depth::k24: std::memcpy(out, in + part.left * 3, size_t(w) * 3); break;
        case Depth::k32: PixelsTo24<Depth::k32>(info, in, part.left, part.right, out); break;
        case Depth::k8: PixelsTo24<Depth::k8>(info, in, part.left, part.right, out); break;
        case Depth::k4: PixelsTo24<Depth::k4>(info, in, part.left, part.right, out); break;
        case Depth::k1: PixelsTo24<Depth::k1>(info, in, part.left, part.right, out); break;
        case Depth::kNone: break;  // black, as the rows were cleared
        }
    }
    return true;
}

// A DC holding the device bitmap, for one copy out of it.
struct DeviceSource {
    ui::DC* dc = nullptr;
    HBITMAP old = nullptr;
    // If no DC can be made, dc stays null and no bitmap is selected; each user tests dc before
    // copying.
    explicit DeviceSource(HBITMAP bitmap) {
        dc = ui::CreateCompatibleDC(nullptr);
        if (dc) old = ui::SelectObject(dc, bitmap);
    }
    ~DeviceSource() {
        if (!dc) return;
        // The former bitmap goes back in before the DC is deleted: GDI does not allow a bitmap to
        // be deleted while it is still selected into a DC.
        ui::SelectObject(dc, old);
        ui::DeleteDC(dc);
    }
};

// The gate for the drawing functions: only after it passes may they dereference deviceBitmap or
// image, depending on the kind.
bool Drawable(const SctrlBitmap* b) {
    return b && b->bitmapKind != kSctrlBitmapEmpty &&
           (b->bitmapKind == kSctrlBitmapDevice ? b->deviceBitmap != nullptr : b->image && b->image->Bits());
}

// The part of an image drawn at (x, y) whose pixels land inside the target's clip: the
// drawing functions leave every other pixel alone, so only these need reading.
RECT VisiblePart(ui::DC* dc, int32_t x, int32_t y, const RECT& part) {
    // Starts empty, so the result is an empty part if no clip box is filled in.
    RECT clip{0, 0, 0, 0};
    ui::GetClipBox(dc, &clip);
    // The offset from target to source coordinates. With part.left 20 drawn at x 100, dx is -80,
    // so a clip starting at 110 makes source column 30 the first visible one. It is 64-bit so that
    // extreme positions do not wrap.
    const int64_t dx = int64_t(part.left) - x, dy = int64_t(part.top) - y;
    RECT v{int32_t(std::max<int64_t>(part.left, clip.left + dx)), int32_t(std::max<int64_t>(part.top, clip.top + dy)),
           int32_t(std::min<int64_t>(part.right, clip.right + dx)), int32_t(std::min<int64_t>(part.bottom, clip.bottom + dy))};
    if (v.right <= v.left || v.bottom <= v.top) v = RECT{0, 0, 0, 0};
    return v;
}

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// Pixel-by-pixel drawing of a 24-bit part at full size: the transparent colour left out,
// greyed pixels the mean of their components. Only the pixels inside the target's clip are
// visited: a large image drawn into a small window sets no pixel outside it anyway.
void DrawPixels(const SctrlBitmap* b, ui::DC* dc, int32_t x, int32_t y, const RECT& part, bool transparent,
                bool greyed) {
    const controls::CDIB& image = *b->image;
    // Images of any other depth are left undrawn on this route.
    if (image.BitCount() != 24) return;
    if (transparent && !greyed) {
        // The part within the image, as the keyed drawing takes it, then within the clip.
        const RECT inside{std::max<int32_t>(0, part.left), std::max<int32_t>(0, part.top),
                          std::min<int32_t>(image.Width(), part.right), std::min<int32_t>(image.Height(), part.bottom)};
        if (Empty(inside)) return;
        const RECT v = VisiblePart(dc, x, y, inside);
        if (Empty(v)) return;
        // The target point moves by as much as the clip cut off the source, which keeps each pixel
        // in its place.
        controls::DrawDibKeyed(dc, x + v.left - inside.left, y + v.top - inside.top, image.Header(), image.Bits(), &v,
                               COLORREF(b->transparentColor), 255);
        return;
    }
    const RECT v = VisiblePart(dc, x, y, part);
    if (Empty(v)) return;
    const int32_t stride = image.RowBytes();
    const int32_t ih = image.Height();
    // The transparent colour has red in its low byte while a pixel starts with blue, so it is
    // split up here and compared crosswise below.
    const uint8_t kr = uint8_t(b->transparentColor), kg = uint8_t(b->transparentColor >> 8),
                  kb = uint8_t(b->transparentColor >> 16);
    for (int32_t iy = v.bottom - 1; iy >= v.top; --iy) {
        const uint8_t* row = image.Bits() + int64_t(ih - 1 - iy) * stride;
        for (int32_t ix = v.left; ix < v.right; ++ix) {
            const uint8_t* p = row + ix * 3;
            // Compared before greying, so the key always means the image's original colour.
            if (transparent && p[0] == kb && p[1] == kg && p[2] == kr) continue;
            uint32_t r = p[2], g = p[1], bl = p[0];
            // A pixel of 30, 60, 90 becomes 60 in all three components.
            if (greyed) r = g = bl = (r + g + bl) / 3;
            // Offsets count from the part, not from the clipped box, so clipping never shifts the
            // picture.
            ui::SetPixel(dc, x + ix - part.left, y + iy - part.top, RGB(r, g, bl));
        }
    }
}

// Converts columns from..to of image row y into the 32-bit copy.
void FastRow(const SctrlBitmap* b, HBITMAP copy, int32_t y, int32_t from, int32_t to) {
    if (to <= from) return;
    const controls::CDIB& image = *b->image;
    // The image is bottom-up and the copy top-down, hence the flipped source row and the straight
    // target row. The caller must have clipped y and the columns to the bitmap.
    RowTo32(image.Header(), DepthOf(image.BitCount()), image.Bits() + int64_t(image.Height() - 1 - y) * image.RowBytes(),
            from, to, copy->bits + int64_t(y) * copy->stride + int64_t(from) * 4);
}

// The window layer copies 32-bit pixels row by row; other depths go pixel by pixel. Plain
// copies at full size therefore come from a 32-bit copy of the image, made once and filled
// as draws need it: the box of pixels converted grows to hold the part asked for (need), so
// an image larger than what it is drawn into is never converted whole.
HBITMAP FastCopy(SctrlBitmap* b, const RECT& need) {
    if (!b->fastCopy) {
        if (b->width <= 0 || b->height <= 0) return nullptr;
        BITMAPINFO info{};
        info.bmiHeader.biSize = 40;
        info.bmiHeader.biWidth = b->width;
        // A negative height makes the section top-down, so row y begins at y times the stride, as
        // FastRow expects.
        info.bmiHeader.biHeight = -b->height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = ui::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
        if (!bmp || !bits) return nullptr;
        b->fastCopy = bmp;
        b->fastDone = RECT{0, 0, 0, 0};
    }
    HBITMAP copy = b->fastCopy;
    // Clipped to the bitmap so that FastRow cannot read or write outside either image.
    const RECT n{std::max<int32_t>(0, need.left), std::max<int32_t>(0, need.top), std::min(b->width, need.right),
                 std::min(b->height, need.bottom)};
    const RECT done = b->fastDone;
    // Nothing asked for, or all of it converted by earlier draws.
    if (Empty(n) || (n.left >= done.left && n.top >= done.top && n.right <= done.right && n.bottom <= done.bottom))
        return copy;
    // The first fill is kept apart because the empty box sits at 0,0: joining it to a need at
    // 500,400 would convert everything from the corner onwards.
    if (Empty(done)) {
        for (int32_t y = n.top; y < n.bottom; ++y) FastRow(b, copy, y, n.left, n.right);
        b->fastDone = n;
        return copy;
    }
    // Straight from the image's rows, no 24-bit copy between: the box around both, less what
    // was converted before.
    const RECT hull{std::min(n.left, done.left), std::min(n.top, done.top), std::max(n.right, done.right),
                    std::max(n.bottom, done.bottom)};
    for (int32_t y = hull.top; y < hull.bottom; ++y) {
        // Rows crossing the old box need only the strips beside it. With columns 10 to 50 and rows
        // 0 to 20 done, a need of columns 40 to 80 and rows 10 to 30 converts columns 50 to 80 in
        // rows 0 to 19, then columns 10 to 80 in rows 20 to 29.
        if (y >= done.top && y < done.bottom) {
            FastRow(b, copy, y, hull.left, done.left);
            FastRow(b, copy, y, done.right, hull.right);
        } else {
            FastRow(b, copy, y, hull.left, hull.right);
        }
    }
    // Recorded only once the rows are filled. Pixels inside this box are not read from the image
    // again until SctrlFreeBitmap resets it.
    b->fastDone = hull;
    return copy;
}

// Draws the part of an image (kinds 1, 2, 4) at device point (x, y).
struct ScaledPart {
    // Source part and target size together form the lookup key. The entry owns its bitmap, which
    // is deleted on eviction or by ForgetScaledParts.
    RECT part;
    int32_t width, height;
    HBITMAP bitmap;
};
// The limit holds per source bitmap, not for the whole map.
constexpr size_t kScaledPartsKept = 48;
// Never destroyed: bitmaps still drawn at exit keep their parts reachable until the skin frees them.
std::unordered_map<const SctrlBitmap*, std::vector<ScaledPart>>& ScaledParts() {
    static auto* parts = new std::unordered_map<const SctrlBitmap*, std::vector<ScaledPart>>;
    return *parts;
}

// The zoom counts only through the target size, so two zooms that truncate to the same size share
// one copy.
bool SamePart(const ScaledPart& k, const RECT& part, int32_t tw, int32_t th) {
    return k.part.left == part.left && k.part.top == part.top && k.part.right == part.right &&
           k.part.bottom == part.bottom && k.width == tw && k.height == th;
}

// Must run before the bitmap object is deleted: the map is keyed by address, and a later bitmap at
// the same address would otherwise be drawn with these old pictures.
void ForgetScaledParts(const SctrlBitmap* b) {
    auto& parts = ScaledParts();
    const auto it = parts.find(b);
    if (it == parts.end()) return;
    for (const ScaledPart& k : it->second) ui::DeleteObject(k.bitmap);
    parts.erase(it);
}

// The caller has already run Drawable, handled device bitmaps and scaled x and y; the part is in
// image pixels. wholeImage tells whether an And bitmap may be drawn, as those are never drawn in
// pieces.
void DrawImagePart(SctrlBitmap* b, ui::DC* dc, int32_t x, int32_t y, const RECT& part, uint32_t flags, bool wholeImage) {
    const controls::CDIB& image = *b->image;
    const bool unscaled = (flags & kSctrlDrawUnscaled) != 0;
    // Any zoom above 0.99 on both axes counts as full size here, so at 2.0 keyed and greyed pixels
    // are still drawn one to one.
    const bool full = unscaled || (g_zoomX > 0.99 && g_zoomY > 0.99);
    const bool transparent = b->bitmapKind == kSctrlBitmapTransparent || (flags & kSctrlDrawTransparent);
    const bool greyed = (flags & kSctrlDrawGreyed) != 0;
    const int32_t w = part.right - part.left, h = part.bottom - part.top;
    if ((transparent || greyed) && full) {
        DrawPixels(b, dc, x, y, part, transparent, greyed);
        return;
    }
    // For a bottom-up image the source row counts from the bottom: height 100 and part.bottom 30
    // give 70.
    const int32_t srcY = image.Height() - part.bottom;
    // Needs exact equality, unlike the looser test above, because BitBlt cannot scale: 0.995 must
    // take the scaled route.
    const bool oneToOne = unscaled || (g_zoomX == 1.0 && g_zoomY == 1.0);
    // And bitmaps stay out because this blit overwrites the target instead of combining with it.
    if (oneToOne && b->bitmapKind != kSctrlBitmapAnd) {
        // The blit reads the source pixels whose places lie in the target's clip.
        if (HBITMAP fast = FastCopy(b, w > 0 && h > 0 ? VisiblePart(dc, x, y, part) : RECT{0, 0, b->width, b->height})) {
            DeviceSource src(fast);
            if (src.dc) {
                ui::BitBlt(dc, x, y, w, h, src.dc, part.left, part.top, SRCCOPY);
                return;
            }
        }
    }
    // Reached when the 32-bit copy or its DC could not be made, among other cases; the image is
    // then drawn straight from its own rows.
    if (unscaled) {
        ui::StretchDIBits(dc, x, y, w, h, part.left, srcY, w, h, image.Bits(), image.Header(), DIB_RGB_COLORS,
                          SRCCOPY);
        return;
    }
    const int32_t tw = Zoomed(w, g_zoomX), th = Zoomed(h, g_zoomY);
    if (tw <= 0 || th <= 0) return;
    if (b->bitmapKind == kSctrlBitmapAnd) {
        if (!wholeImage) return;
        // SRCAND combines the bits of source and target: white source pixels leave the target as
        // it is and black ones turn it black.
        ui::StretchDIBits(dc, x, y, tw, th, 0, 0, w, h, image.Bits(), image.Header(), DIB_RGB_COLORS, SRCAND);
        return;
    }
    // The scaled parts of a bitmap are kept while zoom and part stay: a bitmap of many
    // button parts would otherwise be scaled again for every control on every paint.
    std::vector<ScaledPart>& kept = ScaledParts()[b];
    // A linear search over at most kScaledPartsKept entries. A hit returns even if its DC could
    // not be made, so nothing is drawn that time.
    for (const ScaledPart& k : kept)
        if (SamePart(k, part, tw, th)) {
            DeviceSource src(k.bitmap);
            if (src.dc) ui::BitBlt(dc, x, y, tw, th, src.dc, 0, 0, SRCCOPY);
            return;
        }
    {
        BITMAPINFOHEADER sh;
        std::vector<uint8_t> sbits;
        if (!Part24(image, part, &sh, &sbits)) return;
        BITMAPINFOHEADER th24;
        // This buffer is released with std::free below, also when the section cannot be created,
        // so no return may be added in between.
        uint8_t* tbits = controls::CreateImage24(&th24, tw, th);
        if (!tbits) return;
        controls::StretchImage24(&sh, sbits.data(), &th24, tbits, 0, 0, tw, th, 0);
        BITMAPINFO info{};
        info.bmiHeader = th24;
        info.bmiHeader.biHeight = -th;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = ui::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits);
        if (bmp && bits) {
            const int32_t stride = controls::Image24Stride(tw);
            // The stretched image is bottom-up and the section top-down, so rows are read from the
            // last stored one backwards.
            for (int32_t row = 0; row < th; ++row)
                RowTo32(nullptr, Depth::k24, tbits + int64_t(th - 1 - row) * stride, 0, tw,
                        static_cast<uint8_t*>(bits) + int64_t(row) * bmp->stride);
            // Drops the part added first. A hit does not move an entry, so this is order of
            // insertion, not of use.
            if (kept.size() >= kScaledPartsKept) {
                ui::DeleteObject(kept.front().bitmap);
                kept.erase(kept.begin());
            }
            kept.push_back(ScaledPart{part, tw, th, bmp});
            // A second reference to the entry just kept, not a second owner, which is why
            // SctrlFreeBitmap merely clears it.
            b->scaledCopy = bmp;
            b->scaledPart = part;
            b->scaledWidth = tw;
            b->scaledHeight = th;
        } else if (bmp) {
            ui::DeleteObject(bmp);
            bmp = nullptr;
        }
        std::free(tbits);
        if (!bmp) return;
    }
    // Cache hits returned earlier, so scaledCopy is the bitmap made just now.
    DeviceSource src(b->scaledCopy);
    if (src.dc) ui::BitBlt(dc, x, y, tw, th, src.dc, 0, 0, SRCCOPY);
}

void MakeFont(FontEntry& e, double zoom) {
    // The old handle is deleted first, so a font obtained earlier from SctrlFont must not be used
    // after its entry is rebuilt.
    if (e.font) ui::DeleteObject(e.font);
    e.font = nullptr;
    if (e.height == 0) return;
    // A height of -12 at zoom 1.5 gives 18, while a height of 12 stays 12 at every zoom.
    e.cell = e.height < 0 ? int32_t(-e.height * zoom) : e.height;
    // Chosen after scaling, so one entry can change its face as the zoom crosses a cell height of
    // 12.
    e.face = e.cell < 12 ? "SMALL FONTS" : "ARIAL";
    e.font = ui::CreateFont(e.cell, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, e.face);
}

}  // namespace

// ---- Loading and caches ------------------------------------------------------------------

void SctrlInitBitmapCache(SctrlBitmapCache* cache, const char* searchPath) {
    // Call it before the cache is used and not on one that holds bitmaps: it releases none of
    // them. A null path is stored as an empty one, and a path too long for the field is cut.
    if (!cache) return;
    ListInit(&cache->list, &cache->count);
    std::snprintf(cache->searchPath, sizeof cache->searchPath, "%s", searchPath ? searchPath : "");
}

int32_t SctrlLoadBitmapFile(SctrlBitmap* b, const char* path) {
    if (!b) return 0;
    // Frees before reading, so a failed load leaves an empty bitmap rather than the former
    // picture. File name, id and transparent colour survive a reload.
    SctrlFreeBitmap(b);
    auto* image = new (std::nothrow) controls::CDIB();
    if (!image) return 0;
    controls::DibReadError error = controls::DibReadError::None;
    if (!image->ReadFileQuiet(path, &error)) {
        delete image;
        char text[kSctrlFileNameSize + 64];
        switch (error) {
        case controls::DibReadError::Open:
            std::snprintf(text, sizeof text, "Can't open bitmapfile %s", path ? path : "");
            ShowMessage(text, kMbOk);
            break;
        case controls::DibReadError::Rle:
            Warn("Could not load RLE!");
            break;
        default:
            std::snprintf(text, sizeof text, "%s is not a valid device independent bitmap.", path ? path : "");
            Warn(text);
            break;
        }
        b->bitmapKind = kSctrlBitmapEmpty;
        return 0;
    }
    // From here the bitmap owns the image, and SctrlFreeBitmap deletes it.
    b->image = image;
    b->width = image->Width();
    b->height = image->Height();
    b->indexed = image->BitCount() < 24 ? 1 : 0;
    b->bitmapKind = kSctrlBitmapImage;
    return b->bitmapKind;
}

SctrlBitmap* SctrlGetBitmap(SctrlBitmapCache* cache, const char* fileName, int32_t id) {
    if (!cache || !PlainName(fileName)) return nullptr;
    for (ListNode* n = ListFirst(&cache->list); n && n != ListEnd(&cache->list); n = n->ln_Succ) {
        SctrlBitmap* b = FromNode<SctrlBitmap>(n);
        // Names match without regard to case. A hit ignores the id argument, so a bitmap keeps the
        // id of its first load. Device bitmaps are passed over because they come from no file.
        if (b->bitmapKind != kSctrlBitmapDevice && strcasecmp(b->fileName, fileName) == 0) return b;
    }
    // Each folder of the search path in turn, the path made in one buffer; a path longer than
    // the system takes names no file.
    const size_t nameLength = std::strlen(fileName);
    char file[4096 + 2];
    for (const char* from = cache->searchPath;;) {
        const char* end = std::strchr(from, ';');
        const size_t n = end ? size_t(end - from) : std::strlen(from);
        // Leaves room for folder, slash, name and terminator. Empty entries, as between two
        // semicolons, are skipped.
        if (n && n + 1 + nameLength < sizeof file) {
            std::memcpy(file, from, n);
            // For "skins/" the name starts at 6 and overwrites the slash written next; for "skins"
            // the slash goes to 5 and the name again starts at 6.
            const size_t at = from[n - 1] == '/' ? n : n + 1;
            file[n] = '/';
            std::memcpy(file + at, fileName, nameLength + 1);
            if (plat::FileExists(file)) {
                auto* b = new (std::nothrow) SctrlBitmap{};
                if (!b) return nullptr;
                b->transparentColor = kSctrlDefaultTransparent;
                b->id = id;
                std::snprintf(b->fileName, sizeof b->fileName, "%s", fileName);
                // The result is not tested: a file that exists but cannot be read stays cached as
                // an empty bitmap, so later requests find it and do not repeat the message.
                SctrlLoadBitmapFile(b, file);
                ListPushBack(&cache->list, AsNode(b), &cache->count);
                return b;
            }
        }
        if (!end) break;
        from = end + 1;
    }
    return nullptr;
}

void SctrlSetBitmapTransparency(SctrlBitmap* b, int32_t colour) {
    // Only a plain image changes kind, so a second call does nothing and the first colour stands.
    // A colour of -1 keeps the one already set.
    if (!b || b->bitmapKind != kSctrlBitmapImage) return;
    b->bitmapKind = kSctrlBitmapTransparent;
    if (colour != -1) b->transparentColor = colour;
}

// Releases the contents but neither the object nor its place in a cache, so the bitmap can be
// loaded again.
void SctrlFreeBitmap(SctrlBitmap* b) {
    if (!b) return;
    delete b->image;
    b->image = nullptr;
    if (b->deviceBitmap) ui::DeleteObject(b->deviceBitmap);
    b->deviceBitmap = nullptr;
    if (b->fastCopy) ui::DeleteObject(b->fastCopy);
    b->fastCopy = nullptr;
    b->fastDone = RECT{0, 0, 0, 0};
    ForgetScaledParts(b);
    b->scaledCopy = nullptr;
    b->bitmapKind = kSctrlBitmapEmpty;
    b->width = b->height = 0;
}

// The cache passed must be the one that lists the bitmap. Controls hold plain pointers to bitmaps,
// so their slots must not be used afterwards.
void SctrlReleaseBitmap(SctrlBitmapCache* cache, SctrlBitmap* b) {
    if (!b) return;
    if (cache) ListUnlink(AsNode(b), &cache->count);
    SctrlFreeBitmap(b);
    delete b;
}

// Takes the first node afresh each round, because releasing a bitmap deletes the node that a
// stored successor would be read from.
void SctrlClearBitmapCache(SctrlBitmapCache* cache) {
    if (!cache) return;
    while (ListNode* n = ListFirst(&cache->list)) SctrlReleaseBitmap(cache, FromNode<SctrlBitmap>(n));
}

// The cache owns the result, which is freed with its other bitmaps; callers must not delete it
// themselves.
SctrlBitmap* SctrlCreateBackgroundBitmap(SctrlBitmapCache* cache, ui::DC* dc, int32_t width, int32_t height) {
    if (!cache || width <= 0 || height <= 0) return nullptr;
    auto* b = new (std::nothrow) SctrlBitmap{};
    if (!b) return nullptr;
    b->deviceBitmap = ui::CreateCompatibleBitmap(dc, width, height);
    if (!b->deviceBitmap) {
        delete b;
        return nullptr;
    }
    b->bitmapKind = kSctrlBitmapDevice;
    b->width = width;
    b->height = height;
    ListPushBack(&cache->list, AsNode(b), &cache->count);
    return b;
}

SctrlBitmapCache* SctrlGlobalBitmapCache() {
    if (!g_globalReady) {
        SctrlInitBitmapCache(&g_global, "");
        g_globalReady = true;
    }
    return &g_global;
}

SctrlBitmap* SctrlLoadGlobalBitmap(const char* fileName, int32_t id) {
    return SctrlGetBitmap(SctrlGlobalBitmapCache(), fileName, id);
}

// Searches the global cache only, and the first bitmap with the id wins.
SctrlBitmap* SctrlFindBitmap(int32_t id) {
    SctrlBitmapCache* cache = SctrlGlobalBitmapCache();
    for (ListNode* n = ListFirst(&cache->list); n && n != ListEnd(&cache->list); n = n->ln_Succ)
        if (FromNode<SctrlBitmap>(n)->id == id) return FromNode<SctrlBitmap>(n);
    return nullptr;
}

void SctrlSetBitmap(SctrlControl* c, int32_t slot, const char* fileName) {
    // A null name leaves the slot as it was, whereas a name that cannot be found sets it to null
    // below.
    if (!c || !fileName || slot < 0 || slot > 7) return;
    // A root control is its own root; any other control reaches the bitmap cache and style through
    // its root pointer.
    SctrlControl* root = (c->kind == SctrlMixerRoot || c->kind == SctrlConsoleRoot) ? c : c->root;
    if (!root || (root->rootStyle & kSctrlRootNoBitmaps)) return;
    SctrlBitmap* b = SctrlGetBitmap(root->bitmapCache, fileName, 0);
    c->bitmaps[slot] = b;
    if (!b && (SctrlFlags & kSctrlReportMissing)) {
        char text[kSctrlFileNameSize + 32];
        std::snprintf(text, sizeof text, "Could not open %s!", fileName);
        // Cleared as soon as one bitmap is missing, so a skin lacking many files raises one box
        // until the flag is set again.
        SctrlFlags &= ~uint32_t(kSctrlReportMissing);
        SctrlErrorBox(text, 0);
    }
}

void SctrlSetBitmaps(SctrlControl* c, const char* name0, const char* name1, const char* name2) {
    SctrlSetBitmap(c, 0, name0);
    SctrlSetBitmap(c, 1, name1);
    SctrlSetBitmap(c, 2, name2);
}

namespace {
SctrlBitmap* FaderExtra(SctrlControl* c, const char* fileName) {
    if (!c || c->kind != SctrlFader || !fileName) return nullptr;
    // Slot 7 is borrowed so that SctrlSetBitmap does the root lookup, caching and error report;
    // its former bitmap is put back afterwards.
    SctrlBitmap* saved = c->bitmaps[7];
    SctrlSetBitmap(c, 7, fileName);
    SctrlBitmap* b = c->bitmaps[7];
    c->bitmaps[7] = saved;
    return b;
}
}  // namespace

void SctrlSetMarkerBitmap(SctrlControl* c, const char* fileName) {
    if (!c || c->kind != SctrlFader) return;
    SctrlBitmap* b = FaderExtra(c, fileName);
    // Changes the shared cached bitmap, so every control using the same file in this cache now
    // gets it as an And bitmap.
    if (b && b->bitmapKind != kSctrlBitmapEmpty) b->bitmapKind = kSctrlBitmapAnd;
    if (fileName) c->markerBitmap = b;
}

void SctrlSetZoomedBitmap(SctrlControl* c, const char* fileName) {
    if (!c || c->kind != SctrlFader || !fileName) return;
    // A bitmap that cannot be found clears the field; a null name has already returned and changes
    // nothing.
    c->zoomedBitmap = FaderExtra(c, fileName);
}

// A null bitmap counts as size 0, so SctrlBitmapRect gives an empty rectangle for it.
int32_t SctrlBitmapWidth(const SctrlBitmap* b) { return b ? b->width : 0; }
int32_t SctrlBitmapHeight(const SctrlBitmap* b) { return b ? b->height : 0; }
RECT SctrlBitmapRect(const SctrlBitmap* b) { return RECT{0, 0, SctrlBitmapWidth(b), SctrlBitmapHeight(b)}; }

// A flag of 0 selects the fatal wording, but the function returns either way and does not end the
// program.
void SctrlErrorBox(const char* text, int32_t flag) {
    // The message boxes of this program carry no title of their own: it leads the text.
    std::string shown = flag ? "sctrl Error: " : "Fatal sctrl Error: ";
    shown += text ? text : "";
    ShowMessage(shown.c_str(), kMbOk);
}

// ---- Drawing state --------------------------------------------------------------------------

void SctrlSetDrawZoom(double zoomX, double zoomY) {
    // Kept scaled parts need no clearing here, as they are looked up by target size.
    g_zoomX = zoomX;
    g_zoomY = zoomY;
}
double SctrlDrawZoomX() { return g_zoomX; }
double SctrlDrawZoomY() { return g_zoomY; }

void SctrlSetFontHeight(int32_t entry, int32_t height) {
    if (entry < 0 || entry > 9) return;
    g_fonts[entry].height = height;
    MakeFont(g_fonts[entry], g_fontZoom / 1000.0);
}

// The handle belongs to the table: do not delete it, and fetch it again after a height or zoom
// change.
HFONT SctrlFont(int32_t entry) {
    if (entry < 0 || entry > 9) return nullptr;
    return g_fonts[entry].font;
}

const char* SctrlFontFace(int32_t entry) { return entry >= 0 && entry <= 9 ? g_fonts[entry].face : ""; }
int32_t SctrlFontCellHeight(int32_t entry) { return entry >= 0 && entry <= 9 ? g_fonts[entry].cell : 0; }

int32_t SctrlScaleFonts(double zoom) {
    g_fontZoom = int32_t(std::lround(zoom * 1000.0));
    for (FontEntry& e : g_fonts)
        if (e.height < 0) MakeFont(e, zoom);
    return g_fontZoom;
}

void SctrlInitPens(int32_t knobMark, int32_t knobMarkDefault) {
    struct PenDef {
        int32_t index, width;
        COLORREF colour;
    };
    const PenDef defs[] = {
        {0, 1, 0x000000}, {1, 1, 0x141414}, {3, 1, 0xdcdcdc}, {5, 1, 0x0000ff}, {7, 1, 0xc87878},
        {8, 1, 0x7878c8}, {9, 1, 0x5050c8}, {10, 1, 0x505050},
        {11, 2, knobMark != -1 ? COLORREF(knobMark) : 0xdcdcdc},
        {12, 2, knobMarkDefault != -1 ? COLORREF(knobMarkDefault) : 0x505050},
        {13, 2, 0x969696}, {14, 2, 0x9696ff}, {15, 2, 0x96ffff},
    };
    // A pen of the same colour stays: a layout sets the knob marks line by line.
    for (const PenDef& d : defs) {
        HPEN& p = g_pens[d.index];
        // Comparing the colour is enough, since the width of each index never changes.
        if (p && p->color == d.colour) continue;
        if (p) ui::DeleteObject(p);
        p = ui::CreatePen(PS_SOLID, d.width, d.colour);
    }
}

HPEN SctrlPen(int32_t index) {
    if (index < 0 || index > 15) return nullptr;
    // Entry 0 shows whether the pens exist. If none were set up, they are made here with the
    // default knob marks.
    if (!g_pens[0]) SctrlInitPens(-1, -1);
    return g_pens[index];
}

void SctrlSetCornerMarkSize(int32_t size) { g_cornerMark = size; }
int32_t SctrlCornerMarkSize() { return g_cornerMark; }

SIZE SctrlFaderSurfaceSize() { return g_faderSurface; }
// Grows but never shrinks, up to 800 a side: from 100 by 200, asking for 900 by 50 gives 800 by
// 200.
void SctrlGrowFaderSurface(int32_t width, int32_t height) {
    g_faderSurface.cx = std::min<int32_t>(800, std::max<int32_t>(g_faderSurface.cx, width));
    g_faderSurface.cy = std::min<int32_t>(800, std::max<int32_t>(g_faderSurface.cy, height));
}

// ---- Primitives ------------------------------------------------------------------------------

void SctrlDrawBitmap(SctrlBitmap* b, ui::DC* dc, int32_t x, int32_t y, const RECT* part, uint32_t flags) {
    if (!b || !dc) return;
    if (part) {
        // Passed on before any scaling, since SctrlDrawBitmapPart applies the zoom to x and y
        // itself and doing it here too would zoom twice.
        SctrlDrawBitmapPart(b, dc, x, y, *part, flags);
        return;
    }
    if (!Drawable(b)) return;
    if (!(flags & kSctrlDrawUnscaled)) {
        x = Zoomed(x, g_zoomX);
        y = Zoomed(y, g_zoomY);
    }
    // A device bitmap keeps its own size; only its position follows the zoom.
    if (b->bitmapKind == kSctrlBitmapDevice) {
        DeviceSource src(b->deviceBitmap);
        if (src.dc) ui::BitBlt(dc, x, y, b->width, b->height, src.dc, 0, 0, SRCCOPY);
        return;
    }
    DrawImagePart(b, dc, x, y, RECT{0, 0, b->width, b->height}, flags, true);
}

void SctrlDrawBitmapPart(SctrlBitmap* b, ui::DC* dc, int32_t x, int32_t y, const RECT& part, uint32_t flags) {
    if (!Drawable(b) || !dc) return;
    const bool unscaled = (flags & kSctrlDrawUnscaled) != 0;
    // Below a tenth of full size on either axis a scaled part is not drawn at all.
    if (!unscaled && (g_zoomX < 0.1 || g_zoomY < 0.1)) return;
    // A negative origin is refused, while an overrun at the right or bottom is merely cut to the
    // bitmap.
    if (part.left < 0 || part.top < 0) return;
    RECT r = part;
    r.right = std::min<int32_t>(r.right, b->width);
    r.bottom = std::min<int32_t>(r.bottom, b->height);
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (!unscaled) {
        x = Zoomed(x, g_zoomX);
        y = Zoomed(y, g_zoomY);
    }
    if (b->bitmapKind == kSctrlBitmapDevice) {
        DeviceSource src(b->deviceBitmap);
        if (src.dc) ui::BitBlt(dc, x, y, r.right - r.left, r.bottom - r.top, src.dc, r.left, r.top, SRCCOPY);
        return;
    }
    if (b->bitmapKind == kSctrlBitmapAnd) return;
    DrawImagePart(b, dc, x, y, r, flags, false);
}

void SctrlDrawBitmapStretched(SctrlBitmap* b, ui::DC* dc, int32_t x, int32_t y, int32_t targetFrom,
                              int32_t targetTo, int32_t sourceFrom, int32_t sourceTo) {
    if (!Drawable(b) || !dc) return;
    const int32_t zx = Zoomed(x, g_zoomX), zy = Zoomed(y, g_zoomY);
    if (b->bitmapKind == kSctrlBitmapDevice) {
        DeviceSource src(b->deviceBitmap);
        if (src.dc) ui::BitBlt(dc, zx, zy, b->width, b->height, src.dc, 0, 0, SRCCOPY);
        return;
    }
    // Transparent and And bitmaps are not drawn stretched.
    if (b->bitmapKind != kSctrlBitmapImage) return;
    // Only the given columns are stretched, over the full height: source 10 to 30 onto target 0 to
    // 100 at zoom 0.5 maps 20 columns to 50 pixels.
    const int32_t sw = sourceTo - sourceFrom, tw = Zoomed(targetTo - targetFrom, g_zoomX);
    const int32_t th = Zoomed(b->height, g_zoomY);
    if (sw <= 0 || tw <= 0 || th <= 0 || sourceFrom < 0 || sourceTo > b->width) return;
    ui::StretchDIBits(dc, zx, zy, tw, th, sourceFrom, 0, sw, b->height, b->image->Bits(), b->image->Header(),
                      DIB_RGB_COLORS, SRCCOPY);
}

void SctrlTileBitmapH(SctrlBitmap* b, ui::DC* dc, int32_t xFrom, int32_t xTo, int32_t y, const RECT* part) {
    if (!Drawable(b) || !dc) return;
    RECT r = part ? *part : SctrlBitmapRect(b);
    const int32_t w = r.right - r.left;
    if (w <= 0) return;
    // Positions are device pixels and the zoom is not applied. From 0 to 100 with a part 30 wide,
    // tiles start at 0, 30, 60 and 90, and the last is cut to 10.
    for (int32_t x = xFrom; x < xTo; x += w) {
        RECT piece = r;
        piece.right = std::min<int32_t>(r.right, r.left + (xTo - x));
        SctrlDrawBitmapPart(b, dc, x, y, piece, kSctrlDrawUnscaled);
    }
}

void SctrlStretchBitmapToRect(SctrlBitmap* b, ui::DC* dc, const RECT& rect) {
    if (!Drawable(b) || !dc || b->width <= 0 || b->height <= 0) return;
    // Both zooms are saved because DrawImagePart takes its scale from the globals. Any return
    // added before the restore below would leave later draws at the wrong size.
    const double ox = g_zoomX, oy = g_zoomY;
    // A bitmap 200 wide drawn into a rectangle 50 wide gets a zoom of 0.25. The rectangle itself
    // is in device pixels and is not scaled.
    g_zoomX = double(rect.right - rect.left) / b->width;
    g_zoomY = double(rect.bottom - rect.top) / b->height;
    if (b->bitmapKind == kSctrlBitmapDevice) {
        DeviceSource src(b->deviceBitmap);
        if (src.dc)
            ui::StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, src.dc, 0, 0,
                           b->width, b->height, SRCCOPY);
    } else {
        DrawImagePart(b, dc, rect.left, rect.top, SctrlBitmapRect(b), 0, true);
    }
    g_zoomX = ox;
    g_zoomY = oy;
}

// Returns 1 once the id is found, even if the bitmap is empty and nothing is drawn. An unknown id
// returns 0 and leaves width and height untouched.
int32_t SctrlDrawGlobalBitmap(int32_t id, ui::DC* dc, int32_t x, int32_t y, int32_t* width, int32_t* height) {
    SctrlBitmap* b = SctrlFindBitmap(id);
    if (!b) return 0;
    SctrlDrawBitmap(b, dc, x, y, nullptr, kSctrlDrawUnscaled);
    if (width) *width = b->width;
    if (height) *height = b->height;
    return 1;
}

void SctrlDrawBitmapUnscaled(SctrlBitmap* b, ui::DC* dc, int32_t x, int32_t y, const RECT* part) {
    SctrlDrawBitmap(b, dc, x, y, part, kSctrlDrawUnscaled);
}

}  // namespace mixer
