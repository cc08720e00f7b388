// The record windows inside the running program: a VIP recorded from the Record command shows
// the record display (times, markers, take name, stop), "Recording finished" keeps or deletes
// the takes, the extended options and the capabilities read and write what they show, and the
// transport console's punch button is the punch mode the commands show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "RecordProgram.h"
#include "app/settings/App.h"
#include "app/frame/MainFrame.h"
#include "app/doc/ProjectWindows.h"
#include "controls/units/TimeUnits.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/UndoCopies.h"
#include "core/RecordWords.h"
#include "core/SampleInfo.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SettingsService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "engine/devices/WaveDevices.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/console/TransportConsole.h"
#include "mixer/console/TransportActions.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TestInput.h"
#include "record/InputMonitoring.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "record/RecordFixture.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordWindows.h"
#include "app/settings/ProgramSettings.h"
#include "cd/KindFolders.h"
#include "edit/MidiObjectSettings.h"
#include "midi/MidiProject.h"
#include "midi/MidiTakes.h"
#include "midi/SysXList.h"
#include "platform/midi/MidiPorts.h"
#include "view/HeaderClicks.h"

namespace {

constexpr int32_t kBuf = 4096;
constexpr UINT kCmdRecord = 33217, kCmdPunchMode = 33324, kCmdTransportConsole = 33158;

class ProgramRecordWindowsTest : public apptest::ProgramFixture {
protected:
    void StartWithDevice(uint32_t flags3 = 0) {
        recprog::UseRampDevice(ini_, 0x40 | 0x400, kBuf, "Ramp In");
        plat::IniWriteString(ini_.c_str(), "Factors", "Flags3", std::to_string(flags3).c_str());
        Start();
        TakeNameText[0] = 0;
    }

    ProjektInfo* MakeVip() {
        static const char* const kNames[2] = {"Vox", "Gtr"};
        return recprog::OpenArmedVip(app_, dir_, kNames);
    }

    void Command(UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, id, 0);
        ui::PumpPendingMessages();
    }

    // The program started on a new VIP whose first track alone is armed, for a stereo input,
    // and the Record command given: null when there is no VIP.
    ProjektInfo* RecordStereoOnTheFirstTrack() {
        Start();
        ProjektInfo* vip = MakeVip();
        if (!vip) return nullptr;
        TrackAt(vip, 0)->si_TrackSettings[kTsInputMode] = kInputStereo;
        TrackAt(vip, 1)->si_Flags &= ~kTrackArmed;
        Command(kCmdRecord);
        return vip;
    }

    bool StepBuffers(ProjektInfo* vip, int32_t n) {
        RecordUnit* u = GetProjectRecordUnit(vip);
        if (!u) return false;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t want = u->ru_NextSequence;
            plat::VirtualStep(kBuf);
            if (!kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }))
                return false;
            WaitPlaybackThreadIdle(10000);
        }
        return true;
    }

    static int32_t Objects(ProjektInfo* vip, int32_t track, std::string* name = nullptr) {
        int32_t n = 0;
        for (ListNode* o = ListFirst(&TrackAt(vip, track)->si_PlayList); o; o = ListNext(o)) {
            if (name) *name = FromNode<PlayListEntry>(o)->ple_Name;
            ++n;
        }
        return n;
    }
};

// The Record command shows the record display kept on the screen; its times follow the
// buffers, "Marker 1" and "Take +" act on the running recording, Stop asks "Recording
// finished" and "&Yes" keeps the takes under the take name shown.
TEST_F(ProgramRecordWindowsTest, TheRecordDisplayFollowsTheRecordingAndStopKeepsTheTakes) {
    plat::IniWriteString(ini_.c_str(), "RecordDisplay", "WindowX", "100000");
    plat::IniWriteString(ini_.c_str(), "RecordDisplay", "WindowY", "-500");
    StartWithDevice();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    Command(kCmdRecord);
    ASSERT_EQ(GetRecordingProject(), vip);
    HWND display = recui::RecordDisplayWindow();
    ASSERT_NE(display, nullptr) << "the record display opens with the recording";
    EXPECT_EQ(GetProjectRecordingMark(vip), 2);

    RECT r{}, screen{};
    ui::GetWindowRect(display, &r);
    ASSERT_TRUE(ui::GetVirtualScreenRect(&screen));
    EXPECT_GE(r.top, screen.top) << "pulled down onto the screen";
    EXPECT_LE(r.left, screen.right - 40) << "pulled left onto the screen";
    char title[128];
    ui::GetWindowText(display, title, sizeof title);
    EXPECT_STREQ(title, "Record - 2 tracks active");

    ASSERT_TRUE(StepBuffers(vip, 3));
    char expect[kTimeTextSize];
    EXPECT_EQ(dlgtest::Text(display, 146), FormatSyncSmpte(expect, 44100, 3 * kBuf, 0));
    EXPECT_FALSE(dlgtest::Text(display, 147).empty()) << "the remaining time is shown";

    dlgtest::Type(display, 248, "Verse 3");
    dlgtest::Click(display, 144);
    EXPECT_EQ(dlgtest::Text(display, 248), "Marker 4");
    bool found = false;
    for (ListNode* n = ListFirst(&vip->pi_MarkerList); n; n = ListNext(n))
        if (!std::strcmp(FromNode<PlayListEntry>(n)->ple_Name, "Verse 4")) {
            found = true;
            EXPECT_EQ(FromNode<PlayListEntry>(n)->ple_SourceStart, 3 * kBuf);
        }
    EXPECT_TRUE(found) << "the record marker is in the VIP";

    EXPECT_EQ(dlgtest::Text(display, 155), "Take1");
    dlgtest::Click(display, 145);
    EXPECT_EQ(dlgtest::Text(display, 155), "Take2");
    dlgtest::Png(display, "record_display.png");

    bool asked = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        asked = true;
        char caption[64];
        ui::GetWindowText(dlg, caption, sizeof caption);
        EXPECT_STREQ(caption, "Recording finished");
        EXPECT_EQ(dlgtest::Text(dlg, recui::kKeepText), "Recording OK ?");
        EXPECT_EQ(dlgtest::Text(dlg, recui::kKeepSamples), "0");
        dlgtest::Png(dlg, "record_finished.png");
        dlgtest::Click(dlg, 1);
    });
    dlgtest::Click(display, IDOK);
    ui::PumpPendingMessages();
    EXPECT_TRUE(asked);
    EXPECT_EQ(GetRecordingProject(), nullptr);
    EXPECT_EQ(recui::RecordDisplayWindow(), nullptr) << "the display closes with the recording";
    EXPECT_EQ(GetProjectRecordingMark(vip), 0);
    for (int32_t t = 0; t < 2; ++t) {
        std::string name;
        EXPECT_EQ(Objects(vip, t, &name), 1) << t;
        EXPECT_EQ(name, "Take2") << t;
    }
    EXPECT_EQ(svc::settings::IniGetInt("RecordDisplay", "WindowX", -1), r.left) << "the place is kept";
}

