// The project window drawn off-screen: pane and row layout, waveform columns from sample
// data and from overview levels, ruler ticks, the marked range by inversion and its partial
// redraw, the caption, and the rules of tick spacing and label scoring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/services/AppService.h"
#include "core/SampleFixture.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Overview.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"
#include "platform/ui/Document.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Png.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "support/Services.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/Rulers.h"
#include "view/TitleDisplay.h"
#include "view/TrackHeader.h"
#include "view/TrackPainter.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"
#include "support/TestPaths.h"

namespace {

// COLORREF keeps blue in the high byte and red in the low one, so 0x41B5F3 is red 0xF3, green
// 0xB5, blue 0x41. The pixel checks compare against these values exactly, so they hold only while
// the colours that SetUp restores draw the waves and ruler ticks in them.
constexpr COLORREF kWave = 0x41B5F3;
constexpr COLORREF kGrid = 0x202020;
constexpr COLORREF kBlack = 0x000000;

// Creates the folder before returning the path, so that the picture writer can open the file at
// once. The pictures are for looking at; no check reads one back.
std::string Artifact(const char* name) {
    std::string dir = kortest::ArtifactsDir();
    plat::CreateFolders(dir.c_str());
    return dir + "/" + name;
}

// Carries the project pointer from the fixture to the DocumentProjekt hook. It does not own the
// project: TearDown deletes it.
class TestDoc : public ui::Document {
public:
    ProjektInfo* pi = nullptr;
};

// A bare project record whose tracks are fixture samples, shown in a real view window.
class ProjectWindowTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the sample fixture and the document and
    // destroyed after them.
    kortest::ServiceScope services_;
    // Skin, colours, view settings and draw modes are global, so each is put into a known state
    // here; a test that wants a skin or other modes sets them after this and before Show.
    void SetUp() override {
        ResetVipSkin("/nonexistent/");
        ViewColours = ViewColourScheme{};
        ViewSettings = ViewSettingsRecord{};
        // The cast is unchecked: every document that reaches this hook during a test has to be a
        // TestDoc.
        svc::app::Patch().DocumentProjekt = [](ui::Document* d) { return static_cast<TestDoc*>(d)->pi; };
        // Filled columns only: no outline over the rows the checks read.
        SetDrawModeWords(0, kDmDrawSamples | kDmSeparateStereo, 0, 200);
        // New mode words are confirmed after every change in these tests, before anything is laid
        // out or drawn with them.
        ConfirmDrawModes();
    }
    // The window goes first, while the project it shows still exists. The project follows, after
    // its tracks are unlinked and its view state is dropped.
    void TearDown() override {
        if (view) {
            view->Destroy();
            delete view;
        }
        if (pi) {
            // Only unlinks: the samples were made by fx, so they are not deleted here. The loop
            // ends when the list gives back null.
            while (ListTakeFirst(&pi->pi_Tracks, nullptr)) {
            }
            // The view state is looked up by the project's address, so it has to go while that
            // address still belongs to this project.
            ForgetViewState(pi);
            delete pi;
        }
        // The same words TrackRowsTest leaves behind, so the next test finds one state whichever
        // of them ran before it.
        SetDrawModeWords(0, 0x05063653, 6, 200);
        ConfirmDrawModes();
    }

    // Call once per test, before AddTrack and Show. The braces zero the record, so only the fields
    // that must differ from zero are set, and the three lists must be initialised before anything
    // is pushed to them. The length is in frames; AddTrack multiplies it by the channel count.
    void MakeProject(int32_t kind, int32_t length) {
        pi = new ProjektInfo{};
        ListInit(&pi->pi_Tracks, nullptr);
        ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
        ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
        pi->pi_Kind = kind;
        pi->pi_Rate = 44100;
        pi->pi_Length = length;
        pi->pi_Displays = 1;
        pi->pi_TimeUnit = kTuSamples;
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "song.wav");
    }
    // Uses pi_Mode as the track counter: it starts at 0, gives the new track its index and then
    // grows, so two calls give indices 0 and 1 and leave 2. Track() finds tracks by that index.
    // The product is formed in 64 bits so that long stereo samples cannot overflow.
    SampleInfo* AddTrack(int32_t bits, int32_t channels) {
        SampleInfo* si = fx.MakeRamSample(bits, channels, int64_t(pi->pi_Length) * channels);
        si_TrackIndex(si) = pi->pi_Mode;
        ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
        ++pi->pi_Mode;
        return si;
    }
    // Writes from the first value on, in the sample's own order, so stereo data must come
    // interleaved as left, right, left, right. Values are on the 16-bit scale, such as 30000, not
    // in the range -1 to 1. The vector must not hold more values than the sample.
    static void Fill(SampleInfo* si, const std::vector<float>& v) {
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
        for (float x : v) WriteSampleFwd(vp, x);
        FreeVPointer(vp, __FILE__, __LINE__);
    }
    // Opens the window and paints it once. The document must know its project before AddView,
    // because the view reaches the project through it, and pi_Window must be set before the first
    // paint. A failed ASSERT here leaves only this helper; the calling test goes on.
    void Show(int32_t width, int32_t height) {
        InitProjectView(pi);
        view = new CKor4View;
        doc.pi = pi;
        // The document is a member of the fixture, not a heap object, so it must not delete itself
        // when its last view goes.
        doc.autoDelete = false;
        ASSERT_TRUE(view->Create("", WS_VISIBLE, RECT{0, 0, width, height}, nullptr));
        doc.AddView(view);
        pi->pi_Window = view->Handle();
        Paint();
    }
    // UpdateWindow paints at once instead of waiting for the message loop; pumping the messages
    // then handles whatever the paint has posted, so the pixels are final when a check reads them.
    void Paint() {
        view->Invalidate(true);
        view->UpdateWindow();
        ui::PumpPendingMessages();
    }
    COLORREF Pixel(int32_t x, int32_t y) {
        ui::DC* dc = ui::GetDC(view->Handle());
        const COLORREF c = ui::GetPixel(dc, x, y);
        ui::ReleaseDC(view->Handle(), dc);
        return c;
    }
    // Sets the shown span of every track in pane 0 only. Call it after Show, and Paint afterwards,
    // since nothing is redrawn here.
    void SetVisible(int32_t start, int32_t end) {
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            PaneView& v = FromNode<SampleInfo>(t)->si_Panes[0];
            v.pv_VisibleStart = start;
            v.pv_VisibleEnd = end;
        }
    }
    SampleInfo* Track(int32_t i) { return TrackOfIndex(pi, i); }

    // Rows as the painter maps them: zero line, then a value's row.
    static int32_t Row(const PaneView& v, double value) {
        // Larger values lie at smaller y. The zero line is truncated and the value's offset
        // rounded, as two separate steps; joining them could move a row by one. For top 0, height
        // 98 and the range -32768 to 32767, the zero line is trunc(48.999) = 48, and value 16000
        // lies round(23.93) = 24 rows higher, on row 24.
        const double range = double(v.pv_UpperValue) - v.pv_LowerValue;
        const int32_t y0 = v.pv_Top + int32_t(std::trunc(v.pv_Height * v.pv_UpperValue / range));
        return int32_t(y0 - std::lround(value * v.pv_Height / range));
    }
    // The position column i of a pane reads up to.
    static int64_t ColumnPos(int64_t s, int64_t e, int32_t width, int32_t i) {
        // The divisor is the width plus one. For samples 100 to 180 over 801 columns, column 5
        // gives 0.499 and stays at 100, while column 6 gives 0.599 and moves on to 101.
        return s + std::llround(double(i) * double(e - s) / double(width + 1));
    }

    kortest::SampleFixture fx;
    TestDoc doc;
    CKor4View* view = nullptr;
    ProjektInfo* pi = nullptr;
};

