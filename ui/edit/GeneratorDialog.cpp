// "Waveform Generator": the signal, level, format and length of a new wave project, which is
// generated at once and, from a virtual project, placed there as an object.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/FileDialogs.h"
#include "controls/units/TimeUnits.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/Overview.h"
#include "core/InsertProjekt.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "core/services/SettingsService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Generator.h"
#include "edit/Timecode.h"
#include "midi/Smpte.h"
#include "platform/base/File.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/GeneratorDialogs.h"
#include "ui/edit/ProcessDialogs.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Two modal dialogs collect settings on a private copy, and the copy goes into the stored settings
// only after OK. Each dialog keeps its state in s_: a handler changes s_, then Sync writes the
// whole of it back into the controls, with syncing_ holding off the notifications this causes.
// After OK the command asks for a target path, has an empty wave project made, fills it with
// samples under a cancel flag, and deletes it again if the filling is stopped. Placing the result
// in a virtual project comes last, when the new project is complete. Length is held in samples
// throughout, and the other two units are worked out from the sample rate.
constexpr int32_t kWaveButtons[6] = {kGnRectangle, kGnTriangle, kGnSine, kGnSawUp, kGnSawDown, kGnNoise};
// Both dialogs use this table: kRateButtons and kTcRateButtons follow its order, so a new rate has
// to be added to all three at the same position.
constexpr int32_t kRates[3] = {44100, 48000, 96000};
constexpr int32_t kRateButtons[3] = {kGn44k, kGn48k, kGn96k};

// The length group (samples, milliseconds, SMPTE) at y and the OK/Cancel/Help column that both
// generators share.
void AddLengthAndButtons(ui::DialogTemplate& t, int y, int32_t samples, int32_t ms, int32_t smpte) {
    // The lambda appends to the caller's template, so the items added here follow those already in
    // it and come later in the tab order.
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int yy, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, yy, cx, cy, style));
    };
    // The group hangs on y, while the button column below has fixed positions. With y = 116 the
    // edits stand at 140 and the frame ends at 164, inside the generator's height of 190; with y =
    // 144 it ends at 192 of 200.
    add(ControlKind::kGroupBox, kStaticId, "Length", 5, y, 220, 48, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Samples:", 12, y + 12, 40, 9);
    add(ControlKind::kEdit, samples, "", 12, y + 24, 64, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Millisec.:", 82, y + 12, 40, 9);
    add(ControlKind::kEdit, ms, "", 82, y + 24, 64, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "SMPTE:", 152, y + 12, 40, 9);
    add(ControlKind::kEdit, smpte, "", 152, y + 24, 64, 12, WS_GROUP);
    add(ControlKind::kDefButton, IDOK, "&OK", 232, 6, 52, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 232, 24, 52, 14);
    add(ControlKind::kButton, kHelpButtonId, "&Help...", 232, 42, 52, 14, WS_DISABLED);
}

void RegisterGenerator() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kGeneratorDialogId, "Waveform Generator", 290, 190);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Waveform", 5, 5, 100, 90, WS_GROUP);
    const char* names[6] = {"&Rectangle", "&Triangle", "S&ine", "Saw (up)", "Saw (down)", "White &Noise"};
    // The first button alone carries WS_GROUP, which makes the six one radio group that ends at
    // the next item with that style. The names must keep the order of kWaveButtons, because the
    // index is stored as the waveform number.
    for (int32_t i = 0; i < 6; ++i)
        add(ControlKind::kRadioButton, kWaveButtons[i], names[i], 12, 16 + 12 * i, 88, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kStatic, kStaticId, "Frequency (Hz):", 112, 8, 60, 9, WS_GROUP);
    add(ControlKind::kEdit, kGnFrequency, "", 175, 6, 50, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Level (dB):", 112, 24, 60, 9, WS_GROUP);
    add(ControlKind::kEdit, kGnLevel, "", 175, 22, 50, 12, WS_GROUP);
    // Mono/Stereo, RAM/HD, the bit depth and the rate are four separate choices, so the first
    // button of each carries WS_GROUP. Without it the arrow keys would run from one choice into
    // the next.
    add(ControlKind::kRadioButton, kGnMono, "&Mono", 112, 42, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kGnStereo, "&Stereo", 155, 42, 40, 10);
    add(ControlKind::kRadioButton, kGnRam, "R&AM", 112, 56, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kGnHd, "H&D", 155, 56, 40, 10);
    add(ControlKind::kRadioButton, kGn16, "&16 Bit", 112, 70, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kGnFloat, "&32 Bit Float", 155, 70, 60, 10);
    add(ControlKind::kRadioButton, kGn44k, "4&4.1 kHz", 112, 84, 45, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kGn48k, "4&8 kHz", 160, 84, 40, 10);
    add(ControlKind::kRadioButton, kGn96k, "9&6 kHz", 203, 84, 40, 10);
    add(ControlKind::kCheckBox, kGnUseProperties, "Use Properties from active Wave Project ", 5, 102, 200, 10, WS_GROUP);
    AddLengthAndButtons(t, 116, kGnSamples, kGnMs, kGnSmpte);
    ui::RegisterDialogTemplate(t);
}

