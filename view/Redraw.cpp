/*
 * Paints the track view of a project, from the whole window down to one track in one pane.
 * RedrawProjectWindow walks the panes and their shown tracks, and DrawTrackInPane builds each
 * track in a memory bitmap, adds the marks on top and copies it to the window. The selection,
 * cursor, drag lines and ruler flags are drawn by inverting pixels, so drawing the same mark again
 * removes it and callers must keep such calls paired. Most functions accept a device context or
 * borrow one from the view through ViewDC, and give up quietly when there is none.
 */
#include "view/Redraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "controls/DIB.h"
#include "controls/services/EditUiService.h"
#include "controls/services/EnvelopeUiService.h"
#include "controls/services/SkinService.h"
#include "controls/services/VideoUiService.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/ui/Window.h"
#include "project/ObjectValues.h"
#include "view/DrawModes.h"
#include "view/EnvelopePainter.h"
#include "view/GdiOwners.h"
#include "view/MarkedRange.h"
#include "view/PaneTimeDisplays.h"
#include "view/Rulers.h"
#include "view/TitleDisplay.h"
#include "view/TrackHeader.h"
#include "view/TrackPainter.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"

namespace {

// While this state bit is set, RedrawProjectWindow returns 0 without drawing.
constexpr uint32_t kPsRedrawSuppressed = 0x400;

// A VIP project with this state bit is shown like a wave: it has no track headers, its selection
// covers each track, and its vertical scroll bar follows sample values.
bool RedrawIsWaveView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }

// Returns the zero-based place in the track list, or -1 for a track that is not in it. The
// const_cast only serves the list call; nothing is changed.
int32_t IndexOfTrack(const ProjektInfo* pi, const SampleInfo* si) {
    int32_t i = 0;
    for (ListNode* t = ListFirst(const_cast<ListHeader*>(&pi->pi_Tracks)); t; t = ListNext(t), ++i)
        if (FromNode<SampleInfo>(t) == si) return i;
    return -1;
}

HWND ViewHandle(ProjektInfo* pi) {
    CKor4View* v = ViewOfProjekt(pi);
    return v ? v->Handle() : nullptr;
}

// A DC of the view for the length of a call, unless one is given.
class ViewDC {
public:
    // hwnd_ is set only when the context is fetched here. The destructor relies on that: a context
    // supplied by the caller is not released.
    ViewDC(ProjektInfo* pi, ui::DC* dc) : dc_(dc) {
        if (!dc_ && (hwnd_ = ViewHandle(pi)) != nullptr) dc_ = ui::GetDC(hwnd_);
    }
    ~ViewDC() {
        if (hwnd_ && dc_) ui::ReleaseDC(hwnd_, dc_);
    }
    // A copy would release the same context twice.
    ViewDC(const ViewDC&) = delete;
    ViewDC& operator=(const ViewDC&) = delete;
    ui::DC* get() const { return dc_; }

private:
    ui::DC* dc_;
    HWND hwnd_ = nullptr;
};

// Both ends count as visible, so a cursor standing exactly on the right edge is drawn.
bool RedrawVisible(const PaneView* pv, int32_t position) {
    return position >= pv->pv_VisibleStart && position <= pv->pv_VisibleEnd;
}

int32_t PixelOf(const PaneView* pv, int32_t position) {
    // An empty visible span gives no scale to convert with, so the left edge stands in.
    if (pv->pv_VisibleEnd <= pv->pv_VisibleStart) return pv->pv_Left;
    return SamplePosToPixel(pv, position);
}

int32_t ValuePixel(const PaneView* pv, int32_t value) {
    // Equal limits would leave no value scale to work with. Otherwise the result is held within
    // the pane, so marks do not run into neighbouring tracks.
    if (pv->pv_UpperValue == pv->pv_LowerValue) return pv->pv_Top;
    return std::clamp(ValueToPixel(pv, value), pv->pv_Top, pv->pv_Top + pv->pv_Height);
}

