// "Fade In/Out": start and end level (0..200 %) and curve (-100..100) with bars, preset buttons
// and the curve preview.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/ProjektInfo.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Builds the layout in dialog units and registers it under kFadeDialogId, the only link between
// template and dialog, so RunFadeDialog calls it before it constructs the dialog.
void RegisterFade() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kFadeDialogId, "Fade In/Out", 300, 196);
    // Start and end share one block: title, edit with bar beside it, and three preset buttons. The
    // blocks are placed 45 units apart, at 5 and 50.
    auto level = [&](const char* title, int y, int edit, int bar, int b100, int b50, int b0) {
        t.items.push_back(Item(ControlKind::kStatic, kStaticId, title, 7, y, 110, 9, WS_GROUP));
        t.items.push_back(Item(ControlKind::kEdit, edit, "", 7, y + 11, 30, 12, WS_GROUP));
        t.items.push_back(Item(ControlKind::kScrollBar, bar, "", 40, y + 12, 77, 10));
        t.items.push_back(Item(ControlKind::kButton, b100, "100", 7, y + 26, 34, 12));
        t.items.push_back(Item(ControlKind::kButton, b50, "50", 45, y + 26, 34, 12));
        t.items.push_back(Item(ControlKind::kButton, b0, "0", 83, y + 26, 34, 12));
    };
    level("Fade &Start in %", 5, kFdStartId, kFdStartBarId, kFdStart100Id, kFdStart50Id, kFdStart0Id);
    level("Fade &End in %", 50, kFdEndId, kFdEndBarId, kFdEnd100Id, kFdEnd50Id, kFdEnd0Id);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Fade &Curve", 7, 95, 110, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kFdCurveId, "", 7, 106, 30, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kScrollBar, kFdCurveBarId, "", 40, 107, 77, 10));
    t.items.push_back(Item(ControlKind::kButton, kFdExpId, "Exp.", 7, 121, 34, 12));
    t.items.push_back(Item(ControlKind::kButton, kFdLinearId, "Linear", 45, 121, 34, 12));
    t.items.push_back(Item(ControlKind::kButton, kFdLogId, "Log.", 83, 121, 34, 12));
    t.items.push_back(Item(ControlKind::kButton, kFdFadeInId, "Fade &In", 7, 142, 53, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kFdFadeOutId, "Fade O&ut", 64, 142, 53, 14));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "200% -", 126, 5, 28, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "100% -", 126, 70, 28, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "0% -", 126, 135, 28, 9));
    // A custom item: the dialog supplies its window in CreateCustomControl().
    t.items.push_back(Item(ControlKind::kCustom, kFdPreviewId, "", 156, 7, 137, 134));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 126, 176, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 184, 176, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kHelpButtonId, "Help", 243, 176, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// The preview frame paints the curve of its dialog's values.
class FadePreview : public ui::Window {
public:
    // Keeps only a pointer to the dialog's three values (start, end, curve), so the array must
    // outlive this window. In FadeDialog it is declared before preview_ and is therefore destroyed
    // after it.
    explicit FadePreview(const int32_t* values) : values_(values) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        // BeginPaint() also validates the update region; without it Windows would keep sending
        // WM_PAINT.
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            Draw(dc);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }
    // Called from WM_PAINT and directly by the dialog after a change, so both show the same
    // picture.
    void Draw(ui::DC* dc) {
        RECT rc = GetClientRect();
        // Leaves a rim of one pixel around the curve unpainted.
        rc.left += 1, rc.top += 1, rc.right -= 1, rc.bottom -= 1;
        DrawFadeCurve(dc, rc, values_[0], values_[1], values_[2]);
    }

private:
    const int32_t* values_;
};

// The fields start_, end_ and curve_ hold the truth and the controls only mirror it. Each change
// from a bar, a button or typed text is clamped into its field, then ShowAll() brings the other
// controls and the preview into line.
class FadeDialog : public ui::Dialog {
public:
    FadeDialog(int32_t start, int32_t end) : ui::Dialog(kFadeDialogId), start_(start), end_(end) {}
    // The curve starts at 0, a straight line, on each run; only the two levels come from the
    // settings.
    int32_t start_, end_, curve_ = 0;