// "&Delete" asks once more; its do-not-ask box is remembered, so the next "&Delete" discards
// at once. Lost buffers are named in the question; a changed position moves the kept takes.
TEST_F(ProgramRecordWindowsTest, DeleteAsksOnceMoreUntilToldNotToAndAChangedPositionPlacesTheTakes) {
    StartWithDevice();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    auto record = [&](auto answer, int32_t lost = 0) {
        Command(kCmdRecord);
        ASSERT_EQ(GetRecordingProject(), vip);
        ASSERT_TRUE(StepBuffers(vip, 2));
        GetProjectRecordUnit(vip)->ru_LostBuffers = lost;
        ui::test::OnNextModalDialog(answer);
        Command(kCmdRecord);
        ASSERT_EQ(GetRecordingProject(), nullptr);
    };
    int32_t questions = 0;
    record([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND ask) {
            ++questions;
            dlgtest::Click(ask, 590);
            dlgtest::Click(ask, IDOK);
        });
        dlgtest::Click(dlg, 2);
    });
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(Objects(vip, 0) + Objects(vip, 1), 0) << "deleted";
    EXPECT_TRUE(PlaySettings.Flags3 & 0x4) << "do not ask again";
    record([&](HWND dlg) {
        ui::test::OnNextModalDialog([&](HWND) { ++questions; });
        dlgtest::Click(dlg, 2);
    });
    EXPECT_EQ(questions, 1) << "no second question";
    EXPECT_EQ(Objects(vip, 0) + Objects(vip, 1), 0);

    record([&](HWND dlg) {
        EXPECT_EQ(dlgtest::Text(dlg, recui::kKeepText), "2 Record Errors occurred. \nContinue ?");
        dlgtest::Type(dlg, recui::kKeepSamples, "5000");
        ui::SetFocus(ui::GetDlgItem(dlg, recui::kKeepMs));
        ui::PumpPendingMessages();
        EXPECT_EQ(dlgtest::Text(dlg, recui::kKeepSamples), "5.000");
        dlgtest::Click(dlg, 1);
    }, 2);
    ASSERT_EQ(Objects(vip, 0), 1);
    EXPECT_EQ(FromNode<PlayListEntry>(ListFirst(&TrackAt(vip, 0)->si_PlayList))->ple_StartZeit, 5000);
}

// The extended options show and write their flag words, each box in its own sense.
TEST_F(ProgramRecordWindowsTest, ExtendedRecordOptionsWriteTheirFlags) {
    plat::IniWriteString(ini_.c_str(), "Factors", "Flags5", std::to_string(0x20000).c_str());  // small window hidden
    StartWithDevice();
    const uint32_t flags4 = IoSettings.Flags4 & ~0x10000000u;
    IoSettings.Flags4 = flags4;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        EXPECT_FALSE(dlgtest::Checked(dlg, 4123));
        EXPECT_TRUE(dlgtest::Checked(dlg, 4124));
        EXPECT_FALSE(dlgtest::Checked(dlg, 3991));
        dlgtest::Png(dlg, "record_extended_options.png");
        for (int32_t id : {4123, 4124, 3991, 3993}) dlgtest::Click(dlg, id);
        dlgtest::Click(dlg, IDOK);
    });
    svc::recordwindows::RunExtendedRecordOptions(nullptr);
    EXPECT_EQ(PlaySettings.Flags5 & (0x20000 | 0x40000 | 0x80000000u), 0x40000u | 0x80000000u);
    EXPECT_TRUE(IoSettings.Flags4 & 0x10000000u);
    ui::test::OnNextModalDialog([&](HWND dlg) {
        dlgtest::Click(dlg, 4124);
        dlgtest::Click(dlg, IDCANCEL);
    });
    svc::recordwindows::RunExtendedRecordOptions(nullptr);
    EXPECT_TRUE(PlaySettings.Flags5 & 0x40000) << "Cancel changes nothing";
}

// The capabilities of the virtual input: its name and driver, the formats the device layer
// accepts checked, direct monitoring untested until the test says "Not supported".
TEST_F(ProgramRecordWindowsTest, RecordCapabilitiesShowTheDeviceAndItsFormats) {
    StartWithDevice();
    ui::test::OnNextModalDialog([&](HWND dlg) {
        char caption[64];
        ui::GetWindowText(dlg, caption, sizeof caption);
        EXPECT_STREQ(caption, "Record Capabilities");
        EXPECT_EQ(dlgtest::Text(dlg, 209), "Ramp In");
        EXPECT_EQ(dlgtest::Text(dlg, 216), "Virtual");
        // The device runs at 44.1 kHz only: that row is accepted, the others refused.
        for (int32_t id : {133, 134, 137}) EXPECT_TRUE(dlgtest::Checked(dlg, id)) << id;
        for (int32_t id : {3910, 3908, 3918, 138}) EXPECT_FALSE(dlgtest::Checked(dlg, id)) << id;
        EXPECT_EQ(dlgtest::Text(dlg, 3921), "WDM compatibility is not active.");
        EXPECT_EQ(dlgtest::Text(dlg, 3922), "Not tested");
        EXPECT_FALSE(dlgtest::Enabled(dlg, 39135)) << "no system mixer to open";
        dlgtest::Click(dlg, 3923);
        EXPECT_EQ(dlgtest::Text(dlg, 3922), "Not supported");
        dlgtest::Png(dlg, "record_capabilities.png");
        dlgtest::Click(dlg, IDOK);
    });
    svc::recordwindows::RunRecordCapabilities(-1, -1);
    EXPECT_EQ(GetDirectMonitoringCaps(0), uint32_t(kDirectMonitorTested));
}

// The console's punch button and the Punch In mode command are one switch: the button turns
// punch mode and input monitoring on, the command shows it, the button turns both off.
TEST_F(ProgramRecordWindowsTest, TheConsolePunchButtonIsThePunchModeOfTheCommands) {
    StartWithDevice();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    Command(kCmdTransportConsole);
    ASSERT_TRUE(mixer::IsTransportConsoleOpen());
    mixer::SctrlControl* root = mixer::TransportGetConsoleRoot();
    ASSERT_NE(root, nullptr);
    mixer::SetSctrlClock(+[]() -> uint32_t {
        static uint32_t t = 1000000;
        return t += 5000;
    });
    auto click = [&] {
        const mixer::SctrlControl* k = mixer::SctrlFind(root, mixer::kTcPunch, -1, 0);
        ASSERT_NE(k, nullptr);
        const int x = int((k->left + k->width / 2) * root->zoomX), y = int((k->top + k->height / 2) * root->zoomY);
        ui::test::SendMouse(root->hwnd, ui::test::kLeftDown, x, y, 0);
        ui::test::SendMouse(root->hwnd, ui::test::kLeftUp, x, y, 0);
        ui::PumpPendingMessages();
    };
    auto commandChecked = [&] {
        bool enabled = false, checked = false;
        std::string text;
        EXPECT_TRUE(ui::test::GetMenuBarItemState(GetKorMainFrame()->Handle(), kCmdPunchMode, &enabled, &checked, &text));
        return checked;
    };
    ASSERT_FALSE(PlaySettings.Flags & kRfPunch);
    click();
    EXPECT_TRUE(PlaySettings.Flags & kRfPunch);
    EXPECT_EQ(mixer::SctrlFind(root, mixer::kTcPunch, -1, 0)->buttonState, 1);
    EXPECT_TRUE(commandChecked());
    EXPECT_EQ(IsInputMonitoringOn(), 1) << "the armed tracks are heard";
    click();
    EXPECT_FALSE(PlaySettings.Flags & kRfPunch);
    EXPECT_EQ(mixer::SctrlFind(root, mixer::kTcPunch, -1, 0)->buttonState, 0);
    EXPECT_FALSE(commandChecked());
    EXPECT_EQ(IsInputMonitoringOn(), 0);
}

