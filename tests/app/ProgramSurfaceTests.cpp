// A control surface working the running program through the mixer's surface entry (the surface
// host is a settings fake: its provider comes later): strip faders and buttons of the mixer
// window's VIP, the current track and zoom keys that repeat on the housekeeping timer, the
// transport, markers, the Enter and Escape keys into an open message box, the mixer window.
#include "ProgramMixerFixture.h"

#include "controls/services/MixerUiService.h"
#include "controls/services/SurfaceHostService.h"
#include "core/RangeLists.h"
#include "core/UserServices.h"
#include "engine/playback/PlaySpeed.h"
#include "mixer/console/SurfaceCommands.h"
#include "mixer/console/TransportActions.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"
#include "platform/ui/Timer.h"

namespace {

using namespace mixertest;

// Feeds control-surface codes into the mixer's service entry and checks what they do to strips,
// tracks, zoom, markers, transport and message boxes. The settings provider hands out the address
// of this one record, so a test can change the mode between two codes. Waits that the commands ask
// for are collected in a list instead of being slept through. The fixture resets these globals and
// the command state around each test, and stops the housekeeping timer so that key repeats happen
// just when a test sends a tick.
SurfaceSettings g_surface{};
std::vector<uint32_t> g_waits;

class ProgramSurfaceTest : public ProgramMixerTest {
protected:
    void SetUp() override {
        ProgramMixerTest::SetUp();
        g_surface = SurfaceSettings{};
        g_surface.ss_Mode = 11;
        g_surface.ss_MotorFaders = 1;
        g_surface.ss_Range = 100;
        g_surface.ss_TouchKey = g_surface.ss_PanFlipKey = 255;
        g_waits.clear();
        mixer::ResetSurfaceCommands();
        // Recording the milliseconds keeps the tests fast and lets them assert which keys ask for
        // a wait.
        mixer::g_SurfaceWait.Wait = [](uint32_t ms) { g_waits.push_back(ms); };
    }
    void TearDown() override {
        // The hook writes to this file's list, so it is removed before the base fixture shuts the
        // program down.
        mixer::g_SurfaceWait.Wait = nullptr;
        mixer::ResetSurfaceCommands();
        ProgramMixerTest::TearDown();
    }
    // The program with an 8-track VIP in the open mixer window and the surface connected.
    ProjektInfo* Start() {
        ProjektInfo* vip = StartVipInMixer(1000);
        svc::surfacehost::Patch().Settings = [] { return &g_surface; };
        // A real timer message delivered by the pump would add repeats that the tick counts below
        // do not expect.
        if (vip) ui::KillTimer(Frame(), kHousekeepingTimer);  // the test drives the clock
        return vip;
    }
    HWND Frame() { return GetKorMainFrame()->Handle(); }
    // Pumping afterwards lets posted messages take effect before the caller checks the result.
    void Surface(int32_t code, int32_t value, int32_t sub = 0) {
        svc::mixerui::SurfaceCommand(code, value, 0, sub);
        ui::PumpPendingMessages();
    }
    // The value 127 means key down and 0 means key up; tests of held keys send the two halves
    // separately through Surface.
    void Press(int32_t code) {
        Surface(code, 127);
        Surface(code, 0);
    }
    void Tick() {
        ui::SendMessage(Frame(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
};

TEST_F(ProgramSurfaceTest, StripAndMasterCodesMoveTheMixersControlsAndTheTracks) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    mixer::SctrlControl* root = mixer::MixerRootOf(vip);
    ASSERT_NE(root, nullptr);
    // Channel faders start at code 17, so 20 is index 3; with ss_Range at 100, the value 25
    // becomes position 0.25.
    Surface(20, 25);  // fader of channel 4
    EXPECT_NEAR(0.25, mixer::SctrlFind(root, mixer::kElVolumeFader, 3, -1)->position, 1e-3);
    EXPECT_NEAR(TrackAt(vip, 3)->si_Volume, FaderPosToVolumeLevel(0.25f), 1) << "the track's level";
    EXPECT_EQ(TrackAt(vip, 2)->si_Volume, 32767);
    Press(35);
    EXPECT_EQ(1, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 2, -1)) << "press and release: one toggle";
    // Code 43 lies eight above 35 but reaches the same strip's mute button, so it undoes the first
    // toggle.
    Press(35 + 8);
    EXPECT_EQ(0, mixer::SctrlFindButtonState(root, mixer::kElMuteButton, 2, -1));
    Press(115);
    EXPECT_EQ(GetCurrentTrack(vip), 2) << "select key of channel 3";

    g_surface.ss_Mode = 14;  // its own handler: code 29 is the master fader there
    Surface(29, 40);
    EXPECT_DOUBLE_EQ(0.40, mixer::SctrlFind(root, mixer::kMasterVolumeFader, -1, 0)->position);
    g_surface.ss_Mode = 11;

    Press(303);
    EXPECT_EQ(mixer::IsMixerWindowOpen(), 0) << "the mixer key closes the window";
    // The control tree fetched while the window was open is still used here, so it must outlive
    // the window.
    Surface(17, 90);
    EXPECT_NEAR(0.90, mixer::SctrlFind(root, mixer::kElVolumeFader, 0, -1)->position, 1e-3)
        << "the mixer project's strips follow without the window";
}

// Counts the ticks of a held key: the press moves track 0 to 1, the first tick moves it to 2, the
// next ten do nothing and the eleventh moves it to 3.
TEST_F(ProgramSurfaceTest, HeldTrackAndZoomKeysActOnThePressAndRepeatOnTheTimer) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    SetCurrentTrack(vip, 0, -1, 1);
    Surface(302, 127);
    EXPECT_EQ(GetCurrentTrack(vip), 1) << "the press";
    EXPECT_EQ(g_waits, std::vector<uint32_t>{200});
    Tick();
    EXPECT_EQ(GetCurrentTrack(vip), 2) << "the first tick repeats";
    for (int32_t i = 0; i < 10; ++i) Tick();
    EXPECT_EQ(GetCurrentTrack(vip), 2);
    Tick();
    EXPECT_EQ(GetCurrentTrack(vip), 3) << "eleven ticks later";
    Surface(302, 0);
    // Thirty ticks cover more than two eleven-tick repeat periods, so a key still held would show.
    for (int32_t i = 0; i < 30; ++i) Tick();
    EXPECT_EQ(GetCurrentTrack(vip), 3) << "the release stops it";

