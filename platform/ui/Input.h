#pragma once
// Keyboard and mouse state, mouse capture and cursor shapes.
//
// Input arrives as messages: WM_KEYDOWN / WM_KEYUP (WM_SYSKEYDOWN / WM_SYSKEYUP with Alt
// or F10) with the virtual-key code in WPARAM and in LPARAM the repeat count (bits 0-15),
// the scan code (16-23), the extended bit (24), Alt (29), the previous state (30) and
// the transition (31); WM_CHAR / WM_SYSCHAR after the key-down with the character.
// Mouse messages carry MK_* in WPARAM and client coordinates in LPARAM; the wheel
// message goes to the focus window (else the one under the mouse) with the MK_* flags
// in the low and the signed delta (120 per notch) in the high word of WPARAM and screen
// coordinates in LPARAM. Double clicks arrive as WM_xBUTTONDBLCLK for CS_DBLCLKS classes,
// as a second button-down for others. WM_SETCURSOR precedes mouse moves and button
// downs outside capture.
#include "platform/ui/Types.h"
#include "platform/ui/Window.h"

#include <cstdint>

namespace ui {

// thread: any. High bit (0x8000, negative value) = down, low bit = toggled (Caps Lock,
// Num Lock; for other keys it flips with every press). As the messages handled so far
// saw the keyboard.
int16_t GetKeyState(int vk);
// thread: any. The state now: modifiers and mouse buttons as the toolkit knows them
// (ui thread), other keys as the last input event left them. High bit = down.
int16_t GetAsyncKeyState(int vk);
// thread: any, lock-free. True when the key went down (in one of the program's windows) since
// the last call for it; the press is forgotten by the call. A press shorter than the
// caller's polling period is not lost this way.
bool TakeKeyPress(int vk);

// The window that gets every mouse message while the mouse is captured; it receives
// WM_CAPTURECHANGED (LPARAM: the new capture window) when it loses the capture.
// Returns the previous capture window.
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();

// Standard cursor ids.
constexpr int IDC_ARROW = 32512;
constexpr int IDC_IBEAM = 32513;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;
constexpr int IDC_UPARROW = 32516;
constexpr int IDC_SIZENWSE = 32642;
constexpr int IDC_SIZENESW = 32643;
constexpr int IDC_SIZEWE = 32644;
constexpr int IDC_SIZENS = 32645;
constexpr int IDC_SIZEALL = 32646;
constexpr int IDC_NO = 32648;
constexpr int IDC_HAND = 32649;
constexpr int IDC_APPSTARTING = 32650;

struct CursorRecord {
    int32_t id;     // IDC_* of a standard cursor
    void* backend;  // reserved for cursors made from images
};

// module null: the standard cursors (null for an unknown id). Cursors from a module's
// resources are not provided here.
HCURSOR LoadCursor(const void* module, int id);
// Shows the shape over the window under the mouse (or the capture window) until the
// next WM_SETCURSOR decides again. Returns the previous shape; null hides the cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
bool SetClassCursor(HWND hwnd, HCURSOR cursor);  // what WM_SETCURSOR's default sets

// The longest time between two presses of a double click, ms.
uint32_t GetDoubleClickTime();

// The short warning sound of a refused input.
void MessageBeep();

// Screen coordinates. SetCursorPos fails where the display does not allow moving the
// pointer.
bool GetCursorPos(POINT* point);
bool SetCursorPos(int x, int y);

}  // namespace ui
