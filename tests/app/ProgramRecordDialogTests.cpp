// The record dialog in the running program: opened from "Record..." / "Record Options...",
// driven by clicks and typing, recording a ramp from the stepped virtual device into wave
// projects whose files sox reads back.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "AppTestEnv.h"
#include "IndexClip.h"
#include "analysis/AnalyzerWindows.h"
#include "controls/services/AnalyzerService.h"
#include "analysis/LevelWindows.h"
#include "analysis/engine/LevelMeters.h"
#include "analysis/engine/AnalyzerFeeds.h"
#include "analysis/engine/VisuDataManager.h"
#include "app/settings/ProgramSettings.h"
#include "core/services/AnalysisService.h"
#include "engine/devices/EngineState.h"
#include "platform/ui/Png.h"
#include "support/TestPaths.h"
#include "DialogInput.h"
#include "controls/FileDialogs.h"
#include "controls/MessageBoxes.h"
#include "controls/Requesters.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "core/RecordWords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/RecordParts.h"
#include "edit/TrackProperties.h"
#include "core/services/SyncService.h"
#include "core/services/SettingsService.h"
#include "engine/devices/RecordUnit.h"
#include "mixer/console/TransportActions.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/JackServer.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Loop.h"
#include "record/RecordControl.h"
#include "record/InputMonitoring.h"
#include "record/RecordFixture.h"
#include "record/RecordState.h"
#include "core/GlobalLink.h"
#include "ui/media/MediaLinkDialog.h"
#include "ui/media/VideoLink.h"
#include "ui/record/RecordDialog.h"
#include "ui/record/RecordDialogRules.h"
#include "support/WaitUntil.h"

namespace {

using namespace dlgtest;
constexpr UINT kCmdRecordDialog = 32903;
constexpr int32_t kBuf = 4096;

class ProgramRecordDialogTest : public apptest::ProgramFixture {
protected:
    // playDevice: a second device, the user's play device, keeps what it plays.
    void StartWithRamp(int32_t rate = 44100, bool playDevice = false) {
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::IniWriteString(ini_.c_str(), "Factors", "RecordTransferBuffer", std::to_string(kBuf).c_str());
        plat::IniWriteString(ini_.c_str(), "Factors", "RecordBufferNumber", "4");
        plat::VirtualDeviceConfig c[2];
        c[0].vd_KeepOutput = 0;
        c[0].vd_Stepped = 1;
        c[0].vd_Rate = rate;
        c[0].vd_Generator = rectest::RampGenerator;
        c[1] = c[0];
        c[1].vd_KeepOutput = 1;
        c[1].vd_Generator = nullptr;
        std::snprintf(c[1].vd_Name, sizeof c[1].vd_Name, "Play Device");
        if (playDevice) plat::IniWriteString(ini_.c_str(), "Special", "PlayDevice", "1");
        plat::VirtualSetWaveDevices(c, playDevice ? 2 : 1);
        Start();
    }
    // The command from its menu item; fn drives the dialog.
    bool RunDialog(const std::function<void(HWND)>& fn) {
        bool seen = false;
        ui::test::OnNextModalDialog([&](HWND dlg) {
            seen = true;
            fn(dlg);
            if (ui::IsWindow(dlg)) Click(dlg, IDOK);
        });
        const bool chosen = ui::test::ChooseMenuBarItem(GetKorMainFrame()->Handle(), kCmdRecordDialog);
        ui::test::OnNextModalDialog(nullptr);
        return chosen && seen;
    }
    // The "Recording finished" question that follows a stop keeps the takes.
    static void KeepOnStop() {
        ui::test::OnNextModalDialog([](HWND keep) { Click(keep, 1); });
    }
    // n device buffers through the program's own housekeeping.
    static void Step(int32_t n) {
        RecordUnit* u = &RecordUnits[0];
        for (int32_t i = 0; i < n; ++i) {
            const int32_t want = u->ru_NextSequence;
            plat::VirtualStep(kBuf);
            ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }))
                << "buffer " << i;
        }
    }
    // Typed into an edit, which the user then leaves.
    static void Enter(HWND dlg, int32_t id, const char* text) {
        ui::SetFocus(ui::GetDlgItem(dlg, id));
        ASSERT_TRUE(ui::test::TypeText(ui::GetDlgItem(dlg, id), text)) << id;
        ui::SetFocus(ui::GetDlgItem(dlg, id == kRdRateEdit ? kRdLength : kRdRateEdit));
        ui::PumpPendingMessages();
    }
    // The dialog's timer has shown the text.
    static void ExpectText(HWND dlg, int32_t id, const std::string& text) {
        EXPECT_TRUE(kortest::WaitUntil([&] { return Text(dlg, id) == text; }, [] { ui::PumpPendingMessages(); }))
            << id << ": " << Text(dlg, id) << " instead of " << text;
    }
    // The name button's file dialog answered with a folder and name.
    void ChooseName(HWND dlg, const std::string& name) {
        ui::test::OnNextModalDialog([&](HWND files) {
            Type(files, controls::kFileFolderId, dir_.c_str());
            Type(files, controls::kFileNameId, name.c_str());
            Click(files, IDOK);
        });
        Click(dlg, kRdRecordName);
    }
    // The input: left a square wave at half of full scale, right one at an eighth. With
    // secondRate a second device follows that opens at that rate only.
    void StartWithSquares(int32_t secondRate = 0) {
        plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
        plat::IniWriteString(ini_.c_str(), "Factors", "RecordTransferBuffer", std::to_string(kBuf).c_str());
        plat::IniWriteString(ini_.c_str(), "Factors", "RecordBufferNumber", "4");
        plat::VirtualDeviceConfig devices[2];
        plat::VirtualDeviceConfig& c = devices[0];
        c.vd_Stepped = 1;
        c.vd_Rate = 44100;
        c.vd_Generator = [](void*, void* data, int32_t frames, int32_t channels, int32_t bits, int32_t, int64_t pos) {
            auto* p = static_cast<uint8_t*>(data);
            for (int32_t f = 0; f < frames; ++f)
                for (int32_t ch = 0; ch < channels; ++ch) {
                    const int32_t v = (((pos + f) / 50) % 2 ? 16384 : -16384) / (ch ? 4 : 1);
                    const int64_t wide = int64_t(v) * (int64_t(1) << (bits - 16));
                    for (int32_t b = 0; b < bits / 8; ++b) *p++ = uint8_t(uint64_t(wide) >> (8 * b));
                }
        };
        devices[1] = c;
        devices[1].vd_Rate = secondRate;
        plat::VirtualSetWaveDevices(devices, secondRate ? 2 : 1);
        Start();
    }
    // A RAM VIP of two stereo tracks, its range at the start.
    ProjektInfo* NewVip() {
        std::snprintf(nameBuf_, sizeof nameBuf_, "song.VIP");
        std::snprintf(folderBuf_, sizeof folderBuf_, "%s", dir_.c_str());
        apptest::NewRamVip(app_, nameBuf_, folderBuf_, 2, 44100 * 10);
        ProjektInfo* vip = GlobalNewProjekt;
        if (vip) vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
        return vip;
    }
    // Track t of the VIP armed, its takes going to <dir><take>.HDP.
    SampleInfo* ArmTrack(ProjektInfo* vip, int32_t t, const char* take) {
        SampleInfo* track = TrackAt(vip, t);
        if (!track) return nullptr;
        std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%s%s.HDP", dir_.c_str(), take);
        track->si_Flags |= kTrackArmed;
        ui::PumpPendingMessages();
        return track;
    }
    // An empty 44.1 kHz HD wave project <dir><name>.HDP, mono or stereo.
    ProjektInfo* NewWaveProject(const char* name, bool stereo) {
        std::snprintf(nameBuf_, sizeof nameBuf_, "%s", name);
        std::snprintf(folderBuf_, sizeof folderBuf_, "%s", dir_.c_str());
        NewProjectParams p = apptest::NewParams(kProjektWave, stereo ? 2 : 1, 0, 2 | kSfWave | (stereo ? kSfStereo : kSfMono),
                                                nameBuf_, folderBuf_);
        return apptest::OpenNewWindow(app_, p);
    }
    char nameBuf_[64] = "", folderBuf_[512] = "";
    std::string Out(const std::string& command) {
        std::string s = rectest::Shell(command);
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }
};

// Without a project: the take goes into the record project named in the dialog. Five buffers,
// two paused, two more, stop: the file holds the ramp without the paused stretch.
TEST_F(ProgramRecordDialogTest, RecordPauseAndStopRecordARampIntoANewWaveProject) {
    StartWithRamp();
    std::string path;
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ChooseName(dlg, "ramp");
        path = Text(dlg, kRdRecordPath);
        EXPECT_EQ(path, dir_ + "ramp.HDP");
        Click(dlg, kRdStereo);
        Click(dlg, kRd16Bit);
        Click(dlg, 111);
        EXPECT_FALSE(Enabled(dlg, kRdStop));
        EXPECT_FALSE(Enabled(dlg, kRdPause));
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning) << "Record did not start";
        EXPECT_TRUE(Enabled(dlg, kRdStop));
        EXPECT_FALSE(Enabled(dlg, kRdFormat)) << "the format stays while recording";
        Step(5);
        Click(dlg, kRdPause);
        EXPECT_TRUE(RecordStateFlags & kRecordStatePaused);
        Step(2);
        Click(dlg, kRdPause);
        Step(2);
        ExpectText(dlg, kRdRecordTime, "00:00:00:16");  // 7 buffers of 4096 at 44.1 kHz: 650 ms
        Png(dlg, "record_dialog_recording.png");
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_FALSE(RecordingRunning);
        EXPECT_FALSE(Enabled(dlg, kRdStop));
    }));
    const std::string wav = dir_ + "ramp.WAV";
    ASSERT_TRUE(std::filesystem::exists(wav)) << wav;
    EXPECT_EQ(Out("soxi -s '" + wav + "'"), std::to_string(7 * kBuf));
    EXPECT_EQ(Out("soxi -c '" + wav + "'"), "2");
    EXPECT_EQ(Out("soxi -r '" + wav + "'"), "44100");
    const std::vector<uint8_t> data = rectest::WavData(wav);
    ASSERT_EQ(data.size(), size_t(7 * kBuf * 4));
    const std::vector<uint8_t> ramp = rectest::ExpectedTake(9 * kBuf, {0, 1}, 16, false);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.begin() + 5 * kBuf * 4, data.begin())) << "before the pause";
    EXPECT_TRUE(std::equal(ramp.begin() + 7 * kBuf * 4, ramp.end(), data.begin() + 5 * kBuf * 4)) << "after it";
}

