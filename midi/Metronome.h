#pragma once
// The metronome on a MIDI output: its click parameters from the project's tempo, meter and a
// start position so that the first click falls on the next bar line, and its start and stop in
// the MIDI engine library, whose 2 ms clock does the clicking.
// thread: ui (RestartMetronomeLoop also from the play follower).
#include <cstdint>

struct ProjektInfo;

namespace midictl {

// The settings of section "Special" the metronome plays with.
struct MetronomeKeys {
    int32_t mk_Device;
    uint8_t mk_Channel;
    uint8_t mk_NoteFirst;
    uint8_t mk_NoteOther;
    uint8_t mk_VelocityFirst;
    uint8_t mk_VelocityOther;
};

// The click offset for a start position: the engine's accumulator starts there, so the first
// click comes on the next bar line (at once on a bar line), leadUs + 1 µs late. beatsPerBar and
// usPerBeat at least 1.
int32_t MetronomeStartOffset(int64_t posUs, int64_t leadUs, int32_t beatsPerBar, int32_t usPerBeat);

// Hands the parameters to the engine; position -1 is the start of the marked range, a null
// project counts 120 BPM in 4/4 from the first beat. Tempo <= 0 counts 120, beats per bar < 1
// count 4. Returns the engine's answer.
int32_t SetMetronomeFromProject(const ProjektInfo* pi, int32_t position, int32_t leadSamples, const MetronomeKeys& keys);
int32_t OpenMetronomeDevice(const MetronomeKeys& keys);
// Opens the device, starts the engine timer when it is not running, then the clicks.
int32_t StartMetronome(const MetronomeKeys& keys);
// Clicks again from the parameters set last (the loop's start), without a new open.
void RestartMetronome();
void StopMetronome(int32_t stopEngine);
int32_t MetronomeRunning();

// The play start: the project is at `position` (samples) now. Until the stop, a metronome loaded
// for the start of the marked range (-1) counts its bars from where the project then is, and a
// loop restart moves the reference to its start.
void NoteMetronomeReference(const ProjektInfo* pi, int64_t position);

// The engine timer with the program's position limits (seconds, milliseconds); 1 when it runs.
int32_t StartMidiPlayTimer();
int32_t MidiPlayTimerRunning();
// With no MIDI playback of its own running: the metronome stops, then the engine. Always 1.
int32_t StopMidiPlayback();

}  // namespace midictl
