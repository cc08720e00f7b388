// Recording inside the running program: a record unit on the stepped virtual device feeds a
// file-backed wave project's track; the buffers reach the take through the program's own
// housekeeping tick (no test dispatch), and the take file holds the ramp.
#include <gtest/gtest.h>

#include "AppTestEnv.h"
#include "app/ProjectWindows.h"
#include "platform/base/Ini.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/RecordWriteCache.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Loop.h"
#include "record/RecordBuffers.h"
#include "record/RecordFixture.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"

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
    NewProjectParams p{};
    p.np_Length = 0;
    p.np_Bits = 16;
    p.np_Format = 2 | kSfWave | kSfStereo;
    p.np_Tracks = 1;
    p.np_Name = name;
    p.np_Folder = folder;
    p.np_Kind = kProjektWave;
    p.np_Rate = 44100;
    GlobalNewProjectParams = &p;
    app_->OpenNewProjectWindow();
    GlobalNewProjectParams = nullptr;
    ProjektInfo* pi = GlobalNewProjekt;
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

}  // namespace
