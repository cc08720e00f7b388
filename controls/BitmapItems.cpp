/*
 * Creates and frees bitmap items and scales 24-bit images in memory. CreateImage24 fills in a
 * header and allocates matching pixels, and StretchImage24 draws one such image into another.
 * Scaling walks the source in 16.16 fixed point: the upper bits pick a pixel or row, the lower 16
 * weight it against its neighbour. Rows are padded to four bytes, so all row addressing goes
 * through a stride.
 */
#include "controls/BitmapItems.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace controls {
namespace {

constexpr uint32_t kRle8 = 1, kRle4 = 2;
constexpr int64_t kOne = 65536;

// w is a fraction of 65536: 10 and 20 with w 32768 give 15. The 64-bit kOne widens the arithmetic.
inline uint8_t Lerp(uint8_t a, uint8_t b, uint32_t w) {
    return uint8_t((uint32_t(a) * (kOne - w) + uint32_t(b) * w) >> 16);
}

// One target row from source rows r and r + 1 (the last row stands in for the one past it).
void ComputeRow(const uint8_t* lower, const uint8_t* upper, uint32_t wy, int32_t sourceWidth, int64_t sx,
                uint8_t* out, int32_t count) {
    // Each channel is blended across in both rows, then between them. With two source pixels
    // stretched to four, sx is 32768 and the positions are 0, 0.5, 1 and 1.5; the last has no
    // right neighbour, so pixel 1 is blended with itself.
    int64_t acc = 0;
    for (int32_t i = 0; i < count; ++i, acc += sx) {
        const int32_t c = std::min<int32_t>(int32_t(acc >> 16), sourceWidth - 1);
        const int32_t n = std::min(c + 1, sourceWidth - 1);
        const uint32_t wx = uint32_t(acc & 0xFFFF);
        for (int k = 0; k < 3; ++k) {
            const uint8_t a = Lerp(lower[3 * c + k], lower[3 * n + k], wx);
            const uint8_t b = Lerp(upper[3 * c + k], upper[3 * n + k], wx);
            out[3 * i + k] = Lerp(a, b, wy);
        }
    }
}

}  // namespace

BitmapItem* NewBitmapItem() {
    BitmapItem* item = new (std::nothrow) BitmapItem();
    if (!item) return nullptr;
    item->bi_BackgroundMode = 1;
    item->bi_Transparent = 0xFF00FF;
    return item;
}

// The item is not unlinked here, so it must be off its list first. bi_Image is released with free
// and therefore has to come from the malloc family, as CreateImage24's result does.
void FreeBitmapItem(BitmapItem* item) {
    if (!item) return;
    if (item->bi_Bitmap) ui::DeleteObject(item->bi_Bitmap);
    std::free(item->bi_Image);
    delete item;
}

BitmapItem* CreateBitmapItem(ListHeader* list, int32_t* count, ui::DC* dc, int32_t width, int32_t height,
                             int32_t secondKind) {
    if (!list) return nullptr;
    BitmapItem* item = NewBitmapItem();
    if (!item) return nullptr;
    item->bi_Kind = secondKind ? kBitmapItemSecond : kBitmapItemPlain;
    item->bi_Bitmap = ui::CreateCompatibleBitmap(dc, width, height);
    if (!item->bi_Bitmap) {
        FreeBitmapItem(item);
        return nullptr;
    }
    item->bi_Width = width;
    item->bi_Height = height;
    // Linking comes last, so a failed bitmap leaves the list and count untouched.
    ListPushBack(list, AsNode(item), count);
    return item;
}

// Rounds a row up to whole 32-bit words: 5 pixels take 15 bytes and get a stride of 16.
int32_t Image24Stride(int32_t width) { return int32_t(((int64_t(width) * 24 + 31) / 32) * 4); }

