#pragma once
// The top-level windows whose client area is one skinned-control root (the mixer window and
// the transport console): their two window classes, the registry that finds a window's root
// and owner routines, the shared window procedure with its keyboard, paint, wheel, system-menu
// skin list and mouse auto-repeat, the in-place value edit laid over a control, the hint and
// layout-edit texts and the control-properties dialog.
// thread: ui for everything. Not real-time safe.
#include <cstdint>

#include "controls/SkinLayout.h"
#include "platform/ui/Types.h"

struct ProjektInfo;

namespace mixer {

struct SctrlControl;

// Root style: the window has a caption.
constexpr uint32_t kSctrlRootCaption = 0x1;

constexpr int32_t kSkinWindowMixer = 1;
constexpr int32_t kSkinWindowConsole = 2;

struct SkinWindowEntry;
using SkinWindowRoutine = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct SkinWindowEntry {
    SctrlControl* root = nullptr;
    HWND window = nullptr;
    int32_t kind = 0;
    uint32_t flags = 0;
    // Button repeat (timer 530): first delay and repeat interval, ms.
    int32_t intervals[2] = {400, 100};
    // Names and hints: mixer master and track tables, console transport table.
    const controls::SctrlElement* tables[2] = {nullptr, nullptr};
    SkinWindowRoutine onDestroy = nullptr;
    SkinWindowRoutine onTimer = nullptr;           // timers other than 528-530
    SkinWindowRoutine onMenuCommand = nullptr;     // 0: the command goes on to the main frame
    SkinWindowRoutine onControlCommand = nullptr;  // WM_COMMAND from a child window
    SkinWindowRoutine onKeyDown = nullptr;         // non-zero: the key was used
    SkinWindowRoutine onSize = nullptr;
    int32_t (*saveLayout)(SkinWindowEntry* entry) = nullptr;
    // The entry's last routine: run with the entry after every paint.
    void (*onClose)(SkinWindowEntry* entry) = nullptr;
    char bitmapPath[1024] = {};
};

// ---- Classes and windows --------------------------------------------------------------
extern const char kMixerWindowClass[];      // "New Style Mixer Window Class"
extern const char kMixerWindowClassZoom[];  // "... Zoom": redraws on size changes
int32_t RegisterMixerWindowClass(int32_t zoom);
void RegisterMixerEditClass();
// The top-level window of a root, owned by the main frame; none on failure.
HWND CreateSkinnedWindow(SctrlControl* root, int32_t zoom, int32_t noSystemMenu, const char* title);

// ---- Registry ---------------------------------------------------------------------------
void SkinWindowRegister(SkinWindowEntry* entry, int32_t kind, SctrlControl* root);
void SkinWindowUnregisterKind(int32_t kind);
SkinWindowEntry* SkinWindowByHandle(HWND window);
SkinWindowEntry* SkinWindowByKind(int32_t kind);
int32_t SkinWindowKind(HWND window);
SctrlControl* SkinRootByWindow(HWND window);

// The mixer root of a virtual project (the registered mixer's root while it shows that
// project), else none.
SctrlControl* GetVipMixerRoot(ProjektInfo* pi);
// Sections 700 head, 701 tracks, 702 master, 703 tail, 705 surround of a root whose project
// source is its own project; none for other ids.
SctrlControl* GetMixerGroup(SctrlControl* root, int32_t groupId);

// ---- In-place value edit ----------------------------------------------------------------
void SctrlBeginEdit(SctrlControl* c);
void SctrlEndEdit(SctrlControl* c, int32_t commit);
HWND SctrlEditWindow(SctrlControl* root);
// The application's key translation while an edit of a caption-less window is open.
void EnableAcceleratorKeys(int32_t on);
int32_t AcceleratorKeysEnabled();

// ---- Texts and the properties dialog ------------------------------------------------------
// The hint of the control (the root's hover when none) from the entry's first table into
// text (at least 400 bytes) and, when given, the window's text. 1 when a text was found.
int32_t MixerHintText(HWND window, SkinWindowEntry* entry, SctrlControl** control, char* text = nullptr);
// The console's and the mixer's own hints; none: nothing is shown.
using SkinHintRoutine = int32_t (*)(int32_t x, int32_t y, HWND hintWindow, SctrlControl* control);
void SetSkinHintRoutine(int32_t kind, SkinHintRoutine routine);
int32_t SkinWindowHint(int32_t x, int32_t y, HWND hintWindow, int32_t kind, SctrlControl* control);
void LayoutEditStatus(SctrlControl* c, SkinWindowEntry* entry);
constexpr int32_t kSctrlPropertiesDialog = 2125;
constexpr int32_t kSctrlPropertiesPicture = 650;
constexpr int32_t kSctrlPropertiesName = 629;
// Runs the properties dialog of a control modally; its result (-1 when it cannot open).
int32_t ShowControlProperties(SctrlControl* c);

// ---- The shared window procedure ---------------------------------------------------------
LRESULT SctrlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Mouse auto-repeat, shared by the window procedure and the mouse tracker.
constexpr UINT kRepeatStepDown = 0x210;
constexpr UINT kRepeatStepUp = 0x211;
constexpr UINT kRepeatButton = 0x212;
constexpr UINT kRepeatTimerStepDown = 528;
constexpr UINT kRepeatTimerStepUp = 529;
constexpr UINT kRepeatTimerButton = 530;
struct SctrlRepeat {
    SctrlControl* control = nullptr;  // none: no repeat
    uintptr_t timer = 0;
    uint32_t interval = 0;            // the running timer's period
    UINT message = 0;                 // asked for by the tracker: 0x210-0x212
    int32_t count = 0;
    POINT point{0, 0};                // unzoomed
};
extern SctrlRepeat RepeatState;
// The edited visual-group mask of layout-edit mode (bit 31 and bits 0-8).
extern uint32_t LayoutEditMask;

// The clock of the double-click synthesis (ms); tests step it.
using SctrlClockFn = uint32_t (*)();
void SetSctrlClock(SctrlClockFn clock);

// 1 when the caption strip of rect (15 pixels from the top, up to 20 pixels before the right
// edge) lies on the screen area: the virtual screen, its right and bottom edges taken from
// the work area where they meet the primary screen's.
int32_t CheckWindowOnScreen(const RECT* rect);

// ---- Skin resources and the projects shown -------------------------------------------------
void MixerDefaultLayoutMetrics();
void MixerInitSkin(const char* bitmapFolder, int32_t full);
void MixerFreeSkin(int32_t full);
// The bitmap folder MixerInitSkin used (trailing '/').
const char* MixerBitmapFolder();
// At most 128 characters in a warning box without owner.
void ShowWarningBox(const char* format, ...);
ProjektInfo* GetMixerProject();
// Only a virtual project or none is taken.
void SetMixerProject(ProjektInfo* pi);

}  // namespace mixer
