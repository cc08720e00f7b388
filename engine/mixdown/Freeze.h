#pragma once
// Track and object freeze: a track of a virtual project, or a span of its objects, rendered
// with its effects into a wave file in the project's "FreezeData/" folder, one object of
// that file put in their place. What was frozen stays as a small virtual project beside the
// wave file (same name, ".VIP"), positions as the file's frames, so that unfreezing brings the objects,
// envelopes and track settings back. Gluing renders a span of objects into one new object.
//
// A wave file in a freeze folder names its freeze project by its own name, so the link
// survives saving and reloading the project that plays it.
//
// thread: ui (stops playback, renders offline, opens and saves projects, asks questions).
// Not real-time safe.
#include <cstdint>
#include <string>

struct BounceChoices;
struct ProjektInfo;
struct PlayListEntry;
struct SampleInfo;

// Object marks (ple_Flags).
enum : uint32_t {
    kObjLocked = 0x4,
    kObjObjectFreeze = 0x400000,  // result of an object freeze
    kObjTrackFreeze = 0x800000,   // result of a track freeze
};
// Project marks (pi_Flags).
enum : uint32_t {
    kPiFreezeEdit = 0x100000,
    kPiFreezeProject = 0x80000000u,
};
// Colours of a track-freeze result (wave, back).
constexpr uint32_t kFreezeWaveColor = 0xFFC8C8, kFreezeBackColor = 0xC8A0A0;
constexpr uint32_t kFreezeDefaultOptions = 0xCA00;

// The bounce dialog's choices, when it calls; without them 16-bit stereo at the project rate.
struct FreezeSettings {
    int32_t fs_Bits = 16;       // 8, 16, 24 or 32 (float)
    int32_t fs_ChannelMode = 0; // stereo, left, right, mono (engine/mixdown/Mixdown.h)
    int32_t fs_Rate = 0;        // 0: the project rate
    int32_t fs_ExtraSamples = 0;
    uint32_t fs_Options = kFreezeDefaultOptions;
};

// The bounce dialog's choices as freeze takes them: the sample format (8, 16, 24 bits or
// float), the Stereo choice and the extra samples. The rate stays the project's: an object
// plays its file's frames at the project rate, so a file at another rate would play off speed.
FreezeSettings FreezeSettingsFromChoices(const BounceChoices& choices, int32_t extraSamples);
// The dialog's "Freeze" and "Glue" ranges over the selected objects, with its choices.
int32_t FreezeSelectionWithChoices(ProjektInfo* vip, const char* path, int32_t glue, const BounceChoices& choices,
                                   int32_t extraSamples);

// "<folder>FreezeData/" of the project (with the trailing slash).
std::string FreezeFolder(ProjektInfo* vip);
// 1 when the path lies directly in a folder named "FreezeData".
int32_t IsInFreezeFolder(const char* path);
// The file name without extension: the project name, the track number from 1 ("%02d"), for an
// object "_" and its id ("%04d"), then "_" date ("%02d-%02d-%04d") "_" time ("%02d-%02d-%02d");
// a given path's file name replaces it (its extension dropped; the folder stays the freeze
// folder); an index above 0 appends "%02d". The freeze folder is made. A name whose wave file exists already gets the next free index.
std::string MakeFreezeFileName(ProjektInfo* vip, int32_t trackNumber, int32_t objectId, const char* path,
                               int32_t index);

// The freeze project the object's source was rendered from and the span of the source it
// covers; 1, or 0 when the source is no freeze result (or its project file is gone).
int32_t FindFreezeSource(const PlayListEntry* ple, std::string* path, int32_t* start, int32_t* end);
int32_t HasFrozenObjects(ProjektInfo* vip, int32_t track);
// 1 when a selected object is an object-freeze result; *state 1 all selected are, 2 mixed.
int32_t CountFrozenSelection(ProjektInfo* vip, int32_t* state);

// track: 0-based. objects 0: the whole track; 1: the given object, or the span from the first
// to the last selected object. 1 when something was frozen; 0 when refused, cancelled or the
// render failed (the track unchanged).
int32_t FreezeTrack(ProjektInfo* vip, int32_t track, int32_t objects, PlayListEntry* object,
                    const FreezeSettings* dialog, const char* path, int32_t index);
// Restores the track-freeze results of a track (objects 0) or its selected object-freeze
// results (objects 1). 1 when something was restored.
int32_t UnfreezeTrack(ProjektInfo* vip, int32_t track, int32_t objects);
// Over all tracks: the selected span of each track into one object (glue), each selected
// object on its own (freeze), the selected object-freeze results back (unfreeze). 1 when
// something changed (one undo step).
int32_t GlueObjects(ProjektInfo* vip, const FreezeSettings* dialog, const char* path);
int32_t FreezeObjects(ProjektInfo* vip, const FreezeSettings* dialog, const char* path);
int32_t UnfreezeObjects(ProjektInfo* vip);
// The wave files of the project's freeze folder: with testOnly whether there are any; else
// they (and their freeze projects and overviews) are deleted and the folder removed. Files
// an open project still plays stay. 1 when there were any.
int32_t DeleteFreezeData(ProjektInfo* vip, int32_t testOnly);

// Opens the freeze project of the track's first frozen object (objects 1: the first selected
// object-freeze result), marked as a freeze edit, in a window. 1 when shown.
int32_t EditFreeze(ProjektInfo* vip, int32_t track, int32_t objects);
// A freeze edit was saved: it renders into its wave file over the file's frames (the file keeps
// its format and length); without the file a new one is rendered. 1 when written.
int32_t SaveFreezeEdit(ProjektInfo* freezeProject);

// The project reader met a missing source in a freeze folder: asks once per load (*state 0x1000
// asked, 0x2000 Yes) whether to rebuild; Yes renders the file from its freeze project and
// opens it; No (or a failure) gives null and the reader hands the objects to ApplyDeferredFreeze.
ProjektInfo* RestoreFreezeOnLoad(const char* sourcePath, ProjektInfo* owner, uint32_t* state);
// The object [start, end) from sourceStart of the missing freeze file: the freeze project's
// objects go into the track in its place; with the track-freeze mark (flags) the track's
// settings come back too. 1 when objects were restored.
int32_t ApplyDeferredFreeze(ProjektInfo* vip, SampleInfo* track, const char* sourcePath, int32_t start, int32_t end,
                            int32_t sourceStart, uint32_t flags);

// Fade-in (which 4) and fade-out (8) of an object from a saved copy, limited to the object.
void CopyObjectFades(PlayListEntry* object, const PlayListEntry* saved, int32_t which);
// The track's mixer state from the freeze project's track, multiplied with what the frozen
// track was set to since: gains multiply, pans in dB add.
void RestoreTrackFreezeState(SampleInfo* track, const SampleInfo* frozen);
