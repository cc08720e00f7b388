#pragma once
// Attaching an owner-drawn control to a control of a dialog template by its id. Window
// tier, ui thread.
#include "platform/ui/Window.h"

#include <cstdint>

namespace controls {

// Creates window in the place of the dialog's item id (same client rectangle, id, style,
// text and enabled state, the dialog's background) and destroys the item. The window's
// own class (GetWindowClass) applies. True when window already is that item. False when
// the item is missing or the window cannot be made (the item then stays).
bool SubclassDlgItem(ui::Window& window, HWND dialog, int32_t id);

}  // namespace controls
