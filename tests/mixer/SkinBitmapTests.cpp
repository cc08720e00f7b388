// Skin bitmap files: the variants ImageMagick writes (OS/2, Windows, the two later headers,
// 1/4/8/24 bits, RLE8/RLE4), decoded pixel-equal to ImageMagick's own decoding; broken
// files refused with their message; the caches and the program-wide bitmaps by number.
#include "controls/BitmapItems.h"
#include "controls/DIB.h"
#include "core/UserServices.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/ui/Png.h"
#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"
#include "support/TempFolders.h"

using namespace mixer;

namespace {

// Three bytes in file order with no padding, which lets ReadPpm read pixel data straight into an
// array of these. Another member would break that.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The folder is made on the first call and shared by the whole run, so file names must differ
// between tests unless they may overwrite each other. mkdtemp replaces the trailing X characters
// in place and therefore needs a writable buffer; if it fails, /tmp is used.
std::string TempDir() {
    static std::string dir = [] {
        std::string templPath = kortest::TempTemplate("kor-skin-XXXXXX");
        char* templ = templPath.data();
        const char* d = mkdtemp(templ);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// The exit status tells whether the program can be run; its output is thrown away. Tests that need
// it as the oracle are skipped without it.
bool HaveConvert() { return std::system("convert -version > /dev/null 2>&1") == 0; }

// A file that cannot be opened gives an empty vector and no error, so callers check the size
// before they index into it.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
// The stream is a temporary, so it is flushed and closed at the end of the statement and a reader
// on the next line sees the complete file.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
// Put together byte by byte, so neither the host's byte order nor alignment matters. There is no
// bounds check: the vector must reach at least to at + 3.
uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
// The counterpart of Le32, low byte first. It overwrites four bytes that must already exist and
// does not extend the vector.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// A picture with runs (for RLE) and single pixels, in `colours` distinct colours.
std::string WritePpm(const std::string& name, int w, int h, int colours) {
    std::string path = TempDir() + "/" + name + ".ppm";
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // In the left half the index depends on the row alone, which gives a run: six equal
            // pixels at width 13. In the right half it changes from pixel to pixel; in row 0 with
            // 9 colours x = 6 gives 6 and x = 7 gives 4.
            const int i = (x < w / 2 ? y : x * 7 + y * 3) % colours;
            // The casts wrap at 256. Because 37 is odd, different indexes below 256 give different
            // reds, so each index is a colour of its own.
            const uint8_t px[3] = {uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 91)};
            out.write(reinterpret_cast<const char*>(px), 3);
        }
    return path;
}

// Reads the binary form with one byte per sample, which is why the callers ask for 8 bits of depth
// when they write the file.
std::vector<Rgb> ReadPpm(const std::string& path, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> *w >> *h >> max;
    // One whitespace byte separates the header from the pixels. Left in the stream, it would shift
    // every sample by one.
    in.get();
    std::vector<Rgb> px(size_t(*w) * size_t(*h));
    in.read(reinterpret_cast<char*>(px.data()), std::streamsize(px.size() * 3));
    return px;
}

// The decoded picture as RGB, top row first.
std::vector<Rgb> Pixels(const controls::CDIB& dib) {
    std::vector<Rgb> out;
    const int w = dib.Width(), h = dib.Height(), bpp = dib.BitCount();
    for (int y = 0; y < h; ++y) {
        // Rows are stored bottom-up, so picture row y is stored row h - 1 - y; at height 7 the top
        // row is stored row 6.
        const uint8_t* row = dib.Bits() + int64_t(h - 1 - y) * dib.RowBytes();
        for (int x = 0; x < w; ++x) {
            if (bpp == 24) {
                // The image stores blue, green, red, so the order is turned round here.
                out.push_back(Rgb{row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
                continue;
            }
            // The left pixel is in the high bits. At 4 bits an even x is the upper half of the
            // byte; at 1 bit x = 9 is bit 6 of byte 1. A depth other than 24, 8 or 4 is read as 1
            // bit, so 16 and 32 bits must not come here.
            uint32_t index = bpp == 8 ? row[x] : bpp == 4 ? ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                                          : (row[x / 8] >> (7 - x % 8)) & 1;
            const RGBQUAD& q = dib.Header()->bmiColors[index];
            out.push_back(Rgb{q.rgbRed, q.rgbGreen, q.rgbBlue});
        }
    }
    return out;
}

struct Variant {
    // Used in the file names and as the last part of the test's name, so it must be unique and
    // made of letters, digits and underscores.
    const char* name;
    int colours;
    const char* options;  // ImageMagick options before the output
    const char* format;   // output coder
    // What the written file must show in its header. ImageMagick picks the form from the options,
    // so a case would quietly cover something else if these were not checked.
    uint32_t headerSize, bits, compression;
};

class SkinBitmapVariants : public ::testing::TestWithParam<Variant> {};

TEST_P(SkinBitmapVariants, DecodesPixelEqualToImageMagick) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/setup-deps.sh)";
    const Variant& v = GetParam();
    // At a width of 13 the rows need padding at each depth tested: 39 bytes become 40 at 24 bits,
    // and 13 bits become 4 bytes at 1 bit. A wrong row length would therefore show from the second
    // row on.
    const std::string ppm = WritePpm(v.name, 13, 7, v.colours);
    const std::string bmp = TempDir() + "/" + v.name + ".bmp";
    const std::string back = TempDir() + "/" + v.name + "-oracle.ppm";
    // The command goes through the shell, which splits the options, so one string can hold
    // several.
    ASSERT_EQ(0, std::system(("convert " + ppm + " " + v.options + " " + v.format + ":" + bmp).c_str()));
    ASSERT_EQ(0, std::system(("convert " + bmp + " -depth 8 " + back).c_str()));
    const std::vector<uint8_t> file = ReadAll(bmp);
    // 54 bytes are the file header and a 40-byte header. Every field read below lies before that.
    ASSERT_GT(file.size(), 54u);
    // The variant is what the case says, so each form is really covered.
    EXPECT_EQ(v.headerSize, Le32(file, 14));
    // The 12-byte header has 16-bit width and height, so its bit count is at 24 instead of 28, and
    // it has no compression field to compare.
    if (v.headerSize == 12) {
        EXPECT_EQ(v.bits, uint32_t(file[24] | file[25] << 8));
    } else {
        EXPECT_EQ(v.bits, uint32_t(file[28] | file[29] << 8));
        EXPECT_EQ(v.compression, Le32(file, 30));
    }
    controls::CDIB dib;
    controls::DibReadError error;
    ASSERT_EQ(1, dib.ReadFileQuiet(bmp.c_str(), &error));
    int w = 0, h = 0;
    const std::vector<Rgb> expected = ReadPpm(back, &w, &h);
    ASSERT_EQ(w, dib.Width());
    ASSERT_EQ(h, dib.Height());
    EXPECT_TRUE(expected == Pixels(dib));
}

// The number of colours steers the depth: 40 are too many for 4 bits, 9 need 4 bits and 2 fit in
// one.
INSTANTIATE_TEST_SUITE_P(
    ImageMagick, SkinBitmapVariants,
    ::testing::Values(Variant{"bmp3_24", 40, "-type truecolor", "BMP3", 40, 24, 0},
                      Variant{"bmp2_24", 40, "-type truecolor", "BMP2", 12, 24, 0},
                      Variant{"bmp_v5_24", 40, "-type truecolor", "BMP", 124, 24, 0},
                      Variant{"bmp3_8", 40, "-type palette -compress none", "BMP3", 40, 8, 0},
                      Variant{"bmp3_rle8", 40, "-type palette -compress RLE", "BMP3", 40, 8, 1},
                      Variant{"bmp3_4", 9, "-type palette", "BMP3", 40, 4, 0},
                      Variant{"bmp3_1", 2, "-type palette", "BMP3", 40, 1, 0},
                      Variant{"bmp2_8", 40, "-type palette", "BMP2", 12, 8, 0}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// ImageMagick writes no RLE4: the test codes the 4-bit rows ImageMagick wrote (absolute runs
// and repeats) and ImageMagick decodes that file as the oracle.
TEST(SkinBitmapReader, Rle4DecodesAsImageMagickDecodesIt) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is not installed (scripts/setup-deps.sh)";
    const std::string ppm = WritePpm("rle4src", 13, 7, 9);
    const std::string plain = TempDir() + "/plain4.bmp", rle = TempDir() + "/rle4.bmp";
    const std::string back = TempDir() + "/rle4-oracle.ppm";
    ASSERT_EQ(0, std::system(("convert " + ppm + " -type palette BMP3:" + plain).c_str()));
    std::vector<uint8_t> file = ReadAll(plain);
    // The row reader below takes half bytes, so any other depth would make the coded data
    // meaningless.
    ASSERT_EQ(4u, uint32_t(file[28]));
    const uint32_t offset = Le32(file, 10);
    // 13 pixels of 4 bits are 52 bits; (52 + 31) / 32 is 2, so a row takes 8 bytes.
    const int w = 13, h = 7, stride = ((w * 4 + 31) / 32) * 4;
    std::vector<uint8_t> data;
    // Run-length rows are stored bottom-up like the plain ones, so the rows are coded in file
    // order without turning the picture over.
    for (int y = 0; y < h; ++y) {
        auto index = [&](int x) { const uint8_t b = file[offset + y * stride + x / 2]; return (x & 1) ? b & 15 : b >> 4; };
        // Five pixels as an absolute run (padded to a word), the rest as repeats of one index.
        data.insert(data.end(), {0, 5});
        // Two indexes to a byte gives three bytes for five pixels, the last with an empty low
        // half. With the zero after them they come to four, the even number an absolute run must
        // have.
        for (int x = 0; x < 5; x += 2) data.push_back(uint8_t(index(x) << 4 | (x + 1 < 5 ? index(x + 1) : 0)));
        data.push_back(0);
        // Eight pixels are left at most, so a run length fits in its count byte. The repeated byte
        // holds the index in both halves, because a 4-bit run alternates between them.
        for (int x = 5; x < w;) {
            int n = 1;
            while (x + n < w && index(x + n) == index(x)) ++n;
            data.insert(data.end(), {uint8_t(n), uint8_t(index(x) << 4 | index(x))});
            x += n;
        }
        // 0, 0 ends the row; 0, 1 after the last row ends the bitmap.
        data.insert(data.end(), {0, 0});
    }
    data.insert(data.end(), {0, 1});
    // Cuts off the plain rows but keeps headers and colour table. The coded rows then start at the
    // same offset, so that field needs no change.
    file.resize(offset);
    file.insert(file.end(), data.begin(), data.end());
    // The fields that no longer fit: file size at 2, compression at 30, where 2 means RLE4, and
    // the size of the coded data at 34.
    Put32(file, 2, uint32_t(file.size()));
    Put32(file, 30, 2);
    Put32(file, 34, uint32_t(data.size()));
    WriteAll(rle, file);
    ASSERT_EQ(0, std::system(("convert " + rle + " -depth 8 " + back).c_str()));
    controls::CDIB dib;
    ASSERT_EQ(1, dib.ReadFileQuiet(rle.c_str(), nullptr));
    int ow = 0, oh = 0;
    const std::vector<Rgb> expected = ReadPpm(back, &ow, &oh);
    ASSERT_EQ(ow, dib.Width());
    EXPECT_TRUE(expected == Pixels(dib));
}

// A 4 x 3 RLE8 file whose data the test writes itself.
std::vector<uint8_t> Rle8File(const std::vector<uint8_t>& data) {
    // File header, 40-byte header and four colour entries: 70 bytes. That is also where the data
    // starts, so the offset can be taken from the size while the vector holds nothing else.
    std::vector<uint8_t> v(14 + 40 + 4 * 4, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 10, uint32_t(v.size()));
    Put32(v, 14, 40);
    Put32(v, 18, 4);
    Put32(v, 22, 3);
    v[26] = 1;
    v[28] = 8;
    Put32(v, 30, 1);
    Put32(v, 34, uint32_t(data.size()));
    // The number of colours in use, which must match the four entries reserved above.
    Put32(v, 46, 4);
    for (int i = 0; i < 4; ++i) v[54 + i * 4] = uint8_t(i * 60);  // blue of entry i
    for (uint8_t d : data) v.push_back(d);
    // Written last, because the size is known only once the data has been appended.
    Put32(v, 2, uint32_t(v.size()));
    return v;
}

// Gives the stored indexes and not the colours, so it is meant for 8-bit images. Stored rows run
// bottom-up, hence the count downwards.
std::vector<uint8_t> Indexes(const controls::CDIB& dib) {  // top row first
    std::vector<uint8_t> out;
    for (int y = dib.Height() - 1; y >= 0; --y)
        for (int x = 0; x < dib.Width(); ++x) out.push_back(dib.Bits()[y * dib.RowBytes() + x]);
    return out;
}

// Rows fill from the bottom, and pixels no code reaches stay at index 0. In the first case nine 1s
// are cut to the four that fit, 0, 0 goes up a row, and two 2s follow there. In the second the
// delta goes nine rows up in an image of three, so the run after it is not drawn.
TEST(SkinBitmapReader, RunsAndDeltasStopAtRowAndImageEnd) {
    struct Case {
        const char* what;
        // A pair is a count and an index. After a 0 comes a command: 0 ends the row, 1 ends the
        // bitmap, 2 moves by the next two bytes, and 3 or more copies that many indexes, padded to
        // an even number.
        std::vector<uint8_t> data;
        std::vector<uint8_t> rows;  // top row first
    } cases[] = {
        {"run longer than the row is cut", {9, 1, 0, 0, 2, 2}, {0, 0, 0, 0, 2, 2, 0, 0, 1, 1, 1, 1}},
        {"delta out of the image stops", {2, 3, 0, 2, 1, 9, 4, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 0, 0}},
        {"absolute run padded to words", {0, 3, 1, 2, 3, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 1}},
        {"rows past the last are ignored", {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0, 4, 1}, {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
        {"end of bitmap", {4, 1, 0, 1, 4, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {"data ends inside an absolute run", {0, 9, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const std::string path = TempDir() + "/rle8.bmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(path, Rle8File(c.data));
        controls::CDIB dib;
        // Codes that run out of bounds are no read error: the file still loads, with what could be
        // drawn.
        ASSERT_EQ(1, dib.ReadFileQuiet(path.c_str(), nullptr));
        EXPECT_EQ(c.rows, Indexes(dib));
    }
}

TEST(SkinBitmapReader, FieldsOutsideTheFileOrTheirBoundsAreRefused) {
    // A complete file of 74 bytes. Each case spoils one field of it, so a refusal has one possible
    // ground.
    const std::vector<uint8_t> good = Rle8File({4, 1, 0, 1});
    struct Case {
        const char* what;
        // Offset of the field in the file. The table ends at byte 70, so rows at 60 would overlap
        // it, and 5000 lies far past the end.
        size_t at;
        uint32_t value;
        controls::DibReadError error;
    } cases[] = {
        {"more colours than 8 bits hold", 46, 257, controls::DibReadError::Invalid},
        {"wider than 8192", 18, 8193, controls::DibReadError::Invalid},
        {"taller than 8192", 22, 8193, controls::DibReadError::Invalid},
        {"rows before the colour table", 10, 60, controls::DibReadError::Invalid},
        {"rows beyond the file", 10, 5000, controls::DibReadError::Invalid},
        {"RLE data beyond the file", 34, 5000, controls::DibReadError::Rle},
        {"RLE8 at 4 bits", 28, 4, controls::DibReadError::Invalid},
        {"a 64-byte header", 14, 64, controls::DibReadError::Invalid},
        {"two planes", 26, 2, controls::DibReadError::Invalid},
    };
    const std::string path = TempDir() + "/broken.bmp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        // Planes and bit count are 16-bit fields next to each other. Writing four bytes at 26
        // would clear the bit count, and at 28 the compression, so just the low byte is changed.
        if (c.at == 26 || c.at == 28) {
            bad[c.at] = uint8_t(c.value);
        } else {
            Put32(bad, c.at, c.value);
        }
        WriteAll(path, bad);
        controls::CDIB dib;
        // Preset to None for each case, so the reason compared below is one that this read has
        // set.
        controls::DibReadError error = controls::DibReadError::None;
        EXPECT_EQ(0, dib.ReadFileQuiet(path.c_str(), &error));
        EXPECT_EQ(int(c.error), int(error));
    }
    controls::DibReadError error = controls::DibReadError::None;
    controls::CDIB dib;
    EXPECT_EQ(0, dib.ReadFileQuiet((TempDir() + "/none.bmp").c_str(), &error));
    EXPECT_EQ(int(controls::DibReadError::Open), int(error));
    // 4 bits with a seventeenth colour.
    std::vector<uint8_t> four = good;
    // Depth and compression are changed together, to 4 bits and RLE4. They then agree with each
    // other, and the seventeenth colour is what the file is refused for.
    four[28] = 4;
    Put32(four, 30, 2);
    Put32(four, 46, 17);
    WriteAll(path, four);
    EXPECT_EQ(0, dib.ReadFileQuiet(path.c_str(), &error));
}

// The copies drawing makes, as they were made byte by byte: the part as a 24-bit bottom-up
// image, and a 24-bit image as 32-bit top-down rows.
std::vector<uint8_t> BytewisePart24(const controls::CDIB& image, const RECT& part) {
    const int32_t w = part.right - part.left, h = part.bottom - part.top;
    const int32_t stride = controls::Image24Stride(w);
    std::vector<uint8_t> bits(size_t(stride) * size_t(h), 0);
    const int32_t bpp = image.BitCount(), ih = image.Height();
    // Picture row part.top + row is taken from the image's bottom-up rows and written to the
    // part's own bottom-up rows, so both sides are turned over, each with its own height.
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t* in = image.Bits() + int64_t(ih - 1 - (part.top + row)) * image.RowBytes();
        uint8_t* out = bits.data() + int64_t(h - 1 - row) * stride;
        for (int32_t col = 0; col < w; ++col) {
            const int32_t ix = part.left + col;
            // 16 bits matches none of the branches below, so such an image comes out black. The
            // full copy test covers that depth and expects the same from the drawing.
            uint8_t b = 0, g = 0, r = 0;
            if (bpp == 24) {
                b = in[ix * 3], g = in[ix * 3 + 1], r = in[ix * 3 + 2];
            } else if (bpp == 32) {
                b = in[ix * 4], g = in[ix * 4 + 1], r = in[ix * 4 + 2];
            } else if (bpp <= 8) {
                uint32_t index = 0;
                if (bpp == 8) index = in[ix];
                else if (bpp == 4) index = (ix & 1) ? (in[ix >> 1] & 0x0F) : (in[ix >> 1] >> 4);
                else index = (in[ix >> 3] >> (7 - (ix & 7))) & 1;
                const RGBQUAD& q = image.Header()->bmiColors[std::min<uint32_t>(index, 255)];
                b = q.rgbBlue, g = q.rgbGreen, r = q.rgbRed;
            }
            out[col * 3] = b, out[col * 3 + 1] = g, out[col * 3 + 2] = r;
        }
    }
    return bits;
}

// What a 1:1 copy of the bottom-up 24-bit rows shows at (x, y).
COLORREF Bytewise24At(const std::vector<uint8_t>& bits, int32_t w, int32_t h, int32_t x, int32_t y) {
    // Takes the size of the part the bytes were made for, not that of the whole image: both the
    // row length and the flip depend on it.
    const uint8_t* in = bits.data() + int64_t(h - 1 - y) * controls::Image24Stride(w);
    return RGB(in[x * 3 + 2], in[x * 3 + 1], in[x * 3]);
}

// Whether the 32-bit copy holds the bottom-up 24-bit rows byte for byte, a zero fourth byte.
bool SameAs24(HBITMAP copy, const std::vector<uint8_t>& bits, int32_t w, int32_t h) {
    // A copy that was not made, or has another size or depth, is a mismatch here and is not read.
    if (!copy || copy->width != w || copy->height != h || copy->bitsPerPixel != 32) return false;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* in = bits.data() + int64_t(h - 1 - y) * controls::Image24Stride(w);
        // The copy may be stored either way up; its own flag decides which row belongs to y.
        const uint8_t* out = copy->bits + int64_t(copy->bottomUp ? h - 1 - y : y) * copy->stride;
        for (int32_t x = 0; x < w; ++x)
            if (std::memcmp(out + x * 4, in + x * 3, 3) != 0 || out[x * 4 + 3] != 0) return false;
    }
    return true;
}

// A bitmap file of the depth, its rows and colour table filled from the seed (the table's
// fourth bytes too, which no copy may take).
std::vector<uint8_t> NoisyBmp(int32_t w, int32_t h, int32_t bpp, uint32_t seed) {
    // The colour table is always full, with 2, 16 or 256 entries; deeper images have none.
    const int32_t colours = bpp <= 8 ? 1 << bpp : 0;
    // Rounded up to whole 32-bit words: 13 pixels at 4 bits are 52 bits and take 8 bytes.
    const int32_t stride = (w * bpp + 31) / 32 * 4;
    const uint32_t offset = 14 + 40 + uint32_t(colours) * 4, size = offset + uint32_t(stride * h);
    std::vector<uint8_t> v(size, 0);
    v[0] = 'B', v[1] = 'M';
    Put32(v, 2, size);
    Put32(v, 10, offset);
    Put32(v, 14, 40);
    Put32(v, 18, uint32_t(w));
    Put32(v, 22, uint32_t(h));
    v[26] = 1, v[28] = uint8_t(bpp);
    Put32(v, 34, uint32_t(stride * h));
    // Starts right after the headers, so the colour table gets noise as well as the rows.
    for (size_t i = 54; i < size; ++i) {
        // A small generator whose unsigned arithmetic wraps, so the same seed gives the same file
        // each time. The top byte is used because the low bits of such a generator repeat quickly.
        seed = seed * 1664525u + 1013904223u;
        v[i] = uint8_t(seed >> 24);
    }
    return v;
}

// Gives each test a window of 64 x 64 pixels and a recorder for message boxes, so a test can show
// that drawing raised none.
class SkinBitmapCopies : public ::testing::Test {
protected:
    kortest::ServiceScope scope;
    uitest::RecordingUser user;
    ui::DC* dc = nullptr;
    void SetUp() override {
        InstallUserServices(&user);
        dc = ui::test::CreateSurfaceDC(64, 64);
        ASSERT_NE(nullptr, dc);
    }
    void TearDown() override {
        // The zoom belongs to no bitmap or window, so it would otherwise last into the next test.
        // The recorder is uninstalled as well before it is destroyed with the fixture.
        SctrlSetDrawZoom(1.0, 1.0);
        ui::test::DeleteSurfaceDC(dc);
        InstallUserServices(nullptr);
    }
    // Fills the window with a marker colour, by which a test can see that a pixel was not drawn.
    void Clear() {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) ui::SetPixel(dc, x, y, RGB(1, 2, 3));
    }
};

// Every depth, widths with and without row padding: the whole picture, a part and scaled parts
// draw the pixels the byte-by-byte copies gave.
TEST_F(SkinBitmapCopies, FullAndScaledCopiesShowWhatTheBytewiseCopiesShowed) {
    const char* path = "mem:/skincopies/noisy.bmp";
    int checked = 0;
    for (int32_t bpp : {1, 4, 8, 16, 24, 32})
        for (const auto& [w, h] : {std::pair{1, 1}, {2, 3}, {3, 2}, {4, 5}, {5, 4}, {8, 3}, {13, 7}, {33, 9}, {40, 41}}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(w) + " x " + std::to_string(h));
            // The seed depends on depth and size, so each case has its own picture but the same
            // one in every run.
            const std::vector<uint8_t> file = NoisyBmp(w, h, bpp, uint32_t(bpp * 977 + w * 31 + h));
            plat::PutMemoryFile(path, file.data(), file.size());
            SctrlBitmap b{};
            b.transparentColor = kSctrlDefaultTransparent;
            ASSERT_EQ(kSctrlBitmapImage, SctrlLoadBitmapFile(&b, path));
            const controls::CDIB& image = *b.image;
            ASSERT_EQ(bpp, image.BitCount());
            const std::vector<uint8_t> whole = BytewisePart24(image, RECT{0, 0, w, h});

            Clear();
            SctrlSetDrawZoom(1.0, 1.0);
            // Drawing the whole image fills the 32-bit copy completely, which is what the
            // comparison with fastCopy below needs.
            SctrlDrawBitmap(&b, dc, 0, 0, nullptr, 0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) ASSERT_EQ(Bytewise24At(whole, w, h, x, y), ui::GetPixel(dc, x, y)) << x << "," << y;
            // The pixel diagonally behind the last one must still have the marker colour. The
            // largest image is 40 x 41, so it lies inside the window.
            ASSERT_EQ(RGB(1, 2, 3), ui::GetPixel(dc, w, h));
            ASSERT_TRUE(SameAs24(b.fastCopy, whole, w, h));
            // The colour table as the file holds it, the fourth bytes zero.
            for (int32_t i = 0; bpp <= 8 && i < (1 << bpp); ++i) {
                const RGBQUAD& q = image.Header()->bmiColors[i];
                // The table starts at byte 54 of the file. Its fourth bytes are noise there, so
                // three bytes are compared and the fourth is checked to be zero.
                ASSERT_EQ(0, std::memcmp(&q, &file[54 + i * 4], 3)) << i;
                ASSERT_EQ(0, q.rgbReserved) << i;
            }

            // A part, from the copy made once.
            Clear();
            // The right and bottom edges go beyond most of the images and must be cut to them.
            // Drawn at 2, 2 from 1, 1, image pixel x lands at x + 1; an image of one pixel has
            // nothing left to draw.
            const RECT part{1, 1, 40, 40};
            SctrlDrawBitmap(&b, dc, 2, 2, &part, 0);
            for (int y = 1; y < std::min(h, 40); ++y)
                for (int x = 1; x < std::min(w, 40); ++x)
                    ASSERT_EQ(Bytewise24At(whole, w, h, x, y), ui::GetPixel(dc, x + 1, y + 1)) << x << "," << y;
            if (w <= 40 && h <= 40) {
                ASSERT_EQ(RGB(1, 2, 3), ui::GetPixel(dc, w + 1, h + 1));
            }

            // Scaled parts: the part at 24 bits, stretched, then copied to 32 bits.
            for (const auto& [zx, zy] : {std::pair{0.25, 0.5}, {1.5, 0.75}}) {
                // Starts at 1, 1 so that an offset into the image is involved, except where the
                // image is one pixel wide or high.
                const RECT r{std::min(1, w - 1), std::min(1, h - 1), w, h};
                const int32_t pw = r.right - r.left, ph = r.bottom - r.top;
                // The target size is cut to whole pixels: a part of 12 x 6 at 0.25 and 0.5 becomes
                // 3 x 3.
                const int32_t tw = int32_t(pw * zx), th = int32_t(ph * zy);
                Clear();
                SctrlSetDrawZoom(zx, zy);
                SctrlDrawBitmap(&b, dc, 0, 0, &r, 0);
                // A size cut down to 0 has nothing to compare. The draw above has still been made,
                // so it has to cope with an empty target.
                if (tw <= 0 || th <= 0) continue;
                const std::vector<uint8_t> part24 = BytewisePart24(image, r);
                BITMAPINFOHEADER sh{}, th24{};
                sh.biSize = 40, sh.biWidth = pw, sh.biHeight = ph, sh.biPlanes = 1, sh.biBitCount = 24;
                uint8_t* tbits = controls::CreateImage24(&th24, tw, th);
                ASSERT_NE(nullptr, tbits);
                controls::StretchImage24(&sh, part24.data(), &th24, tbits, 0, 0, tw, th, 0);
                // Copied into a vector so that the buffer from CreateImage24 can be freed here,
                // before an assertion below can leave the function.
                const std::vector<uint8_t> stretched(tbits, tbits + size_t(controls::Image24Stride(tw)) * size_t(th));
                std::free(tbits);
                for (int y = 0; y < std::min(th, 64); ++y)
                    for (int x = 0; x < std::min(tw, 64); ++x)
                        ASSERT_EQ(Bytewise24At(stretched, tw, th, x, y), ui::GetPixel(dc, x, y)) << x << "," << y;
                ASSERT_TRUE(SameAs24(b.scaledCopy, stretched, tw, th));
                ++checked;
            }
            SctrlFreeBitmap(&b);
        }
    // Makes sure the skip above does not empty the test: of the nine sizes with two zooms 12 pairs
    // have a visible target, 72 over the six depths.
    EXPECT_GT(checked, 60);
    EXPECT_TRUE(user.boxes.empty());
}

// The full-size drawing as it was before the copies were filled by what a draw shows: the
// greyed and keyed pixels visited over the whole part, and plain parts blitted from a 32-bit
// copy of the whole image (the byte-by-byte copy above).
namespace reference {

// Visits the part pixel by pixel for greyed draws; a draw that is keyed but not greyed goes to
// DrawDibKeyed. At depths other than 24 bits nothing is drawn, so there such a draw must leave the
// window as it was.
void DrawPixels(const SctrlBitmap& b, ui::DC* dc, int32_t x, int32_t y, const RECT& part, bool transparent,
                bool greyed) {
    const controls::CDIB& image = *b.image;
    if (image.BitCount() != 24) return;
    if (transparent && !greyed) {
        controls::DrawDibKeyed(dc, x, y, image.Header(), image.Bits(), &part, COLORREF(b.transparentColor), 255);
        return;
    }
    const int32_t stride = image.RowBytes(), ih = image.Height();
    // A COLORREF has red in the low byte, while the image stores blue first, so the key is taken
    // apart before it is compared.
    const uint8_t kr = uint8_t(b.transparentColor), kg = uint8_t(b.transparentColor >> 8),
                  kb = uint8_t(b.transparentColor >> 16);
    for (int32_t iy = part.bottom - 1; iy >= part.top; --iy) {
        const uint8_t* row = image.Bits() + int64_t(ih - 1 - iy) * stride;
        for (int32_t ix = part.left; ix < part.right; ++ix) {
            const uint8_t* p = row + ix * 3;
            // The key is compared with the original colours, before they are greyed. Afterwards a
            // key of 255, 0, 255 would be the grey 170 and other colours could share it.
            if (transparent && p[0] == kb && p[1] == kg && p[2] == kr) continue;
            uint32_t r = p[2], g = p[1], bl = p[0];
            if (greyed) r = g = bl = (r + g + bl) / 3;
            ui::SetPixel(dc, x + ix - part.left, y + iy - part.top, RGB(r, g, bl));
        }
    }
}

// SctrlDrawBitmap at full size (zoom 1 or unscaled) of an image bitmap; whole is the
// byte-by-byte 32-bit copy of the image, selected into a DC of its own.
void Draw(const SctrlBitmap& b, ui::DC* whole, ui::DC* dc, int32_t x, int32_t y, const RECT* asked, uint32_t flags) {
    RECT part{0, 0, b.width, b.height};
    if (asked) {
        // The edges are treated differently: a negative left or top draws nothing at all, whereas
        // a right or bottom beyond the image is cut to it.
        if (asked->left < 0 || asked->top < 0) return;
        part = *asked;
        part.right = std::min<int32_t>(part.right, b.width);
        part.bottom = std::min<int32_t>(part.bottom, b.height);
        if (part.right <= part.left || part.bottom <= part.top) return;
    }
    const bool transparent = b.bitmapKind == kSctrlBitmapTransparent || (flags & kSctrlDrawTransparent);
    const bool greyed = (flags & kSctrlDrawGreyed) != 0;
    if (transparent || greyed) {
        DrawPixels(b, dc, x, y, part, transparent, greyed);
        return;
    }
    ui::BitBlt(dc, x, y, part.right - part.left, part.bottom - part.top, whole, part.left, part.top, SRCCOPY);
}

}  // namespace reference

// Images smaller and larger than the window, drawn again and again at places in and out of
// it, in parts, greyed, keyed, under clips: the window shows what the whole-image copies and
// whole-part visits showed, draw after draw (the copy is filled bit by bit as draws need it).
TEST_F(SkinBitmapCopies, FullSizeDrawsShowWhatWholeImageDrawsShowed) {
    const char* path = "mem:/skincopies/drawn.bmp";
    ui::DC* mine = dc;
    ui::DC* theirs = ui::test::CreateSurfaceDC(64, 64);
    ASSERT_NE(nullptr, theirs);
    uint32_t seed = 12345;
    // Gives numbers from lo to hi, both included, from a fixed seed. The sequence depends on the
    // order of the calls, so one more call changes every step after it.
    auto next = [&](int32_t lo, int32_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + int32_t((seed >> 8) % uint32_t(hi - lo + 1));
    };
    int drawn = 0;
    for (int32_t bpp : {1, 4, 8, 24, 32})
        for (const auto& [w, h] : {std::pair{1, 1}, {7, 5}, {40, 41}, {100, 90}, {300, 7}, {9, 250}}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(w) + " x " + std::to_string(h));
            std::vector<uint8_t> file = NoisyBmp(w, h, bpp, uint32_t(bpp * 131 + w * 7 + h));
            if (bpp == 24)  // runs of the key colour, so keyed draws leave holes
                for (size_t i = 54; i + 3 <= file.size(); i += 3 * size_t(1 + i % 5))
                    file[i] = 0xff, file[i + 1] = 0, file[i + 2] = 0xff;
            plat::PutMemoryFile(path, file.data(), file.size());
            SctrlBitmap b{};
            b.transparentColor = kSctrlDefaultTransparent;
            ASSERT_EQ(kSctrlBitmapImage, SctrlLoadBitmapFile(&b, path));
            const std::vector<uint8_t> bits24 = BytewisePart24(*b.image, RECT{0, 0, w, h});
            BITMAPINFO info{};
            // A negative height makes the rows top-down, so row y is found at y * stride when the
            // copy is filled.
            info.bmiHeader.biSize = 40, info.bmiHeader.biWidth = w, info.bmiHeader.biHeight = -h;
            info.bmiHeader.biPlanes = 1, info.bmiHeader.biBitCount = 32;
            void* raw = nullptr;
            HBITMAP copy = ui::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &raw);
            ASSERT_NE(nullptr, copy);
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const COLORREF c = Bytewise24At(bits24, w, h, x, y);
                    // Blue in the low byte and 0 in the high one, the byte order of a 32-bit image
                    // on a little-endian machine.
                    const uint32_t v = GetBValue(c) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
                    std::memcpy(static_cast<uint8_t*>(raw) + int64_t(y) * copy->stride + x * 4, &v, 4);
                }
            ui::DC* whole = ui::CreateCompatibleDC(nullptr);
            HBITMAP old = ui::SelectObject(whole, copy);
            // Both windows start out equal and are not cleared between the steps, so the picture
            // builds up and each step is compared on top of the earlier ones.
            for (ui::DC* d : {mine, theirs}) {
                ui::SelectClipRgn(d, nullptr);
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) ui::SetPixel(d, x, y, RGB(1, 2, 3));
            }
            for (int step = 0; step < 60; ++step) {
                // Ranges from wholly outside on the left and top to just past the window's 64
                // pixels, so draws that show nothing are among them.
                const int32_t x = next(-2 * w, 70), y = next(-2 * h, 70);
                // May start at -1, end two pixels beyond the image or be empty, so each way out at
                // the start of reference::Draw can be reached. Elements in braces are evaluated
                // from left to right, which keeps the sequence fixed.
                const RECT part{next(-1, w), next(-1, h), next(0, w + 2), next(0, h + 2)};
                const bool withPart = next(0, 2) != 0;
                const uint32_t flags = (next(0, 1) ? kSctrlDrawGreyed : 0u) |
                                       (next(0, 3) == 0 ? kSctrlDrawTransparent : 0u) |
                                       (next(0, 1) ? kSctrlDrawUnscaled : 0u);
                const bool clipped = next(0, 2) == 0;
                const int32_t cl = next(-5, 60), ct = next(-5, 60), cr = cl + next(0, 40), cb = ct + next(0, 40);
                // Changes the key colour after forty draws, so whatever the bitmap has kept from
                // earlier ones must not show in the rest.
                if (step == 40) SctrlSetBitmapTransparency(&b, 0x000000);
                // An unscaled draw gets a zoom of 0.5 that it has to ignore; the others get 1.0,
                // so every draw is at full size.
                SctrlSetDrawZoom(flags & kSctrlDrawUnscaled ? 0.5 : 1.0, 1.0);
                for (ui::DC* d : {mine, theirs}) {
                    ui::SelectClipRgn(d, nullptr);
                    if (clipped) ui::IntersectClipRect(d, cl, ct, cr, cb);
                }
                SctrlDrawBitmap(&b, mine, x, y, withPart ? &part : nullptr, flags);
                reference::Draw(b, whole, theirs, x, y, withPart ? &part : nullptr, flags);
                // The clips are taken off before the comparison, so that pixels outside them are
                // compared too.
                for (ui::DC* d : {mine, theirs}) ui::SelectClipRgn(d, nullptr);
                for (int py = 0; py < 64; ++py)
                    for (int px = 0; px < 64; ++px)
                        ASSERT_EQ(ui::GetPixel(theirs, px, py), ui::GetPixel(mine, px, py))
                            << "step " << step << " at " << px << "," << py;
                ++drawn;
            }
            // The copy is taken out of its window before either is deleted, since a selected
            // bitmap must not be deleted.
            ui::SelectObject(whole, old);
            ui::DeleteDC(whole);
            ui::DeleteObject(copy);
            SctrlFreeBitmap(&b);
        }
    ui::test::DeleteSurfaceDC(theirs);
    // Five depths, six sizes and sixty steps: 1800 draws.
    EXPECT_EQ(5 * 6 * 60, drawn);
    EXPECT_TRUE(user.boxes.empty());
}