bool TrackSelected(const MarkedRange* r, int32_t track) {
    // A negative channel means that no track is selected. The two channels may come in either
    // order.
    if (r->ri_StartChannel < 0 || r->ri_EndChannel < 0) return false;
    return track >= std::min(r->ri_StartChannel, r->ri_EndChannel) && track <= std::max(r->ri_StartChannel, r->ri_EndChannel);
}

// The inverted block of a range that is not a cursor (empty when none).
RECT BlockOf(ProjektInfo* pi, int32_t track, const PaneView* pv, const MarkedRange* r) {
    // A range dragged from right to left has its ends reversed, so they are sorted first.
    const int32_t a = std::min(r->ri_Left, r->ri_Right), b = std::max(r->ri_Left, r->ri_Right);
    if (r->ri_Left < 0 || a == b || pv->pv_Width < 3 || pv->pv_Height < 3) return RECT{0, 0, 0, 0};
    if ((a < pv->pv_VisibleStart && b < pv->pv_VisibleStart) || (a > pv->pv_VisibleEnd && b > pv->pv_VisibleEnd))
        return RECT{0, 0, 0, 0};
    // A wave view marks each of its tracks. An arrangement shows the block only on tracks within
    // the selected channels.
    if (!(pi->pi_Kind == kProjektWave || RedrawIsWaveView(pi) || TrackSelected(r, track))) return RECT{0, 0, 0, 0};
    const int32_t hi = std::max(r->ri_Top, r->ri_Bottom), lo = std::min(r->ri_Top, r->ri_Bottom);
    // The higher value is the upper edge. One is added to the right and bottom because a RECT
    // excludes them; DrawRangeMark subtracts it again for InvertBlock, which takes inclusive
    // corners.
    return RECT{PixelOf(pv, a), ValuePixel(pv, hi), PixelOf(pv, b) + 1, ValuePixel(pv, lo) + 1};
}

// Using the same x for both corners inverts a line one pixel wide. The extra argument lengthens it
// at the bottom.
void InvertColumn(ProjektInfo* pi, const PaneView* pv, int32_t position, int32_t extra, ui::DC* dc) {
    if (!RedrawVisible(pv, position)) return;
    const int32_t x = PixelOf(pv, position);
    InvertBlock(pi, x, pv->pv_Top, x, pv->pv_Top + pv->pv_Height - 1 + extra, dc);
}

void FillPlain(ui::DC* dc, const RECT& r, COLORREF c) {
    // The owner object frees the brush when the function returns.
    OwnedBrush b(ui::CreateSolidBrush(c));
    ui::FillRect(dc, &r, b);
}

}  // namespace

// Despite its name, this gives the colour behind the waveform: the wave background for a null
// project or a wave view, otherwise one of two arrangement colours depending on the transparency
// option.
COLORREF GetWaveformColor(const ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektVip || RedrawIsWaveView(pi)) return ViewColours.cs_WaveBackground;
    return (DrawModeOf(pi)->dm_ObjectFlags & kDmTransparent) ? ViewColours.cs_ArrangementTransparent
                                                             : ViewColours.cs_ArrangementTop;
}

// The shown tracks run from a up to but not including b. An unknown track has index -1 and falls
// below that span.
bool IsTrackInPane(const ProjektInfo* pi, const SampleInfo* si, int32_t pane) {
    if (!pi || !si || pane < 0 || pane > 2) return false;
    int32_t a = 0, b = 0;
    ShownTracks(pi, pane, &a, &b);
    const int32_t i = IndexOfTrack(pi, si);
    return i >= a && i < b;
}

