/*
 * Turns the window messages of a track view into editing, playback, scrubbing and scrolling.
 * TrackViewInputMessage is the entry: it finds the view's project, hands the message to a handler,
 * and the handler swaps the coordinates for a vertical display, settles which project is meant and
 * passes the gesture on to the mouse editing. A press records its time and place and takes the
 * capture; moves and the release read what it left in ViewInput, so the three work as one
 * sequence. The scrub functions share Scrub: StartScrub saves the playback settings and StopScrub
 * puts them back. The current mouse mode is one setting for all projects, which some keys change
 * while they are held.
 */
#include "view/ViewInput.h"
#include "view/ViewPopups.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "controls/services/PlaybackUiService.h"
#include "controls/services/AnalyzerService.h"
#include "controls/services/EditUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/TransportUiService.h"
#include "core/ErrorLog.h"
#include "core/GlobalInfo.h"
#include "core/PaneCoords.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "platform/base/Thread.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/MouseEdit.h"
#include "view/ScrubFeed.h"
#include "view/HoverTips.h"
#include "view/RangeDragDrop.h"
#include "edit/VipViews.h"
#include "view/PaneScroll.h"
#include "view/Snap.h"
#include "view/Rulers.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewCalls.h"
#include "view/ViewInstall.h"
#include "view/ViewSetup.h"
#include "view/ZoomScroll.h"

ViewInputState ViewInput;
ViewInputSettingsRecord ViewInputSettings;

namespace {

// Bit 30 of a key message's lParam, the previous key state, as it appears in the high word:
// 0x40000000 >> 16 is 0x4000. On a key down it marks auto-repeat.
constexpr uint32_t kKeyWasDown = 0x4000;
constexpr uint32_t kFlags2Scrub = 0x8000;
constexpr int32_t kLoopBit = 0x10;

// Scrub state; the flag is read by the playback thread.
struct ScrubState {
    int32_t sc_On;
    // 1 is a scrub by the mouse, the only kind that uses the noted press; 2 is one by Insert or
    // numpad 0; 3 is treated like 2 when the mode and start position are chosen.
    int32_t sc_Kind;
    int32_t sc_Pane;
    int32_t sc_InRange;       // started inside the marked range (its range is kept)
    double sc_SavedSpeed;
    int32_t sc_SavedLoop;
    // Holds just the kFlags2Scrub bit, not the whole flag word, so that StopScrub can put it back
    // without undoing other flags changed in the meantime.
    uint32_t sc_SavedFlags2;
    int32_t sc_SavedCursor;   // -1 none
    int32_t sc_MouseX;        // the pointer along the timeline, for the playback thread's laws
    int32_t sc_PressX;        // the press that starts the next mouse scrub; -1 none
    int32_t sc_PressInRange;
    int32_t sc_MarksShown;    // the play cursor's redraw draws range marks
    int32_t sc_ViewOwned;     // the view started it: the mouse drives the speed laws
};
ScrubState Scrub = {0, 0, 0, 0, 1.0, 0, 0, -1, 0, -1, 0, 0, 0};

// The editing service's entries where a provider took them (the program installs the mouse
// editing there; tests watch the view through them), else the mouse editing itself.
const EditUiService& Edit() { return svc::editui::Provider(); }
// The provider's entry is looked up at each call, so an entry installed or removed later takes
// effect with the next event. The wrappers below follow the same pattern.
int32_t EditDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f) {
    return Edit().OnTrackViewButtonDown ? Edit().OnTrackViewButtonDown(pi, x, y, f) : OnTrackViewButtonDown(pi, x, y, f);
}
int32_t EditMove(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shift, uint32_t f, int32_t t, int32_t m) {
    return Edit().OnTrackViewMouseMove ? Edit().OnTrackViewMouseMove(pi, x, y, shift, f, t, m)
                                       : OnTrackViewMouseMove(pi, x, y, shift, f, t, m);
}
int32_t EditUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f) {
    return Edit().OnTrackViewButtonUp ? Edit().OnTrackViewButtonUp(pi, x, y, f) : OnTrackViewButtonUp(pi, x, y, f);
}
int32_t EditDouble(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f) {
    return Edit().OnTrackViewDoubleClick ? Edit().OnTrackViewDoubleClick(pi, x, y, f) : OnTrackViewDoubleClick(pi, x, y, f);
}
void EditRight(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f) {
    if (Edit().OnTrackViewRightButtonDown) Edit().OnTrackViewRightButtonDown(pi, x, y, f);
    else OnTrackViewRightButtonDown(pi, x, y, f);
}
void EditEndObject(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f) {
    // The provider's entry takes no key flags; they reach only the built-in gesture.
    if (Edit().EndObjectDrag) Edit().EndObjectDrag(pi, x, y);
    else EndObjectDragGesture(pi, x, y, f);
}
int32_t EditZoom(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f, int32_t dbl) {
    return Edit().ZoomToolPress ? Edit().ZoomToolPress(pi, x, y, f, dbl) : ZoomToolPress(pi, x, y, f, dbl);
}
int32_t EditObjectDouble(ProjektInfo* pi, int32_t x, int32_t y, uint32_t f) {
    return Edit().ObjectToolDoubleClick ? Edit().ObjectToolDoubleClick(pi, x, y, f) : ObjectToolDoubleClick(pi, x, y, f);
}
void EditClear() {
    if (Edit().ClearDragState) Edit().ClearDragState();
    else ClearDragState();
}

bool ViewInputVertical(const ProjektInfo* pi) { return IsVerticalDisplay(pi); }

