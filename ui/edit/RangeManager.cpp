// "Range Manager", "Range Name" and "Marker Name".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/MarkerManagers.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr int32_t kStrNoProject = 21236, kStrRangeDefault = 21320;
// The number of pi_RangeHistory entries listed by Fill and copied by RunRangeManager. It must not
// exceed the length of that array, because both index or copy by this count without another check.
constexpr int32_t kHistory = 5;

PlayListEntry* RangeManagerEntry(ListNode* n) { return FromNode<PlayListEntry>(n); }

// RunRangeManager calls this before it builds CRangeMan, which refers to the template just by its
// id.
void RegisterRangeManager() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRangeManagerDialogId, "Range Manager", 220, 150);
    t.items.push_back(Item(ControlKind::kListBox, kRmListId, "", 5, 5, 140, 120));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Name:", 5, 128, 30, 8));
    t.items.push_back(Item(ControlKind::kEdit, kRmNameId, "", 35, 127, 110, 12));
    t.items.push_back(Item(ControlKind::kButton, kRmDeleteId, "&Delete Definition", 150, 5, 65, 14));
    t.items.push_back(Item(ControlKind::kButton, kRmNewId, "New Range", 150, 22, 65, 14));
    t.items.push_back(Item(ControlKind::kButton, kRmPlayOnceId, "&Play Once", 150, 50, 65, 14));
    t.items.push_back(Item(ControlKind::kButton, kRmPlayLoopId, "Play &Loop", 150, 67, 65, 14));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 150, 127, 65, 14));
    ui::RegisterDialogTemplate(t);
}

class CRangeMan : public ui::Dialog {
public:
    explicit CRangeMan(ProjektInfo* pi) : ui::Dialog(kRangeManagerDialogId), pi_(pi) {}

