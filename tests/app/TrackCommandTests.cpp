// The track, routing, monitoring and playback-variant commands of the document on bare project
// records: the mode transitions as tables, the routing of linked pairs, buses and master
// sections, and the commands of later subsystems against fakes of their hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../view/ViewTestEnv.h"
#include "AppTestEnv.h"
#include "app/doc/DocTrackCommands.h"
#include "app/frame/FrameCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/WaitWindows.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/RtRecords.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/OutputDevices.h"
#include "engine/devices/RecordUnit.h"
#include "engine/render/MasterSections.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "mixer/window/MixerTrackOps.h"
#include "platform/audio/VirtualAudio.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "record/RecordControl.h"
#include "view/HeaderLabels.h"

namespace {

using viewtest::TestProject;

constexpr uint32_t kAsio = 0x20000, kSoft = 0x40000, kHard = 0x200000, kFx = 0x80000000u, kManual = 0x10000;

struct CmdState {
    bool enabled, checked;
};

class TrackCommandTest : public apptest::AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        saved_ = Settings;
        savedIo_ = IoSettings;
        savedPlay_ = PlaySettings;
        savedRuntime_ = RecordRuntimeBits;
        RememberOutputPopup(-1);
        plat::VirtualDeviceConfig devices[2]{};
        plat::VirtualSetWaveDevices(devices, 2);
    }
    // The output popup remembers whose it is (a master section, -1 a track); with nothing to
    // offer it shows nothing.
    static void RememberOutputPopup(int32_t master) {
        ShowTrackOutputMenu(nullptr, 0, POINT{-1, -1}, nullptr, 0, master, 0x7, nullptr);
    }
    void TearDown() override {
        Settings = saved_;
        IoSettings = savedIo_;
        PlaySettings = savedPlay_;
        RecordRuntimeBits = savedRuntime_;
        PlaybackRunning = 0;
        RememberOutputPopup(-1);
        plat::VirtualSetWaveDevices(nullptr, 0);
    }
    static void Run(ProjektInfo* pi, UINT id) { ASSERT_TRUE(DocTrackCommandFor(pi, id, 0, nullptr)) << id; }
    static CmdState State(ProjektInfo* pi, UINT id) {
        ui::CmdUI cmd;
        cmd.id = id;
        cmd.enabled = true;
        EXPECT_TRUE(DocTrackCommandFor(pi, id, ui::kCommandUpdate, &cmd)) << id;
        return {cmd.enabled, cmd.checked};
    }
    ProgramSettings saved_;
    DeviceSettings savedIo_;
    PlaybackSettings savedPlay_;
    uint32_t savedRuntime_ = 0;
};