// Sets up two skin folders and a cache that searches both. The good bitmap is in the second folder
// and the broken ones are in the first, so a hit on Knob.bmp shows that the search goes on past a
// folder without the name.
class SkinCacheTest : public ::testing::Test {
protected:
    kortest::ServiceScope scope;
    uitest::RecordingUser user;
    SctrlBitmapCache cache{};
    SctrlControl root{};
    std::string dirA = TempDir() + "/skinA", dirB = TempDir() + "/skinB";

    void SetUp() override {
        InstallUserServices(&user);
        // The folders stay from test to test, so later calls fail because they exist. That does no
        // harm, and the result is not looked at; the files are written anew each time.
        mkdir(dirA.c_str(), 0700);
        mkdir(dirB.c_str(), 0700);
        controls::CDIB dib;
        dib.Create(3, 2, 3);
        WriteAll(dirB + "/Knob.bmp", controls::MakeBmpFile(dib));
        WriteAll(dirA + "/bad.bmp", {'B', 'M', 0, 0});
        // The header is in order, but it announces 900 bytes of run-length data where two follow,
        // so the file fails on its data and not on its header.
        WriteAll(dirA + "/rle.bmp", [] {
            std::vector<uint8_t> v = Rle8File({4, 1});
            Put32(v, 34, 900);
            return v;
        }());
        // Folders are separated by semicolons. One is given with a slash at the end and one
        // without, so both forms must work.
        SctrlInitBitmapCache(&cache, (dirA + ";" + dirB + "/").c_str());
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 100, 100);
        root.bitmapCache = &cache;
    }
    void TearDown() override {
        // The controls go before the cache, because they point to bitmaps the cache owns.
        // SctrlFlags is a global and is set back for the next test.
        SctrlFree(&root);
        SctrlFlags = 0;
        SctrlClearBitmapCache(&cache);
        InstallUserServices(nullptr);
    }
};

