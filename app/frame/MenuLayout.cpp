// Menu layouts: pruning, the build's hidden commands, the stored layouts and menu paths.
#include "app/frame/MenuLayout.h"

#include <algorithm>
#include <unordered_set>

#include "app/frame/MainFrame.h"
#include "app/frame/ShortcutFiles.h"
#include "app/frame/Shortcuts.h"
#include "controls/services/WorkspaceService.h"

namespace {

// Keeps the ids of the menu commands the user hid and applies them to menu trees. SetMenuLayout is
// the way in: it fills both the ordered list, which WriteMenuLayoutFile writes out, and the set
// that IsMenuCommandShown asks. Setting a layout changes no menu by itself; RefreshMainMenus must
// follow, which registers full menus, prunes copies of them and registers those under the same
// names. Path lookups walk whatever menu tree the caller passes in.
std::vector<uint32_t>& Layout() {
    static std::vector<uint32_t> ids;
    return ids;
}
std::unordered_set<uint32_t>& LayoutSet() {
    static std::unordered_set<uint32_t> set;
    return set;
}

bool IsSeparator(const ui::MenuItem& m) { return (m.flags & ui::MF_SEPARATOR) && m.items.empty(); }
bool IsSubMenu(const ui::MenuItem& m) { return !m.items.empty() || (m.flags & ui::MF_POPUP); }

// Depth first, and one item per call: a second item with the same id stays. A sub-menu's own id is
// not compared, so a heading cannot be taken for a command.
bool RemoveFirst(std::vector<ui::MenuItem>* items, UINT id) {
    for (auto it = items->begin(); it != items->end(); ++it) {
        if (!IsSubMenu(*it) && it->id == id) {
            items->erase(it);
            return true;
        }
        if (RemoveFirst(&it->items, id)) return true;
    }
    return false;
}

// On success path holds the chain from the bar's item down to the match; each failed branch pops
// its own entry, so a miss leaves path as it came.
bool FindPath(const std::vector<ui::MenuItem>& items, UINT id, int level, std::vector<const ui::MenuItem*>* path) {
    for (const ui::MenuItem& m : items) {
        path->push_back(&m);
        if (!IsSubMenu(m) && m.id == id) return true;
        if (IsSubMenu(m) && level < 4 && FindPath(m.items, id, level + 1, path)) return true;
        path->pop_back();
    }
    return false;
}

}  // namespace

const std::vector<UINT>& BuildHiddenCommands() {
    static const std::vector<UINT> ids = {39630, 33984, 33681, 19401, 33563, 33564,
                                          33644, 33682, 33705, 33929, 33685, 33985};
    return ids;
}

bool IsHiddenInBuild(UINT id) {
    const std::vector<UINT>& ids = BuildHiddenCommands();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

const std::vector<uint32_t>& MenuLayout() { return Layout(); }

void SetMenuLayout(std::vector<uint32_t> ids) {
    // The editor's command stays reachable whatever a stored layout says.
    ids.erase(std::remove(ids.begin(), ids.end(), uint32_t(kCmdEditShortcuts)), ids.end());
    Layout() = std::move(ids);
    // Built from Layout() because ids has been moved from by now.
    LayoutSet() = std::unordered_set<uint32_t>(Layout().begin(), Layout().end());
}

int32_t IsMenuCommandShown(UINT id) { return id > 0 && LayoutSet().count(id) ? 0 : 1; }

bool PruneMenu(std::vector<ui::MenuItem>* items) {
    bool removed = false;
    for (size_t i = 0; i < items->size();) {
        ui::MenuItem& m = (*items)[i];
        // The comma runs the pruning of the sub-menu first and then tests whether anything is left
        // in it.
        const bool gone = IsSubMenu(m) ? (PruneMenu(&m.items), m.items.empty())
                                       : !IsSeparator(m) && !IsMenuCommandShown(m.id);
        if (gone) {
            items->erase(items->begin() + long(i));
            removed = true;
        } else {
            ++i;
        }
    }
    // Separators are tidied per level: a removal deeper down that leaves its sub-menu filled does
    // not count here.
    if (!removed) return false;
    for (size_t i = 0; i < items->size();) {
        const bool last = i + 1 == items->size();
        // With B hidden, "A | B | C" becomes "A | | C"; the first separator goes because another
        // follows, the second stays.
        if (IsSeparator((*items)[i]) && (i == 0 || last || IsSeparator((*items)[i + 1])))
            items->erase(items->begin() + long(i));
        else
            ++i;
    }
    return true;
}

void RemoveHiddenMenuItems(std::vector<ui::MenuItem>* items) {
    if (!items) return;
    for (UINT id : BuildHiddenCommands()) RemoveFirst(items, id);
    if (!Layout().empty()) PruneMenu(items);
}

void RefreshMainMenus() {
    // Starting from full menus lets commands hidden by an earlier layout come back.
    RegisterMainMenus();
    for (const char* name : {"MAINFRAME", "PROJECT"}) {
        const std::vector<ui::MenuItem>* items = ui::GetMenuItems(ui::LoadMenu(name));
        if (!items) continue;
        std::vector<ui::MenuItem> copy = *items;
        RemoveHiddenMenuItems(&copy);
        RelabelMenu(&copy, FrameShortcutTable());
        ui::RegisterMenu(name, copy);
    }
    if (CMainFrame* f = GetKorMainFrame()) f->DrawMenuBar();
}

int32_t MenuLayoutWorkspace(int32_t workspace) {
    return workspace != 0 ? workspace : svc::workspaces::GetCurrentWorkspace();
}

int32_t ReadMenuLayout(const char* file, int32_t workspace) {
    SetMenuLayout(ReadMenuLayoutIds(file, MenuLayoutWorkspace(workspace)));
    return 1;
}

bool WriteMenuLayoutFile(const char* file, int32_t workspace) {
    return WriteMenuLayoutIds(file, MenuLayoutWorkspace(workspace), Layout());
}

std::string MenuItemName(const std::string& text) {
    std::string name = text.substr(0, text.find('\t'));
    // "&Undo\tCtrl+Z" gives "Undo"; of a doubled "&&" one sign remains.
    if (const size_t amp = name.find('&'); amp != std::string::npos) name.erase(amp, 1);
    return name;
}

bool GetCommandMenuPath(std::string* text, UINT id, bool withoutParents, const std::vector<ui::MenuItem>& bar) {
    std::vector<const ui::MenuItem*> path;
    if (text) text->clear();
    if (!id || !FindPath(bar, id, 1, &path)) return false;
    // A null text turns the call into a plain test for the id's presence.
    if (!text) return true;
    if (withoutParents) {
        *text = MenuItemName(path.back()->text);
        return true;
    }
    for (const ui::MenuItem* m : path) {
        if (!text->empty()) *text += " -> ";
        *text += MenuItemName(m->text);
    }
    return true;
}

std::vector<ui::MenuItem> FreshProjectMenu() {
    RegisterMainMenus();
    const std::vector<ui::MenuItem>* items = ui::GetMenuItems(ui::LoadMenu("PROJECT"));
    std::vector<ui::MenuItem> copy = items ? *items : std::vector<ui::MenuItem>{};
    // Puts the pruned menus back, since the registration above replaced them; the copy has to be
    // taken before this.
    RefreshMainMenus();
    return copy;
}
