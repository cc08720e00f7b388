/*
 * Runs the modal dialog that edits broadcast wave metadata, either for an open wave project or for
 * the defaults kept in Settings, and checks the dates and times typed there. A list row stands for
 * each target: selecting another row first stores the fields of the row being left, then fills
 * them from the new one, and a failed check stops the move. The originator reference is edited
 * either as one text or as four fixed-width parts. A small second dialog sets two peak envelope
 * flags. Which projects may appear is decided by one test that filling the list and storing share.
 */
#include "app/doc/BroadcastManager.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <strings.h>
#include <vector>

#include "app/settings/App.h"
#include "app/settings/ProgramSettings.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProjektInfo.h"
#include "core/ProjektTexts.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/Broadcast.h"

namespace {

// Bit in Settings.Flags5 that keeps the state of the USID checkbox from one opening of the dialog
// to the next; OnInitDialog reads it and Close writes it.
constexpr uint32_t kFlags5UsidFormat = 0x100;
constexpr const char* kSection = "Broadcast";

// Both dialog constructors call this inside their base initialiser, so the templates are
// registered before ui::Dialog receives an id. The static flag makes each later call return at
// once.
void BroadcastManagerRegisterTemplates() {
    static bool done = false;
    if (done) return;
    done = true;
    using K = ui::ControlKind;
    ui::DialogTemplate t;
    t.id = kBroadcastTemplate;
    t.caption = "Broadcast Wave Manager";
    t.cx = 360;
    t.cy = 262;
    t.fontFace = "MS Sans Serif";
    // The single reference edit and the four USID edits occupy the same strip, starting at 80,
    // 114. ShowUsid keeps one set visible, so a change of position has to be made to both.
    t.items = {
        {K::kListView, kBwList, "", 7, 7, 346, 70, WS_TABSTOP | ui::LVS_REPORT | ui::LVS_SINGLESEL | ui::LVS_SHOWSELALWAYS},
        {K::kStatic, 0, "Description", 7, 84, 70, 9, 0},
        {K::kEdit, kBwDescription, "", 80, 82, 273, 12, WS_TABSTOP},
        {K::kStatic, 0, "Originator", 7, 100, 70, 9, 0},
        {K::kEdit, kBwOriginator, "", 80, 98, 273, 12, WS_TABSTOP},
        {K::kStatic, kBwUsidCaption, "Country, Org., Serial, Time, Random", 7, 116, 70, 18, 0},
        {K::kStatic, 0, "Reference", 7, 116, 70, 9, 0},
        {K::kEdit, kBwReference, "", 80, 114, 273, 12, WS_TABSTOP},
        {K::kEdit, kBwUsid1, "", 80, 114, 30, 12, WS_TABSTOP},
        {K::kEdit, kBwUsid2, "", 114, 114, 70, 12, WS_TABSTOP},
        {K::kEdit, kBwUsid3, "", 188, 114, 40, 12, WS_TABSTOP},
        {K::kEdit, kBwUsid4, "", 232, 114, 55, 12, WS_TABSTOP},
        {K::kCheckBox, kBwUsidFormat, "USID Format", 292, 115, 61, 10, WS_TABSTOP},
        {K::kStatic, 0, "Date", 7, 136, 70, 9, 0},
        {K::kEdit, kBwDate, "", 80, 134, 60, 12, WS_TABSTOP},
        {K::kStatic, 0, "Time", 150, 136, 30, 9, 0},
        {K::kEdit, kBwTime, "", 184, 134, 50, 12, WS_TABSTOP},
        {K::kStatic, 0, "UMID", 7, 152, 70, 9, 0},
        {K::kEdit, kBwUmid1, "", 80, 150, 30, 12, WS_TABSTOP},
        {K::kEdit, kBwUmid2, "", 114, 150, 30, 12, WS_TABSTOP},
        {K::kEdit, kBwUmid3, "", 148, 150, 30, 12, WS_TABSTOP},
        {K::kEdit, kBwUmid4, "", 182, 150, 171, 12, WS_TABSTOP},
        {K::kStatic, 0, "Coding History", 7, 168, 70, 9, 0},
        {K::kEdit, kBwHistory, "", 80, 166, 273, 60, WS_TABSTOP},
        {K::kButton, kBwGetGlobal, "&Get Global", 7, 240, 55, 14, WS_TABSTOP},
        {K::kButton, kBwSetGlobal, "&Set Global", 66, 240, 55, 14, WS_TABSTOP},
        {K::kButton, kBwOptions, "Options...", 125, 240, 55, 14, WS_TABSTOP},
        {K::kDefButton, IDOK, "OK", 239, 240, 55, 14, WS_TABSTOP},
        {K::kButton, IDCANCEL, "Cancel", 298, 240, 55, 14, WS_TABSTOP},
    };
    ui::RegisterDialogTemplate(t);

    ui::DialogTemplate o;
    o.id = kBroadcastOptionsTemplate;
    o.caption = "Broadcast Wave Options";
    o.cx = 200;
    o.cy = 62;
    o.fontFace = "MS Sans Serif";
    o.items = {
        {K::kCheckBox, kBwWritePeaks, "Write peak envelopes (levl chunk)", 7, 7, 186, 10, WS_TABSTOP},
        {K::kCheckBox, kBwReadPeaks, "Read peak envelopes (levl chunk)", 7, 21, 186, 10, WS_TABSTOP},
        {K::kDefButton, IDOK, "OK", 84, 41, 50, 14, WS_TABSTOP},
        {K::kButton, IDCANCEL, "Cancel", 143, 41, 50, 14, WS_TABSTOP},
    };
    ui::RegisterDialogTemplate(o);
}

// Pairs an edit control with the number of characters it accepts; OnInitDialog sends each pair as
// EM_LIMITTEXT.
struct Limit {
    int32_t id, chars;
};
// The limits of split fields must match their offset tables below: the USID parts take 5 + 12 + 6
// + 9 = 32 characters and the UMID parts 4 + 4 + 4 + 52 = 64. Date and time allow exactly the
// lengths that Numbers accepts, 10 and 8.
constexpr Limit kLimits[] = {{kBwDescription, 256}, {kBwOriginator, 32}, {kBwReference, 32}, {kBwUsid1, 5},
                             {kBwUsid2, 12},        {kBwUsid3, 6},       {kBwUsid4, 9},       {kBwUmid1, 4},
                             {kBwUmid2, 4},         {kBwUmid3, 4},       {kBwUmid4, 52},      {kBwDate, 10},
                             {kBwTime, 8}};
// Offsets of the parts in the 32-character reference and the 64-character UMID.
constexpr int32_t kUsidIds[] = {kBwUsid1, kBwUsid2, kBwUsid3, kBwUsid4};
// A part's width is the distance to the next offset, and the last part runs to the end of the
// field: 17 - 5 = 12 for the second, 32 - 23 = 9 for the fourth. The order must follow kUsidIds,
// since both arrays are walked with one index.
constexpr int32_t kUsidAt[] = {0, 5, 17, 23};
constexpr int32_t kUmidIds[] = {kBwUmid1, kBwUmid2, kBwUmid3, kBwUmid4};
// Same scheme over 64 characters, so the last part is 64 - 12 = 52 wide.
constexpr int32_t kUmidAt[] = {0, 4, 8, 12};

// Reads a fixed-size field that may lack a terminator: strnlen stops at n or at the first zero.
// Trailing blanks are dropped, so a field of nothing but blanks comes back empty, which the
// callers take as not set.
std::string Field(const char* p, size_t n) {
    std::string s(p, strnlen(p, n));
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}
// Cuts n characters at offset at. The buffer must be filled at least up to that offset, which is
// why Fill pads the texts before splitting them.
std::string Part(const char* p, int32_t at, int32_t n) { return Field(p + at, size_t(n)); }

// Blank-filled to n, then the parts copied in at their offsets.
void PutBlankFilled(char* field, size_t n, const std::string& text) {
    // Writes exactly n bytes and no terminator; longer text is cut. A caller that needs a C string
    // must supply one more byte and set it to zero, as Fill does with its 33 and 65 byte buffers.
    std::memset(field, ' ', n);
    std::memcpy(field, text.data(), std::min(n, text.size()));
}
// Like PutBlankFilled, but fills with zeros. Text of n or more characters leaves no terminator in
// the field, so it has to be read back with its size, as Field does.
void PutPadded(char* field, size_t n, const std::string& text) {
    std::memset(field, 0, n);
    std::memcpy(field, text.data(), std::min(n, text.size()));
}

// Parses three numbers with one separator character between them, the first widthA digits wide and
// the others two. The length must be exactly widthA + 6: with 4 that is 10, as in 2024-03-07, and
// with 2 it is 8, as in 12:30:05. Ranges are left to the callers, and the outputs are only
// meaningful when the result is true.
bool Numbers(const char* text, int32_t* a, int32_t* b, int32_t* c, int32_t widthA) {
    if (std::strlen(text) != size_t(widthA + 6)) return false;
    auto digits = [&](int32_t from, int32_t n, int32_t* out) {
        *out = 0;
        for (int32_t i = from; i < from + n; ++i) {
            if (!std::isdigit(uint8_t(text[i]))) return false;
            *out = *out * 10 + (text[i] - '0');
        }
        return true;
    };
    // The two separators need not be alike, so 2024.03/07 parses as well.
    auto sep = [&](int32_t i) { return std::strchr("-_:. /", text[i]) != nullptr && text[i]; };
    return digits(0, widthA, a) && sep(widthA) && digits(widthA + 1, 2, b) && sep(widthA + 3) &&
           digits(widthA + 4, 2, c);
}

// Gives nullptr for a null project, a project without tracks, or a first track without an
// extension. The path, broadcast data and coding history used by the dialog all hang on this first
// track.
SampleInfo* FirstWithExtension(ProjektInfo* pi) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    return first && first->si_Extension ? first : nullptr;
}

