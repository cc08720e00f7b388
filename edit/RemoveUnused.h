#pragma once
// "Remove unused Samples": every part of a file-backed wave project that no object of an open
// virtual project plays (with a margin around each used part) is cut away, the gaps closed,
// and the objects' source positions moved so that they keep playing the same audio. The used
// regions are united over all tracks, so the channels stay aligned. The project's wave undo
// history and the undo copies of the virtual projects that play it are dropped: their
// positions no longer hold.
//
// Region marks live in each track's si_UsedParts list during one removal: ple_SourceStart the
// position (frames), ple_Flags 0x1 start of a used region, 0x2 its end.
//
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;

enum : uint32_t { kRegionStart = 0x1, kRegionEnd = 0x2 };
// ForObjectsOfChannels actions.
enum : int32_t { kRegionAddMarks = 0, kRegionShiftSources = 1, kRegionHalve = 2 };

// [Factors] "AddSamplesForRemoveUnused", default 22050.
int32_t RemoveUnusedMargin();
// RAM, MIDI, reader-backed, excluded by the options (pi_Flags 0x20000) or bit 31.
bool IsExcludedFromRemoval(ProjektInfo* pi);

void AddObjectRegion(PlayListEntry* object);
// After the marks of equal position.
void InsertRegionMark(PlayListEntry* mark, SampleInfo* channel);
void UniteStereoRegions(SampleInfo* a, SampleInfo* b);
void MergeRegionMarks(SampleInfo* channel);
void FreeRegionMarks(SampleInfo* channel);
// In place (target == project) or into another project's channel. The used length; the
// project length for a channel without marks. 0 when a copy failed or was stopped.
int64_t CompactChannel(ProjektInfo* project, ProjektInfo* target, SampleInfo* channel, SampleInfo* targetChannel);
void ShiftObjectSourceAfterCompaction(PlayListEntry* object);
void HalveObject(PlayListEntry* object);
void ForObjectsOfChannels(ProjektInfo* project, int32_t action, int32_t keepUndo);

// The frames the removal would drop: the project length minus the united used length.
int64_t ComputeRemovableLength(ProjektInfo* pi);
// 1 (also for an excluded project, left unchanged); 0 when compacting failed (the project is
// then as before only where no region had moved yet: its tracks keep their length).
int32_t RemoveUnusedInPlace(ProjektInfo* pi);
// Every wave project not excluded after the options dialog. 1 when run, 0 cancelled.
int32_t RemoveUnusedForAll();
// The command on a wave project or (all wave projects) on a virtual project. 1 when run.
int32_t RemoveUnusedCommand(ProjektInfo* pi);
// "Sampledata / 2" on a virtual project: after the warning, every open wave project it plays
// is halved (HalveWaveSampleData), with the objects of every virtual project that play them;
// the virtual project's length, rate, ranges and markers are halved. 1 when run.
int32_t HalveVipSampleData(ProjektInfo* vip);

// A new hard-disk project at path (".HDP"; its sample file with the project's sample-file
// extension) holding only the used regions of this one, with its markers, ranges and
// envelopes following the cut gaps; the objects that played this project then play the new
// one at the moved positions. This project stays as it was. 1 done; 0 for an excluded kind
// (RAM, MIDI, reader-backed), a copy that cannot be made, failed or was stopped (Escape), and
// then no file of the copy stays and no object changed.
int32_t RemoveUnusedToNewFile(ProjektInfo* pi, const char* path);
// Saving under a new name with only the used parts: RemoveUnusedToNewFile with its message
// when the copy fails. 1 saved.
int32_t SaveUsedParts(ProjektInfo* pi, const char* path);
