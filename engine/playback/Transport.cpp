/*
 * Starts, stops and toggles playback of a project, and plays sound files and previews through unit
 * slot 0. A start has two halves: PreLoadPlay closes what was open, picks the play mode, opens the
 * units and fills their first buffers, then StartPlay sets them going; StartPlay is only right
 * after a successful preload. StopPlay saves the position, winds the units down through
 * StopPlaybackCore and then tells sync, video and midi. The space bar, dialog and restart entries
 * are built on these three. They share PlayMode (0 is slot 0 alone), PlaybackRunning, PlayProject
 * and MySpaceState, so the order in which these are read and cleared matters.
 */
#include "engine/playback/Transport.h"

#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RenderWords.h"
#include "core/SampleInfo.h"
#include "core/services/DialogsService.h"
#include "core/services/MidiService.h"
#include "core/services/MixerService.h"
#include "core/services/PluginsService.h"
#include "core/services/ReadAheadService.h"
#include "core/services/RecordingService.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SurfacesService.h"
#include "core/services/SyncService.h"
#include "core/services/VideoService.h"
#include "core/services/ViewService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/render/Latency.h"
#include "engine/render/MasterOutput.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayThread.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/ProjectFill.h"
#include "engine/render/TrackMeters.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Mmio.h"
#include "project/FileProbe.h"
#include "engine/playback/PlayCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

int32_t EffectDialogActive = 0;

namespace {

// What the probe said about the last sound file.
struct SoundFileInfo {
    int32_t sf_State, sf_Bits, sf_BytesPerSample, sf_Channels, sf_DataBytes, sf_Rate;
};
SoundFileInfo g_SoundFile;
// Compared with the next path in PlaySoundFile: the same file asked for while it plays means stop,
// not start again.
char g_LastSoundFile[260];
char g_PlayingText[300];

// 8-bit mono at 22050 Hz with no data stands until a probe has recognised a file.
void ResetSoundFileInfo() { g_SoundFile = SoundFileInfo{0, 8, 1, 1, 0, 22050}; }

// Rates within 10 Hz of a standard rate are taken as that rate.
int32_t SnapRate(int32_t rate) {
    // 44095 becomes 44100, while 44111 is outside the window and goes back unchanged.
    for (int32_t r : {44100, 48000, 22050, 24000})
        if (rate >= r - 10 && rate <= r + 10) return r;
    return rate;
}

// An open file, closed on every way out unless handed on.
class MmioFile {
public:
    // Takes over the handle; null is allowed and makes the destructor do nothing.
    explicit MmioFile(plat::MmioHandle h) : h_(h) {}
    ~MmioFile() {
        if (h_) plat::MmioClose(h_);
    }
    // Two copies would close the same handle twice.
    MmioFile(const MmioFile&) = delete;
    MmioFile& operator=(const MmioFile&) = delete;
    plat::MmioHandle Get() const { return h_; }
    // For calls that may replace or clear the handle: the destructor closes whatever is stored
    // here at the end, not what was passed in.
    plat::MmioHandle* Address() { return &h_; }
    // The caller must close the handle from now on; the null left behind keeps the destructor off
    // it.
    plat::MmioHandle Release() {
        plat::MmioHandle h = h_;
        h_ = nullptr;
        return h;
    }

private:
    plat::MmioHandle h_;
};

// The file opened on its first data byte, or null.
plat::MmioHandle OpenWaveData(const char* path) {
    MmioFile file(plat::MmioOpen(path, plat::kMmioRead));
    if (!file.Get()) return nullptr;
    plat::MmioChunk riff, data;
    // The data chunk is searched inside the RIFF chunk of form WAVE, so the RIFF descent has to
    // come first. The second descent leaves the file position on the chunk's first byte, where
    // playback reads on. Both failure returns close the file through MmioFile.
    riff.fccType = plat::FourCC('W', 'A', 'V', 'E');
    data.ckid = plat::FourCC('d', 'a', 't', 'a');
    if (plat::MmioDescend(file.Get(), &riff, nullptr, plat::kMmioFindRiff) != 0 ||
        plat::MmioDescend(file.Get(), &data, &riff, plat::kMmioFindChunk) != 0)
        return nullptr;
    return file.Release();
}

// Publishing comes after the move, so that the published range is the new one.
void MoveRangeTo(ProjektInfo* pi, int32_t pos, int32_t kind) {
    svc::view::MoveRange(pi, pos, kind);
    PublishMarkedRange(pi);
}

} // namespace