// Live input: the Record command records a stereo track while the VIP plays, and the take is
// kept as an object (the command's punch word is the recorder's).
TEST_F(ProgramRecordWindowsTest, LiveInputRecordsTheArmedStereoTrackWhilePlaying) {
    recprog::UseRampDevice(ini_, 0x40 | 0x400 | 0x8, kBuf);
    ProjektInfo* vip = RecordStereoOnTheFirstTrack();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GetRecordingProject(), vip);
    ASSERT_TRUE(StepBuffers(vip, 3));
    ui::test::OnNextModalDialog([](HWND dlg) { dlgtest::Click(dlg, 1); });
    Command(kCmdRecord);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(Objects(vip, 0), 1) << "the live take is kept";
}

// Live input: the armed stereo track plays what comes in, recorded or not. The device's
// output holds the ramp its input delivered, a whole number of buffers later.
TEST_F(ProgramRecordWindowsTest, LiveInputIsHeardOnTheArmedTrack) {
    recprog::UseRampDevice(ini_, 0x40 | 0x400 | 0x8, kBuf);
    plat::VirtualDeviceConfig c;
    c.vd_KeepOutput = 1;
    c.vd_Stepped = 1;
    c.vd_Rate = 44100;
    c.vd_Generator = rectest::RampGenerator;
    plat::VirtualSetWaveDevices(&c, 1);
    ProjektInfo* vip = RecordStereoOnTheFirstTrack();
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GetRecordingProject(), vip);
    plat::VirtualTakeOutput(0);
    ASSERT_TRUE(StepBuffers(vip, 8));
    const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
    ui::test::OnNextModalDialog([](HWND dlg) { dlgtest::Click(dlg, 1); });
    Command(kCmdRecord);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    ASSERT_GE(out.size(), size_t(4 * kBuf * 2));
    // The last whole buffer heard is an input buffer, sample for sample.
    const int32_t frames = int32_t(out.size() / 2), from = (frames / kBuf - 1) * kBuf;
    int64_t lag = -1;
    for (int64_t input = 0; input <= from && lag < 0; input += kBuf) {
        bool same = true;
        for (int32_t i = 0; i < kBuf && same; ++i)
            for (int32_t ch = 0; ch < 2 && same; ++ch)
                same = out[size_t(from + i) * 2 + ch] == int16_t(rectest::RampValue(input + i, ch, 16));
        if (same) lag = from - input;
    }
    EXPECT_GE(lag, 0) << "the output's buffer at " << from << " is no input buffer";
}

// "Set Punch In Marker" at the cursor makes the "PI" marker and its own undo step; a punch
// out behind it leaves the punch in where it is.
TEST_F(ProgramRecordWindowsTest, PunchMarkerCommandsStoreTheirUndoStep) {
    StartWithDevice();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 3000;
    Command(33326);
    const int32_t in = FindPunchMarker(vip, kMarkerPunchIn);
    EXPECT_EQ(in, 3000);
    ProjektInfo* undo = GetUndoCopy(vip, 0);
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(std::string(undo->pi_UndoName).rfind("Create PunchIn/Out Marker", 0), 0u) << undo->pi_UndoName;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 9000;
    Command(33327);
    EXPECT_EQ(FindPunchMarker(vip, kMarkerPunchOut), 9000);
    EXPECT_EQ(FindPunchMarker(vip, kMarkerPunchIn), 3000);
}

