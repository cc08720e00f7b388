// "Compressor / Expander / Noise Gate / Limiter": the compressor record on faders and edits,
// the mode list with its defaults, the transfer graph, the dynamics presets, the preview and
// OK's processing (effect number 4); the same dialog over a live dynamics record.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DSP/dynamics/Compressor.h"
#include "controls/FileDialogs.h"
#include "controls/Presets.h"
#include "core/FileNames.h"
#include "core/Paths.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RecordParts.h"
#include "core/ResourceStrings.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/EngineService.h"
#include "edit/DynamicsPresets.h"
#include "edit/DynamicsProcess.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "ui/edit/CompressorForm.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"
#include "view/MarkedRange.h"

using namespace editui;
using ui::ControlKind;

// Runs the compressor settings dialog in two roles: offline, where OK leaves the settings in the
// program's compressor record for the effect processor, and live, where each change goes on to a
// running host's DynamicsRecord. Both roles edit the one record behind CompressorRecord(), so
// EditLiveDynamics sets the offline values aside before the dialog and puts them back after it.
// Inside the dialog a change is stored in the record, clamped, and then shown on faders, edits and
// graph by RefreshFrom. File-level state carries the last offline settings and the preset
// comparison from one opening to the next. The free functions at the end convert fader positions
// to values and back, and start the dialog for each kind of host.
int32_t DynamicsPresetIndex = 0;

