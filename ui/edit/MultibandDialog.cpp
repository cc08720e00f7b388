// The offline multiband dynamics dialog: the program's working settings edited band by band,
// committed to a design engine for the crossover texts and the filter graph, previewed through
// play unit kind 8, kept at OK for the processing step of effect 37.
#include "ui/edit/MultibandDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <iterator>
#include <string>

#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/EffectTypes.h"
#include "DSP/DspEngine.h"
#include "DSP/ParamBridge.h"
#include "DSP/EffectMeters.h"
#include "DSP/dynamics/AdvancedDynamics.h"
#include "DSP/dynamics/DistortionTable.h"
#include "DSP/multiband/MultibandEngine.h"
#include "controls/Presets.h"
#include "core/services/DspHostService.h"
#include "core/services/MixerService.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "edit/MultibandPresets.h"
#include "edit/MultibandProcess.h"
#include "engine/playback/Transport.h"
#include "project/SpecialProjects.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/SlotEditor.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr const char* kTitle = "Multiband Dynamics";
constexpr const char* kPresetFilter =
    "Preset for Multiband Dynamic Section  Parameters(*.mdy)|*.mdy|All Files (*.*)|*.*||";
// Ends of the crossover faders in Hz. MultibandCrossoverOfPosition and its inverse both scale by
// this span, so a change here moves both directions together, while the step count 25399 in them
// belongs to the fader's 0..340 range.
constexpr int32_t kCrossLo = 125, kCrossHi = 18000;
// The bit of the [Factors] "UndoFunctionFlags" setting that remembers "Create Copy". OnInitDialog
// reads it, and OnOK of the offline dialog writes it back with the other bits left as they were.
constexpr uint32_t kUndoBit = 0x100000u;
constexpr uintptr_t kMeterTimer = 1694;

// The mode list in its order, and each entry's defaults.
struct ModeRow {
    // The number in mode is what goes into a band record's type. It is unrelated to the row's
    // place in the list, so going from one to the other takes ModeIndex or kModes[sel].
    const char* name;
    int32_t mode;
    float threshold, ratio, gate, attack, release;
};
// The row order is the order of the combo box entries, and a selection index is used directly as
// an index here. ModeIndex and the CBN_SELCHANGE branch both count six rows by hand, so a new row
// needs both of them changed too.
constexpr ModeRow kModes[] = {
    {"Compr. Max", 1, -6, 2, -100, 20, 100}, {"Compressor", 7, -20, 2, -100, 20, 100},
    {"Expander", 2, -10, 4, -100, 20, 100},  {"Gate", 4, 0, 1, -40, 50, 50},
    {"Limiter 100", 5, -12, 100, -100, 20, 100}, {"Limiter", 3, -12, 10, -100, 20, 100},
};
// Gives -1 for a type without a row, such as the 6 set by the distortion button. Refresh then
// leaves the combo box on its earlier selection.
int32_t ModeIndex(int32_t mode) {
    for (int32_t i = 0; i < 6; ++i)
        if (kModes[i].mode == mode) return i;
    return -1;
}

bool g_Used = false;           // the first opening gives the defaults
// Set at OK when the settings differ from the preset they came from. The dialog hands its address
// to the base class, as it does with g_OtherFile, so both outlive a single dialog.
bool g_Unsaved = false;
std::string g_OtherFile;
// The offline dialog's preset choice between openings. DynamicsPresetIndex is shared, so
// OnInitDialog loads this value into it and Close stores it back here.
int32_t g_PresetIndex = 0;

// Puts all four bands on the "Compr. Max" values (type 1, -6 dB, ratio 2) and sets three bands
// (Filtertype 2) with crossovers at 500 and 2000 Hz. Freq_3 also gets a value, so a later switch
// to four bands starts from 10000 Hz.
void FirstUseDefaults(MultibandWorking& w) {
    w = MultibandWorking{};
    for (DynamicsRecord& b : w.bands) {
        b = DynamicsRecord{};
        b.thresholdDb = -6, b.ratio = 2, b.gateDb = -100, b.attackMs = 20, b.releaseMs = 100, b.type = 1;
        b.distortionOn = 0, b.distortionAmount = -20, b.outputGainDb = 0;
    }
    OldMultibandSettings& s = w.settings;
    s.Freq_1 = 500, s.Freq_2 = 2000, s.Freq_3 = 10000, s.Steepness = 15.0f, s.Filtertype = 2, s.Quality = 2;
    s.MuteFlag = 0, s.Vol = 0, s.Band = 1, s.DisPrev = 0, s.PrevLen = kOldMultibandMaxLookAhead;
    w.MuteChannel = 1, w.scalex = 2, w.scaley = 1, w.LinkFlag = 1;
}

// In mode 3 a fader step is 0.2, otherwise 0.1: position 10 gives 2.0 in mode 1 but 3.0 in mode 3.
// The tiny amount added to the position keeps the result from landing just below the round value.
// The full travel of 90 reaches 19 in mode 3 and 10 in the others.
float RatioOfPosition(int32_t p, int32_t mode) {
    return mode == 3 ? float((p + 5.00001) * 0.2) : float((p + 10.00001) * 0.1);
}
// The inverse of RatioOfPosition, without a limit: the ratio 100 of mode 5 gives position 990.
// SetFader brings that back to the end of the fader.
int32_t PositionOfRatio(float r, int32_t mode) {
    return int32_t(std::lround(mode == 3 ? 5.0 * r - 5.0 : 10.0 * r - 10.0));
}
// A logarithmic scale with 100 steps to a decade: position 0 is 0.1 ms, 300 is 100 ms and 500 is
// 10000 ms.
float TimeOfPosition(int32_t p) { return float(std::max(0.1, std::pow(10.0, p / 100.0) * 0.1)); }
// The inverse of TimeOfPosition, rounded to a whole step. 20 ms gives 230, and position 230 read
// back is about 19.95 ms, so a time typed in the edit can lie between two fader steps. The lower
// limit of 0.1 keeps the logarithm from going below zero.
int32_t PositionOfTime(float t) { return int32_t(std::lround(100.0 * std::log10(10.0 * std::max(0.1f, t)))); }

// Markers count thousandths of a hertz, so the factor turns them into kHz: 2500000 shows as
// "2.50".
std::string Khz(int32_t marker) { return Format("%#.2f", double(marker) * 1e-6); }

}  // namespace

// Maps fader position 0..340 to 125..18000 Hz on a logarithmic scale. Position 0 gives
// trunc(10.116) - 10 = 0 steps and so 125 Hz; position 340 gives 25409 - 10 = 25399 steps, the
// whole span, and so 18000 Hz.
int32_t MultibandCrossoverOfPosition(int32_t p) {
    const double steps = std::trunc(std::pow(10.0, (p + 0.5) / 100.0 + 1.0)) - 10.0;
    return int32_t(kCrossLo + steps * (kCrossHi - kCrossLo) / 25399.0);
}
// The inverse mapping, rounded to the nearest position: 500 Hz gives about 173.5 before rounding
// and ends at 173. A frequency below 125 Hz counts as 125, which keeps the logarithm's argument at
// 10 or more and the position at 0 or more.
int32_t MultibandPositionOfCrossover(int32_t hz) {
    const double f = std::max(hz, kCrossLo);
    return std::clamp(int32_t(std::lround(100.0 * (std::log10((f - kCrossLo) * 25399.0 / (kCrossHi - kCrossLo) + 10.0) - 1.0))), 0, 340);
}

