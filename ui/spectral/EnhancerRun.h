#pragma once
// What connects the global stereo enhancer (DSP/room/StereoEnhancer.h) with the projects: the
// processing step of effect 36 over a range (aligned, the samples around the range settle the
// crossovers) and the real-time preview of play-unit kind 36, which plays the looping range
// through the published design and parameters, each change heard from the next buffer.
//
// thread: ui, except FillStereoEnhancerPreview (audio; real-time safe).
#include <cstdint>

struct ProjektInfo;
struct PlayUnit;
class EffectProcessor;

constexpr int32_t kStereoEnhancerEffect = 36;
constexpr int32_t kStereoEnhancerPreviewKind = 36;

// The offline enhancer with the published parameters (null without memory).
EffectProcessor* MakeStereoEnhancerProcessor();

// Prepares the preview of pi's work range and starts the preview unit. 1 started.
int32_t StartStereoEnhancerPreview(ProjektInfo* pi);
// Ends the preview's use of its buffers (the unit already stopped).
void ReleaseStereoEnhancerPreview();
// thread: audio. Fills the unit's current buffer: 1 done, 0 without a preview source (silence).
int32_t FillStereoEnhancerPreview(PlayUnit* unit);
