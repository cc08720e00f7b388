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
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"
#include "view/MarkedRange.h"

using namespace editui;
using ui::ControlKind;

int32_t DynamicsPresetIndex = 0;

namespace {

constexpr int32_t kEffectCompressor = 4;
constexpr int32_t kPreviewKind = 7;
constexpr const char* kTitle = "Compressor / Expander / Noise Gate / Limiter";
constexpr const char* kPresetFilter = "Preset for Dynamic Section Parameters(*.dyn)|*.dyn|All Files (*.*)|*.*||";
constexpr const char* kModeNames[6] = {"Compr. Max", "Compressor", "Expander", "Gate", "Limiter 100", "Limiter"};
struct ModeDefault {
    int16_t mode;
    float threshold, ratio, attack, release;
    int16_t gate;
};
constexpr ModeDefault kModeDefaults[6] = {
    {1, -6.0f, 2.0f, 20.0f, 100.0f, -100}, {7, -20.0f, 2.0f, 20.0f, 100.0f, -100},
    {2, -10.0f, 4.0f, 20.0f, 100.0f, -100}, {4, 0.0f, 1.0f, 50.0f, 50.0f, -40},
    {5, -12.0f, 100.0f, 20.0f, 100.0f, -100}, {3, -0.2f, 10.0f, 2.0f, 6.0f, -100},
};

// The records of the offline host and the preset state shared with the other dynamics dialogs.
DynamicsParams g_Last;
DynamicsParams g_LiveAtOpen;
DynamicsPreset g_PresetReference;
bool g_HaveReference = false;
bool g_Unsaved = false;
std::string g_OtherFolderFile;

using dynui::LiveText;
using dynui::OtherFolderText;
using dynui::UnsavedText;

// The values a preset, the last-used and the live-host record carry.
void CopySettings(DynamicsParams* to, const DynamicsParams& from) {
    to->mode = from.mode, to->threshold = from.threshold, to->ratio = from.ratio;
    to->attack = from.attack, to->release = from.release, to->gate = from.gate;
    to->distortion = from.distortion, to->distortionLevel = from.distortionLevel;
    to->outputGain = from.outputGain;
}
bool DiffersFromReference(const DynamicsParams& p) {
    if (!g_HaveReference) return true;
    const DynamicsPreset& r = g_PresetReference;
    return p.mode != r.type || p.threshold != r.threshold || p.ratio != r.ratio || p.attack != r.attack ||
           p.release != r.release || p.gate != r.gate || p.outputGain != r.gain;
}

void RegisterCompressor() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kCompressorDialogId, kTitle, 420, 250);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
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
    ui::RegisterDialogTemplate(t);
}

constexpr dynui::Layout kLayout{kCoGraph, kCoPresets, kCoDelete, kCoBypass, kCoCreateCopy, kCoCrossfade, "dyn", kPreviewKind};

class CompressorDialog : public dynui::DynamicsDialogBase {
public:
    explicit CompressorDialog(ProjektInfo* pi)
        : DynamicsDialogBase(kCompressorDialogId, pi, kLayout, &g_Unsaved, &g_OtherFolderFile) {}

    DynamicsParams& R() const override { return CompressorRecord(); }

