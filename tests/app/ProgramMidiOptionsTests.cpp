// "MIDI/ Metronome Options" in the running program over a fake MIDI engine: device flags and
// devices on OK only, the metronome heard at once and put back by Cancel, MIDI switched off
// only while nothing plays, a machine without MIDI, and the keys after a restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "app/settings/ProgramSettings.h"
#include "controls/MessageBoxes.h"
#include "controls/services/AppService.h"
#include "controls/services/DeviceUiService.h"
#include "controls/services/MidiUiService.h"
#include "core/ProgramState.h"
#include "core/SampleInfo.h"
#include "core/services/MidiService.h"
#include "dialogs/PageStrip.h"
#include "dialogs/ProjectDialogs.h"
#include "midikern/MidiSync.h"
#include "platform/base/Ini.h"
#include "platform/midi/MidiPorts.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/TypeKeys.h"
#include "platform/ui/Window.h"
#include "view/HeaderLabels.h"

namespace {

using namespace dlgtest;

// The engine as the dialog sees it: three outputs, one input, a metronome that records what it
// was handed each time.
struct FakeMidi {
    std::vector<std::string> outs{"Synth A", "Synth B", "Synth C"}, ins{"Keys"};
    // One entry per output, zero while the output is on: the tests expect a 1 to show as an
    // unchecked box and a "disabled:" name in the play list.
    int32_t flags[64] = {};
    bool metronomeRunning = false;
    // Every recorded call in order, so a test can compare the whole sequence or clear the log and
    // look only at what one click caused.
    std::vector<std::string> calls;
    // What the metronome was last loaded with; -1 lies outside every expected value, so a load
    // that never happened fails the comparison.
    int32_t heardChannel = -1, heardNote1 = -1, heardVelocity1 = -1;
};
// The patched functions are lambdas without captures, so they reach the current test's fake
// through this pointer.
FakeMidi* g_midi = nullptr;

// Reads the setting as it stands at the moment of the call; -999 marks a missing key, which no
// expected value can be mistaken for.
int32_t Special(const char* key) { return int32_t(svc::app::GetProgramSetting("Special", key, -999)); }

// Replaces entries in two service tables, the dialog's MIDI functions and the core's metronome
// start and query, so that both work on the same fake. The tests call it before Start(), so the
// start-up already sees the three outputs and writes stored flags into the fake.
void InstallFake(FakeMidi* fake) {
    g_midi = fake;
    MidiUiService& m = svc::midiui::Patch();
    m.MidiOutDevices = [] { return int32_t(g_midi->outs.size()); };
    m.MidiInDevices = [] { return int32_t(g_midi->ins.size()); };
    m.MidiOutDeviceName = [](int32_t i) { return g_midi->outs[size_t(i)].c_str(); };
    m.MidiInDeviceName = [](int32_t i) { return g_midi->ins[size_t(i)].c_str(); };
    // An index outside the 64 entries reads as 0, an output that is on, instead of reading past
    // the array.
    m.GetMidiOutFlags = [](int32_t i) { return i >= 0 && i < 64 ? g_midi->flags[i] : 0; };
    m.SetMidiOutFlags = [](int32_t i, int32_t f) {
        if (i >= 0 && i < 64) g_midi->flags[i] = f;
        // Logged even when the index was out of range and nothing was stored; output 0 switched
        // off reads "flags0=1".
        g_midi->calls.push_back("flags" + std::to_string(i) + "=" + std::to_string(f));
    };
    m.IsMidiEngineActive = [] { return 1; };
    m.IsMidiEngine32Bit = [] { return 1; };
    m.StartMidiEngine = [] {
        g_midi->calls.push_back("start engine");
        return 1;
    };
    m.DeactivateMidiEngine = [] { g_midi->calls.push_back("deactivate"); };
    m.ResetMidiSynch = [] { g_midi->calls.push_back("reset synch"); };
    m.OpenProjectMidiOutputs = [](ProjektInfo*) { g_midi->calls.push_back("open outputs"); };
    m.SetMetronomeFromProject = [](ProjektInfo*, int32_t, int32_t) {
        // The project and the two numbers are ignored: the values come from the settings, so a
        // test sees a typed value here only if the dialog stored it before it asked for the load.
        g_midi->heardChannel = Special("MetronomChannel");
        g_midi->heardNote1 = Special("MetronomNote1");
        g_midi->heardVelocity1 = Special("MetronomVelocity1");
        g_midi->calls.push_back("load metronome");
    };
    m.StopMetronome = [](int32_t engine) {
        g_midi->metronomeRunning = false;
        // The argument is part of the entry, so the expected "stop metronome 1" also checks what
        // the dialog passed.
        g_midi->calls.push_back("stop metronome " + std::to_string(engine));
    };
    MidiService& e = svc::midi::Patch();
    e.StartMetronome = [](ProjektInfo*) {
        // Loading does not set this; only a start does, or a test that sets it by hand to pretend
        // the metronome already runs.
        g_midi->metronomeRunning = true;
        g_midi->calls.push_back("start metronome");
    };
    e.MetronomeRunning = [] { return g_midi->metronomeRunning ? 1 : 0; };
}

// Typed into the edit, then the focus leaves it.
void Enter(HWND dlg, int32_t id, const char* text) {
    HWND edit = ui::GetDlgItem(dlg, id);
    ui::SetFocus(edit);
    // Selects the whole text, so the typed characters replace the old value instead of being added
    // to it.
    ui::SendMessage(edit, EM_SETSEL, 0, -1);
    ASSERT_TRUE(uitest::TypeKeys(edit, text)) << id;
    // The dialog takes an entry over when its edit loses the focus, so the focus moves to a
    // control that is no edit under test; the pump then lets posted messages finish before the
    // caller reads the result.
    ui::SetFocus(ui::GetDlgItem(dlg, kMoSyncActive));
    ui::PumpPendingMessages();
}
std::string ComboItem(HWND dlg, int32_t id, int index) {
    char text[256] = "";
    ui::SendDlgItemMessage(dlg, id, CB_GETLBTEXT, WPARAM(index), LPARAM(text));
    return text;
}
// For checks where other calls may surround the one looked for; where the order matters the tests
// compare the whole log instead.
bool Has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

class ProgramMidiOptionsTest : public apptest::ProgramFixture {
protected:
    // The dialog for pi (null: through the frame's command, as the menu opens it).
    bool Run(ProjektInfo* pi, const std::function<void(HWND)>& fn, bool command = false) {
        bool seen = false;
        // Registered before the dialog opens, because the opening call returns only after the
        // dialog has ended. The function passed in therefore has to close it, with OK, Cancel or a
        // change of page.
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
        });
        // This way takes no project argument, so pi has no effect when command is set.
        if (command) ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(kCmdMidiOptions, 0), 0);
        else OpenMidiOptionsDialog(pi);
        ui::PumpPendingMessages();
        // The hook refers to locals of this call, so it must be gone before the function returns;
        // a dialog that never opened leaves seen false and fails the caller's assertion.
        ui::test::OnNextModalDialog(nullptr);
        return seen;
    }
    ProjektInfo* NewProject() {
        CKor4Doc* doc = apptest::NewRamProject(app_, "midi", dir_, name_, folder_, sizeof name_);
        return doc ? doc->m_Projekt : nullptr;
    }
    // The test framework builds a new fixture for each test, so flags, log and heard values start
    // fresh.
    FakeMidi fake_;
    char name_[64], folder_[512];
};

