/*
 * Turns mouse presses, moves, releases and double clicks in a project's track view into range
 * marking, marker moves, strip scrolling and zooming, scrubbing and tool gestures. A left press
 * clears the shared MouseDrag state, tests splitters, scroll bars, headers, markers, ruler strips
 * and panes in that order, and records what it hit as md_Gesture. Moves and the release then
 * branch on that gesture, while RangeDrag holds the anchor and the active flag of a range being
 * drawn. A press needs a matching release, which stops a scrub, files a moved marker and sets the
 * gesture back to none; EndPendingMouseEdit can supply one from the last known pointer position.
 */
#include "view/MouseEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/services/CdUiService.h"
#include "core/services/CdService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/PartnerService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "view/DrawModes.h"
#include "core/PaneCoords.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "edit/MarkerDelete.h"
#include "edit/Navigation.h"
#include "edit/VipViews.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "platform/base/Thread.h"
#include "platform/ui/Input.h"
#include "view/HeaderClicks.h"
#include "view/HoverTips.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectTool.h"
#include "view/PaneScroll.h"
#include "view/Pencil.h"
#include "view/RangeDragDrop.h"
#include "view/RangeLists.h"
#include "view/Redraw.h"
#include "view/Rulers.h"
#include "view/Snap.h"
#include "view/TitleDisplay.h"
#include "view/TrackHeader.h"
#include "view/TrackLayoutDrag.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInput.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

MouseEditSettingsRecord MouseEditSettings;
// One gesture exists at a time for the whole program, not one per project. md_Projekt names the
// project it belongs to and stays set after a normal release, so test md_Gesture to learn whether
// a drag is running.
MouseDragState MouseDrag;
// The press time and the release time are both read through this pointer, so a replacement clock
// has to stay in place for a whole gesture and count in milliseconds like the tick count.
uint32_t (*MouseEditClock)() = plat::TickCount;

namespace {

// These equal the Windows MK_RBUTTON, MK_SHIFT and MK_CONTROL bits, so the same flags word can
// also be tested against MK_LBUTTON in the move handler.
constexpr uint32_t kRight = 0x2, kMouseEditShift = 0x4, kMouseEditCtrl = 0x8;
// Pixels to either side of the pointer, so a marker or cursor can be caught from an 11 pixel wide
// zone.
constexpr int32_t kMarkerReach = 5;
// Pixels above a pane that still count as part of it when a pane is activated and when deciding
// whether a dragged range has left the window.
constexpr int32_t kHeaderBand = 23;
constexpr int32_t kReasonMarker = 3, kReasonStripDrag = 8, kReasonStrip = 10;
constexpr int32_t kStrMoveMarkers = 586;

bool AltHeld() { return ui::GetKeyState(VK_MENU) < 0; }
// A VIP project shown as a view is handled like a wave here: its ranges can be dragged out and the
// pencil modes apply. IsOwnVip is the opposite case, a VIP with its own tracks and objects.
bool MouseEditIsWaveOrView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView); }
bool IsOwnVip(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }
int32_t MouseEditMode(ProjektInfo* pi) { return EffectiveMouseMode(pi); }
// Decides whether a press in a pane draws a range or goes to the object tool. Wave projects draw
// ranges in every mode; others do so in mode 0, in mode 8 or with a kMmRanges bit set.
bool RangeMode(ProjektInfo* pi) {
    const int32_t m = MouseEditMode(pi);
    return pi->pi_Kind == kProjektWave || m == 0 || (m & kMmRanges) || m == 8;
}
// The clamp keeps the result usable as an index into si_Panes, and a null view counts as pane 0.
int32_t PaneIndexOf(const PaneView* pv) { return pv ? std::clamp(pv->pv_PaneIndex, 0, 2) : 0; }
// The first track's view stands in for the whole pane wherever just the horizontal mapping
// matters, as in the ruler strips. The result is null when the project has no tracks, so callers
// have to check it.
PaneView* MasterPane(ProjektInfo* pi, int32_t pane) {
    SampleInfo* first = FirstTrack(pi);
    return first ? &first->si_Panes[std::clamp(pane, 0, 2)] : nullptr;
}
// The left bit is derived from the absence of the right one, because a release can arrive with no
// button bit at all. Flags of 0 give kToolKeyLeft, while 0x6 keeps right and shift and adds no
// left bit. Alt is not in the flags and is read from the keyboard.
uint32_t ToolKeys(uint32_t flags) {
    return (flags & (kRight | kMouseEditShift | kMouseEditCtrl)) | ((flags & kRight) ? 0u : uint32_t(kToolKeyLeft)) |
           (AltHeld() ? uint32_t(kToolKeyAlt) : 0u);
}
int32_t Position(ProjektInfo* pi, const PaneView* pv, int32_t x) {
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds are reversed.
    return std::clamp(PixelToSamplePos(pv, x), 0, std::max(0, pi->pi_Length));
}
int32_t Snapped(ProjektInfo* pi, PaneView* pv, int32_t p) {
    // Snapping applies when bit 0 of the grid options is set. The result is clamped again so that
    // a snap target cannot put the position outside the project.
    return (pi->pi_Snap.ps_GridOptions & 1) ? std::clamp(SnapPosition(pi, pv, p, 0), 0, std::max(0, pi->pi_Length)) : p;
}
int32_t ValueAt(const PaneView* pv, int32_t y) { return int32_t(PixelToValue(pv, y)); }
bool IsEmptyRange(const MarkedRange& r) { return r.ri_Left == r.ri_Right; }
bool MarkersLocked(ProjektInfo* pi) {
    ProjectControls* pc = ProjectControlsOf(pi);
    // A project without controls counts as unlocked.
    return pc && (pc->pc_Singles[8].he_State & 1);
}
void RefreshRangeDisplays(ProjektInfo* pi) { UpdateRangeDisplays(pi, 1, MouseDrag.md_Gesture != kGestureNone); }

// The pane views of the tracks shown in pane p, with the track index.
template <class F>
void ForEachShownPane(ProjektInfo* pi, F f) {
    // The callback returns true to end the whole walk, not just the current pane, which is how the
    // hit tests settle on the first match. The shown span is cut to the tracks that exist, so
    // TrackAt gets a valid index.
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        int32_t first = 0, end = 0;
        ShownTracks(pi, p, &first, &end);
        for (int32_t t = std::max(0, first); t < std::min(end, TrackCount(pi)); ++t)
            if (f(p, t, &TrackAt(pi, t)->si_Panes[p])) return;
    }
}

bool InPane(const PaneView* pv, int32_t x, int32_t y, int32_t band) {
    // Three pixels of margin count on the left, right and bottom, and the caller's band replaces
    // the margin at the top. Margins of neighbouring tracks can overlap, so the order of the walk
    // decides who gets the point.
    return x >= pv->pv_Left - 3 && x <= pv->pv_Left + pv->pv_Width + 3 && y >= pv->pv_Top - band &&
           y <= pv->pv_Top + pv->pv_Height + 3;
}

void ChangeRange(ProjektInfo* pi, const MarkedRange& r) { ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1); }

void RestartIfPlaying(ProjektInfo* pi) {
    if (PlaybackRunning) RestartPlayback(pi, 0);
}

// ---- markers -------------------------------------------------------------------------------