// Cuts every link from playback to a project: afterwards neither PlayProject nor a unit's
// pu_Project or pu_RecordProject points to it. Units of other projects are left alone unless this
// one holds the playback.
void ReleaseProjectPlayback(ProjektInfo* pi) {
    if (!pi) return;
    bool held = PlayProject == pi && PlaybackRunning;
    for (PlayUnit& u : PlayUnits) {
        if (u.pu_State != kPuClosed && u.pu_Project == pi) held = true;
        // A master recording into this project ends without it.
        if (u.pu_RecordProject == pi) u.pu_RecordProject = nullptr;
    }
    // One playback at a time: the open units are all of the one that holds the project.
    if (held) {
        // Must run while PlayProject is still set, because StopPlay takes its project from there;
        // the pointers are cleared only below. StopPlay does not close the units itself, so that
        // follows here.
        if (PlaybackRunning) StopPlay(1);
        CloseAllAudioOutUnits();
    }
    for (PlayUnit& u : PlayUnits)
        if (u.pu_Project == pi) u.pu_Project = nullptr;
    if (PlayProject == pi) PlayProject = nullptr;
}

void ClearPositionQueues() {
    NewMeterGeneration();
    ClearMeterList();
    if (!Global) return;
    ListAccessGuard guard(1);
    // Without the lock the peak positions stay queued; the meters above have been cleared all the
    // same.
    if (!guard.Held) return;
    // The unlocked take is right here because the guard already holds the list lock for the whole
    // loop.
    while (ListNode* n = ListTakeFirstUnlocked(&Global->sb_PeakPositions, &Global->sb_PeakPositionCount))
        FreePeakPositionListEntry(FromNode<PeakPositionListEntry>(n));
}

void ClearOneShotPlayModes(ProjektInfo* pi) {
    if (!pi) return;
    // The mask covers bits 6 to 21. Bit 22 (0x400000) is outside it, which is why MySpace clears
    // that one separately before it preloads.
    ProjectPlayMode(pi) &= ~0x3FFFC0;
}

namespace {

// A unit on an extra pair only filled its buffers: its group's writer sends them now.
int32_t SendGroupsAfterPreload(PlayUnit* u) {
    // In ASIO mode there is nothing to send. When sending fails the unit is reset and closed here,
    // so callers only have to pass the 0 on.
    if (IO_IsAsioMode() || IO_SendAllMultiChannelBuffers()) return 1;
    ResetUnit(u);
    CloseAOU(u);
    return 0;
}

// Play mode 0: slot 0 alone, on `device`.
int32_t OpenSingleUnit(ProjektInfo* pi, int32_t device) {
    PlayMode = 0;
    PlayUnit* u = &PlayUnits[0];
    // Exactly one slot may be left as the main one: PrepareDriverPlayStart takes the first main
    // unit that is preloaded as its clock.
    for (PlayUnit& other : PlayUnits) other.pu_Main = 0;
    u->pu_Main = 1;
    // The slot is reused from playback to playback, so an old sender flag is dropped first and set
    // again only for a device on an extra pair outside ASIO mode.
    u->pu_Flags &= ~kPuFlagSender;
    const AudioDeviceEntry* e = IO_GetMmeOutEntry(MapAudioOutDevice(device));
    if (!IO_IsAsioMode() && e && (e->ade_GroupFlags & kAdeGroupExtra)) u->pu_Flags |= kPuFlagSender;
    if (!OpenAOU(u, pi, device, nullptr)) return 0;
    // Bus and send inputs are made before the first buffer renders, never on the audio thread.
    if (pi->pi_Kind == kProjektVip && !PrepareTrackInputBuffers(pi, LargestMixBufferBytes(pi))) return 0;
    if (!PreloadAOU(u, -1)) return 0;
    return SendGroupsAfterPreload(u);
}

int32_t MainDeviceOf(ProjektInfo* pi) {
    return IsSurroundProject(pi) ? PlaySettings.SurBassCenterDevice : PlaySettings.PlayDevice;
}

uint32_t MixerFlags(ProjektInfo* pi) { return svc::mixer::GetProjectMixerFlags(pi); }

// A bit of PlaySettings.Flags; it counts only while the project also plays with kPlayRange, see
// ObjectWiseStop.
constexpr uint32_t kObjectWiseStop = 0x80000000u;
// Track state bits of playback (si_State): 0x20000 the track is silenced as playback starts,
// so that the mix's mute fades start from what is heard (a muted track plays no fade-out).
constexpr uint32_t kTsSilenced = 0x20000, kTsPlayCleared = 0x200000, kTsExtraMute = 0x400;
// Track mixer flags: mute, solo, solo on another track.
constexpr uint32_t kTransportMixMute = 0x10, kTransportMixSolo = 0x4, kMixSoloElsewhere = 0x1;

// Mute beats solo, and a track's own solo beats a solo elsewhere. Mixer flags 0x5 (solo here and
// elsewhere) are audible, 0x1 (solo only elsewhere) is silent, 0x14 (mute and solo) is silent.
// kTsExtraMute silences even a soloed track.
bool TrackAudible(SampleInfo* t) {
    const uint32_t mix = TrackMixerFlags(t);
    if (mix & kTransportMixMute) return false;
    if (!(mix & kTransportMixSolo) && (mix & kMixSoloElsewhere)) return false;
    return !(t->si_State & kTsExtraMute);
}

// Sets kTsSilenced afresh on each track from the mixer state of this moment; a value left from an
// earlier playback does not survive.
void MarkAudibleTracks(ProjektInfo* pi) {
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n && n != ListEnd(&pi->pi_Tracks); n = n->ln_Succ) {
        SampleInfo* t = FromNode<SampleInfo>(n);
        t->si_State &= ~kTsPlayCleared;
        if (TrackAudible(t))
            t->si_State &= ~kTsSilenced;
        else
            t->si_State |= kTsSilenced;
    }
}

