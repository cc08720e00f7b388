/*
 * Reads a window's position and show state into a WINDOWPLACEMENT and applies such a record again,
 * keeping a child's rectangle in its parent's client coordinates both ways.
 */
#include "platform/ui/Placement.h"

#include "platform/ui/Window.h"
#include "platform/ui/qt/Window_qt.h"

namespace ui {

bool GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* p) {
    if (!p || !IsWindow(hwnd)) return false;
    QWidget* w = qt::WidgetOf(hwnd);
    if (!w) return false;
    RECT r{0, 0, 0, 0};
    if (!GetWindowRect(hwnd, &r)) return false;
    p->showCmd = w->isMinimized() ? SW_SHOWMINIMIZED : w->isMaximized() ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    if (w->isWindow() && (w->isMinimized() || w->isMaximized())) {
        const QRect n = w->normalGeometry();
        // A minimized or maximized window should report the place it returns to; if the toolkit
        // has no valid one, the current rectangle stays.
        if (n.isValid()) r = RECT{n.x(), n.y(), n.x() + n.width(), n.y() + n.height()};
    }
    // A child is placed in its parent's client area, as MoveWindow takes it back.
    if (!w->isWindow()) {
        if (HWND parent = GetParent(hwnd)) {
            POINT a{r.left, r.top}, b{r.right, r.bottom};
            ScreenToClient(parent, &a);
            ScreenToClient(parent, &b);
            r = RECT{a.x, a.y, b.x, b.y};
        }
    }
    p->rcNormalPosition = r;
    p->ptMinPosition = POINT{-1, -1};
    p->ptMaxPosition = POINT{-1, -1};
    return true;
}

bool SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* p) {
    if (!p || !IsWindow(hwnd)) return false;
    const RECT& r = p->rcNormalPosition;
    if (!MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, true)) return false;
    // Moving can run handlers that destroy the window, so it is checked again before and after
    // showing. A hidden window stays untouched if SW_HIDE is asked for.
    if (IsWindow(hwnd) && (IsWindowVisible(hwnd) || p->showCmd != SW_HIDE)) ShowWindow(hwnd, p->showCmd);
    return IsWindow(hwnd);
}

}  // namespace ui
