#pragma once
// The import command behind File > Wave..., Midi... and the video import: the import dialog
// with multiple selection, then every chosen file (play lists give their files) as a new wave
// project each, or as new objects of the active virtual project, one after another or onto
// consecutive tracks (the import options). ui thread only.
#include <cstdint>

struct ProjektInfo;

// type 1 starts with the filter chosen last and remembers the one chosen, 8 opens the video
// dialog, any other is the filter to start with (7: MIDI files). 1 when files were chosen
// (whatever their loading gave), 0 when the dialog was cancelled. A file that does not load
// ends the command; a play-list entry that does not load ends only its play list.
int32_t ImportMediaFiles(ProjektInfo* pi, int32_t type);
