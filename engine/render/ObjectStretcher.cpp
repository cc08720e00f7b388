#include "engine/render/ObjectStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kCrossfade = 900;

} // namespace

bool ObjectStretcher::Prepare(double speed, double semitones, int32_t rate, int32_t blockFrames) {
    if (!(speed > 0.0) || blockFrames <= 0) return false;
    speed_ = speed;
    semitones_ = semitones;
    rate_ = rate > 0 ? rate : 44100;
    block_ = blockFrames;
    // A first stream sizes every buffer; later restarts at this speed reuse them.
    Restart(0, 0);
    const double r = PitchRatio(semitones);
    const size_t push = size_t(stretch_.MaxPush()) * 2;
    const size_t most = size_t(double(push) * std::max(r, 1.0)) + size_t(block_) * 2 + 64;
    in_.assign(size_t(block_) * 2, 0.0f);
    out_.assign(size_t(block_) * 2, 0.0f);
    mid_.clear();
    mid_.reserve(2 * push);
    pending_.clear();
    pending_.reserve(2 * most + size_t(block_) * 4);
    return true;
}

void ObjectStretcher::Restart(int64_t from, int64_t frames) {
    next_ = from;
    left_ = std::max<int64_t>(frames, 0);
    finished_ = false;
    const double r = PitchRatio(semitones_);
    stage_.Init(2, r, 0, block_);
    stretch_.Init(2, rate_, (1.0 / speed_) / stage_.Ratio(), kCrossfade, left_, block_);
    mid_.clear();
    pending_.clear();
    taken_ = 0;
}

bool ObjectStretcher::Render(float* out, int32_t frames, Read read, void* context) {
    bool ok = true;
    const size_t want = size_t(frames) * 2;
    while (pending_.size() - taken_ < want && !finished_ && ok) {
        // What was given out goes before the buffer grows.
        if (taken_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(taken_));
            taken_ = 0;
        }
        mid_.clear();
        if (left_ > 0) {
            const int32_t n = int32_t(std::min<int64_t>(block_, left_));
            ok = read(context, next_, n, in_.data());
            next_ += n;
            left_ -= n;
            stretch_.Push(in_.data(), n, &mid_);
        } else {
            stretch_.Finish(&mid_);
            finished_ = true;
        }
        stage_.Convert(mid_.data(), int32_t(mid_.size() / 2), &pending_);
        if (finished_) stage_.Flush(&pending_);
    }
    const size_t n = std::min(want, pending_.size() - taken_);
    if (n > 0) std::memcpy(out, pending_.data() + taken_, n * sizeof(float));
    if (n < want) std::memset(out + n, 0, (want - n) * sizeof(float));
    taken_ += n;
    return ok;
}

bool ObjectStretcher::Render16(int16_t* out, int32_t frames, Read read, void* context) {
    bool ok = true;
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(frames - done, block_);
        ok = Render(out_.data(), n, read, context) && ok;
        for (int32_t i = 0; i < 2 * n; ++i)
            out[2 * done + i] = int16_t(std::clamp(std::lrint(out_[size_t(i)]), -32768L, 32767L));
        done += n;
    }
    return ok;
}