// An armed MIDI track records its input with the VIP: the notes sent while the Record command
// runs become a take "Bass.MID" in the MIDI file folder and an object "MidiTake99" at the record
// start, the note still held at the stop closed there, which plays back what was played; the
// record's undo step takes the take away again. A second take is "Bass1.MID", numbered 1 after
// 99, replaces the first object and, with
// "MidiRecordOffset" 20, loses its first 20 ms and comes 20 ms earlier.
TEST_F(ProgramRecordWindowsTest, AnArmedMidiTrackRecordsItsInputIntoATake) {
    const char* ports[] = {"Virtual B", "Virtual A"};
    plat::midi::VirtualSetPorts(ports, 2);
    const char* inputs[] = {"Keys"};
    plat::midi::VirtualSetInputs(inputs, 1);
    plat::midi::SetSteppedClock(true);
    plat::IniWriteString(ini_.c_str(), "Special", "MidiDisable", "0");
    StartWithDevice();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* bass = TrackAt(vip, 1);
    bass->si_Flags &= ~kTrackArmed;
    bass->si_MidiSettings[0] = 1;   // a MIDI track
    bass->si_MidiRecordDevice = 0;  // "Keys"
    bass->si_MidiPlayDevice = 1;    // "Virtual B"
    std::snprintf(bass->si_Name, sizeof bass->si_Name, "Bass");
    ToggleTrackRecordArm(vip, 1, 0);
    ASSERT_TRUE(bass->si_Flags & 0x10000000u);
    char folder[kMaxPath] = "";
    GetKindFolder(43, vip, folder);
    std::string midiFolder = folder;
    if (!midiFolder.empty() && midiFolder.back() != '/') midiFolder += '/';
    constexpr int32_t kAt = 4410;
    midictl::SetNextMidiTakeNumber(99);  // the counter lives as long as the program

    using Sent = std::vector<std::pair<int32_t, std::vector<uint8_t>>>;
    // One recording of 600 ms: each message at its ms after the record start.
    auto record = [&](const Sent& sent) {
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kAt;
        Command(kCmdRecord);
        ASSERT_EQ(GetRecordingProject(), vip);
        const uint64_t t0 = plat::midi::NowNs();
        for (const auto& [ms, bytes] : sent)
            ASSERT_TRUE(plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), t0 + uint64_t(ms) * 1000000u));
        plat::midi::StepClock(600000);
        ASSERT_TRUE(StepBuffers(vip, 2));
        ui::test::OnNextModalDialog([](HWND dlg) { dlgtest::Click(dlg, 1); });
        Command(kCmdRecord);
        ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    };
    using Want = std::vector<std::pair<int64_t, uint32_t>>;
    // The take on the track: its object, its project's events, its file read back.
    auto expectTake = [&](const char* object, const char* file, const Want& want) {
        ASSERT_EQ(Objects(vip, 1), 1) << file;
        PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&bass->si_PlayList));
        EXPECT_STREQ(o->ple_Name, object);
        EXPECT_EQ(o->ple_StartZeit, kAt);
        ASSERT_NE(o->ple_PI, nullptr);
        EXPECT_STREQ(o->ple_PI->pi_Name, file);
        EXPECT_EQ(o->ple_PI->pi_Length, 600 * 441 / 10) << "the take lasts as long as the recording";
        // "Take1" over the whole take: stamped with the record start on the VIP's time code.
        const PlayListEntry* take1 = FindRangeByName(o->ple_PI, "Take1");
        ASSERT_NE(take1, nullptr) << file;
        EXPECT_EQ(take1->ple_SourceStart, 0);
        EXPECT_EQ(take1->ple_SourceEnd, o->ple_PI->pi_Length);
        EXPECT_TRUE(take1->ple_Flags2 & kRangeTimeStamped);
        EXPECT_EQ(int64_t(uint64_t(uint32_t(take1->ple_Value4)) | uint64_t(uint32_t(take1->ple_Value5)) << 32),
                  vip->pi_TimeCodeOrigin + kAt);
        EXPECT_EQ(take1->ple_Value3, 1) << "the track";
        EXPECT_GT(take1->ple_Value2, 0) << "the creation time";
        const MidiProjectData* d = FindProjectMidiData(o->ple_PI);
        ASSERT_EQ(MidiEventCount(d), int32_t(want.size())) << file;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(MidiEventMs(d->mpd_Events[i]), want[i].first) << file << " " << i;
            EXPECT_EQ(d->mpd_Events[i].mje_Message, want[i].second) << file << " " << i;
        }
        MidiProjectData back{};
        InitProjectSysXList(&back.mpd_SysXList);
        ASSERT_EQ(ReadMidiFile((midiFolder + file).c_str(), &back, nullptr), 1) << midiFolder + file;
        ASSERT_EQ(MidiEventCount(&back), int32_t(want.size()) + 1) << "the tempo first";
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_NEAR(double(MidiEventMs(back.mpd_Events[i + 1])), double(want[i].first), 1.0) << file << " " << i;
            EXPECT_EQ(back.mpd_Events[i + 1].mje_Message, want[i].second) << file << " " << i;
        }
        ClearMidiData(&back);
    };

    record({{100, {0x90, 60, 100}}, {250, {0x80, 60, 0}}, {300, {0xB0, 7, 80}}, {400, {0x90, 62, 90}},
            {450, {0x81, 64, 0}}});  // an off whose on came before
    expectTake("MidiTake99", "Bass.MID",
               {{100, 0x643C90}, {250, 0x003C80}, {300, 0x5007B0}, {400, 0x5A3E90}, {600, 0x403E80}});
    EXPECT_EQ(Objects(vip, 0), 1) << "the audio track's take beside it";
    // Played from the record start, the take sends what was played, at its times.
    {
        std::vector<plat::midi::VirtualMessage> drop(256);
        plat::midi::VirtualTakeOutput(1, drop.data(), int32_t(drop.size()));
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kAt;
        const uint64_t t0 = plat::midi::NowNs();
        mixer::TransportStartPlay(vip);
        for (int32_t b = 0; b < 9; ++b) {
            plat::VirtualStep(kBuf);
            WaitPlaybackThreadIdle(10000);
            ui::PumpPendingMessages();
        }
        plat::midi::StepClock(800000);
        std::vector<plat::midi::VirtualMessage> got(256);
        got.resize(size_t(plat::midi::VirtualTakeOutput(1, got.data(), int32_t(got.size()))));
        mixer::TransportStop(vip);
        const std::vector<std::pair<int64_t, std::vector<uint8_t>>> want = {
            {100, {0x90, 60, 100}}, {250, {0x80, 60, 0}}, {300, {0xB0, 7, 80}}, {400, {0x90, 62, 90}},
            {600, {0x80, 62, 0}}};  // the closing off lies on the object's end: its release goes out
        std::string all;
        for (const auto& m : got) all += std::to_string(int64_t(m.vm_StampNs - t0) / 1000) + ": " + std::to_string(m.vm_Bytes[0]) + "\n";
        ASSERT_EQ(got.size(), want.size()) << all;
        const int64_t offset = int64_t(got[0].vm_StampNs - t0) / 1000 - want[0].first * 1000;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(std::vector<uint8_t>(got[i].vm_Bytes, got[i].vm_Bytes + got[i].vm_Count), want[i].second) << i;
            EXPECT_NEAR(double(int64_t(got[i].vm_StampNs - t0) / 1000 - offset), double(want[i].first * 1000), 1.0) << i << all;
        }
    }
    Command(32968);  // Undo: the record's step goes with both takes
    EXPECT_EQ(Objects(vip, 1), 0);
    EXPECT_EQ(Objects(vip, 0), 0);

    Settings.MidiRecordOffset = 20;
    record({{10, {0x90, 48, 64}}, {120, {0x80, 48, 0}}, {200, {0x90, 50, 70}}, {220, {0x90, 50, 0}}});
    Settings.MidiRecordOffset = 0;
    // The note-on at 10 ms is dropped with its time; its off (100 ms) stays, as it was played.
    expectTake("MidiTake1", "Bass1.MID", {{100, 0x003080}, {180, 0x463290}, {200, 0x003290}});
}

