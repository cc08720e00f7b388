/*
 * Turns the stretch settings into a length factor and a pitch ratio, finds tempo and beats in a
 * wave range, and runs the stretch block by block. The beat functions keep their results as
 * markers named "Beat", which the slicing modes later read as cut positions.
 * StretchEffectProcessor needs Prepare first, then Process for each block, then Flush until it
 * returns 0. Its samples go through the chosen engine into mid_, through the output stage into
 * pending_, and Take hands them out up to the exact result length.
 */
#include "edit/StretchProcess.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <strings.h>

#include "DSP/stretch/TempoFollower.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/PlayListEntry.h"
#include "core/RangeLists.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "edit/MarkerDelete.h"

namespace {

StretchParams g_Params;

bool IsBeatMarker(const PlayListEntry* e) { return strcasecmp(e->ple_Name, "Beat") == 0; }

// Both ends of the range count as inside, so the markers FindRangeBeatMarkers sets at start and
// end are found again.
void DeleteRangeBeatMarkers(ProjektInfo* pi, int32_t start, int32_t end) {
    // Gathered first and deleted afterwards, because deleting during the walk would pull the
    // current node out of the list.
    std::vector<PlayListEntry*> doomed;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) {
        PlayListEntry* e = FromNode<PlayListEntry>(m);
        if (IsBeatMarker(e) && e->ple_SourceStart >= start && e->ple_SourceStart <= end) doomed.push_back(e);
    }
    for (PlayListEntry* e : doomed) DeleteMarker(pi, e);
}

} // namespace

StretchParams& GlobalStretchParams() { return g_Params; }

// The ratio is also the length change of the output stage, so the engine before it stretches by
// length factor / ratio. Pitch alone keeps length factor 1.
void StretchFactorsOf(const StretchParams& p, double* lengthFactor, double* pitchRatio) {
    double f = 1.0, r = 1.0;
    switch (p.sp_Operation) {
        case kStretchOpPitch: r = PitchRatio(p.sp_Pitch); break;
        case kStretchOpTime:
            f = p.sp_Factor;
            r = PitchRatio(p.sp_Pitch);
            break;
        default:  // resampling: the speed carries the pitch
            f = p.sp_Factor;
            r = p.sp_Factor;
            break;
    }
    *lengthFactor = f;
    *pitchRatio = r;
}

// Two analyses hear the same blocks: the tracker's beats give the course, the follower adds the
// tempo it locked. Without a track, samples, range or reader the course is empty.
TempoCourse DetectRangeTempo(ProjektInfo* pi, int32_t start, int32_t end) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    if (!si || si->si_Size <= 0 || end <= start) return {};
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    // Brings each format to full scale 1: 8-bit values are divided by 128, 16-bit ones by 32768.
    const float scale = si->si_Bits == 32 ? 1.0f : si->si_Bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
    BeatTracker tracker;
    tracker.Reset(50, false);
    // The scored candidates beside it: the tempo they lock.
    auto follower = std::make_unique<TempoFollower>();
    follower->Reset(pi->pi_Rate, kEffectBlockFrames);
    VPointer* vp = CreateSamplePointer(si, uint32_t(std::max(start, 0)) * uint32_t(ch), kVpRead, __FILE__, __LINE__, 0);
    if (!vp) return {};
    std::vector<float> block(size_t(kEffectBlockFrames) * size_t(ch));
    const int64_t last = std::min<int64_t>(end, si->si_Size / ch);
    // When the user stops the scan, the course is made from the beats found so far.
    for (int64_t at = start; at < last && ContinueProcessing; at += kEffectBlockFrames) {
        const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, last - at));
        ReadSamplesFwd(vp, block.data(), n * ch);
        for (int32_t i = 0; i < n * ch; ++i) block[size_t(i)] *= scale;
        tracker.Track(block.data(), n, ch);
        follower->Feed(block.data(), n, ch);
    }
    FreeVPointer(vp, __FILE__, __LINE__);
    // Both analyses are closed before their results are read, so that what they still hold can
    // count.
    tracker.Flush();
    follower->Finish();
    TempoCourse c = FollowTempo(tracker.Beats(), pi->pi_Rate, last - start);
    c.tc_LockedBpm = follower->LockedTempo();
    return c;
}