// Track flags 0x4 and 0x8 of every track of every open virtual project.
void ClearTrackPlayFlags() {
    if (!Global) return;
    for (ListNode* p = ListFirst(&Global->sb_PLProjektList); p; p = ListNext(p)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(p);
        for (ListNode* n = ListFirst(&vip->pi_Tracks); n && n != ListEnd(&vip->pi_Tracks); n = n->ln_Succ)
            FromNode<SampleInfo>(n)->si_Flags &= ~0xCu;
    }
}

bool ObjectWiseStop(ProjektInfo* pi) { return (PlaySettings.Flags & kObjectWiseStop) && (ProjectPlayMode(pi) & kPlayRange); }

bool InputMonitoring(ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (ProgramStateFlags & kPsfInputMonitoring); }

void TransportLog(const char* text) {
    if (ProgramStateFlags & kPsfTransportLog) WriteErrorLog(text, 0);
}

} // namespace

// Returns 1 when the units are ready for StartPlay. A project that is neither wave nor virtual
// opens nothing and gives 0. The ASIO rate check returns before any unit is reset or closed here,
// so a refused rate does not tear down what was open.
int32_t PreLoadPlay(ProjektInfo* pi) {
    const uint32_t start = EngineTicks();
    if (!pi) return 0;
    const int32_t mainDevice = MainDeviceOf(pi);
    if (IO_IsAsioMode()) {
        // The driver must run at the project's rate; nothing plays otherwise (no message).
        if (IO_SetPlaySampleRate(0, pi->pi_Rate, 0) != pi->pi_Rate) return 0;
    }
    if (InputMonitoring(pi)) svc::recording::CloseInputMonitoring(pi);
    // A driver start armed earlier refers to the units that are about to be closed, so it is
    // disarmed before them.
    IO_ArmPendingStart(0);
    ResetAllAudioOutUnits(pi);
    CloseAllAudioOutUnits();
    MarkAudibleTracks(pi);
    // Only a cursor and no range: object-wise playback first selects an object, looking from one
    // frame before the cursor (4999 for a cursor at 5000).
    if (ObjectWiseStop(pi) && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right)
        svc::view::SelectNextObject(pi, pi->pi_RangeInfo.ri_Left - 1, 0);
    // The rate test guards the division. The product needs 64 bits: frame 10,000,000 times 1000
    // does not fit in 32, and at 44100 Hz the result is 226757 ms.
    if (pi->pi_Rate > 0)
        svc::sync::SendPartnerPreload(int32_t(int64_t(pi->pi_RangeInfo.ri_Left) * 1000 / pi->pi_Rate));
    svc::video::PrepareVideo(pi);
    ClearPositionQueues();
    int32_t ok = 0;
    if (pi->pi_Kind == kProjektWave) {
        ok = OpenSingleUnit(pi, mainDevice);
    } else if (pi->pi_Kind == kProjektVip) {
        MasterSection* ms = GetMasterSection(pi, 0);
        const uint32_t mixer = MixerFlags(pi);
        SampleInfo* first = FirstTrack(pi);
        if ((mixer & 0x4000000) && ms && first) TrackOutputTarget(first) = MasterDevice(ms);
        const int32_t mixerDevice = svc::mixer::GetMixerMasterDevice(pi);
        // With mixer bit 0x4000000 the project plays on the main device, and the first track's
        // target was set to the master device above. Without it the mixer's own master device is
        // used, unless that is negative, which falls back to the main device.
        const int32_t device = (mixer & 0x4000000) || mixerDevice < 0 ? mainDevice : mixerDevice;
        svc::midi::StartMidiClockOutput(pi, pi->pi_RangeInfo.ri_Left);
        // The range may be marked from right to left, so the cache starts at the smaller edge.
        const int32_t cache = StartPlayCache(pi, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right));
        if (cache)
            PlaySettings.Flags |= 0x10000000;
        else
            PlaySettings.Flags &= ~0x10000000u;
        // Stays set until StartPlay has set the units going, the preload fails below, or
        // CancelPreparedPlay gives up.
        PreparingPlayback = 1;
        // Latencies have to be known before the units are opened, because opening already renders
        // the first buffers.
        svc::plugins::ComputePluginLatencies(pi);
        ComputePluginLatency(pi);
        switch (UpdatePlayMode(pi)) {
        case 0: ok = OpenSingleUnit(pi, device); break;
        case 1: ok = OpenDeviceUnits(pi); break;
        default: ok = OpenAuxUnits(pi); break;
        }
        if (ok) InitLevelMeters(pi, 1, 0, 0);
        // The cache was started before the units, so a failed opening has to stop it again.
        if (!ok) StopPlayCache(pi, 0);
    }
    // Unsigned subtraction gives the right duration even when the tick counter wraps in between.
    // Only preparations that get this far are measured, failed ones included.
    const uint32_t took = EngineTicks() - start;
    if (took > LongestPreparationMs) LongestPreparationMs = took;
    if (!ok) PreparingPlayback = 0;
    return ok;
}

