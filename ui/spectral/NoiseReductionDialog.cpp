/*
 * Runs the Noise Reduction dialog as an effect and holds the helper routines for its threshold
 * curve. The controls write straight into shared records reached through NrState, NrParams and
 * SpectralState, and the graph, the preview and the preset files work from the same records. A
 * change usually goes record first, then absorption factor, then threshold curve, then controls,
 * then publication to a running preview. Noise samples are other open wave projects, found by name
 * and measured when chosen. The modeless settings window edits the spectral record too and reports
 * back to the main dialog, which owns it.
 */
#include "ui/spectral/NoiseReductionDialog.h"
#include "controls/InvertedScroll.h"

#include <algorithm>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DSP/fftfilter/NoiseReduction.h"
#include "DSP/fftfilter/SpectralState.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/EffectSampleFiles.h"
#include "project/SpecialProjects.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/spectral/NoiseReductionRun.h"
#include "ui/spectral/SpectralRun.h"
#include "ui/dsp/NoiseSpectrumView.h"
#include "platform/ui/Gdi.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
// The least buffer size while the dialog is open. RunNoiseReductionDialog raises
// PlaySettings.RealTimeBufferSize to it and puts the old value back afterwards: 4096 becomes 8192,
// while 16384 stays as it is.
constexpr int32_t kPreviewBufferFrames = 8192;
// The list text that stands for "no sample". ChosenNoise compares against it, so the entry added
// to the list and this constant must stay the same.
constexpr const char* kNoNoise = " ";
constexpr const char* kPresetExt = "nrd";
constexpr const char* kPresetFilter = "(*.nrd)|*.nrd|(*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;
constexpr const char* kNoiseFileFilter =
    "RAP & HDP & WAV & IMR (*.rap;*.hdp;*.wav;*.imr)|*.rap;*.hdp;*.wav;*.imr|All files (*.*)|*.*||";

// The position in this list is stored as Presnoise and picks the row of kPresetRows, so the order
// must match the seven rows there.
const char* const kNoiseTypes[] = {"Medium Tonal Noise (e.g. Hum)", "Hard Tonal Noise (e.g. hum)", "Low Broadband Noise",
                                   "Medium Broadband Noise",        "Hard Broadband Noise",        "Grammophone1 (Medium)",
                                   "Grammophone2 (Hard)"};
// The position here is stored as Presaudio and picks the column of kPresetRows; the order must
// match the five entries of each row.
const char* const kMaterials[] = {"Speaking Voice", "Singing Voice", "Fast Beats / Percussion  ", "Songs",
                                  "Orchestral Instuments"};

// Res, Stren, Strength, StrengthFine, Smooth, Attack, Release, Mix by Presnoise (rows of five
// by Presaudio).
struct PresetRow {
    // One byte per value keeps the table compact, so an entry has to lie within -128 to 127. The
    // order of the fields is the order of the braces in kPresetRows.
    int8_t res, stren, strength, fine, smooth, attack, release, mix;
};
// Indexed [Presnoise][Presaudio]. For example [3][3], "Medium Broadband Noise" with "Songs", is
// {2, 2, 4, 0, 4, 3, 20, 20}: resolution choice 2 (4096 points), absorption choice 2 with strength
// 4, no fine offset, smooth 4, attack 3, release 20 and mix 20.
const PresetRow kPresetRows[7][5] = {
    {{1, 1, 2, 0, 1, 0, 0, 40}, {3, 1, 2, 0, 1, 0, 0, 40}, {1, 1, 2, 0, 1, 0, 0, 40}, {2, 1, 2, 0, 1, 0, 0, 40}, {3, 1, 2, 0, 1, 0, 0, 40}},
    {{1, 2, 4, 0, 3, 2, 20, 40}, {3, 2, 4, 0, 3, 2, 10, 40}, {1, 2, 4, 0, 2, 2, 20, 40}, {2, 2, 4, 0, 2, 2, 20, 40}, {3, 2, 4, 0, 1, 3, 20, 40}},
    {{1, 2, 4, 0, 1, 0, 0, 40}, {3, 2, 4, 0, 1, 0, 0, 40}, {1, 2, 4, 0, 1, 0, 0, 40}, {2, 2, 4, 0, 1, 0, 0, 40}, {3, 2, 4, 0, 1, 0, 0, 40}},
    {{1, 2, 4, 0, 3, 3, 20, 20}, {3, 2, 4, 0, 4, 3, 20, 20}, {1, 2, 4, 0, 3, 3, 20, 20}, {2, 2, 4, 0, 4, 3, 20, 20}, {3, 2, 4, 0, 2, 5, 20, 20}},
    {{1, 2, 4, 0, 12, 5, 30, 12}, {3, 2, 4, 0, 12, 15, 20, 12}, {1, 2, 4, 0, 10, 15, 20, 12}, {2, 2, 4, 0, 12, 15, 15, 12}, {3, 2, 4, 0, 6, 25, 20, 12}},
    {{1, 2, 4, 0, 12, 15, 20, 20}, {3, 2, 4, 0, 12, 15, 20, 20}, {1, 2, 4, 0, 12, 10, 20, 20}, {2, 2, 4, 0, 13, 15, 20, 15}, {3, 2, 4, 0, 8, 25, 20, 20}},
    {{1, 2, 4, 5, 15, 50, 10, 15}, {3, 2, 4, 5, 15, 50, 10, 15}, {1, 2, 4, 5, 15, 40, 10, 15}, {2, 2, 4, 5, 15, 50, 10, 20}, {3, 2, 4, 5, 12, 55, 10, 15}},
};

// Maps the three resolution buttons to a frame size: 1 gives 2048, 3 gives 8192, and 2 or any
// other value falls back to 4096.
int32_t ResolutionOfRes(int32_t res) { return res == 1 ? 2048 : res == 3 ? 8192 : 4096; }

// The first-opening values of the records.
void ApplyFirstOpeningValues() {
    GlobalSpectralState& g = SpectralState();
    NoiseReductionState& s = NrState();
    NoiseReductionParams& p = NrParams();
    g.s.Filter_Precision = 3;
    // Presnoise and Presaudio are list positions. On the first opening OnInitDialog applies their
    // preset row after this, so several values below are replaced at once: Smooth 1 becomes 4,
    // Attack 1 becomes 3, Release 10 becomes 20 and Mix 40 becomes 20. The drawing and analysis
    // settings are not in the row and stay.
    s.Presnoise = 3, s.Presaudio = 3, s.Strength = 4, s.Res = 2, s.Stren = 2, s.StrengthFine = 0;
    p.Mix = 40, p.Smooth = 1, p.Attack = 1, p.Release = 10, p.IslandLevelBase = -65;
    p.Further[0] = 12, p.Further[1] = 40, p.Further[2] = 90, p.Further[3] = 0;
    g.s.dB_lin_vs_log = 2, g.s.Gitter = 2, g.s.Morph_Mode = 2, g.s.Resolution = 4096;
    g.s.Drawmode = 1, g.s.Freq_lin_vs_log = 1, g.s.Notes_vs_kHz = 1, g.s.Analyse_Accuracy = 1, g.s.Anal_Frames = 1;
    g.s.Threshold = -120, g.s.Edit_Mode = 3, g.s.Max_Range = 6, g.s.Min_Range = -152, g.s.Channels = 3;
    g.s.Number_Figures = 3, g.s.Analyse_Precision = 0, g.s.Zoomx = 0, g.s.Scrollx = 1, g.s.Scrolly = 50, g.s.Zoomy = 50;
    g.s.Zoomy_Filter = 0;
}

// Cleared at the end of the first initialisation. Later openings then start from whatever the
// records still hold instead of the defaults.
bool g_FirstOpening = true;
// Name of the sample used last, kept across openings so that FillNoiseList can put it at the top
// again if that project is still open. A name is kept rather than a pointer because the project
// may be closed in between.
std::string g_RememberedNoise = "NoiseSample";

