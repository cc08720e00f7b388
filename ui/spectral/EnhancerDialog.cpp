#include "ui/spectral/EnhancerDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AudioEffects/AudioEffect.h"
#include "DSP/DspEngine.h"
#include "DSP/room/StereoEnhancer.h"
#include "controls/ColorScheme.h"
#include "controls/Presets.h"
#include "controls/services/AnalyzerService.h"
#include "core/FileNames.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "project/SpecialProjects.h"
#include "core/RtRecords.h"
#include "core/UserServices.h"
#include "edit/EffectProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/playback/Transport.h"
#include "engine/render/MasterSections.h"
#include "engine/render/RtStage.h"
#include "platform/base/File.h"
#include "platform/base/Ini.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Input.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"
#include "ui/edit/SlotEditor.h"
#include "ui/spectral/EnhancerRun.h"
#include "ui/spectral/SpectralRun.h"

using editui::Item;
using ui::ControlKind;

namespace {

constexpr int32_t kStatic = editui::kStaticId;
constexpr int32_t kFaderMin = 275, kFaderMax = 18000, kFaderRange = 340;
constexpr const char* kSection = "StereoEnhancer";
constexpr const char* kPresetExt = "ste";
constexpr const char* kPresetFilter = "Preset for Multiband Stereoenhancer(*.ste)|*.ste|All Files (*.*)|*.*||";
constexpr int32_t kPresetTitleId = 203;
constexpr int32_t kWidthEdits[3] = {kEnhWidthBassEditId, kEnhWidthMidEditId, kEnhWidthHighEditId};
constexpr int32_t kWidthFaders[3] = {kEnhWidthBassId, kEnhWidthMidId, kEnhWidthHighId};
constexpr int32_t kPanKnobs[3] = {kEnhPanBassId, kEnhPanMidId, kEnhPanHighId};
constexpr int32_t kSoloButtons[3] = {kEnhSoloBassId, kEnhSoloMidId, kEnhSoloHighId};
constexpr int32_t kSetups[3] = {kEnhSetup1Id, kEnhSetup2Id, kEnhSetup3Id};

// Program-wide: the setups, the active one, the first opening, the last offline parameters.
struct DialogState {
    int32_t firstOpen = 1;
    StereoEnhancerParams setups[3];
    int32_t active = 0;
    StereoEnhancerParams lastOffline;
} g_State;

// Per engine (the real-time effect's editor): its setups, the active one, the first opening.
struct EngineSetups {
    int32_t firstOpen = 1;
    StereoEnhancerParams setups[3];
    int32_t active = 0;
};
std::vector<EngineSetups> g_EngineSetups;  // by the dialog object's tag

// The real-time enhancer's parameters (type 235, by id) as a set, and back.
StereoEnhancerParams EffectParams(CAudioEffect* fx) {
    StereoEnhancerParams p;
    auto v = [fx](int32_t id) { return fx->GetParameterValue(id); };
    p.freq1 = v(1), p.freq2 = v(2), p.quality = int32_t(v(3));
    p.scalex = int16_t(v(4)), p.scaley = int16_t(v(5)), p.flankensteil = v(6);
    p.twochannel = int32_t(v(7)), p.volume = v(8), p.dirpan = int32_t(v(9));
    p.mute = int32_t(v(10)), p.mutechannel = int32_t(v(11));
    for (int32_t k = 0; k < 3; ++k) p.stereo[k] = v(12 + k), p.pan[k] = v(15 + k);
    return p;
}
void StoreEffectParams(CAudioEffect* fx, const StereoEnhancerParams& p) {
    auto set = [fx](int32_t id, float value) {
        // Each write is heard from the next block; an unchanged value designs nothing anew.
        if (fx->GetParameterValue(id) != value) fx->SetParameterValue(id, value, true, true);
    };
    set(1, p.freq1), set(2, p.freq2), set(3, float(std::min(p.quality, 3)));
    set(4, float(p.scalex)), set(5, float(p.scaley)), set(7, float(p.twochannel));
    set(9, float(p.dirpan)), set(10, float(p.mute)), set(11, float(p.mutechannel));
    for (int32_t k = 0; k < 3; ++k) set(12 + k, p.stereo[k]), set(15 + k, p.pan[k]);
}

StereoEnhancerParams FirstOpeningParams() {
    StereoEnhancerParams p;
    p.freq1 = 400, p.freq2 = 10000, p.freq3 = 1000;
    p.quality = 2, p.mute = 0, p.mutechannel = 0, p.twochannel = 1, p.dirpan = 0;
    p.volume = 0;
    return p;
}

void RegisterEnhancerTemplate() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kEnhancerDialogId, "Multiband Stereo Enhancer", 380, 250);
    auto add = [&t](ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(kind, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kCustom, kEnhGraphId, "Filter Graph (dB/ Hz)", 5, 5, 230, 90);
    add(ControlKind::kStatic, kStatic, "Freq. 1", 5, 100, 30, 9);
    add(ControlKind::kSlider, kEnhFreq1Id, "", 35, 98, 150, 12);
    add(ControlKind::kEdit, kEnhFreq1EditId, "", 190, 98, 40, 12);
    add(ControlKind::kStatic, kEnhReadout1Id, "", 235, 100, 40, 9);
    add(ControlKind::kStatic, kStatic, "Freq. 2", 5, 114, 30, 9);
    add(ControlKind::kSlider, kEnhFreq2Id, "", 35, 112, 150, 12);
    add(ControlKind::kEdit, kEnhFreq2EditId, "", 190, 112, 40, 12);
    add(ControlKind::kStatic, kEnhReadout2Id, "", 235, 114, 40, 9);
    const char* bands[3] = {"Bass", "Mid", "High"};
    for (int k = 0; k < 3; ++k) {
        const int x = 245 + 45 * k;
        add(ControlKind::kStatic, kStatic, bands[k], x, 5, 40, 9);
        add(ControlKind::kSlider, kWidthFaders[k], "", x, 15, 14, 60, TBS_VERT);
        add(ControlKind::kEdit, kWidthEdits[k], "", x, 78, 40, 12);
        add(ControlKind::kSlider, kPanKnobs[k], "", x, 128, 40, 12);
        add(ControlKind::kStatic, kEnhPanLabelFirstId + k, "", x, 142, 18, 9);
        add(ControlKind::kStatic, kEnhPanLabelFirstId + 3 + k, "", x + 20, 142, 18, 9);
        add(ControlKind::kCheckBox, kSoloButtons[k], "solo", x, 154, 40, 10);
    }
    add(ControlKind::kStatic, kStatic, "Quality", 5, 130, 40, 9);
    add(ControlKind::kRadioButton, kEnhQualityLowId, "low", 5, 140, 35, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kEnhQualityNormId, "norm.", 42, 140, 35, 10);
    add(ControlKind::kRadioButton, kEnhQualityHighId, "high", 79, 140, 35, 10);
    add(ControlKind::kCheckBox, kEnhMultibandId, "&Multi Band Mode ", 5, 154, 80, 10);
    add(ControlKind::kCheckBox, kEnhDirPanId, "&Direction Pan Mode", 90, 154, 90, 10);
    add(ControlKind::kRadioButton, kEnhLinearXId, "lin. Hz", 125, 130, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kEnhLogXId, "log. Hz", 167, 130, 40, 10);
    add(ControlKind::kRadioButton, kEnhLinearYId, "lin. dB", 125, 140, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kEnhLogYId, "log. dB", 167, 140, 40, 10);
    add(ControlKind::kRadioButton, kEnhSetup1Id, "1", 5, 172, 20, 12, WS_GROUP);
    add(ControlKind::kRadioButton, kEnhSetup2Id, "2", 27, 172, 20, 12);
    add(ControlKind::kRadioButton, kEnhSetup3Id, "3", 49, 172, 20, 12);
    add(ControlKind::kButton, kEnhPlayId, "&Play / Stop", 75, 172, 50, 12);
    add(ControlKind::kButton, kEnhPreviewId, "Pre&view", 275, 172, 40, 12);
    add(ControlKind::kComboDropList, kEnhPresetListId, "", 5, 190, 170, 14, WS_VSCROLL);
    add(ControlKind::kButton, kEnhLoadId, "Load", 180, 190, 30, 12);
    add(ControlKind::kButton, kEnhSaveId, "Save", 212, 190, 30, 12);
    add(ControlKind::kButton, kEnhDeleteId, "Delete", 244, 190, 30, 12);
    add(ControlKind::kCheckBox, kEnhCreateCopyId, "Create Cop&y", 130, 174, 60, 10);
    add(ControlKind::kCheckBox, kEnhCrossfadeId, "Create Crossfade", 195, 174, 75, 10);
    add(ControlKind::kCheckBox, kEnhCorrelatorId, "Phas&e Correlator", 115, 231, 75, 10);
    add(ControlKind::kDefButton, IDOK, "&OK", 5, 230, 50, 12);
    add(ControlKind::kButton, IDCANCEL, "&Cancel", 57, 230, 50, 12);
    ui::RegisterDialogTemplate(t);
}

