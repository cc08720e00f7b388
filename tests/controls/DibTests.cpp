// Bitmaps in memory: bitmap files of both header forms, broken files, resources, stacking,
// recolouring and the keyed and grey drawing onto a surface.
#include "controls/DIB.h"
#include "core/UserServices.h"
#include "platform/base/Mmio.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Png.h"
#include "platform/ui/Resources.h"

#include <gtest/gtest.h>

#include "platform/ui/UiTestEnv.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>
#include "support/TestPaths.h"
#include "support/TempFolders.h"

using namespace ui;
using controls::CDIB;

namespace {

// Writes the low byte first, as bitmap files store their numbers. The vector must already be long
// enough; nothing is appended.
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { v[at] = uint8_t(x); v[at + 1] = uint8_t(x >> 8); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// An OS/2 file: 1 bit per pixel, 3 x 2, colours 0 red and 1 blue; bottom row 1,0,1, top row 0,1,0.
std::vector<uint8_t> Os2File() {
    // 14 bytes of file header, 12 of OS/2 header, two colours of 3 bytes and two rows padded to 4
    // bytes make 40 in all. The colours start at 26 and the rows at 32.
    std::vector<uint8_t> v(14 + 12 + 6 + 8, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, uint32_t(v.size()));
    Put32(v, 10, 14 + 12 + 6);
    // The header size of 12 is what marks the OS/2 form. Its width, height, planes and bit count
    // follow as 16-bit numbers.
    Put32(v, 14, 12);
    Put16(v, 18, 3);
    Put16(v, 20, 2);
    Put16(v, 22, 1);
    Put16(v, 24, 1);
    const uint8_t table[6] = {0, 0, 255, 255, 0, 0};  // blue, green, red per triple
    std::memcpy(&v[26], table, 6);
    // Pixels are taken from the highest bit down: 0xA0 is 1010 0000, so the first three are 1, 0,
    // 1 and the rest is padding. The next row starts four bytes later, at 36.
    v[32] = 0xA0;  // bottom row 101
    v[36] = 0x40;  // top row 010
    return v;
}

// A 24-bit picture of w x h whose pixel (x, y from the top) is RGB(x*10, y*10, 77).
CDIB* Gradient(CDIB& dib, int w, int h) {
    EXPECT_EQ(1, dib.Create(w, h, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Rows are stored from the bottom up, so y 0 from the top is the last row in memory.
            uint8_t* p = dib.Bits() + (h - 1 - y) * dib.RowBytes() + x * 3;
            p[0] = 77;
            p[1] = uint8_t(y * 10);
            p[2] = uint8_t(x * 10);
        }
    return &dib;
}

// Reads back by the same bottom-up rule that Gradient writes with, and turns the stored blue,
// green, red into a COLORREF. It fits 24-bit pictures only, as it steps 3 bytes per pixel.
COLORREF Px(const CDIB& dib, int x, int y) {
    const uint8_t* p = dib.Bits() + (dib.Height() - 1 - y) * dib.RowBytes() + x * 3;
    return RGB(p[2], p[1], p[0]);
}

class DibTest : public ::testing::Test {
protected:
    uitest::RecordingUser services;
    void SetUp() override { InstallUserServices(&services); }
    // The services object is a member of the fixture, so the global pointer to it is cleared
    // before the object goes away.
    void TearDown() override { InstallUserServices(nullptr); }
};

TEST_F(DibTest, NewAndCreatedPicturesHaveTheirLayout) {
    CDIB fresh;
    EXPECT_EQ(16, fresh.Width());
    EXPECT_EQ(16, fresh.Height());
    EXPECT_EQ(8, fresh.BitCount());
    EXPECT_EQ(256u, fresh.GetColorCount());

    CDIB dib;
    ASSERT_EQ(1, dib.Create(5, 3, 3));
    EXPECT_EQ(16, dib.RowBytes());  // 15 bytes padded to 16
    EXPECT_EQ(48u, dib.BitsSize());
    const BITMAPINFOHEADER& h = dib.Header()->bmiHeader;
    EXPECT_EQ(40u, h.biSize);
    EXPECT_EQ(1, h.biPlanes);
    EXPECT_EQ(24, h.biBitCount);
    EXPECT_EQ(0u, dib.GetColorCount());
    EXPECT_EQ(200, dib.Header()->bmiColors[200].rgbGreen);  // grey table even so

    // A failed Create drops the picture the object had, unlike a failed load, which
    // BrokenFilesAreRefusedWithTheirMessage expects to leave it alone.
    EXPECT_EQ(0, dib.Create(0, 3, 3));  // leaves no picture
    EXPECT_EQ(nullptr, dib.Header());
    EXPECT_EQ(0, dib.Width());
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(DibTest, Os2FileLoadsWithItsTwoColoursAsQuads) {
    RegisterBitmapResource("os2", Os2File());
    CDIB dib;
    ASSERT_EQ(1, dib.LoadResource("os2"));
    EXPECT_EQ(3, dib.Width());
    EXPECT_EQ(2, dib.Height());
    EXPECT_EQ(1, dib.BitCount());
    // The file gives no colour count, so it follows from the depth: 1 bit means 2 colours.
    ASSERT_EQ(2u, dib.GetColorCount());
    const RGBQUAD* c = dib.Header()->bmiColors;
    EXPECT_EQ(255, c[0].rgbRed);
    EXPECT_EQ(0, c[0].rgbBlue);
    EXPECT_EQ(255, c[1].rgbBlue);
    EXPECT_EQ(0, c[1].rgbReserved);
    // The rows keep the order of the file, bottom row first; the top row begins at byte 4 because
    // rows are padded to 4 bytes.
    EXPECT_EQ(0xA0, dib.Bits()[0]);
    EXPECT_EQ(0x40, dib.Bits()[4]);

    // Drawn: top row red, blue, red; bottom row blue, red, blue.
    DC* dc = test::CreateSurfaceDC(8, 8);
    ASSERT_NE(nullptr, dc);
    dib.Draw(dc, 1, 1);
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 1, 1));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(dc, 2, 1));
    EXPECT_EQ(RGB(0, 0, 255), GetPixel(dc, 1, 2));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc, 2, 2));
    test::DeleteSurfaceDC(dc);
}