namespace {

// Builds the dialog template in code. The entry functions call it before they construct a
// MultibandDialog, since the dialog is opened by its template id. Coordinates are dialog units and
// are written as if the band level strip did not exist.
void Register() {
    // The band level strip (90 pixels) stands below the filter graph; what lies below moves down.
    constexpr int kStrip = 62;
    ui::DialogTemplate t = ui::NewDialogTemplate(kMultibandDialogId, kTitle, 540, 337 + kStrip);
    // Adds an item and moves it down by the strip's height when its y is 128 or more. The two
    // graphs and the upper right column lie above that limit and stay where they are written.
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y >= 128 ? y + kStrip : y, cx, cy, style));
    };
    add(ControlKind::kCustom, kMbFilterGraph, "", 5, 5, 250, 120);
    add(ControlKind::kCustom, kMbDynamicGraph, "", 265, 5, 120, 120);
    add(ControlKind::kStatic, dynui::kLevelMeterAnchor, "", 470, 290, 4, 4);
    // Pushed without add, because its y already includes the strip and add would shift it a second
    // time. DrawBandLevels takes the bottom edge of this item as the base line of the bars.
    t.items.push_back(Item(ControlKind::kStatic, kMbBandLevelAnchor, "", 5, 125 + kStrip - 5, 1, 1, 0));
    const int32_t bands[4] = {kMbBand1, kMbBand2, kMbBand3, kMbBand4};
    const char* bandNames[4] = {"Band &1: LP", "Band &2: BP1", "Band &3:BP2", "Band &4: HP"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kCheckBox, bands[i], bandNames[i], 5 + i * 62, 132, 60, 12, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kStatic, kStaticId, "&Mode:", 5, 150, 25, 9);
    add(ControlKind::kComboDropList, kMbMode, "", 32, 148, 80, 12, WS_GROUP);
    struct Col {
        int32_t fader, edit;
        const char* label;
    } cols[] = {{kMbRatioFader, kMbRatioEdit, "Ratio"},     {kMbThreshFader, kMbThreshEdit, "Thresh."},
                {kMbAttackFader, kMbAttackEdit, "Attack"},  {kMbReleaseFader, kMbReleaseEdit, "Release"},
                {kMbGainFader, kMbGainEdit, "Gain"}};
    for (int i = 0; i < 5; ++i) {
        add(ControlKind::kStatic, kStaticId, cols[i].label, 5 + i * 36, 166, 34, 9);
        add(ControlKind::kSlider, cols[i].fader, "", 12 + i * 36, 176, 16, 80, TBS_VERT | WS_GROUP);
        add(ControlKind::kEdit, cols[i].edit, "", 5 + i * 36, 258, 32, 12, WS_GROUP);
    }
    add(ControlKind::kStatic, kStaticId, "Gate", 5, 276, 20, 9);
    add(ControlKind::kSlider, kMbGateFader, "", 27, 274, 110, 14, WS_GROUP);
    add(ControlKind::kEdit, kMbGateEdit, "", 140, 275, 30, 12, WS_GROUP);
    add(ControlKind::kButton, kMbLinear, "Linear", 120, 148, 36, 12, WS_GROUP);
    add(ControlKind::kButton, kMbCopyToAll, "Cop&y to All", 160, 148, 50, 12);
    const int32_t freqs[3] = {kMbFreq1, kMbFreq2, kMbFreq3};
    const char* freqNames[3] = {"Freq 1", "Freq 2", "Freq 3"};
    for (int i = 0; i < 3; ++i) {
        add(ControlKind::kStatic, kStaticId, freqNames[i], 195, 168 + i * 18, 28, 9);
        add(ControlKind::kSlider, freqs[i], "", 225, 166 + i * 18, 120, 14, WS_GROUP);
    }
    const int32_t texts[6] = {kMbTextLp, kMbTextBp1, kMbTextBp2, kMbTextHp, kMbWidthBp1, kMbWidthBp2};
    for (int i = 0; i < 6; ++i) add(ControlKind::kStatic, texts[i], "-", 195 + (i % 3) * 50, 222 + (i / 3) * 12, 45, 9);
    const int32_t layouts[4] = {kMbOneBand, kMbTwoBands, kMbThreeBands, kMbFourBands};
    const char* layoutNames[4] = {"1 Band", "2 Bands", "3 Bands", "4 Bands"};
    for (int i = 0; i < 4; ++i)
        add(ControlKind::kRadioButton, layouts[i], layoutNames[i], 195 + i * 40, 250, 39, 10, i == 0 ? WS_GROUP : 0);
    add(ControlKind::kRadioButton, kMbSepLow, "Low", 195, 264, 35, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kMbSepNormal, "Normal", 235, 264, 45, 10);
    add(ControlKind::kRadioButton, kMbSepHigh, "High", 285, 264, 35, 10);
    add(ControlKind::kRadioButton, kMbLevelLin, "dB lin", 195, 278, 38, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kMbLevelLog, "log", 235, 278, 30, 10);
    add(ControlKind::kRadioButton, kMbFreqLin, "Freq lin", 270, 278, 42, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kMbFreqLog, "log", 315, 278, 30, 10);
    add(ControlKind::kCheckBox, kMbSolo, "Solo", 355, 132, 35, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kMbLink, "L&ink Bands", 355, 148, 55, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kMbBypassAll, "Bypass All", 355, 162, 55, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kMbBypassDyn, "Bypass Dyn.", 355, 176, 55, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kMbLookAhead, "Look ahead", 355, 190, 55, 10, WS_GROUP);
    add(ControlKind::kEdit, kMbPrevLen, "", 355, 203, 35, 12, WS_GROUP);
    add(ControlKind::kStatic, kMbMaxSamples, "max. samples", 393, 205, 45, 9);
    add(ControlKind::kStatic, kStaticId, "Out (All)", 395, 5, 40, 9);
    add(ControlKind::kSlider, kMbVolFader, "", 400, 16, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kMbVolEdit, "", 395, 110, 30, 12, WS_GROUP);
    add(ControlKind::kButton, kMbReset, "Rese&t", 355, 220, 40, 12, WS_GROUP);
    // Disabled in the template, as the limiter switch and its Edit button work on an effect's
    // companion dynamics. OnInitDialog enables both when there is an engine.
    add(ControlKind::kCheckBox, kMbLimiterOn, "Limiter On", 355, 236, 50, 10, WS_GROUP | WS_DISABLED);
    add(ControlKind::kButton, kMbLimiterEdit, "Edit", 408, 235, 25, 12, WS_DISABLED);
    add(ControlKind::kButton, kMbPlay, "&Play / Stop", 450, 5, 85, 13, WS_GROUP);
    add(ControlKind::kButton, kMbPreview, "Pre&view", 450, 20, 85, 13);
    add(ControlKind::kComboDropList, kMbPresets, "", 450, 40, 85, 12, WS_GROUP);
    add(ControlKind::kButton, kMbSave, "&Save", 450, 56, 27, 13, WS_GROUP);
    add(ControlKind::kButton, kMbLoad, "&Load", 479, 56, 27, 13);
    add(ControlKind::kButton, kMbDelete, "Delete", 508, 56, 27, 13);
    add(ControlKind::kCheckBox, kMbCreateCopy, "Create Cop&y", 450, 76, 85, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kMbCrossfade, "Create Crossfade", 450, 88, 85, 10, WS_GROUP);
    add(ControlKind::kButton, kMbExtended, "Extended options...", 450, 102, 85, 13, WS_GROUP);
    add(ControlKind::kButton, kMbDistortion, "&Distortion", 450, 118, 85, 13, WS_GROUP);  // hidden
    add(ControlKind::kDefButton, IDOK, "&OK", 450, 300, 40, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 495, 300, 40, 14);
    add(ControlKind::kButton, kMbHelp, "&Help", 450, 318, 40, 14, WS_DISABLED);
    ui::RegisterDialogTemplate(t);
}

constexpr dynui::Layout kLayout{0, kMbPresets, kMbDelete, kMbBypassAll, kMbCreateCopy, kMbCrossfade, "mdy", 8};

// One drawing area painted by the dialog.
class Area : public ui::Window {
public:
    std::function<void(ui::DC*, const RECT&)> paint;
    // The paint function stays empty until CreateCustomControl sets it. BeginPaint and EndPaint
    // run even then, because a WM_PAINT whose region is not validated would be sent again without
    // end.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_PAINT) {
            ui::PAINTSTRUCT ps{};
            if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
                if (paint) paint(dc, GetClientRect());
                ui::EndPaint(Handle(), &ps);
            }
            return 0;
        }
        return ui::Window::WindowProc(message, wParam, lParam);
    }
};

// The settings the preview project was last processed with.
MultibandWorking g_PreviewOf;
// True when the last PreviewCopy built its clip. Together with g_PreviewOf it lets an unchanged
// preview be played again without processing, and ForgetMultibandDialogState clears it.
bool g_PreviewBuilt = false;

// Decides whether PreviewCopy may replay its last clip. Values are compared exactly, so the
// smallest fader step counts as a change. LinkFlag and the two axis scales are left out because
// they steer the dialog and not the sound; the distortion pair is not compared either.
bool SameMultibandWorking(const MultibandWorking& a, const MultibandWorking& b) {
    for (int32_t k = 0; k < 4; ++k) {
        const DynamicsRecord& x = a.bands[k];
        const DynamicsRecord& y = b.bands[k];
        if (x.thresholdDb != y.thresholdDb || x.ratio != y.ratio || x.attackMs != y.attackMs || x.releaseMs != y.releaseMs ||
            x.gateDb != y.gateDb || x.outputGainDb != y.outputGainDb || x.type != y.type)
            return false;
    }
    const OldMultibandSettings& s = a.settings;
    const OldMultibandSettings& t = b.settings;
    return s.Filtertype == t.Filtertype && s.Freq_1 == t.Freq_1 && s.Freq_2 == t.Freq_2 && s.Freq_3 == t.Freq_3 &&
           s.Quality == t.Quality && s.Steepness == t.Steepness && s.MuteFlag == t.MuteFlag && s.Band == t.Band &&
           s.Vol == t.Vol && s.BypassAll == t.BypassAll && s.BypassDynamics == t.BypassDynamics && s.DisPrev == t.DisPrev &&
           s.PrevLen == t.PrevLen && a.MuteChannel == b.MuteChannel;
}

bool g_LiveUnsaved = false;  // the editor of an effect never marks its parameters unsaved
std::string g_LiveOtherFile;

// Edits one MultibandWorking record, reached through W(). Input changes the record, then Changed
// commits it to design_, passes it to the effect (Push) or the offline preview, and redraws by
// Refresh. With an engine the record is a private copy of the effect's parameters, filled by Pull;
// without one it is the program's offline record, which is copied to the committed settings at OK.
// The advanced variant skips the graphs and most edits and works on the engine's own band records.
class MultibandDialog : public dynui::DynamicsDialogBase {
public:
    // engine: the real-time effect's, whose parameters the dialog edits; null the offline one.
    // advanced: the variant that keeps the engine's advanced band records (with an engine).
    MultibandDialog(ProjektInfo* pi, CDSPAEngine* engine, bool advanced = false)
        : DynamicsDialogBase(kMultibandDialogId, pi, kLayout, engine ? &g_LiveUnsaved : &g_Unsaved,
                             engine ? &g_LiveOtherFile : &g_OtherFile),
          engine_(engine), advanced_(engine && advanced) {}
    // The dialog owns both the design engine and the distortion table. Neither is handed to the
    // effect or to the band records, so they can go with the dialog.
    ~MultibandDialog() override {
        FreeOldMultiband(design_);
        FreeDistortionCurve(curveTable_);
    }

    // The base class asks for a single set of dynamics parameters, which this dialog does not
    // have. It gets a placeholder, and the real values are in W().
    DynamicsParams& R() const override { return unused_; }
    void Paint(ui::DC*, const RECT&) const override {}