    bool OnInitDialog() override {
        for (const char* name : kModeNames)
            ui::SendDlgItemMessage(Handle(), kCoMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        auto range = [&](int32_t id, int32_t maximum) {
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, maximum));
        };
        range(kCoRatioFader, 90), range(kCoThresholdFader, 600), range(kCoAttackFader, 500);
        range(kCoReleaseFader, 500), range(kCoGainFader, 400), range(kCoGateFader, 100);
        range(kCoDistortionBar, 200);
        ui::ShowWindow(GetDlgItem(kCoExtended), SW_HIDE);
        InitHostControls();
        if (Live()) SetTitle();
        RebuildCompressorTable(R(), PreviewRunning());
        FillPresets();
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            if (OnFader(ui::GetDlgCtrlID(bar), int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0)))) return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_KILLFOCUS) && LeaveEdit(i)) return true;
        if (code == int(CBN_SELCHANGE)) {
            if (i == kCoPresets) {
                if (!filling_ && ChooseEntry()) Refresh();
                return true;
            }
            if (i == kCoMode) {
                const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), kCoMode, CB_GETCURSEL, 0, 0));
                if (sel >= 0 && sel < 6) {
                    SetModeDefaults(&R(), sel);
                    TableChanged();
                    Refresh();
                }
                return true;
            }
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
        case kCoLinear:
            R().ratio = 1.0f, R().outputGain = 0.0f;
            Refresh();
            return true;
        case kCoRatioLowCommand:
        case kCoRatioHighCommand:
            // Commands of a replaced template; the ratio as given, clamped at the next refresh.
            R().ratio = i == kCoRatioLowCommand ? 0.3f : 3.0f;
            SetDlgItemText(kCoRatioEdit, Format("%.2f", double(R().ratio)).c_str());
            DisplayUpdate();
            return true;
        case kCoDistReset:
            R().distortion = 0, R().distortionLevel = -20, R().outputGain = 0.0f;
            TableChanged();
            Refresh();
            return true;
        case kCoBypass:
            BypassClicked();
            ResetMeters();
            return true;
        case kCoMeterReset: ResetMeters(); return true;
        case kCoPlay: PlayClicked(); return true;
        case kCoLoad: LoadPreset(); return true;
        case kCoSave: SavePreset(); return true;
        case kCoDelete:
            if (DeleteSelectedPreset()) Refresh();
            return true;
        default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        LeaveAllEdits();
        if (Live()) {
            EndDialog(IDOK);
            return;
        }
        createCopy_ = IsDlgButtonChecked(kCoCreateCopy) == BST_CHECKED;
        crossfade_ = IsDlgButtonChecked(kCoCrossfade) == BST_CHECKED;
        g_Unsaved = DiffersFromReference(R());
        CopySettings(&g_Last, R());
        StopPreviewPlay(1);
        EndDynamicsPreview();
        EndDialog(IDOK);
    }

    void OnCancel() override {
        if (!Live()) {
            StopPreviewPlay(1);
            EndDynamicsPreview();
            FreeCompressorTables(R());
            CopySettings(&g_Last, R());
        }
        ui::Dialog::OnCancel();
    }

    // The transfer curve as a polyline in the box (see the graph's paint).
    void Paint(ui::DC* dc, const RECT& client) const override;

