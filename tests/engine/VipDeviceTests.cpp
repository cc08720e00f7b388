// A virtual project of one object on the real outside devices: through a private JACK server
// with the dummy backend, read back by a second client, in freewheel mode so that no period
// depends on machine load; and on ALSA's "null" device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "core/services/CommandsService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/AsioDriver.h"
#include "platform/audio/JackServer.h"
#include "platform/audio/WaveDevice.h"
#include "support/Services.h"
#include "support/WaitUntil.h"
#include "JackReader.h"
#include "SteppedOutputs.h"

namespace {

// Plays a four-second stereo ramp through the playback path and checks what arrives at the device
// end. DeviceVip builds the project, track, object and RAM source, links the project into the
// global play list and takes it all down again. Both tests keep one order: choose and open the
// output, PreLoadPlay, StartPlay, wait for a set amount of audio, StopPlay, close. PlaySettings,
// IoSettings and the wave backend are process-wide, so a value one test leaves behind would reach
// the next.
constexpr int32_t kRate = 48000, kObjectFrames = 4 * kRate;

// The object's left channel is a ramp, wrapping at the 16-bit range; the right one its negation.
int16_t Ramp(int64_t n) { return int16_t(n % 32768); }

// The global play list and the track's lists hold the addresses of members, so an instance must
// not be copied or moved.
class DeviceVip {
public:
    DeviceVip() {
        ResetPlaybackSettings();
        PlaySettings.StudioBuffer = 1024;
        PlaySettings.BufferNumber = 4;
        PlaySettings.NoPlayStartStopFades = 1;
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        kortest::ResetServices();
        SetPlaybackSpeed(1.0);
        MySpaceState = 0;
        PlayMode = 0;
        // Zeroing comes before the list set-up: a later memset would wipe what ListInitUnlocked
        // writes.
        std::memset(static_cast<void*>(&vip_), 0, sizeof vip_);
        ListInitUnlocked(&vip_.pi_Tracks, &vip_.pi_Mode);
        ListInitUnlocked(&vip_.pi_Masters, &vip_.pi_MasterCount);
        ListPushBack(&vip_.pi_Masters, AsNode(&vip_.pi_Master), &vip_.pi_MasterCount);
        std::memset(static_cast<void*>(&track_), 0, sizeof track_);
        track_.si_Channels = 2;
        ListInitUnlocked(&track_.si_PlayList, &track_.si_Objects);
        for (RubberBand& b : track_.si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
        ListPushBack(&vip_.pi_Tracks, AsNode(&track_), &vip_.pi_Mode);
        // The length is in sample values, not frames: 192000 frames of 2 channels make 384000. The
        // index `at` runs on across blocks, so value 7 is the right channel of frame 3 and holds
        // -3 wherever the block borders fall.
        SampleInfo* source = samples_.MakeRamSample(16, 2, int64_t(kObjectFrames) * 2);
        int64_t at = 0;
        for (ListNode* n = ListFirst(&source->si_BlockList); n; n = ListNext(n)) {
            auto* be = FromNode<BlockEntry>(n);
            auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
            for (int32_t i = 0; i < be->be_Bytes / 2; ++i, ++at)
                v[i] = at % 2 ? int16_t(-Ramp(at / 2)) : Ramp(at / 2);
        }
        object_ = CreatePlayListEntry(__FILE__, __LINE__);
        object_->ple_SI = source;
        object_->ple_PI = &sourceProject_;
        object_->ple_EndZeit = object_->ple_SourceEnd = kObjectFrames;
        ListPushBack(&track_.si_PlayList, AsNode(object_), &track_.si_Objects);
        vip_.pi_Kind = kProjektVip;
        vip_.pi_OutputMode = 1;
        vip_.pi_Length = kObjectFrames;
        vip_.pi_Rate = kRate;
        vip_.pi_RangeInfo.ri_EndChannel = -1;
        ProjectPlayMode(&vip_) = kPlayRange;
        ListPushBack(&Global->sb_PLProjektList, AsNode(&vip_), &Global->sb_PLProjekts);
    }
    // Playback stops and the units close while the object and its source still exist. ple_SI is
    // cleared before the entry is freed because the sample came from samples_, which is destroyed
    // after this body.
    ~DeviceVip() {
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        ListUnlink(AsNode(object_), &track_.si_Objects);
        object_->ple_SI = nullptr;
        FreePlayListEntry(object_);
        enginetest::ReleaseTestVip(&vip_);
        kortest::ResetServices();
        PlayMode = 0;
        ResetPlaybackSettings();
        ClearAudioOutDeviceTables();
    }

    kortest::SampleFixture samples_;
    ProjektInfo vip_, sourceProject_{};
    SampleInfo track_;
    PlayListEntry* object_ = nullptr;
};

TEST(VipDevices, AVipPlaysThroughJackWithoutAGap) {
    DeviceVip m;
    JackServer server(256, kRate);
    ASSERT_TRUE(server.Running()) << "no JACK server: " << server.Reason();
    // 120000 frames at 48 kHz are 2.5 seconds, so the capture fits well inside the 4-second object
    // and still spans three full ramps of 32768.
    jacktest::JackReader reader(120000);
    ASSERT_TRUE(reader.Start());

    // Set before the driver opens, since Connect below addresses the port by this client name.
    setenv("KORAVANT_JACK_CLIENT", "korhost", 1);
    std::strcpy(IoSettings.AsioDriverName, "JACK");
    IoSettings.Flags4 = kFlags4AsioMode;
    AsioPlayPairs = {};
    AsioRecordPairs = {};
    ASSERT_EQ(IO_OpenAsioDriver(0, 0), 1);
    ASSERT_TRUE(server.Connect("korhost:out_1", "korread:in_1"));
    // Each returned buffer is refilled at once in the server's cycle: in freewheel mode no
    // thread of ours can fall behind it.
    svc::commands::Patch().PostBufferDone = [](uintptr_t handle, void* header) {
        PlayBuf(plat::WaveHandle(handle), static_cast<plat::WaveHeader*>(header));
    };
    // The refill hook is already in place here, so even the first returned buffer finds it; this
    // test starts no playback thread itself.
    ASSERT_EQ(PreLoadPlay(&m.vip_), 1);
    ASSERT_TRUE(server.Freewheel(true));
    StartPlay(&m.vip_, 0);
    // An EXPECT, so that a timeout still runs the stop and close steps below; the captured size is
    // asserted after them.
    EXPECT_TRUE(kortest::WaitUntil([&] {
        return reader.Size() >= 120000;
    }));
    StopPlay(0x11);
    EXPECT_TRUE(server.Freewheel(false));
    // `server` is declared after `m` and so destroyed before it; the driver is closed here, while
    // the server still exists, and not left to ~DeviceVip.
    IO_CloseAsioDriver();
    reader.Stop();
    IoSettings.Flags4 = 0x40000;
    IoSettings.AsioDriverName[0] = 0;

    EXPECT_EQ(AsioHost.ah_LostBuffers, 0);
    std::lock_guard<std::mutex> g(reader.m);
    ASSERT_GE(reader.got.size(), 120000u);
    // The object's left channel, sample by sample, over more than a buffer's wrap.
    const int64_t k = std::lround(reader.got[0] * 32768.0f);
    // The ramp's phase comes from the first captured sample: 5/32768 gives k = 5, and 6/32768 is
    // expected next. A 16-bit value over 32768 is exact in float, so the expected values carry no
    // rounding.
    auto value = [](int64_t n) { return float(Ramp(n)) / 32768.0f; };
    EXPECT_EQ(JackServer::FollowsRamp(reader.got, 0, reader.got.size(), k, value), "");
}

TEST(VipDevices, AVipPlaysToAlsasNullDevice) {
    DeviceVip m;
    const int32_t dev = plat::audio::AlsaFindDevice("null", false);
    ASSERT_GE(dev, 0) << "alsa-lib lists no \"null\" PCM (package libasound2-data)";
    plat::SelectWaveBackend(plat::WaveBackend::Alsa);
    IO_InitMultiChannelMMEOut();
    ClearAudioOutDeviceTables();
    int32_t index = -1;
    // PlayDevice takes a position in the output list, not ALSA's device number, so the list is
    // searched for the entry that maps to `dev`. The first match ends the loop.
    for (int32_t i = 0; i < GetAudioOutDeviceCount() && index < 0; ++i)
        if (MapAudioOutDevice(i) == dev) index = i;
    ASSERT_GE(index, 0) << "the null device is not in the output list";
    PlaySettings.PlayDevice = index;
    ASSERT_EQ(StartPlaybackThread(), 1);
    ASSERT_EQ(PreLoadPlay(&m.vip_), 1);
    StartPlay(&m.vip_, 0);
    // The device takes the buffers as the playback thread renders them, ten times round.
    EXPECT_TRUE(kortest::WaitUntil([] { return PlayUnits[0].pu_FramesSent >= 40 * 1024; }));
    EXPECT_GT(PlayUnits[0].pu_PlayPos, 0);
    StopPlay(0x11);
    CloseAllAudioOutUnits();
    // The backend changes back only after the units opened on ALSA are closed.
    plat::SelectWaveBackend(plat::WaveBackend::Virtual);
}

} // namespace
