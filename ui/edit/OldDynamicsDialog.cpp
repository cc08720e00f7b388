// The editor of the classic real-time dynamics effect (236): the compressor's dialog template
// and laws over the effect's named parameters, read and written through its engine's bridge,
// with the effect's look-ahead and without the distortion group. Each change is pushed to the
// running block; the host of the effect commits or reverts its edit copy by the answer.
#include <algorithm>
#include <cmath>
#include <cstdio>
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
#include "ui/edit/CompressorForm.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/DynamicsDialogKit.h"
#include "ui/edit/DynamicsDialogs.h"
#include "ui/edit/SlotEditor.h"

using namespace editui;

namespace {

constexpr int32_t kContextEffectView = 7;  // a wave project's temporary view (dispatcher 200)
constexpr int32_t kEffectCompressor = 4;
// Upper end of LeaveEdit's clamp for the look-ahead length, and the length OnInitDialog puts in
// place of a negative one.
constexpr int32_t kMaxPrevLen = 12000;

// The effect's values when the editor opened (text 221 restores them).
struct AtOpen {
    // These fields carry the effect's parameter names, not the form's: center is what the form
    // calls Threshold, and threshold is its Gate, as Name maps them. OnInitDialog overwrites the
    // initial values given here.
    float typ = 3, center = -0.2f, ratio = 1, attack = 2, release = 6, threshold = -100, volband = 0;
    float disPrev = 0, prevLen = kMaxPrevLen;
};
// One snapshot at file level: each opening overwrites it, and Apply reads it back when the live
// entry is chosen.
AtOpen g_AtOpen;
bool g_Unsaved = false;  // the old editor never marks its parameters unsaved
// The form gets the address of this path; in this code it is only read, when Apply meets the
// other-folder entry. Being at file level it outlives the dialog, so a later opening still has it.
std::string g_OtherFolderFile;

constexpr dynui::Layout kLayout{kCoGraph, kCoPresets, kCoDelete, kCoBypass, kCoCreateCopy, kCoCrossfade, "dyn", 0};

// The form asks for values by Dyn field through Value and Store; Name turns the field into a
// parameter name, and Get and Set take that to the engine's bridge. The effect itself therefore
// holds the current settings, and the dialog keeps no copy besides g_AtOpen.
class OldDynamicsEditor : public dynui::CompressorForm {
public:
    // The engine pointer is kept, not owned, and is dereferenced without a null test, so the
    // caller must pass a live engine that outlasts the dialog.
    OldDynamicsEditor(CDSPAEngine* engine, ProjektInfo* pi)
        : CompressorForm(kCompressorDialogId, pi, kLayout, &g_Unsaved, &g_OtherFolderFile), engine_(engine) {}

    // Satisfies the base's demand for a record by reference. Nothing in this class reads or fills
    // it, so a value put there would not reach the effect; use Store or Set instead.
    DynamicsParams& R() const override { return unused_; }
    bool EffectParameterList() const override { return true; }

    // The snapshot is taken before anything is written to the effect, so that the live entry can
    // bring back the values as they were found.
    bool OnInitDialog() override {
        AtOpen& a = g_AtOpen;
        a.typ = Get("typ"), a.center = Get("center"), a.ratio = Get("ratio"), a.attack = Get("attack");
        a.release = Get("release"), a.threshold = Get("threshold"), a.volband = Get("volband");
        a.disPrev = Get("DisPrevFlag"), a.prevLen = Get("PrevLen");
        // The assignment inside the argument corrects the snapshot along with the effect: a length
        // of -1 becomes 12000 in both, and the live entry cannot bring the negative value back.
        if (a.prevLen < 0.0f) Set("PrevLen", a.prevLen = float(kMaxPrevLen), false);
        Words(1);
        // The bypass is not part of AtOpen, so choosing the live entry leaves it alone.
        Set("bypass", 0.0f, false);
        InitForm();
        SetFader(kCoGateFader, 20);
        // No distortion group here; the look-ahead is this editor's.
        for (int32_t id : {kCoDistortionBar, kCoDistortionEdit, kCoDistLevelEdit, kCoDistReset})
            ui::ShowWindow(GetDlgItem(id), SW_HIDE);
        ui::EnableWindow(GetDlgItem(kCoLookAhead), true);
        ui::EnableWindow(GetDlgItem(kCoMaxSamples), true);
        HostControls();
        SetHostTitle(dynui::kCompressorTitle);
        FillPresets();
        Refresh();
        MetersReset();
        StartMeters(true);
        return true;
    }

