// The "CD Text" dialog: the disc's and each CD track's CD-TEXT page by page, ".cdt" load and save.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cd/CdMarkers.h"
#include "cd/CdText.h"
#include "cd/CdTextPacks.h"
#include "controls/FileDialogs.h"
#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/cd/CdImport.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using editui::kStaticId;
using ui::ControlKind;

namespace {

// Lets the user edit the CD-TEXT of one project in a modal dialog that shows one page at a time,
// page 0 for the disc and page n for CD track n. ShowPage fills the controls from the project and
// StorePage writes them back, so the project itself holds the text and the dialog keeps just the
// page number and the genre codes. Moving to another page, copying, saving and OK first store the
// page shown, while loading replaces the project's text and then shows the page anew.
// RunCdTextDialog registers the template before the dialog is made.
constexpr UINT kMsgCdTextChanged = WM_USER + 1139;
constexpr const char* kCdtFilter = "*.cdt|*.cdt||";

// Ties an edit control to the byte offset of its text in a CD-TEXT record. The same table drives
// the length limits, ShowPage and StorePage, so a new row is limited, shown and stored without
// further code.
struct EditField {
    int32_t id;
    int32_t offset;
};
// Title, disc ID and supplementary genre are left out because they need their own handling: a
// track's title is split between marker name and record, and the other two are kept in the disc's
// record.
const EditField kFields[] = {{kCtPerformerId, kCdtPerformer}, {kCtSongWriterId, kCdtSongWriter},
                             {kCtComposerId, kCdtComposer},   {kCtArrangerId, kCdtArranger},
                             {kCtMessageId, kCdtMessage},     {kCtClosedId, kCdtClosed},
                             {kCtCodeId, kCdtCode}};

// The static flag makes this run once per process, so RunCdTextDialog can call it before every
// dialog.
void RegisterCdTextDialog() {
    static bool done = false;
    if (done) return;
    done = true;
    ui::DialogTemplate t = ui::NewDialogTemplate(kCdTextDialogId, "CD Text", 330, 236);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kListBox, kCtListId, "", 5, 5, 100, 180);
    add(ControlKind::kStatic, kCtPageLabelId, "Disc", 112, 5, 120, 9);
    add(ControlKind::kStatic, kStaticId, "&Title:", 112, 20, 60, 9);
    add(ControlKind::kEdit, kCtTitleId, "", 175, 18, 150, 12);
    const struct { int32_t id; const char* label; } rows[] = {
        {kCtPerformerId, "A&rtist:"},   {kCtSongWriterId, "Song&writer:"}, {kCtComposerId, "C&omposer:"},
        {kCtArrangerId, "Arran&ger:"},  {kCtMessageId, "&Message:"},       {kCtClosedId, "C&losed Info:"},
        {kCtCodeId, "&UPC/EAN, ISRC:"}, {kCtDiscIdId, "&Disc ID:"},        {kCtSuppGenreId, "&Supp. Genre:"},
    };
    // Nine rows, 15 units apart, start at 34, so the genre row below the loop lands at 34 + 9 * 15
    // = 169 and ends above the buttons at 190.
    int y = 34;
    for (const auto& r : rows) {
        add(ControlKind::kStatic, kStaticId, r.label, 112, y + 2, 60, 9);
        add(ControlKind::kEdit, r.id, "", 175, y, 150, 12);
        y += 15;
    }
    add(ControlKind::kStatic, kStaticId, "G&enre:", 112, y + 2, 60, 9);
    add(ControlKind::kComboDropList, kCtGenreId, "", 175, y, 150, 12);
    add(ControlKind::kButton, kCtPrevId, "&Previous Track", 5, 190, 70, 14);
    add(ControlKind::kButton, kCtNextId, "&Next Track", 80, 190, 70, 14);
    add(ControlKind::kButton, kCtCopyAllId, "Copy Data to &all Tracks", 155, 190, 100, 14);
    add(ControlKind::kButton, kCtLoadId, "Load...", 5, 212, 50, 14);
    add(ControlKind::kButton, kCtSaveId, "Save...", 60, 212, 50, 14);
    add(ControlKind::kDefButton, IDOK, "OK", 215, 212, 50, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 272, 212, 50, 14);
    ui::RegisterDialogTemplate(t);
}

