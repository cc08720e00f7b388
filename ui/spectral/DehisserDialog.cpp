/*
 * Runs the dehisser settings as a modal dialog and hooks them into the effect dispatcher.
 * RunDehisserDialog prepares the template and the real-time buffer, shows the dialog and turns its
 * result into 1 or 0. The controls are a view of the global DehissState(): handlers write a value
 * there, Refresh copies the state back to the controls, and PublishDehisserSettings passes it to a
 * running preview. The graph draws from the shared SpectralState(), whose settings are borrowed in
 * OnInitDialog and given back by Leave. OK and Cancel both have to stop playback before the dialog
 * may close.
 */
#include "ui/spectral/DehisserDialog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/SpectralState.h"
#include "controls/ColorScheme.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/DehisserGraph.h"
#include "ui/spectral/DehisserRun.h"
#include "ui/spectral/SpectralRun.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
// A lower limit, not a fixed size: RunDehisserDialog raises a setting of 4096 to 8192 and leaves
// 16384 as it is.
constexpr int32_t kPreviewBufferFrames = 8192;
constexpr const char* kPresetExt = "deh";
constexpr const char* kPresetFilter = "(*.deh)|*.deh|(*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;

// Positions and sizes are dialog units, not pixels. The items here must match the ids that
// OnCmdMsg, OnSlider, OnEdit and Refresh use.
void RegisterDehisserTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDehisserDialogId, "Dehisser ", 330, 240);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    // A custom item has no ready-made control behind it; CreateCustomControl recognises this id
    // and supplies the window.
    add(ControlKind::kCustom, kDhGraphId, "Filter Graph (dB/ Hz)", 5, 5, 320, 95);
    add(ControlKind::kStatic, kStatic, "Absorption", 5, 105, 50, 9);
    add(ControlKind::kSlider, kDhAbsorptionId, "", 55, 105, 100, 12);
    add(ControlKind::kEdit, kDhAbsorptionEditId, "", 160, 105, 30, 12);
    add(ControlKind::kStatic, kStatic, "Reduction (dB)", 5, 120, 50, 9);
    add(ControlKind::kSlider, kDhReductionId, "", 55, 120, 100, 12);
    add(ControlKind::kEdit, kDhReductionEditId, "", 160, 120, 30, 12);
    add(ControlKind::kCheckBox, kDhBypassId, "&Bypass", 200, 105, 60, 10);
    add(ControlKind::kCheckBox, kDhInverseId, "&Invers Dehissing", 200, 117, 80, 10);
    add(ControlKind::kStatic, kStatic, "Resolution", 5, 137, 50, 9);
    // WS_GROUP starts a radio group here and again at the first overlap button, so that picking a
    // resolution does not clear the chosen overlap.
    add(ControlKind::kRadioButton, kDhResLowId, "Low", 5, 147, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kDhResNormalId, "&Normal", 5, 158, 40, 10);
    add(ControlKind::kRadioButton, kDhResHighId, "High", 5, 169, 40, 10);
    // The overlap labels of the noise reduction's (Low 8, Normal 3); 7 keeps its own name.
    add(ControlKind::kStatic, kStatic, "Overlap", 60, 137, 50, 9);
    add(ControlKind::kRadioButton, kDhOverlapLowId, "Low", 60, 147, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kDhOverlapNormalId, "Normal", 60, 158, 40, 10);
    add(ControlKind::kRadioButton, kDhOverlapSmoothId, "S&mooth", 60, 169, 40, 10);
    add(ControlKind::kComboDropList, kDhPresetListId, "", 120, 137, 110, 80, WS_VSCROLL);
    add(ControlKind::kButton, kDhSaveId, "Save", 235, 137, 28, 12);
    add(ControlKind::kButton, kDhLoadId, "Load", 265, 137, 28, 12);
    add(ControlKind::kButton, kDhDeleteId, "Delete", 295, 137, 30, 12);
    add(ControlKind::kButton, kDhPlayId, "&Play / Stop", 5, 190, 50, 12);
    add(ControlKind::kButton, kDhLeftId, "&Links", 57, 190, 30, 12);
    add(ControlKind::kButton, kDhRightId, "&Rechts", 89, 190, 30, 12);
    add(ControlKind::kButton, kDhTestMonoId, "Test &Mono", 121, 190, 40, 12);
    add(ControlKind::kButton, kDhPreviewId, "Pre&view", 163, 190, 35, 12);
    add(ControlKind::kButton, kDhPlayOriginalId, "Play Ori&g.", 200, 190, 40, 12);
    add(ControlKind::kCheckBox, kDhCreateCopyId, "Create Cop&y", 120, 155, 60, 10);
    add(ControlKind::kCheckBox, kDhCrossfadeId, "Create Crossfade", 185, 155, 75, 10);
    add(ControlKind::kDefButton, IDOK, "&OK", 5, 215, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, 215, 50, 12);
    ui::RegisterDialogTemplate(t);
}

