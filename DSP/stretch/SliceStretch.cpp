/*
 * Places the slices of a stream at their scaled positions, block by block. Init turns the cuts
 * into two parallel tables, c_ for the source and o_ for the output, and everything after works
 * from them. Push takes one of three paths: a plain copy at factor 1, StretchPush through part_
 * one slice at a time, or a source window from which Produce mixes each output frame. emitted_
 * counts output frames on all three, and Finish uses it to bring the run to outTotal_.
 */
#include "DSP/stretch/SliceStretch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr int64_t kSliceLongestWindow = 20000000;
constexpr int32_t kAttackReach = 1000, kAttackBlock = 16;

} // namespace

bool SliceStretch::Init(int32_t channels, int32_t rate, double f, const std::vector<int64_t>& cuts,
                        int64_t inputFrames, bool stretchSlices, int32_t crossfade, int32_t block) {
    if (!(f > 0.0) || inputFrames < 0 || rate <= 0) return false;
    ch_ = channels == 1 ? 1 : 2;
    rate_ = rate;
    f_ = f;
    stretch_ = stretchSlices;
    // The slices already end at their beats.
    part_.SetCutCorrection(false);
    crossfade_ = crossfade;
    block_ = std::max(block, 1);
    total_ = inputFrames;
    outTotal_ = int64_t(double(inputFrames) * f);
    pass_ = f == 1.0;
    emitted_ = srcBase_ = srcHave_ = fed_ = 0;
    first_ = slice_ = 0;
    c_.assign(1, 0);
    // In room kept from the last run: a restart with no more cuts allocates nothing.
    sorted_.assign(cuts.begin(), cuts.end());
    std::sort(sorted_.begin(), sorted_.end());
    // Keeps c_ strictly increasing: duplicates and cuts outside the stream drop out, so no slice
    // has length 0 and the divisions by slice length below are defined.
    for (int64_t c : sorted_)
        if (c > c_.back() && c < total_) c_.push_back(c);
    // With 20000 frames and no usable cut, c_ becomes 0, 8000, 16000, 20000; at f = 1.5 o_ is then
    // 0, 12000, 24000, 30000.
    if (c_.size() == 1)
        for (int64_t c = kSliceDefaultLength; c < total_; c += kSliceDefaultLength) c_.push_back(c);
    if (total_ > 0) c_.push_back(total_);
    o_.resize(c_.size());
    for (size_t k = 0; k < c_.size(); ++k) o_[k] = std::llround(double(c_[k]) * f);
    // The cuts are rounded but the total is truncated, so the end is set apart to agree with
    // outTotal_.
    o_.back() = outTotal_;
    int64_t longest = 0, widestGap = 0;
    double widest = 1.0, widestSlice = 1.0;
    for (size_t k = 0; k + 1 < c_.size(); ++k) {
        longest = std::max(longest, c_[k + 1] - c_[k]);
        widestGap = std::max(widestGap, (o_[k + 1] - o_[k]) - (c_[k + 1] - c_[k]));
        widest = std::max(widest, double(o_[k + 1] - o_[k]) / double(c_[k + 1] - c_[k]));
        // The factor StartSlice gives the slice.
        widestSlice = std::max(widestSlice, (double(o_[k + 1] - o_[k]) + 0.5) / double(c_[k + 1] - c_[k]));
    }
    // The frame that ends a slice lets its whole gap out (slower tempi) before the next slice
    // waits for its source.
    maxPush_ = int32_t(double(block_) * widest + double(widestGap) + 64);
    if (pass_ || total_ == 0) return true;
    if (stretch_) {
        // The largest lag one slice's stretch may hold back, all of it coming out at its cut.
        maxPush_ += 2 * OfflineStretch::MaxPushOf(rate_, widest, crossfade_, block_, false);
        part_.Reserve(ch_, rate_, widestSlice, crossfade_, block_);
        return StartSlice(0);
    }
    const int64_t window = Window(longest);
    if (window > kSliceLongestWindow) return false;
    src_.assign(size_t(window) * size_t(ch_), 0.0f);
    return true;
}