TEST(TrackRowsTest, InnerHeightWithAndWithoutBorder) {
    SetDrawModeWords(0, kDmShowBorder, 0, 200);
    ConfirmDrawModes();
    ProjektInfo p{};
    // The pairs sit on both sides of the steps: 21 loses 6 pixels but 20 only 4, and 9 loses 4 but
    // 8 only 3. A row of one pixel keeps that pixel, so the inner height does not reach zero.
    const std::pair<int32_t, int32_t> border[] = {{30, 24}, {21, 15}, {20, 16}, {9, 5}, {8, 5}, {3, 1}, {1, 1}};
    for (auto [row, inner] : border) EXPECT_EQ(TrackInnerHeight(&p, row), inner) << row;
    SetDrawModeWords(0, 0, 0, 200);
    ConfirmDrawModes();
    // Without a border the loss is 2 pixels, so 96 gives 94; a row of 2 gives 1 and not 0.
    EXPECT_EQ(TrackInnerHeight(&p, 96), 94);
    EXPECT_EQ(TrackInnerHeight(&p, 2), 1);
    // This test runs without the fixture, so no TearDown puts the mode words back for it.
    SetDrawModeWords(0, 0x05063653, 6, 200);
    ConfirmDrawModes();
}

TEST_F(ProjectWindowTest, RowsShareThePaneAndFoldedBussesKeepFivePixels) {
    MakeProject(kProjektVip, 1000);
    for (int i = 0; i < 4; ++i) AddTrack(16, 1);
    InitProjectView(pi);
    ASSERT_EQ(LayoutPaneRows(pi, 0, RECT{0, 0, 1000, 400}, 0), 1);
    // L = (1 + 4 * 32768) / 4; E = 100; rows trunc(32768 / L * 100) = 99.
    const int32_t tops[] = {0, 99, 198, 297}, heights[] = {98, 98, 98, 101};
    // Rows advance by 99 and each height is one less, 98. The last track also takes what
    // truncation left over: from 297 to 400 there are 103 pixels, of which 101 are its height.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Top, tops[i]) << i;
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Height, heights[i]) << i;
        // A pane's width counts both edge columns, so 1000 pixels give 1001. The column checks in
        // the other tests build on this extra one.
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Width, 1001);
    }
    Track(1)->si_StripGroup.sg_Kind = 2;
    Track(2)->si_StripGroup.sg_Kind = 4;
    // Same rectangle, now with the last argument 1: the tracks of kinds 2 and 4 advance by 5
    // pixels each (198, 203, 208) with an inner height of 1, and the other two grow from about 98
    // to 197.
    ASSERT_EQ(LayoutPaneRows(pi, 0, RECT{0, 0, 1000, 400}, 1), 1);
    const int32_t foldedTops[] = {0, 198, 203, 208}, foldedHeights[] = {197, 1, 1, 197};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Top, foldedTops[i]) << i;
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Height, foldedHeights[i]) << i;
    }
    pi->pi_VisibleStartChannels[0] = 2;
    pi->pi_VisibleEndChannels[0] = 2;  // an unset span shows all tracks
    EXPECT_EQ(LayoutPaneRows(pi, 0, RECT{0, 0, 1000, 400}, 0), 1);
}

TEST_F(ProjectWindowTest, ThreePanesSplitTheClientAndShareTheMiddleColumn) {
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    // Must be set before Show, which lays out the panes; MakeProject asks for one.
    pi->pi_Displays = 3;
    Show(800, 400);
    // 2 pixels above the rulers, 20-pixel rulers, split at 50 % of the remaining 398.
    const RECT expect[3] = {{0, 22, 800, 201}, {0, 221, 400, 400}, {400, 221, 800, 400}};
    // Half of 398 is 199, so the upper part ends at 2 + 199 = 201 and its pane starts below its
    // ruler at 22. The lower rulers take 201 to 221. With a single track, the track's top is the
    // pane's top in all three.
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(view->paneRect[p].left, expect[p].left) << p;
        EXPECT_EQ(view->paneRect[p].top, expect[p].top) << p;
        EXPECT_EQ(view->paneRect[p].right, expect[p].right) << p;
        EXPECT_EQ(view->paneRect[p].bottom, expect[p].bottom) << p;
        EXPECT_EQ(Track(0)->si_Panes[p].pv_Top, expect[p].top) << p;
    }
    ui::WriteWindowPng(Artifact("project_three_panes.png").c_str(), view->Handle());
}

TEST_F(ProjectWindowTest, SampleLevelZoomDrawsBlocksFromTheZeroLine) {
    MakeProject(kProjektWave, 1000);
    SampleInfo* si = AddTrack(16, 1);
    std::vector<float> v(1000);
    // 7919 leaves 2 when divided by 29, so neighbouring samples always differ: 100, 101 and 102
    // become 12000, 14000 and -13000. That makes each sample a block of its own, with values from
    // -14000 to 14000.
    for (int k = 0; k < 1000; ++k) v[k] = float(((k * 7919) % 29) * 1000 - 14000);
    Fill(si, v);
    Show(800, 300);
    SetVisible(100, 180);
    Paint();
    ui::WriteWindowPng(Artifact("project_sample_zoom.png").c_str(), view->Handle());
    const PaneView& pv = si->si_Panes[0];
    const int32_t zero = Row(pv, 0);
    int checked = 0;
    for (int32_t i = 5; i < 780; i += 37) {
        // A column in the middle of a sample's block (its neighbours read the same sample).
        const int64_t pos = ColumnPos(100, 180, pv.pv_Width, i);
        if (ColumnPos(100, 180, pv.pv_Width, i - 1) != pos || ColumnPos(100, 180, pv.pv_Width, i + 1) != pos) continue;
        const float value = v[size_t(pos)];
        // The values are multiples of 1000, so this drops -1000, 0 and 1000, whose blocks are too
        // flat to tell the peak, the middle and the zero line apart.
        if (std::fabs(value) < 2000) continue;
        const int32_t peak = Row(pv, value);
        const int32_t x = pv.pv_Left + i;
        EXPECT_EQ(Pixel(x, peak), kWave) << "x " << x << " value " << value;
        EXPECT_EQ(Pixel(x, (peak + zero) / 2), kWave) << x;
        // Looks two rows past the peak, away from the zero line, which leaves one row of slack for
        // rounding.
        EXPECT_NE(Pixel(x, value > 0 ? peak - 2 : peak + 2), kWave) << x;
        ++checked;
    }
    // The loop skips columns, so without this count the test could pass having compared nothing.
    EXPECT_GT(checked, 5);
    // Each new sample block starts after a background line.
    for (int32_t i = 2; i < 700; ++i) {
        // Finds the first column whose right neighbour reads another sample; with 801 columns that
        // is column 5, still at sample 100 while column 6 is at 101. The break ends the search
        // after this one boundary.
        if (ColumnPos(100, 180, pv.pv_Width, i) == ColumnPos(100, 180, pv.pv_Width, i + 1)) continue;
        EXPECT_EQ(Pixel(pv.pv_Left + i, zero + 1), ViewColours.cs_WaveBackground) << i;
        EXPECT_EQ(Pixel(pv.pv_Left + i, Row(pv, 16000)), ViewColours.cs_WaveBackground) << i;
        break;
    }
}

