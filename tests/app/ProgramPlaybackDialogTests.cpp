// The playback dialogs in the running program, driven like a user: the Play Parameter dialog
// from its menu item and key (rate rows, pitch rows, inverted bars, volume, one dialog only),
// the Playback Capabilities of the virtual device, the aux dialogs' Cancel rules and the
// "Velorin settings" dialog (+/-, read size, tier markers, the space bar). Pictures go to the
// artifacts folder.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "AppTestEnv.h"
#include "app/settings/ProgramSettings.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "app/settings/Settings.h"
#include "controls/InvertedScroll.h"
#include "core/ProgramState.h"
#include "engine/playback/PlayCache.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/PlaybackDialogs.h"
#include "platform/audio/WaveDevice.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Window.h"
#include "support/TestPaths.h"
#include "DialogInput.h"

namespace {

using dlgtest::Checked;
using dlgtest::Choose;
using dlgtest::Click;
using dlgtest::Png;
using dlgtest::Text;
using dlgtest::Visible;

// Converts the leading number of the control's text and ignores what follows. Empty or non-numeric
// text also gives 0, so a comparison with 0 alone cannot tell a shown 0 from a blank edit.
double Number(HWND dlg, int32_t id) { return std::strtod(Text(dlg, id).c_str(), nullptr); }
// Types into an edit and leaves it for another control, as the user does.
void Enter(HWND dlg, int32_t id, const char* text, int32_t next = kPdRateEdit) {
    // The move to `next` is what makes the dialog take the value, so `next` must be a control
    // other than `id`. A failed ASSERT here leaves this helper, not the test that called it.
    ui::SetFocus(ui::GetDlgItem(dlg, id));
    ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, id), text)) << id;
    ui::SetFocus(ui::GetDlgItem(dlg, next));
    ui::PumpPendingMessages();
}
// The raw scroll position. On the inverted bars of the play dialog a smaller position means a
// larger value.
int32_t BarPos(HWND dlg, int32_t id) { return int32_t(ui::SendDlgItemMessage(dlg, id, SBM_GETPOS, 0, 0)); }
int32_t Width(HWND w) {
    RECT r{};
    ui::GetWindowRect(w, &r);
    return r.right - r.left;
}
// A key press with its character at the focus window.
void Key(UINT vk, const char* text) {
    // The focus is read once, so press and release go to the same window even when the press moves
    // the focus or closes the dialog, as "p" does in the play dialog. A null text sends the key
    // without a character.
    HWND focus = ui::GetFocus();
    ui::test::SendKey(focus, vk, true, 0, text);
    ui::test::SendKey(focus, vk, false, 0);
    ui::PumpPendingMessages();
}

// Runs the program on two virtual wave devices. SetUp prepares the ini and the devices before a
// test starts the program. Both dialogs are modeless and outlive the call that opened them, so a
// test may end with one open and TearDown closes it.
class ProgramPlaybackDialogTest : public apptest::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::VirtualDeviceConfig devices[2];
        devices[0].vd_KeepOutput = 0;
        devices[1].vd_KeepOutput = 0;
        // The second device gets a name of its own, while the first keeps its default, which the
        // capabilities case reads as "Virtual Device".
        std::snprintf(devices[1].vd_Name, sizeof devices[1].vd_Name, "Second Device");
        plat::VirtualSetWaveDevices(devices, 2);
        // One 16-bit level per channel, packed in a 32-bit word: both at full. The volume case
        // changes it, so TearDown sets it again.
        plat::WaveOutSetVolume(0, 0xFFFFFFFFu);
    }
    void TearDown() override {
        // The toggles open a closed dialog, hence the check before each one. This has to come
        // before the base TearDown, while the program is still there to close them.
        if (IsPlayDialogOpen()) TogglePlayDialog();
        if (CacheDialogWindow()) ToggleCacheDialog();
        plat::WaveOutSetVolume(0, 0xFFFFFFFFu);
        ProgramFixture::TearDown();
    }
    // The program with a stereo WAV opened as a wave project.
    ProjektInfo* StartWithWave() {
        // The file must exist before Start, which gets it as the program's argument. A function
        // that returns a value cannot use ASSERT, so a missing project is reported here and the
        // null goes on to the caller.
        const std::string wav = dir_ + "tone.wav";
        apptest::WriteStereoWav(wav, 44100);
        Start({wav});
        ProjektInfo* pi = GetActiveProject();
        EXPECT_NE(pi, nullptr);
        return pi;
    }
    HWND Frame() { return GetKorMainFrame()->Handle(); }
    bool MenuChecked(UINT id) {
        // An item that is not found fails the expectation and is returned as unchecked.
        bool enabled = false, checked = false;
        std::string text;
        EXPECT_TRUE(ui::test::GetMenuBarItemState(Frame(), id, &enabled, &checked, &text)) << id;
        return checked;
    }
};

