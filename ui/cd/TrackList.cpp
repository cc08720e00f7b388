// The "CD Track List" dialog and the import of its selected tracks.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "cd/CdCopy.h"
#include "cd/CdDrives.h"
#include "controls/FileDialogs.h"
#include "controls/RecentFolders.h"
#include "controls/ReportFiles.h"
#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "cd/CdMarkers.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Memory.h"
#include "core/UndoCopies.h"
#include "edit/Navigation.h"
#include "engine/playback/Transport.h"
#include "project/AudioLoad.h"
#include "project/ObjectValues.h"
#include "view/HeaderLabels.h"
#include "view/ZoomScroll.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "media/Exporter.h"
#include "platform/base/File.h"
#include "platform/base/Mmio.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "ui/cd/CdImport.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/MarkerManagers.h"
#include "ui/media/ExportFileDialog.h"
#include "view/OpenFiles.h"

using editui::Item;
using editui::kStaticId;
using ui::ControlKind;

namespace {

constexpr int32_t kColumns = 8;
constexpr int32_t kDefaultWidths[kColumns] = {32, 60, 60, 100, 100, 100, 50, 100};
constexpr const char* kColumnTitles[kColumns] = {"Title", "Start Time", "Length", "ISRC",
                                                 "Name",  "Artist",     "Type",   "Copy protected"};
constexpr const char* kCopyModes[] = {"Burst Copy (fast)", "Normal", "Sector Synchronization (slow)",
                                      "Enhanced error detection (Plextor)"};
constexpr int32_t kKindFolderCdImport = 20;
constexpr int32_t kStrNoTrack = 254, kStrDataTrack = 255, kStrWaveOpen = 257, kStrStopPlayback = 258,
                  kStrCdInserted = 259, kStrNoCd = 260, kStrSummary = 268, kStrCopying = 269, kStrDriveError = 253,
                  kStrExists = 607, kStrFormatUnusable = 1059, kStrOverwrite = 333, kStrCancel = 21368,
                  kStrImportTitle = 380, kStrProgramTitle = 47;

void RegisterTrackList() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kTrackListDialogId, "CD Track List", 420, 250);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kListBox, kTlDiscLinesId, "", 5, 5, 250, 44);
    add(ControlKind::kStatic, kTlDiscStateId, "", 262, 5, 150, 9);
    add(ControlKind::kStatic, kTlDriveNameId, "", 262, 16, 150, 9);
    add(ControlKind::kStatic, kTlSummaryId, "", 262, 27, 150, 26);
    add(ControlKind::kListView, kTlTracksId, "", 5, 55, 410, 120, ui::LVS_REPORT | ui::LVS_SHOWSELALWAYS);
    add(ControlKind::kStatic, kStaticId, "Read speed:", 5, 181, 50, 9);
    add(ControlKind::kComboDropList, kTlSpeedId, "", 55, 179, 60, 80);
    add(ControlKind::kStatic, kStaticId, "Copy mode:", 122, 181, 45, 9);
    add(ControlKind::kComboDropList, kTlCopyModeId, "", 167, 179, 130, 80);
    add(ControlKind::kButton, kTlCopyId, "Cop&y selected Tracks...", 5, 197, 100, 14);
    add(ControlKind::kButton, kTlPlayId, "&Play", 110, 197, 40, 14);
    add(ControlKind::kButton, kTlStopId, "&Stop", 153, 197, 40, 14);
    add(ControlKind::kButton, kTlPauseId, "Pause", 196, 197, 40, 14);
    add(ControlKind::kButton, kTlResumeId, "Resume", 239, 197, 40, 14);
    add(ControlKind::kButton, kTlSelectAllId, "Select &all Tracks", 5, 214, 80, 14);
    add(ControlKind::kButton, kTlUnselectAllId, "&Unselect all Tracks", 88, 214, 80, 14);
    add(ControlKind::kButton, kTlReadIsrcId, "Read ISRC", 171, 214, 50, 14);
    add(ControlKind::kButton, kTlWriteTextId, "Write text file...", 224, 214, 70, 14);
    add(ControlKind::kButton, kTlDriveOptionsId, "CD Drive Options...", 297, 214, 70, 14);
    add(ControlKind::kButton, kTlHelpId, "&Help", 370, 197, 45, 14);
    add(ControlKind::kDefButton, IDOK, "&Close", 370, 231, 45, 14);
    for (int32_t i = 0; i < kColumns; ++i)
        add(ControlKind::kStatic, i < 4 ? 706 + i : i == 7 ? 4182 : 4184 + (i - 4), kColumnTitles[i], 0, 0, 0, 0);
    ui::RegisterDialogTemplate(t);
}

std::string Msf(int32_t s) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", s / 4500, (s % 4500) / 75, s % 75);
    return text;
}

void WriteText(plat::MmioHandle f, const std::string& s) {
    if (f) plat::MmioWrite(f, s.data(), int32_t(s.size()));
}

