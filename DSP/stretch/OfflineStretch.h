#pragma once
// Time stretching and pitch shifting of one stream of interleaved float frames, offline:
// the Standard algorithm (synchronized overlap-add: overlapping segments of the source moved to
// their stretched output positions, each aligned by cross-correlation with the material the
// previous one would have continued with, then crossfaded), and the pitch change made after it
// by resampling the stretched stream by the pitch ratio (the polyphase resampler at 64 taps,
// or linear interpolation).
//
// The dialog's settings travel in StretchParams; a stretch of time factor f and pitch p
// makes exactly trunc(input x f) frames, the pitch ratio r = 2^(-p/12) applied last.
//
// thread: any, one thread per object at a time. Init allocates everything; Push and Finish
// allocate nothing as long as the caller's output vector has the capacity Init names (they
// append). Failures: Init gives false for factors it cannot take (not positive) or no memory.
#include <cstdint>
#include <vector>

#include "DSP/resample/PolyphaseResampler.h"
#include "DSP/stretch/BeatTracker.h"

// The settings record of the resampling dialog, which the offline processing reads.
enum : int32_t { kStretchOpResample = 1, kStretchOpPitch = 2, kStretchOpTime = 3 };
enum : int32_t {
    kStretchModeNone = 0,
    kStretchModeStandard = 1,
    kStretchModeSmooth = 2,
    kStretchModeSlicing = 3,
    kStretchModeVoice = 4,
    kStretchModeBeatStretch = 5,
};
constexpr int32_t kStretchAntiAlias = 24;  // a resample switch: the polyphase resampler
struct StretchParams {
    float sp_Pitch = 0.0f;       // semitones
    int32_t sp_Mode = kStretchModeStandard;
    int32_t sp_Quality = 3;
    float sp_TimeFactor = 1.1f;  // output duration / input duration
    float sp_Factor = 1.1f;
    int32_t sp_Operation = kStretchOpTime;
    int32_t sp_ResampleA = kStretchAntiAlias;  // processing and preview
    int32_t sp_ResampleB = 0;                  // the real-time test
    int32_t sp_Crossfade = 900;                // samples at 44.1 kHz
    int32_t sp_ObjectModeBits = 0;
    int32_t sp_SampleRate = 0;                 // 0: 44100
    // The monophonic voice: the formant shift in semitones, and the correction switched off
    // (grains then follow the pitch, formants with them).
    float sp_Formant = 0.0f;
    int32_t sp_FormantOff = 0;
};

// The pitch ratio of a change in semitones: 2^(-semitones / 12) (0.5 an octave up).
double PitchRatio(double semitones);
// The polyphase output stage's set-up: the output rate for ratio x at an input rate of 44100,
// x nudged up by 1.00001 until the grid fits the resampler's phases; the ratio it gives.
double SetupPolyphaseOutputRatio(double x, int32_t* outputRate);

// Linear interpolation by a ratio (output frames per input frame), carried across blocks.
struct LinearInterpolatorState {
    double li_OutTime = 0.0, li_InTime = 0.0;
    float li_Current[2] = {0, 0}, li_Previous[2] = {0, 0};
};
// frames input frames into out (appended); the frames made. A ratio of 0 or exactly 1 makes
// nothing (the caller passes the block through).
int32_t InterpolateFloatBlock(int32_t frames, const float* in, std::vector<float>* out, int32_t channels, double ratio,
                              LinearInterpolatorState* state);