// The comparison is a case-sensitive prefix test. The slash is appended so that /tmp matches
// /tmp/a.wav but not /tmpfiles/a.wav. An empty folder must be refused first: back() needs a
// character, and a bare slash would match every absolute path.
bool InFolder(const char* path, const std::string& folder) {
    if (folder.empty()) return false;
    std::string f = folder;
    if (f.back() != '/') f += '/';
    return std::strncmp(path, f.c_str(), f.size()) == 0;
}

// Edits two bits of Settings.Flags6. They are read when the dialog opens and written only on OK,
// so Cancel leaves them as they were.
class CBroadcastOptions : public ui::Dialog {
public:
    CBroadcastOptions() : ui::Dialog((BroadcastManagerRegisterTemplates(), kBroadcastOptionsTemplate)) {}
    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        CheckDlgButton(kBwWritePeaks, (Settings.Flags6 & kBwfWritePeaks) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kBwReadPeaks, (Settings.Flags6 & kBwfReadPeaks) ? BST_CHECKED : BST_UNCHECKED);
        return focus;
    }
    void OnOK() override {
        // Both bits are cleared first and then set from the boxes, which leaves the other bits of
        // Flags6 untouched.
        Settings.Flags6 &= ~(kBwfWritePeaks | kBwfReadPeaks);
        if (IsDlgButtonChecked(kBwWritePeaks) == BST_CHECKED) Settings.Flags6 |= kBwfWritePeaks;
        if (IsDlgButtonChecked(kBwReadPeaks) == BST_CHECKED) Settings.Flags6 |= kBwfReadPeaks;
        EndDialog(IDOK);
    }
};