// Expects the units PreLoadPlay left behind and the PlayMode it chose; it opens nothing itself and
// reports no result.
void StartPlay(ProjektInfo* pi, int32_t flags) {
    // Nothing measured yet: the last playback's load would drive the throttles at the start.
    RenderStore(PlaybackLoad, 0.0f);
    if (!pi) return;
    if (InputMonitoring(pi)) svc::recording::CloseInputMonitoring(pi);
    ClearTrackPlayFlags();
    svc::surfaces::NotifyTransportState(5);
    ResetFollower();
    if (pi->pi_Rate > 0) {
        int32_t from = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        // A start beyond the project's end runs the video from its beginning instead of a position
        // it does not have.
        if (from > pi->pi_Length) from = 0;
        svc::video::StartVideo(pi, int32_t(int64_t(from) * 1000 / pi->pi_Rate));
    }
    svc::sync::SendPartnerStart();
    if (PlayMode == 0) {
        // The unit is started before the driver's playback, so that the driver finds it running.
        StartAOU(&PlayUnits[0], flags & kStartPlayAtDriver);
        if (IO_IsAsioMode()) IO_AsioStartPlayback(pi, flags);
    } else {
        StartAllUnits(pi, flags);
    }
    PreparingPlayback = 0;
    if (svc::view::IsScrubbing(pi)) {
        if (PlayUnit* u = GetFirstOpenPlayUnit(pi)) {
            // While scrubbing, the cursor is put on the range's left edge at once instead of
            // waiting for the first rendered position.
            u->pu_PlayPos = pi->pi_RangeInfo.ri_Left;
            UpdatePlayCursor(u);
        }
    }
    if (pi->pi_Kind == kProjektWave && (pi->pi_Format & 0x8))
        svc::midi::SetMidiStartPosition(pi, pi->pi_RangeInfo.ri_Left);
    if (pi->pi_Kind == kProjektVip && !RecordingRunning) svc::midi::StartMidiTracks(pi);
}

// The part of a stop that deals with the units, the cache and the meters; cursor, sync and video
// belong to StopPlay. A null project is allowed and skips the cache and the meters.
void StopPlaybackCore(ProjektInfo* pi, int32_t flags) {
    if (PlayMode == 0)
        StopUnit(&PlayUnits[0]);
    else
        StopAllUnits(pi);
    // The wait comes before the cache is stopped, since a fill still under way may be reading from
    // it.
    WaitPlaybackIdle(1000);
    // Bit 0x20 of the stop flags is handed on to the cache; RestartPlayback sets it with its 32.
    if (pi && pi->pi_Kind == kProjektVip) StopPlayCache(pi, flags & 0x20);
    // The levels fall; holds and clip marks stay until the next start.
    if (pi) InitLevelMeters(pi, 0, 0, 0);
    PlaybackRunning = 0;
    svc::surfaces::NotifyTransportState(6);
}

// Returns 1 when a preloaded main unit waits for the driver and its start clock is set. It refuses
// outside ASIO mode, while something plays, or with no unit open.
int32_t PrepareDriverPlayStart() {
    if (!IO_IsAsioMode() || PlaybackRunning || !AnyUnitOpen()) return 0;
    for (int32_t i = 0; i < UnitSlotCount(); ++i)
        if (PlayUnits[i].pu_Main && PlayUnits[i].pu_State == kPuPreloaded) {
            // The clock is the ui's until the callback may start the playback thread.
            SetStartClock(&PlayUnits[i]);
            return 1;
        }
    return 0;
}