// Builds the layout in dialog units. The command handler turns several button ids into values by
// subtraction, such as i - kNrResLowId + 1, so the ids of the Resolution group and of the Filter /
// Morph Start / Morph End group must stay consecutive and in this order.
void RegisterNoiseReductionTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kNoiseReductionDialogId, "Noise Reduction", 424, 370);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, kStatic, "Noise Sample", 5, 5, 60, 9);
    // For a drop-down list the height of 80 covers the opened list, not just the closed field, as
    // usual for Windows combo boxes.
    add(ControlKind::kComboDropList, kNrNoiseListId, "", 5, 15, 150, 80, WS_VSCROLL);
    add(ControlKind::kButton, kNrPlayNoiseId, "Play", 160, 15, 30, 12);
    add(ControlKind::kButton, kNrLoadNoiseId, "Load", 192, 15, 30, 12);
    add(ControlKind::kStatic, kStatic, "Noise:", 5, 32, 60, 9);
    add(ControlKind::kComboDropList, kNrNoiseTypeId, "", 5, 42, 150, 80, WS_VSCROLL);
    add(ControlKind::kStatic, kStatic, "Audio Material:", 165, 32, 60, 9);
    add(ControlKind::kComboDropList, kNrMaterialId, "", 165, 42, 150, 80, WS_VSCROLL);
    add(ControlKind::kStatic, kStatic, "Resolution", 5, 60, 60, 9);
    // WS_GROUP on the first button starts a new radio group. Without it the buttons would join the
    // group before them, and choosing a resolution could clear a choice of another kind.
    add(ControlKind::kRadioButton, kNrResLowId, "Low", 5, 70, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrResMediumId, "Medium", 5, 81, 40, 10);
    add(ControlKind::kRadioButton, kNrResHighId, "High", 5, 92, 40, 10);
    add(ControlKind::kStatic, kStatic, "Absorption", 60, 60, 60, 9);
    add(ControlKind::kRadioButton, kNrAbsLowId, "Low", 60, 70, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrAbsMediumId, "Medium", 60, 81, 40, 10);
    add(ControlKind::kRadioButton, kNrAbsHighId, "High", 60, 92, 40, 10);
    add(ControlKind::kStatic, kStatic, "Overlap", 115, 60, 60, 9);
    add(ControlKind::kRadioButton, kNrPrecLowId, "Low", 115, 70, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrPrecNormalId, "Normal", 115, 81, 40, 10);
    add(ControlKind::kRadioButton, kNrPrecHighId, "High", 115, 92, 40, 10);
    add(ControlKind::kRadioButton, kNrPrecTestId, "Test", 115, 103, 40, 10);
    add(ControlKind::kStatic, kStatic, "Fine", 170, 60, 30, 9);
    add(ControlKind::kSlider, kNrFineId, "", 200, 60, 80, 12);
    add(ControlKind::kEdit, kNrFactorEditId, "", 285, 60, 40, 12);
    add(ControlKind::kStatic, kStatic, "Mix (Reduction) -dB", 170, 75, 30, 9);
    add(ControlKind::kSlider, kNrMixId, "", 200, 75, 80, 12);
    add(ControlKind::kEdit, kNrMixEditId, "", 285, 75, 40, 12);
    add(ControlKind::kStatic, kStatic, "Attack", 170, 90, 30, 9);
    add(ControlKind::kSlider, kNrAttackId, "", 200, 90, 80, 12);
    add(ControlKind::kEdit, kNrAttackEditId, "", 285, 90, 40, 12);
    add(ControlKind::kStatic, kStatic, "Release", 170, 105, 30, 9);
    add(ControlKind::kSlider, kNrReleaseId, "", 200, 105, 80, 12);
    add(ControlKind::kEdit, kNrReleaseEditId, "", 285, 105, 40, 12);
    add(ControlKind::kStatic, kStatic, "Smooth", 170, 120, 30, 9);
    add(ControlKind::kSlider, kNrSmoothId, "", 200, 120, 80, 12);
    add(ControlKind::kEdit, kNrSmoothEditId, "", 285, 120, 40, 12);
    add(ControlKind::kButton, kNrPlayId, "&Play / Stop", 5, 180, 50, 12);
    add(ControlKind::kButton, kNrTestMonoId, "Test &Mono", 57, 180, 45, 12);
    add(ControlKind::kButton, kNrPreviewId, "Pre&view", 104, 180, 40, 12);
    add(ControlKind::kButton, kNrPlayOriginalId, "Play Ori&ginal", 146, 180, 50, 12);
    add(ControlKind::kCheckBox, kNrCreateCopyId, "Create Cop&y", 200, 181, 55, 10);
    add(ControlKind::kCheckBox, kNrCrossfadeId, "Create Crossfade", 257, 181, 70, 10);
    add(ControlKind::kDefButton, IDOK, "&OK", 5, 200, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, 200, 50, 12);
    add(ControlKind::kComboDropList, kNrPresetListId, "", 5, 140, 150, 80, WS_VSCROLL);
    add(ControlKind::kButton, kNrSaveId, "&Save", 160, 140, 30, 12);
    add(ControlKind::kButton, kNrLoadId, "&Load", 192, 140, 30, 12);
    add(ControlKind::kButton, kNrDeleteId, "Delete", 224, 140, 30, 12);
    add(ControlKind::kButton, kNrSettingsId, "Settings...", 256, 140, 50, 12);
    add(ControlKind::kStatic, kStatic, "Graph", 330, 218, 60, 9);
    add(ControlKind::kRadioButton, kNrLinesId, "Lines", 330, 228, 32, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrBarsId, "Bars", 364, 228, 32, 10);
    add(ControlKind::kRadioButton, kNrFreqLinId, "Lin. Hz", 330, 242, 32, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrFreqLogId, "Log. Hz", 364, 242, 32, 10);
    add(ControlKind::kRadioButton, kNrDbLinId, "Lin.", 330, 256, 32, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrDbLogId, "dB", 364, 256, 32, 10);
    add(ControlKind::kRadioButton, kNrKhzId, "kHz", 330, 270, 32, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrNotesId, "Notes", 364, 270, 32, 10);
    add(ControlKind::kRadioButton, kNrEditFilterId, "Filter", 330, 284, 66, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrEditDirectId, "Spektral Edit", 330, 295, 66, 10);
    add(ControlKind::kRadioButton, kNrSetFilterId, "Filter", 330, 309, 66, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNrSetStartId, "Morph Start", 330, 320, 66, 10);
    add(ControlKind::kRadioButton, kNrSetEndId, "Morph End", 330, 331, 66, 10);
    add(ControlKind::kButton, kNrResetCurveId, "Reset", 112, 200, 30, 12);
    add(ControlKind::kButton, kNrAnalyseId, "Analyse All", 144, 200, 42, 12);
    add(ControlKind::kButton, kNrPreventClipId, "Prev. Clipp.", 188, 200, 42, 12);
    add(ControlKind::kButton, kNrZoomOutId, "Out", 232, 200, 22, 12);
    add(ControlKind::kButton, kNrZoomInId, "In", 256, 200, 22, 12);
    add(ControlKind::kButton, kNrZoomMaxId, "Max", 280, 200, 22, 12);
    add(ControlKind::kButton, kNrZoomAllId, "All", 304, 200, 22, 12);
    // A custom control: CreateCustomControl builds the NoiseGraphWindow for this id and places it
    // by this rectangle.
    add(ControlKind::kCustom, kNrGraphId, "Filter Graph (dB/ Hz)", 5, 218, 320, 136);
    add(ControlKind::kScrollBar, kNrScrollXId, "", 5, 356, 320, 9);
    add(ControlKind::kScrollBar, kNrLevelZoomId, "", 400, 218, 9, 136, SBS_VERT);
    add(ControlKind::kScrollBar, kNrFilterZoomId, "", 411, 218, 9, 136, SBS_VERT);
    // These three boxes are part of the template but are hidden when the dialog initialises.
    add(ControlKind::kCheckBox, kNrBypassId, "Bypass", 330, 140, 60, 10);
    add(ControlKind::kCheckBox, kNrSubBassId, "Sub Bass Filter", 330, 152, 66, 10);
    add(ControlKind::kCheckBox, kNrRemovedNoiseId, "Removed Noise", 330, 164, 66, 10);
    ui::RegisterDialogTemplate(t);
}

}  // namespace

// Places the three bars from the settings. The bars run inverted, so the position is the maximum
// minus the value: a Zoomy of 50 stands at 950. The horizontal bar counts in tenths, so a Scrollx
// of 50.0 stands at (1000 - 50) * 10 = 9500. Clamping keeps a record value outside the range from
// giving a position outside the bar.
void ShowNoiseGraphScrollBars(HWND dlg, const SpectralFilterSettings& s) {
    InitInvertedScrollBar(ui::GetDlgItem(dlg, kNrLevelZoomId), 1000, std::clamp(1000 - int32_t(s.Zoomy), 0, 1000));
    InitInvertedScrollBar(ui::GetDlgItem(dlg, kNrFilterZoomId), 1000,
                          std::clamp(1000 - int32_t(s.Zoomy_Filter), 0, 1000));
    InitInvertedScrollBar(ui::GetDlgItem(dlg, kNrScrollXId), 10000,
                          std::clamp(int32_t((1000.0f - s.Scrollx) * 10.0f), 0, 10000));
}

// Turns a scroll message back into a setting. It returns true when the bar is one of the graph's
// three, and false otherwise, which lets the dialog's WindowProc treat the control as a slider. A
// null bar gets id 0.
bool OnNoiseGraphScroll(HWND dlg, HWND bar, UINT code, int32_t pos, SpectralFilterSettings& s) {
    const int32_t id = bar ? ui::GetDlgCtrlID(bar) : 0;
    if (id == kNrScrollXId) {
        // The old position is derived from the setting, not asked of the bar, so line and page
        // steps start from the recorded value. The way back is the reverse sum: position 9500
        // gives 1000 - 950 = 50.
        const int32_t was = std::clamp(int32_t((1000.0f - s.Scrollx) * 10.0f), 0, 10000);
        const int32_t v = HandleInvertedScroll(code, pos, bar, 10000, was, 10);
        s.Scrollx = 1000.0f - float(v) * 0.1f;
        return true;
    }
    if (id != kNrLevelZoomId && id != kNrFilterZoomId) return false;
    int32_t level = std::clamp(1000 - int32_t(s.Zoomy), 0, 1000);
    int32_t filter = std::clamp(1000 - int32_t(s.Zoomy_Filter), 0, 1000);
    // A reference to whichever local value belongs to the moved bar, so the step below changes
    // that one and leaves the other at its present position.
    int32_t& v = id == kNrLevelZoomId ? level : filter;
    v = HandleInvertedScroll(code, pos, bar, 1000, v, 10);
    // Whichever bar moved, both values are taken.
    s.Zoomy = int16_t(1000 - level);
    // Both values went through whole numbers from 0 to 1000 above, so a fraction in Zoomy_Filter
    // is dropped here: 12.7 comes back as 12.
    s.Zoomy_Filter = float(1000 - filter);
    (void)dlg;
    return true;
}

