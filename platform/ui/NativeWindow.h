#pragma once
// Windows that foreign code draws into, such as a plug-in's editor.
#include <cstdint>

#include "platform/ui/Types.h"

namespace ui {

// The display's own id of the window (an X11 window id); the window becomes a native one.
// 0 when the display has no such windows (the offscreen display of the tests).
uintptr_t NativeWindowId(HWND hwnd);

}  // namespace ui