TEST_F(ProgramPlaybackDialogTest, PlayDialogOpensFromItsMenuItemAndShowsTheRows) {
    ProjektInfo* pi = StartWithWave();
    ASSERT_NE(pi, nullptr);
    // The pitch rows start from the current playback speed, so it is set before the dialog opens.
    // The expectations below are those of pitch 1.
    SetPlaybackSpeed(1.0);
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdPlaybackOptions));
    HWND dlg = PlayDialogWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(MenuChecked(kCmdPlaybackOptions));
    EXPECT_EQ(Text(dlg, kPdRateEdit), "44100");
    EXPECT_TRUE(Checked(dlg, kPdRate44100));
    // One position is 4 Hz, counted from 6000 Hz and mirrored: (44100 - 6000) / 4 = 9525, so the
    // bar stands at 21000 - 9525 = 11475.
    EXPECT_EQ(BarPos(dlg, kPdRateBar), 21000 - (44100 - 6000) / 4) << "the top of the bar is the largest rate";
    // Pitch 1 lies at 500 + 250 * 1 = 750 before mirroring, so the bar stands at 250.
    EXPECT_EQ(BarPos(dlg, kPdPitchBar), 1000 - 750);
    EXPECT_EQ(ui::SendDlgItemMessage(dlg, kPdDevice, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(Number(dlg, kPdInternalRate), 44100);
    EXPECT_EQ(Number(dlg, kPdHalftones), 0);
    EXPECT_TRUE(Visible(dlg, kPdVolume)) << "the virtual device has a volume";
    EXPECT_FALSE(Visible(dlg, kPdCardMixer));
    Png(dlg, "play_parameter.png");

    // The rate edit: a listed rate checks its button, a rate past the last is held at it.
    struct RateCase {
        const char* typed;
        const char* shown;
        int32_t rate;
        int32_t button;  // 0: none checked
    };
    // A button of 0 makes the loop below expect all rate buttons off. That covers 47000, which has
    // no button, and 250000, which is held at 192000 and checks none either.
    const RateCase rates[] = {{"96000", "96000", 96000, kPdRate96000},
                              {"250000", "192000", 192000, 0},
                              {"47000", "47000", 47000, 0},
                              {"22050", "22050", 22050, kPdRate22050}};
    for (const RateCase& c : rates) {
        SCOPED_TRACE(c.typed);
        // Typed without leaving the edit, unlike Enter: the rate must reach the project and the
        // buttons while the focus is still in the edit.
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, kPdRateEdit), c.typed));
        ui::PumpPendingMessages();
        EXPECT_EQ(Text(dlg, kPdRateEdit), c.shown);
        EXPECT_EQ(pi->pi_Rate, c.rate);
        for (int32_t id : kPlayRateIds) EXPECT_EQ(Checked(dlg, id), id == c.button) << id;
    }
    Click(dlg, kPdRate48000);
    EXPECT_EQ(pi->pi_Rate, 48000);
    EXPECT_EQ(Text(dlg, kPdRateEdit), "48000");
    // (48000 - 6000) / 4 = 10500, and 21000 - 10500 is 10500 again.
    EXPECT_EQ(BarPos(dlg, kPdRateBar), 21000 - (48000 - 6000) / 4);
    // The rate bar one line up: 4 Hz more.
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(dlg, kPdRateBar), SB_LINEUP));
    ui::PumpPendingMessages();
    // The bar went from 10500 to 10499, which reads back as 6000 + 4 * (21000 - 10499) = 48004.
    // That is no listed rate, so the 48000 button goes off.
    EXPECT_EQ(pi->pi_Rate, 48004);
    EXPECT_FALSE(Checked(dlg, kPdRate48000));
}

