/*
 * Runs two modal dialogs on a project: one edits its disc title, code, first track number and
 * bonus-track switch, the other shows its table of contents. The disc options stay in the controls
 * until OK, which writes them to the project and then records the undo step. The table of contents
 * only reads the project; its display flags choose what the listing holds, are loaded when the
 * dialog object is made and saved when it goes. The rich-text report is built from the same
 * listing text and flags.
 */
#include "ui/cd/CdMastering.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "cd/CdMarkers.h"
#include "cd/CdText.h"
#include "cd/ProjectToc.h"
#include "controls/ReportFiles.h"
#include "core/FileNames.h"
#include "core/ProjektInfo.h"
#include "core/SampleFile.h"
#include "core/UndoCopies.h"
#include "core/services/SettingsService.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/MarkerManagers.h"

using editui::Item;
using editui::kStaticId;
using ui::ControlKind;

namespace {

// Must run before a CCD_Disc_Options is made, because the dialog refers to its template only by
// id. The static flag turns later calls into no-ops, so RunCdDiscOptions can call it each time.
void RegisterDiscOptions() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kDiscOptionsDialogId, "CD Disc Options", 240, 100);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStaticId, "CD &Title:", 6, 8, 70, 9);
    add(ControlKind::kEdit, kDoTitleId, "", 80, 6, 154, 12);
    add(ControlKind::kStatic, kStaticId, "&UPC/EAN Code:", 6, 24, 70, 9);
    add(ControlKind::kEdit, kDoCodeId, "", 80, 22, 80, 12);
    add(ControlKind::kStatic, kStaticId, "&First Track Number:", 6, 40, 70, 9);
    add(ControlKind::kEdit, kDoFirstTrackId, "", 80, 38, 30, 12);
    add(ControlKind::kCheckBox, kDoBonusId, "Allow &Bonus Tracks before Track 1", 6, 56, 228, 10);
    add(ControlKind::kDefButton, IDOK, "OK", 124, 78, 52, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 182, 78, 52, 14);
    ui::RegisterDialogTemplate(t);
}

class CCD_Disc_Options : public ui::Dialog {
public:
    CCD_Disc_Options(HWND parent, ProjektInfo* pi) : ui::Dialog(kDiscOptionsDialogId, parent), pi_(pi) {}
    bool OnInitDialog() override {
        ui::SendDlgItemMessage(Handle(), kDoTitleId, EM_LIMITTEXT, 127, 0);
        // 13 characters hold an EAN-13 code; a 12-digit UPC fits as well.
        ui::SendDlgItemMessage(Handle(), kDoCodeId, EM_LIMITTEXT, 13, 0);
        SetDlgItemText(kDoTitleId, CdDiscTitle(pi_).c_str());
        SetDlgItemText(kDoCodeId, CdCatalog(pi_).c_str());
        SetDlgItemText(kDoFirstTrackId, std::to_string(FirstCdTrackNumber(pi_)).c_str());
        CheckDlgButton(kDoBonusId, (pi_->pi_State & kPsBonusTracks) ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Leaving the field checks it at once, so a corrected number is visible before OK is
        // pressed.
        if (id == UINT(kDoFirstTrackId) && code == int(EN_KILLFOCUS)) {
            FirstTrack();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // Checked again here because Enter can trigger OK while the field still has the focus,
        // before any EN_KILLFOCUS has come.
        const int32_t first = FirstTrack();
        SetCdDiscOptions(pi_, GetDlgItemText(kDoTitleId).c_str(), GetDlgItemText(kDoCodeId).c_str(), first);
        // Only the bonus-track bit may change; pi_State holds other flags that must survive.
        if (IsDlgButtonChecked(kDoBonusId) == BST_CHECKED) pi_->pi_State |= kPsBonusTracks;
        else pi_->pi_State &= ~kPsBonusTracks;
        // The count and the undo step follow every OK, even one that changed no value. The step
        // comes last, after all the values are in the project.
        ++pi_->pi_EditCount;
        CreateUndoProjektNamed(pi_, "CD Disc Options", 0, 0);
        EndDialog(IDOK);
    }

private:
    // A first track outside 1..99 becomes 1 (also shown).
    int32_t FirstTrack() {
        const std::string text = GetDlgItemText(kDoFirstTrackId);
        char* end = nullptr;
        // strtol stops at the first character that does not belong to the number: "12a" counts as
        // 12 and stays in the field as typed, while an empty text, "0" and "100" all end as 1. end
        // still at the start of the text means that no number was found.
        const long v = std::strtol(text.c_str(), &end, 10);
        if (end == text.c_str() || v < 1 || v > 99) {
            SetDlgItemText(kDoFirstTrackId, "1");
            return 1;
        }
        return int32_t(v);
    }
    ProjektInfo* pi_;
};

void RegisterTocDialog() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kTocDialogId, "Table of Contents for CD", 420, 260);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kEdit, kTdListingId, "", 6, 6, 408, 210, ES_MULTILINE | WS_VSCROLL);
    add(ControlKind::kCheckBox, kTdPausesId, "Show Pauses", 6, 222, 90, 10);
    add(ControlKind::kCheckBox, kTdFlagsId, "Track Flags / ISRC", 100, 222, 100, 10);
    add(ControlKind::kCheckBox, kTdLengthId, "Track Length includes Pause Time", 204, 222, 150, 10);
    add(ControlKind::kButton, kTdEditorId, "External Editor...", 6, 240, 80, 14);
    add(ControlKind::kDefButton, IDOK, "&Close", 362, 240, 52, 14);
    ui::RegisterDialogTemplate(t);
}