// The main dialog. rows_ runs parallel to the list rows, current_ is the row whose values are in
// the fields, and the fields are written back only by Store. Row 0 holds a null project, which
// stands for the defaults in Settings.
class CBroadcast : public ui::Dialog {
public:
    explicit CBroadcast(ProjektInfo* caller) : ui::Dialog((BroadcastManagerRegisterTemplates(), kBroadcastTemplate)), caller_(caller) {}

    bool OnInitDialog() override {
        const bool focus = ui::Dialog::OnInitDialog();
        for (const Limit& l : kLimits) SendDlgItemMessage(Handle(), l.id, EM_LIMITTEXT, WPARAM(l.chars), 0);
        HWND list = GetDlgItem(kBwList);
        CKor4App* app = TheApp();
        ui::ListView_InsertColumn(list, 0, "Name", app ? app->IniGetInt(kSection, "ColumnWidth0", 200) : 200);
        ui::ListView_InsertColumn(list, 1, "Directory", app ? app->IniGetInt(kSection, "ColumnWidth1", 400) : 400);
        // Must go in before any project, so that list row and rows_ index stay equal; a null entry
        // is what Fill and Store recognise as the defaults.
        rows_.push_back(nullptr);
        ui::ListView_InsertItem(list, 0, "[Default for new Wave Projects]", 0);
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                ProjektInfo* pi = FromNode<ProjektInfo>(n);
                if (!IsBroadcastListed(pi)) continue;
                // The insert position is rows_.size() before the push, so the first project gets
                // row 1. FileName may rely on a first track with an extension because
                // IsBroadcastListed has just required one.
                const int row = ui::ListView_InsertItem(list, int(rows_.size()), FileName(pi).c_str(), LPARAM(pi));
                ui::ListView_SetItemText(list, row, 1, pi->pi_Folder);
                rows_.push_back(pi);
            }
        // Has to be set before Select below, because Fill uses it to choose between the reference
        // forms and to decide on a new USID.
        usid_ = (Settings.Flags5 & kFlags5UsidFormat) != 0;
        CheckDlgButton(kBwUsidFormat, usid_ ? BST_CHECKED : BST_UNCHECKED);
        // Prefers the caller's row, then the first project, then the defaults. The search starts
        // at 1 because a null caller would otherwise match the defaults row even when projects are
        // listed.
        int first = rows_.size() > 1 ? 1 : 0;
        for (size_t i = 1; i < rows_.size(); ++i)
            if (rows_[i] == caller_) first = int(i);
        Select(first);
        return focus;
    }

    // Turns list notifications into a change of row. A selection by mouse or keyboard and a plain
    // click all end here; since current_ is updated by the first one handled, the next for the
    // same row does nothing.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_NOTIFY && lParam) {
            const auto* nm = reinterpret_cast<const ui::NMLISTVIEW*>(lParam);
            if (nm->hdr.idFrom == uintptr_t(kBwList) && nm->iItem >= 0 &&
                ((nm->hdr.code == ui::LVN_ITEMCHANGED && (nm->uNewState & ui::LVIS_SELECTED)) ||
                 nm->hdr.code == ui::NM_CLICK || nm->hdr.code == ui::NM_DBLCLK)) {
                // filling_ is set while Select changes the list itself. Without it the resulting
                // LVN_ITEMCHANGED would arrive with current_ still on the old row and start a
                // second store and select.
                if (nm->iItem != current_ && !filling_) {
                    // The old row is stored before the new one is loaded, as both use the same
                    // controls. If the date or time is refused, the highlight goes back to the old
                    // row.
                    if (!Store(current_)) {
                        Select(current_);
                        return 0;
                    }
                    Select(nm->iItem);
                }
                return 0;
            }
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == 0 && id == UINT(kBwUsidFormat)) {
            usid_ = IsDlgButtonChecked(kBwUsidFormat) == BST_CHECKED;
            // A reference is generated only where none exists, so ticking the box does not replace
            // one that is already there.
            if (usid_ && current_ >= 0 && GetDlgItemText(kBwReference).empty()) NewUsid();
            ShowUsid();
            return true;
        }
        if (code == 0 && id == UINT(kBwOptions)) {
            CBroadcastOptions options;
            options.DoModal();
            return true;
        }
        // "&Get Global" and "&Set Global" have no action.
        if (code == 0 && (id == UINT(kBwGetGlobal) || id == UINT(kBwSetGlobal))) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // A refused date or time keeps the dialog open, with the focus on the field to correct.
        if (!Store(current_)) return;
        Close();
        EndDialog(IDOK);
    }
    // Drops only what is in the fields now. Rows left earlier were already stored by the row
    // change, and Close still saves the column widths, the organisation code and the USID choice.
    void OnCancel() override {
        Close();
        EndDialog(IDCANCEL);
    }

