// Virtual projects of real objects on several stepped virtual devices, in both engines: the
// "Multi IO" mode (a unit per used device, a bus feeding a track), the main-and-aux mode and
// a 5.1 project whose tracks play to the three surround pairs. Every device's output must be
// the sum of its tracks' objects, computed here, frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SteppedOutputs.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFixture.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "engine/render/VipMix.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"
#include "support/Services.h"
#include "support/SendTables.h"

namespace {

constexpr int32_t kFrames = 512, kDevices = 4, kSourceFrames = 20000;

// Track t's source: distinct per track, small enough that no sum of three saturates.
int16_t SourceValue(int32_t t, int32_t frame, int32_t ch) {
    const int32_t v = (frame * (7 + 2 * t) + 1000 * t) % 6000 - 3000;
    return int16_t(ch ? -v / 2 + 100 * (t + 1) : v);
}

class VipOutputsTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const std::vector<plat::VirtualDeviceConfig> cfg = enginetest::NamedSteppedDevices(kDevices);
        enginetest::UseSteppedOutputs(cfg.data(), kDevices, kFrames);
        PlaySettings.Flags = GetParam() ? uint32_t(kFlagsSixteenBitEngine) : 0u;
        PlaySettings.AuxDevice1 = 1;
        PlaySettings.AuxDevice2 = 3;
        kortest::ResetServices();
        SetPlaybackSpeed(1.0);
        MySpaceState = 0;
        PlayMode = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
        for (uint32_t d = 0; d < kDevices; ++d) plat::VirtualTakeOutput(d);
    }

    void TearDown() override {
        enginetest::StopOutputs(kDevices);
        for (auto& t : tracks_) IntTableFree(&t->si_Rt.tr_Sends);
        for (PlayListEntry* o : objects_) {
            o->ple_SI = nullptr;
            FreePlayListEntry(o);
        }
        for (auto& p : vips_) enginetest::ReleaseTestVip(p.get());
        kortest::ResetServices();
        enginetest::ResetEngineSettings();
    }

    // Tracks playing to the given outputs (-1 - t: feeding track t as a bus), each with one
    // object of its own source from the project start; the tracks run no stages.
    ProjektInfo* MakeVip(std::vector<int32_t> outputs) {
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        // As a new project's record has them: each surround channel a 0 dB limiter.
        for (SurroundChannel& sc : pi->pi_SurroundChannels) {
            sc.sc_Dynamics = DynamicsRecord{};
            sc.sc_Dynamics.type = 3;
            sc.sc_Dynamics.thresholdDb = 0.0f;
        }
        for (size_t t = 0; t < outputs.size(); ++t) {
            tracks_.push_back(std::make_unique<SampleInfo>());
            SampleInfo* si = tracks_.back().get();
            std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
            si->si_Channels = 2;
            ListInitUnlocked(&si->si_PlayList, &si->si_Objects);
            for (RubberBand& b : si->si_RubberBands) ListInitUnlocked(&b.rb_Points, &b.rb_Count);
            if (outputs[t] < 0) {
                TrackBusFlags(si) = kBusToBus;
                TrackOutputTarget(si) = -1 - outputs[t];
            } else {
                TrackOutputTarget(si) = outputs[t];
            }
            ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
            AddObject(si, int32_t(t));
        }
        for (int32_t out : outputs)
            if (out < 0) TrackBusFlags(TrackAt(pi.get(), -1 - out)) |= kBusIsBus;
        pi->pi_Kind = kProjektVip;
        pi->pi_OutputMode = 1;
        pi->pi_Length = kSourceFrames;
        pi->pi_Rate = 44100;
        pi->pi_RangeInfo.ri_EndChannel = -1;
        ListPushBack(&Global->sb_PLProjektList, AsNode(pi.get()), &Global->sb_PLProjekts);
        ProjectPlayMode(pi.get()) = kPlayRange;
        vips_.push_back(std::move(pi));
        return vips_.back().get();
    }

    void AddObject(SampleInfo* track, int32_t t) {
        SampleInfo* source = samples_.MakeRamSample(16, 2, int64_t(kSourceFrames) * 2);
        int64_t at = 0;
        for (ListNode* n = ListFirst(&source->si_BlockList); n; n = ListNext(n)) {
            auto* be = FromNode<BlockEntry>(n);
            auto* v = reinterpret_cast<int16_t*>(be->be_Memory);
            for (int32_t i = 0; i < be->be_Bytes / 2; ++i, ++at) v[i] = SourceValue(t, int32_t(at / 2), int32_t(at % 2));
        }
        PlayListEntry* o = CreatePlayListEntry(__FILE__, __LINE__);
        o->ple_SI = source;
        o->ple_PI = &sourceProject_;
        o->ple_StartZeit = 0;
        o->ple_EndZeit = o->ple_SourceEnd = kSourceFrames;
        ListPushBack(&track->si_PlayList, AsNode(o), &track->si_Objects);
        objects_.push_back(o);
    }

    static void Play(ProjektInfo* vip, int32_t buffers) {
        ASSERT_EQ(PreLoadPlay(vip), 1);
        StartPlay(vip, 0);
        enginetest::StepRefilled(kFrames, buffers);
    }

    // Device d played `frames` frames of the sum of tracks `tracks` (none: silence).
    void ExpectDevice(uint32_t d, int32_t frames, std::vector<int32_t> tracks) {
        ExpectDevice(d, frames, [&](int32_t i, int32_t ch, bool) {
            double want = 0;
            for (int32_t t : tracks) want += SourceValue(t, i, ch);
            return want;
        });
    }
    // Device d played `frames` frames of want(frame, channel, 16-bit engine) in 16-bit units.
    template <class F>
    void ExpectDevice(uint32_t d, int32_t frames, F want) {
        const std::vector<uint8_t> bytes = plat::VirtualTakeOutput(d);
        // The 16-bit engine plays 16-bit samples, the float engine packed 24-bit ones.
        const size_t width = GetParam() ? 2 : 3;
        ASSERT_EQ(bytes.size(), size_t(frames) * 2 * width) << "device " << d;
        for (int32_t i = 0; i < frames; ++i)
            for (int32_t ch = 0; ch < 2; ++ch) {
                const uint8_t* p = bytes.data() + (size_t(i) * 2 + size_t(ch)) * width;
                const int32_t got = width == 2 ? int16_t(p[0] | p[1] << 8)
                                               : int32_t(uint32_t(p[0] << 8 | p[1] << 16 | p[2] << 24)) >> 8;
                ASSERT_EQ(got, int32_t(want(i, ch, GetParam()) * (width == 2 ? 1 : 256)))
                    << "device " << d << " frame " << i << " channel " << ch;
            }
    }

    kortest::SampleFixture samples_;
    ProjektInfo sourceProject_{};
    std::vector<std::unique_ptr<ProjektInfo>> vips_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
    std::vector<PlayListEntry*> objects_;
};

