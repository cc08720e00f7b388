// The dialogs in front of the object placing commands: the step widths of the nudges, "Move
// Objects to...", "Multiple Object Copy", the lock definitions, the pauses and "Arrange
// Objects...". Every time is shown in samples, milliseconds, time code and bars.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/SettingsService.h"
#include "dialogs/ObjectDialogs.h"
#include "edit/ObjectDrag.h"
#include "edit/ObjectNudge.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ValueDialogs.h"
#include "edit/ObjectCommands.h"
#include "core/UndoCopies.h"
#include "core/services/ViewService.h"
#include "project/ObjectEdit.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"

using editui::Item;
using ui::ControlKind;

namespace dialogs {
namespace {

constexpr int32_t kStepWidthDialog = 306, kMoveToDialog = 1552, kCopyDialog = 162, kLockDialog = 170;
constexpr int32_t kStepGroup = 4177, kCopyNumber = 263, kCopyGroup = 264;
constexpr int32_t kStrPause = 33159, kStrStartPause = 33174;
constexpr int32_t kCdUnit = 7, kMaxStartPause = 1764000;

// One row of four edits for one time value.
struct TimeRow {
    // Holds the control ids of the edits, one per unit. The ids need not be consecutive, as
    // kFirstRow shows, so membership is tested id by id.
    int32_t samples, ms, smpte, bars;
    bool Has(int32_t id) const { return id == samples || id == ms || id == smpte || id == bars; }
};
constexpr TimeRow kFirstRow{205, 206, 207, 689}, kSecondRow{208, 209, 210, 212}, kDurationRow{213, 214, 215, 688};

// Lays out one row at height y. With comboFirst the samples field becomes a combo box under the
// same id, so Show and Parse work on it unchanged.
void AddRow(ui::DialogTemplate& t, const TimeRow& r, int y, bool comboFirst = false) {
    t.items.push_back(Item(comboFirst ? ControlKind::kComboDropDown : ControlKind::kEdit, r.samples, "", 10, y, 60,
                           12));
    t.items.push_back(Item(ControlKind::kEdit, r.ms, "", 75, y, 50, 12));
    t.items.push_back(Item(ControlKind::kEdit, r.smpte, "", 130, y, 60, 12));
    t.items.push_back(Item(ControlKind::kEdit, r.bars, "", 195, y, 55, 12));
}

void AddOkCancel(ui::DialogTemplate& t, int y) {
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 140, y, 55, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 200, y, 55, 14));
}

// Dialogs of time rows: an edit changed by the user is parsed when it loses the focus.
class TimeRowDialog : public ui::Dialog {
public:
    TimeRowDialog(int32_t templateId, ProjektInfo* pi) : ui::Dialog(templateId), pi_(pi) {}

protected:
    ProjektInfo* pi_;
    int32_t changed_ = 0;
    bool filling_ = false;