// The first opening in a program run.
void ApplyFirstOpeningValues() {
    // In Refresh these values come out as Normal resolution (2048) and the Low overlap button (8).
    // Clearing FirstOpening is what lets later openings keep the values last used.
    DehisserState& d = DehissState();
    d.FftSize = 2048, d.Overlap = 8, d.Absorption = 10, d.Reduction = 15;
    d.Drawmode = 1, d.FreqAxis = 1, d.LevelAxis = 2;
    d.FirstOpening = 0;
}

// The graph's view settings into the record while the dialog is open.
void LendViewSettings() {
    // The graph code reads these fields: Notes_vs_kHz must be 1 or the frequency axis is left out,
    // Gitter 2 draws the grid lines, and Edit_Mode 2 shows the threshold line whatever the visible
    // set. The previous contents must already be in saved_ when this runs.
    const DehisserState& d = DehissState();
    SpectralFilterSettings& s = SpectralState().s;
    s.Drawmode = d.Drawmode, s.Freq_lin_vs_log = d.FreqAxis, s.dB_lin_vs_log = d.LevelAxis, s.Notes_vs_kHz = 1;
    s.Edit_Mode = 2, s.Gitter = 2, s.Zoomx = 0, s.Scrollx = 1;
}

// The graph control 507: painted from the record.
class DehisserGraphWindow : public ui::Window {
public:
    // The window keeps no data of its own, so a repaint shows whatever the record holds at that
    // moment. BeginPaint and EndPaint mark the area as painted; without them WM_PAINT would keep
    // coming.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            const RECT rc = GetClientRect();
            DrawGlobalDehisserGraph(dc, rc.right - rc.left, rc.bottom - rc.top, DialogColor);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }
};

// Works on the range of one project. Parameter changes reach DehissState() at once; only the
// create-copy and crossfade boxes are held in their controls until OnOK stores them.
class DehisserDialog : public ui::Dialog {
public:
    explicit DehisserDialog(ProjektInfo* pi) : ui::Dialog(kDehisserDialogId), pi_(pi) {}

