#pragma once
// The desktop: the area of the primary screen, for placing popups and centring dialogs.
// For the ui thread.
#include "platform/ui/Types.h"

namespace ui {

// Screen coordinates of the primary screen; false when there is no screen.
bool GetDesktopRect(RECT* rect);

}  // namespace ui