// The ISRC form: 12 characters, letters and digits.
bool IsIsrcForm(const std::string& s) {
    if (s.size() != 12) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// The import file dialog's own controls: the layout, "Format Settings..." and the format.
class CFormatCDImportDialog : public controls::FileDialogExtension {
public:
    ~CFormatCDImportDialog() override { delete exporter_; }
    int16_t AddItems(std::vector<ui::DialogItem>* items, int16_t top) override {
        auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style) {
            items->push_back({kind, id, text, int16_t(x), int16_t(top + y), int16_t(cx), int16_t(cy), style});
        };
        add(ControlKind::kStatic, kCdImportFormatTextId, "Wave Audio", 7, 0, 240, 9, 0);
        add(ControlKind::kButton, kCdImportFormatSettingsId, "Format Settings...", 7, 12, 80, 14, WS_TABSTOP);
        add(ControlKind::kRadioButton, kCdImportAllInOneId, "All Tracks in one file", 100, 12, 120, 10,
            WS_GROUP | WS_TABSTOP);
        add(ControlKind::kRadioButton, kCdImportPerTrackId, "Each Track in its own file", 100, 24, 120, 10, 0);
        return 40;
    }
    void OnInit(ui::Dialog* dlg) override {
        dlg->CheckDlgButton(kCdImportPerTrackId, CdImport.cs_PerTrack ? BST_CHECKED : BST_UNCHECKED);
        dlg->CheckDlgButton(kCdImportAllInOneId, CdImport.cs_PerTrack ? BST_UNCHECKED : BST_CHECKED);
        KindFromTypeBox(dlg);
        UpdateFormatText(dlg);
    }
    bool OnCommand(ui::Dialog* dlg, UINT id, int code) override {
        if (id == UINT(controls::kFileTypeId) && code == int(CBN_SELCHANGE)) {
            KindFromTypeBox(dlg);
            std::string name = dlg->GetDlgItemText(controls::kFileNameId);
            if (!name.empty()) {
                const size_t dot = name.rfind('.');
                if (dot != std::string::npos) name.resize(dot);
                dlg->SetDlgItemText(controls::kFileNameId, (name + GetExportExtension(kind_)).c_str());
            }
            UpdateFormatText(dlg);
            return false;
        }
        if (code != int(BN_CLICKED)) return false;
        if (id == UINT(kCdImportAllInOneId) || id == UINT(kCdImportPerTrackId)) {
            CdImport.cs_PerTrack = dlg->IsDlgButtonChecked(kCdImportPerTrackId) == BST_CHECKED ? 1 : 0;
            return true;
        }
        if (id == UINT(kCdImportFormatSettingsId)) {
            FormatSettings(dlg);
            return true;
        }
        return false;
    }
    int32_t Kind() const { return kind_; }
    // The configured exporter of the chosen kind (the caller owns it), or null.
    VideoExport2* TakeExporter() {
        if (exporterKind_ != kind_) return nullptr;
        VideoExport2* e = exporter_;
        exporter_ = nullptr;
        exporterKind_ = -1;
        return e;
    }

private:
    void KindFromTypeBox(ui::Dialog* dlg) {
        const LRESULT i = ui::SendDlgItemMessage(dlg->Handle(), controls::kFileTypeId, CB_GETCURSEL, 0, 0);
        const int32_t kind = ExportKindOfType(i < 0 ? 1 : int32_t(i) + 1, false);
        if (exporter_ && exporterKind_ != kind && (kind == 1 || kind == 2) && (exporterKind_ == 1 || exporterKind_ == 2)) {
            delete exporter_;
            exporter_ = nullptr;
            exporterKind_ = -1;
        }
        kind_ = kind;
    }
    void UpdateFormatText(ui::Dialog* dlg) {
        std::string name = GetExportKindName(kind_);
        VideoExport2* e = exporterKind_ == kind_ ? exporter_ : nullptr;
        std::unique_ptr<VideoExport2> temp;
        if (!e && kind_ != 0) {
            temp.reset(CreateExporter(kind_));
            e = temp.get();
        }
        if (e) {
            ExportDescription d{};
            ReaderWaveFormat f = CdFormat();
            if (e->Describe(&d, &f) >= 0 && d.ed_Text[0]) name = d.ed_Text;
        }
        char text[129];
        std::snprintf(text, sizeof text, "%s  %s", name.c_str(),
                      IsReimportableExportKind(kind_) ? LoadResString(1077, "(editable)")
                                                      : LoadResString(1078, "(not editable)"));
        dlg->SetDlgItemText(kCdImportFormatTextId, text);
    }
    void FormatSettings(ui::Dialog* dlg) {
        if (exporter_ && exporterKind_ != kind_) {
            delete exporter_;
            exporter_ = nullptr;
        }
        if (!exporter_) exporter_ = CreateExporter(kind_);
        if (exporter_) {
            exporterKind_ = kind_;
            const ReaderWaveFormat f = CdFormat();
            exporter_->SetStreamInfo(&f, 0);
            if (exporter_->Configure(nullptr, nullptr, 0) < 0) {
                delete exporter_;
                exporter_ = nullptr;
                exporterKind_ = -1;
            }
        }
        UpdateFormatText(dlg);
    }

public:
    static ReaderWaveFormat CdFormat() {
        ReaderWaveFormat f{};
        f.wf_Tag = 1;
        f.wf_Channels = 2;
        f.wf_Rate = 44100;
        f.wf_AvgBytes = 176400;
        f.wf_BlockAlign = 4;
        f.wf_Bits = 16;
        return f;
    }

private:
    VideoExport2* exporter_ = nullptr;
    int32_t exporterKind_ = -1;
    int32_t kind_ = 0;
};

