#pragma once
// The desktop: the area of the primary screen, for placing popups and centring dialogs.
// For the ui thread.
#include "platform/ui/Types.h"

namespace ui {

// Screen coordinates of the primary screen; false when there is no screen.
bool GetDesktopRect(RECT* rect);
// Screen coordinates of all screens together.
bool GetVirtualScreenRect(RECT* rect);
// The primary screen less the panels and docks of the desktop.
bool GetWorkAreaRect(RECT* rect);

}  // namespace ui