    // The edits are taken over while the engine's words still report an open dialog. The
    // look-ahead box belongs to this class and not to the form, hence its own LeaveEdit call.
    void OnOK() override {
        LeaveValueEdits();
        LeaveEdit(kCoLookAheadEdit);
        StopMeters();
        Words(0);
        if (Processing()) {
            const uint32_t copyBit = 0x20;
            // Settings are doubles, and converting a negative double straight to an unsigned type
            // is undefined, so the value passes through int32_t both ways. Only the copy bit
            // changes: 0x25 with the box unchecked is stored as 0x05.
            const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
            const bool copy = IsDlgButtonChecked(kCoCreateCopy) == BST_CHECKED;
            SetSetting("Factors", "UndoFunctionFlags", double(int32_t(copy ? flags | copyBit : flags & ~copyBit)));
            SetCrossfadeSwitch(kEffectCompressor, IsDlgButtonChecked(kCoCrossfade) == BST_CHECKED ? 1 : 0);
        }
        EndDialog(IDOK);
    }

    // No value is put back here. The dialog ends with something other than IDOK, which the
    // installed Run function reports as 2. The words have to be cleared on this path too, just as
    // in OnOK.
    void OnCancel() override {
        StopMeters();
        Words(0);
        ui::Dialog::OnCancel();
    }

private:
    CDSPAEngine* engine_;
    mutable DynamicsParams unused_;  // the shared base's offline record; this editor keeps none

    // Without a bridge each parameter reads as 0 and Set does nothing, so the dialog can still
    // open.
    float Get(const char* name) const { return engine_->bridge ? engine_->bridge->GetOldDynamicsParam(name) : 0.0f; }
    void Set(const char* name, float value, bool notify = false) const {
        if (engine_->bridge) engine_->bridge->SetOldDynamicsParam(name, value, notify);
    }
    // Mind the crossed names: the form's Threshold is stored as "center", while "threshold" holds
    // the form's Gate. Value(Dyn::Gate) therefore reads "threshold".
    static const char* Name(dynui::Dyn f) {
        switch (f) {
        case dynui::Dyn::Mode: return "typ";
        case dynui::Dyn::Threshold: return "center";
        case dynui::Dyn::Ratio: return "ratio";
        case dynui::Dyn::Attack: return "attack";
        case dynui::Dyn::Release: return "release";
        case dynui::Dyn::Gate: return "threshold";
        case dynui::Dyn::Gain: return "volband";
        }
        return "";
    }
    float Value(dynui::Dyn f) const override { return Get(Name(f)); }
    void Store(dynui::Dyn f, float v, bool notify) override { Set(Name(f), v, notify); }
    bool WholeDbGainFader() const override { return true; }

    // The engine's meter window and the open dialog.
    void Words(int32_t on) const {
        if (!engine_->controlWords) return;
        // Release order means that a thread which loads the word with acquire order also sees what
        // was written before it.
        __atomic_store_n(&engine_->controlWords[kCwOldDynamicsWindow], on, __ATOMIC_RELEASE);
        __atomic_store_n(&engine_->controlWords[kCwOldDynamicsOpen], on, __ATOMIC_RELEASE);
    }

