/*
 * Converts the mixdown's float frames to another sample rate by narrowing them to 16 bits, running
 * the codec layer's resampler and widening the result; Convert is called per block and Finish once
 * at the end for what the resampler still holds.
 */
#include "media/MixdownRate.h"

#include <cmath>
#include <memory>
#include <vector>

#include "engine/Mixdown.h"
#include "media/CodecLayer.h"

namespace {

class CodecRateConverter final : public MixdownRateConverter {
public:
    CodecRateConverter(std::unique_ptr<codec::Resampler> r, int32_t channels)
        : resampler_(std::move(r)), channels_(channels) {}
    bool Convert(const float* frames, int32_t count, std::vector<float>* out) override {
        in_.resize(size_t(count) * size_t(channels_));
        for (size_t i = 0; i < in_.size(); ++i) {
            // 0.5 becomes 16384; 1.0 becomes 32768, which does not fit 16 bits and is held at
            // 32767.
            const float v = std::nearbyint(frames[i] * 32768.0f);
            in_[i] = int16_t(v >= 32767.0f ? 32767 : v <= -32768.0f ? -32768 : v);
        }
        held_.clear();
        if (!resampler_->Convert(in_.data(), count, &held_)) return false;
        Widen(out);
        return true;
    }
    bool Finish(std::vector<float>* out) override {
        held_.clear();
        if (!resampler_->Finish(&held_)) return false;
        Widen(out);
        return true;
    }

private:
    void Widen(std::vector<float>* out) {
        // Results are appended, so the caller's earlier frames in out stay.
        const size_t at = out->size();
        out->resize(at + held_.size());
        for (size_t i = 0; i < held_.size(); ++i) (*out)[at + i] = held_[i] * (1.0f / 32768.0f);
    }
    std::unique_ptr<codec::Resampler> resampler_;
    int32_t channels_;
    std::vector<int16_t> in_, held_;
};

}  // namespace

MixdownRateConverter* MakeCodecRateConverter(int32_t channels, int32_t fromRate, int32_t toRate, int32_t) {
    // The channel count is the same on both sides; the unnamed quality argument has no effect
    // here.
    std::unique_ptr<codec::Resampler> r = codec::MakeResampler(channels, fromRate, channels, toRate);
    if (!r) return nullptr;
    return new CodecRateConverter(std::move(r), channels);
}