// Edits are written to the project as pages are left, not gathered until OK, so Cancel drops just
// what was typed on the page shown.
class CCDText : public ui::Dialog {
public:
    CCDText(HWND parent, ProjektInfo* pi, int32_t page, HWND notify)
        : ui::Dialog(kCdTextDialogId, parent), pi_(pi), page_(page), notify_(notify) {}

    // Fills the genre combo and the page list once; the contents of the page itself come from
    // ShowPage at the end.
    bool OnInitDialog() override {
        if (!pi_) return true;
        int32_t code = 0;
        const char* name = nullptr;
        // Genres are numbered from 1 until the lookup fails. Combo and genreCodes_ must be filled
        // in step, because ShowPage and StorePage use the combo index as index into the codes.
        for (int32_t i = 1; GetCdTextGenre(i, &code, &name); ++i) {
            ui::SendDlgItemMessage(Handle(), kCtGenreId, CB_ADDSTRING, 0, LPARAM(name));
            genreCodes_.push_back(code);
        }
        // "Disc" goes in first, so the list index equals the page number: entry 0 is the disc and
        // entry 3 is track 3.
        ui::SendDlgItemMessage(Handle(), kCtListId, LB_ADDSTRING, 0, LPARAM("Disc"));
        for (int32_t k = 1; PlayListEntry* m = NthCdTrackMarker(pi_, k); ++k) {
            char time[kTimeTextSize], line[96];
            FormatProjectTime(time, pi_, m->ple_SourceStart, 0, 0);
            std::snprintf(line, sizeof line, "Track %02d  -  %s", k, time);
            ui::SendDlgItemMessage(Handle(), kCtListId, LB_ADDSTRING, 0, LPARAM(line));
        }
        // One less than the field size leaves room for the terminating zero.
        for (const EditField& f : kFields)
            ui::SendDlgItemMessage(Handle(), f.id, EM_LIMITTEXT, WPARAM(CdTextFieldSize(f.offset) - 1), 0);
        ui::SendDlgItemMessage(Handle(), kCtTitleId, EM_LIMITTEXT, kCdtTextField - 1, 0);
        ui::SendDlgItemMessage(Handle(), kCtDiscIdId, EM_LIMITTEXT, kCdtTextField - 1, 0);
        ui::SendDlgItemMessage(Handle(), kCtSuppGenreId, EM_LIMITTEXT, kCdtTextField - 1, 0);
        ShowPage();
        return true;
    }

    // The page is stored before the message is sent, so the notified window already finds the new
    // text. SendMessage returns after that window has handled it, while the dialog is still open.
    void OnOK() override {
        StorePage();
        if (notify_) ui::SendMessage(notify_, kMsgCdTextChanged, 0, 0);
        svc::windows::UpdateProjectTitle(pi_);
        EndDialog(IDOK);
    }

