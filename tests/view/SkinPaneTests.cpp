// The project-level pieces of the skin: pane tops with their buttons and range states, track
// separators with the current-track and drop marks, meters fed by published meter records,
// pane time displays, the colour scheme, and the start-up wiring with the shipped skin.
#include <cstdio>
#include <fstream>

#include "ViewTestEnv.h"
#include "engine/render/TrackMeters.h"
#include "controls/services/EditUiService.h"
#include "controls/units/TimeUnits.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "engine/devices/EngineState.h"
#include "platform/ui/UiTestEnv.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/PaneTimeDisplays.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewResources.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"
#include "support/Services.h"
#include "support/TestPaths.h"

namespace {

// Size of the test window. The pane rectangle and the bottom strip are computed from it.
constexpr int32_t kW = 640, kH = 260;

// The pixel of a skin image at (dx, dy), drawn alone.
COLORREF ImagePixel(int32_t id, int32_t state, int32_t dx, int32_t dy) {
    // The reference surface is 200 by 40, so dx and dy must stay inside that. Expected colours
    // come from the loaded skin through the same blit routine, so the tests hold no fixed colours
    // for the images.
    ui::DC* ref = ui::test::CreateSurfaceDC(200, 40);
    BlitSkinElement(id, state, ref, 0, 0, 0);
    const COLORREF c = ui::GetPixel(ref, dx, dy);
    ui::test::DeleteSurfaceDC(ref);
    return c;
}

// The time the engine clock returns in these tests. It moves only when a test adds to it, so the
// fall of the meters can be calculated exactly. The value carries over from one test to the next.
uint32_t g_Ticks = 1000;

// A VIP of three tracks with buttons and borders, its pane laid out by hand, shown in a window
// the view seam hands out.
class SkinPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kortest::UsePrivateConfigFolder();
        // The skin has to be loaded first, because the layout below takes its column and scroll
        // bar widths from skin images.
        ASSERT_EQ(1, LoadVipSkin(kortest::DefaultSkinDir(), ""));
        viewtest::ViewCallsScope::Reset();
        ViewSettings = ViewSettingsRecord{};
        SetDrawModeWords(0, kDmButtons | kDmShowBorder | kDmPeakMeters, 0, 200);
        ConfirmDrawModes();
        ASSERT_TRUE(window.Create("", WS_VISIBLE, RECT{0, 0, kW, kH}, nullptr));
        // The first paint erases the window: done before anything is drawn on it.
        ui::UpdateWindow(window.Handle());
        ui::PumpPendingMessages();
        // The lambda captures nothing, so the window handle goes through a static. It is assigned
        // again for every test, since each test creates its own window.
        static HWND shown;
        shown = window.Handle();
        ViewCalls.GetViewWindow = [](ProjektInfo*) { return shown; };
        column = SkinElementWidth(kSkTrackTile, 0, 0);
        ProjektViewState* vs = ViewStateOf(pi);
        // The pane begins at y 30, which leaves room above it for the pane top, and to the right
        // of the track column.
        vs->vw_PaneRect[0] = RECT{column, 30, kW, kH};
        for (int32_t i = 0; i < 3; ++i) {
            PaneView& v = project.Track(i)->si_Panes[0];
            v = PaneView{};
            v.pv_Left = column;
            v.pv_Width = kW - column - SkinElementWidth(kSkVScrollBar, 0, 0);
            // The tracks start at 31, 91 and 151 and are 55 high, so five rows stay free between
            // two tracks. Row 30, above the first track, is where its top line goes.
            v.pv_Top = 31 + i * 60;
            v.pv_Height = 55;
            // The visible part covers the whole project of 10000 samples, so a sample position
            // maps to the same fraction of the pane width.
            v.pv_VisibleEnd = 10000;
        }
        EngineTestClock.TickCount = [] { return g_Ticks; };
    }
    void TearDown() override {
        // The controls and view state are looked up by track and project, so they are dropped
        // while the project member still exists. The skin is freed last, after the window that
        // shows it is gone.
        for (int32_t i = 0; i < 3; ++i) ForgetTrackControls(project.Track(i));
        ForgetProjectControls(pi);
        ForgetViewState(pi);
        window.Destroy();
        viewtest::ViewCallsScope::Reset();
        kortest::ResetServices();
        SetDrawModeWords(0, 0x05063653, 6, 200);
        ConfirmDrawModes();
        FreeVipSkin();
    }
    COLORREF Pixel(int32_t x, int32_t y) { return uitest::PixelOf(window.Handle(), x, y); }
    PaneView* Pane(int32_t track) { return &project.Track(track)->si_Panes[0]; }

    // The order of these members matters: pi is initialised from project, so project has to be
    // declared before it.
    viewtest::TestProject project{kProjektVip, 3, 10000};
    ProjektInfo* pi = project.pi;
    ui::Window window;
    int32_t column = 0;
};