    // The order matters: the working settings are filled first, then the fader ranges are set,
    // then the preset list is filled, and at the end Commit and Refresh show the result.
    // FillPresets may load other settings, so the design is made after it.
    bool OnInitDialog() override {
        MultibandWorking& w = W();
        if (engine_) {
            // Reads the effect's state into live_.
            Pull();
            // Both copies start equal to live_. Push therefore sends nothing until something is
            // edited, and Cancel has the values to go back to.
            opening_ = pushed_ = live_;
            SetBridgeMultiband("bypflag", 0.0f, false);
        } else if (!g_Used) {
            FirstUseDefaults(w);
            // The committed settings get the defaults as well, so that the "unsaved" entry and the
            // processing step have valid values even if this first dialog is cancelled.
            CommittedMultibandWorking() = w;
            g_Used = true;
        }
        // Both bypasses start off at each opening, whatever the record held before. They are
        // listening aids and are cleared again at OK and Cancel.
        w.settings.BypassAll = w.settings.BypassDynamics = 0;
        // DynamicsPresetIndex is shared with code outside this dialog, so its value is kept here
        // and put back by Close.
        savedIndex_ = DynamicsPresetIndex;
        // The editor of an effect opens on the effect's own parameters (entry 221).
        DynamicsPresetIndex = engine_ ? 0 : g_PresetIndex;
        for (const ModeRow& m : kModes)
            ui::SendDlgItemMessage(Handle(), kMbMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(m.name));
        auto range = [&](int32_t id, int32_t maximum) {
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, maximum));
        };
        // These maxima must agree with VerticalMax, which turns the vertical faders upside down,
        // and with the offsets in Refresh and OnFader. The threshold's 60, for example, covers
        // -60..0 dB in steps of 1 dB.
        range(kMbRatioFader, 90), range(kMbThreshFader, 60), range(kMbAttackFader, 500);
        range(kMbReleaseFader, 500), range(kMbGainFader, 20), range(kMbGateFader, 100);
        range(kMbFreq1, 340), range(kMbFreq2, 340), range(kMbFreq3, 340), range(kMbVolFader, 40);
        meters_.Place(Handle(), dynui::kLevelMeterAnchor, 0);
        meters_.Reset(Handle());
        createCopy_ = (uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0))) & kUndoBit) != 0;
        InitHostControls();
        if (engine_) {
            ui::ShowWindow(GetDlgItem(kMbCreateCopy), context_ == kCoDestructive || context_ == 7 ? SW_SHOW : SW_HIDE);
            ui::EnableWindow(GetDlgItem(kMbBypassAll), true);  // the effect's own bypass
        }
        // The real-time editor's "Limiter On" shows and switches the effect's companion dynamics.
        ui::EnableWindow(GetDlgItem(kMbLimiterOn), engine_ != nullptr);
        ui::EnableWindow(GetDlgItem(kMbLimiterEdit), engine_ != nullptr);
        if (engine_) Check(kMbLimiterOn, svc::mixer::SwitchCompanionDynamics(-2, engine_->multibandEffect) == 1);
        ui::ShowWindow(GetDlgItem(kMbPreview), SW_HIDE);
        ui::ShowWindow(GetDlgItem(kMbDistortion), SW_HIDE);
        ui::EnableWindow(GetDlgItem(kMbExtended), false);
        SetWindowText(kTitle);
        if (engine_ && !advanced_) SetHostTitle(kTitle);
        FillPresets();
        // Forced, so that design_ exists before the crossover texts and the graph ask for it, even
        // if the settings equal those of an earlier design.
        Commit(true);
        Refresh();
        ui::SetTimer(Handle(), kMeterTimer, dynui::kDynamicsMeterMs);
        // Registers this dialog as the open dynamics dialog. WM_DESTROY takes the pointer back,
        // but only if it still points here, so a dialog opened later keeps its entry.
        dynui::OpenDynamicsDialog() = this;
        return true;
    }

    // Handles the first advanced paint, the meter timer and the faders, and hands the rest
    // straight to ui::Dialog. The call names that class, so any handling in DynamicsDialogBase is
    // passed over; a message meant for it has to be dealt with here, as the second timer id is.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The set-up runs before the normal handling of the same message, so the first picture
        // already shows the final size and values.
        if (message == WM_PAINT && advanced_ && !firstPainted_) FirstAdvancedPaint();
        if (message == WM_TIMER && (wParam == kMeterTimer || wParam == dynui::kDynamicsMeterTimer)) {
            DrawLevels();
            return 0;
        }
        if (message == WM_DESTROY) {
            ui::KillTimer(Handle(), kMeterTimer);
            if (dynui::OpenDynamicsDialog() == this) dynui::OpenDynamicsDialog() = nullptr;
        }
        // A scroll message without a window in lParam comes from a scroll bar of the dialog itself
        // and is not a fader. While Refresh moves the faders their messages are ignored, or the
        // rounded fader position would replace the exact value.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam && !refreshing_) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            const int32_t id = ui::GetDlgCtrlID(bar), top = VerticalMax(id);
            const int32_t pos = int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0));
            // A vertical trackbar has 0 at its top, so its position is turned round: the gain
            // fader (maximum 20) at native position 5 gives 15, which OnFader reads as +5 dB.
            // Horizontal faders have no entry in VerticalMax and are passed as they are.
            if (OnFader(id, top < 0 ? pos : top - pos)) return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Sorts notifications by code: edits on losing focus, combo boxes on a new selection, then
    // button clicks. The advanced variant filters some clicks first. In the last switch a case
    // that breaks needs just a redraw, while the cases that return have done their own update.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_KILLFOCUS)) {
            // The advanced editor reads only the output gain's edit.
            if (advanced_ && i != kMbVolEdit) return ui::Dialog::OnCmdMsg(id, code, extra);
            if (!refreshing_ && LeaveEdit(i)) return true;
            return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        if (code == int(CBN_SELCHANGE)) {
            if (i == kMbPresets) {
                // filling_ is set while the list is being filled, when a selection is not the
                // user's choice. ChooseEntry puts the preset into W() through Apply; Changed then
                // makes the new design, which Apply itself does not do.
                if (!filling_ && ChooseEntry()) Changed(true);
                return true;
            }
            if (i == kMbMode && !advanced_) {
                const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), kMbMode, CB_GETCURSEL, 0, 0));
                // A combo box without a selection reports -1, which must not be used as an index
                // into kModes.
                if (sel >= 0 && sel < 6) ChooseMode(kModes[sel]);
                return true;
            }
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        MultibandWorking& w = W();
        OldMultibandSettings& s = w.settings;
        // Meant for the check boxes, which have already toggled when the click arrives, so this is
        // the new state. For push buttons the value is not used.
        const bool checked = IsDlgButtonChecked(i) == BST_CHECKED;
        // The advanced variant handles or drops these ids first. What reaches default goes on to
        // the shared switch below, such as the bands, layouts, solo and preset buttons.
        if (advanced_) {
            switch (i) {
            case kMbLinear: case kMbBypassDyn: case kMbLink: case kMbCopyToAll: case kMbLookAhead: case kMbExtended:
                return ui::Dialog::OnCmdMsg(id, code, extra);  // no handler in this variant
            case kMbReset: ResetAdvancedMeters(); return true;
            case kMbBypassAll: s.BypassAll = checked ? 1 : 0; Push(); ResetAdvancedMeters(); return true;
            case kMbPlay:
                // The band records are brought up to date and their times set up before playback
                // starts, because the effect plays from those records.
                PushAdvancedBands();
                Play();
                return true;
            default: break;
            }
        }
        switch (i) {
        case kMbBand1: case kMbBand2: case kMbBand3: case kMbBand4:
            s.Band = i == kMbBand1 ? 1 : i == kMbBand2 ? 2 : i == kMbBand3 ? 3 : 4;
            break;
        // The layout number is not the number of bands: Filtertype 1 means two bands, 2 three, 3
        // four and 4 a single one. The tests on Filtertype throughout the dialog use this
        // numbering.
        case kMbOneBand: SetLayout(4); return true;
        case kMbTwoBands: SetLayout(1); return true;
        case kMbThreeBands: SetLayout(2); return true;
        case kMbFourBands: SetLayout(3); return true;
        case kMbSepLow: s.Quality = 1; Changed(true); return true;
        case kMbSepNormal: s.Quality = 2; Changed(true); return true;
        // High is 4; no button stands for 3. A value of 3 read from an effect is kept by Pull's
        // range check, and Refresh then shows none of the three buttons checked.
        case kMbSepHigh: s.Quality = 4; Changed(true); return true;
        case kMbLevelLin: w.scaley = 1; break;
        case kMbLevelLog: w.scaley = 2; break;
        case kMbFreqLin: w.scalex = 1; break;
        case kMbFreqLog: w.scalex = 2; break;
        case kMbSolo: s.MuteFlag = checked ? 1 : 0; Changed(false); return true;
        case kMbLink: w.LinkFlag = checked ? 1 : 0; return true;
        case kMbBypassAll: s.BypassAll = checked ? 1 : 0; Changed(false); ResetMeters(); return true;
        case kMbBypassDyn: s.BypassDynamics = checked ? 1 : 0; Changed(false); return true;
        // The flag has the opposite sense to the box: DisPrev 1 means look-ahead is off.
        case kMbLookAhead: s.DisPrev = checked ? 0 : 1; Changed(false); return true;
        case kMbLinear: ForBands([](DynamicsRecord& b) { b.ratio = 1.0f; }); Changed(false); return true;
        case kMbCopyToAll: {
            // Taken as a copy, because the loop also writes to the band it came from.
            const DynamicsRecord b = Selected();
            for (DynamicsRecord& o : w.bands) CopyBandValues(b, o);
            Changed(false);
            return true;
        }
        case kMbReset: ResetMeters(); return true;
        case kMbCreateCopy: createCopy_ = checked; return true;
        case kMbPlay: Play(); return true;
        case kMbPreview:
            if (!engine_) PreviewCopy();
            return true;
        case kMbLimiterOn:
            // The box shows what the call reports and not what was clicked, so a switch that did
            // not take effect goes back to its former state.
            if (engine_) Check(kMbLimiterOn, svc::mixer::SwitchCompanionDynamics(checked ? 1 : 0, engine_->multibandEffect) == 1);
            return true;
        case kMbLimiterEdit:
            if (engine_) Check(kMbLimiterOn, svc::mixer::EditCompanionDynamics(engine_->multibandEffect) == 1);
            return true;
        case kMbDistortion:
            if (engine_) return true;  // the real-time editor binds it to nothing
            ForBands([](DynamicsRecord& b) {
                // Type 6 has no row in kModes, so the mode list keeps its old text, and Refresh
                // disables the threshold and ratio controls. Choosing a mode from the list ends
                // this state, since ChooseMode sets distortionOn back to 0.
                b.type = 6, b.thresholdDb = 0, b.ratio = 1, b.gateDb = -100, b.attackMs = 50, b.releaseMs = 50;
                b.distortionOn = 50, b.distortionAmount = -20, b.outputGainDb = 0;
            });
            Changed(false);
            return true;
        case kMbSave: SavePreset(); return true;
        case kMbLoad: LoadPreset(); return true;
        case kMbDelete:
            if (DeleteSelectedPreset()) Changed(true);
            return true;
        default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Refresh();
        return true;
    }

    // Takes pending edits, asks about solo, then finishes in one of two ways: an effect gets the
    // last changes by Push, while the offline dialog commits the record and stores the copy
    // option. Any answer but 1 to the solo question returns with the dialog still open and nothing
    // committed.
    void OnOK() override {
        if (closed_) return;
        // Enter activates OK without moving the focus, so the edit being typed in has not sent its
        // EN_KILLFOCUS yet.
        LeaveAllEdits();
        MultibandWorking& w = W();
        if (w.settings.MuteFlag &&
            AskTwoChoices(GetResString(223, "SOLO mode is active !\nWould you use this setting for effect calculating ?"),
                          21247, 21368, nullptr, 0) != 1)
            return;
        // Cleared before the settings are pushed or committed, so a bypass used for listening does
        // not turn the processing off.
        w.settings.BypassAll = w.settings.BypassDynamics = 0;
        if (engine_) {
            Push();
            Close();
            EndDialog(IDOK);
            return;
        }
        g_Unsaved = MultibandSettingsDifferFromPreset() != 0;
        // The processing step reads this record, so edits take effect offline at this line and not
        // earlier.
        CommittedMultibandWorking() = w;
        Close();
        const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
        // Settings are stored as double, which holds every int32_t exactly, so the other flag bits
        // survive the round trip.
        SetSetting("Factors", "UndoFunctionFlags", double(int32_t(createCopy_ ? flags | kUndoBit : flags & ~kUndoBit)));
        EndDialog(IDOK);
    }
    void OnCancel() override {
        if (closed_) return;  // already ended (a close after OK)
        MultibandWorking& w = W();
        // The effect gets its opening values back (a host without an edit copy keeps the
        // effect itself); offline the edits stay, solo off.
        if (engine_) {
            // Push compares with pushed_, so only values that were changed during the dialog are
            // written back to the effect.
            live_ = opening_;
            Push();
        }
        // In the effect's case this comes after Push and changes the private copy alone. In the
        // offline case it clears the flags in the lasting record, so the next opening does not
        // start in solo.
        w.settings.BypassAll = w.settings.BypassDynamics = w.settings.MuteFlag = 0;
        Close();
        ui::Dialog::OnCancel();
    }

    bool EffectParameterList() const override { return engine_ != nullptr; }