// A sample file on disk under the record project's name is replaced only after the question:
// Cancel records nothing and keeps it, Overwrite records over it.
TEST_F(ProgramRecordDialogTest, AnOldTakeFileIsReplacedOnlyAfterTheQuestion) {
    StartWithRamp();
    apptest::WriteAll(dir_ + "old.WAV", "not a take");
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ChooseName(dlg, "old");
        std::string question;
        for (int32_t answer : {IDCANCEL, IDOK}) {
            ui::test::OnNextModalDialog([&, answer](HWND box) {
                question = Text(box, controls::kBoxTextId) + Text(box, controls::kReqTextId);
                ui::test::ClickControl(ui::GetDlgItem(box, answer));
            });
            Click(dlg, kRdRecord);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_NE(question.find("already exists"), std::string::npos) << question;
            if (answer == IDCANCEL) {
                EXPECT_FALSE(RecordingRunning);
                EXPECT_EQ(apptest::ReadAll(dir_ + "old.WAV"), "not a take");
            }
        }
        ASSERT_TRUE(RecordingRunning);
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
    }));
    EXPECT_EQ(Out("soxi -s '" + dir_ + "old.WAV'"), std::to_string(kBuf));
}

// "Record Options..." of a wave project records into it: the take continues the project's
// file, and the target is the project's (HD/RAM fixed). A left-only recording of a mono project
// takes the device's left channel; the record length stops it by itself after one second.
TEST_F(ProgramRecordDialogTest, RecordOptionsOfAWaveProjectContinueItAndTheLengthStopsIt) {
    StartWithRamp();
    ProjektInfo* pi = NewWaveProject("song", false);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = FromNode<SampleInfo>(ListFirst(&pi->pi_Tracks));
    ASSERT_TRUE(track && track->si_Extension);
    const std::string wav = track->si_Extension->sie_Path;
    ui::PumpPendingMessages();
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRdRecordPath), std::string(GetProjektFilePath(pi)));
        EXPECT_FALSE(Enabled(dlg, kRdHd));
        EXPECT_FALSE(Enabled(dlg, kRdRam));
        EXPECT_TRUE(Checked(dlg, kRdMono)) << "a mono project records mono";
        Click(dlg, kRdLeft);
        Click(dlg, kRdLengthActive);
        Enter(dlg, kRdLength, "0:00:00");
        ExpectText(dlg, kRdLength, "0:00:01");  // raised to one second
        ExpectText(dlg, kRdRemaining, "00:00:01:00");
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        Step(3);
        ExpectText(dlg, kRdRemaining, "00:00:00:18");  // 1000 - 278 ms
        KeepOnStop();
        // 44100 frames are reached inside the eleventh buffer, which is still written whole.
        RecordUnit* u = &RecordUnits[0];
        for (int32_t i = 0; i < 8 && RecordingRunning; ++i) {
            const int32_t want = u->ru_NextSequence;
            plat::VirtualStep(kBuf);
            ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want || !RecordingRunning; },
                                           [] { ui::PumpPendingMessages(); }));
        }
        EXPECT_FALSE(RecordingRunning);
        EXPECT_TRUE(kortest::WaitUntil([&] { return !Enabled(dlg, kRdStop); }, [] { ui::PumpPendingMessages(); }))
            << "the dialog finished the take";
    }));
    EXPECT_EQ(pi->pi_Length, 11 * kBuf);
    EXPECT_EQ(Out("soxi -s '" + wav + "'"), std::to_string(11 * kBuf));
    const std::vector<uint8_t> data = rectest::WavData(wav);
    ASSERT_EQ(data.size(), size_t(11 * kBuf * 2));
    const std::vector<uint8_t> left = rectest::ExpectedTake(11 * kBuf, {0}, 16, false);
    EXPECT_TRUE(std::equal(left.begin(), left.end(), data.begin()));
}

// Monitoring runs the first unit without writing; Record closes it and Stop brings it back.
TEST_F(ProgramRecordDialogTest, MonitorRunsTheInputWithoutWritingAndMakesWayForRecording) {
    StartWithRamp();
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        // Flags3 0x2 (the default) opens it with the dialog.
        EXPECT_TRUE(Checked(dlg, kRdMonitor));
        EXPECT_EQ(RecordUnits[0].ru_State, kRuRunning);
        Click(dlg, kRdMonitor);
        EXPECT_FALSE(Checked(dlg, kRdMonitor));
        EXPECT_EQ(RecordUnits[0].ru_State, kRuClosed);
        ChooseName(dlg, "mon");
        Click(dlg, kRdMonitor);
        EXPECT_TRUE(Checked(dlg, kRdMonitor));
        EXPECT_EQ(RecordUnits[0].ru_State, kRuRunning);
        Step(2);
        EXPECT_FALSE(std::filesystem::exists(dir_ + "mon.WAV")) << "monitoring writes nothing";
        Click(dlg, kRdRecord);
        EXPECT_FALSE(Checked(dlg, kRdMonitor));
        EXPECT_FALSE(Enabled(dlg, kRdMonitor));
        Step(2);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_TRUE(Checked(dlg, kRdMonitor)) << "monitoring comes back after the recording";
    }));
    EXPECT_EQ(Out("soxi -s '" + dir_ + "mon.WAV'"), std::to_string(2 * kBuf));
}

// The format, rate and target rules as the user meets them.
TEST_F(ProgramRecordDialogTest, FormatRateAndTargetFollowEachOther) {
    StartWithRamp();
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kRdHd);
        Click(dlg, 122);
        EXPECT_EQ(Text(dlg, kRdRateEdit), "96000");
        Choose(dlg, kRdFormat, 1);  // MP3
        EXPECT_EQ(Text(dlg, kRdRateEdit), "44100") << "MP3 records at 44.1 kHz";
        EXPECT_FALSE(Enabled(dlg, kRdRateEdit));
        EXPECT_FALSE(Enabled(dlg, kRd24Bit));
        EXPECT_TRUE(Checked(dlg, kRd16Bit));
        EXPECT_NE(Text(dlg, kRdRecordPath).find(".MP3"), std::string::npos) << Text(dlg, kRdRecordPath);
        Choose(dlg, kRdFormat, 7);  // RAM Wave
        EXPECT_TRUE(Checked(dlg, kRdRam));
        EXPECT_EQ(Text(dlg, kRdSpaceLabel), "RAM space:");
        EXPECT_NE(Text(dlg, kRdRecordPath).find(".RAP"), std::string::npos);
        EXPECT_FALSE(Enabled(dlg, kRd24Bit)) << "no 24-bit RAM takes";
        Choose(dlg, kRdFormat, 0);
        EXPECT_TRUE(Checked(dlg, kRdHd));
        EXPECT_NE(Text(dlg, kRdRecordPath).find(".HDP"), std::string::npos);
        Png(dlg, "record_dialog_formats.png");
        ChooseName(dlg, "timed");
        struct Row {
            const char* typed;
            const char* shown;
            int32_t radio;
        };
        for (const Row& r : {Row{"4000", "5000", 0}, Row{"300000", "192000", 0}, Row{"32000", "32000", 112},
                             Row{"11025", "11025", 0}}) {
            Enter(dlg, kRdRateEdit, r.typed);
            ExpectText(dlg, kRdRateEdit, r.shown);
            for (int32_t id : {113, 112, 111, 110, 121, 122})
                EXPECT_EQ(Checked(dlg, id), id == r.radio) << r.typed << " radio " << id;
        }
        // The timed start armed while idle starts the recording at once, paused until its time.
        Click(dlg, 111);
        Click(dlg, kRdStartActive);
        EXPECT_TRUE(RecordingRunning);
        EXPECT_TRUE(RecordStateFlags & kRecordStatePaused);
        EXPECT_TRUE(Checked(dlg, kRdPause));
        KeepOnStop();
        Click(dlg, kRdStop);
        Click(dlg, kRdStartActive);
    }));
    EXPECT_FALSE(RecordingRunning);
    EXPECT_FALSE(std::filesystem::exists(dir_ + "timed.HDP")) << "nothing recorded, no take left";
}

// A VIP with "Create VIP Object" records its armed track into a take object.
TEST_F(ProgramRecordDialogTest, AVipRecordsItsArmedTrackIntoAnObject) {
    StartWithRamp();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = ArmTrack(vip, 1, "Vox");
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_TRUE(Checked(dlg, kRdCreateVipObject));
        EXPECT_EQ(Text(dlg, kRdTrack), "Track 2");
        EXPECT_EQ(Text(dlg, kRdRecordPath), dir_ + "Vox.HDP") << "the track's take file";
        char title[200] = "";
        ui::GetWindowText(dlg, title, sizeof title);
        EXPECT_STREQ(title, " Record Parameter - 1 track active");
        Click(dlg, kRdRecord);
        ASSERT_EQ(GetRecordingProject(), vip);
        Step(3);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(GetRecordingProject(), nullptr);
    }));
    ListNode* n = ListFirst(&track->si_PlayList);
    ASSERT_NE(n, nullptr);
    const PlayListEntry* o = FromNode<PlayListEntry>(n);
    EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 3 * kBuf);
    EXPECT_EQ(Out("soxi -s '" + dir_ + "Vox.WAV'"), std::to_string(3 * kBuf));
}