// The cuts come back sorted, without duplicates and relative to start: a marker at 15000 in a
// range from 10000 is the cut 5000, unless refining moves it.
std::vector<int64_t> RangeBeatCuts(ProjektInfo* pi, int32_t start, int32_t end, bool refine) {
    std::vector<int64_t> cuts;
    if (!pi || end <= start) return cuts;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m && cuts.size() < 16000; m = ListNext(m)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(m);
        // Markers on the range's ends are left out, since a cut there would part off an empty
        // slice.
        if (strcasecmp(e->ple_Name, "Beat") == 0 && e->ple_SourceStart > start && e->ple_SourceStart < end)
            cuts.push_back(e->ple_SourceStart);
    }
    std::sort(cuts.begin(), cuts.end());
    SampleInfo* si = FirstTrack(pi);
    // Without refining, samples or a reader vp stays null and the cuts keep the markers' own
    // positions.
    VPointer* vp = refine && si && si->si_Size > 0
                       ? CreateSamplePointer(si, 0, kVpRead, __FILE__, __LINE__, 0)
                       : nullptr;
    const int32_t ch = si && si->si_Channels == 2 ? 2 : 1;
    const float scale = si && si->si_Bits == 32 ? 1.0f : si && si->si_Bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
    const int64_t frames = si ? si->si_Size / ch : 0;
    std::vector<float> around;
    for (int64_t& c : cuts) {
        if (vp) {
            // The source around the marker: a thousand frames either side.
            const int64_t from = std::max<int64_t>(start, c - 1000), to = std::min<int64_t>({end, c + 1000, frames});
            // The window is cut to the range and the track: with start 5000 a marker at 5400 looks
            // at 5000 to 6400. A marker too far past the last sample has no window and stays where
            // it is.
            if (to > from) {
                around.assign(size_t(to - from) * size_t(ch), 0.0f);
                MovePointer(vp, uint32_t(from * ch));
                ReadSamplesFwd(vp, around.data(), int32_t(to - from) * ch);
                for (float& v : around) v *= scale;
                // Position and result are absolute frames here; the start is taken off below, for
                // refined and unrefined cuts alike.
                c = FindAttackStart(around.data(), from, to - from, ch, c);
            }
        }
        c -= start;
    }
    if (vp) FreeVPointer(vp, __FILE__, __LINE__);
    // Refining can move neighbours past each other or onto the same attack, so the order is made
    // again and equal cuts, which would be slices without length, are dropped.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

// 1 when the mode needs no markers or they will do, 0 otherwise. `show` false makes it a silent
// test.
int32_t CheckSlicingMarkers(ProjektInfo* pi, int32_t start, int32_t end, int32_t mode, bool show) {
    if (mode != kStretchModeSlicing && mode != kStretchModeBeatStretch) return 1;
    int32_t count = 0, last = start, widest = 0;
    for (ListNode* m = pi ? ListFirst(&pi->pi_MarkerList) : nullptr; m; m = ListNext(m)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(m);
        if (!IsBeatMarker(e) || e->ple_SourceStart <= start || e->ple_SourceStart >= end) continue;
        // The first gap is measured from the range's start, the others between neighbours in the
        // list's order. In a range from 0, markers at 100000 and 550000 give 100000 and 450000,
        // and the second is over the limit of 400000 frames.
        widest = std::max(widest, e->ple_SourceStart - last);
        last = e->ple_SourceStart;
        ++count;
    }
    if (count > 0 && widest <= 400000) return 1;
    if (show) {
        if (count == 0)
            ShowMessage(GetResString(36, "No Beat Markers in Range found. Please use the Beat Detection Function or use "
                                         "the other algorithms."),
                        kMbOk);
        else
            ShowMessage(GetResString(37, "Not enough Beat Markers in Range found. Please use the Beat Detection "
                                         "Function or use the other algorithms."),
                        kMbOk);
    }
    return 0;
}