namespace {

constexpr int32_t kEffectCompressor = 4;
constexpr int32_t kPreviewKind = 7;
// One row of the mode list: the mode number stored in the record and the values that choosing this
// entry sets.
struct ModeDefault {
    int16_t mode;
    float threshold, ratio, attack, release;
    int16_t gate;
};
// The row number is the list index used by ModeListIndex and SetModeDefaults, while the first
// column is the stored mode, so list entry 1 is mode 7 and entry 5 is mode 3. Reordering rows
// changes which mode a list entry selects. Mode 6 has no row; ModeListIndex maps it to row 3, the
// gate.
constexpr ModeDefault kModeDefaults[6] = {
    {1, -6.0f, 2.0f, 20.0f, 100.0f, -100}, {7, -20.0f, 2.0f, 20.0f, 100.0f, -100},
    {2, -10.0f, 4.0f, 20.0f, 100.0f, -100}, {4, 0.0f, 1.0f, 50.0f, 50.0f, -40},
    {5, -12.0f, 100.0f, 20.0f, 100.0f, -100}, {3, -0.2f, 10.0f, 2.0f, 6.0f, -100},
};

// The records of the offline host and the preset state shared with the other dynamics dialogs.
DynamicsParams g_Last;
// The live host's values as the dialog opened, filled by EditLiveDynamics before the dialog
// exists; the preset list's live entry restores them.
DynamicsParams g_LiveAtOpen;
// The preset last read or saved, which the record is compared with on OK. Its contents count only
// while g_HaveReference is true.
DynamicsPreset g_PresetReference;
bool g_HaveReference = false;
// Set by an offline OK when the accepted settings differ from the reference preset; the form gets
// a pointer to it, so it outlives the dialog object.
bool g_Unsaved = false;
std::string g_OtherFolderFile;

using dynui::LiveText;
using dynui::OtherFolderText;
using dynui::UnsavedText;

// The values a preset, the last-used and the live-host record carry.
void CopySettings(DynamicsParams* to, const DynamicsParams& from) {
    // The restart and bypass fields are left out, so the target keeps its own; RunCompressorDialog
    // sets both itself after OK.
    to->mode = from.mode, to->threshold = from.threshold, to->ratio = from.ratio;
    to->attack = from.attack, to->release = from.release, to->gate = from.gate;
    to->distortion = from.distortion, to->distortionLevel = from.distortionLevel;
    to->outputGain = from.outputGain;
}
bool DiffersFromReference(const DynamicsParams& p) {
    // Without a reference there is nothing the settings could match, so they count as changed.
    if (!g_HaveReference) return true;
    const DynamicsPreset& r = g_PresetReference;
    // The comparison is exact, without tolerance. A value that the clamp altered after loading
    // also counts as a difference: a file threshold of -70 becomes -60 in the record while the
    // reference keeps -70.
    return p.mode != r.type || p.threshold != r.threshold || p.ratio != r.ratio || p.attack != r.attack ||
           p.release != r.release || p.gate != r.gate || p.outputGain != r.gain;
}

void RegisterCompressor() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCompressorDialogId, dynui::kCompressorTitle, 480, 250);
    // Appends one control to the template. A control given no style gets 0, so grouping and the
    // disabled state have to be passed explicitly.
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    // The graph area is square, 120 by 120, which suits PaintDynamicsCurve: it draws input and
    // output level on the same scale and uses only the shorter side.
    add(ControlKind::kCustom, kCoGraph, "", 5, 5, 120, 120);
    add(ControlKind::kStatic, kStaticId, "Ratio", 132, 5, 30, 9);
    add(ControlKind::kSlider, kCoRatioFader, "", 135, 15, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kCoRatioEdit, "", 130, 108, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Thresh.", 164, 5, 30, 9);
    add(ControlKind::kSlider, kCoThresholdFader, "", 167, 15, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kCoThresholdEdit, "", 162, 108, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Attack", 196, 5, 30, 9);
    add(ControlKind::kSlider, kCoAttackFader, "", 199, 15, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kCoAttackEdit, "", 194, 108, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Release", 228, 5, 30, 9);
    add(ControlKind::kSlider, kCoReleaseFader, "", 231, 15, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kCoReleaseEdit, "", 226, 108, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Gain", 260, 5, 30, 9);
    add(ControlKind::kSlider, kCoGainFader, "", 263, 15, 16, 90, TBS_VERT | WS_GROUP);
    add(ControlKind::kEdit, kCoGainEdit, "", 258, 108, 30, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Gate", 5, 130, 30, 9);
    add(ControlKind::kSlider, kCoGateFader, "", 35, 128, 100, 14, WS_GROUP);
    add(ControlKind::kEdit, kCoGateEdit, "", 138, 129, 30, 12, WS_GROUP);
    add(ControlKind::kGroupBox, kStaticId, "Satur./ Dist.", 5, 146, 200, 44, WS_GROUP);
    add(ControlKind::kSlider, kCoDistortionBar, "", 10, 157, 100, 14, WS_GROUP);
    add(ControlKind::kEdit, kCoDistortionEdit, "", 113, 158, 30, 12, WS_GROUP);
    add(ControlKind::kEdit, kCoDistLevelEdit, "", 146, 158, 30, 12, WS_GROUP);
    add(ControlKind::kButton, kCoDistReset, "Reset", 10, 174, 40, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Mode:", 5, 196, 30, 9);
    add(ControlKind::kComboDropList, kCoMode, "", 35, 194, 80, 12, WS_GROUP);
    add(ControlKind::kButton, kCoLinear, "Linear", 120, 194, 40, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kCoBypass, "Bypass", 165, 196, 50, 10, WS_GROUP);
    add(ControlKind::kButton, kCoMeterReset, "Reset", 220, 194, 40, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kCoLookAhead, "Look ahead", 5, 212, 60, 10, WS_GROUP | WS_DISABLED);
    add(ControlKind::kEdit, kCoLookAheadEdit, "0", 68, 211, 40, 12, WS_GROUP | WS_DISABLED);
    add(ControlKind::kStatic, kCoMaxSamples, "max smpl.", 112, 212, 40, 9, WS_DISABLED);
    add(ControlKind::kButton, kCoPlay, "Play / S&top", 300, 5, 115, 13, WS_GROUP);
    add(ControlKind::kComboDropList, kCoPresets, "", 300, 25, 115, 12, WS_GROUP);
    add(ControlKind::kButton, kCoLoad, "&Load", 300, 41, 36, 13, WS_GROUP);
    add(ControlKind::kButton, kCoSave, "&Save", 339, 41, 36, 13);
    add(ControlKind::kButton, kCoDelete, "Delete", 378, 41, 37, 13);
    add(ControlKind::kCheckBox, kCoCreateCopy, "Create Copy", 300, 62, 100, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kCoCrossfade, "Create Crossfade", 300, 74, 100, 10, WS_GROUP);
    add(ControlKind::kButton, kCoExtended, "Extended options...", 300, 88, 115, 13, WS_GROUP);
    add(ControlKind::kDefButton, IDOK, "OK", 300, 200, 55, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 360, 200, 55, 14);
    add(ControlKind::kButton, kHelpButtonId, "&Help", 300, 218, 55, 14, WS_DISABLED);
    // The meters' anchors: "In" and "Out" stand on the first's bottom, the gain meter left of the second.
    add(ControlKind::kStatic, dynui::kLevelMeterAnchor, "", 424, 8, 1, 120);
    add(ControlKind::kStatic, dynui::kGainMeterAnchor, "", 470, 8, 1, 95);
    add(ControlKind::kStatic, kStaticId, "In", 421, 131, 12, 9);
    add(ControlKind::kStatic, kStaticId, "Out", 444, 131, 16, 9);
    add(ControlKind::kStatic, kStaticId, "Gain", 457, 106, 20, 9);
    ui::RegisterDialogTemplate(t);
}

constexpr dynui::Layout kLayout{kCoGraph, kCoPresets, kCoDelete, kCoBypass, kCoCreateCopy, kCoCrossfade, "dyn", kPreviewKind};

// Fills in the shared form for the compressor record: Value and Store give the form access to the
// fields, and the overrides add the distortion controls, the table rebuilds and the presets.
// Live() separates the roles; offline it also manages the preview, the last-used settings and the
// copy and crossfade switches.
class CompressorDialog : public dynui::CompressorForm {
public:
    explicit CompressorDialog(ProjektInfo* pi)
        : CompressorForm(kCompressorDialogId, pi, kLayout, &g_Unsaved, &g_OtherFolderFile) {}

    // Returns the program's record for a live host too. The host's own record is reached through
    // live_ and written by HandOn.
    DynamicsParams& R() const override { return CompressorRecord(); }

    bool OnInitDialog() override {
        InitForm();
        ui::ShowWindow(GetDlgItem(kCoExtended), SW_HIDE);
        InitHostControls();
        if (Live()) SetHostTitle(dynui::kCompressorTitle);
        RebuildCompressorTable(R(), PreviewRunning());
        FillPresets();
        Refresh();
        StartMeters(true);
        return true;
    }

    // Text still being typed is taken over first, otherwise the last edit would be missing from
    // the accepted values. A live host needs no more than closing, as HandOn has already passed
    // its changes on.
    void OnOK() override {
        LeaveAllEdits();
        StopMeters();
        if (Live()) {
            EndDialog(IDOK);
            return;
        }
        // The check boxes are read while the dialog still exists; RunCompressorDialog uses these
        // two members after DoModal has returned.
        createCopy_ = IsDlgButtonChecked(kCoCreateCopy) == BST_CHECKED;
        crossfade_ = IsDlgButtonChecked(kCoCrossfade) == BST_CHECKED;
        g_Unsaved = DiffersFromReference(R());
        CopySettings(&g_Last, R());
        // The preview's playback is stopped before its dynamics processing is ended, in the same
        // order as on Cancel.
        StopPreviewPlay(1);
        EndDynamicsPreview();
        EndDialog(IDOK);
    }

    // A cancelled offline dialog still saves its settings to g_Last, so the next opening starts
    // from them although nothing was processed. For a live host the old values are put back by
    // EditLiveDynamics once DoModal returns.
    void OnCancel() override {
        StopMeters();
        if (!Live()) {
            StopPreviewPlay(1);
            EndDynamicsPreview();
            FreeCompressorTables(R());
            CopySettings(&g_Last, R());
        }
        ui::Dialog::OnCancel();
    }

private:
    // Looks at the playback flag alone; TableChanged adds the test for a live host.
    static bool PreviewRunning() { return PlaybackRunning != 0; }

    // Mode and gate are integers in the record and are widened to float, so the form can handle
    // every field through one type.
    float Value(dynui::Dyn f) const override {
        const DynamicsParams& p = R();
        switch (f) {
        case dynui::Dyn::Mode: return float(p.mode);
        case dynui::Dyn::Threshold: return p.threshold;
        case dynui::Dyn::Ratio: return p.ratio;
        case dynui::Dyn::Attack: return p.attack;
        case dynui::Dyn::Release: return p.release;
        case dynui::Dyn::Gate: return float(p.gate);
        case dynui::Dyn::Gain: return p.outputGain;
        }
        return 0.0f;
    }
    // Values are stored mostly as they come; ClampDynamicsParams brings them into range during the
    // refresh that follows.
    void Store(dynui::Dyn f, float v, bool) override {
        DynamicsParams& p = R();
        switch (f) {
        case dynui::Dyn::Mode: p.mode = int16_t(v); break;
        case dynui::Dyn::Threshold: p.threshold = v; break;
        case dynui::Dyn::Ratio: p.ratio = v; break;
        case dynui::Dyn::Attack: p.attack = v; break;
        case dynui::Dyn::Release: p.release = v; break;
        // The gate is limited before the cast, because converting a float outside the int16_t
        // range is undefined; the fraction is cut off, so -40.7 becomes -40.
        case dynui::Dyn::Gate: p.gate = int16_t(std::clamp(v, -100.0f, 0.0f)); break;
        case dynui::Dyn::Gain: p.outputGain = v; break;
        }
    }

    // A live host's processor takes every change (the distortion is the distortion dialog's).
    void HandOn() override {
        if (!live_) return;
        const DynamicsParams& p = R();
        live_->thresholdDb = p.threshold, live_->ratio = p.ratio, live_->attackMs = p.attack;
        live_->releaseMs = p.release, live_->gateDb = float(p.gate), live_->type = p.mode;
        live_->outputGainDb = p.outputGain;
        // The callback comes after the record is filled, since the hosts' callbacks recalculate
        // their coefficients from that record. It may be empty, hence the test.
        if (handOn_) handOn_();
    }

    // Zero stands for no fader in particular, so all of them are set from the record.
    void Refresh() override { RefreshFrom(0); }
    void AfterChange(int32_t from) override { RefreshFrom(from); }

    // Choosing a mode also returns the distortion to neutral; unlike DistortionReset it leaves the
    // output gain alone.
    void ModeDefaultsExtra(int32_t) override {
        R().distortion = 0, R().distortionLevel = -20;
        TableChanged();
    }
    void DistortionReset() override {
        R().distortion = 0, R().distortionLevel = -20, R().outputGain = 0.0f;
        TableChanged();
        Refresh();
    }
    void BypassChanged() override {
        BypassClicked();
        MetersReset();
    }
    void MetersReset() override { ResetMeters(); }
    void PlayPressed() override { PlayClicked(); }

    // To be called after a change to the distortion values, which the table is built from. The
    // second argument tells the rebuild that an offline preview is running; playback under a live
    // host does not count as one.
    void TableChanged() { RebuildCompressorTable(R(), !Live() && PreviewRunning()); }

    // Clamp, faders and edits from the record, the level band, then the display update.
    void RefreshFrom(int32_t from) {
        // The order matters: the record is corrected first, so that faders, edits, level band and
        // graph all show the values that will really be used. The argument is the id of the fader
        // being moved, which ShowFaders skips so as not to set it under the user's hand.
        DynamicsParams& p = R();
        if (!OutputGainEnabled()) p.outputGain = 0.0f;
        ClampDynamicsParams(&p);
        ShowFaders(from);
        ShowEdits();
        // Offline, the gate level is also drawn as a band in the wave project's marked range; a
        // live host leaves the range untouched.
        if (!Live()) ShowLevelInMarkedRange(pi_, float(p.gate));
        DisplayUpdate();
    }

    void ShowFaders(int32_t except) override {
        CompressorForm::ShowFaders(except);
        // The fader runs from 0 to 200 for -100 to 100, so a distortion of 0 stands at 100.
        if (except != kCoDistortionBar) SetFader(kCoDistortionBar, R().distortion + 100);
    }
    void ShowEdits() override {
        CompressorForm::ShowEdits();
        // Writing an edit can trigger its change handling; while this flag is set LeaveEdit
        // returns at once, so the text just written is not parsed back into the record.
        refreshing_ = true;
        SetDlgItemText(kCoDistortionEdit, Format("%d", int(R().distortion)).c_str());
        SetDlgItemText(kCoDistLevelEdit, Format("%d", int(R().distortionLevel)).c_str());
        refreshing_ = false;
    }

    bool OnFader(int32_t id, int32_t pos) override {
        if (id != kCoDistortionBar) return CompressorForm::OnFader(id, pos);
        // The inverse of ShowFaders: position 130 gives a distortion of 30.
        R().distortion = std::clamp(pos, 0, 200) - 100;
        TableChanged();
        RefreshFrom(id);
        return true;
    }

    void LeaveAllEdits() {
        LeaveValueEdits();
        LeaveEdit(kCoDistortionEdit), LeaveEdit(kCoDistLevelEdit);
    }

    // Handles the two distortion edits and leaves all others to the form. Text that is no finite
    // number changes nothing, and the refresh then replaces it with the stored value.
    bool LeaveEdit(int32_t id) override {
        if (id != kCoDistortionEdit && id != kCoDistLevelEdit) return CompressorForm::LeaveEdit(id);
        if (refreshing_) return true;
        double x = 0;
        if (ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x)) {
            // Fractions are cut off and the range is applied before the cast: "12.9" gives 12 and
            // "-150" gives -100.
            if (id == kCoDistortionEdit) R().distortion = int32_t(std::clamp(std::trunc(x), -100.0, 100.0));
            else R().distortionLevel = int32_t(std::clamp(std::trunc(x), -100.0, 0.0));
            TableChanged();
        }
        Refresh();
        return true;
    }

    // ---- presets ----

    void Read(const std::string& path) {
        DynamicsPreset preset;
        ReadDynamicsPreset(path.c_str(), &preset);
        DynamicsParams& p = R();
        // 4 and 6 are the gate; values outside 1..7 leave the mode as it is.
        if (preset.type >= 1 && preset.type <= 7) p.mode = int16_t(preset.type == 6 ? 4 : preset.type);
        p.threshold = preset.threshold, p.ratio = preset.ratio, p.attack = preset.attack;
        p.release = preset.release, p.outputGain = preset.gain, p.gate = int16_t(preset.gate);
        g_PresetReference = preset;
        // The reference takes the mode the record really received, not the file's type. A file
        // with type 6 gives mode 4 in both, so a freshly loaded preset does not count as changed.
        g_PresetReference.type = p.mode;
        g_HaveReference = true;
    }

    // What an entry restores: the records behind 220 and 221, the file of 149 or of the name.
    void Apply(const std::string& text) override {
        // A blank entry names no preset and leaves the record as it is.
        if (text == " " || text.empty()) return;
        if (text == OtherFolderText()) {
            DynamicsPresetIndex = 0;
            Read(g_OtherFolderFile);
        } else if (text == UnsavedText()) {
            // These are the settings of the last offline dialog, whether it ended with OK or
            // Cancel.
            CopySettings(&R(), g_Last);
            TableChanged();
        } else if (text == LiveText()) {
            CopySettings(&R(), g_LiveAtOpen);
            TableChanged();
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "dyn"));
        }
    }

    void LoadPreset() override {
        std::string path;
        if (!PickPresetToLoad(dynui::kDynamicsPresetFilter, &path)) return;
        Read(path);
        // Refreshing also clamps what the file contained before it is shown.
        Refresh();
    }

    void SavePreset() override {
        std::string path;
        if (!controls::RequestPresetFile(203, dynui::kDynamicsPresetFilter, "dyn", true, &path)) return;
        const DynamicsParams& p = R();
        DynamicsPreset preset;
        preset.type = p.mode, preset.threshold = p.threshold, preset.ratio = p.ratio, preset.attack = p.attack;
        preset.release = p.release, preset.gate = p.gate, preset.distortion = p.distortion;
        preset.distDb = p.distortionLevel, preset.gain = p.outputGain;
        // On failure the reference stays as it was, so the settings still count as unsaved.
        if (!WriteCompressorPreset(path.c_str(), preset)) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        g_PresetReference = preset;
        g_HaveReference = true;
        Placed(path);
    }
};

}  // namespace

void dynui::RegisterCompressorTemplate() { RegisterCompressor(); }

// Draws output level over input level, both from -80 dB at the lower left to 0 dB at the upper
// right. The curve is a polyline of at most five points: start, optional gate step, knee and end.
void dynui::PaintDynamicsCurve(ui::DC* dc, const RECT& c, const DynamicsParams& p) {
    const int side = std::max<int>(8, std::min<int>(c.right - c.left, c.bottom - c.top) - 1);
    // With a side of 160 pixels one dB is 2 pixels, so the grid lines, 20 dB apart, lie 40 pixels
    // from each other.
    const double s = side / 80.0;  // pixels per dB
    const int left = c.left, top = c.top, right = left + side, bottom = top + side;
    HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
    ui::FillRect(dc, &c, black);
    ui::DeleteObject(black);
    HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(0, 128, 0));
    HPEN curve = ui::CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HPEN old = ui::SelectObject(dc, grid);
    for (int k = 0; k <= 4; ++k) {
        const int at = int(std::lround(k * 20 * s));
        ui::MoveTo(dc, left, top + at), ui::LineTo(dc, right, top + at);
        ui::MoveTo(dc, left + at, top), ui::LineTo(dc, left + at, bottom);
    }
    ui::MoveTo(dc, left, bottom), ui::LineTo(dc, right, top);
    // The distances in pixels: t is the threshold below the top, r the ratio as a level, g the
    // gate from the left edge. At 2 pixels per dB, a threshold of -6 gives t = 12 and a ratio of 2
    // (6.02 dB) gives r = 12.
    const int t = int(-s * p.threshold);
    const int r = int(s * 20.0 * std::log10(std::max(p.ratio, 1e-6f)));
    const int g = int(s * (p.gate + 80.0));
    POINT knee{}, end{right, top};
    POINT pts[6];
    int n = 0;
    switch (p.mode) {
    // Below the knee the curve runs r above the diagonal. With t and r both 12 at 2 pixels per dB,
    // an input of -12 dB comes out at -6 dB, and from there the line flattens towards the top
    // right corner.
    case 1: knee = {right - r - t, top + t}; break;
    case 7:
        knee = {right - t, top + t};
        // The right end drops with the ratio: for t = 40 and ratio 2 it lies int(0.76 * 0.301 *
        // 40) = 9 pixels below the top, for ratio 10 it lies 30 below.
        end = {right, top + int(0.76 * std::log10(std::max(p.ratio, 1e-6f)) * t)};
        break;
    case 2: knee = {right - t, top + t + r}; break;
    case 3: knee = {right - t, top + t}, end = {right, top + t}; break;
    case 5: knee = {right - t, top}; break;
    default: knee = {right, top}; break;
    }
    // A gate at or below -80 dB lies outside the graph, so no step is drawn and the curve starts
    // at the left or bottom edge.
    if (p.gate <= -80) {
        switch (p.mode) {
        case 1: pts[n++] = {left, bottom - r}; break;
        case 2: pts[n++] = {left + r, bottom}; break;
        case 5: pts[n++] = {left, bottom - t}; break;
        default: pts[n++] = {left, bottom}; break;
        }
        if (p.mode != 4) pts[n++] = knee;
        pts[n++] = end;
    } else {
        pts[n++] = {left, bottom};
        // Below the gate the output stays on the bottom line; the next point rises vertically to
        // the level the mode's curve has at the gate.
        pts[n++] = {left + g, bottom};
        int y = bottom - g;
        switch (p.mode) {
        case 1: y = bottom - r - g; break;
        case 2: y = std::clamp(bottom + r - g, top, bottom); break;
        case 5: y = std::max(top, bottom - t - g); break;
        case 3:
        case 7: y = std::max(bottom - g, top + t); break;
        default: break;
        }
        pts[n++] = {left + g, y};
        // The knee is dropped when the gate step already reaches its height or higher, otherwise
        // the line would run back down to it.
        if (p.mode != 4 && (p.mode == 5 || knee.y < y)) pts[n++] = knee;
        pts[n++] = end;
    }
    ui::SelectObject(dc, curve);
    ui::Polyline(dc, pts, n);
    // The pens are deleted only after the old one is selected again, since a GDI pen must not be
    // deleted while it is selected.
    ui::SelectObject(dc, old);
    ui::DeleteObject(grid);
    ui::DeleteObject(curve);
}