TEST_F(ProjectWindowTest, OverviewZoomDrawsPeaksFromOverviewData) {
    // One overview value stands for 128 samples, so 512000 samples need exactly 4000 values.
    constexpr int32_t kLength = 128 * 4000;
    MakeProject(kProjektWave, kLength);
    SampleInfo* si = AddTrack(16, 1);
    SampleInfo* ov = fx.AttachRamOverview(si);
    // Sample data at full scale; the overview alone tells which level was drawn.
    Fill(si, std::vector<float>(size_t(kLength), 30000.0f));
    std::vector<float> peaks(4000);
    // Peaks run from 2000 to 21600, all below the 30000 of the samples, so a column drawn from the
    // samples would overshoot the expected row and fail.
    for (int k = 0; k < 4000; ++k) peaks[k] = float(2000 + (k * 37 % 50) * 400);
    Fill(ov, peaks);
    Show(800, 300);
    ui::WriteWindowPng(Artifact("project_overview_zoom.png").c_str(), view->Handle());
    const PaneView& pv = si->si_Panes[0];
    // Makes sure a column covers more than 128 samples; at 801 columns it is about 639. Below that
    // limit the overview would not be the source of the picture.
    ASSERT_LT(int64_t(pv.pv_Width) * 128, int64_t(kLength));
    int checked = 0;
    for (int32_t i = 3; i < 790; i += 31) {
        // A column takes the largest of the values from the previous column's position up to its
        // own. With 801 columns, column 3 covers values 10 to 14, which are 10000, 4800, 19600,
        // 14400 and 9200, so its peak is 19600.
        const int64_t a = ColumnPos(0, 4000, pv.pv_Width, i - 1), b = ColumnPos(0, 4000, pv.pv_Width, i);
        float m = 0;
        for (int64_t k = a; k < b; ++k) m = std::max(m, peaks[size_t(k)]);
        const int32_t x = pv.pv_Left + i;
        EXPECT_EQ(Pixel(x, Row(pv, m)), kWave) << x;
        // The overview holds positive peaks only, yet the column must reach equally far below the
        // zero line.
        EXPECT_EQ(Pixel(x, Row(pv, -m)), kWave) << x;
        EXPECT_NE(Pixel(x, Row(pv, m) - 2), kWave) << x;
        EXPECT_NE(Pixel(x, Row(pv, -m) + 2), kWave) << x;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST_F(ProjectWindowTest, OverviewTakesOverAbove128ValuesPerColumn) {
    // Long enough for the wider case: 801 columns of 129 values need 103329 of the 143360 samples.
    constexpr int32_t kLength = 140 * 1024;
    MakeProject(kProjektWave, kLength);
    SampleInfo* si = AddTrack(16, 1);
    SampleInfo* ov = fx.AttachRamOverview(si);
    Fill(si, std::vector<float>(size_t(kLength), 30000.0f));
    Fill(ov, std::vector<float>(size_t(kLength / 128), 6000.0f));
    Show(800, 300);
    // Read once, before the loop, so that both spans are exact multiples of the same width.
    const int32_t width = si->si_Panes[0].pv_Width;
    struct Case {
        int32_t valuesPerColumn;
        float drawn;
    } cases[] = {{127, 30000.0f}, {129, 6000.0f}};
    // The two cases lie just below and just above 128 values per column. Samples hold 30000 and
    // the overview 6000, so the height of the column tells which of them was drawn.
    for (const Case& c : cases) {
        SetVisible(0, width * c.valuesPerColumn);
        Paint();
        const PaneView& pv = si->si_Panes[0];
        const int32_t x = pv.pv_Left + width / 2;
        EXPECT_EQ(Pixel(x, Row(pv, c.drawn)), kWave) << c.valuesPerColumn;
        EXPECT_NE(Pixel(x, Row(pv, c.drawn) - 3), kWave) << c.valuesPerColumn;
    }
}

TEST_F(ProjectWindowTest, SeparateStereoDrawsLeftAboveRightBelow) {
    MakeProject(kProjektWave, 20000);
    SampleInfo* si = AddTrack(16, 2);
    std::vector<float> v(40000);
    // Constant, different levels of opposite sign in the two channels, so that swapped channels or
    // a wrong half would show at once.
    for (size_t k = 0; k < v.size(); k += 2) v[k] = 20000.0f, v[k + 1] = -10000.0f;
    Fill(si, v);
    Show(800, 300);
    ui::WriteWindowPng(Artifact("project_stereo.png").c_str(), view->Handle());
    // A copy of the pane with half its height, so that Row maps values as for the left channel
    // alone. The copy moved down by the same half serves the right channel.
    PaneView half = si->si_Panes[0];
    half.pv_Height /= 2;
    const int32_t x = half.pv_Left + 400;
    EXPECT_EQ(Pixel(x, Row(half, 20000)), kWave);
    EXPECT_NE(Pixel(x, Row(half, 20000) - 2), kWave);
    EXPECT_NE(Pixel(x, Row(half, -2000)), kWave);  // the left channel never goes below zero
    PaneView lower = half;
    lower.pv_Top += si->si_Panes[0].pv_Height / 2;
    EXPECT_EQ(Pixel(x, Row(lower, -10000)), kWave);
    EXPECT_NE(Pixel(x, Row(lower, -10000) + 2), kWave);
    EXPECT_NE(Pixel(x, Row(lower, 2000)), kWave);
}

TEST_F(ProjectWindowTest, RulerTicksSitAtTheSpacingOfTheUnit) {
    MakeProject(kProjektWave, 441000);
    AddTrack(16, 1);
    Show(800, 300);
    SetVisible(12345, 112345);
    Paint();
    ui::WriteWindowPng(Artifact("project_ruler.png").c_str(), view->Handle());
    const PaneView& pv = Track(0)->si_Panes[0];
    const double span = 100000;
    double h = 0;
    // Spacing is asked for about 150 pixels: 100000 samples over 801 columns make 18726 samples,
    // and the step rule brings that down to 10000.
    ASSERT_EQ(ComputeTickSpacing(pi, span * 150 / pv.pv_Width, &h), 1);
    EXPECT_EQ(h, double(NiceTickStep(int64_t(span * 150 / pv.pv_Width))));
    // First tick at or after the left edge: 12345 / 10000 truncates to 1, and 10000 lies before
    // the edge, so the first tick is 20000. The 0.1 lets a position that falls a hair short of the
    // edge still count, and the loop and the pixel positions use the same offset.
    double p = h * std::trunc(12345 / h);
    if (p + 0.1 < 12345) p += h;
    // Four rows above the pane, inside the ruler.
    const int32_t row = pv.pv_Top - 4;
    int ticks = 0;
    for (; p + 0.1 < 112345; p += h) {
        const int32_t x = pv.pv_Left + int32_t(std::lround((p + 0.1 - 12345) * pv.pv_Width / span));
        // The neighbouring column is accepted too, since rounding may move a tick by one pixel.
        EXPECT_TRUE(Pixel(x, row) == kGrid || Pixel(x + 1, row) == kGrid) << "tick at " << p << " x " << x;
        const int32_t between = pv.pv_Left + int32_t(std::lround((p + 0.1 + h / 2 - 12345) * pv.pv_Width / span));
        // Leaves out midpoints at or beyond the last columns of the pane.
        if (between < pv.pv_Left + pv.pv_Width - 2) {
            EXPECT_NE(Pixel(between, row), kGrid) << between;
        }
        ++ticks;
    }
    EXPECT_GT(ticks, 5);
    // Labels: at least 80 pixels apart after the first; from the third on at the step of the first two.
    const RulerLabelRecord& l = LastRulerLabels;
    // An ASSERT, because the loop below reads entries 1 and 2 even for the first comparison.
    ASSERT_GE(l.rl_Count, 3);
    for (int i = 2; i < l.rl_Count; ++i) {
        EXPECT_GE(l.rl_X[i] - l.rl_X[i - 1], 80);
        EXPECT_NEAR(l.rl_Position[i] - l.rl_Position[i - 1], l.rl_Position[2] - l.rl_Position[1], 1e-6);
    }
    pi->pi_Displays = 1;
}

TEST_F(ProjectWindowTest, MarkedRangeIsInvertedAndChangesRedrawOnlyTheDifference) {
    MakeProject(kProjektWave, 44100);
    SampleInfo* si = AddTrack(16, 1);
    std::vector<float> v(44100);
    for (int k = 0; k < 44100; ++k) v[k] = float(20000.0 * std::sin(k / 300.0));
    Fill(si, v);
    Show(800, 300);
    const PaneView& pv = si->si_Panes[0];
    // The first two columns will lie inside the range and the third outside it. The rows pass
    // through the background near the top, the zero line and the height of value 10000.
    const int32_t xs[] = {pv.pv_Left + 200, pv.pv_Left + 300, pv.pv_Left + 500};
    const int32_t ys[] = {pv.pv_Top + 5, Row(pv, 0), Row(pv, 10000)};
    // Colours before any marking; every later check compares with these.
    COLORREF plain[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) plain[i][j] = Pixel(xs[i], ys[j]);
    // Range over the middle third, full height.
    pi->pi_FullHeightRanges = 1;
    SetFullVerticalRange(pi, &pi->pi_RangeInfo);
    // The range reaches 10 pixels past both checked columns, so rounding between pixels and
    // samples cannot put them on its edge.
    pi->pi_RangeInfo.ri_Left = PixelToSamplePos(&pv, xs[0] - 10);
    pi->pi_RangeInfo.ri_Right = PixelToSamplePos(&pv, xs[1] + 10);
    Paint();
    ui::WriteWindowPng(Artifact("project_marked_range.png").c_str(), view->Handle());
    for (int j = 0; j < 3; ++j) {
        // Inversion flips all 24 colour bits, so 0x41B5F3 becomes 0xBE4A0C. A pixel inverted twice
        // would be plain again and fail here.
        EXPECT_EQ(Pixel(xs[0], ys[j]), plain[0][j] ^ 0xFFFFFFu) << j;
        EXPECT_EQ(Pixel(xs[1], ys[j]), plain[1][j] ^ 0xFFFFFFu) << j;
        EXPECT_EQ(Pixel(xs[2], ys[j]), plain[2][j]) << j;
    }
    // Moving the end through the marked-range code inverts only the difference: the window
    // then equals a full repaint.
    MarkedRange next = pi->pi_RangeInfo;
    next.ri_Right = PixelToSamplePos(&pv, xs[2] + 10);
    // Nothing is painted between this call and the reading of the pixels, so partial holds what
    // the call itself drew. The full repaint that follows must give the same row; a strip inverted
    // twice or left out would differ.
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 0);
    std::vector<COLORREF> partial;
    for (int32_t x = pv.pv_Left; x < pv.pv_Left + 790; x += 3) partial.push_back(Pixel(x, ys[0]));
    Paint();
    size_t n = 0;
    for (int32_t x = pv.pv_Left; x < pv.pv_Left + 790; x += 3, ++n) ASSERT_EQ(partial[n], Pixel(x, ys[0])) << x;
    EXPECT_EQ(Pixel(xs[2], ys[0]), plain[2][0] ^ 0xFFFFFFu);
}

TEST_F(ProjectWindowTest, CursorIsOneInvertedColumnAndSuppressedProjectsAreNotDrawn) {
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    Show(800, 300);
    const PaneView& pv = Track(0)->si_Panes[0];
    const int32_t x = pv.pv_Left + 400, y = pv.pv_Top + 10;
    const COLORREF before = Pixel(x, y), neighbour = Pixel(x + 1, y);
    // A range whose ends are equal is drawn as the cursor.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = PixelToSamplePos(&pv, x);
    Paint();
    // One pixel covers about 55 samples, so the position is mapped back instead of assuming that
    // it lands on x again.
    const int32_t cx = SamplePosToPixel(&pv, pi->pi_RangeInfo.ri_Left);
    // Accepts the old colour or its inverse; the next check rules out the old one, so together
    // they demand the inverse.
    EXPECT_EQ(Pixel(cx, y), Pixel(cx, y) == before ? before : (before ^ 0xFFFFFFu));
    EXPECT_NE(Pixel(cx, y), before);
    EXPECT_EQ(Pixel(cx + 2, y), neighbour);
    ui::WriteWindowPng(Artifact("project_cursor.png").c_str(), view->Handle());
    EXPECT_EQ(Pixel(cx, pv.pv_Top - 3), RGB(0, 0, 0));  // the edit cursor's sprite on the ruler
    pi->pi_State |= 0x400;
    // Cleared first, so that a caption set by the suppressed redraw would show.
    ui::SetWindowText(view->Handle(), "");
    EXPECT_EQ(RedrawProjectWindow(pi, nullptr, 0), 0);
    // Starts non-empty, so that an empty result proves the text was really fetched.
    char caption[64] = "x";
    ui::GetWindowText(view->Handle(), caption, sizeof caption);
    EXPECT_STREQ(caption, "");
}

TEST_F(ProjectWindowTest, RangeDisplaysGetTheCursorOnlyWhileStopped) {
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    Show(400, 200);
    // Static, so the lambda can reach it without a capture. It outlives the test and is therefore
    // cleared before use.
    static std::vector<std::pair<int32_t, int32_t>> got;
    got.clear();
    ViewCalls.UpdatePositionDisplays = [](ProjektInfo*, int32_t kind, int32_t value) { got.push_back({kind, value}); };
    // The ends are reversed on purpose. The displays still get ordered values: kind 1 the length
    // 2000, kind 2 the larger end 3000, kind 0 the smaller end 1000.
    pi->pi_RangeInfo.ri_Left = 3000;
    pi->pi_RangeInfo.ri_Right = 1000;
    UpdateRangeDisplays(pi, 1, 0);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 2000}, {2, 3000}, {0, 1000}}));
    got.clear();
    // Equal ends leave only a cursor. While playback runs nothing is sent; once it has stopped,
    // kind 0 alone gets 3000.
    pi->pi_RangeInfo.ri_Right = 3000;
    PlaybackRunning = 1;
    UpdateRangeDisplays(pi, 1, 0);
    PlaybackRunning = 0;
    EXPECT_TRUE(got.empty());
    UpdateRangeDisplays(pi, 1, 0);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{0, 3000}}));
}

