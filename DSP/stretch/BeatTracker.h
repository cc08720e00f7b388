#pragma once
// Beat onsets of audio from its level envelope in steps of 1000 frames: a step whose largest
// frame level (|left| + |right| on the 16-bit scale) rises above both steps before it by more
// than the threshold holds an onset, fixed to the 100-frame block of the steepest rise and
// moved back to the nearest zero crossing; onsets closer than the minimum spacing to the last
// beat are dropped. The tempo analysis reads the beats: a histogram of the tempi their
// intervals give (0.1 BPM bins, 50 to 190 BPM), its strongest peak with a confidence, and up to
// three further peaks as candidate tempi.
//
// thread: any, one thread per tracker. Track appends to a vector (real-time only within the
// room Reserve made; Reset keeps the storage). Failures:
// none; a tracker that found fewer than two beats has no tempo (0).
#include <cstddef>
#include <cstdint>
#include <vector>

// A beat's attack, characterised over 600 frames from 300 after its onset (tempo analysis
// only): the mean of (|left| + |right|) / 2 on the 16-bit scale over 1000, truncated, and the
// left channel's zero crossings per 600 frames as a class: 3 below 30, 2 below 80, 1 below
// 20,000, else 0.
struct BeatAttack {
    int32_t ba_Level = 0;
    int32_t ba_Class = 0;
};

class BeatTracker {
public:
    // sensitivity 0..100 (0: nothing is detected); addMarkers: the dialog's threshold counts,
    // else the fixed threshold of the tempo analysis.
    void Reset(float sensitivity, bool addMarkers);
    // Interleaved frames (channels 1 or 2, full scale 1.0) following the ones before.
    void Track(const float* frames, int32_t count, int32_t channels);
    const std::vector<int64_t>& Beats() const { return beats_; }
    // The beats taken so far forgotten (their storage kept); Reserve makes room for n more,
    // so that Track appends without allocating while fewer are held.
    void ClearBeats() {
        beats_.clear();
        attacks_.clear();
    }
    void Reserve(size_t n) {
        beats_.reserve(n);
        attacks_.reserve(n);
    }
    // Without addMarkers a beat is reported once its attack is measured (up to 900 frames
    // after its onset); Flush reports a beat still being measured, with the frames it had.
    BeatAttack Attack(size_t i) const { return i < attacks_.size() ? attacks_[i] : BeatAttack{}; }
    void Flush();
    int32_t Threshold() const { return threshold_; }
    int32_t MinimumSpacing() const { return spacing_; }

private:
    void EndStep();
    int32_t LocateOnset() const;
    int64_t BackToZeroCrossing(int64_t at) const;

    int32_t threshold_ = 3500, spacing_ = 2500;
    int64_t frames_ = 0, steps_ = 0, lastBeat_ = -1000000;
    float stepMax_ = 0, blockMax_ = 0;
    int32_t inStep_ = 0, inBlock_ = 0, block_ = 0;
    float blocks_[10] = {}, previous_[10] = {};
    float stepMaxima_[3] = {};  // current, previous, second-previous
    void Measure(float left, float right);
    void EndAttack();

    // The signal (left + right, and left) of the last 2000 frames, for the zero-crossing search
    // and the attack.
    std::vector<float> recent_, recentLeft_;
    std::vector<int64_t> beats_;
    std::vector<BeatAttack> attacks_;
    bool addMarkers_ = true, measuring_ = false;
    int64_t attackBeat_ = 0, attackFrom_ = 0, attackTo_ = 0, stored_ = -1;
    double attackSum_ = 0.0;
    int32_t attackFrames_ = 0, attackCrossings_ = 0;
    float attackLeft_ = 0.0f;
};

struct TempoEstimate {
    double te_Bpm = 0.0;         // 0: none
    double te_Confidence = 0.0;  // 0..1: the peak's share of the intervals
    // The next strongest peaks (other tempo candidates, strongest first) and their shares.
    int32_t te_Candidates = 0;
    double te_CandidateBpm[3] = {0.0, 0.0, 0.0};
    double te_CandidateShare[3] = {0.0, 0.0, 0.0};
};
// The tempo of beat positions at a sample rate (the rate, not 44.1 kHz, sets the interval).
TempoEstimate EstimateTempo(const std::vector<int64_t>& beats, int32_t rate);

// The tempo followed over time: the beats are read window by window (60,000 frames at
// 44.1 kHz, the rate scaling it), each window's estimate over its new beats and the ten before
// them votes for the candidate within 1 BPM of its tempo (a new one when none is); the candidate
// used most wins. Its confidence follows its lead over the runner-up: above 2 windows 0.5,
// above 4 0.6, above 6 0.7, above 10 0.8, above 20 1.0, else 0. The tempo and the other
// candidates are those of the whole range's estimate when it agrees with the winner.
struct TempoCourse {
    TempoEstimate tc_Estimate;
    int32_t tc_Windows = 0;      // windows that found a tempo
    int32_t tc_WinnerUsage = 0;  // of them, those that voted for the winner
    double tc_LockedBpm = 0.0;   // the tempo the scored candidates locked (0: none)
};
TempoCourse FollowTempo(const std::vector<int64_t>& beats, int32_t rate, int64_t frames);

// Tapped tempo: (taps - 1) x 60,000 / span in ms, at most 300 BPM (0 below two taps).
double TapTempo(int32_t taps, uint32_t spanMs);
enum : int32_t { kTempoAuto = 1, kTempoTap = 2, kTempoMatched = 3 };
struct TempoChoice {
    int32_t tk_Kind = 0;  // 0: none
    double tk_Bpm = 0.0;
};
// The tempo in force: without taps the detected one (auto); below 5 taps the tapped one; from
// 5 taps the detected tempo or candidate within 3.3325 BPM of the tapped one (matched), else
// the tapped one.
TempoChoice ChooseTempo(const TempoEstimate& detected, int32_t taps, uint32_t spanMs);
