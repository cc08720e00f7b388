// The drive map dialogs: the drive list ("CD Drive Options...") and the drive record.
#include <cstdio>
#include <cstring>
#include <string>

#include "cd/CdDrives.h"
#include "controls/FileDialogs.h"
#include "core/Paths.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "ui/cd/CdImport.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using editui::kStaticId;
using ui::ControlKind;

namespace {

void RegisterDriveDialogs() {
    ui::DialogTemplate list = ui::NewDialogTemplate(kDriveListDialogId, "SCSI CD-ROM Drive List", 300, 150);
    list.items.push_back(Item(ControlKind::kListBox, kDlListId, "", 5, 5, 220, 140));
    const struct { int32_t id; const char* text; } buttons[] = {
        {kDlTrackListId, "&Track List...\nCopy, Play"}, {kDlConfigId, "&Configuration"}, {kDlResetId, "&Reset"},
        {kDlAddId, "Add Drive"}, {kDlDeleteId, "Delete"}, {kDlLoadId, "&Load Setup"}, {kDlSaveId, "&Save Setup"},
    };
    int y = 5;
    for (const auto& b : buttons) {
        list.items.push_back(Item(ControlKind::kButton, b.id, b.text, 230, y, 65, 14));
        y += 17;
    }
    list.items.push_back(Item(ControlKind::kDefButton, IDOK, "&OK", 230, 131, 65, 14));
    ui::RegisterDialogTemplate(list);

    ui::DialogTemplate c = ui::NewDialogTemplate(kDriveConfigDialogId, "SCSI CD-ROM Configuration", 220, 150);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int yy, int cx, int cy, uint32_t style = 0) {
        c.items.push_back(Item(k, id, text, x, yy, cx, cy, style));
    };
    add(ControlKind::kStatic, kStaticId, "Name:", 5, 7, 60, 9);
    add(ControlKind::kEdit, kDcNameId, "", 70, 5, 140, 12);
    add(ControlKind::kStatic, kStaticId, "Device or image:", 5, 21, 60, 9);
    add(ControlKind::kEdit, kDcAddressId, "", 70, 19, 140, 12);
    add(ControlKind::kStatic, kStaticId, "Host Adapter Number", 5, 35, 70, 9);
    add(ControlKind::kEdit, kDcHostId, "", 80, 33, 30, 12);
    add(ControlKind::kStatic, kStaticId, "SCSI ID", 115, 35, 40, 9);
    add(ControlKind::kEdit, kDcIdId, "", 150, 33, 25, 12);
    add(ControlKind::kStatic, kStaticId, "SCSI LUN", 5, 49, 70, 9);
    add(ControlKind::kEdit, kDcLunId, "", 80, 47, 30, 12);
    add(ControlKind::kStatic, kStaticId, "Alias", 5, 63, 60, 9);
    add(ControlKind::kComboDropList, kDcAliasId, "", 70, 61, 140, 80);
    add(ControlKind::kRadioButton, kDcNormalId, "Normal", 5, 79, 60, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kDcSyncId, "Sector Synchronization", 65, 79, 90, 10);
    add(ControlKind::kRadioButton, kDcBurstId, "Burst Copy", 157, 79, 55, 10);
    add(ControlKind::kStatic, kStaticId, "Sectors per Read", 5, 97, 70, 9);
    add(ControlKind::kEdit, kDcSectorsId, "", 80, 95, 30, 12);
    add(ControlKind::kStatic, kStaticId, "Sync Sectors", 115, 97, 50, 9);
    add(ControlKind::kEdit, kDcSyncSectorsId, "", 170, 95, 30, 12);
    add(ControlKind::kDefButton, IDOK, "OK", 100, 130, 50, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 160, 130, 50, 14);
    ui::RegisterDialogTemplate(c);
}

// One drive record; a read size below twice the sync sectors is refused and the dialog stays.
class CConfigDlg : public ui::Dialog {
public:
    CConfigDlg(TDriveInfo* record, HWND parent) : ui::Dialog(kDriveConfigDialogId, parent), record_(record) {}

