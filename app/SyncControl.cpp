#include "app/SyncControl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/doc/CommandHooks.h"
#include "app/doc/ProjectWindows.h"
#include "app/settings/ProgramSettings.h"
#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "core/services/RecordingService.h"
#include "controls/services/MidiUiService.h"
#include "core/ByteOrder.h"
#include "core/CommandIds.h"
#include "core/FileNames.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RawChunks.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/MidiService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/EngineMessages.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/WaveDevices.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "mixer/console/TransportActions.h"
#include "mixer/console/TransportConsole.h"
#include "app/frame/TimeDisplay.h"
#include "midi/MidiEngineControl.h"
#include "midi/MidiInput.h"
#include "midi/Smpte.h"
#include "midi/SyncMessages.h"
#include "midikern/MidiKern.h"
#include "midikern/MidiSync.h"
#include "platform/base/CellRing.h"
#include "platform/base/Thread.h"
#include "platform/midi/MidiPorts.h"
#include "project/VipFile.h"
#include "project/WaveProjectFile.h"
#include "core/RecordParts.h"
#include "view/MarkedRange.h"
#include "core/SampleInfo.h"
#include "view/ViewInput.h"
#include "record/RecordState.h"
#include "ui/record/RecordDialog.h"

using namespace midictl;

namespace {

constexpr uint32_t kFlags5SyncOff = 0x4000;
constexpr uint32_t kFlags3MmcSend = 0x100, kFlags3MmcReceive = 0x200, kFlags3Remote = 0x400;
constexpr uint32_t kTimeCodeOut = kSfMtcOut | kSfMtcOutVariantA | kSfMtcOutVariantB;
constexpr uint32_t kCmdSyncSetup = 33007, kCmdSyncActive = 39703;

SyncSetup g_Sync;
ProjektInfo* g_SyncProject = nullptr;
bool g_Preloaded = false, g_Preparing = false;
bool g_MmcInOpen = false, g_MmcOutOpen = false;
bool g_MmcPlayMark = false;  // the remote machine was told to play
bool g_TransportPlayMark = false;  // the transport console's play went out as MMC play
bool g_InMmcStop = false;
int32_t g_LastLocated = -1;
int32_t g_InOpen[2] = {-1, -1};  // clock input, time-code input
int32_t g_FrameCounter = 0;
double g_LastArrivalMs = -1, g_LastCodeMs = 0;
double g_LargestRatio = 1.0;
bool g_ShuttleUsed = false;  // a reader's shuttle moved the speed

// The chase's start as the sync input sees it: the clock count or the packed code (its frame
// type beside it) a start armed at the driver waits for; 0 none. Written by the ui, taken by
// the input thread.
std::atomic<int64_t> g_ArmedClock{0};
std::atomic<uint32_t> g_ArmedCode{0};
std::atomic<int32_t> g_ArmedType{0};

// thread: input (inside the engine's report): lock-free. The report that reaches the planned
// start has the driver's callback start the armed playback on its next buffer.
void StartAtInput(const SyncReport& r) {
    if (r.sr_Message == kSyncReportStatus && r.sr_Code == 0xF8) {
        const int64_t at = g_ArmedClock.load(std::memory_order_acquire);
        if (at > 0 && int64_t(r.sr_Value) == at && g_ArmedClock.exchange(0) == at) IO_StartPendingPlayUnits();
        return;
    }
    if (r.sr_Message != kSyncReportTimeCode) return;
    const uint32_t target = g_ArmedCode.load(std::memory_order_acquire);
    if (!target) return;
    const int32_t type = g_ArmedType.load(std::memory_order_relaxed);
    if (r.sr_Code == kSmpteType30 && type != kSmpteType30 && type != kSmpteType2997) return;
    const uint32_t packed = (r.sr_Packed & 0x00FFFFFFu) | uint32_t((r.sr_Packed >> 24) % 24) << 24;
    if (packed >= target && g_ArmedCode.exchange(0) == target) IO_StartPendingPlayUnits();
}

// The sync engine's threads copy their reports in; the ui thread takes them.
plat::CellRing<SyncReport, 1024> g_Reports;
void OnReport(const SyncReport* r) {
    if (!r) return;
    StartAtInput(*r);
    g_Reports.Push(*r);
}

void DisarmInputStart() {
    g_ArmedClock.store(0);
    g_ArmedCode.store(0);
    IO_ArmPendingStart(0);
}

// MMC and full frames from the sync inputs, copied whole (longer ones are no MMC we obey).
struct MmcRecord {
    uint32_t count;
    uint8_t bytes[28];
};
plat::CellRing<MmcRecord, 256> g_MmcIn;
void OnMmcBytes(const uint8_t* bytes, uint32_t count) {
    MmcRecord r{};
    if (!bytes || count > sizeof r.bytes) return;
    r.count = count;
    std::memcpy(r.bytes, bytes, count);
    g_MmcIn.Push(r);
}

void Status(const char* text, bool syncKind) {
    if (syncKind) svc::app::SetStatusText(int32_t(kStatusSyncLost & 0xFFFF), text, kStatusSyncLost);
    else svc::app::SetStatusText(0, text, 0);
}

int32_t Rate(const ProjektInfo* pi) { return pi && pi->pi_Rate > 0 ? pi->pi_Rate : 44100; }

// The sync project while it is open; a closed one is forgotten.
ProjektInfo* LiveProject() {
    if (g_SyncProject && !IsOpenVIP(g_SyncProject) && !IsOpenWaveProjekt(g_SyncProject)) {
        g_SyncProject = nullptr;
        g_Preloaded = false;
    }
    return g_SyncProject;
}

void RecomputeOffset(const ProjektInfo* pi) { g_Sync.offsetSamples = int64_t(g_Sync.offsetMs) * Rate(pi) / 1000; }

uint32_t Packed(const SmpteTime& t) {
    return uint32_t(t.st_Frames & 0xFF) | uint32_t(t.st_Seconds) << 8 | uint32_t(t.st_Minutes) << 16 |
           uint32_t(t.st_Hours) << 24;
}
SmpteTime Unpacked(uint32_t p) {
    SmpteTime t{};
    t.st_Frames = uint16_t(p & 0xFF);
    t.st_Seconds = uint8_t(p >> 8);
    t.st_Minutes = uint8_t(p >> 16);
    t.st_Hours = uint8_t(p >> 24);
    return t;
}

// The text comes from the resource library: its "%s" is replaced here, never handed to printf.
void ReportDevice(int32_t device, bool input) {
    std::string text = LoadResString(19144, "Cannot open MIDI device:   %s");
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, input ? MidiInDeviceName(device) : plat::midi::OutPortName(device));
    ShowMessage(text.c_str(), kMbOk);
}

int32_t ChaseGain() { return (g_Sync.flags & kSfChaseLock) ? (g_Sync.velocity > 0 ? g_Sync.velocity : 100) : 0; }