private:
    mutable DynamicsParams unused_;
    CDSPAEngine* engine_;
    // The editor's private copy of the effect's parameters. Mutable because W() is const and yet
    // gives out a reference for writing.
    mutable MultibandWorking live_;
    // opening_ holds the values to restore on Cancel or when the live entry is chosen; pushed_
    // holds what the effect was last told, the basis for finding changes in Push.
    MultibandWorking opening_, pushed_;
    // Set by Close. OnOK and OnCancel return at once when it is set, so that a second close does
    // not stop the preview or restore the preset index again.
    bool closed_ = false;
    const bool advanced_;
    bool firstPainted_ = false;
    // The last text the dialog wrote into each edit, by control id. A text equal to it was not
    // typed by the user.
    std::map<int32_t, std::string> shown_;
    // Owned by the dialog and used for texts and drawing. It may be null if a design could not be
    // made, so its users test it first.
    OldMultibandEngine* design_ = nullptr;
    // The settings design_ was made from. Commit compares the crossover fields with them to decide
    // on a new design.
    OldMultibandSettings designedFor_{};
    bool designed_ = false, refreshing_ = false;
    int32_t savedIndex_ = 0;
    Area filter_, curve_;
    // The crossover markers of the last drawn strip. -1 makes the first draw differ, so that it
    // clears the whole strip.
    int32_t shownMarkers_[3] = {-1, -1, -1};
    // The selected band's distortion curve for the drawing (the band processors never distort,
    // so no band record owns a table).
    mutable int16_t* curveTable_ = nullptr;
    // The two values curveTable_ was built from, the key of this small cache.
    mutable int32_t curveFor_[2] = {0, 0};

    // Returns null for a band without distortion. The table is built again only when the amount or
    // level changed, and the old one is handed in, so the result has to be stored back as the
    // table to free later. The pointer is good until the next call for a band with other values.
    const int16_t* DistortionCurveOf(const DynamicsRecord& b) const {
        if (b.distortionOn == 0) return nullptr;
        if (!curveTable_ || curveFor_[0] != b.distortionOn || curveFor_[1] != b.distortionAmount) {
            curveTable_ = BuildDistortionTable(b.distortionOn, b.distortionAmount, curveTable_);
            curveFor_[0] = b.distortionOn, curveFor_[1] = b.distortionAmount;
        }
        return curveTable_;
    }

    // The one place that chooses the record being edited. Offline it is the program's own record,
    // which is why offline edits are still there at the next opening, even after Cancel.
    MultibandWorking& W() const { return engine_ ? live_ : OfflineMultibandWorking(); }

    // ---- the effect's parameters (the editor of an effect) ----

    const CDSPAParamBridge* Bridge() const { return engine_ ? engine_->bridge : nullptr; }
    float BandParam(const char* n, int32_t band) const {
        return Bridge() ? Bridge()->GetBandParam(n, band) : 0.0f;
    }
    float Crossover(const char* n) const { return Bridge() ? Bridge()->GetCrossoverParam(n) : 0.0f; }
    float Global(const char* n) const { return Bridge() ? Bridge()->GetMultibandParam(n) : 0.0f; }
    void SetBridgeMultiband(const char* n, float v, bool notify) const {
        if (Bridge()) Bridge()->SetMultibandParam(n, v, notify);
    }

    // Reads the effect's parameters into live_; the bands are numbered from 1 there and from 0
    // here. The names differ from the fields: "center" is the compression threshold and
    // "threshold" is the gate. Values used to choose a case are clamped, so Quality, Filtertype
    // and Band are at least 1 even if the bridge gives 0. The bypasses are not read.
    void Pull() {
        MultibandWorking& w = live_;
        for (int32_t k = 0; k < 4; ++k) {
            DynamicsRecord& b = w.bands[k];
            b.thresholdDb = BandParam("center", k + 1), b.ratio = BandParam("ratio", k + 1);
            b.gateDb = BandParam("threshold", k + 1), b.attackMs = BandParam("attack", k + 1);
            b.releaseMs = BandParam("release", k + 1), b.type = int32_t(BandParam("typ", k + 1));
            b.outputGainDb = BandParam("volband", k + 1);
        }
        OldMultibandSettings& s = w.settings;
        s.Quality = std::clamp(int32_t(Crossover("Quality")), 1, 4);
        s.Freq_1 = int32_t(Crossover("freq1")), s.Freq_2 = int32_t(Crossover("freq2"));
        s.Freq_3 = int32_t(Crossover("freq3"));
        s.Filtertype = std::clamp(int32_t(Crossover("FilterType")), 1, 4);
        s.MuteFlag = Crossover("MuteFlag") > 0.5f ? 1 : 0;
        s.Band = std::clamp(int32_t(Crossover("Band")), 1, 4);
        w.LinkFlag = Crossover("LinkFlag") > 0.5f ? 1 : 0;
        w.scalex = int32_t(Crossover("scalex1")), w.scaley = int32_t(Crossover("scaley1"));
        s.Vol = Global("vol");
        s.DisPrev = Global("DisPrevFlag") > 0.5f ? 1 : 0;
        s.PrevLen = int32_t(Global("PrevLen"));
        // A negative length is replaced by 12000 both here and in the effect, without
        // notification, so that the two agree before pushed_ is copied.
        if (s.PrevLen < 0) SetBridgeMultiband("PrevLen", float(s.PrevLen = 12000), false);
    }

    // What changed since the last push written to the effect, the selected band's times and
    // the layout and look-ahead with notification.
    void Push() {
        const CDSPAParamBridge* br = Bridge();
        if (!br) return;
        const MultibandWorking& w = live_;
        MultibandWorking& p = pushed_;
        for (int32_t k = 0; k < 4; ++k) {
            const DynamicsRecord& b = w.bands[k];
            DynamicsRecord& o = p.bands[k];
            auto put = [&](const char* n, float v, float& was, bool notify) {
                // The comma ties the update of the remembered value to the same condition as the
                // write.
                if (v != was) br->SetBandParam(n, v, k + 1, notify), was = v;
            };
            const bool selected = k + 1 == Band();
            put("center", b.thresholdDb, o.thresholdDb, false);
            put("ratio", b.ratio, o.ratio, false);
            put("threshold", b.gateDb, o.gateDb, false);
            put("attack", b.attackMs, o.attackMs, selected);
            put("release", b.releaseMs, o.releaseMs, selected);
            put("volband", b.outputGainDb, o.outputGainDb, false);
            if (b.type != o.type) br->SetBandParam("typ", float(b.type), k + 1, false), o.type = b.type;
        }
        const OldMultibandSettings& s = w.settings;
        OldMultibandSettings& q = p.settings;
        auto cross = [&](const char* n, int32_t v, int32_t& was) {
            if (v != was) br->SetCrossoverParam(n, float(v)), was = v;
        };
        cross("Quality", s.Quality, q.Quality);
        cross("freq1", s.Freq_1, q.Freq_1), cross("freq2", s.Freq_2, q.Freq_2), cross("freq3", s.Freq_3, q.Freq_3);
        cross("MuteFlag", s.MuteFlag, q.MuteFlag), cross("Band", s.Band, q.Band);
        cross("LinkFlag", w.LinkFlag, p.LinkFlag), cross("scalex1", w.scalex, p.scalex), cross("scaley1", w.scaley, p.scaley);
        // The layout is written by parameter number and with notification, although Pull reads it
        // by name as a crossover parameter.
        if (s.Filtertype != q.Filtertype) br->SetMultibandParamById(6, float(s.Filtertype), true), q.Filtertype = s.Filtertype;
        if (s.Vol != q.Vol) SetBridgeMultiband("vol", s.Vol, false), q.Vol = s.Vol;
        if (s.DisPrev != q.DisPrev) SetBridgeMultiband("DisPrevFlag", float(s.DisPrev), true), q.DisPrev = s.DisPrev;
        if (s.PrevLen != q.PrevLen) SetBridgeMultiband("PrevLen", float(s.PrevLen), true), q.PrevLen = s.PrevLen;
        if (s.BypassAll != q.BypassAll) SetBridgeMultiband("bypflag", float(s.BypassAll), false), q.BypassAll = s.BypassAll;
    }
    // The selected band from 1 to 4. The clamp makes the index in Selected valid even if a preset
    // or a record holds something else.
    int32_t Band() const { return std::clamp(W().settings.Band, 1, 4); }

    // ---- the advanced variant ----

    // Set up at the first paint: at most 400 pixels high, the graph rectangle and meters, the
    // band records, solo and both bypasses off, the axes logarithmic and linear.
    void FirstAdvancedPaint() {
        // Set before anything else: resizing, the message box and Refresh can all cause another
        // WM_PAINT, which would otherwise start this set-up again.
        firstPainted_ = true;
        RECT r{};
        ui::GetWindowRect(Handle(), &r);
        if (r.bottom - r.top > 400) ui::MoveWindow(Handle(), r.left, r.top, r.right - r.left, 400, false);
        // An all-zero rectangle is what remains if the graph control does not exist. Otherwise the
        // control's corners follow, in pixels of the dialog's client area.
        std::fill(std::begin(engine_->advancedGraphRect), std::end(engine_->advancedGraphRect), int16_t(0));
        if (HWND graph = GetDlgItem(kMbDynamicGraph)) {
            RECT g{};
            ui::GetWindowRect(graph, &g);
            POINT a{g.left, g.top}, b{g.right, g.bottom};
            ui::ScreenToClient(Handle(), &a), ui::ScreenToClient(Handle(), &b);
            const int16_t rect[4] = {int16_t(a.x), int16_t(a.y), int16_t(b.x), int16_t(b.y)};
            std::copy(rect, rect + 4, engine_->advancedGraphRect);
        }
        // A failure is reported and the dialog goes on; the loops over the band records skip a
        // band that has no state.
        if (!AllocAdvancedMultibandBuffers(*engine_))
            ShowMessage("Not enough memory for the multiband editor's band records.", kMbOk);
        ResetAdvancedMeters();
        MultibandWorking& w = live_;
        // Solo and the bypasses are changed in live_ first and then sent by the Push below, so the
        // effect hears of them only if it was told something else before.
        w.settings.MuteFlag = 0, w.settings.BypassAll = w.settings.BypassDynamics = 0;
        w.scalex = 2, w.scaley = 1;
        Push();
        Refresh();
    }
    // The meter record's two meters at rest; their anchor (835) is not in the template, so
    // they stay unplaced.
    void ResetAdvancedMeters() {
        if (!engine_ || !engine_->advancedMeters) return;
        for (int32_t k = 0; k < 2; ++k) {
            EffectMeter& m = engine_->advancedMeters[k];
            m.peakDb = -100.0f, m.lastDb = k == 0 ? -90.0f : -100.0f;
        }
    }
    void PushAdvancedBands() {
        if (!engine_) return;
        PushAdvancedBandDynamics(*engine_, 0);
        SetupAdvancedTimes();
    }
    // Derives the time settings of the bands that have a state. It has to follow whatever changes
    // attack or release in the advanced records, which is why loading a preset calls it too.
    void SetupAdvancedTimes() {
        for (int32_t k = 1; engine_ && k <= 4; ++k)
            if (DynamicsState* d = AdvancedBandState(*engine_, k)) SetupDynamicsTimes(d->settings);
    }
    DynamicsRecord& Selected() const { return W().bands[Band() - 1]; }

    // The common end of OK and Cancel. The preset index is saved to g_PresetIndex before the
    // shared DynamicsPresetIndex gets its old value back; the other way round the user's choice
    // would be lost. The effect's editor does not save its index, as it opens on the live entry.
    void Close() {
        closed_ = true;
        ui::KillTimer(Handle(), kMeterTimer);
        if (!engine_) {
            StopPreviewPlay(1);
            EndMultibandPreview();
            g_PresetIndex = DynamicsPresetIndex;
        }
        DynamicsPresetIndex = savedIndex_;
    }

    // Provides the windows for the two custom items of the template and null for other ids. The
    // areas are members, so they live as long as the dialog. The paint function is set before
    // Create, because a visible window can be painted as soon as it exists.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kMbFilterGraph && item.id != kMbDynamicGraph) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        // The template gives dialog units, but Create needs pixels.
        ui::MapDialogRect(&rc);
        Area& a = item.id == kMbFilterGraph ? filter_ : curve_;
        if (item.id == kMbFilterGraph) a.paint = [this](ui::DC* dc, const RECT& r) { PaintFilterGraph(dc, r); };
        else a.paint = [this](ui::DC* dc, const RECT& r) { PaintTransferCurve(dc, r); };
        return a.Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id) ? &a : nullptr;
    }

    // The value goes to the selected band and, linked, to all four.
    template <class F>
    void ForBands(F f) {
        if (W().LinkFlag)
            for (DynamicsRecord& b : W().bands) f(b);
        else
            f(Selected());
    }
    // Copies the values the user can edit, field by field, so that anything else in a band's
    // record stays with its own band. A new editable field has to be added here for "Copy to All"
    // to carry it.
    static void CopyBandValues(const DynamicsRecord& from, DynamicsRecord& to) {
        to.thresholdDb = from.thresholdDb, to.ratio = from.ratio, to.outputGainDb = from.outputGainDb;
        to.attackMs = from.attackMs, to.releaseMs = from.releaseMs, to.gateDb = from.gateDb;
        to.distortionOn = from.distortionOn, to.distortionAmount = from.distortionAmount, to.type = from.type;
    }

    // Loads the defaults of the mode into the band, or into all bands when linked, and throws away
    // the former values. Choosing "Gate" gives threshold 0, ratio 1, gate -40 and both times 50
    // ms. The gain goes to 0 because Refresh enables its controls for mode 7 alone.
    void ChooseMode(const ModeRow& m) {
        ForBands([&m](DynamicsRecord& b) {
            b.type = m.mode, b.thresholdDb = m.threshold, b.ratio = m.ratio, b.gateDb = m.gate;
            b.attackMs = m.attack, b.releaseMs = m.release, b.outputGainDb = 0, b.distortionOn = 0;
            b.distortionAmount = -20;
        });
        Changed(false);
    }

    // The crossovers kept in order; the faders follow.
    void OrderCrossovers(bool layoutChange) {
        OldMultibandSettings& s = W().settings;
        // A layout change may bring in a frequency that was never set, so zero and negative values
        // are lifted to 1 first.
        if (layoutChange) s.Freq_1 = std::max(s.Freq_1, 1), s.Freq_2 = std::max(s.Freq_2, 1), s.Freq_3 = std::max(s.Freq_3, 1);
        if (s.Filtertype != 1) {
            if (s.Freq_2 < s.Freq_1) s.Freq_2 = s.Freq_1;
            if (s.Freq_1 > s.Freq_2) s.Freq_1 = s.Freq_2;
        }
        if (s.Filtertype == 3) {
            if (s.Freq_3 < s.Freq_1) s.Freq_3 = s.Freq_1;
            if (s.Freq_1 > s.Freq_3) s.Freq_1 = s.Freq_3;
            if (s.Freq_3 < s.Freq_2) s.Freq_3 = s.Freq_2;
            if (s.Freq_2 > s.Freq_3) s.Freq_2 = s.Freq_3;
        }
    }

    // Sets the layout and moves the selection off a band that the layout does not have. Two bands
    // are numbers 1 and 4, so 2 becomes 1 and 3 becomes 4. Three bands are 1, 2 and 4, so 3
    // becomes 2.
    void SetLayout(int32_t type) {
        OldMultibandSettings& s = W().settings;
        s.Filtertype = type;
        if (type == 1) s.Band = s.Band == 3 ? 4 : s.Band == 2 ? 1 : s.Band;
        if (type == 2 && s.Band == 3) s.Band = 2;
        if (advanced_) {
            // The advanced variant lifts a crossover below 1 but keeps their order as it is.
            s.Freq_1 = std::max(s.Freq_1, 1), s.Freq_2 = std::max(s.Freq_2, 1), s.Freq_3 = std::max(s.Freq_3, 1);
            Changed(true);
            return;
        }
        if (type == 4) s.Band = 1;
        OrderCrossovers(true);
        Changed(true);
    }

    // A change: the design engine and the preview follow (the crossovers designed again only
    // when their settings changed), the controls and graphs show it.
    void Changed(bool) {
        Commit(false);
        if (engine_) Push();
        else UpdateMultibandPreview();
        Refresh();
    }

    // Keeps design_ in step with W(). A new design is made only for changed crossovers, quality or
    // layout, or when forced; the band values, solo, selected band and volume are copied every
    // time a design exists. A project without a valid rate counts as 44100 Hz.
    void Commit(bool force) {
        const MultibandWorking& w = W();
        const OldMultibandSettings& s = w.settings;
        const bool redesign = force || !designed_ || s.Freq_1 != designedFor_.Freq_1 || s.Freq_2 != designedFor_.Freq_2 ||
                              s.Freq_3 != designedFor_.Freq_3 || s.Quality != designedFor_.Quality ||
                              s.Filtertype != designedFor_.Filtertype;
        if (redesign) {
            const int32_t rate = pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
            // The old design is freed only after the new one exists. If making it fails, the old
            // one and designedFor_ stay, so the next call sees the difference and tries again.
            if (OldMultibandEngine* made = MakeOldMultiband(s, w.bands, rate, 0)) {
                FreeOldMultiband(design_);
                design_ = made;
                designedFor_ = s;
                designed_ = true;
            }
        }
        if (design_) {
            design_->settings.MuteFlag = s.MuteFlag, design_->settings.Band = s.Band, design_->settings.Vol = s.Vol;
            CommitOldMultibandBands(*design_, w.bands);
        }
        ShowCrossoverTexts();
    }

    // Shows the edges, centres and widths that the current layout has and "-" for the others. A
    // width is the distance between two neighbouring crossovers: markers 500000 and 2000000 give
    // "1.50" kHz for the second band.
    void ShowCrossoverTexts() {
        const OldMultibandEngine* e = design_;
        const int32_t type = W().settings.Filtertype;
        auto show = [&](int32_t id, bool applies, int32_t marker) {
            SetDlgItemText(id, applies && e ? Khz(marker).c_str() : "-");
        };
        show(kMbTextLp, type != 4, e ? e->EdgeLow1 : 0);
        show(kMbTextBp1, type == 2 || type == 3, e ? e->CentreBand2 : 0);
        show(kMbTextBp2, type == 3, e ? e->CentreBand3 : 0);
        show(kMbTextHp, type != 4, e ? e->EdgeHigh4 : 0);
        show(kMbWidthBp1, type == 2 || type == 3, e ? e->Cross23 - e->Cross12 : 0);
        show(kMbWidthBp2, type == 3, e ? e->Cross34 - e->Cross23 : 0);
    }

    // Vertical faders have their position 0 at the bottom.
    static int32_t VerticalMax(int32_t id) {
        switch (id) {
        case kMbRatioFader: return 90;
        case kMbThreshFader: return 60;
        case kMbAttackFader: case kMbReleaseFader: return 500;
        case kMbGainFader: return 20;
        case kMbVolFader: return 40;
        default: return -1;
        }
    }
    // Takes the logical position, with 0 at the bottom. Values beyond the range stop at the end:
    // the ratio 100 of "Limiter 100" gives 990, is cut to 90 and puts the fader at the top.
    void SetFader(int32_t id, int32_t pos) {
        const int32_t top = VerticalMax(id);
        ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, top < 0 ? pos : top - std::clamp(pos, 0, top));
    }
    void Check(int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); }
    // An edit's text as the dialog wrote it (what OK leaves alone).
    void Show(int32_t id, const std::string& text) {
        SetDlgItemText(id, text.c_str());
        shown_[id] = text;
    }

    // Writes the whole state of W() into the controls and marks both graphs for drawing. It
    // changes no setting. refreshing_ is set meanwhile, so that a fader or edit message caused by
    // this writing is not taken for user input.
    void Refresh() {
        refreshing_ = true;
        const MultibandWorking& w = W();
        const OldMultibandSettings& s = w.settings;
        const DynamicsRecord& b = Selected();
        const int32_t type = s.Filtertype;
        const int32_t band = Band();
        const int32_t bandIds[4] = {kMbBand1, kMbBand2, kMbBand3, kMbBand4};
        // The bands the layout has, in the order 1 to 4. Band 1 exists in each layout and band 4
        // in all but the single-band one.
        const bool bandOn[4] = {true, type == 2 || type == 3, type == 3, type != 4};
        for (int32_t k = 0; k < 4; ++k) {
            Check(bandIds[k], band == k + 1);
            ui::EnableWindow(GetDlgItem(bandIds[k]), bandOn[k]);
        }
        Check(kMbOneBand, type == 4), Check(kMbTwoBands, type == 1), Check(kMbThreeBands, type == 2);
        Check(kMbFourBands, type == 3);
        Check(kMbSepLow, s.Quality == 1), Check(kMbSepNormal, s.Quality == 2), Check(kMbSepHigh, s.Quality == 4);
        Check(kMbLevelLin, w.scaley == 1), Check(kMbLevelLog, w.scaley == 2);
        Check(kMbFreqLin, w.scalex == 1), Check(kMbFreqLog, w.scalex == 2);
        Check(kMbSolo, s.MuteFlag != 0), Check(kMbLink, w.LinkFlag != 0), Check(kMbBypassAll, s.BypassAll != 0);
        Check(kMbBypassDyn, s.BypassDynamics != 0), Check(kMbLookAhead, s.DisPrev == 0);
        if (advanced_) {
            Check(kMbBypassDyn, false);
            // The advanced variant has no handlers for these boxes, so they show the state of the
            // effect and not that of live_.
            Check(kMbLink, Crossover("LinkFlag") == 1.0f), Check(kMbLookAhead, Global("DisPrevFlag") != 1.0f);
        }
        Check(kMbCreateCopy, createCopy_);
        ui::EnableWindow(GetDlgItem(kMbFreq1), type != 4);
        ui::EnableWindow(GetDlgItem(kMbFreq2), type == 2 || type == 3);
        ui::EnableWindow(GetDlgItem(kMbFreq3), type == 3);
        const int32_t mode = b.type;
        const int32_t row = ModeIndex(mode);
        if (row >= 0) ui::SendDlgItemMessage(Handle(), kMbMode, CB_SETCURSEL, WPARAM(row), 0);
        // The gate (4) and distortion (6) have no threshold. The two limiters (3 and 5) have a
        // fixed ratio as well, which leaves the ratio editable for modes 1, 2 and 7.
        const bool thresholdOn = mode != 4 && mode != 6, ratioOn = mode != 4 && mode != 6 && mode != 5 && mode != 3;
        ui::EnableWindow(GetDlgItem(kMbThreshEdit), thresholdOn), ui::EnableWindow(GetDlgItem(kMbThreshFader), thresholdOn);
        ui::EnableWindow(GetDlgItem(kMbRatioEdit), ratioOn), ui::EnableWindow(GetDlgItem(kMbRatioFader), ratioOn);
        ui::EnableWindow(GetDlgItem(kMbGainEdit), mode == 7), ui::EnableWindow(GetDlgItem(kMbGainFader), mode == 7);
        if (!advanced_) ui::EnableWindow(GetDlgItem(kMbPrevLen), s.DisPrev == 0);
        Show(kMbThreshEdit, Format("%.1f", double(b.thresholdDb)));
        Show(kMbRatioEdit, Format("%.2f", double(b.ratio)));
        Show(kMbGateEdit, Format("%d", int32_t(b.gateDb)));
        Show(kMbAttackEdit, Format("%.1f", double(b.attackMs)));
        Show(kMbReleaseEdit, Format("%.1f", double(b.releaseMs)));
        Show(kMbGainEdit, Format("%.1f", double(b.outputGainDb)));
        Show(kMbVolEdit, Format("%.1f", double(s.Vol)));
        if (!advanced_) Show(kMbPrevLen, Format("%d", s.PrevLen));
        SetFader(kMbRatioFader, PositionOfRatio(b.ratio, mode));
        // The offsets turn dB into positions from 0: a threshold of -6 gives 54, a gate of -100
        // gives 0 and a volume of 0 gives 20. They must match the ones subtracted in OnFader.
        SetFader(kMbThreshFader, int32_t(std::lround(b.thresholdDb + 60)));
        SetFader(kMbAttackFader, PositionOfTime(b.attackMs));
        SetFader(kMbReleaseFader, PositionOfTime(b.releaseMs));
        // The edit accepts -20 to 20 dB but the fader covers -10 to 10, so a gain of 15 shows as
        // the fader's top end while the edit keeps the exact value.
        SetFader(kMbGainFader, int32_t(std::lround(b.outputGainDb + 10)));
        SetFader(kMbGateFader, int32_t(std::lround(b.gateDb + 100)));
        SetFader(kMbVolFader, int32_t(std::lround(s.Vol + 20)));
        SetFader(kMbFreq1, MultibandPositionOfCrossover(s.Freq_1));
        SetFader(kMbFreq2, MultibandPositionOfCrossover(s.Freq_2));
        SetFader(kMbFreq3, MultibandPositionOfCrossover(s.Freq_3));
        ShowCrossoverTexts();
        refreshing_ = false;
        // No erasing of the background, as the painters fill their whole area themselves and
        // erasing first would flicker.
        if (filter_.Handle()) filter_.InvalidateRect(nullptr, false);
        if (curve_.Handle()) curve_.InvalidateRect(nullptr, false);
    }

    // Turns a logical fader position into a value, stores it and starts the update. Returns false
    // for an id that is not one of its faders, so that the message goes on to the dialog.
    bool OnFader(int32_t id, int32_t p) {
        OldMultibandSettings& s = W().settings;
        const int32_t mode = Selected().type;
        bool crossover = false;
        switch (id) {
        // The scale follows the mode of the selected band. When bands are linked, the resulting
        // ratio goes to all of them, also to those in another mode.
        case kMbRatioFader: { const float r = RatioOfPosition(p, mode); ForBands([r](DynamicsRecord& b) { b.ratio = r; }); break; }
        case kMbThreshFader: {
            const float t = float(p - 60);
            ForBands([t](DynamicsRecord& b) { b.thresholdDb = t; });
            // The level is also shown in the wave display, for wave projects only; the gate fader
            // does the same.
            if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, t);
            break;
        }
        case kMbAttackFader: { const float t = TimeOfPosition(p); ForBands([t](DynamicsRecord& b) { b.attackMs = t; }); break; }
        case kMbReleaseFader: { const float t = TimeOfPosition(p); ForBands([t](DynamicsRecord& b) { b.releaseMs = t; }); break; }
        case kMbGainFader: { const float g = float(p - 10); ForBands([g](DynamicsRecord& b) { b.outputGainDb = g; }); break; }
        case kMbGateFader: {
            const float g = float(p - 100);
            ForBands([g](DynamicsRecord& b) { b.gateDb = g; });
            if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, g);
            break;
        }
        case kMbVolFader: s.Vol = float(p - 20); break;
        case kMbFreq1: s.Freq_1 = MultibandCrossoverOfPosition(p); crossover = true; break;
        case kMbFreq2: s.Freq_2 = MultibandCrossoverOfPosition(p); crossover = true; break;
        case kMbFreq3: s.Freq_3 = MultibandCrossoverOfPosition(p); crossover = true; break;
        default: return false;
        }
        // Ordering after each crossover move may change another frequency, whose fader then
        // follows in Refresh. The advanced variant keeps the values as they are set.
        if (crossover && !advanced_) OrderCrossovers(false);
        Changed(crossover);
        return true;
    }

    // Every edit taken as typed: the texts read first, as each one taken refreshes the others.
    void LeaveAllEdits() {
        constexpr int32_t kEdits[] = {kMbThreshEdit, kMbRatioEdit, kMbAttackEdit, kMbReleaseEdit,
                                      kMbGateEdit, kMbGainEdit, kMbVolEdit, kMbPrevLen};
        std::string typed[std::size(kEdits)];
        for (size_t i = 0; i < std::size(kEdits); ++i) typed[i] = GetDlgItemText(kEdits[i]);
        for (size_t i = 0; i < std::size(kEdits); ++i) {
            if (advanced_ && kEdits[i] != kMbVolEdit) continue;
            // An untouched edit is skipped, so that the rounding of its text does not change the
            // stored value.
            if (typed[i] == shown_[kEdits[i]]) continue;
            // The typed text is put back because taking an earlier edit has redrawn this one with
            // its old value. If threshold and ratio were both typed before OK, the ratio's text
            // would otherwise be lost while the threshold is taken.
            SetDlgItemText(kEdits[i], typed[i].c_str());
            LeaveEdit(kEdits[i]);
        }
    }

    // Reads one edit, limits the value, stores it and updates everything, which also rewrites the
    // edit with the value that was accepted. Returns false for ids that are not value edits.
    bool LeaveEdit(int32_t id) {
        double x = 0;
        switch (id) {
        case kMbThreshEdit: case kMbRatioEdit: case kMbAttackEdit: case kMbReleaseEdit: case kMbGateEdit:
        case kMbGainEdit: case kMbVolEdit: case kMbPrevLen: break;
        default: return false;
        }
        // Text that is not a finite number counts as 0 and is then limited: it gives threshold 0,
        // ratio 1 and a time of 0.1 ms. The text is cut to 24 characters before parsing.
        if (!ParseNumber(GetDlgItemText(id).substr(0, 24), &x) || !std::isfinite(x)) x = 0;
        const int32_t mode = Selected().type;
        OldMultibandSettings& s = W().settings;
        auto clamp = [&](double lo, double hi) { return float(std::clamp(x, lo, hi)); };
        switch (id) {
        case kMbThreshEdit: { const float v = clamp(-60, 0); ForBands([v](DynamicsRecord& b) { b.thresholdDb = v; }); break; }
        // The limiter of mode 3 allows up to 20, the other modes 10. The mode is that of the
        // selected band, even if linked bands receive the value too.
        case kMbRatioEdit: { const float v = clamp(1, mode == 3 ? 20 : 10); ForBands([v](DynamicsRecord& b) { b.ratio = v; }); break; }
        case kMbAttackEdit: { const float v = clamp(0.1, 10000); ForBands([v](DynamicsRecord& b) { b.attackMs = v; }); break; }
        case kMbReleaseEdit: { const float v = clamp(0.1, 10000); ForBands([v](DynamicsRecord& b) { b.releaseMs = v; }); break; }
        // The gate is kept in whole dB, cut toward zero: -40.7 becomes -40. That matches the "%d"
        // with which Refresh shows it.
        case kMbGateEdit: { const float v = std::trunc(clamp(-100, 0)); ForBands([v](DynamicsRecord& b) { b.gateDb = v; }); break; }
        case kMbGainEdit: { const float v = clamp(-20, 20); ForBands([v](DynamicsRecord& b) { b.outputGainDb = v; }); break; }
        case kMbVolEdit: s.Vol = clamp(-20, 20); break;
        case kMbPrevLen: s.PrevLen = int32_t(std::trunc(clamp(0, kOldMultibandMaxLookAhead))); break;
        default: break;
        }
        Changed(false);
        return true;
    }

    // Play / Stop: a running preview stops; else the range plays through the edited settings.
    void Play() {
        if (engine_) {
            if (pi_) MySpace(pi_, 0);  // playback runs through the effect
            return;
        }
        if (!StopEffectPreview(pi_, kMultibandPreviewKind)) return;
        // The preview may have its own source project; without one the dialog's project is used.
        ProjektInfo* source = EffectPreviewSource(pi_);
        if (PrepareMultibandPreview(source ? source : pi_)) StartEffectPreview(pi_, kMultibandPreviewKind, -1);
    }

    // Preview (the template hides it): the range processed into the preview project as OK would
    // (effect 37 over the working settings) and played; unchanged settings play that clip again.
    void PreviewCopy() {
        LeaveAllEdits();
        if (!StopEffectPreview(pi_, kMultibandPreviewKind)) return;
        const MultibandWorking& w = W();
        // All three are needed: the preview project still exists, its last processing succeeded,
        // and the settings are the same.
        if (GetPreviewProject() && g_PreviewBuilt && SameMultibandWorking(g_PreviewOf, w)) {
            PlayPreviewProject();
            return;
        }
        // The processing step reads the committed settings: the working ones stand in for it.
        const MultibandWorking committed = CommittedMultibandWorking();
        CommittedMultibandWorking() = w;
        g_PreviewOf = w;
        g_PreviewBuilt = StartOfflinePreview(pi_, 37, pi_) != 0;
        CommittedMultibandWorking() = committed;
    }

    // Called by the timer. Levels come from the preview block offline and from the effect's meters
    // with an engine; when nothing plays, the defaults are drawn, so the meters fall back to rest.
    void DrawLevels() {
        dynui::MeterLevels l;
        float bands[4] = {0, 0, 0, 0};
        if (PlaybackRunning && !engine_) {
            const MultibandPreviewLevels p = LastMultibandPreviewLevels();
            l.in = p.inDb, l.out = p.outDb;
            std::copy(p.bandDb, p.bandDb + 4, bands);
        } else if (PlaybackRunning && engine_ && !advanced_ && engine_->multibandMeters) {
            // What the effect's block measured while it plays (the block only stores it).
            const EffectMeter* m = engine_->multibandMeters;
            l.in = m[0].lastDb, l.out = m[1].lastDb;
            for (int32_t k = 0; k < 4; ++k) bands[k] = m[2 + k].lastDb;
        }
        if (!advanced_) DrawBandLevels(bands);
        SampleInfo* first = pi_ ? FirstTrack(pi_) : nullptr;
        // The last argument is also true without a track, so an empty project is drawn like one
        // with 16 bits.
        meters_.Draw(Handle(), l, !first || first->si_Bits <= 16);
    }

    // ---- drawing ----

    // The band level strip: one bar per band of the layout under its part of the filter graph
    // (split at the crossover markers), 0 dB on the middle line of 90 pixels, 2 pixels a dB.
    void DrawBandLevels(const float* gainDb) {
        HWND graph = GetDlgItem(kMbFilterGraph), anchor = GetDlgItem(kMbBandLevelAnchor);
        if (!graph || !anchor || !design_) return;
        RECT g{}, a{};
        ui::GetWindowRect(graph, &g), ui::GetWindowRect(anchor, &a);
        POINT left{g.left, g.top}, right{g.right, g.bottom}, base{a.left, a.bottom};
        ui::ScreenToClient(Handle(), &left), ui::ScreenToClient(Handle(), &right), ui::ScreenToClient(Handle(), &base);
        ui::DC* dc = ui::GetDC(Handle());
        if (!dc) return;
        const int32_t y = base.y, x0 = left.x, x1 = right.x;
        const OldMultibandEngine& e = *design_;
        const int32_t markers[3] = {e.Cross12, e.Cross23, e.Cross34};
        // When the crossovers move, the bars get new widths and would leave parts of the old ones
        // behind, so the whole strip is cleared once.
        if (!std::equal(markers, markers + 3, shownMarkers_)) {
            FillBand(dc, x0, y - 90, x1, y, RGB(0, 0, 0));
            std::copy(markers, markers + 3, shownMarkers_);
        }
        const OldMultibandSettings& s = W().settings;
        const bool bypass = s.BypassAll || s.BypassDynamics;
        // Uses the same mapping as the filter graph above, which keeps each bar under the range
        // its band covers.
        auto at = [&](int32_t marker) { return x0 + BandGraphX(marker, x1 - x0); };
        const int32_t X1 = at(markers[0]), X2 = at(markers[1]), X3 = at(markers[2]);
        struct Span { int32_t band, l, r; };
        Span spans[4];
        int32_t count = 0;
        switch (s.Filtertype) {
        // The last bar belongs to band 4 even with two or three bands, because the high band keeps
        // that number in those layouts. Neighbouring bars leave a gap at the crossover.
        case 1: spans[count++] = {1, x0, X1 - 1}, spans[count++] = {4, X1, x1}; break;
        case 2: spans[count++] = {1, x0, X1 - 1}, spans[count++] = {2, X1, X2 - 1}, spans[count++] = {4, X2, x1}; break;
        case 3:
            spans[count++] = {1, x0, X1 - 1}, spans[count++] = {2, X1, X2 - 1};
            spans[count++] = {3, X2, X3 - 1}, spans[count++] = {4, X3, x1};
            break;
        default: spans[count++] = {1, x0, x1}; break;
        }
        for (int32_t k = 0; k < count; ++k) {
            const Span& sp = spans[k];
            // A value this close to 0 dB gives a bar of no height, so a bypassed band shows just
            // the cleared background.
            float level = bypass || gainDb[sp.band - 1] == 0.0f ? 0.0001f : gainDb[sp.band - 1];
            // In solo the other bands are silent and show a full bar downwards, unless everything
            // is bypassed and the solo has no effect on the sound shown.
            if (s.MuteFlag && sp.band != Band()) level = s.BypassAll ? 0.0001f : -90.0f;
            DrawBandLevelBar(dc, y, sp.l, sp.r, level);
        }
        ui::ReleaseDC(Handle(), dc);
    }
    // A marker's x in the filter graph of width w, as PaintFilterGraph maps the curve's bins.
    int32_t BandGraphX(int32_t marker, int32_t w) const {
        const int32_t rate = design_ && design_->rate > 0 ? design_->rate : 44100;
        const double bin = std::clamp(double(marker) / (rate / 2.0), 0.0, 1023.0);
        const double f = W().scalex == 2 ? std::log(bin + 1.0) / std::log(1024.0) : bin / 1023.0;
        return int32_t(std::trunc(f * std::max(1, w - 1)));
    }
    // The corners may come in either order, because a negative level puts the top of a bar below
    // its base.
    static void FillBand(ui::DC* dc, int32_t l, int32_t t, int32_t r, int32_t b, COLORREF colour) {
        RECT rc{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
        HBRUSH brush = ui::CreateSolidBrush(colour);
        ui::FillRect(dc, &rc, brush);
        ui::DeleteObject(brush);
    }
    // One bar with its base line at y: a gain above 19 dB (or below -19 dB) shows its last
    // pixels in the second colour.
    static void DrawBandLevelBar(ui::DC* dc, int32_t y, int32_t xl, int32_t xr, float gainDb) {
        // Clears one pixel more on both sides, which also blanks the gaps between the bars.
        FillBand(dc, xl - 1, y - 90, xr + 1, y, RGB(0, 0, 0));
        // Two pixels to a dB, limited to 45 pixels, so the bar is full at 22.5 dB. Infinite levels
        // go to the matching end, and a level that is not a number counts as full downwards.
        const double a = std::isfinite(gainDb) ? std::clamp(2.0 * gainDb, -45.0, 45.0) : gainDb > 0 ? 45.0 : -45.0;
        const int32_t ta = int32_t(std::trunc(a));
        // The middle line is at y - 45. A level of -6 dB gives -12 pixels and fills from y - 45
        // down to y - 33.
        FillBand(dc, xl, y - ta - 45, xr, y - 45, RGB(0, 128, 0));
        if (a > 38) FillBand(dc, xl, y - ta - 45, xr, y - 83, RGB(0, 128, 128));
        if (a < -38) FillBand(dc, xl, y - ta - 45, xr, y - 7, RGB(0, 128, 128));
    }

    static void Fill(ui::DC* dc, const RECT& r) {
        HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
        ui::FillRect(dc, &r, black);
        ui::DeleteObject(black);
    }

    // Draws the response of each band from design_, so it shows the last successful design. One
    // pixel column takes one of the 1024 curve bins; nothing is averaged.
    void PaintFilterGraph(ui::DC* dc, const RECT& r) const {
        if (advanced_) return;
        Fill(dc, r);
        if (!design_) return;
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        const bool logX = W().scalex == 2, logY = W().scaley == 2;
        // The number of curves for the layout. 0 stands for the single band, which has no stored
        // curve and is drawn flat.
        const int32_t slots = design_->settings.Filtertype == 3 ? 4 : design_->settings.Filtertype == 2 ? 3
                              : design_->settings.Filtertype == 1 ? 2 : 0;
        // Grid lines at the five level divisions, dark green.
        HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
        HPEN old = ui::SelectObject(dc, grid);
        for (int32_t i = 1; i < 5; ++i) {
            const int32_t y = r.top + i * h / 5;
            ui::MoveTo(dc, r.left, y), ui::LineTo(dc, r.right, y);
        }
        // The band curves green, the selected band's red; one band is a flat curve at the peak.
        int32_t numbers[4] = {1, 0, 0, 0};
        // Gives the band number behind each curve, since with two or three bands the last curve is
        // band 4. It is needed to find the curve of the selected band.
        OldMultibandBandNumbers(design_->settings.Filtertype, numbers);
        HPEN green = ui::CreatePen(PS_SOLID, 1, RGB(0, 255, 0)), red = ui::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
        for (int32_t k = 0; k < std::max(slots, 1); ++k) {
            ui::SelectObject(dc, numbers[k] == Band() ? red : green);
            for (int32_t x = 0; x < w; ++x) {
                const double f = double(x) / std::max(1, w - 1);
                // The inverse of BandGraphX: the left edge is bin 0 and the right edge bin 1023 on
                // both axes. The two must change together or the level bars no longer line up.
                const int32_t j = std::clamp(int32_t(logX ? std::pow(1024.0, f) - 1.0 : f * 1023.0), 0, 1023);
                const double v = slots ? design_->curves[k][j] / kOldMultibandCurvePeak : 1.0;
                // The logarithmic axis covers 60 dB below the peak: a tenth of the peak is -20 dB
                // and lies at two thirds of the height. The small lower limit avoids the logarithm
                // of zero.
                const double y = logY ? std::clamp(1.0 + 20.0 * std::log10(std::max(v, 1e-6)) / 60.0, 0.0, 1.0) : v;
                const int32_t py = r.bottom - 1 - int32_t(y * (h - 1));
                if (x == 0) ui::MoveTo(dc, r.left + x, py);
                else ui::LineTo(dc, r.left + x, py);
            }
        }
        ui::SelectObject(dc, green);
        ui::MoveTo(dc, r.left, r.bottom - 1), ui::LineTo(dc, r.right, r.bottom - 1);
        // A pen that is still selected in the drawing context must not be deleted, so the old one
        // goes back first.
        ui::SelectObject(dc, old);
        ui::DeleteObject(grid);
        ui::DeleteObject(green);
        ui::DeleteObject(red);
    }

    // The selected band's static curve, -80..0 dB both ways.
    void PaintTransferCurve(ui::DC* dc, const RECT& r) const {
        if (advanced_) return;
        Fill(dc, r);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        auto px = [&](double db) { return r.left + int32_t((db + 80.0) / 80.0 * (w - 1)); };
        // The output is limited to the visible range, so a curve that leaves it runs along the
        // edge of the graph.
        auto py = [&](double db) { return r.bottom - 1 - int32_t((std::clamp(db, -80.0, 0.0) + 80.0) / 80.0 * (h - 1)); };
        HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
        HPEN old = ui::SelectObject(dc, grid);
        for (int32_t d = -80; d <= 0; d += 20) {
            ui::MoveTo(dc, px(d), r.top), ui::LineTo(dc, px(d), r.bottom);
            ui::MoveTo(dc, r.left, py(d)), ui::LineTo(dc, r.right, py(d));
        }
        // The diagonal of equal input and output, for comparison with the band's curve.
        ui::MoveTo(dc, px(-80), py(-80)), ui::LineTo(dc, px(0), py(0));
        HPEN green = ui::CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
        ui::SelectObject(dc, green);
        const DynamicsRecord& b = Selected();
        // up is the ratio as a gain in dB, 6.02 for a ratio of 2. The lower limit keeps the
        // logarithm finite for a ratio of 0.
        const double t = b.thresholdDb, ratio = std::max(0.1f, b.ratio), up = 20.0 * std::log10(ratio);
        for (int32_t x = 0; x < w; ++x) {
            const double in = -80.0 + 80.0 * x / std::max(1, w - 1);
            double out = in;
            switch (b.type) {
            // Lifts quiet input by up until it reaches the threshold, then runs straight to 0 dB.
            // With -6 dB and ratio 2, an input of -20 gives about -14, the bend is at -12.02, and
            // an input of -6 gives about -3. The 1e-6 avoids a division by zero.
            case 1: out = in + up < t ? in + up : t + (in - (t - up)) * (0 - t) / std::max(1e-6, 0 - (t - up)); break;
            // Above the threshold the rest is divided by the ratio: with -20 dB and ratio 2, an
            // input of -10 gives -15, to which the band's gain is added.
            case 7: out = (in < t ? in : t + (in - t) / ratio) + b.outputGainDb; break;
            // Below the threshold the level falls by the fixed amount up; above it, output equals
            // input.
            case 2: out = in < t ? in - up : t + (in - t) * (0 - t) / std::max(1e-6, -t); break;
            case 3: out = std::min(in, t); break;
            // Raises everything by the threshold and stops at 0 dB: with -12, an input of -20
            // gives -8, and inputs from -12 up give 0.
            case 5: out = std::min(0.0, in - t); break;
            default: break;
            }
            // Applies to each mode, and it is all that shapes the curve of the gate. A gate at -80
            // dB or lower lies outside the graph and is not drawn, which covers the usual -100.
            if (b.gateDb > -80.0f && in < b.gateDb) out = -80.0;
            if (x == 0) ui::MoveTo(dc, r.left + x, py(out));
            else ui::LineTo(dc, r.left + x, py(out));
        }
        // A band that distorts: its curve in red over the whole input range.
        if (const int16_t* table = DistortionCurveOf(b)) {
            HPEN red = ui::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
            ui::SelectObject(dc, red);
            for (int32_t x = 0; x < w; ++x) {
                const double in = -80.0 + 80.0 * x / std::max(1, w - 1);
                // The table is indexed by the input as a sample value: -20 dB gives 3276. 0 dB
                // gives 32768, which the clamp brings back to the last entry if it is beyond the
                // table.
                const int32_t index = std::clamp(int32_t(32768.0 * std::pow(10.0, in / 20.0)), 0, kDistortionEntries - 1);
                // At least one sample step is assumed, so that a zero entry gives about -90 dB and
                // not an infinite value.
                const double out = 20.0 * std::log10(std::max(1.0, double(std::abs(int32_t(table[index])))) / 32768.0);
                if (x == 0) ui::MoveTo(dc, r.left + x, py(out));
                else ui::LineTo(dc, r.left + x, py(out));
            }
            ui::SelectObject(dc, green);
            ui::DeleteObject(red);
        }
        ui::SelectObject(dc, old);
        ui::DeleteObject(grid);
        ui::DeleteObject(green);
    }

    // ---- presets ----

    MultibandPresetForm Form() const {
        return advanced_ ? MultibandPresetForm::kAdvanced : engine_ ? MultibandPresetForm::kEffect : MultibandPresetForm::kOffline;
    }

    // Loads a preset file into W() and makes it the reference for the later question whether the
    // settings differ from their preset. The axis scales are kept, as they belong to the view. The
    // caller still has to commit and push.
    void Read(const std::string& path) {
        MultibandWorking& w = W();
        const int32_t scalex = w.scalex, scaley = w.scaley;
        int32_t version = 0;
        ReadMultibandPreset(path.c_str(), &w, Form(), &version);
        w.scalex = scalex, w.scaley = scaley;
        MultibandPresetReference() = w;
        // An older preset's crossovers are the older design.
        if (engine_ && !advanced_ && Bridge())
            Bridge()->SetMultibandParamById(140, MultibandPresetUsesOldFilterDesign(version) ? 1.0f : 0.0f, true);
        if (advanced_) SetupAdvancedTimes();
    }

    // Fills W() from a list entry: the effect's opening values, the committed settings, the file
    // from another folder or a named preset. It pushes to an effect but makes no new design; that
    // follows in Changed or in the Commit of OnInitDialog.
    void Apply(const std::string& text) override {
        if (text == " " || text.empty()) return;
        MultibandWorking& w = W();
        if (engine_ && text == dynui::LiveText()) {
            // Entries without a preset file in the program's folder cannot be deleted, so the
            // button goes off; the last branch turns it on for named presets.
            ui::EnableWindow(GetDlgItem(kMbDelete), false);
            DynamicsPresetIndex = 0;
            live_ = opening_;
            // Not sent while the dialog has no window yet.
            if (Handle()) Push();
            if (advanced_) SetupAdvancedTimes();
            return;
        }
        if (text == dynui::UnsavedText()) {
            ui::EnableWindow(GetDlgItem(kMbDelete), false);
            DynamicsPresetIndex = 0;
            const int32_t scalex = w.scalex, scaley = w.scaley;
            const int16_t all = w.settings.BypassAll, dyn = w.settings.BypassDynamics;
            // The whole record is replaced, so the axis scales and bypasses the user sees are
            // saved before and put back after.
            w = CommittedMultibandWorking();
            w.scalex = scalex, w.scaley = scaley, w.settings.BypassAll = all, w.settings.BypassDynamics = dyn;
        } else if (text == dynui::OtherFolderText()) {
            ui::EnableWindow(GetDlgItem(kMbDelete), false);
            DynamicsPresetIndex = 0;
            Read(*otherFile_);
            if (engine_) Push();
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "mdy"));
            if (engine_) Push();
            ui::EnableWindow(GetDlgItem(kMbDelete), Count() > 0);
        }
    }

    void LoadPreset() {
        std::string path;
        if (!PickPresetToLoad(kPresetFilter, &path)) return;
        Read(path);
        Changed(true);
    }


    // Placed is reached only after the file was written, so a failed save leaves the preset list
    // and the selection as they were.
    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "mdy", true, &path)) return;
        if (!WriteMultibandPreset(path.c_str(), W(), Form())) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        Placed(path);
    }
};

}  // namespace

