// The project window drawn off-screen: pane and row layout, waveform columns from sample
// data and from overview levels, ruler ticks, the marked range by inversion and its partial
// redraw, the caption, and the rules of tick spacing and label scoring.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/SampleFixture.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/PaneCoords.h"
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
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/Rulers.h"
#include "view/TitleDisplay.h"
#include "view/TrackPainter.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"

namespace {

constexpr COLORREF kWave = 0x41B5F3;
constexpr COLORREF kGrid = 0x202020;

std::string Artifact(const char* name) {
    std::string dir = KOR_ARTIFACTS_DIR;
    plat::CreateFolders(dir.c_str());
    return dir + "/" + name;
}

class TestDoc : public ui::Document {
public:
    ProjektInfo* pi = nullptr;
};

// A bare project record whose tracks are fixture samples, shown in a real view window.
class ProjectWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetVipSkin("/nonexistent/");
        ViewCalls = ViewCallTable{};
        TrackViewCalls = TrackViewHooks{};
        ViewColours = ViewColourScheme{};
        ViewSettings = ViewSettingsRecord{};
        InstallTrackView();
        TrackViewDocumentProjekt = [](ui::Document* d) { return static_cast<TestDoc*>(d)->pi; };
        // Filled columns only: no outline over the rows the checks read.
        SetDrawModeWords(0, kDmDrawSamples | kDmSeparateStereo, 0, 200);
        ConfirmDrawModes();
    }
    void TearDown() override {
        if (view) {
            view->Destroy();
            delete view;
        }
        if (pi) {
            while (ListTakeFirst(&pi->pi_Tracks, nullptr)) {
            }
            ForgetViewState(pi);
            delete pi;
        }
        SetDrawModeWords(0, 0x05063653, 6, 200);
        ConfirmDrawModes();
        ViewCalls = ViewCallTable{};
    }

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
    SampleInfo* AddTrack(int32_t bits, int32_t channels) {
        SampleInfo* si = fx.MakeRamSample(bits, channels, int64_t(pi->pi_Length) * channels);
        si_TrackIndex(si) = pi->pi_Mode;
        ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
        ++pi->pi_Mode;
        return si;
    }
    static void Fill(SampleInfo* si, const std::vector<float>& v) {
        VPointer* vp = CreateSamplePointer(si, 0, kVpWrite, __FILE__, __LINE__, 0);
        for (float x : v) WriteSampleFwd(vp, x);
        FreeVPointer(vp, __FILE__, __LINE__);
    }
    void Show(int32_t width, int32_t height) {
        InitProjectView(pi);
        view = new CKor4View;
        doc.pi = pi;
        doc.autoDelete = false;
        ASSERT_TRUE(view->Create("", WS_VISIBLE, RECT{0, 0, width, height}, nullptr));
        doc.AddView(view);
        pi->pi_Window = view->Handle();
        Paint();
    }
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
        const double range = double(v.pv_UpperValue) - v.pv_LowerValue;
        const int32_t y0 = v.pv_Top + int32_t(std::trunc(v.pv_Height * v.pv_UpperValue / range));
        return int32_t(y0 - std::lround(value * v.pv_Height / range));
    }
    // The position column i of a pane reads up to.
    static int64_t ColumnPos(int64_t s, int64_t e, int32_t width, int32_t i) {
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
    const std::pair<int32_t, int32_t> border[] = {{30, 24}, {21, 15}, {20, 16}, {9, 5}, {8, 5}, {3, 1}, {1, 1}};
    for (auto [row, inner] : border) EXPECT_EQ(TrackInnerHeight(&p, row), inner) << row;
    SetDrawModeWords(0, 0, 0, 200);
    ConfirmDrawModes();
    EXPECT_EQ(TrackInnerHeight(&p, 96), 94);
    EXPECT_EQ(TrackInnerHeight(&p, 2), 1);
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
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Top, tops[i]) << i;
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Height, heights[i]) << i;
        EXPECT_EQ(Track(i)->si_Panes[0].pv_Width, 1001);
    }
    Track(1)->si_StripGroup.sg_Kind = 2;
    Track(2)->si_StripGroup.sg_Kind = 4;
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
    pi->pi_Displays = 3;
    Show(800, 400);
    // 2 pixels above the rulers, 20-pixel rulers, split at 50 % of the remaining 398.
    const RECT expect[3] = {{0, 22, 800, 201}, {0, 221, 400, 400}, {400, 221, 800, 400}};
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
        if (std::fabs(value) < 2000) continue;
        const int32_t peak = Row(pv, value);
        const int32_t x = pv.pv_Left + i;
        EXPECT_EQ(Pixel(x, peak), kWave) << "x " << x << " value " << value;
        EXPECT_EQ(Pixel(x, (peak + zero) / 2), kWave) << x;
        EXPECT_NE(Pixel(x, value > 0 ? peak - 2 : peak + 2), kWave) << x;
        ++checked;
    }
    EXPECT_GT(checked, 5);
    // Each new sample block starts after a background line.
    for (int32_t i = 2; i < 700; ++i) {
        if (ColumnPos(100, 180, pv.pv_Width, i) == ColumnPos(100, 180, pv.pv_Width, i + 1)) continue;
        EXPECT_EQ(Pixel(pv.pv_Left + i, zero + 1), ViewColours.cs_WaveBackground) << i;
        EXPECT_EQ(Pixel(pv.pv_Left + i, Row(pv, 16000)), ViewColours.cs_WaveBackground) << i;
        break;
    }
}