// The default skin around a stereo wave project with a marked range and a cursor sprite.
TEST_F(ProjectWindowTest, SkinnedStereoWindowPicture) {
    // Loaded before Show, because the layout takes the ruler height and the scroll bar width from
    // the skin.
    ASSERT_EQ(LoadVipSkin(kortest::DefaultSkinDir(), ""), 1);
    SetDrawModeWords(0, 0x05063653, 6, 200);
    ConfirmDrawModes();
    MakeProject(kProjektWave, 441000);
    SampleInfo* si = AddTrack(16, 2);
    SampleInfo* ov = fx.AttachRamOverview(si);
    std::vector<float> v(size_t(si->si_Size));
    for (size_t k = 0; k < v.size(); k += 2) {
        // Both channels are interleaved, so k / 2 is the frame and t its time in seconds at 44100
        // Hz.
        const double t = double(k / 2) / 44100.0;
        v[k] = float(18000 * std::sin(t * 2 * M_PI * 3) * std::sin(k / 40.0));
        v[k + 1] = float(9000 * std::cos(t * 2 * M_PI * 2) * std::sin(k / 25.0));
    }
    Fill(si, v);
    // Must follow Fill, because the overview is computed from the sample data.
    ASSERT_EQ(BuildPeaks(si, 0, si->si_Size, 0, nullptr), 1);
    (void)ov;
    pi->pi_TimeUnit = kTuSmpte25;
    Show(900, 400);
    pi->pi_FullHeightRanges = 1;
    SetFullVerticalRange(pi, &pi->pi_RangeInfo);
    SetMarkedRange(pi, 100000, 200000);
    Paint();
    ui::WriteWindowPng(Artifact("project_skinned_stereo.png").c_str(), view->Handle());
    const PaneView& pv = si->si_Panes[0];
    EXPECT_EQ(view->paneRect[0].top, 2 + SkinElementHeight(kSkTopMarkerTile, 0, 0));
    // The scroll bar takes its width from the right of the pane; the added 1 is the column both
    // edges count.
    EXPECT_EQ(pv.pv_Width, 900 - SkinElementWidth(kSkVScrollBar, 0, 0) + 1);
    FreeVipSkin();
}

