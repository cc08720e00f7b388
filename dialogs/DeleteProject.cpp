// "Delete project": a virtual project file with the sample files it names, deleted after a
// confirmation. Whatever the file says, only regular sample files (and their companions) that
// no open project uses are listed, and only those that really lie in the project's own folder
// start checked: the names come from a file the user may have received from anywhere.
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "controls/DialogUtil.h"
#include "controls/FileDialogs.h"
#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/Paths.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "project/VipSources.h"

using ui::ControlKind;

namespace {

constexpr int32_t kProjectKindFolder = 39;
constexpr int32_t kStrTotals = 379, kStrChoose = 383, kStrVipFilter = 21264;

ui::DialogItem DeleteProjectItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                    uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

HWND DeleteProjectOwner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

std::string Resolved(const std::string& path) {
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool IsSampleKind(const std::string& path) {
    return HasExtension(path.c_str(), kExtWAV) || GetSourceKindFlags(path.c_str()) != 0;
}

// The size of a regular sample file (a WAVE file with its continuation parts); 0 otherwise.
int64_t SampleFileSize(const std::string& path, std::string* resolved) {
    if (path.empty() || path[0] != '/') return 0;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    *resolved = Resolved(path);
    if (resolved->empty() || !IsSampleKind(*resolved)) return 0;
    return std::max<int64_t>(0, GetLargeWaveSize(resolved->c_str()));
}

// Every file an open project reads or is: never offered for deletion.
std::unordered_set<std::string> FilesInUse() {
    std::unordered_set<std::string> used;
    if (!Global) return used;
    auto add = [&](const std::string& path) {
        const std::string r = Resolved(path);
        if (!r.empty()) used.insert(r);
    };
    for (ListHeader* list : {&Global->sb_ProjektList, &Global->sb_PLProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n)) {
            ProjektInfo* pi = FromNode<ProjektInfo>(n);
            add(GetProjektFilePath(pi));
            for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
                SampleInfo* si = FromNode<SampleInfo>(t);
                if (si->si_Extension && si->si_Extension->sie_Path[0]) add(si->si_Extension->sie_Path);
            }
        }
    return used;
}

bool IsOpenVip(const std::string& path) {
    const std::string r = Resolved(path);
    if (r.empty() || !Global) return false;
    for (ListNode* n = ListFirst(&Global->sb_PLProjektList); n; n = ListNext(n))
        if (Resolved(GetProjektFilePath(FromNode<ProjektInfo>(n))) == r) return true;
    return false;
}

void RegisterDeleteTemplates() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDeleteProjectDialogId, "Delete project", 340, 232);
    t.items = {
        DeleteProjectItem(ControlKind::kStatic, -1, "Project:", 8, 8, 40, 9),
        DeleteProjectItem(ControlKind::kComboDropList, kDpProject, "", 50, 6, 262, 12, WS_TABSTOP | WS_GROUP),
        DeleteProjectItem(ControlKind::kButton, kDpBrowse, "...", 316, 5, 16, 14, WS_TABSTOP),
        DeleteProjectItem(ControlKind::kStatic, -1, "Used Audio files:", 8, 26, 160, 9),
        DeleteProjectItem(ControlKind::kListView, kDpFileList, "", 8, 37, 324, 150, ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS | WS_TABSTOP),
        DeleteProjectItem(ControlKind::kStatic, 706, "Delete", 0, 0, 1, 1, 0),
        DeleteProjectItem(ControlKind::kStatic, 707, "File", 0, 0, 1, 1, 0),
        DeleteProjectItem(ControlKind::kStatic, 708, "Size", 0, 0, 1, 1, 0),
        DeleteProjectItem(ControlKind::kStatic, kDpTotals, "", 8, 192, 324, 9),
        DeleteProjectItem(ControlKind::kButton, kDpDelete, "Delete", 214, 210, 56, 14, WS_TABSTOP | WS_GROUP),
        DeleteProjectItem(ControlKind::kDefButton, IDOK, "Close", 276, 210, 56, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
    ui::DialogTemplate w = ui::NewDialogTemplate(kDeleteWarningDialogId, "Delete project", 300, 180);
    w.items = {
        DeleteProjectItem(ControlKind::kStatic, -1, "The following files will be deleted:", 8, 8, 284, 9),
        DeleteProjectItem(ControlKind::kListBox, kDpFileList, "", 8, 20, 284, 132, WS_TABSTOP),
        DeleteProjectItem(ControlKind::kButton, IDOK, "Delete Files", 176, 158, 56, 14, WS_TABSTOP | WS_GROUP),
        DeleteProjectItem(ControlKind::kDefButton, IDCANCEL, "Cancel", 236, 158, 56, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(w);
}

class CDeleteProjectWarningDialog : public ui::Dialog {
public:
    CDeleteProjectWarningDialog(HWND parent, std::vector<std::string> lines)
        : ui::Dialog(kDeleteWarningDialogId, parent), m_Lines(std::move(lines)) {}
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        for (const std::string& line : m_Lines)
            ui::SendDlgItemMessage(Handle(), kDpFileList, LB_ADDSTRING, 0, LPARAM(line.c_str()));
        return true;
    }

private:
    std::vector<std::string> m_Lines;
};

class CDeleteProjectDialog : public ui::Dialog {
public:
    CDeleteProjectDialog() : ui::Dialog(kDeleteProjectDialogId, DeleteProjectOwner()) {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        HWND d = Handle();
        for (int32_t id : {706, 707, 708}) ui::ShowWindow(ui::GetDlgItem(d, id), SW_HIDE);
        HWND list = List();
        ui::ListView_SetExtendedListViewStyle(list, ui::LVS_EX_CHECKBOXES | ui::LVS_EX_FULLROWSELECT);
        const int formats[3] = {ui::LVCFMT_CENTER, ui::LVCFMT_LEFT, ui::LVCFMT_CENTER};
        const int widths[3] = {55, 390, 63};
        for (int i = 0; i < 3; ++i)
            ui::ListView_InsertColumn(list, i, GetDlgItemText(706 + i).c_str(), widths[i], formats[i]);
        CollectProjects();
        ShowProjects(0);
        FillDeleteProjectFileList();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kDpProject) && code == int(CBN_SELCHANGE)) {
            FillDeleteProjectFileList();
            return true;
        }
        if (id == UINT(kDpBrowse) && code == int(BN_CLICKED)) {
            Browse();
            return true;
        }
        if (id == UINT(kDpDelete) && code == int(BN_CLICKED)) {
            DeleteChosen();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY) {
            const auto* h = reinterpret_cast<const NMHDR*>(lParam);
            if (h && h->idFrom == UINT(kDpFileList) && h->code == ui::LVN_ITEMCHANGED) {
                OnRowChanged(*reinterpret_cast<const ui::NMLISTVIEW*>(lParam));
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    struct Row {
        std::string path;
        int64_t kb;
    };

    HWND List() { return ui::GetDlgItem(Handle(), kDpFileList); }
    HWND Combo() { return ui::GetDlgItem(Handle(), kDpProject); }

    std::string SelectedProject() {
        const int32_t i = int32_t(ui::SendMessage(Combo(), CB_GETCURSEL, 0, 0));
        return i >= 0 && size_t(i) < m_Projects.size() ? m_Projects[size_t(i)] : std::string();
    }

    // The full paths of the recent-file list (a shortened display name opens nothing), as
    // project files; no open VIP's own file.
    void CollectProjects() {
        m_Projects.clear();
        char path[kMaxPath];
        for (int32_t i = 0; svc::app::GetRecentFilePath(i, path, sizeof path); ++i) {
            if (!path[0]) continue;
            const char* ext = PathExtension(path);
            if (*ext && !HasExtension(path, kExtVIP)) continue;
            if (!*ext && !SetExtVIP(path, 0)) continue;
            AddProject(path, false);
        }
    }

    bool AddProject(const std::string& path, bool front) {
        if (IsOpenVip(path)) return false;
        for (const std::string& p : m_Projects)
            if (strcasecmp(p.c_str(), path.c_str()) == 0) return false;
        m_Projects.insert(front ? m_Projects.begin() : m_Projects.end(), path);
        return true;
    }

    void ShowProjects(int32_t selected) {
        HWND combo = Combo();
        ui::SendMessage(combo, CB_RESETCONTENT, 0, 0);
        for (const std::string& p : m_Projects) ui::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(p.c_str()));
        if (!m_Projects.empty()) ui::SendMessage(combo, CB_SETCURSEL, WPARAM(selected), 0);
    }

    void FillDeleteProjectFileList() {
        m_Filling = true;
        m_Rows.clear();
        HWND list = List();
        ui::ListView_DeleteAllItems(list);
        const std::string project = SelectedProject();
        std::vector<VipSourceRecord> records;
        const bool opened = !project.empty() && !IsOpenVip(project) && ReadVipSourceList(project.c_str(), &records);
        if (opened) {
            const std::string projectFolder = FolderOf(project);
            const std::string ownFolder = Resolved(projectFolder);
            const std::unordered_set<std::string> inUse = FilesInUse();
            std::unordered_set<std::string> listed;
            for (VipSourceRecord& r : records) {
                std::string name = r.vs_Name;
                if (name.empty() || name.find('/') != std::string::npos) continue;
                if (HasExtension(name.c_str(), kExtHDP)) {
                    char buffer[kMaxPath];
                    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
                    if (SetExtWAV(buffer, 1)) name = buffer;
                }
                std::string folder = r.vs_Folder;
                if (!folder.empty() && folder.back() != '/') folder += '/';
                std::string resolved;
                int64_t size = SampleFileSize(r.vs_FullPath.empty() ? folder + name : r.vs_FullPath, &resolved);
                if (size <= 0) size = SampleFileSize(projectFolder + name, &resolved);
                if (size <= 0 || inUse.count(resolved) || !listed.insert(resolved).second) continue;
                AddRow(resolved, size, !ownFolder.empty() && FolderOf(resolved) == ownFolder + "/");
            }
        }
        ui::EnableWindow(ui::GetDlgItem(Handle(), kDpDelete), opened);
        m_Filling = false;
        UpdateDeleteTotals();
    }

    void AddRow(const std::string& path, int64_t size, bool own) {
        HWND list = List();
        const int row = ui::ListView_InsertItem(list, own ? 0 : ui::ListView_GetItemCount(list), "", LPARAM(m_Rows.size()));
        if (row < 0) return;
        char text[64];
        ui::ListView_SetItemText(list, row, 1, path.c_str());
        ui::ListView_SetItemText(list, row, 2, FormatByteSize(text, size, sizeof text));
        m_Rows.push_back({path, size / 1024});
        ui::ListView_SetCheckState(list, row, own);
    }

    void UpdateDeleteTotals() {
        if (m_Filling) return;
        HWND list = List();
        int64_t total = 0, chosen = 0;
        int32_t count = 0;
        for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) {
            const size_t k = size_t(ui::ListView_GetItemData(list, i));
            if (k >= m_Rows.size()) continue;
            total += m_Rows[k].kb * 1024;
            if (ui::ListView_GetCheckState(list, i)) {
                chosen += m_Rows[k].kb * 1024;
                ++count;
            }
        }
        m_Checked = count;
        char a[64], b[64], text[129];
        std::snprintf(text, sizeof text, GetResString(kStrTotals, " Total memory requirement: %s   to delete: %s"),
                      FormatByteSize(a, total, sizeof a), FormatByteSize(b, chosen, sizeof b));
        ui::SetDlgItemText(Handle(), kDpTotals, text);
    }

    // A click on the check box of one row of a multiple selection sets them all.
    void OnRowChanged(const ui::NMLISTVIEW& nm) {
        if (m_Filling || m_Spreading) return;
        const int32_t before = m_Checked;
        UpdateDeleteTotals();
        HWND list = List();
        if (m_Checked == before || !(nm.uChanged & ui::LVIF_STATE)) return;
        m_Spreading = true;
        controls::SpreadCheckOverSelection(list, nm.iItem);
        m_Spreading = false;
        UpdateDeleteTotals();
    }

    void Browse() {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        const std::string current = SelectedProject();
        std::snprintf(folder, sizeof folder, "%s", FolderOf(current).c_str());
        svc::settings::KindFolder(kProjectKindFolder, folder);
        if (!controls::RequestFileName(kStrChoose, folder, name, reinterpret_cast<const char*>(intptr_t(kStrVipFilter)), 0,
                                       nullptr))
            return;
        const std::string chosen = GlobalPathBuffer;
        svc::settings::SetKindFolder(kProjectKindFolder, folder);
        if (IsOpenVip(chosen)) {
            ShowMessage(("The project is open and cannot be deleted:\n" + chosen).c_str(), kMbOk);
            return;
        }
        int32_t index = 0;
        for (; size_t(index) < m_Projects.size(); ++index)
            if (strcasecmp(m_Projects[size_t(index)].c_str(), chosen.c_str()) == 0) break;
        if (size_t(index) == m_Projects.size()) {
            AddProject(chosen, true);
            index = 0;
        }
        ShowProjects(index);
        FillDeleteProjectFileList();
    }

    std::vector<std::string> CheckedRows() {
        std::vector<std::string> paths;
        HWND list = List();
        for (int i = 0; i < ui::ListView_GetItemCount(list); ++i) {
            const size_t k = size_t(ui::ListView_GetItemData(list, i));
            if (k < m_Rows.size() && ui::ListView_GetCheckState(list, i)) paths.push_back(m_Rows[k].path);
        }
        return paths;
    }

    void DeleteChosen() {
        const std::string project = SelectedProject();
        if (project.empty()) return;
        const std::vector<std::string> samples = CheckedRows();
        std::vector<std::string> lines{project};
        lines.insert(lines.end(), samples.begin(), samples.end());
        CDeleteProjectWarningDialog warning(Handle(), lines);
        if (warning.DoModal() != IDOK) return;
        // The project may have been opened meanwhile (another instance cannot, this one can).
        if (IsOpenVip(project)) return;

        std::vector<std::string> failed;
        auto remove = [&failed](const std::string& path) {
            if (!plat::FileExists(path.c_str())) return;
            if (!plat::DeleteFile(path.c_str()) && plat::FileExists(path.c_str())) failed.push_back(path);
        };
        remove(project);
        const char* ext = PathExtension(project.c_str());
        const std::string stem = project.substr(0, size_t(ext - project.c_str()));
        remove(stem + "_bak" + ext);
        svc::app::RemoveRecentFilePath(project.c_str());
        const std::unordered_set<std::string> inUse = FilesInUse();
        for (const std::string& path : samples) {
            if (inUse.count(path)) continue;
            DeleteProjectFiles(path.c_str());
            remove(path);
            const uint32_t kind = GetSourceKindFlags(path.c_str());
            char other[kMaxPath];
            std::snprintf(other, sizeof other, "%s", path.c_str());
            if (SetProjektExtByFlags(other, kind)) remove(other);
            std::snprintf(other, sizeof other, "%s", path.c_str());
            if (SetDirectProjektExt(other, kind)) remove(other);
        }
        if (!failed.empty()) {
            std::string text = "The following files could not be deleted:\n";
            for (const std::string& f : failed) text += f + "\n";
            ShowMessage(text.c_str(), kMbOk);
        }
        m_Projects.erase(std::remove(m_Projects.begin(), m_Projects.end(), project), m_Projects.end());
        ShowProjects(0);
        FillDeleteProjectFileList();
    }

    std::vector<std::string> m_Projects;
    std::vector<Row> m_Rows;
    bool m_Filling = false, m_Spreading = false;
    int32_t m_Checked = 0;
};

}  // namespace

int32_t RunDeleteProjectDialog(ProjektInfo* /*pi*/) {
    RegisterDeleteTemplates();
    svc::app::EnterLongOperation(nullptr);
    CDeleteProjectDialog d;
    const int32_t result = d.DoModal();
    svc::app::LeaveLongOperation();
    return result;
}

bool DeleteProjectCommand(ProjektInfo* active, UINT id, int code, void* extra) {
    if (id != kCmdDeleteProject) return false;
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(true);
        return true;
    }
    if (code == 0 || code == 1) RunDeleteProjectDialog(active);
    return true;
}