    // Writes one value in four units. The flag keeps these texts from being noted as typing in
    // Left. It is cleared at the end whatever it was before, so a caller that writes more controls
    // must set it again.
    void Show(const TimeRow& r, int64_t value) {
        filling_ = true;
        char text[kTimeTextSize];
        SetDlgItemText(r.samples, FormatSampleCount(text, int32_t(value)));
        SetDlgItemText(r.ms, FormatSamplesAsMs(text, pi_, int32_t(value), 0));
        SetDlgItemText(r.smpte, FormatSmpteSamples(text, pi_, int32_t(value), kTtfLength, 0));
        SetDlgItemText(r.bars, FormatBarsBeats(text, pi_, value, 1, 0));
        filling_ = false;
    }
    int64_t Parse(const TimeRow& r, int32_t id) {
        char text[64] = {};
        GetDlgItemText(id, text, sizeof text);
        if (id == r.samples) return ParseSampleCount(text);
        if (id == r.ms) return ParseMsToSamples(pi_, text);
        if (id == r.smpte) return ParseSmpte(pi_, text, kTtfLength, 0, 0);
        // Every id other than the first three is read as bars, so callers pass only ids of the
        // given row.
        return ParseBarsBeats(pi_, text, 1, 0);
    }
    // The row value id holds; true when id was changed and left now.
    bool Left(UINT id, int code) {
        if (filling_) return false;
        // A samples field built as a combo box reports typing with its own code, so both codes are
        // accepted.
        if (code == int(EN_CHANGE) || code == int(CBN_EDITCHANGE)) {
            changed_ = int32_t(id);
            return false;
        }
        // Leaving a field that was not typed in returns false. Tabbing through the dialog
        // therefore never parses formatted text back into the value.
        if (code == int(EN_KILLFOCUS) && changed_ == int32_t(id)) {
            changed_ = 0;
            return true;
        }
        return false;
    }
    // OK after typing without leaving the edit takes the text too.
    int32_t Pending() {
        // Hands the noted field over and forgets it, so it can't be taken twice. Zero means
        // nothing is waiting. OnOK must ask before it uses the values.
        const int32_t id = changed_;
        changed_ = 0;
        return id;
    }
};

// ---- step widths -------------------------------------------------------------------------------

class CObjectMoveTime : public TimeRowDialog {
public:
    explicit CObjectMoveTime(ProjektInfo* pi) : TimeRowDialog(kStepWidthDialog, pi), widths_(StepWidths) {}

    bool OnInitDialog() override {
        HWND combo = ui::GetDlgItem(Handle(), kFirstRow.samples);
        filling_ = true;
        for (int32_t w : widths_.osw_Samples) {
            const std::string text = std::to_string(w);
            ui::SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        ui::SendMessage(combo, CB_SETCURSEL, WPARAM(widths_.osw_Index), 0);
        filling_ = false;
        ShowAll();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (id == UINT(kFirstRow.samples) && code == int(CBN_SELCHANGE) && !filling_) {
            const int i = int(ui::SendDlgItemMessage(Handle(), kFirstRow.samples, CB_GETCURSEL, 0, 0));
            // CB_GETCURSEL gives -1 without a selection; the check keeps such an index out of the
            // array.
            if (i >= 0 && i < kStepWidths) widths_.osw_Index = i;
            ShowAll();
            return true;
        }
        if ((kFirstRow.Has(int32_t(id)) || kSecondRow.Has(int32_t(id))) && Left(id, code)) {
            Take(int32_t(id));
            return true;
        }
        return TimeRowDialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        if (const int32_t id = Pending()) Take(id);
        // StoreStepWidths takes no argument, so the edited copy goes into the global before it is
        // called.
        StepWidths = widths_;
        StoreStepWidths();
        TimeRowDialog::OnOK();
    }

private:
    ObjectStepWidths widths_;

    void Take(int32_t id) {
        const bool first = kFirstRow.Has(id);
        // The lower limit of 1 rules out a step of zero, which would move nothing.
        const int64_t v = std::clamp<int64_t>(Parse(first ? kFirstRow : kSecondRow, id), 1, kMaxObjectStart);
        widths_.osw_Samples[first ? widths_.osw_Index : 1] = int32_t(v);
        // Both rows are shown again because they can stand for the same entry: with index 1
        // chosen, a change in either must appear in the other.
        ShowAll();
    }
    void ShowAll() {
        char title[64];
        // The index counts from zero, so entry 2 is titled "Step Width 3".
        std::snprintf(title, sizeof title, "%s %d", "Step Width", int(widths_.osw_Index + 1));
        SetDlgItemText(kStepGroup, title);
        Show(kFirstRow, widths_.osw_Samples[widths_.osw_Index]);
        Show(kSecondRow, widths_.osw_Samples[1]);
    }
};

void RegisterStepWidth() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kStepWidthDialog, "Step Width for Object Move Commands", 260, 100);
    t.items.push_back(Item(ControlKind::kGroupBox, kStepGroup, "Step Width 1", 5, 5, 250, 30));
    AddRow(t, kFirstRow, 17, true);
    t.items.push_back(Item(ControlKind::kGroupBox, editui::kStaticId, "Step Width 2", 5, 40, 250, 30));
    AddRow(t, kSecondRow, 52);
    AddOkCancel(t, 80);
    ui::RegisterDialogTemplate(t);
}