void PressMarker(ProjektInfo* pi, PlayListEntry* m, int32_t pane, uint32_t flags) {
    // A press on a marker has three outcomes: with shift it stretches the range to the marker, on
    // a marker that carries a range it recalls that range and ends the gesture, and otherwise the
    // marker is ready to be dragged. The play cursor jumps to the marker just when playback is
    // stopped and shift is up.
    MouseDrag.md_Gesture = kGestureMarker;
    MouseDrag.md_Marker = m;
    MouseDrag.md_MarkerPane = pane;
    pi->pi_CurrentMarker = m;
    const bool shift = (flags & kMouseEditShift) != 0;
    if (!PlaybackRunning && !shift) SetPlayCursor(pi, m->ple_SourceStart, 0);
    SetActivePane(pi, pane);
    if (!MouseEditSettings.mes_DisableMouseZoomOnGrid) {
        PaneView* pv = MasterPane(pi, pane);
        MouseDrag.md_ZoomArmed = pv ? 1 : 0;
        MouseDrag.md_ZoomWidth = pv ? pv->pv_VisibleEnd - pv->pv_VisibleStart : 0;
        MouseDrag.md_ZoomY = MouseDrag.md_PressY;
    }
    if (shift) {
        MouseDrag.md_MarkerExtend = 1;
        MarkedRange r = pi->pi_RangeInfo;
        const int32_t at = m->ple_SourceStart;
        // The left edge is the fixed point unless the marker lies before it. With a range of 100
        // to 200, a marker at 150 gives 100 to 150, and a marker at 40 gives 40 to 100. In the
        // second case the right edge has to take the old left before the left is overwritten.
        if (at >= r.ri_Left) r.ri_Right = at;
        else r.ri_Right = r.ri_Left, r.ri_Left = at;
        FillRangeTracks(pi, &r);
        ChangeRange(pi, r);
        return;
    }
    if (m->ple_Flags2 & kMarkerHasRange) {
        RecallRangeF(pi, m->ple_Group);
        // With the gesture back at none, later moves do not reach DragMarker and the release does
        // not reach ReleaseMarker.
        MouseDrag.md_Gesture = kGestureNone;
        return;
    }
    DrawRulerFlags(pi, 0, 0);
    if ((flags & kMouseEditCtrl) || (MouseEditMode(pi) & kMmScrub)) {
        PaneView* pv = MasterPane(pi, pane);
        NoteScrubPress(pv ? SamplePosToPixel(pv, m->ple_SourceStart) : -1, 0);  // scrubs from the marker
        StartScrub(pi, 1, pane);
        MouseDrag.md_ScrubStarted = 1;
        // Keeps the distance between marker and sound, which DragMarker adds back to the play
        // position. A marker at 5000 with playback at 4800 gives 200, so when playback reaches
        // 6000 the marker sits at 6200. A negative play position counts as 0.
        MouseDrag.md_MarkerOffset = m->ple_SourceStart - std::max(0, ViewCalls.GetPlayPosition(pi));
    }
}

void ReleaseMarker(ProjektInfo* pi) {
    PlayListEntry* m = MouseDrag.md_Marker;
    if (!m || (m->ple_Flags2 & kMarkerHasRange)) return;
    const bool moved = MouseDrag.md_MarkerMoved != 0;
    if (!MouseDrag.md_MarkerExtend) {
        // DragMarker writes new positions straight into the entry without moving it in the list,
        // so the order may be wrong until the marker is taken out and inserted again here.
        ListUnlink(AsNode(m), &pi->pi_Markers);
        InsertMarkerSorted(pi, m);
        // When stopped, the range collapses onto the marker. During playback the range is left
        // alone, and a plain click sends the play cursor to the marker instead.
        if (!PlaybackRunning) {
            MarkedRange r = pi->pi_RangeInfo;
            r.ri_Left = r.ri_Right = m->ple_SourceStart;
            ChangeRange(pi, r);
        } else if (!moved) {
            SetPlayCursor(pi, m->ple_SourceStart, 1);
        }
        // One undo step covers the whole drag, taken after the list is back in order. A click
        // without movement creates none.
        if (moved) CreateUndoProjekt(pi, kStrMoveMarkers, 0, 0);
    }
    RefreshRangeDisplays(pi);
    // A dragged CD marker may have passed another one, which changes the numbering.
    if (m->ple_Flags & kMarkerCdAny) svc::cdui::RenumberCdMarkers(pi);
    if (moved) {
        DrawTimeRulers(pi);
        if (IsOwnVip(pi)) {
            ++pi->pi_EditCount;
            UpdateProjectTitle(pi);
        }
    }
    if (MouseDrag.md_ScrubStarted) StopScrub(pi);
}

// ---- the ruler strip -----------------------------------------------------------------------

void RecordStripZoom(ProjektInfo* pi, int32_t pane, int32_t anchorKind) {
    if (MouseEditSettings.mes_DisableMouseZoomOnGrid) return;
    PaneView* pv = MasterPane(pi, pane);
    if (!pv) return;
    MouseDrag.md_ZoomArmed = 1;
    // Zoom is computed from the width at the press and not from the current width, so successive
    // moves do not compound. Callers pass an anchor kind of 0 for the left range edge, 1 for the
    // right edge and 2 for the pointer.
    MouseDrag.md_ZoomWidth = pv->pv_VisibleEnd - pv->pv_VisibleStart;
    MouseDrag.md_ZoomY = MouseDrag.md_PressY;
    MouseDrag.md_ZoomAnchorKind = anchorKind;
}

void ZoomPaneFromStrip(ProjektInfo* pi, int32_t width, int32_t x) {
    PaneView* pv = MasterPane(pi, MouseDrag.md_Pane);
    if (!pv) return;
    // The anchor is read again on each move, so for kind 2 it follows the pointer while the zoom
    // changes.
    int32_t anchor = pi->pi_RangeInfo.ri_Left;
    if (MouseDrag.md_ZoomAnchorKind == 1) anchor = pi->pi_RangeInfo.ri_Right;
    if (MouseDrag.md_ZoomAnchorKind == 2) anchor = Position(pi, pv, x);
    ZoomPaneToWidth(pi, pv, width, anchor);
    SyncPaneRange(pi, MouseDrag.md_Pane, 0, 0);
    RedrawChangedPanes(pi, 1);
}

// 1 when the strip zoom took the move.
int32_t StripZoomMove(ProjektInfo* pi, int32_t x, int32_t y) {
    // Vertical travel in the strip zooms the pane, beyond a dead zone of 20 pixels. A return of 1
    // tells the caller to skip its own horizontal handling for this move.
    if (!MouseDrag.md_ZoomArmed) return 0;
    const int32_t dy = y - MouseDrag.md_ZoomY;
    if (std::abs(dy) > 20) {
        // Travel past the dead zone counts in steps of 4 pixels, and dragging down narrows the
        // view. With a width of 10000 and 30 pixels down, 10 remain, which rounds to 8 and becomes
        // -8; exp(-0.4) is about 0.67, so the width is about 6703. The same distance upwards gives
        // about 14918.
        int32_t m = 4 * ((std::abs(dy) - 20) / 4);
        if (dy > 0) m = -m;
        const double w = double(MouseDrag.md_ZoomWidth) * std::exp(0.05 * m);
        // Clamping is done in double before the conversion, because a long upward drag can exceed
        // what an int32_t holds. The view spans at least 32 samples and otherwise at most the
        // project.
        const int32_t width = int32_t(std::clamp(w, 32.0, double(std::max(32, pi->pi_Length))));
        ZoomPaneFromStrip(pi, width, x);
        MouseDrag.md_Zoomed = 1;
        return 1;
    }
    // Coming back into the dead zone restores the width from the press once, and the move then
    // goes on to the gesture itself.
    if (MouseDrag.md_Zoomed) {
        ZoomPaneFromStrip(pi, MouseDrag.md_ZoomWidth, x);
        MouseDrag.md_Zoomed = 0;
    }
    return 0;
}

void PressStrip(ProjektInfo* pi, int32_t half, int32_t position, PaneView* pv, uint32_t flags) {
    // The upper half of the strip sets the play cursor, the lower half draws a range, and Alt on
    // either half scrolls the pane. The zoom is recorded before the split, so it is available in
    // all three cases.
    const int32_t pane = PaneIndexOf(pv);
    MouseDrag.md_Pane = pane;
    const bool alt = AltHeld();
    RecordStripZoom(pi, pane, alt ? 2 : (half == 2 ? 1 : 0));
    if (alt) {
        MouseDrag.md_Gesture = kGestureAltScroll;
        MouseDrag.md_AltLastX = MouseDrag.md_PressX;
        return;
    }
    ArmAutoScroll(pi, pv);
    if (half == 2) {
        MouseDrag.md_DropSource = pi;
        // A y of -1 tells BeginRangeDrag that there is no track or value under the pointer and
        // that the pane comes from md_Pane, which therefore has to be set first. The gesture is
        // assigned afterwards because BeginRangeDrag sets its own.
        BeginRangeDrag(pi, MouseDrag.md_PressX, -1, flags);
        MouseDrag.md_Gesture = kGestureStripRange;
        MouseDrag.md_StripPress = 1;
        return;
    }
    MouseDrag.md_Gesture = kGestureStripCursor;
    SetPlayCursor(pi, position, PlaybackRunning ? 1 : 0);
    (void)kReasonStrip;
}

// ---- range drawing -------------------------------------------------------------------------

