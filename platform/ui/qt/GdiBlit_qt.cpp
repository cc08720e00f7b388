// Blits between drawing targets of any format, and DIB rows from memory.
#include "platform/ui/qt/Gdi_qt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ui {
namespace gdi {

// Copies pixels between two targets of any supported depth, or from DIB memory, with raster
// operations, a colour key or a constant alpha. The public calls wrap their input in a Source,
// taken from a DC or from a DIB header checked here, and pass it to Blit. Blit clips the
// destination, maps its columns and rows back to source pixels, converts colours and reports the
// changed area through Touch. StretchBlt first offers HALFTONE copies to SmoothBlit and falls back
// to Blit when that declines. Row 0 of a Target is the top row shown, so bottom-up DIBs get a
// negative step.
bool TargetOfDib(const BITMAPINFO* info, const void* bits, Target* t) {
    if (!info || !bits) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const uint32_t bpp = h.biBitCount;
    // INT32_MIN is refused because it has no positive counterpart and the negation below would
    // overflow.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biCompression != BI_RGB || h.biWidth <= 0 ||
        h.biHeight == 0 || h.biHeight == INT32_MIN || h.biWidth > 65536)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Rows are padded to whole 32-bit words: 3 pixels at 24 bits are 72 bits, (72 + 31) / 32 = 3
    // words, so 12 bytes.
    const ptrdiff_t stride = ptrdiff_t(((int64_t(h.biWidth) * bpp + 31) / 32) * 4);
    auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
    *t = Target{};
    t->width = h.biWidth;
    t->height = height;
    t->bpp = int(bpp);
    t->step = h.biHeight > 0 ? -stride : stride;
    // A bottom-up DIB stores its lowest row first, so the top row is the last one in memory. With
    // 3 rows of 12 bytes, top is base + 24 and step is -12, which puts row 2 at base.
    t->top = h.biHeight > 0 ? base + stride * (height - 1) : base;
    t->mask = bpp >= 24 ? 0xFFFFFFu : bpp == 16 ? 0x7FFFu : (1u << bpp) - 1;
    if (bpp <= 8) {
        const uint32_t full = 1u << bpp;
        // The colour table follows the header, whose real length is biSize; longer header versions
        // therefore work too.
        t->palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
        // A biClrUsed of zero, or one that is not below the full count, means a full table, such
        // as 16 entries at 4 bits.
        t->paletteSize = int((h.biClrUsed && h.biClrUsed < full) ? h.biClrUsed : full);
    }
    return true;
}

}  // namespace gdi

using namespace gdi;

