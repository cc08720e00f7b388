/*
 * Draws the envelopes of a track in a virtual project as lines between breakpoints, with a marker
 * on each point inside the visible span. DrawTrackEnvelopes paints the visible envelopes of one
 * pane in their colours, while InvertEnvelope draws a single one by inverting pixels, so that an
 * identical second call removes it. Both set the pane's clip region and a hollow brush, then let
 * DrawOneEnvelope walk the points using the DC's current pen and raster operation.
 */
#include "view/EnvelopePainter.h"

#include <algorithm>
#include <cstdint>

#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "project/Envelopes.h"
#include "view/DrawModes.h"
#include "view/GdiOwners.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"

namespace {

bool Drawable(const PaneView* pv) {
    return pv && pv->pv_Width > 2 && pv->pv_Height > 2 && pv->pv_VisibleEnd > pv->pv_VisibleStart;
}

// The clip region of the pane (in screen orientation) for the scope.
class PaneClipScope {
public:
    // SaveDC comes before the clip is narrowed, so RestoreDC brings back the caller's region.
    // Intersecting, rather than replacing, keeps any clip the DC already had.
    PaneClipScope(ui::DC* dc, const ProjektInfo* pi, const PaneView* pv) : dc_(dc), level_(ui::SaveDC(dc)) {
        RECT r{pv->pv_Left, pv->pv_Top, pv->pv_Left + pv->pv_Width, pv->pv_Top + pv->pv_Height};
        if (IsVerticalDisplay(pi)) r = RECT{r.top, r.left, r.bottom, r.right};
        ui::IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    ~PaneClipScope() { ui::RestoreDC(dc_, level_); }
    PaneClipScope(const PaneClipScope&) = delete;
    PaneClipScope& operator=(const PaneClipScope&) = delete;

private:
    ui::DC* dc_;
    int level_;
};

// The value between two breakpoints at position p (linear).
int32_t ValueBetween(const EnvelopeBreak& a, const EnvelopeBreak& b, int32_t p) {
    // Two points at one position form a step and would divide by zero; the later value counts.
    if (b.eb_Position == a.eb_Position) return b.eb_Value;
    // Between value 0 at 1000 and value 100 at 3000, position 1500 gives t = 0.25 and the value
    // 25.
    const double t = double(p - a.eb_Position) / double(b.eb_Position - a.eb_Position);
    return int32_t(a.eb_Value + (double(b.eb_Value) - a.eb_Value) * t);
}

// The part of segment a..b inside the visible span, as a line.
void DrawSegment(ProjektInfo* pi, const PaneView* pv, ui::DC* dc, int32_t index, EnvelopeBreak a, EnvelopeBreak b) {
    const int32_t s = pv->pv_VisibleStart, e = pv->pv_VisibleEnd;
    // Segments wholly outside are dropped and the others cut at the visible edges, so only
    // positions within the span are converted to pixels.
    if (b.eb_Position < s || a.eb_Position > e) return;
    if (a.eb_Position < s) a = EnvelopeBreak{s, ValueBetween(a, b, s)};
    // a may already be the cut point from the line above; it lies on the same line, so the slope
    // holds apart from rounding.
    if (b.eb_Position > e) b = EnvelopeBreak{e, ValueBetween(a, b, e)};
    OrientedLine(dc, SamplePosToPixel(pv, a.eb_Position), EnvelopeValueToPixel(pv, a.eb_Value, index),
                 SamplePosToPixel(pv, b.eb_Position), EnvelopeValueToPixel(pv, b.eb_Value, index), pi);
}

void DrawMarker(ProjektInfo* pi, const PaneView* pv, ui::DC* dc, int32_t index, const RubberListEntry* p, int32_t w,
                int32_t h, HBRUSH fill) {
    const int32_t x = SamplePosToPixel(pv, p->rle_Position), y = EnvelopeValueToPixel(pv, p->rle_Value, index);
    OrientedRectangle(dc, RECT{x - 1, y - 1, x + 2, y + 2}, pi);
    const RECT box{x - w, y - h, x + w, y + h};
    // FillRect ignores the raster operation, so a filled marker would not cancel out on a second
    // inversion; InvertEnvelope passes no brush and gets outlines throughout.
    if (fill && (p->rle_Flags & kRleSelected)) {
        RECT r = box;
        if (IsVerticalDisplay(pi)) r = RECT{r.top, r.left, r.bottom, r.right};
        ui::FillRect(dc, &r, fill);
    } else {
        OrientedRectangle(dc, box, pi);
    }
}

// One envelope in the current pen (and raster operation); fill: the brush of selected
// markers (null: outlined like the others).
void DrawOneEnvelope(ProjektInfo* pi, SampleInfo* si, const PaneView* pv, ui::DC* dc, int32_t index, HBRUSH fill) {
    RubberBand* band = GetTrackEnvelope(si, index);
    if (!band) return;
    const int32_t k = std::clamp(pi->pi_DrawMode, 0, 7);
    const int32_t w = EnvelopeMarkerWidth[k], h = EnvelopeMarkerHeight[k];
    // The curve begins at position 0, ahead of the first point. With no points in the list, a
    // single line from here to the project's end is drawn.
    EnvelopeBreak last{0, FirstEnvelopeValue(si, index)};
    // Points are joined in list order, so the list must be sorted by position.
    for (ListNode* n = ListFirst(&band->rb_Points); n; n = ListNext(n)) {
        const RubberListEntry* p = FromNode<RubberListEntry>(n);
        const EnvelopeBreak here{p->rle_Position, p->rle_Value};
        DrawSegment(pi, pv, dc, index, last, here);
        // A point exactly on a visible edge gets no marker, though its lines are still drawn.
        if (p->rle_Position > pv->pv_VisibleStart && p->rle_Position < pv->pv_VisibleEnd)
            DrawMarker(pi, pv, dc, index, p, w, h, fill);
        last = here;
    }
    DrawSegment(pi, pv, dc, index, last, EnvelopeBreak{pi->pi_Length, LastEnvelopeValue(si, index)});
}

bool ShownInPane(ProjektInfo* pi, SampleInfo* si, int32_t pane) {
    int32_t first = 0, end = 0;
    ShownTracks(pi, pane, &first, &end);
    for (int32_t i = first; i < end; ++i)
        if (TrackOfIndex(pi, i) == si) return true;
    return false;
}

}  // namespace

void DrawTrackEnvelopes(ProjektInfo* pi, SampleInfo* si, const PaneView* pv, ui::DC* dc) {
    if (!pi || pi->pi_Kind != kProjektVip || !si || !dc || !Drawable(pv)) return;
    PaneClipScope clip(dc, pi, pv);
    // With the null brush, rectangles are outlined only and the waveform stays visible inside the
    // markers.
    SelectedInto<HGDIOBJ> hollow(dc, ui::GetStockObject(NULL_BRUSH));
    for (int32_t i = 0; i < kEnvelopeCount; ++i) {
        if (!IsEnvelopeVisible(si, si->si_Flags, i)) continue;
        const COLORREF colour = COLORREF(GetEnvelopeColour(si, i));
        OwnedPen pen(SolidPen(colour));
        OwnedBrush fill(ui::CreateSolidBrush(colour));
        // Locals are destroyed in reverse order, so this selection ends before the pen it uses is
        // released.
        SelectedInto<HPEN> use(dc, pen);
        DrawOneEnvelope(pi, si, pv, dc, i, fill);
    }
}

void InvertEnvelope(ProjektInfo* pi, SampleInfo* si, int32_t index, int32_t pane, ui::DC* dc) {
    if (!pi || pi->pi_Kind != kProjektVip || !si || !IsEnvelopeVisible(si, si->si_Flags, index)) return;
    // A window DC is taken only when the caller passed none.
    WindowDC window(dc ? nullptr : ViewWindowOf(pi));
    ui::DC* d = dc ? dc : window.get();
    if (!d) return;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        // A negative pane means each pane that shows the track.
        if ((pane >= 0 && p != pane) || !ShownInPane(pi, si, p)) continue;
        const PaneView* pv = &si->si_Panes[p];
        if (!Drawable(pv)) continue;
        PaneClipScope clip(d, pi, pv);
        SelectedInto<HGDIOBJ> hollow(d, ui::GetStockObject(NULL_BRUSH));
        // R2_NOT inverts the pixels under the pen. Removing the curve needs the same points, view
        // and pen width as when it was drawn, so erase before changing any of them.
        const int32_t rop = ui::SetROP2(d, R2_NOT);
        DrawOneEnvelope(pi, si, pv, d, index, nullptr);
        ui::SetROP2(d, rop);
    }
}

// Draws nothing itself but passes the track on to the pane redraw.
void RedrawTrackEnvelopes(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || pi->pi_Kind != kProjektVip || !si) return;
    RedrawTrackInPanes(pi, si);
}