// Pitch, halftones, internal rate and tempo are views of one value. Each case writes one of them
// and checks the pitch, the halftones, the playback speed and the bar.
TEST_F(ProgramPlaybackDialogTest, PitchRowsFollowEachOtherWithVaripitch) {
    StartWithWave();
    SetPlaybackSpeed(1.0);
    TogglePlayDialog();
    HWND dlg = PlayDialogWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kPdHalftones))) << "pitch controls wait for varipitch";
    Click(dlg, kPdVaripitch);
    EXPECT_TRUE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kPdHalftones)));
    EXPECT_NE(PlaySettings.Flags & 0x400000u, 0u);

    // `edit` is the control typed into; `pitch` and `halftones` are what the dialog must then
    // show, whichever control that was.
    struct PitchCase {
        const char* name;
        int32_t edit;
        const char* typed;
        double pitch;
        int32_t halftones;
    };
    // The halftones are shown as whole numbers: pitch 1.5 is 12 * log2(1.5) = 7.02, shown as 7.
    // Pitch 3 is held at 2, which is 12 halftones. The internal rate is relative to the project's
    // 44100, so 22050 is pitch 0.5. The cases share one dialog, each starting from what the one
    // before left.
    const PitchCase cases[] = {
        {"12 halftones", kPdHalftones, "12", std::pow(1.0594631, 12), 12},
        {"-12 halftones", kPdHalftones, "-12", std::pow(0.9438743076563968, 12), -12},
        {"a pitch", kPdPitch, "1.5", 1.5, 7},
        {"beyond 2", kPdPitch, "3", 2.0, 12},
        {"internal rate", kPdInternalRate, "22050", 0.5, -12},
        {"output tempo", kPdOutputTempo, "150", 1.5, 7},
    };
    // Must come before the loop: the tempo case gets its pitch from output over source, 150 / 100
    // = 1.5.
    Enter(dlg, kPdSourceTempo, "100");
    for (const PitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(dlg, c.edit, c.typed);
        EXPECT_NEAR(Number(dlg, kPdPitch), c.pitch, 1e-5);
        EXPECT_EQ(Number(dlg, kPdHalftones), c.halftones);
        // The engine's speed has its own upper limit, so the expected speed is capped while the
        // pitch shown in the edit is not.
        EXPECT_NEAR(GetPlaybackSpeed(), std::min(c.pitch, kMaxPlaySpeed), 1e-5);
        // Pitch 1.5 gives 500 + 375 = 875 and the bar 125; pitch 2 reaches 1000, the top of the
        // bar at 0; pitch 0.5 gives 625 and the bar 375.
        EXPECT_EQ(BarPos(dlg, kPdPitchBar), 1000 - (500 + int32_t(250 * c.pitch)));
    }
    // A source tempo of 0 counts as 1.
    Enter(dlg, kPdSourceTempo, "0");
    EXPECT_EQ(Number(dlg, kPdSourceTempo), 1.0);

    // The pitch bar one line up from 750 (pitch 1): 0.004 x 251.5.
    Enter(dlg, kPdPitch, "1");
    EXPECT_EQ(BarPos(dlg, kPdPitchBar), 250);
    ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(dlg, kPdPitchBar), SB_LINEUP));
    ui::PumpPendingMessages();
    // The line moves the value from 750 to 751, which is 251 steps above 500, and half a step is
    // added: 0.004 * 251.5 = 1.006. With the half, 250 * 1.006 = 251.5 truncates back to 251, so
    // the pitch maps to the same bar position.
    EXPECT_NEAR(Number(dlg, kPdPitch), 1.006, 1e-9);
    EXPECT_NEAR(GetPlaybackSpeed(), 1.006, 1e-9);
    // A focused project's rate: the pitch stays.
    Enter(dlg, kPdPitch, "1.5");
    ShowDialogRate(88200);
    EXPECT_TRUE(Checked(dlg, kPdRate88200));
    EXPECT_EQ(Text(dlg, kPdRateEdit), "88200");
    EXPECT_NEAR(Number(dlg, kPdPitch), 1.5, 1e-9);
    // The internal rate follows the new rate at the kept pitch: 88200 * 1.5 = 132300.
    EXPECT_EQ(Number(dlg, kPdInternalRate), 132300);
    ShowDialogRate(250000);
    EXPECT_EQ(Text(dlg, kPdRateEdit), "192000");
    for (int32_t id : kPlayRateIds) EXPECT_FALSE(Checked(dlg, id)) << id;
    ShowDialogRate(44100);
    // Switched off, playback runs at speed 1 again.
    Click(dlg, kPdVaripitch);
    // The pitch was still 1.5 before the click, so the 1.0 comes from switching varipitch off.
    EXPECT_EQ(GetPlaybackSpeed(), 1.0);
    EXPECT_FALSE(ui::IsWindowEnabled(ui::GetDlgItem(dlg, kPdPitchBar)));
    SetPlaybackSpeed(1.0);
}

