// "Resampling Quality" and "Destructive effect calculation": two settings dialogs that only
// edit [Factors] keys; their readers pick the values up the next time they run.
#include <cmath>
#include <cstdint>
#include <memory>

#include "controls/ColorButton.h"
#include "controls/ColorScheme.h"
#include "controls/DataExchange.h"
#include "controls/NumericEdit.h"
#include "controls/Subclass.h"
#include "controls/services/AppService.h"
#include "core/ProjektInfo.h"
#include "dialogs/ProjectDialogs.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace {

// Lets the user edit option bits and a crossfade length kept in the program settings.
// ProjectDialogCommand opens a dialog through a function that registers the template first and
// then runs the dialog modally. Each OnInitDialog decodes the stored word into controls, and each
// OnOK reads the word again, replaces only the bits its dialog owns and stores it. Nothing is
// written before OK, so Cancel needs no undo.
constexpr int32_t kOptionDialogsStatic = -1;
// Record quality takes two bits: none for Normal, 0x1 for High, and 0x1 with 0x8 for Very high.
// The other two settings are one bit each.
constexpr uint32_t kRecordHigh = 0x1, kPlaybackHigh = 0x2, kObjectsHigh = 0x4, kRecordVeryHigh = 0x8;
// The first two bits are alternatives and OnOK sets at most one of them; neither set means
// appending to the original file.
constexpr uint32_t kFxFile = 1u << 20, kFxFileEach = 1u << 21, kFxFloat = 1u << 22, kFxExtendedName = 1u << 26;

uint32_t FactorsWord(const char* key, uint32_t def) {
    // Settings are kept as doubles. Rounding to 64 bits and then cutting to 32 brings a word with
    // the top bit set back intact: 0x80000000 is stored as -2147483648 and returns as 0x80000000.
    return uint32_t(int64_t(std::llround(svc::app::GetProgramSetting("Factors", key, double(def)))));
}
void SetFactorsWord(const char* key, uint32_t value) {
    // The signed cast matches the way FactorsWord reads the value; both have to use the same
    // convention.
    svc::app::SetProgramSetting("Factors", key, double(int32_t(value)));
}

HWND OptionDialogsOwner() {
    ui::FrameWindow* f = ui::GetMainFrame();
    // Without a main frame the dialog is opened with no owner.
    return f ? f->Handle() : nullptr;
}

ui::DialogItem OptionDialogsItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
                    uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

// The entries must be added before the selection is set, since the index refers to them. Their
// order defines the numbers that the dialogs later read back.
void FillCombo(HWND dialog, int32_t id, std::initializer_list<const char*> items, int32_t selected) {
    for (const char* s : items) ui::SendDlgItemMessage(dialog, id, CB_ADDSTRING, 0, LPARAM(s));
    ui::SendDlgItemMessage(dialog, id, CB_SETCURSEL, WPARAM(selected), 0);
}

// Gives -1 when no entry is selected, so callers have to allow for that value.
int32_t ComboIndex(HWND dialog, int32_t id) { return int32_t(ui::SendDlgItemMessage(dialog, id, CB_GETCURSEL, 0, 0)); }

// OK and Cancel drawn as the program's colour buttons.
class ColourButtonsDialog : public ui::Dialog {
public:
    using ui::Dialog::Dialog;
    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        for (int i = 0; i < 2; ++i) {
            // The buttons attach to the dialog's window, which is why the base initialisation runs
            // first. The dialog owns them and keeps them until it is destroyed itself.
            buttons_[i] = std::make_unique<controls::CColorButton>();
            buttons_[i]->Init(i == 0 ? IDOK : IDCANCEL, Handle(), DialogColor, RGB(0, 0, 0), 2);
        }
        return true;
    }

private:
    std::unique_ptr<controls::CColorButton> buttons_[2];
};

