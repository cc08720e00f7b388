#pragma once
// Mouse, wheel, focus and key input of the track view: the view-level part of each message
// (capture, click timing, orientation, the project under the mouse, popups, focus
// bookkeeping, key shortcuts, scrubbing); the editing itself goes to the mouse editing
// through ViewInputCalls. DoKeyDown also serves other windows, so the same keys work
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

// Seams to the mouse editing and subsystems built later; null entries give the answer beside.
struct ViewInputHooks {
    // The mouse editing (none: a press on a scroll bar works the bar; a press in a pane sets
    // the cursor and a drag marks a range).
    void (*OnTrackViewButtonDown)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    void (*OnTrackViewMouseMove)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t shiftSeen, uint32_t flags,
                                 int32_t timedOut, int32_t moved) = nullptr;
    void (*OnTrackViewButtonUp)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    void (*OnTrackViewDoubleClick)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    void (*OnTrackViewRightButtonDown)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    void (*EndObjectDrag)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    void (*EndTrackDrag)(ProjektInfo* pi) = nullptr;
    void (*ClearDragState)() = nullptr;
    // Zoom tool and object tool (none: 0, not taken).
    int32_t (*ZoomToolPress)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags, int32_t dbl) = nullptr;
    int32_t (*ObjectToolDoubleClick)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    int32_t (*CycleTrackDeviceAtPoint)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    // The effective mouse mode of a project and its change (none: ViewInputSettings).
    int32_t (*GetMouseMode)(ProjektInfo* pi) = nullptr;
    void (*SetMouseMode)(ProjektInfo* pi, int32_t mode) = nullptr;
    // Help mode (none: off), tooltip, in-place edits (none: nothing).
    int32_t (*IsHelpMode)() = nullptr;
    void (*HideToolTip)(ProjektInfo* pi) = nullptr;
    void (*RelayToolTip)(ProjektInfo* pi, UINT message, WPARAM wParam, LPARAM lParam) = nullptr;
    void (*CloseInPlaceEdits)(ProjektInfo* pi, HWND newFocus) = nullptr;
    // Drags between windows: the project whose drag runs in another window, the project and
    // client point under the cursor (none: none); a running range drag-and-drop.
    ProjektInfo* (*DragSourceProjekt)() = nullptr;
    ProjektInfo* (*ProjektUnderCursor)(POINT* clientPoint) = nullptr;
    int32_t (*RangeDragDropRunning)() = nullptr;
    void (*DragRangeOver)(int32_t x, int32_t y) = nullptr;
    // Right-button items of the track headers, rulers, buttons and time displays; 1 when
    // one took the press or release (none: 0).
    int32_t (*RightPressHeaderItems)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    int32_t (*RightReleaseHeaderItems)(ProjektInfo* pi, int32_t x, int32_t y, uint32_t flags) = nullptr;
    // The popups: the general one, a scroll bar's, and the release popups by the kind below.
    void (*ShowGeneralPopup)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    void (*ShowScrollBarPopup)(ProjektInfo* pi, int32_t bar, int32_t x, int32_t y) = nullptr;
    void (*ShowReleasePopup)(ProjektInfo* pi, int32_t kind, int32_t track, int32_t x, int32_t y) = nullptr;
    // The track under a point (none: -1) and its header column (none: 0).
    int32_t (*FindTrackAt)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    int32_t (*IsTrackHeaderAt)(ProjektInfo* pi, int32_t x, int32_t y) = nullptr;
    int32_t (*HasSelectedObject)(ProjektInfo* pi) = nullptr;
    void (*SetCurrentTrack)(ProjektInfo* pi, int32_t track, int32_t statusText) = nullptr;
    // Focus and activation steps (none: nothing; the armed operations: 0, nothing armed).
    void (*ActivateProjekt)(ProjektInfo* pi) = nullptr;
    int32_t (*FocusBlocked)() = nullptr;
    void (*SetCurrentWaveProject)(ProjektInfo* pi) = nullptr;
    void (*SetPlayProject)(ProjektInfo* pi) = nullptr;
    void (*ProjectFocused)(ProjektInfo* pi, int32_t changed, HWND view) = nullptr;
    int32_t (*RunArmedFocusOperation)(ProjektInfo* pi, HWND view) = nullptr;
    // Keys: MMC transport, the analyzer, the play toggle's release flag.
    int32_t (*MmcTransportActive)() = nullptr;
    int32_t (*ExternalTransportRunning)() = nullptr;
    void (*SendMmcPlay)() = nullptr;
    void (*SendMmcStop)() = nullptr;
    void (*ForwardKeyToAnalyzer)(UINT key, UINT repeat, UINT flags) = nullptr;
    void (*PlayToggleKeyReleased)() = nullptr;
    // Scrubbing: effects bypass, recording (none: nothing, 0).
    void (*BypassAllEffects)(ProjektInfo* pi) = nullptr;
    void (*RestoreAllEffects)(ProjektInfo* pi) = nullptr;
    int32_t (*StartRecord)(ProjektInfo* pi) = nullptr;
    // The repair check of a virtual project after a mouse edit (flags as CheckVipConsistency;
    // none: nothing).
    void (*CheckVipConsistency)(ProjektInfo* pi, int32_t flags) = nullptr;
};
extern ViewInputHooks ViewInputCalls;

// Kinds of the popup of a right release (ViewInputCalls.ShowReleasePopup).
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
void StartScrub(ProjektInfo* pi, int32_t kind, int32_t pane);
// When playback stops.
void StopScrub(ProjektInfo* pi);

// Fills the seams of the view's foundations and of the engine that this input code answers
// (centring the pane, snap steps of range borders, the range drag, the scrub flag) where
// they are empty.
void InstallViewInput();

// The main frame's 30 ms timer: automatic scrolling and the scroll-bar repeat.
void ViewInputTimerTick(uint32_t now);
