// "Echo / Delay / Reverb": one echo instance on mode buttons, faders and edits, the impulse
// graph, presets and the preview; on OK of the destructive host, the processing of the range.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "DSP/echo/EchoEngine.h"
#include "controls/FileDialogs.h"
#include "controls/services/DialogsUiService.h"
#include "controls/Presets.h"
#include "core/Locks.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/RtRecords.h"
#include "core/UserServices.h"
#include "edit/EchoProcess.h"
#include "edit/EffectProcess.h"
#include "engine/playback/Transport.h"
#include "platform/base/File.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/PresetFileKit.h"
#include "ui/edit/EchoDialogs.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/ProcessDialogs.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr const char* kPresetFilter = "(*.ech)|*.ech|(*.*)|*.*||";
// Both sizes are pixels, not dialog units. At 40 pixels a second the 400 wide area covers 10
// seconds, and the 100 high area leaves 50 pixels above its middle line for a full level.
constexpr int32_t kGraphWidth = 400, kGraphHeight = 100;
constexpr COLORREF kDarkGreen = RGB(0, 128, 0), kBrightGreen = RGB(0, 255, 0);
// In the order of kEcModeButtons; the index is the value kept in EchoValues::mode. Index 4 is the
// reverb, which the code below tests as the hall case, and there delayMs means the reverb time.
const char* const kModeNames[5] = {"1 Delay", "Feedback", "Multi Tap", "Track Delay", "Hall"};

// False until the first offline opening, which writes the starting values into the preview block.
// Later openings skip that and go on with what the block holds.
bool g_OfflineOpened = false;

std::string Text(int32_t id, const char* fallback) {
    const char* s = LoadResString(uint32_t(id), fallback);
    return s ? s : fallback;
}

// Both entry points call this before they construct the dialog, because the dialog finds its
// template by id.
void RegisterEcho() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kEchoDialogId, "Echo / Delay / Reverb", 470, 250);
    auto add = [&](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, 844, "&Mode", 5, 5, 70, 88, WS_GROUP);
    // Only the first button carries WS_GROUP, so the five form one group for the arrow keys until
    // the next item with that style.
    for (int32_t m = 0; m < 5; ++m)
        add(ControlKind::kRadioButton, kEcModeButtons[m], kModeNames[m], 10, 16 + 15 * m, 60, 12, m == 0 ? WS_GROUP : 0);
    // A placeholder: MakeGraph takes its top left corner, hides it and puts the graph window
    // there. Its width and height here do not size the graph.
    add(ControlKind::kStatic, kEcGraph, "", 80, 5, 200, 62);
    add(ControlKind::kGroupBox, 189, "Echo Delay / Re&v. Time", 80, 70, 200, 42, WS_GROUP);
    add(ControlKind::kSlider, kEcDelayFader, "", 84, 80, 192, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "BPM:", 84, 96, 20, 9);
    add(ControlKind::kEdit, kEcBpmEdit, "", 106, 95, 40, 12, WS_GROUP);
    add(ControlKind::kEdit, kEcDelayEdit, "", 150, 95, 50, 12, WS_GROUP);
    add(ControlKind::kEdit, kEcReverbTimeEdit, "", 204, 95, 40, 12, WS_GROUP);
    add(ControlKind::kGroupBox, 176, "Reverb Prop&erties", 80, 114, 200, 56, WS_GROUP);
    add(ControlKind::kStatic, 856, "Large", 84, 124, 24, 9);
    add(ControlKind::kSlider, kEcFeedbackFader, "", 110, 124, 120, 12, WS_GROUP);
    add(ControlKind::kStatic, 857, "Small", 232, 124, 24, 9);
    add(ControlKind::kEdit, kEcFeedbackEdit, "", 240, 136, 36, 12, WS_GROUP);
    add(ControlKind::kStatic, 858, "Decay", 84, 138, 24, 9);
    // The labels 859, 860 and 861 and the damping fader belong to the hall; Refresh hides these
    // four ids in the other modes, so a changed id must be changed there too.
    add(ControlKind::kStatic, 859, "Hallfärbung", 84, 152, 40, 9);
    add(ControlKind::kStatic, 860, "Bright", 126, 152, 22, 9);
    add(ControlKind::kSlider, kEcDampingFader, "", 150, 152, 60, 12, WS_GROUP);
    add(ControlKind::kStatic, 861, "Dark", 212, 152, 20, 9);
    add(ControlKind::kEdit, kEcDampingEdit, "", 240, 152, 36, 12, WS_GROUP);
    add(ControlKind::kGroupBox, 562, "&Mix Balance in %", 80, 172, 200, 44, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Wet", 84, 182, 20, 9);
    add(ControlKind::kSlider, kEcWetFader, "", 106, 182, 130, 12, WS_GROUP);
    add(ControlKind::kEdit, kEcWetEdit, "", 240, 182, 36, 12, WS_GROUP);
    add(ControlKind::kStatic, kStaticId, "Dry", 84, 198, 20, 9);
    add(ControlKind::kSlider, kEcDryFader, "", 106, 198, 130, 12, WS_GROUP);
    add(ControlKind::kEdit, kEcDryEdit, "", 240, 198, 36, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kEcPingPong, "&Ping Pong", 5, 98, 70, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kEcLink, "&Link", 5, 110, 70, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kEcBypass, "&Bypass", 5, 122, 70, 10, WS_GROUP);
    add(ControlKind::kGroupBox, 182, "", 355, 5, 110, 60, WS_GROUP);
    add(ControlKind::kComboDropList, kEcPresets, "", 360, 12, 100, 12, WS_GROUP);
    add(ControlKind::kButton, kEcSave, "&Save", 360, 30, 32, 13, WS_GROUP);
    add(ControlKind::kButton, kEcLoad, "&Load", 394, 30, 32, 13);
    add(ControlKind::kButton, kEcDelete, "Delete", 428, 30, 32, 13);
    add(ControlKind::kButton, kEcPlay, "&Play / Stop", 360, 70, 100, 14, WS_GROUP);
    add(ControlKind::kCheckBox, kEcCreateCopy, "Create Cop&y", 360, 90, 100, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kEcCrossfade, "Create Crossfade", 360, 102, 100, 10, WS_GROUP);
    // The options dialog lives above this layer: shown, but disabled.
    add(ControlKind::kButton, kEcExtended, "Extended options...", 360, 116, 100, 13);
    add(ControlKind::kDefButton, IDOK, "&OK", 360, 180, 100, 14, WS_GROUP);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 360, 198, 100, 14);
    add(ControlKind::kButton, kHelpButtonId, "&Help", 360, 216, 100, 14, WS_DISABLED);
    ui::RegisterDialogTemplate(t);
}

