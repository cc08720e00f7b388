#pragma once
// Moving a CD track of a virtual project as a whole: the audio from its track marker to the next
// one cut into the virtual clip (with its markers) and pasted at the destination, one undo step
// "Move Objects". thread: ui. Not real-time safe.
#include <cstdint>

struct PlayListEntry;
struct ProjektInfo;

// Moves [start, end) (the editing layer's ranges) to `destination`, counted before the move: the
// range follows the edges of the first track's objects within a second of it (never past its
// track markers, CutCdTrackRange) and the destination an object edge within a second. 1 moved,
// 0 nothing done (start < end <= length, destination < length and outside the range, else
// refused).
int32_t MoveCdTrack(ProjektInfo* pi, int32_t start, int32_t end, int32_t destination, int32_t redraw);
// The CD track of the track marker at `trackStart` one place back (before the previous track)
// or forward (behind the next one); *movedTo its new start. 1 moved.
int32_t MoveCdTrackOnePlace(ProjektInfo* pi, int32_t trackStart, bool forward, int32_t* movedTo);

// The ruler's CD track drag. SelectCdTrackAt picks the track under `position` (the last track
// marker strictly before it; up to the next track marker, or for the last track the CD end
// plus [Factors] "CDPauseInSamples") and marks it on the first track: 1 picked, 0 no track
// there (nothing changes). FinishCdTrackDrag drops the picked track with its start at
// `position` (a track boundary): 1 moved; nothing on its own start or end. The pick ends
// either way.
int32_t SelectCdTrackAt(ProjektInfo* pi, int32_t track, int32_t position);
int32_t FinishCdTrackDrag(ProjektInfo* pi, int32_t position);
// A track move is running: the view skips its intermediate states.
bool CdTrackMoveBusy();

// Of an object's previous and next object on its track, the previous when it covers the position
// (start <= position <= end), else the next when it does, else null.
PlayListEntry* GetNeighbourObjectAt(PlayListEntry* object, int32_t position);
// The track's range adjusted to the object edges near its ends, then cut into the clip; its
// length, -1 when nothing was cut.
int32_t CutCdTrackRange(ProjektInfo* pi, int32_t* start, int32_t* end);
