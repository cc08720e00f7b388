// The track bouncing dialog and its driver.
#include "ui/engine/BounceDialog.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/WorkspaceService.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Freeze.h"
#include "engine/render/MasterOutput.h"
#include "engine/mixdown/Mixdown.h"
#include "engine/mixdown/MixdownProject.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "ui/engine/DialogSupport.h"
#include "media/Exporter.h"
#include "media/ProjectExport.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"

using namespace pbdlg;
using ui::ControlKind;

namespace {

// Lets the user choose how a project is mixed down and then carries the choice out.
// RunBounceDialog turns the stored flag words into a BounceChoices, CBouncing edits its own copy
// and hands it back on OK, and the driver saves the flags and takes one of four ways: write-back
// to a linked file, freeze or glue, one file per track, or a single mixdown. UpdateBounceControls
// corrects combinations that cannot go together. During the work the driver changes the project's
// range and the global effect exclusions, so its closing lines, which restore them, must be
// reached.
constexpr int32_t kStrPresetTitle = 203, kBounceDialogStrOverwrite = 333, kStrExists = 607, kStrOk = 1067, kBounceDialogStrCancel = 21248;
constexpr int32_t kStrNoObjects = 21250, kStrNoRange = 21266, kStrChooseName = 21271, kStrWaveFilter = 21265;
constexpr int32_t kStrDeletePreset = 21437, kStrCancelWriteBack = 21368;
// Titles of our own file dialogs.
constexpr int32_t kStrEncoderTitle = 21640, kStrPresetFilter = 21641, kStrEncoderFilter = 21642;
// Set from AskBounceName when the user asks not to be questioned again; existing files are then
// replaced without a question.
constexpr uint32_t kFlags2NoOverwriteQuestion = 0x800000;
// The combo is filled in this order and a selection is looked up here by its index, so index 5 is
// 44100. Reordering one side alone would choose wrong rates.
constexpr int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};

// The index of a button is the value stored in bc_Range, so the order has to follow the kRange
// constants. UpdateBounceControls also relies on freeze and glue being the last two.
const int32_t kRangeIds[5] = {kBdRangeMarked, kBdRangeLastObject, kBdRangeComplete, kBdRangeFreeze, kBdRangeGlue};
// As with the ranges, the index here is the bc_Generate value the button stands for.
const int32_t kGenerateIds[4] = {kBdGenWave, kBdGenObject, kBdGenReplace, kBdGenVip};
const int32_t kStereoIds[4] = {kBdStereo, kBdLeft, kBdRight, kBdMono};
const int32_t kBitIds[4] = {kBdBits8, kBdBits16, kBdBits24, kBdBits32};
// Runs parallel to kBitIds: button i stores the bit depth at i, not the index itself.
const int32_t kBitValues[4] = {8, 16, 24, 32};
const int32_t kFormatIds[3] = {kBdWave, kBdMp3, kBdAiff};
// The format group of each form: its buttons and what they choose, by the shared index.
const int32_t kTrackFormats[3] = {kFormatWave, kFormatMp3, kFormatAiff};
// The RAM project sits second, which moves MP3 and AIFF one place on. A format index therefore has
// a meaning only together with the form it belongs to.
const int32_t kSaveFormatIds[4] = {kBdWave, kBdRam, kBdMp3, kBdAiff};
const int32_t kSaveFormats[4] = {kFormatWave, kFormatRam, kFormatMp3, kFormatAiff};
// Two parallel arrays of count entries: ids[i] is the button that chooses formats[i]. The pointers
// refer to the constant tables above, so a group can be copied freely.
struct FormatGroup {
    const int32_t* ids;
    const int32_t* formats;
    int32_t count;
};
FormatGroup GroupOf(bool saveForm) {
    return saveForm ? FormatGroup{kSaveFormatIds, kSaveFormats, 4} : FormatGroup{kFormatIds, kTrackFormats, 3};
}
// An index the form does not have falls back to wave. Index 3, AIFF in the save form, is past the
// three entries of the track form and gives wave there.
int32_t FormatAt(bool saveForm, int32_t index) {
    const FormatGroup g = GroupOf(saveForm);
    return index >= 0 && index < g.count ? g.formats[index] : kFormatWave;
}
// A format without a button in this form gives 0, the wave entry in both tables.
int32_t IndexOfFormat(bool saveForm, int32_t format) {
    const FormatGroup g = GroupOf(saveForm);
    for (int32_t i = 0; i < g.count; ++i)
        if (g.formats[i] == format) return i;
    return 0;
}
// Shown only when the dialog is expanded.
const int32_t kSurroundIds[] = {kBdSurroundGroup, kBdSurroundActive, kBdSixMono, kBdThreeStereo, kBdAc3, kBdAc3Path};

// A text already registered under the id is kept, so calling this again before each dialog changes
// nothing.
void RegisterIfMissing(UINT id, const char* text) {
    if (!ui::LoadString(id)) ui::RegisterString(id, text);
}

void RegisterBounceTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kBounceDialogId, "Track Bouncing", 336, 294);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Range", 4, 2, 162, 72);
    const char* ranges[5] = {"Only marked &range", "From VIP Start to last O&bject End", "Compl&ete Project",
                             "bounce selected", "glue selected (generate new file)"};
    // WS_GROUP on the first button opens a radio group that runs until the next control with the
    // same style. The control added after each set of radio buttons that should stand apart needs
    // its own WS_GROUP or a later first button to end the set.
    for (int i = 0; i < 5; ++i)
        add(ControlKind::kRadioButton, kRangeIds[i], ranges[i], 9, 12 + 12 * i, 152, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kGroupBox, kStaticId, "Generate", 170, 2, 162, 60);
    const char* gens[4] = {"Only a &Wave Project", "New &separate Object in current VIP",
                           "Re&place Objects in current VIP", "New &VIP"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kGenerateIds[i], gens[i], 175, 12 + 12 * i, 152, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kGroupBox, kStaticId, "Channels", 4, 76, 162, 60);
    const char* sides[4] = {"Stereo", "only left channel", "only right channel", "Mono mixdown"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kStereoIds[i], sides[i], 9, 86 + 12 * i, 150, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kGroupBox, kStaticId, "Resolution", 170, 64, 162, 72);
    const char* bits[4] = {"8 Bit", "16 Bit", "24 Bit", "32 Bit Float"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kBitIds[i], bits[i], 175, 74 + 12 * i, 70, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kCheckBox, kBdSaveFloat, "Save as float", 175, 122, 70, 10, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Samplerate", 250, 74, 78, 9);
    add(ControlKind::kComboDropDown, kBdRate, "", 250, 84, 78, 12, WS_GROUP);
    add(ControlKind::kGroupBox, kStaticId, "Format", 4, 138, 162, 62);
    const char* formats[3] = {"Wave", "MP3", "AIFF"};
    for (int i = 0; i < 3; ++i)
        add(ControlKind::kRadioButton, kFormatIds[i], formats[i], 9, 148 + 12 * i, 50, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kButton, kBdFormatSettings, "Format Settings...", 70, 148, 90, 14, WS_GROUP);
    add(ControlKind::kStatic, kBdFormatText, "uncompressed", 70, 166, 92, 30);
    add(ControlKind::kCheckBox, kBdCalcDb, "Calculate maximum &Amplitude ", 170, 140, 162, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kBdExcludeMaster, "Exclude &Master Effects from Bouncing", 170, 152, 162, 10);
    add(ControlKind::kCheckBox, kBdExcludeTrack, "Exclude Track Effects of the target track", 170, 164, 162, 10);
    add(ControlKind::kCheckBox, kBdOnlySelected, "Process only marked tracks", 170, 176, 162, 10);
    // Placed below the 294 units of the form because it only carries a text: OnInitDialog hides it
    // and may copy its words to the check box for marked tracks.
    add(ControlKind::kStatic, kBdOnlyActiveText, "Process only active track", 300, 300, 10, 9);
    add(ControlKind::kCheckBox, kBdMultiTrack, "Multitrack Bounce (each track to a file)", 170, 188, 162, 10);
    add(ControlKind::kStatic, kStaticId, "Samples added before and after objects:", 4, 204, 140, 9);
    add(ControlKind::kEdit, kBdAddSamples, "", 146, 202, 40, 12, WS_GROUP);
    add(ControlKind::kButton, kBdDither, "&Dithering Options", 190, 201, 70, 14);
    add(ControlKind::kStatic, kStaticId, "Presets:", 4, 220, 30, 9);
    add(ControlKind::kComboDropDown, kBdPresets, "", 36, 218, 120, 12, WS_GROUP);
    add(ControlKind::kButton, kBdPresetSave, "Save", 160, 217, 34, 14);
    add(ControlKind::kButton, kBdPresetLoad, "Load", 196, 217, 34, 14);
    add(ControlKind::kButton, kBdPresetDelete, "Delete", 232, 217, 34, 14);
    add(ControlKind::kButton, kBdExpand, "5.1 Surround Trackbouncing >>", 4, 236, 120, 14);
    add(ControlKind::kDefButton, IDOK, "OK", 234, 236, 46, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 286, 236, 46, 14);
    // An unseen mark whose bottom edge tells Expand where the collapsed window ends. The one at
    // 292 does the same for the expanded window, so both must move along when controls above them
    // move.
    add(ControlKind::kStatic, kBdCollapsed, "", 4, 252, 1, 1);
    add(ControlKind::kGroupBox, kBdSurroundGroup, "5.1 Surround", 4, 254, 328, 36);
    add(ControlKind::kCheckBox, kBdSurroundActive, "Active", 9, 264, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kBdSixMono, "Generate &6 Mono Tracks", 54, 264, 100, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kBdThreeStereo, "Generate &3 Stereo Tracks", 54, 276, 100, 10);
    add(ControlKind::kCheckBox, kBdAc3, "Call AC3 Encoder", 160, 264, 80, 10, WS_GROUP);
    add(ControlKind::kButton, kBdAc3Path, "Path", 244, 262, 40, 14);
    add(ControlKind::kStatic, kBdExpanded, "", 4, 292, 1, 1);
    ui::RegisterDialogTemplate(t);
}

// "Save in new Format": the track bouncing form without objects, presets, per-track files and
// surround, with the RAM project among the formats.
void RegisterSaveFormatTemplate() {
    // The control ids are those of the bounce form, which lets CBouncing serve both templates.
    // Controls left out here, such as the presets and the added samples, are skipped in
    // OnInitDialog and OnOK through bf_SaveInNewFormat.
    ui::DialogTemplate t = ui::NewDialogTemplate(kSaveFormatDialogId, "Save in new Format", 336, 238);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Range", 4, 2, 162, 48);
    const char* ranges[3] = {"Only marked &range", "From VIP Start to last O&bject End", "Compl&ete Project"};
    for (int i = 0; i < 3; ++i)
        add(ControlKind::kRadioButton, kRangeIds[i], ranges[i], 9, 12 + 12 * i, 152, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kStatic, kBdObjectRangeText, "Only object range", 300, 300, 10, 9);
    add(ControlKind::kGroupBox, kStaticId, "Generate", 170, 2, 162, 60);
    const char* gens[4] = {"Only a &Wave Project", "New &separate Object in current VIP",
                           "Re&place Objects in current VIP", "New &VIP"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kGenerateIds[i], gens[i], 175, 12 + 12 * i, 152, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kGroupBox, kStaticId, "Channels", 4, 64, 162, 60);
    const char* sides[4] = {"Stereo", "only left channel", "only right channel", "Mono mixdown"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kStereoIds[i], sides[i], 9, 74 + 12 * i, 150, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kGroupBox, kStaticId, "Resolution", 170, 64, 162, 72);
    const char* bits[4] = {"8 Bit", "16 Bit", "24 Bit", "32 Bit Float"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kBitIds[i], bits[i], 175, 74 + 12 * i, 70, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kCheckBox, kBdSaveFloat, "Save as float", 175, 122, 70, 10, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Samplerate", 250, 74, 78, 9);
    add(ControlKind::kComboDropDown, kBdRate, "", 250, 84, 78, 12, WS_GROUP);
    add(ControlKind::kGroupBox, kStaticId, "Format", 4, 126, 162, 74);
    // The labels follow kSaveFormatIds entry by entry; a new format has to be added to both and to
    // kSaveFormats.
    const char* formats[4] = {"Wave", "RAM Projekt (RAP)", "MP3", "AIFF"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, kSaveFormatIds[i], formats[i], 9, 136 + 12 * i, 70, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kButton, kBdFormatSettings, "Format Settings...", 84, 136, 78, 14, WS_GROUP);
    add(ControlKind::kStatic, kBdFormatText, "uncompressed", 84, 154, 78, 40);
    add(ControlKind::kCheckBox, kBdCalcDb, "Calculate maximum &Amplitude ", 170, 140, 162, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kBdExcludeMaster, "Exclude &Master Effects from Bouncing", 170, 152, 162, 10);
    add(ControlKind::kCheckBox, kBdOnlySelected, "Process only marked tracks", 170, 164, 162, 10);
    add(ControlKind::kStatic, kBdOnlyActiveText, "Process only active track", 300, 310, 10, 9);
    add(ControlKind::kButton, kBdDither, "&Dithering Options", 170, 180, 70, 14, WS_GROUP);
    add(ControlKind::kDefButton, IDOK, "OK", 234, 216, 46, 14);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 286, 216, 46, 14);
    ui::RegisterDialogTemplate(t);
}

// The format index stays for the program run, shared by every use of the dialog.
int32_t g_formatIndex = kFormatWave;

uint32_t Word(const char* key) { return FactorsWord(key); }

// The four words are read and written as a set because ChoicesFromFlags and ChoicesToFlags work on
// all of them together.
BounceFlagWords ReadWords() {
    BounceFlagWords w;
    w.Flags = Word("Flags");
    w.Flags2 = Word("Flags2");
    w.Flags3 = Word("Flags3");
    w.Flags4 = Word("Flags4");
    return w;
}
void WriteWords(const BounceFlagWords& w) {
    SetFactorsWord("Flags", w.Flags);
    SetFactorsWord("Flags2", w.Flags2);
    SetFactorsWord("Flags3", w.Flags3);
    SetFactorsWord("Flags4", w.Flags4);
}

// Gives an empty string while no encoder has been chosen, which UpdateBounceControls and OnOK both
// test for.
std::string EncoderPath() {
    char buffer[kMaxPath] = "";
    svc::settings::IniGetString("Paths", "AC3EncoderPath", "", buffer, int32_t(sizeof buffer));
    return buffer;
}

// Only equal ends count as empty. A range whose right end lies before its left one is not empty,
// which is why AdaptWriteBackRange sorts the ends itself.
bool RangeEmpty(ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right; }