TEST_F(SkinPaneTest, PaneTopCornersButtonsAndRangeStates) {
    // The pane top ends where the pane begins, so its first row is 30 minus the height of the
    // tile.
    const int32_t tile = SkinElementHeight(kSkTopMarkerTile, 0, 0), top = 30 - tile;
    const int32_t cornerH = BottomCornerHeight(), bottom = kH - cornerH;
    ProjectControls* pc = ProjectControlsOf(pi);
    // Only elements placed here can be checked afterwards. Markers is switched on and must be
    // drawn in image state 1; the grid button stays off and must show state 0.
    PlaceHeaderElement(&pc->pc_Singles[2], kSkMarkersButton, 0, top, 0);
    pc->pc_Singles[2].he_State = kHeOn;
    PlaceHeaderElement(&pc->pc_Singles[3], kSkGridButton, 0, top, 0);
    PlaceHeaderElementAnchored(&pc->pc_Singles[8], kSkLockMarkersButton, RECT{kW - 18, top, kW, 30}, 0, nullptr);
    PlaceHeaderElement(&pc->pc_Rows[0][0], kSkLoadStatus1, 0, bottom, 0);
    pi->pi_RangeInfo.ri_Left = 5000, pi->pi_RangeInfo.ri_Right = 6000;

    ui::DC* dc = ui::GetDC(window.Handle());
    // The last argument chooses the parts to draw. Further down the same function is called with
    // kPtRuler alone to repaint just the ruler.
    DrawPaneTop(pi, Pane(0), dc, 0, 0x17F);
    ui::ReleaseDC(window.Handle(), dc);
    uitest::WriteArtifact(window.Handle(), "skin_pane_top.png");

    const HeaderElement& markers = pc->pc_Singles[2];
    // The probe starts from the position stored in the element rather than from the one passed in,
    // so it follows whatever the placement worked out.
    EXPECT_EQ(ImagePixel(kSkMarkersButton, 1, 5, 5), Pixel(markers.he_X + 5, markers.he_Y + 5)) << "pressed button";
    const HeaderElement& grid = pc->pc_Singles[3];
    EXPECT_EQ(ImagePixel(kSkGridButton, 0, 5, 5), Pixel(grid.he_X + 5, grid.he_Y + 5));
    // The corner image begins at x 0, so window column 160 is also column 160 of the image.
    EXPECT_EQ(ImagePixel(kSkTopLeftCorner, 1, 160, 2), Pixel(160, top + 2)) << "pane 0 corner in state 1";
    const HeaderElement& lock = pc->pc_Singles[8];
    EXPECT_EQ(ImagePixel(kSkLockMarkersButton, 0, 4, 4), Pixel(lock.he_X + 4, lock.he_Y + 4));
    const HeaderElement& store = pc->pc_Rows[0][0];
    EXPECT_EQ(ImagePixel(kSkLoadStatus1, 0, 4, 4), Pixel(store.he_X + 4, store.he_Y + 4));
    EXPECT_EQ(ImagePixel(kSkBottomLeftCorner, 1, 150, 2), Pixel(150, bottom + 2));

    // Range 5000..6000 of 0..10000 over the pane's width: tile state 1 inside, 0 outside.
    const int32_t x0 = SamplePosToPixel(Pane(0), 5000), x1 = SamplePosToPixel(Pane(0), 6000);
    auto bandPixelAt = [&](int32_t x) { return Pixel(x, top + 5); };
    // One probe in the middle of the range and one 20 pixels to its left. The range is a tenth of
    // the pane width, so both are well clear of its edges.
    const COLORREF in = bandPixelAt((x0 + x1) / 2), out = bandPixelAt(x0 - 20);
    EXPECT_NE(in, out);
    EXPECT_EQ(out, bandPixelAt(x1 + 20));

    // A cursor with a previous range: state 2 over the previous range.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 1000;
    pi->pi_RangeHistory[0].ri_Left = 5000, pi->pi_RangeHistory[0].ri_Right = 6000;
    // No device context is passed, yet the pixels are read from the window: the function has to
    // get a context for it by itself.
    DrawPaneTop(pi, Pane(0), nullptr, 0, kPtRuler);
    // The colour must differ from both earlier ones, which shows a third tile state and not a
    // repeat of the inside or outside look.
    const COLORREF previous = bandPixelAt((x0 + x1) / 2);
    EXPECT_NE(previous, in);
    EXPECT_NE(previous, out);
    EXPECT_EQ(out, bandPixelAt(x0 - 20));
}

