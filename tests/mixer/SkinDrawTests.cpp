// Drawing of the skinned controls onto offscreen surfaces of the window layer: each kind from
// its skin bitmaps, the zoomed and full-size rules, meters, fonts and frames. The pictures are
// kept as PNG files under the build folder's artifacts for review.
#include "controls/DIB.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"

#include "platform/ui/Png.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <functional>
#include <vector>
#include <string>

#include "support/Services.h"
#include "support/TestPaths.h"
#include "support/TempFolders.h"

using namespace mixer;

namespace {

// The lambda runs on the first call only, so later calls get the same folder: the pictures written
// by SetUpTestSuite are found again by the cache that SetUp opens on Dir(). If mkdtemp fails, the
// pictures go to /tmp instead.
std::string Dir() {
    static std::string dir = [] {
        std::string templPath = kortest::TempTemplate("kor-skindraw-XXXXXX");
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer; templPath owns it
        // and has to outlive the call.
        char* templ = templPath.data();
        const char* d = mkdtemp(templ);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Builds a 24-bit picture from a function of x and y, with y counted from the top, and writes it
// into Dir(). The ASSERT leaves only this helper when Create fails: no file is written, and the
// caller carries on.
void WriteBmp(const std::string& name, int w, int h, const std::function<COLORREF(int, int)>& colour) {
    controls::CDIB dib;
    ASSERT_EQ(1, dib.Create(w, h, 3));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The rows are stored bottom-up: with h = 10, y = 0 goes to stored row 9 and y = 9 to
            // row 0. RowBytes() is used instead of w * 3 because DIB rows are padded to a multiple
            // of four bytes.
            uint8_t* p = dib.Bits() + (h - 1 - y) * dib.RowBytes() + x * 3;
            const COLORREF c = colour(x, y);
            // DIB pixels are stored blue, green, red, the reverse of the order in RGB().
            p[0] = GetBValue(c);
            p[1] = GetGValue(c);
            p[2] = GetRValue(c);
        }
    const std::vector<uint8_t> bytes = controls::MakeBmpFile(dib);
    std::ofstream(Dir() + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

constexpr COLORREF kRed = RGB(220, 0, 0), kGreen = RGB(0, 200, 0), kBlue = RGB(0, 0, 200);
// kWhite is also the colour of the untouched surface, so a check for it often means that nothing
// was drawn there.
constexpr COLORREF kGrey = RGB(90, 90, 90), kYellow = RGB(240, 230, 0), kWhite = RGB(255, 255, 255);
constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Each test gets a fresh root control, bitmap cache and 400 x 300 surface. A test adds controls
// under root, calls Paint and then compares single pixels through At.
class SkinDrawTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the other members and destroyed after them.
    kortest::ServiceScope scope;
    SctrlBitmapCache cache{};
    SctrlControl root{};
    ui::DC* paint = nullptr;
    // A second, offscreen DC with its own bitmap, handed to the controls as root.faderDc beside
    // the DC they finally appear on.
    ui::DC* fader = nullptr;
    HBITMAP faderBitmap = nullptr;

    // Runs once before the first test of the suite. The files are only read afterwards; tests that
    // need other pictures write them under names of their own.
    static void SetUpTestSuite() {
        WriteBmp("panel.bmp", 200, 100, [](int, int) { return kGrey; });
        WriteBmp("lit.bmp", 200, 100, [](int, int) { return kYellow; });
        WriteBmp("red.bmp", 20, 10, [](int, int) { return kRed; });
        WriteBmp("green.bmp", 20, 10, [](int, int) { return kGreen; });
        // A transparent button face: a magenta border around green.
        WriteBmp("keyed.bmp", 20, 10, [](int x, int y) { return x < 4 || y < 2 ? kMagenta : kGreen; });
        WriteBmp("scale.bmp", 20, 200, [](int, int) { return kBlue; });
        WriteBmp("handle.bmp", 20, 30, [](int, int) { return kWhite; });
        WriteBmp("meter_off.bmp", 10, 100, [](int, int) { return kGrey; });
        WriteBmp("meter_on.bmp", 10, 100, [](int, int) { return kGreen; });
        WriteBmp("knob.bmp", 32, 32, [](int, int) { return kGrey; });
        // A chequerboard of 5 x 5 cells of 19 pixels: pixel (0, 0) is grey, and (19, 0) is blue
        // because 1 + 0 is odd.
        WriteBmp("tile.bmp", 95, 95, [](int x, int y) { return (x / 19 + y / 19) % 2 ? kBlue : kGrey; });
    }

    // The cache pointer and the DCs are put into root after SctrlInitControl, and before a test
    // creates children that load bitmaps through it.
    void SetUp() override {
        SctrlInitBitmapCache(&cache, Dir().c_str());
        SctrlInitControl(&root, SctrlMixerRoot, 0, 0, 400, 300);
        root.bitmapCache = &cache;
        paint = ui::test::CreateSurfaceDC(400, 300);
        ASSERT_NE(nullptr, paint);
        fader = ui::CreateCompatibleDC(paint);
        // Made compatible with paint, not with the new memory DC: in GDI such a DC starts out
        // holding a 1 x 1 monochrome bitmap, and a bitmap made from it would be monochrome too.
        faderBitmap = ui::CreateCompatibleBitmap(paint, 800, 800);
        ui::SelectObject(fader, faderBitmap);
        root.paintDc = paint;
        root.faderDc = fader;
        // Zoom and pens belong to no control: these calls take no root, so a value set by one test
        // would carry over into the next. They are put back to the defaults before each test.
        SctrlSetDrawZoom(1.0, 1.0);
        SctrlInitPens(-1, -1);
    }
    void TearDown() override {
        SctrlSetDrawZoom(1.0, 1.0);
        // The tree goes before the cache, because freeing a control gives its bitmaps back to the
        // cache. Likewise the fader DC goes before its bitmap: GDI does not delete a bitmap that
        // is still selected into a DC.
        SctrlFree(&root);
        SctrlClearBitmapCache(&cache);
        ui::DeleteDC(fader);
        ui::DeleteObject(faderBitmap);
        ui::test::DeleteSurfaceDC(paint);
    }
    // Writes the surface as it is at the moment of the call, so its place among the Paint calls
    // decides which state is kept. The result of mkdir is ignored, as the folder usually exists
    // already.
    void Save(const char* name) {
        mkdir(kortest::ArtifactsDir(), 0755);
        ui::WritePng((std::string(kortest::ArtifactsDir()) + "/" + name + ".png").c_str(), paint, nullptr);
    }
    // Takes surface pixels: a control's position must be added up through its parents, and
    // multiplied by the zoom, before it is looked up here.
    COLORREF At(int x, int y) { return ui::GetPixel(paint, x, y); }
    // With the window background, or (as after a control's change) over it.
    void Paint(bool background = true) {
        // The two flags are written as opposites on each call, so nothing is left over from an
        // earlier Paint or from a redraw request that set needBackground.
        root.needBackground = background ? 1 : 0;
        root.skipBackground = background ? 0 : 1;
        SctrlDraw(&root);
    }
};

// The knob-mark pens take each new pair of colours; the others, and pens of an unchanged
// colour, stay as they are.
TEST_F(SkinDrawTest, KnobMarkPensTakeTheirColours) {
    SctrlInitPens(0x112233, 0x445566);
    const HPEN mark = SctrlPen(11), black = SctrlPen(0);
    ASSERT_NE(nullptr, mark);
    EXPECT_EQ(COLORREF(0x112233), mark->color);
    EXPECT_EQ(COLORREF(0x445566), SctrlPen(12)->color);
    SctrlInitPens(0x112233, 0x445566);
    // Compares the pens themselves, not their colours: asking again for the same pair must keep
    // the existing pen, so handles taken earlier stay usable.
    EXPECT_EQ(mark, SctrlPen(11));
    SctrlInitPens(0x778899, -1);
    EXPECT_EQ(COLORREF(0x778899), SctrlPen(11)->color);
    // Each argument counts by itself: pen 12 leaves 0x445566 for its default while pen 11 takes a
    // new colour in the same call.
    EXPECT_EQ(COLORREF(0x505050), SctrlPen(12)->color) << "-1: the default";
    EXPECT_EQ(2, SctrlPen(11)->width);
    EXPECT_EQ(black, SctrlPen(0));
    EXPECT_EQ(COLORREF(0x000000), SctrlPen(0)->color);
    SctrlInitPens(-1, -1);
    EXPECT_EQ(COLORREF(0xdcdcdc), SctrlPen(11)->color);
}

TEST_F(SkinDrawTest, ButtonsByStateAndThePanelsCutOuts) {
    SctrlControl* panel = SctrlCreateChild(&root, SctrlGroup, 0, 0, 200, 100);
    SctrlSetBitmaps(panel, "panel.bmp", "lit.bmp", nullptr);
    SctrlControl* own = SctrlCreateChild(panel, SctrlButton, 10, 10, 20, 10);
    // A button in state n shows slot n + 1: red in slot 1 is state 0, green in slot 2 is state 1.
    // Slot 0 stays empty here.
    SctrlSetBitmaps(own, nullptr, "red.bmp", "green.bmp");
    SctrlControl* cut = SctrlCreateChild(panel, SctrlButton, 50, 10, 20, 10);
    // This button has no bitmaps of its own; its face is the part of the parent's panel that lies
    // under it.
    cut->partFromParent = 1;
    SctrlControl* pic = SctrlCreateChild(panel, SctrlPicture, 90, 10, 20, 10);
    pic->style |= kSctrlStyleParentCut;
    Paint(false);
    EXPECT_EQ(kRed, At(15, 15));
    EXPECT_EQ(kGrey, At(95, 15));  // the panel's own cut-out
    own->buttonState = 1;
    cut->buttonState = 9;  // no slot for state 9: the lit panel
    Paint();
    Save("skin_buttons");
    EXPECT_EQ(kGreen, At(15, 15));
    EXPECT_EQ(kYellow, At(55, 15));
    own->buttonState = 5;  // no slot 6 and not from the parent: state 0's image
    Paint();
    EXPECT_EQ(kRed, At(15, 15));
}

TEST_F(SkinDrawTest, StripsCutTheirControlsFromTheContainersPanel) {
    SctrlControl* container = SctrlCreateChild(&root, SctrlGroup, 100, 0, 200, 100);
    SctrlSetBitmap(container, 0, "panel.bmp");
    SctrlSetBitmap(container, 3, "lit.bmp");
    SctrlControl* strip = SctrlCreateChild(container, SctrlGroup, 60, 0, 60, 100);
    SctrlControl* pic = SctrlCreateChild(strip, SctrlPicture, 5, 5, 20, 10);
    pic->style |= kSctrlStyleParentCut;
    // Without the background the groups do not paint their panels, so grey at x = 170 can only
    // come from the picture. It spans x 165 to 184: 100 for the container, 60 for the strip and 5
    // of its own.
    Paint(false);
    EXPECT_EQ(kGrey, At(170, 10));
    // The strip has no bitmap itself. Its flag makes the picture cut from slot 3 of the container
    // instead of slot 0.
    strip->state |= kSctrlStateAltPanel;  // a bus strip: the alternative panel
    Paint(false);
    EXPECT_EQ(kYellow, At(170, 10));
    EXPECT_EQ(kWhite, At(190, 10));  // only the picture's own rectangle
}

TEST_F(SkinDrawTest, SectionPanelsSkipTheBandsOfHiddenRows) {
    // A head panel of six 10-pixel bands in six colours and a 20-pixel rest.
    static const COLORREF bands[7] = {kRed, kGreen, kBlue, kYellow, kGrey, kMagenta, RGB(1, 2, 3)};
    WriteBmp("bands.bmp", 30, 80, [](int, int y) { return bands[std::min(6, y / 10)]; });
    // The section lives on the stack and is linked into root by hand, so root, parent and id are
    // set here before it joins the child list.
    SctrlControl head{};
    SctrlInitControl(&head, SctrlSection, 0, 0, 30, 80);
    head.root = &root;
    head.parent = &root;
    SctrlSetId(&head, kGroupHead, -1, 0);
    ListPushBack(&root.childList, AsNode(&head), &root.childCount);
    SctrlSetBitmap(&head, 0, "bands.bmp");
    root.backgroundKind = 4;
    // Matches the 10-pixel bands of the picture, so one hidden row takes away exactly one band.
    for (int32_t& h : root.rowHeights) h = 10;
    root.rootFlags = 0x2 | 0x2000;  // aux and eq rows hidden
    Paint();
    EXPECT_EQ(kRed, At(5, 5));
    EXPECT_EQ(kBlue, At(5, 15));      // the aux band (green) skipped
    EXPECT_EQ(kYellow, At(5, 25));
    EXPECT_EQ(kGrey, At(5, 35));
    EXPECT_EQ(RGB(1, 2, 3), At(5, 45));  // eq (magenta) skipped: the rest follows
    // The last row drawn: four visible bands of 10 plus the rest of 20 make 60 rows, 0 to 59, out
    // of a panel of 80.
    EXPECT_EQ(RGB(1, 2, 3), At(5, 59));
    Save("skin_bands");
    EXPECT_EQ(kWhite, At(5, 60));
    // Freed before the local variable goes out of scope; TearDown frees root later, and root's
    // child list must not lead to a dead object by then.
    SctrlFree(&head);
}

TEST_F(SkinDrawTest, StripPlacesShowBusTracksWithTheAlternativePanel) {
    static ProjektInfo pi{};
    static SampleInfo tracks[4]{};
    ListInit(&pi.pi_Tracks, nullptr);
    for (SampleInfo& si : tracks) {
        // The tracks are static and would keep their kinds and list links if the test ran twice in
        // one process, so each is cleared before it is linked.
        si = SampleInfo{};
        ListPushBack(&pi.pi_Tracks, AsNode(&si), nullptr);
    }
    tracks[1].si_StripGroup.sg_Kind = 2;  // a submix bus beside a plain track
    tracks[2].si_StripGroup.sg_Kind = 4;  // a pair of two aux busses
    tracks[3].si_StripGroup.sg_Kind = 4;
    root.project = &pi;
    root.projectSource = 1;
    root.backgroundKind = 4;
    root.headWidth = 20;
    // The width of a place for two tracks: track 0 covers x 20 to 49, track 1 covers 50 to 79, and
    // the pair of tracks 2 and 3 covers 80 to 139.
    root.trackWidth = 60;
    root.visibleStrips = 4;
    SctrlControl section{};
    SctrlInitControl(&section, SctrlStripContainer, 20, 0, 120, 100);
    section.root = &root;
    section.parent = &root;
    SctrlSetId(&section, kGroupTracks, -1, 0);
    ListPushBack(&root.childList, AsNode(&section), &root.childCount);
    SctrlSetBitmap(&section, 0, "panel.bmp");
    SctrlSetBitmap(&section, 3, "lit.bmp");
    // The part of each 200-pixel panel that is used, as wide as one pair place.
    section.bitmapRects[0] = section.bitmapRects[3] = SctrlRect{0, 0, 60, 100};
    Paint();
    Save("skin_bus_strips");
    EXPECT_EQ(kGrey, At(25, 50));     // track 0
    EXPECT_EQ(kYellow, At(75, 50));   // track 1, the right half
    EXPECT_EQ(kYellow, At(90, 50));   // the bus pair, whole
    EXPECT_EQ(kYellow, At(135, 50));
    SctrlFree(&section);
}

TEST_F(SkinDrawTest, EmptyStripPlacesAfterTheLastTrack) {
    WriteBmp("empty.bmp", 60, 20, [](int, int) { return kBlue; });
    WriteBmp("halfempty.bmp", 30, 20, [](int, int) { return kRed; });
    SctrlControl section{};
    SctrlInitControl(&section, SctrlStripContainer, 20, 0, 240, 100);
    section.root = &root;
    section.parent = &root;
    SctrlSetId(&section, kGroupTracks, -1, 0);
    ListPushBack(&root.childList, AsNode(&section), &root.childCount);
    SctrlSetBitmap(&section, 1, "empty.bmp");
    SctrlSetBitmap(&section, 2, "halfempty.bmp");
    root.headWidth = 20;
    root.trackWidth = 60;
    root.visibleStrips = 8;  // four pair places
    root.stripCount = 3;     // one pair and a half
    Paint();
    Save("skin_empty_places");
    EXPECT_EQ(kWhite, At(30, 10));   // the first pair holds tracks
    EXPECT_EQ(kRed, At(90, 10));     // after track 3: the half place
    // Places are 60 wide from x = 20, so the third starts at 140 and the fourth at 200; neither
    // holds a track.
    EXPECT_EQ(kBlue, At(150, 10));
    EXPECT_EQ(kBlue, At(230, 10));
    root.stripCount = 8;  // no room left: nothing drawn
    // Blanked by hand, so that blue left from the first Paint cannot pass for a newly drawn place.
    ui::PatBlt(paint, 0, 0, 400, 300, WHITENESS);
    Paint();
    EXPECT_EQ(kWhite, At(150, 10));
    SctrlFree(&section);
}

TEST_F(SkinDrawTest, TransparencyOnlyAtFullSize) {
    SctrlBitmap* keyed = SctrlGetBitmap(&cache, "keyed.bmp", 0);
    ASSERT_NE(nullptr, keyed);
    // The picture is changed inside the cache, so both draws below use the same keyed bitmap and
    // differ only in zoom.
    SctrlSetBitmapTransparency(keyed, -1);
    EXPECT_EQ(kSctrlBitmapTransparent, keyed->bitmapKind);
    SctrlDrawBitmap(keyed, paint, 0, 0, nullptr, 0);
    EXPECT_EQ(kWhite, At(1, 1));  // keyed out: the surface shows
    EXPECT_EQ(kGreen, At(10, 5));
    SctrlSetDrawZoom(0.5, 0.5);
    // The zoom applies to position and size alike: (100, 100) lands at (50, 50), and the 4-column,
    // 2-row border shrinks to 2 columns and 1 row.
    SctrlDrawBitmap(keyed, paint, 100, 100, nullptr, 0);
    Save("skin_transparent_half");
    EXPECT_EQ(kMagenta, At(50, 50));  // scaled: no transparency
    EXPECT_EQ(kGreen, At(57, 53));
    EXPECT_EQ(kWhite, At(60, 55));    // 20 x 10 at 0.5 ends at (60, 55)
    // Greyed at full size: the mean of the components.
    SctrlSetDrawZoom(1.0, 1.0);
    SctrlDrawBitmap(SctrlGetBitmap(&cache, "red.bmp", 0), paint, 200, 0, nullptr, kSctrlDrawGreyed);
    // (220 + 0 + 0) / 3 = 73, with the fraction dropped.
    EXPECT_EQ(RGB(73, 73, 73), At(205, 5));
}

TEST_F(SkinDrawTest, PartsWithANegativeCornerDrawNothingAndPartsBeyondAreCut) {
    SctrlBitmap* red = SctrlGetBitmap(&cache, "red.bmp", 0);
    // One negative coordinate rejects the whole part; it is not trimmed to the columns that do
    // exist.
    SctrlDrawBitmapPart(red, paint, 0, 0, RECT{-1, 0, 10, 10}, 0);
    EXPECT_EQ(kWhite, At(5, 5));
    // Asks for 50 x 30 pixels from column 10 on, but the bitmap is 20 x 10, so 10 x 10 pixels are
    // left to draw.
    SctrlDrawBitmapPart(red, paint, 0, 0, RECT{10, 0, 60, 30}, 0);
    EXPECT_EQ(kRed, At(9, 9));
    EXPECT_EQ(kWhite, At(10, 5));  // only the 10 columns the bitmap has
    EXPECT_EQ(kWhite, At(5, 10));
    SctrlSetDrawZoom(0.05, 1.0);  // scaled below 0.1: nothing
    SctrlDrawBitmapPart(red, paint, 100, 100, RECT{0, 0, 20, 10}, 0);
    EXPECT_EQ(kWhite, At(100, 105));
}

TEST_F(SkinDrawTest, FaderIsComposedWithItsHandleAtThePosition) {
    SctrlControl* f = SctrlCreateChild(&root, SctrlFader, 100, 50, 20, 200);
    f->backgroundMode = 0;
    SctrlSetBitmaps(f, "scale.bmp", "handle.bmp", nullptr);
    f->bitmapRects[1] = SctrlRect{0, 0, 20, 30};
    f->handleX = 0;
    f->position = 0.5;
    Paint();
    Save("skin_fader");
    // The handle travels over the scale's height less its own, 200 - 30 = 170 rows; position 0.5
    // puts its top 85 rows down.
    const int handleTop = 50 + (200 - 30) / 2;  // 135
    EXPECT_EQ(kBlue, At(110, handleTop - 1));
    EXPECT_EQ(kWhite, At(110, handleTop));
    EXPECT_EQ(kWhite, At(110, handleTop + 29));
    EXPECT_EQ(kBlue, At(110, handleTop + 30));
    // Disabled: the scale alone.
    f->style |= kSctrlStyleDisabled;
    Paint();
    EXPECT_EQ(kBlue, At(110, handleTop + 5));
    // Zoomed 2x the whole composition doubles.
    f->style &= ~uint32_t(kSctrlStyleDisabled);
    // Position 1.0 is the top of the travel. At zoom 0.5 the fader starts at (50, 25) and the
    // handle covers rows 25 to 39, so row 26 is handle and row 45 is scale.
    f->position = 1.0;
    SctrlSetDrawZoom(0.5, 0.5);
    Paint();
    EXPECT_EQ(kWhite, At(55, 26));
    EXPECT_EQ(kBlue, At(55, 45));
}

TEST_F(SkinDrawTest, ColourBarSliderFillsUpToItsLine) {
    SctrlControl* s = SctrlCreateChild(&root, SctrlSlider, 20, 20, 102, 10);
    s->backgroundMode = 0;
    s->colors[1] = int32_t(kRed);
    s->position = 0.5;
    Paint();
    Save("skin_bar");
    const int lineX = 20 + 1 + 100 / 2;  // 71
    EXPECT_EQ(kRed, At(30, 25));
    EXPECT_EQ(kRed, At(lineX - 1, 25));
    EXPECT_EQ(RGB(0x50, 0x50, 0x50), At(lineX, 25));  // at default: pen 12
    EXPECT_EQ(kWhite, At(lineX + 3, 25));
    s->position = 0.8;
    // The fill colour follows the state as button bitmaps do: state n takes colors[n + 1].
    s->colors[2] = int32_t(kGreen);  // state 1's colour
    s->buttonState = 1;
    Paint();
    EXPECT_EQ(kGreen, At(30, 25));
    EXPECT_EQ(RGB(0xdc, 0xdc, 0xdc), At(20 + 1 + 80, 25));  // away: pen 11
}

TEST_F(SkinDrawTest, KnobMarkTurnsOverThreeHundredDegrees) {
    SctrlControl* k = SctrlCreateChild(&root, SctrlKnob, 40, 40, 32, 32);
    k->backgroundMode = 0;
    SctrlSetBitmap(k, 1, "knob.bmp");
    // colors[1] is the mark's colour away from the default position, colors[4] its colour at the
    // default.
    k->colors[1] = int32_t(kRed);
    k->colors[4] = int32_t(kGreen);
    k->position = 0.0;  // at default: 240 degrees, down and left of the centre
    Paint();
    // At 240 degrees the mark points along (-0.5, 0.87) in screen terms, y downwards; (-3, +6)
    // from the centre lies close to that line.
    EXPECT_EQ(kGreen, At(40 + 16 - 3, 40 + 16 + 6));
    k->position = 1.0;  // away: -60 degrees, down and right
    Paint();
    Save("skin_knob");
    EXPECT_EQ(kRed, At(40 + 16 + 3, 40 + 16 + 6));
    // The spot of the first mark is grey again, so the second Paint drew the face anew before the
    // mark.
    EXPECT_EQ(kGrey, At(40 + 16 - 3, 40 + 16 + 6));
}

TEST_F(SkinDrawTest, VerticalMeterLitFromTheBottomWithAPeakMark) {
    SctrlControl* m = SctrlCreateChild(&root, SctrlPeakMeter, 300, 100, 10, 100);
    SctrlSetBitmaps(m, "meter_off.bmp", "meter_on.bmp", nullptr);
    m->meterFlags = 0x8 | 0x10;
    m->level = 0.5;
    m->peak = 0.8;
    // The meter covers rows 100 to 199. Level 0.5 lights 150 to 199; peak 0.8 puts a mark two rows
    // high at 120 and 121.
    Paint();
    Save("skin_meter");
    EXPECT_EQ(kGreen, At(305, 199));
    EXPECT_EQ(kGreen, At(305, 150));  // 50 lit rows
    EXPECT_EQ(kGrey, At(305, 149));
    EXPECT_EQ(kGrey, At(305, 122));
    EXPECT_EQ(kGreen, At(305, 121));  // the mark: upper edge 80 rows above the bottom
    EXPECT_EQ(kGreen, At(305, 120));
    EXPECT_EQ(kGrey, At(305, 119));
    EXPECT_EQ(50, m->litLength);
    // Incremental: a fall repaints only the rows it left.
    ui::SetPixel(paint, 305, 199, kRed);
    m->level = 0.3;
    m->peak = 0.8;
    SctrlDrawPeakMeter(m, paint, 1, 0);
    EXPECT_EQ(kRed, At(305, 199));
    EXPECT_EQ(kGrey, At(305, 160));
    EXPECT_EQ(kGreen, At(305, 170));
}

TEST_F(SkinDrawTest, FontEntriesScaleWithTheZoom) {
    // A negative height follows the zoom, a positive one is fixed: -11 at 1.2 gives 13.2, cut to
    // 13, while 14 stays 14. SctrlScaleFonts returns the zoom in thousandths.
    SctrlSetFontHeight(0, -11);
    SctrlSetFontHeight(1, 14);
    EXPECT_EQ(1200, SctrlScaleFonts(1.2));
    EXPECT_EQ(13, SctrlFontCellHeight(0));
    EXPECT_STREQ("ARIAL", SctrlFontFace(0));
    EXPECT_EQ(14, SctrlFontCellHeight(1));
    EXPECT_EQ(1000, SctrlScaleFonts(1.0));
    EXPECT_EQ(11, SctrlFontCellHeight(0));
    EXPECT_STREQ("SMALL FONTS", SctrlFontFace(0));
    EXPECT_NE(nullptr, SctrlFont(0));
}

TEST_F(SkinDrawTest, EveryKindOnOneRootWithFramesAndCaptions) {
    // Font heights belong to no control and are not reset by the fixture, so a test that draws
    // text sets them and scales again.
    SctrlSetFontHeight(0, -11);
    SctrlSetFontHeight(1, -11);
    SctrlScaleFonts(1.0);
    SctrlSetBitmap(&root, 0, "tile.bmp");
    root.backgroundKind = 1;
    root.rootFlags = kSctrlRootFocusFrames;
    SctrlControl* pic = SctrlCreateChild(&root, SctrlPicture, 10, 10, 60, 14);
    SctrlSetText(pic, "TRACK 1", 2, 1);
    pic->textColor = int32_t(kYellow);
    pic->style |= kSctrlStyleFrame;
    SctrlControl* b = SctrlCreateChild(&root, SctrlButton, 10, 40, 20, 10);
    SctrlSetBitmaps(b, nullptr, "red.bmp", "green.bmp");
    b->buttonStyle |= kSctrlButtonSunken;
    b->buttonState = 1;
    SctrlControl* f = SctrlCreateChild(&root, SctrlFader, 100, 20, 20, 200);
    f->backgroundMode = 0;
    SctrlSetBitmaps(f, "scale.bmp", "handle.bmp", nullptr);
    f->bitmapRects[1] = SctrlRect{0, 0, 20, 30};
    SctrlSetValueBox(f, 0, 200, 30, int32_t(kWhite));
    // Moves the value box down by two pixels, clear of the 200-pixel fader.
    f->valueBox[1] = 202;
    SctrlControl* k = SctrlCreateChild(&root, SctrlKnob, 150, 20, 32, 32);
    k->backgroundMode = 5;
    SctrlSetBitmap(k, 1, "knob.bmp");
    k->position = 0.7;
    k->secondPosition = 0.2;
    SctrlControl* s = SctrlCreateChild(&root, SctrlSlider, 150, 80, 80, 10);
    s->backgroundMode = 0;
    s->colors[1] = int32_t(kGreen);
    s->position = 0.3;
    SctrlControl* sb = SctrlCreateChild(&root, SctrlScrollBar, 10, 270, 300, 20);
    root.stripCount = 16;
    root.visibleStrips = 4;
    root.firstStrip = 4;
    SctrlControl* sd = SctrlCreateChild(&root, SctrlSurroundDisplay, 250, 20, 60, 60);
    sd->speakerX[0] = 0.0;
    sd->speakerY[0] = 1.0;
    sd->posX = 0.5;
    sd->posY = 0.5;
    SctrlControl* m = SctrlCreateChild(&root, SctrlPeakMeter, 330, 20, 10, 100);
    SctrlSetBitmaps(m, "meter_off.bmp", "meter_on.bmp", nullptr);
    m->meterFlags = 0x18;
    m->level = 0.6;
    root.focus = k;
    SctrlSetSelected(s, 1);
    Paint();
    Save("skin_all_kinds");
    // The scroll thumb: 8 pairs, 2 visible from pair 2: columns 75..149 of 298.
    EXPECT_EQ(298 * 2 / 8 + 1, sb->thumbStart);
    EXPECT_EQ(COLORREF(0xaaaaaa), At(10 + sb->thumbStart + 5, 280));
    EXPECT_EQ(kGreen, At(15, 45));                       // button state 1
    EXPECT_EQ(RGB(0x50, 0x50, 0x50), At(150, 30));       // focus frame (pen 10)
    EXPECT_EQ(RGB(0x78, 0x78, 0xc8), At(150 + 40, 80));  // selected frame (pen 7)
    // The dot's x is counted from the left edge and its y from the bottom, which gives (279, 49).
    EXPECT_EQ(COLORREF(0x3232ff), At(250 + 1 + 28, 20 + 58 - 28 - 1));  // position dot
    EXPECT_STREQ("1.00", f->valueText);
    // Zoomed 2x the same tree, for review.
    SctrlSetDrawZoom(2.0, 2.0);
    ui::DC* big = ui::test::CreateSurfaceDC(800, 600);
    root.paintDc = big;
    Paint();
    ui::WritePng((std::string(kortest::ArtifactsDir()) + "/skin_all_kinds_x2.png").c_str(), big, nullptr);
    // The button's pixel (15, 45) from the first pass, doubled.
    EXPECT_EQ(kGreen, ui::GetPixel(big, 30, 90));
    // The fixture's surface goes back into root before the large one is deleted, so root is not
    // left with a dead DC.
    root.paintDc = paint;
    ui::test::DeleteSurfaceDC(big);
}

TEST_F(SkinDrawTest, SavedBackgroundIsComposedOnceAndTakenAgainWhenStale) {
    SctrlSetBitmap(&root, 0, "lit.bmp");
    SctrlControl* k = SctrlCreateChild(&root, SctrlKnob, 40, 40, 20, 10);
    k->backgroundMode = 2;
    SctrlSetBitmap(k, 1, "keyed.bmp");
    SctrlSetBitmapTransparency(k->bitmaps[1], -1);
    k->radius = 0;  // no mark over the face
    Paint(false);
    // Slot 7 was empty until the Paint: the control fills it with the background it composed for
    // itself.
    ASSERT_NE(nullptr, k->bitmaps[7]);
    EXPECT_EQ(kSctrlBitmapDevice, k->bitmaps[7]->bitmapKind);
    EXPECT_EQ(kYellow, At(41, 41));  // the window's background through the keyed border
    EXPECT_EQ(kGreen, At(50, 45));
    SctrlSetBitmap(&root, 0, "panel.bmp");
    // Counted after panel.bmp was loaded, so later changes of the count come from the saved
    // background alone.
    const int32_t nodes = cache.count;
    Paint(false);
    EXPECT_EQ(kYellow, At(41, 41));  // the saved one, not composed again
    EXPECT_EQ(nodes, cache.count);
    k->state |= kSctrlStateStale;
    Paint(false);
    EXPECT_EQ(kGrey, At(41, 41));
    EXPECT_FALSE(k->state & kSctrlStateStale);
    EXPECT_EQ(nodes, cache.count);  // the old saved background went back to the cache
    SctrlFree(k);
    // Only the saved background leaves the cache; keyed.bmp, loaded from a file, stays there
    // although its control is gone.
    EXPECT_EQ(nodes - 1, cache.count);
}

TEST_F(SkinDrawTest, FaderMarkerIsAndedAtTheSecondPosition) {
    SctrlControl* f = SctrlCreateChild(&root, SctrlFader, 100, 0, 20, 200);
    f->backgroundMode = 0;
    f->handleExtraWidth = 0;
    SctrlSetBitmaps(f, "scale.bmp", "handle.bmp", nullptr);
    f->bitmapRects[1] = SctrlRect{0, 0, 20, 30};
    f->handleX = 0;
    f->position = 1.0;
    SctrlSetMarkerBitmap(f, "red.bmp");
    ASSERT_NE(nullptr, f->markerBitmap);
    EXPECT_EQ(kSctrlBitmapAnd, f->markerBitmap->bitmapKind);
    // The marker is kept in a field of its own and does not take slot 7, which is for the saved
    // background.
    EXPECT_EQ(nullptr, f->bitmaps[7]);
    f->secondPosition = 0.0;  // at the bottom of the travel: y 170
    Paint();
    // Blue (0, 0, 200) and red (220, 0, 0) share no bits, so the AND gives black. The marker is 10
    // rows high, 170 to 179, which leaves row 185 blue.
    EXPECT_EQ(RGB(0, 0, 0), At(105, 175));  // blue AND red
    EXPECT_EQ(kBlue, At(105, 185));
    EXPECT_EQ(kWhite, At(105, 10));         // the handle at the top
}

TEST_F(SkinDrawTest, ValueBoxTextGoesOverItsSavedBackground) {
    SctrlSetFontHeight(1, -11);
    SctrlScaleFonts(1.0);
    SctrlSetBitmap(&root, 0, "panel.bmp");
    SctrlControl* k = SctrlCreateChild(&root, SctrlKnob, 40, 40, 32, 32);
    k->backgroundMode = 1;
    SctrlSetBitmap(k, 1, "knob.bmp");
    SctrlSetValueBox(k, 0, 34, 32, int32_t(kYellow));
    k->position = 0.88;
    Paint();
    ASSERT_NE(nullptr, k->valueSave);
    EXPECT_EQ(kSctrlBitmapDevice, k->valueSave->bitmapKind);
    // A second text over the box without the window background: the old text is gone,
    // so the box looks as if drawn fresh.
    k->position = 0.11;
    Paint(false);
    std::vector<COLORREF> over;
    // The value box on the surface: it starts 34 rows below the knob's top at 40, is 32 columns
    // wide, and the 11 rows read match the font height.
    for (int y = 74; y < 85; ++y)
        for (int x = 40; x < 72; ++x) over.push_back(At(x, y));
    Paint();
    std::vector<COLORREF> fresh;
    for (int y = 74; y < 85; ++y)
        for (int x = 40; x < 72; ++x) fresh.push_back(At(x, y));
    EXPECT_TRUE(over == fresh);
    // Two boxes without text would be equal as well; this makes sure that the text was drawn.
    EXPECT_NE(std::count(fresh.begin(), fresh.end(), kYellow), 0);
}

TEST_F(SkinDrawTest, RedrawAsksTheWindowOnlyForVisibleControls) {
    SctrlControl* k = SctrlCreateChild(&root, SctrlKnob, 40, 40, 32, 32);
    SctrlRedraw(k);  // no window: nothing, no crash
    k->style |= kSctrlStyleRepaintBack;
    SctrlRedrawSelected(k);
    // Paint, which also sets this flag, is not called in this test. The request comes from the
    // redraw of a control with the repaint-back style.
    EXPECT_EQ(1, root.needBackground);
}

}  // namespace
