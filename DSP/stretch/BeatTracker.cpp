/*
 * Finds beats in a stream of audio and derives a tempo from their positions. Track collects
 * loudness maxima; after each 1000-frame step EndStep compares them with the two steps before, has
 * LocateOnset narrow a rise to 100 frames and BackToZeroCrossing settle the exact frame. Reset has
 * to run first, as it sizes the rings Track writes to, and Flush ends an attack still being
 * measured. EstimateTempo lets pairs of beats vote for a tempo, FollowTempo repeats that window by
 * window, and ChooseTempo weighs the result against the user's taps.
 */
#include "DSP/stretch/BeatTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// All in frames. A step has ten blocks, and the rings hold two steps, so at the end of a step the
// one before it can still be read.
constexpr int32_t kStep = 1000, kBlock = 100, kRecent = 2000, kZeroSearch = 250;
// left + right on the 16-bit scale: a least significant bit of dither on each side.
constexpr float kDitherLevel = 2.0f;

} // namespace

void BeatTracker::Reset(float sensitivity, bool addMarkers) {
    // The storage stays: a stretch restarted on the playback thread resets its tracker.
    std::vector<float> recent = std::move(recent_), left = std::move(recentLeft_);
    // The default assignment below resets every field, so the vectors are moved out first and
    // returned afterwards, emptied but with their capacity.
    std::vector<int64_t> beats = std::move(beats_);
    std::vector<BeatAttack> attacks = std::move(attacks_);
    *this = BeatTracker{};
    beats.clear();
    attacks.clear();
    beats_ = std::move(beats);
    attacks_ = std::move(attacks);
    recent_ = std::move(recent);
    recentLeft_ = std::move(left);
    addMarkers_ = addMarkers;
    const float s = std::clamp(sensitivity, 0.0f, 100.0f);
    // Sensitivity 50 gives 2500 and 100 gives 0. Sensitivity 0 gives 5000, which becomes 1000000:
    // samples within full scale reach at most 65536, so no beat is found.
    threshold_ = int32_t((10000.0f - s * 100.0f) * 0.5f);
    if (threshold_ == 5000) threshold_ = 1000000;
    // When attacks are measured instead of markers set, the threshold is fixed and the sensitivity
    // has no effect.
    if (!addMarkers) threshold_ = 3500;
    // The spacing follows the threshold; the last matching rule wins.
    spacing_ = 2500;
    const int32_t t = threshold_;
    // Sensitivity 90 gives a threshold of 500 and so 1900 frames; 98 gives 100, which is not below
    // 100, and so 1300.
    if (t < 600) spacing_ = 1900;
    if (t < 400) spacing_ = 1600;
    if (t < 200) spacing_ = 1300;
    if (t < 100) spacing_ = 1000;
    if (t <= 50) spacing_ = 750;
    if (t < 10) spacing_ = 450;
    recent_.assign(kRecent, 0.0f);
    recentLeft_.assign(kRecent, 0.0f);
}

void BeatTracker::Measure(float left, float right) {
    attackSum_ += std::trunc(std::fabs(left) + std::fabs(right)) * 0.5;
    // Sign changes are counted on the left channel alone. The first frame has no predecessor and
    // cannot count as one.
    if (attackFrames_ > 0 && (left < 0.0f) != (attackLeft_ < 0.0f)) ++attackCrossings_;
    attackLeft_ = left;
    ++attackFrames_;
}

void BeatTracker::EndAttack() {
    // Harmless when nothing is being measured, so callers need not check. Beat and attack are
    // appended together here, which keeps the two lists aligned by index.
    if (!measuring_) return;
    measuring_ = false;
    BeatAttack a;
    if (attackFrames_ > 0) {
        // The mean level in thousands, cut to an integer: 8500 gives 8.
        a.ba_Level = int32_t(attackSum_ / attackFrames_ / 1000.0);
        // Scaled to 600 frames so that a shortened attack compares fairly: 20 crossings in 300
        // frames count as 40, which is class 2.
        const double crossings = double(attackCrossings_) * 600.0 / attackFrames_;
        a.ba_Class = crossings < 30 ? 3 : crossings < 80 ? 2 : crossings < 20000 ? 1 : 0;
    }
    beats_.push_back(attackBeat_);
    attacks_.push_back(a);
}

