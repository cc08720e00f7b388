/*
 * Edits the FFT fields of a VisuSettings record in a modal dialog whose template is built in code.
 * The dialog holds two copies: work_ takes the edits and backup_ keeps the starting values.
 * OnInitDialog fills the controls from work_, and ReadControls brings them back before a test or
 * OK. A test pushes work_ to the top window, which Cancel then has to undo. RunFftOptionsDialog
 * writes to the caller's record after OK and at no other time.
 */
#include "analysis/FftOptionsDialog.h"

#include <cstdio>
#include <cstdlib>

#include "analysis/AnalyzerWindows.h"
#include "core/ProgramState.h"
#include "platform/ui/Resources.h"

namespace {

// The position in this table is also the row in the size combo, so ReadControls can turn the
// selection straight back into a size. The loops and range checks below count on seven entries.
const int32_t kSizes[] = {256, 512, 1024, 2048, 4096, 8192, 16384};
const char* const kWindowNames[] = {"Rectangle", "Triangular", "Blackman", "von Hann", "Hamming"};

// Registers once: a second dialog finds the template already there and leaves it as it is.
void RegisterTemplate() {
    if (ui::FindDialogTemplate(kFftOptionsDialog)) return;
    using ui::ControlKind;
    ui::DialogTemplate t = ui::NewDialogTemplate(kFftOptionsDialog, "Visualisation - FFT parameters", 180, 84);
    auto add = [&](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style) {
        t.items.push_back({kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style});
    };
    add(ControlKind::kStatic, -1, "FFT size", 6, 8, 60, 9, 0);
    add(ControlKind::kComboDropList, kFftSizeCombo, "", 70, 6, 60, 80, WS_TABSTOP);
    add(ControlKind::kStatic, -1, "Overlap", 6, 26, 60, 9, 0);
    add(ControlKind::kEdit, kFftOverlapEdit, "", 70, 24, 40, 12, WS_TABSTOP);
    add(ControlKind::kScrollBar, kFftOverlapSpin, "", 111, 24, 8, 12, SBS_VERT);
    add(ControlKind::kStatic, -1, "Window", 6, 44, 60, 9, 0);
    add(ControlKind::kComboDropList, kFftWindowCombo, "", 70, 42, 60, 80, WS_TABSTOP);
    add(ControlKind::kButton, kFftTestButton, "Test", 6, 64, 40, 14, WS_TABSTOP);
    add(ControlKind::kDefButton, IDOK, "OK", 90, 64, 40, 14, WS_TABSTOP);
    add(ControlKind::kButton, IDCANCEL, "Cancel", 134, 64, 40, 14, WS_TABSTOP);
    ui::RegisterDialogTemplate(t);
}

// The top window takes the record and draws anew.
void ApplyToTop(const VisuSettings& v) {
    VisuDisplay* top = TopVisuWindow();
    if (!top) return;
    top->Settings().OsciFftSize = v.OsciFftSize;
    top->Settings().OsciFftOverlap = v.OsciFftOverlap;
    top->Settings().OsciFftSmoothingId = v.OsciFftSmoothingId;
    top->CreateEngine();
    top->Invalidate(true);
}

}  // namespace

CVisuDlgFftParams::CVisuDlgFftParams(const VisuSettings& record, HWND parent)
    : ui::Dialog(kFftOptionsDialog, parent), work_(record), backup_(record) {
    RegisterTemplate();
}

