// The frame's shortcut table: key names and labels, the stored table and the relabelling of
// the main menus.
#include "app/frame/Shortcuts.h"

#include <algorithm>
#include <cstring>

#include "app/settings/App.h"
#include "app/doc/DocMenus.h"
#include "app/doc/FrameMenus.h"
#include "app/frame/MainFrame.h"
#include "app/frame/ToolBars.h"
#include "app/doc/TrackMenus.h"
#include "core/ErrorLog.h"
#include "core/UserServices.h"
#include "platform/ui/Messages.h"

namespace {

// The name ApplyShortcutTable registers the table under and FrameShortcutTable looks it up by; the
// two must agree, or edits would never be read back.
constexpr const char* kTableName = "MAINFRAME";
constexpr const char* kMenuNames[] = {"MAINFRAME", "PROJECT"};

struct NamedKey {
    UINT key;
    const char* name;
};
// Virtual-key codes in decimal. KeyName searches this list before its numeric ranges; 106 to 111
// fill the gap between the number pad digits (96 to 105) and the function keys (from 112).
const NamedKey kNamedKeys[] = {
    {8, "Back"},          {9, "Tab"},          {12, "Clear"},          {13, "Return"},       {18, "Menu"},
    {19, "Pause"},        {20, "Capital"},     {27, "Escape"},         {32, "Space"},        {33, "Page Up"},
    {34, "Page Down"},    {35, "End"},         {36, "Home"},           {37, "Cursor Left"},  {38, "Cursor Up"},
    {39, "Cursor Right"}, {40, "Cursor Down"}, {41, "Select"},         {42, "Print"},        {43, "Execute"},
    {44, "Snapshot"},     {45, "Insert"},      {46, "Delete"},         {106, "'*'"},         {107, "'+'"},
    {108, "Separator"},   {109, "'-'"},        {110, "Decimal"},       {111, "'/'"},         {145, "Scroll"},
};

// The unshifted characters of the window layer's key codes for punctuation (its keyboard is
// the US layout's), so a code is named by the character that types it.
struct CharKey {
    char c;
    UINT key;
};
const CharKey kCharKeys[] = {
    {'\'', 0xDE}, {',', 0xBC}, {'-', 0xBD}, {'.', 0xBE}, {'/', 0xBF}, {';', 0xBA},
    {'=', 0xBB},  {'[', 0xDB}, {'\\', 0xDC}, {']', 0xDD}, {'`', 0xC0},
};

CKor4App* ShortcutsApp() { return TheApp(); }
// Null when there is no application object or its path is empty; StoreShortcuts and LoadShortcuts
// then return false.
const char* SettingsFile() {
    CKor4App* app = ShortcutsApp();
    return app && app->m_IniPath[0] ? app->m_IniPath : nullptr;
}

std::vector<ShortcutEntry> ToEntries(const std::vector<ui::Accel>& table) {
    std::vector<ShortcutEntry> entries;
    entries.reserve(table.size());
    for (const ui::Accel& a : table) entries.push_back(ToShortcutEntry(a));
    return entries;
}

// The item text up to its first tab, then the labels of its command.
void Relabel(ui::MenuItem* item, const std::vector<ui::Accel>& table) {
    if (item->text.empty() || (item->flags & ui::MF_SEPARATOR)) return;
    // Cutting at the tab first makes relabelling repeatable: old labels go before new ones are
    // added, and a command that lost its last shortcut ends up with none.
    const size_t tab = item->text.find('\t');
    if (tab != std::string::npos) item->text.resize(tab);
    if (!item->id || !item->items.empty()) return;
    bool first = true;
    for (const ui::Accel& a : table) {
        if (a.cmd != item->id) continue;
        // One tab sets off the labels and commas part them, so two shortcuts give "Save\tCtrl+S, F
        // 2".
        item->text += first ? "\t" : ", ";
        item->text += ShortcutLabel(a);
        first = false;
    }
}

// Recursion ends at level 4. RelabelMenu starts at 2, so three levels below the bar are relabelled
// and deeper items keep their text.
void RelabelLevels(std::vector<ui::MenuItem>* items, const std::vector<ui::Accel>& table, int level) {
    for (ui::MenuItem& m : *items) {
        Relabel(&m, table);
        if (level < 4 && !m.items.empty()) RelabelLevels(&m.items, table, level + 1);
    }
}

}  // namespace

