// The editor of the classic real-time dynamics effect (236): the compressor's dialog template
// and laws over the effect's named parameters, read and written through its engine's bridge,
// with the effect's look-ahead and without the distortion group. Each change is pushed to the
// running block; the host of the effect commits or reverts its edit copy by the answer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "DSP/DspEngine.h"
#include "DSP/DynamicsBlock.h"
#include "DSP/ParamBridge.h"
#include "DSP/dynamics/Compressor.h"
#include "DSP/dynamics/OldDynamics.h"
#include "controls/Presets.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/UserServices.h"
#include "core/services/DspHostService.h"
#include "edit/DynamicsPresets.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/DynamicsDialogs.h"

using namespace editui;

namespace {

constexpr int32_t kContextEffectView = 7;  // a wave project's temporary view (dispatcher 200)
constexpr int32_t kEffectCompressor = 4;
constexpr int32_t kMaxPrevLen = 12000;
constexpr const char* kTitle = "Compressor / Expander / Noise Gate / Limiter";
constexpr const char* kPresetFilter = "Preset for Dynamic Section Parameters(*.dyn)|*.dyn|All Files (*.*)|*.*||";
constexpr const char* kModeNames[6] = {"Compr. Max", "Compressor", "Expander", "Gate", "Limiter 100", "Limiter"};

// The effect's values when the editor opened (text 221 restores them).
struct AtOpen {
    float typ = 3, center = -0.2f, ratio = 1, attack = 2, release = 6, threshold = -100, volband = 0;
    float disPrev = 0, prevLen = kMaxPrevLen;
};
AtOpen g_AtOpen;
bool g_Unsaved = false;  // the old editor never marks its parameters unsaved
std::string g_OtherFolderFile;

constexpr dynui::Layout kLayout{kCoGraph, kCoPresets, kCoDelete, kCoBypass, kCoCreateCopy, kCoCrossfade, "dyn", 0};

class OldDynamicsEditor : public dynui::DynamicsDialogBase {
public:
    OldDynamicsEditor(CDSPAEngine* engine, ProjektInfo* pi)
        : DynamicsDialogBase(kCompressorDialogId, pi, kLayout, &g_Unsaved, &g_OtherFolderFile), engine_(engine) {}

    DynamicsParams& R() const override { return view_; }
    bool EffectParameterList() const override { return true; }

