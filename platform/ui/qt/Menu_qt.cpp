// Popup menus over the toolkit's menus.
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/TestDialog.h"
#include "platform/ui/qt/Window_qt.h"

#include <QAction>
#include <QMenu>

namespace ui {

namespace {

// Applies to one popup: TrackPopupMenu clears it as soon as it has looked the item up.
UINT g_testChoice = 0;  // 0 = show the menu for real

// Recurses into submenus. For a command the owner is asked first, through OnCmdMsg, so the action
// is built from the text, enabled and checked state left in ui.
void Fill(QMenu* menu, const std::vector<MenuItem>& items, Window* owner) {
    for (const MenuItem& it : items) {
        if (it.flags & MF_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        // The flag alone is enough, so a popup without items still appears as an empty submenu.
        if (!it.items.empty() || (it.flags & MF_POPUP)) {
            Fill(qt::AddPopupMenu(menu, it), it.items, owner);
            continue;
        }
        CmdUI ui = CmdUIFor(it);
        if (owner) owner->OnCmdMsg(it.id, kCommandUpdate, &ui);
        qt::AddCommandAction(menu, it.id, ui);
    }
}

// Searches depth first and skips disabled submenus, which a user could not open. A disabled action
// can still be returned, so the caller checks isEnabled.
QAction* FindAction(QMenu* menu, UINT id) {
    for (QAction* a : menu->actions()) {
        if (QMenu* sub = a->menu()) {
            if (!sub->isEnabled()) continue;
            if (QAction* found = FindAction(sub, id)) return found;
        } else if (!a->isSeparator() && a->data().toUInt() == id) {
            return a;
        }
    }
    return nullptr;
}

}  // namespace

namespace qt {

QMenu* AddPopupMenu(QMenu* menu, const MenuItem& item) {
    QMenu* sub = menu->addMenu(QString::fromUtf8(item.text.c_str()));
    sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
    return sub;
}

QAction* AddCommandAction(QMenu* menu, UINT id, const CmdUI& ui) {
    QAction* a = menu->addAction(QString::fromUtf8(ui.text.c_str()));
    // The id travels in the action's data; TrackPopupMenu and FindAction read it back from there.
    a->setData(id);
    a->setEnabled(ui.enabled);
    if (ui.checked) {
        a->setCheckable(true);
        a->setChecked(true);
    }
    return a;
}

}  // namespace qt

// Returns the chosen id, or 0 if nothing was chosen, the menu is unknown or the thread is wrong.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    const std::vector<MenuItem>* items = GetMenuItems(menu);
    if (!items || !qt::OnUiThread()) return 0;
    QMenu qm;
    Fill(&qm, *items, FromHandle(owner));
    UINT id = 0;
    if (g_testChoice) {
        QAction* a = FindAction(&qm, g_testChoice);
        g_testChoice = 0;
        if (a && a->isEnabled()) id = a->data().toUInt();
    } else {
        QAction* a = qm.exec(QPoint(x, y));
        if (a) id = a->data().toUInt();
    }
    // The owner may have been destroyed while the menu was open, hence the check. The id is
    // returned whether or not WM_COMMAND was sent.
    if (id && !(flags & TPM_RETURNCMD) && IsWindow(owner))
        SendMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return int(id);
}

int TrackPopupMenu(const char* name, UINT flags, int x, int y, HWND owner) {
    return TrackPopupMenu(LoadMenu(name), flags, x, y, owner);
}

void test::ChooseNextPopupItem(UINT id) { g_testChoice = id; }

}  // namespace ui
