/*
 * Runs the modal settings dialog of the master section's dehisser and FFT filter, in a stereo form
 * and a 5.1 LFE form, and keeps the playing stage in step with the stored settings.
 * RunSpectralSettingsDialog takes a snapshot, and the dialog then edits its own copy of ten
 * setting words and a gain curve. Each change is written to the project's records through
 * StageOwner and published to the stage, so OK has nothing left to store and Cancel writes the
 * snapshot back. The curve always contains the output level as a factor, with that factor kept in
 * the last-gain word; code that changes one has to change the other. SyncMasterSpectralStage does
 * the same hand-over without a dialog, from the project being played.
 */
#include "ui/spectral/MasterSpectralDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "DSP/fftfilter/Dehisser.h"
#include "DSP/fftfilter/MasterSpectral.h"
#include "DSP/fftfilter/SpectralEdit.h"
#include "controls/ColorScheme.h"
#include "controls/Presets.h"
#include "core/services/MixerService.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/UserServices.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "engine/render/RtStage.h"
#include "engine/render/TrackRouting.h"
#include "platform/base/File.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "project/MixerChunks.h"
#include "ui/edit/DialogKit.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr int32_t kBins = kDehissCurveBins;
// Shown for either form of the dialog when the VIP buffer is below 8000 frames.
constexpr int32_t kMessageLfeBuffer = 373;
constexpr const char* kPresetExt = "dhf";
constexpr const char* kPresetFilter = "(*.dhf)|*.dhf|(*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;
// The graph's level axis for the curve: +20 dB at the top, -40 dB at the bottom.
constexpr double kTopDb = 20.0, kBottomDb = -40.0;

void Add(ui::DialogTemplate& t, ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy,
         uint32_t style = 0) {
    t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
}

