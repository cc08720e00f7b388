// Mouse, wheel and key input of a real track view window: cursor and range by the mouse,
// zoom and scroll by the wheel, the scroll bar, temporary mouse modes, the move threshold,
// key scrubbing and the space bar on the virtual audio device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"
#include "platform/ui/Document.h"
#include "platform/ui/Input.h"
#include "platform/ui/Loop.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/UiTestEnv.h"
#include "support/Services.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/ScrubFeed.h"
#include "view/PaneScroll.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/HeaderLabels.h"
#include "view/ViewInput.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"
#include "view/ZoomScroll.h"

namespace {

// The DocumentProjekt hook in SetUp casts every document it gets to this type without a check, so
// a view in these tests may only be attached to a TestDoc.
class TestDoc : public ui::Document {
public:
    ProjektInfo* pi = nullptr;
};

// Global because the service hooks are lambdas without captures. The test that uses it resets it
// first.
struct PopupReport {
    int32_t bar, kind, track, zoomPresses;
} g_Popup;

// Filled by the mouse move hook: calls adds up, the other two hold the values of the latest call.
struct MoveReport {
    int32_t calls, timedOut, moved;
} g_Move;

class ViewInputTest : public ::testing::Test {
protected:
    kortest::ServiceScope services_;
    void SetUp() override {
        ResetVipSkin("/nonexistent/");
        // Settings and input state are globals that earlier tests have changed, so both are reset
        // before the input handlers are installed.
        ViewInputSettings = ViewInputSettingsRecord{};
        ViewInput = ViewInputState{};
        InstallViewInput();
        svc::app::Patch().DocumentProjekt = [](ui::Document* d) { return static_cast<TestDoc*>(d)->pi; };
        plat::VirtualDeviceConfig cfg;
        cfg.vd_Stepped = 1;
        cfg.vd_Rate = 44100;
        // The virtual device is described first, then its backend selected, and only then is the
        // output initialised, so that the output finds this device and no real hardware.
        plat::VirtualSetWaveDevices(&cfg, 1);
        plat::SelectWaveBackend(plat::WaveBackend::Virtual);
        IO_InitMultiChannelMMEOut();
        // The reset comes before the test's own playback values, which it would otherwise
        // overwrite.
        ResetPlaybackSettings();
        PlaySettings.RamBuffer = 1024;
        PlaySettings.NoPlayStartStopFades = 1;
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        SetPlaybackSpeed(1.0);
        // The space bar test ends with the key still down. Without this reset the next test's
        // first press could be taken for a held key.
        MySpaceState = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
    }
    void TearDown() override {
        // Playback and scrub stop and the output units close before the view and the project go,
        // because playback works on the project's data.
        StopPlay(0x11);
        StopScrub(pi);
        CloseAllAudioOutUnits();
        plat::VirtualTakeOutput(0);
        // The view and the project are checked separately, since a test may fail before Open has
        // made either. Destroy closes the window but does not free the object, so delete follows.
        if (view) {
            view->Destroy();
            delete view;
        }
        if (pi) {
            // Play state and view state are kept outside the project and found through its
            // pointer, so both are dropped before the delete. The loop only unlinks the tracks,
            // which were made by the sample fixture and are not deleted here.
            ForgetProjectPlayState(pi);
            while (ListTakeFirst(&pi->pi_Tracks, nullptr)) {
            }
            ForgetViewState(pi);
            delete pi;
        }
        // Some tests switch to other draw modes, and others rely on the ones set here, so entry 0
        // gets the same fixed words after every test.
        SetDrawModeWords(0, 0x05063653, 6, 200);
        ConfirmDrawModes();
        // Focusing a virtual project makes it the PlayProject, so this global may still point to
        // the project deleted above.
        PlayProject = nullptr;
        ViewInputSettings = ViewInputSettingsRecord{};
    }