// "Multi IO": devices 0 and 2 play their tracks; the first track reaches device 0 through
// the third as a bus; devices nobody names stay closed.
TEST_P(VipOutputsTest, MultiOutputDevicesPlayTheirOwnTracks) {
    ProjektInfo* vip = MakeVip({-3, 2, 0});
    vip->pi_OutputMode = 2;
    Play(vip, 5);
    EXPECT_EQ(PlayMode, 1);
    ExpectDevice(0, 5 * kFrames, {0, 2});
    ExpectDevice(2, 5 * kFrames, {1});
    EXPECT_EQ(plat::VirtualTakeOutput(1).size(), 0u);
    EXPECT_EQ(plat::VirtualTakeOutput(3).size(), 0u);
}

// Main and aux: outside "Multi IO" the main unit mixes every track; the aux unit, with no
// send delivering to it, plays silence level with the main one.
TEST_P(VipOutputsTest, MainAndAuxUnitsPlayTheMixAndTheSilentAux) {
    ProjektInfo* vip = MakeVip({0, 2});
    vip->pi_Master.ms_Flags = kMasterAux1 | kMasterAux1Own;
    Play(vip, 4);
    EXPECT_EQ(PlayMode, 2);
    ExpectDevice(0, 4 * kFrames, {0, 1});
    ExpectDevice(1, 4 * kFrames, {});
    EXPECT_EQ(plat::VirtualTakeOutput(2).size(), 0u);
}