// One situation for the separators. The value -1 means no dragged track, no drop target or no
// marked line, depending on the field.
struct SeparatorCase {
    const char* what;
    int32_t current, dragged, target;
    int32_t markedBelow;  // track whose lines below use the highlight colour (-1 none)
};

TEST_F(SkinPaneTest, SeparatorsMarkTheCurrentTrackAndTheDropPlace) {
    const COLORREF highlight = COLORREF(VipSkin.vs_HighlightColour), gap0 = COLORREF(VipSkin.vs_TrackGapColours[0]);
    // Static so that the two lambdas, which capture nothing, can return the values of the current
    // case.
    static int32_t dragged, target;
    svc::editui::Patch().GetDraggedTrack = [](ProjektInfo*) { return dragged; };
    svc::editui::Patch().GetTrackDropTarget = [](ProjektInfo*) { return target; };
    const SeparatorCase cases[] = {
        {"current track 1: the lines between 0 and 1", 1, -1, -1, 0},
        {"current track 2: between 1 and 2", 2, -1, -1, 1},
        {"dragging track 0 before track 2 (current track 0)", 0, 0, 2, 1},
        {"current track 0, first of the pane: only its top line", 0, -1, -1, -1},
    };
    const int32_t x = column + 50;
    for (const SeparatorCase& c : cases) {
        // A drag takes precedence over the current track for the lines between tracks. In the
        // third case track 0 is current, but the mark goes below track 1, which is where a drop
        // before track 2 would land.
        pi->pi_ViewRecord.pvr_CurrentTrack = c.current;
        dragged = c.dragged, target = c.target;
        DrawTrackSeparators(pi, nullptr);
        for (int32_t t = 0; t < 2; ++t) {
            // The first row under the track. An unmarked gap uses gap colour 0 in this row and gap
            // colour 2 two rows further down, while a marked gap has the highlight in both.
            const int32_t y = Pane(t)->pv_Top + Pane(t)->pv_Height;
            const bool marked = t == c.markedBelow;
            EXPECT_EQ(marked ? highlight : gap0, Pixel(x, y)) << c.what << ", below track " << t;
            EXPECT_EQ(marked ? highlight : COLORREF(VipSkin.vs_TrackGapColours[2]), Pixel(x, y + 2)) << c.what;
        }
        // This looks only at the current track, so the drag case expects the highlighted top line
        // too, along with its drop mark.
        const bool firstMarked = c.current == 0;
        EXPECT_EQ(firstMarked ? highlight : COLORREF(VipSkin.vs_SeparatorColour), Pixel(x, Pane(0)->pv_Top - 1))
            << c.what << ", above the first track";
    }
    uitest::WriteArtifact(window.Handle(), "skin_separators.png");

    // One pixel to the next track: one line only.
    Pane(1)->pv_Top = Pane(0)->pv_Top + Pane(0)->pv_Height + 1;
    // The window is filled with white so that any row the next call leaves alone can be
    // recognised.
    ui::DC* dc = ui::GetDC(window.Handle());
    HBRUSH white = ui::CreateSolidBrush(RGB(255, 255, 255));
    const RECT clear{0, 0, kW, kH};
    ui::FillRect(dc, &clear, white);
    ui::DeleteObject(white);
    ui::ReleaseDC(window.Handle(), dc);
    // With track 2 current and no drag, the gap below track 0 is unmarked and must show the plain
    // gap colour.
    pi->pi_ViewRecord.pvr_CurrentTrack = 2;
    dragged = -1;
    DrawTrackSeparators(pi, nullptr);
    const int32_t y = Pane(0)->pv_Top + Pane(0)->pv_Height;
    EXPECT_EQ(gap0, Pixel(x, y));
    // The next track now starts at y + 1, so this pixel already belongs to it and has to stay
    // white.
    EXPECT_EQ(RGB(255, 255, 255), Pixel(x + 1, y + 1)) << "the second line would cover the next track";

    // Without "Show Border" nothing is drawn.
    SetDrawModeWords(0, kDmButtons, 0, 200);
    ConfirmDrawModes();
    dc = ui::GetDC(window.Handle());
    white = ui::CreateSolidBrush(RGB(255, 255, 255));
    ui::FillRect(dc, &clear, white);
    ui::DeleteObject(white);
    ui::ReleaseDC(window.Handle(), dc);
    DrawTrackSeparators(pi, nullptr);
    EXPECT_EQ(RGB(255, 255, 255), Pixel(x, y));
}