HWND MainFrameHandle() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// How the dialog was opened: the form, and for write-back the linked file it writes.
struct BounceForm {
    // Chooses the template and the format table, and leaves out the steps for controls the save
    // form lacks.
    bool bf_SaveInNewFormat = false;
    // Set when the project has a linked wave file. UpdateBounceControls then locks format, rate,
    // channels, bit depth and target.
    bool bf_WriteBack = false;
    std::string bf_Title;  // appended to the form's title
};

class CBouncing : public ui::Dialog {
public:
    // The choices are copied into c_ and the caller's struct is written in OnOK alone, so Cancel
    // leaves it as it was. Both pointers refer to the caller's variables and must stay valid until
    // the dialog has ended.
    CBouncing(ProjektInfo* pi, BounceChoices* choices, int32_t* addSamples, const BounceForm& form = {})
        : ui::Dialog(form.bf_SaveInNewFormat ? kSaveFormatDialogId : kBounceDialogId, MainFrameHandle()),
          pi_(pi), c_(*choices), out_(choices), add_(addSamples), form_(form) {}

    bool OnInitDialog() override {
        const bool vip = pi_->pi_Kind == kProjektVip;
        ui::ShowWindow(GetDlgItem(kBdSaveFloat), FloatEngine() ? SW_SHOW : SW_HIDE);
        ui::ShowWindow(GetDlgItem(kBdOnlyActiveText), SW_HIDE);
        // Without a marked range that includes tracks, the option acts on the active track, so the
        // check box takes its label from the hidden text control.
        if (!vip || RangeEmpty(pi_) || pi_->pi_RangeInfo.ri_EndChannel < 0)
            SetDlgItemText(kBdOnlySelected, GetDlgItemText(kBdOnlyActiveText).c_str());
        for (int32_t r : kRates) {
            const std::string text = std::to_string(r);
            ui::SendDlgItemMessage(Handle(), kBdRate, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
        if (!form_.bf_Title.empty()) {
            // The title from the template is read back and extended, giving for example "Track
            // Bouncing - take1.wav" in write-back.
            char title[kMaxPath + 64] = "";
            ui::GetWindowText(Handle(), title, int(sizeof title));
            SetWindowText((std::string(title) + form_.bf_Title).c_str());
        }
        if (form_.bf_SaveInNewFormat) {
            ui::ShowWindow(GetDlgItem(kBdObjectRangeText), SW_HIDE);
        } else {
            SetEditInt(Handle(), kBdAddSamples, *add_);
            controls::FillPresetComboBox(Handle(), kBdPresets, "bou");
            ui::SendDlgItemMessage(Handle(), kBdPresets, CB_SETCURSEL, 0, 0);
            // Called for the collapsed state too, because the template has the full height and
            // shows the surround controls until Expand trims it.
            Expand(c_.bc_SurroundMode);
        }
        // Runs last, when the combo is filled and c_ is complete, since it writes the choices into
        // the controls and may correct them first.
        UpdateBounceControls();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_EDITCHANGE) && i == kBdRate) {
            // UpdateBounceControls writes the rate text itself. While it does, updating_ is set
            // and the edit notification must not be read back as typing.
            if (!updating_) TakeRate();
            return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kBdRate) {
            const LRESULT sel = ui::SendDlgItemMessage(Handle(), kBdRate, CB_GETCURSEL, 0, 0);
            // A missing selection comes as a negative index and leaves the rate as it was.
            if (sel >= 0 && sel < LRESULT(std::size(kRates))) c_.bc_Rate = kRates[sel];
            UpdateBounceControls();
            return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kBdPresets) {
            LoadPreset();
            return true;
        }
        // Clicks that OnButton does not know, OK and Cancel among them, go on to the base class.
        if (code == int(BN_CLICKED) && OnButton(i)) return true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // Takes the typed rate once more, so the text in the field counts even if no edit
        // notification came for it.
        TakeRate();
        if (c_.bc_SurroundMode && c_.bc_Ac3Encoder) {
            const std::string encoder = EncoderPath();
            // An encoder here is a program we may run, whatever its name ends in.
            if (encoder.empty() || ::access(encoder.c_str(), X_OK) != 0) {
                ShowMessage("Please select first a valid file path for the external AC3 encoder.", kMbOk);
                // Returning before EndDialog keeps the dialog open, and the caller's choices are
                // still untouched.
                return;
            }
        }
        if (!form_.bf_SaveInNewFormat) *add_ = int32_t(EditNumber(Handle(), kBdAddSamples));
        *out_ = c_;
        EndDialog(IDOK);
    }

private:
    // Turns a click into a change of c_ and says whether the id was known. Set and Flag return
    // true for this reason, so each case can store, refresh the form and report in one statement.
    bool OnButton(int32_t id) {
        for (int i = 0; i < 5; ++i)
            if (id == kRangeIds[i]) return Set(&c_.bc_Range, i);
        for (int i = 0; i < 4; ++i)
            if (id == kGenerateIds[i]) {
                // Choosing a target resets both exclusions: on for results that go back into the
                // same VIP, off for a wave project or a new VIP. They are defaults, and a later
                // click on their boxes can still change them.
                c_.bc_ExcludeMaster = c_.bc_ExcludeTrack = i == kGenerateObject || i == kGenerateReplace;
                return Set(&c_.bc_Generate, i);
            }
        for (int i = 0; i < 4; ++i)
            if (id == kStereoIds[i]) return Set(&c_.bc_Stereo, i);
        for (int i = 0; i < 4; ++i)
            if (id == kBitIds[i]) return Set(&c_.bc_Bits, kBitValues[i]);
        const FormatGroup group = GroupOf(form_.bf_SaveInNewFormat);
        for (int i = 0; i < group.count; ++i)
            if (id == group.ids[i]) return Set(&c_.bc_Format, group.formats[i]);
        switch (id) {
        // This box is a second view of the 32 bit choice. Ticking it stores 32, clearing it goes
        // back to 16, and the refresh brings the radio buttons in line.
        case kBdSaveFloat: return Set(&c_.bc_Bits, Checked(kBdSaveFloat) ? 32 : 16);
        case kBdCalcDb: return Flag(&c_.bc_CalcDb, id);
        case kBdExcludeMaster: return Flag(&c_.bc_ExcludeMaster, id);
        case kBdExcludeTrack: return Flag(&c_.bc_ExcludeTrack, id);
        case kBdOnlySelected: return Flag(&c_.bc_OnlySelectedTracks, id);
        case kBdMultiTrack: return Flag(&c_.bc_MultiTrack, id);
        case kBdSurroundActive: return Flag(&c_.bc_SurroundMode, id);
        case kBdAc3: return Flag(&c_.bc_Ac3Encoder, id);
        case kBdSixMono: return Set(&c_.bc_SurroundTracks, 0);
        case kBdThreeStereo: return Set(&c_.bc_SurroundTracks, 1);
        // The button opens the surround part and does not close it again; the collapsed height is
        // set in OnInitDialog.
        case kBdExpand: Expand(true); return true;
        case kBdAc3Path: AskEncoder(); return true;
        case kBdPresetSave: SavePreset(); return true;
        case kBdPresetLoad: LoadPreset(); return true;
        case kBdPresetDelete: DeletePreset(); return true;
        default: return false;
        }
    }
    bool Set(int32_t* field, int32_t value) {
        *field = value;
        UpdateBounceControls();
        return true;
    }
    // The box has already switched when the click arrives, so its new state is read. The refresh
    // may still overrule it, for example by clearing surround mode in a project without surround.
    bool Flag(bool* field, int32_t id) {
        *field = Checked(id);
        UpdateBounceControls();
        return true;
    }
    bool Checked(int32_t id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }

    void TakeRate() {
        const double typed = EditNumber(Handle(), kBdRate);
        // Values outside 1 to 10000000 leave the last good rate in place, and a fraction is cut
        // off: 44100.7 becomes 44100.
        if (typed >= 1 && typed <= 1e7) c_.bc_Rate = int32_t(typed);
    }

    // The enabling rules, from everything enabled; forced choices go into the choices first.
    void UpdateBounceControls() {
        // Setting texts and checks below can send notifications that lead back here; the flag
        // stops that second entry.
        if (updating_) return;
        updating_ = true;
        // The states are collected first and applied in one pass near the end. An id may be
        // entered more than once, and the later entry wins, as for the MP3 button, so the order of
        // the rules matters.
        std::vector<std::pair<int32_t, bool>> on;
        auto en = [&on](int32_t id, bool e) { on.emplace_back(id, e); };
        const bool vip = pi_->pi_Kind == kProjektVip;
        const bool surroundProject = vip && IsSurroundProject(pi_);
        // Freeze and glue work on selected objects, so they need a VIP and make no sense while a
        // whole linked file is written back. A stored choice of either then falls back to the
        // marked range.
        const bool freeze = vip && !form_.bf_WriteBack;
        en(kBdRangeFreeze, freeze);
        en(kBdRangeGlue, freeze);
        if (!freeze && c_.bc_Range >= kRangeFreeze) c_.bc_Range = kRangeMarked;
        en(kBdRangeLastObject, vip);
        if (!vip && c_.bc_Range == kRangeToLastObject) c_.bc_Range = kRangeComplete;
        // Must be computed after the two corrections of bc_Range above. With freeze or glue,
        // target, track selection, track files and surround do not apply and are switched off.
        const bool objects = c_.bc_Range >= kRangeFreeze;
        bool generate = vip && !objects, onlySelected = vip && !objects, multi = vip && !objects;
        bool active = surroundProject && !objects, mp3 = true, stereo = true, bitsOn = true, float32 = true;
        bool formatSettings = false;
        // Cleared before the surround rules below are looked at, so a flag stored by another
        // project cannot force its format here.
        if (objects || !surroundProject) c_.bc_SurroundMode = false;
        if (!vip) c_.bc_Generate = kGenerateWave;
        // Surround writes several stereo or mono wave files. It therefore forces the wave format
        // and the stereo setting and rules out track files and float depths.
        if (c_.bc_SurroundMode) {
            float32 = false;
            mp3 = multi = false;
            c_.bc_MultiTrack = false;
            c_.bc_Format = kFormatWave;
            // Surround results cannot go into the current VIP as objects, so both of those targets
            // become a new VIP, whose default is to leave the effects in.
            if (c_.bc_Generate == kGenerateObject || c_.bc_Generate == kGenerateReplace) {
                c_.bc_Generate = kGenerateVip;
                c_.bc_ExcludeMaster = c_.bc_ExcludeTrack = false;
            }
            const bool encoder = !EncoderPath().empty();
            if (!encoder) c_.bc_Ac3Encoder = false;
            en(kBdAc3, encoder);
            en(kBdSurroundGroup, true);
            en(kBdSixMono, true);
            en(kBdAc3Path, true);
            // The encoder is tied to the six mono files, so while it is ticked the three stereo
            // files cannot be chosen and the choice is put back to mono.
            en(kBdThreeStereo, !c_.bc_Ac3Encoder);
            if (c_.bc_Ac3Encoder) c_.bc_SurroundTracks = 0;
            stereo = false;
            c_.bc_Stereo = kBounceStereo;
        } else {
            for (int32_t id : {kBdSurroundGroup, kBdSixMono, kBdThreeStereo, kBdAc3, kBdAc3Path}) en(id, false);
        }
        // A VIP is rendered at up to 16 bit unless the float engine runs; other project kinds keep
        // the wide depths.
        if (vip && !FloatEngine()) float32 = false;
        // Generate 2 replaces objects through the CD mastering's range bounce, not built here.
        en(kBdGenReplace, false);
        // Comes after the surround rule, so replace becomes a new VIP with surround and a new
        // object without it.
        if (c_.bc_Generate == kGenerateReplace) c_.bc_Generate = kGenerateObject;
        en(kBdExcludeTrack, c_.bc_Generate == kGenerateObject || c_.bc_Generate == kGenerateReplace);
        en(kBdExcludeMaster, vip && !objects);
        // MP3 fixes channels and depth, AIFF only the depth. Switching bitsOn off leads to 16 bit
        // further down, which matches the 16 bit stream RunBouncePath announces to the exporter.
        switch (c_.bc_Format) {
        case kFormatMp3:
            float32 = false;
            stereo = false;
            c_.bc_Stereo = kBounceStereo;
            bitsOn = false;
            break;
        case kFormatAiff: bitsOn = false; break;
        default: break;
        }
        bool rate = true, formats = true;
        // Placed after the other rules so that it overrides what they allowed.
        if (form_.bf_WriteBack) {
            // The linked file keeps its own format: only the range and the effects are chosen.
            float32 = mp3 = formatSettings = multi = generate = bitsOn = stereo = rate = formats = false;
            c_.bc_Format = kFormatWave;
            c_.bc_Generate = kGenerateWave;
            c_.bc_Stereo = kBounceStereo;
        }
        if (!mp3 && c_.bc_Format == kFormatMp3) c_.bc_Format = kFormatWave;
        // The wide depths, 24 and 32, need both a free depth and float support. With a free depth
        // but no float support, 8 and 16 stay while 24 and 32 become 16. With AIFF the depth is
        // not free, so even 8 becomes 16.
        const bool wide = bitsOn && float32;
        if (!bitsOn && c_.bc_Bits != 16) c_.bc_Bits = 16;
        if (!float32 && c_.bc_Bits == 32) c_.bc_Bits = 16;
        if (!wide && c_.bc_Bits == 24) c_.bc_Bits = 16;
        // The replace button is left out here, since entering it again would undo the state given
        // to it above.
        for (int32_t id : kGenerateIds)
            if (id != kBdGenReplace) en(id, generate);
        en(kBdOnlySelected, onlySelected);
        en(kBdMultiTrack, multi);
        en(kBdSurroundActive, active);
        en(kBdMp3, mp3);
        for (int32_t id : kStereoIds) en(id, stereo);
        en(kBdBits8, bitsOn);
        en(kBdBits16, bitsOn);
        en(kBdBits24, wide);
        en(kBdBits32, wide);
        en(kBdSaveFloat, wide);
        en(kBdFormatSettings, formatSettings);
        en(kBdDither, false);
        en(kBdRate, rate);
        for (int32_t id : kSaveFormatIds) en(id, formats && (id != kBdMp3 || mp3));
        // Applied only now, when every correction is done, so no control is switched on and off
        // again on the way.
        for (const auto& [id, e] : on) ui::EnableWindow(GetDlgItem(id), e);

        // The checks are drawn from c_ rather than left as clicked. A forced choice thus shows at
        // once, and a button whose choice was refused springs back.
        for (int i = 0; i < 5; ++i) CheckDlgButton(kRangeIds[i], c_.bc_Range == i ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 4; ++i) CheckDlgButton(kGenerateIds[i], c_.bc_Generate == i ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 4; ++i) CheckDlgButton(kStereoIds[i], c_.bc_Stereo == i ? BST_CHECKED : BST_UNCHECKED);
        for (int i = 0; i < 4; ++i)
            CheckDlgButton(kBitIds[i], c_.bc_Bits == kBitValues[i] ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kBdSaveFloat, c_.bc_Bits == 32 ? BST_CHECKED : BST_UNCHECKED);
        const FormatGroup group = GroupOf(form_.bf_SaveInNewFormat);
        for (int i = 0; i < group.count; ++i)
            CheckDlgButton(group.ids[i], c_.bc_Format == group.formats[i] ? BST_CHECKED : BST_UNCHECKED);
        auto check = [this](int32_t id, bool v) { CheckDlgButton(id, v ? BST_CHECKED : BST_UNCHECKED); };
        check(kBdCalcDb, c_.bc_CalcDb);
        check(kBdExcludeMaster, c_.bc_ExcludeMaster);
        check(kBdExcludeTrack, c_.bc_ExcludeTrack);
        check(kBdOnlySelected, c_.bc_OnlySelectedTracks);
        check(kBdMultiTrack, c_.bc_MultiTrack);
        check(kBdSurroundActive, c_.bc_SurroundMode);
        check(kBdAc3, c_.bc_Ac3Encoder);
        check(kBdSixMono, c_.bc_SurroundTracks == 0);
        check(kBdThreeStereo, c_.bc_SurroundTracks == 1);
        // Asks the window itself, so it has to follow the loop that enables the controls. With the
        // field disabled the text is blank, while bc_Rate keeps its value.
        const bool rateOn = ui::IsWindowEnabled(GetDlgItem(kBdRate));
        SetDlgItemText(kBdRate, rateOn ? std::to_string(c_.bc_Rate).c_str() : "");
        UpdateFormatText();
        updating_ = false;
    }