bool OpenSyncInput(int32_t slot, int32_t device) {
    if (g_InOpen[slot] == device) return true;
    if (IO_OpenMidiIn(device, kInUseSync) != 0 || IO_StartMidiIn(device, 0, kInUseSync) != 0) {
        IO_CloseMidiIn(device, kInUseSync);
        ReportDevice(device, true);
        return false;
    }
    g_InOpen[slot] = device;
    return true;
}

void CloseSyncInput(int32_t slot) {
    if (g_InOpen[slot] < 0) return;
    IO_StopMidiIn(g_InOpen[slot], kInUseSync);
    IO_CloseMidiIn(g_InOpen[slot], kInUseSync);
    g_InOpen[slot] = -1;
}

int32_t OpenMmcPorts() {
    g_MmcPlayMark = false;
    const int32_t ins = MidiInDevices(), outs = MidiOutDevices();
    uint32_t flags3 = uint32_t(Settings.Flags3);
    if ((flags3 & kFlags3MmcReceive) && !g_MmcInOpen) {
        if (ins <= 0) {
            flags3 &= ~kFlags3MmcReceive;
        } else {
            const int32_t d = g_Sync.mmcIn >= 0 ? g_Sync.mmcIn : g_Sync.smpteIn;
            if (IO_OpenMidiIn(d, kInUseSync) != 0 || IO_StartMidiIn(d, 0, kInUseSync) != 0) {
                ReportDevice(d, true);
                return 0;
            }
            g_MmcInOpen = true;
        }
    }
    if ((flags3 & (kFlags3MmcSend | kFlags3Remote)) && !g_MmcOutOpen) {
        if (outs <= 0) {
            flags3 &= ~(kFlags3MmcSend | kFlags3Remote);
        } else {
            const int32_t d = g_Sync.mmcOut >= 0 ? g_Sync.mmcOut : g_Sync.smpteOut;
            if (IO_OpenSyncOutput(d, 0) != 0) {
                ReportDevice(d, false);
                return 0;
            }
            g_MmcOutOpen = true;
        }
    }
    Settings.Flags3 = int32_t(flags3);
    PlaySettings.Flags3 = flags3;
    return 1;
}

void CloseMmcPorts() {
    if (g_MmcInOpen) {
        const int32_t d = g_Sync.mmcIn >= 0 ? g_Sync.mmcIn : g_Sync.smpteIn;
        IO_StopMidiIn(d, kInUseSync);
        IO_CloseMidiIn(d, kInUseSync);
        g_MmcInOpen = false;
    }
    if (g_MmcOutOpen) {
        IO_CloseSyncOutput(0);
        g_MmcOutOpen = false;
    }
}

// Moves the start of the marked range to position; the end follows when force is set, the
// range is collapsed or the end lies before it.
void SetSyncCursor(ProjektInfo* pi, int32_t position, bool force) {
    if (!pi) return;
    MarkedRange& r = pi->pi_RangeInfo;
    const bool collapsed = r.ri_Left == r.ri_Right;
    r.ri_Left = position;
    if (force || collapsed || r.ri_Right < position) r.ri_Right = position;
}

// The time the chase needs before its start: the play buffers' latency and 200 ms.
int32_t PreloadTimeMs(const ProjektInfo* pi) {
    const int32_t frames = pi && pi->pi_Kind == kProjektVip ? PlaySettings.StudioBuffer : PlaySettings.RamBuffer;
    const int64_t latency = int64_t(std::max(frames, 0)) * std::max(PlaySettings.BufferNumber, 1) * 1000 / Rate(pi);
    return int32_t(std::min<int64_t>(std::max<int64_t>(latency, LongestPreparationMs), 600000)) + 200;
}

bool RecordDialogOpenNotArmed() { return IsRecordDialogOpen() && !RecordDialogWaitsForSync(); }

void ResetSpeed() {
    SetPlaybackSpeed(1.0);
    g_LargestRatio = 1.0;
}

// Preloads the playback at position, which starts when the clock or the code arrives there.
void PrepareSyncStart(int32_t position) {
    if (g_Preloaded) return;
    g_Preparing = true;
    ProjektInfo* pi = LiveProject();
    if (pi && pi->pi_Length > 0) {
        if (PlaybackRunning) StopPlay(1);
        // A chased VIP plays on past its end for as long as the master may run.
        const int64_t tail = int64_t(position) + int64_t(600) * Rate(pi);
        if (pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && pi->pi_Length <= tail)
            svc::editui::SetProjectLength(pi, int32_t(std::min<int64_t>(tail, INT32_MAX)), 1);
        SetSyncCursor(pi, position, false);
        const bool armed = RecordDialogWaitsForSync() != 0;
        // The playback goes with the chase unless the record dialog records without it.
        if ((!IsRecordDialogOpen() || (armed && (PlaySettings.Flags & kRfRecordWhilePlay))) &&
            position < pi->pi_Length) {
            if (PreLoadPlay(pi)) {
                g_Preloaded = true;
                g_Sync.flags |= kSfPlayStartPending;
                // A VIP's preload marks it itself; a wave project's start is prepared all the same.
                PreparingPlayback = 1;
            } else {
                StopPlay(1);
                g_Preparing = false;
                return;
            }
        }
        // The take waits at the device for the planned start.
        if (armed && StartRecordAfterSync()) {
            g_Preloaded = true;
            g_Sync.flags |= kSfRecordStartPending;
        }
        // On the low-latency host the sync input has the driver start them on its own frame.
        uint32_t what = 0;
        if ((g_Sync.flags & kSfPlayStartPending) && PrepareDriverPlayStart()) what |= kDriverStartPlay;
        if (g_Sync.flags & kSfRecordStartPending) what |= kDriverStartRecord;
        if (what && IO_ArmPendingStart(what)) {
            if (g_Sync.flags & kSfCountingClocks) {
                g_ArmedClock.store(g_Sync.clocksNeeded);
            } else {
                g_ArmedType.store(g_Sync.frameType);
                g_ArmedCode.store(g_Sync.startTarget);
            }
        }
    }
    g_Preparing = false;
}

void StartPreloaded() {
    if (!g_Preloaded || !LiveProject()) return;
    g_ArmedClock.store(0);
    g_ArmedCode.store(0);
    // The sync input had the driver start them: the rest follows its acknowledgement.
    if (!IO_WithdrawPendingStart()) return;
    g_Preloaded = false;
    const uint32_t pending = g_Sync.flags & (kSfPlayStartPending | kSfRecordStartPending);
    g_Sync.flags &= ~uint32_t(kSfPlayStartPending | kSfRecordStartPending);
    if (pending & kSfRecordStartPending) StartPendingSyncRecording(0);
    if (!(pending & kSfPlayStartPending)) return;
    // The preloaded units may have been stopped or used by another start meanwhile.
    if (!PreparingPlayback || PlaybackRunning || !AnyUnitOpen()) return;
    StartPlay(g_SyncProject, 0);
}