namespace {

void RegisterNoiseSettingsTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kNrSettingsDialogId, "Advanced Settings", 272, 176);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    // The fields and buttons here act on the spectral record as they are used, through
    // NoiseSettingsDialog::OnCmdMsg. OK and Close both just close the window, so there is nothing
    // to apply or to take back.
    add(ControlKind::kStatic, kStatic, "Resolution", 5, 5, 50, 9);
    add(ControlKind::kComboDropList, kNsResolutionId, "", 5, 15, 50, 80, WS_VSCROLL);
    add(ControlKind::kStatic, kStatic, "Analysis Time (s)", 60, 5, 60, 9);
    add(ControlKind::kComboDropList, kNsSecondsId, "", 60, 15, 40, 80, WS_VSCROLL);
    add(ControlKind::kEdit, kNsFramesEditId, "", 102, 15, 25, 12);
    add(ControlKind::kRadioButton, kNsNormalId, "Normal", 5, 35, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNsHighId, "High", 5, 46, 40, 10);
    add(ControlKind::kEdit, kNsPrecisionEditId, "", 5, 57, 25, 12);
    add(ControlKind::kStatic, kStatic, "Analysis Accuracy", 50, 27, 60, 9);
    add(ControlKind::kRadioButton, kNsNoiseId, "Noise", 50, 35, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNsTonesId, "Tones", 50, 46, 40, 10);
    add(ControlKind::kRadioButton, kNsLeftId, "Left ", 95, 35, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNsRightId, "Right ", 95, 46, 40, 10);
    add(ControlKind::kRadioButton, kNsBothId, "Both", 95, 57, 40, 10);
    add(ControlKind::kStatic, kStatic, "Threshold (dB)", 140, 5, 40, 9);
    add(ControlKind::kEdit, kNsThresholdId, "", 140, 15, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStatic, "max. Range (dB)", 175, 5, 30, 9);
    add(ControlKind::kEdit, kNsMaxRangeId, "", 175, 15, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStatic, "min. Range (dB)", 210, 5, 30, 9);
    add(ControlKind::kEdit, kNsMinRangeId, "", 210, 15, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStatic, "Draw Grid", 5, 75, 40, 9);
    add(ControlKind::kRadioButton, kNsGridOffId, "Off", 5, 85, 30, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNsGridOnId, "On", 5, 96, 30, 10);
    add(ControlKind::kStatic, kStatic, "Curve numbers", 50, 75, 50, 9);
    add(ControlKind::kRadioButton, kNsCurves1Id, "1", 50, 85, 20, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNsCurves2Id, "2", 50, 96, 20, 10);
    add(ControlKind::kRadioButton, kNsCurves3Id, "3", 50, 107, 20, 10);
    add(ControlKind::kStatic, kStatic, "Precision", 110, 75, 40, 9);
    add(ControlKind::kRadioButton, kNsLowId, "Low", 110, 85, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kNsPrecNormalId, "Normal", 110, 96, 40, 10);
    add(ControlKind::kRadioButton, kNsPrecHighId, "High", 110, 107, 40, 10);
    add(ControlKind::kRadioButton, kNsTestId, "Test", 110, 118, 40, 10);
    add(ControlKind::kStatic, kStatic, "Dynamic Filter Mode", 170, 75, 80, 9);
    add(ControlKind::kRadioButton, kNsMorph1Id, "Direct", 170, 85, 80, 10, WS_GROUP);
    // The four mode buttons are addressed as kNsMorph1Id + 0 to + 3, both in Refresh and in the
    // handler, which stores id - kNsMorph1Id + 1. kNsMorph4Id therefore has to be kNsMorph1Id + 3.
    add(ControlKind::kRadioButton, kNsMorph1Id + 1, "Circle/Direct", 170, 96, 80, 10);
    add(ControlKind::kRadioButton, kNsMorph1Id + 2, "Circle", 170, 107, 80, 10);
    add(ControlKind::kRadioButton, kNsMorph4Id, "Static", 170, 118, 80, 10);
    add(ControlKind::kButton, kNsActualizeId, "Actualize", 5, 135, 60, 14);
    add(ControlKind::kButton, kNsLoadId, "&Load Setup...", 5, 157, 60, 14);
    add(ControlKind::kButton, kNsSaveId, "&Save Setup...", 70, 157, 60, 14);
    add(ControlKind::kDefButton, IDOK, "&OK", 145, 157, 55, 14, WS_GROUP);
    add(ControlKind::kButton, kNsCloseId, "&Close", 210, 157, 55, 14);
    // The second overlap group, hidden at the initialisation: it carries its commands all the same.
    add(ControlKind::kRadioButton, kNsTestGermanId, "Test", 5, 118, 40, 10);
    add(ControlKind::kRadioButton, kNsLowGermanId, "Niedrig", 50, 118, 40, 10);
    add(ControlKind::kRadioButton, kNsNormalGermanId, "Normal", 5, 129, 40, 10);
    add(ControlKind::kRadioButton, kNsHighGermanId, "Hoch", 50, 129, 40, 10);
    ui::RegisterDialogTemplate(t);
}

// Set 1's spectrum from the measured mean profile (0 stored as 1). false without curve arrays.
bool MeasuredSpectrumToSet1() {
    GlobalSpectralState& g = SpectralState();
    const NoiseReductionState& s = NrState();
    // The arrays are sized to the current resolution before they are written, since the loop fills
    // Resolution / 2 bins.
    if (!ResizeSpectralFilterBuffers(g) || !g.BuffersValid) return false;
    // The profile counts only when it was measured at the size now set; bins of another size would
    // stand for other frequencies. Without a matching profile each bin becomes 1 and the function
    // still returns true, so the result tells that the arrays exist, not that a noise was
    // measured.
    const bool measured = s.ProfileMean && s.AnalysedFftSize == g.s.Resolution;
    for (int32_t i = 0; i < g.s.Resolution / 2; ++i)
        g.Spectrum[0][i] = measured && s.ProfileMean[i] > 0 ? s.ProfileMean[i] : 1.0f;
    return true;
}

// The zoom level as Zoomx: linear axis level x 100, logarithmic 2^level (1 reads 0).
void ApplyNoiseZoomLevel() {
    GlobalSpectralState& g = SpectralState();
    // The level is limited first, then the result is limited to 0 to 1000 before it goes into 16
    // bits. Level 3 gives 300 on the linear axis and 2^3 = 8 on the logarithmic one. Level 10
    // gives 1000 on both, because 1024 is cut to 1000.
    g.ZoomLevel = std::clamp(g.ZoomLevel, 0.0f, 1000.0f);
    double x = g.s.Freq_lin_vs_log == 1 ? g.ZoomLevel * 100.0 : std::pow(2.0, double(g.ZoomLevel));
    if (g.s.Freq_lin_vs_log != 1 && x == 1.0) x = 0;
    g.s.Zoomx = int16_t(std::clamp(x, 0.0, 1000.0));
}

// Graph 507: the noise sample's measured spectrum ("In") and the threshold the reduction works
// against, the spectrum times the absorption factor ("Out").
// What the graph shows of the settings, for its redraw test: N, Smooth, the absorption factor,
// the display range and the view settings (the scrolls as whole numbers).
auto NoiseGraphKey() {
    // Redraw compares this tuple with the one stored at the last paint, so a setting that should
    // repaint the graph by itself must be listed here. The curve arrays are not part of it; code
    // that changes them calls ForceRedraw. A scroll position counts by its whole part, so 50.2 and
    // 50.9 are the same key.
    const GlobalSpectralState& g = SpectralState();
    const SpectralFilterSettings& s = g.s;
    return std::make_tuple(s.Resolution, NrParams().Smooth, NrState().AbsorptionFactor, g.LevelMin, g.LevelMax,
                           s.Analyse_Precision, s.Morph_Mode, s.Drawmode, s.Freq_lin_vs_log, s.dB_lin_vs_log,
                           int16_t(s.Scrollx), int16_t(s.Scrolly), s.Zoomx, s.Zoomy, s.Zoomy_Filter, s.Analyse_Accuracy,
                           s.Notes_vs_kHz, s.Threshold, s.Max_Range, s.Min_Range, s.Channels, s.Gitter, s.Number_Figures,
                           s.Filter_Precision, s.Anal_Frames, s.Mode, s.Edit_Mode);
}

// The graph control. It keeps no curves of its own: each paint reads the shared records as they
// are at that moment. It remembers the settings it drew with, so the dialog can skip needless
// repaints, and two counters that the functions at the end of the file hand out.
class NoiseGraphWindow : public ui::Window {
public:
    // drawnBins is the number of profile bins above zero at the last paint, or 0 when no profile
    // of the current size exists. paints counts the drawings since the window was made.
    int32_t drawnBins = 0, paints = 0;
    // The settings of the last drawing.
    decltype(NoiseGraphKey()) drawn{};
    // Needed because a default-filled key is no proof of a drawing. Until the first paint Redraw
    // asks for one whatever the key says.
    bool drawnOnce = false;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            Draw(dc);
            // Ends what BeginPaint started. The pair marks the area as painted; otherwise the
            // system would go on sending WM_PAINT.
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }

private:
    void Draw(ui::DC* dc) {
        // The key is taken at the start of the drawing and from the same records the drawing uses,
        // so a later difference means the picture is out of date.
        drawn = NoiseGraphKey(), drawnOnce = true, ++paints;
        const RECT rc = GetClientRect();
        const NoiseReductionState& s = NrState();
        GlobalSpectralState& g = SpectralState();
        SpectrumView v;
        // A record without a size yet still gets an empty graph, laid out for 2048 points.
        v.fftSize = g.s.Resolution > 0 ? g.s.Resolution : 2048;
        // The plot area leaves margins of 40 pixels on the left, 30 at the top, 30 on the right
        // and 70 at the bottom. A control of 400 by 300 pixels thus plots from 40 to 370 across
        // and from 30 to 230 down.
        v.layout.left = int16_t(rc.left + 40), v.layout.top = int16_t(rc.top + 30);
        v.layout.right = int16_t(rc.right - 30), v.layout.bottom = int16_t(rc.bottom - 70);
        // The record's range once it holds one, else the range a noise sample's profile spans.
        const bool range = g.LevelMax > g.LevelMin && g.LevelMin > 0;
        v.spektrMin = range ? g.LevelMin : 10, v.spektrMax = range ? g.LevelMax : 9900;
        // The settings can come from a file, so each is brought into the range the drawing is
        // given here. The three two-way choices below fall back to one side: a Drawmode other than
        // 2 counts as lines, and an axis setting other than 1 counts as logarithmic, the same
        // reading Refresh uses for the buttons.
        v.settings.displayLevel = int16_t(std::clamp<int32_t>(g.s.Number_Figures, 1, 3));
        v.settings.displaySelect = int16_t(std::clamp<int32_t>(g.s.Edit_Mode, 1, 3));
        v.settings.filterMode = int16_t(std::clamp<int32_t>(g.s.Mode, 1, 3));
        v.settings.drawStyle = int16_t(g.s.Drawmode == 2 ? 2 : 1);
        v.settings.freqAxis = int16_t(g.s.Freq_lin_vs_log == 1 ? 1 : 2);
        v.settings.levelAxis = int16_t(g.s.dB_lin_vs_log == 1 ? 1 : 2);
        v.settings.gridMode = g.s.Gitter, v.settings.freqUnit = g.s.Notes_vs_kHz;
        const int32_t half = v.fftSize / 2;
        const bool measured = s.ProfileMean && s.AnalysedFftSize == v.fftSize;
        const bool curves = g.BuffersValid && g.AllocatedFftSize == v.fftSize;
        // A row of zeros that stands in for curves that cannot be shown. The curve struct holds
        // plain pointers into it, so it has to live until DrawNoiseSpectrum returns.
        std::vector<float> none(size_t(half) + 1, 0.0f);
        drawnBins = 0;
        if (measured)
            for (int32_t k = 0; k < half; ++k) drawnBins += s.ProfileMean[k] > 0;
        NoiseCurves c;
        // Set 1 is drawn only with a matching profile, because MeasuredSpectrumToSet1 fills it
        // with ones when there is none and that would show as a curve. The other two sets need
        // just arrays of the right size.
        for (int32_t m = 0; m < 3; ++m) {
            c.in[m] = curves && (m > 0 || measured) ? g.Spectrum[m] : none.data();
            c.out[m] = curves && (m > 0 || measured) ? g.Result[m] : none.data();
        }
        c.ampFactor = s.AbsorptionFactor;
        DrawNoiseSpectrum(v, v.layout.left, v.layout.right, dc, c);
    }
};
// Borrowed pointer for the query functions. The dialog's graph_ owns the window, and the dialog's
// destructor clears this pointer.
NoiseGraphWindow* g_NoiseGraph = nullptr;