bool PressInsideRange(ProjektInfo* pi, int32_t p, int32_t value, int32_t track, bool withY) {
    // The edges may be stored reversed while a range is being drawn, so they are sorted before the
    // test. An empty range contains no position in either branch below.
    const MarkedRange& r = pi->pi_RangeInfo;
    const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
    const int32_t lo = std::min(r.ri_Top, r.ri_Bottom), hi = std::max(r.ri_Top, r.ri_Bottom);
    const bool inValue = !withY || (value >= lo && value <= hi);
    // A VIP with its own tracks compares the track span instead of the value span, and neither
    // edge counts. For a range of 100 to 200, position 100 is inside in a wave but outside here,
    // and 200 is outside in both.
    if (IsOwnVip(pi)) {
        if (!(a < p && p < b)) return false;
        if (!withY) return true;
        // A range without a track span cannot be grabbed from a pane, though the strip, which
        // passes withY as false, still can.
        if (r.ri_StartChannel < 0 || r.ri_EndChannel < 0) return false;
        const int32_t t0 = std::min(r.ri_StartChannel, r.ri_EndChannel), t1 = std::max(r.ri_StartChannel, r.ri_EndChannel);
        return track >= t0 && track <= t1;
    }
    return p >= a && p < b && inValue;
}

void GrowTrackSpan(MarkedRange& r, int32_t track) {
    // The span may run backwards, so the end lying on the track's side is the one moved. A span of
    // 5 to 2 becomes 7 to 2 for track 7 and stays as it is for track 3. It does not shrink, and an
    // unset span becomes the single track.
    if (track < 0) return;
    if (r.ri_StartChannel < 0 || r.ri_EndChannel < 0) {
        r.ri_StartChannel = r.ri_EndChannel = track;
        return;
    }
    if (track < std::min(r.ri_StartChannel, r.ri_EndChannel)) {
        if (r.ri_StartChannel <= r.ri_EndChannel) r.ri_StartChannel = track;
        else r.ri_EndChannel = track;
    } else if (track > std::max(r.ri_StartChannel, r.ri_EndChannel)) {
        if (r.ri_StartChannel <= r.ri_EndChannel) r.ri_EndChannel = track;
        else r.ri_StartChannel = track;
    }
}

// The panes with their header bands and ruler strips: a drag there stays in the window.
bool PaneHasPointer(ProjektInfo* pi, int32_t x, int32_t y) {
    bool any = FindRulerStripAt(pi, x, y, nullptr, nullptr) != 0;
    if (!any) ForEachShownPane(pi, [&](int32_t, int32_t, PaneView* pv) { return any = InPane(pv, x, y, kHeaderBand); });
    return any;
}

// A range pressed inside in a wave project (or from the strip) and dragged off every pane
// becomes a drag-and-drop; 1 when it did.
int32_t MaybeStartDragDrop(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!MouseDrag.md_DropSource || !MouseEditIsWaveOrView(pi)) return 0;
    if (!(MouseDrag.md_Inside || MouseDrag.md_StripPress)) return 0;
    if (PaneHasPointer(pi, x, y)) return 0;
    StartRangeDragDrop(MouseDrag.md_DropSource);
    // With the range drag and the gesture both cleared, later moves and the release cannot go on
    // drawing the range that is now being carried.
    RangeDrag.rd_Active = 0;
    MouseDrag.md_Gesture = kGestureNone;
    return 1;
}

// ---- presses -------------------------------------------------------------------------------

int32_t PressInPane(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    int32_t track = -1;
    PaneView* pv = FindPaneViewAt(pi, x, y, &track);
    if (!pv) return 0;
    MouseDrag.md_DropSource = pi;
    MouseDrag.md_Pane = PaneIndexOf(pv);
    UpdateRangeDisplays(pi, 1, 0);
    const int32_t mode = MouseEditMode(pi);
    // The cut is made on the press itself. The gesture stays none, so moving the mouse afterwards
    // draws nothing.
    if (mode == kMmCut && pi->pi_Kind == kProjektVip) {
        SplitAtClick(pi, x, y);
        return 1;
    }
    if (mode == kMmZoom && ZoomToolPress(pi, x, y, flags, 0)) {
        ViewInput.vi_ZoomToolTook = 1;
        return 1;
    }
    if (RangeMode(pi)) {
        // In a VIP view an envelope point under the pointer takes the press before a range can
        // start there.
        if ((pi->pi_State & kPsVipView) && GrabEnvelopePoint(pi, x, y, ToolKeys(flags))) {
            MouseDrag.md_Gesture = kGestureEnvelope;
            return 1;
        }
        // Scrub mode holds the range drag back; the block below starts it only for a press inside
        // the marked range.
        if (!(mode & kMmScrub)) BeginRangeDrag(pi, x, y, flags);
    } else if (BeginObjectDrag(pi, x, y, ToolKeys(flags))) {
        MouseDrag.md_Gesture = kGestureObject;
    }
    // The scrub starts on the press itself. A press inside the range also begins a range drag, so
    // that the range can be carried or changed, while a press outside begins none.
    if (mode & kMmScrub) {
        const int32_t p = Position(pi, pv, x);
        const bool inside = PressInsideRange(pi, p, ValueAt(pv, y), track, true);
        if (inside) BeginRangeDrag(pi, x, y, flags);
        NoteScrubPress(x, inside);
        StartScrub(pi, 1, IsOwnVip(pi) ? MouseDrag.md_Pane : 0);
        MouseDrag.md_ScrubStarted = 1;
    }
    return 1;
}

PlayListEntry* SelectedObject(ProjektInfo* pi) {
    // Returns the first selected object in track order, then in list order, or null when nothing
    // is selected.
    for (int32_t t = 0; t < TrackCount(pi); ++t)
        for (ListNode* n = ListFirst(&TrackAt(pi, t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected) return FromNode<PlayListEntry>(n);
    return nullptr;
}

}  // namespace

// ---- hit tests -----------------------------------------------------------------------------

PaneView* FindPaneViewAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* track) {
    // Finds the first shown pane view whose area takes the point. The track output is written even
    // on a miss, as -1, and a null project is a miss. The header band above a pane does not count
    // here, unlike in FindPaneAt.
    PaneView* found = nullptr;
    int32_t at = -1;
    if (pi)
        ForEachShownPane(pi, [&](int32_t, int32_t t, PaneView* pv) {
            if (!InPane(pv, x, y, 0)) return false;
            found = pv, at = t;
            return true;
        });
    if (track) *track = at;
    return found;
}

int32_t FindTrackAt(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t track = -1;
    FindPaneViewAt(pi, x, y, &track);
    return track;
}

int32_t FindPaneAt(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t pane = -1;
    if (pi)
        ForEachShownPane(pi, [&](int32_t p, int32_t, PaneView* pv) {
            // The band lets a click in the header above a track activate the pane too.
            if (!InPane(pv, x, y, kHeaderBand)) return false;
            pane = p;
            return true;
        });
    return pane;
}

int32_t FindTrackHeaderAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* trackOut, int32_t* paneOut, int32_t* border) {
    int32_t track = -1, pane = -1, edge = -1;
    // Headers exist only in a VIP with its own tracks whose draw mode shows the buttons. In all
    // other cases the three outputs are -1.
    if (pi && IsOwnVip(pi) && (DrawModeOf(pi)->dm_ObjectFlags & kDmButtons))
        ForEachShownPane(pi, [&](int32_t p, int32_t t, PaneView* pv) {
            if (x < 0 || x > pv->pv_Left - 3 || y < pv->pv_Top - 3 || y > pv->pv_Top + pv->pv_Height + 3) return false;
            track = t, pane = p;
            // The border index names the track whose top edge would be dragged. For track t with
            // its pane top at 100 and height 50, y 98 gives t, y 152 gives t + 1 and y 120 gives
            // -1. Below the last track there is no border.
            if (y < pv->pv_Top && y >= pv->pv_Top - 3) edge = t;
            else if (y > pv->pv_Top + pv->pv_Height && t + 1 < TrackCount(pi)) edge = t + 1;
            return true;
        });
    if (trackOut) *trackOut = track;
    if (paneOut) *paneOut = pane;
    if (border) *border = edge;
    return track;
}