// "<<" and ">>" step over a bus folded away with the busses and make the track current; a
// device chosen for one track of a linked pair is the partner's too.
TEST_F(ProgramRecordDialogTest, TrackButtonsSkipHiddenTracksAndAPairSharesItsDevice) {
    plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
    plat::VirtualDeviceConfig c[2];
    for (auto& d : c) d.vd_Stepped = 1, d.vd_KeepOutput = 0;
    plat::VirtualSetWaveDevices(c, 2);
    Start();
    std::snprintf(nameBuf_, sizeof nameBuf_, "song.VIP");
    std::snprintf(folderBuf_, sizeof folderBuf_, "%s", dir_.c_str());
    apptest::NewRamVip(app_, nameBuf_, folderBuf_, 4, 44100 * 10);
    ProjektInfo* vip = GlobalNewProjekt;
    ASSERT_NE(vip, nullptr);
    for (int32_t t : {0, 2, 3}) ASSERT_NE(ArmTrack(vip, t, ("T" + std::to_string(t)).c_str()), nullptr);
    TrackAt(vip, 2)->si_StripGroup.sg_Kind |= 0x2;
    vip->pi_ViewRecord.pvr_Flags |= kPvBussesFolded;
    // Tracks 0 and 1 a linked pair.
    TrackAt(vip, 0)->si_Format |= kSfLeft;
    TrackAt(vip, 1)->si_Format |= kSfRight;
    TrackAt(vip, 0)->si_Flags |= kTrackLinked;
    TrackAt(vip, 1)->si_Flags |= kTrackLinked;
    vip->pi_RangeInfo.ri_StartChannel = 0;
    const int32_t unpaired = TrackAt(vip, 3)->si_TrackSettings[kTsRecordDevice];
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRdTrack), "Track 1");
        EXPECT_FALSE(Enabled(dlg, kRdPrevTrack));
        Click(dlg, kRdNextTrack);
        EXPECT_EQ(Text(dlg, kRdTrack), "Track 4") << "the folded bus is stepped over";
        EXPECT_EQ(vip->pi_ViewRecord.pvr_CurrentTrack, 3) << "and the track is current";
        EXPECT_FALSE(Enabled(dlg, kRdNextTrack));
        Click(dlg, kRdPrevTrack);
        EXPECT_EQ(Text(dlg, kRdTrack), "Track 1");
        EXPECT_EQ(vip->pi_ViewRecord.pvr_CurrentTrack, 0);
        Choose(dlg, kRdDevice, 1);
    }));
    EXPECT_EQ(TrackAt(vip, 0)->si_TrackSettings[kTsRecordDevice], 1);
    EXPECT_EQ(TrackAt(vip, 1)->si_TrackSettings[kTsRecordDevice], 1) << "the linked partner follows";
    EXPECT_EQ(TrackAt(vip, 3)->si_TrackSettings[kTsRecordDevice], unpaired);
}

// Without "Create VIP Object" a VIP's armed track records through the dialog's own unit; with
// "Playback while Recording" the VIP plays from the start of the take until the stop.
TEST_F(ProgramRecordDialogTest, PlaybackWhileRecordingPlaysTheVipAlongTheTake) {
    StartWithRamp();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = ArmTrack(vip, 0, "Play");
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kRdCreateVipObject);
        EXPECT_FALSE(Checked(dlg, kRdCreateVipObject));
        EXPECT_TRUE(Enabled(dlg, kRdPlayWhileRecording));
        if (!Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_TRUE(PlaybackRunning) << "the VIP plays while the take records";
        EXPECT_EQ(GetRecordingProject(), nullptr) << "the dialog's own unit, not the VIP record start";
        Step(3);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_FALSE(RecordingRunning);
        EXPECT_FALSE(PlaybackRunning) << "the stop ends the playback with the take";
        // Without the box the take records alone.
        Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_FALSE(PlaybackRunning);
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
        Click(dlg, kRdCreateVipObject);
    }));
    EXPECT_EQ(Out("soxi -s '" + dir_ + "Play.WAV'"), std::to_string(4 * kBuf));
}

// The transport's stop while the dialog records a VIP with playback ends the playback and the
// VIP's recording; the record button and the controls follow at once, not at the dialog's
// next timer tick.
TEST_F(ProgramRecordDialogTest, TheTransportStopResetsTheRecordButton) {
    StartWithRamp();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Stop"), nullptr);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ASSERT_TRUE(Checked(dlg, kRdCreateVipObject));
        if (!Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        ASSERT_TRUE(PlaybackRunning);
        EXPECT_TRUE(Checked(dlg, kRdRecord));
        EXPECT_TRUE(Enabled(dlg, kRdStop));
        Step(2);
        KeepOnStop();
        mixer::TransportStop(vip);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_FALSE(PlaybackRunning);
        EXPECT_FALSE(RecordingRunning);
        EXPECT_FALSE(Checked(dlg, kRdRecord));
        EXPECT_FALSE(Enabled(dlg, kRdStop));
        EXPECT_TRUE(Enabled(dlg, kRdFormat));
        Click(dlg, kRdPlayWhileRecording);
    }));
}

// A take without playback tells the partner applications: the preload with the take's start in
// milliseconds before the "Preload" box, the start after it, both before the unit runs. With
// playback only the play start tells them (from the range start, once the unit runs).
std::vector<std::string> gPartner;
void Sent(const std::string& what) {
    gPartner.push_back(what + (RecordUnits[0].ru_State == kRuRunning ? " (unit running)" : ""));
}

TEST_F(ProgramRecordDialogTest, ATakeWithoutPlaybackPreloadsAndStartsThePartners) {
    StartWithRamp();
    gPartner.clear();
    svc::sync::Patch().SendPartnerPreload = [](int32_t ms) { Sent("preload " + std::to_string(ms)); };
    svc::sync::Patch().SendPartnerStart = [] { Sent("start"); };
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Partner"), nullptr);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (Checked(dlg, kRdCreateVipObject)) Click(dlg, kRdCreateVipObject);
        if (Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdPreload);
        ui::test::OnNextModalDialog([](HWND box) {
            Sent("preload box");
            Click(box, IDOK);
        });
        Click(dlg, kRdRecord);
        ui::test::OnNextModalDialog(nullptr);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_EQ(gPartner, (std::vector<std::string>{"preload 0", "preload box", "start"}));
        Step(2);
        KeepOnStop();
        Click(dlg, kRdStop);
        Click(dlg, kRdPreload);
        // The next take continues behind the first: 2 x 4096 frames at 44.1 kHz.
        gPartner.clear();
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_EQ(gPartner, (std::vector<std::string>{"preload 185", "start"}));
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
        gPartner.clear();
        Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_TRUE(PlaybackRunning);
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(gPartner, (std::vector<std::string>{"preload 0", "start (unit running)"}));
        Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdCreateVipObject);
    }));
}

// With "Preload" the buffers wait at the device until the "Preload" box is confirmed: on the
// dialog's own path and on the VIP path alike.
TEST_F(ProgramRecordDialogTest, PreloadWaitsForTheUserBeforeTheTakeStarts) {
    StartWithRamp();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Pre"), nullptr);
    for (bool own : {true, false}) {
        ASSERT_TRUE(RunDialog([&](HWND dlg) {
            if (Checked(dlg, kRdCreateVipObject) == own) Click(dlg, kRdCreateVipObject);
            if (!Checked(dlg, kRdPreload)) Click(dlg, kRdPreload);
            int32_t stateWhileAsked = -1;
            std::string text;
            ui::test::OnNextModalDialog([&](HWND box) {
                stateWhileAsked = RecordUnits[0].ru_State;
                char title[64] = "";
                ui::GetWindowText(box, title, sizeof title);
                text = title;
                Click(box, IDOK);
            });
            Click(dlg, kRdRecord);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_EQ(text, "Preload") << own;
            EXPECT_EQ(stateWhileAsked, kRuPreloaded) << own << ": nothing runs before the OK";
            ASSERT_TRUE(RecordingRunning) << own;
            EXPECT_EQ(RecordUnits[0].ru_State, kRuRunning) << own;
            Step(1);
            KeepOnStop();
            Click(dlg, kRdStop);
            Click(dlg, kRdPreload);
            if (own) Click(dlg, kRdCreateVipObject);
        }));
    }
}

// The VIP name button renames the VIP; its folder then becomes the HD folder when asked.
TEST_F(ProgramRecordDialogTest, TheVipNameButtonRenamesTheVip) {
    StartWithRamp();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    const std::string other = dir_ + "other/";
    std::filesystem::create_directories(other);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRdVipName), std::string(GetProjektFilePath(vip)));
        ASSERT_TRUE(Checked(dlg, kRdCreateVipObject));
        EXPECT_TRUE(Enabled(dlg, kRdVipNameButton));
        std::string question;
        ui::test::OnNextModalDialog([&](HWND files) {
            Type(files, controls::kFileFolderId, other.c_str());
            Type(files, controls::kFileNameId, "renamed.VIP");
            ui::test::OnNextModalDialog([&](HWND box) {
                question = Text(box, controls::kBoxTextId) + Text(box, controls::kReqTextId);
                ui::test::ClickControl(ui::GetDlgItem(box, IDOK));
            });
            Click(files, IDOK);
        });
        Click(dlg, kRdVipNameButton);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(Text(dlg, kRdVipName), other + "renamed.VIP");
        EXPECT_NE(question.find("Change the Directory for HD-Wave Projects?"), std::string::npos) << question;
        // Continue: wave record projects go to the VIP's new folder.
        EXPECT_EQ(Text(dlg, kRdRecordPath).rfind(other, 0), 0u) << Text(dlg, kRdRecordPath);
        Png(dlg, "record_dialog_vip_name.png");
        Click(dlg, kRdCreateVipObject);
        EXPECT_FALSE(Enabled(dlg, kRdVipNameButton));
        Click(dlg, kRdCreateVipObject);
    }));
    EXPECT_EQ(std::string(GetProjektFilePath(vip)), other + "renamed.VIP");
}

// Two armed tracks: the arrows step between them; a compressed format is refused with a message
// and falls back to Wave when Record is pressed.
TEST_F(ProgramRecordDialogTest, CompressedFormatsFallBackToWaveForTwoArmedTracks) {
    StartWithRamp();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    for (int32_t t = 0; t < 2; ++t) {
        SampleInfo* track = TrackAt(vip, t);
        ASSERT_NE(track, nullptr);
        std::snprintf(track->si_TakeName, sizeof track->si_TakeName, "%sT%d.HDP", dir_.c_str(), t);
        track->si_TrackSettings[kTsInputMode] = t == 0 ? kInputLeftOnly : kInputRightOnly;
        track->si_Flags |= kTrackArmed;
    }
    ui::PumpPendingMessages();
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRdTrack), "Track 1");
        EXPECT_TRUE(Checked(dlg, kRdLeft));
        EXPECT_FALSE(Enabled(dlg, kRdPrevTrack));
        Click(dlg, kRdNextTrack);
        EXPECT_EQ(Text(dlg, kRdTrack), "Track 2");
        EXPECT_TRUE(Checked(dlg, kRdRight));
        EXPECT_FALSE(Enabled(dlg, kRdNextTrack));
        std::string box;
        ui::test::OnNextModalDialog([&](HWND b) {
            box = Text(b, controls::kBoxTextId);
            ui::test::ClickControl(ui::GetDlgItem(b, IDOK));
        });
        Choose(dlg, kRdFormat, 6);  // Ogg Vorbis
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(box, "Recording of compressed Audio is available for only one track.");
        Click(dlg, kRdRecord);
        EXPECT_EQ(Selected(dlg, kRdFormat), 0) << "back to Wave";
        EXPECT_EQ(RecordEngine.re_TakeFormatKind, 0);
        ASSERT_EQ(GetRecordingProject(), vip);
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
    }));
    EXPECT_EQ(Out("soxi -s '" + dir_ + "T0M.WAV'"), std::to_string(kBuf));
    EXPECT_EQ(Out("soxi -s '" + dir_ + "T1M.WAV'"), std::to_string(kBuf));
}

