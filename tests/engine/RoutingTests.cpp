// Virtual projects on several outputs: which unit slots play in which play mode, the device
// conflicts of the main-and-aux mode, the renumbering of routing targets and the master
// sections' devices; and the two multi-unit play modes on stepped virtual devices through the
// engine's own mix (a test-local object source), whose captured output must be exact on
// every device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "SteppedOutputs.h"
#include "core/TestEnv.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/MixerService.h"
#include "core/services/RecordingService.h"
#include "core/services/SettingsService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayCache.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackRouting.h"
#include "engine/render/VipMix.h"
#include "engine/render/VipTrackMix.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/base/Thread.h"
#include "support/Services.h"
#include "support/SendTables.h"

namespace {

constexpr int32_t kFrames = 512;

// Every track's objects: left the project position, right 100 x (output + 1), so each
// device's tracks are told apart.
std::vector<PlayUnit*> g_Renderers;  // the unit of every object-pass call

int32_t TrackSource(PlayUnit* unit, RenderCursor*, SampleInfo* track, void*, void* trackBuffer, int32_t frames,
                    int32_t spanStart, int32_t frameOffset, int32_t) {
    g_Renderers.push_back(unit);
    auto* d = static_cast<int16_t*>(trackBuffer) + 2 * frameOffset;
    for (int32_t i = 0; i < frames; ++i) {
        d[2 * i] = int16_t(spanStart + i);
        d[2 * i + 1] = int16_t(100 * (TrackOutputTarget(track) + 1));
    }
    return 1;
}

void AddBlock(void* destination, const void* source, int32_t, int32_t frames, int32_t, int32_t) {
    auto* d = static_cast<int16_t*>(destination);
    const auto* s = static_cast<const int16_t*>(source);
    for (int32_t i = 0; i < 2 * frames; ++i) d[i] = int16_t(std::clamp(d[i] + s[i], -32768, 32767));
}

class RoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::vector<plat::VirtualDeviceConfig> cfg = enginetest::NamedSteppedDevices(4);
        enginetest::UseSteppedOutputs(cfg.data(), 4, kFrames);
        PlaySettings.Flags = kFlagsSixteenBitEngine;
        PlaySettings.AuxDevice1 = 1;
        PlaySettings.AuxDevice2 = 3;
        kortest::ResetServices();
        TrackMixTestSeam.RenderObjects = TrackSource;
        TrackMixTestSeam.MixBlock = AddBlock;
        g_Renderers.clear();
        SetPlaybackSpeed(1.0);
        MySpaceState = 0;
        PlayMode = 0;
        ASSERT_EQ(StartPlaybackThread(), 1);
        for (uint32_t d = 0; d < 4; ++d) plat::VirtualTakeOutput(d);
    }

    void TearDown() override {
        enginetest::StopOutputs(4);
        for (auto& t : tracks_) IntTableFree(&t->si_Rt.tr_Sends);
        for (auto& p : vips_) enginetest::ReleaseTestVip(p.get());
        kortest::ResetServices();
        enginetest::ResetEngineSettings();
    }

    // A single-card virtual project whose tracks play to the given outputs (-1 - t: feeds
    // track t as a bus).
    ProjektInfo* MakeVip(std::vector<int32_t> outputs) {
        auto pi = std::make_unique<ProjektInfo>();
        std::memset(static_cast<void*>(pi.get()), 0, sizeof(ProjektInfo));
        ListInitUnlocked(&pi->pi_Tracks, &pi->pi_Mode);
        ListInitUnlocked(&pi->pi_Masters, &pi->pi_MasterCount);
        ListPushBack(&pi->pi_Masters, AsNode(&pi->pi_Master), &pi->pi_MasterCount);
        for (int32_t out : outputs) {
            tracks_.push_back(std::make_unique<SampleInfo>());
            SampleInfo* si = tracks_.back().get();
            std::memset(static_cast<void*>(si), 0, sizeof(SampleInfo));
            si->si_Channels = 2;
            si->si_Objects = 1;
            if (out < 0) {
                TrackBusFlags(si) = kBusToBus;
                TrackOutputTarget(si) = -1 - out;
            } else {
                TrackOutputTarget(si) = out;
            }
            ListPushBack(&pi->pi_Tracks, AsNode(si), &pi->pi_Mode);
        }
        pi->pi_Kind = kProjektVip;
        pi->pi_OutputMode = 1;
        pi->pi_Length = 1000000;
        pi->pi_Rate = 44100;
        pi->pi_RangeInfo.ri_EndChannel = -1;
        // Open as the program's projects are: units forget projects that are not.
        ListPushBack(&Global->sb_PLProjektList, AsNode(pi.get()), &Global->sb_PLProjekts);
        vips_.push_back(std::move(pi));
        return vips_.back().get();
    }

    MasterSection* AddMaster(ProjektInfo* pi, int32_t device) {
        masters_.push_back(std::make_unique<MasterSection>());
        MasterSection* ms = masters_.back().get();
        std::memset(static_cast<void*>(ms), 0, sizeof *ms);
        MasterDevice(ms) = device;
        ListPushBack(&pi->pi_Masters, AsNode(ms), &pi->pi_MasterCount);
        return ms;
    }

    static void Step(int32_t buffers) { enginetest::StepRefilled(kFrames, buffers); }

    // Device d played `frames` frames of the track on output `output` (d by default; -2:
    // silence).
    static void ExpectDeviceOutput(uint32_t d, int32_t frames, int32_t output = -1) {
        if (output == -1) output = int32_t(d);
        std::vector<uint8_t> bytes = plat::VirtualTakeOutput(d);
        ASSERT_EQ(bytes.size(), size_t(frames) * 4) << "device " << d;
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        for (int32_t i = 0; i < frames; ++i) {
            if (output == -2) {
                ASSERT_EQ(s[2 * i] | s[2 * i + 1], 0) << d << " " << i;
                continue;
            }
            ASSERT_EQ(s[2 * i], int16_t(i)) << d << " " << i;
            ASSERT_EQ(s[2 * i + 1], int16_t(100 * (output + 1))) << d << " " << i;
        }
    }

    kortest::GlobalScope global_;
    std::vector<std::unique_ptr<ProjektInfo>> vips_;
    std::vector<std::unique_ptr<SampleInfo>> tracks_;
    std::vector<std::unique_ptr<MasterSection>> masters_;
};