    bool OnInitDialog() override {
        ui::SendDlgItemMessage(Handle(), kRmNameId, EM_LIMITTEXT, kRangeNameLength, 0);
        Fill();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        switch (id) {
            case kRmListId:
                if (code == int(LBN_SELCHANGE)) Select(int32_t(ui::SendDlgItemMessage(Handle(), kRmListId, LB_GETCURSEL, 0, 0)));
                return true;
            case kRmNameId:
                // updating_ drops the changes that SetName itself causes. Otherwise Rename would
                // call Fill, Fill would call SetName, and that would lead back to Rename.
                if (code == int(EN_CHANGE) && !updating_) Rename();
                return true;
            case kRmDeleteId:
            case kRmNewId:
            case kRmPlayOnceId:
            case kRmPlayLoopId:
                if (code == int(BN_CLICKED)) Button(int32_t(id));
                return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    ProjektInfo* pi_;
    // Pointers borrowed from the project's list, in the order of the list lines. They are stale
    // once an entry is freed, so Fill has to run after a deletion.
    std::vector<PlayListEntry*> ranges_;
    // How many history lines follow the named ranges; Select uses it as the upper bound of a valid
    // line.
    int32_t backups_ = 0;
    bool updating_ = false;

    LRESULT List(UINT message, WPARAM w, LPARAM l) { return ui::SendDlgItemMessage(Handle(), kRmListId, message, w, l); }

    void SetName(const char* text) {
        updating_ = true;
        SetDlgItemText(kRmNameId, text);
        updating_ = false;
    }

    // Rebuilds the lines, ranges_ and backups_ together, since Select relies on the three
    // agreeing. Without a project the list stays empty.
    void Fill() {
        List(LB_RESETCONTENT, 0, 0);
        ranges_.clear();
        backups_ = 0;
        if (!pi_) return;
        int32_t current = -1;
        for (ListNode* n = ListFirst(&pi_->pi_RangeList); n; n = ListNext(n)) {
            // Taken before the push_back, so the size is the index this entry is about to get.
            if (RangeManagerEntry(n) == pi_->pi_CurrentRange) current = int32_t(ranges_.size());
            ranges_.push_back(RangeManagerEntry(n));
            List(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(RangeManagerEntry(n)->ple_Name));
        }
        for (int32_t i = 0; i < kHistory; ++i) {
            const MarkedRange& h = pi_->pi_RangeHistory[i];
            // The first empty range ends the backups. Stopping there instead of skipping keeps the
            // lines contiguous, so that a line minus ranges_.size() is the history index. With
            // entries 0 and 1 set and entry 2 empty, "Backup 1" and "Backup 2" appear and backups_
            // is 2.
            if (h.ri_Left == h.ri_Right) break;
            char line[32];
            std::snprintf(line, sizeof line, "Backup %d", int(i + 1));
            List(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
            ++backups_;
        }
        // When pi_CurrentRange is null or not in the list, current is still -1, which clears the
        // selection, and the name edit is emptied.
        List(LB_SETCURSEL, WPARAM(current), 0);
        SetName(current >= 0 ? ranges_[size_t(current)]->ple_Name : "");
    }

    // Returns true after telling the user, so callers can leave with one test.
    bool NoProject() {
        if (pi_) return false;
        ShowMessageId(kStrNoProject, kMbOk);
        return true;
    }

    // Makes the chosen line the project's marked range. A negative line, which means no selection,
    // changes nothing.
    void Select(int32_t line) {
        if (NoProject() || line < 0) return;
        if (line < int32_t(ranges_.size())) {
            PlayListEntry* r = ranges_[size_t(line)];
            pi_->pi_CurrentRange = r;
            // Starts from a copy of the present range, so the fields other than the two ends keep
            // their values.
            MarkedRange next = pi_->pi_RangeInfo;
            next.ri_Left = r->ple_SourceStart, next.ri_Right = r->ple_SourceEnd;
            ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &next, 1);
            SetName(r->ple_Name);
        } else if (line < int32_t(ranges_.size()) + backups_) {
            // A backup has no entry of its own. With a null current range, Rename and Delete do
            // nothing while a backup is chosen.
            pi_->pi_CurrentRange = nullptr;
            const MarkedRange h = pi_->pi_RangeHistory[line - int32_t(ranges_.size())];
            ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &h, 1);
            SetName("");
        }
    }

    // Runs on each change of the name edit, so the name in the list follows the typing. Without a
    // current range the text is ignored.
    void Rename() {
        if (NoProject() || !pi_->pi_CurrentRange) return;
        const std::string text = GetDlgItemText(kRmNameId).substr(0, size_t(kRangeNameLength));
        // The "%s" keeps a percent sign in the name from being read as a format, and the size cuts
        // the name to the field with its terminator.
        std::snprintf(pi_->pi_CurrentRange->ple_Name, sizeof pi_->pi_CurrentRange->ple_Name, "%s", text.c_str());
        // Read before Fill, which empties the list and with it the selection.
        const int32_t line = int32_t(List(LB_GETCURSEL, 0, 0));
        Fill();
        List(LB_SETCURSEL, WPARAM(line), 0);
    }

    void Button(int32_t id) {
        if (NoProject()) return;
        switch (id) {
            case kRmDeleteId: {
                PlayListEntry* r = pi_->pi_CurrentRange;
                if (!r) return;
                // Read while the deleted line is still there; Fill resets the selection.
                const int32_t line = int32_t(List(LB_GETCURSEL, 0, 0));
                // The entry leaves the list before it is freed, and pi_CurrentRange is cleared
                // before Fill compares entries with it.
                ListUnlink(AsNode(r), &pi_->pi_Ranges);
                FreePlayListEntry(r);
                pi_->pi_CurrentRange = nullptr;
                Fill();
                SetName("");
                List(LB_SETCURSEL, WPARAM(std::min<int32_t>(line, int32_t(List(LB_GETCOUNT, 0, 0)) - 1)), 0);
                break;
            }
            case kRmNewId:
                // When StoreRangeF gives null, the current range is kept. Otherwise Fill finds the
                // new entry as current and selects it.
                if (PlayListEntry* r = StoreRangeF(pi_, 12)) pi_->pi_CurrentRange = r;
                Fill();
                break;
            case kRmPlayOnceId:
            case kRmPlayLoopId:
                // Playing once is stored as 8 and looping as 0. The mode is written first, so it
                // is in place when MySpace runs.
                ProjectPlayMode(pi_) = id == kRmPlayOnceId ? 8 : 0;
                MySpace(pi_, 0);
                break;
            default: break;
        }
    }
};

// AskCursorName and AskMarkerName share one dialog id with different captions and layouts, so each
// registers its template again just before opening.
void RegisterNameDialog(int32_t id, const char* caption, bool recordBox) {
    ui::DialogTemplate t = ui::NewDialogTemplate(id, caption, 200, recordBox ? 62 : 48);
    t.items.push_back(Item(ControlKind::kEdit, kNameEditId, "", 7, 7, 186, 12));
    if (recordBox) t.items.push_back(Item(ControlKind::kCheckBox, kUseRecordPositionId, "Use Record Position", 7, 24, 120, 10));
    // The check box row takes 14 units, which is also the difference between the heights 62 and
    // 48.
    const int y = recordBox ? 41 : 27;
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 85, y, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 143, y, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Both name dialogs: an edit that takes the focus, limited, with an optional check box.
class CNameDialog : public ui::Dialog {
public:
    // useRecord is -1 for a dialog without the check box, otherwise 0 or 1 for its state. limit
    // counts characters without the terminator.
    CNameDialog(int32_t id, std::string text, int32_t limit, int32_t useRecord)
        : ui::Dialog(id), m_Name(std::move(text)), m_UseRecord(useRecord), limit_(limit) {}

    bool OnInitDialog() override {
        ui::SendDlgItemMessage(Handle(), kNameEditId, EM_LIMITTEXT, WPARAM(limit_), 0);
        // The limit set above applies to typing, so the starting text is cut here as well.
        SetDlgItemText(kNameEditId, m_Name.substr(0, size_t(limit_)).c_str());
        if (m_UseRecord >= 0) CheckDlgButton(kUseRecordPositionId, m_UseRecord ? 1 : 0);
        ui::SetFocus(ui::GetDlgItem(Handle(), kNameEditId));
        // False tells the dialog code that the focus has been set here and must not be moved to
        // the default control.
        return false;
    }
    // The members change here and not on Cancel; the callers read them after IDOK alone.
    void OnOK() override {
        m_Name = GetDlgItemText(kNameEditId).substr(0, size_t(limit_));
        if (m_UseRecord >= 0) m_UseRecord = IsDlgButtonChecked(kUseRecordPositionId) ? 1 : 0;
        EndDialog(IDOK);
    }

    std::string m_Name;
    int32_t m_UseRecord;

private:
    int32_t limit_;
};

}  // namespace

// Choosing lines in the dialog changes the marked range, so the range history is saved first and
// put back afterwards: the history is the same after the dialog as before it. With a null project
// the dialog still opens, with an empty list, and its buttons show the "no project" message.
void RunRangeManager(ProjektInfo* pi) {
    RegisterRangeManager();
    MarkedRange history[kHistory] = {};
    if (pi) std::memcpy(history, pi->pi_RangeHistory, sizeof history);
    CRangeMan dlg(pi);
    dlg.DoModal();
    if (pi) std::memcpy(pi->pi_RangeHistory, history, sizeof history);
}

// Returns 1 and fills name on OK. On Cancel or with an unusable buffer it returns 0 and leaves
// name alone. The edit starts with the default text, not with what name holds.
int32_t AskRangeName(ProjektInfo*, char* name, int32_t size) {
    if (!name || size <= 0) return 0;
    RegisterNameDialog(kRangeNameDialogId, "Range Name", false);
    CNameDialog dlg(kRangeNameDialogId, LoadResString(kStrRangeDefault, "Range"), kRangeNameLength, -1);
    if (dlg.DoModal() != IDOK) return 0;
    // A name longer than the buffer is cut: a size of 8 keeps 7 characters.
    std::snprintf(name, size_t(size), "%s", dlg.m_Name.c_str());
    return 1;
}

// name is both the starting text and the result, so it must hold a terminated string on entry.
// Cancel leaves it unchanged.
int32_t AskCursorName(const char* caption, char* name, int32_t size) {
    if (!name || size <= 0) return 0;
    RegisterNameDialog(kMarkerNameDialogId, caption ? caption : "", false);
    // The limit leaves room for the terminator and stops at 127: a size of 64 allows 63
    // characters, a size of 256 allows 127.
    CNameDialog dlg(kMarkerNameDialogId, name, std::min(size - 1, 127), -1);
    if (dlg.DoModal() != IDOK) return 0;
    std::snprintf(name, size_t(size), "%s", dlg.m_Name.c_str());
    return 1;
}

// Works like AskCursorName, with the check box added when useRecord is not null. *useRecord is
// read as the starting state and written after OK.
int32_t AskMarkerName(ProjektInfo*, char* name, int32_t size, int32_t* useRecord) {
    if (!name || size <= 0) return 0;
    RegisterNameDialog(kMarkerNameDialogId, "Marker Name", useRecord != nullptr);
    // A nonzero *useRecord becomes 1, and a null pointer becomes the -1 that stands for no check
    // box.
    CNameDialog dlg(kMarkerNameDialogId, name, std::min(size - 1, 127), useRecord ? (*useRecord ? 1 : 0) : -1);
    if (dlg.DoModal() != IDOK) return 0;
    std::snprintf(name, size_t(size), "%s", dlg.m_Name.c_str());
    if (useRecord) *useRecord = dlg.m_UseRecord;
    return 1;
}
