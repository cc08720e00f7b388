#pragma once
// Synthetic input for tests: builds the toolkit's own input events and delivers them to
// the window, so they take the same path as real input (translation, capture, key
// state). For the ui thread.
#include "platform/ui/Types.h"

#include <cstdint>
#include <string>

namespace ui::test {

enum MouseAction {
    kMouseMove,
    kLeftDown, kLeftUp, kLeftDouble,
    kRightDown, kRightUp, kRightDouble,
    kMiddleDown, kMiddleUp, kMiddleDouble,
};

// x, y in client coordinates of hwnd; keys: MK_* held during the event (the button of
// a down is added, the one of an up removed).
bool SendMouse(HWND hwnd, MouseAction action, int x, int y, uint32_t keys);
// delta: 120 per notch, positive away from the user; horizontal = tilt wheel.
bool SendWheel(HWND hwnd, int x, int y, int delta, uint32_t keys, bool horizontal = false);
// A key press or release at the focus window (hwnd when there is none). keys: MK_SHIFT,
// MK_CONTROL and kAltKey held; text: the characters the press types (UTF-8, may be null).
constexpr uint32_t kAltKey = 0x10000;
bool SendKey(HWND hwnd, UINT vk, bool down, uint32_t keys = 0, const char* text = nullptr,
             bool autoRepeat = false);
// The same with the key's scan code in the key data (bits 16-23), as a real keyboard gives it.
bool SendKeyWithScanCode(HWND hwnd, UINT vk, uint32_t scanCode, bool down, uint32_t keys = 0,
                         const char* text = nullptr, bool autoRepeat = false);
// A key press offered to what takes keys before any window does, as real input is: the letters
// of the menu bar, of statics and of buttons (Alt+letter). True when one of them took it; the
// window itself hears nothing.
bool SendShortcutKey(HWND hwnd, UINT vk, uint32_t keys, const char* text);
// The title of the menu bar entry whose menu is open or which is highlighted ("" none); close:
// the open menus close after.
std::string ActiveMenuBarTitle(HWND frame, bool close = false);

}  // namespace ui::test
