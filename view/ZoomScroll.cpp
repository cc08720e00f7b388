/*
 * Moves and zooms the visible part of the active pane, horizontally as a sample range and
 * vertically as a value range or a window of tracks. A command reads the pane of the first track,
 * computes new limits in 64-bit or double arithmetic, and writes them back through a small store
 * helper. Finish then passes horizontal and value changes on to the partner, the other panes and
 * the screen, so the store has to come first. Track windows live in the project instead and end in
 * a relayout or an invalidation. In virtual projects some horizontal moves may also lengthen the
 * project.
 */
#include "view/ZoomScroll.h"

#include <algorithm>
#include <cmath>

#include "controls/services/AppService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/PartnerService.h"
#include "controls/services/UndoUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Input.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"

// Nonzero only while ScrollStep runs its redraw, so drawing code can tell a small scroll step from
// other view changes.
int32_t ScrollRedrawActive = 0;

namespace {

constexpr uint32_t kPsNoGrow = 0x100000;  // project state: the length stays as it is
// Widest value span from which the amplitude zoom-outs still enlarge the view.
constexpr int64_t kFloatSpanLimit = 1073741822;

// Saturates at the 32-bit limits, so an oversized 64-bit result does not wrap to the other sign.
int32_t ZoomScrollClip(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// True for a virtual project whose kPsVipView bit is clear. For such a project the plain vertical
// zoom acts on tracks, not on values.
bool IsVipNotView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

// The next node is read after f returns, so f must not unlink or free the track it is given.
template <class F>
void ZoomScrollForEachTrack(ProjektInfo* pi, F f) {
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) f(FromNode<SampleInfo>(t));
}

template <class F>
void ForEachObject(ProjektInfo* pi, F f) {
    ZoomScrollForEachTrack(pi, [&](SampleInfo* si) {
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) f(FromNode<PlayListEntry>(n));
    });
}

// Without a pane the active one is meant. A stored index outside 0 to 2 is clamped, because it
// goes on to select a pane.
int32_t ZoomScrollPaneOf(ProjektInfo* pi, const PaneView* pv) {
    return pv ? std::clamp(pv->pv_PaneIndex, 0, 2) : ActivePaneIndex(pi);
}

// The view change reaches the other tracks, the linked pane and the screen.
void Finish(ProjektInfo* pi, PaneView* pv, int32_t linkFlag, bool notify = true) {
    if (notify) svc::partner::NotifyRangeChanged(pi, pv->pv_VisibleStart, pv->pv_VisibleEnd);
    SyncPaneRange(pi, ZoomScrollPaneOf(pi, pv), linkFlag, 0);
    RedrawChangedPanes(pi, 1);
}

// Limits are cut, not shifted: -50..100 becomes 0..100 and loses 50 samples. Callers that want to
// keep the width must move the window inside the limits first. The end is never left below the
// start.
void Store(PaneView* pv, int64_t s, int64_t e) {
    e = std::min<int64_t>(e, kMaxViewPosition);
    pv->pv_VisibleStart = ZoomScrollClip(std::max<int64_t>(s, 0));
    pv->pv_VisibleEnd = ZoomScrollClip(std::max<int64_t>(e, pv->pv_VisibleStart));
}

// The wave project's view pinned to the end; a virtual project moves on and grows.
void StoreBeyondEnd(ProjektInfo* pi, PaneView* pv, int64_t s, int64_t e) {
    // With length 1000 and a wanted range of 900..1100, a wave project gets 800..1000, while a
    // virtual one gets 900..1100 and is asked to grow to 1100.
    const int64_t L = pi->pi_Length, w = e - s;
    if (pi->pi_Kind != kProjektVip) {
        Store(pv, L - w, L);
        return;
    }
    // At the upper limit the start moves back by the same excess as the end, which keeps the
    // width.
    if (e > kMaxViewPosition) {
        s -= e - kMaxViewPosition;
        e = kMaxViewPosition;
    }
    // The view is stored before growing, because a project that may not grow has its views pulled
    // back inside the length by GrowVipToPosition.
    Store(pv, s, e);
    GrowVipToPosition(pi, pv->pv_VisibleEnd);
}

void Restart(ProjektInfo* pi) { RestartPlayback(pi, 0); }

