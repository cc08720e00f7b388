/*
 * Estimates the tempo of a stream fed in blocks and lays a grid of beat positions over it. Feed
 * hands the frames to the tracker, moves the beats it reports into a ring by running number, and
 * lets UpdateEstimate judge what is due. BuildHistogram turns beat spans into peaks, seeds
 * candidates from them and makes each follow the new beats; SelectCandidate picks one, and
 * InferGrid extends the grid from its reference and interval. Only the last 100 beats can be read
 * back, so the loops over beats start no earlier. Reset comes before the first Feed, Finish after
 * the last.
 */
#include "DSP/stretch/TempoFollower.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMostBridged = 15;
// Frames after an attack before the tracker has surely reported it: the grid waits for them.
constexpr int64_t kTrackerLag = 3000;

} // namespace

double ScoreTempoCandidate(const TempoCandidate& c) {
    // Hits and spacing are divisors below, so a candidate that has followed nothing yet scores 0.
    if (c.tc_Weight <= 0.0 || c.tc_Hits <= 0 || c.tc_Spacing <= 0.0) return 0.0;
    const double h = c.tc_Hits;
    // With 20 hits, 2 misses, spacing 22, level sum 20 and class sum 10 this gives 9 + (0.909 + 1)
    // x 1.5 + 0.25, about 12.1. Misses can outnumber hits, and then the first term is negative.
    double score = (h - c.tc_Misses) / h * 10.0 + (h / c.tc_Spacing + c.tc_Level / h) * 1.5 + c.tc_Class / h * 0.5;
    const double sub = c.tc_Subdivisions / h;
    if (sub > 2.0 && sub < 3.2) score -= 1.5;
    auto outside = [](double bpm, double lo, double hi) { return bpm < lo || bpm > hi; };
    double penalty = 0.0;
    if (outside(c.tc_Bpm, 65, 180)) penalty = 5;
    if (outside(c.tc_Second, 65, 180)) penalty = 6;
    if (outside(c.tc_Bpm, 75, 150)) penalty = 3;
    if (outside(c.tc_Second, 75, 150)) penalty = 4;
    return score - penalty;
}

void TempoFollower::Reset(int32_t rate, int32_t block) {
    rate_ = rate > 0 ? rate : 44100;
    frames_ = sinceHistogram_ = sinceState_ = 0;
    first_ = true;
    // The rings of beats and grid points keep their old contents; setting the counts to zero is
    // what empties them.
    beatCount_ = analysed_ = 0;
    std::fill(std::begin(hist_), std::end(hist_), 0.0f);
    std::fill(std::begin(running_), std::end(running_), 0.0f);
    peakCount_ = 0;
    peakTempo_ = tempo_ = confidence_ = lockTempo_ = 0.0;
    for (TempoCandidate& c : cand_) c = TempoCandidate{};
    chosen_ = -1;
    gridFirst_ = gridCount_ = 0;
    gridLast_ = gridDone_ = 0;
    gridAny_ = false;
    tracker_.Reset(50.0f, false);
    tracker_.Reserve(size_t(std::max(block, 1)) / 450 + 8);
    // The clicks at the source's rate.
    for (int32_t n = 0; n < kClick; ++n) {
        clickHigh_[n] = float(std::sin(2.0 * M_PI * 1000.0 * n / rate_));
        clickLow_[n] = float(std::sin(2.0 * M_PI * 500.0 * n / rate_));
    }
}

void TempoFollower::TakeBeats() {
    const std::vector<int64_t>& b = tracker_.Beats();
    for (size_t i = 0; i < b.size(); ++i) {
        // The running number modulo 100 is the slot: beat 100 overwrites beat 0 while beatCount_
        // keeps growing. Beat and attack share the slot, so TrackCandidate finds both by one
        // number.
        beats_[beatCount_ % kRing] = b[i];
        attacks_[beatCount_ % kRing] = tracker_.Attack(i);
        ++beatCount_;
    }
    tracker_.ClearBeats();
}

