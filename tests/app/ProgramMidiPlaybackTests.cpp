// MIDI playback control in the running program: a VIP whose track holds a MIDI object opens
// that track's output when the play unit opens, runs the engine timer from the play start
// (the metronome clicks on the track's output at its exact times) and stops it cleanly; MIDI
// switched off refuses a VIP that has nothing else to play, with the message that says so;
// a machine without MIDI ports plays as if MIDI did not exist, with nothing reported.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DialogInput.h"
#include "SteppedProgramFixture.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "controls/services/MidiUiService.h"
#include "core/UserServices.h"
#include "core/services/MidiService.h"
#include "midikern/MidiKern.h"
#include "midikern/MidiSync.h"
#include "core/services/SyncService.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/TransportConsole.h"
#include "platform/midi/MidiPorts.h"
#include "view/MouseEdit.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/HeaderClicks.h"
#include "controls/services/EditUiService.h"
#include "midi/MidiProject.h"
#include "midi/MidiInput.h"
#include "midi/Smpte.h"
#include "app/SyncControl.h"
#include "app/PartnerLink.h"
#include "app/Startup.h"
#include "engine/playback/PlayUnits.h"
#include "controls/services/PartnerService.h"
#include "platform/base/PartnerBus.h"
#include "cd/CdMarkers.h"
#include "core/services/RecordingService.h"
#include "mixer/window/SctrlWindow.h"
#include "platform/ui/TestInput.h"
#include "platform/ui/Screen.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include <tuple>
#include <unistd.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <csignal>
#include <fstream>
#include "support/PtyMaster.h"
#include "support/WaitUntil.h"
#include "app/doc/ProjectWindows.h"
#include "core/services/WindowsService.h"
#include "view/OpenFiles.h"
#include "AppTestEnv.h"
#include "view/MarkedRange.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/WaveDevices.h"
#include <algorithm>
#include <filesystem>
#include <functional>
#include <cmath>
#include "controls/services/EffectsUiService.h"
#include "platform/ui/TestDialog.h"
#include "project/ControllerCurves.h"
#include "project/VipFile.h"
#include "project/Envelopes.h"
#include "core/PaneCoords.h"
#include "view/ZoomScroll.h"
#include "view/ViewInput.h"
#include "app/frame/TimeDisplay.h"
#include "engine/playback/PlaySpeed.h"
#include "app/frame/MainFrame.h"
#include "controls/services/AppService.h"
#include "controls/services/SurfaceHostService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/RecordUnit.h"
#include "record/RecordFixture.h"
#include "support/WaitUntil.h"
#include "ui/record/RecordDialog.h"
#include "IndexClip.h"
#include "controls/MessageBoxes.h"
#include "core/GlobalLink.h"
#include "ui/media/MediaLinkDialog.h"
#include "ui/media/VideoLink.h"

namespace {

constexpr int32_t kRate = 44100;

struct PlaybackCase {
    const char* name;
    int32_t ports;        // virtual outputs on the machine
    int32_t midiDisable;  // the stored setting
    bool audioToo;        // a second track with an audio object
    bool plays;
    int32_t midiActive;
    const char* box;      // the text the user is shown, "" none
    bool trackOutputOff = false;  // the MIDI options switched the track's output off
    const char* status = "";      // the status bar's report, "" none
};

class MidiPlaybackFixture : public apptest::SteppedProgramFixture {
protected:
    void Start(int32_t ports, int32_t midiDisable, bool metronome, bool trackOutputOff = false,
               const std::string& first = "") {
        if (trackOutputOff) {
            ini("Midi", "out00", "Virtual B");
            ini("Midi", "flag00", "1");
        }
        const char* names[] = {"Virtual B", "Virtual A"};
        plat::midi::VirtualSetPorts(names, ports);
        const char* inputs[] = {"Pads", "Keys"};
        plat::midi::VirtualSetInputs(inputs, ports);
        plat::midi::SetSteppedClock(true);
        ini("Special", "MidiDisable", std::to_string(midiDisable).c_str());
        ini("Factors", "Flags2", std::to_string(metronome ? 0x10000008 : 0x8).c_str());
        ini("Special", "MetronomDeviceID", "1");  // "Virtual B", the MIDI track's output
        ini("Special", "MetronomChannel", "9");
        ini("Special", "MetronomNote1", "37");
        ini("Special", "MetronomNote2", "42");
        ini("Special", "MetronomVelocity1", "127");
        ini("Special", "MetronomVelocity2", "64");
        ini("Special", "GlobalMidiPlayDevice", std::to_string(playDevice_).c_str());
        wav_ = dir_ + "song.wav";
        apptest::WriteAll(wav_, apptest::StereoWaveImage(2 * kRate, [](int i) { return int16_t(i % 200); },
                                                         [](int) { return int16_t(0); }));
        if (!first.empty()) wav_ = first;
        CKor4Doc* doc = StartOnWave();
        ASSERT_NE(doc, nullptr);
        wave_ = doc->m_Projekt;
        ui::PumpPendingMessages();
        mixer::ResetTransportState();
        InstallUserServices(&user_);
    }
    // A MIDI data project: a wave project flagged as MIDI, whose track the mix skips.
    ProjektInfo* NewMidiSource() {
        char name[260] = "song.MID", folder[260];
        std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
        NewProjectParams p = apptest::NewParams(kProjektWave, 1, 2 * kRate, kSdkRam, name, folder);
        ProjektInfo* pi = apptest::OpenNewWindow(app_, p);
        if (!pi) return nullptr;
        pi->pi_Format = (pi->pi_Format & ~0xFu) | kSdkMidi;
        FirstTrack(pi)->si_Format |= kSdkMidi;
        return pi;
    }
    ProjektInfo* VipWithMidiTrack(bool audioToo) {
        ProjektInfo* source = NewMidiSource();
        if (!source) return nullptr;
        ProjektInfo* vip = NewVip(2, 2 * kRate, 2);
        if (!vip) return nullptr;
        SampleInfo* midiTrack = TrackAt(vip, 0);
        midiTrack->si_MidiPlayDevice = 1;
        if (!AddObject(midiTrack, source, 0, 2 * kRate, 0)) return nullptr;
        if (audioToo && !AddObject(TrackAt(vip, 1), wave_, 0, 2 * kRate, 0)) return nullptr;
        vip->pi_Tempo = 120.0;
        vip->pi_TimeSigNum = 4;
        vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        return vip;
    }
    void TearDown() override {
        if (started_) mixer::TransportStop(nullptr);
        InstallUserServices(nullptr);
        SteppedProgramFixture::TearDown();
        mixer::ResetTransportState();
    }
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> Take(int32_t port) {
        std::vector<plat::midi::VirtualMessage> got(256);
        std::vector<std::pair<int64_t, std::vector<uint8_t>>> out;
        const int32_t n = plat::midi::VirtualTakeOutput(port, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i)
            out.push_back({int64_t(got[size_t(i)].vm_StampNs - start_) / 1000,
                           {got[size_t(i)].vm_Bytes, got[size_t(i)].vm_Bytes + got[size_t(i)].vm_Count}});
        return out;
    }
    static bool StatusShows(const char* text) {
        for (int32_t i = 0; i < 3; ++i)
            if (std::string(GetKorMainFrame()->Pane(i).text).find(text) != std::string::npos) return true;
        return false;
    }
    apptest::RecordingUser user_;
    ProjektInfo* wave_ = nullptr;
    uint64_t start_ = 0;
    int32_t playDevice_ = 1;  // "Virtual B"
};

class ProgramMidiPlaybackTest : public MidiPlaybackFixture, public ::testing::WithParamInterface<PlaybackCase> {};

TEST_P(ProgramMidiPlaybackTest, ThePlayStartOpensWhatTheProjectNeedsOrSaysWhyNot) {
    const PlaybackCase& c = GetParam();
    Start(c.ports, c.midiDisable, false, c.trackOutputOff);
    ProjektInfo* vip = VipWithMidiTrack(c.audioToo);
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(Settings.MidiDisable, c.midiDisable) << "the start-up keeps the stored setting";
    mixer::TransportStartPlay(vip);
    ui::PumpPendingMessages();
    EXPECT_EQ(PlaybackRunning, c.plays ? 1 : 0);
    EXPECT_EQ(svc::midiui::MidiPlaybackRunning(), c.midiActive);
    if (*c.box) {
        ASSERT_EQ(user_.texts.size(), 1u);
        EXPECT_EQ(user_.texts[0], c.box);
    } else {
        EXPECT_TRUE(user_.texts.empty()) << user_.texts[0];
    }
    EXPECT_FALSE(StatusShows("MidiTimer is not available !"));
    if (*c.status) EXPECT_TRUE(StatusShows(c.status)) << c.status;
    else EXPECT_FALSE(StatusShows("Midi-Device not available !"));
    plat::midi::StepClock(20000);
    mixer::TransportStop(vip);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(svc::midiui::MidiPlaybackRunning(), 0);
    EXPECT_EQ(Settings.MidiDisable, c.midiDisable);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMidiPlaybackTest,
    ::testing::Values(
        PlaybackCase{"MidiTrackOnAPort", 2, 0, false, true, 1, ""},
        PlaybackCase{"NoPortsPlaysWithoutMidiAndSaysNothing", 0, 0, false, true, 0, ""},
        PlaybackCase{"NoPortsWithMidiOffSaysNothingEither", 0, 1, false, true, 0, ""},
        PlaybackCase{"MidiOffWithOnlyMidiRefuses", 2, 1, false, false, 0,
                     "The MIDI Engine is not active.\nActivate MIDI in the MIDI Option Dialog."},
        PlaybackCase{"MidiOffWithAudioPlaysTheAudio", 2, 1, true, true, 0, ""},
        PlaybackCase{"OutputSwitchedOffWithOnlyMidiRefusesNamingIt", 2, 0, false, false, 0,
                     "Cannot open MIDI device:   Virtual B\n\nThe device is probably used by another application.", true},
        PlaybackCase{"OutputSwitchedOffWithAudioPlaysAndReports", 2, 0, true, true, 0, "", true,
                     "Midi-Device not available !"}),
    [](const ::testing::TestParamInfo<PlaybackCase>& info) { return std::string(info.param.name); });

// The MIDI track's output opened at the unit's open carries the metronome from the play start:
// exact bytes and times on the stepped clock, nothing after the stop.
TEST_F(ProgramMidiPlaybackTest, TheMidiTracksOutputRunsFromThePlayStartToTheStop) {
    Start(2, 0, true);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_EQ(svc::midiui::MidiPlaybackRunning(), 1);
    EngineStatus st{};
    checkMidiPlayback(&st);
    EXPECT_NE(st.es_TimerId, 0) << "the engine timer runs from the play start";
    plat::midi::StepClock(1100000);
    const auto got = Take(1);
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> ons;
    for (const auto& m : got)
        if (m.second[0] == 0x99) ons.push_back(m);
    ASSERT_EQ(ons.size(), 3u);
    const int64_t at[] = {1, 500001, 1000001};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(double(ons[i].first), double(at[i]), 1.0) << "click " << i;
        EXPECT_EQ(ons[i].second, (std::vector<uint8_t>{0x99, uint8_t(i == 0 ? 37 : 42), uint8_t(i == 0 ? 127 : 64)}));
    }
    EXPECT_TRUE(Take(0).empty());
    mixer::TransportStop(vip);
    EXPECT_EQ(svc::midiui::MidiPlaybackRunning(), 0);
    checkMidiPlayback(&st);
    EXPECT_EQ(st.es_TimerId, 0) << "the stop ends the engine timer";
    plat::midi::StepClock(1000000);
    for (const auto& m : Take(1)) EXPECT_NE(m.second[0], 0x99) << "a click after the stop at " << m.first;
}

// Every 16000 frames played the MIDI engine's clock is set to the audio position where
// "WaveMidiSynchOn" asks for it: the first time at the buffer ending at 16384 frames (371 ms),
// a hard resync of a clock that has not moved. Switched off, the clock runs on its own.
class ProgramMidiSyncTest : public MidiPlaybackFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ProgramMidiSyncTest, TheEngineClockFollowsTheAudioEvery16000Frames) {
    const int32_t on = GetParam();
    ini("Special", "WaveMidiSynchOn", std::to_string(on).c_str());
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(svc::midiui::MidiPlaybackRunning(), 1);
    // 24 buffers: one sync (the next would come at 32768 frames). The engine's status is read
    // once: it answers at most every 10 ms of the clock, which stands still here.
    for (int32_t b = 0; b < 24; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
    }
    EngineStatus st{};
    checkMidiPlayback(&st);
    EXPECT_EQ(st.es_LastExternal, on ? 371 : 0);
    EXPECT_EQ(st.es_TickCount, on ? 371u : 0u) << "the clock is where the audio is";
    mixer::TransportStop(vip);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramMidiSyncTest, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return info.param ? "On" : "Off"; });

// Without MIDI ports the metronome switched on stays silent and runs no engine clock.
TEST_F(ProgramMidiPlaybackTest, WithoutPortsTheMetronomeRunsNoClock) {
    Start(0, 0, true);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    mixer::TransportStartPlay(vip);
    ui::PumpPendingMessages();
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(svc::midi::MetronomeRunning(), 0);
    EngineStatus st{};
    checkMidiPlayback(&st);
    EXPECT_EQ(st.es_TimerId, 0);
    EXPECT_TRUE(user_.texts.empty());
    EXPECT_FALSE(StatusShows("MidiTimer is not available !"));
    mixer::TransportStop(vip);
}

// The machine's MIDI inputs in name order are what a MIDI track's input commands choose from;
// one beyond them is refused.
TEST_F(ProgramMidiPlaybackTest, AMidiTracksInputIsChosenFromTheMachinesInputs) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(false);
    ASSERT_NE(vip, nullptr);
    EXPECT_EQ(svc::midiui::MidiInDevices(), 2);
    EXPECT_STREQ(svc::midiui::MidiInDeviceName(0), "Keys");
    EXPECT_STREQ(svc::midiui::MidiInDeviceName(1), "Pads");
    SampleInfo* si = TrackAt(vip, 0);
    si->si_MidiSettings[0] = 1;  // a MIDI track
    SetCurrentTrack(vip, 0, -1, 1);
    HWND frame = GetKorMainFrame()->Handle();
    ui::SendMessage(frame, WM_COMMAND, kCmdRecordInput + 1, 0);
    EXPECT_EQ(si->si_MidiRecordDevice, 1);
    EXPECT_EQ(std::string(TrackControlsOf(si)->tc_Controls[kTcRecordDevice].he_Text).rfind(" M2", 0), 0u)
        << TrackControlsOf(si)->tc_Controls[kTcRecordDevice].he_Text;
    ui::SendMessage(frame, WM_COMMAND, kCmdRecordInput + 2, 0);
    EXPECT_EQ(si->si_MidiRecordDevice, 1) << "no third input";
}

// Two MIDI tracks armed from their headers, both playing the "Keys" input to "Virtual B", one
// on output channel 0 and one on channel 1, each 12 semitones up with program 5: the arm sends
// each track's program on its channel; a key played goes out on both channels, transposed, in
// the order the thru sends them; after a play and stop of the VIP the programs go out again.
TEST_F(ProgramMidiPlaybackTest, ArmedMidiTracksPlayTheirInputThroughAndGetTheirProgramsBackAtTheStop) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(false);
    ASSERT_NE(vip, nullptr);
    for (int32_t t = 0; t < 2; ++t) {
        SampleInfo* si = TrackAt(vip, t);
        si->si_MidiSettings[0] = 1;   // a MIDI track
        si->si_MidiRecordDevice = 0;  // "Keys"
        si->si_MidiPlayDevice = 1;    // "Virtual B"
        si->si_MidiSettings[1] = 12;
        si->si_MidiBytes[0] = 5;
        si->si_MidiBytes[3] = uint8_t(t);
        ToggleTrackRecordArm(vip, t, 0);
        EXPECT_TRUE(si->si_Flags & 0x10000000u) << t;
    }
    start_ = plat::midi::NowNs();
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& m : Take(1)) sent.push_back(m.second);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0xC0, 5}, {0xC1, 5}})) << "each track's program as it is armed";
    const uint8_t key[] = {0x90, 60, 100, 0x80, 60, 0};
    ASSERT_TRUE(plat::midi::VirtualFeedInput(0, key, sizeof key, plat::midi::NowNs()));
    plat::midi::StepClock(2000);
    sent.clear();
    for (const auto& m : Take(1)) sent.push_back(m.second);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x90, 72, 100}, {0x91, 72, 100}, {0x80, 72, 0}, {0x81, 72, 0}}));
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(svc::midiui::MidiPlaybackRunning(), 1);
    plat::midi::StepClock(20000);
    Take(1);
    mixer::TransportStop(vip);
    sent.clear();
    for (const auto& m : Take(1)) sent.push_back(m.second);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0xC0, 5}, {0xC1, 5}})) << "the programs again after the stop";
    // Disarmed, the input is closed: nothing uses it any more.
    ToggleTrackRecordArm(vip, 0, 0);
    EXPECT_TRUE(plat::midi::VirtualFeedInput(0, key, 3, plat::midi::NowNs())) << "the other track still plays it";
    plat::midi::StepClock(2000);
    sent.clear();
    for (const auto& m : Take(1)) sent.push_back(m.second);
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x91, 72, 100}})) << "the track left, on its channel";
    ToggleTrackRecordArm(vip, 1, 0);
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, key, 3, plat::midi::NowNs()));
    // Armed again, the route goes with the project when it closes.
    ToggleTrackRecordArm(vip, 1, 0);
    EXPECT_TRUE(plat::midi::VirtualFeedInput(0, key, 3, plat::midi::NowNs()));
    FindProjectDocument(vip)->OnCloseDocument();
    ui::PumpPendingMessages();
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, key, 3, plat::midi::NowNs())) << "the input closed with the project";
}

// A format-0 file at 500 ticks a quarter and 120 BPM (a tick is a millisecond): channel 0's
// volume and program at 0, a note 100..300 ms, channel 1's pan at 400 ms and a note from 600 ms
// whose release at 1500 ms comes after the stops below.
std::string SongFile() {
    const uint8_t events[] = {0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05, 0x64, 0x90, 0x3C, 0x50, 0x81, 0x48, 0x80,
                              0x3C, 0x00, 0x64, 0xB1, 0x0A, 0x20, 0x81, 0x48, 0x91, 0x40, 0x60, 0x87, 0x04, 0x81,
                              0x40, 0x00, 0x83, 0x74, 0xFF, 0x2F, 0x00};
    std::string f("MThd\0\0\0\6\0\0\0\1\x01\xF4MTrk\0\0\0", 21);
    f += char(sizeof events);
    f.append(reinterpret_cast<const char*>(events), sizeof events);
    return f;
}

using Heard = std::vector<std::pair<int64_t, std::vector<uint8_t>>>;
using Bytes = std::vector<uint8_t>;

// Every message against the expected bytes and times: t ms of engine time comes out at the
// first message's offset plus t ms, to the microsecond.
void ExpectHeard(const Heard& got, const std::vector<std::pair<int64_t, Bytes>>& want, const char* what) {
    std::string all;
    for (const auto& g : got) {
        all += std::to_string(g.first) + ":";
        for (uint8_t b : g.second) all += " " + std::to_string(b);
        all += "\n";
    }
    ASSERT_EQ(got.size(), want.size()) << what << "\n" << all;
    ASSERT_FALSE(got.empty());
    const int64_t offset = got[0].first - want[0].first * 1000;
    EXPECT_GE(offset, 0) << what;
    EXPECT_LE(offset, 2000) << what << ": the first tick's time";
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].second, want[i].second) << what << " message " << i;
        EXPECT_NEAR(double(got[i].first - offset), double(want[i].first * 1000), 1.0) << what << " message " << i << "\n" << all;
    }
}

struct ProjectStartCase {
    const char* name;
    int32_t startMs;
    std::vector<std::pair<int64_t, Bytes>> before;  // heard up to 1 s after the play start
};

class ProgramMidiProjectPlayTest : public MidiPlaybackFixture {};
class ProgramMidiProjectStartTest : public MidiPlaybackFixture,
                                    public ::testing::WithParamInterface<ProjectStartCase> {};

// A MIDI file opened on the command line plays on the global play device: its events at their
// times (from a later start, what was set before the start first and the rest rebased), and
// the stop releases the note still sounding; nothing follows the stop.
TEST_P(ProgramMidiProjectStartTest, AMidiFilePlaysItsEventsAndTheStopLeavesNothingHanging) {
    const ProjectStartCase& c = GetParam();
    const std::string mid = dir_ + "song.mid";
    apptest::WriteAll(mid, SongFile());
    Start(2, 0, false, false, mid);
    ProjektInfo* pi = wave_;
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->pi_Format & 0xF, uint32_t(kSdkMidi));
    ASSERT_EQ(MidiEventCount(FindProjectMidiData(pi)), 7);
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = c.startMs * pi->pi_Rate / 1000;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(pi);
    ASSERT_EQ(svc::midiui::MidiPlaybackRunning(), 1);
    plat::midi::StepClock(1000000);
    const Heard played = Take(1);
    ExpectHeard(played, c.before, c.name);
    EXPECT_TRUE(Take(0).empty()) << "only the play device";
    mixer::TransportStop(pi);
    EXPECT_EQ(svc::midiui::MidiPlaybackRunning(), 0);
    plat::midi::StepClock(1000000);
    const Heard after = Take(1);
    ASSERT_EQ(after.size(), 1u) << "the release, at the stop";
    EXPECT_EQ(after[0].second, (Bytes{0x81, 0x40, 0x00}));
    EngineStatus st{};
    checkMidiPlayback(&st);
    EXPECT_EQ(st.es_TimerId, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMidiProjectStartTest,
    ::testing::Values(
        ProjectStartCase{"FromTheStart", 0,
                         {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {100, {0x90, 0x3C, 0x50}}, {300, {0x80, 0x3C, 0x00}},
                          {400, {0xB1, 0x0A, 0x20}}, {600, {0x91, 0x40, 0x60}}}},
        // The state before 500 ms: channel 0's controllers then its program, then channel 1's.
        ProjectStartCase{"FromHalfASecond", 500,
                         {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {0, {0xB1, 0x0A, 0x20}}, {100, {0x91, 0x40, 0x60}}}},
        // An event exactly at the start is played, not part of the state sent first.
        ProjectStartCase{"AtAnEvent", 400, {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {0, {0xB1, 0x0A, 0x20}},
                                            {200, {0x91, 0x40, 0x60}}}}),
    [](const ::testing::TestParamInfo<ProjectStartCase>& info) { return std::string(info.param.name); });