TEST_F(ProjectWindowTest, PartialPaintRepaintsOnlyTheTracksItCovers) {
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    AddTrack(16, 1);
    Show(600, 300);
    const PaneView& a = Track(0)->si_Panes[0];
    const PaneView& b = Track(1)->si_Panes[0];
    const int32_t x = a.pv_Left + 300;
    const COLORREF plainA = Pixel(x, a.pv_Top + 10), plainB = Pixel(x, b.pv_Top + 10);
    ui::DC* dc = ui::GetDC(view->Handle());
    // A planted colour on each track. Drawing straight to the window marks nothing as invalid, so
    // the colour stays until a paint covers it.
    ui::SetPixel(dc, x, a.pv_Top + 10, RGB(1, 2, 3));
    ui::SetPixel(dc, x, b.pv_Top + 10, RGB(1, 2, 3));
    ui::ReleaseDC(view->Handle(), dc);
    // Rows 5 to 19 of the second track, which include its planted pixel at row 10 and none of the
    // first track.
    const RECT lower{b.pv_Left, b.pv_Top + 5, b.pv_Left + b.pv_Width, b.pv_Top + 20};
    view->InvalidateRect(&lower, true);
    view->UpdateWindow();
    EXPECT_EQ(Pixel(x, a.pv_Top + 10), RGB(1, 2, 3));  // not covered: not repainted
    EXPECT_EQ(Pixel(x, b.pv_Top + 10), plainB);
    // No UpdateWindow follows, so the call itself has to repaint before it returns.
    InvalidateProjectWindow(pi, 0);
    EXPECT_EQ(Pixel(x, a.pv_Top + 10), plainA);
}

TEST_F(ProjectWindowTest, DragAndEnvelopeTipsDescribeTheValue) {
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    Show(400, 200);
    static std::vector<std::pair<int32_t, int32_t>> got;
    got.clear();
    ViewCalls.UpdatePositionDisplays = [](ProjektInfo*, int32_t kind, int32_t value) { got.push_back({kind, value}); };
    PlayListEntry o{};
    o.ple_StartZeit = 40;
    o.ple_EndZeit = 100;
    // With mode 2 the tip speaks of the end: 100 is the end and 100 - 40 = 60 the length. The same
    // two numbers go to the displays, as kinds 2 and 1.
    ShowObjectDragTip(pi, &o, 2);
    ASSERT_NE(ProjectToolTip(pi), nullptr);
    EXPECT_EQ(ProjectToolTip(pi)->Text(), "Changes the end time of the object.  Current end time: 100  Object Length: 60");
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 60}, {2, 100}}));
    const struct {
        int32_t value, index;
        const char* text;
    } cases[] = {{0, 0, "100  -6.0 dB"}, {-32768, 0, "100  -90.0 dB"}, {16384, 1, "100  Right -6.0 dB"},
                 {-16384, 1, "100  Left -6.0 dB"}, {-32768, 1, "100  Left off"}};
    // Index 0 is a level: 0 is the middle of the 16-bit range, half of full, which is -6.0 dB, and
    // the lowest value reads -90.0 dB. Index 1 is a left-right position: the sign picks the side,
    // 16384 is halfway out, and the far end reads as off.
    for (const auto& c : cases) {
        char text[64];
        ASSERT_EQ(EnvelopePointTipText(pi, 100, c.value, c.index, text, sizeof text), 1);
        EXPECT_STREQ(text, c.text) << c.value << " " << c.index;
    }
}

