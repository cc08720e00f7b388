/*
 * Finds what lies under a right click in the track view and opens the matching popup menu. A press
 * runs through a fixed chain of hit tests, from header controls through project buttons, rulers
 * and time displays to zoom buttons, and the first hit ends it with 1. A release has a shorter
 * chain of its own, and separate entry points show a popup by its kind or for a bare point. The
 * hit tests read rectangles kept in the track, project and view state. Between calls only the pane
 * and slot of the last pressed time display are remembered.
 */
#include "view/ViewPopups.h"

#include <cstdlib>

#include "core/Lists.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "platform/ui/Menu.h"
#include "view/HeaderClicks.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectPainter.h"
#include "view/PaneScroll.h"
#include "view/Rulers.h"
#include "view/TrackHeader.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"

namespace {

// Both stay -1 until a time display is right-pressed, then keep the last one; nothing here resets
// them.
int32_t g_TimeEditPane = -1, g_TimeEditSlot = -1;

// Single project buttons by their place in pc_Singles.
constexpr int32_t kViewPopupsSingleMarkers = 2, kViewPopupsSingleGrid = 3;

// An element without an id or size is never hit. Right and bottom edges are exclusive: he_X 10
// with he_Width 20 takes x from 10 to 29.
bool ViewPopupsHit(const HeaderElement& he, int32_t x, int32_t y) {
    return he.he_Id && he.he_Height > 0 && he.he_Width > 0 && x >= he.he_X && x < he.he_X + he.he_Width &&
           y >= he.he_Y && y < he.he_Y + he.he_Height;
}
bool ViewPopupsInside(const RECT& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

bool ViewPopupsHasHeaderControls(const ProjektInfo* pi) {
    return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons);
}

// The pane-0 track whose header control `which` lies under the point (-1 none).
int32_t HeaderTrackAt(ProjektInfo* pi, int32_t x, int32_t y, std::initializer_list<int32_t> which, int32_t* control) {
    // Without shown header controls, stored rectangles must not catch the point, so this test
    // comes before any of them is read.
    if (!ViewPopupsHasHeaderControls(pi)) return -1;
    int32_t first = 0, end = 0;
    ShownTracks(pi, 0, &first, &end);
    for (int32_t i = first; i < end; ++i) {
        SampleInfo* si = TrackOfIndex(pi, i);
        if (!si) continue;
        TrackControls* tc = TrackControlsOf(si);
        for (int32_t k : which)
            if (ViewPopupsHit(tc->tc_Controls[k], x, y)) {
                // Written only on a hit, so a caller may read it only when the returned track is 0
                // or more.
                if (control) *control = k;
                return i;
            }
    }
    return -1;
}

HWND ViewPopupsView(ProjektInfo* pi) { return ViewWindowOf(pi); }

void MakeCurrent(ProjektInfo* pi, int32_t track) { SetCurrentTrack(pi, track, 0, 1); }

// The pane whose ruler strip holds the point, with its upper half; -1 none.
int32_t RulerPaneAt(ProjektInfo* pi, int32_t x, int32_t y, bool* upper) {
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        // The halves split at the middle: for a strip from 0 to 20, y 0 to 9 is the upper half and
        // 10 to 19 the lower.
        const RECT r = RulerRect(pi, p);
        if (r.right <= r.left || !ViewPopupsInside(r, x, y)) continue;
        *upper = y < r.top + (r.bottom - r.top) / 2;
        return p;
    }
    return -1;
}

// A marker of the pane's ruler within 5 pixels of x.
bool MarkerNear(ProjektInfo* pi, int32_t pane, int32_t x) {
    // The pane's first shown track supplies the scale between samples and pixels; a pane without
    // tracks has no scale and so no near marker.
    SampleInfo* first = FirstShownTrack(pi, pane);
    if (!first) return false;
    const PaneView* pv = &first->si_Panes[pane];
    if (pv->pv_Width <= 0 || pv->pv_VisibleEnd <= pv->pv_VisibleStart) return false;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const int32_t pos = FromNode<PlayListEntry>(n)->ple_SourceStart;
        // Markers outside the visible range are skipped before the pixel test, even when they
        // would fall within 5 pixels of the pane's edge.
        if (pos < pv->pv_VisibleStart || pos > pv->pv_VisibleEnd) continue;
        // The distance counts both ways and includes the limit: a marker at pixel 100 answers to x
        // from 95 to 105.
        if (std::abs(SamplePosToPixel(pv, pos) - x) <= 5) return true;
    }
    return false;
}

