/*
 * Paints the objects of a track into a pane and keeps the screen rectangles of their handles for
 * hit tests. Drawing a track first derives the effective fades and ends from the overlaps, then
 * places the handle rectangles from them, then paints each object in turn: waveform, frame,
 * labels, lock button, fades and handles. Handles, outlines and crossfade marks are drawn by
 * inverting pixels, so a second call with the same geometry removes them. The drawn flags of an
 * object record whether its handles and lock mark are on the screen; selection updates compare
 * them with the wanted state. Coordinates run with x along the timeline and are turned for a
 * vertical display when drawn.
 */
#include "view/ObjectPainter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "controls/services/EditUiService.h"
#include "controls/services/EffectsUiService.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ResourceStrings.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/Crossfade.h"
#include "platform/ui/Window.h"
#include "project/ObjectValues.h"
#include "view/DrawModes.h"
#include "view/GdiOwners.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"
#include "view/VipSkin.h"
#include "view/ZoomScroll.h"

namespace {

constexpr COLORREF kObjectPainterWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
// A COLORREF holds blue in the high byte, so 0xE1FFFF is red 255, green 255, blue 225: a pale
// yellow behind names.
constexpr COLORREF kNameBack = 0xE1FFFF;
// Red 240, green 240, blue 255: a pale blue that sets the property and group labels apart from the
// names.
constexpr COLORREF kPropertyBack = 0xFFF0F0;
constexpr COLORREF kPartnerColour = RGB(0, 128, 255);

// Four times -1 is the mark for no handle, the value HandleExists tests for.
void ResetHandle(HandleRect* r) { *r = HandleRect{-1, -1, -1, -1}; }
HandleRect Handle(const RECT& r) { return HandleRect{r.left, r.top, r.right, r.bottom}; }

PlayListEntry* NextObject(SampleInfo* track, PlayListEntry* ple) {
    ListNode* n = ListNext(AsNode(ple));
    (void)track;
    return n ? FromNode<PlayListEntry>(n) : nullptr;
}
PlayListEntry* PrevObject(PlayListEntry* ple) {
    ListNode* n = ListPrev(AsNode(ple));
    return n ? FromNode<PlayListEntry>(n) : nullptr;
}

const DrawModeEntry* ObjectPainterMode(const ProjektInfo* pi) { return DrawModeOf(pi); }
int32_t PaneBottom(const PaneView* pv) { return pv->pv_Top + pv->pv_Height - 1; }
// Both ends of the visible range count as visible.
bool Visible(const PaneView* pv, int32_t p) { return p >= pv->pv_VisibleStart && p <= pv->pv_VisibleEnd; }
// Accepts null. The painters test this first because later steps divide by the pane's width and
// rely on a visible range that is not empty.
bool UsablePane(const PaneView* pv) {
    return pv && pv->pv_Width > 0 && pv->pv_Height > 0 && pv->pv_VisibleEnd > pv->pv_VisibleStart;
}
// Pixel of a position, held a little outside the pane so far-away positions stay drawable.
int32_t X(const PaneView* pv, int32_t p) {
    // A pane at left 100 with width 800 yields pixels from 96 to 904. The margin keeps an edge
    // that lies outside the view from appearing on the pane's border.
    return std::clamp(SamplePosToPixelUnclamped(pv, p), pv->pv_Left - 4, pv->pv_Left + pv->pv_Width + 4);
}
// Row of a value: the top value on the first row of the pane, the bottom value on its last.
int32_t Y(const PaneView* pv, double v) {
    const double upper = pv->pv_UpperValue, lower = pv->pv_LowerValue;
    // Equal limits would divide by zero below; every value then falls on the top row.
    if (upper == lower) return pv->pv_Top;
    // With top 0, height 101 and limits 32768 and -32768, the value 0 gives 32768 * 100 / 65536 =
    // row 50. Values beyond the limits are held at the first or last row.
    const double row = pv->pv_Top + (upper - v) * (pv->pv_Height - 1) / (upper - lower);
    return int32_t(std::clamp(std::floor(row + 0.5), double(pv->pv_Top), double(PaneBottom(pv))));
}
// A virtual project in the kPsVipView state is drawn by the wave rules too.
bool ObjectPainterIsWaveView(const ProjektInfo* pi) { return pi && (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView)); }
bool TrimView(ProjektInfo* pi, SampleInfo* track) {
    return svc::editui::IsTrimView(pi, track) != 0;
}
// The fade anchors are asked for in project positions, so they can be compared with visible
// positions directly.
int32_t FadeInOffsetOf(const PlayListEntry* o) { return GetObjectValue(o, kObjValFadeInAnchor, kObjPosProject); }
int32_t FadeOutOffsetOf(const PlayListEntry* o) { return GetObjectValue(o, kObjValFadeOutAnchor, kObjPosProject); }
// Playback runs or a smooth-scroll step redraws the panes.
bool SuppressSync(ProjektInfo*) { return PlaybackRunning || ScrollRedrawActive; }

// Effective fade-out start: the end less the effective fade-out, or the following start.
int32_t FadeOutStart(SampleInfo* track, PlayListEntry* o) {
    // With an effective end of 1000, a fade-out of 200 and the next object at 700, the result is
    // 700 and not 800.
    int32_t s = o->ple_AltEnd - o->ple_AltFadeOut;
    if (PlayListEntry* n = NextObject(track, o)) s = std::min(s, n->ple_StartZeit);
    return s;
}
// Without a following object the nominal end is drawn. A following object that holds the crossfade
// end leaves the effective end as it is; otherwise the end may not pass the next object's fade-in:
// an end of 1000 with the next at 700 and a fade-in of 100 gives 800. The sum is taken in 64 bits
// so that it cannot overflow.
int32_t DrawnEnd(const PlayListEntry* o, const PlayListEntry* next) {
    if (!next) return o->ple_EndZeit;
    if (next->ple_Flags & kObjHoldsCrossfadeEnd) return o->ple_AltEnd;
    return int32_t(std::min<int64_t>(o->ple_AltEnd, int64_t(next->ple_StartZeit) + next->ple_AltFadeIn));
}

// The window DC when none is given.
class DcOrWindow {
public:
    // A passed DC is used as it is and stays the caller's. get() is null when there is neither a
    // DC nor a window, so callers test it before drawing.
    DcOrWindow(ProjektInfo* pi, ui::DC* dc) : dc_(dc) {
        if (!dc_) {
            hwnd_ = ViewWindowOf(pi);
            if (hwnd_) dc_ = own_ = ui::GetDC(hwnd_);
        }
    }
    // Releases only a DC fetched by this object, never the one passed in.
    ~DcOrWindow() {
        if (own_) ui::ReleaseDC(hwnd_, own_);
    }
    ui::DC* get() const { return dc_; }

private:
    ui::DC* dc_ = nullptr;
    ui::DC* own_ = nullptr;
    HWND hwnd_ = nullptr;
};

void Line(ui::DC* dc, const ProjektInfo* pi, int32_t x1, int32_t y1, int32_t x2, int32_t y2, COLORREF c,
          int32_t width = 1, int32_t rop = R2_COPYPEN) {
    OwnedPen pen(SolidPen(c, width));
    // Declared after the pen and so destroyed before it: the DC gets its former pen back while
    // this one still exists.
    SelectedInto<HPEN> use(dc, pen);
    const int32_t oldRop = ui::SetROP2(dc, rop);
    OrientedLine(dc, x1, y1, x2, y2, pi);
    ui::SetROP2(dc, oldRop);
}

// Clips the DC to the pane (in screen orientation) until destroyed.
class PaneClip {
public:
    PaneClip(ui::DC* dc, const ProjektInfo* pi, const PaneView* pv) : dc_(dc) {
        // The saved level restores the former clip region in the destructor, and with it whatever
        // else was changed in the DC in between.
        level_ = ui::SaveDC(dc);
        RECT r{pv->pv_Left, pv->pv_Top, pv->pv_Left + pv->pv_Width, pv->pv_Top + pv->pv_Height};
        // Pane coordinates have x along the timeline; a vertical display swaps the axes on the
        // screen, so the clip rectangle must be swapped as well.
        if (IsVerticalDisplay(pi)) r = RECT{r.top, r.left, r.bottom, r.right};
        // Intersecting can only narrow the region, so a clip already set for a repaint stays in
        // force.
        ui::IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    }
    ~PaneClip() { ui::RestoreDC(dc_, level_); }

private:
    ui::DC* dc_;
    int32_t level_;
};

