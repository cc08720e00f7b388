/*
 * Feeds a range of a track through a WOLA filter bank in blocks and lines the late output up with
 * the range again. Prepare sets up rule, bank and buffers once per run; BeginPass restarts the
 * bank and runs it up to the range start. Process then takes the range's blocks, and Flush reads
 * on behind the range until the delayed rest is out. Both leave through Emit, and drop_, produced_
 * and post_ carry the pass from call to call.
 */
#include "ui/spectral/SpectralRangePass.h"

#include <algorithm>
#include <cstring>

#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "ui/spectral/SpectralSource.h"

namespace {
constexpr float kSixteenBit = 32768.0f;
}  // namespace

SpectralRangeProcessor::SpectralRangeProcessor(const char* module, const char* memoryMessage, float bankScale)
    : module_(module), memoryMessage_(memoryMessage), scale_(bankScale) {}

int64_t SpectralRangeProcessor::Prepare(const EffectRunInfo& info) {
    info_ = info;
    if (!PlanRun(info, &geo_)) return -1;
    if (!MakeRule(geo_.n) || !bank_.Start(geo_, info.channels)) {
        ShowMessage(memoryMessage_, kMbOk);
        return -1;
    }
    ArmRule(info);
    // Room for kEffectBlockFrames frames of two channels; blocks must not be larger than that.
    scratch_.assign(size_t(kEffectBlockFrames) * 2, 0.0f);
    bankOut_.assign(scratch_.size(), 0.0f);
    return info.end - info.start;
}

void SpectralRangeProcessor::BeginPass(int32_t, int32_t track, int32_t firstChannel) {
    bank_.Restart();
    si_ = TrackAt(info_.project, track);
    channel_ = firstChannel;
    BeginRulePass(track, firstChannel);
    produced_ = 0;
    // The samples before the range settle the filter; what they give is dropped.
    const int64_t preRoll = WolaPreRoll(geo_, info_.start);
    // The pre-roll's output never reaches Emit, yet the bank still lags: with a latency of 1000
    // and a range of 10000, Process delivers 9000 frames and Flush the last 1000.
    drop_ = bank_.Latency();
    for (int64_t at = info_.start - preRoll; at < info_.start;) {
        const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, info_.start - at));
        ReadFrames(at, n);
        bank_.Process(scratch_.data(), bankOut_.data(), n, Rule());
        at += n;
    }
    post_ = info_.end;
}

int32_t SpectralRangeProcessor::Process(const float* in, int32_t frames, float* out, int32_t capacity) {
    frames = std::min(frames, capacity);
    if (scale_ == 1.0f) {
        bank_.Process(in, bankOut_.data(), frames, Rule());
    } else {
        const size_t count = size_t(frames) * size_t(info_.channels);
        for (size_t i = 0; i < count; ++i) scratch_[i] = in[i] * scale_;
        bank_.Process(scratch_.data(), bankOut_.data(), frames, Rule());
    }
    return Emit(frames, out);
}

int32_t SpectralRangeProcessor::Flush(float* out, int32_t capacity) {
    const int64_t wanted = (info_.end - info_.start) - produced_;
    if (wanted <= 0) return 0;
    // Frames still to be dropped have to be fed as well. A range of 300 with latency 1000 leaves
    // 700 to drop after Process, so up to 1000 are read to gain 300.
    const int32_t n = int32_t(std::min<int64_t>({int64_t(capacity), int64_t(kEffectBlockFrames), wanted + drop_}));
    ReadFrames(post_, n);
    post_ += n;
    bank_.Process(scratch_.data(), bankOut_.data(), n, Rule());
    return Emit(n, out);
}

// Takes the remaining latency off the front of the block, which may use it up and yield 0 frames,
// and returns the rest at the blocks' own scale.
int32_t SpectralRangeProcessor::Emit(int32_t frames, float* out) {
    const int32_t ch = info_.channels;
    const int32_t skip = int32_t(std::min<int64_t>(drop_, frames));
    drop_ -= skip;
    const int32_t n = frames - skip;
    const float* from = bankOut_.data() + size_t(skip) * size_t(ch);
    const size_t count = size_t(n) * size_t(ch);
    if (scale_ == 1.0f) {
        std::memcpy(out, from, sizeof(float) * count);
    } else {
        const float back = 1.0f / scale_;
        for (size_t i = 0; i < count; ++i) out[i] = from[i] * back;
    }
    produced_ += n;
    return n;
}

void SpectralRangeProcessor::ReadFrames(int64_t at, int32_t n) {
    spectralsrc::ReadPassFrames(si_, channel_, info_.channels, at, n, scratch_.data(), module_);
    if (scale_ == kSixteenBit) return;
    // Both scales are powers of two for every sample format: the change is exact.
    const float to = scale_ / kSixteenBit;
    const size_t count = size_t(n) * size_t(info_.channels);
    for (size_t i = 0; i < count; ++i) scratch_[i] *= to;
}
