#include "DSP/stretch/OfflineStretch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr int32_t kReferenceRate = 44100;
constexpr int32_t kOutputTaps = 64;

} // namespace

double PitchRatio(double semitones) { return std::pow(2.0, -semitones / 12.0); }

double SetupPolyphaseOutputRatio(double x, int32_t* outputRate) {
    if (!(x > 0.0)) {
        if (outputRate) *outputRate = 0;
        return 0.0;
    }
    // The ratio is kept as a single float, as the engine stores it.
    float r = float(x);
    int32_t rate = int32_t(double(r) * kReferenceRate);
    for (int32_t i = 0; i < 100000 && !PolyphaseRatesSupported(kReferenceRate, rate, kOutputTaps); ++i) {
        r = float(double(r) * 1.00001);
        rate = int32_t(double(r) * kReferenceRate);
    }
    if (outputRate) *outputRate = rate;
    return double(rate) / kReferenceRate;
}

int32_t InterpolateFloatBlock(int32_t frames, const float* in, std::vector<float>* out, int32_t channels, double ratio,
                              LinearInterpolatorState* st) {
    if (ratio == 0.0 || ratio == 1.0) return 0;
    const int32_t ch = channels == 1 ? 1 : 2;
    const double step = 1.0 / ratio;
    int32_t made = 0;
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < ch; ++c) st->li_Current[c] = in[size_t(f) * size_t(ch) + size_t(c)];
        while (st->li_OutTime <= st->li_InTime) {
            const double d = st->li_InTime - st->li_OutTime;
            for (int32_t c = 0; c < ch; ++c)
                out->push_back(float((1.0 - d) * st->li_Current[c] + d * st->li_Previous[c]));
            st->li_OutTime += step;
            ++made;
        }
        for (int32_t c = 0; c < ch; ++c) st->li_Previous[c] = st->li_Current[c];
        st->li_InTime += 1.0;
    }
    return made;
}

// ---- Standard stretch ----

bool OfflineStretch::Init(int32_t channels, int32_t rate, double s, int32_t crossfade, int64_t inputFrames,
                          int32_t block) {
    if (!(s > 0.0) || inputFrames < 0 || rate <= 0) return false;
    ch_ = channels == 1 ? 1 : 2;
    if (crossfade < 200) crossfade = 900;
    c_ = std::max(2, int32_t(int64_t(crossfade) * rate / kReferenceRate));
    s_ = s;
    total_ = inputFrames;
    outTotal_ = int64_t(double(inputFrames) * s);
    pass_ = s == 1.0;
    srcBase_ = srcHave_ = accBase_ = emitted_ = next_ = prevStart_ = prevLength_ = 0;
    done_ = false;
    block = std::max(block, 1);
    // The segment geometry: source hop H, output advance H s, segments of that plus the
    // crossfade; long hops near s = 1 are split so that a segment stays short.
    const double longest = 6000.0 * rate / kReferenceRate;
    hop_ = pass_ ? 0.0 : std::clamp(double(c_) / std::fabs(s - 1.0), double(c_) / 2.0, longest);
    advance_ = hop_ * s;
    const int64_t segment = int64_t(std::ceil(advance_)) + 2 + c_;
    const int64_t search = c_ / 2;
    // The last segment may reach back by its stretched length from the source's end.
    keepBack_ = int64_t(std::ceil(std::max(s, 1.0))) * (segment + search);
    const int64_t srcFrames = int64_t(block) + int64_t(std::ceil(hop_)) + 2 * search + 2 * keepBack_ + 2 * c_ + 64;
    const int64_t accFrames = keepBack_ + segment + 2 * c_ + 64;
    maxPush_ = int32_t(double(block) * s + double(accFrames) + 16);
    if (pass_) {
        src_.clear();
        acc_.clear();
        return true;
    }
    src_.assign(size_t(srcFrames) * size_t(ch_), 0.0f);
    acc_.assign(size_t(accFrames) * size_t(ch_), 0.0f);
    return true;
}

int32_t OfflineStretch::MaxPushOf(int32_t rate, double s, int32_t crossfade, int32_t block) {
    if (!(s > 0.0) || rate <= 0) return 0;
    if (crossfade < 200) crossfade = 900;
    const int64_t c = std::max(2, int32_t(int64_t(crossfade) * rate / kReferenceRate));
    const double longest = 6000.0 * rate / kReferenceRate;
    const double hop = s == 1.0 ? 0.0 : std::clamp(double(c) / std::fabs(s - 1.0), double(c) / 2.0, longest);
    const int64_t segment = int64_t(std::ceil(hop * s)) + 2 + c, search = c / 2;
    const int64_t keepBack = int64_t(std::ceil(std::max(s, 1.0))) * (segment + search);
    const int64_t accFrames = keepBack + segment + 2 * c + 64;
    return int32_t(double(std::max(block, 1)) * s + double(accFrames) + 16);
}