// "GlobalMidiPlayDevice" -2 never plays a MIDI project.
TEST_F(ProgramMidiProjectPlayTest, NoGlobalPlayDeviceNeverPlays) {
    const std::string mid = dir_ + "song.mid";
    apptest::WriteAll(mid, SongFile());
    playDevice_ = -2;
    Start(2, 0, false, false, mid);
    ASSERT_NE(wave_, nullptr);
    mixer::TransportStartPlay(wave_);
    EXPECT_EQ(svc::midiui::MidiPlaybackRunning(), 0);
    plat::midi::StepClock(1000000);
    EXPECT_TRUE(Take(0).empty());
    EXPECT_TRUE(Take(1).empty());
    mixer::TransportStop(wave_);
}

struct VipObjectCase {
    const char* name;
    int32_t positionMs, sourceMs;  // the object's place and the source length it plays
    int32_t loopEndMs;             // a loop over the source from 0 to here; 0 none
    int32_t playFromMs;
    bool settings;                 // channel 0 +12, channel 1 on output channel 3, object and track volume halved
    std::vector<std::pair<int64_t, Bytes>> heard;
    int32_t quantize = 0;  // the object's quantize choice (4 divisions a bar each)
    int32_t secondAtMs = -1;  // a second object of the same settings on the track
    int32_t rangeEndMs = 0;   // a marked range from the play start to here, played in a loop
    std::vector<Bytes> afterStop = {};
    bool trackOverride = false;  // the track's own values: channel 6, program 20, banks 1/2, -2
    bool envelope = false;       // the track's volume envelope from 0 dB/2 at 0 to silence at 1 s
    float stretch = 1.0f;
};

class ProgramVipMidiObjectTest : public MidiPlaybackFixture, public ::testing::WithParamInterface<VipObjectCase> {};

// A VIP's MIDI object placed by the program's own insertion plays on its track's output at the
// VIP's audio positions with its settings and its track's volume; a note sounding at the object's (or a loop pass's)
// end is released there, a start inside the object sends the state its events set before the
// start first, and nothing is left after the stop.
TEST_P(ProgramVipMidiObjectTest, PlaysAtItsAudioPositions) {
    const VipObjectCase& c = GetParam();
    const std::string mid = dir_ + "song.mid";
    apptest::WriteAll(mid, SongFile());
    Start(2, 0, false);
    ProjektInfo* vip = NewVip(2, 3 * kRate, 2);
    ASSERT_NE(vip, nullptr);
    vip->pi_Tempo = 120.0;
    vip->pi_TimeSigNum = 4;
    ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->pi_Rate, kRate);
    SetCurrentTrack(vip, 0, -1, 1);
    const auto at = [](int32_t ms) { return int32_t(int64_t(ms) * kRate / 1000); };
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = at(c.positionMs);
    svc::editui::InsertProjectAsObject(song, vip, 48);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_NE(track->si_PlayList.lh_Head->ln_Succ, nullptr);
    PlayListEntry* o = FromNode<PlayListEntry>(track->si_PlayList.lh_Head);
    ASSERT_EQ(o->ple_PI, song);
    ASSERT_EQ(o->ple_StartZeit, at(c.positionMs));
    track->si_MidiPlayDevice = 1;
    o->ple_EndZeit = o->ple_AltEnd = o->ple_StartZeit + at(c.sourceMs);
    o->ple_SourceEnd = o->ple_SourceStart + at(c.sourceMs);
    if (c.loopEndMs) {
        o->ple_Flags |= kPleLoop;
        o->ple_LoopStart = 0;
        o->ple_LoopEnd = at(c.loopEndMs);
    }
    if (c.settings) {
        o->ple_ChannelMap[0][0] = 12;
        o->ple_ChannelMap[1][1] = 3;
        o->ple_Volume = 32768;
        track->si_Volume = 0;
    }
    o->ple_Byte2 = uint8_t(c.quantize);
    o->ple_Stretch = c.stretch;
    if (c.trackOverride) {
        track->si_Flags |= 0x400;  // "Values active for playback (overwrites object settings)"
        const uint8_t values[] = {20, 1, 2, 5};  // program, bank high, bank low, output channel
        std::memcpy(track->si_MidiBytes, values, 4);
        track->si_MidiSettings[1] = -2;
    }
    if (c.envelope) {
        RubberBand& band = track->si_RubberBands[0];
        for (const auto& [ms, value] : {std::pair<int32_t, int32_t>{0, 0}, {1000, -32768}}) {
            RubberListEntry* r = CreateRubberListEntry("TEST", __LINE__);
            ASSERT_NE(r, nullptr);
            r->rle_Position = at(ms);
            r->rle_Value = value;
            ListPushBack(&band.rb_Points, AsNode(r), &band.rb_Count);
        }
        track->si_Rt.tr_Flags |= 0x4000;  // the volume curve is heard
    }
    if (c.secondAtMs >= 0) {
        PlayListEntry* second = AddObject(track, song, at(c.secondAtMs), at(c.secondAtMs + c.sourceMs), 0);
        ASSERT_NE(second, nullptr);
        second->ple_Short1 = o->ple_Short1;
        second->ple_Short2 = o->ple_Short2;
        std::memcpy(second->ple_ChannelMap, o->ple_ChannelMap, sizeof o->ple_ChannelMap);
    }
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = at(c.playFromMs);
    if (c.rangeEndMs) {
        vip->pi_RangeInfo.ri_Right = at(c.rangeEndMs);
        mixer::TransportSetLoop(vip, 1);
    }

    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    ASSERT_EQ(svc::midiui::MidiPlaybackRunning(), 1);
    // 1.7 s of audio filled; the engine plays what each buffer scheduled at its time.
    for (int32_t b = 0; b < 75 && PlaybackRunning; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
    }
    plat::midi::StepClock(1700000);
    ExpectHeard(Take(1), c.heard, c.name);
    EXPECT_TRUE(Take(0).empty());
    mixer::TransportStop(vip);
    plat::midi::StepClock(1000000);
    std::vector<Bytes> after;
    for (const auto& m : Take(1)) after.push_back(m.second);
    EXPECT_EQ(after, c.afterStop) << "after the stop";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramVipMidiObjectTest,
    ::testing::Values(
        // Placed at 0.5 s, cut to 1 s: channel 1's note is released at the object's end.
        VipObjectCase{"SettingsAndTheObjectsEnd", 500, 1000, 0, 0, true,
                      {{500, {0xB0, 0x07, 0x64}}, {500, {0xC0, 0x05}}, {600, {0x90, 0x48, 0x14}}, {800, {0x80, 0x48, 0x00}},
                       {900, {0xB3, 0x0A, 0x20}}, {1100, {0x93, 0x40, 0x18}}, {1500, {0x83, 0x40, 0x00}}}},
        // Loop passes of 250 ms over 600 ms: each pass ends with the note it started released.
        VipObjectCase{"LoopPasses", 0, 600, 250, 0, false,
                      {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {100, {0x90, 0x3C, 0x50}}, {250, {0x80, 0x3C, 0x00}},
                       {250, {0xB0, 0x07, 0x64}}, {250, {0xC0, 0x05}}, {350, {0x90, 0x3C, 0x50}}, {500, {0x80, 0x3C, 0x00}},
                       {500, {0xB0, 0x07, 0x64}}, {500, {0xC0, 0x05}}}},
        // Played from 0.5 s inside the object: program, then controllers, per channel, first.
        VipObjectCase{"StartInsideTheObject", 0, 1000, 0, 500, false,
                      {{0, {0xC0, 0x05}}, {0, {0xB0, 0x07, 0x64}}, {0, {0xB1, 0x0A, 0x20}}, {100, {0x91, 0x40, 0x60}},
                       {500, {0x81, 0x40, 0x00}}}},
        // Quarter notes at 120 BPM (a 500 ms grid): each note-on moves to its nearest grid line
        // and its release by as much; the job goes out in time order.
        VipObjectCase{"QuantizedToQuarters", 0, 1000, 0, 0, false,
                      {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {0, {0x90, 0x3C, 0x50}}, {200, {0x80, 0x3C, 0x00}},
                       {400, {0xB1, 0x0A, 0x20}}, {500, {0x91, 0x40, 0x60}}, {1000, {0x81, 0x40, 0x00}}},
                      1},
        // A second object from 200 ms ends the first there, with the first's note released.
        VipObjectCase{"AnOverlappingObjectEndsTheEarlierOne", 0, 1000, 0, 0, false,
                      {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {100, {0x90, 0x3C, 0x50}}, {200, {0x80, 0x3C, 0x00}},
                       {200, {0xB0, 0x07, 0x64}}, {200, {0xC0, 0x05}}, {300, {0x90, 0x3C, 0x50}}, {500, {0x80, 0x3C, 0x00}},
                       {600, {0xB1, 0x0A, 0x20}}, {800, {0x91, 0x40, 0x60}}, {1200, {0x81, 0x40, 0x00}}},
                      0, 200},
        // A marked range of 400 ms played in a loop: each pass plays the object's events again,
        // the note started before the stop is released by it.
        VipObjectCase{"ALoopedRangeRepeatsItsEvents", 0, 1000, 0, 0, false,
                      {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {100, {0x90, 0x3C, 0x50}}, {300, {0x80, 0x3C, 0x00}},
                       {400, {0xB0, 0x07, 0x64}}, {400, {0xC0, 0x05}}, {500, {0x90, 0x3C, 0x50}}, {700, {0x80, 0x3C, 0x00}},
                       {800, {0xB0, 0x07, 0x64}}, {800, {0xC0, 0x05}}, {900, {0x90, 0x3C, 0x50}}, {1100, {0x80, 0x3C, 0x00}},
                       {1200, {0xB0, 0x07, 0x64}}, {1200, {0xC0, 0x05}}, {1300, {0x90, 0x3C, 0x50}}, {1500, {0x80, 0x3C, 0x00}},
                       {1600, {0xB0, 0x07, 0x64}}, {1600, {0xC0, 0x05}}},
                      0, -1, 400, {{0x80, 0x3C, 0x00}}},
        // A loop of 150 ms from 100 ms, a note at its start sounding over its end: each pass
        // releases it, sends the state before 100 ms again, then starts it anew (in this order).
        [] {
            VipObjectCase c{"ALoopRestartsTheNoteItReleases", 0, 1000, 0, 100, false, {}, 0, -1, 250, {}};
            for (int64_t at = 0; at < 1700; at += 150) {
                if (at) c.heard.push_back({at, {0x80, 0x3C, 0x00}});
                c.heard.push_back({at, {0xC0, 0x05}});
                c.heard.push_back({at, {0xB0, 0x07, 0x64}});
                c.heard.push_back({at, {0x90, 0x3C, 0x50}});
            }
            // The pass at 1800 ms was queued: the stop flushes its release and state, then lets
            // its note go.
            c.afterStop = {{0x80, 0x3C, 0x00}, {0xC0, 0x05}, {0xB0, 0x07, 0x64}, {0x80, 0x3C, 0x00}};
            return c;
        }(),
        // The track's values over the object's: every channel on channel 6 with the track's
        // program and banks (the file's program change dropped), its transpose instead of the
        // object's; velocities still follow both volumes.
        [] {
            VipObjectCase c{"TheTracksOwnValuesOverTheObjects", 0, 1000, 0, 0, true,
                            {{0, {0xC5, 20}}, {0, {0xB5, 0, 1}}, {0, {0xB5, 32, 2}}, {0, {0xB5, 0x07, 0x64}},
                             {100, {0x95, 0x3A, 0x14}}, {300, {0x85, 0x3A, 0x00}}, {400, {0xB5, 0x0A, 0x20}},
                             {600, {0x95, 0x3E, 0x18}}, {1000, {0x85, 0x3E, 0x00}}}};
            c.trackOverride = true;
            return c;
        }(),
        // Velocities follow the volume curve at each note: 80 x 0.45 at 100 ms, 96 x 0.2 at 600.
        [] {
            VipObjectCase c{"VelocitiesFollowTheVolumeEnvelope", 0, 1000, 0, 0, false,
                            {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {100, {0x90, 0x3C, 0x24}}, {300, {0x80, 0x3C, 0x00}},
                             {400, {0xB1, 0x0A, 0x20}}, {600, {0x91, 0x40, 0x13}}, {1000, {0x81, 0x40, 0x00}}}};
            c.envelope = true;
            return c;
        }(),
        // Stretch 2: the file's events come twice as fast; the object ends at 500 ms.
        [] {
            VipObjectCase c{"AStretchedObjectPlaysItsEventsFaster", 0, 500, 0, 0, false,
                            {{0, {0xB0, 0x07, 0x64}}, {0, {0xC0, 0x05}}, {50, {0x90, 0x3C, 0x50}}, {150, {0x80, 0x3C, 0x00}},
                             {200, {0xB1, 0x0A, 0x20}}, {300, {0x91, 0x40, 0x60}}, {500, {0x81, 0x40, 0x00}}}};
            c.stretch = 2.0f;
            return c;
        }()),
    [](const ::testing::TestParamInfo<VipObjectCase>& info) { return std::string(info.param.name); });

// A file of 300,000 volume changes at its start: the engine's pools hold 256 jobs of 1024
// events, the jobs after them are refused. The user is told once for the playback, and what
// the engine took still plays.
class ProgramMidiOverloadTest : public MidiPlaybackFixture {};

TEST_F(ProgramMidiOverloadTest, RefusedJobsShowTheOverloadBoxOnceAndTheRestPlays) {
    std::string events("\x00\xB0\x07\x00", 4);
    for (int32_t i = 1; i < 300000; ++i) events += std::string("\x00\x07", 2) + char(i % 128);
    events += std::string("\x00\xFF\x2F\x00", 4);
    std::string f("MThd\0\0\0\6\0\0\0\1\x01\xF4MTrk", 18);
    for (int32_t shift = 24; shift >= 0; shift -= 8) f += char((events.size() >> shift) & 0xFF);
    const std::string mid = dir_ + "dense.mid";
    apptest::WriteAll(mid, f + events);
    Start(2, 0, false);
    ProjektInfo* vip = NewVip(2, 3 * kRate, 2);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(MidiEventCount(FindProjectMidiData(song)), 300000);
    SetCurrentTrack(vip, 0, -1, 1);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    svc::editui::InsertProjectAsObject(song, vip, 48);
    TrackAt(vip, 0)->si_MidiPlayDevice = 1;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(svc::midiui::MidiPlaybackRunning(), 1);
    for (int32_t b = 0; b < 8; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    EXPECT_EQ(user_.texts, (std::vector<std::string>{"MidiEngine overload !\nToo much MidiJobs."}));
    plat::midi::StepClock(10000);
    const Heard heard = Take(1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].second, (Bytes{0xB0, 0x07, 0x00}));
    EXPECT_EQ(heard[1].second, (Bytes{0xB0, 0x07, 0x01}));
    mixer::TransportStop(vip);
}

class ProgramMidiSyncOutTest : public MidiPlaybackFixture {
protected:
    void TearDown() override {
        IO_StopSyncTimer();
        IO_CloseSyncOutput(0);
        IO_SetSyncMode(0, kRate, 120.0, 4, 0, 0);
        MidiPlaybackFixture::TearDown();
    }
};

// MIDI clock output set up for 120 BPM on "Virtual A" (as the sync set-up will): nothing goes out
// until the VIP plays; the play start sends the first clock at once and then one every
// 20.833 ms of the MIDI clock, exactly; the stop ends it.
TEST_F(ProgramMidiSyncOutTest, ClockOutputRunsFromThePlayStartAtItsExactTimes) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    IO_SetSyncMode(kSyncSendClock, kRate, 120.0, 4, 0, -1);
    ASSERT_EQ(IO_OpenSyncOutput(0, 0), 0);
    ASSERT_EQ(IO_StartSyncTimer(4), 1);
    plat::midi::StepClock(100000);
    start_ = plat::midi::NowNs();
    EXPECT_TRUE(Take(0).empty()) << "not before the play start";
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(svc::sync::SyncOutputRunning(), 1);
    EXPECT_EQ(svc::sync::SyncClockOutputActive(), 1);
    for (int32_t i = 0; i < 25; ++i) plat::midi::StepClock(4000);
    const Heard heard = Take(0);
    const Heard want = {{0, {0xF8}}, {20833, {0xF8}}, {41666, {0xF8}}, {62500, {0xF8}}, {83333, {0xF8}}};
    EXPECT_EQ(heard, want);
    mixer::TransportStop(vip);
    EXPECT_EQ(svc::sync::SyncOutputRunning(), 0);
    plat::midi::StepClock(100000);
    EXPECT_TRUE(Take(0).empty()) << "stopped with the playback";
}

// Synchronisation turned on in "Synchronization Setup..." (G), through the program's sync
// set-up, ports and chase.
class ProgramSyncTest : public MidiPlaybackFixture {
protected:
    void TearDown() override {
        CloseSyncPorts();
        ActiveSync() = SyncSetup{};
        MidiPlaybackFixture::TearDown();
    }
    // The sync set-up over the active project: `choose` sets the dialog, then OK.
    void Setup(const std::function<void(HWND)>& choose) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND d) {
            seen = true;
            choose(d);
            dlgtest::Click(d, IDOK);
        });
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33007, 0), 0);
        ui::PumpPendingMessages();
        EXPECT_TRUE(seen);
    }
    static void Housekeeping() {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    }
    // "Receive MMC Commands (Slave)" from "Pads" with input ID 6, 25-frame time code.
    void ReceiveMmcAsDevice6() {
        Setup([&](HWND d) {
            pads_ = Pads(d);
            ui::test::OnNextModalDialog([&](HWND m) {
                dlgtest::Click(m, 645);
                dlgtest::TypeText(m, 646, "6");
                dlgtest::Choose(m, 643, pads_ + 1);
                dlgtest::Click(m, IDOK);
            });
            dlgtest::Click(d, 3);
            dlgtest::Click(d, 247);  // 25 frames
        });
    }
    // The index of "Pads" in the dialog's input list (the input table's order).
    static int32_t Pads(HWND d) {
        const std::vector<std::string> names = dlgtest::ComboItems(d, 251);
        return int32_t(std::find(names.begin(), names.end(), "Pads") - names.begin());
    }
    void Feed(std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> b(bytes);
        ASSERT_TRUE(plat::midi::VirtualFeedInput(pads_, b.data(), uint32_t(b.size()), plat::midi::NowNs()));
        plat::midi::PumpInput();
        Housekeeping();
    }
    static std::string StatusText() {
        std::string all;
        for (int32_t i = 0; i < 3; ++i) all += std::string(GetKorMainFrame()->Pane(i).text) + "|";
        return all;
    }
    // One 25-frame code on "Pads": eight quarter frames 10 ms apart (its time arrives two
    // frames on), then the program's housekeeping.
    void TimeCode(int32_t frame, int32_t rateBits = 2, bool housekeeping = true) {
        const int32_t f = frame % 25, sec = frame / 25;
        const uint8_t data[8] = {uint8_t(f & 0xF),          uint8_t(0x10 | (f >> 4)), uint8_t(0x20 | (sec & 0xF)),
                                 uint8_t(0x30 | (sec >> 4)), 0x40, 0x50, 0x60, uint8_t(0x70 | rateBits)};
        for (uint8_t d : data) {
            plat::midi::StepClock(10000);
            const uint8_t bytes[2] = {0xF1, d};
            ASSERT_TRUE(plat::midi::VirtualFeedInput(pads_, bytes, 2, plat::midi::NowNs()));
            plat::midi::PumpInput();
        }
        if (housekeeping) Housekeeping();
    }
    // The frame of the planned chase start.
    static int32_t TargetFrame() {
        const uint32_t target = ActiveSync().startTarget;
        return int32_t((target >> 8 & 0xFF) * 25 + (target & 0xFF));
    }
    int32_t pads_ = 1;
};