TEST_F(SkinPaneTest, MeterScaleHasTheSegmentThresholds) {
    SkinMeter m{};
    // A length of 96 pixels gives 48 steps of two pixels, numbered 0 to 47.
    SetupSkinMeter(&m, kSkPeakMeterUpper, 0, 0, 96);
    // Smallest level for each step. From 6 to 26 ten steps are a factor of about ten (65, 655,
    // 6553), or 2 dB a step. From 26 to 34 the steps are 1 dB: 16461 / 6553 is about 2.51, which
    // is 8 dB.
    const int32_t expected[][2] = {{0, 0},      {1, 10},     {6, 65},     {16, 655},   {26, 6553},  {34, 16461},
                                   {38, 29273}, {39, 32845}, {40, 41350}, {46, 65422}, {47, 65534}};
    for (const auto& e : expected) EXPECT_EQ(e[1], m.me_Scale[e[0]]) << "segment " << e[0];
    EXPECT_TRUE(m.me_Flags & kMeOn);
}

TEST_F(SkinPaneTest, MetersShowPublishedRecords) {
    ViewResourceSetup setup;
    setup.vr_ObjectFlags[0] = kDmButtons | kDmShowBorder | kDmPeakMeters;
    setup.vr_BitmapsFolder = kortest::DefaultSkinDir();
    ASSERT_EQ(1, InitViewResources(setup));
    const int32_t len = 96, meterH = SkinElementHeight(kSkPeakMeterUpper, 0, 0);
    for (int32_t t = 0; t < 3; ++t) {
        TrackControls* tc = TrackControlsOf(project.Track(t));
        // The upper and lower meter sit four pixels apart in the track's header, both starting at
        // x 40, so a pixel n of a meter is window column 40 + n.
        SetupSkinMeter(&tc->tc_Meters[0], kSkPeakMeterUpper, 40, Pane(t)->pv_Top + 34, len);
        SetupSkinMeter(&tc->tc_Meters[1], kSkPeakMeterLower, 40, Pane(t)->pv_Top + 38, len);
    }
    project.Track(0)->si_Channels = 2;
    project.Track(1)->si_Channels = 1;
    project.Track(1)->si_Flags = 0x1000;  // a mono track fed from the right channel
    project.Track(2)->si_Channels = 2;
    project.Track(2)->si_Flags = 0x80000;  // grayed

    // What the follower hands over: per track a record, then the draw request.
    TrackViewMeterRecord(pi, 0, 16461, 655);
    // The left peak of 100 must not show anywhere: this track takes the right peak for both of its
    // meters.
    TrackViewMeterRecord(pi, 1, 100, 16461);
    TrackViewMeterRecord(pi, 2, 16461, 16461);
    // A number without a track must be passed over without harm to the others. The 30000 is higher
    // than every valid record here, so it would stand out in the holds checked below.
    TrackViewMeterRecord(pi, 7, 30000, 30000);  // names no track
    TrackViewMeterRecord(pi, -2, 30000, 30000);  // a master meter
    // Records only store peaks; this one request then draws the meters of all tracks.
    TrackViewLevelMeters(pi, 0);
    uitest::WriteArtifact(window.Handle(), "skin_meters.png");

    // 16461 reaches 35 of 48 steps: 70 of 96 pixels lit; 655 reaches 17 steps: 34 pixels.
    const SkinMeter* m0 = TrackControlsOf(project.Track(0))->tc_Meters;
    // Both peaks are exact step thresholds, so the hold equals the peak.
    EXPECT_EQ(16461, m0[0].me_Hold);
    EXPECT_EQ(655, m0[1].me_Hold);
    const int32_t y0 = m0[0].me_Y + 1;
    // Columns 60 and 80 lie on either side of the lit length of 70. The check that they differ
    // guards against a skin in which the comparisons below would prove nothing.
    const COLORREF lit = ImagePixel(kSkPeakMeterUpper, 1, 60, 1), unlit = ImagePixel(kSkPeakMeterUpper, 0, 80, 1);
    ASSERT_NE(lit, unlit);
    EXPECT_EQ(lit, Pixel(40 + 60, y0));
    EXPECT_EQ(unlit, Pixel(40 + 80, y0));
    // The lower meter is lit for 34 pixels, so column 20 must be lit and column 50 dark.
    EXPECT_EQ(ImagePixel(kSkPeakMeterLower, 1, 20, 1), Pixel(40 + 20, m0[1].me_Y + 1));
    EXPECT_EQ(ImagePixel(kSkPeakMeterLower, 0, 50, 1), Pixel(40 + 50, m0[1].me_Y + 1));
    const SkinMeter* m1 = TrackControlsOf(project.Track(1))->tc_Meters;
    EXPECT_EQ(16461, m1[0].me_Hold) << "the right peak on both meters of the mono track";
    EXPECT_EQ(16461, m1[1].me_Hold);
    const SkinMeter* m2 = TrackControlsOf(project.Track(2))->tc_Meters;
    // A grayed track gets a bar in its own colour, read here in the bottom row of the upper meter.
    EXPECT_EQ(COLORREF(VipSkin.vs_GrayedPeakColour), Pixel(40 + 10, m2[0].me_Y + meterH - 1)) << "grayed-peak bar";

    // After 333 ms without new peaks a level of 30000 falls to 30000 / e.
    TrackViewMeterRecord(pi, 0, 30000, 30000);
    g_Ticks += 333;
    TrackViewLevelMeters(pi, 1);
    // 30000 / e is 11036.4, cut to 11036. The level is a plain number that falls with time and is
    // not rounded to a step.
    EXPECT_EQ(11036, m0[0].me_Level);
    // The hold is the threshold of the step reached: 30000 lies between 29273 (step 38) and 32845
    // (step 39), so it shows as 29273.
    EXPECT_EQ(29273, m0[0].me_Hold) << "the hold stays";
}