// Pixels of a polyline, each once, so that inverting them twice restores the picture.
void AddLinePixels(std::set<std::pair<int32_t, int32_t>>* px, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // Bresenham's line with integer error terms, both end points included. From (0,0) to (4,2) it
    // gives (0,0), (1,1), (2,1), (3,2) and (4,2).
    const int32_t dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
    const int32_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1;
    int32_t err = dx + dy;
    for (;;) {
        px->insert({x1, y1});
        if (x1 == x2 && y1 == y2) break;
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

// The object's closed outline (bottom, fade-out, level row, fade-in), inverted pixel by pixel.
void InvertOutline(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc, int32_t end,
                   int32_t fadeIn, int32_t fadeOut) {
    // The end and fades come from the caller, so the effective or the nominal shape can be drawn.
    // Erasing needs the same values, pane and level as drawing did.
    DcOrWindow view(pi, dc);
    if (!view.get() || !UsablePane(pv)) return;
    const int32_t yB = PaneBottom(pv);
    const int32_t yL = ObjectHandleY(pi, track, pv, o);
    const bool fades = (track->si_Flags & kTrkFadeHandles) != 0;
    const int32_t xs = X(pv, o->ple_StartZeit), xe = X(pv, end);
    // Tracks without fade handles get upright sides, since both fade points fall on the object's
    // edges.
    const int32_t xfi = fades ? X(pv, o->ple_StartZeit + fadeIn) : xs;
    const int32_t xfo = fades ? X(pv, end - fadeOut) : xe;
    // The four lines share their corners. In the set each corner is inverted once; inverting it
    // twice would leave a gap in the outline.
    std::set<std::pair<int32_t, int32_t>> px;
    AddLinePixels(&px, xs, yB, xe, yB);
    AddLinePixels(&px, xe, yB, xfo, yL);
    AddLinePixels(&px, xfo, yL, xfi, yL);
    AddLinePixels(&px, xfi, yL, xs, yB);
    const int32_t l = pv->pv_Left, r = pv->pv_Left + pv->pv_Width;
    // X may return pixels just outside the pane; these are dropped so that nothing beyond it is
    // inverted.
    for (const auto& [x, y] : px)
        if (x >= l && x < r) OrientedInvertRect(view.get(), RECT{x, y, x + 1, y + 1}, pi);
}

void DrawLockIcon(ui::DC* dc, const ProjektInfo* pi, int32_t x, int32_t y, bool locked) {
    // Our own padlock: a body and a shackle, open when unlocked.
    const COLORREF body = locked ? RGB(200, 150, 0) : RGB(150, 150, 150);
    DrawFilledRect(pi, dc, RECT{x + 3, y + 7, x + 13, y + 15}, body);
    // An open lock has its shackle raised by 3 rows: the left leg runs from y + 4 up to y and the
    // right one stops at y + 2, clear of the body that begins at y + 7.
    const int32_t lift = locked ? 0 : 3;
    Line(dc, pi, x + 5, y + 7 - lift, x + 5, y + 3 - lift, kBlack);
    Line(dc, pi, x + 5, y + 3 - lift, x + 10, y + 3 - lift, kBlack);
    Line(dc, pi, x + 10, y + 3 - lift, x + 10, locked ? y + 7 : y + 5 - lift, kBlack);
    Line(dc, pi, x + 8, y + 10, x + 8, y + 12, kBlack);
}

int32_t FontHeight(ui::DC* dc) {
    HFONT old = ui::SelectObject(dc, ViewDisplayFont());
    TEXTMETRIC tm{};
    ui::GetTextMetrics(dc, &tm);
    ui::SelectObject(dc, old);
    // When the metrics give no height, 13 rows are assumed, so label positions stay usable.
    return tm.tmHeight > 0 ? tm.tmHeight : 13;
}

// Adds as much of the text as fits and ends the line with a zero, which it must already have on
// entry. In a buffer of 8 holding 5 characters, two more fit. A full line is left unchanged.
void Append(char* line, int32_t size, const char* text) {
    const size_t used = std::strlen(line);
    if (used + 1 >= size_t(size)) return;
    const size_t n = std::min(std::strlen(text), size_t(size) - used - 1);
    std::memcpy(line + used, text, n);
    line[used + n] = 0;
}

}  // namespace

// A handle is missing only when all four values are -1; a single -1 can be a real coordinate.
bool HandleExists(const RECT& r) { return r.left != -1 || r.top != -1 || r.right != -1 || r.bottom != -1; }

int32_t ObjectDrawnEnd(const PlayListEntry* ple, const PlayListEntry* next) { return ple ? DrawnEnd(ple, next) : 0; }

bool HandleExists(const HandleRect& r) { return r.left != -1 || r.top != -1 || r.right != -1 || r.bottom != -1; }

// Null is returned for a null object only. The pointer may be to the shared empty table, so
// rectangles written through it do not last beyond the next call that falls back to it.
ObjectHandleRects* HandleRectsOf(const PlayListEntry* ple) {
    if (!ple) return nullptr;
    if (ObjectExtension* ext = GetObjectExtension(const_cast<PlayListEntry*>(ple))) return &ext->oe_Handles;
    // Short of memory the object has no handles; the shared table is cleared for every caller.
    static ObjectHandleRects none;
    for (auto& row : none.hr_Rects)
        for (HandleRect& r : row) ResetHandle(&r);
    return &none;
}

void ForgetObjectHandles(const PlayListEntry* ple) { FreeObjectExtension(const_cast<PlayListEntry*>(ple)); }

int32_t ObjectHandleY(const ProjektInfo* pi, const SampleInfo* track, const PaneView* pv, const PlayListEntry* ple) {
    if (!pv) return 0;
    // Without object levels the row lies at 16383. At full volume the level formula gives the
    // same: 65535 / 4 * 3 is 49151 after truncation, less 32768 is 16383. Volume 0 gives -32768,
    // the bottom of the value range.
    double value = 16383;
    if (ObjectPainterIsWaveView(pi))
        value = 32767;
    else if (track && ple && (track->si_Flags & kTrkObjectLevels))
        value = std::trunc(ple->ple_Volume / 4.0 * 3.0) - 32768;
    return Y(pv, value);
}

// Derives the effective end and fades of each object (the ple_Alt fields) from its nominal ones
// and its neighbours. The nominal times and fades are only read, so the result can be worked out
// again after any edit.
void UpdateTrackCrossfades(ProjektInfo* /*pi*/, SampleInfo* track) {
    if (!track) return;
    ListNode* last = ListLast(&track->si_PlayList);
    int32_t after = 0;
    // Runs from the last object to the first, because an object's end depends on the effective
    // fade-in, end and fade-out of the one after it, which must be finished by then.
    for (ListNode* node = last; node; node = ListPrev(node), ++after) {
        PlayListEntry* p = FromNode<PlayListEntry>(node);
        PlayListEntry* n = NextObject(track, p);
        PlayListEntry* n2 = n ? NextObject(track, n) : nullptr;
        // The former effective fades are kept for the comparison at the end, which limits envelope
        // rebuilding to fades that changed.
        const int32_t oldIn = p->ple_AltFadeIn, oldOut = p->ple_AltFadeOut;
        // The number of objects that follow in the list: 0 for the last one.
        p->ple_Short3 = int16_t(after);
        p->ple_AltEnd = p->ple_EndZeit;
        p->ple_AltFadeOut = p->ple_FadeOut;
        p->ple_AltFadeIn = p->ple_FadeIn;
        // The nominal start of the fade-out. Where an overlap shortens the object, the fade-out
        // keeps this start and loses its tail.
        const int32_t fadeOutStart = p->ple_EndZeit - p->ple_FadeOut;
        // Objects that merely touch do not count as overlapping.
        if (n && n->ple_StartZeit < p->ple_EndZeit) {
            if (n->ple_Flags & kObjCrossfade) {
                p->ple_EditState |= kOdRightInCrossfade;
                n->ple_EditState |= kOdLeftInCrossfade;
                if (n->ple_Flags & kObjHoldsCrossfadeEnd) {
                    // The next object holds the crossfade end: this one may sound on until that
                    // object's fade-out begins, but not past the start of the one after it. With
                    // an end of 1000, a fade-out from 700 and a next object ending at 950 with a
                    // fade-out of 50, the end becomes 900 and the fade-out 200.
                    int64_t e = std::min<int64_t>(p->ple_AltEnd, int64_t(n->ple_AltEnd) - n->ple_AltFadeOut);
                    if (n2) e = std::min<int64_t>(e, n2->ple_StartZeit);
                    p->ple_AltEnd = int32_t(e);
                    p->ple_AltFadeOut = std::max(0, p->ple_AltEnd - fadeOutStart);
                } else {
                    // In a plain crossfade the fade-out mirrors the next object's fade-in: a next
                    // object at 800 with an effective fade-in of 100 gives an end of 900 and a
                    // fade-out of 100.
                    p->ple_AltFadeOut = n->ple_AltFadeIn;
                    p->ple_AltEnd = n->ple_StartZeit + n->ple_AltFadeIn;
                }
            } else {
                // Without a crossfade the next object cuts this one off at its start. An end of
                // 1000 with a fade-out of 300 and the next object at 800 leaves a fade-out of 100;
                // with the next at 600 nothing is left of it.
                p->ple_AltEnd = n->ple_StartZeit;
                p->ple_AltFadeOut = std::max(0, n->ple_StartZeit - fadeOutStart);
                p->ple_EditState &= ~kOdRightInCrossfade;
                n->ple_EditState &= ~kOdLeftInCrossfade;
            }
        } else {
            p->ple_EditState &= ~kOdRightInCrossfade;
            if (n) n->ple_EditState &= ~kOdLeftInCrossfade;
        }
        // The fade-in may fill only the space before the fade-out. An object from 0 to an
        // effective end of 500 with a fade-out of 200 has at most 300.
        int64_t fi = std::min<int64_t>(p->ple_FadeIn, int64_t(p->ple_AltEnd) - p->ple_AltFadeOut - p->ple_StartZeit);
        // A next object that holds the crossfade end also stops this fade-in at its own start.
        if (n && (n->ple_Flags & kObjHoldsCrossfadeEnd))
            fi = std::min<int64_t>(fi, int64_t(n->ple_StartZeit) - p->ple_StartZeit);
        PlayListEntry* prev = PrevObject(p);
        // In a plain crossfade the fade-in is no longer than the overlap. The previous object's
        // nominal end is used, since its effective end is worked out only in the next round and
        // will depend on this fade-in.
        if ((p->ple_Flags & kObjCrossfade) && !(p->ple_Flags & kObjHoldsCrossfadeEnd) && prev &&
            prev->ple_EndZeit > p->ple_StartZeit)
            fi = std::min<int64_t>(fi, int64_t(prev->ple_EndZeit) - p->ple_StartZeit);
        // The limits above can fall below zero when an object is wholly covered; the fade-in is
        // then 0.
        p->ple_AltFadeIn = int32_t(std::max<int64_t>(0, fi));
        // The left flag is otherwise set or cleared while the previous object is handled, so the
        // first object must clear its own.
        if (!prev) p->ple_EditState &= ~kOdLeftInCrossfade;
        // The second argument names the side: 0 fade-in, 1 fade-out.
        if (p->ple_AltFadeIn != oldIn) svc::editui::RebuildFadeEnvelope(p, 0);
        if (p->ple_AltFadeOut != oldOut) svc::editui::RebuildFadeEnvelope(p, 1);
    }
}

void UpdateAllCrossfades(ProjektInfo* pi) {
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) UpdateTrackCrossfades(pi, FromNode<SampleInfo>(n));
}