// The monitoring modes of the driver mode: each row a start state, the command and the mode
// words after it; the engine's copy of "Flags4" follows.
TEST_F(TrackCommandTest, DriverMonitoringModesMoveBetweenEachOther) {
    TestProject vip(kProjektVip, 2, 44100);
    struct Row {
        const char* name;
        uint32_t flags4, flags5;
        UINT command;
        uint32_t wantFlags4, wantFlags5;
    };
    const Row rows[] = {
        {"tape chosen while checked becomes manual", kSoft, 0, 39697, kSoft, kManual},
        {"tape again from manual", kSoft, kManual, 39697, kSoft, 0},
        {"software FX from hardware in one step", kSoft | kHard, 0, 39700, kSoft | kFx, 0},
        {"software FX from off", 0, 0, 39700, kSoft | kFx, 0},
        {"software FX while active: off", kSoft | kFx, 0, 39700, kFx, 0},
        {"hardware from software", kSoft, 0, 39698, kSoft | kHard, 0},
        {"hardware from off drops FX", kFx, 0, 39698, kSoft | kHard, 0},
        {"hardware while active: off", kSoft | kHard, 0, 39698, kHard, 0},
        {"software from FX", kSoft | kFx, 0, 39699, kSoft, 0},
        {"software while active: off", kSoft, 0, 39699, 0, 0},
        {"manual stays manual", kSoft, kManual, 39719, kSoft, kManual},
        {"peak meter toggles software monitoring", 0, 0, 39717, kSoft, 0},
        {"the unnamed toggle too", kSoft, 0, 33278, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Settings.Flags4 = int32_t(kAsio | r.flags4);
        IoSettings.Flags4 = kAsio | r.flags4;
        Settings.Flags5 = int32_t(r.flags5);
        RecordRuntimeBits = (r.flags4 & kSoft) ? 0x10000000u : 0u;
        Run(vip.pi, r.command);
        EXPECT_EQ(uint32_t(Settings.Flags4) & (kSoft | kHard | kFx), r.wantFlags4);
        // The device layer drops its monitoring bit while no driver answers; the others follow.
        EXPECT_EQ(IoSettings.Flags4 & (kHard | kFx), r.wantFlags4 & (kHard | kFx));
        EXPECT_EQ(uint32_t(Settings.Flags5) & kManual, r.wantFlags5);
        EXPECT_EQ((RecordRuntimeBits & 0x10000000u) != 0, (r.wantFlags4 & kSoft) != 0);
    }
    // The check marks name the one mode in force.
    Settings.Flags4 = int32_t(kAsio | kSoft | kFx);
    IoSettings.Flags4 = kAsio | kSoft | kFx;
    Settings.Flags5 = 0;
    const std::pair<UINT, bool> marks[] = {{39717, false}, {39698, false}, {39699, false},
                                           {39700, true},  {39719, false}, {39697, true}};
    for (const auto& [id, checked] : marks) {
        EXPECT_TRUE(State(vip.pi, id).enabled) << id;
        EXPECT_EQ(State(vip.pi, id).checked, checked) << id;
    }
}

// Without the driver mode only peak meter and hardware monitoring switch (the one bit of
// "Flags2"); the others show disabled, tape checked.
TEST_F(TrackCommandTest, WithoutDriverModeOnlyHardwareMonitoringSwitches) {
    TestProject vip(kProjektVip, 1, 44100);
    Settings.Flags4 = 0;
    IoSettings.Flags4 = 0;
    Settings.Flags2 = 0;
    Run(vip.pi, 39698);
    EXPECT_EQ(Settings.Flags2 & 0x4, 0x4);
    EXPECT_TRUE(State(vip.pi, 39698).checked);
    EXPECT_FALSE(State(vip.pi, 39717).checked);
    Run(vip.pi, 39717);
    EXPECT_EQ(Settings.Flags2 & 0x4, 0);
    Run(vip.pi, 39699);
    EXPECT_EQ(Settings.Flags4, 0) << "software monitoring needs the driver";
    for (UINT id : {39699u, 39700u, 39719u}) {
        EXPECT_FALSE(State(vip.pi, id).enabled) << id;
        EXPECT_FALSE(State(vip.pi, id).checked) << id;
    }
    EXPECT_FALSE(State(vip.pi, 39697).enabled);
    EXPECT_TRUE(State(vip.pi, 39697).checked);
}

// A mono track of a linked pair takes its partner along to the device and out of the bus; a
// stereo track does not; devices past the list change nothing.
TEST_F(TrackCommandTest, OutputMenuRoutesTheLinkedPairAndIndexesOnlyListedDevices) {
    TestProject vip(kProjektVip, 4, 44100);
    ASSERT_GE(GetAudioOutDeviceCount(), 2);
    SampleInfo *left = vip.Track(0), *right = vip.Track(1), *stereo = vip.Track(2);
    left->si_Channels = right->si_Channels = 1;
    stereo->si_Channels = 2;
    left->si_Format |= 0x800;
    right->si_Format |= 0x1000;
    for (SampleInfo* si : {left, right, stereo}) TrackBusFlags(si) = kBusToBus, TrackOutputTarget(si) = 3;
    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 0;
    Run(vip.pi, kCmdOutputDevice + 1);
    EXPECT_EQ(TrackOutputTarget(left), 1);
    EXPECT_EQ(TrackOutputTarget(right), 1);
    EXPECT_EQ(TrackBusFlags(left) & kBusToBus, 0u);
    EXPECT_EQ(TrackBusFlags(right) & kBusToBus, 0u);
    EXPECT_TRUE(State(vip.pi, kCmdOutputDevice + 1).checked);

    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 2;
    stereo->si_Format |= 0x800;  // a stereo track passes nothing on, even beside a partner
    Run(vip.pi, kCmdOutputDevice + 0);
    EXPECT_EQ(TrackOutputTarget(stereo), 0);
    EXPECT_EQ(TrackBusFlags(vip.Track(3)), 0u);

    const int32_t beyond = GetAudioOutDeviceCount();
    Run(vip.pi, kCmdOutputDevice + UINT(beyond));
    EXPECT_EQ(TrackOutputTarget(stereo), 0) << "not a listed device";
    EXPECT_FALSE(State(vip.pi, kCmdOutputDevice + UINT(beyond)).enabled);
}

// Bus k counts the buses after the current track; the bus flags refuse past their limit only
// when they are being set.
TEST_F(TrackCommandTest, SubmixRoutingAndBusFlags) {
    TestProject vip(kProjektVip, 4, 44100);
    TrackBusFlags(vip.Track(0)) = kBusIsBus;  // before the current track: not offered
    TrackBusFlags(vip.Track(2)) = kBusIsBus;
    TrackBusFlags(vip.Track(3)) = kBusIsBus;
    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 1;
    Run(vip.pi, kCmdSubmixBus + 1);
    EXPECT_EQ(TrackOutputTarget(vip.Track(1)), 3);
    EXPECT_NE(TrackBusFlags(vip.Track(1)) & kBusToBus, 0u);
    EXPECT_TRUE(State(vip.pi, kCmdSubmixBus + 1).checked);
    EXPECT_FALSE(State(vip.pi, kCmdSubmixBus + 2).enabled) << "no third bus after the track";
    Run(vip.pi, kCmdSubmixBus + 2);
    EXPECT_EQ(TrackOutputTarget(vip.Track(1)), 3);

    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 2;
    EXPECT_TRUE(State(vip.pi, 33830).checked);
    Run(vip.pi, 33830);
    EXPECT_EQ(TrackBusFlags(vip.Track(2)) & kBusIsBus, 0u) << "removed without a limit check";
    Run(vip.pi, 33831);
    EXPECT_NE(TrackBusFlags(vip.Track(2)) & kBusIsAux, 0u);
}

// The master popup's section: a device it has already changes nothing; "Inactive" gives -2.
TEST_F(TrackCommandTest, MasterSectionDeviceAndInactive) {
    TestProject vip(kProjektVip, 1, 44100);
    MasterSection* ms = GetMasterSection(vip.pi, 0);
    ASSERT_NE(ms, nullptr);
    const int32_t playDevice = PlaySettings.PlayDevice;
    RememberOutputPopup(0);
    ASSERT_EQ(GetOutputMenuTarget(), 0);
    ms->ms_Device = -2;
    Run(vip.pi, 33869);
    EXPECT_EQ(ms->ms_Device, -2);
    EXPECT_TRUE(State(vip.pi, 33869).checked);
    Run(vip.pi, kCmdOutputDevice + 0);
    EXPECT_EQ(ms->ms_Device, 0) << "an inactive section takes the device directly";
    EXPECT_EQ(PlaySettings.PlayDevice, 0);
    EXPECT_FALSE(State(vip.pi, 33869).checked);
    Run(vip.pi, 33869);
    EXPECT_EQ(ms->ms_Device, -2);
    PlaySettings.PlayDevice = playDevice;
}

// A mono track passes its record input to its partner, a stereo one does not; a recording
// keeps an armed track's input; inputs past the device list change nothing.
TEST_F(TrackCommandTest, RecordInputFollowsThePartnerAndWaitsForTheRecording) {
    TestProject vip(kProjektVip, 3, 44100);
    ASSERT_GE(IO_GetWaveInDeviceCount(), 2);
    SampleInfo *left = vip.Track(0), *right = vip.Track(1), *stereo = vip.Track(2);
    left->si_Channels = right->si_Channels = 1;
    stereo->si_Channels = 2;
    left->si_Format |= 0x800;
    right->si_Format |= 0x1000;
    auto input = [](SampleInfo* si) { return si->si_TrackSettings[kTsRecordDeviceSlot]; };
    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 0;
    Run(vip.pi, kCmdRecordInput + 1);
    EXPECT_EQ(input(left), 1);
    EXPECT_EQ(input(right), 1);
    EXPECT_TRUE(State(vip.pi, kCmdRecordInput + 1).checked);
    Run(vip.pi, kCmdRecordInput + UINT(IO_GetWaveInDeviceCount()));
    EXPECT_EQ(input(left), 1) << "not a listed device";

    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 1;
    right->si_Flags |= 0x100;
    RecordingRunning = 1;
    Run(vip.pi, kCmdRecordInput + 0);
    RecordingRunning = 0;
    EXPECT_EQ(input(right), 1) << "armed while recording";
    Run(vip.pi, kCmdRecordInput + 0);
    EXPECT_EQ(input(right), 0);
    EXPECT_EQ(input(left), 0);

    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 2;
    Run(vip.pi, kCmdRecordInput + 1);
    EXPECT_EQ(input(stereo), 1);
    EXPECT_EQ(input(right), 0) << "a stereo track passes nothing on";
    Run(vip.pi, 33369);
    EXPECT_EQ(stereo->si_TrackSettings[kTsRecordChannels], 8);
    EXPECT_TRUE(State(vip.pi, 33369).checked);
    EXPECT_FALSE(State(vip.pi, 33370).checked);
}

int g_hookRuns = 0;

// Commands of later subsystems: disabled without a hook, run and checked through one; the
// items the Parts give no action stay disabled even with one.
TEST_F(TrackCommandTest, LaterSubsystemsRunThroughTheirHooks) {
    TestProject vip(kProjektVip, 1, 44100);
    for (UINT id : {33796u, 33963u, 34205u, 33864u, 33888u, 33985u}) {
        EXPECT_FALSE(State(vip.pi, id).enabled) << id;
        g_hookRuns = 0;
        Run(vip.pi, id);
        EXPECT_EQ(g_hookRuns, 0) << id;
    }
    for (UINT id : {33796u, 34205u, 33864u}) SetCommandHook(id, CommandHook{[](UINT) { ++g_hookRuns; }, [](UINT) { return 1; }});
    for (UINT id : {33796u, 34205u}) {
        EXPECT_TRUE(State(vip.pi, id).enabled) << id;
        EXPECT_TRUE(State(vip.pi, id).checked) << id;
        g_hookRuns = 0;
        Run(vip.pi, id);
        EXPECT_EQ(g_hookRuns, 1) << id;
    }
    EXPECT_FALSE(State(vip.pi, 33864).enabled) << "no action given: never enabled";
    for (UINT id : {33796u, 34205u, 33864u}) SetCommandHook(id, CommandHook{});
    EXPECT_FALSE(State(vip.pi, 33796).enabled);
}

// The record type acts on the current track of a virtual project only: a wave project has none.
TEST_F(TrackCommandTest, RecordTypeNeedsACurrentTrack) {
    TestProject wave(kProjektWave, 1, 44100);
    for (UINT id : {33531u, 33532u}) {
        EXPECT_FALSE(State(wave.pi, id).enabled) << id;
        Run(wave.pi, id);
    }
    EXPECT_EQ(wave.Track(0)->si_MidiSettings[0], 0);
    EXPECT_EQ(wave.Track(0)->si_Flags & 0x10000100u, 0u);
}

// Asked nothing without a running long operation; with one, the second answer stops it.
TEST_F(TrackCommandTest, AbortActionAsksOnlyDuringALongOperation) {
    kortest::RecordingUser user;
    user.choiceAnswer = 2;
    ContinueProcessing = 1;
    Run(nullptr, 33196);
    EXPECT_TRUE(user.questions.empty());
    {
        CLongOperation running(kLongOperationWithoutProject);
        Run(nullptr, 33196);
    }
    EXPECT_EQ(user.questions.size(), 1u);
    EXPECT_EQ(ContinueProcessing, 0);
    ContinueProcessing = 1;
}

// Pressed twice during a punch recording outside the punch: the punch-in marker at the first
// position (the old pair removed), then the punch-out marker at the second.
TEST_F(TrackCommandTest, PunchInRecordDuringARecordingPunchesInThenOut) {
    TestProject vip(kProjektVip, 1, 100000);
    Settings.Flags |= 0x4;
    vip.pi->pi_State |= kPsNoUndo;  // a bare record keeps no undo copies
    SetPunchMarker(vip.pi, 2, 99000);
    vip.pi->pi_State &= ~kPsNoUndo;
    PunchStateWord = 0x1;
    RecordingRunning = 1;
    vip.pi->pi_RangeInfo.ri_Left = vip.pi->pi_RangeInfo.ri_Right = 30000;
    Run(vip.pi, 33396);
    EXPECT_EQ(PunchStateWord, 0x4u);
    vip.pi->pi_RangeInfo.ri_Left = vip.pi->pi_RangeInfo.ri_Right = 45000;
    Run(vip.pi, 33396);
    RecordingRunning = 0;
    EXPECT_EQ(PunchStateWord, 0x1u);
    EXPECT_EQ(vip.MarkerPositions(), (std::vector<int32_t>{30000, 45000}));
    EXPECT_EQ(RemovePunchMarkers(vip.pi, 3), 2);
    PunchStateWord = 0;
    ForgetProjectPlayState(vip.pi);
}

// "Mute/Inactive": an active muted track only becomes inactive; an inactive one toggles its
// mute (and, audible again, is no longer inactive).
TEST_F(TrackCommandTest, MuteInactiveMarksOrTogglesTheMute) {
    TestProject vip(kProjektVip, 2, 44100);
    SampleInfo* si = vip.Track(0);
    vip.pi->pi_ViewRecord.pvr_CurrentTrack = 0;
    si->si_Flags |= 0x1;
    mixer::SetMixerBuildingFlag(1);  // a bare record keeps no undo copies
    Run(vip.pi, 33901);
    EXPECT_EQ(si->si_Flags & 0x80000001u, 0x80000001u);
    EXPECT_TRUE(State(vip.pi, 33901).checked);
    Run(vip.pi, 33901);
    EXPECT_EQ(si->si_Flags & 0x80000001u, 0u);
    Run(vip.pi, 33901);
    EXPECT_EQ(si->si_Flags & 0x80000001u, 0x80000001u) << "an audible track is muted and marked";
    mixer::SetMixerBuildingFlag(0);
}

// Nothing selected and nothing playing: "Play only selected objects" changes nothing.
TEST_F(TrackCommandTest, PlayOnlySelectedWithoutASelectionDoesNothing) {
    TestProject vip(kProjektVip, 1, 44100);
    SampleInfo* si = vip.Track(0);
    ListInit(&si->si_PlayList, &si->si_Objects);
    PlayListEntry* o = CreatePlayListEntry("TEST", __LINE__);
    o->ple_StartZeit = 100, o->ple_EndZeit = 500;
    ListPushBack(&si->si_PlayList, AsNode(o), &si->si_Objects);
    ProjectPlayMode(vip.pi) = 1;
    Run(vip.pi, 33924);
    EXPECT_EQ(PlaybackRunning, 0);
    EXPECT_EQ(ProjectPlayMode(vip.pi), 1);
    EXPECT_EQ(o->ple_EditState & 0x4000u, 0u);
    ListUnlink(AsNode(o), nullptr);
    FreePlayListEntry(o);
    ForgetProjectPlayState(vip.pi);
}

}  // namespace