    // Notifications of the list are taken here before the test for BN_CLICKED, as their codes have
    // another meaning. A selection index below 0 means that nothing is selected and is ignored.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kCtListId) {
            if (code == int(LBN_SELCHANGE)) {
                const LRESULT sel = ui::SendDlgItemMessage(Handle(), kCtListId, LB_GETCURSEL, 0, 0);
                if (sel >= 0) MoveTo(int32_t(sel));
            }
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kCtPrevId: MoveTo(page_ - 1); return true;
            case kCtNextId: MoveTo(page_ + 1); return true;
            case kCtCopyAllId: CopyToAll(); return true;
            case kCtLoadId: LoadCdtFile(); return true;
            case kCtSaveId: SaveCdtFile(); return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Brings page_ into the range 0 to the number of tracks, then fills the controls from the
    // project without storing anything. Text typed but not stored is lost here, so callers that
    // want to keep it call StorePage first.
    void ShowPage() {
        const int32_t tracks = CountCdTracks(pi_);
        // With 5 tracks a page of 7 becomes 5; without tracks the disc's page is left and both
        // step buttons are disabled.
        if (page_ > tracks) page_ = tracks;
        if (page_ < 0) page_ = 0;
        ui::EnableWindow(GetDlgItem(kCtPrevId), page_ > 0);
        ui::EnableWindow(GetDlgItem(kCtNextId), page_ < tracks);
        ui::SendDlgItemMessage(Handle(), kCtListId, LB_SETCURSEL, WPARAM(page_), 0);
        // Clears the selection first, so that no genre stays selected from before when the disc
        // has no record or its code is not in the list.
        ui::SendDlgItemMessage(Handle(), kCtGenreId, CB_SETCURSEL, WPARAM(-1), 0);
        const uint8_t* record = nullptr;
        char label[32];
        if (page_ == 0) {
            record = pi_->pi_CdData;
            SetDlgItemText(kCtTitleId, CdDiscTitle(pi_).c_str());
            std::snprintf(label, sizeof label, "Disc");
        } else {
            PlayListEntry* m = FindCdTrackByNumber(pi_, page_);
            record = m ? m->ple_CdText : nullptr;
            std::string title;
            if (m) {
                // The name is read as a C string below, so its last byte is forced to zero in the
                // marker itself.
                m->ple_Name[sizeof m->ple_Name - 1] = 0;
                // Joins what StorePage splits: the marker name has the first 127 characters and
                // the record's title field the rest.
                title = m->ple_Name + CdTextField(record, kCdtTitle);
            }
            SetDlgItemText(kCtTitleId, title.c_str());
            std::snprintf(label, sizeof label, "Track %d", page_);
        }
        for (const EditField& f : kFields) SetDlgItemText(f.id, CdTextField(record, f.offset).c_str());
        // These three belong to the disc. A track's page shows them too, but disabled.
        for (int32_t id : {kCtGenreId, kCtDiscIdId, kCtSuppGenreId}) ui::EnableWindow(GetDlgItem(id), page_ == 0);
        SetDlgItemText(kCtPageLabelId, label);
        if (const uint8_t* disc = pi_->pi_CdData) {
            int32_t genre = 0;
            // The record is a plain byte array, so the number is copied out rather than read
            // through a cast pointer.
            std::memcpy(&genre, disc + kCdtGenre, 4);
            for (size_t k = 0; k < genreCodes_.size(); ++k)
                if (genreCodes_[k] == genre) ui::SendDlgItemMessage(Handle(), kCtGenreId, CB_SETCURSEL, WPARAM(k), 0);
            SetDlgItemText(kCtDiscIdId, CdTextField(disc, kCdtDiscId).c_str());
            SetDlgItemText(kCtSuppGenreId, CdTextField(disc, kCdtSuppGenre).c_str());
        } else {
            SetDlgItemText(kCtDiscIdId, "");
            SetDlgItemText(kCtSuppGenreId, "");
        }
    }

    // Builds a complete record from the controls in a zeroed buffer and copies it over the record
    // of page_. page_ must therefore still be the page the controls show.
    void StorePage() {
        uint8_t page[kCdtTrackRecordBytes] = {};
        const std::string title = GetDlgItemText(kCtTitleId);
        SetCdTextField(page, kCdtTitle, title.c_str());
        for (const EditField& f : kFields) SetCdTextField(page, f.offset, GetDlgItemText(f.id).c_str());
        const LRESULT sel = ui::SendDlgItemMessage(Handle(), kCtGenreId, CB_GETCURSEL, 0, 0);
        // No selection gives code 0. On a track's page the disabled combo still has the disc's
        // genre selected, so that code goes into the track's record as well.
        const int32_t genre = sel >= 0 && size_t(sel) < genreCodes_.size() ? genreCodes_[size_t(sel)] : 0;
        std::memcpy(page + kCdtGenre, &genre, 4);
        bool hasData = false;
        // The buffer started as zeros and the track number is not yet in it, so a nonzero byte can
        // come just from the title, the edits or the genre.
        for (uint8_t b : page) hasData = hasData || b != 0;
        if (page_ == 0) {
            // An empty page does not create a record, but it does overwrite an existing one;
            // otherwise deleted text would stay in the project.
            if (pi_->pi_CdData || hasData) {
                if (uint8_t* disc = EnsureDiscCdText(pi_)) {
                    // The disc's first word is its first track number (the disc options).
                    std::memcpy(page + kCdtTrackNumber, disc + kCdtTrackNumber, 4);
                    std::memcpy(disc, page, kCdtTrackRecordBytes);
                    // These two are not in the page buffer, so they are written to the disc's
                    // record after the copy.
                    SetCdTextField(disc, kCdtDiscId, GetDlgItemText(kCtDiscIdId).c_str());
                    SetCdTextField(disc, kCdtSuppGenre, GetDlgItemText(kCtSuppGenreId).c_str());
                }
            }
        } else if (PlayListEntry* m = FindCdTrackByNumber(pi_, page_)) {
            // The name is written even when the page has no data, so an emptied title also empties
            // the marker name.
            std::snprintf(m->ple_Name, sizeof m->ple_Name, "%.127s", title.c_str());
            if (m->ple_CdText || hasData) {
                if (uint8_t* record = EnsureTrackCdText(m)) {
                    std::memcpy(record, page, kCdtTrackRecordBytes);
                    // The page buffer has zero as its track number, so the number is put in after
                    // the copy.
                    std::memcpy(record + kCdtTrackNumber, &page_, 4);
                    // The marker name holds the title's first 127 characters; the rest would
                    // be the addition, which the edit's limit leaves empty.
                    SetCdTextField(record, kCdtTitle, title.size() > 127 ? title.c_str() + 127 : "");
                }
            }
        }
        if (hasData) {
            // Storing text turns CD-TEXT on for the project; an empty page leaves the flag as it
            // is.
            pi_->pi_Flags |= kPfCdText;
            if ((pi_->pi_State & kPsVip) && !(pi_->pi_State & kPsVipView)) ++pi_->pi_EditCount;
        }
    }

private:
    // Ignores the current page and pages out of range, such as -1 from "Previous" on the disc.
    // StorePage has to run before page_ changes, or the text would go to the new page.
    void MoveTo(int32_t page) {
        if (page == page_ || page < 0 || page > CountCdTracks(pi_)) return;
        StorePage();
        page_ = page;
        ShowPage();
    }

