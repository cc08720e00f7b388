/*
 * Rewrites the sample data of wave projects in place: gain, fades, phase, order, filtering, halved
 * or doubled data, mixing and DC offset. A project command waits for the overview thread, drops
 * the caches, picks its span and records an undo step before the first sample changes; it then
 * runs a track function per track and ends in Finish. Commands count in frames, while the track
 * functions count in interleaved values, so spans are multiplied by the channel count on the way
 * down. Track functions reach the data through WalkRuns, page run by page run, or through
 * ReadValues and WriteValues when source and destination lie apart. The global ContinueProcessing
 * ties it together: once it is 0 the loops stop, and cleanup that must still run sets it back to 1
 * for a while.
 */
#include "edit/Destructive.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "DSP/restore/DcOffset.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/UndoCopies.h"
#include "core/Overview.h"
#include "core/PageCache.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/VPointer.h"
#include "core/FileNames.h"
#include "core/services/ReadAheadService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ObjectOps.h"
#include "edit/ProjectLength.h"
#include "edit/RangeEdit.h"
#include "edit/SampleCopy.h"
#include "edit/WaveUndo.h"
#include "engine/render/TrackRouting.h"
#include "project/SpecialProjects.h"
#include "engine/render/GraphicData.h"
#include "engine/playback/PlayCache.h"

namespace {

constexpr const char* kModule = "DESTRUCT";
constexpr int32_t kTextFading = 21324;
constexpr int32_t kTextAmplitude = 21327;
constexpr int32_t kTextInverting = 21328;
constexpr int32_t kTextFlipping = 21329;
constexpr int32_t kTextHalving = 21330;
constexpr int32_t kTextDoubling = 21331;
constexpr int32_t kTextFiltering = 21313;
constexpr int32_t kTextMixing = 21323;
constexpr int32_t kDestructiveStrUsedByVip = 21258;
constexpr int32_t kStrEffect = 592;
// Frames per chunk of the operations that move values between places.
constexpr int64_t kChunkFrames = 16384;

SampleInfo* DestructiveTrack(ListNode* n) { return FromNode<SampleInfo>(n); }

// Busy while sample data is rewritten; the continue flag is left set on every way out.
struct BusyScope {
    // Member initialisers run before the constructor body, so this keeps the caller's setting
    // before the body overwrites it.
    int32_t savedCancel = CancelEnabled;
    BusyScope() {
        ContinueProcessing = 1;
        CancelEnabled = 1;
    }
    ~BusyScope() {
        CancelEnabled = savedCancel;
        ContinueProcessing = 1;
    }
};

// fn(data, count, index) for each page run of [first, first + count) values, data typed by the
// sample's format (int8_t*, int16_t* or float*), index the run's first value index. Ends at the
// next run when ContinueProcessing is 0. 1 done, 0 stopped or no cursor.
template <class Fn>
int32_t WalkRuns(SampleInfo* si, int64_t first, int64_t count, int32_t textId, Fn&& fn) {
    // Positions and counts are values, not frames. The count is cut at the end of the track, and a
    // span that is empty after the cut counts as done (1), so callers need not test for it.
    if (!si || first < 0) return 0;
    count = std::min(count, si->si_Size - first);
    if (count <= 0) return 1;
    VPointer* vp = CreateSamplePointer(si, uint32_t(first), kVpRead | kVpWrite | kVpOverview, kModule, __LINE__, 0);
    if (!vp) return 0;
    if (textId) StartProgress(vp, first, first + count, textId, 0, 0, 0);
    const int32_t bytes = vp->vp_Bytes;
    int64_t index = first;
    int32_t ok = 1;
    while (count > 0) {
        // Tested once per page run, so a cancelled walk leaves the runs before this one changed
        // and the rest untouched. Undoing the half-done work is left to the undo step recorded
        // earlier.
        if (!ContinueProcessing) {
            ok = 0;
            break;
        }
        // A run never crosses a page end, so fn may treat data as a plain array of n values.
        // Filters and fades must therefore keep their state outside fn, since one span usually
        // arrives in several calls.
        const int64_t n = std::min<int64_t>(count, (vp->vp_PageEnd - vp->vp_Pos) / bytes);
        if (bytes == 2) fn(reinterpret_cast<int16_t*>(vp->vp_Pos), n, index);
        else if (bytes == 1) fn(reinterpret_cast<int8_t*>(vp->vp_Pos), n, index);
        else fn(reinterpret_cast<float*>(vp->vp_Pos), n, index);
        vp->vp_Pos += n * bytes;
        index += n;
        count -= n;
        // Leaves before NextPage, so a span that ends exactly on a page end does not ask for a
        // page it won't use.
        if (count == 0) break;
        if (vp->vp_Pos >= vp->vp_PageEnd && !NextPage(vp)) {
            ok = 0;
            break;
        }
    }
    FreeVPointer(vp, kModule, __LINE__);
    // The flag is read again because it may have been cleared during the last run, after the test
    // at the top of the loop; such a walk reports 0 although its values were written.
    return ok && ContinueProcessing ? 1 : 0;
}

template <class T>
constexpr bool kIsFloat = std::is_same_v<T, float>;

// Integer formats are limited to the track's own range and cut towards zero, so 3.7 gives 3 and
// -3.7 gives -3. Float values pass through without a limit and may exceed full scale.
template <class T>
T ClampTo(double v, const SampleInfo* si) {
    if constexpr (kIsFloat<T>) {
        return T(v);
    } else {
        const double lo = si->si_MinValue, hi = si->si_MaxValue;
        return T(v >= hi ? hi : (v <= lo ? lo : std::trunc(v)));
    }
}

// Values of [pos, pos + n) in the native scale; the written ones follow the overview.
bool ReadValues(SampleInfo* si, int64_t pos, int64_t n, float* out) {
    if (n <= 0) return true;
    VPointer* vp = CreateSamplePointer(si, uint32_t(pos), kVpRead, kModule, __LINE__, 0);
    if (!vp) return false;
    ReadSamplesFwd(vp, out, int32_t(n));
    FreeVPointer(vp, kModule, __LINE__);
    return true;
}
bool WriteValues(SampleInfo* si, int64_t pos, int64_t n, const float* in) {
    if (n <= 0) return true;
    VPointer* vp = CreateSamplePointer(si, uint32_t(pos), kVpRead | kVpWrite | kVpOverview, kModule, __LINE__, 0);
    if (!vp) return false;
    for (int64_t i = 0; i < n; ++i) {
        vpdetail::Store(vp, in[i]);
        // Skipped after the last value, so the cursor is not moved beyond the span, which may end
        // at the end of the track.
        if (i + 1 < n) SkipSampleFwd(vp);
    }
    FreeVPointer(vp, kModule, __LINE__);
    return true;
}

struct Span {
    int64_t start, end;
};

// The main frame's bar over a chunked walk that reads and writes through cursors of its own.
struct ChunkProgress {
    // The total is raised to at least 1, so an empty walk still gives the bar a valid range. The
    // destructor closes the bar, which covers the early returns and breaks of the chunk loops.
    ChunkProgress(int64_t total, int32_t textId) { StartGlobalProgress(0, std::max<int64_t>(total, 1), textId, 0, 0); }
    ~ChunkProgress() { EndGlobalProgress(); }
    void At(int64_t done) { SetProgressPos(done, 0); }
};

// The marked range, or the whole project when it is empty.
Span RangeOrAll(const ProjektInfo* pi) {
    // The marks may lie in either order and outside the project: with a length of 1000, marks 500
    // and 200 give {200, 500}, and 900 and 1200 give {900, 1000}. When both marks clamp to the
    // same place the span becomes the whole project.
    const int64_t a = std::clamp(std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
    const int64_t b = std::clamp(std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right), 0, pi->pi_Length);
    if (a == b) return {0, pi->pi_Length};
    return {a, b};
}

// The marked range or the no-range message.
bool DestructiveMarkedSpan(const ProjektInfo* pi, Span* span) {
    *span = RangeOrAll(pi);
    const bool marked = pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right && span->end > span->start;
    if (!marked) ShowNoRangeMarked();
    return marked;
}

// Step 3 of the range commands: the undo step; false when the user aborted its copy.
bool RecordUndo(ProjektInfo* pi, int64_t a, int64_t b, int64_t ra, int64_t rb, int32_t op) {
    // Set to 1 first, so a stop left over from an earlier operation is not taken for an abort of
    // this copy. After the call a 0 can then only mean that the copy was aborted, and the command
    // must return without touching the data.
    ContinueProcessing = 1;
    AddUndoHistEntry(pi, a, b, ra, rb, kUndoReplace, op, 1);
    if (ContinueProcessing) return true;
    ResetEditFlags();
    return false;
}

// What every command does after the data changed.
void Finish(ProjektInfo* pi, bool touchVips) {
    // Pages are written back and flushed before virtual projects are touched and views redrawn, so
    // whatever reads the project next finds the new data. ResetEditFlags comes last; paths that
    // leave a command between RecordUndo and here have to call it themselves.
    ++pi->pi_EditCount;
    WriteAllPagesForProjekt(pi);
    svc::windows::FlushHdWaveProject(pi);
    if (touchVips) {
        TouchVipsUsingProject(pi, 0);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) DropTrackCache(DestructiveTrack(t));
    }
    svc::view::RedrawProject(pi);
    ResetEditFlags();
}