    void UpdateFormatText() {
        const char* const names[4] = {"uncompressed", "MP3", "AIFF", "uncompressed"};
        // The clamp keeps the index inside the table; a value outside it takes the nearer end, and
        // both ends read "uncompressed".
        SetDlgItemText(kBdFormatText, names[std::clamp(c_.bc_Format, 0, 3)]);
    }

    // Collapsed to control 614 or expanded to 615.
    void Expand(bool expanded) {
        // Resizes the window so that it ends just below one of the two marks. With the window top
        // at 100, the mark's bottom at 500 and a frame of 30, the height is 400 + 15 + 2 = 417;
        // width and position stay.
        RECT inner{}, outer{}, mark{};
        ui::GetClientRect(Handle(), &inner);
        ui::GetWindowRect(Handle(), &outer);
        ui::GetWindowRect(GetDlgItem(expanded ? kBdExpanded : kBdCollapsed), &mark);
        const int frame = (outer.bottom - outer.top) - (inner.bottom - inner.top);
        const int height = (mark.bottom - outer.top) + frame / 2 + 2;
        ui::SetWindowPos(Handle(), nullptr, 0, 0, outer.right - outer.left, height,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Hidden as well as cut off, because a control beyond the window's edge could still be
        // reached with the keyboard.
        for (int32_t id : kSurroundIds) ui::ShowWindow(GetDlgItem(id), expanded ? SW_SHOW : SW_HIDE);
        expanded_ = expanded;
    }

    void AskEncoder() {
        char folder[kMaxPath] = "", name[kMaxPath] = "";
        const std::string current = EncoderPath();
        // Splits the current path so the file dialog opens on it: "/opt/enc/ac3" gives the folder
        // "/opt/enc" and the name "ac3". Without a slash both stay empty.
        const size_t slash = current.find_last_of('/');
        if (slash != std::string::npos) {
            std::snprintf(folder, sizeof folder, "%s", current.substr(0, slash).c_str());
            std::snprintf(name, sizeof name, "%s", current.substr(slash + 1).c_str());
        }
        // The filter argument carries a string id in place of a pointer. A result of 1 means a
        // file was chosen, and its path is then in GlobalPathBuffer.
        if (controls::RequestFileNameFilter(kStrEncoderTitle, folder, name,
                                            reinterpret_cast<const char*>(intptr_t(kStrEncoderFilter))) != 1)
            return;
        svc::settings::IniWriteString("Paths", "AC3EncoderPath", GlobalPathBuffer);
        // The encoder box is enabled only when a path is stored, so the form has to be worked out
        // again.
        UpdateBounceControls();
    }

    // Folder and name are joined without a separator, so the preset folder has to come with its
    // closing slash.
    std::string PresetPath(const std::string& name) {
        char path[kMaxPath] = "";
        controls::GetFxPresetFolder(path);
        return std::string(path) + name + ".bou";
    }
    std::string ChosenPreset() { return GetDlgItemText(kBdPresets); }

    void SavePreset() {
        char folder[kMaxPath] = "";
        controls::GetFxPresetFolder(folder);
        // Created before the file dialog opens, so that it has a folder to start in when no preset
        // was saved before.
        plat::CreateFolders(folder);
        char name[kMaxPath] = "Preset.bou";
        if (controls::RequestFileNameFilter(kStrPresetTitle, folder, name,
                                            reinterpret_cast<const char*>(intptr_t(kStrPresetFilter))) != 1)
            return;
        std::string path = GlobalPathBuffer;
        // A dot counts as the start of an extension only after the last slash. "/a.b/mix" becomes
        // "/a.b/mix.bou", and "/a/mix.txt" becomes "/a/mix.bou".
        const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".bou";
        else path = path.substr(0, dot) + ".bou";
        // A negative size means there is no such file.
        if (plat::FileSize(path.c_str()) >= 0) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, LoadResString(kStrExists, "The project\n%s\nalready exists!"), path.c_str());
            if (AskTwoChoices(text, kBounceDialogStrOverwrite, kBounceDialogStrCancel, nullptr, 0) != 1) return;
            std::remove(path.c_str());
            // A preset may have a second file beside it for the format. It is removed with the
            // preset, or old format data would be found next to the new one.
            std::remove(BounceFormatFilePath(path).c_str());
        }
        // The type number is filled in on a copy, so saving a preset does not alter the choices
        // being edited. The numbers are those of ExportKindOf.
        BounceChoices c = c_;
        c.bc_FormatType = c.bc_Format == kFormatMp3 ? 1 : c.bc_Format == kFormatAiff ? 5 : 0;
        if (!WriteBouncePreset(path.c_str(), c)) return;
        // Cuts the name for the list out of the path: in "/p/mix.bou" it starts at 3, and 10 - 3 -
        // 4 leaves the three letters "mix". The 4 is the length of ".bou", which the path is sure
        // to have by now.
        const size_t base = path.find_last_of('/') + 1;
        const std::string shown = path.substr(base, path.size() - base - 4);
        controls::FillPresetComboBox(Handle(), kBdPresets, "bou");
        controls::SelectPreset(Handle(), shown.c_str(), kBdPresets);
    }

    void LoadPreset() {
        const std::string name = [this] {
            // Asks the list rather than the edit field, because during a selection change the
            // field can still show the former text. With nothing selected, the typed name is used.
            const LRESULT sel = ui::SendDlgItemMessage(Handle(), kBdPresets, CB_GETCURSEL, 0, 0);
            char text[kMaxPath] = "";
            if (sel >= 0) ui::SendDlgItemMessage(Handle(), kBdPresets, CB_GETLBTEXT, WPARAM(sel), LPARAM(text));
            return sel >= 0 ? std::string(text) : ChosenPreset();
        }();
        if (name.empty()) return;
        // Reads straight into c_, and the refresh at the end then corrects whatever this project
        // does not allow.
        const int32_t r = ReadBouncePreset(PresetPath(name).c_str(), IsSurroundProject(pi_), &c_);
        if (r == kPresetWrongFormat) ShowMessage("Wrong File Format...", kMbOk);
        // A preset that switches surround on opens that part of the window, so that the active
        // settings can be seen.
        if (r == kPresetRead && c_.bc_SurroundMode && !expanded_) Expand(true);
        UpdateBounceControls();
    }

    void DeletePreset() {
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        if (AskTwoChoices(LoadResString(kStrDeletePreset, "The preset will be deleted! Are you sure?"), kStrOk,
                          kBounceDialogStrCancel, nullptr, 0) != 1)
            return;
        const std::string path = PresetPath(name);
        std::remove(path.c_str());
        // The format file goes with the preset, as when one is overwritten in SavePreset.
        std::remove(BounceFormatFilePath(path).c_str());
        // The list is emptied before it is filled again, and the text is cleared last, so the
        // deleted name is not offered any more.
        ui::SendDlgItemMessage(Handle(), kBdPresets, CB_RESETCONTENT, 0, 0);
        controls::FillPresetComboBox(Handle(), kBdPresets, "bou");
        SetDlgItemText(kBdPresets, "");
    }

    ProjektInfo* pi_;
    // The working copy. The controls are redrawn from it, and it reaches the caller through out_
    // on OK.
    BounceChoices c_;
    BounceChoices* out_;
    int32_t* add_;
    BounceForm form_;
    // updating_ is true while UpdateBounceControls writes to the controls. expanded_ remembers the
    // shown size, so loading a preset does not resize an open window.
    bool updating_ = false, expanded_ = false;
};