void RegisterQualityTemplate() {
    // The combos are registered empty; OnInitDialog fills them once the window exists.
    ui::DialogTemplate t = ui::NewDialogTemplate(kQualityDialogId, "Resampling Quality", 290, 112);
    t.items = {
        OptionDialogsItem(ControlKind::kGroupBox, 4114, "", 4, 2, 282, 84),
        OptionDialogsItem(ControlKind::kStatic, 4115, "Resampling Quality", 10, 10, 200, 10),
        OptionDialogsItem(ControlKind::kStatic, kOptionDialogsStatic, "Record Resampling (44.1; Chaselock)", 10, 26, 190, 9),
        OptionDialogsItem(ControlKind::kComboDropList, kQdRecord, "", 206, 24, 74, 12, WS_TABSTOP | WS_GROUP),
        OptionDialogsItem(ControlKind::kStatic, kOptionDialogsStatic, "Playback Resampling (Scrubbing; Chaselock)", 10, 44, 190, 9),
        OptionDialogsItem(ControlKind::kComboDropList, kQdPlayback, "", 206, 42, 74, 12, WS_TABSTOP),
        OptionDialogsItem(ControlKind::kStatic, kOptionDialogsStatic, "Object Resampling for new objects", 10, 62, 190, 9),
        OptionDialogsItem(ControlKind::kComboDropList, kQdObjects, "", 206, 60, 74, 12, WS_TABSTOP),
        OptionDialogsItem(ControlKind::kDefButton, IDOK, "OK", 178, 92, 50, 14, WS_TABSTOP | WS_GROUP),
        OptionDialogsItem(ControlKind::kButton, IDCANCEL, "Cancel", 234, 92, 50, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
}

class CQualityDlg : public ColourButtonsDialog {
public:
    CQualityDlg() : ColourButtonsDialog(kQualityDialogId, OptionDialogsOwner()) {}

    bool OnInitDialog() override {
        ColourButtonsDialog::OnInitDialog();
        const uint32_t f = FactorsWord("Resampling_HighQualityFlags", 5);
        // The very high bit counts only together with the high bit, so 0x8 alone shows Normal and
        // 0x9 shows Very high. The default of 5 gives High for record, Normal for playback and
        // High for new objects.
        record_ = !(f & kRecordHigh) ? 0 : (f & kRecordVeryHigh) ? 2 : 1;
        playback_ = (f & kPlaybackHigh) ? 1 : 0;
        objects_ = (f & kObjectsHigh) ? 1 : 0;
        FillCombo(Handle(), kQdRecord, {"Normal", "High", "Very high"}, record_);
        FillCombo(Handle(), kQdPlayback, {"Normal", "High"}, playback_);
        FillCombo(Handle(), kQdObjects, {"Normal", "High"}, objects_);
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(CBN_SELCHANGE)) {
            const int32_t index = ComboIndex(Handle(), int32_t(id));
            // The range tests reject the -1 of an empty selection, so the last valid choice stays
            // in force.
            if (id == UINT(kQdRecord) && index >= 0 && index <= 2) record_ = index;
            if (id == UINT(kQdPlayback) && index >= 0 && index <= 1) playback_ = index;
            if (id == UINT(kQdObjects) && index >= 0 && index <= 1) objects_ = index;
            return true;
        }
        return ColourButtonsDialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // The word is read afresh and only this dialog's four bits are cleared, so other bits
        // survive, including any changed while the dialog was open. Very high for record with High
        // for objects adds 0x1, 0x8 and 0x4, which is 13.
        uint32_t f = FactorsWord("Resampling_HighQualityFlags", 5) & ~(kRecordHigh | kRecordVeryHigh | kPlaybackHigh | kObjectsHigh);
        if (record_ >= 1) f |= kRecordHigh;
        if (record_ == 2) f |= kRecordVeryHigh;
        if (playback_) f |= kPlaybackHigh;
        if (objects_) f |= kObjectsHigh;
        SetFactorsWord("Resampling_HighQualityFlags", f);
        // The base call ends the dialog, so it comes after the value has been stored.
        ui::Dialog::OnOK();
    }

private:
    // Combo indices, kept current by OnCmdMsg, so OnOK does not have to ask the controls again.
    int32_t record_ = 0, playback_ = 0, objects_ = 0;
};

void RegisterDestructTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDestructDialogId, "Destructive effect calculation", 280, 170);
    // The order of tab stops follows the order of the items, so moving an entry also changes
    // keyboard navigation.
    t.items = {
        OptionDialogsItem(ControlKind::kGroupBox, kOptionDialogsStatic, "Destructive effect calculation in VIP objects", 4, 2, 272, 86),
        OptionDialogsItem(ControlKind::kStatic, kOptionDialogsStatic, "File handling for effect calculation:", 10, 14, 200, 9),
        OptionDialogsItem(ControlKind::kComboDropList, kDoFileHandling, "", 10, 25, 200, 12, WS_TABSTOP | WS_GROUP),
        OptionDialogsItem(ControlKind::kCheckBox, kDoFloat, "Save Effect File in highest resolution (32 Bit Float)", 10, 44, 260, 10,
             WS_TABSTOP),
        OptionDialogsItem(ControlKind::kCheckBox, kDoExtendedName,
             "Extended name for Effect Files\n(e.g. ..._FX_Dehisser_07-20-2003_11-30-00.wav)", 10, 58, 260, 20,
             WS_TABSTOP),
        OptionDialogsItem(ControlKind::kGroupBox, kOptionDialogsStatic, "Destructive effect calculation in Wave Projects", 4, 92, 272, 50),
        OptionDialogsItem(ControlKind::kStatic, kOptionDialogsStatic,
             "Crossfade with original material at effect start and effect end (length in ms):", 10, 104, 262, 9),
        OptionDialogsItem(ControlKind::kEdit, kDoCrossfade, "", 10, 118, 50, 12, WS_TABSTOP),
        OptionDialogsItem(ControlKind::kDefButton, IDOK, "OK", 116, 150, 50, 14, WS_TABSTOP | WS_GROUP),
        OptionDialogsItem(ControlKind::kButton, IDCANCEL, "Cancel", 170, 150, 50, 14, WS_TABSTOP),
        OptionDialogsItem(ControlKind::kButton, 57670, "Help", 224, 150, 50, 14, WS_TABSTOP | WS_DISABLED),
    };
    ui::RegisterDialogTemplate(t);
}