TEST_F(ProjectWindowTest, VirtualProjectHeadersArePlacedInTheHeaderColumn) {
    ASSERT_EQ(LoadVipSkin(kortest::DefaultSkinDir(), ""), 1);
    SetDrawModeWords(0, kDmButtons | kDmDrawSamples, 0, 200);
    ConfirmDrawModes();
    MakeProject(kProjektVip, 44100);
    AddTrack(16, 1);
    AddTrack(16, 1);
    Show(900, 400);
    ui::WriteWindowPng(Artifact("project_vip_headers.png").c_str(), view->Handle());
    // The pane begins where the header column ends, and that column is as wide as the track tile
    // of the skin.
    EXPECT_EQ(view->paneRect[0].left, SkinElementWidth(kSkTrackTile, 0, 0));
    for (int i = 0; i < 2; ++i) {
        const PaneView& pv = Track(i)->si_Panes[0];
        EXPECT_EQ(pv.pv_Left, view->paneRect[0].left);
        // The button must start within its own track's rows and end no further right than the
        // pane's left edge.
        const HeaderElement& mute = TrackControlsOf(Track(i))->tc_Controls[kTcMute];
        EXPECT_EQ(mute.he_Id, kSkMuteButton) << i;
        EXPECT_GE(mute.he_Y, pv.pv_Top - 1) << i;
        EXPECT_LT(mute.he_Y, pv.pv_Top + pv.pv_Height) << i;
        EXPECT_LT(mute.he_X + mute.he_Width, view->paneRect[0].left + 1) << i;
    }
    ASSERT_NE(ProjectToolTip(pi), nullptr);
    EXPECT_GT(ProjectToolTip(pi)->ToolCount(), 4);
    // Laid out again, the tools are registered afresh, not added to.
    const int32_t tools = ProjectToolTip(pi)->ToolCount();
    view->LayoutProjectView();
    EXPECT_EQ(ProjectToolTip(pi)->ToolCount(), tools);
    FreeVipSkin();
}

// The pixel of a skin image at (dx, dy), drawn alone.
COLORREF SkinImagePixel(int32_t id, int32_t state, int32_t dx, int32_t dy) {
    // A surface of its own, so nothing from the window mixes in. It is 200 by 40 pixels, and dx
    // and dy must lie within that.
    ui::DC* ref = ui::test::CreateSurfaceDC(200, 40);
    BlitSkinElement(id, state, ref, 0, 0, 0);
    const COLORREF c = ui::GetPixel(ref, dx, dy);
    ui::test::DeleteSurfaceDC(ref);
    return c;
}

// What the layout places for a VIP with buttons shows inside the window on its skin piece:
// store buttons on the bottom-left corner, the lock-markers button on the ruler's right
// corner, the corner above the header column, meters that keep their level, and time
// displays whose kinds read back.
TEST_F(ProjectWindowTest, VirtualProjectChromeIsPlacedOnItsSkinPieces) {
    ASSERT_EQ(LoadVipSkin(kortest::DefaultSkinDir(), ""), 1);
    SetDrawModeWords(0, kDmButtons | kDmDrawSamples | kDmPeakMeters, 0, 200);
    ConfirmDrawModes();
    // Set before Show, which builds the displays. The kinds 0, 1 and 2 equal their index, so a
    // mixed-up order would be seen when they are read back.
    ViewSettings.vs_TimeDisplayCount[0] = 3;
    for (int32_t i = 0; i < 3; ++i) ViewSettings.vs_TimeDisplayKinds[0][i] = i;
    MakeProject(kProjektVip, 44100);
    AddTrack(16, 1);
    AddTrack(16, 1);
    constexpr int32_t kW = 900, kH = 400;
    Show(kW, kH);
    ui::WriteWindowPng(Artifact("project_vip_chrome.png").c_str(), view->Handle());
    const RECT& pane = view->paneRect[0];
    ProjectControls* pc = ProjectControlsOf(pi);
    // One button from each of the two rows. Each must lie within the bottom corner piece, and a
    // pixel four in from its corner must match the same image drawn alone.
    for (const HeaderElement* he : {&pc->pc_Rows[0][0], &pc->pc_Rows[1][3]}) {
        ASSERT_NE(he->he_Id, 0);
        EXPECT_GE(he->he_Y, pane.bottom - BottomCornerHeight());
        EXPECT_LE(he->he_Y + he->he_Height, kH);
        EXPECT_EQ(Pixel(he->he_X + 4, he->he_Y + 4), SkinImagePixel(he->he_Id, 0, 4, 4)) << he->he_Id;
    }
    const HeaderElement& lock = pc->pc_Singles[8];
    ASSERT_EQ(lock.he_Id, kSkLockMarkersButton);
    EXPECT_GE(lock.he_X, kW - SkinElementWidth(kSkTopRightCorner, 0, 0));
    EXPECT_LE(lock.he_X + lock.he_Width, kW);
    EXPECT_EQ(Pixel(lock.he_X + 4, lock.he_Y + 4), SkinImagePixel(kSkLockMarkersButton, 0, 4, 4));
    // Right of the project buttons, above the header column.
    const int32_t top = pane.top - SkinElementHeight(kSkTopMarkerTile, 0, 0);
    EXPECT_EQ(Pixel(160, top + 2), SkinImagePixel(kSkTopLeftCorner, 1, 160, 2));

    SkinMeter& meter = TrackControlsOf(Track(0))->tc_Meters[0];
    ASSERT_GT(meter.me_Length, 0);
    EXPECT_EQ(meter.me_Scale[47], 65534);
    EXPECT_EQ(Pixel(meter.me_X + meter.me_Length / 2, meter.me_Y + 1),
              SkinImagePixel(kSkPeakMeterUpper, 0, meter.me_Length / 2, 1));
    // A level is planted and the layout run again at the same size, so the meter does not move and
    // must not be reset.
    meter.me_Level = 12000;
    view->LayoutProjectView();
    EXPECT_EQ(meter.me_Level, 12000) << "a meter that stays in place keeps its level";

    const ProjektViewState* vs = ViewStateOf(pi, false);
    ASSERT_EQ(vs->vw_TimeDisplayCount[0], 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vs->vw_TimeDisplays[0][i].he_Kind, i);
        EXPECT_EQ(vs->vw_TimeDisplays[0][i].he_State, 0x140u);
    }
    FreeVipSkin();
}