bool IsWave(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektWave && pi->pi_Length >= 0; }

// Runs worker(track, firstValue, countValues, index, tracks) over every track while the continue
// flag holds, then the level-2 overview of each track processed.
template <class Worker>
void DestructiveForTracks(ProjektInfo* pi, Span span, Worker&& worker) {
    BusyScope busy;
    const int32_t tracks = TrackCount(pi);
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t), ++index) {
        SampleInfo* si = DestructiveTrack(t);
        // Turns frames into values: frames 100 to 200 of a stereo track become first value 200 and
        // count 200. A channel count below 1 is treated as mono.
        const int64_t ch = std::max(si->si_Channels, 1);
        worker(si, span.start * ch, (span.end - span.start) * ch, index, tracks);
        // After a cancel the flag is 0, yet the values already changed still need a matching
        // overview. The flag is set to 1 for the rebuild and then restored, so the loop condition
        // still sees the cancel and skips the remaining tracks.
        const int32_t saved = ContinueProcessing;
        ContinueProcessing = 1;
        if (si->si_SubSample) BuildSubPeaks(si, span.start * ch, (span.end - span.start) * ch, 0);
        ContinueProcessing = saved;
    }
}

} // namespace

// ---- fade ----

FadeParams MakeFadeParams(int32_t startPercent, int32_t endPercent, int32_t curve) {
    startPercent = std::clamp(startPercent, 0, 200);
    endPercent = std::clamp(endPercent, 0, 200);
    curve = std::clamp(curve, -100, 100);
    // The sign is turned for falling fades so that a positive curve bows the gain above the
    // straight line in both directions. With curve 100, both 0 to 100 percent and 100 to 0 percent
    // pass through about 75 percent at the middle.
    if (endPercent < startPercent) curve = -curve;
    return {startPercent * kFadeUnit, endPercent * kFadeUnit, curve};
}