private:
    // Expects a project that passed IsBroadcastListed, since the first track and its extension are
    // used unchecked. A path without a slash is returned whole.
    static std::string FileName(ProjektInfo* pi) {
        SampleInfo* first = FirstWithExtension(pi);
        const char* path = first->si_Extension->sie_Path;
        const char* slash = std::strrchr(path, '/');
        return slash ? slash + 1 : path;
    }

    // Has to run before EndDialog, because it asks the list control for its current column widths.
    void Close() {
        HWND list = GetDlgItem(kBwList);
        if (CKor4App* app = TheApp()) {
            app->IniWriteInt(kSection, "ColumnWidth0", int32_t(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, 0, 0)));
            app->IniWriteInt(kSection, "ColumnWidth1", int32_t(ui::SendMessage(list, ui::LVM_GETCOLUMNWIDTH, 1, 0)));
            // orgCode_ is filled only when Store runs in USID form. The test keeps an empty code
            // from overwriting the one saved earlier.
            if (!orgCode_.empty()) app->IniWriteString(kSection, "USID_OrgCode", orgCode_.c_str());
        }
        if (usid_) Settings.Flags5 |= kFlags5UsidFormat;
        else Settings.Flags5 &= ~kFlags5UsidFormat;
    }

    // Switches between the single reference edit and the four parts with their caption. It only
    // changes visibility; the texts stay in the controls.
    void ShowUsid() {
        ui::ShowWindow(GetDlgItem(kBwReference), usid_ ? SW_HIDE : SW_SHOW);
        for (int32_t id : kUsidIds) ui::ShowWindow(GetDlgItem(id), usid_ ? SW_SHOW : SW_HIDE);
        ui::ShowWindow(GetDlgItem(kBwUsidCaption), usid_ ? SW_SHOW : SW_HIDE);
    }

    // A new reference from the remembered organisation and the typed time.
    void NewUsid() {
        // A scratch record: MakeUsid works on it, and only its reference is copied to the four
        // edits. Nothing reaches the project until Store runs.
        BroadcastInfo bi{};
        std::memset(bi.OriginatorReference, ' ', sizeof bi.OriginatorReference);
        // The code typed during this dialog wins over the one from the settings file. At most 5
        // characters are copied, the width of the first part.
        std::string org = orgCode_;
        if (org.empty())
            if (CKor4App* app = TheApp()) org = app->IniGetString(kSection, "USID_OrgCode", "");
        std::memcpy(bi.OriginatorReference, org.data(), std::min<size_t>(5, org.size()));
        int32_t h = 0, m = 0, s = 0;
        const std::string time = GetDlgItemText(kBwTime);
        // When the time field does not parse, for instance because it is empty, the current local
        // time is used instead.
        if (!Numbers(time.c_str(), &h, &m, &s, 2)) {
            const plat::LocalTime now = plat::GetLocalTime();
            h = now.hour, m = now.minute, s = now.second;
        }
        const BroadcastTime t{h, m, s};
        MakeUsid(&bi, &t);
        for (int i = 0; i < 4; ++i)
            SetDlgItemText(kUsidIds[i], Part(bi.OriginatorReference, kUsidAt[i], (i < 3 ? kUsidAt[i + 1] : 32) - kUsidAt[i]).c_str());
    }

    // Highlights a row and loads its fields without storing the old ones; callers that need the
    // old values kept must call Store first. row must be a valid index into rows_.
    void Select(int row) {
        filling_ = true;
        ui::ListView_SetItemState(GetDlgItem(kBwList), row, ui::LVIS_FOCUSED | ui::LVIS_SELECTED,
                                  ui::LVIS_FOCUSED | ui::LVIS_SELECTED);
        filling_ = false;
        // Set before Fill, so that current_ already names the row whose values are being loaded.
        current_ = row;
        Fill(rows_[size_t(row)]);
    }

    // Loads all fields from the defaults when pi is null, otherwise from the project's first
    // track. Empty values of a project are replaced by fallbacks that are only shown here and
    // reach the track when Store runs.
    void Fill(ProjektInfo* pi) {
        std::string description, originator, reference, umid, date, time, history;
        if (!pi) {
            description = Settings.BroadcastDescription;
            originator = Settings.BroadcastOriginator;
            reference = Field(Settings.BroadcastOriginatorReference, 32);
            umid = Settings.BroadcastUMID;
        } else {
            SampleInfo* first = FirstWithExtension(pi);
            const BroadcastInfo* bi = first->si_Extension->sie_Broadcast;
            // Stands in for a track without broadcast data, so that every field reads as empty and
            // the fallbacks below apply.
            BroadcastInfo empty{};
            if (!bi) bi = &empty;
            description = Field(bi->Description, sizeof bi->Description);
            originator = Field(bi->Originator, sizeof bi->Originator);
            reference = Field(bi->OriginatorReference, sizeof bi->OriginatorReference);
            umid = Field(bi->UMID, sizeof bi->UMID);
            date = Field(bi->OriginationDate, sizeof bi->OriginationDate);
            time = Field(bi->OriginationTime, sizeof bi->OriginationTime);
            if (description.empty() && pi->pi_InfoTexts[2]) description = Field(pi->pi_InfoTexts[2], 256);
            if (originator.empty() && pi->pi_InfoTexts[8]) originator = Field(pi->pi_InfoTexts[8], 32);
            // Date and time fall back separately to the project's creation moment in local time: a
            // track with a date but no time keeps its date and gets only the time from pi_Created.
            if (date.empty() || time.empty()) {
                const std::time_t when = std::time_t(pi->pi_Created[0]);
                std::tm tm{};
                localtime_r(&when, &tm);
                char text[32];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
                if (date.empty()) date = text;
                std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
                if (time.empty()) time = text;
            }
            const SIExtension* e = first->si_Extension;
            if (e->sie_CodingHistory) history = Field(e->sie_CodingHistory, size_t(e->sie_CodingHistoryLength));
        }
        SetDlgItemText(kBwDescription, description.c_str());
        SetDlgItemText(kBwOriginator, originator.c_str());
        SetDlgItemText(kBwReference, reference.c_str());
        char ref[33];
        // Padding to the full 32 characters lets each part be cut at its offset even when the
        // reference is short. With a reference of 8 characters, the parts at 17 and 23 read blanks
        // and come out empty instead of reading unset bytes.
        PutBlankFilled(ref, 32, reference);
        ref[32] = 0;
        for (int i = 0; i < 4; ++i)
            SetDlgItemText(kUsidIds[i], Part(ref, kUsidAt[i], (i < 3 ? kUsidAt[i + 1] : 32) - kUsidAt[i]).c_str());
        char um[65];
        PutBlankFilled(um, 64, umid);
        um[64] = 0;
        for (int i = 0; i < 4; ++i)
            SetDlgItemText(kUmidIds[i], Part(um, kUmidAt[i], (i < 3 ? kUmidAt[i + 1] : 64) - kUmidAt[i]).c_str());
        SetDlgItemText(kBwDate, date.c_str());
        SetDlgItemText(kBwTime, time.c_str());
        SetDlgItemText(kBwHistory, history.c_str());
        // The defaults carry no history, date, time nor a USID time and random part.
        for (int32_t id : {kBwHistory, kBwDate, kBwTime, kBwUsid3, kBwUsid4}) ui::EnableWindow(GetDlgItem(id), pi != nullptr);
        // Comes after the fields are filled, because NewUsid takes the time from the time edit and
        // overwrites the four part edits. The defaults get no generated reference here.
        if (usid_ && pi && reference.empty()) NewUsid();
        ShowUsid();
    }

    // The reverse of the splitting in Fill: each part lands at its fixed offset and the gaps stay
    // blank. Parts DE and ABC give DE, three blanks, then ABC from position 5. Each replacement
    // has the length of what it replaces, so the result keeps exactly total characters.
    std::string Joined(const int32_t* ids, const int32_t* at, int32_t total, int32_t parts) {
        std::string out(size_t(total), ' ');
        for (int i = 0; i < parts; ++i) {
            const std::string part = GetDlgItemText(ids[i]);
            const int32_t room = (i < parts - 1 ? at[i + 1] : total) - at[i];
            out.replace(size_t(at[i]), std::min<size_t>(size_t(room), part.size()), part.substr(0, size_t(room)));
        }
        return out;
    }

    // Writes the fields back to the row's target. False means only that the date or time was
    // refused and the row must not be left; true also covers the cases where there was nothing to
    // store.
    bool Store(int row) {
        // current_ is -1 until the first Select, so a call before that has no row to store.
        if (row < 0 || size_t(row) >= rows_.size()) return true;
        ProjektInfo* pi = rows_[size_t(row)];
        const std::string date = GetDlgItemText(kBwDate), time = GetDlgItemText(kBwTime);
        // The defaults skip this check because their date and time edits are disabled and not
        // saved. For a project, empty texts pass as well.
        if (pi && (!IsBroadcastDate(date.c_str()) || !IsBroadcastTime(time.c_str()))) {
            ShowMessage("The date must read yyyy-mm-dd and the time hh:mm:ss.", 0);
            ui::SetFocus(GetDlgItem(IsBroadcastDate(date.c_str()) ? kBwTime : kBwDate));
            return false;
        }
        std::string reference;
        if (usid_) {
            reference = Joined(kUsidIds, kUsidAt, 32, 4);
            orgCode_ = GetDlgItemText(kBwUsid1);
        } else {
            reference = GetDlgItemText(kBwReference);
        }
        const std::string umid = Joined(kUmidIds, kUmidAt, 64, 4);
        const std::string description = GetDlgItemText(kBwDescription), originator = GetDlgItemText(kBwOriginator);
        if (!pi) {
            std::snprintf(Settings.BroadcastDescription, sizeof Settings.BroadcastDescription, "%s", description.c_str());
            std::snprintf(Settings.BroadcastOriginator, sizeof Settings.BroadcastOriginator, "%s", originator.c_str());
            std::snprintf(Settings.BroadcastOriginatorReference, sizeof Settings.BroadcastOriginatorReference, "%s",
                          reference.c_str());
            // Joined returns 64 characters even for empty edits; Field trims them, so an unset
            // UMID is saved as an empty text.
            std::snprintf(Settings.BroadcastUMID, sizeof Settings.BroadcastUMID, "%s",
                          Field(umid.c_str(), 64).c_str());
            return true;
        }
        if (!IsBroadcastListed(pi)) return true;  // closed meanwhile
        SampleInfo* first = FirstWithExtension(pi);
        BroadcastInfo* bi = GetTrackBroadcast(first);
        if (!bi) return true;
        // Description, originator, date and time are zero-padded, while the reference and UMID are
        // blank-filled. Field drops both kinds of filling when they are read again.
        PutPadded(bi->Description, sizeof bi->Description, description);
        PutPadded(bi->Originator, sizeof bi->Originator, originator);
        PutBlankFilled(bi->OriginatorReference, sizeof bi->OriginatorReference, reference);
        PutBlankFilled(bi->UMID, sizeof bi->UMID, umid);
        PutPadded(bi->OriginationDate, sizeof bi->OriginationDate, date);
        PutPadded(bi->OriginationTime, sizeof bi->OriginationTime, time);
        SetCodingHistory(first, GetDlgItemText(kBwHistory).c_str());
        // Marks the track as carrying broadcast data, after all its fields and the coding history
        // are in place.
        first->si_State |= kSsBroadcast;
        // A file edited in place gets the chunks after its data anew only when asked to.
        if (first->si_Format & kSfFile) pi->pi_Flags |= kPfWriteChunksOnClose;
        ++pi->pi_EditCount;
        return true;
    }

    ProjektInfo* caller_;
    std::vector<ProjektInfo*> rows_;
    int current_ = -1;
    bool usid_ = false, filling_ = false;
    std::string orgCode_;
};

}  // namespace

