/*
 * Repairs clipped peaks in a range and runs the modal dialog for the settings, with presets and an
 * offline preview. The dialog edits the shared DeclipParams directly, and the processor reads them
 * when it rebuilds a pass. That processor gives out nothing during Process: it gathers the pass,
 * repairs it in the first Flush and hands it out block by block from there. Prepare has to come
 * first, as it reserves the memory that Process fills, and BeginPass has to empty the buffer
 * before the next pass.
 */
#include "ui/spectral/DeclipDialog.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "DSP/restore/Declip.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr const char* kPresetExt = "dcl";
constexpr const char* kPresetFilter = "(*.dcl)|*.dcl|(*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;
// True while the last preview still fits the settings, so that the Preview button can replay it
// instead of rendering again. Code that changes DeclipParams in this dialog has to clear it.
bool g_PreviewValid = false;

void RegisterDeclipTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDeclipDialogId, "Declipping", 260, 140);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Clipping Definition", 5, 5, 120, 9);
    add(ControlKind::kStatic, kStatic, "Min. level of clipped samples ( >1 )", 5, 18, 150, 9);
    add(ControlKind::kEdit, kDcSamplesId, "", 160, 16, 40, 12);
    add(ControlKind::kStatic, kStatic, "Min. level of clipped samples ( < 0 dB )", 5, 33, 150, 9);
    add(ControlKind::kEdit, kDcLevelId, "", 160, 31, 40, 12);
    add(ControlKind::kStatic, kStatic, "Number of steady after clip (1..10)", 5, 48, 150, 9);
    add(ControlKind::kEdit, kDcSmoothId, "", 160, 46, 40, 12);
    add(ControlKind::kCheckBox, kDcScaleId, "Adjust maximum level to 0 dB (recom. for 16 bit projects)", 5, 63, 250, 10);
    add(ControlKind::kCheckBox, kDcCreateCopyId, "Create Copy", 5, 78, 60, 10);
    add(ControlKind::kCheckBox, kDcCrossfadeId, "Create Crossfade", 70, 78, 70, 10);
    add(ControlKind::kButton, kDcLevelFromHeightId, "Get level from height", 205, 31, 50, 12);
    add(ControlKind::kComboDropList, kDcPresetListId, "", 5, 118, 120, 80, WS_VSCROLL);
    add(ControlKind::kButton, kDcLoadId, "&Load", 130, 118, 35, 12);
    add(ControlKind::kButton, kDcSaveId, "&Save", 167, 118, 35, 12);
    add(ControlKind::kButton, kDcDeleteId, "Delete", 204, 118, 35, 12);
    add(ControlKind::kButton, kDcPreviewId, "&Preview", 150, 100, 50, 12);
    add(ControlKind::kDefButton, IDOK, "&OK", 5, 100, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, 100, 50, 12);
    ui::RegisterDialogTemplate(t);
}

// Works with or without a project. Fields write to DeclipParams as they change, so Cancel does not
// bring the old values back; the copy and crossfade switches are stored by OK alone.
class DeclipDialog : public ui::Dialog {
public:
    explicit DeclipDialog(ProjektInfo* pi) : ui::Dialog(kDeclipDialogId), pi_(pi) {}