void OfflineStretch::Reserve(int32_t channels, int32_t rate, double widest, int32_t crossfade, int32_t block) {
    if (rate <= 0) return;
    const int64_t ch = channels == 1 ? 1 : 2;
    if (crossfade < 200) crossfade = 900;
    const int64_t c = std::max(2, int32_t(int64_t(crossfade) * rate / kReferenceRate));
    // Init's sizes with the longest hop and a factor a little above the widest.
    const double s = std::max(widest, 1.0) * 1.01 + 0.01, hop = 6000.0 * rate / kReferenceRate;
    const int64_t segment = int64_t(std::ceil(hop * s)) + 2 + c, search = c / 2;
    const int64_t keepBack = int64_t(std::ceil(s)) * (segment + search);
    const int64_t srcFrames = int64_t(std::max(block, 1)) + int64_t(std::ceil(hop)) + 2 * search + 2 * keepBack + 2 * c + 64;
    const int64_t accFrames = keepBack + segment + 2 * c + 64;
    src_.reserve(size_t(srcFrames * ch));
    acc_.reserve(size_t(accFrames * ch));
}

int64_t OfflineStretch::OutStart(int64_t j) const { return std::llround(double(j) * advance_); }
int64_t OfflineStretch::SourceIdeal(int64_t j) const { return std::llround(double(j) * hop_); }

const float* OfflineStretch::Frame(int64_t frame) const {
    static const float kSilence[2] = {0.0f, 0.0f};
    if (frame < srcBase_ || frame >= srcBase_ + srcHave_ || frame >= total_) return kSilence;
    return src_.data() + size_t(frame - srcBase_) * size_t(ch_);
}

// The start in [lo, hi] whose first c frames best continue the previous segment's material
// (normalised cross-correlation over both channels, so that opposite sides do not cancel);
// coarse over every other lag, then fine.
int64_t OfflineStretch::BestStart(int64_t ideal, int64_t continuation, int64_t lo, int64_t hi) const {
    auto score = [&](int64_t at) {
        double xy = 0, yy = 1e-9;
        for (int32_t i = 0; i < c_; i += 2) {
            const float* x = Frame(continuation + i);
            const float* y = Frame(at + i);
            for (int32_t k = 0; k < ch_; ++k) {
                xy += double(x[k]) * y[k];
                yy += double(y[k]) * y[k];
            }
        }
        return xy / std::sqrt(yy);
    };
    // Where both windows lie in the held source, straight from the buffer: the search is most
    // of a stretched object's time on the playback thread.
    const int64_t end = std::min(srcBase_ + srcHave_, total_);
    const bool held = lo >= srcBase_ && hi + c_ <= end && continuation >= srcBase_ && continuation + c_ <= end;
    auto direct = [&](int64_t at) {
        const float* x = src_.data() + size_t(continuation - srcBase_) * size_t(ch_);
        const float* y = src_.data() + size_t(at - srcBase_) * size_t(ch_);
        const size_t step = 2 * size_t(ch_);
        double xy0 = 0, xy1 = 0, yy0 = 0, yy1 = 0;
        if (ch_ == 2) {
            for (int32_t i = 0; i < c_; i += 2, x += step, y += step) {
                xy0 += double(x[0]) * y[0];
                xy1 += double(x[1]) * y[1];
                yy0 += double(y[0]) * y[0];
                yy1 += double(y[1]) * y[1];
            }
        } else {
            for (int32_t i = 0; i < c_; i += 2, x += step, y += step) {
                xy0 += double(x[0]) * y[0];
                yy0 += double(y[0]) * y[0];
            }
        }
        return (xy0 + xy1) / std::sqrt(1e-9 + (yy0 + yy1));
    };
    auto at = [&](int64_t a) { return held ? direct(a) : score(a); };
    if (hi < lo) return ideal;
    int64_t best = std::clamp(ideal, lo, hi);
    double bestScore = at(best);
    for (int64_t a = lo; a <= hi; a += 2) {
        const double v = at(a);
        if (v > bestScore) bestScore = v, best = a;
    }
    for (int64_t a = std::max(lo, best - 1); a <= std::min(hi, best + 1); ++a) {
        const double v = at(a);
        if (v > bestScore) bestScore = v, best = a;
    }
    return best;
}

void OfflineStretch::Add(int64_t srcStart, int64_t outStart, int64_t length, bool fadeIn, bool fadeOut) {
    const size_t cap = acc_.size() / size_t(ch_);
    for (int64_t i = 0; i < length; ++i) {
        const int64_t o = outStart + i;
        if (o >= outTotal_) break;
        const int64_t slot = o - accBase_;
        if (slot < 0) continue;
        if (size_t(slot) >= cap) break;
        double w = 1.0;
        if (fadeIn && i < c_) w = double(i) / c_;
        if (fadeOut && i >= length - c_) w *= 1.0 - double(i - (length - c_)) / c_;
        const int64_t f = srcStart + i;
        if (f < srcBase_ || f >= srcBase_ + srcHave_ || f >= total_ || f < 0) continue;
        const float* p = src_.data() + size_t(f - srcBase_) * size_t(ch_);
        float* a = acc_.data() + size_t(slot) * size_t(ch_);
        for (int32_t c = 0; c < ch_; ++c) a[c] += float(w * p[c]);
    }
}