// The impulse pattern of the values: 40 pixels a second, 50 pixels full level.
void DrawEchoGraph(ui::DC* dc, int left, int top, const EchoValues& v, bool haveSettings) {
    const int right = left + kGraphWidth, bottom = top + kGraphHeight, middle = top + kGraphHeight / 2;
    const RECT area{left, top, right, bottom};
    HBRUSH black = ui::CreateSolidBrush(RGB(0, 0, 0));
    ui::FillRect(dc, &area, black);
    ui::DeleteObject(black);
    // The wet level as a fraction of full scale, which scales the height of every echo line below.
    const double wet = EchoLevelOfPercent(v.wetPct) / 32767.0;
    HPEN grid = ui::CreatePen(PS_SOLID, 1, kDarkGreen);
    HPEN bright = ui::CreatePen(PS_SOLID, 1, kBrightGreen);
    // The previous pen is kept because the pens made here must be out of the DC before they are
    // deleted.
    HPEN old = ui::SelectObject(dc, grid);
    auto line = [dc](int x0, int y0, int x1, int y1) {
        ui::MoveTo(dc, x0, y0);
        ui::LineTo(dc, x1, y1);
    };
    // The hall's envelope: below half intensity under the grid, else over it.
    const int intensity = int(v.wetPct * 0.01 * 255);
    auto envelope = [&] {
        if (v.mode != 4 || v.wetPct <= 0) return;
        HPEN fill = ui::CreatePen(PS_SOLID, 1, RGB(0, intensity, 0));
        ui::SelectObject(dc, fill);
        // The curve 2 / (1 + k * s) - 1 falls from 1 to 0 where k * s is 1, which is the reverb
        // time on the 40 pixel scale. For 2000 ms s is 0.0125 and the zero lies at k = 80, or 2
        // seconds; the columns end at k = 77, where the height drops below one pixel. The lower
        // bound of 1 ms keeps the division defined.
        const double s = 10000.0 / std::max(1.0f, v.delayMs) / 400.0;
        for (int k = 1; left + k < right; ++k) {
            const int h = int(50.0 * (2.0 / (1.0 + k * s) - 1.0));
            if (h <= 0) break;
            line(left + k, middle, left + k, middle - h);
            // A dim envelope is hard to see on black, so its upper edge gets a dot in the grid's
            // colour.
            if (intensity < 128) ui::SetPixel(dc, left + k, middle - h, kDarkGreen);
        }
        // The grid pen goes back in before the fill pen is deleted, and the grid lines that may
        // follow need it.
        ui::SelectObject(dc, grid);
        ui::DeleteObject(fill);
    };
    if (intensity < 128) envelope();
    ui::SetTextColor(dc, kDarkGreen);
    ui::SetBkMode(dc, TRANSPARENT);
    // The lowest line is at bottom - 1 because the bottom row is already outside the filled area.
    for (int y : {top, middle, bottom - 1}) line(left, y, right, y);
    // The tenth mark falls on the right edge: it gets no line, and its label is pulled in to start
    // at 378 pixels instead of 390.
    for (int i = 1; i <= 10; ++i) {
        const int x = left + 40 * i;
        if (x < right) line(x, top, x, bottom);
        ui::TextOut(dc, std::min(x, right - 12) - 10, top + 1, Format("%2d", i).c_str(), -1);
    }
    ui::TextOut(dc, left + 2, top + 1, "Delay [s]", -1);
    ui::TextOut(dc, left + 2, middle + 1, "0 dB", -1);
    if (intensity >= 128) envelope();
    ui::SelectObject(dc, bright);
    const int wetLevel = EchoLevelOfPercent(v.wetPct);
    // With the link on, the dry level is what the wet level leaves of full scale, and dryPct is
    // not consulted.
    const int dryLevel = (v.options & kEchoLinkMix) ? 32767 - wetLevel : EchoLevelOfPercent(v.dryPct);
    if (v.mode != 4) {
        // The dry signal stands at time 0, up to 50 pixels high. Mode 3 shows no dry line.
        if (v.mode != 3 && (!haveSettings || dryLevel != 0)) line(left, middle, left, middle - 50 * dryLevel / 32767);
        // The distance of the echoes in pixels: 250 ms gives 10. At least 1, or the loop below
        // would not advance for delays under 25 ms.
        const int step = std::max(1, int(v.delayMs * 40 * 0.001));
        // A fifth of the echo distance, the spacing of the taps in mode 2: 2 pixels for 250 ms.
        const int s2 = int(v.delayMs * 40 * 0.0002);
        // The first echo already carries the feedback once. With 50 % and full wet level the
        // heights are 25, 12.5, 6.25, 3.125 and 1.56; the next, 0.78, is under a pixel and ends
        // the loop. At 100 % nothing shrinks and the right edge ends it.
        double h = v.feedbackPct * 50.0 / 100.0;
        for (int x = left + step; x < right && h * wet >= 1.0; x += step) {
            const double hw = h * wet;
            line(x, middle, x, middle - int(hw));
            if (v.mode == 2) {
                static constexpr double kTaps[5] = {0.9, 0.6, 0.4, 0.8, 0.2};
                // The taps run backwards from the echo: for a distance of 10 they stand at x, x -
                // 2, x - 4, x - 6 and x - 8, each a fixed share of the echo's height.
                for (int i = 0; i < 5; ++i) line(x - i * s2, middle, x - i * s2, middle - int(kTaps[i] * hw));
            }
            // Modes 0 and 3 have a single echo, so nothing is repeated.
            if (v.mode == 0 || v.mode == 3) break;
            // The cap keeps the height bounded if the feedback is above 100 %.
            h = std::min(100.0, h * v.feedbackPct / 100.0);
        }
    }
    // Takes the bright pen out of the DC, so that both pens can be deleted.
    ui::SelectObject(dc, old);
    ui::DeleteObject(grid);
    ui::DeleteObject(bright);
}

