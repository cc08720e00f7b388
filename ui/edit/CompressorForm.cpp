/*
 * Moves values both ways between the dialog's controls and whatever the subclass keeps them in. A
 * moved fader, a left edit or a chosen mode ends in Store, followed by AfterChange or Refresh,
 * while ShowEdits, ShowFaders and DisplayUpdate bring the controls back in line with Value. The
 * current mode and the host context decide ranges and enabled controls, so Clamped and
 * DisplayUpdate read both afresh on each call. InitForm has to run before a fader is positioned,
 * because it sets the fader ranges.
 */
#include "ui/edit/CompressorForm.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/edit/DialogKit.h"

using namespace editui;

namespace dynui {

const char* const kCompressorTitle = "Compressor / Expander / Noise Gate / Limiter";
const char* const kDynamicsPresetFilter = "Preset for Dynamic Section Parameters(*.dyn)|*.dyn|All Files (*.*)|*.*||";

namespace {

constexpr const char* kModeNames[6] = {"Compr. Max", "Compressor", "Expander", "Gate", "Limiter 100", "Limiter"};

// Ties an edit control to its value; LeaveEdit and LeaveValueEdits both work from this table.
struct ValueEdit {
    int32_t id;
    Dyn field;
    bool notify;  // the effect recomputes its times
};
constexpr ValueEdit kValueEdits[] = {{kCoRatioEdit, Dyn::Ratio, false},  {kCoThresholdEdit, Dyn::Threshold, false},
                                     {kCoAttackEdit, Dyn::Attack, true}, {kCoReleaseEdit, Dyn::Release, true},
                                     {kCoGainEdit, Dyn::Gain, false},    {kCoGateEdit, Dyn::Gate, false}};

}  // namespace

void CompressorForm::InitForm() {
    // The list position is what ModeChosen hands to SetModeDefaults, so the order of the names
    // matters. It is not the mode number; ShowEdits converts back through ModeListIndex.
    for (const char* name : kModeNames)
        ui::SendDlgItemMessage(Handle(), kCoMode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    auto range = [&](int32_t id, int32_t maximum) { ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, maximum)); };
    // Threshold and gain count tenths of a dB: 0..600 covers -60..0 dB and 0..400 covers -20..20
    // dB with 200 as zero. The gate counts whole dB from -100.
    range(kCoRatioFader, 90), range(kCoThresholdFader, 600), range(kCoAttackFader, 500);
    range(kCoReleaseFader, 500), range(kCoGainFader, 400), range(kCoGateFader, 100);
    range(kCoDistortionBar, 200);
}

void DynamicsDialogBase::SetHostTitle(const char* base) {
    static constexpr const char* kHosts[6] = {"", "", "Object Editor", "Mixer Track", "Mixer Master", "Mixer Surround"};
    std::string title = base;
    // Batch replaces the whole title; the other hosts append to the base text.
    if (context_ == kCoBatch) {
        title = Text(1152, "Effect Setup for Batch Processing");
    } else if (context_ >= kCoObject && context_ <= kCoSurround) {
        title += " - ";
        title += kHosts[context_];
        // The index counts from zero, so index 0 reads "Mixer Track 1"; a negative index adds no
        // number.
        if (context_ == kCoTrack && index_ >= 0) title += " " + std::to_string(index_ + 1);
    }
    SetWindowText(title.c_str());
}

bool CompressorForm::OutputGainEnabled() const {
    // These range tests rely on the numeric order of the context constants. A context that neither
    // test covers gets the gain only in mode 7.
    if ((context_ >= kCoDestructive && context_ <= kCoTrack) || context_ == 7) return true;
    if (context_ >= kCoMaster && context_ <= kCoBatch) return false;
    return Mode() == 7;
}

float CompressorForm::Clamped(Dyn field, float v) const {
    switch (field) {
    case Dyn::Threshold: return std::clamp(v, -60.0f, 0.0f);
    case Dyn::Ratio: {
        // The limiter to -2 dB keeps its fixed ratio; the sign of a ratio stays.
        if (Mode() == 5) return v;
        // The limits apply to the magnitude: in mode 1 a ratio of -15 becomes -10 and 0.4 becomes
        // 1, while mode 3 keeps -15.
        const float magnitude = std::clamp(std::fabs(v), 1.0f, Mode() == 3 ? 20.0f : 10.0f);
        return v < 0.0f ? -magnitude : magnitude;
    }
    case Dyn::Attack:
    case Dyn::Release: return std::clamp(v, 0.1f, 10000.0f);
    // The gate is held in whole dB and cut towards zero, so -45.7 gives -45.
    case Dyn::Gate: return std::clamp(std::trunc(v), -100.0f, 0.0f);
    // Where the host or mode offers no output gain, the value is forced to 0 dB whatever was
    // entered.
    case Dyn::Gain: return OutputGainEnabled() ? std::clamp(v, -20.0f, 20.0f) : 0.0f;
    case Dyn::Mode: return v;
    }
    return v;
}

