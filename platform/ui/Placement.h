#pragma once
// The placement of a top-level window: its normal rectangle, the positions it takes
// minimised and maximised, and its show state. For the ui thread.
#include "platform/ui/Types.h"

namespace ui {

struct WINDOWPLACEMENT {
    int showCmd;            // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;  // as MoveWindow takes them: screen coordinates, a child's in its parent's client area
};

// false for a stale handle or another thread.
bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
// Moves the window to its normal rectangle, then shows it with showCmd when it is visible
// or showCmd asks for it to be shown.
bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

}  // namespace ui
