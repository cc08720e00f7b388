/*
 * Lets the user analyse a project range and shape its filter curves in a modal dialog, with a
 * modeless sub-dialog for finer settings. Both work directly on the one record that
 * SpectralState() returns, so closing either of them undoes no edit. A change to the curves goes
 * through EditStep, which marks the record edited and publishes the curves for the preview; the
 * buttons and the graph are then brought up to date from the record. RunFftFilterDialog registers
 * the templates, enlarges the playback buffer for the run and restores it afterwards. Playback
 * must have ended before the dialog may close, because closing releases the preview.
 */
#include "ui/spectral/FftFilterDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DSP/fftfilter/SpectralPresets.h"
#include "DSP/fftfilter/SpectralState.h"
#include "controls/ColorScheme.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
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
#include "ui/spectral/SpectralGraph.h"
#include "ui/spectral/SpectralRun.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr const char* kPresetExt = "fff";
// Pairs of description and pattern divided by bars, with a double bar as the end mark.
constexpr const char* kPresetFilter = "Presets for FFT-Parameter(*.fff)|*.fff|All Files (*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;
constexpr const char* kSetupFilter = "(*.fff)|*.fff|(*.*)|*.*||";
// A lower limit for the real-time buffer while the dialog is open, not a fixed size: a larger
// setting of the user stays as it is.
constexpr int32_t kPreviewBufferFrames = 8192;

// Must run before an FftFilterDialog is constructed, since the dialog finds its layout by id.
// Positions and sizes are dialog units, not pixels. The choices built from check boxes exclude
// each other only because UpdateButtons sets every box of a group from the record; the control
// kind does not do it.
void RegisterFftFilterTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kFftFilterDialogId, "FFT Filter/ Spectrum Analyser", 460, 250);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    // The one custom control: the dialog asks CreateCustomControl for its window.
    add(ControlKind::kCustom, kFfGraphId, "Filter Graph (dB/ Hz)", 5, 5, 300, 170);
    add(ControlKind::kSlider, kFfZoomYId, "", 308, 5, 12, 170, TBS_VERT);
    add(ControlKind::kSlider, kFfZoomFilterId, "", 322, 5, 12, 170, TBS_VERT);
    add(ControlKind::kSlider, kFfVolId, "", 338, 5, 12, 150, TBS_VERT);
    add(ControlKind::kStatic, kFfVolTextId, "0.0 dB", 332, 160, 30, 10);
    add(ControlKind::kStatic, kStatic, "P&resets", 365, 2, 60, 9);
    add(ControlKind::kComboDropList, kFfPresetListId, "", 365, 11, 90, 80, WS_VSCROLL);
    add(ControlKind::kButton, kFfSaveId, "&Save", 365, 26, 28, 12);
    add(ControlKind::kButton, kFfLoadId, "&Load", 395, 26, 28, 12);
    add(ControlKind::kButton, kFfDeleteId, "Delete", 425, 26, 30, 12);
    add(ControlKind::kStatic, 1007, "Filter Mode", 365, 42, 60, 9);
    // The ids of Static, Dynamic Start and Dynamic End must stay consecutive and in this order,
    // because the mode is computed from the distance to the first. The same holds for the three
    // Edit Mode boxes below.
    add(ControlKind::kCheckBox, kFfStaticId, "Static", 365, 52, 90, 11);
    add(ControlKind::kCheckBox, kFfDynStartId, "Dynamic Start", 365, 63, 90, 11);
    add(ControlKind::kCheckBox, kFfDynEndId, "Dynamic End", 365, 74, 90, 11);
    add(ControlKind::kStatic, 1006, "Edit Mode", 365, 88, 60, 9);
    add(ControlKind::kCheckBox, kFfEditAnalyseId, "Analyse", 365, 98, 90, 11);
    add(ControlKind::kCheckBox, kFfEditFilterId, "Filter", 365, 109, 90, 11);
    add(ControlKind::kCheckBox, kFfEditDirectId, "Direct/  Match", 365, 120, 90, 11);
    add(ControlKind::kButton, kFfAnalyseAllId, "&Analyse All", 365, 136, 44, 12);
    add(ControlKind::kButton, kFfAnalyseToFilterId, "Analyse->&Filter", 411, 136, 44, 12);
    add(ControlKind::kButton, kFfInvertId, "Invert Filter", 365, 150, 44, 12);
    add(ControlKind::kButton, kFfCapId, "Prevent Clipp.", 411, 150, 44, 12);
    add(ControlKind::kButton, kFfResetId, "Rese&t", 365, 164, 44, 12);
    add(ControlKind::kButton, kFfSettingsId, "S&ettings ...", 411, 164, 44, 12);
    add(ControlKind::kSlider, kFfScrollXId, "", 5, 178, 300, 12);
    add(ControlKind::kStatic, kStatic, "Drawmode:", 5, 194, 40, 9);
    add(ControlKind::kCheckBox, kFfLinesId, "Line", 5, 203, 24, 11);
    add(ControlKind::kCheckBox, kFfBarsId, "Bars", 30, 203, 24, 11);
    add(ControlKind::kStatic, kStatic, "Hz/ Notes", 60, 194, 40, 9);
    add(ControlKind::kCheckBox, kFfHzId, "Hz", 60, 203, 24, 11);
    add(ControlKind::kCheckBox, kFfNotesId, "Notes", 85, 203, 28, 11);
    add(ControlKind::kStatic, kStatic, "Freq lin/ log", 118, 194, 44, 9);
    add(ControlKind::kCheckBox, kFfFreqLinId, "lin", 118, 203, 22, 11);
    add(ControlKind::kCheckBox, kFfFreqLogId, "log", 141, 203, 22, 11);
    add(ControlKind::kStatic, kStatic, "dB lin/ log", 168, 194, 44, 9);
    add(ControlKind::kCheckBox, kFfDbLinId, "lin", 168, 203, 22, 11);
    add(ControlKind::kCheckBox, kFfDbLogId, "log", 191, 203, 22, 11);
    add(ControlKind::kButton, kFfZoomInId, "&+", 218, 202, 16, 12);
    add(ControlKind::kButton, kFfZoomOutId, "&-", 236, 202, 16, 12);
    add(ControlKind::kButton, kFfAllId, "All", 254, 202, 20, 12);
    add(ControlKind::kButton, kFfMaxId, "Max", 276, 202, 20, 12);
    add(ControlKind::kButton, kFfUpId, "up", 298, 202, 18, 12);
    add(ControlKind::kButton, kFfDownId, "down", 318, 202, 22, 12);
    add(ControlKind::kButton, kFfPlayId, "&Play / Stop", 5, 218, 50, 12);
    add(ControlKind::kButton, kFfPreviewId, "Pre&view", 57, 218, 40, 12);
    add(ControlKind::kButton, kFfPlayOriginalId, "Play Ori&ginal", 99, 218, 50, 12);
    add(ControlKind::kCheckBox, kFfCreateCopyId, "Create Cop&y", 155, 219, 55, 10);
    add(ControlKind::kCheckBox, kFfCrossfadeId, "Create Crossfade", 212, 219, 70, 10);
    add(ControlKind::kButton, kFfExtendedId, "Extended options...", 285, 218, 70, 12, WS_DISABLED);
    add(ControlKind::kDefButton, IDOK, "&OK", 5, 234, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, 234, 50, 12);
    add(ControlKind::kButton, kFfHelpId, "&Help", 109, 234, 50, 12, WS_DISABLED);
    ui::RegisterDialogTemplate(t);
}

