/*
 * Runs a modal file chooser and hands back the folder, the chosen names, the file type index and
 * an option value. RunFileDialog registers a template shaped by the request, runs FileDialog on it
 * and copies the results out only after OK. The text of the folder field drives the rest: a change
 * to it refills the list, selects the matching recent folder and informs the extension. Picking a
 * recent folder, double-clicking a folder and typing a path therefore navigate just by writing
 * that field. An optional extension adds its own controls and sees commands before the dialog
 * does.
 */
#include "platform/ui/FileDialog.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace ui {

namespace {

constexpr int32_t kFileTemplateId = 29110;

// "description|pattern|..." -> its parts between the bars.
std::vector<std::string> FileFilterParts(const std::string& filter) {
    // Empty parts in the middle are kept so that descriptions and patterns stay paired by even and
    // odd index, while a final bar adds no part: "WAV|*.wav|" gives two parts, "WAV|*.wav||" gives
    // three, the last one empty.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < filter.size()) {
        size_t bar = filter.find('|', start);
        if (bar == std::string::npos) bar = filter.size();
        parts.push_back(filter.substr(start, bar - start));
        start = bar + 1;
    }
    return parts;
}

}  // namespace

// Pairs with an empty description are skipped here and in FileFilterPatterns alike, so an index
// into the names is also valid for the patterns.
std::vector<std::string> FileFilterNames(const std::string& filter) {
    const std::vector<std::string> parts = FileFilterParts(filter);
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); i += 2)
        if (!parts[i].empty()) names.push_back(parts[i]);
    return names;
}

// "description|pattern|..." -> the patterns ("*.wav;*.aif" each), in the order of the names.
std::vector<std::string> FileFilterPatterns(const std::string& filter) {
    const std::vector<std::string> parts = FileFilterParts(filter);
    std::vector<std::string> patterns;
    // A last description without a pattern gets "*": "WAV|*.wav|All" gives "*.wav" and "*".
    for (size_t i = 0; i < parts.size(); i += 2)
        if (!parts[i].empty()) patterns.push_back(i + 1 < parts.size() ? parts[i + 1] : "*");
    return patterns;
}

// Tries the patterns one by one without regard to case, so "*.wav; *.aif" accepts "KICK.AIF"; the
// space after the semicolon is dropped. An empty pattern list accepts no file.
bool FileMatchesPatterns(const std::string& name, const std::string& patterns) {
    size_t start = 0;
    while (start <= patterns.size()) {
        size_t semi = patterns.find(';', start);
        if (semi == std::string::npos) semi = patterns.size();
        std::string p = patterns.substr(start, semi - start);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        // "*.*" names every file, also those without a dot.
        if (p == "*.*" || (!p.empty() && fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0)) return true;
        start = semi + 1;
    }
    return false;
}