    bool OnInitDialog() override {
        ContinueProcessing = 1;
        // A preview left from an earlier opening may belong to another project or range.
        g_PreviewValid = false;
        // 0x100 is the bit of this effect among the undo flags. The default -1 has it set, so the
        // box starts checked as long as nothing was saved.
        CheckDlgButton(kDcCreateCopyId, (GetSettingInt("Factors", "UndoFunctionFlags", -1) & 0x100) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kDcCrossfadeId, CrossfadeSwitch(kDeclipEffect) ? BST_CHECKED : BST_UNCHECKED);
        // Without a first track there is no full scale to measure the height against.
        ui::EnableWindow(GetDlgItem(kDcLevelFromHeightId), pi_ && FirstTrack(pi_) != nullptr);
        // Without project (a batch job's setup) there is nothing to preview or copy.
        if (!pi_)
            for (int32_t id : {kDcPreviewId, kDcCreateCopyId, kDcCrossfadeId}) ui::EnableWindow(GetDlgItem(id), false);
        FillPresetList();
        Refresh();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        DeclipSettings& s = DeclipParams();
        if (code == int(EN_CHANGE)) {
            // Refresh is writing the fields; parsing them now would read back rounded text.
            if (refreshing_) return true;
            double v = 0;
            // Text that is no number, such as an emptied field, leaves the setting as it was.
            if (!editui::ParseNumber(GetDlgItemText(i), &v)) return true;
            bool repaint = false;
            switch (i) {
                case kDcSamplesId:
                    // The fraction is cut, so 1.7 counts as 1. From 0 to 30 is accepted; 31 falls
                    // back to 2 and the field is rewritten to show it.
                    s.Samples = int32_t(v);
                    if (s.Samples < 0 || s.Samples > 30) s.Samples = 2, repaint = true;
                    break;
                case kDcLevelId:
                    s.dB = float(v);
                    // Two limits with different effects: 150 falls back to -0.1 and the field is
                    // rewritten, while 3 is lowered to 0 and the typed text stays.
                    if (s.dB < -100 || s.dB > 100) s.dB = -0.1f, repaint = true;
                    // Levels above 0 dB would find no clipped sample.
                    s.dB = std::min(s.dB, 0.0f);
                    break;
                case kDcSmoothId:
                    s.Smooth = int32_t(v);
                    // 0 and below become 1 without touching the field, so typing can go on; 19 and
                    // above become 1 too, but the field is rewritten.
                    if (s.Smooth <= 0) s.Smooth = 1;
                    if (s.Smooth > 18) s.Smooth = 1, repaint = true;
                    break;
                default: return ui::Dialog::OnCmdMsg(id, code, extra);
            }
            g_PreviewValid = false;
            if (repaint) Refresh();
            return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kDcPresetListId) {
            // Empty for the entry of unsaved parameters, so choosing that one keeps the current
            // values.
            const std::string name = ChosenPreset();
            // A listed name whose file went is skipped.
            if (!name.empty() && ReadDeclipPreset(controls::PresetFilePath(name.c_str(), 3, kPresetExt).c_str()))
                g_PreviewValid = false, Refresh();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kDcLevelFromHeightId: LevelFromHeight(); return true;
            case kDcLoadId: LoadPresetFile(); return true;
            case kDcSaveId: SavePreset(); return true;
            case kDcDeleteId: DeleteChosenPreset(); return true;
            case kDcScaleId:
                // The box owns the lowest bit; the other flags pass through unchanged.
                s.Flags = (s.Flags & ~1) | (IsDlgButtonChecked(kDcScaleId) == BST_CHECKED ? 1 : 0);
                g_PreviewValid = false;
                return true;
            case kDcPreviewId:
                if (!pi_) return true;
                // The flag alone does not prove that a preview project exists, so both are tested
                // before the old one is replayed.
                if (g_PreviewValid && GetPreviewProject()) PlayPreviewProject();
                else StartOfflinePreview(pi_, kDeclipEffect, pi_);
                g_PreviewValid = true;
                return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

    void OnOK() override {
        // Preview may have started playback, so both ways out of the dialog stop it before
        // closing.
        if (PlaybackRunning) StopPlay(1);
        // Reads the stored flags again and replaces 0x100 alone, so the bits of other effects
        // survive.
        editui::SetSetting("Factors", "UndoFunctionFlags",
                           double((GetSettingInt("Factors", "UndoFunctionFlags", -1) & ~0x100) |
                                  (IsDlgButtonChecked(kDcCreateCopyId) == BST_CHECKED ? 0x100 : 0)));
        SetCrossfadeSwitch(kDeclipEffect, IsDlgButtonChecked(kDcCrossfadeId) == BST_CHECKED);
        EndDialog(IDOK);
    }
    void OnCancel() override {
        if (PlaybackRunning) StopPlay(1);
        EndDialog(IDCANCEL);
    }

private:
    // Shows the level with one decimal, so -3.14 appears as -3.1. As refreshing_ is set meanwhile,
    // the stored value keeps its precision until the user edits the field.
    void Refresh() {
        const DeclipSettings& s = DeclipParams();
        refreshing_ = true;
        SetDlgItemText(kDcLevelId, editui::Format("%.1f", double(s.dB)).c_str());
        SetDlgItemText(kDcSamplesId, std::to_string(s.Samples).c_str());
        SetDlgItemText(kDcSmoothId, std::to_string(s.Smooth).c_str());
        CheckDlgButton(kDcScaleId, (s.Flags & 1) ? BST_CHECKED : BST_UNCHECKED);
        refreshing_ = false;
    }

    // dB from the larger bound of the marked range against the first track's full scale.
    void LevelFromHeight() {
        SampleInfo* si = pi_ ? FirstTrack(pi_) : nullptr;
        if (!si) return;
        const MarkedRange& r = pi_->pi_RangeInfo;
        // Equal bounds mean that nothing is marked, so there is no height to take.
        if (r.ri_Left == r.ri_Right) {
            ShowNoRangeMarked();
            return;
        }
        // Tracks with 4 bytes per sample are measured against 32768; for the others a si_MaxValue
        // of 32767 gives 32768.
        const float full = si->si_SampleBytes == 4 ? 32768.0f : float(si->si_MaxValue) + 1.0f;
        DeclipParams().dB = DeclipLevelOfHeight(r.ri_Top, r.ri_Bottom, full);
        g_PreviewValid = false;
        Refresh();
    }

    void FillPresetList() {
        const HWND list = GetDlgItem(kDcPresetListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        // This text has to stay at index 0 with the presets after it, because ChosenPreset takes
        // index 0 for no preset. Refilling also moves the selection back to it.
        const std::string unsaved = GetResString(220, "Unsaved Parameters  (Offline Editing) ");
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unsaved.c_str()));
        controls::FillPresetComboBox(Handle(), kDcPresetListId, kPresetExt);
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
    }

    // The chosen preset's name; "" for the first entry and " ".
    std::string ChosenPreset() {
        const HWND list = GetDlgItem(kDcPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        // Covers the entry of unsaved parameters as well as the negative index of a list without
        // selection.
        if (i <= 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return std::string(text) == " " ? "" : text;
    }

    void LoadPresetFile() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) return;
        if (!ReadDeclipPreset(path.c_str())) ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
        // Runs after a failed read too, so the fields show whatever the settings hold now.
        g_PreviewValid = false;
        Refresh();
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        if (!WriteDeclipPreset(path.c_str())) ShowMessage("The preset could not be written.", kMbOk);
        // Reads the list anew so that a newly written preset appears in it; the selection returns
        // to the unsaved entry.
        FillPresetList();
    }

    void DeleteChosenPreset() {
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        // Tested before the question, so the user is not asked about a file that is already gone.
        if (!plat::FileExists(path.c_str())) return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const HWND list = GetDlgItem(kDcPresetListId);
        // Has to be read before FillPresetList, which resets the selection. Deleting entry 3 then
        // selects entry 2, and deleting entry 1 selects the unsaved entry 0.
        const LRESULT at = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        plat::DeleteFile(path.c_str());
        FillPresetList();
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(std::max<LRESULT>(at - 1, 0)), 0);
    }