// Paints from the dialog's own values through pointers and copies nothing: after a change an
// InvalidateRect is enough, and the values must outlive the window.
class EchoGraph : public ui::Window {
public:
    EchoGraph(const EchoValues* v, const bool* haveSettings) : v_(v), haveSettings_(haveSettings) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            DrawEchoGraph(dc, 0, 0, *v_, *haveSettings_);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }

private:
    const EchoValues* v_;
    const bool* haveSettings_;
};

// The dialog for both hosts. v_ holds the state: a control's handler changes v_ and calls Apply,
// which clamps it, writes it to the records behind line_ and params_ and shows it in the controls
// again. The records therefore change while the dialog is open, not at OK, and a live host's
// caller has to put them back on Cancel. params_ may be null; line_ may not.
class EchoDialog : public ui::Dialog {
public:
    EchoDialog(ProjektInfo* pi, EchoLine* line, EchoParams* params, bool offline)
        : ui::Dialog(kEchoDialogId), pi_(pi), line_(line), params_(params), offline_(offline) {}

    ProjektInfo* pi_;
    EchoLine* line_;
    EchoParams* params_;
    // True for the destructive host working on the preview block, false for a live host's own
    // records. It decides the buffer format, the visible controls, what Play does and the first
    // preset entry.
    bool offline_;
    EchoValues v_;
    // Filled by the caller right after v_, before DoModal; the first preset entry brings these
    // values back.
    EchoValues atOpen_;
    std::string host_;
    // Counted from 0, or -1 for none. The title shows it from 1, so track 0 reads as "1" after the
    // host's name.
    int32_t track_ = -1;
    // The host's effect switch: -2 asks for its state, 0 turns the effect off and 1 on. The check
    // box means bypass and so shows the opposite. May be empty, which greys the box.
    std::function<int32_t(int32_t)> bypass_;
    bool createCopy_ = false, crossfade_ = false;

    // No item gets its window here; the graph is made by MakeGraph once the dialog's controls
    // exist.
    ui::Window* CreateCustomControl(const ui::DialogItem&) override { return nullptr; }

