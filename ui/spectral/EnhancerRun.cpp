/*
 * Runs the stereo enhancer over a range of a project, offline as an effect processor and live as a
 * looping preview. Both paths widen their frames to left/right pairs at 16-bit scale, pass them
 * through an enhancer whose output lags its input, and cancel that lag so the result lines up with
 * the source. Offline, Prepare comes first, then for a pass BeginPass, Process for the range and
 * Flush for the delayed tail. The preview keeps one shared state: Start fills it and marks it
 * ready, Fill renders buffers from it, Release closes it.
 */
#include "ui/spectral/EnhancerRun.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "DSP/room/StereoEnhancer.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/SpectralRun.h"
#include "ui/spectral/SpectralSource.h"

namespace {

constexpr const char* kModule = "STEREOENH";

using spectralsrc::Saturate;

// A block of `channels` interleaved frames as stereo (a mono frame on both sides).
void ToStereo(const float* in, int32_t n, int32_t channels, float scale, float* stereo) {
    for (int32_t f = 0; f < n; ++f) {
        const float l = in[size_t(f * channels)] * scale;
        stereo[2 * f] = l;
        stereo[2 * f + 1] = channels == 2 ? in[size_t(f * 2 + 1)] * scale : l;
    }
}

class EnhancerProcessor : public EffectProcessor {
public:
    ~EnhancerProcessor() override { FreeEnhancerStream(stream_); }

    int64_t Prepare(const EffectRunInfo& info) override {
        info_ = info;
        stream_ = NewEnhancerStream(info.rate);
        if (!stream_) {
            ShowMessage("Not enough memory for the stereo enhancer.", kMbOk);
            return -1;
        }
        delay_ = EnhancerStreamDelay(stream_);
        // The buffers must hold the whole lead-in of delay_ frames, which BeginPass reads in one
        // piece, even when that is longer than a normal block.
        const size_t frames = size_t(std::max(kEffectBlockFrames, delay_ + 1));
        read_.assign(frames * 2, 0.0f);
        stereo_.assign(frames * 2, 0.0f);
        out_.assign(frames * 2, 0.0f);
        return info.end - info.start;
    }

    bool NeedsBothChannels() override { return true; }

    void BeginPass(int32_t, int32_t track, int32_t firstChannel) override {
        ResetEnhancerStream(stream_);
        si_ = TrackAt(info_.project, track);
        channel_ = firstChannel;
        produced_ = 0;
        // The frames before the range settle the crossovers; what they give is dropped.
        if (delay_ > 0) {
            ReadFrames(info_.start - delay_, delay_);
            RunEnhancerStream(stream_, stereo_.data(), delay_, out_.data(), Mono());
        }
        // The stream still holds the lead-in, so the next delay_ output frames belong before the
        // range. With delay 100 and range 1000..5000, frames 900..999 go in here and come out
        // first during Process, where Emit discards them.
        drop_ = delay_;
        post_ = info_.end;
    }

    int32_t Process(const float* in, int32_t frames, float* out, int32_t capacity) override {
        frames = std::min({frames, capacity, int32_t(out_.size() / 2)});
        // Input arrives at ±1 full scale, while the stream works at 16-bit scale as ReadFrames
        // delivers it; Emit divides by 32768 again.
        ToStereo(in, frames, info_.channels, 32768.0f, stereo_.data());
        RunEnhancerStream(stream_, stereo_.data(), frames, out_.data(), Mono());
        return Emit(frames, out);
    }

    // Pushes the last delayed frames out by feeding source from behind the range end, and returns
    // 0 once the full length has been produced.
    int32_t Flush(float* out, int32_t capacity) override {
        const int64_t wanted = (info_.end - info_.start) - produced_;
        if (wanted <= 0) return 0;
        // drop_ counts too, because a range shorter than the delay leaves lead-in to discard. With
        // delay 100 and 40 frames, Process drops 40 and gives none, so 60 + 40 frames are fed here
        // to get 40.
        const int32_t n = int32_t(std::min<int64_t>({int64_t(capacity), int64_t(out_.size() / 2), wanted + drop_}));
        ReadFrames(post_, n);
        post_ += n;
        RunEnhancerStream(stream_, stereo_.data(), n, out_.data(), Mono());
        return Emit(n, out);
    }

private:
    int32_t Mono() const { return info_.channels == 1 ? 1 : 0; }

    void ReadFrames(int64_t at, int32_t n) {
        spectralsrc::ReadPassFrames(si_, channel_, info_.channels, at, n, read_.data(), kModule);
        ToStereo(read_.data(), n, info_.channels, 1.0f, stereo_.data());
    }

    // Discards what is left of the lead-in, then caps the rest so that a pass never yields more
    // than the range length. Mono takes the left side of the pair.
    int32_t Emit(int32_t frames, float* out) {
        const int32_t ch = info_.channels;
        const int32_t skip = int32_t(std::min<int64_t>(drop_, frames));
        drop_ -= skip;
        const int32_t n = int32_t(std::min<int64_t>(frames - skip, (info_.end - info_.start) - produced_));
        const float* from = out_.data() + 2 * size_t(skip);
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k) out[size_t(f * ch + k)] = from[2 * f + k] * (1.0f / 32768.0f);
        produced_ += n;
        return n;
    }