// WS_GROUP on a radio button starts a new exclusive group, which runs on to the next control with
// that style. A button added in the middle of a group therefore joins it, and one added without
// the style after a group's end extends that group.
void RegisterSettingsTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kFftFilterSettingsDialogId, "Advanced Settings", 272, 164);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Resolution", 5, 5, 50, 9);
    add(ControlKind::kComboDropList, kFsResolutionId, "", 5, 15, 50, 80, WS_VSCROLL);
    add(ControlKind::kStatic, kStatic, "Seconds", 60, 5, 40, 9);
    add(ControlKind::kComboDropList, kFsSecondsId, "", 60, 15, 40, 80, WS_VSCROLL);
    add(ControlKind::kRadioButton, kFsNormalId, "Normal", 5, 35, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsHighId, "High", 5, 46, 40, 10);
    add(ControlKind::kRadioButton, kFsNoiseId, "Noise", 50, 35, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsTonesId, "Tones", 50, 46, 40, 10);
    add(ControlKind::kRadioButton, kFsLeftId, "Left ", 95, 35, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsRightId, "Right ", 95, 46, 40, 10);
    add(ControlKind::kRadioButton, kFsBothId, "Both", 95, 57, 40, 10);
    add(ControlKind::kStatic, kStatic, "Threshold", 140, 5, 40, 9);
    add(ControlKind::kEdit, kFsThresholdId, "", 140, 15, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStatic, "Max", 175, 5, 30, 9);
    add(ControlKind::kEdit, kFsMaxRangeId, "", 175, 15, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStatic, "Min", 210, 5, 30, 9);
    add(ControlKind::kEdit, kFsMinRangeId, "", 210, 15, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStatic, "Draw Grid", 5, 75, 40, 9);
    add(ControlKind::kRadioButton, kFsGridOffId, "Off", 5, 85, 30, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsGridOnId, "On", 5, 96, 30, 10);
    add(ControlKind::kStatic, kStatic, "Curve numbers", 50, 75, 50, 9);
    add(ControlKind::kRadioButton, kFsCurves1Id, "1", 50, 85, 20, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsCurves2Id, "2", 50, 96, 20, 10);
    add(ControlKind::kRadioButton, kFsCurves3Id, "3", 50, 107, 20, 10);
    add(ControlKind::kStatic, kStatic, "Precision", 110, 75, 40, 9);
    add(ControlKind::kRadioButton, kFsLowId, "Low", 110, 85, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsPrecNormalId, "Normal", 110, 96, 40, 10);
    add(ControlKind::kRadioButton, kFsPrecHighId, "High", 110, 107, 40, 10);
    add(ControlKind::kStatic, kStatic, "Dynamic Filter Mode", 170, 75, 80, 9);
    // The ids of the first three morph choices must be consecutive: the handler computes
    // Morph_Mode from the distance to this one.
    add(ControlKind::kRadioButton, kFsMorph1Id, "1  Direct", 170, 85, 80, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kFsMorph2Id, "2  Circle/Direct", 170, 96, 80, 10);
    add(ControlKind::kRadioButton, kFsMorph3Id, "3  Circle", 170, 107, 80, 10);
    add(ControlKind::kButton, kFsCloseId, "&Close", 210, 145, 55, 14, WS_GROUP);
    // Hidden at the initialisation, as the template has them: they carry their commands all the same.
    add(ControlKind::kButton, kFsLoadSetupId, "&Load Setup...", 5, 145, 60, 14);
    add(ControlKind::kButton, kFsSaveSetupId, "&Save Setup...", 70, 145, 60, 14);
    add(ControlKind::kRadioButton, kFsMorph4Id, "4", 170, 118, 80, 10);
    add(ControlKind::kRadioButton, kFsTestId, "Test", 110, 118, 40, 10);
    add(ControlKind::kRadioButton, kFsTest2Id, "Test", 110, 129, 40, 10);
    add(ControlKind::kRadioButton, kFsTest1Id, "Test1", 150, 129, 40, 10);
    add(ControlKind::kRadioButton, kFsLowGermanId, "Niedrig", 5, 118, 40, 10);
    add(ControlKind::kRadioButton, kFsNormalGermanId, "Normal", 5, 129, 40, 10);
    add(ControlKind::kRadioButton, kFsHighGermanId, "Hoch", 50, 129, 40, 10);
    add(ControlKind::kEdit, kFsFramesEditId, "", 60, 30, 30, 12);
    ui::RegisterDialogTemplate(t);
}

// The pair of files that carries the last used state from one opening to the next: "tfi" holds the
// settings and "tfix" the curves. Both OK and Cancel write it.
std::string LastUsedPath(const char* ext) { return controls::PresetFilePath("fftfilt", 3, ext); }

class FftFilterDialog;
// The dialog now open, or null. Set in OnInitDialog and cleared in the destructor; the accessors
// at the end of the file depend on it.
FftFilterDialog* g_Open = nullptr;

// The plot inside the dialog. It keeps no drawing or mouse state of its own and hands painting and
// left-button input to the owner. The owner holds this window in graph_, so the raw back pointer
// stays valid as long as the window object exists.
class SpectralGraphWindow : public ui::Window {
public:
    explicit SpectralGraphWindow(FftFilterDialog* owner) : owner_(owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    FftFilterDialog* owner_;
};

// The "Advanced Settings" window, created modeless beside the main dialog. Each control writes
// straight into the shared record and then asks the owner for a new analysis or a redraw,
// depending on what the setting affects.
class FftFilterSettingsDialog : public ui::Dialog {
public:
    FftFilterSettingsDialog(FftFilterDialog* owner, HWND parent)
        : ui::Dialog(kFftFilterSettingsDialogId, parent), owner_(owner) {}
    bool OnInitDialog() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void OnOK() override;
    // Closes without taking anything back: the edits are already in the shared record. Unlike OnOK
    // it does not wait for playback to end.
    void OnCancel() override { Close(); }
    void Refresh();

private:
    void Close();
    void SetEdit(int32_t id, int32_t value);
    void LoadSetup();
    void SaveSetup();
    FftFilterDialog* owner_;
    // True while the code itself fills the controls. Setting an edit's text raises EN_CHANGE just
    // as typing does, and without this mark a half-filled dialog would write its values back into
    // the record.
    bool refreshing_ = false;
};

// The main dialog. It owns the graph window and the settings sub-dialog, while the curves and
// settings live in the shared record and outlast it.
class FftFilterDialog : public ui::Dialog {
public:
    explicit FftFilterDialog(ProjektInfo* pi) : ui::Dialog(kFftFilterDialogId), pi_(pi) {}
    // Clears the global pointer only if it still names this object, so a later dialog's entry
    // would not be wiped.
    ~FftFilterDialog() override {
        if (g_Open == this) g_Open = nullptr;
    }

    // Returns a window that stays owned by graph_. For other ids, or when the window cannot be
    // created, the result is null; Paint, Redraw and the accessors test graph_ for that reason.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kFfGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // The item's rectangle is in dialog units; Create needs pixels.
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<SpectralGraphWindow>(this);
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        return graph_.get();
    }

