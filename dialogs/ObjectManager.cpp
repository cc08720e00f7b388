// "Object Manager": every object of a virtual project track by track, its selection the
// project's, a search over the names, a jump to an object, the selection played as a range, and
// the object list report.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "controls/ReportFiles.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "dialogs/ObjectDialogs.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/MarkerManagers.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/Mmio.h"
#include "core/SampleFile.h"
#include "core/FileNames.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "view/MarkedRange.h"
#include "view/ZoomScroll.h"

using editui::Item;
using ui::ControlKind;

namespace dialogs {
namespace {

constexpr int32_t kStrTrack = 1088, kStrNoProject = 21236, kStrTitle = 47;
// Limits of the search field and of the list text it is compared with, both without the
// terminating zero: buffers of these sizes need one more byte.
constexpr int32_t kSearchLength = 260, kMaxItemText = 520;

PlayListEntry* Obj(ListNode* n) { return FromNode<PlayListEntry>(n); }
SampleInfo* ObjectManagerTrk(ListNode* n) { return FromNode<SampleInfo>(n); }

const char* TrackWord() { return LoadResString(kStrTrack, "Track"); }
// An object without a source project gives an empty name, so list and report can join the text
// without a test.
const char* SourceName(const PlayListEntry* o) { return o->ple_PI ? o->ple_PI->pi_Name : ""; }

// The returned string holds its own copy of the text, since the buffer ends with the function.
std::string StartCode(ProjektInfo* pi, const PlayListEntry* o) {
    char text[kTimeTextSize];
    return FormatSmpteSamples(text, pi, o->ple_StartZeit, 0, 0);
}

void RegisterObjectManager() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kObjectManagerDialog, "Object Manager", 320, 200);
    t.items.push_back(Item(ControlKind::kListBox, kOmList, "", 5, 5, 220, 170, LBS_EXTENDEDSEL));
    t.items.push_back(Item(ControlKind::kEdit, kOmSearchText, "", 5, 182, 150, 12));
    t.items.push_back(Item(ControlKind::kButton, kOmSearch, "&Search...", 160, 181, 65, 14));
    t.items.push_back(Item(ControlKind::kButton, kOmPlay, "&Play", 230, 5, 85, 14));
    t.items.push_back(Item(ControlKind::kButton, kOmGoTo, "Go to Object", 230, 22, 85, 14));
    t.items.push_back(Item(ControlKind::kButton, kOmWriteReport, "Write to Document...", 230, 50, 85, 14));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 230, 181, 85, 14));
    ui::RegisterDialogTemplate(t);
}

// Folds only the letters a to z. Other characters, accented ones included, stay as they are, so a
// search tells their upper and lower case apart.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

class CObjectManager;
// The dialog now open, or null. It is set when the dialog initialises and cleared by its
// destructor; it keeps a second manager from opening and lets code outside the dialog move its
// selection.
CObjectManager* g_Open = nullptr;

// The modal dialog over one project. Fill builds the rows and takes over the project's selection;
// from then on the list leads, and each change goes through Apply, which writes the selection back
// to the objects. Play reads the object flags rather than the list, so it relies on Apply having
// run. The rows hold plain pointers and are built only at the opening: the objects must live as
// long as the dialog.
class CObjectManager : public ui::Dialog {
public:
    explicit CObjectManager(ProjektInfo* pi) : ui::Dialog(kObjectManagerDialog), pi_(pi) {}

    bool OnInitDialog() override {
        g_Open = this;
        const int32_t stops[2] = {40, 100};
        List(LB_SETTABSTOPS, 2, reinterpret_cast<LPARAM>(stops));
        List(LB_SETHORIZONTALEXTENT, 1000, 0);
        // Matches the buffer in Search, which has one more byte for the terminating zero.
        ui::SendDlgItemMessage(Handle(), kOmSearchText, EM_LIMITTEXT, kSearchLength, 0);
        if (!pi_) {
            ShowMessageId(kStrNoProject, kMbOk);
        } else {
            Fill();
        }
        // Must come after Fill has marked the selected rows: Apply clears the flag of each object
        // whose row is not selected, so running it earlier would wipe the project's selection.
        // Without a project it just disables Play and Go to.
        Apply();
        return true;
    }
    ~CObjectManager() override {
        if (g_Open == this) g_Open = nullptr;
    }

