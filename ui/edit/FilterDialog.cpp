// "Filter": high-pass, band-pass (centre and width) and low-pass frequencies with their bars and
// switches.
#include <algorithm>

#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace editui;
using ui::ControlKind;

namespace {

// The span of the three bars. It does not limit typed text: a higher number is kept, and only its
// bar stops at the end.
constexpr int32_t kMaxFrequency = 20000;

// Registers the layout under kFilterDialogId, so it has to run before the dialog is opened.
void RegisterFilter() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kFilterDialogId, "Filter", 250, 150);
    // The three filters share one column layout: frequency edit, vertical bar and "active" box.
    // The bandwidth edit is added separately inside the middle column and has no bar.
    auto group = [&](const char* title, int x, int edit, int bar, int on) {
        t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, title, x, 5, 72, 112, WS_GROUP));
        t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Freq. in Hz", x + 6, 16, 50, 9));
        t.items.push_back(Item(ControlKind::kEdit, edit, "", x + 6, 27, 40, 12, WS_GROUP));
        t.items.push_back(Item(ControlKind::kScrollBar, bar, "", x + 52, 16, 10, 80, SBS_VERT));
        t.items.push_back(Item(ControlKind::kCheckBox, on, "active", x + 6, 100, 50, 10, WS_GROUP));
    };
    group("Highpass", 5, kFlHighId, kFlHighBarId, kFlHighOnId);
    group("Bandpass", 85, kFlBandId, kFlBandBarId, kFlBandOnId);
    group("Lowpass", 165, kFlLowId, kFlLowBarId, kFlLowOnId);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Bandwidth", 91, 44, 40, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kFlWidthId, "", 91, 55, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 5, 128, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 65, 128, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kHelpButtonId, "Help", 125, 128, 50, 14));
    // The preview of the filters has no action yet: shown, but disabled.
    t.items.push_back(Item(ControlKind::kButton, kFlPreviewId, "Preview", 185, 128, 58, 14, WS_DISABLED));
    ui::RegisterDialogTemplate(t);
}

// Edits a copy of the parameters. Frequencies and width go into p_ as soon as they are typed or
// scrolled, but the check boxes are read only in OnOK(). The caller takes p_ after OK and drops it
// on Cancel.
class FilterDialog : public ui::Dialog {
public:
    explicit FilterDialog(const FilterParams& p) : ui::Dialog(kFilterDialogId), p_(p) {}
    FilterParams p_;

