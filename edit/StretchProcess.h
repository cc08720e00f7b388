#pragma once
// The processing behind effect numbers 15 to 17 (the resampling dialog): the marked range
// resampled (speed and pitch together), pitch-shifted or time-stretched as the program-wide
// StretchParams say, its length changed by the factor (time stretching, resampling) through the
// effect processing's result project, with one undo step.
//
// thread: ui. Not real-time safe (Prepare and BeginPass allocate; Process does not).
#include <cstdint>

#include "DSP/stretch/BeatTracker.h"
#include "DSP/stretch/OfflineStretch.h"
#include "edit/EffectProcess.h"

// The dialog's settings, for the whole program run.
StretchParams& GlobalStretchParams();
// The length factor and pitch ratio the settings give: resampling f = factor with the pitch
// following it; pitch shifting f = 1; time stretching f = factor; r = 2^(-pitch/12).
void StretchFactorsOf(const StretchParams& p, double* lengthFactor, double* pitchRatio);

struct ProjektInfo;
// The tempo of the frames [start, end) of a wave project's first track (the beat tracker with
// the tempo analysis's threshold, at the project's rate).
TempoEstimate DetectRangeTempo(ProjektInfo* pi, int32_t start, int32_t end);

class StretchEffectProcessor : public EffectProcessor {
public:
    explicit StretchEffectProcessor(const StretchParams& params) : params_(params) {}
    int64_t Prepare(const EffectRunInfo& info) override;
    void BeginPass(int32_t pass, int32_t track, int32_t firstChannel) override;
    int32_t MaxBlockOutput(int32_t frames) override;
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override;
    int32_t Flush(float* out, int32_t capacity) override;

private:
    bool Start();
    int32_t Take(float* out, int32_t capacity);

    StretchParams params_;
    EffectRunInfo info_{};
    double f_ = 1.0, r_ = 1.0;
    int64_t result_ = 0, given_ = 0;
    bool flushed_ = false;
    OfflineStretch stretch_;
    PitchOutputStage stage_;
    std::vector<float> mid_, pending_;
};