namespace {

// ---- the effect dispatcher's entry ----

int32_t CompressorRunner(EffectCall& call) { return RunCompressorDialog(call.target ? call.target : call.project); }
// Works on the same record the dialog leaves its result in, so the values of the last OK reach the
// processing without being passed along.
EffectProcessor* CompressorProcessor(EffectCall&) { return NewDynamicsProcessor(&CompressorRecord(), false); }

}  // namespace

// Mode 3 moves in steps of 0.2 from 1 to 19, the others in steps of 0.1 from 1 to 10: position 10
// gives 3.0 in mode 3 and 2.0 elsewhere.
float RatioOfFader(int32_t position, int32_t mode) {
    return mode == 3 ? (float(position) + 5.00001f) * 0.2f : (float(position) + 10.00001f) * 0.1f;
}
int32_t FaderOfRatio(float ratio, int32_t mode) {
    const float pos = mode == 3 ? 5.0f * ratio - 5.0f : 10.0f * ratio - 10.0f;
    // Ratios beyond the fader's reach rest at its end: the fixed 100 of mode 5 would be position
    // 990 and shows as 90.
    return std::clamp(int32_t(std::lround(pos)), 0, 90);
}
float ThresholdOfFader(int32_t position) { return float(std::clamp(position, 0, 600) - 600) * 0.1f; }
// Logarithmic, 100 positions per factor of ten: 0 gives 0.1 ms, 200 gives 10 ms and 500 gives
// 10000 ms.
float TimeOfFader(int32_t position) {
    return std::max(0.1f, std::pow(10.0f, float(std::clamp(position, 0, 500)) / 100.0f) * 0.1f);
}
int32_t FaderOfTime(float ms) {
    // The result is truncated, so the small addend keeps exact decades from falling one position
    // short through rounding errors. 20 ms gives log10(200) * 100 = 230.1, thus position 230.
    return std::clamp(int32_t(100.0 * std::log10(10.0 * std::max(double(ms), 0.1)) + 1e-6), 0, 500);
}
float OutputGainOfFader(int32_t position) { return float(std::clamp(position, 0, 400) - 200) * 0.1f; }