int32_t ZoomButtonAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* pane) {
    // Passing false keeps a mere hit test from creating view state; a project that has none yet
    // simply has no buttons to hit.
    const ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs) return -1;
    for (int32_t p = 0; p < PaneCount(pi); ++p)
        for (int32_t z = 0; z < 6; ++z)
            if (ViewPopupsHit(vs->vw_ZoomButtons[p][z], x, y)) {
                *pane = p;
                return z;
            }
    return -1;
}

bool TimeDisplayAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* pane, int32_t* slot) {
    const ProjektViewState* vs = ViewStateOf(pi, false);
    if (!vs) return false;
    // The stored count is bounded by kPaneTimeDisplays as well, so a larger one cannot read past
    // the pane's row.
    for (int32_t p = 0; p < PaneCount(pi); ++p)
        for (int32_t i = 0; i < vs->vw_TimeDisplayCount[p] && i < kPaneTimeDisplays; ++i)
            if (ViewPopupsHit(vs->vw_TimeDisplays[p][i], x, y)) {
                *pane = p, *slot = i;
                return true;
            }
    return false;
}

// Track 0 alone decides for the whole project, by the low four bits of its format; a project
// without tracks counts as not MIDI.
bool IsMidiProject(ProjektInfo* pi) {
    const SampleInfo* first = TrackOfIndex(pi, 0);
    return first && (first->si_Format & 0xF) == kSdkMidi;
}

}  // namespace

// The order of the tests settles overlaps: where two items share a point, the one tested first
// gets the press.
int32_t RightPressViewItems(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return 0;
    const POINT at{x, y};
    HWND view = ViewPopupsView(pi);
    int32_t control = -1;
    // Track header buttons of pane 0.
    if (const int32_t t = HeaderTrackAt(pi, x, y, {kTcMute, kTcSolo, kTcPlayDevice}, &control); t >= 0) {
        MakeCurrent(pi, t);
        // One of the three ids is certain here, because HeaderTrackAt fills control whenever it
        // returns a track; the last branch therefore stands for kTcPlayDevice.
        const char* name = control == kTcMute ? "POPUP_TRACKMUTE" : control == kTcSolo ? "POPUP_TRACKSOLO" : "POPUP_TRACKOUTPUT";
        ShowTrackOutputMenu(pi, ui::TPM_RIGHTBUTTON, at, view, t, -1, 0, name);
        return 1;
    }
    // All three controls open the same input menu, so which one was hit is not asked for.
    if (const int32_t t = HeaderTrackAt(pi, x, y, {kTcRecord, kTcRecordDevice, kTcMonitoring}, nullptr); t >= 0) {
        MakeCurrent(pi, t);
        ShowRecordInputMenu(pi, ui::TPM_RIGHTBUTTON, at, view);
        return 1;
    }
    if (const int32_t t = HeaderTrackAt(pi, x, y, {kTcTrackType, kTcFx}, &control); t >= 0) {
        MakeCurrent(pi, t);
        // The effect insert menu belongs to the plug-in host.
        if (control == kTcTrackType) ShowGeneralPopup(pi, view, at, "POPUP_TRACKTYPE", nullptr);
        return 1;
    }
    // The surround panner opens from the pan controls where there is one.
    if (HeaderTrackAt(pi, x, y, {kTcPanCurve, kTcPan}, nullptr) >= 0) return 1;
    // The project buttons show under the same condition as the track header controls, so it is
    // checked before their rectangles are used.
    if (ViewPopupsHasHeaderControls(pi)) {
        ProjectControls* pc = ProjectControlsOf(pi);
        if (ViewPopupsHit(pc->pc_Singles[kViewPopupsSingleGrid], x, y)) {
            ShowGeneralPopup(pi, view, at, "POPUP_GRID", nullptr);
            return 1;
        }
        if (ViewPopupsHit(pc->pc_Singles[kViewPopupsSingleMarkers], x, y)) {
            ShowMarkerListPopup(pi, 0, at, view);
            return 1;
        }
    }
    if (const int32_t t = HeaderTrackAt(pi, x, y, {kTcTrackInfo}, nullptr); t >= 0) {
        MakeCurrent(pi, t);
        ShowGeneralPopup(pi, view, at, "POPUP_TRACKTYPE", nullptr);
        return 1;
    }
    bool upper = false;
    if (const int32_t p = RulerPaneAt(pi, x, y, &upper); p >= 0) {
        // The marker list opens anywhere in the upper half and, in the lower half, only close to a
        // marker; the rest of the lower half gives the grid menu.
        if (upper || MarkerNear(pi, p, x))
            ShowMarkerListPopup(pi, p, at, view);
        else
            ShowGeneralPopup(pi, view, at, "POPUP_GRID", nullptr);
        return 1;
    }
    // A time display lies on the pane's bottom bar: what shows on top takes the press.
    int32_t pane = 0, slot = 0;
    if (TimeDisplayAt(pi, x, y, &pane, &slot)) {
        // Stored before the popup opens, so GetTimeEditPopupSlot already names this display while
        // the menu is up.
        g_TimeEditPane = pane, g_TimeEditSlot = slot;
        ShowGeneralPopup(pi, view, at, "POPUP_TIMEEDIT", nullptr);
        return 1;
    }
    if (const int32_t z = ZoomButtonAt(pi, x, y, &pane); z >= 0) {
        // Buttons 2 to 4 are the horizontal ones. The popup takes pane and direction in one
        // number: in pane 1 button 3 gives 4, button 0 gives 1. With at most three panes the two
        // ranges do not meet.
        const bool horizontal = z >= 2 && z <= 4;
        ShowScrollBarPopup(pi, view, at, horizontal ? 3 + pane : pane);
        return 1;
    }
    return 0;
}