// "MC Output active" on "Virtual A" at 120 BPM: a play from 0 sends the song position 0 twice,
// start, and a clock every 20.833 ms; Stop sends FC. From 1010 ms the cursor moves onto the
// sixteenth at 1000 ms, which goes out as F2 08 00 twice and continue. Shift+G switches
// synchronisation off: a play sends nothing; the console's sync button switches it on again.
// The four "active" boxes exclude each other.
TEST_F(ProgramSyncTest, ClockOutputSendsSongPositionStartAndClockFromThePlayStart) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([](HWND d) {
        EXPECT_EQ(dlgtest::Caption(d), std::string("Synchronization - ") + SyncProject()->pi_Name);
        EXPECT_EQ(dlgtest::ComboItems(d, 253), (std::vector<std::string>{"Virtual A", "Virtual B"}));
        EXPECT_EQ(dlgtest::ComboItems(d, 251).size(), 2u);
        dlgtest::Click(d, 250);
        dlgtest::Click(d, 252);
        EXPECT_FALSE(dlgtest::Checked(d, 250)) << "MC Input active clears MTC Input active";
        dlgtest::Choose(d, 253, 0);
        dlgtest::Click(d, 254);
        EXPECT_FALSE(dlgtest::Checked(d, 252));
        dlgtest::TypeText(d, 258, "120");
    });
    ASSERT_EQ(SyncProject(), vip);
    EXPECT_EQ(ActiveSync().flags & (kSfClockOut | kSfClockIn | kSfMtcIn | kSfMtcOut), kSfClockOut);
    EXPECT_EQ(svc::sync::SyncFlags() & kSfClockOut, kSfClockOut);
    plat::midi::StepClock(100000);
    start_ = plat::midi::NowNs();
    EXPECT_TRUE(Take(0).empty()) << "nothing before the play start";
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    for (int32_t i = 0; i < 12; ++i) plat::midi::StepClock(4000);
    const Heard want = {{0, {0xF2, 0, 0}}, {0, {0xF2, 0, 0}}, {0, {0xFA}},     {0, {0xF8}},
                        {20833, {0xF8}},   {41666, {0xF8}},   {0, {}}};
    Heard heard = Take(0);
    heard.push_back({0, {}});
    EXPECT_EQ(heard, want);
    mixer::TransportStop(vip);
    const Heard stop = Take(0);
    ASSERT_FALSE(stop.empty());
    EXPECT_EQ(stop.back().second, (Bytes{0xFC}));

    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate * 101 / 100;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    const Heard bar = Take(0);
    ASSERT_GE(bar.size(), 3u);
    EXPECT_EQ(bar[0].second, (Bytes{0xF2, 0x08, 0x00}));
    EXPECT_EQ(bar[1].second, (Bytes{0xF2, 0x08, 0x00}));
    EXPECT_EQ(bar[2].second, (Bytes{0xFB}));
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate) << "on the sixteenth's grid";
    mixer::TransportStop(vip);
    Take(0);

    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(39703, 0), 0);
    EXPECT_FALSE(SyncSwitchedOn());
    mixer::TransportStartPlay(vip);
    plat::midi::StepClock(40000);
    mixer::TransportStop(vip);
    for (const auto& m : Take(0)) EXPECT_NE(m.second[0], 0xF2) << "no song position while switched off";
    // The transport console's sync button switches a set-up synchronisation on again.
    EXPECT_EQ(mixer::TransportSyncClick(vip), 1);
    EXPECT_TRUE(SyncSwitchedOn());
}

// "MTC Output active" on "Virtual A" at 25 frames: a play from 1010 ms starts on the frame at
// 1000 ms (the cursor moves there) and sends the quarter frames of 00:00:01:00, one every 10 ms.
TEST_F(ProgramSyncTest, TimeCodeOutputStartsOnTheNearestFrame) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([](HWND d) {
        dlgtest::Choose(d, 261, 0);
        dlgtest::Click(d, 266);
        dlgtest::Click(d, 247);
    });
    plat::midi::StepClock(100000);
    Take(0);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate * 101 / 100;
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate) << "on the frame at 1000 ms";
    for (int32_t i = 0; i < 21; ++i) plat::midi::StepClock(4000);
    mixer::TransportStop(vip);
    const Heard heard = Take(0);
    const uint8_t pieces[8] = {0x00, 0x10, 0x21, 0x30, 0x40, 0x50, 0x60, 0x72};
    ASSERT_GE(heard.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(heard[i].second, (Bytes{0xF1, pieces[i]})) << i;
        EXPECT_EQ(heard[i].first, int64_t(i + 1) * 10000) << i;
    }
}

// "MC Input active" on "Pads": start plans the playback start ahead by the preload time
// ("MC-Start %ld ms"), the VIP is preloaded there and starts on the clock that lies at that
// time, not one before (the VIP grows to ten minutes past it); stop ends the playback. Cancel
// in the dialog keeps the state and "Synchronization active" as they were.
TEST_F(ProgramSyncTest, IncomingClockStartsThePlaybackOnTheClockAtThePlannedStart) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 251, pads_);
        dlgtest::Click(d, 252);
        dlgtest::TypeText(d, 256, "120");
    });
    EXPECT_EQ(ActiveSync().clocksNeeded, 192) << "120 BPM: 4 s of clocks";
    EXPECT_TRUE(midictl::IO_MidiInFlags(pads_) & midictl::kInStartedSync) << "the clock input runs for sync";
    Feed({0xFA});
    const std::string status = StatusText();
    const size_t at = status.find("MC-Start ");
    ASSERT_NE(at, std::string::npos) << status;
    const long startMs = std::strtol(status.c_str() + at + 9, nullptr, 10);
    // At 120 BPM a clock is 20.833 ms: the start lies on a clock, that many after the first.
    const int32_t clocks = int32_t(std::lround(double(startMs) * 120 * 24 / 60000));
    ASSERT_GT(clocks, 2);
    const int32_t position = int32_t(clocks * 2500.0 / 120 * kRate / 1000);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, position) << "preloaded there";
    EXPECT_EQ(vip->pi_Length, position + 600 * kRate) << "ten minutes to follow the master";
    for (int32_t i = 0; i < clocks; ++i) {
        Feed({0xF8});
        ASSERT_EQ(PlaybackRunning, 0) << "clock " << i;
    }
    Feed({0xF8});
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ActiveSync().flags & kSfClockRunning, kSfClockRunning);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, position);
    Feed({0xFC});
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(ActiveSync().flags & (kSfCountingClocks | kSfClockRunning), 0u);

    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(39703, 0), 0);
    ASSERT_FALSE(SyncSwitchedOn());
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND d) {
        seen = true;
        EXPECT_TRUE(SyncSwitchedOn()) << "on while the set-up runs";
        EXPECT_TRUE(dlgtest::Checked(d, 252));
        dlgtest::Click(d, 252);
        dlgtest::Click(d, IDCANCEL);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33007, 0), 0);
    EXPECT_TRUE(seen);
    EXPECT_EQ(ActiveSync().flags & kSfClockIn, kSfClockIn) << "Cancel keeps the clock input";
    EXPECT_FALSE(SyncSwitchedOn()) << "and the switch as it was";
    EXPECT_TRUE(midictl::IO_MidiInFlags(pads_) & midictl::kInStartedSync) << "and reopens it";
}

// "MTC Input active" on "Pads" at 25 frames, a preroll of two codes: a steady code from
// 00:00:00:10 plans a start one preload ahead, snapped to a frame; the playback starts with
// the first code at or past it, at that position, and a code that stops for more than 400 ms
// stops it. A jump restarts the preroll ("SMPTE jumped"). A 30-frame code while the
// set-up says 25 is refused with "Wrong SMPTE-Format!".
TEST_F(ProgramSyncTest, IncomingTimeCodeChaseStartsAtThePlannedFrame) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 245, pads_);
        dlgtest::Click(d, 250);
        dlgtest::Click(d, 247);  // 25 frames
        dlgtest::TypeText(d, 260, "2");
    });
    ASSERT_EQ(ActiveSync().frameType, 4);
    EXPECT_EQ(SmpteFrameRate, 25) << "the time-code displays count 25 frames";
    TimeCode(4, 6);  // 30 frames
    EXPECT_NE(StatusText().find("Wrong SMPTE-Format!"), std::string::npos);
    TimeCode(6, 6);
    EXPECT_EQ(ActiveSync().flags & kSfWaitingForCode, 0u) << "nothing planned from them";
    // A code 12 s on from the last (more than the 4 s window) has jumped: the preroll restarts.
    TimeCode(20, 2);
    TimeCode(320, 2);
    EXPECT_NE(StatusText().find("SMPTE jumped"), std::string::npos) << StatusText();
    EXPECT_EQ(ActiveSync().lastPositionMs, 0);
    int32_t frame = 10;
    TimeCode(frame, 2);
    frame += 2;
    EXPECT_EQ(ActiveSync().flags & kSfWaitingForCode, 0u) << "the preroll";
    TimeCode(frame, 2);
    frame += 2;
    ASSERT_EQ(ActiveSync().flags & kSfWaitingForCode, kSfWaitingForCode) << StatusText();
    const uint32_t target = ActiveSync().startTarget;
    const int32_t targetFrame = int32_t((target >> 8 & 0xFF) * 25 + (target & 0xFF));
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, targetFrame * 40 * kRate / 1000) << "preloaded at the target frame";
    EXPECT_GT(targetFrame, frame);
    while (frame + 2 < targetFrame) {
        TimeCode(frame, 2);
        frame += 2;
        ASSERT_EQ(PlaybackRunning, 0) << "code " << frame;
    }
    TimeCode(frame, 2);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ActiveSync().flags & kSfChaseRunning, kSfChaseRunning);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, targetFrame * 40 * kRate / 1000);
    // The code stops: 400 ms later the chase still runs, after 401 ms it ends with the playback.
    plat::midi::StepClock(400000);
    Housekeeping();
    EXPECT_EQ(PlaybackRunning, 1);
    plat::midi::StepClock(1000);
    Housekeeping();
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(ActiveSync().flags & (kSfChaseRunning | kSfWaitingForCode), 0u);
}

// "MMC Setup ..." inside the sync set-up: transmit, remote control and the space key on
// "Virtual A", output ID 200 (kept as 127, shown "All"), input ID -5 (kept as 0). A cursor move
// sends the full frame and the locate of its time code; the space bar in the track view plays
// and stops the remote machine instead of the program.
TEST_F(ProgramSyncTest, MmcSetupSendsFullFrameLocateAndRemotePlayAndStop) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    bool mmcSeen = false;
    Setup([&](HWND d) {
        ui::test::OnNextModalDialog([&](HWND m) {
            mmcSeen = true;
            EXPECT_EQ(dlgtest::Caption(m), "MIDI Machine Control");
            EXPECT_EQ(dlgtest::Text(m, 642), "All");
            EXPECT_EQ(dlgtest::ComboItems(m, 641),
                      (std::vector<std::string>{"(Use MTC Device)", "Virtual A", "Virtual B"}));
            dlgtest::Click(m, 640);
            dlgtest::Click(m, 644);
            dlgtest::Click(m, 4067);
            dlgtest::TypeText(m, 642, "200");
            dlgtest::TypeText(m, 646, "-5");
            dlgtest::Choose(m, 641, 1);
            dlgtest::Click(m, IDOK);
        });
        dlgtest::Click(d, 3);
        dlgtest::Click(d, 247);  // 25 frames
    });
    ASSERT_TRUE(mmcSeen);
    EXPECT_EQ(ActiveSync().mmcUnitId, 127);
    EXPECT_EQ(ActiveSync().mmcInputId, 0);
    EXPECT_EQ(ActiveSync().mmcOut, 0);
    EXPECT_EQ(PlaySettings.Flags3 & 0x500u, 0x500u);
    plat::midi::StepClock(10000);
    Take(0);
    MoveRangeTowardStart(vip, 9, kRate + kRate / 25, 0);  // the cursor to 00:00:01:01
    plat::midi::StepClock(4000);
    Heard sent = Take(0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, (Bytes{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20, 0, 1, 1, 0xF7}));
    EXPECT_EQ(sent[1].second, (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 1, 1, 0x00, 0xF7}));

    CKor4View* view = apptest::ViewOf(FindProjectDocument(vip));
    ASSERT_NE(view, nullptr);
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    plat::midi::StepClock(4000);
    EXPECT_EQ(PlaybackRunning, 0) << "the remote machine plays, not the program";
    sent = Take(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}));
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    plat::midi::StepClock(4000);
    sent = Take(0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].second, (Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}));
    // "ALL" in any case is every device. Transmit without remote control: the program plays
    // itself, and its stop goes out as MMC stop.
    Setup([&](HWND d) {
        ui::test::OnNextModalDialog([&](HWND m) {
            EXPECT_EQ(dlgtest::Text(m, 646), "0");
            dlgtest::TypeText(m, 646, "aLl");
            dlgtest::Click(m, 644);
            dlgtest::Click(m, IDOK);
        });
        dlgtest::Click(d, 3);
    });
    EXPECT_EQ(ActiveSync().mmcInputId, 127);
    ASSERT_EQ(PlaySettings.Flags3 & 0x500u, 0x100u);
    plat::midi::StepClock(4000);
    Take(0);
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    plat::midi::StepClock(4000);
    for (const auto& m : Take(0)) EXPECT_FALSE(m.second.size() == 6 && m.second[4] == 0x02) << "no MMC play";
    mixer::TransportStop(vip);
    plat::midi::StepClock(4000);
    const Heard stop = Take(0);
    EXPECT_NE(std::find_if(stop.begin(), stop.end(),
                           [](const auto& m) { return m.second == Bytes{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}; }),
              stop.end());
}

// Remote control on "Virtual A": the console's stop sends MMC stop and ends a start the
// program prepared itself (the cursor where the engine stood); a start the console handed to
// the remote machine with MMC play stays prepared for the chase.
TEST_F(ProgramSyncTest, MmcStopEndsAPreparedStartUnlessTheConsolesMmcPlayBeganIt) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        ui::test::OnNextModalDialog([&](HWND m) {
            dlgtest::Click(m, 640);
            dlgtest::Click(m, 644);
            dlgtest::Choose(m, 641, 1);
            dlgtest::Click(m, IDOK);
        });
        dlgtest::Click(d, 3);
    });
    ASSERT_EQ(PlaySettings.Flags3 & 0x500u, 0x500u);
    const Bytes play{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, stop{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7};
    const auto commands = [&] {
        plat::midi::StepClock(4000);
        std::vector<Bytes> out;
        for (const auto& m : Take(0))
            if (m.second.size() == 6) out.push_back(m.second);
        return out;
    };
    commands();
    ASSERT_EQ(PreparePartnerStart(kRate / 2), 1);
    ASSERT_EQ(MySpaceState, 1) << "prepared";
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate;
    mixer::TransportStopButton(vip, 100000, 500);
    EXPECT_EQ(commands(), (std::vector<Bytes>{stop}));
    EXPECT_EQ(MySpaceState, 0) << "the prepared start ended";
    EXPECT_EQ(PlaybackRunning, 0);
    // Where the engine stood: the prepared start once its thread filled a buffer; before that
    // it reports none and the cursor stays.
    EXPECT_TRUE(vip->pi_RangeInfo.ri_Left == kRate || vip->pi_RangeInfo.ri_Left == kRate / 2) << vip->pi_RangeInfo.ri_Left;
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, true);

    ASSERT_EQ(PreparePartnerStart(kRate / 2), 1);
    ASSERT_EQ(MySpaceState, 1);
    EXPECT_EQ(mixer::TransportPlayButton(vip, 1, 0), 0);
    mixer::TransportStopButton(vip, 200000, 500);
    EXPECT_EQ(commands(), (std::vector<Bytes>{play, stop}));
    EXPECT_EQ(MySpaceState, 1) << "the chase's start stays";
    // The mark lasts one stop: the next one ends the prepared start.
    mixer::TransportStopButton(vip, 300000, 500);
    EXPECT_EQ(MySpaceState, 0);
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, true);
}

// "Receive MMC Commands (Slave)" on "Pads" with input ID 6: play and stop addressed to device 5
// are ignored, to 6 and to all (127) obeyed; a locate moves the play cursor to its time code;
// rewind and fast forward wind it.
TEST_F(ProgramSyncTest, ReceivedMmcPlaysStopsAndLocatesByDeviceId) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    ReceiveMmcAsDevice6();
    ASSERT_EQ(ActiveSync().mmcInputId, 6);
    Feed({0xF0, 0x7F, 0x05, 0x06, 0x02, 0xF7});
    EXPECT_EQ(PlaybackRunning, 0) << "device 5";
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x02, 0xF7});
    EXPECT_EQ(PlaybackRunning, 1) << "device 6";
    Feed({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7});
    EXPECT_EQ(PlaybackRunning, 0) << "all devices";
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 1, 5, 0x00, 0xF7});
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate + 5 * kRate / 25) << "00:00:01:05";
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, vip->pi_RangeInfo.ri_Left);
    // Rewind winds the cursor back on every tick; a second rewind winds 1.5 times as fast, fast
    // forward then slows it by 2/3; stop ends the wind; fast forward winds ahead.
    const int32_t before = vip->pi_RangeInfo.ri_Left;
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x05, 0xF7});
    EXPECT_LT(vip->pi_RangeInfo.ri_Left, before);
    ASSERT_EQ(mixer::Transport.windMode, 2);
    const double step = mixer::Transport.windStep;
    ASSERT_GT(step, 0.0);
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x05, 0xF7});
    EXPECT_DOUBLE_EQ(mixer::Transport.windStep, step * 1.5);
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x04, 0xF7});
    EXPECT_DOUBLE_EQ(mixer::Transport.windStep, step * 1.5 * 2.0 / 3.0);
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x01, 0xF7});
    EXPECT_EQ(mixer::Transport.windMode, 0);
    const int32_t stopped = vip->pi_RangeInfo.ri_Left;
    Housekeeping();
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, stopped);
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x04, 0xF7});
    Housekeeping();
    EXPECT_GT(vip->pi_RangeInfo.ri_Left, stopped);
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x01, 0xF7});
    EXPECT_EQ(mixer::Transport.windMode, 0);
}

// The record dialog of a VIP with "Create VIP Object", chasing time code on "Pads" at 25 frames
// (a preroll of two codes): Record waits ("Waiting for Sync" in the record time, nothing
// recorded); the steady code plans the start half a second ahead (no playback to preload),
// where the take is prepared; it runs from the first code at or past that frame, without
// playback, and the code's stop ends it. The take is an object on the armed track at the
// planned start, holding the input's ramp from its first frame.
class ProgramSyncRecordTest : public ProgramSyncTest {
protected:
    static constexpr int32_t kBuf = 4096;
    void StartRecording() {
        ini("Factors", "RecordTransferBuffer", std::to_string(kBuf).c_str());
        ini("Factors", "RecordBufferNumber", "4");
        device_.vd_Generator = rectest::RampGenerator;
        Start(2, 0, false);
    }
    // A VIP whose MIDI track is armed for a take of that name, the sync set-up chasing
    // 25-frame time code from the pads' input with a 2 s offset.
    ProjektInfo* ArmedVipChasingTimeCode(const char* take) {
        StartRecording();
        ProjektInfo* vip = VipWithMidiTrack(true);
        if (!vip) return nullptr;
        SampleInfo* track = TrackAt(vip, 1);
        std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%s%s.HDP", dir_.c_str(), take);
        track->si_Flags |= kTrackArmed;
        Setup([&](HWND d) {
            pads_ = Pads(d);
            dlgtest::Choose(d, 245, pads_);
            dlgtest::Click(d, 250);
            dlgtest::Click(d, 247);  // 25 frames
            dlgtest::TypeText(d, 260, "2");
        });
        return vip;
    }
    // The same, the set-up following MIDI clock from the pads' input at 120 BPM.
    ProjektInfo* ArmedVipFollowingClock(const char* take) {
        StartRecording();
        ProjektInfo* vip = VipWithMidiTrack(true);
        if (!vip) return nullptr;
        SampleInfo* track = TrackAt(vip, 1);
        std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%s%s.HDP", dir_.c_str(), take);
        track->si_Flags |= kTrackArmed;
        Setup([&](HWND d) {
            pads_ = Pads(d);
            dlgtest::Choose(d, 251, pads_);
            dlgtest::Click(d, 252);
            dlgtest::TypeText(d, 256, "120");
        });
        return vip;
    }
    // The record dialog (32903) run by fn, then OK; also after a failed check the take ending
    // meanwhile is kept and the dialog closed.
    void InRecordDialog(const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
            ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
            dlgtest::Click(dlg, IDOK);
            ui::test::OnNextModalDialog(nullptr);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
        ASSERT_TRUE(seen);
    }
    // Device buffers of the record unit through the program's housekeeping.
    static void StepRecord(int32_t n) {
        RecordUnit* u = &RecordUnits[0];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t want = u->ru_NextSequence;
            plat::VirtualStep(kBuf);
            ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }))
                << "buffer " << i;
        }
    }
};