class TrackListDlg : public ui::Dialog {
public:
    TrackListDlg(TDriveInfo* info, CMapDrive* map, int32_t index, ProjektInfo* active)
        : ui::Dialog(kTrackListDialogId, svc::app::MainFrameWindow()), info_(info), map_(map), index_(index),
          cd_(*info) {
        // The active VIP takes the tracks; the view of a wave project does not.
        if (active && active->pi_Kind == kProjektVip && !(active->pi_State & kPsVipView)) target_ = active;
        cd_.SetDriveFlag(0);
    }

    bool OnInitDialog() override {
        const CdDriveState state = cd_.GetDriveState();
        if (cd_.Lasterror()) ShowMessage(LoadResString(kStrDriveError, "Error accessing drive!"), kMbOk);
        FillSpeeds();
        FillCopyModes();
        HWND lv = List();
        ui::SendMessage(lv, ui::LVM_SETEXTENDEDLISTVIEWSTYLE, ui::LVS_EX_FULLROWSELECT, ui::LVS_EX_FULLROWSELECT);
        for (int32_t i = 0; i < kColumns; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "ColumnWidth%d", i);
            const int32_t width = svc::settings::IniGetInt("CDTrackList", key, kDefaultWidths[i]);
            ui::ListView_InsertColumn(lv, i, kColumnTitles[i], width);
        }
        FillTrackList(0, 0, -1);
        UpdateSelectionSummary(1);
        SetDlgItemText(kTlDiscStateId, state.ds_DiscPresent ? LoadResString(kStrCdInserted, "CD inserted")
                                                            : LoadResString(kStrNoCd, "No CD inserted"));
        pollingSuspended_ = false;
        ui::SetTimer(Handle(), kTrackListTimer, 500);
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kTrackListTimer) {
            OnPoll();
            return 0;
        }
        if (message == WM_NOTIFY) {
            const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
            if (hdr && hdr->idFrom == uintptr_t(kTlTracksId)) {
                if (hdr->code == ui::LVN_ITEMCHANGED) UpdateSelectionSummary(0);
                else if (hdr->code == ui::NM_DBLCLK) {
                    const auto* nm = reinterpret_cast<const ui::NMLISTVIEW*>(lParam);
                    if (nm->iItem >= 0) FillTrackList(1, 0, nm->iItem);
                }
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kTlSpeedId) && code == int(CBN_SELCHANGE)) return SpeedChanged(), true;
        if (id == UINT(kTlCopyModeId) && code == int(CBN_SELCHANGE)) return CopyModeChanged(), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (int32_t(id)) {
            case kTlSelectAllId: SelectAll(true); return true;
            case kTlUnselectAllId: SelectAll(false); return true;
            case kTlReadIsrcId: FillTrackList(1, 0, -1); return true;
            case kTlWriteTextId: FillTrackList(1, 1, -1); return true;
            case kTlCopyId: CopySelectedTracks(); return true;
            case kTlPlayId: Play(); return true;
            case kTlStopId: {
                const CdPlayState p = cd_.GetPlayState();
                if (p.ps_Playing || p.ps_Paused) cd_.StopAudio();
                if (cd_.Lasterror()) ShowMessage(LoadResString(kStrStopPlayback, "Error while stopping playback!"), kMbOk);
                return true;
            }
            case kTlPauseId:
                if (cd_.GetPlayState().ps_Playing) cd_.PauseAudio();
                if (cd_.Lasterror()) ShowMessage(LoadResString(kStrStopPlayback, "Error while stopping playback!"), kMbOk);
                return true;
            case kTlResumeId:
                if (cd_.GetPlayState().ps_Paused) cd_.ResumeAudio();
                if (cd_.Lasterror()) ShowMessage("Error while resuming!", kMbOk);
                return true;
            case kTlDriveOptionsId: EndDialog(kTlDriveOptionsId); return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }

private:
    HWND List() const { return ui::GetDlgItem(Handle(), kTlTracksId); }
    int32_t ItemCount() const { return int32_t(ui::SendMessage(List(), ui::LVM_GETITEMCOUNT, 0, 0)); }
    bool IsSelected(int32_t i) const {
        return (ui::SendMessage(List(), ui::LVM_GETITEMSTATE, WPARAM(i), ui::LVIS_SELECTED) & ui::LVIS_SELECTED) != 0;
    }

    void Close() {
        if (copyRunning_) return;
        for (int32_t i = 0; i < kColumns; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "ColumnWidth%d", i);
            const int32_t w = int32_t(ui::SendMessage(List(), ui::LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
            svc::settings::IniWriteString("CDTrackList", key, std::to_string(w).c_str());
        }
        ui::KillTimer(Handle(), kTrackListTimer);
        EndDialog(IDOK);
    }

    void FillSpeeds() {
        ui::SendDlgItemMessage(Handle(), kTlSpeedId, CB_RESETCONTENT, 0, 0);
        cd_.InitSpeeds();
        cd_.ReadSpeeds();
        speeds_ = {0};
        ui::SendDlgItemMessage(Handle(), kTlSpeedId, CB_ADDSTRING, 0, LPARAM("Default"));
        int32_t selected = 0;
        for (int32_t i = 0; i < cd_.GetSpeedCount(); ++i) {
            const int32_t v = cd_.GetSpeed(i);
            if (v <= 0) continue;
            char text[32];
            std::snprintf(text, sizeof text, "%d x", v / 176400);
            ui::SendDlgItemMessage(Handle(), kTlSpeedId, CB_ADDSTRING, 0, LPARAM(text));
            if (v == info_->di_ReadSpeed) selected = int32_t(speeds_.size());
            speeds_.push_back(v);
        }
        ui::SendDlgItemMessage(Handle(), kTlSpeedId, CB_SETCURSEL, WPARAM(selected), 0);
    }

    void FillCopyModes() {
        for (const char* m : kCopyModes) ui::SendDlgItemMessage(Handle(), kTlCopyModeId, CB_ADDSTRING, 0, LPARAM(m));
        int32_t entry = 0;
        if (info_->di_CopyMode == kCopyNormal) entry = 1;
        else if (info_->di_CopyMode == kCopySectorSync) entry = info_->di_Extended ? 4 : info_->di_Enhanced ? 3 : 2;
        ui::SendDlgItemMessage(Handle(), kTlCopyModeId, CB_SETCURSEL, WPARAM(entry), 0);
    }

    void SpeedChanged() {
        const LRESULT i = ui::SendDlgItemMessage(Handle(), kTlSpeedId, CB_GETCURSEL, 0, 0);
        if (i < 0 || size_t(i) >= speeds_.size()) return;
        info_->di_ReadSpeed = speeds_[size_t(i)];
        if (info_->di_ReadSpeed > 0) cd_.SetSpeed(info_->di_ReadSpeed);
        map_->SetInfo(index_, *info_);
    }

    void CopyModeChanged() {
        const LRESULT e = ui::SendDlgItemMessage(Handle(), kTlCopyModeId, CB_GETCURSEL, 0, 0);
        info_->di_Enhanced = info_->di_Extended = 0;
        info_->di_CopyMode = e == 0 ? kCopyBurst : e == 1 ? kCopyNormal : kCopySectorSync;
        if (e == 3) info_->di_Enhanced = 1;
        if (e == 4) info_->di_Extended = 1;
        map_->SetInfo(index_, *info_);
        cd_.ApplyDriveInfo(*info_);
    }

    // From the first selected track's start to the end of the last selected one, across the
    // tracks between them.
    void Play() {
        int32_t first = -1, last = -1;
        for (int32_t i = 0; i < ItemCount(); ++i)
            if (IsSelected(i)) {
                if (first < 0) first = i;
                last = i;
            }
        if (first < 0) {
            ShowMessage(LoadResString(kStrNoTrack, "No Track selected!"), kMbOk);
            return;
        }
        if (cd_.ReadMaxTracks() <= 0) return;
        TTrackList a, b;
        a.tl_Track = first + 1;
        b.tl_Track = last + 1;
        cd_.ReadTrackInfo(&a);
        cd_.ReadTrackInfo(&b);
        if (a.tl_Data) {
            ShowMessage(LoadResString(kStrDataTrack, "This is a Data Track!"), kMbOk);
            return;
        }
        cd_.PlayAudio(a.tl_Start, b.tl_Start + b.tl_Length - a.tl_Start);
        if (cd_.Lasterror()) ShowMessage(LoadResString(256, "Error while playback."), kMbOk);
    }

    void SelectAll(bool on) {
        ui::LVITEM item{};
        item.mask = ui::LVIF_STATE;
        item.stateMask = ui::LVIS_SELECTED;
        item.state = on ? ui::LVIS_SELECTED : 0;
        ui::SendMessage(List(), ui::LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&item));
        UpdateSelectionSummary(0);
    }

    std::string DiscText(std::string s) const { return info_->di_TextFlag ? s : std::string("---"); }

    void FillTrackList(int32_t readIsrc, int32_t writeFile, int32_t onlyTrack) {
        if (!cd_.GetDriveState().ds_DiscPresent) return;
        plat::MmioHandle file = nullptr;
        char path[kMaxPath] = "";
        if (writeFile) {
            file = CreateReportFile(nullptr, path, 0);
            if (!file) return;
            const plat::LocalTime t = plat::GetLocalTime();
            char head[256], date[32];
            std::snprintf(date, sizeof date, "%02d.%02d.%04d", t.day, t.month, t.year);
            std::snprintf(head, sizeof head, "%s  -  CD Import     \t\t\t%s\r\n", LoadResString(kStrProgramTitle, "Koravant"),
                          date);
            WriteText(file, head + std::string(120, '-') + "\r\n\r\n");
        }
        if (onlyTrack == -1) {
            const CdCapabilities caps = cd_.GetCapabilities();
            char upc[32] = "";
            cd_.ReadCatalogNumber(upc);
            ui::SendDlgItemMessage(Handle(), kTlDiscLinesId, LB_RESETCONTENT, 0, 0);
            auto line = [](const char* label, const std::string& value) {
                std::string s = label;
                s += value;
                return s;
            };
            const std::string lines[4][2] = {
                {line("UPC/EAN:\t", caps.cc_Catalog && upc[0] ? std::string(upc) : std::string("---")), ""},
                {line("CD Name:\t", DiscText(cd_.GetCDName())), ""},
                {line("CD Artist:\t\t", DiscText(cd_.GetCDArtist())), line("CD Artist:\t", DiscText(cd_.GetCDArtist()))},
                {line("CD Category:\t", DiscText(cd_.GetCategory())), ""},
            };
            for (const auto& l : lines) {
                ui::SendDlgItemMessage(Handle(), kTlDiscLinesId, LB_ADDSTRING, 0, LPARAM(l[0].c_str()));
                WriteText(file, (l[1].empty() ? l[0] : l[1]) + "\r\n");
            }
        }
        ui::SendMessage(List(), ui::LVM_DELETEALLITEMS, 0, 0);
        const int32_t n = std::min(cd_.ReadMaxTracks(), kCdMaxTracks);
        if (file) {
            std::string heading = "\r\n\r\nTitle\tPos\tLen\tISRC\t\tName\t\tArtist\r\n";
            heading.append(120, '-');
            heading += "\r\n";
            WriteText(file, heading);
        }
        for (int32_t t = 1; t <= n; ++t) {
            TTrackList tl;
            tl.tl_Track = t;
            cd_.ReadTrackInfo(&tl);
            char number[8];
            std::snprintf(number, sizeof number, "%.2d", t);
            const bool skip = !(readIsrc == 1 && (onlyTrack == -1 || onlyTrack == t - 1));
            char isrc[16];
            GetTrackIsrc(t, isrc, skip);
            const std::string name = info_->di_TextFlag ? tl.tl_Title : "---";
            const std::string artist = info_->di_TextFlag ? tl.tl_Artist : "---";
            const std::string cells[kColumns] = {number, Msf(tl.tl_Start), Msf(tl.tl_Length), isrc, name, artist,
                                                 tl.tl_Data ? "Data" : "Audio", tl.tl_Copy ? "Yes" : "No"};
            const int row = ui::ListView_InsertItem(List(), t - 1, number);
            for (int32_t c = 1; c < kColumns; ++c) ui::ListView_SetItemText(List(), row, c, cells[c].c_str());
            if (file)
                WriteText(file, std::string(number) + "\t" + cells[1] + "\t" + cells[2] + "\t" +
                                    (isrc[0] ? std::string(isrc) : std::string(14, ' ')) + "\t" + name + "\t" + artist +
                                    "\t\r\n");
        }
        if (file) {
            plat::MmioClose(file);
            if (ReportFileOpenHook) ReportFileOpenHook(path);
        }
        UpdateSelectionSummary(0);
    }