// The three band curves of the design on the graph's scale (peak 920000 at the top).
class EnhancerGraphWindow : public ui::Window {
public:
    const StereoEnhancerParams* params = nullptr;
    bool curves = true;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message != WM_PAINT) return ui::Window::WindowProc(message, wParam, lParam);
        ui::PAINTSTRUCT ps{};
        if (ui::DC* dc = ui::BeginPaint(Handle(), &ps)) {
            Paint(dc);
            ui::EndPaint(Handle(), &ps);
        }
        return 0;
    }

private:
    void Paint(ui::DC* dc) {
        const RECT rc = GetClientRect();
        const int w = std::max<int>(rc.right - rc.left, 2), h = std::max<int>(rc.bottom - rc.top, 2);
        HBRUSH back = ui::CreateSolidBrush(RGB(0, 0, 0));
        ui::FillRect(dc, &rc, back);
        ui::DeleteObject(back);
        const bool logX = !params || params->scalex != 1, logY = params && params->scaley == 2;
        const COLORREF colours[3] = {RGB(255, 96, 64), RGB(96, 255, 96), RGB(96, 160, 255)};
        const int32_t solo = params && params->mute ? params->mutechannel : 0;
        for (int32_t band = 0; band < 3 && curves; ++band) {
            const float* curve = StereoEnhancerCurve(band);
            if (!curve) continue;
            HPEN pen = ui::CreatePen(0, solo == band + 1 ? 3 : 1, colours[band]);
            HPEN old = ui::SelectObject(dc, pen);
            for (int x = 0; x < w; ++x) {
                // Bin 1..1023 across the width, linear or logarithmic.
                const double t = double(x) / (w - 1);
                const int bin = std::clamp(int(logX ? std::pow(1023.0, t) : 1 + t * 1022.0), 0, 1023);
                double v = std::max(0.0, double(curve[bin]) / 920000.0);
                if (logY) v = std::clamp(1.0 + 20.0 * std::log10(std::max(v, 1e-6)) / 90.0, 0.0, 1.0);
                const int y = int((1.0 - std::min(v, 1.0)) * (h - 1));
                if (x == 0) ui::MoveTo(dc, x, y);
                else ui::LineTo(dc, x, y);
            }
            ui::SelectObject(dc, old);
            ui::DeleteObject(pen);
        }
    }
};

