// The transport actions in the running program on a wave project opened from the command line,
// played on the stepped virtual device: play is heard from the cursor, stop leaves the cursor
// where playback was, winding moves it (the timed wind on the main frame's timer), return to
// zero while playing is heard again from the start, and a deferred restart comes on the 17th
// timer tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SteppedProgramFixture.h"
#include "app/frame/MainFrame.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "view/RangeLists.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "app/settings/ProgramSettings.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/TransportConsole.h"
#include "platform/ui/TestInput.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"
#include "platform/ui/TestDialog.h"

namespace {

constexpr int32_t kFrames = 1024;
constexpr int32_t kRate = 44100;
constexpr int32_t kFileFrames = 4 * kRate;

int16_t Left(int32_t i) { return int16_t(12000 * std::sin(i * 0.03)); }
int16_t Right(int32_t i) { return int16_t(-9000 * std::sin(i * 0.011)); }

class ProgramTransportTest : public apptest::SteppedProgramFixture {
protected:
    void SetUp() override {
        SteppedProgramFixture::SetUp();
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(kFileFrames, Left, Right));
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        pi_ = doc->m_Projekt;
        ASSERT_NE(pi_, nullptr);
        ui::PumpPendingMessages();
        mixer::ResetTransportState();
    }
    const char* BufferKey() const override { return "TestBuffer"; }
    void TearDown() override {
        SteppedProgramFixture::TearDown();
        mixer::ResetTransportState();
    }
    static void Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            ui::PumpPendingMessages();
        }
    }
    static void Timer() { ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0); }
    // What the device played since the last call, checked against the file from `from`.
    static void ExpectHeardFrom(int32_t from, int32_t atLeast) {
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        const int32_t played = int32_t(bytes.size() / 4);
        ASSERT_GE(played, atLeast);
        int32_t loud = 0;
        for (int32_t i = 0; i < atLeast; ++i) {
            ASSERT_NEAR(s[2 * i], Left(from + i), std::max(4.0, 0.02 * std::abs(Left(from + i)))) << "frame " << i;
            ASSERT_NEAR(s[2 * i + 1], Right(from + i), std::max(4.0, 0.02 * std::abs(Right(from + i)))) << i;
            loud += std::abs(s[2 * i]) > 1000;
        }
        EXPECT_GT(loud, atLeast / 2) << "not silent";
    }
    int32_t Cursor() const { return pi_->pi_RangeInfo.ri_Left; }

    ProjektInfo* pi_ = nullptr;
};

TEST_F(ProgramTransportTest, PlayStopWindAndReturnToZeroAreHeardAndSeen) {
    // Play from a cursor at 5000: the device plays the file from there.
    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 5000;
    plat::VirtualTakeOutput(0);
    mixer::TransportStartPlay(pi_);
    ASSERT_EQ(1, PlaybackRunning);
    ASSERT_EQ(pi_, PlayProject);
    Step(6);
    ExpectHeardFrom(5000, 4 * kFrames);

    // Stop: the cursor goes where playback was.
    mixer::TransportStop(pi_);
    EXPECT_EQ(0, PlaybackRunning);
    EXPECT_GT(Cursor(), 5000);
    EXPECT_LE(Cursor(), 5000 + 10 * kFrames);
    EXPECT_EQ(Cursor(), pi_->pi_RangeInfo.ri_Right);

    // One wind step forward, then the timed wind on the main frame's timer.
    const int32_t before = Cursor();
    const double step = mixer::TransportWindStep(pi_);
    mixer::TransportFastForward(pi_);
    EXPECT_EQ(before + int32_t(step), Cursor());
    mixer::SetWindMode(0);
    double expected = Cursor(), s = step;
    for (int32_t i = 0; i < 10; ++i) {
        Timer();
        s *= 1.11;
        expected += s;
    }
    EXPECT_NEAR(expected, Cursor(), 11.0) << "ten ticks of a growing step";
    EXPECT_NEAR(2.84, mixer::Transport.windStep / step, 0.005);
    mixer::TransportStop(pi_);
    const int32_t stopped = Cursor();
    Timer();
    EXPECT_EQ(stopped, Cursor()) << "a stop ends the wind";

    // Return to zero while playing: heard again from the start.
    mixer::TransportStartPlay(pi_);
    Step(3);
    mixer::TransportRewindButton(pi_);
    EXPECT_EQ(1, PlaybackRunning) << "resumed";
    plat::VirtualTakeOutput(0);
    Step(6);
    ExpectHeardFrom(0, 4 * kFrames);

    // The remote keys: stop (20) while playing, play (22) from the cursor.
    mixer::RemoteTransportDown(mixer::kRemoteStop);
    EXPECT_EQ(0, PlaybackRunning);
    const int32_t at = Cursor();
    EXPECT_GT(at, 0);
    plat::VirtualTakeOutput(0);
    mixer::RemoteTransportDown(mixer::kRemotePlay);
    ASSERT_EQ(1, PlaybackRunning);
    Step(6);
    ExpectHeardFrom(at, 4 * kFrames);
    // Set marker (28) while playing: a marker at the play position.
    const int32_t markers = pi_->pi_Markers;
    mixer::RemoteTransportDown(mixer::kRemoteMarker);
    EXPECT_EQ(markers + 1, pi_->pi_Markers);
    mixer::TransportStop(pi_);
}

