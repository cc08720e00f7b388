/*
 * Copies a stretch of audio from a CD drive into a wave sink under a modal progress dialog, and
 * runs the drive and track choice that leads to an import. CopyTrackWithProgress builds a copy job
 * and a dialog that point at each other: the dialog starts the job, posted messages make it drain
 * the job, and the job's event handlers write back into the dialog's controls. The result travels
 * as the job's error code, which ShowDacError can turn into a message. LoadAudioCdTracks loops
 * between track list and drive list on one drive map, kept in a file between runs.
 */
#include "ui/cd/CdImport.h"

#include <cstdio>
#include <string>

#include "cd/CdCopy.h"
#include "cd/CdDrives.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using editui::kStaticId;
using ui::ControlKind;

// Outlives a single import, so the drive picked last is offered again. LoadAudioCdTracks corrects
// an index that no longer fits the map.
CdImportState CdImport;

namespace {

// A bare wake-up with both parameters zero; what there is to handle is fetched through the job's
// Drain.
constexpr UINT kMsgCopyData = WM_USER + 0x2A0;

// The three check boxes serve as indicator lights, switched by the job's On and Off events. The
// title given here stands until OnStart puts the job's caption in its place.
void RegisterCopyDialog() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCopyDialogId, "Copying Audio Data...", 220, 130);
    t.items.push_back(Item(ControlKind::kStatic, kCdPercentId, "0.0 %", 8, 8, 60, 9));
    t.items.push_back(Item(ControlKind::kCheckBox, kCdReadingId, "Reading", 8, 20, 70, 10));
    t.items.push_back(Item(ControlKind::kCheckBox, kCdSyncId, "Synchronization", 80, 20, 70, 10));
    t.items.push_back(Item(ControlKind::kCheckBox, kCdWritingId, "Writing", 152, 20, 60, 10));
    t.items.push_back(Item(ControlKind::kProgress, kCdProgressId, "", 8, 34, 204, 10));
    t.items.push_back(Item(ControlKind::kListBox, kCdEventsId, "", 8, 48, 204, 56));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 85, 110, 50, 14));
    ui::RegisterDialogTemplate(t);
}

class CCopyDlg;

// The extraction job: the copy engine telling the progress dialog.
class CMyDAC : public CDAC {
public:
    CMyDAC(CBaseCD* drive, CBaseWave* sink, int32_t start, int32_t length) : CDAC(drive, sink, start, length, 0, 1, 0, 0) {}
    // Null until OnInitDialog sets it and again once Drain reports the end. The handlers test it,
    // so an event outside that span changes no window.
    CCopyDlg* dialog = nullptr;
    std::string caption;

    void OnStart() override;
    void OnProgress(float percent) override;
    void OnReadOn() override { Check(kCdReadingId, 1); }
    void OnReadOff() override { Check(kCdReadingId, 0); }
    void OnSyncOn() override { Check(kCdSyncId, 1); }
    void OnSyncOff() override { Check(kCdSyncId, 0); }
    void OnWriteOn() override { Check(kCdWritingId, 1); }
    void OnWriteOff() override { Check(kCdWritingId, 0); }
    void OnSyncError() override { Add("Synchronisationsfehler"); }
    void OnReread(int32_t sector, int32_t count) override {
        std::string text = "Erneutes Lesen von ";
        text += std::to_string(count);
        text += "Sektoren ab dem Sektor ";
        text += std::to_string(sector);
        Add(text);
    }
    void OnSkip(int32_t sector, int32_t count) override {
        Add(std::to_string(count) + "Sektoren ab dem Sektor " + std::to_string(sector) + "ausgelassen");
    }
    void OnEnd() override;

private:
    void Check(int32_t id, int32_t on);
    void Add(const std::string& text);
};

// Modal while the worker reads: the worker's wake-ups come as posted messages, so the
// dialog and its Cancel stay live without a pump of our own.
class CCopyDlg : public ui::Dialog {
public:
    CCopyDlg(CMyDAC* job, HWND parent) : ui::Dialog(kCopyDialogId, parent), job_(job) {}
    int32_t cancelled = 0;