// The open wave projects named like the path, whatever its extension.
int32_t OpenProjectsNamed(const std::string& path) {
    int32_t n = 0;
    const std::string stem = path.substr(0, path.rfind('.'));
    for (ListNode* node = ListFirst(&Global->sb_ProjektList); node; node = ListNext(node)) {
        const std::string p = GetProjektFilePath(FromNode<ProjektInfo>(node));
        if (p.substr(0, p.rfind('.')) == stem) ++n;
    }
    return n;
}

// A compressed format records through its exporter straight into its file beside the record
// project: ffprobe reads it with the recorded length, the take is kept without the question,
// and no empty wave project stays behind.
TEST_F(ProgramRecordDialogTest, ACompressedFormatRecordsItsOwnFile) {
    ASSERT_TRUE(rectest::HaveTool("ffprobe")) << "ffprobe (ffmpeg) is needed";
    StartWithRamp();
    struct Case {
        int index;
        const char* name;
        const char* file;
        const char* codec;
    } const cases[] = {{1, "mp", "mp.MP3", "mp3"}, {6, "vorbis", "vorbis.OGG", "vorbis"}, {5, "aiff", "aiff.AIF", "pcm_s16be"}};
    for (const Case& c : cases) {
        bool asked = false;
        ASSERT_TRUE(RunDialog([&](HWND dlg) {
            Choose(dlg, kRdFormat, c.index);
            ChooseName(dlg, c.name);
            EXPECT_EQ(Text(dlg, kRdRecordPath), dir_ + c.file);
            Click(dlg, kRdStereo);
            // Ogg Vorbis asks for its bit rate as the recording starts.
            ui::test::OnNextModalDialog([](HWND bitRate) { Click(bitRate, IDOK); });
            Click(dlg, kRdRecord);
            ui::test::OnNextModalDialog(nullptr);
            ASSERT_TRUE(RecordingRunning) << c.name;
            Step(8);
            ui::test::OnNextModalDialog([&](HWND keep) {
                asked = true;
                Click(keep, 1);
            });
            Click(dlg, kRdStop);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_FALSE(RecordingRunning);
        }));
        const std::string path = dir_ + c.file;
        EXPECT_FALSE(asked) << c.name << ": a compressed take cannot be cut back, it is kept";
        EXPECT_EQ(Out("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + path + "'"),
                  c.codec);
        EXPECT_EQ(Out("ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 '" + path + "'"), "2");
        const double seconds =
            std::atof(Out("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
        EXPECT_NEAR(seconds, 8.0 * kBuf / 44100, 0.06) << c.name;
        EXPECT_EQ(OpenProjectsNamed(path), 0) << c.name << ": no empty wave project left open";
        EXPECT_FALSE(std::filesystem::exists(dir_ + c.name + ".HDP")) << c.name;
        EXPECT_FALSE(std::filesystem::exists(dir_ + c.name + ".WAV")) << c.name;
    }
    // The exact samples of a lossless one.
    const std::string aiff = dir_ + "aiff.AIF";
    const std::string raw = dir_ + "aiff.raw";
    rectest::Shell("sox '" + aiff + "' -t raw -e signed -b 16 -L '" + raw + "'");
    const std::string data = apptest::ReadAll(raw);
    const std::vector<uint8_t> ramp = rectest::ExpectedTake(8 * kBuf, {0, 1}, 16, false);
    ASSERT_EQ(data.size(), ramp.size());
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), reinterpret_cast<const uint8_t*>(data.data())));
}

// "Record Options..." of a wave project with a compressed format: the file goes beside the
// project, which stays open as it was.
TEST_F(ProgramRecordDialogTest, ACompressedTakeOfAWaveProjectGoesBesideIt) {
    ASSERT_TRUE(rectest::HaveTool("ffprobe")) << "ffprobe (ffmpeg) is needed";
    StartWithRamp();
    ProjektInfo* pi = NewWaveProject("wproj", true);
    ASSERT_NE(pi, nullptr);
    ui::PumpPendingMessages();
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Choose(dlg, kRdFormat, 1);  // MP3
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        Step(4);
        Click(dlg, kRdStop);
        EXPECT_FALSE(RecordingRunning);
    }));
    EXPECT_TRUE(IsOpenWaveProjekt(pi)) << "the user's project stays";
    EXPECT_EQ(pi->pi_Length, 0);
    const std::string mp3 = dir_ + "wproj.MP3";
    EXPECT_EQ(Out("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + mp3 + "'"), "mp3");
    const double seconds = std::atof(Out("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + mp3 + "'").c_str());
    EXPECT_NEAR(seconds, 4.0 * kBuf / 44100, 0.06);
}

// A recording that is deleted after the stop, or that recorded nothing, leaves no take project:
// no window, no files.
TEST_F(ProgramRecordDialogTest, ADeletedOrEmptyRecordingLeavesNoProjectBehind) {
    StartWithRamp();
    for (const char* name : {"deleted", "nothing"}) {
        const bool deleted = std::string(name) == "deleted";
        ASSERT_TRUE(RunDialog([&](HWND dlg) {
            Choose(dlg, kRdFormat, 0);  // Wave
            ChooseName(dlg, name);
            Click(dlg, kRdRecord);
            ASSERT_TRUE(RecordingRunning) << name;
            EXPECT_EQ(OpenProjectsNamed(dir_ + name + ".HDP"), 1) << "the take project while recording";
            if (deleted) {
                Step(2);
                ui::test::OnNextModalDialog([](HWND keep) {
                    ui::test::OnNextModalDialog([](HWND sure) { Click(sure, IDOK); });
                    Click(keep, 2);
                });
            }
            Click(dlg, kRdStop);
            ui::test::OnNextModalDialog(nullptr);
            EXPECT_FALSE(RecordingRunning);
            EXPECT_EQ(OpenProjectsNamed(dir_ + name + ".HDP"), 0) << name << ": the take project is gone at the stop";
        }));
        EXPECT_FALSE(std::filesystem::exists(dir_ + name + ".HDP")) << name;
        EXPECT_FALSE(std::filesystem::exists(dir_ + name + ".WAV")) << name;
    }
}

// 1 .. 30000, the right channel 1000 ahead: never silent, never clipped.
int16_t Ramp(int64_t n, int32_t channel) { return int16_t((n + channel * 1000) % 30000 + 1); }

// In the driver role (a private JACK server) the dialog's own unit records what a second client
// plays into the program's input ports: the take holds the ramp, not silence.
TEST_F(ProgramRecordDialogTest, TheDialogRecordsThroughTheJackServer) {
    JackServer server(256, 44100);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    static plat::AsioDriver* writer = nullptr;
    static plat::AsioBufferInfo out[2] = {{0, 0, {}}, {0, 1, {}}};
    static int64_t next = 0;
    // In freewheel the server does not wait for the program to hand its record buffers back:
    // the writer holds its cycle while a few filled buffers are unhandled, so the program never
    // runs out of buffers however loaded the machine is (it would drop, as it should).
    static std::atomic<bool> pace{false};
    next = 0;
    pace = false;
    setenv("KORAVANT_JACK_CLIENT", "korwrite", 1);
    writer = plat::AsioLoadDriver("JACK");
    ASSERT_TRUE(writer && writer->Init(0));
    plat::AsioCallbacks cb = {};
    cb.ac_BufferSwitch = [](void*, int32_t index, int32_t) {
        const RecordUnit& u = RecordUnits[0];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (pace &&
               __atomic_load_n(&u.ru_FillSequence, __ATOMIC_ACQUIRE) - __atomic_load_n(&u.ru_NextSequence, __ATOMIC_ACQUIRE) >= 2 &&
               std::chrono::steady_clock::now() < end)
            sched_yield();
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < 256; ++i)
                static_cast<float*>(out[c].abi_Buffers[index])[i] = float(Ramp(next + i, c)) / 32768.0f;
        next += 256;
    };
    ASSERT_EQ(writer->CreateBuffers(out, 2, 256, &cb), plat::kAsioOk);
    ASSERT_EQ(writer->Start(), plat::kAsioOk);
    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    plat::IniWriteString(ini_.c_str(), "Factors", "Flags4", std::to_string(0x40000 | kFlags4AsioMode).c_str());
    plat::IniWriteString(ini_.c_str(), "Special", "AsioDriverName", "JACK");
    Start();
    ASSERT_TRUE(IO_IsAsioMode());
    if (!AsioHost.ah_Running) { ASSERT_EQ(IO_OpenAsioDriver(0, 0), 1); }
    BuildRecordDeviceMap();
    ASSERT_TRUE(server.Connect("korwrite:out_1", "korhost:in_1"));
    ASSERT_TRUE(server.Connect("korwrite:out_2", "korhost:in_2"));
    // The freewheel client opens now, so that turning freewheel on after the start is one request.
    ASSERT_TRUE(server.Freewheel(false));
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (Checked(dlg, kRdMonitor)) Click(dlg, kRdMonitor);
        Choose(dlg, kRdFormat, 0);  // Wave
        ChooseName(dlg, "jack");
        Click(dlg, kRdStereo);
        Click(dlg, kRd16Bit);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        ASSERT_TRUE(server.Freewheel(true));
        pace = true;
        RecordUnit* u = &RecordUnits[0];
        EXPECT_TRUE(kortest::WaitUntil([&] { return u->ru_RecordPos > 44100; }, [] { ui::PumpPendingMessages(); }))
            << "recorded " << u->ru_RecordPos;
        pace = false;
        EXPECT_TRUE(server.Freewheel(false));
        KeepOnStop();
        Click(dlg, kRdStop);
    }));
    IO_CloseAsioDriver();
    writer->Stop();
    writer->Exit();
    plat::AsioUnloadDriver(writer);
    const std::vector<uint8_t> data = rectest::WavData(dir_ + "jack.WAV");
    ASSERT_GE(data.size(), size_t(44100 * 4));
    auto value = [&](size_t f, int32_t c) { return int16_t(data[4 * f + 2 * c] | data[4 * f + 2 * c + 1] << 8); };
    // Silence until the connection holds, then the ramp frame by frame on both channels.
    const size_t frames = data.size() / 4;
    size_t first = 0;
    while (first < frames && value(first, 0) == 0) ++first;
    ASSERT_LT(first, size_t(8 * 256));
    const int64_t k = value(first, 0) - 1;
    size_t bad = frames;
    for (size_t f = first; f < frames && bad == frames; ++f)
        if (value(f, 0) != Ramp(k + int64_t(f - first), 0) || value(f, 1) != Ramp(k + int64_t(f - first), 1)) bad = f;
    EXPECT_EQ(bad, frames) << "the ramp breaks at frame " << bad << " of " << frames;
}

