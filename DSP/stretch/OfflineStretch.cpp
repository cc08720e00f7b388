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

namespace {

// Frames after a beat's attack before the tracker has surely reported it: the step of 1000 in
// which it rose, the one before it, the block and the zero-crossing search.
constexpr int64_t kDetectLag = 3000;

int64_t Nearest(double x) { return int64_t(std::llround(x)); }

} // namespace

struct OfflineStretch::Geometry {
    int64_t c = 900;
    double hop = 0.0, advance = 0.0;
    int64_t segment = 0, search = 0, keepBack = 0, pre = 250, tolerance = 88, lookahead = 0, beatSegment = 0;
    int64_t srcFrames = 0, accFrames = 0, maxPush = 0;
};

OfflineStretch::Geometry OfflineStretch::GeometryOf(int32_t rate, double s, int32_t crossfade, int32_t block,
                                                    bool correct) {
    Geometry g;
    if (crossfade < 200) crossfade = 900;
    g.c = std::max(2, int32_t(int64_t(crossfade) * rate / kReferenceRate));
    block = std::max(block, 1);
    // The segment geometry: source hop H, output advance H s, segments of that plus the
    // crossfade; long hops near s = 1 are split so that a segment stays short.
    const double longest = 6000.0 * rate / kReferenceRate;
    g.hop = s == 1.0 ? 0.0 : std::clamp(double(g.c) / std::fabs(s - 1.0), double(g.c) / 2.0, longest);
    g.advance = g.hop * s;
    g.segment = int64_t(std::ceil(g.advance)) + 2 + g.c;
    g.search = g.c / 2;
    // The last segment may reach back by its stretched length from the source's end.
    g.keepBack = int64_t(std::ceil(std::max(s, 1.0))) * (g.segment + g.search);
    g.pre = std::max<int64_t>(1, 250 * int64_t(rate) / kReferenceRate);
    g.tolerance = std::max<int64_t>(1, rate / 500);
    // Beats that may end the segment being placed must be known: up to a segment's fade-in
    // and pre-roll beyond its output end (in source frames), and the tracker's lag.
    if (correct && s != 1.0) {
        const double beyond = g.hop + double(g.pre + g.c + g.tolerance) / s - double(g.search) - double(g.segment);
        g.lookahead = static_cast<int64_t>(std::ceil(std::max(0.0, beyond))) + g.pre + 4 + kDetectLag;
    }
    // A beat's segment: from its fade-in (up to the segment it cuts, which may have run
    // (s - 1) of its length ahead of the beat) through the beat and one advance after it.
    if (correct && s != 1.0)
        g.beatSegment = int64_t(std::ceil(g.advance + double(g.pre + 3 * g.c + g.tolerance) +
                                          std::max(0.0, s - 1.0) * double(g.segment + g.pre))) +
                        64;
    g.srcFrames = int64_t(block) + int64_t(std::ceil(g.hop)) + 2 * g.search + 2 * g.keepBack + 2 * g.c + 64 + g.lookahead +
                  g.beatSegment + 2 * g.tolerance;
    g.accFrames = g.keepBack + g.segment + 2 * g.c + 64 + g.beatSegment;
    // The source held ahead for the tracker comes out at Finish.
    g.maxPush = int64_t(double(block) * s + double(g.accFrames) + 16) +
                int64_t(std::ceil(double(g.lookahead) * std::max(s, 1.0)));
    return g;
}