class EnhancerDialog : public ui::Dialog {
public:
    EnhancerDialog(ProjektInfo* pi, MasterSection* ms, CAudioEffect* fx = nullptr, int32_t tag = -1)
        : ui::Dialog(kEnhancerDialogId), pi_(pi), ms_(ms), fx_(fx), tag_(tag) {}

    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        if (item.id != kEnhGraphId) return nullptr;
        RECT rc{item.x, item.y, item.x + item.cx, item.y + item.cy};
        ui::MapDialogRect(&rc);
        graph_ = std::make_unique<EnhancerGraphWindow>();
        graph_->params = &p_;
        // The graph draws the global design's curves, which a real-time effect does not use.
        graph_->curves = fx_ == nullptr;
        if (!graph_->Create("", WS_CHILD | WS_VISIBLE, rc, Handle(), item.id)) graph_.reset();
        return graph_.get();
    }

    bool OnInitDialog() override {
        if (fx_) return InitOnEffect();
        ProjektInfo* project = nullptr;
        int32_t a = 0, b = 0;
        rate_ = ms_ ? (pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100) : SpectralWorkRange(pi_, &project, &a, &b) && project->pi_Rate > 0 ? project->pi_Rate : 44100;
        if (rate_ <= 0) rate_ = 44100;
        AllocEnhancerBuffers();
        if (g_State.firstOpen) {
            g_State.firstOpen = 0;
            const StereoEnhancerParams first = FirstOpeningParams();
            for (StereoEnhancerParams& s : g_State.setups) s = first;
            g_State.lastOffline = first;
            g_State.lastOffline.volume = 100;
            p_ = first;
        }
        if (ms_) {
            std::copy(std::begin(ms_->ms_EnhancerSettings), std::end(ms_->ms_EnhancerSettings), saved_);
            savedFlags_ = ms_->ms_Flags;
            // A section never set up starts from the dialog's own values.
            if (ms_->ms_EnhancerSettings[1] > 0) p_ = MasterEnhancerParams(*ms_);
            else if (g_State.setups[g_State.active].freq1 != 0) p_ = g_State.setups[g_State.active];
            // The section's enhancer plays what is edited here.
            ms_->ms_Flags |= kMsEnhancer;
        } else if (g_State.setups[g_State.active].freq1 != 0) {
            p_ = g_State.setups[g_State.active];
        }
        p_.mute = 0;
        for (int32_t id : {kEnhFreq1Id, kEnhFreq2Id})
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, kFaderRange));
        for (int32_t k = 0; k < 3; ++k) {
            ui::SendMessage(GetDlgItem(kWidthFaders[k]), TBM_SETRANGE, 1, MAKELONG(0, 200));
            ui::SendMessage(GetDlgItem(kPanKnobs[k]), TBM_SETRANGE, 1, MAKELONG(0, 200));
        }
        if (ms_) {
            ui::ShowWindow(GetDlgItem(kEnhCreateCopyId), SW_HIDE);
            ui::ShowWindow(GetDlgItem(kEnhCrossfadeId), SW_HIDE);
            ui::ShowWindow(GetDlgItem(kEnhPreviewId), SW_HIDE);
        } else {
            const uint32_t copyBit = CreateCopyBit(kStereoEnhancerEffect);
            CheckDlgButton(kEnhCreateCopyId, (uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1)) & copyBit)
                                                ? BST_CHECKED
                                                : BST_UNCHECKED);
            CheckDlgButton(kEnhCrossfadeId, CrossfadeSwitch(kStereoEnhancerEffect) ? BST_CHECKED : BST_UNCHECKED);
        }
        SetWindowText(ms_ ? "Multiband Stereo Enhancer - Mixer Master" : "Multiband Stereo Enhancer - destructive");
        CheckDlgButton(kSetups[g_State.active], BST_CHECKED);
        FillPresetList();
        Apply(true);
        Refresh();
        return true;
    }

    // The real-time effect's editor: its values, its own setups, every change heard at once.
    bool InitOnEffect() {
        rate_ = 44100;
        fx_->GetFormat(1, &rate_);
        if (rate_ <= 0) rate_ = 44100;
        fx_->SetParameterValue(19, 0.0f, false, true);
        opening_ = EffectParams(fx_);
        if (tag_ >= 0 && size_t(tag_) >= g_EngineSetups.size()) g_EngineSetups.resize(size_t(tag_) + 1);
        EngineSetups* e = tag_ >= 0 ? &g_EngineSetups[size_t(tag_)] : nullptr;
        p_ = opening_;
        if (e && e->firstOpen) {
            e->firstOpen = 0;
            for (StereoEnhancerParams& s : e->setups) s = p_;
        }
        for (int32_t id : {kEnhFreq1Id, kEnhFreq2Id})
            ui::SendMessage(GetDlgItem(id), TBM_SETRANGE, 1, MAKELONG(0, kFaderRange));
        for (int32_t k = 0; k < 3; ++k) {
            ui::SendMessage(GetDlgItem(kWidthFaders[k]), TBM_SETRANGE, 1, MAKELONG(0, 200));
            ui::SendMessage(GetDlgItem(kPanKnobs[k]), TBM_SETRANGE, 1, MAKELONG(0, 200));
        }
        // The copy and crossfade choices of a range run are not kept for this editor.
        ui::ShowWindow(GetDlgItem(kEnhCreateCopyId), SW_HIDE);
        ui::ShowWindow(GetDlgItem(kEnhCrossfadeId), SW_HIDE);
        ui::ShowWindow(GetDlgItem(kEnhPreviewId), SW_HIDE);
        SetWindowText("Multiband Stereo Enhancer");
        CheckDlgButton(kSetups[e ? e->active : 0], BST_CHECKED);
        FillPresetList();
        Apply(true);
        Refresh();
        return true;
    }
    StereoEnhancerParams* Setups() {
        if (!fx_) return g_State.setups;
        return tag_ >= 0 && size_t(tag_) < g_EngineSetups.size() ? g_EngineSetups[size_t(tag_)].setups : nullptr;
    }
    int32_t& Active() {
        static int32_t none = 0;
        if (!fx_) return g_State.active;
        return tag_ >= 0 && size_t(tag_) < g_EngineSetups.size() ? g_EngineSetups[size_t(tag_)].active : none;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if ((message == WM_VSCROLL || message == WM_HSCROLL) && lParam) {
            OnSlider(ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)));
            return 0;
        }
        if (message == WM_MOVE) FollowWithCorrelator();
        if (message == kMsgCorrelatorClosed) {
            correlator_ = nullptr;
            CheckDlgButton(kEnhCorrelatorId, BST_UNCHECKED);
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    HWND Correlator() const { return correlator_; }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        const int32_t i = int32_t(id);
        if (code == int(CBN_SELCHANGE) && i == kEnhPresetListId) return LoadChosenPreset(), true;
        if (code == int(EN_CHANGE)) return OnEdit(i), true;
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        const bool on = IsDlgButtonChecked(i) == BST_CHECKED;
        switch (i) {
            case kEnhQualityLowId: p_.quality = 1; break;
            case kEnhQualityNormId: p_.quality = 2; break;
            case kEnhQualityHighId: p_.quality = 4; break;
            case kEnhMultibandId: p_.twochannel = on ? 1 : 0; break;
            case kEnhDirPanId: p_.dirpan = on ? 1 : 0; break;
            case kEnhLinearXId: p_.scalex = 1; break;
            case kEnhLogXId: p_.scalex = 2; break;
            case kEnhLinearYId: p_.scaley = 1; break;
            case kEnhLogYId: p_.scaley = 2; break;
            case kEnhSoloBassId: case kEnhSoloMidId: case kEnhSoloHighId: {
                const int32_t band = i == kEnhSoloBassId ? 1 : i == kEnhSoloMidId ? 2 : 3;
                p_.mute = on ? 1 : 0;
                p_.mutechannel = on ? band : 0;
                break;
            }
            case kEnhSetup1Id: case kEnhSetup2Id: case kEnhSetup3Id:
                SwitchSetup(i == kEnhSetup1Id ? 0 : i == kEnhSetup2Id ? 1 : 2);
                return true;
            case kEnhPlayId: Play(); return true;
            case kEnhPreviewId: OfflinePreview(); return true;
            case kEnhCorrelatorId: ToggleCorrelator(); return true;
            case kEnhSaveId: SavePreset(); return true;
            case kEnhLoadId: LoadPresetFile(); return true;
            case kEnhDeleteId: DeleteChosenPreset(); return true;
            default: return ui::Dialog::OnCmdMsg(id, code, extra);
        }
        Apply(false);
        Refresh();
        return true;
    }

    void OnOK() override {
        if (p_.mute &&
            AskTwoChoices(GetResString(223, "SOLO mode is active !\nWould you use this setting for effect calculating ?"),
                          1070, 21368, nullptr, 0) != 1)
            return;
        if (!ms_ && !fx_) StopPreview();
        p_.mute = 0;
        Apply(false);
        if (fx_) {
            if (StereoEnhancerParams* s = Setups()) s[Active()] = p_;
            closed_ = true;
            CloseCorrelator();
            EndDialog(IDOK);
            return;
        }
        if (!ms_) {
            g_State.lastOffline = p_;
            const uint32_t bit = CreateCopyBit(kStereoEnhancerEffect);
            const uint32_t flags = uint32_t(GetSettingInt("Factors", "UndoFunctionFlags", -1));
            editui::SetSetting("Factors", "UndoFunctionFlags",
                               double(int32_t(IsDlgButtonChecked(kEnhCreateCopyId) == BST_CHECKED ? flags | bit : flags & ~bit)));
            SetCrossfadeSwitch(kStereoEnhancerEffect, IsDlgButtonChecked(kEnhCrossfadeId) == BST_CHECKED);
        }
        g_State.setups[g_State.active] = p_;
        closed_ = true;
        CloseCorrelator();
        EndDialog(IDOK);
    }

    void OnCancel() override {
        if (closed_) return;
        closed_ = true;
        if (fx_) {
            StereoEnhancerParams kept = p_;
            kept.mute = 0;
            if (StereoEnhancerParams* s = Setups()) s[Active()] = kept;
            // The effect as it was at opening, heard from the next block.
            StoreEffectParams(fx_, opening_);
            CloseCorrelator();
            EndDialog(IDCANCEL);
            return;
        }
        if (!ms_) StopPreview();
        StereoEnhancerParams kept = p_;
        kept.mute = 0;
        g_State.setups[g_State.active] = kept;
        if (ms_) {
            // The section as it was at opening, heard from the next buffer.
            std::copy(std::begin(saved_), std::end(saved_), ms_->ms_EnhancerSettings);
            ms_->ms_Flags = (ms_->ms_Flags & ~kMsEnhancer) | (savedFlags_ & kMsEnhancer);
            SetStereoEnhancerParams(MasterEnhancerParams(*ms_));
            if (MasterEnhancerStereoOn(ms_)) PrepareMasterEnhancer(ms_, rate_);
        }
        if (!ms_ || !PlaybackRunning) FreeEnhancerBuffers();
        CloseCorrelator();
        EndDialog(IDCANCEL);
    }