int32_t GetRulerStripRect(RECT* rect, ProjektInfo* pi, int32_t pane) {
    // The horizontal extent comes from the first track's pane and the vertical extent from the
    // ruler. A missing pane or a ruler without height gives an empty rectangle and 0.
    PaneView* pv = pi ? MasterPane(pi, pane) : nullptr;
    const RECT rr = pi ? RulerRect(pi, pane) : RECT{0, 0, 0, 0};
    if (!pv || rr.bottom <= rr.top) {
        if (rect) *rect = RECT{0, 0, 0, 0};
        return 0;
    }
    // The bottom row is inclusive here, unlike in a usual RECT, and FindRulerStripAt relies on
    // that when it adds 1 to get the height.
    if (rect) *rect = RECT{pv->pv_Left - 1, rr.top, pv->pv_Left + pv->pv_Width, rr.bottom - 1};
    return 1;
}

int32_t FindRulerStripAt(ProjektInfo* pi, int32_t x, int32_t y, int32_t* position, PaneView** pvOut) {
    if (!pi) return 0;
    for (int32_t p = 0; p < PaneCount(pi); ++p) {
        RECT r;
        if (!GetRulerStripRect(&r, pi, p)) continue;
        if (x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
        PaneView* pv = MasterPane(pi, p);
        if (position) *position = Position(pi, pv, x);
        if (pvOut) *pvOut = pv;
        const int32_t h = r.bottom + 1 - r.top;
        // Returns 1 for the upper half and 2 for the lower. With top 10 and bottom 29 the height
        // is 20, so rows 10 to 19 are upper and 20 to 29 lower. An odd height gives the extra row
        // to the upper half.
        return y < r.bottom + 1 - h / 2 ? 1 : 2;
    }
    return 0;
}

PlayListEntry* FindMarkerInRulerStrip(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t queryOnly,
                                      int32_t* paneOut, int32_t* nearCursor) {
    (void)flags, (void)queryOnly;
    if (nearCursor) *nearCursor = 0;
    PaneView* pv = nullptr;
    const int32_t half = FindRulerStripAt(pi, x, y, nullptr, &pv);
    if (!half || !pv) return nullptr;
    // The pane is reported once the strip is hit, even if no marker is found there.
    if (paneOut) *paneOut = PaneIndexOf(pv);
    // The reach is converted to samples once, so the loop compares positions without converting
    // each marker. If several markers fall within it, the first in the list wins.
    const int32_t from = PixelToSamplePos(pv, x - kMarkerReach), to = PixelToSamplePos(pv, x + kMarkerReach);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        const bool lower = (m->ple_Flags & kMarkerLowerLane) != 0;
        // Markers live in one of two lanes, and a press in one half of the strip cannot pick a
        // marker from the other.
        if (lower != (half == 2)) continue;
        if (m->ple_SourceStart >= from && m->ple_SourceStart <= to) return m;
    }
    // The cursor is reported only when no marker was found, so a marker lying on it takes
    // precedence.
    if (nearCursor && std::abs(SamplePosToPixelUnclamped(pv, pi->pi_RangeInfo.ri_Left) - x) <= kMarkerReach) *nearCursor = 1;
    return nullptr;
}

int32_t FindRangeInRulerStrip(ProjektInfo* pi, PaneView* pv, int32_t x) {
    if (!pi || !pv) return 0;
    const int32_t p = PixelToSamplePos(pv, x);
    const MarkedRange& r = pi->pi_RangeInfo;
    // Returns 4 for a hit on the marked range, 8 for a hit on the newest range in the history, and
    // 0 otherwise. The history is consulted only while the current range is empty. Both edges
    // count as hits here, unlike in PressInsideRange.
    if (!IsEmptyRange(r)) return p >= std::min(r.ri_Left, r.ri_Right) && p <= std::max(r.ri_Left, r.ri_Right) ? 4 : 0;
    const MarkedRange& h = pi->pi_RangeHistory[0];
    return !IsEmptyRange(h) && p >= std::min(h.ri_Left, h.ri_Right) && p <= std::max(h.ri_Left, h.ri_Right) ? 8 : 0;
}

int32_t FindRulerStripUpperAt(ProjektInfo* pi, int32_t x, int32_t y) {
    PaneView* pv = nullptr;
    // Returns the pane number plus 1, so that 0 can mean no hit.
    return FindRulerStripAt(pi, x, y, nullptr, &pv) == 1 ? PaneIndexOf(pv) + 1 : 0;
}

int32_t FindRulerStripLowerAt(ProjektInfo* pi, int32_t x, int32_t y) {
    PaneView* pv = nullptr;
    return FindRulerStripAt(pi, x, y, nullptr, &pv) == 2 ? PaneIndexOf(pv) + 1 : 0;
}

int32_t IsCdTrackMoveHit(ProjektInfo* pi, uint32_t flags, int32_t x, int32_t y) {
    // Moving a CD track needs Ctrl, mode bit 0x800 and a point in the upper half of the first
    // track's view in pane 0. Other tracks and panes do not qualify.
    if (!pi || !(flags & kMouseEditCtrl) || !(MouseEditMode(pi) & 0x800)) return 0;
    SampleInfo* first = FirstTrack(pi);
    if (!first) return 0;
    const PaneView& pv = first->si_Panes[0];
    return x >= pv.pv_Left && x < pv.pv_Left + pv.pv_Width && y >= pv.pv_Top && y < pv.pv_Top + pv.pv_Height / 2;
}

int32_t FindPaneSplitterAt(ProjektInfo* pi, int32_t x, int32_t y) {
    (void)x;
    ProjektViewState* vs = pi ? ViewStateOf(pi, false) : nullptr;
    if (!vs || PaneCount(pi) < 2) return -1;
    for (int32_t p = 0; p + 1 < PaneCount(pi); ++p) {
        // Two rows count as the splitter, the bottom of the upper pane and the one below it. The
        // result is the index of the pane above, so the last pane has none, and x plays no part.
        const int32_t at = vs->vw_PaneRect[p].bottom;
        if (y == at || y == at + 1) return p;
    }
    return -1;
}

int32_t WaveMouseModeOf(ProjektInfo* pi) {
    if (!pi || !MouseEditIsWaveOrView(pi)) return 0;
    const int32_t m = MouseEditMode(pi);
    // Modes 8 and 16 are the ones that make BeginRangeDrag hand a press to the pencil in a wave or
    // a view; the rest read as 0.
    return (m == 8 || m == 16) ? m : 0;
}

// ---- range drawing -------------------------------------------------------------------------

