#pragma once
// Timing edits of one VIP object as limit/apply pairs: the limit takes a requested delta and
// returns the largest delta that keeps the object consistent with itself, its source and (on
// request) its neighbours on the track; the apply performs an already limited delta and
// keeps the derived values (ObjectChanged). Deltas are samples, positive = later.
//
// Neighbour rules of the limits: an object starts after its predecessor's fade-in end, not
// before the end of the object two places back, and its fade-in ends before its successor
// starts, so at most two objects overlap anywhere on a track.
//
// thread: ui. Nothing here allocates.
#include <cstdint>

struct PlayListEntry;
struct ProjektInfo;

// The largest fade length and the largest start (0x78000000) an edit can reach.
constexpr int32_t kMaxFadeLength = 0x1000000;
constexpr int32_t kMaxObjectStart = 0x78000000;

// mode 0 no neighbours; 1 all neighbours stay; 2 a successor that moves with the edit is no
// limit; 3 neighbours ending at the edit point stay.
int32_t LimitObjectMove(PlayListEntry* ple, int32_t delta, int32_t mode);
PlayListEntry* MoveObject(PlayListEntry* ple, int32_t delta);
int32_t LimitObjectSlip(PlayListEntry* ple, int32_t delta);
void SlipObjectContent(PlayListEntry* ple, int32_t delta);
int32_t LimitObjectTrimStart(PlayListEntry* ple, int32_t delta, int32_t neighbours);
void TrimObjectStart(PlayListEntry* ple, int32_t delta);
int32_t LimitObjectTrimEnd(PlayListEntry* ple, int32_t delta, int32_t stretch);
// With stretch the object takes the ratio of the running stretch drag (UpdateStretchRatio).
void TrimObjectEnd(PlayListEntry* ple, int32_t delta, int32_t stretch);

// Fades: neighbours 0 none, 1 predecessor, the one before it and successor, 2 predecessor
// and successor (fade-out: nonzero = predecessor, successor and the one after it).
int32_t LimitObjectFadeIn(PlayListEntry* ple, int32_t delta, int32_t symmetric, int32_t neighbours);
// The new fade-in length; *startShift gets s (the start moves by -s).
int32_t CalcObjectFadeIn(const PlayListEntry* ple, int32_t delta, int32_t symmetric, int32_t* startShift);
void SetObjectFadeIn(PlayListEntry* ple, int32_t delta, int32_t symmetric, int32_t keepAnchor);
int32_t LimitObjectFadeOut(PlayListEntry* ple, int32_t delta, int32_t symmetric, int32_t neighbours);
// The new fade-out length; *endShift gets e (end and source end move by e).
int32_t CalcObjectFadeOut(const PlayListEntry* ple, int32_t delta, int32_t symmetric, int32_t* endShift);
void SetObjectFadeOut(PlayListEntry* ple, int32_t delta, int32_t symmetric, int32_t keepAnchor);

int32_t LimitFadeInAnchor(PlayListEntry* ple, int32_t delta, int32_t neighbours);
// ratioHint < 0: none.
void MoveFadeInAnchor(PlayListEntry* ple, int32_t delta, float ratioHint);
int32_t LimitFadeOutAnchor(PlayListEntry* ple, int32_t delta);
void MoveFadeOutAnchor(PlayListEntry* ple, int32_t delta, float ratioHint);

// The running stretch drag: the grabbed object, its length and stretch at the start, and
// the stretch it has now.
struct StretchDragState {
    PlayListEntry* sd_Grabbed;
    int32_t sd_Length0;
    float sd_Stretch0;
    float sd_Stretch1;
};
extern StretchDragState StretchDrag;
void BeginStretchDrag(ProjektInfo* vip, PlayListEntry* grabbed);
// The grabbed object's new stretch for an end delta; snaps to 1.0 (or the rate ratio of a
// follow-rate object) within 8 pixels unless Alt is held. Only in the stretch mouse mode.
void UpdateStretchRatio(ProjektInfo* vip, PlayListEntry* grabbed, int32_t endDelta, int32_t altHeld);

constexpr uint32_t kMouseModeStretch = 0x2000;