// Returns 1 when a mark was drawn, 0 when there was nothing to draw, and 3 when the pane is too
// small. Because the mark is an inversion, a second call with the same range and view takes it
// away.
int32_t DrawRangeMark(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* r, ui::DC* dc) {
    if (!pi || !pv || !r || r->ri_Left < 0) return 0;
    if (pv->pv_Width < 3 || pv->pv_Height < 3) return 3;
    const int32_t a = std::min(r->ri_Left, r->ri_Right), b = std::max(r->ri_Left, r->ri_Right);
    if ((a < pv->pv_VisibleStart && b < pv->pv_VisibleStart) || (a > pv->pv_VisibleEnd && b > pv->pv_VisibleEnd)) return 0;
    if (RangeMarksHidden()) return 0;
    ViewDC view(pi, dc);
    if (!view.get()) return 0;
    // A range with equal ends is a cursor: one line over the pane's height, whatever tracks are
    // selected.
    if (a == b) {
        if (!RedrawVisible(pv, a)) return 0;
        InvertColumn(pi, pv, a, 0, view.get());
        return 1;
    }
    const RECT block = BlockOf(pi, track, pv, r);
    if (block.right > block.left) {
        InvertBlock(pi, block.left, block.top, block.right - 1, block.bottom - 1, view.get());
        return 1;
    }
    // In a VIP project without a block on this track, just the two range borders are inverted.
    // InvertColumn skips a border outside the visible span.
    if (pi->pi_Kind == kProjektVip) {
        InvertColumn(pi, pv, r->ri_Left, 0, view.get());
        InvertColumn(pi, pv, r->ri_Right, 0, view.get());
        return 1;
    }
    return 0;
}

// Replaces the old mark o by the new mark n. Either may be null, which leaves a plain removal or a
// plain drawing.
void DrawRangeMarkChange(ProjektInfo* pi, int32_t track, PaneView* pv, const MarkedRange* o, const MarkedRange* n,
                         ui::DC* dc) {
    if (!pi || !pv) return;
    if (o && n) {
        const RECT ro = BlockOf(pi, track, pv, o), rn = BlockOf(pi, track, pv, n);
        // When both ranges have a block, the two rectangles go to InvertRangeChange together. This
        // path bypasses DrawRangeMark, so it has to check for hidden marks itself.
        if (ro.right > ro.left && rn.right > rn.left) {
            if (RangeMarksHidden()) return;
            InvertRangeChange(pi, ro, rn, dc ? dc : nullptr);
            return;
        }
        // The old mark is inverted a second time to remove it, then the new one is drawn.
        DrawRangeMark(pi, track, pv, o, dc);
        DrawRangeMark(pi, track, pv, n, dc);
        return;
    }
    if (o) DrawRangeMark(pi, track, pv, o, dc);
    if (n) DrawRangeMark(pi, track, pv, n, dc);
}

void DrawCursorLine(ProjektInfo* pi, PaneView* pv, int32_t position, ui::DC* dc) {
    if (!pi || !pv || pv->pv_Width < 3 || pv->pv_Height < 3 || !RedrawVisible(pv, position)) return;
    ViewDC view(pi, dc);
    // One pixel longer than a selection border. A later call with the same position and view
    // removes it.
    if (view.get()) InvertColumn(pi, pv, position, 1, view.get());
}

void DrawDragLines(ProjektInfo* pi, int32_t a, int32_t b) {
    if (!pi) return;
    ViewDC view(pi, nullptr);
    if (!view.get()) return;
    // Tracks hold three pane views, so the display count is kept within 1 to 3 before it is used
    // as an index.
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            SampleInfo* si = TrackOfIndex(pi, i);
            if (!si) continue;
            PaneView* pv = &si->si_Panes[p];
            if (pv->pv_Width < 3 || pv->pv_Height < 3) continue;
            InvertColumn(pi, pv, a, 0, view.get());
            // With equal positions a second inversion would cancel the first and leave nothing
            // visible.
            if (b != a) InvertColumn(pi, pv, b, 0, view.get());
        }
    }
}

// Two adjoining columns make the flag. For x 50 and y 100, column 50 is inverted from 90 to 98 and
// column 49 from 90 to 94.
void DrawRulerFlag(ProjektInfo* pi, int32_t x, int32_t y) {
    ViewDC view(pi, nullptr);
    if (!view.get()) return;
    InvertBlock(pi, x, y - 10, x, y - 2, view.get());
    InvertBlock(pi, x - 1, y - 10, x - 1, y - 6, view.get());
}