TEST_F(SkinPaneTest, AClipShowsAtTheMetersFarEndUntilAFullReset) {
    ViewResourceSetup setup;
    setup.vr_ObjectFlags[0] = kDmButtons | kDmShowBorder | kDmPeakMeters;
    setup.vr_BitmapsFolder = kortest::DefaultSkinDir();
    ASSERT_EQ(1, InitViewResources(setup));
    TrackControls* tc = TrackControlsOf(project.Track(0));
    SetupSkinMeter(&tc->tc_Meters[0], kSkPeakMeterUpper, 40, Pane(0)->pv_Top + 34, 96);
    SetupSkinMeter(&tc->tc_Meters[1], kSkPeakMeterLower, 40, Pane(0)->pv_Top + 38, 96);
    project.Track(0)->si_Channels = 2;
    // The meter records hold the state; the skin meters show it.
    TrackViewMeterRecord(pi, 0, 32767, 32766, 0, 0, 256);
    TrackViewLevelMeters(pi, 0);
    uitest::WriteArtifact(window.Handle(), "skin_meters_clip.png");
    const SampleInfo* si = project.Track(0);
    // Only the full value 32767 counts as a clip. The right channel stays one below it, so the two
    // meters of one track must differ.
    EXPECT_TRUE(si->si_Meters[0].tm_Flags & kMeterClip);
    EXPECT_FALSE(si->si_Meters[1].tm_Flags & kMeterClip) << "32766 is no clip";
    EXPECT_TRUE(si->si_Meters[0].tm_Flags & kMeterVisible);
    // The skin meter takes its level from the track's meter record, so both must agree after the
    // draw.
    EXPECT_EQ(tc->tc_Meters[0].me_Level, si->si_Meters[0].tm_Level);
    // Even a clipped peak of 32767 is below the 32845 of step 39, so the hold stays at step 38.
    EXPECT_EQ(tc->tc_Meters[0].me_Hold, 29273);
    const int32_t yl = tc->tc_Meters[0].me_Y + 1, yr = tc->tc_Meters[1].me_Y + 1;
    // Column 95 is the last of the 96 pixels. No level in this test reaches it, so red there can
    // only be the clip mark.
    EXPECT_EQ(RGB(255, 0, 0), Pixel(40 + 95, yl)) << "the clipped left meter";
    EXPECT_NE(RGB(255, 0, 0), Pixel(40 + 95, yr));
    // Playback starting again resets levels, holds and the clip.
    InitLevelMeters(pi, 1, 0, 0);
    // The reset changes the records only. This draw is needed to bring the skin meters and the
    // window in line with them.
    TrackViewLevelMeters(pi, 0);
    EXPECT_NE(RGB(255, 0, 0), Pixel(40 + 95, yl));
    EXPECT_EQ(tc->tc_Meters[0].me_Hold, 0);
}