// Multiplies the span by a gain that follows a parabola from fp_Start to fp_End, worked out by
// adding a slope and a constant change of slope at each value. Gains are fixed point with 2^27 as
// 1.0. The last two parameters are unused, and the overview is rebuilt here, not by the caller.
int32_t FadeTrack(SampleInfo* si, int64_t first, int64_t count, const FadeParams& fade, int32_t, int32_t) {
    if (!si || count <= 0) return 1;
    const double n = double(count);
    const double k = fade.fp_Curve;
    const double h = double(fade.fp_End - fade.fp_Start) / n * std::ldexp(1.0, -27);
    // h is the slope of a straight fade; the curve sets the first slope d between 0 and 2h, and dd
    // brings it to the mirrored value by the end, so the sum stays about n * h for any curve. For
    // 0 to 1 over 1000 values with curve 100, h is 0.001, d 0.002 and dd -0.000002, giving about
    // 0.75 half way.
    double d = h * (k + 100) * 0.01;
    const double dd = 2 * (h - d) / n;
    double g = double(fade.fp_Start) * std::ldexp(1.0, -27);
    // 8-bit: the integer form.
    const int32_t b = std::bit_width(uint64_t(count));
    // The slope gets b extra fraction bits, where 2^b is just above the count, because the step
    // per value of a long fade would lose its precision as a plain integer. For 1000 values b is
    // 10, and the loop shifts each step back by 10.
    const int64_t D = int64_t(double(fade.fp_End - fade.fp_Start) / n * std::ldexp(1.0, b));
    int64_t di = int64_t((k + 100) * 0.01 * double(D));
    const int64_t ddi = (2 * (D - di)) / count;
    int64_t G = fade.fp_Start;
    const bool stereo = si->si_Channels == 2;
    const int32_t ok = WalkRuns(si, first, count, kTextFading, [&](auto* v, int64_t m, int64_t) {
        using T = std::remove_pointer_t<decltype(v)>;
        if constexpr (kIsFloat<T>) {
            if (!stereo) {
                for (int64_t i = 0; i < m; ++i) {
                    v[i] = float(v[i] * g);
                    g += d;
                    d += dd;
                }
            } else {
                for (int64_t i = 0; i + 1 < m; i += 2) {
                    v[i] = float(v[i] * g);
                    v[i + 1] = float(v[i + 1] * g);
                    // Two single steps taken at once: g + d, then + (d + dd). Both channels of a
                    // frame get the same gain, while the slope, which is counted per value, still
                    // covers the whole span.
                    g += 2 * d + dd;
                    d += 2 * dd;
                }
            }
        } else if constexpr (sizeof(T) == 2) {
            for (int64_t i = 0; i < m; ++i) {
                v[i] = ClampTo<T>(v[i] * g, si);
                g += d;
                d += dd;
            }
        } else {
            for (int64_t i = 0; i < m; ++i) {
                // The two shifts add up to the 27 fraction bits of the gain. At unity G >> 16 is
                // 2048, and v * 2048 >> 11 gives v back unchanged.
                const int64_t out = (int64_t(v[i]) * (G >> 16)) >> 11;
                v[i] = T(std::clamp<int64_t>(out, si->si_MinValue, si->si_MaxValue));
                G += di >> b;
                di += ddi;
            }
        }
    });
    const int32_t saved = ContinueProcessing;
    ContinueProcessing = 1;
    if (si->si_SubSample) BuildSubPeaks(si, first, count, 0);
    ContinueProcessing = saved;
    return ok;
}

// Loops over the tracks itself instead of using DestructiveForTracks, which would build each
// overview a second time after FadeTrack. A fade stopped half way still goes through Finish and
// returns 1, because the undo step exists and some samples have changed.
int32_t FadeWaveRange(ProjektInfo* pi, const FadeParams& fade) {
    // The overview thread leaves the project before its data changes.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    const Span span = RangeOrAll(pi);
    if (!RecordUndo(pi, span.start, span.end, span.start, span.end, kOpFade)) return 0;
    {
        BusyScope busy;
        const int32_t tracks = TrackCount(pi);
        int32_t index = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t), ++index) {
            const int64_t ch = std::max(DestructiveTrack(t)->si_Channels, 1);
            FadeTrack(DestructiveTrack(t), span.start * ch, (span.end - span.start) * ch, fade, index, tracks);
        }
    }
    Finish(pi, true);
    return 1;
}

// ---- amplitude, inversion, reverse, difference ----

int32_t AmplitudeTrack(SampleInfo* si, int64_t first, int64_t count, int32_t step) {
    return WalkRuns(si, first, count, kTextAmplitude, [&](auto* v, int64_t m, int64_t) {
        using T = std::remove_pointer_t<decltype(v)>;
        if constexpr (kIsFloat<T>) {
            const float f = step > 0 ? 2.0f : 0.5f;
            for (int64_t i = 0; i < m; ++i) v[i] *= f;
        } else if (step > 0) {
            for (int64_t i = 0; i < m; ++i) v[i] = T(std::clamp<int32_t>(int32_t(v[i]) * 2, si->si_MinValue, si->si_MaxValue));
        } else {
            // The shift rounds down, not towards zero: 5 becomes 2, -3 becomes -2, and -1 stays -1
            // however often it is halved.
            for (int64_t i = 0; i < m; ++i) v[i] = T(int32_t(v[i]) >> 1);
        }
    });
}

int32_t ScaleObjectVolumesInRange(ProjektInfo* vip, int32_t start, int32_t end, double factor) {
    SampleInfo* track = vip ? FirstTrack(vip) : nullptr;
    if (!track || end <= start) return 0;
    // Splitting at both borders first means that objects reaching across a border become separate
    // pieces, so the loop can test for objects lying wholly inside and leave the outer pieces
    // alone. Works on the first track only.
    SplitObjectsAtPos(vip, track, start);
    SplitObjectsAtPos(vip, track, end);
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (o->ple_StartZeit >= start && o->ple_EndZeit <= end)
            o->ple_Volume = int32_t(std::clamp(std::round(o->ple_Volume * factor), 0.0, 2147418112.0));
    }
    return 1;
}

