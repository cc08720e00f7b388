// The Track, Playback and Recording menus of a virtual project window in the running program:
// track navigation, heights, states and "Add several Tracks" through the menu bar; the cut
// preview heard on the stepped virtual device and stopped by F4; only the selected objects
// played; the recording modes and punch markers. Pictures are kept as artifacts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ProgramVipFixture.h"
#include "app/doc/DocTrackCommands.h"
#include "app/frame/MainFrame.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/Requesters.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "engine/devices/EngineState.h"
#include "edit/ObjectCommands.h"
#include "engine/playback/PlayThread.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/base/Thread.h"
#include "platform/ui/Loop.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Png.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/TestInput.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/TrackLayoutDrag.h"
#include "view/TrackView.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 1024;

uint32_t g_now = 0;

using apptest::ObjectAt;
using apptest::UndoCopies;

class ProgramTrackCommandTest : public apptest::ProgramVipFixture {
protected:
    void SetUp() override {
        ProgramVipFixture::SetUp();
        TrackCommandClock.TickCount = [] { return g_now; };
    }
    void TearDown() override {
        TrackCommandClock.TickCount = nullptr;
        ProgramVipFixture::TearDown();
        plat::VirtualSetWaveDevices(nullptr, 0);
    }
    void Key(UINT vk, uint32_t keys = 0) {
        view_->SetFocus();
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, true, keys));
        ASSERT_TRUE(ui::test::SendKey(view_->Handle(), vk, false, keys));
        Pump();
    }
    // Played on the stepped virtual device, which keeps what it plays.
    void OpenVip(const std::string& tracks) {
        ProgramVipFixture::OpenVip(tracks);
        if (HasFatalFailure()) return;
        ASSERT_NE(view_, nullptr);
    }
    void UseDevice() override { UseSteppedDevice(); }
    void UseSteppedDevice() {
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::IniWriteString(ini_.c_str(), "Setup", "NoPlayStartStopFades", "1");
        plat::IniWriteString(ini_.c_str(), "Factors", "StudioBuffer", std::to_string(kFrames).c_str());
        plat::IniWriteString(ini_.c_str(), "Factors", "BufferNumber", "4");
        device_.vd_KeepOutput = 1;
        device_.vd_Stepped = 1;
        plat::VirtualSetWaveDevices(&device_, 1);
    }
    // Device buffers stepped while playback runs; what the device played (16-bit frames).
    std::vector<int16_t> Step(int32_t buffers) {
        for (int32_t b = 0; b < buffers && PlaybackRunning; ++b) {
            plat::VirtualStep(kFrames);
            if (!WaitPlaybackThreadIdle(10000)) break;
            Pump();
        }
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        std::vector<int16_t> out(bytes.size() / 2);
        if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * 2);
        return out;
    }
    void Range(int32_t a, int32_t b) { SetMarkedRange(pi_, a, b); }
    // "Add several Tracks" answered with the typed number.
    void AddSeveral(const char* number) {
        ui::test::OnNextModalDialog([number](HWND dlg) {
            HWND edit = ui::GetDlgItem(dlg, controls::kNumberEditId);
            ui::SetWindowText(edit, number);
            ui::PostMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        Menu(33633);
    }
    plat::VirtualDeviceConfig device_{};
};

constexpr const char* kFourTracks =
    "Track 1 \"A\"\n1 1 0 60000 0 60000\nTrack 2 \"B\"\n1 2 0 60000 0 60000\n"
    "Track 3 \"C\"\n1 1 0 60000 0 60000\nTrack 4 \"D\"\n1 2 0 60000 0 60000\n";

// Navigation stops at the ends; the heights follow the current track; mute, solo and lock
// switch the current track (mute one undo step); "Add several Tracks" adds 1 to 99 only.
TEST_F(ProgramTrackCommandTest, TrackMenuNavigatesResizesSwitchesAndAddsTracks) {
    OpenVip(kFourTracks);
    ASSERT_EQ(TrackCount(pi_), 4);
    SetCurrentTrack(pi_, 0, 0, 1);
    EXPECT_FALSE(Update(33829).enabled) << "no track before the first";
    Menu(33828);
    Menu(33828);
    EXPECT_EQ(GetCurrentTrack(pi_), 2);
    Menu(33829);
    EXPECT_EQ(GetCurrentTrack(pi_), 1);
    SetCurrentTrack(pi_, 3, 0, 1);
    EXPECT_FALSE(Update(33828).enabled) << "no track after the last";

    Menu(33748);
    EXPECT_TRUE(IsTrackMinimized(pi_, 3));
    EXPECT_TRUE(Update(33748).checked);
    Menu(33750);
    for (int32_t t = 0; t < 4; ++t) EXPECT_EQ(IsTrackMinimized(pi_, t), t != 3) << t;
    Picture("trackcmd_maximize.png");
    Menu(33751);
    for (int32_t t = 0; t < 4; ++t) EXPECT_FALSE(IsTrackMinimized(pi_, t)) << t;

    SampleInfo* current = TrackAt(pi_, 3);
    const int32_t copies = UndoCopies(pi_);
    Menu(33819);
    EXPECT_EQ(current->si_Flags & 0x1, 0x1u);
    EXPECT_TRUE(Update(33819).checked);
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    Menu(33819);
    EXPECT_EQ(current->si_Flags & 0x1, 0u);
    Menu(33820);
    EXPECT_EQ(current->si_Flags & 0x4, 0x4u);
    EXPECT_TRUE(Update(33820).checked);
    Menu(33818);
    EXPECT_EQ(current->si_Flags & 0x40, 0x40u);
    EXPECT_TRUE(Update(33818).checked);

    AddSeveral("0");
    EXPECT_EQ(TrackCount(pi_), 4);
    AddSeveral("100");
    EXPECT_EQ(TrackCount(pi_), 4);
    AddSeveral("99");
    EXPECT_EQ(TrackCount(pi_), 103);
    Picture("trackcmd_added.png");
}

// "MIDI Record" arms an unarmed audio track for MIDI, leaving the audio track on its input
// armed; "Audio Record" arms it for audio again, which disarms that track; choosing the kind
// a track has already changes nothing.
TEST_F(ProgramTrackCommandTest, RecordTypeSwitchesTheKindAndArmsForIt) {
    OpenVip(kFourTracks);
    constexpr uint32_t kAudioArmed = 0x100, kMidiArmed = 0x10000000;
    SampleInfo *current = TrackAt(pi_, 0), *other = TrackAt(pi_, 1);
    for (SampleInfo* si : {current, other}) {
        si->si_TrackSettings[kTsRecordDeviceSlot] = 0;
        si->si_TrackSettings[kTsRecordChannels] = kChStereo;
    }
    current->si_Flags &= ~(kAudioArmed | kMidiArmed);
    other->si_Flags |= kAudioArmed;
    SetCurrentTrack(pi_, 0, 0, 1);
    EXPECT_TRUE(Update(33531).checked);
    EXPECT_FALSE(Update(33532).checked);

    Menu(33532);
    EXPECT_EQ(current->si_Flags & (kAudioArmed | kMidiArmed), kMidiArmed);
    EXPECT_NE(current->si_MidiSettings[0], 0);
    EXPECT_TRUE(Update(33532).checked);
    EXPECT_FALSE(Update(33531).checked);
    EXPECT_EQ(other->si_Flags & kAudioArmed, kAudioArmed) << "a MIDI track takes no audio input";
    Picture("trackcmd_midi_record.png");

    Menu(33531);
    EXPECT_EQ(current->si_Flags & (kAudioArmed | kMidiArmed), kAudioArmed);
    EXPECT_EQ(current->si_MidiSettings[0], 0);
    EXPECT_TRUE(Update(33531).checked);
    EXPECT_EQ(other->si_Flags & kAudioArmed, 0u) << "the same input and channels";

    current->si_Flags &= ~kAudioArmed;
    Menu(33531);
    EXPECT_EQ(current->si_Flags & (kAudioArmed | kMidiArmed), 0u) << "already an audio track";
}

// F4 plays over the cut (heard on the device) and, pressed while playing, stops; "Play only
// selected objects" leaves the others silent for that playback only.
TEST_F(ProgramTrackCommandTest, CutPreviewIsHeardAndF4StopsIt) {
    OpenVip("Track 1 \"A\"\n1 1 0 100000 0 100000\nTrack 2 \"B\"\n1 2 0 100000 0 100000\n");
    Range(40000, 50000);
    plat::VirtualTakeOutput(0);
    Key(VK_F4);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(ProjectPlayMode(pi_), 0x800);
    const std::vector<int16_t> heard = Step(3);
    int32_t loud = 0;
    for (int16_t v : heard) loud += std::abs(v) > 100;
    EXPECT_GT(loud, 100) << "the preview is heard";
    Key(VK_F4);
    for (int i = 0; i < 20 && PlaybackRunning; ++i) Step(1);
    EXPECT_EQ(PlaybackRunning, 0);

    SampleInfo* second = TrackAt(pi_, 1);
    PlayListEntry* kept = ObjectAt(FirstTrack(pi_), 0);
    ASSERT_TRUE(kept && ObjectAt(second, 0));
    DeselectObjectsInRange(pi_, INT32_MIN, INT32_MAX);
    SetObjectSelected(pi_, kept, 1);
    kept->ple_StartZeit = kept->ple_SourceStart = 20000;
    Range(5000, 5000);  // before the object: the cursor goes to its start
    Menu(33924);
    ASSERT_EQ(PlaybackRunning, 1);
    EXPECT_EQ(pi_->pi_RangeInfo.ri_Left, kept->ple_StartZeit);
    EXPECT_NE(ObjectAt(second, 0)->ple_EditState & 0x4000u, 0u) << "silent while playing";
    EXPECT_EQ(kept->ple_EditState & 0x4000u, 0u);
    Menu(33924);  // stops
    for (int i = 0; i < 20 && PlaybackRunning; ++i) Step(1);
    EXPECT_EQ(PlaybackRunning, 0);
    GetKorMainFrame()->RunHousekeeping(plat::TickCount());
    EXPECT_EQ(ObjectAt(second, 0)->ple_EditState & 0x4000u, 0u) << "every object plays again";
}

// The recording modes through the menu: live input ends punch mode without closing input
// monitoring; playback while recording and record without playback; punch markers set, moved,
// checked (searched once a second) and removed with one undo step.
TEST_F(ProgramTrackCommandTest, RecordingMenuSwitchesModesAndPunchMarkers) {
    OpenVip(kFourTracks);
    Settings.Flags &= ~0x20C;
    PlaySettings.Flags &= ~0x20Cu;
    Menu(33324);
    EXPECT_EQ(Settings.Flags & 0x4, 0x4);
    EXPECT_EQ(PlaySettings.Flags & 0x4, 0x4u) << "the recorder's copy follows";
    EXPECT_NE(RecordRuntimeBits & kRtMonitoring, 0u);
    EXPECT_TRUE(Update(33324).checked);
    Menu(33398);
    EXPECT_EQ(Settings.Flags & 0xC, 0x8);
    EXPECT_NE(RecordRuntimeBits & kRtMonitoring, 0u) << "input monitoring stays open";
    EXPECT_TRUE(Update(33398).checked);
    EXPECT_FALSE(Update(33324).checked);
    Menu(39695);
    EXPECT_EQ(Settings.Flags & 0x208, 0x200);
    EXPECT_TRUE(Update(39695).checked);
    EXPECT_FALSE(Update(39718).checked);
    Menu(39718);
    EXPECT_EQ(Settings.Flags & 0x20C, 0);
    EXPECT_TRUE(Update(39718).checked);

    g_now = 10000;
    const int32_t markers = pi_->pi_Markers;
    EXPECT_FALSE(Update(33326).checked);
    Range(1000, 1000);
    Menu(33326);
    Range(2000, 2000);
    Menu(33326);
    Range(5000, 5000);
    Menu(33327);
    EXPECT_EQ(FindPunchMarker(pi_, kMarkerPunchIn), 2000) << "one punch-in marker, moved";
    EXPECT_EQ(FindPunchMarker(pi_, kMarkerPunchOut), 5000);
    EXPECT_FALSE(Update(33326).checked) << "searched again only after a second";
    g_now += 1000;
    EXPECT_TRUE(Update(33326).checked);
    EXPECT_TRUE(Update(33327).checked);
    Range(7000, 8000);  // the additional pair at the range's ends, clear of the punch pair
    Menu(39707);
    Menu(39708);
    EXPECT_EQ(pi_->pi_Markers, markers + 4);
    Picture("trackcmd_punch_markers.png");
    const int32_t copies = UndoCopies(pi_);
    Menu(33328);
    EXPECT_EQ(FindPunchMarker(pi_, kMarkerPunchIn), -1);
    EXPECT_EQ(FindPunchMarker(pi_, kMarkerPunchOut), -1);
    EXPECT_EQ(pi_->pi_Markers, markers + 2) << "the additional ones stay";
    EXPECT_EQ(UndoCopies(pi_), copies + 1);
    Menu(39709);
    EXPECT_EQ(pi_->pi_Markers, markers);
}

}  // namespace