void StopChasedPlayback() {
    const bool preloaded = g_Preloaded && (g_Sync.flags & kSfPlayStartPending);
    g_Preloaded = false;
    g_Sync.flags &= ~uint32_t(kSfPlayStartPending | kSfRecordStartPending);
    DisarmInputStart();
    if (PlaybackRunning || PreparingPlayback) StopPlay(2);
    // StopPlay leaves a start that never came: its units would stay open.
    if (!PlaybackRunning && (preloaded || PreparingPlayback)) CancelPreparedPlay(LiveProject());
    // The record dialog's take (waiting or running) ends with the master.
    if (IsRecordDialogOpen()) {
        if (RecordDialogWaitsForSync() || RecordingRunning) StopSyncedRecording();
    } else if (RecordingRunning && LiveProject()) {
        svc::recording::StopRecord(LiveProject());
    }
    if (g_Sync.flags & kSfChaseLock) SetPlaybackSpeed(1.0);
}

void ResetChase() {
    DisarmInputStart();
    g_Sync.flags &= ~(kSfChaseRunning | kSfWaitingForCode | kSfPlayStartPending | kSfRecordStartPending);
    g_Sync.lastPositionMs = 0;
    g_Sync.startTarget = 0;
    g_FrameCounter = 0;
    g_LastArrivalMs = -1;
}

// 963: MIDI clock input and the engine's speed following.
void OnSyncInput(const SyncReport& r) {
    SyncSetup& s = g_Sync;
    ProjektInfo* pi = LiveProject();
    const int32_t bpm = s.bpm > 0 ? s.bpm : 120;
    char text[96];
    switch (r.sr_Code) {
    case 0xF8:
        if (!(s.flags & kSfCountingClocks)) return;
        // Counted first: the start falls on the clock that lies at the planned start time.
        ++s.clockCounter;
        if (s.clockCounter == s.clocksNeeded) {
            s.flags = (s.flags & ~uint32_t(kSfCountingClocks)) | kSfClockRunning;
            StartPreloaded();
            Status("MIDI-Clock Start", false);
        } else if (s.clockCounter > s.clocksNeeded) {
            s.flags &= ~uint32_t(kSfCountingClocks);
            Status("Not enough Preload-time!", false);
        }
        return;
    case 0xFA:
    case 0xFB: {
        if (s.flags & (kSfCountingClocks | kSfClockRunning)) return;
        s.clockCounter = 0;
        if (r.sr_Code == 0xFA) s.songPositionMs = 0;
        if (!pi || RecordDialogOpenNotArmed()) return;
        const int32_t rate = Rate(pi);
        const int32_t preload = PreloadTimeMs(pi);
        s.clocksNeeded = bpm * preload / 2500;
        double startMs = s.songPositionMs + double(s.clocksNeeded) * 2500.0 / bpm;
        if (startMs < 0) startMs = s.songPositionMs + double(s.clocksNeeded) * 2500.0 / bpm + preload;
        int64_t position = int64_t(startMs * rate / 1000.0);
        if (position > pi->pi_Length && !RecordDialogWaitsForSync()) return;
        position = int64_t(double(position) * s.fx);
        s.flags = (s.flags & ~uint32_t(kSfClockRunning)) | kSfCountingClocks;
        // The start clock: the one after the needed ones, counted from the first after start.
        ++s.clocksNeeded;
        s.clockCounter = 0;
        std::snprintf(text, sizeof text, "MC-Start %ld ms  ", long(startMs));
        Status(text, false);
        IO_SetSyncMode(kSyncFollowClock, rate, bpm, s.frameType, s.clocksNeeded, -1);
        ResetSpeed();
        s.startPosition = int32_t(position);
        PrepareSyncStart(int32_t(position));
        return;
    }
    case 0xFC:
        s.clockCounter = 0;
        s.startPosition = 0;
        if (s.flags & (kSfCountingClocks | kSfClockRunning)) {
            s.flags &= ~uint32_t(kSfCountingClocks | kSfClockRunning);
            StopChasedPlayback();
        }
        return;
    case 0xF2:
        s.songPositionMs = r.sr_Value * 15000.0 / bpm;
        return;
    case 0: {
        const double ratio = r.sr_Value;
        if (std::fabs(ratio - 1.0) > std::fabs(g_LargestRatio - 1.0)) g_LargestRatio = ratio;
        if (!(s.flags & kSfHardwarePitch)) {
            if (PlaybackRunning) SetPlaybackSpeed(ratio);
            std::snprintf(text, sizeof text, "Cent: %ld Max: %ld ", long((ratio - 1.0) * 1681),
                          long((g_LargestRatio - 1.0) * 1681));
        } else {
            // The play unit's own resampling follows (16.16; a device without it says so), the
            // playback speed stays at 1.0.
            if (PlaybackRunning && !RecordingRunning) {
                if (PlayUnit* u = GetFirstOpenPlayUnit(pi))
                    IO_WaveOutSetPitch(u, uint32_t(std::lround(std::clamp(ratio, 0.0, 2.0) * 65536.0)));
                if (GetPendingPlaybackSpeed() != 1.0) SetPlaybackSpeed(1.0);
            }
            std::snprintf(text, sizeof text, "Pitch: %ld Max: %ld ", long((ratio - 1.0) * 1681),
                          long((g_LargestRatio - 1.0) * 1681));
        }
        if (s.flags & (kSfClockRunning | kSfChaseRunning)) Status(text, true);
        return;
    }
    case 1:
        std::snprintf(text, sizeof text, "BS: %g   ", r.sr_Value);
        Status(text, true);
        return;
    case 2:
        std::snprintf(text, sizeof text, "SMPTE: %ld   ", long(r.sr_Value));
        Status(text, true);
        return;
    case 30:
    case 31: {
        // The shuttle of a time-code reader: n steps from full speed down.
        const double n = r.sr_Value;
        if (!(n + 1 < 1000) || !(n > -1)) return;
        double speed = 10.0 / (n + 1);
        if (speed > 2) speed = 2;
        else if (speed >= 0.7) speed = 1;
        if (r.sr_Code == 31) speed = -speed;
        std::snprintf(text, sizeof text, "Speed: %g   ", speed);
        Status(text, true);
        SetPlaybackSpeed(speed);
        g_ShuttleUsed = true;
        return;
    }
    case 32: g_ShuttleUsed = true; return;
    default:
        // The reader's transport keys: even ones press, odd ones release.
        if (r.sr_Code >= 16 && r.sr_Code <= 29) {
            if (r.sr_Code % 2 == 0) mixer::RemoteTransportDown(r.sr_Code);
            else mixer::RemoteTransportUp(r.sr_Code);
        }
        return;
    }
}