void DrawRulerFlags(ProjektInfo* pi, int32_t a, int32_t b) {
    if (!pi) return;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        // The first shown track supplies the time scale for the whole pane, and the flags sit just
        // above its top edge.
        SampleInfo* si = FirstShownTrack(pi, p);
        if (!si) continue;
        const PaneView* pv = &si->si_Panes[p];
        const int32_t y = pv->pv_Top - 2;
        if (RedrawVisible(pv, a)) DrawRulerFlag(pi, PixelOf(pv, a), y);
        if (b != a && RedrawVisible(pv, b)) DrawRulerFlag(pi, PixelOf(pv, b), y);
    }
}

void TileSkinBackground(ProjektInfo* pi, ui::DC* dc, const RECT& rect) {
    (void)pi;
    // An empty rectangle or a missing context needs no work.
    if (!dc || rect.right <= rect.left || rect.bottom <= rect.top) return;
    const controls::CDIB* pic = svc::skins::SkinBackground();
    // Without a usable picture the area gets the plain background colour. This also keeps zero
    // sizes out of the remainder calculations below.
    if (!pic || pic->Width() <= 0 || pic->Height() <= 0) {
        FillPlain(dc, rect, ViewColours.cs_Background);
        return;
    }
    const int32_t tw = pic->Width(), th = pic->Height();
    // Tiles are laid out from the window's origin and not from the rectangle, so areas painted
    // separately join without a seam. With tiles 100 wide and a left edge of 250, the first tile
    // starts at 200.
    for (int32_t ty = rect.top - rect.top % th; ty < rect.bottom; ty += th)
        for (int32_t tx = rect.left - rect.left % tw; tx < rect.right; tx += tw) {
            // Each tile is cut to the rectangle, and the remainder gives the matching place in the
            // picture: x0 of 250 reads from picture column 50.
            const int32_t x0 = std::max(tx, rect.left), y0 = std::max(ty, rect.top);
            const int32_t x1 = std::min(tx + tw, rect.right), y1 = std::min(ty + th, rect.bottom);
            if (x1 > x0 && y1 > y0)
                const_cast<controls::CDIB*>(pic)->DrawPart(dc, x0, y0, x1 - x0, y1 - y0, x0 % tw, y0 % th, 0);
        }
}

