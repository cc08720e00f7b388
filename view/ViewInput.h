#pragma once
// Mouse, wheel, focus and key input of the track view: the view-level part of each message
// (capture, click timing, orientation, the project under the mouse, popups, focus
// bookkeeping, key shortcuts, scrubbing); the editing itself goes to the mouse editing
// through the editing service (svc::editui). DoKeyDown also serves other windows, so the same keys work
// everywhere. The state is program-wide: one drag can cross project windows.
// thread: ui (the scrub flag is read by the playback thread as a plain word).
#include <cstdint>

#include "platform/ui/Types.h"

struct ProjektInfo;
struct PaneView;
class CKor4View;

// Mouse modes.
enum : int32_t {
    kMmRanges = 1,
    kMmObjects = 2,
    kMmVolume = 4,
    kMmObjectsVolume = 6,
    kMmDrawVolume = 32,
    kMmDrawPan = 64,
    kMmScrub = 128,
    kMmZoom = 512,
    kMmUniversal = 2054,
    kMmCut = 4096,
    kMmPitch = 0x2000,
    kMmPitch2 = 0x4000,
};

struct ViewInputState {
    int32_t vi_LeftDown;
    int32_t vi_CrossWindowDrag;
    int32_t vi_SwallowNextPress;
    uint32_t vi_ShiftSeen;        // MK_SHIFT of every move since the last reset
    int32_t vi_KHeld;
    int32_t vi_ModeSaved;         // a temporary mode switch by the period or minus key runs
    int32_t vi_SavedMouseMode;
    int32_t vi_RestoreAtRelease;  // restore the saved mode at the next button release
    int32_t vi_MarkerByClick;     // read by the Delete Marker command
    int32_t vi_ZoomToolTook;      // the zoom tool took the last press
    uint32_t vi_LastWheelStep;    // ms of the last default wheel step
    ProjektInfo* vi_LastPrepared; // last virtual project prepared for MIDI on focus
    int32_t vi_PressPopup;        // the right press showed a popup: its release is the menu's
};
extern ViewInputState ViewInput;

// Settings the application fills from the settings file (built-in values here).
struct ViewInputSettingsRecord {
    int32_t vis_WheelAction[8] = {1, 4, 2, 5, 1, 1, 1, 1};  // [Factors] MouseWheelAction%d
    int32_t vis_MouseModeOld = 0;                           // [Special] MouseModeOld
    int32_t vis_MouseMode = kMmRanges;                      // [Special] MouseMode
    uint32_t vis_DebugBits = 0;                             // run-time debug word
};
extern ViewInputSettingsRecord ViewInputSettings;

// Kinds of the popup of a right release.
enum : int32_t { kPopupTrackType = 1, kPopupVideo = 2, kPopupProject = 3, kPopupObject = 4, kPopupTrack = 5 };

// The track view's input messages. Returns 1 when the message was one of them (its result
// in *result), 0 to let the view handle it.
int32_t TrackViewInputMessage(CKor4View* view, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// The project's mouse mode.
int32_t EffectiveMouseMode(ProjektInfo* pi);

// 1 when the key was taken. flags: the high word of the key message's LPARAM (0x4000: the
// key was already down).
int32_t DoKeyDown(ProjektInfo* pi, UINT key, UINT repeat, UINT flags, HWND window);
int32_t DoKeyUp(ProjektInfo* pi, UINT key, UINT repeat, UINT flags, HWND window);

// The wheel: one step forward (delta > 0) or back by the action of the held modifiers
// (Shift 1, Ctrl 2, Alt 4).
void WheelStep(ProjektInfo* pi, int32_t modifiers, int32_t forward);

// Scrubbing: kinds 1 mouse (pane from the press), 2 key, 3 from the range start.
int32_t IsScrubbing();
void SetScrubbing(int32_t on);
// Range marks are not drawn while scrubbing, except while the play cursor's redraw asks for them
// (the scrub flag itself stays as the playback thread reads it).
int32_t RangeMarksHidden();
void ShowRangeMarksWhileScrubbing(int32_t on);
void StartScrub(ProjektInfo* pi, int32_t kind, int32_t pane);
// The press that starts the next mouse scrub (x along the timeline; the press lay inside the
// marked range, which the scrub then keeps).
void NoteScrubPress(int32_t x, int32_t insideRange);
// While scrubbing: the pointer moved along the timeline; the playback thread's laws follow it.
void NoteScrubMouse(ProjektInfo* pi, int32_t x);
// While scrubbing: the scrub pane scrolled or zoomed.
void PublishScrubView(ProjektInfo* pi);
// When playback stops.
void StopScrub(ProjektInfo* pi);

// Fills the engine's scrub seam with this input code's scrub flag where it is empty.
void InstallViewInput();

// The main frame's 30 ms timer: automatic scrolling and the scroll-bar repeat.
void ViewInputTimerTick(uint32_t now);