    bool OnInitDialog() override {
        if (!host_.empty()) {
            std::string title = "Echo / Delay / Reverb - " + host_;
            if (track_ >= 0) title += " " + std::to_string(track_ + 1);
            SetWindowText(title.c_str());
        } else {
            SetWindowText(("Echo / Delay / Reverb - " + Text(875, "destructive")).c_str());
        }
        // The graph has to exist before Refresh, which asks it to repaint.
        MakeGraph();
        ui::SendMessage(GetDlgItem(kEcDampingFader), TBM_SETRANGE, 1, MAKELONG(1, 100));
        ui::SendMessage(GetDlgItem(kEcWetFader), TBM_SETRANGE, 1, MAKELONG(0, 100));
        ui::SendMessage(GetDlgItem(kEcDryFader), TBM_SETRANGE, 1, MAKELONG(0, 100));
        CheckDlgButton(kEcCreateCopy, createCopy_ ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEcCrossfade, crossfade_ ? BST_CHECKED : BST_UNCHECKED);
        // For the offline host a plain project shows both boxes, a VIP project without the flag
        // shows the copy box alone, and one with the flag shows the crossfade box alone. A live
        // host shows neither.
        const bool vip = pi_ && pi_->pi_Kind == kProjektVip;
        const bool flagged = vip && (pi_->pi_Flags & 0x4000000u);
        if (!offline_ || flagged) ui::ShowWindow(GetDlgItem(kEcCreateCopy), SW_HIDE);
        if (!offline_ || (vip && !flagged)) ui::ShowWindow(GetDlgItem(kEcCrossfade), SW_HIDE);
        if (!offline_) ui::ShowWindow(GetDlgItem(kEcExtended), SW_HIDE);
        if (offline_) {
            ui::ShowWindow(GetDlgItem(kEcBypass), SW_HIDE);
        } else if (bypass_) {
            CheckDlgButton(kEcBypass, bypass_(-2) ? BST_UNCHECKED : BST_CHECKED);
        } else {
            ui::EnableWindow(GetDlgItem(kEcBypass), false);
        }
        // Filling the list selects its first entry but loads nothing, so the values set by the
        // caller stay.
        FillPresets();
        // Forced, so the reverb is built for these values even when the host's records already own
        // a buffer.
        Prepare(true);
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Faders send their window handle in lParam; a zero lParam comes from a window's own
        // scroll bar and goes to the base class. The position is asked from the fader because the
        // message carries it for thumb moves only.
        if (message == WM_HSCROLL && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            OnFader(ui::GetDlgCtrlID(bar), int32_t(ui::SendMessage(bar, TBM_GETPOS, 0, 0)));
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(EN_KILLFOCUS)) {
            // False means the control is not one of the number edits, and the notification goes on
            // to the checks below.
            if (LeaveEdit(i)) return true;
        }
        if (code == int(CBN_SELCHANGE) && i == kEcPresets) {
            if (!filling_) ChoosePreset();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        for (int32_t m = 0; m < 5; ++m)
            if (i == kEcModeButtons[m]) return SetMode(m), true;
        switch (i) {
        case kEcPingPong:
        case kEcLink: {
            const uint32_t bit = i == kEcPingPong ? kEchoPingPong : kEchoLinkMix;
            if (IsDlgButtonChecked(i) == BST_CHECKED) v_.options |= bit;
            else v_.options &= ~bit;
            // Switching the link on makes dry follow wet: wet 30 gives dry 70. Switching it off
            // leaves both as they are.
            if (i == kEcLink && (v_.options & kEchoLinkMix)) v_.dryPct = 100 - v_.wetPct;
            Apply();
            return true;
        }
        case kEcBypass:
            // Goes straight to the host's switch and leaves v_ alone, so no Apply is needed.
            if (bypass_) bypass_(IsDlgButtonChecked(kEcBypass) == BST_CHECKED ? 0 : 1);
            return true;
        case kEcPlay: Play(); return true;
        case kEcExtended: svc::dialogsui::OpenDestructEffectOptions(); return true;
        case kEcLoad: LoadPreset(); return true;
        case kEcSave: SavePreset(); return true;
        case kEcDelete: DeletePreset(); return true;
        default: break;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        for (int32_t id : {kEcBpmEdit, kEcDelayEdit, kEcFeedbackEdit, kEcDampingEdit, kEcWetEdit, kEcDryEdit})
            LeaveEdit(id);
        ClampEchoValues(&v_);
        if (offline_) {
            // The boxes are read while their windows still exist; RunEchoDialog stores both
            // settings after DoModal.
            createCopy_ = IsDlgButtonChecked(kEcCreateCopy) == BST_CHECKED;
            crossfade_ = IsDlgButtonChecked(kEcCrossfade) == BST_CHECKED;
            // The preview ends first, so the last Apply and the clearing of the line do not run
            // under it.
            StopPreviewPlay(1);
            Apply();
            ClearEchoPreviewLine();
        } else {
            Apply();
        }
        EndDialog(IDOK);
    }

    void OnCancel() override {
        // A live host's records are put back by EditHostEcho after DoModal returns, not here.
        if (offline_) StopPreviewPlay(1);
        ui::Dialog::OnCancel();
    }

private:
    std::unique_ptr<EchoGraph> graph_;
    bool haveSettings_ = true;
    // Set while Refresh writes the controls. OnFader and LeaveEdit then ignore the notifications
    // those writes cause, which would otherwise feed rounded display values back into v_.
    bool refreshing_ = false;
    // Above 0 while the code itself changes the list or its selection; ChoosePreset is not called
    // then. A counter, so that such sections may nest.
    int32_t filling_ = 0;
    // What the reverb was last built from: a repaint or another value keeps its tail.
    float builtBase_ = -1.0f, builtTime_ = -1.0f;
    int32_t builtRate_ = -1;

    // The sample format the buffers are sized for. The live value must match the one EditHostEcho
    // uses when it makes the buffers again after Cancel.
    int32_t Sizing() const { return offline_ ? kEchoSizeFloat : kEchoSizeMixFormat; }
    // Used to notice that the project's rate is no longer the one the reverb was built for; 44100
    // stands in when there is no project or no valid rate.
    int32_t Rate() const { return pi_ && pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100; }

    void MakeGraph() {
        HWND frame = GetDlgItem(kEcGraph);
        if (!frame) return;
        RECT rc{};
        ui::GetWindowRect(frame, &rc);
        POINT corner{rc.left, rc.top};
        ui::ScreenToClient(Handle(), &corner);
        // The frame stays as a hidden window, since its place is all that was needed.
        ui::ShowWindow(frame, SW_HIDE);
        graph_ = std::make_unique<EchoGraph>(&v_, &haveSettings_);
        const RECT at{corner.x, corner.y, corner.x + kGraphWidth, corner.y + kGraphHeight};
        // The offset gives the graph an id of its own, because the hidden frame keeps kEcGraph. If
        // the window cannot be made, graph_ is empty and Refresh skips the repaint.
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, at, Handle(), kEcGraph + 10000)) graph_.reset();
    }