    // The dialog keeps ownership in preview_ and returns a plain pointer. If the window cannot be
    // created the result is null, and the dialog works on without a preview.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kFdPreviewId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        preview_ = std::make_unique<FadePreview>(values_);
        if (!preview_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) preview_.reset();
        return preview_.get();
    }

    bool OnInitDialog() override {
        for (int32_t bar : {kFdStartBarId, kFdEndBarId, kFdCurveBarId})
            ui::SendMessage(GetDlgItem(bar), SBM_SETRANGE, 0, 200);
        ui::EnableWindow(GetDlgItem(kHelpButtonId), false);
        // The levels come from stored settings, which need not lie within the limits.
        start_ = std::clamp(start_, 0, 200), end_ = std::clamp(end_, 0, 200);
        ShowAll(0);
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // lParam is the bar's handle for a scroll bar control and null for a window's own bar. The
        // position is read back from the control, so no line or page steps are worked out here.
        if (message == WM_HSCROLL && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            const int32_t pos = int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0));
            const int32_t id = ui::GetDlgCtrlID(bar);
            if (id == kFdStartBarId) Set(start_, pos, 0, 200, kFdStartBarId);
            else if (id == kFdEndBarId) Set(end_, pos, 0, 200, kFdEndBarId);
            else if (id == kFdCurveBarId) Set(curve_, pos - 100, -100, 100, kFdCurveBarId);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(EN_CHANGE)) {
            // The comma operator runs the void call and then returns true, marking the message as
            // handled.
            if (id == UINT(kFdStartId)) return Typed(start_, kFdStartId, 0, 200), true;
            if (id == UINT(kFdEndId)) return Typed(end_, kFdEndId, 0, 200), true;
            if (id == UINT(kFdCurveId)) return Typed(curve_, kFdCurveId, -100, 100), true;
        }
        if (code == int(BN_CLICKED)) {
            switch (int32_t(id)) {
                // The last argument 0 names no control as the origin, so every edit is rewritten.
                case kFdStart100Id: return Set(start_, 100, 0, 200, 0), true;
                case kFdStart50Id: return Set(start_, 50, 0, 200, 0), true;
                case kFdStart0Id: return Set(start_, 0, 0, 200, 0), true;
                case kFdEnd100Id: return Set(end_, 100, 0, 200, 0), true;
                case kFdEnd50Id: return Set(end_, 50, 0, 200, 0), true;
                case kFdEnd0Id: return Set(end_, 0, 0, 200, 0), true;
                case kFdExpId: return Set(curve_, 100, -100, 100, 0), true;
                case kFdLinearId: return Set(curve_, 0, -100, 100, 0), true;
                case kFdLogId: return Set(curve_, -100, -100, 100, 0), true;
                // Both levels are set before the one refresh, so the preview never shows a
                // half-changed fade. The curve is kept.
                case kFdFadeInId: start_ = 0, end_ = 100, ShowAll(0); return true;
                case kFdFadeOutId: start_ = 100, end_ = 0, ShowAll(0); return true;
                default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        start_ = std::clamp(start_, 0, 200), end_ = std::clamp(end_, 0, 200), curve_ = std::clamp(curve_, -100, 100);
        EndDialog(IDOK);
    }

private:
    // True while ShowAll() writes the edits. Each write raises EN_CHANGE, which would otherwise
    // lead through Typed() back into ShowAll().
    bool updating_ = false;
    // The copy the preview paints from, refreshed in DrawPreview() just before each direct
    // drawing.
    int32_t values_[3] = {};
    std::unique_ptr<FadePreview> preview_;

    // from is the control the change came from; ShowAll() leaves only an edit with that id alone.
    void Set(int32_t& field, int32_t v, int32_t lo, int32_t hi, int32_t from) {
        field = std::clamp(v, lo, hi);
        ShowAll(from);
    }

    // Typed text: a number outside the range is clamped and written back.
    void Typed(int32_t& field, int32_t editId, int32_t lo, int32_t hi) {
        if (updating_) return;
        double v = 0;
        // Text that is no number, such as a field just emptied, keeps the last value and is not
        // overwritten while the user types.
        if (!ParseNumber(GetDlgItemText(editId), &v)) return;
        const int32_t clamped = std::clamp(int32_t(v), lo, hi);
        field = clamped;
        // 80 is accepted as typed, so its edit is left alone and the caret stays put. 250 becomes
        // 200 and 50.5 becomes 50; both differ from the text, so 0 is passed and the edit is
        // rewritten.
        ShowAll(double(clamped) == v ? editId : 0);
    }

    void ShowAll(int32_t from) {
        updating_ = true;
        auto edit = [&](int32_t id, int32_t v) {
            if (from != id) SetDlgItemText(id, Format("%d", v).c_str());
        };
        edit(kFdStartId, start_), edit(kFdEndId, end_), edit(kFdCurveId, curve_);
        // The final 1 asks the bar to redraw at once.
        ui::SendMessage(GetDlgItem(kFdStartBarId), SBM_SETPOS, WPARAM(start_), 1);
        ui::SendMessage(GetDlgItem(kFdEndBarId), SBM_SETPOS, WPARAM(end_), 1);
        ui::SendMessage(GetDlgItem(kFdCurveBarId), SBM_SETPOS, WPARAM(curve_ + 100), 1);
        updating_ = false;
        DrawPreview();
    }

    void DrawPreview() {
        values_[0] = start_, values_[1] = end_, values_[2] = curve_;
        // The values are stored even without a preview window.
        if (!preview_) return;
        if (ui::DC* dc = ui::GetDC(preview_->Handle())) {
            preview_->Draw(dc);
            ui::ReleaseDC(preview_->Handle(), dc);
        }
    }
};

}  // namespace