    // The ids of the dialog's own controls count as handled whatever the notification code; other
    // ids, such as OK, go to the base class.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        switch (id) {
            case kOmList:
                if (code == int(LBN_SELCHANGE)) Apply();
                else if (code == int(LBN_DBLCLK)) GoTo();
                return true;
            case kOmSearch:
                if (code == int(BN_CLICKED)) Search();
                return true;
            case kOmGoTo:
                if (code == int(BN_CLICKED)) GoTo();
                return true;
            case kOmPlay:
                if (code == int(BN_CLICKED)) Play();
                return true;
            case kOmWriteReport:
                if (code == int(BN_CLICKED) && pi_) WriteObjectListReport(pi_, nullptr);
                return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Moves on from the row with the caret: that row is deselected and the next one selected,
    // while other selected rows stay as they are. On the last row nothing new is selected. An
    // empty list returns at once.
    void SelectNext() {
        const int32_t count = int32_t(List(LB_GETCOUNT, 0, 0));
        const int32_t caret = int32_t(List(LB_GETCARETINDEX, 0, 0));
        if (caret < 0 || caret >= count) return;
        List(LB_SETSEL, 0, caret);
        if (caret + 1 < count) {
            List(LB_SETSEL, 1, caret + 1);
            List(LB_SETCURSEL, WPARAM(caret + 1), 0);
        }
        Apply();
    }

private:
    ProjektInfo* pi_;
    // Runs parallel to the list box: entry i belongs to row i. This holds because Add appends to
    // both and the list is created without sorting. A track with objects a and b followed by one
    // with c gives null, a, b, null, null, c.
    std::vector<PlayListEntry*> items_;  // null for separators and track headers

    LRESULT List(UINT message, WPARAM w, LPARAM l) { return ui::SendDlgItemMessage(Handle(), kOmList, message, w, l); }

    void Add(const std::string& text, PlayListEntry* object) {
        List(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        items_.push_back(object);
    }

    void Fill() {
        List(LB_RESETCONTENT, 0, 0);
        items_.clear();
        int32_t number = 0;
        // The number advances on empty tracks too, since the continue still runs the loop's step.
        // With objects only on the first and third track, the headers read 1 and 3.
        for (ListNode* t = ListFirst(&pi_->pi_Tracks); t; t = ListNext(t), ++number) {
            SampleInfo* si = ObjectManagerTrk(t);
            if (ListIsEmpty(&si->si_PlayList)) continue;
            if (number > 0) Add("", nullptr);
            char header[200];
            std::snprintf(header, sizeof header, "%s %d  (%s)", TrackWord(), int(number + 1), si->si_Name);
            Add(header, nullptr);
            for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
                PlayListEntry* o = Obj(n);
                Add(StartCode(pi_, o) + "    " + o->ple_Name + " \t" + SourceName(o), o);
            }
        }
        // Done in a second pass over the finished rows, because the selection is set by row index.
        for (size_t i = 0; i < items_.size(); ++i)
            if (items_[i] && (items_[i]->ple_Flags & kPleSelected)) List(LB_SETSEL, 1, LPARAM(i));
    }

    // The list's selection becomes the objects' selection.
    void Apply() {
        bool any = false;
        for (size_t i = 0; i < items_.size(); ++i) {
            PlayListEntry* o = items_[i];
            if (!o) continue;
            // LB_GETSEL gives a positive value for a selected row, 0 for an unselected one and a
            // negative one on error, so an error counts as not selected. Selected headers and
            // separators were skipped above and do not enable the buttons.
            const bool selected = List(LB_GETSEL, WPARAM(i), 0) > 0;
            if (selected) o->ple_Flags |= kPleSelected;
            else o->ple_Flags &= ~uint32_t(kPleSelected);
            any = any || selected;
        }
        if (pi_) svc::view::UpdateObjectSelectionDisplay(pi_);
        EnableDlgItem(kOmPlay, any);
        EnableDlgItem(kOmGoTo, any);
    }

    void EnableDlgItem(int32_t id, bool on) { ui::EnableWindow(ui::GetDlgItem(Handle(), id), on); }