// Returns 1 when the track was drawn and 0 when an argument, the context, the bitmap or a usable
// size is missing. With offscreen set, the picture is finished in memory and copied over in one
// step, which avoids flicker.
int32_t DrawTrackInPane(ProjektInfo* pi, SampleInfo* si, PaneView* pv, uint32_t gridFlags, COLORREF waveColour,
                        COLORREF backColour, int32_t drawHandles, int32_t drawLabels, double valueScale, ui::DC* dc,
                        int32_t offscreen, ObjectDrawContext* odc) {
    if (!pi || !si || !pv) return 0;
    // During playback an offscreen repaint ignores the caller's context and its clipping, and
    // borrows a new one from the view.
    if (PlaybackRunning && offscreen) dc = nullptr;
    ViewDC view(pi, dc);
    ui::DC* target = view.get();
    if (!target) return 0;
    const int32_t track = IndexOfTrack(pi, si);
    // Two rows more than the pane, so the copy also covers the lowest pixel of the cursor line,
    // which reaches below it.
    const int32_t w = pv->pv_Width, h = pv->pv_Height + 2;
    if (w <= 0 || h <= 0) return 0;

    // Declared out here so that the bitmap lives until the copy at the end. The pane is also a
    // copy, because its origin changes for the bitmap.
    std::optional<MemoryPicture> picture;
    PaneView local = *pv;
    ui::DC* dcDraw = target;
    if (offscreen) {
        picture.emplace(target, w, h);
        if (!picture->get()) return 0;
        // No viewport origins in the window layer: the pane is moved to the bitmap's origin.
        local.pv_Left = 0;
        local.pv_Top = 0;
        dcDraw = picture->get();
    }
    const uint32_t dm = DrawModeOf(pi)->dm_ObjectFlags;
    // An object's source: a wave view inside the object, whatever kind pi is.
    const bool objectPicture = odc && odc->odc_Object;
    const bool vip = pi->pi_Kind == kProjektVip && !objectPicture;
    const bool wave = pi->pi_Kind == kProjektWave || objectPicture;
    // A VIP pane too small for a waveform just shows the background.
    if (vip && (local.pv_Height < 3 || local.pv_Width <= 2)) {
        TileSkinBackground(pi, dcDraw, RECT{local.pv_Left, local.pv_Top, local.pv_Left + w, local.pv_Top + h});
    } else if (si->si_Channels == 2 && si->si_Size > 0 && (dm & kDmSeparateStereo) && wave) {
        // Left channel above with the time labels, right channel below.
        PaneView half = local;
        // Each channel gets half the height: a pane 200 high gives halves starting at 0 and 100.
        half.pv_Height = local.pv_Height / 2;
        // The background is painted once over the full pane and the halves are drawn without one,
        // so the second cannot wipe out part of the first.
        if (backColour != kNoColour) {
            DrawTrackWaveform(pi, si, &local, dcDraw, 0, kNoColour, backColour, drawHandles, drawLabels, valueScale, 0,
                              si, odc);
        }
        DrawTrackWaveform(pi, si, &half, dcDraw, 1, waveColour, kNoColour, drawHandles, drawLabels, valueScale, 0, si,
                          odc);
        half.pv_Top += local.pv_Height / 2;
        DrawTrackWaveform(pi, si, &half, dcDraw, 0, waveColour, kNoColour, drawHandles, drawLabels, valueScale, 1, si,
                          odc);
        // The value limits held by the lower half are taken back, since the halves were drawn from
        // copies.
        local.pv_UpperValue = half.pv_UpperValue;
        local.pv_LowerValue = half.pv_LowerValue;
    } else {
        DrawTrackWaveform(pi, si, &local, dcDraw, gridFlags, waveColour, backColour, drawHandles, drawLabels,
                          valueScale, 0, si, odc);
    }
    // The caller's pane receives the limits the drawing used. Later conversions between values and
    // pixels depend on them.
    pv->pv_UpperValue = local.pv_UpperValue;
    pv->pv_LowerValue = local.pv_LowerValue;
    MarkPaneViewDrawn(pv);
    if (vip) DrawTrackEnvelopes(pi, si, &local, dcDraw);
    if (offscreen) {
        // Repainting a track during an object drag keeps the drag's outline on it.
        if (vip && !RedrawIsWaveView(pi)) {
            int32_t first = 0, end = 0;
            // The outline belongs only on tracks from first up to but not including end.
            if (PlayListEntry* o = svc::editui::DraggedObject(pi, &first, &end); o && track >= first && track < end)
                DrawObjectOutlineXor(pi, si, &local, o, dcDraw);
        }
        // Copying the bitmap replaces what is on the screen, including the play cursor. While
        // playback runs and this settings bit is clear, the cursor is therefore drawn into the
        // bitmap too.
        const bool steady = PlaybackRunning && !(ViewSettings.vs_Flags & 0x2);
        if (steady) {
            const int32_t play = ShownPlayCursor(pi);
            if (play >= 0) {
                MarkedRange cursor{};
                cursor.ri_Left = cursor.ri_Right = play;
                // No channels are selected, as a cursor is drawn without regard to them.
                cursor.ri_StartChannel = cursor.ri_EndChannel = -1;
                DrawRangeMark(pi, track, &local, &cursor, dcDraw);
            }
        }
        // The selection must be in the bitmap before the copy. Otherwise the next inversion meant
        // to remove it would draw it instead.
        if (!objectPicture) DrawRangeMark(pi, track, &local, &pi->pi_RangeInfo, dcDraw);
        ui::BitBlt(target, pv->pv_Left, pv->pv_Top, w, h, dcDraw, 0, 0, SRCCOPY);
    }
    return 1;
}

void RedrawTrackInPanes(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || !si) return;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p)
        if (IsTrackInPane(pi, si, p))
            DrawTrackInPane(pi, si, &si->si_Panes[p], 0, ViewColours.cs_Waveform, GetWaveformColor(pi), 1, 1, 1.0,
                            nullptr, 1, nullptr);
}

