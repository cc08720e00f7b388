#pragma once
// Range edits of wave projects: insert silence, delete, extract and zero a range; and the one
// routine that keeps views, ranges and markers right after any change of positions.
// thread: ui. Not real-time safe.
#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// ShiftRangesAndMarkers kinds.
enum : int32_t { kShiftRemove = 1, kShiftInsert = 2, kShiftKeep = 3, kShiftHalve = 4, kShiftDouble = 5,
                 kShiftScale = 6 };

// L (the new length) is the project's length at the call.
void ShiftRangesAndMarkers(ProjektInfo* pi, int64_t oldLength, int32_t start, int32_t end, int32_t kind,
                           double factor, int32_t envelopesToo, int32_t markersToo);

// position -1: the range start. length in frames, > 0 (asking for it is the window tier's).
// 1 done, 0 refused or cancelled.
int32_t InsertSilence(ProjektInfo* pi, int32_t position, int32_t length);
// flags 0x1 redraw. 1 done, 0 not done; null only resets the module flags.
int32_t DeleteRange(ProjektInfo* pi, int32_t progressTextId, int32_t flags);
int32_t ExtractRange(ProjektInfo* pi);
int32_t ZeroRange(ProjektInfo* pi, int32_t channelMode);
// 1 when any open VIP object plays the wave project's channels over source (a, b).
int32_t IsWaveRangeUsedByVip(ProjektInfo* pi, int32_t a, int32_t b);
// Object sources of every VIP playing the wave project follow an edit over [a, b).
void ShiftObjectSourcesOfWave(ProjektInfo* pi, int32_t a, int32_t b, int32_t removing);