TEST_F(SkinCacheTest, NamesAreFoundAlongThePathOnceAndCaseInsensitively) {
    SctrlBitmap* a = SctrlGetBitmap(&cache, "Knob.bmp", 0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(kSctrlBitmapImage, a->bitmapKind);
    EXPECT_EQ(3, SctrlBitmapWidth(a));
    // The same pointer and a count of 1 show that the name in capitals found the entry already
    // there and loaded nothing again.
    EXPECT_EQ(a, SctrlGetBitmap(&cache, "KNOB.BMP", 0));
    EXPECT_EQ(1, cache.count);
    EXPECT_EQ(nullptr, SctrlGetBitmap(&cache, "missing.bmp", 0));
    // The first name leads to a file that exists, so it is refused for its path and not because
    // nothing is there. An empty name and one with a backslash give null as well, and none of them
    // raises a message.
    for (const char* name : {"../skinB/Knob.bmp", "/etc/passwd", "sub\\x.bmp", ""})
        EXPECT_EQ(nullptr, SctrlGetBitmap(&cache, name, 0)) << name;
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(SkinCacheTest, BrokenFilesGiveTheirMessageAndDrawNothing) {
    SctrlBitmap* bad = SctrlGetBitmap(&cache, "bad.bmp", 0);
    ASSERT_NE(nullptr, bad);
    // A file that exists but cannot be read still gets an entry, of the empty kind, whereas a
    // missing file gives null. Callers have to look at the kind as well as the pointer.
    EXPECT_EQ(kSctrlBitmapEmpty, bad->bitmapKind);
    SctrlBitmap* rle = SctrlGetBitmap(&cache, "rle.bmp", 0);
    EXPECT_EQ(kSctrlBitmapEmpty, rle->bitmapKind);
    SctrlBitmap loose{};
    // Loading by path without the cache reports a missing file itself, unlike the lookup by name,
    // which stays silent.
    EXPECT_EQ(0, SctrlLoadBitmapFile(&loose, (dirA + "/gone.bmp").c_str()));
    ASSERT_EQ(3u, user.boxes.size());
    EXPECT_NE(std::string::npos, user.boxes[0].find("bad.bmp is not a valid"));
    EXPECT_EQ("Could not load RLE!", user.boxes[1]);
    EXPECT_EQ("Can't open bitmapfile " + dirA + "/gone.bmp", user.boxes[2]);
}

TEST_F(SkinCacheTest, AMissingSkinBitmapIsReportedOnceUntilTheSkinReloads) {
    SctrlControl* b1 = SctrlCreateChild(&root, SctrlButton, 0, 0, 10, 10);
    SctrlControl* b2 = SctrlCreateChild(&root, SctrlButton, 0, 0, 10, 10);
    SctrlFlags = 0x14;
    SctrlSetBitmap(b1, 1, "nothere.bmp");
    SctrlSetBitmap(b2, 1, "nothere.bmp");
    SctrlSetBitmap(b2, 2, "Knob.bmp");
    // Two controls ask for the same missing name and one box appears; the bitmap that does exist
    // is still set after that.
    ASSERT_EQ(1u, user.boxes.size());
    EXPECT_EQ("Fatal sctrl Error: Could not open nothere.bmp!", user.boxes[0]);
    EXPECT_EQ(nullptr, b1->bitmaps[1]);
    EXPECT_NE(nullptr, b2->bitmaps[2]);
    // With this root style a name is not even looked up into a slot: the file exists, yet the slot
    // stays null.
    root.rootStyle |= kSctrlRootNoBitmaps;
    SctrlSetBitmap(b1, 0, "Knob.bmp");
    EXPECT_EQ(nullptr, b1->bitmaps[0]);
    SctrlFree(&root);
}

TEST_F(SkinCacheTest, FreeingAControlLeavesTheCachesBitmapsAlone) {
    SctrlControl* k = SctrlCreateChild(&root, SctrlKnob, 0, 0, 10, 10);
    SctrlSetBitmap(k, 7, "Knob.bmp");  // a skin naming the last slot
    SctrlSetBitmap(k, 1, "Knob.bmp");
    // Both slots hold the same cached bitmap, so a control that released its bitmaps would do so
    // twice. The count and the kind are checked after the control is gone.
    const int32_t count = cache.count;
    SctrlFree(k);
    EXPECT_EQ(count, cache.count);
    SctrlBitmap* b = SctrlGetBitmap(&cache, "Knob.bmp", 0);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(kSctrlBitmapImage, b->bitmapKind);
}

TEST_F(SkinCacheTest, ProgramWideBitmapsByNumber) {
    // This cache belongs to the program and not to the fixture, so the test fills it and clears it
    // again itself.
    SctrlInitBitmapCache(SctrlGlobalBitmapCache(), dirB.c_str());
    ASSERT_NE(nullptr, SctrlLoadGlobalBitmap("Knob.bmp", 77));
    // The number given on loading becomes the bitmap's id, and that is what the search goes by. A
    // number nobody has loaded gives null.
    EXPECT_EQ(77, SctrlFindBitmap(77)->id);
    EXPECT_EQ(nullptr, SctrlFindBitmap(78));
    SctrlClearBitmapCache(SctrlGlobalBitmapCache());
}

}  // namespace