// Places the handles of one object in one pane. It reads the effective fades, so
// UpdateTrackCrossfades must have run after the last change to the track.
void ComputeObjectHandleRects(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, PaneView* pv, int32_t pane) {
    ObjectHandleRects* table = HandleRectsOf(o);
    if (!table || pane < 0 || pane >= kHandlePanes) return;
    // Old rectangles are cleared before the other checks, so an unusable pane leaves no handles
    // behind that could still be hit.
    for (auto& row : table->hr_Rects) ResetHandle(&row[pane]);
    if (!track || !UsablePane(pv)) return;
    const DrawModeEntry* dm = ObjectPainterMode(pi);
    const int32_t w = dm->dm_HandleWidth, m = w + 1;
    const int32_t k = std::min(dm->dm_HandleHeight, pv->pv_Height);
    const int32_t top = pv->pv_Top, bottom = PaneBottom(pv);
    const int32_t left = pv->pv_Left, right = pv->pv_Left + pv->pv_Width - 1;
    const int32_t yL = ObjectHandleY(pi, track, pv, o);
    int32_t v = yL + 1, a = v + k;
    // The fade and level handles hang below the level row. If they would pass the bottom they move
    // up to it: with bottom 99, height 8 and level row 95 they take rows 92 to 99 instead of 96 to
    // 104.
    if (a > bottom) {
        a = bottom;
        v = std::max(top, bottom - k + 1);
    }
    const bool levels = (track->si_Flags & kTrkObjectLevels) != 0;
    const int32_t centred = top + (pv->pv_Height - (k + 1)) / 2 - 1;
    // The edge handles follow half the object's volume, which puts them near the middle at full
    // volume and lower for quieter objects. The centred row is the highest they may go.
    const int32_t f = std::max(Y(pv, levels ? o->ple_Volume / 2.0 - 32768 : 0.0), centred);
    const int32_t g = std::min(f + k + 1, bottom);
    const int32_t b0 = bottom - (k - 1), b1 = bottom - 1;
    // A handle that does not fit wholly into the pane is left out, not cut.
    auto inside = [&](const RECT& r) { return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom; };
    auto set = [&](int32_t kind, RECT r) {
        if (inside(r)) table->hr_Rects[kind][pane] = Handle(r);
    };
    const bool fades = (track->si_Flags & kTrkFadeHandles) != 0;
    PlayListEntry* next = NextObject(track, o);
    const int32_t xs = X(pv, o->ple_StartZeit);
    // Handles on the object's edges exist only in draw modes with this flag or in the trim view.
    if ((dm->dm_ObjectFlags & kDmOffsetRatioHandle) || TrimView(pi, track)) {
        if (Visible(pv, o->ple_StartZeit)) set(kHandleStart, RECT{xs + 1, f + 1, xs + m, g});
        // An end that is shortened by the next object gets no handle, since the drawn edge is then
        // not the nominal end.
        if (Visible(pv, o->ple_EndZeit) && o->ple_AltEnd == o->ple_EndZeit) {
            const int32_t xe = X(pv, o->ple_EndZeit);
            set(kHandleEnd, RECT{xe - w, f + 1, xe, g});
        }
    }
    const int32_t fadeOutStart = FadeOutStart(track, o);
    if (fades) {
        const int32_t xi = X(pv, o->ple_StartZeit + o->ple_AltFadeIn);
        set(kHandleFadeIn, RECT{xi + 1, v, xi + m, a});
        // The handle is offered only while the fade-out starts where its nominal length puts it.
        // If a neighbour moved that start, dragging would begin from a point that is not the
        // object's own value.
        if (Visible(pv, fadeOutStart) && fadeOutStart == o->ple_EndZeit - o->ple_FadeOut) {
            const int32_t xo = X(pv, fadeOutStart);
            set(kHandleFadeOut, RECT{xo - w, v, xo, a});
        }
        const int32_t xio = X(pv, FadeInOffsetOf(o));
        set(kHandleFadeInOffset, RECT{xio + 1, b0, xio + m, b1});
        if (Visible(pv, fadeOutStart) && fadeOutStart == o->ple_EndZeit - o->ple_FadeOut) {
            const int32_t xoo = X(pv, FadeOutOffsetOf(o));
            set(kHandleFadeOutOffset, RECT{xoo - w, b0, xoo, b1});
        }
        HandleRect& fi = table->hr_Rects[kHandleFadeIn][pane];
        HandleRect& fo = table->hr_Rects[kHandleFadeOut][pane];
        // Colliding fade handles are separated, the fade-out one going to the object's end first.
        // With width 6, a fade-in at 101 to 107 and an end at 110, the fade-out takes 104 to 110
        // and overlaps by 4. The fade-in then moves to 97 to 103 if the object starts left of 97;
        // otherwise the fade-out goes to 108 to 114.
        if (HandleExists(fi) && HandleExists(fo) && fo.left <= fi.right) {
            const int32_t xe = X(pv, o->ple_AltEnd);
            fo.left = xe - w;
            fo.right = xe;
            const int32_t overlap = fi.right - fo.left + 1;
            if (overlap > 0) {
                if (fi.left - overlap > xs) {
                    fi.left -= overlap;
                    fi.right -= overlap;
                } else {
                    fo.left = fi.right + 1;
                    fo.right = fo.left + w;
                }
            }
        }
    }
    const bool locked = (o->ple_Flags & kObjLocked) != 0;
    // A locked object has its lock shown in every mode, an unlocked one only where the mode offers
    // the button.
    if ((dm->dm_ObjectFlags & kDmLockButton) || locked) {
        // Only the part before the next object counts as width, so the lock is centred on what can
        // be seen of this object.
        const int32_t xEnd = X(pv, next ? std::min(o->ple_EndZeit, next->ple_StartZeit) : o->ple_EndZeit);
        const int32_t iw = kLockIconSize - (locked ? 0 : 6);
        if (xEnd - xs >= kLockIconSize + 18 && bottom - yL > kLockIconSize) {
            // An open lock sits 4 rows higher than a closed one, and the raised state lifts either
            // by 11 more.
            int32_t rb = bottom - (locked ? 0 : 4) - ((o->ple_EditState & kOdLockRaised) ? 11 : 0);
            const int32_t l = xs + (xEnd - xs - iw) / 2;
            // Stored without the test for lying inside the pane that the other handles pass.
            table->hr_Rects[kHandleLockButton][pane] = HandleRect{l, rb - kLockIconSize + 1, l + iw - 1, rb};
        }
    }
    if (levels) {
        // The level handle is centred between the fades, but within the visible part, so it stays
        // reachable when the object extends beyond the pane.
        const int32_t x0 = std::max(X(pv, o->ple_StartZeit + o->ple_AltFadeIn), left);
        const int32_t x1 = std::min(X(pv, fadeOutStart), right);
        const int32_t mid = (x0 + x1) / 2;
        set(kHandleLevel, RECT{mid - (w + 1) / 2, v, mid - (w + 1) / 2 + w + 1, a});
    }
}

