// The shortcut and menu editor and the list of assigned shortcuts.
#include "app/frame/ShortcutEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/frame/MainFrame.h"
#include "app/frame/MenuLayout.h"
#include "app/frame/ShortcutFiles.h"
#include "app/frame/Shortcuts.h"
#include "controls/FileDialogs.h"
#include "core/Paths.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"

namespace {

// Runs the modal editor for keyboard shortcuts and hidden menu commands, and builds the text of
// the shortcut list. The unpruned project menu is flattened into EditorItems, whose entries match
// the lines of the list box one to one; handlers change marks there and Redraw colours the lines.
// The two halves commit differently: shortcut changes are applied and stored as they are made,
// while menu marks reach the layout on OK or through the menu file buttons. RunShortcutEditor
// therefore saves the layout beforehand and puts it back unless the dialog ends with OK.
bool g_open = false;
// A format text with one %s for the section name, shown by LoadMenuFile.
constexpr int32_t kStrNoMenuSection = 1005;
constexpr uint32_t kTextColour = RGB(0, 0, 0), kBackColour = RGB(255, 255, 255);

// One tab per level, the name, and a rule behind a sub-menu with a mnemonic.
std::string EntryText(const ui::MenuItem& m, int32_t depth, bool subMenu) {
    std::string t(size_t(depth), '\t');
    t += MenuItemName(m.text);
    // The raw text is tested here, because MenuItemName has already taken the mnemonic sign out of
    // t.
    if (subMenu && m.text.find('&') != std::string::npos) t += std::string(100, '-');
    return t;
}

// Flattens the menu in reading order, a sub-menu directly before its contents. The data word holds
// the depth from bit 16 up and, in the low 16 bits, the command id or, for a sub-menu, the number
// of entries below it at any depth.
void FillLevel(const std::vector<ui::MenuItem>& items, int32_t depth, std::vector<EditorEntry>* out) {
    for (const ui::MenuItem& m : items) {
        const bool sub = !m.items.empty() || (m.flags & ui::MF_POPUP);
        // Ids from 65536 up would not fit the low 16 bits and would spill into the depth. Skipping
        // a sub-menu here leaves out its contents too.
        if (m.text.empty() || (m.flags & ui::MF_SEPARATOR) || m.id >= 65536 || (!sub && IsHiddenInBuild(m.id))) continue;
        // An index and not a reference, since the recursion appends to the vector and may move its
        // elements.
        const size_t at = out->size();
        out->push_back(EditorEntry{EntryText(m, depth, sub), (uint32_t(depth) << 16) | (sub ? 0 : m.id)});
        if (!sub) continue;
        // Depths run from 0 to 3. The count is written once the contents are in: a sub-menu at
        // index 5 with the vector grown to 9 entries gets 9 - 5 - 1 = 3.
        if (depth < 3) FillLevel(m.items, depth + 1, out);
        (*out)[at].data = kEntrySubMenu | (uint32_t(depth) << 16) | uint32_t((out->size() - at - 1) & 0xFFFF);
    }
}

std::string Expanded(const std::string& text) {
    std::string s;
    for (char c : text) s += c == '\t' ? std::string(4, ' ') : std::string(1, c);
    return s;
}

std::string WithExtension(std::string path, const char* ext) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot counts only behind the last slash: "keys.txt" becomes "keys.ssc", while "dir.v2/keys"
    // keeps its folder name and becomes "dir.v2/keys.ssc".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path + "." + ext;
}

// The file dialog of the editor's Save and Load, in the program's folder; empty on Cancel.
std::string AskFile(int32_t titleId, int32_t filterId, const char* pattern) {
    char folder[kMaxPath];
    char name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", plat::ProgramFolder().c_str());
    std::snprintf(name, sizeof name, "%s", pattern);
    if (controls::RequestFileNameFilter(titleId, folder, name, LoadResString(uint32_t(filterId), "")) != 1) return {};
    // The chosen path is read from the shared buffer and handed back as a string of its own, so
    // later writes to the buffer do not reach the caller.
    return GlobalPathBuffer;
}

void AddItem(ui::DialogTemplate* t, ui::ControlKind kind, int32_t id, const char* text, int16_t x, int16_t y,
             int16_t cx, int16_t cy, uint32_t style = 0) {
    t->items.push_back(ui::DialogItem{kind, id, text, x, y, cx, cy, style | WS_TABSTOP});
}

