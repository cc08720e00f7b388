// The program's folder chooser: a folder tree, the path as text, the free space of the path's file
// system and a button that makes the typed folder and opens the chooser again on it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "controls/units/TimeUnits.h"
#include "core/ResourceStrings.h"
#include "dialogs/SystemOptions.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

namespace {

constexpr int32_t kBrowserDialogId = 21390;
constexpr int32_t kTitleText = 1001, kPathEdit = 1002, kTree = 1003, kFreeSpace = 1004, kCreateButton = 168;
constexpr int32_t kFreeText = 1045;
// Longest path in bytes without the terminator; BrowseForFolder writes up to kMaxWorking + 1 = 260
// bytes, so the caller's buffer must hold that many.
constexpr size_t kMaxWorking = 259;
constexpr size_t kMaxFolders = 256;

void RegisterBrowserTemplate() {
    if (ui::FindDialogTemplate(kBrowserDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kBrowserDialogId, "Browse for Folder", 240, 250);
    auto item = [&](ui::ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style) {
        t.items.push_back({k, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    };
    item(ui::ControlKind::kStatic, kTitleText, "", 6, 4, 228, 18, 0);
    item(ui::ControlKind::kEdit, kPathEdit, "", 6, 24, 206, 12, WS_TABSTOP);
    item(ui::ControlKind::kButton, kCreateButton, "+", 216, 24, 18, 12, WS_TABSTOP);
    item(ui::ControlKind::kTreeView, kTree, "", 6, 40, 228, 176,
         WS_TABSTOP | ui::TVS_HASBUTTONS | ui::TVS_HASLINES | ui::TVS_LINESATROOT | ui::TVS_SHOWSELALWAYS);
    item(ui::ControlKind::kStatic, kFreeSpace, "", 6, 222, 120, 22, 0);
    item(ui::ControlKind::kDefButton, IDOK, "OK", 130, 230, 50, 14, WS_TABSTOP | WS_GROUP);
    item(ui::ControlKind::kButton, IDCANCEL, "Cancel", 184, 230, 50, 14, WS_TABSTOP);
    ui::RegisterDialogTemplate(t);
}

// The length test keeps the root: "/home/" becomes "/home", while "/" stays.
std::string WithoutTrailingSlash(std::string p) {
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// One round of the chooser. working_ is the path that counts; tree selection, typed text and the
// create button write it, and UpdateStatus shows it again in the edit. BrowseForFolder reads
// working_ and restart_ after DoModal has returned.
class CFolderBrowser : public ui::Dialog {
public:
    CFolderBrowser(HWND owner, const char* title, std::string working, const char* status)
        : ui::Dialog(kBrowserDialogId, owner), working_(std::move(working)), title_(title ? title : ""),
          status_(status ? status : "") {}

    std::string working_;
    bool restart_ = false;

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        SetDlgItemText(kTitleText, title_.c_str());
        Select(working_);
        UpdateStatus();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Leaving the edit takes over the typed text, moves the tree to its deepest existing
        // folder and refreshes the free space; working_ keeps the typed path even when part of it
        // does not exist.
        if (id == UINT(kPathEdit) && code == int(EN_KILLFOCUS)) {
            working_ = Typed();
            Select(working_);
            UpdateStatus();
            return true;
        }
        if (id == UINT(kCreateButton) && code == int(BN_CLICKED)) {
            // A failed creation is not reported: the chooser reopens on the typed text.
            working_ = Typed();
            plat::CreateFolders(working_.c_str());
            // restart_ tells this IDCANCEL from a real cancel, so BrowseForFolder opens a new
            // dialog on working_.
            restart_ = true;
            EndDialog(IDCANCEL);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // While the edit has the focus, its EN_KILLFOCUS has not yet handed the text to working_, so
    // it is read here.
    void OnOK() override {
        // Enter in the edit means the typed folder.
        if (ui::GetFocus() == GetDlgItem(kPathEdit)) working_ = Typed();
        EndDialog(IDOK);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY && lParam) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (h->idFrom == UINT(kTree) && h->code == ui::TVN_ITEMEXPANDED) {
                const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lParam);
                Fill(nm->itemNew.hItem);
                return 0;
            }
            // Selections made by Select() are skipped through selecting_; otherwise a typed path
            // whose end does not exist would be replaced by its nearest existing parent.
            if (h->idFrom == UINT(kTree) && h->code == ui::TVN_SELCHANGED && !selecting_) {
                const auto* nm = reinterpret_cast<const ui::NMTREEVIEW*>(lParam);
                // The item data is an index into paths_, checked before use because -1 stands for
                // no item.
                const LPARAM i = nm->itemNew.hItem ? ui::TreeView_GetItemData(Tree(), nm->itemNew.hItem) : -1;
                if (i >= 0 && size_t(i) < paths_.size()) {
                    working_ = paths_[size_t(i)];
                    // A chosen folder shows its sub-folders, so it can be opened further.
                    Fill(nm->itemNew.hItem);
                    UpdateStatus();
                }
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    HWND Tree() const { return GetDlgItem(kTree); }
    std::string Typed() const {
        std::string t = GetDlgItemText(kPathEdit);
        if (t.size() > kMaxWorking) t.resize(kMaxWorking);
        return WithoutTrailingSlash(t);
    }

    // The full path goes into paths_ and its index into the item. Entries are appended and not
    // removed, so an index stays valid for the dialog's life.
    ui::HTREEITEM Add(ui::HTREEITEM parent, const std::string& name, const std::string& path) {
        paths_.push_back(path);
        return ui::TreeView_InsertItem(Tree(), parent, name.c_str(), LPARAM(paths_.size() - 1));
    }

    // The sub-folders of an item, once; hidden folders stay out. A folder of thousands lists its
    // first kMaxFolders (and `must`, the next step of a path being opened), so opening stays quick.
    void Fill(ui::HTREEITEM item, const std::string& must = std::string()) {
        // An item with a child counts as filled. One without sub-folders is read again on the next
        // call.
        if (!item || ui::TreeView_GetNextItem(Tree(), item, ui::TVGN_CHILD)) return;
        const LPARAM i = ui::TreeView_GetItemData(Tree(), item);
        if (i < 0 || size_t(i) >= paths_.size()) return;
        const std::string base = paths_[size_t(i)];
        // Joining at the root must not double the slash: "/" gives "/usr", and "/home" gives
        // "/home/docs".
        const std::string prefix = base == "/" ? "/" : base + "/";
        std::vector<std::string> names;
        std::error_code ec;
        // The error-code overloads report an unreadable folder in ec, which ends the loop with the
        // names found so far.
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end && names.size() < kMaxFolders;
             it.increment(ec)) {
            std::error_code dirEc;
            const std::string name = it->path().filename().string();
            if (!name.empty() && name[0] != '.' && it->is_directory(dirEc)) names.push_back(name);
        }
        // must is tested on disk by itself, so a step of the path appears even when it is hidden
        // or lies beyond the first 256 names.
        if (!must.empty() && std::find(names.begin(), names.end(), must) == names.end() &&
            plat::IsDirectory((prefix + must).c_str()))
            names.push_back(must);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) Add(item, n, prefix + n);
    }

    ui::HTREEITEM Child(ui::HTREEITEM parent, const std::string& name) {
        for (ui::HTREEITEM c = ui::TreeView_GetNextItem(Tree(), parent, ui::TVGN_CHILD); c;
             c = ui::TreeView_GetNextItem(Tree(), c, ui::TVGN_NEXT))
            if (ui::TreeView_GetItemText(Tree(), c) == name) return c;
        return nullptr;
    }

    // Opens the tree down to the deepest existing folder of the path and selects it.
    void Select(const std::string& path) {
        selecting_ = true;
        if (!root_) root_ = Add(ui::TVI_ROOT, "/", "/");
        ui::HTREEITEM at = root_;
        // Starts behind the leading slash. "/home/docs" gives "home" from 1 to 5, then pos 6 and
        // "docs" up to the end.
        size_t pos = 1;
        while (at && pos < path.size()) {
            const size_t next = path.find('/', pos);
            const std::string name = path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
            pos = next == std::string::npos ? path.size() : next + 1;
            // Doubled slashes yield empty steps, which are passed over.
            if (name.empty()) continue;
            Fill(at, name);
            ui::HTREEITEM c = Child(at, name);
            // The first step that is not found ends the descent, and the folder reached so far is
            // selected.
            if (!c) break;
            ui::TreeView_Expand(Tree(), at, ui::TVE_EXPAND);
            at = c;
        }
        Fill(at);
        ui::TreeView_SelectItem(Tree(), at);
        selecting_ = false;
    }

    void UpdateStatus() {
        SetDlgItemText(kPathEdit, working_.c_str());
        char size[64] = "";
        // A negative result leaves the size text empty; an empty path asks about the root.
        const int64_t free = plat::FreeDiskBytes(working_.empty() ? "/" : working_.c_str());
        if (free >= 0) FormatByteSize(size, free, sizeof size);
        const char* word = LoadResString(kFreeText);
        char line[512];
        std::snprintf(line, sizeof line, " %s %s    %s", size, word ? word : "free", status_.c_str());
        SetDlgItemText(kFreeSpace, line);
    }

    std::string title_;
    std::string status_;
    std::vector<std::string> paths_;
    ui::HTREEITEM root_ = nullptr;
    bool selecting_ = false;
};

}  // namespace

// Returns 1 with the chosen folder in path, ending in a slash, or 0 after a cancel with path kept
// except for a trailing slash. path is both the start folder and the result.
int32_t BrowseForFolder(int32_t titleId, char* path, const char* statusText, HWND owner) {
    if (!path) return 0;
    RegisterBrowserTemplate();
    std::string working = path;
    if (working.size() > 1 && working.back() == '/') working.pop_back();
    if (working.size() > kMaxWorking) working.resize(kMaxWorking);
    if (!owner) {
        ui::FrameWindow* f = ui::GetMainFrame();
        owner = f ? f->Handle() : nullptr;
    }
    // The string buffers are reused by later look-ups: the title is copied once.
    const char* found = titleId > 0 ? LoadResString(titleId) : nullptr;
    const std::string title = found ? found : "";
    int result = IDCANCEL;
    // Each round builds a fresh dialog, whose tree is read from disk again and so can show a
    // folder just made.
    for (;;) {
        CFolderBrowser b(owner, title.c_str(), working, statusText);
        result = b.DoModal();
        working = b.working_;
        if (!b.restart_) break;
    }
    if (result != IDOK) {
        // WithoutTrailingSlash works on its own copy, so the text printed does not overlap the
        // buffer being written.
        std::snprintf(path, kMaxWorking + 1, "%s", WithoutTrailingSlash(path).c_str());
        return 0;
    }
    // Leaves room for the slash: 258 bytes plus "/" make 259, and the terminator fills the 260.
    if (working.size() > kMaxWorking - 1) working.resize(kMaxWorking - 1);
    if (working.empty() || working.back() != '/') working += '/';
    std::snprintf(path, kMaxWorking + 1, "%s", working.c_str());
    return 1;
}