    bool OnInitDialog() override {
        job_->dialog = this;
        ui::SendDlgItemMessage(Handle(), kCdProgressId, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        // The window handle goes along as the callback's user pointer, since a lambda without
        // captures can't hold it. If the start fails, no worker would post the wake-up, so one is
        // posted here to get Drain called.
        if (!job_->StartCopy([](void* w) { ui::PostMessage(HWND(w), kMsgCopyData, 0, 0); }, Handle()))
            ui::PostMessage(Handle(), kMsgCopyData, 0, 0);
        return true;
    }
    void OnCancel() override {
        // The copy ends with the abort code at the worker's next block.
        cancelled = 1;
        // Hiding does not end the modal loop. EndDialog waits for Drain, because
        // CopyTrackWithProgress owns the job as a local and would destroy it on return while the
        // copy may still be using it.
        ui::ShowWindow(Handle(), SW_HIDE);
        job_->StopCopy();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kMsgCopyData) {
            // True means the copy is over. The job's pointer is cleared before the dialog ends,
            // and IDOK says nothing about success: the caller asks Lasterror.
            if (job_->Drain()) {
                job_->dialog = nullptr;
                EndDialog(IDOK);
            }
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

private:
    CMyDAC* job_;
};

void CMyDAC::OnStart() {
    if (!dialog) return;
    ui::SetWindowText(dialog->Handle(), caption.c_str());
    ui::ShowWindow(dialog->Handle(), SW_SHOW);
}

void CMyDAC::OnProgress(float percent) {
    if (!dialog) return;
    // The cast cuts the fraction off, so 42.9 moves the bar to 42 and shows "42 %".
    const int32_t p = int32_t(percent);
    ui::SendDlgItemMessage(dialog->Handle(), kCdProgressId, PBM_SETPOS, WPARAM(p), 0);
    dialog->SetDlgItemText(kCdPercentId, (std::to_string(p) + " %").c_str());
}

// Hides the window but leaves ending the dialog to WindowProc, after Drain has returned.
void CMyDAC::OnEnd() {
    if (dialog) ui::ShowWindow(dialog->Handle(), SW_HIDE);
}

void CMyDAC::Check(int32_t id, int32_t on) {
    if (dialog) dialog->CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED);
}

void CMyDAC::Add(const std::string& text) {
    // Sent rather than posted, so the text's buffer need last no longer than this call.
    if (dialog) ui::SendDlgItemMessage(dialog->Handle(), kCdEventsId, LB_ADDSTRING, 0, LPARAM(text.c_str()));
}

}  // namespace

// Called at both entry points below, as the copy dialog's template must be registered before
// DoModal looks for it. Repeated calls return at once.
void RegisterCdImportDialogs() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterCopyDialog();
}

int32_t CopyTrackWithProgress(HWND owner, CBaseCD* drive, CBaseWave* sink, int32_t start, int32_t length,
                              const char* caption) {
    RegisterCdImportDialogs();
    CMyDAC job(drive, sink, start, length);
    // A job that failed in construction gives -1 without a dialog, whatever its own code was.
    // After a run the job's code itself is returned.
    if (job.Lasterror()) return -1;
    job.caption = caption ? caption : "";
    CCopyDlg dlg(&job, owner);
    dlg.DoModal();
    return job.Lasterror();
}

// Maps a copy error to a resource string with the English text as fallback: code 14 loads string
// 277, or "DAC Error: No CD !". A code without a row shows nothing.
void ShowDacError(int32_t code) {
    struct Row { int32_t code, id; const char* text; };
    static const Row kRows[] = {
        {1, 270, "DAC Error: Unknown drive !"},
        {2, 271, "DAC Error: Drive not ready !"},
        {3, 272, "DAC Error: Unknown Command !"},
        {6, 273, "DAC Error: Seek error !"},
        {8, 274, "DAC Error: Sector not found !"},
        {11, 275, "DAC Error: Read Error !"},
        {12, 276, "DAC Error: General error !"},
        {14, 277, "DAC Error: No CD !"},
        {15, 278, "DAC Error: Illegal CD change !"},
        {256, 279, "DAC Error: Drive not found!"},
        {257, 280, "DAC Error: No memory for internal datas!"},
        {258, 281, "DAC Error: This drive cannot read audio datas!"},
        {259, 282, "DAC Error: ASPI error !"},
        {260, 283, "Action was aborted by the user !"},
        {kDacWriteError, 250, "Error writing data!"},
    };
    for (const Row& r : kRows)
        if (r.code == code) {
            ShowMessage(LoadResString(uint32_t(r.id), r.text), kMbOk);
            return;
        }
}

void LoadAudioCdTracks(ProjektInfo* active) {
    RegisterCdImportDialogs();
    const std::string path = CdDriveMapPath();
    CMapDrive map(0);
    if (plat::FileExists(path.c_str())) map.Read(path.c_str());
    bool rescanned = false;
    for (;;) {
        if (CdImport.cs_SelectedDrive < 0) CdImport.cs_SelectedDrive = 0;
        TDriveInfo* info = map.GetInfo(CdImport.cs_SelectedDrive);
        // Looked up afresh on every pass, since the drive list works on the same map. An index
        // without an entry falls back to drive 0.
        if (!info) {
            CdImport.cs_SelectedDrive = 0;
            info = map.GetInfo(0);
        }
        if (!info) {
            // With no drive in the map, the stored file may be stale: it is deleted, the map reset
            // and the lookup tried once more. The flag keeps a machine without a drive from
            // looping forever.
            if (!rescanned) {
                rescanned = true;
                plat::DeleteFile(path.c_str());
                map.Reset();
                continue;
            }
            ShowMessage("No CD drive found", kMbOk);
            return;
        }
        // The track list gets a copy, so the default of 27 set below is not written into the map's
        // entry.
        TDriveInfo copy = *info;
        if (copy.di_SectorsPerRead == 0) copy.di_SectorsPerRead = 27;
        if (RunTrackList(&copy, &map, CdImport.cs_SelectedDrive, active) == kTlDriveOptionsId) {
            RunDriveList(&map, active);
            continue;
        }
        // Reached when the track list closes with anything but the drive options button, so
        // changes from the drive list are saved once, on leaving.
        map.Store(path.c_str());
        return;
    }
}