void ShortcutEditorRegisterTemplates() {
    using K = ui::ControlKind;
    // Each template is registered once; later openings of the editor find it and skip this.
    if (!ui::FindDialogTemplate(kEditorDialogId)) {
        ui::DialogTemplate t = ui::NewDialogTemplate(kEditorDialogId, "Edit Keyboard Shortcuts", 430, 262);
        AddItem(&t, K::kStatic, -1, "Menu items:", 7, 4, 120, 9);
        // Extended selection lets several lines be shown or hidden in one go; Selection() reads
        // them with the multiple-selection messages for that reason.
        AddItem(&t, K::kListBox, kScItemList, "", 7, 14, 236, 196, WS_VSCROLL | LBS_EXTENDEDSEL);
        AddItem(&t, K::kStatic, kScDescription, "", 7, 214, 236, 18);
        AddItem(&t, K::kStatic, -1, "Shortcuts of the marked item:", 250, 4, 172, 9);
        AddItem(&t, K::kListBox, kScShortcutList, "", 250, 14, 172, 48, WS_VSCROLL);
        AddItem(&t, K::kStatic, -1, "New shortcut:", 250, 66, 172, 9);
        AddItem(&t, K::kHotKey, kScHotKey, "", 250, 76, 172, 13);
        AddItem(&t, K::kButton, kScAssign, "&Assign new Shortcut", 250, 93, 84, 14);
        AddItem(&t, K::kButton, kScDelete, "&Delete", 338, 93, 84, 14);
        AddItem(&t, K::kButton, kScRestoreKeys, "Restore default", 250, 110, 84, 14);
        AddItem(&t, K::kButton, kScShowList, "Sho&w Shortcut list...", 338, 110, 84, 14);
        AddItem(&t, K::kButton, kScSaveKeys, "Save...", 250, 127, 84, 14);
        AddItem(&t, K::kButton, kScLoadKeys, "Load...", 338, 127, 84, 14);
        AddItem(&t, K::kStatic, -1, "Do not assign Space, Insert, Esc and F1:", 250, 143, 172, 9);
        AddItem(&t, K::kStatic, -1, "they are hard coded for special functions.", 250, 152, 172, 9);
        AddItem(&t, K::kGroupBox, -1, "Menu", 250, 164, 172, 64);
        AddItem(&t, K::kButton, kScShowItems, "&Show Menu Item(s)", 256, 175, 78, 14);
        AddItem(&t, K::kButton, kScHideItems, "H&ide Menu Item(s)", 338, 175, 78, 14);
        AddItem(&t, K::kButton, kScRestoreMenu, "Restore default", 256, 192, 78, 14);
        AddItem(&t, K::kButton, kScLoadMenu, "Load...", 256, 209, 78, 14);
        AddItem(&t, K::kButton, kScSaveMenu, "Save...", 338, 209, 78, 14);
        AddItem(&t, K::kButton, kScModifierSetup, "Modifier Setup", 7, 240, 78, 14, WS_DISABLED);
        AddItem(&t, K::kButton, kScWheelSetup, "Mousewheel Setup", 89, 240, 78, 14, WS_DISABLED);
        AddItem(&t, K::kButton, IDOK, "OK", 284, 240, 66, 14);
        AddItem(&t, K::kButton, IDCANCEL, "Cancel", 356, 240, 66, 14);
        ui::RegisterDialogTemplate(t);
    }
    if (!ui::FindDialogTemplate(kShortcutListDialogId)) {
        ui::DialogTemplate t = ui::NewDialogTemplate(kShortcutListDialogId, "List of assigned Shortcuts", 360, 260);
        AddItem(&t, K::kEdit, kScListText, "", 7, 7, 346, 224, ES_MULTILINE | WS_VSCROLL);
        AddItem(&t, K::kDefButton, IDOK, "OK", 220, 238, 64, 14);
        AddItem(&t, K::kButton, kScListCopy, "Copy", 289, 238, 64, 14);
        ui::RegisterDialogTemplate(t);
    }
}