    // Replaces the selection with the matching rows. The whole row text is compared, so a start
    // time or source name matches as well as the object name. An empty search text is found in
    // every string and selects all objects.
    void Search() {
        char text[kSearchLength + 1] = {};
        GetDlgItemText(kOmSearchText, text, sizeof text);
        const std::string wanted = Upper(text);
        for (size_t i = 0; i < items_.size(); ++i) {
            if (!items_[i]) continue;
            char item[kMaxItemText + 1] = {};
            // Longer rows would not fit the buffer, so they are passed over and keep their
            // selection.
            if (List(LB_GETTEXTLEN, WPARAM(i), 0) >= kMaxItemText) continue;
            List(LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item));
            List(LB_SETSEL, Upper(item).find(wanted) != std::string::npos ? 1 : 0, LPARAM(i));
        }
        Apply();
    }

    // The topmost selected row decides. Null means that nothing is selected or that this row is a
    // header or separator; GoTo then does nothing.
    PlayListEntry* FirstSelectedItem() {
        for (size_t i = 0; i < items_.size(); ++i)
            if (List(LB_GETSEL, WPARAM(i), 0) > 0) return items_[i];
        return nullptr;
    }

    void GoTo() {
        PlayListEntry* o = FirstSelectedItem();
        if (!o || !pi_) return;
        CenterPaneOnPosition(pi_, ActivePaneView(pi_), o->ple_StartZeit, 1, 0);
        // Works on a copy, so the other fields of the range are kept. Both ends on the start of
        // the object leave a range of no length there.
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = r.ri_Right = o->ple_StartZeit;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
    }

    void Play() {
        if (!pi_) return;
        // While playback runs, the button first moves the selection on if the flag is set and the
        // playing project plays a range. PlayProject is tested before its play mode is read, as it
        // may be null.
        if (PlaybackRunning) {
            if ((PlaySettings.Flags & 0x80000000u) && PlayProject && (ProjectPlayMode(PlayProject) & kPlayRange))
                SelectNext();
            MySpace(pi_, 0);
            return;
        }
        // Start begins at the project length and end at 0, so the first selected object replaces
        // both. Objects from 1000 to 5000 and from 3000 to 9000 give the range 1000 to 9000, which
        // also takes in unselected objects lying in it. An end still at 0 means there is nothing
        // to play.
        int32_t start = pi_->pi_Length, end = 0;
        for (ListNode* t = ListFirst(&pi_->pi_Tracks); t; t = ListNext(t))
            for (ListNode* n = ListFirst(&ObjectManagerTrk(t)->si_PlayList); n; n = ListNext(n))
                if (Obj(n)->ple_Flags & kPleSelected) {
                    start = std::min(start, Obj(n)->ple_StartZeit);
                    end = std::max(end, Obj(n)->ple_EndZeit);
                }
        if (end == 0) return;
        MarkedRange r = pi_->pi_RangeInfo;
        r.ri_Left = start, r.ri_Right = end;
        // Over every track: the objects may lie on any of them.
        r.ri_StartChannel = r.ri_EndChannel = -1;
        ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &r, 1);
        // Range and play mode have to be in place before the call that starts the playback.
        ProjectPlayMode(pi_) = kPlayRange;
        MySpace(pi_, 0);
    }
};

}  // namespace

bool ObjectManagerOpen() { return g_Open != nullptr; }

// Does nothing when no manager is open.
void ObjectManagerSelectNext() {
    if (g_Open) g_Open->SelectNext();
}

// Returns only when the dialog is closed. The dialog lives on the stack, so its destructor clears
// g_Open on the way out and the manager can be opened again.
void RunObjectManager(ProjektInfo* pi) {
    if (g_Open) return;
    RegisterObjectManager();
    CObjectManager dlg(pi);
    dlg.DoModal();
}

// Builds the whole report as text in memory; no project gives an empty string. Tracks are numbered
// as in the dialog's list, empty ones counted but left out.
std::string ObjectListReport(ProjektInfo* pi) {
    if (!pi) return {};
    std::string text;
    char line[1400];
    std::snprintf(line, sizeof line, "%s - Object List\r\nProject: \"%s\"\r\n\r\n", LoadResString(kStrTitle, "Koravant"),
                  GetProjektFilePath(pi));
    text += line;
    const std::string stars(57, '*');
    text += stars + "\r\nStart Time\tObject Name\tWave Project\r\n" + stars + "\r\n";
    int32_t number = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++number) {
        SampleInfo* si = ObjectManagerTrk(t);
        if (ListIsEmpty(&si->si_PlayList)) continue;
        std::snprintf(line, sizeof line, "\r\n%s %d  (%s)\r\n", TrackWord(), int(number + 1), si->si_Name);
        text += line;
        // The line still holds a line break at each end, 4 characters, of which 2 are taken off:
        // the rule is 2 longer than the heading. A heading of 16 characters makes a line of 20 and
        // 18 dashes.
        text += std::string(std::strlen(line) - 2, '-') + "\r\n";
        // The longest name of this track; shorter ones are padded to it with spaces, so resize
        // never cuts a name.
        size_t longest = 0;
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n))
            longest = std::max(longest, std::strlen(Obj(n)->ple_Name));
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = Obj(n);
            std::string name = o->ple_Name;
            name.resize(longest, ' ');
            // With tab stops every 8 columns, a name column below 7 plus its space ends before the
            // first stop, and the extra tab carries it to the second. Width 4 goes to 8, then 16;
            // width 9 reaches 16 with one tab.
            text += StartCode(pi, o) + " \t" + name + " \t" + (longest < 7 ? "\t" : "") + "\"" + SourceName(o) + "\"\r\n";
        }
    }
    return text;
}

// Returns 1 only when the file was created, written in full and closed without error, else 0.
// pathOut may be null and is set only on success.
int32_t WriteObjectListReport(ProjektInfo* pi, std::string* pathOut) {
    if (!pi) return 0;
    const std::string text = ObjectListReport(pi);
    char path[kMaxPath] = {};
    plat::MmioHandle file = CreateReportFile(pi, path, 0);
    if (!file) return 0;
    const bool written = WriteMmioFile(file, text.data(), int32_t(text.size()), path, 1) == int32_t(text.size());
    // The close comes first in the condition, so the file is closed after a failed write too.
    if (CloseMmioFile(file) != 0 || !written) return 0;
    if (pathOut) *pathOut = path;
    // Only a file that carries our report heading goes to the viewer.
    if (ReportFileOpenHook && IsReportFile(path)) ReportFileOpenHook(path);
    return 1;
}

}  // namespace dialogs
