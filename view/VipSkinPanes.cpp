// The project-window pieces of the skin that need the project: pane corners with their
// buttons, ruler bands with the range states, track separators and the track meters.
#include <algorithm>
#include <cmath>

#include "controls/services/EditUiService.h"
#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/TrackMeters.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewSetup.h"
#include "view/VipSkin.h"


namespace {

constexpr uint32_t kVipSkinPanesTrackArmed = 0x100;       // armed for audio recording
// Tracks with this bit in si_Flags have their meters drawn grayed.
constexpr uint32_t kTrackGrayedMeters = 0x80000;
constexpr uint32_t kFactorsShowArmedMeters = 0x8;
// Width in pixels of the red mark at a meter's far end.
constexpr int32_t kClipMarkWidth = 3;

// The given DC, or the view's for the length of a call.
class PieceDC {
public:
    // A null dc makes the object fetch the view window's DC. If there is no view window, get()
    // stays null, so callers must test it before drawing.
    PieceDC(ProjektInfo* pi, ui::DC* dc) : dc_(dc) {
        if (!dc_ && (hwnd_ = ViewWindowOf(pi)) != nullptr) dc_ = own_ = ui::GetDC(hwnd_);
    }
    // Only a DC fetched here is released; one passed in stays the caller's.
    ~PieceDC() {
        if (own_) ui::ReleaseDC(hwnd_, own_);
    }
    // Not copyable, because two copies would release the same DC twice.
    PieceDC(const PieceDC&) = delete;
    PieceDC& operator=(const PieceDC&) = delete;
    ui::DC* get() const { return dc_; }

private:
    ui::DC* dc_;
    ui::DC* own_ = nullptr;
    HWND hwnd_ = nullptr;
};

// The line is a filled rectangle one pixel high. x1 is exclusive, and an empty or reversed span
// draws nothing.
void VipSkinPanesHLine(ui::DC* dc, int32_t x0, int32_t x1, int32_t y, COLORREF c) {
    if (x1 <= x0) return;
    HBRUSH b = ui::CreateSolidBrush(c);
    const RECT r{x0, y, x1, y + 1};
    ui::FillRect(dc, &r, b);
    ui::DeleteObject(b);
}

bool VipSkinPanesIsVipWithButtons(const ProjektInfo* pi) {
    return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons);
}

// Both rectangles are half-open, so a button that merely touches the edge of the area does not
// overlap it.
bool Overlaps(const HeaderElement* he, int32_t x, int32_t y, int32_t w, int32_t h) {
    return he->he_X < x + w && x < he->he_X + he->he_Width && he->he_Y < y + h && y < he->he_Y + he->he_Height;
}

// Accepts null, so callers can pass button lists with empty places.
bool Shown(const HeaderElement* he) { return he && he->he_Id != 0 && he->he_Height > 0 && he->he_Width > 0; }

// A corner image with the buttons that lie on it, composed off-screen and copied in one
// transfer. drawn[i] tells which buttons it took.
void DrawCornerWithButtons(ProjektInfo* pi, ui::DC* dc, int32_t id, int32_t state, int32_t x, int32_t y,
                           HeaderElement* const* buttons, int32_t count, bool* drawn) {
    // With no image for this state the function returns with drawn untouched, so a following
    // DrawRest still draws the buttons directly.
    const int32_t w = SkinElementWidth(id, state, 0), h = SkinElementHeight(id, state, 0);
    if (w <= 0 || h <= 0) return;
    ui::DC* mem = ui::CreateCompatibleDC(dc);
    HBITMAP bmp = mem ? ui::CreateCompatibleBitmap(dc, w, h) : nullptr;
    // Each step runs only if the one before succeeded, so a null here stands for a failure of any
    // of the three.
    HBITMAP old = bmp ? ui::SelectObject(mem, bmp) : nullptr;
    if (!old) {
        // No memory for the copy: drawn in place, which only flickers.
        if (bmp) ui::DeleteObject(bmp);
        if (mem) ui::DeleteDC(mem);
        BlitSkinElement(id, state, dc, x, y, 0);
        for (int32_t i = 0; i < count; ++i)
            if (Shown(buttons[i]) && Overlaps(buttons[i], x, y, w, h)) {
                DrawTrackButton(buttons[i], pi, dc);
                drawn[i] = true;
            }
        return;
    }
    // The copy covers just the corner, so the image goes to its origin and not to (x, y).
    BlitSkinElement(id, state, mem, 0, 0, 0);
    for (int32_t i = 0; i < count; ++i) {
        if (!Shown(buttons[i]) || !Overlaps(buttons[i], x, y, w, h)) continue;
        // The window layer has no viewport origins: the button is moved into the copy.
        HeaderElement moved = *buttons[i];
        // Only the local copy moves; the stored element keeps its view position. A button at x 110
        // on a corner at x 100 is drawn at 10 in the copy.
        moved.he_X -= x;
        moved.he_Y -= y;
        DrawTrackButton(&moved, pi, mem);
        drawn[i] = true;
    }
    ui::BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    ui::SelectObject(mem, old);
    ui::DeleteObject(bmp);
    ui::DeleteDC(mem);
}