// Brings each value into the range the dialog works with. NaN and infinity are replaced by a
// default first, because std::clamp would let NaN through.
void ClampDynamicsParams(DynamicsParams* p) {
    auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    p->attack = std::clamp(finite(p->attack, 20.0f), 0.1f, 10000.0f);
    p->release = std::clamp(finite(p->release, 100.0f), 0.1f, 10000.0f);
    p->threshold = std::clamp(finite(p->threshold, -6.0f), -60.0f, 0.0f);
    p->outputGain = std::clamp(finite(p->outputGain, 0.0f), -20.0f, 20.0f);
    const float top = p->mode == 3 ? 20.0f : 10.0f;
    // The size of the ratio is limited while its sign is kept: -30 becomes -10, or -20 in mode 3,
    // and 0.5 becomes 1.
    const float magnitude = std::clamp(std::fabs(finite(p->ratio, 1.0f)), 1.0f, top);
    // The limiter to -2 dB keeps its fixed ratio.
    if (p->mode != 5) p->ratio = p->ratio < 0.0f ? -magnitude : magnitude;
    p->gate = int16_t(std::clamp<int32_t>(p->gate, -100, 0));
}

int32_t ModeListIndex(int32_t mode) {
    for (int32_t i = 0; i < 6; ++i)
        if (kModeDefaults[i].mode == mode) return i;
    // Mode 6 is shown as the gate entry; -1 means the mode has no entry in the list.
    return mode == 6 ? 3 : -1;
}