    // The line sized again for the values, the reverb rebuilt only when one of its values changed.
    void Prepare(bool force = false) {
        // The records come first: the sizing and the reverb build below are handed the records,
        // not v_.
        EchoValuesToRecords(v_, line_, params_);
        SetupEchoDelayLine(line_, float(v_.feedbackPct) * 0.01f, Sizing());
        if (v_.mode != 4 || !params_) return;
        // The room value 0..40 counts from 10, so the reverb is compared by 10..50, the number the
        // edit shows.
        const float base = v_.room + 10.0f, time = v_.delayMs;
        // Moving the wet fader leaves base, time and rate equal and nothing is rebuilt; a new
        // reverb time or a missing buffer does rebuild.
        if (force || !params_->ep_Buffer || base != builtBase_ || time != builtTime_ || Rate() != builtRate_) {
            BuildReverb(params_, Sizing());
            builtBase_ = base, builtTime_ = time, builtRate_ = Rate();
        }
    }

    // The common end of every change to v_. Clamping comes first, so neither the records nor the
    // controls see a value out of range.
    void Apply() {
        ClampEchoValues(&v_);
        Prepare();
        Refresh();
    }

    void SetFader(int32_t id, int32_t lo, int32_t hi, int32_t pos) {
        // The range is set before the position because a trackbar holds its position inside its
        // range, and two faders change their range with the mode.
        HWND f = GetDlgItem(id);
        ui::SendMessage(f, TBM_SETRANGE, 1, MAKELONG(lo, hi));
        ui::SendMessage(f, TBM_SETPOS, 1, std::clamp(pos, lo, hi));
    }

    // Every control from the values.
    void Refresh() {
        refreshing_ = true;
        const bool hall = v_.mode == 4;
        for (int32_t m = 0; m < 5; ++m) CheckDlgButton(kEcModeButtons[m], m == v_.mode ? BST_CHECKED : BST_UNCHECKED);
        // The fader's range is 10 seconds for a reverb time and 2 seconds for an echo delay.
        SetFader(kEcDelayFader, 0, hall ? 10000 : 2000, std::max(1, int32_t(v_.delayMs)));
        SetDlgItemText(kEcBpmEdit, Format("%.2f", EchoBpmOfDelay(v_.delayMs)).c_str());
        SetDlgItemText(kEcDelayEdit, pi_ ? Format("%.2f", double(v_.delayMs)).c_str() : "");
        SetDlgItemText(kEcReverbTimeEdit, Format("%.0f", double(v_.delayMs)).c_str());
        if (hall) {
            // In the hall mode this fader and edit stand for the room instead of the feedback. The
            // fader holds the stored value and the edit shows it plus 10: 15 reads as 25, and
            // LeaveEdit takes the 10 off again.
            SetFader(kEcFeedbackFader, 0, 40, int32_t(v_.room));
            SetDlgItemText(kEcFeedbackEdit, Format("%.0f", double(v_.room + 10.0f)).c_str());
        } else {
            SetFader(kEcFeedbackFader, 0, 100, v_.feedbackPct);
            SetDlgItemText(kEcFeedbackEdit, Format("%d", v_.feedbackPct).c_str());
        }
        SetFader(kEcDampingFader, 1, 100, int32_t(v_.damping100));
        // Stored as 1..100 and shown as a fraction: 45 reads as 0.45.
        SetDlgItemText(kEcDampingEdit, Format("%.2f", double(v_.damping100) * 0.01).c_str());
        SetFader(kEcWetFader, 0, 100, v_.wetPct);
        SetDlgItemText(kEcWetEdit, Format("%d", v_.wetPct).c_str());
        SetFader(kEcDryFader, 0, 100, v_.dryPct);
        SetDlgItemText(kEcDryEdit, Format("%d", v_.dryPct).c_str());
        CheckDlgButton(kEcPingPong, (v_.options & kEchoPingPong) ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEcLink, (v_.options & kEchoLinkMix) ? BST_CHECKED : BST_UNCHECKED);
        for (int32_t id : {kEcReverbTimeEdit, kEcDampingEdit}) ui::EnableWindow(GetDlgItem(id), hall);
        for (int32_t id : {kEcDampingFader, 859, 860, 861}) ui::ShowWindow(GetDlgItem(id), hall ? SW_SHOW : SW_HIDE);
        ui::ShowWindow(GetDlgItem(kEcPingPong), hall ? SW_HIDE : SW_SHOW);
        // Cleared on the single way out; an early return added above would leave the faders and
        // edits dead.
        refreshing_ = false;
        if (graph_) graph_->InvalidateRect(nullptr);
    }