TEST_F(RoutingTest, SlotRolesByPlayModeAndMasterFlags) {
    // Tracks on outputs 0 and 2, one feeding track 1 as a bus.
    ProjektInfo* vip = MakeVip({0, 2, -2});
    struct Case {
        int32_t mode;
        uint32_t flags;
        int32_t slot;
        bool plays, output;
        int32_t aux;
    };
    const Case cases[] = {
        {0, 0, 0, true, true, 0},
        {0, 0, 1, false, false, 0},
        {1, 0, 2, true, false, 0},   // a track plays there
        {1, 0, 3, false, false, 0},  // the bus feeder names no device
        {2, 0, 0, true, true, 0},
        {2, 0, 2, false, false, 0},
        {2, kMasterAux1 | kMasterAux1Own, 1, true, true, 1},
        {2, kMasterAux1, 1, true, false, 0},  // the send plays, but not on a device of its own
        {2, kMasterAux2 | kMasterAux2Own, 3, true, true, 2},
        {0, kMasterAux2 | kMasterAux2Own, 1, false, false, 0},
    };
    for (const Case& c : cases) {
        PlayMode = c.mode;
        vip->pi_Master.ms_Flags = c.flags;
        EXPECT_EQ(IsProjectPlayUnit(vip, c.slot), c.plays) << c.mode << " " << c.flags << " " << c.slot;
        EXPECT_EQ(IsProjectOutputDevice(vip, c.slot), c.output) << c.mode << " " << c.flags << " " << c.slot;
        EXPECT_EQ(GetAuxSendIndex(vip, c.slot), c.aux) << c.mode << " " << c.flags << " " << c.slot;
    }
    vip->pi_Master.ms_Flags = kMasterAux2Own;
    EXPECT_EQ(GetAuxPlayUnit(vip, 1), &PlayUnits[3]);
    EXPECT_EQ(GetAuxPlayUnit(vip, 0), nullptr);
    EXPECT_EQ(GetUnitRole(vip, &PlayUnits[3]), -1);  // roles are for surround projects
    vip->pi_Surround.sl_Switch = 1;
    PlaySettings.SurLRBackDevice = 2;
    EXPECT_EQ(GetUnitRole(vip, &PlayUnits[2]), 2);
    // Multi IO: a track's unit is its device's slot.
    vip->pi_OutputMode = 2;
    EXPECT_EQ(GetTrackPlayUnit(vip, 1), &PlayUnits[2]);
    EXPECT_TRUE(IsTrackOnDevice(vip, TrackAt(vip, 1), 2));
    EXPECT_FALSE(IsTrackOnDevice(vip, TrackAt(vip, 2), 1));
}

