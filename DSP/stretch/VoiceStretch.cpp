/*
 * Changes the length and pitch of a mono or stereo stream by re-spacing short grains cut around
 * pitch marks. Push goes through Take, which frees used source, appends the new frames, lets Track
 * place marks one period apart, and has Synthesize step the voices. Each step adds one windowed
 * grain to the voice's accumulator, and Emit mixes the voices once no later grain can reach those
 * frames. Source, marks and accumulators are sliding windows addressed by absolute position minus
 * their base. Init must succeed first; Finish drives the tail out with silence and fixes the exact
 * output length.
 */
#include "DSP/stretch/VoiceStretch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Track stops at this count, which is also the capacity Init reserves, so adding a mark never
// reallocates.
constexpr size_t kMostMarks = 4000;
constexpr double kLongestSynthesisPeriod = 3000.0;
// Correlation a period must reach to count as voiced, and the share of the best one that
// the shortest candidate needs (longer lags of a periodic signal correlate as well).
constexpr double kVoicedCorrelation = 0.6, kFirstPeakShare = 0.85;
// Mean square, so an RMS of 0.00001 of full scale; quieter stretches skip the period search.
constexpr double kSilentPower = 1e-10;

// The voice count includes the unshifted first voice; `up` holds the semitones of the others, so
// chord 1 is 0, 4 and 7.
struct Chord {
    int32_t voices;
    int32_t up[3];
};
constexpr Chord kChords[9] = {{1, {0, 0, 0}},  {3, {4, 7, 0}}, {3, {4, 9, 0}}, {3, {5, 9, 0}}, {3, {3, 7, 0}},
                              {3, {3, 8, 0}},  {3, {5, 8, 0}}, {4, {4, 7, 10}}, {4, {3, 7, 10}}};

} // namespace

int32_t ChordVoiceCount(int32_t chord) { return chord >= 0 && chord <= 8 ? kChords[chord].voices : 1; }

int32_t ChordInterval(int32_t chord, int32_t voice) {
    if (chord < 0 || chord > 8 || voice <= 0 || voice >= kChords[chord].voices) return 0;
    return kChords[chord].up[voice - 1];
}

// ---- the pitch-mark tracker ----

void PitchMarkTracker::Init(int32_t rate) {
    rate = rate > 0 ? rate : 44100;
    // At 44.1 kHz the lags run from 36 to 801 frames, unvoiced marks stand 200 apart, and the
    // lookahead is 1002 + 1602 + 4 = 2608 frames.
    minLag_ = std::max(8, rate / 1200);
    maxLag_ = std::clamp(rate / 55, minLag_ + 8, 3000);
    unvoiced_ = std::max(minLag_, rate / 220);
    // A locked search reads 1.25 periods of lag and a window of two periods beyond the mark.
    lookahead_ = int32_t(std::ceil(1.25 * maxLag_)) + 2 * maxLag_ + 4;
    period_ = 0.0;
    locked_ = false;
    confidence_ = 0.0f;
    coarse_.assign(size_t(maxLag_) + 2, 0.0);
}