// Objects: the gain of the track level and the fades scales the source picture, vertical
// auto zoom finds the visible peak, and "Red/Blue alternation" colours alternate objects.
TEST_F(ProjectWindowTest, ObjectGainAutoZoomAndAlternatingColours) {
    SetDrawModeWords(0, kDmDrawSamples | kDmBackground | kDmRedBlue, 0, 200);
    ConfirmDrawModes();
    MakeProject(kProjektVip, 4000);
    SampleInfo* src = AddTrack(16, 1);
    Fill(src, std::vector<float>(4000, 10000.0f));
    // The track is the same sample that the objects play: with one AddTrack call, src and Track(0)
    // are one record.
    SampleInfo* track = Track(0);
    track->si_Volume = 32767;  // unity
    std::vector<PlayListEntry*> objects;
    // Adds an object at full volume without fades that plays the source from its start for its own
    // length. It is linked into the track and also remembered in objects, from which the test
    // deletes it at the end.
    auto add = [&](int32_t start, int32_t end) {
        auto* o = new PlayListEntry{};
        o->ple_StartZeit = start, o->ple_EndZeit = o->ple_AltEnd = end;
        o->ple_SourceStart = 0, o->ple_SourceEnd = end - start;
        o->ple_Volume = 65535, o->ple_Stretch = 1.0f, o->ple_Level2 = 65535;
        o->ple_WaveColor = kWave, o->ple_BackColor = 0xFFFFFFFF;
        o->ple_SI = src;
        ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        objects.push_back(o);
        return o;
    };
    PlayListEntry* a = add(0, 2000);
    a->ple_AltFadeIn = 1000;
    a->ple_AltFadeOut = 500;
    ObjectDrawContext ctx{};
    ctx.odc_Projekt = pi, ctx.odc_Track = track;
    // The object runs from 0 to 2000 with a fade-in of 1000 and a fade-out of 500. At 500 the
    // fade-in is half done; 1500 is where the fade-out begins, so the gain is still 1; at 1750
    // half of the fade-out is left.
    const struct {
        int64_t position;
        double gain;
    } cases[] = {{1500, 1.0}, {0, 0.0}, {500, 0.5}, {1750, 0.5}};
    for (const auto& c : cases) {
        // The call scales both numbers in place, so they are set anew for each case.
        double lo = -100, hi = 100;
        ScaleByObjectGain(a, c.position, 0, &lo, &hi, &ctx, 0);
        EXPECT_NEAR(hi, 100 * c.gain, 0.01) << c.position;
        EXPECT_NEAR(lo, -100 * c.gain, 0.01) << c.position;
    }
    track->si_Volume = -32768;  // silent track level
    double lo = -1, hi = 1;
    ScaleByObjectGain(a, 1500, 0, &lo, &hi, &ctx, 0);
    EXPECT_EQ(hi, 0.0);
    track->si_Volume = 32767;

    PaneView pv{};
    pv.pv_VisibleStart = 0, pv.pv_VisibleEnd = 4000, pv.pv_Width = 400, pv.pv_Height = 80;
    pv.pv_LowerValue = -32768, pv.pv_UpperValue = 32767;
    a->ple_Volume = 32767;  // half level: half the peak
    // The source is 10000 throughout, and 10000 * 32767 / 65535 = 4999.9 is cut to 4999. The lower
    // value stays at -32768 and the upper one is put twice the peak above it.
    EXPECT_EQ(AutoScaleTrackHeight(pi, track, &pv), 4999);
    EXPECT_FLOAT_EQ(pv.pv_UpperValue, -32768 + 2 * 4999);
    a->ple_EditState |= kOdRedMark;  // left out of the zoom
    // The marked object was the only one on the track, so no peak is found and the answer is -1.
    EXPECT_EQ(AutoScaleTrackHeight(pi, track, &pv), -1);
    // Back to full volume without fades, so the wave has its full height at the positions whose
    // colours are checked.
    a->ple_EditState = 0, a->ple_Volume = 65535, a->ple_AltFadeIn = a->ple_AltFadeOut = 0;

    add(2000, 4000);
    Show(500, 200);
    ui::WriteWindowPng(Artifact("project_vip_red_blue.png").c_str(), view->Handle());
    const PaneView& shown = track->si_Panes[0];
    // Three rows above the zero line, well inside a wave of level 10000.
    const int32_t y = ZeroLineRow(&shown) - 3;
    auto colourAt = [&](int32_t position) { return Pixel(SamplePosToPixel(&shown, position), y); };
    // Blue is the high byte of a COLORREF, so 0xFF0000 is blue and 0x0000FF red.
    EXPECT_EQ(colourAt(1000), COLORREF(0xFF0000)) << "first object blue";
    EXPECT_EQ(colourAt(3000), COLORREF(0x0000FF)) << "second object red";
    // The objects are unlinked first and then deleted through the vector, so the track never holds
    // a deleted one.
    while (ListTakeFirst(&track->si_PlayList, &track->si_Objects)) {
    }
    for (PlayListEntry* o : objects) ForgetObjectHandles(o), delete o;
}

TEST(TickRulesTest, NiceStepsAndUnitSpacing) {
    // The step is the largest 1, 2 or 5 times a power of ten that is not above the number, so 4999
    // gives 2000 and 5000 gives itself. Zero has no such step and gives 1.
    const std::pair<int64_t, int64_t> steps[] = {{0, 1}, {1, 1}, {3, 2}, {7, 5}, {37, 20}, {4999, 2000},
                                                 {5000, 5000}, {123456, 100000}};
    for (auto [n, step] : steps) EXPECT_EQ(NiceTickStep(n), step) << n;
    ProjektInfo p{};
    p.pi_Rate = 48000;
    // At 48000 Hz a raw 3700 samples drops to 2000, 4800 is already 100 ms, and 75 CD frames drop
    // to 50, which is 32000 samples. 4000 is under a quarter of a second and becomes one frame of
    // 1920 samples, 7 seconds become 5, and bars and beats pass through unchanged.
    struct Case {
        int32_t unit;
        double raw, spacing;
    } cases[] = {
        {kTuSamples, 3700, 2000},
        {kTuMilliseconds, 4800, 4800},         // 100 ms
        {kTuCdMsf, 48000, 48000.0 * 50 / 75},  // 50 frames
        {kTuSmpte25, 4000, 48000.0 / 25},      // under r / 4: one frame
        {kTuHms, 48000 * 7, 48000 * 5},
        {kTuBarsBeats, 1234, 1234},
    };
    for (const Case& c : cases) {
        p.pi_TimeUnit = c.unit;
        double h = 0;
        ASSERT_EQ(ComputeTickSpacing(&p, c.raw, &h), 1);
        EXPECT_NEAR(h, c.spacing, 1e-6) << c.unit;
    }
}