namespace {

// Stacks the items downwards with y as the running top edge. Without check box and extension the
// four rows take y from 7 to 79, the list moves it to 165, where the buttons go, and the height
// becomes 186.
void RegisterFileTemplate(const std::string& title, bool dump, bool multi, FileDialogExtension* ext) {
    const int16_t width = ext ? std::max<int16_t>(260, ext->Width()) : int16_t(260);
    DialogTemplate t = NewDialogTemplate(kFileTemplateId, title.c_str(), width, 0);
    using K = ControlKind;
    int16_t y = 7;
    // The 60 given to a combo box counts its open drop-down list, as usual for this control, so
    // rows can still follow each other in steps of 18.
    auto row = [&](const char* label, K kind, int32_t id) {
        t.items.push_back({K::kStatic, -1, label, 7, int16_t(y + 2), 50, 8, 0});
        t.items.push_back({kind, id, "", 60, y, 193, kind == K::kEdit ? int16_t(12) : int16_t(60), WS_TABSTOP});
        y = int16_t(y + 18);
    };
    row("Folder:", K::kEdit, kFileFolderId);
    row("File name:", K::kEdit, kFileNameId);
    row("Files of type:", K::kComboDropList, kFileTypeId);
    row("Recent Dir.:", K::kComboDropList, kRecentFolderId);
    if (dump) {
        t.items.push_back({K::kCheckBox, kImportAsDumpId, "Import as dump", 60, y, 120, 10, WS_TABSTOP});
        y = int16_t(y + 16);
    }
    t.items.push_back({K::kListBox, kFileListId, "", 60, y, 193, 80, WS_TABSTOP | (multi ? LBS_EXTENDEDSEL : 0u)});
    y = int16_t(y + 86);
    // AddItems returns the height it used, which pushes the buttons below the extension's items.
    if (ext) y = int16_t(y + ext->AddItems(&t.items, y));
    t.items.push_back({K::kDefButton, IDOK, "OK", 146, y, 50, 14, WS_TABSTOP});
    t.items.push_back({K::kButton, IDCANCEL, "Cancel", 203, y, 50, 14, WS_TABSTOP});
    t.cy = int16_t(y + 21);
    RegisterDialogTemplate(t);
}

class FileDialog : public Dialog {
public:
    explicit FileDialog(const FileDialogRequest& r)
        : Dialog(kFileTemplateId, r.owner), r_(r), types_(FileFilterNames(r.filter)),
          patterns_(FileFilterPatterns(r.filter)), ext_(r.extension) {}

    // Results for RunFileDialog, meaningful only after DoModal returned IDOK; OnOK may already
    // have changed the name on an attempt that left the dialog open.
    std::string folder, name;
    std::vector<std::string> names;  // every chosen name; one unless several were selected
    int32_t typeIndex = 0;
    int32_t option = 0;