// The console's wind button held while playing: the press stops where playback was, the repeats
// wind on with a growing step, the release plays again from the new cursor.
TEST_F(ProgramTransportTest, AWindHeldWhilePlayingResumesFromTheWoundCursorOnRelease) {
    mixer::TransportStartPlay(pi_);
    Step(4);
    mixer::TransportWindPress(pi_, 1);
    ASSERT_EQ(0, PlaybackRunning);
    EXPECT_TRUE(mixer::Transport.wasPlaying);
    const int32_t stoppedAt = Cursor();
    EXPECT_GT(stoppedAt, 0);
    const double first = mixer::Transport.windStep;
    for (int32_t i = 0; i < 3; ++i) mixer::TransportWindRepeat(pi_, 1);
    EXPECT_DOUBLE_EQ(first * 1.1 * 1.1 * 1.1, mixer::Transport.windStep);
    EXPECT_EQ(stoppedAt + int32_t(first * 1.1) + int32_t(first * 1.21) + int32_t(first * 1.331), Cursor());
    const int32_t wound = Cursor();
    plat::VirtualTakeOutput(0);
    mixer::TransportWindRelease(pi_);
    ASSERT_EQ(1, PlaybackRunning);
    Step(6);
    ExpectHeardFrom(wound, 4 * kFrames);
    mixer::TransportStop(pi_);
}

TEST_F(ProgramTransportTest, ADeferredRestartPlaysOnTheSeventeenthTimerTick) {
    mixer::TransportStartPlay(pi_);
    Step(2);
    mixer::TransportStop(pi_);  // the play project is known from here on
    ASSERT_EQ(0, PlaybackRunning);
    mixer::TransportRequestDeferredPlay();
    for (int32_t i = 0; i < 16; ++i) Timer();
    EXPECT_EQ(0, PlaybackRunning) << "tick 16";
    Timer();
    EXPECT_EQ(1, PlaybackRunning) << "tick 17";
    mixer::TransportStop(pi_);
}