void ClampViews(ProjektInfo* pi) {
    // The service does the clamping if it is installed; the loop below is the fallback.
    if (svc::app::Provider().ClampViewRangesToLength) {
        svc::app::ClampViewRangesToLength(pi);
        return;
    }
    const int64_t L = std::max(0, pi->pi_Length);
    ZoomScrollForEachTrack(pi, [&](SampleInfo* si) {
        for (PaneView& v : si->si_Panes) {
            if (v.pv_VisibleEnd <= L) continue;
            // The window slides back with its width kept: 900..1100 at length 1000 becomes
            // 800..1000. A window wider than the project ends up as 0 to the length.
            const int64_t w = int64_t(v.pv_VisibleEnd) - v.pv_VisibleStart;
            v.pv_VisibleEnd = int32_t(L);
            v.pv_VisibleStart = int32_t(std::max<int64_t>(0, L - w));
        }
    });
}

// Returns -1 if no track holds an object; callers have to turn that into a usable position.
int32_t FirstObjectStart(ProjektInfo* pi) {
    int32_t best = -1;
    ForEachObject(pi, [&](PlayListEntry* o) {
        if (best < 0 || o->ple_StartZeit < best) best = o->ple_StartZeit;
    });
    return best;
}

int32_t ZoomScrollLastObjectEnd(ProjektInfo* pi) {
    // A negative answer from the service means it has no result, and the objects are then scanned
    // here. The result is still -1 if there are none.
    if (const int32_t end = svc::editui::GetLastObjectEnd(pi); end >= 0) return end;
    int32_t best = -1;
    ForEachObject(pi, [&](PlayListEntry* o) { best = std::max(best, o->ple_EndZeit); });
    return best;
}

// Finds the nearest object start or end strictly before or after ref, or -1. With objects at
// 100..200 and 300..400 and ref 200, backward gives 100 and forward gives 300. Leaving out ref
// itself lets repeated commands move on instead of sticking to the same edge.
int32_t ObjectEdge(ProjektInfo* pi, int32_t ref, int32_t direction) {
    int64_t best = -1;
    auto consider = [&](int32_t edge) {
        // Backward keeps the largest edge below ref, forward the smallest above it. Forward also
        // skips edges at or past the project length.
        if (direction < 0 ? edge < ref && edge > best : edge > ref && edge < pi->pi_Length && (best < 0 || edge < best))
            best = edge;
    };
    ForEachObject(pi, [&](PlayListEntry* o) {
        consider(o->ple_StartZeit);
        consider(o->ple_EndZeit);
    });
    return int32_t(best);
}

// Same nearest search as ObjectEdge, but over the marker list, where the position is held in
// ple_SourceStart. The project length does not limit it.
int32_t Marker(ProjektInfo* pi, int32_t ref, int32_t direction) {
    int64_t best = -1;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const int32_t m = FromNode<PlayListEntry>(n)->ple_SourceStart;
        if (direction < 0 ? m < ref && m > best : m > ref && (best < 0 || m < best)) best = m;
    }
    return int32_t(best);
}

// The four cursor commands: object edges (markers false) or markers, back or forward.
void CursorToTarget(ProjektInfo* pi, bool markers, int32_t direction, int32_t extend) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    // Equal limits mean a bare cursor, not a range.
    const bool marked = r.ri_Left != r.ri_Right;
    int32_t ref = direction < 0 ? r.ri_Left : r.ri_Right;
    // A plain move that starts from a marked range searches from the middle of the view, not from
    // a range border. Extending always searches from the border that is to move.
    if (!extend && marked) ref = pv->pv_VisibleStart + (pv->pv_VisibleEnd - pv->pv_VisibleStart) / 2;
    const int32_t target = markers ? Marker(pi, ref, direction) : ObjectEdge(pi, ref, direction);
    if (target < 0) return;
    // Passing extend as onlyIfHidden recentres on every plain move, but leaves the view alone
    // while extending to a target that is already visible.
    CenterPaneOnPosition(pi, nullptr, target, 1, extend);
    // Edits go to a copy, because ChangeMarkedRange takes both the current range and the new one.
    MarkedRange next = r;
    if (extend) {
        // A range that is only now being opened, or that has no start track, gets its track limits
        // reset first.
        if (!marked || next.ri_StartChannel < 0) ClearRangeTracks(pi, &next);
        (direction < 0 ? next.ri_Left : next.ri_Right) = target;
        if (next.ri_Left > next.ri_Right) std::swap(next.ri_Left, next.ri_Right);
    } else {
        next.ri_Left = next.ri_Right = target;
        ClearRangeTracks(pi, &next);
    }
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 1);
    ViewCalls.DrawTimeRulers(pi);
    Restart(pi);
}

// ---- vertical ----

enum class VTarget { Values, Tracks };

