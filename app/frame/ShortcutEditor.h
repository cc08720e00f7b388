#pragma once
// The shortcut and menu editor ("Edit Keyboard Shortcuts and Menu...", dialog 241): the
// project menu's items with their hidden marks, the shortcuts of the selected command, a
// hot-key field to type a combination into, and the list of every assigned shortcut
// (dialog 1691). Shortcut changes are applied and stored as they are made; the menu layout
// is taken on OK. thread: ui.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"

constexpr int32_t kEditorDialogId = 241;
constexpr int32_t kShortcutListDialogId = 1691;
enum : int32_t {
    kScItemList = 112, kScDescription = 101, kScShortcutList = 448, kScHotKey = 449,
    kScAssign = 3, kScRestoreKeys = 4, kScSaveKeys = 6, kScDelete = 7, kScShowList = 8, kScLoadKeys = 95,
    kScLoadMenu = 9, kScSaveMenu = 10, kScRestoreMenu = 11, kScShowItems = 12, kScHideItems = 13,
    kScModifierSetup = 14, kScWheelSetup = 15,
    kScListText = 101, kScListCopy = 3,
};
// The item list's entry data.
constexpr uint32_t kEntryHidden = 1u << 30, kEntrySubMenu = 1u << 31;

// Command 33311: the editor, modal. Cancel puts back the menu layout it found.
int32_t RunShortcutEditor();
// True while the editor is open (the frame then ignores commands while its key field has
// the focus).
bool IsShortcutEditorOpen();

// The faded colour of a hidden entry: per channel text / 4 + background * 6 / 8.
uint32_t FadedEntryColour(uint32_t text, uint32_t background);

// The editor's item list built from a menu bar: the entries' texts (one tab per level) and
// data (command or count below, depth in bits 16 and 17, kEntrySubMenu, kEntryHidden).
struct EditorEntry {
    std::string text;
    uint32_t data = 0;
    UINT Command() const { return data & kEntrySubMenu ? 0 : data & 0xFFFF; }
    bool IsSubMenu() const { return (data & kEntrySubMenu) != 0; }
    bool Hidden() const { return (data & kEntryHidden) != 0; }
    int32_t Below() const { return IsSubMenu() ? int32_t(data & 0xFFFF) : 0; }
};
class EditorItems {
public:
    void Fill(const std::vector<ui::MenuItem>& bar);
    // The layout's marks, then the sub-menus'.
    void MarkFromLayout();
    void RecomputeSubMenus();
    // A command entry's mark with every entry of the same command; 33311 never hidden.
    void SetMark(size_t index, bool hidden);
    // Show / Hide for each selected entry, then the sub-menus' marks.
    void ShowOrHide(const std::vector<int32_t>& selected, bool hide);
    void Toggle(size_t index);
    void ClearMarks();
    // The hidden command ids in list order, once per place.
    std::vector<uint32_t> CollectLayout() const;
    std::vector<EditorEntry> entries;
};

// The text of the shortcut list dialog for a menu bar and a table.
std::string ShortcutListText(const std::vector<ui::MenuItem>& bar);