TEST_F(ProgramSyncRecordTest, ATakeWaitingForTimeCodeRecordsFromThePlannedStart) {
    ProjektInfo* vip = ArmedVipChasingTimeCode("Synced");
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 1);
    int32_t start = -1, frames = 0;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        if (!dlgtest::Checked(dlg, kRdCreateVipObject)) dlgtest::Click(dlg, kRdCreateVipObject);
        if (dlgtest::Checked(dlg, kRdPlayWhileRecording)) dlgtest::Click(dlg, kRdPlayWhileRecording);
        dlgtest::Click(dlg, kRdRecord);
        EXPECT_EQ(RecordingRunning, 0);
        EXPECT_EQ(dlgtest::Text(dlg, kRdRecordTime), "Waiting for Sync");
        EXPECT_NE(StatusText().find("Waiting for Sync..."), std::string::npos);
        EXPECT_TRUE(dlgtest::Enabled(dlg, kRdStop));
        int32_t frame = 100;
        TimeCode(frame);
        frame += 2;
        TimeCode(frame);
        frame += 2;
        ASSERT_EQ(ActiveSync().flags & (kSfWaitingForCode | kSfRecordStartPending | kSfPlayStartPending),
                  kSfWaitingForCode | kSfRecordStartPending)
            << StatusText();
        const int32_t target = TargetFrame();
        // Half a second (12.5 frames) after the code that planned it (its time two frames on).
        EXPECT_EQ(target, frame + 13);
        start = target * 40 * kRate / 1000;
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, start);
        EXPECT_EQ(PreparingPlayback, 0) << "no playback to preload";
        while (frame + 2 < target) {
            TimeCode(frame);
            frame += 2;
            ASSERT_EQ(RecordingRunning, 0) << "code " << frame;
        }
        TimeCode(frame);
        ASSERT_EQ(RecordingRunning, 1);
        EXPECT_EQ(PlaybackRunning, 0);
        EXPECT_EQ(ActiveSync().flags & (kSfChaseRunning | kSfRecordStartPending), kSfChaseRunning);
        EXPECT_NE(dlgtest::Text(dlg, kRdRecordTime), "Waiting for Sync");
        StepRecord(3);
        frames = 3 * kBuf;
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
        plat::midi::StepClock(401000);
        Housekeeping();
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RecordingRunning, 0) << "the code's stop ends the take";
        EXPECT_FALSE(dlgtest::Checked(dlg, kRdRecord));
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
    ASSERT_TRUE(seen);
    ListNode* n = ListFirst(&track->si_PlayList);
    const PlayListEntry* take = nullptr;
    for (; n; n = ListNext(n))
        if (FromNode<PlayListEntry>(n)->ple_StartZeit != 0) take = FromNode<PlayListEntry>(n);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->ple_StartZeit, start);
    EXPECT_EQ(take->ple_EndZeit - take->ple_StartZeit, frames);
    const std::string wav = dir_ + "Synced.WAV";
    EXPECT_EQ(rectest::Shell("soxi -s '" + wav + "'"), std::to_string(frames) + "\n");
    const std::vector<uint8_t> data = rectest::WavData(wav);
    const std::vector<uint8_t> ramp = rectest::ExpectedTake(frames, {0, 1}, 16, false);
    EXPECT_EQ(data, ramp);
}

// The record dialog open but not recording, punch on: the chase plans a start and waits for
// it; a code more than two frames past the target ends the wait with "Not enough Preload
// Time!" and starts nothing; planned again, a code two frames past it still starts.
TEST_F(ProgramSyncRecordTest, AnOpenRecordDialogsWaitEndsWhenTheCodeArrivesTooLate) {
    StartRecording();
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 245, pads_);
        dlgtest::Click(d, 250);
        dlgtest::Click(d, 247);  // 25 frames
        dlgtest::TypeText(d, 260, "2");
    });
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        PlaySettings.Flags |= kRfPunch;
        // TimeCode(f) delivers frame f + 2.
        for (const auto& [late, expected] : {std::pair<int32_t, const char*>{1, "Not enough Preload Time!"},
                                             {0, "SMPTE started"}}) {
            // Planned inside the VIP's two seconds (a start past the end is none).
            int32_t frame = late ? 10 : 4;
            for (int32_t i = 0; i < 3; ++i, frame += 2) TimeCode(frame);
            EXPECT_TRUE(ActiveSync().flags & kSfWaitingForCode) << StatusText();
            if (!(ActiveSync().flags & kSfWaitingForCode)) break;
            TimeCode(TargetFrame() + late);
            EXPECT_NE(StatusText().find(expected), std::string::npos) << StatusText();
            EXPECT_EQ(ActiveSync().flags & (kSfWaitingForCode | kSfChaseRunning), late ? 0u : uint32_t(kSfChaseRunning));
            EXPECT_EQ(RecordingRunning, 0);
            if (!late) break;
            // The code jumps back: a new plan from scratch.
            TimeCode(0);
        }
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
    ASSERT_TRUE(seen);
}

// A partner's 109 comes back to this program as 110 on the next tick: the cursor moves to
// the milliseconds and the VIP records from there.
TEST_F(ProgramSyncRecordTest, APartnersRecordStartMovesTheCursorAndRecords) {
    StartRecording();
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 1);
    std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%sPartner.HDP", dir_.c_str());
    track->si_Flags |= kTrackArmed;
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(464646));
    const auto send = [&](uint16_t m, uint32_t code, int32_t value) {
        const std::string d = EncodePartnerMessage(m, code, value, std::string());
        ASSERT_TRUE(peer.SendTo(int32_t(getpid()), d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    send(kPartnerOpen, 1, 464646);
    ASSERT_EQ(PartnerCount(), 1);
    send(kPartnerSync, 109, 1500);
    EXPECT_EQ(RecordingRunning, 0) << "posted, not yet handled";
    Housekeeping();
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate * 3 / 2);
    EXPECT_EQ(RecordingRunning, 1);
    svc::recording::StopRecord(vip);
    ui::PumpPendingMessages();
}

// Remote control on "Virtual A": the console's return to zero sends MMC rewind, its shuttle
// MMC shuttle (speed 2.25 as 02 20 00, -1.5 as 41 40 00). After either the full frames of cursor
// moves come at most every 500 ms (one 300 ms later is not sent, one 550 ms later is); after
// MMC stop every 250 ms again.
TEST_F(ProgramSyncTest, MmcRewindAndShuttleGoOutAndSlowTheFullFrames) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        ui::test::OnNextModalDialog([&](HWND m) {
            dlgtest::Click(m, 644);
            dlgtest::Choose(m, 641, 1);
            dlgtest::Click(m, IDOK);
        });
        dlgtest::Click(d, 3);
        dlgtest::Click(d, 247);  // 25 frames
    });
    ASSERT_EQ(PlaySettings.Flags3 & 0x500u, 0x400u);
    plat::midi::StepClock(1000000);
    Take(0);
    const Bytes rewind = {0xF0, 0x7F, 0x7F, 0x06, 0x05, 0xF7};
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate;
    mixer::TransportReturnToZero(vip);
    Heard sent = Take(0);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].second, rewind);
    struct Shuttle {
        double speed;
        Bytes bytes;
    };
    for (const Shuttle& c : {Shuttle{2.25, {0xF0, 0x7F, 0x7F, 0x06, 0x45, 0x03, 0x02, 0x20, 0x00, 0xF7}},
                             Shuttle{-1.5, {0xF0, 0x7F, 0x7F, 0x06, 0x45, 0x03, 0x41, 0x40, 0x00, 0xF7}}}) {
        svc::surfacehost::SendMmcSearch(vip, c.speed);
        sent = Take(0);
        ASSERT_EQ(sent.size(), 1u) << c.speed;
        EXPECT_EQ(sent[0].second, c.bytes) << c.speed;
    }
    // Cursor moves to new frames: (ms since the first move, full frame and locate sent).
    const auto moves = [&](const std::vector<std::pair<int32_t, bool>>& table, int32_t frame) {
        int32_t at = 0;
        for (const auto& [ms, want] : table) {
            plat::midi::StepClock(uint64_t(ms - at) * 1000);
            at = ms;
            MoveRangeTowardStart(vip, 9, (frame++) * kRate / 25, 0);
            EXPECT_EQ(Take(0).size(), want ? 2u : 0u) << ms << " ms";
        }
    };
    plat::midi::StepClock(1000000);
    moves({{0, true}, {300, false}, {550, true}, {800, false}, {1050, true}}, 30);
    EXPECT_EQ(svc::sync::SendMmcStop(), 1);
    Take(0);
    plat::midi::StepClock(1000000);
    moves({{0, true}, {300, true}, {500, false}, {560, true}}, 40);
}

// "Receive MMC Commands (Slave)" on "Pads": a locate past the VIP's end lengthens it by a
// twelfth of the visible span beyond the located frame; a stop while a start is prepared is the
// space key's toggle of it; record strobe is the transport's record
// key, which in the open record dialog starts its take.
TEST_F(ProgramSyncTest, ReceivedMmcLocatesPastTheEndTogglesAPreparedStartAndStrobesRecord) {
    device_.vd_Generator = rectest::RampGenerator;
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        ui::test::OnNextModalDialog([&](HWND m) {
            dlgtest::Click(m, 645);
            dlgtest::Choose(m, 643, pads_ + 1);
            dlgtest::Click(m, IDOK);
        });
        dlgtest::Click(d, 3);
        dlgtest::Click(d, 247);  // 25 frames
    });
    ASSERT_EQ(vip->pi_Length, 2 * kRate);
    const PaneView& pane = FirstTrack(vip)->si_Panes[vip->pi_ActiveDisplay];
    const int32_t span = pane.pv_VisibleEnd - pane.pv_VisibleStart;
    ASSERT_GT(span, 0);
    // (A VIP is never shorter than three minutes.)
    Feed({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 3, 10, 0, 0x00, 0xF7});
    EXPECT_EQ(vip->pi_Length, 190 * kRate + span / 12);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 190 * kRate) << "00:03:10:00";
    Feed({0xF0, 0x7F, 0x7F, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 1, 0, 0x00, 0xF7});
    EXPECT_EQ(vip->pi_Length, 190 * kRate + span / 12) << "a locate inside keeps the length";
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate);

    // Prepared as a partner's preload leaves it: the stop is the space key's toggle of the
    // prepared start (its preload mark cleared, nothing started), not a transport stop.
    ASSERT_TRUE(PreLoadPlay(vip));
    ASSERT_EQ(MySpaceState, 1);
    Feed({0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7});
    EXPECT_EQ(MySpaceState, 0) << "the prepared start toggled";
    EXPECT_EQ(PlaybackRunning, 0);
    StopPlay(1);
    apptest::DrainPlayback(kDeviceFrames, true);

    SampleInfo* track = TrackAt(vip, 1);
    std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%sStrobe.HDP", dir_.c_str());
    track->si_Flags |= kTrackArmed;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        Feed({0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7});
        EXPECT_EQ(RecordingRunning, 1) << "record strobe";
        EXPECT_TRUE(dlgtest::Checked(dlg, kRdRecord));
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 0); });
        dlgtest::Click(dlg, kRdStop);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RecordingRunning, 0);
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
    EXPECT_TRUE(seen);
}

// The set-up's "SMPTE:" field shows the offset as time code: hours, minutes and seconds at
// first, frames of the chosen rate once one is chosen; leaving either field rewrites the other.
// OK switches a project that shows time code to the chosen rate.
TEST_F(ProgramSyncTest, TheOffsetShowsAsTimeCodeAndOkSwitchesTheProjectsUnit) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    vip->pi_TimeUnit = 13;  // time code at 25 frames
    const auto leave = [](HWND d, int32_t id, const std::string& text) {
        ui::SetFocus(ui::GetDlgItem(d, 259));
        ui::SetFocus(ui::GetDlgItem(d, id));
        if (id == 257) {
            // The time-code field selects everything on the focus; digits enter from the right.
            for (char c : text) {
                const char one[2] = {c, 0};
                ui::test::SendKey(ui::GetDlgItem(d, id), UINT(c), true, 0, one);
                ui::test::SendKey(ui::GetDlgItem(d, id), UINT(c), false, 0);
            }
        } else {
            dlgtest::TypeText(d, id, text);
        }
        ui::SetFocus(ui::GetDlgItem(d, 259));
        ui::PumpPendingMessages();
    };
    Setup([&](HWND d) {
        leave(d, 255, "3723040");
        EXPECT_EQ(dlgtest::Text(d, 257), "01:02:03");
        dlgtest::Click(d, 247);  // 25 frames
        EXPECT_EQ(dlgtest::Text(d, 257), "01:02:03:01");
        dlgtest::Click(d, 249);  // 30 frames
        EXPECT_EQ(dlgtest::Text(d, 257), "01:02:03:01");
        leave(d, 257, "1015");
        EXPECT_EQ(dlgtest::Text(d, 257), "00:00:10:15");
        EXPECT_EQ(dlgtest::Text(d, 255), "10500");
    });
    EXPECT_EQ(ActiveSync().offsetMs, 10500);
    EXPECT_EQ(ActiveSync().frameType, 2);
    EXPECT_EQ(vip->pi_TimeUnit, 16) << "time code at 30 frames";
    EXPECT_EQ(SmpteFrameRate, 30);
}

// The sync engine's other reports: "BS:" and "SMPTE:" in the status bar; a reader's shuttle
// steps (n = 9 full speed, 1 twice, 19 half, 999 nothing; backwards the same) set the playback
// speed; its transport keys play and stop. The incoming code's position shows on the floating
// time display when it is open.
TEST_F(ProgramSyncTest, SpeedReportsShowMoveAndPlayAndTheTimeDisplayShowsTheCode) {
    Start(2, 0, false);
    // The wave project chases, shown in samples.
    wave_->pi_TimeUnit = 1;
    ProjectWindowsActivate(wave_, 0);
    apptest::ViewOf(DocOf(wave_))->SetFocus();
    ui::PumpPendingMessages();
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 245, pads_);
        dlgtest::Click(d, 250);
        dlgtest::Click(d, 247);  // 25 frames
        dlgtest::TypeText(d, 260, "50");
    });
    ASSERT_EQ(SyncProject(), wave_);
    OpenTimeDisplay(0);
    ui::PumpPendingMessages();
    CTimeDisplay* display = GetTimeDisplay();
    ASSERT_NE(display, nullptr);
    TimeCode(10);  // arrives as frame 12: 480 ms
    char cells[kTimeDisplayCells + 1] = {};
    display->RowCells(0, cells);
    EXPECT_NE(std::string(cells).find("21.168"), std::string::npos) << cells;  // 480 ms at 44.1 kHz
    EXPECT_EQ(StatusText().find("SMPTE 00:00:00:12"), std::string::npos) << "not in the status bar then";
    CloseTimeDisplay();
    TimeCode(20);
    EXPECT_NE(StatusText().find("SMPTE 00:00:00:22"), std::string::npos) << StatusText();
    const auto report = [](int32_t code, double value) {
        SyncReport r{};
        r.sr_Message = kSyncReportStatus;
        r.sr_Code = code;
        r.sr_Value = value;
        ReceiveSyncReport(&r);
        Housekeeping();
    };
    report(1, 2.5);
    EXPECT_NE(StatusText().find("BS: 2.5   "), std::string::npos) << StatusText();
    report(2, 7);
    EXPECT_NE(StatusText().find("SMPTE: 7   "), std::string::npos) << StatusText();
    struct Step {
        int32_t code;
        double n, speed;
    };
    EXPECT_FALSE(SyncShuttleUsed());
    for (const Step& c : {Step{30, 9, 1.0}, Step{30, 1, 2.0}, Step{30, 19, 0.5}, Step{30, 999, 0.5},
                          Step{31, 9, -1.0}, Step{31, 1, -2.0}, Step{31, 19, -0.5}}) {
        report(c.code, c.n);
        EXPECT_DOUBLE_EQ(GetPlaybackSpeed(), c.speed) << c.code << " " << c.n;
    }
    EXPECT_NE(StatusText().find("Speed: -0.5   "), std::string::npos) << StatusText();
    EXPECT_TRUE(SyncShuttleUsed());
    SetPlaybackSpeed(1.0);
    mixer::TransportStartPlay(wave_);
    mixer::TransportStop(wave_);
    ASSERT_EQ(PlaybackRunning, 0);
    report(22, 0);
    report(23, 0);
    EXPECT_EQ(PlaybackRunning, 1) << "the reader's play key";
    report(20, 0);
    report(21, 0);
    EXPECT_EQ(PlaybackRunning, 0) << "its stop key";

}

// The same wait on incoming MIDI clock ("MC Input active" on "Pads", 120 BPM): start plans the
// take one preload ahead on the clock grid, it runs from the clock at that time and the stop
// byte ends it; its object lies at the planned start.
TEST_F(ProgramSyncRecordTest, ATakeWaitingForMidiClockRecordsFromThePlannedStart) {
    ProjektInfo* vip = ArmedVipFollowingClock("Clocked");
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 1);
    int32_t position = -1;
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        if (!dlgtest::Checked(dlg, kRdCreateVipObject)) dlgtest::Click(dlg, kRdCreateVipObject);
        if (dlgtest::Checked(dlg, kRdPlayWhileRecording)) dlgtest::Click(dlg, kRdPlayWhileRecording);
        dlgtest::Click(dlg, kRdRecord);
        EXPECT_EQ(dlgtest::Text(dlg, kRdRecordTime), "Waiting for Sync");
        Feed({0xFA});
        const std::string status = StatusText();
        const size_t at = status.find("MC-Start ");
        ASSERT_NE(at, std::string::npos) << status;
        const long startMs = std::strtol(status.c_str() + at + 9, nullptr, 10);
        const int32_t clocks = int32_t(std::lround(double(startMs) * 120 * 24 / 60000));
        position = int32_t(clocks * 2500.0 / 120 * kRate / 1000);
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, position);
        EXPECT_EQ(ActiveSync().flags & kSfRecordStartPending, kSfRecordStartPending);
        for (int32_t i = 0; i < clocks; ++i) {
            Feed({0xF8});
            ASSERT_EQ(RecordingRunning, 0) << "clock " << i;
        }
        Feed({0xF8});
        ASSERT_EQ(RecordingRunning, 1);
        EXPECT_EQ(PlaybackRunning, 0);
        StepRecord(2);
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
        Feed({0xFC});
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RecordingRunning, 0) << "the stop byte ends the take";
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
    ASSERT_TRUE(seen);
    // The take lies over the track's audio object, which goes on behind it.
    const PlayListEntry* take = nullptr;
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n))
        if (FromNode<PlayListEntry>(n)->ple_StartZeit == position) take = FromNode<PlayListEntry>(n);
    ASSERT_NE(take, nullptr);
    EXPECT_EQ(take->ple_EndZeit - take->ple_StartZeit, 2 * kBuf);
    EXPECT_EQ(rectest::WavData(dir_ + "Clocked.WAV"), rectest::ExpectedTake(2 * kBuf, {0, 1}, 16, false));
}

// On the low-latency host (stepped, 256 frames, 16-bit, input frame n holding n mod 20000 and
// its negation): a take waiting for MIDI clock records from the first frame of the driver's
// buffer after the start clock, before the program's housekeeping comes; the housekeeping then
// marks it running and keeps every frame.
void DriverRamp(void*, void* data, int32_t frames, int32_t channel, int32_t, int64_t position) {
    auto* out = static_cast<int16_t*>(data);
    for (int32_t i = 0; i < frames; ++i) {
        const int16_t v = int16_t((position + i) % 20000);
        out[i] = channel % 2 ? int16_t(-v) : v;
    }
}

TEST_F(ProgramSyncRecordTest, ATakeChasingTheClockOnTheDriverRecordsFromTheBufferAfterTheStartClock) {
    constexpr int32_t kFrames = 256;
    ini("Special", "AsioDriverName", "Virtual");
    ini("Factors", "Flags4", std::to_string(int32_t(kFlags4AsioMode)).c_str());
    plat::VirtualDriverConfig driver;
    driver.vdc_Stepped = 1;
    driver.vdc_BufferFrames = kFrames;
    driver.vdc_SampleType = plat::kAsioInt16LSB;
    driver.vdc_Generator = DriverRamp;
    plat::VirtualSetDriverConfig(driver);
    ProjektInfo* vip = ArmedVipFollowingClock("Driven");
    ASSERT_NE(vip, nullptr);
    int64_t startFrame = -1;
    const auto take = [&](HWND dlg) {
        if (dlgtest::Checked(dlg, kRdPlayWhileRecording)) dlgtest::Click(dlg, kRdPlayWhileRecording);
        dlgtest::Click(dlg, kRdRecord);
        Feed({0xFA});
        ASSERT_EQ(ActiveSync().flags & kSfRecordStartPending, kSfRecordStartPending);
        ASSERT_EQ(IO_DriverStartState(), kDriverStartArmed);
        const int32_t clocks = ActiveSync().clocksNeeded;
        for (int32_t i = 1; i < clocks; ++i) Feed({0xF8});
        ASSERT_EQ(plat::VirtualDriverStep(3), 3);
        const uint8_t clock = 0xF8;
        ASSERT_TRUE(plat::midi::VirtualFeedInput(pads_, &clock, 1, plat::midi::NowNs()));
        plat::midi::PumpInput();
        ASSERT_EQ(IO_DriverStartState(), kDriverStartAsked);
        ASSERT_EQ(RecordingRunning, 0);
        startFrame = 3 * kFrames;
        // One record buffer's worth before the housekeeping, one after.
        ASSERT_EQ(plat::VirtualDriverStep(kBuf / kFrames), kBuf / kFrames);
        Housekeeping();
        ASSERT_EQ(RecordingRunning, 1);
        EXPECT_EQ(IO_DriverStartState(), kDriverStartIdle);
        EXPECT_EQ(RecordUnits[0].ru_State, kRuRunning);
        ASSERT_EQ(plat::VirtualDriverStep(kBuf / kFrames), kBuf / kFrames);
        Housekeeping();
    };
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        take(dlg);
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
        Feed({0xFC});
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RecordingRunning, 0) << "the stop byte ends the take";
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
    ASSERT_TRUE(seen);
    ASSERT_GE(startFrame, 0);
    const std::vector<uint8_t> data = rectest::WavData(dir_ + "Driven.WAV");
    ASSERT_EQ(data.size(), size_t(2 * kBuf) * 4);
    std::vector<int16_t> got(data.size() / 2);
    std::memcpy(got.data(), data.data(), data.size());
    for (int32_t k = 0; k < 2 * kBuf; ++k) {
        const int16_t v = int16_t((startFrame + k) % 20000);
        ASSERT_EQ(got[size_t(2 * k)], v) << "frame " << k;
        ASSERT_EQ(got[size_t(2 * k + 1)], int16_t(-v)) << "frame " << k;
    }
    plat::VirtualSetDriverConfig(plat::VirtualDriverConfig{});
}