// 20824: a complete incoming time code.
void OnSmpteTime(const SyncReport& r) {
    SyncSetup& s = g_Sync;
    ProjektInfo* pi = LiveProject();
    SmpteTime code = Unpacked(r.sr_Packed);
    code.st_Hours = uint8_t(code.st_Hours % 24);
    const int32_t type = r.sr_Code;
    double t = SmpteToMs(code, type);
    if (t - s.offsetMs < -39600000.0) t += 86400000.0;
    char text[96];
    if (!pi) return;
    const int32_t rate = Rate(pi);
    // Where the code stands: on the floating time display (else the status bar) and the console.
    const double at = (t - s.offsetMs) * rate / 1000.0;
    const int32_t codePosition = std::fabs(at) <= 2147483647.0 ? int32_t(at) : 0;
    if (IsTimeDisplayOpen(0)) {
        ShowTimeDisplayPosition(pi, codePosition, kTdPosition);
    } else {
        std::snprintf(text, sizeof text, "SMPTE %02ld:%02ld:%02ld:%02ld ", long(code.st_Hours),
                      long(code.st_Minutes), long(code.st_Seconds), long(code.st_Frames));
        Status(text, true);
    }
    mixer::TransportSetPosition(pi, codePosition, 0);
    if (uint32_t(Settings.Flags3) & kFlags3MmcReceive) g_LastLocated = codePosition;
    // An open record dialog that is not waiting for the master keeps the chase out.
    if (RecordDialogOpenNotArmed() && !(PlaySettings.Flags & (kRfPunch | kRfLiveInput))) return;
    if (type == kSmpteType30 && s.frameType != kSmpteType30 && s.frameType != kSmpteType2997) {
        Status("Wrong SMPTE-Format!", true);
        return;
    }
    if (r.sr_ArrivalMs < g_LastArrivalMs) return;
    if (!SyncSwitchedOn()) return;
    const double previousArrival = g_LastArrivalMs, previousCode = g_LastCodeMs;
    g_LastArrivalMs = r.sr_ArrivalMs;
    g_LastCodeMs = t;
    if (s.flags & kSfWaitingForCode) {
        if (Packed(code) >= s.startTarget && RecordDialogOpenNotArmed()) {
            // Two frames late: the dialog's own start cannot catch the code any more.
            const double targetMs = SmpteToMs(Unpacked(s.startTarget), s.frameType);
            const double frameMs = s.frameType == kSmpteType24 ? 1000.0 / 24 : s.frameType == kSmpteType25 ? 40.0
                                   : s.frameType == kSmpteType2997 ? 1001.0 / 30 : 1000.0 / 30;
            if (t - targetMs > 2 * frameMs + 1e-6) {
                s.flags &= ~uint32_t(kSfWaitingForCode);
                g_FrameCounter = 0;
                Status("Not enough Preload Time!", true);
                return;
            }
        }
        if (Packed(code) >= s.startTarget) {
            s.flags = (s.flags & ~uint32_t(kSfWaitingForCode)) | kSfChaseRunning;
            StartPreloaded();
            Status("SMPTE started", true);
        }
        return;
    }
    if (s.flags & kSfChaseRunning) return;
    const int32_t position = int32_t(std::clamp(t - s.offsetMs, -2147483647.0, 2147483647.0));
    if (s.lastPositionMs && (position < s.lastPositionMs || position > s.lastPositionMs + s.preloadMs)) {
        StopChasedPlayback();
        ResetChase();
        Status("SMPTE jumped", true);
        return;
    }
    s.lastPositionMs = position ? position : 1;
    if (++g_FrameCounter < s.preRollFrames || s.startTarget) return;
    if (previousArrival < 0) return;
    const double codeStep = t - previousCode, timeStep = r.sr_ArrivalMs - previousArrival;
    if (std::fabs(codeStep - timeStep) >= std::min(std::fabs(codeStep), std::fabs(timeStep))) return;
    // A take alone needs no playback preloaded: half a second is its window.
    const bool armed = RecordDialogWaitsForSync() != 0;
    const bool plays = !IsRecordDialogOpen() || (armed && (PlaySettings.Flags & kRfRecordWhilePlay));
    s.preloadMs = plays ? PreloadTimeMs(pi) : 500;
    SmpteTime target{};
    MsToSmpte(&target, t + s.preloadMs, s.frameType, 1);
    double startMs = SmpteToMs(target, s.frameType);
    s.startTarget = Packed(target);
    int64_t start = int64_t((startMs - s.offsetMs) * rate / 1000.0);
    if (start > pi->pi_Length && !armed) {
        s.startTarget = 0;
        return;
    }
    if (start < 0) {
        start = 0;
        startMs = s.offsetMs;
        MsToSmpte(&target, startMs, s.frameType, 1);
        s.startTarget = Packed(target);
    }
    s.flags |= kSfWaitingForCode;
    start = int64_t(double(start) * s.fx);
    s.startPosition = int32_t(start);
    IO_SetSyncMode(kSyncFollowMtc, rate, s.offsetMs, s.frameType, startMs - s.offsetMs, -1);
    ResetSpeed();
    PrepareSyncStart(int32_t(start));
}

// 20826: the incoming code stopped.
void OnSmpteStopped() {
    if (!(g_Sync.flags & (kSfChaseRunning | kSfWaitingForCode)) && !g_Preloaded && !g_Sync.lastPositionMs) return;
    StopChasedPlayback();
    ResetChase();
    Status("SMPTE stopped", true);
}

double SettingDouble(const char* key, double fallback) {
    char text[64] = {};
    GetSettingString("Sync", key, "", text, int32_t(sizeof text));
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && std::isfinite(v) ? v : fallback;
}

void WriteInt(const char* key, int64_t v) { svc::settings::IniWriteString("Sync", key, std::to_string(v).c_str()); }


// MMC output: the MMC device, or the time-code output's when none is chosen.
uint32_t g_LastFullFrame = 0xFFFFFFFFu, g_LastFullFrameTick = 0, g_FullFrameGap = 250;

// The full frames' spacing counts on the MIDI clock, which the sync reports are stamped with.
uint32_t NowMs() { return uint32_t(plat::midi::NowNs() / 1000000u); }

int32_t MmcOutputDevice() { return g_Sync.mmcOut >= 0 ? g_Sync.mmcOut : g_Sync.smpteOut; }

bool SendSysEx(const uint8_t* bytes, uint32_t count) {
    SysXBlock block{const_cast<uint8_t*>(bytes), count, count};
    return midikernThruSysXBlock(&block, MmcOutputDevice(), 1) == 0;
}

bool RemoteOutput() {
    return (uint32_t(Settings.Flags3) & kFlags3Remote) && g_MmcOutOpen && SyncSwitchedOn();
}

bool SendMmcCommand(uint8_t command) {
    const uint8_t bytes[6] = {0xF0, 0x7F, uint8_t(g_Sync.mmcUnitId & 0x7F), 0x06, command, 0xF7};
    return SendSysEx(bytes, 6);
}

uint8_t RateBits(int32_t type) {
    switch (type) {
    case kSmpteType30Drop: return 0x40;
    case kSmpteType25: return 0x20;
    case kSmpteType24: return 0x00;
    default: return 0x60;
    }
}

// A project's own sync block, inside its PROI image (written back by the project writer; the
// offset at 700 is the project's time-code origin, pi_SmpteOffset). The chase's start target
// and song position are not kept.
constexpr uint32_t kSyncStateBits =
    kSfChaseRunning | kSfClockRunning | kSfWaitingForCode | kSfCountingClocks | kSfRecordStartPending | kSfPlayStartPending;