private:
    // The program's phase correlator beside the dialog; it says 1152 when it closes.
    static constexpr UINT kMsgCorrelatorClosed = 1152;
    void ToggleCorrelator() {
        if (correlator_) {
            CloseCorrelator();
            return;
        }
        correlator_ = svc::analyzers::OpenDialogAnalyzer(Handle(), 1, 0);
        CheckDlgButton(kEnhCorrelatorId, correlator_ ? BST_CHECKED : BST_UNCHECKED);
        if (correlator_) ui::GetWindowRect(Handle(), &followed_);
    }
    // The correlator keeps its place beside the dialog when the dialog moves.
    void FollowWithCorrelator() {
        RECT now{}, at{};
        if (!correlator_ || !ui::IsWindow(correlator_) || !ui::GetWindowRect(Handle(), &now) ||
            !ui::GetWindowRect(correlator_, &at))
            return;
        const int dx = int(now.left - followed_.left), dy = int(now.top - followed_.top);
        followed_ = now;
        if (dx || dy) ui::MoveWindow(correlator_, int(at.left) + dx, int(at.top) + dy, int(at.right - at.left), int(at.bottom - at.top));
    }
    void CloseCorrelator() {
        if (correlator_ && ui::IsWindow(correlator_)) ui::SendMessage(correlator_, WM_CLOSE, 0, 0);
        correlator_ = nullptr;
        CheckDlgButton(kEnhCorrelatorId, BST_UNCHECKED);
    }

    void SetPos(int32_t id, int32_t pos) { ui::SendMessage(GetDlgItem(id), TBM_SETPOS, 1, LPARAM(pos)); }
    int32_t Pos(int32_t id) { return int32_t(ui::SendMessage(GetDlgItem(id), TBM_GETPOS, 0, 0)); }

    // The parameters published (and into the section), a new design when the split changed.
    void Apply(bool force) {
        p_.freq1 = float(std::clamp(int32_t(p_.freq1), 100, 20000));
        p_.freq2 = float(std::clamp(int32_t(p_.freq2), 100, 20000));
        if (fx_) {
            StoreEffectParams(fx_, p_);
            SetDlgItemText(kEnhReadout1Id, "");
            SetDlgItemText(kEnhReadout2Id, "");
            if (graph_) graph_->InvalidateRect(nullptr, false);
            return;
        }
        SetStereoEnhancerParams(p_);
        if (ms_) {
            StoreMasterEnhancerParams(ms_, p_);
            if (force || EnhancerDesignChanged()) PrepareMasterEnhancer(ms_, rate_);
        } else if (force || EnhancerDesignChanged()) {
            RedesignEnhancer(rate_);
        }
        const EnhancerDesignInfo info = StereoEnhancerDesignInfo();
        // The crossings of bass and mid, mid and high, in kHz.
        SetDlgItemText(kEnhReadout1Id, p_.twochannel ? editui::Format("%#.2f kHz", info.readouts.bassMid * 1e-3).c_str() : "");
        SetDlgItemText(kEnhReadout2Id, p_.twochannel ? editui::Format("%#.2f kHz", info.readouts.midHigh * 1e-3).c_str() : "");
        if (graph_) graph_->InvalidateRect(nullptr, false);
    }

    static std::string PanLabel(float pan, bool left) {
        double db = 0;
        if (left && pan <= 100) db = pan <= 0 ? -90 : 20 * std::log10(pan * 0.01);
        if (!left && pan > 100) db = pan >= 200 ? -90 : 20 * std::log10((100 - pan) * 0.01 + 1);
        return editui::Format("%d", int(db));
    }

    void Refresh() {
        refreshing_ = true;
        const bool multi = p_.twochannel != 0;
        SetPos(kEnhFreq1Id, EnhancerFaderPosition(int32_t(p_.freq1), kFaderMin, kFaderMax));
        SetPos(kEnhFreq2Id, EnhancerFaderPosition(int32_t(p_.freq2), kFaderMin, kFaderMax));
        SetDlgItemText(kEnhFreq1EditId, editui::Format("%d", int(p_.freq1)).c_str());
        SetDlgItemText(kEnhFreq2EditId, editui::Format("%d", int(p_.freq2)).c_str());
        for (int32_t k = 0; k < 3; ++k) {
            SetPos(kWidthFaders[k], 200 - int32_t(p_.stereo[k]));
            SetDlgItemText(kWidthEdits[k], editui::Format("%.1f", double(p_.stereo[k])).c_str());
            SetPos(kPanKnobs[k], 200 - int32_t(p_.pan[k]));
            SetDlgItemText(kEnhPanLabelFirstId + k, PanLabel(p_.pan[k], true).c_str());
            SetDlgItemText(kEnhPanLabelFirstId + 3 + k, PanLabel(p_.pan[k], false).c_str());
            CheckDlgButton(kSoloButtons[k], p_.mute && p_.mutechannel == k + 1 ? BST_CHECKED : BST_UNCHECKED);
            const bool band = multi || k == 1;
            ui::EnableWindow(GetDlgItem(kWidthFaders[k]), band);
            ui::EnableWindow(GetDlgItem(kWidthEdits[k]), band);
            ui::EnableWindow(GetDlgItem(kSoloButtons[k]), multi);
        }
        const int32_t q = p_.quality;
        CheckDlgButton(kEnhQualityLowId, q == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhQualityNormId, q == 2 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhQualityHighId, q >= 3 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhMultibandId, multi ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhDirPanId, p_.dirpan ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhLinearXId, p_.scalex == 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhLogXId, p_.scalex != 1 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhLinearYId, p_.scaley != 2 ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kEnhLogYId, p_.scaley == 2 ? BST_CHECKED : BST_UNCHECKED);
        for (int32_t id : {kEnhFreq1Id, kEnhFreq2Id, kEnhFreq1EditId, kEnhFreq2EditId, kEnhQualityLowId, kEnhQualityNormId,
                           kEnhQualityHighId})
            ui::EnableWindow(GetDlgItem(id), multi);
        refreshing_ = false;
    }

    // Moving one split past the other drags it along.
    void OrderSplits(bool firstMoved) {
        if (p_.freq2 >= p_.freq1) return;
        if (firstMoved) p_.freq2 = p_.freq1;
        else p_.freq1 = p_.freq2;
    }

    void OnSlider(int32_t id) {
        const int32_t pos = Pos(id);
        if (id == kEnhFreq1Id || id == kEnhFreq2Id) {
            if (!p_.twochannel) return;
            (id == kEnhFreq1Id ? p_.freq1 : p_.freq2) = float(EnhancerFaderFrequency(pos, kFaderMin, kFaderMax));
            OrderSplits(id == kEnhFreq1Id);
        } else {
            bool found = false;
            for (int32_t k = 0; k < 3; ++k) {
                // The faders stand upright: the top is the widest.
                if (id == kWidthFaders[k] && (p_.twochannel || k == 1))
                    p_.stereo[k] = float(200 - std::clamp(pos, 0, 200)), found = true;
                if (id == kPanKnobs[k] && (p_.twochannel || k == 1)) p_.pan[k] = float(200 - std::clamp(pos, 0, 200)), found = true;
            }
            if (!found) return;
        }
        Apply(false);
        Refresh();
    }

    void OnEdit(int32_t id) {
        if (refreshing_) return;
        double v = 0;
        if (!editui::ParseNumber(GetDlgItemText(id).substr(0, 12), &v)) return;
        if (id == kEnhFreq1EditId || id == kEnhFreq2EditId) {
            (id == kEnhFreq1EditId ? p_.freq1 : p_.freq2) = float(std::clamp(int32_t(v), 100, 20000));
            OrderSplits(id == kEnhFreq1EditId);
        } else {
            const int32_t* at = std::find(std::begin(kWidthEdits), std::end(kWidthEdits), id);
            if (at == std::end(kWidthEdits)) return;
            p_.stereo[at - kWidthEdits] = float(std::clamp(v, 0.0, 200.0));
        }
        Apply(false);
        refreshing_ = true;
        for (int32_t k = 0; k < 3; ++k) SetPos(kWidthFaders[k], 200 - int32_t(p_.stereo[k]));
        SetPos(kEnhFreq1Id, EnhancerFaderPosition(int32_t(p_.freq1), kFaderMin, kFaderMax));
        SetPos(kEnhFreq2Id, EnhancerFaderPosition(int32_t(p_.freq2), kFaderMin, kFaderMax));
        refreshing_ = false;
    }

    // The current set into the active setup; unless Shift is held, the clicked setup's set.
    void SwitchSetup(int32_t k) {
        StereoEnhancerParams kept = p_;
        kept.mute = 0;
        StereoEnhancerParams* setups = Setups();
        if (!setups) return;
        setups[Active()] = kept;
        Active() = k;
        if (!(ui::GetKeyState(VK_SHIFT) & 0x8000)) p_ = setups[k];
        for (int32_t j = 0; j < 3; ++j) CheckDlgButton(kSetups[j], j == k ? BST_CHECKED : BST_UNCHECKED);
        Apply(false);
        Refresh();
    }

    void Play() {
        if (fx_) {
            if (PlaybackRunning) StopPlay(1);
            else if (pi_) MySpace(pi_, 0);
            return;
        }
        if (ms_) {
            if (PlaybackRunning) StopPlay(1);
            else StartPlay(pi_, 0);
            return;
        }
        if (PlaybackRunning) {
            StopPreview();
            return;
        }
        StartStereoEnhancerPreview(pi_);
    }

    // "Preview": the marked range processed into the "Preview" project and played; played again
    // while the parameters are those it was made with. Offline hosting only.
    void OfflinePreview() {
        if (ms_ || fx_) return;
        StopPreview();
        Apply(false);
        if (previewMade_ && std::memcmp(&previewParams_, &p_, sizeof p_) == 0 && GetPreviewProject()) {
            PlayPreviewProject();
            return;
        }
        previewParams_ = p_;
        previewMade_ = StartOfflinePreview(pi_, kStereoEnhancerEffect, pi_) == 1;
    }

    void StopPreview() {
        if (PlaybackRunning) StopEffectPreview(pi_, kStereoEnhancerEffect);
        ReleaseStereoEnhancerPreview();
    }

    // ---- presets ----

    void FillPresetList() {
        const HWND list = GetDlgItem(kEnhPresetListId);
        ui::SendMessage(list, CB_RESETCONTENT, 0, 0);
        const std::string first = fx_ ? GetResString(221, "Parameters from Mixer or from Object Editor ")
                                  : ms_ ? GetResString(219, "Parameters from VIP (Setting from Mixer Mastersection) ")
                                        : GetResString(220, "Unsaved Parameters  (Offline Editing) ");
        ui::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first.c_str()));
        controls::FillPresetComboBox(Handle(), kEnhPresetListId, kPresetExt);
        ui::SendMessage(list, CB_SETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(kEnhDeleteId), false);
    }

    std::string ChosenName() {
        const HWND list = GetDlgItem(kEnhPresetListId);
        const LRESULT i = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        ui::EnableWindow(GetDlgItem(kEnhDeleteId), i > 0 && !ms_);
        if (i <= 0) return "";
        char text[260] = {};
        ui::SendMessage(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        return std::string(text) == " " ? "" : text;
    }

    void AfterPresetRead(const StereoEnhancerParams& read) {
        p_ = read;
        Apply(false);
        Refresh();
    }

    void LoadChosenPreset() {
        const std::string name = ChosenName();
        if (name.empty()) {
            // The first entry: the parameters this dialog had before.
            if (ui::SendMessage(GetDlgItem(kEnhPresetListId), CB_GETCURSEL, 0, 0) == 0)
                AfterPresetRead(fx_ ? opening_ : ms_ ? MasterFromSaved() : g_State.lastOffline);
            return;
        }
        StereoEnhancerParams read = p_;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        if (ReadEnhancerPreset(path.c_str(), &read)) AfterPresetRead(read);
        else ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
    }

    StereoEnhancerParams MasterFromSaved() const {
        MasterSection copy = *ms_;
        std::copy(std::begin(saved_), std::end(saved_), copy.ms_EnhancerSettings);
        return MasterEnhancerParams(copy);
    }

    void SavePreset() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, true, &path)) return;
        if (!WriteEnhancerPreset(path.c_str(), p_)) ShowMessage("The preset could not be written.", kMbOk);
        FillPresetList();
    }

    void LoadPresetFile() {
        std::string path;
        if (!controls::RequestPresetFile(kPresetTitleId, kPresetFilter, kPresetExt, false, &path)) return;
        StereoEnhancerParams read = p_;
        if (ReadEnhancerPreset(path.c_str(), &read)) AfterPresetRead(read);
        else ShowMessage(GetResString(19408, "The file could not be opened."), kMbOk);
    }

    void DeleteChosenPreset() {
        const std::string name = ChosenName();
        if (name.empty()) return;
        const std::string path = controls::PresetFilePath(name.c_str(), 3, kPresetExt);
        if (!plat::FileExists(path.c_str())) return;
        if (AskTwoChoices(GetResString(21437, "The preset will be deleted! Are you sure?"), 1067, 21368, nullptr, 0) != 1)
            return;
        const HWND list = GetDlgItem(kEnhPresetListId);
        const LRESULT at = ui::SendMessage(list, CB_GETCURSEL, 0, 0);
        if (!plat::DeleteFile(path.c_str())) {
            ShowMessage("The preset could not be deleted.", kMbOk);
            return;
        }
        FillPresetList();
        ui::SendMessage(list, CB_SETCURSEL, WPARAM(std::max<LRESULT>(at - 1, 0)), 0);
        ChosenName();
    }

    ProjektInfo* pi_;
    MasterSection* ms_;
    CAudioEffect* fx_;  // the real-time effect edited, or none (the global enhancer)
    int32_t tag_;       // its setups in g_EngineSetups
    StereoEnhancerParams opening_;
    StereoEnhancerParams p_;
    StereoEnhancerParams previewParams_;
    bool previewMade_ = false;
    int32_t saved_[18] = {};
    uint32_t savedFlags_ = 0;
    int32_t rate_ = 44100;
    std::unique_ptr<EnhancerGraphWindow> graph_;
    bool refreshing_ = false;
    bool closed_ = false;  // a close already ended the dialog
    HWND correlator_ = nullptr;
    RECT followed_{};  // the dialog's place the correlator was last put beside
};