// The range only decides whether to paint; the whole pane of the track is then redrawn. A range
// that merely touches a visible edge, such as one ending exactly at the visible start, does not
// count.
void RedrawTrackRange(ProjektInfo* pi, SampleInfo* si, int32_t pane, PaneView* pv, int32_t start, int32_t end) {
    (void)pane;
    if (!pi || !si || !pv) return;
    if (start < pv->pv_VisibleEnd && end > pv->pv_VisibleStart)
        DrawTrackInPane(pi, si, pv, 0, ViewColours.cs_Waveform, ViewColours.cs_WaveBackground, 1, 1, 1.0, nullptr, 1,
                        nullptr);
}

// The range is tested against each pane separately, since panes can show different parts of the
// project.
void RedrawRangeInAllPanes(ProjektInfo* pi, int32_t start, int32_t end) {
    if (!pi) return;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        int32_t first = 0, last = 0;
        ShownTracks(pi, p, &first, &last);
        for (int32_t i = first; i < last; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) RedrawTrackRange(pi, si, p, &si->si_Panes[p], start, end);
    }
}

void RedrawMarkedTracks(ProjektInfo* pi) {
    if (pi) DrawObjectMarks(pi, 1);
}

// The scratch pane receives the full extent of the project or of its values, while pv holds the
// part now visible. The thumb shows the second in relation to the first.
void DrawPaneScrollBar(ProjektInfo* pi, SampleInfo* si, PaneView* pv, PaneView* scratch, int32_t vertical,
                       int32_t pane) {
    ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs || !si || !pv || !scratch || pane < 0 || pane > 2) return;
    ViewDC view(pi, nullptr);
    ui::DC* dc = view.get();
    if (!dc) return;
    const bool skinned = SkinElementExists(vertical ? kSkVScrollBar : kSkHScrollBar, 0);
    if (vertical) {
        // An empty rectangle means that this pane has no such bar.
        const RECT& b = vs->vw_VScroll[pane];
        if (b.right <= b.left || b.bottom <= b.top) return;
        double lo, hi, t0, t1;
        if (pi->pi_Kind == kProjektVip && !RedrawIsWaveView(pi)) {
            int32_t first = 0, end = 0;
            ShownTracks(pi, pane, &first, &end);
            // An arrangement scrolls by whole tracks, so the thumb is measured in track numbers.
            // The lower bound of 1 avoids an empty scale when there are no tracks.
            lo = 0, hi = std::max(1, TrackCountOf(pi));
            t0 = first, t1 = std::min<double>(end, hi);
        } else {
            lo = si->si_MinValue, hi = si->si_MaxValue;
            t0 = pv->pv_LowerValue, t1 = pv->pv_UpperValue;
            // For 32-bit material a fixed span of -8388608 to 8388608 replaces the track's own
            // limits.
            if (si->si_Bits == 32) lo = -8388608.0, hi = 8388608.0;
        }
        scratch->pv_LowerValue = float(lo);
        scratch->pv_UpperValue = float(hi);
        // At least 1, because it is the divisor for the thumb's edges.
        const double range = hi - lo > 0 ? hi - lo : 1;
        const int32_t len = b.bottom - b.top;
        // Thumb from the top: high values are up.
        int32_t y0 = b.top + int32_t((hi - std::min(hi, t1)) * len / range);
        // For limits of -32768 and 32768, a visible span of -16384 to 16384 and a bar 100 long,
        // the thumb runs from 25 to 75.
        int32_t y1 = b.top + int32_t((hi - std::max(lo, t0)) * len / range);
        // Keeps the thumb 16 pixels long where the bar allows. It grows downwards first, then
        // upwards if it meets the end: from 95 to 98 on a bar ending at 100 it becomes 84 to 100.
        if (y1 - y0 < 16) y1 = std::min<int32_t>(b.bottom, y0 + 16), y0 = std::max<int32_t>(b.top, y1 - 16);
        if (skinned) {
            DrawVerticalScrollBar(dc, b.left, b.top, b.bottom, y0, y1);
        } else {
            FillPlain(dc, b, RGB(224, 224, 224));
            FillPlain(dc, RECT{b.left + 1, y0, b.right - 1, y1}, RGB(128, 128, 128));
        }
        return;
    }
    const RECT& b = vs->vw_HScroll[pane];
    if (b.right <= b.left || b.bottom <= b.top) return;
    // The whole project is mapped onto the width of the bar. An empty project uses a length of
    // 16000, so that the scale is not zero.
    scratch->pv_VisibleStart = 0;
    scratch->pv_VisibleEnd = pi->pi_Length > 0 ? pi->pi_Length : 16000;
    scratch->pv_Left = b.left;
    scratch->pv_Width = b.right - b.left;
    // With a skin, the width of the right end piece is kept free so that the thumb does not cover
    // it.
    const int32_t margin = skinned ? SkinElementWidth(kSkHScrollRightEnd, 0, 0) : 0;
    int32_t x0 = SamplePosToPixelInset(scratch, pv->pv_VisibleStart, margin);
    int32_t x1 = SamplePosToPixelInset(scratch, pv->pv_VisibleEnd, margin);
    // The same minimum of 16 pixels: the right edge moves first, and the left edge gives way if
    // the bar ends too soon.
    if (x1 - x0 < 16) {
        x1 = std::min(b.right - margin, x0 + 16);
        x0 = std::max<int32_t>(b.left, x1 - 16);
    }
    if (skinned) {
        DrawHorizontalScrollBar(dc, b.top, b.left, b.right, x0, x1);
    } else {
        FillPlain(dc, b, RGB(224, 224, 224));
        FillPlain(dc, RECT{x0, b.top + 1, x1, b.bottom - 1}, RGB(128, 128, 128));
    }
    char text[kTimeTextSize];
    // The label is the length of the visible span, not a position.
    FormatProjectTime(text, pi, pv->pv_VisibleEnd - pv->pv_VisibleStart, kTtfLength, 0, sizeof text);
    const COLORREF colour = skinned ? SkinElementTextColour(kSkHScrollBar) : RGB(0, 0, 0);
    // The text goes inside the thumb if it is wide enough, otherwise to its right, otherwise to
    // its left. Where none of these has the room, it is left out.
    if (x1 - x0 > margin + 62)
        DrawFittedText(pi, dc, x0, b.top, text, x1 - x0, -(b.bottom - b.top), colour, 0x40);
    else if (b.right - x1 >= 60)
        DrawFittedText(pi, dc, x1 + 2, b.top, text, b.right - x1 - 2, -(b.bottom - b.top), colour, 0);
    else if (x0 - b.left >= 60)
        DrawFittedText(pi, dc, b.left, b.top, text, x0 - b.left - 2, -(b.bottom - b.top), colour, 0x20);
}

