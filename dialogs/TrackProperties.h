#pragma once
// The track properties dialog of a virtual project's track, with walking from track to track.
// Window tier, ui thread.
#include <cstdint>

struct ProjektInfo;

// The three layouts ([Factors] TrackinfoDlgMode remembers the choice).
constexpr int32_t kTrackInfoFull = 155, kTrackInfoAudio = 2184, kTrackInfoMidi = 2183;

// Runs the dialog from the track on until OK (0) or Cancel (-1); nothing for no track (-1).
// Changes the controls made on the track stay after Cancel.
int32_t EditTrackProperties(ProjektInfo* pi, int32_t track);