// Refreshes the handles of all tracks, not only of the one being painted, so hit tests agree with
// the current scroll position everywhere.
void UpdateObjectRects(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t panes = PaneCount(pi);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            // All handle panes are visited, also those not open at present, so their former
            // rectangles are cleared.
            for (int32_t p = 0; p < kHandlePanes; ++p) {
                PaneView* pv = &si->si_Panes[p];
                if (p < panes && UsablePane(pv) && o->ple_EndZeit >= pv->pv_VisibleStart &&
                    o->ple_StartZeit <= pv->pv_VisibleEnd)
                    ComputeObjectHandleRects(pi, si, o, pv, p);
                else if (o->ple_Extension)
                    for (auto& row : o->ple_Extension->oe_Handles.hr_Rects) ResetHandle(&row[p]);
            }
        }
    }
}

// Inverts the handles that have a rectangle. The second of two calls erases them, provided that
// neither the rectangles nor the values behind the limit marks have changed in between. The object
// must not be null.
void DrawObjectHandles(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc) {
    if (!track || !pv) return;
    DcOrWindow view(pi, dc);
    if (!view.get()) return;
    const int32_t pane = std::clamp(pv->pv_PaneIndex, 0, kHandlePanes - 1);
    const ObjectHandleRects* table = HandleRectsOf(o);
    const int32_t sourceLength = GetObjectSourceLength(o);
    const bool loop = (o->ple_Flags & kObjLoop) != 0;
    for (int32_t kind = 0; kind < kHandleKinds; ++kind) {
        // The lock is painted by DrawObjectLockButton, not inverted.
        if (kind == kHandleLockButton) continue;
        const HandleRect& r = table->hr_Rects[kind][pane];
        if (!HandleExists(r)) continue;
        // A looped object shows no handle for the fade-out's source offset, though its rectangle
        // may exist.
        if (kind == kHandleFadeOutOffset && loop) continue;
        InvertBlock(pi, r.left, r.top, r.right, r.bottom, view.get());
        // A handle whose value has reached its limit gets its inner part inverted a second time,
        // which turns it into a hollow frame: for example the start handle when the object begins
        // at source position 0.
        bool atLimit = false;
        switch (kind) {
            case kHandleStart: atLimit = o->ple_SourceStart == 0; break;
            case kHandleEnd: atLimit = GetObjectValue(o, kObjValEnd, kObjPosSource) >= sourceLength; break;
            case kHandleFadeIn: atLimit = o->ple_FadeIn == 0; break;
            case kHandleFadeOut: atLimit = o->ple_FadeOut == 0; break;
            case kHandleFadeInOffset: atLimit = GetObjectValue(o, kObjValFadeInAnchor, kObjPosSource) == 0; break;
            case kHandleFadeOutOffset:
                atLimit = GetObjectValue(o, kObjValFadeOutAnchor, kObjPosSource) == sourceLength;
                break;
            case kHandleLevel: atLimit = o->ple_Volume == 65535; break;
            default: break;
        }
        // The stored right and bottom are the last pixels of the handle, while this call takes the
        // first ones beyond, hence the + 1.
        if (atLimit) InvertInnerRect(pi, view.get(), r.left, r.top, r.right + 1, r.bottom + 1);
    }
}

// Returns true only when the lock was painted, which lets DrawObjectLockMark fall back to its
// line. redrawFirst blanks the place beforehand, for a change between the open and the closed
// lock.
bool DrawObjectLockButton(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc,
                          int32_t redrawFirst) {
    if (!track || !UsablePane(pv)) return false;
    PlayListEntry* next = NextObject(track, o);
    const int32_t xs = X(pv, o->ple_StartZeit);
    const int32_t xe = X(pv, next ? std::min(o->ple_EndZeit, next->ple_StartZeit) : o->ple_EndZeit);
    const int32_t yL = ObjectHandleY(pi, track, pv, o);
    // The same limits as in ComputeObjectHandleRects: the visible part must be at least the icon
    // and 18 pixels wide, and there must be room below the level row.
    if (xe - xs < kLockIconSize + 18 || PaneBottom(pv) - yL <= kLockIconSize) return false;
    const bool locked = (o->ple_Flags & kObjLocked) != 0;
    if (!locked && !(ObjectPainterMode(pi)->dm_ObjectFlags & kDmLockButton)) return false;
    DcOrWindow view(pi, dc);
    if (!view.get()) return false;
    const int32_t pane = std::clamp(pv->pv_PaneIndex, 0, kHandlePanes - 1);
    HandleRect r = HandleRectsOf(o)->hr_Rects[kHandleLockButton][pane];
    // A missing rectangle is worked out on the spot, which also replaces the object's other
    // handles in this pane.
    if (!HandleExists(r)) ComputeObjectHandleRects(pi, track, o, pv, pane), r = HandleRectsOf(o)->hr_Rects[kHandleLockButton][pane];
    if (!HandleExists(r)) return false;
    // The hit rectangle of an open lock is 6 pixels narrower than the icon, 3 on each side, so the
    // picture begins 3 pixels to its left.
    const int32_t x = r.left - (locked ? 0 : 3), y = r.top;
    if (redrawFirst) DrawFilledRect(pi, view.get(), RECT{x, y, x + kLockIconSize, y + kLockIconSize}, kObjectPainterWhite);
    DrawLockIcon(view.get(), pi, x, y, locked);
    return true;
}

void DrawObjectLockMark(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc) {
    if (!track || !UsablePane(pv)) return;
    // Where the button was drawn no line is needed; objects too small for the button still get
    // one.
    if ((ObjectPainterMode(pi)->dm_ObjectFlags & kDmLockButton) && DrawObjectLockButton(pi, track, pv, o, dc, 0)) return;
    DcOrWindow view(pi, dc);
    if (!view.get()) return;
    PlayListEntry* next = NextObject(track, o);
    // There is no clip region here, so the line is limited to the pane by hand.
    const int32_t xs = std::max(X(pv, o->ple_StartZeit), pv->pv_Left);
    const int32_t xe = std::min(X(pv, next ? std::min(o->ple_EndZeit, next->ple_StartZeit) : o->ple_EndZeit),
                                pv->pv_Left + pv->pv_Width - 1);
    // Inverted red: the pane top row is XORed with cyan, which turns white into red.
    Line(view.get(), pi, xs, pv->pv_Top, xe, pv->pv_Top, RGB(0, 255, 255), 1, R2_XORPEN);
}

void DrawObjectSourceLimits(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc) {
    // Left out during playback and smooth scrolling, like the sync position in the frame.
    if (!track || !UsablePane(pv) || SuppressSync(pi)) return;
    DcOrWindow view(pi, dc);
    if (!view.get()) return;
    const int32_t yL = ObjectHandleY(pi, track, pv, o), yB = PaneBottom(pv);
    const int32_t inOffset = FadeInOffsetOf(o), outOffset = FadeOutOffsetOf(o);
    const int32_t fadeInEnd = o->ple_StartZeit + o->ple_AltFadeIn;
    const int32_t fadeOutStart = o->ple_AltEnd - o->ple_AltFadeOut;
    // The mark appears only where the source anchor lies within 20 positions of the fade's inner
    // end: with the fade-in ending at 1000, an anchor at 1015 is marked and one at 1021 is not.
    if (Visible(pv, inOffset) && std::abs(inOffset - fadeInEnd) <= 20) {
        const int32_t x = X(pv, inOffset);
        // Every second row for the fade-in, against strokes of 4 rows with gaps of 4 for the
        // fade-out, so the two can be told apart when they are close together.
        for (int32_t y = yL; y <= yB; y += 2) OrientedInvertRect(view.get(), RECT{x, y, x + 1, y + 1}, pi);
    }
    if (Visible(pv, outOffset) && std::abs(outOffset - fadeOutStart) <= 20) {
        const int32_t x = X(pv, outOffset);
        for (int32_t y = yL; y <= yB; y += 8)
            OrientedInvertRect(view.get(), RECT{x, y, x + 1, std::min(y + 4, yB + 1)}, pi);
    }
}

