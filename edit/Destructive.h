#pragma once
// Operations that rewrite a wave project's sample data in place: fade, double or halve the
// amplitude, invert the phase, reverse, first difference, halve or double the sample data
// with the rate, and the digital filters; and the averaging and mixing services. Each range
// command records one wave undo step first (type 1) and stops before any change when the user
// aborts the copy; an Escape during the processing stops at the next page with the undo step
// in place. Positions are frames; the workers take sample values (frames x channels).
//
// thread: ui. Not real-time safe.
#include <atomic>
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// Undo operation numbers; the effects normalise and remove DC offset use their effect numbers.
enum : int32_t { kOpFade = 49, kOpAmplitude = 50, kOpInvert = 11, kOpReverse = 47, kOpDifference = 59,
                 kOpHalveData = 52, kOpDoubleData = 53, kOpFilter = 60, kOpNormalize = 1, kOpRemoveDc = 8 };

// Fade levels as fixed point (100 % = 134217700, just below 2^27) and the curve -100..100.
constexpr int64_t kFadeUnit = 1342177;
struct FadeParams {
    int64_t fp_Start;
    int64_t fp_End;
    int32_t fp_Curve;
};
// Levels in percent (0..200) and curve (-100..100), clamped; the curve is negated when the end
// lies below the start, so that a fade-out mirrors a fade-in of the same curve.
FadeParams MakeFadeParams(int32_t startPercent, int32_t endPercent, int32_t curve);

// Active-filter bits and the filter settings.
enum : int32_t { kPassLow = 1, kPassBand = 2, kPassHigh = 4 };
struct FilterParams {
    double fl_BandCenter;
    double fl_BandWidth;
    double fl_Low;
    double fl_High;
    int32_t fl_Active;
};

// The range commands work on the marked range, the whole project when it is empty. 1 done,
// 0 refused or aborted before any change.
int32_t FadeWaveRange(ProjektInfo* pi, const FadeParams& fade);
// step +1 doubles, -1 halves. On a VIP's wave view the objects of its first track are split at
// the range borders and those inside take the factor in their volume (one "Effect" undo copy).
int32_t ChangeAmplitude(ProjektInfo* pi, int32_t step);
// The objects of the VIP's first track split at start and end; those inside [start, end) get
// their volume times factor (at most 0x7FFF0000). 1, or 0 for no track or an empty range.
int32_t ScaleObjectVolumesInRange(ProjektInfo* vip, int32_t start, int32_t end, double factor);
// channels 3 both, 1 left, 2 right.
int32_t InvertPhase(ProjektInfo* pi, int32_t channels);
int32_t ReverseRange(ProjektInfo* pi);
// Needs a marked range ("No range marked" otherwise); per channel, 16-bit and float tracks.
int32_t DifferentiateRange(ProjektInfo* pi);
// Needs a marked range. Band-pass, then low-pass, then high-pass, each channel on its own.
int32_t FilterWaveRange(ProjektInfo* pi, const FilterParams& filter);
// The whole project; the rate halves or doubles with it, ranges and markers follow.
int32_t HalveWaveSampleData(ProjektInfo* pi);
// Refused with message 21258 while a VIP plays the project.
int32_t DoubleWaveSampleData(ProjektInfo* pi);

// Per-track workers over values [first, first + count). 1, or 0 when stopped or no cursor.
int32_t FadeTrack(SampleInfo* si, int64_t first, int64_t count, const FadeParams& fade, int32_t track,
                  int32_t tracks);
int32_t AmplitudeTrack(SampleInfo* si, int64_t first, int64_t count, int32_t step);
// channelMask 3 every value; on stereo tracks 1 the left, 2 the right values only.
int32_t InvertTrack(SampleInfo* si, int64_t first, int64_t count, int32_t channelMask);
int32_t ReverseTrack(SampleInfo* si, int64_t first, int64_t count);
int32_t DifferenceTrack(SampleInfo* si, int64_t first, int64_t count);
// rate: the project's sample rate.
int32_t BandpassTrack(SampleInfo* si, int64_t first, int64_t count, double rate, double center, double width);
// One pole each, unity gain in the pass band, -3 dB at the frequency.
int32_t LowpassTrack(SampleInfo* si, int64_t first, int64_t count, double rate, double frequency);
int32_t HighpassTrack(SampleInfo* si, int64_t first, int64_t count, double rate, double frequency);

// The target becomes the mean of source and target over the values (its overview too).
void AverageTrackIntoTrack(SampleInfo* source, SampleInfo* target, int64_t first, int64_t count);
// Adds the source values to the target's, clamped by the target's format. Nothing when either
// is empty.
void MixSampleInto(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart,
                   int64_t count);

// The target fades out while the source fades in over the values, linearly by frame, so the
// last frame is the source's. Nothing when either is empty.
void CrossfadeSampleInto(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart,
                         int64_t count);

// Multiplies every value of [first, first + count) by gain, integer formats rounded to the
// nearest value and clamped; channelMask as InvertTrack. The destructive half of normalising.
int32_t GainTrack(SampleInfo* si, int64_t first, int64_t count, double gain, int32_t channelMask);

// ---- DC offset ----

// What a DC measurement shares between its worker and the dialog watching it: atomics only.
struct DcMeasurement {
    std::atomic<double> dc_Left{0};
    std::atomic<double> dc_Right{0};
    std::atomic<int64_t> dc_Count{0};   // values read so far
    std::atomic<int32_t> dc_Run{1};     // cleared to stop the worker at its next value
    std::atomic<int32_t> dc_Done{0};
};
// The mean of every stride-th value of [startIndex, endIndex) in the 16-bit scale; every value
// read counts in m->dc_Count. thread: any (the track's
// cursor is its own); not real-time safe. Stops early when dc_Run is 0.
double MeasureDcOffset(SampleInfo* si, int64_t startIndex, int64_t endIndex, int32_t stride, DcMeasurement* m);
// Measures frames [start, end) of every track: a mono track 0 gives the left offset, later mono
// tracks the right one; a stereo track both. Sets dc_Done at the end.
void MeasureProjectDcOffset(ProjektInfo* pi, int64_t start, int64_t end, DcMeasurement* m);
// Removes the offsets (16-bit scale) from frames [start, end): each channel its own when
// separately, else both their mean; only an offset whose level 20 log10(|o| / 32767) lies above
// thresholdDb is removed. One wave undo step. 1 done (also when nothing lay above the
// threshold), 0 aborted.
int32_t RemoveDcOffsetRange(ProjektInfo* pi, int64_t start, int64_t end, double left, double right,
                            double thresholdDb, int32_t separately);