// A slice's tail may still sound while the slices after it start (faster tempi).
int64_t SliceStretch::Window(int64_t longest) const {
    // At f < 1 a slice of L frames still sounds while slices up to about L / f source frames later
    // begin, and those read (1 - f) of that distance ahead. For L = 8000 and f = 0.5 that is 8000
    // frames; one more slice length is added.
    return int64_t(block_) + 1024 + (f_ < 1.0 ? int64_t(double(longest) * (1.0 - f_) / f_) + longest : 0);
}

// Works from the mode, factor, rate and block that Init stored, so it has to follow an Init. The
// two extra entries hold the leading 0 and the closing total_.
void SliceStretch::Reserve(double widest, int64_t longest, size_t cuts) {
    c_.reserve(cuts + 2);
    o_.reserve(cuts + 2);
    sorted_.reserve(cuts + 2);
    if (stretch_) {
        part_.Reserve(ch_, rate_, widest, crossfade_, block_);
        return;
    }
    const int64_t window = Window(longest);
    if (window <= kSliceLongestWindow) src_.reserve(size_t(window) * size_t(ch_));
}

bool SliceStretch::StartSlice(size_t k) {
    slice_ = k;
    fed_ = 0;
    if (k + 1 >= c_.size()) return true;
    const int64_t length = c_[k + 1] - c_[k], target = o_[k + 1] - o_[k];
    // OfflineStretch makes trunc(length x factor) frames, and the added half keeps a rounding
    // error from losing one. Length 3 and target 4 give 4.5 / 3 = 1.5, then 3 x 1.5 = 4.5, cut to
    // 4.
    return part_.Init(ch_, rate_, (double(target) + 0.5) / double(length), crossfade_, length, block_);
}

void SliceStretch::StretchPush(const float* frames, int32_t count, std::vector<float>* out) {
    const size_t before = out->size();
    // Splits the block at the cuts, so part_ gets frames of one slice only; input past the last
    // cut is ignored.
    while (count > 0 && slice_ + 1 < c_.size()) {
        const int64_t left = c_[slice_ + 1] - c_[slice_] - fed_;
        const int32_t m = int32_t(std::min<int64_t>(count, left));
        part_.Push(frames, m, out);
        fed_ += m;
        frames += size_t(m) * size_t(ch_);
        count -= m;
        if (fed_ == c_[slice_ + 1] - c_[slice_]) {
            part_.Finish(out);
            StartSlice(slice_ + 1);
        }
    }
    emitted_ += int64_t(out->size() - before) / ch_;
}

void SliceStretch::Produce(bool final, std::vector<float>* out) {
    const size_t slices = c_.size() - 1;
    const int64_t loaded = srcBase_ + srcHave_;
    while (emitted_ < outTotal_) {
        // first_ passes slices whose unchanged length has run out, and last is the newest one
        // started. At f = 0.5 with a cut at 8000, output frame 5000 mixes source frames 5000 and
        // 9000.
        const int64_t t = emitted_;
        while (first_ < slices && o_[first_] + (c_[first_ + 1] - c_[first_]) <= t) ++first_;
        size_t last = first_;
        while (last + 1 < slices && o_[last + 1] <= t) ++last;
        // Older slices read earlier source, so the newest alone decides whether to wait for input.
        // In a gap no slice has started, the test fails and silence goes out at once.
        if (!final && first_ < slices && o_[last] <= t && c_[last] + (t - o_[last]) >= loaded &&
            c_[last] + (t - o_[last]) < c_[last + 1])
            break;
        float sum[2] = {0.0f, 0.0f};
        for (size_t k = first_; k <= last && k < slices; ++k) {
            const int64_t length = c_[k + 1] - c_[k], i = t - o_[k];
            if (i < 0 || i >= length) continue;
            const int64_t at = c_[k] + i;
            if (at < srcBase_ || at >= loaded) continue;
            // The stream's own start and end get no fade. In an inner slice shorter than 625
            // frames the two ramps overlap and multiply.
            const int64_t fadeIn = k > 0 ? std::min<int64_t>(kSliceFadeIn, length) : 0;
            const int64_t fadeOut = k + 1 < slices ? std::min<int64_t>(kSliceFadeOut, length) : 0;
            float g = 1.0f;
            if (i < fadeIn) g = float(i) / float(fadeIn);
            if (i >= length - fadeOut) g *= float(length - i) / float(fadeOut);
            const float* p = src_.data() + size_t(at - srcBase_) * size_t(ch_);
            for (int32_t c = 0; c < ch_; ++c) sum[c] += g * p[c];
        }
        out->insert(out->end(), sum, sum + ch_);
        ++emitted_;
    }
}

