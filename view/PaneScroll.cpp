/*
 * Moves and resizes the visible part of a project's panes from mouse and timer input: scrolling
 * while the pointer is held outside a pane, dragging the scroll bars and repeating steps beside
 * the thumb. Bars 0 to 2 are vertical and 3 to 5 horizontal, so bar % 3 is the pane. A press
 * stores its starting values in the global ScrollBars, and DragScrollBar works from them until
 * EndScrollBarDrag; AutoScroll plays the same part for the timer. New ranges are written to the
 * first track's pane view and then handed to SyncPaneRange and the redraw, except for track
 * scrolling, which changes the project's channel range.
 */
#include "view/PaneScroll.h"

#include <algorithm>
#include <cmath>

#include "controls/services/EditUiService.h"
#include "controls/services/MixerUiService.h"
#include "controls/services/TrackViewService.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/base/Thread.h"
#include "platform/ui/Input.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

AutoScrollState AutoScroll;
RangeDragState RangeDrag;
ScrollBarState ScrollBars = {nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0};

namespace {

// Smallest drawn width of a horizontal thumb in pixels, so that it can still be grabbed in a long
// project.
constexpr int32_t kMinThumb = 16;
constexpr int32_t kMinSpan = 8;  // samples between the edges of a resized view

// Right and bottom edges are exclusive, so a point on the border of two adjoining rectangles hits
// just one of them.
bool Inside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }


// Positions are calculated in 64 bits and brought back through this, so an extreme value sticks at
// the limit and does not wrap round.
int32_t Clip(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The first track's view stands for the whole pane. The index is forced into 0 to 2, and a project
// without tracks gives null.
PaneView* MasterOf(ProjektInfo* pi, int32_t pane) {
    SampleInfo* first = FirstTrack(pi);
    return first ? &first->si_Panes[std::clamp(pane, 0, 2)] : nullptr;
}

bool GetBarRect(ProjektInfo* pi, int32_t bar, RECT* r) {
    const ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || bar < 0 || bar > 5) return false;
    *r = bar < 3 ? vs->vw_VScroll[bar] : vs->vw_HScroll[bar - 3];
    // An empty rectangle counts as no bar. DragScrollBar relies on this when it divides by the
    // width or height.
    return r->right > r->left && r->bottom > r->top;
}

// Track window bound of the vertical bars of a virtual project.
int32_t TrackBound(ProjektInfo* pi) {
    // A negative folded bound means the track count applies. With 12 tracks, 5 gives 5, -1 gives
    // 12 and 20 is cut to 12.
    const int32_t count = TrackCountOf(pi);
    const int32_t folded = svc::mixerui::TrackWindowBound(pi);
    const int32_t b = folded >= 0 ? folded : count;
    return std::clamp(b, 0, count);
}

void TrackSpan(ProjektInfo* pi, int32_t pane, int32_t* first, int32_t* end) {
    const int32_t bound = TrackBound(pi);
    *first = pi->pi_VisibleStartChannels[pane];
    *end = pi->pi_VisibleEndChannels[pane];
    // An empty range or a negative start stands for all tracks up to the bound.
    if (*end <= *first || *first < 0) *first = 0, *end = bound;
}

// Where this is false, the vertical bars move the range of shown sample values and not the tracks.
bool VipTracks(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

void StepVertical(ProjektInfo* pi, int32_t direction) {
    if (direction < 0) HalfSectionUp(pi);
    else HalfSectionDown(pi);
}

void SyncAndRedraw(ProjektInfo* pi, int32_t pane, int32_t partner, int32_t offset) {
    SyncPaneRange(pi, pane, partner, offset);
    RedrawChangedPanes(pi, 1);
}

// One scroll step of the horizontal bar's pane; Shift moves the partner pane along.
void HorizontalStep(ProjektInfo* pi, int32_t pane, int32_t direction, bool shift) {
    // Has to come first: the step functions are not told a pane.
    SetActivePane(pi, pane);
    PaneView* pv = MasterOf(pi, pane);
    if (!pv) return;
    const int32_t before = pv->pv_VisibleStart;
    if (direction < 0) ScrollPaneStepLeft(pi, 0, 0);
    else ScrollPaneStepRight(pi, 0, 0);
    // The partner moves by the distance really covered. At the end of the project that can be 0,
    // and then nothing is synchronised.
    if (shift && pv->pv_VisibleStart != before) SyncAndRedraw(pi, pane, 1, pv->pv_VisibleStart - before);
}


}  // namespace