// 5.1: the centre/bass pair on its device, the front and back pairs on the aux devices, each
// playing the track routed to it.
TEST_P(VipOutputsTest, SurroundPairsPlayOnTheirDevices) {
    ProjektInfo* vip = MakeVip({0, 0, 0});
    vip->pi_Surround.sl_Switch = 1;
    PlaySettings.SurBassCenterDevice = 0;
    PlaySettings.SurLRFrontDevice = 1;
    PlaySettings.SurLRBackDevice = 2;
    vip->pi_Master.ms_Flags = kMasterAux1 | kMasterAux1Own | kMasterAux2 | kMasterAux2Own;
    TrackAt(vip, 0)->si_Panner.tp.SurroundRouting = 0x2;  // centre and bass
    TrackAt(vip, 1)->si_Panner.tp.SurroundRouting = 0x4;  // front
    TrackAt(vip, 2)->si_Panner.tp.SurroundRouting = 0x8;  // back
    Play(vip, 4);
    EXPECT_EQ(PlayMode, 2);
    ExpectDevice(0, 4 * kFrames, {0});
    ExpectDevice(1, 4 * kFrames, {1});
    ExpectDevice(2, 4 * kFrames, {2});
}

// A post-volume send of the first track at half level reaches the aux track after it, which
// plays its own object and the send together.
TEST_P(VipOutputsTest, SendsReachTheAuxTrack) {
    ProjektInfo* vip = MakeVip({0, 0});
    SampleInfo* track = TrackAt(vip, 0);
    TrackBusFlags(TrackAt(vip, 1)) |= kBusIsAux;
    track->si_Rt.tr_EffectOrder[0] = 73;  // the send after the volume
    const float half = 0.5f;
    TrackSend send{1, 0, 0};
    std::memcpy(&send.ts_Value2, &half, 4);
    kortest::SetTrackSends(track, {send});
    Play(vip, 4);
    ExpectDevice(0, 4 * kFrames, [](int32_t i, int32_t ch, bool is16) {
        const int32_t x = SourceValue(0, i, ch);
        const double sent = is16 ? double((x * int32_t(0.5f * 32767.0f)) >> 15) : x * 0.5;
        return x + SourceValue(1, i, ch) + sent;
    });
}

// A stop on this thread while the playback thread takes back the buffer the device just played
// (the two meet on the unit's state, which PlayBuf reads under the play buffer lock and the stop
// writes without it): what was heard is the mix up to the stop, and nothing follows it.
TEST_P(VipOutputsTest, AStopWhileTheThreadTakesBackABufferEndsTheMixThere) {
    ProjektInfo* vip = MakeVip({0, 0});
    Play(vip, 2);
    plat::VirtualStep(kFrames);  // the playback thread refills while this thread stops
    StopPlay(0x11);
    enginetest::WaitRefilled();
    EXPECT_EQ(PlaybackRunning, 0);
    ExpectDevice(0, 3 * kFrames, {0, 1});
    plat::VirtualStep(kFrames);
    EXPECT_EQ(plat::VirtualTakeOutput(0).size(), 0u) << "nothing plays after the stop";
}

INSTANTIATE_TEST_SUITE_P(Engines, VipOutputsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Mix16" : "MixFloat"; });

} // namespace