// Undoes a PreLoadPlay that StartPlay never followed. When playback already runs, only the armed
// start is withdrawn and the units play on.
void CancelPreparedPlay(ProjektInfo* pi) {
    IO_ArmPendingStart(0);
    if (PlaybackRunning) return;
    // The units belong to the project they were opened for.
    if (ProjektInfo* owner = PlayProject ? PlayProject : pi) ResetAllAudioOutUnits(owner);
    CloseAllAudioOutUnits();
    if (pi && pi->pi_Kind == kProjektVip) StopPlayCache(pi, 0);
    PreparingPlayback = 0;
}

// Flag bits: 2 clears MySpaceState before the stop and 1 after it, 8 asks for the cursor to move
// to the stop position, 0x10 does so if the setting in Flags5 agrees, 0x20 goes to the cache. 0x11
// is therefore 0x10 with the late clear. With nothing playing, only the state resets take effect.
void StopPlay(int32_t flags) {
    if (flags & 2) MySpaceState = 0;
    ProjektInfo* pi = PlayProject;
    if (PlaybackRunning) {
        if (pi && ObjectWiseStop(pi))
            if (PlayUnit* first = GetFirstOpenPlayUnit(pi))
                svc::view::SelectNextObject(pi, RenderLoad(first->pu_PlayPos), 0);
        // Read before anything is stopped: in mode 0 the unit's play position is overwritten with
        // -1 just below, and the cursor move at the end needs the real value.
        const int32_t pos = GetPlaybackPosition(pi);
        StopRequested = 1;
        if (pi && pi->pi_Kind == kProjektVip && RecordingRunning && (PlaySettings.Flags & 0x20C))
            svc::recording::StopRecord(pi);
        // The jog speed must not outlive the playback it was set for.
        if (JogHold) {
            JogHold = 0;
            SetPlaybackSpeed(1.0);
        }
        if (PlayMode == 0) {
            RenderStore(PlayUnits[0].pu_PlayPos, -1);  // PlayBuf writes it meanwhile
            UpdatePlayCursor(&PlayUnits[0]);
        } else {
            StopAllUnits(pi);
        }
        StopPlaybackCore(pi, flags);
        svc::sync::SendPartnerStop();
        if (pi) {
            if (pi->pi_Kind == kProjektVip) svc::midi::StopMidiRecording(pi);
            svc::video::StopVideo(pi);
            svc::sync::StopMidiSyncOutput(pi);
            const bool fixedCursor = (PlaySettings.Flags5 & 0x4000) != 0;
            const uint32_t sync = svc::sync::SyncFlags();
            // Three more conditions can ask for the move. They are tested even when it is already
            // decided, because SendMmcStop must still go out. A fixed cursor blocks the two sync
            // cases but not bit 8 or bit 0x10. The second sync case needs both bits of 0x804.
            bool move = (flags & 8) != 0;
            if ((PlaySettings.Flags3 & 0x400) && !fixedCursor && svc::sync::SendMmcStop()) move = true;
            if ((PlaySettings.Flags3 & 0x100) && (sync & 0x804) == 0x804 && !fixedCursor) move = true;
            if ((flags & 0x10) && (PlaySettings.Flags5 & 0x1)) move = true;
            // A marked range is never replaced by the stop position; only a bare cursor moves, and
            // only to a valid position.
            if (move && pos >= 0 && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) MoveRangeTo(pi, pos, 9);
            svc::view::UpdatePositionDisplays(pi, pi->pi_RangeInfo.ri_Left);
        }
    }
    if (flags & 1) MySpaceState = 0;
    PreviewsNotFollowed = 0;
    if (svc::recordwindows::IsRecordDialogOpen()) svc::recordwindows::ResetRecordDialogButton();
}

// The space bar toggle. It first looks for something to stop, then for a reason not to start, then
// for a recording to start, and only then does it play.
void MySpace(ProjektInfo* pi, int32_t showPreloadDialog) {
    if (ProgramStateFlags & kPsfTransportLog) {
        char line[96];
        snprintf(line, sizeof line, "MySpace:  ftil %d  Playing %d  PI %08x", int(MySpaceState), int(PlaybackRunning),
                 unsigned(uintptr_t(pi)));
        WriteErrorLog(line, 0);
    }
    // State 1 stops whatever plays. State 2 is merely cleared, and this call does nothing else.
    if (MySpaceState == 1) {
        StopPlay(0x11);
        return;
    }
    if (MySpaceState == 2) {
        MySpaceState = 0;
        return;
    }
    // A null project also lands here: it cannot be started, but a stop is still valid.
    if (PlaybackRunning || !pi) {
        StopPlay(0x10);
        return;
    }
    ResetMasterPeakHolds();
    svc::mixer::ResetMasterPeakHolds();
    ClearOneShotPlayModes(pi);
    // A toggle right after a sync event belongs to that event: it starts nothing.
    const uint32_t sync = svc::sync::LastSyncEventTick();
    // 0 means there was no sync event. With an event at tick 1000, a toggle at 1150 is 150 later
    // and ends here, while one at 1200 is outside the window and goes on.
    if (sync) {
        const uint32_t since = EngineTicks() - sync;
        if (since > 0 && since < 200) {
            svc::sync::ClearPendingSyncStart();
            TransportLog("MySpace:  sync exit");
            return;
        }
    }
    svc::sync::ClearPartnerStarted();
    const bool clockOut = svc::sync::SyncClockOutputActive();
    // An active sync clock output rules out recording from here, unless bit 0x4000 of Flags5 is
    // set.
    if (pi->pi_Kind == kProjektVip && (PlaySettings.Flags & kFlagsRecordWithPlay) &&
        !(clockOut && !(PlaySettings.Flags5 & 0x4000)) && svc::recording::RecordsFromSpaceBar()) {
        RecordFromSpace = 1;
        // A recording rate of 0 (none) leaves the project's.
        const int32_t asked = (pi->pi_Flags & 0x40000) ? svc::recording::GetRecordingRate() : 0;
        svc::recording::StartRecord(pi, asked > 0 ? asked : pi->pi_Rate, 1);
        return;
    }
    ProjectPlayMode(pi) &= ~0x400000;
    if (PreLoadPlay(pi)) {
        if (showPreloadDialog) svc::dialogs::ShowPreloadDialog(pi);
        StartPlay(pi, 0);
    } else {
        TransportLog("MySpace:  PreLoadPlay failed");
    }
}

