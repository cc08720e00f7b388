#pragma once
// The buffer render of a virtual project: which span of the project one device buffer covers
// (play range, loops, backwards, varispeed), the pull through the master chain, pre-roll,
// master capture, conversion to the device and the edge fades.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct RenderCursor;
struct EffectSourceReader;

// thread: playback (or the render that owns the unit). 1 on success, 0 on failure or without
// a project. noConvert leaves the float mix in the unit's float mix buffer.
int32_t MixVipBuffer(PlayUnit* unit, int32_t meterSlot, int32_t reserved, int32_t noConvert);
// The pull callback handed to the master chain: 1, 0 (no request), -1 (type not 6 or 7).
int32_t PullVipMix(EffectSourceReader* request);
// The play range for the project's marked range and play mode.
void GetPlayRange(ProjektInfo* project, int32_t* start, int32_t* end);
