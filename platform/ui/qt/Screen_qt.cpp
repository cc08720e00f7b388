/*
 * Answers the rectangle of the primary screen, of the desktop over all screens, and of the part of
 * the primary screen left free for windows. Each call returns false and leaves the caller's
 * rectangle alone when it is null or no application object or screen exists.
 */
#include "platform/ui/Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace ui {

bool GetDesktopRect(RECT* rect) {
    if (!rect || !qGuiApp) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    // Right and bottom lie one past the last pixel, so they are built from the size:
    // QRect::right() of a screen 1920 wide at 0 is 1919, the result here 1920.
    const QRect g = screen->geometry();
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

bool GetVirtualScreenRect(RECT* rect) {
    if (!rect || !qGuiApp) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect g = screen->virtualGeometry();
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

bool GetWorkAreaRect(RECT* rect) {
    if (!rect || !qGuiApp) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect g = screen->availableGeometry();
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

}  // namespace ui
