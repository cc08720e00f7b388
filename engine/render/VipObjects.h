#pragma once
// Object rendering in the track mix: every object touching a span, read from its source
// (looped), through its stages and chain, with fades and volume, added into the track buffer.
//
// thread: audio (the thread that fills the unit) unless said otherwise; real-time safe once
// PrepareObjectReadScratch ran: nothing allocates (an effect chain sizes itself on its first
// block), file-backed sources read through the page cache. Failures return 0.
// Objects with a resampler mode play by varispeed (engine/render/ObjectResampler.h); objects with an
// effect chain play at source speed.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct RenderCursor;
struct EffectSourceReader;

// copyMode bits of the object pass: the span's coverage (the track buffer was not cleared;
// objects are copied instead of added) and the jump flag.
enum : int32_t { kCopyObjects = 0x1, kCopyJump = 0x2 };

// 1, or 0 when an object failed. With kCopyObjects on a stereo track the covering object
// renders straight into the track buffer.
int32_t RenderTrackObjects(PlayUnit* unit, RenderCursor* cursor, SampleInfo* track, void* objectBuffer,
                           void* trackBuffer, int32_t frames, int32_t spanStart, int32_t frameOffset,
                           int32_t copyMode);
// The one object mixed over the whole span [spanStart, spanStart + frames) while no other
// object mixes anything into it; null when there is none (or in the nudge preview modes).
// Takes ListAccess.
PlayListEntry* SpanCoveringObject(RenderCursor* cursor, SampleInfo* track, int32_t spanStart, int32_t frames);
// Markers named "Beat" (any case).
bool HasBeatMarkers(ProjektInfo* project, int32_t n);
int32_t CountBeatMarkers(ProjektInfo* project);

// One object over the span [spanStart, spanStart + frames), mixed into the track buffer at
// frameOffset; the object buffer is its scratch (interleaved stereo of the mix format).
int32_t RenderObjectSpan(PlayUnit* unit, RenderCursor* cursor, PlayListEntry* object, SampleInfo* track,
                         void* objectBuffer, void* trackBuffer, int32_t frames, int32_t frameOffset, int32_t spanStart,
                         int32_t copyMode);
// The object's processed signal (before fades and volume) for `frames` frames at project
// position `position` into the object buffer at frameOffset; readSource 0 renders from silence.
int32_t RenderObjectBlock(PlayUnit* unit, RenderCursor* cursor, PlayListEntry* object, SampleInfo* track,
                          void* objectBuffer, int32_t frames, int32_t position, int32_t frameOffset, int32_t spanStart,
                          int32_t readSource);
// sampleCount source values from value index sourcePosition64 of `source` into destination
// (at value destinationOffset) in the mix format (forceMono16: 16-bit whatever the mix).
int32_t ReadObjectSource(ProjektInfo* project, PlayListEntry* object, SampleInfo* track, int32_t sampleCount,
                         SampleInfo* source, void* destination, int64_t sourcePosition64, int32_t destinationOffset,
                         int32_t playPosition, int32_t forceMono16);
// The fill routines of the object's effect chain and of its source reader (sample type 6 or
// 7, else -1; 1 on success).
int32_t PullObjectChainInput(EffectSourceReader* request);
// thread: not audio, the render idle. The object's chain stopped as the render started it, as one
// effect (which stops its children), and its pull slot given back.
void StopObjectChainPlay(PlayListEntry* object);
int32_t PullStretchedSource(EffectSourceReader* request);

// The codes of the order from `order` up to code 200 or its end, under PlayLock. position is
// the project position of the block's first frame (fades of code 71 need it; < 0 none).
void RunObjectStages16(PlayListEntry* object, int16_t* buffer, int32_t frames, int32_t channels, const uint8_t* order,
                       int32_t position);
void RunObjectStagesFloat(PlayListEntry* object, float* buffer, int32_t frames, int32_t channels, const uint8_t* order,
                          int32_t position);

// Code 71 inside the order: fade-in, body volume, fade-out and silence after the end for a
// block of the mix format whose first frame is at project position `position`.
void ApplyObjectFades(PlayListEntry* object, void* buffer, int32_t position, int32_t frames, int32_t channels);
// The computed fades over `frames` frames (interleaved stereo) from frame `offset` of a fade
// of `length` frames; isFloat picks the sample type.
void ApplyFadeIn(PlayListEntry* object, void* block, int32_t offset, int32_t frames, int32_t length, int32_t isFloat);
void ApplyFadeOut(PlayListEntry* object, void* block, int32_t offset, int32_t frames, int32_t length, int32_t isFloat);
// A drawn fade (curve index 0 fade-in, 1 fade-out; points at frames from the fade's start).
void ApplyDrawnFade(PlayListEntry* object, int32_t curve, void* block, int32_t offset, int32_t frames, int32_t isFloat);
// Body volume: x V / 65535, nothing at exactly 65535.
void ApplyObjectVolume(PlayListEntry* object, void* block, int32_t frames, int32_t isFloat);

// The 16-bit straight fade: the ramp primitive of the sample store (16.16, a step per value).
void ObjectRamp16(int16_t* block, int32_t values, uint32_t gain0, uint32_t gain1);

// thread: ui. The read scratch for blocks of up to `frames` frames (memory type 12, grown
// only); 0 when memory ran out. Freed when the units close.
int32_t PrepareObjectReadScratch(int32_t frames);
void FreeObjectReadScratch();

// Object flags (ple_Flags) and state flags (ple_EditState) of the mix.
enum : uint32_t {
    kObjLoop = 0x40,
    kObjRightOff = 0x80,
    kObjNotLimiting = 0x100,
    kObjSkipAfterChain = 0x20000,
    kObjSwap = 0x40000,
    kObjInvertLeft = 0x80000,
    kObjInvertRight = 0x100000,
    kObjLeftOff = 0x200000,
    kObjFadeInCosine = 0x2000000,
    kObjFadeOutCosine = 0x4000000,
    kObjPanLaw = 0x8000000,
    kObjTwoChannelPan = 0x10000000,
    kObjNoCoverage = 0x80000000,
};
enum : uint32_t {
    kObjNudgeFirst = 0x1,
    kObjNudgeOther = 0x2,
    kObjRecorded = 0x20,
    kObjMuted = 0x100,
    kObjSilent = 0x200,
    kObjSilenced = 0x4000,
    kObjNoFadeOut = 0x8000,
    kObjNoFadeIn = 0x10000,
    kObjActiveEffects = 0x1000000,
};
// Stage switches (ple_Flags2).
enum : uint32_t {
    kObjDualBalance = 0x2,
    kObjGraphBypassed = 0x100,
    kObjEqualizerOn = 0x400,
    kObjDistortionOn = 0x800,
    kObjDynamicsOn = 0x1000,
};