enum : int32_t {
    kPbFlags = 684, kPbLastPosition = 688, kPbOffsetSamples = 692, kPbCorrection = 704, kPbCounter = 708,
    kPbPreload = 712, kPbClocksNeeded = 716, kPbBpm = 720, kPbResolution = 722, kPbFrameType = 724, kPbFx = 728,
    kPbFx2 = 736, kPbStartPosition = 744, kPbTypeChoice = 748, kPbOutBpm = 750, kPbPreRoll = 752, kPbVelocity = 754,
    kPbChaseStart = 756,
};

int32_t TypeChoice(int32_t type) { return type == 5 ? 0 : type == 4 ? 1 : type == 6 ? 2 : type == 3 ? 3 : 4; }

uint8_t* ProjectImage(ProjektInfo* pi, bool make) {
    RawChunk* rc = FindRawChunk(pi->pi_RawChunks, kRpProjektInfo, 0);
    if (rc && rc->rc_Size >= kProiBytes) return RawChunkData(rc);
    if (!make) return nullptr;
    uint8_t image[kProiBytes] = {};
    if (rc) std::memcpy(image, RawChunkData(rc), size_t(rc->rc_Size));
    DropRawChunks(&pi->pi_RawChunks, kRpProjektInfo);
    rc = AppendRawChunk(&pi->pi_RawChunks, kCkPROI, 0, kRpProjektInfo, image, kProiBytes);
    return rc ? RawChunkData(rc) : nullptr;
}

void PutBlock(uint8_t* b, const SyncSetup& s) {
    PutU32(b, kPbFlags, s.flags & ~kSyncStateBits);
    PutI32(b, kPbLastPosition, s.lastPositionMs);
    PutI64(b, kPbOffsetSamples, s.offsetSamples);
    PutI32(b, kProiSmpteOffset, s.offsetMs);
    PutI32(b, kPbCorrection, s.correctionMs);
    PutI32(b, kPbCounter, s.clockCounter);
    PutI32(b, kPbPreload, s.preloadMs);
    PutI32(b, kPbClocksNeeded, s.clocksNeeded);
    PutU16(b, kPbBpm, uint16_t(s.bpm));
    PutU16(b, kPbResolution, uint16_t(s.resolution));
    PutI32(b, kPbFrameType, s.frameType);
    PutF64(b, kPbFx, s.fx);
    PutF64(b, kPbFx2, s.fx2);
    PutI32(b, kPbStartPosition, s.startPosition);
    PutU16(b, kPbTypeChoice, uint16_t(TypeChoice(s.frameType)));
    PutU16(b, kPbOutBpm, uint16_t(s.outBpm));
    PutU16(b, kPbPreRoll, uint16_t(s.preRollFrames));
    PutU16(b, kPbVelocity, uint16_t(s.velocity));
    PutU32(b, kPbChaseStart, 0);
}

// The project's block over the active state; devices and MMC stay the program's. Values the
// file may hold out of range fall back as the settings' reader does.
void TakeBlock(const uint8_t* b, SyncSetup& s) {
    s.flags = GetU32(b, kPbFlags) & ~kSyncStateBits;
    s.lastPositionMs = 0;
    s.startTarget = 0;
    s.songPositionMs = 0;
    s.correctionMs = std::clamp(GetI32(b, kPbCorrection), -999, 999);
    s.clockCounter = 0;
    const int32_t preload = GetI32(b, kPbPreload);
    s.preloadMs = preload > 0 && preload <= 600000 ? preload : 4000;
    s.bpm = std::clamp(int32_t(GetU16(b, kPbBpm)), 0, 999);
    s.clocksNeeded = std::max(GetI32(b, kPbClocksNeeded), 0);
    s.resolution = GetU16(b, kPbResolution) ? GetU16(b, kPbResolution) : 96;
    const int32_t type = GetI32(b, kPbFrameType);
    if (type >= 2 && type <= 6) s.frameType = type;
    const double fx = GetF64(b, kPbFx), fx2 = GetF64(b, kPbFx2);
    s.fx = std::isfinite(fx) && fx > 0 ? fx : 1.0;
    s.fx2 = std::isfinite(fx2) ? fx2 : 1.0;
    s.startPosition = 0;
    s.outBpm = std::clamp(int32_t(GetU16(b, kPbOutBpm)), 0, 999);
    s.preRollFrames = std::clamp(int32_t(GetU16(b, kPbPreRoll)), 0, 32767);
    s.velocity = std::clamp(int32_t(GetU16(b, kPbVelocity)), 0, 20000);
}

ProjektInfo* g_Current = nullptr;  // the current project the sync state last followed

}  // namespace

SyncSetup& ActiveSync() { return g_Sync; }
ProjektInfo* SyncProject() { return LiveProject(); }
void SetSyncProject(ProjektInfo* pi) {
    g_SyncProject = pi;
    RecomputeOffset(pi);
}

void StoreProjectSync(ProjektInfo* pi) {
    if (!pi) return;
    pi->pi_SmpteOffset = g_Sync.offsetMs;
    if (uint8_t* b = ProjectImage(pi, true)) PutBlock(b, g_Sync);
}

void ActivateProjectSync(ProjektInfo* pi, int32_t force) {
    if (!pi || (pi == LiveProject() && !force)) return;
    // A project that never had a block (made before any was kept) gets the active one.
    if (!ProjectImage(pi, false)) {
        const int32_t offset = pi->pi_SmpteOffset;
        StoreProjectSync(pi);
        pi->pi_SmpteOffset = offset;
    }
    const uint8_t* b = ProjectImage(pi, false);
    if (!b) return;
    SyncSetup s = g_Sync;
    TakeBlock(b, s);
    s.offsetMs = pi->pi_SmpteOffset;
    if (MidiInDevices() <= 0) s.flags &= ~uint32_t(kSfMtcIn | kSfClockIn | kSfMediaIn);
    if (midictl::MidiOutDevices() <= 0) s.flags &= ~uint32_t(kSfClockOut | kSfMtcOut);
    constexpr uint32_t kPortBits = kSfMtcIn | kSfClockIn | kSfClockOut | kSfMtcOut | kSfMediaIn;
    const bool reopen = ((s.flags ^ g_Sync.flags) & (kPortBits | kSfChaseLock)) != 0;
    if (reopen) CloseSyncPorts();
    g_Sync = s;
    SetSyncProject(pi);
    if (reopen) OpenSyncPorts(pi);
    else OpenMmcPorts();
}

bool SyncSwitchedOn() { return !(uint32_t(Settings.Flags5) & kFlags5SyncOff); }
void SetSyncSwitchedOn(bool on) {
    uint32_t f = uint32_t(Settings.Flags5);
    f = on ? f & ~kFlags5SyncOff : f | kFlags5SyncOff;
    Settings.Flags5 = int32_t(f);
    PlaySettings.Flags5 = f;
    // Switched off, no input starts anything on its own any more.
    if (!on) DisarmInputStart();
}