// Returns the beats set inside the range; the two markers on its ends are not counted.
int32_t FindRangeBeatMarkers(ProjektInfo* pi, int32_t start, int32_t end, float threshold) {
    SampleInfo* si = pi ? FirstTrack(pi) : nullptr;
    if (!si || end <= start) return 0;
    const int32_t ch = si->si_Channels == 2 ? 2 : 1;
    const float scale = si->si_Bits == 32 ? 1.0f : si->si_Bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
    BeatTracker tracker;
    tracker.Reset(std::clamp(threshold, 0.0f, 100.0f), true);
    VPointer* vp = CreateSamplePointer(si, uint32_t(std::max(start, 0)) * uint32_t(ch), kVpRead, __FILE__, __LINE__, 0);
    if (!vp) return 0;
    std::vector<float> block(size_t(kEffectBlockFrames) * size_t(ch));
    const int64_t last = std::min<int64_t>(end, si->si_Size / ch);
    for (int64_t at = start; at < last; at += kEffectBlockFrames) {
        const int32_t n = int32_t(std::min<int64_t>(kEffectBlockFrames, last - at));
        ReadSamplesFwd(vp, block.data(), n * ch);
        for (int32_t i = 0; i < n * ch; ++i) block[size_t(i)] *= scale;
        tracker.Track(block.data(), n, ch);
    }
    FreeVPointer(vp, __FILE__, __LINE__);
    // The old markers go after the scan is done, so a reader that can't be made leaves them
    // untouched.
    DeleteRangeBeatMarkers(pi, start, end);
    int32_t found = 0;
    auto add = [&](int64_t at) { NewCursorEntry(pi, {int32_t(at), "Beat", 1}); };
    add(start);
    for (int64_t b : tracker.Beats()) {
        const int64_t at = start + b;
        // A beat on the range's ends is theirs already.
        if (at <= start + 100 || at >= end - 100 || found >= 16000) continue;
        // In a range of 0 to 44100, beats at 80, 22050 and 44020 leave just the middle one: three
        // markers stand, and 1 is returned.
        add(at);
        ++found;
    }
    add(end);
    return found;
}

SavedBeatMarkers::~SavedBeatMarkers() { Clear(); }

// The copies belong to this object and are in no project's list, so they are freed here directly.
void SavedBeatMarkers::Clear() {
    for (PlayListEntry* e : saved_) FreePlayListEntry(e);
    saved_.clear();
}

void SavedBeatMarkers::Save(ProjektInfo* pi, int32_t start, int32_t end) {
    Clear();
    // Set before the null test, so that Restore does nothing after a Save without a project. The
    // pointer is kept, so the project has to outlive the Restore.
    pi_ = pi, start_ = start, end_ = end;
    if (!pi) return;
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) {
        const PlayListEntry* e = FromNode<PlayListEntry>(m);
        // The same borders as DeleteRangeBeatMarkers, so Restore removes exactly the kind of
        // markers that Save recorded.
        if (!IsBeatMarker(e) || e->ple_SourceStart < start || e->ple_SourceStart > end) continue;
        if (PlayListEntry* copy = CopyPlayListEntry(e)) saved_.push_back(copy);
    }
}

// Puts in fresh copies and keeps its own, so it can be called several times after one Save. Beat
// markers set in the range since then are lost.
void SavedBeatMarkers::Restore() {
    if (!pi_) return;
    DeleteRangeBeatMarkers(pi_, start_, end_);
    for (const PlayListEntry* e : saved_)
        if (PlayListEntry* copy = CopyPlayListEntry(e)) InsertMarkerSorted(pi_, copy);
}