void Point(const ProjektInfo* pi, LPARAM lParam, int32_t* x, int32_t* y) {
    *x = GET_X_LPARAM(lParam);
    *y = GET_Y_LPARAM(lParam);
    // After the swap x runs along the timeline in both orientations, so the handlers need no
    // vertical case of their own for hit tests and drags. Code that goes back to window
    // coordinates has to swap again.
    if (ViewInputVertical(pi)) std::swap(*x, *y);
}

void HideTip(ProjektInfo* pi) {
    if (pi) HideProjectToolTip(pi);
}

// A null focus closes both edit fields. Otherwise the field that is itself receiving the focus
// stays open; without that test, clicking into it would close it at once, as the view loses the
// focus to it.
void CloseEdits(ProjektInfo* pi, HWND focus) {
    if (!pi) return;
    if (!focus || focus != GetTimeEditWindow()) CloseTimeEdit(1);
    if (!focus || focus != GetValueEditWindow()) CloseValueEdit(1);
}

void SetMouseMode(ProjektInfo* pi, int32_t mode) {
    (void)pi;
    // The mode is not kept per project: pi is ignored, and a change applies to every view.
    ViewInputSettings.vis_MouseMode = mode;
}

void RestoreMouseMode(ProjektInfo* pi) {
    SetMouseMode(pi, ViewInput.vi_SavedMouseMode);
    // Both flags go together, so the mode is restored once: after a restore at the button's
    // release, a later key up finds vi_ModeSaved at 0 and leaves the mode alone.
    ViewInput.vi_ModeSaved = ViewInput.vi_RestoreAtRelease = 0;
}

// The project a move or release belongs to: a drag from another window keeps its project,
// a cross-window drag the one under the cursor (point converted).
ProjektInfo* ChooseProjekt(ProjektInfo* own, int32_t* x, int32_t* y, bool fromOtherWindow) {
    // Moves pass fromOtherWindow as true and releases pass false, so a release skips the source
    // project and goes to the view's own or the one under the cursor. x and y change only in the
    // latter case; otherwise they stay in the coordinates of the window that got the message.
    const bool dragDrop = RangeDragDropRunning() != 0;
    if (fromOtherWindow && !dragDrop)
        if (ProjektInfo* source = DragSourceProjekt()) return source;
    if (ViewInput.vi_CrossWindowDrag) {
        POINT p{*x, *y};
        if (ProjektInfo* under = ProjektUnderDragPoint(&p)) {
            *x = p.x, *y = p.y;
            return under;
        }
    }
    return own;
}

int32_t PaneOfView(const PaneView* pv) { return pv ? std::clamp(pv->pv_PaneIndex, 0, 2) : 0; }

// ---- buttons ----

void ArmFromPress(CKor4View* view, ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) {
    // Disarming comes first, so each early return below leaves auto-scroll off instead of armed by
    // an earlier press.
    DisarmAutoScroll();
    if (DrawModeOf(pi)->dm_ObjectFlags & kDmNoBorderScroll) return;
    PaneView* pv = FindPaneViewAt(pi, x, y);
    if (!pv) return;
    ArmAutoScroll(pi, pv);
    // ArmAutoScroll may decline; the view and the modifier keys are filled in only when it has
    // armed.
    if (!AutoScroll.as_Armed) return;
    AutoScroll.as_View = view->Handle();
    AutoScroll.as_Keys = ((flags & MK_SHIFT) ? uint32_t(kAsShift) : 0u) | ((flags & MK_CONTROL) ? uint32_t(kAsCtrl) : 0u);
}

void Press(CKor4View* v, uint32_t now, int32_t x, int32_t y) {
    // Starts the waiting period that OnMouseMove uses to tell a click from a drag.
    v->clickPending = 1;
    v->clickTime = now;
    v->clickX = x;
    v->clickY = y;
}

LRESULT OnLButtonDown(CKor4View* view, ProjektInfo* pi, UINT msg, WPARAM wParam, LPARAM lParam) {
    int32_t x, y;
    Point(pi, lParam, &x, &y);
    const uint32_t flags = uint32_t(wParam);
    if (svc::editui::IsHelpMode()) ShowMessage("HelpMode", 0);
    ViewInput.vi_MarkerByClick = 0;
    ViewInput.vi_LeftDown = 1;
    Press(view, plat::TickCount(), x, y);
    HideTip(pi);
    CloseEdits(pi, nullptr);
    ViewInput.vi_CrossWindowDrag = 0;
    if (pi) ArmFromPress(view, pi, x, y, flags);
    // With the capture the moves and the release arrive here even when the pointer leaves the
    // window, so a drag can end properly outside it.
    ui::SetCapture(view->Handle());
    ui::DefWindowProc(view->Handle(), msg, wParam, lParam);
    if (!pi) return 0;
    // The click that gave the view the focus may already have served an armed operation (see
    // OnSetFocus). That one press must not also start an edit, and the flag is used up here.
    if (ViewInput.vi_SwallowNextPress) {
        ViewInput.vi_SwallowNextPress = 0;
    } else {
        EditDown(pi, x, y, flags);
    }
    // The time is taken again after the edit handler, so that time spent in it, by slow work or a
    // dialog, does not count toward the move threshold.
    view->clickTime = plat::TickCount();
    return 0;
}