// Null, a project of another kind and a wave project without tracks all give false. Callers rely
// on this before they use the result of FirstTrack.
bool IsWaveSource(ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektWave && FirstTrack(pi); }

class GeneratorDialog : public ui::Dialog {
public:
    // s_ is a copy of the stored settings, so Cancel needs no undoing. NewGeneratorProject writes
    // the copy back after OK.
    GeneratorDialog(ProjektInfo* source) : ui::Dialog(kGeneratorDialogId), source_(source), s_(Generator()) {}
    ProjektInfo* source_;  // the active wave project, or null
    GeneratorSettings s_;

    bool OnInitDialog() override {
        Sync();
        return true;
    }

    // Typing in frequency or level updates s_ without Sync, since rewriting the text at each key
    // would disturb the input. Leaving the field then calls Sync to show the stored value in its
    // normal form. Text that does not parse, such as a lone minus sign, keeps the last good value.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // Sync sets edit texts, which raises EN_CHANGE again. Without the syncing_ test a
        // frequency of 440.27 would be shown as 440.3 and at once read back as 440.3.
        if (code == int(EN_CHANGE) && !syncing_) {
            double x = 0;
            if (i == kGnFrequency && ParseNumber(GetDlgItemText(i), &x)) s_.frequency = x;
            // The value is bounded before the cast because converting a huge or non-finite double
            // to an integer is undefined. The cast cuts towards zero and positive levels become 0:
            // -7.5 is stored as -7, 12 as 0.
            if (i == kGnLevel && ParseNumber(GetDlgItemText(i), &x) && std::isfinite(x))
                s_.level = std::min(0, int32_t(std::clamp(x, -1e6, 1e6)));
            return i == kGnFrequency || i == kGnLevel ? true : ui::Dialog::OnCmdMsg(id, code, extra);
        }
        if (code == int(EN_KILLFOCUS) && (i == kGnFrequency || i == kGnLevel)) {
            if (!syncing_) Sync();
            return true;
        }
        // Length fields are read on leaving and not while typing, because ReadLength rewrites all
        // three of them, including the one being edited.
        if (code == int(EN_KILLFOCUS) && (i == kGnSamples || i == kGnMs || i == kGnSmpte)) {
            if (!syncing_) ReadLength(i);
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        // The loop index is the waveform number. The comma expression stores it, refreshes the
        // controls and returns true in one statement.
        for (int32_t w = 0; w < 6; ++w)
            if (i == kWaveButtons[w]) return s_.waveform = w, Sync(), true;
        for (int32_t r = 0; r < 3; ++r)
            if (i == kRateButtons[r]) return s_.rate = kRates[r], Sync(), true;
        switch (i) {
        case kGnMono: s_.channels = 1; break;
        case kGnStereo: s_.channels = 2; break;
        case kGnRam: s_.storage = 1; break;
        case kGnHd: s_.storage = 2; break;
        case kGn16: s_.resolution = 16; break;
        // 24 is the stored mark for 32-bit float. NewGeneratorProject turns it into 32 bits, so it
        // must not be passed on as a bit depth.
        case kGnFloat: s_.resolution = 24; break;
        case kGnUseProperties: s_.useProperties = IsDlgButtonChecked(i) == BST_CHECKED ? 1 : 0; break;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        // One refresh serves all the cases above, since a choice can change more than its own
        // button: the properties box greys the format buttons and may change the rate behind the
        // length texts.
        Sync();
        return true;
    }

    void OnOK() override {
        // Enter triggers OK without moving the focus, so a length just typed has had no
        // EN_KILLFOCUS yet. The field that holds the focus is therefore read here first.
        for (int32_t id : {kGnSamples, kGnMs, kGnSmpte})
            if (ui::GetFocus() == GetDlgItem(id)) ReadLength(id);
        // The text is parsed again instead of taking s_.frequency, because s_ still holds the last
        // good number when the field is unreadable. The test also runs for noise, where the
        // disabled field shows the value Sync put there.
        double f = 0;
        if (!ParseNumber(GetDlgItemText(kGnFrequency), &f) || !std::isfinite(f) || f <= 0) {
            ShowMessage(GetResString(0, "Please enter a frequency above 0 Hz."), kMbOk);
            ui::SetFocus(GetDlgItem(kGnFrequency));
            return;
        }
        double level = 0;
        // A positive level gets here when the field still has the focus: 5 followed by Enter is
        // refused, while 5 followed by Tab has already been turned into 0. Both -144 and 0 are
        // accepted.
        if (!ParseNumber(GetDlgItemText(kGnLevel), &level) || level < -144 || level > 0) {
            ShowMessage(GetResString(0, "Please enter a level between -144 and 0 dB."), kMbOk);
            ui::SetFocus(GetDlgItem(kGnLevel));
            return;
        }
        s_.frequency = f;
        // The fraction is cut towards zero, so -12.7 becomes -12 and -0.5 becomes 0.
        s_.level = int32_t(level);
        // ReadLength can leave 0 for an empty or negative entry, and a project needs at least one
        // sample.
        if (s_.length < 1) s_.length = 1;
        EndDialog(IDOK);
    }

private:
    // True while Sync writes the controls. The edit handlers test it so that texts set by the
    // program are not taken for input.
    bool syncing_ = false;

    // With the properties box ticked the new project gets the source's rate, so milliseconds and
    // SMPTE must be converted at that rate and not at the one of the greyed buttons.
    int32_t LengthRate() const { return s_.useProperties && source_ ? source_->pi_Rate : s_.rate; }

    // The field that was left decides the length and the other two are recomputed from it. The
    // sample count is held between 0 and kMaxGeneratorLength, so a negative entry ends as 0. At
    // 48000 Hz, 500 ms are 24000 samples.
    void ReadLength(int32_t id) {
        const std::string text = GetDlgItemText(id);
        const int32_t rate = LengthRate();
        int64_t n = 0;
        if (id == kGnSamples) n = ParseSampleCount(text.c_str());
        else if (id == kGnMs) n = ParseMsAtRate(rate, text.c_str());
        else n = ParseSyncSmpte(rate, text.c_str(), kTtfLength);
        s_.length = std::clamp(double(n), 0.0, kMaxGeneratorLength);
        Sync();
    }

    // Writes all of s_ to the controls. It also corrects useProperties, so it has to run before
    // the dialog relies on that flag; OnInitDialog calls it for this reason as well.
    void Sync() {
        syncing_ = true;
        for (int32_t w = 0; w < 6; ++w) CheckDlgButton(kWaveButtons[w], s_.waveform == w ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kGnFrequency), s_.waveform != kWaveNoise);
        SetDlgItemText(kGnFrequency, Format("%.1f", s_.frequency).c_str());
        SetDlgItemText(kGnLevel, Format("%d", s_.level).c_str());
        // IsWaveSource comes first so that FirstTrack is not dereferenced when it is null. The low
        // four bits of the format hold the storage kind, and a MIDI track has no wave format to
        // take over.
        const bool canUse = IsWaveSource(source_) && (FirstTrack(source_)->si_Format & 0xF) != kSdkMidi;
        // The flag may be left from an earlier use with a wave project. It must be cleared before
        // the lines below, which derive the tick, the greyed buttons and the rate from it.
        if (!canUse) s_.useProperties = 0;
        ui::EnableWindow(GetDlgItem(kGnUseProperties), canUse);
        CheckDlgButton(kGnUseProperties, s_.useProperties ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kGnMono, s_.channels == 1 ? BST_CHECKED : BST_UNCHECKED);
        // Anything other than 1 shows as stereo, so one button of the pair is checked whatever the
        // stored number is. The storage and resolution pairs below work the same way.
        CheckDlgButton(kGnStereo, s_.channels == 1 ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(kGnRam, s_.storage == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kGnHd, s_.storage == 1 ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(kGn16, s_.resolution == 24 ? BST_UNCHECKED : BST_CHECKED);
        CheckDlgButton(kGnFloat, s_.resolution == 24 ? BST_CHECKED : BST_UNCHECKED);
        for (int32_t r = 0; r < 3; ++r) CheckDlgButton(kRateButtons[r], s_.rate == kRates[r] ? BST_CHECKED : BST_UNCHECKED);
        // The format buttons are greyed but keep their values, so unticking the properties box
        // brings the earlier choice back.
        for (int32_t id : {kGnMono, kGnStereo, kGnRam, kGnHd, kGn16, kGnFloat, kGn44k, kGn48k, kGn96k})
            ui::EnableWindow(GetDlgItem(id), !s_.useProperties);
        // Changing the rate keeps the sample count and alters the times: 48000 samples read 1000
        // ms at 48000 Hz and 500 ms at 96000 Hz.
        const int32_t rate = LengthRate();
        const int64_t length = int64_t(s_.length);
        char text[kTimeTextSize];
        SetDlgItemText(kGnSamples, FormatSampleCount64(text, length));
        SetDlgItemText(kGnMs, FormatSamplesAsMsAtRate(text, rate, length, 0));
        SetDlgItemText(kGnSmpte, FormatSyncSmpte(text, rate, int32_t(length), kTtfLength));
        syncing_ = false;
    }
};

// The folder and name of the new project; false when cancelled.
bool AskTarget(bool ram, ProjektInfo* like, char* folder, char* name, const char* proposal = "GENERATOR") {
    svc::settings::KindFolder(ram ? 32 : 24, folder);
    // A disk project modelled on a source goes to the source's folder instead of the default one.
    // RAM projects keep the default.
    if (like && !ram) std::snprintf(folder, kMaxPath, "%s", like->pi_Folder);
    const char* filter = GetResString(ram ? 21263 : 21265, ram ? "RAM-Wave-Projects (*.rap)|*.rap|All Files (*.*)|*.*||"
                                                              : "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||");
    // The loop repeats when the user declines to overwrite. By then folder holds the directory
    // chosen last, so the next question starts there with the proposal made unique for it.
    for (;;) {
        std::snprintf(name, kMaxPath, "%s", proposal);
        if (!ram) MakeUniqueFileName(nullptr, name, folder, ".WAV");
        // A dialog that cannot be asked counts as cancelled: nothing is written to a stale path.
        if (IsQuiet() || !controls::RequestFileName(311, folder, name, filter, 0, nullptr)) return false;
        char drive[8], dir[kMaxPath], stem[kMaxPath], ext[kMaxPath];
        // The chosen path is taken from the global GlobalPathBuffer, so no call that may write to
        // that buffer can be put between the file dialog and this split.
        SplitPath(GlobalPathBuffer, drive, dir, stem, ext);
        std::snprintf(folder, kMaxPath, "%s", dir);
        if (ram) {
            // Any extension the user typed is replaced: "tone.wav" gives "tone.RAP". A name that
            // does not fit the caller's kMaxPath buffer ends like a cancel, and the copy takes the
            // terminating zero with it.
            const std::string n = std::string(stem) + ".RAP";
            if (n.size() >= size_t(kMaxPath)) return false;
            std::memcpy(name, n.c_str(), n.size() + 1);
            return true;
        }
        // The check looks for the .WAV file although the name returned ends in .HDP. For "tone" it
        // looks for tone.WAV and hands back tone.HDP.
        const std::string wav = std::string(dir) + stem + ".WAV";
        if (plat::FileExists(wav.c_str())) {
            char question[kMaxPath + 64];
            std::snprintf(question, sizeof question, GetResString(607, "The project\n%s\nalready exists!"), wav.c_str());
            // Any answer but 1 leads back to the file question and does not cancel the command.
            if (AskTwoChoices(question, 333, 21368, nullptr, 0) != 1) continue;
        }
        const std::string n = std::string(stem) + ".HDP";
        if (n.size() >= size_t(kMaxPath)) return false;
        std::memcpy(name, n.c_str(), n.size() + 1);
        return true;
    }
}

// ---- the time-code generator ----

constexpr int32_t kTcTypes[6] = {24, 25, 28, 29, 30, 31};
// Same order as kTcTypes, where the stored type is a code and not always a frame count: 28 belongs
// to the 29.97 button, 29 to 29.97 drop, 30 to 30 and 31 to 30 drop.
constexpr int32_t kTcTypeButtons[6] = {kTcType24, kTcType25, kTcType2997, kTcType2997Drop, kTcType30, kTcType30Drop};
constexpr int32_t kTcRateButtons[3] = {kTc44k, kTc48k, kTc96k};

void RegisterTimecode() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kTimecodeDialogId, "SMPTE Generator", 290, 200);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Frame rate", 5, 5, 110, 88, WS_GROUP);
    const char* names[6] = {"24 Frames/s", "25 Frames/s", "29.97 Frames/s ", "29.97 Frames/s drop", "30 Frames/s ",
                            "30 Frames/s drop"};
    for (int32_t i = 0; i < 6; ++i)
        add(ControlKind::kRadioButton, kTcTypeButtons[i], names[i], 12, 16 + 12 * i, 98, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kGroupBox, kStaticId, "Sample rate", 120, 5, 105, 88, WS_GROUP);
    add(ControlKind::kRadioButton, kTc44k, "&44.1 kHz", 126, 16, 45, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kTc48k, "4&8 kHz", 126, 28, 45, 10);
    add(ControlKind::kRadioButton, kTc96k, "&96 kHz", 126, 40, 45, 10);
    // The edit allows rates beyond the three buttons; OnOK checks the range.
    add(ControlKind::kEdit, kTcRate, "", 175, 26, 44, 12, WS_GROUP);
    add(ControlKind::kGroupBox, kStaticId, "Start", 5, 98, 220, 42, WS_GROUP);
    const char* labels[4] = {"Hours:", "Minutes:", "Seconds:", "Frames:"};
    const int32_t ids[4] = {kTcHours, kTcMinutes, kTcSeconds, kTcFrames};
    // Each label stands above its edit in columns 52 units apart, at x = 12, 64, 116 and 168.
    for (int32_t i = 0; i < 4; ++i) {
        add(ControlKind::kStatic, kStaticId, labels[i], 12 + 52 * i, 110, 48, 9);
        add(ControlKind::kEdit, ids[i], "", 12 + 52 * i, 122, 30, 12, WS_GROUP);
    }
    AddLengthAndButtons(t, 144, kTcSamples, kTcMs, kTcSmpte);
    ui::RegisterDialogTemplate(t);
}

