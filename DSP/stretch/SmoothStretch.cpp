/*
 * Stretches a stream in the frequency domain: overlapping windowed frames are read at one spacing
 * and added back at another, with phases recomputed so that tones run on smoothly. Push fills the
 * source window, Frames runs each frame whose source is ready, Frame transforms it and adds it to
 * acc_, and Emit sends out what no later frame can reach. Phases are carried per channel from one
 * frame to the next, so frames must run in the order of next_. A factor of 1 bypasses all this and
 * copies.
 */
#include "DSP/stretch/SmoothStretch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "DSP/FftBlocks.h"

namespace {

constexpr int32_t kSmoothHalfFrame[6] = {256, 512, 1024, 1024, 2048, 4096};
constexpr int32_t kSmoothOverlap[6] = {14, 7, 4, 6, 6, 4};
constexpr double kTwoPi = 6.283185307179586;

// Brings a phase into the range from -pi up to pi: 3.5 becomes 3.5 - 6.283 = -2.783.
double WrapPhase(double p) { return p - kTwoPi * std::floor((p + kTwoPi / 2) / kTwoPi); }

} // namespace

bool SmoothStretch::Init(int32_t channels, double s, int32_t quality, int64_t inputFrames, int32_t block) {
    if (!(s > 0.0) || quality < 0 || quality > 5 || inputFrames < 0) return false;
    ch_ = channels == 1 ? 1 : 2;
    s_ = s;
    n_ = 2 * kSmoothHalfFrame[quality];
    const int32_t overlap = kSmoothOverlap[quality];
    // The output hop stays within a frame / overlap so that the windows cover every frame.
    hop_ = std::max(1.0, s > 1.0 ? double(n_) / (s * overlap) : double(n_) / overlap);
    total_ = inputFrames;
    outTotal_ = int64_t(double(inputFrames) * s);
    pass_ = s == 1.0;
    done_ = false;
    srcBase_ = srcHave_ = accBase_ = emitted_ = next_ = 0;
    block = std::max(block, 1);
    const int64_t outHop = int64_t(std::ceil(hop_ * s));
    maxPush_ = int32_t(double(block) * s + 2.0 * n_ + 2.0 * double(outHop) + 64);
    if (pass_) return true;
    if (!plat::dsp::PrepareFft(n_)) return false;
    const size_t bins = size_t(n_ / 2 + 1);
    window_.resize(size_t(n_));
    for (int32_t i = 0; i < n_; ++i) window_[size_t(i)] = float(0.5 - 0.5 * std::cos(kTwoPi * i / n_));
    fft_.assign(size_t(n_) + 2, 0.0f);
    mag_.assign(bins, 0.0f);
    phase_.assign(bins, 0.0f);
    lastPhase_.assign(bins * size_t(ch_), 0.0f);
    synthPhase_.assign(bins * size_t(ch_), 0.0f);
    peak_.assign(bins, 0);
    src_.assign(size_t(int64_t(block) + n_ + int64_t(std::ceil(hop_)) + 8) * size_t(ch_), 0.0f);
    acc_.assign(size_t(n_ + outHop + 8) * size_t(ch_), 0.0f);
    weight_.assign(size_t(n_ + outHop + 8), 0.0f);
    return true;
}

int64_t SmoothStretch::SourceCentre(int64_t j) const { return std::llround(double(j) * hop_); }
int64_t SmoothStretch::OutputCentre(int64_t j) const { return std::llround(double(j) * hop_ * s_); }