TEST_F(DibTest, FileRoundTripsThroughAnOpenFileAtItsPosition) {
    CDIB src;
    Gradient(src, 5, 4);
    std::vector<uint8_t> bytes = controls::MakeBmpFile(src);
    std::string dirPath = kortest::TempTemplate("kor-dib-XXXXXX");
    // mkdtemp writes the final name over the X characters, so it needs the string's own buffer,
    // and dirPath has to live as long as dir is used.
    char* dir = dirPath.data();
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/pic.bin";
    plat::MmioHandle f = plat::MmioOpen(path.c_str(), plat::kMmioCreate | plat::kMmioWrite);
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(7, plat::MmioWrite(f, "prefix!", 7));  // the bitmap sits inside a larger file
    ASSERT_EQ(int32_t(bytes.size()), plat::MmioWrite(f, bytes.data(), int32_t(bytes.size())));
    plat::MmioClose(f);

    f = plat::MmioOpen(path.c_str(), plat::kMmioRead);
    ASSERT_NE(nullptr, f);
    // The bitmap begins at byte 7, so offsets in its header count from there: rows said to start
    // at 54 are found at 61 in the file. A reader counting from the start of the file would load
    // shifted pixels.
    ASSERT_EQ(7, plat::MmioSeek(f, 7, 0));
    CDIB dib;
    ASSERT_EQ(1, dib.Read(f));
    plat::MmioClose(f);
    EXPECT_EQ(5, dib.Width());
    EXPECT_EQ(4, dib.Height());
    EXPECT_EQ(24, dib.BitCount());
    EXPECT_EQ(Px(src, 4, 3), Px(dib, 4, 3));
    EXPECT_EQ(0, std::memcmp(src.Bits(), dib.Bits(), src.BitsSize()));
    unlink(path.c_str());
    rmdir(dir);
}

