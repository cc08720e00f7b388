/*
 * Runs the record units of a VIP's armed tracks without recording, tells the playback side what
 * may be heard, and works out byte rates and disk room for takes. Opening leaves its result in
 * flags of RecordEngine and RecordRuntimeBits, and closing reads those flags to decide what must
 * be stopped. The punch and live input answers come from PunchTransportState, which the punch code
 * keeps up to date. GetRecordFramesLeft builds on the rates from GetRecordByteRates.
 */
#include "record/InputMonitoring.h"

#include <algorithm>

#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Thread.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"

namespace {

constexpr uint32_t kFlags5NoMonitoring = 0x10000;
constexpr int32_t kMonitorFrames = 4096;
constexpr int32_t kMonitorBuffers = 2;
int32_t gFailedDevice = -1;
uint32_t gMonitorStart = 0;

bool MonitorableVip(const ProjektInfo* pi) {
    return pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView);
}

} // namespace

void OpenInputMonitoring(ProjektInfo* pi, int32_t rate) {
    if (!MonitorableVip(pi) || RecordEngine.re_BusyClosing || (RecordRuntimeBits & kRtStarting)) return;
    // Mark 2 is set before the armed test, so a VIP without armed tracks carries it too.
    // CloseInputMonitoring takes it off again.
    SetProjectRecordingMark(pi, 2);
    gMonitorStart = plat::TickCount();
    if (!GetRecordArmState(pi, nullptr, nullptr)) return;
    if (RecordEngine.re_MonitoringOnly || RecordingRunning || PlaybackRunning) {
        RecordEngine.re_MonitoringActive = 0;
        return;
    }
    RecordEngine.re_MonitoringActive = 1;
    gFailedDevice = -1;
    StopTrackRecordUnits(pi);
    CloseAllRecordUnits();
    BuildRecordDeviceMap();
    // The project rate is replaced only while the units open, then put back whether or not opening
    // worked. A rate of 0 or less keeps the project's own.
    const int32_t saved = pi->pi_Rate;
    if (rate > 0) pi->pi_Rate = rate;
    bool ok = OpenTrackRecordUnits(pi, 1, pi, kMonitorFrames, kMonitorBuffers, 0) != 0;
    pi->pi_Rate = saved;
    if (ok) {
        MarkArmedChannels(pi);
        // Starting is tried only after the preload succeeded.
        ok = PreloadTrackRecordUnits(pi, 1) && StartTrackRecordUnits(pi, 0, 0);
    }
    if (ok) {
        RecordEngine.re_MonitoringOnly = 1;
        RecordRuntimeBits &= ~kRtMonitoringFailed;
        return;
    }
    // A failure in opening, preloading or starting ends here, so units that did open are closed
    // again and monitoring counts as inactive.
    StopTrackRecordUnits(pi);
    CloseAllRecordUnits();
    RecordRuntimeBits |= kRtMonitoringFailed;
    gFailedDevice = 21;
    RecordEngine.re_MonitoringActive = 0;
}

void CloseInputMonitoring(ProjektInfo* pi) {
    if (!MonitorableVip(pi) || RecordEngine.re_BusyClosing) return;
    RecordRuntimeBits &= ~kRtMonitoringFailed;
    if (RecordEngine.re_MonitoringActive) {
        RecordEngine.re_MonitoringActive = 0;
        if (RecordEngine.re_MonitoringOnly) {
            StopTrackRecordUnits(pi);
            CloseAllRecordUnits();
        }
    }
    RecordEngine.re_MonitoringOnly = 0;
    // Mark 2 belongs to monitoring. Another mark, or a recording in progress, is left alone.
    if (!GetRecordingProject() && GetProjectRecordingMark(pi) == 2) SetProjectRecordingMark(pi, 0);
}

int32_t IsInputMonitoringOn() { return RecordEngine.re_MonitoringActive && RecordEngine.re_MonitoringOnly ? 1 : 0; }
int32_t GetMonitoringFailedDevice() { return gFailedDevice; }

