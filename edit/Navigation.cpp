/*
 * Answers position questions by walking a project's track list, each track's object list and the
 * marker lists, without an index or cache. Snapping seeds a Nearest with the project length and
 * lets tracks, markers, source markers and range borders offer signed offsets to it; marker
 * stepping feeds positions to a lambda that keeps the best one. Sums are done in 64 bits and
 * narrowed by NavigationClamp32 at the end. A few functions also write: they copy markers between
 * a project and its sources, set the three panes around the range, or move the marked range to an
 * object.
 */
#include "edit/Navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/CdService.h"
#include "core/services/ViewService.h"

namespace {

constexpr uint32_t kMutedBits = 0x1 | 0x10;
constexpr uint32_t kMarkerNoSnap = 0x400000;
constexpr uint32_t kMouseNoLoopSnap = 0x2000;

PlayListEntry* Obj(ListNode* n) { return FromNode<PlayListEntry>(n); }

// Candidates replace the best only when strictly nearer.
struct Nearest {
    // Signed distance from the asked position, negative to the left. It must start at a fallback
    // value, as nothing else tells "no candidate" apart. With best at 50 an offer of -50 changes
    // nothing, while -49 replaces it.
    int64_t best;
    void Offer(int64_t offset) {
        if (std::llabs(offset) < std::llabs(best)) best = offset;
    }
};

// Shifts a source position by the object's own offset and applies no stretch: with the object at
// 1000 and its source start at 200, source position 250 becomes 1050. The result is not clipped,
// so a mark outside the object's span gives a position outside it too.
int64_t ToProject(const PlayListEntry* o, int32_t sourcePosition) {
    return int64_t(o->ple_StartZeit) + (int64_t(sourcePosition) - o->ple_SourceStart);
}

// Offers the distance to a near repeat of the loop start. With an object at 1000, source and loop
// start 0 and a loop of 100, position 1230 leaves remainder 30 and offers -30 (to 1200); position
// 1270 leaves 70, which is past the half, so the second form gives 30 (to 1300).
void OfferLoop(const PlayListEntry* o, int64_t position, Nearest& n) {
    const int64_t p = int64_t(o->ple_LoopEnd) - o->ple_LoopStart;
    // An empty or reversed loop has no boundaries, and a length of 0 would divide by zero in the
    // remainders below.
    if (p <= 0) return;
    const int64_t h = p / 2;
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    const int64_t g = h + position - o->ple_SourceStart - o->ple_LoopStart - start;
    // Only near the object: the repeated boundaries stop where its loop does.
    if (!(-h < g && g < (end - start) + p)) return;
    const int64_t r = (position + o->ple_SourceStart - o->ple_LoopStart - start) % p;
    // The remainder keeps the sign of its left side in C++, hence the absolute value: a position
    // shortly before the start gives a negative remainder and so an offset to the right.
    if (std::llabs(r) < h)
        n.Offer(-r);
    else
        n.Offer(-(((position - start + o->ple_SourceStart - o->ple_LoopStart + h) % p) - h));
}

// Offers one track's candidates in a fixed order: edges or marks, hotspot, CD gap, loop
// boundaries, then the project start. The order matters on ties, where the earlier offer stays.
void OfferTrack(ProjektInfo* pi, SampleInfo* si, int64_t position, uint32_t excludeFlags, bool useMarks,
                bool loops, Nearest& n) {
    const bool cd = svc::cd::IsCdArrangeMode(pi) != 0;
    for (ListNode* node = ListFirst(&si->si_PlayList); node; node = ListNext(node)) {
        const PlayListEntry* o = Obj(node);
        if (!(o->ple_Flags & excludeFlags)) {
            if (useMarks) {
                n.Offer(ToProject(o, o->ple_Mark1) - position);
                n.Offer(ToProject(o, o->ple_Mark2) - position);
            } else {
                n.Offer(int64_t(o->ple_StartZeit) - position);
                n.Offer(int64_t(o->ple_EndZeit) - position);
            }
            if (o->ple_HotSpot) n.Offer(int64_t(o->ple_StartZeit) + o->ple_HotSpot - position);
            // In CD arrange mode the point one gap behind an object's end is a candidate as well,
            // so that the next object can land at the right distance.
            if (cd) n.Offer(int64_t(o->ple_EndZeit) + svc::cd::GetCdGap(pi) - position);
        }
        // Stands outside the test of excludeFlags: an excluded object still offers its loop
        // boundaries.
        if (loops && (o->ple_Flags & kPleLoop)) OfferLoop(o, position, n);
    }
    // The project start lies at position 0, so its offset is minus the position. Coming after the
    // track's objects, it loses a tie against one of them. It is offered once per track, so a
    // project without tracks does not offer it.
    n.Offer(-position);
}

// Limits instead of wrapping: a distance beyond the 32-bit range would otherwise come back with
// the wrong sign.
int32_t NavigationClamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The object's marks as project positions: A, B, and the hotspot when it has one.
int32_t Marks(const PlayListEntry* o, int64_t out[3]) {
    out[0] = ToProject(o, o->ple_Mark1);
    out[1] = ToProject(o, o->ple_Mark2);
    // The count returned tells how much of out is filled; with 2, out[2] stays unwritten and must
    // not be read.
    if (!o->ple_HotSpot) return 2;
    out[2] = int64_t(o->ple_StartZeit) + o->ple_HotSpot;
    return 3;
}

constexpr uint32_t kFreezeEditVip = 0x100000;
constexpr int32_t kStrCreateMarker = 574;

// A source position of a marker in the object's unstretched source.
int64_t Unstretched(const PlayListEntry* o, int32_t marker) {
    // A stretch of 0 or below counts as 1, which also keeps the division valid. With a stretch of
    // 1.5 a marker at 3000 becomes 2000; fractions are cut off.
    const double f = o->ple_Stretch > 0 ? double(o->ple_Stretch) : 1.0;
    return int64_t(double(marker) / f);
}

// The tracks of the active pane (a pane index below 1 means pane 0), as [first, end).
void ActivePaneTracks(ProjektInfo* pi, int32_t* first, int32_t* end) {
    // The pane number indexes three-element arrays, so it is held in 0..2. When the end comes out
    // at or below the start, the callers' track tests let no track through.
    const int32_t pane = std::clamp(pi->pi_ActiveDisplay, 0, 2);
    *first = std::max(0, pi->pi_VisibleStartChannels[pane]);
    *end = std::min(TrackCount(pi), pi->pi_VisibleEndChannels[pane]);
}

// Every source marker of the objects on the tracks [first, end) that lies in its object's
// source span, handed to f as a project position.
template <class F>
void ForSourceMarkers(ProjektInfo* pi, int32_t first, int32_t end, bool endInclusive, F f) {
    // Counts skipped tracks too, so that t stays the track's index in the project.
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t) {
        if (t < first || t >= end) continue;
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(tn)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Obj(n);
            if (!o->ple_PI) continue;
            for (ListNode* m = ListFirst(&o->ple_PI->pi_MarkerList); m; m = ListNext(m)) {
                // The span test runs in unstretched source samples, the unit of ple_SourceStart
                // and ple_SourceEnd, so the marker has to be converted before it is compared.
                const int64_t s = Unstretched(o, Obj(m)->ple_SourceStart);
                // Snapping asks for the end as well. Marker stepping leaves it out, so a marker on
                // the seam of two pieces that continue the same source is reported once, by the
                // right piece.
                const bool inside = s >= o->ple_SourceStart && (endInclusive ? s <= o->ple_SourceEnd : s < o->ple_SourceEnd);
                if (inside) f(int64_t(o->ple_StartZeit) + (s - o->ple_SourceStart));
            }
        }
    }
}