// ---- move to -------------------------------------------------------------------------------------

class CMoveObjectsTo : public TimeRowDialog {
public:
    CMoveObjectsTo(ProjektInfo* pi, int32_t start) : TimeRowDialog(kMoveToDialog, pi), value_(start) {}
    int32_t value() const { return value_; }
    bool OnInitDialog() override {
        Show(kFirstRow, value_);
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (kFirstRow.Has(int32_t(id)) && Left(id, code)) {
            Take(int32_t(id));
            return true;
        }
        return TimeRowDialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        if (const int32_t id = Pending()) Take(id);
        TimeRowDialog::OnOK();
    }

private:
    int32_t value_;
    void Take(int32_t id) {
        // The position is held between 0 and the project length, then shown again so that the user
        // sees the value in force.
        value_ = int32_t(std::clamp<int64_t>(Parse(kFirstRow, id), 0, pi_->pi_Length));
        Show(kFirstRow, value_);
    }
};

void RegisterMoveTo() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMoveToDialog, "Move Objects to...", 260, 60);
    t.items.push_back(Item(ControlKind::kGroupBox, editui::kStaticId, "Position", 5, 5, 250, 30));
    AddRow(t, kFirstRow, 17);
    AddOkCancel(t, 40);
    ui::RegisterDialogTemplate(t);
}

// ---- multiple copies ---------------------------------------------------------------------------

int32_t g_CopyNumber = 10;

// Keeps delta_ and number_ as the real values and derives the duration from them. A new number
// therefore changes the duration and leaves the delta alone, while a new duration changes the
// delta.
class CMultipleCopy : public TimeRowDialog {
public:
    // The delta starts as the length of the selection, which places each copy where the one before
    // it ends.
    CMultipleCopy(ProjektInfo* pi, int32_t span) : TimeRowDialog(kCopyDialog, pi), delta_(span) {}
    int32_t delta_;
    int32_t number_ = g_CopyNumber;
    bool group_ = true;

    bool OnInitDialog() override {
        CheckDlgButton(kCopyGroup, 1);
        ShowAll();
        return true;
    }
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if ((kFirstRow.Has(i) || kDurationRow.Has(i) || i == kCopyNumber) && Left(id, code)) {
            Take(i);
            return true;
        }
        return TimeRowDialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        if (const int32_t id = Pending()) Take(id);
        group_ = IsDlgButtonChecked(kCopyGroup) != 0;
        TimeRowDialog::OnOK();
    }

private:
    void Take(int32_t id) {
        if (id == kCopyNumber) {
            char text[32] = {};
            GetDlgItemText(kCopyNumber, text, sizeof text);
            // Text without a number reads as 0 and becomes 1. Keeping the number at 1 or more also
            // protects the division below.
            number_ = std::clamp(std::atoi(text), 1, 9999);
        } else if (kFirstRow.Has(id)) {
            delta_ = int32_t(std::clamp<int64_t>(Parse(kFirstRow, id), 1, 0x78000000));
        } else {
            const int64_t duration = std::clamp<int64_t>(Parse(kDurationRow, id), 1, 0x78000000);
            // The division drops the remainder: 100000 over 3 objects gives a delta of 33333, and
            // the duration is then shown as 99999. A duration shorter than the number would give
            // 0, so the delta is raised to 1.
            delta_ = int32_t(std::max<int64_t>(1, duration / number_));
        }
        ShowAll();
    }
    void ShowAll() {
        Show(kFirstRow, delta_);
        // The product needs 64 bits: a delta of 1000000 with 2500 objects makes 2500000000, beyond
        // int32_t. The cap of 0x78000000, or 2013265920, fits again, and Show narrows the value.
        Show(kDurationRow, std::min<int64_t>(int64_t(delta_) * number_, 0x78000000));
        // Show has cleared the flag by now, so it is raised again for the number field.
        filling_ = true;
        SetDlgItemText(kCopyNumber, std::to_string(number_).c_str());
        filling_ = false;
    }
};