// Works like GeneratorDialog, with one addition: while it is open, the global SmpteFrameRate
// follows the chosen frame type. Both ways out, OnOK and OnCancel, must put the old value back.
class TimecodeDialog : public ui::Dialog {
public:
    TimecodeDialog() : ui::Dialog(kTimecodeDialogId), s_(Timecode()) {}
    TimecodeSettings s_;

    bool OnInitDialog() override {
        // Must come before Sync, which overwrites the global; otherwise the dialog's own rate
        // would be restored at the end.
        savedFrameRate_ = SmpteFrameRate;
        Sync();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // Maps the four start fields to their members so that one branch can serve them all. For
        // any other control the pointer is null and that branch is skipped.
        int32_t* field = i == kTcHours ? &s_.hours : i == kTcMinutes ? &s_.minutes : i == kTcSeconds ? &s_.seconds
                       : i == kTcFrames ? &s_.frames : nullptr;
        if (code == int(EN_CHANGE) && !syncing_ && i == kTcRate) {
            double x = 0;
            // Stored while typing and bounded loosely, since the "4" of a half-typed 48000 has to
            // pass. The true range is tested in OnOK, and the rate buttons follow at the next
            // Sync.
            if (ParseNumber(GetDlgItemText(i), &x) && std::isfinite(x)) s_.rate = int32_t(std::clamp(x, 0.0, 1e7));
            return true;
        }
        if (code == int(EN_KILLFOCUS) && !syncing_ && field) {
            double x = 0;
            // The bounds keep the cast defined and do not make the time valid; OnOK judges the
            // four values together. Unreadable text leaves the old number, which Sync shows again.
            if (ParseNumber(GetDlgItemText(i), &x) && std::isfinite(x)) *field = int32_t(std::clamp(x, -1e6, 1e6));
            Sync();
            return true;
        }
        if (code == int(EN_KILLFOCUS) && !syncing_ && (i == kTcSamples || i == kTcMs || i == kTcSmpte)) {
            ReadLength(i);
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (int32_t k = 0; k < 6; ++k)
            if (i == kTcTypeButtons[k]) return s_.frameType = kTcTypes[k], Sync(), true;
        for (int32_t k = 0; k < 3; ++k)
            if (i == kTcRateButtons[k]) return s_.rate = kRates[k], Sync(), true;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // The field with the focus gets the EN_KILLFOCUS that Enter did not cause, so its text
        // takes the same path as when the user leaves it.
        for (int32_t id : {kTcHours, kTcMinutes, kTcSeconds, kTcFrames, kTcSamples, kTcMs, kTcSmpte, kTcRate})
            if (ui::GetFocus() == GetDlgItem(id)) OnCmdMsg(UINT(id), int(EN_KILLFOCUS), nullptr);
        if (s_.rate < 8000 || s_.rate > 192000) {
            ShowMessage(GetResString(0, "Please enter a sample rate between 8000 and 192000 Hz."), kMbOk);
            return;
        }
        // Start values have so far been bounded to a million either way, so this is where an
        // impossible hour, minute, second or frame is refused. The dialog stays open for a
        // correction.
        if (!IsValidTimecodeStart(s_.frameType, s_.rate, s_.hours, s_.minutes, s_.seconds, s_.frames)) {
            ShowMessage(GetResString(0, "The start time is no valid time code at this frame rate."), kMbOk);
            return;
        }
        if (s_.length < 1) s_.length = 1;
        // Restored after the checks: when one of them refuses, the dialog goes on and still needs
        // its own frame rate.
        SmpteFrameRate = savedFrameRate_;
        EndDialog(IDOK);
    }
    void OnCancel() override {
        SmpteFrameRate = savedFrameRate_;
        ui::Dialog::OnCancel();
    }

private:
    bool syncing_ = false;
    int32_t savedFrameRate_ = 25;

    void ReadLength(int32_t id) {
        const std::string text = GetDlgItemText(id);
        int64_t n = 0;
        if (id == kTcSamples) n = ParseSampleCount(text.c_str());
        else if (id == kTcMs) n = ParseMsAtRate(s_.rate, text.c_str());
        else n = ParseSyncSmpte(s_.rate, text.c_str(), kTtfLength);
        s_.length = std::clamp(double(n), 0.0, kMaxGeneratorLength);
        Sync();
    }

    void Sync() {
        syncing_ = true;
        // Set before the SMPTE length text is made below, so that the global agrees with the frame
        // type shown.
        SmpteFrameRate = TimecodeFramesPerSecond(s_.frameType);
        for (int32_t k = 0; k < 6; ++k)
            if (s_.frameType == kTcTypes[k]) CheckDlgButton(kTcTypeButtons[k], BST_CHECKED);
        // A typed rate such as 32000 matches no table entry and leaves all three buttons
        // unchecked.
        for (int32_t k = 0; k < 3; ++k)
            CheckDlgButton(kTcRateButtons[k], s_.rate == kRates[k] ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(kTcRate, Format("%d", s_.rate).c_str());
        SetDlgItemText(kTcHours, Format("%02ld", long(s_.hours)).c_str());
        SetDlgItemText(kTcMinutes, Format("%02ld", long(s_.minutes)).c_str());
        SetDlgItemText(kTcSeconds, Format("%02ld", long(s_.seconds)).c_str());
        SetDlgItemText(kTcFrames, Format("%02ld", long(s_.frames)).c_str());
        const int64_t length = int64_t(s_.length);
        char text[kTimeTextSize];
        SetDlgItemText(kTcSamples, FormatSampleCount64(text, length));
        SetDlgItemText(kTcMs, FormatSamplesAsMsAtRate(text, s_.rate, length, 0));
        SetDlgItemText(kTcSmpte, FormatSyncSmpte(text, s_.rate, int32_t(length), kTtfLength));
        syncing_ = false;
    }
};

// The new project into the virtual project as an object on its edit track at its marked
// range, with one undo step.
void PlaceIntoVip(ProjektInfo* made, ProjektInfo* target) {
    // The new project's range is set to its full length before it is inserted.
    made->pi_RangeInfo.ri_Left = 0, made->pi_RangeInfo.ri_Right = made->pi_Length;
    const int32_t track = svc::view::GetEditTrack(target);
    // A range may be stored with its ends reversed, so the smaller end is the position, and not
    // below 0. Left 9000 and right 4000 insert at 4000.
    const int32_t at = std::max(0, std::min(target->pi_RangeInfo.ri_Left, target->pi_RangeInfo.ri_Right));
    // The undo step and the window change depend on a successful insertion, so a failed one leaves
    // no empty undo entry.
    if (InsertProjektIntoVIP(target, at, track, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, nullptr, 1, nullptr, 2, 1)) {
        CreateUndoProjektNamed(target, GetResString(542, "Create a new Object"), 0, 0);
        svc::windows::ActivateProjektWindow(target, 2);
    }
}

}  // namespace

// Runs the dialog, asks for the file, makes the project, writes the time code and places the
// object, in that order. Cancelling either question returns before a project exists.
void NewTimecodeProject(ProjektInfo* pi) {
    ProjektInfo* target = pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) ? pi : nullptr;
    RegisterTimecode();
    TimecodeDialog dlg;
    // From a virtual project the dialog opens with the rate of the play project instead of the
    // stored one, provided that rate is above 0.
    if (pi && pi->pi_Kind == kProjektVip)
        if (ProjektInfo* play = svc::engine::GetPlayProject(); play && play->pi_Rate > 0) dlg.s_.rate = play->pi_Rate;
    if (dlg.DoModal() != IDOK) return;
    // Stored before the file question, so the settings are kept for next time even if that
    // question is cancelled.
    Timecode() = dlg.s_;
    const TimecodeSettings& s = Timecode();
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    if (!AskTarget(false, nullptr, folder, name, "SMPTEGENERATOR")) return;
    // Members not set below stay zero. Name and folder are pointers to the local buffers, which
    // therefore have to live until NewDocument returns.
    NewProjectParams np{};
    np.np_Length = int64_t(s.length);
    np.np_Bits = 16;
    // The same format number that NewGeneratorProject uses for mono on hard disk.
    np.np_Format = 98u;
    np.np_Kind = kProjektWave;
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Rate = s.rate;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    np.np_Tracks = 1;
    ProjektInfo* made = svc::windows::NewDocument(&np, 0);
    if (!made) {
        ShowCannotOpenProject();
        return;
    }
    // The old cancel state is saved and put back before the result is tested, so success and
    // failure both restore it. ContinueProcessing starts at 1 so that an earlier stop does not
    // carry over into this run.
    const int32_t savedCancel = CancelEnabled;
    CancelEnabled = 1;
    ContinueProcessing = 1;
    // The start time is passed from frames up to hours, the reverse of the order in
    // IsValidTimecodeStart. All are integers, so the compiler would not notice a swap.
    const int32_t done = GenerateLtc(made, int64_t(s.length), s.frameType, s.rate, s.frames, s.seconds, s.minutes,
                                     s.hours);
    CancelEnabled = savedCancel;
    if (!done) {
        CloseProjectDeleteFiles(made);
        ContinueProcessing = 1;
        return;
    }
    ContinueProcessing = 1;
    ++made->pi_EditCount;
    // The peaks are built once the samples are written and before the redraw.
    BuildProjektSubPeaks(made, 0, 0, 1);
    svc::view::RedrawProject(made);
    svc::windows::FlushHdWaveProject(made);
    made->pi_TimeUnit = target ? target->pi_TimeUnit : 1;
    if (target) PlaceIntoVip(made, target);
}

