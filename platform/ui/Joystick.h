#pragma once
// Joystick input as window messages: a window captures a joystick and receives MM_JOY1MOVE
// and MM_JOY1BUTTONDOWN / MM_JOY1BUTTONUP, polled at the capture's period on the ui thread.
// wParam: the buttons held (JOY_BUTTON1..4), on button messages also the one that changed
// (JOY_BUTTON1CHG..); lParam: x in the low word, y in the high word, 0..65535 (centre 32767).
// Over the Linux joystick device (/dev/input/js<n>); tests put a virtual joystick in its place,
// whose events are decoded and delivered on the same path. For the ui thread.
#include "platform/ui/Types.h"

#include <cstdint>

namespace ui {

constexpr UINT JOYSTICKID1 = 0;
constexpr UINT JOYSTICKID2 = 1;
constexpr UINT MM_JOY1MOVE = 0x3A0;
constexpr UINT MM_JOY1BUTTONDOWN = 0x3B5;
constexpr UINT MM_JOY1BUTTONUP = 0x3B7;
constexpr UINT JOY_BUTTON1 = 0x1, JOY_BUTTON2 = 0x2, JOY_BUTTON3 = 0x4, JOY_BUTTON4 = 0x8;
constexpr UINT JOY_BUTTON1CHG = 0x100, JOY_BUTTON2CHG = 0x200, JOY_BUTTON3CHG = 0x400, JOY_BUTTON4CHG = 0x800;
constexpr UINT JOYERR_NOERROR = 0;
constexpr UINT JOYERR_PARMS = 165;     // no such joystick or no window
constexpr UINT JOYERR_NOCANDO = 166;   // captured by another window
constexpr UINT JOYERR_UNPLUGGED = 167; // no device

// Sends the joystick's messages to hwnd every periodMs (at least 10 ms); with changedOnly the
// move message only when the position changed. Fails while another window holds it.
UINT joySetCapture(HWND hwnd, UINT joystickId, UINT periodMs, bool changedOnly);
UINT joyReleaseCapture(UINT joystickId);
// The window holding the joystick, null none (a destroyed window loses it).
HWND JoystickCaptureWindow(UINT joystickId);

namespace test {
// A virtual joystick in place of device joystickId (on) or the device again (off).
void UseVirtualJoystick(UINT joystickId, bool on);
// The stick's position (0..65535 each) and button n (1..4) as the device would report them.
void VirtualJoystickMove(UINT joystickId, int x, int y);
void VirtualJoystickButton(UINT joystickId, int button, bool down);
// One poll at once, as the capture's timer does it.
void PollJoystick(UINT joystickId);
}  // namespace test

}  // namespace ui