// The file the mixdown goes to: asked until it names no open project and the user lets an
// existing file go. Empty when cancelled.
std::string AskBounceName(ProjektInfo* pi, const char* ext, int32_t format) {
    char folder[kMaxPath], name[kMaxPath];
    std::snprintf(folder, sizeof folder, "%s", pi->pi_Folder);
    // The proposal is the project's name with its extension exchanged: "Song.vip" and ".wav" give
    // "Song.wav". The track files pass an empty extension and get "Song", to which a number is
    // added later.
    const std::string base = pi->pi_Name;
    const size_t dot = base.find_last_of('.');
    std::snprintf(name, sizeof name, "%s%s", (dot == std::string::npos ? base : base.substr(0, dot)).c_str(), ext);
    for (;;) {
        // MP3 and AIFF bring their filter as text, while wave passes a string id in the pointer,
        // as in the encoder dialog.
        const char* filter = format == kFormatMp3    ? "MP3 files (*.mp3)|*.mp3|All Files (*.*)|*.*||"
                             : format == kFormatAiff ? "AIFF files (*.aif)|*.aif;*.aiff|All Files (*.*)|*.*||"
                                                     : reinterpret_cast<const char*>(intptr_t(kStrWaveFilter));
        if (controls::RequestFileNameFilter(kStrChooseName, folder, name, filter) != 1) return {};
        std::string path = GlobalPathBuffer;
        const size_t d = path.find_last_of('.'), s = path.find_last_of('/');
        // The extension is added only to a name that has none after the last slash; one that the
        // user typed is kept.
        if (d == std::string::npos || (s != std::string::npos && d < s)) path += ext;
        const std::string f = path.substr(0, path.find_last_of('/') + 1), n = path.substr(path.find_last_of('/') + 1);
        // Checked before the overwrite question, because a file open as a project must not be
        // replaced under it. The loop then asks for another name.
        if (FindProject(n.c_str(), 3, 0, f.c_str())) {
            const std::string text = path + "\n" +
                                     LoadResString(21235, "A project with this name is already open.\nCannot open "
                                                          "HD-project twice");
            ShowMessage(text.c_str(), kMbOk);
            continue;
        }
        if (plat::FileSize(path.c_str()) >= 0 && !(FactorsWord("Flags2") & kFlags2NoOverwriteQuestion)) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, LoadResString(kStrExists, "The project\n%s\nalready exists!"), path.c_str());
            int32_t ask = 1;
            const int32_t answer = AskTwoChoices(text, kBounceDialogStrOverwrite, kBounceDialogStrCancel, &ask, kTwoChoicesDontAsk);
            // The wish not to be asked again is stored before the answer is looked at, so it holds
            // even when the user declines this file.
            if (ask == 0) SetFactorsBit("Flags2", kFlags2NoOverwriteQuestion, true);
            if (answer != 1) continue;
        }
        // Reached after consent or with the question switched off. The old project files are
        // removed before the mixdown writes to the path.
        if (plat::FileSize(path.c_str()) >= 0) DeleteProjectFiles(path.c_str());
        return path;
    }
}

// 0 means that no exporter is needed and the mixdown writes the wave file itself; RAM projects
// also start that way.
int32_t ExportKindOf(int32_t format) { return format == kFormatMp3 ? 1 : format == kFormatAiff ? 5 : 0; }
const char* ExtensionOf(int32_t format) { return format == kFormatMp3 ? ".mp3" : format == kFormatAiff ? ".aif" : ".wav"; }

// One mixdown with the dialog's choices; MP3 and AIFF through their exporter.
// A range of a linked file is written back whole: an empty range becomes the file's span, a
// shorter one the file's length from its start (ending at the project's end at the latest).
void AdaptWriteBackRange(ProjektInfo* pi, const LinkedWave& link) {
    MarkedRange& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        r.ri_Left = link.lw_Start;
        r.ri_Right = link.lw_Start + link.lw_Length;
        return;
    }
    // The range may have been marked from right to left, so the ends are sorted before they are
    // measured. A range at least as long as the file is left alone.
    const int32_t left = std::min(r.ri_Left, r.ri_Right), right = std::max(r.ri_Left, r.ri_Right);
    if (right - left >= link.lw_Length) return;
    char text[kMaxPath + 160];
    std::snprintf(text, sizeof text,
                  "Length of selected range is different from length of wave file:\n%s\n\nThe range will be adapted "
                  "now to write the data back completely !",
                  link.lw_Path.c_str());
    ShowMessage(text, kMbOk);
    // The start is kept if the file's length fits behind it: 200 to 500 with a file length of 1000
    // becomes 200 to 1200 in a project of 5000.
    if (left + link.lw_Length <= pi->pi_Length) {
        r.ri_Left = left;
        r.ri_Right = left + link.lw_Length;
    } else {
        // Too little of the project is left to the right, so the range grows to the left from its
        // right end, at most down to 0. In a project of 5000, 4500 to 4800 becomes 3800 to 4800.
        r.ri_Right = right;
        r.ri_Left = std::max(0, right - link.lw_Length);
    }
}

// A shown result: its own window while wave files open plainly (a compressed one in a view),
// else in a virtual view.
void ShowBounceResult(ProjektInfo* result) {
    const bool compressed = (result->pi_Format & (kSfSourceMp3 | kSfSourceOgg | kSfSourceOther)) != 0;
    if (svc::workspaces::IsVIPWorkspaceActive() && !compressed)
        svc::windows::ShowProjektWindow(result, 1);
    else
        svc::windows::CreateVIPForWaveProjekt(result);
}