    void SetMode(int32_t m) {
        if (m == 4) {
            // Done on entering the hall only, so a second click on its button keeps the set
            // values. delayMs changes its meaning here and takes the reverb time from the record.
            if (v_.mode != 4) {
                v_.feedbackPct = 30;
                if (params_) v_.delayMs = std::clamp(params_->ep_ReverbTime, 1.0f, 10000.0f);
            }
        } else {
            // A reverb time can be up to 10000 ms, an echo delay 2000: coming from a hall of 5000
            // ms the delay becomes 2000.
            v_.delayMs = std::min(v_.delayMs, 2000.0f);
            if (m == 3) v_.feedbackPct = 100;
        }
        v_.mode = m;
        Apply();
    }

    void OnFader(int32_t id, int32_t pos) {
        if (refreshing_) return;
        switch (id) {
        // The fader starts at 0 but the shortest delay it gives is 1 ms.
        case kEcDelayFader: v_.delayMs = float(std::max(1, pos)); break;
        case kEcWetFader:
            v_.wetPct = pos;
            // With the link on the two always add up to 100, whichever of them moves.
            if (v_.options & kEchoLinkMix) v_.dryPct = 100 - pos;
            break;
        case kEcDryFader:
            v_.dryPct = pos;
            if (v_.options & kEchoLinkMix) v_.wetPct = 100 - pos;
            break;
        case kEcFeedbackFader:
            if (v_.mode == 4) v_.room = float(pos);
            else v_.feedbackPct = pos;
            break;
        case kEcDampingFader: v_.damping100 = float(pos); break;
        // An unknown fader changes nothing, so Apply is skipped.
        default: return;
        }
        Apply();
    }

    // An edit left: its number taken and clamped. false for other controls.
    bool LeaveEdit(int32_t id) {
        if (id != kEcBpmEdit && id != kEcDelayEdit && id != kEcFeedbackEdit && id != kEcDampingEdit &&
            id != kEcWetEdit && id != kEcDryEdit)
            return false;
        // Reported as handled although nothing is taken: the notification came from Refresh
        // itself.
        if (refreshing_) return true;
        double x = 0;
        // Text that is no finite number is dropped, and Refresh writes the current value back into
        // the edit.
        if (!ParseNumber(GetDlgItemText(id).substr(0, 16), &x) || !std::isfinite(x)) {
            Refresh();
            return true;
        }
        switch (id) {
        case kEcBpmEdit: v_.delayMs = EchoDelayOfBpm(x); break;
        case kEcDelayEdit:
            // Zero or a negative delay keeps the old value, and Apply shows that again.
            if (x > 0) v_.delayMs = float(x);
            break;
        case kEcFeedbackEdit:
            if (v_.mode == 4) v_.room = float(x) - 10.0f;
            else v_.feedbackPct = int32_t(std::clamp(x, -1.0, 1000.0));
            // The bounds keep the conversion to an integer defined for huge input; ClampEchoValues
            // in Apply does the real limiting.
            break;
        // Typed as a fraction: 0.45 becomes 45, and anything under 0.01 becomes 1.
        case kEcDampingEdit: v_.damping100 = float(std::clamp(x, 0.01, 1.0) * 100.0); break;
        case kEcWetEdit:
            v_.wetPct = int32_t(std::clamp(x, -1.0, 1000.0));
            // Wet is clamped here for its partner's sake: 130 typed gives dry 0, not -30.
            if (v_.options & kEchoLinkMix) v_.dryPct = 100 - std::clamp(v_.wetPct, 0, 100);
            break;
        case kEcDryEdit:
            v_.dryPct = int32_t(std::clamp(x, -1.0, 1000.0));
            if (v_.options & kEchoLinkMix) v_.wetPct = 100 - std::clamp(v_.dryPct, 0, 100);
            break;
        default: break;
        }
        Apply();
        return true;
    }

    void Play() {
        if (!pi_) return;
        if (!offline_) {
            // A live host is heard through its project's playback, so no preview is involved.
            MySpace(pi_, 0);
            return;
        }
        // One button for both: a new preview starts only when StopEffectPreview returns true,
        // otherwise the click ends here.
        if (StopEffectPreview(pi_, kEchoPreviewKind)) {
            ClearEchoPreviewLine();
            if (!StartEchoPreviewSource(pi_)) return;
            // Set before the start, so the preview has its echo records from the beginning.
            PreviewEchoHost = &EchoPreviewBlock();
            StartEffectPreview(pi_, kEchoPreviewKind, -1);
        }
    }

    // ---- presets ----

