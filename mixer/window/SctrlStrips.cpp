/*
 * Shifts, hides and stretches parts of the mixer's control tree when strips scroll, rows open or
 * close and groups come or go. Controls keep absolute coordinates, so a change in one place must
 * be repeated on whatever lies beside or below it; SctrlMoveByVisualGroup moves whole subtrees and
 * Grow stretches one rectangle. The moves are relative, so a call repeated for the same change
 * shifts things twice. kSctrlStateShown holds what is wanted, kSctrlStateVisible what is displayed
 * now. A separate search finds the nearest control in a direction.
 */
#include "mixer/window/SctrlStrips.h"

#include "mixer/window/MixerRoot.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlLayout.h"
#include "core/ProjektInfo.h"
#include "core/services/Service.h"
#include "engine/render/TrackRouting.h"

#include <cstdlib>
#include <initializer_list>

namespace mixer {

KOR_TEST_SEAM(SctrlStripCalls, g_SctrlStrips)

namespace {

SctrlControl* RootFor(ProjektInfo* pi) { return g_SctrlStrips.MixerRoot ? g_SctrlStrips.MixerRoot(pi) : MixerRootOf(pi); }
// Without a test's stand-in, the project's own routing and surround switch.
bool TrackSurroundPanned(ProjektInfo* pi, int32_t track) {
    if (g_SctrlStrips.TrackSurroundPanned) return g_SctrlStrips.TrackSurroundPanned(pi, track) != 0;
    return pi && IsTrackSurroundPanned(pi, GetVipTrack(pi, track));
}
bool SurroundMode(ProjektInfo* pi) {
    if (g_SctrlStrips.SurroundMode) return g_SctrlStrips.SurroundMode(pi) != 0;
    return pi && pi->pi_Surround.sl_Switch != 0;
}
// 1 normal, 2 multi-card (SetMultiCardMode keeps it in the project).
int32_t MasterOutputMode(ProjektInfo* pi) {
    if (g_SctrlStrips.MasterOutputMode) return g_SctrlStrips.MasterOutputMode(pi);
    return pi && pi->pi_OutputMode == 2 ? 2 : 1;
}

// c, then its children, then a strip container's track strips.
template <typename F>
void Walk(SctrlControl* c, F&& f) {
    if (!c) return;
    f(c);
    if (!SctrlIsGroup(c)) return;
    for (ListNode* n = ListFirst(&c->childList); n && n != ListEnd(&c->childList); n = n->ln_Succ)
        Walk(FromNode<SctrlControl>(n), f);
    if (c->kind == SctrlStripContainer && c->trackStripAt)
        for (int32_t i = 0; SctrlControl* s = c->trackStripAt(c, i); ++i) Walk(s, f);
}

// The index counts hidden strips too. A null or other kind of container gives no calls, so a
// failed SctrlFind can be passed straight in.
template <typename F>
void SctrlStripsForEachStrip(SctrlControl* container, F&& f) {
    if (!container || container->kind != SctrlStripContainer || !container->trackStripAt) return;
    for (int32_t i = 0; SctrlControl* s = container->trackStripAt(container, i); ++i) f(s, i);
}

void SetVisible(SctrlControl* c, bool on) {
    if (!c) return;
    if (on) c->state |= kSctrlStateVisible;
    else c->state &= ~uint32_t(kSctrlStateVisible);
}

// Size and edges are stored separately and must change together. Left and top stay, children are
// not touched, and null is ignored.
void Grow(SctrlControl* c, int32_t dw, int32_t dh) {
    if (!c) return;
    c->width += dw;
    c->right += dw;
    c->height += dh;
    c->bottom += dh;
}

// Row heights of the skin by visual group.
int32_t RowHeight(int32_t row) {
    // 0 means that the skin has no such row, or that the group is not a row; MixerToggleRow then
    // moves nothing.
    switch (row) {
    case kVisualInput: return MixerSkin.inputHeight;
    case kVisualAux: return MixerSkin.auxHeight;
    case kVisualAux2: return MixerSkin.auxHeight2;
    case kVisualFx: return MixerSkin.fxHeight;
    case kVisualFx2: return MixerSkin.fxHeight2;
    case kVisualEq: return MixerSkin.eqHeight;
    default: return 0;
    }
}

// The order in which rows follow one another: when one opens or closes, MixerToggleRow shifts
// those after it.
constexpr int32_t kRowOrder[6] = {kVisualInput, kVisualAux, kVisualAux2, kVisualFx, kVisualFx2, kVisualEq};

SctrlControl* StripOf(SctrlControl* c) {
    for (SctrlControl* p = c ? c->parent : nullptr; p; p = p->parent)
        if (p->kind == SctrlStrip) return p;
    return nullptr;
}

// The group right below the root that holds c, none for controls directly in the root.
SctrlControl* SectionOf(SctrlControl* c) {
    SctrlControl* p = c ? c->parent : nullptr;
    if (!p || p == c->root) return nullptr;
    while (p->parent && p->parent != c->root) p = p->parent;
    return p;
}

// Whether the neighbour search may stop here: visible, and either a control to operate or one
// whose caption can be edited.
bool Candidate(const SctrlControl* c) {
    if (!(c->state & kSctrlStateVisible)) return false;
    switch (c->kind) {
    case SctrlButton: case SctrlFader: case SctrlSlider: case SctrlKnob: case SctrlSurroundDisplay: return true;
    case SctrlPicture: case SctrlScrollBar: case SctrlPeakMeter: case SctrlDragBar:
        return (c->style & kSctrlStyleCaptionEdit) != 0;
    default: return false;
    }
}

}  // namespace

// Group 0 matches everything and the sign of a group is ignored; show -1 leaves visibility alone.
// Hidden controls move too, so they are in place when shown again. Children of a control that does
// not match are still visited.
void SctrlMoveByVisualGroup(SctrlControl* c, int32_t dx, int32_t dy, int32_t show, int32_t group) {
    const int32_t want = std::abs(group);
    Walk(c, [&](SctrlControl* x) {
        if (want && std::abs(x->visualGroup) != want) return;
        x->left += dx;
        x->right += dx;
        x->top += dy;
        x->bottom += dy;
        if (show != -1) SetVisible(x, show != 0);
        x->state |= kSctrlStateStale;
    });
}

void MixerScrollStrips(ProjektInfo* pi, int32_t dx, int32_t dy) {
    SctrlControl* root = RootFor(pi);
    SctrlControl* tracks = root ? SctrlFind(root, kGroupTracks, -1, -1) : nullptr;
    if (!tracks) return;
    // In pairs mode two strips share a column, so firstStrip must stay even. With 7 strips and 4
    // visible, the last start 3 is raised to 4, which keeps strip 6 reachable.
    const bool pairs = !root->tracksSingle;
    int32_t last = root->stripCount - root->visibleStrips;
    if (pairs && (last & 1)) ++last;
    if (root->firstStrip > last) root->firstStrip = last;
    // After the upper limit, since that is negative when fewer strips exist than fit.
    if (root->firstStrip < 0) root->firstStrip = 0;
    if (pairs && (root->firstStrip & 1)) --root->firstStrip;
    if (tracks->kind == SctrlStripContainer) {
        // The running offset closes gaps: a strip going out pulls itself and those after it back
        // by dx, one coming in pushes them on again. Scrolling 4 visible strips from 0 to 1 with
        // dx 60 moves strips 0 to 3 by -60 and leaves strip 4 and later where they are.
        int32_t ox = 0, oy = 0, counted = 0, shown = 0;
        SctrlStripsForEachStrip(tracks, [&](SctrlControl* s, int32_t index) {
            bool visible = false;
            if (s->state & kSctrlStateShown) {
                // firstStrip counts among the shown strips, not container indexes, so strips
                // switched off take up no place.
                visible = counted >= root->firstStrip && shown < root->visibleStrips;
                ++counted;
                if (visible) ++shown;
            }
            const bool was = (s->state & kSctrlStateVisible) != 0;
            // The second strip of a pair moves with the first and must not add to the offset
            // again.
            const bool movesOffset = !pairs || !(index & 1);
            if (movesOffset && visible && !was) ox += dx, oy += dy;
            if (movesOffset && !visible && was) ox -= dx, oy -= dy;
            SctrlMoveByVisualGroup(s, ox, oy, visible ? 1 : 0, 0);
        });
    }
    if (g_SctrlStrips.SurfaceConnected && g_SctrlStrips.SurfaceConnected()) SctrlSurfaceResync(tracks, 0);
}

// Hides one of the two groups and shows neither, so both must have been made visible before, as
// MixerScrollStrips does for the strips in view.
void MixerShowStripPanOrSurround(ProjektInfo* pi) {
    SctrlControl* root = RootFor(pi);
    SctrlControl* tracks = root ? SctrlFind(root, kGroupTracks, -1, -1) : nullptr;
    SctrlStripsForEachStrip(tracks, [&](SctrlControl* s, int32_t) {
        const bool surround = TrackSurroundPanned(pi, s->track);
        SctrlMoveByVisualGroup(s, 0, 0, 0, surround ? kVisualPan : kVisualSurround);
    });
}

void MixerApplyRowVisibility(ProjektInfo* pi) {
    SctrlControl* root = RootFor(pi);
    if (!root) return;
    const uint32_t f = root->rootFlags;
    const bool aux = f & kHideAux, aux2 = f & kHideAux2, fx = f & kHideFx, fx2 = f & kHideFx2, input = f & kHideInput;
    bool eq = f & kHideEq;
    // A skin without an eq row has its eq controls go with the fx row, or with the second fx row
    // if it has one. MixerToggleRow keeps to the same rule.
    if (fx && !MixerSkin.eqHeight && !MixerSkin.fxHeight2) eq = true;
    if (fx2 && MixerSkin.fxHeight2 && !MixerSkin.eqHeight) eq = true;
    if (SctrlControl* head = SctrlFind(root, kGroupHead, -1, -1)) {
        const int32_t mode = MasterOutputMode(pi);
        if (root->visibleStrips != 0 || mode == 1) SctrlMoveByVisualGroup(head, 0, 0, 1, 0);
        // With no strips in view the head depends on the output mode: in mode 2 it is hidden
        // whole, in mode 1 it stays, without the pan in surround mode, otherwise without the
        // delay, and also without the pan when fx is hidden.
        if (root->visibleStrips == 0) {
            if (mode == 1) {
                SctrlControl* pan = SctrlFind(head, kStaticPan, -1, -1);
                if (SurroundMode(pi)) {
                    SetVisible(pan, false);
                } else {
                    SetVisible(SctrlFind(head, kStaticDelay, -1, -1), false);
                    if (fx) SetVisible(pan, false);
                }
            } else if (mode == 2) {
                SctrlMoveByVisualGroup(head, 0, 0, 0, 0);
            }
        }
    }
    const struct { bool hidden; int32_t group; } rows[] = {
        {input, kVisualInput}, {aux, kVisualAux}, {aux2, kVisualAux2}, {fx, kVisualFx}, {fx2, kVisualFx2}, {eq, kVisualEq}};
    for (const auto& r : rows)
        if (r.hidden) SctrlMoveByVisualGroup(root, 0, 0, 0, r.group);
    MixerShowStripPanOrSurround(pi);
    // Groups 10 and 11 need aux or fx open, 12 needs fx and 13 needs both. With aux hidden and fx
    // open, 10 to 12 show and 13 does not.
    SctrlMoveByVisualGroup(root, 0, 0, !aux || !fx ? 1 : 0, 10);
    SctrlMoveByVisualGroup(root, 0, 0, !aux || !fx ? 1 : 0, 11);
    SctrlMoveByVisualGroup(root, 0, 0, !fx ? 1 : 0, 12);
    SctrlMoveByVisualGroup(root, 0, 0, !aux && !fx ? 1 : 0, 13);
}

void MixerRelayoutStrips(ProjektInfo* pi, int32_t dx, int32_t dy) {
    // Scrolling makes whole strips visible, hidden rows included, so the rows have to be hidden
    // again afterwards; the other order would leave them showing.
    MixerScrollStrips(pi, dx, dy);
    MixerApplyRowVisibility(pi);
}

void MixerToggleRow(ProjektInfo* pi, int32_t row, int32_t hide) {
    SctrlControl* root = RootFor(pi);
    if (!root) return;
    int32_t at = -1;
    for (int32_t i = 0; i < 6; ++i)
        if (kRowOrder[i] == row) at = i;
    const int32_t height = at >= 0 ? RowHeight(row) : 0;
    if (height == 0) {
        SctrlMoveByVisualGroup(root, 0, 0, 1, kVisualMain);
        return;
    }
    // Closing a row of height 40 moves it and what follows by -40 and shrinks the window by 40;
    // opening it adds the same 40 back. The hide bits in rootFlags are not changed here and must
    // be kept in step separately.
    const int32_t off = hide ? -height : height;
    const int32_t show = hide ? 0 : 1;
    SctrlMoveByVisualGroup(root, 0, off, row == kVisualFx2 ? -1 : show, row);
    for (int32_t i = at + 1; i < 6; ++i) SctrlMoveByVisualGroup(root, 0, off, -1, kRowOrder[i]);
    // Sets visibility alone: the loop above has already moved the eq controls.
    if (row == kVisualFx && !MixerSkin.eqHeight && !MixerSkin.fxHeight2)
        SctrlMoveByVisualGroup(root, 0, 0, show, kVisualEq);
    if (row == kVisualFx2 && MixerSkin.fxHeight2 && !MixerSkin.eqHeight)
        SctrlMoveByVisualGroup(root, 0, 0, show, kVisualEq);
    SctrlMoveByVisualGroup(root, 0, off, -1, kVisualPan);
    SctrlMoveByVisualGroup(root, 0, off, -1, kVisualSurround);
    SctrlMoveByVisualGroup(root, 0, off, 1, kVisualMain);
    MixerGrowHeight(pi, off);
}

void MixerGrowHeight(ProjektInfo* pi, int32_t dh) {
    SctrlControl* root = RootFor(pi);
    if (!root) return;
    SctrlControl* tracks = SctrlFind(root, kGroupTracks, -1, -1);
    Grow(tracks, 0, dh);
    SctrlStripsForEachStrip(tracks, [&](SctrlControl* s, int32_t) { Grow(s, 0, dh); });
    // The scroll bar and its arrows move down by dh without stretching, while the strips and the
    // right-hand groups grow.
    for (int32_t id : {kScrollBar, kScrollLeft, kScrollRight})
        if (SctrlControl* c = SctrlFind(root, id, -1, -1)) SctrlMoveByVisualGroup(c, 0, dh, -1, 0);
    for (int32_t id : {kGroupMaster, kGroupSurround, kGroupTail}) Grow(SctrlFind(root, id, -1, -1), 0, dh);
    Grow(root, 0, dh);
}

void MixerGrowTracksGroup(ProjektInfo* pi, int32_t dw, int32_t dh) {
    SctrlControl* root = RootFor(pi);
    SctrlControl* tracks = root ? SctrlFind(root, kGroupTracks, -1, -1) : nullptr;
    if (!tracks) return;
    Grow(tracks, dw, dh);
    // Added width goes to the container alone; the strips keep theirs and take just the height.
    if (dh) SctrlStripsForEachStrip(tracks, [&](SctrlControl* s, int32_t) { Grow(s, 0, dh); });
}

void MixerMoveScrollParts(ProjektInfo* pi, int32_t dw, int32_t dy, int32_t show) {
    SctrlControl* root = RootFor(pi);
    SctrlControl* bar = root ? SctrlFind(root, kScrollBar, -1, -1) : nullptr;
    if (!bar) return;
    // The choice is kept in the bar's shown bit and applied to both arrows as well; -1 applies the
    // earlier choice again. The bar widens by dw, so the right arrow moves by dw while the left
    // one stays.
    if (show != -1) {
        if (show) bar->state |= kSctrlStateShown;
        else bar->state &= ~uint32_t(kSctrlStateShown);
    }
    const int32_t visible = (bar->state & kSctrlStateShown) ? 1 : 0;
    bar->width += dw;
    bar->right += dw;
    SctrlMoveByVisualGroup(bar, 0, dy, visible, 0);
    SctrlMoveByVisualGroup(SctrlFind(root, kScrollRight, -1, -1), dw, dy, visible, 0);
    SctrlMoveByVisualGroup(SctrlFind(root, kScrollLeft, -1, -1), 0, dy, visible, 0);
}

void MixerMoveGroupBy(ProjektInfo* pi, int32_t elementId, int32_t dx, int32_t dh, int32_t show) {
    SctrlControl* root = RootFor(pi);
    SctrlControl* g = root ? SctrlFind(root, elementId, -1, -1) : nullptr;
    if (!g) return;
    if (show != -1) {
        if (show) g->state |= kSctrlStateShown;
        else g->state &= ~uint32_t(kSctrlStateShown);
    }
    // The whole subtree moves, but the height is added to the group's own rectangle alone.
    SctrlMoveByVisualGroup(g, dx, 0, (g->state & kSctrlStateShown) ? 1 : 0, 0);
    Grow(g, 0, dh);
}

void MixerShiftRightGroups(ProjektInfo* pi, int32_t dx) {
    SctrlControl* root = RootFor(pi);
    if (!root) return;
    for (int32_t id : {kGroupMaster, kGroupSurround, kGroupTail})
        if (SctrlControl* g = SctrlFind(root, id, -1, -1)) SctrlMoveByVisualGroup(g, dx, 0, -1, 0);
    Grow(root, dx, 0);
}

void MixerLayoutMasterColumns(ProjektInfo* pi, int32_t removeSurround) {
    SctrlControl* root = RootFor(pi);
    if (!root) return;
    // Sum of the widths added, or taken away, so far; it moves what lies to the right and resizes
    // the root at the end.
    int32_t s = 0;
    SctrlControl* master = SctrlFind(root, kGroupMaster, -1, -1);
    if (!removeSurround && master && root->masterColumns < master->childCount) {
        const int32_t before = root->masterColumns;
        int32_t index = 0;
        for (ListNode* n = ListFirst(&master->childList); n && n != ListEnd(&master->childList);
             n = n->ln_Succ, ++index) {
            if (index < before) continue;
            SctrlControl* column = FromNode<SctrlControl>(n);
            // Added before the move, so a column is shifted by its own width too: two new columns
            // of 50 move by 50 and 100, and the surround and tail groups by 100.
            s += column->width;
            SctrlMoveByVisualGroup(column, s, 0, 1, 0);
            ++root->masterColumns;
        }
    }
    Grow(master, s, 0);
    if (SctrlControl* sur = SctrlFind(root, kGroupSurround, -1, -1)) {
        if (removeSurround) {
            sur->state &= ~uint32_t(kSctrlStateShown);
            // No columns are added in this case, so s is just the negative width: removing a group
            // 80 wide pulls the tail 80 left and narrows the root by 80.
            s -= sur->width;
            SctrlMoveByVisualGroup(sur, s, 0, 0, 0);
        } else {
            SctrlMoveByVisualGroup(sur, s, 0, -1, 0);
        }
    }
    if (SctrlControl* tail = SctrlFind(root, kGroupTail, -1, -1)) SctrlMoveByVisualGroup(tail, s, 0, 1, 0);
    Grow(root, s, 0);
}

// Direction 1 is left, 2 right, 4 up and other values down. Distances run between top left
// corners; the nearest along the direction wins, and on a tie the one less far across. Null if
// nothing fits.
SctrlControl* SctrlFindNeighbour(SctrlControl* root, SctrlControl* from, int32_t direction) {
    if (!root || !from) return nullptr;
    const bool horizontal = direction == 1 || direction == 2;
    SctrlControl* fromStrip = StripOf(from);
    SctrlControl* fromSection = SectionOf(from);
    const bool fromInGroup = from->parent && from->parent != root;
    SctrlControl* best = nullptr;
    int32_t bestMain = 0, bestCross = 0;
    SctrlControl* sameRow = nullptr;
    int32_t sameRowDistance = 0;
    Walk(root, [&](SctrlControl* c) {
        if (c == from || !Candidate(c)) return;
        const int32_t dx = c->left - from->left, dy = c->top - from->top;
        const int32_t ax = std::abs(dx), ay = std::abs(dy);
        if (horizontal) {
            if (direction == 1 ? dx >= 0 : dx <= 0) return;
            // A tall fader starts far above the controls beside it and would fail the test for
            // being more vertical than horizontal, so one that spans the start's full height is
            // let through.
            const bool spans = c->kind == SctrlFader && c->top < from->top && c->bottom > from->bottom;
            if (ay > ax && !spans) return;
            if (!best || ax < bestMain || (ax == bestMain && ay < bestCross)) best = c, bestMain = ax, bestCross = ay;
            if (dy == 0 && (!sameRow || ax < sameRowDistance)) sameRow = c, sameRowDistance = ax;
            return;
        }
        if (direction == 4 ? dy >= 0 : dy <= 0) return;
        if (fromInGroup && c->parent == root) return;
        if (fromStrip) {
            SctrlControl* strip = StripOf(c);
            // Tracks 4 and 5 both give 2, so vertical steps stay within the pair of strips.
            if (!strip || strip->track / 2 != fromStrip->track / 2) return;
        } else {
            if (ax > ay) return;
            if (fromSection && SectionOf(c) != fromSection) return;
        }
        if (!best || ay < bestMain || (ay == bestMain && ax < bestCross)) best = c, bestMain = ay, bestCross = ax;
    });
    // A control with exactly the same top wins sideways even if farther away: 120 in the same row
    // beats 40 with a top 5 lower.
    return horizontal && sameRow ? sameRow : best;
}

}  // namespace mixer