    bool OnInitDialog() override {
        SetDlgItemText(kDcNameId, record_->di_Name);
        SetDlgItemText(kDcAddressId, record_->di_Address);
        ui::SendDlgItemMessage(Handle(), kDcNameId, EM_LIMITTEXT, 16, 0);
        SetDlgItemInt(kDcHostId, record_->di_HostAdapter);
        SetDlgItemInt(kDcIdId, record_->di_ScsiId);
        SetDlgItemInt(kDcLunId, record_->di_Lun);
        SetDlgItemInt(kDcSectorsId, record_->di_SectorsPerRead ? record_->di_SectorsPerRead : 27);
        SetDlgItemInt(kDcSyncSectorsId, record_->di_SyncSectors);
        for (int32_t t = 0; t < kCdAliasTypes; ++t)
            ui::SendDlgItemMessage(Handle(), kDcAliasId, CB_ADDSTRING, 0, LPARAM(CMapInfo::GetTypName(t)));
        ui::SendDlgItemMessage(Handle(), kDcAliasId, CB_SETCURSEL, WPARAM(record_->di_AliasType), 0);
        const int32_t mode = record_->di_CopyMode;
        CheckDlgButton(mode == kCopySectorSync ? kDcSyncId : mode == kCopyBurst ? kDcBurstId : kDcNormalId, BST_CHECKED);
        return true;
    }

    void OnOK() override {
        bool ok[5] = {};
        const int32_t host = GetDlgItemInt(kDcHostId, &ok[0]), id = GetDlgItemInt(kDcIdId, &ok[1]),
                      lun = GetDlgItemInt(kDcLunId, &ok[2]), sectors = GetDlgItemInt(kDcSectorsId, &ok[3]),
                      sync = GetDlgItemInt(kDcSyncSectorsId, &ok[4]);
        for (bool b : ok)
            if (!b) return;
        if (sectors < 3 || sectors > 999 || sync < 1 || sync > 9) return;
        if (sectors < 2 * sync) {
            ShowMessage(LoadResString(252, "The number of read sectors must be 2 times the number of sync sectors!"), kMbOk);
            return;
        }
        std::snprintf(record_->di_Name, sizeof record_->di_Name, "%s", GetDlgItemText(kDcNameId).c_str());
        std::snprintf(record_->di_Address, sizeof record_->di_Address, "%s", GetDlgItemText(kDcAddressId).c_str());
        record_->di_HostAdapter = host;
        record_->di_ScsiId = id;
        record_->di_Lun = lun;
        record_->di_SectorsPerRead = sectors;
        record_->di_SyncSectors = sync;
        const LRESULT alias = ui::SendDlgItemMessage(Handle(), kDcAliasId, CB_GETCURSEL, 0, 0);
        record_->di_AliasType = alias >= 0 && alias < kCdAliasTypes ? int32_t(alias) : 0;
        record_->di_CopyMode = IsDlgButtonChecked(kDcSyncId) == BST_CHECKED    ? kCopySectorSync
                               : IsDlgButtonChecked(kDcBurstId) == BST_CHECKED ? kCopyBurst
                                                                               : kCopyNormal;
        EndDialog(IDOK);
    }

private:
    TDriveInfo* record_;
};

class CDriveDlg : public ui::Dialog {
public:
    CDriveDlg(CMapDrive* map, ProjektInfo* active, HWND parent)
        : ui::Dialog(kDriveListDialogId, parent), map_(map), active_(active) {}

