#include "midi/MidiPlayback.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "midi/MidiInput.h"
#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {
namespace {

constexpr int32_t kMaxDeviceFlags = 64;
constexpr int32_t kMaxOpened = 256;

MidiTimeBase gTimeBase{0, 0, 0.0, 0, 0, 1};
bool gFirstUse = true;
std::atomic<int32_t> gDeviceFlags[kMaxDeviceFlags];
// The outputs this playback opened (and so closes at its stop).
bool gOpened[kMaxOpened];

bool IsMidiData(const ProjektInfo* pi) { return pi && (pi->pi_Format & 0xF) == kSdkMidi; }

int64_t SamplesToMs(const ProjektInfo* pi, int64_t samples) {
    return pi && pi->pi_Rate > 0 ? samples * 1000 / pi->pi_Rate : 0;
}

// The text comes from the resource library: its "%s" is replaced here, never handed to printf.
void ShowDeviceError(int32_t device) {
    std::string text = LoadResString(19144, "Cannot open MIDI device:   %s");
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, plat::midi::OutPortName(device));
    ShowMessage(text.c_str(), kMbOk);
}

// Playback opens its outputs held (uncounted), as the engine keeps them for the process.
void ForgetOpened() {
    for (bool& o : gOpened) o = false;
}

template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    for (SampleInfo* si = FirstTrack(pi); si; si = si->si_Next)
        for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ; n = n->ln_Succ) f(si, FromNode<PlayListEntry>(n));
}

}  // namespace

const MidiTimeBase& TimeBase() { return gTimeBase; }

int32_t InitTimerAndMidiTables() {
    plat::midi::OutPortCount();
    IO_InitMidiDevices();
    return 1;
}

int32_t StartMidiEngine() {
    // A second running copy would share the ports through the one table: force32 stays 0.
    if (plat::midi::OutPortCount() > 0) ::InitMidiEngine(0);
    return 1;
}

int32_t GetMidiOutFlags(int32_t device) {
    return device >= 0 && device < kMaxDeviceFlags ? gDeviceFlags[device].load() : 0;
}
void SetMidiOutFlags(int32_t device, int32_t flags) {
    if (device >= 0 && device < kMaxDeviceFlags) gDeviceFlags[device].store(flags);
}
int32_t IsMidiOutputDisabled(int32_t device) { return GetMidiOutFlags(device) & 1; }

int32_t OpenMidiPlayDevice(ProjektInfo* pi, int32_t device, int32_t resetTimeBase, int32_t timeBaseOnly) {
    if (resetTimeBase || timeBaseOnly) {
        const int64_t start = pi ? std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0;
        gTimeBase.tb_WindowStart = start;
        gTimeBase.tb_WindowStartMs = SamplesToMs(pi, start);
        gTimeBase.tb_EngineMs = 0.0;
        if (timeBaseOnly) return 1;
    }
    if (IsMidiOutputDisabled(device)) return 0;
    if (device < 0 || device >= plat::midi::OutPortCount()) return 0;
    if (gFirstUse) {
        // The first open of the process warms the engine's path to the port up.
        ::initMidiDevice(device, 0);
        ::resetMidiSynch();
        const PositionLimits limits = {1000, 0, 1000, 1};
        ::startMidiTimer(&limits);
        ::stopMidi();
        gFirstUse = false;
    }
    if (::initMidiDevice(device, 0) != 0) return 0;
    if (device < kMaxOpened) gOpened[device] = true;
    return 1;
}

