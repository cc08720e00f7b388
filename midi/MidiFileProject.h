#pragma once
// MIDI projects and their files: a Standard MIDI File opened as a MIDI project (a wave project of
// data kind 8 holding midi/MidiProject.h's data), saved and exported as a format-0 file.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
namespace plat {
struct MmioFile;
using MmioHandle = MmioFile*;
}

namespace midictl {

// The MIDI project of the file: one already open for it, or a new one made through the
// program's new-document command (the target's sample rate when a target is given, else 44100).
// A file that cannot be read is refused with a message (*failed set) and leaves nothing; events
// past 65,535 s are cut with a message.
ProjektInfo* ImportMidiFile(ProjektInfo* target, const char* path, int32_t* failed);
// The save path: the project written into an open file. 1, 0 on a write error.
int32_t WriteMidiProject(ProjektInfo* pi, plat::MmioHandle file);
// Export under a path: written beside it and renamed over it when complete, so a failed write
// leaves the old file. The project then names that file and counts as saved. 1, 0 failed (said).
int32_t ExportMidi(ProjektInfo* pi, const char* path);
// The same written as a copy: the project keeps its name and state.
int32_t ExportMidiCopy(ProjektInfo* pi, const char* path);
// The channels (bit n for channel n + 1) that a track's (-1 every track's) note-ons and
// controllers use; 0xFFFF for a project without MIDI data.
uint16_t GetUsedMidiChannels(ProjektInfo* source, int32_t track);
// The file's track count, 0 without MIDI data.
int32_t MidiFileTrackCount(ProjektInfo* source);

}  // namespace midictl