    // The order matters: settings first, then the sample rate and the plot geometry, then the
    // analysis of all sets, and the last used files on top. Only after that are the controls
    // filled, because they show the finished record. Publishing comes last, so the preview starts
    // with the curves on display.
    bool OnInitDialog() override {
        g_Open = this;
        GlobalSpectralState& g = SpectralState();
        // Lasts as long as the program runs, so the first opening is told apart from the later
        // ones. The first one takes the defaults and ignores the last used files even if an
        // earlier run left them.
        static bool opened = false;
        const bool first = !opened;
        opened = true;
        if (first || !g.HaveSaved)
            ApplySpectralDefaults(g);
        else
            RestoreSpectralSettings(g);
        // State of a single session, reset whatever was restored above. Mode 1 is Static, and
        // Edited = 1 makes the first Preview render instead of replaying an older result.
        g.LevelMax = 0, g.ProcessState = 2, g.Edited = 1, g.s.Mode = 1, g.SubDialogOpen = 0;
        g.FirstUse = 1, g.SizeChanged = 0, g.MouseDown = 0, g.HavePrevious = 0, g.ZoomToggled = 0;
        g.NotesRequested = 0, g.AnalysisDone = 0, g.DialogBusy = 0, g.RealtimeMode = 0;
        g.LevelHeadroom = 1.0f;
        ProjektInfo* project = nullptr;
        int32_t s = 0, e = 0;
        // Without a usable work range or a positive rate the dialog goes on with 44100, so the
        // frequency axis still has a rate to work with.
        g.SampleRate = SpectralWorkRange(pi_, &project, &s, &e) && project->pi_Rate > 0 ? project->pi_Rate : 44100;
        if (graph_) {
            const RECT rc = graph_->GetClientRect();
            InitGlobalSpectrumGraph(graphView_, rc.right - rc.left, rc.bottom - rc.top);
            // The record's own mapping works on the same plot.
            const SpectrumGraphLayout& l = graphView_.view.layout;
            g.GraphLeft = l.left, g.GraphTop = l.top, g.GraphRight = l.right, g.GraphBottom = l.bottom;
        }
        ClearDrawnPoints(g);
        g.WorkFftSize = g.s.Resolution;
        AnalyseAllSets();
        // On later openings the last used pair replaces the restored settings, provided the
        // settings file exists. The old resolution is noted before the read, because the read can
        // change it.
        if (!first) {
            const std::string settings = LastUsedPath("tfi"), curves = LastUsedPath("tfix");
            if (plat::FileExists(settings.c_str())) {
                g.RedrawSnapshot.Resolution = g.s.Resolution;
                ReadSpectralPreset(g, settings.c_str(), curves.c_str());
                // The file may bring another mode; the dialog still opens in Static. The working
                // size then has to follow the resolution just read.
                g.s.Mode = 1;
                g.WorkFftSize = g.s.Resolution;
            }
        }
        SyncCurveSets(g);
        FloorSpectra(g);

        // Ranges come before SetSliders, because a trackbar keeps its position within the range it
        // has at that moment. The volume slider's 61 positions stand for -40 to +20 dB.
        ui::SendMessage(GetDlgItem(kFfZoomYId), TBM_SETRANGE, 1, MAKELONG(0, 1000));
        ui::SendMessage(GetDlgItem(kFfZoomFilterId), TBM_SETRANGE, 1, MAKELONG(0, 1000));
        ui::SendMessage(GetDlgItem(kFfScrollXId), TBM_SETRANGE, 1, MAKELONG(0, 1000));
        ui::SendMessage(GetDlgItem(kFfVolId), TBM_SETRANGE, 1, MAKELONG(0, 60));
        SetSliders();
        // A VIP project whose flag 0x4000000 is clear. The crossfade box is disabled for it, while
        // a VIP project with the flag set loses the copy box instead.
        const bool vipWithoutRange = pi_->pi_Kind == kProjektVip && !(pi_->pi_Flags & 0x4000000);
        // Bit 0x10000 of the flags holds this choice. The fallback -1 has all bits set, so the box
        // is checked when nothing was stored.
        CheckDlgButton(kFfCreateCopyId, (GetSettingInt("Factors", "UndoFunctionFlags", -1) & 0x10000) ? BST_CHECKED
                                                                                                        : BST_UNCHECKED);
        CheckDlgButton(kFfCrossfadeId, CrossfadeSwitch(kFftFilterEffect) ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kFfCrossfadeId), !vipWithoutRange);
        // Hidden, but still holding the state set above: OnOK reads it all the same and so writes
        // the stored bit back unchanged.
        if (pi_->pi_Kind == kProjektVip && !vipWithoutRange) ui::ShowWindow(GetDlgItem(kFfCreateCopyId), SW_HIDE);
        FillPresetList();
        UpdateButtons();
        PublishFftFilterCurves(g);
        return true;
    }

    // Trackbars report their movement as scroll messages with their own window handle in lParam. A
    // scroll message without a handle comes from a window's own scroll bar and goes to the base
    // class.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            OnSlider(ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
        // Playback can start or end without a command to this dialog. Updating after a paint
        // brings the enabled states in line with it.
        if (message == WM_PAINT) UpdateButtons();
        return r;
    }

    // Cases that break fall through to the common update of buttons and graph at the end. Ids not
    // handled here return from the default branch and skip that update.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(CBN_SELCHANGE) && int32_t(id) == kFfPresetListId) return LoadChosenPreset(), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        GlobalSpectralState& g = SpectralState();
        switch (int32_t(id)) {
            case kFfStaticId: case kFfDynStartId: case kFfDynEndId:
                // Gives 1, 2 or 3 from the consecutive ids: the Dynamic End box is two above
                // Static, so 2 + 1 = 3.
                g.s.Mode = int16_t(int32_t(id) - kFfStaticId + 1);
                break;
            case kFfLinesId: case kFfBarsId: g.s.Drawmode = int16_t(id == UINT(kFfLinesId) ? 1 : 2); break;
            case kFfDbLinId: g.s.dB_lin_vs_log = 1; break;
            case kFfDbLogId: g.s.dB_lin_vs_log = 2; break;
            case kFfHzId: g.s.Notes_vs_kHz = 1, g.NotesRequested = 0; break;
            case kFfNotesId:
                // Notes exist only on the logarithmic axis; on the linear one the click changes
                // nothing and UpdateButtons puts the boxes back.
                if (g.s.Freq_lin_vs_log == 2) g.s.Notes_vs_kHz = 2, g.NotesRequested = 1;
                break;
            case kFfFreqLinId: case kFfFreqLogId:
                g.s.Freq_lin_vs_log = int16_t(id == UINT(kFfFreqLinId) ? 1 : 2);
                // NotesRequested remembers the wish across a visit to the linear axis. With notes
                // shown, "lin" sets Notes_vs_kHz to 1 but leaves the request, and "log" then
                // brings back 2. Choosing Hz clears the request.
                g.s.Notes_vs_kHz = g.s.Freq_lin_vs_log == 2 && g.NotesRequested ? 2 : 1;
                if (FftFilterSettingsChanged(g)) UpdateGlobalSpectrumScale(g), KeepGlobalZoomAnchor(g);
                break;
            case kFfEditAnalyseId: case kFfEditFilterId: case kFfEditDirectId:
                g.s.Edit_Mode = int16_t(int32_t(id) - kFfEditAnalyseId + 1);
                break;
            case kFfZoomInId:
                if (g.ZoomLevel >= 11) g.ZoomLevel = 10;
                else g.ZoomToggled = 0, g.ZoomLevel += 1;
                Zoom();
                break;
            case kFfZoomOutId:
                g.ZoomToggled = 0;
                g.ZoomLevel = std::max(0.0f, g.ZoomLevel - 1);
                Zoom();
                break;
            case kFfAllId: case kFfMaxId:
                // The first click on All or Max keeps the present level and jumps to 0 or 10; the
                // next click on either of them returns. From level 3, All gives 0 and a following
                // Max gives 3 again, not 10. A step of the zoom buttons that changes the level
                // normally clears the toggle first, so the next jump saves the new level.
                if (g.ZoomToggled) {
                    g.ZoomLevel = g.ZoomLevelSaved, g.ZoomToggled = 0;
                } else {
                    g.ZoomLevelSaved = g.ZoomLevel, g.ZoomLevel = id == UINT(kFfAllId) ? 0.0f : 10.0f, g.ZoomToggled = 1;
                }
                Zoom();
                break;
            // Steps of a tenth, finer than the slider, which has whole positions from 0 to 1000.
            // The limits are the slider's own.
            case kFfUpId: g.s.Scrollx = std::min(1000.0f, g.s.Scrollx + 0.1f); break;
            case kFfDownId: g.s.Scrollx = std::max(0.0f, g.s.Scrollx - 0.1f); break;
            case kFfAnalyseAllId: AnalyseAll(); break;
            case kFfAnalyseToFilterId: CopySpectrumToFilter(g), EditStep(); break;
            case kFfInvertId: InvertFilterCurve(g), EditStep(); break;
            case kFfCapId: CapEditedSpectrum(g), EditStep(); break;
            // The level returns to 0 dB before the curves are reset. Both stores of drawn points,
            // the record's and the graph view's, are emptied as well, or traces of the old drawing
            // could remain. SetSliders then moves the volume slider to position 40 and its text to
            // 0.0 dB.
            case kFfResetId:
                g.Volold = 1.0f, g.s.Vol = 0;
                ApplyOutputLevelToCurves(g);
                ClearDrawnPoints(g);
                ClearCurveDrawPoints(graphView_.view);
                ResetCurveSet(g);
                SetSliders();
                EditStep();
                break;
            case kFfPlayId:
                g.PreviewInputMode = 2, g.PreviewChannel = 0;
                ToggleSpectralPreview(pi_, kFftFilterPreviewKind);
                break;
            case kFfPreviewId: Preview(); break;
            case kFfPlayOriginalId: PlayOriginalRange(pi_); break;
            case kFfSettingsId: OpenSettings(); break;
            case kFfSaveId: SavePreset(); break;
            case kFfLoadId: LoadPresetFile(); break;
            case kFfDeleteId: DeleteChosenPreset(); break;
            // Covers OK and Cancel too, which the base class passes on to OnOK and OnCancel.
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        UpdateButtons();
        Redraw();
        return true;
    }

    // Does nothing while playback cannot be stopped, so the dialog stays open. The sub-dialog is
    // closed first. The state is then kept twice: in the last used files and through
    // StoreSpectralSettings, from which the next opening restores it.
    void OnOK() override {
        if (!StopPreview()) return;
        GlobalSpectralState& g = SpectralState();
        CloseSettings();
        SaveLastUsed();
        StoreSpectralSettings(g);
        g.ProcessState = 2, g.RealtimeMode = 0, g.RingPos = 0;
        // Replaces bit 0x10000 alone and keeps the other flags. With nothing stored, the -1 and an
        // unchecked box give -65537, which is every bit set but this one.
        editui::SetSetting("Factors", "UndoFunctionFlags",
                           double((GetSettingInt("Factors", "UndoFunctionFlags", -1) & ~0x10000) |
                                  (IsDlgButtonChecked(kFfCreateCopyId) == BST_CHECKED ? 0x10000 : 0)));
        SetCrossfadeSwitch(kFftFilterEffect, IsDlgButtonChecked(kFfCrossfadeId) == BST_CHECKED);
        EndDialog(IDOK);
    }

    // Cancel withholds the result from the caller, not the edits: curves and settings are saved as
    // with OK and return at the next opening. The choices for copy and crossfade are not stored,
    // and the filter buffers are freed because no processing follows.
    void OnCancel() override {
        if (!StopPreview()) return;
        GlobalSpectralState& g = SpectralState();
        CloseSettings();
        SaveLastUsed();
        g.FirstUse = 0;
        FreeSpectralFilterBuffers(g);
        StoreSpectralSettings(g);
        EndDialog(IDCANCEL);
    }

    // ---- the graph ----

    void Paint(ui::DC* dc) {
        // Called from the graph window's WM_PAINT with its device context, so the drawing must
        // stay within that call.
        if (!graph_) return;
        GlobalSpectralState& g = SpectralState();
        const SpectrumGraphLayout& l = graphView_.view.layout;
        if (!DrawGlobalSpectrumGraph(g, graphView_, l.left, l.right, nullptr, dc)) {
            // Nothing analysed (or the path busy): the face and an empty plot.
            const RECT rc = graph_->GetClientRect();
            ui::FillRect(dc, &rc, graphView_.gdi.faceBrush);
            // The layout's right and bottom are the last pixels of the plot, while a filled
            // rectangle leaves out its right and bottom edge; hence the + 1.
            const RECT plot{l.left, l.top, l.right + 1, l.bottom + 1};
            ui::FillRect(dc, &plot, graphView_.gdi.backBrush);
        }
    }
    void Redraw() {
        if (graph_) RedrawWholeGlobalSpectrum(SpectralState(), graphView_, graph_->Handle());
    }
    HWND Graph() const { return graph_ ? graph_->Handle() : nullptr; }
    SpectrumView* GraphView() { return graph_ ? &graphView_.view : nullptr; }
    // While the mouse is dragged, a changed curve is only published, so a running preview follows
    // the hand. Edited is set on release through EditStep, and from then on the offline preview
    // knows that it has to render again.
    void Mouse(UINT message, int32_t x, int32_t y) {
        GlobalSpectralState& g = SpectralState();
        const HWND w = Graph();
        if (message == WM_LBUTTONDOWN) {
            SpectrumGraphButtonDown(g, graphView_, w, x, y);
        } else if (message == WM_MOUSEMOVE) {
            if (SpectrumGraphMouseMove(g, graphView_, w, x, y)) PublishFftFilterCurves(g);
        } else if (message == WM_LBUTTONUP) {
            if (SpectrumGraphButtonUp(g, graphView_, w, x, y)) EditStep();
        }
    }

    // The settings changed in "Advanced Settings": analysed again where the analysis depends
    // on them.
    void ReanalyseIfChanged() {
        GlobalSpectralState& g = SpectralState();
        if (!FftFilterSettingsChanged(g)) return;
        // Read before the analysis runs, so the answer does not depend on what the analysis does
        // with the snapshot. The spectra are floored only when their size changed.
        const bool sized = g.RedrawSnapshot.Resolution != g.s.Resolution;
        AnalyseAllSets();
        SyncCurveSets(g);
        g.WorkFftSize = g.s.Resolution;
        if (sized) FloorSpectra(g);
        // Sets analysed with the new settings make an earlier "Analyse All" out of date; clearing
        // this lets UpdateButtons offer the button again.
        g.AnalysisDone = 0;
        EditStep();
        Redraw();
    }
    void RedrawIfChanged() {
        if (FftFilterSettingsChanged(SpectralState())) Redraw();
    }
    // Takes back what OpenSettings did: the open mark and the two disabled buttons. With settings_
    // already null only these are reset.
    void OnSettingsClosed() {
        // Called from inside the sub-dialog: it is deleted with this dialog, not now.
        if (settings_) retired_.push_back(std::move(settings_));
        SpectralState().SubDialogOpen = 0;
        ui::EnableWindow(GetDlgItem(IDOK), true);
        ui::EnableWindow(GetDlgItem(kFfSettingsId), true);
    }
    HWND SettingsWindow() const { return settings_ ? settings_->Handle() : nullptr; }
    bool WorkRange(ProjektInfo** project, int32_t* start, int32_t* end) const {
        return SpectralWorkRange(pi_, project, start, end);
    }
    // The common end of loading a preset from the list, from a file or from the sub-dialog. The
    // callers must have stored the old resolution in RedrawSnapshot before the read. EditStep runs
    // here even if nothing was analysed again, since new curves can arrive with unchanged
    // settings.
    void AfterPresetRead() {
        ReanalyseIfChanged();
        SetSliders();
        UpdateButtons();
        EditStep();
        Redraw();
    }