// Buttons that lie on no corner still show where the layout put them.
void DrawRest(ProjektInfo* pi, ui::DC* dc, HeaderElement* const* buttons, int32_t count, const bool* drawn) {
    // Relies on drawn having been cleared by the caller and then filled by DrawCornerWithButtons
    // for the same list.
    for (int32_t i = 0; i < count; ++i)
        if (!drawn[i] && Shown(buttons[i])) DrawTrackButton(buttons[i], pi, dc);
}

// The pane's rectangle in the view. The stored layout wins if it is not empty. Otherwise the area
// is built from the track's rectangle, widened by the vertical scroll bar and extended by 2 pixels
// and the bottom corner.
RECT PaneArea(ProjektInfo* pi, const PaneView* pv, int32_t pane) {
    if (const ProjektViewState* vs = ViewStateOf(pi, false)) {
        const RECT& r = vs->vw_PaneRect[pane];
        if (r.right > r.left && r.bottom > r.top) return r;
    }
    // No layout yet: the pane from the track's own rectangle.
    return RECT{pv->pv_Left, pv->pv_Top, pv->pv_Left + pv->pv_Width + SkinElementWidth(kSkVScrollBar, 0, 0),
                pv->pv_Top + pv->pv_Height + 2 + BottomCornerHeight()};
}

// True as soon as one track has bit 0x2 or 0x4 in its strip group's kind. DrawPaneTop uses it to
// decide whether the last button of the group appears.
bool HasBusTracks(ProjektInfo* pi) {
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
        if (FromNode<SampleInfo>(n)->si_StripGroup.sg_Kind & 6) return true;
    return false;
}

// Pixels of [a, b) clipped to what the pane shows; false when nothing of it is visible.
bool VisibleSpan(const PaneView* pv, int32_t a, int32_t b, int32_t* x0, int32_t* x1) {
    // The ends may come in either order; they are sorted before clipping.
    if (a > b) std::swap(a, b);
    a = std::max(a, pv->pv_VisibleStart);
    b = std::min(b, pv->pv_VisibleEnd);
    // Leaves x0 and x1 unwritten, so callers that ignore the result must preset them to an empty
    // span.
    if (a >= b || pv->pv_VisibleEnd <= pv->pv_VisibleStart) return false;
    *x0 = SamplePosToPixel(pv, a);
    *x1 = SamplePosToPixel(pv, b);
    // A visible range can still map to a single pixel position. The result is then false, and x0
    // and x1 describe an empty span.
    return *x1 > *x0;
}

// The exponents e of the step thresholds 65536 / 10^e (step 0 stays 0, step 47 is 65534).
const double kMeterExponents[48] = {
    0,    3.8,  3.7,  3.5,  3.2,  3.1,  3.0,  2.9,  2.8,  2.7,  2.6,  2.5,  2.4,   2.3, 2.2,   2.1,
    2.0,  1.9,  1.8,  1.7,  1.6,  1.5,  1.4,  1.3,  1.2,  1.1,  1.0,  0.95, 0.9,   0.85, 0.8,  0.75,
    0.7,  0.65, 0.6,  0.5,  0.45, 0.4,  0.35, 0.3,  0.2,  0.15, 0.125, 0.1, 0.075, 0.04, 0.00075, 0,
};

