#pragma once
// Layout gestures of the track view: a track header dragged onto another moves the track,
// the border between two headers shares their heights, the pane splitter divides the window.
// The mouse editing starts them on a press and hands them its moves and releases. Also the
// minimising of tracks that the header's minimise button and the state snapshots use.
// thread: ui.
#include <cstdint>

struct ProjektInfo;

void BeginTrackDrag(ProjektInfo* pi, int32_t track);
// border > 0: the border above track `border`.
void BeginBorderDrag(ProjektInfo* pi, int32_t border);
void BeginSplitterDrag(ProjektInfo* pi);
// 1 while one of the three drags runs (it took the move or release).
int32_t TrackLayoutDragMove(ProjektInfo* pi, int32_t x, int32_t y);
int32_t TrackLayoutDragRelease(ProjektInfo* pi, int32_t x, int32_t y);
void EndTrackDrag();
int32_t GetDraggedTrack(ProjektInfo* pi);
int32_t GetTrackDropTarget(ProjektInfo* pi);
// insert 1: the track is moved before/after `to`; 0: the two exchange places. Nothing when
// from equals to, a track is missing or the routing check is refused.
void MoveTrack(ProjektInfo* pi, int32_t from, int32_t to, int32_t insert);

// The pane-0 track whose header holds the point (-1 none).
int32_t TrackHeaderAt(ProjektInfo* pi, int32_t x, int32_t y);

// A track is minimised when its first pane's height factor is negative.
bool IsTrackMinimized(const ProjektInfo* pi, int32_t track);
// fit 0: the three height factors become -1 (minimise) or 0; fit 1 also makes room in the
// active pane for a restored track (shorter tracks minimised, or the pane's end track moved).
int32_t SetTrackMinimized(ProjektInfo* pi, int32_t track, int32_t minimise, int32_t fit);