int32_t ChangeAmplitude(ProjektInfo* pi, int32_t step) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (pi && pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView) && step != 0) {
        // A wave view changes the volumes of its objects, not the samples.
        const Span span = RangeOrAll(pi);
        if (!ScaleObjectVolumesInRange(pi, int32_t(span.start), int32_t(span.end), step > 0 ? 2.0 : 0.5)) return 0;
        ++pi->pi_EditCount;
        svc::view::RedrawProject(pi);
        CreateUndoProjekt(pi, kStrEffect, 0, 0);
        return 1;
    }
    if (!IsWave(pi) || step == 0) return 0;
    const Span span = RangeOrAll(pi);
    if (!RecordUndo(pi, span.start, span.end, span.start, span.end, kOpAmplitude)) return 0;
    DestructiveForTracks(pi, span, [&](SampleInfo* si, int64_t a, int64_t n, int32_t, int32_t) { AmplitudeTrack(si, a, n, step); });
    Finish(pi, true);
    return 1;
}

int32_t InvertTrack(SampleInfo* si, int64_t first, int64_t count, int32_t channelMask) {
    const bool stereo = si && si->si_Channels == 2;
    return WalkRuns(si, first, count, kTextInverting, [&](auto* v, int64_t m, int64_t index) {
        using T = std::remove_pointer_t<decltype(v)>;
        for (int64_t i = 0; i < m; ++i) {
            // The index counts from the start of the track, so its parity names the channel even
            // when a page run begins in the middle of a frame: even is left (mask 1), odd is right
            // (mask 2). Mask 3 takes both, and tracks that are not stereo ignore the mask.
            if (stereo && channelMask != 3 && (((index + i) & 1) ? 2 : 1) != channelMask) continue;
            if constexpr (kIsFloat<T>) {
                v[i] = -v[i];
            } else {
                const int32_t x = v[i];
                // The lowest value has no positive counterpart: in 16 bits -32768 would negate to
                // 32768 and wrap, so it becomes 32767 instead.
                v[i] = T(x == si->si_MinValue ? si->si_MaxValue : std::clamp(-x, si->si_MinValue, si->si_MaxValue));
            }
        }
    });
}

int32_t InvertPhase(ProjektInfo* pi, int32_t channels) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi) || channels < 1 || channels > 3) return 0;
    const Span span = RangeOrAll(pi);
    if (!RecordUndo(pi, span.start, span.end, span.start, span.end, kOpInvert)) return 0;
    DestructiveForTracks(pi, span, [&](SampleInfo* si, int64_t a, int64_t n, int32_t index, int32_t) {
        // Mono tracks 0 and 1 are the left and right channel of a two-track project.
        const bool takesPart = channels == 3 || si->si_Channels == 2 || (channels == 1 && index == 0) ||
                               (channels == 2 && index == 1);
        // A stereo track picks the channel by mask inside InvertTrack. For a mono track the choice
        // was already made by takesPart, so it is inverted whole with mask 3. Mono tracks after
        // the second change only when both channels are asked for.
        if (takesPart) InvertTrack(si, a, n, si->si_Channels == 2 ? channels : 3);
    });
    Finish(pi, false);
    return 1;
}

int32_t ReverseTrack(SampleInfo* si, int64_t first, int64_t count) {
    if (!si || first < 0) return 0;
    const int64_t ch = std::max(si->si_Channels, 1);
    // Rounded down to whole frames, since a part of a frame would shift the channels against each
    // other.
    count = std::min(count, si->si_Size - first) / ch * ch;
    int64_t lo = first, hi = first + count;
    std::vector<float> a, b, ra, rb;
    ChunkProgress progress(count / 2, kTextFlipping);
    // Swaps mirrored chunks from both ends towards the middle and stops when fewer than two frames
    // remain, so the middle frame of an odd count stays where it is.
    while (hi - lo >= 2 * ch && ContinueProcessing) {
        progress.At(lo - first);
        // At most half of what remains, so the two chunks never overlap. For 100000 frames the
        // loop swaps three pairs of 16384 frames and then one of 848.
        const int64_t kv = std::min(kChunkFrames, (hi - lo) / (2 * ch)) * ch;
        a.resize(size_t(kv)), b.resize(size_t(kv)), ra.resize(size_t(kv)), rb.resize(size_t(kv));
        // Both sides are read before either is written, because each write replaces the samples
        // the other side needs.
        if (!ReadValues(si, lo, kv, a.data()) || !ReadValues(si, hi - kv, kv, b.data())) return 0;
        // Frames reverse, the channels of a frame keep their places.
        for (int64_t f = 0; f < kv / ch; ++f)
            for (int64_t c = 0; c < ch; ++c) {
                ra[size_t(f * ch + c)] = b[size_t(kv - (f + 1) * ch + c)];
                rb[size_t(f * ch + c)] = a[size_t(kv - (f + 1) * ch + c)];
            }
        if (!WriteValues(si, lo, kv, ra.data()) || !WriteValues(si, hi - kv, kv, rb.data())) return 0;
        lo += kv, hi -= kv;
    }
    return ContinueProcessing ? 1 : 0;
}

int32_t ReverseRange(ProjektInfo* pi) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    const Span span = RangeOrAll(pi);
    if (!RecordUndo(pi, span.start, span.end, span.start, span.end, kOpReverse)) return 0;
    DestructiveForTracks(pi, span, [&](SampleInfo* si, int64_t a, int64_t n, int32_t, int32_t) { ReverseTrack(si, a, n); });
    Finish(pi, true);
    return 1;
}

// Replaces each value by its difference from the one before it in the same channel, so 5, 8, 6
// becomes 0, 3, -2. Tracks with 8-bit samples are left as they are and reported as done.
int32_t DifferenceTrack(SampleInfo* si, int64_t first, int64_t count) {
    if (!si || si->si_SampleBytes == 1) return 1;
    const int32_t ch = std::clamp(si->si_Channels, 1, 2);
    double previous[2] = {0, 0};
    bool started[2] = {false, false};
    return WalkRuns(si, first, count, 0, [&](auto* v, int64_t m, int64_t index) {
        using T = std::remove_pointer_t<decltype(v)>;
        for (int64_t i = 0; i < m; ++i) {
            const int32_t c = int32_t((index + i) % ch);
            const double x = v[i];
            // The first value of the span is its own predecessor.
            const double before = started[c] ? previous[c] : x;
            started[c] = true;
            // Keeps the input value rather than the result, since v[i] is overwritten on the next
            // line. It also carries the predecessor across page runs.
            previous[c] = x;
            v[i] = ClampTo<T>(x - before, si);
        }
    });
}