// For the end of the stream: the attack is rated from the frames it got. An unfinished step is not
// searched for a beat.
void BeatTracker::Flush() { EndAttack(); }

void BeatTracker::Track(const float* frames, int32_t count, int32_t channels) {
    const int32_t ch = channels == 1 ? 1 : 2;
    for (int32_t i = 0; i < count; ++i) {
        const float* f = frames + size_t(i) * size_t(ch);
        const float l = f[0] * 32768.0f, r = ch == 2 ? f[1] * 32768.0f : 0.0f;
        const float level = std::trunc(std::fabs(l) + std::fabs(r));
        // Keeping the sum and the left channel is enough, as EndStep recovers the right one by
        // subtraction.
        recent_[size_t(frames_ % kRecent)] = l + r;
        recentLeft_[size_t(frames_ % kRecent)] = l;
        if (measuring_ && frames_ >= attackFrom_) {
            Measure(l, r);
            if (frames_ + 1 >= attackTo_) EndAttack();
        }
        ++frames_;
        stepMax_ = std::max(stepMax_, level);
        blockMax_ = std::max(blockMax_, level);
        // The block has to close before the step: frame 1000 completes the tenth block, which
        // EndStep then reads before it sets block_ back to 0.
        if (++inBlock_ == kBlock) {
            blocks_[block_++] = blockMax_;
            blockMax_ = 0;
            inBlock_ = 0;
        }
        if (++inStep_ == kStep) EndStep();
    }
}

// The 100-frame block (-9..9; negative in the previous step) of the steepest rise.
int32_t BeatTracker::LocateOnset() const {
    // Index -1 is the last block of the previous step, previous_[9], and -9 is previous_[1].
    auto level = [&](int32_t j) { return j >= 0 ? blocks_[j] : previous_[10 + j]; };
    int32_t peak = 0;
    for (int32_t j = 1; j < 10; ++j)
        if (blocks_[j] > blocks_[peak]) peak = j;
    int32_t best = -100, plain = -100;
    double bestRise = 0, bestPlain = 0;
    for (int32_t j = peak; j > -9; --j) {
        const double c = double(level(j)) - level(j - 1);
        // Dividing by the root of the sum favours a rise out of quiet: 1000 to 4000 scores about
        // 42, 10000 to 14000 about 26 although its step is larger. If no rise reaches 2500, the
        // largest of at least 500 is taken, and failing that the loudest block.
        const double norm = c / std::sqrt(std::max(1.0, double(level(j)) + level(j - 1)));
        if (c >= 2500 && norm > bestRise) bestRise = norm, best = j;
        if (c >= 500 && c > bestPlain) bestPlain = c, plain = j;
    }
    if (best != -100) return best;
    return plain != -100 ? plain : peak;
}

int64_t BeatTracker::BackToZeroCrossing(int64_t at) const {
    // The signal before `at`, back to the nearest change of sign (or an exact zero).
    const int64_t oldest = std::max<int64_t>(frames_ - kRecent + 1, 0);
    // Goes back at most 250 frames and stays within what the ring still holds. Without a crossing
    // the starting frame is returned unchanged.
    for (int64_t p = at; p > at - kZeroSearch && p - 1 >= oldest; --p) {
        if (p >= frames_) continue;
        const float a = recent_[size_t((p - 1) % kRecent)], b = recent_[size_t(p % kRecent)];
        // Dither's sign changes are no crossing: the quiet before the attack counts as zero.
        if (std::fabs(b) <= kDitherLevel || (a < 0.0f) != (b < 0.0f)) return p;
    }
    return at;
}

