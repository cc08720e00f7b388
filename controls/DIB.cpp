/*
 * Loads, builds, draws and recolours device-independent bitmaps, held as a header block with
 * colour table plus a block of bottom-up rows padded to 4 bytes. Bitmap files and resources go
 * through one parser, which reads from an open file or from memory and hands over two finished
 * blocks; packed bitmaps in memory have their own shorter path. The loaders and the append build
 * new blocks first and swap them in only when complete, so a failure leaves the old picture in
 * place. Drawing code may therefore count on header and rows belonging together. A palette built
 * from a colour table and a dialog control that paints a bitmap sit on top.
 */
#include "controls/DIB.h"

#include "controls/Subclass.h"
#include "core/UserServices.h"
#include "platform/ui/Resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace controls {
namespace {

// The first two texts are shown by NewDibBlocks, the last two reach the user through FaultText.
constexpr const char* kNoMemHeader = "Kein Speicher für DIB-Header!";
constexpr const char* kNoMemBits = "Kein Speicher für DIB-Bits!";
constexpr const char* kNoMemPreamble = "Nicht genügend Speicher für den Bitmap-Vorspann!";
constexpr const char* kNoMemFileBits = "Nicht genügend Speicher für die DIB-Bits";

// Nothing larger is drawn by the program; it keeps sizes far from overflow.
constexpr int64_t kMaxBitsBytes = int64_t(1) << 30;

void Say(const char* text) { ShowMessage(text, kMbOk); }

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; a plain int shifted by 24 could run into the sign bit.
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The block is allocated as raw bytes because the colour table runs on past the single entry
// BITMAPINFO declares. It must go back through FreeHeaderBlock, which deletes it as the same byte
// array. Zeroing means fields a caller does not set read as 0.
BITMAPINFO* NewHeaderBlock() {
    auto* block = new (std::nothrow) uint8_t[kDibHeaderBlock];
    if (!block) return nullptr;
    std::memset(block, 0, kDibHeaderBlock);
    return reinterpret_cast<BITMAPINFO*>(block);
}
void FreeHeaderBlock(BITMAPINFO* h) { delete[] reinterpret_cast<uint8_t*>(h); }

// Pixel blocks come from the C allocator: a zeroed one from calloc is fresh pages for a large
// picture, which read as zero without being touched, so RLE rows that skip most of their
// pixels cost only the pages they write.
uint8_t* NewBits(size_t bytes, bool zeroed) {
    return static_cast<uint8_t*>(zeroed ? std::calloc(bytes, 1) : std::malloc(bytes));
}
// Pairs with the C allocator in NewBits; delete[] on such a block would be undefined. Null is
// accepted, which Free relies on for an empty picture.
void FreeBits(uint8_t* bits) { std::free(bits); }

// A header block and rows of bitsBytes, or neither (the user is told which failed).
bool NewDibBlocks(size_t bitsBytes, bool zeroed, BITMAPINFO** header, uint8_t** bits) {
    *header = NewHeaderBlock();
    if (!*header) {
        Say(kNoMemHeader);
        return false;
    }
    *bits = NewBits(bitsBytes, zeroed);
    if (!*bits) {
        Say(kNoMemBits);
        // The header is released here so that a caller seeing false has nothing to free.
        FreeHeaderBlock(*header);
        *header = nullptr;
        return false;
    }
    return true;
}

// The rows of a header the drawing code can take: positive sizes, one plane, an
// uncompressed depth, at most 256 table entries. Bytes of the rows, -1 when not usable.
int64_t UsableBitsBytes(const BITMAPINFOHEADER& h) {
    // A negative height, which marks top-down rows, is refused too: the drawing and recolouring
    // loops take memory row 0 as the bottom row.
    if (h.biWidth <= 0 || h.biHeight <= 0 || h.biPlanes != 1 || h.biCompression != BI_RGB) return -1;
    switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return -1;
    }
    // A header may state its own count in biClrUsed, and GetDibColorCount passes that on
    // unchecked, so the limit is applied here.
    if (GetDibColorCount(&h) > 256) return -1;
    // Bits are rounded up to whole 32-bit words. A width of 10 at 24 bits gives (240 + 31) / 32 =
    // 8 words, so 32 bytes, of which 30 hold pixels.
    const int64_t row = ((int64_t(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const int64_t total = row * h.biHeight;
    return total > kMaxBitsBytes ? -1 : total;
}

constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
// Skins are drawn at window size; a larger side is a broken or hostile file.
constexpr int32_t kMaxFileSide = 8192;

// Where a bitmap is read from: a file from its position, or bytes in memory.
struct Source {
    plat::MmioHandle file = nullptr;
    // Position of the bitmap's first byte in the file. Offsets in the parser count from here, so a
    // bitmap may start in the middle of a larger file.
    int64_t base = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;

    // Copies exactly length bytes or reports failure; a short read counts as failure. For a file
    // it seeks from the start each time, so earlier calls to End or At, which move the position,
    // do no harm.
    bool At(int64_t offset, void* out, size_t length) const {
        if (offset < 0) return false;
        if (!file) {
            // The offset is compared with size first; otherwise the unsigned subtraction after it
            // could wrap round to a huge remainder.
            if (uint64_t(offset) > size || length > size - size_t(offset)) return false;
            // An RLE file may end where its rows start: nothing to copy, into no block.
            if (length) std::memcpy(out, data + offset, length);
            return true;
        }
        // The read call takes and returns a 32-bit count, so a longer request could not be passed
        // on unchanged.
        if (length > size_t(INT32_MAX)) return false;
        if (plat::MmioSeek(file, base + offset, 0) < 0) return false;
        return plat::MmioRead(file, out, int32_t(length)) == int32_t(length);
    }
    int64_t End() const { return file ? plat::MmioSeek(file, 0, 2) - base : int64_t(size); }
    // Whether length bytes from offset are there, asked before a block of that size is made.
    bool Holds(int64_t offset, int64_t length) const {
        const int64_t end = End();
        // Length is compared with what remains rather than added to offset, so large values cannot
        // overflow the sum. A failed seek makes End negative, and the answer is then false.
        return offset >= 0 && length >= 0 && offset <= end && length <= end - offset;
    }
};

// Run-length coded rows (8 or 4 bits) into plain bottom-up rows, which start zeroed. Runs
// are cut at the row's end and decoding stops at the image's end, at a delta leaving the
// image, and where the data ends.
void DecodeRle(const uint8_t* in, size_t n, bool four, int32_t width, int32_t height, int64_t rowBytes,
               uint8_t* out) {
    int64_t x = 0, y = 0;
    // Writes one pixel at x and steps right. It relies on y being inside the image, which the
    // outer loop and the delta check ensure; past the row's end it drops the pixel.
    auto put = [&](uint8_t index) {
        if (x >= width) return;
        uint8_t* row = out + y * rowBytes;
        if (four) {
            uint8_t& b = row[x >> 1];
            // Two pixels share a byte, the even one in the high half. Pixel 5 goes into the low
            // half of byte 2 and leaves pixel 4 as it was.
            b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
        } else {
            row[x] = index;
        }
        ++x;
    };
    size_t i = 0;
    // Codes come in pairs, so a lone last byte ends decoding. The test is written as i + 1 < n
    // because n - 1 would wrap for empty input.
    while (i + 1 < n && y < height) {
        const uint8_t count = in[i], value = in[i + 1];
        i += 2;
        if (count) {
            // A run repeats one value. With 4 bits that byte holds two alternating pixels: count 5
            // and value 0xA3 give A, 3, A, 3, A.
            for (int k = 0; k < count && x < width; ++k)
                put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            // A delta moves the position right and up by the next two bytes without writing, so
            // the skipped pixels keep their zero.
            if (i + 1 >= n) return;
            x += in[i];
            y += in[i + 1];
            i += 2;
            // x may equal width, since put ignores pixels there until the next end of row. y must
            // stay below height, or put would address a row outside the block.
            if (x > width || y >= height) return;
        } else {
            // A literal stretch of value pixels follows. At 4 bits, 5 pixels take (5 + 1) / 2 = 3
            // bytes.
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (bytes > n - i) return;
            for (int k = 0; k < value; ++k)
                put(four ? ((k & 1) ? (in[i + k / 2] & 0x0F) : (in[i + k / 2] >> 4)) : in[i + k]);
            // Literal stretches are padded to an even length: 3 bytes advance i by 4. If the last
            // pad byte is absent, i ends one past n and the loop condition stops there.
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

// Rows and Rle share a text but stay separate because ReadFileQuiet reports run-length faults with
// an error of their own.
enum class DibFault { None, NotBitmap, Header, Table, Rows, Rle, Memory, HeaderMemory };

const char* FaultText(DibFault f) {
    switch (f) {
    case DibFault::NotBitmap: return "Keine Bitmap-Datei";
    case DibFault::Header: return "Datei hat kein Windows oder PM DIB-Format";
    case DibFault::Table: return "Fehler beim Lesen der Farbtabelle!";
    case DibFault::Rows: return "Fehler beim Lesen der Bildbit's";
    case DibFault::Rle: return "Fehler beim Lesen der Bildbit's";
    case DibFault::Memory: return kNoMemFileBits;
    case DibFault::HeaderMemory: return kNoMemPreamble;
    default: return "";
    }
}

// A bitmap file, field by field, every field checked against the file in 64-bit
// arithmetic. On success the caller owns *header and *bits (plain rows, RLE decoded).
DibFault ParseBitmapFile(const Source& src, BITMAPINFO** outHeader, uint8_t** outBits, size_t* outSize) {
    uint8_t fh[14];
    if (!src.At(0, fh, sizeof fh) || Le16(fh) != 19778) return DibFault::NotBitmap;
    const int64_t bitsOffset = Le32(fh + 10);

    uint8_t ih[40];
    // Only the size field is read at first, since it decides which header layout follows and how
    // many bytes of it to ask for.
    if (!src.At(14, ih, 4)) return DibFault::Header;
    const uint32_t headerSize = Le32(ih);
    BITMAPINFOHEADER h{};
    if (headerSize == 40 || headerSize == 108 || headerSize == 124) {
        // The later headers add colour-space fields after the 40 bytes; none change the rows.
        if (!src.At(14, ih, 40)) return DibFault::Header;
        h.biWidth = int32_t(Le32(ih + 4));
        h.biHeight = int32_t(Le32(ih + 8));
        h.biPlanes = Le16(ih + 12);
        h.biBitCount = Le16(ih + 14);
        h.biCompression = Le32(ih + 16);
        h.biSizeImage = Le32(ih + 20);
        h.biXPelsPerMeter = int32_t(Le32(ih + 24));
        h.biYPelsPerMeter = int32_t(Le32(ih + 28));
        h.biClrUsed = Le32(ih + 32);
        h.biClrImportant = Le32(ih + 36);
    } else if (headerSize == 12) {
        if (!src.At(14, ih, 12)) return DibFault::Header;
        // The 12-byte header has 16-bit sizes and no compression or colour-count fields. Those
        // stay 0 from the initialisation, so the rows count as plain and the table size follows
        // from the depth.
        h.biWidth = Le16(ih + 4);
        h.biHeight = Le16(ih + 6);
        h.biPlanes = Le16(ih + 8);
        h.biBitCount = Le16(ih + 10);
    } else {
        return DibFault::Header;
    }
    // Of a 108 or 124 byte header only the first 40 bytes were read, so this makes sure the rest
    // is present before the table is placed behind it.
    if (!src.Holds(14, headerSize)) return DibFault::Header;
    const uint32_t compression = h.biCompression;
    const bool rle = compression == kBiRle8 || compression == kBiRle4;
    // Each run-length code fits one depth only. Without this, decoded pixels would be written in a
    // format other than the one the row size was computed for.
    if (rle && h.biBitCount != (compression == kBiRle8 ? 8 : 4)) return DibFault::Header;
    if (h.biWidth > kMaxFileSide || h.biHeight > kMaxFileSide) return DibFault::Header;
    // A table cannot have more entries than the depth can index: 16 at 4 bits, 256 at 8 bits.
    if (h.biBitCount <= 8 && h.biClrUsed > (1u << h.biBitCount)) return DibFault::Header;
    h.biSize = 40;
    // Has to come before UsableBitsBytes, which accepts BI_RGB only. Run-length rows leave this
    // function decoded, and the local compression keeps the file's value for choosing the decoder.
    h.biCompression = BI_RGB;
    const int64_t bitsBytes = UsableBitsBytes(h);
    if (bitsBytes < 0) return DibFault::Header;
    // Divides without remainder, because bitsBytes is the row length times the height.
    const int64_t rowBytes = bitsBytes / h.biHeight;

    // The colour table sits between the header and the rows.
    const uint32_t colors = GetDibColorCount(&h);
    // Table entries after the 12-byte header are three bytes, without the reserved fourth.
    const int64_t entry = headerSize == 12 ? 3 : 4;
    const int64_t tableAt = 14 + int64_t(headerSize);
    if (!src.Holds(tableAt, int64_t(colors) * entry)) return DibFault::Table;
    // Rows may not begin inside the header or the table, though a gap is allowed. With a 40-byte
    // header and 256 colours the table starts at 54, so the rows start at 54 + 1024 = 1078 at the
    // earliest.
    if (bitsOffset < tableAt + int64_t(colors) * entry || !src.Holds(bitsOffset, 0)) return DibFault::Rows;

    // Only the rows the header describes are taken: a short file is refused rather than
    // drawn past its end, before its rows are given memory.
    int64_t packedBytes = bitsBytes;
    if (rle) {
        const int64_t rest = src.End() - bitsOffset;
        // A size of 0 in the header means it was not stated; everything up to the end of the
        // source is then taken as packed data, and the decoder stops by itself.
        packedBytes = h.biSizeImage ? int64_t(h.biSizeImage) : rest;
        if (packedBytes > rest) return DibFault::Rle;
    }
    if (!src.Holds(bitsOffset, packedBytes)) return DibFault::Rows;

    // From here on the function owns memory, so every later failure has to free what has been
    // allocated so far.
    BITMAPINFO* header = NewHeaderBlock();
    if (!header) return DibFault::HeaderMemory;
    header->bmiHeader = h;
    header->bmiHeader.biSizeImage = uint32_t(bitsBytes);
    // The table in one read, not a seek and a read an entry: at most 256 entries of 4 bytes.
    uint8_t table[256 * 4];
    if (colors > 256 || !src.At(tableAt, table, size_t(colors * entry))) {
        FreeHeaderBlock(header);
        return DibFault::Table;
    }
    for (uint32_t i = 0; i < colors; ++i) {
        // File entries are blue, green, red, the same order as RGBQUAD. The step is 3 or 4 bytes,
        // and the reserved byte is set to 0 for both layouts.
        const uint8_t* t = table + i * entry;
        header->bmiColors[i] = RGBQUAD{t[0], t[1], t[2], 0};
    }
    // RLE rows are decoded into a zeroed block: what no run reaches stays 0.
    uint8_t* bits = NewBits(size_t(bitsBytes), rle);
    if (!bits) {
        FreeHeaderBlock(header);
        return DibFault::Memory;
    }
    bool read = true;
    if (rle) {
        std::vector<uint8_t> packed;
        // Running out of memory here counts as a failed read, so that the shared exit below frees
        // both blocks. The caller then sees the Rle fault, not Memory.
        try {
            packed.resize(size_t(packedBytes));
        } catch (const std::bad_alloc&) {
            read = false;
        }
        read = read && src.At(bitsOffset, packed.data(), packed.size());
        if (read) {
            DecodeRle(packed.data(), packed.size(), compression == kBiRle4, h.biWidth, h.biHeight, rowBytes, bits);
        }
    } else {
        read = src.At(bitsOffset, bits, size_t(bitsBytes));
    }
    if (!read) {
        FreeBits(bits);
        FreeHeaderBlock(header);
        return rle ? DibFault::Rle : DibFault::Rows;
    }
    *outHeader = header;
    *outBits = bits;
    *outSize = size_t(bitsBytes);
    return DibFault::None;
}

// m counts memory rows, so 0 is the bottom of the picture. Valid only for 24-bit rows, three bytes
// a pixel.
uint8_t* Pixel24(uint8_t* bits, int32_t row, int x, int m) { return bits + int64_t(m) * row + x * 3; }

// A COLORREF keeps red in its lowest byte while pixels and table entries start with blue. RGB(255,
// 0, 0) therefore matches the bytes 0, 0, 255.
bool Matches(const uint8_t* p, COLORREF c) {
    return p[0] == ((c >> 16) & 0xFF) && p[1] == ((c >> 8) & 0xFF) && p[2] == (c & 0xFF);
}
void Store(uint8_t* p, COLORREF c) {
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
}

}  // namespace

// A stated biClrUsed wins over the depth and is returned without a limit, so callers must bound it
// before indexing the table. Depths above 8 bits have a table only when that field is set.
uint32_t GetDibColorCount(const BITMAPINFOHEADER* header) {
    if (!header) return 0;
    if (IsWindowsDibHeader(header) && header->biClrUsed) return header->biClrUsed;
    switch (header->biBitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
    }
}

bool IsWindowsDibHeader(const BITMAPINFOHEADER* header) { return header && header->biSize != 12; }

// The product is formed in 64 bits, as width times depth can exceed 32. Five pixels at 24 bits
// give (120 + 31) / 32 = 4 words, so 16 bytes.
int32_t DibRowBytes(int32_t width, int32_t bitsPerPixel) {
    return int32_t(((int64_t(width) * bitsPerPixel + 31) / 32) * 4);
}

// Draws the pixels that differ from key, row by row, in runs of neighbouring opaque pixels. Only
// 24-bit rows are drawn; other depths return without output. Opacity runs from 0, nothing, to 255,
// a plain copy.
void DrawDibKeyed(ui::DC* dc, int x, int y, const BITMAPINFO* header, const uint8_t* bits,
                  const RECT* source, COLORREF key, int opacity) {
    if (!dc || !header || !bits || opacity <= 0) return;
    const BITMAPINFOHEADER& h = header->bmiHeader;
    if (h.biBitCount != 24 || h.biWidth <= 0 || h.biHeight <= 0) return;
    opacity = std::min(opacity, 255);
    RECT src{0, 0, h.biWidth, h.biHeight};
    if (source) {
        // The rectangle is clipped to the image, which keeps the row reads inside the block. Its
        // clipped corner is what lands on x, y.
        src.left = std::max(0, source->left);
        src.top = std::max(0, source->top);
        src.right = std::min(h.biWidth, source->right);
        src.bottom = std::min(h.biHeight, source->bottom);
    }
    const int32_t row = DibRowBytes(h.biWidth, 24);
    // Memory row m is image row height-1-m: walking m upwards goes from the bottom row up.
    for (int m = 0; m < h.biHeight; ++m) {
        const int iy = h.biHeight - 1 - m;
        if (iy < src.top || iy >= src.bottom) continue;
        const int dy = y + iy - src.top;
        const uint8_t* line = bits + int64_t(m) * row;
        int ix = src.left;
        while (ix < src.right) {
            if (Matches(line + ix * 3, key)) {
                ++ix;
                continue;
            }
            int end = ix;
            while (end < src.right && !Matches(line + end * 3, key)) ++end;
            if (opacity >= 255) {
                // The source row is passed as m, not iy, because source rows of a bottom-up bitmap
                // count from the bottom.
                ui::SetDIBitsToDevice(dc, x + ix - src.left, dy, end - ix, 1, ix, m, 0,
                                      UINT(h.biHeight), bits, header, DIB_RGB_COLORS);
            } else {
                for (int i = ix; i < end; ++i) {
                    const int dx = x + i - src.left;
                    const COLORREF d = ui::GetPixel(dc, dx, dy);
                    // No colour can be read at this spot, for example outside the clipping region,
                    // so there is nothing to blend with.
                    if (d == CLR_INVALID) continue;
                    const uint8_t* p = line + i * 3;
                    auto mix = [&](uint32_t img, uint32_t dev) {
                        // The weights add up to 255 while the divisor is 256, so results lie
                        // slightly low. At opacity 128, image 200 over 100 gives (25600 + 12700) /
                        // 256 = 149. Full opacity takes the copying branch above instead.
                        return (uint32_t(opacity) * img + uint32_t(255 - opacity) * dev) / 256;
                    };
                    ui::SetPixel(dc, dx, dy,
                                 RGB(mix(p[2], GetRValue(d)), mix(p[1], GetGValue(d)), mix(p[0], GetBValue(d))));
                }
            }
            ix = end;
        }
    }
}

// ---- CDIB --------------------------------------------------------------------------

CDIB::CDIB() { CDIB::Create(16, 16, 1); }

CDIB::~CDIB() { Free(); }

// Clears the pointers as well, so a second call is harmless and the size accessors report 0 for an
// empty picture.
void CDIB::Free() {
    FreeHeaderBlock(m_header);
    FreeBits(m_bits);
    m_header = nullptr;
    m_bits = nullptr;
    m_bitsSize = 0;
}

// Takes ownership of both blocks. They must be new ones, never the current m_header or m_bits,
// since those are freed first.
void CDIB::Replace(BITMAPINFO* header, uint8_t* bits, size_t bitsSize) {
    Free();
    m_header = header;
    m_bits = bits;
    m_bitsSize = bitsSize;
}

int32_t CDIB::RowBytes() const {
    return m_header ? DibRowBytes(m_header->bmiHeader.biWidth, m_header->bmiHeader.biBitCount) : 0;
}

int CDIB::Width() const { return m_header ? m_header->bmiHeader.biWidth : 0; }
int CDIB::Height() const { return m_header ? m_header->bmiHeader.biHeight : 0; }
uint32_t CDIB::GetColorCount() const { return m_header ? GetDibColorCount(&m_header->bmiHeader) : 0; }

// Unlike the loaders, this drops the old picture before checking anything, so a return of 0 leaves
// the object empty. The new rows are all zero.
int CDIB::Create(int width, int height, int bytesPerPixel) {
    Free();
    if (width <= 0 || height <= 0 || bytesPerPixel < 1 || bytesPerPixel > 4) return 0;
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes give (15 + 3) & ~3 = 16, the same length
    // DibRowBytes yields.
    const int64_t row = (int64_t(width) * bytesPerPixel + 3) & ~int64_t(3);
    if (row * height > kMaxBitsBytes) return 0;
    const size_t size = size_t(row * height);
    BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    if (!NewDibBlocks(size, true, &header, &bits)) return 0;
    BITMAPINFOHEADER& h = header->bmiHeader;
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = uint16_t(bytesPerPixel * 8);
    // A grey ramp, so that at 8 bits a pixel value is its own brightness. For deeper pictures
    // biClrUsed stays 0 and the entries are not counted as a table.
    for (int i = 0; i < 256; ++i)
        header->bmiColors[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    Replace(header, bits, size);
    return 1;
}

// Takes a 40-byte header, its table and its rows lying back to back, and copies them. Unsuitable
// input returns 0 without a message; only a failed allocation is shown to the user.
int CDIB::CreateFromPacked(const void* packed, size_t size) {
    if (!packed || size < 40) return 0;
    const auto* p = static_cast<const uint8_t*>(packed);
    if (Le32(p) != 40) return 0;
    BITMAPINFOHEADER h{};
    std::memcpy(&h, p, 40);  // the in-memory header is the little-endian file layout
    const int64_t bitsBytes = UsableBitsBytes(h);
    if (bitsBytes < 0) return 0;
    // The rows follow the header and the whole colour table, whatever biSizeImage says.
    const size_t tableBytes = size_t(GetDibColorCount(&h)) * 4;
    const size_t bitsAt = 40 + tableBytes;
    // bitsAt is tested first so that the subtraction cannot wrap.
    if (bitsAt > size || size_t(bitsBytes) > size - bitsAt) return 0;
    BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    if (!NewDibBlocks(size_t(bitsBytes), false, &header, &bits)) return 0;
    // Header and table are copied in one go because the block has the same layout. UsableBitsBytes
    // limits the table to 256 entries, so this is at most 40 + 1024 = 1064 bytes.
    std::memcpy(header, p, bitsAt);
    header->bmiHeader.biSizeImage = uint32_t(bitsBytes);
    std::memcpy(bits, p + bitsAt, size_t(bitsBytes));
    Replace(header, bits, size_t(bitsBytes));
    return 1;
}

// Reads the bitmap that starts at the file's current position. The handle stays open and belongs
// to the caller; the position afterwards is wherever parsing left it.
int CDIB::Read(plat::MmioHandle file) {
    if (!file) return 0;
    Source src;
    src.file = file;
    src.base = plat::MmioSeek(file, 0, 1);
    if (src.base < 0) return 0;
    BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    size_t size = 0;
    if (const DibFault f = ParseBitmapFile(src, &header, &bits, &size); f != DibFault::None) {
        Say(FaultText(f));
        return 0;
    }
    Replace(header, bits, size);
    return 1;
}

// The bytes are only read during the call, so the caller may release them afterwards.
int CDIB::LoadBytes(const uint8_t* data, size_t size) {
    Source src;
    src.data = data;
    src.size = size;
    BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    size_t bitsSize = 0;
    if (const DibFault f = ParseBitmapFile(src, &header, &bits, &bitsSize); f != DibFault::None) {
        Say(FaultText(f));
        return 0;
    }
    Replace(header, bits, bitsSize);
    return 1;
}

// Shows no message box; the reason for a 0 goes into error, which may be null. Faults other than
// open, run-length and memory ones are all reported as Invalid.
int CDIB::ReadFileQuiet(const char* path, DibReadError* error) {
    DibReadError none;
    if (!error) error = &none;
    *error = DibReadError::None;
    plat::MmioHandle file = path ? plat::MmioOpen(path, plat::kMmioRead) : nullptr;
    if (!file) {
        *error = DibReadError::Open;
        return 0;
    }
    Source src;
    src.file = file;
    BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    size_t size = 0;
    const DibFault f = ParseBitmapFile(src, &header, &bits, &size);
    // Closed before the result is looked at, so every outcome releases the file.
    plat::MmioClose(file);
    switch (f) {
    case DibFault::None:
        Replace(header, bits, size);
        return 1;
    case DibFault::Rle: *error = DibReadError::Rle; break;
    case DibFault::Memory:
    case DibFault::HeaderMemory: *error = DibReadError::Memory; break;
    default: *error = DibReadError::Invalid; break;
    }
    return 0;
}

// An unknown id returns 0 silently, whereas a resource that is found but cannot be parsed is
// reported to the user by LoadBytes.
int CDIB::LoadResource(int32_t id) {
    const std::vector<uint8_t>* bytes = ui::FindBitmapResource(id);
    return bytes ? LoadBytes(bytes->data(), bytes->size()) : 0;
}

int CDIB::LoadResource(const char* name) {
    const std::vector<uint8_t>* bytes = ui::FindBitmapResource(name);
    return bytes ? LoadBytes(bytes->data(), bytes->size()) : 0;
}

// Joins two pictures of equal width and depth into one. The header, and with it the colour table,
// is taken from this picture; the other's table is not consulted.
int CDIB::AppendBits(const BITMAPINFO* otherHeader, const uint8_t* otherBits) {
    if (!m_header || !m_bits || !otherHeader || !otherBits) return 0;
    const BITMAPINFOHEADER& own = m_header->bmiHeader;
    const BITMAPINFOHEADER& other = otherHeader->bmiHeader;
    // The same depth too: rows of another depth would be read with the wrong length.
    if (other.biWidth != own.biWidth || other.biBitCount != own.biBitCount || other.biHeight <= 0) return 0;
    const int64_t row = RowBytes();
    const int64_t height = int64_t(own.biHeight) + other.biHeight;
    if (row * height > kMaxBitsBytes) return 0;
    const size_t size = size_t(row * height);
    BITMAPINFO* header = nullptr;
    uint8_t* bits = nullptr;
    if (!NewDibBlocks(size, false, &header, &bits)) return 0;
    std::memcpy(header, m_header, kDibHeaderBlock);
    header->bmiHeader.biHeight = int32_t(height);
    header->bmiHeader.biSizeImage = uint32_t(row * height);
    const size_t otherBytes = size_t(row * other.biHeight);
    // Rows are stored bottom-up, so the other picture goes first in memory to appear below this
    // one. Both sources are copied before Replace frees the old blocks, which also lets a picture
    // be appended to itself.
    std::memcpy(bits, otherBits, otherBytes);
    std::memcpy(bits + otherBytes, m_bits, size - otherBytes);
    Replace(header, bits, size);
    return 1;
}

int CDIB::Append(const CDIB& other) { return AppendBits(other.m_header, other.m_bits); }

void CDIB::Blit(ui::DC* dc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, uint32_t rop) const {
    if (!dc || !m_header || !m_bits) return;
    ui::StretchDIBits(dc, x, y, w, h, sx, sy, sw, sh, m_bits, m_header, DIB_RGB_COLORS, rop);
}

void CDIB::StretchDraw(ui::DC* dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                       int srcHeight) const {
    Blit(dc, x, y, width, height, srcX, srcY, srcWidth, srcHeight, SRCCOPY);
}

// With whole set, the entire picture is scaled to width by height and srcX, srcY are ignored.
// Otherwise a part of exactly that size is copied unscaled.
void CDIB::DrawPart(ui::DC* dc, int x, int y, int width, int height, int srcX, int srcY, int whole) const {
    if (whole)
        Blit(dc, x, y, width, height, 0, 0, Width(), Height(), SRCCOPY);
    else
        Blit(dc, x, y, width, height, srcX, srcY, width, height, SRCCOPY);
}

// Chooses its source as DrawPart does, but SRCERASE combines the inverted destination with the
// source by AND.
void CDIB::DrawErase(ui::DC* dc, int x, int y, int width, int height, int srcX, int srcY, int whole) const {
    if (whole)
        Blit(dc, x, y, width, height, 0, 0, Width(), Height(), SRCERASE);
    else
        Blit(dc, x, y, width, height, srcX, srcY, width, height, SRCERASE);
}

void CDIB::Draw(ui::DC* dc, int x, int y) const { Blit(dc, x, y, Width(), Height(), 0, 0, Width(), Height(), SRCCOPY); }

void CDIB::DrawToDisplay(int x, int y) const {
    ui::DC* dc = ui::GetDC(nullptr);
    if (!dc) return;
    // 8-bit pictures are shown by pixel value as grey, without regard to their colour table.
    if (BitCount() == 8)
        DrawGray(dc, x, y);
    else
        Draw(dc, x, y);
    ui::ReleaseDC(nullptr, dc);
}

// The key colour and partial opacity apply to 24-bit pictures only. Other depths are drawn solid
// whenever opacity is above 0.
void CDIB::DrawKeyed(ui::DC* dc, int x, int y, int opacity) const {
    if (!dc || opacity <= 0 || !m_header) return;
    if (BitCount() == 24)
        DrawDibKeyed(dc, x, y, m_header, m_bits, nullptr, kDibKeyColor, opacity);
    else
        Draw(dc, x, y);
}

void CDIB::DrawGray(ui::DC* dc, int x, int y) const {
    if (!dc || !m_header) return;
    const int bits = BitCount();
    if (bits != 24 && bits != 8) {
        Draw(dc, x, y);
        return;
    }
    const int w = Width(), h = Height();
    const int32_t row = RowBytes();
    for (int m = 0; m < h; ++m) {
        const uint8_t* line = m_bits + int64_t(m) * row;
        const int dy = y + h - 1 - m;
        for (int i = 0; i < w; ++i) {
            // 24-bit pixels become the plain mean of their channels, so 30, 60, 90 gives 60. An
            // 8-bit value is used as the brightness directly.
            const uint32_t g = bits == 24 ? (uint32_t(line[i * 3]) + line[i * 3 + 1] + line[i * 3 + 2]) / 3 : line[i];
            ui::SetPixel(dc, x + i, dy, RGB(g, g, g));
        }
    }
}

// Kind 1 turns the picture grey, kind 2 halves the brightness and then swaps oldColor for
// newColor, kind 3 only swaps. Pictures of 16 or 32 bits are left unchanged.
void CDIB::Recolor(int kind, COLORREF oldColor, COLORREF newColor) {
    if (!m_header || !m_bits) return;
    const int bits = BitCount();
    if (bits <= 8) {
        // Up to 8 bits only the table is edited and the pixels stay as they are, so just the
        // colour swap is available.
        if (kind != 3) return;
        const uint32_t n = std::min<uint32_t>(GetColorCount(), 256);
        for (uint32_t i = 0; i < n; ++i) {
            auto* e = reinterpret_cast<uint8_t*>(&m_header->bmiColors[i]);
            if (Matches(e, oldColor)) Store(e, newColor);
        }
        return;
    }
    if (bits != 24 || kind < 1 || kind > 3) return;
    const int w = Width(), h = Height();
    const int32_t row = RowBytes();
    for (int m = 0; m < h; ++m) {
        for (int i = 0; i < w; ++i) {
            uint8_t* p = Pixel24(m_bits, row, i, m);
            if (kind == 1) {
                const uint8_t g = uint8_t((uint32_t(p[0]) + p[1] + p[2]) / 3);
                p[0] = p[1] = p[2] = g;
                continue;
            }
            if (kind == 2) {
                p[0] >>= 1;
                p[1] >>= 1;
                p[2] >>= 1;
            }
            // After kind 2 the comparison sees halved channels: an oldColor channel of 100 matches
            // what was 200 or 201.
            if (Matches(p, oldColor)) Store(p, newColor);
        }
    }
}

// Builds a complete bitmap file in memory, with a 14-byte file header, 40-byte header, table and
// rows. A picture without header or rows gives an empty vector.
std::vector<uint8_t> MakeBmpFile(const CDIB& dib) {
    std::vector<uint8_t> out;
    const BITMAPINFO* header = dib.Header();
    if (!header || !dib.Bits()) return out;
    const uint32_t colors = dib.GetColorCount();
    const uint32_t bitsAt = 14 + 40 + colors * 4;
    const size_t bitsSize = size_t(dib.RowBytes()) * size_t(dib.Height());
    // Growing the vector fills it with zeros, so the reserved and resolution fields not written
    // below are 0.
    out.resize(bitsAt + bitsSize);
    uint8_t* p = out.data();
    Put16(p, 19778);
    Put32(p + 2, uint32_t(out.size()));
    Put32(p + 10, bitsAt);
    const BITMAPINFOHEADER& h = header->bmiHeader;
    Put32(p + 14, 40);
    Put32(p + 18, uint32_t(h.biWidth));
    Put32(p + 22, uint32_t(h.biHeight));
    Put16(p + 26, h.biPlanes);
    Put16(p + 28, h.biBitCount);
    Put32(p + 30, BI_RGB);
    Put32(p + 34, uint32_t(bitsSize));
    Put32(p + 46, h.biBitCount <= 8 ? 0 : colors);
    for (uint32_t i = 0; i < colors; ++i) {
        const RGBQUAD& q = header->bmiColors[i];
        uint8_t* e = p + 54 + i * 4;
        e[0] = q.rgbBlue;
        e[1] = q.rgbGreen;
        e[2] = q.rgbRed;
        e[3] = 0;
    }
    // The rows are already bottom-up and padded as the file format wants them, so they go out
    // unchanged.
    std::memcpy(p + bitsAt, dib.Bits(), bitsSize);
    return out;
}

// ---- CDIBPal -------------------------------------------------------------------------

int CDIBPal::Create(const CDIB& dib) {
    const uint32_t n = std::min<uint32_t>(dib.GetColorCount(), 256);
    if (n == 0 || !dib.Header()) {
        Say("Keine Farbtabelle vorhanden");
        return 0;
    }
    std::vector<PaletteEntry> entries(n);
    for (uint32_t i = 0; i < n; ++i) {
        const RGBQUAD& q = dib.Header()->bmiColors[i];
        // Palette entries start with red, table entries with blue, so the channels are assigned by
        // name instead of copied as a block.
        entries[i] = PaletteEntry{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    m_entries.swap(entries);
    m_version = 0x300;
    return 1;
}

// ---- CIconStatic -----------------------------------------------------------------------

KOR_MESSAGE_MAP(CIconStatic, ui::Window, ui::OnMessage<&CIconStatic::OnPaint>(WM_PAINT));

// Runs while m_icon still exists, as members are destroyed only after this body.
CIconStatic::~CIconStatic() { Destroy(); }

ui::WindowClass CIconStatic::GetWindowClass() const {
    ui::WindowClass wc;
    wc.name = "Static";
    return wc;
}

// False can mean that the control was not found or that its bitmap did not load. In the second
// case the control stays subclassed and paints nothing.
bool CIconStatic::SubclassIcon(HWND dialog, int32_t controlId, int32_t iconId) {
    if (!SubclassDlgItem(*this, dialog, controlId)) return false;
    m_hasIcon = m_icon.LoadResource(iconId) != 0;
    Invalidate(true);
    return m_hasIcon;
}

LRESULT CIconStatic::OnPaint(WPARAM, LPARAM) {
    ui::PAINTSTRUCT ps;
    ui::DC* dc = ui::BeginPaint(Handle(), &ps);
    if (!dc) return 0;
    // Key-coloured pixels of a 24-bit icon are left out, so the background shows through.
    // BeginPaint and EndPaint run even without an icon, because otherwise the area would stay
    // invalid and WM_PAINT would keep coming.
    if (m_hasIcon) m_icon.DrawKeyed(dc, 0, 0, 255);
    ui::EndPaint(Handle(), &ps);
    return 0;
}

}  // namespace controls