void TempoFollower::Feed(const float* frames, int32_t count, int32_t channels) {
    if (count <= 0) return;
    tracker_.Track(frames, count, channels);
    TakeBeats();
    frames_ += count;
    // The first pass: 90,000 frames (at 44.1 kHz) tracked, then the tempo forced over them.
    const int64_t firstPass = 90000LL * rate_ / 44100;
    if (first_) {
        // Until then beats are only gathered, and neither tempo nor grid exists. At 48 kHz the
        // pass is 97,959 frames long.
        if (frames_ < firstPass) return;
        first_ = false;
        UpdateEstimate(0, true);
        InferGrid(frames_ - kTrackerLag);
        return;
    }
    UpdateEstimate(count, false);
    InferGrid(frames_ - kTrackerLag);
}

void TempoFollower::Finish() {
    // The flush has to come first, so that the last beat is in the ring before the forced
    // estimate. Forcing also gives input shorter than the first pass its estimate, and the grid
    // runs to the very end because no later beat can arrive.
    tracker_.Flush();
    TakeBeats();
    first_ = false;
    UpdateEstimate(0, true);
    InferGrid(frames_);
}

void TempoFollower::UpdateEstimate(int64_t frames, bool force) {
    sinceHistogram_ += frames;
    sinceState_ += frames;
    bool built = false;
    // Two clocks run here. At 44.1 kHz with blocks of 1,000 frames the selection runs at 21,000
    // and 42,000 frames, and the histogram, with a selection of its own, at 61,000. The selections
    // in between see unchanged scores, but they still raise the winner's usage, on which
    // confidence and lock depend.
    if (force || sinceHistogram_ > 60000LL * rate_ / 44100) {
        BuildHistogram();
        sinceHistogram_ = 0;
        built = true;
    }
    if (built || sinceState_ > 20000LL * rate_ / 44100) {
        sinceState_ = 0;
        SelectCandidate(peaks_, peakCount_);
    }
}

void TempoFollower::BuildHistogram() {
    // From ten beats before the last analysed one (the oldest still held at most).
    const int64_t oldest = std::max<int64_t>(0, beatCount_ - kRing);
    const int64_t from = std::max(oldest, analysed_ - 10);
    // Tenths of BPM, each span taken as four beats.
    const double perSpan = 2400.0 * rate_;
    for (int64_t i = from; i < beatCount_; ++i)
        for (int64_t d = 4; d <= 19 && i + d < beatCount_; ++d) {
            // Beats 22,050 frames apart at 44.1 kHz: a pair 4 apart spans 88,200 frames and lands
            // in bin 1200 (120.0 BPM), a pair 5 apart in bin 960, a pair 8 apart in bin 600. A
            // pair 10 apart gives 480 and is left out.
            const int64_t span = BeatAt(i + d) - BeatAt(i);
            if (span <= 0) continue;
            const double value = perSpan / double(span);
            if (value >= 500.0 && value <= 1900.0) hist_[size_t(value)] += 1.0f;
        }
    // Moved on before UpdateCandidates runs, so that a new candidate starts at most 30 beats
    // before the newest one.
    analysed_ = beatCount_;
    Peak windowPeaks[kPeaks];
    double strongest = 0.0;
    const int32_t n = FindPeaks(hist_, 4000, windowPeaks, false, &strongest);
    // FindPeaks may have thinned hist_ just above, and it is the thinned counts that are added.
    // The bins from 2000 up stay empty because values end at 1900.
    for (int32_t k = 0; k < 2000; ++k) running_[k] += hist_[k];
    double refined = 0.0;
    peakCount_ = FindPeaks(running_, 2000, peaks_, true, &refined);
    // When no peak passes the ratio test, the earlier peak tempo stays.
    if (refined > 0.0) peakTempo_ = refined;
    // Seeding goes before tracking, so a new candidate already has hits and a reference when
    // SelectCandidate scores it.
    UpdateCandidates(windowPeaks, n);
    for (TempoCandidate& c : cand_)
        if (c.tc_Active) TrackCandidate(c);
    std::fill(std::begin(hist_), std::end(hist_), 0.0f);
}