    bool OnInitDialog() override {
        SetDlgItemText(kFileFolderId, r_.folder.c_str());
        SetDlgItemText(kFileNameId, r_.name.c_str());
        for (const std::string& s : types_) Send(kFileTypeId, CB_ADDSTRING, s.c_str());
        // An index outside the list falls back to the first type: with three types both -1 and 5
        // select entry 0.
        if (!types_.empty())
            SendDlgItemMessage(Handle(), kFileTypeId, CB_SETCURSEL,
                                   WPARAM(r_.filterIndex >= 0 && r_.filterIndex < int32_t(types_.size()) ? r_.filterIndex : 0), 0);
        FillRecentFolderCombo();
        SelectRecentFolderInCombo();
        // The value 4 in option stands for this check box in both directions; OnOK returns 4 or 0
        // from it.
        if (r_.importAsDump) CheckDlgButton(kImportAsDumpId, (r_.option & 4) ? 1 : 0);
        SetDlgItemText(IDOK, r_.okText.c_str());
        Dialog::OnInitDialog();
        // Setting the folder text above can already have filled the list before a type was
        // selected; this fill uses the pattern of the selected type.
        FillList();
        // Typing goes to the file name, as in every file dialog; Enter then confirms it.
        if (HWND nameField = GetDlgItem(kFileNameId)) {
            ui::SetFocus(nameField);
            ui::SendMessage(nameField, EM_SETSEL, 0, -1);
        }
        if (ext_) ext_->OnInit(this);
        // False keeps the focus set above; true would move it to the first control that takes it.
        return false;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (ext_ && ext_->OnCommand(this, id, code)) return true;
        // Picking a recent folder moves the dialog there.
        if (id == UINT(kRecentFolderId) && code == int(CBN_SELCHANGE)) {
            const LRESULT i = SendDlgItemMessage(Handle(), kRecentFolderId, CB_GETCURSEL, 0, 0);
            // The combo box is filled in the order of recentFolders, so its selection is an index
            // into that vector.
            if (i >= 0 && size_t(i) < r_.recentFolders.size()) {
                std::string dir = r_.recentFolders[size_t(i)];
                while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
                SetDlgItemText(kFileFolderId, dir.c_str());
            }
            return true;
        }
        // Comes with each keystroke as well as with text set by code, so a half-typed path is
        // normal here; a folder that cannot be read just leaves ".." in the list.
        if (id == UINT(kFileFolderId) && code == int(EN_CHANGE)) {
            FillList();
            SelectRecentFolderInCombo();
            if (ext_) ext_->OnFolderChange(this, CurrentFolder());
            return true;
        }
        if (id == UINT(kFileTypeId) && code == int(CBN_SELCHANGE)) {
            FillList();
            return true;
        }
        if (id == UINT(kFileListId) && code == int(LBN_SELCHANGE) && r_.multi) {
            // Copied first because ShowSelectedNames rebuilds selected_. Going from {a} to {a, c}
            // reports c, going back to {a} reports a, and when a range is added the last new name
            // is reported.
            const std::vector<std::string> before = selected_;
            ShowSelectedNames();
            if (ext_ && !selected_.empty()) {
                // The file the click added; the first one when the click only took some away.
                std::string clicked = selected_.front();
                for (const std::string& n : selected_)
                    if (std::find(before.begin(), before.end(), n) == before.end()) clicked = n;
                ext_->OnSelectionChange(this, JoinFolder(CurrentFolder(), clicked));
            }
            return true;
        }
        if (id == UINT(kFileListId) && (code == int(LBN_SELCHANGE) || code == int(LBN_DBLCLK))) {
            const LRESULT i = SendDlgItemMessage(Handle(), kFileListId, LB_GETCURSEL, 0, 0);
            if (i < 0 || size_t(i) >= entries_.size()) return true;
            // A copy, because writing the folder field below refills entries_ while the entry is
            // still in use.
            const Entry e = entries_[size_t(i)];
            if (!e.folder) {
                SetDlgItemText(kFileNameId, e.name.c_str());
                if (ext_ && code == int(LBN_SELCHANGE)) ext_->OnSelectionChange(this, JoinFolder(CurrentFolder(), e.name));
                if (code == int(LBN_DBLCLK)) OnOK();
            } else if (code == int(LBN_DBLCLK)) {
                // Into the folder (or up for "..").
                std::filesystem::path p = std::filesystem::path(CurrentFolder());
                p = e.name == ".." ? p.parent_path() : p / e.name;
                SetDlgItemText(kFileFolderId, p.string().c_str());
            }
            return true;
        }
        return Dialog::OnCmdMsg(id, code, extra);
    }
    // Each plain return leaves the dialog open. Only a name that passes all checks reaches
    // EndDialog.
    void OnOK() override {
        name = GetDlgItemText(kFileNameId);
        if (name.empty()) return;  // nothing chosen yet
        std::string dir = CurrentFolder();
        // The list's selection counts only while the name field still shows it.
        const bool several = r_.multi && selected_.size() > 1 && name == selectedText_;
        if (!several && !TakeTypedPath(&dir, &name)) return;
        names = several ? selected_ : std::vector<std::string>{name};
        name = names.front();
        if (r_.mustExist)
            for (const std::string& n : names)
                if (!IsFile(JoinFolder(dir, n))) {
                    Notify("The file does not exist.");
                    return;
                }
        folder = dir;
        const LRESULT i = SendDlgItemMessage(Handle(), kFileTypeId, CB_GETCURSEL, 0, 0);
        typeIndex = i < 0 ? 0 : int32_t(i);
        option = r_.importAsDump && IsDlgButtonChecked(kImportAsDumpId) ? 4 : 0;
        // The extension is told before EndDialog, while its controls can still be read.
        if (ext_) ext_->OnClose(this, true);
        EndDialog(IDOK);
    }
    void OnCancel() override {
        if (ext_) ext_->OnClose(this, false);
        Dialog::OnCancel();
    }

