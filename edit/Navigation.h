#pragma once
// Queries over the objects and markers of a project that the view, playback and the editing
// commands share: last object end and first object start, free tracks, the nearest edge,
// loop boundary or marker to snap to, and the previous and next marker.
// Objects: ple_StartZeit/ple_EndZeit their project span, ple_SourceStart the source start,
// ple_LoopStart/ple_LoopEnd the looped source part, ple_Mark1/ple_Mark2 the source marks A
// and B, ple_HotSpot the hotspot offset from the start (0 none).
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct PaneView;
struct SampleInfo;

// flags 0x40 only the edit track; 0x10 only audible tracks (not muted, not muted by a solo);
// 0x20 stop after the first track considered. 0 without objects.
int32_t GetLastObjectEnd(ProjektInfo* pi, uint32_t flags);
// The project length when no object starts before it.
int32_t GetFirstObjectStart(ProjektInfo* pi);
// 1 when no object of the track (index clamped to the last track) overlaps [position,
// position + length); trackOut (may be null) gets that track when it is free.
int32_t IsTrackFreeAt(ProjektInfo* pi, int32_t track, int32_t position, int32_t length,
                      SampleInfo** trackOut = nullptr);
// The edit track when it is free over [start, end); else one below the last occupied track
// counted from the bottom (the track count means a new track; no track given out then); 0
// when every track is free.
int32_t FindFreeTrack(ProjektInfo* pi, int32_t start, int32_t end, SampleInfo** trackOut = nullptr);
// The number of selected objects of the track; min and max are lowered and raised to their
// starts and ends.
int32_t SelectedObjectsBounds(SampleInfo* si, int32_t* min, int32_t* max);
// The smallest start of a selected object, `limit` (the project length) when none is smaller.
int32_t MinSelectedStart(SampleInfo* si, int32_t limit);
int32_t MinSelectedStartAll(ProjektInfo* pi);

// The signed offset from `position` to the nearest snap point: object edges (with useMarks
// the marks A and B) and hotspots of objects without a bit of excludeFlags, loop boundaries
// of every loop object (not with mouse-mode bit 0x2000 or rangeMode), the project start,
// the markers without flag 0x400000 (measured from referencePosition), and with rangeMode the
// marked range's borders. Of equal candidates the first wins. The project length when none
// is nearer. Outside range mode, where the view shows the objects' source markers, those of
// the moving object's track (without one: the track of paneView) count too.
int32_t FindNearestSnapOffset(ProjektInfo* pi, PaneView* paneView, int32_t position, uint32_t excludeFlags,
                              int32_t useMarks, int32_t rangeMode, int32_t referencePosition,
                              PlayListEntry* movingObject);

// Distance from `position` to the nearest object mark (marks A and B, hotspot) after it:
// per track the first object with a mark after the position counts; 0 when there is none.
// Previous: per track the last object with a mark before it, its largest mark below.
int32_t NextObjectMarkOffset(ProjektInfo* pi, int32_t position);
int32_t PreviousObjectMarkOffset(ProjektInfo* pi, int32_t position);
// The start of the first object (tracks in order) starting after `position`, whose extent
// becomes the marked range; `position` when there is none.
int32_t SelectNextObject(ProjektInfo* pi, int32_t position);

// The largest marker position below / the smallest above `position`; -1 when there is none.
// Where a virtual project shows its objects' source markers, those of the objects on the
// tracks of the active pane count as well.
int32_t PreviousMarkerPosition(ProjektInfo* pi, int32_t position);
int32_t NextMarkerPosition(ProjektInfo* pi, int32_t position);

// Source markers are shown: the freeze-edit flag with a pane other than the first active, or
// the view kind draws them. Only then do they count for snapping and navigation.
bool SourceMarkersShown(ProjektInfo* pi);
// The source markers inside objects (tracks of the active pane, objects with a source):
// strictly between marks A and B (betweenMarks), else in [stretched start, stretched end).
// 0 unless the source markers are shown.
int32_t CountSourceMarkersInObjects(ProjektInfo* pi, int32_t betweenMarks);
// Per selected object with a source and a stretch factor: toSources, the project's markers
// over the object go to the source at its stretched start (times the factor); otherwise the
// source's markers over the stretched span come in at the object's start (divided by it).
// The number of objects that qualified (0: nothing else happened).
int32_t CopyMarkersBetweenVipAndSources(ProjektInfo* pi, int32_t toSources);

// The marked range in three panes: pane 0 the whole project, panes 1 and 2 around the range
// start and end, as wide in samples as they are in pixels (video: in video frames of the
// project's time unit), at pane 0's vertical extent and whole-number zoom. With status 0
// changed panes are redrawn. status, or 1 when a pane changed.
int32_t SplitRangeView(ProjektInfo* pi, int32_t status);
int32_t SplitRangeVideoView(ProjektInfo* pi, int32_t status);