private:
    bool refreshing_ = false;

    static bool PreviewRunning() { return PlaybackRunning != 0; }

    void SetTitle() {
        static constexpr const char* kHosts[7] = {"", "", "Object Editor", "Mixer Track", "Mixer Master",
                                                  "Mixer Surround", "Batch Setup"};
        std::string title = kTitle;
        if (context_ >= 2 && context_ <= 6) {
            title += " - ";
            title += kHosts[context_];
            if (context_ == kCoTrack && index_ >= 0) title += " " + std::to_string(index_ + 1);
        }
        SetWindowText(title.c_str());
    }

    void TableChanged() { RebuildCompressorTable(R(), !Live() && PreviewRunning()); }

    void ResetMeters() {
        R().inputMeter.peakDb = R().outputMeter.peakDb = -100.0f;
        R().inputMeter.lastDb = -90.0f;
        R().outputMeter.lastDb = -100.0f;
    }

    bool OutputGainEnabled() const {
        if (context_ >= 1 && context_ <= 3) return true;
        if (context_ >= 4 && context_ <= 6) return false;
        return R().mode == 7;
    }

    void SetFader(int32_t id, int32_t position) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, position); }

    // Clamp, faders from the record, the level band, then the display update.
    void Refresh(int32_t from = 0) {
        DynamicsParams& p = R();
        if (!OutputGainEnabled()) p.outputGain = 0.0f;
        ClampDynamicsParams(&p);
        refreshing_ = true;
        const int32_t index = ModeListIndex(p.mode);
        if (index >= 0) ui::SendDlgItemMessage(Handle(), kCoMode, CB_SETCURSEL, WPARAM(index), 0);
        if (from != kCoRatioFader) SetFader(kCoRatioFader, FaderOfRatio(p.ratio, p.mode));
        if (from != kCoThresholdFader) SetFader(kCoThresholdFader, int32_t(std::lround(p.threshold * 10.0f + 600.0f)));
        if (from != kCoAttackFader) SetFader(kCoAttackFader, FaderOfTime(p.attack));
        if (from != kCoReleaseFader) SetFader(kCoReleaseFader, FaderOfTime(p.release));
        if (from != kCoGainFader) SetFader(kCoGainFader, int32_t(std::lround(p.outputGain * 10.0f + 200.0f)));
        if (from != kCoGateFader) SetFader(kCoGateFader, p.gate + 100);
        if (from != kCoDistortionBar) SetFader(kCoDistortionBar, p.distortion + 100);
        SetDlgItemText(kCoThresholdEdit, Format("%.1f", double(p.threshold)).c_str());
        SetDlgItemText(kCoRatioEdit, Format("%.2f", double(p.ratio)).c_str());
        SetDlgItemText(kCoGateEdit, Format("%d", int(p.gate)).c_str());
        SetDlgItemText(kCoAttackEdit, Format("%.1f", double(p.attack)).c_str());
        SetDlgItemText(kCoReleaseEdit, Format("%.1f", double(p.release)).c_str());
        SetDlgItemText(kCoGainEdit, Format("%.1f", double(p.outputGain)).c_str());
        SetDlgItemText(kCoDistortionEdit, Format("%d", int(p.distortion)).c_str());
        SetDlgItemText(kCoDistLevelEdit, Format("%d", int(p.distortionLevel)).c_str());
        refreshing_ = false;
        if (!Live()) ShowLevelInMarkedRange(pi_, float(p.gate));
        DisplayUpdate();
    }

    void DisplayUpdate() {
        const DynamicsParams& p = R();
        const bool both = p.mode == 1 || p.mode == 2 || p.mode == 7;
        const bool threshold = both || p.mode == 3 || p.mode == 5;
        for (int32_t id : {kCoThresholdFader, kCoThresholdEdit}) ui::EnableWindow(GetDlgItem(id), threshold);
        for (int32_t id : {kCoRatioFader, kCoRatioEdit}) ui::EnableWindow(GetDlgItem(id), both);
        for (int32_t id : {kCoGainFader, kCoGainEdit}) ui::EnableWindow(GetDlgItem(id), OutputGainEnabled());
        if (live_) {
            live_->thresholdDb = p.threshold, live_->ratio = p.ratio, live_->attackMs = p.attack;
            live_->releaseMs = p.release, live_->gateDb = float(p.gate), live_->type = p.mode;
            live_->outputGainDb = p.outputGain;
            if (handOn_) handOn_();
        }
        if (graph_) graph_->InvalidateRect(nullptr);
    }

    bool OnFader(int32_t id, int32_t pos) {
        DynamicsParams& p = R();
        switch (id) {
        case kCoRatioFader: p.ratio = RatioOfFader(pos, p.mode); break;
        case kCoThresholdFader:
            p.threshold = ThresholdOfFader(pos);
            if (!Live()) ShowLevelInMarkedRange(pi_, p.threshold);
            break;
        case kCoAttackFader: p.attack = TimeOfFader(pos); break;
        case kCoReleaseFader: p.release = TimeOfFader(pos); break;
        case kCoGainFader: p.outputGain = OutputGainOfFader(pos); break;
        case kCoGateFader: p.gate = int16_t(std::clamp(pos, 0, 100) - 100); break;
        case kCoDistortionBar:
            p.distortion = std::clamp(pos, 0, 200) - 100;
            TableChanged();
            break;
        default: return false;
        }
        Refresh(id);
        return true;
    }

    void LeaveAllEdits() {
        for (int32_t id : {kCoRatioEdit, kCoThresholdEdit, kCoAttackEdit, kCoReleaseEdit, kCoGainEdit, kCoGateEdit,
                           kCoDistortionEdit, kCoDistLevelEdit})
            LeaveEdit(id);
    }

    // An edit left: its number read, clamped, the faders following. false for other controls.
    bool LeaveEdit(int32_t id) {
        DynamicsParams& p = R();
        double x = 0;
        const bool number = ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x);
        switch (id) {
        case kCoRatioEdit:
            if (refreshing_) return true;
            if (number) p.ratio = float(x);  // empty: ignored
            break;
        case kCoThresholdEdit:
        case kCoAttackEdit:
        case kCoReleaseEdit:
        case kCoGainEdit:
        case kCoGateEdit:
        case kCoDistortionEdit:
        case kCoDistLevelEdit:
            if (refreshing_) return true;
            if (!number) break;
            if (id == kCoThresholdEdit) p.threshold = float(x);
            if (id == kCoAttackEdit) p.attack = float(x);
            if (id == kCoReleaseEdit) p.release = float(x);
            if (id == kCoGainEdit) p.outputGain = float(x);
            if (id == kCoGateEdit) p.gate = int16_t(std::clamp(std::trunc(x), -100.0, 0.0));
            if (id == kCoDistortionEdit || id == kCoDistLevelEdit) {
                if (id == kCoDistortionEdit) p.distortion = int32_t(std::clamp(std::trunc(x), -100.0, 100.0));
                else p.distortionLevel = int32_t(std::clamp(std::trunc(x), -100.0, 0.0));
                TableChanged();
            }
            break;
        default: return false;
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
        g_PresetReference.type = p.mode;
        g_HaveReference = true;
    }

    // What an entry restores: the records behind 220 and 221, the file of 149 or of the name.
    void Apply(const std::string& text) override {
        if (text == " " || text.empty()) return;
        if (text == OtherFolderText()) {
            DynamicsPresetIndex = 0;
            Read(g_OtherFolderFile);
        } else if (text == UnsavedText()) {
            CopySettings(&R(), g_Last);
            TableChanged();
        } else if (text == LiveText()) {
            CopySettings(&R(), g_LiveAtOpen);
            TableChanged();
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "dyn"));
        }
    }

    void LoadPreset() {
        std::string path;
        if (!PickPresetToLoad(kPresetFilter, &path)) return;
        Read(path);
        Refresh();
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "dyn", true, &path)) return;
        const DynamicsParams& p = R();
        DynamicsPreset preset;
        preset.type = p.mode, preset.threshold = p.threshold, preset.ratio = p.ratio, preset.attack = p.attack;
        preset.release = p.release, preset.gate = p.gate, preset.distortion = p.distortion;
        preset.distDb = p.distortionLevel, preset.gain = p.outputGain;
        if (!WriteCompressorPreset(path.c_str(), preset)) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        g_PresetReference = preset;
        g_HaveReference = true;
        Placed(path);
    }
};