LRESULT OnMouseMove(CKor4View* view, ProjektInfo* own, WPARAM wParam, LPARAM lParam) {
    int32_t x, y;
    Point(own, lParam, &x, &y);
    const uint32_t flags = uint32_t(wParam);
    // Shift is latched: once a move carries it, later moves still report it after the key is let
    // go, while flags holds the momentary state.
    ViewInput.vi_ShiftSeen |= flags & MK_SHIFT;
    ProjektInfo* pi = ChooseProjekt(own, &x, &y, true);
    if (pi && Scrub.sc_On) NoteScrubMouse(pi, x);
    if (pi) {
        // Without a pending press, or in a draw mode without the threshold, a move counts at once,
        // so both start as 1.
        int32_t timedOut = 1, moved = 1;
        if (view->clickPending && (DrawModeOf(pi)->dm_ObjectFlags & kDmMoveThreshold)) {
            const uint32_t threshold = uint32_t(std::max(0, DrawModeOf(pi)->dm_MoveThreshold));
            // Unsigned subtraction gives the right distance even when the tick count wraps between
            // press and move.
            const uint32_t since = plat::TickCount() - view->clickTime;
            timedOut = since >= threshold;
            // A hand's tremble must not become a drag. With a threshold of 200, a move of 10
            // pixels after 50 ms gives moved 0, one of 31 pixels gives moved 1 with timedOut still
            // 0, and after 200 ms both are 1. For a marker picked by the click, vertical distance
            // does not count.
            const bool far = std::abs(x - view->clickX) > 30 ||
                             (!ViewInput.vi_MarkerByClick && std::abs(y - view->clickY) > 30);
            moved = timedOut || far;
            view->clickPending = since < threshold ? 1 : 0;
        }
        EditMove(pi, x, y, ViewInput.vi_ShiftSeen, flags, timedOut, moved);
        // With the cut tool the cursor follows the pointer even with no button down: the range
        // collapses to the sample under it, held between 0 and the project length. While playback
        // runs it is left alone.
        if (pi->pi_Kind == kProjektVip && EffectiveMouseMode(pi) == kMmCut && !PlaybackRunning) {
            if (PaneView* pv = FindPaneViewAt(pi, x, y)) {
                MarkedRange r = pi->pi_RangeInfo;
                r.ri_Left = r.ri_Right = std::clamp(PixelToSamplePos(pv, x), 0, std::max(0, pi->pi_Length));
                ClearRangeTracks(pi, &r);
                ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
            }
        }
    } else if (RangeDragDropRunning()) {
        // Over a view without a project a running range drag still has to be told, with null, that
        // there is no target here.
        DragRangeOverProject(nullptr, x, y);
    }
    if (!ViewInput.vi_LeftDown && pi) RelayProjectToolTip(pi, WM_MOUSEMOVE, wParam, lParam);
    return 0;
}

LRESULT OnLButtonUp(CKor4View* view, ProjektInfo* own, UINT msg, WPARAM wParam, LPARAM lParam) {
    ui::DefWindowProc(view->Handle(), msg, wParam, lParam);
    ViewInput.vi_LeftDown = 0;
    StopScrollRepeat();
    HideTip(own);
    int32_t x, y;
    Point(own, lParam, &x, &y);
    ProjektInfo* pi = ChooseProjekt(own, &x, &y, false);
    if (pi) {
        // Noted before the edit, so that the title is refreshed only when this release takes the
        // edit count from 0 to something else, not on every later edit.
        const int32_t before = pi->pi_EditCount;
        EditUp(pi, x, y, uint32_t(wParam));
        if (before == 0 && pi->pi_EditCount != 0) UpdateProjectTitle(pi);
        if (pi->pi_Kind == kProjektVip) svc::editui::CheckVipConsistency(pi, 1);
    }
    // The capture is released after EditUp on purpose. In Win32 releasing it sends
    // WM_CAPTURECHANGED at once, and OnCaptureChanged clears the drag state that EditUp needs to
    // complete the gesture.
    if (ui::GetCapture() == view->Handle()) ui::ReleaseCapture();
    svc::editui::EndTrackDrag(pi);
    // The key of a temporary mouse mode was let go during the drag; the mode is put back only now
    // that the gesture is complete.
    if (ViewInput.vi_RestoreAtRelease) RestoreMouseMode(pi);
    return 0;
}

// Runs after a normal release as well as when another window takes the capture in the middle of a
// drag, so it has to cope with a gesture that is already finished.
void OnCaptureChanged(ProjektInfo* pi) {
    StopScrollRepeat();
    svc::editui::EndTrackDrag(pi);
    ViewInput.vi_LeftDown = 0;
    DisarmAutoScroll();
    // A running range drag and drop takes the capture itself or moves it between windows; its edit
    // state has to survive that.
    if (!RangeDragDropRunning()) EditClear();
    RangeDrag = RangeDragState{};
    ScrollBars.sb_Dragging = 0;
    ScrollBars.sb_Bar = -1;
}

