#pragma once
// The range pass of the spectral effects (FFT filter, noise reduction, dehisser): a processor
// of the offline effect runs (edit/EffectProcess.h) that feeds each pass through a WOLA filter
// bank shaped by the effect's frame rule. Each pass first feeds the samples before the range
// (the pre-roll) so the filter has settled, drops the bank's latency and reads the samples
// after the range from the track until every sample of the range is written.
//
// An effect gives its geometry, its rule and the rule's set-up; the bank runs at the scale
// the rule expects (the 16-bit scale of the noise rules, or the blocks' own full scale 1.0).
//
// thread: ui (the offline run).
#include <cstdint>
#include <vector>

#include "DSP/fftfilter/SpectralFilterEngine.h"
#include "edit/EffectProcess.h"

struct SampleInfo;

class SpectralRangeProcessor : public EffectProcessor {
public:
    int64_t Prepare(const EffectRunInfo& info) final;
    void BeginPass(int32_t pass, int32_t track, int32_t firstChannel) final;
    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) final;
    int32_t Flush(float* out, int32_t capacity) final;

protected:
    // module names the sample pointers; memoryMessage is shown when the rule or the bank
    // cannot be made; the bank sees the blocks' values times bankScale.
    SpectralRangeProcessor(const char* module, const char* memoryMessage, float bankScale);

    // The run's geometry; false refuses the run (any message is the effect's own).
    virtual bool PlanRun(const EffectRunInfo& info, WolaGeometry* geo) = 0;
    // The rule's memory for FFT size n; false refuses the run with the memory message.
    virtual bool MakeRule(int32_t n) = 0;
    // The rule's settings, once the bank has started.
    virtual void ArmRule(const EffectRunInfo& info) = 0;
    // A pass starts, before its pre-roll (the project's track and the first channel it carries).
    virtual void BeginRulePass(int32_t /*track*/, int32_t /*firstChannel*/) {}
    virtual SpectralFrameRule& Rule() = 0;

    const EffectRunInfo& Info() const { return info_; }
    const WolaGeometry& Geometry() const { return geo_; }
    // The pass's track (null past the project's tracks).
    SampleInfo* PassTrack() const { return si_; }

private:
    int32_t Emit(int32_t frames, float* out);
    // Frames of the pass's channels from the track into scratch_, silence outside the track.
    void ReadFrames(int64_t at, int32_t n);

    const char* module_;
    const char* memoryMessage_;
    float scale_;
    EffectRunInfo info_{};
    WolaGeometry geo_{};
    WolaFilterBank bank_;
    std::vector<float> scratch_, bankOut_;
    SampleInfo* si_ = nullptr;
    int32_t channel_ = 0;
    int64_t drop_ = 0, produced_ = 0, post_ = 0;
};