int32_t DifferentiateRange(ProjektInfo* pi) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    Span span;
    if (!DestructiveMarkedSpan(pi, &span)) return 0;
    if (!RecordUndo(pi, span.start, span.end, span.start, span.end, kOpDifference)) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        const int64_t ch = std::max(DestructiveTrack(t)->si_Channels, 1);
        DifferenceTrack(DestructiveTrack(t), span.start * ch, (span.end - span.start) * ch);
    }
    // Rebuilds the overview of the whole project in one call after the loop, as this command does
    // not go through DestructiveForTracks.
    BuildProjektSubPeaks(pi, 0, pi->pi_Length, 0);
    Finish(pi, true);
    return 1;
}

// ---- filters ----

namespace {

constexpr double kPi = 3.141592654;

// Per-channel state over the runs of one track; y = filter(x, channel).
template <class Step>
int32_t FilterTrack(SampleInfo* si, int64_t first, int64_t count, Step&& step) {
    if (!si) return 0;
    const int32_t ch = std::clamp(si->si_Channels, 1, 2);
    return WalkRuns(si, first, count, kTextFiltering, [&](auto* v, int64_t m, int64_t index) {
        using T = std::remove_pointer_t<decltype(v)>;
        for (int64_t i = 0; i < m; ++i) {
            double y = step(double(v[i]), int32_t((index + i) % ch));
            // Flushes a decaying tail to zero long before it reaches the denormal range of double,
            // where arithmetic can become very slow. The filters do the same for the state they
            // keep.
            if (std::fabs(y) < 1e-200) y = 0;
            v[i] = ClampTo<T>(y, si);
        }
    });
}

// The digital frequency, kept below the Nyquist frequency and above 0.
double Omega(double frequency, double rate) {
    // Both ends are excluded for the coefficient formulas: at 44100 Hz the frequency is held
    // between 1 Hz and about 22045.6 Hz.
    const double f = std::clamp(frequency, 1.0, rate * 0.4999);
    return 2 * kPi * f / rate;
}

} // namespace

// A two-pole resonator. R comes from the width alone: the narrower the band, the closer R is to 1
// and the longer the filter rings. a1 then places the peak at the centre frequency.
int32_t BandpassTrack(SampleInfo* si, int64_t first, int64_t count, double rate, double center, double width) {
    if (rate <= 0) return 0;
    const double R = std::exp(-2 * kPi * width / rate);
    const double a1 = -4 * R * std::cos(2 * kPi * center / rate) / (1 + R);
    // Scales the input so that white noise keeps its power whatever the width. With the centre at
    // a quarter of the rate a1 is practically 0 and b0 becomes sqrt(1 - R * R): for 441 Hz width
    // at 44100 Hz, R is about 0.939 and b0 about 0.344. The max keeps rounding errors from sending
    // a negative number to sqrt.
    const double b0 = std::sqrt(std::max(0.0, ((1 + R) * (1 + R) - a1 * a1) * (1 - R) / (1 + R)));
    double y1[2] = {0, 0}, y2[2] = {0, 0};
    return FilterTrack(si, first, count, [&](double x, int32_t c) {
        double y = b0 * x - a1 * y1[c] - R * y2[c];
        if (std::fabs(y) < 1e-200) y = 0;
        y2[c] = y1[c];
        y1[c] = y;
        return y;
    });
}

int32_t LowpassTrack(SampleInfo* si, int64_t first, int64_t count, double rate, double frequency) {
    if (rate <= 0) return 0;
    // y = (1 - p) x + p y1 with |H| = 1/sqrt(2) at the frequency and 1 at 0 Hz.
    const double k = std::cos(Omega(frequency, rate));
    // The smaller root of the quadratic that the half-power condition gives; the larger one would
    // be above 1 and unstable. As 2 - k is never below 1, the square root is always defined. At a
    // quarter of the rate k is 0 and p is 2 - sqrt(3), about 0.268.
    const double p = 2 - k - std::sqrt((2 - k) * (2 - k) - 1);
    double y1[2] = {0, 0};
    return FilterTrack(si, first, count, [&](double x, int32_t c) {
        const double y = (1 - p) * x + p * y1[c];
        y1[c] = std::fabs(y) < 1e-200 ? 0 : y;
        return y;
    });
}

int32_t HighpassTrack(SampleInfo* si, int64_t first, int64_t count, double rate, double frequency) {
    if (rate <= 0) return 0;
    // y = (1 + p) / 2 (x - x1) + p y1 with |H| = 1 at the Nyquist frequency and 1/sqrt(2) at
    // the frequency.
    const double w = Omega(frequency, rate);
    const double k = std::cos(w);
    // At a quarter of the rate both 1 - sin(w) and k go to 0, so the quotient is replaced by its
    // limit 0.
    const double p = std::fabs(k) < 1e-12 ? 0.0 : (1 - std::sin(w)) / k;
    const double g = (1 + p) / 2;
    double y1[2] = {0, 0}, x1[2] = {0, 0};
    bool started[2] = {false, false};
    return FilterTrack(si, first, count, [&](double x, int32_t c) {
        // The span starts at rest on its first value, so a DC level does not click in.
        if (!started[c]) x1[c] = x, started[c] = true;
        const double y = g * (x - x1[c]) + p * y1[c];
        x1[c] = x;
        y1[c] = std::fabs(y) < 1e-200 ? 0 : y;
        return y;
    });
}