namespace {

// kKeyed and kBlend read the source whatever the rop says; only kRop evaluates the raster
// operation.
enum class Mode { kRop, kKeyed, kBlend };

struct Source {
    Target t;
    DC* dc = nullptr;  // null for DIBs from memory
};

// Tells whether two targets overlap in memory. With a negative step, top is the highest address,
// so the lower of the first and last row starts each range; the ranges are then compared as
// half-open intervals.
bool SameBuffer(const Target& a, const Target& b) {
    if (a.step != b.step) return false;
    const ptrdiff_t rows = std::abs(a.step) * a.height;
    const uint8_t* lo = std::min(a.top, a.top + a.step * (a.height - 1));
    const uint8_t* blo = std::min(b.top, b.top + b.step * (b.height - 1));
    return blo < lo + rows && lo < blo + std::abs(b.step) * b.height;
}

// Source to destination columns/rows: nearest pixel, optional mirror; -1 = outside.
std::vector<int> MapAxis(int d0, int d1, int dFrom, int dTo, int s0, int s1, bool mirror, int sLimit) {
    // d0..d1 is the whole unclipped extent and dFrom..dTo the part to draw, so clipping does not
    // shift the sampling. The extent must not be empty, since dw is a divisor; Blit returns before
    // that can happen.
    std::vector<int> map(size_t(std::max(0, dTo - dFrom)), -1);
    const int64_t dw = d1 - d0, sw = s1 - s0;
    for (int d = dFrom; d < dTo; ++d) {
        int64_t i = d - d0;
        if (mirror) i = dw - 1 - i;
        // Doubling 2 pixels to 4 gives offsets 0, 0, 1, 1, and halving 4 to 2 gives 0, 2. The
        // 64-bit product cannot overflow for int extents.
        const int64_t s = s0 + (i * sw) / dw;
        if (s >= 0 && s < sLimit) map[size_t(d - dFrom)] = int(s);
    }
    return map;
}

int Blit(DC* dst, int x, int y, int w, int h, Source src, int sx, int sy, int sw, int sh, uint32_t rop,
         Mode mode, COLORREF key, uint8_t alpha) {
    Target t;
    if (!dst || !TargetOf(dst, &t)) return 0;
    const uint8_t code = uint8_t(rop >> 16);
    const bool usesSrc = mode != Mode::kRop || RopUsesSrc(code);
    if (usesSrc && !src.t.top) return 0;
    // A rop without a source goes to PatBlt before the source rectangle is looked at, so a null
    // source DC is fine here.
    if (!usesSrc) return PatBlt(dst, x, y, w, h, rop);
    // Negative extents reach back from the origin: x = 10 with w = -4 covers columns 6 to 9. The
    // direction is kept apart in mirrorX and mirrorY.
    const int dl = std::min(x, x + w), dr = std::max(x, x + w);
    const int dt = std::min(y, y + h), db = std::max(y, y + h);
    const int sl = std::min(sx, sx + sw), sr = std::max(sx, sx + sw);
    const int st = std::min(sy, sy + sh), sb = std::max(sy, sy + sh);
    // An empty area counts as success, and leaving here also keeps zero divisors away from
    // MapAxis.
    if (dl == dr || dt == db || sl == sr || st == sb) return 1;
    RECT r{dl, dt, dr, db};
    if (!Intersect(&r, ClipOf(dst, t))) return 1;
    // Two negative extents cancel out; the picture is mirrored only if exactly one side is
    // reversed.
    const bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
    const std::vector<int> cols = MapAxis(dl, dr, r.left, r.right, sl, sr, mirrorX, src.t.width);
    std::vector<int> rows = MapAxis(dt, db, r.top, r.bottom, st, sb, mirrorY, src.t.height);
    const bool stretch = (dr - dl) != (sr - sl) || (db - dt) != (sb - st) || mirrorX || mirrorY;

    // Reading and writing the same pixels: work from a copy of the source rows.
    Target s = src.t;
    std::vector<uint8_t> copy;
    // When scrolling within one bitmap, the loops would otherwise read pixels they have already
    // overwritten. Only the rows in use are copied, top to bottom, and the row map is shifted to
    // match: if rows 5 to 9 are needed, row 7 becomes row 2 of the copy.
    if (SameBuffer(s, t)) {
        int r0 = INT32_MAX, r1 = -1;
        for (int v : rows)
            if (v >= 0) r0 = std::min(r0, v), r1 = std::max(r1, v);
        // No mapped row lies inside the source, so there is nothing to draw.
        if (r1 < 0) return 1;
        const size_t rowBytes = size_t(std::abs(s.step));
        copy.resize(rowBytes * size_t(r1 - r0 + 1));
        for (int i = r0; i <= r1; ++i)
            std::memcpy(copy.data() + rowBytes * size_t(i - r0), s.top + ptrdiff_t(i) * s.step, rowBytes);
        s.top = copy.data();
        s.step = ptrdiff_t(rowBytes);
        s.height = r1 - r0 + 1;
        for (int& v : rows)
            if (v >= 0) v -= r0;
    }

    // Source natives in destination natives: colour rules of monochrome bitmaps.
    const uint32_t srcBkRgb = src.dc ? RgbOf(src.dc->st.bk) : 0;
    // From monochrome to colour, a set bit takes the destination's background colour and a clear
    // bit its text colour. From a colour DC to monochrome, pixels equal to the source DC's
    // background become 1 and the others 0. A DIB from memory has no DC, so FromRgb decides there.
    auto convert = [&](uint32_t v) -> uint32_t {
        if (s.mono && !t.mono)
            return FromRgb(t, RgbOf(v ? dst->st.bk : dst->st.text));
        if (s.mono && t.mono) return v;
        const uint32_t rgb = ToRgb(s, v);
        if (t.mono && src.dc) return rgb == srcBkRgb ? 1u : 0u;
        return FromRgb(t, rgb);
    };
    std::vector<uint32_t> lut;
    // Up to 8 bits per pixel there are at most 256 values, so each is converted once here instead
    // of once per pixel.
    if (s.bpp <= 8) {
        lut.resize(size_t(1) << s.bpp);
        for (size_t i = 0; i < lut.size(); ++i) lut[i] = convert(uint32_t(i));
    }
    const bool direct = s.bpp >= 24 && t.bpp >= 24;  // same 0x00RRGGBB natives
    const uint32_t keyRgb = RgbOf(key);
    const Paint paint = PaintOf(dst, t, dst->st.brush, false);
    const bool usesPat = mode == Mode::kRop && RopUsesPat(code);

    // Fast path for unscaled 32-bit copies. Without stretching, cols rises by one per pixel, so if
    // the first and last columns are inside the source, those between are too and one pointer
    // offset serves the row.
    if (mode == Mode::kRop && !stretch && s.bpp == 32 && t.bpp == 32 && !usesPat && cols.front() >= 0 &&
        cols.back() >= 0 && (code == 0xCC || code == 0x66 || code == 0x88 || code == 0xEE)) {
        for (int yy = r.top; yy < r.bottom; ++yy) {
            const int sRow = rows[size_t(yy - r.top)];
            if (sRow < 0) continue;
            const int c0 = cols.front();
            const auto* in = reinterpret_cast<const uint32_t*>(s.top + ptrdiff_t(sRow) * s.step) + c0;
            auto* out = reinterpret_cast<uint32_t*>(t.top + ptrdiff_t(yy) * t.step) + r.left;
            const int n = r.right - r.left;
            switch (code) {
                case 0xCC:
                    // The source's top byte is dropped and t.high put in its place. AND below
                    // needs this too, because its mask clears the top byte; XOR and OR leave the
                    // destination's top byte as it was.
                    for (int i = 0; i < n; ++i) out[i] = (in[i] & 0xFFFFFFu) | t.high;
                    break;
                case 0x66:
                    for (int i = 0; i < n; ++i) out[i] ^= in[i] & 0xFFFFFFu;
                    break;
                case 0x88:
                    for (int i = 0; i < n; ++i) out[i] = (out[i] & in[i] & 0xFFFFFFu) | t.high;
                    break;
                case 0xEE:
                    for (int i = 0; i < n; ++i) out[i] |= in[i] & 0xFFFFFFu;
                    break;
            }
        }
        // Touch receives the whole clipped rectangle, even if rows outside the source were
        // skipped.
        Touch(dst, r);
        return 1;
    }
    for (int yy = r.top; yy < r.bottom; ++yy) {
        const int sRow = rows[size_t(yy - r.top)];
        // Destination pixels that map outside the source keep their old value.
        if (sRow < 0) continue;
        for (int xx = r.left; xx < r.right; ++xx) {
            const int sCol = cols[size_t(xx - r.left)];
            if (sCol < 0) continue;
            const uint32_t raw = Get(s, sCol, sRow);
            const uint32_t sv = !lut.empty() ? lut[raw] : direct ? raw : convert(raw);
            switch (mode) {
                case Mode::kKeyed:
                    // The key is compared with the source colour before conversion, so the
                    // destination's format or text colours cannot change what counts as
                    // transparent.
                    if (ToRgb(s, raw) != keyRgb) Put(t, xx, yy, sv);
                    break;
                case Mode::kBlend: {
                    // Both colours are taken from the destination's format, so the source has
                    // already been reduced to what the target can show.
                    const uint32_t a = ToRgb(t, sv), d = ToRgb(t, Get(t, xx, yy));
                    uint32_t out = 0;
                    for (int sh8 = 0; sh8 < 24; sh8 += 8) {
                        const uint32_t ca = (a >> sh8) & 0xFF, cd = (d >> sh8) & 0xFF;
                        // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives
                        // (25600 + 12700 + 127) / 255 = 150. Alpha 255 yields the source and 0 the
                        // destination.
                        out |= ((ca * alpha + cd * (255u - alpha) + 127) / 255) << sh8;
                    }
                    Put(t, xx, yy, FromRgb(t, out));
                    break;
                }
                case Mode::kRop: {
                    uint32_t p = 0;
                    // Where the brush gives no pixel of its own at this position, its background
                    // colour stands in. An empty brush leaves the pattern at 0.
                    if (usesPat && !paint.none && !paint.At(xx, yy, &p)) p = paint.bg;
                    const uint32_t d = RopUsesDst(code) ? Get(t, xx, yy) : 0;
                    Put(t, xx, yy, Rop3(code, p, sv, d) & t.mask);
                    break;
                }
            }
        }
    }
    Touch(dst, r);
    return 1;
}

Source SourceOf(DC* dc) {
    Source s;
    s.dc = dc;
    // If the DC has no usable target, a blank one is left, and Blit then fails for operations that
    // read the source.
    if (dc && !TargetOf(dc, &s.t)) s.t = Target{};
    return s;
}

// HALFTONE stretch of colour sources: box average when shrinking, bilinear when enlarging,
// per axis. False when the fast nearest path has to do it (mirrors, monochrome, overlap).
bool SmoothBlit(DC* dst, int x, int y, int w, int h, const Source& src, int sx, int sy, int sw, int sh) {
    Target t;
    if (!dst || !TargetOf(dst, &t) || !src.t.top || src.t.mono || t.mono || SameBuffer(src.t, t)) return false;
    RECT r{x, y, x + w, y + h};
    // Returning true means the job is done, so the caller does not repeat it through Blit.
    if (!Intersect(&r, ClipOf(dst, t))) return true;
    const Target& s = src.t;
    const double fx = double(sw) / w, fy = double(sh) / h;
    // The source span [lo, hi) of one target pixel along an axis, inside the source part
    // [s0, end); frac < 0 averages the span, else blends lo with the next pixel by frac.
    auto span = [](int d, double f, int s0, int end, int* lo, int* hi, double* frac) {
        // Shrinking 10 pixels to 4 has f = 2.5 and gives the spans 0-2, 2-5, 5-7 and 7-10, which
        // adjoin without gaps.
        if (f > 1.0) {
            *lo = s0 + int(d * f);
            *hi = std::max(*lo + 1, s0 + int((d + 1) * f));
            *frac = -1.0;
        } else {
            // Pixel centres are aligned: enlarging 2 to 4 has f = 0.5, and d = 1 gives c = 0.25,
            // so three quarters of pixel 0 and one quarter of pixel 1. The lower bound stops the
            // first pixel from reaching before the part.
            const double c = std::max(double(s0), s0 + (d + 0.5) * f - 0.5);
            *lo = int(c);
            *hi = *lo + 1;
            *frac = c - *lo;
        }
        *lo = std::clamp(*lo, s0, end - 1);
        *hi = std::clamp(*hi, *lo + 1, end);
    };
    const int xEnd = std::min(sx + sw, s.width), yEnd = std::min(sy + sh, s.height);
    // A part that starts outside the source, or is empty after cutting, is left to Blit.
    if (sx < 0 || sy < 0 || xEnd <= sx || yEnd <= sy) return false;
    auto rgb = [&](int col, int row) { return ToRgb(s, Get(s, col, row)); };
    for (int yy = r.top; yy < r.bottom; ++yy) {
        int y0, y1;
        double wy;
        span(yy - y, fy, sy, yEnd, &y0, &y1, &wy);
        for (int xx = r.left; xx < r.right; ++xx) {
            int x0, x1;
            double wx;
            span(xx - x, fx, sx, xEnd, &x0, &x1, &wx);
            double sum[3] = {0, 0, 0}, weight = 0;
            auto add = [&](int col, int row, double k) {
                const uint32_t v = rgb(col, row);
                sum[0] += k * (v & 0xFF);
                sum[1] += k * ((v >> 8) & 0xFF);
                sum[2] += k * ((v >> 16) & 0xFF);
                weight += k;
            };
            // The neighbour is capped at the last pixel, which at the far edge blends with itself.
            const int xb = std::min(x0 + 1, xEnd - 1), yb = std::min(y0 + 1, yEnd - 1);
            if (wx < 0 && wy < 0) {
                for (int row = y0; row < y1; ++row)
                    for (int col = x0; col < x1; ++col) add(col, row, 1.0);
            } else if (wx < 0) {
                // One axis shrinks while the other does not: columns are averaged, and each is
                // blended between two rows. The two weights add up to 1, so weight ends as the
                // number of columns.
                for (int col = x0; col < x1; ++col) add(col, y0, 1.0 - wy), add(col, yb, wy);
            } else if (wy < 0) {
                for (int row = y0; row < y1; ++row) add(x0, row, 1.0 - wx), add(xb, row, wx);
            } else {
                add(x0, y0, (1 - wx) * (1 - wy));
                add(xb, y0, wx * (1 - wy));
                add(x0, yb, (1 - wx) * wy);
                add(xb, yb, wx * wy);
            }
            uint32_t out = 0;
            // Dividing by the weight gives a mean of bytes, which stays within 0 to 255, so no
            // channel spills into the next.
            for (int c = 0; c < 3; ++c) out |= uint32_t(std::lround(sum[c] / weight)) << (8 * c);
            Put(t, xx, yy, FromRgb(t, out));
        }
    }
    Touch(dst, r);
    return true;
}

}  // namespace

