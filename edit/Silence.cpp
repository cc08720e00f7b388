/*
 * Finds quiet stretches in wave data and turns them into markers, object cuts or selections.
 * SilenceScan and StripObject read the first overview level, where one value stands for 128 sample
 * values, while ScanBlocks reads the samples themselves in blocks of up to 1000. SilenceScan
 * passes over a track once and sets markers where the signal comes back, the newest of which it
 * may still withdraw; StripObject cuts a selected object and leaves its silent pieces selected.
 * ContinueProcessing stops the marker scans but not the object cutting.
 */
#include "edit/Silence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/Locks.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/VPointer.h"
#include "core/services/CdService.h"
#include "core/services/ViewService.h"
#include "edit/ObjectOps.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "project/ObjectValues.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr const char* kSilenceModule = "SILENCE";
constexpr int32_t kTextSearch = 301;
constexpr int32_t kTextSearchMaximum = 21325;
constexpr int32_t kStrCutObjects = 557;
constexpr int32_t kOpRemoveSilence = 55;
// A quiet run of this many overview values ends the onset search.
constexpr int64_t kOnsetRun = 129;
// A second marker this close (frames) to the first one of a pass replaces it.
constexpr int64_t kFirstMarkerReach = 176400;
constexpr uint32_t kCdKinds = kMarkerCdTrack | kMarkerCdSubIndex | kMarkerCdPause;

PlayListEntry* SilenceEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// The overview values [first, first + count) of a track's first level, as magnitudes in the
// 16-bit scale; shorter when the level ends first.
std::vector<int32_t> ReadOverview(SampleInfo* si, int64_t first, int64_t count) {
    std::vector<int32_t> out;
    SampleInfo* level = si ? si->si_SubSample : nullptr;
    if (!level || first < 0 || first >= level->si_Size) return out;
    count = std::min(count, level->si_Size - first);
    VPointer* vp = CreateSamplePointer(level, uint32_t(first), kVpRead, kSilenceModule, __LINE__, 0);
    if (!vp) return out;
    out.resize(size_t(count));
    for (int64_t i = 0; i < count; ++i) out[size_t(i)] = int32_t(std::fabs(ReadSampleFwd16(vp)));
    FreeVPointer(vp, kSilenceModule, __LINE__);
    return out;
}

// Does nothing for a marker that has left the list. Clears pi_CurrentMarker before freeing, or it
// would point at released memory.
void RemoveMarker(ProjektInfo* pi, PlayListEntry* m) {
    if (!pi || !m || !IsMarkerInList(pi, m)) return;
    ListAccessGuard guard(1);
    if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
    ListUnlink(AsNode(m), &pi->pi_Markers);
    FreePlayListEntry(m);
}

// Source frames are divided by the stretch divisor: for an object at 1000 with source start 500
// and divisor 2, source frame 2500 lies at 1000 + 2000 / 2 = 2000.
int64_t VipPosition(const PlayListEntry* o, int64_t sourceFrame) {
    return o->ple_StartZeit + int64_t(double(sourceFrame - o->ple_SourceStart) / ObjectStretchDivisor(o));
}

SampleInfo* SourceTrackOf(PlayListEntry* o) {
    if (o->ple_SI) return o->ple_SI;
    return o->ple_PI ? FirstTrack(o->ple_PI) : nullptr;
}

struct GlobalBarScope {
    GlobalBarScope(int64_t total, int32_t textId) { StartGlobalProgress(0, std::max<int64_t>(total, 1), textId, 0, 0); }
    ~GlobalBarScope() { EndGlobalProgress(); }
};

// The state of one markers-on-silence pass.
class SilenceScan {
public:
    SilenceScan(ProjektInfo* wave, ProjektInfo* vip, PlayListEntry* object, const SilenceMarkerParams& p)
        : wave_(wave), vip_(vip), object_(object), p_(p), n_(p.startNumber) {}