    void HostControls() {
        CheckDlgButton(kCoCreateCopy, (uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0))) & 0x20u)
                                          ? BST_CHECKED
                                          : BST_UNCHECKED);
        CheckDlgButton(kCoCrossfade, CrossfadeSwitch(kEffectCompressor) ? BST_CHECKED : BST_UNCHECKED);
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip;
        const bool view = vip && (pi_->pi_Flags & 0x4000000u);
        // The copy option shows in the destructive context unless the project is a flagged view,
        // and it shows in the effect view context whatever the project is. Crossfade follows
        // another rule below: it is hidden for a kProjektVip project without that flag.
        const bool copyShown = (context_ == kCoDestructive && !view) || context_ == kContextEffectView;
        if (!copyShown) ui::ShowWindow(GetDlgItem(kCoCreateCopy), SW_HIDE);
        if (!Processing()) {
            ui::EnableWindow(GetDlgItem(kCoCreateCopy), false);
            ui::EnableWindow(GetDlgItem(kCoCrossfade), false);
        }
        if (vip && !view) ui::ShowWindow(GetDlgItem(kCoCrossfade), SW_HIDE);
        // The destructive-effect options are not built: shown where they belong, disabled.
        ui::ShowWindow(GetDlgItem(kCoExtended), Processing() ? SW_SHOW : SW_HIDE);
        ui::EnableWindow(GetDlgItem(kCoExtended), false);
    }

    // The effect's values into the edits, the look-ahead box and its length.
    void ShowEdits() override {
        CompressorForm::ShowEdits();
        // Raised while the look-ahead controls are rewritten, because LeaveEdit ignores the box as
        // long as it is set.
        refreshing_ = true;
        // The flag is inverted: 1 means look-ahead off. Whatever differs from 1 shows as checked
        // and opens the length for editing.
        const bool on = Get("DisPrevFlag") != 1.0f;
        CheckDlgButton(kCoLookAhead, on ? BST_CHECKED : BST_UNCHECKED);
        ui::EnableWindow(GetDlgItem(kCoLookAheadEdit), on);
        SetDlgItemText(kCoLookAheadEdit, Format("%.ld", long(Get("PrevLen"))).c_str());
        refreshing_ = false;
    }

    // The edits' texts back into the effect in the refresh's order, each clamped; the faders
    // follow, then the display update.
    void Refresh() override {
        // Showing first makes the texts agree with the effect before they are read back. Without
        // it, stale text would overwrite values just stored by a preset or a reset.
        ShowEdits();
        double x = 0;
        // Leaves its result in the shared x, so each use must follow its own call at once.
        // Infinities and NaN are refused.
        auto number = [&](int32_t id) { return ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x); };
        auto put = [&](dynui::Dyn f, float v) { Store(f, Clamped(f, v), false); };
        if (number(kCoAttackEdit)) put(dynui::Dyn::Attack, float(x));
        if (number(kCoThresholdEdit)) put(dynui::Dyn::Threshold, float(x));
        if (number(kCoGainEdit) || !OutputGainEnabled()) put(dynui::Dyn::Gain, float(x));
        // Gate and release are read back only when the ratio text is a number.
        if (number(kCoRatioEdit)) {
            put(dynui::Dyn::Ratio, float(x));
            if (number(kCoGateEdit)) put(dynui::Dyn::Gate, float(x));
            if (number(kCoReleaseEdit)) put(dynui::Dyn::Release, float(x));
        }
        ShowEdits();
        ShowFaders();
        ShowLevel(Get("threshold"));
        DisplayUpdate();
    }

    // Unlike Refresh, this does not read the texts back, so the value just stored keeps its full
    // precision.
    void AfterChange(int32_t from) override {
        ShowEdits();
        ShowFaders(from);
        DisplayUpdate();
    }

    // The effect hears the settings at once.
    void HandOn() override { PushOldDynamicsParams(*engine_); }

    // This parameter is in neither Name nor AtOpen: a change of mode defaults sets it, and the
    // live entry does not restore it.
    void ModeDefaultsExtra(int32_t mode) override { Set("thresgain", mode == 4 ? 0.0f : 100.0f); }
    // There is no distortion group here: the reset is the gain's.
    void DistortionReset() override {
        // The store has to come before Refresh, which starts by showing the effect's values; the 0
        // is then in the edit when the texts are read.
        Set("volband", 0.0f);
        Refresh();
    }
    void BypassChanged() override { Set("bypass", IsDlgButtonChecked(kCoBypass) == BST_CHECKED ? 1.0f : 0.0f); }
    void MetersReset() override {
        // Slot 0 is the input, 1 the gain and 2 the output, as Levels reads them. Levels fall back
        // to -100 dB, but the gain goes to 0 dB, meaning no change.
        if (EffectMeter* m = OldDynamicsMeters()) {
            m[0].peakDb = m[2].peakDb = -100.0f;
            m[0].lastDb = m[2].lastDb = -100.0f;
            m[1].lastDb = 0.0f;
        }
        ResetMeters();
    }
    // What the effect's block measured while it runs (the engine only stores them).
    dynui::MeterLevels Levels() const override {
        dynui::MeterLevels l;
        const EffectMeter* m = OldDynamicsMeters();
        // When playback is stopped the default levels are returned, not the last ones measured.
        if (!PlaybackRunning || !m) return l;
        l.in = m[0].lastDb;
        l.out = m[2].lastDb;
        l.gain = m[1].lastDb;
        return l;
    }
    void PlayPressed() override {
        if (pi_) MySpace(pi_, 0);
    }
    bool LookAheadClicked() override {
        const bool on = IsDlgButtonChecked(kCoLookAhead) == BST_CHECKED;
        Set("DisPrevFlag", on ? 0.0f : 1.0f, true);
        ui::EnableWindow(GetDlgItem(kCoLookAheadEdit), on);
        return true;
    }

    // The look-ahead length: 0..12000, the corrected value shown; the rest as the form's.
    bool LeaveEdit(int32_t id) override {
        if (id != kCoLookAheadEdit) return CompressorForm::LeaveEdit(id);
        if (refreshing_) return true;
        double x = 0;
        if (!ParseNumber(GetDlgItemText(id).substr(0, 16), &x) || !std::isfinite(x)) x = 0;
        // The clamp runs before the conversion, since a double outside the int32_t range cannot be
        // converted. 300.5 gives 300 and 12500.7 gives 12000; both differ from x, so the box is
        // rewritten.
        const int32_t n = int32_t(std::clamp(std::trunc(x), 0.0, double(kMaxPrevLen)));
        if (double(n) != x) SetDlgItemText(kCoLookAheadEdit, Format("%.ld", long(n)).c_str());
        // Leaving the box without a change writes nothing and so sends no notification.
        if (float(n) != Get("PrevLen")) Set("PrevLen", float(n), true);
        DisplayUpdate();
        return true;
    }

    // ---- presets ----

    void Read(const std::string& path) {
        DynamicsPreset p;
        ReadDynamicsPreset(path.c_str(), &p);
        // Types 1 to 5 and 7 are taken over; with 6 or a number outside that range the effect
        // keeps its present mode while the other values still load.
        if (p.type >= 1 && p.type <= 7 && p.type != 6) Set("typ", float(p.type));
        Set("center", p.threshold), Set("ratio", p.ratio), Set("attack", p.attack), Set("release", p.release);
        Set("threshold", float(p.gate)), Set("volband", p.gain);
        Set("DisPrevFlag", float(p.disPrev), true);
        // The values go to the effect alone. LoadPreset calls Refresh afterwards to bring them
        // into the controls.
        Set("PrevLen", float(p.prevLen), true);
    }

    void Apply(const std::string& text) override {
        // The blank entry of the list stands for no preset and changes nothing.
        if (text == " " || text.empty()) return;
        if (text == dynui::OtherFolderText()) {
            DynamicsPresetIndex = 0;
            Read(g_OtherFolderFile);
        } else if (text == dynui::LiveText()) {
            const AtOpen& a = g_AtOpen;
            Set("typ", a.typ), Set("center", a.center), Set("ratio", a.ratio), Set("attack", a.attack);
            Set("release", a.release), Set("threshold", a.threshold), Set("volband", a.volband);
            // Only the last write notifies, so the notification comes when the whole snapshot is
            // back in place.
            Set("PrevLen", a.prevLen), Set("DisPrevFlag", a.disPrev, true);
        } else {
            Read(controls::PresetFilePath(text.c_str(), 3, "dyn"));
        }
    }

    void LoadPreset() override {
        std::string path;
        if (!PickPresetToLoad(dynui::kDynamicsPresetFilter, &path)) return;
        Read(path);
        Refresh();
    }

    void SavePreset() override {
        std::string path;
        if (!controls::RequestPresetFile(203, dynui::kDynamicsPresetFilter, "dyn", true, &path)) return;
        DynamicsPreset p;
        p.type = Mode(), p.threshold = Get("center"), p.ratio = Get("ratio"), p.attack = Get("attack");
        // The preset keeps the gate as a whole number: -45.5 is written as -45.
        p.release = Get("release"), p.gate = int32_t(Get("threshold")), p.gain = Get("volband");
        p.disPrev = int32_t(Get("DisPrevFlag")), p.prevLen = int32_t(Get("PrevLen"));
        // Placed runs only after a successful write, so a failure does not bring the path into the
        // list.
        if (!WriteOldDynamicsPreset(path.c_str(), p)) {
            ShowMessage(("The preset file could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        Placed(path);
    }
};


}  // namespace

void InstallOldDynamicsEditor(DspHostService& host) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine*, int32_t slot) { return slot == kSlotOldDynamics; };
    // Returns 1 for OK and 2 for everything else, including the case of no project at all. A
    // placement is read as two numbers, context and index; without one the dialog runs as
    // destructive with index -1.
    editor.Run = [](CDSPAEngine* engine, int32_t, ProjektInfo* pi, const int32_t* placement) -> int32_t {
        // The program's current project when the mixer names none.
        if (!pi) pi = CurrentProjekt;
        if (!pi) return 2;
        dynui::RegisterCompressorTemplate();
        OldDynamicsEditor dlg(engine, pi);
        dlg.context_ = placement ? placement[0] : kCoDestructive;
        dlg.index_ = placement ? placement[1] : -1;
        return dlg.DoModal() == IDOK ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
}