int BitBlt(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY, uint32_t rop) {
    // Source and destination share one size, signs included, so Blit sees neither stretching nor
    // mirroring.
    return Blit(dst, x, y, width, height, SourceOf(src), srcX, srcY, width, height, rop, Mode::kRop, 0, 0);
}

int StretchBlt(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY, int srcWidth,
               int srcHeight, uint32_t rop) {
    // SmoothBlit divides by width and height and knows no mirroring, hence the positive sizes.
    // Equal sizes need no filter and go straight to Blit.
    if (dst && dst->st.stretchMode == HALFTONE && rop == SRCCOPY && width > 0 && height > 0 && srcWidth > 0 &&
        srcHeight > 0 && (width != srcWidth || height != srcHeight) &&
        SmoothBlit(dst, x, y, width, height, SourceOf(src), srcX, srcY, srcWidth, srcHeight))
        return 1;
    return Blit(dst, x, y, width, height, SourceOf(src), srcX, srcY, srcWidth, srcHeight, rop, Mode::kRop, 0, 0);
}

int TransparentBlt(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY, int srcWidth,
                   int srcHeight, COLORREF key) {
    if (!src) return 0;
    return Blit(dst, x, y, width, height, SourceOf(src), srcX, srcY, srcWidth, srcHeight, SRCCOPY, Mode::kKeyed,
                key, 0);
}