    EffectRunInfo info_{};
    EnhancerStream* stream_ = nullptr;
    std::vector<float> read_, stereo_, out_;
    SampleInfo* si_ = nullptr;
    int32_t channel_ = 0, delay_ = 0;
    int64_t drop_ = 0, produced_ = 0, post_ = 0;
};

// ---- real-time preview ----

struct EnhancerPreview : spectralsrc::LoopingRange {
    static constexpr int32_t kChunk = 1024;
    std::vector<float> stereo, processed;
    int32_t outPos = 0;
    std::atomic<int32_t> ready{0};

    void Release() {
        // Cleared before the range closes, so a fill that begins afterwards writes silence instead
        // of reading a closed source.
        ready = 0;
        CloseRange(kModule);
    }
    // Maps a position on either side of the range back into the loop. The remainder of a negative
    // number is negative in C++, hence the correction: in 1000..5000, position 900 gives -100,
    // then 3900, so 4900. The minimum length of 1 avoids dividing by zero.
    int32_t Wrap(int64_t at) const {
        const int64_t length = std::max(end - start, 1);
        int64_t k = (at - start) % length;
        if (k < 0) k += length;
        return int32_t(start + k);
    }
    // n frames of the range from pos through the latched design into `processed`.
    void Feed(int32_t n) {
        ReadLooping(n);
        ToStereo(in.data(), n, channels, 1.0f, stereo.data());
        EnhancePreviewPiece(stereo.data(), n, processed.data(), channels == 1 ? 1 : 0);
    }
};

EnhancerPreview& Preview() {
    static EnhancerPreview p;
    return p;
}

}  // namespace

EffectProcessor* MakeStereoEnhancerProcessor() { return new EnhancerProcessor(); }

int32_t StartStereoEnhancerPreview(ProjektInfo* pi) {
    EnhancerPreview& p = Preview();
    p.Release();
    ProjektInfo* project = nullptr;
    int32_t start = 0, end = 0;
    if (!pi || !SpectralWorkRange(pi, &project, &start, &end) || end <= start) return 0;
    if (!p.OpenRange(project, kModule)) return p.Release(), 0;
    p.SetRange(start, end, EnhancerPreview::kChunk);
    p.stereo.assign(2 * size_t(EnhancerPreview::kChunk), 0.0f);
    p.processed.assign(2 * size_t(EnhancerPreview::kChunk), 0.0f);
    p.outPos = start;
    RestartEnhancerPreview();
    // Set once range and buffers are complete, but before playback starts, so that the first
    // buffer asked for is not silence.
    p.ready = 1;
    if (!StartEffectPreview(pi, kStereoEnhancerPreviewKind, -1)) {
        p.Release();
        return 0;
    }
    return 1;
}

void ReleaseStereoEnhancerPreview() { Preview().Release(); }

// Renders one 16-bit buffer and returns 1. Without a usable buffer it returns 0 and writes
// nothing; when the preview is not ready or belongs to another project it returns 0 after clearing
// the buffer.
int32_t FillStereoEnhancerPreview(PlayUnit* unit) {
    if (!unit) return 0;
    char* buffer = unit->pu_Buffer[unit->pu_Ring];
    EnhancerPreview& p = Preview();
    const int32_t ch = std::max(unit->pu_Channels, 1);
    if (!buffer || unit->pu_BytesPerSample != 2) return 0;
    if (!p.ready || !unit->pu_Project || unit->pu_Project != p.project) {
        std::memset(buffer, 0, size_t(unit->pu_BufferBytes));
        return 0;
    }
    auto* out = reinterpret_cast<int16_t*>(buffer);
    const int32_t frames = unit->pu_BufferBytes / (2 * ch);
    int32_t delay = 0;
    const int32_t latch = LatchEnhancerPreview(&delay);
    // Priming feeds 2 * delay frames in one piece, which must fit the chunk buffers: a delay of
    // 512 still does, 513 plays the source unprocessed.
    const bool dry = latch < 0 || 2 * delay > EnhancerPreview::kChunk;
    if (latch == 1 && !dry) {
        // The stream starts anew: 2D frames before the position fill the crossovers, so the
        // next output frame is the one at the position.
        p.pos = p.Wrap(int64_t(p.outPos) - delay);
        if (delay > 0) p.Feed(2 * delay);
    }
    // Processed playback leaves the read position ahead of the audible one by the delay, so
    // unprocessed playback has to go back to outPos or it would skip frames.
    if (dry) p.pos = p.outPos;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(EnhancerPreview::kChunk, frames - done);
        if (dry) {
            p.ReadLooping(n);
            ToStereo(p.in.data(), n, p.channels, 1.0f, p.processed.data());
        } else {
            p.Feed(n);
        }
        // Device channels past the second repeat the right side, and a mono device gets the left.
        for (int32_t f = 0; f < n; ++f)
            for (int32_t k = 0; k < ch; ++k)
                out[size_t(done + f) * size_t(ch) + size_t(k)] = Saturate(p.processed[2 * size_t(f) + size_t(std::min(k, 1))]);
        p.outPos = p.Wrap(int64_t(p.outPos) + n);
        done += n;
    }
    // Reports the audible position, not the read position, which runs ahead by the delay.
    unit->pu_ReadPos = p.outPos;
    return 1;
}