void CompressorDialog::Paint(ui::DC* dc, const RECT& c) const { dynui::PaintDynamicsCurve(dc, c, R()); }

}  // namespace

void dynui::RegisterCompressorTemplate() { RegisterCompressor(); }

void dynui::PaintDynamicsCurve(ui::DC* dc, const RECT& c, const DynamicsParams& p) {
    const int side = std::max<int>(8, std::min<int>(c.right - c.left, c.bottom - c.top) - 1);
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
    const int t = int(-s * p.threshold);
    const int r = int(s * 20.0 * std::log10(std::max(p.ratio, 1e-6f)));
    const int g = int(s * (p.gate + 80.0));
    POINT knee{}, end{right, top};
    POINT pts[6];
    int n = 0;
    switch (p.mode) {
    case 1: knee = {right - r - t, top + t}; break;
    case 7:
        knee = {right - t, top + t};
        end = {right, top + int(0.76 * std::log10(std::max(p.ratio, 1e-6f)) * t)};
        break;
    case 2: knee = {right - t, top + t + r}; break;
    case 3: knee = {right - t, top + t}, end = {right, top + t}; break;
    case 5: knee = {right - t, top}; break;
    default: knee = {right, top}; break;
    }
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
        if (p.mode != 4 && (p.mode == 5 || knee.y < y)) pts[n++] = knee;
        pts[n++] = end;
    }
    ui::SelectObject(dc, curve);
    ui::Polyline(dc, pts, n);
    ui::SelectObject(dc, old);
    ui::DeleteObject(grid);
    ui::DeleteObject(curve);
}

namespace {

// ---- the effect dispatcher's entry ----

int32_t CompressorRunner(EffectCall& call) { return RunCompressorDialog(call.target ? call.target : call.project); }
EffectProcessor* CompressorProcessor(EffectCall&) { return NewDynamicsProcessor(&CompressorRecord(), false); }

}  // namespace

