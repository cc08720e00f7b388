#pragma once
// Window timers: WM_TIMER with the timer id in WPARAM, queued like input (filters and
// PreTranslateMessage see it). Ticks missed while the program is busy are not made up;
// a nested loop inside the handler gets the following ticks. For the ui thread.
#include "platform/ui/Types.h"
#include "platform/ui/Window.h"

#include <cstdint>

namespace ui {

// Starts (or restarts with the new period) timer id of hwnd; periods below 10 ms run at
// 10 ms. Returns id (non-zero), 0 on failure (id 0, stale handle, other thread).
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs);
// false when the timer does not run.
bool KillTimer(HWND hwnd, uintptr_t id);

}  // namespace ui