void DrawObjectFrame(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc, int32_t start,
                     int32_t drawnEnd, int32_t syncPosition, int32_t levelValue) {
    if (!track || !UsablePane(pv)) return;
    DcOrWindow view(pi, dc);
    ui::DC* d = view.get();
    if (!d) return;
    const DrawModeEntry* dm = ObjectPainterMode(pi);
    // Edges may lie a few pixels beyond the pane because X lets them; the clip keeps the
    // neighbouring area clean.
    PaneClip clip(d, pi, pv);
    // Only the halving mode lowers the top edge to the object's level; otherwise the frame fills
    // the pane.
    const int32_t top = (dm->dm_ObjectFlags & kDmHalve) ? Y(pv, levelValue) : pv->pv_Top;
    const int32_t bottom = PaneBottom(pv);
    const int32_t xs = X(pv, start), xe = X(pv, drawnEnd);
    PlayListEntry* next = NextObject(track, o);
    if (Visible(pv, start)) {
        // A left edge inside a crossfade is drawn thicker, in the skin's highlight colour, if the
        // mode asks for it.
        if ((o->ple_EditState & kOdLeftInCrossfade) && (dm->dm_ObjectFlags & kDmHighlightCrossfades))
            Line(d, pi, xs, bottom, xs, top, COLORREF(VipSkin.vs_HighlightColour), 2);
        else
            Line(d, pi, xs, bottom, xs, top, kObjectPainterWhite);
    }
    Line(d, pi, xs, top, xe, top, kObjectPainterWhite);
    // The right edge is left out where the next object covers it, except in views that let the end
    // be dragged and so need to show it.
    const bool overlapHidden = next && next->ple_StartZeit < o->ple_EndZeit &&
                               !(dm->dm_ObjectFlags & kDmOffsetRatioHandle) && !TrimView(pi, track);
    if (Visible(pv, drawnEnd) && !overlapHidden)
        Line(d, pi, xe, top, xe, bottom, (o->ple_EditState & kOdRedMark) ? kRed : kBlack);
    Line(d, pi, xe, bottom, xs, bottom, kBlack);
    // Shows the level that corresponds to the pane's zoom when it is below 1: 0.5 gives 0.5 *
    // 65536 - 32768 = 0, the middle row.
    if (pv->pv_Zoom > 0 && pv->pv_Zoom < 1) {
        const int32_t y = Y(pv, pv->pv_Zoom * 65536.0 - 32768);
        Line(d, pi, xs, y, xe, y, RGB(128, 128, 128));
    }
    // Position 0 means that no sync point is set, so one exactly at 0 is not drawn.
    if (syncPosition > 0 && Visible(pv, syncPosition) && !SuppressSync(pi)) {
        const int32_t x = X(pv, syncPosition);
        for (int32_t y = top; y <= bottom; y += 2) OrientedFillColumn(d, x, y, y, pi, kBlack);
    }
    if (TrimView(pi, track)) DrawObjectSourceLimits(pi, track, pv, o, d);
}

// Draws the level line and the straight fades. A second pass repeats only what concerns the
// object's end: the fade-out slope or joint and the red mark.
void DrawObjectFades(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc, PlayListEntry* o,
                     int32_t secondPass, int32_t rop) {
    if (!track || !UsablePane(pv)) return;
    DcOrWindow view(pi, dc);
    ui::DC* d = view.get();
    if (!d) return;
    PaneClip clip(d, pi, pv);
    const int32_t yL = ObjectHandleY(pi, track, pv, o), yB = PaneBottom(pv);
    const bool fades = (track->si_Flags & kTrkFadeHandles) != 0;
    // A fade with envelope points of its own gets no straight line here.
    const bool curvedIn = o->ple_Envelopes[0].oc_Count > 0, curvedOut = o->ple_Envelopes[1].oc_Count > 0;
    PlayListEntry* next = NextObject(track, o);
    const int32_t xs = X(pv, o->ple_StartZeit);
    const int32_t xfi = X(pv, o->ple_StartZeit + o->ple_AltFadeIn);
    const int32_t xfo = X(pv, o->ple_AltEnd - o->ple_AltFadeOut);
    const int32_t xe = X(pv, o->ple_AltEnd);
    if (!secondPass) Line(d, pi, xfi, yL, xfo, yL, kBlack, 1, rop);
    if (fades) {
        // In a wave view an object that meets the next one exactly shows a dotted column at the
        // joint in place of the fade-out slope.
        const bool joint = ObjectPainterIsWaveView(pi) && next && next->ple_StartZeit == o->ple_EndZeit;
        if (joint) {
            for (int32_t y = yL; y <= yB; y += 2) OrientedFillColumn(d, xe, y, y, pi, kPartnerColour);
        } else if (!curvedOut) {
            Line(d, pi, xfo, yL, xe, yB, kBlack, 1, rop);
        }
        if (!secondPass && !curvedIn) Line(d, pi, xfi, yL, xs, yB, kBlack, 1, rop);
    }
    if (o->ple_EditState & kOdRedMark) OrientedFillColumn(d, xe, yL, yB, pi, kRed);
    PlayListEntry* prev = PrevObject(o);
    // In a crossfade the previous object's fade-out is drawn again, since this object was painted
    // over it. The operation inverts the pen colour, so the black pen draws white.
    if (!secondPass && prev && (o->ple_Flags & kObjCrossfade) && o->ple_StartZeit < prev->ple_AltEnd && fades) {
        const int32_t pyL = ObjectHandleY(pi, track, pv, prev);
        Line(d, pi, X(pv, prev->ple_AltEnd - prev->ple_AltFadeOut), pyL, X(pv, prev->ple_AltEnd), yB, kBlack, 1,
             R2_NOTCOPYPEN);
    }
}

