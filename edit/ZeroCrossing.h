#pragma once
// Two aids on the marked range of a wave project: moving a border (or the cursor) to the
// nearest point where the waveform changes sign, and giving the marked range the length of
// a stored range "F1" to "F10". Only the marked range changes; no undo step is pushed.
// Zero crossings are judged on the first track's float values, in a stereo track on the left
// channel only; positions move by whole frames.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// Sample indices (frames x channels). Next: from p on, the index after the first value of
// the opposite sign to the value at p (zeros end the search only after a value of the other
// sign), the sample's length when there is none; p at or past the end comes back unchanged.
// Prev: before p, the index before the last value of the opposite sign to the value one
// frame before p; 0 when there is none; -2 x channels when p has no frame before it.
int64_t NextZeroCrossing(SampleInfo* si, int64_t p);
int64_t PrevZeroCrossing(SampleInfo* si, int64_t p);

// Types: 0 end to the next crossing, 1 start to the next, 2 end to the previous, 3 start to
// the previous. start and end in frames, in and out.
enum : int32_t { kZeroEndNext = 0, kZeroStartNext = 1, kZeroEndPrev = 2, kZeroStartPrev = 3 };
void SnapToZeroCrossing(SampleInfo* si, int32_t type, int32_t* start, int32_t* end);

// The command body (a project of length 0 is left alone): a wave project's first track, a
// virtual project's object at the border (looked at in its source sample) move the border;
// a cursor moved by a start type stays a cursor, the borders come out ordered; in a virtual
// project a range takes the track of the object that moved it. With scroll the range
// displays follow.
void RangeToZeroCrossing(ProjektInfo* pi, int32_t type, int32_t scroll);
// The object a virtual project's border uses: selected on the edit track, selected on any
// track, unselected on the edit track, any (tracks in order), each covering the border
// (start types: the lower border, end types: the upper); null for wave projects.
PlayListEntry* FindObjectForZeroCrossing(ProjektInfo* pi, int32_t type);
// Whether FindObjectForZeroCrossing finds one: it stops at the first object at the border, so the
// menu updates stay cheap on large projects.
bool HasObjectForZeroCrossing(ProjektInfo* pi, int32_t type);
// The virtual project's step of RangeToZeroCrossing on lo/hi; the object's track or -1.
int32_t SnapThroughObjects(ProjektInfo* pi, int32_t type, int32_t* lo, int32_t* hi);

// The stored range "F<n>" gives the marked range its length from the current start (limited
// to the project length) unless its flag 0x40 keeps start and end; the value bounds come from
// the first track with the project's full-range word, else from the stored range. Playback
// restarts from the current position. Nothing happens without such a range.
void RecallRangeLength(ProjektInfo* pi, int32_t n);
void ApplyStoredRangeLength(ProjektInfo* pi, const PlayListEntry* range);