// Searches by object when one is given, else by the address of the pane. A pane is found only if
// the pointer leads into a track's own si_Panes; a copy of a pane gives -1.
int32_t NavigationTrackIndexOf(ProjektInfo* pi, const PlayListEntry* object, const PaneView* paneView) {
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t) {
        SampleInfo* si = FromNode<SampleInfo>(tn);
        if (object) {
            for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
                if (Obj(n) == object) return t;
        } else {
            for (const PaneView& v : si->si_Panes)
                if (&v == paneView) return t;
        }
    }
    return -1;
}

// Markers of `from` in [a, b) into `to` at offset + (position - a) * scale, truncated, with
// their names and kind, option and value words; a marker already at a target is reused.
void CopyScaledMarkers(ProjektInfo* from, ProjektInfo* to, int64_t a, int64_t b, int64_t offset, double scale) {
    std::vector<PlayListEntry*> markers;
    // The list is copied before the first marker is created, so the loop does not walk a list that
    // NewCursorEntry may be changing.
    for (ListNode* n = ListFirst(&from->pi_MarkerList); n; n = ListNext(n)) markers.push_back(Obj(n));
    for (const PlayListEntry* m : markers) {
        const int64_t p = m->ple_SourceStart;
        // Half open: a marker exactly at b is left to whatever follows the span.
        if (p < a || p >= b) continue;
        // With a at 1000, offset 500 and scale 2, a marker at 1300 goes to 500 + 300 * 2 = 1100.
        const double target = std::trunc(double(offset) + double(p - a) * scale);
        // Tested while still a double, because converting a value outside the 32-bit range to an
        // integer is undefined. Such markers are dropped, not moved to the limit.
        if (target < 0 || target > double(INT32_MAX)) continue;
        PlayListEntry* e = NewCursorEntry(to, CursorRequest{int32_t(target), m->ple_Name, 0});
        // Null means no marker was made; getting m itself back means source and target are the
        // same entry, with nothing to copy.
        if (!e || e == m) continue;
        // The words are overwritten on a reused marker as well, so it takes over the kind and
        // options of the one copied.
        e->ple_Flags = m->ple_Flags;
        e->ple_Flags2 = m->ple_Flags2;
        e->ple_Value1 = m->ple_Value1;
        e->ple_Top = m->ple_Top;
        e->ple_Bottom = m->ple_Bottom;
        e->ple_Group = m->ple_Group;
    }
}