int32_t FilterWaveRange(ProjektInfo* pi, const FilterParams& filter) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    Span span;
    if (!DestructiveMarkedSpan(pi, &span)) return 0;
    if (!RecordUndo(pi, span.start, span.end, span.start, span.end, kOpFilter)) return 0;
    const double rate = pi->pi_Rate > 0 ? pi->pi_Rate : 44100;
    // The chosen filters run one after another, each over the result the previous one wrote back,
    // so integer tracks are truncated and limited after every pass. The flag is tested between
    // passes because a stopped pass does not by itself prevent the next.
    DestructiveForTracks(pi, span, [&](SampleInfo* si, int64_t a, int64_t n, int32_t, int32_t) {
        if ((filter.fl_Active & kPassBand) && ContinueProcessing)
            BandpassTrack(si, a, n, rate, filter.fl_BandCenter, filter.fl_BandWidth);
        if ((filter.fl_Active & kPassLow) && ContinueProcessing) LowpassTrack(si, a, n, rate, filter.fl_Low);
        if ((filter.fl_Active & kPassHigh) && ContinueProcessing) HighpassTrack(si, a, n, rate, filter.fl_High);
    });
    Finish(pi, true);
    return 1;
}

// ---- halve and double the sample data ----

int32_t HalveWaveSampleData(ProjektInfo* pi) {
    // Averages each pair of frames into one and halves the sample rate with it, so the playing
    // time stays the same. With an odd length the last frame has no partner and is dropped: 5
    // frames become 2.
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    const int64_t L = pi->pi_Length;
    if (!RecordUndo(pi, 0, L, 0, L / 2, kOpHalveData)) return 0;
    {
        BusyScope busy;
        std::vector<float> in, out;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t)) {
            SampleInfo* si = DestructiveTrack(t);
            const int64_t ch = std::max(si->si_Channels, 1);
            const bool integer = si->si_SampleBytes != 4;
            ChunkProgress progress(L / 2, kTextHalving);
            // Working forwards in place is possible because writing falls behind reading: a chunk
            // fills frames o to o + k, while the next read starts at 2 * (o + k).
            for (int64_t o = 0; o < L / 2 && ContinueProcessing; o += kChunkFrames) {
                progress.At(o);
                const int64_t k = std::min(kChunkFrames, L / 2 - o);
                in.resize(size_t(2 * k * ch)), out.resize(size_t(k * ch));
                if (!ReadValues(si, 2 * o * ch, 2 * k * ch, in.data())) break;
                for (int64_t f = 0; f < k; ++f)
                    for (int64_t c = 0; c < ch; ++c) {
                        const float a = in[size_t(2 * f * ch + c)], b = in[size_t((2 * f + 1) * ch + c)];
                        // Integer pairs are divided as int32_t and cut towards zero, so the stored
                        // value is whole: -3 and 0 give -1.
                        out[size_t(f * ch + c)] = integer ? float((int32_t(a) + int32_t(b)) / 2) : (a + b) * 0.5f;
                    }
                if (!WriteValues(si, o * ch, k * ch, out.data())) break;
            }
        }
    }
    // Cut only after the loop, since the second half of the project is still being read until
    // then.
    ResizeProject(pi, L / 2);
    SetProjectSampleRate(pi, pi->pi_Rate / 2);
    ShiftRangesAndMarkers(pi, L, 0, 0, kShiftHalve, 0.5, 1, 1);
    pi->pi_RangeInfo.ri_Left /= 2, pi->pi_RangeInfo.ri_Right /= 2;
    KeepViewsInLength(pi);
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    Finish(pi, true);
    return 1;
}

int32_t DoubleWaveSampleData(ProjektInfo* pi) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    if (IsProjektInUse(pi)) {
        ShowMessage(GetResString(kDestructiveStrUsedByVip, "This project is used by a virtual project and cannot be cut!"), kMbOk);
        return 0;
    }
    const int64_t L = pi->pi_Length;
    // Tested before the undo step and the resize, so a project that would grow too long is refused
    // with nothing changed.
    if (2 * L > kMaxProjectFrames) return 0;
    if (!RecordUndo(pi, 0, L, 0, 2 * L, kOpDoubleData)) return 0;
    // The project must grow before the loop, as the results reach up to frame 2 * L. If that fails
    // no sample has changed, so the undo step just recorded is taken back and the flags are reset
    // here, because Finish is not reached.
    if (!ResizeProject(pi, 2 * L)) {
        DropNewestUndoStep(pi);
        ResetEditFlags();
        return 0;
    }
    {
        BusyScope busy;
        std::vector<float> in, out;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && ContinueProcessing; t = ListNext(t)) {
            SampleInfo* si = DestructiveTrack(t);
            const int64_t ch = std::max(si->si_Channels, 1);
            const bool integer = si->si_SampleBytes != 4;
            // From the end backwards, so the expansion never overwrites a frame still to be read.
            ChunkProgress progress(L, kTextDoubling);
            for (int64_t e = L; e > 0 && ContinueProcessing;) {
                progress.At(L - e);
                const int64_t s = std::max<int64_t>(0, e - kChunkFrames);
                // One frame more than the chunk is read, because frame s needs its predecessor.
                // With 20000 frames the first chunk reads 3615 to 20000 and writes 7232 to 40000;
                // the second reads 0 to 3616, still untouched, and writes 0 to 7232.
                const int64_t from = std::max<int64_t>(0, s - 1);
                in.resize(size_t((e - from) * ch)), out.resize(size_t(2 * (e - s) * ch));
                if (!ReadValues(si, from * ch, (e - from) * ch, in.data())) break;
                for (int64_t k = s; k < e; ++k)
                    for (int64_t c = 0; c < ch; ++c) {
                        const float x = in[size_t((k - from) * ch + c)];
                        // Frame 0 is its own predecessor.
                        const float before = in[size_t((std::max<int64_t>(k - 1, 0) - from) * ch + c)];
                        // Frame k goes to place 2k + 1, and the mean of k - 1 and k to 2k. The
                        // frames 10, 20, 40 thus become 10, 10, 15, 20, 30, 40.
                        out[size_t((2 * (k - s) + 1) * ch + c)] = x;
                        out[size_t(2 * (k - s) * ch + c)] =
                            integer ? float((int32_t(before) + int32_t(x)) / 2) : (before + x) * 0.5f;
                    }
                if (!WriteValues(si, 2 * s * ch, 2 * (e - s) * ch, out.data())) break;
                e = s;
            }
        }
    }
    SetProjectSampleRate(pi, pi->pi_Rate * 2);
    pi->pi_RangeInfo.ri_Left *= 2, pi->pi_RangeInfo.ri_Right *= 2;
    ShiftRangesAndMarkers(pi, L, 0, 0, kShiftDouble, 2.0, 1, 1);
    KeepViewsInLength(pi);
    BuildProjektPeaks(pi, 0, pi->pi_Length);
    Finish(pi, true);
    return 1;
}