void BeginRangeDrag(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    // Starts a range drag from a pane, or from the ruler strip when y is negative. The old range
    // is saved first, then the press either grabs it, extends it with shift, or replaces it with
    // an empty range at the pointer.
    if (!pi) return;
    // The pencil takes the press before RangeDrag is armed, so no range is drawn or ended for it,
    // even if the pencil declines.
    if (y >= 0 && WaveMouseModeOf(pi)) {
        if (PencilPressAny(pi, x, y)) MouseDrag.md_Gesture = kGesturePencil;
        return;
    }
    int32_t track = -1;
    PaneView* pv = y < 0 ? MasterPane(pi, MouseDrag.md_Pane) : FindPaneViewAt(pi, x, y, &track);
    if (!pv) return;
    const int32_t p = Position(pi, pv, x);
    const int32_t value = y >= 0 ? ValueAt(pv, y) : 0;
    if (track >= 0) SetCurrentTrack(pi, track, 0, 0);
    MouseDrag.md_Gesture = kGestureRange;
    MouseDrag.md_View = pv;
    MouseDrag.md_Pane = PaneIndexOf(pv);
    MouseDrag.md_LastPos = p;
    RangeDrag.rd_Active = 1;
    RangeDrag.rd_Anchor = p;
    RangeDrag.rd_Reference = p;
    pi->pi_CurrentRange = nullptr;
    PushRangeHistory(pi);
    // The range is stored before anything below changes it. A double click reads this copy back,
    // since its first click has collapsed the range by then.
    SaveRangeAtClick(pi);
    MouseDrag.md_PressTime = MouseEditClock();
    // Decided against the old range, and it steers everything that follows: DragRange,
    // EndRangeDrag and the drag-and-drop test all branch on it.
    MouseDrag.md_Inside = PressInsideRange(pi, p, value, track, y >= 0) ? 1 : 0;
    if (y >= 0) {
        if (IsCdTrackMoveHit(pi, flags, x, y)) {
            MouseDrag.md_Gesture = kGestureCdTrack;
            const MarkedRange before = pi->pi_RangeInfo;
            MouseDrag.md_CdPicked = svc::cd::SelectCdTrackAt(pi, 0, p);
            if (MouseDrag.md_CdPicked) {
                const MarkedRange picked = pi->pi_RangeInfo;
                // The selection has already written the picked track into the project's range. The
                // old range is put back first so that ChangeRange sees a real change from old to
                // new.
                pi->pi_RangeInfo = before;
                ChangeRange(pi, picked);
                MouseDrag.md_Inside = 1;
            }
            // The distance from the track's start to the pointer. A track starting at 1000 and
            // grabbed at 1300 gives 300, so dragging to 5300 asks for a start of 5000.
            MouseDrag.md_CdGrabOffset = p - pi->pi_RangeInfo.ri_Left;
            return;
        }
        if (IsScrubbing() && PlaybackRunning) {
            ScrubPressSetRangeStart(pi, x, y);
            return;
        }
        if (MouseEditIsWaveOrView(pi)) MouseDrag.md_DropSource = pi;
    }
    // A press inside leaves the range untouched until the pointer moves or the button goes up.
    if (MouseDrag.md_Inside) return;
    MarkedRange r = pi->pi_RangeInfo;
    if (flags & kMouseEditShift) {
        MouseDrag.md_Extend = 1;
        const bool wasCursor = IsEmptyRange(r);
        const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
        r.ri_Left = a, r.ri_Right = b;
        // The far edge becomes the anchor. With a range of 100 to 200, a press at 260 gives 100 to
        // 260 anchored at 100, and a press at 40 gives 40 to 200 anchored at 200. Between the
        // edges the range keeps its extent.
        if (p > b) r.ri_Right = p, RangeDrag.rd_Anchor = a;
        else if (p < a) r.ri_Left = p, RangeDrag.rd_Anchor = b;
        // A bare cursor has no height worth extending, so the new range takes the full one.
        if (wasCursor && FirstTrack(pi)) SetFullVerticalRange(pi, &r);
        FillRangeTracks(pi, &r);
        ChangeRange(pi, r);
        RestartIfPlaying(pi);
        DrawTimeRulers(pi);
        return;
    }
    // A plain press leaves an empty range at the snapped position, and DragRange later moves its
    // right edge away from there.
    const int32_t s = Snapped(pi, pv, p);
    r.ri_Left = r.ri_Right = s;
    RangeDrag.rd_Anchor = s;
    if (pi->pi_FullHeightRanges || y < 0) SetFullVerticalRange(pi, &r);
    else r.ri_Top = r.ri_Bottom = value;
    r.ri_StartChannel = r.ri_EndChannel = -1;
    if (y >= 0 && track >= 0) r.ri_StartChannel = r.ri_EndChannel = track;
    ChangeRange(pi, r);
    RestartIfPlaying(pi);
}

void DragRange(ProjektInfo* pi, PaneView* pv, int32_t x, int32_t y, int32_t moved, uint32_t flags) {
    (void)moved;
    if (!pi || !pv || !RangeDrag.rd_Active) return;
    // Works in one of four ways: moving a picked CD track, drawing from the anchor, shifting the
    // whole range with Ctrl or Shift, or deciding what a plain drag from inside should change.
    const int32_t p = Snapped(pi, pv, Position(pi, pv, x));
    int32_t track = -1;
    if (y >= 0) FindPaneViewAt(pi, x, y, &track);
    const int32_t value = y >= 0 ? ValueAt(pv, y) : 0;
    const bool full = pi->pi_FullHeightRanges != 0;
    MarkedRange r = pi->pi_RangeInfo;
    if (MouseDrag.md_Gesture == kGestureCdTrack) {
        // The picked track follows the pointer with its start on the nearest track boundary.
        if (!MouseDrag.md_CdPicked) return;
        const int32_t length = r.ri_Right - r.ri_Left;
        const int32_t want = std::max(0, p - MouseDrag.md_CdGrabOffset);
        // The boundary call returns an offset that is added to the wanted start. If the start is
        // wanted at 5000 and the nearest boundary is 5200, the offset is 200 and the track lands
        // at 5200 with its length unchanged.
        r.ri_Left = std::max(0, want + svc::cd::NearestCdTrackBoundary(pi, want));
        r.ri_Right = r.ri_Left + length;
        ChangeRange(pi, r);
        return;
    }
    if (!MouseDrag.md_Inside) {
        if (!MouseDrag.md_OnlyTracks) {
            // An extended range flips around its anchor and stays in order: with the anchor at
            // 200, a pointer at 260 gives 200 to 260 and one at 120 gives 120 to 200. A plain drag
            // moves just the right edge, so it may run backwards until EndRangeDrag swaps it.
            if (MouseDrag.md_Extend && p < RangeDrag.rd_Anchor) r.ri_Left = p, r.ri_Right = RangeDrag.rd_Anchor;
            else if (MouseDrag.md_Extend) r.ri_Left = RangeDrag.rd_Anchor, r.ri_Right = p;
            else r.ri_Right = p;
        }
        if (y >= 0 && !MouseDrag.md_OnlyBorders && !full) r.ri_Bottom = value;
        GrowTrackSpan(r, track);
    } else if (flags & (kMouseEditCtrl | kMouseEditShift)) {
        const int32_t length = r.ri_Right - r.ri_Left;
        int32_t delta = p - MouseDrag.md_LastPos;
        const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
        // The step is limited so that the range stays between 0 and the project's end. A range of
        // 100 to 200 pulled back by 150 moves by 100 and ends at 0 to 100.
        delta = std::clamp(delta, -a, std::max(0, pi->pi_Length - b));
        r.ri_Left += delta;
        r.ri_Right = r.ri_Left + length;
        // Advances by the step actually made, not by the pointer's travel, so after hitting a
        // limit the range waits until the pointer is back at the spot where it was grabbed.
        MouseDrag.md_LastPos += delta;
    } else {
        const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
        const int32_t lo = std::min(r.ri_Top, r.ri_Bottom), hi = std::max(r.ri_Top, r.ri_Bottom);
        const bool inValue = y < 0 || full || (value >= lo && value <= hi);
        // A plain drag from inside settles on one meaning and locks out the other. While the
        // pointer is within the range it adds tracks, and the edges are then fixed for the rest of
        // the drag.
        if (!MouseDrag.md_OnlyBorders && p >= a && p <= b && inValue) {
            GrowTrackSpan(r, track);
            MouseDrag.md_OnlyTracks = 1;
        } else if (!MouseDrag.md_OnlyTracks) {
            if (p < a) {
                // Leaving on the left turns the range around so that its right edge stays put. A
                // range of 100 to 200 dragged to 60 becomes 200 to 60, and the release puts it in
                // order as 60 to 200.
                r.ri_Left = b, r.ri_Right = p;
                MouseDrag.md_OnlyBorders = 1;
            } else if (p > b) {
                r.ri_Right = p;
                MouseDrag.md_OnlyBorders = 1;
            }
            if (!inValue) r.ri_Top = r.ri_Bottom, r.ri_Bottom = value;
            // From here the drag counts as ordinary drawing, so the next move takes the first
            // branch and moves only the right edge.
            if (MouseDrag.md_OnlyBorders) MouseDrag.md_Inside = 0, RangeDrag.rd_Anchor = r.ri_Left;
        }
    }
    FillRangeTracks(pi, &r);
    ChangeRange(pi, r);
}