// The record settings' link at a synchronised start: the VIP's AVI (index frames, 25 fps,
// File Start 0.25 s) is sought to the take's video time when the clock start plans the take,
// stands there until the clock reaches it, then plays with the take: each record buffer moves
// the link player's clock as far and its window shows the frame ffprobe lists for that time.
// The stop byte ends the take and closes the link.
double g_SyncVideoNow = 5000;
TEST_F(ProgramSyncRecordTest, ATakeWaitingForMidiClockStartsTheRecordLinksVideoWithIt) {
    StartRecording();
    const std::string avi = dir_ + "clip.avi";
    ASSERT_TRUE(apptest::WriteIndexAvi(avi, 8));
    const std::vector<double> starts = apptest::FrameStartsMs(avi);
    ASSERT_EQ(starts.size(), 200u);
    VideoClock.NowMs = [] { return g_SyncVideoNow; };
    struct ClockBack {
        ~ClockBack() { VideoClock.NowMs = nullptr; }
    } clockBack;
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 1);
    std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%sFilmed.HDP", dir_.c_str());
    track->si_Flags |= kTrackArmed;
    vip->pi_VideoValue = kRate / 4;
    ASSERT_TRUE(apptest::RunWithDialog(32972, [&](HWND dlg) {
        dlgtest::Type(dlg, kMlPath, avi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 251, pads_);
        dlgtest::Click(d, 252);
        dlgtest::TypeText(d, 256, "120");
    });
    ProjektInfo* player = GlobalLinkPlayer();
    auto run = [&](HWND dlg) {
        if (!dlgtest::Checked(dlg, kRdCreateVipObject)) dlgtest::Click(dlg, kRdCreateVipObject);
        if (dlgtest::Checked(dlg, kRdPlayWhileRecording)) dlgtest::Click(dlg, kRdPlayWhileRecording);
        dlgtest::Click(dlg, kRdRecord);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0) << "nothing opens while the take waits";
        Feed({0xFA});
        ASSERT_EQ(ActiveSync().flags & kSfRecordStartPending, kSfRecordStartPending);
        const std::string status = StatusText();
        const size_t at = status.find("MC-Start ");
        ASSERT_NE(at, std::string::npos) << status;
        const long startMs = std::strtol(status.c_str() + at + 9, nullptr, 10);
        const int32_t clocks = int32_t(std::lround(double(startMs) * 120 * 24 / 60000));
        const int32_t position = vip->pi_RangeInfo.ri_Left;
        ASSERT_EQ(RecordUnits[0].ru_VipStart, position);
        const double fromMs = std::trunc((double(position) + kRate / 4) * 1000 / kRate);
        ASSERT_EQ(GlobalLink.gl_Flags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen) << "sought when planned";
        const HWND window = LinkVideoWindowHandle();
        ASSERT_NE(window, nullptr);
        EXPECT_DOUBLE_EQ(LinkPlayerPosition(player), fromMs);
        for (int32_t i = 0; i < clocks; ++i) Feed({0xF8});
        g_SyncVideoNow += 300;
        LinkPlayerTick();
        EXPECT_DOUBLE_EQ(LinkPlayerPosition(player), fromMs) << "it waits for the take";
        EXPECT_EQ(apptest::ShownIndex(window), apptest::FrameAtMs(starts, fromMs));
        Feed({0xF8});
        ASSERT_EQ(RecordingRunning, 1);
        EXPECT_EQ(PlaybackRunning, 0);
        const double bufferMs = kBuf * 1000.0 / kRate;
        for (int32_t b = 1; b <= 4; ++b) {
            StepRecord(1);
            g_SyncVideoNow += bufferMs;
            LinkPlayerTick();
            const double ms = fromMs + b * bufferMs;
            EXPECT_NEAR(LinkPlayerPosition(player), ms, 1e-6) << "buffer " << b;
            EXPECT_EQ(apptest::ShownIndex(window), apptest::FrameAtMs(starts, ms)) << "buffer " << b << " at " << ms;
        }
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
        Feed({0xFC});
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RecordingRunning, 0);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0) << "closed with the take";
        EXPECT_EQ(LinkVideoWindowHandle(), nullptr);
        EXPECT_EQ(ProjectVideoLengthMs(player), -1);
    };
    InRecordDialog(run);
}

// A MIDI file as the VIP's link (File Start 0.1 s, one tick a millisecond) is the record
// settings' link: a take without playback plays it through the MIDI engine on the program's
// MIDI output from the take's video time, the program set before it first, each message at its
// time less 100 ms, the MIDI clock stepped with the record buffers; the stop lets go of the
// note that sounds and closes the link.
TEST_F(ProgramSyncRecordTest, ATakeWithoutPlaybackPlaysAMidiRecordLinkFromItsVideoTime) {
    ini("Special", "GlobalMidiPlayDevice", "1");
    StartRecording();
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = TrackAt(vip, 1);
    std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%sCued.HDP", dir_.c_str());
    track->si_Flags |= kTrackArmed;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    using Msg = std::vector<uint8_t>;
    const std::vector<std::pair<int32_t, Msg>> file = {
        {0, {0xC0, 5}}, {100, {0x90, 60, 100}}, {300, {0x80, 60, 0}}, {400, {0x90, 64, 80}}, {900, {0x80, 64, 0}}};
    std::string events;
    int32_t last = 0;
    for (const auto& [ms, bytes] : file) {
        int32_t delta = ms - last;
        last = ms;
        std::string vlq(1, char(delta & 0x7F));
        while (delta >>= 7) vlq.insert(vlq.begin(), char(0x80 | (delta & 0x7F)));
        events += vlq + std::string(bytes.begin(), bytes.end());
    }
    events += std::string("\0\xFF\x2F\0", 4);
    std::string smf("MThd\0\0\0\6\0\0\0\1\x01\xF4MTrk", 18);
    for (int shift = 24; shift >= 0; shift -= 8) smf += char((events.size() >> shift) & 0xFF);
    const std::string midi = dir_ + "cue.mid";
    apptest::WriteAll(midi, smf + events);
    vip->pi_VideoValue = kRate / 10;
    ASSERT_TRUE(apptest::RunWithDialog(32972, [&](HWND dlg) {
        dlgtest::Type(dlg, kMlPath, midi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        dlgtest::Click(dlg, IDOK);
    }));
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen);
    uint64_t start = 0;
    std::vector<std::pair<double, Msg>> heard;
    auto take = [&] {
        std::vector<plat::midi::VirtualMessage> got(256);
        const int32_t n = plat::midi::VirtualTakeOutput(1, got.data(), int32_t(got.size()));
        for (int32_t i = 0; i < n; ++i) {
            const plat::midi::VirtualMessage& m = got[size_t(i)];
            heard.push_back({double(int64_t(m.vm_StampNs - start)) / 1e6, Msg(m.vm_Bytes, m.vm_Bytes + m.vm_Count)});
        }
    };
    take();
    heard.clear();
    double stepped = 0;
    auto run = [&](HWND dlg) {
        if (!dlgtest::Checked(dlg, kRdCreateVipObject)) dlgtest::Click(dlg, kRdCreateVipObject);
        if (dlgtest::Checked(dlg, kRdPlayWhileRecording)) dlgtest::Click(dlg, kRdPlayWhileRecording);
        start = plat::midi::NowNs();
        std::string said;
        ui::test::OnNextModalDialog([&](HWND box) {
            said = dlgtest::Text(box, controls::kBoxTextId);
            dlgtest::Click(box, IDOK);
        });
        dlgtest::Click(dlg, kRdRecord);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(said, "") << "a MIDI file opens";
        ASSERT_EQ(RecordingRunning, 1);
        ASSERT_EQ(GlobalLink.gl_Flags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen);
        // 7 buffers, 650 ms: the note of 400 ms (300 ms into the take) still sounds.
        for (int32_t b = 0; b < 7; ++b) {
            const double next = stepped + kBuf * 1e6 / kRate;
            plat::midi::StepClock(uint32_t(std::llround(next) - std::llround(stepped)));
            stepped = next;
            StepRecord(1);
            Housekeeping();
        }
        take();
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
        dlgtest::Click(dlg, kRdStop);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0) << "closed with the take";
        plat::midi::StepClock(600000);
        take();
    };
    InRecordDialog(run);
    const double stoppedMs = stepped / 1000;
    const std::vector<std::pair<double, Msg>> want = {
        {0, {0xC0, 5}}, {0, {0x90, 60, 100}}, {200, {0x80, 60, 0}}, {300, {0x90, 64, 80}}, {stoppedMs, {0x80, 64, 0}}};
    ASSERT_EQ(heard.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(heard[i].second, want[i].second) << "message " << i;
        EXPECT_NEAR(heard[i].first, want[i].first, 2.0) << "message " << i;
    }
}

// With "Playback while Recording" the chase preloads the VIP too (its window is then the
// playback's preload time): the take and the playback start together on the planned frame, and the code's
// stop ends both.
TEST_F(ProgramSyncRecordTest, APlaybackWhileRecordingStartsWithTheTakeOnThePlannedFrame) {
    ProjektInfo* vip = ArmedVipChasingTimeCode("Played");
    ASSERT_NE(vip, nullptr);
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND dlg) {
        seen = true;
        if (!dlgtest::Checked(dlg, kRdCreateVipObject)) dlgtest::Click(dlg, kRdCreateVipObject);
        if (!dlgtest::Checked(dlg, kRdPlayWhileRecording)) dlgtest::Click(dlg, kRdPlayWhileRecording);
        dlgtest::Click(dlg, kRdRecord);
        int32_t frame = 100;
        TimeCode(frame);
        frame += 2;
        TimeCode(frame);
        frame += 2;
        ASSERT_EQ(ActiveSync().flags & (kSfRecordStartPending | kSfPlayStartPending),
                  kSfRecordStartPending | kSfPlayStartPending);
        EXPECT_EQ(PreparingPlayback, 1);
        const int32_t target = TargetFrame();
        // The window is the playback's preload time, not the take's half second.
        EXPECT_EQ(target, int32_t(std::floor((frame * 40.0 + ActiveSync().preloadMs) / 40 + 0.5)));
        EXPECT_EQ(vip->pi_RangeInfo.ri_Left, target * 40 * kRate / 1000);
        while (frame + 2 < target) {
            TimeCode(frame);
            frame += 2;
            ASSERT_EQ(RecordingRunning + PlaybackRunning, 0) << "code " << frame;
        }
        TimeCode(frame);
        EXPECT_EQ(RecordingRunning, 1);
        EXPECT_EQ(PlaybackRunning, 1);
        StepRecord(1);
        ui::test::OnNextModalDialog([](HWND keep) { dlgtest::Click(keep, 1); });
        plat::midi::StepClock(401000);
        Housekeeping();
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(RecordingRunning, 0);
        EXPECT_EQ(PlaybackRunning, 0);
        dlgtest::Click(dlg, kRdPlayWhileRecording);
        dlgtest::Click(dlg, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 32903));
    ASSERT_TRUE(seen);
}

// The sync block of a project's file (its PROI chunk from offset 684, 80 bytes), or "".
std::string SyncBlockOf(const std::string& file) {
    const size_t at = file.find("PROI");
    return at == std::string::npos || at + 8 + 764 > file.size() ? std::string() : file.substr(at + 8 + 684, 80);
}

// Each project keeps its own sync settings: clock output at 24 frames with a preroll of 3 is
// saved with the VIP (flags 0x100, type 5, preroll 3 at their places); the set-up then changed to
// time-code output is the VIP's, the saved file opened beside it brings its own when it becomes
// current (and its dialog shows them); the opened project saved again writes its block as it
// was read, the first VIP its own changed one.
TEST_F(ProgramSyncTest, EachProjectBringsItsOwnSyncSettingsFromItsFile) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([](HWND d) {
        dlgtest::Choose(d, 253, 0);
        dlgtest::Click(d, 254);
        dlgtest::Click(d, 246);  // 24 frames
        dlgtest::TypeText(d, 260, "3");
    });
    ASSERT_EQ(svc::windows::SaveProjekt(vip), 1);
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(vip->pi_Folder))
        if (e.path().filename().string().rfind(vip->pi_Name, 0) == 0 && e.path().extension() != ".wav")
            path = e.path().string();
    ASSERT_FALSE(path.empty());
    const std::string block = SyncBlockOf(apptest::ReadAll(path));
    ASSERT_EQ(block.size(), 80u);
    const auto word = [&](const std::string& b, size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
               uint32_t(uint8_t(b[at + 3])) << 24;
    };
    EXPECT_EQ(word(block, 0), kSfClockOut) << "flags at 684";
    EXPECT_EQ(word(block, 724 - 684), 5u) << "frame type at 724";
    EXPECT_EQ(word(block, 752 - 684) & 0xFFFF, 3u) << "preroll at 752";

    Setup([](HWND d) {
        dlgtest::Click(d, 266);  // MTC Output active
        dlgtest::Click(d, 247);  // 25 frames
    });
    EXPECT_EQ(ActiveSync().flags & (kSfClockOut | kSfMtcOut), kSfMtcOut);
    const std::string copy = dir_ + "other.VIP";
    std::filesystem::copy_file(path, copy);
    ProjektInfo* opened = OpenFileByPath(copy.c_str(), 1, 1, nullptr, nullptr, 1);
    ui::PumpPendingMessages();
    ASSERT_NE(opened, nullptr);
    ASSERT_NE(opened, vip);
    ProjectWindowsActivate(opened, 0);
    ui::PumpPendingMessages();
    Housekeeping();
    EXPECT_EQ(SyncProject(), opened);
    EXPECT_EQ(ActiveSync().flags & (kSfClockOut | kSfMtcOut), kSfClockOut);
    EXPECT_EQ(ActiveSync().frameType, 5);
    EXPECT_EQ(ActiveSync().preRollFrames, 3);
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND d) {
        seen = true;
        EXPECT_TRUE(dlgtest::Checked(d, 254)) << "the opened project's clock output";
        EXPECT_FALSE(dlgtest::Checked(d, 266));
        EXPECT_TRUE(dlgtest::Checked(d, 246));
        dlgtest::Click(d, IDCANCEL);
    });
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33007, 0), 0);
    EXPECT_TRUE(seen);
    ++opened->pi_EditCount;
    ASSERT_EQ(svc::windows::SaveProjekt(opened), 1);
    EXPECT_EQ(SyncBlockOf(apptest::ReadAll(copy)), block) << "written back as read";
    // The first VIP's own block holds the changed set-up.
    ++vip->pi_EditCount;
    ASSERT_EQ(svc::windows::SaveProjekt(vip), 1);
    const std::string changed = SyncBlockOf(apptest::ReadAll(path));
    ASSERT_EQ(changed.size(), 80u);
    EXPECT_EQ(word(changed, 0), kSfMtcOut);
    EXPECT_EQ(word(changed, 724 - 684), 4u);
}

// The datagrams a partner socket holds: message, code (or kind) and value of each.
using PartnerHeard = std::vector<std::tuple<uint16_t, uint32_t, int32_t>>;
PartnerHeard TakePartnerMessages(plat::PartnerBus& bus) {
    PartnerHeard out;
    std::vector<uint8_t> bytes;
    plat::PartnerPeer from;
    while (bus.Receive(&bytes, 8192, &from)) {
        uint16_t m = 0;
        uint32_t code = 0;
        int32_t value = 0;
        std::string path;
        if (DecodePartnerMessage(bytes.data(), uint32_t(bytes.size()), &m, &code, &value, &path))
            out.emplace_back(m, code, value);
    }
    return out;
}
PartnerHeard TransportCodes(const PartnerHeard& heard) {
    PartnerHeard out;
    for (const auto& h : heard)
        if (std::get<0>(h) == kPartnerSync && std::get<1>(h) >= 101 && std::get<1>(h) <= 103) out.push_back(h);
    return out;
}

// A second program on the partner bus (the test's own socket in the run's runtime folder, as
// another korstudio's is): announced, it is answered and listed once. The program leads it
// (a play from 500 ms: preload 500, start; the stop) and follows it (position 1500 ms, preload
// 250 ms and start, stop) without echoing what it follows; a preload beyond the end prepares
// nothing. A stranger that never announced itself, malformed datagrams and a folder to open
// change nothing; a wave file to open opens as the partner's project, whose channels then
// stay and whose close is announced. Suspended (sync flag 0x400) nothing goes out and nothing is followed; a close takes
// the partner off the list.
// A partner's range (106 start, 107 end: marked and shown; an end without a start does
// nothing), track arms (200: track in the low half, state in the high), solo (201) and the
// visualizer switches (211, 212).
TEST_F(ProgramSyncTest, APartnerMarksTheRangeArmsTracksAndSwitchesTheVisualizerFlags) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(434343));
    const int32_t program = int32_t(getpid());
    const auto send = [&](uint16_t m, uint32_t code, int32_t value) {
        const std::string d = EncodePartnerMessage(m, code, value, std::string());
        ASSERT_TRUE(peer.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    send(kPartnerOpen, 1, 434343);
    ASSERT_EQ(PartnerCount(), 1);
    send(kPartnerSync, 107, 9000);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 0) << "no start pending";
    send(kPartnerSync, 106, 4410);
    send(kPartnerSync, 107, 22050);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 4410);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 22050);
    send(kPartnerSync, 106, 30000);
    send(kPartnerSync, 107, 30000);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 30000);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Right, 30000);
    SampleInfo* track = TrackAt(vip, 1);
    send(kPartnerSync, 200, 1 | 1 << 16);
    EXPECT_TRUE(track->si_Flags & kTrackArmed);
    send(kPartnerSync, 200, 1);
    EXPECT_FALSE(track->si_Flags & kTrackArmed);
    send(kPartnerSync, 201, 1 | 1 << 16);
    EXPECT_TRUE(track->si_Flags & 0x4u) << "mixer control 302, the solo button";
    send(kPartnerSync, 201, 1);
    EXPECT_FALSE(track->si_Flags & 0x4u);
    Settings.VisualizerFlags = 0;
    send(kPartnerSync, 211, 1);
    send(kPartnerSync, 212, 1);
    EXPECT_EQ(Settings.VisualizerFlags & 3, 3);
    send(kPartnerSync, 211, 0);
    EXPECT_EQ(Settings.VisualizerFlags & 3, 2);
}

TEST_F(ProgramSyncTest, APartnerProgramFollowsAndLeadsTheTransport) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    ASSERT_EQ(GetActiveProject(), vip);
    ASSERT_FALSE(plat::PartnerBus::Folder().empty()) << "the run's runtime folder";
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(424242));
    const int32_t program = int32_t(getpid());
    const auto send = [&](uint16_t m, uint32_t code, int32_t value, const std::string& path = std::string()) {
        const std::string d = EncodePartnerMessage(m, code, value, path);
        ASSERT_TRUE(peer.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    send(kPartnerOpen, 1, 424242);
    EXPECT_EQ(PartnerCount(), 1);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerOpen, 1, program}}));
    send(kPartnerOpen, 1, 424242);
    EXPECT_EQ(PartnerCount(), 1);
    EXPECT_TRUE(TakePartnerMessages(peer).empty());

    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = kRate / 2;
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    mixer::TransportStop(vip);
    EXPECT_EQ(TransportCodes(TakePartnerMessages(peer)),
              (PartnerHeard{{kPartnerSync, 101, 500}, {kPartnerSync, 102, 0}, {kPartnerSync, 103, 0}}));

    send(kPartnerSync, 100, 1500);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate * 3 / 2);
    send(kPartnerSync, 101, 250);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate / 4);
    EXPECT_EQ(PreparingPlayback, 1) << "preloaded there";
    EXPECT_EQ(PlaybackRunning, 0);
    send(kPartnerSync, 102, 0);
    EXPECT_EQ(PlaybackRunning, 1);
    EXPECT_TRUE(PartnerStarted());
    send(kPartnerSync, 103, 0);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_TRUE(TransportCodes(TakePartnerMessages(peer)).empty()) << "nothing echoed";
    send(kPartnerSync, 101, 700000);  // past the ten minutes the preload at 250 ms gave it
    EXPECT_EQ(PreparingPlayback, 0) << "beyond the end";

    ActiveSync().flags |= kSfPartnerSuspended;
    const int32_t at = vip->pi_RangeInfo.ri_Left;
    send(kPartnerSync, 100, 1000);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, at);
    mixer::TransportStartPlay(vip);
    mixer::TransportStop(vip);
    EXPECT_TRUE(TransportCodes(TakePartnerMessages(peer)).empty()) << "suspended";
    ActiveSync().flags &= ~uint32_t(kSfPartnerSuspended);

    plat::PartnerBus stranger;
    ASSERT_TRUE(stranger.Open(515151));
    const std::string start = EncodePartnerMessage(kPartnerSync, 102, 0, std::string());
    ASSERT_TRUE(stranger.SendTo(program, start.data(), uint32_t(start.size())));
    const std::string cut = start.substr(0, 10), junk = std::string("KPRT\x01\x00\x03\x00", 8) + start.substr(8, 8) + "\xFF\xFF";
    ASSERT_TRUE(peer.SendTo(program, cut.data(), uint32_t(cut.size())));
    ASSERT_TRUE(peer.SendTo(program, junk.data(), uint32_t(junk.size())));
    Housekeeping();
    EXPECT_EQ(PlaybackRunning, 0) << "not announced, or malformed";
    const auto named = [](const char* name) {
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n))
            if (!std::strcmp(FromNode<ProjektInfo>(n)->pi_Name, name)) return true;
        return false;
    };
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "folder.wav"));
    send(kPartnerSync, 300, 0, dir_ + "folder.wav");
    send(kPartnerSync, 300, 0, dir_ + "none.wav");
    EXPECT_FALSE(named("folder.HDP"));
    EXPECT_FALSE(named("none.HDP"));
    const std::string other = dir_ + "partner.wav";
    apptest::WriteAll(other, apptest::StereoWaveImage(kRate / 10, [](int) { return int16_t(7); },
                                                      [](int) { return int16_t(0); }));
    send(kPartnerSync, 300, 0, other);
    EXPECT_TRUE(named("partner.HDP"));
    // What the partner made keeps its channels: "2 Mono -> LR-Wave" refuses it.
    ProjektInfo* made = GetActiveProject();
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->pi_Name, "partner.HDP");
    EXPECT_EQ(svc::partner::IsPartnerProject(made), 1);
    EXPECT_EQ(svc::partner::IsPartnerProject(vip), 0);
    user_.texts.clear();
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(32913, 0), 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(user_.texts.size(), 1u);
    EXPECT_NE(user_.texts[0].find("cooperating program"), std::string::npos) << user_.texts[0];
    // Its close (which saves it first) is announced with its path.
    TakePartnerMessages(peer);
    ASSERT_EQ(svc::windows::CloseProjektWindow(made), 1);
    ui::PumpPendingMessages();
    std::vector<std::pair<uint32_t, std::string>> files;
    std::vector<uint8_t> bytes;
    plat::PartnerPeer from;
    while (peer.Receive(&bytes, 8192, &from)) {
        uint16_t m = 0;
        uint32_t code = 0;
        int32_t value = 0;
        std::string path;
        ASSERT_TRUE(DecodePartnerMessage(bytes.data(), uint32_t(bytes.size()), &m, &code, &value, &path));
        files.emplace_back(code, path);
    }
    const std::string hdp = dir_ + "partner.HDP";
    // The VIP's window, active again, is announced too (204).
    EXPECT_EQ(files, (std::vector<std::pair<uint32_t, std::string>>{
                         {204, GetProjektFilePath(vip)}, {304, hdp}, {302, hdp}}));
    send(kPartnerClose, 1, 424242);
    EXPECT_EQ(PartnerCount(), 0);
}