namespace {

// Step 1: the context for the object's painters and its greyed source span.
void PrepareObjectContext(ObjectDrawContext* ctx, const DrawModeEntry* dm, ProjektInfo* pi, SampleInfo* track,
                          int32_t index, PlayListEntry* o, PaneView* pv) {
    // -1 in both fields means that nothing is greyed. Setting it for every object matters because
    // one context is passed on from object to object.
    ctx->odc_GreyStart = ctx->odc_GreyEnd = -1;
    ctx->odc_Object = o;
    ctx->odc_Projekt = pi;
    ctx->odc_Track = track;
    ctx->odc_TrackPane = pv;
    ctx->odc_Index = index;
    ctx->odc_LoopPass = 0;
    bool grey;
    const bool objectMuted = (o->ple_EditState & kOdMuted) != 0;
    // In this display mode a greyed or muted track, an object with both channels muted and a muted
    // object all count. In the others the track must be both muted and inactive.
    if (dm->dm_DisplayFlags & kDdGrayMuted)
        grey = (track->si_Flags & kTrkGreyed) || ((track->si_Flags & kTrkMuted) && !(track->si_Flags & kTrkMuteKept)) ||
               ((o->ple_Flags & kObjMuteLeft) && (o->ple_Flags & kObjMuteRight)) || objectMuted;
    else
        grey = (track->si_Flags & kTrkMuted) && (track->si_Flags & kTrkInactive);
    // A stretch of 0 or less counts as 1. The span is in stretched source positions: a source
    // start of 1000 with a stretch of 2 greys from 2000.
    const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
    if (grey) {
        ctx->odc_GreyStart = int32_t(o->ple_SourceStart * stretch);
        ctx->odc_GreyEnd = int32_t(o->ple_SourceEnd * stretch);
    }
}

// Step 2: with equal slots the visible range counts objects and the object is drawn over
// its slot, through a pane view that maps it there. False: the slot is not shown.
bool SlotPane(const PaneView* pv, int32_t index, const PlayListEntry* o, PaneView* slotPane) {
    const int32_t slots = pv->pv_VisibleEnd - pv->pv_VisibleStart;
    // An object without length is refused, since its slot would get an empty visible range.
    if (index < pv->pv_VisibleStart || index >= pv->pv_VisibleEnd || o->ple_EndZeit <= o->ple_StartZeit) return false;
    const int32_t slotWidth = pv->pv_Width / std::max(1, slots);
    *slotPane = *pv;
    // With objects 2 to 6 visible in 400 pixels a slot is 100 wide, and the object with index 3
    // begins 100 pixels from the left. Any remainder of the division stays free at the right.
    slotPane->pv_Left = pv->pv_Left + (index - pv->pv_VisibleStart) * slotWidth;
    slotPane->pv_Width = std::max(1, slotWidth);
    // The visible range becomes exactly the object, so the later steps stretch it over its slot
    // without knowing about slots.
    slotPane->pv_VisibleStart = o->ple_StartZeit;
    slotPane->pv_VisibleEnd = o->ple_EndZeit;
    return true;
}

// What the waveform step and the later steps share.
struct ObjectRows {
    int32_t or_Level;   // K: the object's level row value
    int32_t or_Top;     // the waveform rectangle
    int32_t or_Bottom;
    int32_t or_PaneBottom;
};

// Turns the object's volume into the rows that the waveform, frame and label steps share, so that
// they agree on the level.
ObjectRows RowsOfObject(const PlayListEntry* o, const SampleInfo* track, const PaneView* pv, uint32_t of) {
    ObjectRows r{};
    const bool showLevels = (track->si_Flags & kTrkObjectLevels) != 0;
    const bool midiSource = o->ple_SI && (o->ple_SI->si_Format & 0xF) == kSdkMidi;
    // Tracks without object levels and MIDI sources are drawn at full level.
    r.or_Level = (showLevels && !midiSource) ? o->ple_Volume - 32768 : 32767;
    r.or_PaneBottom = PaneBottom(pv);
    // Here the waveform stands on the bottom row and reaches up to the level. In the other branch
    // it lies around the middle: as many rows stay free below as above, so with rows 0 to 99 and a
    // top at 20 the bottom is 79.
    if ((of & kDmHalve) || pv->pv_UpperValue >= 32768) {
        r.or_Top = Y(pv, r.or_Level);
        r.or_Bottom = r.or_PaneBottom;
    } else {
        r.or_Top = Y(pv, r.or_Level / 2 + 16384);
        r.or_Bottom = r.or_PaneBottom - (r.or_Top - pv->pv_Top);
    }
    return r;
}

// Step 5: the source's waveform inside the object, a loop's passes marked at their starts.
void DrawObjectWaveformStep(ProjektInfo* pi, PlayListEntry* o, PlayListEntry* next, ProjektInfo* display, ui::DC* d,
                            PaneView* pv, ObjectDrawContext* ctx, const ObjectRows& rows, int32_t drawnEnd,
                            int32_t waveColour, int32_t backColour) {
    // Fewer than 5 rows are not worth a waveform.
    if (!o->ple_SI || rows.or_Bottom - rows.or_Top <= 3) return;
    const int32_t K = rows.or_Level;
    int32_t from = o->ple_StartZeit, to = drawnEnd;
    PlayListEntry* prev = PrevObject(o);
    // The waveform is left out where objects cross over. With the previous object ending at 1200
    // and this one starting at 1000, painting begins at 1200; on the right it stops at the next
    // object's start.
    if ((o->ple_EditState & kOdLeftInCrossfade) && prev) from = std::max(prev->ple_AltEnd, o->ple_StartZeit);
    if ((o->ple_EditState & kOdRightInCrossfade) && next)
        to = std::max(o->ple_StartZeit, std::min(o->ple_AltEnd, next->ple_StartZeit));
    // A private copy describes the object's part of the pane to the waveform painter; the track's
    // own pane view must not change.
    PaneView opv = *pv;
    opv.pv_Left = X(pv, from);
    opv.pv_Width = X(pv, to) - opv.pv_Left;
    opv.pv_Top = rows.or_Top;
    opv.pv_Height = rows.or_Bottom - rows.or_Top + 1;
    const double vpp = double(pv->pv_VisibleEnd - pv->pv_VisibleStart) / pv->pv_Width;
    const int32_t hiddenLeft = std::max(0, pv->pv_VisibleStart - from);
    // From here on the visible range is in source positions. A source start of 500, an object at
    // 1000 and a view beginning at 1300 give 500 + 300 = 800.
    opv.pv_VisibleStart = o->ple_SourceStart + (from - o->ple_StartZeit) + hiddenLeft;
    opv.pv_VisibleEnd = opv.pv_VisibleStart + int32_t(opv.pv_Width * vpp);
    ctx->odc_ValuesPerPixel = vpp;
    ctx->odc_SourceStart = o->ple_SourceStart;
    const double span = double(pv->pv_UpperValue) - pv->pv_LowerValue;
    // A volume of 0 counts as 1 because the scale divides by it.
    const double level = o->ple_Volume > 0 ? o->ple_Volume : 1;
    float scale = float(span / level);
    const double largest = o->ple_SI->si_MaxValue > 0 ? o->ple_SI->si_MaxValue : 32767;
    opv.pv_LowerValue = 0;
    // The zoom lowers the top value, so a zoom of 2 makes the waveform twice as high.
    opv.pv_UpperValue = float(largest / (pv->pv_Zoom > 0 ? pv->pv_Zoom : 1));
    // When the level exceeds the pane's range, the factor goes into the value range and the scale
    // stays 1; the pane's zoom has no part in it then.
    if (K > pv->pv_UpperValue) {
        scale = 1.0f;
        opv.pv_UpperValue = float(largest * span / level);
    }
    // Parts without width are skipped here, which lets the callers compute clipped widths without
    // testing them.
    auto paint = [&](PaneView* part) {
        if (part->pv_Width <= 0) return;
        DrawObjectWaveform(display ? display : pi, o->ple_SI, part, waveColour, backColour, scale, d, ctx);
    };
    ctx->odc_LoopOffset = 0;
    // An empty or reversed loop is drawn as a plain object. This also guarantees a positive length
    // for the step of the loop below.
    const bool loops = (o->ple_Flags & kObjLoop) && o->ple_LoopStart < o->ple_LoopEnd;
    if (!loops) {
        paint(&opv);
        return;
    }
    // The first pass begins at the source start, not at the loop start: a source start of 100, a
    // loop end of 500 and an object at 1000 put the first jump at 1400. Later ones follow by the
    // loop length.
    const int32_t firstEnd = o->ple_StartZeit + (o->ple_LoopEnd - o->ple_SourceStart);
    const int32_t loopLength = o->ple_LoopEnd - o->ple_LoopStart;
    PaneView part = opv;
    part.pv_Width = std::min(X(pv, firstEnd), opv.pv_Left + opv.pv_Width) - opv.pv_Left;
    paint(&part);
    int32_t lastBoundary = part.pv_Left + part.pv_Width;
    // Counted in 64 bits, as the last step may go beyond the largest 32-bit position.
    for (int64_t at = firstEnd; at < to; at += loopLength) {
        const int32_t x0 = X(pv, int32_t(at));
        const int32_t x1 =
            std::min<int32_t>(X(pv, int32_t(std::min<int64_t>(at + loopLength, to))), opv.pv_Left + opv.pv_Width);
        // Added for every pass, painted or not, so the offset given to the painter matches the
        // pass.
        ctx->odc_LoopOffset += loopLength;
        ctx->odc_LoopPass = 1;
        // Jump marks need more than 2 pixels between them; denser ones would run together into a
        // solid block. The first is drawn in any case.
        if (x0 - lastBoundary > 2 || at == firstEnd) {
            OrientedInvertRect(d, RECT{x0, rows.or_Top, x0 + 1, rows.or_Bottom + 1}, pi);
            lastBoundary = x0;
        }
        // A pass of 4 pixels or less shows only its mark. Wider ones begin a pixel to the right,
        // so the waveform does not paint over the mark.
        if (x1 - x0 > 4) {
            part.pv_Left = x0 + 1;
            part.pv_Width = x1 - x0 - 1;
            part.pv_VisibleStart = o->ple_LoopStart;
            part.pv_VisibleEnd = o->ple_LoopStart + int32_t(part.pv_Width * ctx->odc_ValuesPerPixel);
            paint(&part);
        }
        if (loopLength <= 0) break;
    }
}

// The short property tags of an object ("Gain ", "MuL ", ...).
void AppendPropertyTags(const PlayListEntry* o, char* line, int32_t size) {
    const bool resample = (o->ple_Flags2 & kPle2FreeValues) != 0;
    if (o->ple_Stretch != 1.0f && o->ple_Stretch > 0) Append(line, size, resample ? "Resample " : "Stretching ");
    if (o->ple_Level2 != 65535 && o->ple_Level2 > 0) Append(line, size, "Gain ");
    svc::effectsui::AppendEffectTags(o, line, size);
    if (o->ple_Flags & kObjMuteLeft) Append(line, size, "MuL ");
    if (o->ple_Flags & kObjMuteRight) Append(line, size, "MuR ");
    if (o->ple_Flags & kObjSwapped) Append(line, size, "R-L ");
    if (o->ple_FilterGraph && !(o->ple_Flags2 & kPle2GraphBypassed)) Append(line, size, "DirX ");
    if (o->ple_Flags & kObjInvertLeft) Append(line, size, "InL ");
    if (o->ple_Flags & kObjInvertRight) Append(line, size, "InR ");
    if (o->ple_Flags & kObjNoFx) Append(line, size, "NoFX ");
}

// Step 7: the red mark, the name, project, group and property labels after the fade-in.
void DrawObjectLabels(ProjektInfo* pi, PlayListEntry* o, ui::DC* d, PaneView* pv, const DrawModeEntry* dm,
                      const ObjectRows& rows, int32_t xd, int32_t drawLabels) {
    const uint32_t of = dm->dm_ObjectFlags;
    const int32_t hw = dm->dm_HandleWidth;
    const int32_t fh = FontHeight(d);
    const int32_t xFadeInEnd = X(pv, o->ple_StartZeit + o->ple_AltFadeIn);
    // Labels begin behind the fade-in and a handle's width, so they do not cover the fade-in
    // handle.
    int32_t lx = X(pv, o->ple_StartZeit + o->ple_AltFadeIn + 1) + hw;
    int32_t room = xd - xFadeInEnd - 6 - hw;
    // In the halving mode the labels stand at the top of the pane, otherwise on its bottom row of
    // text.
    const int32_t labelY = (of & kDmHalve) ? pv->pv_Top : rows.or_PaneBottom - fh;
    const int32_t extent = IsVerticalDisplay(pi) ? pv->pv_Width : pv->pv_Height;
    PaneClip clip(d, pi, pv);
    // The red mark needs its own room and is drawn at the right end of the visible part, whether
    // labels are wanted or not.
    if ((o->ple_EditState & kOdRedMark) && xd - xFadeInEnd > 10 && room > 12) {
        const int32_t rx = std::min(xd, pv->pv_Left + pv->pv_Width) - 13, ry = pv->pv_Top + 1;
        DrawFilledRect(pi, d, RECT{rx, ry, rx + 12, ry + 12}, kObjectPainterWhite);
        OwnedPen pen(SolidPen(kBlack));
        OwnedBrush brush(ui::CreateSolidBrush(kRed));
        SelectedInto<HPEN> usePen(d, pen);
        SelectedInto<HBRUSH> useBrush(d, brush);
        ui::Ellipse(d, rx + 2, ry + 2, rx + 10, ry + 10);
    }
    if (!drawLabels || extent <= 10) return;
    // Each label moves the start to the right and takes its width from the room left. The order of
    // the calls is therefore the priority: once the room is used up, later labels are dropped.
    auto label = [&](const char* text, COLORREF back, int32_t y) {
        if (room <= 0 || !text[0]) return;
        const int32_t w = DrawOutlinedText(pi, d, lx, y, text, room, kBlack, kOtOpaque | kOtSwapSinglePass, back);
        lx += w;
        room -= w;
    };
    char text[300];
    if ((of & kDmObjectName) && o->ple_Name[0] && extent >= fh) {
        std::snprintf(text, sizeof text, " %s ", o->ple_Name);
        label(text, kNameBack, labelY);
    }
    if ((of & kDmProjectName) && o->ple_PI) {
        const char* title = GetProjektFileTitle(o->ple_PI);
        std::snprintf(text, sizeof text, " %s ", title ? title : "");
        label(text, kNameBack, labelY);
    }
    char line[256] = "";
    if (!(of & kDmNoProperties)) AppendPropertyTags(o, line, sizeof line);
    if ((of & kDmGroupNumber) && o->ple_Group) {
        // A pane with enough extent has a second row for the group number; in a lower one the
        // number joins the property tags.
        if (extent > 30) {
            std::snprintf(text, sizeof text, " %s%d ", LoadResString(1117, "Group"), int(o->ple_Group));
            const int32_t gy = (of & kDmHalve) ? pv->pv_Top + fh : pv->pv_Top;
            const int32_t saved = lx;
            // The text is shortened until it fits: for group 12 the word with the number, then
            // G12, then 12.
            if (MeasureText(d, text, 0).cx > room) std::snprintf(text, sizeof text, "G%d", int(o->ple_Group));
            if (MeasureText(d, text, 0).cx > room) std::snprintf(text, sizeof text, "%d", int(o->ple_Group));
            label(text, kPropertyBack, gy);
            room += lx - saved;  // the top row does not take room from the label row
            lx = saved;
        } else {
            std::snprintf(text, sizeof text, "G%d ", int(o->ple_Group));
            Append(line, sizeof line, text);
        }
    }
    if (line[0]) label(line, kPropertyBack, labelY);
    if (!(of & kDmNoProperties) && (o->ple_Flags & kObjLoop)) label(" Loop ", kPropertyBack, labelY);
}

// Step 9: fades, and the handles of a selected and the mark of a locked object.
void DrawObjectHandleStep(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* d) {
    // The fades come first because the handles invert whatever is below them; a later fade line
    // would spoil the picture that a second inversion should restore.
    DrawObjectFades(pi, track, pv, d, o, 0, R2_COPYPEN);
    if (o->ple_Flags & kObjSelected) {
        DrawObjectHandles(pi, track, pv, o, d);
        // Records what is now on the screen. UpdateObjectSelectionDisplay relies on it: with a
        // wrong flag its inversion would draw handles where it should remove them.
        o->ple_Flags |= kObjSelectedDrawn;
    }
    if (o->ple_Flags & kObjLocked) {
        DrawObjectLockMark(pi, track, pv, o, d);
        o->ple_Flags |= kObjLockedDrawn;
    }
}

}  // namespace