    // What the list shows: folders (with '/') first, then the matching files, by name.
    struct Entry {
        std::string name;
        bool folder;
    };
    // Entry i belongs to line i of the list box; FillList rebuilds both together, and the
    // selection handlers rely on the match.
    std::vector<Entry> entries_;

private:
    // A typed name may be a path ("~/" is the home folder): absolute, or from the folder
    // shown. A folder (or a path ending in '/') is entered and the dialog stays; false then.
    bool TakeTypedPath(std::string* dir, std::string* file) {
        std::string typed = *file;
        if (typed.compare(0, 2, "~/") == 0 || typed == "~")
            if (const char* home = std::getenv("HOME")) typed = std::string(home) + typed.substr(1);
        // A plain name without a slash stays as it is, with dir unchanged, unless the shown folder
        // has a subfolder of that name, which is then entered.
        if (typed.find('/') == std::string::npos) {
            const std::string inside = *dir == "/" ? "/" + typed : *dir + "/" + typed;
            if (!IsFolder(inside)) return true;
            typed = inside;
        }
        std::filesystem::path p(typed);
        if (p.is_relative()) p = std::filesystem::path(*dir) / p;
        // With "/a/b" shown, "../c.wav" becomes "/a/c.wav", which ends as dir "/a" and file
        // "c.wav". The folding works on the text alone and does not follow symbolic links.
        p = p.lexically_normal();
        std::string full = p.string();
        if (IsFolder(full) || full.back() == '/') {
            while (full.size() > 1 && full.back() == '/') full.pop_back();
            if (!IsFolder(full)) {
                Notify("The folder does not exist.");
                return false;
            }
            SetDlgItemText(kFileFolderId, full.c_str());
            // Cleared so that the next Enter does not try the same path again inside the folder
            // just entered.
            SetDlgItemText(kFileNameId, "");
            return false;
        }
        std::string parent = p.parent_path().string();
        if (parent.empty()) parent = "/";
        // Checked even when the file itself need not exist, so a new name always gets an existing
        // folder.
        if (!IsFolder(parent)) {
            Notify("The folder does not exist.");
            return false;
        }
        *dir = parent;
        *file = p.filename().string();
        return true;
    }
    // Several selected files show as "a" "b" in the name field, one as its name.
    void ShowSelectedNames() {
        // One element more than needed keeps the buffer non-empty for an empty list. A negative
        // result from the list box simply skips the loop below.
        std::vector<int32_t> items(entries_.size() + 1);
        const LRESULT n = SendDlgItemMessage(Handle(), kFileListId, LB_GETSELITEMS, WPARAM(items.size()),
                                                 reinterpret_cast<LPARAM>(items.data()));
        selected_.clear();
        for (LRESULT k = 0; k < n; ++k) {
            const size_t i = size_t(items[size_t(k)]);
            if (i < entries_.size() && !entries_[i].folder) selected_.push_back(entries_[i].name);
        }
        // With only folders selected the name field keeps its text, and the empty selected_ makes
        // OnOK treat that text as typed.
        if (selected_.empty()) return;
        selectedText_ = selected_.size() == 1 ? selected_.front() : std::string();
        if (selected_.size() > 1)
            for (const std::string& s : selected_) selectedText_ += (selectedText_.empty() ? "\"" : " \"") + s + "\"";
        SetDlgItemText(kFileNameId, selectedText_.c_str());
    }
    void Notify(const char* text) {
        if (r_.notify) r_.notify(text);
    }
    // The error_code overload does not throw; a path that cannot be examined counts as no folder.
    static bool IsFolder(const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_directory(p, ec);
    }
    static bool IsFile(const std::string& p) {
        std::error_code ec;
        return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
    }
    void FillRecentFolderCombo() {
        SendDlgItemMessage(Handle(), kRecentFolderId, CB_RESETCONTENT, 0, 0);
        for (const std::string& f : r_.recentFolders)
            SendDlgItemMessage(Handle(), kRecentFolderId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
        if (r_.fitRecentCombo) r_.fitRecentCombo(GetDlgItem(kRecentFolderId));
    }
    // The entry equal to the folder shown (both with a trailing '/'), or none.
    void SelectRecentFolderInCombo() {
        std::string dir = CurrentFolder();
        if (dir.empty() || dir.back() != '/') dir += '/';
        // Minus one clears the selection when no entry matches. Setting it from code sends no
        // CBN_SELCHANGE, so this cannot write back to the folder field.
        WPARAM at = WPARAM(-1);
        for (size_t i = 0; i < r_.recentFolders.size(); ++i) {
            std::string f = r_.recentFolders[i];
            if (f.empty() || f.back() != '/') f += '/';
            if (f == dir) {
                at = WPARAM(i);
                break;
            }
        }
        SendDlgItemMessage(Handle(), kRecentFolderId, CB_SETCURSEL, at, 0);
    }
    // Avoids a doubled slash at the root: "/" and "a" give "/a". An empty dir gives the name
    // alone.
    static std::string JoinFolder(const std::string& dir, const std::string& name) {
        return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
    }
    // Never returns an empty string: "/a//" becomes "/a", "/" stays, and an empty field means ".".
    // The comparisons with "/" elsewhere depend on this form.
    std::string CurrentFolder() const {
        std::string dir = GetDlgItemText(kFileFolderId);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir.empty() ? "." : dir;
    }
    void FillList() {
        entries_.clear();
        selected_.clear();
        SendDlgItemMessage(Handle(), kFileListId, LB_RESETCONTENT, 0, 0);
        const LRESULT t = SendDlgItemMessage(Handle(), kFileTypeId, CB_GETCURSEL, 0, 0);
        const std::string pattern = t >= 0 && size_t(t) < patterns_.size() ? patterns_[size_t(t)] : "*";
        std::vector<Entry> folders, files;
        std::error_code ec;
        const std::string dir = CurrentFolder();
        if (dir != "/") folders.push_back({"..", true});
        std::filesystem::directory_iterator it(dir, ec), end;
        // An error ends the loop and keeps what was read so far; ec is tested before the iterator
        // is used.
        for (; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (n.empty() || n[0] == '.') continue;
            // Its own error code, so that one unreadable entry does not end the whole listing;
            // such an entry is then tested as a file.
            std::error_code e2;
            if (it->is_directory(e2))
                folders.push_back({n, true});
            else if (FileMatchesPatterns(n, pattern))
                files.push_back({n, false});
        }
        auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
        // The sort starts after "..", which must stay on top; a folder named "-old" would
        // otherwise come before it. Names compare by byte value, so "Zoo" precedes "apple".
        std::sort(folders.begin() + (dir != "/" ? 1 : 0), folders.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        entries_ = folders;
        entries_.insert(entries_.end(), files.begin(), files.end());
        for (const Entry& e : entries_) {
            // The slash exists only in the shown text; entries_ keeps the bare name for building
            // paths.
            const std::string shown = e.folder ? e.name + "/" : e.name;
            SendDlgItemMessage(Handle(), kFileListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        }
    }
    void Send(int32_t id, UINT msg, const char* text) {
        SendDlgItemMessage(Handle(), id, msg, 0, reinterpret_cast<LPARAM>(text));
    }
    // Held by reference, so the request must outlive the dialog.
    const FileDialogRequest& r_;
    std::vector<std::string> types_;
    std::vector<std::string> patterns_;
    FileDialogExtension* ext_;
    std::vector<std::string> selected_;
    std::string selectedText_;
};

}  // namespace

// On cancel, or when the dialog could not be made, the result is false and choice stays untouched.
bool RunFileDialog(const FileDialogRequest& request, FileDialogChoice* choice) {
    if (!choice) return false;
    // A window still holding the mouse capture would keep mouse input away from the dialog.
    ReleaseCapture();
    // Registered anew for each run because title, check box, selection mode and extension items
    // differ between requests; it must be in place before DoModal looks it up.
    RegisterFileTemplate(request.title, request.importAsDump, request.multi, request.extension);
    FileDialog dlg(request);
    if (dlg.DoModal() != IDOK) return false;
    std::string dir = dlg.folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    choice->folder = dir;
    choice->names = dlg.names;
    choice->typeIndex = dlg.typeIndex;
    choice->option = dlg.option;
    return true;
}

}  // namespace ui