// The track's meter record (the level state every meter display shares) laid over the skin
// meter that shows it; a moved or new meter gets its scale anew, keeping level and hold.
void SyncMeterRecord(ProjektInfo* pi, SampleInfo* si, int32_t k) {
    const SkinMeter& m = TrackControlsOf(si)->tc_Meters[k];
    TrackMeter& t = si->si_Meters[k];
    // A meter that is switched on but has no length counts as hidden.
    const bool shown = (m.me_Flags & kMeOn) && m.me_Length > 0;
    // Set up again only when the segment count, position or length differs, so repeated calls for
    // an unmoved meter cost just this comparison.
    if (shown && (t.tm_SegmentCount != kMeterSegments || t.tm_X != m.me_X || t.tm_Y != m.me_Y || t.tm_Width != m.me_Length)) {
        const int32_t h = SkinElementHeight(m.me_Id ? m.me_Id : kSkPeakMeterUpper, 0, 0);
        // From the old flags only the clip and label bits are handed on. The visible bit is
        // settled separately below, on each call.
        SetupTrackMeter(&t, m.me_X, m.me_Y, m.me_Length, h, t.tm_Flags & (kMeterClip | kMeterLabels), 
                        (DrawModeOf(pi)->dm_ObjectFlags & kDmVertical) != 0, FloatEngine());
    }
    if (shown)
        t.tm_Flags |= kMeterVisible;
    else
        t.tm_Flags &= ~kMeterVisible;
}

// The skin meter shows the record's level and hold.
void MirrorMeterRecord(SampleInfo* si, int32_t k) {
    // Copies one way, from the shared record to the skin meter, so it has to run after the record
    // was updated or decayed.
    SkinMeter& m = TrackControlsOf(si)->tc_Meters[k];
    const TrackMeter& t = si->si_Meters[k];
    m.me_Level = t.tm_Level;
    m.me_LevelTime = t.tm_LevelTime;
    m.me_Hold = t.tm_PeakHold;
}

}  // namespace