EnhancerDialog* g_Running = nullptr;  // modal: one at a time

int32_t RunDialog(ProjektInfo* pi, MasterSection* ms, CAudioEffect* fx = nullptr, int32_t tag = -1) {
    RegisterEnhancerTemplate();
    EnhancerDialog dlg(pi, ms, fx, tag);
    g_Running = &dlg;
    const int32_t ok = dlg.DoModal() == IDOK ? 1 : 0;
    g_Running = nullptr;
    return ok;
}

EffectProcessor* EnhancerProcessorMaker(EffectCall&) { return MakeStereoEnhancerProcessor(); }

}  // namespace

HWND EnhancerDialogCorrelator(HWND dialog) {
    return g_Running && g_Running->Handle() == dialog ? g_Running->Correlator() : nullptr;
}

int32_t EnhancerFaderPosition(int32_t f, int32_t fmin, int32_t fmax) {
    const double span = std::max(fmax - fmin, 1);
    const double x = std::max(double(f - fmin), 0.0) * 25399.0 / span + 10.0;
    return std::clamp(int32_t((std::log10(x) - 1.0) * 100.0), 0, kFaderRange);
}

int32_t EnhancerFaderFrequency(int32_t position, int32_t fmin, int32_t fmax) {
    const double span = std::max(fmax - fmin, 1);
    const double power = std::trunc(std::pow(10.0, (position + 0.5) * 0.01 + 1.0));
    return int32_t(fmin + (power - 10.0) / (25399.0 / span));
}

