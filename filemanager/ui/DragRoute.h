#pragma once
// The messages of a drag a file manager view started with the mouse captured: each move shows
// the folder under the pointer, the starting button's release drops, Escape cancels, a capture
// lost elsewhere forgets the drag. thread: ui.
#include <functional>

#include "platform/ui/Types.h"
#include "platform/ui/Window.h"

namespace fmui {

struct DragRoute {
    std::function<void(POINT screen)> hover;
    std::function<void(bool drop, POINT client)> end;
    std::function<void()> lost;
};

// True when the message was the drag's and is answered 0; a lost capture is seen and passed on.
inline bool RouteDragMessage(HWND self, bool right, UINT message, WPARAM wParam, LPARAM lParam, const DragRoute& r) {
    const POINT at{int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam))};
    switch (message) {
    case WM_MOUSEMOVE: {
        POINT screen = at;
        ui::ClientToScreen(self, &screen);
        r.hover(screen);
        return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if ((message == WM_RBUTTONUP) != right) return false;
        r.end(true, at);
        return true;
    case WM_KEYDOWN:
        if (wParam != VK_ESCAPE) return false;
        r.end(false, POINT{0, 0});
        return true;
    case WM_CAPTURECHANGED:
        if (HWND(lParam) != self) r.lost();
        return false;
    default:
        return false;
    }
}

}  // namespace fmui