// Shows the shortcut list for the menu the frame has at that moment, so commands pruned from it
// are missing. Without a frame the menu is empty and so is the text.
class CAccelList : public ui::Dialog {
public:
    explicit CAccelList(HWND parent) : ui::Dialog(kShortcutListDialogId, parent) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        std::vector<ui::MenuItem> bar;
        if (CMainFrame* f = GetKorMainFrame())
            if (const std::vector<ui::MenuItem>* items = ui::GetMenuItems(f->GetMenu())) bar = *items;
        SetDlgItemText(kScListText, ShortcutListText(bar).c_str());
        ui::SendDlgItemMessage(Handle(), kScListText, EM_SETREADONLY, 1, 0);
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kScListCopy) && code == int(BN_CLICKED)) {
            HWND text = GetDlgItem(kScListText);
            // WM_COPY takes just the selected text, so everything is selected first.
            ui::SendMessage(text, EM_SETSEL, 0, -1);
            ui::SendMessage(text, WM_COPY, 0, 0);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
};

// The editor dialog. It works on m_Items for the menu marks and on the frame's shortcut table for
// the keys, reading that table anew in each handler instead of keeping a copy.
class CEditAccelerators : public ui::Dialog {
public:
    explicit CEditAccelerators(HWND parent) : ui::Dialog(kEditorDialogId, parent) {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        // The unpruned menu is needed here: a command that is hidden now must still have a line,
        // or it could not be shown again.
        m_Menu = FreshProjectMenu();
        m_Items.Fill(m_Menu);
        m_Items.MarkFromLayout();
        HWND list = GetDlgItem(kScItemList);
        // Lines are added in entry order to a list without a sort style. Line i must stay
        // entries[i], because selections and colours are exchanged by index.
        for (const EditorEntry& e : m_Items.entries) ui::SendMessage(list, LB_ADDSTRING, 0, LPARAM(Expanded(e.text).c_str()));
        Redraw();
        OnSelect();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kScItemList) && code == int(LBN_SELCHANGE)) return OnSelect(), true;
        if (id == UINT(kScItemList) && code == int(LBN_DBLCLK)) return OnDoubleClick(), true;
        // The list box notifications are handled above, as their codes differ from a button click;
        // what remains and is no click goes to the base class.
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (int32_t(id)) {
            case kScAssign: Assign(); return true;
            case kScDelete: Delete(); return true;
            case kScRestoreKeys: RestoreDefaultShortcuts(), OnSelect(); return true;
            case kScSaveKeys: SaveKeys(); return true;
            case kScLoadKeys: LoadKeys(); return true;
            case kScShowList: {
                CAccelList list(Handle());
                list.DoModal();
                return true;
            }
            case kScShowItems:
            case kScHideItems:
                m_Items.ShowOrHide(Selection(), int32_t(id) == kScHideItems);
                Redraw();
                return true;
            // Clears the marks in the dialog alone; the layout in memory follows on OK or when a
            // menu file is saved.
            case kScRestoreMenu: m_Items.ClearMarks(), Redraw(); return true;
            case kScLoadMenu: LoadMenuFile(); return true;
            case kScSaveMenu: SaveMenuFile(); return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

    void OnOK() override {
        // The layout has to be set before the refresh, which prunes the menus with it.
        SetMenuLayout(m_Items.CollectLayout());
        RefreshMainMenus();
        EndDialog(IDOK);
    }

    // Keys for the hot-key field that it would not take, or that would leave the dialog.
    bool PreTranslateMessage(MSG& msg) override {
        HWND field = GetDlgItem(kScHotKey);
        if (!field || msg.hwnd != field || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN))
            return ui::Dialog::PreTranslateMessage(msg);
        const UINT vk = UINT(msg.wParam);
        uint8_t mods = 0;
        // A negative key state means the key is down.
        if (ui::GetKeyState(VK_SHIFT) < 0) mods |= HOTKEYF_SHIFT;
        if (ui::GetKeyState(VK_CONTROL) < 0) mods |= HOTKEYF_CONTROL;
        if (ui::GetKeyState(VK_MENU) < 0) mods |= HOTKEYF_ALT;
        auto set = [field](UINT key, uint8_t m) {
            // The field takes the key in the low byte and the modifiers in the next one: Ctrl+Tab
            // is key 0x09 with modifier 0x02, sent as 0x0209.
            ui::SendMessage(field, HKM_SETHOTKEY, WPARAM((key & 0xFF) | UINT(m) << 8), 0);
        };
        switch (vk) {
            case VK_BACK: case VK_TAB: case VK_RETURN: case VK_DELETE: case VK_DIVIDE: case VK_F1:
                set(vk, mods);
                return true;
            // These two empty the field instead of entering a key, and Esc does not close the
            // dialog while the field has the focus.
            case VK_ESCAPE: case VK_SPACE:
                set(0, 0);
                return true;
            default: break;
        }
        // Combinations with Alt arrive as system keys. They are put into the field here and
        // swallowed, so they do not trigger a mnemonic of the dialog; Alt alone enters the
        // modifier with key 0.
        if (msg.message == WM_SYSKEYDOWN) {
            mods |= HOTKEYF_ALT;
            // The extended mark matters to the field's display; Assign reads just Alt, Ctrl and
            // Shift.
            if (msg.lParam & KF_EXTENDED_BIT) mods |= HOTKEYF_EXT;
            set(vk == VK_MENU ? 0 : vk, mods);
            return true;
        }
        // Other keys skip the base class's translation and go to the field as ordinary input.
        return false;
    }