    int32_t Run(int64_t* silenceStart) {
        SampleInfo* si = FirstTrack(wave_);
        if (!si) return 0;
        c_ = std::max(si->si_Channels, 1);
        // Frames per overview value: 128 for mono, 64 for stereo. Span divides by it, so it must
        // be set first.
        o_ = 128 / c_;
        fs_ = std::max(wave_->pi_Rate, 1);
        if (!Span(&s0_, &s1_)) {
            ShowNoRangeMarked();
            return 0;
        }
        ov_ = ReadOverview(si, s0_, s1_ - s0_);
        // Shortens the span to what the overview really held, so the scan never indexes past ov_.
        s1_ = s0_ + int64_t(ov_.size());
        Scan();
        if (silenceStart) *silenceStart = silStart_;
        svc::view::DrawTimeRulers(vip_ ? vip_ : wave_);
        return created_;
    }

private:
    // Turns frames into overview indices: a stereo range edge at frame 6400 gives 2 * 6400 / 128 =
    // 100. Without an object an empty range means the whole wave; edges that fall on the same
    // index count as no range.
    bool Span(int64_t* a, int64_t* b) const {
        const int64_t length = wave_->pi_Length;
        if (vip_ && object_) {
            *a = std::min<int64_t>(length, object_->ple_SourceStart) / o_;
            *b = std::min<int64_t>(length, object_->ple_SourceEnd) / o_;
        } else {
            int64_t l = std::min(wave_->pi_RangeInfo.ri_Left, wave_->pi_RangeInfo.ri_Right);
            int64_t r = std::max(wave_->pi_RangeInfo.ri_Left, wave_->pi_RangeInfo.ri_Right);
            if (l == r) l = 0, r = length;
            l = std::clamp<int64_t>(l, 0, length), r = std::clamp<int64_t>(r, 0, length);
            *a = c_ * l / 128;
            *b = c_ * r / 128;
        }
        return *b > *a;
    }

    int32_t Value(int64_t i) const { return ov_[size_t(i - s0_)]; }

    void Scan() {
        const int64_t T = p_.threshold;
        // Least distance between markers, in overview values: at 44100 Hz 30 * 44100 / 128 =
        // 10335. Starting lastMarker_ at -E lets a silence that ends soon after the start of the
        // wave get a marker.
        const int64_t E = 30LL * fs_ / 128;
        lastMarker_ = -E;
        GlobalBarScope progress(s1_ - s0_, kTextSearch);
        ContinueProcessing = 1;
        for (int64_t i = s0_; i < s1_ && ContinueProcessing; ++i) {
            if (((i - s0_) & 0xFFFF) == 0) SetProgressPos(i - s0_, 1);
            const int64_t v = Value(i);
            const int64_t x = i * o_;
            // Silence begins at T or below but then bears values up to 4 * T, provided the mean
            // stays under T / 2. With T = 100, values of 80 and 90 are taken in; the sum is then
            // 170 over a count of 3, giving 56, so the next value ends the silence whatever its
            // level.
            if (v <= (inSilence_ ? 4 * T : T) && T / 2 > sum_ / count_) {
                if (!inSilence_) prevSilStart_ = silStart_, silStart_ = x;
                sum_ += v, ++count_, silLength_ += o_, inSilence_ = true;
                continue;
            }
            if (inSilence_) {
                // A silence not longer than minFrames sets nothing and leaves signalRun_ running,
                // so the signal on both sides of it counts as one.
                if (silLength_ > p_.minFrames) {
                    SilenceEnded(i, v, x, E);
                    signalRun_ = 0;
                }
                inSilence_ = false, silLength_ = 0, sum_ = 0, count_ = 1;
            }
            signalRun_ += o_;
        }
        ResetEditFlags();
    }