// Which of the two a vertical command acts on (see the header of the command table).
VTarget TargetOf(const ProjektInfo* pi, uint32_t command) {
    if (pi->pi_Kind != kProjektVip) return VTarget::Values;
    switch (command) {
        case 32790: case 32793: case 32800: case 33866: return VTarget::Values;
        case 32794: case 32796: case 32797: return (pi->pi_State & kPsVipView) ? VTarget::Values : VTarget::Tracks;
        default: return VTarget::Tracks;
    }
}

// Working copy of the first track's value range in double. Only pv refers to live data, so
// changing the other members has no effect until StoreValues.
struct ValueView {
    PaneView* pv;
    double top, bottom, vmin, vmax;
    bool floats;
};

bool GetValueView(ProjektInfo* pi, ValueView* v) {
    SampleInfo* first = FirstTrack(pi);
    if (!first) return false;
    v->pv = &first->si_Panes[ActivePaneIndex(pi)];
    v->top = v->pv->pv_UpperValue;
    v->bottom = v->pv->pv_LowerValue;
    v->vmin = first->si_MinValue;
    v->vmax = first->si_MaxValue;
    v->floats = first->si_Bits == 32;
    return true;
}

void StoreValues(ProjektInfo* pi, ValueView& v, double top, double bottom) {
    // Written as a negated comparison so that a NaN limit is rejected too.
    if (!(top > bottom)) return;  // a view without height cannot be drawn or hit
    v.pv->pv_UpperValue = float(top);
    v.pv->pv_LowerValue = float(bottom);
    Finish(pi, v.pv, 0);
}

double Trunc(double d) { return std::trunc(d); }

// A half-open window of track indices: first is shown, end is not. bound is the exclusive limit
// for the commands that scroll or enlarge it.
struct TrackWindow {
    int32_t pane, first, end, bound, count;
};

TrackWindow GetTrackWindow(ProjektInfo* pi, bool viewOfWave) {
    TrackWindow w;
    w.pane = ActivePaneIndex(pi);
    w.count = TrackCount(pi);
    const int32_t folded = svc::mixerui::TrackWindowBound(pi);
    // A negative answer from the mixer service means that it sets no bound, and the full track
    // count applies.
    w.bound = viewOfWave ? 1 : (folded >= 0 ? folded : w.count);
    w.bound = std::clamp(w.bound, 0, w.count);
    w.first = pi->pi_VisibleStartChannels[w.pane];
    w.end = pi->pi_VisibleEndChannels[w.pane];
    if (w.end <= w.first || w.first < 0) w.first = 0, w.end = w.bound;  // unset: all tracks
    return w;
}

void StoreTrackWindow(ProjektInfo* pi, const TrackWindow& w, bool relayout) {
    pi->pi_VisibleStartChannels[w.pane] = w.first;
    pi->pi_VisibleEndChannels[w.pane] = w.end;
    RelayoutProjectWindow(pi, relayout);
}

// One value-range command on the active pane.
void ValueCommand(ProjektInfo* pi, uint32_t command) {
    ValueView v;
    if (!GetValueView(pi, &v)) return;
    // The height d is cut to whole values, so the scrolling commands shift by whole steps.
    const double t = v.top, b = v.bottom, d = Trunc(t - b);
    switch (command) {
        case 32790: StoreValues(pi, v, v.vmax, v.vmax - d); break;
        case 32791:
            // Moves up one full height if that fits, otherwise rests against the maximum with the
            // height kept. With a maximum of 2500, 1000..0 becomes 2000..1000, and the next call
            // gives 2500..1500.
            if (t < v.vmax - d) StoreValues(pi, v, t + d, b + d);
            else StoreValues(pi, v, v.vmax, v.vmax - d);
            break;
        case 32792: {
            const double h = Trunc(d / 2);
            if (t < v.vmax - h) StoreValues(pi, v, t + h, b + h);
            else StoreValues(pi, v, v.vmax, v.vmax - d);
            break;
        }
        // One value per pixel row: the lower limit stays and the upper one is set pv_Height above
        // it, but not beyond the maximum.
        case 32793: StoreValues(pi, v, std::min(b + v.pv->pv_Height, v.vmax), b); break;
        case 32794: {
            // A quarter comes off each side, which halves the span around its middle: 1000..-1000
            // becomes 500..-500.
            const double c = (t - b) * 0.25;
            StoreValues(pi, v, t - c, b + c);
            break;
        }
        case 32795: {
            const MarkedRange& r = pi->pi_RangeInfo;
            // The range may have been drawn in either direction, so its limits are ordered first.
            // A range without height changes nothing.
            if (r.ri_Top != r.ri_Bottom) StoreValues(pi, v, std::max(r.ri_Top, r.ri_Bottom), std::min(r.ri_Top, r.ri_Bottom));
            break;
        }
        case 32796: {
            const double span = t - b;
            if (v.floats && span > kFloatSpanLimit) break;
            double nt = t + span / 2, nb = b - span / 2;
            // The span doubles around its middle. Integer samples are held within the track's
            // minimum and maximum; float views may go beyond them, up to the span limit tested
            // above.
            if (!v.floats) nt = std::min(nt, v.vmax), nb = std::max(nb, v.vmin);
            StoreValues(pi, v, nt, nb);
            break;
        }
        case 32797: case 33866: StoreValues(pi, v, v.vmax, v.vmin); break;
        case 32798: case 32799: {
            // Half a height for 32798 and a whole one for 32799. If less than that is left below,
            // the view rests on the minimum with its height kept.
            const double step = command == 32798 ? Trunc(d / 2) : d;
            if (b - v.vmin >= step) StoreValues(pi, v, t - step, b - step);
            else StoreValues(pi, v, v.vmin + d, v.vmin);
            break;
        }
        case 32800: StoreValues(pi, v, v.vmin + d, v.vmin); break;
        default: break;
    }
}