    // MapDialogRect turns the item's dialog units into the pixels that Create expects. graph_
    // keeps ownership of the returned window; if creation fails it is reset, the result is null
    // and Redraw does nothing.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kDhGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<DehisserGraphWindow>();
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        return graph_.get();
    }

    // The order matters: the record is saved before LendViewSettings overwrites it, the
    // first-opening values are set before they are lent, and the slider ranges are set before
    // Refresh places the thumbs, as a trackbar limits a position to its range.
    bool OnInitDialog() override {
        DehisserState& d = DehissState();
        GlobalSpectralState& g = SpectralState();
        // The FFT filter and the noise reduction find their record as they left it.
        saved_ = g.s;
        d.MasterMode = 0;
        if (d.FirstOpening) ApplyFirstOpeningValues();
        LendViewSettings();
        // These two start off at every opening, unlike absorption, reduction, resolution and
        // overlap, which keep their last values.
        d.Inverse = 0, d.Smooth = 0;
        ProjektInfo* project = nullptr;
        int32_t a = 0, b = 0;
        // The frequency axis is computed from this rate. Without a work range, or with a project
        // rate of zero or less, 44100 stands in.
        g.SampleRate = SpectralWorkRange(pi_, &project, &a, &b) && project->pi_Rate > 0 ? project->pi_Rate : 44100;
        // A preview project left from earlier is closed, since Preview would otherwise replay it
        // when the settings count as unchanged.
        if (GetPreviewProject()) CloseProjekt(GetPreviewProject(), 0);
        // MAKELONG packs the minimum into the low word and the maximum into the high word.
        // OnSlider and OnEdit clamp to the same 0 to 100 and 0 to 30, so a new limit has to be
        // changed in all three places.
        ui::SendMessage(GetDlgItem(kDhAbsorptionId), TBM_SETRANGE, 1, MAKELONG(0, 100));
        ui::SendMessage(GetDlgItem(kDhReductionId), TBM_SETRANGE, 1, MAKELONG(0, 30));
        // One bit of the shared UndoFunctionFlags belongs to this effect. The default of -1 has
        // all bits set, so the box starts checked when no value is stored.
        const uint32_t copyBit = CreateCopyBit(kDehisserEffect);
        CheckDlgButton(kDhCreateCopyId,
                       (uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1)) & copyBit) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kDhCrossfadeId, CrossfadeSwitch(kDehisserEffect) ? BST_CHECKED : BST_UNCHECKED);
        g.WarnOnce = 1;
        Analyse();
        FillPresetList();
        Refresh();
        return true;
    }

    // A trackbar reports its movement as a scroll message with its own handle in lParam. A zero
    // lParam means a scroll bar of the dialog itself and goes to the base class.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            OnSlider(ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Cases that end in break have changed a parameter and fall through to Refresh and Changed.
    // Cases that return have run a command, and the commands do their own updating.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        DehisserState& d = DehissState();
        if (code == int(CBN_SELCHANGE) && i == kDhPresetListId) return LoadChosenPreset(), true;
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kDhBypassId: d.BypassDehiss = IsDlgButtonChecked(i) == BST_CHECKED ? 1 : 0; break;
            case kDhInverseId: d.Inverse = IsDlgButtonChecked(i) == BST_CHECKED ? 1 : 0; break;
            case kDhOverlapLowId: d.Overlap = 8; break;
            case kDhOverlapNormalId: d.Overlap = 3; break;
            case kDhOverlapSmoothId: d.Overlap = 7; break;
            case kDhResLowId: case kDhResNormalId: case kDhResHighId:
                // The three resolution ids must stay consecutive, because the offset from the
                // first is the shift: 369 gives 1024, 370 gives 2048 and 371 gives 4096. The
                // spectrum is measured again because its bins depend on this size.
                d.FftSize = 1024 << (i - kDhResLowId);
                Analyse();
                break;
            case kDhPlayId: Play(DehissListen::kBoth); return true;
            case kDhLeftId: Play(DehissListen::kLeft); return true;
            case kDhRightId: Play(DehissListen::kRight); return true;
            case kDhTestMonoId: Play(DehissListen::kMono); return true;
            case kDhPreviewId: Preview(); return true;
            case kDhPlayOriginalId: PlayOriginalRange(pi_); return true;
            case kDhSaveId: SavePreset(); return true;
            case kDhLoadId: LoadPresetFile(); return true;
            case kDhDeleteId: DeleteChosenPreset(); return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Refresh();
        Changed();
        return true;
    }

    // Nothing is stored and the dialog stays open if playback could not be stopped.
    void OnOK() override {
        if (!StopPreview()) return;
        const uint32_t bit = CreateCopyBit(kDehisserEffect);
        const uint32_t flags = uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1));
        // Only this effect's bit changes; the other effects' bits are written back as read. The
        // value goes through int32_t so that it keeps its sign: clearing a bit of 4 from
        // 0xFFFFFFFF leaves 0xFFFFFFFB, stored as -5.
        editui::SetSetting("Factors", "UndoFunctionFlags",
                           double(int32_t(IsDlgButtonChecked(kDhCreateCopyId) == BST_CHECKED ? flags | bit : flags & ~bit)));
        SetCrossfadeSwitch(kDehisserEffect, IsDlgButtonChecked(kDhCrossfadeId) == BST_CHECKED);
        Leave();
        EndDialog(IDOK);
    }

    // Cancel gives the spectral record back as OK does and leaves the two check box settings
    // unwritten. Parameters already changed stay in DehissState().
    void OnCancel() override {
        if (!StopPreview()) return;
        Leave();
        EndDialog(IDCANCEL);
    }

