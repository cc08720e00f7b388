/*
 * Shows four percent sliders with paired edits and a tuplet edit with its spin, and writes each
 * change straight into the caller's QuantizeParams. LoadQuantizeControls carries the parameters
 * into the controls; EditChanged and Scrolled carry the user's input back, bring the partner
 * control into line and end in Notify. The dialog keeps no copy of the values, so Reset only has
 * to change the parameters and load again. The loading_ flag is shared by all these paths: it is
 * set while code writes an edit, so that the resulting EN_CHANGE is not taken for typing.
 */
#include "dialogs/QuantOptionsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ResourceStrings.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"

using ui::ControlKind;

namespace {

// Indexed by the spin position, with 0 standing for no tuplet. The searches that set spin_ need
// the values in ascending order.
constexpr uint8_t kTuplets[5] = {0, 3, 5, 7, 9};

ui::DialogItem QoItem(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return {kind, id, text, int16_t(x), int16_t(y), int16_t(cx), int16_t(cy), style};
}

void RegisterQuantTemplate() {
    if (ui::FindDialogTemplate(kQuantOptionsDialogId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kQuantOptionsDialogId, "Quantization options", 200, 112);
    t.items = {
        QoItem(ControlKind::kStatic, -1, "Strength:", 6, 8, 44, 9),
        QoItem(ControlKind::kSlider, kQoStrengthSlider, "", 52, 6, 108, 14, WS_TABSTOP),
        QoItem(ControlKind::kEdit, kQoStrengthEdit, "", 164, 6, 30, 12, WS_TABSTOP),
        QoItem(ControlKind::kStatic, -1, "Swing:", 6, 26, 44, 9),
        QoItem(ControlKind::kSlider, kQoSwingSlider, "", 52, 24, 108, 14, WS_TABSTOP),
        QoItem(ControlKind::kEdit, kQoSwingEdit, "", 164, 24, 30, 12, WS_TABSTOP),
        QoItem(ControlKind::kStatic, -1, "Window:", 6, 44, 44, 9),
        QoItem(ControlKind::kSlider, kQoWindowSlider, "", 52, 42, 108, 14, WS_TABSTOP),
        QoItem(ControlKind::kEdit, kQoWindowEdit, "", 164, 42, 30, 12, WS_TABSTOP),
        QoItem(ControlKind::kStatic, -1, "Offset:", 6, 62, 44, 9),
        QoItem(ControlKind::kSlider, kQoOffsetSlider, "", 52, 60, 108, 14, WS_TABSTOP),
        QoItem(ControlKind::kEdit, kQoOffsetEdit, "", 164, 60, 30, 12, WS_TABSTOP),
        QoItem(ControlKind::kStatic, -1, "N-Tolen:", 6, 80, 44, 9),
        QoItem(ControlKind::kEdit, kQoTupletEdit, "", 52, 78, 30, 12, WS_TABSTOP),
        // The spin: a vertical scroll bar whose up arrow takes the next tuplet.
        QoItem(ControlKind::kScrollBar, kQoTupletSpin, "", 82, 78, 10, 12, SBS_VERT),
        QoItem(ControlKind::kButton, kQoReset, "Reset", 6, 94, 50, 14, WS_TABSTOP),
    };
    ui::RegisterDialogTemplate(t);
}

// Adding 0.5 before the cut rounds to nearest for values from zero up: 0.29 gives 29. A negative
// value would come out wrong (-0.30 gives -29), which is why the signed offset goes through lround
// instead.
int32_t Percent(float v) { return int32_t(v * 100.0f + 0.5f); }

// A slider and its edit lead to the same field. Any id not named here falls to the offset, so
// callers have to filter foreign ids first.
float* ParamOf(QuantizeParams* p, int32_t id) {
    switch (id) {
    case kQoStrengthEdit: case kQoStrengthSlider: return &p->qp_Strength;
    case kQoSwingEdit: case kQoSwingSlider: return &p->qp_Swing;
    case kQoWindowEdit: case kQoWindowSlider: return &p->qp_Window;
    default: return &p->qp_Offset;
    }
}

}  // namespace

// The comma expression registers the template before the base class receives its id; the body of
// the constructor would be too late for that.
CQuantOptionsDlg::CQuantOptionsDlg(QuantizeParams* params, HWND owner)
    : ui::Dialog((RegisterQuantTemplate(), kQuantOptionsDialogId), owner),
      params_(params),
      owner_(owner),
      off_(LoadResString(62059, "off")) {}

bool CQuantOptionsDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    ui::SendDlgItemMessage(Handle(), kQoTupletSpin, SBM_SETRANGE, 0, 4);
    LoadQuantizeControls();
    return true;
}

void CQuantOptionsDlg::LoadQuantizeControls() {
    loading_ = true;
    const int32_t sliders[3] = {kQoStrengthSlider, kQoSwingSlider, kQoWindowSlider};
    for (int32_t s : sliders) {
        const int32_t v = Percent(*ParamOf(params_, s));
        ui::SendDlgItemMessage(Handle(), s, TBM_SETRANGE, 1, MAKELPARAM(0, 100));
        ui::SendDlgItemMessage(Handle(), s, TBM_SETPOS, 1, v);
        // Slider ids and edit ids run in the same order, so the distance carries over: 1002 - 1001
        // + 4074 is 4075, the swing edit.
        SetDlgItemInt(s - kQoStrengthSlider + kQoStrengthEdit, v);
    }
    const int32_t offset = int32_t(std::lround(params_->qp_Offset * 100.0f));
    ui::SendDlgItemMessage(Handle(), kQoOffsetSlider, TBM_SETRANGE, 1, MAKELPARAM(0, 200));
    // The slider runs from 0 to 200 with its middle as zero, so an offset of -25 sits at 75.
    ui::SendDlgItemMessage(Handle(), kQoOffsetSlider, TBM_SETPOS, 1, offset + 100);
    SetDlgItemInt(kQoOffsetEdit, offset);
    // Finds the first table entry not below the tuplet. A value between entries, such as 6, lands
    // on index 3 (the 7), and one above 9 leaves spin_ at 5, past the table.
    spin_ = 0;
    while (spin_ < 5 && kTuplets[spin_] < params_->qp_Tuplet) ++spin_;
    ShowTuplet(true);
    loading_ = false;
}