    // Null when a batch job sets up the effect; LevelFromHeight and Preview check for that.
    ProjektInfo* pi_;
    bool refreshing_ = false;
};

// The pass is gathered whole (the runs need both sides) and rebuilt at its end.
class DeclipProcessor : public EffectProcessor {
public:
    // Returns the range's length, as declipping keeps it, or -1 for an empty range or when the
    // memory for a whole pass can't be had.
    int64_t Prepare(const EffectRunInfo& info) override {
        info_ = info;
        const int64_t frames = info.end - info.start;
        if (frames <= 0) return -1;
        try {
            // Takes the memory for a full pass up front: 100,000 stereo frames need room for
            // 200,000 floats. Process relies on this and does not let the buffer grow.
            pass_.reserve(size_t(frames) * size_t(info.channels));
        } catch (...) {
            return -1;
        }
        return frames;
    }
    // Clearing keeps the reserved capacity, so the next pass fits without a new allocation.
    // tooLong_ is left alone and adds up over the passes.
    void BeginPass(int32_t, int32_t, int32_t) override { pass_.clear(), emitted_ = 0, done_ = false; }
    int32_t Process(const float* in, int32_t frames, float*, int32_t) override {
        const size_t count = size_t(frames) * size_t(info_.channels);
        // More input than Prepare was told about ends in -1 instead of a reallocation in the
        // middle of the run.
        if (pass_.size() + count > pass_.capacity()) return -1;
        // Stored at 16 bit scale, matching the full scale of 32768 that Flush gives to
        // DeclipBlock.
        for (size_t i = 0; i < count; ++i) pass_.push_back(in[i] * 32768.0f);
        // No frames are given out yet; they follow from Flush.
        return 0;
    }
    int32_t Flush(float* out, int32_t capacity) override {
        const int32_t ch = info_.channels;
        const int64_t frames = int64_t(pass_.size()) / ch;
        // The repair runs once per pass, in the first call; done_ makes later calls go straight to
        // handing out. The settings are read at this moment, not in Prepare.
        if (!done_) {
            tooLong_ += DeclipBlock(pass_.data(), frames, ch, 32768.0f, DeclipParams()).tooLong;
            done_ = true;
        }
        // The smallest of the three limits, so the last block may be shorter and the call after it
        // returns 0.
        const int32_t n = int32_t(std::min<int64_t>({int64_t(capacity), int64_t(kEffectBlockFrames), frames - emitted_}));
        if (n <= 0) return 0;
        const float* from = pass_.data() + size_t(emitted_) * size_t(ch);
        // Brings the repaired values back from 16 bit scale to +-1.
        for (size_t i = 0; i < size_t(n) * size_t(ch); ++i) out[i] = from[i] * (1.0f / 32768.0f);
        emitted_ += n;
        return n;
    }
    // Sum of the tooLong counts that DeclipBlock returned for the passes flushed so far.
    int64_t TooLong() const { return tooLong_; }

private:
    EffectRunInfo info_{};
    std::vector<float> pass_;
    int64_t emitted_ = 0, tooLong_ = 0;
    bool done_ = false;
};

int32_t RunDeclip(EffectCall& call) {
    // The project takes precedence over the target. With neither, the dialog opens just for a
    // batch job, where it serves to edit the settings.
    ProjektInfo* pi = call.project ? call.project : call.target;
    if (!pi && call.context != kDeclipBatchContext) return 0;
    RegisterDeclipTemplate();
    DeclipDialog dlg(pi);
    return dlg.DoModal() == IDOK ? 1 : 0;
}

EffectProcessor* DeclipProcessorMaker(EffectCall&) { return MakeDeclipProcessor(); }

}  // namespace

// Takes no settings, since the processor reads DeclipParams itself when it rebuilds a pass. The
// caller owns the result.
EffectProcessor* MakeDeclipProcessor() { return new DeclipProcessor(); }

void InstallDeclipEntries() { SetEffectEntry(kDeclipEffect, {RunDeclip, DeclipProcessorMaker, 0}); }