void BeatTracker::EndStep() {
    stepMaxima_[2] = stepMaxima_[1];
    stepMaxima_[1] = stepMaxima_[0];
    stepMaxima_[0] = stepMax_;
    const float t = float(threshold_);
    // The first step's own rise from silence counts against nothing before it.
    const int32_t spacing = steps_ == 0 ? 450 : spacing_;
    // The step must beat both predecessors by the threshold. At 2500, after maxima of 3000 and
    // 4000, a maximum of 7000 passes and 6400 does not.
    if (stepMax_ > stepMaxima_[1] + t && stepMax_ > stepMaxima_[2] + t) {
        const int32_t j = LocateOnset();
        // Step 12 with block -2 gives 12000 - 200 - 50 = 11750; the 50 is added back below to
        // reach the block's start at 11800.
        const int64_t onset = steps_ * kStep + int64_t(j) * kBlock - 50;
        // The fixed floor of 200 keeps near silence from making beats when the threshold is 0.
        if (stepMax_ > 200 && onset > lastBeat_ + spacing) {
            // The attack's first frame in the onset block, then back to where the signal
            // crosses zero.
            const int64_t from = std::max<int64_t>(0, onset + 50);
            const float blockLevel = j >= 0 ? blocks_[j] : previous_[10 + j];
            int64_t attack = from;
            // Looks for the first frame at a tenth of the block's maximum. That maximum adds
            // absolute values while the ring holds the signed sum, so channels that cancel may
            // never reach it; the block's start then stands.
            for (int64_t p = from; p < from + kBlock && p < frames_; ++p)
                if (std::fabs(recent_[size_t(p % kRecent)]) >= 0.1f * blockLevel) {
                    attack = p;
                    break;
                }
            const int64_t beat = BackToZeroCrossing(attack);
            // Two rises can lead back to the same crossing, which is stored once.
            if (beat != stored_) {
                stored_ = beat;
                if (addMarkers_) {
                    beats_.push_back(beat);
                } else {
                    // The attack from 300 frames after the onset: what already passed, then
                    // the frames as they come.
                    EndAttack();
                    measuring_ = true;
                    attackBeat_ = beat;
                    // An onset at 12450 measures frames 12750 to 13349. At the end of step 12 the
                    // first 250 of them are replayed from the ring, and Track adds the rest as
                    // they arrive.
                    attackFrom_ = std::max<int64_t>(0, onset + 300);
                    attackTo_ = attackFrom_ + 600;
                    attackSum_ = 0.0;
                    attackFrames_ = attackCrossings_ = 0;
                    for (int64_t p = std::max(attackFrom_, frames_ - kRecent); p < std::min(attackTo_, frames_); ++p) {
                        const float left = recentLeft_[size_t(p % kRecent)];
                        Measure(left, recent_[size_t(p % kRecent)] - left);
                    }
                    if (attackTo_ <= frames_) EndAttack();
                    attackFrom_ = std::max(attackFrom_, frames_);
                }
            }
            lastBeat_ = beat;
        }
    }
    // LocateOnset looks back into these blocks in the next step, so they are saved before being
    // cleared.
    std::copy(std::begin(blocks_), std::end(blocks_), std::begin(previous_));
    std::fill(std::begin(blocks_), std::end(blocks_), 0.0f);
    stepMax_ = 0;
    inStep_ = block_ = inBlock_ = 0;
    blockMax_ = 0;
    ++steps_;
}