// Both templates give their common controls the same ids, so one dialog class serves both. The
// level fader, cutoff, damping, Calculate and the preset list exist in the LFE template alone.
void RegisterTemplates() {
    ui::DialogTemplate m = ui::NewDialogTemplate(kMasterSpectralDialogId, "Dehisser/ FFT-Filter Mixmaster", 330, 200);
    Add(m, ControlKind::kCustom, kMsdGraphId, "", 5, 5, 320, 110);
    Add(m, ControlKind::kStatic, kStatic, "Ab- sorp- tion", 5, 122, 30, 18);
    Add(m, ControlKind::kEdit, kMsdAbsorptionEditId, "", 36, 122, 28, 12);
    Add(m, ControlKind::kStatic, kStatic, "Reduc- tion", 70, 122, 30, 18);
    Add(m, ControlKind::kEdit, kMsdReductionEditId, "", 100, 122, 28, 12);
    Add(m, ControlKind::kStatic, kStatic, "Vol.", 134, 122, 20, 9);
    Add(m, ControlKind::kEdit, kMsdLevelEditId, "", 156, 122, 28, 12);
    Add(m, ControlKind::kCheckBox, kMsdBypassDehissId, "Byp. &Deh.", 190, 120, 60, 10);
    Add(m, ControlKind::kCheckBox, kMsdBypassFilterId, "Byp. &Filter", 190, 131, 60, 10);
    Add(m, ControlKind::kCheckBox, kMsdInverseId, "&Inverse Deh.", 255, 120, 70, 10, WS_DISABLED);
    Add(m, ControlKind::kCheckBox, kMsdSmoothId, "Smooth Deh.", 255, 131, 70, 10);
    Add(m, ControlKind::kRadioButton, kMsdResLowId, "Low", 5, 145, 35, 10, WS_GROUP | WS_DISABLED);
    Add(m, ControlKind::kRadioButton, kMsdResNormalId, "Medium", 42, 145, 40, 10, WS_DISABLED);
    Add(m, ControlKind::kRadioButton, kMsdResHighId, "High", 84, 145, 35, 10, WS_DISABLED);
    Add(m, ControlKind::kButton, kMsdResetFilterId, "Reset Filter", 125, 145, 50, 12);
    Add(m, ControlKind::kButton, kMsdSaveId, "&Save Setup...", 180, 145, 60, 12);
    Add(m, ControlKind::kButton, kMsdLoadId, "&Load Setup...", 245, 145, 60, 12);
    Add(m, ControlKind::kButton, kMsdTestId, "&Test", 5, 165, 50, 12);
    Add(m, ControlKind::kDefButton, IDOK, "&OK", 220, 180, 50, 12);
    Add(m, ControlKind::kButton, IDCANCEL, "&Cancel", 275, 180, 50, 12);
    ui::RegisterDialogTemplate(m);

    ui::DialogTemplate l =
        ui::NewDialogTemplate(kLfeSpectralDialogId, "FFT-Filter (Mastersektion LFE-Kanal 5.1 Surround)", 330, 210);
    Add(l, ControlKind::kCustom, kMsdGraphId, "", 5, 5, 320, 110);
    Add(l, ControlKind::kStatic, kStatic, "Vol.", 5, 122, 20, 9);
    Add(l, ControlKind::kSlider, kMsdLevelFaderId, "", 26, 120, 80, 12);
    Add(l, ControlKind::kEdit, kMsdLevelEditId, "", 108, 120, 28, 12);
    Add(l, ControlKind::kStatic, kStatic, "Reduc- tion", 140, 120, 30, 18);
    Add(l, ControlKind::kEdit, kMsdReductionEditId, "", 172, 120, 28, 12);
    Add(l, ControlKind::kCheckBox, kMsdBypassFilterId, "&Byp. Filter", 205, 120, 60, 10);
    Add(l, ControlKind::kStatic, kStatic, "Cutoff (Hz)", 5, 140, 40, 9);
    Add(l, ControlKind::kEdit, kMsdCutoffEditId, "", 46, 138, 30, 12);
    Add(l, ControlKind::kStatic, kStatic, "Damping (dB/Oct.)", 80, 140, 60, 9);
    Add(l, ControlKind::kEdit, kMsdDampingEditId, "", 142, 138, 30, 12);
    Add(l, ControlKind::kButton, kMsdCalculateId, "Calculate Filter Curve from  Parameters", 176, 138, 149, 12);
    Add(l, ControlKind::kButton, kMsdResetFilterId, "Reset Filter", 5, 156, 50, 12);
    Add(l, ControlKind::kComboDropList, kMsdPresetListId, "", 60, 156, 110, 80, WS_VSCROLL);
    Add(l, ControlKind::kButton, kMsdSaveId, "&Save", 175, 156, 35, 12);
    Add(l, ControlKind::kButton, kMsdLoadId, "&Load", 212, 156, 35, 12);
    Add(l, ControlKind::kButton, kMsdDeleteId, "Delete", 249, 156, 35, 12);
    Add(l, ControlKind::kButton, kMsdTestId, "Play / S&top", 5, 176, 50, 12);
    Add(l, ControlKind::kDefButton, IDOK, "&OK", 220, 190, 50, 12);
    Add(l, ControlKind::kButton, IDCANCEL, "&Cancel", 275, 190, 50, 12);
    ui::RegisterDialogTemplate(l);
}