void DrawPaneTop(ProjektInfo* pi, PaneView* pv, ui::DC* dc, int32_t pane, uint32_t parts) {
    if (!pi || !pv || pane < 0 || pane > 2) return;
    const int32_t tileH = SkinElementHeight(kSkTopMarkerTile, 0, 0);
    if (tileH <= 0) return;  // no skin: the rulers draw their plain band
    PieceDC view(pi, dc);
    ui::DC* d = view.get();
    if (!d) return;
    const RECT pr = PaneArea(pi, pv, pane);
    const ProjektViewState* vs = ViewStateOf(pi, false);
    // The header column lies left of pane 0; a pane starting at its right edge shares it.
    const int32_t column = vs ? vs->vw_PaneRect[0].left : 0;
    // With a column of 200, a pane whose left edge is 200 gets its corner at x 0, while a pane
    // starting at 640 gets none.
    const bool corner = column > 0 && pr.left == column;
    const bool buttons = VipSkinPanesIsVipWithButtons(pi);
    // Stays null when buttons are not to be shown. The branches below then leave their lists empty
    // but still draw the corner images.
    ProjectControls* pc = buttons ? ProjectControlsOf(pi) : nullptr;
    // The band lies directly above the pane's rectangle, one tile height tall.
    const int32_t top = pr.top - tileH;

    if ((parts & kPtCorner) && corner) {
        // Eight places are the most needed: one multi-IO, one surround, five of the group and the
        // bus-track button.
        HeaderElement* list[8] = {};
        int32_t n = 0;
        if (pc && pane == 0) {
            if (parts & kPtMultiIo) list[n++] = &pc->pc_Singles[0];
            if (parts & kPtSurround) list[n++] = &pc->pc_Singles[1];
            if (parts & kPtButtonGroup) {
                for (int32_t i = 2; i < 7; ++i) list[n++] = &pc->pc_Singles[i];
                if (HasBusTracks(pi)) list[n++] = &pc->pc_Singles[7];
            }
        }
        bool drawn[8] = {};
        DrawCornerWithButtons(pi, d, kSkTopLeftCorner, pane == 0 ? 1 : 0, pr.left - column, top, list, n, drawn);
        DrawRest(pi, d, list, n, drawn);
    }
    if (parts & kPtRuler) {
        const MarkedRange& r = pi->pi_RangeInfo;
        // Equal ends mean an empty span, so a range that is absent or out of view needs no further
        // handling.
        int32_t rx0 = 0, rx1 = 0, px0 = 0, px1 = 0;
        // A negative left end means no range, and equal ends mean a cursor. Only a real range
        // fills the first span.
        if (r.ri_Left >= 0 && r.ri_Left != r.ri_Right) {
            VisibleSpan(pv, r.ri_Left, r.ri_Right, &rx0, &rx1);
        } else if (r.ri_Left >= 0) {
            // A cursor: the previous range shows in the second range state.
            const MarkedRange& h = pi->pi_RangeHistory[0];
            if (h.ri_Left >= 0 && h.ri_Left != h.ri_Right) VisibleSpan(pv, h.ri_Left, h.ri_Right, &px0, &px1);
        }
        DrawRulerBand(d, pr.left, pr.right, top, rx0, rx1, px0, px1);
    }
    if (parts & kPtRightCorner) {
        HeaderElement* list[1] = {pc && pane == 0 ? &pc->pc_Singles[8] : nullptr};
        bool drawn[1] = {};
        const int32_t cw = SkinElementWidth(kSkTopRightCorner, 0, 0);
        // Comes after the ruler band because it covers the band's right end.
        DrawCornerWithButtons(pi, d, kSkTopRightCorner, 0, pr.right - cw, top, list, list[0] ? 1 : 0, drawn);
        // The layout may put the button elsewhere over the ruler: it shows there.
        if (list[0]) DrawRest(pi, d, list, 1, drawn);
    }
    const int32_t cornerH = BottomCornerHeight();
    if ((parts & (kPtStoreButtons | kPtZoomOut)) && cornerH > 0) {
        // Nine places: two rows of four store buttons and one zoom-out button.
        HeaderElement* list[9] = {};
        int32_t n = 0;
        if (pc && pane == 0 && (parts & kPtStoreButtons))
            for (int32_t row = 0; row < 2; ++row)
                for (int32_t i = 0; i < 4; ++i) list[n++] = &pc->pc_Rows[row][i];
        if (pc && (parts & kPtZoomOut)) list[n++] = &pc->pc_Zoom[pane][1];
        bool drawn[9] = {};
        // Skipped when only the zoom-out button is asked for or the pane has no corner. All
        // entries of drawn then stay false, and DrawRest draws the buttons directly.
        if ((parts & kPtStoreButtons) && corner)
            DrawCornerWithButtons(pi, d, kSkBottomLeftCorner, pane == 0 ? 1 : 0, pr.left - column,
                                  pr.bottom - cornerH, list, n, drawn);
        DrawRest(pi, d, list, n, drawn);
    }
}

