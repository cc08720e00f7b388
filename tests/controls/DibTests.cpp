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
#include <memory>
#include <string>
#include <vector>
#include "support/TestPaths.h"
#include "support/TempFolders.h"

using namespace ui;
using controls::CDIB;

namespace {

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { v[at] = uint8_t(x); v[at + 1] = uint8_t(x >> 8); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// An OS/2 file: 1 bit per pixel, 3 x 2, colours 0 red and 1 blue; bottom row 1,0,1, top row 0,1,0.
std::vector<uint8_t> Os2File() {
    std::vector<uint8_t> v(14 + 12 + 6 + 8, 0);
    v[0] = 'B';
    v[1] = 'M';
    Put32(v, 2, uint32_t(v.size()));
    Put32(v, 10, 14 + 12 + 6);
    Put32(v, 14, 12);
    Put16(v, 18, 3);
    Put16(v, 20, 2);
    Put16(v, 22, 1);
    Put16(v, 24, 1);
    const uint8_t table[6] = {0, 0, 255, 255, 0, 0};  // blue, green, red per triple
    std::memcpy(&v[26], table, 6);
    v[32] = 0xA0;  // bottom row 101
    v[36] = 0x40;  // top row 010
    return v;
}

// A 24-bit picture of w x h whose pixel (x, y from the top) is RGB(x*10, y*10, 77).
CDIB* Gradient(CDIB& dib, int w, int h) {
    EXPECT_EQ(1, dib.Create(w, h, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = dib.Bits() + (h - 1 - y) * dib.RowBytes() + x * 3;
            p[0] = 77;
            p[1] = uint8_t(y * 10);
            p[2] = uint8_t(x * 10);
        }
    return &dib;
}

COLORREF Px(const CDIB& dib, int x, int y) {
    const uint8_t* p = dib.Bits() + (dib.Height() - 1 - y) * dib.RowBytes() + x * 3;
    return RGB(p[2], p[1], p[0]);
}

class DibTest : public ::testing::Test {
protected:
    uitest::RecordingUser services;
    void SetUp() override { InstallUserServices(&services); }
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
    ASSERT_EQ(2u, dib.GetColorCount());
    const RGBQUAD* c = dib.Header()->bmiColors;
    EXPECT_EQ(255, c[0].rgbRed);
    EXPECT_EQ(0, c[0].rgbBlue);
    EXPECT_EQ(255, c[1].rgbBlue);
    EXPECT_EQ(0, c[1].rgbReserved);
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
    const std::vector<uint8_t> valid = controls::MakeBmpFile(good);
    struct Case {
        const char* what;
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
    Put32(packed, 0, 40);
    Put32(packed, 4, 2);
    Put32(packed, 8, 1);
    Put16(packed, 12, 1);
    Put16(packed, 14, 8);
    packed[40 + 4 * 7 + 2] = 99;  // entry 7: red 99
    packed[40 + 1024] = 7;
    packed[40 + 1025] = 3;
    CDIB dib;
    ASSERT_EQ(1, dib.CreateFromPacked(packed.data(), packed.size()));
    EXPECT_EQ(2, dib.Width());
    EXPECT_EQ(7, dib.Bits()[0]);
    EXPECT_EQ(3, dib.Bits()[1]);
    EXPECT_EQ(99, dib.Header()->bmiColors[7].rgbRed);
    EXPECT_EQ(0, dib.CreateFromPacked(packed.data(), packed.size() - 1));
    EXPECT_EQ(2, dib.Width());  // unchanged
}

TEST_F(DibTest, AppendStacksTheOtherPictureBelow) {
    CDIB top, bottom;
    Gradient(top, 4, 2);
    ASSERT_EQ(1, bottom.Create(4, 3, 3));
    std::memset(bottom.Bits(), 0x11, bottom.BitsSize());
    const COLORREF topLeft = Px(top, 0, 0);

    CDIB other;
    ASSERT_EQ(1, other.Create(5, 3, 3));
    EXPECT_EQ(0, top.Append(other));  // other width
    CDIB deeper;
    ASSERT_EQ(1, deeper.Create(4, 3, 4));
    EXPECT_EQ(0, top.Append(deeper));  // other depth
    EXPECT_EQ(2, top.Height());

    ASSERT_EQ(1, top.Append(bottom));
    EXPECT_EQ(5, top.Height());
    EXPECT_EQ(uint32_t(5 * top.RowBytes()), top.Header()->bmiHeader.biSizeImage);
    EXPECT_EQ(topLeft, Px(top, 0, 0));               // own rows stay on top
    EXPECT_EQ(RGB(0x11, 0x11, 0x11), Px(top, 3, 4));  // the other's below
}

TEST_F(DibTest, RecolorKinds) {
    struct Case {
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
    EXPECT_EQ(192, eight.Header()->bmiColors[192].rgbRed);
    eight.Recolor(3, RGB(192, 192, 192), RGB(1, 2, 3));
    EXPECT_EQ(1, eight.Header()->bmiColors[192].rgbRed);
    EXPECT_EQ(3, eight.Header()->bmiColors[192].rgbBlue);
    EXPECT_EQ(191, eight.Header()->bmiColors[191].rgbRed);
}

TEST_F(DibTest, KeyedAndGreyDrawing) {
    CDIB dib;
    Gradient(dib, 6, 4);
    // A magenta hole at (2, 1) and (3, 1).
    for (int x : {2, 3}) {
        uint8_t* p = dib.Bits() + (4 - 1 - 1) * dib.RowBytes() + x * 3;
        p[0] = 255;
        p[1] = 0;
        p[2] = 255;
    }
    DC* dc = test::CreateSurfaceDC(20, 20);
    ASSERT_NE(nullptr, dc);
    HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
    RECT all{0, 0, 20, 20};
    FillRect(dc, &all, green);

    dib.DrawKeyed(dc, 2, 3, 255);
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 4, 4));  // under the magenta: untouched
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 5, 4));
    EXPECT_EQ(Px(dib, 1, 1), GetPixel(dc, 3, 4));
    EXPECT_EQ(Px(dib, 5, 3), GetPixel(dc, 7, 6));
    EXPECT_EQ(Px(dib, 0, 0), GetPixel(dc, 2, 3));

    // Half opacity: (128 * image + 127 * device) / 256 per channel.
    FillRect(dc, &all, green);
    dib.DrawKeyed(dc, 0, 0, 128);
    const COLORREF img = Px(dib, 5, 2);
    EXPECT_EQ(RGB(128 * GetRValue(img) / 256, (128 * GetGValue(img) + 127 * 200) / 256,
                  128 * GetBValue(img) / 256),
              GetPixel(dc, 5, 2));
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 2, 1));
    FillRect(dc, &all, green);
    dib.DrawKeyed(dc, 0, 0, 0);
    EXPECT_EQ(RGB(0, 200, 0), GetPixel(dc, 0, 0));

    dib.DrawGray(dc, 10, 10);
    const COLORREF p = Px(dib, 4, 3);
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
    EXPECT_EQ(0, pal.Create(rgb));
    ASSERT_EQ(1u, services.boxes.size());
    EXPECT_EQ("Keine Farbtabelle vorhanden", services.boxes[0]);
}

}  // namespace