    // A stereo 16-bit wave project in memory (or a VIP record with its tracks) in a real view.
    void Open(int32_t kind, int32_t length, int32_t tracks = 1) {
        pi = new ProjektInfo{};
        ListInit(&pi->pi_Tracks, nullptr);
        ListInit(&pi->pi_RangeList, &pi->pi_Ranges);
        ListInit(&pi->pi_MarkerList, &pi->pi_Markers);
        pi->pi_Kind = kind;
        pi->pi_Rate = 44100;
        pi->pi_Length = length;
        pi->pi_Displays = 1;
        pi->pi_Format = kSfRam | kSfStereo;
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "song.wav");
        // Each track gets twice the project length because there are two channels: 100000 gives
        // 200000. The product is formed in 64 bits. pi_Mode goes up with each track and ends as
        // their number.
        for (int32_t t = 0; t < tracks; ++t) {
            SampleInfo* si = fx.MakeRamSample(16, 2, int64_t(length) * 2);
            ListPushBack(&pi->pi_Tracks, AsNode(si), nullptr);
            ++pi->pi_Mode;
        }
        InitProjectView(pi);
        pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = -1;
        view = new CKor4View;
        doc.pi = pi;
        // The document is a member of the fixture, not a heap object, so it must not delete itself
        // when its view goes.
        doc.autoDelete = false;
        ASSERT_TRUE(view->Create("", WS_VISIBLE, RECT{0, 0, 800, 300}, nullptr));
        doc.AddView(view);
        pi->pi_Window = view->Handle();
        // Tests read pane and scroll bar rectangles straight after Open, so the first paint and
        // the queued messages are completed here. Focus comes last, so that keys reach the view.
        view->Invalidate(true);
        view->UpdateWindow();
        ui::PumpPendingMessages();
        ui::SetFocus(view->Handle());
    }
    // Returns a reference to the live pane: values read through it change with each zoom or
    // scroll. A test that needs the old value must copy it first.
    PaneView& Pane() { return FirstTrack(pi)->si_Panes[0]; }
    std::pair<int32_t, int32_t> Span() { return {Pane().pv_VisibleStart, Pane().pv_VisibleEnd}; }
    void Mouse(ui::test::MouseAction a, int32_t x, int32_t y, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendMouse(view->Handle(), a, x, y, keys));
        ui::PumpPendingMessages();
    }
    void Key(UINT vk, bool down, bool repeat = false, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendKey(view->Handle(), vk, down, keys, nullptr, repeat));
        ui::PumpPendingMessages();
    }
    // The point at x = 400, 10 pixels below the pane's top, lies over the first track. One wheel
    // notch is 120, and a positive delta turns away from the user.
    void Wheel(int32_t delta, uint32_t keys = 0) {
        ASSERT_TRUE(ui::test::SendWheel(view->Handle(), 400, Pane().pv_Top + 10, delta, keys));
        ui::PumpPendingMessages();
    }

    kortest::SampleFixture fx;
    TestDoc doc;
    CKor4View* view = nullptr;
    ProjektInfo* pi = nullptr;
};

TEST_F(ViewInputTest, PressSetsCursorAndDragMarksRange) {
    Open(kProjektWave, 100000);
    ASSERT_GT(Pane().pv_Width, 100);
    const int32_t y = Pane().pv_Top + Pane().pv_Height / 2;
    const int32_t x1 = Pane().pv_Left + 100, x2 = Pane().pv_Left + 300;
    // The press takes the capture and arms auto-scroll with the pane and the keys held at that
    // moment. The release has to undo the capture.
    Mouse(ui::test::kLeftDown, x1, y, MK_CONTROL);
    EXPECT_EQ(ui::GetCapture(), view->Handle());
    EXPECT_EQ(ViewInput.vi_LeftDown, 1);
    EXPECT_EQ(AutoScroll.as_Armed, 1);
    EXPECT_EQ(AutoScroll.as_PaneView, &Pane());
    EXPECT_EQ(AutoScroll.as_Keys, uint32_t(kAsCtrl));
    EXPECT_EQ(view->clickX, x1);
    Mouse(ui::test::kLeftUp, x1, y);
    const int32_t cursor = PixelToSamplePos(&Pane(), x1);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, cursor);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, cursor);
    EXPECT_EQ(ui::GetCapture(), nullptr);

    // Dragged from right to left on purpose: the range must come out with its left edge at x1 and
    // its right edge at x2, whichever was pressed first.
    Mouse(ui::test::kLeftDown, x2, y);
    Mouse(ui::test::kMouseMove, x1, y, MK_LBUTTON);
    Mouse(ui::test::kLeftUp, x1, y);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, cursor);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, PixelToSamplePos(&Pane(), x2));
    EXPECT_EQ(ViewInput.vi_LeftDown, 0);
    // The finished range is also the first entry of the range history.
    EXPECT_EQ(pi->pi_RangeHistory[0].ri_Right, pi->pi_RangeInfo.ri_Right);

    // A focus click that completed an armed operation is not passed on.
    svc::editui::Patch().RunArmedFocusOperation = [](ProjektInfo*, HWND) { return int32_t(1); };
    // The view already has the focus, and setting it again would change nothing. It is taken away
    // first so that the view really gains it and calls the hook.
    ui::SetFocus(nullptr);
    ui::SetFocus(view->Handle());
    // The hook is removed before the click, so what swallows the next press is what the view
    // remembered when it gained focus. That lasts for one press: the second click below sets the
    // cursor again.
    svc::editui::Patch().RunArmedFocusOperation = nullptr;
    const MarkedRange before = pi->pi_RangeInfo;
    Mouse(ui::test::kLeftDown, x2, y);
    Mouse(ui::test::kLeftUp, x2, y);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, before.ri_Left);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, before.ri_Right);
    Mouse(ui::test::kLeftDown, x2, y);
    Mouse(ui::test::kLeftUp, x2, y);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, PixelToSamplePos(&Pane(), x2));
}