void DrawTrackSeparator(ui::DC* dc, PaneView* pv, ProjektInfo* pi, int32_t track) {
    if (!dc || !pv || !pi || !(DrawModeOf(pi)->dm_ObjectFlags & kDmShowBorder)) return;
    const int32_t pane = std::clamp(pv->pv_PaneIndex, 0, 2);
    int32_t first = 0, end = 0;
    ShownTracks(pi, pane, &first, &end);
    // Tracks scrolled out of the pane have no separators.
    if (track < first || track >= end) return;
    const bool vip = pi->pi_Kind == kProjektVip;
    const int32_t current = vip ? CurrentTrackOf(pi) : -1;
    // Stays -1 unless a track is being dragged, so no drop place is marked otherwise.
    int32_t target = -1;
    if (svc::editui::GetDraggedTrack(pi) >= 0) target = svc::editui::GetTrackDropTarget(pi);
    const int32_t left = pv->pv_Left, right = pv->pv_Left + pv->pv_Width;
    // Every other track's upper line is drawn by the track above it. The first shown track has
    // none above, so its line is drawn here, one pixel over its top.
    if (track == first && SkinHasSeparatorLine()) {
        const bool mark = track == current || track == target;
        VipSkinPanesHLine(dc, left, right, pv->pv_Top - 1,
              COLORREF(mark ? VipSkin.vs_HighlightColour : VipSkin.vs_SeparatorColour));
    }
    // The gap starts right below the track. With top 100, height 80 and the next track at 183, y
    // is 180 and the space is 3 pixels.
    const int32_t y = pv->pv_Top + pv->pv_Height;
    int32_t next = 0;
    if (track + 1 < end) {
        next = TrackOfIndex(pi, track + 1)->si_Panes[pane].pv_Top;
    } else {
        // The last shown track has no successor, so its gap ends at the pane's bottom strip.
        const RECT pr = PaneArea(pi, pv, pane);
        next = pr.bottom - BottomCornerHeight();
    }
    // The gap belongs to the track below it, hence track + 1: the highlight appears above the
    // current track or the drop place.
    const bool mark = track + 1 == current || track + 1 == target;
    DrawTrackSeparator(dc, left, right, y, next - y, mark);
}

void DrawTrackSeparators(ProjektInfo* pi, ui::DC* dc) {
    if (!pi || !(DrawModeOf(pi)->dm_ObjectFlags & kDmShowBorder)) return;
    PieceDC view(pi, dc);
    if (!view.get()) return;
    // Tracks hold separate geometry for each pane, so the shown range and the rectangles are taken
    // pane by pane.
    const int32_t panes = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t p = 0; p < panes; ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t i = first; i < end; ++i)
            if (SampleInfo* si = TrackOfIndex(pi, i)) DrawTrackSeparator(view.get(), &si->si_Panes[p], pi, i);
    }
}

void SetupSkinMeter(SkinMeter* m, int32_t id, int32_t x, int32_t y, int32_t length) {
    if (!m) return;
    *m = SkinMeter{};
    // Any id other than the lower meter's becomes the upper meter.
    m->me_Id = id == kSkPeakMeterLower ? kSkPeakMeterLower : kSkPeakMeterUpper;
    m->me_X = x;
    m->me_Y = y;
    // A negative length becomes 0, and UpdateTrackMeters passes over such a meter.
    m->me_Length = std::max(0, length);
    m->me_Flags = kMeOn;
    // Step 16 has exponent 2.0 and gets 65536 / 100, cut to 655; step 46 gets 65422. Steps 0 and
    // 47 stay out of the loop because their exponent 0 would give 65536 for both.
    for (int32_t i = 1; i < 47; ++i) m->me_Scale[i] = int32_t(65536.0 / std::pow(10.0, kMeterExponents[i]));
    m->me_Scale[47] = 65534;
}