TEST_F(SkinPaneTest, ArmedTracksAndTheValueEditKeepTheirMeters) {
    TrackControls* tc = TrackControlsOf(project.Track(0));
    SetupSkinMeter(&tc->tc_Meters[0], kSkPeakMeterUpper, 40, Pane(0)->pv_Top + 34, 96);
    // The level is set directly instead of through a meter record, because only the decision to
    // draw or not is tested here.
    tc->tc_Meters[0].me_Level = 30000;
    project.Track(0)->si_Flags = kTrkArmed;
    ui::DC* dc = ui::GetDC(window.Handle());
    HBRUSH white = ui::CreateSolidBrush(RGB(255, 255, 255));
    // On a white window every pixel that is still white was not drawn, which is how this test
    // tells skipped meters from drawn ones.
    const RECT clear{0, 0, kW, kH};
    ui::FillRect(dc, &clear, white);
    ui::DeleteObject(white);
    ui::ReleaseDC(window.Handle(), dc);
    const int32_t y = tc->tc_Meters[0].me_Y + 1;
    UpdateTrackMeters(pi, 0, 3, 1);
    EXPECT_EQ(RGB(255, 255, 255), Pixel(50, y)) << "armed: its input meters show";
    ViewSettings.vs_Flags = 0x8;
    UpdateTrackMeters(pi, 0, 3, 1);
    EXPECT_NE(RGB(255, 255, 255), Pixel(50, y)) << "[Factors] Flags 0x8 shows armed tracks";

    // The in-place edit of the volume box lies over the meter's left part.
    HeaderElement& box = tc->tc_Controls[kTcVolumeLabel];
    // The volume box is placed within the first 60 rows of the track, which include the meter at
    // row 34, so the edit opened on it covers part of the meter.
    PlaceHeaderElement(&box, kSkVolumeFaderValue, 0, Pane(0)->pv_Top, Pane(0)->pv_Top + 60);
    // The edit takes its place from this box. With an empty box there would be no overlap and the
    // check below would mean nothing.
    ASSERT_GT(box.he_Height, 0);
    ASSERT_EQ(1, OpenValueEdit(pi, project.Track(0), 0));
    dc = ui::GetDC(window.Handle());
    white = ui::CreateSolidBrush(RGB(255, 255, 255));
    ui::FillRect(dc, &clear, white);
    ui::DeleteObject(white);
    ui::ReleaseDC(window.Handle(), dc);
    // The track is still armed, but flag 0x8 is also still set, so the open edit is the only
    // reason left for skipping the meter.
    UpdateTrackMeters(pi, 0, 3, 1);
    EXPECT_EQ(RGB(255, 255, 255), Pixel(120, y)) << "the meter under the edit is left alone";
    CloseValueEdit(0);
    UpdateTrackMeters(pi, 0, 3, 1);
    // The same pixel is drawn once the edit is closed, so the meter was held back only for as long
    // as the edit was open.
    EXPECT_NE(RGB(255, 255, 255), Pixel(120, y));
}