// Normalised by the energy of both windows, so the result does not depend on level. A silent
// window gives 0 instead of a division by zero. It reads lag + window frames from x, which the
// caller must have available.
double PitchMarkTracker::Correlation(const float* x, int32_t stride, int32_t lag, int32_t window, int32_t step) const {
    double xy = 0.0, xx = 0.0, yy = 0.0;
    const float* a = x;
    const float* b = x + size_t(lag) * size_t(stride);
    const size_t hop = size_t(step) * size_t(stride);
    for (int32_t i = 0; i < window; i += step, a += hop, b += hop) {
        xy += double(*a) * *b;
        xx += double(*a) * *a;
        yy += double(*b) * *b;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

// Finds the fraction of a frame by which the true period differs from the whole lag, reading the
// delayed signal between frames by linear interpolation. The search assumes a single maximum
// within half a frame either side.
double PitchMarkTracker::Refine(const float* x, int32_t stride, int32_t lag, int32_t window) const {
    auto at = [&](double d) {
        const double l = lag + d;
        const int32_t li = int32_t(std::floor(l));
        const double u = l - li;
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int32_t i = 0; i < window; ++i) {
            const double a = x[size_t(i) * size_t(stride)];
            const double b = (1.0 - u) * x[size_t(i + li) * size_t(stride)] + u * x[size_t(i + li + 1) * size_t(stride)];
            xy += a * b, xx += a * a, yy += b * b;
        }
        return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    // Golden-section search over [-0.5, 0.5].
    constexpr double g = 0.6180339887498949;
    double lo = -0.5, hi = 0.5, p = hi - g * (hi - lo), q = lo + g * (hi - lo);
    double vp = at(p), vq = at(q);
    // Each round keeps 0.618 of the range and reuses one of the two values, so 14 rounds narrow
    // one frame to about 0.0012.
    for (int32_t k = 0; k < 14; ++k) {
        if (vp > vq) {
            hi = q, q = p, vq = vp, p = hi - g * (hi - lo), vp = at(p);
        } else {
            lo = p, p = q, vp = vq, q = lo + g * (hi - lo), vq = at(q);
        }
    }
    return lag + 0.5 * (lo + hi);
}

// Decides whether the signal at x is voiced, fills in the mark, and returns the distance to the
// next one. That distance is always positive, so the callers' loops advance. Lookahead() frames
// must be readable from x.
double PitchMarkTracker::Step(const float* x, int32_t stride, PitchMark* mark) {
    double power = 0.0;
    for (int32_t i = 0; i < maxLag_; ++i) power += double(x[size_t(i) * size_t(stride)]) * x[size_t(i) * size_t(stride)];
    double best = 0.0, lag = 0.0;
    if (power / maxLag_ >= kSilentPower) {
        if (locked_) {
            // Near the last period only: a voice glides, it does not jump octaves.
            const int32_t lo = std::max(minLag_, int32_t(std::floor(0.8 * period_)));
            const int32_t hi = std::min(maxLag_, int32_t(std::ceil(1.25 * period_)));
            // For a period of 200 the lags run from 160 to 250 over a window of 400 frames; half
            // and double the period lie outside.
            const int32_t window = std::min(2 * int32_t(std::ceil(period_)), 2 * maxLag_);
            int32_t at = lo;
            for (int32_t l = lo; l <= hi; ++l) {
                const double v = Correlation(x, stride, l, window, 1);
                coarse_[size_t(l)] = v;
                if (v > best) best = v, at = l;
            }
            // A best value at the edge of the range is not a peak, because the correlation may go
            // on rising beyond it. The lock is then dropped and the full search runs in this same
            // call.
            if (best >= kVoicedCorrelation && at > lo && at < hi) {
                lag = Refine(x, stride, at, window);
            } else {
                locked_ = false;
                best = 0.0;
            }
        }
        if (!locked_) {
            // Every other lag over every other frame, the shortest strong peak, then refined.
            double top = 0.0;
            for (int32_t l = minLag_; l <= maxLag_; l += 2) {
                coarse_[size_t(l)] = Correlation(x, stride, l, maxLag_, 2);
                top = std::max(top, coarse_[size_t(l)]);
            }
            int32_t pick = 0;
            for (int32_t l = minLag_ + 2; l + 2 <= maxLag_ && top > 0.0; l += 2) {
                const double v = coarse_[size_t(l)];
                // If the best correlation is 0.95 at lag 400 and lag 200 peaks at 0.93, 200 is
                // taken: it exceeds 0.85 x 0.95 = 0.81 and comes first. Taking the plain maximum
                // could land on a multiple of the period.
                if (v >= kFirstPeakShare * top && v >= coarse_[size_t(l - 2)] && v >= coarse_[size_t(l + 2)]) {
                    pick = l;
                    break;
                }
            }
            if (pick > 0) {
                double v[7] = {};
                int32_t at = pick;
                // The coarse pass skipped every other lag and frame, so the neighbours are
                // measured again in full. The pick lies at least two lags from either limit, which
                // keeps the chosen lag, at most two away, within range.
                for (int32_t k = 0; k < 7; ++k) {
                    const int32_t l = std::clamp(pick - 3 + k, minLag_, maxLag_);
                    v[k] = Correlation(x, stride, l, maxLag_, 1);
                }
                int32_t bi = 3;
                for (int32_t k = 1; k < 6; ++k)
                    if (v[k] > v[bi]) bi = k;
                at = pick - 3 + bi;
                best = v[bi];
                lag = Refine(x, stride, at, maxLag_);
            }
        }
    }
    double spacing = unvoiced_;
    if (best >= kVoicedCorrelation && lag >= minLag_) {
        period_ = lag;
        locked_ = true;
        // Two voiced marks in a row bring the confidence from 0 to 1, one unvoiced mark takes it
        // back to 0. StepVoice uses it to fade the pitch change in at a voiced onset.
        confidence_ = std::min(1.0f, confidence_ + 0.5f);
        mark->pm_Voiced = 1.0f;
        spacing = lag;
    } else {
        locked_ = false;
        confidence_ = std::max(0.0f, confidence_ - 1.0f);
        mark->pm_Voiced = 0.0f;
    }
    mark->pm_Confidence = confidence_;
    return spacing;
}

void FindPitchMarks(const float* mono, int64_t frames, int32_t rate, std::vector<PitchMark>* marks) {
    marks->clear();
    PitchMarkTracker t;
    t.Init(rate);
    // The tail is read through silence.
    std::vector<float> padded(mono, mono + frames);
    padded.resize(size_t(frames) + size_t(t.Lookahead()) + 2, 0.0f);
    for (double at = 0.0; at < double(frames);) {
        PitchMark m;
        m.pm_Position = at;
        // Only the read position is cut to a whole frame; the fraction stays in `at`, so rounding
        // does not add up over the marks.
        at += t.Step(padded.data() + int64_t(at), 1, &m);
        marks->push_back(m);
    }
}

// ---- the synthesis ----

double InterpolatePitchCurve(const std::vector<float>& curve, int64_t span, double position) {
    // Outside its span the curve means no shift; it does not hold its end values.
    if (curve.empty() || span <= 0 || position < 0.0 || position > double(span)) return 0.0;
    if (curve.size() == 1) return curve[0];
    const double x = position / double(span) * double(curve.size() - 1);
    // At position == span, x is the last index; the cap makes i the one before it and t 1, so the
    // last point is returned without reading past it. With 3 points over 1000 frames, position 750
    // gives x = 1.5, halfway between the last two.
    const size_t i = std::min(size_t(x), curve.size() - 2);
    const double t = x - double(i);
    return double(curve[i]) * (1.0 - t) + double(curve[i + 1]) * t;
}

void VoiceStretch::VoiceRatio(const Voice& v, double position, double* ratio, double* resample) const {
    if (curve_.empty()) {
        *ratio = v.ratio;
        *resample = v.resample;
        return;
    }
    // A curve replaces the fixed pitch ratio and formant factor altogether. A curve value of 5 on
    // a voice 7 semitones up makes 12, so the period ratio is 0.5, an octave higher.
    const double q = InterpolatePitchCurve(curve_, curveSpan_, position) + v.interval;
    *ratio = std::pow(2.0, -q / 12.0);
    *resample = resampleGrains_ ? *ratio : 1.0;
}

bool VoiceStretch::Init(int32_t channels, int32_t rate, const VoiceSettings& s, int64_t inputFrames, int32_t block) {
    // Written as !(x > 0) so that NaN is refused too.
    if (!(s.vs_TimeFactor > 0.0) || !(s.vs_PitchRatio > 0.0) || !(s.vs_FormantFactor > 0.0) || s.vs_Chord < 0 ||
        s.vs_Chord > 8 || inputFrames < 0)
        return false;
    ch_ = channels == 1 ? 1 : 2;
    rate_ = rate > 0 ? rate : 44100;
    block_ = std::max(block, 1);
    f_ = s.vs_TimeFactor;
    total_ = inputFrames;
    outTotal_ = int64_t(double(inputFrames) * f_);
    voiceCount_ = ChordVoiceCount(s.vs_Chord);
    // Three voices are scaled by 1 / 1.8, about 0.56, and four by 1 / 2.4, about 0.42.
    gain_ = voiceCount_ > 1 ? std::min(1.0, 1.0 / (0.6 * voiceCount_)) : 1.0;
    curve_.assign(s.vs_PitchCurve.begin(), s.vs_PitchCurve.end());
    // The lower limit also bounds the buffers: -36 semitones makes a resampled grain 8 times as
    // wide.
    for (float& q : curve_) q = std::isfinite(q) ? std::clamp(q, -36.0f, 24.0f) : 0.0f;
    curveSpan_ = s.vs_CurveSpan;
    if (curveSpan_ <= 0) curve_.clear();
    resampleGrains_ = s.vs_ResampleGrains;
    // 147 frames at 44.1 kHz, the same pitch at any rate.
    fixedPeriod_ = s.vs_FixedPeriod ? 147.0 * double(rate_) / 44100.0 : 0.0;
    // The curve's lowest value gives the widest grains.
    double lowest = 0.0;
    // The search starts at 0 because positions outside the span count as no shift, even when every
    // point of the curve is above 0.
    for (float q : curve_) lowest = std::min(lowest, double(q));
    double widest = 0.0;
    for (int32_t i = 0; i < voiceCount_; ++i) {
        Voice& v = voices_[i];
        v = Voice{};
        v.interval = ChordInterval(s.vs_Chord, i);
        // Only the first voice takes the pitch ratio; the chord voices stand at their interval
        // above the source itself.
        v.ratio = i == 0 ? s.vs_PitchRatio : std::pow(2.0, -v.interval / 12.0);
        v.resample = s.vs_ResampleGrains ? v.ratio : i == 0 ? s.vs_FormantFactor : 1.0;
        widest = std::max(widest, curve_.empty() ? v.resample : resampleGrains_ ? std::pow(2.0, -(lowest + v.interval) / 12.0) : 1.0);
    }
    tracker_.Init(rate_);
    const int32_t spacing = tracker_.LongestSpacing();
    // How far a grain reaches either side of its centre in the output.
    reach_ = (spacing + 2.0) * widest + 2.0;
    const int64_t srcFrames = int64_t(block_) + 2 * int64_t(tracker_.Lookahead()) + 16 * int64_t(spacing) + 256;
    // Room for several grain widths plus the longest step, so a grain still fits after StepVoice
    // has emitted what is finished.
    accFrames_ = int64_t(std::ceil(8.0 * reach_ + kLongestSynthesisPeriod)) + 4096;
    maxPush_ = int32_t(double(block_ + tracker_.Lookahead() + 8 * spacing) * f_ + double(accFrames_) + 256);
    src_.assign(size_t(srcFrames) * size_t(ch_), 0.0f);
    zeros_.assign(size_t(block_) * size_t(ch_), 0.0f);
    acc_.assign(size_t(accFrames_) * size_t(ch_) * size_t(voiceCount_), 0.0f);
    weight_.assign(size_t(accFrames_) * size_t(voiceCount_), 0.0f);
    marks_.reserve(kMostMarks);
    marks_.clear();
    srcBase_ = srcHave_ = markBase_ = accBase_ = emitted_ = 0;
    nextMark_ = 0.0;
    return true;
}

void VoiceStretch::Track() {
    const int64_t have = srcBase_ + srcHave_, need = tracker_.Lookahead();
    // Step reads the full lookahead, so a mark waits until that much source has arrived. Output
    // therefore lags behind the input.
    while (marks_.size() < kMostMarks && int64_t(nextMark_) + need <= have) {
        PitchMark m;
        m.pm_Position = nextMark_;
        const int64_t at = int64_t(nextMark_) - srcBase_;
        nextMark_ += tracker_.Step(src_.data() + size_t(at) * size_t(ch_), ch_, &m);
        marks_.push_back(m);
    }
}

// Adds the source between the two neighbouring marks, scaled by k in time, around output position
// `at`. The window rises over the left gap and falls over the right one. Grains set at their
// original spacing thus sum to 1, as one's fall mirrors the next one's rise.
void VoiceStretch::Grain(int32_t voice, double centre, double left, double right, double at, double k) {
    const double lk = left * k, rk = right * k;
    const int64_t first = int64_t(std::ceil(at - lk)), last = int64_t(std::floor(at + rk));
    float* acc = acc_.data() + size_t(voice) * size_t(accFrames_) * size_t(ch_);
    float* weight = weight_.data() + size_t(voice) * size_t(accFrames_);
    // Frames past total_ read as silence, even when more were pushed.
    const int64_t srcEnd = std::min(srcBase_ + srcHave_, total_);
    // Frames before accBase_ have already gone out and can take nothing more.
    for (int64_t o = std::max(first, accBase_); o <= last && o < outTotal_; ++o) {
        const int64_t slot = o - accBase_;
        if (slot >= accFrames_) break;
        const double t = double(o) - at;
        double w;
        // The division is sound because t < 0 occurs only when lk > 0: with no left gap the loop
        // starts at `at` or later. The first mark has no left gap, so its grain starts at full
        // weight instead of fading in.
        if (t < 0.0) w = 0.5 * (1.0 - std::cos(kPi * (t + lk) / lk));
        else w = rk > 0.0 ? 0.5 * (1.0 + std::cos(kPi * t / rk)) : (t == 0.0 ? 1.0 : 0.0);
        if (w <= 0.0) continue;
        weight[slot] += float(w);
        // With centre 1000, at 5000 and k 0.5, output frame 5010 reads source position 1020.
        const double p = centre + t / k;
        const int64_t s0 = int64_t(std::floor(p));
        const double fr = p - double(s0);
        float* a = acc + size_t(slot) * size_t(ch_);
        for (int32_t c = 0; c < ch_; ++c) {
            double v = 0.0;
            // The two neighbours are checked separately, so a grain across either end of the
            // source fades into silence.
            if (s0 >= srcBase_ && s0 < srcEnd) v += (1.0 - fr) * src_[size_t(s0 - srcBase_) * size_t(ch_) + size_t(c)];
            if (fr > 0.0 && s0 + 1 >= srcBase_ && s0 + 1 < srcEnd)
                v += fr * src_[size_t(s0 + 1 - srcBase_) * size_t(ch_) + size_t(c)];
            a[c] += float(w * v);
        }
    }
}

// Places one grain and moves the voice on. A return of 1 means the next mark is not known yet and
// more source is needed, with nothing placed.
int32_t VoiceStretch::StepVoice(Voice& v, std::vector<float>* out) {
    const int64_t last = markBase_ + int64_t(marks_.size());
    if (v.mark < markBase_) v.mark = markBase_;
    while (v.mark < last && MarkAt(v.mark) < v.source - 1e-6) ++v.mark;
    if (v.mark + 1 >= last) return 1;
    const PitchMark& m = marks_[size_t(v.mark - markBase_)];
    const double cur = m.pm_Position, next = MarkAt(v.mark + 1);
    // The oldest mark held has no left neighbour, which gives the grain a left width of 0.
    const double prev = v.mark > markBase_ ? MarkAt(v.mark - 1) : cur;
    const double c = m.pm_Confidence;
    double ratio = 1.0, resample = 1.0;
    VoiceRatio(v, v.source, &ratio, &resample);
    // A grain that would run past the accumulator first pushes out the finished frames, which
    // slides the window forward.
    if (int64_t(std::ceil(v.output + (next - cur) * resample)) >= accBase_ + accFrames_) Emit(SafeOutput(), out);
    Grain(int32_t(&v - voices_), cur, cur - prev, next - cur, v.output, resample);
    // With ratio 0.5 and marks 200 apart the next grain follows after 100 frames at confidence 1,
    // after 150 at 0.5 and after 200 at 0. Unvoiced sound therefore keeps its spacing and is not
    // given a pitch.
    const double spacing = fixedPeriod_ > 0.0 ? ratio * fixedPeriod_ * c + (next - cur) * (1.0 - c)
                                              : (ratio * c + (1.0 - c)) * (next - cur);
    const double period = std::clamp(spacing, 1.0, kLongestSynthesisPeriod);
    v.output += period;
    // The source position moves by the output step over the time factor, whatever the pitch. At
    // factor 2 and period 200 it advances 100, so marks 200 apart are used about twice each; at
    // factors below 1 marks are skipped.
    v.source += period / f_;
    return 0;
}

// No later grain starts earlier than the rearmost voice's position less reach_, so everything
// before that is final.
int64_t VoiceStretch::SafeOutput() const {
    double lowest = voices_[0].output;
    for (int32_t i = 1; i < voiceCount_; ++i) lowest = std::min(lowest, voices_[i].output);
    return std::min(outTotal_, std::max(accBase_, int64_t(std::floor(lowest - reach_))));
}

void VoiceStretch::Synthesize(std::vector<float>* out) {
    // The voice furthest behind goes next, so that all stay within one window.
    for (;;) {
        Voice* v = &voices_[0];
        for (int32_t i = 1; i < voiceCount_; ++i)
            if (voices_[i].output < v->output) v = &voices_[i];
        // v is the rearmost voice, so once it has passed the end by a full reach, the others have
        // as well.
        if (v->output - reach_ >= double(outTotal_) || StepVoice(*v, out)) break;
    }
    Emit(SafeOutput(), out);
}

void VoiceStretch::Emit(int64_t upTo, std::vector<float>* out) {
    upTo = std::min(upTo, outTotal_);
    const int64_t n = std::min(upTo - accBase_, accFrames_);
    if (n <= 0) return;
    const size_t stride = size_t(accFrames_) * size_t(ch_);
    for (int64_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < ch_; ++c) {
            double sum = 0.0;
            for (int32_t k = 0; k < voiceCount_; ++k) {
                const float w = weight_[size_t(k) * size_t(accFrames_) + size_t(i)];
                // Overlaps that sum above 1 are divided back to level, while a weight below 1 is
                // left as it is: a fade at 0.3 stays a fade and is not raised.
                sum += acc_[size_t(k) * stride + size_t(i) * size_t(ch_) + size_t(c)] / std::max(w, 1.0f);
            }
            out->push_back(float(sum * gain_));
        }
    for (int32_t k = 0; k < voiceCount_; ++k) {
        float* a = acc_.data() + size_t(k) * stride;
        float* w = weight_.data() + size_t(k) * size_t(accFrames_);
        // The ranges overlap, hence memmove. The freed tail must be zeroed because Grain adds to
        // what is there.
        std::memmove(a, a + n * ch_, size_t(accFrames_ - n) * size_t(ch_) * sizeof(float));
        std::fill(a + (accFrames_ - n) * ch_, a + accFrames_ * ch_, 0.0f);
        std::memmove(w, w + n, size_t(accFrames_ - n) * sizeof(float));
        std::fill(w + (accFrames_ - n), w + accFrames_, 0.0f);
    }
    accBase_ += n;
    emitted_ += n;
}

void VoiceStretch::Compact() {
    // Marks and source before the earliest voice's previous mark are done with.
    int64_t keepMark = voices_[0].mark;
    for (int32_t i = 1; i < voiceCount_; ++i) keepMark = std::min(keepMark, voices_[i].mark);
    // One mark before the earliest voice's is kept because StepVoice takes the left width from it.
    keepMark = std::clamp<int64_t>(keepMark - 1, markBase_, markBase_ + int64_t(marks_.size()));
    if (keepMark > markBase_) {
        marks_.erase(marks_.begin(), marks_.begin() + std::ptrdiff_t(keepMark - markBase_));
        markBase_ = keepMark;
    }
    // The source is also needed from the next mark to be tracked, which may lie behind the kept
    // ones when none are left.
    double from = nextMark_;
    if (!marks_.empty()) from = std::min(from, marks_.front().pm_Position);
    const int64_t keepFrom = std::clamp<int64_t>(int64_t(std::floor(from)) - 2, srcBase_, srcBase_ + srcHave_);
    const int64_t drop = keepFrom - srcBase_;
    if (drop <= 0) return;
    std::memmove(src_.data(), src_.data() + drop * ch_, size_t(srcHave_ - drop) * size_t(ch_) * sizeof(float));
    srcHave_ -= drop;
    srcBase_ = keepFrom;
}

void VoiceStretch::Take(const float* frames, int32_t count, std::vector<float>* out) {
    // Input larger than the free room goes in by pieces; tracking and synthesis after each piece
    // let the next Compact free space.
    while (count > 0) {
        Compact();
        const int64_t room = int64_t(src_.size()) / ch_ - srcHave_;
        const int32_t n = int32_t(std::min<int64_t>(count, room));
        if (n <= 0) break;
        std::memcpy(src_.data() + size_t(srcHave_) * size_t(ch_), frames, size_t(n) * size_t(ch_) * sizeof(float));
        srcHave_ += n;
        frames += size_t(n) * size_t(ch_);
        count -= n;
        Track();
        Synthesize(out);
    }
}

void VoiceStretch::Push(const float* frames, int32_t count, std::vector<float>* out) {
    if (count > 0) Take(frames, count, out);
}

void VoiceStretch::Finish(std::vector<float>* out) {
    // Must come before any silence is pushed, since srcHave_ would then count the zeros as input.
    // If fewer frames came than announced, the output shrinks to match.
    total_ = std::min(total_, srcBase_ + srcHave_);
    outTotal_ = std::min(outTotal_, int64_t(double(total_) * f_));
    // The tail is tracked and synthesized through silence until every voice passed the end.
    for (int32_t guard = 0; guard < 100000 && emitted_ < outTotal_; ++guard) {
        const int64_t before = emitted_;
        Take(zeros_.data(), block_, out);
        // A round without output is normal while marks are still missing; it ends the loop only
        // once the voices are past the end.
        if (emitted_ == before && SafeOutput() >= outTotal_) break;
    }
    Emit(outTotal_, out);
    // Whatever the voices did not cover is filled with silence, so the run gives exactly outTotal_
    // frames.
    if (emitted_ < outTotal_) out->insert(out->end(), size_t(outTotal_ - emitted_) * size_t(ch_), 0.0f);
    emitted_ = outTotal_;
}
