// "DSP 4": the resampling test dialog in front of ProcessProjectDsp4.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "edit/ResampleProject.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ResamDialog.h"

using namespace editui;
using ui::ControlKind;

namespace {

// The factor, the algorithm and the range length are shared with the resampling dialog
// ([Factors]); the rest is kept while the program runs. Overlap, FFT and phase are shown
// again and do nothing else.
double g_Factor = 1.0;
// g_Algorithm follows the order of the radio buttons: 0 Resampling 1, 1 Resampling 2, 2 Pitch
// Shifting, 3 Time Stretching. The same number is stored in the settings and handed to
// ProcessProjectDsp4, so the order can't change on its own.
int32_t g_Algorithm = 3, g_BlockSize = 3, g_RangeLength = 0, g_Overlap = 2;
bool g_FftOn = true;
double g_Phase = 1.0;

// Each value is taken only if it lies in its range, and converted to an integer only after that
// test; otherwise the one from this session stays. The factor's limits, 0.125 and 8, are three
// octaves down and up, the same span as the 36 halftones in Leave.
void LoadShared() {
    const double f = Setting("Factors", "ResaFaktor", g_Factor);
    if (f >= 0.125 && f <= 8.0) g_Factor = f;
    const double a = Setting("Factors", "ResaAlgorithmus", g_Algorithm);
    if (a >= 0 && a <= 3) g_Algorithm = int32_t(a);
    const double r = Setting("Factors", "ResaDelta", g_RangeLength);
    if (r >= 0 && r <= double(INT32_MAX)) g_RangeLength = int32_t(r);
}

void RegisterDsp4() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kDsp4DialogId, "DSP 4", 300, 222);
    // One line of the table: the old value as plain text, the new one as an edit. The BPM line is
    // built by hand because its old value can be typed as well.
    auto row = [&](int32_t y, const char* label, int32_t oldId, int32_t newId) {
        t.items.push_back(Item(ControlKind::kStatic, kStaticId, label, 7, y + 2, 70, 9, WS_GROUP));
        t.items.push_back(Item(ControlKind::kStatic, oldId, "", 80, y + 2, 60, 9));
        t.items.push_back(Item(ControlKind::kEdit, newId, "", 145, y, 60, 12, WS_GROUP));
    };
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Factor:", 7, 9, 70, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kD4Factor, "", 80, 7, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Halftones:", 150, 9, 45, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kD4Halftones, "", 200, 7, 30, 12, WS_GROUP));
    row(25, "Length old / new:", kD4OldLength, kD4NewLength);
    row(41, "Sample rate old / new:", kD4OldRate, kD4NewRate);
    row(57, "Duration old / new:", kD4OldDuration, kD4NewDuration);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "BPM old / new:", 7, 75, 70, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kD4OldBpm, "", 80, 73, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kD4NewBpm, "", 145, 73, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Algorithm", 7, 90, 130, 62, WS_GROUP));
    // WS_GROUP on the first radio button and on the group box after the fourth encloses exactly
    // these four, so that choosing one clears the others.
    t.items.push_back(Item(ControlKind::kRadioButton, kD4Resampling1, "Resampling 1", 13, 100, 110, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kRadioButton, kD4Resampling2, "Resampling 2", 13, 112, 110, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD4PitchShifting, "Pitch Shifting", 13, 124, 110, 10));
    t.items.push_back(Item(ControlKind::kRadioButton, kD4TimeStretching, "Time Stretching", 13, 136, 110, 10));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Algorithm-Parameter", 145, 90, 148, 124, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Internal Block Size (1-5)", 150, 100, 90, 9));
    t.items.push_back(Item(ControlKind::kEdit, kD4BlockSize, "", 150, 112, 30, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Window Overlap (1-4)", 150, 128, 90, 9));
    t.items.push_back(Item(ControlKind::kEdit, kD4Overlap, "", 150, 140, 30, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kD4FftOn, "FFTOn", 150, 156, 40, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "FFT-Blocklaenge: nur Zweierpotenzen !!", 150, 168, 140, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Phase 0.0 - 1.0", 150, 182, 90, 9));
    t.items.push_back(Item(ControlKind::kEdit, kD4Phase, "", 150, 194, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Fade Range", 7, 158, 130, 56, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Range Length:", 13, 172, 55, 9));
    t.items.push_back(Item(ControlKind::kEdit, kD4RangeLength, "", 70, 170, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kD4GetLength, "Get Length", 70, 190, 60, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 243, 7, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 243, 25, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// Everything turns on g_Factor: Leave turns whichever edit was left into a factor, and Show
// derives the other new values from it. The inputs live in the file's variables, not in the
// dialog, so RunDsp4Dialog can use them after it closes. Typed values stay there after Cancel too,
// until LoadShared finds stored ones.
class Dsp4Dialog : public ui::Dialog {
public:
    // pi is read at once and must not be null; RunDsp4Dialog checks that. The duration is in
    // milliseconds, so 441000 samples at 44100 give 10000, and it is 0 when the rate is not
    // positive.
    explicit Dsp4Dialog(ProjektInfo* pi)
        : ui::Dialog(kDsp4DialogId), pi_(pi), length_(pi->pi_Length), rate_(pi->pi_Rate),
          duration_(pi->pi_Rate > 0 ? pi->pi_Length * 1000 / pi->pi_Rate : 0) {}

    bool OnInitDialog() override {
        SetDlgItemText(kD4OldLength, std::to_string(length_).c_str());
        SetDlgItemText(kD4OldRate, std::to_string(rate_).c_str());
        SetDlgItemText(kD4OldDuration, std::to_string(duration_).c_str());
        SetDlgItemText(kD4OldBpm, Format("%3.3f", bpm_).c_str());
        // The halftones are input only: they start at 0 whatever the factor is, and Show does not
        // update them.
        SetDlgItemText(kD4Halftones, "0");
        SetDlgItemText(kD4BlockSize, std::to_string(g_BlockSize).c_str());
        SetDlgItemText(kD4Overlap, std::to_string(g_Overlap).c_str());
        CheckDlgButton(kD4FftOn, g_FftOn ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemText(kD4Phase, Format("%f", g_Phase).c_str());
        SetDlgItemText(kD4RangeLength, std::to_string(g_RangeLength).c_str());
        // The button is found by adding the number to the first id, so the four ids must be
        // consecutive. OnCmdMsg relies on the same order in reverse.
        CheckDlgButton(kD4Resampling1 + g_Algorithm, BST_CHECKED);
        Show();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        // While Show writes the edits, their notices go to the base class and are not taken for
        // input.
        if (updating_) return ui::Dialog::OnCmdMsg(id, code, extra);
        if (code == int(EN_KILLFOCUS)) {
            Leave(i);
            return true;
        }
        if (code == int(BN_CLICKED) && i >= kD4Resampling1 && i <= kD4TimeStretching) {
            // The choice is stored at once, without waiting for OK. The factor stays the same, but
            // which values it changes depends on the algorithm, so they are shown anew.
            g_Algorithm = i - kD4Resampling1;
            SetSetting("Factors", "ResaAlgorithmus", g_Algorithm);
            Show();
            return true;
        }
        if (code == int(BN_CLICKED) && i == kD4GetLength) {
            const int64_t n = GetProcessRangeLength(pi_);
            // Without a usable range the length in the edit stays as it was.
            if (n <= 0) {
                ShowNoRangeMarked();
            } else {
                g_RangeLength = int32_t(std::min<int64_t>(n, INT32_MAX));
                SetDlgItemText(kD4RangeLength, std::to_string(g_RangeLength).c_str());
            }
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // Enter does not take the focus from an edit, so the inputs are read once more. The edits
        // derived from the factor must stay out of this list: the halftones still reading "0"
        // would set the factor back to 1, and the rounded lengths and tempos would shift it.
        for (int32_t id : {kD4Factor, kD4BlockSize, kD4Overlap, kD4Phase, kD4RangeLength}) Leave(id);
        g_FftOn = IsDlgButtonChecked(kD4FftOn) == BST_CHECKED;
        SetSetting("Factors", "ResaFaktor", g_Factor);
        SetSetting("Factors", "ResaDelta", g_RangeLength);
        SetSetting("Factors", "ResaAlgorithmus", g_Algorithm);
        EndDialog(IDOK);
    }

private:
    // An edit left: the factor from what it holds.
    void Leave(int32_t id) {
        double v = 0;
        if (!ParseNumber(GetDlgItemText(id), &v)) return;
        switch (id) {
            case kD4Factor:
                // A factor of 0 is ignored, while a negative one is raised to 0.125.
                if (v == 0) return;
                g_Factor = std::clamp(v, 0.125, 8.0);
                break;
            case kD4Halftones: {
                // Stretching makes a time factor: up is shorter.
                int32_t n = int32_t(std::clamp(v, -36.0, 36.0));
                if (g_Algorithm == 1 || g_Algorithm == 3) n = -n;
                // One multiplication per halftone, by about the twelfth root of 2 or its
                // reciprocal. For +12, Resampling 1 and Pitch Shifting get about 2, and the two
                // algorithms with the sign turned get about 0.5. At 36 the rounded constant lands
                // just past the limit, which the clamp catches.
                double f = 1.0;
                for (int32_t k = 0; k < std::abs(n); ++k) f *= n > 0 ? 1.0594631 : 0.9438743076563968;
                g_Factor = std::clamp(f, 0.125, 8.0);
                break;
            }
            // New over old gives the factor: 96000 typed for an old length of 48000 is 2. An old
            // value of 0 can't be divided by, and a new one of 0 or less is ignored.
            case kD4NewLength: if (length_ > 0 && v > 0) g_Factor = std::clamp(v / double(length_), 0.125, 8.0); break;
            case kD4NewRate: if (rate_ > 0 && v > 0) g_Factor = std::clamp(v / double(rate_), 0.125, 8.0); break;
            case kD4NewDuration: if (duration_ > 0 && v > 0) g_Factor = std::clamp(v / double(duration_), 0.125, 8.0); break;
            // A new old tempo leaves the factor alone; Show then works out the new tempo from it.
            case kD4OldBpm: bpm_ = std::clamp(v, 1.0, 999.0); break;
            case kD4NewBpm:
                // Here 0 stands for the old tempo and so gives factor 1. The ratio is old over new
                // because a faster tempo means a shorter piece: 120 to 150 gives 0.8.
                if (v == 0) v = bpm_;
                g_Factor = std::clamp(bpm_ / std::clamp(v, 1.0, 999.0), 0.125, 8.0);
                break;
            case kD4BlockSize: g_BlockSize = std::clamp(int32_t(v), 1, 5); break;
            // Overlap, phase and range length have no part in the derived values, so they return
            // without Show.
            case kD4Overlap: g_Overlap = std::clamp(int32_t(v), 1, 4); return;
            case kD4Phase: g_Phase = std::clamp(v, 0.0, 1.0); return;
            case kD4RangeLength: g_RangeLength = int32_t(std::clamp(v, 0.0, double(INT32_MAX))); return;
            default: return;
        }
        Show();
    }
    // The values the factor gives for the algorithm.
    void Show() {
        updating_ = true;
        // Resampling 1 changes length and rate, pitch shifting neither, the others length and
        // duration.
        const double f = g_Factor;
        // With factor 2, length and rate 44100 and a duration of 1000 ms, Resampling 1 shows
        // 88200, 88200 and 1000, Pitch Shifting leaves all three, and the other two show 88200,
        // 44100 and 2000.
        const bool pitch = g_Algorithm == 2, rate = g_Algorithm == 0;
        const int64_t length = pitch ? length_ : int64_t(double(length_) * f);
        SetDlgItemText(kD4Factor, Format("%f", f).c_str());
        SetDlgItemText(kD4NewLength, std::to_string(length).c_str());
        SetDlgItemText(kD4NewRate, std::to_string(rate ? int64_t(f * rate_) : int64_t(rate_)).c_str());
        SetDlgItemText(kD4NewDuration,
                       std::to_string(rate || pitch ? duration_ : int64_t(f * double(duration_))).c_str());
        // The factor is kept at 0.125 or more, so this never divides by 0.
        SetDlgItemText(kD4NewBpm, Format("%3.3f", bpm_ / f).c_str());
        updating_ = false;
    }

    ProjektInfo* pi_;
    int64_t length_;
    int32_t rate_;
    int64_t duration_;
    double bpm_ = 120.0;
    bool updating_ = false;
};

} // namespace

int32_t RunDsp4Dialog(ProjektInfo* pi) {
    // Only a wave project with at least one track gets the dialog; anything else returns 0, the
    // same as Cancel or failed processing.
    if (!pi || pi->pi_Kind != kProjektWave || !FirstTrack(pi)) return 0;
    RegisterDsp4();
    // Has to come before DoModal, since OnInitDialog fills the controls from these variables.
    LoadShared();
    Dsp4Dialog dlg(pi);
    if (dlg.DoModal() != IDOK) return 0;
    // The range length is not passed here; OnOK has put it into the settings as ResaDelta.
    return ProcessProjectDsp4(pi, g_Factor, "RESAMPLE", g_Algorithm, g_BlockSize, 1) ? 1 : 0;
}