// ---- services ----

void AverageTrackIntoTrack(SampleInfo* source, SampleInfo* target, int64_t first, int64_t count) {
    if (!source || !target || count <= 0) return;
    count = std::min({count, source->si_Size - first, target->si_Size - first});
    std::vector<float> s, t;
    const bool integer = source->si_SampleBytes != 4;
    ChunkProgress progress(count, kTextMixing);
    for (int64_t at = first; at < first + count; at += kChunkFrames) {
        progress.At(at - first);
        const int64_t n = std::min(kChunkFrames, first + count - at);
        s.resize(size_t(n)), t.resize(size_t(n));
        if (!ReadValues(source, at, n, s.data()) || !ReadValues(target, at, n, t.data())) return;
        for (int64_t i = 0; i < n; ++i)
            t[size_t(i)] = integer ? float((int32_t(s[size_t(i)]) + int32_t(t[size_t(i)])) >> 1)
                                   : (t[size_t(i)] + s[size_t(i)]) * 0.5f;
        if (!WriteValues(target, at, n, t.data())) return;
    }
    if (target->si_SubSample) BuildSubPeaks(target, first, count, 0);
}

// Adds source values to target ones in place, with a separate start for each. WalkRuns steps
// through the target's pages while done keeps the matching place in the source, which has pages of
// its own. Integer sums are limited to the full range of the sample width; float sums are not.
void MixSampleInto(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart, int64_t count) {
    if (!source || !target || source->si_Size <= 0 || target->si_Size <= 0) return;
    count = std::min({count, source->si_Size - sourceStart, target->si_Size - targetStart});
    if (count <= 0) return;
    std::vector<float> s(size_t(std::min(count, kChunkFrames)));
    int64_t done = 0;
    const int32_t ok = WalkRuns(target, targetStart, count, kTextMixing, [&](auto* v, int64_t m, int64_t) {
        using T = std::remove_pointer_t<decltype(v)>;
        for (int64_t i = 0; i < m;) {
            // A page run can be longer than the buffer, so it is worked off in pieces. The buffer
            // size counts values here, not frames.
            const int64_t n = std::min<int64_t>(m - i, int64_t(s.size()));
            if (!ReadValues(source, sourceStart + done, n, s.data())) return;
            for (int64_t j = 0; j < n; ++j) {
                const double sum = double(v[i + j]) + s[size_t(j)];
                if constexpr (kIsFloat<T>) v[i + j] = float(sum);
                else v[i + j] = T(std::clamp(sum, -128.0 * (sizeof(T) == 1 ? 1 : 256), sizeof(T) == 1 ? 127.0 : 32767.0));
            }
            i += n, done += n;
        }
    });
    (void)ok;
    if (target->si_SubSample) BuildSubPeaks(target, targetStart, count, 0);
}

// Fades target linearly into source: target is weighted 1 - w and source w. Start positions and
// count are in values, and the count is cut to what both tracks hold.
void CrossfadeSampleInto(SampleInfo* source, SampleInfo* target, int64_t sourceStart, int64_t targetStart,
                         int64_t count) {
    if (!source || !target || source->si_Size <= 0 || target->si_Size <= 0) return;
    count = std::min({count, source->si_Size - sourceStart, target->si_Size - targetStart});
    if (count <= 0) return;
    const int64_t ch = std::max<int64_t>(1, target->si_Channels);
    const double frames = double(std::max<int64_t>(1, count / ch));
    std::vector<float> s(size_t(std::min(count, kChunkFrames)));
    int64_t done = 0;
    const int32_t ok = WalkRuns(target, targetStart, count, kTextMixing, [&](auto* v, int64_t m, int64_t) {
        using T = std::remove_pointer_t<decltype(v)>;
        for (int64_t i = 0; i < m;) {
            const int64_t n = std::min<int64_t>(m - i, int64_t(s.size()));
            if (!ReadValues(source, sourceStart + done, n, s.data())) return;
            for (int64_t j = 0; j < n; ++j) {
                // The weight is taken per frame, so the channels of a frame share it. Eight stereo
                // values are 4 frames with the weights 0.25, 0.5, 0.75 and 1, so the last frame is
                // pure source and joins what follows it there. The min covers a count that is not
                // a multiple of the channel count.
                const double w = std::min(1.0, double((done + j) / ch + 1) / frames);
                const double y = double(v[i + j]) * (1 - w) + s[size_t(j)] * w;
                if constexpr (kIsFloat<T>) v[i + j] = float(y);
                else v[i + j] = T(std::clamp(std::nearbyint(y), double(target->si_MinValue), double(target->si_MaxValue)));
            }
            i += n, done += n;
        }
    });
    (void)ok;
    if (target->si_SubSample) BuildSubPeaks(target, targetStart, count, 0);
}