LRESULT OnRButtonDown(CKor4View* view, ProjektInfo* pi, UINT msg, WPARAM wParam, LPARAM lParam) {
    int32_t x, y;
    Point(pi, lParam, &x, &y);
    const uint32_t flags = uint32_t(wParam);
    Press(view, plat::TickCount(), x, y);
    ViewInput.vi_CrossWindowDrag = 0;
    ViewInput.vi_PressPopup = 0;
    ui::SetCapture(view->Handle());
    DisarmAutoScroll();
    CloseEdits(pi, nullptr);
    ui::DefWindowProc(view->Handle(), msg, wParam, lParam);
    if (!pi) return 0;
    HideTip(pi);
    svc::editui::ActivateProjekt(pi);
    const int32_t mode = EffectiveMouseMode(pi);
    // The zoom tool gets the first chance at the press and ends the handling if it takes it; the
    // flag records that for others. In a vertical display nothing after this step applies.
    ViewInput.vi_ZoomToolTook = 0;
    if (mode == kMmZoom && EditZoom(pi, x, y, flags, 0)) {
        ViewInput.vi_ZoomToolTook = 1;
        return 0;
    }
    if (ViewInputVertical(pi)) return 0;
    const int32_t track = TrackIndexAt(pi, x, y);
    const int32_t bar = FindScrollBarAt(pi, x, y);
    if (ViewInputSettings.vis_MouseModeOld == 1) {
        // In this setting only a press on a track or scroll bar of a non-wave project, in mode 0,
        // goes to the editing. Everything else opens the general popup, and OnRButtonUp then
        // ignores the release.
        if (pi->pi_Kind == kProjektWave || mode != 0 || (track < 0 && bar < 0)) {
            ViewInput.vi_PressPopup = 1;
            ShowGeneralPopupAt(pi, x, y);
        } else {
            EditRight(pi, x, y, flags);
        }
    } else if (RightPressViewItems(pi, x, y)) {
        // a header control, ruler, button or time display opened its menu
        ViewInput.vi_PressPopup = 1;
    } else if (bar >= 0) {
        // Bars are numbered in groups of three, one per pane, so the remainder is the pane: bar 4
        // belongs to pane 1.
        SetActivePane(pi, bar % 3);
        ViewInput.vi_PressPopup = 1;
        ShowScrollBarPopup(pi, ViewWindowOf(pi), POINT{x, y}, bar);
    } else if (pi->pi_Kind == kProjektVip && (mode == kMmDrawVolume || mode == kMmDrawPan)) {
        // drawing modes keep the right button to themselves
    } else if (track >= 0) {
        EditRight(pi, x, y, flags);
    }
    view->clickTime = plat::TickCount();
    return 0;
}

LRESULT OnRButtonUp(CKor4View* view, ProjektInfo* own, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The release message no longer lists the button that was let go, so it is added for handlers
    // that tell the right button by the flags.
    const uint32_t flags = uint32_t(wParam) | MK_RBUTTON;
    ui::DefWindowProc(view->Handle(), msg, wParam, lParam);
    if (ui::GetCapture() == view->Handle()) ui::ReleaseCapture();
    int32_t x, y;
    Point(own, lParam, &x, &y);
    ProjektInfo* pi = ChooseProjekt(own, &x, &y, false);
    if (!pi) return 0;
    // A menu opened by the press took the button: the release belongs to it.
    if (ViewInput.vi_PressPopup) {
        ViewInput.vi_PressPopup = 0;
        return 0;
    }
    if (ViewInputSettings.vis_MouseModeOld == 1) {
        if (EffectiveMouseMode(pi) == 0) EditEndObject(pi, x, y, flags);
        return 0;
    }
    // Items of the view come before the object gesture: when one of them takes the release,
    // neither the end of a drag nor a popup follows.
    if (RightReleaseViewItems(pi, x, y, flags)) return 0;
    EditEndObject(pi, x, y, flags);
    auto popup = [&](int32_t kind, int32_t track) { ShowReleasePopupAt(pi, kind, track, x, y); };
    const int32_t track = TrackIndexAt(pi, x, y);
    // The order of these tests decides the menu: the header column wins over everything, then a
    // point outside the tracks, then the zoom tool, and only then whether an object is selected.
    // The track under the pointer is made current before its menu opens, so that the menu's
    // commands act on it.
    if (IsTrackHeaderColumnAt(pi, x, y) && track >= 0) {
        SetCurrentTrack(pi, track, 0, 1);
        popup(kPopupTrackType, track);
    } else if (track < 0) {
        const ProjektViewState* vs = ViewStateOf(pi, false);
        // Only the left and bottom edges are compared, and the height must be above zero, so an
        // empty strip never matches and the project popup is shown.
        const bool video = (pi->pi_VideoFlags & 0x60) && vs && x >= vs->vw_VideoStrip.left && y < vs->vw_VideoStrip.bottom &&
                           vs->vw_VideoStrip.bottom > vs->vw_VideoStrip.top;
        popup(video ? kPopupVideo : kPopupProject, -1);
    } else if (EffectiveMouseMode(pi) == kMmZoom) {
        // the zoom tool has no popup
    } else if (pi->pi_Kind == kProjektVip && HasSelectedObject(pi)) {
        SetCurrentTrack(pi, track, 0, 0);
        popup(kPopupObject, track);
    } else {
        SetCurrentTrack(pi, track, 0, 0);
        popup(kPopupTrack, track);
    }
    return 0;
}

// ---- focus ----

void OnSetFocus(CKor4View* view, ProjektInfo* pi, UINT msg, WPARAM wParam, LPARAM lParam) {
    // While focus handling is blocked not even the default handling runs, and project, playback
    // and title stay as they were.
    if (svc::editui::FocusBlocked()) return;
    ui::DefWindowProc(view->Handle(), msg, wParam, lParam);
    if (!pi) return;
    // A focused wave project (or its view) is what the object commands make objects from.
    if (pi->pi_Kind == kProjektWave || (pi->pi_State & kPsVipView)) {
        CurrentProjekt = pi;
        if (Global) Global->sb_CurrentWave = pi;
    }
    UpdateProjectTitle(pi);
    svc::playbackui::ShowPlayDialogRate(pi->pi_Rate);
    // Read before PlayProject is replaced below; the comparison decides whether playback stops and
    // whose tip is hidden. A wave project does not become PlayProject here, so focusing one while
    // a different project is set there counts as a change and stops playback.
    ProjektInfo* previous = PlayProject;
    const bool changed = previous != pi;
    if (PlaybackRunning && changed) StopPlay(1);
    if (previous && changed) HideTip(previous);
    if (pi->pi_Kind == kProjektVip) PlayProject = pi;
    svc::editui::ProjectFocused(pi, changed ? 1 : 0, view->Handle());
    if (svc::editui::RunArmedFocusOperation(pi, view->Handle()))
        ViewInput.vi_SwallowNextPress = 1;
}