// Paints one object and returns its flags, which include the drawn bits set on the way; a null
// object gives 0. next must be the following object of the track or null, as it limits the drawn
// end.
uint32_t DrawObject(ProjektInfo* pi, SampleInfo* track, int32_t index, PlayListEntry* o, PlayListEntry* next,
                    ProjektInfo* display, ui::DC* dc, PaneView* pv, ObjectDrawContext* ctx, int32_t drawHandles,
                    int32_t drawLabels) {
    if (!pi || !track || !o || !UsablePane(pv)) return o ? o->ple_Flags : 0;
    DcOrWindow view(pi, dc);
    ui::DC* d = view.get();
    if (!d) return o->ple_Flags;
    ObjectDrawContext local{};
    // Callers that do not need the context may pass null; the steps below can then use it without
    // asking.
    if (!ctx) ctx = &local;
    const DrawModeEntry* dm = ObjectPainterMode(pi);
    const uint32_t of = dm->dm_ObjectFlags;
    // 1. greying
    PrepareObjectContext(ctx, dm, pi, track, index, o, pv);
    // 2. horizontal extent
    PaneView slotPane;
    // From here on the slot replaces the pane, so all further steps draw within it.
    if (of & kDmSlots) {
        if (!SlotPane(pv, index, o, &slotPane)) return o->ple_Flags;
        pv = &slotPane;
    }
    // In the trim view an object with hidden parts shown is not skipped, even when its own span is
    // out of view.
    const bool hiddenShown = TrimView(pi, track) && (o->ple_EditState & (kOdShowHiddenLeft | kOdShowHiddenRight));
    if ((o->ple_EndZeit < pv->pv_VisibleStart || o->ple_StartZeit > pv->pv_VisibleEnd) && !hiddenShown)
        return o->ple_Flags;
    // 3. colours
    const int32_t waveColour = (of & kDmDrawSamples) ? int32_t(o->ple_WaveColor) : -1;
    // -1 stands for no colour of the object's own.
    const int32_t backColour = ((of & kDmBackground) && !(of & kDmTransparent)) ? int32_t(o->ple_BackColor) : -1;
    // 4. drawn end
    const int32_t drawnEnd = DrawnEnd(o, next);
    // 5. waveform
    const ObjectRows rows = RowsOfObject(o, track, pv, of);
    const int32_t xd = X(pv, drawnEnd);
    DrawObjectWaveformStep(pi, o, next, display, d, pv, ctx, rows, drawnEnd, waveColour, backColour);
    // 6. frame
    if (!(of & kDmNoFrames))
        DrawObjectFrame(pi, track, pv, o, d, o->ple_StartZeit, drawnEnd, o->ple_HotSpot, rows.or_Level);
    // 7. labels
    DrawObjectLabels(pi, o, d, pv, dm, rows, xd, drawLabels);
    // 8. lock button
    if ((of & kDmLockButton) && pv->pv_Height > 4) DrawObjectLockButton(pi, track, pv, o, d, 0);
    // 9. handles
    if (drawHandles) DrawObjectHandleStep(pi, track, pv, o, d);
    return o->ple_Flags;
}