bool ReadEnhancerPreset(const char* path, StereoEnhancerParams* p) {
    if (!path || !p || !plat::FileExists(path)) return false;
    auto real = [path](const char* key, float fallback) {
        char text[64] = {};
        plat::IniGetString(path, kSection, key, "", text, int(sizeof text));
        double v = fallback;
        if (!editui::ParseNumber(text, &v) || !std::isfinite(v)) v = fallback;
        return float(v);
    };
    auto whole = [path](const char* key, int32_t fallback, int32_t lo, int32_t hi) {
        return std::clamp(plat::IniGetInt(path, kSection, key, fallback), lo, hi);
    };
    StereoEnhancerParams r = *p;
    const char* pans[3] = {"Pan1", "Pan2", "Pan3"};
    const char* widths[3] = {"Stereo1", "Stereo2", "Stereo3"};
    for (int32_t k = 0; k < 3; ++k) {
        r.pan[k] = std::clamp(real(pans[k], 100.0f), 0.0f, 200.0f);
        r.stereo[k] = std::clamp(real(widths[k], 100.0f), 0.0f, 200.0f);
    }
    r.freq1 = float(whole("Freq_1", 500, 100, 20000));
    r.freq2 = float(whole("Freq_2", 10000, 100, 20000));
    r.quality = whole("Quality", 1, 1, 4);
    r.mute = whole("MuteFlag", 0, 0, 1);
    r.mutechannel = whole("MuteChannel", 1, 0, 3);
    r.twochannel = whole("TwoChannelFlag", 1, 0, 1);
    r.scalex = int16_t(whole("scalex", 1, 1, 2));
    r.scaley = int16_t(whole("scaley", 1, 1, 2));
    r.dirpan = whole("EnhancerFlag", 1, 0, 1);
    r.volume = float(whole("Enhance", 100, 0, 200));
    *p = r;
    return true;
}

