// Recording inside the running program: a record unit on the stepped virtual device feeds a
// file-backed wave project's track; the buffers reach the take through the program's own
// housekeeping tick (no test dispatch), and the take file holds the ramp.
#include <gtest/gtest.h>

#include "AppTestEnv.h"
#include "DialogInput.h"
#include "RecordProgram.h"
#include "app/doc/ProjectWindows.h"
#include "platform/base/Ini.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/playback/RecordWriteCache.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Loop.h"
#include "record/RecordBuffers.h"
#include "record/RecordFixture.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"
#include "app/frame/MainFrame.h"
#include "core/PlayListEntry.h"
#include "core/ProjektLifecycle.h"
#include "core/RangeLists.h"
#include "core/RecordWords.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayThread.h"
#include "platform/ui/Input.h"
#include "platform/ui/TestInput.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "view/TrackView.h"
#include "controls/services/EditUiService.h"
#include "core/services/MidiService.h"
#include "platform/midi/MidiPorts.h"
#include "view/HeaderLabels.h"

namespace {

// Drives recording end to end in the started program and compares the results with values worked
// out beforehand. One test opens and starts a record unit by hand; the two others arm a project's
// tracks, set punch markers and press the space bar in its view. In all three, a step of the
// virtual device releases one buffer, and messages are pumped until ru_NextSequence moves on,
// because the buffers are handled on the program's own message loop. Files, played objects or MIDI
// output are checked only after the steps are done. Device and ini settings come before Start(),
// and the global record state is idle again at the end.
class ProgramRecordTest : public apptest::ProgramFixture {};

TEST_F(ProgramRecordTest, TheHousekeepingTickWritesTheDeviceBuffersIntoTheTake) {
    plat::IniWriteString(ini_.c_str(), "Setup", "WaveBackend", "1");
    plat::VirtualDeviceConfig c;
    c.vd_KeepOutput = 0;
    c.vd_Stepped = 1;
    c.vd_Rate = 44100;
    c.vd_Generator = rectest::RampGenerator;
    plat::VirtualSetWaveDevices(&c, 1);
    Start();

    char name[64], folder[512];
    std::snprintf(name, sizeof name, "take");
    std::snprintf(folder, sizeof folder, "%s", dir_.c_str());
    NewProjectParams p = apptest::NewParams(kProjektWave, 1, 0, 2 | kSfWave | kSfStereo, name, folder);
    ProjektInfo* pi = apptest::OpenNewWindow(app_, p);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = FromNode<SampleInfo>(ListFirst(&pi->pi_Tracks));
    ASSERT_TRUE(track && track->si_Extension);
    const std::string path = track->si_Extension->sie_Path;
    // Taken before recording, since the take grows the track. si_Size is halved because the track
    // is stereo, so start counts frames, and the checks below turn it into bytes with 4 bytes a
    // frame.
    const int64_t start = track->si_Size / 2;

    BuildRecordDeviceMap();
    RecordUnit* u = &RecordUnits[0];
    SetUnitTake(u, 0, track, pi);
    // The unit is driven directly here instead of through the space bar, so the test sets the
    // global record state itself and has to clear it again after CloseAIU.
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    // The order is open, preload, start. The buffer length of 4096 must equal the step given to
    // VirtualStep below, so that one step completes one buffer.
    ASSERT_TRUE(OpenAIU(u, 44100, 16, kRkAlways | kRkFile | kRkStereo, 1, 0, 1, 4096, 4, 0));
    ASSERT_TRUE(PreloadAIU(u, 2));
    ASSERT_TRUE(StartAIU(u, 0));
    constexpr int32_t kBuffers = 6;
    for (int32_t i = 0; i < kBuffers; ++i) {
        // The sequence number is read before the step. Read afterwards, it could already include
        // the new buffer, and the wait would then look for one more that no step delivers.
        const int32_t want = u->ru_NextSequence;
        plat::VirtualStep(4096);
        ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }));
    }
    StopAIU(u);
    CloseAIU(u);
    RecordingRunning = 0;
    RecordStateFlags = 0;
    // Recorded data passes through a write cache, so it is flushed before the file is read back;
    // otherwise the tail of the take could still be missing from it.
    FlushRecordCache();

    const std::vector<uint8_t> data = rectest::WavData(path);
    // Six buffers add 24576 frames, or 98304 bytes, behind the frames the track already had. The
    // exact size also keeps the comparison below inside data.
    ASSERT_EQ(data.size(), size_t(start + kBuffers * 4096) * 4);
    const std::vector<uint8_t> ramp = rectest::ExpectedTake(kBuffers * 4096, {0, 1}, 16, false);
    EXPECT_TRUE(std::equal(ramp.begin(), ramp.end(), data.begin() + long(start) * 4));
}

