#pragma once
// The pieces of a MIDI take that work on what an input recorded: how many entries one input
// holds, closing the notes still held when recording stopped, and a take file name that never
// replaces an earlier take. thread: ui.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "midi/MidiInput.h"

namespace midictl {

// The entries of `port` over the list's blocks (0 for none).
int32_t CountInputEvents(const MidiRecordList* list, uint32_t port);
// The entries of `port` in recording order.
std::vector<MidiRecordEvent> InputEvents(const MidiRecordList* list, uint32_t port);

// Over the entries of `port`: a note-off without a note-on before it is removed, and every note
// still held gets a note-off (velocity 64) at `time`, one per note-on left open.
void CloseHangingRecordedNotes(std::vector<MidiRecordEvent>& events, uint32_t port, uint32_t time);

// name (a file name with its extension) made free in folder: kept when folder + name does not
// exist, else the first free "<base>1<ext>" .. "<base>998<ext>". 1 with a free name in `name`;
// 0 when every one exists (the name is left as it was, the take is not written).
int32_t MakeUniqueTakeName(const char* folder, char* name, size_t size);

}  // namespace midictl