int32_t IsRecordingDuringPlayback() {
    if (!PlaybackRunning || !RecordingRunning) return 0;
    // Live input is tested before punch, so with both flags set bit 0x20 decides and bit 0x8 is
    // not looked at.
    if (PlaySettings.Flags & kRfLiveInput) return (PunchTransportState & 0x20) ? 1 : 0;
    if (PlaySettings.Flags & kRfPunch) return (PunchTransportState & 0x8) ? 1 : 0;
    return (PlaySettings.Flags & (kRfRecordWhilePlay | kRfLiveInput)) ? 1 : 0;
}

int32_t IsInputMonitoringAllowed() {
    if (PlaySettings.Flags5 & kFlags5NoMonitoring) return 0;
    if (PlaybackRunning && !RecordingRunning) return 0;
    if (!PlaybackRunning && !RecordingRunning) return 1;
    // With punch on, the inputs are heard only while bit 0x40 is set, that is, inside the punch
    // window.
    if (PlaySettings.Flags & kRfPunch) return (PunchTransportState & 0x40) ? 1 : 0;
    return (PlaySettings.Flags & kRfLiveInput) ? 0 : 1;
}

uint32_t GetDirectMonitoringCaps(int32_t index) {
    const AudioDeviceEntry* e = GetRecordDeviceEntryByIndex(index);
    return e ? uint32_t(e->ade_Flags) & (kDirectMonitorSupported | kDirectMonitorTested) : 0;
}

void SetDirectMonitoringAll(int32_t on) {
    for (RecordUnit& u : RecordUnits)
        if (u.ru_Handle) SetDirectMonitoring(&u, on);
}

void GetRecordByteRates(ProjektInfo* pi, int32_t* audio, int32_t* ram, int32_t* perTrack) {
    // 24-bit takes win over float takes when both flags are set; with neither, a sample has 2
    // bytes.
    const int32_t b = (IoSettings.Flags4 & kRf4Takes24) ? 3 : (PlaySettings.Flags & kRfFloatTakes) ? 4 : 2;
    int32_t disk = 0, memory = 0;
    bool stereo = false;
    if (pi && pi->pi_Kind == kProjektVip && pi->pi_SpecialKind != kSpecialClip) {
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) {
            SampleInfo* t = FromNode<SampleInfo>(n);
            if (!(t->si_Flags & kTrackArmed)) continue;
            const bool two = GetTrackInputKind(t) == kInputStereo;
            // One stereo track is enough to make perTrack the stereo size. With 24-bit takes, a
            // mono and a stereo track give 3 + 6 = 9 bytes in audio and 6 in perTrack.
            stereo = stereo || two;
            // The record units open file takes (kRkFile) for every track.
            disk += two ? 2 * b : b;
        }
    }
    if (disk) {
        *audio = disk;
        *ram = memory;
        *perTrack = stereo ? 2 * b : b;
        return;
    }
    const int32_t one = (pi && pi->pi_Kind != kProjektVip && (pi->pi_Format & kSfStereo)) ? 2 * b : b;
    *audio = *ram = *perTrack = one;
}

int64_t GetRecordFramesLeft(ProjektInfo* pi) {
    int32_t audio = 0, ram = 0, perTrack = 0;
    GetRecordByteRates(pi, &audio, &ram, &perTrack);
    const char* folder = RecordFolder[0] ? RecordFolder : (pi ? pi->pi_Folder : "");
    const int64_t free = GetDiskFreeBytes(folder[0] ? folder : ".");
    if (free < 0) return -1;
    // The 1 MB reserve never makes the result negative. With 11048576 bytes free and 4 bytes per
    // frame, 10000000 / 4 = 2500000 frames are left.
    return std::max<int64_t>(0, free - 1048576) / (audio > 0 ? audio : 2);
}
