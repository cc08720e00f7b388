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
#include "DSP/stretch/SliceStretch.h"
#include "DSP/stretch/SmoothStretch.h"
#include "DSP/stretch/VoiceStretch.h"
#include "edit/EffectProcess.h"

// The dialog's settings, for the whole program run.
StretchParams& GlobalStretchParams();
// The length factor and pitch ratio the settings give: resampling f = factor with the pitch
// following it; pitch shifting f = 1; time stretching f = factor; r = 2^(-pitch/12).
void StretchFactorsOf(const StretchParams& p, double* lengthFactor, double* pitchRatio);

struct ProjektInfo;
// The tempo of the frames [start, end) of a wave project's first track (the beat tracker with
// the tempo analysis's threshold, at the project's rate), followed over the range.
TempoCourse DetectRangeTempo(ProjektInfo* pi, int32_t start, int32_t end);
// The cuts of the beat-marker algorithms: the project's "Beat" markers inside (start, end),
// relative to start, each moved back to the start of its attack on the first track unless
// refine is false; sorted.
std::vector<int64_t> RangeBeatCuts(ProjektInfo* pi, int32_t start, int32_t end, bool refine);

// Whether the mode can run on [start, end]: the beat-marker modes need the range's "Beat"
// markers, the largest distance between them (the first from start) at most 400,000 frames.
// 0 after message 36 (none) or 37 (too far apart) when show; 1 for the other modes.
int32_t CheckSlicingMarkers(ProjektInfo* pi, int32_t start, int32_t end, int32_t mode, bool show);

// "Find Beat Markers": the "Beat" markers of [start, end] replaced by one at each end and one at
// each beat the tracker finds at the threshold (0..100). Other markers stay. The beats found.
int32_t FindRangeBeatMarkers(ProjektInfo* pi, int32_t start, int32_t end, float threshold);
// The "Beat" markers of [start, end] as whole records, to put back after a detection.
struct PlayListEntry;
class SavedBeatMarkers {
public:
    SavedBeatMarkers() = default;
    SavedBeatMarkers(const SavedBeatMarkers&) = delete;
    SavedBeatMarkers& operator=(const SavedBeatMarkers&) = delete;
    ~SavedBeatMarkers();
    void Save(ProjektInfo* pi, int32_t start, int32_t end);
    // The range's "Beat" markers deleted, the saved ones back.
    void Restore();

private:
    void Clear();
    ProjektInfo* pi_ = nullptr;
    int32_t start_ = 0, end_ = 0;
    std::vector<PlayListEntry*> saved_;
};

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
    // The algorithm of the settings' mode (Standard for resampling).
    void StretchPush(const float* in, int32_t frames, std::vector<float>* out);
    void StretchFinish(std::vector<float>* out);
    int32_t StretchMaxPush() const;

    StretchParams params_;
    EffectRunInfo info_{};
    double f_ = 1.0, r_ = 1.0;
    int64_t result_ = 0, given_ = 0;
    bool flushed_ = false;
    int32_t algorithm_ = kStretchModeStandard;
    std::vector<int64_t> cuts_;
    OfflineStretch stretch_;
    SmoothStretch smooth_;
    SliceStretch slice_;
    VoiceStretch voice_;
    PitchOutputStage stage_;
    std::vector<float> mid_, pending_;
};