// Runs the offline dialog. 1 means OK, with the new settings committed for the processing step; 0
// means cancelled or no project.
int32_t RunMultibandDynamicsDialog(ProjektInfo* pi) {
    if (!pi) return 0;
    Register();
    MultibandDialog dlg(pi, nullptr);
    return dlg.DoModal() == IDOK ? 1 : 0;
}

namespace {


}  // namespace

// Registers this dialog as the editor for the multiband slot. Without a project the current one is
// used. The result is 1 for OK and 2 for everything else, unlike the 0 of the offline function.
void InstallMultibandEditor(DspHostService& host) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine*, int32_t slot) { return slot == kSlotMultiband; };
    editor.Run = [](CDSPAEngine* engine, int32_t, ProjektInfo* pi, const int32_t* placement) -> int32_t {
        if (!pi) pi = CurrentProjekt;
        if (!pi) return 2;
        Register();
        MultibandDialog dlg(pi, engine);
        // placement holds the effect's context and its index, which the dialog needs before
        // DoModal, since OnInitDialog decides by the context whether "Create Copy" is shown.
        // Without placement the destructive context and index -1 stand in.
        dlg.context_ = placement ? placement[0] : kCoDestructive;
        dlg.index_ = placement ? placement[1] : -1;
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
}

// The engine and its bridge are both required, because the advanced variant writes to the engine
// directly at its first paint. The result is 1 for OK and 2 for Cancel or a missing argument.
int32_t RunAdvancedMultibandDialog(CDSPAEngine* engine, ProjektInfo* pi) {
    if (!engine || !engine->bridge || !pi) return 2;
    Register();
    MultibandDialog dlg(pi, engine, true);
    return dlg.DoModal() == IDOK ? 1 : 2;
}

// Brings the offline state back to that of a fresh start: with g_Used false the next opening sets
// the defaults again. It overwrites the record an open offline dialog edits, so it belongs between
// dialogs.
void ForgetMultibandDialogState() {
    OfflineMultibandWorking() = CommittedMultibandWorking() = MultibandPresetReference() = MultibandWorking{};
    g_Used = g_Unsaved = g_PreviewBuilt = false;
    g_OtherFile.clear();
    g_PresetIndex = 0;
}