public:
    // The cached ISRC of a track, read from the drive when allowed; "---" when none of the ISRC
    // form was read. A drive that answers the known bogus text is asked up to 10 more times.
    int32_t GetTrackIsrc(int32_t t, char* out, int32_t skipRead) {
        if (t >= 1 && t < int32_t(isrc_.size()) && isrc_[size_t(t)] != "---") {
            std::snprintf(out, 16, "%s", isrc_[size_t(t)].c_str());
            return 1;
        }
        std::snprintf(out, 16, "---");
        if (skipRead) return 0;
        char text[16] = "";
        cd_.ReadIsrc(t, text);
        for (int32_t i = 0; i < 10 && std::strcmp(text, "LITLB6201=09") == 0; ++i) cd_.ReadIsrc(t, text);
        if (int32_t(isrc_.size()) <= t) isrc_.resize(size_t(t) + 1, "---");
        isrc_[size_t(t)] = IsIsrcForm(text) ? text : "---";
        std::snprintf(out, 16, "%s", isrc_[size_t(t)].c_str());
        return 1;
    }

private:
    int64_t UpdateSelectionSummary(int32_t force) {
        if (pollingSuspended_ && !force) return 0;
        const CdDriveState state = cd_.GetDriveState();
        if (cd_.Lasterror()) {
            if (driveErrorNotShown_) ShowMessage(LoadResString(kStrDriveError, "Error accessing drive!"), kMbOk);
            driveErrorNotShown_ = false;
            return 0;
        }
        driveErrorNotShown_ = true;
        int64_t bytes = 0;
        if (state.ds_DiscPresent) {
            int32_t count = 0, sum = 0;
            for (int32_t i = 0; i < ItemCount(); ++i) {
                if (!IsSelected(i)) continue;
                TTrackList tl;
                tl.tl_Track = i + 1;
                cd_.ReadTrackInfo(&tl);
                if (tl.tl_Data) continue;
                ++count;
                sum += tl.tl_Length;
            }
            bytes = int64_t(sum / 75) * 176400;
            bytes += bytes / 128;
            char grouped[kTimeTextSize], text[256];
            FormatSampleCount64(grouped, bytes);
            std::snprintf(text, sizeof text,
                          LoadResString(kStrSummary, "Tracks selected: %ld\nDuration: %2ld:%02d\nMemory: %s Bytes"),
                          long(count), long(sum / 4500), (sum % 4500) / 75, grouped);
            SetDlgItemText(kTlSummaryId, text);
        } else {
            SetDlgItemText(kTlSummaryId, "");
        }
        SetDlgItemText(kTlDriveNameId, (std::string(info_->di_Vendor) + " " + info_->di_Name).c_str());
        return bytes;
    }

    void OnPoll() {
        if (pollingSuspended_) return;
        const CdDriveState state = cd_.GetDriveState();
        const int32_t changed = cd_.MediaChanged();
        if (state.ds_DiscPresent && changed) {
            SetDlgItemText(kTlDiscStateId, LoadResString(kStrCdInserted, "CD inserted"));
            cd_.ReadDisc();
            isrc_.clear();
            FillTrackList(0, 0, -1);
            cd_.Lasterror();
        } else if (!state.ds_DiscPresent && (changed || ItemCount() > 0)) {
            SetDlgItemText(kTlDiscStateId, LoadResString(kStrNoCd, "No CD inserted"));
            ui::SendMessage(List(), ui::LVM_DELETEALLITEMS, 0, 0);
            ui::SendDlgItemMessage(Handle(), kTlDiscLinesId, LB_RESETCONTENT, 0, 0);
        }
    }

    void EnableControls(bool enable) {
        static const int32_t kIds[] = {kTlCopyId, kTlPlayId, kTlStopId, kTlPauseId, kTlResumeId, kTlSelectAllId,
                                       kTlUnselectAllId, int32_t(IDOK)};
        for (int32_t id : kIds)
            ui::EnableWindow(ui::GetDlgItem(Handle(), id), enable);
        copyRunning_ = !enable;
    }

    // ---- the import ----

    struct Suspend {
        explicit Suspend(TrackListDlg* d) : d_(d) { d_->pollingSuspended_ = true; }
        ~Suspend() { d_->pollingSuspended_ = false; }
        TrackListDlg* d_;
    };

    bool IsDataTrack(int32_t t) {
        TTrackList tl;
        tl.tl_Track = t;
        cd_.ReadTrackInfo(&tl);
        return tl.tl_Data != 0;
    }

    // One track into the sink; its frames (the frames the sink took), and abort set on a
    // data track or a failed or cancelled copy.
    int32_t CopyTrack(int32_t t, CFormatSave* sink, bool* abort, bool* writeFailed) {
        TTrackList tl;
        tl.tl_Track = t;
        cd_.ReadTrackInfo(&tl);
        if (tl.tl_Data) {
            ShowMessage(LoadResString(kStrDataTrack, "This is a Data Track!"), kMbOk);
            *abort = true;
            return 0;
        }
        char caption[64];
        std::snprintf(caption, sizeof caption, LoadResString(kStrCopying, "Copying Track # %ld"), long(t));
        const int64_t before = int64_t(sink->BufferedFrames()) + sink->BytesWritten() / 4;
        const int32_t error = CopyTrackWithProgress(Handle(), &cd_, sink, tl.tl_Start, tl.tl_Length, caption);
        if (error < 0) ShowMessage("Error starting data copy!", kMbOk);
        else if (error) ShowDacError(error);
        if (error) *abort = true;
        if (error == kDacWriteError) *writeFailed = true;
        const int64_t after = int64_t(sink->BufferedFrames()) + sink->BytesWritten() / 4;
        return int32_t(std::max<int64_t>(0, after - before));
    }

    std::string BaseNameOf(const std::string& file) const {
        std::string base = file;
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.resize(dot);
        return base;
    }

    struct Placed {
        int32_t track;   // item number
        int32_t offset;  // frames into the file
        int32_t length;  // frames received
    };

    // Without a target: a wave project of the file, with a marker at every track start. With
    // one: each track an object at the insertion point, with a CD track marker in CD arrange
    // mode.
    void Place(const std::string& path, const std::vector<Placed>& tracks) {
        if (target_) return PlaceInTarget(path, tracks);
        int32_t opened = 0;
        ProjektInfo* w = OpenFileByPath(path.c_str(), 1, 0, nullptr, &opened, 0);
        if (!w) return;
        for (const Placed& p : tracks) {
            char name[64];
            std::snprintf(name, sizeof name, "%ld. CD-Track", long(p.track));
            NewCursorEntry(w, CursorRequest{p.offset, name, 1});
        }
        svc::windows::FlushHdWaveProject(w);
    }

    void PlaceInTarget(const std::string& path, const std::vector<Placed>& tracks) {
        ProjektInfo* w = OpenSourceProjekt(path.c_str());
        if (!w) return;
        for (const Placed& p : tracks) {
            TTrackList tl;
            tl.tl_Track = p.track;
            cd_.ReadTrackInfo(&tl);
            char name[256];
            if (tl.tl_Title[0]) std::snprintf(name, sizeof name, "%s", tl.tl_Title);
            else std::snprintf(name, sizeof name, " CD Track %d", p.track);
            if (IsCdArrangeMode(target_)) {
                PlayListEntry* m = nullptr;
                SetCdMarker(target_, kCdTrack, name, insertAt_, 1, 1, 1, 0, &m);
                if (m) MarkTrack(m, p.track, tl);
            }
            NewCursorEntry(w, CursorRequest{p.offset, name, 1});
            Global->sb_CurrentWave = w;
            w->pi_CurrentRange = nullptr;
            w->pi_RangeInfo.ri_Left = p.offset;
            w->pi_RangeInfo.ri_Right = std::min(p.offset + p.length, w->pi_Length);
            InsertProjektIntoVIP(target_, insertAt_, insertTrack_, 0xFFFFFFFF, 0xFFFFFFFF, 0, name, 0, nullptr, 0, 1);
            insertAt_ += p.length;
        }
        svc::windows::FlushHdWaveProject(w);
    }

    // The new track marker's ISRC, copy and pre-emphasis flags and CD-TEXT performer.
    void MarkTrack(PlayListEntry* m, int32_t t, const TTrackList& tl) {
        char isrc[16];
        GetTrackIsrc(t, isrc, 0);
        if (std::strcmp(isrc, "---") != 0) SetMarkerIsrc(m, isrc);
        if (tl.tl_Copy) m->ple_Flags |= kMarkerCopyProtection;
        if (tl.tl_PreEmphasis) m->ple_Flags |= kMarkerPreEmphasis;
        if (!tl.tl_Artist[0]) return;
        if (!m->ple_CdText) m->ple_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        if (!m->ple_CdText) return;
        std::memset(m->ple_CdText, 0, kCdTextBytes);
        std::memcpy(m->ple_CdText, &t, 4);
        // The performer field holds 127 characters and its end.
        std::memcpy(m->ple_CdText + 132, tl.tl_Artist, std::min<size_t>(std::strlen(tl.tl_Artist), 127));
    }

    // Before the tracks come: the insertion point, and the one undo step of the import.
    void BeginTarget() {
        if (!target_) return;
        insertTrack_ = std::max(0, GetEditTrack(target_));
        insertAt_ = std::min(target_->pi_RangeInfo.ri_Left, target_->pi_RangeInfo.ri_Right);
        // An object at the insertion point (or a second after it) sends the tracks behind the
        // edit track's last object.
        if (FindObjectAtTrack(target_, insertTrack_, insertAt_) ||
            FindObjectAtTrack(target_, insertTrack_, insertAt_ + target_->pi_Rate)) {
            insertAt_ = GetLastObjectEnd(target_, 0x40);
            SetPlayCursor(target_, insertAt_, 3);
        }
        CreateUndoProjekt(target_, 541, 0, 0);
    }
    void FinishTarget() {
        if (!target_) return;
        RenumberCdMarkers(target_);
        ZoomToAll(target_, 1, 0);
        svc::view::RedrawProject(target_);
    }

    void CopySelectedTracks() {
        const int32_t items = ItemCount();
        std::vector<int32_t> selected;
        for (int32_t i = 0; i < items; ++i)
            if (IsSelected(i)) selected.push_back(i + 1);
        if (selected.empty()) {
            if (!items) {
                ShowMessage(LoadResString(kStrNoTrack, "No Track selected!"), kMbOk);
                return;
            }
            SelectAll(true);
            for (int32_t i = 0; i < items; ++i) selected.push_back(i + 1);
        }
        for (;;) {
            const int64_t needed = UpdateSelectionSummary(1);
            Suspend suspend(this);
            char folder[kMaxPath] = "", name[kMaxPath];
            svc::settings::KindFolder(kKindFolderCdImport, folder);
            const int32_t kind0 = ExportKindOfType(CdImport.cs_FilterIndex, false);
            std::string stem = "CDImport";
            if (target_ && target_->pi_Name[0]) {
                stem = target_->pi_Name;
                const size_t dot = stem.rfind('.');
                if (dot != std::string::npos) stem.resize(dot);
            }
            std::snprintf(name, sizeof name, "%s%d%s", stem.c_str(), CdImport.cs_Counter, GetExportExtension(kind0));
            CFormatCDImportDialog dialogExt;
            int32_t type = CdImport.cs_FilterIndex - 1;
            const std::string filter = ExportFilterText();
            if (!controls::RequestSaveFileNameEx(kStrImportTitle, folder, name, filter.c_str(), &type, &dialogExt)) return;
            CdImport.cs_FilterIndex = type + 1;
            const int32_t kind = dialogExt.Kind();
            controls::AddRecentFolder(folder);
            svc::settings::SetKindFolder(kKindFolderCdImport, folder);
            if (needed <= 0) return;
            std::unique_ptr<VideoExport2> exporter(dialogExt.TakeExporter());
            if (kind != 0 && !exporter) {
                exporter.reset(CreateExporter(kind));
                if (!exporter) return;
                const ReaderWaveFormat f = CFormatCDImportDialog::CdFormat();
                exporter->SetStreamInfo(&f, 0);
                if (exporter->Configure(nullptr, nullptr, 0) < 0) return;
            }
            const std::string base = BaseNameOf(name);
            // The kind's extension, as the user spelled it when the name has it.
            std::string ext = GetExportExtension(kind);
            const std::string chosen = std::string(name).substr(base.size());
            if (strcasecmp(chosen.c_str(), ext.c_str()) == 0) ext = chosen;
            const int32_t result = CdImport.cs_PerTrack ? ImportPerTrack(folder, base, ext, kind, exporter.get(), selected)
                                                        : ImportOneFile(folder, base, ext, kind, exporter.get(), selected);
            if (result != 2) return;  // 2: back to the file dialog
        }
    }

    bool OpenExporter(VideoExport2* e, const std::string& path) {
        const ReaderWaveFormat f = CFormatCDImportDialog::CdFormat();
        if (::OpenExporter(e, path.c_str(), &f) < 0) {
            ShowMessage(LoadResString(kStrFormatUnusable, "This Audio Format cannot be used. Please install the correct "
                                                          "Runtime Modules for this codec."),
                        kMbOk);
            return false;
        }
        return true;
    }

    int32_t ImportPerTrack(const std::string& folder, std::string base, const std::string& ext, int32_t kind,
                           VideoExport2* exporter,
                           const std::vector<int32_t>& selected) {
        if (base.size() > 3 && base[base.size() - 3] == '_' && std::isdigit(static_cast<unsigned char>(base[base.size() - 2])) &&
            std::isdigit(static_cast<unsigned char>(base.back())))
            base.resize(base.size() - 3);
        const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        plat::MmioHandle list = plat::MmioOpen((dir + base + ".m3u").c_str(), plat::kMmioCreate | plat::kMmioReadWrite);
        EnableControls(false);
        bool abort = false, overwrite = false;
        const bool reloadable = IsReimportableExportKind(kind) != 0;
        if (reloadable) BeginTarget();
        for (int32_t t : selected) {
            if (abort) break;
            char file[kMaxPath];
            std::snprintf(file, sizeof file, "%s_%02d%s", base.c_str(), t, ext.c_str());
            const std::string path = dir + file;
            if (plat::FileExists(path.c_str()) && !overwrite) {
                char q[kMaxPath + 64];
                std::snprintf(q, sizeof q, LoadResString(kStrExists, "The project\n%s\nalready exists!"), path.c_str());
                if (AskTwoChoices(q, kStrOverwrite, kStrCancel, nullptr, 0) != 1) break;
                overwrite = true;
            }
            // A data track is not extracted: no file is made for it.
            if (IsDataTrack(t)) {
                ShowMessage(LoadResString(kStrDataTrack, "This is a Data Track!"), kMbOk);
                break;
            }
            if (exporter && !OpenExporter(exporter, path)) break;
            std::unique_ptr<CFormatSave> sink(new CFormatSave(exporter, kind, path.c_str(), 0));
            if (sink->Lasterror()) {
                ShowMessage(LoadResString(kStrWaveOpen, "Error opening Wave file!"), kMbOk);
                break;
            }
            bool failed = false;
            const int32_t frames = CopyTrack(t, sink.get(), &abort, &failed);
            const bool closed = sink->Close() != 0;
            sink.reset();
            if (exporter) exporter->Close(nullptr);
            // A file the disk refused is not left half written.
            if (failed || !closed) {
                plat::DeleteFile(path.c_str());
                if (!failed) ShowDacError(kDacWriteError);
                abort = true;
                break;
            }
            WriteText(list, std::string(file) + "\r\n");
            char hdp[kMaxPath];
            std::snprintf(hdp, sizeof hdp, "%s", path.c_str());
            SetFileExtension(hdp, ".HDP", 1);
            if (plat::FileExists(hdp)) plat::DeleteFile(hdp);
            // A file without audio (cancelled at once) stays listed but does not open.
            if (reloadable && frames > 0) Place(path, {{t, 0, frames}});
        }
        if (list) plat::MmioClose(list);
        if (!reloadable && !abort) plat::OpenWithDesktop((dir + base + ".m3u").c_str());
        if (reloadable) FinishTarget();
        EnableControls(true);
        ++CdImport.cs_Counter;
        return 0;
    }

    int32_t ImportOneFile(const std::string& folder, const std::string& base, const std::string& ext, int32_t kind,
                          VideoExport2* exporter,
                          const std::vector<int32_t>& selected) {
        const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
        const std::string path = dir + base + ext;
        if (plat::FileExists(path.c_str())) {
            char q[kMaxPath + 64];
            std::snprintf(q, sizeof q, LoadResString(kStrExists, "The project\n%s\nalready exists!"), path.c_str());
            if (AskTwoChoices(q, kStrOverwrite, kStrCancel, nullptr, 0) != 1) return 2;
        }
        if (exporter && !OpenExporter(exporter, path)) return 0;
        std::unique_ptr<CFormatSave> sink(new CFormatSave(exporter, kind, path.c_str(), 0));
        if (sink->Lasterror()) {
            ShowMessage(LoadResString(kStrWaveOpen, "Error opening Wave file!"), kMbOk);
            return 0;
        }
        EnableControls(false);
        bool abort = false;
        std::vector<Placed> starts;
        int32_t offset = 0;
        bool failed = false;
        for (int32_t t : selected) {
            if (abort) break;
            // A placed track is as long as the frames it gave: later offsets stay true.
            const int32_t frames = CopyTrack(t, sink.get(), &abort, &failed);
            starts.push_back({t, offset, frames});
            offset += frames;
        }
        EnableControls(true);
        const bool closed = sink->Close() != 0;
        sink.reset();
        if (exporter) exporter->Close(nullptr);
        cd_.SetDriveFlag(0);
        if (failed || !closed) {
            plat::DeleteFile(path.c_str());
            if (!failed) ShowDacError(kDacWriteError);
            return 0;
        }
        if (exporter && !IsReimportableExportKind(kind)) {
            exporter->ShowResult();
            return 0;
        }
        if (starts.empty()) return 0;
        BeginTarget();
        Place(path, starts);
        FinishTarget();
        ++CdImport.cs_Counter;
        return 0;
    }

    ProjektInfo* target_ = nullptr;
    int32_t insertAt_ = 0, insertTrack_ = 0;
    TDriveInfo* info_;
    CMapDrive* map_;
    int32_t index_;
    CSCSICD cd_;
    std::vector<std::string> isrc_;
    std::vector<int32_t> speeds_;
    bool copyRunning_ = false;
    bool pollingSuspended_ = true;
    bool driveErrorNotShown_ = true;
};

}  // namespace

int32_t RunTrackList(TDriveInfo* info, CMapDrive* map, int32_t index, ProjektInfo* active) {
    static bool registered = false;
    if (!registered) {
        registered = true;
        RegisterTrackList();
    }
    TrackListDlg dlg(info, map, index, active);
    return dlg.DoModal();
}