// Repaints the objects, grid and crossfade marks of one track in a pane and notes the pane as
// drawn. In a pane of 3 rows or fewer the objects are left out and only the rest is done.
void DrawTrackObjects(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc, uint32_t gridFlags,
                      int32_t drawHandles, int32_t drawLabels, ObjectDrawContext* ctx) {
    if (!pi || !track || !pv) return;
    // Crossfades first: the handle rectangles are placed by the effective fades.
    if (pv->pv_Height > 3) UpdateTrackCrossfades(pi, track);
    UpdateObjectRects(pi);
    if (pv->pv_Height > 3) {
        // No display copy of the project: the painter draws an object's source as a wave
        // view without grid, range or envelopes whenever it is given an object context.
        AutoScaleObjectTrack(pi, track, pv);
        // The index counts every object, also those out of view, because the slot modes place
        // objects by it.
        int32_t index = 0;
        for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n), ++index) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            ListNode* nn = ListNext(n);
            DrawObject(pi, track, index, o, nn ? FromNode<PlayListEntry>(nn) : nullptr, nullptr, dc, pv, ctx,
                       drawHandles, drawLabels);
        }
    }
    // The grid comes after the objects and so lies over them.
    DrawPaneGrid(pi, pv, dc, gridFlags);
    // A repaint while the crossfade editor runs keeps its marks.
    InvertTrackCrossfadeMarks(pi, track, pv, dc);
    MarkPaneViewDrawn(pv);
}

// Inverts a column over the full pane height for each crossfade edge. A second call takes the
// marks away, so calls must come in pairs around a change of the edges, the zoom or the scroll
// position.
void InvertTrackCrossfadeMarks(ProjektInfo* pi, SampleInfo* track, PaneView* pv, ui::DC* dc) {
    if (!pi || !track || !UsablePane(pv)) return;
    DcOrWindow view(pi, dc);
    if (!view.get()) return;
    const int32_t left = pv->pv_Left, right = pv->pv_Left + pv->pv_Width;
    auto mark = [&](int32_t x) {
        // Here the pixel is not held near the pane as in X; a mark outside is dropped.
        if (x >= left && x < right) OrientedInvertRect(view.get(), RECT{x, pv->pv_Top, x + 1, pv->pv_Top + pv->pv_Height}, pi);
    };
    for (ListNode* n = ListFirst(&track->si_PlayList); n; n = ListNext(n)) {
        const PlayListEntry* o = FromNode<PlayListEntry>(n);
        const uint32_t e = CrossfadeEdges(o);
        // The fade-out mark is the object's last column, so a crossfade of no length keeps both.
        if ((e & kEdgeFadeIn) && Visible(pv, o->ple_StartZeit)) mark(SamplePosToPixelUnclamped(pv, o->ple_StartZeit));
        if ((e & kEdgeFadeOut) && Visible(pv, o->ple_EndZeit)) mark(SamplePosToPixelUnclamped(pv, o->ple_EndZeit) - 1);
    }
}

// Toggles the marks of all tracks directly in the window, for virtual projects only.
void InvertCrossfadeMarks(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    // The handle pane count caps the number, so the pane views of a track are not indexed beyond
    // it.
    const int32_t panes = std::min(PaneCount(pi), kHandlePanes);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (int32_t p = 0; p < panes; ++p)
            if (IsTrackInPane(pi, si, p)) InvertTrackCrossfadeMarks(pi, si, &si->si_Panes[p], nullptr);
    }
}

bool HitObjectLockButton(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, PaneView* pv, int32_t x, int32_t y,
                         int32_t pane) {
    if (!o || !track || pane < 0 || pane >= kHandlePanes) return false;
    // A locked object's lock can have a rectangle in other modes as well, but it reacts to the
    // mouse only where the mode offers the button.
    if (!(ObjectPainterMode(pi)->dm_ObjectFlags & kDmLockButton)) return false;
    if (EffectiveMouseMode(nullptr) & 0x80) return false;
    (void)pv;
    const HandleRect& r = HandleRectsOf(o)->hr_Rects[kHandleLockButton][pane];
    // The edges belong to the button, as the rectangle stores its last pixels.
    return HandleExists(r) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// Brings the screen in line with the selected and locked flags by touching only objects whose
// drawn flags differ. Calling it again without a change draws nothing.
void UpdateObjectSelectionDisplay(ProjektInfo* pi) {
    if (!pi) return;
    NoteObjectSelection(pi);
    const bool background = (ObjectPainterMode(pi)->dm_ObjectFlags & kDmBackground) != 0;
    bool marked = false;
    const int32_t panes = PaneCount(pi);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            const bool sel = (o->ple_Flags & kObjSelected) != 0, selDrawn = (o->ple_Flags & kObjSelectedDrawn) != 0;
            const bool lock = (o->ple_Flags & kObjLocked) != 0, lockDrawn = (o->ple_Flags & kObjLockedDrawn) != 0;
            if (sel == selDrawn && lock == lockDrawn) continue;
            // The drawn flags are brought up to date before any pane is drawn, also for an object
            // that is not in view: it has nothing to invert and will be painted rightly when it
            // scrolls in.
            o->ple_Flags = (o->ple_Flags & ~(kObjSelectedDrawn | kObjLockedDrawn)) | (sel ? uint32_t(kObjSelectedDrawn) : 0u) |
                           (lock ? uint32_t(kObjLockedDrawn) : 0u);
            for (int32_t p = 0; p < panes; ++p) {
                PaneView* pv = &si->si_Panes[p];
                if (!UsablePane(pv) || o->ple_EndZeit < pv->pv_VisibleStart || o->ple_StartZeit > pv->pv_VisibleEnd)
                    continue;
                // Where objects have a coloured background, inverting handles is not enough; the
                // track is marked and redrawn once at the end, however many objects changed.
                if (background) {
                    si->si_RedrawMark = 1;
                    marked = true;
                    continue;
                }
                // One inversion either draws or erases, depending on what was there; the
                // comparison above ensures that it is the right one.
                if (sel != selDrawn) DrawObjectHandles(pi, si, pv, o, nullptr);
                if (lock != lockDrawn) DrawObjectLockMark(pi, si, pv, o, nullptr);
            }
        }
    }
    if (marked) {
        DrawObjectMarks(pi, 1);
    }
}

void DrawObjectShapeXor(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, int32_t rop, ui::DC* dc) {
    if (!track || !o) return;
    (void)rop;  // the outline is inverted pixel by pixel, which any XOR-like operation amounts to
    // The shape with its effective end and fades, as the track is painted. It must be called again
    // before these values change in order to erase the outline.
    InvertOutline(pi, track, pv, o, dc, o->ple_AltEnd, o->ple_AltFadeIn, o->ple_AltFadeOut);
}

// Uses the nominal end and fades, so the outline also shows the part that a following object cuts
// off.
void DrawObjectOutlineXor(ProjektInfo* pi, SampleInfo* track, PaneView* pv, PlayListEntry* o, ui::DC* dc) {
    if (!track || !o) return;
    InvertOutline(pi, track, pv, o, dc, o->ple_EndZeit, o->ple_FadeIn, o->ple_FadeOut);
}

// Compares addresses only; the fields of the object searched for are not read. Null when it is in
// no track of the project.
SampleInfo* FindTrackOfObject(ProjektInfo* pi, const PlayListEntry* ple) {
    if (!pi || !ple) return nullptr;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n) == ple) return si;
    }
    return nullptr;
}

// Finds the object that owns the given block. track and trackIndex may be null; they are written
// only on success, so the caller's values survive a failed search. The index counts the tracks
// from 0 in list order.
PlayListEntry* FindObjectByLink(ProjektInfo* pi, const void* link, SampleInfo** track, int32_t* trackIndex) {
    if (!pi || !link) return nullptr;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index) {
        SampleInfo* si = FromNode<SampleInfo>(t);
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (o->ple_OwnedBlock == link) {
                if (track) *track = si;
                if (trackIndex) *trackIndex = index;
                return o;
            }
        }
    }
    return nullptr;
}

// Walks every project of the global list and each of its tracks, so the cost grows with all open
// objects; FindTrackOfObject is cheaper where the project is known.
ProjektInfo* FindProjectOfObject(const PlayListEntry* ple) {
    if (!Global || !ple) return nullptr;
    for (ListNode* p = ListFirst(&Global->sb_PLProjektList); p; p = ListNext(p)) {
        ProjektInfo* pi = FromNode<ProjektInfo>(p);
        if (FindTrackOfObject(pi, ple)) return pi;
    }
    return nullptr;
}