void ZoomScrollTrackCommand(ProjektInfo* pi, uint32_t command, int32_t step) {
    const bool viewOfWave = (pi->pi_State & kPsVipView) != 0;
    TrackWindow w = GetTrackWindow(pi, viewOfWave);
    // Taken before any change, so the scrolling cases can restore the same number of tracks after
    // hitting a border.
    const int32_t size = w.end - w.first;
    switch (command) {
        case 32791: {
            // A positive step gives the number of tracks to move; otherwise one full window is
            // paged. Window 6..10 pages to 2..6, and from there to 0..4.
            const int32_t n = step > 0 ? step : size;
            if (n < w.first) w.first -= n, w.end -= n;
            else w.first = 0, w.end = size;
            break;
        }
        case 32792:
            if (w.first <= 0) return;
            --w.first, --w.end;
            break;
        case 32795: {
            const MarkedRange& r = pi->pi_RangeInfo;
            // Without a marked range or an end track there is nothing to fit the window to.
            if (r.ri_Left == r.ri_Right || r.ri_EndChannel < 0) return;
            w.first = std::max(r.ri_StartChannel, 0);
            // The marked end track is inclusive, the window end is not: tracks 2 to 4 give the
            // window 2..5.
            w.end = std::min(r.ri_EndChannel + 1, w.count);
            if (w.end <= w.first) return;
            break;
        }
        case 32797: {
            w.first = 0;
            w.end = w.bound;
            int32_t index = 0;
            ZoomScrollForEachTrack(pi, [&](SampleInfo* si) {
                // Showing all tracks also resets their individual height factors in this pane.
                // Tracks beyond the bound keep theirs.
                if (index >= w.first && index < w.end) si->si_Panes[w.pane].pv_HeightFactor = 0;
                ++index;
            });
            break;
        }
        case 32798:
            if (w.end >= w.bound) return;
            ++w.first, ++w.end;
            break;
        case 32799: {
            const int32_t n = step > 0 ? step : size;
            // With bound 10, window 3..7 cannot move by its full 4 tracks and stops at 6..10,
            // still 4 tracks long.
            if (w.end + n < w.bound) w.first += n, w.end += n;
            else w.first = std::max(0, w.bound - size), w.end = w.bound;
            break;
        }
        case 32794: {
            if (size < 2) return;
            // Large windows are halved, small ones lose one track: 12 becomes 6 and 5 becomes 4. A
            // single track is not reduced further.
            const int32_t ns = size > 8 ? size / 2 : size - 1;
            const int32_t current = CurrentTrackOf(pi);
            // A current track inside the window stays visible. From window 0..12 with 6 tracks to
            // keep and track 9 current, the start is limited to 6, which gives 6..12. If the
            // current track is outside, the start does not move.
            if (current >= w.first && current < w.end)
                w.first = std::max(0, std::min({current, w.end - ns, w.count - ns}));
            w.end = w.first + ns;
            StoreTrackWindow(pi, w, true);
            return;
        }
        case 32796: {
            if (w.first <= 0 && w.end >= w.bound) return;
            // From 8 tracks on, half the size is added on both sides, so 4..12 becomes 0..16
            // before the limits are applied. Smaller windows gain one track at the end, or at the
            // start once the end has reached the bound.
            if (size > 7) {
                w.end += std::max(size / 2, 1);
                w.first -= size / 2;
            } else if (++w.end > w.bound) {
                w.end = w.bound;
                --w.first;
            }
            w.end = std::min(w.end, w.bound);
            w.first = std::max(w.first, 0);
            if (w.end < w.first) w.first = 0, w.end = std::max(w.bound, 0);
            StoreTrackWindow(pi, w, false);
            return;
        }
        default: return;
    }
    StoreTrackWindow(pi, w, true);
}