// Comes ahead of the focus message when a click activates the window. It already sets PlayProject
// for a multitrack project, so the OnSetFocus that follows sees no change for it and does not stop
// playback a second time.
void OnMouseActivate(CKor4View* view, ProjektInfo* pi) {
    if (!pi) return;
    if (pi->pi_Kind == kProjektWave) CurrentProjekt = pi;
    if (PlaybackRunning && PlayProject && PlayProject != pi) StopPlay(1);
    if (pi->pi_Kind == kProjektVip) PlayProject = pi;
    svc::editui::ProjectFocused(pi, 0, view->Handle());
}

int32_t PaneUnderMouse(CKor4View* view, ProjektInfo* pi) {
    POINT p{};
    // Every failure, including a null view, gives pane 0, so a scrub started by key has a pane
    // even when the pointer is elsewhere.
    if (!view || !ui::GetCursorPos(&p) || !ui::ScreenToClient(view->Handle(), &p)) return 0;
    if (ViewInputVertical(pi)) std::swap(p.x, p.y);
    const PaneView* pv = FindPaneViewAt(pi, p.x, p.y);
    return pv ? PaneOfView(pv) : 0;
}

CKor4View* ViewOfWindow(HWND window) {
    ui::Window* w = ui::FromHandle(window);
    // Gives null for a window that is not a track view, which PaneUnderMouse accepts.
    return dynamic_cast<CKor4View*>(w);
}

}  // namespace

int32_t EffectiveMouseMode(ProjektInfo* pi) {
    return GetEffectiveMouseMode(pi, ViewInputSettings.vis_MouseMode, MouseEditSettings.mes_WaveMouseMode);
}

// ---- keys -------------------------------------------------------------------------------

int32_t DoKeyDown(ProjektInfo* pi, UINT key, UINT repeat, UINT flags, HWND window) {
    (void)repeat;
    if (!pi) return 0;
    const bool repeated = (flags & kKeyWasDown) != 0;
    if (key != 'K') ViewInput.vi_KHeld = 0;
    switch (key) {
        case VK_SPACE: {
            const bool mmc = (PlaySettings.Flags3 & 0x400) && (PlaySettings.Flags5 & 0x200) &&
                             !(PlaySettings.Flags5 & 0x4000) && svc::midiui::MmcTransportActive();
            if (mmc) {
                // The state is read once, before anything is sent. Asking again after the stop
                // could find the transport halted and start it straight away.
                const bool running = svc::midiui::ExternalTransportRunning() != 0;
                if (running) svc::midiui::SendMmcStop();
                if (!running) svc::midiui::SendMmcPlay();
                return 1;
            }
            // Auto-repeat is ignored, so holding the space bar toggles playback once.
            if (!repeated) MySpace(pi, 0);
            if (ViewInputSettings.vis_DebugBits & 0x100) {
                char line[64];
                std::snprintf(line, sizeof line, "DoKeyDown: Space Key  Flags: %08x", flags);
                WriteErrorLog(line, 0);
            }
            return 1;
        }
        case 'K': ViewInput.vi_KHeld = 1; return 0;
        case VK_OEM_PERIOD:
        case VK_OEM_MINUS:
            // Held down in the range mode, these keys lend another tool: period the object mode,
            // minus the volume mode. Auto-repeat then finds the mode already changed and does not
            // overwrite the saved one. In other modes a period is not handled, and a minus goes on
            // to the analyzer below.
            if (EffectiveMouseMode(pi) == kMmRanges) {
                ViewInput.vi_SavedMouseMode = kMmRanges;
                ViewInput.vi_ModeSaved = 1;
                ViewInput.vi_RestoreAtRelease = 0;
                SetMouseMode(pi, key == VK_OEM_PERIOD ? kMmObjects : kMmVolume);
                return 1;
            }
            if (key == VK_OEM_PERIOD) return 0;
            break;
        case VK_INSERT:
        case VK_NUMPAD0:
            // The scrub lasts as long as the key is held; repeats must not start it again, and
            // DoKeyUp ends it.
            if (!repeated) StartScrub(pi, 2, PaneUnderMouse(ViewOfWindow(window), pi));
            return 1;
        default: break;
    }
    if (key == 43 || key == 187 || key == VK_OEM_MINUS) svc::analyzers::ForwardKeyToAnalyzer(key, repeat, flags);
    return 0;
}

int32_t DoKeyUp(ProjektInfo* pi, UINT key, UINT repeat, UINT flags, HWND window) {
    (void)repeat, (void)window;
    if (!pi) return 0;
    switch (key) {
        case VK_OEM_PERIOD:
        case VK_OEM_MINUS:
            if (!ViewInput.vi_ModeSaved) return 0;
            // Changing the mode in the middle of a drag would end the gesture under another tool
            // than it began with, so OnLButtonUp does it later.
            if (ViewInput.vi_LeftDown) {
                ViewInput.vi_RestoreAtRelease = 1;
                return 0;
            }
            RestoreMouseMode(pi);
            return 1;
        case VK_SPACE:
            if (!(flags & kKeyWasDown)) svc::transportui::PlayToggleKeyReleased();
            return 0;
        case 'K': ViewInput.vi_KHeld = 0; return 0;
        case VK_INSERT:
        case VK_NUMPAD0:
            // Playback is stopped before StopScrub sets the normal speed again.
            StopPlay(1);
            StopScrub(pi);
            ui::SetCursor(ui::LoadCursor(nullptr, ui::IDC_ARROW));
            return 1;
        default: return 0;
    }
}