    std::string ComboText(int32_t index) {
        char text[260] = "";
        ui::SendDlgItemMessage(Handle(), kEcPresets, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(text));
        return text;
    }
    int32_t FindOrAdd(const std::string& text) {
        // Compared exactly, with case. An existing entry is reused, so loading the same preset
        // again adds no duplicate.
        const int32_t count = int32_t(ui::SendDlgItemMessage(Handle(), kEcPresets, CB_GETCOUNT, 0, 0));
        for (int32_t k = 0; k < count; ++k)
            if (ComboText(k) == text) return k;
        return int32_t(
            ui::SendDlgItemMessage(Handle(), kEcPresets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
    }
    void Select(int32_t index) {
        ++filling_;
        ui::SendDlgItemMessage(Handle(), kEcPresets, CB_SETCURSEL, WPARAM(index), 0);
        --filling_;
        // Entry 0 and the other-directory text stand for no file in the preset folder, so there is
        // nothing to delete for them.
        ui::EnableWindow(GetDlgItem(kEcDelete), index > 0 && ComboText(index) != Text(149, "Preset from another directory  (not from \"eff\" directory)"));
    }
    std::string FirstEntry() const {
        return offline_ ? Text(220, "Unsaved Parameters  (Offline Editing) ")
                        : Text(221, "Parameters from Mixer or from Object Editor ");
    }

    void FillPresets() {
        ++filling_;
        ui::SendDlgItemMessage(Handle(), kEcPresets, CB_RESETCONTENT, 0, 0);
        // This text must stay entry 0: ChoosePreset and DeletePreset know it by its index.
        const std::string first = FirstEntry();
        ui::SendDlgItemMessage(Handle(), kEcPresets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first.c_str()));
        controls::FillPresetComboBox(Handle(), kEcPresets, "ech");
        --filling_;
        Select(0);
    }

    void Loaded(const EchoValues& v) {
        v_ = v;
        Apply();
    }

    void LoadPreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "ech", false, &path)) return;
        // Read into a copy first; a file that cannot be read leaves the list and the current
        // values untouched.
        EchoValues v;
        if (!ReadEchoPreset(path.c_str(), &v)) {
            ShowMessage(("The preset file cannot be read:\n" + path).c_str(), kMbOk);
            return;
        }
        std::string name;
        // Selecting changes the list alone; the values follow with Loaded below.
        Select(FindOrAdd(PresetNameInFolder(path, &name) ? name
                                                     : Text(149, "Preset from another directory  (not from \"eff\" directory)")));
        Loaded(v);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(203, kPresetFilter, "ech", true, &path)) return;
        // The path is completed before writing, so the name looked up below is that of the file
        // really written.
        path = WithPresetExtension(path, "ech");
        if (!WriteEchoPreset(path.c_str(), v_)) {
            ShowMessage(("The preset could not be written:\n" + path).c_str(), kMbOk);
            return;
        }
        std::string name;
        const bool inside = PresetNameInFolder(path, &name);
        // The refill brings in the new file but selects entry 0, so the saved name has to be
        // selected afterwards. v_ is not touched by either step.
        FillPresets();
        Select(FindOrAdd(inside ? name : Text(149, "Preset from another directory  (not from \"eff\" directory)")));
    }

    void ChoosePreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kEcPresets, CB_GETCURSEL, 0, 0));
        if (i < 0) return;
        const std::string text = ComboText(i);
        ui::EnableWindow(GetDlgItem(kEcDelete), i > 0);
        // These entries lead to no file in the preset folder, so the values stay as they are.
        if (text == " " || text == Text(149, "Preset from another directory  (not from \"eff\" directory)")) return;
        if (i == 0) {
            // The values this host had when the dialog opened.
            Loaded(atOpen_);
            return;
        }
        const std::string path = controls::PresetFilePath(text.c_str(), 3, "ech");
        EchoValues v;
        if (!ReadEchoPreset(path.c_str(), &v)) {
            ShowMessage(("The preset file cannot be read:\n" + path).c_str(), kMbOk);
            return;
        }
        Loaded(v);
    }

    void DeletePreset() {
        const int32_t i = int32_t(ui::SendDlgItemMessage(Handle(), kEcPresets, CB_GETCURSEL, 0, 0));
        // Covers both no selection (-1) and the first entry, which has no file.
        if (i <= 0) return;
        const std::string name = ComboText(i);
        if (name == " ") return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, "ech");
        // A name that leads to no existing file ends here, before the question is asked.
        if (!plat::FileExists(path.c_str())) return;
        if (AskTwoChoicesId(21437, 1067, 21368, nullptr, 0) != 1) return;
        if (!plat::DeleteFile(path.c_str())) {
            // The entry stays while its file does.
            ShowMessage(("The preset file could not be removed:\n" + path).c_str(), kMbOk);
            return;
        }
        FillPresets();
        // The entry before the removed one: deleting 3 selects 2, limited to the last entry if the
        // refilled list is shorter. The values in v_ stay; nothing is loaded.
        Select(std::min(i - 1, int32_t(ui::SendDlgItemMessage(Handle(), kEcPresets, CB_GETCOUNT, 0, 0)) - 1));
    }
};

// ---- the effect dispatcher's entry ----

int32_t EchoRunner(EffectCall& call) { return RunEchoDialog(call.target ? call.target : call.project); }
EffectProcessor* EchoProcessorMaker(EffectCall&) { return NewEchoProcessor(); }

}  // namespace