// ---- automatic scrolling -----------------------------------------------------------------

void ArmAutoScroll(ProjektInfo* pi, PaneView* pv) {
    HWND view = ViewWindowOf(pi);
    // A refused request leaves the previous AutoScroll state as it was.
    if (!pi || !pv || !view || svc::trackview::NoAutoScrollViewKind(pi)) return;
    AutoScroll = AutoScrollState{1, pi, pv, view, 0};
}

void DisarmAutoScroll() { AutoScroll = AutoScrollState{}; }

// Finds the pane view under a client point among the tracks now shown. The result points into the
// track's own pane array, so it must not outlive the track.
PaneView* FindPaneViewAt(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return nullptr;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            SampleInfo* si = TrackOfIndex(pi, i);
            if (!si) break;
            PaneView& v = si->si_Panes[p];
            if (x >= v.pv_Left && x < v.pv_Left + v.pv_Width && y >= v.pv_Top && y < v.pv_Top + v.pv_Height) return &v;
        }
    }
    return nullptr;
}

// Scrolls or widens the view by one step when the pointer is outside the pane where the press
// happened. Returns 1 only if the view changed; locked projects, object handle drags and running
// playback give 0.
int32_t AutoScrollOnTimer() {
    AutoScrollState& as = AutoScroll;
    ProjektInfo* pi = as.as_Projekt;
    if (!as.as_Armed || !pi || !as.as_PaneView) return 0;
    if (svc::editui::IsProjektLocked(pi) || svc::trackview::NoAutoScrollViewKind(pi)) return 0;
    if (svc::editui::ObjectHandleDragKind()) return 0;
    if (PlaybackRunning) return 0;
    POINT pt{};
    if (!ui::GetCursorPos(&pt) || !ui::ScreenToClient(as.as_View, &pt)) return 0;
    PaneView* over = FindPaneViewAt(pi, pt.x, pt.y);
    // A pointer that has moved onto another pane view does not scroll the first one.
    if (over && over != as.as_PaneView) return 0;
    const PaneView* press = as.as_PaneView;
    const int32_t pane = std::clamp(press->pv_PaneIndex, 0, 2);
    // The pixel geometry comes from the pressed view, but the visible range is taken from the
    // first track's view of that pane.
    PaneView* pv = MasterOf(pi, pane);
    if (!pv) return 0;
    const int64_t L = press->pv_Left, W = press->pv_Width, T = pi->pi_Length;
    const int64_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd, V = e - s;
    if (W <= 0 || V <= 0) return 0;
    int64_t d = 0;
    int32_t side = 0;
    // The distance counts pixels beyond the edge. With L = 100 and W = 800, x = 90 gives 10 to the
    // left and x = 909 gives 10 to the right, since 899 is the last pixel inside.
    if (pt.x < L) d = L - pt.x, side = -1;
    else if (pt.x >= L + W) d = pt.x - (L + W - 1), side = 1;
    if (!side) return 0;
    const bool ctrlNow = ui::GetKeyState(VK_CONTROL) < 0;
    const bool drawing = RangeDrag.rd_Active != 0;
    // Changed as a copy, so that ChangeMarkedRange receives both the old and the new range.
    MarkedRange r = pi->pi_RangeInfo;
    // The border that is not the anchor moves.
    int32_t& moving = r.ri_Left == RangeDrag.rd_Anchor ? r.ri_Right : r.ri_Left;
    // Ctrl that is down now but not noted in as_Keys widens the view on both sides. With d = 10, V
    // = 8000 and W = 800, each side grows by 150 samples, limited to the project.
    if (ctrlNow && !(as.as_Keys & kAsCtrl)) {
        const int64_t n = int64_t(double(d) * double(V) * 1.5 / double(W));
        if (n <= 0) return 0;
        const int64_t ns = std::max<int64_t>(s - n, 0), ne = std::min<int64_t>(e + n, T);
        if (ns == s && ne == e) return 0;
        pv->pv_VisibleStart = Clip(ns);
        pv->pv_VisibleEnd = Clip(ne);
        if (drawing) moving = Clip(side < 0 ? ns : ne);
    } else {
        int64_t n = int64_t(double(d) * double(V) * 2.0 / double(W));
        // The step grows with the distance, 200 samples for the same numbers, but is cut to what
        // is left on that side. The view therefore keeps its length when it reaches an end.
        n = side < 0 ? std::min(n, s) : std::min(n, std::max<int64_t>(T - e, 0));
        if (n <= 0) return 0;
        const int64_t delta = side * n;
        pv->pv_VisibleStart = Clip(s + delta);
        pv->pv_VisibleEnd = Clip(e + delta);
        if (drawing) {
            if (as.as_Keys & (kAsShift | kAsCtrl)) {
                // With Shift or Ctrl noted, the whole marked range travels with the view. It stops
                // at 0 with its length kept, while at the project end only the right border is
                // held.
                const int64_t shift = std::max<int64_t>(delta, -int64_t(r.ri_Left));
                r.ri_Left = Clip(r.ri_Left + shift);
                r.ri_Right = Clip(std::min<int64_t>(r.ri_Right + shift, T));
            } else {
                moving = Clip(std::clamp<int64_t>(moving + delta, 0, T));
            }
            RangeDrag.rd_Reference = side < 0 ? pv->pv_VisibleStart : pv->pv_VisibleEnd;
        }
    }
    if (drawing) {
        // The moving border can pass the anchor. With the anchor at 500, a left border going from
        // 450 to 650 must become the range 500 to 650.
        if (r.ri_Left > r.ri_Right) std::swap(r.ri_Left, r.ri_Right);
        ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
    }
    SyncAndRedraw(pi, pane, 0, 0);
    // When no range is being drawn, dragged objects are given a point just inside the edge, so
    // they follow the scrolling view.
    if (!drawing) svc::editui::DragObjects(pi, Clip(side < 0 ? L + 1 : L + W - 1), press->pv_Top + 1);
    return 1;
}