private:
    std::vector<int32_t> Selection() const {
        HWND list = GetDlgItem(kScItemList);
        const LRESULT n = ui::SendMessage(list, LB_GETSELCOUNT, 0, 0);
        // An error count is negative and ends as an empty selection, like a count of zero.
        std::vector<int32_t> sel(size_t(n > 0 ? n : 0));
        if (n > 0) ui::SendMessage(list, LB_GETSELITEMS, WPARAM(n), LPARAM(sel.data()));
        return sel;
    }
    // The one marked entry, or null when none or several are marked. The pointer leads into
    // m_Items.entries and holds until the entries are filled again.
    const EditorEntry* Selected() const {
        const std::vector<int32_t> sel = Selection();
        return sel.size() == 1 && size_t(sel[0]) < m_Items.entries.size() ? &m_Items.entries[size_t(sel[0])] : nullptr;
    }

    // Changes colours only, so the selection and scroll position stay. It has to follow each
    // change of the marks.
    void Redraw() {
        HWND list = GetDlgItem(kScItemList);
        const uint32_t faded = FadedEntryColour(kTextColour, kBackColour);
        for (size_t i = 0; i < m_Items.entries.size(); ++i)
            ui::SendMessage(list, LB_SETITEMCOLOR, WPARAM(i),
                            m_Items.entries[i].Hidden() ? LPARAM(faded) : CLR_DEFAULT);
    }

    // Rebuilds everything that depends on the selection: description, shortcut list and the state
    // of two buttons. The handlers that change shortcuts end here to show the result.
    void OnSelect() {
        const std::vector<int32_t> sel = Selection();
        HWND keys = GetDlgItem(kScShortcutList);
        ui::SendMessage(keys, LB_RESETCONTENT, 0, 0);
        const bool many = sel.size() >= 2;
        // Assign and Delete work on one command, so they are off while two or more lines are
        // marked.
        ui::EnableWindow(GetDlgItem(kScDelete), !many);
        ui::EnableWindow(GetDlgItem(kScAssign), !many);
        const EditorEntry* e = Selected();
        if (!e) return (void)SetDlgItemText(kScDescription, "");
        if (e->IsSubMenu()) return (void)SetDlgItemText(kScDescription, "Popup");
        std::string prompt = LoadResString(e->Command(), "");
        // Only the part of the command's string up to the first line break is shown as its
        // description.
        SetDlgItemText(kScDescription, prompt.substr(0, prompt.find('\n')).c_str());
        const std::vector<ui::Accel> table = FrameShortcutTable();
        // Shortcuts are listed in table order; Delete relies on this to find the entry behind a
        // line.
        for (const ui::Accel& a : table)
            if (a.cmd == e->Command()) ui::SendMessage(keys, LB_ADDSTRING, 0, LPARAM(ShortcutLabel(a).c_str()));
        if (ui::SendMessage(keys, LB_GETCOUNT, 0, 0) > 0) ui::SendMessage(keys, LB_SETCURSEL, 0, 0);
        StoreShortcuts(table, nullptr);
    }

    // The marked command entry, or a message and null.
    const EditorEntry* CommandEntry() {
        const EditorEntry* e = Selected();
        if (!e) ShowMessageId(331, kMbOk);
        else if (e->IsSubMenu()) ShowMessageId(332, kMbOk);
        return e && !e->IsSubMenu() ? e : nullptr;
    }

    void Assign() {
        const EditorEntry* e = CommandEntry();
        if (!e) return;
        // Unpacks what the field holds: 0x024B is key 0x4B, the letter K, with modifier 0x02,
        // Ctrl.
        const UINT hot = UINT(ui::SendDlgItemMessage(Handle(), kScHotKey, HKM_GETHOTKEY, 0, 0));
        const UINT vk = hot & 0xFF, mods = (hot >> 8) & 0xFF;
        // An empty field names no key: nothing to assign.
        if (!vk) return;
        uint8_t flags = kShortcutVirtKey | kShortcutNoInvert;
        if (mods & HOTKEYF_ALT) flags |= kShortcutAlt;
        if (mods & HOTKEYF_CONTROL) flags |= kShortcutCtrl;
        if (mods & HOTKEYF_SHIFT) flags |= kShortcutShift;
        const ui::Accel entry{flags, vk, e->Command()};
        std::vector<ui::Accel> table = FrameShortcutTable();
        auto same = [&](const ui::Accel& a) { return SameCombination(a, entry); };
        auto taken = std::find_if(table.begin(), table.end(), same);
        if (taken != table.end()) {
            // The command already has this combination, so neither the question nor a store is
            // needed.
            if (taken->cmd == entry.cmd) return OnSelect();
            std::string path;
            // The owner of the combination may be a command that the project menu lacks; the
            // frame's own menu is searched next. If neither has it, path stays empty.
            if (!GetCommandMenuPath(&path, taken->cmd, false, m_Menu))
                if (const std::vector<ui::MenuItem>* frame = ui::GetMenuItems(ui::LoadMenu("MAINFRAME")))
                    GetCommandMenuPath(&path, taken->cmd, false, *frame);
            const char* fmt = LoadResString(329, "%s");
            // The format's length already includes the two characters of %s, so with one such mark
            // the buffer holds the whole message.
            std::vector<char> text(std::strlen(fmt) + path.size() + 1);
            std::snprintf(text.data(), text.size(), fmt, path.c_str());
            // Any answer but 1 leaves the table as it was.
            if (AskTwoChoices(text.data(), 330, 21368, nullptr, 0) != 1) return;
            // The existing entry changes its command in place, so the combination does not end up
            // in the table twice.
            taken->cmd = entry.cmd;
            // Further entries of the same combination would never run: they go.
            table.erase(std::remove_if(taken + 1, table.end(), same), table.end());
        } else {
            table.push_back(entry);
        }
        // Stored only when the new table could be applied, and then as read back from the frame.
        if (ApplyShortcutTable(table)) StoreShortcuts(FrameShortcutTable(), nullptr);
        OnSelect();
    }

    void Delete() {
        const EditorEntry* e = CommandEntry();
        if (!e) return;
        const LRESULT line = ui::SendDlgItemMessage(Handle(), kScShortcutList, LB_GETCURSEL, 0, 0);
        if (line < 0) return (void)ShowMessageId(331, kMbOk);
        std::vector<ui::Accel> table = FrameShortcutTable();
        LRESULT n = 0;
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (it->cmd != e->Command() || n++ != line) continue;
            // The erase invalidates the iterator; the loop must end in this branch.
            table.erase(it);
            if (ApplyShortcutTable(table)) StoreShortcuts(FrameShortcutTable(), nullptr);
            break;
        }
        OnSelect();
    }

    void SaveKeys() {
        const std::string path = AskFile(328, 327, "*.ssc");
        if (path.empty()) return;
        const std::string file = WithExtension(path, "ssc");
        if (!StoreShortcuts(FrameShortcutTable(), file.c_str())) ShowMessage(("Could not write " + file + ".").c_str(), kMbOk);
    }

    void LoadKeys() {
        const std::string path = AskFile(328, 327, "*.ssc");
        if (path.empty()) return;
        // Loaded shortcuts are not taken back by Cancel, as RunShortcutEditor restores the layout
        // alone.
        LoadShortcuts(path.c_str());
        OnSelect();
    }

    void OnDoubleClick() {
        // In a list with multiple selection this message gives the line with the focus, which is
        // the one double-clicked.
        const LRESULT at = ui::SendDlgItemMessage(Handle(), kScItemList, LB_GETCURSEL, 0, 0);
        if (at < 0 || size_t(at) >= m_Items.entries.size()) return;
        m_Items.Toggle(size_t(at));
        Redraw();
    }

    void LoadMenuFile() {
        const std::string path = AskFile(1003, 1004, "*.men");
        if (path.empty()) return;
        const int32_t workspace = MenuLayoutWorkspace(0);
        // Tested before anything is changed, so a file without a section for this workspace leaves
        // layout and marks alone.
        if (!HasMenuLayoutSection(path.c_str(), workspace)) {
            const std::string section = MenuLayoutSection(workspace);
            const char* fmt = LoadResString(kStrNoMenuSection, "%s");
            std::vector<char> text(std::strlen(fmt) + section.size() + 1);
            std::snprintf(text.data(), text.size(), fmt, section.c_str());
            ShowMessage(text.data(), kMbOk);
            return;
        }
        // Replaces the layout in memory at once, because the marks are read from there. The menus
        // on screen wait for OK, and Cancel brings the saved layout back.
        ReadMenuLayout(path.c_str(), workspace);
        m_Items.MarkFromLayout();
        Redraw();
    }

    void SaveMenuFile() {
        const std::string path = AskFile(1003, 1004, "*.men");
        if (path.empty()) return;
        // The file is written from the layout in memory, so the marks have to be collected into it
        // first.
        SetMenuLayout(m_Items.CollectLayout());
        WriteMenuLayoutFile(WithExtension(path, "men").c_str(), 0);
    }

    // Kept for the whole dialog so that Assign can name the path of commands the visible menus may
    // have lost.
    std::vector<ui::MenuItem> m_Menu;
    EditorItems m_Items;
};

}  // namespace