// The short stop for slot 0, without the cursor, sync, video and cache steps of StopPlay. The
// units are closed only if playback was running, so callers that need them closed in any case do
// it themselves.
void StopPreviewPlay(int32_t flags) {
    if (flags & 2) MySpaceState = 0;
    PreviewsNotFollowed = 0;
    if (PlaybackRunning) {
        PlayUnits[0].pu_PlayPos = -1;
        StopUnit(&PlayUnits[0]);
        PlaybackRunning = 0;
        // The units are closed only after this wait, so that no fill is still working on their
        // buffers.
        WaitPlaybackIdle(1000);
        CloseAllAudioOutUnits();
    }
    if (flags & 1) MySpaceState = 0;
}

int32_t StartPreviewUnit(ProjektInfo* pi, void* window, int32_t kind, int32_t channels) {
    if (!pi) return 0;
    PlayMode = 0;
    CloseAllAudioOutUnits();
    PlayUnit* u = &PlayUnits[0];
    if (!OpenPreviewUnit(u, PlaySettings.PlayDevice, window, channels, PlaySettings.BufferNumber,
                         PlaySettings.RealTimeBufferSize, pi->pi_Rate, kind, pi))
        return 0;
    if (!PreloadAOU(u, -1) || !SendGroupsAfterPreload(u)) return 0;
    StartAOU(u);
    // Every kind except 39 sets this; StopPreviewPlay and StopPlay clear it.
    PreviewsNotFollowed = kind != 39;
    return 1;
}

// Takes over the file handle whether or not the start succeeds. The project may be null, as it is
// for plain sound files.
int32_t StartFileUnit(ProjektInfo* pi, void* window, int32_t kind, int32_t channels, int32_t bits, intptr_t file,
                      int32_t rate, int32_t dataBytes) {
    CloseAllAudioOutUnits();
    PlayMode = 0;
    PlayUnit* u = &PlayUnits[0];
    if (!OpenFileUnit(u, PlaySettings.PlayDevice, window, channels, PlaySettings.BufferNumber,
                      PlaySettings.RealTimeBufferSize, rate, kind, pi, bits, file, dataBytes)) {
        // pu_File tells who holds the handle: when the opening failed before the unit took it, it
        // is closed here; otherwise it is the unit's, and closing it here would be a second close.
        if (!u->pu_File) plat::MmioClose(reinterpret_cast<plat::MmioHandle>(file));
        return 0;
    }
    if (!PreloadAOU(u, -1) || !SendGroupsAfterPreload(u)) return 0;
    return StartAOU(u);
}