TEST_F(RoutingTest, TwoRolesOnOneDeviceAreRefusedBeforeAnythingOpens) {
    kortest::RecordingUser user;
    ProjektInfo* vip = MakeVip({0});
    struct Case {
        int32_t surround, play, aux1, aux2;
        uint32_t flags;
        int32_t message;  // 0: it plays
    };
    const Case cases[] = {
        {0, 0, 0, 3, kMasterAux1 | kMasterAux1Own, 315},
        {0, 0, 1, 0, kMasterAux2 | kMasterAux2Own, 315},
        {0, 0, 2, 2, kMasterAux1 | kMasterAux1Own, 371},
        {0, 0, 0, 0, kMasterAux1, 0},  // the send shares the main device: no aux unit
        {1, 1, 1, 2, kMasterAux1 | kMasterAux1Own, 372},  // centre = front
        {1, 0, 2, 2, kMasterAux2 | kMasterAux2Own, 372},  // front = back
        {0, 0, 1, 3, kMasterAux1 | kMasterAux1Own | kMasterAux2 | kMasterAux2Own, 0},
    };
    for (const Case& c : cases) {
        user.boxes.clear();
        vip->pi_Surround.sl_Switch = c.surround;
        if (c.surround) {
            PlaySettings.SurBassCenterDevice = c.play;
            PlaySettings.SurLRFrontDevice = c.aux1;
            PlaySettings.SurLRBackDevice = c.aux2;
        } else {
            PlaySettings.PlayDevice = c.play;
            PlaySettings.AuxDevice1 = c.aux1;
            PlaySettings.AuxDevice2 = c.aux2;
        }
        vip->pi_Master.ms_Flags = c.flags;
        const int32_t ok = PreLoadPlay(vip);
        EXPECT_EQ(ok, c.message ? 0 : 1) << c.message;
        if (c.message) {
            ASSERT_EQ(user.boxes.size(), 1u);
            EXPECT_EQ(user.boxes[0].helpId, c.message);
            EXPECT_FALSE(AnyUnitOpen());
        } else {
            EXPECT_TRUE(user.boxes.empty());
            EXPECT_EQ(PlayMode, 2);
        }
        ResetAllAudioOutUnits(vip);  // a paused device gives its buffers back only when reset
        CloseAllAudioOutUnits();
    }
}

TEST_F(RoutingTest, MainAndAuxUnitsPlayLevelOnTheirDevices) {
    ProjektInfo* vip = MakeVip({0});
    vip->pi_Master.ms_Flags = kMasterAux1 | kMasterAux1Own;
    ProjectPlayMode(vip) = kPlayRange;
    ASSERT_EQ(PreLoadPlay(vip), 1);
    EXPECT_EQ(PlayMode, 2);
    EXPECT_EQ(PlayUnits[0].pu_Main, 1);
    EXPECT_EQ(PlayUnits[1].pu_Main, 0);
    EXPECT_EQ(PlayUnits[1].pu_State, kPuPreloaded);
    EXPECT_EQ(GetFirstOpenPlayUnit(vip), &PlayUnits[0]);
    StartPlay(vip, 0);
    Step(5);
    // Outside "Multi IO" the main unit mixes every track; the aux unit plays only what the
    // sends deliver (none here), level with it.
    ExpectDeviceOutput(0, 5 * kFrames);
    ExpectDeviceOutput(1, 5 * kFrames, -2);
    EXPECT_EQ(plat::VirtualTakeOutput(2).size(), 0u);
    // One rendering pass per span: the aux unit takes its spans from its ring.
    ASSERT_FALSE(g_Renderers.empty());
    EXPECT_EQ(std::count(g_Renderers.begin(), g_Renderers.end(), &PlayUnits[0]), std::ptrdiff_t(g_Renderers.size()));
    StopPlay(0x11);
    EXPECT_EQ(PlayUnits[1].pu_State, kPuStopping);
}