void CompressorForm::SetFader(int32_t id, int32_t position) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, position); }

void CompressorForm::ShowEdits() {
    // While this is set, LeaveEdit swallows a focus loss without storing, so half-refreshed text
    // is not read back as input.
    refreshing_ = true;
    const int32_t index = ModeListIndex(Mode());
    if (index >= 0) ui::SendDlgItemMessage(Handle(), kCoMode, CB_SETCURSEL, WPARAM(index), 0);
    SetDlgItemText(kCoThresholdEdit, Format("%.1f", double(Value(Dyn::Threshold))).c_str());
    SetDlgItemText(kCoRatioEdit, Format("%.2f", double(Value(Dyn::Ratio))).c_str());
    SetDlgItemText(kCoGateEdit, Format("%.0f", double(Value(Dyn::Gate))).c_str());
    SetDlgItemText(kCoAttackEdit, Format("%.1f", double(Value(Dyn::Attack))).c_str());
    SetDlgItemText(kCoReleaseEdit, Format("%.1f", double(Value(Dyn::Release))).c_str());
    SetDlgItemText(kCoGainEdit, Format("%.1f", double(Value(Dyn::Gain))).c_str());
    refreshing_ = false;
}

// The fader under the user's hand is passed as the exception, so that rounding does not pull it
// away during the drag.
void CompressorForm::ShowFaders(int32_t except) {
    const int32_t mode = Mode();
    const float gain = Value(Dyn::Gain);
    if (except != kCoRatioFader) SetFader(kCoRatioFader, FaderOfRatio(Value(Dyn::Ratio), mode));
    if (except != kCoThresholdFader)
        SetFader(kCoThresholdFader, int32_t(std::lround(Value(Dyn::Threshold) * 10.0f + 600.0f)));
    if (except != kCoAttackFader) SetFader(kCoAttackFader, FaderOfTime(Value(Dyn::Attack)));
    if (except != kCoReleaseFader) SetFader(kCoReleaseFader, FaderOfTime(Value(Dyn::Release)));
    // With -3.7 dB the whole-dB variant gives -3 * 10 + 200 = 170, the other one 163.
    if (except != kCoGainFader)
        SetFader(kCoGainFader, WholeDbGainFader() ? int32_t(std::trunc(gain)) * 10 + 200
                                                  : int32_t(std::lround(gain * 10.0f + 200.0f)));
    if (except != kCoGateFader) SetFader(kCoGateFader, int32_t(Value(Dyn::Gate)) + 100);
}

void CompressorForm::DisplayUpdate() {
    const int32_t mode = Mode();
    // Modes 1, 2 and 7 use threshold and ratio, modes 3 and 5 the threshold alone; the remaining
    // modes disable both.
    const bool both = mode == 1 || mode == 2 || mode == 7;
    const bool threshold = both || mode == 3 || mode == 5;
    for (int32_t id : {kCoThresholdFader, kCoThresholdEdit}) ui::EnableWindow(GetDlgItem(id), threshold);
    for (int32_t id : {kCoRatioFader, kCoRatioEdit}) ui::EnableWindow(GetDlgItem(id), both);
    for (int32_t id : {kCoGainFader, kCoGainEdit}) ui::EnableWindow(GetDlgItem(id), OutputGainEnabled());
    HandOn();
    // The repaint is only requested here; Paint later reads the values as HandOn left them.
    if (graph_) graph_->InvalidateRect(nullptr);
}

void CompressorForm::ShowLevel(float levelDb) {
    if (pi_ && pi_->pi_Kind == kProjektWave) ShowLevelInMarkedRange(pi_, levelDb);
}

bool CompressorForm::OnFader(int32_t id, int32_t pos) {
    switch (id) {
    case kCoRatioFader: Store(Dyn::Ratio, Clamped(Dyn::Ratio, RatioOfFader(pos, Mode())), false); break;
    case kCoThresholdFader:
        Store(Dyn::Threshold, ThresholdOfFader(pos), false);
        ShowLevel(Value(Dyn::Threshold));
        break;
    case kCoAttackFader: Store(Dyn::Attack, TimeOfFader(pos), true); break;
    case kCoReleaseFader: Store(Dyn::Release, TimeOfFader(pos), true); break;
    case kCoGainFader: Store(Dyn::Gain, Clamped(Dyn::Gain, OutputGainOfFader(pos)), false); break;
    case kCoGateFader:
        // Fader position 60 stores -40 dB; the clamp keeps the result within -100..0.
        Store(Dyn::Gate, float(std::clamp(pos, 0, 100) - 100), false);
        ShowLevel(Value(Dyn::Gate));
        break;
    default: return false;
    }
    // The id tells the subclass which fader moved, so it can pass it on to ShowFaders as the
    // exception.
    AfterChange(id);
    return true;
}