// Uses the channel mask as InvertTrack does. Integer results are rounded and then limited to the
// track's range. BuildSubPeaks is not called here, unlike in the mixing functions above.
int32_t GainTrack(SampleInfo* si, int64_t first, int64_t count, double gain, int32_t channelMask) {
    const bool stereo = si && si->si_Channels == 2;
    return WalkRuns(si, first, count, 0, [&](auto* v, int64_t m, int64_t index) {
        using T = std::remove_pointer_t<decltype(v)>;
        if constexpr (kIsFloat<T>) {
            for (int64_t i = 0; i < m; ++i)
                if (!stereo || channelMask == 3 || (((index + i) & 1) ? 2 : 1) == channelMask) v[i] = float(v[i] * gain);
        } else {
            const double lo = si->si_MinValue, hi = si->si_MaxValue;
            for (int64_t i = 0; i < m; ++i) {
                if (stereo && channelMask != 3 && (((index + i) & 1) ? 2 : 1) != channelMask) continue;
                const double y = std::nearbyint(double(v[i]) * gain);
                v[i] = T(y >= hi ? hi : (y <= lo ? lo : y));
            }
        }
    });
}

// ---- DC offset ----

double MeasureDcOffset(SampleInfo* si, int64_t startIndex, int64_t endIndex, int32_t stride, DcMeasurement* m) {
    // Averages every stride-th value from startIndex on; a stride of 2 stays on one channel of a
    // stereo track. m may be null, which means no counting and no way to stop.
    if (!si || endIndex <= startIndex || stride < 1) return 0;
    endIndex = std::min(endIndex, si->si_Size);
    if (endIndex <= startIndex) return 0;
    VPointer* vp = CreateSamplePointer(si, uint32_t(startIndex), kVpRead, kModule, __LINE__, 0);
    if (!vp) return 0;
    double sum = 0;
    int64_t read = 0;
    for (int64_t i = startIndex; i < endIndex; i += stride, ++read) {
        // When dc_Run is cleared from outside, the loop ends early and the result is the mean of
        // the values read so far, not 0.
        if (m && !m->dc_Run.load(std::memory_order_relaxed)) break;
        sum += PeekSample16(vp);
        // Stops short of endIndex, so the cursor never leaves the span. For values 0 to 5 with
        // stride 2 it reads 0, 2 and 4, and makes no move after the last.
        for (int32_t k = 0; k < stride && i + k + 1 < endIndex; ++k) SkipSampleFwd(vp);
        if (m) m->dc_Count.fetch_add(1, std::memory_order_relaxed);
    }
    FreeVPointer(vp, kModule, __LINE__);
    // The mean of the values read: a stride that does not divide the span exactly gives no bias.
    return read > 0 ? sum / double(read) : 0;
}

// Unlike MeasureDcOffset this needs a valid m. A stereo track sets both sides; a mono track sets
// left if it is the first and right otherwise, so with more tracks the later ones overwrite the
// earlier.
void MeasureProjectDcOffset(ProjektInfo* pi, int64_t start, int64_t end, DcMeasurement* m) {
    if (pi && start < end) {
        int32_t index = 0;
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t && m->dc_Run.load(); t = ListNext(t), ++index) {
            SampleInfo* si = DestructiveTrack(t);
            if (si->si_Channels == 2) {
                m->dc_Left = MeasureDcOffset(si, 2 * start, 2 * end, 2, m);
                m->dc_Right = MeasureDcOffset(si, 2 * start + 1, 2 * end, 2, m);
            } else {
                const double o = MeasureDcOffset(si, start, end, 1, m);
                (index == 0 ? m->dc_Left : m->dc_Right) = o;
            }
        }
    }
    // Set on every way through, also for a null project, an empty span or a stopped measurement,
    // and only after the offsets are stored, so code waiting for it does not wait forever.
    m->dc_Done = 1;
}

int32_t RemoveDcOffsetRange(ProjektInfo* pi, int64_t start, int64_t end, double left, double right,
                            double thresholdDb, int32_t separately) {
    WaitForGraphicData(pi);
    DropWaveProjectCaches(pi);
    if (!IsWave(pi)) return 0;
    start = std::clamp<int64_t>(start, 0, pi->pi_Length);
    // The end is clamped from start upwards, so an end before the start gives an empty span
    // instead of a negative count.
    end = std::clamp<int64_t>(end, start, pi->pi_Length);
    const DcRemoval dc = ChooseDcRemoval(left, right, thresholdDb, separately != 0,
                                         TrackCount(pi) == 1 && FirstTrack(pi)->si_Channels == 1);
    left = dc.left, right = dc.right;
    const bool removeLeft = dc.removeLeft, removeRight = dc.removeRight;
    // Nothing to remove counts as success, and returning before RecordUndo avoids an undo step
    // without effect.
    if (!removeLeft && !removeRight) return 1;
    if (!RecordUndo(pi, start, end, start, end, kOpRemoveDc)) return 0;
    DestructiveForTracks(pi, {start, end}, [&](SampleInfo* si, int64_t a, int64_t n, int32_t index, int32_t) {
        const bool stereo = si->si_Channels == 2;
        // The offsets are in the 16-bit scale.
        const double scale = si->si_SampleBytes == 1 ? 1.0 / 256 : (si->si_SampleBytes == 4 ? 1.0 / 32768 : 1.0);
        WalkRuns(si, a, n, 0, [&](auto* v, int64_t m, int64_t at) {
            using T = std::remove_pointer_t<decltype(v)>;
            for (int64_t i = 0; i < m; ++i) {
                // In stereo tracks the parity of the value index gives the side; otherwise the
                // first track is left and every other one is right, matching the way
                // MeasureProjectDcOffset assigns its results.
                const bool isLeft = stereo ? ((at + i) & 1) == 0 : index == 0;
                if (isLeft ? !removeLeft : !removeRight) continue;
                const double o = (isLeft ? left : right) * scale;
                if constexpr (kIsFloat<T>) v[i] = float(v[i] - o);
                else {
                    const double y = std::nearbyint(double(v[i]) - o);
                    v[i] = T(std::clamp<double>(y, si->si_MinValue, si->si_MaxValue));
                }
            }
        });
    });
    Finish(pi, true);
    return 1;
}