uint32_t FadedEntryColour(uint32_t text, uint32_t background) {
    // A quarter of the text colour plus three quarters of the background: black on white gives 0 +
    // 255 * 6 / 8 = 191 per channel, a light grey.
    auto channel = [](uint32_t t, uint32_t b) { return t / 4 + b * 6 / 8; };
    return RGB(channel(GetRValue(text), GetRValue(background)), channel(GetGValue(text), GetGValue(background)),
               channel(GetBValue(text), GetBValue(background)));
}

void EditorItems::Fill(const std::vector<ui::MenuItem>& bar) {
    entries.clear();
    FillLevel(bar, 0, &entries);
}

// Copies the layout into the commands' marks. Sub-menus are passed over because their mark is
// derived from the commands below them.
void EditorItems::MarkFromLayout() {
    for (EditorEntry& e : entries) {
        if (e.IsSubMenu()) continue;
        e.data = IsMenuCommandShown(e.Command()) ? e.data & ~kEntryHidden : e.data | kEntryHidden;
    }
    RecomputeSubMenus();
}

// A sub-menu is hidden when no command below it is visible, which includes one with nothing below.
// Nested sub-menus need no look of their own: their commands lie in the same range, so the order
// of the passes does not matter.
void EditorItems::RecomputeSubMenus() {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].IsSubMenu()) continue;
        bool visible = false;
        for (size_t j = i + 1; j <= i + size_t(entries[i].Below()) && j < entries.size(); ++j)
            visible = visible || (!entries[j].IsSubMenu() && !entries[j].Hidden());
        entries[i].data = visible ? entries[i].data & ~kEntryHidden : entries[i].data | kEntryHidden;
    }
}