int32_t PrepareMidiPlayback(ProjektInfo* pi, int32_t marksOnly, const MidiPlayKeys& keys) {
    if (!pi) return 1;
    const int32_t outputs = plat::midi::OutPortCount();
    if (gTimeBase.tb_Active && !marksOnly) {
        if (keys.pk_MetronomeOn) OpenMetronomeDevice(keys.pk_Metronome);
        return 1;
    }
    if (pi->pi_Kind != kProjektVip) {
        if (marksOnly) return 1;
        if (IsMidiData(pi) && keys.pk_GlobalPlayDevice != -2 && outputs > 0) {
            if (keys.pk_MidiDisable) {
                ShowMessageId(19145, kMbOk);
                return 0;
            }
            if (!OpenMidiPlayDevice(pi, keys.pk_GlobalPlayDevice, 1, 0)) {
                gTimeBase.tb_ErrorState = 100;
                ShowDeviceError(keys.pk_GlobalPlayDevice);
                gTimeBase.tb_ErrorState = 1;
                return 0;
            }
            gTimeBase.tb_Active = 1;
        }
    } else {
        bool needOutput = false, other = false;
        ForEachObject(pi, [&](SampleInfo*, PlayListEntry* o) {
            if (IsMidiData(o->ple_PI)) needOutput = true;
            else other = true;
        });
        if (marksOnly) return 1;
        if (needOutput && outputs > 0) {
            if (keys.pk_MidiDisable && !other) {
                ShowMessageId(19145, kMbOk);
                return 0;
            }
            gTimeBase.tb_Active = 0;
            if (!keys.pk_MidiDisable) {
                bool first = true, any = false;
                for (SampleInfo* si = FirstTrack(pi); si; si = si->si_Next) {
                    bool midiTrack = false;
                    for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ && !midiTrack; n = n->ln_Succ)
                        midiTrack = IsMidiData(FromNode<PlayListEntry>(n)->ple_PI);
                    if (!midiTrack) continue;
                    const int32_t device = si->si_MidiPlayDevice;
                    const int32_t opened = OpenMidiPlayDevice(pi, device, first ? 1 : 0, 0);
                    first = false;
                    if (!opened && !other) {
                        gTimeBase.tb_ErrorState = 100;
                        ShowDeviceError(device);
                        gTimeBase.tb_ErrorState = 1;
                        ForgetOpened();
                        ::stopMidi();
                        return 0;
                    }
                    any = any || opened;
                }
                gTimeBase.tb_Active = any ? 1 : 0;
                if (!any) {
                    // Pane 1, where the user sees it: the preload writes the play format into pane 2.
                    if (keys.pk_Status) keys.pk_Status(1, "Midi-Device not available !");
                    gTimeBase.tb_ErrorState = 21;
                }
            }
        }
    }
    if (keys.pk_MetronomeOn) OpenMetronomeDevice(keys.pk_Metronome);
    return 1;
}

void SetMidiPlayPosition(ProjektInfo* pi, int32_t samples) {
    gTimeBase.tb_WindowStart = samples;
    gTimeBase.tb_WindowStartMs = SamplesToMs(pi, samples);
}

int32_t StartProjectMidiTimer() {
    if (!gTimeBase.tb_Active) return 1;
    const int32_t ok = StartMidiPlayTimer();
    gTimeBase.tb_TimerRunning = ok;
    return ok;
}

int32_t StopProjectMidiPlayback(ProjektInfo*) {
    if (!gTimeBase.tb_Active) return StopMidiPlayback();
    // The flush and the stop are acknowledged by the clock at a tick boundary: what was
    // queued has left (or was dropped) when they return, so no time-based wait is needed.
    ::flushAllJobs();
    StopMidiPlayback();
    ForgetOpened();
    gTimeBase.tb_Active = 0;
    gTimeBase.tb_TimerRunning = 0;
    gTimeBase.tb_ErrorState = gTimeBase.tb_ErrorState != 0 ? 1 : 0;
    return 1;
}

int32_t MidiPlaybackRunning() { return gTimeBase.tb_Active; }

void OpenProjectMidiOutputs(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    for (SampleInfo* si = FirstTrack(pi); si; si = si->si_Next) {
        bool midiTrack = false;
        for (ListNode* n = si->si_PlayList.lh_Head; n && n->ln_Succ && !midiTrack; n = n->ln_Succ)
            midiTrack = IsMidiData(FromNode<PlayListEntry>(n)->ple_PI);
        if (midiTrack) OpenMidiPlayDevice(pi, si->si_MidiPlayDevice, 0, 0);
    }
}

}  // namespace midictl
