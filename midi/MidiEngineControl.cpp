/*
 * Forwards device queries to the platform's output port list and engine state calls to the MIDI
 * engine library.
 */
#include "midi/MidiEngineControl.h"

#include "midikern/MidiKern.h"
#include "platform/midi/MidiPorts.h"

namespace midictl {

int32_t MidiOutDevices() { return plat::midi::OutPortCount(); }
const char* MidiOutDeviceName(int32_t index) { return plat::midi::OutPortName(index); }
int32_t IsMidiEngineActive() { return ::isEngineActive(); }
int32_t IsMidiEngine32Bit() { return ::is32BitVersion(); }
// Without the leading :: the name would find this wrapper itself and recurse endlessly.
void DeactivateMidiEngine() { ::DeactivateMidiEngine(); }
void ResetMidiSynch() { ::resetMidiSynch(); }

}  // namespace midictl