// The rate bar serves merely as a real scroll bar here; its range and position are replaced for
// each case, and the handler is called directly.
TEST_F(ProgramPlaybackDialogTest, InvertedScrollBarsKeepTheLargestValueAtTheTop) {
    StartWithWave();
    TogglePlayDialog();
    HWND bar = ui::GetDlgItem(PlayDialogWindow(), kPdRateBar);
    // `value` is the value before the scroll and `pos` the thumb position, which matters for the
    // thumb case. `result` is the returned value and `barPos` its mirror, 100 - result.
    struct Case {
        const char* name;
        UINT code;
        int32_t pos, value, result, barPos;
    };
    // With a maximum of 100 and a page of 10, a page that does not fit is dropped whole: 95 + 10
    // stays 95 and does not go to 100, and 5 - 10 stays 5. The thumb at 30 gives 100 - 30 = 70
    // whatever the value was.
    const Case cases[] = {
        {"line up", SB_LINEUP, 0, 40, 41, 59},      {"line up at max", SB_LINEUP, 0, 100, 100, 0},
        {"line down", SB_LINEDOWN, 0, 40, 39, 61},  {"line down at 0", SB_LINEDOWN, 0, 0, 0, 100},
        {"page up", SB_PAGEUP, 0, 85, 95, 5},       {"page up past max", SB_PAGEUP, 0, 95, 95, 5},
        {"page down", SB_PAGEDOWN, 0, 15, 5, 95},   {"page down past 0", SB_PAGEDOWN, 0, 5, 5, 95},
        {"thumb", SB_THUMBTRACK, 30, 5, 70, 30},    {"top", SB_TOP, 0, 5, 100, 0},
        {"bottom", SB_BOTTOM, 0, 50, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitInvertedScrollBar(bar, 100, c.value);
        EXPECT_EQ(int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0)), 100 - c.value);
        EXPECT_EQ(HandleInvertedScroll(c.code, c.pos, bar, 100, c.value, 10), c.result);
        EXPECT_EQ(int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0)), c.barPos);
    }
    InitInvertedScrollBar(bar, 100, 20);
    EXPECT_EQ(HandleInvertedScroll(SB_ENDSCROLL, 0, bar, 100, 20, 10), 20);
    EXPECT_EQ(int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0)), 80) << "other codes leave the bar";
    // Without a bar the result is 0, not the value 20 that was passed in, so a caller must not
    // store it unchecked.
    EXPECT_EQ(HandleInvertedScroll(SB_LINEUP, 0, nullptr, 100, 20, 10), 0);
}