// ---- wheel ------------------------------------------------------------------------------

void WheelStep(ProjektInfo* pi, int32_t modifiers, int32_t forward) {
    if (!pi) return;
    // Shift counts 1, Ctrl 2 and Alt 4, and the sum picks the action: Ctrl with Alt gives entry 6.
    // The clamp keeps other callers' values inside the table.
    const int32_t action = ViewInputSettings.vis_WheelAction[std::clamp(modifiers, 0, 7)];
    const bool vipOwn = pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView);
    switch (action) {
        case 2: forward ? ZoomInPane(pi, 0) : ZoomOutPane(pi, 0); break;
        case 3: forward ? ZoomInVertical(pi) : ZoomOutVertical(pi); break;
        case 4:
            if (vipOwn) forward ? ZoomInObjectAmplitude(pi) : ZoomOutObjectAmplitude(pi);
            else forward ? ZoomInVertical(pi) : ZoomOutVertical(pi);
            break;
        case 6:
            if (vipOwn) {
                const int32_t count = TrackCountOf(pi);
                // Forward goes to the track above. The inner max keeps the upper bound at 0 for a
                // project without tracks, since clamp needs its bounds in order: with 0 tracks it
                // would otherwise be -1.
                const int32_t next = std::clamp(CurrentTrackOf(pi) + (forward ? -1 : 1), 0, std::max(0, count - 1));
                SetCurrentTrack(pi, next, 0, 1);
                break;
            }
            // For wave projects and VIP views there is no track to step through, so the wheel
            // moves by half a section instead.
            [[fallthrough]];
        case 5: forward ? HalfSectionUp(pi) : HalfSectionDown(pi); break;
        default:
            ViewInput.vi_LastWheelStep = plat::TickCount();
            if (forward) ScrollPaneStepLeft(pi, !PlaybackRunning, 1);
            else ScrollPaneStepRight(pi, !PlaybackRunning, 1);
            break;
    }
}

// ---- scrubbing --------------------------------------------------------------------------

int32_t IsScrubbing() { return Scrub.sc_On; }
// A scrub of another surface (the console's nudges and wheel) sets its own speed: the
// mouse laws stay out of it.
void SetScrubbing(int32_t on) {
    // Switching off, or on from rest, gives up the mouse's control of the speed. Switching on
    // during a scrub the view started changes nothing, so that scrub keeps its mouse laws.
    if (!on || !Scrub.sc_On) {
        Scrub.sc_ViewOwned = 0;
        RetractScrubFacts();
    }
    Scrub.sc_On = on ? 1 : 0;
}
int32_t RangeMarksHidden() { return Scrub.sc_On && !Scrub.sc_MarksShown; }
void ShowRangeMarksWhileScrubbing(int32_t on) { Scrub.sc_MarksShown = on ? 1 : 0; }

namespace {

PaneView* ScrubPane(ProjektInfo* pi) {
    // The panes of the first track stand for the whole view in converting positions to pixels; a
    // project without tracks gives null, which StartScrub checks for.
    SampleInfo* first = TrackOfIndex(pi, 0);
    return first ? &first->si_Panes[std::clamp(Scrub.sc_Pane, 0, 2)] : nullptr;
}

// The pointer goes to x along the timeline of the view; it stays where it is when the desktop
// does not let programs move it.
void MovePointerAlongTimeline(ProjektInfo* pi, int32_t x) {
    HWND view = ViewWindowOf(pi);
    POINT p{};
    if (!view || !ui::GetCursorPos(&p) || !ui::ScreenToClient(view, &p)) return;
    (ViewInputVertical(pi) ? p.y : p.x) = x;
    if (ui::ClientToScreen(view, &p)) ui::SetCursorPos(p.x, p.y);
}

}  // namespace

void PublishScrubView(ProjektInfo* pi) {
    // Scrubs of other surfaces publish nothing, so the pointer cannot override the speed they set.
    if (!Scrub.sc_On || !Scrub.sc_ViewOwned || !pi) return;
    const int32_t objectDrag = MouseDrag.md_ScrubStarted && MouseDrag.md_Gesture == kGestureObject;
    PublishScrubFacts(pi, ScrubPane(pi), Scrub.sc_MouseX, objectDrag);
}

void NoteScrubMouse(ProjektInfo* pi, int32_t x) {
    Scrub.sc_MouseX = x;
    PublishScrubView(pi);
}

// Leaves the press for the next StartScrub of kind 1, which may come after the pointer has moved
// on; the scrub then starts from the press, not from where the pointer is.
void NoteScrubPress(int32_t x, int32_t insideRange) {
    Scrub.sc_PressX = x;
    Scrub.sc_PressInRange = insideRange ? 1 : 0;
}

