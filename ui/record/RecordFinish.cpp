// "Recording finished" (keep or delete the takes of a recording, with the position the takes
// go to) and "Extended record options".
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/units/TimeUnits.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/DialogSupport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "record/RecordState.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordWindows.h"
#include "view/MarkedRange.h"

using ui::ControlKind;

namespace recui {
namespace {

// While this bit is set in Flags3, Delete in the keep dialog discards the takes without the second
// question.
constexpr uint32_t kFlags3NoDeleteQuestion = 0x4;
constexpr int32_t kStrDeleteAudio = 1041, kStrCancel = 21368;
// Each value is both the id of a button and the modal result that AskKeepRecording compares, so
// the two uses have to change together.
constexpr int32_t kKeepYes = 1, kKeepDelete = 2;

// Null while there is no main frame; the dialogs are then created without an owner, and callers
// that send messages have to test for it.
HWND MainFrame() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// The template is registered at the first question and found again at later ones.
void RegisterKeep() {
    if (ui::FindDialogTemplate(kKeepRecordingId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kKeepRecordingId, "Recording finished", 200, 112);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(pbdlg::Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kKeepText, "Recording OK ?", 8, 6, 184, 20);
    add(ControlKind::kGroupBox, pbdlg::kStaticId, "Record position", 6, 28, 188, 60);
    const char* labels[4] = {"Samples:", "Milliseconds:", "Time code:", "Bars and beats:"};
    const int32_t ids[4] = {kKeepSamples, kKeepMs, kKeepSmpte, kKeepBars};
    // Row i has its label at y = 39 + 12 * i and its field one unit higher, so the last field
    // starts at 74 and ends at 85, inside the group box that ends at 88.
    for (int i = 0; i < 4; ++i) {
        add(ControlKind::kStatic, pbdlg::kStaticId, labels[i], 12, 39 + 12 * i, 60, 9);
        add(ControlKind::kCustom, ids[i], "", 80, 38 + 12 * i, 100, 11);
    }
    add(ControlKind::kDefButton, kKeepYes, "&Yes", 36, 94, 56, 14, WS_GROUP);
    add(ControlKind::kButton, kKeepDelete, "&Delete", 108, 94, 56, 14);
    ui::RegisterDialogTemplate(t);
}

class CKeepTrack : public ui::Dialog {
public:
    CKeepTrack(ProjektInfo* pi, int32_t position) : ui::Dialog(kKeepRecordingId, MainFrame()), pi_(pi), position_(position) {}

    // The dialog owns the fields it makes.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        ui::Window* w = pbdlg::MakeFocusEdit(item, Handle());
        if (w) edits_.emplace_back(w);
        return w;
    }

    // The template text "Recording OK ?" stays unless something went wrong. An aborted recording
    // takes precedence over the count of lost buffers, which is summed over all record units.
    bool OnInitDialog() override {
        int32_t errors = 0;
        for (int32_t i = 0; i < kRecordUnits; ++i) errors += RecordUnits[i].ru_LostBuffers;
        char text[160];
        if (RecordStateFlags & (kRecordStateAbort1 | kRecordStateAbort2)) {
            SetDlgItemText(kKeepText, "CPU Overload !\nRecord aborted. Continue ?");
        } else if (errors > 0) {
            std::snprintf(text, sizeof text, "%d Record Errors occurred. \nContinue ?", errors);
            SetDlgItemText(kKeepText, text);
        }
        Fill();
        return true;
    }

    // A typed position is converted when its field loses the focus, not at each keystroke, because
    // Parse rewrites all four fields and would disturb the typing.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t item = int32_t(id);
        const bool positionEdit = item == kKeepSamples || item == kKeepMs || item == kKeepSmpte || item == kKeepBars;
        if (positionEdit && code == int(EN_CHANGE)) {
            // Fill sets the field texts itself; filling_ keeps the change messages this causes
            // from counting as user input.
            if (!filling_) edited_ = true;
            return true;
        }
        if (positionEdit && code == int(EN_KILLFOCUS)) {
            if (edited_) Parse(item);
            return true;
        }
        if (code == int(BN_CLICKED) && item == kKeepYes) {
            // Covers a Yes that arrives while the focus is still in an edited field. After an
            // ordinary loss of focus edited_ is already false and nothing is parsed twice.
            if (edited_) Parse(focusEdit());
            EndDialog(kKeepYes);
            return true;
        }
        if (code == int(BN_CLICKED) && item == kKeepDelete) {
            EndDialog(kKeepDelete);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Enter can confirm with the focus still in a position field, so the pending text is converted
    // before the dialog ends.
    void OnOK() override {
        if (edited_) Parse(focusEdit());
        EndDialog(kKeepYes);
    }
    // Escape or closing is no answer: the question stays until Yes or Delete.
    void OnCancel() override {}

    bool Changed() const { return changed_; }
    int32_t Position() const { return position_; }

private:
    // The id of the position field that has the focus, or 0 when the focus is elsewhere; Parse
    // ignores 0.
    int32_t focusEdit() const {
        const int32_t id = ui::GetDlgCtrlID(ui::GetFocus());
        return id == kKeepSamples || id == kKeepMs || id == kKeepSmpte || id == kKeepBars ? id : 0;
    }

    // Shows position_ in all four units. Without a project, or with a rate of 0, the bars and
    // beats are computed at 44100.
    void Fill() {
        filling_ = true;
        char text[kTimeTextSize];
        const int32_t rate = pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
        SetDlgItemText(kKeepSamples, FormatSampleCount(text, position_));
        SetDlgItemText(kKeepMs, FormatSamplesAsMs(text, pi_, position_, 0));
        SetDlgItemText(kKeepSmpte, FormatSmpteSamples(text, pi_, position_, 0, 0));
        SetDlgItemText(kKeepBars, FormatBarsBeats(text, pi_, position_, 0, rate));
        filling_ = false;
    }

    // Converts the text of one field to samples, makes that the position and refreshes the other
    // fields from it. For a VIP project the new position also goes to the project and its record
    // unit at once, before Yes is pressed.
    void Parse(int32_t id) {
        if (!id) return;
        const std::string text = GetDlgItemText(id);
        const int32_t rate = pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
        int64_t v = 0;
        switch (id) {
        case kKeepSamples: v = ParseSampleCount(text.c_str()); break;
        case kKeepMs: v = ParseMsToSamples(pi_, text.c_str()); break;
        case kKeepSmpte: v = ParseSmpte(pi_, text.c_str(), 0, 0, rate); break;
        default: v = ParseBarsBeats(pi_, text.c_str(), 0, rate); break;
        }
        edited_ = false;
        // The parsers' result is kept in 64 bits until here, so that a large entry is limited
        // instead of wrapping: 3000000000 becomes 2147483647, and -5 becomes 0.
        position_ = int32_t(std::clamp<int64_t>(v, 0, INT32_MAX));
        changed_ = true;
        Fill();
        if (pi_ && pi_->pi_Kind == kProjektVip) {
            // Starting from a copy keeps the other fields of the range; left and right both get
            // the position, which leaves an empty range there, that is a cursor.
            MarkedRange next = pi_->pi_RangeInfo;
            next.ri_Left = next.ri_Right = position_;
            ChangeMarkedRange(pi_, &pi_->pi_RangeInfo, &next, 1);
            if (RecordUnit* u = GetProjectRecordUnit(pi_)) u->ru_VipStart = position_;
        }
    }

    ProjektInfo* pi_;
    int32_t position_;
    std::vector<std::unique_ptr<ui::Window>> edits_;
    // edited_ means typed text not yet converted, changed_ that at least one conversion took place
    // in this dialog, filling_ that Fill is writing the fields.
    bool edited_ = false, changed_ = false, filling_ = false;
};

struct FlagBox {
    int32_t id;
    const char* text;
    const char* word;
    uint32_t bit;
    // True for a bit with the opposite sense of its box: with 0x20000 set in Flags5 the small
    // record window box is unchecked, with the bit clear it is checked.
    bool setWhenUnchecked;
};
constexpr FlagBox kExtendedBoxes[] = {
    {4123, "Show small record window during recording", "Flags5", 0x20000, true},
    {4124, "Show small record window during Punch In recording", "Flags5", 0x40000, true},
    {3991, "Each Record Take in a new file", "Flags4", 0x10000000, false},
    {3992, "Set cursor to record end position - next recording starts at this position", "Flags5", 0x10000000, false},
    {3993, "Record Button in Record Options can stop Recording", "Flags5", 0x80000000u, false},
};
constexpr int32_t kResamplingQuality = 4129;
constexpr UINT kCmdResamplingQuality = 39721;

void RegisterExtended() {
    if (ui::FindDialogTemplate(kExtendedOptionsId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kExtendedOptionsId, "Extended record options", 290, 112);
    int y = 8;
    // Five boxes, 14 units apart from y = 8, leave y at 78, so the buttons stand at 82 and end at
    // 96 of 112. Another box moves them down by 14 and needs the height checked.
    for (const FlagBox& b : kExtendedBoxes) {
        t.items.push_back(pbdlg::Item(ControlKind::kCheckBox, b.id, b.text, 8, y, 274, 10));
        y += 14;
    }
    t.items.push_back(pbdlg::Item(ControlKind::kButton, kResamplingQuality, "Resampling Quality ...", 8, y + 4, 100, 14));
    t.items.push_back(pbdlg::Item(ControlKind::kDefButton, IDOK, "OK", 170, y + 4, 50, 14, WS_GROUP));
    t.items.push_back(pbdlg::Item(ControlKind::kButton, IDCANCEL, "Cancel", 228, y + 4, 50, 14));
    ui::RegisterDialogTemplate(t);
}

uint32_t Word(const char* key) { return pbdlg::FactorsWord(key); }

// Reads the flag words when it opens and writes them back on OK; Cancel leaves them as they were.
class CExtendedRecordOptions : public ui::Dialog {
public:
    CExtendedRecordOptions() : ui::Dialog(kExtendedOptionsId, MainFrame()) {}
    bool OnInitDialog() override {
        for (const FlagBox& b : kExtendedBoxes) {
            const bool set = (Word(b.word) & b.bit) != 0;
            // Comparing with setWhenUnchecked inverts the state for the boxes that need it; OnOK
            // applies the same comparison in the other direction, so an untouched box writes back
            // the value it was loaded from.
            CheckDlgButton(b.id, set != b.setWhenUnchecked ? BST_CHECKED : BST_UNCHECKED);
        }
        return true;
    }
    void OnOK() override {
        for (const FlagBox& b : kExtendedBoxes) {
            const bool checked = IsDlgButtonChecked(b.id) == BST_CHECKED;
            const bool set = checked != b.setWhenUnchecked;
            // The word is a char pointer, so it is compared as a string. Flags4 also has a copy in
            // IoSettings, which gets the same bit so that both agree after OK.
            if (std::string(b.word) == "Flags4") {
                // Read again for each box, so that a bit written by an earlier box of the same
                // word is kept.
                const uint32_t w = Word("Flags4");
                pbdlg::SetFactorsWord("Flags4", set ? w | b.bit : w & ~b.bit);
                IoSettings.Flags4 = set ? IoSettings.Flags4 | b.bit : IoSettings.Flags4 & ~b.bit;
            } else {
                pbdlg::SetFactorsBit(b.word, b.bit, set);
            }
        }
        EndDialog(IDOK);
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(BN_CLICKED) && id == UINT(kResamplingQuality)) {
            // The main frame handles this command while the options stay open, independently of a
            // later OK or Cancel. Without a main frame the click does nothing.
            if (HWND frame = MainFrame()) ui::SendMessage(frame, WM_COMMAND, kCmdResamplingQuality, 0);
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
};

}  // namespace

// Asks in a loop until the takes are kept or their deletion is confirmed. With no take in either
// slot of a record unit, or in quiet mode, it returns 1 without a window.
int32_t AskKeepRecording(ProjektInfo* pi) {
    bool takes = false;
    for (int32_t i = 0; i < kRecordUnits && !takes; ++i)
        takes = RecordUnits[i].ru_TakeProject[0] || RecordUnits[i].ru_TakeProject[1];
    if (!takes || IsQuiet()) return 1;
    RegisterKeep();
    // Only a VIP project supplies a record unit and its start position; otherwise the question
    // begins at position 0.
    RecordUnit* u = pi && pi->pi_Kind == kProjektVip ? GetProjectRecordUnit(pi) : nullptr;
    int32_t position = u ? u->ru_VipStart : 0;
    for (;;) {
        // A refused deletion brings a new dialog with the position reached so far. Its changed_
        // starts at false again, which loses nothing, since Parse has already stored the position
        // in the record unit.
        CKeepTrack dialog(pi, position);
        // The busy state covers just the time the dialog is open and is cleared before the result
        // is looked at, so no return path leaves it set.
        RecordStateFlags |= kRecordStateBusy;
        const int result = dialog.DoModal();
        RecordStateFlags &= ~kRecordStateBusy;
        position = dialog.Position();
        if (result == kKeepYes) {
            if (dialog.Changed() && u) u->ru_VipStart = position;
            return 1;
        }
        if (result != kKeepDelete) return 1;  // no window: nothing is deleted unasked
        if (PlaySettings.Flags3 & kFlags3NoDeleteQuestion) return 0;
        int32_t ask = 1;
        const int32_t sure = AskTwoChoices(LoadResString(1042, "Would you delete the recorded audio material ?"),
                                           kStrDeleteAudio, kStrCancel, &ask, 0);
        // ask goes in as 1; when it comes back as 0 the question is switched off for later
        // deletions.
        if (!ask) pbdlg::SetFactorsBit("Flags3", kFlags3NoDeleteQuestion, true);
        if (sure) return 0;
    }
}

int32_t RunExtendedRecordOptions() {
    RegisterExtended();
    CExtendedRecordOptions dialog;
    return dialog.DoModal();
}

}  // namespace recui