// The masks match the ranges ParseShortcutEntry accepts: five flag bits, and 16 bits each for key
// and command.
ShortcutEntry ToShortcutEntry(const ui::Accel& a) {
    return ShortcutEntry{uint8_t(a.fVirt & 0x1F), uint16_t(a.key & 0xFFFF), uint16_t(a.cmd & 0xFFFF)};
}

ui::Accel FromShortcutEntry(const ShortcutEntry& e) { return ui::Accel{e.flags, e.key, e.cmd}; }

std::string KeyName(UINT key) {
    // Codes of digits and capital letters equal their ASCII characters, so they name themselves.
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return std::string(1, char(key));
    for (const NamedKey& k : kNamedKeys)
        if (k.key == key) return k.name;
    // The offsets turn codes into numbers: 97 gives "NumPad 1", 112 gives "F 1" and 123 gives "F
    // 12".
    if (key >= 96 && key <= 105) return "NumPad " + std::to_string(key - 96);
    if (key >= 112 && key <= 123) return "F " + std::to_string(key - 111);
    for (const CharKey& k : kCharKeys)
        if (k.key == key) return std::string(1, k.c);
    return "Unknown";
}

// Modifiers come in the fixed order Ctrl, Alt, Shft, whatever the key: Ctrl and Shift with virtual
// key 'S' give "Ctrl+Shft+S".
std::string ShortcutLabel(const ui::Accel& entry) {
    std::string s;
    if (entry.fVirt & kShortcutCtrl) s += "Ctrl+";
    if (entry.fVirt & kShortcutAlt) s += "Alt+";
    if (entry.fVirt & kShortcutShift) s += "Shft+";
    if (entry.fVirt & kShortcutVirtKey) return s + KeyName(entry.key);
    // A character entry: the character as it is typed.
    if (entry.key >= 0x20 && entry.key < 0x7F) return s + char(entry.key);
    return s + "Unknown";
}

// The command and the flags outside the mask, such as the no-highlight bit, don't count: two
// entries that differ only there are the same combination.
bool SameCombination(const ui::Accel& a, const ui::Accel& b) {
    constexpr uint8_t kCombination = kShortcutVirtKey | kShortcutShift | kShortcutCtrl | kShortcutAlt;
    return a.key == b.key && (a.fVirt & kCombination) == (b.fVirt & kCombination);
}

std::vector<ui::Accel> DefaultShortcutTable() { return DefaultKeyTable(); }

// Returns a copy, so a caller may register a new table while still holding the old one. The
// defaults serve only when no table is registered.
std::vector<ui::Accel> FrameShortcutTable() {
    if (const std::vector<ui::Accel>* t = ui::GetAccelerators(ui::LoadAccelerators(kTableName))) return *t;
    return DefaultShortcutTable();
}

// The bar's own titles are left alone; only the items beneath them get labels.
void RelabelMenu(std::vector<ui::MenuItem>* bar, const std::vector<ui::Accel>& table) {
    for (ui::MenuItem& top : *bar) RelabelLevels(&top.items, table, 2);
}

void RebuildShortcutLabels(const char* menuName) {
    ui::HMENU menu = ui::LoadMenu(menuName);
    const std::vector<ui::MenuItem>* items = ui::GetMenuItems(menu);
    if (!items) return;
    // The registered items are read-only here, so a copy is relabelled and registered again under
    // the same name.
    std::vector<ui::MenuItem> copy = *items;
    RelabelMenu(&copy, FrameShortcutTable());
    ui::RegisterMenu(menuName, copy);
}

void RebuildPopupShortcutLabels() {
    for (const auto* names : {&ProjectPopupNames(), &TrackPopupNames(), &DocPopupNames()})
        for (const std::string& name : *names) RebuildShortcutLabels(name.c_str());
}