// Turns percent levels into fade parameters and, given a dc, draws the curve; a null dc yields the
// parameters alone. The returned curve carries the sign as adjusted here.
FadeParams DrawFadeCurve(ui::DC* dc, const RECT& box, int32_t a, int32_t b, int32_t c) {
    // Flipping the sign for a falling fade makes it the mirror image in time of the rising one:
    // with 100, a rise is steep first and flat near the high level, and a fall is flat there first
    // and steep afterwards.
    if (b < a) c = -c;
    const FadeParams fade{a * kFadeUnit, b * kFadeUnit, c};
    if (!dc) return fade;
    // W is a divisor below, so an empty box counts as one pixel wide.
    const int64_t W = std::max<int64_t>(1, box.right - box.left), H = box.bottom - box.top;
    HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
    ui::FillRect(dc, &box, black);
    ui::DeleteObject(black);
    const int64_t full = 200 * kFadeUnit;
    auto y = [&](int64_t level) {
        // 200 % is the top of the box. At a height of 100, 50 % lies 25 pixels above the bottom; 0
        // % would fall just outside and is held on the last row.
        return int(std::clamp<int64_t>(box.bottom - H * level / full, box.top, box.bottom - 1));
    };
    int64_t L = fade.fp_Start;
    const int64_t linear = (int64_t(b) - a) * kFadeUnit / W;
    // The slope starts at d and changes by dd per pixel so that its mean stays linear and the
    // curve still arrives at the end level. From 0 to 100 % over 100 pixels linear is one
    // kFadeUnit: curve 100 starts at two units per pixel and falls to 0, curve -100 starts at 0
    // and rises to two.
    int64_t d = linear * (c + 100) / 100;
    const int64_t dd = 2 * (linear - d) / W;
    std::vector<POINT> points;
    points.reserve(size_t(W) + 1);
    // The exact start level, in the same column as the first step of the loop, hence W + 1 points.
    points.push_back({box.left, y(L)});
    for (int64_t x = 0; x < W; ++x) {
        L += d;
        d += dd;
        points.push_back({int(box.left + x), y(L)});
    }
    HPEN green = ui::CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HPEN old = ui::SelectObject(dc, green);
    ui::SetBkMode(dc, TRANSPARENT);
    ui::Polyline(dc, points.data(), int(points.size()));
    ui::SelectObject(dc, old);
    ui::DeleteObject(green);
    return fade;
}

// On Cancel neither the settings nor the outputs are touched. On OK both levels are remembered for
// the next run, while the curve is only handed back. Each output pointer may be null.
bool RunFadeDialog(int32_t* startPercent, int32_t* endPercent, int32_t* curve) {
    RegisterFade();
    FadeDialog dlg(int32_t(Setting("Factors", "FadeStartFaktor", 100)), int32_t(Setting("Factors", "FadeEndFaktor", 100)));
    if (dlg.DoModal() != IDOK) return false;
    SetSetting("Factors", "FadeStartFaktor", dlg.start_);
    SetSetting("Factors", "FadeEndFaktor", dlg.end_);
    if (startPercent) *startPercent = dlg.start_;
    if (endPercent) *endPercent = dlg.end_;
    if (curve) *curve = dlg.curve_;
    return true;
}

// Does nothing for a null project or one that is not a wave project, and nothing after Cancel.
void FadeRange(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != kProjektWave) return;
    int32_t a = 100, b = 100, c = 0;
    if (!RunFadeDialog(&a, &b, &c)) return;
    FadeWaveRange(pi, MakeFadeParams(a, b, c));
}