// Swing can be set only without a tuplet. EditChanged passes false for withText so that the text
// being typed is not rewritten under the cursor.
void CQuantOptionsDlg::ShowTuplet(bool withText) {
    ui::SendDlgItemMessage(Handle(), kQoTupletSpin, SBM_SETPOS, WPARAM(std::min(spin_, 4)), 1);
    const bool straight = params_->qp_Tuplet == 0;
    ui::EnableWindow(ui::GetDlgItem(Handle(), kQoSwingSlider), straight);
    ui::EnableWindow(ui::GetDlgItem(Handle(), kQoSwingEdit), straight);
    if (!withText) return;
    // The old state is put back rather than false, because LoadQuantizeControls calls this with
    // its own guard still on.
    const bool was = loading_;
    loading_ = true;
    if (straight) SetDlgItemText(kQoTupletEdit, off_.c_str());
    else SetDlgItemInt(kQoTupletEdit, params_->qp_Tuplet);
    loading_ = was;
}

void CQuantOptionsDlg::Notify() {
    if (owner_) ui::PostMessage(owner_, kMsgQuantChanged, 0, 0);
}

// Text without a number, the empty edit included, reads as 0. Out-of-range input is clamped for
// the parameter and the slider, but the edit keeps what was typed: 150 in the strength edit stores
// 1.0.
void CQuantOptionsDlg::EditChanged(int32_t id) {
    const std::string text = GetDlgItemText(id);
    const int32_t number = int32_t(std::strtol(text.c_str(), nullptr, 10));
    if (id == kQoTupletEdit) {
        params_->qp_Tuplet = uint8_t(number & 0xFF);
        spin_ = 0;
        while (spin_ < 5 && kTuplets[spin_] < params_->qp_Tuplet) ++spin_;
        ShowTuplet(false);
    } else if (id == kQoOffsetEdit) {
        const int32_t v = std::clamp(number, -100, 100);
        ui::SendDlgItemMessage(Handle(), kQoOffsetSlider, TBM_SETPOS, 1, v + 100);
        params_->qp_Offset = float(v) * 0.01f;
    } else {
        const int32_t v = std::clamp(number, 0, 100);
        ui::SendDlgItemMessage(Handle(), id - kQoStrengthEdit + kQoStrengthSlider, TBM_SETPOS, 1, v);
        *ParamOf(params_, id) = float(v) * 0.01f;
    }
    Notify();
}

void CQuantOptionsDlg::Scrolled(HWND control, UINT code) {
    const int32_t id = ui::GetDlgCtrlID(control);
    if (id == kQoTupletSpin) {
        int32_t delta = 0;
        if (code == SB_LINEUP) delta = 1;
        else if (code == SB_LINEDOWN) delta = -1;
        else if (code == SB_THUMBPOSITION || code == SB_THUMBTRACK)
            delta = int32_t(ui::SendMessage(control, SBM_GETPOS, 0, 0)) - spin_;
        spin_ = std::clamp(spin_ + delta, 0, 4);
        params_->qp_Tuplet = kTuplets[spin_];
        ShowTuplet(true);
        Notify();
        return;
    }
    if (id < kQoStrengthSlider || id > kQoOffsetSlider) return;
    const int32_t pos = int32_t(ui::SendMessage(control, TBM_GETPOS, 0, 0));
    loading_ = true;
    if (id == kQoOffsetSlider) {
        params_->qp_Offset = float(pos - 100) * 0.01f;
        SetDlgItemInt(kQoOffsetEdit, pos - 100);
    } else {
        *ParamOf(params_, id) = float(pos) * 0.01f;
        SetDlgItemInt(id - kQoStrengthSlider + kQoStrengthEdit, pos);
    }
    loading_ = false;
    Notify();
}

LRESULT CQuantOptionsDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        const int32_t id = int32_t(LOWORD(wParam));
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE && id >= kQoStrengthEdit && id <= kQoTupletEdit) {
            // While loading_ is set the change is swallowed; otherwise a slider move would come
            // back here through its edit.
            if (!loading_) EditChanged(id);
            return 0;
        }
        if (id == kQoReset && code == BN_CLICKED) {
            ResetQuantizeParams(params_);
            LoadQuantizeControls();
            Notify();
            return 0;
        }
    }
    if (message == WM_HSCROLL || message == WM_VSCROLL) {
        Scrolled(reinterpret_cast<HWND>(lParam), LOWORD(wParam));
        return 0;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

void CQuantOptionsDlg::OnCancel() {
    // The message is posted, not sent, so this call can finish before the owner reacts to it.
    if (owner_) ui::PostMessage(owner_, kMsgQuantClosed, 0, 0);
    ui::Dialog::OnCancel();
}