// The real engine's device table: the machine's ports (virtual ones here) in name order.
TEST_F(ProgramMidiOptionsTest, TheMachinesPortsAreListedInNameOrder) {
    // Given out of order on purpose: index 2 is "Virtual C" by name but would be "Virtual B" in
    // the order of registration.
    const char* names[] = {"Virtual C", "Virtual A", "Virtual B"};
    plat::midi::VirtualSetPorts(names, 3);
    Start();
    // The setting is an index into the sorted list, which the play list's selection has to match.
    Settings.GlobalMidiPlayDevice = 2;
    ASSERT_TRUE(Run(nullptr, [&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, kMoDeviceList);
        ASSERT_EQ(ui::ListView_GetItemCount(list), 3);
        EXPECT_EQ(ui::ListView_GetItemText(list, 0, 0), "Virtual A");
        EXPECT_EQ(ui::ListView_GetItemText(list, 1, 0), "Virtual B");
        EXPECT_EQ(ui::ListView_GetItemText(list, 2, 0), "Virtual C");
        EXPECT_EQ(ComboItem(dlg, kMoPlayDevice, 2), "Virtual C");
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, kMoPlayDevice, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(ComboItem(dlg, kMoMetronomeDevice, 0), "Virtual A");
        Png(dlg, "midi_options_virtual_ports.png");
        Click(dlg, IDCANCEL);
    }, true));
}