// Returns 0 only when a project is playing, which a sound file may not interrupt. Every other way
// out gives 1, also when the file cannot be played, so the result does not tell whether anything
// sounds.
int32_t PlaySoundFile(const char* path) {
    ResetSoundFileInfo();
    if (PlayUnits[0].pu_Kind == kPuKindProject && PlayUnits[0].pu_State == kPuRunning) return 0;
    // Saved before the stop below, which clears PlaybackRunning; the test for a repeated path
    // needs the state from before.
    const bool wasPlaying = PlaybackRunning != 0;
    if (MySpaceState == 1)
        StopPreviewPlay(1);
    else if (MySpaceState == 2)
        MySpaceState = 0;
    else if (PlaybackRunning)
        StopPreviewPlay(0);
    // A null path is a plain request to stop.
    if (!path) return 1;
    if (wasPlaying && !std::strcmp(path, g_LastSoundFile)) return 1;
    std::snprintf(g_LastSoundFile, sizeof g_LastSoundFile, "%s", path);
    int32_t kind = 0;
    {
        // The block closes the probe's handle before the file is opened a second time for its
        // data.
        MmioFile probe(plat::MmioOpen(path, plat::kMmioRead));
        if (!probe.Get()) return 1;
        kind = CheckFile(probe.Address(), path, 1);
    }
    if (kind != 40) return 1;
    SoundFileInfo& f = g_SoundFile;
    f.sf_Bits = ImportFormat.BitsPerSample;
    f.sf_BytesPerSample = f.sf_Bits <= 8 ? 1 : (f.sf_Bits <= 16 ? 2 : 4);
    f.sf_Channels = ImportFormat.Channels > 1 ? 2 : 1;
    f.sf_State = f.sf_Channels == 1 ? (f.sf_Bits <= 8 ? 17 : 11) : (f.sf_Bits <= 8 ? 16 : 10);
    f.sf_DataBytes = ImportFormat.DataLength;
    f.sf_Rate = SnapRate(ImportFormat.SampleRate);
    // 8, 16 and 32-bit float data play; other widths would be sent to the device as they are.
    if (f.sf_Bits != 8 && f.sf_Bits != 16 && f.sf_Bits != 32) return 1;
    MmioFile data(OpenWaveData(path));
    if (!data.Get()) return 1;
    // The unit owns the file from here on, also when it fails to start.
    if (!StartFileUnit(nullptr, nullptr, kPuKindFile, f.sf_Channels, f.sf_Bits, reinterpret_cast<intptr_t>(data.Release()),
                       f.sf_Rate, f.sf_DataBytes))
        return 1;
    std::snprintf(g_PlayingText, sizeof g_PlayingText, "Playing file: %s", path);
    PostStatus(kStatusLoad, g_PlayingText);
    return 1;
}

// Owns the source from the call on: it is deleted here on each failure until the unit has it.
// Returns 1 only when the unit was started, unlike PlaySoundFile.
int32_t PlaySourceFile(FileUnitSource* source, int32_t channels, int32_t rate, const char* path) {
    if (!source) return 0;
    if (PlayUnits[0].pu_Kind == kPuKindProject && PlayUnits[0].pu_State == kPuRunning) {
        delete source;
        return 0;
    }
    StopSoundFile();
    ResetSoundFileInfo();
    // Forgets the last path, so that a later PlaySoundFile of that file starts it instead of
    // taking the call for a repeat.
    g_LastSoundFile[0] = 0;
    channels = channels > 1 ? 2 : 1;
    PlayUnit* u = &PlayUnits[0];
    CloseAllAudioOutUnits();
    PlayMode = 0;
    // The source ends the unit by a short read; the byte count only has to outlast it.
    if (!OpenFileUnit(u, PlaySettings.PlayDevice, nullptr, channels, PlaySettings.BufferNumber,
                      PlaySettings.RealTimeBufferSize, SnapRate(rate), kPuKindFile, nullptr, 16, 0, INT32_MAX)) {
        delete source;
        CloseAllAudioOutUnits();
        return 0;
    }
    // Attached after the unit is open but before the preload, which is the first to read from it.
    // From here on a failure goes through closing the units, not through delete.
    u->pu_Source = source;
    if (!PreloadAOU(u, -1) || !SendGroupsAfterPreload(u) || !StartAOU(u)) {
        StopPreviewPlay(1);
        // StopPreviewPlay closes nothing when playback never got to run, so the close is repeated
        // here.
        CloseAllAudioOutUnits();
        return 0;
    }
    std::snprintf(g_PlayingText, sizeof g_PlayingText, "Playing file: %s", path ? path : "");
    PostStatus(kStatusLoad, g_PlayingText);
    return 1;
}

void StopSoundFile() {
    PlayUnit* u = &PlayUnits[0];
    // Slot 0 is shared with projects and previews; only an open file unit is stopped here.
    if (u->pu_Kind != kPuKindFile || u->pu_State == kPuClosed) return;
    // A file whose fill ran out has ended the playback, but the device still holds its last
    // buffers: the reset hands them back now, so they are taken before the unit is freed
    // rather than returned into freed memory by the close.
    if (!PlaybackRunning) ResetUnit(u);
    StopPreviewPlay(1);
    CloseAllAudioOutUnits();
}