ProjektInfo* RunBouncePath(ProjektInfo* pi, const BounceChoices& c, const std::string& path, int32_t generate,
                           bool undo = true) {
    // The sink is built on the raw exporter pointer. Declared in this order, the sink is destroyed
    // first on every way out, and the exporter outlives it.
    std::unique_ptr<VideoExport2> exporter;
    std::unique_ptr<MixdownSink> sink;
    const int32_t kind = ExportKindOf(c.bc_Format);
    if (kind) {
        exporter.reset(CreateExporter(kind));
        if (!exporter) {
            ShowMessage("This Audio Format cannot be used. Please install the correct Runtime Modules for this codec.",
                        kMbOk);
            return nullptr;
        }
        ReaderWaveFormat f{};
        // Describes plain 16 bit PCM. For stereo at 44100 the block is 4 bytes and the average
        // 176400 bytes a second. Each of the single-channel modes counts as one channel.
        f.wf_Tag = 1;
        f.wf_Channels = uint16_t(c.bc_Stereo == kBounceStereo ? 2 : 1);
        f.wf_Rate = uint32_t(c.bc_Rate > 0 ? c.bc_Rate : pi->pi_Rate);
        f.wf_Bits = 16;
        f.wf_BlockAlign = uint16_t(f.wf_Channels * 2);
        f.wf_AvgBytes = f.wf_Rate * f.wf_BlockAlign;
        exporter->SetStreamInfo(&f, 0);
        sink.reset(NewExporterSink(exporter.get(), kind, pi, kind == 5));
    }
    ProjectBounce b;
    BounceParams& p = b.pb_Bounce;
    p.bp_Project = pi;
    p.bp_Path = path;
    p.bp_ChannelMode = c.bc_Stereo;
    p.bp_Bits = c.bc_Bits;
    // 0 means no conversion, so a target is passed only when the chosen rate differs from the
    // project's.
    p.bp_TargetRate = c.bc_Rate != pi->pi_Rate ? c.bc_Rate : 0;
    p.bp_MeasurePeak = c.bc_CalcDb;
    // Only "to last object" asks for the whole project. "Complete project" arrives here as a
    // marked range, which RunBounceDialog has set to 0 up to the length.
    p.bp_RangeKind = c.bc_Range == kRangeToLastObject ? kBounceWhole : kBounceMarked;
    if (c.bc_SurroundMode && pi->pi_Kind == kProjektVip && IsSurroundProject(pi)) {
        p.bp_SurroundFiles = c.bc_SurroundTracks == 1 ? 3 : 6;
        p.bp_CallAc3Encoder = c.bc_Ac3Encoder;
    }
    p.bp_Sink = sink.get();
    b.pb_Generate = generate;
    b.pb_ShowWave = ShowBounceResult;
    // The track files pass false here, since their new objects get one common undo step at the
    // end.
    b.pb_Undo = undo;
    // A RAM project is made of the wave result, which is not shown meanwhile.
    const bool ram = c.bc_Format == kFormatRam && !kind;
    if (ram) b.pb_Show = false;
    ProjektInfo* r = BounceToProject(b);
    // Ends the sink while its exporter still exists and before the result is used further.
    sink.reset();
    // Should the conversion give no project, the wave result, which was kept hidden, is shown and
    // returned instead, so the finished mixdown is not lost from view.
    if (ram && r && r->pi_Kind == kProjektWave) {
        if (ProjektInfo* made = BounceResultToRamProject(r, generate == kGenerateWave)) return made;
        ShowBounceResult(r);
    }
    return r;
}

}  // namespace

// Can be called before each run: templates and texts that are already there are kept.
void RegisterBounceDialogs() {
    if (!ui::FindDialogTemplate(kBounceDialogId)) RegisterBounceTemplate();
    if (!ui::FindDialogTemplate(kSaveFormatDialogId)) RegisterSaveFormatTemplate();
    RegisterIfMissing(kStrEncoderTitle, "External Encoder...");
    RegisterIfMissing(kStrPresetFilter, "*.bou|*.bou||");
    RegisterIfMissing(kStrEncoderFilter, "Executables  (*.exe)|*.exe|All Files (*.*)|*.*||");
}