    bool OnInitDialog() override {
        AtOpen& a = g_AtOpen;
        a.typ = Get("typ"), a.center = Get("center"), a.ratio = Get("ratio"), a.attack = Get("attack");
        a.release = Get("release"), a.threshold = Get("threshold"), a.volband = Get("volband");
        a.disPrev = Get("DisPrevFlag"), a.prevLen = Get("PrevLen");
        if (a.prevLen < 0.0f) Set("PrevLen", a.prevLen = float(kMaxPrevLen), false);
        Words(1);
        Set("bypass", 0.0f, false);
        for (const char* name : kModeNames)
            ui::SendDlgItemMessage(Handle(), kCoMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        auto range = [&](int32_t id, int32_t maximum) {
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, maximum));
        };
        range(kCoRatioFader, 90), range(kCoThresholdFader, 600), range(kCoAttackFader, 500);
        range(kCoReleaseFader, 500), range(kCoGainFader, 400), range(kCoGateFader, 100);
        SetFader(kCoGateFader, 20);
        // No distortion group here; the look-ahead is this editor's.
        for (int32_t id : {kCoDistortionBar, kCoDistortionEdit, kCoDistLevelEdit, kCoDistReset})
            ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        ui::EnableWindow(GetDlgItem(kCoLookAhead), true);
        ui::EnableWindow(GetDlgItem(kCoMaxSamples), true);
        HostControls();
        SetTitle();
        FillPresets();
        PaintAndRefresh();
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
                if (!filling_ && ChooseEntry()) PaintAndRefresh();
                return true;
            }
            if (i == kCoMode) {
                const int32_t sel = int32_t(ui::SendDlgItemMessage(Handle(), kCoMode, CB_GETCURSEL, 0, 0));
                if (sel >= 0 && sel < 6) {
                    DynamicsParams d;
                    SetModeDefaults(&d, sel);
                    Set("center", d.threshold), Set("ratio", d.ratio), Set("threshold", d.mode == 4 ? -40.0f : -100.0f);
                    Set("thresgain", d.mode == 4 ? 0.0f : 100.0f);
                    Set("attack", d.attack), Set("release", d.release), Set("typ", float(d.mode));
                    PaintAndRefresh();
                }
                return true;
            }
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
        case kCoLinear:
            Set("ratio", 1.0f), Set("volband", 0.0f);
            PaintAndRefresh();
            return true;
        case kCoDistReset:
            Set("volband", 0.0f);
            PaintAndRefresh();
            return true;
        case kCoRatioLowCommand:
        case kCoRatioHighCommand:
            Set("ratio", i == kCoRatioLowCommand ? 0.3f : 3.0f);
            Paint();
            DisplayUpdate();
            return true;
        case kCoBypass: Set("bypass", IsDlgButtonChecked(kCoBypass) == BST_CHECKED ? 1.0f : 0.0f); return true;
        case kCoLookAhead: {
            const bool on = IsDlgButtonChecked(kCoLookAhead) == BST_CHECKED;
            Set("DisPrevFlag", on ? 0.0f : 1.0f, true);
            ui::EnableWindow(GetDlgItem(kCoLookAheadEdit), on);
            return true;
        }
        case kCoMeterReset:
            if (EffectMeter* m = OldDynamicsMeters()) m[0].peakDb = m[2].peakDb = -100.0f;
            return true;
        case kCoPlay:
            if (pi_) MySpace(pi_, 0);
            return true;
        case kCoLoad: LoadPreset(); return true;
        case kCoSave: SavePreset(); return true;
        case kCoDelete:
            if (DeleteSelectedPreset()) PaintAndRefresh();
            return true;
        default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        LeaveAllEdits();
        Words(0);
        if (context_ == kCoDestructive || context_ == kContextEffectView) {
            const uint32_t copyBit = 0x20;
            const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
            const bool copy = IsDlgButtonChecked(kCoCreateCopy) == BST_CHECKED;
            SetSetting("Factors", "UndoFunctionFlags", double(int32_t(copy ? flags | copyBit : flags & ~copyBit)));
            SetCrossfadeSwitch(kEffectCompressor, IsDlgButtonChecked(kCoCrossfade) == BST_CHECKED ? 1 : 0);
        }
        EndDialog(IDOK);
    }

    void OnCancel() override {
        Words(0);
        ui::Dialog::OnCancel();
    }

    void Paint(ui::DC* dc, const RECT& client) const override { dynui::PaintDynamicsCurve(dc, client, view_); }

