/*
 * Drags in the track headers reorder tracks, shift the border between two tracks or move the
 * splitter between panes, and separate calls minimise or expand a track. One program-wide drag
 * record links the calls: a Begin function fills it, the move call acts on it, and release or
 * EndTrackDrag clears it. Border and splitter drags change the layout with each move, while a
 * track drag just tracks its target and reorders on release. Row heights come from per-pane height
 * factors and the shown span, so these are edited and a relayout turns them into pixels.
 */
#include "view/TrackLayoutDrag.h"

#include <algorithm>
#include <cmath>

#include "core/Lists.h"
#include "core/Locks.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "engine/render/TrackRouting.h"
#include "platform/ui/Input.h"
#include "view/DrawModes.h"
#include "view/MarkedRange.h"
#include "view/TrackView.h"
#include "view/VipSkin.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

namespace {

constexpr int32_t kStrAddCopyTracks = 503;
constexpr int32_t kFactorOne = 0x8000;

// Shared by the three kinds of drag. Each Begin function resets it first, so track and border are
// never both set, and a null project means no drag is running.
struct LayoutDragState {
    ProjektInfo* project = nullptr;
    int32_t track = -1;
    int32_t target = -1;
    int32_t border = 0;  // 0 none, -1 the pane splitter, b > 0 the border above track b
} TrackLayoutDragDrag;

bool HasHeaderColumn(const ProjektInfo* pi) {
    return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons);
}

int32_t RulerBandHeight() {
    const int32_t h = SkinElementHeight(kSkTopMarkerTile, 0, 0);
    return h > 0 ? h : 20;
}

// Layout runs before the repaint request so that painting finds the new rectangles; a project
// without a view is just invalidated.
void Relayout(ProjektInfo* pi) {
    if (CKor4View* view = ViewOfProjekt(pi)) view->LayoutProjectView();
    InvalidateProjectWindow(pi, 1);
}

// The pane's shown span made explicit, so one end can move alone.
void ExplicitSpan(ProjektInfo* pi, int32_t pane, int32_t* first, int32_t* end) {
    ShownTracks(pi, pane, first, end);
    pi->pi_VisibleStartChannels[pane] = *first;
    pi->pi_VisibleEndChannels[pane] = *end;
}

// The split is a percentage of the whole height from above the upper pane's ruler band to the
// lower pane's bottom: 150 pixels down in 600 gives 25. It stays within 10 to 90, and a split that
// leaves either pane under two ruler strips is ignored.
void MoveSplitter(ProjektInfo* pi, int32_t y) {
    if (PaneCount(pi) < 2) return;
    const ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs) return;
    const int32_t top = vs->vw_PaneRect[0].top - RulerBandHeight();
    const int32_t height = vs->vw_PaneRect[1].bottom - top;
    if (height <= 0) return;
    const int32_t split = std::clamp((y - top) * 100 / height, 10, 90);
    const int32_t upper = height * split / 100, minimum = 2 * RulerStripHeight();
    if (upper < minimum || height - upper < minimum || split == ViewSettings.vs_VerticalViewSplit) return;
    ViewSettings.vs_VerticalViewSplit = split;
    Relayout(pi);
}