void RegisterMultipleCopy() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCopyDialog, "Multiple Object Copy", 260, 130);
    t.items.push_back(Item(ControlKind::kGroupBox, editui::kStaticId, "Delta Time", 5, 5, 250, 30));
    AddRow(t, kFirstRow, 17);
    t.items.push_back(Item(ControlKind::kGroupBox, editui::kStaticId, "Duration", 5, 40, 250, 30));
    AddRow(t, kDurationRow, 52);
    t.items.push_back(Item(ControlKind::kStatic, editui::kStaticId, "Number of Objects:", 10, 79, 70, 8));
    t.items.push_back(Item(ControlKind::kEdit, kCopyNumber, "", 85, 77, 40, 12));
    t.items.push_back(Item(ControlKind::kCheckBox, kCopyGroup, "Group created Objects", 135, 78, 110, 10));
    AddOkCancel(t, 110);
    ui::RegisterDialogTemplate(t);
}

// ---- lock definitions --------------------------------------------------------------------------

struct LockBit {
    int32_t control;
    const char* text;
    const char* key;
    uint32_t mask;
    bool inverted;  // ticked when the bit is clear
};
const LockBit kLockBits[] = {
    {277, "Disable Moving", "Flags", 0x8000, false},
    {278, "Disable Volume Changes", "Flags", 0x10000, false},
    {280, "Disable Fade-In/Out", "Flags", 0x20000, false},
    {281, "Disable Length Changes", "Flags", 0x40000, false},
    {279, "Disable Deleting", "Flags4", 0x20, false},
    {283, "Disable Crossfade Editing", "Flags4", 0x1000, true},
};

void WriteFlags(const char* key, uint32_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%X", unsigned(value));
    svc::settings::IniWriteString("Factors", key, text);
}

class CLockOptions : public ui::Dialog {
public:
    CLockOptions() : ui::Dialog(kLockDialog) {}
    bool OnInitDialog() override {
        for (const LockBit& b : kLockBits) {
            // A missing setting reads as 0. The plain locks then appear unticked, while the
            // inverted crossfade lock appears ticked.
            const bool set = (uint32_t(GetSettingInt("Factors", b.key, 0)) & b.mask) != 0;
            CheckDlgButton(b.control, set != b.inverted ? 1 : 0);
        }
        return true;
    }
    void OnOK() override {
        // The stored words are read again and only the bits of the table are changed, so the other
        // bits in them survive.
        uint32_t flags = uint32_t(GetSettingInt("Factors", "Flags", 0));
        uint32_t flags4 = uint32_t(GetSettingInt("Factors", "Flags4", 0));
        for (const LockBit& b : kLockBits) {
            // Any key other than "Flags" lands in flags4; a row with a third key would need its
            // own word here and its own write below.
            uint32_t& word = std::strcmp(b.key, "Flags") == 0 ? flags : flags4;
            const bool ticked = IsDlgButtonChecked(b.control) != 0;
            // The reverse of the test in OnInitDialog. Ticking "Disable Moving" sets 0x8000, and
            // ticking "Disable Crossfade Editing" clears 0x1000.
            if (ticked != b.inverted) word |= b.mask;
            else word &= ~b.mask;
        }
        WriteFlags("Flags", flags);
        WriteFlags("Flags4", flags4);
        ui::Dialog::OnOK();
    }
};