// With only a MIDI track armed the Record command asks for no record track and arms no audio
// track: it records the MIDI input alone into "Keys.MID" and its object, and keeps the take
// without the audio keep question; meanwhile the track's meters show its input.
TEST_F(ProgramRecordWindowsTest, OnlyArmedMidiTracksRecordATakeWithoutAnAudioTrack) {
    const char* ports[] = {"Virtual B", "Virtual A"};
    plat::midi::VirtualSetPorts(ports, 2);
    const char* inputs[] = {"Keys"};
    plat::midi::VirtualSetInputs(inputs, 1);
    plat::midi::SetSteppedClock(true);
    plat::IniWriteString(ini_.c_str(), "Special", "MidiDisable", "0");
    StartWithDevice();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    TrackAt(vip, 0)->si_Flags &= ~kTrackArmed;
    SampleInfo* keys = TrackAt(vip, 1);
    keys->si_Flags &= ~kTrackArmed;
    keys->si_MidiSettings[0] = 1;
    keys->si_MidiRecordDevice = 0;
    keys->si_MidiPlayDevice = 1;
    std::snprintf(keys->si_Name, sizeof keys->si_Name, "Keys");
    ToggleTrackRecordArm(vip, 1, 0);
    ASSERT_EQ(keys->si_Flags & (0x10000000u | kTrackArmed), 0x10000000u) << "MIDI arming sets the MIDI flag alone";
    int32_t audio = -1, midi = -1;
    EXPECT_EQ(GetRecordArmState(vip, &audio, &midi), 2);
    EXPECT_EQ(audio, 0);
    EXPECT_EQ(midi, 1);
    IoSettings.Flags4 &= ~0x80u;  // the record track question is on
    bool asked = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        asked = true;
        dlgtest::Click(dlg, 2);
    });
    constexpr int32_t kAt = 8820;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kAt;
    midictl::SetNextMidiTakeNumber(7);
    Command(kCmdRecord);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_FALSE(asked) << "no record track question";
    ASSERT_EQ(GetRecordingProject(), vip);
    EXPECT_FALSE(TrackAt(vip, 0)->si_Flags & kTrackArmed) << "no audio track armed";
    EXPECT_EQ(GetProjectRecordUnit(vip), nullptr) << "no audio unit records";
    const uint64_t t0 = plat::midi::NowNs();
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent = {
        {50, {0x90, 64, 110}}, {200, {0x80, 64, 0}}, {320, {0xE0, 0, 0x50}}, {380, {0x90, 67, 80}}};
    for (const auto& [ms, bytes] : sent)
        ASSERT_TRUE(plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), t0 + uint64_t(ms) * 1000000u));
    plat::midi::StepClock(500000);
    ui::PumpPendingMessages();
    // The housekeeping's 100 ms step: the armed track's meters show its loudest note-on x 256.
    TrackAt(vip, 0)->si_Meters[0].tm_Level = 0;
    EXPECT_TRUE(kortest::WaitUntil([&] { return keys->si_Meters[0].tm_Level != 0; }, [] {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
    }));
    EXPECT_EQ(keys->si_Meters[0].tm_Level, 110 * 256);
    EXPECT_EQ(keys->si_Meters[1].tm_Level, 110 * 256);
    EXPECT_EQ(TrackAt(vip, 0)->si_Meters[0].tm_Level, 0) << "not an armed MIDI track";
    Command(kCmdRecord);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(Objects(vip, 0), 0) << "no audio take";
    ASSERT_EQ(Objects(vip, 1), 1);
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&keys->si_PlayList));
    EXPECT_STREQ(o->ple_Name, "MidiTake7");
    EXPECT_EQ(o->ple_StartZeit, kAt);
    ASSERT_NE(o->ple_PI, nullptr);
    EXPECT_STREQ(o->ple_PI->pi_Name, "Keys.MID");
    EXPECT_EQ(o->ple_PI->pi_Length, 500 * 441 / 10);
    const MidiProjectData* d = FindProjectMidiData(o->ple_PI);
    const std::vector<std::pair<int64_t, uint32_t>> want = {
        {50, 0x6E4090}, {200, 0x004080}, {320, 0x5000E0}, {380, 0x504390}, {500, 0x404380}};
    ASSERT_EQ(MidiEventCount(d), int32_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(MidiEventMs(d->mpd_Events[i]), want[i].first) << i;
        EXPECT_EQ(d->mpd_Events[i].mje_Message, want[i].second) << i;
    }
    char folder[kMaxPath] = "";
    GetKindFolder(43, vip, folder);
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    EXPECT_TRUE(plat::FileExists((path + "Keys.MID").c_str())) << path;
    Command(32968);  // Undo takes the MIDI take away
    EXPECT_EQ(Objects(vip, 1), 0);
    // Nothing played: no take, and no undo step for it.
    ProjektInfo* newest = GetUndoCopy(vip, 0);
    Command(kCmdRecord);
    ASSERT_EQ(GetRecordingProject(), vip);
    plat::midi::StepClock(300000);
    Command(kCmdRecord);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(Objects(vip, 1), 0);
    EXPECT_EQ(GetUndoCopy(vip, 0), newest);
}

// A punch recording records the armed MIDI track from the playback start too: its take keeps
// everything played, and its object plays only the punch range, from the punch-in on, beside
// the audio track's punch take.
TEST_F(ProgramRecordWindowsTest, APunchRecordingPlacesTheMidiTakesPunchRange) {
    const char* ports[] = {"Virtual B", "Virtual A"};
    plat::midi::VirtualSetPorts(ports, 2);
    const char* inputs[] = {"Keys"};
    plat::midi::VirtualSetInputs(inputs, 1);
    plat::midi::SetSteppedClock(true);
    plat::IniWriteString(ini_.c_str(), "Special", "MidiDisable", "0");
    recprog::UseRampDevice(ini_, 0x40 | 0x400 | kRfPunch, kBuf, "Ramp In");
    Start();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* bass = TrackAt(vip, 1);
    bass->si_Flags &= ~kTrackArmed;
    bass->si_MidiSettings[0] = 1;
    bass->si_MidiRecordDevice = 0;
    bass->si_MidiPlayDevice = 1;
    std::snprintf(bass->si_Name, sizeof bass->si_Name, "Bass");
    ToggleTrackRecordArm(vip, 1, 0);
    constexpr int32_t kIn = 8820, kOut = 17640;  // 200 ms and 400 ms
    for (auto [pos, label, flag] : {std::tuple{kIn, "PI", kMarkerPunchIn}, std::tuple{kOut, "PO", kMarkerPunchOut}}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{pos, label, 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flag;
    }
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    Command(kCmdRecord);
    ASSERT_EQ(GetRecordingProject(), vip);
    const uint64_t t0 = plat::midi::NowNs();
    const std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent = {
        {100, {0x90, 60, 100}}, {250, {0x80, 60, 0}}, {300, {0x90, 62, 90}}, {450, {0xB0, 7, 80}}};
    for (const auto& [ms, bytes] : sent)
        ASSERT_TRUE(plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), t0 + uint64_t(ms) * 1000000u));
    plat::midi::StepClock(600000);
    ASSERT_TRUE(StepBuffers(vip, 6));
    ui::test::OnNextModalDialog([](HWND dlg) { dlgtest::Click(dlg, 1); });
    Command(kCmdRecord);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    ASSERT_EQ(Objects(vip, 1), 1);
    PlayListEntry* o = FromNode<PlayListEntry>(ListFirst(&bass->si_PlayList));
    EXPECT_EQ(o->ple_StartZeit, kIn);
    EXPECT_EQ(o->ple_EndZeit, kOut);
    EXPECT_EQ(o->ple_SourceStart, kIn) << "the take's punch range from the playback start";
    ASSERT_NE(o->ple_PI, nullptr);
    EXPECT_STREQ(o->ple_PI->pi_Name, "Bass.MID");
    const MidiProjectData* d = FindProjectMidiData(o->ple_PI);
    const std::vector<std::pair<int64_t, uint32_t>> want = {
        {100, 0x643C90}, {250, 0x003C80}, {300, 0x5A3E90}, {450, 0x5007B0}, {600, 0x403E80}};
    ASSERT_EQ(MidiEventCount(d), int32_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(MidiEventMs(d->mpd_Events[i]), want[i].first) << i;
        EXPECT_EQ(d->mpd_Events[i].mje_Message, want[i].second) << i;
    }
    ASSERT_EQ(Objects(vip, 0), 1);
    PlayListEntry* audio = FromNode<PlayListEntry>(ListFirst(&TrackAt(vip, 0)->si_PlayList));
    EXPECT_EQ(audio->ple_StartZeit, kIn);
    EXPECT_EQ(audio->ple_EndZeit, kOut);
}