// Punch recording as a user starts it: two tracks of a VIP armed, the punch markers set, the
// space bar plays and records, the space bar stops. Each track gets its punch take as an object
// over [PI, PO], and the take files hold the ramp there.
TEST_F(ProgramRecordTest, TheSpaceBarPunchRecordsTwoArmedTracksIntoObjects) {
    constexpr int32_t kBuf = 4096;
    recprog::UseRampDevice(ini_, 0x40 | 0x4, kBuf);
    Start();
    const char* names[] = {"Vox", "Gtr"};
    ProjektInfo* vip = recprog::OpenArmedVip(app_, dir_, names);
    ASSERT_NE(vip, nullptr);
    // The punch points lie off the buffer edges on purpose of the check: in is 8492, 300 frames
    // into the third buffer, and out is 16391, 7 frames into the fifth. The object must therefore
    // be 7899 frames long, not a whole number of buffers.
    const int32_t in = 2 * kBuf + 300, out = 4 * kBuf + 7;
    for (auto [pos, label, flag] : {std::tuple{in, "PI", kMarkerPunchIn}, std::tuple{out, "PO", kMarkerPunchOut}}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{pos, label, 1});
        ASSERT_NE(m, nullptr);
        // The flag is what tells these markers from ordinary cursor entries; the label alone is
        // only text.
        m->ple_Flags |= flag;
    }

    CKor4Doc* doc = nullptr;
    for (ui::Document* d : GetProjectTemplate()->GetDocuments())
        if (static_cast<CKor4Doc*>(d)->m_Projekt == vip) doc = static_cast<CKor4Doc*>(d);
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ui::PumpPendingMessages();
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_EQ(GetRecordingProject(), vip) << "the space bar did not start the punch recording";
    RecordUnit* u = GetProjectRecordUnit(vip);
    ASSERT_NE(u, nullptr);
    // Six buffers reach frame 24576, well past the punch-out at 16391, so the pass is complete
    // before the space bar stops it.
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t want = u->ru_NextSequence;
        plat::VirtualStep(kBuf);
        ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }));
        // Recording and playback run together here, so the playback thread also has to finish its
        // work for this step before the device moves on.
        WaitPlaybackThreadIdle(10000);
    }
    EXPECT_EQ(u->ru_PunchPasses, 1);
    // "Recording finished": the takes are kept.
    bool asked = false;
    // The handler must be in place before the key is sent, because the dialog is modal and nothing
    // else in the test would answer it.
    ui::test::OnNextModalDialog([&](HWND dlg) {
        asked = true;
        dlgtest::Click(dlg, 1);
    });
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
    EXPECT_TRUE(asked);

    for (int32_t t = 0; t < 2; ++t) {
        SampleInfo* track = TrackAt(vip, t);
        ListNode* n = ListFirst(&track->si_PlayList);
        ASSERT_NE(n, nullptr) << t;
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        // There must be exactly one object: a second one would mean the punch was split or
        // recorded twice.
        EXPECT_EQ(ListNext(n), nullptr);
        EXPECT_EQ(o->ple_StartZeit, in);
        EXPECT_EQ(o->ple_EndZeit, out);
        const std::string wav = dir_ + names[t] + "M.WAV";
        const std::vector<uint8_t> data = rectest::WavData(wav);
        // The loop below indexes data up to ple_SourceEnd, two bytes a sample in these mono takes,
        // so a short file has to end the test here.
        ASSERT_GE(int64_t(data.size()), int64_t(o->ple_SourceEnd) * 2) << wav;
        bool same = true;
        for (int32_t i = o->ple_SourceStart; i < o->ple_SourceEnd && same; ++i) {
            // Maps a position in the take file back to project time: the sample at ple_SourceStart
            // must be the ramp value of frame 8492, whatever lead-in the file holds before it.
            // Track t is compared with device channel t.
            const int32_t at = in + (i - o->ple_SourceStart);
            same = int16_t(data[size_t(i) * 2] | data[size_t(i) * 2 + 1] << 8) == int16_t(rectest::RampValue(at, t, 16));
        }
        EXPECT_TRUE(same) << wav;
        // soxi prints the sample count that the file header declares, so this checks that the
        // header was brought up to date with the data actually written.
        EXPECT_EQ(std::atoll(rectest::Shell("soxi -s '" + wav + "'").c_str()), int64_t(data.size() / 2));
    }
    EXPECT_EQ(GetProjectRecordingMark(vip), 0);
}