// Within 80 percent of either neighbour's height the two tracks trade height; beyond that the
// shown span loses a track at one end.
void MoveBorder(ProjektInfo* pi, int32_t b, int32_t y) {
    const int32_t pane = ActivePaneIndex(pi);
    SampleInfo* above = TrackOfIndex(pi, b - 1);
    SampleInfo* below = TrackOfIndex(pi, b);
    if (!above || !below) return;
    PaneView& up = above->si_Panes[pane];
    PaneView& down = below->si_Panes[pane];
    const int32_t borderY = down.pv_Top;
    const int32_t uh = up.pv_Height, lh = down.pv_Height;
    if (y >= borderY - 0.8 * uh && y <= borderY + 0.8 * lh) {
        if (uh + lh <= 0) return;
        const double f = double(uh + y - borderY) / double(lh + uh);
        // A factor below 1 (unset or minimised) counts as kFactorOne, so dragging the border of a
        // minimised track gives it a positive factor again.
        auto counted = [](int32_t factor) { return factor < 1 ? kFactorOne : factor; };
        const double sum = double(counted(up.pv_HeightFactor)) + counted(down.pv_HeightFactor);
        // The pair's factor sum is kept apart from truncation, so other tracks keep their share.
        // With both heights 100, both factors 0x8000 and the border pulled down 50, f is 0.75 and
        // the factors become 49152 and 16384.
        up.pv_HeightFactor = int32_t(std::trunc(f * sum));
        down.pv_HeightFactor = int32_t(std::trunc(sum * (1.0 - f)));
    } else {
        int32_t first = 0, end = 0;
        ShownTracks(pi, pane, &first, &end);
        // At least three tracks must be shown before one may be dropped from the span.
        if (end - first - 1 < 2) return;
        if (y < borderY) {
            if (b <= first) return;
            ExplicitSpan(pi, pane, &first, &end);
            pi->pi_VisibleStartChannels[pane] = first + 1;
        } else {
            if (b >= end - 1) return;
            ExplicitSpan(pi, pane, &first, &end);
            pi->pi_VisibleEndChannels[pane] = end - 1;
        }
    }
    Relayout(pi);
}

// The current track after a move, as the moved and the target track keep their roles.
void FollowCurrentTrack(ProjektInfo* pi, int32_t from, int32_t to, int32_t insert) {
    int32_t& current = pi->pi_ViewRecord.pvr_CurrentTrack;
    // Both indices refer to the old order. On an insert the target shifts one place towards the
    // gap: moving track 1 to 3 leaves the former track 3 at 2.
    if (current == from)
        current = to;
    else if (current == to)
        current = !insert ? from : (from < to ? to - 1 : to + 1);
}

// The track unlinked and linked again at index `to` of the new order.
void RelinkTrack(ProjektInfo* pi, int32_t from, int32_t to) {
    // Both nodes are looked up before unlinking, because removing one shifts the indices behind
    // it.
    SampleInfo* moved = TrackAt(pi, from);
    SampleInfo* target = TrackAt(pi, to);
    // Held until return, so holders of the same lock never see the list while the track is out of
    // it.
    PlayBufferLockGuard guard(1);
    ListUnlink(AsNode(moved), &pi->pi_Mode);
    // Moving down, the target slips to to - 1 once the track is unlinked, so inserting after it
    // lands on to. Moving up, the target keeps its index and the track goes before it.
    if (from < to) {
        ListInsertAfter(&pi->pi_Tracks, AsNode(moved), AsNode(target), &pi->pi_Mode);
    } else {
        ListNode* before = ListPrev(AsNode(target));
        ListInsertAfter(&pi->pi_Tracks, AsNode(moved), before, &pi->pi_Mode);
    }
}

}  // namespace

void BeginTrackDrag(ProjektInfo* pi, int32_t track) {
    if (!pi || !TrackAt(pi, track)) return;
    TrackLayoutDragDrag = LayoutDragState{};
    TrackLayoutDragDrag.project = pi;
    TrackLayoutDragDrag.track = track;
    ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_SIZENS));
}

void BeginBorderDrag(ProjektInfo* pi, int32_t border) {
    // Track 0 has no border above it, and negative values are reserved for the splitter.
    if (!pi || border <= 0 || !TrackAt(pi, border)) return;
    TrackLayoutDragDrag = LayoutDragState{};
    TrackLayoutDragDrag.project = pi;
    TrackLayoutDragDrag.border = border;
}

void BeginSplitterDrag(ProjektInfo* pi) {
    if (!pi) return;
    TrackLayoutDragDrag = LayoutDragState{};
    TrackLayoutDragDrag.project = pi;
    TrackLayoutDragDrag.border = -1;
}