private:
    // Each pass sets the record's mode, which selects the set to fill, so the user's mode is kept
    // aside and put back after the loop. Mode 1 gets the chosen number of seconds, the two dynamic
    // sets 0.5 each.
    void AnalyseAllSets() {
        GlobalSpectralState& g = SpectralState();
        const int16_t mode = g.s.Mode;
        // Set once before the loop, not in each pass, so the three analyses share it.
        g.WarnOnce = 1;
        for (int16_t m = 1; m <= 3; ++m) {
            g.s.Mode = m;
            AnalyseSpectralRange(g, pi_, m == 1 ? float(g.s.Anal_Frames) : 0.5f);
        }
        g.s.Mode = mode;
        g.WorkFftSize = g.s.Resolution;
    }

    // Analyses for the current mode only and passes 0 in place of a length. The button is enabled
    // in mode 1 alone, which is why only curve set 1 is synchronised afterwards.
    void AnalyseAll() {
        GlobalSpectralState& g = SpectralState();
        ContinueProcessing = 1;
        g.LevelMax = 0, g.WarnOnce = 1;
        AnalyseSpectralRange(g, pi_, 0);
        // Set a second time because the flag is shared: whatever the analysis left in it, later
        // processing starts from 1.
        ContinueProcessing = 1;
        // Disables the button through UpdateButtons until changed settings cause a new analysis.
        g.AnalysisDone = 1;
        SyncCurveSet1(g);
        g.WorkFftSize = g.s.Resolution;
        EditStep();
    }

    // After every change of the curves: the preview hears the new set.
    void EditStep() {
        GlobalSpectralState& g = SpectralState();
        // Preview reads this mark: while it is set, the last rendered result is not played again.
        g.Edited = 1;
        PublishFftFilterCurves(g);
    }

    // Turns ZoomLevel into the horizontal zoom. The scale is rebuilt before the anchor is applied,
    // because the anchor has to be placed on the new scale. The sliders follow, as the scroll
    // position may have moved.
    void Zoom() {
        GlobalSpectralState& g = SpectralState();
        ZoomLevelToZoomx(g);
        if (FftFilterSettingsChanged(g)) UpdateGlobalSpectrumScale(g), KeepGlobalZoomAnchor(g);
        SetSliders();
    }

    void OnSlider(int32_t id) {
        GlobalSpectralState& g = SpectralState();
        // The position is asked from the control itself, so the same code serves both directions
        // and every kind of scroll notification.
        const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0));
        switch (id) {
            case kFfScrollXId: g.s.Scrollx = float(pos); break;
            // A vertical trackbar has its minimum at the top. Subtracting from 1000 makes moving
            // up increase the zoom: position 250 gives 750. SetSliders uses the same formula the
            // other way round.
            case kFfZoomYId: g.s.Zoomy = int16_t(1000 - pos); break;
            case kFfZoomFilterId: g.s.Zoomy_Filter = float(1000 - pos); break;
            case kFfVolId:
                // Position 40 is 0 dB; the ends 0 and 60 are -40 and +20 dB. This slider is not
                // mirrored, so moving down raises the level.
                g.s.Vol = float(pos - 40);
                ApplyOutputLevelToCurves(g);
                EditStep();
                ShowVolume();
                break;
            default: return;
        }
        if (FftFilterSettingsChanged(g)) Redraw();
    }

    // The inverse of OnSlider; both must change together. Setting a position by message sends no
    // scroll notification, so nothing is written back to the record.
    void SetSliders() {
        const GlobalSpectralState& g = SpectralState();
        ui::SendMessage(GetDlgItem(kFfZoomYId), TBM_SETPOS, 1, 1000 - g.s.Zoomy);
        ui::SendMessage(GetDlgItem(kFfZoomFilterId), TBM_SETPOS, 1, LPARAM(1000 - g.s.Zoomy_Filter));
        ui::SendMessage(GetDlgItem(kFfScrollXId), TBM_SETPOS, 1, LPARAM(g.s.Scrollx));
        // The level may have a fraction while the slider has whole positions: -2.6 dB gives 37.4
        // and so position 37. The text still shows -2.6 dB, as it is made from the record.
        ui::SendMessage(GetDlgItem(kFfVolId), TBM_SETPOS, 1, LPARAM(std::lround(g.s.Vol + 40)));
        ShowVolume();
    }
    void ShowVolume() {
        char text[32];
        std::snprintf(text, sizeof text, "%.1f dB", SpectralState().s.Vol);
        SetDlgItemText(kFfVolTextId, text);
    }

    // Brings every choice box in line with the record. It also writes to the record: the unit of
    // the frequency axis is corrected here before its boxes are set.
    void UpdateButtons() {
        GlobalSpectralState& g = SpectralState();
        auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        set(kFfLinesId, g.s.Drawmode == 1), set(kFfBarsId, g.s.Drawmode == 2);
        // A linear axis forces Hz. On the logarithmic axis a remembered wish for notes takes
        // effect again.
        if (g.s.Freq_lin_vs_log == 1) g.s.Notes_vs_kHz = 1;
        else if (g.NotesRequested) g.s.Notes_vs_kHz = 2;
        set(kFfHzId, g.s.Notes_vs_kHz == 1), set(kFfNotesId, g.s.Notes_vs_kHz == 2);
        ui::EnableWindow(GetDlgItem(kFfNotesId), g.s.Freq_lin_vs_log == 2);
        set(kFfFreqLinId, g.s.Freq_lin_vs_log == 1), set(kFfFreqLogId, g.s.Freq_lin_vs_log == 2);
        set(kFfDbLinId, g.s.dB_lin_vs_log == 1), set(kFfDbLogId, g.s.dB_lin_vs_log == 2);
        // Relies on the same consecutive ids as the command handler: m = 3 addresses the third box
        // of both groups.
        for (int32_t m = 1; m <= 3; ++m) set(kFfStaticId + m - 1, g.s.Mode == m), set(kFfEditAnalyseId + m - 1, g.s.Edit_Mode == m);
        // The direct morph analyses while it plays: no "Analyse All" then.
        const bool playingDirect = g.s.Morph_Mode == 1 && g.RealtimeMode == 1 && PlaybackRunning;
        // Needs Static mode and no full analysis since the last change of settings.
        ui::EnableWindow(GetDlgItem(kFfAnalyseAllId), g.s.Mode == 1 && !g.AnalysisDone && !playingDirect);
    }

    // 1 when nothing plays any more.
    bool StopPreview() {
        // Asks for a stop and then tests again, since playback may still be running afterwards.
        // The preview is released only once nothing plays, because the audio side could still be
        // reading from it. OnOK and OnCancel keep the dialog open on false.
        if (PlaybackRunning) StopEffectPreview(pi_, kFftFilterEffect);
        if (PlaybackRunning) return false;
        ReleaseFftFilterPreview();
        return true;
    }

    void Preview() {
        GlobalSpectralState& g = SpectralState();
        // Playback other than the offline preview is left alone; the click is then ignored.
        if (PlaybackRunning && g.PreviewActive != 1) return;
        g.PreviewActive = 1, g.ProcessState = 2, g.RealtimeMode = 0, g.PreviewChannel = 0, g.PreviewInputMode = 2;
        g.RingPos = 0;
        // The settings used for the last rendering. The finished preview is reused only if these
        // match, nothing was edited since and the preview project still exists.
        const auto& last = g.LastProcessed;
        const bool same = last.valid && last.Resolution == g.s.Resolution && last.Morph_Mode == g.s.Morph_Mode &&
                          last.Filter_Precision == g.s.Filter_Precision && last.Vol == g.s.Vol && last.Mode == g.s.Mode;
        if (!g.Edited && same && GetPreviewProject())
            PlayPreviewProject();
        else
            StartOfflinePreview(pi_, kFftFilterEffect, pi_);
        // Clearing the mark lets a second click replay the result. A volume change in between
        // passes through EditStep and sets it again, which forces a new rendering.
        g.Edited = 0, g.DialogBusy = 0;
    }

    // One sub-dialog at a time. settings_ is filled only after the window was created, so a
    // failure leaves it null and the button can be tried again.
    void OpenSettings() {
        if (settings_) return;
        auto s = std::make_unique<FftFilterSettingsDialog>(this, Handle());
        if (!s->Create()) return;
        settings_ = std::move(s);
        SpectralState().SubDialogOpen = 1;
        // OK stays disabled while the sub-dialog is open. Cancel does not, and OnCancel therefore
        // closes the sub-dialog itself.
        ui::EnableWindow(GetDlgItem(IDOK), false);
        ui::EnableWindow(GetDlgItem(kFfSettingsId), false);
    }
    // Closing from the owner's side. The window goes first, while settings_ still holds the
    // object; without an open sub-dialog nothing happens.
    void CloseSettings() {
        if (settings_) {
            ui::DestroyWindow(settings_->Handle());
            OnSettingsClosed();
        }
    }

    // ---- presets ----

    void SaveLastUsed() {
        WriteSpectralPreset(SpectralState(), LastUsedPath("tfi").c_str(), LastUsedPath("tfix").c_str());
    }

    // Entry 0 stands for unsaved parameters and the presets follow it; ChosenName relies on this
    // order. Selecting by message raises no CBN_SELCHANGE, so refilling the list does not load a
    // preset.
    void FillPresetList() {
        const HWND list = GetDlgItem(kFfPresetListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        const std::string unsaved = GetResString(int32_t(controls::kStrUnsavedParameters),
                                                 "Unsaved Parameters  (Offline Editing) ");
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unsaved.c_str()));
        controls::FillPresetComboBox(Handle(), kFfPresetListId, kPresetExt);
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
    }

    std::string ChosenName() {
        const HWND list = GetDlgItem(kFfPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        // Covers the unsaved entry at 0 as well as the -1 for no selection.
        if (i <= 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        // An entry of a single blank counts as no name, so callers need only test for an empty
        // string.
        return text[0] == ' ' && !text[1] ? "" : text;
    }

    void LoadChosenPreset() {
        const std::string name = ChosenName();
        if (name.empty()) return;
        const std::string settings = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        const std::string curves = controls::PresetFilePath(name.c_str(), 3, "ffx");
        // A preset from the list needs both files. If one is missing nothing is read, and the
        // record keeps its curves and settings.
        if (!plat::FileExists(settings.c_str()) || !plat::FileExists(curves.c_str())) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        GlobalSpectralState& g = SpectralState();
        // Noted before the read so that ReanalyseIfChanged can tell whether the preset brought
        // another resolution.
        g.RedrawSnapshot.Resolution = g.s.Resolution;
        if (ReadSpectralPreset(g, settings.c_str(), curves.c_str()) != kPresetRefused) AfterPresetRead();
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        // The dot counts as the start of an extension only after the last slash. "/a/soft.fff"
        // gives the base "/a/soft", while "/a.b/soft" stays whole because its dot belongs to the
        // folder. Both files of the pair are named from this base.
        const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
        const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path;
        WriteSpectralPreset(SpectralState(), (base + ".fff").c_str(), (base + ".ffx").c_str());
        FillPresetList();
    }

    void LoadPresetFile() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) return;
        // Tested before anything is read, so a refused simulator preset leaves the record
        // untouched.
        if (IsSpectralSimulatorPreset(path.c_str())) {
            ShowMessage(GetResString(62060, "No processing for spectral simulator presets adhere."), kMbOk);
            return;
        }
        GlobalSpectralState& g = SpectralState();
        g.RedrawSnapshot.Resolution = g.s.Resolution;
        if (ReadSpectralPreset(g, path.c_str(), SpectralCurvePathFor(path).c_str()) != kPresetRefused) AfterPresetRead();
        // Selects the unsaved entry again, since the parameters now come from a file and not from
        // the chosen list entry.
        FillPresetList();
    }

    void DeleteChosenPreset() {
        const std::string name = ChosenName();
        if (name.empty()) return;
        // Only the first choice deletes; any other result leaves both files in place.
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        plat::DeleteFile(controls::PresetFilePath(name.c_str(), 3, kPresetExt).c_str());
        plat::DeleteFile(controls::PresetFilePath(name.c_str(), 3, "ffx").c_str());
        FillPresetList();
    }

    // Not owned, and must not be null: OnInitDialog reads its kind without a test.
    // RunFftFilterDialog returns early when it has no project.
    ProjektInfo* pi_;
    // Given its size in OnInitDialog only if the graph window exists, so GraphView hands it out
    // only then.
    GlobalSpectrumGraph graphView_;
    std::unique_ptr<SpectralGraphWindow> graph_;
    // The open sub-dialog, or null when there is none.
    std::unique_ptr<FftFilterSettingsDialog> settings_;
    // Closed sub-dialogs, kept until this dialog ends. A sub-dialog that closes itself is still
    // inside one of its own methods at that moment, and deleting it there would pull the object
    // from under the running code.
    std::vector<std::unique_ptr<FftFilterSettingsDialog>> retired_;
};

