#pragma once
// Object rendering in the track mix: every object touching a span, read from its source
// (looped), through its stages and chain, with fades and volume, added into the track buffer.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct RenderCursor;

// 1, or 0 when an object failed.
int32_t RenderTrackObjects(PlayUnit* unit, RenderCursor* cursor, SampleInfo* track, void* objectBuffer,
                           void* trackBuffer, int32_t frames, int32_t spanStart, int32_t frameOffset,
                           int32_t copyMode);
// Markers named "Beat" (any case).
bool HasBeatMarkers(ProjektInfo* project, int32_t n);
int32_t CountBeatMarkers(ProjektInfo* project);