void StartScrub(ProjektInfo* pi, int32_t kind, int32_t pane) {
    const int32_t pressX = kind == 1 ? Scrub.sc_PressX : -1;
    const bool inRange = kind == 1 && Scrub.sc_PressInRange;
    // The noted press is used up by any start, even one of another kind or one that returns just
    // below, so an old press never leaks into a later scrub.
    Scrub.sc_PressX = -1;
    Scrub.sc_PressInRange = 0;
    if (!pi || !ViewWindowOf(pi)) return;
    const MarkedRange range = pi->pi_RangeInfo;
    // Saved only when no scrub is on. A second start during a scrub would otherwise save the scrub
    // speed and the cleared loop bit as the normal settings.
    if (!Scrub.sc_On) {
        Scrub.sc_SavedSpeed = GetPlaybackSpeed();
        Scrub.sc_SavedLoop = ProjectPlayMode(pi) & kLoopBit;
        Scrub.sc_SavedCursor = range.ri_Left == range.ri_Right ? range.ri_Left : -1;
        Scrub.sc_Kind = kind;
        Scrub.sc_InRange = inRange ? 1 : 0;
        ScrubKeys = ScrubKeyState{};  // a jog of an earlier scrub sets no target for this one
        svc::effectsui::BypassAllEffects(pi);
    }
    Scrub.sc_On = 1;
    Scrub.sc_ViewOwned = 1;
    Scrub.sc_SavedFlags2 = PlaySettings.Flags2 & kFlags2Scrub;
    PlaySettings.Flags2 |= kFlags2Scrub;
    // With looping on, playback would jump at the range's end instead of following the pointer.
    ProjectPlayMode(pi) &= ~kLoopBit;
    Scrub.sc_Pane = std::max(pane, 0);
    UpdateRulerCursorsAll(pi, nullptr, -1);
    PaneView* pv = ScrubPane(pi);
    if (pressX >= 0) Scrub.sc_MouseX = pressX;
    const bool keyOrRange = kind == 2 || kind == 3;
    const int32_t mode = keyOrRange ? 3 : PlaySettings.ScrubbingMode;
    // Modes above 3 have no start of their own: the scrub is on and its facts are published, but
    // playback, cursor and pointer stay as they are.
    if (mode > 3) {
        PublishScrubView(pi);
        return;
    }
    const bool playing = PlaybackRunning != 0;
    // The sample under the press, held inside the project; with no pane or no press it is the left
    // edge of the range.
    const int32_t underMouse = pv && pressX >= 0 ? std::clamp(PixelToSamplePos(pv, pressX), 0, std::max(0, pi->pi_Length))
                                                 : range.ri_Left;
    int32_t cursor = -1;  // where the cursor goes before playback starts
    double speed = 0.0;
    int32_t pointer = -1;
    switch (mode) {
        // The pointer is brought to the play position, or to the cursor when stopped, and the
        // speed starts at 0, so the scrub begins with no distance between the two.
        case 0: {
            const int32_t reference = playing ? GetPlaybackPosition(pi) : range.ri_Left;
            if (pv) pointer = SamplePosToPixel(pv, reference);
            if (playing) SetPlaybackSpeed(0.0);
            break;
        }
        case 1:
            if (!playing && !keyOrRange) cursor = underMouse;
            // The pointer starts at the middle of the pane: with a left edge of 100 and a width of
            // 800 it goes to 500.
            if (pv) pointer = pv->pv_Left + pv->pv_Width / 2;
            break;
        default:
            // Mode 2, mode 3 and the keys meet here. The keys start at the range's left edge with
            // speed 0; the mouse starts at the press, with the set scrubbing speed in mode 3 and 0
            // in mode 2.
            if (keyOrRange) {
                if (playing) SetPlaybackSpeed(0.0);
                cursor = range.ri_Left;
            } else {
                cursor = underMouse;
                speed = mode == 3 ? PlaySettings.ScrubbingSpeed : 0.0;
            }
            break;
    }
    if (pointer >= 0) {
        MovePointerAlongTimeline(pi, pointer);
        // Set by hand, so the laws use the new place at once instead of the old one until a mouse
        // message arrives.
        Scrub.sc_MouseX = pointer;
    }
    if (!playing) {
        if (cursor >= 0) {
            MarkedRange r = pi->pi_RangeInfo;
            r.ri_Left = r.ri_Right = std::clamp(cursor, 0, std::max(0, pi->pi_Length));
            Scrub.sc_On = 0;  // the cursor move is not a scrub step
            ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
            Scrub.sc_On = 1;
        }
        SetPlaybackSpeed(speed);
        // Published before playback starts, so the playback thread finds the speed and pointer
        // facts from the beginning.
        PublishScrubView(pi);
        if ((PlaySettings.Flags & 0x4) && pi->pi_Kind == kProjektVip) {
            svc::recordui::StartRecord(pi);
        } else if (PreLoadPlay(pi)) {
            StartPlay(pi, 0);
        }
    } else {
        PublishScrubView(pi);
    }
    // Moving the cursor above collapsed the marked range. A scrub that began inside the range puts
    // it back once playback has been started, again with the flag down so that the change is not
    // taken for a scrub step.
    if (inRange && std::memcmp(&pi->pi_RangeInfo, &range, sizeof range) != 0) {
        MarkedRange kept = range;
        Scrub.sc_On = 0;
        ChangeMarkedRange(pi, &pi->pi_RangeInfo, &kept, 1);
        Scrub.sc_On = 1;
    }
}