// Every way a file can be broken gives 0, its message and an unchanged object.
TEST_F(DibTest, BrokenFilesAreRefusedWithTheirMessage) {
    CDIB good;
    Gradient(good, 3, 2);
    // 3 pixels of 3 bytes pad to rows of 12, so the file is 54 + 24 = 78 bytes. Rows said to start
    // at 60 leave 18 of the 24 bytes needed, and a table of 200 colours would need 800 bytes after
    // the header.
    const std::vector<uint8_t> valid = controls::MakeBmpFile(good);
    struct Case {
        const char* what;
        // Where the value is written over the valid file, low byte first; every other byte stays
        // valid, so each case breaks a single field.
        size_t at;
        uint32_t value;
        int width;  // 2 or 4 bytes
        const char* message;
    } cases[] = {
        {"magic", 0, 0x4D42 + 1, 2, "Keine Bitmap-Datei"},
        {"header size", 14, 64, 4, "Datei hat kein Windows oder PM DIB-Format"},
        {"width 0", 18, 0, 4, "Datei hat kein Windows oder PM DIB-Format"},
        {"negative height", 22, uint32_t(-2), 4, "Datei hat kein Windows oder PM DIB-Format"},
        {"7 bits", 28, 7, 2, "Datei hat kein Windows oder PM DIB-Format"},
        {"compressed", 30, 1, 4, "Datei hat kein Windows oder PM DIB-Format"},
        {"huge colour count", 46, 100000, 4, "Datei hat kein Windows oder PM DIB-Format"},
        {"colour table past the end", 46, 200, 4, "Fehler beim Lesen der Farbtabelle!"},
        {"bits past the end", 10, 60, 4, "Fehler beim Lesen der Bildbit's"},
        {"huge width", 18, 0x7FFFFFFF, 4, "Datei hat kein Windows oder PM DIB-Format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = valid;
        for (int i = 0; i < c.width; ++i) bad[c.at + i] = uint8_t(c.value >> (8 * i));
        RegisterBitmapResource(900, bad);
        // A new object for each case: its default picture is 16 wide and the files are 3, so the
        // width checked below tells whether the failed load changed anything.
        CDIB dib;
        services.boxes.clear();
        EXPECT_EQ(0, dib.LoadResource(900));
        ASSERT_EQ(1u, services.boxes.size());
        EXPECT_EQ(c.message, services.boxes[0]);
        EXPECT_EQ(16, dib.Width());  // still the picture it had
    }
    // Every cut of a valid file, of both header forms, fails without touching memory
    // beyond it.
    for (const std::vector<uint8_t>& whole : {valid, Os2File()}) {
        // Tries every length from an empty file to one byte short of the whole, so each header
        // field, the colour table and the rows are all cut somewhere.
        for (size_t n = 0; n < whole.size(); ++n) {
            RegisterBitmapResource(901, std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)));
            CDIB dib;
            EXPECT_EQ(0, dib.LoadResource(901)) << n;
        }
    }
    // A tiny OS/2 file shorter than a Windows header still loads.
    RegisterBitmapResource(902, Os2File());
    CDIB os2;
    EXPECT_EQ(1, os2.LoadResource(902));
    // No resource: 0 and no message.
    services.boxes.clear();
    CDIB none;
    EXPECT_EQ(0, none.LoadResource(12345));
    EXPECT_EQ(0, none.LoadResource("no such picture"));
    EXPECT_TRUE(services.boxes.empty());
}

TEST_F(DibTest, PackedPictureTakesItsRowsAfterTheWholeColourTable) {
    // 8 bits, colours used 0 (so 256 entries), 2 x 1: the rows start 40 + 1024 bytes in.
    std::vector<uint8_t> packed(40 + 1024 + 4, 0);
    // A packed picture has no file header: it starts with the 40-byte info header, so the fields
    // sit 14 bytes earlier than in a file.
    Put32(packed, 0, 40);
    Put32(packed, 4, 2);
    Put32(packed, 8, 1);
    Put16(packed, 12, 1);
    Put16(packed, 14, 8);
    // A table entry is four bytes, blue first, so entry 7 begins 28 bytes into the table and its
    // red is two bytes further.
    packed[40 + 4 * 7 + 2] = 99;  // entry 7: red 99
    packed[40 + 1024] = 7;
    packed[40 + 1025] = 3;
    CDIB dib;
    ASSERT_EQ(1, dib.CreateFromPacked(packed.data(), packed.size()));
    EXPECT_EQ(2, dib.Width());
    // A reader that took the colour count of 0 as "no table" would find the table's first bytes
    // here instead of 7 and 3.
    EXPECT_EQ(7, dib.Bits()[0]);
    EXPECT_EQ(3, dib.Bits()[1]);
    EXPECT_EQ(99, dib.Header()->bmiColors[7].rgbRed);
    // The last byte is mere row padding, and the picture is still refused when it is missing:
    // whole rows have to be there.
    EXPECT_EQ(0, dib.CreateFromPacked(packed.data(), packed.size() - 1));
    EXPECT_EQ(2, dib.Width());  // unchanged
}