TempoEstimate EstimateTempo(const std::vector<int64_t>& beats, int32_t rate) {
    TempoEstimate e;
    if (beats.size() < 2 || rate <= 0) return e;
    // Tempo of every pair up to eight beats apart, folded into 50 .. 190 BPM, in tenths.
    std::vector<double> bins(1901, 0.0);
    double total = 0;
    const double perMinute = 60.0 * rate;
    for (size_t i = 0; i < beats.size(); ++i)
        for (size_t d = 1; d <= 8 && i + d < beats.size(); ++d) {
            const double span = double(beats[i + d] - beats[i]);
            // Beats are expected in ascending order; a pair that is not would divide by zero or
            // give a negative tempo.
            if (span <= 0) continue;
            double bpm = perMinute * double(d) / span;
            while (bpm > 190.0) bpm /= 2.0;
            while (bpm < 50.0) bpm *= 2.0;
            // Close pairs weigh more. At 44100 Hz, beats 22050 frames apart give 120 BPM for
            // neighbours with weight 1 and again 120 for the next but one with weight 0.5, so a
            // steady pulse piles up in one bin.
            const double w = 1.0 / double(d);
            bins[size_t(std::lround(bpm * 10.0))] += w;
            total += w;
        }
    // The heaviest window of +-0.5 BPM, its weighted mean as the tempo; it is then taken out
    // and the next heaviest windows are the other candidates.
    auto peak = [&](double* bpm, double* weight) {
        // Starting at bin 500 keeps the window's lower edge at 495, inside the array; the upper
        // edge is cut at 1900.
        size_t best = 500;
        double bestWeight = -1;
        for (size_t b = 500; b <= 1900; ++b) {
            double w = 0;
            for (size_t k = b - 5; k <= std::min<size_t>(1900, b + 5); ++k) w += bins[k];
            if (w > bestWeight) bestWeight = w, best = b;
        }
        double sum = 0;
        *weight = 0;
        for (size_t k = best - 5; k <= std::min<size_t>(1900, best + 5); ++k) {
            sum += bins[k] * double(k), *weight += bins[k];
            bins[k] = 0;
        }
        *bpm = *weight > 0 ? sum / *weight / 10.0 : 0.0;
        return *weight > 0;
    };
    double weight = 0;
    if (!peak(&e.te_Bpm, &weight)) return e;
    e.te_Confidence = std::min(1.0, weight / total);
    // Each call of peak empties the window it took, so the loop ends even when candidates are
    // skipped: at last no weight is left.
    for (double bpm = 0, w = 0; e.te_Candidates < 3 && peak(&bpm, &w);) {
        // Whatever lies within a window of a peak taken belongs to it.
        if (std::fabs(bpm - e.te_Bpm) <= 1.0) continue;
        e.te_CandidateBpm[e.te_Candidates] = bpm;
        e.te_CandidateShare[e.te_Candidates] = std::min(1.0, w / total);
        ++e.te_Candidates;
    }
    // Refined over the runs of beats that keep to it: their whole spans, so that the jitter of
    // single beats averages out.
    double frames = 0, counted = 0;
    const double interval = perMinute / e.te_Bpm;
    for (size_t i = 1; i < beats.size(); ++i) {
        const double d = double(beats[i] - beats[i - 1]);
        const double n = std::round(d / interval);
        // A gap may span one to four beats and stray by 4 percent of a beat. At 120 BPM and 44100
        // Hz that is 882 frames: 44500 counts as two beats, 46000 is left out.
        if (n >= 1 && n <= 4 && std::fabs(d - n * interval) < 0.04 * interval) frames += d, counted += n;
    }
    if (counted >= 2) e.te_Bpm = perMinute * counted / frames;
    return e;
}

