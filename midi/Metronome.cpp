#include "midi/Metronome.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/ProjektInfo.h"
#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {
namespace {

constexpr int32_t kClickLengthUs = 50000;
std::atomic<int32_t> g_metronomeRunning{0};
std::atomic<int32_t> g_timerRunning{0};

// Where the playing project is at a moment of the MIDI clock (the play start, a loop restart),
// so that a metronome loaded while it plays clicks on its bars, not on bars counted from the
// play start. Set and read on the ui thread and the play follower, which take turns.
struct MetronomeReference {
    std::atomic<const ProjektInfo*> mr_Project{nullptr};
    std::atomic<int64_t> mr_PositionUs{0};
    std::atomic<int64_t> mr_ClockUs{0};
};
MetronomeReference g_reference;

int64_t ClockUs() { return int64_t(plat::midi::NowNs() / 1000u); }

// The engine is started at program start only where the machine has MIDI; a metronome
// switched on later still needs its tables. The user's on/off flag stays as it was.
void EnsureEngine() {
    const int32_t active = ::isEngineActive();
    ::InitMidiEngine(0);
    if (!active) ::DeactivateMidiEngine();
}

}  // namespace

int32_t MetronomeStartOffset(int64_t posUs, int64_t leadUs, int32_t beatsPerBar, int32_t usPerBeat) {
    const int64_t bar = int64_t(beatsPerBar) * usPerBeat;
    const int64_t w = posUs % bar;
    const int64_t offset = (w == 0 ? usPerBeat : w - int64_t(beatsPerBar - 1) * usPerBeat) - leadUs - 1;
    return int32_t(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
}

int32_t SetMetronomeFromProject(const ProjektInfo* pi, int32_t position, int32_t leadSamples, const MetronomeKeys& keys) {
    double tempo = 120.0;
    int32_t beats = 4;
    int64_t posUs = 0, leadUs = 0;
    if (pi) {
        if (std::isfinite(pi->pi_Tempo) && pi->pi_Tempo > 0) tempo = pi->pi_Tempo;
        if (pi->pi_TimeSigNum >= 1) beats = pi->pi_TimeSigNum;
        const int64_t p = position == -1 ? pi->pi_RangeInfo.ri_Left : position;
        if (pi->pi_Rate > 0) {
            posUs = std::max<int64_t>(0, p) * 1000000 / pi->pi_Rate;
            leadUs = std::max<int64_t>(0, leadSamples) * 1000000 / pi->pi_Rate;
        }
        const int64_t now = ClockUs();
        if (position == -1 && g_reference.mr_Project.load() == pi) {
            // Loaded while the project plays: from where it is now.
            const int64_t at = g_reference.mr_ClockUs.load();
            posUs = g_reference.mr_PositionUs.load() + std::max<int64_t>(0, now - at);
            leadUs = std::max<int64_t>(0, at - now);
        } else if (position != -1 && g_reference.mr_Project.load() == pi) {
            // A loop restart: the position is reached after the lead.
            g_reference.mr_PositionUs.store(posUs);
            g_reference.mr_ClockUs.store(now + leadUs);
        }
    }
    // A tempo beyond a million beats a minute still has a beat of 1 µs.
    const int32_t usPerBeat = int32_t(std::clamp(std::trunc(60.0 / tempo * 1000000.0), 1.0, double(INT32_MAX)));
    MetronomParam p{};
    p.mp_Device = keys.mk_Device;
    p.mp_Channel = keys.mk_Channel;
    p.mp_NoteFirst = keys.mk_NoteFirst;
    p.mp_NoteOther = keys.mk_NoteOther;
    p.mp_VelocityFirst = keys.mk_VelocityFirst;
    p.mp_VelocityOther = keys.mk_VelocityOther;
    p.mp_BeatsPerBar = beats;
    p.mp_ClickLength = kClickLengthUs;
    p.mp_BeatLength = usPerBeat;
    p.mp_StartOffset = MetronomeStartOffset(posUs, leadUs, beats, usPerBeat);
    return ::setMetronomParam(&p);
}

int32_t OpenMetronomeDevice(const MetronomeKeys& keys) {
    if (plat::midi::OutPortCount() == 0) return 2;  // nothing to click on: no engine, no clock
    EnsureEngine();
    return ::initMidiDevice(keys.mk_Device, 0);
}

int32_t StartMidiPlayTimer() {
    EnsureEngine();
    ::resetMidiSynch();
    const PositionLimits limits = {1000, 0, 1000, 1};
    const int32_t ok = ::startMidiTimer(&limits) == 0 ? 1 : 0;
    g_timerRunning.store(ok);
    return ok;
}

int32_t MidiPlayTimerRunning() { return g_timerRunning.load(); }

int32_t StartMetronome(const MetronomeKeys& keys) {
    if (plat::midi::OutPortCount() == 0) return 2;
    const int32_t opened = OpenMetronomeDevice(keys);
    if (!g_timerRunning.load()) StartMidiPlayTimer();
    ::startMetronom();
    g_metronomeRunning.store(1);
    return opened;
}

void RestartMetronome() {
    if (g_metronomeRunning.load()) ::startMetronom();
}

void StopMetronome(int32_t stopEngine) {
    if (!g_metronomeRunning.load()) return;
    ::stopMetronom();
    if (stopEngine) ::stopMidi();
    g_timerRunning.store(0);
    g_metronomeRunning.store(0);
}

int32_t MetronomeRunning() { return g_metronomeRunning.load(); }

void NoteMetronomeReference(const ProjektInfo* pi, int64_t position) {
    if (!pi || pi->pi_Rate <= 0) return;
    g_reference.mr_PositionUs.store(std::max<int64_t>(0, position) * 1000000 / pi->pi_Rate);
    g_reference.mr_ClockUs.store(ClockUs());
    g_reference.mr_Project.store(pi);
}

int32_t StopMidiPlayback() {
    g_reference.mr_Project.store(nullptr);
    StopMetronome(0);
    ::stopMidi();
    g_timerRunning.store(0);
    return 1;
}

}  // namespace midictl
