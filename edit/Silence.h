#pragma once
// Finding the quiet stretches of audio: markers (or CD track markers) where the signal starts
// again after each silence, in a wave project or in the selected objects of a virtual project;
// objects cut at the borders of their silences; marker pairs "S"/"E" around every long silence
// of a wave project's marked range. The first two read the first overview level (one value per
// 128 values), the third the samples. Levels are compared in the 16-bit scale for every sample
// format.
//
// thread: ui. Not real-time safe. Escape stops a scan at its next step; what was made stays.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// trunc(10^(dB / 20) x 32767).
int32_t SilenceLevel(double dB);

// Where a scan puts its markers and how.
struct SilenceMarkerParams {
    int32_t threshold = 1036;      // 16-bit scale
    int64_t minFrames = 22050;     // a silence must be longer to count
    int32_t startNumber = 0;       // the first marker's number
    int32_t addMs = 0;             // markers lie this much before the found onset
    const char* prefix = "";
    int32_t cdMode = 0;            // CD track markers without names instead of plain markers
    int32_t split = 0;             // with a VIP: the object is split at each marker
};
// One pass over the wave project's first track (its marked range, all of it when empty) or,
// with vip and object, over the object's source range. The markers go into the VIP when one is
// given, else into the wave project. The number of markers made (an empty span shows the
// no-range message: 0); the start of the last silence found into *silenceStart when given.
int32_t SetMarkersOnSilence(ProjektInfo* wave, ProjektInfo* vip, PlayListEntry* object,
                            const SilenceMarkerParams& params, int64_t* silenceStart);
// The same with the threshold in dB and the minimum silence in ms.
int32_t SetMarkersOnSilenceDb(ProjektInfo* wave, ProjektInfo* vip, PlayListEntry* object, double thresholdDb,
                              int32_t minMs, int32_t startNumber, int32_t addMs, const char* prefix,
                              int32_t cdMode, int32_t split, int64_t* silenceStart);


// Cuts every selected object of every track at the borders of its silences (a value below the
// silence level starts one, a value above the signal level ends it; shorter than minMs does not
// count) and leaves the silent pieces selected, the others not. One "Cut Objects" undo copy when
// anything was split. The number of silent pieces selected.
int32_t StripSilenceObjects(ProjektInfo* vip, double silenceDb, double signalDb, int32_t minMs, int32_t crossfade);

// The scans of remove silence over the values [first, first + count) of a track: blocks of 1000
// values, silence below `threshold`, a silence longer than minValues gets a marker "S" at its
// start and "E" at the end of the block that ends it (positions frames). 16-bit tracks compare
// integers; 8-bit and float tracks are measured in the 16-bit scale. The pairs set.
int32_t MarkSilence16(ProjektInfo* pi, int32_t track, int64_t first, int64_t count, int32_t threshold,
                      int64_t minValues);
int32_t MarkSilenceFloat(ProjektInfo* pi, int32_t track, int64_t first, int64_t count, int32_t threshold,
                         int64_t minValues);
// Needs a length and a marked range (else the no-range message, 0); one wave undo step (the
// markers travel with it), then every track scanned with threshold 1000 and minimum 5000 values.
// The pairs set, -1 when the user aborted the undo copy.
int32_t RemoveSilenceRange(ProjektInfo* pi);