TEST_F(ViewInputTest, VerticalDisplaySwapsTheAxesOfThePress) {
    // Set before Open, so that the view is laid out vertically from its first paint.
    SetDrawModeWords(0, kDmVertical | kDmDrawSamples, 0, 200);
    ConfirmDrawModes();
    Open(kProjektWave, 100000);
    ASSERT_GT(Pane().pv_Width, 100);
    const int32_t sx = Pane().pv_Left + 80, sy = Pane().pv_Top + 10;  // time runs downwards
    // The time coordinate sx goes in as the window's y. The view swaps the pair back, so clickX
    // holds the position along the time axis and not the window's x.
    Mouse(ui::test::kLeftDown, sy, sx);
    Mouse(ui::test::kLeftUp, sy, sx);
    EXPECT_EQ(view->clickX, sx);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, PixelToSamplePos(&Pane(), sx));
}

TEST_F(ViewInputTest, WheelZoomsWithCtrlAndScrollsWithTheCursorOtherwise) {
    Open(kProjektWave, 120000);
    Wheel(120, MK_CONTROL);
    EXPECT_EQ(Span(), std::make_pair(0, 60000));  // cursor at 0: held at the start
    Wheel(-120);                                  // one step right, cursor at the centre
    // One step is a twelfth of the visible length, 60000 / 12 = 5000. The cursor follows to the
    // middle of the new span, (5000 + 65000) / 2 = 35000.
    EXPECT_EQ(Span(), std::make_pair(5000, 65000));
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 35000);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 35000);
    Wheel(120);
    EXPECT_EQ(Span(), std::make_pair(0, 60000));
    // Doubling 60000 around its centre 30000 would give -30000..90000. The start is cut to 0 and
    // the end is not moved to make up for it, which leaves 90000 and not 120000.
    Wheel(-120, MK_CONTROL);  // doubles, the start held at 0
    EXPECT_EQ(Span(), std::make_pair(0, 90000));
    Wheel(-120, MK_SHIFT | MK_CONTROL);  // half section down
    EXPECT_FLOAT_EQ(Pane().pv_LowerValue, -32768);
}

TEST_F(ViewInputTest, ShiftWheelZoomsObjectAmplitudeOfAVirtualProject) {
    Open(kProjektVip, 100000, 2);
    // Copied before the wheel turns, as the pane changes in place. The zoom halves the span from
    // above with the bottom fixed: a span of 0..100 would become 0..50. The second track has to
    // follow the first.
    const float top = Pane().pv_UpperValue, bottom = Pane().pv_LowerValue;
    Wheel(120, MK_SHIFT);
    EXPECT_FLOAT_EQ(Pane().pv_UpperValue, top - (top - bottom) / 2);
    EXPECT_FLOAT_EQ(Pane().pv_LowerValue, bottom);
    EXPECT_FLOAT_EQ(TrackOfIndex(pi, 1)->si_Panes[0].pv_UpperValue, Pane().pv_UpperValue);
    EXPECT_EQ(PlayProject, pi);  // a focused virtual project is the one that plays
}