// A punch recording deleted at its end takes the MIDI take written at the punch-out away: no
// object, no open take project, no file left in the MIDI file folder. With an armed audio track
// too: its take's window, still open, keeps its project (it was freed under the window).
TEST_F(ProgramRecordWindowsTest, ADeletedPunchRecordingLeavesNoMidiTakeFile) {
    const char* ports[] = {"Virtual B", "Virtual A"};
    plat::midi::VirtualSetPorts(ports, 2);
    const char* inputs[] = {"Keys"};
    plat::midi::VirtualSetInputs(inputs, 1);
    plat::midi::SetSteppedClock(true);
    plat::IniWriteString(ini_.c_str(), "Special", "MidiDisable", "0");
    recprog::UseRampDevice(ini_, 0x40 | 0x400 | kRfPunch, kBuf, "Ramp In");
    Start();
    ProjektInfo* vip = MakeVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* bass = TrackAt(vip, 1);
    bass->si_Flags &= ~kTrackArmed;
    bass->si_MidiSettings[0] = 1;
    bass->si_MidiRecordDevice = 0;
    bass->si_MidiPlayDevice = 1;
    std::snprintf(bass->si_Name, sizeof bass->si_Name, "Bass");
    ToggleTrackRecordArm(vip, 1, 0);
    constexpr int32_t kIn = 8820, kOut = 17640;  // 200 ms and 400 ms
    for (auto [pos, label, flag] : {std::tuple{kIn, "PI", kMarkerPunchIn}, std::tuple{kOut, "PO", kMarkerPunchOut}}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{pos, label, 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flag;
    }
    char folder[kMaxPath] = "";
    GetKindFolder(43, vip, folder);
    std::string file = folder;
    if (!file.empty() && file.back() != '/') file += '/';
    file += "Bass.MID";
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    Command(kCmdRecord);
    ASSERT_EQ(GetRecordingProject(), vip);
    const uint64_t t0 = plat::midi::NowNs();
    const std::vector<uint8_t> on = {0x90, 60, 100}, off = {0x80, 60, 0};
    ASSERT_TRUE(plat::midi::VirtualFeedInput(0, on.data(), 3, t0 + 250000000u));
    ASSERT_TRUE(plat::midi::VirtualFeedInput(0, off.data(), 3, t0 + 300000000u));
    for (int32_t b = 0; b < 6 && !plat::FileExists(file.c_str()); ++b) {
        plat::midi::StepClock(100000);
        ASSERT_TRUE(StepBuffers(vip, 1));
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    ASSERT_TRUE(plat::FileExists(file.c_str())) << "the pass's take written at its punch-out";
    plat::midi::StepClock(300000);
    ASSERT_TRUE(StepBuffers(vip, 3));
    ui::test::OnNextModalDialog([](HWND dlg) {
        ui::test::OnNextModalDialog([](HWND ask) { dlgtest::Click(ask, IDOK); });
        dlgtest::Click(dlg, 2);  // "&Delete"
    });
    Command(kCmdRecord);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    EXPECT_EQ(Objects(vip, 0) + Objects(vip, 1), 0);
    EXPECT_FALSE(plat::FileExists(file.c_str()));
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
        EXPECT_STRNE(FromNode<ProjektInfo>(n)->pi_Name, "Bass.MID");
}

}  // namespace

namespace {

// The stepped MIDI clock, the play clock and the device move together, 100 ms a step; each step
// ends with a run of the frame tick.
class ProgramMidiLoopRecordTest : public ProgramRecordWindowsTest {
protected:
    static constexpr int32_t kStep = 4410;
    static inline uint32_t s_now = 1000000;

    void SetUp() override {
        ProgramRecordWindowsTest::SetUp();
        EngineTestClock.TickCount = [] { return s_now; };
    }
    void TearDown() override {
        EngineTestClock.TickCount = nullptr;
        ProgramRecordWindowsTest::TearDown();
    }

    // The program on a VIP whose second track "Keys" alone is armed, for MIDI from "Keys".
    ProjektInfo* StartOnlyMidi(uint32_t flags) {
        const char* ports[] = {"Virtual B", "Virtual A"};
        plat::midi::VirtualSetPorts(ports, 2);
        const char* inputs[] = {"Keys"};
        plat::midi::VirtualSetInputs(inputs, 1);
        plat::midi::SetSteppedClock(true);
        plat::IniWriteString(ini_.c_str(), "Special", "MidiDisable", "0");
        recprog::UseRampDevice(ini_, flags, kStep, "Ramp In");
        Start();
        ProjektInfo* vip = MakeVip();
        if (!vip) return nullptr;
        TrackAt(vip, 0)->si_Flags &= ~kTrackArmed;
        SampleInfo* keys = TrackAt(vip, 1);
        keys->si_Flags &= ~kTrackArmed;
        keys->si_MidiSettings[0] = 1;
        keys->si_MidiRecordDevice = 0;
        keys->si_MidiPlayDevice = 1;
        std::snprintf(keys->si_Name, sizeof keys->si_Name, "Keys");
        ToggleTrackRecordArm(vip, 1, 0);
        char folder[kMaxPath] = "";
        GetKindFolder(43, vip, folder);
        folder_ = folder;
        if (!folder_.empty() && folder_.back() != '/') folder_ += '/';
        return vip;
    }

    // Record: each message is played when the clocks reach its ms of the recording.
    bool Record(ProjektInfo* vip, const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& sent) {
        Command(kCmdRecord);
        if (GetRecordingProject() != vip) return false;
        t0_ = plat::midi::NowNs();
        ms_ = 0;
        sent_ = sent;
        return true;
    }
    void StepTo(int32_t ms) {
        for (; ms_ < ms; ms_ += 100) {
            for (const auto& [at, bytes] : sent_) {
                if (at >= ms_ && at < ms_ + 100) {
                    ASSERT_TRUE(plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), t0_ + uint64_t(at) * 1000000u));
                }
            }
            plat::VirtualStep(kStep);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            s_now += 100;
            plat::midi::StepClock(100000);
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        }
    }
    void Stop() {
        Command(kCmdRecord);
        ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    }

    struct Placed {
        std::string name, file;
        int32_t start, end, source;
    };
    static std::vector<Placed> Track(ProjektInfo* vip, int32_t track) {
        std::vector<Placed> out;
        for (ListNode* n = ListFirst(&TrackAt(vip, track)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = FromNode<PlayListEntry>(n);
            out.push_back({o->ple_Name, o->ple_PI ? o->ple_PI->pi_Name : "", o->ple_StartZeit, o->ple_EndZeit, o->ple_SourceStart});
        }
        return out;
    }
    static std::string Show(const std::vector<Placed>& v) {
        std::string s;
        for (const Placed& p : v)
            s += p.name + " " + p.file + " " + std::to_string(p.start) + ".." + std::to_string(p.end) + " from " +
                 std::to_string(p.source) + "\n";
        return s;
    }
    // The notes and controllers of a take file as mido would list them: (ms, status, data1).
    std::vector<std::tuple<int64_t, int32_t, int32_t>> FileEvents(const char* file) {
        std::vector<std::tuple<int64_t, int32_t, int32_t>> out;
        MidiProjectData back{};
        InitProjectSysXList(&back.mpd_SysXList);
        if (ReadMidiFile((folder_ + file).c_str(), &back, nullptr) != 1) return out;
        for (int32_t i = 0; i < MidiEventCount(&back); ++i) {
            const uint32_t m = back.mpd_Events[i].mje_Message;
            if ((m & 0xF0) >= 0x80 && (m & 0xF0) < 0xF0)
                out.emplace_back(MidiEventMs(back.mpd_Events[i]), int32_t(m & 0xFF), int32_t((m >> 8) & 0x7F));
        }
        ClearMidiData(&back);
        return out;
    }

    std::string folder_;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> sent_;
    uint64_t t0_ = 0;
    int32_t ms_ = 0;
};

using Ev = std::vector<std::tuple<int64_t, int32_t, int32_t>>;

// The same messages, each within 1 ms (the file's ticks).
void ExpectEvents(const Ev& got, const Ev& want, const char* file) {
    ASSERT_EQ(got.size(), want.size()) << file;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(double(std::get<0>(got[i])), double(std::get<0>(want[i])), 1.0) << file << " " << i;
        EXPECT_EQ(std::get<1>(got[i]), std::get<1>(want[i])) << file << " " << i;
        EXPECT_EQ(std::get<2>(got[i]), std::get<2>(want[i])) << file << " " << i;
    }
}