TEST_F(ProgramPlaybackDialogTest, OneDialogOnlyEscapeKeepsItAndTheKeyClosesIt) {
    StartWithWave();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdPlaybackOptions));
    HWND dlg = PlayDialogWindow();
    ASSERT_NE(dlg, nullptr);
    // Moved by the user, Escape and Enter keep it open and remember where it is.
    ui::SetWindowPos(dlg, nullptr, 40, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The keys have to arrive at a control inside the dialog, since Key sends them to the window
    // with the focus.
    ui::SetFocus(ui::GetDlgItem(dlg, kPdFollow));
    Key(VK_ESCAPE, nullptr);
    EXPECT_EQ(PlayDialogWindow(), dlg);
    Key(VK_RETURN, "\r");
    EXPECT_EQ(PlayDialogWindow(), dlg);
    // The toggle closes this one: still only one.
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdPlaybackOptions));
    EXPECT_FALSE(IsPlayDialogOpen());
    EXPECT_FALSE(MenuChecked(kCmdPlaybackOptions));
    // The key on the main frame opens it again at the remembered place; "p" in it closes it.
    ui::SetFocus(Frame());
    Key('P', "p");
    // The earlier handle went away with the closed dialog, so the new window is fetched before its
    // position is compared.
    dlg = PlayDialogWindow();
    ASSERT_NE(dlg, nullptr);
    RECT r{};
    ui::GetWindowRect(dlg, &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 50);
    // The focus is on a check box, so the "p" is a command and not text for an edit.
    ui::SetFocus(ui::GetDlgItem(dlg, kPdFollow));
    Key('P', "p");
    EXPECT_FALSE(IsPlayDialogOpen());
    // The close box.
    TogglePlayDialog();
    // Win32 dialogs by default turn WM_CLOSE into the same cancel command as Escape. This one must
    // tell them apart: Escape kept it open above, the close box ends it.
    ui::SendMessage(PlayDialogWindow(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsPlayDialogOpen());
}

TEST_F(ProgramPlaybackDialogTest, FollowScrubAndStopOptionsGoToTheSettings) {
    StartWithWave();
    TogglePlayDialog();
    HWND dlg = PlayDialogWindow();
    // The starting state comes from the settings, so the test reads it and expects the opposite
    // after one click, in both copies of the flag.
    const bool follow = Checked(dlg, kPdFollow);
    Click(dlg, kPdFollow);
    EXPECT_EQ((uint32_t(Settings.Flags) & 1u) != 0, !follow);
    EXPECT_EQ((PlaySettings.Flags & 1u) != 0, !follow);
    for (int32_t id : {kPdSoft, kPdPage, kPdFollowZoom}) EXPECT_EQ(ui::IsWindowEnabled(ui::GetDlgItem(dlg, id)), !follow);
    // If following was on, the click above switched it off. It is switched on again because the
    // page, soft and zoom choices are enabled only while following.
    if (follow) Click(dlg, kPdFollow);
    // Page and soft share bit 2: page sets it, soft clears it. Page goes first so that the cleared
    // bit afterwards is the work of the soft button.
    Click(dlg, kPdPage);
    EXPECT_NE(uint32_t(Settings.Flags) & 2u, 0u);
    Click(dlg, kPdSoft);
    EXPECT_EQ(uint32_t(Settings.Flags) & 2u, 0u);
    Click(dlg, kPdFollowZoom);
    EXPECT_NE(uint32_t(Settings.Flags3) & 0x8000u, 0u);
    Click(dlg, kPdStopAtPosition);
    EXPECT_NE(uint32_t(Settings.Flags5) & 1u, 0u);
    const struct {
        int32_t id, mode;
    } scrubs[] = {{kPdScrubJogging, 1}, {kPdScrubAbsolute, 2}, {kPdScrubTwoSpeed, 3}};
    // The mode is written to the stored settings and to the playback settings, and both must agree
    // after each click.
    for (auto s : scrubs) {
        Click(dlg, s.id);
        EXPECT_EQ(Settings.ScrubbingMode, s.mode);
        EXPECT_EQ(PlaySettings.ScrubbingMode, s.mode);
    }
    Enter(dlg, kPdScrubSpeed, "0.25");
    EXPECT_FLOAT_EQ(Settings.ScrubbingSpeed, 0.25f);
    // The device: the default play device follows the choice.
    Choose(dlg, kPdDevice, 1);
    EXPECT_EQ(PlaySettings.PlayDevice, 1);
    Choose(dlg, kPdDevice, 0);
}

