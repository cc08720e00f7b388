#pragma once
// The marked range of a virtual project mixed down into a new wave project that takes the
// place of the objects it was made from, as one grey object on the destination track.
//
// thread: ui (stops playback, asks questions). Not real-time safe.
#include <cstdint>

#include "core/services/CdService.h"

struct ProjektInfo;
struct PlayListEntry;

// Modes: a 16-bit or a 32-bit float result, asked about when the range's sources differ; any
// other value is the bit depth itself, without questions.
enum : int32_t { kRangeBounce16 = 0, kRangeBounceFloat = 1 };
// Option bits.
enum : uint32_t {
    kRangeBounceNoRedraw = 0x800,
    kRangeBounceNoUndo = 0x4000,
    kRangeBounceKeepSources = 0x200000,
};

// channelMode: a channel mode of engine/mixdown/Mixdown.h (stereo or mono). track: a track index, or
// -1 for the edit track. The new wave project (its object through *object), or null when
// cancelled or failed; then the project is as it was and no file is left.
ProjektInfo* BounceRangeInternal(ProjektInfo* vip, int32_t mode, uint32_t options, const char* path,
                                 int32_t channelMode, int32_t track, PlayListEntry** object);

// 1 when an object of any track overlaps [start, end] and plays a 32-bit float source.
int32_t HasFloatObjectsInRange(ProjektInfo* vip, int32_t start, int32_t end);

// Option bits of the track bounce: kRenderCrossfadeMargins, kRenderCrossfadeInsert
// (core/services/CdService.h).
// The marked range of one track (the others left out of the mix) mixed down into path: bits 16
// or 32 (float), channelMode of engine/mixdown/Mixdown.h. The track's objects that start in the range
// give way to one grey object playing the result's last range-length part, which is returned
// (the new wave project through *result). Null when the range is empty or the mixdown failed:
// then the project is as it was and no file is left. No undo step, no redraw.
PlayListEntry* BounceTrackRange(ProjektInfo* vip, int32_t track, int32_t bits, int32_t channelMode, const char* path,
                                uint32_t flags, ProjektInfo** result);