class CDestructEffectOptions : public ui::Dialog {
public:
    CDestructEffectOptions() : ui::Dialog(kDestructDialogId, OptionDialogsOwner()) {}

    bool OnInitDialog() override {
        ui::Dialog::OnInitDialog();
        if (controls::SubclassDlgItem(edit_, Handle(), kDoCrossfade)) {
            // The limits of 1 and 10000 are repeated in the check in OnOK; change them together.
            edit_.SetRange(10.0f, 10000.0f, 1.0f, 0);
            edit_.SetFormat("%.0f");
        }
        const int32_t length = int32_t(std::lround(svc::app::GetProgramSetting("Factors", "EffectCrossfadeLen", 200)));
        ui::SetDlgItemInt(Handle(), kDoCrossfade, length);
        flags_ = FactorsWord("Flags5", 0);
        // If both file bits are stored, the shared FX file wins and the combo shows entry 1.
        const int32_t index = (flags_ & kFxFile) ? 1 : (flags_ & kFxFileEach) ? 2 : 0;
        FillCombo(Handle(), kDoFileHandling,
                  {"Append effect at original file", "Write effect to a FX file (..._FX.wav)",
                   "Generate a new FX file for each effect"},
                  index);
        // Needs both flags_ and the combo's selection, so it can run only after the two are set.
        ApplyDependentState();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(CBN_SELCHANGE) && id == UINT(kDoFileHandling)) {
            ApplyDependentState();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        int32_t length = 0;
        // An unusable length returns before anything is stored and without closing the dialog, so
        // the two settings are written together or not at all.
        if (!controls::ExchangeIntFrom(Handle(), kDoCrossfade, 1, 10000, &length)) return;
        const int32_t index = ComboIndex(Handle(), kDoFileHandling);
        uint32_t f = FactorsWord("Flags5", 0) & ~(kFxFile | kFxFileEach | kFxFloat | kFxExtendedName);
        // Index 0 leaves both file bits cleared, which is the stored form of appending to the
        // original file.
        if (index == 1) f |= kFxFile;
        if (index == 2) f |= kFxFileEach;
        // The boxes can be read without looking at the file choice, because ApplyDependentState
        // has already unticked those that do not apply.
        if (IsDlgButtonChecked(kDoFloat) == BST_CHECKED) f |= kFxFloat;
        if (IsDlgButtonChecked(kDoExtendedName) == BST_CHECKED) f |= kFxExtendedName;
        svc::app::SetProgramSetting("Factors", "EffectCrossfadeLen", length);
        SetFactorsWord("Flags5", f);
        ui::Dialog::OnOK();
    }

private:
    // The boxes mean something only for the file choices they belong to; elsewhere they show
    // off, and OK stores them off.
    void ApplyDependentState() {
        const int32_t index = ComboIndex(Handle(), kDoFileHandling);
        // The float box is available for both FX file choices, the extended name only for a new
        // file per effect. With entry 1 selected, the first is enabled while the second is greyed
        // and off.
        ui::EnableWindow(GetDlgItem(kDoFloat), index != 0);
        CheckDlgButton(kDoFloat, (flags_ & kFxFloat) && index != 0 ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kDoExtendedName), index == 2);
        CheckDlgButton(kDoExtendedName, (flags_ & kFxExtendedName) && index == 2 ? BST_CHECKED : BST_UNCHECKED);
    }

    controls::XQEdit edit_;
    // The word as read at opening; it supplies the ticks of the dependent boxes, while OnOK works
    // on a fresh copy.
    uint32_t flags_ = 0;
};

}  // namespace

int32_t OpenQualityDialog() {
    // The dialog is found by its template id, so the template has to be registered before DoModal
    // runs.
    RegisterQualityTemplate();
    CQualityDlg d;
    return d.DoModal();
}

int32_t OpenDestructEffectOptions() {
    RegisterDestructTemplate();
    CDestructEffectOptions d;
    return d.DoModal();
}

// Returns true when the command was dealt with here and false to let the caller pass it on.
bool ProjectDialogCommand(ProjektInfo* active, UINT id, int code, void* extra) {
    if (id != kCmdResamplingQuality && id != kCmdDestructiveOptions && id != kCmdBarDefinitions) return false;
    if (code == ui::kCommandUpdate) {
        // Only the bar definitions depend on an active project; the other two commands are enabled
        // without one. An update query never opens a dialog.
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(id != kCmdBarDefinitions || active != nullptr);
        return true;
    }
    // Codes 0 and 1 are what Windows sends for a menu choice and an accelerator key; other
    // notifications with these ids are left to the caller.
    if (code != 0 && code != 1) return false;
    if (id == kCmdResamplingQuality) OpenQualityDialog();
    else if (id == kCmdDestructiveOptions) OpenDestructEffectOptions();
    else RunBarDefinitions(active);
    return true;
}