// A chased start that never came: the code stops before the planned frame, and the master
// stops (103) after a preload (101). The preloaded units are closed and the preparing state
// ends, so the transport query says nothing is prepared. The queries (207: 1 prepared, 2
// recording; 210: the global status word) are answered to the partner that asked, 0 while
// partner traffic is suspended; a stranger's query gets no answer.
TEST_F(ProgramSyncTest, AStartThatNeverCameClosesItsUnitsAndQueriesAreAnswered) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 245, pads_);
        dlgtest::Click(d, 250);
        dlgtest::Click(d, 247);  // 25 frames
        dlgtest::TypeText(d, 260, "2");
    });
    for (int32_t frame = 10; !(ActiveSync().flags & kSfWaitingForCode) && frame < 40; frame += 2) TimeCode(frame, 2);
    ASSERT_EQ(ActiveSync().flags & kSfWaitingForCode, kSfWaitingForCode) << StatusText();
    ASSERT_EQ(PreparingPlayback, 1);
    ASSERT_TRUE(AnyUnitOpen()) << "preloaded for the planned frame";
    plat::midi::StepClock(401000);
    Housekeeping();
    EXPECT_EQ(ActiveSync().flags & kSfWaitingForCode, 0u) << "the code stopped";
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_FALSE(AnyUnitOpen()) << "the units of the start that never came";
    EXPECT_EQ(PreparingPlayback, 0);

    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(474747));
    const int32_t program = int32_t(getpid());
    const auto send = [&](plat::PartnerBus& from, uint16_t m, uint32_t code, int32_t value) {
        const std::string d = EncodePartnerMessage(m, code, value, std::string());
        ASSERT_TRUE(from.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    send(peer, kPartnerOpen, 1, 474747);
    ASSERT_EQ(PartnerCount(), 1);
    TakePartnerMessages(peer);
    send(peer, kPartnerSync, 207, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 207, 0}}));
    send(peer, kPartnerSync, 101, 250);
    ASSERT_EQ(PreparingPlayback, 1);
    send(peer, kPartnerSync, 207, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 207, 1}})) << "preloaded";
    send(peer, kPartnerSync, 103, 0);
    EXPECT_FALSE(AnyUnitOpen()) << "the partner's preload, never started";
    send(peer, kPartnerSync, 207, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 207, 0}}));
    Global->sb_Word0 = 0x5A5;
    send(peer, kPartnerSync, 210, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 210, 0x5A5}}));
    send(peer, kPartnerSync, 101, 250);
    ActiveSync().flags |= kSfPartnerSuspended;
    send(peer, kPartnerSync, 207, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 207, 0}})) << "suspended";
    ActiveSync().flags &= ~uint32_t(kSfPartnerSuspended);
    plat::PartnerBus stranger;
    ASSERT_TRUE(stranger.Open(525252));
    send(stranger, kPartnerSync, 210, 0);
    EXPECT_TRUE(TakePartnerMessages(stranger).empty()) << "not announced";
    Global->sb_Word0 = 0;
}

// On the low-latency host (stepped, 256 frames), chasing MIDI clock or 25-frame time code: the
// playback is armed at the driver, and the clock or code at the planned start has the driver's
// callback play the wave from its next buffer, from the planned position on, before the
// program's housekeeping comes; the housekeeping then marks it running, and the master's stop
// (the stop byte, or the code's 401 ms gap) ends it.
class ProgramSyncDriverTest : public ProgramSyncTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgramSyncDriverTest, AChasedStartPlaysFromTheDriversBufferAfterTheInputNotTheHousekeeping) {
    const bool timeCode = GetParam();
    constexpr int32_t kFrames = 256;
    ini("Special", "AsioDriverName", "Virtual");
    ini("Factors", "Flags4", std::to_string(int32_t(kFlags4AsioMode)).c_str());
    plat::VirtualDriverConfig driver;
    driver.vdc_Stepped = 1;
    driver.vdc_BufferFrames = kFrames;
    driver.vdc_SampleType = plat::kAsioFloat32LSB;
    plat::VirtualSetDriverConfig(driver);
    Start(2, 0, false);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        if (timeCode) {
            dlgtest::Choose(d, 245, pads_);
            dlgtest::Click(d, 250);
            dlgtest::Click(d, 247);  // 25 frames
            dlgtest::TypeText(d, 260, "2");
        } else {
            dlgtest::Choose(d, 251, pads_);
            dlgtest::Click(d, 252);
            dlgtest::TypeText(d, 256, "120");
        }
    });
    ASSERT_EQ(SyncProject(), wave_);
    // Everything up to the input that reaches the start, each with the housekeeping.
    const uint8_t clock = 0xF8;
    int32_t frame = 10;
    if (timeCode) {
        for (; !(ActiveSync().flags & kSfWaitingForCode) && frame < 30; frame += 2) TimeCode(frame);
        ASSERT_EQ(ActiveSync().flags & kSfWaitingForCode, kSfWaitingForCode) << StatusText();
        while (frame + 2 < TargetFrame()) {
            TimeCode(frame);
            frame += 2;
        }
    } else {
        Feed({0xFA});
        for (int32_t i = 1; i < ActiveSync().clocksNeeded; ++i) Feed({0xF8});
    }
    ASSERT_EQ(IO_DriverStartState(), kDriverStartArmed);
    ASSERT_EQ(PreparingPlayback, 1);
    ASSERT_EQ(PlaybackRunning, 0);
    const int32_t position = wave_->pi_RangeInfo.ri_Left;
    ASSERT_GT(position, 0);
    if (timeCode) {
        EXPECT_EQ(position, TargetFrame() * 40 * kRate / 1000);
    }
    ASSERT_EQ(plat::VirtualDriverStep(2), 2);
    for (float x : plat::VirtualTakeDriverOutput(0)) ASSERT_EQ(x, 0.0f) << "nothing before the start";
    plat::VirtualTakeDriverOutput(1);
    // The input that reaches the start, with no housekeeping after it.
    if (timeCode) {
        TimeCode(frame, 2, false);
    } else {
        ASSERT_TRUE(plat::midi::VirtualFeedInput(pads_, &clock, 1, plat::midi::NowNs()));
        plat::midi::PumpInput();
    }
    EXPECT_EQ(IO_DriverStartState(), kDriverStartAsked);
    ASSERT_EQ(plat::VirtualDriverStep(8), 8);
    const std::vector<float> left = plat::VirtualTakeDriverOutput(0), right = plat::VirtualTakeDriverOutput(1);
    ASSERT_EQ(left.size(), size_t(8 * kFrames));
    ASSERT_EQ(right.size(), left.size());
    for (int32_t k = 0; k < 8 * kFrames; ++k) {
        ASSERT_EQ(std::lround(left[size_t(k)] * 32768.0f), (position + k) % 200) << "frame " << k;
        ASSERT_EQ(right[size_t(k)], 0.0f) << "frame " << k;
    }
    EXPECT_EQ(PlayUnits[0].pu_State, kPuPreloaded) << "the state is the ui's";
    ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
    Housekeeping();
    EXPECT_EQ(IO_DriverStartState(), kDriverStartIdle);
    EXPECT_EQ(PlayUnits[0].pu_State, kPuRunning);
    EXPECT_EQ(PreparingPlayback, 0);
    const uint32_t running = timeCode ? kSfChaseRunning : kSfClockRunning;
    EXPECT_EQ(ActiveSync().flags & (running | kSfPlayStartPending), running);
    if (!timeCode) {
        EXPECT_NE(StatusText().find("MIDI-Clock Start"), std::string::npos) << StatusText();
    }
    if (timeCode) {
        plat::midi::StepClock(401000);
        Housekeeping();
    } else {
        Feed({0xFC});
    }
    EXPECT_EQ(PlaybackRunning, 0);
    plat::VirtualSetDriverConfig(plat::VirtualDriverConfig{});
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramSyncDriverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "TimeCode" : "MidiClock");
                         });

// The engine's speed ratio (report 963, code 0) while the chased wave plays becomes the
// playback speed; with hardware pitching it goes to the play unit's own resampling and the
// playback speed stays 1.0.
TEST_F(ProgramSyncTest, TheEnginesRatioBecomesThePlaybackSpeedUnlessTheUnitPitchesItself) {
    Start(2, 0, false);
    Setup([&](HWND d) {
        pads_ = Pads(d);
        dlgtest::Choose(d, 251, pads_);
        dlgtest::Click(d, 252);
        dlgtest::TypeText(d, 256, "120");
    });
    Feed({0xFA});
    for (int32_t i = 0; i < ActiveSync().clocksNeeded; ++i) Feed({0xF8});
    ASSERT_EQ(PlaybackRunning, 1);
    const struct {
        bool hardware;
        double ratio, speed;
    } cases[] = {{false, 1.01, 1.01}, {false, 0.995, 0.995}, {true, 1.02, 1.0}};
    for (const auto& c : cases) {
        if (c.hardware) ActiveSync().flags |= kSfHardwarePitch;
        const SyncReport r{kSyncReportStatus, 0, c.ratio, 0, 0, 0};
        ReceiveSyncReport(&r);
        Housekeeping();
        EXPECT_DOUBLE_EQ(GetPendingPlaybackSpeed(), c.speed) << c.ratio;
    }
    Feed({0xFC});
    EXPECT_EQ(PlaybackRunning, 0);
}

// A wave project's start the partner prepares (101 at 250 ms) is answered as prepared (207: 1),
// the partner's start (102) plays it from there, and after its stop (103) nothing is prepared.
TEST_F(ProgramSyncTest, APartnersPreloadOfAWaveProjectIsAnsweredPreparedAndPlaysFromThere) {
    Start(2, 0, false);
    ASSERT_EQ(GetActiveProject(), wave_);
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(464646));
    const int32_t program = int32_t(getpid());
    const auto send = [&](uint32_t code, int32_t value) {
        const std::string d = EncodePartnerMessage(kPartnerSync, code, value, std::string());
        ASSERT_TRUE(peer.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    const std::string hello = EncodePartnerMessage(kPartnerOpen, 1, 464646, std::string());
    ASSERT_TRUE(peer.SendTo(program, hello.data(), uint32_t(hello.size())));
    Housekeeping();
    ASSERT_EQ(PartnerCount(), 1);
    TakePartnerMessages(peer);
    send(101, 250);
    ASSERT_TRUE(AnyUnitOpen());
    send(207, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 207, 1}})) << "preloaded";
    plat::VirtualTakeOutput(0);
    send(102, 0);
    ASSERT_EQ(PlaybackRunning, 1);
    plat::VirtualStep(kDeviceFrames);
    ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
    const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
    ASSERT_EQ(bytes.size(), size_t(kDeviceFrames) * 4);
    std::vector<int16_t> heard(bytes.size() / 2);
    std::memcpy(heard.data(), bytes.data(), bytes.size());
    for (int32_t k = 0; k < kDeviceFrames; ++k) {
        ASSERT_EQ(heard[size_t(2 * k)], int16_t((kRate / 4 + k) % 200)) << "frame " << k;
        ASSERT_EQ(heard[size_t(2 * k + 1)], 0) << "frame " << k;
    }
    send(103, 0);
    EXPECT_EQ(PlaybackRunning, 0);
    send(207, 0);
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerAnswer, 207, 0}})) << "stopped";
}

// The partner's screen split (105: this program below its top edge, kept on the screen;
// "Half Height" takes the upper half and tells the partner where it ends), its position at the
// global rate (206, the one before kept), a file imported behind the last object of the
// mixer's VIP with a CD track marker there (306; a folder, a file of no known kind and a
// missing file change nothing) and the status query (210).
TEST_F(ProgramSyncTest, APartnerSplitsTheScreenImportsBehindTheLastObjectAndKeepsItsPosition) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    mixer::SetMixerProject(vip);
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(454545));
    const int32_t program = int32_t(getpid());
    const auto send = [&](uint16_t m, uint32_t code, int32_t value, const std::string& path = std::string()) {
        const std::string d = EncodePartnerMessage(m, code, value, path);
        ASSERT_TRUE(peer.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    send(kPartnerOpen, 1, 454545);
    ASSERT_EQ(PartnerCount(), 1);
    TakePartnerMessages(peer);

    HWND main = GetKorMainFrame()->Handle();
    RECT desk{}, r{};
    ASSERT_TRUE(ui::GetDesktopRect(&desk));
    ui::SendMessage(main, WM_COMMAND, MAKEWPARAM(33060, 0), 0);
    ui::PumpPendingMessages();
    ASSERT_TRUE(ui::GetWindowRect(main, &r));
    // The desktop's frame may shift the window by its border: positions count from the first.
    const RECT origin = r;
    const int32_t height = desk.bottom - desk.top, caption = 25;
    EXPECT_EQ(TakePartnerMessages(peer), (PartnerHeard{{kPartnerSync, 105, (height + caption) / 2}}))
        << "the partner's top is this window's bottom";
    EXPECT_EQ(r.right - r.left, desk.right - desk.left);
    EXPECT_EQ(r.bottom - r.top, (height + caption) / 2);
    // A top off the screen is kept on it (0 lands where the window placed at 0 stands).
    for (const auto& [top, expected] : {std::pair<int32_t, int32_t>{200, 200}, {-5000, 0}, {90000, height - 1}}) {
        send(kPartnerSync, 105, top);
        ASSERT_TRUE(ui::GetWindowRect(main, &r));
        EXPECT_EQ(r.left, origin.left) << top;
        EXPECT_EQ(r.top, std::max<int32_t>(expected, origin.top)) << top;
        EXPECT_EQ(r.right - r.left, desk.right - desk.left) << top;
        EXPECT_EQ(r.bottom - r.top, height + caption - expected) << top;
    }

    const int32_t rate = svc::recording::GetRecordingRate() > 0 ? svc::recording::GetRecordingRate() : 44100;
    send(kPartnerSync, 206, 1000);
    send(kPartnerSync, 206, 2500);
    int64_t previous = 0;
    EXPECT_EQ(PartnerPositionSamples(&previous), int64_t(rate) * 5 / 2);
    EXPECT_EQ(previous, int64_t(rate));
    EXPECT_EQ(OnCmSyncMessage(210, 0, std::string()), 0);

    SampleInfo* first = TrackAt(vip, 0);
    const auto objects = [&] {
        int32_t n = 0;
        for (ListNode* o = first->si_PlayList.lh_Head; o->ln_Succ; o = o->ln_Succ) ++n;
        return n;
    };
    const int32_t before = objects();
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "album.wav"));
    apptest::WriteAll(dir_ + "notes.txt", "not audio");
    for (const std::string& refused : {dir_ + "album.wav", dir_ + "notes.txt", dir_ + "gone.wav"}) {
        send(kPartnerSync, 306, 0, refused);
        EXPECT_EQ(objects(), before) << refused;
    }
    const std::string song = dir_ + "track2.wav";
    apptest::WriteAll(song, apptest::StereoWaveImage(kRate, [](int) { return int16_t(9); }, [](int) { return int16_t(0); }));
    // Track markers lie more than 4 s apart: a gap of 3 s puts this one at 5 s.
    Settings.CDPauseInSamples = 3 * kRate;
    send(kPartnerSync, 306, 0, song);
    ASSERT_EQ(objects(), before + 1);
    // Behind the objects' end (2 s) plus the configured gap ("CDPauseInSamples").
    const int32_t at = 5 * kRate;
    PlayListEntry* last = FromNode<PlayListEntry>(first->si_PlayList.lh_TailPred);
    EXPECT_EQ(last->ple_StartZeit, at);
    EXPECT_EQ(last->ple_EndZeit - last->ple_StartZeit, kRate);
    PlayListEntry* marker = FindMarkerAt(vip, at, 0);
    ASSERT_NE(marker, nullptr) << "a CD track marker at the import";
    ASSERT_NE(last->ple_PI, nullptr);
    EXPECT_EQ(svc::partner::IsPartnerProject(last->ple_PI), 1) << "the partner's file";
    EXPECT_EQ(svc::partner::IsPartnerProject(vip), 0);
}

// Cursor placements the partner follows (100, in its milliseconds): an MMC locate and a stop at
// the play position send one each. A partner's own 100, and the stop it sends (103), are
// followed without a word back; while partner traffic is suspended nothing goes out.
TEST_F(ProgramSyncTest, PlacedCursorsGoToThePartnerOnceAndNeverBack) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(true);
    ASSERT_NE(vip, nullptr);
    ReceiveMmcAsDevice6();
    ASSERT_EQ(ActiveSync().mmcInputId, 6);
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(464646));
    const int32_t program = int32_t(getpid());
    const auto send = [&](uint32_t code, int32_t value) {
        const std::string d = EncodePartnerMessage(kPartnerSync, code, value, std::string());
        ASSERT_TRUE(peer.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    const std::string hello = EncodePartnerMessage(kPartnerOpen, 1, 464646, std::string());
    ASSERT_TRUE(peer.SendTo(program, hello.data(), uint32_t(hello.size())));
    Housekeeping();
    ASSERT_EQ(PartnerCount(), 1);
    TakePartnerMessages(peer);
    const auto positions = [&] {
        PartnerHeard out;
        for (const auto& h : TakePartnerMessages(peer))
            if (std::get<0>(h) == kPartnerSync && std::get<1>(h) == 100) out.push_back(h);
        return out;
    };
    const auto play = [&] {
        mixer::TransportStartPlay(vip);
        ASSERT_EQ(PlaybackRunning, 1);
        for (int32_t b = 0; b < 8; ++b) {
            plat::VirtualStep(kDeviceFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        }
        Housekeeping();
        TakePartnerMessages(peer);
    };

    const int32_t located = kRate + 5 * kRate / 25;
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 1, 5, 0x00, 0xF7});
    ASSERT_EQ(vip->pi_RangeInfo.ri_Left, located);
    EXPECT_EQ(positions(), (PartnerHeard{{kPartnerSync, 100, 1200}})) << "00:00:01:05";

    play();
    mixer::TransportStop(vip);
    const int32_t stopped = vip->pi_RangeInfo.ri_Left;
    EXPECT_GT(stopped, located) << "the cursor stays where it played";
    EXPECT_EQ(positions(), (PartnerHeard{{kPartnerSync, 100, int32_t(std::llround(stopped * 1000.0 / kRate))}}));

    send(100, 500);
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, kRate / 2);
    EXPECT_TRUE(TakePartnerMessages(peer).empty()) << "the position followed is not sent back";
    play();
    send(103, 0);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_TRUE(TakePartnerMessages(peer).empty()) << "nothing echoed";

    // A range marked with the mouse on the ruler strip's lower half: one 100, at the release.
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    RECT strip{};
    GetRulerStripRect(&strip, vip, 0);
    PaneView* pane = &TrackAt(vip, 0)->si_Panes[0];
    const int32_t x0 = pane->pv_Left + 40, x1 = pane->pv_Left + 160;
    ASSERT_TRUE(ui::test::SendMouse(view->Handle(), ui::test::kLeftDown, x0, strip.bottom - 1, 0));
    ASSERT_TRUE(ui::test::SendMouse(view->Handle(), ui::test::kMouseMove, x1, strip.bottom - 1, MK_LBUTTON));
    ui::PumpPendingMessages();
    EXPECT_TRUE(positions().empty()) << "nothing while dragging";
    ASSERT_TRUE(ui::test::SendMouse(view->Handle(), ui::test::kLeftUp, x1, strip.bottom - 1, 0));
    ui::PumpPendingMessages();
    ASSERT_LT(vip->pi_RangeInfo.ri_Left, vip->pi_RangeInfo.ri_Right) << "a range was marked";
    EXPECT_EQ(positions(), (PartnerHeard{{kPartnerSync, 100, int32_t(std::llround(vip->pi_RangeInfo.ri_Left * 1000.0 / kRate))}}));

    ActiveSync().flags |= kSfPartnerSuspended;
    Feed({0xF0, 0x7F, 0x06, 0x06, 0x44, 0x06, 0x01, 0x20, 0, 0, 10, 0x00, 0xF7});
    EXPECT_EQ(vip->pi_RangeInfo.ri_Left, 10 * kRate / 25);
    EXPECT_TRUE(positions().empty()) << "suspended";
    ActiveSync().flags &= ~uint32_t(kSfPartnerSuspended);
}