// Returns the exact number of output frames, or -1 when the factors, the length or an engine's
// Init fail.
int64_t StretchEffectProcessor::Prepare(const EffectRunInfo& info) {
    info_ = info;
    StretchFactorsOf(params_, &f_, &r_);
    // Resampling changes length and pitch together in the output stage, so the chosen mode plays
    // no part.
    algorithm_ = params_.sp_Operation == kStretchOpResample ? kStretchModeStandard : params_.sp_Mode;
    if (algorithm_ != kStretchModeSmooth && algorithm_ != kStretchModeSlicing && algorithm_ != kStretchModeBeatStretch &&
        algorithm_ != kStretchModeVoice)
        algorithm_ = kStretchModeStandard;
    // Slices play unchanged: no pitch of their own.
    if (algorithm_ == kStretchModeSlicing) r_ = 1.0;
    cuts_.clear();
    // The cuts must be known before Start, which gives them to the slice engine.
    if (algorithm_ == kStretchModeSlicing || algorithm_ == kStretchModeBeatStretch)
        cuts_ = RangeBeatCuts(info.project, int32_t(info.start), int32_t(info.end), true);
    if (!(f_ > 0.0) || !(r_ > 0.0)) return -1;
    // Truncated: 44101 frames at factor 0.5 give 22050. A range that shrinks to no frame at all is
    // refused.
    result_ = int64_t(double(info.end - info.start) * f_);
    if (result_ <= 0 || !Start()) return -1;
    return result_;
}

// Sets engine, stage and counters back to the beginning of the range. Factors, cuts and result
// length stay, so a further pass needs no new Prepare.
bool StretchEffectProcessor::Start() {
    const int32_t ch = info_.channels == 1 ? 1 : 2;
    const int64_t frames = info_.end - info_.start;
    given_ = 0;
    flushed_ = false;
    // The voice shifts its pitch by its grain spacing: no output stage.
    const bool voice = algorithm_ == kStretchModeVoice;
    // The stage's ratio may be nudged onto the resampler's grid; the stretch takes the rest.
    if (!stage_.Init(ch, voice ? 1.0 : r_, params_.sp_ResampleA, kEffectBlockFrames)) return false;
    // Read after the stage's Init, which settles the ratio really used. With factor 1.5 and ratio
    // 1.2 the engine stretches by 1.25, and 1.25 x 1.2 gives 1.5 again. Resampling leaves the
    // engine at 1.
    const double s = params_.sp_Operation == kStretchOpResample ? 1.0 : f_ / stage_.Ratio();
    bool ok = false;
    switch (algorithm_) {
        case kStretchModeSmooth: ok = smooth_.Init(ch, s, params_.sp_Quality, frames, kEffectBlockFrames); break;
        case kStretchModeSlicing:
        case kStretchModeBeatStretch:
            ok = slice_.Init(ch, info_.rate, s, cuts_, frames, algorithm_ == kStretchModeBeatStretch,
                             params_.sp_Crossfade, kEffectBlockFrames);
            break;
        case kStretchModeVoice: {
            VoiceSettings v;
            // The voice engine gets the full length factor and the pitch itself, as its stage runs
            // at 1.
            v.vs_TimeFactor = f_;
            v.vs_PitchRatio = r_;
            v.vs_FormantFactor = PitchRatio(params_.sp_Formant);
            v.vs_ResampleGrains = params_.sp_FormantOff != 0;
            ok = voice_.Init(ch, info_.rate, v, frames, kEffectBlockFrames);
            break;
        }
        default: ok = stretch_.Init(ch, info_.rate, s, params_.sp_Crossfade, frames, kEffectBlockFrames); break;
    }
    if (!ok) return false;
    // MaxBlockOutput asks the engine for its largest push, so it comes after the Init above.
    const size_t most = size_t(MaxBlockOutput(kEffectBlockFrames)) * size_t(ch);
    mid_.clear();
    // Reserved here because Process also runs in the preview's fill, which must not allocate.
    // Clearing a vector keeps its room for the next blocks.
    mid_.reserve(size_t(StretchMaxPush()) * size_t(ch) + most);
    pending_.clear();
    pending_.reserve(4 * most);
    return true;
}

void StretchEffectProcessor::BeginPass(int32_t pass, int32_t, int32_t) {
    // The first pass uses the state Prepare left; later ones start over, or they would go on with
    // a flushed engine.
    if (pass > 0) Start();
}