int32_t TempoFollower::FindPeaks(float* bins, int32_t count, Peak* peaks, bool refine, double* tempo) {
    double total = 0.0;
    for (int32_t k = 0; k < count; ++k) total += bins[k];
    // Above 450 counts every bin loses one: a bin of 3 drops to 2, a lone 1 vanishes. In the
    // running sum this repeats at each build over that total, so tempi that stop recurring fade
    // out.
    if (total > 450.0)
        for (int32_t k = 0; k < count; ++k) bins[k] = std::max(0.0f, bins[k] - 1.0f);
    int32_t found = 0;
    auto nonZeroWithin = [&](int32_t at) {
        for (int32_t k = at + 1; k <= at + 4 && k < count; ++k)
            if (bins[k] > 0.0f) return k;
        return -1;
    };
    for (int32_t b = 0; b < count; ++b) {
        if (bins[b] <= 0.0f) continue;
        bool quiet = true;
        for (int32_t k = std::max(0, b - 4); k < b; ++k) quiet = quiet && bins[k] <= 0.0f;
        if (!quiet) continue;
        double sum = 0.0, weight = 0.0;
        int32_t end = b;
        // A cluster goes on as long as the next filled bin is at most 4 away, and its tempo is the
        // weighted mean. Counts 1, 4 and 1 in bins 1198, 1200 and 1203 give 7201 / 6 x 0.1, about
        // 120.02 BPM, with weight 6.
        for (int32_t k = b; k >= 0; k = nonZeroWithin(k)) {
            sum += double(bins[k]) * k;
            weight += bins[k];
            end = k;
        }
        const Peak p{sum / weight * 0.1, weight};
        // The strongest, in order, with distinct tempi.
        int32_t at = found;
        while (at > 0 && peaks[at - 1].weight < p.weight) --at;
        if (at < kPeaks) {
            // The weaker peaks move down one place; once seven are held, the last one falls off.
            for (int32_t k = std::min(found, kPeaks - 1); k > at; --k) peaks[k] = peaks[k - 1];
            peaks[at] = p;
            found = std::min(found + 1, kPeaks);
        }
        b = end;
    }
    *tempo = found > 0 ? peaks[0].bpm : 0.0;
    if (!refine || found == 0) return found;
    // The fastest of the four strongest when two of the others stand to it as 5:4, 3:2 or 2:1;
    // else it is dropped and one ratio suffices, until none is left.
    bool left[4] = {};
    const int32_t four = std::min(found, 4);
    for (int32_t k = 0; k < four; ++k) left[k] = true;
    int32_t required = 2;
    *tempo = 0.0;
    for (;;) {
        int32_t fastest = -1;
        for (int32_t k = 0; k < four; ++k)
            if (left[k] && (fastest < 0 || peaks[k].bpm > peaks[fastest].bpm)) fastest = k;
        if (fastest < 0) break;
        int32_t ratios = 0;
        for (int32_t k = 0; k < four; ++k) {
            if (!left[k] || k == fastest || peaks[k].bpm <= 0.0) continue;
            const double r = peaks[fastest].bpm / peaks[k].bpm;
            if ((r >= 1.24 && r <= 1.26) || (r >= 1.475 && r <= 1.525) || (r >= 1.95 && r <= 2.05)) ++ratios;
        }
        // Peaks at 180, 120 and 60 BPM: 180 has only 3:2 to 120 and is dropped, then 120 stands
        // 2:1 to 60 and wins with the one ratio now required. A single peak has no partner and
        // leaves the tempo 0.
        if (ratios >= required) {
            *tempo = peaks[fastest].bpm;
            break;
        }
        left[fastest] = false;
        required = 1;
    }
    return found;
}

void TempoFollower::UpdateCandidates(const Peak* peaks, int32_t count) {
    const int64_t start = std::max<int64_t>(std::max<int64_t>(0, beatCount_ - kRing), analysed_ - 30);
    for (int32_t p = 0; p < count; ++p) {
        if (peaks[p].bpm <= 0.0) continue;
        TempoCandidate* near = nullptr;
        // The match is against the seeded tempo, which never drifts, so a candidate keeps
        // collecting weight from the peak that created it.
        for (TempoCandidate& c : cand_)
            if (c.tc_Active && std::fabs(c.tc_Bpm - peaks[p].bpm) <= 1.0) near = &c;
        if (near) {
            near->tc_Weight += peaks[p].weight;
            continue;
        }
        // Nothing but Reset frees a slot. When all 97 are taken, a new peak is ignored.
        for (TempoCandidate& c : cand_) {
            if (c.tc_Active) continue;
            c = TempoCandidate{};
            c.tc_Active = true;
            c.tc_Bpm = c.tc_Second = peaks[p].bpm;
            c.tc_Weight = peaks[p].weight;
            // It follows the beats from the oldest of the window on.
            c.tc_Followed = start;
            break;
        }
    }
}