// The transport console in the running program: the frame's command opens it at the main
// window's lower right (no placement stored), real clicks on its play and stop buttons are
// heard and followed by the buttons, a nudge plays at an eighth of the speed while held and
// the command closes it again.
TEST_F(ProgramTransportTest, TheConsoleOpensFromTheFrameCommandAndItsPlayButtonIsHeard) {
    HWND main = GetKorMainFrame()->Handle();
    mixer::SctrlControl* root = mixer::TransportGetConsoleRoot();
    ASSERT_NE(nullptr, root) << "built at start-up";
    Settings.TransportWindowLeft = -1;
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(mixer::IsTransportConsoleOpen());
    HWND console = root->hwnd;
    EXPECT_EQ(main, ui::GetParent(console));
    RECT m{0, 0, 0, 0}, c{0, 0, 0, 0};
    ui::GetWindowRect(main, &m);
    ui::GetWindowRect(console, &c);
    EXPECT_EQ(m.right - 185, c.right);
    EXPECT_EQ(m.bottom - 50, c.bottom);

    auto at = [&](int32_t id) {
        const mixer::SctrlControl* k = mixer::SctrlFind(root, id, -1, 0);
        EXPECT_NE(nullptr, k) << id;
        return POINT{int32_t((k->left + k->width / 2) * root->zoomX), int32_t((k->top + k->height / 2) * root->zoomY)};
    };
    mixer::SetSctrlClock(+[]() -> uint32_t {
        static uint32_t t = 1000000;
        return t += 5000;  // no two presses make a double click
    });
    auto click = [&](int32_t id) {
        const POINT p = at(id);
        ui::test::SendMouse(console, ui::test::kLeftDown, p.x, p.y, 0);
        ui::test::SendMouse(console, ui::test::kLeftUp, p.x, p.y, 0);
    };

    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 7000;
    plat::VirtualTakeOutput(0);
    click(mixer::kTcPlay);
    ASSERT_EQ(1, PlaybackRunning);
    EXPECT_EQ(1, mixer::SctrlFind(root, mixer::kTcPlay, -1, 0)->buttonState);
    Step(6);
    ExpectHeardFrom(7000, 4 * kFrames);
    click(mixer::kTcStop);
    EXPECT_EQ(0, PlaybackRunning);
    EXPECT_EQ(0, mixer::SctrlFind(root, mixer::kTcPlay, -1, 0)->buttonState);

    // The right nudge held: forward at 0.125, the speed back to normal on release.
    const POINT n = at(mixer::kTcScrubRight);
    const int32_t from = Cursor();
    ui::test::SendMouse(console, ui::test::kLeftDown, n.x, n.y, 0);
    ASSERT_EQ(1, PlaybackRunning);
    EXPECT_DOUBLE_EQ(0.125, GetPendingPlaybackSpeed());
    Step(6);
    EXPECT_DOUBLE_EQ(0.125, GetPlaybackSpeed()) << "taken by the playing unit";
    ui::test::SendMouse(console, ui::test::kLeftUp, n.x, n.y, 0);
    EXPECT_EQ(0, PlaybackRunning);
    EXPECT_DOUBLE_EQ(1.0, GetPendingPlaybackSpeed());
    EXPECT_GT(Cursor(), from);
    EXPECT_LT(Cursor(), from + 6 * kFrames) << "an eighth of the speed";

    // The scrub wheel: pressed at its top it plays at speed 0, turned to 0.8 at normal speed,
    // released it stops and springs back to the middle.
    mixer::SctrlControl* wheel = mixer::SctrlFind(root, mixer::kTcScrub, -1, 0);
    ASSERT_NE(nullptr, wheel);
    const int32_t cx = int32_t((wheel->left + wheel->centerX) * root->zoomX);
    const int32_t cy = int32_t((wheel->top + wheel->centerY) * root->zoomY);
    ui::test::SendMouse(console, ui::test::kLeftDown, cx, cy - 20, 0);
    ASSERT_EQ(1, PlaybackRunning);
    EXPECT_NEAR(0.5, wheel->position, 0.01);
    ui::test::SendMouse(console, ui::test::kMouseMove, cx + 20, cy, MK_LBUTTON);
    EXPECT_NEAR(0.8, wheel->position, 0.01);
    EXPECT_DOUBLE_EQ(1.0, GetPendingPlaybackSpeed());
    Step(2);
    ui::test::SendMouse(console, ui::test::kLeftUp, cx + 20, cy, 0);
    EXPECT_EQ(0, PlaybackRunning);
    EXPECT_DOUBLE_EQ(0.5, wheel->position);

    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    EXPECT_FALSE(mixer::IsTransportConsoleOpen());
    mixer::SetSctrlClock(nullptr);
}

// Under an open effect dialog the console's play button starts nothing: the dialog's own
// processing would run under playback. Once the dialog is closed the same click plays.
TEST_F(ProgramTransportTest, TheConsoleStartsNoPlaybackUnderAnOpenEffectDialog) {
    HWND main = GetKorMainFrame()->Handle();
    mixer::SctrlControl* root = mixer::TransportGetConsoleRoot();
    ASSERT_NE(nullptr, root);
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(mixer::IsTransportConsoleOpen());
    HWND console = root->hwnd;
    mixer::SetSctrlClock(+[]() -> uint32_t {
        static uint32_t t = 2000000;
        return t += 5000;
    });
    auto click = [&](int32_t id) {
        const mixer::SctrlControl* k = mixer::SctrlFind(root, id, -1, 0);
        ASSERT_NE(nullptr, k) << id;
        const int32_t x = int32_t((k->left + k->width / 2) * root->zoomX), y = int32_t((k->top + k->height / 2) * root->zoomY);
        ui::test::SendMouse(console, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(console, ui::test::kLeftUp, x, y, 0);
    };
    pi_->pi_RangeInfo.ri_Left = 1000;
    pi_->pi_RangeInfo.ri_Right = 9000;
    bool seen = false;
    int32_t playingUnder = -1, buttonUnder = -1;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        click(mixer::kTcPlay);
        playingUnder = PlaybackRunning;
        buttonUnder = mixer::SctrlFind(root, mixer::kTcPlay, -1, 0)->buttonState;
        ui::SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ui::SendMessage(main, WM_COMMAND, 32873, 0);  // Effects > Normalize
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen) << "the effect dialog opened";
    EXPECT_EQ(0, playingUnder);
    EXPECT_EQ(0, buttonUnder) << "the button shows what happened";
    EXPECT_EQ(0, EffectDialogActive);
    click(mixer::kTcPlay);
    EXPECT_EQ(1, PlaybackRunning);
    click(mixer::kTcStop);
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    mixer::SetSctrlClock(nullptr);
}