TEST_F(ProgramPlaybackDialogTest, VolumeControlsSetTheDeviceAndLeaveInTheDriverRole) {
    StartWithWave();
    plat::WaveOutSetVolume(0, 0x40004000u);
    TogglePlayDialog();
    HWND dlg = PlayDialogWindow();
    HWND vol = ui::GetDlgItem(dlg, kPdVolume);
    // Both channels are at 0x4000. The trackbar counts downwards from full volume, so it stands at
    // 0xFFFF - 0x4000 = 49151.
    EXPECT_EQ(ui::SendMessage(vol, TBM_GETPOS, 0, 0), 0xFFFF - 0x4000) << "the trackbar's top is full volume";
    const int32_t wide = Width(dlg);
    ASSERT_TRUE(ui::test::ScrollControl(vol, SB_TOP));
    ui::PumpPendingMessages();
    uint32_t v = 0;
    ASSERT_EQ(plat::WaveOutGetVolume(0, &v), 0);
    EXPECT_EQ(v, 0xFFFFFFFFu) << "both channels";
    TogglePlayDialog();

    // The flag is changed while the dialog is closed; the next opening lays the controls out for
    // it. It is cleared at the end so that later cases see the usual layout.
    IoSettings.Flags4 |= kFlags4AsioMode;
    TogglePlayDialog();
    dlg = PlayDialogWindow();
    EXPECT_FALSE(Visible(dlg, kPdVolume));
    EXPECT_LT(Width(dlg), wide) << "the dialog ends before the volume controls";
    Png(dlg, "play_parameter_driver_role.png");
    TogglePlayDialog();
    IoSettings.Flags4 &= ~kFlags4AsioMode;
}

TEST_F(ProgramPlaybackDialogTest, CapabilitiesCheckTheFormatsTheDeviceRuns) {
    StartWithWave();
    TogglePlayDialog();
    bool seen = false;
    // The handler is set before the click, because the click returns only when the modal dialog
    // has ended. Its closing click on OK is what lets the test go on, and `seen` proves that the
    // dialog came up at all.
    ui::test::OnNextModalDialog([&](HWND caps) {
        seen = true;
        EXPECT_EQ(Text(caps, kCapsName), "Virtual Device");
        EXPECT_EQ(Text(caps, kCapsVersion), "0.0");
        int32_t checked = 0;
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 3; ++c) {
                const bool on = Checked(caps, kCapsFormatIds[r][c]);
                checked += on;
                // The virtual device runs 44100 only, at every depth.
                EXPECT_EQ(on, kCapsRates[r] == 44100) << kCapsRates[r] << " " << kCapsBits[c];
            }
        // One rate at three depths. The count also fails if 44100 were missing from the table or
        // listed twice, which the comparison in the loop would not notice.
        EXPECT_EQ(checked, 3);
        EXPECT_TRUE(Checked(caps, kCapsVolume));
        EXPECT_TRUE(Checked(caps, kCapsBalance));
        EXPECT_TRUE(Checked(caps, kCapsPosition));
        EXPECT_FALSE(Checked(caps, kCapsPitch));
        EXPECT_EQ(Text(caps, kCapsWdmText), "WDM compatibility is not active.");
        Png(caps, "playback_capabilities.png");
        Click(caps, IDOK);
    });
    Click(PlayDialogWindow(), kPdCapabilities);
    EXPECT_TRUE(seen);
}