void LoadSyncSettings() {
    SyncSetup s;
    // Checked against the machine's ports when they open: the table may not be built yet.
    const auto device = [](const char* key) { return std::clamp(GetSettingInt("Sync", key, 0), 0, 32767); };
    s.midiIn = device("SyncMidiIn");
    s.midiOut = device("SyncMidiOut");
    s.smpteIn = device("SyncSMPTEIn");
    s.smpteOut = device("SyncSMPTEOut");
    s.mediaIn = device("SyncMediaIn");
    s.fx = SettingDouble("SyncFX", 1.0);
    if (!(s.fx > 0)) s.fx = 1.0;
    s.fx2 = SettingDouble("SyncFX2", 1.0);
    s.offsetMs = GetSettingInt("Sync", "SyncSMPTEOffset", 0);
    s.correctionMs = std::clamp(GetSettingInt("Sync", "SyncSMPTEOffsetCorrection", 0), -999, 999);
    s.outBpm = std::clamp(GetSettingInt("Sync", "SyncOutBPM", 120), 0, 999);
    s.preRollFrames = std::clamp(GetSettingInt("Sync", "SyncPreRollFrames", 0), 0, 32767);
    s.bpm = std::clamp(GetSettingInt("Sync", "SyncBPM", 120), 0, 999);
    const int32_t type = GetSettingInt("Sync", "SyncSMPTEType", 4);
    s.frameType = type >= 2 && type <= 6 ? type : 4;
    s.flags = uint32_t(GetSettingInt("Sync", "SyncFlags", 0)) & (kSfChaseLock | kSfHardwarePitch);
    const auto id = [](const char* key) { return std::clamp(GetSettingInt("Sync", key, 127), 0, 127); };
    s.mmcIn = std::clamp(GetSettingInt("Sync", "MMC_MIDI_InputDevice", -1), -1, 32767);
    s.mmcOut = std::clamp(GetSettingInt("Sync", "MMC_MIDI_OutputDevice", -1), -1, 32767);
    s.mmcUnitId = id("MMC_UnitID");
    s.mmcInputId = id("MMC_InputID");
    s.clocksNeeded = s.bpm * 4000 / 2500;
    g_Sync = s;
    g_SyncProject = nullptr;
    g_Current = nullptr;
    g_Preloaded = false;
    g_InOpen[0] = g_InOpen[1] = -1;
    g_MmcInOpen = g_MmcOutOpen = false;
    g_MmcPlayMark = false;
    g_ShuttleUsed = false;
    g_LastFullFrame = 0xFFFFFFFFu;
    g_FullFrameGap = 250;
    g_LastLocated = -1;
    SyncReport stale;
    while (g_Reports.Pop(&stale)) {
    }
    MmcRecord old;
    while (g_MmcIn.Pop(&old)) {
    }
    IO_SetSyncReport(OnReport);
    IO_SetMmcListener(OnMmcBytes);
}

void SaveSyncSettings() {
    const SyncSetup& s = g_Sync;
    WriteInt("SyncMidiIn", s.midiIn);
    WriteInt("SyncMidiOut", s.midiOut);
    WriteInt("SyncSMPTEIn", s.smpteIn);
    WriteInt("SyncSMPTEOut", s.smpteOut);
    WriteInt("SyncMediaIn", s.mediaIn);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", s.fx);
    svc::settings::IniWriteString("Sync", "SyncFX", text);
    std::snprintf(text, sizeof text, "%.17g", s.fx2);
    svc::settings::IniWriteString("Sync", "SyncFX2", text);
    WriteInt("SyncSMPTEOffset", s.offsetMs);
    WriteInt("SyncSMPTEOffsetCorrection", s.correctionMs);
    WriteInt("SyncOutBPM", s.outBpm);
    WriteInt("SyncPreRollFrames", s.preRollFrames);
    WriteInt("SyncBPM", s.bpm);
    WriteInt("SyncSMPTEType", s.frameType);
    WriteInt("SyncFlags", s.flags);
    WriteInt("MMC_MIDI_InputDevice", s.mmcIn);
    WriteInt("MMC_MIDI_OutputDevice", s.mmcOut);
    WriteInt("MMC_UnitID", s.mmcUnitId);
    WriteInt("MMC_InputID", s.mmcInputId);
}

int32_t OpenSyncPorts(ProjektInfo* pi) {
    SyncSetup& s = g_Sync;
    const int32_t ins = MidiInDevices(), outs = midictl::MidiOutDevices();
    if (ins <= 0) s.flags &= ~(kSfMtcIn | kSfClockIn | kSfMediaIn);
    if (outs <= 0) s.flags &= ~(kSfClockOut | kSfMtcOut);
    for (int32_t* d : {&s.midiIn, &s.smpteIn, &s.mediaIn})
        if (*d >= ins) *d = 0;
    for (int32_t* d : {&s.midiOut, &s.smpteOut})
        if (*d >= outs) *d = 0;
    if (s.mmcIn >= ins) s.mmcIn = -1;
    if (s.mmcOut >= outs) s.mmcOut = -1;
    const int32_t rate = Rate(pi);
    g_SyncProject = pi;
    RecomputeOffset(pi);
    if (s.flags & kSfClockOut) {
        if (IO_OpenSyncOutput(s.midiOut, 0) != 0) {
            ReportDevice(s.midiOut, false);
            return 0;
        }
        IO_StartSyncTimer(4);
    }
    if (s.flags & kSfMtcOut) {
        if (IO_OpenSyncOutput(s.smpteOut, 1) != 0) {
            ReportDevice(s.smpteOut, false);
            return 0;
        }
        IO_StartSyncTimer(4);
    }
    if (s.flags & kSfClockIn) {
        if (!OpenSyncInput(0, s.midiIn)) return 0;
        IO_SetSyncMode(kSyncFollowClock, rate, s.bpm, s.frameType, s.clocksNeeded, ChaseGain());
    }
    if (s.flags & kSfMtcIn) {
        if (!OpenSyncInput(1, s.smpteIn)) return 0;
        IO_SetSyncMode(kSyncFollowMtc, rate, s.offsetMs, s.frameType, 0, ChaseGain());
    }
    return OpenMmcPorts();
}

void CloseSyncPorts() {
    IO_StopSyncTimer();
    IO_CloseSyncOutput(0);
    IO_CloseSyncOutput(1);
    CloseSyncInput(0);
    CloseSyncInput(1);
    IO_SetSyncMode(0, Rate(LiveProject()), g_Sync.outBpm, g_Sync.frameType, 0, 0);
    g_MmcOutOpen = false;
    CloseMmcPorts();
    g_Preloaded = false;
    ResetChase();
    g_Sync.flags &= ~uint32_t(kSfCountingClocks | kSfClockRunning);
}