void OfflineStretch::Emit(int64_t upTo, std::vector<float>* out) {
    upTo = std::min(upTo, outTotal_);
    const int64_t cap = int64_t(acc_.size()) / ch_;
    while (accBase_ < upTo) {
        const int64_t n = std::min(upTo - accBase_, cap);
        out->insert(out->end(), acc_.begin(), acc_.begin() + std::ptrdiff_t(n * ch_));
        std::memmove(acc_.data(), acc_.data() + n * ch_, size_t(cap - n) * size_t(ch_) * sizeof(float));
        std::fill(acc_.end() - std::ptrdiff_t(n * ch_), acc_.end(), 0.0f);
        accBase_ += n;
        emitted_ += n;
    }
}

void OfflineStretch::Compact(int64_t keepFrom) {
    keepFrom = std::clamp(keepFrom, srcBase_, srcBase_ + srcHave_);
    const int64_t drop = keepFrom - srcBase_;
    if (drop <= 0) return;
    std::memmove(src_.data(), src_.data() + drop * ch_, size_t(srcHave_ - drop) * size_t(ch_) * sizeof(float));
    srcHave_ -= drop;
    srcBase_ = keepFrom;
}

void OfflineStretch::PlaceSegments(bool final, std::vector<float>* out) {
    const int64_t search = c_ / 2;
    const bool allIn = final || srcBase_ + srcHave_ >= total_;
    while (!done_) {
        const int64_t j = next_, os = OutStart(j);
        if (os >= outTotal_) {
            done_ = true;
            break;
        }
        const int64_t osNext = OutStart(j + 1);
        const int64_t length = osNext - os + c_;
        const int64_t ideal = SourceIdeal(j);
        const int64_t continuation = j > 0 ? prevStart_ + (os - OutStart(j - 1)) : 0;
        if (ideal + search + length > total_) {
            if (!allIn) break;
            // The last segment ends on the source's end and the output on its stretched length.
            const int64_t last = outTotal_ - os;
            const int64_t endStart = std::max<int64_t>(0, total_ - last);
            const int64_t start =
                j > 0 ? BestStart(endStart, continuation, std::max<int64_t>(0, endStart - search), endStart) : 0;
            Add(start, os, last, j > 0, false);
            Emit(outTotal_, out);
            done_ = true;
            break;
        }
        if (srcBase_ + srcHave_ < ideal + search + length) break;
        const int64_t start =
            j > 0 ? BestStart(ideal, continuation, std::max<int64_t>(0, ideal - search), ideal + search) : 0;
        Add(start, os, length, j > 0, true);
        prevStart_ = start;
        prevLength_ = length;
        ++next_;
        Emit(osNext, out);
    }
}

void OfflineStretch::Push(const float* frames, int32_t count, std::vector<float>* out) {
    if (count <= 0) return;
    if (pass_) {
        const int64_t n = std::min<int64_t>(count, outTotal_ - emitted_);
        if (n > 0) out->insert(out->end(), frames, frames + n * ch_);
        emitted_ += std::max<int64_t>(n, 0);
        return;
    }
    const int64_t search = c_ / 2;
    Compact(std::min(prevStart_, SourceIdeal(next_) - search) - keepBack_);
    const int64_t room = int64_t(src_.size()) / ch_ - srcHave_;
    const int64_t n = std::min<int64_t>(count, room);
    std::memcpy(src_.data() + srcHave_ * ch_, frames, size_t(n) * size_t(ch_) * sizeof(float));
    srcHave_ += n;
    PlaceSegments(false, out);
}

void OfflineStretch::Finish(std::vector<float>* out) {
    if (!pass_) {
        total_ = std::min(total_, srcBase_ + srcHave_);
        PlaceSegments(true, out);
        Emit(outTotal_, out);
    }
    if (emitted_ < outTotal_) out->insert(out->end(), size_t(outTotal_ - emitted_) * size_t(ch_), 0.0f);
    emitted_ = outTotal_;
}

// ---- pitch output stage ----

bool PitchOutputStage::Init(int32_t channels, double r, int32_t switchValue, int32_t block) {
    ch_ = channels == 1 ? 1 : 2;
    r_ = r;
    pass_ = r == 1.0;
    polyphase_ = false;
    linear_ = LinearInterpolatorState{};
    if (pass_) return true;
    if (!(r > 0.0)) return false;
    if (switchValue == kStretchAntiAlias) {
        int32_t rate = 0;
        r_ = SetupPolyphaseOutputRatio(r, &rate);
        polyphase_ = poly_.Init(kReferenceRate, rate, kOutputTaps, ch_, block) != 0;
        return polyphase_;
    }
    return true;
}

void PitchOutputStage::Convert(const float* frames, int32_t count, std::vector<float>* out) {
    if (count <= 0) return;
    if (pass_) {
        out->insert(out->end(), frames, frames + size_t(count) * size_t(ch_));
        return;
    }
    if (polyphase_) {
        poly_.Convert(frames, count, out);
        return;
    }
    InterpolateFloatBlock(count, frames, out, ch_, r_, &linear_);
}

void PitchOutputStage::Flush(std::vector<float>* out) {
    if (polyphase_) poly_.Flush(kOutputTaps, out);
}