// The remaining time counts samples: a float take gets as long as a 16-bit one, and the take
// already in the file, the free space and the record length all shorten it.
TEST(RecordDialogRules, TheRemainingTimeCountsSamples) {
    using recdlg::RemainingTime;
    struct Row {
        const char* name;
        RemainingTime t;
        int64_t ms;
    };
    RemainingTime base;
    base.rt_Rate = 48000;
    const int64_t limitMs = recdlg::kTakeFrameLimit * 1000 / 48000;
    RemainingTime wide = base;
    wide.rt_BytesPerFrame = 8;
    RemainingTime full = base;
    full.rt_TakeFrames = recdlg::kTakeFrameLimit - 48000;
    full.rt_ElapsedMs = 250;
    RemainingTime disk = base;
    disk.rt_FreeBytes = 0x100000 + 48000 * 4 * 3;
    RemainingTime length = base;
    length.rt_LengthActive = true;
    length.rt_LengthMs = 5000;
    length.rt_ElapsedMs = 1200;
    RemainingTime over = full;
    over.rt_ElapsedMs = 5000;
    for (const Row& r : {Row{"16-bit", base, limitMs}, Row{"float stereo", wide, limitMs}, Row{"near the limit", full, 750},
                         Row{"free space", disk, 3000}, Row{"record length", length, 3800}, Row{"past it", over, 0}})
        EXPECT_EQ(recdlg::RemainingMilliseconds(r.t), r.ms) << r.name;
    char text[32];
    recdlg::FormatTimeCode(3723520, text, sizeof text);
    EXPECT_STREQ(text, "01:02:03:13");
    EXPECT_EQ(recdlg::ParseLengthText("1:02:03"), 3723000);
    EXPECT_EQ(recdlg::ParseLengthText("x"), -1);
    EXPECT_EQ(recdlg::ParseClockText("12:30"), 45000);
    EXPECT_EQ(recdlg::ParseClockText("25:00"), -1);
}

// The recording analyzers open with the dialog, docked beside it: a peak meter showing what the
// monitored input brings, left a square wave at half of full scale, right one at an eighth;
// "Reset Pk." clears it; "Visualizer" closes the set, keeps it for the next opening and keeps
// the next dialog from opening it.
TEST_F(ProgramRecordDialogTest, VisualizerShowsTheInputsLevelsBesideTheDialog) {
    StartWithSquares();
    // The analyzers' clock stands still between the steps: a peak falls only by what they bring.
    EngineTestClock.TickCount = [] { return uint32_t(5000); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    auto tick = [] { ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0); };
    auto levels = [](VisuDisplay* meter) {
        int32_t count = 0;
        const VisuLevel* bars = meter->Bars(&count);
        return count == 2 ? std::vector<float>{bars[0].v[kLevFalling], bars[1].v[kLevFalling]} : std::vector<float>{};
    };
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ASSERT_EQ(RecordUnits[0].ru_State, kRuRunning) << "monitoring";
        EXPECT_TRUE(Checked(dlg, kRdVisualizer));
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        VisuDisplay* meter = TopVisuWindow();
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->Type(), 2);
        RECT d{}, m{};
        ui::GetWindowRect(dlg, &d);
        ui::GetWindowRect(meter->Handle(), &m);
        EXPECT_EQ(m.left, d.right) << "docked at the dialog's right";
        EXPECT_EQ(m.top, d.top);
        // Docking itself: TheDialogsAnalyzerDocksBehindItFollowsItAndUndocksWhenTakenAway.
        Step(3);
        tick();
        EXPECT_EQ(levels(meter), (std::vector<float>{0.5f, 0.125f}));
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/record_analyzer_peak.png").c_str(),
                                       meter->Handle()));
        Click(dlg, kRdResetPeaks);
        EXPECT_EQ(levels(meter), (std::vector<float>{0.0f, 0.0f}));
        Step(1);
        tick();
        EXPECT_EQ(levels(meter), (std::vector<float>{0.5f, 0.125f})) << "fed again";
        // Closed and stored, then the stored set again.
        Click(dlg, kRdVisualizer);
        EXPECT_FALSE(Checked(dlg, kRdVisualizer));
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
        EXPECT_EQ(Settings.Visu[kPlayVisuWindows].OsciFlags & 0x1, 0x1);
        EXPECT_EQ(Settings.Visu[kPlayVisuWindows].OsciType, 2);
        Click(dlg, kRdVisualizer);
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        // Its own close box: the button follows at the dialog's next timer.
        ui::SendMessage(TopVisuWindow()->Handle(), WM_CLOSE, 0, 0);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
        ui::SendMessage(dlg, WM_TIMER, 1, 0);
        EXPECT_FALSE(Checked(dlg, kRdVisualizer));
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
    }));
    EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0) << "the set goes with the dialog";
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1) << "back with the dialog";
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
    }));
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_FALSE(Checked(dlg, kRdVisualizer)) << "closed by the user last time";
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
    }));
}


// The dialog's analyzer (a peak meter stored open in the first recording slot, 300 by 200)
// docks at the dialog's top right with its own size, just behind the dialog, which keeps the
// activation. Docked it follows every move of the dialog and comes behind it when the dialog
// is activated. Taken away by the user (moved while active: it tells the dialog 1153) it stays
// where it was put; brought back within 10 pixels of the dialog's corner it docks again at the
// dialog's next move. Closing the dialog closes the window and stores the set.
TEST_F(ProgramRecordDialogTest, TheDialogsAnalyzerDocksBehindItFollowsItAndUndocksWhenTakenAway) {
    auto ini = [&](const char* section, const char* key, const char* value) {
        plat::IniWriteString(ini_.c_str(), section, key, value);
    };
    ini("Factors_R1", "OsciType", "2");
    ini("Factors_R1", "OsciFlags", "1");
    ini("Window_R1", "Left", "50");
    ini("Window_R1", "Top", "60");
    ini("Window_R1", "Right", "350");
    ini("Window_R1", "Bottom", "260");
    StartWithSquares();
    struct Heard {
        HWND dialog = nullptr;
        int moved = 0;
    } heard;
    auto filter = [](MSG& m, void* context) {
        auto* h = static_cast<Heard*>(context);
        if (m.message == 1153 && m.hwnd && m.hwnd == h->dialog) ++h->moved;
        return false;
    };
    ui::AddMessageFilter(filter, &heard);
    struct FilterGone {
        ui::MessageFilter f;
        void* c;
        ~FilterGone() { ui::RemoveMessageFilter(f, c); }
    } filterGone{filter, &heard};
    auto moveTo = [](HWND w, int x, int y) {
        ui::SetWindowPos(w, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ui::PumpPendingMessages();
    };
    auto activate = [](HWND w) {
        ui::SetActiveWindow(w);
        ui::PumpPendingMessages();
        return ui::GetActiveWindow() == w;
    };
    auto rect = [](HWND w) {
        RECT r{};
        ui::GetWindowRect(w, &r);
        return r;
    };
    auto same = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    HWND meterHandle = nullptr;
    POINT origin{};
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        heard.dialog = dlg;
        ui::PumpPendingMessages();
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        VisuDisplay* meter = VisuWindowByNumber(2, 1);
        ASSERT_NE(meter, nullptr);
        meterHandle = meter->Handle();
        EXPECT_EQ(meter->Type(), 2);
        const RECT client = meter->GetClientRect();
        EXPECT_EQ(client.right, 300) << "its own size";
        EXPECT_EQ(client.bottom, 200);
        const RECT outer = rect(meterHandle);
        const int w = outer.right - outer.left, h = outer.bottom - outer.top;
        auto dockedRect = [&] {
            const RECT d = rect(dlg);
            return RECT{d.right, d.top, d.right + w, d.top + h};
        };
        EXPECT_TRUE(same(rect(meterHandle), dockedRect())) << "at the dialog's top right";
        EXPECT_TRUE(ui::IsWindowVisible(meterHandle));
        const HWND activeAtOpen = ui::GetActiveWindow(), belowAtOpen = ui::GetWindowBelow(dlg);
        if (!activate(dlg)) GTEST_SKIP() << "the display activates no window";
        EXPECT_EQ(activeAtOpen, dlg) << "the meter shown without activation";
        EXPECT_EQ(belowAtOpen, meterHandle) << "just behind the dialog";

        // Docked it follows the dialog.
        for (POINT by : {POINT{30, 20}, POINT{-45, 7}, POINT{0, -12}}) {
            const RECT d = rect(dlg);
            moveTo(dlg, d.left + by.x, d.top + by.y);
            EXPECT_TRUE(same(rect(meterHandle), dockedRect())) << by.x << "," << by.y;
            EXPECT_EQ(ui::GetWindowBelow(dlg), meterHandle);
        }
        EXPECT_EQ(heard.moved, 0) << "moved by the docking, not by the user";
        // The main frame activated comes over both; the dialog activated again brings the meter
        // behind itself, before the frame.
        const HWND frame = GetKorMainFrame()->Handle();
        ASSERT_TRUE(activate(frame));
        EXPECT_EQ(ui::GetWindowBelow(frame), dlg);
        ASSERT_TRUE(activate(dlg));
        EXPECT_EQ(ui::GetWindowBelow(dlg), meterHandle);
        EXPECT_EQ(ui::GetWindowBelow(meterHandle), frame);

        // Taken away while active: the dialog hears 1153, its moves leave the meter.
        ASSERT_TRUE(activate(meterHandle));
        EXPECT_EQ(ui::GetWindowBelow(meterHandle), dlg) << "the meter brings its dialog behind it";
        RECT d = rect(dlg);
        moveTo(meterHandle, d.left, d.bottom + 40);
        EXPECT_EQ(heard.moved, 1);
        const RECT away = rect(meterHandle);
        ASSERT_TRUE(activate(dlg));
        moveTo(dlg, d.left + 20, d.top + 10);
        EXPECT_TRUE(same(rect(meterHandle), away)) << "undocked";

        // Put back near the corner: 11 pixels away it stays, within 10 it docks at the next move.
        struct Near {
            int dx, dy;
            bool docks;
        } nears[] = {{11, 0, false}, {0, -11, false}, {10, -10, true}};
        for (const Near& n : nears) {
            ASSERT_TRUE(activate(meterHandle));
            // Measured from where the dialog goes next, a pixel to the left.
            d = rect(dlg);
            const RECT was{d.right - 1 + n.dx, d.top + n.dy, d.right - 1 + n.dx + w, d.top + n.dy + h};
            moveTo(meterHandle, was.left, was.top);
            ASSERT_TRUE(activate(dlg));
            moveTo(dlg, d.left - 1, d.top);
            EXPECT_TRUE(same(rect(meterHandle), n.docks ? dockedRect() : was)) << n.dx << "," << n.dy;
        }
        EXPECT_EQ(heard.moved, 4);
        d = rect(dlg);
        moveTo(dlg, d.left - 60, d.top + 30);
        EXPECT_TRUE(same(rect(meterHandle), dockedRect())) << "docked again, it follows";
        origin = POINT{0, 0};
        ui::ClientToScreen(meterHandle, &origin);
    }));
    EXPECT_FALSE(ui::IsWindow(meterHandle)) << "closed with the dialog";
    EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
    // The set stored where the meter was, and written at exit.
    app_->ExitInstance();
    auto stored = [&](const char* section, const char* key) {
        char value[64] = "";
        plat::IniGetString(ini_.c_str(), section, key, "", value, sizeof value);
        return std::string(value);
    };
    EXPECT_EQ(stored("Factors_R1", "OsciType"), "2");
    EXPECT_EQ(std::stoi(stored("Factors_R1", "OsciFlags")) & 0x1, 0x1) << "marked open";
    EXPECT_EQ(stored("Window_R1", "Left"), std::to_string(origin.x));
    EXPECT_EQ(stored("Window_R1", "Top"), std::to_string(origin.y));
    EXPECT_EQ(stored("Window_R1", "Right"), std::to_string(origin.x + 300));
    EXPECT_EQ(stored("Window_R1", "Bottom"), std::to_string(origin.y + 200));
    EXPECT_EQ(stored("Setup", "HideRecordVisualizer"), "0");
}