TEST_F(ViewInputTest, ScrollBarThumbFollowsTheMouse) {
    Open(kProjektWave, 100000);
    ZoomInPane(pi, 0);
    ZoomInPane(pi, 0);  // a quarter of the project: 0 .. 25000
    const RECT bar = ViewStateOf(pi)->vw_HScroll[0];
    ASSERT_GT(bar.right - bar.left, 100);
    int32_t t1 = 0, t2 = 0, real = 0;
    ASSERT_EQ(ScrollThumb(pi, 3, &t1, &t2, &real), 1);
    // The press goes to the middle of the thumb, so that it grabs the thumb and does not land on
    // the free part of the bar.
    const int32_t y = (bar.top + bar.bottom) / 2, x = (t1 + t2) / 2;
    Mouse(ui::test::kLeftDown, x, y);
    EXPECT_EQ(ScrollBars.sb_Dragging, 1);
    Mouse(ui::test::kMouseMove, x + 40, y, MK_LBUTTON);
    Mouse(ui::test::kLeftUp, x + 40, y);
    // The bar's full width stands for all 100000 samples, so 40 pixels move the view by that
    // share. On a bar 800 pixels wide it would be 5000, giving 5000..30000.
    const int32_t moved = int32_t(std::llround(40.0 * 100000 / (bar.right - bar.left)));
    EXPECT_EQ(Span(), std::make_pair(moved, moved + 25000));
    EXPECT_EQ(ScrollBars.sb_Dragging, 0);
    EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 0);  // the bar does not move the cursor
}

TEST_F(ViewInputTest, RightButtonOpensTheBarPopupOrTheReleasePopup) {
    Open(kProjektVip, 100000, 1);
    g_Popup = {-1, -1, -2, 0};
    // The name stays until another popup replaces it, so an unchanged name shows that nothing new
    // was opened. Null, before the first popup, becomes an empty string.
    auto last = [] { return std::string(LastNamedPopup() ? LastNamedPopup() : ""); };
    // A press on a scroll bar opens the bar's popup (no menu of that name here: nothing shows).
    const RECT bar = ViewStateOf(pi)->vw_HScroll[0];
    Mouse(ui::test::kRightDown, bar.left + 20, (bar.top + bar.bottom) / 2);
    EXPECT_EQ(ui::GetCapture(), view->Handle());
    EXPECT_EQ(last(), "POPUP_HORIZONTAL_VIRTUAL");
    // Released over the ruler strip, where a full right click opens POPUP_GRID further down. The
    // unchanged name proves that the release was swallowed.
    Mouse(ui::test::kRightUp, Pane().pv_Left + 10, Pane().pv_Top - 5);
    EXPECT_EQ(last(), "POPUP_HORIZONTAL_VIRTUAL") << "the bar's menu took the button: its release opens nothing more";
    EXPECT_EQ(ui::GetCapture(), nullptr);

    // The zoom tool takes the press; its release over a track opens nothing.
    ViewInputSettings.vis_MouseMode = kMmZoom;
    svc::editui::Patch().ZoomToolPress = [](ProjektInfo*, int32_t, int32_t, uint32_t, int32_t) {
        ++g_Popup.zoomPresses;
        return int32_t(1);
    };
    // In ranges mode the same click opens POPUP_TRACK, as the end of this test shows. Here the
    // hook returns 1 for the press, so the release opens nothing.
    Mouse(ui::test::kRightDown, Pane().pv_Left + 10, Pane().pv_Top + 10);
    Mouse(ui::test::kRightUp, Pane().pv_Left + 10, Pane().pv_Top + 10);
    EXPECT_EQ(g_Popup.zoomPresses, 1);
    EXPECT_EQ(last(), "POPUP_HORIZONTAL_VIRTUAL");
    ViewInputSettings.vis_MouseMode = kMmRanges;

    Mouse(ui::test::kRightDown, Pane().pv_Left + 10, Pane().pv_Top - 5);
    Mouse(ui::test::kRightUp, Pane().pv_Left + 10, Pane().pv_Top - 5);
    EXPECT_EQ(last(), "POPUP_GRID");  // a press on the ruler strip of a virtual project: its grid popup
    Mouse(ui::test::kRightDown, Pane().pv_Left + 10, Pane().pv_Top + 10);
    Mouse(ui::test::kRightUp, Pane().pv_Left + 10, Pane().pv_Top + 10);
    EXPECT_EQ(last(), "POPUP_TRACK");  // the track popup
}

TEST_F(ViewInputTest, PeriodKeyHoldsObjectsModeUntilTheButtonIsReleased) {
    Open(kProjektVip, 100000, 2);
    ViewInputSettings.vis_MouseMode = kMmRanges;
    Key(VK_OEM_PERIOD, true);
    EXPECT_EQ(EffectiveMouseMode(pi), kMmObjects);
    Key(VK_OEM_PERIOD, true, true);  // auto-repeat changes nothing
    const int32_t y = Pane().pv_Top + 5;
    // The left button goes down while the key is held, and the key is released first. The mode
    // must outlast the key, or a running drag would change its tool halfway.
    Mouse(ui::test::kLeftDown, Pane().pv_Left + 50, y);
    Key(VK_OEM_PERIOD, false);
    EXPECT_EQ(EffectiveMouseMode(pi), kMmObjects);
    Mouse(ui::test::kLeftUp, Pane().pv_Left + 50, y);
    EXPECT_EQ(EffectiveMouseMode(pi), kMmRanges);

    Key(VK_OEM_MINUS, true);
    EXPECT_EQ(EffectiveMouseMode(pi), kMmVolume);
    // No mouse button is down this time, so the release of the key ends the temporary mode at
    // once.
    Key(VK_OEM_MINUS, false);
    EXPECT_EQ(EffectiveMouseMode(pi), kMmRanges);
}