void DrawPaneScrollBars(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        SampleInfo* si = FirstShownTrack(pi, p);
        if (!si) continue;
        // Cleared for each pane. The vertical call sets the value limits and the horizontal call
        // the time and width fields, so the two can share it.
        PaneView scratch{};
        DrawPaneScrollBar(pi, si, &si->si_Panes[p], &scratch, 1, p);
        DrawPaneScrollBar(pi, si, &si->si_Panes[p], &scratch, 0, p);
    }
}

// Returns 0 without painting the tracks if there are none, redrawing is suppressed or no context
// can be had. With contentOnly set, the backgrounds, headers, frames, separators, scroll bars and
// time edits are left alone.
int32_t RedrawProjectWindow(ProjektInfo* pi, ui::DC* dc, int32_t contentOnly) {
    if (!pi || !ListFirst(&pi->pi_Tracks)) return 0;
    if (pi->pi_State & kPsRedrawSuppressed) return 0;
    svc::editui::CheckVipConsistency(pi, 0);
    DrawTimeRulers(pi);
    ViewDC view(pi, dc);
    ui::DC* d = view.get();
    if (!d) return 0;
    ProjektViewState* vs = ViewStateOf(pi);
    RECT clip{};
    // Clipping is considered only for a context the caller supplied. If its clip box cannot be
    // read, each shown track is painted.
    const bool clipped = dc && ui::GetClipBox(dc, &clip) != 0;
    const bool vertical = IsVerticalDisplay(pi);
    const bool headers = pi->pi_Kind == kProjektVip && !RedrawIsWaveView(pi) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons);
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    const bool skinned = SkinElementExists(kSkTopMarkerTile, 0);
    for (int32_t p = 0; p < panes; ++p) {
        if (!contentOnly) {
            RECT area = vs->vw_PaneRect[p];
            // A vertical display swaps the axes, so the rectangle is turned before it is filled.
            if (vertical) area = RECT{area.top, area.left, area.bottom, area.right};
            TileSkinBackground(pi, d, area);
            const int32_t strip = BottomCornerHeight();
            if (skinned && !vertical && strip > 0) DrawBottomStrip(d, area.left, area.right, area.bottom - strip);
        }
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i) {
            SampleInfo* si = TrackOfIndex(pi, i);
            if (!si) continue;
            PaneView* pv = &si->si_Panes[p];
            bool paint = true;
            if (clipped) {
                // The track's area is widened by three pixels above and below, so a clip region
                // that only reaches its border still causes a repaint.
                RECT r{pv->pv_Left, pv->pv_Top - 3, pv->pv_Left + pv->pv_Width, pv->pv_Top + pv->pv_Height + 3};
                if (vertical) r = RECT{pv->pv_Top - 3, pv->pv_Left, pv->pv_Top + pv->pv_Height + 3, pv->pv_Left + pv->pv_Width};
                paint = r.left < clip.right && clip.left < r.right && r.top < clip.bottom && clip.top < r.bottom;
            }
            if (!contentOnly && headers && p == 0)
                DrawTrackHeaderBackground(d, 0, pv->pv_Top, pv->pv_Top + pv->pv_Height, (si->si_StripGroup.sg_Kind & 6) != 0,
                                          false, nullptr);
            // Passes the caller's dc and not d. When it is null, each track borrows its own
            // context.
            if (paint)
                DrawTrackInPane(pi, si, pv, 0, ViewColours.cs_Waveform, GetWaveformColor(pi), 1, 1, 1.0, dc, 1, nullptr);
            // The header follows the track, over the background laid down before it. Headers
            // belong to the first pane only.
            if (!contentOnly && headers && p == 0) DrawTrackHeader(pi, si, pv, i, d, p);
        }
        if (!contentOnly) {
            // The corners (with the project and store buttons) after the rows, so the last
            // header's background does not run over the bottom corner.
            if (skinned && !vertical)
                if (SampleInfo* first = FirstShownTrack(pi, p))
                    DrawPaneTop(pi, &first->si_Panes[p], d, p,
                                kPtCorner | kPtMultiIo | kPtSurround | kPtButtonGroup | kPtRightCorner |
                                    kPtStoreButtons | kPtZoomOut);
            DrawPaneFrame(pi, p, d);
        }
    }
    // Below the rows: each track's bitmap covers two rows under it.
    if (!contentOnly) DrawTrackSeparators(pi, d);
    // The range displays are brought up to date even when only the content was asked for.
    UpdateRangeDisplays(pi, 1, 0);
    if (!contentOnly) {
        DrawPaneScrollBars(pi);
        // On the bottom bar, over the scroll bar's left end.
        for (int32_t p = 0; p < panes; ++p) DrawTimeEdits(pi, p, d);
    }
    UpdateProjectTitle(pi);
    const MarkedRange& r = pi->pi_RangeInfo;
    // The selection may have been dragged backwards, so its ends are sorted before they are passed
    // on.
    svc::videoui::ShowRangeInVideo(pi, std::min(r.ri_Left, r.ri_Right), std::max(r.ri_Left, r.ri_Right), 0);
    return 1;
}

int32_t RedrawProjectWindowFromView(ProjektInfo* pi, ui::DC* dc) { return RedrawProjectWindow(pi, dc, 0); }