// Runs the dialog and then the chosen work, and returns the new project to the caller. Null comes
// back on Cancel and on failure, but also after a freeze or glue, which leaves no project to
// return.
ProjektInfo* RunBounceDialog(ProjektInfo* pi, int32_t saveInNewFormat) {
    if (!pi) return nullptr;
    BounceForm form;
    form.bf_SaveInNewFormat = saveInNewFormat != 0;
    // The form's work on a selected object's source inside a plain VIP is no command's.
    if (form.bf_SaveInNewFormat && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView)) return nullptr;
    // Playback ends before the range or the effect globals, which it might be using, are touched.
    StopPlay(1);
    RegisterBounceDialogs();
    // Write-back belongs to the track form alone; the save form leaves the linked file aside.
    const LinkedWave* link = form.bf_SaveInNewFormat ? nullptr : FindLinkedWave(pi);
    form.bf_WriteBack = link != nullptr;
    if (link) {
        // Done before the dialog opens and before the range is saved further down, so the adapted
        // range is what the user sees and what remains afterwards.
        AdaptWriteBackRange(pi, *link);
        form.bf_Title = " - " + link->lw_Path.substr(link->lw_Path.find_last_of('/') + 1);
    }
    BounceChoices c;
    ChoicesFromFlags(ReadWords(), &c);
    // The format comes from the index kept for this program run and replaces whatever the flag
    // words gave.
    c.bc_Format = FormatAt(form.bf_SaveInNewFormat, g_formatIndex);
    const bool empty = RangeEmpty(pi);
    // A marked range takes precedence over the stored choice. Without one, a stored "marked range"
    // would have nothing to render and becomes "to last object".
    if (!empty) c.bc_Range = kRangeMarked;
    else if (c.bc_Range == kRangeMarked) c.bc_Range = kRangeToLastObject;
    if (!(pi->pi_Kind == kProjektVip && IsSurroundProject(pi))) c.bc_SurroundMode = false;
    c.bc_Rate = pi->pi_Rate;
    if (form.bf_SaveInNewFormat) {
        // The save form starts from the complete project and a wave file with all effects and
        // tracks, whatever the last bounce had stored.
        if (c.bc_Range == kRangeToLastObject) c.bc_Range = kRangeComplete;
        c.bc_Generate = kGenerateWave;
        c.bc_ExcludeMaster = c.bc_ExcludeTrack = c.bc_OnlySelectedTracks = false;
        c.bc_MultiTrack = c.bc_SurroundMode = false;
        form.bf_Title = " \"" + std::string(pi->pi_Name) + "\"";
    }
    int32_t addSamples = svc::settings::IniGetInt("TrackBouncing", "ObjectAddSamples", 0);
    {
        // The block ends the dialog object before any rendering starts. On Cancel the function
        // leaves here, and neither flags nor format index are stored.
        CBouncing dlg(pi, &c, &addSamples, form);
        if (dlg.DoModal() != IDOK) return nullptr;
    }
    if (!form.bf_SaveInNewFormat)
        svc::settings::IniWriteString("TrackBouncing", "ObjectAddSamples", std::to_string(addSamples).c_str());
    // The words are read again, so anything changed in them while the dialog was open is kept as
    // the base for the new choices.
    BounceFlagWords w = ReadWords();
    ChoicesToFlags(c, &w);
    WriteWords(w);
    g_formatIndex = IndexOfFormat(form.bf_SaveInNewFormat, c.bc_Format);
    // The marked range can be chosen in the form even when nothing is marked. The choices are
    // stored by then, so the next opening remembers them.
    if (c.bc_Range == kRangeMarked && RangeEmpty(pi)) {
        ShowMessageId(kStrNoRange, kMbOk);
        return nullptr;
    }

    // "Complete project" renders 0 to the length as a marked range.
    const MarkedRange saved = pi->pi_RangeInfo;
    if (c.bc_Range == kRangeComplete) {
        pi->pi_RangeInfo.ri_Left = 0;
        pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    }
    ProjektInfo* result = nullptr;
    // Both globals are saved for the restore at the end. From here on no branch may return early,
    // or exclusion and range would stay changed for later playback and renders.
    const int32_t exclude = ExcludeMasterEffects, excludeMix = ExcludeMaster;
    ExcludeMasterEffects = ExcludeMaster = c.bc_ExcludeMaster && pi->pi_Kind == kProjektVip ? 1 : 0;
    if (form.bf_WriteBack) {
        result = WriteBackLinkedWave(pi);
        if (!result) ShowMessage("The changes could not be written back to the file.", kMbOk);
    } else if (c.bc_Range >= kRangeFreeze) {
        // Freeze and glue write a wave file whatever format was chosen, and they leave result
        // null.
        const std::string path = AskBounceName(pi, ".wav", kFormatWave);
        if (!path.empty() &&
            FreezeSelectionWithChoices(pi, path.c_str(), c.bc_Range == kRangeGlue, c, addSamples) != 1)
            ShowMessageId(kStrNoObjects, kMbOk);
    } else if (c.bc_MultiTrack && pi->pi_Kind == kProjektVip) {
        const std::string base = AskBounceName(pi, "", c.bc_Format);
        if (!base.empty()) {
            int32_t first = 0, last = TrackCount(pi) - 1;
            if (c.bc_OnlySelectedTracks) {
                // The marked tracks count only together with a real range. Otherwise the bounce
                // takes the one active track, or the first if there is none.
                first = pi->pi_RangeInfo.ri_StartChannel;
                last = pi->pi_RangeInfo.ri_EndChannel;
                if (RangeEmpty(pi) || first < 0 || last < 0) first = last = std::max(svc::view::GetEditTrack(pi), 0);
            }
            ProjektInfo* vip = nullptr;
            if (c.bc_Generate == kGenerateVip) {
                const std::string folder = base.substr(0, base.find_last_of('/') + 1);
                // The new VIP gets as many tracks as the source, so each rendered file can be
                // inserted at 0 on the track with its old index.
                vip = MakeBounceVip(pi, folder + "NEW.VIP", TrackCount(pi), pi->pi_Length);
            }
            // Chosen before the first render: new objects must not make more tracks to bounce.
            std::vector<int32_t> tracks;
            int32_t index = 0;
            for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n), ++index)
                if (index >= first && index <= last && FromNode<SampleInfo>(n)->si_Objects > 0) tracks.push_back(index);
            int32_t number = 0;
            for (const int32_t index : tracks) {
                char path[kMaxPath];
                // The number counts the files, not the tracks: with objects on the first and third
                // track only, the base "Song" gives "Song01.wav" and "Song02.wav".
                std::snprintf(path, sizeof path, "%s%02d%s", base.c_str(), int(++number), ExtensionOf(c.bc_Format));
                MarkTracksForBounce(pi, index, index);
                // For a new VIP each track is first rendered as a wave project and then inserted
                // below. Passing the VIP choice on would make one VIP for each track.
                const int32_t generate = c.bc_Generate == kGenerateObject ? kGenerateObject : kGenerateWave;
                ProjektInfo* r = RunBouncePath(pi, c, path, generate, false);
                // A failed or stopped track ends the series. The files made before it stay, and
                // result still holds what was reached.
                if (!r) break;
                if (vip) InsertProjectWhole(vip, r, 0, index, false);
                // The caller gets the new VIP if there is one, else the project of the last track
                // rendered.
                result = vip ? vip : r;
            }
            // All the tracks' new objects are one step.
            if (result && c.bc_Generate == kGenerateObject) CreateUndoProjektNamed(pi, "Bouncing", 0, 0);
        }
    } else {
        if (c.bc_OnlySelectedTracks && pi->pi_Kind == kProjektVip) MarkTracksForBounce(pi, -1, -1);
        const std::string path = AskBounceName(pi, ExtensionOf(c.bc_Format), c.bc_Format);
        // A cancelled name leaves result null, and the restore below still runs.
        if (!path.empty()) result = RunBouncePath(pi, c, path, c.bc_Generate);
    }
    // Every branch above meets here: exclusions, bounce marks and range are put back whether or
    // not the work succeeded.
    ExcludeMasterEffects = exclude;
    ExcludeMaster = excludeMix;
    ClearBounceMarks(pi);
    pi->pi_RangeInfo = saved;
    return result;
}

// Returns 0 when the project has no linked file, so the caller can save in another way. 1 means
// the request was dealt with, even if the user declined or cancelled.
int32_t WriteBackToLinkedFile(ProjektInfo* pi, int32_t) {
    const LinkedWave* link = pi ? FindLinkedWave(pi) : nullptr;
    if (!link) return 0;
    constexpr uint32_t kFlags5NoWriteBackQuestion = 0x40000000;
    if (!(FactorsWord("Flags5") & kFlags5NoWriteBackQuestion)) {
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, LoadResString(396, "Write changes back to file:\n%s ? "), link->lw_Path.c_str());
        int32_t ask = 1;
        const int32_t answer = AskTwoChoices(text, 575, kStrCancelWriteBack, &ask, kTwoChoicesDontAsk);
        // Stored even if the answer was no. Later calls then skip the question and go straight to
        // the dialog.
        if (ask == 0) SetFactorsBit("Flags5", kFlags5NoWriteBackQuestion, true);
        if (answer != 1) return 1;
    }
    // The track form looks up the linked file again and so opens in its write-back state.
    RunBounceDialog(pi, 0);
    return 1;
}

bool BounceDialogCommand(UINT id, int code, void* extra) {
    // False passes other commands on to the next handler.
    if (id != kCmdTrackBouncing) return false;
    ProjektInfo* pi = ActiveProject();
    // The bounce needs a real VIP in front, not the view made around a wave project, and must not
    // run during a recording.
    const bool usable = pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) && !RecordingRunning;
    if (code == ui::kCommandUpdate) {
        if (auto* cmd = static_cast<ui::CmdUI*>(extra)) cmd->Enable(usable);
        return true;
    }
    // 0 comes from a menu or button and 1 from a keyboard shortcut; other notifications are not
    // taken.
    if (code != 0 && code != 1) return false;
    // The command counts as handled although nothing runs, since a shortcut can arrive while the
    // menu item is disabled.
    if (!usable) return true;
    // The bounce renders alone: monitoring is closed meanwhile and opened again at the rate.
    const bool monitoring = svc::recordui::IsInputMonitoringOn() != 0;
    if (monitoring) svc::recordui::CloseInputMonitoring(pi);
    RunBounceDialog(pi, 0);
    // Also reached after Cancel, so monitoring that was on comes back in either case.
    if (monitoring && pi->pi_Kind == kProjektVip) svc::recordui::OpenInputMonitoring(pi, pi->pi_Rate);
    return true;
}