LRESULT SpectralGraphWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            ui::PAINTSTRUCT ps{};
            // BeginPaint also marks the area as drawn. Without it the system would keep sending
            // WM_PAINT.
            if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                owner_->Paint(dc);
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        case WM_LBUTTONDOWN: case WM_MOUSEMOVE: case WM_LBUTTONUP:
            // These macros keep the sign of the coordinates, which can be negative when the
            // pointer is dragged beyond the left or top edge.
            owner_->Mouse(message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            return 0;
        default: return ui::Window::WindowProc(message, wParam, lParam);
    }
}

// ---- "Advanced Settings" ----

bool FftFilterSettingsDialog::OnInitDialog() {
    const HWND resolution = GetDlgItem(kFsResolutionId);
    // Fills eight entries, 256 to 32768, so entry i stands for 256 shifted left by i. The
    // selection handler and the clamp to 0..7 in Refresh depend on this sequence.
    for (int32_t n = 256; n <= 32768; n *= 2) {
        const std::string text = std::to_string(n);
        ui::SendMessage(resolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const HWND seconds = GetDlgItem(kFsSecondsId);
    // Entry i stands for i + 1 seconds; the selection handler and Refresh convert in the same way.
    for (int32_t s = 1; s <= 60; ++s) {
        const std::string text = std::to_string(s);
        ui::SendMessage(seconds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    for (int32_t id : {kFsLoadSetupId, kFsSaveSetupId, kFsMorph4Id, kFsTestId, kFsTest2Id, kFsTest1Id, kFsLowGermanId,
                       kFsNormalGermanId, kFsHighGermanId, kFsFramesEditId})
        ui::ShowWindow(GetDlgItem(id), SW_HIDE);
    // Must come before the test for a mono source, which looks at the checked channel to decide
    // which of the choices to disable.
    Refresh();
    // A mono source has one channel to offer: the choices it does not hold are disabled.
    ProjektInfo* project = nullptr;
    int32_t s = 0, e = 0;
    if (owner_->WorkRange(&project, &s, &e)) {
        const SampleInfo* first = FirstTrack(project);
        // One track with one channel. With two or more tracks the channel choices stay available
        // even if the first track is mono.
        if (first && first->si_Channels == 1 && TrackCount(project) < 2)
            for (int32_t id : {kFsLeftId, kFsRightId, kFsBothId})
                if (IsDlgButtonChecked(id) != BST_CHECKED) ui::EnableWindow(GetDlgItem(id), false);
    }
    return true;
}

// Raises EN_CHANGE, so callers set refreshing_ around it.
void FftFilterSettingsDialog::SetEdit(int32_t id, int32_t value) {
    SetDlgItemText(id, std::to_string(value).c_str());
}

// Shows the whole record in the controls, the hidden ones included. It is used at the start and
// after a setup was loaded.
void FftFilterSettingsDialog::Refresh() {
    const GlobalSpectralState& g = SpectralState();
    refreshing_ = true;
    SetEdit(kFsThresholdId, g.s.Threshold);
    SetEdit(kFsMaxRangeId, g.s.Max_Range);
    SetEdit(kFsMinRangeId, g.s.Min_Range);
    SetEdit(kFsFramesEditId, g.s.Anal_Frames);
    // A resolution outside the list selects the nearest end of it instead of leaving the box
    // without a selection.
    ui::SendMessage(GetDlgItem(kFsResolutionId), CB_SETCURSEL, WPARAM(std::clamp(SpectralResolutionIndex(g.s.Resolution), 0, 7)), 0);
    ui::SendMessage(GetDlgItem(kFsSecondsId), CB_SETCURSEL, WPARAM(std::clamp<int32_t>(g.s.Anal_Frames - 1, 0, 59)), 0);
    auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
    set(kFsNormalId, g.s.Analyse_Precision == 0), set(kFsHighId, g.s.Analyse_Precision == 1);
    set(kFsNoiseId, g.s.Analyse_Accuracy == 1), set(kFsTonesId, g.s.Analyse_Accuracy == 2);
    set(kFsLeftId, g.s.Channels == 1), set(kFsRightId, g.s.Channels == 2), set(kFsBothId, g.s.Channels == 3);
    set(kFsGridOffId, g.s.Gitter != 2), set(kFsGridOnId, g.s.Gitter == 2);
    set(kFsCurves1Id, g.s.Number_Figures == 1), set(kFsCurves2Id, g.s.Number_Figures == 2);
    set(kFsCurves3Id, g.s.Number_Figures == 3);
    set(kFsLowId, g.s.Filter_Precision == 8), set(kFsPrecNormalId, g.s.Filter_Precision == 3);
    set(kFsPrecHighId, g.s.Filter_Precision == 4);
    set(kFsMorph1Id, g.s.Morph_Mode == 1), set(kFsMorph2Id, g.s.Morph_Mode == 2), set(kFsMorph3Id, g.s.Morph_Mode == 3);
    set(kFsMorph4Id, g.s.Morph_Mode == 4);
    // The three test buttons share one precision value and are therefore set together.
    for (int32_t id : {kFsTestId, kFsTest2Id, kFsTest1Id}) set(id, g.s.Filter_Precision == 10);
    set(kFsLowGermanId, g.s.Filter_Precision == 8), set(kFsNormalGermanId, g.s.Filter_Precision == 3);
    set(kFsHighGermanId, g.s.Filter_Precision == 4);
    refreshing_ = false;
}

// Handles typed numbers, list selections and buttons in turn. Every path ends in one of three
// ways: a new analysis, a redraw if the display settings changed, or no further step for settings
// that matter only to processing.
bool FftFilterSettingsDialog::OnCmdMsg(UINT id, int code, void* extra) {
    GlobalSpectralState& g = SpectralState();
    const int32_t i = int32_t(id);
    if (code == int(EN_CHANGE)) {
        if (refreshing_) return true;
        double v = 0;
        editui::ParseNumber(GetDlgItemText(i), &v);
        // The fraction is cut off towards zero, so 12.7 counts as 12.
        const int32_t n = int32_t(v);
        int32_t clamped = n;
        switch (i) {
            case kFsThresholdId: clamped = std::clamp(n, -200, 100), g.s.Threshold = int16_t(clamped); break;
            case kFsMaxRangeId:
                clamped = std::clamp(n, -50, 200), g.s.Max_Range = int16_t(clamped);
                // The bottom must stay below the top, or the axis would have no height. With Min
                // at -40, a Max of -50 moves Min to -51.
                if (g.s.Min_Range >= g.s.Max_Range) g.s.Min_Range = int16_t(g.s.Max_Range - 1);
                break;
            case kFsFramesEditId:
                // The seconds typed: analysed again when they differ.
                g.s.Anal_Frames = int16_t(std::clamp(n, 1, 60));
                owner_->ReanalyseIfChanged();
                return true;
            case kFsMinRangeId:
                // First the field's own limits, then the top of the axis. With Max at -20, a typed
                // -10 becomes -21. As Max is limited to -50 or more here, the second step does not
                // normally leave the range of the first.
                clamped = std::clamp(n, -200, 0);
                // The bottom of the filter axis stays below its top.
                clamped = std::min<int32_t>(clamped, g.s.Max_Range - 1);
                g.s.Min_Range = int16_t(clamped);
                break;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        // Puts the limited number back into the field, so a 250 typed for Max turns into 200. The
        // guard keeps this from being handled as new input.
        if (clamped != n) {
            refreshing_ = true;
            SetEdit(i, clamped);
            refreshing_ = false;
        }
        owner_->RedrawIfChanged();
        return true;
    }
    if (code == int(CBN_SELCHANGE)) {
        const int32_t index = int32_t(ui::SendMessage(GetDlgItem(i), CB_GETCURSEL, 0, 0));
        if (i == kFsResolutionId && index >= 0) {
            g.ResolutionIndex = int16_t(index);
            // Entry 0 is 256, which is 1 shifted by 8; entry 4 gives 4096.
            g.s.Resolution = 1 << (index + 8);
        } else if (i == kFsSecondsId && index >= 0) {
            g.s.Anal_Frames = int16_t(index + 1);
        } else {
            return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        owner_->ReanalyseIfChanged();
        return true;
    }
    if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
    // Set for choices that change what is measured. Those that change only the display leave it
    // false and cause at most a redraw.
    bool analyse = false;
    switch (i) {
        case kFsNormalId: case kFsHighId: g.s.Analyse_Precision = int16_t(i == kFsHighId), analyse = true; break;
        case kFsNoiseId: case kFsTonesId: g.s.Analyse_Accuracy = int16_t(i == kFsTonesId ? 2 : 1), analyse = true; break;
        case kFsLeftId: g.s.Channels = 1, analyse = true; break;
        case kFsRightId: g.s.Channels = 2, analyse = true; break;
        case kFsBothId: g.s.Channels = 3, analyse = true; break;
        case kFsGridOffId: g.s.Gitter = 1; break;
        case kFsGridOnId: g.s.Gitter = 2; break;
        case kFsCurves1Id: g.s.Number_Figures = 1; break;
        case kFsCurves2Id: g.s.Number_Figures = 2; break;
        case kFsCurves3Id: g.s.Number_Figures = 3; break;
        // Precision and morph mode affect neither the analysis nor the plot, so these cases return
        // at once. The offline preview still notices them, because Preview compares both with the
        // values of the last rendering.
        case kFsLowId: g.s.Filter_Precision = 8; return true;
        case kFsPrecNormalId: g.s.Filter_Precision = 3; return true;
        case kFsPrecHighId: g.s.Filter_Precision = 4; return true;
        case kFsMorph1Id: case kFsMorph2Id: case kFsMorph3Id: g.s.Morph_Mode = int16_t(i - kFsMorph1Id + 1); return true;
        case kFsMorph4Id: g.s.Morph_Mode = 4; return true;
        case kFsTestId: case kFsTest2Id: case kFsTest1Id: g.s.Filter_Precision = 10; return true;
        case kFsLowGermanId: g.s.Filter_Precision = 8; return true;
        case kFsNormalGermanId: g.s.Filter_Precision = 3; return true;
        case kFsHighGermanId: g.s.Filter_Precision = 4; return true;
        case kFsLoadSetupId: LoadSetup(); return true;
        case kFsSaveSetupId: SaveSetup(); return true;
        case kFsCloseId: Close(); return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    if (analyse)
        owner_->ReanalyseIfChanged();
    else
        owner_->RedrawIfChanged();
    return true;
}

// While a preview plays the dialog stays; otherwise the next Play starts a fresh stream.
void FftFilterSettingsDialog::OnOK() {
    if (PlaybackRunning) return;
    GlobalSpectralState& g = SpectralState();
    g.RealtimeMode = 0, g.RingPos = 0;
    Close();
}

// The owner's pointer is copied first, so the call after the window is gone does not read this
// object's member.
void FftFilterSettingsDialog::Close() {
    FftFilterDialog* owner = owner_;
    // The owner holds this dialog: it goes with the window.
    ui::DestroyWindow(Handle());
    // Moves this object into the owner's retired_ list, so it still exists when the call returns.
    owner->OnSettingsClosed();
}

// "Load Setup...": the settings and curves of an ".fff" pair (the companion ".ffx", else
// ".fffx"); the owner analyses again where the settings ask for it and shows them.
void FftFilterSettingsDialog::LoadSetup() {
    std::string path;
    if (!controls::RequestPresetFile(kPresetTitleId, kSetupFilter, kPresetExt, false, &path)) return;
    GlobalSpectralState& g = SpectralState();
    // Kept for the comparison in AfterPresetRead, as with the presets of the main dialog.
    g.RedrawSnapshot.Resolution = g.s.Resolution;
    std::string curves = SpectralCurvePathFor(path);
    // The last three letters are exchanged: "soft.ffx" becomes "soft.fffx". This name is taken
    // only if the first file is missing and the second exists; otherwise the usual path goes to
    // the reader.
    if (!plat::FileExists(curves.c_str()) && plat::FileExists((curves.substr(0, curves.size() - 3) + "fffx").c_str()))
        curves = curves.substr(0, curves.size() - 3) + "fffx";
    if (ReadSpectralPreset(g, path.c_str(), curves.c_str()) == kPresetRefused) return;
    owner_->AfterPresetRead();
    // AfterPresetRead brings the main dialog up to date; the controls of this window need their
    // own refresh.
    Refresh();
}

// "Save Setup...": a name without an extension gets ".fff"; the companion is ".ffx".
void FftFilterSettingsDialog::SaveSetup() {
    std::string path;
    if (!controls::RequestPresetFile(kPresetTitleId, kSetupFilter, kPresetExt, true, &path)) return;
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    // A dot in a folder name is no extension: "/a.b/soft" becomes "/a.b/soft.fff", while
    // "/a/soft.set" keeps its own ending.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".fff";
    WriteSpectralPreset(SpectralState(), path.c_str(), SpectralCurvePathFor(path).c_str());
}

int32_t RunFftFilter(EffectCall& call) { return RunFftFilterDialog(call); }

EffectProcessor* FftFilterProcessorMaker(EffectCall&) { return MakeGlobalFftFilterProcessor(1); }

}  // namespace

// Returns 1 for OK, and 0 for Cancel or when the call names neither a project nor a target. The
// project takes precedence over the target.
int32_t RunFftFilterDialog(EffectCall& call) {
    ProjektInfo* pi = call.project ? call.project : call.target;
    if (!pi) return 0;
    RegisterFftFilterTemplate();
    RegisterSettingsTemplate();
    // Room for the preview's frames while the dialog is open.
    const int32_t buffer = PlaySettings.RealTimeBufferSize;
    // A size of 2048 is raised to 8192, while 16384 stays. The old value is written back after the
    // dialog.
    PlaySettings.RealTimeBufferSize = std::max(buffer, kPreviewBufferFrames);
    // Filter buffers left from the real-time tool are freed once before the dialog starts;
    // clearing the mark keeps the next run from doing it again.
    if (RealtimeSpectralToolMark) {
        SpectralState().FirstUse = 0;
        FreeSpectralFilterBuffers(SpectralState());
        RealtimeSpectralToolMark = 0;
    }
    SpectralState().DialogBusy = 0;
    int result = 0;
    {
        // The block ends the dialog's life, with its graph and sub-dialogs, before the buffer size
        // is restored.
        FftFilterDialog dlg(pi);
        result = dlg.DoModal();
    }
    PlaySettings.RealTimeBufferSize = buffer;
    return result == IDOK ? 1 : 0;
}

// Connects the effect number with the dialog and with the maker of the offline processor. It has
// to run before the effect can be called through the table.
void InstallSpectralEffectEntries() { SetEffectEntry(kFftFilterEffect, {RunFftFilter, FftFilterProcessorMaker, 0}); }

// The three accessors return null while no dialog is open. The pointers they give belong to the
// dialog and must not be kept beyond its end.
HWND FftFilterSettingsWindow() { return g_Open ? g_Open->SettingsWindow() : nullptr; }
HWND FftFilterGraphWindow() { return g_Open ? g_Open->Graph() : nullptr; }
SpectrumView* FftFilterGraphView() { return g_Open ? g_Open->GraphView() : nullptr; }
