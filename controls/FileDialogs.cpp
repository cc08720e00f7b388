#include "controls/FileDialogs.h"

#include "controls/RecentFolders.h"

#include "controls/services/PlaybackUiService.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "project/SpecialProjects.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace controls {

int32_t LastFilterIndex = 0;

namespace {

constexpr int32_t kFileTemplateId = 29110;
constexpr int32_t kDeleteTitleId = 21261;  // "Delete Wave Project": OK reads "Delete"

// The shared recent folders keep the folder with its '/'.
void AddRecent(const std::string& folder) {
    AddRecentFolder(!folder.empty() && folder.back() == '/' ? folder : folder + "/");
}

// "description|pattern|..." -> its parts between the bars.
std::vector<std::string> FilterParts(const std::string& filter) {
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

// "description|pattern|..." -> the descriptions (what the type combo shows).
std::vector<std::string> FilterNames(const std::string& filter) {
    const std::vector<std::string> parts = FilterParts(filter);
    std::vector<std::string> names;
    for (size_t i = 0; i < parts.size(); i += 2)
        if (!parts[i].empty()) names.push_back(parts[i]);
    return names;
}

// "description|pattern|..." -> the patterns ("*.wav;*.aif" each), in the order of the names.
std::vector<std::string> FilterPatterns(const std::string& filter) {
    const std::vector<std::string> parts = FilterParts(filter);
    std::vector<std::string> patterns;
    for (size_t i = 0; i < parts.size(); i += 2)
        if (!parts[i].empty()) patterns.push_back(i + 1 < parts.size() ? parts[i + 1] : "*");
    return patterns;
}

bool MatchesAny(const std::string& name, const std::string& patterns) {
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

void TrimFolder(char* folder) {
    if (!folder) return;
    size_t n = std::strlen(folder);
    while (n > 1 && (folder[n - 1] == '/' || folder[n - 1] == '\\')) folder[--n] = 0;
}

void Copy(char* dst, const std::string& s) {
    if (!dst) return;
    std::strncpy(dst, s.c_str(), kMaxPath - 1);
    dst[kMaxPath - 1] = 0;
}

void RegisterFileTemplate(const char* title, bool dump, bool multi, FileDialogExtension* ext) {
    ui::DialogTemplate t = ui::NewDialogTemplate(kFileTemplateId, title, ext ? std::max<int16_t>(260, ext->Width()) : 260, 0);
    using K = ui::ControlKind;
    int16_t y = 7;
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
    if (ext) y = int16_t(y + ext->AddItems(&t.items, y));
    t.items.push_back({K::kDefButton, IDOK, "OK", 146, y, 50, 14, WS_TABSTOP});
    t.items.push_back({K::kButton, IDCANCEL, "Cancel", 203, y, 50, 14, WS_TABSTOP});
    t.cy = int16_t(y + 21);
    ui::RegisterDialogTemplate(t);
}

class CKorFileDialog : public ui::Dialog {
public:
    CKorFileDialog(const std::string& folder, const std::string& name, const std::vector<std::string>& types,
               const std::vector<std::string>& patterns, bool dump, int32_t option, bool mustExist, bool multi,
               bool deleteTitle, FileDialogExtension* ext)
        : ui::Dialog(kFileTemplateId, nullptr), folder_(folder), name_(name), types_(types), patterns_(patterns),
          dump_(dump), option_(option), mustExist_(mustExist), multi_(multi), deleteTitle_(deleteTitle), ext_(ext) {}

    std::string folder, name;
    std::vector<std::string> names;  // every chosen name; one unless several were selected
    int32_t typeIndex = 0;
    int32_t option = 0;

    bool OnInitDialog() override {
        SetDlgItemText(kFileFolderId, folder_.c_str());
        SetDlgItemText(kFileNameId, name_.c_str());
        for (const std::string& s : types_) Send(kFileTypeId, CB_ADDSTRING, s.c_str());
        if (!types_.empty())
            ui::SendDlgItemMessage(Handle(), kFileTypeId, CB_SETCURSEL,
                                   WPARAM(LastFilterIndex < int32_t(types_.size()) ? LastFilterIndex : 0), 0);
        FillRecentFolderCombo(Handle(), kRecentFolderId);
        SelectRecentFolderInCombo();
        if (dump_) CheckDlgButton(kImportAsDumpId, (option_ & 4) ? 1 : 0);
        SetDlgItemText(IDOK, deleteTitle_ ? "Delete" : "OK");
        ui::Dialog::OnInitDialog();
        FillList();
        // Typing goes to the file name, as in every file dialog; Enter then confirms it.
        if (HWND nameField = GetDlgItem(kFileNameId)) {
            ui::SetFocus(nameField);
            ui::SendMessage(nameField, EM_SETSEL, 0, -1);
        }
        if (ext_) ext_->OnInit(this);
        return false;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (ext_ && ext_->OnCommand(this, id, code)) return true;
        // Picking a recent folder moves the dialog there.
        if (id == UINT(kRecentFolderId) && code == int(CBN_SELCHANGE)) {
            const int32_t i = ChosenRecentFolder(Handle(), kRecentFolderId);
            if (i >= 0) {
                std::string dir = RecentFolders()[size_t(i)];
                while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
                SetDlgItemText(kFileFolderId, dir.c_str());
            }
            return true;
        }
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
        if (id == UINT(kFileListId) && code == int(LBN_SELCHANGE) && multi_) {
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
            const LRESULT i = ui::SendDlgItemMessage(Handle(), kFileListId, LB_GETCURSEL, 0, 0);
            if (i < 0 || size_t(i) >= entries_.size()) return true;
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
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        name = GetDlgItemText(kFileNameId);
        if (name.empty()) return;  // nothing chosen yet
        std::string dir = CurrentFolder();
        // The list's selection counts only while the name field still shows it.
        const bool several = multi_ && selected_.size() > 1 && name == selectedText_;
        if (!several && !TakeTypedPath(&dir, &name)) return;
        names = several ? selected_ : std::vector<std::string>{name};
        name = names.front();
        if (mustExist_) {
            const std::string path = dir.back() == '/' ? dir + name : dir + "/" + name;
            if (!plat::FileExists(path.c_str()) || plat::IsDirectory(path.c_str())) {
                ShowMessage("The file does not exist.", kMbOk);
                return;
            }
        }
        folder = dir;
        const LRESULT i = ui::SendDlgItemMessage(Handle(), kFileTypeId, CB_GETCURSEL, 0, 0);
        typeIndex = i < 0 ? 0 : int32_t(i);
        option = dump_ && IsDlgButtonChecked(kImportAsDumpId) ? 4 : 0;
        if (ext_) ext_->OnClose(this, true);
        EndDialog(IDOK);
    }
    void OnCancel() override {
        if (ext_) ext_->OnClose(this, false);
        ui::Dialog::OnCancel();
    }

    // What the list shows: folders (with '/') first, then the matching files, by name.
    struct Entry {
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries_;

private:
    // A typed name may be a path ("~/" is the home folder): absolute, or from the folder
    // shown. A folder (or a path ending in '/') is entered and the dialog stays; false then.
    bool TakeTypedPath(std::string* dir, std::string* file) {
        std::string typed = *file;
        if (typed.compare(0, 2, "~/") == 0 || typed == "~")
            if (const char* home = std::getenv("HOME")) typed = std::string(home) + typed.substr(1);
        if (typed.find('/') == std::string::npos) {
            const std::string inside = *dir == "/" ? "/" + typed : *dir + "/" + typed;
            if (!plat::IsDirectory(inside.c_str())) return true;
            typed = inside;
        }
        std::filesystem::path p(typed);
        if (p.is_relative()) p = std::filesystem::path(*dir) / p;
        p = p.lexically_normal();
        std::string full = p.string();
        if (plat::IsDirectory(full.c_str()) || full.back() == '/') {
            while (full.size() > 1 && full.back() == '/') full.pop_back();
            if (!plat::IsDirectory(full.c_str())) {
                ShowMessage("The folder does not exist.", kMbOk);
                return false;
            }
            SetDlgItemText(kFileFolderId, full.c_str());
            SetDlgItemText(kFileNameId, "");
            return false;
        }
        std::string parent = p.parent_path().string();
        if (parent.empty()) parent = "/";
        if (!plat::IsDirectory(parent.c_str())) {
            ShowMessage("The folder does not exist.", kMbOk);
            return false;
        }
        *dir = parent;
        *file = p.filename().string();
        return true;
    }
    // Several selected files show as "a" "b" in the name field, one as its name.
    void ShowSelectedNames() {
        std::vector<int32_t> items(entries_.size() + 1);
        const LRESULT n = ui::SendDlgItemMessage(Handle(), kFileListId, LB_GETSELITEMS, WPARAM(items.size()),
                                                 reinterpret_cast<LPARAM>(items.data()));
        selected_.clear();
        for (LRESULT k = 0; k < n; ++k) {
            const size_t i = size_t(items[size_t(k)]);
            if (i < entries_.size() && !entries_[i].folder) selected_.push_back(entries_[i].name);
        }
        if (selected_.empty()) return;
        selectedText_ = selected_.size() == 1 ? selected_.front() : std::string();
        if (selected_.size() > 1)
            for (const std::string& s : selected_) selectedText_ += (selectedText_.empty() ? "\"" : " \"") + s + "\"";
        SetDlgItemText(kFileNameId, selectedText_.c_str());
    }
    void SelectRecentFolderInCombo() { controls::SelectRecentFolderInCombo(Handle(), kRecentFolderId, CurrentFolder()); }
    static std::string JoinFolder(const std::string& dir, const std::string& name) {
        return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
    }
    std::string CurrentFolder() const {
        std::string dir = GetDlgItemText(kFileFolderId);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        return dir.empty() ? "." : dir;
    }
    void FillList() {
        entries_.clear();
        selected_.clear();
        ui::SendDlgItemMessage(Handle(), kFileListId, LB_RESETCONTENT, 0, 0);
        const LRESULT t = ui::SendDlgItemMessage(Handle(), kFileTypeId, CB_GETCURSEL, 0, 0);
        const std::string pattern = t >= 0 && size_t(t) < patterns_.size() ? patterns_[size_t(t)] : "*";
        std::vector<Entry> folders, files;
        std::error_code ec;
        const std::string dir = CurrentFolder();
        if (dir != "/") folders.push_back({"..", true});
        std::filesystem::directory_iterator it(dir, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const std::string n = it->path().filename().string();
            if (n.empty() || n[0] == '.') continue;
            std::error_code e2;
            if (it->is_directory(e2))
                folders.push_back({n, true});
            else if (MatchesAny(n, pattern))
                files.push_back({n, false});
        }
        auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
        std::sort(folders.begin() + (dir != "/" ? 1 : 0), folders.end(), byName);
        std::sort(files.begin(), files.end(), byName);
        entries_ = folders;
        entries_.insert(entries_.end(), files.begin(), files.end());
        for (const Entry& e : entries_) {
            const std::string shown = e.folder ? e.name + "/" : e.name;
            ui::SendDlgItemMessage(Handle(), kFileListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        }
    }
    void Send(int32_t id, UINT msg, const char* text) {
        ui::SendDlgItemMessage(Handle(), id, msg, 0, reinterpret_cast<LPARAM>(text));
    }
    std::string folder_, name_;
    std::vector<std::string> types_;
    std::vector<std::string> patterns_;
    bool dump_;
    int32_t option_;
    bool mustExist_;
    bool multi_;
    bool deleteTitle_;
    FileDialogExtension* ext_;
    std::vector<std::string> selected_;
    std::string selectedText_;
};

// What the user chose: the folder without trailing '/' and the names in it.
struct Choice {
    std::string folder;
    std::vector<std::string> names;
    int32_t typeIndex = 0;
    int32_t option = 0;
};

// Shows the dialog; on OK the folder is the latest recent folder (not for previews).
bool Choose(int32_t titleId, char* folder, const char* initialName, const char* filter, uint32_t extraFlags,
            int32_t option, bool preview, bool multi, Choice* out, FileDialogExtension* ext = nullptr) {
    GlobalPathBuffer[0] = 0;
    std::string filterText;
    if (reinterpret_cast<uintptr_t>(filter) < 65537) {
        const char* s = ui::LoadString(UINT(reinterpret_cast<uintptr_t>(filter)));
        filterText = s ? s : "";
    } else {
        filterText = filter;
    }
    TrimFolder(folder);
    const char* title = ui::LoadString(UINT(titleId));
    const bool dump = (extraFlags & kFileImportAsDump) != 0;
    ui::ReleaseCapture();
    RegisterFileTemplate(title ? title : "", dump, multi, ext);
    CKorFileDialog dlg(folder ? folder : "", initialName ? initialName : "", FilterNames(filterText),
                       FilterPatterns(filterText), dump, option, preview, multi, titleId == kDeleteTitleId, ext);
    if (dlg.DoModal() != IDOK) return false;
    std::string dir = dlg.folder;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    for (const std::string& n : dlg.names)
        if ((dir.empty() ? n : dir + "/" + n).size() >= size_t(kMaxPath)) return false;
    if (!preview) AddRecent(dir);
    out->folder = dir;
    out->names = dlg.names;
    out->typeIndex = dlg.typeIndex;
    out->option = dlg.option;
    return true;
}

std::string PathOf(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder.back() == '/' ? folder + name : folder + "/" + name;
}

int32_t Run(int32_t titleId, char* folder, char* name, const char* filter, uint32_t extraFlags,
            int32_t* optionSlot, bool nameIsInitial, bool preview = false) {
    Choice c;
    if (!Choose(titleId, folder, nameIsInitial ? name : nullptr, filter, extraFlags, optionSlot ? *optionSlot : 0,
                preview, false, &c))
        return 0;
    LastFilterIndex = c.typeIndex;
    Copy(name, c.names.front());
    Copy(folder, c.folder);
    Copy(GlobalPathBuffer, PathOf(c.folder, c.names.front()));
    if (optionSlot) *optionSlot = c.option;
    return 1;
}

}  // namespace

int32_t RequestFileName(int32_t titleId, char* folder, char* name, const char* filter, uint32_t extraFlags,
                        int32_t* optionSlot) {
    if (ProgramStateFlags & kPsfQuiet) return 1;
    return Run(titleId, folder, name, filter, extraFlags, optionSlot, false);
}

int32_t RequestFileNameFilter(int32_t titleId, char* folder, char* name, const char* filter) {
    return Run(titleId, folder, name, filter, 0, nullptr, true);
}

int32_t RequestFileNames(int32_t titleId, char* folder, const char* filter, int32_t* filterIndex,
                         std::vector<std::string>* paths) {
    return RequestFileNamesEx(titleId, folder, filter, filterIndex, paths, nullptr);
}

int32_t RequestFileNamesEx(int32_t titleId, char* folder, const char* filter, int32_t* filterIndex,
                           std::vector<std::string>* paths, FileDialogExtension* extension) {
    if (!paths) return 0;
    paths->clear();
    const int32_t keep = LastFilterIndex;
    if (filterIndex) LastFilterIndex = *filterIndex;
    Choice c;
    const bool chosen = Choose(titleId, folder, nullptr, filter, 0, 0, true, true, &c, extension);
    LastFilterIndex = chosen ? c.typeIndex : keep;
    if (!chosen) return 0;
    if (filterIndex) *filterIndex = c.typeIndex;
    AddRecent(c.folder);
    Copy(folder, c.folder);
    for (const std::string& n : c.names) paths->push_back(PathOf(c.folder, n));
    Copy(GlobalPathBuffer, paths->front());
    return 1;
}

int32_t RequestSaveFileNameEx(int32_t titleId, char* folder, char* name, const char* filter, int32_t* filterIndex,
                              FileDialogExtension* extension) {
    const int32_t keep = LastFilterIndex;
    if (filterIndex) LastFilterIndex = *filterIndex;
    Choice c;
    const bool chosen = Choose(titleId, folder, name, filter, 0, 0, false, false, &c, extension);
    LastFilterIndex = chosen ? c.typeIndex : keep;
    if (!chosen) return 0;
    if (filterIndex) *filterIndex = c.typeIndex;
    Copy(name, c.names.front());
    Copy(folder, c.folder);
    Copy(GlobalPathBuffer, PathOf(c.folder, c.names.front()));
    return 1;
}

int32_t RequestFileNameWithPreview(int32_t titleId, char* folder, char* name, int32_t filterId) {
    if (!name) return 0;
    svc::playbackui::StopPlaybackForPreview();
    return Run(titleId, folder, name, reinterpret_cast<const char*>(uintptr_t(uint32_t(filterId))), 0, nullptr, true,
               true);
}

int32_t DeleteWaveProjectsDialog(int32_t titleId, char* folder, int32_t filterId) {
    if (ProgramStateFlags & kPsfQuiet) return 1;
    Choice c;
    if (!Choose(titleId, folder, nullptr, reinterpret_cast<const char*>(uintptr_t(uint32_t(filterId))), 0, 0, false,
                true, &c))
        return 0;
    // Several names: the folder, then each name on its own line.
    std::string selection = c.names.size() == 1 ? PathOf(c.folder, c.names.front()) : c.folder;
    if (c.names.size() > 1)
        for (const std::string& n : c.names) selection += "\n" + n;
    Copy(GlobalPathBuffer, c.names.size() == 1 ? selection : c.folder);
    // Nothing is deleted unasked: a typed name may reach a project file only with ".HDP".
    std::vector<std::string> targets;
    bool anyExists = plat::FileExists(GlobalPathBuffer);
    for (const std::string& n : c.names) {
        char projectName[kMaxPath];
        Copy(projectName, n);
        if (!SetFileExtension(projectName, kExtHDP, 1)) continue;  // would not fit: nothing of that name
        targets.push_back(projectName);
        anyExists = anyExists || plat::FileExists(PathOf(c.folder, projectName).c_str());
    }
    if (anyExists) {
        const char* question = ui::LoadString(684);
        // The names are put in place of "%s" as they are, never read as a format.
        std::string text = question && *question ? question : "Delete file(s) ?\n%s";
        const size_t at = text.find("%s");
        if (at != std::string::npos) text.replace(at, 2, selection);
        if (!AskTwoChoices(text.c_str(), 501, 21248, nullptr, 0)) return 0;
    }
    for (const std::string& n : targets) {
        char projectName[kMaxPath];
        char projectFolder[kMaxPath];
        Copy(projectName, n);
        Copy(projectFolder, c.folder);
        NewProjectParams params{};
        params.np_Name = projectName;
        params.np_Folder = projectFolder;
        if (FindOpenProjektByName(&params)) {
            const char* refused = ui::LoadString(21384);
            ShowMessageHelp(refused && *refused ? refused : "This project ist still open and cannot be deleted !",
                            21384);
            return 0;
        }
        DeleteProjectFiles(PathOf(c.folder, projectName).c_str());
    }
    Copy(folder, c.folder);
    LastFilterIndex = c.typeIndex;
    return 1;
}

}  // namespace controls