TEST_F(ViewInputTest, MoveThresholdReportsTimedOutAndMoved) {
    // A threshold of a minute: a loaded machine cannot make the click time out by itself.
    SetDrawModeWords(0, kDmMoveThreshold, 0, 60000);
    ConfirmDrawModes();
    Open(kProjektWave, 100000);
    // Returning 1 makes the hook take the press, so the moves that follow go to the move hook.
    svc::editui::Patch().OnTrackViewButtonDown = [](ProjektInfo*, int32_t, int32_t, uint32_t) { return int32_t(1); };
    svc::editui::Patch().OnTrackViewMouseMove = [](ProjektInfo*, int32_t, int32_t, uint32_t, uint32_t, int32_t t, int32_t m) {
        g_Move = {g_Move.calls + 1, t, m};
        return int32_t(1);
    };
    const int32_t x = Pane().pv_Left + 100, y = Pane().pv_Top + 10;
    // 10 pixels at once is neither, 35 pixels counts as moved without a timeout, and 10 pixels
    // after the full 60000 ms reports both. The distance limit thus lies between 10 and 35 pixels.
    struct Case {
        int32_t dx, elapsed, timedOut, moved;
    } cases[] = {{10, 0, 0, 0}, {35, 0, 0, 1}, {10, 60000, 1, 1}};
    for (const Case& c : cases) {
        Mouse(ui::test::kLeftDown, x, y);
        // The press time is moved back instead of waiting a minute. This has to happen between the
        // press and the move that evaluates it.
        view->clickTime = plat::TickCount() - uint32_t(c.elapsed);
        g_Move = {};
        Mouse(ui::test::kMouseMove, x + c.dx, y, MK_LBUTTON);
        EXPECT_EQ(g_Move.calls, 1);
        EXPECT_EQ(g_Move.timedOut, c.timedOut) << c.dx << " " << c.elapsed;
        EXPECT_EQ(g_Move.moved, c.moved) << c.dx << " " << c.elapsed;
        // Only the timeout ends the pending click. After the 35 pixel move it is still pending.
        EXPECT_EQ(view->clickPending, c.timedOut ? 0 : 1);
        Mouse(ui::test::kLeftUp, x + c.dx, y);
    }
}

TEST_F(ViewInputTest, SpaceTogglesPlaybackAndIgnoresAutoRepeat) {
    Open(kProjektWave, 200000);
    ProjectPlayMode(pi) = kPlayWhole;
    Key(VK_SPACE, true);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(MySpaceState, 1);
    Key(VK_SPACE, true, true);  // held: no toggle
    EXPECT_EQ(PlaybackRunning, 1);
    // Releasing the key does not toggle. It only ends the held state, so that the next press
    // counts as a new one.
    Key(VK_SPACE, false);
    Key(VK_SPACE, true);
    EXPECT_EQ(PlaybackRunning, 0);
    Key(VK_SPACE, false);
    Mouse(ui::test::kMiddleDown, 200, 100);  // the middle button toggles too
    EXPECT_EQ(PlaybackRunning, 1);
    Mouse(ui::test::kMiddleUp, 200, 100);
    // Playback started with the middle button is stopped by the space bar: both work on the same
    // running state.
    Key(VK_SPACE, true);
    EXPECT_EQ(PlaybackRunning, 0);
}

TEST_F(ViewInputTest, InsertStartsAKeyScrubOnceAndItsReleaseStops) {
    Open(kProjektWave, 200000);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 5000;
    Key(VK_INSERT, true);
    EXPECT_EQ(IsScrubbing(), 1);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), 0.0);  // a key scrub starts standing
    EXPECT_TRUE(PlaySettings.Flags2 & 0x8000);
    // 0.5 serves as a marker. A restart would set the speed back to 0, so finding 0.5 after the
    // auto-repeat shows that the scrub went on undisturbed.
    SetPlaybackSpeed(0.5);
    Key(VK_INSERT, true, true);  // auto-repeat does not restart it (a restart stands still again)
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), 0.5);
    // The release undoes what the press set up: scrub and playback stop, the pending speed returns
    // to 1.0 and the flag bit is cleared.
    Key(VK_INSERT, false);
    EXPECT_EQ(IsScrubbing(), 0);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), 1.0);
    EXPECT_FALSE(PlaySettings.Flags2 & 0x8000);
}

}  // namespace