TEST_F(DibTest, AppendStacksTheOtherPictureBelow) {
    CDIB top, bottom;
    Gradient(top, 4, 2);
    ASSERT_EQ(1, bottom.Create(4, 3, 3));
    std::memset(bottom.Bits(), 0x11, bottom.BitsSize());
    // Noted before Append, to compare with afterwards.
    const COLORREF topLeft = Px(top, 0, 0);

    CDIB other;
    ASSERT_EQ(1, other.Create(5, 3, 3));
    EXPECT_EQ(0, top.Append(other));  // other width
    CDIB deeper;
    // The last argument is bytes per pixel, so this one has the right width but 32 bits instead of
    // 24.
    ASSERT_EQ(1, deeper.Create(4, 3, 4));
    EXPECT_EQ(0, top.Append(deeper));  // other depth
    EXPECT_EQ(2, top.Height());

    ASSERT_EQ(1, top.Append(bottom));
    EXPECT_EQ(5, top.Height());
    // Rows of 4 pixels take 12 bytes, so the stored size must have grown from 24 to 60.
    EXPECT_EQ(uint32_t(5 * top.RowBytes()), top.Header()->bmiHeader.biSizeImage);
    EXPECT_EQ(topLeft, Px(top, 0, 0));               // own rows stay on top
    EXPECT_EQ(RGB(0x11, 0x11, 0x11), Px(top, 3, 4));  // the other's below
}