// A partner's session (202) opens the virtual project of its folder and name once the program
// has run more than five seconds: "mix.csn" opens "mix.VIP" with its object, and its folder
// becomes the last one used. The same again, one before its time, and one with no project file
// (missing, a folder) open nothing; the load is not announced back to the partner.
TEST_F(ProgramSyncTest, APartnersSessionOpensItsVirtualProjectOnceAfterTheStart) {
    Start(2, 0, false);
    ProjektInfo* made = NewVip(2, 2 * kRate, 2);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(AddObject(TrackAt(made, 1), wave_, 0, 2 * kRate, 0), nullptr);
    ASSERT_EQ(SaveProject(made, 0, 0), 1);
    ASSERT_EQ(svc::windows::CloseProjektWindow(made), 1);
    ui::PumpPendingMessages();
    const auto opened = [] {
        std::vector<ProjektInfo*> out;
        for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
            for (ListNode* n = ListFirst(list); n; n = ListNext(n))
                if (!std::strcmp(FromNode<ProjektInfo>(n)->pi_Name, "mix.VIP")) out.push_back(FromNode<ProjektInfo>(n));
        return out;
    };
    ASSERT_TRUE(opened().empty());
    // A session beside it: a load of it would be announced, were it not the partner's doing.
    apptest::WriteAll(dir_ + "mix.csn", "session");
    ASSERT_TRUE(std::filesystem::create_directory(dir_ + "box.VIP"));
    static uint32_t s_now = 0;
    EngineTestClock.TickCount = [] { return s_now; };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } back;
    plat::PartnerBus peer;
    ASSERT_TRUE(peer.Open(474747));
    const int32_t program = int32_t(getpid());
    const auto send = [&](uint16_t m, uint32_t code, const std::string& path) {
        const std::string d = EncodePartnerMessage(m, code, m == kPartnerOpen ? 474747 : 0, path);
        ASSERT_TRUE(peer.SendTo(program, d.data(), uint32_t(d.size())));
        Housekeeping();
    };
    s_now = ProgramStartTick() + 5000;
    send(kPartnerOpen, 1, std::string());
    ASSERT_EQ(PartnerCount(), 1);
    TakePartnerMessages(peer);
    OpenFolders.of_VipFolder[0] = '\0';

    send(kPartnerSync, 202, dir_ + "mix.csn");
    EXPECT_TRUE(opened().empty()) << "five seconds are not more than five";
    s_now += 1;
    for (const char* refused : {"gone.csn", "box.csn"}) {
        send(kPartnerSync, 202, dir_ + refused);
        EXPECT_TRUE(opened().empty()) << refused;
    }
    EXPECT_STREQ(OpenFolders.of_VipFolder, "");
    send(kPartnerSync, 202, dir_ + "mix.csn");
    const std::vector<ProjektInfo*> vips = opened();
    ASSERT_EQ(vips.size(), 1u);
    ProjektInfo* vip = vips[0];
    EXPECT_EQ(vip->pi_Kind, kProjektVip);
    EXPECT_EQ(TrackCount(vip), 2);
    ListNode* o = ListFirst(&TrackAt(vip, 1)->si_PlayList);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(FromNode<PlayListEntry>(o)->ple_StartZeit, 0);
    EXPECT_EQ(FromNode<PlayListEntry>(o)->ple_EndZeit, 2 * kRate);
    EXPECT_EQ(ListNext(o), nullptr);
    EXPECT_EQ(ListFirst(&TrackAt(vip, 0)->si_PlayList), nullptr);
    EXPECT_EQ(std::string(OpenFolders.of_VipFolder), dir_);
    send(kPartnerSync, 202, dir_ + "mix.csn");
    EXPECT_EQ(opened().size(), 1u) << "already open";
    EXPECT_TRUE(TakePartnerMessages(peer).empty()) << "nothing announced back";
}

class ProgramControllerCurveTest : public MidiPlaybackFixture {};

// The little-endian word at offset o of the first "cntr" chunk of envelope `index` in a file.
int32_t CntrWord(const std::string& file, int32_t index, size_t o) {
    const auto word = [&](size_t at) {
        return int32_t(uint32_t(uint8_t(file[at])) | uint32_t(uint8_t(file[at + 1])) << 8 |
                       uint32_t(uint8_t(file[at + 2])) << 16 | uint32_t(uint8_t(file[at + 3])) << 24);
    };
    for (size_t at = file.find("cntr"); at != std::string::npos; at = file.find("cntr", at + 1))
        if (at + 108 <= file.size() && word(at + 4) == 100 && word(at + 8) == index) return word(at + 8 + o);
    return INT32_MIN;
}

// Ctrl+Alt+A on a track: Learn takes a controller from five control changes sent on the
// track's input, then a SysEx control from five messages differing in one byte; the empty
// name clears a row; a resolution of 2000 is refused and the dialog stays. OK writes the
// curves, which the VIP saves; playing, the curve goes out on the track's output and a control
// change received on the input becomes its value.
TEST_F(ProgramControllerCurveTest, LearnedControllersAreSavedSentAndRecordedWhilePlaying) {
    ini("Factors", "VisualizerFlags", "291");  // send, receive, show, General MIDI names
    ini("Factors", "VisualizerRefreshTimeMillis", "20");
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(false);
    ASSERT_NE(vip, nullptr);
    SampleInfo* si = TrackAt(vip, 1);
    std::snprintf(si->si_Name, sizeof si->si_Name, "Faders");
    si->si_MidiRecordDevice = 0;  // "Pads"
    si->si_MidiPlayDevice = 0;    // "Virtual A"
    SetCurrentTrack(vip, 1, -1, 1);
    const auto feed = [](const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), plat::midi::NowNs()));
    };
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND d) {
        seen = true;
        EXPECT_EQ(dlgtest::Caption(d), "MIDI controller / VST automation curves settings");
        EXPECT_EQ(dlgtest::Text(d, 605), "Faders");
        EXPECT_TRUE(dlgtest::Checked(d, 597)) << "General MIDI names";
        dlgtest::Click(d, 600);
        for (uint8_t v = 10; v < 14; ++v) feed({0xB2, 74, v});
        plat::midi::PumpInput();
        ui::SendMessage(d, WM_TIMER, 1, 0);
        EXPECT_EQ(dlgtest::Selected(d, 34500), 0) << "four are not learned";
        feed({0xB2, 74, 14});
        plat::midi::PumpInput();
        ui::SendMessage(d, WM_TIMER, 1, 0);
        EXPECT_EQ(dlgtest::Selected(d, 34500), 75) << "controller 74";
        EXPECT_EQ(dlgtest::Selected(d, 34460), 2) << "channel 3";
        EXPECT_EQ(dlgtest::Text(d, 34400), "SndBrightness");
        EXPECT_TRUE(dlgtest::Checked(d, 34420) && dlgtest::Checked(d, 34440));

        dlgtest::Click(d, 600);
        for (uint8_t v = 0x10; v < 0x15; ++v) feed({0xF0, 0x7D, 0x01, 0x02, 0x03, v, 0xF7});
        plat::midi::PumpInput();
        ui::SendMessage(d, WM_TIMER, 1, 0);
        EXPECT_EQ(dlgtest::Text(d, 34401), "7D010203xx");
        EXPECT_EQ(dlgtest::Selected(d, 34501), 0) << "a template row has no controller";

        dlgtest::Choose(d, 34502, 8);
        EXPECT_EQ(dlgtest::Text(d, 34402), "Volume");
        dlgtest::Choose(d, 34402, 0);
        EXPECT_EQ(dlgtest::Selected(d, 34502), 0) << "the empty name clears the row";
        EXPECT_FALSE(dlgtest::Checked(d, 34422) || dlgtest::Checked(d, 34442));
        dlgtest::Click(d, 604);
        dlgtest::Png(d, "controller_dialog.png");

        dlgtest::Click(d, 958);
        EXPECT_TRUE(dlgtest::Visible(d, 643));
        EXPECT_FALSE(dlgtest::Visible(d, 34400));
        dlgtest::Type(d, 643, "2000");
        dlgtest::Click(d, IDOK);
        EXPECT_EQ(user_.texts.size(), 1u) << "the range message";
        EXPECT_TRUE(ui::IsWindow(d)) << "still open";
        dlgtest::Type(d, 643, "512");
        dlgtest::Click(d, IDOK);
    });
    ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33749));
    ui::PumpPendingMessages();
    ui::test::OnNextModalDialog(nullptr);
    ASSERT_TRUE(seen);
    EXPECT_EQ(svc::app::GetProgramSetting("Factors", "VSTAutoBufferSize", 0), 512);

    const RubberBand& cc = si->si_RubberBands[2];
    EXPECT_EQ(cc.rb_Controller, 74);
    EXPECT_EQ(cc.rb_Channel, 3);
    EXPECT_EQ(cc.rb_Flags, kRbVisible | kRbActive);
    EXPECT_EQ(cc.rb_Colour, -1) << "the row's default colour";
    EXPECT_STREQ(cc.rb_Name, "SndBrightness");
    const RubberBand& sx = si->si_RubberBands[3];
    EXPECT_EQ(sx.rb_Flags, kRbVisible | kRbActive | kRbTemplate);
    EXPECT_EQ(sx.rb_Controller, -1);
    EXPECT_EQ(sx.rb_Template.mt_Length, 7);
    EXPECT_EQ(sx.rb_Template.mt_ValueIndex, 5);
    EXPECT_EQ(si->si_RubberBands[4].rb_Controller, -1);
    EXPECT_TRUE(si->si_MidiSettings[2] & kTrackMidiCurves);

    const std::string path = dir_ + "curves.VIP";
    ASSERT_EQ(SaveProjektFile(vip, path.c_str(), 1, 0), 1);
    const std::string saved = apptest::ReadAll(path);
    EXPECT_EQ(CntrWord(saved, 2, 16), 74);
    EXPECT_EQ(CntrWord(saved, 2, 12), 3);
    EXPECT_EQ(CntrWord(saved, 2, 4), -1);
    EXPECT_EQ(CntrWord(saved, 3, 8), 0x10003);
    EXPECT_EQ(CntrWord(saved, 3, 50) & 0xFFFF, 0x0507) << "length 7, value at 5";
    EXPECT_EQ(CntrWord(saved, 4, 0), INT32_MIN) << "an unassigned curve without points is not written";

    // Playing: the curve's value goes out, a received control change becomes its value.
    ASSERT_NE(AddEnvelopePoint(si, 0, 0, 0, 2, 0), nullptr);
    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    const auto tick = [&] {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        plat::midi::StepClock(30000);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    };
    tick();
    std::vector<Bytes> sent;
    for (const auto& m : Take(0)) sent.push_back(m.second);
    EXPECT_EQ(sent, (std::vector<Bytes>{{0xB2, 74, 64}}));
    feed({0xB2, 74, 100});
    tick();
    ASSERT_FALSE(ListIsEmpty(&cc.rb_Points));
    const RubberListEntry* last = FromNode<RubberListEntry>(cc.rb_Points.lh_TailPred);
    EXPECT_EQ(last->rle_Value, (100 - 64) * 512);
    EXPECT_EQ(cc.rb_LastSent, 100);
    tick();
    EXPECT_TRUE(Take(0).empty()) << "the received value is not echoed";
    // Switched off in the dialog while playing, the track's input closes; on again, it opens.
    for (const bool on : {false, true}) {
        ui::test::OnNextModalDialog([&](HWND d) {
            dlgtest::Click(d, 604);
            dlgtest::Click(d, IDCANCEL);
        });
        ASSERT_TRUE(ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), 33749));
        ui::PumpPendingMessages();
        ui::test::OnNextModalDialog(nullptr);
        tick();
        EXPECT_EQ(plat::midi::VirtualFeedInput(0, Bytes{0xB2, 74, 100}.data(), 3, plat::midi::NowNs()), on);
    }
    mixer::TransportStop(vip);
    tick();
    EXPECT_FALSE(plat::midi::VirtualFeedInput(0, Bytes{0xB2, 74, 1}.data(), 3, plat::midi::NowNs())) << "closed at the stop";
}

// Control changes received while playing land on the curve at the play position of their own
// arrival (100 and 250 ms after the first: 4410 and 11025 frames later), all taken over at one
// tick; one that arrives after the last tick is not lost at the stop.
TEST_F(ProgramControllerCurveTest, ReceivedControlChangesLandAtTheirOwnTimes) {
    ini("Factors", "VisualizerFlags", "2");  // receive only
    ini("Factors", "VisualizerTimeOutMuteSendingMillis", "50");
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(false);
    ASSERT_NE(vip, nullptr);
    SampleInfo* si = TrackAt(vip, 1);
    si->si_MidiRecordDevice = 0;  // "Pads"
    si->si_MidiSettings[2] |= kTrackMidiCurves;
    RubberBand& cc = si->si_RubberBands[2];
    cc.rb_Controller = 7;
    cc.rb_Channel = 2;  // channel 2 (0xB1)
    cc.rb_Flags = kRbVisible | kRbActive;
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    const auto tick = [&] {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        plat::midi::StepClock(30000);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
    };
    tick();  // the input opens
    const uint64_t t0 = plat::midi::NowNs();
    const auto feed = [&](std::vector<uint8_t> bytes, uint64_t ms) {
        ASSERT_TRUE(plat::midi::VirtualFeedInput(0, bytes.data(), uint32_t(bytes.size()), t0 + ms * 1000000u));
    };
    feed({0xB1, 7, 100}, 0);
    feed({0xB0, 7, 10}, 50);  // another channel: no curve of this track
    feed({0xB1, 7, 80}, 100);
    feed({0xB1, 7, 40}, 250);
    plat::midi::PumpInput();
    plat::midi::StepClock(300000);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
    ui::PumpPendingMessages();
    // The first position a value is held at on the curve.
    const auto firstAt = [&](int32_t data) {
        for (ListNode* n = ListFirst(&cc.rb_Points); n; n = ListNext(n))
            if (FromNode<RubberListEntry>(n)->rle_Value == (data - 64) * 512) return FromNode<RubberListEntry>(n)->rle_Position;
        return INT32_MIN;
    };
    const int32_t p0 = firstAt(100);
    ASSERT_NE(p0, INT32_MIN);
    // Each later touch (past the 50 ms hold) keeps the course up to its arrival and takes its
    // value one frame later.
    EXPECT_EQ(firstAt(80) - p0, 4410 + 1);
    EXPECT_EQ(firstAt(40) - p0, 11025 + 1);
    EXPECT_EQ(firstAt(10), INT32_MIN);
    feed({0xB1, 7, 20}, 400);
    plat::midi::PumpInput();
    mixer::TransportStop(vip);
    tick();
    EXPECT_EQ(firstAt(20) - p0, 17640 + 1) << "taken over at the stop";
}

// "Extract Controller Curves from MIDI file": the object's volume and pan changes become curves
// of its track at their positions (a second extraction replaces them), the object drops its own
// control changes, and playing, the curves send them: each once.
TEST_F(ProgramControllerCurveTest, ExtractedCurvesPlayTheObjectsControlChanges) {
    const std::string mid = dir_ + "song.mid";
    apptest::WriteAll(mid, SongFile());
    Start(2, 0, false);
    ProjektInfo* vip = NewVip(2, 3 * kRate, 2);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
    ASSERT_NE(song, nullptr);
    SetCurrentTrack(vip, 0, -1, 1);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    svc::editui::InsertProjectAsObject(song, vip, 48);
    SampleInfo* track = TrackAt(vip, 0);
    track->si_MidiPlayDevice = 1;
    ASSERT_FALSE(ListIsEmpty(&track->si_PlayList));
    PlayListEntry* o = FromNode<PlayListEntry>(track->si_PlayList.lh_Head);
    using Points = std::vector<std::pair<int32_t, int32_t>>;
    const auto points = [&](int32_t e) {
        Points out;
        for (ListNode* n = ListFirst(&track->si_RubberBands[e].rb_Points); n; n = ListNext(n))
            out.emplace_back(FromNode<RubberListEntry>(n)->rle_Position, FromNode<RubberListEntry>(n)->rle_Value);
        return out;
    };
    for (int32_t pass = 0; pass < 2; ++pass) {
        svc::midiui::ExtractControllerCurves(vip, o, 0);
        EXPECT_EQ(points(2), (Points{{0, (0x64 - 64) * 512}})) << pass;
        EXPECT_EQ(points(3), (Points{{kRate * 4 / 10, (0x20 - 64) * 512}})) << pass;
    }
    EXPECT_EQ(track->si_RubberBands[2].rb_Controller, 7);
    EXPECT_EQ(track->si_RubberBands[2].rb_Channel, 1);
    EXPECT_EQ(track->si_RubberBands[3].rb_Controller, 10);
    EXPECT_EQ(track->si_RubberBands[3].rb_Channel, 2);
    EXPECT_TRUE(o->ple_Byte1 & 4) << "the object drops its control changes";

    start_ = plat::midi::NowNs();
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    std::vector<Bytes> controls;
    for (int32_t b = 0; b < 40 && PlaybackRunning; ++b) {
        plat::VirtualStep(kDeviceFrames);
        ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
        plat::midi::StepClock(30000);
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
        ui::PumpPendingMessages();
        for (const auto& m : Take(1))
            if ((m.second[0] & 0xF0) == 0xB0) controls.push_back(m.second);
    }
    mixer::TransportStop(vip);
    EXPECT_EQ(controls, (std::vector<Bytes>{{0xB0, 0x07, 0x64}, {0xB1, 0x0A, 0x20}}));
}