bool WriteEnhancerPreset(const char* path, const StereoEnhancerParams& p) {
    if (!path) return false;
    plat::IniHoldWrites(path, true);
    auto real = [path](const char* key, float v) { plat::IniWriteString(path, kSection, key, editui::Format("%f", double(v)).c_str()); };
    auto whole = [path](const char* key, int32_t v) { plat::IniWriteString(path, kSection, key, editui::Format("%ld", long(v)).c_str()); };
    real("Pan1", p.pan[0]), real("Pan2", p.pan[1]), real("Pan3", p.pan[2]);
    whole("Freq_1", int32_t(p.freq1)), whole("Freq_2", int32_t(p.freq2));
    real("Stereo1", p.stereo[0]), real("Stereo2", p.stereo[1]), real("Stereo3", p.stereo[2]);
    real("Filter_Flatness", p.flankensteil);
    whole("Quality", p.quality), whole("MuteFlag", p.mute), whole("MuteChannel", p.mutechannel);
    whole("TwoChannelFlag", p.twochannel), whole("scalex", p.scalex), whole("scaley", p.scaley);
    whole("EnhancerFlag", p.dirpan), whole("Enhance", int32_t(p.volume));
    return plat::IniHoldWrites(path, false);
}

void ResetEnhancerDialogState() { g_State = DialogState{}; }