int AlphaBlend(DC* dst, int x, int y, int width, int height, DC* src, int srcX, int srcY, int srcWidth,
               int srcHeight, uint8_t alpha) {
    // One alpha applies to the whole picture; the source's top byte plays no part in the blend.
    if (!src) return 0;
    return Blit(dst, x, y, width, height, SourceOf(src), srcX, srcY, srcWidth, srcHeight, SRCCOPY, Mode::kBlend, 0,
                alpha);
}

int StretchDIBits(DC* dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth, int srcHeight,
                  const void* bits, const BITMAPINFO* info, UINT usage, uint32_t rop) {
    if (usage != DIB_RGB_COLORS) return 0;
    Source s;
    if (!TargetOfDib(info, bits, &s.t)) return 0;
    // Bottom-up DIBs count source rows from the bottom.
    const int sy = info->bmiHeader.biHeight > 0 ? s.t.height - (srcY + srcHeight) : srcY;
    if (!Blit(dc, x, y, width, height, s, srcX, sy, srcWidth, srcHeight, rop, Mode::kRop, 0, 0)) return 0;
    // Success is reported as the number of source rows asked for, not the number drawn after
    // clipping.
    return std::abs(srcHeight);
}

int SetDIBitsToDevice(DC* dc, int x, int y, int width, int height, int srcX, int srcY, UINT startScan,
                      UINT numScans, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (usage != DIB_RGB_COLORS || !info || numScans == 0 || numScans > 65536 || startScan > 65536) return 0;
    // The bits hold numScans rows beginning with scan line startScan.
    const bool bottomUp = info->bmiHeader.biHeight > 0;
    Source s;
    {
        if (!TargetOfDib(info, bits, &s.t)) return 0;
        const ptrdiff_t stride = std::abs(s.t.step);
        // The header describes the whole picture, but the memory holds only numScans rows. Height
        // and top are set to that band, so MapAxis marks rows outside it as missing and Blit
        // leaves their pixels alone.
        s.t.height = int(numScans);
        s.t.top = bottomUp ? static_cast<uint8_t*>(const_cast<void*>(bits)) + stride * (int(numScans) - 1)
                           : static_cast<uint8_t*>(const_cast<void*>(bits));
    }
    // Moves srcY into the band. Bottom-up with numScans = 4, startScan = 8, srcY = 8 and height =
    // 4 gives 4 - 8 - 4 + 8 = 0, the band's top row.
    const int sy = bottomUp ? int(numScans) - srcY - height + int(startScan) : srcY - int(startScan);
    if (!Blit(dc, x, y, width, height, s, srcX, sy, width, height, SRCCOPY, Mode::kRop, 0, 0)) return 0;
    return int(numScans);
}

}  // namespace ui