int32_t TrackLayoutDragMove(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || pi != TrackLayoutDragDrag.project) return 0;
    if (TrackLayoutDragDrag.border == -1) {
        MoveSplitter(pi, y);
    } else if (TrackLayoutDragDrag.border > 0) {
        MoveBorder(pi, TrackLayoutDragDrag.border, y);
    } else if (TrackLayoutDragDrag.track >= 0) {
        const int32_t target = TrackHeaderAt(pi, x, y);
        // Repaints when the target changes, not on each mouse move.
        if (target != TrackLayoutDragDrag.target) {
            TrackLayoutDragDrag.target = target;
            InvalidateProjectWindow(pi, 1);
        }
    } else {
        return 0;
    }
    return 1;
}

int32_t TrackLayoutDragRelease(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || pi != TrackLayoutDragDrag.project) return 0;
    const LayoutDragState was = TrackLayoutDragDrag;
    // Cleared before the move, so the relayout and repaint that follow no longer see a dragged
    // track.
    EndTrackDrag();
    if (was.track >= 0) {
        const int32_t target = TrackHeaderAt(pi, x, y);
        // A drop outside the header column gives -1 and leaves the order alone.
        if (target >= 0) MoveTrack(pi, was.track, target, 1);
        InvalidateProjectWindow(pi, 1);
    }
    return was.track >= 0 || was.border != 0 ? 1 : 0;
}

void EndTrackDrag() { TrackLayoutDragDrag = LayoutDragState{}; }

int32_t GetDraggedTrack(ProjektInfo* pi) { return pi && pi == TrackLayoutDragDrag.project ? TrackLayoutDragDrag.track : -1; }

int32_t GetTrackDropTarget(ProjektInfo* pi) {
    return pi && pi == TrackLayoutDragDrag.project && TrackLayoutDragDrag.track >= 0 ? TrackLayoutDragDrag.target : -1;
}

void MoveTrack(ProjektInfo* pi, int32_t from, int32_t to, int32_t insert) {
    if (!pi || from == to || !TrackAt(pi, from) || !TrackAt(pi, to)) return;
    // An exchange is symmetric; making from the lower index is what the second move's to - 1
    // relies on. Exchanging 1 and 3 in A B C D gives A C D B, then A D C B.
    if (!insert && from > to) std::swap(from, to);
    // The trial pass comes first, so a refused move leaves both list and routing untouched.
    if (!RemapTrackRouting(pi, from, to, kRemapMoved | kRemapCheckOnly)) return;
    RelinkTrack(pi, from, to);
    RemapTrackRouting(pi, from, to, kRemapMoved);
    if (!insert) {
        // The exchange as two moves: the later track then goes where the first one was.
        RelinkTrack(pi, to - 1, from);
        RemapTrackRouting(pi, to - 1, from, kRemapMoved);
    }
    FollowCurrentTrack(pi, from, to, insert);
    CreateUndoProjekt(pi, kStrAddCopyTracks, 0, 0);
    Relayout(pi);
}

int32_t TrackHeaderAt(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || !HasHeaderColumn(pi)) return -1;
    const ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || x < 0 || x >= vs->vw_PaneRect[0].left) return -1;
    int32_t first = 0, end = 0;
    ShownTracks(pi, 0, &first, &end);
    for (int32_t i = first; i < end; ++i) {
        const SampleInfo* si = TrackOfIndex(pi, i);
        const SampleInfo* next = i + 1 < end ? TrackOfIndex(pi, i + 1) : nullptr;
        if (!si) continue;
        const int32_t top = si->si_Panes[0].pv_Top;
        // A row reaches to the next track's top, so gaps between rows belong to the upper track;
        // the last row gets 2 extra pixels.
        const int32_t bottom = next ? next->si_Panes[0].pv_Top : top + si->si_Panes[0].pv_Height + 2;
        if (y >= top && y < bottom) return i;
    }
    return -1;
}

