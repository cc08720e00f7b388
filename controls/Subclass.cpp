/*
 * Takes everything the new window needs (client rectangle, text, styles) from the item first, so
 * the item can be destroyed last.
 */
#include "controls/Subclass.h"

#include <string>

namespace controls {

bool SubclassDlgItem(ui::Window& window, HWND dialog, int32_t id) {
    HWND item = ui::GetDlgItem(dialog, id);
    if (!item) return false;
    if (ui::FromHandle(item) == &window) return true;
    if (window.Handle()) return false;
    RECT client{};
    ui::GetClientRect(item, &client);
    POINT origin{0, 0};
    ui::ClientToScreen(item, &origin);
    // Child positions are relative to the parent's client area, hence the way through screen
    // coordinates.
    ui::ScreenToClient(dialog, &origin);
    const RECT rect{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    std::string text(size_t(ui::GetWindowTextLength(item)) + 1, '\0');
    text.resize(size_t(ui::GetWindowText(item, text.data(), int(text.size()))));
    const uint32_t style = ui::GetWindowStyle(item) | WS_CHILD;
    if (!window.Create(text.c_str(), style, rect, dialog, id, ui::GetWindowExStyle(item))) return false;
    ui::SetWindowBackground(window, ui::GetWindowBackground(dialog));
    // Must come before DestroyWindow, as the item marks the place among its siblings.
    ui::PlaceAboveSibling(window, item);  // below the controls that follow, as the item was
    ui::DestroyWindow(item);
    return true;
}

}  // namespace controls