// Common entry for the vertical commands. The step reaches only the track window; value commands
// ignore it.
void Vertical(ProjektInfo* pi, uint32_t command, int32_t step = 0) {
    if (!pi || !FirstTrack(pi)) return;
    if (TargetOf(pi, command) == VTarget::Values)
        ValueCommand(pi, command);
    else
        ZoomScrollTrackCommand(pi, command, step);
}

}  // namespace

// A nonzero relayout recomputes the view's layout before repainting, provided the project has a
// view. Zero only invalidates the window.
void RelayoutProjectWindow(ProjektInfo* pi, int32_t relayout) {
    if (!pi) return;
    if (CKor4View* view = relayout ? ViewOfProjekt(pi) : nullptr) view->LayoutProjectView();
    InvalidateProjectWindow(pi, 0);
}

int32_t ActivePaneIndex(const ProjektInfo* pi) { return pi ? std::clamp(pi->pi_ActiveDisplay, 0, 2) : 0; }

// Null for a missing project or one without tracks. The horizontal commands rely on this as their
// only check, and the first track's pane stands for all tracks.
PaneView* ActivePaneView(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    return first ? &first->si_Panes[ActivePaneIndex(pi)] : nullptr;
}

// Sets the project length to position, redraws both scroll bars of each pane, makes an undo entry
// and updates the title. Callers here store the new view first and pass its end once it reaches or
// passes the old length.
void GrowVipToPosition(ProjektInfo* pi, int32_t position) {
    if (!pi) return;
    if ((DrawModeOf(pi)->dm_ObjectFlags & kDmSizeLock) || (pi->pi_State & kPsNoGrow)) {
        // The length may not change, so the views already stored beyond it are brought back.
        ClampViews(pi);
        return;
    }
    svc::editui::SetProjectLength(pi, position, 0);
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        ViewCalls.DrawPaneScrollBar(pi, p, 0);
        ViewCalls.DrawPaneScrollBar(pi, p, 1);
    }
    svc::undoui::CreateUndoProjekt(pi, LoadResString(517, "Change VIP length"), 4);
    UpdateProjectTitle(pi);
}

// Keeps the width where possible and returns 1 only if the stored range changed. With length 1000
// and view width 200, position 950 gives 800..1000 and position 50 gives 0..200.
int32_t CenterPaneOnPosition(ProjektInfo* pi, PaneView* pv, int32_t pos, int32_t redraw, int32_t onlyIfHidden) {
    if (!pi) return 0;
    if (!pv) pv = ActivePaneView(pi);
    if (!pv) return 0;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, w = e - s, L = pi->pi_Length, d = w / 2;
    // Both comparisons are strict, so a position exactly on a view border counts as hidden.
    if (onlyIfHidden && s < pos && pos < e) return 0;
    int64_t ns, ne;
    if (pos + d > L) {
        ns = L - w, ne = L;
    } else if (pos - d < 0) {
        // The view already rests at the beginning, so this returns without storing or redrawing.
        if (s == 0) return 0;
        ns = 0, ne = w;
    } else {
        ns = pos - d, ne = pos + d;
    }
    Store(pv, ns, ne);
    const bool moved = pv->pv_VisibleStart != s || pv->pv_VisibleEnd != e;
    if (redraw) Finish(pi, pv, 0);
    return moved ? 1 : 0;
}

void SectionToBeginning(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    Store(pv, 0, int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart);
    Finish(pi, pv, 0);
}

void SectionLeft(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, w = int64_t(pv->pv_VisibleEnd) - s;
    // Pages back by one width, 500..700 to 300..500. With less than a full page in front, the view
    // goes to the beginning and keeps its width.
    if (w < s) Store(pv, s - w, s);
    else Store(pv, 0, w);
    Finish(pi, pv, 0);
}

void ScrollPaneHalfLeft(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, w = e - s;
    if (s < w / 2) Store(pv, 0, w);
    else Store(pv, s - w / 2, e - w / 2);
    Finish(pi, pv, 0);
}

void ZoomOneSamplePerPixel(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    ZoomPaneToWidth(pi, pv, pv->pv_Width, -1);
    Finish(pi, pv, 0);
}