TEST_F(SkinPaneTest, PaneTimeDisplaysFollowTheirKinds) {
    // For each flag word, the display row of panes 0 to 2, with -1 for a pane without one. With
    // 0x100000 pane 0 uses row 2 and pane 1 uses row 1. When both bits are set, 0x20000 wins and
    // no pane has a row.
    struct RowCase {
        uint32_t flags;
        int32_t rows[3];
    } rowCases[] = {{0, {0, -1, -1}}, {0x20000, {-1, -1, -1}}, {0x100000, {2, 1, -1}}, {0x120000, {-1, -1, -1}}};
    for (const RowCase& c : rowCases) {
        pi->pi_Flags = c.flags;
        for (int32_t p = 0; p < 3; ++p) EXPECT_EQ(c.rows[p], TimeEditRowOfPane(pi, p)) << c.flags << " pane " << p;
    }
    // Back to the plain layout, in which only pane 0 has a row, number 0. All displays below are
    // set up for that row.
    pi->pi_Flags = 0;
    pi->pi_TimeUnit = kTuSamples;
    // Kind 0 shows the position and kind 1 the length of the marked range, as the texts expected
    // below show.
    ViewSettings.vs_TimeDisplayKinds[0][0] = 0;
    ViewSettings.vs_TimeDisplayKinds[0][1] = 1;
    ProjektViewState* vs = ViewStateOf(pi);
    for (int32_t i = 0; i < 2; ++i) {
        PlaceHeaderElement(&vs->vw_TimeDisplays[0][i], kSkTimeEdit, column + 10 + i * 100, kH - 16, 0);
        vs->vw_TimeDisplays[0][i].he_State = 0x140;
    }
    // The count limits which displays exist: index 2 is refused further down for this reason.
    vs->vw_TimeDisplayCount[0] = 2;
    pi->pi_RangeInfo.ri_Left = 1500, pi->pi_RangeInfo.ri_Right = 4000;

    UpdateTimeEdits(pi, 0, 0, kTeOwnSource | kTeAllKinds, nullptr);
    char position[kTimeTextSize], length[kTimeTextSize];
    FormatProjectTime(position, pi, 1500, 0, 0);
    // The length is 4000 - 1500 = 2500, formatted with the length flag; the position is the left
    // edge, 1500.
    FormatProjectTime(length, pi, 2500, kTtfLength, 0);
    EXPECT_STREQ(position, vs->vw_TimeEdits[0][0].te_Text);
    EXPECT_STREQ(length, vs->vw_TimeEdits[0][1].te_Text);
    uitest::WriteArtifact(window.Handle(), "skin_time_displays.png");
    const HeaderElement& he = vs->vw_TimeDisplays[0][0];
    const COLORREF text = SkinElementTextColour(kSkTimeEdit);
    // Pixels in the text colour are counted instead of compared one by one, since their exact
    // places depend on the font.
    int32_t textPixels = 0;
    ui::UpdateWindow(window.Handle());
    ui::DC* wdc = ui::GetDC(window.Handle());
    for (int32_t yy = he.he_Y; yy < he.he_Y + he.he_Height; ++yy)
        for (int32_t xx = he.he_X; xx < he.he_X + he.he_Width; ++xx) textPixels += ui::GetPixel(wdc, xx, yy) == text;
    ui::ReleaseDC(window.Handle(), wdc);
    EXPECT_GT(textPixels, 10) << "the position drawn in the display's text colour";

    // Only the displays of the kind given change; an unchanged text is not drawn again.
    UpdateTimeEdits(pi, 7777, 1, 0, nullptr);
    // The value 7777 was given for kind 1, so the length display changes while the position
    // display keeps its text.
    FormatProjectTime(length, pi, 7777, kTtfLength, 0);
    EXPECT_STREQ(length, vs->vw_TimeEdits[0][1].te_Text);
    EXPECT_STREQ(position, vs->vw_TimeEdits[0][0].te_Text);
    ui::DC* dc = ui::GetDC(window.Handle());
    // A marked pixel inside the first display. Any redraw of that display would paint over it, so
    // it shows whether one took place.
    ui::SetPixel(dc, he.he_X + 1, he.he_Y + 1, RGB(1, 2, 3));
    ui::ReleaseDC(window.Handle(), dc);
    // The range has not moved, so the first display gets the same text as before and must keep the
    // marked pixel.
    UpdateTimeEdits(pi, 0, 0, kTeOwnSource | kTeSkipUnchanged, nullptr);
    EXPECT_EQ(RGB(1, 2, 3), Pixel(he.he_X + 1, he.he_Y + 1));
    UpdateTimeEdits(pi, 0, 0, kTeNoRedraw, "given");
    EXPECT_STREQ("given", vs->vw_TimeEdits[0][0].te_Text);
    EXPECT_EQ(RGB(1, 2, 3), Pixel(he.he_X + 1, he.he_Y + 1)) << "texts only";

    // The in-place edit's question.
    int32_t kind = -1;
    RECT r{};
    EXPECT_EQ(1, GetPaneTimeDisplay(pi, 0, 1, &kind, &r));
    EXPECT_EQ(1, kind);
    // The second display was placed 100 pixels to the right of the first, and the rectangle must
    // follow it.
    EXPECT_EQ(he.he_X + 100, r.left);
    EXPECT_EQ(0, GetPaneTimeDisplay(pi, 0, 2, &kind, &r));
    // Pane 1 has no display row in this layout, so the question fails even for index 0.
    EXPECT_EQ(0, GetPaneTimeDisplay(pi, 1, 0, &kind, &r));
}

