#pragma once
// The program's side of the MIDI engine library (midikern/MidiKern.h): the machine's MIDI
// outputs as the windows list them, and the engine's own flags.
// thread: ui.
#include <cstdint>

namespace midictl {

// The outputs in the engine's device order (by name); the table is built at the first call.
int32_t MidiOutDevices();
// "" out of range.
const char* MidiOutDeviceName(int32_t index);
int32_t IsMidiEngineActive();
int32_t IsMidiEngine32Bit();
// Clears the engine-active flag; nothing else stops.
void DeactivateMidiEngine();
// Rate 2000, a resync at the next synchronisation call.
void ResetMidiSynch();

}  // namespace midictl