bool CVisuDlgFftParams::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    // Test hears nothing while nothing plays.
    ui::EnableWindow(GetDlgItem(kFftTestButton), PlaybackRunning != 0);
    if (work_.OsciFftSize <= 0) work_.OsciFftSize = 2048;
    // Row 3 is 2048. A stored size that is not in the table, say 3000, is therefore shown as 2048,
    // and OK stores 2048.
    int32_t chosen = 3;
    for (int32_t i = 0; i < 7; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", kSizes[i]);
        ui::SendDlgItemMessage(Handle(), kFftSizeCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (kSizes[i] == work_.OsciFftSize) chosen = i;
    }
    ui::SendDlgItemMessage(Handle(), kFftSizeCombo, CB_SETCURSEL, WPARAM(chosen), 0);
    // Window ids start at -1, so the combo row is id + 1 and the text resource is 2301 + id: id -1
    // takes string 2300 and row 0. A string that can't be loaded falls back to kWindowNames.
    for (int32_t id = -1; id <= 3; ++id) {
        const char* name = ui::LoadString(UINT(2301 + id));
        ui::SendDlgItemMessage(Handle(), kFftWindowCombo, CB_ADDSTRING, 0,
                               reinterpret_cast<LPARAM>(name ? name : kWindowNames[id + 1]));
    }
    const int32_t w = work_.OsciFftSmoothingId >= -1 && work_.OsciFftSmoothingId <= 3 ? work_.OsciFftSmoothingId : -1;
    ui::SendDlgItemMessage(Handle(), kFftWindowCombo, CB_SETCURSEL, WPARAM(w + 1), 0);
    ShowOverlap();
    return true;
}

void CVisuDlgFftParams::ShowOverlap() {
    char text[16];
    std::snprintf(text, sizeof text, "%d %%", work_.OsciFftOverlap);
    SetDlgItemText(kFftOverlapEdit, text);
}

// The inverse of OnInitDialog. With no selection the size becomes 2048 and the window -1. The
// overlap field reads "25 %", where atoi stops at the blank and gives 25.
void CVisuDlgFftParams::ReadControls() {
    const LRESULT size = ui::SendDlgItemMessage(Handle(), kFftSizeCombo, CB_GETCURSEL, 0, 0);
    work_.OsciFftSize = size >= 0 && size < 7 ? kSizes[size] : 2048;
    work_.OsciFftOverlap = std::atoi(GetDlgItemText(kFftOverlapEdit).c_str());
    const LRESULT w = ui::SendDlgItemMessage(Handle(), kFftWindowCombo, CB_GETCURSEL, 0, 0);
    work_.OsciFftSmoothingId = w >= 0 && w < 5 ? int32_t(w) - 1 : -1;
}

LRESULT CVisuDlgFftParams::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_VSCROLL && lParam && ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kFftOverlapSpin) {
        const UINT code = UINT(wParam & 0xFFFF);
        if (code == SB_LINEUP || code == SB_LINEDOWN) {
            // The step starts from the text in the field and not from work_, so a number typed by
            // hand counts. The value wraps round: up from 50 gives 51 and then 0, down from 0
            // gives -1 and then 50.
            int32_t v = std::atoi(GetDlgItemText(kFftOverlapEdit).c_str()) + (code == SB_LINEUP ? 1 : -1);
            if (v > 50) v = 0;
            if (v < 0) v = 50;
            work_.OsciFftOverlap = v;
            ShowOverlap();
        }
        return 0;
    }
    if (message == WM_COMMAND && (wParam & 0xFFFF) == UINT(kFftTestButton) && ((wParam >> 16) & 0xFFFF) == BN_CLICKED) {
        ReadControls();
        ApplyToTop(work_);
        applied_ = true;
        return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

void CVisuDlgFftParams::OnOK() {
    ReadControls();
    EndDialog(IDOK);
}

void CVisuDlgFftParams::OnCancel() {
    // Without a test the top window was never touched, so there is nothing to restore.
    if (applied_) {
        work_ = backup_;
        ApplyToTop(backup_);
    }
    EndDialog(IDCANCEL);
}

bool RunFftOptionsDialog(VisuSettings* record) {
    if (!record) return false;
    CVisuDlgFftParams dlg(*record, nullptr);
    if (dlg.DoModal() != IDOK) return false;
    *record = dlg.Record();
    return true;
}