TEST_F(ProgramPlaybackDialogTest, PlaybackStartsOnlyAfterThePreloadNoticeIsConfirmed) {
    ProjektInfo* pi = StartWithWave();
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND notice) {
        seen = true;
        EXPECT_EQ(PlaybackRunning, 0) << "buffers ready, not started";
        Png(notice, "preload.png");
        Click(notice, IDOK);
    });
    // Returns after the notice was confirmed, so playback is already running when the checks below
    // are made.
    MySpace(pi, 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(PlaybackRunning, 1);
    StopPlay(1);
}

TEST_F(ProgramPlaybackDialogTest, AuxCancelKeepsWhatWasChosenSurroundCancelDoesNot) {
    ProjektInfo* pi = StartWithWave();
    // Both choices start at device 0, so that choosing device 1 shows whether and when it was
    // written.
    PlaySettings.AuxDevice1 = 0;
    PlaySettings.SurLRFrontDevice = 0;
    ui::test::OnNextModalDialog([](HWND aux) {
        EXPECT_EQ(ui::SendDlgItemMessage(aux, kAuxDevice1, CB_GETCURSEL, 0, 0), 0);
        Choose(aux, kAuxDevice1, 1);
        EXPECT_EQ(PlaySettings.AuxDevice1, 1) << "written at once";
        Png(aux, "aux_devices.png");
        Click(aux, IDCANCEL);
    });
    ShowAuxDeviceDialog(pi);
    EXPECT_EQ(PlaySettings.AuxDevice1, 1);

    // The same call now shows the surround dialog, because this bit of the project is set. It is
    // cleared again at the end.
    pi->pi_Surround.sl_Switch |= 1;
    // Cancel has to come first: OK leaves device 1 in the settings, and the "not before OK" check
    // needs 0 there at the start of both rounds.
    for (int32_t button : {IDCANCEL, IDOK}) {
        ui::test::OnNextModalDialog([button](HWND sur) {
            Choose(sur, kSurFront, 1);
            EXPECT_EQ(PlaySettings.SurLRFrontDevice, 0) << "not before OK";
            Png(sur, "surround_devices.png");
            Click(sur, button);
        });
        ShowAuxDeviceDialog(pi);
        EXPECT_EQ(PlaySettings.SurLRFrontDevice, button == IDOK ? 1 : 0);
    }
    pi->pi_Surround.sl_Switch &= ~1;
}