// ---- scroll bars -------------------------------------------------------------------------

int32_t FindScrollBarAt(ProjektInfo* pi, int32_t x, int32_t y) {
    const ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs) return -1;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        if (Inside(vs->vw_VScroll[p], x, y)) return p;
        if (Inside(vs->vw_HScroll[p], x, y)) return 3 + p;
    }
    return -1;
}

// Gives the pixel range of the thumb, with *last exclusive. Returns 0 and leaves the outputs unset
// when the bar, the tracks or the total extent are missing.
int32_t ScrollThumb(ProjektInfo* pi, int32_t bar, int32_t* first, int32_t* last, int32_t* realSize) {
    RECT r;
    if (!pi || !GetBarRect(pi, bar, &r)) return 0;
    const int32_t pane = bar % 3;
    PaneView* pv = MasterOf(pi, pane);
    SampleInfo* track = FirstTrack(pi);
    if (!pv) return 0;
    double a = 0, b = 0;
    int32_t origin = 0, size = 0;
    if (bar >= 3) {
        origin = r.left, size = r.right - r.left;
        const double T = pi->pi_Length;
        if (!(T > 0)) return 0;
        a = pv->pv_VisibleStart / T, b = pv->pv_VisibleEnd / T;
    } else if (VipTracks(pi)) {
        origin = r.top, size = r.bottom - r.top;
        const int32_t bound = TrackBound(pi);
        if (bound <= 0) return 0;
        int32_t f = 0, e = 0;
        TrackSpan(pi, pane, &f, &e);
        a = double(f) / bound, b = double(e) / bound;
    } else {
        origin = r.top, size = r.bottom - r.top;
        const double vmax = track->si_MaxValue, vmin = track->si_MinValue;
        if (!(vmax > vmin)) return 0;
        // The value axis points up and pixels count down, so fractions are measured from the
        // maximum. For limits 1 and -1, showing 0.5 to -0.5 gives 0.25 and 0.75; on a bar of 200
        // pixels starting at 10 that is 60 to 160.
        a = (vmax - pv->pv_UpperValue) / (vmax - vmin), b = (vmax - pv->pv_LowerValue) / (vmax - vmin);
    }
    int32_t x1 = origin + int32_t(std::lround(std::clamp(a, 0.0, 1.0) * size));
    int32_t x2 = origin + int32_t(std::lround(std::clamp(b, 0.0, 1.0) * size));
    // Reported before the widening below, so a press can tell a truly small thumb from one drawn
    // larger.
    if (realSize) *realSize = x2 - x1;
    if (bar >= 3 && x2 - x1 < kMinThumb) {
        // A small thumb grows around its middle and is pushed back inside the bar: 100 to 104
        // becomes 94 to 110.
        const int32_t mid = (x1 + x2) / 2;
        x1 = std::clamp(mid - kMinThumb / 2, origin, std::max(origin, origin + size - kMinThumb));
        x2 = x1 + kMinThumb;
    }
    *first = x1;
    *last = x2;
    return 1;
}