    // Takes the index i, magnitude v and frame x of the value that ended the silence. Withdraws
    // the previous marker if need be, then searches back for the onset and sets the new marker
    // from there.
    void SilenceEnded(int64_t i, int64_t v, int64_t x, int64_t E) {
        // A burst too short to be signal: the marker before it was set too early.
        if (pending_ && signalRun_ < fs_ / 4) {
            // At 44100 Hz the limit is 11025 frames, so 86 mono values (11008) still count as a
            // burst and 87 (11136) as signal.
            RemoveMarker(Target(), pending_);
            --n_, --created_;
            // The withdrawn marker's index becomes the lower bound of the onset search, and the
            // distance test below goes by the marker before it again; otherwise the burst would
            // hold off the new marker.
            backLimit_ = lastMarker_, lastMarker_ = prevMarker_, silStart_ = prevSilStart_;
            pending_ = nullptr;
        }
        if (i <= lastMarker_ + E) return;
        const int64_t k = OnsetSteps(i, v);
        // With i = 1000, k = 10, two channels at 44100 Hz and addMs 100, P is 990 * 128 / 2 - 4410
        // = 58950; a positive addMs puts the marker earlier.
        int64_t P = (i - k) * 128 / c_ - int64_t(p_.addMs) * fs_ / 1000;
        P = std::clamp<int64_t>(P, 0, std::max<int64_t>(wave_->pi_Length - 1, 0));
        const int64_t at = vip_ && object_ ? VipPosition(object_, P) : P;
        const int64_t here = vip_ && object_ ? VipPosition(object_, x) : x;
        if (created_ < 2 && pending_ && here - pending_->ple_SourceStart <= kFirstMarkerReach) {
            RemoveMarker(Target(), pending_);
            pending_ = nullptr;
        }
        ++created_;
        // lastMarker_ holds the index where the silence ended, not the marker's position, which
        // the onset search and addMs may have moved.
        prevMarker_ = lastMarker_, lastMarker_ = i;
        char name[160];
        std::snprintf(name, sizeof name, "%s%ld", p_.prefix ? p_.prefix : "", long(n_));
        ++n_;
        pending_ = p_.cdMode ? svc::cd::SetCdMarker(Target(), int32_t(at))
                             : NewCursorEntry(Target(), CursorRequest{int32_t(at), name, 1});
        // The scan goes on in the right-hand piece, so later positions are worked out from the
        // object that now holds them; a failed split keeps the old one.
        if (p_.split && vip_ && object_) {
            int32_t index = 0;
            if (FindObjectTrack(vip_, object_, &index))
                if (PlayListEntry* right = SplitObject(vip_, GetVipTrack(vip_, index), object_, int32_t(at), 0, 0))
                    object_ = right;
        }
    }

    // Steps back from i to where the signal begins: a louder value than the one that ended the
    // silence stops it, and so does a run of kOnsetRun quiet values (where that run began).
    int64_t OnsetSteps(int64_t i, int64_t v) const {
        // The search goes back at most four times the minimum silence: 44100 frames in stereo are
        // 689 overview values, so 2756 steps.
        int64_t lo = std::max(s0_, i - 4 * (p_.minFrames / o_));
        lo = std::max(lo, backLimit_ + 1);
        int64_t target = v + 1, peak = 0, k = 0;
        for (int64_t j = i; j > lo;) {
            --j, ++k;
            const int64_t w = Value(j);
            if (w >= target) break;
            peak = std::max(peak, w);
            if (k % kOnsetRun == 0) {
                if (peak < p_.threshold) return k - kOnsetRun;
                // Lowers the stopping level towards the last run's peak, so quieter sound can end
                // the search further back: 401 and a peak of 200 give 200 + 100 = 300.
                target = target / 2 + peak / 2;
                peak = 0;
            }
        }
        // The limit reached inside a quiet run: where that run began.
        return peak < p_.threshold ? k - k % kOnsetRun : k;
    }

    ProjektInfo* Target() const { return vip_ ? vip_ : wave_; }

    ProjektInfo* wave_;
    ProjektInfo* vip_;
    PlayListEntry* object_;
    SilenceMarkerParams p_;
    int64_t n_;
    int32_t c_ = 1;
    int64_t o_ = 128, fs_ = 44100, s0_ = 0, s1_ = 0;
    std::vector<int32_t> ov_;
    bool inSilence_ = false;
    // count_ starts at 1, which keeps the mean defined before the first quiet value.
    int64_t silLength_ = 0, sum_ = 0, count_ = 1, silStart_ = -1, prevSilStart_ = 0;
    // The first three are overview indices, while signalRun_ is in frames.
    int64_t lastMarker_ = 0, prevMarker_ = 0, backLimit_ = 0, signalRun_ = 0;
    PlayListEntry* pending_ = nullptr;
    int32_t created_ = 0;
};