private:
    // TBM_SETPOS with 1 redraws the thumb. It sends no scroll message, so placing a slider from
    // code does not come back through OnSlider.
    void SetPos(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, LPARAM(pos)); }

    // The record as the other spectral dialogs left it; the dehisser keeps its own values.
    void Leave() {
        // The three view settings are copied out first, because the next assignment replaces the
        // whole record, including the values lent for this dialog.
        GlobalSpectralState& g = SpectralState();
        DehisserState& d = DehissState();
        d.Drawmode = g.s.Drawmode, d.FreqAxis = g.s.Freq_lin_vs_log, d.LevelAxis = g.s.dB_lin_vs_log;
        g.s = saved_;
    }

    // The measured spectrum of the range for the graph (slot 1 one second from the start,
    // slots 2 and 3 half a second), then the display curves.
    void Analyse() {
        // Mode names the slot that is being measured, so it is switched for each pass and put back
        // afterwards. Resolution and DisplayFftSize are set to the same size, which the graph
        // compares with the allocated size before drawing. The display curves come last because
        // they build on the new measurement.
        DehisserState& d = DehissState();
        GlobalSpectralState& g = SpectralState();
        g.s.Resolution = d.FftSize;
        d.DisplayFftSize = d.FftSize;
        const int16_t mode = g.s.Mode;
        for (int16_t slot = 1; slot <= 3; ++slot) {
            g.s.Mode = slot;
            AnalyseSpectralRange(g, pi_, slot == 1 ? 1.0f : 0.5f);
        }
        // A mode of 0 names none of the slots 1 to 3 and is replaced by 1.
        g.s.Mode = mode == 0 ? 1 : mode;
        UpdateDehisserDisplayCurves();
        Redraw();
    }

    // Draws into the window at once instead of waiting for a WM_PAINT.
    void Redraw() {
        if (graph_) RedrawGlobalDehisserGraph(graph_->Handle(), DialogColor);
    }

    void Refresh() {
        const DehisserState& d = DehissState();
        // Setting the text of an edit field raises EN_CHANGE, which arrives in OnEdit while this
        // function is still running. The flag makes OnEdit ignore it, so values shown from code
        // are not parsed and published as if typed.
        refreshing_ = true;
        // An overlap of 2 lights the Low button just as 8 does, although the buttons themselves
        // store only 8, 3 and 7. Any other overlap or resolution leaves its group without a mark.
        auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        set(kDhResLowId, d.FftSize == 1024), set(kDhResNormalId, d.FftSize == 2048), set(kDhResHighId, d.FftSize == 4096);
        set(kDhOverlapLowId, d.Overlap == 8 || d.Overlap == 2), set(kDhOverlapNormalId, d.Overlap == 3);
        set(kDhOverlapSmoothId, d.Overlap == 7);
        set(kDhBypassId, d.BypassDehiss != 0), set(kDhInverseId, d.Inverse != 0);
        // The casts cut off fractions for display only: an absorption of 12.7 shows as 12 and
        // stays 12.7 in the state.
        SetPos(kDhAbsorptionId, int32_t(d.Absorption)), SetPos(kDhReductionId, int32_t(d.Reduction));
        SetDlgItemText(kDhAbsorptionEditId, std::to_string(int32_t(d.Absorption)).c_str());
        SetDlgItemText(kDhReductionEditId, std::to_string(int32_t(d.Reduction)).c_str());
        refreshing_ = false;
    }

    // The position is asked from the control rather than taken from the message. Refresh then
    // brings the edit field into line with the slider, and the curves are recomputed before Redraw
    // shows them.
    void OnSlider(int32_t id) {
        DehisserState& d = DehissState();
        const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0));
        if (id == kDhAbsorptionId) d.Absorption = float(std::clamp(pos, 0, 100));
        else if (id == kDhReductionId) d.Reduction = float(std::clamp(pos, 0, 30));
        else return;
        UpdateDehisserDisplayCurves();
        Refresh();
        Redraw();
        Changed();
    }

    // Runs on every keystroke, so it moves the slider but never rewrites the text being typed: 250
    // in the absorption field sets the value and the slider to 100, while the field keeps 250
    // until the next Refresh. Text that is no number leaves the old value in force.
    void OnEdit(int32_t id) {
        if (refreshing_) return;
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(id).substr(0, 10), &v)) return;
        DehisserState& d = DehissState();
        if (id == kDhAbsorptionEditId) {
            d.Absorption = float(std::clamp(int32_t(v), 0, 100));
            SetPos(kDhAbsorptionId, int32_t(d.Absorption));
            UpdateDehisserDisplayCurves();
            Redraw();
        } else if (id == kDhReductionEditId) {
            d.Reduction = float(std::clamp(int32_t(v), 0, 30));
            SetPos(kDhReductionId, int32_t(d.Reduction));
        } else {
            return;
        }
        Changed();
    }

    // A running preview hears the change from its next buffer.
    void Changed() { PublishDehisserSettings(); }

    // Each of the four listening buttons first acts as a stop button, whichever of them started
    // the sound. Going from the left to the right channel therefore takes two clicks, one to stop
    // and one to start.
    void Play(DehissListen how) {
        if (PlaybackRunning) {
            StopPreview();
            return;
        }
        ToggleDehisserPreview(pi_, how);
    }

    // Replays the rendered preview project while it exists and the settings are unchanged;
    // otherwise a new one is rendered. As in Play, a click during playback only stops it.
    void Preview() {
        if (PlaybackRunning) {
            StopPreview();
            return;
        }
        if (DehisserUnchanged() && GetPreviewProject())
            PlayPreviewProject();
        else
            StartOfflinePreview(pi_, kDehisserEffect, pi_);
    }

    // true when nothing plays any more.
    bool StopPreview() {
        // PlaybackRunning is read again because the stop request may not have taken effect. In
        // that case the preview is not released, and OnOK and OnCancel keep the dialog open.
        if (PlaybackRunning) StopEffectPreview(pi_, kDehisserEffect);
        if (PlaybackRunning) return false;
        ReleaseDehisserPreview();
        return true;
    }

    // ---- presets ----

    // "Unsaved Parameters" first, as in the other preset lists: every file can be chosen.
    void FillPresetList() {
        // The list is rebuilt from nothing and ends with entry 0 selected. CB_SETCURSEL sends no
        // CBN_SELCHANGE, so this selection loads no preset. Delete is enabled only if at least one
        // preset file was found.
        const HWND list = GetDlgItem(kDhPresetListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        const std::string unsaved = GetResString(220, "Unsaved Parameters  (Offline Editing) ");
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unsaved.c_str()));
        const int32_t found = controls::FillPresetComboBox(Handle(), kDhPresetListId, kPresetExt);
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(kDhDeleteId), found != 0);
    }

    // Returns an empty name when there is no file to act on: nothing selected (-1), the fixed
    // entry 0, or an entry of a single blank. Callers treat the empty name as nothing to do.
    std::string ChosenName() {
        const HWND list = GetDlgItem(kDhPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        if (i <= 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return std::string(text) == " " ? "" : text;
    }

    // Analyse goes first because the values read may bring another FFT size, to which the measured
    // spectrum and the curves have to fit.
    void AfterPresetRead() {
        Analyse();
        Refresh();
        Changed();
    }

    void LoadChosenPreset() {
        const std::string name = ChosenName();
        if (name.empty()) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        // A listed name whose file went is ignored.
        if (!plat::FileExists(path.c_str())) return;
        if (ReadDehisserPreset(path.c_str(), 0)) AfterPresetRead();
        else ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
    }

    // Leaving the file request without a choice changes nothing. After a write the list is
    // refilled whether or not it succeeded, which puts the selection back on entry 0.
    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        if (!WriteDehisserPreset(path.c_str())) ShowMessage("The preset could not be written.", kMbOk);
        FillPresetList();
    }

    void LoadPresetFile() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) return;
        if (ReadDehisserPreset(path.c_str(), 0)) AfterPresetRead();
        else ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
    }

    // Does nothing for entry 0 or for a name whose file is gone, and deletes only when the
    // question returns 1.
    void DeleteChosenPreset() {
        const std::string name = ChosenName();
        if (name.empty()) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        if (!plat::FileExists(path.c_str())) return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const HWND list = GetDlgItem(kDhPresetListId);
        // The index is taken before FillPresetList resets the selection. Deleting entry 3 selects
        // entry 2, and deleting entry 1 selects entry 0. The newly selected preset is not loaded,
        // so the parameters stay as they are.
        const LRESULT at = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        plat::DeleteFile(path.c_str());
        FillPresetList();
        // The previous entry is selected.
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(std::max<LRESULT>(at - 1, 0)), 0);
    }

    // Not owned, and not null: RunDehisserDialog returns before creating the dialog when the call
    // has no project.
    ProjektInfo* pi_;
    std::unique_ptr<DehisserGraphWindow> graph_;
    // The spectral settings as found on opening, valid from OnInitDialog on and written back by
    // Leave.
    SpectralFilterSettings saved_;
    // True only while Refresh writes to the controls.
    bool refreshing_ = false;
};