void PressScrollBar(ProjektInfo* pi, int32_t bar, int32_t x, int32_t y, uint32_t keys) {
    int32_t t1 = 0, t2 = 0, real = 0;
    if (!pi || !ScrollThumb(pi, bar, &t1, &t2, &real)) return;
    const int32_t pane = bar % 3;
    PaneView* pv = MasterOf(pi, pane);
    ScrollBarState& sb = ScrollBars;
    sb.sb_Projekt = pi;
    sb.sb_Bar = bar;
    sb.sb_Dragging = 0;
    sb.sb_Keys = keys;
    sb.sb_PressX = sb.sb_LastX = x;
    sb.sb_PressY = sb.sb_LastY = y;
    // The range at the press is kept, and every drag step is calculated from it, so rounding
    // errors do not add up over a long drag.
    sb.sb_PressStart = pv->pv_VisibleStart;
    sb.sb_PressEnd = pv->pv_VisibleEnd;
    sb.sb_PressTop = pv->pv_UpperValue;
    sb.sb_PressBottom = pv->pv_LowerValue;
    if (bar < 3) {
        SetActivePane(pi, pane);
        // A press beside a vertical thumb makes a single step; unlike the horizontal bars it
        // starts no repeat.
        if (y < t1) return StepVertical(pi, -1);
        if (y >= t2) return StepVertical(pi, 1);
        sb.sb_Kind = kSbMove;
        if (VipTracks(pi)) {
            // For track bars the same two fields hold track indexes instead of samples. The outer
            // two pixels at each end of the thumb resize the range.
            TrackSpan(pi, pane, &sb.sb_PressStart, &sb.sb_PressEnd);
            if (y <= t1 + 1) sb.sb_Kind = kSbFirstEdge;
            else if (y >= t2 - 2) sb.sb_Kind = kSbSecondEdge;
        }
        sb.sb_Dragging = 1;
        return;
    }
    const bool shift = (keys & MK_SHIFT) != 0;
    // A very small thumb can still be grabbed up to five pixels to its right.
    const int32_t tolerance = real < 8 ? 5 : 1;
    if (x < t1) {
        HorizontalStep(pi, pane, -1, shift);
        StartScrollRepeat(pi, 1);
        return;
    }
    if (x >= t2 + tolerance) {
        HorizontalStep(pi, pane, 1, shift);
        StartScrollRepeat(pi, 2);
        return;
    }
    // The narrower zone keeps the middle usable: a thumb widened to 16 pixels has 3 at each edge
    // and 10 left for moving.
    const int32_t zone = real < kMinThumb ? 3 : 5;
    sb.sb_Kind = x < t1 + zone ? kSbFirstEdge : x >= t2 - zone ? kSbSecondEdge : kSbMove;
    const MarkedRange& r = pi->pi_RangeInfo;
    // The anchor is the point that stays in the centre while an edge is dragged: the left border
    // of the marked range with Ctrl, otherwise the middle of the view.
    sb.sb_Anchor = (keys & MK_CONTROL) ? r.ri_Left : pv->pv_VisibleStart + (pv->pv_VisibleEnd - pv->pv_VisibleStart) / 2;
    sb.sb_Dragging = 1;
    SetActivePane(pi, pane);
}