void SliceStretch::Push(const float* frames, int32_t count, std::vector<float>* out) {
    if (count <= 0) return;
    if (pass_) {
        const int64_t n = std::min<int64_t>(count, outTotal_ - emitted_);
        if (n > 0) out->insert(out->end(), frames, frames + n * ch_);
        emitted_ += std::max<int64_t>(n, 0);
        return;
    }
    if (stretch_) {
        StretchPush(frames, count, out);
        return;
    }
    const int64_t capacity = int64_t(src_.size()) / ch_;
    while (count > 0) {
        // What the first slice still sounding (or the next to start) reads from now on.
        int64_t keep = srcBase_ + srcHave_;
        if (first_ + 1 < c_.size()) keep = c_[first_] + std::max<int64_t>(0, emitted_ - o_[first_]) - 2;
        keep = std::clamp(keep, srcBase_, srcBase_ + srcHave_);
        const int64_t drop = keep - srcBase_;
        if (drop > 0) {
            std::memmove(src_.data(), src_.data() + drop * ch_, size_t(srcHave_ - drop) * size_t(ch_) * sizeof(float));
            srcHave_ -= drop;
            srcBase_ = keep;
        }
        const int32_t m = int32_t(std::min<int64_t>(count, capacity - srcHave_));
        if (m <= 0) break;
        std::memcpy(src_.data() + srcHave_ * ch_, frames, size_t(m) * size_t(ch_) * sizeof(float));
        srcHave_ += m;
        frames += size_t(m) * size_t(ch_);
        count -= m;
        Produce(false, out);
    }
}

void SliceStretch::Finish(std::vector<float>* out) {
    if (!pass_ && total_ > 0) {
        if (stretch_) {
            const size_t before = out->size();
            if (slice_ + 1 < c_.size()) part_.Finish(out);
            emitted_ += int64_t(out->size() - before) / ch_;
            // Marks the slices as used up, so a repeated Finish does not run part_ again.
            slice_ = c_.size();
        } else {
            Produce(true, out);
        }
    }
    // A stream that ended early is filled up with silence; emitted_ then equals outTotal_, so
    // another Finish adds nothing.
    if (emitted_ < outTotal_) out->insert(out->end(), size_t(outTotal_ - emitted_) * size_t(ch_), 0.0f);
    emitted_ = outTotal_;
}

int64_t FindAttackStart(const float* frames, int64_t first, int64_t count, int32_t channels, int64_t marker) {
    const int32_t ch = channels == 1 ? 1 : 2;
    auto level = [&](int64_t at) {
        if (at < first || at >= first + count) return 0.0f;
        float m = 0.0f;
        for (int32_t c = 0; c < ch; ++c) m = std::max(m, std::fabs(frames[size_t(at - first) * size_t(ch) + size_t(c)]));
        return m;
    };
    int64_t peakAt = marker;
    float peak = 0.0f;
    // The strict comparison keeps the earliest of equally loud frames, and frames outside the
    // buffer count as silent.
    for (int64_t at = marker; at < marker + kAttackReach; ++at)
        if (level(at) > peak) peak = level(at), peakAt = at;
    if (peak <= 0.0f) return marker;
    // Back from the peak in short blocks; the first quiet block ends before the attack.
    const float quiet = 0.1f * peak;
    const int64_t lowest = std::max(first, marker - kAttackReach);
    // With a peak of 0.8 at frame 5040 the blocks tested are 5024..5039, 5008..5023 and so on; if
    // the second is the first to stay under 0.08, the result is 5024. Without a quiet block the
    // search ends at lowest.
    for (int64_t end = peakAt; end - kAttackBlock >= lowest; end -= kAttackBlock) {
        float m = 0.0f;
        for (int64_t at = end - kAttackBlock; at < end; ++at) m = std::max(m, level(at));
        if (m < quiet) return end;
    }
    return lowest;
}