// One split pane around `centre`, `half` samples to each side, at pane 0's vertical extent.
bool SplitPane(ProjektInfo* pi, SampleInfo* si, int32_t pane, int64_t centre, int64_t half) {
    // The window is cut at the project's borders, not shifted: centre 100 with half 400 shows 0 to
    // 500. The pane then covers fewer samples than its width asked for.
    PaneView& v = si->si_Panes[pane];
    const PaneView& whole = si->si_Panes[0];
    const int32_t start = int32_t(std::max<int64_t>(0, centre - half));
    const int32_t end = int32_t(std::min<int64_t>(pi->pi_Length, centre + half));
    const float zoom = std::trunc(whole.pv_Zoom);
    // Has to be evaluated before the assignments below, which make both sides equal.
    const bool changed = v.pv_VisibleStart != start || v.pv_VisibleEnd != end || v.pv_UpperValue != whole.pv_UpperValue ||
                         v.pv_LowerValue != whole.pv_LowerValue || v.pv_Zoom != zoom;
    v.pv_VisibleStart = start;
    v.pv_VisibleEnd = end;
    v.pv_UpperValue = whole.pv_UpperValue;
    v.pv_LowerValue = whole.pv_LowerValue;
    v.pv_Zoom = zoom;
    return changed;
}

// The half callable turns a pane's pixel width into half its extent in samples; that conversion is
// the one difference between the range view and the video view.
template <class Half>
int32_t SplitRange(ProjektInfo* pi, int32_t status, Half half) {
    if (!pi) return status;
    bool changed = false;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn)) {
        SampleInfo* si = FromNode<SampleInfo>(tn);
        PaneView& whole = si->si_Panes[0];
        if (whole.pv_VisibleStart != 0 || whole.pv_VisibleEnd != pi->pi_Length) changed = true;
        whole.pv_VisibleStart = 0;
        whole.pv_VisibleEnd = pi->pi_Length;
        // Uses |= and not ||, since a short circuit would skip setting the remaining panes once
        // something had changed.
        changed |= SplitPane(pi, si, 1, pi->pi_RangeInfo.ri_Left, half(si->si_Panes[1].pv_Width));
        changed |= SplitPane(pi, si, 2, pi->pi_RangeInfo.ri_Right, half(si->si_Panes[2].pv_Width));
    }
    // A non-zero status suppresses the redraw here, but a change still turns the result into 1.
    if (changed && status == 0) svc::view::RedrawProject(pi);
    return changed ? 1 : status;
}

}  // namespace

