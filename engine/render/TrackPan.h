#pragma once
// Track volume, pan and surround distribution, and the gain primitives of the mixer.
//
// thread: audio (the thread that renders the unit) unless said otherwise; real-time safe:
// nothing here allocates or blocks except the Alloc/Free calls of the matrix scratch (ui,
// at preload). A missing scratch or alternate buffer leaves the stage neutral.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct RenderCursor;
struct TrackStageRecord;
struct EqBandFilter;

// Code 71 (isPreGain 0, volume) and 72 (isPreGain 1, gain).
void TrackVolumeStage(TrackStageRecord* stage, int32_t isPreGain);
// Code 75. 1 when the output now lies in the alternate buffer (the record's buffer switched).
int32_t TrackPanStage(TrackStageRecord* stage);
// Static surround gains of a track into the three pair buffers. pairBuffers[1] and [2] are
// the front and back pair segments (frames from frameOffset), [4] and [5] their next-span
// (latency) buffers from frame 0 (holding `delay` frames), any of them null; a frame delayed past
// the span lands at (its frame + delay - frames) there. The track buffer becomes pair 0.
void DistributeSurround(RenderCursor* cursor, SampleInfo* track, void* buffer, int32_t position, int32_t frames,
                        int32_t frameOffset, int32_t meterSlot, void** pairBuffers, int32_t delay);
// The program-wide matrix scratch of the mix format ([Factors] StudioBuffer frames).
// thread: ui (preload, stage reset, project load and delete).
void AllocMatrixScratch16();
void AllocMatrixScratchFloat();
void FreeMatrixScratch16();
void FreeMatrixScratchFloat();

// The render state a rendering context (playback thread, driver callback, offline render)
// owns: the two alternating track buffers of the track pass and the matrix scratch. Each
// rendering thread points at its own; by default it is the playback thread's.
struct MixRenderContext {
    void* mc_TrackBuffers[2];   // set by the track pass; frames in the mix format
    int32_t mc_TrackBufferFrames;
    void* mc_Matrix16;          // memory type 12
    int32_t mc_Matrix16Bytes;
    void* mc_MatrixFloat;
    int32_t mc_MatrixFloatBytes;
    int32_t mc_MatrixFrames;    // frames of S the last PrepareMatrixChannel left; 0 silent or none
};
MixRenderContext& PlaybackMixContext();
// thread: any; the calling thread's context (the playback one unless it set its own).
MixRenderContext* CurrentMixContext();
void SetCurrentMixContext(MixRenderContext* context);
// thread: ui. Scratch of both formats for `frames` frames in a context (grown only); 0 when
// memory ran out.
int32_t AllocMatrixScratch(MixRenderContext* context, int32_t frames);
void FreeMatrixScratch(MixRenderContext* context);

// The mixer block's settings of a track used here (TrackRtBlock).
enum : int32_t { kChannelLeftToBoth = 1, kChannelRightToBoth = 2, kChannelSwap = 3 };
constexpr int32_t kChannelInvertLeft = 0x4;
constexpr int32_t kChannelInvertRight = 0x8;
// Track mixer flags (TrackRtBlock flags).
constexpr uint32_t kTrackFadeOutSwitch = 0x1000;
constexpr uint32_t kTrackVolumeEnvelope = 0x4000;
constexpr uint32_t kTrackMatrixEncoding = 0x10000;
constexpr uint32_t kTrackPanEnvelope = 0x40000;

// Envelopes over [from, to) of a block whose first frame is at `from` (interleaved stereo of
// the mix format from `buffer`). Volume: envelope 0, unity at 32767 as the fader. Pan:
// envelope 1 (its values are negated pans), through the track's pan law.
void ApplyVolumeEnvelope(ProjektInfo* project, SampleInfo* track, void* buffer, int32_t startSample, int32_t frames,
                         int32_t from, int32_t to, int32_t level);
void ApplyPanEnvelope(ProjektInfo* project, SampleInfo* track, const void* source, int32_t sourceIndex,
                      void* destination, int32_t destinationIndex, int32_t from, int32_t to);

// The surround pass along the pan envelope (1, X) and the surround Y envelope (19) over the
// block at frameOffset covering [from, to): gains at the envelopes' points, linear between.
// mode 0: into the pairs as DistributeSurround (pairBuffers and delay alike); mode 1: the
// matrix encoding of a stereo project (S from the context's scratch).
void SurroundEnvelopePan(ProjektInfo* project, SampleInfo* track, void* buffer, int32_t frameOffset, int32_t from,
                         int32_t to, RenderCursor* cursor, int32_t mode, void** pairBuffers, int32_t delay);

// Pan law gains of pan p (-32768..32767) and amount e (0: balance law).
void PanLawGains(int32_t pan, int32_t amount, double* left, double* right);

// Matrix encoding of a stereo project's track (mixer bit 0x10000): S = L + R through the
// track's four surround filter sections, then the gains of the six surround gains k.
// samples counts interleaved values; sampleOffset the first of them.
void PrepareMatrixChannel(SampleInfo* track, void* buffer, int32_t position, int32_t samples, int32_t sampleOffset);
void MatrixEncodeSurround(SampleInfo* track, void* buffer, int32_t position, int32_t samples, int32_t sampleOffset);
// The same with given gains (what the panner computes), for the envelope pass and tests;
// S is read from the context's scratch, absent when `hasS` is 0.
void MatrixEncodeWithGains(const float* k, void* buffer, int32_t frames, const void* s, int32_t hasS);
// The pair gains of a track for a surround position, or its static position (x or y < 0);
// neutral: the front pair.
void TrackSurroundGains(SampleInfo* track, int32_t x, int32_t y, float* k);

// Gain primitives (16-bit: saturating, clips counted in the rendering thread's counters).
// v in 0..65535 (65535 unity; 16-bit: x * v >> 16).
void ConstantGain16(int16_t* samples, int32_t count, int32_t v);
void ConstantGainFloat(float* samples, int32_t count, int32_t v);
// Gains g1 -> g2 (double, 1.0 unity) linearly over `frames` frames of interleaved stereo.
void LinearRamp16(int16_t* samples, int32_t frames, double g1, double g2);
void LinearRampFloat(float* samples, int32_t frames, double g1, double g2);
