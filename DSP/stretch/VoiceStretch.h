#pragma once
// The monophonic-voice stretch of one stream of interleaved float frames: pitch-synchronous
// overlap-add. A pitch-mark tracker follows the period of the first channel and writes one
// mark per period (positions kept to the fraction of a frame); the synthesis places grains of
// two periods, centred on the marks and faded in and out with raised cosines, at a new spacing.
// The spacing sets the pitch, the choice of marks the duration; each grain is resampled by the
// pitch ratio (formants follow the pitch) or by the formant factor (1: formants kept). Up to
// three more voices sing the chord's intervals over the source pitch (harmonies).
//
// Unvoiced and silent stretches carry marks at a fixed spacing with confidence 0: their grains
// keep the source spacing whatever the pitch, and the timing holds through a pause. A run of
// time factor f makes exactly trunc(input x f) frames; the pitch change is made here, so no
// output stage follows.
//
// thread: any, one thread per object at a time. Init allocates everything the first time;
// a later Init with the same channels, rate, block and voices, Push and Finish allocate
// nothing as long as the caller's output vector has MaxPush() frames of room per call.
// Failures: Init gives false for a factor or ratio that is not positive or a chord out of 0..8.
#include <cstdint>
#include <vector>

struct PitchMark {
    double pm_Position = 0.0;  // source frame
    float pm_Confidence = 0.0f;
    float pm_Voiced = 0.0f;    // 0 or 1
};

// The chord table: voices (1, 3 or 4) and the semitones up of voice i (voice 0: 0).
int32_t ChordVoiceCount(int32_t chord);
int32_t ChordInterval(int32_t chord, int32_t voice);

// One mark per period of a stream, step by step.
class PitchMarkTracker {
public:
    void Init(int32_t rate);
    // Frames beyond a mark that Step reads.
    int32_t Lookahead() const { return lookahead_; }
    int32_t LongestSpacing() const { return maxLag_; }
    // The mark at the frame `from` points to (stride floats a frame, the first analysed, at
    // least Lookahead() frames readable): its confidence and voicing; the spacing to the next.
    double Step(const float* from, int32_t stride, PitchMark* mark);

private:
    double Correlation(const float* x, int32_t stride, int32_t lag, int32_t window, int32_t step) const;
    // The lag within half a frame of `lag` that correlates best, the lagged signal
    // interpolated (a parabola through the integer lags misses the cusp a sharp wave gives).
    double Refine(const float* x, int32_t stride, int32_t lag, int32_t window) const;

    int32_t minLag_ = 36, maxLag_ = 800, unvoiced_ = 200, lookahead_ = 0;
    double period_ = 0.0;
    bool locked_ = false;
    float confidence_ = 0.0f;
    std::vector<double> coarse_;
};

// The marks of a whole mono stream (marks from frame 0 on, up to its end).
void FindPitchMarks(const float* mono, int64_t frames, int32_t rate, std::vector<PitchMark>* marks);

struct VoiceSettings {
    double vs_TimeFactor = 1.0;     // output duration / input duration
    double vs_PitchRatio = 1.0;     // the main voice: 2^(-semitones / 12)
    double vs_FormantFactor = 1.0;  // 2^(-formant semitones / 12)
    bool vs_ResampleGrains = false; // grains resampled by the pitch ratio, not the formant factor
    int32_t vs_Chord = 0;           // 0..8
    // Pitch correction: semitones up, its points spread evenly over the first vs_CurveSpan
    // source frames (0 outside). The main voice follows it instead of vs_PitchRatio, the
    // harmonies sing their intervals over it; grains of both are resampled by their ratio with
    // vs_ResampleGrains, else not at all. Values are held to -36..24.
    std::vector<float> vs_PitchCurve;
    int64_t vs_CurveSpan = 0;
    // Voiced periods of a fixed 300 Hz times the voice's ratio, whatever the source sings
    // (unvoiced stretches keep their own spacing).
    bool vs_FixedPeriod = false;
};

// The curve read at a source frame: linear between its points, 0 outside its span.
double InterpolatePitchCurve(const std::vector<float>& curve, int64_t span, double position);

class VoiceStretch {
public:
    bool Init(int32_t channels, int32_t rate, const VoiceSettings& settings, int64_t inputFrames, int32_t block);
    void Push(const float* frames, int32_t count, std::vector<float>* out);
    void Finish(std::vector<float>* out);
    int32_t MaxPush() const { return maxPush_; }
    // The gain of every voice in the mix.
    double VoiceGain() const { return gain_; }

private:
    struct Voice {
        double source = 0.0, output = 0.0, ratio = 1.0, resample = 1.0;
        int64_t mark = 0;
        int32_t interval = 0;  // semitones over the curve (harmonies)
    };
    // The period ratio at a source frame and the factor its grain is resampled by.
    void VoiceRatio(const Voice& v, double position, double* ratio, double* resample) const;
    void Take(const float* frames, int32_t count, std::vector<float>* out);
    void Track();
    void Synthesize(std::vector<float>* out);
    // 0 when the voice's grain was placed, 1 when it waits for marks.
    int32_t StepVoice(Voice& v, std::vector<float>* out);
    void Grain(int32_t voice, double centre, double left, double right, double at, double k);
    void Emit(int64_t upTo, std::vector<float>* out);
    int64_t SafeOutput() const;
    void Compact();
    double MarkAt(int64_t i) const { return marks_[size_t(i - markBase_)].pm_Position; }

    int32_t ch_ = 2, rate_ = 44100, block_ = 0, maxPush_ = 0, voiceCount_ = 1;
    double f_ = 1.0, gain_ = 1.0, reach_ = 0.0, fixedPeriod_ = 0.0;
    std::vector<float> curve_;
    int64_t curveSpan_ = 0;
    bool resampleGrains_ = false;
    int64_t total_ = 0, outTotal_ = 0;
    PitchMarkTracker tracker_;
    // Source frames [srcBase_, srcBase_ + srcHave_); the next mark the tracker places.
    std::vector<float> src_, zeros_;
    int64_t srcBase_ = 0, srcHave_ = 0;
    double nextMark_ = 0.0;
    // Marks from index markBase_ on.
    std::vector<PitchMark> marks_;
    int64_t markBase_ = 0;
    Voice voices_[4];
    // Per voice the output being overlap-added from accBase_ on and its summed window weight.
    std::vector<float> acc_, weight_;
    int64_t accFrames_ = 0, accBase_ = 0, emitted_ = 0;
};