// What the playback thread's scrub laws get from the view: the published pane and mouse, for
// the scrubbed project only, none while objects are dragged or after the scrub; the fill pixel
// of the previous buffer is the one of the call before.
TEST(ScrubFeedTest, TheLawsGetTheViewsFactsOnlyForTheScrubbedProject) {
    // No field of the two projects is set: they serve as two distinct addresses to compare with
    // the published one.
    static ProjektInfo scrubbed, other;
    PaneView pv{};
    pv.pv_Left = 100;
    pv.pv_Width = 400;
    pv.pv_VisibleStart = 0;
    pv.pv_VisibleEnd = 40000;  // 100 samples per pixel
    PlayUnit u{};
    u.pu_Project = &scrubbed;
    u.pu_PlayPos = 10000;
    u.pu_ReadPos = 12000;
    u.pu_Frames = 1024;
    ScrubKeys = ScrubKeyState{};
    ScrubInput in{};
    // The published facts are shared state, so the test withdraws whatever an earlier one left
    // before it checks the empty case.
    RetractScrubFacts();
    EXPECT_EQ(GetScrubInputOfView(&u, &in), 0) << "nothing published";

    PublishScrubFacts(&scrubbed, &pv, 300, 0);
    ASSERT_EQ(GetScrubInputOfView(&u, &in), 1);
    EXPECT_EQ(in.si_MouseX, 300);
    // Positions become pixels by the pane's scale plus its left edge: 10000 / 100 + 100 = 200 for
    // playing and 12000 / 100 + 100 = 220 for filling. The mouse goes the other way: (300 - 100) *
    // 100 = 20000.
    EXPECT_EQ(in.si_PlayPixel, 200);
    EXPECT_EQ(in.si_FillPixel, 220);
    EXPECT_EQ(in.si_PrevFillPixel, 220) << "the first buffer of a scrub has no previous one";
    EXPECT_EQ(in.si_MouseSample, 20000);
    EXPECT_EQ(in.si_FillPos, 12000);
    EXPECT_EQ(in.si_Frames, 1024);
    EXPECT_EQ(in.si_SamplesPerPixel, 100);
    EXPECT_EQ(in.si_JogTarget, 0);
    // Each successful call keeps its fill pixel for the next one. 13000 gives 230, and the 220 of
    // the call before comes back as the previous pixel.
    u.pu_ReadPos = 13000;
    ASSERT_EQ(GetScrubInputOfView(&u, &in), 1);
    EXPECT_EQ(in.si_FillPixel, 230);
    EXPECT_EQ(in.si_PrevFillPixel, 220);
    ScrubKeys.sk_Step = 5000;
    ASSERT_EQ(GetScrubInputOfView(&u, &in), 1);
    EXPECT_EQ(in.si_JogTarget, 1) << "a jog left the scrub where it reached";
    ScrubKeys = ScrubKeyState{};

    // The facts are still published, but the unit now plays another project, so it gets none of
    // them.
    u.pu_Project = &other;
    EXPECT_EQ(GetScrubInputOfView(&u, &in), 0);
    u.pu_Project = &scrubbed;
    PublishScrubFacts(&scrubbed, &pv, 300, 1);
    EXPECT_EQ(GetScrubInputOfView(&u, &in), 0) << "objects follow the mouse";
    PaneView empty = pv;
    // A pane without width has no samples per pixel to calculate with, so the call refuses it.
    empty.pv_Width = 0;
    PublishScrubFacts(&scrubbed, &empty, 300, 0);
    EXPECT_EQ(GetScrubInputOfView(&u, &in), 0) << "no pane to measure";
    // Good facts are published and confirmed once more, so that the refusal at the end can only
    // come from the retraction.
    PublishScrubFacts(&scrubbed, &pv, 300, 0);
    EXPECT_EQ(GetScrubInputOfView(&u, &in), 1);
    RetractScrubFacts();
    EXPECT_EQ(GetScrubInputOfView(&u, &in), 0) << "the scrub ended";
}