int32_t RunDehisser(EffectCall& call) { return RunDehisserDialog(call); }

EffectProcessor* DehisserProcessorMaker(EffectCall&) { return MakeDehisserProcessor(); }

}  // namespace

// The call's project takes precedence over its target. With neither, the result is 0, the same as
// after Cancel, and no setting has been touched yet.
int32_t RunDehisserDialog(EffectCall& call) {
    ProjektInfo* pi = call.project ? call.project : call.target;
    if (!pi) return 0;
    RegisterDehisserTemplate();
    const int32_t buffer = PlaySettings.RealTimeBufferSize;
    PlaySettings.RealTimeBufferSize = std::max(buffer, kPreviewBufferFrames);
    // The dialog takes the spectral record over from a real-time spectral tool.
    if (RealtimeSpectralToolMark) {
        SpectralState().FirstUse = 0;
        FreeSpectralFilterBuffers(SpectralState());
        RealtimeSpectralToolMark = 0;
    }
    int result = 0;
    {
        // The inner scope destroys the dialog and its graph window before the buffer size is put
        // back.
        DehisserDialog dlg(pi);
        result = dlg.DoModal();
    }
    // Restored after OK and Cancel alike, so the larger buffer lasts only as long as the dialog.
    PlaySettings.RealTimeBufferSize = buffer;
    return result == IDOK ? 1 : 0;
}

void InstallDehisserEntries() { SetEffectEntry(kDehisserEffect, {RunDehisser, DehisserProcessorMaker, 0}); }