int32_t GetLastObjectEnd(ProjektInfo* pi, uint32_t flags) {
    if (!pi) return 0;
    const int32_t edit = (flags & 0x40) ? svc::view::GetEditTrack(pi) : -1;
    int32_t last = 0, index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        if ((flags & 0x40) && index != edit) continue;
        if ((flags & 0x10) && (si->si_Flags & kMutedBits)) continue;
        // Takes the maximum over the whole list: with overlapping objects the last one in the list
        // need not end last.
        for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o)) last = std::max(last, Obj(o)->ple_EndZeit);
        // Tracks skipped by the tests above do not reach this break, so 0x20 together with 0x10
        // stops after the first audible track, not after the first track.
        if (flags & 0x20) break;
    }
    return last;
}

int32_t GetFirstObjectStart(ProjektInfo* pi) {
    if (!pi) return 0;
    // Starting from the length makes it the upper limit of the result, for an empty project too.
    int32_t first = pi->pi_Length;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
            first = std::min(first, Obj(o)->ple_StartZeit);
    return first;
}

// A project without tracks counts as free but leaves trackOut null, so a result of 1 alone does
// not promise a track.
int32_t IsTrackFreeAt(ProjektInfo* pi, int32_t track, int32_t position, int32_t length, SampleInfo** trackOut) {
    if (trackOut) *trackOut = nullptr;
    const int32_t count = TrackCount(pi);
    if (count <= 0) return 1;
    SampleInfo* si = TrackAt(pi, std::clamp(track, 0, count - 1));
    // The end is formed in 64 bits, as position plus length may exceed 32. The test is half open:
    // for 100 to 200, an object ending at 100 or starting at 200 does not block.
    const int64_t a = position, b = int64_t(position) + length;
    for (ListNode* o = ListFirst(&si->si_PlayList); o; o = ListNext(o))
        if (Obj(o)->ple_StartZeit < b && Obj(o)->ple_EndZeit > a) return 0;
    if (trackOut) *trackOut = si;
    return 1;
}

int32_t FindFreeTrack(ProjektInfo* pi, int32_t start, int32_t end, SampleInfo** trackOut) {
    if (trackOut) *trackOut = nullptr;
    const int32_t count = TrackCount(pi);
    if (count <= 0) return 0;
    const int32_t edit = svc::view::GetEditTrack(pi);
    const int32_t length = NavigationClamp32(int64_t(end) - start);
    if (edit >= 0 && edit < count && IsTrackFreeAt(pi, edit, start, length, trackOut)) return edit;
    // Finds the lowest occupied track and returns the one below it: of 5 tracks with the last
    // occupied one at index 2, the result is 3. A free track above an occupied one is not
    // considered. The call passes no trackOut, so trackOut stays null on this return.
    for (int32_t n = count - 1; n >= 0; --n)
        if (!IsTrackFreeAt(pi, n, start, length)) return n + 1;
    if (trackOut) *trackOut = TrackAt(pi, 0);
    return 0;
}

int32_t FindNearestSnapOffset(ProjektInfo* pi, PaneView* paneView, int32_t position, uint32_t excludeFlags,
                              int32_t useMarks, int32_t rangeMode, int32_t referencePosition,
                              PlayListEntry* movingObject) {
    if (!pi) return 0;
    Nearest n{pi->pi_Length};
    const bool loops = !rangeMode && !(svc::view::EffectiveMouseMode() & kMouseNoLoopSnap);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        OfferTrack(pi, FromNode<SampleInfo>(t), position, excludeFlags, useMarks != 0, loops, n);
    // Markers are measured from referencePosition, the object candidates above from position. Both
    // compete in the same Nearest, so the result is an amount to move by, not a target position.
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m))
        if (!(Obj(m)->ple_Flags & kMarkerNoSnap)) n.Offer(int64_t(Obj(m)->ple_SourceStart) - referencePosition);
    if (!rangeMode && paneView && SourceMarkersShown(pi)) {
        const int32_t t = NavigationTrackIndexOf(pi, movingObject, movingObject ? nullptr : paneView);
        // The span t to t + 1 covers just the one track; -1 from the search means that the object
        // or pane belongs to none.
        if (t >= 0)
            ForSourceMarkers(pi, t, t + 1, true, [&](int64_t at) { n.Offer(at - referencePosition); });
    }
    if (rangeMode) {
        n.Offer(int64_t(pi->pi_RangeInfo.ri_Left) - position);
        n.Offer(int64_t(pi->pi_RangeInfo.ri_Right) - position);
    }
    return NavigationClamp32(n.best);
}

