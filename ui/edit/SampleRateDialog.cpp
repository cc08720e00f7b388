// "Change Sample Rate": the rate buttons and edit, the qualities a rate pair allows, and the
// command that names and makes the resampled copy.
#include "ui/edit/SampleRateDialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "controls/FileDialogs.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/Progress.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/ResampleProject.h"
#include "platform/base/File.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "view/HeaderLabels.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Asks for a new sample rate and a quality, then for a project name, and has a resampled copy of a
// wave project made under that name. The dialog writes each pick straight into the one shared
// g_Choice, which ChangeSampleRate reads once the dialog has closed with OK. The rate decides
// which qualities can be picked, so every rate change ends in CheckQualities. If the user agrees
// to replace an existing project, the copy is first made under a temporary name and takes over the
// target's name only after the conversion has succeeded.
constexpr int32_t kHelpId = 9;
constexpr int32_t kTitleNewProject = 311, kTextOwnFile = 1564, kTextExists = 607, kCapOverwrite = 333,
                  kCapCancel = 21368;
// Lies outside 1..5, so SelectRateButton clears all five buttons for a rate that has none of its
// own.
constexpr int32_t kTypedRate = -3;

struct RateButton {
    int32_t id, rate;
};
// The position plus one is the value kept in src_RateButton, so the order must stay as
// SampleRateChoice documents it; the loops over this table count to five.
const RateButton kRates[] = {{kD8Rate96, 96000}, {kD8Rate48, 48000}, {kD8Rate441, 44100}, {kD8Rate32, 32000},
                             {kD8Rate2205, 22050}};
// The position plus one is the quality number that goes into src_Quality and on to
// ResampleQualityTaps, so the order runs from fastest to slowest and must not change.
const int32_t kQualityIds[] = {kD8Standard, kD8High, kD8VeryHigh, kD8Ultra1, kD8Ultra2};

// All fields are zero until the first reset; ShowSampleRateDialog takes a rate of 0 as the sign
// that the defaults are still to be filled in.
SampleRateChoice g_Choice;

// WS_GROUP on the first button of each radio set opens a group that runs to the next WS_GROUP,
// which keeps the rates and the qualities two separate choices.
void RegisterDsp8() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDsp8DialogId, "Change Sample Rate", 300, 142);
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "New Sample Rate", 7, 5, 110, 110, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Rate96, "&96 kHz", 14, 17, 90, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Rate48, "4&8 kHz", 14, 30, 90, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Rate441, "&44.1 kHz", 14, 43, 90, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Rate32, "&32 kHz", 14, 56, 90, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Rate2205, "&22.05 kHz", 14, 69, 90, 10));
    t.items.push_back(Item(ControlKind::kEdit, kD8RateEdit, "", 14, 86, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Hz", 78, 88, 20, 9));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Quality", 124, 5, 170, 85, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Standard, "Standard (fast)", 131, 17, 158, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8High, "High", 131, 30, 158, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8VeryHigh, "Very high", 131, 43, 158, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Ultra1, "Ultra high 1 (slow)", 131, 56, 158, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD8Ultra2,
                           "Ultra high 2  (very slow - only useful for 32 bit float files)", 131, 69, 158, 18));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "&OK", 124, 98, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "&Cancel", 184, 98, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kHelpId, "&Help", 244, 98, 50, 14));
    ui::RegisterDialogTemplate(t);
}

class Dsp8Dialog : public ui::Dialog {
public:
    explicit Dsp8Dialog(int32_t oldRate) : ui::Dialog(kDsp8DialogId), old_(oldRate) {}