// Learn on a track whose input cannot be opened says so and learns nothing.
TEST_F(ProgramControllerCurveTest, LearnOnAnInputThatCannotOpenSaysSo) {
    Start(2, 0, false);
    ProjektInfo* vip = VipWithMidiTrack(false);
    ASSERT_NE(vip, nullptr);
    TrackAt(vip, 1)->si_MidiRecordDevice = 7;  // no such input
    bool seen = false;
    ui::test::OnNextModalDialog([&](HWND d) {
        seen = true;
        dlgtest::Click(d, 600);
        EXPECT_EQ(user_.texts, (std::vector<std::string>{
                                  "Cannot open MIDI device:   \n\nThe device is probably used by another application."}));
        ui::SendMessage(d, WM_TIMER, 1, 0);
        EXPECT_EQ(dlgtest::Selected(d, 34500), 0);
        dlgtest::Click(d, IDCANCEL);
    });
    EXPECT_EQ(svc::effectsui::RunControllerDialog(vip, 1), 0);
    ui::test::OnNextModalDialog(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_EQ(TrackAt(vip, 1)->si_RubberBands[2].rb_Controller, -1);
}

// A MIDI track's level meter shows its note-ons' velocities as they are heard: nothing before
// the first note (80 at 100 ms), 80 x 256 once the output has played past it, the louder
// second note (96 at 600 ms) raises the held peak to 96 x 256.
TEST_F(ProgramControllerCurveTest, AMidiTracksMeterShowsTheVelocitiesAsTheyAreHeard) {
    const std::string mid = dir_ + "song.mid";
    apptest::WriteAll(mid, SongFile());
    Start(2, 0, false);
    ProjektInfo* vip = NewVip(2, 3 * kRate, 2);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
    ASSERT_NE(song, nullptr);
    SetCurrentTrack(vip, 0, -1, 1);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    svc::editui::InsertProjectAsObject(song, vip, 48);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_FALSE(ListIsEmpty(&track->si_PlayList));
    track->si_MidiPlayDevice = 1;
    ui::PumpPendingMessages();
    ASSERT_TRUE(track->si_Meters[0].tm_Flags & 0x2) << "the track shows its meter";
    mixer::TransportStartPlay(vip);
    ASSERT_EQ(PlaybackRunning, 1);
    int32_t played = 0;
    const auto playTo = [&](int32_t frames) {
        while (played < frames) {
            plat::VirtualStep(kDeviceFrames);
            ASSERT_TRUE(WaitPlaybackThreadIdle(10000));
            played += kDeviceFrames;
            plat::midi::StepClock(uint32_t(int64_t(kDeviceFrames) * 1000000 / kRate));
            ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
            ui::PumpPendingMessages();
        }
    };
    // The held peak is the highest segment the level reaches.
    const auto hold = [&](int32_t level) {
        int32_t h = 0;
        for (const MeterSegment& g : track->si_Meters[0].tm_Segments)
            if (g.mg_Threshold <= level) h = std::max(h, g.mg_Threshold);
        return h;
    };
    ASSERT_NE(hold(0x50 * 256), hold(0x60 * 256));
    playTo(2 * kDeviceFrames);
    EXPECT_EQ(track->si_Meters[0].tm_PeakHold, 0) << "before the first note";
    playTo(kRate / 2);
    EXPECT_EQ(track->si_Meters[0].tm_PeakHold, hold(0x50 * 256));
    EXPECT_EQ(track->si_Meters[1].tm_PeakHold, hold(0x50 * 256)) << "both sides";
    playTo(kRate);
    EXPECT_EQ(track->si_Meters[0].tm_PeakHold, hold(0x60 * 256));
    EXPECT_EQ(TrackAt(vip, 1)->si_Meters[0].tm_PeakHold, 0) << "the other track";
    mixer::TransportStop(vip);
}

// A VIP's MIDI object is drawn as its notes: each note a bar in its velocity's colour across
// its time, the higher pitch above; the object's channel mask leaves the other channel out.
TEST_F(ProgramControllerCurveTest, MidiObjectsShowTheirNotes) {
    const std::string mid = dir_ + "song.mid";
    apptest::WriteAll(mid, SongFile());
    Start(2, 0, false);
    ProjektInfo* vip = NewVip(2, 3 * kRate, 2);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
    ASSERT_NE(song, nullptr);
    SetCurrentTrack(vip, 0, -1, 1);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    svc::editui::InsertProjectAsObject(song, vip, 48);
    SampleInfo* track = TrackAt(vip, 0);
    ASSERT_FALSE(ListIsEmpty(&track->si_PlayList));
    PlayListEntry* o = FromNode<PlayListEntry>(track->si_PlayList.lh_Head);
    CKor4View* view = apptest::ViewOf(DocOf(vip));
    ASSERT_NE(view, nullptr);
    SetVisibleRange(vip, 0, 2 * kRate);
    const PaneView* pv = &track->si_Panes[0];
    const auto rowsOf = [&](int32_t ms, COLORREF colour) {
        view->InvalidateRect(nullptr, false);
        view->UpdateWindow();
        ui::PumpPendingMessages();
        ui::DC* dc = ui::GetDC(view->Handle());
        const int x = SamplePosToPixel(pv, int32_t(int64_t(ms) * kRate / 1000));
        std::vector<int> rows;
        for (int y = pv->pv_Top; y < pv->pv_Top + pv->pv_Height; ++y)
            if (ui::GetPixel(dc, x, y) == colour) rows.push_back(y);
        ui::ReleaseDC(view->Handle(), dc);
        return rows;
    };
    const COLORREF soft = VelocityColors[0x50], loud = VelocityColors[0x60];
    const std::vector<int> first = rowsOf(200, soft), second = rowsOf(1000, loud);
    ASSERT_EQ(first.size(), 2u) << "a bar two pixels high";
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[1], first[0] + 1);
    EXPECT_LT(second[0], first[0]) << "note 64 above note 60";
    EXPECT_TRUE(rowsOf(450, soft).empty()) << "between the notes";
    dlgtest::Png(view->Handle(), "midi_object_notes.png");
    // Shown from 200 to 1200 ms: the first note began before the range, so its velocity is not
    // known (black, from the left edge); the second still sounds at the right edge.
    SetVisibleRange(vip, kRate / 5, kRate * 6 / 5);
    const std::vector<int> black = rowsOf(250, RGB(0, 0, 0));
    EXPECT_NE(std::find(black.begin(), black.end(), first[0]), black.end());
    EXPECT_TRUE(rowsOf(250, soft).empty());
    EXPECT_EQ(rowsOf(1195, loud), second);
    SetVisibleRange(vip, 0, 2 * kRate);
    o->ple_Short1 = 0x1;  // channel 1 only
    EXPECT_TRUE(rowsOf(1000, loud).empty()) << "the second channel is masked";
    EXPECT_EQ(rowsOf(200, soft), first);
}

}  // namespace
extern char** environ;
namespace {

// The built korstudio as a process of its own on the run's runtime folder: a wave file on its
// command line, its own settings folder, the offscreen display, no JACK server started, and a
// serial MIDI port (a pseudo-terminal's slave) as the input of MMC receive. Its output goes to
// a file beside its settings, shown when a case fails.
class PartnerProcess {
public:
    ~PartnerProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Start(const std::string& dir, const std::string& wav, const std::string& line) {
        const char* exe = std::getenv("KOR_KORSTUDIO");  // set by the test entries
        if (!exe || !*exe) return false;
        const std::string config = dir + "config/";
        std::filesystem::create_directories(config);
        std::ofstream(config + "KorControlpanel.ini") << "[Serial MIDI]\nPorts=" << line << "\n";
        // MMC receive (0x200 over the default 2) on the first MIDI input, the serial port.
        std::ofstream(config + "korstudio.ini") << "[Factors]\nFlags3=514\n[Sync]\nMMC_MIDI_InputDevice=0\n";
        log_ = dir + "korstudio.log";
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e)
            if (std::strncmp(*e, "KORAVANT_CONFIG_DIR=", 20) && std::strncmp(*e, "KORAVANT_DATA_DIR=", 18) &&
                std::strncmp(*e, "QT_QPA_PLATFORM=", 16))
                env.emplace_back(*e);
        env.push_back("KORAVANT_CONFIG_DIR=" + config);
        env.push_back("KORAVANT_DATA_DIR=" + dir + "data/");
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("JACK_NO_START_SERVER=1");
        std::vector<char*> envp, argv{const_cast<char*>(exe), const_cast<char*>(wav.c_str()), nullptr};
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int e = posix_spawn(&pid_, exe, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (e) pid_ = 0;
        return e == 0;
    }
    int32_t Id() const { return int32_t(pid_); }
    // The end of its session (SIGTERM), then its exit code; -1 when it does not end.
    int32_t End() {
        if (pid_ <= 0 || ::kill(pid_, SIGTERM) != 0) return -1;
        int status = 0;
        const bool ended = kortest::WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) return -1;
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Log() const { return apptest::ReadAll(log_); }

private:
    pid_t pid_ = 0;
    std::string log_;
};

// What a test socket heard: message, code (or kind), value, path and sender of each datagram.
struct Datagram {
    uint16_t message;
    uint32_t code;
    int32_t value;
    std::string path;
    int32_t from;
    bool operator==(const Datagram& o) const {
        return message == o.message && code == o.code && value == o.value && path == o.path && from == o.from;
    }
};
void PrintTo(const Datagram& h, std::ostream* os) {
    *os << "{" << h.message << ", " << h.code << ", " << h.value << ", \"" << h.path << "\" from " << h.from << "}";
}

// Two programs on the partner bus: the one in this process (its VIP current) and a korstudio
// process, which listen to each other once both answered the other's announcement, with the
// test's own socket a third partner of the process (it hears what the process sends).
class ProgramPartnerProcessTest : public ProgramSyncTest {
protected:
    void TearDown() override {
        if (other_.Id() > 0) ADD_FAILURE() << other_.Log();
        ProgramSyncTest::TearDown();
    }
    // Everything the socket holds now.
    static std::vector<Datagram> Drain(plat::PartnerBus& bus) {
        std::vector<Datagram> out;
        std::vector<uint8_t> bytes;
        plat::PartnerPeer from;
        while (bus.Receive(&bytes, 8192, &from)) {
            Datagram h{};
            h.from = from.pid;
            if (DecodePartnerMessage(bytes.data(), uint32_t(bytes.size()), &h.message, &h.code, &h.value, &h.path))
                out.push_back(h);
        }
        return out;
    }
    // Until `count` datagrams arrived (the program's housekeeping runs meanwhile).
    static std::vector<Datagram> Hear(plat::PartnerBus& bus, size_t count) {
        std::vector<Datagram> heard;
        kortest::WaitUntil([&] {
            for (const Datagram& h : Drain(bus)) heard.push_back(h);
            return heard.size() >= count;
        }, Housekeeping);
        return heard;
    }
    static void Send(plat::PartnerBus& from, int32_t to, uint16_t message, uint32_t code, int32_t value,
                     const std::string& path = std::string()) {
        const std::string d = EncodePartnerMessage(message, code, value, path);
        EXPECT_TRUE(from.SendTo(to, d.data(), uint32_t(d.size()))) << code;
    }
    // The answer to a 207 of the test's socket: every datagram sent to the process before has
    // been acted on (it reads its socket in order). What else came is kept in aside_.
    int32_t Query(plat::PartnerBus& from, int32_t to) {
        Send(from, to, kPartnerSync, 207, 0);
        for (;;) {
            const std::vector<Datagram> h = Hear(from, 1);
            if (h.empty()) return -1;
            for (size_t i = 0; i < h.size(); ++i)
                if (h[i].message == kPartnerAnswer && h[i].code == 207 && h[i].from == to) {
                    aside_.insert(aside_.end(), h.begin() + long(i) + 1, h.end());
                    return h[i].value;
                } else {
                    aside_.push_back(h[i]);
                }
        }
    }
    void StartBoth() {
        Start(2, 0, false);
        vip_ = VipWithMidiTrack(true);
        ASSERT_NE(vip_, nullptr);
        ASSERT_TRUE(line_.Ok());
        ASSERT_TRUE(test_.Open(616161));
        otherWav_ = dir_ + "other.wav";
        apptest::WriteStereoWav(otherWav_, 5 * kRate);
        ASSERT_TRUE(other_.Start(dir_ + "process/", otherWav_, line_.SlavePath()));
        // Its announcement reaches both; this program answers it.
        Join(other_, 1);
    }
    // A process started: its announcement reaches everyone, this program answers it, and its
    // answer to the test's socket comes after it took this program's and the other process's.
    void Join(PartnerProcess& process, int32_t partners) {
        const int32_t id = process.Id();
        EXPECT_EQ(Hear(test_, 1), (std::vector<Datagram>{{kPartnerOpen, 1, id, "", id}}));
        ASSERT_TRUE(kortest::WaitUntil([&] { return PartnerCount() == partners; }, Housekeeping));
        Send(test_, id, kPartnerOpen, 1, 616161);
        ASSERT_EQ(Hear(test_, 1), (std::vector<Datagram>{{kPartnerOpen, 1, id, "", id}}));
        // The first process answered the newcomer before this query; the newcomer took it.
        if (partners > 1) {
            EXPECT_EQ(Query(test_, other_.Id()), 0);
            EXPECT_EQ(Query(test_, id), 0);
        }
    }
    // MMC to a process's serial input (device 127), command bytes after 06.
    static void Mmc(kortest::PtyMaster& line, std::initializer_list<uint8_t> command) {
        std::vector<uint8_t> b{0xF0, 0x7F, 0x7F, 0x06};
        b.insert(b.end(), command);
        b.push_back(0xF7);
        ASSERT_TRUE(line.Write(b));
    }
    ProjektInfo* vip_ = nullptr;
    kortest::PtyMaster line_;
    plat::PartnerBus test_;
    PartnerProcess other_;
    std::string otherWav_;
    std::vector<Datagram> aside_;
};

// This program's cursor moved by "to Range End" goes to the process (100). A second process
// joins; MMC play on the first preloads and starts all at the position it followed (101, 102),
// MMC stop stops all (103) and places all cursors where it stopped (100): this program follows
// each, from the position it was told, as started by the partner, and the second process shows
// it followed when MMC play and stop on it lead the others from its cursor. A file the test's socket asks the first process to
// open (300) opens there; at the end of its session the process announces both projects
// closed (302) and leaves, and this program takes it off its list.
TEST_F(ProgramPartnerProcessTest, TwoProgramProcessesFollowEachOthersPositionTransportAndFiles) {
    StartBoth();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t first = other_.Id();
    SetMarkedRange(vip_, kRate / 2, kRate * 3 / 2);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33025, 0), 0);
    ASSERT_EQ(vip_->pi_RangeInfo.ri_Left, kRate * 3 / 2) << "to Range End";
    SetMarkedRange(vip_, 0, 0);  // the partner's start must bring the cursor back
    EXPECT_EQ(Query(test_, first), 0) << "nothing prepared";
    EXPECT_TRUE(aside_.empty()) << "the position followed is not echoed";

    kortest::PtyMaster line2;
    ASSERT_TRUE(line2.Ok());
    PartnerProcess second;
    apptest::WriteStereoWav(dir_ + "second.wav", 5 * kRate);
    ASSERT_TRUE(second.Start(dir_ + "second/", dir_ + "second.wav", line2.SlavePath()));
    Join(second, 2);
    ASSERT_FALSE(HasFatalFailure()) << second.Log();
    const int32_t next = second.Id();

    Mmc(line_, {0x02});
    EXPECT_EQ(Hear(test_, 2), (std::vector<Datagram>{{kPartnerSync, 101, 1500, "", first}, {kPartnerSync, 102, 0, "", first}}))
        << "preloaded and started at the position it followed";
    ASSERT_TRUE(kortest::WaitUntil([] { return PlaybackRunning == 1; }, Housekeeping));
    EXPECT_TRUE(PartnerStarted());
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, kRate * 3 / 2);
    // It stops where it played, and that cursor goes out too (100); everyone follows it.
    Mmc(line_, {0x01});
    const std::vector<Datagram> stop = Hear(test_, 2);
    ASSERT_EQ(stop.size(), 2u);
    EXPECT_EQ(stop[0], (Datagram{kPartnerSync, 103, 0, "", first}));
    EXPECT_EQ(stop[1].code, 100u);
    EXPECT_EQ(stop[1].from, first);
    EXPECT_GE(stop[1].value, 1500) << "where it stopped";
    ASSERT_TRUE(kortest::WaitUntil([] { return PlaybackRunning == 0 && !AnyUnitOpen(); }, Housekeeping));
    EXPECT_EQ(Query(test_, next), 0) << "the second took the stop";
    // The 100 may come a tick after the stop it follows.
    const int32_t stoppedAt = int32_t(std::llround(stop[1].value * (kRate / 1000.0)));
    EXPECT_TRUE(kortest::WaitUntil([&] { return vip_->pi_RangeInfo.ri_Left == stoppedAt; }, Housekeeping))
        << vip_->pi_RangeInfo.ri_Left << " instead of " << stoppedAt;

    // The second leads from where the first stopped; it would not start while playing.
    SetMarkedRange(vip_, 0, 0);
    Mmc(line2, {0x02});
    const std::vector<Datagram> lead = Hear(test_, 2);
    ASSERT_EQ(lead.size(), 2u);
    EXPECT_EQ(lead[0].code, 101u);
    EXPECT_EQ(lead[0].from, next);
    EXPECT_LE(std::abs(lead[0].value - stop[1].value), 1) << "the position it followed, in whole ms";
    EXPECT_EQ(lead[1], (Datagram{kPartnerSync, 102, 0, "", next}));
    ASSERT_TRUE(kortest::WaitUntil([] { return PlaybackRunning == 1; }, Housekeeping));
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, int32_t(std::llround(lead[0].value * (kRate / 1000.0))));
    Mmc(line2, {0x01});
    const std::vector<Datagram> stop2 = Hear(test_, 2);
    ASSERT_EQ(stop2.size(), 2u);
    EXPECT_EQ(stop2[0], (Datagram{kPartnerSync, 103, 0, "", next}));
    EXPECT_EQ(stop2[1].code, 100u);
    EXPECT_GE(stop2[1].value, lead[0].value);
    ASSERT_TRUE(kortest::WaitUntil([] { return PlaybackRunning == 0 && !AnyUnitOpen(); }, Housekeeping));
    EXPECT_EQ(Query(test_, first), 0) << "the first followed the second and stopped";
    EXPECT_TRUE(aside_.empty()) << "nothing echoed";
    ASSERT_EQ(second.End(), 0) << second.Log();

    const std::string asked = dir_ + "asked.wav";
    apptest::WriteStereoWav(asked, kRate);
    Send(test_, first, kPartnerSync, 300, 0, asked);
    EXPECT_EQ(Query(test_, first), 0);
    ASSERT_EQ(other_.End(), 0) << other_.Log();
    std::vector<std::string> closed;
    std::vector<Datagram> left;
    for (const Datagram& h : Drain(test_)) aside_.push_back(h);
    for (const Datagram& h : aside_) {
        if (h.message == kPartnerSync && h.code == 302 && h.from == first) closed.push_back(h.path);
        if (h.message == kPartnerClose) left.push_back(h);
    }
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::string>{dir_ + "asked.HDP", dir_ + "other.HDP"}));
    EXPECT_EQ(left, (std::vector<Datagram>{{kPartnerClose, 1, next, "", next}, {kPartnerClose, 1, first, "", first}}));
    ASSERT_TRUE(kortest::WaitUntil([] { return PartnerCount() == 0; }, Housekeeping));
}

// A hostile peer of the same user, announced to both programs, and a stranger that never
// announced itself: datagrams cut, oversized, of another version or message, with a path longer
// than it says or holding a zero, codes out of range or unknown, and codes that ask to open a
// pipe, a device, a folder, a missing file, a file of no known kind or a name too long, each
// acted on before the next (the socket queue holds few). Neither program changes its state:
// this one's range, transport and projects stay, the process still answers (nothing blocked
// on a pipe) with nothing prepared, ends its session with 0, no sanitizer report, and closes
// only its own project.
TEST_F(ProgramPartnerProcessTest, AHostilePeerChangesNeitherProgram) {
    StartBoth();
    ASSERT_FALSE(HasFatalFailure());
    const int32_t self = int32_t(getpid());
    plat::PartnerBus hostile, stranger;
    ASSERT_TRUE(hostile.Open(626262));
    ASSERT_TRUE(stranger.Open(636363));
    Send(hostile, self, kPartnerOpen, 1, 626262);
    Send(hostile, other_.Id(), kPartnerOpen, 1, 626262);
    ASSERT_EQ(Hear(hostile, 2).size(), 2u) << "both answered";
    ASSERT_EQ(PartnerCount(), 2);

    SetMarkedRange(vip_, kRate / 4, kRate / 2);
    const MarkedRange range = vip_->pi_RangeInfo;
    const auto count = [] {
        int32_t n = 0;
        for (ListNode* p = ListFirst(&Global->sb_ProjektList); p; p = ListNext(p)) ++n;
        return n;
    };
    const int32_t projects = count();
    const std::string pipe = dir_ + "pipe.wav", device = dir_ + "zero.wav", folder = dir_ + "folder.wav",
                      kindless = dir_ + "notes.txt", real = dir_ + "asked.wav";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", device);
    std::filesystem::create_directory(folder);
    apptest::WriteAll(kindless, "RIFF");
    apptest::WriteStereoWav(real, kRate);
    const std::string open300 = EncodePartnerMessage(kPartnerSync, 300, 0, real);
    std::string version = open300, message = open300, longer = open300, zero = open300;
    version[4] = 2;
    message[6] = 9;
    longer[16] = char(0xFF);  // says 65535 bytes of path
    zero[kPartnerHeaderBytes + 3] = '\0';
    const std::string oversized = EncodePartnerMessage(kPartnerSync, 300, 0, real) + std::string(70000, 'x');
    const std::string withZero = EncodePartnerMessage(kPartnerSync, 300, 0, real + std::string(1, '\0') + "x");
    const std::vector<std::string> raw = {std::string(), open300.substr(0, 10), "XPRT" + open300.substr(4), version,
                                          message, longer, zero, oversized, withZero};
    struct Code {
        uint32_t code;
        int32_t value;
        std::string path;
    };
    const std::vector<Code> codes = {
        {300, 0, pipe}, {301, 0, pipe}, {306, 0, pipe}, {300, 0, device}, {306, 0, device}, {301, 0, folder},
        {300, 0, dir_ + "none.wav"}, {300, 0, kindless}, {306, 0, kindless}, {300, 0, dir_ + std::string(4000, 'a') + ".wav"},
        {300, 0, ""}, {101, INT32_MAX, ""}, {101, INT32_MIN, ""}, {100, INT32_MIN, ""}, {100, -1, ""},
        {107, INT32_MAX, ""}, {200, 0x1FFFF, ""}, {201, 0x1FFFF, ""}, {110, -1, ""}, {109, INT32_MIN, ""},
        {0, 0, ""}, {999, 1, ""}, {0xFFFFFFFFu, -1, ""}};
    // Each to both programs, the process's answer awaited before the next.
    // Each to the process, whose answer is awaited, then to this program: a process blocked on
    // what it opened ends the case there (this program would block the test itself).
    const auto both = [&](plat::PartnerBus& from, const std::string& d) {
        EXPECT_TRUE(from.SendTo(other_.Id(), d.data(), uint32_t(d.size())));
        if (Query(test_, other_.Id()) != 0) return false;
        EXPECT_TRUE(from.SendTo(self, d.data(), uint32_t(d.size())));
        Housekeeping();
        return true;
    };
    std::vector<std::string> all = raw;
    for (const Code& c : codes) all.push_back(EncodePartnerMessage(kPartnerSync, c.code, c.value, c.path));
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_TRUE(both(hostile, all[i])) << "answered, nothing prepared, after datagram " << i;
    ASSERT_TRUE(both(stranger, open300));
    ASSERT_TRUE(both(stranger, EncodePartnerMessage(kPartnerSync, 102, 0, std::string())));

    EXPECT_EQ(vip_->pi_RangeInfo.ri_Left, range.ri_Left);
    EXPECT_EQ(vip_->pi_RangeInfo.ri_Right, range.ri_Right);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(PreparingPlayback, 0);
    EXPECT_EQ(RecordingRunning, 0);
    EXPECT_EQ(count(), projects) << "nothing opened here";
    EXPECT_EQ(GetActiveProject(), vip_);
    EXPECT_EQ(PartnerCount(), 2);
    ASSERT_EQ(other_.End(), 0);
    EXPECT_EQ(other_.Log().find("runtime error"), std::string::npos) << other_.Log();
    std::vector<std::string> closed;
    for (const Datagram& h : Drain(test_)) aside_.push_back(h);
    for (const Datagram& h : aside_)
        if (h.message == kPartnerSync && h.code == 302) closed.push_back(h.path);
    EXPECT_EQ(closed, std::vector<std::string>{dir_ + "other.HDP"}) << "nothing opened there";
}

}  // namespace