// The project's markers, then (shown source markers of a VIP) those of the objects on the
// tracks of the active pane.
template <class F>
void ForNavigationMarkers(ProjektInfo* pi, F f) {
    // Positions arrive in list order and the source markers follow after the project's own, so f
    // must not expect them sorted; both callers keep a best value.
    for (ListNode* m = ListFirst(&pi->pi_MarkerList); m; m = ListNext(m)) f(int64_t(Obj(m)->ple_SourceStart));
    if (pi->pi_Kind != kProjektVip || !SourceMarkersShown(pi)) return;
    int32_t first = 0, end = 0;
    ActivePaneTracks(pi, &first, &end);
    ForSourceMarkers(pi, first, end, false, f);
}

// The comparison is strict, so repeated calls with the last result move on instead of sticking to
// the marker. Starting from -1 lets a marker at 0 be found.
int32_t PreviousMarkerPosition(ProjektInfo* pi, int32_t position) {
    int64_t found = -1;
    if (!pi) return -1;
    ForNavigationMarkers(pi, [&](int64_t p) {
        if (p < position && p > found) found = p;
    });
    return NavigationClamp32(found);
}

int32_t NextMarkerPosition(ProjektInfo* pi, int32_t position) {
    int64_t found = -1;
    if (!pi) return -1;
    ForNavigationMarkers(pi, [&](int64_t p) {
        // A negative found means nothing has been accepted yet; without that test the first
        // candidate could not get in.
        if (p > position && (found < 0 || p < found)) found = p;
    });
    return NavigationClamp32(found);
}

bool SourceMarkersShown(ProjektInfo* pi) {
    if (!pi) return false;
    return ((pi->pi_Flags & kFreezeEditVip) && pi->pi_ActiveDisplay != 0) || svc::view::DrawsSourceMarkers(pi) != 0;
}

int32_t CountSourceMarkersInObjects(ProjektInfo* pi, int32_t betweenMarks) {
    if (!pi || pi->pi_Kind != kProjektVip || !SourceMarkersShown(pi)) return 0;
    int32_t first = 0, end = 0, count = 0, t = 0;
    ActivePaneTracks(pi, &first, &end);
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t) {
        if (t < first || t >= end) continue;
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(tn)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Obj(n);
            if (!o->ple_PI) continue;
            // Goes the other way from Unstretched: the marks are multiplied up to the markers'
            // stretched scale. With marks 1000 and 2000 and a stretch of 1.5, markers strictly
            // between 1500 and 3000 count. Two objects sharing a source count its markers
            // separately.
            const double f = o->ple_Stretch > 0 ? double(o->ple_Stretch) : 1.0;
            const double markA = double(o->ple_Mark1) * f, markB = double(o->ple_Mark2) * f;
            for (ListNode* m = ListFirst(&o->ple_PI->pi_MarkerList); m; m = ListNext(m)) {
                const int32_t p = Obj(m)->ple_SourceStart;
                if (betweenMarks ? (p > markA && p < markB)
                                 : (p >= o->ple_StretchStart && p < o->ple_StretchEnd))
                    ++count;
            }
        }
    }
    return count;
}

int32_t CopyMarkersBetweenVipAndSources(ProjektInfo* pi, int32_t toSources) {
    if (!pi || pi->pi_Kind != kProjektVip || (pi->pi_State & kPsVipView)) return 0;
    std::vector<const PlayListEntry*> objects;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(tn)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Obj(n);
            // A stretch of 0 must stay out because the way back divides by it, and an object whose
            // source is the project itself would copy the markers onto their own list.
            if ((o->ple_Flags & kPleSelected) && o->ple_Stretch != 0 && o->ple_PI && o->ple_PI != pi) objects.push_back(o);
        }
    // The two directions undo each other: with the object at 1000, its stretched start at 4000 and
    // factor 2, project marker 1100 goes to 4000 + 100 * 2 = 4200, and 4200 comes back to 1000 +
    // 200 / 2 = 1100.
    for (const PlayListEntry* o : objects) {
        const double f = o->ple_Stretch;
        if (toSources)
            CopyScaledMarkers(pi, o->ple_PI, o->ple_StartZeit, o->ple_EndZeit, o->ple_StretchStart, f);
        else
            CopyScaledMarkers(o->ple_PI, pi, o->ple_StretchStart, o->ple_StretchEnd, o->ple_StartZeit, 1.0 / f);
    }
    if (objects.empty()) return 0;
    // Only this direction alters pi's own markers, so only it counts as an edit of pi and gets an
    // undo step.
    if (!toSources) {
        ++pi->pi_EditCount;
        CreateUndoProjekt(pi, kStrCreateMarker, 0, 0);
    }
    svc::view::RedrawProject(pi);
    return int32_t(objects.size());
}