void UpdateTrackMeters(ProjektInfo* pi, int32_t first, int32_t end, int32_t skipArmed) {
    if (!pi) return;
    PieceDC view(pi, nullptr);
    ui::DC* dc = view.get();
    if (!dc) return;
    // Stays empty when no value edit is open, and then covers no meter.
    RECT edit{0, 0, 0, 0};
    // The edit's area is taken 20 pixels wider and 10 taller than its element: a 60 by 16 box at
    // (10, 5) keeps meters clear up to x 90 and y 31.
    if (const HeaderElement* box = GetValueEditElement())
        edit = RECT{box->he_X, box->he_Y, box->he_X + box->he_Width + 20, box->he_Y + box->he_Height + 10};
    const int32_t count = TrackCountOf(pi);
    // The range is limited to existing tracks, so callers may pass a wider one.
    for (int32_t i = std::max(0, first); i < std::min(end, count); ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si) continue;
        if (skipArmed && (si->si_Flags & kVipSkinPanesTrackArmed) && !(ViewSettings.vs_Flags & kFactorsShowArmedMeters)) continue;
        TrackControls* tc = TrackControlsOf(si);
        const int32_t grayed = (si->si_Flags & kTrackGrayedMeters) ? 1 : 0;
        for (int32_t k = 0; k < 2; ++k) {
            SkinMeter& m = tc->tc_Meters[k];
            if (!(m.me_Flags & kMeOn) || m.me_Length <= 0) continue;
            const int32_t id = m.me_Id ? m.me_Id : kSkPeakMeterUpper;
            const int32_t h = SkinElementHeight(id, 0, 0);
            const bool covered = edit.right > edit.left && m.me_X < edit.right && edit.left < m.me_X + m.me_Length &&
                                 m.me_Y < edit.bottom && edit.top < m.me_Y + h;
            if (covered) continue;
            // While playback or recording runs the level is always shown. After a stop it is shown
            // until it has decayed to 0.
            const int32_t withLevel = PlaybackRunning || RecordingRunning || m.me_Level > 0;
            DrawTrackMeter(&m, dc, m.me_Level, withLevel, grayed);
            // A clip seen since the last full reset: the meter's far end turns red.
            if ((si->si_Meters[k].tm_Flags & kMeterClip) && h > 0) {
                HBRUSH red = ui::CreateSolidBrush(RGB(255, 0, 0));
                // Painted over the finished meter. At x 20 with length 100 the mark covers 117 to
                // 119; on a meter shorter than the mark it starts at the meter's left edge.
                const RECT r{m.me_X + std::max(0, m.me_Length - kClipMarkWidth), m.me_Y, m.me_X + m.me_Length, m.me_Y + h};
                ui::FillRect(dc, &r, red);
                ui::DeleteObject(red);
            }
        }
    }
}

void SyncTrackMeterRecords(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || !si) return;
    for (int32_t k = 0; k < 2; ++k) SyncMeterRecord(pi, si, k);
}

void TrackViewMeterRecord(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight, double energyLeft,
                          double energyRight, int32_t frames) {
    // Negative codes do not name a track and are dropped here.
    if (!pi || code < 0 || pi->pi_Kind != kProjektVip) return;
    const uint32_t dm = DrawModeOf(pi)->dm_ObjectFlags;
    if (!(dm & kDmPeakMeters) || !(dm & kDmButtons)) return;
    SampleInfo* si = TrackOfIndex(pi, code);
    if (!si) return;
    // The order matters: the records are laid out and marked visible first, then take the peaks,
    // and only then are copied to the skin meters.
    for (int32_t k = 0; k < 2; ++k) SyncMeterRecord(pi, si, k);
    ::UpdateTrackMeters(pi, code, peakLeft, peakRight, energyLeft, energyRight, frames);
    for (int32_t k = 0; k < 2; ++k) MirrorMeterRecord(si, k);
}

void TrackViewMeterRecord(ProjektInfo* pi, int32_t code, int32_t peakLeft, int32_t peakRight) {
    // Callers without energy values pass zero energies and zero frames.
    TrackViewMeterRecord(pi, code, peakLeft, peakRight, 0, 0, 0);
}

void TrackViewLevelMeters(ProjektInfo* pi, int32_t noDraw) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    const uint32_t dm = DrawModeOf(pi)->dm_ObjectFlags;
    if (!(dm & kDmPeakMeters) || !(dm & kDmButtons)) return;
    int32_t first = 0, end = 0;
    ShownTracks(pi, 0, &first, &end);
    // Read once, so all meters of this pass decay to the same moment.
    const uint32_t now = EngineTicks();
    for (int32_t i = first; i < end; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si) continue;
        for (int32_t k = 0; k < 2; ++k) {
            // Also runs with noDraw set: records and skin meters stay up to date and only the
            // painting is left out.
            SyncMeterRecord(pi, si, k);
            DecayMeterLevel(&si->si_Meters[k], -1, now);
            MirrorMeterRecord(si, k);
        }
    }
    // While recording, armed tracks are skipped unless the settings flag shows them; otherwise all
    // shown tracks are redrawn.
    if (!noDraw) UpdateTrackMeters(pi, first, end, RecordingRunning);
}