void SmoothStretch::Frame(int64_t j) {
    const int32_t half = n_ / 2, bins = n_ / 2 + 1;
    const int64_t sc = SourceCentre(j), oc = OutputCentre(j);
    // The phases advanced over the rounded distances (228, 227, 228 in that example), so these are
    // used and not hop_. As hop_ is at least 1, dA is never 0 in the division below.
    const double dA = j > 0 ? double(sc - SourceCentre(j - 1)) : 1.0;
    const double dS = j > 0 ? double(oc - OutputCentre(j - 1)) : 1.0;
    const int64_t cap = int64_t(weight_.size());
    for (int32_t c = 0; c < ch_; ++c) {
        for (int32_t i = 0; i < n_; ++i) {
            const int64_t f = sc - half + i;
            // Whatever lies outside the held source reads as silence, such as the first half of
            // frame 0, which is centred on source frame 0.
            const bool in = f >= srcBase_ && f < srcBase_ + srcHave_ && f < total_;
            fft_[size_t(i)] = in ? window_[size_t(i)] * src_[size_t(f - srcBase_) * size_t(ch_) + size_t(c)] : 0.0f;
        }
        RealFftForward(fft_.data(), n_);
        float* last = lastPhase_.data() + size_t(c) * size_t(bins);
        float* synth = synthPhase_.data() + size_t(c) * size_t(bins);
        for (int32_t k = 0; k < bins; ++k) {
            const float re = fft_[size_t(2 * k)], im = fft_[size_t(2 * k + 1)];
            mag_[size_t(k)] = std::sqrt(re * re + im * im);
            phase_[size_t(k)] = std::atan2(im, re);
        }
        if (j == 0) {
            std::copy(phase_.begin(), phase_.end(), synth);
        } else {
            // Peaks advance by their own frequency; the bins between follow the nearest peak.
            for (int32_t k = 0; k < bins; ++k) {
                const float m = mag_[size_t(k)];
                // On a plateau only the first bin can be a peak. A silent frame makes bin 0 the
                // peak, so the other bins still have one to follow.
                peak_[size_t(k)] = (k == 0 || m > mag_[size_t(k - 1)]) && (k == bins - 1 || m >= mag_[size_t(k + 1)]);
            }
            for (int32_t k = 0; k < bins; ++k) {
                if (!peak_[size_t(k)]) continue;
                const double expected = kTwoPi * k * dA / n_;
                // A measured phase is known only up to whole turns, so its deviation from the
                // bin's own frequency is wrapped before scaling. For k = 10, dA = 228 and dS = 341
                // the expected advance is 6.995; a deviation of 0.1 makes it 7.095 x 341 / 228 =
                // 10.61.
                const double dev = WrapPhase(double(phase_[size_t(k)]) - last[k] - expected);
                synth[k] = float(WrapPhase(synth[k] + (expected + dev) * dS / dA));
            }
            int32_t prevPeak = -1;
            // Needs the peaks' new phases, so it follows the loop above. Between peaks 10 and 16,
            // bins 11 to 13 follow 10 (a tie goes to the lower peak) and 14 and 15 follow 16, each
            // keeping its measured phase offset from that peak.
            for (int32_t k = 0; k < bins; ++k) {
                if (peak_[size_t(k)]) {
                    // The bins since the last peak: each to the nearer of the two.
                    for (int32_t b = prevPeak + 1; b < k; ++b) {
                        const int32_t p = prevPeak >= 0 && b - prevPeak <= k - b ? prevPeak : k;
                        synth[b] = float(WrapPhase(double(synth[p]) + phase_[size_t(b)] - phase_[size_t(p)]));
                    }
                    prevPeak = k;
                }
            }
            for (int32_t b = prevPeak + 1; prevPeak >= 0 && b < bins; ++b)
                synth[b] = float(WrapPhase(double(synth[prevPeak]) + phase_[size_t(b)] - phase_[size_t(prevPeak)]));
        }
        std::copy(phase_.begin(), phase_.end(), last);
        for (int32_t k = 0; k < bins; ++k) {
            fft_[size_t(2 * k)] = mag_[size_t(k)] * std::cos(synth[k]);
            fft_[size_t(2 * k + 1)] = mag_[size_t(k)] * std::sin(synth[k]);
        }
        RealFftInverse(fft_.data(), n_);
        for (int32_t i = 0; i < n_; ++i) {
            const int64_t slot = oc - half + i - accBase_;
            if (slot < 0) continue;
            if (slot >= cap) break;
            const float w = window_[size_t(i)];
            acc_[size_t(slot) * size_t(ch_) + size_t(c)] += fft_[size_t(i)] * w;
            // Squared because the window is applied both before and after the transform; summed
            // once, since it is the same for both channels.
            if (c == 0) weight_[size_t(slot)] += w * w;
        }
    }
}

void SmoothStretch::Emit(int64_t upTo, std::vector<float>* out) {
    upTo = std::min(upTo, outTotal_);
    const int64_t cap = int64_t(weight_.size());
    if (upTo <= accBase_) return;
    const int64_t n = std::min(upTo - accBase_, cap);
    for (int64_t t = 0; t < n; ++t) {
        const float w = weight_[size_t(t)];
        // Undoes the summed windows; where almost no window reached, silence replaces a huge gain.
        const float g = w > 1e-3f ? 1.0f / w : 0.0f;
        for (int32_t c = 0; c < ch_; ++c) out->push_back(acc_[size_t(t) * size_t(ch_) + size_t(c)] * g);
    }
    std::memmove(acc_.data(), acc_.data() + n * ch_, size_t(cap - n) * size_t(ch_) * sizeof(float));
    // The freed end must be zero because Frame adds to it.
    std::fill(acc_.end() - std::ptrdiff_t(n * ch_), acc_.end(), 0.0f);
    std::memmove(weight_.data(), weight_.data() + n, size_t(cap - n) * sizeof(float));
    std::fill(weight_.end() - std::ptrdiff_t(n), weight_.end(), 0.0f);
    accBase_ += n;
    emitted_ += n;
}

void SmoothStretch::Frames(bool final, std::vector<float>* out) {
    const int32_t half = n_ / 2;
    while (!done_) {
        const int64_t j = next_, oc = OutputCentre(j);
        if (oc - half >= outTotal_) {
            done_ = true;
            break;
        }
        const bool allIn = final || srcBase_ + srcHave_ >= total_;
        // Until the source is complete, a frame waits for its whole right half.
        if (!allIn && SourceCentre(j) + half > srcBase_ + srcHave_) break;
        Frame(j);
        ++next_;
        // The next frame begins half a frame before its centre, so output before that point is
        // final. With half 1024 and the next centre at 1365, that is 341 frames; for the first
        // frames the bound is negative and nothing goes out.
        Emit(OutputCentre(j + 1) - half, out);
    }
}

void SmoothStretch::Push(const float* frames, int32_t count, std::vector<float>* out) {
    if (count <= 0) return;
    if (pass_) {
        const int64_t n = std::min<int64_t>(count, outTotal_ - emitted_);
        if (n > 0) out->insert(out->end(), frames, frames + n * ch_);
        emitted_ += std::max<int64_t>(n, 0);
        return;
    }
    const int64_t capacity = int64_t(src_.size()) / ch_;
    while (count > 0 && !done_) {
        // Keep what the next frame reads; the rest of the source has been used.
        const int64_t keep = std::clamp(SourceCentre(next_) - n_ / 2, srcBase_, srcBase_ + srcHave_);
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
        Frames(false, out);
    }
}

void SmoothStretch::Finish(std::vector<float>* out) {
    if (!pass_) {
        // If fewer frames came than announced, the source ends here, while outTotal_ keeps the
        // announced length.
        total_ = std::min(total_, srcBase_ + srcHave_);
        Frames(true, out);
        Emit(outTotal_, out);
    }
    if (emitted_ < outTotal_) out->insert(out->end(), size_t(outTotal_ - emitted_) * size_t(ch_), 0.0f);
    emitted_ = outTotal_;
}