void StartMidiClockOutput(ProjektInfo* pi, int32_t position) {
    SyncSetup& s = g_Sync;
    if (!pi || !SyncSwitchedOn()) return;
    // The preparation and its main unit's preload both ask: one start is sent per preparation.
    static int32_t sentGeneration = -1;
    static ProjektInfo* sentProject = nullptr;
    if (sentGeneration == MeterGeneration() && sentProject == pi) return;
    sentGeneration = MeterGeneration();
    sentProject = pi;
    const int32_t rate = Rate(pi);
    const int32_t bpm = s.outBpm > 0 ? s.outBpm : 120;
    const double fx = s.fx > 0 ? s.fx : 1.0;
    if (s.flags & kTimeCodeOut) {
        SetSyncProject(pi);
        const double t = double(position) / rate * fx * 1000.0 + s.offsetMs;
        SmpteTime code{};
        MsToSmpte(&code, t, s.frameType, 1);
        const double snapped = SmpteToMs(code, s.frameType);
        const int32_t moved = int32_t(std::max(0.0, (snapped - s.offsetMs) * rate / 1000.0 / fx));
        SetSyncCursor(pi, moved, false);
        uint32_t mode = (s.flags & kSfMtcOut) ? uint32_t(kSyncSendMtc) : 0u;
        if (s.flags & kSfMtcOutVariantA) mode |= kSyncOutputModeA;
        if (s.flags & kSfMtcOutVariantB) mode |= kSyncOutputModeB;
        IO_SetSyncMode(mode, rate, bpm, s.frameType, snapped, ChaseGain());
        return;
    }
    if (s.flags & kSfClockOut) {
        SetSyncProject(pi);
        const int64_t p = int64_t(std::floor(double(position) * 1000.0 / rate * bpm / 15000.0));
        const uint32_t pointer = 0xF2u | uint32_t(p & 0x7F) << 8 | uint32_t((p >> 7) & 0x7F) << 16;
        IO_SendSyncMessage(pointer, 0);
        IO_SendSyncMessage(pointer, 0);
        IO_SendSyncMessage(p ? 0xFB : 0xFA, 0);
        const int32_t moved = int32_t(std::max(0.0, std::floor(double(p) * 15000.0 / bpm * rate / 1000.0) * fx));
        SetSyncCursor(pi, moved, false);
        IO_SetSyncMode(kSyncSendClock, rate, bpm, s.frameType, 0, ChaseGain());
    }
}

void StopMidiClockOutput(ProjektInfo*) {
    if ((g_Sync.flags & kSfClockOut) && SyncSwitchedOn()) IO_SendSyncMessage(0xFC, 0);
}

int32_t SendMtcFullFrame(ProjektInfo* pi, int32_t position, int32_t busy) {
    if (!pi || busy || RecordingRunning || g_MmcPlayMark || g_Preparing || !SyncSwitchedOn()) return 0;
    if (g_Preloaded && (g_Sync.flags & (kSfChaseRunning | kSfWaitingForCode))) return 0;
    if (!((uint32_t(Settings.Flags3) & (kFlags3MmcSend | kFlags3Remote)) && g_MmcOutOpen)) return 0;
    const uint32_t now = NowMs();
    // Winding, scrubbing and shuttling move the cursor on every tick: half as many then.
    const uint32_t gap = IsScrubbing() || mixer::Transport.windMode != 0 ? 500u : g_FullFrameGap;
    if (g_LastFullFrame != 0xFFFFFFFFu && now - g_LastFullFrameTick < gap) return 0;
    const double fx = g_Sync.fx > 0 ? g_Sync.fx : 1.0;
    const double t = double(position) / Rate(pi) * fx * 1000.0 + g_Sync.offsetMs;
    SmpteTime code{};
    MsToSmpte(&code, t, g_Sync.frameType, 1);
    const uint32_t packed = Packed(code);
    if (packed == g_LastFullFrame) return 0;
    const uint8_t id = uint8_t(g_Sync.mmcUnitId & 0x7F);
    const uint8_t hr = uint8_t((code.st_Hours % 24) | RateBits(g_Sync.frameType));
    const uint8_t mn = code.st_Minutes, sc = code.st_Seconds, fr = uint8_t(code.st_Frames);
    const uint8_t full[10] = {0xF0, 0x7F, id, 0x01, 0x01, hr, mn, sc, fr, 0xF7};
    const uint8_t locate[13] = {0xF0, 0x7F, id, 0x06, 0x44, 0x06, 0x01, hr, mn, sc, fr, 0x00, 0xF7};
    SendSysEx(full, 10);
    SendSysEx(locate, 13);
    g_LastFullFrame = packed;
    g_LastFullFrameTick = now;
    return 1;
}

void SendMmcPlay() {
    if (!RemoteOutput()) return;
    SendMmcCommand(0x02);
    g_MmcPlayMark = true;
    g_FullFrameGap = 250;
}

int32_t SendMmcStop() {
    if (!RemoteOutput()) return 0;
    SendMmcCommand(0x01);
    g_MmcPlayMark = false;
    g_FullFrameGap = 250;
    // A prepared start the console did not hand to the remote machine ends here, the cursor
    // where the engine stood (a prepared unit that played nothing reports -1 or 0: the cursor
    // stays). StopPlay calls back here.
    if (PreparingPlayback && !PlaybackRunning && MySpaceState == 1 && !g_TransportPlayMark && !g_InMmcStop) {
        g_InMmcStop = true;
        ProjektInfo* pi = LiveProject();
        const int32_t at = pi ? GetPlaybackPosition(pi) : -1;
        StopPlay(1);
        if (pi && at > 0) SetPlayCursor(pi, at, 2);
        g_InMmcStop = false;
    }
    g_TransportPlayMark = false;
    return 1;
}

void MarkTransportMmcPlay() { g_TransportPlayMark = true; }

void SendMmcRewind() {
    if (!RemoteOutput()) return;
    SendMmcCommand(0x05);
    g_MmcPlayMark = false;
    g_FullFrameGap = 500;
}

void SendMmcShuttle(double speed) {
    if (!RemoteOutput() || !std::isfinite(speed)) return;
    const double magnitude = std::min(std::fabs(speed), 63.0);
    const int32_t whole = int32_t(magnitude);
    const int32_t fraction = std::min(int32_t((magnitude - whole) * 16384.0), 16383);
    const uint8_t sh = uint8_t(whole | (speed < 0 ? 0x40 : 0));
    const uint8_t bytes[10] = {0xF0, 0x7F, uint8_t(g_Sync.mmcUnitId & 0x7F), 0x06, 0x45, 0x03, sh,
                               uint8_t((fraction >> 7) & 0x7F), uint8_t(fraction & 0x7F), 0xF7};
    SendSysEx(bytes, 10);
    g_MmcPlayMark = false;
    g_FullFrameGap = 500;
}

int32_t SendMmcTransportStop() {
    const uint32_t f3 = uint32_t(Settings.Flags3);
    if (!(f3 & kFlags3MmcSend) || (f3 & kFlags3Remote) || !g_MmcOutOpen || !SyncSwitchedOn()) return 0;
    SendMmcCommand(0x01);
    g_MmcPlayMark = false;
    return 1;
}

int32_t IsSyncEnabled(ProjektInfo*) {
    const uint32_t f3 = uint32_t(Settings.Flags3);
    if (g_Sync.flags & 0x78903u) return 1;
    if ((f3 & kFlags3MmcReceive) && g_MmcInOpen) return 1;
    return (f3 & (kFlags3MmcSend | kFlags3Remote)) && g_MmcOutOpen ? 1 : 0;
}

int32_t MmcOutputActive() {
    return (uint32_t(Settings.Flags3) & (kFlags3MmcSend | kFlags3Remote)) && g_MmcOutOpen && SyncSwitchedOn() ? 1 : 0;
}