bool OfflineStretch::Init(int32_t channels, int32_t rate, double s, int32_t crossfade, int64_t inputFrames,
                          int32_t block) {
    if (!(s > 0.0) || inputFrames < 0 || rate <= 0) return false;
    ch_ = channels == 1 ? 1 : 2;
    const Geometry g = GeometryOf(rate, s, crossfade, block, correct_);
    c_ = int32_t(g.c);
    s_ = s;
    total_ = inputFrames;
    outTotal_ = int64_t(double(inputFrames) * s);
    pass_ = s == 1.0;
    srcBase_ = srcHave_ = accBase_ = emitted_ = next_ = prevStart_ = prevOut_ = prevLength_ = placed_ = 0;
    jA_ = srcA_ = outA_ = 0;
    done_ = false;
    hop_ = g.hop;
    advance_ = g.advance;
    keepBack_ = g.keepBack;
    pre_ = g.pre;
    tolerance_ = g.tolerance;
    lookahead_ = g.lookahead;
    beatSegment_ = g.beatSegment;
    maxPush_ = int32_t(std::min<int64_t>(g.maxPush, INT32_MAX));
    beatFirst_ = beatCount_ = 0;
    lastBeat_ = -1;
    beatPending_ = false;
    beatAt_ = beatOut_ = floor_ = 0;
    tailOut_ = -1;
    corrections_ = missed_ = 0;
    if (pass_) {
        src_.clear();
        acc_.clear();
        return true;
    }
    if (correct_) {
        tracker_.Reset(0.0f, false);
        // A push of `block` frames holds at most one beat per 450 frames.
        tracker_.Reserve(size_t(std::max(block, 1)) / 450 + 8);
    }
    src_.assign(size_t(g.srcFrames) * size_t(ch_), 0.0f);
    acc_.assign(size_t(g.accFrames) * size_t(ch_), 0.0f);
    return true;
}

int32_t OfflineStretch::MaxPushOf(int32_t rate, double s, int32_t crossfade, int32_t block, bool correct) {
    if (!(s > 0.0) || rate <= 0) return 0;
    return int32_t(std::min<int64_t>(GeometryOf(rate, s, crossfade, block, correct).maxPush, INT32_MAX));
}

void OfflineStretch::Reserve(int32_t channels, int32_t rate, double widest, int32_t crossfade, int32_t block) {
    if (rate <= 0) return;
    const int64_t ch = channels == 1 ? 1 : 2;
    // Init's sizes with the longest hop and a factor a little above the widest; the look-ahead
    // is longest for the narrowest factor a Reserve is asked for (its shrinking side).
    const double s = std::max(widest, 1.0) * 1.01 + 0.01;
    Geometry g = GeometryOf(rate, s, crossfade, block, correct_);
    const double hop = 6000.0 * rate / kReferenceRate;
    g.segment = int64_t(std::ceil(hop * s)) + 2 + g.c;
    g.keepBack = int64_t(std::ceil(s)) * (g.segment + g.search);
    const Geometry narrow = GeometryOf(rate, std::min(widest, 1.0), crossfade, block, correct_);
    const int64_t lookahead = std::max(g.lookahead, narrow.lookahead);
    const int64_t beatSegment = std::max(g.beatSegment, narrow.beatSegment);
    const int64_t srcFrames = int64_t(std::max(block, 1)) + int64_t(std::ceil(hop)) + 2 * g.search + 2 * g.keepBack +
                              2 * g.c + 64 + lookahead + beatSegment + 2 * g.tolerance;
    const int64_t accFrames = g.keepBack + g.segment + 2 * g.c + 64 + beatSegment;
    src_.reserve(size_t(srcFrames * ch));
    acc_.reserve(size_t(accFrames * ch));
    if (correct_) tracker_.Reserve(size_t(std::max(block, 1)) / 450 + 8);
}

int64_t OfflineStretch::OutStart(int64_t j) const { return outA_ + Nearest(double(j - jA_) * advance_); }
int64_t OfflineStretch::SourceIdeal(int64_t j) const { return srcA_ + Nearest(double(j - jA_) * hop_); }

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

void OfflineStretch::TakeBeats() {
    for (int64_t b : tracker_.Beats()) {
        if (b <= lastBeat_) continue;
        lastBeat_ = b;
        if (beatCount_ == kBeatRing) {
            ++missed_;
            continue;
        }
        beats_[(beatFirst_ + beatCount_) % kBeatRing] = b;
        ++beatCount_;
    }
    tracker_.ClearBeats();
}