private:
    CDSPAEngine* engine_;
    mutable DynamicsParams view_;  // the bridge's values as the curve reads them
    bool refreshing_ = false;

    float Get(const char* name) const { return engine_->bridge ? engine_->bridge->GetOldDynamicsParam(name) : 0.0f; }
    void Set(const char* name, float value, bool notify = false) const {
        if (engine_->bridge) engine_->bridge->SetOldDynamicsParam(name, value, notify);
    }
    // The engine's meter window and the open dialog.
    void Words(int32_t on) const {
        if (!engine_->controlWords) return;
        __atomic_store_n(&engine_->controlWords[kCwOldDynamicsWindow], on, __ATOMIC_RELEASE);
        __atomic_store_n(&engine_->controlWords[kCwOldDynamicsOpen], on, __ATOMIC_RELEASE);
    }
    int32_t Mode() const { return int32_t(Get("typ")); }

    void HostControls() {
        CheckDlgButton(kCoCreateCopy, (uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0))) & 0x20u)
                                          ? BST_CHECKED
                                          : BST_UNCHECKED);
        CheckDlgButton(kCoCrossfade, CrossfadeSwitch(kEffectCompressor) ? BST_CHECKED : BST_UNCHECKED);
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip;
        const bool view = vip && (pi_->pi_Flags & 0x4000000u);
        const bool processing = context_ == kCoDestructive || context_ == kContextEffectView;
        const bool copyShown = (context_ == kCoDestructive && !view) || context_ == kContextEffectView;
        if (!copyShown) ui::ShowWindow(GetDlgItem(kCoCreateCopy), SW_HIDE);
        if (!processing) {
            ui::EnableWindow(GetDlgItem(kCoCreateCopy), false);
            ui::EnableWindow(GetDlgItem(kCoCrossfade), false);
        }
        if (vip && !view) ui::ShowWindow(GetDlgItem(kCoCrossfade), SW_HIDE);
        // The destructive-effect options are not built: shown where they belong, disabled.
        ui::ShowWindow(GetDlgItem(kCoExtended), processing ? SW_SHOW : SW_HIDE);
        ui::EnableWindow(GetDlgItem(kCoExtended), false);
    }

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

    bool OutputGainEnabled() const {
        if ((context_ >= 1 && context_ <= 3) || context_ == kContextEffectView) return true;
        if (context_ >= 4 && context_ <= 6) return false;
        return Mode() == 7;
    }

    void SetFader(int32_t id, int32_t position) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, position); }

    // Writes the value clamped to the dialog's range for the name.
    void SetClamped(const char* name, float v, bool notify = false) {
        const std::string n = name;
        if (n == "center") v = std::clamp(v, -60.0f, 0.0f);
        else if (n == "ratio") v = std::clamp(std::fabs(v), 1.0f, Mode() == 3 ? 20.0f : 10.0f);
        else if (n == "attack" || n == "release") v = std::clamp(v, 0.1f, 10000.0f);
        else if (n == "threshold") v = std::clamp(std::trunc(v), -100.0f, 0.0f);
        else if (n == "volband") v = OutputGainEnabled() ? std::clamp(v, -20.0f, 20.0f) : 0.0f;
        Set(name, v, notify);
    }

    // The effect's values into the edits, the look-ahead box and its length.
    void Paint() {
        refreshing_ = true;
        const int32_t index = ModeListIndex(Mode());
        if (index >= 0) ui::SendDlgItemMessage(Handle(), kCoMode, CB_SETCURSEL, WPARAM(index), 0);
        SetDlgItemText(kCoThresholdEdit, Format("%.1f", double(Get("center"))).c_str());
        SetDlgItemText(kCoRatioEdit, Format("%.2f", double(Get("ratio"))).c_str());
        SetDlgItemText(kCoGateEdit, Format("%.0f", double(Get("threshold"))).c_str());
        SetDlgItemText(kCoAttackEdit, Format("%.1f", double(Get("attack"))).c_str());
        SetDlgItemText(kCoReleaseEdit, Format("%.1f", double(Get("release"))).c_str());
        SetDlgItemText(kCoGainEdit, Format("%.1f", double(Get("volband"))).c_str());
        const bool on = Get("DisPrevFlag") != 1.0f;
        CheckDlgButton(kCoLookAhead, on ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kCoLookAheadEdit), on);
        SetDlgItemText(kCoLookAheadEdit, Format("%.ld", long(Get("PrevLen"))).c_str());
        refreshing_ = false;
    }

    // The edits' texts back into the effect in the refresh's order, each clamped; the faders
    // follow, then the display update.
    void PaintAndRefresh() {
        Paint();
        double x = 0;
        auto number = [&](int32_t id) { return ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x); };
        if (number(kCoAttackEdit)) SetClamped("attack", float(x));
        if (number(kCoThresholdEdit)) SetClamped("center", float(x));
        if (number(kCoGainEdit) || !OutputGainEnabled()) SetClamped("volband", float(x));
        if (number(kCoRatioEdit)) {
            SetClamped("ratio", float(x));
            if (number(kCoGateEdit)) SetClamped("threshold", float(x));
            if (number(kCoReleaseEdit)) SetClamped("release", float(x));
        }
        Paint();
        Faders();
        if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, Get("threshold"));
        DisplayUpdate();
    }

    void Faders(int32_t except = 0) {
        const int32_t mode = Mode();
        if (except != kCoRatioFader) SetFader(kCoRatioFader, FaderOfRatio(Get("ratio"), mode));
        if (except != kCoThresholdFader) SetFader(kCoThresholdFader, int32_t(std::lround(Get("center") * 10.0f + 600.0f)));
        if (except != kCoAttackFader) SetFader(kCoAttackFader, FaderOfTime(Get("attack")));
        if (except != kCoReleaseFader) SetFader(kCoReleaseFader, FaderOfTime(Get("release")));
        if (except != kCoGainFader) SetFader(kCoGainFader, int32_t(std::trunc(Get("volband"))) * 10 + 200);
        if (except != kCoGateFader) SetFader(kCoGateFader, int32_t(Get("threshold")) + 100);
    }

    // The effect hears the settings; controls enabled by mode; the curve redrawn.
    void DisplayUpdate() {
        PushOldDynamicsParams(*engine_);
        const int32_t mode = Mode();
        const bool both = mode == 1 || mode == 2 || mode == 7;
        const bool threshold = both || mode == 3 || mode == 5;
        for (int32_t id : {kCoThresholdFader, kCoThresholdEdit}) ui::EnableWindow(GetDlgItem(id), threshold);
        for (int32_t id : {kCoRatioFader, kCoRatioEdit}) ui::EnableWindow(GetDlgItem(id), both);
        for (int32_t id : {kCoGainFader, kCoGainEdit}) ui::EnableWindow(GetDlgItem(id), OutputGainEnabled());
        view_.mode = int16_t(mode), view_.threshold = Get("center"), view_.ratio = Get("ratio");
        view_.attack = Get("attack"), view_.release = Get("release");
        view_.gate = int16_t(std::clamp(int32_t(Get("threshold")), -100, 0)), view_.outputGain = Get("volband");
        if (graph_) graph_->InvalidateRect(nullptr);
    }

    bool OnFader(int32_t id, int32_t pos) {
        switch (id) {
        case kCoRatioFader: SetClamped("ratio", RatioOfFader(pos, Mode())); break;
        case kCoThresholdFader:
            Set("center", float(std::clamp(pos, 0, 600) - 600) * 0.1f);
            if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, Get("center"));
            break;
        case kCoAttackFader: Set("attack", TimeOfFader(pos), true); break;
        case kCoReleaseFader: Set("release", TimeOfFader(pos), true); break;
        case kCoGainFader: SetClamped("volband", OutputGainOfFader(pos)); break;
        case kCoGateFader:
            Set("threshold", float(std::clamp(pos, 0, 100) - 100));
            if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, Get("threshold"));
            break;
        default: return false;
        }
        Paint();
        Faders(id);
        DisplayUpdate();
        return true;
    }

    void LeaveAllEdits() {
        for (int32_t id : {kCoRatioEdit, kCoThresholdEdit, kCoAttackEdit, kCoReleaseEdit, kCoGainEdit, kCoGateEdit,
                           kCoLookAheadEdit})
            LeaveEdit(id);
    }

    // An edit left: its number written clamped, the faders following. false for other controls.
    bool LeaveEdit(int32_t id) {
        static constexpr struct {
            int32_t id;
            const char* name;
            bool notify;
        } kEdits[] = {{kCoRatioEdit, "ratio", false},   {kCoThresholdEdit, "center", false},
                      {kCoAttackEdit, "attack", true},  {kCoReleaseEdit, "release", true},
                      {kCoGainEdit, "volband", false},  {kCoGateEdit, "threshold", false}};
        if (id == kCoLookAheadEdit) {
            if (refreshing_) return true;
            double x = 0;
            if (!ParseNumber(GetDlgItemText(id).substr(0, 16), &x) || !std::isfinite(x)) x = 0;
            const int32_t n = int32_t(std::clamp(std::trunc(x), 0.0, double(kMaxPrevLen)));
            if (double(n) != x) SetDlgItemText(kCoLookAheadEdit, Format("%.ld", long(n)).c_str());
            if (float(n) != Get("PrevLen")) Set("PrevLen", float(n), true);
            DisplayUpdate();
            return true;
        }
        for (const auto& e : kEdits) {
            if (e.id != id) continue;
            if (refreshing_) return true;
            double x = 0;
            if (ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x))
                SetClamped(e.name, float(x), e.notify);
            Paint();
            Faders();
            DisplayUpdate();
            return true;
        }
        return false;
    }

    // ---- presets ----

    void Read(const std::string& path) {
        DynamicsPreset p;
        ReadDynamicsPreset(path.c_str(), &p);
        if (p.type >= 1 && p.type <= 7 && p.type != 6) Set("typ", float(p.type));
        Set("center", p.threshold), Set("ratio", p.ratio), Set("attack", p.attack), Set("release", p.release);
        Set("threshold", float(p.gate)), Set("volband", p.gain);
        Set("DisPrevFlag", float(p.disPrev), true);
        Set("PrevLen", float(p.prevLen), true);
    }

    void Apply(const std::string& text) override {
        if (text == " " || text.empty()) return;
        if (text == dynui::OtherFolderText()) {
            DynamicsPresetIndex = 0;
            Read(g_OtherFolderFile);
        } else if (text == dynui::LiveText()) {
            const AtOpen& a = g_AtOpen;
            Set("typ", a.typ), Set("center", a.center), Set("ratio", a.ratio), Set("attack", a.attack);
            Set("release", a.release), Set("threshold", a.threshold), Set("volband", a.volband);
            Set("PrevLen", a.prevLen), Set("DisPrevFlag", a.disPrev, true);
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "dyn"));
        }
    }

    void LoadPreset() {
        std::string path;
        if (!PickPresetToLoad(kPresetFilter, &path)) return;
        Read(path);
        PaintAndRefresh();
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "dyn", true, &path)) return;
        DynamicsPreset p;
        p.type = Mode(), p.threshold = Get("center"), p.ratio = Get("ratio"), p.attack = Get("attack");
        p.release = Get("release"), p.gate = int32_t(Get("threshold")), p.gain = Get("volband");
        p.disPrev = int32_t(Get("DisPrevFlag")), p.prevLen = int32_t(Get("PrevLen"));
        if (!WriteOldDynamicsPreset(path.c_str(), p)) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        Placed(path);
    }
};