class NoiseReductionDialog;
// The dialog now open, or null. It is set in OnInitDialog and cleared in the destructor, and is
// not an owner.
NoiseReductionDialog* g_OpenNr = nullptr;

// "Advanced Settings": the analysis, overlap and drawing settings of the spectral record, live,
// and the ".eff" setup files. Modeless; its owner keeps it and disables OK while it is open.
class NoiseSettingsDialog : public ui::Dialog {
public:
    NoiseSettingsDialog(NoiseReductionDialog* owner, HWND parent, ProjektInfo* pi)
        : ui::Dialog(kNrSettingsDialogId, parent), owner_(owner), pi_(pi) {}
    bool OnInitDialog() override;
    bool OnCmdMsg(UINT id, int code, void* extra) override;
    void OnOK() override { Close(); }
    void OnCancel() override { Close(); }
    void Refresh();
    void Close();

private:
    void SetEdit(int32_t id, int32_t value) { SetDlgItemText(id, std::to_string(value).c_str()); }
    void LoadSetup();
    void SaveSetup();
    // Not owned. The owner holds this window object instead and keeps it until its own end, so the
    // pointer stays valid for the life of the window.
    NoiseReductionDialog* owner_;
    ProjektInfo* pi_;
    // True while Refresh writes the fields. Setting the text of an edit field raises EN_CHANGE,
    // and without this flag the handler would take the program's own text for input.
    bool refreshing_ = false;
};

// The modal main dialog on one project. It owns the graph window and the settings window. Its
// handlers change the shared records, let Refresh bring the controls in line, and finish with
// Changed so that a running preview gets the new settings. Result gives the chosen noise project
// after OK.
class NoiseReductionDialog : public ui::Dialog {
public:
    explicit NoiseReductionDialog(ProjektInfo* pi) : ui::Dialog(kNoiseReductionDialogId), pi_(pi) {}

    // Null until OnOK has passed all its checks, so a cancelled dialog returns no noise project.
    ProjektInfo* Result() const { return result_; }
    // Each global is cleared only if it still points to this dialog's own objects, so that a
    // pointer set by another dialog would survive.
    ~NoiseReductionDialog() override {
        if (g_NoiseGraph == graph_.get()) g_NoiseGraph = nullptr;
        if (g_OpenNr == this) g_OpenNr = nullptr;
    }

    HWND SettingsWindow() const { return settings_ ? settings_->Handle() : nullptr; }
    // Called from inside the window: the object goes with this dialog, not now.
    void OnSettingsClosed() {
        // Close is still running inside the settings object when it calls this. Destroying the
        // object here would let Close return into freed memory, so it is moved to retired_ and
        // destroyed along with the dialog.
        if (settings_) retired_.push_back(std::move(settings_));
        SpectralState().SubDialogOpen = 0;
        ui::EnableWindow(GetDlgItem(IDOK), true);
    }
    // A size, overlap or setup file changed in the window: the profiles follow, and the preview.
    void AfterSettingsChanged() {
        // The order matters: the arrays take the new size first, then the noise is measured and
        // its threshold written into them, then the controls and graph follow. Publishing comes
        // last, so the preview gets the finished state.
        GlobalSpectralState& g = SpectralState();
        ResizeSpectralFilterBuffers(g);
        CheckNoiseProfileCurrent(g.s.Resolution, g.s.Filter_Precision, false);
        SelectNoise();
        Refresh();
        Changed();
    }

    // Called for the template's custom items. The position is in dialog units and MapDialogRect
    // turns it into pixels. graph_ keeps ownership and the caller gets a plain pointer. If the
    // window cannot be made, graph_ is empty and the result null, which is why Redraw and
    // ForceRedraw test graph_.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kNrGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<NoiseGraphWindow>();
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        g_NoiseGraph = graph_.get();
        return graph_.get();
    }

    bool OnInitDialog() override {
        g_OpenNr = this;
        GlobalSpectralState& g = SpectralState();
        NoiseReductionState& s = NrState();
        NoiseReductionParams& p = NrParams();
        if (g_FirstOpening) ApplyFirstOpeningValues();
        // These values lie outside the ranges the controls allow (Attack 0 to 100, Smooth 0 to 20,
        // Mix 0 to 40), so none of the current settings can equal its snapshot.
        p.AttackSnapshot = p.SmoothSnapshot = -100, p.MixSnapshot = -110;
        // Marks the old measurement as void. No resolution is -100, so the size comparisons here
        // fail until a sample has been measured again.
        s.AnalysedFftSize = -100, s.AnalysedPrecision = -100, s.Reanalyse = 1, s.AnalysedProject = nullptr;
        g.s.Mode = 1;
        NrBuffers().ready = 0;
        NrBuffers().resetRequest = 1;
        AllocNoiseReductionBuffers();
        g.SubDialogOpen = 0, g.AnalysisDone = 0, g.NotesRequested = 0, g.ZoomToggled = 0;
        ResizeSpectralFilterBuffers(g);
        ProjektInfo* project = nullptr;
        int32_t a = 0, b = 0;
        // The rate comes from the project that is worked on. Without a work range, or with a rate
        // of 0, 44100 is used.
        g.SampleRate = SpectralWorkRange(pi_, &project, &a, &b) && project->pi_Rate > 0 ? project->pi_Rate : 44100;
        // A preview project left from earlier is closed, because Preview would otherwise play it
        // again instead of calculating a new one.
        if (GetPreviewProject()) CloseProjekt(GetPreviewProject(), 0);

        // Slider ranges all start at 0. The fine slider's 0 to 40 stands for StrengthFine from -20
        // to 20, so its middle position 20 means no offset.
        Range(kNrFineId, 40), Range(kNrMixId, 40), Range(kNrAttackId, 100), Range(kNrReleaseId, 100), Range(kNrSmoothId, 20);
        const HWND type = GetDlgItem(kNrNoiseTypeId), material = GetDlgItem(kNrMaterialId);
        for (const char* text : kNoiseTypes) ui::SendMessage(type, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        for (const char* text : kMaterials) ui::SendMessage(material, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        // The real-time denoiser's own switches.
        for (int32_t id : {kNrBypassId, kNrSubBassId, kNrRemovedNoiseId}) ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        // Effect 34's own "Create Copy" bit (0x10000 is the FFT filter's).
        const uint32_t copyBit = CreateCopyBit(kNoiseReductionEffect);
        // The setting is read as unsigned bits. A value of -1 has all bits set, so the box is then
        // ticked.
        CheckDlgButton(kNrCreateCopyId,
                       (uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1)) & copyBit) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kNrCrossfadeId, CrossfadeSwitch(kNoiseReductionEffect) ? BST_CHECKED : BST_UNCHECKED);
        FillNoiseList(g_RememberedNoise);
        if (g_FirstOpening) {
            // Only the first time: later openings keep what the user set, even if it no longer
            // matches the chosen noise and material.
            ApplyNoiseMaterialPreset();
            g_FirstOpening = false;
        }
        // The factor has to be known before SelectNoise, which ends by multiplying the measured
        // spectrum by it. Refresh comes last, when the records are complete.
        ComputeAbsorptionFactor();
        SelectNoise();
        FillPresetList();
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A scroll message from a control carries its handle in lParam; one from the window's own
        // scroll bars has 0 there and goes to the base class. The graph's bars are tried first,
        // and what they refuse is handled as a slider.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            if (OnNoiseGraphScroll(Handle(), bar, UINT(LOWORD(wParam)), int32_t(HIWORD(wParam)), SpectralState().s))
                Redraw();
            else
                OnSlider(ui::GetDlgCtrlID(bar));
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Handles list choices, typed text and clicks. In the click switch a case that ends with break
    // goes on to the common tail, which checks the profile, refreshes the controls and publishes.
    // A case that returns has done everything it needs itself, or changes no setting.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        NoiseReductionState& s = NrState();
        GlobalSpectralState& g = SpectralState();
        if (code == int(CBN_SELCHANGE)) {
            const int32_t index = int32_t(ui::SendMessage(GetDlgItem(i), CB_GETCURSEL, 0, 0));
            if (i == kNrNoiseListId) {
                s.SelectedSample = index;
                SelectNoise();
            } else if (i == kNrPresetListId) {
                LoadChosenPreset();
            } else if (i == kNrNoiseTypeId || i == kNrMaterialId) {
                // No selection gives -1. Storing it would put an invalid list position into the
                // record, so the choice is ignored.
                if (index < 0) return true;
                (i == kNrNoiseTypeId ? s.Presnoise : s.Presaudio) = int16_t(index);
                ApplyNoiseMaterialPreset();
                ComputeAbsorptionFactor();
                Refresh();
            } else {
                return ui::Dialog::OnCmdMsg(id, code, extra);
            }
            Changed();
            return true;
        }
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kNrResLowId: case kNrResMediumId: case kNrResHighId:
                s.Res = int16_t(i - kNrResLowId + 1);
                g.s.Resolution = ResolutionOfRes(s.Res);
                // Measured at the new size at once; the threshold follows.
                AfterSettingsChanged();
                return true;
            // The three buttons set the button number in Stren and the base strength in Strength:
            // 2, 4 or 9. The factor is calculated from them before the threshold curve is built
            // with it.
            case kNrAbsLowId: s.Stren = 1, s.Strength = 2, ComputeAbsorptionFactor(), RefreshThresholdCurve(); break;
            case kNrAbsMediumId: s.Stren = 2, s.Strength = 4, ComputeAbsorptionFactor(), RefreshThresholdCurve(); break;
            case kNrAbsHighId: s.Stren = 3, s.Strength = 9, ComputeAbsorptionFactor(), RefreshThresholdCurve(); break;
            // The stored overlap values are codes and do not rise from Low to High: Low 8, Normal
            // 3, High 4, Test 10. The settings window uses the same codes, and both must change
            // together.
            case kNrPrecLowId: g.s.Filter_Precision = 8; break;
            case kNrPrecNormalId: g.s.Filter_Precision = 3; break;
            case kNrPrecHighId: g.s.Filter_Precision = 4; break;
            case kNrPrecTestId: g.s.Filter_Precision = 10; break;
            case kNrLoadNoiseId: LoadNoiseSample(); return true;
            case kNrSaveId: SavePreset(); return true;
            case kNrLoadId: LoadPresetFile(); return true;
            case kNrDeleteId: DeleteChosenPreset(); return true;
            case kNrPlayId: Play(NrPreviewMode{}); return true;
            case kNrTestMonoId: Play(NrPreviewMode{0, 4, 1}); return true;
            case kNrPreviewId: Preview(); return true;
            case kNrPlayOriginalId: PlayOriginalRange(pi_); return true;
            case kNrSettingsId: OpenSettings(); return true;
            case kNrResetCurveId:
                if (NrBuffers().ready) ResetThresholdCurve(), ForceRedraw();
                return true;
            case kNrAnalyseId:
                // The whole noise sample measured again, then the edit mode's rule.
                NrState().Reanalyse = 1, NrState().AnalysedProject = nullptr;
                // Only the spectrum of set 1 is renewed here. RefreshThresholdCurve would
                // overwrite the Result curve, which ApplyNoiseEditModeToCurve below still needs in
                // order to derive the filter from it.
                if (ProjektInfo* noise = ChosenNoise(); noise && RefreshNoiseProfiles(noise))
                    PublishNoiseReductionProfiles(), MeasuredSpectrumToSet1();
                if (IsDlgButtonChecked(kNrAnalyseId) != BST_CHECKED) ui::EnableWindow(GetDlgItem(kNrAnalyseId), false);
                SpectralState().AnalysisDone = 1;
                ApplyNoiseEditModeToCurve();
                ForceRedraw();
                return true;
            case kNrPreventClipId: PreventThresholdClipping(), ForceRedraw(); return true;
            case kNrLinesId: case kNrBarsId: g.s.Drawmode = int16_t(i == kNrBarsId ? 2 : 1); break;
            case kNrDbLinId: case kNrDbLogId: g.s.dB_lin_vs_log = int16_t(i == kNrDbLogId ? 2 : 1); break;
            case kNrFreqLinId: case kNrFreqLogId:
                g.s.Freq_lin_vs_log = int16_t(i == kNrFreqLogId ? 2 : 1);
                // Note names only on the logarithmic axis; a choice of them comes back with it.
                g.s.Notes_vs_kHz = int16_t(g.s.Freq_lin_vs_log == 2 && g.NotesRequested ? 2 : 1);
                break;
            case kNrKhzId: g.s.Notes_vs_kHz = 1, g.NotesRequested = 0; break;
            case kNrNotesId:
                // The wish is stored even while the linear axis is shown. On the logarithmic axis
                // it takes effect at once; otherwise the next change to that axis applies it.
                g.NotesRequested = 1;
                if (g.s.Freq_lin_vs_log == 2) g.s.Notes_vs_kHz = 2;
                break;
            case kNrEditFilterId: case kNrEditDirectId: g.s.Edit_Mode = int16_t(i == kNrEditDirectId ? 3 : 2); break;
            case kNrSetFilterId: case kNrSetStartId: case kNrSetEndId:
                // The ids are consecutive, so Filter gives 1, Morph Start 2 and Morph End 3.
                g.s.Mode = int16_t(i - kNrSetFilterId + 1);
                // Only set 1 is measured here: "Analyse All" waits for it (once per opening).
                if (IsDlgButtonChecked(kNrAnalyseId) != BST_CHECKED)
                    ui::EnableWindow(GetDlgItem(kNrAnalyseId), g.s.Mode == 1 && !g.AnalysisDone);
                break;
            case kNrZoomOutId: case kNrZoomInId: case kNrZoomMaxId: case kNrZoomAllId:
                NoiseZoomStep(i), Redraw();
                return true;
            case kNrPlayNoiseId:
                // The button is a switch: while something plays it stops that, otherwise it plays
                // the chosen sample. With no sample chosen nothing happens.
                if (PlaybackRunning) StopPlay(0x10);
                else if (ProjektInfo* noise = ChosenNoise()) TogglePlayFromDialog(noise, 0, 1);
                return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        CheckNoiseProfileCurrent(g.s.Resolution, g.s.Filter_Precision, false);
        Refresh();
        Changed();
        return true;
    }

    void OnOK() override {
        // While playback cannot be stopped the dialog stays open, since closing goes on to release
        // what the preview uses. OnCancel keeps the same rule.
        if (!StopPreview()) return;
        ProjektInfo* noise = ChosenNoise();
        if (!noise) {
            // Without a noise sample the dialog stays open.
            ShowMessage(GetResString(207, "There is no noise sample selected!"), kMbOk);
            return;
        }
        SetCurrentNoiseProject(noise);
        result_ = noise;
        g_RememberedNoise = noise->pi_Name;
        const uint32_t copyBit = CreateCopyBit(kNoiseReductionEffect);
        const uint32_t flags = uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1));
        // Only this effect's bit is changed; the other bits in the shared setting keep their
        // state. The cast to signed stores a full set of bits as -1 rather than 4294967295.
        editui::SetSetting("Factors", "UndoFunctionFlags",
                           double(int32_t(IsDlgButtonChecked(kNrCreateCopyId) == BST_CHECKED ? flags | copyBit
                                                                                              : flags & ~copyBit)));
        SetCrossfadeSwitch(kNoiseReductionEffect, IsDlgButtonChecked(kNrCrossfadeId) == BST_CHECKED);
        CheckNoiseProfileCurrent(SpectralState().s.Resolution, SpectralState().s.Filter_Precision, false);
        EndDialog(IDOK);
    }

    void OnCancel() override {
        if (!StopPreview()) return;
        // The window works on this dialog: it does not outlive it.
        if (settings_) settings_->Close();
        // Freed only on Cancel; after OK the buffers stay allocated.
        FreeNoiseReductionBuffers();
        EndDialog(IDCANCEL);
    }