void OfflineStretch::AnchorAtBeat(int64_t j, int64_t m) {
    jA_ = j;
    srcA_ = m;
    outA_ = Nearest(double(m) * s_);
}

bool OfflineStretch::BeatSegmentFits(int64_t m, int64_t o) const {
    const int64_t at = Nearest(double(m) * s_);
    const int64_t base = o - (at - m);
    const int64_t length = at + Nearest(advance_) - o + c_;
    const int64_t cap = int64_t(acc_.size()) / ch_;
    // The first segment has nothing to fade in from: before the stream is silence.
    const bool held = base - tolerance_ >= srcBase_ || (placed_ == 0 && srcBase_ == 0);
    // Near the end the segment runs to the stream's end, and the tail lays the source after
    // the beat again: both need room for a crossfade after it.
    return held && length <= beatSegment_ && length + (o - accBase_) < cap && total_ - m >= pre_ + 2 * int64_t(c_) + 2 &&
           at + pre_ < outTotal_;
}

bool OfflineStretch::PlaceTail(int64_t os, int64_t continuation, std::vector<float>* out) {
    const int64_t search = c_ / 2;
    const int64_t last = outTotal_ - os;
    const int64_t endStart = std::max<int64_t>(0, total_ - last);
    // The source after the last beat placed is shorter than the output left: it is laid again
    // from the beat on until the rest fits, so that the beat is not heard twice.
    if (placed_ > 0 && endStart < floor_ && total_ - floor_ >= 2 * int64_t(c_) + 2) {
        const int64_t hi = std::min(floor_ + search, total_ - 2 * int64_t(c_) - 2);
        const int64_t start = BestStart(floor_, continuation, floor_, hi);
        const int64_t length = std::min(total_ - start, last);
        const bool ends = length == last;
        Add(start, os, length, true, !ends);
        prevStart_ = start;
        prevOut_ = os;
        prevLength_ = length;
        ++placed_;
        if (ends) {
            Emit(outTotal_, out);
            done_ = true;
            return false;
        }
        tailOut_ = os + length - c_;
        Emit(tailOut_, out);
        return true;
    }
    // The last segment ends on the source's end and the output on its stretched length.
    const int64_t lo = std::max(std::max<int64_t>(0, endStart - search), std::min(floor_, endStart));
    const int64_t start = placed_ > 0 ? BestStart(endStart, continuation, lo, endStart) : 0;
    Add(start, os, last, placed_ > 0, false);
    Emit(outTotal_, out);
    done_ = true;
    return false;
}