    bool OnInitDialog() override {
        FillDriveList();
        ui::SendDlgItemMessage(Handle(), kDlListId, LB_SETCURSEL, WPARAM(CdImport.cs_SelectedDrive), 0);
        return true;
    }
    void OnOK() override {
        const LRESULT sel = ui::SendDlgItemMessage(Handle(), kDlListId, LB_GETCURSEL, 0, 0);
        CdImport.cs_SelectedDrive = sel < 0 ? 0 : int32_t(sel);
        EndDialog(IDOK);
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        const LRESULT s = ui::SendDlgItemMessage(Handle(), kDlListId, LB_GETCURSEL, 0, 0);
        const int32_t sel = s < 0 ? 0 : int32_t(s);
        const bool any = map_->GetMaxDrives() > 0;
        switch (int32_t(id)) {
            case kDlTrackListId:
                if (any) {
                    TDriveInfo copy = *map_->GetInfo(sel < map_->GetMaxDrives() ? sel : 0);
                    if (copy.di_SectorsPerRead == 0) copy.di_SectorsPerRead = 27;
                    RunTrackList(&copy, map_, sel, active_);
                }
                return true;
            case kDlConfigId:
                if (any && map_->GetInfo(sel)) {
                    CdImport.cs_SelectedDrive = sel;
                    CConfigDlg dlg(map_->GetInfo(sel), Handle());
                    if (dlg.DoModal() == IDOK) FillDriveList();
                    ui::SendDlgItemMessage(Handle(), kDlListId, LB_SETCURSEL, WPARAM(sel), 0);
                }
                return true;
            case kDlResetId:
                map_->Reset();
                FillDriveList();
                return true;
            case kDlAddId: {
                TDriveInfo record;
                std::snprintf(record.di_Name, sizeof record.di_Name, "<New Drive>");
                record.di_SectorsPerRead = 27;
                record.di_SyncSectors = 3;
                CConfigDlg dlg(&record, Handle());
                if (dlg.DoModal() == IDOK) {
                    map_->AppendInfo(record);
                    FillDriveList();
                }
                return true;
            }
            case kDlDeleteId:
                if (any && s >= 0) {
                    map_->DeleteInfo(sel);
                    FillDriveList();
                }
                return true;
            case kDlLoadId:
            case kDlSaveId: LoadOrSave(id == UINT(kDlSaveId)); return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    void FillDriveList() {
        ui::SendDlgItemMessage(Handle(), kDlListId, LB_RESETCONTENT, 0, 0);
        for (int32_t i = 0; i < map_->GetMaxDrives(); ++i) {
            const TDriveInfo* d = map_->GetInfo(i);
            char line[128];
            std::snprintf(line, sizeof line, "%s\t%.2d\t%.2d\t%.2d\t%s", d->di_Name, d->di_HostAdapter, d->di_ScsiId,
                          d->di_Lun, CMapInfo::GetTypName(d->di_AliasType));
            ui::SendDlgItemMessage(Handle(), kDlListId, LB_ADDSTRING, 0, LPARAM(line));
        }
    }
    void LoadOrSave(bool save) {
        char folder[kMaxPath], name[kMaxPath] = "*.cfg";
        std::snprintf(folder, sizeof folder, "%s", plat::ConfigFolder().c_str());
        if (!controls::RequestFileName(203, folder, name,
                                       LoadResString(261, "Configuration Files (*.cfg)|*.cfg|All Files (*.*)|*.*||"), 0,
                                       nullptr))
            return;
        char path[kMaxPath];
        std::snprintf(path, sizeof path, "%s", GlobalPathBuffer);
        if (!save) {
            if (!map_->Read(path)) ShowMessage(LoadResString(251, "Error reading data!"), kMbOk);
            FillDriveList();
            return;
        }
        if (!std::strrchr(name, '.')) SetFileExtension(path, ".cfg", 0);
        if (!map_->Store(path)) ShowMessage(LoadResString(250, "Error writing data!"), kMbOk);
    }

    CMapDrive* map_;
    ProjektInfo* active_;
};

}  // namespace

void RunDriveList(CMapDrive* map, ProjektInfo* active) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        RegisterDriveDialogs();
    }
    CDriveDlg dlg(map, active, nullptr);
    dlg.DoModal();
}
