#pragma once
// Positions of VIP objects in their four coordinate spaces, the derived values that every
// edit keeps consistent through ObjectChanged, and the lookups over the objects of a track
// or a VIP that commands, views and playback use to find objects.
//
// thread: ui unless said otherwise. Nothing here allocates; list changes take ListAccess.
#include <cstdint>

struct PlayListEntry;
struct SampleInfo;
struct ProjektInfo;

// Space codes.
enum : int32_t {
    kObjPosProject = 0x10000,
    kObjPosSourceSamples = 0x20000,
    kObjPosSource = 0x40000,
    kObjPosSourceSamplesLoop = 0x80000,
};
// Value selectors (one bit each).
enum : int32_t {
    kObjValStart = 1,
    kObjValEnd = 2,
    kObjValFadeIn = 4,
    kObjValFadeOut = 8,
    kObjValFadeInAnchor = 16,
    kObjValFadeOutAnchor = 32,
    kObjValFadeInEnd = 64,
    kObjValFadeOutStart = 128,
};
// ple_Flags bits of the object model.
enum : uint32_t {
    kPleLocked = 0x4,
    kPleCrossfade = 0x100,
    kPleFollowsLinkedEdit = 0x400000,
};
// ple_EditState bits.
enum : uint32_t {
    kEsEndsAtEditPoint = 0x1,
    kEsStartsAtEditPoint = 0x2,
    kEsFixedEnd = 0x40,
    kEsCutByCrossfade = 0x400,
    kEsCutsCrossfade = 0x800,
};

// The value of `selector` in `space`; -1 for a null object, 0 for a selector or space not
// in the tables.
int32_t GetObjectValue(const PlayListEntry* ple, int32_t selector, int32_t space);
// Recomputes the derived values after an edit (what: bit 0 start, bit 1 end, 0x10 fade-in
// anchor, 0x20 fade-out anchor, 0x8000 split; how: 0x20000 source-sample bounds, 0x10000
// alternative end). The last value computed; 0 for a null object.
int32_t ObjectChanged(PlayListEntry* ple, int32_t what, int32_t how);
// The loop bounds in source samples; returns ple_StretchLoopEnd (0 for null).
int32_t UpdateObjectStretch(PlayListEntry* ple);
// The source project's length in source space; ple_SourceEnd without a source project.
int32_t GetObjectSourceLength(const PlayListEntry* ple);
int32_t ProjectPosFromSourceSample(const PlayListEntry* ple, int32_t sourceSample);
// The stretch the program divides by: values of 0 or less count as 1.
double ObjectStretchDivisor(const PlayListEntry* ple);
// Truncated toward zero and held inside int32 (a stretch read from a file may be huge).
int32_t SaturateToInt32(double value);

// Mouse key flags.
constexpr uint32_t kKeyShift = 0x4;
constexpr uint32_t kKeyControl = 0x8;
// The key that adds to a selection is held ([Special] MouseModeOld picks Shift or Control).
int32_t IsSelectionModifier(uint32_t keyFlags);
// The object's lock counts ([Factors] Flags bit 0x8000).
int32_t IsObjectLocked(const PlayListEntry* ple);
// True when an edit must skip the object; `altHeld` overrides the lock. Counts refusals.
int32_t RefuseLockedObject(const PlayListEntry* ple, int32_t altHeld);
extern int32_t LockRefusalCount;

// Into the track's objects before the first object that starts later (equal starts keep
// insertion order), counted in si_Objects.
void InsertObjectSorted(PlayListEntry* ple, SampleInfo* track);

// filter: 0 any, 1 selected only, 2 unselected only.
PlayListEntry* FindObjectEndingBefore(SampleInfo* track, int32_t position, int32_t filter);
PlayListEntry* FindObjectStartingAfter(SampleInfo* track, int32_t position, int32_t filter);
PlayListEntry* FindFirstSelectedInTrack(ProjektInfo* vip, SampleInfo* track);
PlayListEntry* FindLastSelectedInTrack(ProjektInfo* vip, SampleInfo* track);
PlayListEntry* FindFirstSelectedObject(ProjektInfo* vip);
PlayListEntry* FindLastSelectedObject(ProjektInfo* vip);
// The object when a track of the VIP holds it (its index to *trackIndex), else null.
PlayListEntry* FindObjectTrack(ProjektInfo* vip, PlayListEntry* ple, int32_t* trackIndex);
// The first object with start <= position < end.
PlayListEntry* FindObjectAt(ProjektInfo* vip, SampleInfo* track, int32_t position);
PlayListEntry* FindObjectAtTrack(ProjektInfo* vip, int32_t track, int32_t position);
// The VIP's track of that 0-based number, or null.
SampleInfo* GetVipTrack(ProjektInfo* vip, int32_t track);
int32_t IsFirstTrackIndex(ProjektInfo* vip, int32_t index);

// The marked ranges that follow an object. The range's vertical extent is the first
// channel's full range for projects with full-height ranges, else the object's own.
// Playback, the last-used project and the object pointers of the view go through the
// engine, windows and view services (core/services).
void MarkObjectRange(ProjektInfo* vip, PlayListEntry* ple);
void SelectObjectInVip(ProjektInfo* vip, PlayListEntry* ple);
void ShowObjectSource(ProjektInfo* source, PlayListEntry* ple);

// Automatic crossfades (only while pi_AutoFades is on): flags selected objects that start
// inside an unselected predecessor, and gives the qualifying ones a new crossfade.
void MarkCrossfadeOverlaps(ProjektInfo* vip);
void ApplyAutoCrossfades(ProjektInfo* vip, int32_t onlyDraggedTracks);
// Moves the objects parked in si_MovedList back into the object lists in start order; with
// the flag only on the dragged tracks, whose redraw marks are raised.
void ReinsertMovedObjects(ProjektInfo* vip, int32_t onlyDraggedTracks);

// Track redraw marks (si_ChangeMark, si_RedrawMark).
void MarkTracksWithSelection(ProjektInfo* vip);
void ClearTrackMarks(ProjektInfo* vip);
// Redraws, in every pane, each visible track that carries a mark; then, unless keepTitle,
// the window title.
void DrawObjectMarks(ProjektInfo* vip, int32_t keepTitle);
void RedrawTwoTracks(ProjektInfo* vip, int32_t a, int32_t b);
// Envelope 0 (volume) or 1 (pan) becomes visible on the track; other indexes do nothing.
void ShowTrackEnvelope(ProjektInfo* vip, SampleInfo* track, int32_t index);