    bool OnInitDialog() override {
        for (int32_t bar : {kFlHighBarId, kFlBandBarId, kFlLowBarId})
            ui::SendMessage(GetDlgItem(bar), SBM_SETRANGE, 0, kMaxFrequency);
        ui::EnableWindow(GetDlgItem(kHelpButtonId), false);
        ui::EnableWindow(GetDlgItem(kFlPreviewId), false);
        // Writing an edit raises EN_CHANGE; the flag keeps OnCmdMsg() from reading the shown text
        // back into p_. The text drops any fraction, so a stored 1000.5 is shown as 1000 yet stays
        // 1000.5 until the user changes it.
        updating_ = true;
        SetDlgItemText(kFlHighId, Format("%ld", long(p_.fl_High)).c_str());
        SetDlgItemText(kFlBandId, Format("%ld", long(p_.fl_BandCenter)).c_str());
        SetDlgItemText(kFlLowId, Format("%ld", long(p_.fl_Low)).c_str());
        SetDlgItemText(kFlWidthId, Format("%ld", long(p_.fl_BandWidth)).c_str());
        updating_ = false;
        CheckDlgButton(kFlHighOnId, (p_.fl_Active & kPassHigh) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kFlBandOnId, (p_.fl_Active & kPassBand) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kFlLowOnId, (p_.fl_Active & kPassLow) ? BST_CHECKED : BST_UNCHECKED);
        SetBars();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_VSCROLL && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            // Inverted: the top of a bar is the highest frequency.
            const int32_t v = kMaxFrequency - int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0));
            const int32_t id = ui::GetDlgCtrlID(bar);
            // Any bar that is neither the high-pass nor the band-pass one counts as the low-pass
            // bar, here and in the next line. A fourth bar in the template would need its own case
            // in both.
            const int32_t edit = id == kFlHighBarId ? kFlHighId : id == kFlBandBarId ? kFlBandId : kFlLowId;
            double& field = id == kFlHighBarId ? p_.fl_High : id == kFlBandBarId ? p_.fl_BandCenter : p_.fl_Low;
            field = v;
            // Without the flag the new text would come back as typed input and move the bars again
            // during the scroll.
            updating_ = true;
            SetDlgItemText(edit, Format("%ld", long(v)).c_str());
            updating_ = false;
            return 0;
        }
        const LRESULT r = ui::Dialog::WindowProc(message, wParam, lParam);
        if (message == WM_PAINT) SetBars();
        return r;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Text that is no number keeps the last value but still counts as handled.
        if (code == int(EN_CHANGE) && !updating_) {
            double v = 0;
            const bool number = ParseNumber(GetDlgItemText(int32_t(id)), &v);
            switch (int32_t(id)) {
                // The comma joins both steps under the if, so the bars move only when a number was
                // read.
                case kFlHighId: if (number) p_.fl_High = v, SetBars(); return true;
                case kFlBandId: if (number) p_.fl_BandCenter = v, SetBars(); return true;
                case kFlLowId: if (number) p_.fl_Low = v, SetBars(); return true;
                // The width has no bar, so nothing needs to follow it.
                case kFlWidthId: if (number) p_.fl_BandWidth = v; return true;
                default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // Builds the mask from the boxes as they stand now; with none checked it is 0, which is
        // also the default on the first run.
        p_.fl_Active = (IsDlgButtonChecked(kFlBandOnId) == BST_CHECKED ? kPassBand : 0) |
                       (IsDlgButtonChecked(kFlHighOnId) == BST_CHECKED ? kPassHigh : 0) |
                       (IsDlgButtonChecked(kFlLowOnId) == BST_CHECKED ? kPassLow : 0);
        EndDialog(IDOK);
    }

private:
    bool updating_ = false;

    void SetBars() {
        auto bar = [&](int32_t id, double v) {
            // Mirrors the reading in WindowProc(): 1000 Hz is position 19000, and 20000 Hz or more
            // is position 0, the top.
            ui::SendMessage(GetDlgItem(id), SBM_SETPOS, WPARAM(kMaxFrequency - std::clamp(int32_t(v), 0, kMaxFrequency)), 1);
        };
        bar(kFlHighBarId, p_.fl_High), bar(kFlBandBarId, p_.fl_BandCenter), bar(kFlLowBarId, p_.fl_Low);
    }
};

}  // namespace

// Runs the dialog on the stored values. Only OK writes the settings and fills *params, which may
// be null; after Cancel both are as before.
bool RunFilterDialog(FilterParams* params) {
    RegisterFilter();
    // The initializers go by position: band centre, band width, low-pass, high-pass, then the
    // mask. Reordering the fields of FilterParams would silently swap the frequencies.
    FilterParams p{Setting("Factors", "BandPassCenter", 2000), Setting("Factors", "BandPassWidth", 1000),
                   Setting("Factors", "LowPassCenter", 4000), Setting("Factors", "HighPassCenter", 1000),
                   int32_t(Setting("Factors", "PassSelect", 0))};
    FilterDialog dlg(p);
    if (dlg.DoModal() != IDOK) return false;
    SetSetting("Factors", "BandPassCenter", dlg.p_.fl_BandCenter);
    SetSetting("Factors", "BandPassWidth", dlg.p_.fl_BandWidth);
    SetSetting("Factors", "LowPassCenter", dlg.p_.fl_Low);
    SetSetting("Factors", "HighPassCenter", dlg.p_.fl_High);
    SetSetting("Factors", "PassSelect", dlg.p_.fl_Active);
    if (params) *params = dlg.p_;
    return true;
}

void FilterRange(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektWave) return;
    // Equal ends are a cursor with nothing to filter, so the user is told before the dialog opens
    // rather than after filling it in.
    if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
        ShowNoRangeMarked();
        return;
    }
    FilterParams p{};
    if (!RunFilterDialog(&p)) return;
    FilterWaveRange(pi, p);
}