// The menus are registered again before the frame is looked up, so their labels are current even
// when no frame exists yet.
void RebuildMainMenuLabels() {
    for (const char* name : kMenuNames) RebuildShortcutLabels(name);
    RebuildPopupShortcutLabels();
    CMainFrame* f = GetKorMainFrame();
    if (!f) return;
    f->DrawMenuBar();
    // The tool-bar tips name the keys too.
    for (int i = 0; i < 5; ++i)
        if (CUniToolBar* bar = f->ToolBar(i); bar && bar->Handle()) bar->RefreshTips();
}

// An empty table is refused and the current one stays in force. Otherwise the table is registered
// before the labels are rebuilt, because RebuildShortcutLabels reads it back through
// FrameShortcutTable.
bool ApplyShortcutTable(const std::vector<ui::Accel>& entries) {
    if (entries.empty()) return false;
    // A combination bound again would never run, yet its label would show: the first stays.
    std::vector<ui::Accel> unique;
    unique.reserve(entries.size());
    // Earlier entries win: if Ctrl+S is listed for command 100 and then for 200, only 100 keeps
    // it.
    for (const ui::Accel& a : entries)
        if (std::none_of(unique.begin(), unique.end(), [&](const ui::Accel& b) { return SameCombination(a, b); }))
            unique.push_back(a);
    ui::HACCEL table = ui::RegisterAccelerators(kTableName, unique);
    if (CMainFrame* f = GetKorMainFrame()) f->SetAccelerators(table);
    RebuildMainMenuLabels();
    return true;
}

// Appends to the text without clearing it and returns how many shortcuts the command has; a null
// text just counts them.
int32_t GetShortcutText(std::string* text, UINT cmd) {
    int32_t n = 0;
    for (const ui::Accel& a : FrameShortcutTable()) {
        if (a.cmd != cmd) continue;
        if (text) *text += (n ? ", " : "") + ShortcutLabel(a);
        ++n;
    }
    return n;
}

// A null file means the settings file. True also when the file already held these entries and
// nothing was written.
bool StoreShortcuts(const std::vector<ui::Accel>& entries, const char* file) {
    const char* target = file ? file : SettingsFile();
    return target && WriteShortcutTable(target, ToEntries(entries));
}

bool LoadShortcuts(const char* file) {
    const char* source = file ? file : SettingsFile();
    if (!source) return false;
    int32_t count = 0;
    std::vector<ShortcutEntry> stored = ReadShortcutTable(source, 0, &count);
    // No stored count means no table, so the shortcuts in force stay untouched.
    if (count == 0) return false;
    // The reader leaves out entries that don't parse, so a shorter result reveals the damage: 10
    // counted and 8 read logs "2 of 10".
    if (int32_t(stored.size()) < count) {
        const std::string line = "Keyboard shortcuts: " + std::to_string(count - int32_t(stored.size())) + " of " +
                                 std::to_string(count) + " entries of section \"Accelerators\" in " + source +
                                 (stored.empty() ? " damaged; the default shortcuts stay" : " damaged and left out");
        WriteErrorLog(line.c_str(), 0);
    }
    UserServices* user = GetUserServices();
    if (user) user->StartProgressBar(nullptr, 0, count, 326, 0);
    std::vector<ui::Accel> table;
    table.reserve(stored.size());
    for (const ShortcutEntry& e : stored) {
        table.push_back(FromShortcutEntry(e));
        if (user) user->StepProgressBar(nullptr, int64_t(table.size()));
    }
    if (user) user->EndProgressBar();
    // Fails when every stored entry was damaged, since the table is then empty.
    if (!ApplyShortcutTable(table)) return false;
    // A table loaded from a named file is also kept in the settings file. It is read back from the
    // frame so that repeated combinations, already dropped, aren't stored.
    if (file) StoreShortcuts(FrameShortcutTable(), nullptr);
    return true;
}

void RestoreDefaultShortcuts() {
    if (ApplyShortcutTable(DefaultShortcutTable())) StoreShortcuts(FrameShortcutTable(), nullptr);
}