bool CompressorForm::LeaveEdit(int32_t id) {
    for (const ValueEdit& e : kValueEdits) {
        if (e.id != id) continue;
        if (refreshing_) return true;
        double x = 0;
        // An empty or unreadable text is ignored.
        if (ParseNumber(GetDlgItemText(id).substr(0, 16), &x) && std::isfinite(x))
            Store(e.field, Clamped(e.field, float(x)), e.notify);
        // Runs after unreadable text too, with the value unchanged, so the subclass can show the
        // old number again.
        AfterChange(0);
        return true;
    }
    return false;
}

void CompressorForm::LeaveValueEdits() {
    // Takes the text of every value edit, touched or not, so each value is stored at the precision
    // shown and AfterChange runs once per edit.
    for (const ValueEdit& e : kValueEdits) LeaveEdit(e.id);
}

void CompressorForm::ModeChosen(int32_t listIndex) {
    // An empty selection arrives as -1 and changes nothing.
    if (listIndex < 0 || listIndex > 5) return;
    DynamicsParams d;
    SetModeDefaults(&d, listIndex);
    Store(Dyn::Threshold, d.threshold, false), Store(Dyn::Ratio, d.ratio, false);
    Store(Dyn::Gate, float(d.gate), false);
    // Gets the new mode as an argument because Mode() still returns the old one until the last
    // Store below.
    ModeDefaultsExtra(d.mode);
    Store(Dyn::Attack, d.attack, false), Store(Dyn::Release, d.release, false);
    Store(Dyn::Mode, float(d.mode), false);
    Refresh();
}

LRESULT CompressorForm::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (MeterTick(message, wParam)) return 0;
    // A scroll message from the window's own scroll bar carries no control handle and goes to the
    // base class.
    if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
        const HWND bar = reinterpret_cast<HWND>(lParam);
        // The position is asked from the trackbar, since the message carries it only for thumb
        // movements.
        if (OnFader(ui::GetDlgCtrlID(bar), int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0)))) return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

bool CompressorForm::OnCmdMsg(UINT id, int code, void* extra) {
    const int32_t i = int32_t(id);
    if (code == int(EN_KILLFOCUS) && LeaveEdit(i)) return true;
    if (code == int(CBN_SELCHANGE)) {
        if (i == kCoPresets) {
            // Filling the preset list must not load an entry, hence the filling_ test.
            if (!filling_ && ChooseEntry()) Refresh();
            return true;
        }
        if (i == kCoMode) {
            ModeChosen(int32_t(ui::SendDlgItemMessage(Handle(), kCoMode, CB_GETCURSEL, 0, 0)));
            return true;
        }
    }
    if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
    switch (i) {
    case kCoLinear:
        // Ratio 1 leaves levels above the threshold unchanged; mode, threshold, gate and times
        // stay as they are.
        Store(Dyn::Ratio, 1.0f, false), Store(Dyn::Gain, 0.0f, false);
        Refresh();
        return true;
    case kCoRatioLowCommand:
    case kCoRatioHighCommand:
        // Commands of a replaced template: the ratio as given, clamped at the next refresh.
        Store(Dyn::Ratio, i == kCoRatioLowCommand ? 0.3f : 3.0f, false);
        ShowEdits();
        DisplayUpdate();
        return true;
    case kCoDistReset: DistortionReset(); return true;
    case kCoBypass: BypassChanged(); return true;
    case kCoMeterReset: MetersReset(); return true;
    case kCoPlay: PlayPressed(); return true;
    case kCoLoad: LoadPreset(); return true;
    case kCoSave: SavePreset(); return true;
    case kCoDelete:
        if (DeleteSelectedPreset()) Refresh();
        return true;
    case kCoLookAhead:
        if (LookAheadClicked()) return true;
        break;
    default: break;
    }
    return ui::Dialog::OnCmdMsg(id, code, extra);
}

void CompressorForm::Paint(ui::DC* dc, const RECT& client) const {
    // A temporary record lets one painter serve every kind of value holder; the gate is clamped
    // before it is narrowed to 16 bits.
    DynamicsParams p;
    p.mode = int16_t(Mode());
    p.threshold = Value(Dyn::Threshold), p.ratio = Value(Dyn::Ratio);
    p.attack = Value(Dyn::Attack), p.release = Value(Dyn::Release);
    p.gate = int16_t(std::clamp(int32_t(Value(Dyn::Gate)), -100, 0)), p.outputGain = Value(Dyn::Gain);
    PaintDynamicsCurve(dc, client, p);
}

}  // namespace dynui
