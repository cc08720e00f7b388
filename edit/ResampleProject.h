#pragma once
// New wave projects at another sample rate: a source project's marked range resampled into a
// new project (file-backed or RAM, with or without its window) by the polyphase resampler of
// the chosen taps, or by the fast routines (linear interpolation, or a short sinc filter) for
// the two fastest qualities; ranges and markers come along, time-scaled by the ratio.
//
// thread: ui (makes projects, shows progress). Not real-time safe. Failures: null; a
// cancelled conversion (Escape, ContinueProcessing cleared) leaves no project and no file
// behind; the source is never changed.
#include <cstdint>

struct ProjektInfo;

// The qualities of the sample-rate change: 1 "Standard (fast)", 2 "High", 3 "Very high",
// 4 "Ultra high 1", 5 "Ultra high 2".
constexpr int32_t kResampleQualityFast = 1, kResampleQualityHigh = 2, kResampleQualityVeryHigh = 3,
                  kResampleQualityUltra1 = 4, kResampleQualityUltra2 = 5;
// The taps per phase of a quality (3..5), or the sinc length of the fast routines (1: 0, 2: 32).
int32_t ResampleQualityTaps(int32_t quality);
// Whether L and M of the rate pair stay within the polyphase resampler's phases (else only the
// two fast qualities serve it).
bool ResampleGridFitsPolyphase(int32_t oldRate, int32_t newRate);
// The rates a change accepts.
constexpr int32_t kResampleMinRate = 1000, kResampleMaxRate = 192000;

// Where the new project goes: name (with its extension, ".HDP" or ".RAP") and folder.
struct ResampleTarget {
    const char* rt_Name = nullptr;
    const char* rt_Folder = nullptr;
    int32_t rt_OpenWindow = 1;  // 0: made without a window
};

// The marked range of pi at newRate through the polyphase resampler of `taps`. Null when the
// rate is the project's own, the pair is beyond the resampler's grid, or it failed.
ProjektInfo* ResampleProjectPolyphase(ProjektInfo* pi, int32_t newRate, int32_t taps, const ResampleTarget& target);
// The marked range of pi scaled in length by x (new rate = rate x x unless secondStage, which
// keeps the rate): quality value n > 0 a sinc of n + 1 taps, 0 linear interpolation (float
// tracks always filtered).
ProjektInfo* ResampleProjectFast(ProjektInfo* pi, double x, int32_t secondStage, int32_t n,
                                 const ResampleTarget& target);
// The range [start, end) of pi at newRate (clamped to the accepted rates) and quality (1..5);
// the marked range is as before afterwards.
ProjektInfo* ResampleProjectToRate(ProjektInfo* pi, int32_t start, int32_t end, int32_t newRate, int32_t quality,
                                   const ResampleTarget& target);

// The resampling test dialog's processing ("DSP 4"): the whole wave project into a new one
// named `name` by algorithm 0 (resampling: the rate x factor), 1 (resampling at the source's
// rate), 3 (time stretching by the overlap-add stretch of the block size selector 1..5) or 2
// (pitch shifting: stretched, then a second project "PITCHSHF" resampled back to the source's
// length, the first one's rate x factor). Null when it failed or was cancelled.
ProjektInfo* ProcessProjectDsp4(ProjektInfo* pi, double factor, const char* name, int32_t algorithm, int32_t selector,
                                int32_t openWindow);

// The length of the marked range; for a VIP the selected object's (0 without one).
int64_t GetProcessRangeLength(ProjektInfo* pi);
// The project's rate; for a VIP the rate of the selected object's source.
int32_t GetProcessSampleRate(ProjektInfo* pi);