TEST_F(ProgramPlaybackDialogTest, CacheDialogStepsSizesWithinTheMachinesLimit) {
    ProjektInfo* pi = StartWithWave();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdCacheSettings));
    HWND dlg = CacheDialogWindow();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(MenuChecked(kCmdCacheSettings));
    // The limit depends on the machine, so the expectations are built from it. Index 0 of the size
    // table means "cache off", which is also the right text when the largest index is 0.
    const int32_t largest = LargestCacheIndex();
    // "+" up to the largest index, then no further; "-" down to "cache off".
    for (int i = 0; i < 4; ++i) {
        // Twenty clicks are meant to run past the end, so the last ones test that the size holds
        // at the limit, and on the way back that it holds at "cache off".
        for (int k = 0; k < 20; ++k) Click(dlg, kCdPlusIds[i]);
        char mb[32];
        std::snprintf(mb, sizeof mb, "%d MB", CacheSizeTable[largest]);
        EXPECT_EQ(Text(dlg, kCdSizeIds[i]), largest ? std::string(mb) : std::string("cache off"));
        for (int k = 0; k < 20; ++k) Click(dlg, kCdMinusIds[i]);
        EXPECT_EQ(Text(dlg, kCdSizeIds[i]), "cache off");
    }
    Click(dlg, kCdPlusIds[1]);
    // One step up from "cache off" is index 1, or still 0 on a machine whose largest index is 0.
    EXPECT_EQ(Settings.CacheMem16Tracks, std::min(1, largest));
    EXPECT_EQ(ui::GetFocus(), ui::GetDlgItem(dlg, kCdReadSize)) << "the focus goes back to the trackbar";
    // Read size: 80 % at the third mark; a line down is 10 % less, never below 50 %.
    EXPECT_EQ(Text(dlg, kCdReadSizeText), "80 %");
    // Five lines of 10 % from 80 % would reach 30 %, so the last two must be held at 50 %.
    for (int k = 0; k < 5; ++k) ASSERT_TRUE(ui::test::ScrollControl(ui::GetDlgItem(dlg, kCdReadSize), SB_LINEDOWN));
    ui::PumpPendingMessages();
    EXPECT_EQ(Text(dlg, kCdReadSizeText), "50 %");
    EXPECT_EQ(Settings.CacheReadPageValue, 50);
    // The switches are bits of Flags2; "Preload file cache" checked means bit 0x10000 clear.
    EXPECT_TRUE(Checked(dlg, kCdPreload));
    Click(dlg, kCdPreload);
    EXPECT_NE(uint32_t(Settings.Flags2) & 0x10000u, 0u);
    Click(dlg, kCdOptimize);
    EXPECT_NE(uint32_t(Settings.Flags2) & 0x8000u, 0u);
    Click(dlg, kCdShowCached);
    EXPECT_NE(uint32_t(Settings.Flags2) & 0x20000u, 0u);
    // A wave project is no virtual project: no tier marker.
    for (int32_t id : kCdMarkerIds) EXPECT_FALSE(Visible(dlg, id)) << id;
    Png(dlg, "velorin_settings.png");

    // The space bar in the dialog toggles playback of the current project.
    ui::SetFocus(ui::GetDlgItem(dlg, kCdPreload));
    // The focus is on a check box, where a space would normally toggle the box; the dialog has to
    // take the key for playback first.
    Key(VK_SPACE, " ");
    EXPECT_EQ(PlaybackRunning, 1);
    Key(VK_SPACE, " ");
    EXPECT_EQ(PlaybackRunning, 0);
    (void)pi;
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdCacheSettings));
    EXPECT_EQ(CacheDialogWindow(), nullptr);
}

TEST_F(ProgramPlaybackDialogTest, TheMainFrameClosesWithBothModelessDialogsOpen) {
    StartWithWave();
    TogglePlayDialog();
    ToggleCacheDialog();
    ASSERT_NE(PlayDialogWindow(), nullptr);
    ASSERT_NE(CacheDialogWindow(), nullptr);
    // The message is sent, not posted, so the frame has handled it when the dialogs are checked.
    // TearDown then finds both closed and toggles neither.
    ui::SendMessage(Frame(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsPlayDialogOpen());
    EXPECT_EQ(CacheDialogWindow(), nullptr);
}

TEST_F(ProgramPlaybackDialogTest, CacheDialogMarksTheTierOfAVirtualProject) {
    Start();
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(Frame(), kCmdCacheSettings));
    HWND dlg = CacheDialogWindow();
    ASSERT_NE(dlg, nullptr);
    for (int32_t id : kCdMarkerIds) EXPECT_FALSE(Visible(dlg, id)) << "no project";
    // Closed here so that the toggle after the project is created opens a new dialog, which must
    // place its marker from the start.
    ToggleCacheDialog();
    // A virtual project without objects has no active track: the first tier.
    char name[64], folder[512];
    std::snprintf(name, sizeof name, "markers");
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    NewProjectParams p = apptest::NewParams(kProjektVip, 4, 44100, uint32_t(kSdkRam) | kSfStereo, name, folder);
    apptest::OpenNewWindow(app_, p);
    ASSERT_NE(GetActiveProject(), nullptr);
    ASSERT_EQ(GetActiveProject()->pi_Kind, kProjektVip);
    ToggleCacheDialog();
    // A new window again, so the handle from the first opening must not be used any more.
    dlg = CacheDialogWindow();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Visible(dlg, kCdMarkerIds[i]), i == 0) << i;
}

}  // namespace