int32_t RunStereoEnhancerDialog(EffectCall& call) {
    ProjektInfo* pi = call.project ? call.project : call.target;
    return pi ? RunDialog(pi, nullptr) : 0;
}

void InstallStereoEnhancerEntries() {
    SetEffectEntry(kStereoEnhancerEffect, {RunStereoEnhancerDialog, EnhancerProcessorMaker, 0});
}

int32_t RunMasterEnhancerDialog(ProjektInfo* pi) {
    MasterSection* ms = pi && pi->pi_Kind == kProjektVip ? GetMasterSection(pi, 0) : nullptr;
    return ms ? RunDialog(pi, ms) : 0;
}

void InstallEnhancerEditor(DspHostService& host) {
    SlotEditor editor;
    editor.Takes = [](CDSPAEngine* engine, int32_t slot) {
        return engine && engine->Kind() == kDspKindEnhancer && slot == kSlotEnhancer;
    };
    editor.Remember = [] {
        g_EngineSetups.emplace_back();
        return int32_t(g_EngineSetups.size() - 1);
    };
    editor.Run = [](CDSPAEngine* engine, int32_t tag, ProjektInfo* pi, const int32_t*) -> int32_t {
        CAudioEffect* fx = engine->enhancerEffect;
        if (!pi) pi = CurrentProjekt;
        if (!fx || !pi) return 2;
        return RunDialog(pi, nullptr, fx, tag) == 1 ? 1 : 2;
    };
    InstallSlotEditor(host, editor);
}