void TempoFollower::TrackCandidate(TempoCandidate& c) {
    const int64_t oldest = std::max<int64_t>(0, beatCount_ - kRing);
    for (int64_t n = std::max(c.tc_Followed, oldest); n < beatCount_; ++n) {
        const int64_t b = BeatAt(n);
        if (c.tc_Reference < 0 || b <= c.tc_Reference) {
            if (c.tc_Reference < 0) c.tc_Reference = b;
            continue;
        }
        // Computed anew for each beat, since a hit below may have changed tc_Second.
        const double interval = 60.0 * rate_ / c.tc_Second;
        const double d = double(b - c.tc_Reference), k = std::round(d / interval);
        if (k < 1.0) {
            ++c.tc_Subdivisions;
            continue;
        }
        if (k > kMostBridged) {
            // Lost: it starts again from this beat.
            ++c.tc_Misses;
            c.tc_Reference = b;
            continue;
        }
        const double deviation = d - k * interval;
        // The tolerance is 8% of one interval however many are bridged. At 120 BPM and 44.1 kHz
        // (22,050 frames) a beat 45,000 frames on gives k = 2 and deviation 900, under the 1,764
        // allowed: one hit, one miss, spacing 2. The observed 22,500 then moves the interval to
        // 22,140, about 119.5 BPM.
        if (std::fabs(deviation) > 0.08 * interval) {
            ++c.tc_Subdivisions;
            continue;
        }
        ++c.tc_Hits;
        c.tc_Misses += int32_t(k) - 1;
        c.tc_Spacing += k;
        c.tc_Level += attacks_[n % kRing].ba_Level;
        c.tc_Class += attacks_[n % kRing].ba_Class;
        // A drift moves the interval a fifth of the way.
        const double observed = d / k;
        if (std::fabs(observed - interval) > 0.002 * interval)
            c.tc_Second = 60.0 * rate_ / (interval + 0.2 * (observed - interval));
        // Only a hit or a fresh start moves the reference; beats counted as subdivisions leave it,
        // so the next distance is still measured from a beat on the interval.
        c.tc_Reference = b;
    }
    c.tc_Followed = beatCount_;
}

// Distance only admits a candidate, by its followed tempo within 1.7 BPM; among those admitted the
// score decides, not the closeness.
int32_t TempoFollower::NearestStrongCandidate(double bpm) const {
    int32_t best = -1;
    double bestScore = -1e9;
    for (int32_t k = 0; k < kCandidates; ++k) {
        const TempoCandidate& c = cand_[k];
        if (!c.tc_Active || std::fabs(c.tc_Second - bpm) > 1.7) continue;
        const double s = ScoreTempoCandidate(c);
        if (s > bestScore) bestScore = s, best = k;
    }
    return best;
}