TEST_F(RoutingTest, MultiOutputOpensOneUnitPerUsedDevice) {
    ProjektInfo* vip = MakeVip({0, 2, -1});
    vip->pi_OutputMode = 2;
    ProjectPlayMode(vip) = kPlayRange;
    ASSERT_EQ(PreLoadPlay(vip), 1);
    EXPECT_EQ(PlayMode, 1);
    EXPECT_EQ(PlayUnits[0].pu_Main, 1);
    EXPECT_EQ(PlayUnits[2].pu_State, kPuPreloaded);
    EXPECT_EQ(PlayUnits[1].pu_State, kPuClosed);
    EXPECT_EQ(PlayUnits[3].pu_State, kPuClosed);
    StartPlay(vip, 0);
    Step(4);
    ExpectDeviceOutput(0, 4 * kFrames);
    ExpectDeviceOutput(2, 4 * kFrames);
    EXPECT_EQ(plat::VirtualTakeOutput(1).size(), 0u);
}

TEST_F(RoutingTest, MixdownUnitsOpenNoDeviceAndRestoreTheProject) {
    ProjektInfo* vip = MakeVip({0, 1});
    vip->pi_OutputMode = 2;
    vip->pi_Master.ms_Flags = kMasterAux1 | kMasterAux1Own;
    PlaySettings.PlayDevice = 2;
    ASSERT_EQ(OpenBounceUnits(vip, 0), 1);
    EXPECT_EQ(vip->pi_OutputMode, 1);  // renders as one output meanwhile
    EXPECT_EQ(PlayMode, 2);
    EXPECT_EQ(MixdownUnitsOpen, 1);
    // The main unit renders for the default device, the aux unit for its own slot.
    EXPECT_EQ(PlayUnits[0].pu_State, kPuClosed);
    for (int32_t slot : {1, 2}) {
        const PlayUnit& u = PlayUnits[slot];
        EXPECT_EQ(u.pu_State, kPuOpen) << slot;
        EXPECT_EQ(u.pu_Device, -1) << slot;
        EXPECT_EQ(u.pu_Handle, 0u) << slot;
        EXPECT_EQ(u.pu_Header[0], nullptr) << slot;
        EXPECT_EQ(u.pu_ListIndex, slot) << slot;
    }
    EXPECT_EQ(PlayUnits[2].pu_Main, 1);
    EXPECT_EQ(SpeedTableCount(), 0);
    EXPECT_FALSE(AnyUnitOpen());
    CloseBounceUnits(vip);
    EXPECT_EQ(MixdownUnitsOpen, 0);
    EXPECT_EQ(PlayUnits[1].pu_State, kPuClosed);
    EXPECT_EQ(vip->pi_OutputMode, 2);
    EXPECT_EQ(vip->pi_Master.ms_Flags, uint32_t(kMasterAux1Own));  // both sends off after a Multi IO mixdown
}

