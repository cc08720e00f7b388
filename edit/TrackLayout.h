#pragma once
// The track layout of wave projects: two mono tracks ("L & R") mixed into one track or one
// track doubled into two, and two open one-track projects linked into one L & R project or
// merged into a new stereo project. Every change first clears the wave undo history: the
// steps recorded against the old layout cannot be undone into the new one.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;

// "LR Wave -> 1 &Mono": the two tracks averaged into the first, the second deleted with its
// files. 1 when the project was looked at (an edit is counted), 0 refused.
int32_t MakeMonoCommand(ProjektInfo* pi);
// "1 Mono -> &LR Wave": a second track holding a copy of the first. Same results.
int32_t MakeStereoCommand(ProjektInfo* pi);
// Asks whether `left` and `right` (both one track) become the tracks of `left` or the
// channels of a new stereo project; checks what cannot be linked first. 1 when done.
int32_t LinkMonoProjekts(ProjektInfo* right, ProjektInfo* left);
// The first track of `from` to the end of `to`'s tracks, its files renamed after `to` with
// track number `index`. Track counts follow the lists. 1, or 0 with the track back in `from`.
int32_t MoveFirstTrack(ProjektInfo* from, ProjektInfo* to, int32_t index);