// A MIDI object on an armed track is muted while the punch recording's window runs: the window
// holding the punch-in (at 8492 frames) releases the note still sounding at its start, the
// windows inside [PI, PO) play nothing, and from the window holding the punch-out the object
// plays again. A file at 500 ticks a quarter and 120 BPM: a tick is a millisecond.
TEST_F(ProgramRecordTest, APunchRecordingMutesTheArmedTracksMidiInItsWindow) {
    constexpr int32_t kBuf = 4096;
    recprog::UseRampDevice(ini_, 0x40 | 0x4, kBuf);
    const char* ports[] = {"Virtual B", "Virtual A"};
    plat::midi::VirtualSetPorts(ports, 2);
    // With a stepped clock, MIDI time moves only through StepClock, so the time stamps do not
    // depend on how fast the test runs.
    plat::midi::SetSteppedClock(true);
    plat::IniWriteString(ini_.c_str(), "Special", "MidiDisable", "0");
    // Notes every 50 ms, 25 ms long, but the one at 150 ms lasts to 250 ms.
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> events;
    for (int32_t k = 0; k < 10; ++k) {
        events.push_back({k * 50, {0x90, uint8_t(60 + k), 100}});
        events.push_back({k * 50 + (k == 3 ? 100 : 25), {0x80, uint8_t(60 + k), 0}});
    }
    // Two events share 250 ms: the late release of note 63 and the start of note 65. The stable
    // sort keeps them in the order they were added, release first.
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string track;
    int32_t last = 0;
    for (const auto& [at, bytes] : events) {
        const int32_t d = at - last;
        last = at;
        // Delta times are variable-length numbers with 7 bits a byte, the high bit marking that
        // another follows: 200 would become 0x81 0x48. Two bytes cover values up to 16383; the
        // largest gap here is 50.
        if (d >= 128) track += char(0x80 | (d >> 7));
        track += char(d & 0x7F);
        track.append(bytes.begin(), bytes.end());
    }
    // The end-of-track event, with a zero delta. The explicit length is needed because the text
    // contains zero bytes, as does the header below.
    track += std::string("\x00\xFF\x2F\x00", 4);
    // The 0x01F4 is the 500 ticks a quarter. No tempo event is written, so the standard 120 BPM
    // applies. The literal ends with the upper two bytes of the track length, and the next line
    // adds the lower two: 20 events of 4 bytes plus the end event give 84.
    std::string file("MThd\0\0\0\6\0\0\0\1\x01\xF4MTrk\0\0", 20);
    file += char(track.size() >> 8), file += char(track.size() & 0xFF);
    const std::string mid = dir_ + "notes.mid";
    {
        FILE* f = std::fopen(mid.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite((file + track).data(), 1, file.size() + track.size(), f);
        std::fclose(f);
    }
    Start();
    const char* names[] = {"Vox", "Gtr"};
    ProjektInfo* vip = recprog::OpenArmedVip(app_, dir_, names);
    ASSERT_NE(vip, nullptr);
    ProjektInfo* song = svc::midi::ImportMidiFile(vip, mid.c_str(), nullptr);
    ASSERT_NE(song, nullptr);
    // Track 0 is made current before the insert, and the check that follows relies on the object
    // landing there. It is also one of the armed tracks, which the muting depends on.
    SetCurrentTrack(vip, 0, -1, 1);
    svc::editui::InsertProjectAsObject(song, vip, 48);
    SampleInfo* midiTrack = TrackAt(vip, 0);
    ASSERT_NE(ListFirst(&midiTrack->si_PlayList), nullptr);
    // The same index is passed to VirtualTakeOutput below, so the test listens on the port this
    // track plays to.
    midiTrack->si_MidiPlayDevice = 1;
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 0;
    const int32_t in = 2 * kBuf + 300, out = 4 * kBuf + 7;
    for (auto [pos, label, flag] : {std::tuple{in, "PI", kMarkerPunchIn}, std::tuple{out, "PO", kMarkerPunchOut}}) {
        PlayListEntry* m = NewCursorEntry(vip, CursorRequest{pos, label, 1});
        ASSERT_NE(m, nullptr);
        m->ple_Flags |= flag;
    }
    CKor4Doc* doc = nullptr;
    for (ui::Document* d : GetProjectTemplate()->GetDocuments())
        if (static_cast<CKor4Doc*>(d)->m_Projekt == vip) doc = static_cast<CKor4Doc*>(d);
    ASSERT_NE(doc, nullptr);
    auto* view = dynamic_cast<CKor4View*>(doc->m_Frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    ui::PumpPendingMessages();
    view->SetFocus();
    // Taken before the key press, so that message stamps can be counted from the moment play was
    // requested.
    const uint64_t start = plat::midi::NowNs();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_EQ(GetRecordingProject(), vip);
    RecordUnit* u = GetProjectRecordUnit(vip);
    ASSERT_NE(u, nullptr);
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t want = u->ru_NextSequence;
        plat::VirtualStep(kBuf);
        ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }));
        WaitPlaybackThreadIdle(10000);
    }
    // The argument is in microseconds. 520 ms passes the last expected release at 475 ms, which
    // lies in the sixth window.
    plat::midi::StepClock(520000);
    // Room for 64 messages, far more than the 13 expected, so notes that should have been muted
    // show up as a wrong count instead of being cut off.
    std::vector<plat::midi::VirtualMessage> got(64);
    got.resize(size_t(plat::midi::VirtualTakeOutput(1, got.data(), int32_t(got.size()))));
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> heard;
    for (const auto& m : got) heard.push_back({int64_t(m.vm_StampNs - start) / 1000, {m.vm_Bytes, m.vm_Bytes + m.vm_Count}});
    // The windows end at 92.9, 185.8 (the punch-in's window from there), 278.6, 371.5 (the
    // punch-out's window from there) and 464.4 ms; 520 ms of the clock hear the first six.
    const std::vector<std::pair<int64_t, std::vector<uint8_t>>> want = {
        {0, {0x90, 60, 100}},   {25, {0x80, 60, 0}},   {50, {0x90, 61, 100}},  {75, {0x80, 61, 0}},
        {100, {0x90, 62, 100}}, {125, {0x80, 62, 0}},  {150, {0x90, 63, 100}}, {186, {0x80, 63, 0}},
        {375, {0x80, 67, 0}},  // the release of a muted note goes out like any release
        {400, {0x90, 68, 100}}, {425, {0x80, 68, 0}},  {450, {0x90, 69, 100}}, {475, {0x80, 69, 0}}};
    std::string all;
    for (const auto& h : heard) all += std::to_string(h.first) + ": " + std::to_string(h.second[0]) + " " + std::to_string(h.second[1]) + "\n";
    ASSERT_EQ(heard.size(), want.size()) << all;
    // Play may begin up to 2 ms after the key press. That lead is taken from the first message and
    // subtracted from the others, so the spacing can be held to one microsecond.
    const int64_t offset = heard[0].first;
    EXPECT_LE(offset, 2000);
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(heard[i].second, want[i].second) << i;
        EXPECT_NEAR(double(heard[i].first - offset), double(want[i].first * 1000), 1.0) << i;
    }
    ui::test::OnNextModalDialog([&](HWND dlg) { dlgtest::Click(dlg, 1); });
    view->SetFocus();
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_TRUE(kortest::WaitUntil([&] { return GetRecordingProject() == nullptr; }, [] { ui::PumpPendingMessages(); }));
}

}  // namespace
