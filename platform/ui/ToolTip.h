#pragma once
// Tool tips of windows, apart from Window.h so that its many includers do not pull in <string>.
// thread: ui.
#include "platform/ui/Types.h"

#include <string>

namespace ui {

// The text shown while the mouse rests on the window (empty or null: none); the text it has.
bool SetWindowToolTip(HWND hwnd, const char* text);
std::string GetWindowToolTip(HWND hwnd);

}  // namespace ui
