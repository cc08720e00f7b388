// "Normalization": the target in percent, dB and peak change with its fader and presets, the
// working mode and kind, the copy and crossfade switches, quick access and the preview; the
// measuring in front of it and the normalising of objects behind it.
#include <algorithm>
#include <cmath>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "core/services/ViewService.h"
#include "edit/EffectProcess.h"
#include "edit/Peak.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Both bits live in the "Flags4" setting. 0x8 carries the independent or unified choice from one
// OK to the next opening; 0x10 carries the same choice for the Set and Get buttons. Other bits of
// the setting belong to other users, so writes change a single bit and keep the rest.
constexpr uint32_t kFlagsVirtualMode = 0x8, kFlagsQuickIndependent = 0x10;
constexpr int32_t kEffectNormalize = 1;

void RegisterNormal() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kNormalDialogId, "Normalization", 270, 190);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Normalize to:", 7, 7, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kNmPercentId, "", 70, 5, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "%", 112, 7, 10, 9));
    t.items.push_back(Item(ControlKind::kEdit, kNmDbId, "", 125, 5, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "dB", 167, 7, 12, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Peak change:", 7, 23, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kNmPeakChangeId, "", 70, 21, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Peak Maximum:", 7, 39, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kNmPeakMaxId, "", 70, 39, 40, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "400 %", 215, 5, 30, 9));
    t.items.push_back(Item(ControlKind::kSlider, kNmFaderId, "norm", 215, 15, 20, 100, TBS_VERT | WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "0 %", 215, 117, 30, 9));
    t.items.push_back(Item(ControlKind::kButton, kNm200Id, "&200%", 7, 53, 38, 13, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kNm100Id, "&100%", 48, 53, 38, 13));
    t.items.push_back(Item(ControlKind::kButton, kNm95Id, "&95%", 89, 53, 38, 13));
    t.items.push_back(Item(ControlKind::kButton, kNm50Id, "&50%", 130, 53, 38, 13));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Working Mode", 7, 70, 78, 36, WS_GROUP));
    // WS_GROUP starts a new radio group here and again at the independent button, so picking a
    // working mode does not clear the independent or unified choice. Removing one of these flags
    // would merge the two pairs.
    t.items.push_back(Item(ControlKind::kRadioButton, kNmVirtualId, "Virtual", 13, 80, 66, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kNmDestructiveId, "Destructive", 13, 92, 66, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kNmIndependentId, "independent normalization", 90, 80, 112, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kNmUnifiedId, "unified normalization", 90, 92, 112, 10));
    t.items.push_back(Item(ControlKind::kCheckBox, kNmCreateCopyId, "Create Copy", 7, 112, 78, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kNmCrossfadeId, "Create Crossfade", 90, 112, 95, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Quick access", 7, 130, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kNmSetId, "&Set\nParameters", 7, 141, 50, 22, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kNmGetId, "&Get\nParameters", 60, 141, 50, 22));
    t.items.push_back(Item(ControlKind::kButton, kNmPlayId, "&Play / Stop", 115, 141, 55, 22));
    // No extended options exist yet: shown, but disabled.
    t.items.push_back(Item(ControlKind::kButton, kNmExtendedId, "Extended options...", 7, 170, 80, 14, WS_DISABLED));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 213, 130, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 213, 148, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kHelpButtonId, "Help", 213, 166, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Splits the projects of kind kProjektVip by the kPsVipView state bit. A project with the bit set
// gets neither the independent/unified choice nor the copy switch; one without it loses the
// crossfade switch instead.
bool NormalizeDialogIsWaveView(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView); }
bool NormalizeDialogIsPlainVip(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

// Keeps one target, v_, in percent, and treats the fader and the three edits as views of it. Input
// from any of them is converted to percent and goes through Update, which refreshes the others.
// The caller fills v_ and choice_ before DoModal; choice_ takes the control states only in OnOK,
// so Cancel leaves it as it was.
class NormalDialog : public ui::Dialog {
public:
    NormalDialog(ProjektInfo* pi, double peak, double fullScale, bool forceDestructive)
        : ui::Dialog(kNormalDialogId), pi_(pi), peak_(peak), full_(fullScale), force_(forceDestructive) {}
    ProjektInfo* pi_;
    // Peak and full scale must use the same unit, since only their ratio matters. A full scale of
    // zero or less is replaced by 65535 wherever it is used.
    double peak_, full_;
    // Only preselects Destructive when the dialog opens; the user can still go back to Virtual
    // unless the project is a wave project, where that button is disabled.
    bool force_;
    double v_ = 100;
    NormalizeChoice choice_{};

    bool OnInitDialog() override {
        // The fader works in whole percent over 0 to 400, the same limits Update enforces.
        ui::SendMessage(GetDlgItem(kNmFaderId), TBM_SETRANGE, 1, MAKELONG(0, 400));
        ui::EnableWindow(GetDlgItem(kHelpButtonId), false);
        ui::EnableWindow(GetDlgItem(kNmExtendedId), false);
        const bool wave = pi_->pi_Kind == kProjektWave;
        if (wave || NormalizeDialogIsWaveView(pi_)) {
            ui::EnableWindow(GetDlgItem(kNmIndependentId), false);
            ui::EnableWindow(GetDlgItem(kNmUnifiedId), false);
        }
        if (wave) {
            CheckDlgButton(kNmVirtualId, BST_UNCHECKED);
            ui::EnableWindow(GetDlgItem(kNmVirtualId), false);
        }
        CheckDlgButton(wave || force_ ? kNmDestructiveId : kNmVirtualId, BST_CHECKED);
        CheckDlgButton(choice_.nc_Independent ? kNmIndependentId : kNmUnifiedId, BST_CHECKED);
        CheckDlgButton(kNmCreateCopyId, choice_.nc_CreateCopy ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kNmCrossfadeId, choice_.nc_Crossfade ? BST_CHECKED : BST_UNCHECKED);
        if (NormalizeDialogIsPlainVip(pi_)) ui::ShowWindow(GetDlgItem(kNmCrossfadeId), SW_HIDE);
        // Has to follow the preselection of the working mode, because it reads the Virtual button
        // to decide on visibility.
        ShowCopySwitch();
        const double v = v_;
        v_ = -1;
        Update(v, 0);
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // WM_VSCROLL carries the control's handle in lParam, and null for the window's own scroll
        // bar, so the null test comes before the id lookup. The position is read back from the
        // fader instead of from wParam.
        if (message == WM_VSCROLL && lParam && ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kNmFaderId) {
            Update(double(ui::SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0)), kNmFaderId);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_CHANGE) && (i == kNmPercentId || i == kNmDbId || i == kNmPeakChangeId)) {
            // SetDlgItemText raises EN_CHANGE as well. Without this guard, the rounded text
            // written by Update would be parsed as typed input.
            if (updating_) return true;
            double x = 0;
            // Text that is not yet a number, such as a half-typed value, leaves the target alone
            // until the edit holds something usable.
            if (!ParseNumber(GetDlgItemText(i), &x)) return true;
            const double m = full_ > 0 ? full_ : 65535;
            // Each edit is turned into percent of full scale. -6 dB gives 10^(-0.3) * 100, about
            // 50.12 %. A peak change of +6.02 dB with a peak of half the full scale gives about 2
            // * 0.5 * 100, so 100 %.
            if (i == kNmPercentId) Update(x, i);
            else if (i == kNmDbId) Update(std::pow(10.0, x / 20) * 100, i);
            else Update(std::pow(10.0, x / 20) * peak_ * 100 / m, i);
            return true;
        }
        // While typing, the edit in use is never reformatted. Leaving it does that, and also
        // replaces unreadable or out-of-range text with the target still in force.
        if (code == int(EN_KILLFOCUS) && (i == kNmPercentId || i == kNmDbId || i == kNmPeakChangeId)) {
            Rewrite();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (i) {
            case kNm200Id: Update(200, 0); return true;
            case kNm100Id: Update(100, 0); return true;
            case kNm95Id: Update(95, 0); return true;
            case kNm50Id: Update(50, 0); return true;
            case kNmVirtualId: case kNmDestructiveId: ShowCopySwitch(); return true;
            case kNmSetId: {
                SetSetting("Factors", "NormFaktorHotKey", v_);
                uint32_t flags = uint32_t(Setting("Factors", "Flags4", 0));
                // Stores the independent choice next to the target, changing only its own bit of
                // the shared flags.
                flags = IsDlgButtonChecked(kNmIndependentId) == BST_CHECKED ? flags | kFlagsQuickIndependent
                                                                            : flags & ~kFlagsQuickIndependent;
                SetSetting("Factors", "Flags4", double(int32_t(flags)));
                return true;
            }
            case kNmGetId: {
                // A stored target outside 0 to 400 is ignored by Update, and the current one
                // stays.
                Update(Setting("Factors", "NormFaktorHotKey", 100), 0);
                const bool independent = uint32_t(Setting("Factors", "Flags4", 0)) & kFlagsQuickIndependent;
                // CheckDlgButton does not clear the other radio button of a group, so both are set
                // explicitly.
                CheckDlgButton(kNmIndependentId, independent ? BST_CHECKED : BST_UNCHECKED);
                CheckDlgButton(kNmUnifiedId, independent ? BST_UNCHECKED : BST_CHECKED);
                if (NormalizeDialogIsPlainVip(pi_)) {
                    CheckDlgButton(kNmVirtualId, BST_CHECKED);
                    CheckDlgButton(kNmDestructiveId, BST_UNCHECKED);
                    ShowCopySwitch();
                }
                return true;
            }
            case kNmPlayId:
                // The target is stored before the preview starts and not only on OK, so it stays
                // stored even if the dialog is then cancelled.
                SetSetting("Factors", "NormFaktor", v_);
                // Play stops a running preview; else the preview plays the range at this target.
                if (peak_ > 0) SetNormalizeGain(v_ / 100.0 * (full_ > 0 ? full_ : 65535) / peak_);
                if (StopEffectPreview(pi_, kEffectNormalize)) StartOfflinePreview(pi_, kEffectNormalize, pi_);
                return true;
            default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // The result is the unrounded v_, not the two-decimal text in the edits.
        choice_.nc_Target = v_;
        choice_.nc_Destructive = IsDlgButtonChecked(kNmDestructiveId) == BST_CHECKED;
        choice_.nc_Independent = IsDlgButtonChecked(kNmIndependentId) == BST_CHECKED;
        choice_.nc_CreateCopy = IsDlgButtonChecked(kNmCreateCopyId) == BST_CHECKED;
        choice_.nc_Crossfade = IsDlgButtonChecked(kNmCrossfadeId) == BST_CHECKED;
        EndDialog(IDOK);
    }

private:
    bool updating_ = false;

    // Must run after every change of the working mode. It only shows or hides the box; the check
    // state survives a switch to Virtual and back.
    void ShowCopySwitch() {
        const bool hide = IsDlgButtonChecked(kNmVirtualId) == BST_CHECKED || NormalizeDialogIsWaveView(pi_);
        ui::ShowWindow(GetDlgItem(kNmCreateCopyId), hide ? SW_HIDE : SW_SHOW);
    }

    // Sets the target and refreshes every view except the control named by from, so typing or
    // dragging is not disturbed; 0 refreshes all of them. Values outside 0 to 400 are dropped and
    // not clamped: +20 dB would be 1000 %, so the old target stays. The updating_ flag stops the
    // edits' own change messages from re-entering.
    void Update(double v, int32_t from) {
        if (updating_ || v < 0 || v > 400) return;
        v_ = v;
        updating_ = true;
        if (from != kNmFaderId) ui::SendMessage(GetDlgItem(kNmFaderId), TBM_SETPOS, 1, LPARAM(std::lround(v)));
        const double m = full_ > 0 ? full_ : 65535;
        if (from != kNmPercentId) SetDlgItemText(kNmPercentId, Format("%4.2lf", v).c_str());
        // Zero has no logarithm, so it is shown as "off"; 50 % shows as -6.02 and 400 % as 12.04.
        if (from != kNmDbId) SetDlgItemText(kNmDbId, v == 0 ? "off" : Format("%.2f", 20 * std::log10(v / 100)).c_str());
        if (from != kNmPeakChangeId)
            SetDlgItemText(kNmPeakChangeId,
                           v == 0 || peak_ <= 0 ? "-90.00" : Format("%+.2f", 20 * std::log10(v * m / (peak_ * 100))).c_str());
        // Depends on the measured peak alone, not on the target: a peak of 32767.5 against 65535
        // shows -6.02. With that peak and a target of 100 %, the peak change above is +6.02.
        SetDlgItemText(kNmPeakMaxId, peak_ > 0 ? Format(" %4.2f", 20 * std::log10(peak_ / m)).c_str() : " -90.00");
        updating_ = false;
    }

    // Leaving an edit writes every field from the target again.
    void Rewrite() {
        const double v = v_;
        v_ = -1;
        Update(v, 0);
    }
};

}  // namespace

// Returns true only on OK. choice is both input and output and is untouched on Cancel; with null
// the dialog starts at 100 % and its results are dropped.
bool ShowNormalizeDialog(ProjektInfo* pi, double peak, double fullScale, int32_t forceDestructive,
                         NormalizeChoice* choice) {
    if (!pi) return false;
    RegisterNormal();
    NormalDialog dlg(pi, peak, fullScale, forceDestructive != 0);
    // Update rejects values outside 0 to 400, so an unclamped start value would leave the fields
    // unfilled and the target at -1.
    dlg.v_ = std::clamp(choice ? choice->nc_Target : 100.0, 0.0, 400.0);
    if (choice) dlg.choice_ = *choice;
    if (dlg.DoModal() != IDOK) return false;
    if (choice) *choice = dlg.choice_;
    return true;
}

// Returns 1 when the caller still has to process the audio destructively. 0 means nothing is left
// to do: no project, silence, Cancel, or objects already normalised here.
int32_t RunNormalizeDialog(ProjektInfo* pi, PlayListEntry* object, int32_t channelMode) {
    if (!pi) return 0;
    const bool wave = pi->pi_Kind == kProjektWave;
    double peak = 0, full = 65535;
    if (wave) {
        const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        // An empty range means the whole project is measured. The ends are sorted first because
        // the range may run backwards.
        peak = a == b ? ProjectRangePeak(pi, 0, pi->pi_Length, channelMode) : ProjectRangePeak(pi, a, b, channelMode);
        full = FullScaleOf(pi);
    } else {
        // The objects' peak is scaled by 65535 to match the full scale used for them, so the
        // dialog's ratios hold in both branches.
        peak = SelectedObjectsPeak(pi, 0, channelMode) * 65535.0;
    }
    // Silence cannot be raised to a target, and the gain would divide by this peak, so the dialog
    // is not opened.
    if (peak <= 0) {
        ShowZeroValuesOnly();
        return 0;
    }
    const uint32_t flags = uint32_t(Setting("Factors", "Flags4", 0));
    NormalizeChoice choice{Setting("Factors", "NormFaktor", 100.0), 0, (flags & kFlagsVirtualMode) ? 1 : 0, 0, 0};
    if (!ShowNormalizeDialog(pi, peak, full, 0, &choice)) return 0;
    SetSetting("Factors", "NormFaktor", choice.nc_Target);
    SetSetting("Factors", "Flags4",
               double(int32_t(choice.nc_Independent ? flags | kFlagsVirtualMode : flags & ~kFlagsVirtualMode)));
    if (wave || choice.nc_Destructive) return 1;
    // The virtual path for objects takes the target as a factor, so 95 % becomes 0.95, and uses
    // the channel mode the peak was measured with. The redraw follows so the view shows the
    // changed objects.
    NormalizeObjects(pi, object, channelMode, choice.nc_Target * 0.01, choice.nc_Independent);
    svc::view::RedrawProject(pi);
    return 0;
}