    bool OnInitDialog() override {
        ContinueProcessing = 1;
        ui::EnableWindow(GetDlgItem(kHelpId), false);
        SelectRateButton();
        // Setting the text raises EN_CHANGE; the flag makes OnCmdMsg ignore it, so that filling
        // the edit is not taken for typing.
        updating_ = true;
        SetDlgItemText(kD8RateEdit, std::to_string(g_Choice.src_NewRate).c_str());
        updating_ = false;
        CheckQualities();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (i == kD8RateEdit && code == int(EN_CHANGE)) {
            if (updating_) return true;
            // Up to ten characters of the edit as the rate.
            const std::string text = GetDlgItemText(kD8RateEdit).substr(0, 10);
            // Text without leading digits gives 0. CheckQualities then leaves the qualities as
            // they are, and ChangeSampleRate later clamps the rate to the minimum.
            g_Choice.src_NewRate = std::atoi(text.c_str());
            g_Choice.src_RateButton = kTypedRate;
            // A typed rate that equals a button's selects it: 48000 ends as button 2, while 48001
            // keeps kTypedRate and no button is checked.
            for (int32_t k = 0; k < 5; ++k)
                if (kRates[k].rate == g_Choice.src_NewRate) g_Choice.src_RateButton = k + 1;
            SelectRateButton();
            CheckQualities();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (int32_t k = 0; k < 5; ++k)
            if (kRates[k].id == i) {
                g_Choice.src_RateButton = k + 1;
                g_Choice.src_NewRate = kRates[k].rate;
                // The edit follows the button under the same guard, otherwise the EN_CHANGE would
                // run the typing branch for a value already stored.
                updating_ = true;
                SetDlgItemText(kD8RateEdit, std::to_string(kRates[k].rate).c_str());
                updating_ = false;
                CheckQualities();
                return true;
            }
        for (int32_t q = 0; q < 5; ++q)
            if (kQualityIds[q] == i) {
                // Only a click sets src_ChosenQuality; CheckQualities changes src_Quality alone
                // and so can return to the user's pick.
                g_Choice.src_Quality = g_Choice.src_ChosenQuality = q + 1;
                return true;
            }
        if (i == IDCANCEL) ContinueProcessing = 1;
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

private:
    void SelectRateButton() {
        for (int32_t k = 0; k < 5; ++k)
            CheckDlgButton(kRates[k].id, g_Choice.src_RateButton == k + 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    void SelectQuality() {
        for (int32_t q = 0; q < 5; ++q)
            CheckDlgButton(kQualityIds[q], g_Choice.src_Quality == q + 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    // A grid beyond the polyphase resampler's phases leaves the two fast qualities.
    void CheckQualities() {
        if (old_ <= 0 || g_Choice.src_NewRate <= 0) return;
        // Asked again on every keystroke. Typing 48000 passes through 4, 48, 480 and 4800, and any
        // of these that does not fit lowers the quality only until a fitting rate stands in the
        // edit.
        const bool fits = ResampleGridFitsPolyphase(old_, g_Choice.src_NewRate);
        for (int32_t id : {kD8VeryHigh, kD8Ultra1, kD8Ultra2}) ui::EnableWindow(GetDlgItem(id), fits);
        if (!fits) {
            // The fast quality stays as it is; anything else drops to high, the better of the two
            // that remain enabled.
            if (g_Choice.src_Quality != kResampleQualityFast) g_Choice.src_Quality = kResampleQualityHigh;
        } else {
            g_Choice.src_Quality = g_Choice.src_ChosenQuality;
        }
        SelectQuality();
    }

    int32_t old_;
    bool updating_ = false;
};

// Case is ignored, so "Song.HDP" and "song.hdp" count as the same file.
bool SameFile(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The name of the new project ("<stem>_<kHz>KHz.HDP" beside the source, as the user
// confirms it); false when the file dialog was cancelled.
bool AskTarget(ProjektInfo* pi, int32_t rate, char* folder, char* name, bool* overwrite) {
    *overwrite = false;
    char stem[kMaxPath], drive[8], dir[kMaxPath], ext[kMaxPath];
    SplitPath(pi->pi_Name, drive, dir, stem, ext);
    std::snprintf(folder, kMaxPath, "%s", pi->pi_Folder);
    // The division drops the fraction: "take.HDP" is proposed as "take_44KHz.HDP" for 44100 and as
    // "take_22KHz.HDP" for 22050.
    const std::string proposed = std::string(stem) + "_" + std::to_string(rate / 1000) + "KHz" + kExtHDP;
    if (proposed.size() >= size_t(kMaxPath)) return false;
    std::memcpy(name, proposed.c_str(), proposed.size() + 1);
    char own[kMaxPath];
    std::snprintf(own, sizeof own, "%s", pi->pi_Name);
    // The source's name gets the same extension that the answer gets in the loop, so the
    // comparison depends on the stems alone.
    SetFileExtension(own, kExtHDP, 1);
    for (;;) {
        // Quiet: the proposed name as it stands.
        if (!(ProgramStateFlags & kPsfQuiet) &&
            !controls::RequestFileNameFilter(kTitleNewProject, folder, name, "Project files (*.HDP)|*.HDP|"))
            return false;
        SetFileExtension(name, kExtHDP, 1);
        if (SameFile(name, own) && SameFile(folder, pi->pi_Folder)) {
            ShowMessage(GetResString(kTextOwnFile, "The new project cannot replace the project it is made from!"), kMbOk);
            continue;
        }
        char path[kMaxPath], wav[kMaxPath];
        if (!JoinPath(folder, name, path)) return false;
        std::snprintf(wav, sizeof wav, "%s", path);
        SetFileExtension(wav, ".WAV", 1);
        // A sample file of the same stem counts as an existing project too, even when no project
        // file lies beside it.
        if (plat::FileExists(path) || plat::FileExists(wav)) {
            char text[kMaxPath + 64];
            std::snprintf(text, sizeof text, GetResString(kTextExists, "The project\n%s\nalready exists!"), path);
            // Any answer but the first goes back to the file dialog, which opens with the name
            // last entered.
            if (AskTwoChoices(text, kCapOverwrite, kCapCancel, nullptr, 0) != 1) continue;
            *overwrite = true;
        }
        return true;
    }
}

// A free name beside the target for the conversion that is to replace it.
bool TemporaryName(const char* folder, const char* name, char* made) {
    char stem[kMaxPath], drive[8], dir[kMaxPath], ext[kMaxPath];
    SplitPath(name, drive, dir, stem, ext);
    // "take_48KHz.HDP" is tried as "take_48KHz~1.HDP", then "~2" and so on to "~999". A candidate
    // is free only if neither the project nor its .WAV exists; false when none is.
    for (int32_t n = 1; n < 1000; ++n) {
        const std::string candidate = std::string(stem) + "~" + std::to_string(n) + ext;
        char path[kMaxPath], wav[kMaxPath];
        if (candidate.size() >= size_t(kMaxPath) || !JoinPath(folder, candidate.c_str(), path)) return false;
        std::snprintf(wav, sizeof wav, "%s", path);
        SetFileExtension(wav, ".WAV", 1);
        if (plat::FileExists(path) || plat::FileExists(wav)) continue;
        std::memcpy(made, candidate.c_str(), candidate.size() + 1);
        return true;
    }
    return false;
}

// The finished copy takes the target's name: the target's project, sample and overview files go
// first. A copy that cannot be renamed keeps its own name.
void ReplaceTarget(ProjektInfo* out, const char* folder, const char* name) {
    char path[kMaxPath], file[kMaxPath];
    if (!JoinPath(folder, name, path)) return;
    plat::DeleteFile(path);
    // The names to delete are built from the new copy's own track count and formats, but with the
    // target's name, which clears the way for the rename below.
    const int32_t count = TrackCount(out);
    for (int32_t t = 0; t < count; ++t) {
        const uint32_t format = TrackAt(out, t)->si_Format;
        if (MakeSampleFileName(folder, name, t, file, format, count, nullptr, nullptr)) plat::DeleteFile(file);
        if (MakePeakFileName(folder, name, t, file, format)) plat::DeleteFile(file);
    }
    if (svc::windows::RenameProjektWithFiles(out, path)) svc::windows::UpdateProjectTitle(out);
}

// Makes the work cancellable for one scope and puts things back on every way out of it. The member
// initialiser saves CancelEnabled before the constructor's body overwrites it.
struct CancelSwitches {
    int32_t saved = CancelEnabled;
    CancelSwitches() {
        CancelEnabled = 1;
        ContinueProcessing = 1;
    }
    ~CancelSwitches() {
        CancelEnabled = saved;
        ContinueProcessing = 1;
    }
};

} // namespace

const SampleRateChoice& CurrentSampleRateChoice() { return g_Choice; }

void ResetSampleRateChoice() {
    g_Choice = SampleRateChoice{3, 44100, kResampleQualityVeryHigh, kResampleQualityVeryHigh};
}

bool ShowSampleRateDialog(int32_t oldRate) {
    if (g_Choice.src_NewRate == 0) ResetSampleRateChoice();
    RegisterDsp8();
    Dsp8Dialog dlg(oldRate);
    return dlg.DoModal() == IDOK;
}

// The steps run from cheap to costly, and each may end the command with null: project checks,
// dialog, file name, conversion. The source's samples are only handed to the resampler; its marked
// range, however, is changed.
ProjektInfo* ChangeSampleRate(ProjektInfo* pi, int32_t openWindow) {
    if (!pi) return nullptr;
    if (!RequireWaveProject(pi) || !CheckNot8BitProjekt(pi)) return nullptr;
    CancelSwitches cancel;
    if (!ShowSampleRateDialog(pi->pi_Rate)) return nullptr;
    const int32_t rate = std::clamp(g_Choice.src_NewRate, kResampleMinRate, kResampleMaxRate);
    const int32_t quality = std::clamp(g_Choice.src_Quality, 1, 5);
    // Compared after clamping, so a typed rate beyond the limits is judged by the rate that would
    // really be used.
    if (rate == pi->pi_Rate) return nullptr;
    char folder[kMaxPath], name[kMaxPath];
    bool overwrite = false;
    if (!AskTarget(pi, rate, folder, name, &overwrite)) return nullptr;
    SampleInfo* first = FirstTrack(pi);
    // The low four bits of the format tell a RAM project, which takes the RAP extension. This must
    // follow AskTarget, which forces HDP on the name.
    if (first && (first->si_Format & 0xF) == kSdkRam) SetFileExtension(name, kExtRAP, 1);
    // An existing project is replaced only once its successor is complete.
    char made[kMaxPath];
    // Without a replacement the copy is made directly under its final name; otherwise
    // TemporaryName overwrites this one.
    std::snprintf(made, sizeof made, "%s", name);
    if (overwrite && !TemporaryName(folder, name, made)) return nullptr;
    svc::view::RedrawProject(pi);
    // The range is widened to the whole project and stays so after the command.
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = int32_t(pi->pi_Length);
    svc::view::RedrawProject(pi);
    ResampleTarget target;
    target.rt_Name = made;
    target.rt_Folder = folder;
    target.rt_OpenWindow = openWindow;
    // The polyphase resampler takes the target rate itself, the fast one a ratio of new to old:
    // 48000 from 44100 gives about 1.088.
    ProjektInfo* out = quality >= kResampleQualityVeryHigh
                           ? ResampleProjectPolyphase(pi, rate, ResampleQualityTaps(quality), target)
                           : ResampleProjectFast(pi, double(rate) / double(pi->pi_Rate), 0, ResampleQualityTaps(quality), target);
    // When the conversion fails, out is null and the existing project keeps its files.
    if (out && overwrite) ReplaceTarget(out, folder, name);
    return out;
}