void PlayDialogPlay(ProjektInfo* pi) {
    if (MySpaceState == 1) {
        StopPlay(0x11);
        return;
    }
    if (MySpaceState == 2) {
        MySpaceState = 0;
        return;
    }
    if (PlaybackRunning || !pi) {
        StopPlay(0x10);
        return;
    }
    // Assigned, not added: all other play mode bits of the project are dropped. PlayDialogLoop
    // instead removes just the range bits and 0x400000 and keeps the rest.
    ProjectPlayMode(pi) = kPlayRange;
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

void PlayDialogLoop(ProjektInfo* pi) {
    if (MySpaceState == 1) {
        StopPlay(1);
        return;
    }
    if (MySpaceState == 2) {
        MySpaceState = 0;
        return;
    }
    if (PlaybackRunning || !pi) {
        StopPlay(0);
        return;
    }
    ProjectPlayMode(pi) &= ~(kPlayRange | kPlayInRange | 0x400000);
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

// 0x12 is bit 2, clearing the state before the stop, with 0x10 for the cursor.
void PlayDialogStop() { StopPlay(0x12); }

void TogglePlayFromDialog(ProjektInfo* pi, int32_t moveRange, int32_t dialogMode) {
    if (MySpaceState == 1) {
        StopPlay(0x11);
        return;
    }
    if (MySpaceState == 2) {
        MySpaceState = 0;
        return;
    }
    // Comes before the test for running playback, so the range moves even when the call then only
    // stops.
    if (moveRange && pi) MoveRangeTo(pi, pi->pi_RangeInfo.ri_Left, 7);
    if (PlaybackRunning || !pi) {
        StopPlay(0x10);
        return;
    }
    ProjectPlayMode(pi) = dialogMode ? (kPlayRange | kPlaySixteenBit) : kPlayRange;
    PlayProject = pi;
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

void StopAndGoToPosition(ProjektInfo* pi) {
    PlayUnit* u = GetFirstOpenPlayUnit(pi);
    if (!PlaybackRunning || !u) return;
    // Read before StopPlay, which sets slot 0's position to -1. StopPlay gets no move flag here,
    // as the move is made below.
    const int32_t pos = u->pu_PlayPos;
    StopPlay(2);
    if (pi && pos >= 0 && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) MoveRangeTo(pi, pos, 9);
}

// Returns 0 when this project is not the one playing or the new preload fails. With recording tied
// to playback it only stops and still returns 1. With defer set the start is left to
// RunPendingRestart.
int32_t RestartPlayback(ProjektInfo* pi, int32_t defer) {
    if (!pi || pi != PlayProject || !PlaybackRunning) return 0;
    const uint32_t follow = ViewFollowFlags;
    // Follow bit 0x4 is off only across the stop and start; the whole old value is put back at the
    // end, on the failed path too.
    ViewFollowFlags &= ~0x4u;
    ResetAllAudioOutUnits(pi);
    StopPlay(32);
    int32_t result = 1;
    if (pi->pi_Kind == kProjektVip && (PlaySettings.Flags & kFlagsRecordWithPlay)) {
        MySpaceState = 0;
    } else if (defer) {
        PendingRestart = 1;
    } else {
        result = PreLoadPlay(pi);
        if (result) StartPlay(pi, 0);
    }
    ViewFollowFlags = follow;
    return result;
}

// Does the start that RestartPlayback put off, for whatever PlayProject is by now; if that has
// been released meanwhile, nothing starts.
void RunPendingRestart() {
    if (!PendingRestart) return;
    const uint32_t follow = ViewFollowFlags;
    ViewFollowFlags &= ~0x4u;
    if (PlayProject && PreLoadPlay(PlayProject)) StartPlay(PlayProject, 0);
    ViewFollowFlags = follow;
    // Cleared after the attempt whatever came of it, so a failed restart is not tried again on the
    // next call.
    PendingRestart = 0;
}

// Sets a bare cursor. A position past the end is refused without any change, a negative one
// becomes 0. Flag 1 restarts running playback there, 2 refreshes the range displays, 8 is handed
// on to the view.
void SetPlayCursor(ProjektInfo* pi, int32_t position, int32_t flags) {
    if (!pi || position > pi->pi_Length) return;
    if (position < 0) position = 0;
    MarkedRange& r = pi->pi_RangeInfo;
    // Only a real range goes into the history; moving a bare cursor leaves no entry.
    const bool pushed = r.ri_Left != r.ri_Right;
    if (pushed) svc::view::PushRangeHistory(pi);
    // A copy, because r refers to the project's own range and is overwritten next, while the
    // drawing needs both the old and the new one.
    const MarkedRange old = r;
    r.ri_Left = r.ri_Right = position;
    PublishMarkedRange(pi);
    svc::view::DrawMarkedRange(pi, &old, &r);
    if (flags & 2) {
        svc::view::UpdateRangeDisplays(pi, 1, flags & 8);
        if (pushed) svc::view::DrawTimeRulers(pi);
    }
    // Has to follow the change of the range: the preload inside reads its start from ri_Left.
    if (flags & 1) RestartPlayback(pi, 0);
    svc::view::NotifyPositionChange(pi, position, (flags & 8) ? 1 : 0);
}