// The setting words are integers, but the last gain is a float kept by its bits: 1.0f is stored as
// 0x3F800000. A plain cast would turn it into 1 and lose fractions, so both directions copy the
// bytes.
float WordFloat(int32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
int32_t FloatWord(float f) {
    int32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

// Where the stage's settings live: the section's words and curve; in a 5.1 project the LFE
// record holds words 5..7 (level, range, last gain) and the curve.
struct StageOwner {
    ProjektInfo* pi = nullptr;
    MasterSection* ms = nullptr;
    // Null outside 5.1 projects. Read and Write choose the place of the curve by this pointer, not
    // by which form of the dialog is open.
    MixerRecords* lfe = nullptr;

    // The caller's buffers must hold the section's whole word array and curve. The section's words
    // are copied first and words 5 to 7 are then laid over them, so in a 5.1 project the LFE
    // record wins for level, range and last gain.
    void Read(int32_t* words, float* curve) const {
        std::memcpy(words, ms->ms_SpectralSettings, sizeof ms->ms_SpectralSettings);
        if (lfe) {
            for (int32_t w = kMsSpOutputLevel; w <= kMsSpLastGain; ++w) words[w] = lfe->mr_Dehiss[w];
            std::memcpy(curve, lfe->mr_SpectralCurve, sizeof lfe->mr_SpectralCurve);
        } else {
            std::memcpy(curve, ms->ms_FftFilterCurve, sizeof ms->ms_FftFilterCurve);
        }
    }
    // Counterpart of Read with the same choice of place. In a 5.1 project words 5 to 7 go to the
    // section as well as to the LFE record, while the section's own curve is left as it was.
    void Write(const int32_t* words, const float* curve) const {
        std::memcpy(ms->ms_SpectralSettings, words, sizeof ms->ms_SpectralSettings);
        if (lfe) {
            for (int32_t w = kMsSpOutputLevel; w <= kMsSpLastGain; ++w) lfe->mr_Dehiss[w] = words[w];
            std::memcpy(lfe->mr_SpectralCurve, curve, sizeof lfe->mr_SpectralCurve);
        } else {
            std::memcpy(ms->ms_FftFilterCurve, curve, sizeof ms->ms_FftFilterCurve);
        }
    }
};

// A null project gives an owner whose ms is null, so callers test ms before they use Read or
// Write. The create flag is passed on to the record lookup: opening the dialog asks with 1, the
// sync with 0.
StageOwner OwnerOf(ProjektInfo* pi, bool create) {
    StageOwner o;
    o.pi = pi;
    o.ms = pi ? GetMasterSection(pi, 0) : nullptr;
    if (o.ms && IsSurroundProject(pi)) o.lfe = GetMixerRecords(pi, create ? 1 : 0);
    return o;
}

// Smooth alone does not give the long transform. With smooth on, a buffer of 16000 gives 8192
// points, while one of 12000 stays at 4096.
int32_t StageFftLength(const int32_t* words) {
    return words[kMsSpSmooth] == 1 && PlaySettings.StudioBuffer >= 16000 ? 8192 : 4096;
}
// The piece follows the VIP buffer up to a cap of 32000 frames.
int32_t StagePieceFrames() { return std::min(PlaySettings.StudioBuffer, 32000); }

// The settings are published before the stage is serviced, so the service call already finds the
// new values. The transform length is derived from the same words and can change with the smooth
// box.
void Publish(const StageOwner& o, const int32_t* words, const float* curve) {
    PublishMasterSpectralSettings(o.ms, words, curve);
    ServiceMasterSpectralStage(StageFftLength(words), StagePieceFrames(), words[kMsSpSmooth] == 1 ? 1 : 0);
}

// The graph 509: the curve in dB over a logarithmic bin axis, drawn with the left button.
class CurveGraph : public ui::Window {
public:
    // Points at the dialog's own curve array, so a stroke changes it in place and nothing has to
    // be copied back. The array must outlive this window.
    float* curve = nullptr;
    void (*edited)(void*) = nullptr;
    void* context = nullptr;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_PAINT: Paint(); return 0;
            case WM_LBUTTONDOWN:
                // Forgetting the last point starts a new stroke; otherwise the first click would
                // be joined by a line to the end of the previous one.
                drawing_ = true, last_ = -1;
                Draw(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
                return 0;
            case WM_MOUSEMOVE:
                // The button state is tested again because a release outside the window need not
                // reach it as WM_LBUTTONUP. The int16_t casts keep coordinates left of or above
                // the window negative, and the clamps in BinAt and DbAt then bring them to the
                // edge.
                if (drawing_ && (wParam & MK_LBUTTON)) Draw(int16_t(LOWORD(lParam)), int16_t(HIWORD(lParam)));
                return 0;
            case WM_LBUTTONUP: drawing_ = false; return 0;
            default: return ui::Window::WindowProc(message, wParam, lParam);
        }
    }

private:
    // The position across the width is the exponent: the left edge gives bin 1, the right edge
    // kBins - 1 and the middle about the square root of kBins - 1. Bin 0 has no logarithm and is
    // never returned.
    int32_t BinAt(int32_t x, int32_t w) const {
        const double f = std::clamp(double(x) / std::max(1, w - 1), 0.0, 1.0);
        return std::clamp(int32_t(std::lround(std::pow(double(kBins - 1), f))), 1, kBins - 1);
    }
    // Inverse of BinAt apart from rounding. Bin 0 is taken as bin 1, which avoids the logarithm of
    // zero.
    int32_t XOf(int32_t bin, int32_t w) const {
        return int32_t(std::lround(std::log(double(std::max(bin, 1))) / std::log(double(kBins - 1)) * (w - 1)));
    }
    // Linear from +20 dB in the top row to -40 dB in the bottom row, so 0 dB lies a third of the
    // way down: with h = 181, row 60 gives 20 - 60 / 180 * 60 = 0.
    static double DbAt(int32_t y, int32_t h) {
        return kTopDb - std::clamp(double(y) / std::max(1, h - 1), 0.0, 1.0) * (kTopDb - kBottomDb);
    }
    // Inverse of DbAt for a linear gain. The floor of 1e-6 keeps the logarithm finite for a gain
    // of zero, and values off the axis are drawn at its edge without changing the curve.
    static int32_t YOf(float gain, int32_t h) {
        const double db = std::clamp(20.0 * std::log10(std::max(1e-6, double(gain))), kBottomDb, kTopDb);
        return int32_t(std::lround((kTopDb - db) / (kTopDb - kBottomDb) * (h - 1)));
    }

    // The bins from the last point to this one take the gains on the straight line between.
    void Draw(int32_t x, int32_t y) {
        if (!curve) return;
        const RECT rc = GetClientRect();
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        const int32_t bin = BinAt(x, w);
        const double db = DbAt(y, h);
        // The first point of a stroke has no predecessor and sets its own bin alone. Later points
        // start at the previous one, so a fast mouse leaves no bins untouched in between.
        const int32_t from = last_ < 0 ? bin : last_;
        const double fromDb = last_ < 0 ? db : lastDb_;
        const int32_t lo = std::min(from, bin), hi = std::max(from, bin);
        for (int32_t b = lo; b <= hi; ++b) {
            // Works for strokes in either direction, since the signs of both differences cancel.
            // The line is straight in dB over the bin number: from bin 10 at 0 dB to bin 20 at -10
            // dB, bin 15 gets -5 dB, a gain of about 0.562. Equal ends would divide by zero, so t
            // is 1 there and the new level is taken.
            const double t = hi == lo ? 1.0 : double(b - from) / double(bin - from);
            curve[b] = float(std::pow(10.0, (fromDb + (db - fromDb) * t) / 20.0));
        }
        // Bin 0 follows bin 1: the graph has no place for it on its axis.
        if (lo == 1) curve[0] = curve[1];
        last_ = bin, lastDb_ = db;
        // Runs for each point of a stroke; through the callback the dialog stores and publishes
        // the curve while the mouse is still moving.
        if (edited) edited(context);
        ui::InvalidateRect(Handle(), nullptr, false);
    }

    void Paint() {
        ui::PAINTSTRUCT ps{};
        ui::DC* dc = ui::BeginPaint(Handle(), &ps);
        if (!dc) return;
        const RECT rc = GetClientRect();
        const int32_t w = rc.right - rc.left, h = rc.bottom - rc.top;
        HBRUSH back = ui::CreateSolidBrush(RGB(0, 0, 0));
        // The whole client area is painted here because the redraws are requested without erasing
        // the background.
        ui::FillRect(dc, &rc, back);
        ui::DeleteObject(back);
        HPEN grid = ui::CreatePen(PS_SOLID, 1, RGB(60, 60, 60));
        HPEN line = ui::CreatePen(PS_SOLID, 1, RGB(255, 200, 0));
        HPEN old = ui::SelectObject(dc, grid);
        // 0 dB and every 20 dB; the decades of the bins.
        for (double db = kTopDb; db >= kBottomDb; db -= 20.0) {
            const int32_t y = YOf(float(std::pow(10.0, db / 20.0)), h);
            ui::MoveTo(dc, 0, y), ui::LineTo(dc, w, y);
        }
        for (int32_t b = 10; b < kBins; b *= 10) ui::MoveTo(dc, XOf(b, w), 0), ui::LineTo(dc, XOf(b, w), h);
        // A polyline needs two points, hence a width of at least 2. There is one point per pixel
        // column, so where several bins fall into one column a single one of them is shown.
        if (curve && w > 1) {
            std::vector<POINT> pts(static_cast<size_t>(w));
            for (int32_t x = 0; x < w; ++x) pts[size_t(x)] = POINT{x, YOf(curve[BinAt(x, w)], h)};
            ui::SelectObject(dc, line);
            ui::Polyline(dc, pts.data(), int(pts.size()));
        }
        // The old pen goes back first, because a pen still selected into a device context must not
        // be deleted.
        ui::SelectObject(dc, old);
        ui::DeleteObject(grid);
        ui::DeleteObject(line);
        ui::EndPaint(Handle(), &ps);
    }

    bool drawing_ = false;
    int32_t last_ = -1;
    double lastDb_ = 0;
};

class MasterSpectralDialog : public ui::Dialog {
public:
    MasterSpectralDialog(const StageOwner& o, bool lfe)
        : ui::Dialog(lfe ? kLfeSpectralDialogId : kMasterSpectralDialogId), o_(o), lfe_(lfe) {}

    // Builds the graph for the template's custom item, whose rectangle is in dialog units and has
    // to be mapped to pixels. The dialog keeps ownership in graph_ and returns a plain pointer; if
    // creation fails both are null, which is why Refresh tests graph_.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kMsdGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<CurveGraph>();
        graph_->curve = curve_;
        graph_->context = this;
        graph_->edited = [](void* self) { static_cast<MasterSpectralDialog*>(self)->Changed(); };
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        return graph_.get();
    }

    bool OnInitDialog() override {
        // Has to come before the corrections below, since it fills the words they change. The
        // snapshot for Cancel was taken before the dialog opened and holds the values without
        // them.
        o_.Read(words_, curve_);
        // The section's dehisser works on 2048-point frames while the dialog is open.
        words_[kMsSpResolution] = 2048;
        if (WordFloat(words_[kMsSpLastGain]) <= 0.0f) words_[kMsSpLastGain] = FloatWord(1.0f);
        // Fader positions 0 to 40 stand for -20 to +20 dB, with 20 at 0 dB. The level itself may
        // go down to -40 through the edit field.
        ui::SendMessage(GetDlgItem(kMsdLevelFaderId), TBM_SETRANGE, 1, MAKELONG(0, 40));
        // Display only: the resolution radios are disabled in the template and no handler reads
        // them.
        CheckDlgButton(kMsdResNormalId, BST_CHECKED);
        if (lfe_) FillPresetList();
        Refresh();
        // Publishes at once, so the stage works with the corrected words before the user touches a
        // control.
        Changed();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A non-zero lParam means that the message comes from a scroll control and not from the
        // window's own bar. Position 26 becomes 26 - 20 = +6 dB.
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam &&
            ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kMsdLevelFaderId) {
            SetLevel(float(int32_t(ui::SendMessage(GetDlgItem(kMsdLevelFaderId), TBM_GETPOS, 0, 0)) - 20));
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    // Cases that end in break share the Refresh and Changed below. Those that return either leave
    // the settings alone or, like a preset load, do both steps themselves.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_SELCHANGE) && i == kMsdPresetListId) return LoadChosenPreset(), true;
        // Also reached when Refresh fills the edit fields; OnEdit drops those notifications.
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        const auto checked = [&] { return IsDlgButtonChecked(i) == BST_CHECKED ? 1 : 0; };
        switch (i) {
            case kMsdBypassDehissId: words_[kMsSpBypassDehiss] = checked(); break;
            case kMsdBypassFilterId: words_[kMsSpBypassFilter] = checked(); break;
            case kMsdSmoothId: words_[kMsSpSmooth] = checked(); break;
            case kMsdResetFilterId: ResetFilter(); break;
            case kMsdCalculateId: Calculate(); break;
            case kMsdTestId: MySpace(o_.pi, 0); return true;
            case kMsdSaveId: SavePreset(); return true;
            case kMsdLoadId: LoadPresetFile(); return true;
            case kMsdDeleteId: DeleteChosenPreset(); return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Refresh();
        Changed();
        return true;
    }

    // Nothing to store here, because Changed has already written every setting.
    void OnOK() override { EndDialog(IDOK); }
    void OnCancel() override { EndDialog(IDCANCEL); }

private:
    float Level() const { return float(words_[kMsSpOutputLevel]); }

    // The output level into the curve: it holds the gain of the last level, which it loses
    // before it takes the new one.
    void SetLevel(float db) {
        // The level is a whole number of dB because its word is an integer: 5.7 becomes 6, and 25
        // becomes 20.
        const float level = std::clamp(std::round(db), -40.0f, 20.0f);
        const float b = DehissOutputGain(level);
        float p = WordFloat(words_[kMsSpLastGain]);
        // A last gain of zero or less cannot be divided out and counts as 1, meaning that the
        // curve holds no level yet.
        if (p <= 0.0f) p = 1.0f;
        // Equal gains skip the loop and its rounding error. Otherwise a value of 0.5 stored under
        // gain 2 becomes 0.5 / 2 * 1 = 0.25 under gain 1, so the drawn shape stays and the whole
        // curve moves.
        if (b != p)
            for (float& v : curve_) v = v / p * b;
        words_[kMsSpOutputLevel] = int32_t(level);
        // Must follow the rescaling, and must be the gain just multiplied in, or the next level
        // change would divide by the wrong factor.
        words_[kMsSpLastGain] = FloatWord(b);
        Refresh();
        Changed();
    }

    // The new curve carries no level, so the level goes to 0 dB and the last gain to 1 with it.
    // The caller refreshes and publishes.
    void ResetFilter() {
        if (lfe_) SetDefaultLfeFilterCurve(curve_);
        else std::fill(std::begin(curve_), std::end(curve_), 1.0f);
        words_[kMsSpOutputLevel] = 0;
        words_[kMsSpLastGain] = FloatWord(1.0f);
    }

    // Replaces the whole curve, hand-drawn parts included, from the cutoff and damping kept in the
    // project's surround layout. A project without a valid rate is treated as 44100 Hz.
    void Calculate() {
        SurroundLayout& s = o_.pi->pi_Surround;
        const int32_t rate = o_.pi->pi_Rate > 0 ? o_.pi->pi_Rate : 44100;
        CalculateLfeFilterCurve(s.sl_LfeCutoff, s.sl_LfeDamping, rate, Level(), curve_);
        // The level is in the curve as its gain, which the next level change takes out again.
        words_[kMsSpLastGain] = FloatWord(float(std::pow(10.0, double(Level()) / 20.0)));
    }

    void OnEdit(int32_t id) {
        // Refresh sets the fields by code and that also raises EN_CHANGE. Without this test the
        // level field would call SetLevel, which calls Refresh again, without end.
        if (refreshing_) return;
        double v = 0;
        // Text that is no number, such as a field emptied while typing, leaves the stored value as
        // it is.
        if (!editui::ParseNumber(GetDlgItemText(id).substr(0, 10), &v)) return;
        switch (id) {
            // The clamp works on the stored value and leaves the field's text alone, so 150 is
            // kept as 100 while the field shows 150 until the next Refresh.
            case kMsdAbsorptionEditId: words_[kMsSpAbsorption] = std::clamp(int32_t(v), 0, 100); break;
            case kMsdReductionEditId: words_[kMsSpReduction] = std::clamp(int32_t(v), 0, 30); break;
            case kMsdLevelEditId: SetLevel(float(v)); return;
            // Typing 100 stores 20, 20 and then 100, since 1 and 10 are below the minimum. Cutoff
            // and damping do not belong to the published words; they reach the curve when
            // Calculate is pressed, so both cases return without publishing.
            case kMsdCutoffEditId: o_.pi->pi_Surround.sl_LfeCutoff = std::clamp(int32_t(v), 20, 2000); return;
            case kMsdDampingEditId: o_.pi->pi_Surround.sl_LfeDamping = std::clamp(int32_t(v), -200, -1); return;
            default: return;
        }
        Changed();
    }

    // Brings the controls in line with words_ and the surround layout. It stores and publishes
    // nothing, so callers that changed a setting also call Changed.
    void Refresh() {
        refreshing_ = true;
        auto set = [this](int32_t id, bool on) { CheckDlgButton(id, on ? BST_CHECKED : BST_UNCHECKED); };
        set(kMsdBypassDehissId, words_[kMsSpBypassDehiss] != 0), set(kMsdBypassFilterId, words_[kMsSpBypassFilter] != 0);
        set(kMsdSmoothId, words_[kMsSpSmooth] == 1);
        // Smooth needs a VIP buffer of at least 16000 and no play running.
        ui::EnableWindow(GetDlgItem(kMsdSmoothId), PlaySettings.StudioBuffer >= 16000 && !PlaybackRunning);
        SetDlgItemText(kMsdAbsorptionEditId, std::to_string(words_[kMsSpAbsorption]).c_str());
        SetDlgItemText(kMsdReductionEditId, std::to_string(words_[kMsSpReduction]).c_str());
        SetDlgItemText(kMsdLevelEditId, std::to_string(words_[kMsSpOutputLevel]).c_str());
        // The offset of 20 is the reverse of the one in WindowProc; levels below -20 dB rest at
        // the fader's lower end.
        ui::SendMessage(GetDlgItem(kMsdLevelFaderId), TBM_SETPOS, 1, LPARAM(words_[kMsSpOutputLevel] + 20));
        if (lfe_) {
            SetDlgItemText(kMsdCutoffEditId, std::to_string(o_.pi->pi_Surround.sl_LfeCutoff).c_str());
            SetDlgItemText(kMsdDampingEditId, std::to_string(o_.pi->pi_Surround.sl_LfeDamping).c_str());
        }
        refreshing_ = false;
        if (graph_) ui::InvalidateRect(graph_->Handle(), nullptr, false);
    }

    // Every change goes into the section and on to the stage: heard from the next buffer.
    void Changed() {
        // Write updates the project's records, and Publish hands the same values to the stage.
        // Both are needed, as the sync later compares the published settings with the records.
        o_.Write(words_, curve_);
        Publish(o_, words_, curve_);
    }

    // ---- presets ----

    MasterDehissPreset Current() const {
        MasterDehissPreset p;
        p.range = std::clamp(words_[kMsSpRange], 1, 3);
        p.absorption = words_[kMsSpAbsorption], p.reduction = words_[kMsSpReduction];
        p.level = Level(), p.lastGain = WordFloat(words_[kMsSpLastGain]);
        p.bypassDehiss = words_[kMsSpBypassDehiss], p.bypassFilter = words_[kMsSpBypassFilter];
        p.smooth = words_[kMsSpSmooth];
        p.hasCurve = true;
        p.curve.assign(std::begin(curve_), std::end(curve_));
        return p;
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        const MasterDehissPreset p = Current();
        // A preset is two files: the chosen path and a companion whose name has an x added, as in
        // name.dhf and name.dhfx. If the first write fails the second is not tried.
        if (!controls::WritePresetFileBytes(path, FormatMasterDehisserPreset(p)) ||
            !controls::WritePresetFileBytes(path + "x", MasterDehisserCompanion(p)))
            ShowMessage("The preset could not be written.", kMbOk);
        if (lfe_) FillPresetList();
    }

    void ReadPreset(const std::string& path) {
        std::string text, companion;
        if (!controls::ReadPresetFileBytes(path, &text)) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        // The companion may be missing; the parser then gets null in its place.
        const bool hasCompanion = controls::ReadPresetFileBytes(path + "x", &companion);
        // Parsing goes into a local preset, so a file that cannot be read leaves the current
        // settings and curve untouched.
        MasterDehissPreset p;
        if (ParseMasterDehisserPreset(text, hasCompanion ? &companion : nullptr, &p) != kSpectralPresetRead) {
            ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
            return;
        }
        words_[kMsSpRange] = p.range;
        words_[kMsSpAbsorption] = p.absorption, words_[kMsSpReduction] = p.reduction;
        words_[kMsSpOutputLevel] = int32_t(p.level);
        words_[kMsSpLastGain] = FloatWord(p.lastGain);
        // The dehisser is heard whatever the file says.
        words_[kMsSpBypassDehiss] = 0;
        words_[kMsSpBypassFilter] = p.bypassFilter, words_[kMsSpSmooth] = p.smooth;
        // A preset without a curve leaves the present one in place.
        if (p.hasCurve) std::copy(p.curve.begin(), p.curve.end(), curve_);
        Refresh();
        Changed();
    }

    void LoadPresetFile() {
        std::string path;
        if (controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) ReadPreset(path);
    }

    void FillPresetList() {
        const int32_t found = controls::FillPresetComboBox(Handle(), kMsdPresetListId, kPresetExt);
        // Selecting by message raises no CBN_SELCHANGE, so filling the list shows the first preset
        // without loading it.
        ui::SendMessage(GetDlgItem(kMsdPresetListId), CB_SETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(kMsdDeleteId), found != 0);
    }

    // Returns an empty string when nothing is selected, the entry is empty or its file no longer
    // exists; load and delete both take that as nothing to do.
    std::string ChosenPath() {
        const HWND list = GetDlgItem(kMsdPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        if (i < 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        if (!*text) return "";
        const std::string path = controls::PresetFilePath(text, 3, kPresetExt);
        // A listed name whose file went is ignored.
        return plat::FileExists(path.c_str()) ? path : "";
    }

    void LoadChosenPreset() {
        const std::string path = ChosenPath();
        if (!path.empty()) ReadPreset(path);
    }

    void DeleteChosenPreset() {
        const std::string path = ChosenPath();
        if (path.empty()) return;
        // Any answer but the first choice keeps the preset.
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const HWND list = GetDlgItem(kMsdPresetListId);
        // Read before the refill, which resets the selection to the first entry.
        const LRESULT at = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        plat::DeleteFile(path.c_str());
        plat::DeleteFile((path + "x").c_str());
        FillPresetList();
        // Selects the entry above the deleted one: index 3 gives 2, and index 0 stays 0. The
        // settings in use do not change.
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(std::max<LRESULT>(at - 1, 0)), 0);
    }

    StageOwner o_;
    bool lfe_;
    // Indexed by the kMsSp constants. StageOwner copies the section's whole word array in and out,
    // so the size has to match it, as that of curve_ has to match the stored curves.
    int32_t words_[10] = {};
    float curve_[kBins] = {};
    // Declared after curve_ and therefore destroyed before it, so the window never outlasts the
    // array it points to.
    std::unique_ptr<CurveGraph> graph_;
    bool refreshing_ = false;
};

}  // namespace

// Fills a low-pass curve that is flat up to a knee bin and then falls by damping dB per octave,
// with the level multiplied into all bins. A null curve is ignored.
void CalculateLfeFilterCurve(int32_t cutoff, int32_t damping, int32_t rate, float levelDb, float* curve) {
    if (!curve) return;
    const double k = double(std::clamp(cutoff, 20, 2000)) * 2048.0 / double(rate > 0 ? rate : 44100);
    // Cutoff 375 Hz at 48000 gives k = 16 and a knee at bin 32. With damping -12 and level 0, bins
    // 0 to 32 stay at 0 dB, bin 64 gets -12 dB (gain about 0.251) and bin 128 -24 dB. The minimum
    // of 1 matters at high rates: 20 Hz at 192000 would put the knee at about 0.43.
    const double knee = std::max(2.0 * k, 1.0), slope = double(std::clamp(damping, -200, -1));
    const double gain = std::pow(10.0, double(levelDb) / 20.0);
    for (int32_t b = 0; b < kBins; ++b) {
        // Bin 0 is always on the flat side, so the logarithm never sees zero.
        const double db = b <= knee ? 0.0 : slope * std::log2(double(b) / knee);
        curve[b] = float(std::pow(10.0, db / 20.0) * gain);
    }
}

// Returns 1 after OK and 0 after Cancel, without a master section, or when the VIP buffer is below
// 8000. The value 5 in a 5.1 project opens the LFE form, which also needs its mixer record; other
// values open the stereo form.
int32_t RunSpectralSettingsDialog(ProjektInfo* pi, int32_t value) {
    const bool lfe = value == 5 && pi && IsSurroundProject(pi);
    const StageOwner o = OwnerOf(pi, true);
    if (!o.ms || (lfe && !o.lfe)) return 0;
    if (PlaySettings.StudioBuffer < 8000) {
        ShowMessageId(kMessageLfeBuffer, kMbOk);
        return 0;
    }
    RegisterTemplates();
    // What Cancel puts back.
    int32_t words[10];
    std::vector<float> curve(kBins);
    // Taken before the flag is set and before the dialog adjusts the words, so Cancel restores
    // exactly what was stored.
    o.Read(words, curve.data());
    const uint32_t flags = o.ms->ms_Flags;
    // The stage is switched on for the time of the dialog so that changes can be heard. After OK
    // the flag stays set.
    o.ms->ms_Flags |= kMsSpectral;
    svc::mixer::MixerUpdateButtonStates(pi);
    RealtimeStage().spectralDialogOpen = 1;
    int result = 0;
    {
        // The inner block destroys the dialog and its graph before the open mark is cleared.
        MasterSpectralDialog dlg(o, lfe);
        result = dlg.DoModal();
    }
    RealtimeStage().spectralDialogOpen = 0;
    if (result != IDOK) {
        o.Write(words, curve.data());
        // Puts back this one bit and keeps the other flags as they are now, since they may have
        // changed while the dialog was open.
        o.ms->ms_Flags = (o.ms->ms_Flags & ~kMsSpectral) | (flags & kMsSpectral);
        // The stage still has the last edited values and needs the restored ones as well as the
        // records.
        Publish(o, words, curve.data());
        svc::mixer::MixerUpdateButtonStates(pi);
        return 0;
    }
    return 1;
}

// Brings the stage in line with the records of the project being played. With no play project or
// the section's flag off nothing is published, but the stage is still serviced.
void SyncMasterSpectralStage() {
    ProjektInfo* pi = GetPlayProject();
    const StageOwner o = OwnerOf(pi, false);
    if (o.ms && (o.ms->ms_Flags & kMsSpectral)) {
        int32_t words[10];
        float curve[kBins];
        o.Read(words, curve);
        // Publishing is skipped when the stage already has these values, so repeated calls cost a
        // comparison and not a new hand-over.
        if (!MasterSpectralSettingsAre(o.ms, words, curve)) PublishMasterSpectralSettings(o.ms, words, curve);
    }
    ServiceMasterSpectralStage();
}