// "Open new Visualization" on the dialog's analyzer opens the next one in the recording set,
// 15 pixels right of and below it, fed by the record feed like the first (a peak meter after
// the type command); the playback set stays shut; with five windows the set is full.
TEST_F(ProgramRecordDialogTest, OpenNewVisualizationAddsToTheRecordingSet) {
    StartWithSquares();
    EngineTestClock.TickCount = [] { return uint32_t(5000); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    auto tick = [] { ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0); };
    auto command = [](UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    };
    auto levels = [](VisuDisplay* meter) {
        int32_t count = 0;
        const VisuLevel* bars = meter->Bars(&count);
        return count == 2 ? std::vector<float>{bars[0].v[kLevFalling], bars[1].v[kLevFalling]} : std::vector<float>{};
    };
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(1, -1), 0);
        VisuDisplay* first = TopVisuWindow();
        ui::SendMessage(first->Handle(), WM_ACTIVATE, 1, 0);
        EXPECT_EQ(svc::analyzers::CanOpenAnotherAnalyzer(), 1);
        command(33838);
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 2);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(1, -1), 0) << "no playback window";
        VisuDisplay* second = VisuWindowByNumber(2, 2);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(TopVisuWindow(), second);
        EXPECT_EQ(svc::analyzers::CurrentAnalyzerSide(), 'R');
        RECT a{}, b{};
        ui::GetWindowRect(first->Handle(), &a);
        ui::GetWindowRect(second->Handle(), &b);
        EXPECT_EQ(b.left, a.left + 15);
        EXPECT_EQ(b.top, a.top + 15);
        command(33710);
        ASSERT_EQ(second->Type(), 2);
        Step(3);
        tick();
        EXPECT_EQ(levels(second), (std::vector<float>{0.5f, 0.125f}));
        EXPECT_EQ(levels(first), (std::vector<float>{0.5f, 0.125f}));

        for (int32_t n = 3; n <= 5; ++n) {
            command(33838);
            EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), n);
            EXPECT_NE(VisuWindowByNumber(2, n), nullptr) << n;
        }
        EXPECT_EQ(svc::analyzers::CanOpenAnotherAnalyzer(), 0) << "five recording windows at most";
        command(33838);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 5);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(1, -1), 0);
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
    }));
    EXPECT_EQ(Settings.Visu[kPlayVisuWindows + 1].OsciFlags & 0x1, 0x1) << "stored with the set";
    EXPECT_EQ(Settings.Visu[kPlayVisuWindows + 1].OsciType, 2);
}

// The record dialog owns its analyzers: a window opened from one of them is the dialog's too,
// and "Visualizer" follows what they tell it (1170 another opened, 1171 a type changed, 1152
// closed) until the last one closes by its own close box.
TEST_F(ProgramRecordDialogTest, VisualizerFollowsTheRecordingAnalyzersTheDialogOwns) {
    StartWithSquares();
    auto command = [](UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    };
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        auto checked = [&] { return ui::SendMessage(ui::GetDlgItem(dlg, kRdVisualizer), BM_GETCHECK, 0, 0) == BST_CHECKED; };
        auto uncheck = [&] { ui::SendMessage(ui::GetDlgItem(dlg, kRdVisualizer), BM_SETCHECK, BST_UNCHECKED, 0); };
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        VisuDisplay* first = TopVisuWindow();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->OwnerDialog(), dlg);
        EXPECT_TRUE(checked());
        ui::SendMessage(first->Handle(), WM_ACTIVATE, 1, 0);
        uncheck();
        command(33838);
        VisuDisplay* second = VisuWindowByNumber(2, 2);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->OwnerDialog(), dlg);
        EXPECT_TRUE(checked()) << "1170";
        uncheck();
        const int32_t type = second->Type() == 2 ? 3 : 2;
        command(type == 3 ? 33711 : 33710);
        ASSERT_EQ(second->Type(), type);
        EXPECT_TRUE(checked()) << "1171";
        // The first closes by its close box: one is left and the box stays; the second closes
        // and the box clears.
        const HWND firstHandle = first->Handle(), secondHandle = second->Handle();
        ui::SendMessage(firstHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
        ui::PumpPendingMessages();
        EXPECT_FALSE(ui::IsWindow(firstHandle));
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        EXPECT_TRUE(checked());
        ui::SendMessage(secondHandle, WM_SYSCOMMAND, SC_CLOSE, 0);
        ui::PumpPendingMessages();
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
        EXPECT_FALSE(checked()) << "1152 from the window opened from the first";
        // "Visualizer" opens the set again: the last window closed was kept in it, marked open.
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        ASSERT_NE(VisuWindowByNumber(2, 2), nullptr);
        EXPECT_EQ(VisuWindowByNumber(2, 2)->Type(), type);
        EXPECT_EQ(VisuWindowByNumber(2, 2)->OwnerDialog(), dlg);
        EXPECT_TRUE(checked());
    }));
}

// "Visualizer" tries again the monitoring a device refused. The second device opens at
// 32 kHz only: chosen, it refuses the monitoring, which the first device chosen again does not
// bring back (nothing ran to restart); the analyzers opened again restart it without a word
// and show the input exactly. Monitoring the user switched off stays off.
TEST_F(ProgramRecordDialogTest, VisualizerRestartsTheMonitoringADeviceRefused) {
    StartWithSquares(32000);
    EngineTestClock.TickCount = [] { return uint32_t(5000); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    auto tick = [] { ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0); };
    auto levels = [](VisuDisplay* meter) {
        int32_t count = 0;
        const VisuLevel* bars = meter->Bars(&count);
        return count == 2 ? std::vector<float>{bars[0].v[kLevFalling], bars[1].v[kLevFalling]} : std::vector<float>{};
    };
    const RecordUnit& u = RecordUnits[0];
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ASSERT_EQ(u.ru_State, kRuRunning) << "monitoring";
        ASSERT_TRUE(Checked(dlg, kRdVisualizer));
        Choose(dlg, kRdDevice, 1);
        EXPECT_EQ(u.ru_State, kRuClosed) << "refused";
        EXPECT_FALSE(Checked(dlg, kRdMonitor));
        Choose(dlg, kRdDevice, 0);
        EXPECT_EQ(u.ru_State, kRuClosed);
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
        EXPECT_EQ(u.ru_State, kRuClosed) << "closing the set starts nothing";
        Click(dlg, kRdVisualizer);
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        ASSERT_EQ(u.ru_State, kRuRunning) << "restarted with the analyzers";
        EXPECT_TRUE(Checked(dlg, kRdMonitor));
        Step(3);
        tick();
        EXPECT_EQ(levels(TopVisuWindow()), (std::vector<float>{0.5f, 0.125f}));

        Click(dlg, kRdMonitor);
        ASSERT_EQ(u.ru_State, kRuClosed);
        Click(dlg, kRdVisualizer);
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        EXPECT_EQ(u.ru_State, kRuClosed) << "not wanted";
        EXPECT_FALSE(Checked(dlg, kRdMonitor));
    }));
}

// A VIP's input monitoring, switched on in the dialog, stays on when "Visualizer" opens the
// analyzers again: it is not opened a second time (which took it for busy and left it off).
TEST_F(ProgramRecordDialogTest, AVipsInputMonitoringStaysOnAsTheVisualizerOpens) {
    StartWithSquares();
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Vox"), nullptr);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kRdMonitor);
        ASSERT_EQ(IsInputMonitoringOn(), 1);
        ASSERT_TRUE(Checked(dlg, kRdMonitor));
        Click(dlg, kRdVisualizer);
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
        Click(dlg, kRdVisualizer);
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        EXPECT_EQ(IsInputMonitoringOn(), 1);
        EXPECT_TRUE(Checked(dlg, kRdMonitor));
        Click(dlg, kRdMonitor);
        EXPECT_EQ(IsInputMonitoringOn(), 0);
    }));
}