TEST(TickRulesTest, TidyTimesScoreLower) {
    ProjektInfo p{};
    p.pi_Rate = 48000;
    p.pi_TimeUnit = kTuSamples;
    char a[32], b[32];
    FormatTimeInUnit(a, kTuSamples, &p, 48000, 0, 0, 0);
    FormatTimeInUnit(b, kTuSamples, &p, 48128, 0, 0, 0);
    // A lower score marks the tidier label: 48000 must beat 48128, a full second must beat frame
    // 13, and 30 seconds must beat 37.
    EXPECT_LT(ScoreTimeLabel(&p, a, 0), ScoreTimeLabel(&p, b, 0));
    p.pi_TimeUnit = kTuSmpte25;
    EXPECT_LT(ScoreTimeLabel(&p, "00:00:10:00", 0), ScoreTimeLabel(&p, "00:00:10:13", 0));
    EXPECT_LT(ScoreTimeLabel(&p, "00:00:30:00", 0), ScoreTimeLabel(&p, "00:00:37:00", 0));
    p.pi_TimeUnit = kTuFeet16mm;
    // In this unit the label must score 0, so it is not ranked by tidiness.
    EXPECT_EQ(ScoreTimeLabel(&p, "12:07", 0), 0u);
}

TEST_F(ProjectWindowTest, CaptionDescribesFormatLengthAndState) {
    MakeProject(kProjektWave, 44100);
    SampleInfo* si = AddTrack(16, 1);
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "/music");
    char text[512];
    ASSERT_EQ(BuildProjectTitle(pi, text, sizeof text), 1);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the caption.
    EXPECT_EQ(std::string(text).rfind("song.wav  Mono 16 Bit 44100 Hz L: ", 0), 0u) << text;
    // 44100 values of 2 bytes are 88200 bytes, which is 86 whole KB.
    EXPECT_NE(std::strstr(text, " M: 86 KB"), nullptr) << text;
    EXPECT_NE(std::string(text).find(" - destructive"), std::string::npos) << text;
    pi->pi_EditCount = 1;
    BuildProjectTitle(pi, text, sizeof text);
    EXPECT_NE(std::strstr(text, " * - destructive"), nullptr) << text;
    SetSampleFormat(si, 32, 4);
    BuildProjectTitle(pi, text, sizeof text);
    EXPECT_NE(std::strstr(text, "Mono 32 Bit (Float) 44100 Hz"), nullptr) << text;
    ProjektInfo empty{};
    ListInit(&empty.pi_Tracks, nullptr);
    // A project without tracks has no format to describe, so the call reports 0.
    EXPECT_EQ(BuildProjectTitle(&empty, text, sizeof text), 0);
    // Two open wave projects of the same file name show their full paths.
    ProjektInfo twin{};
    ListInit(&twin.pi_Tracks, nullptr);
    std::snprintf(twin.pi_Name, sizeof twin.pi_Name, "song.wav");
    std::snprintf(twin.pi_Folder, sizeof twin.pi_Folder, "/other");
    twin.pi_Window = pi;  // any window
    pi->pi_Window = pi;
    // Both projects must be in the global list, because the caption looks there for another one of
    // the same name.
    ListPushBack(&Global->sb_ProjektList, AsNode(&twin), &Global->sb_Projekts);
    ListPushBack(&Global->sb_ProjektList, AsNode(pi), &Global->sb_Projekts);
    BuildProjectTitle(pi, text, sizeof text);
    // Unlinked before any check, since twin lives on the stack and the global list would otherwise
    // keep its address after the test.
    ListUnlink(AsNode(pi), &Global->sb_Projekts);
    ListUnlink(AsNode(&twin), &Global->sb_Projekts);
    // The value was only a placeholder and no window; Show stores the real handle.
    pi->pi_Window = nullptr;
    EXPECT_EQ(std::string(text).rfind("/music/song.wav  Mono", 0), 0u) << text;
    // The view's document takes the caption; the same caption again changes nothing.
    SetSampleFormat(si, 16, 2);
    pi->pi_EditCount = 0;
    Show(400, 200);
    BuildProjectTitle(pi, text, sizeof text);
    // With the twin gone and the format and edit count back, the caption built here must equal the
    // one the view gave its document while painting.
    EXPECT_EQ(doc.GetTitle(), text);
}

// A vertical draw mode turns the ruler into a column left of the pane: its face, the marker
// line across it and the marker's name inside it, not a horizontal strip.
TEST_F(ProjectWindowTest, VerticalRulerIsAColumnWithMarkerAndName) {
    SetDrawModeWords(0, kDmDrawSamples | kDmSeparateStereo | kDmVertical, 0, 200);
    ConfirmDrawModes();
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    auto* m = new PlayListEntry{};
    // A quarter of the 44100 shown samples, so the marker belongs a quarter of the way down the
    // ruler.
    m->ple_SourceStart = 11025;
    std::snprintf(m->ple_Name, sizeof m->ple_Name, "Intro");
    ListPushBack(&pi->pi_MarkerList, AsNode(m), &pi->pi_Markers);
    Show(300, 600);
    SetVisible(0, 44100);
    Paint();
    ui::WriteWindowPng(Artifact("project_ruler_vertical.png").c_str(), view->Handle());
    const RECT rr = RulerRect(pi, 0);
    // The rectangle is in logical coordinates: top to bottom is the ruler's thickness, left to
    // right its length down the screen.
    ASSERT_GT(rr.bottom - rr.top, 12);  // the pane's top rows may cover its last few
    ASSERT_GT(rr.right - rr.left, 200);
    // Screen: x across the ruler is its logical y, y down the screen its logical x.
    const COLORREF face = RGB(212, 208, 200);
    int32_t faceCount = 0, total = 0;
    for (int32_t y = rr.left; y < rr.right; y += 2)
        for (int32_t x = rr.top + 1; x < rr.top + 12; x += 2, ++total) faceCount += Pixel(x, y) == face;
    // Ticks, labels and the marker cover some of the sampled pixels, so a majority is asked for
    // and not all of them.
    EXPECT_GT(faceCount, total / 2);
    const PaneView& pv = Track(0)->si_Panes[0];
    const int32_t ym = pv.pv_Left + int32_t(std::lround(11025.0 * pv.pv_Width / 44100));
    // Two points across the ruler's thickness on the same screen row, so a line along the column
    // instead of across it would fail.
    EXPECT_EQ(kBlack, Pixel(rr.top + 3, ym));
    EXPECT_EQ(kBlack, Pixel(rr.top + 10, ym));
    int32_t name = 0;
    // Starts one row below the marker line, so that the line's own black pixels are not counted as
    // part of the name.
    for (int32_t y = ym + 1; y < ym + 14; ++y)
        for (int32_t x = rr.top + 1; x < rr.bottom - 1; ++x) name += Pixel(x, y) == kBlack;
    EXPECT_GT(name, 6);
    // The test owns the marker, so it is taken out of the project's list before it is deleted.
    ListUnlink(AsNode(m), &pi->pi_Markers);
    delete m;
}

}  // namespace