// Punch recording with only a MIDI track armed, over a looping second: playback runs, the punch
// monitor waits before the punch-in (mark 0x10), punches inside (0x48) and at each punch-out
// makes that pass's take at once — a new file holding all played so far, its object the pass's
// punch range over the one before. A stop inside the third pass makes its take at the stop; the
// cursor goes to the takes' end and one undo step takes all away. Stopped before the punch-in,
// a recording writes and places nothing.
TEST_F(ProgramMidiLoopRecordTest, PunchPassesOfOnlyAMidiTrackMakeTheirTakesAtTheirPunchOut) {
    ProjektInfo* vip = StartOnlyMidi(0x40 | 0x400 | kRfPunch);
    ASSERT_NE(vip, nullptr);
    constexpr int32_t kIn = 13230, kOut = 26460, kLoop = 44100;  // 300 ms, 600 ms, 1 s
    for (auto [pos, label, flag] : {std::tuple{kIn, "PI", kMarkerPunchIn}, std::tuple{kOut, "PO", kMarkerPunchOut}}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{pos, label, 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flag;
    }
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = kLoop;
    ProjectPlayMode(vip) &= ~kPlayRange;  // the loop switched on
    PlaySettings.Flags5 |= 0x10000000u;  // the cursor to the end of the recording
    midictl::SetNextMidiTakeNumber(5);
    ProjektInfo* const before = GetUndoCopy(vip, 0);
    ASSERT_TRUE(Record(vip, {{100, {0x90, 60, 90}}, {200, {0x80, 60, 0}}, {350, {0x90, 62, 100}}, {450, {0x80, 62, 0}},
                             {1400, {0x90, 64, 80}}, {1500, {0x80, 64, 0}}, {2400, {0x90, 65, 70}}}));
    EXPECT_EQ(GetProjectRecordUnit(vip), nullptr) << "no audio unit records";
    EXPECT_EQ(PlaybackRunning, 1) << "a punch recording plays";
    StepTo(200);
    EXPECT_EQ(midictl::MidiPunchState(), midictl::kMidiPunchWaiting);
    EXPECT_EQ(PunchTransportState & 0x58u, 0x10u) << "waiting for the punch-in";
    StepTo(500);
    EXPECT_EQ(midictl::MidiPunchState(), midictl::kMidiPunchInside);
    EXPECT_EQ(PunchTransportState & 0x58u, 0x48u) << "punching";
    EXPECT_TRUE(Track(vip, 1).empty()) << "nothing before the punch-out";
    StepTo(800);
    EXPECT_EQ(midictl::MidiPunchState(), midictl::kMidiPunchDone);
    EXPECT_EQ(PunchTransportState & 0x58u, 0u);
    {
        const std::vector<Placed> t = Track(vip, 1);
        ASSERT_EQ(t.size(), 1u) << Show(t);
        EXPECT_EQ(t[0].name, "MidiTake5");
        EXPECT_EQ(t[0].file, "Keys.MID");
        EXPECT_EQ(t[0].start, kIn);
        EXPECT_EQ(t[0].end, kOut);
        EXPECT_EQ(t[0].source, kIn);
    }
    EXPECT_EQ(GetRecordingProject(), vip) << "the take's window leaves the recording running";
    EXPECT_EQ(PlaybackRunning, 1);
    StepTo(1450);
    EXPECT_EQ(midictl::MidiPunchState(), midictl::kMidiPunchInside) << "the loop's second pass";
    EXPECT_EQ(midictl::MidiPunchPasses(), 2);
    StepTo(2500);
    EXPECT_EQ(midictl::MidiPunchPasses(), 3);
    Stop();
    // Pass 3 was cut at the stop (2500 ms): its 200 ms lie over pass 2's front.
    const std::vector<Placed> t = Track(vip, 1);
    ASSERT_EQ(t.size(), 2u) << Show(t);
    EXPECT_EQ(t[0].name, "MidiTake7");
    EXPECT_EQ(t[0].file, "Keys2.MID");
    EXPECT_EQ(t[0].start, kIn);
    EXPECT_EQ(t[0].end, kIn + 8820);
    EXPECT_EQ(t[0].source, kIn + 2 * kLoop);
    EXPECT_EQ(t[1].name, "MidiTake6");
    EXPECT_EQ(t[1].file, "Keys1.MID");
    EXPECT_EQ(t[1].start, kIn + 8820);
    EXPECT_EQ(t[1].end, kOut);
    EXPECT_EQ(t[1].source, kIn + kLoop + 8820);
    EXPECT_TRUE(Track(vip, 0).empty()) << "no audio take";
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kOut) << "the cursor at the takes' end";
    // Each file holds what was played up to its pass's end, notes held there closed.
    ExpectEvents(FileEvents("Keys.MID"), Ev{{100, 0x90, 60}, {200, 0x80, 60}, {350, 0x90, 62}, {450, 0x80, 62}}, "Keys.MID");
    ExpectEvents(FileEvents("Keys1.MID"), Ev{{100, 0x90, 60}, {200, 0x80, 60}, {350, 0x90, 62}, {450, 0x80, 62},
                                           {1400, 0x90, 64}, {1500, 0x80, 64}}, "Keys1.MID");
    ExpectEvents(FileEvents("Keys2.MID"), Ev{{100, 0x90, 60}, {200, 0x80, 60}, {350, 0x90, 62}, {450, 0x80, 62},
                                           {1400, 0x90, 64}, {1500, 0x80, 64}, {2400, 0x90, 65}, {2500, 0x80, 65}}, "Keys2.MID");
    // The punch start's own step, then one for all passes.
    EXPECT_EQ(GetUndoCopy(vip, 2), before);
    Command(32968);  // Undo
    EXPECT_TRUE(Track(vip, 1).empty());

    // Stopped before the punch-in: no take file, no object, no undo step.
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = kLoop;
    ASSERT_TRUE(Record(vip, {{100, {0x90, 60, 90}}}));
    StepTo(200);
    Stop();
    EXPECT_EQ(midictl::MidiPunchState(), midictl::kMidiPunchWaiting);
    EXPECT_TRUE(Track(vip, 1).empty());
    EXPECT_FALSE(plat::FileExists((folder_ + "Keys3.MID").c_str()));
    ASSERT_NE(GetUndoCopy(vip, 0), nullptr);
    EXPECT_EQ(std::string(GetUndoCopy(vip, 0)->pi_UndoName).rfind("Create PunchIn/Out  Object", 0), 0u)
        << "the punch start's step alone: " << GetUndoCopy(vip, 0)->pi_UndoName;
}