void EndRangeDrag(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || !RangeDrag.rd_Active) return;
    MarkedRange r = pi->pi_RangeInfo;
    // Unsigned subtraction gives the right duration even if the tick count wraps to 0 during the
    // drag.
    const uint32_t since = MouseEditClock() - MouseDrag.md_PressTime;
    const int32_t dx = std::abs(x - MouseDrag.md_PressX), dy = y < 0 ? 0 : std::abs(y - MouseDrag.md_PressY);
    bool collapse = false;
    int32_t at = RangeDrag.rd_Anchor;
    if (ViewInputSettings.vis_MouseModeOld == 1) {
        // In the old layout a range collapses when released within 100 ms, less than 10 pixels
        // sideways and not grabbed from inside. It collapses to its left edge.
        collapse = !(since >= 100 || MouseDrag.md_Inside || dx > 9);
        at = std::min(r.ri_Left, r.ri_Right);
    } else if (!MouseDrag.md_Extend) {
        const bool samePoint = x == MouseDrag.md_PressX && (y < 0 || y == MouseDrag.md_PressY);
        // A release on the exact press point is a click and collapses the range, even if it was
        // grabbed from inside. A short, quick movement counts as a click too, but only outside the
        // range. Extending with shift is exempt from both.
        collapse = samePoint || (!MouseDrag.md_Inside && since < 100 && dx < 10 && dy < 10);
        if (collapse && MouseDrag.md_View) {
            at = Position(pi, MouseDrag.md_View, MouseDrag.md_PressX);
            if (x == MouseDrag.md_PressX) at = Snapped(pi, MouseDrag.md_View, at);
        }
    }
    if (collapse) {
        // The range as it stood before the collapse goes into the history, which would otherwise
        // lose it.
        PushRangeHistory(pi);
        r.ri_Left = r.ri_Right = at;
    } else if (r.ri_Left > r.ri_Right) {
        std::swap(r.ri_Left, r.ri_Right);
    }
    // From here on the top holds the larger value and the bottom the smaller, whichever way the
    // mouse went.
    if (r.ri_Top < r.ri_Bottom) std::swap(r.ri_Top, r.ri_Bottom);
    ChangeRange(pi, r);
    if (collapse) DrawTimeRulers(pi);
    // A range marked by the mouse moves the partners' cursors to its start once, at the release.
    else svc::partner::SendCursorPosition(pi, pi->pi_RangeInfo.ri_Left);
    RangeDrag.rd_Active = 0;
    PushRangeHistory(pi);
    RefreshRangeDisplays(pi);
}

void DragMarker(ProjektInfo* pi, int32_t x, int32_t y, int32_t timedOut) {
    (void)y;
    PlayListEntry* m = MouseDrag.md_Marker;
    // Markers that carry a range, shift presses and locked markers are not dragged.
    if (!pi || !m || (m->ple_Flags2 & kMarkerHasRange) || MouseDrag.md_MarkerExtend || MarkersLocked(pi)) return;
    // The drag waits for the hold time to pass or for Alt, so an unsteady click does not displace
    // the marker.
    if (!timedOut && !AltHeld()) return;
    PaneView* pv = MasterPane(pi, MouseDrag.md_MarkerPane);
    if (!pv) return;
    int32_t p = PixelToSamplePos(pv, x);
    const bool scrubbing = MouseDrag.md_ScrubStarted && PlaybackRunning;
    // While scrubbing, the marker follows the sound at its recorded distance and the pointer
    // position is ignored.
    if (scrubbing) p = std::max(0, ViewCalls.GetPlayPosition(pi)) + MouseDrag.md_MarkerOffset;
    // The marker stays within the visible part. The inner max keeps the bounds in order when the
    // project ends to the left of the view.
    p = std::clamp(p, pv->pv_VisibleStart, std::max(pv->pv_VisibleStart, std::min(pv->pv_VisibleEnd, pi->pi_Length)));
    const bool first = !MouseDrag.md_MarkerMoved;
    // Until the position really changes nothing is marked as moved, so the release records no undo
    // step for a still press.
    if (p == m->ple_SourceStart && first) return;
    if (!scrubbing && !PlaybackRunning) {
        DrawDragLines(pi, m->ple_SourceStart, p);
        MarkedRange r = pi->pi_RangeInfo;
        r.ri_Left = r.ri_Right = p;
        ChangeRange(pi, r);
    }
    RefreshRangeDisplays(pi);
    if (first) ViewCalls.UpdateRulerCursors(pi);
    m->ple_SourceStart = m->ple_SourceEnd = p;
    MouseDrag.md_MarkerMoved = 1;
    DrawRulerFlags(pi, 0, 0);
    ShowMarkerTip(pi, m);
}

void SetScrubSpeedFromMouse(ProjektInfo* pi, int32_t x, int32_t y) {
    (void)y;
    PaneView* pv = MasterPane(pi, MouseDrag.md_Pane);
    if (!pi || !pv || pv->pv_Width <= 0) return;
    const int32_t play = ViewCalls.GetPlayPosition(pi);
    const bool known = play >= 0;
    const int32_t playX = known ? SamplePosToPixelUnclamped(pv, play) : 0;
    double speed;
    if (PlaySettings.ScrubbingMode == 1) {
        const double q = pv->pv_Width / 4.0;
        // Here the speed is the distance from the centre, measured in quarters of the pane's
        // width. In a pane 800 wide starting at 0, x 600 is 200 pixels right of the middle and
        // gives 1.0, and the edges give 2.0 and -2.0. The centre can instead be the play position.
        const double centre = MouseEditSettings.mes_JoggingScrubbToCursor && known ? playX : pv->pv_Left + pv->pv_Width / 2.0;
        speed = std::clamp((x - centre) / q, -2.0, 2.0);
        // A small dead zone around the centre, so that the sound can be brought to a stop.
        if (std::fabs(speed) <= 0.01) speed = 0;
        ui::SetCursor(ui::LoadCursor(nullptr, StandardCursorFor(speed >= 0 ? 458 : 459)));
    } else {
        // Here the pointer pulls the sound along: 50 pixels ahead of the play position gives 1.0,
        // 100 or more give 2.0, and behind it the speed is negative. With no known play position
        // it runs at 1.0.
        speed = known ? std::clamp((x - playX) * 0.02, -2.0, 2.0) : 1.0;
    }
    SetPlaybackSpeed(speed);
}

void NormaliseProjectRanges() {
    if (!Global) return;
    // Covers both project lists and not just the project under the mouse. Drawing leaves reversed
    // edges behind on purpose, and the release handler calls this to put them in order.
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            MarkedRange& r = FromNode<ProjektInfo>(n)->pi_RangeInfo;
            if (r.ri_Left > r.ri_Right) std::swap(r.ri_Left, r.ri_Right);
        }
}

void ClearDragState() {
    MouseDrag = MouseDragState{};
    // The active flag lives in RangeDrag, so resetting MouseDrag would leave a range drag armed
    // without this line.
    RangeDrag.rd_Active = 0;
}

ProjektInfo* DragSourceProjekt() {
    // md_Projekt outlives the release, so the gesture decides whether there is a source at all.
    return MouseDrag.md_Gesture != kGestureNone ? MouseDrag.md_Projekt : nullptr;
}

int32_t ZoomToolPress(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t doubleClick) {
    (void)doubleClick;
    if (!pi || !FindPaneViewAt(pi, x, y, nullptr)) return 0;
    // The last argument gives the direction by button: 1 for the left, 0 for the right.
    ZoomPaneAtPoint(pi, x, y, ToolKeys(flags), (flags & kRight) ? 0 : 1);
    return 1;
}

void RangeClick(ProjektInfo* pi, int32_t x, int32_t y) {
    int32_t track = -1;
    PaneView* pv = FindPaneViewAt(pi, x, y, &track);
    if (!pi || !pv) return;
    // Pushed before the change so that the range replaced by this click can be recalled.
    PushRangeHistory(pi);
    MarkedRange r = pi->pi_RangeInfo;
    r.ri_Left = r.ri_Right = Snapped(pi, pv, Position(pi, pv, x));
    r.ri_StartChannel = r.ri_EndChannel = track;
    ChangeRange(pi, r);
    DrawTimeRulers(pi);
    RefreshRangeDisplays(pi);
}

int32_t EndPendingMouseEdit() {
    ProjektInfo* pi = MouseDrag.md_Projekt;
    // The object tool can be busy while no mouse gesture is recorded, so both are checked before
    // deciding that nothing is pending.
    const bool objectTool = ObjectTool.ot_Active || ObjectTool.ot_Band || ObjectTool.ot_Point || ObjectTool.ot_Drawing;
    if (!pi || !Global || (MouseDrag.md_Gesture == kGestureNone && !objectTool && !RangeDrag.rd_Active)) return 0;
    // The project may have closed under the gesture.
    bool open = false;
    // Only pointer values are compared, so a project that has been closed is not read.
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n && !open; n = ListNext(n)) open = FromNode<ProjektInfo>(n) == pi;
    if (!open) {
        ClearDragState();
        return 0;
    }
    const int32_t x = MouseDrag.md_LastX, y = MouseDrag.md_LastY;
    // The release handler finishes the object tool itself for object and envelope gestures. For
    // other gestures it is ended here first, at the last pointer position.
    if (objectTool && MouseDrag.md_Gesture != kGestureObject && MouseDrag.md_Gesture != kGestureEnvelope)
        EndObjectDrag(pi, x, y, 0);
    OnTrackViewButtonUp(pi, x, y, 0);
    ClearDragState();
    // The capture is given up only if this project's window holds it, so another window's capture
    // is left alone.
    if (HWND w = ViewWindowOf(pi); w && ui::GetCapture() == w) ui::ReleaseCapture();
    return 1;
}