// A recording level window opened from the record dialog's set ("New Level Window" with its
// analyzer activated last) shows the input the record feed metered, on the stepped analyzer
// clock: exact peaks, RMS and hold, the fall between buffers, the 30 ms draw limit, the bar in
// pixels; "Open new Visualization" on it opens playback windows; a second recording window is
// not fed; "Reset Pk." clears both; closing the dialog's set keeps the level windows fed.
TEST_F(ProgramRecordDialogTest, RecordingLevelWindowsShowTheMeteredInput) {
    StartWithSquares();
    static std::atomic<uint32_t> clock{5000};
    clock = 5000;
    EngineTestClock.TickCount = [] { return clock.load(); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    auto tick = [](uint32_t ms) {
        clock += ms;
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0);
    };
    auto command = [](UINT id) {
        ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(id, 0), 0);
        ui::PumpPendingMessages();
    };
    const LevelMeterData& d = LevelRecord(2);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        ASSERT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 1);
        ui::SendMessage(TopVisuWindow()->Handle(), WM_ACTIVATE, 1, 0);
        command(33268);
        ASSERT_EQ(CountLevelWindows(1), 0);
        ASSERT_EQ(CountLevelWindows(2), 1) << "the recording family's";
        LevelWindow* w = LevelWindowAt(2, 0);
        EXPECT_EQ(w->Slot(), 1);
        EXPECT_EQ(w->Mode(), 2);
        // Bars alone, across.
        w->Settings().OsciFlags &= ~(0x2 | 0x400);
        w->Apply();
        RECT at0{};
        ui::GetWindowRect(w->Handle(), &at0);
        w->Move(at0.left, at0.top, 300, 90, true);
        ui::UpdateWindow(w->Handle());
        // The clock moves first: the frame's own timer may take the buffers while they come.
        clock += 100;
        Step(3);
        tick(0);
        // The frame's own timer, taking the buffers as they came, may have drawn the empty meter at
        // this time and so held this tick's draw back: the window paints what it was fed.
        ui::InvalidateRect(w->Handle(), nullptr, false);
        ui::UpdateWindow(w->Handle());
        for (int c = 0; c < 2; ++c) {
            const float level = c ? 4096.0f : 16384.0f;
            EXPECT_EQ(d.ch[c].falling, level) << c;
            EXPECT_EQ(d.ch[c].held, level) << c;
            EXPECT_EQ(d.ch[c].maxPeak, level) << c;
            EXPECT_EQ(d.ch[c].rms, level) << "a square wave's RMS is its peak";
            EXPECT_EQ(d.ch[c].clipCount, 0);
        }
        ASSERT_TRUE(w->Horizontal());
        const RECT p = w->Display();
        const int axis = w->AxisLength();
        auto offset = [&](double v) { return w->LevelToOffset(float(20.0 * std::log10(v / 32768.0))); };
        auto at = [&](int bar, int o) {
            return apptest::WindowPixel(w->Handle(), p.left + o, p.top + (p.bottom - p.top) * (2 * bar + 1) / 4);
        };
        const int end = offset(16384);
        EXPECT_EQ(w->DrawnPeak(0), end);
        EXPECT_EQ(w->DrawnPeak(1), offset(4096));
        EXPECT_EQ(at(0, end - 1), w->LevelColour((end - 1) * 256 / axis));
        EXPECT_EQ(at(0, end), COLORREF(0x7F7F)) << "the peak's own pixel";
        EXPECT_EQ(at(0, end + 1), w->LevelColour(end * 256 / axis)) << "the hold marker at the peak";
        EXPECT_EQ(at(0, end + 2), COLORREF(w->Settings().OsciBackColor));
        EXPECT_TRUE(ui::WriteWindowPng((std::string(kortest::ArtifactsDir()) + "/record_level_window.png").c_str(),
                                       w->Handle()));

        // No buffer for 200 ms: the peak falls by the decay; within 30 ms it is not redrawn.
        tick(200);
        const double fallen = 16384.0 * std::exp(-200.0 / w->Settings().OsciPeakDecay);
        EXPECT_NEAR(d.ch[0].falling, fallen, fallen * 1e-4);
        const int drawn = w->DrawnPeak(0);
        EXPECT_EQ(drawn, offset(fallen));
        tick(20);
        EXPECT_EQ(w->DrawnPeak(0), drawn) << "drawn at most every 30 ms";
        tick(10);
        EXPECT_LT(w->DrawnPeak(0), drawn);

        // "Open new Visualization" on it opens a playback window: the first of its family
        // stands where slot 1 puts it, the next 15 pixels right of and below it.
        command(33838);
        ASSERT_EQ(CountLevelWindows(2), 1);
        ASSERT_EQ(CountLevelWindows(1), 1) << "a playback window";
        LevelWindow* played = LevelWindowAt(1, 0);
        EXPECT_EQ(played->Slot(), 1);
        EXPECT_EQ(ui::GetParent(played->Handle()), GetKorMainFrame()->Handle());
        RECT slot1{};
        ui::GetWindowRect(played->Handle(), &slot1);
        command(33838);
        ASSERT_EQ(CountLevelWindows(1), 2);
        RECT a{}, b{};
        ui::GetWindowRect(played->Handle(), &a);
        ui::GetWindowRect(LevelWindowAt(1, 1)->Handle(), &b);
        EXPECT_EQ(b.left, a.left + 15);
        EXPECT_EQ(b.top, a.top + 15);
        EXPECT_EQ(a.left, slot1.left) << "the first stays";

        // Another recording window ("New Level Window" with the first activated last); only the
        // first is fed.
        ui::SendMessage(w->Handle(), WM_ACTIVATE, 1, 0);
        command(33268);
        ASSERT_EQ(CountLevelWindows(2), 2);
        LevelWindow* second = LevelWindowAt(2, 1);
        EXPECT_EQ(second->Slot(), 2);
        EXPECT_EQ(second->Mode(), 3) << "the mode rule";
        clock += 100;
        Step(1);
        tick(0);
        EXPECT_EQ(d.ch[0].falling, 16384.0f);
        EXPECT_EQ(second->lastFeed, 0u);

        Click(dlg, kRdResetPeaks);
        EXPECT_EQ(d.ch[0].maxPeak, 0.0f);
        EXPECT_EQ(d.ch[1].held, 0.0f);
        ui::UpdateWindow(w->Handle());
        EXPECT_EQ(w->DrawnPeak(0), -1) << "the view reset with its record";

        // The dialog's set closed, the level windows are still fed.
        Click(dlg, kRdVisualizer);
        EXPECT_EQ(svc::analysis::CountAnalyzerWindows(2, -1), 0);
        clock += 100;
        Step(1);
        tick(0);
        EXPECT_EQ(d.ch[1].falling, 4096.0f);
        // The frame's own timer may have drawn at this time before the buffer came; 30 ms on,
        // the next tick draws what the window was fed.
        tick(30);
        EXPECT_GT(d.ch[1].falling, 0.0f);
        EXPECT_EQ(w->DrawnPeak(1), offset(d.ch[1].falling));
    }));
    EXPECT_EQ(CountLevelWindows(2), 2) << "the level windows stay with the program";
}


// Recording the VIP track the playback analyzers watch, they show its input as it comes in
// (the track itself holds nothing yet, and nothing plays): the ramp reaches full scale.
TEST_F(ProgramRecordDialogTest, PlaybackAnalyzersWatchingARecordedTrackShowItsInput) {
    StartWithRamp();
    EngineTestClock.TickCount = [] { return uint32_t(5000); };
    struct ClockBack {
        ~ClockBack() { EngineTestClock.TickCount = nullptr; }
    } clockBack;
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 1, "Vox"), nullptr);
    ui::SendMessage(GetKorMainFrame()->Handle(), WM_COMMAND, MAKEWPARAM(33275, 0), 0);
    ui::PumpPendingMessages();
    ASSERT_EQ(svc::analysis::CountAnalyzerWindows(1, -1), 1);
    VisuDisplay* meter = nullptr;
    for (int32_t slot = 1; slot <= 10 && !meter; ++slot) meter = VisuWindowByNumber(1, slot);
    ASSERT_NE(meter, nullptr);
    SetAnalyzerTrack(vip, 1);
    auto tick = [] { ui::SendMessage(GetKorMainFrame()->Handle(), WM_TIMER, kHousekeepingTimer, 0); };
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        Click(dlg, kRdRecord);
        ASSERT_EQ(GetRecordingProject(), vip);
        tick();
        EXPECT_TRUE(PlaybackVisuData().Live());
        Step(3);
        tick();
        EXPECT_GE(PlaybackVisuData().WritePosition(), 2 * kBuf) << "the input fed live";
        int32_t count = 0;
        const VisuLevel* bars = meter->Bars(&count);
        ASSERT_EQ(count, 2);
        EXPECT_GT(bars[0].v[kLevFalling], 0.999f);
        EXPECT_GT(bars[1].v[kLevFalling], 0.999f);
        KeepOnStop();
        Click(dlg, kRdStop);
        tick();
        EXPECT_FALSE(PlaybackVisuData().Live()) << "the track's own blocks again";
    }));
    SetAnalyzerTrack(nullptr, -1);
}

// The record settings' link. The VIP's AVI (64 x 32 MJPEG at 25 fps, the top half showing each
// frame's index in eight blocks) is the link the record dialog takes from the VIP: a take
// without playback plays it from the take's video time on, the frame the link player's window
// shows being the one ffprobe lists for the time; the take's end closes it. Playback while
// recording leaves it closed.
double g_VideoNow = 1000;
double VideoNow() { return g_VideoNow; }
using apptest::ShownIndex;

