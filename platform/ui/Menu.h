#pragma once
// Popup menus from the registered menus (ui/Resources.h). For the ui thread.
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

#include <string>

namespace ui {

// The command-update object: before a menu shows, the owner's OnCmdMsg gets one per
// command item with code kCommandUpdate and this as extra. It starts with the item's
// registered state; what the handler sets is what the menu shows. The menu bar and the
// tool bars of a frame (ui/Frame.h) use the same object.
class CmdUI {
public:
    virtual ~CmdUI() = default;
    virtual void Enable(bool on = true) { enabled = on; }
    virtual void SetCheck(int check = 1) { checked = check != 0; }
    virtual void SetText(const char* t) { text = t ? t : ""; }
    // A check drawn as a dot (one of a group).
    virtual void SetRadio(bool on = true) {
        checked = on;
        radio = true;
    }

    UINT id = 0;
    bool enabled = true;
    bool checked = false;
    bool radio = false;
    std::string text;
    // Set by FrameWindow::UpdateCommand when some handler took the request.
    bool handled = false;
};

// The update object of a registered command item, in the item's registered state.
inline CmdUI CmdUIFor(const MenuItem& item) {
    CmdUI ui;
    ui.id = item.id;
    ui.enabled = !(item.flags & (MF_GRAYED | MF_DISABLED));
    ui.checked = (item.flags & MF_CHECKED) != 0;
    ui.text = item.text;
    return ui;
}

// TrackPopupMenu flags.
constexpr UINT TPM_LEFTALIGN = 0x0000;
constexpr UINT TPM_RIGHTBUTTON = 0x0002;
constexpr UINT TPM_NONOTIFY = 0x0080;
constexpr UINT TPM_RETURNCMD = 0x0100;

// Shows the menu at (x, y) in screen coordinates and waits for the choice. Returns the
// chosen command id, 0 when nothing was chosen (or the menu is unknown). Without
// TPM_RETURNCMD the owner also gets WM_COMMAND (LOWORD(wParam) the id, HIWORD 0,
// lParam 0) before the call returns.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
int TrackPopupMenu(const char* name, UINT flags, int x, int y, HWND owner);

// A menu bar on a window that is no frame (a dialog, a form): the registered menu's items, each
// sending WM_COMMAND (LOWORD the id, HIWORD 0) to the window; shown in their registered state.
// Null removes it. The client area shrinks by the bar's height. The menu-bar test hooks
// (TestDialog.h) find it too.
bool SetWindowMenu(HWND hwnd, HMENU menu);
HMENU GetWindowMenu(HWND hwnd);

}  // namespace ui