// Halves the visible width around the most useful point: a visible cursor, else the visible start
// of the marked range, else its visible end, else the middle of the view.
void ZoomInPane(ProjektInfo* pi, int32_t linkFlag) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, w = e - s, L = pi->pi_Length;
    // Stops before the quarter and half widths become too small to work with.
    if (w < 8) return;
    const int64_t q = w / 4, h = w / 2, rs = pi->pi_RangeInfo.ri_Left, re = pi->pi_RangeInfo.ri_Right;
    int64_t ns, ne;
    if (rs == re) {
        if (s <= rs && rs <= e) ns = rs - q, ne = rs + q;
        else ns = s + q, ne = e - q;
    } else if (s <= rs && rs < e) {
        // The range start is placed a quarter of the old width from the left: view 0..1000 with a
        // range starting at 600 becomes 350..850.
        ns = std::max<int64_t>(rs - q, 0), ne = ns + h;
    } else if (rs < s && s < re && re < e) {
        ns = re - q, ne = re + q;
    } else {
        ns = s + q, ne = e - q;
    }
    // At either project border the window is shifted, not cut, so that the halved width is kept.
    if (ns < 0) ns = 0, ne = h;
    if (ne > L) ne = L, ns = L - h;
    Store(pv, ns, ne);
    Finish(pi, pv, linkFlag);
}

void ZoomToRange(ProjektInfo* pi, int32_t redraw) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        // An empty range has no width to zoom to, so the cursor is only brought into view.
        CenterPaneOnPosition(pi, nullptr, r.ri_Left, 1, 1);
        return;
    }
    Store(pv, std::min(r.ri_Left, r.ri_Right), std::max(r.ri_Left, r.ri_Right));
    // Without redraw only the range is stored; the partner notification and the pane sync are left
    // out as well.
    if (redraw) Finish(pi, pv, 0);
}

void ZoomOutPane(ProjektInfo* pi, int32_t linkFlag) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, w = e - s, L = pi->pi_Length;
    if (L == kMaxViewPosition && s == 0 && e == kMaxViewPosition)
        ShowMessage(LoadResString(183, "Project length is too large!"), 0);
    // Half the width is added on each side. The start is cut at 0 without giving the rest to the
    // end, so 100..300 becomes 0..400 but 50..250 becomes 0..350.
    const int64_t ns = std::max<int64_t>(s - w / 2, 0);
    int64_t ne = std::min<int64_t>(e + w / 2, kMaxViewPosition);
    bool grow = false;
    if (ne > L) {
        if (pi->pi_Kind != kProjektVip) {
            ne = L;
        } else {
            const bool altDown = ui::GetKeyState(VK_MENU) < 0;
            if (((DrawModeOf(pi)->dm_ObjectFlags & kDmSizeLock) && !altDown) || (pi->pi_State & kPsNoGrow))
                ne = L;
            else
                grow = true;
        }
    }
    Store(pv, ns, ne);
    // Growing uses the end that Store has already limited, and comes before Finish so that the
    // redraw sees the final length.
    if (grow) GrowVipToPosition(pi, pv->pv_VisibleEnd);
    Finish(pi, pv, linkFlag);
}

void ZoomToAll(ProjektInfo* pi, int32_t toObjects, int32_t redraw) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t L = pi->pi_Length;
    int64_t s = 0, e = L;
    if (DrawModeOf(pi)->dm_ObjectFlags & kDmSlots) {
        // In slot mode the range counts objects of the first track, not samples.
        e = FirstTrack(pi)->si_Objects;
    } else if (toObjects) {
        e = std::max(ZoomScrollLastObjectEnd(pi), 0);
        s = std::max(FirstObjectStart(pi), 0);
        // A sixteenth of the span is left free on both sides: objects from 1600 to 3200 show as
        // 1500..3300.
        const int64_t m = std::max<int64_t>(e - s, 0) / 16;
        e += m;
        s -= m;
        // Also covers a project without objects, where both ends are 0 and the whole length is
        // shown instead.
        if (e == 0 || e > L) e = L;
        if (s < 0 || s >= e) s = 0;
    }
    Store(pv, s, e);
    // Unlike Finish, these two steps run even when redraw is 0; only the painting is optional.
    svc::partner::NotifyRangeChanged(pi, pv->pv_VisibleStart, pv->pv_VisibleEnd);
    SyncPaneRange(pi, ZoomScrollPaneOf(pi, pv), 0, 0);
    if (redraw) RedrawChangedPanes(pi, 1);
}