void DragScrollBar(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    ScrollBarState& sb = ScrollBars;
    RECT r;
    if (!pi || !sb.sb_Dragging || !GetBarRect(pi, sb.sb_Bar, &r)) return;
    const int32_t pane = sb.sb_Bar % 3;
    PaneView* pv = MasterOf(pi, pane);
    SampleInfo* track = FirstTrack(pi);
    if (!pv) return;
    const bool shift = (keys & MK_SHIFT) != 0;
    sb.sb_LastX = x;
    sb.sb_LastY = y;
    if (sb.sb_Bar < 3) {
        const double height = r.bottom - r.top;
        if (VipTracks(pi)) {
            const int32_t bound = TrackBound(pi);
            // Pixels become whole tracks: 30 pixels on a bar of 200 with 20 tracks move by 3.
            const int32_t moved = int32_t(std::lround((y - sb.sb_PressY) * bound / height));
            int32_t f = sb.sb_PressStart, e = sb.sb_PressEnd;
            if (sb.sb_Kind == kSbMove) {
                // Limiting the shift, not the two ends, keeps the number of shown tracks the same.
                // The edge kinds below keep at least one track.
                const int32_t shiftBy = std::clamp(moved, -f, bound - e);
                f += shiftBy, e += shiftBy;
            } else if (sb.sb_Kind == kSbFirstEdge) {
                f = std::clamp(f + moved, 0, e - 1);
            } else {
                e = std::clamp(e + moved, f + 1, bound);
            }
            pi->pi_VisibleStartChannels[pane] = f;
            pi->pi_VisibleEndChannels[pane] = e;
            RelayoutProjectWindow(pi, 1);
            return;
        }
        const double vmax = track->si_MaxValue, vmin = track->si_MinValue;
        const double span = double(sb.sb_PressTop) - sb.sb_PressBottom;
        double delta = (y - sb.sb_PressY) * (vmax - vmin) / height;
        double top = sb.sb_PressTop - delta;
        // The height of the value window stays fixed. With limits 1 and -1, a span of 1 and 200
        // pixels, dragging down 50 lowers the top by 0.5, and the top cannot go below 0.
        top = std::clamp(top, vmin + span, vmax);
        pv->pv_UpperValue = float(top);
        pv->pv_LowerValue = float(top - span);
        SyncAndRedraw(pi, pane, shift ? 1 : 0, 0);
        return;
    }
    const double T = pi->pi_Length, width = r.right - r.left;
    // One pixel stands for T / width samples: with 960000 samples on 800 pixels, a move of 10
    // gives 12000.
    const int64_t moved = int64_t(std::llround((x - sb.sb_PressX) * T / width));
    int64_t s = sb.sb_PressStart, e = sb.sb_PressEnd;
    const int64_t w = e - s;
    const int64_t anchor = sb.sb_Anchor;
    switch (sb.sb_Kind) {
        case kSbMove: s = std::clamp<int64_t>(s + moved, 0, std::max<int64_t>(int64_t(T) - w, 0)), e = s + w; break;
        case kSbFirstEdge: {
            // Both edges move in mirror image around the anchor. A start of 4000 with anchor 5000,
            // dragged by -500, gives half = 1500 and the view 3500 to 6500.
            const int64_t half = std::max<int64_t>(anchor - (s + moved), kMinSpan / 2);
            s = anchor - half, e = anchor + half;
            break;
        }
        case kSbSecondEdge: {
            const int64_t half = std::max<int64_t>(e + moved - anchor, kMinSpan / 2);
            s = anchor - half, e = anchor + half;
            break;
        }
        // The two single-edge kinds leave the opposite edge where it was at the press and stay at
        // least kMinSpan away from it.
        case kSbStartOnly: s = std::min<int64_t>(s + moved, e - kMinSpan); break;
        case kSbEndOnly: e = std::max<int64_t>(e + moved, s + kMinSpan); break;
        default: break;
    }
    s = std::max<int64_t>(s, 0);
    e = std::min<int64_t>(e, int64_t(T));
    // Cutting to the project limits can leave too little; the view then keeps its last range.
    if (e - s < kMinSpan) return;
    const int32_t before = pv->pv_VisibleStart;
    pv->pv_VisibleStart = Clip(s);
    pv->pv_VisibleEnd = Clip(e);
    const bool partner = shift && sb.sb_Kind == kSbMove;
    // The partner pane gets the difference since the previous drag step, not since the press, and
    // only when the thumb is moved as a whole.
    SyncAndRedraw(pi, pane, partner ? 1 : 0, partner ? pv->pv_VisibleStart - before : 0);
}

void EndScrollBarDrag(ProjektInfo* pi, int32_t x, int32_t y) {
    (void)pi, (void)x, (void)y;
    ScrollBarState& sb = ScrollBars;
    // Only the end of a real horizontal drag is timed. A running arrow repeat is not ended here;
    // that takes StopScrollRepeat.
    if (sb.sb_Dragging && sb.sb_Bar >= 3) sb.sb_LastHDragEnd = plat::TickCount();
    sb.sb_Dragging = 0;
    sb.sb_Bar = -1;
}

