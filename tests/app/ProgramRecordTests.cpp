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

namespace {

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
    const int64_t start = track->si_Size / 2;

    BuildRecordDeviceMap();
    RecordUnit* u = &RecordUnits[0];
    SetUnitTake(u, 0, track, pi);
    RecordingRunning = 1;
    RecordStateFlags = kRecordStateActive;
    ASSERT_TRUE(OpenAIU(u, 44100, 16, kRkAlways | kRkFile | kRkStereo, 1, 0, 1, 4096, 4, 0));
    ASSERT_TRUE(PreloadAIU(u, 2));
    ASSERT_TRUE(StartAIU(u, 0));
    constexpr int32_t kBuffers = 6;
    for (int32_t i = 0; i < kBuffers; ++i) {
        const int32_t want = u->ru_NextSequence;
        plat::VirtualStep(4096);
        ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }));
    }
    StopAIU(u);
    CloseAIU(u);
    RecordingRunning = 0;
    RecordStateFlags = 0;
    FlushRecordCache();

    const std::vector<uint8_t> data = rectest::WavData(path);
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
    ui::test::SendKey(view->Handle(), VK_SPACE, true);
    ui::test::SendKey(view->Handle(), VK_SPACE, false);
    ASSERT_EQ(GetRecordingProject(), vip) << "the space bar did not start the punch recording";
    RecordUnit* u = GetProjectRecordUnit(vip);
    ASSERT_NE(u, nullptr);
    for (int32_t b = 0; b < 6; ++b) {
        const int32_t want = u->ru_NextSequence;
        plat::VirtualStep(kBuf);
        ASSERT_TRUE(kortest::WaitUntil([&] { return u->ru_NextSequence > want; }, [] { ui::PumpPendingMessages(); }));
        WaitPlaybackThreadIdle(10000);
    }
    EXPECT_EQ(u->ru_PunchPasses, 1);
    // "Recording finished": the takes are kept.
    bool asked = false;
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
        EXPECT_EQ(ListNext(n), nullptr);
        EXPECT_EQ(o->ple_StartZeit, in);
        EXPECT_EQ(o->ple_EndZeit, out);
        const std::string wav = dir_ + names[t] + "M.WAV";
        const std::vector<uint8_t> data = rectest::WavData(wav);
        ASSERT_GE(int64_t(data.size()), int64_t(o->ple_SourceEnd) * 2) << wav;
        bool same = true;
        for (int32_t i = o->ple_SourceStart; i < o->ple_SourceEnd && same; ++i) {
            const int32_t at = in + (i - o->ple_SourceStart);
            same = int16_t(data[size_t(i) * 2] | data[size_t(i) * 2 + 1] << 8) == int16_t(rectest::RampValue(at, t, 16));
        }
        EXPECT_TRUE(same) << wav;
        EXPECT_EQ(std::atoll(rectest::Shell("soxi -s '" + wav + "'").c_str()), int64_t(data.size() / 2));
    }
    EXPECT_EQ(GetProjectRecordingMark(vip), 0);
}

}  // namespace