// One selected object cut at its silences; the silent pieces selected. Their number.
int32_t StripObject(ProjektInfo* vip, SampleInfo* track, PlayListEntry* o, int32_t Ts, int32_t Tg, int32_t minMs,
                    int32_t crossfade, bool* split) {
    // Clears the selection first, so afterwards only silent pieces carry it; an object without
    // overview data ends up unselected and uncut.
    o->ple_Flags &= ~kPleSelected;
    SampleInfo* source = SourceTrackOf(o);
    if (!source || !source->si_SubSample) return 0;
    const int64_t ov = 128 / std::max(source->si_Channels, 1);
    const int64_t lmin = MsToSamples(o->ple_PI, minMs);
    const int64_t i0 = o->ple_SourceStart / ov, i1 = o->ple_SourceEnd / ov;
    const std::vector<int32_t> values = ReadOverview(source, i0, i1 - i0);
    if (values.empty()) return 0;
    // Positions follow the object as it was: its pieces keep the same mapping.
    const PlayListEntry original = *o;
    auto at = [&](int64_t index) { return int32_t(VipPosition(&original, index * ov)); };
    PlayListEntry* piece = o;
    int32_t silent = 0;
    // Gives the right-hand piece, or null when a split failed, which also ends the loop below.
    auto cut = [&](int64_t index) {
        PlayListEntry* right = piece ? SplitObject(vip, track, piece, at(index), crossfade, 0) : nullptr;
        if (right && right != piece) *split = true;
        return right;
    };
    bool inSilence = values[0] < Ts;
    int64_t silStart = i0;
    for (size_t n = 0; n < values.size() && piece; ++n) {
        const int64_t i = i0 + int64_t(n);
        const int32_t v = values[n];
        if (inSilence) {
            // Silence begins below Ts and ends only above Tg; a value of exactly Tg still belongs
            // to it.
            if (v <= Tg) continue;
            const int64_t length = (i - silStart) * ov;
            if (length >= lmin && length > 0) {
                // For a silence from 100 to 300, the cut at 100 yields the piece from there on,
                // and the cut at 300 parts the silence from the rest. A silence at the object's
                // very start needs only the second cut.
                PlayListEntry* quiet = silStart != i0 ? cut(silStart) : piece;
                piece = quiet;
                PlayListEntry* after = cut(i);
                if (quiet) quiet->ple_Flags |= kPleSelected, ++silent;
                if (after) after->ple_Flags &= ~kPleSelected;
                piece = after;
            }
            inSilence = false;
        } else if (v < Ts) {
            inSilence = true;
            silStart = i;
        }
    }
    if (inSilence && piece) {
        const int64_t length = (i0 + int64_t(values.size()) - silStart) * ov;
        // The silence began with the object and never ended, so the whole object is selected
        // without a cut, even if shorter than minMs.
        if (silStart == i0) {
            piece->ple_Flags |= kPleSelected, ++silent;
        } else if (length >= lmin && length > 0) {
            if (PlayListEntry* tail = cut(silStart)) tail->ple_Flags |= kPleSelected, ++silent;
        }
    }
    return silent;
}

// One block scan over values [first, first + count) of a track; read(vp) gives the magnitude
// of the next value in the 16-bit scale.
template <class Read>
int32_t ScanBlocks(ProjektInfo* pi, int32_t track, int64_t first, int64_t count, int32_t threshold,
                   int64_t minValues, Read read) {
    SampleInfo* si = TrackAt(pi, track);
    if (!si || count <= 0) return 0;
    count = std::min(count, si->si_Size - first);
    if (count <= 0) return 0;
    VPointer* vp = CreateSamplePointer(si, uint32_t(first), kVpRead, kSilenceModule, __LINE__, 0);
    if (!vp) return 0;
    const int64_t c = std::max(si->si_Channels, 1);
    const int64_t end = first + count;
    bool inSilence = false;
    int64_t silStart = first;
    int32_t pairs = 0;
    for (int64_t at = first; at < end && ContinueProcessing;) {
        const int64_t n = std::min<int64_t>(1000, end - at);
        auto m = read(vp);
        // The first value alone decides the opening state; later changes go by the peak of a whole
        // block.
        if (at == first) inSilence = m < threshold;
        for (int64_t k = 1; k < n; ++k) m = std::max(m, read(vp));
        const int64_t blockEnd = at + n;
        if (inSilence) {
            if (m > threshold) {
                // With two channels, minValues 5000, a silStart of 10000 and a loud block ending
                // at 16000, 6000 exceeds the minimum, so S goes to frame 5000 and E to 8000.
                if (blockEnd - silStart > minValues) {
                    NewCursorEntry(pi, CursorRequest{int32_t(silStart / c), "S", 0});
                    NewCursorEntry(pi, CursorRequest{int32_t(blockEnd / c), "E", 0});
                    ++pairs;
                }
                inSilence = false;
            }
        } else if (m < threshold) {
            inSilence = true;
            silStart = blockEnd;
        }
        at = blockEnd;
    }
    FreeVPointer(vp, kSilenceModule, __LINE__);
    return pairs;
}

}  // namespace

// 0 dB gives 32767; -20 dB gives 0.1 * 32767, cut to 3276.
int32_t SilenceLevel(double dB) { return int32_t(std::pow(10.0, dB / 20.0) * 32767.0); }