void DoubleClickScrollBar(ProjektInfo* pi, int32_t bar, int32_t x, int32_t y) {
    int32_t t1 = 0, t2 = 0, real = 0;
    if (!pi || !ScrollThumb(pi, bar, &t1, &t2, &real)) return;
    const int32_t pane = bar % 3;
    SetActivePane(pi, pane);
    if (bar < 3) {
        if (y < t1) StepVertical(pi, -1);
        else if (y >= t2) StepVertical(pi, 1);
        else ShowAllVertical(pi);
        return;
    }
    // The thumb's own area shows the whole length; on either side of it the double click makes one
    // more step.
    if (x < t1) ScrollPaneStepLeft(pi, 0, 0);
    else if (x >= t2) ScrollPaneStepRight(pi, 0, 0);
    else ZoomToAll(pi, 0, 1);
}

void RightPressScrollBar(ProjektInfo* pi, int32_t bar, int32_t x) {
    int32_t t1 = 0, t2 = 0, real = 0;
    if (!pi || bar < 3 || !ScrollThumb(pi, bar, &t1, &t2, &real)) return;
    // The edge zones reach one pixel beyond the thumb.
    if (x < t1 - 1) return CursorToPrevObjectEdge(pi, 0);
    if (x > t2 + 1) return CursorToNextObjectEdge(pi, 0);
    if (t2 - t1 < 8) return;
    int32_t kind = -1;
    // Each zone is four pixels wide, t1 - 1 to t1 + 2 and t2 - 2 to t2 + 1. A right press between
    // them changes nothing.
    if (x >= t1 - 1 && x < t1 + 3) kind = kSbStartOnly;
    else if (x > t2 - 3 && x <= t2 + 1) kind = kSbEndOnly;
    if (kind < 0) return;
    const int32_t pane = bar % 3;
    PaneView* pv = MasterOf(pi, pane);
    // The anchor and the vertical press position are not set, because they have no effect on a
    // horizontal drag of a single edge.
    ScrollBarState& sb = ScrollBars;
    sb.sb_Projekt = pi;
    sb.sb_Bar = bar;
    sb.sb_Kind = kind;
    sb.sb_Dragging = 1;
    sb.sb_Keys = 0;
    sb.sb_PressX = sb.sb_LastX = x;
    sb.sb_PressStart = pv->pv_VisibleStart;
    sb.sb_PressEnd = pv->pv_VisibleEnd;
    SetActivePane(pi, pane);
}

// ---- arrow-zone repeat -------------------------------------------------------------------

void StartScrollRepeat(ProjektInfo* pi, int32_t direction) {
    // Direction 1 is left and 2 is right. Both fit in the low two bits, which the timer masks out,
    // so kSbRepeating can share the field.
    if (!pi || (direction != 1 && direction != 2)) return;
    ScrollBars.sb_Projekt = pi;
    ScrollBars.sb_Repeat = direction;
    ScrollBars.sb_RepeatStart = ScrollBars.sb_LastStep = plat::TickCount();
}

void StopScrollRepeat() { ScrollBars.sb_Repeat = 0; }

void ScrollRepeatOnTimer(ProjektInfo* pi, uint32_t now) {
    ScrollBarState& sb = ScrollBars;
    const int32_t direction = sb.sb_Repeat & 3;
    if (!pi || !direction) return;
    // The first repeat waits until 500 ticks after the press, later ones need 60 ticks since the
    // last step. Each call makes at most one step, so a late timer does not catch up.
    if (sb.sb_Repeat & kSbRepeating) {
        if (now - sb.sb_LastStep < 60) return;
    } else {
        if (now - sb.sb_RepeatStart < 500) return;
        sb.sb_Repeat |= kSbRepeating;
    }
    sb.sb_LastStep = now;
    // If the bar has been reset to -1 meanwhile, the active pane is scrolled. Shift is read at
    // each step, so pressing it during the repeat takes effect.
    const int32_t pane = sb.sb_Bar >= 3 ? sb.sb_Bar - 3 : ActivePaneIndex(pi);
    HorizontalStep(pi, pane, direction == 1 ? -1 : 1, ui::GetKeyState(VK_SHIFT) < 0);
}
