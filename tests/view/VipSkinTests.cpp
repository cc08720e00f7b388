// The virtual-project skin: defaults, the shipped default skin, the layout reader with bad
// values, size levels, placed elements, and pieces drawn off-screen.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

#include <sys/stat.h>

#include "ViewTestEnv.h"
#include "controls/DIB.h"
#include "view/VipSkin.h"
#include "support/TestPaths.h"

namespace {

// Feeds text straight to the layout reader, on top of whatever the global record holds. Tests
// therefore call ResetVipSkin first, and a second Parse adds to the first.
void Parse(const std::string& text) { ParseVipSkinLayout(&VipSkin, text.data(), int32_t(text.size())); }

// Asks for the box at origin 0,0, so the result is the place written in the layout plus an
// x_offset in force. The rectangle starts as zeros.
RECT Box(int32_t id, int32_t level = 0) {
    RECT r{};
    SkinElementBox(id, &r, 0, 0, level);
    return r;
}

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A skin folder with one 24-bit bitmap "a.bmp" of 32 x 8: columns 0..15 grey 60, 16..31 white.
std::string MakeSkinFolder(const std::string& layout) {
    // The returned path is joined to file names directly, so it has to end in a separator.
    std::string folder = kortest::MakeTempFolder("korskin");
    controls::CDIB dib;
    dib.Create(32, 8, 3);
    for (int32_t row = 0; row < 8; ++row)
        for (int32_t x = 0; x < 32; ++x) {
            // Three bytes per pixel: x = 16, the first white column, starts at byte 48 of its row.
            // The rows are alike, so their storage order does not matter here.
            uint8_t* p = dib.Bits() + row * dib.RowBytes() + x * 3;
            p[0] = p[1] = p[2] = x < 16 ? 60 : 255;
        }
    const std::vector<uint8_t> bmp = controls::MakeBmpFile(dib);
    std::ofstream(folder + "a.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    std::ofstream(folder + "vip.ini") << layout;
    return folder;
}

class VipSkinTest : public ::testing::Test {
protected:
    void SetUp() override { kortest::UsePrivateConfigFolder(); }
    // The skin is one global record shared by the tests. Freeing it here keeps the bitmaps and
    // values of one test out of the next.
    void TearDown() override { FreeVipSkin(); }
};

TEST_F(VipSkinTest, MissingLayoutLeavesTheDefaults) {
    // A failed load returns 0 but still fills the record with defaults and notes the folder it
    // tried, which the following checks read.
    EXPECT_EQ(0, LoadVipSkin("/nonexistent-folder/", "NoSuchSkin"));
    EXPECT_STREQ("/nonexistent-folder/NoSuchSkin/", VipSkin.vs_Folder);
    EXPECT_EQ(5, VipSkin.vs_LevelCount);
    EXPECT_EQ(50, SkinFullTrackHeight());
    EXPECT_EQ(5, SkinPluginSlotGap());
    EXPECT_EQ(5, VipSkin.vs_GrayedPeakHeight);
    EXPECT_EQ(0, SkinMinTrackHeight());
    // Text colours without a loaded skin differ by element: the mute button takes the general
    // colour, the scroll bar is black, and the pan value has a fixed light grey.
    EXPECT_EQ(0xEBEBEBu, SkinElementTextColour(kSkMuteButton));
    EXPECT_EQ(0u, SkinElementTextColour(kSkHScrollBar));
    EXPECT_EQ(0xEBEBEBu, SkinElementTextColour(kSkPanFaderValue));
    EXPECT_FALSE(SkinHasSeparatorLine());
    EXPECT_EQ(0x73716F, VipSkin.vs_TrackGapColours[0]);
    EXPECT_EQ(0x43413F, VipSkin.vs_TrackGapColours[2]);
    EXPECT_EQ(0x0000FF, VipSkin.vs_HighlightColour);
    // Started at 0 so that CLR_INVALID below shows that both outputs were written.
    COLORREF t1 = 0, t2 = 0;
    SkinTooltipColours(&t1, &t2);
    EXPECT_EQ(CLR_INVALID, t1);
    EXPECT_EQ(CLR_INVALID, t2);
    EXPECT_EQ(0xC8C8C8, VipSkin.vs_GrayedPeakColour);
    EXPECT_FALSE(SkinAlternatingTrackColour() || SkinNoGradients());
    // Nothing loaded: nothing measures or draws.
    EXPECT_EQ(0, RulerStripHeight());
    // Ids count from 1, so 0 has no slot. Id 105 and level 5 lie past the ends of the table, and
    // all three give null.
    EXPECT_EQ(nullptr, GetSkinElement(0, 0));
    EXPECT_EQ(nullptr, GetSkinElement(105, 0));
    EXPECT_EQ(nullptr, GetSkinElement(5, 5));
    // Placing an element that has no box must leave the id at 0, which is how a caller can tell
    // that nothing was placed.
    HeaderElement he{};
    PlaceHeaderElement(&he, kSkMuteButton, 0, 0, 0);
    EXPECT_EQ(0, he.he_Id);
}

TEST_F(VipSkinTest, ShippedDefaultSkinHasEveryElement) {
    ASSERT_EQ(1, LoadVipSkin(kortest::DefaultSkinDir(), ""));
    for (int32_t i = 0; i < kVipSkinElementCount; ++i) {
        const SkinElementRow& row = kVipSkinElements[i];
        EXPECT_TRUE(SkinElementExists(row.id, 0)) << row.section;
        EXPECT_GT(SkinElementWidth(row.id, 0, 0), 0) << row.section;
        EXPECT_GT(SkinElementHeight(row.id, 0, 0), 0) << row.section;
    }
    EXPECT_TRUE(SkinHasSeparatorLine());
    // The ruler strip is the marker band plus one row for the separator line. The drawing test
    // below looks for that line at the same row, directly under the band.
    EXPECT_EQ(SkinElementHeight(kSkTopMarkerTile, 0, 0) + 1, RulerStripHeight());
    EXPECT_GT(BottomCornerHeight(), 0);
    EXPECT_EQ(64, SkinMinTrackHeight());
    EXPECT_EQ(18, SkinMinimizedTrackHeight());
    EXPECT_EQ(RGB(255, 0, 0), COLORREF(VipSkin.vs_HighlightColour));
    // The compact variant of the mute button serves low tracks only.
    EXPECT_EQ(1, ChooseSkinLevel(30, kSkMuteButton));
    EXPECT_EQ(0, ChooseSkinLevel(30, kSkLockButton));
    EXPECT_EQ(0, ChooseSkinLevel(60, kSkMuteButton));
}

// Draws the parts of the view on one surface and samples single pixels. Later pieces are laid over
// or beside earlier ones, so the order of the calls matters to both the samples and the picture
// written at the end.
TEST_F(VipSkinTest, DefaultSkinPiecesDrawn) {
    ASSERT_EQ(1, LoadVipSkin(kortest::DefaultSkinDir(), ""));
    // The width of the corner piece is taken as the header width, so the pane and the ruler band
    // start at this x.
    const int32_t W = 420, H = 160, header = SkinElementWidth(kSkTopLeftCorner, 0, 0);
    ui::DC* dc = ui::test::CreateSurfaceDC(W, H);
    ASSERT_NE(nullptr, dc);
    BlitSkinElement(kSkTopLeftCorner, 1, dc, 0, 0, 0);
    // Ruler band with a marked range over x 250..300.
    DrawRulerBand(dc, header, W - 14, 0, 250, 300, -1, -1);
    const int32_t bandY = 5;
    // One sample inside the marked range of 250 to 300 and one outside it. The checks at 299 and
    // 301 then pin the right end of the range to within a pixel.
    const COLORREF inRange = ui::GetPixel(dc, 270, bandY), outside = ui::GetPixel(dc, 220, bandY);
    EXPECT_NE(inRange, outside);
    EXPECT_EQ(inRange, ui::GetPixel(dc, 299, bandY));
    EXPECT_EQ(outside, ui::GetPixel(dc, 301, bandY));
    // The separator line right below the band.
    EXPECT_EQ(RGB(20, 20, 22), ui::GetPixel(dc, 220, SkinElementHeight(kSkTopMarkerTile, 0, 0)));
    // A track header with its controls, the current track framed in the highlight colour.
    const int32_t top = RulerStripHeight() + 2, bottom = top + 70;
    const RECT pane{header, top, W - 14, bottom};
    DrawTrackHeaderBackground(dc, 0, top, bottom, false, true, &pane);
    // The frame of the current track runs one row above the pane and down its first column, so
    // these two points touch its top and left sides.
    EXPECT_EQ(RGB(255, 0, 0), ui::GetPixel(dc, header + 40, top - 1));
    EXPECT_EQ(RGB(255, 0, 0), ui::GetPixel(dc, header, top + 30));
    for (int32_t id : {kSkTrackInfoButton, kSkMuteButton, kSkSoloButton, kSkLockButton, kSkRecordButton,
                       kSkVolumeFader, kSkPanFader, kSkVolumeFaderValue}) {
        HeaderElement he{};
        PlaceHeaderElement(&he, id, 0, top, bottom);
        ASSERT_EQ(id, he.he_Id);
        // The value box shows text from the element itself, which has to be filled in after
        // placing and before drawing.
        if (id == kSkVolumeFaderValue) std::snprintf(he.he_Text, sizeof he.he_Text, "-3.0");
        DrawHeaderElement(nullptr, &he, dc, id == kSkSoloButton ? 1 : 0);
    }
    // The fader takes its knob width from another element, the handle. A skin that changes the
    // handle therefore changes what placing the fader returns.
    HeaderElement fader{};
    PlaceHeaderElement(&fader, kSkVolumeFader, 0, top, bottom);
    EXPECT_EQ(SkinElementWidth(kSkVolumeFaderHandle, 0, 0), fader.he_KnobWidth);
    DrawTrackSeparator(dc, 0, W - 14, bottom, 3, false);
    EXPECT_EQ(COLORREF(VipSkin.vs_TrackGapColours[1]), ui::GetPixel(dc, 10, bottom + 1));
    SkinMeter m{};
    // 96 pixels for 48 scale steps make 2 pixels a step. The scale runs from 100 to 4800, so a
    // level of 2400 reaches step 24 and lights x 200 to 247: 210 is lit, 250 and 280 are not.
    m.me_X = 200, m.me_Y = bottom - 20, m.me_Length = 96;
    for (int32_t i = 0; i < 48; ++i) m.me_Scale[i] = (i + 1) * 100;
    DrawTrackMeter(&m, dc, 2400, 1, 0);  // 24 of 48 steps lit: half the length
    EXPECT_EQ(24, m.me_Peak);
    const COLORREF lit = ui::GetPixel(dc, 210, m.me_Y + 1), unlit = ui::GetPixel(dc, 280, m.me_Y + 1);
    EXPECT_NE(lit, unlit);
    EXPECT_EQ(unlit, ui::GetPixel(dc, 250, m.me_Y + 1));
    // The scroll bars and the bottom strip have no pixel checks of their own. They are drawn for
    // the picture.
    DrawVerticalScrollBar(dc, W - 14, top, H - 20, top + 20, top + 50);
    DrawHorizontalScrollBar(dc, H - 16, header, W - 14, header + 40, header + 120);
    DrawBottomStrip(dc, 0, W, H - 2);
    BlitSkinElement(kSkMarkerNormal, 0, dc, 330, 2, 0);
    EXPECT_EQ(RGB(240, 210, 40), ui::GetPixel(dc, 330, 2));
    EXPECT_NE(RGB(255, 0, 255), ui::GetPixel(dc, 338, 13));  // the key colour is left out
    // The picture has to be written before the surface is deleted.
    ui::WritePng(viewtest::ArtifactPath("view_vip_skin.png").c_str(), dc, nullptr);
    ui::test::DeleteSurfaceDC(dc);
}

// One bad value must not stop the reader: the lines after it still count. The text mixes values
// out of range, words for numbers, too few numbers, an indented key, a comment and both kinds of
// line end.
TEST_F(VipSkinTest, GlobalValuesAreBoundedAndMalformedOnesSkipped) {
    ResetVipSkin("");
    Parse("[Dialog]\n"
          "trackheight_full=99999999\n"
          "trackheight_initial=abc\n"
          "directxslot_gap=-7\n"
          "trackheight_skin2=30\n"
          "trackheight_skin20=5\n"
          "textcolorRGBglobal=1,2\n"
          "trackselectcolor=300,0,0\n"
          "; trackgapcolor1=1,2,3 is a comment\n"
          "   trackgapcolor2=10,20,30\n"
          "alternatingtrackcolor=1\n"
          "disablegradients=1\r\n"
          "disablegradients=0\r\n");
    // Out-of-range sizes are pulled to the nearest bound: 99999999 becomes 8192, and the slot gap
    // of -7 becomes 0 further down.
    EXPECT_EQ(8192, SkinFullTrackHeight());
    EXPECT_EQ(0, SkinMinTrackHeight());
    EXPECT_EQ(0, SkinPluginSlotGap());
    // The number in the key is the index of the threshold, so trackheight_skin2 lands in entry 2.
    EXPECT_EQ(30, VipSkin.vs_Thresholds[2]);
    // A colour needs three numbers. "1,2" is dropped and the default stays.
    EXPECT_EQ(0xEBEBEB, VipSkin.vs_TextColour);
    // Colours are stored with red in the low byte, so 0x0000FF is pure red, which is also the
    // default highlight.
    EXPECT_EQ(0x0000FF, VipSkin.vs_HighlightColour);
    EXPECT_EQ(0x73716F, VipSkin.vs_TrackGapColours[0]);
    EXPECT_EQ(int32_t(RGB(10, 20, 30)), VipSkin.vs_TrackGapColours[1]);
    EXPECT_TRUE(SkinAlternatingTrackColour());
    // The key appears twice and the later line wins. The carriage return before the line end does
    // not spoil the value.
    EXPECT_FALSE(SkinNoGradients());
}

TEST_F(VipSkinTest, ElementSectionsFillTheirSlots) {
    ResetVipSkin("");
    Parse("[MUTE_BUTTON]\n"
          "bbox=10,20,+30,+40\n"
          "textcolorRGB=1,2,3\n"
          "textoptions=0\n"
          "visualgroup=3\n"
          "y_hide=-5\n"
          "[solo_button]\n"
          "bbox=10,20,40,60\n"
          "textoptions=1\n"
          "[LOCK_BUTTON]\n"
          "bbox=10,20\n"
          "[RECORD_BUTTON]\n"
          "x_offset=5\n"
          "bbox=0,0,4,4\n"
          "[TRACKINFO_BUTTON]\n"
          "bbox=0,0,4,4\n"
          "skin=9\n"
          "bbox=1,1,2,2\n"
          "[LOCK_BUTTON\n"
          "bbox=7,7,8,8\n"
          "[NO_SUCH_ELEMENT]\n"
          "bbox=1,1,2,2\n"
          "[Dialog]\n"
          "[MARKERS_BUTTON]\n"
          "bbox=0,0,4,4\n");
    // A number with a plus sign is a size counted from the corner: +30 from x 10 gives 40 and +40
    // from y 20 gives 60.
    EXPECT_TRUE(Same(RECT{10, 20, 40, 60}, Box(kSkMuteButton)));
    // The solo section gives the same box in absolute numbers and writes its name in small
    // letters, so section names match in either case.
    EXPECT_TRUE(Same(Box(kSkMuteButton), Box(kSkSoloButton)));
    EXPECT_EQ(RGB(1, 2, 3), SkinElementTextColour(kSkMuteButton));
    // The text option works the other way round from its number: textoptions=0 sets the flag and
    // textoptions=1 leaves it clear. A visual group adds the anchored flag beside its own number.
    EXPECT_EQ(kSkTextOption | kSkAnchored | 3u, SkinElementFlags(kSkMuteButton, 0));
    EXPECT_EQ(0u, SkinElementFlags(kSkSoloButton, 0));
    // A negative hide height is raised to 0, which stands for no limit.
    EXPECT_EQ(0, SkinElementHideHeight(kSkMuteButton, 0));
    // Two numbers at the start of a section: no remembered size, an empty box (the section
    // line without "]" left the slot alone).
    EXPECT_TRUE(Same(RECT{10, 20, 10, 20}, Box(kSkLockButton)));
    // The offset shifts later sections too, until the dialog section.
    EXPECT_TRUE(Same(RECT{5, 0, 9, 4}, Box(kSkRecordButton)));
    // Level 9 does not exist, so the second box of this section goes nowhere. Had it reached level
    // 0, the box would read 6,1,7,2 with the offset of 5.
    EXPECT_TRUE(Same(RECT{5, 0, 9, 4}, Box(kSkTrackInfoButton)));
    EXPECT_TRUE(Same(RECT{0, 0, 4, 4}, Box(kSkMarkersButton)));
}

// Covers the short forms of bitmap and box lines and the names that give no image. The size of the
// last image part is remembered inside a section, and later lines with two numbers borrow it.
TEST_F(VipSkinTest, BitmapLinesLoadFromTheSkinFolderOnly) {
    const std::string folder = MakeSkinFolder(
        "[MUTE_BUTTON]\n"
        "bitmap0=a.bmp,0,0,+16,+8\n"
        "bitmap1=a.bmp,16,0\n"
        "bbox=3,4\n"
        "[SOLO_BUTTON]\n"
        "bitmap0=../a.bmp,0,0,+16,+8\n"
        "bitmap1=/etc/passwd\n"
        "bitmap2=missing.bmp\n"
        "[LOCK_BUTTON]\n"
        "bitmap0=a.bmp,-50,-50,99999,99999\n");
    ASSERT_EQ(1, LoadVipSkin(folder.c_str(), ""));
    EXPECT_EQ(16, SkinElementWidth(kSkMuteButton, 0, 0));
    EXPECT_EQ(16, SkinElementWidth(kSkMuteButton, 1, 0));  // remembered size
    // Two numbers take the remembered 16 x 8: 3 + 16 = 19 and 4 + 8 = 12. Compare the lock button
    // of the test above, where no image came first and the box stayed empty.
    EXPECT_TRUE(Same(RECT{3, 4, 19, 12}, Box(kSkMuteButton)));
    // A name with a parent folder, an absolute path and a missing file all leave the slot without
    // an image, although a.bmp itself is there.
    EXPECT_FALSE(SkinElementExists(kSkSoloButton, 0));
    EXPECT_EQ(0, SkinElementWidth(kSkSoloButton, 0, 0));
    // A source rectangle beyond the bitmap is cut to it.
    EXPECT_EQ(32, SkinElementWidth(kSkLockButton, 0, 0));
    EXPECT_EQ(8, SkinElementHeight(kSkLockButton, 0, 0));
    ui::DC* dc = ui::test::CreateSurfaceDC(40, 10);
    // State 1 is the white half. State 0 is then drawn over it at the same place, so the grey seen
    // below also proves that the second draw covered the first.
    BlitSkinElement(kSkMuteButton, 1, dc, 2, 1, 0);
    EXPECT_EQ(RGB(255, 255, 255), ui::GetPixel(dc, 2, 1));
    BlitSkinElement(kSkMuteButton, 0, dc, 2, 1, 0);
    // The 16 x 8 part placed at 2,1 ends at pixel 17,8. Column 18 was not drawn on and keeps the
    // white of the surface.
    EXPECT_EQ(RGB(60, 60, 60), ui::GetPixel(dc, 17, 8));
    EXPECT_EQ(RGB(255, 255, 255), ui::GetPixel(dc, 18, 8));
    // A bar of 30 from the 32-wide image: end caps of 2 and the middle tiled.
    DrawSkinBar(kSkLockButton, dc, 0, 0, 30);
    // The left cap comes from the grey end of the image and the right cap, columns 28 and 29, from
    // the white end. Stretching or cutting the image at 30 would not be told apart by these two
    // points alone.
    EXPECT_EQ(RGB(60, 60, 60), ui::GetPixel(dc, 0, 0));
    EXPECT_EQ(RGB(255, 255, 255), ui::GetPixel(dc, 29, 0));
    // Starts left of the surface. No pixel is checked: the call has to cope with the cut and
    // return.
    BlitSkinElementClipped(kSkLockButton, 0, dc, -10, 9, 0, 3, 0);
    ui::test::DeleteSurfaceDC(dc);
}

// Parts of a 24-bit bitmap with a few pixels of the key colour (and near misses of it), at every
// width and place: a part is keyed exactly when the pixel-by-pixel search found a key pixel in
// it.
TEST_F(VipSkinTest, KeyedPartsAreThoseThePixelSearchFound) {
    // A fixed seed gives the same bitmap and the same rectangles in every run, so a failure can be
    // repeated.
    std::mt19937 random(5);
    const std::string folder = kortest::MakeTempFolder("korskinkey");
    controls::CDIB dib;
    // 37 pixels of 3 bytes make 111 bytes, which is not a multiple of four. Rows are therefore
    // padded, and pixels must be addressed through RowBytes.
    dib.Create(37, 11, 3);
    for (int32_t row = 0; row < 11; ++row)
        for (int32_t x = 0; x < 37; ++x) {
            uint8_t* p = dib.Bits() + row * dib.RowBytes() + x * 3;
            // Of 150 values, 0 makes a real key pixel (255, 0, 255), 1 misses it in the middle
            // byte alone and 2 in the first byte alone. Other pixels differ in all three bytes.
            // Key pixels stay rare, so parts with and without one both occur.
            const uint32_t kind = random() % 150;
            p[0] = kind == 0 || kind == 1 ? 255 : uint8_t(random() % 250);
            p[1] = kind == 0 || kind == 2 ? 0 : uint8_t(1 + random() % 250);
            p[2] = kind == 0 || kind == 1 || kind == 2 ? 255 : uint8_t(random() % 250);
        }
    const std::vector<uint8_t> bmp = controls::MakeBmpFile(dib);
    std::ofstream(folder + "k.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    // The search as it was, over the part cut to the bitmap.
    auto searched = [&](RECT r) {
        // Zero left and right edges mean the whole bitmap, whatever top and bottom say.
        if ((r.right | r.left) == 0) r = RECT{0, 0, 37, 11};
        // Left is cut first and then serves as the lower bound for right. A reversed part such as
        // 20 to 5 becomes 20 to 20, which is empty and so not keyed.
        r.left = std::clamp<int32_t>(r.left, 0, 37), r.right = std::clamp<int32_t>(r.right, r.left, 37);
        r.top = std::clamp<int32_t>(r.top, 0, 11), r.bottom = std::clamp<int32_t>(r.bottom, r.top, 11);
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                // Rows lie bottom-up in memory while y counts from the top: with 11 rows, y = 0 is
                // stored row 10.
                const uint8_t* p = dib.Bits() + int64_t(10 - y) * dib.RowBytes() + x * 3;
                if (p[0] == 255 && p[1] == 0 && p[2] == 255) return true;
            }
        return false;
    };
    int keyed = 0, plain = 0;
    for (int round = 0; round < 80; ++round) {
        std::string layout;
        std::vector<RECT> parts;
        for (int32_t id = 1; id <= 12; ++id) {  // the first twelve rows: ids 1 to 12
            // Left runs from -2 to 37 and right from -1 to 40, so parts may be reversed, empty or
            // reach past the bitmap on either side. Braces evaluate their values from left to
            // right, which keeps the random sequence in a fixed order.
            const RECT r{int32_t(random() % 40) - 2, int32_t(random() % 13) - 1, int32_t(random() % 42) - 1,
                         int32_t(random() % 14) - 1};
            // Ids 6 and 12 get a line without numbers, which stands for the whole bitmap. The zero
            // rectangle makes the search above treat them the same way.
            parts.push_back(id % 6 == 0 ? RECT{} : r);
            layout += "[" + std::string(kVipSkinElements[id - 1].section) + "]\nbitmap0=k.bmp";
            if (id % 6 != 0)
                layout += "," + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                          std::to_string(r.bottom);
            layout += "\n";
        }
        // Written anew for each round. The stream closes with the statement, so the load on the
        // next line reads the complete layout.
        std::ofstream(folder + "vip.ini") << layout;
        ASSERT_EQ(1, LoadVipSkin(folder.c_str(), ""));
        for (int32_t id = 1; id <= 12; ++id) {
            const SkinImage& img = GetSkinElement(id, 0)->sl_Images[0];
            ASSERT_NE(nullptr, img.img_Bitmap) << layout;
            const RECT& r = parts[size_t(id - 1)];
            ASSERT_EQ(searched(r), img.img_Keyed != 0)
                << id << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
            (img.img_Keyed ? keyed : plain)++;
        }
    }
    // Guards against a hollow pass: both answers must have come up often enough among the 960
    // parts.
    EXPECT_GT(keyed, 50);
    EXPECT_GT(plain, 50);
}

// A named skin takes a bitmap from the bitmaps folder only when its own folder has no entry of
// that name: a file there that does not read, or a folder, gives no image and no fallback.
TEST_F(VipSkinTest, BitmapsFolderServesOnlyNamesTheSkinFolderLacks) {
    // The two folders are told apart by width: bitmaps in the shared folder are 30 wide, the one
    // in the skin's own folder is 10.
    const std::string bitmaps = kortest::MakeTempFolder("korskins");
    const std::string skin = bitmaps + "s/";
    ASSERT_EQ(0, mkdir(skin.c_str(), 0755));
    auto bitmap = [](const std::string& path, int32_t width) {
        controls::CDIB dib;
        dib.Create(width, 4, 3);
        const std::vector<uint8_t> bmp = controls::MakeBmpFile(dib);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
    };
    for (const char* name : {"own.bmp", "shared.bmp", "bad.bmp", "dir.bmp"}) bitmap(bitmaps + name, 30);
    bitmap(skin + "own.bmp", 10);
    // This file and the folder below carry names that also exist as good bitmaps one level up, so
    // a wrong fallback would show as a width of 30.
    std::ofstream(skin + "bad.bmp") << "not a bitmap";
    ASSERT_EQ(0, mkdir((skin + "dir.bmp").c_str(), 0755));
    std::ofstream(skin + "vip.ini") << "[MUTE_BUTTON]\nbitmap0=own.bmp\nbitmap1=shared.bmp\nbitmap2=bad.bmp\n"
                                       "bitmap3=dir.bmp\nbitmap4=none.bmp\n";
    ASSERT_EQ(1, LoadVipSkin(bitmaps.c_str(), "s"));
    // In order: own file, shared file, unreadable file, folder, and a name found in neither place.
    const int32_t widths[kSkinStates] = {10, 30, 0, 0, 0};
    for (int32_t state = 0; state < kSkinStates; ++state)
        EXPECT_EQ(widths[state], SkinElementWidth(kSkMuteButton, state, 0)) << "bitmap" << state;
    // Failed names take an entry of the table too, so the count is 5 although two bitmaps were
    // read.
    EXPECT_EQ(5, VipSkin.vs_BitmapCount) << "each name tried once";
}

TEST_F(VipSkinTest, SizeLevelsFollowTheThresholds) {
    ResetVipSkin("");
    // A level is a candidate when its threshold is above the track height, and the highest
    // candidate at which the element exists wins. At height 25, levels 1 and 2 qualify (40 and
    // 30), but the mute button has neither, so it falls back to level 0.
    Parse("[Dialog]\ntrackheight_skin1=40\ntrackheight_skin2=30\ntrackheight_skin3=20\ntrackheight_skin4=10\n"
          "[MUTE_BUTTON]\nbbox=0,0,10,10\nskin=3\nbbox=0,0,5,5\n"
          "[SOLO_BUTTON]\nbbox=0,0,10,10\n");
    struct Case {
        int32_t height, id, level;
    } cases[] = {
        {18, kSkMuteButton, 3},  // 20 > 18 and the element exists at level 3
        {5, kSkMuteButton, 3},   // level 4 is higher but the element is missing there
        {25, kSkMuteButton, 0},
        {18, kSkSoloButton, 0},  // only level 0: every height
        {5, kSkSoloButton, 0},
        {18, 0, 3},              // no element: the threshold alone
        {5, 0, 4},
        {45, 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.level, ChooseSkinLevel(c.height, c.id)) << c.height << " " << c.id;
}

// The hide height is measured from the origin handed in to the bottom of the area. An element that
// does not fit keeps a height of 0.
TEST_F(VipSkinTest, PlacedElementsHideBelowTheirLimit) {
    ResetVipSkin("");
    Parse("[VOLUME_FADER]\nbbox=4,20,104,30\ny_hide=32\n"
          "[VOLUME_FADERHANDLE]\nbbox=0,0,6,12\n"
          "[VOLUME_FADERVALUE]\nbbox=4,32,44,44\n"
          "[MUTE_BUTTON]\nbbox=22,3,38,17\n");
    HeaderElement he{};
    // The box is shifted by the origin: 100 + 22 = 122 and 50 + 3 = 53. Width and height are the
    // differences of its edges, 16 and 14.
    PlaceHeaderElement(&he, kSkMuteButton, 100, 50, 0);
    EXPECT_EQ(kSkMuteButton, he.he_Id);
    EXPECT_EQ(122, he.he_X);
    EXPECT_EQ(53, he.he_Y);
    EXPECT_EQ(16, he.he_Width);
    EXPECT_EQ(14, he.he_Height);
    // The fader needs 32 pixels below its origin.
    PlaceHeaderElement(&he, kSkVolumeFader, 0, 50, 81);
    // From 50 to 81 there are 31 pixels, one short of 32. The same element is placed again with 82
    // below, so a hidden state must not stick to the reused struct.
    EXPECT_EQ(0, he.he_Height);
    PlaceHeaderElement(&he, kSkVolumeFader, 0, 50, 82);
    EXPECT_EQ(10, he.he_Height);
    // The value box without a hide height of its own follows the fader's.
    PlaceHeaderElement(&he, kSkVolumeFaderValue, 0, 50, 81);
    EXPECT_EQ(0, he.he_Height);
    PlaceHeaderElement(&he, kSkVolumeFaderValue, 0, 50, 82);
    // The value box reaches down to 44 but is shown with 32 pixels of room, which proves that the
    // fader's limit decides and not its own bottom edge.
    EXPECT_EQ(12, he.he_Height);
    // Anchored by its own visual group: bottom-right of the area.
    Parse("[HZOOMIN_BUTTON]\nbbox=0,0,14,14\nvisualgroup=3\n");
    // Group 3 puts the far corner of the 14 x 14 box on that of the area: 200 - 14 = 186 and 100 -
    // 14 = 86.
    PlaceHeaderElementAnchored(&he, kSkHZoomInButton, RECT{0, 0, 200, 100}, 0, nullptr);
    EXPECT_EQ(186, he.he_X);
    EXPECT_EQ(86, he.he_Y);
}

// The accessors as they were written first: a test per bound, std::clamp for the source
// rectangle, a chain for the text colour. Only the reference of the test below.
namespace firstform {

const SkinSlot* Slot(int32_t id, int32_t level) {
    // The unsigned subtraction wraps id 0 and negative ids to large values, so one comparison
    // refuses both ends of the range.
    if (uint32_t(id) - 1u >= uint32_t(kSkinIds) || uint32_t(level) >= uint32_t(kSkinLevels)) return nullptr;
    return &VipSkin.vs_Slots[id - 1][level];
}

bool Exists(int32_t id, int32_t level) {
    const SkinSlot* s = Slot(id, level);
    if (!s) return false;
    // Images of the first three states count here; a slot with an image in a later state alone
    // needs a box to exist.
    const uintptr_t images = reinterpret_cast<uintptr_t>(s->sl_Images[0].img_Bitmap) |
                             reinterpret_cast<uintptr_t>(s->sl_Images[1].img_Bitmap) |
                             reinterpret_cast<uintptr_t>(s->sl_Images[2].img_Bitmap);
    // The bottom edge is not asked: a box of 0,0,0,8 counts as empty.
    return images != 0 || (s->sl_Box.left | s->sl_Box.top | s->sl_Box.right) != 0;
}

RECT Source(int32_t id, int32_t state, int32_t level) {
    const SkinSlot* s = Slot(id, level);
    // An id, level or state outside the table, or a state without a bitmap, yields the zero
    // rectangle and so a width and height of 0.
    if (!s || state < 0 || state >= kSkinStates || !s->sl_Images[state].img_Bitmap) return RECT{};
    const SkinImage* img = &s->sl_Images[state];
    const int32_t bw = img->img_Bitmap->Width(), bh = img->img_Bitmap->Height();
    RECT r = img->img_Source;
    if (r.right == 0 && r.left == 0) r = RECT{0, 0, bw, bh};
    // Each far edge is clamped against the near edge already cut, which also keeps the lower bound
    // of std::clamp from exceeding the upper. For a bitmap 32 wide, left 40 and right 100 both
    // become 32, a width of 0.
    r.left = std::clamp(r.left, 0, bw);
    r.right = std::clamp(r.right, r.left, bw);
    r.top = std::clamp(r.top, 0, bh);
    r.bottom = std::clamp(r.bottom, r.top, bh);
    return r;
}

// The first match wins: the slot's own colour at level 0, then black or light grey for certain
// elements, then the general colour. An id without a slot skips the first step and still gets a
// colour.
COLORREF TextColour(int32_t id) {
    const SkinSlot* s = Slot(id, 0);
    if (s && s->sl_TextColour != -1) return COLORREF(s->sl_TextColour);
    if (id == kSkTrackTile || id == kSkHScrollBar || id == kSkHScrollRightEnd) return RGB(0, 0, 0);
    if (id == kSkVolumeFaderValue || id == kSkPanFaderValue) return 0xEBEBEB;
    return COLORREF(VipSkin.vs_TextColour);
}

}  // namespace firstform

// Slots filled at random (images of three sizes or none, source rectangles inside, across and
// outside their bitmap, empty and partly empty boxes, set and default text colours), asked at
// every id, level and state and beyond: every accessor answers as its first form.
TEST_F(VipSkinTest, AccessorsAnswerAsTheirFirstForms) {
    // These bitmaps belong to the test and the slots just borrow their addresses. That is why the
    // pointers are cleared at the end of a round, before the next reset.
    controls::CDIB bitmaps[3];
    bitmaps[0].Create(1, 1, 3);
    bitmaps[1].Create(7, 3, 3);
    bitmaps[2].Create(32, 8, 3);
    std::mt19937 random(86);
    // Zero is listed three times to make empty edges common. The rest sit on or next to the bitmap
    // sizes, and the two extremes would expose a width computed before the rectangle is cut.
    const int32_t edges[] = {0, 0, 0, 1, -1, 3, 7, 8, 31, 32, 33, -40, 100, INT32_MIN, INT32_MAX};
    // Two times in three the value comes from the list, otherwise from -10 to 39.
    auto edge = [&] { return random() % 3 ? edges[random() % std::size(edges)] : int32_t(random() % 50) - 10; };
    size_t found = 0, images = 0;
    for (int round = 0; round < 20; ++round) {
        ResetVipSkin("");
        VipSkin.vs_TextColour = int32_t(random() & 0xFFFFFF);
        for (auto& row : VipSkin.vs_Slots)
            for (SkinSlot& s : row) {
                // About a third of the slots stay as the reset left them, so untouched slots are
                // compared too.
                if (random() % 3 == 0) continue;
                for (SkinImage& img : s.sl_Images) {
                    const uint32_t pick = random() % 5;
                    img.img_Bitmap = pick < 3 ? &bitmaps[pick] : nullptr;
                    img.img_Source = RECT{edge(), edge(), edge(), edge()};
                }
                // Left, top and right are forced to 0 half of the time and bottom is not, so boxes
                // with just a bottom edge come up, the case in which an element does not exist.
                s.sl_Box = RECT{random() % 2 ? 0 : edge(), random() % 2 ? 0 : edge(), random() % 2 ? 0 : edge(), edge()};
                s.sl_TextColour = random() % 2 ? -1 : int32_t(random() & 0xFFFFFF);
            }
        // Goes past both ends of ids, levels and states, so the refusals are compared as well as
        // the answers.
        for (int32_t id = -2; id <= kSkinIds + 2; ++id) {
            ASSERT_EQ(firstform::TextColour(id), SkinElementTextColour(id)) << id;
            for (int32_t level = -2; level <= kSkinLevels + 1; ++level) {
                ASSERT_EQ(firstform::Slot(id, level), GetSkinElement(id, level)) << id << " " << level;
                ASSERT_EQ(firstform::Exists(id, level), SkinElementExists(id, level)) << id << " " << level;
                found += SkinElementExists(id, level);
                for (int32_t state = -1; state <= kSkinStates; ++state) {
                    const RECT r = firstform::Source(id, state, level);
                    ASSERT_EQ(r.right - r.left, SkinElementWidth(id, state, level)) << id << " " << state << " " << level;
                    ASSERT_EQ(r.bottom - r.top, SkinElementHeight(id, state, level)) << id << " " << state << " " << level;
                    images += r.right > r.left;
                }
            }
        }
        // The slots hold no bitmaps of the skin's own: nothing for FreeVipSkin to free.
        for (auto& row : VipSkin.vs_Slots)
            for (SkinSlot& s : row)
                for (SkinImage& img : s.sl_Images) img.img_Bitmap = nullptr;
    }
    // Proves that the rounds met plenty of existing elements and non-empty image parts, and that
    // the comparisons were not mostly null against null.
    EXPECT_GT(found, 5000u);
    EXPECT_GT(images, 5000u);
}

// Either 0x2000 alone or 0x4000 together with 0x200 puts a marker in the lower lane. A marker
// without flags is not in it, and a null pointer is answered with false.
TEST_F(VipSkinTest, LowerLaneMarkers) {
    PlayListEntry m{};
    EXPECT_FALSE(IsLowerLaneMarker(&m));
    m.ple_Flags = 0x2000;
    EXPECT_TRUE(IsLowerLaneMarker(&m));
    m.ple_Flags = 0x4000 | 0x200;
    EXPECT_TRUE(IsLowerLaneMarker(&m));
    EXPECT_FALSE(IsLowerLaneMarker(nullptr));
}

}  // namespace