private:
    // A second press raises the open window.
    void OpenSettings() {
        if (settings_) {
            ui::ShowWindow(settings_->Handle(), SW_SHOW);
            ui::SetFocus(settings_->Handle());
            return;
        }
        // The window becomes settings_ only after Create succeeded, so a failed attempt leaves OK
        // enabled and a later press can try again. OnSettingsClosed undoes the two steps below.
        auto w = std::make_unique<NoiseSettingsDialog>(this, Handle(), pi_);
        if (!w->Create()) return;
        settings_ = std::move(w);
        SpectralState().SubDialogOpen = 1;
        ui::EnableWindow(GetDlgItem(IDOK), false);
    }

    void Range(int32_t id, int32_t max) { ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, max)); }
    void SetPos(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, LPARAM(pos)); }

    // The controls from the records.
    void Refresh() {
        const NoiseReductionState& s = NrState();
        const NoiseReductionParams& p = NrParams();
        const GlobalSpectralState& g = SpectralState();
        // The field texts set below raise EN_CHANGE, which would reach OnEdit. There a displayed,
        // rounded factor would be read back and change the fine setting.
        refreshing_ = true;
        auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        for (int32_t r = 1; r <= 3; ++r) set(kNrResLowId + r - 1, s.Res == r);
        set(kNrAbsLowId, s.Stren == 1), set(kNrAbsMediumId, s.Stren == 2), set(kNrAbsHighId, s.Stren == 3);
        const int32_t prec = g.s.Filter_Precision;
        set(kNrPrecLowId, prec == 8 || prec == 2), set(kNrPrecNormalId, prec == 3), set(kNrPrecHighId, prec == 4);
        set(kNrPrecTestId, prec == 10);
        ShowNoiseGraphScrollBars(Handle(), g.s);
        set(kNrLinesId, g.s.Drawmode != 2), set(kNrBarsId, g.s.Drawmode == 2);
        set(kNrFreqLinId, g.s.Freq_lin_vs_log == 1), set(kNrFreqLogId, g.s.Freq_lin_vs_log != 1);
        set(kNrDbLinId, g.s.dB_lin_vs_log == 1), set(kNrDbLogId, g.s.dB_lin_vs_log != 1);
        set(kNrKhzId, g.s.Notes_vs_kHz != 2), set(kNrNotesId, g.s.Notes_vs_kHz == 2);
        // Note names need the logarithmic axis, so the button is disabled on the linear one unless
        // it is the current choice.
        ui::EnableWindow(GetDlgItem(kNrNotesId), g.s.Freq_lin_vs_log != 1 || g.s.Notes_vs_kHz == 2);
        set(kNrEditFilterId, g.s.Edit_Mode == 2), set(kNrEditDirectId, g.s.Edit_Mode == 3);
        for (int32_t m = 1; m <= 3; ++m) set(kNrSetFilterId + m - 1, g.s.Mode == m);
        ui::SendMessage(GetDlgItem(kNrNoiseTypeId), CB_SETCURSEL, WPARAM(s.Presnoise), 0);
        ui::SendMessage(GetDlgItem(kNrMaterialId), CB_SETCURSEL, WPARAM(s.Presaudio), 0);
        SetPos(kNrFineId, s.StrengthFine + 20), SetPos(kNrMixId, p.Mix), SetPos(kNrAttackId, p.Attack);
        SetPos(kNrReleaseId, p.Release), SetPos(kNrSmoothId, p.Smooth);
        SetDlgItemText(kNrFactorEditId, editui::Format("%f", double(s.AbsorptionFactor)).c_str());
        // The top position 40 is shown as 100. Typing 100 is limited to 40 again in OnEdit, so the
        // text and the record agree.
        SetDlgItemText(kNrMixEditId, std::to_string(p.Mix >= 40 ? 100 : p.Mix).c_str());
        SetDlgItemText(kNrAttackEditId, std::to_string(p.Attack).c_str());
        SetDlgItemText(kNrReleaseEditId, std::to_string(p.Release).c_str());
        SetDlgItemText(kNrSmoothEditId, std::to_string(p.Smooth).c_str());
        Redraw();
        refreshing_ = false;
    }

    // Takes the position from the slider itself and limits it to the range set in OnInitDialog.
    // The fine slider moves the factor and Smooth shapes the curve, so those two rebuild the
    // threshold; Mix, Attack and Release do not enter into it. An unknown id changes nothing.
    void OnSlider(int32_t id) {
        NoiseReductionState& s = NrState();
        NoiseReductionParams& p = NrParams();
        const int32_t pos = int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0));
        switch (id) {
            case kNrFineId:
                s.StrengthFine = int16_t(std::clamp(pos, 0, 40) - 20), ComputeAbsorptionFactor(), RefreshThresholdCurve();
                break;
            case kNrMixId: p.Mix = int16_t(std::clamp(pos, 0, 40)); break;
            case kNrAttackId: p.Attack = int16_t(std::clamp(pos, 0, 100)); break;
            case kNrReleaseId: p.Release = int16_t(std::clamp(pos, 0, 100)); break;
            case kNrSmoothId: p.Smooth = int16_t(std::clamp(pos, 0, 20)), RefreshThresholdCurve(); break;
            default: return;
        }
        Refresh();
        Changed();
    }

    // Unlike the slider handler it does not call Refresh, since that would rewrite the field while
    // the user is still typing. It moves just the matching slider. Text that is not a number, such
    // as an empty field, is ignored and the old value stays.
    void OnEdit(int32_t id) {
        if (refreshing_) return;
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(id).substr(0, 10), &v)) return;
        NoiseReductionState& s = NrState();
        NoiseReductionParams& p = NrParams();
        switch (id) {
            case kNrFactorEditId:
                // A typed factor is limited to 0 to 40 and takes effect as typed. The fine setting
                // is then derived from it, the reverse of the slider's way, so that the slider
                // shows the nearest match.
                s.AbsorptionFactor = float(std::clamp(v, 0.0, 40.0));
                AbsorptionFactorToFine();
                SetPos(kNrFineId, s.StrengthFine + 20);
                RefreshThresholdCurve(), Redraw();
                break;
            // Whole-number settings drop the fraction before they are limited: 12.9 becomes 12,
            // and 75 becomes the maximum 40.
            case kNrMixEditId: p.Mix = int16_t(std::clamp(int32_t(v), 0, 40)), SetPos(kNrMixId, p.Mix); break;
            case kNrAttackEditId: p.Attack = int16_t(std::clamp(int32_t(v), 0, 100)), SetPos(kNrAttackId, p.Attack); break;
            case kNrReleaseEditId: p.Release = int16_t(std::clamp(int32_t(v), 0, 100)), SetPos(kNrReleaseId, p.Release); break;
            case kNrSmoothEditId:
                p.Smooth = int16_t(std::clamp(int32_t(v), 0, 20)), SetPos(kNrSmoothId, p.Smooth);
                RefreshThresholdCurve(), Redraw();
                break;
            default: return;
        }
        Changed();
    }

    // A running preview hears the change from its next buffer.
    void Changed() { PublishNoiseReductionSettings(); }

    // The list: the remembered name first when such a wave project is open, else " "; then
    // every other open wave project but the dialog's own.
    void FillNoiseList(const std::string& first) {
        // names_ is filled in the same order as the list box, so a list position is also an index
        // into names_. Entry 0 always exists and is selected at the end.
        const HWND list = GetDlgItem(kNrNoiseListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        names_.clear();
        ProjektInfo* own = nullptr;
        int32_t a = 0, b = 0;
        SpectralWorkRange(pi_, &own, &a, &b);
        std::vector<std::string> others;
        bool haveFirst = false;
        if (Global)
            for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
                ProjektInfo* p = FromNode<ProjektInfo>(n);
                // Left out are the project being worked on, those that are not wave projects, and
                // the preview result, which would otherwise be offered as a noise sample.
                if (p == own || p == pi_ || p->pi_Kind != kProjektWave || p == GetPreviewProject()) continue;
                if (first == p->pi_Name) haveFirst = true;
                else others.push_back(p->pi_Name);
            }
        names_.push_back(haveFirst ? first : kNoNoise);
        for (const std::string& o : others) names_.push_back(o);
        for (const std::string& name : names_) ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
        NrState().SelectedSample = 0;
    }

    // The project named in the list (null for " ").
    ProjektInfo* ChosenNoise() {
        // Looks the name up among the open projects at each call instead of keeping a pointer. If
        // the project was closed in the meantime the result is null and not a stale pointer. Of
        // several with the same name, the first in the project list is taken.
        const int32_t i = int32_t(ui::SendMessage(GetDlgItem(kNrNoiseListId), CB_GETCURSEL, 0, 0));
        if (i < 0 || i >= int32_t(names_.size()) || names_[size_t(i)] == kNoNoise || !Global) return nullptr;
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
            ProjektInfo* p = FromNode<ProjektInfo>(n);
            if (p->pi_Kind == kProjektWave && names_[size_t(i)] == p->pi_Name) return p;
        }
        return nullptr;
    }

    // The chosen sample becomes the current one and is measured (the preview hears it).
    void SelectNoise() {
        // Without a choice the current noise project is set to null and nothing is measured. The
        // profiles are published only after a successful measurement; then the threshold curve is
        // rebuilt from them.
        ProjektInfo* noise = ChosenNoise();
        SetCurrentNoiseProject(noise);
        if (!noise) return;
        g_RememberedNoise = noise->pi_Name;
        if (RefreshNoiseProfiles(noise)) PublishNoiseReductionProfiles(), RefreshThresholdCurve();
        ForceRedraw();
    }

    // The graph drawn again when a setting it shows changed since its last drawing.
    void Redraw() {
        if (graph_ && (!graph_->drawnOnce || graph_->drawn != NoiseGraphKey())) ForceRedraw();
    }
    // Drawn again whatever changed (its curves did).
    void ForceRedraw() {
        // Nothing is painted here. The window is marked as out of date, and the drawing reads the
        // records when WM_PAINT arrives. The background is not erased first.
        if (graph_) ui::InvalidateRect(graph_->Handle(), nullptr, false);
    }

    // The noise sample of the list, measured; message 207 without one.
    bool NoiseReady() {
        ProjektInfo* noise = ChosenNoise();
        if (!noise) {
            ShowMessage(GetResString(207, "There is no noise sample selected!"), kMbOk);
            return false;
        }
        // Sets the current project and measures again before playback, so a preview does not
        // depend on whether the list selection has been handled before. The result is false if the
        // measurement failed.
        SetCurrentNoiseProject(noise);
        g_RememberedNoise = noise->pi_Name;
        return RefreshNoiseProfiles(noise) != 0;
    }

    void Play(const NrPreviewMode& mode) {
        // While anything plays, the button means stop, and the chosen mode is not looked at.
        if (PlaybackRunning) {
            StopPreview();
            return;
        }
        if (!NoiseReady()) return;
        ToggleNoiseReductionPreview(pi_, mode);
    }

    void Preview() {
        if (PlaybackRunning) {
            StopPreview();
            return;
        }
        if (!NoiseReady()) return;
        // With unchanged settings and an existing preview project the earlier result is simply
        // played; otherwise it is calculated first.
        if (NoiseReductionUnchanged() && GetPreviewProject())
            PlayPreviewProject();
        else
            StartOfflinePreview(pi_, kNoiseReductionEffect, pi_);
    }

    // true when nothing plays any more.
    bool StopPreview() {
        // The running state is read again after the stop request, because the request may not
        // succeed. The preview's resources are released only when playback has really ended.
        // Callers take false as "do not close".
        if (PlaybackRunning) StopEffectPreview(pi_, kNoiseReductionEffect);
        if (PlaybackRunning) return false;
        ReleaseNoiseReductionPreview();
        return true;
    }

    // A noise sample from a file: the open project of that file, or the file opened; the list
    // then starts with it and it is measured as if chosen.
    void LoadNoiseSample() {
        char folder[kMaxPath] = "", name[kMaxPath] = "NoisePrintSamples.wav";
        controls::GetFxPresetFolder(folder);
        // The joined path is built as a separate string first. Printing folder into itself would
        // make source and target overlap, which snprintf does not allow.
        std::snprintf(folder, sizeof folder, "%s", (std::string(folder) + "NoisePrintSamples").c_str());
        plat::CreateFolders(folder);
        if (!controls::RequestFileNameFilter(21273, folder, name, kNoiseFileFilter)) return;
        ProjektInfo* noise = OpenEffectSampleFile(GlobalPathBuffer, nullptr, 1);
        if (!noise) return;
        // Putting the new name first also selects it, so SelectNoise below measures exactly this
        // sample.
        FillNoiseList(noise->pi_Name);
        SelectNoise();
        Refresh();
        Changed();
    }

    // ---- presets ----

    void FillPresetList() {
        const HWND list = GetDlgItem(kNrPresetListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        const std::string unsaved = GetResString(220, "Unsaved Parameters  (Offline Editing) ");
        // Entry 0 is a fixed text and not a preset. ChosenPreset relies on it and treats position
        // 0 like no selection.
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(unsaved.c_str()));
        controls::FillPresetComboBox(Handle(), kNrPresetListId, kPresetExt);
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
    }

    // The chosen preset's name; "" for the first entry and " ".
    std::string ChosenPreset() {
        const HWND list = GetDlgItem(kNrPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        if (i <= 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return std::string(text) == " " ? "" : text;
    }

    void AfterPresetRead() {
        // After a preset is read, the resolution and overlap may differ, so the profile is checked
        // and the noise measured again before the controls are refreshed and the settings
        // published.
        CheckNoiseProfileCurrent(SpectralState().s.Resolution, SpectralState().s.Filter_Precision, false);
        SelectNoise();
        Refresh();
        Changed();
    }

    void LoadChosenPreset() {
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        // A listed name whose file went is ignored.
        if (ReadNoiseReductionPreset(controls::PresetFilePath(name.c_str(), 3, kPresetExt).c_str())) AfterPresetRead();
    }

    void LoadPresetFile() {
        std::string path;
        // A cancelled file request leaves the settings as they are. Here an unreadable file is
        // reported, since the user picked it directly.
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) return;
        if (ReadNoiseReductionPreset(path.c_str())) AfterPresetRead();
        else ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        // The extension is forced.
        const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
        // A dot counts as the start of an extension only after the last slash. "hum.txt" becomes
        // "hum.nrd", while "a.b/hum" keeps its folder name and becomes "a.b/hum.nrd".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
        path += ".nrd";
        if (!WriteNoiseReductionPreset(path.c_str())) ShowMessage("The preset could not be written.", kMbOk);
        FillPresetList();
    }

    void DeleteChosenPreset() {
        const std::string name = ChosenPreset();
        if (name.empty()) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        if (!plat::FileExists(path.c_str())) return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const HWND list = GetDlgItem(kNrPresetListId);
        // The position is noted before the list is filled again, because filling selects entry 0.
        // Afterwards the entry above the deleted one is selected: deleting entry 3 selects entry
        // 2. Setting it by message does not load that preset, as CB_SETCURSEL sends no
        // CBN_SELCHANGE.
        const LRESULT at = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        plat::DeleteFile(path.c_str());
        FillPresetList();
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(std::max<LRESULT>(at - 1, 0)), 0);
    }

    ProjektInfo* pi_;
    ProjektInfo* result_ = nullptr;
    // The names as listed, index for index with the list box; ChosenNoise reads them by position.
    std::vector<std::string> names_;
    bool refreshing_ = false;
    std::unique_ptr<NoiseGraphWindow> graph_;
    std::unique_ptr<NoiseSettingsDialog> settings_;
    // Settings windows that were closed. Each is kept until the dialog ends, so opening and
    // closing several times adds one object each time.
    std::vector<std::unique_ptr<NoiseSettingsDialog>> retired_;
};