// The Standard stretch by s (output / input duration) of a stream whose length is known.
// Beats the tracker finds in the stream (the tempo analysis's threshold) are not smeared: the
// segment that would run over one ends 250 frames before it (at 44.1 kHz), and the next plays
// the beat at its stretched position (within 2 ms, the crossfade's alignment) with the source
// straight through it; later segments keep the grid from there and never start before it.
class OfflineStretch {
public:
    // Beats moved onto their stretched positions (the default); off for streams already cut at
    // their beats (the slicing modes). Takes effect at the next Init.
    void SetCutCorrection(bool on) { correct_ = on; }
    // Beats placed on their stretched positions, and beats found that could not be (too close
    // to the one before or to the stream's end).
    int32_t Corrections() const { return corrections_; }
    int32_t MissedBeats() const { return missed_; }
    // inputFrames: the whole stream; crossfade: samples at 44.1 kHz (under 200: 900); block:
    // the largest Push. Output frames a Push of `block` frames may append: MaxPush().
    bool Init(int32_t channels, int32_t rate, double s, int32_t crossfade, int64_t inputFrames, int32_t block);
    void Push(const float* frames, int32_t count, std::vector<float>* out);
    // Room for every later Init of a factor up to `widest` (the channels, rate, crossfade and
    // block the same), so that those allocate nothing.
    void Reserve(int32_t channels, int32_t rate, double widest, int32_t crossfade, int32_t block);
    // The rest, up to trunc(inputFrames x s) frames in all.
    void Finish(std::vector<float>* out);
    int32_t MaxPush() const { return maxPush_; }
    int32_t CrossfadeFrames() const { return c_; }
    // The MaxPush() an Init with these values gives, without making anything.
    static int32_t MaxPushOf(int32_t rate, double s, int32_t crossfade, int32_t block, bool correct = true);

private:
    struct Geometry;
    static Geometry GeometryOf(int32_t rate, double s, int32_t crossfade, int32_t block, bool correct);
    void PlaceSegments(bool final, std::vector<float>* out);
    // The last output frames, from os on; false once the output is complete.
    bool PlaceTail(int64_t os, int64_t continuation, std::vector<float>* out);
    void TakeBeats();
    // Whether the segment of beat m may start at output o (its source held, its length within
    // the buffers, a normal segment after it inside the stream).
    bool BeatSegmentFits(int64_t m, int64_t o) const;
    void AnchorAtBeat(int64_t j, int64_t m);
    int64_t OutStart(int64_t j) const;
    int64_t SourceIdeal(int64_t j) const;
    int64_t BestStart(int64_t ideal, int64_t continuation, int64_t lo, int64_t hi) const;
    const float* Frame(int64_t frame) const;
    void Add(int64_t srcStart, int64_t outStart, int64_t length, bool fadeIn, bool fadeOut);
    void Emit(int64_t upTo, std::vector<float>* out);
    void Compact(int64_t keepFrom);

    int32_t ch_ = 2, c_ = 900, maxPush_ = 0;
    double s_ = 1.0, hop_ = 0.0, advance_ = 0.0;
    int64_t total_ = 0, outTotal_ = 0, keepBack_ = 0;
    bool pass_ = false;
    // Source frames [srcBase_, srcBase_ + srcHave_) and the output being overlap-added from
    // accBase_ on; emitted_ output frames went out.
    std::vector<float> src_, acc_;
    int64_t srcBase_ = 0, srcHave_ = 0, accBase_ = 0, emitted_ = 0;
    int64_t next_ = 0, prevStart_ = 0, prevOut_ = 0, prevLength_ = 0, placed_ = 0;
    bool done_ = false;
    // The grid: segment j starts at output outA_ + (j - jA_) advance_, ideally at source
    // srcA_ + (j - jA_) hop_; it is anchored anew at every beat placed.
    int64_t jA_ = 0, srcA_ = 0, outA_ = 0;
    // The cut correction: the tracker, the beats found ahead (a ring), the beat whose segment
    // comes next and its output start, the source no later segment starts before, the tail's
    // next output start (-1 before the tail).
    bool correct_ = true;
    BeatTracker tracker_;
    static constexpr int32_t kBeatRing = 100;
    int64_t beats_[kBeatRing] = {};
    int32_t beatFirst_ = 0, beatCount_ = 0;
    int64_t lastBeat_ = -1;
    bool beatPending_ = false;
    int64_t beatAt_ = 0, beatOut_ = 0, floor_ = 0, tailOut_ = -1;
    int64_t pre_ = 250, tolerance_ = 88, lookahead_ = 0, beatSegment_ = 0;
    int32_t corrections_ = 0, missed_ = 0;
};

// The pitch change after the stretch: the stream resampled by ratio r.
class PitchOutputStage {
public:
    // switchValue kStretchAntiAlias: the polyphase resampler (r as SetupPolyphaseOutputRatio
    // gives it), else linear interpolation. Ratio 1: the stream passes unchanged.
    bool Init(int32_t channels, double r, int32_t switchValue, int32_t block);
    void Convert(const float* frames, int32_t count, std::vector<float>* out);
    void Flush(std::vector<float>* out);
    double Ratio() const { return r_; }

private:
    int32_t ch_ = 2;
    double r_ = 1.0;
    bool polyphase_ = false, pass_ = true;
    PolyphaseStream poly_;
    LinearInterpolatorState linear_{};
};