void OfflineStretch::PlaceSegments(bool final, std::vector<float>* out) {
    const int64_t search = c_ / 2;
    const bool allIn = final || srcBase_ + srcHave_ >= total_;
    const int64_t held = std::min(srcBase_ + srcHave_, total_);
    if (correct_) TakeBeats();
    while (!done_) {
        const bool beat = beatPending_ && tailOut_ < 0;
        const int64_t os = tailOut_ >= 0 ? tailOut_ : beat ? beatOut_ : OutStart(next_);
        if (os >= outTotal_) {
            done_ = true;
            break;
        }
        const int64_t osNext = OutStart(next_ + 1);
        int64_t length = osNext - os + c_;
        const int64_t ideal = SourceIdeal(next_);
        const int64_t continuation = placed_ > 0 ? prevStart_ + (os - prevOut_) : 0;
        if (tailOut_ >= 0 || (!beat && ideal + search + length > total_)) {
            if (!allIn || !PlaceTail(os, continuation, out)) break;
            continue;
        }
        // A beat's segment plays the beat at its stretched position: source and output step
        // together from there.
        const int64_t beatBase = beat ? os - (Nearest(double(beatAt_) * s_) - beatAt_) : 0;
        const int64_t reach = beat ? beatBase + tolerance_ + length : ideal + search + length;
        int64_t need = reach;
        if (correct_)
            need = std::max(need, std::max(int64_t(double(osNext + pre_ + c_ + tolerance_) / s_), reach + pre_) + 1 +
                                      kDetectLag);
        if (!allIn && held < need) break;
        int64_t start = 0;
        if (beat) {
            start = placed_ > 0 ? BestStart(beatBase, continuation, beatBase - tolerance_, beatBase + tolerance_)
                                : beatBase;
        } else if (placed_ > 0) {
            const int64_t lo = std::max(std::max<int64_t>(0, ideal - search), floor_);
            start = BestStart(ideal, continuation, lo, std::max(ideal + search, lo));
        }
        // The next beat this segment would run over: it ends before it and the beat's segment
        // follows, or the beat's segment takes this one's place.
        int64_t cutAt = -1, cutBeat = 0;
        bool replaced = false;
        while (correct_ && beatCount_ > 0) {
            const int64_t m = beats_[beatFirst_];
            const int64_t latest = Nearest(double(m) * s_) - pre_ - c_ - tolerance_;
            const int64_t limit = std::min(latest, m - pre_ - c_ + os - start);
            if (osNext <= limit) break;
            beatFirst_ = (beatFirst_ + 1) % kBeatRing;
            --beatCount_;
            const int64_t earliest =
                beat ? std::max(os + c_, Nearest(double(beatAt_) * s_) + pre_ + c_) : os + c_;
            if (limit >= earliest && BeatSegmentFits(m, limit)) {
                cutAt = limit, cutBeat = m;
                break;
            }
            if (!beat && (placed_ == 0 || (os <= latest && os <= m - pre_ - c_ + prevOut_ - prevStart_)) &&
                BeatSegmentFits(m, os)) {
                replaced = true, cutBeat = m;
                break;
            }
            ++missed_;
        }
        if (replaced) {
            beatPending_ = true;
            beatAt_ = cutBeat;
            beatOut_ = os;
            AnchorAtBeat(next_, cutBeat);
            continue;
        }
        if (cutAt >= 0) length = cutAt + c_ - os;
        // A beat's segment that meets the stream's end runs to it; the tail follows.
        const bool meetsEnd = beat && cutAt < 0 && (start + length > total_ || os + length >= outTotal_);
        if (meetsEnd) length = std::min(total_ - start, outTotal_ - os);
        const bool ends = meetsEnd && os + length >= outTotal_;
        Add(start, os, length, placed_ > 0, !ends);
        prevStart_ = start;
        prevOut_ = os;
        prevLength_ = length;
        ++placed_;
        if (beat) {
            floor_ = std::max(floor_, beatAt_ + pre_);
            beatPending_ = false;
            ++corrections_;
        }
        ++next_;
        if (ends) {
            Emit(outTotal_, out);
            done_ = true;
        } else if (meetsEnd) {
            tailOut_ = os + length - c_;
            Emit(tailOut_, out);
        } else if (cutAt >= 0) {
            beatPending_ = true;
            beatAt_ = cutBeat;
            beatOut_ = cutAt;
            AnchorAtBeat(next_, cutBeat);
            Emit(cutAt, out);
        } else {
            Emit(osNext, out);
        }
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
    int64_t keep = std::min(prevStart_, SourceIdeal(next_) - search);
    if (beatPending_) keep = std::min(keep, beatOut_ - (Nearest(double(beatAt_) * s_) - beatAt_) - tolerance_);
    Compact(keep - keepBack_);
    const int64_t room = int64_t(src_.size()) / ch_ - srcHave_;
    const int64_t n = std::min<int64_t>(count, room);
    std::memcpy(src_.data() + srcHave_ * ch_, frames, size_t(n) * size_t(ch_) * sizeof(float));
    if (correct_) tracker_.Track(src_.data() + srcHave_ * ch_, int32_t(n), ch_);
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