bool IsTrackMinimized(const ProjektInfo* pi, int32_t track) {
    const SampleInfo* si = pi ? TrackOfIndex(const_cast<ProjektInfo*>(pi), track) : nullptr;
    return si && si->si_Panes[0].pv_HeightFactor < 0;
}

// Changes factors and perhaps the shown span, but does not lay out; the caller has to. With fit,
// expanding also makes room by minimising or hiding other tracks.
int32_t SetTrackMinimized(ProjektInfo* pi, int32_t track, int32_t minimise, int32_t fit) {
    SampleInfo* target = pi ? TrackOfIndex(pi, track) : nullptr;
    if (!target) return 0;
    auto setFactors = [](SampleInfo* si, bool small) {
        for (PaneView& v : si->si_Panes) v.pv_HeightFactor = small ? -1 : 0;
    };
    if (!fit) {
        setFactors(target, minimise != 0);
        return 0;
    }
    const int32_t pane = ActivePaneIndex(pi);
    const int32_t e = SkinMinimizedTrackHeight(), f = SkinFullTrackHeight();
    int32_t first = 0, end = 0;
    ShownTracks(pi, pane, &first, &end);
    int32_t A = 0, Am = 0, B = 0, Bm = 0;
    // The h sums are the heights on each side of the track; the g sums are what minimising those
    // tracks would free.
    int64_t hAbove = 0, gAbove = 0, hBelow = 0, gBelow = 0;
    for (int32_t i = first; i < end; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si || i == track) continue;
        const int32_t m = si->si_Panes[pane].pv_Height;
        const bool small = si->si_Panes[pane].pv_HeightFactor < 0;
        if (i < track) {
            (small ? Am : A)++;
            hAbove += m, gAbove += std::max(0, m - e);
        } else {
            (small ? Bm : B)++;
            hBelow += m, gBelow += std::max(0, m - e);
        }
    }
    const int32_t c = target->si_Panes[pane].pv_Height;
    setFactors(target, minimise != 0);
    if (minimise) return c <= e ? c : e;
    if (c >= f) return c;
    // Average height of the tracks not minimised, target included, once minimised ones take e
    // each. If that reaches f, the relayout gives enough room and nothing else need change.
    const int64_t average = (hBelow + c + hAbove - int64_t(e) * (Bm + Am)) / (B + A + 1);
    if (average >= f) return c;
    const int64_t need = f - c;
    bool down = false, up = false, shorten = false;
    // Tries the mildest remedy first. Space freed below is shared by the A full tracks above and
    // the target, hence A + 1. With e 20, f 100, c 20, one full track above and two below, all 100
    // high, need is 80 and 160 / 2 just meets it.
    if (gBelow / (A + 1) >= need)
        down = true;
    else if (gBelow + gAbove >= need)
        down = up = true;
    else if (hBelow / (A + 1) >= need)
        shorten = true;
    else if (hBelow >= need)
        shorten = down = up = true;
    else
        return c;
    int32_t seen = 0;
    for (int32_t i = first; i < end; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si || i == track) continue;
        const int32_t m = si->si_Panes[pane].pv_Height;
        if (i < track) {
            if (up && m > e) setFactors(si, true);
            continue;
        }
        if (si->si_Panes[pane].pv_HeightFactor >= 0) ++seen;
        if (shorten) {
            hBelow -= m;
            // hBelow is now the height after track i. If hiding just that is too little per
            // remaining full track, i is hidden too. With A 0, need 40 and four full tracks of 40
            // below, the first stays (120 / 2 = 60) and the second ends the span (80 / 3 = 26).
            if (hBelow / (seen + A + 1) < need) {
                ExplicitSpan(pi, pane, &first, &end);
                pi->pi_VisibleEndChannels[pane] = end = i;
            }
        }
        // The end test spares tracks just cut from the span, which keep their factors.
        if (down && m > e && i < end) setFactors(si, true);
    }
    return track;
}
