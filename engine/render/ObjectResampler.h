#pragma once
// Objects of a virtual project playing faster or slower (speed), transposed (pitch) and with
// formant correction: the choice of the resample mode from the object's settings and
// limits, the preparation and release of its resampler state, the per-project preparation
// around playback, and plain varispeed (mode 1) by linear interpolation, a tape that plays
// at another speed.
//
// The object keeps its speed in ple_Stretch, its pitch in cents in rs_Words[0] and its
// formant shift in cents in rs_Words[1]. The time-stretch and pitch-shift modes play through a
// stretcher of their own (engine/render/ObjectStretcher.h) with the mode's algorithm: 8
// Standard, 512 Smooth, 4 beat-marker slicing, 32 beat-marker stretching (cut at the source's
// "Beat" markers when the object uses them and has two or more, else at the beats the tracker
// finds), 16 the monophonic voice (its formant shift applied when the object keeps its
// formants, rs_Flags bit 1; else the grains follow the pitch); the object's length at its
// speed, looped objects
// through their loop, the pitch its setting gives. One whose stretcher could not be made
// plays by linear varispeed at speed × the pitch's frequency ratio. Mode 128 is varispeed at
// its speed, as mode 1.
//
// thread: ui for the mode choice (under PlayLock), preparation and release; audio for
// ResampleObjectBlock, which is real-time safe: it never allocates (an object without a
// prepared buffer plays at source speed until it has one). Failures are stated per call.
#include <cstdint>

struct ObjectResampleState;
struct PlayListEntry;
struct ProjektInfo;

// rs_Mode values.
enum : int32_t {
    kResampleNone = 0,
    kResampleVarispeed = 1,
    kResampleStretch4 = 4,
    kResampleStretch8 = 8,
    kResampleFormant = 16,
    kResampleStretch32 = 32,
    kResampleFreeEngine = 128,
    kResampleStretch512 = 512,
};

// rs_PlayFlags
enum : uint32_t { kResamplePrimed = 0x1, kResamplePositioned = 0x2 };

// thread: ui, under PlayLock. Speed below 0.5 becomes 0.5 and the pitch is held within ±12
// semitones unless the object has free values; while playback is not running the mode is
// first cleared; a changed speed, pitch or formant then picks the mode (a value back at
// neutral keeps the running mode).
void UpdateObjectResampleMode(PlayListEntry* object);

// The play block length in frames (the last prepared one; 4096 before any).
int32_t GetPlayBlockSize();
// thread: ui, before the effects are started for a play of blocks of `frames`.
void SetPlayBlockSize(int32_t frames);

// thread: ui. Sets up the state for a new stream (position unset, phases 0). With allocate
// in mode 1 (or any varispeed-played mode) the input buffer of one play block is made or
// resized; 1, or 0 when it could not be had (the state is then released).
int32_t PrepareObjectResampler(ObjectResampleState* state, int32_t allocate, int32_t floatStereo);
// thread: ui. Frees the input buffer and returns the mode to 0 when speed and pitch are
// neutral (16 stays while a formant shift is set).
void FreeObjectResampler(ObjectResampleState* state, const PlayListEntry* object);
void ResetObjectResampler(ObjectResampleState* state, const PlayListEntry* object, int32_t floatStereo);

// Fills the state's input buffer: rs_InFrames frames (at most the buffer), 0 on failure.
using ResampleRefill = int32_t (*)(ObjectResampleState* state, void* context);

// thread: audio, real-time safe. `frames` output frames (stereo 16-bit, or float stereo) by
// linear interpolation at `speed` input frames per output frame; phase, input position and
// the last frame carry over, so consecutive blocks join without a gap. 1, or 0 when there is
// no input buffer or the refill failed.
int32_t ResampleObjectBlock(ObjectResampleState* state, void* output, int32_t frames, double speed,
                            int32_t floatStereo, ResampleRefill refill, void* context);

class ObjectStretcher;
// The stretcher the object plays through (a time-stretch mode with one prepared), or null.
ObjectStretcher* ObjectPlayStretcher(const PlayListEntry* object);

// The rate at which the object plays by varispeed (input frames per output frame), or 0 when
// it plays at source speed (mode 0, or a neutral rate).
double ObjectVarispeedRate(const PlayListEntry* object);

// thread: ui, before and after playback of a virtual project: every object with data gets
// its mode chosen and its input buffer of blockFrames; 1, or 0 when memory ran out.
int32_t PrepareProjectObjectResamplers(ProjektInfo* project, int32_t blockFrames, int32_t floatStereo);
void FreeProjectObjectResamplers(ProjektInfo* project);
// Positions and buffers dropped; the project's track count.
int32_t ResetProjectObjectResamplers(ProjektInfo* project);
// thread: ui. A copy made while playback runs gets its buffer at once (not on the audio thread).
void PrepareObjectResampling(PlayListEntry* object);

// thread: ui. Selected objects of a virtual project without free values: pitch += delta
// semitones, mode chosen again.
void NudgeSelectedObjectsPitch(ProjektInfo* project, double deltaSemitones);

// thread: ui. The stretch algorithm the time-stretch patcher stored in the object's source
// (the tempo block's code 1..5) as the object's mode option, and whether the source has the
// three "Beat" markers its beat modes use; false (nothing changed) when the source has none.
bool SetObjectStretchModeFromSource(PlayListEntry* object);
// thread: ui. A new object of a source at the project's rate: its stretch option from the
// source, then its mode.
void SetBeatMode(PlayListEntry* object);

// The shared state of play unit 0's varispeed: made at program start, freed at exit.
int32_t PreparePlayUnitResampler();
void FreePlayUnitResampler();
