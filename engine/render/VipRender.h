#pragma once
// The buffer render of a virtual project: which span of the project one device buffer covers
// (play range, loops, backwards, varispeed), the pull through the master chain, pre-roll,
// master capture, conversion to the device and the edge fades.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct RenderCursor;
struct EffectSourceReader;

// Play-mode bits of a virtual-project unit: recording into the project (the range grows by a
// minute at its end), and the bits that stop at the range end instead of looping.
constexpr int32_t kPlayRecording = 0x400000;
constexpr int32_t kVipStopBits = 0x15F788;
// pu_MixFlags: the edge-fade requests.
constexpr int32_t kMixFadeInPending = 0x4, kMixFadeOutNow = 0x8, kMixFadeOutPrevious = 0x10;
// Q14 unity of the ramps.
constexpr uint32_t kRampUnity = 0x3FFF;

// thread: playback (or the render that owns the unit). 1 on success, 0 on failure or without
// a project. noConvert leaves the float mix in the unit's float mix buffer.
int32_t MixVipBuffer(PlayUnit* unit, int32_t meterSlot, int32_t reserved, int32_t noConvert);
// The pull callback handed to the master chain: 1, 0 (no request), -1 (type not 6 or 7).
int32_t PullVipMix(EffectSourceReader* request);
// The play range for the project's marked range and play mode.
void GetPlayRange(ProjektInfo* project, int32_t* start, int32_t* end);

// One device buffer's mix of `frames` frames from startPosition into target (at frameOffset).
int32_t RenderVipMix(PlayUnit* unit, RenderCursor* cursor, void* target, int32_t startPosition, int32_t frames,
                     int32_t frameOffset, int32_t meterSlot);
// 0 failure, 1 range end handled, 2 span rendered without reaching the range end.
int32_t RenderForwardSegment(PlayUnit* unit, RenderCursor* cursor, void* buffer, int32_t endFrame, int32_t startFrame,
                             int32_t meterSlot);
int32_t RenderBackwardSegment(PlayUnit* unit, RenderCursor* cursor, void* buffer, int32_t endFrame,
                              int32_t startFrame, int32_t meterSlot);
// Sets the cursor's range; non-zero when it is not empty.
int32_t UpdatePlayRange(PlayUnit* unit, RenderCursor* cursor);
void ApplyUnitEdgeFades(PlayUnit* unit, RenderCursor* cursor);
void ApplyEdgeFade(PlayUnit* unit, RenderCursor* cursor, void* deviceBuffer, int32_t frames);
void ConvertMixToDevice(PlayUnit* unit, RenderCursor* cursor, void* deviceBuffer, const void* floatMix, int32_t frames);
// Mix-format frames: `frames` frames after fromFrame + length repeat the `length` from fromFrame.
void RepeatLoopFrames(void* buffer, int32_t fromFrame, int32_t length, int32_t frames);
void ReverseRenderedFrames(void* buffer, int32_t frameOffset, int32_t frames);
// [Factors] "Resampling_HighQualityFlags".
uint32_t ResamplingQualityFlags();

// thread: ui. A virtual-project unit's mix buffers and varispeed effect, made when it opens
// for the largest block (nothing is allocated on the audio thread); 0 when memory ran out.
int32_t PrepareVipUnit(PlayUnit* unit);
void ReleaseVipUnit(PlayUnit* unit);