// Cycle recording: a MIDI track recorded while the marked second loops is cut at the wrap; the
// first pass lies at the record start, the second at the loop start over the first's front,
// both playing the one take file with the track's channel settings.
TEST_F(ProgramMidiLoopRecordTest, ALoopedRecordingIsCutAtItsWrapsIntoPassesWherePlayed) {
    ProjektInfo* vip = StartOnlyMidi(0x40 | 0x400 | 0x200);
    ASSERT_NE(vip, nullptr);
    constexpr int32_t kLoop = 44100;
    vip->pi_RangeInfo.ri_Left = 0;
    vip->pi_RangeInfo.ri_Right = kLoop;
    ProjectPlayMode(vip) &= ~kPlayRange;
    PlaySettings.Flags5 |= 0x10000000u;
    midictl::SetNextMidiTakeNumber(3);
    // The track's program 5, banks 1/2, output channel 3 and transpose -2 go with its takes.
    SampleInfo* keys = TrackAt(vip, 1);
    const uint8_t own[4] = {5, 1, 2, 3};
    std::memcpy(keys->si_MidiBytes, own, 4);
    keys->si_MidiSettings[1] = -2;
    ASSERT_TRUE(Record(vip, {{200, {0x90, 60, 90}}, {300, {0x80, 60, 0}}, {1250, {0x90, 62, 80}}, {1350, {0x80, 62, 0}}}));
    EXPECT_EQ(PlaybackRunning, 1);
    StepTo(1600);
    Stop();
    const std::vector<Placed> t = Track(vip, 1);
    ASSERT_EQ(t.size(), 2u) << Show(t);
    EXPECT_EQ(t[0].name, "MidiTake3");
    EXPECT_EQ(t[0].file, "Keys.MID");
    EXPECT_EQ(t[0].start, 0);
    EXPECT_EQ(t[0].end, 26460) << "the second pass: 600 ms";
    EXPECT_EQ(t[0].source, kLoop);
    EXPECT_EQ(t[1].name, "MidiTake3");
    EXPECT_EQ(t[1].file, "Keys.MID");
    EXPECT_EQ(t[1].start, 26460) << "what is left of the first";
    EXPECT_EQ(t[1].end, kLoop);
    EXPECT_EQ(t[1].source, 26460);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kLoop) << "the cursor at the takes' end";
    for (ListNode* n = ListFirst(&keys->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        for (int32_t c : {0, 15}) {
            EXPECT_EQ(MidiOutChannel(o, c), 3) << c;
            EXPECT_EQ(MidiTranspose(o, c), -2) << c;
            EXPECT_EQ(MidiProgram(o, c), 5) << c;
            EXPECT_EQ(MidiBank(o, c, true), 1) << c;
            EXPECT_EQ(MidiBank(o, c, false), 2) << c;
        }
    }
    ExpectEvents(FileEvents("Keys.MID"), Ev{{200, 0x90, 60}, {300, 0x80, 60}, {1250, 0x90, 62}, {1350, 0x80, 62}}, "Keys.MID");
}

}  // namespace

namespace {

// After a pass of a MIDI-only punch recording the next "Punch In+"/"Punch Out+" pair becomes the
// punch range, and the play reaching it records a second pass there.
TEST_F(ProgramMidiLoopRecordTest, ThePunchPairAfterAPassIsTheNextPunchRange) {
    ProjektInfo* vip = StartOnlyMidi(0x40 | 0x400 | kRfPunch);
    ASSERT_NE(vip, nullptr);
    constexpr int32_t kMs = 441;  // samples per 10 ms
    for (auto [pos, label, flag] : {std::tuple{20 * kMs, "PI", kMarkerPunchIn}, std::tuple{40 * kMs, "PO", kMarkerPunchOut},
                                    std::tuple{60 * kMs, "Punch In+", 0u}, std::tuple{80 * kMs, "Punch Out+", 0u}}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{pos, label, 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flag;
    }
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    midictl::SetNextMidiTakeNumber(1);
    ASSERT_TRUE(Record(vip, {{300, {0x90, 60, 90}}, {350, {0x80, 60, 0}}, {700, {0x90, 62, 90}}, {750, {0x80, 62, 0}}}));
    StepTo(500);
    EXPECT_EQ(FindPunchMarker(vip, kMarkerPunchIn), 60 * kMs) << "the pair after the pass";
    EXPECT_EQ(FindPunchMarker(vip, kMarkerPunchOut), 80 * kMs);
    StepTo(1000);
    Stop();
    EXPECT_EQ(midictl::MidiPunchPasses(), 2);
    const std::vector<Placed> t = Track(vip, 1);
    ASSERT_EQ(t.size(), 2u) << Show(t);
    EXPECT_EQ(t[0].file, "Keys.MID");
    EXPECT_EQ(t[0].start, 20 * kMs);
    EXPECT_EQ(t[0].end, 40 * kMs);
    EXPECT_EQ(t[0].source, 20 * kMs);
    EXPECT_EQ(t[1].name, "MidiTake2");
    EXPECT_EQ(t[1].file, "Keys1.MID");
    EXPECT_EQ(t[1].start, 60 * kMs);
    EXPECT_EQ(t[1].end, 80 * kMs);
    EXPECT_EQ(t[1].source, 60 * kMs);
}

}  // namespace