void NewGeneratorProject(ProjektInfo* pi) {
    ProjektInfo* target = pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView) ? pi : nullptr;
    // From a wave project that project is the possible source; otherwise the play project is, and
    // IsWaveSource below decides whether it is usable.
    ProjektInfo* active = pi && pi->pi_Kind == kProjektWave ? pi : svc::engine::GetPlayProject();
    RegisterGenerator();
    GeneratorDialog dlg(IsWaveSource(active) ? active : nullptr);
    const int32_t result = dlg.DoModal();
    if (result != IDOK) return;
    Generator() = dlg.s_;
    // A reference, not a copy: the limited frequency assigned further down lands in the stored
    // settings and appears when the dialog is next opened.
    GeneratorSettings& s = Generator();
    ProjektInfo* source = s.useProperties ? dlg.source_ : nullptr;
    SampleInfo* sourceFirst = source ? FirstTrack(source) : nullptr;
    // With a source, the storage kind in its first track's format decides between RAM and disk,
    // and the dialog's own choice is ignored.
    const bool ram = sourceFirst ? (sourceFirst->si_Format & 0xF) == kSdkRam : s.storage == 1;
    char folder[kMaxPath] = "", name[kMaxPath] = "";
    if (!AskTarget(ram, source, folder, name)) return;

    NewProjectParams np{};
    np.np_Length = int64_t(s.length);
    np.np_Kind = kProjektWave;
    np.np_Name = name;
    np.np_Folder = folder;
    np.np_Tempo = 120.0;
    np.np_TicksPerBeat = 384;
    np.np_Tracks = 1;
    if (sourceFirst) {
        // Replaces the range marked in the source project by its full length.
        source->pi_RangeInfo.ri_Left = 0, source->pi_RangeInfo.ri_Right = source->pi_Length;
        np.np_Bits = sourceFirst->si_Bits;
        np.np_Format = sourceFirst->si_Format;
        // Overrides the single track set above, so the new project gets as many tracks as the
        // source.
        np.np_Tracks = TrackCount(source);
        np.np_Rate = source->pi_Rate;
    } else {
        np.np_Bits = s.resolution == 24 ? 32 : 16;
        const bool stereo = s.channels == 2;
        // Four numbers cover the combinations: 65 for RAM mono, 129 for RAM stereo, 98 for disk
        // mono and 162 for disk stereo.
        np.np_Format = ram ? (stereo ? 129u : 65u) : (stereo ? 162u : 98u);
        np.np_Rate = s.rate;
    }
    ProjektInfo* made = svc::windows::NewDocument(&np, 0);
    if (!made) {
        ShowCannotOpenProject();
        return;
    }
    const int32_t rate = made->pi_Rate > 0 ? made->pi_Rate : np.np_Rate;
    // A tone above half the sample rate cannot be represented. For a target project the lower of
    // the two rates counts: a 96000 Hz wave going into a 44100 Hz project is limited as if it had
    // 44100 Hz.
    const double frequency = LimitGeneratorFrequency(s.frequency, target ? std::min(rate, target->pi_Rate) : rate);
    // Noise has no pitch, so the user's stored frequency is left as it was.
    if (s.waveform != kWaveNoise) s.frequency = frequency;
    const int32_t savedCancel = CancelEnabled;
    CancelEnabled = 1;
    ContinueProcessing = 1;
    const int32_t done = FillAllChannels(made, s.waveform, frequency, s.level);
    CancelEnabled = savedCancel;
    if (!done) {
        // Stopped with Escape: the half-made project goes with its files.
        CloseProjectDeleteFiles(made);
        ContinueProcessing = 1;
        return;
    }
    ContinueProcessing = 1;
    // The time unit comes from the source if there is one, then from the target project, else it
    // is 1.
    made->pi_TimeUnit = source ? source->pi_TimeUnit : target ? target->pi_TimeUnit : 1;
    svc::view::RedrawProject(made);
    if (target) PlaceIntoVip(made, target);
}