TEST_F(RoutingTest, MasterRecordingTakesTheFirstFreeNameAndIsFinishedAtStop) {
    static std::vector<std::string> opened, written;
    static int32_t finished, taken;
    static ProjektInfo record;
    opened.clear();
    written.clear();
    finished = 0;
    taken = 1;  // Take00.HDP is open already
    std::memset(static_cast<void*>(&record), 0, sizeof record);
    svc::settings::Patch().IniGetString = [](const char*, const char* key, const char* def, char* buffer,
                                             int32_t size) {
        std::snprintf(buffer, size_t(size), "%s", std::strcmp(key, "OutputProjectName") ? def : "rec/Take07.wav");
        return int32_t(std::strlen(buffer));
    };
    svc::windows::Patch().FindProject = [](const char* name, int32_t, int32_t, const char*) -> ProjektInfo* {
        for (int32_t i = 0; i < taken; ++i) {
            char n[32];
            std::snprintf(n, sizeof n, "rec/Take%02d.HDP", int(i));
            if (!std::strcmp(name, n)) return &record;
        }
        return nullptr;
    };
    svc::settings::Patch().IniWriteString = [](const char*, const char*, const char* value) {
        written.emplace_back(value);
    };
    svc::recording::Patch().OpenRecordProject = [](ProjektInfo*, const char* name, const char*, int32_t bits,
                                                   int32_t) -> ProjektInfo* {
        opened.push_back(std::string(name) + " " + std::to_string(bits));
        ListPushBack(&Global->sb_ProjektList, AsNode(&record), &Global->sb_Projekts);
        return &record;
    };
    svc::recording::Patch().FinishRecordProject = [](ProjektInfo* r, ProjektInfo*) { finished += r == &record; };
    ProjektInfo* vip = MakeVip({0});
    vip->pi_Master.ms_Flags = kMasterCapture;
    ProjectPlayMode(vip) = kPlayRange;
    ASSERT_EQ(PreLoadPlay(vip), 1);
    ASSERT_EQ(opened, (std::vector<std::string>{"rec/Take01.HDP 16"}));
    EXPECT_EQ(written, (std::vector<std::string>{"rec/Take01.HDP"}));
    EXPECT_EQ(PlayUnits[0].pu_RecordProject, &record);
    EXPECT_EQ(PlayProject, vip);
    StartPlay(vip, 0);
    Step(1);
    StopPlay(0x11);
    EXPECT_EQ(finished, 1);
    ResetUnit(&PlayUnits[0]);  // finished once only
    EXPECT_EQ(finished, 1);
    ListUnlink(AsNode(&record), &Global->sb_Projekts);
    CloseAllAudioOutUnits();
    PlayUnits[0].pu_RecordProject = nullptr;

    // Every name of the series open: the project plays without recording.
    taken = 100;
    opened.clear();
    ASSERT_EQ(PreLoadPlay(vip), 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(PlayUnits[0].pu_RecordProject, nullptr);
    // No window for the recording: nothing plays.
    taken = 0;
    svc::recording::Patch().OpenRecordProject = [](ProjektInfo*, const char*, const char*, int32_t,
                                                   int32_t) -> ProjektInfo* {
        return nullptr;
    };
    EXPECT_EQ(PreLoadPlay(vip), 0);
    EXPECT_FALSE(AnyUnitOpen());
    kortest::ResetServices();
}

TEST_F(RoutingTest, RemapTargetsWhenTracksChange) {
    kortest::RecordingUser user;
    // Tracks 0..7; track 0 feeds track 6 as a bus, track 1 sends to 4 and 6, track 2 to 3.
    ProjektInfo* vip = MakeVip({0, 0, 0, 0, 0, 0, 0, 0});
    SampleInfo* t0 = TrackAt(vip, 0);
    TrackBusFlags(t0) = kBusToBus;
    TrackOutputTarget(t0) = 6;
    kortest::SetTrackSends(TrackAt(vip, 1), {{4, 7, 8}, {6, 9, 10}});
    kortest::SetTrackSends(TrackAt(vip, 2), {{3, 1, 1}});
    auto sends = [&](int32_t t) {
        std::vector<int32_t> v;
        for (const TrackSend& s : kortest::TrackSends(TrackAt(vip, t), t == 1 ? 2 : 1)) v.push_back(s.ts_Target);
        return v;
    };
    // A check only asks, once, and changes nothing; cancelling returns 0.
    user.choiceAnswer = 2;
    EXPECT_EQ(RemapTrackRouting(vip, 3, 4, kRemapDeleted | kRemapCheckOnly), 0);
    EXPECT_EQ(user.questions.size(), 1u);
    EXPECT_EQ(sends(1), (std::vector<int32_t>{4, 6}));
    // Deleting 3..4 cuts the sends into them and moves the later targets down.
    EXPECT_EQ(RemapTrackRouting(vip, 3, 4, kRemapDeleted), 1);
    EXPECT_EQ(sends(1), (std::vector<int32_t>{-1, 4}));
    EXPECT_EQ(kortest::TrackSends(TrackAt(vip, 1), 1)[0].ts_Value1, 0);
    EXPECT_EQ(sends(2), (std::vector<int32_t>{-1}));
    EXPECT_EQ(TrackOutputTarget(t0), 4);
    // Inserting two tracks at 2 moves every target from 2 on.
    EXPECT_EQ(RemapTrackRouting(vip, 2, 3, kRemapInserted), 1);
    EXPECT_EQ(sends(1), (std::vector<int32_t>{-1, 6}));
    EXPECT_EQ(TrackOutputTarget(t0), 6);
    // Moving track 6 before track 1 would put a target before its feeder (track 1): cut.
    // The bus feeder at 0 keeps its bus, now at 1.
    EXPECT_EQ(RemapTrackRouting(vip, 6, 1, kRemapMoved), 1);
    EXPECT_EQ(sends(1), (std::vector<int32_t>{-1, -1}));
    EXPECT_EQ(TrackOutputTarget(t0), 1);
    EXPECT_EQ(GetTrackSubmixTarget(vip, t0), 2);
    // Removing the submix targets in 0..3: the feeder goes back to the default device.
    PlaySettings.PlayDevice = 2;
    EXPECT_EQ(RemapTrackRouting(vip, 0, 3, kRemapSubmixRemoved), 1);
    EXPECT_EQ(TrackBusFlags(t0) & kBusToBus, 0u);
    EXPECT_EQ(TrackOutputTarget(t0), 2);
}

TEST_F(RoutingTest, TrackKindsAndSurroundQueries) {
    ProjektInfo* vip = MakeVip({0, 0, 0, 0});
    TrackBusFlags(TrackAt(vip, 1)) = kBusIsBus;
    TrackBusFlags(TrackAt(vip, 2)) = kBusIsAux;
    TrackBusFlags(TrackAt(vip, 3)) = kBusIsBus;
    EXPECT_TRUE(IsBusOrAuxTrack(TrackAt(vip, 2)));
    EXPECT_FALSE(IsBusOrAuxTrack(TrackAt(vip, 0)));
    EXPECT_FALSE(IsBusOrAuxTrack(nullptr));
    EXPECT_EQ(CountBusTracksAfter(vip, 1), 1);
    EXPECT_EQ(CountTracksWithRoutingFlags(vip, kBusIsBus | kBusIsAux), 3);
    EXPECT_EQ(NextBusTrackNumber(vip, TrackAt(vip, 1)), 2);
    EXPECT_EQ(NextAuxTrackNumber(vip, nullptr), 2);
    kortest::SetTrackSends(TrackAt(vip, 0), {{2, 0, 0}});
    EXPECT_TRUE(TrackSendsTo(vip, TrackAt(vip, 0), 2));
    EXPECT_FALSE(TrackSendsTo(vip, TrackAt(vip, 0), 1));
    // Surround pairs come from the mixer's routing bits; 0x4 wins over 0x8 and 0x2.
    TrackAt(vip, 0)->si_Panner.tp.SurroundRouting = 0x2 | 0x4;
    TrackAt(vip, 1)->si_Panner.tp.SurroundRouting = 0x8;
    EXPECT_EQ(GetTrackSurroundPair(vip, TrackAt(vip, 0)), 1);
    EXPECT_EQ(GetTrackSurroundPair(vip, TrackAt(vip, 1)), 2);
    EXPECT_EQ(GetTrackSurroundPair(vip, TrackAt(vip, 2)), -1);
    vip->pi_Surround.sl_Switch = 1;
    EXPECT_FALSE(IsTrackSurroundPanned(vip, TrackAt(vip, 0)));
    EXPECT_TRUE(IsTrackSurroundPanned(vip, TrackAt(vip, 2)));
    vip->pi_Surround.sl_Switch = 0;
    TrackAt(vip, 2)->si_Rt.tr_Flags = kMixSurroundMatrix;
    EXPECT_TRUE(IsTrackSurroundPanned(vip, TrackAt(vip, 2)));
    EXPECT_FALSE(IsTrackSurroundPanned(vip, TrackAt(vip, 3)));
    SetProjectSampleRate(vip, 48000);
    EXPECT_EQ(GetProjectSampleRate(vip), 48000);
    EXPECT_EQ(TrackAt(vip, 3)->si_Rate, 48000);
}

TEST_F(RoutingTest, NewDefaultDeviceMovesWhatUsedTheOldOne) {
    // Four devices listed (0..3). Masters: 0 on the old default, 1 on device 2, 2 on the old
    // default too. Tracks on 0, 2, and one on a device that is gone (9).
    PlaySettings.PlayDevice = 0;
    ProjektInfo* vip = MakeVip({0, 2, 9});
    MasterDevice(&vip->pi_Master) = 0;
    MasterSection* m1 = AddMaster(vip, 2);
    MasterSection* m2 = AddMaster(vip, 0);
    SetDefaultPlayDevice(1, nullptr, -1);  // the VIP is open (MakeVip)
    EXPECT_EQ(PlaySettings.PlayDevice, 1);
    EXPECT_EQ(MasterDevice(&vip->pi_Master), 1);
    EXPECT_EQ(MasterDevice(m1), 2);  // set to another device: stays
    EXPECT_EQ(MasterDevice(m2), -2);  // a second master on the new device gets none
    EXPECT_EQ(TrackOutputTarget(TrackAt(vip, 0)), 1);
    EXPECT_EQ(TrackOutputTarget(TrackAt(vip, 1)), 2);
    EXPECT_EQ(TrackOutputTarget(TrackAt(vip, 2)), 3);  // the gone device: the last listed

    // Masters whose devices are gone: the first takes the last device, the next gets none.
    MasterDevice(&vip->pi_Master) = 7;
    MasterDevice(m1) = 8;
    MasterDevice(m2) = 1;
    ReassignMasterDevices(vip, -1, -1, -1);
    EXPECT_EQ(MasterDevice(&vip->pi_Master), 3);
    EXPECT_EQ(MasterDevice(m1), -2);
    EXPECT_EQ(MasterDevice(m2), 1);
    // One given master moves; the tracks on its old device follow it.
    TrackOutputTarget(TrackAt(vip, 0)) = 1;
    ReassignMasterDevices(vip, 0, -1, 2);
    EXPECT_EQ(MasterDevice(m2), 0);
    EXPECT_EQ(TrackOutputTarget(TrackAt(vip, 0)), 0);
}

// One four-channel device as two pairs: device 0 (channels 1+2) is the base, device 1
// (channels 3+4) its extra pair. The units of both pairs form one group whose writer sends
// both pairs' buffers interleaved, in the multi-output mode and in the main-and-aux mode.
TEST_F(RoutingTest, UnitsOnBothPairsOfOneDevicePlayThroughOneWriter) {
    struct Restore {
        ~Restore() { IoSettings.Flags4 = 0x40000; }
    } restore;
    IoSettings.Flags4 |= kFlags4Extensible;
    plat::VirtualDeviceConfig four;
    four.vd_Stepped = 1;
    four.vd_Channels = 4;
    plat::VirtualSetWaveDevices(&four, 1);
    ClearAudioOutDeviceTables();
    IO_InitMultiChannelMMEOut();
    ASSERT_EQ(IO_Devices.OutExtra, 1);
    struct Case {
        const char* name;
        int32_t outputMode;
        uint32_t masterFlags;
        int32_t playMode;
    };
    for (const Case& c : {Case{"multi IO", 2, 0, 1}, Case{"main and aux", 1, kMasterAux1 | kMasterAux1Own, 2}}) {
        SCOPED_TRACE(c.name);
        PlaySettings.PlayDevice = 0;
        PlaySettings.AuxDevice1 = 1;
        ProjektInfo* vip = MakeVip({0, 1});
        vip->pi_OutputMode = c.outputMode;
        vip->pi_Master.ms_Flags = c.masterFlags;
        ProjectPlayMode(vip) = kPlayRange;
        ASSERT_EQ(PreLoadPlay(vip), 1);
        ASSERT_EQ(PlayMode, c.playMode);
        EXPECT_EQ(PlayUnits[0].pu_Main, 1);
        EXPECT_TRUE(PlayUnits[0].pu_Flags & kPuFlagSender);
        EXPECT_FALSE(PlayUnits[1].pu_Flags & kPuFlagSender);
        EXPECT_TRUE(PlayUnits[1].pu_Flags & kPuFlagSharedNoWrite);
        StartPlay(vip, 0);
        Step(4);
        std::vector<uint8_t> bytes = plat::VirtualTakeOutput(0);
        ASSERT_EQ(bytes.size(), size_t(4 * kFrames) * 8);
        const auto* s = reinterpret_cast<const int16_t*>(bytes.data());
        // "Multi IO": each pair its track; main and aux: both tracks on the main pair.
        const bool multi = c.outputMode == 2;
        for (int32_t i = 0; i < 4 * kFrames; ++i) {
            ASSERT_EQ(s[4 * i], int16_t(multi ? i : 2 * i)) << i;
            ASSERT_EQ(s[4 * i + 1], multi ? 100 : 300) << i;
            ASSERT_EQ(s[4 * i + 2], int16_t(multi ? i : 0)) << i;
            ASSERT_EQ(s[4 * i + 3], multi ? 200 : 0) << i;
        }
        EXPECT_EQ(PlayUnits[1].pu_PlayPos, PlayUnits[0].pu_PlayPos) << "the member's buffers come back with the writer's";
        StopPlay(0x11);
        CloseAllAudioOutUnits();
        EXPECT_FALSE(AnyUnitOpen());
        plat::VirtualTakeOutput(0);
    }
}

}  // namespace