TEST_F(ProgramMidiOptionsTest, DeviceFlagsAndDevicesChangeOnOkOnly) {
    InstallFake(&fake_);
    fake_.flags[1] = 1;
    Start();
    Settings.GlobalMidiPlayDevice = 2;
    ASSERT_TRUE(Run(nullptr, [&](HWND dlg) {
        HWND list = ui::GetDlgItem(dlg, kMoDeviceList);
        ASSERT_EQ(ui::ListView_GetItemCount(list), 3);
        EXPECT_EQ(ui::ListView_GetItemText(list, 1, 0), "Synth B");
        EXPECT_TRUE(ui::ListView_GetCheckState(list, 0));
        EXPECT_FALSE(ui::ListView_GetCheckState(list, 1));
        // A switched-off output keeps its place in the list with a prefix, so list index and
        // device index stay equal.
        EXPECT_EQ(ComboItem(dlg, kMoPlayDevice, 1), "disabled:Synth B");
        EXPECT_EQ(ui::SendDlgItemMessage(dlg, kMoPlayDevice, CB_GETCURSEL, 0, 0), 2);
        EXPECT_EQ(Text(dlg, kMoEngineState), "32 Bit MIDI Engine active");
        EXPECT_TRUE(ui::IsDlgButtonChecked(dlg, dialogs::kPsMidi));
        Png(dlg, "midi_options.png");
        ASSERT_TRUE(ui::test::ClickListCheckBox(list, 0));
        EXPECT_EQ(ComboItem(dlg, kMoPlayDevice, 0), "disabled:Synth A") << "the play list follows at once";
        // Changes the device as well as the flag, so that Cancel has both to discard.
        ui::test::SelectItem(ui::GetDlgItem(dlg, kMoPlayDevice), 0);
        Click(dlg, IDCANCEL);
    }, true));
    EXPECT_EQ(fake_.flags[0], 0) << "Cancel leaves the flags";
    EXPECT_EQ(Settings.GlobalMidiPlayDevice, 2);

    ASSERT_TRUE(Run(nullptr, [&](HWND dlg) {
        // Output 0 was on and output 1 off, so toggling both swaps them: the flags end as 1 and 0.
        ASSERT_TRUE(ui::test::ClickListCheckBox(ui::GetDlgItem(dlg, kMoDeviceList), 0));
        ASSERT_TRUE(ui::test::ClickListCheckBox(ui::GetDlgItem(dlg, kMoDeviceList), 1));
        ui::test::SelectItem(ui::GetDlgItem(dlg, kMoPlayDevice), 1);
        ui::test::SelectItem(ui::GetDlgItem(dlg, kMoRecordDevice), 0);
        Enter(dlg, kMoRecordOffset, "-25");
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(fake_.flags[0], 1);
    EXPECT_EQ(fake_.flags[1], 0);
    EXPECT_EQ(Settings.GlobalMidiPlayDevice, 1);
    EXPECT_EQ(Settings.GlobalMidiRecordDevice, 0);
    EXPECT_EQ(Settings.MidiRecordOffset, -25);

    // Every key comes back after a restart, the flags by device name.
    Settings.WaveMidiSynchVelocity = 50;
    ASSERT_TRUE(Run(nullptr, [&](HWND dlg) {
        Enter(dlg, kMoSyncVelocity, "750");
        // The dialog counts channels from 1 and the setting from 0, so 10 comes back as 9 after
        // the restart.
        Enter(dlg, kMoChannel, "10");
        Enter(dlg, kMoNote2, "42");
        Enter(dlg, kMoVelocity2, "99");
        Click(dlg, kMoSampleExact);
        Click(dlg, kMoMetronomeRecord);
        Click(dlg, IDOK);
    }));
    const int32_t flags2 = Settings.Flags2;
    // The bit is the inverse of the box: clearing "sample exact" sets it.
    EXPECT_EQ(flags2 & (1 << 25), 1 << 25);
    EXPECT_TRUE(IO_SyncFlags() & kSyncPositionMode) << "not sample exact: the sync output counts buffers";
    EXPECT_EQ(flags2 & (1 << 27), 1 << 27);
    app_->ExitInstance();
    // Values that were never saved, here and in the settings below, so that only what the start
    // reads back from the stored keys can pass.
    fake_.flags[0] = fake_.flags[1] = 7;
    Settings.GlobalMidiPlayDevice = Settings.MidiRecordOffset = Settings.WaveMidiSynchVelocity = 0;
    Settings.MetronomChannel = Settings.MetronomNote2 = Settings.MetronomVelocity2 = 0;
    Start();
    EXPECT_EQ(fake_.flags[0], 1);
    // Output 1 was saved with flag 0, which writes no key, so the start has nothing to apply and
    // the 7 stays.
    EXPECT_EQ(fake_.flags[1], 7) << "a flag of 0 is not stored";
    EXPECT_EQ(Settings.GlobalMidiPlayDevice, 1);
    EXPECT_EQ(Settings.MidiRecordOffset, -25);
    EXPECT_EQ(Settings.WaveMidiSynchVelocity, 750);
    EXPECT_EQ(Settings.MetronomChannel, 9);
    EXPECT_EQ(Settings.MetronomNote2, 42);
    EXPECT_EQ(Settings.MetronomVelocity2, 99);
    EXPECT_EQ(Settings.Flags2, flags2);
}

TEST_F(ProgramMidiOptionsTest, TheMetronomeIsHeardAtOnceAndCancelPutsItBack) {
    InstallFake(&fake_);
    Start();
    ProjektInfo* pi = NewProject();
    ASSERT_NE(pi, nullptr);
    Settings.MetronomChannel = 9, Settings.MetronomNote1 = 37, Settings.MetronomVelocity1 = 127;
    Settings.MetronomDeviceID = 0;
    // Starts with "Active while Play" off, so the three clicks further down leave it on, then off,
    // then on.
    Settings.Flags2 &= ~(1 << 28);
    // The entries are meant to reach a metronome that already runs, so the fake is told it does.
    fake_.metronomeRunning = true;
    ASSERT_TRUE(Run(pi, [&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kMoChannel), "10");
        // Typed -> what the engine hears (the entry checked before it is narrowed) -> shown.
        struct Case {
            int32_t id;
            const char* typed;
            int32_t* heard;
            int32_t expected;
            const char* shown;
        } cases[] = {
            {kMoChannel, "17", &fake_.heardChannel, 0, "1"},  {kMoChannel, "0", &fake_.heardChannel, 0, "1"},
            {kMoChannel, "16", &fake_.heardChannel, 15, "16"}, {kMoNote1, "200", &fake_.heardNote1, 37, "37"},
            {kMoNote1, "300", &fake_.heardNote1, 37, "37"},   {kMoNote1, "60", &fake_.heardNote1, 60, "60"},
            {kMoVelocity1, "200", &fake_.heardVelocity1, 127, "127"},
            {kMoVelocity1, "90", &fake_.heardVelocity1, 90, "90"},
        };
        for (const Case& c : cases) {
            *c.heard = -1;
            // Limits are checked on the full number: 300 cut to a byte would be 44, a valid note,
            // yet 37 is expected. A channel out of range becomes channel 1, not the 10 shown at
            // the opening.
            Enter(dlg, c.id, c.typed);
            EXPECT_EQ(*c.heard, c.expected) << c.id << " " << c.typed;
            EXPECT_EQ(Text(dlg, c.id), c.shown) << c.id << " " << c.typed;
        }
        // A new output device restarts the running metronome on it.
        fake_.calls.clear();
        ui::test::SelectItem(ui::GetDlgItem(dlg, kMoMetronomeDevice), 2);
        // The exact order counts: the old output is stopped first, and the new settings are loaded
        // before the start uses them.
        EXPECT_EQ(fake_.calls, (std::vector<std::string>{"stop metronome 1", "load metronome", "start metronome"}));
        // Already stored while the dialog is open; Cancel has to put the old device back.
        EXPECT_EQ(Special("MetronomDeviceID"), 2);
        // "Active while Play" starts it during playback and stops it again.
        fake_.calls.clear();
        // Set by hand only around the click, so the dialog takes the project for playing without a
        // real playback.
        PlaybackRunning = 1;
        Click(dlg, kMoMetronomePlay);
        PlaybackRunning = 0;
        EXPECT_EQ(fake_.calls, (std::vector<std::string>{"load metronome", "start metronome"}));
        Click(dlg, kMoMetronomePlay);
        EXPECT_FALSE(fake_.metronomeRunning);
        Click(dlg, kMoMetronomePlay);
        // This last click came without playback, so the metronome is marked as running by hand;
        // Cancel must then load the old values into it again.
        fake_.metronomeRunning = true;
        Click(dlg, IDCANCEL);
    }));
    EXPECT_EQ(Settings.MetronomChannel, 9);
    EXPECT_EQ(Settings.MetronomNote1, 37);
    EXPECT_EQ(Settings.MetronomVelocity1, 127);
    EXPECT_EQ(Settings.MetronomDeviceID, 0);
    // The last valid channel entry was 16, heard as 15, so a 9 here can only come from a load
    // after the settings were restored.
    EXPECT_EQ(fake_.heardChannel, 9) << "the running metronome hears the old values again";
    EXPECT_NE(Settings.Flags2 & (1 << 28), 0) << "the switches keep their changes";
}

TEST_F(ProgramMidiOptionsTest, MidiOffDuringPlaybackChangesNothingElseItDisarms) {
    InstallFake(&fake_);
    Start();
    ProjektInfo* pi = NewProject();
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = FirstTrack(pi);
    ASSERT_NE(track, nullptr);
    // An armed track shows whether switching MIDI off was really carried out, since that also
    // disarms it.
    track->si_Flags |= kTrkArmed;
    Settings.MidiDisable = 0;
    Settings.WaveMidiSynchOn = 1;

    ASSERT_TRUE(Run(pi, [&](HWND dlg) {
        Click(dlg, kMoDisable);
        EXPECT_FALSE(Enabled(dlg, kMoChannel));
        EXPECT_FALSE(Enabled(dlg, kMoPlayDevice));
        // The sync velocity edit runs to 1000; what is no number keeps the dialog open.
        Click(dlg, kMoDisable);
        // A number above the limit is clamped when the edit is left, whereas text that is no
        // number is reported only at OK.
        Enter(dlg, kMoSyncVelocity, "1001");
        EXPECT_EQ(Text(dlg, kMoSyncVelocity), "1000");
        std::string message;
        // Catches the message box that opens on top of the options dialog; without an answer to it
        // the OK click would not return.
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Enter(dlg, kMoSyncVelocity, "x");
        Click(dlg, IDOK);
        EXPECT_NE(message.find("Please enter"), std::string::npos) << message;
        EXPECT_TRUE(ui::IsWindow(dlg));
        Enter(dlg, kMoSyncVelocity, "0");  // "Active" with velocity 0: synchronisation off
        Click(dlg, kMoDisable);
        fake_.calls.clear();
        // Playback is pretended only for the OK click, where the dialog decides whether MIDI may
        // be switched off.
        PlaybackRunning = 1;
        Click(dlg, IDOK);
        PlaybackRunning = 0;
    }));
    EXPECT_EQ(Settings.MidiDisable, 0);
    EXPECT_NE(track->si_Flags & kTrkArmed, 0u);
    EXPECT_FALSE(Has(fake_.calls, "deactivate"));
    // The refused switch does not hold back the rest: velocity 0 still turns synchronisation off
    // and resets it.
    EXPECT_EQ(Settings.WaveMidiSynchOn, 0);
    EXPECT_TRUE(Has(fake_.calls, "reset synch"));

    ASSERT_TRUE(Run(pi, [&](HWND dlg) {
        Click(dlg, kMoDisable);
        // Empties the log just before OK, so the calls found afterwards belong to this closing of
        // the dialog.
        fake_.calls.clear();
        Click(dlg, IDOK);
    }));
    EXPECT_EQ(Settings.MidiDisable, 1);
    EXPECT_EQ(track->si_Flags & kTrkArmed, 0u);
    EXPECT_TRUE(Has(fake_.calls, "open outputs"));
    EXPECT_TRUE(Has(fake_.calls, "deactivate"));

    // The page strip: "MIDI" stays; another page ends the dialog as OK.
    ASSERT_TRUE(Run(pi, [&](HWND dlg) {
        Click(dlg, dialogs::kPsMidi);
        EXPECT_TRUE(ui::IsDlgButtonChecked(dlg, dialogs::kPsMidi));
        EXPECT_TRUE(ui::IsWindow(dlg));
        // MIDI was switched off by the run before, so this click switches it on again; the setting
        // is 0 afterwards only if the page change stored it as OK does.
        Click(dlg, kMoDisable);
        // Changing the page opens the next page's dialog, which is cancelled here so that the call
        // can return.
        ui::test::OnNextModalDialog([](HWND next) { Click(next, IDCANCEL); });
        Click(dlg, dialogs::kPsOptions);
    }));
    EXPECT_EQ(Settings.MidiDisable, 0);
}

TEST_F(ProgramMidiOptionsTest, AMachineWithoutMidiShowsEverythingOff) {
    Start();
    // Both start at a valid index, so the -2 found after OK, meaning no device, was written by the
    // dialog.
    Settings.GlobalMidiPlayDevice = Settings.GlobalMidiRecordDevice = 0;
    ASSERT_TRUE(Run(nullptr, [&](HWND dlg) {
        EXPECT_EQ(ui::ListView_GetItemCount(ui::GetDlgItem(dlg, kMoDeviceList)), 0);
        for (int32_t id : {kMoPlayDevice, kMoRecordDevice, kMoDisable, kMoMetronomeRecord, kMoMetronomePlay})
            EXPECT_FALSE(Enabled(dlg, id)) << id;
        EXPECT_TRUE(Checked(dlg, kMoDisable));
        EXPECT_EQ(Text(dlg, kMoEngineState), "MIDI Engine not active");
        std::string message;
        // The control surface box answers with a message instead of switching on; the hook reads
        // its text and closes it.
        ui::test::OnNextModalDialog([&](HWND box) {
            message = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, kMoControlSurface);
        EXPECT_NE(message.find("Hardware Controller not activated"), std::string::npos) << message;
        Png(dlg, "midi_options_no_midi.png");
        Click(dlg, IDOK);
    }, true));
    EXPECT_EQ(Settings.GlobalMidiPlayDevice, -2);
    EXPECT_EQ(Settings.GlobalMidiRecordDevice, -2);
    EXPECT_EQ(Settings.MidiDisable, 1);
}

}  // namespace