// Today's date in local time, written the way the current C locale writes dates (%x).
std::string ShortDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64] = "";
    std::strftime(text, sizeof text, "%x", &local);
    return text;
}

// Both the dialog and the report get their text here, so equal flags give equal content in both.
std::string Listing(ProjektInfo* pi, uint32_t flags) {
    return TocListing(pi, flags, ShortDate(), GetSettingInt("Factors", "StartPauseSamples", 88200));
}

class CToc : public ui::Dialog {
public:
    CToc(HWND parent, ProjektInfo* pi) : ui::Dialog(kTocDialogId, parent), pi_(pi) {
        // Without a stored value the flags start as 1.
        flags_ = uint32_t(svc::settings::IniGetInt("Special", "TOCDisplayFlags", 1));
    }
    // Saving in the destructor covers every way of closing the dialog; there is no separate Cancel
    // that would drop the changes.
    ~CToc() override { svc::settings::IniWriteString("Special", "TOCDisplayFlags", std::to_string(flags_).c_str()); }
    bool OnInitDialog() override {
        CheckDlgButton(kTdPausesId, (flags_ & kTocShowPauses) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kTdFlagsId, (flags_ & kTocTrackFlags) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kTdLengthId, (flags_ & kTocLengthWithPause) ? BST_CHECKED : BST_UNCHECKED);
        FillListing();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED)) {
            // Each check box stands for one flag bit; 0 means that the click came from some other
            // control and goes on to the tests below.
            const uint32_t bit = id == UINT(kTdPausesId) ? kTocShowPauses
                                 : id == UINT(kTdFlagsId) ? kTocTrackFlags
                                 : id == UINT(kTdLengthId) ? kTocLengthWithPause : 0u;
            if (bit) {
                // The flag follows the state the box shows after the click, and the whole listing
                // is built anew from the changed flags.
                flags_ = IsDlgButtonChecked(int32_t(id)) == BST_CHECKED ? flags_ | bit : flags_ & ~bit;
                FillListing();
                return true;
            }
            if (id == UINT(kTdEditorId)) {
                WriteTocReport(pi_, flags_);
                return true;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    void FillListing() { SetDlgItemText(kTdListingId, Listing(pi_, flags_).c_str()); }
    ProjektInfo* pi_;
    uint32_t flags_ = 1;
};

}  // namespace

// A missing project gives IDCANCEL, so the caller sees the same result as for a dismissed dialog.
int32_t RunCdDiscOptions(HWND parent, ProjektInfo* pi) {
    if (!pi) return IDCANCEL;
    RegisterDiscOptions();
    CCD_Disc_Options dlg(parent, pi);
    return int32_t(dlg.DoModal());
}

void RunTocDialog(HWND parent, ProjektInfo* pi) {
    if (!pi) return;
    RegisterTocDialog();
    CToc dlg(parent, pi);
    dlg.DoModal();
}

std::string WriteTocReport(ProjektInfo* pi, uint32_t flags) {
    char path[kSamplePathBuffer] = {};
    plat::MmioHandle file = CreateReportFile(pi, path, 1);
    if (!file) return "";
    const std::string rtf = TocListingRtf(Listing(pi, flags));
    // A short write counts as a failure, hence the comparison with the full length.
    const bool written = WriteMmioFile(file, rtf.data(), int32_t(rtf.size()), path, 1) == int32_t(rtf.size());
    // The close stands first in the condition so that it runs even after a failed write; with the
    // operands swapped, the short circuit would leave the file open.
    if (CloseMmioFile(file) != 0 || !written) return "";
    // The hook is optional: without one the report is still written and its path returned.
    if (ReportFileOpenHook) ReportFileOpenHook(path);
    return path;
}