int32_t StretchEffectProcessor::MaxBlockOutput(int32_t frames) {
    // Factors that shrink count as 1. With length factor 2 and ratio 0.5 this is 4, so 1000 frames
    // give 5000 before the two added reserves. The floor of 0.001 keeps the division finite.
    const double grow = std::max(1.0, f_) * std::max(1.0, 1.0 / std::max(r_, 1e-3));
    return int32_t(double(frames) * grow * 1.25) + StretchMaxPush() + 8192;
}

// This switch and those of StretchFinish and StretchMaxPush have to pick the engine that Start
// initialised for algorithm_; a new mode needs its case in each of them.
void StretchEffectProcessor::StretchPush(const float* in, int32_t frames, std::vector<float>* out) {
    switch (algorithm_) {
        case kStretchModeSmooth: smooth_.Push(in, frames, out); break;
        case kStretchModeSlicing:
        case kStretchModeBeatStretch: slice_.Push(in, frames, out); break;
        case kStretchModeVoice: voice_.Push(in, frames, out); break;
        default: stretch_.Push(in, frames, out); break;
    }
}

void StretchEffectProcessor::StretchFinish(std::vector<float>* out) {
    switch (algorithm_) {
        case kStretchModeSmooth: smooth_.Finish(out); break;
        case kStretchModeSlicing:
        case kStretchModeBeatStretch: slice_.Finish(out); break;
        case kStretchModeVoice: voice_.Finish(out); break;
        default: stretch_.Finish(out); break;
    }
}

int32_t StretchEffectProcessor::StretchMaxPush() const {
    switch (algorithm_) {
        case kStretchModeSmooth: return smooth_.MaxPush();
        case kStretchModeSlicing:
        case kStretchModeBeatStretch: return slice_.MaxPush();
        case kStretchModeVoice: return voice_.MaxPush();
        default: return stretch_.MaxPush();
    }
}

int32_t StretchEffectProcessor::Take(float* out, int32_t capacity) {
    const int32_t ch = info_.channels == 1 ? 1 : 2;
    const int64_t have = int64_t(pending_.size()) / ch;
    // Bounded by what waits, what the result still lacks and the caller's room: with 300 waiting,
    // 100 lacking and room for 256 it gives 100. After that it returns 0, so a surplus is never
    // heard.
    const int32_t n = int32_t(std::clamp<int64_t>(std::min<int64_t>(have, result_ - given_), 0, capacity));
    if (n > 0) std::memcpy(out, pending_.data(), size_t(n) * size_t(ch) * sizeof(float));
    // Removes the frames just given; the others move to the front for the next call.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(have > n ? n * ch : have * ch));
    given_ += n;
    return n;
}

// May return 0 while the engine gathers input. Output beyond the caller's capacity waits in
// pending_ and comes with the next call.
int32_t StretchEffectProcessor::Process(const float* in, int32_t frames, float* out, int32_t capacity) {
    mid_.clear();
    StretchPush(in, frames, &mid_);
    stage_.Convert(mid_.data(), int32_t(mid_.size() / size_t(info_.channels == 1 ? 1 : 2)), &pending_);
    return Take(out, capacity);
}

int32_t StretchEffectProcessor::Flush(float* out, int32_t capacity) {
    const int32_t ch = info_.channels == 1 ? 1 : 2;
    // The tail is made once, on the first call; later calls just hand out more of it.
    if (!flushed_) {
        flushed_ = true;
        mid_.clear();
        StretchFinish(&mid_);
        stage_.Convert(mid_.data(), int32_t(mid_.size() / size_t(ch)), &pending_);
        // The engine's tail has to pass through the stage before the stage gives up its own, or
        // the end would come out of order.
        stage_.Flush(&pending_);
        // Whatever the stage's nudged ratio left short is silence to the exact length.
        const int64_t short_ = result_ - given_ - int64_t(pending_.size()) / ch;
        // With a result of 1000, 700 given and 290 waiting, 10 silent frames are added. A surplus
        // makes the value negative and is cut off by Take.
        if (short_ > 0) pending_.insert(pending_.end(), size_t(short_) * size_t(ch), 0.0f);
    }
    return Take(out, capacity);
}