void ScrollPaneHalfRight(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, f = (e - s) / 2;
    if (e + f <= pi->pi_Length) Store(pv, s + f, e + f);
    else StoreBeyondEnd(pi, pv, s + f, e + f);
    Finish(pi, pv, 0);
}

void SectionRight(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, w = e - s;
    if (e + w <= pi->pi_Length) Store(pv, e, e + w);
    else StoreBeyondEnd(pi, pv, e, e + w);
    Finish(pi, pv, 0);
}

void SectionToEnd(ProjektInfo* pi) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t L = pi->pi_Length;
    // Moves the start by the same distance as the end, which keeps the width. In a project shorter
    // than the view, Store cuts the start at 0.
    Store(pv, int64_t(pv->pv_VisibleStart) + L - pv->pv_VisibleEnd, L);
    Finish(pi, pv, 0);
}

static void ScrollStep(ProjektInfo* pi, int32_t direction, int32_t moveCursor, int32_t restart) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, w = e - s;
    // A twelfth of the width, but at least one sample, so that a very narrow view still moves.
    const int64_t f = std::max<int64_t>(w / 12, 1);
    if (direction < 0) {
        if (s < f) Store(pv, 0, w);
        else Store(pv, s - f, e - f);
    } else if (e + f <= pi->pi_Length) {
        Store(pv, s + f, e + f);
    } else {
        StoreBeyondEnd(pi, pv, s + f, e + f);
    }
    const int32_t c = pv->pv_VisibleStart + (pv->pv_VisibleEnd - pv->pv_VisibleStart) / 2;
    // The new cursor is written before the redraw, so painting inside Finish already finds it in
    // the middle of the view. SetMarkedRange below then sets the same position through the regular
    // call.
    if (moveCursor) pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = c;
    ScrollRedrawActive = 1;
    Finish(pi, pv, 0);
    ScrollRedrawActive = 0;
    if (moveCursor) {
        SetMarkedRange(pi, c, c);
        if (restart) Restart(pi);
    }
}

void ScrollPaneStepLeft(ProjektInfo* pi, int32_t moveCursor, int32_t restart) { ScrollStep(pi, -1, moveCursor, restart); }
void ScrollPaneStepRight(ProjektInfo* pi, int32_t moveCursor, int32_t restart) { ScrollStep(pi, 1, moveCursor, restart); }

// All or nothing: a move that would leave the project on either side is refused with 0 and not
// shortened. It does not lengthen virtual projects.
int32_t ScrollPaneBy(ProjektInfo* pi, int32_t delta) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return 0;
    const int64_t s = int64_t(pv->pv_VisibleStart) + delta, e = int64_t(pv->pv_VisibleEnd) + delta;
    if (delta == 0 || s < 0 || e > pi->pi_Length) return 0;
    Store(pv, s, e);
    Finish(pi, pv, 0);
    return 1;
}

void SetZoomSeconds(ProjektInfo* pi, double seconds) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv || !(seconds > 0)) return;
    // The limit is applied while the value is still a double, before it is narrowed to an integer.
    // At a rate of 44100, 10 seconds give 441000 samples.
    const int32_t width = ZoomScrollClip(std::min<double>(std::trunc(pi->pi_Rate * seconds), kMaxViewPosition));
    // A virtual project shorter than the requested time is lengthened first, so that the new width
    // fits inside it.
    if (IsVipNotView(pi) && pi->pi_Length < width) {
        svc::editui::SetProjectLength(pi, width, 1);
    }
    ZoomPaneToWidth(pi, pv, width, -1);
    Finish(pi, pv, 0);
}

// Accepts the limits in either order. Equal limits are taken as a position and only brought into
// view.
void SetVisibleRange(ProjektInfo* pi, int32_t a, int32_t b) {
    PaneView* pv = ActivePaneView(pi);
    if (!pv) return;
    if (a == b) {
        CenterPaneOnPosition(pi, nullptr, a, 1, 1);
        return;
    }
    const int64_t lo = std::clamp(std::min(a, b), 0, kMaxViewPosition);
    const int64_t hi = std::clamp(std::max(a, b), 0, kMaxViewPosition);
    Store(pv, lo, hi);
    // A wave project keeps its length here, even if the requested end lies beyond it.
    if (hi >= pi->pi_Length && pi->pi_Kind == kProjektVip) GrowVipToPosition(pi, int32_t(hi));
    Finish(pi, pv, 0, false);  // the partner asked for it: no notification back
}