// The slot's dialog object: the engine it edits; the window is made for each run.
struct EditorObject {
    CDSPAEngine* engine;
};
std::set<EditorObject*>& Objects() {
    static std::set<EditorObject*> objects;
    return objects;
}

void* (*g_NextCreate)(CDSPAEngine*, int32_t) = nullptr;
int32_t (*g_NextRun)(void*, ProjektInfo*, const int32_t*) = nullptr;
void (*g_NextDestroy)(void*) = nullptr;

}  // namespace

void InstallOldDynamicsEditor(DspHostService& host) {
    g_NextCreate = host.CreateEffectDialog;
    g_NextRun = host.RunEffectDialog;
    g_NextDestroy = host.DestroyDialog;
    host.CreateEffectDialog = [](CDSPAEngine* engine, int32_t slot) -> void* {
        if (slot != kSlotOldDynamics) return g_NextCreate ? g_NextCreate(engine, slot) : nullptr;
        if (!engine) return nullptr;
        auto* o = new EditorObject{engine};
        Objects().insert(o);
        return o;
    };
    host.RunEffectDialog = [](void* dialog, ProjektInfo* pi, const int32_t* placement) -> int32_t {
        auto* o = static_cast<EditorObject*>(dialog);
        if (!Objects().count(o)) return g_NextRun ? g_NextRun(dialog, pi, placement) : 2;
        // The program's current project when the mixer names none.
        if (!pi) pi = CurrentProjekt;
        if (!pi) return 2;
        dynui::RegisterCompressorTemplate();
        OldDynamicsEditor dlg(o->engine, pi);
        dlg.context_ = placement ? placement[0] : kCoDestructive;
        dlg.index_ = placement ? placement[1] : -1;
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    host.DestroyDialog = [](void* dialog) {
        auto* o = static_cast<EditorObject*>(dialog);
        if (Objects().erase(o)) {
            delete o;
            return;
        }
        if (g_NextDestroy) g_NextDestroy(dialog);
    };
}