TEST_F(ProgramRecordDialogTest, ATakeWithoutPlaybackPlaysTheRecordLinksVideoFromTheTakeAndClosesItAtItsEnd) {
    StartWithRamp();
    const std::string avi = dir_ + "clip.avi";
    ASSERT_TRUE(apptest::WriteIndexAvi(avi, 3));
    const std::vector<double> starts = apptest::FrameStartsMs(avi);
    ASSERT_EQ(starts.size(), 75u);
    auto frameAt = [&](double ms) { return apptest::FrameAtMs(starts, ms); };
    VideoClock.NowMs = VideoNow;
    struct ClockBack {
        ~ClockBack() { VideoClock.NowMs = nullptr; }
    } clockBack;
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Take"), nullptr);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 22050;
    vip->pi_VideoValue = 11025;
    ASSERT_TRUE(apptest::RunWithDialog(32972, [&](HWND dlg) {
        Type(dlg, kMlPath, avi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        Click(dlg, IDOK);
    }));
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen);
    ProjektInfo* player = GlobalLinkPlayer();
    const double bufferMs = kBuf * 1000.0 / 44100;
    // Each buffer the device records moves the player's clock as far.
    auto recordAndWatch = [&](double fromMs, int32_t buffers) {
        const HWND window = LinkVideoWindowHandle();
        ASSERT_NE(window, nullptr);
        EXPECT_DOUBLE_EQ(LinkPlayerPosition(player), fromMs);
        for (int32_t b = 1; b <= buffers; ++b) {
            Step(1);
            g_VideoNow += bufferMs;
            LinkPlayerTick();
            const double ms = fromMs + b * bufferMs;
            EXPECT_NEAR(LinkPlayerPosition(player), ms, 1e-6) << "buffer " << b;
            EXPECT_EQ(ShownIndex(window), frameAt(ms)) << "buffer " << b << " at " << ms << " ms";
        }
    };
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (!Checked(dlg, kRdCreateVipObject)) Click(dlg, kRdCreateVipObject);
        if (Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        EXPECT_EQ(std::string(GlobalLink.gl_Path), avi) << "taken from the VIP";
        EXPECT_EQ(GlobalLink.gl_FileStart, 11025);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        ASSERT_EQ(GlobalLink.gl_Flags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen);
        EXPECT_EQ(ProjectVideoLengthMs(player), 3000);
        // (22050 + 11025) x 1000 / 44100.
        recordAndWatch(750.0, 6);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0) << "closed at the take's end";
        EXPECT_EQ(LinkVideoWindowHandle(), nullptr);
        EXPECT_EQ(ProjectVideoLengthMs(player), -1);
        // The next take goes in behind the first and opens the link again there.
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        recordAndWatch(std::trunc((22050.0 + 6 * kBuf + 11025) * 1000 / 44100), 3);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(LinkVideoWindowHandle(), nullptr);
        Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_TRUE(PlaybackRunning);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0) << "with playback the VIP's own link plays";
        EXPECT_EQ(ProjectVideoLengthMs(player), -1);
        const double at = LinkPlayerPosition(vip);
        g_VideoNow += 100;
        EXPECT_DOUBLE_EQ(LinkPlayerPosition(vip), at + 100) << "the VIP's link plays with the playback";
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(vip->pi_VideoFlags & kLinkOpen, kLinkOpen) << "a link kept loaded stays open";
        EXPECT_EQ(ProjectVideoLengthMs(vip), 3000);
        Click(dlg, kRdPlayWhileRecording);
    }));
    // The dialog's own path (a take project, no object) plays it as well, from its take.
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (Checked(dlg, kRdCreateVipObject)) Click(dlg, kRdCreateVipObject);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        EXPECT_FALSE(PlaybackRunning);
        recordAndWatch(std::trunc((double(RecordUnits[0].ru_VipStart) + 11025) * 1000 / 44100), 3);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0);
        EXPECT_EQ(LinkVideoWindowHandle(), nullptr);
        Click(dlg, kRdCreateVipObject);
    }));
    EXPECT_EQ(std::string(vip->pi_VideoPath), avi) << "the kept takes gave the link back";
    EXPECT_EQ(vip->pi_VideoValue, 11025);
    EXPECT_EQ(vip->pi_VideoFlags & kLinkActive, kLinkActive);
    // "Load file always new": the take with playback closes the VIP's link at its end.
    ASSERT_TRUE(apptest::RunWithDialog(32972, [&](HWND dlg) {
        Click(dlg, kMlReload);
        Click(dlg, IDOK);
    }));
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkReloadAlways | kLinkOpen), kLinkReloadAlways | kLinkOpen);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (!Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        ASSERT_TRUE(PlaybackRunning);
        const double at = LinkPlayerPosition(vip);
        g_VideoNow += 100;
        EXPECT_DOUBLE_EQ(LinkPlayerPosition(vip), at + 100);
        Step(2);
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(vip->pi_VideoFlags & kLinkOpen, 0) << "closed with the take";
        EXPECT_EQ(ProjectVideoLengthMs(vip), -1);
        EXPECT_EQ(LinkVideoWindowHandle(), nullptr);
        Click(dlg, kRdPlayWhileRecording);
    }));
    EXPECT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkReloadAlways), kLinkActive | kLinkReloadAlways);
}

// A wave file as the VIP's link (each frame telling its index, File Start 0.25 s): the record
// settings take it, and a take without playback plays it on the user's play device from the
// take's video time, frame after frame, as long as the take runs; the stop silences it and
// closes the link. A ".vxv" link opens without a device and plays nothing (no box); a file
// no device takes says so at the take's start, which records all the same.
TEST_F(ProgramRecordDialogTest, ATakeWithoutPlaybackPlaysAWaveRecordLinkOnThePlayDevice) {
    StartWithRamp(44100, true);
    const std::string wave = dir_ + "cue.wav";
    const int32_t frames = 2 * 44100;
    apptest::WriteAll(wave, apptest::StereoWaveImage(frames, [](int i) { return int16_t(i & 0x7FFF); },
                                                     [](int i) { return int16_t(i >> 15); }));
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Take"), nullptr);
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 22050;
    vip->pi_VideoValue = 11025;
    auto link = [&](const std::string& path) {
        return apptest::RunWithDialog(32972, [&](HWND dlg) {
            Type(dlg, kMlPath, path.c_str());
            ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
            Click(dlg, IDOK);
        });
    };
    ASSERT_TRUE(link(wave));
    ASSERT_EQ(vip->pi_VideoFlags & (kLinkActive | kLinkOpen | kLinkStreamVideo), kLinkActive | kLinkOpen);
    plat::VirtualTakeOutput(1);
    std::vector<int64_t> heard;
    auto listen = [&] {
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(1);
        std::vector<int16_t> v(bytes.size() / 2);
        if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 2);
        for (size_t i = 0; i + 1 < v.size(); i += 2) heard.push_back(int64_t(uint16_t(v[i])) | int64_t(v[i + 1]) << 15);
    };
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (!Checked(dlg, kRdCreateVipObject)) Click(dlg, kRdCreateVipObject);
        if (Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        EXPECT_EQ(std::string(GlobalLink.gl_Path), wave);
        std::string said;
        ui::test::OnNextModalDialog([&](HWND box) {
            said = Text(box, controls::kBoxTextId);
            Click(box, IDOK);
        });
        Click(dlg, kRdRecord);
        ui::test::OnNextModalDialog(nullptr);
        EXPECT_EQ(said, "") << "a wave file opens";
        ASSERT_TRUE(RecordingRunning);
        EXPECT_EQ(GlobalLink.gl_Flags & (kLinkActive | kLinkOpen), kLinkActive | kLinkOpen);
        EXPECT_EQ(ProjectVideoLengthMs(GlobalLinkPlayer()), 2000);
        for (int32_t b = 0; b < 6; ++b) {
            Step(1);
            LinkPlayerTick();
            listen();
        }
        KeepOnStop();
        Click(dlg, kRdStop);
        EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, 0);
        plat::VirtualStep(kBuf);
        listen();
    }));
    // (22050 + 11025) x 1000 / 44100 = 750 ms: frame 33075 on, one frame for each recorded.
    ASSERT_EQ(heard.size(), size_t(6 * kBuf));
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], 33075 + int64_t(i)) << "frame " << i;

    // A ".vxv" goes to no device; a file no device takes is named at the take's start.
    const std::string vxv = dir_ + "clip.vxv", text = dir_ + "notes.txt";
    apptest::WriteAll(text, "not media");
    for (const std::string& path : {vxv, text}) {
        std::snprintf(vip->pi_VideoPath, sizeof vip->pi_VideoPath, "%s", path.c_str());
        vip->pi_VideoFlags |= kLinkActive;
        std::string said;
        ASSERT_TRUE(RunDialog([&](HWND dlg) {
            ui::test::OnNextModalDialog([&](HWND box) {
                said = Text(box, controls::kBoxTextId);
                Click(box, IDOK);
            });
            Click(dlg, kRdRecord);
            ui::test::OnNextModalDialog(nullptr);
            ASSERT_TRUE(RecordingRunning) << path;
            EXPECT_EQ(GlobalLink.gl_Flags & kLinkOpen, path == vxv ? uint32_t(kLinkOpen) : 0u) << path;
            EXPECT_EQ(LinkVideoWindowHandle(), nullptr) << path;
            Step(1);
            listen();
            KeepOnStop();
            Click(dlg, kRdStop);
        }));
        EXPECT_EQ(said, path == vxv ? "" : "MCI error for command MCI_OPEN:\nThe file is not a video, MIDI or wave file the link player plays!");
        EXPECT_EQ(heard.size(), size_t(6 * kBuf)) << path << ": nothing more heard";
    }
}

// The record folder and the record dialog's two times go with the record link: a kept take
// stores the settings' record folder ([Paths] "RecordDirectory"), record length and timed
// start in the VIP, and the dialog opened for it again takes them back after they were changed
// elsewhere; a VIP that never kept a take leaves the settings as they are.
TEST_F(ProgramRecordDialogTest, AKeptTakeKeepsTheRecordFolderAndTimesWithItsProject) {
    StartWithRamp();
    const std::string avi = dir_ + "clip.avi";
    ASSERT_TRUE(apptest::WriteIndexAvi(avi, 1));
    ProjektInfo* vip = NewVip();
    ASSERT_NE(vip, nullptr);
    ASSERT_NE(ArmTrack(vip, 0, "Take"), nullptr);
    ASSERT_TRUE(apptest::RunWithDialog(32972, [&](HWND dlg) {
        Type(dlg, kMlPath, avi.c_str());
        ui::SetFocus(ui::GetDlgItem(dlg, kMlFactor));
        Click(dlg, IDOK);
    }));
    const std::string first = dir_ + "takesA/", second = dir_ + "takesB/";
    auto recordFolder = [] {
        char folder[kMaxPath] = "";
        svc::settings::KindFolder(43, folder);
        return std::string(folder);
    };
    svc::settings::SetKindFolder(43, first.c_str());
    EXPECT_EQ(vip->pi_RecordSettingsKept, 0);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        if (!Checked(dlg, kRdCreateVipObject)) Click(dlg, kRdCreateVipObject);
        if (Checked(dlg, kRdPlayWhileRecording)) Click(dlg, kRdPlayWhileRecording);
        Enter(dlg, kRdLength, "0:00:05");
        Enter(dlg, kRdStartTime, "10:30");
        Click(dlg, kRdRecord);
        ASSERT_TRUE(RecordingRunning);
        Step(1);
        KeepOnStop();
        Click(dlg, kRdStop);
    }));
    EXPECT_EQ(vip->pi_RecordSettingsKept, 1);
    EXPECT_EQ(std::string(vip->pi_RecordFolder), first);
    EXPECT_EQ(vip->pi_RecordLengthMs, 5000);
    EXPECT_EQ(vip->pi_RecordStartTime, 10 * 3600 + 30 * 60);
    // Changed elsewhere, then the dialog for the VIP again.
    svc::settings::SetKindFolder(43, second.c_str());
    svc::settings::IniWriteString("Factors", "RecordLengthTime", "9000");
    svc::settings::IniWriteString("Factors", "RecordStartTime", "28800");
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRdLength), "0:00:05");
        EXPECT_EQ(Text(dlg, kRdStartTime), "10:30");
        EXPECT_EQ(recordFolder(), first);
    }));
    // A VIP that kept no take: the settings stay.
    svc::settings::SetKindFolder(43, second.c_str());
    svc::settings::IniWriteString("Factors", "RecordLengthTime", "9000");
    ProjektInfo* other = NewVip();
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, vip);
    ASSERT_TRUE(RunDialog([&](HWND dlg) {
        EXPECT_EQ(Text(dlg, kRdLength), "0:00:09");
        EXPECT_EQ(recordFolder(), second);
    }));
}

}  // namespace
