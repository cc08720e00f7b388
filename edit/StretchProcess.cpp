#include "edit/StretchProcess.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/VPointer.h"

namespace {

StretchParams g_Params;

} // namespace

StretchParams& GlobalStretchParams() { return g_Params; }

void StretchFactorsOf(const StretchParams& p, double* lengthFactor, double* pitchRatio) {
    double f = 1.0, r = 1.0;
    switch (p.sp_Operation) {
        case kStretchOpPitch: r = PitchRatio(p.sp_Pitch); break;
        case kStretchOpTime:
            f = p.sp_Factor;
            r = PitchRatio(p.sp_Pitch);
            break;
        default:  // resampling: the speed carries the pitch
            f = p.sp_Factor;
            r = p.sp_Factor;
            break;
    }
    *lengthFactor = f;
    *pitchRatio = r;
}

TempoEstimate DetectRangeTempo(ProjektInfo* pi, int32_t start, int32_t end) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    if (!si || si->si_Size <= 0 || end <= start) return {};
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    const float scale = si->si_Bits == 32 ? 1.0f : si->si_Bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
    BeatTracker tracker;
    tracker.Reset(50, false);
    VPointer* vp = CreateSamplePointer(si, uint32_t(std::max(start, 0)) * uint32_t(ch), kVpRead, __FILE__, __LINE__, 0);
    if (!vp) return {};
    std::vector<float> block(size_t(kEffectBlockFrames) * size_t(ch));
    const int64_t last = std::min<int64_t>(end, si->si_Size / ch);
    for (int64_t at = start; at < last && ContinueProcessing; at += kEffectBlockFrames) {
        const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, last - at));
        ReadSamplesFwd(vp, block.data(), n * ch);
        for (int32_t i = 0; i < n * ch; ++i) block[size_t(i)] *= scale;
        tracker.Track(block.data(), n, ch);
    }
    FreeVPointer(vp, __FILE__, __LINE__);
    return EstimateTempo(tracker.Beats(), pi->pi_Rate);
}

int64_t StretchEffectProcessor::Prepare(const EffectRunInfo& info) {
    info_ = info;
    StretchFactorsOf(params_, &f_, &r_);
    if (!(f_ > 0.0) || !(r_ > 0.0)) return -1;
    result_ = int64_t(double(info.end - info.start) * f_);
    if (result_ <= 0 || !Start()) return -1;
    return result_;
}

bool StretchEffectProcessor::Start() {
    const int32_t ch = info_.channels == 1 ? 1 : 2;
    const int64_t frames = info_.end - info_.start;
    given_ = 0;
    flushed_ = false;
    // The stage's ratio may be nudged onto the resampler's grid; the stretch takes the rest.
    if (!stage_.Init(ch, r_, params_.sp_ResampleA, kEffectBlockFrames)) return false;
    const double s = params_.sp_Operation == kStretchOpResample ? 1.0 : f_ / stage_.Ratio();
    if (!stretch_.Init(ch, info_.rate, s, params_.sp_Crossfade, frames, kEffectBlockFrames)) return false;
    const size_t most = size_t(MaxBlockOutput(kEffectBlockFrames)) * size_t(ch);
    mid_.clear();
    mid_.reserve(size_t(stretch_.MaxPush()) * size_t(ch) + most);
    pending_.clear();
    pending_.reserve(4 * most);
    return true;
}

void StretchEffectProcessor::BeginPass(int32_t pass, int32_t, int32_t) {
    if (pass > 0) Start();
}

int32_t StretchEffectProcessor::MaxBlockOutput(int32_t frames) {
    const double grow = std::max(1.0, f_) * std::max(1.0, 1.0 / std::max(r_, 1e-3));
    return int32_t(double(frames) * grow * 1.25) + stretch_.MaxPush() + 8192;
}

int32_t StretchEffectProcessor::Take(float* out, int32_t capacity) {
    const int32_t ch = info_.channels == 1 ? 1 : 2;
    const int64_t have = int64_t(pending_.size()) / ch;
    const int32_t n = int32_t(std::clamp<int64_t>(std::min<int64_t>(have, result_ - given_), 0, capacity));
    if (n > 0) std::memcpy(out, pending_.data(), size_t(n) * size_t(ch) * sizeof(float));
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(have > n ? n * ch : have * ch));
    given_ += n;
    return n;
}

int32_t StretchEffectProcessor::Process(const float* in, int32_t frames, float* out, int32_t capacity) {
    mid_.clear();
    stretch_.Push(in, frames, &mid_);
    stage_.Convert(mid_.data(), int32_t(mid_.size() / size_t(info_.channels == 1 ? 1 : 2)), &pending_);
    return Take(out, capacity);
}

int32_t StretchEffectProcessor::Flush(float* out, int32_t capacity) {
    const int32_t ch = info_.channels == 1 ? 1 : 2;
    if (!flushed_) {
        flushed_ = true;
        mid_.clear();
        stretch_.Finish(&mid_);
        stage_.Convert(mid_.data(), int32_t(mid_.size() / size_t(ch)), &pending_);
        stage_.Flush(&pending_);
        // Whatever the stage's nudged ratio left short is silence to the exact length.
        const int64_t short_ = result_ - given_ - int64_t(pending_.size()) / ch;
        if (short_ > 0) pending_.insert(pending_.end(), size_t(short_) * size_t(ch), 0.0f);
    }
    return Take(out, capacity);
}