TempoCourse FollowTempo(const std::vector<int64_t>& beats, int32_t rate, int64_t frames) {
    TempoCourse c;
    if (rate <= 0) return c;
    c.tc_Estimate = EstimateTempo(beats, rate);
    // 60000 frames at 44100 Hz, about 1.36 seconds; at 48000 Hz it is 65306 frames.
    const int64_t window = std::max<int64_t>(1, 60000 * int64_t(rate) / 44100);
    struct Candidate {
        double bpm;
        int32_t usage;
    };
    std::vector<Candidate> candidates;
    std::vector<int64_t> ring;
    size_t next = 0;
    // Running past the end by less than a window covers the last partial one: 150000 frames at
    // 44100 Hz give ends at 60000, 120000 and 180000.
    for (int64_t end = window; end < frames + window; end += window) {
        // The window's new beats and the ten before them: what the tempo is now.
        const size_t first = next > 10 ? next - 10 : 0;
        while (next < beats.size() && beats[next] < end) ++next;
        ring.assign(beats.begin() + std::ptrdiff_t(first), beats.begin() + std::ptrdiff_t(next));
        const TempoEstimate e = EstimateTempo(ring, rate);
        if (e.te_Bpm <= 0) continue;
        ++c.tc_Windows;
        Candidate* hit = nullptr;
        for (Candidate& k : candidates)
            if (std::fabs(k.bpm - e.te_Bpm) <= 1.0 && (!hit || std::fabs(k.bpm - e.te_Bpm) < std::fabs(hit->bpm - e.te_Bpm)))
                hit = &k;
        if (hit) {
            // A running mean: 120 used once and a new 121 give 120.5 with a usage of 2.
            hit->bpm += (e.te_Bpm - hit->bpm) / double(++hit->usage);
        } else {
            candidates.push_back({e.te_Bpm, 1});
        }
    }
    if (candidates.empty()) return c;
    // In a tie the earlier candidate wins, but the runner-up then has the same usage, the lead is
    // 0 and so is the confidence.
    const auto best = std::max_element(candidates.begin(), candidates.end(),
                                       [](const Candidate& a, const Candidate& b) { return a.usage < b.usage; });
    int32_t runnerUp = 0;
    for (auto k = candidates.begin(); k != candidates.end(); ++k)
        if (k != best) runnerUp = std::max(runnerUp, k->usage);
    c.tc_WinnerUsage = best->usage;
    const int32_t lead = best->usage - runnerUp;
    c.tc_Estimate.te_Confidence = lead > 20 ? 1.0 : lead > 10 ? 0.8 : lead > 6 ? 0.7 : lead > 4 ? 0.6 : lead > 2 ? 0.5 : 0.0;
    // The estimate over all beats is the finer one and stays if it lies within 1 BPM of the
    // winner. Otherwise the winner replaces it, and the other candidates, which belonged to the
    // old estimate, are dropped.
    if (std::fabs(c.tc_Estimate.te_Bpm - best->bpm) > 1.0) {
        c.tc_Estimate.te_Bpm = best->bpm;
        c.tc_Estimate.te_Candidates = 0;
    }
    return c;
}

double TapTempo(int32_t taps, uint32_t spanMs) {
    if (taps < 2 || spanMs == 0) return 0.0;
    // Taps enclose one interval fewer than their number: 5 taps over 2000 ms are 4 intervals, so
    // 120 BPM.
    return std::min(300.0, double(taps - 1) * 60000.0 / double(spanMs));
}

TempoChoice ChooseTempo(const TempoEstimate& detected, int32_t taps, uint32_t spanMs) {
    TempoChoice t;
    const double tapped = TapTempo(taps, spanMs);
    if (tapped <= 0.0) {
        if (detected.te_Bpm > 0.0) t.tk_Kind = kTempoAuto, t.tk_Bpm = detected.te_Bpm;
        return t;
    }
    t.tk_Kind = kTempoTap;
    t.tk_Bpm = tapped;
    // Fewer than five taps are taken as they are, without matching them to a detected tempo.
    if (taps < 5) return t;
    double nearest = 1e9;
    auto consider = [&](double bpm) {
        // The closest detected tempo within 3.3325 BPM replaces the tapped one: a tap of 121 with
        // candidates 60 and 120.2 gives 120.2. The start value 1e9 means none was close enough.
        if (bpm > 0.0 && std::fabs(bpm - tapped) <= 3.3325 && std::fabs(bpm - tapped) < std::fabs(nearest - tapped))
            nearest = bpm;
    };
    consider(detected.te_Bpm);
    for (int32_t i = 0; i < detected.te_Candidates && i < 3; ++i) consider(detected.te_CandidateBpm[i]);
    if (nearest < 1e9) t.tk_Kind = kTempoMatched, t.tk_Bpm = nearest;
    return t;
}