int32_t ObjectToolDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    return pi && pi->pi_Kind == kProjektVip ? OpenObjectAt(pi, x, y, ToolKeys(flags)) : 0;
}

// ---- entry points --------------------------------------------------------------------------

int32_t OnTrackViewButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (!pi) return 0;
    // Nothing from an earlier gesture may leak into this one, so the state is emptied before the
    // press position is stored.
    ClearDragState();
    MouseDrag.md_Projekt = pi;
    MouseDrag.md_PressX = MouseDrag.md_LastX = x, MouseDrag.md_PressY = MouseDrag.md_LastY = y;
    MouseDrag.md_PressTime = MouseEditClock();
    // The splitter goes first because its two rows touch the panes, whose 3 pixel margins would
    // otherwise claim them.
    if (FindPaneSplitterAt(pi, x, y) >= 0) {
        BeginSplitterDrag(pi);
        MouseDrag.md_Gesture = kGestureLayout;
        return 1;
    }
    const int32_t bar = FindScrollBarAt(pi, x, y);
    if (bar >= 0) {
        PressScrollBar(pi, bar, x, y, flags);
        MouseDrag.md_Gesture = kGestureScrollBar;
        return 1;
    }
    const int32_t pane = FindPaneAt(pi, x, y);
    if (pane >= 0) SetActivePane(pi, pane);
    if (flags & kRight) {
        // The right button ends a running object drag first, so the editor opens on a finished
        // state. It gets the first selected object, or null when there is none.
        EndObjectDragGesture(pi, x, y, flags);
        svc::editui::OpenObjectEditor(pi, SelectedObject(pi));
        return 1;
    }
    int32_t track = -1, headerPane = -1, border = -1;
    if (FindTrackHeaderAt(pi, x, y, &track, &headerPane, &border) >= 0) {
        SetCurrentTrack(pi, track, 0, 1);
        if (border >= 0) {
            BeginBorderDrag(pi, border);
            MouseDrag.md_Gesture = kGestureLayout;
            return 1;
        }
        // Controls come before the track drag, since a header is also the handle for moving its
        // track.
        if (ClickHeaderControls(pi, x, y, flags)) return 1;
        BeginTrackDrag(pi, track);
        MouseDrag.md_Gesture = kGestureLayout;
        return 1;
    }
    if (IsOwnVip(pi) && ClickHeaderControls(pi, x, y, flags)) return 1;
    int32_t markerPane = 0, nearCursor = 0;
    // Markers lie inside the ruler strip, so they are tested first; the strip test below would
    // take every press on them.
    PlayListEntry* marker = FindMarkerInRulerStrip(pi, x, y, flags, 0, &markerPane, &nearCursor);
    if (marker && (MouseEditMode(pi) & kMmPitch2)) {
        DeleteMarker(pi, marker);
        svc::cdui::RenumberCdMarkers(pi);
        DrawTimeRulers(pi);
        return 1;
    }
    if (marker) {
        PressMarker(pi, marker, markerPane, flags);
        return 1;
    }
    int32_t position = 0;
    PaneView* stripView = nullptr;
    if (const int32_t half = FindRulerStripAt(pi, x, y, &position, &stripView)) {
        PressStrip(pi, half, position, stripView, flags);
        return 1;
    }
    return PressInPane(pi, x, y, flags);
}

int32_t OnTrackViewMouseMove(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shiftSeen, uint32_t flags, int32_t timedOut,
                             int32_t moved) {
    (void)shiftSeen;
    if (!pi) return 0;
    // A running drag-and-drop takes the move before the buttons and the gesture are looked at,
    // because the gesture was cleared when it began.
    if (RangeDragDropRunning()) {
        DragRangeOverProject(pi, x, y);
        return 1;
    }
    if (!(flags & (MK_LBUTTON | kRight))) return 1;
    // Kept up to date for EndPendingMouseEdit, which replays the release at this point. Moves over
    // another project do not count.
    if (pi == MouseDrag.md_Projekt) MouseDrag.md_LastX = x, MouseDrag.md_LastY = y;
    const bool alt = AltHeld();
    switch (MouseDrag.md_Gesture) {
        case kGestureLayout: TrackLayoutDragMove(pi, x, y); return 1;
        case kGestureScrollBar: DragScrollBar(pi, x, y, flags); return 1;
        case kGestureAltScroll:
            if (StripZoomMove(pi, x, y)) return 1;
            if (PaneView* pv = MasterPane(pi, MouseDrag.md_Pane)) {
                // Both pixels are converted with the same view before it scrolls, and the
                // difference moves the content along with the pointer. At 10 samples per pixel,
                // going from 300 to 320 scrolls by -200.
                ScrollPaneBy(pi, PixelToSamplePos(pv, MouseDrag.md_AltLastX) - PixelToSamplePos(pv, x));
                MouseDrag.md_AltLastX = x;
            }
            return 1;
        case kGestureStripCursor:
            if (StripZoomMove(pi, x, y)) return 1;
            if (PaneView* pv = MasterPane(pi, MouseDrag.md_Pane)) SetPlayCursor(pi, Position(pi, pv, x), 0);
            (void)kReasonStripDrag;
            RefreshRangeDisplays(pi);
            return 1;
        case kGestureStripRange:
            if (StripZoomMove(pi, x, y)) return 1;
            // Small movements are ignored until the hold time has passed, the pointer has clearly
            // moved or Alt is down, so a click stays a click.
            if (!(timedOut || moved || alt)) return 1;
            if (MaybeStartDragDrop(pi, x, y)) return 1;
            DragRange(pi, MasterPane(pi, MouseDrag.md_Pane), x, -1, moved, flags);
            return 1;
        case kGestureMarker:
            if (StripZoomMove(pi, x, y)) return 1;
            DragMarker(pi, x, y, timedOut);
            return 1;
        case kGesturePencil: PencilMoveAny(pi, x, y); return 1;
        case kGestureObject: {
            int32_t dx = x;
            DragObjects(pi, dx, y, ToolKeys(flags), moved, timedOut);
            if (MouseDrag.md_ScrubStarted && PlaybackRunning && PlaySettings.ScrubbingMode < 2)
                SetScrubSpeedFromMouse(pi, x, y);
            return 1;
        }
        case kGestureEnvelope: DragObjects(pi, x, y, ToolKeys(flags), moved, timedOut); return 1;
        default: break;
    }
    if (MouseDrag.md_ScrubStarted && PlaybackRunning && PlaySettings.ScrubbingMode < 2) SetScrubSpeedFromMouse(pi, x, y);
    if (MouseDrag.md_Gesture == kGestureRange || MouseDrag.md_Gesture == kGestureCdTrack) {
        if (!(timedOut || moved || alt)) return 1;
        if (MouseDrag.md_Inside && (flags & (kMouseEditCtrl | kMouseEditShift)) == 0 && MaybeStartDragDrop(pi, x, y)) return 1;
        if (MaybeStartDragDrop(pi, x, y)) return 1;
        int32_t track = -1;
        PaneView* pv = FindPaneViewAt(pi, x, y, &track);
        // When the pointer is outside the panes or over a different one, the view from the press
        // stays in charge, so x is converted with the scale the drag began with.
        if (!pv || PaneIndexOf(pv) != MouseDrag.md_Pane) pv = MouseDrag.md_View;
        DragRange(pi, pv, x, y, moved, flags);
    }
    return 1;
}