TEST(ViewResources, ColourSchemeFromTheBitmapsFolder) {
    kortest::UsePrivateConfigFolder();
    const std::string folder = kortest::MakeTempFolder("korbmp");
    // The folder is joined directly with the file name, so it has to end in a separator. The
    // values are decimal: 255 is 0x0000FF and 65280 is 0x00FF00. 99999999 is above the largest
    // colour, 16777215.
    std::ofstream(folder + "vip.ini") << "[Colors]\nForeGround=255\nVIP Background=65280\nGrid=99999999\n"
                                         "BackGround=abc\nBackGround2=-5\n";
    // Starting from the defaults makes it possible to tell a value that was refused from one that
    // was read.
    ViewColours = ViewColourScheme{};
    EXPECT_EQ(1, LoadVipSkinColours(folder.c_str()));
    EXPECT_EQ(0x0000FFu, ViewColours.cs_Waveform);
    EXPECT_EQ(0x00FF00u, ViewColours.cs_ArrangementTop);
    const ViewColourScheme defaults;
    EXPECT_EQ(defaults.cs_Grid, ViewColours.cs_Grid) << "out of range keeps the colour";
    // "abc" is not a number and -5 is below zero; both leave the default in place, just as the
    // value that is too large does.
    EXPECT_EQ(defaults.cs_WaveBackground, ViewColours.cs_WaveBackground);
    EXPECT_EQ(defaults.cs_ObjectGradientBottom, ViewColours.cs_ObjectGradientBottom);
    EXPECT_EQ(0, LoadVipSkinColours("/nonexistent-folder/"));
    // The colours are global, so the defaults are put back for the tests that follow.
    ViewColours = ViewColourScheme{};
}

TEST(ViewResources, StartUpFindsTheShippedSkinAndSetsTheDrawModes) {
    kortest::UsePrivateConfigFolder();
    const std::string found = FindBitmapsFolder();
    ASSERT_FALSE(found.empty());
    EXPECT_TRUE(plat::FileExists((found + "vip.ini").c_str())) << found;
    ViewResourceSetup setup;
    setup.vr_ObjectFlags[0] = kDmButtons | kDmPeakMeters;
    setup.vr_SkinName = "../elsewhere";  // not a skin folder name: the default skin
    // Both numbers are above their limits and must be cut, not refused: the count 9 becomes 5 and
    // the kind 40 becomes 22.
    setup.vr_TimeDisplayCount[0] = 9;
    setup.vr_TimeDisplayKinds[0][0] = 40;
    EXPECT_EQ(1, InitViewResources(setup));
    EXPECT_STREQ(found.c_str(), VipSkin.vs_Folder);
    EXPECT_TRUE(SkinElementExists(kSkTopMarkerTile, 0));
    EXPECT_EQ(kDmButtons | kDmPeakMeters, DrawModeTable[0].dm_ObjectFlags);
    EXPECT_EQ(5, ViewSettings.vs_TimeDisplayCount[0]);
    EXPECT_EQ(22, ViewSettings.vs_TimeDisplayKinds[0][0]);
    // A well-formed name without a folder behind it must not make the start fail either: the call
    // still returns 1 and the default skin is loaded.
    setup.vr_SkinName = "NoSuchSkin";
    EXPECT_EQ(1, InitViewResources(setup));
    EXPECT_STREQ(found.c_str(), VipSkin.vs_Folder);
    // This test has no fixture and so no TearDown. It has to undo the loaded skin, the services,
    // the view settings and the draw modes by itself.
    FreeVipSkin();
    kortest::ResetServices();
    ViewSettings = ViewSettingsRecord{};
    SetDrawModeWords(0, 0x05063653, 6, 200);
    ConfirmDrawModes();
}

}  // namespace