void CursorToPrevObjectEdge(ProjektInfo* pi, int32_t extend) {
    if (pi) CursorToTarget(pi, false, -1, extend);
}
void CursorToNextObjectEdge(ProjektInfo* pi, int32_t extend) {
    if (pi) CursorToTarget(pi, false, 1, extend);
}
void CursorToPrevMarker(ProjektInfo* pi, int32_t extend) {
    if (pi) CursorToTarget(pi, true, -1, extend);
}
void CursorToNextMarker(ProjektInfo* pi, int32_t extend) {
    if (pi) CursorToTarget(pi, true, 1, extend);
}

void SectionToUpperEnd(ProjektInfo* pi) { Vertical(pi, 32790); }
void SectionUp(ProjektInfo* pi, int32_t step) { Vertical(pi, 32791, step); }
void HalfSectionUp(ProjektInfo* pi) { Vertical(pi, 32792); }
void OnePixelPerBit(ProjektInfo* pi) { Vertical(pi, 32793); }
void ZoomInVertical(ProjektInfo* pi) { Vertical(pi, 32794); }
void RangeToSection(ProjektInfo* pi) { Vertical(pi, 32795); }
void ZoomOutVertical(ProjektInfo* pi) { Vertical(pi, 32796); }
void ShowAllVertical(ProjektInfo* pi) { Vertical(pi, 32797); }
void HalfSectionDown(ProjektInfo* pi) { Vertical(pi, 32798); }
void SectionDown(ProjektInfo* pi, int32_t step) { Vertical(pi, 32799, step); }
void SectionToLowerEnd(ProjektInfo* pi) { Vertical(pi, 32800); }
void ZoomDefaultVertical(ProjektInfo* pi) { Vertical(pi, 33866); }

void ZoomInObjectAmplitude(ProjektInfo* pi) {
    if (!pi) return;
    // Elsewhere the plain zoom already acts on values. In a virtual project it would change the
    // track window, so the values are handled directly below.
    if (!IsVipNotView(pi)) {
        ZoomInVertical(pi);
        return;
    }
    ValueView v;
    if (!GetValueView(pi, &v) || v.top - v.bottom < 8) return;
    // The lower limit stays fixed and only the upper one comes down: 1000..0 becomes 500..0. Spans
    // below 8 are left alone.
    StoreValues(pi, v, v.top - (v.top - v.bottom) / 2, v.bottom);
}

void ZoomOutObjectAmplitude(ProjektInfo* pi) {
    if (!pi) return;
    if (!IsVipNotView(pi)) {
        ZoomOutVertical(pi);
        return;
    }
    ValueView v;
    if (!GetValueView(pi, &v)) return;
    const double d = Trunc(v.top - v.bottom);
    if (d > kFloatSpanLimit) return;
    // Doubles the span upward from the fixed lower limit, 500..0 to 1000..0, without holding it to
    // the track's maximum.
    StoreValues(pi, v, v.top + d, v.bottom);
}

// Returns 1 for a command handled here, even if it changed nothing, and 0 for an unknown one so
// that the caller can pass it on.
int32_t ZoomScrollCommand(ProjektInfo* pi, uint32_t command) {
    switch (command) {
        case 32768: SectionToBeginning(pi); break;
        case 32769: SectionLeft(pi); break;
        case 32770: ScrollPaneHalfLeft(pi); break;
        case 32771: ZoomOneSamplePerPixel(pi); break;
        case 32772: ZoomInPane(pi, 0); break;
        case 32773: ZoomToRange(pi, 1); break;
        case 32774: ZoomOutPane(pi, 0); break;
        case 32775: ZoomToAll(pi, 0, 1); break;
        case 32776: ScrollPaneHalfRight(pi); break;
        case 32777: SectionRight(pi); break;
        case 32778: SectionToEnd(pi); break;
        // During playback the step scrolls the view only. Otherwise the cursor follows to the
        // middle of the view and Restart is called.
        case 32784: ScrollPaneStepLeft(pi, !PlaybackRunning, 1); break;
        case 32785: ScrollPaneStepRight(pi, !PlaybackRunning, 1); break;
        case 32790: case 32791: case 32792: case 32793: case 32794: case 32795: case 32796: case 32797:
        case 32798: case 32799: case 32800: case 33866:
            // No step is passed, so the section commands page by a whole track window.
            Vertical(pi, command);
            break;
        case 33145: SetZoomSeconds(pi, 1); break;
        case 33146: SetZoomSeconds(pi, 10); break;
        case 33147: SetZoomSeconds(pi, 60); break;
        case 33148: SetZoomSeconds(pi, 600); break;
        default: return 0;
    }
    return 1;
}