// Null or empty text counts as valid, meaning no date given. Otherwise yyyy-mm-dd is required,
// with the month from 1 to 12 and the day from 1 to 31 whatever the month.
bool IsBroadcastDate(const char* text) {
    int32_t y, m, d;
    if (!text || !*text) return true;
    return Numbers(text, &y, &m, &d, 4) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Empty text is valid here too. Only upper bounds are tested, since Numbers accepts digits alone
// and cannot yield a negative value: 23:59:59 passes, 24:00:00 does not.
bool IsBroadcastTime(const char* text) {
    int32_t h, m, s;
    if (!text || !*text) return true;
    return Numbers(text, &h, &m, &s, 2) && h < 24 && m < 60 && s < 60;
}

// True for a wave project, not MIDI, that is in the open list and whose first track has a path
// ending in .wav in any case. Files in the temporary folder or the project files directory are
// left out.
bool IsBroadcastListed(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektWave || (pi->pi_Format & 0xF) == kSdkMidi) return false;
    if (!Global) return false;
    bool open = false;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n && !open; n = ListNext(n)) open = FromNode<ProjektInfo>(n) == pi;
    SampleInfo* first = open ? FirstWithExtension(pi) : nullptr;
    if (!first) return false;
    const char* path = first->si_Extension->sie_Path;
    const size_t n = std::strlen(path);
    // The length is tested first, because path + n - 4 would point before the start of a shorter
    // path.
    if (n < 4 || strcasecmp(path + n - 4, ".wav") != 0) return false;
    return !InFolder(path, plat::TempFolder()) && !InFolder(path, Settings.ProjectFilesDirectory);
}

// Blocks until the dialog is closed. pi only selects the starting row; if it is null or not
// listed, the first listed project is taken, or the defaults when there is none. The track number
// has no effect.
void ShowBroadcastManager(ProjektInfo* pi, int32_t track) {
    (void)track;
    CBroadcast dialog(pi);
    dialog.DoModal();
}