void StopScrub(ProjektInfo* pi) {
    // Makes a stop without a running scrub harmless: the saved values would be stale then and must
    // not be applied.
    if (!Scrub.sc_On) return;
    RetractScrubFacts();
    Scrub.sc_ViewOwned = 0;
    if (pi) svc::effectsui::RestoreAllEffects(pi);
    Scrub.sc_On = 0;
    // Normally the cursor stays where the scrub ended. After a scrub inside the range this is left
    // out, since it would collapse the range that StartScrub kept.
    if (pi && !Scrub.sc_InRange) SetCursorToPlayPosition(pi);
    // This flag chooses what comes after a scrub: set, the speed and looping from before it
    // return; clear, playback goes to speed 1.0 with looping off.
    if (PlaySettings.Flags & 0x400000) {
        SetPlaybackSpeed(Scrub.sc_SavedSpeed);
        if (pi) ProjectPlayMode(pi) = (ProjectPlayMode(pi) & ~kLoopBit) | Scrub.sc_SavedLoop;
    } else {
        SetPlaybackSpeed(1.0);
        if (pi) ProjectPlayMode(pi) &= ~kLoopBit;
    }
    Scrub.sc_Kind = 0;
    Scrub.sc_InRange = 0;
    PlaySettings.Flags2 = (PlaySettings.Flags2 & ~kFlags2Scrub) | Scrub.sc_SavedFlags2;
}

void InstallViewInput() {
}

void ViewInputTimerTick(uint32_t now) {
    AutoScrollOnTimer();
    // The repeat needs its project as well as the flag; the bar is scrolled in the project that
    // owns it, whichever view has the focus.
    if (ScrollBars.sb_Repeat && ScrollBars.sb_Projekt) ScrollRepeatOnTimer(ScrollBars.sb_Projekt, now);
}

// ---- the message switch -----------------------------------------------------------------

int32_t TrackViewInputMessage(CKor4View* view, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (!view) return 0;
    ProjektInfo* pi = view->GetProjekt();
    LRESULT r = 0;
    switch (message) {
        case WM_LBUTTONDOWN: r = OnLButtonDown(view, pi, message, wParam, lParam); break;
        case WM_MOUSEMOVE: r = OnMouseMove(view, pi, wParam, lParam); break;
        case WM_LBUTTONUP: r = OnLButtonUp(view, pi, message, wParam, lParam); break;
        case WM_CAPTURECHANGED: OnCaptureChanged(pi); break;
        case WM_RBUTTONDOWN: r = OnRButtonDown(view, pi, message, wParam, lParam); break;
        case WM_RBUTTONUP: r = OnRButtonUp(view, pi, message, wParam, lParam); break;
        case WM_LBUTTONDBLCLK: {
            // Windows sends this in place of the second button down, so OnLButtonDown does not run
            // for it and the press state is not renewed.
            ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            if (!pi) break;
            int32_t x, y;
            Point(pi, lParam, &x, &y);
            if (EffectiveMouseMode(pi) == kMmZoom && EditZoom(pi, x, y, uint32_t(wParam), 1)) {
                ViewInput.vi_ZoomToolTook = 1;
            } else {
                EditDouble(pi, x, y, uint32_t(wParam));
            }
            break;
        }
        case WM_RBUTTONDBLCLK: {
            ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            if (!pi) break;
            int32_t x, y;
            Point(pi, lParam, &x, &y);
            const uint32_t flags = uint32_t(wParam);
            // A double click that switches a track's device is finished here and does not also
            // reach the zoom tool or the object under it.
            if (CycleTrackDeviceAtPoint(pi, x, y)) break;
            if (EffectiveMouseMode(pi) == kMmZoom)
                EditZoom(pi, x, y, flags, 0);
            else if (EffectiveMouseMode(pi) == 0)
                EditObjectDouble(pi, x, y, flags);
            break;
        }
        case WM_SETCURSOR: {
            POINT p{};
            if (!pi || !ui::GetCursorPos(&p) || !ui::ScreenToClient(view->Handle(), &p)) return 0;
            if (ViewInputVertical(pi)) std::swap(p.x, p.y);
            // With 0 the default handling chooses the cursor; a result of 1 tells Windows that it
            // is already set and must not be replaced.
            if (!OnSetCursor(pi, p.x, p.y)) return 0;
            r = 1;
            break;
        }
        case WM_MBUTTONDOWN:
            ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            if (pi) MySpace(pi, 0);
            break;
        case WM_MOUSEWHEEL: {
            const uint32_t keys = GET_KEYSTATE_WPARAM(wParam);
            // Shift and Ctrl come with the message, but the wheel's key state has no bit for Alt,
            // so that one is asked for separately.
            const int32_t modifiers = ((keys & MK_SHIFT) ? 1 : 0) | ((keys & MK_CONTROL) ? 2 : 0) |
                                      (ui::GetKeyState(VK_MENU) < 0 ? 4 : 0);
            const int32_t delta = GET_WHEEL_DELTA_WPARAM(wParam);
            // Only the sign of the delta counts: a message of 240 makes one step, just as one of
            // 120 does.
            if (pi && delta != 0) WheelStep(pi, modifiers, delta > 0);
            r = 1;
            break;
        }
        case WM_SETFOCUS: OnSetFocus(view, pi, message, wParam, lParam); break;
        case WM_MOUSEACTIVATE:
            OnMouseActivate(view, pi);
            r = ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            break;
        case WM_KILLFOCUS:
            CloseEdits(pi, reinterpret_cast<HWND>(wParam));
            r = ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            break;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            // The low word is the repeat count and the high word the flags that kKeyWasDown tests.
            // The return value is not used: the default handling sees the key either way, which
            // keeps Alt combinations working.
            DoKeyDown(pi, UINT(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)), view->Handle());
            r = ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            break;
        case WM_KEYUP:
        case WM_SYSKEYUP:
            DoKeyUp(pi, UINT(wParam), LOWORD(uintptr_t(lParam)), HIWORD(uintptr_t(lParam)), view->Handle());
            r = ui::DefWindowProc(view->Handle(), message, wParam, lParam);
            break;
        default: return 0;
    }
    if (result) *result = r;
    return 1;
}