TEST_F(ProgramTransportTest, F1OnTheConsoleOpensTheProgramsHelpPage) {
    HWND main = GetKorMainFrame()->Handle();
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(mixer::IsTransportConsoleOpen());
    std::vector<std::string> opened;
    ui::test::InterceptOpenUrl([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    HWND console = mixer::TransportGetConsoleRoot()->hwnd;
    ui::test::SendKey(console, VK_F1, true);
    ui::test::SendKey(console, VK_F1, false);
    ui::PumpPendingMessages();
    ui::test::InterceptOpenUrl(nullptr);
    ASSERT_EQ(1u, opened.size());
    EXPECT_NE(std::string::npos, opened[0].find("help/index.html")) << opened[0];
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
}

TEST_F(ProgramTransportTest, TheMarkerButtonsPopupsActOnTheirOwnMarker) {
    HWND main = GetKorMainFrame()->Handle();
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(mixer::IsTransportConsoleOpen());
    mixer::SctrlControl* root = mixer::TransportGetConsoleRoot();
    HWND console = root->hwnd;
    auto rightClick = [&](int32_t column, UINT choice) {
        const mixer::SctrlControl* k = mixer::SctrlFind(root, mixer::kTcMarker, -1, column);
        ASSERT_NE(nullptr, k) << column;
        const int32_t x = int32_t((k->left + k->width / 2) * root->zoomX), y = int32_t((k->top + k->height / 2) * root->zoomY);
        ui::test::ChooseNextPopupItem(choice);
        ui::test::SendMouse(console, ui::test::kRightDown, x, y, 0);
        ui::test::SendMouse(console, ui::test::kRightUp, x, y, 0);
        ui::PumpPendingMessages();
    };
    auto lit = [&](int32_t column) { return mixer::SctrlFind(root, mixer::kTcMarker, -1, column)->buttonState; };
    mixer::SetSctrlClock(+[]() -> uint32_t {
        static uint32_t t = 1000000;
        return t += 5000;  // no two presses make a double click
    });
    for (int32_t n = 1; n <= 3; ++n) {
        pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 1000 * n;
        ASSERT_NE(nullptr, SetMarkerAtCursor(pi_, n, 0, 0));
    }
    mixer::TransportUpdateMarkerButtons(pi_);
    ASSERT_EQ(1, lit(1));

    rightClick(1, 39712);  // "Remove Marker" on marker 2 only
    EXPECT_EQ(nullptr, FindNumberedMarker(pi_, 2));
    EXPECT_NE(nullptr, FindNumberedMarker(pi_, 1));
    EXPECT_NE(nullptr, FindNumberedMarker(pi_, 3));
    EXPECT_EQ(0, lit(1));

    pi_->pi_RangeInfo.ri_Left = pi_->pi_RangeInfo.ri_Right = 7000;
    rightClick(2, 39711);  // "Store Marker" moves marker 3 to the cursor
    ASSERT_NE(nullptr, FindNumberedMarker(pi_, 3));
    EXPECT_EQ(7000, FindNumberedMarker(pi_, 3)->ple_SourceStart);
    rightClick(0, 39710);  // "Get Marker" goes to marker 1
    EXPECT_EQ(1000, Cursor());
    ui::SendMessage(main, WM_COMMAND, 33158, 0);
    ui::PumpPendingMessages();
    mixer::SetSctrlClock(nullptr);
}

}  // namespace