// Takes a list index, not a mode number; an index outside 0 to 5 changes nothing. The output gain
// is not part of the defaults and keeps its value.
void SetModeDefaults(DynamicsParams* p, int32_t i) {
    if (i < 0 || i > 5) return;
    const ModeDefault& d = kModeDefaults[i];
    p->mode = d.mode, p->threshold = d.threshold, p->ratio = d.ratio;
    p->attack = d.attack, p->release = d.release, p->gate = d.gate;
    p->distortion = 0, p->distortionLevel = -20;
}

void ShowLevelInMarkedRange(ProjektInfo* pi, float levelDb) {
    if (!pi || pi->pi_Kind != kProjektWave) return;
    SampleInfo* si = FirstTrack(pi);
    if (!si) return;
    // The level is taken relative to the track's si_MaxValue: with 32767 there, -40 dB gives 327,
    // and the band runs from -327 to 327.
    const double v = double(si->si_MaxValue) * std::pow(10.0, double(levelDb) / 20.0);
    MarkedRange next = pi->pi_RangeInfo;
    next.ri_Top = int32_t(v);
    next.ri_Bottom = -int32_t(v);
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 1);
    PushRangeHistory(pi);
}

int32_t RunCompressorDialog(ProjektInfo* pi) {
    RegisterCompressor();
    CompressorDialog dlg(pi);
    DynamicsParams& r = CompressorRecord();
    // The record starts from the last offline settings, so whatever else was in it before the call
    // does not show up in the dialog.
    CopySettings(&r, g_Last);
    const uint32_t copyBit = 0x20;
    const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
    dlg.createCopy_ = (flags & copyBit) != 0;
    dlg.crossfade_ = CrossfadeSwitch(kEffectCompressor) != 0;
    dlg.context_ = kCoDestructive;
    if (dlg.DoModal() != IDOK) return 0;
    // Only the copy bit is changed and the other undo flags are written back as read. This happens
    // after OK alone, so Cancel leaves the stored switches untouched.
    SetSetting("Factors", "UndoFunctionFlags", double(int32_t(dlg.createCopy_ ? flags | copyBit : flags & ~copyBit)));
    SetCrossfadeSwitch(kEffectCompressor, dlg.crossfade_ ? 1 : 0);
    r.restart = 1;
    r.bypass = 0;
    // The processing builds its table while no preview runs.
    RebuildCompressorTable(r, false);
    return 1;
}