void EditorItems::SetMark(size_t index, bool hidden) {
    if (index >= entries.size() || entries[index].IsSubMenu()) return;
    const UINT cmd = entries[index].Command();
    // The editor's own command cannot be marked hidden, in line with SetMenuLayout, which drops it
    // from a layout.
    if (cmd == kCmdEditShortcuts) hidden = false;
    // The layout knows ids and not places, so all entries of the same command change together. The
    // caller must run RecomputeSubMenus afterwards.
    for (EditorEntry& e : entries)
        if (!e.IsSubMenu() && e.Command() == cmd) e.data = hidden ? e.data | kEntryHidden : e.data & ~kEntryHidden;
}

void EditorItems::ShowOrHide(const std::vector<int32_t>& selected, bool hide) {
    for (int32_t s : selected) {
        if (s < 0 || size_t(s) >= entries.size()) continue;
        const size_t i = size_t(s);
        if (!entries[i].IsSubMenu()) {
            SetMark(i, hide);
            continue;
        }
        // Marking a sub-menu acts on the commands in its range; SetMark passes over nested
        // headings. A line that is also selected itself just gets the same value again.
        for (size_t j = i + 1; j <= i + size_t(entries[i].Below()) && j < entries.size(); ++j) SetMark(j, hide);
    }
    RecomputeSubMenus();
}