// ---- "Advanced Settings" ----

constexpr const char* kSetupFilter = "Effect Files (*.eff)|*.eff|All Files (*.*)|*.*||";

bool NoiseSettingsDialog::OnInitDialog() {
    const HWND resolution = GetDlgItem(kNsResolutionId);
    // Entry n is the size 256 << n. OnCmdMsg calculates the size back from the position alone, so
    // the list has to start at 256 and double without gaps.
    for (int32_t n = 256; n <= kNrMaxFftSize; n *= 2) {
        const std::string text = std::to_string(n);
        ui::SendMessage(resolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    const HWND seconds = GetDlgItem(kNsSecondsId);
    for (int32_t s = 1; s <= 60; ++s) {
        const std::string text = std::to_string(s);
        ui::SendMessage(seconds, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    for (int32_t id : {kNsTestGermanId, kNsLowGermanId, kNsNormalGermanId, kNsHighGermanId})
        ui::ShowWindow(GetDlgItem(id), SW_HIDE);
    // The buttons are set first, because the code below leaves the checked channel choice enabled
    // and disables the others.
    Refresh();
    // A mono source offers one channel: the choices it does not hold are disabled.
    ProjektInfo* project = nullptr;
    int32_t a = 0, b = 0;
    if (SpectralWorkRange(pi_, &project, &a, &b)) {
        const SampleInfo* first = FirstTrack(project);
        if (first && first->si_Channels == 1 && TrackCount(project) < 2)
            for (int32_t id : {kNsLeftId, kNsRightId, kNsBothId})
                if (IsDlgButtonChecked(id) != BST_CHECKED) ui::EnableWindow(GetDlgItem(id), false);
    }
    return true;
}

void NoiseSettingsDialog::Refresh() {
    const GlobalSpectralState& g = SpectralState();
    refreshing_ = true;
    SetEdit(kNsThresholdId, g.s.Threshold);
    SetEdit(kNsMaxRangeId, g.s.Max_Range);
    SetEdit(kNsMinRangeId, g.s.Min_Range);
    SetEdit(kNsFramesEditId, g.s.Anal_Frames);
    SetEdit(kNsPrecisionEditId, g.s.Analyse_Precision);
    // A size the index lookup cannot place is limited to the list's eight sizes, 256 to 32768.
    const int32_t index = std::clamp(SpectralResolutionIndex(g.s.Resolution), 0, 7);
    ui::SendMessage(GetDlgItem(kNsResolutionId), CB_SETCURSEL, WPARAM(index), 0);
    ui::SendMessage(GetDlgItem(kNsSecondsId), CB_SETCURSEL, WPARAM(std::clamp<int32_t>(g.s.Anal_Frames - 1, 0, 59)), 0);
    auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
    set(kNsNormalId, g.s.Analyse_Precision == 0), set(kNsHighId, g.s.Analyse_Precision == 1);
    set(kNsNoiseId, g.s.Analyse_Accuracy == 1), set(kNsTonesId, g.s.Analyse_Accuracy == 2);
    set(kNsLeftId, g.s.Channels == 1), set(kNsRightId, g.s.Channels == 2), set(kNsBothId, g.s.Channels == 3);
    set(kNsGridOffId, g.s.Gitter == 1), set(kNsGridOnId, g.s.Gitter == 2);
    set(kNsCurves1Id, g.s.Number_Figures == 1), set(kNsCurves2Id, g.s.Number_Figures == 2);
    set(kNsCurves3Id, g.s.Number_Figures == 3);
    for (int32_t m = 0; m < 4; ++m) set(kNsMorph1Id + m, g.s.Morph_Mode == m + 1);
    // Both overlap groups by the labels of the main dialog: Low 8, Normal 3, High 4, Test 10.
    const int32_t p = g.s.Filter_Precision;
    set(kNsLowId, p == 8), set(kNsPrecNormalId, p == 3), set(kNsPrecHighId, p == 4), set(kNsTestId, p == 10);
    set(kNsLowGermanId, p == 8), set(kNsNormalGermanId, p == 3), set(kNsHighGermanId, p == 4);
    set(kNsTestGermanId, p == 10);
    refreshing_ = false;
}

// Each change goes into the shared record at once. Fields and lists with a numeric meaning are
// limited here. A new size or overlap makes the noise measurement out of date, so those go on to
// the owner's AfterSettingsChanged, which measures and publishes.
bool NoiseSettingsDialog::OnCmdMsg(UINT id, int code, void* extra) {
    GlobalSpectralState& g = SpectralState();
    const int32_t i = int32_t(id);
    if (code == int(EN_CHANGE)) {
        if (refreshing_) return true;
        double v = 0;
        // Half-typed text such as a lone minus sign is no number; it is passed over and the old
        // value stays until the text can be read.
        if (!editui::ParseNumber(GetDlgItemText(i), &v)) return true;
        const int32_t n = int32_t(v);
        switch (i) {
            case kNsPrecisionEditId: g.s.Analyse_Precision = int16_t(std::clamp(n, 0, 1)); break;
            case kNsThresholdId: g.s.Threshold = int16_t(std::clamp(n, -200, 100)); break;
            case kNsMaxRangeId: g.s.Max_Range = int16_t(std::clamp(n, -50, 200)); break;
            case kNsMinRangeId: g.s.Min_Range = int16_t(std::clamp(n, -200, 0)); break;
            case kNsFramesEditId: g.s.Anal_Frames = int16_t(std::clamp(n, 1, 60)), ApplyNoiseZoomLevel(); break;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        return true;
    }
    if (code == int(CBN_SELCHANGE)) {
        const int32_t index = int32_t(ui::SendMessage(GetDlgItem(i), CB_GETCURSEL, 0, 0));
        if (index < 0) return true;
        if (i == kNsResolutionId) g.ResolutionIndex = int16_t(index);
        else if (i == kNsSecondsId) g.s.Anal_Frames = int16_t(index + 1);
        else return ui::Dialog::OnCmdMsg(id, code, extra);
        // Position n gives 2^(n + 8): position 4 gives 1 << 12 = 4096, and the highest, 7, gives
        // 32768.
        g.s.Resolution = 1 << (std::clamp<int32_t>(g.ResolutionIndex, 0, 7) + 8);
        ApplyNoiseZoomLevel();
        owner_->AfterSettingsChanged();
        return true;
    }
    if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
    // Stays 0 unless an overlap button was pressed, since none of the codes is 0. Both button
    // groups lead to the same codes.
    int32_t overlap = 0;
    switch (i) {
        case kNsNormalId: case kNsHighId: g.s.Analyse_Precision = int16_t(i == kNsHighId), ApplyNoiseZoomLevel(); break;
        case kNsNoiseId: case kNsTonesId: g.s.Analyse_Accuracy = int16_t(i == kNsTonesId ? 2 : 1), ApplyNoiseZoomLevel(); break;
        case kNsLeftId: case kNsRightId: case kNsBothId: g.s.Channels = int16_t(i - kNsLeftId + 1), ApplyNoiseZoomLevel(); break;
        case kNsGridOffId: case kNsGridOnId: g.s.Gitter = int16_t(i == kNsGridOnId ? 2 : 1); break;
        case kNsCurves1Id: g.s.Number_Figures = 1; break;
        case kNsCurves2Id: g.s.Number_Figures = 2; break;
        case kNsCurves3Id: g.s.Number_Figures = 3; break;
        case kNsMorph1Id: case kNsMorph1Id + 1: case kNsMorph1Id + 2: case kNsMorph4Id:
            g.s.Morph_Mode = int16_t(i - kNsMorph1Id + 1);
            break;
        case kNsTestId: case kNsTestGermanId: overlap = 10; break;
        case kNsLowId: case kNsLowGermanId: overlap = 8; break;
        case kNsPrecNormalId: case kNsNormalGermanId: overlap = 3; break;
        case kNsPrecHighId: case kNsHighGermanId: overlap = 4; break;
        case kNsActualizeId: return true;
        case kNsLoadId: LoadSetup(); return true;
        case kNsSaveId: SaveSetup(); return true;
        case kNsCloseId: Close(); return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    if (overlap) {
        g.s.Filter_Precision = overlap;
        owner_->AfterSettingsChanged();
    }
    Refresh();
    return true;
}

void NoiseSettingsDialog::Close() {
    // The owner is noted first and called last. The window is gone by then, and the object itself
    // lives on in the owner's retired_ list until the dialog ends.
    NoiseReductionDialog* owner = owner_;
    ui::DestroyWindow(Handle());
    owner->OnSettingsClosed();
}

// "&Load Setup...": the settings and curves of an ".eff" (the curves from the name + "x").
void NoiseSettingsDialog::LoadSetup() {
    std::string path;
    if (!controls::RequestPresetFile(kPresetTitleId, kSetupFilter, "eff", false, &path)) return;
    GlobalSpectralState& g = SpectralState();
    // The size in force before loading is noted here, since reading the file can replace
    // g.s.Resolution.
    g.RedrawSnapshot.Resolution = g.s.Resolution;
    if (ReadNoiseSetupFile(path.c_str()) == kNoiseSetupRefused) {
        ShowMessage("The setup file could not be read: it is missing, or its resolution is not a power of two "
                    "from 256 to 32768.",
                    kMbOk);
        return;
    }
    // The file can bring another axis or size, so the zoom is worked out anew, then the noise is
    // measured again, and this window's own controls follow last.
    ApplyNoiseZoomLevel();
    owner_->AfterSettingsChanged();
    Refresh();
}

// "&Save Setup...": a name without an extension gets ".eff"; the curves go to the name + "x".
void NoiseSettingsDialog::SaveSetup() {
    std::string path;
    if (!controls::RequestPresetFile(kPresetTitleId, kSetupFilter, "eff", true, &path)) return;
    const size_t slash = path.find_last_of('/'), dot = path.find_last_of('.');
    // Unlike the presets, an extension that was typed is kept: "hum.txt" stays, "hum" becomes
    // "hum.eff". A dot in a folder name is not taken for an extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += ".eff";
    if (!WriteNoiseSetupFile(path.c_str())) ShowMessage("The setup file could not be written.", kMbOk);
}

int32_t RunNoiseReduction(EffectCall& call) { return RunNoiseReductionDialog(call); }

// The effect table wants makers that take the call; these two do not need it and leave it unnamed.
EffectProcessor* NoiseReductionProcessorMaker(EffectCall&) { return MakeNoiseReductionProcessor(); }
EffectProcessor* BatchNoiseReductionMaker(EffectCall&) { return MakeBatchNoiseReductionProcessor(); }

}  // namespace

// Limits both positions to the table, so any input gives a row: 9 and -1 lead to [6][0], that is
// fine offset 5, smooth 15, attack 50, release 10 and mix 15. The overlap is not in the table:
// noise types 0 to 3 get code 3 (Normal) and types 4 to 6 get code 4 (High).
NrdValues NoiseMaterialRow(int32_t presnoise, int32_t presaudio) {
    NrdValues v;
    v.Presnoise = std::clamp<int32_t>(presnoise, 0, 6), v.Presaudio = std::clamp<int32_t>(presaudio, 0, 4);
    const PresetRow& r = kPresetRows[v.Presnoise][v.Presaudio];
    v.Res = r.res, v.Stren = r.stren, v.Strength = r.strength, v.StrengthFine = r.fine;
    v.Smooth = r.smooth, v.Attack = r.attack, v.Release = r.release, v.Mix = r.mix;
    v.Precision = v.Presnoise <= 3 ? 3 : 4;
    return v;
}

// Writes the row for the current Presnoise and Presaudio into the records and nothing more. The
// caller has to calculate the absorption factor and bring the curve, the controls and the preview
// up to date, as the dialog does after a list choice.
void ApplyNoiseMaterialPreset() {
    NoiseReductionState& s = NrState();
    NoiseReductionParams& p = NrParams();
    const NrdValues r = NoiseMaterialRow(s.Presnoise, s.Presaudio);
    s.Res = int16_t(r.Res), s.Stren = int16_t(r.Stren), s.Strength = int16_t(r.Strength);
    s.StrengthFine = int16_t(r.StrengthFine);
    p.Smooth = int16_t(r.Smooth), p.Attack = int16_t(r.Attack), p.Release = int16_t(r.Release), p.Mix = int16_t(r.Mix);
    p.IslandLevelBase = -65, p.Further[3] = 0;
    GlobalSpectralState& g = SpectralState();
    g.s.Filter_Precision = r.Precision;
    g.s.Resolution = ResolutionOfRes(s.Res);
}

void EnsureNoiseReductionTemplate() { RegisterNoiseReductionTemplate(); }
void EnsureNoiseSettingsTemplate() { RegisterNoiseSettingsTemplate(); }

// count must point to a variable, as it is written without a test. The texts are constants of the
// program, so the caller must not free them.
const char* const* NoiseTypeTexts(int32_t* count) {
    *count = int32_t(std::size(kNoiseTypes));
    return kNoiseTypes;
}
const char* const* MaterialTexts(int32_t* count) {
    *count = int32_t(std::size(kMaterials));
    return kMaterials;
}

// Shows the dialog modally on the call's project, or on its target when there is no project.
// Returns 1 only after OK with a noise sample chosen; with neither project nor target it returns 0
// before changing anything.
int32_t RunNoiseReductionDialog(EffectCall& call) {
    ProjektInfo* pi = call.project ? call.project : call.target;
    if (!pi) return 0;
    RegisterNoiseReductionTemplate();
    RegisterNoiseSettingsTemplate();
    const int32_t buffer = PlaySettings.RealTimeBufferSize;
    PlaySettings.RealTimeBufferSize = std::max(buffer, kPreviewBufferFrames);
    // The dialog takes the spectral record over from a real-time spectral tool.
    if (RealtimeSpectralToolMark) {
        // The spectral buffers are given up and marked unused, so that the dialog's initialisation
        // sets them up for its own size. Clearing the mark keeps this from happening again at the
        // next call.
        SpectralState().FirstUse = 0;
        FreeSpectralFilterBuffers(SpectralState());
        RealtimeSpectralToolMark = 0;
    }
    int result = 0;
    ProjektInfo* noise = nullptr;
    {
        // The inner block ends the dialog object, with its windows, before the old buffer size is
        // put back. The noise pointer is copied out first, because it is needed after that.
        NoiseReductionDialog dlg(pi);
        result = dlg.DoModal();
        noise = dlg.Result();
    }
    PlaySettings.RealTimeBufferSize = buffer;
    return result == IDOK && noise ? 1 : 0;
}

void InstallNoiseReductionEntries() {
    SetEffectEntry(kNoiseReductionEffect,
                   {RunNoiseReduction, NoiseReductionProcessorMaker, 0, nullptr, BatchNoiseReductionMaker});
}

void RefreshThresholdCurve() {
    GlobalSpectralState& g = SpectralState();
    const NoiseReductionState& s = NrState();
    if (!MeasuredSpectrumToSet1()) return;
    const int32_t half = g.s.Resolution / 2;
    float* threshold = g.Result[0];
    for (int32_t i = 0; i < half; ++i) threshold[i] = g.Spectrum[0][i] * s.AbsorptionFactor;
    if (NrParams().Smooth > 0) {
        // The smoothing reads from a copy, so values already smoothed in the target do not enter
        // into the following bins.
        const std::vector<float> plain(threshold, threshold + half);
        SmoothGainsOverBins(plain.data(), threshold, g.s.Resolution, NrParams().Smooth);
    }
}

void ResetThresholdCurve() {
    GlobalSpectralState& g = SpectralState();
    if (!g.BuffersValid) return;
    // The smaller of the set and the allocated size limits the loop, so a resolution changed
    // before the arrays were resized cannot lead past their end. The filter is set to exactly 1,
    // which ApplyNoiseEditModeToCurve takes as "not edited".
    for (int32_t i = 0; i < std::min(g.s.Resolution, g.AllocatedFftSize) / 2; ++i)
        g.Result[0][i] = g.Spectrum[0][i], g.Filter[0][i] = 1.0f;
}

void ApplyNoiseEditModeToCurve() {
    GlobalSpectralState& g = SpectralState();
    if (!g.BuffersValid) return;
    float *a = g.Spectrum[0], *u = g.Filter[0], *w = g.Result[0];
    for (int32_t i = 0; i < std::min(g.s.Resolution, g.AllocatedFftSize) / 2; ++i) {
        // In mode 2 the filter rules: spectrum 200 with filter 0.5 gives a curve of 100. In the
        // other modes the curve rules: an unedited bin follows the spectrum, and for an edited one
        // the filter is worked out again, so a curve of 50 over 200 gives 0.25. A spectrum of 0
        // leaves the filter alone, which avoids a division by zero.
        if (g.s.Edit_Mode == 2) w[i] = u[i] * a[i];
        else if (u[i] == 1.0f) w[i] = a[i];
        else if (a[i] > 0) u[i] = w[i] / a[i];
    }
}

// Scales the current set's curve down so that its sum does not exceed the sum of the measured
// spectrum. With a spectrum sum of 100 and a curve sum of 250 each bin is multiplied by 0.4. A
// curve already within the limit is not raised.
void PreventThresholdClipping() {
    GlobalSpectralState& g = SpectralState();
    if (!g.BuffersValid) return;
    const int32_t half = std::min(g.s.Resolution, g.AllocatedFftSize) / 2;
    const int32_t m = std::clamp<int32_t>(g.s.Mode, 1, 3) - 1;
    long double s1 = 0, s3 = 0, st = 0;
    for (int32_t i = 0; i < half; ++i) s1 += g.Spectrum[0][i], s3 += g.Spectrum[2][i], st += g.Result[m][i];
    // Set 3 is measured only by the FFT filter: an empty one would silence the whole curve.
    const long double cap = s3 > 0 ? std::min(s1, s3) : s1;
    if (st <= 0) return;
    const float c = float(cap / st);
    // Written as a negated comparison so that a factor that is not a number also ends here instead
    // of spreading into the curve.
    if (!(c < 1.0f)) return;
    for (int32_t i = 0; i < half; ++i) {
        g.Result[m][i] *= c;
        // The filter is brought in line with the scaled curve so that both still describe the same
        // result. Bins with an empty spectrum keep their filter, as there is nothing to divide by.
        if (g.Spectrum[m][i] > 0) g.Filter[m][i] = g.Result[m][i] / g.Spectrum[m][i];
    }
}

void NoiseZoomStep(int32_t id) {
    GlobalSpectralState& g = SpectralState();
    float& level = g.ZoomLevel;
    switch (id) {
        case kNrZoomOutId:
            g.ZoomToggled = 0;
            level = level < 0 ? 0 : std::max(0.0f, level - 1);
            break;
        case kNrZoomInId:
            if (level >= 11) level = 10;
            else g.ZoomToggled = 0, level = std::min(10.0f, level + 1);
            break;
        case kNrZoomAllId: case kNrZoomMaxId: {
            const float to = id == kNrZoomAllId ? 0.0f : 10.0f;
            // All and Max work as a switch with a shared memory. From level 4, All stores 4 and
            // goes to 0; the next press of either button returns to 4. A step with Out clears the
            // switch, so the following press stores the level anew.
            if (!g.ZoomToggled) g.ZoomLevelSaved = level, level = to, g.ZoomToggled = 1;
            else level = g.ZoomLevelSaved, g.ZoomToggled = 0;
            if (id == kNrZoomMaxId) ApplyNoiseZoomLevel();
            break;
        }
        default: break;
    }
}

HWND NoiseReductionSettingsWindow() { return g_OpenNr ? g_OpenNr->SettingsWindow() : nullptr; }

// -1 means that no graph window exists, which keeps it apart from a graph that has been drawn with
// 0 bins.
int32_t NoiseReductionGraphBins() { return g_NoiseGraph ? g_NoiseGraph->drawnBins : -1; }
int32_t NoiseReductionGraphPaints() { return g_NoiseGraph ? g_NoiseGraph->paints : -1; }