// The destructive host: the dialog works on the shared preview block, and 1 tells the caller to
// process the range with what is left in it. 0 means cancelled or out of memory, and then
// PreviewEchoHost is null again.
int32_t RunEchoDialog(ProjektInfo* pi) {
    RegisterEcho();
    TrackRtBlock& block = EchoPreviewBlock();
    if (!g_OfflineOpened) {
        g_OfflineOpened = true;
        EchoLine& e = block.tr_Echo;
        // Levels count to 32767, so 9830 is a feedback of 30 %; mode 1 is "Feedback".
        e.el_Feedback = 9830, e.el_Mode = 1, e.el_DelayMs = 250.0f, e.el_Flags = 0;
        e.el_Wet = e.el_Dry = 32767;
        InitEchoParams(&block.tr_Reverb);
    }
    // Every opening starts with an empty line; the values stay from the last one.
    FreeEchoBuffers(&block.tr_Echo, &block.tr_Reverb);
    // The write position belonged to the buffer just freed.
    block.tr_Echo.el_Position = 0;
    PreviewEchoHost = &block;
    if (!AllocEchoPreviewScratch()) {
        ShowMessage("Not enough memory for the echo.", kMbOk);
        PreviewEchoHost = nullptr;
        return 0;
    }
    EchoDialog dlg(pi, &block.tr_Echo, &block.tr_Reverb, true);
    EchoValuesFromRecords(&block.tr_Echo, &block.tr_Reverb, &dlg.v_);
    // Taken before DoModal, because the dialog overwrites the records as soon as it opens.
    dlg.atOpen_ = dlg.v_;
    // Zero when the effect has no bit of its own; the box then starts unchecked and nothing is
    // stored for it.
    const uint32_t copyBit = CreateCopyBit(kEchoEffectNumber);
    // The setting is a double holding a signed value. Going through int32_t keeps the top bit: it
    // is stored as -2147483648, and converting a negative double straight to unsigned is
    // undefined.
    const uint32_t flags = uint32_t(int32_t(Setting("Factors", "UndoFunctionFlags", 0)));
    dlg.createCopy_ = copyBit && (flags & copyBit);
    dlg.crossfade_ = CrossfadeSwitch(kEchoEffectNumber) != 0;
    if (dlg.DoModal() != IDOK) {
        FreeEchoPreview();
        PreviewEchoHost = nullptr;
        return 0;
    }
    // Writes back the whole word with just this effect's bit changed, and on OK only, since Cancel
    // has returned above.
    if (copyBit)
        SetSetting("Factors", "UndoFunctionFlags", double(int32_t(dlg.createCopy_ ? flags | copyBit : flags & ~copyBit)));
    SetCrossfadeSwitch(kEchoEffectNumber, dlg.crossfade_ ? 1 : 0);
    // The records, the host and the scratch stay for the processing of the range.
    PreviewEchoHost = &block;
    return 1;
}

// The live host: the dialog edits the host's own records while they may be playing. OK leaves the
// changes in place; anything else restores the copies taken here. params may be null for a host
// without a reverb.
int32_t EditHostEcho(ProjektInfo* pi, EchoLine* line, EchoParams* params, const char* hostText, int32_t track,
                     std::function<int32_t(int32_t)> bypass) {
    if (!line) return 0;
    RegisterEcho();
    // A plain copy that also holds the buffer pointer. The dialog may replace that buffer, so the
    // kept pointer must not be used again; the restore below clears it.
    const EchoLine keptLine = *line;
    EchoParams keptParams{};
    if (params) keptParams = *params;
    EchoDialog dlg(pi, line, params, false);
    dlg.host_ = hostText ? hostText : "";
    dlg.track_ = track;
    dlg.bypass_ = std::move(bypass);
    EchoValuesFromRecords(line, params, &dlg.v_);
    // In the hall mode delayMs has to be the reverb time. It is set before atOpen_ is copied, so
    // the first preset entry brings back the same time.
    if (line->el_Mode == 4 && params) dlg.v_.delayMs = std::clamp(params->ep_ReverbTime, 1.0f, 10000.0f);
    dlg.atOpen_ = dlg.v_;
    const bool ok = dlg.DoModal() == IDOK;
    if (!ok) {
        // What played before: the records as they were, their buffers made again.
        FreeEchoBuffers(line, params);
        {
            // The play lock is taken first and the echo lock inside it. The second has no guard
            // object, so no return may be added before LeaveEchoLock.
            PlayLockGuard lock(1);
            EnterEchoLock();
            *line = keptLine;
            line->el_Buffer = nullptr;
            line->el_BufferBytes = 0;
            if (params) {
                *params = keptParams;
                // Pointer and length are cleared together, so that nothing takes the old buffer
                // for a valid one.
                params->ep_Buffer = nullptr;
                params->ep_TotalLength = 0;
            }
            LeaveEchoLock();
        }
        // Runs on the restored records and makes the buffers new. The feedback goes from the
        // record's scale to a fraction: 9830 becomes 0.30.
        PrepareEchoBuffers(line, params, float(line->el_Feedback) / 32767.0f, kEchoSizeMixFormat);
    }
    return ok ? 1 : 0;
}

// Registers the dialog runner and the processor maker under the echo's effect number. The runner
// opens the dialog on the call's target when it has one, else on its project.
void InstallEchoEffectEntries() {
    SetEffectEntry(kEchoEffectNumber, {EchoRunner, EchoProcessorMaker, 0});
}