TEST_F(ProjectWindowTest, OverviewZoomDrawsPeaksFromOverviewData) {
    constexpr int32_t kLength = 128 * 4000;
    MakeProject(kProjektWave, kLength);
    SampleInfo* si = AddTrack(16, 1);
    SampleInfo* ov = fx.AttachRamOverview(si);
    // Sample data at full scale; the overview alone tells which level was drawn.
    Fill(si, std::vector<float>(size_t(kLength), 30000.0f));
    std::vector<float> peaks(4000);
    for (int k = 0; k < 4000; ++k) peaks[k] = float(2000 + (k * 37 % 50) * 400);
    Fill(ov, peaks);
    Show(800, 300);
    ui::WriteWindowPng(Artifact("project_overview_zoom.png").c_str(), view->Handle());
    const PaneView& pv = si->si_Panes[0];
    ASSERT_LT(int64_t(pv.pv_Width) * 128, int64_t(kLength));
    int checked = 0;
    for (int32_t i = 3; i < 790; i += 31) {
        const int64_t a = ColumnPos(0, 4000, pv.pv_Width, i - 1), b = ColumnPos(0, 4000, pv.pv_Width, i);
        float m = 0;
        for (int64_t k = a; k < b; ++k) m = std::max(m, peaks[size_t(k)]);
        const int32_t x = pv.pv_Left + i;
        EXPECT_EQ(Pixel(x, Row(pv, m)), kWave) << x;
        EXPECT_EQ(Pixel(x, Row(pv, -m)), kWave) << x;
        EXPECT_NE(Pixel(x, Row(pv, m) - 2), kWave) << x;
        EXPECT_NE(Pixel(x, Row(pv, -m) + 2), kWave) << x;
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

TEST_F(ProjectWindowTest, OverviewTakesOverAbove128ValuesPerColumn) {
    constexpr int32_t kLength = 140 * 1024;
    MakeProject(kProjektWave, kLength);
    SampleInfo* si = AddTrack(16, 1);
    SampleInfo* ov = fx.AttachRamOverview(si);
    Fill(si, std::vector<float>(size_t(kLength), 30000.0f));
    Fill(ov, std::vector<float>(size_t(kLength / 128), 6000.0f));
    Show(800, 300);
    const int32_t width = si->si_Panes[0].pv_Width;
    struct Case {
        int32_t valuesPerColumn;
        float drawn;
    } cases[] = {{127, 30000.0f}, {129, 6000.0f}};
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
    for (size_t k = 0; k < v.size(); k += 2) v[k] = 20000.0f, v[k + 1] = -10000.0f;
    Fill(si, v);
    Show(800, 300);
    ui::WriteWindowPng(Artifact("project_stereo.png").c_str(), view->Handle());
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
    ASSERT_EQ(ComputeTickSpacing(pi, span * 150 / pv.pv_Width, &h), 1);
    EXPECT_EQ(h, double(NiceTickStep(int64_t(span * 150 / pv.pv_Width))));
    double p = h * std::trunc(12345 / h);
    if (p + 0.1 < 12345) p += h;
    const int32_t row = pv.pv_Top - 4;
    int ticks = 0;
    for (; p + 0.1 < 112345; p += h) {
        const int32_t x = pv.pv_Left + int32_t(std::lround((p + 0.1 - 12345) * pv.pv_Width / span));
        EXPECT_TRUE(Pixel(x, row) == kGrid || Pixel(x + 1, row) == kGrid) << "tick at " << p << " x " << x;
        const int32_t between = pv.pv_Left + int32_t(std::lround((p + 0.1 + h / 2 - 12345) * pv.pv_Width / span));
        if (between < pv.pv_Left + pv.pv_Width - 2) {
            EXPECT_NE(Pixel(between, row), kGrid) << between;
        }
        ++ticks;
    }
    EXPECT_GT(ticks, 5);
    // Labels: at least 80 pixels apart after the first; from the third on at the step of the first two.
    const RulerLabelRecord& l = LastRulerLabels;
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
    const int32_t xs[] = {pv.pv_Left + 200, pv.pv_Left + 300, pv.pv_Left + 500};
    const int32_t ys[] = {pv.pv_Top + 5, Row(pv, 0), Row(pv, 10000)};
    COLORREF plain[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) plain[i][j] = Pixel(xs[i], ys[j]);
    // Range over the middle third, full height.
    pi->pi_FullHeightRanges = 1;
    SetFullVerticalRange(pi, &pi->pi_RangeInfo);
    pi->pi_RangeInfo.ri_Left = PixelToSamplePos(&pv, xs[0] - 10);
    pi->pi_RangeInfo.ri_Right = PixelToSamplePos(&pv, xs[1] + 10);
    Paint();
    ui::WriteWindowPng(Artifact("project_marked_range.png").c_str(), view->Handle());
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(Pixel(xs[0], ys[j]), plain[0][j] ^ 0xFFFFFFu) << j;
        EXPECT_EQ(Pixel(xs[1], ys[j]), plain[1][j] ^ 0xFFFFFFu) << j;
        EXPECT_EQ(Pixel(xs[2], ys[j]), plain[2][j]) << j;
    }
    // Moving the end through the marked-range code inverts only the difference: the window
    // then equals a full repaint.
    MarkedRange next = pi->pi_RangeInfo;
    next.ri_Right = PixelToSamplePos(&pv, xs[2] + 10);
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
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = PixelToSamplePos(&pv, x);
    Paint();
    const int32_t cx = SamplePosToPixel(&pv, pi->pi_RangeInfo.ri_Left);
    EXPECT_EQ(Pixel(cx, y), Pixel(cx, y) == before ? before : (before ^ 0xFFFFFFu));
    EXPECT_NE(Pixel(cx, y), before);
    EXPECT_EQ(Pixel(cx + 2, y), neighbour);
    ui::WriteWindowPng(Artifact("project_cursor.png").c_str(), view->Handle());
    EXPECT_EQ(Pixel(cx, pv.pv_Top - 3), RGB(0, 0, 0));  // the edit cursor's sprite on the ruler
    pi->pi_State |= 0x400;
    ui::SetWindowText(view->Handle(), "");
    EXPECT_EQ(RedrawProjectWindow(pi, nullptr, 0), 0);
    char caption[64] = "x";
    ui::GetWindowText(view->Handle(), caption, sizeof caption);
    EXPECT_STREQ(caption, "");
}

TEST_F(ProjectWindowTest, RangeDisplaysGetTheCursorOnlyWhileStopped) {
    MakeProject(kProjektWave, 44100);
    AddTrack(16, 1);
    Show(400, 200);
    static std::vector<std::pair<int32_t, int32_t>> got;
    got.clear();
    TrackViewCalls.UpdatePositionDisplays = [](ProjektInfo*, int32_t kind, int32_t value) { got.push_back({kind, value}); };
    pi->pi_RangeInfo.ri_Left = 3000;
    pi->pi_RangeInfo.ri_Right = 1000;
    UpdateRangeDisplays(pi, 1, 0);
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{1, 2000}, {2, 3000}, {0, 1000}}));
    got.clear();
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
    ASSERT_EQ(LoadVipSkin(KOR_DEFAULT_SKIN_DIR, ""), 1);
    SetDrawModeWords(0, 0x05063653, 6, 200);
    ConfirmDrawModes();
    MakeProject(kProjektWave, 441000);
    SampleInfo* si = AddTrack(16, 2);
    SampleInfo* ov = fx.AttachRamOverview(si);
    std::vector<float> v(size_t(si->si_Size));
    for (size_t k = 0; k < v.size(); k += 2) {
        const double t = double(k / 2) / 44100.0;
        v[k] = float(18000 * std::sin(t * 2 * M_PI * 3) * std::sin(k / 40.0));
        v[k + 1] = float(9000 * std::cos(t * 2 * M_PI * 2) * std::sin(k / 25.0));
    }
    Fill(si, v);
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
    EXPECT_EQ(pv.pv_Width, 900 - SkinElementWidth(kSkVScrollBar, 0, 0) + 1);
    FreeVipSkin();
}

