/*
 * Builds the transport console, a skinned window with playback buttons, time displays, a position
 * slider and a scrub wheel, and keeps it in step with the play project. TransportCreateConsoleRoot
 * makes the control tree, binds callbacks to it and then loads the skin's layout;
 * ToggleTransportConsole opens or closes a window on that tree. Clicks run through the callbacks
 * into the transport functions or are posted to the main frame as commands. State flows back
 * through the TransportUpdate functions, which set what controls show without running callbacks.
 * The root, placement, scrub and blink states are single globals, so one console exists at a time
 * and most functions do nothing until its root is made.
 */
#include "mixer/console/TransportConsole.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "controls/PopupContext.h"
#include "controls/SkinFolders.h"
#include "controls/services/AppService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SurfaceHostService.h"
#include "controls/services/TransportHostService.h"
#include "controls/units/TimeUnits.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SyncService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/Transport.h"
#include "mixer/skin/Sctrl.h"
#include "mixer/skin/SctrlBitmap.h"
#include "mixer/skin/SctrlLayout.h"
#include "mixer/window/SctrlWindow.h"
#include "mixer/console/TransportActions.h"
#include "platform/base/Thread.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "record/RecordState.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/PunchMarkers.h"
#include "view/ViewInput.h"

namespace mixer {

namespace {

// Default size in unscaled layout units, set before the layout is loaded. Later code reads
// root->width and root->height instead, since the caption and the scrub section change them.
constexpr int32_t kRootWidth = 380;
constexpr int32_t kRootHeight = 79;
constexpr uint32_t kTransportConsoleRootGlobalDrag = 0x2;
constexpr uint32_t kTransportConsoleRootResize = 0x4;
constexpr uint32_t kConsoleRootFlag = 0x80;
// Red sits in the low byte, then green, then blue, so this is red 255, green 255, blue 150.
constexpr int32_t kTextYellow = 255 + 255 * 256 + 150 * 65536;
constexpr int32_t kScrubFill = 255 + 150 * 256 + 150 * 65536;
constexpr int32_t kScrubHidden = 0x1;   // TransportFlags
constexpr int32_t kFlashWaiting = 0x2;  // PunchModeFlashingType
constexpr uint32_t kTransportConsoleProjectBuilding = 0x4000000;
constexpr uint32_t kRecordToolbarPhase = 0x8;  // Flags2
// 0x400 is WM_USER, so this is a private message to the main frame: the toolbar command goes in
// wParam and the blink phase in lParam.
constexpr UINT kMsgRecordToolbar = 0x400 + 2;
constexpr uint32_t kCmdPlaybackOptions = 32954;
constexpr uint32_t kTransportConsoleCmdRecordOptions = 32903;
constexpr uint32_t kTransportConsoleCmdSyncSetup = 33007;
constexpr uint32_t kCmdMarkerManager = 32923;
constexpr uint32_t kCmdLastRange = 32876;
constexpr uint32_t kCmdInputMonitoring = 33289;
constexpr uint32_t kCmdRecordToolbar = 33396;
constexpr uint32_t kCmdPunchInToolbar = 33326;

// Momentary, auto-repeat and push-and-release button styles; toggles have none.
constexpr uint32_t kMomentary = kSctrlButtonMomentary;
constexpr uint32_t kRepeating = kSctrlButtonMomentary | kSctrlButtonRepeat;
constexpr uint32_t kNudge = kSctrlButtonMomentary | kSctrlButtonPressRelease;

uint32_t TransportConsoleTickClock() { return plat::TickCount(); }
// Replaceable through SetTransportConsoleClock. StartFlashing stamps blinks with it, so the time
// handed to TransportBlinkTick must count on the same clock.
TransportClockFn g_clock = TransportConsoleTickClock;

SctrlControl* g_root = nullptr;
SkinWindowEntry g_entry;
SctrlBitmapCache g_cache{};
// Left, top, right and bottom of the window. A left of -1 stands for no stored place, and
// PlaceWindow then picks a spot by the main frame.
int32_t g_place[4] = {-1, -1, -1, -1};
// Whether the window was open at the last TransportSaveConsoleState. It keeps that answer after
// the window has gone.
bool g_markedOpen = false;

// What must survive between the press, drag and release callbacks of the scrub wheel, the nudge
// buttons and the position slider. The two flags also keep refreshes from moving a control that
// the user is holding.
struct ScrubMemory {
    double speed = 1.0;  // before scrubbing
    bool pressed = false;
    bool positionDrag = false;
};
ScrubMemory g_scrub;

// The flashing of the record button, stepped by TransportBlinkTick. Phase 1 is lit and 0 dark;
// period is the time in clock ticks until the next step and may change with each step.
struct BlinkState {
    bool running = false;
    uint32_t start = 0;  // the last toggle
    uint32_t period = 0;
    int32_t phase = 0;
};
BlinkState g_blink;

// Tells that playback runs, not for which project, so TransportUpdateDisplays also compares
// PlayProject before it shows a play position.
bool TransportConsolePlaying() { return PlaybackRunning != 0; }
ProjektInfo* Play() { return SctrlPlayProject(); }
bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool PunchMode() { return (PlaySettings.Flags & kRfPunch) != 0; }
bool VipMonitoring(ProjektInfo* pi) { return pi && svc::transporthost::IsVipMonitoringActive(pi) != 0; }

// Yields null when there is no console or no such control, which lets Show and Shown be called at
// any time.
SctrlControl* Ctl(int32_t id, int32_t column = 0) { return g_root ? SctrlFind(g_root, id, -1, column) : nullptr; }

// Sets what a button shows; no callback runs.
void Show(int32_t id, int32_t state, int32_t column = 0) {
    SctrlControl* c = Ctl(id, column);
    // An unchanged state is skipped, so refreshes can run often without touching the control.
    if (c && c->buttonState != state) SctrlSetPosition(c, double(state), kSctrlNoSurface);
}
int32_t Shown(int32_t id, int32_t column = 0) {
    const SctrlControl* c = Ctl(id, column);
    return c ? c->buttonState : 0;
}

// Posting returns at once, so the command runs after the control's callback has finished. Without
// a main frame the command is dropped.
void PostMain(uint32_t command) {
    if (ui::FrameWindow* f = ui::GetMainFrame()) ui::PostMessage(f->Handle(), WM_COMMAND, command, 0);
}

// A KeyDown hook in g_SctrlPeers takes precedence over the real keyboard. GetKeyState sets the
// high bit for a key that is down, which makes the result negative.
bool TransportConsoleKeyHeld(int32_t vk) {
    if (g_SctrlPeers.KeyDown) return g_SctrlPeers.KeyDown(vk) != 0;
    return ui::GetKeyState(vk) < 0;
}

// The record indication of a project.
bool RecordShown(ProjektInfo* pi) {
    const bool recording = RecordingRunning != 0;
    // A VIP in punch mode that is not being built counts as recording only while its monitoring is
    // active too. In other cases the running flag alone decides.
    if (IsVip(pi) && PunchMode() && !(pi->pi_Flags & kTransportConsoleProjectBuilding)) return recording && VipMonitoring(pi);
    return recording;
}
// Three things must hold together: flashing for the waiting state is switched on, punch mode is
// set, and bit 0x1 of the punch state is up.
bool WaitingFlash() {
    return (svc::transporthost::PunchFlashingType() & kFlashWaiting) && PunchMode() &&
           (svc::recordui::GetPunchState() & 0x1);
}
// Replaces a blink already running and counts the period from now. It does not draw the phase;
// callers that need the button changed at once call Show themselves.
void StartFlashing(uint32_t period, int32_t phase) {
    g_blink = BlinkState{true, g_clock(), period, phase};
}
void StopFlashing() { g_blink.running = false; }

// ---- Control callbacks ------------------------------------------------------------------------

SctrlControl* Make(SctrlControl* root, int32_t kind, int32_t id, int32_t column, int32_t x, int32_t y, int32_t w,
                   int32_t h) {
    SctrlControl* c = SctrlCreateChild(root, kind, x, y, w, h);
    if (!c) return nullptr;
    SctrlSetId(c, id, kSctrlNoTrack, column);
    return c;
}

// A buttonStyle of 0 makes a toggle. The rectangle is a default given before the layout is loaded.
// Returns null if the control could not be made, which callers check before adding further
// callbacks.
SctrlControl* MakeButton(SctrlControl* root, int32_t id, int32_t column, int32_t x, int32_t y, int32_t w, int32_t h,
                         uint32_t buttonStyle, SctrlEvent change, SctrlEvent context = nullptr) {
    SctrlControl* c = Make(root, SctrlButton, id, column, x, y, w, h);
    if (!c) return nullptr;
    c->buttonStyle = buttonStyle;
    c->partFromParent = 1;
    c->onChange = change;
    c->onContext = context;
    return c;
}

void TransportConsoleOnPlay(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    if (!pi) {
        // Without a project nothing can play, so the button is put back to its released look.
        Show(kTcPlay, 0);
        return;
    }
    // Shows the state that TransportPlayButton returns instead of the one clicked, so the button
    // follows the outcome. The loop button's look is passed along as the loop setting.
    Show(kTcPlay, TransportPlayButton(pi, v != 0.0f ? 1 : 0, Shown(kTcLoop)));
}
void OnPlaybackOptions(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { PostMain(kCmdPlaybackOptions); }

void OnStop(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    // The current time and the system's double-click interval go along, so the time comes from the
    // same replaceable clock as the blinking.
    TransportStopButton(pi, g_clock(), ui::GetDoubleClickTime());
    TransportUpdateDisplays(Play());
}

void OnWind(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float v) {
    // A change to zero is ignored here because letting go has its own callback, OnWindRelease.
    if (v != 0.0f) TransportWindPress(pi, c->elementId == kTcForward ? 1 : 0);
}
void OnWindRepeat(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    TransportWindRepeat(pi, c->elementId == kTcForward ? 1 : 0);
}
void OnWindRelease(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    TransportWindRelease(pi);
    TransportUpdateDisplays(pi);
}

void OnRewind(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (pi) TransportRewindButton(pi);
}

void OnRecord(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi) {
        // Puts the button back, as no recording can start without a project. With one, its look
        // comes from TransportUpdatePlayState and TransportUpdateButtons.
        Show(kTcRecord, 0);
        return;
    }
    TransportRecordCommand(pi);
}
void OnRecordOptions(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    if (!svc::recordwindows::IsRecordDialogBusy()) PostMain(kTransportConsoleCmdRecordOptions);
}

void OnLoop(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    // The button takes the state TransportSetLoop returns, or goes dark without a project.
    Show(kTcLoop, pi ? TransportSetLoop(pi, v != 0.0f ? 1 : 0) : 0);
}

void OnSync(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) { Show(kTcSync, TransportSyncClick(pi)); }
void OnSyncSetup(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { PostMain(kTransportConsoleCmdSyncSetup); }

void OnPunch(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    // Punch mode cannot be switched while playing or outside a VIP. The button is then set from
    // the real flag, which undoes the look the click gave it.
    if (TransportConsolePlaying() || !IsVip(pi)) {
        Show(kTcPunch, PunchMode() ? 1 : 0);
        return;
    }
    SetPunchInMode(pi, v != 0.0f ? 1 : 0);
}

void OnPunchMarker(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!IsVip(pi)) return;
    const bool in = c->elementId == kTcPunchIn;
    const bool alt = TransportConsoleKeyHeld(VK_MENU);
    // Alt picks the extra marker of the pair. For example, Alt with the punch-out button sets
    // kPunchOutExtra, and a plain click on punch-in sets kPunchIn.
    SetPunchMarker(pi, in ? (alt ? kPunchInExtra : kPunchIn) : (alt ? kPunchOutExtra : kPunchOut), -1);
    TransportUpdateMarkerButtons(pi);
}

void Popup(const char* name) {
    if (!g_root || !g_root->hwnd) return;
    // The console's own window is given to the popup, and OnWindowMenuCommand is where its
    // commands are sorted out.
    TrackNamedPopupMenu(name, POINT{-1, -1}, 0, g_root->hwnd);
}
// A marker popup: the document's memory commands find the marker by the popup's slot.
void MarkerPopup(const char* name, int32_t kind, int32_t slot, ProjektInfo* pi) {
    {
        // The scope must enclose the whole popup, because the commands look up kind and slot
        // through the current popup context. It closes before the lamps are refreshed.
        PopupScope scope(kind, slot, pi);
        Popup(name);
    }
    TransportUpdateMarkerButtons(pi);
}
void OnPunchMarkerMenu(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    // Slot 0 is the punch-in marker and slot 1 the punch-out marker.
    if (IsVip(pi)) MarkerPopup("POPUP_PUNCHIN_MARKER", kPopupPunchMarker, c->elementId == kTcPunchIn ? 0 : 1, pi);
}

void OnMarker(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    // The column, 0 to 11, is the marker's index. The click may change both the lamps and the
    // position, hence the two refreshes after it.
    TransportMarkerClick(pi, c->column, TransportConsoleKeyHeld(VK_SHIFT) ? 1 : 0);
    TransportUpdateMarkerButtons(pi);
    TransportUpdateDisplays(pi);
}
void OnMarkerMenu(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (pi) MarkerPopup("POPUP_TRANSPORT_MARKER", kPopupMarkerMemory, c->column, pi);
}
void OnMarkerManager(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { PostMain(kCmdMarkerManager); }

// The layout's columns 0 and 1 of the element are the stored ranges' columns 1 and 2 ("F2",
// "F3"): the element has two columns, so a skin places them as 0 and 1.
void OnStoredRange(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    TransportStoredRangeClick(pi, c->column + 1);
    TransportUpdateRangeButtons(pi);
    TransportUpdateDisplays(pi);
}
void OnStoredRangeDelete(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    // The context click deletes a stored range, with the same shift by one as in OnStoredRange.
    // The displays stay as they are, since deleting does not go to another range.
    TransportStoredRangeDelete(pi, c->column + 1);
    TransportUpdateRangeButtons(pi);
}
void OnLastRange(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { PostMain(kCmdLastRange); }

void OnMonitor(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { PostMain(kCmdInputMonitoring); }
void OnMonitorMenu(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) { Popup("POPUP_TRANSPORT_MONITORING"); }

void OnClose(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    // Posted: the window goes after the click that asked for it is done.
    if (g_root && g_root->hwnd) ui::PostMessage(g_root->hwnd, WM_CLOSE, 0, 0);
}

void OnUnitMenu(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (g_root && g_root->hwnd) ShowTransportPopup(pi, g_root->hwnd, pi ? pi->pi_TimeUnit : 0);
}

// The scrub wheel and the nudge buttons play at a speed while held.
void BeginScrub(ProjektInfo* pi, double speed) {
    // Must be read before playback at the scrub speed starts, so that EndScrub can bring back the
    // speed the user had chosen.
    g_scrub.speed = GetPendingPlaybackSpeed();
    SetScrubbing(1);
    TransportPlayAtSpeed(pi, speed, 0, 0);
}
// Counterpart of BeginScrub: stops playback first, then restores the saved speed, so the old speed
// is not heard for a moment, and ends with fresh displays.
void EndScrub(ProjektInfo* pi) {
    TransportStopPlayback(pi, 0);
    SetPlaybackSpeed(g_scrub.speed);
    SetScrubbing(0);
    TransportUpdateDisplays(pi);
}

void OnScrubPress(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi) return;
    const double s = ScrubKnobToSpeed(c->position);
    // With MMC output active the external machine does the searching: playback here is stopped and
    // the speed goes out as an MMC search. BeginScrub is skipped, so nothing is played locally
    // from this press.
    if (svc::surfacehost::MmcOutputActive()) {
        StopPlay(1);
        svc::surfacehost::SendMmcSearch(pi, s);
        Transport.syncWinding = true;
        Transport.mmcWasPlaying = false;
        g_scrub.pressed = true;
        return;
    }
    g_scrub.pressed = true;
    BeginScrub(pi, s);
}
void OnScrubTurn(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    // Turns count only after an accepted press, so a press without a project leaves the speed
    // alone.
    if (!g_scrub.pressed) return;
    const double s = ScrubKnobToSpeed(c->position);
    SetPlaybackSpeed(s);
    if (pi && svc::surfacehost::MmcOutputActive()) svc::surfacehost::SendMmcSearch(pi, s);
}
void OnScrubRelease(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!g_scrub.pressed) return;
    if (pi && svc::surfacehost::MmcOutputActive()) svc::sync::SendMmcStop();
    // Cleared before EndScrub, whose display refresh reaches TransportUpdateScrubKnob; that
    // function leaves the knob alone while this flag is set.
    g_scrub.pressed = false;
    EndScrub(pi);
    // 0.5 is the centre of the wheel, which ScrubKnobToSpeed turns into speed 0, so the wheel
    // springs back.
    SctrlSetPosition(c, 0.5, kSctrlNoSurface);
}

void OnNudgePress(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    // Plays at an eighth of normal speed, backwards for the left button. The pressed flag stays
    // clear, so the knob may follow: a playback speed of 0.125 puts it at about 0.595.
    if (pi) BeginScrub(pi, c->elementId == kTcScrubLeft ? -0.125 : 0.125);
}
void OnNudgeRelease(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (pi) EndScrub(pi);
}

void ResizeWindowBy(int32_t dx) {
    if (!g_root || !g_root->hwnd) return;
    RECT r{0, 0, 0, 0};
    ui::GetWindowRect(g_root->hwnd, &r);
    // dx is in unscaled layout units. At zoomX 1.5, a dx of -60 takes 90 pixels off the window.
    const int32_t w = r.right - r.left + int32_t(std::lround(dx * g_root->zoomX));
    ui::SetWindowPos(g_root->hwnd, nullptr, 0, 0, w, r.bottom - r.top, SWP_NOMOVE);
    // The background was drawn for the old width, so it is marked for rebuilding before the
    // repaint.
    g_root->needBackground = 1;
    ui::InvalidateRect(g_root->hwnd, nullptr, false);
}

void OnScrubSection(SctrlControl*, ProjektInfo*, int32_t, int32_t, float v) {
    // The drag bar kTcScrubWidth serves as a measure: its width is how much the console grows or
    // shrinks. If the control is missing, the size stays and only the flag changes.
    const SctrlControl* width = Ctl(kTcScrubWidth);
    const int32_t w = width ? width->width : 0;
    int32_t flags = svc::transporthost::GetTransportFlags();
    if (v == 0.0f) {
        flags |= kScrubHidden;
        // The root must shrink before the window does, as OnWindowSize divides the new window size
        // by root->width. For a borderless window 570 wide with root 380 and w 60, the result is
        // 480 / 320, so the zoom stays 1.5.
        g_root->width -= w;
        g_root->right -= w;
        ResizeWindowBy(-w);
    } else {
        flags &= ~kScrubHidden;
        g_root->width += w;
        g_root->right += w;
        ResizeWindowBy(w);
    }
    // The flag is kept with the transport flags, and TransportCreateConsoleRoot reads it to hide
    // the section again.
    svc::transporthost::SetTransportFlags(flags);
}

void OnPositionPress(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi) return;
    // Set before winding begins, so position updates during the drag do not pull the slider out of
    // the user's hand.
    g_scrub.positionDrag = true;
    TransportWindBy(pi, 0.0, 1);
}
void OnPositionDrag(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float v) {
    if (!pi || !g_scrub.positionDrag) return;
    // The slider value is a fraction of the project length: 0.25 of 480000 gives 120000.
    const int32_t at = int32_t(double(v) * pi->pi_Length);
    // The inner max keeps the upper bound from falling below 0, since std::clamp needs its bounds
    // in order.
    SetMarkedRange(pi, std::clamp(at, 0, std::max(0, pi->pi_Length)), -1);
    TransportKeepCursorVisible(pi);
    TransportUpdateDisplays(pi);
}
void OnPositionRelease(SctrlControl*, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!g_scrub.positionDrag) return;
    // Cleared even when the project has gone meanwhile, otherwise the slider would stay cut off
    // from position updates.
    g_scrub.positionDrag = false;
    if (pi) TransportResumeAfterWind(pi);
}

// The time displays: 131 position (kind 0), 133 length (1), 132 end (2).
int32_t DisplayKind(const SctrlControl* c) {
    return c->elementId == kTcRangeLength ? 1 : c->elementId == kTcRangeEnd ? 2 : 0;
}
int32_t DisplayGetTime(SctrlControl* c, int32_t) {
    // Reads the current play project, as this callback is handed no project of its own.
    return svc::transporthost::GetTimeDisplayValue(Play(), DisplayKind(c));
}
void DisplayCommit(SctrlControl* c, int32_t value) {
    ProjektInfo* pi = Play();
    if (!pi) return;
    svc::transporthost::ApplyTimeDisplayEntry(pi, DisplayKind(c), value);
    TransportUpdateDisplays(pi);
}
void OnDisplayChange(SctrlControl* c, ProjektInfo* pi, int32_t, int32_t, float) {
    if (!pi) return;
    const int32_t kind = DisplayKind(c);
    // A length is a distance and goes through the signed parser; start and end are read as project
    // times. The caption holds the text the user typed.
    const int32_t value = kind == 1 ? ParseProjectTimeSigned(pi, c->caption, 0) : int32_t(ParseProjectTime(pi, c->caption, 0));
    DisplayCommit(c, value);
}

// The three displays share their callbacks, and DisplayKind tells them apart by element id. A new
// display id would count as the position unless DisplayKind is extended.
SctrlControl* MakeDisplay(SctrlControl* root, int32_t id, int32_t x, int32_t w) {
    SctrlControl* c = Make(root, SctrlPicture, id, 0, x, 3, w, 14);
    if (!c) return nullptr;
    c->style |= kSctrlStyleCentred | kSctrlStyleParentCut | kSctrlStyleCaptionEdit | kSctrlStyleEditTime;
    c->editGetTime = DisplayGetTime;
    c->editCommit = DisplayCommit;
    c->onChange = OnDisplayChange;
    return c;
}

// ---- Window routines ----------------------------------------------------------------------------

void RememberPlacement(HWND hwnd) {
    RECT r{0, 0, 0, 0};
    // The window must still exist to be measured. On failure the earlier placement is kept.
    if (!hwnd || !ui::GetWindowRect(hwnd, &r)) return;
    g_place[0] = r.left, g_place[1] = r.top, g_place[2] = r.right, g_place[3] = r.bottom;
    svc::transporthost::SetConsolePlacement(g_place);
}

LRESULT OnWindowDestroy(HWND hwnd, UINT, WPARAM, LPARAM) {
    // The last chance to measure the window, so a place the user dragged it to is stored however
    // it was closed.
    RememberPlacement(hwnd);
    return 0;
}

// Returns 1 for a key dealt with here and 0 for the others. The check for an open editor comes
// first, so Enter and Escape act on the text being typed.
LRESULT OnWindowKey(HWND hwnd, UINT, WPARAM w, LPARAM) {
    if (!g_root) return 0;
    if ((w == VK_RETURN || w == VK_ESCAPE) && g_root->editor && g_root->editorTarget) {
        // Enter passes 1 to take over the text, Escape passes 0 to drop it.
        SctrlEndEdit(g_root->editorTarget, w == VK_RETURN ? 1 : 0);
        return 1;
    }
    if (w == VK_SPACE) {
        // Space is handed to the project's key handling. It counts as dealt with even without a
        // project.
        if (ProjektInfo* pi = Play()) DoKeyDown(pi, VK_SPACE, 1, 0, hwnd);
        return 1;
    }
    if (w == VK_F1) {
        // No page of its own is shipped for the console: the frame's Help opens the program's.
        constexpr UINT kCmdHelp = 57670;
        if (ui::FrameWindow* f = ui::GetMainFrame()) ui::PostMessage(f->Handle(), WM_COMMAND, kCmdHelp, 0);
        return 1;
    }
    return 0;
}

LRESULT OnWindowSize(HWND, UINT, WPARAM, LPARAM l) {
    // Zoom follows the window only in mode 3, which a resizable skin gets. The size checks guard
    // the divisions below and skip a minimised window, which reports zero.
    if (!g_root || g_root->zoomMode != 3 || g_root->width <= 0 || g_root->height <= 0) return 0;
    const int32_t w = LOWORD(l), h = HIWORD(l);
    if (w <= 0 || h <= 0) return 0;
    // With a root of 380 by 79, a client area of 760 by 158 gives a zoom of 2.0 both ways.
    g_root->zoomX = double(w) / g_root->width;
    g_root->zoomY = double(h) / g_root->height;
    g_root->needBackground = 1;
    return 0;
}

// The transport popup's skin entries choose the console's skin; other commands go on.
LRESULT OnWindowMenuCommand(HWND, UINT, WPARAM w, LPARAM) {
    const UINT id = LOWORD(w);
    // The popup kind is checked as well as the id range, so an id in that range from another popup
    // is not taken for a skin.
    if (CurrentPopupContext().kind == kPopupConsoleSkins && id >= controls::kSkinFirstCommand &&
        id < controls::kSkinFirstCommand + controls::kSkinMaxEntries) {
        // The distance from the first skin command is the index of the chosen skin folder.
        controls::EnumSkinFolders(nullptr, int32_t(id - controls::kSkinFirstCommand), 2, 1, nullptr);
        return 1;
    }
    // The marker popups' commands are the document's; sent, not posted, so they still find
    // the popup's marker while it is open.
    const int32_t kind = CurrentPopupContext().kind;
    if (kind == kPopupMarkerMemory || kind == kPopupPunchMarker) {
        if (ui::FrameWindow* f = ui::GetMainFrame()) ui::SendMessage(f->Handle(), WM_COMMAND, w, 0);
        return 1;
    }
    return 0;
}

void PlaceWindow(HWND hwnd) {
    RECT r{0, 0, 0, 0};
    ui::GetWindowRect(hwnd, &r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Without a stored place the window goes near the frame's lower right corner. With that corner
    // at 1920, 1040 and a window of 380 by 79, it lands at 1355, 911.
    if (g_place[0] == -1) {
        ui::FrameWindow* f = ui::GetMainFrame();
        RECT m{0, 0, 0, 0};
        if (!f || !ui::GetWindowRect(f->Handle(), &m)) return;
        ui::SetWindowPos(hwnd, nullptr, m.right - 185 - w, m.bottom - 50 - h, 0, 0, SWP_NOSIZE);
        return;
    }
    // Restores left and top and leaves the size alone, since the size comes from the skin and its
    // zoom.
    ui::SetWindowPos(hwnd, nullptr, g_place[0], g_place[1], 0, 0, SWP_NOSIZE);
}

void SetUnitCaptions(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t unit = pi->pi_TimeUnit;
    const char* fields = TransportUnitFields(unit);
    const char* name = TransportUnitName(unit);
    // Both captions change or neither does, so the field names and the unit name cannot disagree
    // when a unit has no table row.
    if (!fields || !name) return;
    if (SctrlControl* c = Ctl(kTcUnits)) SctrlSetCaption(c, fields, int32_t(std::strlen(fields)));
    if (SctrlControl* c = Ctl(kTcFormat)) SctrlSetCaption(c, name, int32_t(std::strlen(name)));
}

void SetDisplayText(int32_t kind, const char* text) {
    SctrlControl* c = Ctl(kind == 0 ? kTcRangeStart : kind == 1 ? kTcRangeLength : kTcRangeEnd);
    // The display being edited is left alone; otherwise the running position would overwrite the
    // user's typing.
    if (!c || (g_root->editor && g_root->editorTarget == c)) return;
    SctrlSetCaption(c, text, int32_t(std::strlen(text)));
}

int32_t TransportConsolePlayPositionOf(ProjektInfo* pi) {
    PlayUnit* u = GetFirstOpenPlayUnit(pi);
    // -1 means no play unit is open for the project, and callers then keep the range start.
    return u ? u->pu_PlayPos : -1;
}

// One time unit: its number as held in pi_TimeUnit, the headings for the display's fields, and its
// name.
struct UnitCaption {
    int32_t unit;
    const char* fields;
    const char* name;
};
constexpr const char* kSmpteFields = "  Hours :   Min  :   Sec  : Frames";
// Looked up by number, not by index, because the numbers have gaps. For 0, 4 and 5 there is no
// row, so the lookup gives null.
constexpr UnitCaption kUnitCaptions[] = {
    {1, "III", "Samples"},
    {2, "III", "MilliSeconds"},
    {3, kSmpteFields, "SMPTE"},
    {6, "III", "Bars and Beats"},
    {7, "  Minutes :   Sec : Frames", "MSF (CD-Format)"},
    {8, "Meters", "Meters"},
    {9, "Hours : Min :   Sec : MilliSec", "SMPTE/Milliseconds"},
    {10, "       Feet + Frames", "Feet and Frames 16mm"},
    {11, "       Feet + Frames", "Feet and Frames 35mm"},
    {12, kSmpteFields, "SMPTE 24"},
    {13, kSmpteFields, "SMPTE 25"},
    {14, kSmpteFields, "SMPTE 29D"},
    {15, kSmpteFields, "SMPTE 29ND"},
    {16, kSmpteFields, "SMPTE 30"},
    {17, "        Hours :  Min  : Seconds", "SMPTE without frames"},
    {18, "        Hours :  Min           ", "Clock"},
    {19, "     Meter     ", "Sonic Meters"},
};
const UnitCaption* CaptionOf(int32_t unit) {
    for (const UnitCaption& u : kUnitCaptions)
        if (u.unit == unit) return &u;
    return nullptr;
}

}  // namespace

// The table's own binders, in its row order: the table itself names no binder, so a reader of
// layouts that links the table (fuzz_skinlayout) links none of the console behind them.
constexpr void (*kTransportBinders[])(SctrlControl* root) = {
    TransportBindPosition,
    TransportBindDisplays,
    TransportBindPlay,
    TransportBindStop,
    TransportBindForward,
    TransportBindBackward,
    TransportBindRewind,
    TransportBindRecord,
    TransportBindLoop,
    TransportBindSync,
    TransportBindPunch,
    TransportBindPunchIn,
    TransportBindPunchOut,
    TransportBindClose,
    TransportBindScrub,
    TransportBindMonitor,
    TransportBindMarkers,
    TransportBindRanges,
};

// ---- Binders -------------------------------------------------------------------------------------

void TransportBindPosition(SctrlControl* root) {
    // The slider runs from 0.0 to 1.0 over the project length. OnPositionPress arms the drag and
    // OnPositionRelease ends it.
    SctrlControl* c = Make(root, SctrlSlider, kTcPosition, 0, 23, 18, 277, 12);
    if (!c) return;
    c->position = 0.0;
    c->onPress = OnPositionPress;
    c->onChange = OnPositionDrag;
    c->onRelease = OnPositionRelease;
}

// The unit controls and the length display start on the same default rectangle; the layout loaded
// afterwards can move them apart. The start display differs from the other two in its font and
// edit option styles.
void TransportBindDisplays(SctrlControl* root) {
    if (SctrlControl* c = MakeDisplay(root, kTcRangeStart, 57, 69)) c->style |= kSctrlStyleFont3 | kSctrlStyleEditOption;
    if (SctrlControl* c = MakeDisplay(root, kTcRangeEnd, 232, 68)) c->editFont = 4;
    if (SctrlControl* c = MakeDisplay(root, kTcRangeLength, 145, 69)) {
        c->editFont = 4;
        c->style |= kSctrlStyleEditLength;
    }
    if (SctrlControl* c = Make(root, SctrlPicture, kTcUnits, 0, 145, 3, 69, 14)) {
        c->style |= kSctrlStyleFont2 | kSctrlStyleParentCut;
        c->textX = 30;
        // A plain click and a context click both open the unit menu.
        c->onPress = c->onContext = OnUnitMenu;
    }
    if (SctrlControl* c = Make(root, SctrlPicture, kTcFormat, 0, 145, 3, 69, 14))
        c->style |= kSctrlStyleFont2 | kSctrlStyleParentCut;
    if (SctrlControl* c = Make(root, SctrlPicture, kTcTimeMenu, 0, 145, 3, 69, 14)) {
        c->style |= kSctrlStyleParentCut;
        c->onPress = c->onContext = OnUnitMenu;
    }
}

void TransportBindPlay(SctrlControl* root) {
    // Has the same default place as the play button but opens the playback options.
    // TransportControlHint tests it separately because it can lie over the large button.
    MakeButton(root, kTcSmallPlay, 0, 160, 31, 49, 29, kMomentary, OnPlaybackOptions, OnPlaybackOptions);
    MakeButton(root, kTcPlay, 0, 160, 31, 49, 29, 0, TransportConsoleOnPlay, OnPlaybackOptions);
}

void TransportBindStop(SctrlControl* root) { MakeButton(root, kTcStop, 0, 114, 31, 43, 29, kMomentary, OnStop); }

void TransportBindForward(SctrlControl* root) {
    // OnWind starts the wind on the press, OnWindRepeat keeps it going while held and
    // OnWindRelease ends it. The backward button uses the same three, and the element id gives the
    // direction.
    if (SctrlControl* c = MakeButton(root, kTcForward, 0, 211, 31, 43, 29, kRepeating, OnWind)) {
        c->onRepeat = OnWindRepeat;
        c->onRelease = OnWindRelease;
    }
}

void TransportBindBackward(SctrlControl* root) {
    if (SctrlControl* c = MakeButton(root, kTcBackward, 0, 69, 31, 43, 29, kRepeating, OnWind)) {
        c->onRepeat = OnWindRepeat;
        c->onRelease = OnWindRelease;
    }
}

void TransportBindRewind(SctrlControl* root) { MakeButton(root, kTcRewind, 0, 24, 31, 43, 29, kMomentary, OnRewind); }

void TransportBindRecord(SctrlControl* root) {
    // Opens the record options for either kind of click, through the same handler as a context
    // click on the record button.
    MakeButton(root, kTcSmallRecord, 0, 160, 31, 49, 29, kMomentary, OnRecordOptions, OnRecordOptions);
    MakeButton(root, kTcRecord, 0, 256, 31, 43, 29, 0, OnRecord, OnRecordOptions);
}

void TransportBindLoop(SctrlControl* root) { MakeButton(root, kTcLoop, 0, 304, 21, 51, 18, 0, OnLoop); }
void TransportBindSync(SctrlControl* root) { MakeButton(root, kTcSync, 0, 304, 2, 51, 18, 0, OnSync, OnSyncSetup); }
void TransportBindPunch(SctrlControl* root) { MakeButton(root, kTcPunch, 0, 304, 39, 51, 18, 0, OnPunch); }
void TransportBindPunchIn(SctrlControl* root) {
    MakeButton(root, kTcPunchIn, 0, 305, 63, 23, 10, kMomentary, OnPunchMarker, OnPunchMarkerMenu);
}
void TransportBindPunchOut(SctrlControl* root) {
    MakeButton(root, kTcPunchOut, 0, 330, 63, 23, 10, kMomentary, OnPunchMarker, OnPunchMarkerMenu);
}
void TransportBindClose(SctrlControl* root) { MakeButton(root, kTcClose, 0, 360, 4, 14, 14, kMomentary, OnClose); }

void TransportBindScrub(SctrlControl* root) {
    if (SctrlControl* k = Make(root, SctrlKnob, kTcScrub, 0, 309, 24, 63, 63)) {
        k->centerX = 30;
        k->centerY = 31;
        k->radius = 31;
        k->innerRadius = 23;
        // The wheel rests at 0.5, speed 0, and is set back there on release.
        k->position = k->defaultPosition = k->savedPosition = 0.5;
        k->valueBoxFlags |= kSctrlBoxKnobAngle | kSctrlBoxKnobJump;
        k->backgroundMode = 3;
        k->colors[1] = k->colors[4] = kScrubFill;
        k->onPress = OnScrubPress;
        k->onChange = OnScrubTurn;
        k->onRelease = OnScrubRelease;
    }
    for (int32_t id : {kTcScrubLeft, kTcScrubRight})
        if (SctrlControl* c = MakeButton(root, id, 0, 330, 63, 23, 10, kNudge, nullptr)) {
            // The button has no change callback: it works by press and release, so playback lasts
            // as long as the button is held.
            c->onPress = OnNudgePress;
            c->onRelease = OnNudgeRelease;
        }
    // Starts as 1, section shown. TransportHideScrubSection relies on this to know there is still
    // something to hide.
    if (SctrlControl* c = MakeButton(root, kTcScrubSection, 0, 330, 63, 23, 10, 0, OnScrubSection)) c->buttonState = 1;
    // Has no callbacks; OnScrubSection reads its width as the width of the section.
    Make(root, SctrlDragBar, kTcScrubWidth, 0, 145, 3, 69, 14);
}

void TransportBindMonitor(SctrlControl* root) {
    MakeButton(root, kTcMonitor, 0, 330, 63, 23, 10, kMomentary, OnMonitor, OnMonitorMenu);
}

void TransportBindMarkers(SctrlControl* root) {
    MakeButton(root, kTcMarkerMenu, 0, 330, 63, 23, 10, kMomentary, OnMarkerManager);
    // The 12 columns must match the lamp array in TransportUpdateMarkerButtons.
    for (int32_t column = 0; column < 12; ++column) MakeButton(root, kTcMarker, column, 330, 63, 23, 10, 0, OnMarker, OnMarkerMenu);
}

void TransportBindRanges(SctrlControl* root) {
    // Placed outside the window, so these buttons stay out of sight unless a skin's layout gives
    // them a place.
    MakeButton(root, kTcLastRange, 0, -100, -100, 10, 10, kMomentary, OnLastRange);
    for (int32_t column = 0; column < 2; ++column)
        MakeButton(root, kTcStoredRange, column, -100, -100, 10, 10, 0, OnStoredRange, OnStoredRangeDelete);
}

void TransportBindControls(SctrlControl* root) {
    for (auto bind : kTransportBinders) bind(root);
}

// ---- State and lifecycle --------------------------------------------------------------------------

SctrlControl* TransportCreateConsoleRoot() {
    // The entry, the bitmap cache and g_root are single globals, so an existing console must go
    // before a new one uses them.
    if (g_root) TransportDestroyConsoleRoot();
    SctrlControl* root = SctrlAlloc(SctrlConsoleRoot);
    if (!root) return nullptr;
    SkinWindowRegister(&g_entry, kSkinWindowConsole, root);
    g_entry.tables[0] = kTransportElements;
    g_entry.intervals[0] = g_entry.intervals[1] = 40;
    g_entry.onDestroy = OnWindowDestroy;
    g_entry.onKeyDown = OnWindowKey;
    g_entry.onSize = OnWindowSize;
    g_entry.onMenuCommand = OnWindowMenuCommand;
    g_entry.saveLayout = TransportSaveLayout;
    SctrlInitControl(root, SctrlConsoleRoot, 0, 0, kRootWidth, kRootHeight);
    root->windowX = root->windowY = 0;
    root->zoomMode = 0;
    // The path buffer holds two folder names of up to 1023 characters with the separator. If both
    // folders are the same, the name is listed once.
    root->projectSource = 3;
    // The skin's own bitmaps first, then those of the bitmaps folder.
    char folder[1024], bitmaps[1024], path[2100];
    controls::GetSkinFolder(2, folder, int32_t(sizeof folder));
    controls::GetBitmapsFolder(bitmaps, int32_t(sizeof bitmaps));
    if (std::strcmp(folder, bitmaps) == 0) std::snprintf(path, sizeof path, "%s", folder);
    else std::snprintf(path, sizeof path, "%s;%s", folder, bitmaps);
    SctrlInitBitmapCache(&g_cache, path);
    root->bitmapCache = &g_cache;
    root->backgroundKind = 0;
    root->textColorGlobal = kTextYellow;
    root->captionFont = 4;
    root->font2 = 6;
    root->font3 = 5;
    root->editorFont = 5;
    root->rootFlags |= kConsoleRootFlag;
    // Must be set before the hiding and refreshing below, since both find their controls through
    // g_root.
    g_root = root;
    // The slots match the fonts assigned above: 4 for captions, 5 for font3 and the editor, 6 for
    // font2.
    SctrlSetFontHeight(4, -13);
    SctrlSetFontHeight(5, -22);
    SctrlSetFontHeight(6, -10);
    // The controls must exist before the layout is loaded, as their default places are what it
    // starts from.
    TransportBindControls(root);
    // Defaults set before the layout is read; the style is tested again afterwards because the
    // skin may have changed it.
    root->rootStyle = (root->rootStyle | kTransportConsoleRootGlobalDrag | kSctrlRootButtonsRepaint | kSctrlRootOwnerFaderBack) &
                      ~uint32_t(kSctrlRootCaption);
    SctrlLoadLayout(root, "transport.ini", 0, kTransportElements, nullptr);
    // A caption needs room of its own: 21 units in height and 4 in width. The whole-window drag
    // bar below is made after this and so covers the larger area.
    if (root->rootStyle & kSctrlRootCaption) {
        root->height += 21;
        root->width += 4;
    }
    // Mode 3 makes OnWindowSize scale the console to the window.
    if (root->rootStyle & kTransportConsoleRootResize) root->zoomMode = 3;
    if (root->rootStyle & kTransportConsoleRootGlobalDrag) Make(root, SctrlDragBar, 0, 0, 0, 0, root->width, root->height);
    svc::transporthost::GetConsolePlacement(g_place);
    // Has to follow the layout, which can change the section's width. No window exists yet, so
    // only the root's size changes here.
    if (svc::transporthost::GetTransportFlags() & kScrubHidden) TransportHideScrubSection();
    TransportRefreshAll(Play());
    return root;
}

void TransportDestroyConsoleRoot() {
    if (!g_root) return;
    // Goes first, while g_root is still set, so OnWindowDestroy can store the placement that a
    // console created later reads back.
    if (g_root->hwnd) ui::DestroyWindow(g_root->hwnd);
    SkinWindowUnregisterKind(kSkinWindowConsole);
    SctrlControl* root = g_root;
    g_root = nullptr;
    // The cache is a static object that the root does not own. It is detached before the root is
    // freed and cleared separately.
    root->bitmapCache = nullptr;
    SctrlFree(root);
    SctrlClearBitmapCache(&g_cache);
    g_entry = SkinWindowEntry{};
    // A press or drag cut short by the closing would otherwise block knob and slider updates in
    // the next console.
    g_scrub.pressed = g_scrub.positionDrag = false;
    StopFlashing();
}

SctrlControl* TransportGetConsoleRoot() { return g_root; }

bool IsTransportConsoleOpen() { return g_root && g_root->hwnd; }

// Returns 0 when there is no root or the window cannot be made, otherwise 1, for closing as well
// as for opening.
int32_t ToggleTransportConsole() {
    if (!g_root) return 0;
    if (g_root->hwnd) {
        // Sent, not posted, so the close has been handled by the time this returns.
        ui::SendMessage(g_root->hwnd, WM_CLOSE, 0, 0);
        return 1;
    }
    const int32_t zoom = (g_root->rootStyle & kTransportConsoleRootResize) ? 1 : 0;
    HWND hwnd = CreateSkinnedWindow(g_root, zoom, 0, "Transport Console");
    if (!hwnd) return 0;
    ui::ShowWindow(hwnd, SW_SHOWNORMAL);
    // The placement is read again at each opening, since OnWindowDestroy may have stored a newer
    // one.
    svc::transporthost::GetConsolePlacement(g_place);
    PlaceWindow(hwnd);
    TransportRefreshAll(Play());
    return 1;
}

// Also true after the window has gone, if it was open when the state was last saved.
bool TransportConsoleWasOpen() { return IsTransportConsoleOpen() || g_markedOpen; }

void TransportSaveConsoleState() {
    if (IsTransportConsoleOpen()) {
        // Stores the place now, because the window may be destroyed after this call.
        RememberPlacement(g_root->hwnd);
        g_markedOpen = true;
    } else {
        g_markedOpen = false;
    }
}

void TransportSkinChanged() {
    // The bitmaps and layout belong to the old skin, so the console is built anew. The new root
    // has no window, so the toggle opens one.
    TransportDestroyConsoleRoot();
    if (TransportCreateConsoleRoot()) ToggleTransportConsole();
}

void TransportNotifyState(int32_t state) {
    ProjektInfo* pi = Play();
    // State 5 refreshes the console as playing and 6 as stopped; other values are ignored.
    if (state == 5) {
        TransportUpdatePlayState(pi, 1);
        if (pi) Show(kTcLoop, TransportLoopShown(pi));
    } else if (state == 6) {
        TransportPlaybackStopped();
    }
}

// ---- Refreshes ---------------------------------------------------------------------------------------

void TransportUpdatePlayState(ProjektInfo* pi, int32_t playing) {
    if (!g_root) return;
    const bool r = RecordShown(pi);
    // While stopped, the record button is steady: lit if recording is indicated, dark if not.
    if (!playing) {
        Show(kTcPlay, 0);
        StopFlashing();
        Show(kTcRecord, r ? 1 : 0);
        return;
    }
    Show(kTcPlay, 1);
    const bool w = WaitingFlash();
    if (!r && !w) {
        // Playing with neither recording nor waiting for punch: the button stays dark.
        StopFlashing();
        Show(kTcRecord, 0);
    } else if (!r) {
        // Waiting for punch starts dark for 1500 ticks. TransportBlinkTick then normally lights it
        // for 500 and darkens it for 1500 in turn.
        if (!g_blink.running) Show(kTcRecord, 0);
        StartFlashing(1500, 0);
    } else if (!g_blink.running) {
        // Recording lights the button at once and, with VIP monitoring, starts a blink. A blink
        // already running is left alone, so repeated calls do not upset its rhythm.
        Show(kTcRecord, 1);
        if (VipMonitoring(pi)) StartFlashing(500, 1);
    }
}

void TransportPlaybackStopped() {
    ProjektInfo* pi = Play();
    if (!pi) return;
    TransportUpdatePlayState(pi, 0);
    TransportUpdateScrubKnob();
    TransportUpdateDisplays(pi);
}

void TransportUpdateButtons(ProjektInfo* pi) {
    if (!g_root) return;
    Show(kTcPunch, PunchMode() ? 1 : 0);
    const bool r = RecordShown(pi), w = WaitingFlash();
    // A blink goes on only when exactly one of recording and waiting holds. If both hold it is
    // stopped, the button is lit, and with VIP monitoring a new blink starts below.
    if (r == w) StopFlashing();
    if (!g_blink.running) Show(kTcRecord, r ? 1 : 0);
    if (r && !g_blink.running && VipMonitoring(pi)) StartFlashing(500, 1);
}

void TransportFormatPosition(ProjektInfo* pi, int32_t position, int32_t kind, char* out, size_t size) {
    if (!out || size == 0) return;
    // Emptied first, so callers get a valid empty string when there is no project or the position
    // is negative.
    out[0] = 0;
    if (!pi || position < 0) return;
    char text[kTimeTextSize] = {};
    const uint32_t flags = kind == 1 || (kind >= 18 && kind <= 21) ? kTtfLength : 0u;
    FormatProjectTime(text, pi, position, flags, 0, sizeof text);
    size_t n = std::strlen(text);
    // A long sample count drops its last four characters for " T" to fit the display:
    // "123.456.789" would become "123.456 T".
    if (pi->pi_TimeUnit == 1 && n > 10) {
        std::snprintf(text + n - 4, sizeof text - (n - 4), " T");
    } else if (pi->pi_TimeUnit == 2 && n > 9) {
        // A long millisecond text loses its last three characters, so 10 characters become 7.
        text[n - 3] = 0;
    } else if (pi->pi_TimeUnit == 9 && text[0] == '0') {
        // Drops one leading zero of the hours. Moving n bytes includes the terminator, so
        // "01:02:03" would become "1:02:03".
        std::memmove(text, text + 1, n);
    }
    std::snprintf(out, size, "%s", text);
}

void TransportSetPosition(ProjektInfo* pi, int32_t position, int32_t kind) {
    // Updates for a project other than the play project are ignored, as the console shows one
    // project at a time.
    if (!g_root || !pi || pi != Play() || position < 0 || kind < 0 || kind > 2) return;
    char text[kTimeTextSize];
    TransportFormatPosition(pi, position, kind, text, sizeof text);
    SetDisplayText(kind, text);
    if (kind != 0) return;
    // The slider follows unless the user is dragging it. The length check prevents a division by
    // zero, and positions past the end stay at 1.0: 240000 of 960000 gives 0.25.
    if (SctrlControl* slider = Ctl(kTcPosition); slider && !g_scrub.positionDrag && pi->pi_Length > 0)
        SctrlSetPosition(slider, std::min(1.0, double(position) / pi->pi_Length), kSctrlNoSurface);
    TransportUpdateScrubKnob();
}

void TransportUpdateDisplays(ProjektInfo* pi) {
    if (!g_root) return;
    if (!pi) {
        for (int32_t kind = 0; kind < 3; ++kind) SetDisplayText(kind, "");
        return;
    }
    const MarkedRange& r = pi->pi_RangeInfo;
    // The range may have been marked from right to left. Left 48000 and right 12000 give start
    // 12000, end 48000 and length 36000.
    const int32_t start = std::min(r.ri_Left, r.ri_Right), end = std::max(r.ri_Left, r.ri_Right);
    // An empty range is just a cursor, so the length and end displays are blanked.
    if (start == end) {
        SetDisplayText(1, "");
        SetDisplayText(2, "");
    } else {
        TransportSetPosition(pi, end - start, 1);
        TransportSetPosition(pi, end, 2);
    }
    int32_t position = start;
    // The play position replaces the range start only when this very project is playing and has an
    // open play unit.
    if (TransportConsolePlaying() && PlayProject == pi) {
        const int32_t play = TransportConsolePlayPositionOf(pi);
        if (play >= 0) position = play;
    }
    TransportSetPosition(pi, position, 0);
    SetUnitCaptions(pi);
}

void TransportRefreshAll(ProjektInfo* pi) {
    if (!g_root) return;
    TransportUpdateLoopButton(pi);
    TransportUpdateButtons(pi);
    TransportUpdateDisplays(pi);
    TransportUpdateSyncButton(pi);
    TransportUpdateMonitorButton(pi);
    TransportUpdateMarkerButtons(pi);
    TransportUpdateRangeButtons(pi);
}

void TransportUpdateLoopButton(ProjektInfo* pi) {
    if (pi) Show(kTcLoop, TransportLoopShown(pi));
}

void TransportToggleLoop() {
    // Goes through the change callback, so OnLoop switches the loop just as a click would.
    if (SctrlControl* c = Ctl(kTcLoop)) SctrlSetPosition(c, -1.0, kSctrlCallChange);
}

void TransportUpdateSyncButton(ProjektInfo* pi) {
    // The lamp is lit when sync is enabled and bit 0x4000 of Flags5 is clear; that bit keeps it
    // dark.
    const bool active = svc::surfacehost::IsSyncEnabled(pi) && !(PlaySettings.Flags5 & 0x4000);
    Show(kTcSync, active ? 1 : 0);
}

void TransportUpdateMonitorButton(ProjektInfo* pi) {
    Show(kTcMonitor, IsVip(pi) && (PlaySettings.Flags3 & 0x2) ? 1 : 0);
}

void TransportUpdateMarkerButtons(ProjektInfo* pi) {
    if (!g_root) return;
    int32_t lit[12] = {}, in = 0, out = 0;
    TransportMarkerLamps(pi, lit, &in, &out);
    for (int32_t column = 0; column < 12; ++column) Show(kTcMarker, lit[column], column);
    Show(kTcPunchIn, in);
    Show(kTcPunchOut, out);
}

void TransportUpdateRangeButtons(ProjektInfo* pi) {
    for (int32_t column = 0; column < 2; ++column)
        Show(kTcStoredRange, TransportStoredRangeExists(pi, column + 1), column);
}

void TransportHideScrubSection() {
    SctrlControl* c = Ctl(kTcScrubSection);
    // A section already hidden must not be hidden again, because OnScrubSection would take its
    // width off the root a second time.
    if (!c || c->buttonState == 0) return;
    // The state is set directly and the callback is called by hand, so the root shrinks exactly
    // once.
    c->buttonState = 0;
    OnScrubSection(c, Play(), c->track, c->column, 0.0f);
    SctrlRedraw(c);
}

void TransportUpdateScrubKnob() {
    SctrlControl* k = Ctl(kTcScrub);
    if (!k || g_scrub.pressed) return;
    // While stopped the speed counts as 0, which puts the knob at its centre, 0.5.
    const double p = SpeedToScrubKnob(TransportConsolePlaying() ? GetPlaybackSpeed() : 0.0);
    // The tolerance absorbs rounding in the conversion, so an unmoved knob is not set again on
    // each position update.
    if (std::fabs(p - k->position) > 1e-9) SctrlSetPosition(k, p, kSctrlNoSurface);
}

// To be called regularly with the console clock's time; each call makes at most one step, however
// late it comes.
void TransportBlinkTick(uint32_t now) {
    if (!g_root || !g_blink.running) return;
    const int32_t type = svc::transporthost::PunchFlashingType();
    if (type == 0) {
        StopFlashing();
        return;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is 512
    // ticks.
    if (now - g_blink.start < g_blink.period) return;
    // Restarted before the check below, so when nothing is to flash the next look comes a full
    // period later.
    g_blink.start = now;
    ProjektInfo* pi = Play();
    if (!VipMonitoring(pi) && !(type & kFlashWaiting)) return;
    const uint32_t state = svc::recordui::GetPunchState();
    bool punchInFlashes = false;
    // Bit 0x10 gives an even blink of 500 ticks on and off, and is tested before bit 0x8, which
    // holds the button lit. Otherwise it is lit for 500 ticks and dark for 1500.
    if (state & 0x10) {
        g_blink.phase ^= 1;
        g_blink.period = 500;
    } else if (state & 0x8) {
        g_blink.phase = 1;
        g_blink.period = 500;
    } else {
        g_blink.phase ^= 1;
        g_blink.period = g_blink.phase ? 500 : 1500;
        // The punch-in button flashes along with record, except while the waiting flash applies.
        punchInFlashes = !((type & kFlashWaiting) && PunchMode() && (state & 0x1));
    }
    Show(kTcRecord, g_blink.phase);
    if (punchInFlashes) Show(kTcPunchIn, g_blink.phase);
    // The main frame's toolbar buttons get the same phase, so they blink in time with the console.
    if (PlaySettings.Flags2 & kRecordToolbarPhase) {
        if (ui::FrameWindow* f = ui::GetMainFrame()) {
            ui::PostMessage(f->Handle(), kMsgRecordToolbar, kCmdRecordToolbar, g_blink.phase);
            if (punchInFlashes) ui::PostMessage(f->Handle(), kMsgRecordToolbar, kCmdPunchInToolbar, g_blink.phase);
        }
    }
}

// Gives 0 or 1 while flashing and -1 when nothing flashes, so a caller can tell the dark phase
// from no blinking.
int32_t TransportBlinkPhase() {
    if (!g_blink.running || svc::transporthost::PunchFlashingType() == 0) return -1;
    return g_blink.phase;
}

int32_t TransportSaveLayout(SkinWindowEntry* entry) {
    // The entry's own root takes precedence; a call without an entry saves the current console.
    SctrlControl* root = entry ? entry->root : g_root;
    if (!root) return 0;
    char name[controls::kSkinNameSize + 32];
    const char* skin = controls::CurrentSkinName(2);
    // With a skin chosen the layout goes into that skin's folder, otherwise under the plain file
    // name.
    if (skin && *skin) std::snprintf(name, sizeof name, "%s/transport.ini", skin);
    else std::snprintf(name, sizeof name, "transport.ini");
    int32_t fresh = 0;
    SctrlLayoutWriter* w = SctrlOpenLayoutForWrite(name, &fresh);
    if (!w) return 0;
    SctrlWriteLayout(root, w, kTransportElements, 0);
    return SctrlCloseLayout(w);
}

int32_t TransportControlHint(int32_t, int32_t, HWND hintWindow, SctrlControl* control) {
    SctrlControl* c = control ? control : g_root ? g_root->hover : nullptr;
    if (!c) return 0;
    // A small play or record button laid over the large one gives its own hint.
    if (c->elementId == kTcPlay || c->elementId == kTcRecord) {
        // Without the small control, or if the mouse cannot be located, the large button's hint
        // stands.
        SctrlControl* small = Ctl(c->elementId == kTcPlay ? kTcSmallPlay : kTcSmallRecord);
        POINT mouse{0, 0};
        if (small && g_root && g_root->hwnd && ui::GetCursorPos(&mouse) && ui::ScreenToClient(g_root->hwnd, &mouse)) {
            // Controls are hit-tested in unscaled units, so mouse pixels are divided by the zoom:
            // x 300 at zoom 1.5 tests 200. Outside mode 3 the factor is 1.
            const double zx = g_root->zoomMode == 3 && g_root->zoomX > 0 ? g_root->zoomX : 1.0;
            const double zy = g_root->zoomMode == 3 && g_root->zoomY > 0 ? g_root->zoomY : 1.0;
            if (SctrlHitTest(small, int32_t(mouse.x / zx), int32_t(mouse.y / zy))) c = small;
        }
    }
    return MixerHintText(hintWindow, &g_entry, &c);
}

// Null for a unit without a table row, so callers must check. The text is a constant and need not
// be freed.
const char* TransportUnitFields(int32_t unit) {
    const UnitCaption* u = CaptionOf(unit);
    return u ? u->fields : nullptr;
}
const char* TransportUnitName(int32_t unit) {
    const UnitCaption* u = CaptionOf(unit);
    return u ? u->name : nullptr;
}

// Maps the wheel's position, 0 to 1, to a speed from -2 to 2, with 0.5 as standstill and lower
// positions running backwards. Speed rises gently near the centre, rests at normal speed over a
// band, then climbs evenly to double speed.
double ScrubKnobToSpeed(double p) {
    const double d = std::fabs(p - 0.5);
    const double sign = p < 0.5 ? -1.0 : 1.0;
    double s;
    // 3.703704 is 1 / 0.27, so the square reaches 1.0 where the band begins. Position 0.635 has
    // distance 0.135, which gives 0.5 squared, speed 0.25.
    if (d < 0.27) s = (d * 3.703704) * (d * 3.703704);
    else if (d <= 0.37) s = 1.0;
    else s = std::min(2.0, (d - 0.37) * 7.6923077 + 1.0);
    return sign * s;
}

double SpeedToScrubKnob(double s) {
    const double a = std::min(std::fabs(s), 2.0);
    const double sign = s < 0.0 ? -1.0 : 1.0;
    if (a < 1.0) return 0.5 + sign * std::sqrt(a) * 0.27;
    // Many positions mean normal speed, so the middle of the band stands for them: 0.82 forwards,
    // 0.18 backwards.
    if (a == 1.0) return 0.5 + sign * 0.32;
    return 0.5 + sign * ((a - 1.0) * 0.13 + 0.37);
}

void SetPunchInMode(ProjektInfo* pi, int32_t on) {
    svc::recordui::SetPunchInMode(pi, on);
    // Refreshes from the settings flag, not from the requested value, so the button shows the mode
    // actually in force.
    TransportUpdateButtons(pi);
}

// Null brings back the system tick count. A blink already running keeps its old start time, so
// change the clock before flashing begins.
void SetTransportConsoleClock(TransportClockFn clock) { g_clock = clock ? clock : TransportConsoleTickClock; }

}  // namespace mixer
