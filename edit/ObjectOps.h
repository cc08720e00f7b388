#pragma once
// The record-level operations on the objects of a virtual project from which every object
// edit is built: split, duplicate, delete, copy one record into another with its owned parts,
// copies between tracks clipped to a range or shifted in time, deleting the objects of a range
// and shifting or marking the objects behind a position. None of them records undo, redraws
// or counts a change: the calling command does.
//
// Positions are frames of the virtual project unless called source positions. `ctx` is the
// virtual project, `track` one of its tracks.
//
// thread: ui. Not real-time safe. List changes take ListAccess.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

// ple_Flags bits of the object operations.
enum : uint32_t {
    kPleClearedWithSelection = 0x2,
    kPleNewCopy = 0x10,
    kPleMuted = 0x80 | 0x200000,
    kPleFadeInByCrossfade = 0x100,
    kPleMoveMark = 0x400000,
    kPleCrossfadeFlag = 0x80000000,
};
// ple_Flags2: the stretch factor changes the pitch too.
constexpr uint32_t kPle2RateChange = 0x20;

// SplitObject flags: truncate only, never split, plain fades at the cut.
enum : int32_t { kSplitTruncate = 0x1, kSplitNever = 0x2, kSplitPlainFades = 0x4 };

// CopyObjectData flags read here (the whole word also goes to the filter-graph copy).
enum : uint32_t {
    kCopyNoResampler = 0x8,
    kCopyZeroCutFades = 0x100,
    kCopyNoEnvelopes = 0x200,
    kCopyRebuildFades = 0x400,
    kCopyKeepTake200000 = 0x800,
    kCopyKeepId = 0x1000 | 0x2000,
    kCopySettingsOnly = 0x8000,
    kCopyKeepTake3 = 0x10000,
};

// The new right part; the object itself when it was trimmed at its start instead (inside the
// opening overlap with its predecessor); null when only the left part changed or no record
// could be taken (then nothing changed).
PlayListEntry* SplitObject(ProjektInfo* ctx, SampleInfo* track, PlayListEntry* object, int32_t position,
                           int32_t crossfade, int32_t splitFlags);
// 1, or 0 when no record could be taken.
int32_t DuplicateObject(ProjektInfo* ctx, SampleInfo* track, PlayListEntry* object);
void DeleteObject(ProjektInfo* ctx, SampleInfo* track, PlayListEntry* object);
// 1 when the object was out of order and moved to its sorted place.
int32_t ReSortObject(SampleInfo* track, PlayListEntry* object);

// target is a fresh record (nothing of its own to free).
void CopyObjectData(ProjektInfo* ctx, PlayListEntry* target, const PlayListEntry* source, uint32_t copyFlags);
void CopyObjectContent(ProjektInfo* ctx, PlayListEntry* target, const PlayListEntry* source);

// after null: at the front of the target track.
PlayListEntry* CopyObjectClipped(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                 PlayListEntry* object, PlayListEntry* after, int32_t rangeStart, int32_t rangeEnd,
                                 uint32_t copyFlags);
PlayListEntry* CopyObjectShifted(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                 PlayListEntry* object, PlayListEntry* after, int32_t offset, int32_t base,
                                 double timeScale);
// The multi-object copies: 1, or 0 when a copy failed; the copies made before the failure are
// removed again, so a failed copy leaves the target track as it was.
int32_t CopyObjectsInRange(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t rangeStart,
                           int32_t rangeEnd, uint32_t copyFlags);
int32_t CopySelectedObjectsClipped(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack,
                                   int32_t rangeStart, int32_t rangeEnd);
int32_t CopyObjectsShifted(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t from,
                           int32_t offset, int32_t limit, int32_t select, const char* name, double timeScale,
                           int32_t limitToRange);
int32_t CopyTrackObjectsShifted(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t offset);

void SplitObjectsAtPos(ProjektInfo* ctx, SampleInfo* track, int32_t position);
// shiftFlags 0x1 split at `from` first, 0x2 mark (with the groups on all tracks) instead of
// moving, 0x4 move only marked objects.
void ShiftObjectsFrom(ProjektInfo* ctx, SampleInfo* track, int32_t from, int32_t to, int32_t shiftFlags);
// rangeFlags 0x1 split at both borders, 0x2 mark instead of closing the gap, 0x4 delete nothing
// and move only marked objects.
void DeleteObjectsInRange(ProjektInfo* ctx, SampleInfo* track, int32_t rangeStart, int32_t rangeEnd,
                          int32_t closeGap, int32_t rangeFlags);
void MoveSelectedObjects(SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t offset);
// splitFlags 0x4 split at rangeStart first, 0x8 at rangeEnd.
void MoveObjectsInRange(ProjektInfo* ctx, SampleInfo* sourceTrack, SampleInfo* targetTrack, int32_t rangeStart,
                        int32_t rangeEnd, int32_t splitFlags);