int32_t SetMarkersOnSilence(ProjektInfo* wave, ProjektInfo* vip, PlayListEntry* object,
                            const SilenceMarkerParams& params, int64_t* silenceStart) {
    if (!wave || wave->pi_Kind != kProjektWave) return 0;
    return SilenceScan(wave, vip, vip ? object : nullptr, params).Run(silenceStart);
}

int32_t SetMarkersOnSilenceDb(ProjektInfo* wave, ProjektInfo* vip, PlayListEntry* object, double thresholdDb,
                              int32_t minMs, int32_t startNumber, int32_t addMs, const char* prefix,
                              int32_t cdMode, int32_t split, int64_t* silenceStart) {
    SilenceMarkerParams p;
    p.threshold = SilenceLevel(thresholdDb);
    p.minFrames = MsToSamples(wave, minMs);
    p.startNumber = startNumber;
    p.addMs = addMs;
    p.prefix = prefix;
    p.cdMode = cdMode;
    p.split = split;
    return SetMarkersOnSilence(wave, vip, object, p, silenceStart);
}

int32_t StripSilenceObjects(ProjektInfo* vip, double silenceDb, double signalDb, int32_t minMs, int32_t crossfade) {
    if (!vip || vip->pi_Kind != kProjektVip) return 0;
    const int32_t Ts = SilenceLevel(silenceDb), Tg = SilenceLevel(signalDb);
    bool split = false;
    int32_t silent = 0;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* track = FromNode<SampleInfo>(t);
        // Collects the objects first, since SplitObject changes the play list that is being
        // walked.
        std::vector<PlayListEntry*> chosen;
        for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n))
            if (SilenceEntry(n)->ple_Flags & kPleSelected) chosen.push_back(SilenceEntry(n));
        for (PlayListEntry* o : chosen) silent += StripObject(vip, track, o, Ts, Tg, minMs, crossfade, &split);
    }
    // One undo step covers all cuts, and a run that only changed the selection makes none.
    if (split) {
        ++vip->pi_EditCount;
        CreateUndoProjekt(vip, kStrCutObjects, 0, 0);
    }
    svc::view::RedrawProject(vip);
    return silent;
}

int32_t MarkSilence16(ProjektInfo* pi, int32_t track, int64_t first, int64_t count, int32_t threshold,
                      int64_t minValues) {
    return ScanBlocks(pi, track, first, count, threshold, minValues, [](VPointer* vp) {
        return std::abs(int32_t(ReadSampleFwd(vp)));  // -32768 counts as 32768
    });
}

int32_t MarkSilenceFloat(ProjektInfo* pi, int32_t track, int64_t first, int64_t count, int32_t threshold,
                         int64_t minValues) {
    return ScanBlocks(pi, track, first, count, threshold, minValues,
                      [](VPointer* vp) { return std::fabs(ReadSampleFwd16(vp)); });
}

// Sets S and E marker pairs around the silences found in the marked range and returns their
// number; the sample values stay as they are. A stop during the undo step gives -1, before any
// marker is set.
int32_t RemoveSilenceRange(ProjektInfo* pi) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!pi || pi->pi_Kind != kProjektWave) return 0;
    const int32_t a = std::clamp(std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
    const int32_t b = std::clamp(std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
    if (pi->pi_Length <= 0 || a == b) {
        ShowNoRangeMarked();
        return 0;
    }
    ContinueProcessing = 1;
    AddUndoHistEntry(pi, a, b, a, b, kUndoReplace, kOpRemoveSilence, 1);
    if (!ContinueProcessing) {
        ResetEditFlags();
        return -1;
    }
    const int32_t tracks = TrackCount(pi);
    int32_t pairs = 0;
    {
        GlobalBarScope progress(tracks, kTextSearchMaximum);
        for (int32_t t = 0; t < tracks && ContinueProcessing; ++t) {
            SetProgressPos(t, 1);
            SampleInfo* si = TrackAt(pi, t);
            const int64_t c = std::max(si->si_Channels, 1);
            // The channel count turns frames into value positions, and the minimum is in values
            // too: 5000 are 2500 stereo frames.
            pairs += si->si_SampleBytes == 2 ? MarkSilence16(pi, t, a * c, (b - a) * c, 1000, 5000)
                                             : MarkSilenceFloat(pi, t, a * c, (b - a) * c, 1000, 5000);
        }
    }
    ResetEditFlags();
    svc::view::DrawTimeRulers(pi);
    ++pi->pi_EditCount;
    return pairs;
}
