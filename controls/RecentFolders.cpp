/*
 * Keeps one list of recently used folders for all callers and shows it in combo boxes. Entries end
 * in '/', occur once and number at most kRecentFolderMax; AddRecentFolder puts the newest in
 * front. Combo positions are taken as list positions, so a box has to be filled again after the
 * list changes and must not sort its strings.
 */
#include "controls/RecentFolders.h"

#include <algorithm>

#include "controls/WindowText.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"

namespace controls {

namespace {

std::vector<std::string> g_folders;

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace

const std::vector<std::string>& RecentFolders() { return g_folders; }

void SetRecentFolders(const std::vector<std::string>& folders) {
    // Cleared before the argument is read, so folders must not be the list that RecentFolders
    // returns.
    g_folders.clear();
    for (const std::string& f : folders) {
        if (f.empty()) break;
        const std::string entry = WithSlash(f);
        if (std::find(g_folders.begin(), g_folders.end(), entry) != g_folders.end()) continue;
        g_folders.push_back(entry);
        if (g_folders.size() == kRecentFolderMax) break;
    }
}

void AddRecentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;  // a bare name has no folder to remember
    // "/a/b/c" gives "/a/b/". A folder already listed moves to the front, and an overfull list
    // loses its last entry.
    const std::string folder = path.substr(0, slash + 1);
    const auto it = std::find(g_folders.begin(), g_folders.end(), folder);
    if (it != g_folders.end()) g_folders.erase(it);
    g_folders.insert(g_folders.begin(), folder);
    if (g_folders.size() > kRecentFolderMax) g_folders.resize(kRecentFolderMax);
}

void RemoveRecentFolder(size_t index) {
    if (index < g_folders.size()) g_folders.erase(g_folders.begin() + std::ptrdiff_t(index));
}

void FillRecentFolderCombo(HWND dialog, int32_t comboId) {
    ui::SendDlgItemMessage(dialog, comboId, CB_RESETCONTENT, 0, 0);
    for (const std::string& f : g_folders)
        ui::SendDlgItemMessage(dialog, comboId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
    FitComboDropWidth(ui::GetDlgItem(dialog, comboId));
}

void SelectRecentFolderInCombo(HWND dialog, int32_t comboId, const std::string& folder) {
    const auto it = std::find(g_folders.begin(), g_folders.end(), WithSlash(folder));
    // A folder that is not listed gives -1, which clears the box's selection.
    const WPARAM i = it == g_folders.end() ? WPARAM(-1) : WPARAM(it - g_folders.begin());
    ui::SendDlgItemMessage(dialog, comboId, CB_SETCURSEL, i, 0);
}

int32_t ChosenRecentFolder(HWND dialog, int32_t comboId) {
    const LRESULT i = ui::SendDlgItemMessage(dialog, comboId, CB_GETCURSEL, 0, 0);
    // An index past a list that has since shrunk counts as no choice.
    return i >= 0 && size_t(i) < g_folders.size() ? int32_t(i) : -1;
}

}  // namespace controls