int32_t MmcTransportActive() { return RemoteOutput() ? 1 : 0; }
int32_t ExternalTransportRunning() { return g_MmcPlayMark ? 1 : 0; }

namespace {

// 20828: MMC received, obeyed with MMC receive on and a sync project open.
void OnMmcInput(const MmcRecord& r) {
    const uint8_t* b = r.bytes;
    const uint32_t n = r.count;
    ProjektInfo* pi = LiveProject();
    if (!(uint32_t(Settings.Flags3) & kFlags3MmcReceive) || n <= 4 || !pi) return;
    const SyncSetup& s = g_Sync;
    const MmcMessage m = ParseMmcMessage(b, n, s.mmcInputId);
    if (m.mm_Kind == kMmcTime) {
        const SmpteTime t = m.mm_Time;
        const double ms = SmpteToMs(t, s.frameType);
        const int64_t position = std::max<int64_t>(0, int64_t((ms - s.offsetMs) * Rate(pi) / 1000.0));
        if (position == g_LastLocated) return;
        // Our own full frame coming back.
        if (Packed(t) == g_LastFullFrame && NowMs() - g_LastFullFrameTick < 50) return;
        g_LastLocated = int32_t(std::min<int64_t>(position, INT32_MAX));
        if (!g_Preloaded && !RecordingRunning && SyncSwitchedOn()) {
            // A locate past the end lengthens the project a twelfth of the visible span beyond it.
            if (position > pi->pi_Length) {
                const SampleInfo* first = FirstTrack(pi);
                int64_t span = 0;
                if (first) {
                    const PaneView& pv = first->si_Panes[std::clamp(pi->pi_ActiveDisplay, 0, PaneCount(pi) - 1)];
                    span = std::max<int64_t>(0, int64_t(pv.pv_VisibleEnd) - pv.pv_VisibleStart);
                }
                const int64_t length = std::min<int64_t>(position + span / 12, INT32_MAX);
                svc::editui::SetProjectLength(pi, int32_t(length), 1);
            }
            SetPlayCursor(pi, int32_t(std::min<int64_t>(position, pi->pi_Length)), 2);
        }
        return;
    }
    if (m.mm_Kind != kMmcCommand || !SyncSwitchedOn()) return;
    const bool syncInput = (s.flags & (kSfMtcIn | kSfClockIn)) != 0;
    switch (m.mm_Command) {
    case 0x02:
    case 0x03:
        if (!syncInput && !PlaybackRunning) mixer::TransportStartPlay(pi);
        break;
    case 0x01:
        if (syncInput) break;
        mixer::StopWind();
        // A start prepared (preloaded, not running) is toggled as the space key does.
        if (g_Preloaded || (PreparingPlayback && !PlaybackRunning && AnyUnitOpen())) MySpace(pi, 0);
        else if (PlaybackRunning) mixer::TransportStop(pi);
        break;
    case 0x06:
        // Record strobe: the record key of the transport.
        mixer::TransportRecordCommand(pi);
        break;
    case 0x09:
        if (!syncInput && PlaybackRunning) mixer::TransportStop(pi);
        break;
    case 0x04:
    case 0x05: {
        // A repeated wind command speeds the wind up, the opposite one slows it.
        const int32_t way = b[4] == 0x05 ? mixer::kTransportRewind : mixer::kTransportForward;
        if (mixer::Transport.windMode == 0) {
            mixer::SetWindMode(1);
            if (way == mixer::kTransportRewind) mixer::TransportRewind(pi);
            else mixer::TransportFastForward(pi);
        } else {
            mixer::Transport.windStep *= mixer::Transport.lastAction == way ? 1.5 : 2.0 / 3.0;
        }
        break;
    }
    default: break;
    }
}

}  // namespace

int32_t PreparePartnerStart(int32_t position) {
    ProjektInfo* pi = GetActiveProject();
    if (!pi || position > pi->pi_Length) return 0;
    SetSyncProject(pi);
    g_Preloaded = false;
    PrepareSyncStart(position);
    // The partner's start comes as a start of its own, not from the sync input.
    DisarmInputStart();
    // The partner may preload again: the next preload is not refused as prepared.
    const bool ok = g_Preloaded;
    g_Preloaded = false;
    g_Sync.flags &= ~uint32_t(kSfPlayStartPending | kSfRecordStartPending);
    return ok ? 1 : 0;
}

void StopPartnerChase() {
    g_Preloaded = false;
    ResetChase();
}

void TakeChasedStart() {
    int64_t frame = 0;
    uint32_t what = 0;
    if (!IO_TakeDriverStart(&frame, &what)) return;
    const uint32_t pending = g_Sync.flags & (kSfPlayStartPending | kSfRecordStartPending);
    g_Preloaded = false;
    g_Sync.flags &= ~uint32_t(kSfPlayStartPending | kSfRecordStartPending);
    if (LiveProject()) {
        // The take first: with playback it starts that playback too, as it would have.
        if ((what & kDriverStartRecord) && (pending & kSfRecordStartPending)) StartPendingSyncRecording(1);
        if ((what & kDriverStartPlay) && PreparingPlayback) StartPlay(g_SyncProject, kStartPlayAtDriver);
    }
    // The record units are the ui's again, marked running.
    IO_ArmPendingStart(0);
}

void ReceiveSyncReport(const SyncReport* r) { OnReport(r); }
bool SyncShuttleUsed() { return g_ShuttleUsed; }

void HandleSyncReports() {
    // A project that becomes current brings its sync settings, unless a chase is under way.
    ProjektInfo* current = GetActiveProject();
    if (current != g_Current && !g_Preloaded && !(g_Sync.flags & kSyncStateBits)) {
        g_Current = current;
        if (current) ActivateProjectSync(current, 0);
    }
    MmcRecord m;
    while (g_MmcIn.Pop(&m)) OnMmcInput(m);
    // A chased code that has stopped arriving for more than 400 ms (of the MIDI clock) ends the
    // chase: the engine watches its code only while it runs an output.
    if ((g_Sync.flags & (kSfChaseRunning | kSfWaitingForCode)) && g_LastArrivalMs >= 0 &&
        double(plat::midi::NowNs()) / 1e6 - g_LastArrivalMs > 400.0)
        OnSmpteStopped();
    SyncReport r;
    while (g_Reports.Pop(&r)) {
        switch (r.sr_Message) {
        case kSyncReportStatus: OnSyncInput(r); break;
        case kSyncReportTimeCode: OnSmpteTime(r); break;
        case kSyncReportStalled: OnSmpteStopped(); break;
        default: break;
        }
    }
    TakeChasedStart();
}

void InitSyncControl() {
    LoadSyncSettings();
    SetCommandHook(kCmdSyncActive, CommandHook{[](UINT) {
                                                    SetSyncSwitchedOn(!SyncSwitchedOn());
                                                    OpenSyncPorts(LiveProject() ? LiveProject() : GetActiveProject());
                                                },
                                                [](UINT) { return SyncSwitchedOn() ? 1 : 0; }, nullptr});
    WireSyncDialogs();
}