float RatioOfFader(int32_t position, int32_t mode) {
    return mode == 3 ? (float(position) + 5.00001f) * 0.2f : (float(position) + 10.00001f) * 0.1f;
}
int32_t FaderOfRatio(float ratio, int32_t mode) {
    const float pos = mode == 3 ? 5.0f * ratio - 5.0f : 10.0f * ratio - 10.0f;
    return std::clamp(int32_t(std::lround(pos)), 0, 90);
}
float ThresholdOfFader(int32_t position) { return float(std::clamp(position, 0, 600) - 600) * 0.1f; }
float TimeOfFader(int32_t position) {
    return std::max(0.1f, std::pow(10.0f, float(std::clamp(position, 0, 500)) / 100.0f) * 0.1f);
}
int32_t FaderOfTime(float ms) {
    return std::clamp(int32_t(100.0 * std::log10(10.0 * std::max(double(ms), 0.1)) + 1e-6), 0, 500);
}
float OutputGainOfFader(int32_t position) { return float(std::clamp(position, 0, 400) - 200) * 0.1f; }

void ClampDynamicsParams(DynamicsParams* p) {
    auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    p->attack = std::clamp(finite(p->attack, 20.0f), 0.1f, 10000.0f);
    p->release = std::clamp(finite(p->release, 100.0f), 0.1f, 10000.0f);
    p->threshold = std::clamp(finite(p->threshold, -6.0f), -60.0f, 0.0f);
    p->outputGain = std::clamp(finite(p->outputGain, 0.0f), -20.0f, 20.0f);
    const float top = p->mode == 3 ? 20.0f : 10.0f;
    const float magnitude = std::clamp(std::fabs(finite(p->ratio, 1.0f)), 1.0f, top);
    // The limiter to -2 dB keeps its fixed ratio.
    if (p->mode != 5) p->ratio = p->ratio < 0.0f ? -magnitude : magnitude;
    p->gate = int16_t(std::clamp<int32_t>(p->gate, -100, 0));
}

int32_t ModeListIndex(int32_t mode) {
    for (int32_t i = 0; i < 6; ++i)
        if (kModeDefaults[i].mode == mode) return i;
    return mode == 6 ? 3 : -1;
}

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
    CopySettings(&r, g_Last);
    const uint32_t copyBit = 0x20;
    const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
    dlg.createCopy_ = (flags & copyBit) != 0;
    dlg.crossfade_ = CrossfadeSwitch(kEffectCompressor) != 0;
    dlg.context_ = kCoDestructive;
    if (dlg.DoModal() != IDOK) return 0;
    SetSetting("Factors", "UndoFunctionFlags", double(int32_t(dlg.createCopy_ ? flags | copyBit : flags & ~copyBit)));
    SetCrossfadeSwitch(kEffectCompressor, dlg.crossfade_ ? 1 : 0);
    r.restart = 1;
    r.bypass = 0;
    // The processing builds its table while no preview runs.
    RebuildCompressorTable(r, false);
    return 1;
}

int32_t EditLiveDynamics(ProjektInfo* pi, DynamicsRecord* record, int32_t context, int32_t index,
                         std::function<void()> handOn, std::function<int32_t(int32_t)> bypass) {
    if (!record) return 0;
    RegisterCompressor();
    // The offline record is kept aside: the dialog edits the same program record.
    DynamicsParams& r = CompressorRecord();
    DynamicsParams offline;
    CopySettings(&offline, r);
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
        if (dlg.handOn_) dlg.handOn_();
    }
    CopySettings(&r, offline);
    return ok ? 1 : 0;
}

int32_t EditObjectDynamics(ProjektInfo* pi, PlayListEntry* object) {
    if (!object) return 0;
    DynamicsRecord* record = &object->ple_Dynamics;
    return EditLiveDynamics(pi, record, kCoObject, -1, [record] { svc::engine::UpdateDynamicsCoefficients(record); },
                            nullptr);
}

int32_t EditTrackDynamics(ProjektInfo* pi, SampleInfo* track, int32_t (*switchDyn)(ProjektInfo*, SampleInfo*, int32_t)) {
    return dynui::EditTrackRecord(pi, track, switchDyn, EditLiveDynamics);
}

void InstallDynamicsEffectEntries() {
    SetEffectEntry(kEffectCompressor, {CompressorRunner, CompressorProcessor, 0});
}