    PaneView* pv = ActivePaneView(vip);
    ASSERT_NE(pv, nullptr);
    // Widening before the subtraction keeps the span from overflowing 32 bits.
    const int64_t span = int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    g_waits.clear();
    Surface(262, 127);
    EXPECT_GT(int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart, span) << "zoom out";
    EXPECT_TRUE(g_waits.empty()) << "zoom out horizontally repeats without the wait";
    Surface(262, 0);
    const int64_t out = int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    Surface(263, 127);
    const int64_t in = int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    EXPECT_LT(in, out) << "zoom in";
    Tick();
    EXPECT_LT(int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart, in) << "again on the first tick";
    Surface(263, 0);
}

// The same marker key does three things in turn: it sets the missing marker, jumps to the existing
// one, and deletes it while code 373 is held.
TEST_F(ProgramSurfaceTest, TransportAndMarkerKeysPlayStopAndSetGoToAndDeleteMarkers) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    Press(271);
    PlayListEntry* marker = FindNumberedMarker(vip, 1);
    ASSERT_NE(marker, nullptr) << "a missing marker is set at the cursor";
    EXPECT_EQ(marker->ple_SourceStart, 1000);
    // Moving the cursor off the marker first makes the jump back to 1000 visible.
    SetMarkedRange(vip, 5000, -1);
    Press(271);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 1000) << "then the cursor goes to it";
    Surface(373, 127);
    Press(271);
    Surface(373, 0);
    EXPECT_EQ(FindNumberedMarker(vip, 1), nullptr) << "delete mode takes it out";

    ui::PumpPendingMessages();
    plat::VirtualTakeOutput(0);
    Press(251);
    ASSERT_EQ(PlaybackRunning, 1) << "play";
    Step(3);
    // Only the press is sent, so that stopHeld can be seen set before the release clears it.
    Surface(252, 127);
    EXPECT_EQ(PlaybackRunning, 0) << "stop";
    EXPECT_TRUE(mixer::SurfaceCommands.stopHeld);
    Surface(252, 0);
    EXPECT_FALSE(mixer::SurfaceCommands.stopHeld);

    const int32_t at = vip->pi_RangeInfo.ri_Left;
    Surface(253, 127);
    EXPECT_GT(vip->pi_RangeInfo.ri_Left, at) << "fast forward steps the cursor";
    Surface(253, 0);
    EXPECT_EQ(mixer::Transport.windMode, 0);
}

// Tries the same wheel code twice: outside scrub mode it moves the cursor without playback, inside
// it starts scrubbing. Code 182 is a held switch, so its release must end both the mode and the
// playback.
TEST_F(ProgramSurfaceTest, TheJogWheelScrubsInScrubModeAndWindsWithout) {
    ProjektInfo* vip = Start();
    ASSERT_NE(vip, nullptr);
    plat::VirtualTakeOutput(0);
    const int32_t at = vip->pi_RangeInfo.ri_Left;
    Surface(184, 1);
    EXPECT_GT(vip->pi_RangeInfo.ri_Left, at) << "without scrub mode the wheel winds";
    EXPECT_EQ(PlaybackRunning, 0);

    Surface(182, 127);
    ASSERT_TRUE(mixer::SurfaceCommands.scrub);
    EXPECT_EQ(GetPlaybackSpeed(), 0.0) << "scrub mode holds still";
    Surface(184, 1);
    EXPECT_TRUE(IsScrubbing()) << "a turn starts the view's scrubbing";
    Surface(182, 0);
    EXPECT_FALSE(mixer::SurfaceCommands.scrub);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(GetPendingPlaybackSpeed(), 1.0) << "the units take it with their next buffer";
}

TEST_F(ProgramSurfaceTest, TheEnterAndEscapeKeysAnswerAnOpenMessageBox) {
    ASSERT_NE(Start(), nullptr);
    struct Row {
        int32_t code, answer;
    } rows[] = {{288, kIdOk}, {289, kIdCancel}};
    for (const Row& r : rows) {
        // A lambda without captures can still read a static. It is assigned on the next line
        // because an initializer would run only once and leave 288 in place for the second row.
        static int32_t code = 0;
        code = r.code;
        // The hook must be set before ShowMessage, which does not return until the box is
        // answered, and again for each row because it serves only the next dialog.
        ui::test::OnNextModalDialog([](HWND) { svc::mixerui::SurfaceCommand(code, 127, 0, 0); });
        EXPECT_EQ(ShowMessage("Go on?", kMbOkCancel), r.answer) << r.code;
    }
}

}  // namespace
