#pragma once
// The tempo analysis block by block: the beat tracker (the tempo analysis's threshold) over the
// frames as they come, its last 100 beats with their attacks; every 60,000 frames (at 44.1 kHz,
// the rate scaling it) a histogram of the tempi four beats' spans give (pairs 4 to 19 beats
// apart, 50 to 190 BPM in tenths) and of its running sum, whose peaks seed tempo candidates;
// each candidate follows the beats at its interval (hits, misses, gaps bridged up to 15
// intervals, subdivisions, the attacks' levels and classes) and is scored by them; the best one
// at a peak tempo wins, and one that kept winning with a high score locks the tempo. A grid of
// beat positions follows the winner from its reference beat, each position taken by a beat
// within a third of the interval (no grid before a tempo is known; it then starts from the
// first frame).
//
// thread: any, one thread per follower. Reset allocates (the tracker's room); Feed, Finish and
// the readers allocate nothing.
#include <cstdint>

#include "DSP/stretch/BeatTracker.h"

struct TempoCandidate {
    double tc_Bpm = 0.0;     // as seeded
    double tc_Second = 0.0;  // as followed (the interval corrected by the beats' drift)
    int64_t tc_Reference = -1;
    double tc_Weight = 0.0;
    int32_t tc_Hits = 0, tc_Misses = 0, tc_Subdivisions = 0, tc_Usage = 0;
    double tc_Level = 0.0, tc_Class = 0.0, tc_Spacing = 0.0;
    int64_t tc_Followed = 0;  // beats examined (by their running number)
    bool tc_Active = false;
};

// (h - m) / h x 10 + (h / P + L / h) x 1.5 + C / h x 0.5, less 1.5 for 2 < S / h < 3.2 and a
// range penalty (5 outside 65..180 BPM, 6 for the followed tempo, 3 outside 75..150, 4 for the
// followed tempo; the last rule that matches counts); 0 without weight, hits or spacing.
double ScoreTempoCandidate(const TempoCandidate& c);

class TempoFollower {
public:
    static constexpr int32_t kRing = 100, kPeaks = 7, kCandidates = 97, kGrid = 100, kClick = 250;
    // block: the largest Feed.
    void Reset(int32_t rate, int32_t block);
    void Feed(const float* frames, int32_t count, int32_t channels);
    // The tracker's last beat taken, the tempo updated and the grid inferred to the end.
    void Finish();

    double Tempo() const { return tempo_; }  // 0: none yet
    double Confidence() const { return confidence_; }
    bool Locked() const { return lockTempo_ > 0.0; }
    double LockedTempo() const { return lockTempo_; }
    const TempoCandidate* Chosen() const { return chosen_ >= 0 ? &cand_[chosen_] : nullptr; }
    double ChosenScore() const { return chosen_ >= 0 ? ScoreTempoCandidate(cand_[chosen_]) : 0.0; }
    int64_t Frames() const { return frames_; }
    // The grid positions recorded (oldest first), whether a beat took each, and how far the
    // grid is inferred.
    int32_t GridCount() const { return gridCount_; }
    int64_t Grid(int32_t i) const { return grid_[(gridFirst_ + i) % kGrid]; }
    bool GridOnBeat(int32_t i) const { return gridOnBeat_[(gridFirst_ + i) % kGrid]; }
    int64_t GridUpTo() const { return gridDone_; }
    // The clicks: 1000 Hz and 500 Hz at the rate, 250 values each.
    const float* Click(bool high) const { return high ? clickHigh_ : clickLow_; }

private:
    struct Peak {
        double bpm = 0.0, weight = 0.0;
    };
    void TakeBeats();
    void UpdateEstimate(int64_t frames, bool force);
    void BuildHistogram();
    // The peaks of the bins (0.1 BPM each) into peaks, strongest first; their count. With
    // refine the tempo chosen among the four strongest, else the strongest (0: none).
    int32_t FindPeaks(float* bins, int32_t count, Peak* peaks, bool refine, double* tempo);
    void UpdateCandidates(const Peak* peaks, int32_t count);
    void TrackCandidate(TempoCandidate& c);
    void SelectCandidate(const Peak* peaks, int32_t count);
    int32_t NearestStrongCandidate(double bpm) const;
    void InferGrid(int64_t upTo);
    void RecordGrid(int64_t at, bool onBeat);
    int64_t BeatAt(int64_t n) const { return beats_[n % kRing]; }

    BeatTracker tracker_;
    int32_t rate_ = 44100;
    int64_t frames_ = 0, sinceHistogram_ = 0, sinceState_ = 0;
    bool first_ = true;
    // Beats by running number n (the last kRing kept), their attacks, the histogram's start.
    int64_t beats_[kRing] = {};
    BeatAttack attacks_[kRing] = {};
    int64_t beatCount_ = 0, analysed_ = 0;
    float hist_[4000] = {}, running_[2000] = {};
    Peak peaks_[kPeaks];
    int32_t peakCount_ = 0;
    double peakTempo_ = 0.0, tempo_ = 0.0, confidence_ = 0.0, lockTempo_ = 0.0;
    TempoCandidate cand_[kCandidates];
    int32_t chosen_ = -1;
    int64_t grid_[kGrid] = {};
    bool gridOnBeat_[kGrid] = {};
    int32_t gridFirst_ = 0, gridCount_ = 0;
    int64_t gridLast_ = 0, gridDone_ = 0;
    bool gridAny_ = false;
    float clickHigh_[kClick] = {}, clickLow_[kClick] = {};
};