void EditorItems::Toggle(size_t index) {
    if (index >= entries.size()) return;
    if (!entries[index].IsSubMenu()) {
        SetMark(index, !entries[index].Hidden());
    } else {
        // A sub-menu counts as hidden only when all its commands are: with one of three still
        // visible, the toggle hides all three, and the next one shows them.
        const bool wasHidden = entries[index].Hidden();
        for (size_t j = index + 1; j <= index + size_t(entries[index].Below()) && j < entries.size(); ++j)
            SetMark(j, !wasHidden);
    }
    RecomputeSubMenus();
}

void EditorItems::ClearMarks() {
    for (EditorEntry& e : entries) e.data &= ~kEntryHidden;
}

// Gathers the ids of hidden commands. Sub-menus are left out, as PruneMenu removes those that
// become empty. A command with two entries appears twice, which the lookup set absorbs.
std::vector<uint32_t> EditorItems::CollectLayout() const {
    std::vector<uint32_t> ids;
    for (const EditorEntry& e : entries)
        if (!e.IsSubMenu() && e.Hidden()) ids.push_back(e.Command());
    return ids;
}

std::string ShortcutListText(const std::vector<ui::MenuItem>& bar) {
    std::string text;
    const std::vector<ui::Accel> table = FrameShortcutTable();
    const std::string blanks(70, ' ');
    // The lambda receives itself as its first argument, as it cannot call itself by name.
    auto walk = [&](auto&& self, const std::vector<ui::MenuItem>& items, int32_t level) -> void {
        for (const ui::MenuItem& m : items) {
            const bool sub = !m.items.empty() || (m.flags & ui::MF_POPUP);
            if (!m.text.empty() && !(m.flags & ui::MF_SEPARATOR) && m.id < 65536 && !(m.id && IsHiddenInBuild(m.id))) {
                std::string line = std::string(size_t(level), '\t') + MenuItemName(m.text);
                bool first = true;
                for (const ui::Accel& a : table) {
                    // A sub-menu's heading gets no shortcuts, even if its id equals a command's.
                    if (sub || a.cmd != m.id) continue;
                    if (first) {
                        // Tabs count as the list's tab stops of 10 dialog units (four blanks).
                        const size_t width = size_t(level) * 4 + MenuItemName(m.text).size();
                        // Pads to column 70: "Undo" at level 1 is 4 + 4 = 8 wide and gets 62
                        // blanks. Longer names run on, with just the tab before the label.
                        if (width < blanks.size()) line += std::string(blanks.size() - width, ' ');
                        text += line + "\t" + ShortcutLabel(a) + "\r\n";
                    } else {
                        // Further shortcuts of the same command repeat the label column without
                        // the name.
                        text += blanks + "\t" + ShortcutLabel(a) + "\r\n";
                    }
                    first = false;
                }
                // No shortcut was found, so the name stands alone; headings come out this way too.
                if (first) text += line + "\r\n";
            }
            if (sub && level < 4) self(self, m.items, level + 1);
        }
    };
    walk(walk, bar, 0);
    return text;
}

bool IsShortcutEditorOpen() { return g_open; }

int32_t RunShortcutEditor() {
    ShortcutEditorRegisterTemplates();
    // Taken before the dialog runs, since loading or saving a menu file changes the layout even if
    // the user cancels later.
    const std::vector<uint32_t> saved = MenuLayout();
    // The defaults go in before the stored shortcuts are loaded; the other way round they would
    // replace what was loaded.
    ApplyShortcutTable(DefaultShortcutTable());
    LoadShortcuts(nullptr);
    CMainFrame* frame = GetKorMainFrame();
    CEditAccelerators dlg(frame ? frame->Handle() : nullptr);
    g_open = true;
    const int result = dlg.DoModal();
    g_open = false;
    // Shortcut changes were stored as they were made; only the menu layout goes back.
    if (result != IDOK) SetMenuLayout(saved);
    return result;
}