// Edits a host's record in place: handOn runs after each change passed on, and once more on Cancel
// after the old values are back. Returns 1 for OK, and 0 for Cancel or a null record.
int32_t EditLiveDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index,
                         std::function<void()> handOn, std::function<int32_t(int32_t)> bypass) {
    if (!record) return 0;
    RegisterCompressor();
    // The offline record is kept aside: the dialog edits the same program record.
    DynamicsParams& r = CompressorRecord();
    DynamicsParams offline;
    CopySettings(&offline, r);
    // A full copy by value, needed because HandOn overwrites the host's record while the dialog is
    // open.
    const DynamicsRecord atOpen = *record;
    r.threshold = record->thresholdDb, r.ratio = record->ratio, r.gate = int16_t(int32_t(record->gateDb));
    r.attack = record->attackMs, r.release = record->releaseMs, r.mode = int16_t(record->type);
    r.outputGain = record->outputGainDb;
    CopySettings(&g_LiveAtOpen, r);
    CompressorDialog dlg(pi);
    dlg.context_ = context;
    dlg.index_ = index;
    dlg.live_ = record;
    dlg.handOn_ = std::move(handOn);
    dlg.bypass_ = std::move(bypass);
    const bool ok = dlg.DoModal() == IDOK;
    if (!ok) {
        record->thresholdDb = atOpen.thresholdDb, record->ratio = atOpen.ratio, record->gateDb = atOpen.gateDb;
        record->attackMs = atOpen.attackMs, record->releaseMs = atOpen.releaseMs, record->type = atOpen.type;
        record->outputGainDb = atOpen.outputGainDb;
        // The processor has already taken the edited values, so it must be told again once the
        // record is restored. The callback was moved into the dialog and is reached there.
        if (dlg.handOn_) dlg.handOn_();
    }
    CopySettings(&r, offline);
    return ok ? 1 : 0;
}

int32_t EditObjectDynamics(ProjektInfo* pi, PlayListEntry* object) {
    if (!object) return 0;
    DynamicsRecord* record = &object->ple_Dynamics;
    // The pointer is captured by value; the object must stay in place until the modal dialog
    // returns, as the callback uses it throughout.
    return EditLiveDynamics(pi, record, kCoObject, -1, [record] { svc::engine::UpdateDynamicsCoefficients(record); },
                            nullptr);
}

int32_t EditSectionDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index) {
    // Other contexts are refused before a dialog appears, with the same result as Cancel.
    if (context != kCoMaster && context != kCoSurround) return 0;
    return EditLiveDynamics(pi, record, context, index, [record] { svc::engine::UpdateDynamicsCoefficients(record); },
                            nullptr);
}

int32_t EditTrackDynamics(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDyn)(ProjektInfo*, SampleInfo*, int32_t)) {
    return dynui::EditTrackRecord(pi, track, switchDyn, EditLiveDynamics);
}

// Registers dialog and processor together under effect number 4; the runner's 0 or 1 is the
// dialog's Cancel or OK.
void InstallDynamicsEffectEntries() {
    SetEffectEntry(kEffectCompressor, {CompressorRunner, CompressorProcessor, 0});
}