TEST_F(DibTest, RecolorKinds) {
    struct Case {
        // Kind 3 swaps pixels that match the old colour exactly. Kind 1 takes the average: (30 +
        // 60 + 90) / 3 = 60. Kind 2 halves each channel and then compares: (200,100,50) becomes
        // (100,50,25) and is replaced, while 53 halves to 26, misses 25 and stays halved. Kind 4
        // changes nothing, even on a match.
        int kind;
        COLORREF pixel, oldColor, newColor, expected;
    } cases[] = {
        {3, RGB(192, 192, 192), RGB(192, 192, 192), RGB(10, 20, 30), RGB(10, 20, 30)},
        {3, RGB(192, 192, 191), RGB(192, 192, 192), RGB(10, 20, 30), RGB(192, 192, 191)},
        {1, RGB(30, 60, 90), 0, 0, RGB(60, 60, 60)},
        {2, RGB(200, 100, 50), RGB(100, 50, 25), RGB(1, 2, 3), RGB(1, 2, 3)},
        {2, RGB(200, 100, 53), RGB(100, 50, 25), RGB(1, 2, 3), RGB(100, 50, 26)},
        {4, RGB(30, 60, 90), RGB(30, 60, 90), 0, RGB(30, 60, 90)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CDIB dib;
        ASSERT_EQ(1, dib.Create(2, 1, 3));
        // The second pixel of the single row, the one Px reads at (1, 0) below.
        uint8_t* p = dib.Bits() + 3;
        p[0] = uint8_t(GetBValue(c.pixel));
        p[1] = uint8_t(GetGValue(c.pixel));
        p[2] = uint8_t(GetRValue(c.pixel));
        dib.Recolor(c.kind, c.oldColor, c.newColor);
        EXPECT_EQ(c.expected, Px(dib, 1, 0));
    }
    // Up to 8 bits the colour table changes, kind 3 only.
    CDIB eight;
    ASSERT_EQ(1, eight.Create(2, 2, 1));
    eight.Recolor(1, 0, 0);
    // Kind 1 leaves a table as it was, so the entry still holds its grey of 192.
    EXPECT_EQ(192, eight.Header()->bmiColors[192].rgbRed);
    eight.Recolor(3, RGB(192, 192, 192), RGB(1, 2, 3));
    EXPECT_EQ(1, eight.Header()->bmiColors[192].rgbRed);
    EXPECT_EQ(3, eight.Header()->bmiColors[192].rgbBlue);
    // The neighbouring grey shows that only the exact match was replaced.
    EXPECT_EQ(191, eight.Header()->bmiColors[191].rgbRed);
}

TEST_F(DibTest, KeyedAndGreyDrawing) {
    CDIB dib;
    Gradient(dib, 6, 4);
    // A magenta hole at (2, 1) and (3, 1).
    for (int x : {2, 3}) {
        // Row 1 from the top of a picture 4 high is row 2 in memory.
        uint8_t* p = dib.Bits() + (4 - 1 - 1) * dib.RowBytes() + x * 3;
        p[0] = 255;
        p[1] = 0;
        p[2] = 255;
    }
    DC* dc = test::CreateSurfaceDC(20, 20);
    ASSERT_NE(nullptr, dc);
    // Every pixel of the gradient has blue 77 and this colour has none, so an untouched device
    // pixel can't be taken for a drawn one.
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    RECT all{0, 0, 20, 20};
    FillRect(dc, &all, green);

    // Drawn at (2, 3), so the hole at image (2, 1) and (3, 1) falls on device (4, 4) and (5, 4).
    dib.DrawKeyed(dc, 2, 3, 255);
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 4, 4));  // under the magenta: untouched
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 5, 4));
    EXPECT_EQ(Px(dib, 1, 1), GetPixel(dc, 3, 4));
    EXPECT_EQ(Px(dib, 5, 3), GetPixel(dc, 7, 6));
    EXPECT_EQ(Px(dib, 0, 0), GetPixel(dc, 2, 3));

    // Half opacity: (128 * image + 127 * device) / 256 per channel.
    FillRect(dc, &all, green);
    dib.DrawKeyed(dc, 0, 0, 128);
    // This pixel is RGB(50, 20, 77). Red gives 128 * 50 / 256 = 25, green (2560 + 25400) / 256 =
    // 109 and blue 38, all rounded down. The device adds to green alone, as its red and blue are
    // 0.
    const COLORREF img = Px(dib, 5, 2);
    EXPECT_EQ(RGB(128 * GetRValue(img) / 256, (128 * GetGValue(img) + 127 * 200) / 256,
                  128 * GetBValue(img) / 256),
              GetPixel(dc, 5, 2));
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 2, 1));
    FillRect(dc, &all, green);
    // Opacity 0 leaves the device as it was.
    dib.DrawKeyed(dc, 0, 0, 0);
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 0, 0));

    dib.DrawGray(dc, 10, 10);
    const COLORREF p = Px(dib, 4, 3);
    // The pixel is RGB(40, 30, 77), and 147 / 3 gives a grey of 49.
    const uint32_t g = (GetRValue(p) + GetGValue(p) + GetBValue(p)) / 3;
    EXPECT_EQ(RGB(g, g, g), GetPixel(dc, 14, 13));

    mkdir(kortest::ArtifactsDir(), 0755);
    EXPECT_TRUE(WritePng((std::string(kortest::ArtifactsDir()) + "/dib.png").c_str(), dc, nullptr));
    DeleteObject(green);
    test::DeleteSurfaceDC(dc);
}

TEST_F(DibTest, PaletteFromTheColourTable) {
    RegisterBitmapResource("os2pal", Os2File());
    CDIB dib;
    ASSERT_EQ(1, dib.LoadResource("os2pal"));
    controls::CDIBPal pal;
    ASSERT_EQ(1, pal.Create(dib));
    EXPECT_EQ(0x300, pal.Version());
    ASSERT_EQ(2u, pal.Entries().size());
    EXPECT_EQ(255, pal.Entries()[0].peRed);
    EXPECT_EQ(255, pal.Entries()[1].peBlue);

    CDIB rgb;
    ASSERT_EQ(1, rgb.Create(2, 2, 3));
    // A 24-bit picture reports no colours, so there is nothing to make a palette from. The one
    // message belongs to this call; the palette made before gave none.
    EXPECT_EQ(0, pal.Create(rgb));
    ASSERT_EQ(1u, services.boxes.size());
    EXPECT_EQ("Keine Farbtabelle vorhanden", services.boxes[0]);
}