TEST(TickRulesTest, NiceStepsAndUnitSpacing) {
    const std::pair<int64_t, int64_t> steps[] = {{0, 1}, {1, 1}, {3, 2}, {7, 5}, {37, 20}, {4999, 2000},
                                                 {5000, 5000}, {123456, 100000}};
    for (auto [n, step] : steps) EXPECT_EQ(NiceTickStep(n), step) << n;
    ProjektInfo p{};
    p.pi_Rate = 48000;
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
    EXPECT_LT(ScoreTimeLabel(&p, a, 0), ScoreTimeLabel(&p, b, 0));
    p.pi_TimeUnit = kTuSmpte25;
    EXPECT_LT(ScoreTimeLabel(&p, "00:00:10:00", 0), ScoreTimeLabel(&p, "00:00:10:13", 0));
    EXPECT_LT(ScoreTimeLabel(&p, "00:00:30:00", 0), ScoreTimeLabel(&p, "00:00:37:00", 0));
    p.pi_TimeUnit = kTuFeet16mm;
    EXPECT_EQ(ScoreTimeLabel(&p, "12:07", 0), 0u);
}

TEST_F(ProjectWindowTest, CaptionDescribesFormatLengthAndState) {
    MakeProject(kProjektWave, 44100);
    SampleInfo* si = AddTrack(16, 1);
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "/music");
    char text[512];
    ASSERT_EQ(BuildProjectTitle(pi, text, sizeof text), 1);
    EXPECT_EQ(std::string(text).rfind("song.wav  Mono 16 Bit 44100 Hz L: ", 0), 0u) << text;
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
    EXPECT_EQ(BuildProjectTitle(&empty, text, sizeof text), 0);
    // Two open wave projects of the same file name show their full paths.
    ProjektInfo twin{};
    ListInit(&twin.pi_Tracks, nullptr);
    std::snprintf(twin.pi_Name, sizeof twin.pi_Name, "song.wav");
    std::snprintf(twin.pi_Folder, sizeof twin.pi_Folder, "/other");
    twin.pi_Window = pi;  // any window
    pi->pi_Window = pi;
    ListPushBack(&Global->sb_ProjektList, AsNode(&twin), &Global->sb_Projekts);
    ListPushBack(&Global->sb_ProjektList, AsNode(pi), &Global->sb_Projekts);
    BuildProjectTitle(pi, text, sizeof text);
    ListUnlink(AsNode(pi), &Global->sb_Projekts);
    ListUnlink(AsNode(&twin), &Global->sb_Projekts);
    pi->pi_Window = nullptr;
    EXPECT_EQ(std::string(text).rfind("/music/song.wav  Mono", 0), 0u) << text;
    // The view's document takes the caption; the same caption again changes nothing.
    SetSampleFormat(si, 16, 2);
    pi->pi_EditCount = 0;
    Show(400, 200);
    BuildProjectTitle(pi, text, sizeof text);
    EXPECT_EQ(doc.GetTitle(), text);
}

}  // namespace