void RegisterLockOptions() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kLockDialog, "Object Lock Definition", 170, 110);
    int y = 8;
    for (const LockBit& b : kLockBits) {
        t.items.push_back(Item(ControlKind::kCheckBox, b.control, b.text, 10, y, 150, 10));
        // Six boxes end at y = 86, so the buttons stand at 91 and reach 105 of the 110 units. A
        // seventh box would push them past the edge unless the dialog grows.
        y += 13;
    }
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 50, y + 5, 55, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 110, y + 5, 55, 14));
    ui::RegisterDialogTemplate(t);
}

// ---- pauses --------------------------------------------------------------------------------------

double g_ArrangePauseMs = 0.0;

// Asks for one time, starting from *value, and writes the answer back there. After Cancel it
// returns false and *value is unchanged. A negative unit leaves the unit of the input dialog as it
// is.
bool AskSamples(ProjektInfo* pi, int32_t promptId, const char* fallback, int32_t unit, int64_t* value,
                uint32_t option = 0) {
    CUniTimeInput input(*value, pi, GetResString(promptId, fallback));
    if (unit >= 0) input.m_Unit = unit;
    input.m_EditFlags |= option;
    input.m_Maximum = 0x78000000;
    if (input.DoModal() != IDOK) return false;
    *value = input.m_Value;
    return true;
}

const char kPausePrompt[] = "Set the length of pause between loaded or recorded Waves";

// ---- object name ---------------------------------------------------------------------------------

constexpr int32_t kNameDialog = 121, kNameEdit = 101, kStrObject = 21322, kStrChangeName = 509;

class CObjectName : public ui::Dialog {
public:
    explicit CObjectName(const char* name) : ui::Dialog(kNameDialog), name_(name) {}
    std::string name_;
    bool OnInitDialog() override {
        // The limit of 127 characters leaves room for the terminator in the 128 byte buffer of
        // OnOK.
        ui::SendDlgItemMessage(Handle(), kNameEdit, EM_LIMITTEXT, 127, 0);
        SetDlgItemText(kNameEdit, name_.c_str());
        return true;
    }
    void OnOK() override {
        char text[128] = {};
        GetDlgItemText(kNameEdit, text, sizeof text);
        // The name is replaced only on OK; the caller reads name_ after DoModal has returned.
        name_ = text;
        ui::Dialog::OnOK();
    }
};

void RegisterObjectName() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kNameDialog, "Object Name", 200, 50);
    t.items.push_back(Item(ControlKind::kEdit, kNameEdit, "", 5, 8, 190, 12));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 80, 30, 55, 14));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 140, 30, 55, 14));
    ui::RegisterDialogTemplate(t);
}

}  // namespace

void RunStepWidthDialog(ProjektInfo* pi) {
    if (!pi) return;
    // The widths are loaded before the dialog is built, because its constructor copies them.
    LoadStepWidths();
    RegisterStepWidth();
    CObjectMoveTime dlg(pi);
    dlg.DoModal();
}

// The dialog opens at the start of the first selected object, going by track order and then list
// order. That need not be the earliest one in time.
void MoveObjectsTo(ProjektInfo* vip) {
    int32_t start = 0;
    if (!vip || vip->pi_Kind != kProjektVip) return;
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !start; t = ListNext(t)) {
        // A selected object may start at 0, so start alone can't tell whether one was found.
        // Without this flag the search would run on into later tracks.
        bool found = false;
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected) {
                start = FromNode<PlayListEntry>(n)->ple_StartZeit;
                found = true;
                break;
            }
        if (found) break;
    }
    // With no span to move, the dialog is not opened at all.
    if (!SelectionSpan(vip, nullptr, nullptr)) return;
    RegisterMoveTo();
    CMoveObjectsTo dlg(vip, start);
    if (dlg.DoModal() == IDOK) MoveSelectedObjectsTo(vip, dlg.value());
}