int32_t OnTrackViewButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (!pi) return 0;
    const int32_t gesture = MouseDrag.md_Gesture;
    if (gesture == kGestureStripCursor) RestartIfPlaying(pi);
    if (gesture == kGesturePencil) PencilReleaseAny(pi);
    // A drop ends here completely. The steps below would treat the carried range as one still
    // being drawn.
    if (RangeDragDropRunning()) {
        CompleteRangeDrop(kStrDragAndDrop);
        NormaliseProjectRanges();
        RangeDrag.rd_Active = 0;
        ClearDragState();
        return 1;
    }
    if (gesture == kGestureLayout) {
        TrackLayoutDragRelease(pi, x, y);
        RangeDrag.rd_Active = 0;
    } else if (gesture == kGestureScrollBar) {
        EndScrollBarDrag(pi, x, y);
        ScrollBars.sb_Bar = -1;
    } else if (gesture == kGestureMarker) {
        ReleaseMarker(pi);
    } else if (gesture == kGestureCdTrack) {
        // The pending CD track drag: the track dropped where its start was dragged to.
        if (MouseDrag.md_CdPicked) svc::cd::DropCdTrackAtPosition(pi, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right));
        MouseDrag.md_CdPicked = 0;
        RangeDrag.rd_Active = 0;
        DrawTimeRulers(pi);
    } else if (gesture != kGesturePencil) {
        if (MouseDrag.md_ScrubStarted) StopScrub(pi);
        // A range drawn in the strip ends as a range even in an object mode. In the old layout the
        // mode alone picks the branch, and the second branch still ends such a range because
        // rd_Active is set.
        const bool rangeFirst = ViewInputSettings.vis_MouseModeOld == 1 ? RangeMode(pi) : (RangeMode(pi) || gesture == kGestureStripRange);
        if (rangeFirst) {
            if (gesture == kGestureRange || gesture == kGestureStripRange || gesture == kGestureCdTrack) EndRangeDrag(pi, x, gesture == kGestureStripRange ? -1 : y);
            if (gesture == kGestureEnvelope) EndObjectDrag(pi, x, y, ToolKeys(flags));
        } else {
            EndObjectDragGesture(pi, x, y, flags);
            if (RangeDrag.rd_Active) EndRangeDrag(pi, x, y);
        }
        // Ctrl held at the release makes the strip zoom temporary: the pane returns to the width
        // it had at the press.
        if (MouseDrag.md_Zoomed && (flags & kMouseEditCtrl)) ZoomPaneFromStrip(pi, MouseDrag.md_ZoomWidth, x);
        if (RangeDrag.rd_Active) RangeDrag.rd_Active = 0;
        RestartIfPlaying(pi);
    }
    NormaliseProjectRanges();
    MouseDrag.md_Gesture = kGestureNone;
    return 1;
}

void EndObjectDragGesture(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (!pi) return;
    // A pending drop is completed before the object tool is closed, and the gesture is cleared
    // only if it was an object drag.
    if (RangeDragDropRunning()) CompleteRangeDrop(kStrCreateObject);
    if (ObjectTool.ot_Active || ObjectTool.ot_Band || ObjectTool.ot_Point || ObjectTool.ot_Drawing)
        EndObjectDrag(pi, x, y, ToolKeys(flags));
    if (MouseDrag.md_Gesture == kGestureObject) MouseDrag.md_Gesture = kGestureNone;
}

int32_t OnTrackViewDoubleClick(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (!pi) return 0;
    const int32_t mode = MouseEditMode(pi);
    // In the object modes a double click opens the object under it. If none opens, the header,
    // scroll bar and pane handling below still get their turn.
    if (!RangeMode(pi) && ViewInputSettings.vis_MouseModeOld != 1 && IsOwnVip(pi) &&
        OpenObjectAt(pi, x, y, ToolKeys(flags)))
        return 1;
    if (DoubleClickHeaderControls(pi, x, y)) return 1;
    const int32_t bar = FindScrollBarAt(pi, x, y);
    if (bar >= 0) {
        DoubleClickScrollBar(pi, bar, x, y);
        return 1;
    }
    int32_t track = -1;
    if (PaneView* pv = FindPaneViewAt(pi, x, y, &track)) {
        const bool rangeMode = RangeMode(pi) || (mode & 0x800);
        if (MouseEditSettings.mes_DisableDoubleClickZoom == 0 && rangeMode) {
            if (ViewInputSettings.vis_MouseModeOld != 1) {
                // The first click of the pair has already collapsed the range, so the copy saved
                // at the press is put back before it is judged.
                MarkedRange saved;
                GetRangeAtClick(pi, &saved);
                ChangeRange(pi, saved);
            }
            SetActivePane(pi, PaneIndexOf(pv));
            const MarkedRange& r = pi->pi_RangeInfo;
            const int32_t p = Position(pi, pv, x);
            // With a view of 0 to 10000 and a range of 2000 to 3000, a double click at 2500 zooms
            // to the range and one at 5000 zooms out. A range that already covers the view also
            // zooms out, since zooming to it would gain nothing.
            const bool coversView = r.ri_Left <= pv->pv_VisibleStart && r.ri_Right >= pv->pv_VisibleEnd;
            if (IsEmptyRange(r) || p < r.ri_Left || p >= r.ri_Right || coversView) {
                ZoomOutPane(pi, 0);
            } else {
                ZoomToRange(pi, 1);
                // The range collapses to its left edge after the zoom, so the next double click
                // finds it empty and zooms out again.
                MarkedRange c = pi->pi_RangeInfo;
                c.ri_Right = c.ri_Left;
                ChangeRange(pi, c);
            }
            return 1;
        }
        if (IsOwnVip(pi)) OpenObjectAt(pi, x, y, ToolKeys(flags));
        return 1;
    }
    int32_t position = 0;
    PaneView* stripView = nullptr;
    const int32_t half = FindRulerStripAt(pi, x, y, &position, &stripView);
    if (half == 1) {
        const int32_t prev = PreviousMarkerPosition(pi, position + 1);
        const int32_t next = NextMarkerPosition(pi, position);
        // Marks the stretch between two markers, with the project's start and end standing in for
        // missing ones. For markers at 1000 and 4000 and a length of 9000, a double click at 2500
        // gives 1000 to 4000, one at 500 gives 0 to 1000 and one at 6000 gives 4000 to 9000.
        const int32_t a = prev >= 0 ? prev : 0, b = next >= 0 ? next : pi->pi_Length;
        if (a < b) {
            MarkedRange r = pi->pi_RangeInfo;
            r.ri_Left = a, r.ri_Right = b;
            FillRangeTracks(pi, &r);
            ChangeRange(pi, r);
            PushRangeHistory(pi);
        }
        return 1;
    }
    if (half == 2) {
        const int32_t on = FindRangeInRulerStrip(pi, stripView, x);
        // A result of 8 means the current range is empty and the click fell on the previous one,
        // which is brought back.
        if (on == 8) {
            RecallLastRange(pi);
        } else if (on == 4 && IsOwnVip(pi)) {
            MarkedRange r = pi->pi_RangeInfo;
            const int32_t last = TrackCount(pi) - 1;
            // Repeated double clicks on the range cycle its track span. With 4 tracks, a span of 1
            // to 2 becomes 0 to 3, then unset as -1, then the current track.
            if (r.ri_StartChannel < 0 || r.ri_EndChannel < 0) r.ri_StartChannel = r.ri_EndChannel = CurrentTrackOf(pi);
            else if (std::min(r.ri_StartChannel, r.ri_EndChannel) == 0 && std::max(r.ri_StartChannel, r.ri_EndChannel) == last)
                r.ri_StartChannel = r.ri_EndChannel = -1;
            else r.ri_StartChannel = 0, r.ri_EndChannel = last;
            ChangeRange(pi, r);
        }
        return 1;
    }
    return 0;
}

void OnTrackViewRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    if (!pi) return;
    const int32_t bar = FindScrollBarAt(pi, x, y);
    if (bar >= 0) {
        RightPressScrollBar(pi, bar, x);
        return;
    }
    if (IsScrubbing() && PlaybackRunning) {
        // The counterpart of the left press during a scrub, which sets the start of the range
        // while this sets its end.
        ScrubRightPressSetRangeEnd(pi, x, y);
        return;
    }
    if (pi->pi_Kind == kProjektWave) {
        MouseDrag.md_DropSource = pi;
        return;
    }
    // The old layout drags objects with the right button; the new one keeps the right press
    // from the object tool, which would drop the selection the release popup acts on.
    if (IsOwnVip(pi) && ViewInputSettings.vis_MouseModeOld == 1) {
        ClearDragState();
        MouseDrag.md_Projekt = pi;
        MouseDrag.md_PressX = MouseDrag.md_LastX = x, MouseDrag.md_PressY = MouseDrag.md_LastY = y;
        MouseDrag.md_PressTime = MouseEditClock();
        if (const PaneView* pv = FindPaneViewAt(pi, x, y, nullptr)) MouseDrag.md_Pane = PaneIndexOf(pv);
        // The right bit is forced in, since ToolKeys would otherwise report the left button to the
        // object tool.
        if (BeginObjectDrag(pi, x, y, ToolKeys(flags | kRight))) MouseDrag.md_Gesture = kGestureObject;
    }
}