void InitImage24Header(const RECT* rect, BITMAPINFOHEADER* header) {
    if (!rect || !header) return;
    std::memset(header, 0, sizeof *header);
    header->biSize = 40;
    header->biWidth = rect->right - rect->left;
    header->biHeight = rect->bottom - rect->top;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = 0;
    header->biSizeImage = uint32_t(int64_t(Image24Stride(header->biWidth)) * header->biHeight);
}

// The pixels start zeroed, which is black. The caller owns them and releases them with free.
uint8_t* CreateImage24(BITMAPINFOHEADER* header, int32_t width, int32_t height) {
    if (!header || width <= 0 || height <= 0) return nullptr;
    const RECT r{0, 0, width, height};
    InitImage24Header(&r, header);
    return static_cast<uint8_t*>(std::calloc(1, header->biSizeImage));
}

int32_t StretchImage24(const BITMAPINFOHEADER* src, const uint8_t* srcBits, const BITMAPINFOHEADER* dst,
                       uint8_t* dstBits, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceStride) {
    if (!src || !dst || !srcBits || !dstBits || src->biSize != 40) return 0;
    if (src->biCompression == kRle8 || src->biCompression == kRle4 || width <= 0 || height <= 0) return 0;
    // Anything but 24 bits would be read as the wrong pixels: not drawn, and said so.
    if (src->biBitCount != 24 || dst->biBitCount != 24) return 0;
    const int32_t sw = src->biWidth, sh = std::abs(src->biHeight);
    const int32_t tw = dst->biWidth, th = std::abs(dst->biHeight);
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return 0;
    if (sourceStride == 0) sourceStride = Image24Stride(sw);
    const int32_t targetStride = Image24Stride(tw);
    // y counts from the top while rows are stored from the bottom up. With a target 100 high, y 10
    // and height 20, the first stored row is 70.
    const int32_t firstRow = std::max(0, th - y - height);
    x = std::max(0, x);
    // Clipped to the target: the rows and pixels past its edges are not drawn.
    const int32_t rows = std::min(height, th - firstRow);
    const int32_t cols = std::min(width, tw - x);
    // A rectangle wholly outside the target counts as success; 0 is kept for unusable input.
    if (rows <= 0 || cols <= 0) return 1;
    // Source step per target pixel: 100 pixels drawn 200 wide give 32768, half a pixel.
    const int64_t sx = int64_t(sw) * kOne / width, sy = int64_t(sh) * kOne / height;
    // Clamping the row lets the loop ask for r + 1 at the last source row without reading past the
    // image.
    auto srcRow = [&](int32_t r) { return srcBits + int64_t(std::min(r, sh - 1)) * sourceStride; };
    auto dstRow = [&](int32_t j) { return dstBits + int64_t(firstRow + j) * targetStride + 3 * int64_t(x); };

    if (sx == kOne && sy == kOne) {
        for (int32_t j = 0; j < rows; ++j) std::memcpy(dstRow(j), srcRow(j), size_t(cols) * 3);
        return 1;
    }
    int64_t acc = 0;
    int32_t lastSource = -1, copied = -1;
    for (int32_t j = 0; j < rows; ++j, acc += sy) {
        const int32_t r = int32_t(acc >> 16);
        uint8_t* out = dstRow(j);
        // When enlarging, several target rows can fall in one source row; the repeats copy the row
        // before them instead of being blended anew.
        if (j > 0 && r == lastSource) {
            std::memcpy(out, dstRow(j - 1), size_t(cols) * 3);
            copied = j;
            continue;
        }
        ComputeRow(srcRow(r), srcRow(r + 1), uint32_t(acc & 0xFFFF), sw, sx, out, cols);
        lastSource = r;
        // The last repeat is averaged with the next computed row to soften the step. At double
        // height, row 1 first copies row 0, then becomes the mean of rows 0 and 2. A repeat at the
        // very end stays a plain copy.
        if (copied >= 0) {
            uint8_t* prev = dstRow(copied);
            for (int32_t b = 0; b < cols * 3; ++b) prev[b] = uint8_t((prev[b] + out[b]) / 2);
            copied = -1;
        }
    }
    return 1;
}

}  // namespace controls