void DuplicateObjectsMultiple(ProjektInfo* vip) {
    int32_t a = 0, b = 0;
    if (!vip || !SelectionSpan(vip, &a, &b)) return;
    RegisterMultipleCopy();
    // An empty span is raised to 1, the smallest delta the dialog accepts.
    CMultipleCopy dlg(vip, std::max(1, b - a));
    if (dlg.DoModal() != IDOK) return;
    // Stored only after OK, so a cancelled dialog leaves the remembered number alone.
    g_CopyNumber = dlg.number_;
    DuplicateSelectedObjectsRepeated(vip, dlg.delta_, dlg.number_, dlg.group_ ? 1 : 0);
}

void EditLockDefinitions() {
    RegisterLockOptions();
    CLockOptions dlg;
    dlg.DoModal();
}

void SetPauseTime(ProjektInfo* pi) {
    if (!pi) return;
    int64_t v = GetSettingInt("Factors", "CDPauseInSamples", 88200);
    if (!AskSamples(pi, kStrPause, kPausePrompt, kCdUnit, &v)) return;
    // A negative length is stored as 0. The result goes into the settings, not into the project,
    // which only serves the time conversion.
    svc::settings::IniWriteString("Factors", "CDPauseInSamples", std::to_string(std::max<int64_t>(0, v)).c_str());
}

void SetStartPauseTime(ProjektInfo* pi) {
    if (!pi) return;
    int64_t v = GetSettingInt("Factors", "StartPauseSamples", 88200);
    if (!AskSamples(pi, kStrStartPause, "Set the offset for the first track", kCdUnit, &v)) return;
    // The clamp comes after the dialog, whose own maximum is far higher, so a longer entry is cut
    // to kMaxStartPause without a message.
    v = std::clamp<int64_t>(v, 0, kMaxStartPause);
    svc::settings::IniWriteString("Factors", "StartPauseSamples", std::to_string(v).c_str());
}

void ArrangeObjects(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != kProjektVip) return;
    // The remembered pause is turned into samples at the rate of this project: 500 ms gives 22050
    // at 44100 Hz and 24000 at 48000 Hz.
    int64_t samples = int64_t(std::llround(g_ArrangePauseMs * vip->pi_Rate / 1000.0));
    if (!AskSamples(vip, kStrPause, kPausePrompt, -1, &samples, 4)) return;
    // Rounded to whole milliseconds for the next call: 22060 samples at 44100 Hz are about 500.2
    // ms and are kept as 500. The arranging below still uses the exact samples. A rate of zero
    // would divide by zero, so it stores 0.
    g_ArrangePauseMs = vip->pi_Rate > 0 ? std::round(double(samples) * 1000.0 / vip->pi_Rate) : 0.0;
    ArrangeSelectedObjects(vip, int32_t(samples));
}

void RenameSelectedObjects(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != kProjektVip) return;
    const PlayListEntry* first = nullptr;
    // Both loops stop at the first selected object, whose name is offered in the dialog.
    for (ListNode* t = ListFirst(&vip->pi_Tracks); t && !first; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n && !first; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected) first = FromNode<PlayListEntry>(n);
    RegisterObjectName();
    // The dialog opens even with nothing selected and shows the default name; OK then changes
    // nothing, since first is still null.
    CObjectName dlg(first ? first->ple_Name : GetResString(kStrObject, "Object"));
    // Cancel renames nothing.
    if (dlg.DoModal() != IDOK || !first) return;
    // The name travels as a plain address inside an integer, so dlg has to stay alive until the
    // call returns.
    ObjectOpOnAllTracks(vip, reinterpret_cast<intptr_t>(dlg.name_.c_str()), kOpName);
    ++vip->pi_EditCount;
    svc::view::RedrawProject(vip);
    CreateUndoProjekt(vip, kStrChangeName, 0, 0);
}

}  // namespace dialogs