// The reader as it was: the whole pixel block cleared, then RLE rows decoded into it, or
// plain rows copied. Nothing when the old reader refused the file's rows or table.
void OldDecodeRle(const uint8_t* in, size_t n, bool four, int32_t width, int32_t height, int64_t rowBytes,
                  uint8_t* out) {
    int64_t x = 0, y = 0;
    auto put = [&](uint8_t index) {
        // Pixels past the end of a row are dropped and x stays at the width, so a run that is too
        // long never spills into the next row.
        if (x >= width) return;
        uint8_t* row = out + y * rowBytes;
        if (four) {
            uint8_t& b = row[x >> 1];
            // Two pixels share a byte, the even x in the high half. The other half is kept, so a
            // run may start or end in the middle of a byte.
            b = (x & 1) ? uint8_t((b & 0xF0) | (index & 0x0F)) : uint8_t((b & 0x0F) | (index << 4));
        } else {
            row[x] = index;
        }
        ++x;
    };
    size_t i = 0;
    while (i + 1 < n && y < height) {
        const uint8_t count = in[i], value = in[i + 1];
        i += 2;
        if (count) {
            // A 4-bit run alternates the two halves of its value: count 3 with 0x12 gives 1, 2, 1.
            for (int k = 0; k < count && x < width; ++k)
                put(four ? ((k & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            // The end mark stops the decoding, and whatever was not written stays as the caller
            // cleared it.
            return;
        } else if (value == 2) {
            if (i + 1 >= n) return;
            x += in[i];
            y += in[i + 1];
            i += 2;
            // x equal to the width is still allowed; the pixels that follow are dropped until the
            // row ends. Leaving the picture by a row stops at once, which keeps y valid for put.
            if (x > width || y >= height) return;
        } else {
            // Values 0 to 2 were handled above, so this is a literal run of at least 3 pixels. In
            // 4 bits, 5 pixels take 3 bytes.
            const size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            // A literal run cut off by the end of the data is left out entirely, not drawn as far
            // as it goes.
            if (bytes > n - i) return;
            for (int k = 0; k < value; ++k)
                put(four ? ((k & 1) ? (in[i + k / 2] & 0x0F) : (in[i + k / 2] >> 4)) : in[i + k]);
            // Literal runs are padded to an even length, so 3 bytes move i on by 4. If the padding
            // byte is missing, i ends one past n and the loop stops.
            i += (bytes + 1) & ~size_t(1);
        }
    }
}

// Reads a number of up to 4 bytes, low byte first. It doesn't check the length, so callers make
// sure the bytes exist.
uint32_t Le(const std::vector<uint8_t>& v, size_t at, int bytes) {
    uint32_t x = 0;
    for (int i = 0; i < bytes; ++i) x |= uint32_t(v[at + i]) << (8 * i);
    return x;
}

// Only for files whose header the reader takes (the callers check that it loaded them).
std::optional<std::vector<uint8_t>> OldRows(const std::vector<uint8_t>& f) {
    const int64_t size = int64_t(f.size());
    const uint32_t hs = Le(f, 14, 4);
    const bool os2 = hs == 12;
    const int32_t w = os2 ? int32_t(Le(f, 18, 2)) : int32_t(Le(f, 18, 4));
    const int32_t h = os2 ? int32_t(Le(f, 20, 2)) : int32_t(Le(f, 22, 4));
    const int bpp = int(Le(f, os2 ? 24 : 28, 2));
    const uint32_t comp = os2 ? 0 : Le(f, 30, 4);
    const uint32_t sizeImage = os2 ? 0 : Le(f, 34, 4);
    const uint32_t used = os2 ? 0 : Le(f, 46, 4);
    // A count of 0 stands for the full table up to 8 bits, 256 entries at 8 bits, and for no table
    // above that.
    const int64_t colors = used ? used : (bpp <= 8 ? 1 << bpp : 0);
    const int64_t tableEnd = 14 + int64_t(hs) + colors * (os2 ? 3 : 4);
    const int64_t at = Le(f, 10, 4);
    // The rows may start after a gap but not inside the colour table. With 8 bits and a full table
    // the earliest start is 14 + 40 + 1024 = 1078.
    if (tableEnd > size || at < tableEnd || at > size) return std::nullopt;
    // Rows are rounded up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which makes 4
    // units or 16 bytes.
    const int64_t row = ((int64_t(w) * bpp + 31) / 32) * 4;
    std::vector<uint8_t> out(size_t(row * h));
    std::memset(out.data(), 0, out.size());
    if (comp == 1 || comp == 2) {
        // A stored size of 0 means that the packed data runs to the end of the file. A cut file of
        // this kind can still be decoded, while one with its true size stored is refused on the
        // next line.
        const int64_t packed = sizeImage ? int64_t(sizeImage) : size - at;
        if (packed > size - at) return std::nullopt;
        OldDecodeRle(f.data() + at, size_t(packed), comp == 2, w, h, row, out.data());
    } else {
        // Plain rows have to be complete, as there is no end mark that could stop them early.
        if (int64_t(out.size()) > size - at) return std::nullopt;
        std::memcpy(out.data(), f.data() + at, out.size());
    }
    return out;
}

// A bitmap file of w x h at bpp with a full grey table, its rows given (RLE when comp is 1 or 2).
std::vector<uint8_t> MakeFile(int32_t w, int32_t h, int bpp, uint32_t comp, const std::vector<uint8_t>& rows,
                              bool honestSize) {
    const uint32_t colors = bpp <= 8 ? 1u << bpp : 0;
    const uint32_t at = 14 + 40 + colors * 4;
    std::vector<uint8_t> v(at, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 10, at);
    Put32(v, 14, 40);
    Put32(v, 18, uint32_t(w));
    Put32(v, 22, uint32_t(h));
    Put16(v, 26, 1);
    Put16(v, 28, uint32_t(bpp));
    Put32(v, 30, comp);
    // With honestSize false the field is 0, which sends the reader down its path of taking all the
    // data up to the end of the file.
    Put32(v, 34, honestSize ? uint32_t(rows.size()) : 0);
    for (uint32_t i = 0; i < colors; ++i) v[54 + i * 4] = v[55 + i * 4] = v[56 + i * 4] = uint8_t(i);
    v.insert(v.end(), rows.begin(), rows.end());
    // Filled in last, when the rows have been added and the length is final.
    Put32(v, 2, uint32_t(v.size()));
    return v;
}

// Runs, literal runs, row ends, deltas and an end mark in random order: most streams leave
// pixels, whole rows or the image's tail unwritten.
std::vector<uint8_t> RleStream(std::mt19937& rng, bool four, int ops) {
    std::vector<uint8_t> s;
    // Gives 0 to n - 1. Of ten equally likely draws, three make runs, two each literal runs, row
    // ends and deltas, and one goes to the default case.
    auto r = [&](int n) { return int(rng() % uint32_t(n)); };
    for (int i = 0; i < ops; ++i) {
        switch (r(10)) {
        case 0: case 1: case 2: s.push_back(uint8_t(1 + r(255))); s.push_back(uint8_t(r(256))); break;
        case 3: case 4: {
            // At least 3, because after a zero byte the values 0, 1 and 2 mean row end, end mark
            // and delta.
            const int n = 3 + r(60);
            s.push_back(0);
            s.push_back(uint8_t(n));
            const int bytes = four ? (n + 1) / 2 : n;
            for (int k = 0; k < bytes; ++k) s.push_back(uint8_t(r(256)));
            if (bytes & 1) s.push_back(0);
            break;
        }
        case 5: case 6: s.push_back(0); s.push_back(0); break;
        case 7: case 8: s.push_back(0); s.push_back(2); s.push_back(uint8_t(r(12))); s.push_back(uint8_t(r(3))); break;
        default:
            if (r(4) == 0) {
                s.push_back(0);
                s.push_back(1);
            } else {
                // A single byte puts the stream out of step, so everything after it is read as
                // other pairs than those written here.
                s.push_back(uint8_t(r(256)));  // stray bytes
            }
        }
    }
    return s;
}

TEST_F(DibTest, LoadedRowsHoldWhatTheClearedDecodeHeld) {
    std::vector<std::vector<uint8_t>> files;
    const std::string seeds = std::string(kortest::SourceDir()) + "/fuzz/corpus/dib";
    if (DIR* d = opendir(seeds.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(seeds + "/" + e->d_name, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        closedir(d);
    }
    // Also catches a missing seed folder: opendir then fails quietly and the list stays empty.
    ASSERT_GE(files.size(), 10u);
    // A fixed seed, so every run builds the same files and a case number in a failure can be found
    // again.
    std::mt19937 rng(87);
    for (int i = 0; i < 300; ++i) {
        const bool four = i & 1;
        const int32_t w = 1 + int32_t(rng() % 70), h = 1 + int32_t(rng() % 40);
        files.push_back(MakeFile(w, h, four ? 4 : 8, four ? 2 : 1, RleStream(rng, four, int(rng() % 80)), i % 3 == 0));
    }
    // Large enough for blocks straight from the system, with most of them left unwritten.
    files.push_back(MakeFile(1500, 300, 8, 1, RleStream(rng, false, 400), false));
    files.push_back(MakeFile(2900, 300, 4, 2, RleStream(rng, true, 400), true));
    const int depths[] = {1, 4, 8, 16, 24, 32};
    for (int i = 0; i < 24; ++i) {
        const int bpp = depths[i % 6];
        const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 9);
        std::vector<uint8_t> rows(size_t(((int64_t(w) * bpp + 31) / 32) * 4 * h));
        for (uint8_t& b : rows) b = uint8_t(rng());
        files.push_back(MakeFile(w, h, bpp, 0, rows, true));
    }
    // Every file whole and cut short everywhere in its rows (the long ones at a few places).
    std::vector<std::vector<uint8_t>> cases;
    for (const std::vector<uint8_t>& f : files) {
        cases.push_back(f);
        // Shorter files have no complete Windows header in front of their rows and are used whole
        // only.
        if (f.size() < 54) continue;
        // The stored start of the rows may lie past the end in a damaged seed, so it is limited to
        // the file's size.
        const size_t from = std::min<size_t>(f.size(), Le(f, 10, 4));
        const size_t step = f.size() - from > 2000 ? 97 : 1;
        for (size_t n = from; n < f.size(); n += step) cases.emplace_back(f.begin(), f.begin() + long(n));
    }
    size_t loaded = 0, rle = 0;
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::vector<uint8_t>& f = cases[c];
        ASSERT_TRUE(plat::PutMemoryFile("mem:/dibtest/rows.bmp", f.data(), f.size()));
        CDIB dib;
        controls::DibReadError error;
        if (!dib.ReadFileQuiet("mem:/dibtest/rows.bmp", &error)) continue;  // refusals are unchanged code
        const std::optional<std::vector<uint8_t>> want = OldRows(f);
        // Whatever the reader accepts, the model must accept too. The opposite is not checked,
        // because refused files were skipped above.
        ASSERT_TRUE(want.has_value()) << "case " << c;
        // Compared before the bytes, so that memcmp doesn't read beyond the smaller block.
        ASSERT_EQ(want->size(), dib.BitsSize()) << "case " << c;
        ASSERT_EQ(0, std::memcmp(want->data(), dib.Bits(), want->size())) << "case " << c << " of " << f.size() << " bytes";
        ++loaded;
        // An OS/2 header has no compression field, so its size is ruled out before offset 30 is
        // read.
        if (Le(f, 14, 4) != 12 && (Le(f, 30, 4) == 1 || Le(f, 30, 4) == 2)) ++rle;
        // Read from memory the same way.
        RegisterBitmapResource(903, f);
        CDIB res;
        ASSERT_EQ(1, res.LoadResource(903)) << "case " << c;
        ASSERT_EQ(0, std::memcmp(want->data(), res.Bits(), want->size())) << "case " << c;
    }
    // Refused files are skipped silently, so these minimums keep the test from passing without
    // having compared much, for RLE and for plain rows separately.
    EXPECT_GT(rle, 3000u);
    EXPECT_GT(loaded - rle, 20u);
}

}  // namespace
