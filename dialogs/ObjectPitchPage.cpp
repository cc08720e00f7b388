// The pitch, time-stretch and tempo group of the object editor.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/Requesters.h"
#include "controls/Subclass.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UserServices.h"
#include "core/services/SettingsService.h"
#include "controls/services/AppService.h"
#include "dialogs/ObjectEditor.h"
#include "dialogs/ObjectEditorPages.h"
#include "edit/ObjectPitch.h"
#include "engine/render/VipObjects.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Input.h"
#include "platform/ui/ToolTip.h"
#include "platform/ui/Window.h"

namespace objed {

namespace {

// Connects the pitch, speed and tempo controls of a host dialog with one object. Init binds the
// controls and must run first; Refresh then fills them from the object. OnCommand and OnKnob hand
// user input to the Enter functions, which report whether they took it and whether to beep, and
// then rewrite the dependent fields. Such rewrites run inside Guarded, whose filling_ flag makes
// both handlers ignore the messages they cause. The host hears of results through two optional
// callbacks, lengthChanged where the speed may have moved and changed for the rest.
struct ModeName { int32_t id; const char* text; int32_t tipId; const char* tip; };
// The row number is the stretch mode: RefreshMode indexes the table with it and Init fills the
// combo in the same order. Keep the rows in mode order, even though the string ids do not ascend.
constexpr ModeName kModeNames[kStretchModes] = {
    {61227, "Resample", 1176,
     "Resampling\r\nPitch and speed cannot be changed separately. This method requires substantially less time for "
     "computing.\nThe \"High Quality\" mode instead uses the same algorithm as used for destruktive resampling and hence "
     "needs much more computing power."},
    {61228, "Standard", 1172, "The standard method\r\nFor time stretching and pitch shifting "},
    {61230, "Smooth", 1177,
     "Smooth\r\nTimestretching and Pitchshifting for several voices Orchesterinstuments/Speech/Songs (smooth)"},
    {61229, "Beat Marker Slicing", 1173,
     "The slicing beat marker method (auto and patch)\r\nFor time stretching and pitch shifting while applying beat "
     "markers. The material is cut at the beat marker positions and re-formed in the new timeline. The markers can be "
     "generated in real time (auto) or selected from the WAV file if present (patch). The algorithm is suitable for "
     "rhythmic material which can be separated into individual beats or notes. A low level prior to the individual "
     "beats or notes is required."},
    {61231, "Beat Marker Stretching", 1175,
     "The stretching beat marker method (auto and patch)\r\nFor time stretching and pitch shifting while applying beat "
     "markers. The material between the beat marker positions is stretched without the beats or attacks at the marker "
     "positions being impaired. The markers can be generated in real time (auto) or selected from the WAV file if "
     "present (patch). The method is suitable for rhythmic material which cannot be separated into individual beats or "
     "notes because they overlap."},
    {61233, "Monophonic Voice", 1174,
     "Mono vocals\r\nFor time stretching and pitch shifting for solo vocals, speech or solo instruments. The material "
     "may not contain background noises. Reverb may also reduce the usefulness of applying this method. With suitable "
     "material, the audio quality is very high. Optionally the formants remain while pitch shifting."},
};

// A tool tip's line breaks as the toolkit shows them.
std::string TipText(const char* text) {
    std::string s;
    // Only a carriage return directly before a line feed is dropped, so "a\r\nb" becomes "a\nb".
    // At the last character p[1] is the terminating zero, so the look-ahead stays inside the
    // string.
    for (const char* p = text; *p; ++p)
        if (!(p[0] == '\r' && p[1] == '\n')) s += *p;
    return s;
}
// The beat count of "from Loop or Range", for the program run.
double g_Beats = 4;

std::string Printf(const char* format, double v) {
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

}  // namespace

// Host dialogs need not carry every control, so code that touches an optional one asks here first.
bool PitchPage::Has(int32_t id) const { return ui::GetDlgItem(dialog_, id) != nullptr; }

// Accepts a leading number and ignores what follows, so "12abc" gives 12. Without a leading number
// ok becomes false and the result is 0, which is why callers must test ok and not the value.
double PitchPage::Read(int32_t id, bool* ok) const {
    char buffer[64] = "";
    ui::GetWindowText(ui::GetDlgItem(dialog_, id), buffer, sizeof buffer);
    char* end = nullptr;
    const double v = std::strtod(buffer, &end);
    *ok = end != buffer;
    return *ok ? v : 0.0;
}

// Reaches only the edits that Init subclassed; for any other id the loop finds no match and
// nothing happens. Callers therefore need no Has test.
void PitchPage::SetText(int32_t id, const char* format, double v) {
    for (auto& e : edits_)
        if (e->Handle() == ui::GetDlgItem(dialog_, id)) return e->SetValue(float(v), Printf(format, v).c_str());
}

// Puts back the previous flag instead of clearing it, so a nested call does not lift the guard of
// the outer one.
void PitchPage::Guarded(const std::function<void()>& f) {
    const bool was = filling_;
    filling_ = true;
    f();
    filling_ = was;
}

void PitchPage::Beeped(bool beep) {
    if (beep) ui::MessageBeep();
}

bool PitchPage::Init(HWND dialog, ProjektInfo* pi, PlayListEntry* o, PageHost host) {
    dialog_ = dialog, pi_ = pi, o_ = o, host_ = std::move(host);
    // Messages sent while the controls are being set up must not reach the object as input.
    filling_ = true;
    // The limits of 218 and 219 describe the same span: 12 semitones up is a factor of 2, 12 down
    // a factor of 0.5.
    struct Num { int32_t id; float step, max, min; const char* format; } nums[] = {
        {218, 0.1f, 12, -12, "%0.2f"}, {219, 0.01f, 2, 0.5f, "%.5f"}, {217, 0.01f, 2, 0.5f, "%.5f"},
        {178, 1, 1000, 0, "%.3f"},     {177, 1, 1000, 0, "%.3f"},     {220, 0.1f, 12, -12, "%.3f"},
    };
    for (const Num& n : nums) {
        // Edit 217 gets the LeavingEdit wrapper because its value is applied on EN_KILLFOCUS,
        // while the other edits in this table act on EN_CHANGE.
        auto e = n.id == 217 ? std::make_unique<LeavingEdit<controls::XQEdit>>() : std::make_unique<controls::XQEdit>();
        if (!controls::SubclassDlgItem(*e, dialog, n.id)) continue;
        e->SetRange(n.step, n.max, n.min, 0);
        e->SetFormat(n.format);
        // The vector holds pointers, so a subclassed edit keeps its address when the vector grows.
        edits_.push_back(std::move(e));
    }
    if (controls::SubclassDlgItem(length_, dialog, 216)) length_.Init(pi, 0, controls::kSeLength | controls::kSeNegative, nullptr);
    SetupObjectKnob(pitchKnob_, dialog, 1121, 240, 120, 120, 0x008000);
    SetupObjectKnob(stretchKnob_, dialog, 1122, 240, 120, 120, 0x800000);
    if (Has(4073)) {
        for (const ModeName& m : kModeNames) ui::SendDlgItemMessage(dialog, 4073, CB_ADDSTRING, 0, LPARAM(LoadResString(m.id, m.text)));
    }
    filling_ = false;
    // False means that the dialog has none of the number edits.
    return !edits_.empty();
}

void PitchPage::Refresh() {
    if (!o_) return;
    Guarded([&] {
        RefreshPitchFields();
        RefreshSpeedFields();
        RefreshTempoFields();
        RefreshMode();
        RefreshKnobs();
    });
}

void PitchPage::RefreshPitchFields() {
    // Shown tied in Resample mode; stored by the entries only, so opening changes nothing.
    const double p = GetStretchMode(o_) == kStretchResample ? FactorToSemitones(ObjectSpeed(o_)) : ObjectPitchShift(o_);
    SetText(219, "%.5f", SemitonesToFactor(p));
    SetText(218, "%0.2f", p);
    // Outside the mono voice mode the field shows a neutral 1.0, whatever the object has stored.
    SetText(220, "%.3f", GetStretchMode(o_) == kStretchMonoVoice ? ObjectFormantFactor(o_) : 1.0);
}

void PitchPage::RefreshSpeedFields() {
    // The edit shows the stretch factor, the reciprocal of the speed: a speed of 0.5 reads
    // 2.00000.
    SetText(217, "%.5f", 1.0 / ObjectSpeed(o_));
    if (Has(216)) length_.SetValue(ObjectStretchLength(o_));
}

void PitchPage::RefreshTempoFields() {
    const double bpm = ObjectMaterialTempo(pi_, o_);
    SetText(177, "%.3f", bpm);
    // The target tempo is the material tempo times the speed: 120 at a speed of 1.25 shows
    // 150.000.
    SetText(178, "%.3f", bpm * ObjectSpeed(o_));
}

void PitchPage::RefreshKnobs() {
    if (Has(1121)) pitchKnob_.SetPos(int16_t(PitchKnobPosition(ObjectPitchShift(o_))));
    if (Has(1122)) stretchKnob_.SetPos(int16_t(StretchKnobPosition(ObjectSpeed(o_))));
}

void PitchPage::RefreshMode() {
    const int32_t mode = GetStretchMode(o_);
    const auto show = [&](int32_t id, bool on) {
        if (Has(id)) ui::ShowWindow(ui::GetDlgItem(dialog_, id), on ? 1 : 0);
    };
    if (Has(4073)) {
        ui::SendDlgItemMessage(dialog_, 4073, CB_SETCURSEL, WPARAM(mode), 0);
        // The program's switches can keep tool tips off.
        const bool off = (uint32_t(svc::app::GetProgramSetting("Factors", "Flags2", 0)) & 0x400) ||
                         (uint32_t(svc::app::GetProgramSetting("Factors", "Flags3", 0)) & 0x8000000);
        // The mode is used as an index without a range check, so GetStretchMode has to stay within
        // the table.
        const ModeName& m = kModeNames[mode];
        ui::SetWindowToolTip(ui::GetDlgItem(dialog_, 4073), off ? "" : TipText(LoadResString(m.tipId, m.tip)).c_str());
    }
    // Without a ple_PI the marker query is skipped. The patched box is then disabled and shown
    // off, but the stored bit is not touched, so it shows again once markers exist.
    const bool beats = o_->ple_PI && HasBeatMarkers(o_->ple_PI, 3);
    if (Has(4105)) {
        ui::EnableWindow(ui::GetDlgItem(dialog_, 4105), beats);
        ui::CheckDlgButton(dialog_, 4105, beats && (uint32_t(o_->ple_Value6) & kStretchPatched) ? BST_CHECKED : 0);
    }
    if (Has(4106)) ui::CheckDlgButton(dialog_, 4106, (o_->ple_Flags2 & kStretchHighQuality) ? BST_CHECKED : 0);
    if (Has(4109)) ui::CheckDlgButton(dialog_, 4109, (uint32_t(o_->ple_Value6) & kStretchFormant) ? BST_CHECKED : 0);
    // Each group of extra controls is visible only in the modes it belongs to; ids the dialog
    // lacks are passed over by the lambda.
    show(4106, mode == kStretchResample);
    show(4105, mode == kStretchSlicing || mode == kStretchBeatStretching);
    for (int32_t id : {4108, 4129, 4109, 220}) show(id, mode == kStretchMonoVoice);
    if (Has(220)) ui::EnableWindow(ui::GetDlgItem(dialog_, 220), mode == kStretchMonoVoice);
}

// After a change of speed: the other fields, the editor's lengths and the redraw.
void PitchPage::AfterSpeed() {
    Guarded([&] {
        RefreshPitchFields();
        RefreshSpeedFields();
        RefreshTempoFields();
        RefreshKnobs();
    });
    // Called after the guarded block, once the fields already agree with the object.
    if (host_.lengthChanged) host_.lengthChanged();
}

// Shared by leaving edit 217 and by the stretch knob. Text without a number, or a refused factor,
// leaves the object alone; an accepted one is read back through AfterSpeed, so the edit shows what
// was really stored.
void PitchPage::ApplyStretchFactor() {
    bool ok = false, beep = false;
    const double f = Read(217, &ok);
    if (!ok || !EnterStretchFactor(pi_, o_, f, &beep)) return;
    Beeped(beep);
    AfterSpeed();
}

void PitchPage::TempoFromRange() {
    const bool loop = (o_->ple_Flags & kPleLoop) != 0;
    // The subtraction is done in double, so a reversed range comes out negative and is caught by
    // the test below together with an empty one.
    const double length = loop ? double(o_->ple_LoopEnd) - o_->ple_LoopStart
                               : double(pi_->pi_RangeInfo.ri_Right) - pi_->pi_RangeInfo.ri_Left;
    if (length <= 0) {
        ShowMessage(LoadResString(21266, "No range marked!"), 0);
        return;
    }
    float beats = float(g_Beats);
    // If the request is declined, neither the tempo nor the remembered count changes.
    if (!controls::AskNumberWithText(&beats, 0, LoadResString(loop ? 1709 : 1708, loop ? "Number of beats in loop:"
                                                                                      : "Number of beats in selected range:")))
        return;
    if (beats < 1) beats = 1;
    // Only a whole count is remembered for the next request; the 0.1 lifts values just below a
    // whole number, so 3.95 is kept as 4 while 4.5 also becomes 4. The tempo below still uses the
    // count as entered.
    g_Beats = std::trunc(beats + 0.1);
    o_->ple_Tempo = float(TempoFromBeats(pi_, o_, beats));
    Guarded([&] { RefreshTempoFields(); });
    if (host_.changed) host_.changed();
}

// True means that the knob belongs to this page, even when its message is ignored during a fill or
// without an object.
bool PitchPage::OnKnob(int32_t id, int32_t position) {
    if (id != 1121 && id != 1122) return false;
    if (filling_ || !o_) return true;
    if (id == 1121) {
        bool beep = false;
        EnterPitchShift(pi_, o_, PitchKnobSemitones(position), &beep);
        // A pitch change also takes the full speed path, because pitch and speed are tied in
        // Resample mode.
        AfterSpeed();
    } else {
        // The knob writes its factor into edit 217 and then follows the same path as typed input.
        // The guard stops that write from being handled as an edit, and the factor is rounded to
        // five decimals on the way.
        Guarded([&] { SetText(217, "%.5f", StretchKnobFactor(position)); });
        ApplyStretchFactor();
    }
    return true;
}

bool PitchPage::OnCommand(int32_t id, UINT code) {
    // Ids outside this list are returned as not handled; listed ones count as handled even when
    // nothing is done with them.
    static constexpr int32_t kIds[] = {216, 217, 218, 219, 220, 177, 178, 202, 4073, 4105, 4106, 4109, 4113};
    bool mine = false;
    for (int32_t k : kIds) mine = mine || k == id;
    if (!mine) return false;
    if (filling_ || !o_) return true;
    bool ok = false, beep = false;
    // Arrives while the user types, so incomplete text such as a lone minus sign must simply be
    // ignored. Edits 216 and 217 fall through to the default here and wait for the focus to leave.
    if (code == EN_CHANGE) {
        switch (id) {
        case 218: case 219: {
            const double v = Read(id, &ok);
            // A factor of 0 has no semitone value, and it appears naturally while "0.5" is being
            // typed.
            if (!ok || (id == 219 && v == 0)) return true;
            const double semis = id == 218 ? v : FactorToSemitones(v);
            if (!EnterPitchShift(pi_, o_, semis, &beep)) return true;
            Beeped(beep);
            // A replaced entry is rewritten; the edit being typed in otherwise keeps its text.
            Guarded([&] {
                // Reads the stored shift back, so the partner field and the knob show what was
                // accepted, not what was typed.
                const double p = ObjectPitchShift(o_);
                if (id == 218) {
                    if (beep) SetText(218, "%0.2f", p);
                    SetText(219, "%.5f", SemitonesToFactor(p));
                } else {
                    if (beep) SetText(219, "%.5f", SemitonesToFactor(p));
                    SetText(218, "%0.2f", p);
                }
                RefreshKnobs();
            });
            // In Resample mode the new pitch is also a new speed, so speed, tempo and length must
            // follow; in the other modes a plain change notice is enough.
            if (GetStretchMode(o_) == kStretchResample) {
                Guarded([&] {
                    RefreshSpeedFields();
                    RefreshTempoFields();
                });
                if (host_.lengthChanged) host_.lengthChanged();
            } else if (host_.changed) {
                host_.changed();
            }
            return true;
        }
        case 178: case 177: {
            bool ok2 = false;
            const double v = Read(id, &ok);
            // Without the stretch factor edit (the MIDI page) the object's own factor counts.
            const double other = id == 177 && !Has(217) ? (ok2 = true, 1.0 / ObjectSpeed(o_)) : Read(id == 178 ? 177 : 217, &ok2);
            if (!ok || !ok2) return true;
            // A target tempo is entered together with the material tempo from 177, a material
            // tempo together with the stretch factor. Both numbers must be readable, otherwise
            // nothing is entered.
            const bool taken = id == 178 ? EnterTargetTempo(pi_, o_, v, other, &beep)
                                         : EnterMaterialTempo(pi_, o_, v, other, &beep);
            if (!taken) return true;
            Beeped(beep);
            Guarded([&] {
                // The edit being typed in is left out of these rewrites, so its text is not
                // replaced under the user.
                SetText(217, "%.5f", 1.0 / ObjectSpeed(o_));
                if (id == 177) SetText(178, "%.3f", ObjectSpeed(o_) * o_->ple_Tempo);
                if (Has(216)) length_.SetValue(ObjectStretchLength(o_));
                RefreshPitchFields();
                RefreshKnobs();
            });
            if (host_.lengthChanged) host_.lengthChanged();
            return true;
        }
        case 220: {
            const double v = Read(220, &ok);
            if (ok) SetObjectFormantFactor(o_, v);
            if (ok && host_.changed) host_.changed();
            return true;
        }
        default: return true;
        }
    }
    if (code == EN_KILLFOCUS) {
        if (id == 217) ApplyStretchFactor();
        if (id == 216) {
            const bool taken = EnterStretchLength(pi_, o_, length_.GetValue(), &beep);
            Beeped(beep);
            // A refused length is replaced by the object's current one, so the field does not keep
            // a value that was never applied.
            if (taken) AfterSpeed();
            else Guarded([&] { length_.SetValue(ObjectStretchLength(o_)); });
        }
        return true;
    }
    if (id == 4073 && code == CBN_SELCHANGE) {
        const int32_t mode = int32_t(ui::SendDlgItemMessage(dialog_, 4073, CB_GETCURSEL, 0, 0));
        ChooseStretchMode(pi_, o_, mode);
        // RefreshMode comes in addition because AfterSpeed updates the numbers and knobs but not
        // the mode-dependent visibility and tool tip.
        Guarded([&] { RefreshMode(); });
        AfterSpeed();
        return true;
    }
    if (code != BN_CLICKED) return true;
    const bool on = ui::IsDlgButtonChecked(dialog_, id) == BST_CHECKED;
    switch (id) {
    case 202:
        ResetObjectPitch(pi_, o_);
        AfterSpeed();
        return true;
    case 4106:
        o_->ple_Flags2 = on ? (o_->ple_Flags2 | kStretchHighQuality) : (o_->ple_Flags2 & ~kStretchHighQuality);
        // The box is shown only in Resample mode, so this chooses the same mode again with the
        // quality flag already in place.
        ChooseStretchMode(pi_, o_, kStretchResample);
        Guarded([&] { RefreshMode(); });
        AfterSpeed();
        return true;
    case 4105: case 4109: {
        const uint32_t bit = id == 4105 ? kStretchPatched : kStretchFormant;
        // The field is signed, so the bit work is done unsigned and cast back; the other bits stay
        // as they are.
        o_->ple_Value6 = int32_t(on ? (uint32_t(o_->ple_Value6) | bit) : (uint32_t(o_->ple_Value6) & ~bit));
        if (host_.changed) host_.changed();
        return true;
    }
    case 4113: TempoFromRange(); return true;
    default: return true;
    }
}

}  // namespace objed