void TempoFollower::SelectCandidate(const Peak* peaks, int32_t count) {
    int32_t best = -1;
    double bestScore = -1e9, bestDeviation = 1e9;
    for (int32_t k = 0; k < kCandidates; ++k) {
        const TempoCandidate& c = cand_[k];
        if (!c.tc_Active) continue;
        double deviation = 1e9;
        for (int32_t p = 0; p < count; ++p) deviation = std::min(deviation, std::fabs(c.tc_Bpm - peaks[p].bpm));
        if (peakTempo_ > 0.0) deviation = std::min(deviation, std::fabs(c.tc_Bpm - peakTempo_));
        // Only candidates within 1 BPM of a current peak may win. If none is, the function returns
        // below and the previous choice and tempo stand.
        if (deviation > 1.0) continue;
        const double s = ScoreTempoCandidate(c);
        if (s > bestScore || (s == bestScore && deviation < bestDeviation)) best = k, bestScore = s, bestDeviation = deviation;
    }
    if (best < 0) return;
    TempoCandidate& winner = cand_[best];
    ++winner.tc_Usage;
    // The first lock holds until Reset. Each hit adds at least 1 to the spacing, so hits and
    // misses alone reach at most 11.5; passing 12 takes some level or class from the attacks.
    if (winner.tc_Usage > 4 && bestScore > 12.0 && lockTempo_ <= 0.0) lockTempo_ = winner.tc_Second;
    int32_t runnerUp = 0;
    for (int32_t k = 0; k < kCandidates; ++k)
        if (k != best && cand_[k].tc_Active) runnerUp = std::max(runnerUp, cand_[k].tc_Usage);
    // Usage counts selections won. With 9 wins against the runner-up's 2 the lead is 7 and the
    // confidence 0.7.
    const int32_t lead = winner.tc_Usage - runnerUp;
    confidence_ = lead > 20 ? 1.0 : lead > 10 ? 0.8 : lead > 6 ? 0.7 : lead > 4 ? 0.6 : lead > 2 ? 0.5 : 0.0;
    chosen_ = best;
    // A locked tempo holds: the strongest candidate near it decides.
    if (lockTempo_ > 0.0) {
        const int32_t near = NearestStrongCandidate(lockTempo_);
        // If no candidate is near the locked tempo, this round's winner stays chosen.
        if (near >= 0) chosen_ = near;
    }
    tempo_ = cand_[chosen_].tc_Second;
}

void TempoFollower::RecordGrid(int64_t at, bool onBeat) {
    // Positions strictly increase. gridAny_ is needed because gridLast_ starts at 0 and would
    // otherwise refuse a point at frame 0.
    if (gridAny_ && at <= gridLast_) return;
    if (gridCount_ == kGrid) {
        gridFirst_ = (gridFirst_ + 1) % kGrid;
        --gridCount_;
    }
    grid_[(gridFirst_ + gridCount_) % kGrid] = at;
    gridOnBeat_[(gridFirst_ + gridCount_) % kGrid] = onBeat;
    ++gridCount_;
    gridLast_ = at;
    gridAny_ = true;
}

void TempoFollower::InferGrid(int64_t upTo) {
    const TempoCandidate* c = Chosen();
    // Before a tempo is known the grid waits, and then starts from the beginning.
    if (!c || c->tc_Second <= 0.0 || c->tc_Reference < 0) return;
    const double interval = 60.0 * rate_ / c->tc_Second;
    const int64_t reference = c->tc_Reference;
    const int64_t from = gridDone_;
    // Grid points in (from, upTo]: ref + k x interval, each taken by a beat within a third of
    // the interval; a point crowding the last one by less than a third is not recorded.
    // A point a little before `from` may still be taken by a beat after it.
    const double first = std::ceil((double(from) - double(reference) - interval / 3.0) / interval);
    // With reference 100,000, interval 22,050 and `from` 60,000, k starts at -2, the point 55,900.
    // A beat at 60,500 is 4,600 away, within the third of 7,350, so it takes the point.
    const int64_t oldest = std::max<int64_t>(0, beatCount_ - kRing);
    for (double k = first;; k += 1.0) {
        const double ideal = double(reference) + k * interval;
        if (ideal > double(upTo)) break;
        int64_t at = int64_t(std::llround(ideal));
        bool onBeat = false;
        // The earliest beat in reach takes the point, even if a later one is closer.
        for (int64_t n = oldest; n < beatCount_; ++n)
            if (std::fabs(double(BeatAt(n)) - ideal) < interval / 3.0) {
                at = BeatAt(n);
                onBeat = true;
                break;
            }
        // A point before `from` that no beat took belongs to the stretch already covered.
        if (at < std::max<int64_t>(from, 0) && !onBeat) continue;
        if (at < 0) continue;
        if (!gridAny_ || double(at - gridLast_) > interval / 3.0) RecordGrid(at, onBeat);
    }
    gridDone_ = std::max(gridDone_, upTo);
}