int32_t SplitRangeView(ProjektInfo* pi, int32_t status) {
    return SplitRange(pi, status, [](int32_t width) { return int64_t(width / 2); });
}

int32_t SplitRangeVideoView(ProjektInfo* pi, int32_t status) {
    return SplitRange(pi, status, [pi](int32_t width) { return FramesToSamples(pi, width / 2); });
}

// The caller has to initialise min and max, since they are only tightened; this lets one pair run
// over several tracks. Either may be null. Without a selected object both stay as they were.
int32_t SelectedObjectsBounds(SampleInfo* si, int32_t* min, int32_t* max) {
    int32_t count = 0;
    if (!si) return 0;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = Obj(n);
        if (!(o->ple_Flags & kPleSelected)) continue;
        ++count;
        if (min) *min = std::min(*min, o->ple_StartZeit);
        if (max) *max = std::max(*max, o->ple_EndZeit);
    }
    return count;
}

int32_t MinSelectedStart(SampleInfo* si, int32_t limit) {
    int32_t least = limit;
    SelectedObjectsBounds(si, &least, nullptr);
    return least;
}

int32_t MinSelectedStartAll(ProjektInfo* pi) {
    if (!pi) return 0;
    // The running minimum goes into each track as its limit, so the last track returns the minimum
    // of all.
    int32_t least = pi->pi_Length;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn))
        least = MinSelectedStart(FromNode<SampleInfo>(tn), least);
    return least;
}

int32_t NextObjectMarkOffset(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int64_t best = pi->pi_Length;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
            int64_t m[3];
            const int32_t k = Marks(Obj(n), m);
            int64_t nearest = -1;
            for (int32_t i = 0; i < k; ++i)
                if (m[i] > position && (nearest < 0 || m[i] < nearest)) nearest = m[i];
            if (nearest < 0) continue;
            best = std::min(best, nearest - position);
            // The search on this track ends at the first object in list order with a mark behind
            // the position, even if a later object has a nearer one. The tracks then compete by
            // distance.
            break;
        }
    // The project length serves as "none", so a mark that far away or farther also gives 0.
    return best < pi->pi_Length ? NavigationClamp32(best) : 0;
}

int32_t PreviousObjectMarkOffset(ProjektInfo* pi, int32_t position) {
    if (!pi) return 0;
    int64_t best = -1;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListLast(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListPrev(n)) {
            int64_t m[3];
            const int32_t k = Marks(Obj(n), m);
            // The start value of -1 also shuts out marks that lie before the project start.
            int64_t largest = -1;
            for (int32_t i = 0; i < k; ++i)
                if (m[i] < position && m[i] > largest) largest = m[i];
            if (largest < 0) continue;
            if (best < 0 || position - largest < best) best = position - largest;
            break;
        }
    return best > 0 ? NavigationClamp32(best) : 0;
}

int32_t SelectNextObject(ProjektInfo* pi, int32_t position) {
    if (!pi) return position;
    // Track order goes before time: an object at 5000 on the first track wins over one at 3000 on
    // the second.
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Obj(n);
            if (o->ple_StartZeit <= position) continue;
            // The old range is kept by value because the redraw is handed both ranges after the
            // new one has been stored. The range's track limits are not touched.
            const MarkedRange old = pi->pi_RangeInfo;
            pi->pi_RangeInfo.ri_Left = o->ple_StartZeit;
            pi->pi_RangeInfo.ri_Right = o->ple_EndZeit;
            svc::view::DrawMarkedRange(pi, &old, &pi->pi_RangeInfo);
            return o->ple_StartZeit;
        }
    return position;
}