int32_t RightReleaseViewItems(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    (void)flags;
    if (!pi) return 0;
    // A plug-in slot's release opens its insert menu.
    if (RightReleasePluginControls(pi, x, y)) return 1;
    // These controls take the release without a popup, so the caller gets 1 and can tell it from a
    // release over free space.
    if (HeaderTrackAt(pi, x, y, {kTcTrackInfo, kTcPanCurve, kTcPan, kTcPluginSlot, kTcPluginMenu}, nullptr) >= 0)
        return 1;
    // The store buttons' snapshot popups belong to the view snapshots.
    if (pi->pi_Kind == kProjektVip && ViewPopupsHasHeaderControls(pi)) {
        ProjectControls* pc = ProjectControlsOf(pi);
        for (const auto& row : pc->pc_Rows)
            for (const HeaderElement& he : row)
                if (ViewPopupsHit(he, x, y)) return 1;
    }
    return 0;
}

void ShowReleasePopupAt(ProjektInfo* pi, int32_t kind, int32_t track, int32_t x, int32_t y) {
    if (!pi) return;
    HWND view = ViewPopupsView(pi);
    const POINT at{x, y};
    // Used by the project and track popups only; the object popup works out its own MIDI flag from
    // the selection.
    const int32_t midi = IsMidiProject(pi) ? 1 : 0;
    switch (kind) {
        case kPopupTrackType: ShowGeneralPopup(pi, view, at, "POPUP_TRACKTYPE", nullptr); break;
        case kPopupVideo: ShowGeneralPopup(pi, view, at, "POPUP_VIDEO", nullptr); break;
        case kPopupProject: ShowProjectPopup(pi, view, at, midi); break;
        case kPopupObject: {
            SampleInfo* si = TrackOfIndex(pi, track);
            PaneView* pv = FindPaneViewAt(pi, x, y);
            // A point outside every pane falls back to pane 0 and position 0.
            const int32_t pane = pv ? pv->pv_PaneIndex : 0;
            const int32_t position = pv ? PixelToSamplePos(pv, x) : 0;
            bool midiObject = false;
            // The last selected object with a source decides: audio followed by MIDI gives true,
            // MIDI followed by audio gives false. Without a track the loop is skipped and the flag
            // stays false.
            for (ListNode* n = si ? ListFirst(&si->si_PlayList) : nullptr; n; n = ListNext(n)) {
                const PlayListEntry* o = FromNode<PlayListEntry>(n);
                if ((o->ple_Flags & kObjSelected) && o->ple_SI) midiObject = (o->ple_SI->si_Format & 0xF) == kSdkMidi;
            }
            ShowObjectPopup(pi, view, at, pane, si, position, midiObject ? 1 : 0);
            break;
        }
        case kPopupTrack: ShowTrackPopup(pi, view, at, midi); break;
        default: break;
    }
}

void ShowGeneralPopupAt(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi) return;
    const ProjektViewState* vs = ViewStateOf(pi, false);
    // The rectangles stay all zero when the project has no view state, so the popup still opens
    // but no point lies in a video area.
    RECT video[3] = {};
    if (vs) video[0] = vs->vw_VideoStrip, video[1] = vs->vw_VideoHeader[0], video[2] = vs->vw_VideoHeader[1];
    ShowGeneralPopup(pi, ViewPopupsView(pi), POINT{x, y}, nullptr, video);
}

// Walks every track's play list and stops at the first selected object.
int32_t HasSelectedObject(ProjektInfo* pi) {
    if (!pi) return 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kObjSelected) return 1;
    return 0;
}

// Either pointer may be null when the caller wants just the other value.
void GetTimeEditPopupSlot(int32_t* pane, int32_t* slot) {
    if (pane) *pane = g_TimeEditPane;
    if (slot) *slot = g_TimeEditSlot;
}