    // Asks first if another track already has text, and goes on just with answer 1. The page is
    // stored before the copy, which works from the project and not from the controls.
    void CopyToAll() {
        if (OtherTrackHasCdText(pi_, page_) &&
            AskTwoChoicesId(1047, 333, 21368, nullptr, 0) != 1)
            return;
        StorePage();
        CopyCdTextToAllTracks(pi_, page_);
        ShowPage();
    }

    // The chosen path is taken from GlobalPathBuffer. After a failed load the controls keep what
    // they show; after a good one ShowPage also corrects page_ if the number of tracks has
    // changed. The leading :: calls the function of the CD layer instead of this method.
    void LoadCdtFile() {
        char folder[kMaxPath], name[kMaxPath] = "";
        std::snprintf(folder, sizeof folder, "%s", pi_->pi_Folder);
        if (!controls::RequestFileName(203, folder, name, kCdtFilter, 0, nullptr)) return;
        if (!::LoadCdtFile(pi_, GlobalPathBuffer)) {
            ShowMessage(LoadResString(251, "Error reading data!"), kMbOk);
            return;
        }
        ShowPage();
        svc::view::DrawTimeRulers(pi_);
    }

    void SaveCdtFile() {
        char folder[kMaxPath], name[kMaxPath];
        std::snprintf(folder, sizeof folder, "%s", pi_->pi_Folder);
        std::snprintf(name, sizeof name, "%s", pi_->pi_Name);
        SetFileExtension(name, ".cdt", 0);
        if (!controls::RequestFileName(21293, folder, name, kCdtFilter, 0, nullptr)) return;
        char path[kMaxPath];
        // A local copy keeps the path independent of the shared buffer during the question and the
        // write.
        std::snprintf(path, sizeof path, "%s", GlobalPathBuffer);
        SetFileExtension(path, ".cdt", 0);
        if (plat::FileExists(path)) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path);
            if (AskTwoChoices(text, 333, 21368, nullptr, 0) != 1) return;
        }
        // The file is written from the project, so the page shown has to be stored first. This
        // comes after the question, so a refusal changes nothing.
        StorePage();
        if (!::SaveCdtFile(pi_, path)) ShowMessage(LoadResString(250, "Error writing data!"), kMbOk);
    }

    ProjektInfo* pi_;
    // 0 is the disc, n is CD track n.
    int32_t page_;
    HWND notify_;
    std::vector<int32_t> genreCodes_;  // the combo's entries' codes
};

}  // namespace

// Returns 0 without a project, else the result of the modal dialog. page may be out of range, as
// ShowPage corrects it, and notify may be null.
int32_t RunCdTextDialog(HWND parent, ProjektInfo* pi, int32_t page, HWND notify) {
    if (!pi) return 0;
    RegisterCdTextDialog();
    CCDText dlg(parent, pi, page, notify);
    return dlg.DoModal();
}
