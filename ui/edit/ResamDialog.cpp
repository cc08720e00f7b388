// "Resample / Timestretching": the operation, factor and pitch with the values they give, and the
// effect entries that process the range after OK.
#include "ui/edit/ResamDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/services/ViewService.h"
#include "edit/ResampleProject.h"
#include "edit/StretchPreview.h"
#include "edit/StretchProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "project/SpecialProjects.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr int32_t kResamResult = 15;
bool g_FirstOpening = true;
float g_BeatThreshold = 50.0f;
// The play block while the dialog is open.
constexpr int32_t kDialogPlayBlock = 16000;

// The settings and range of the last offline preview: the same again plays its clip again.
struct LastPreview {
    StretchParams params{};
    ProjektInfo* project = nullptr;
    int32_t start = -1, end = -1;
};
LastPreview g_LastPreview;

bool SameParams(const StretchParams& a, const StretchParams& b) {
    return a.sp_Pitch == b.sp_Pitch && a.sp_Mode == b.sp_Mode && a.sp_Quality == b.sp_Quality &&
           a.sp_TimeFactor == b.sp_TimeFactor && a.sp_Factor == b.sp_Factor && a.sp_Operation == b.sp_Operation &&
           a.sp_ResampleA == b.sp_ResampleA && a.sp_ResampleB == b.sp_ResampleB && a.sp_Crossfade == b.sp_Crossfade;
}

// The real-time test's settings: its own anti-aliasing switch.
StretchParams RealtimeParams() {
    StretchParams p = GlobalStretchParams();
    p.sp_ResampleA = p.sp_ResampleB;
    return p;
}

// The combo box's item of the settings, and back.
int32_t ItemOf(const StretchParams& p) {
    if (p.sp_Operation == kStretchOpResample) return kRsItemResample;
    switch (p.sp_Mode) {
        case kStretchModeSmooth: return kRsItemSmooth;
        case kStretchModeSlicing: return kRsItemSlicing;
        case kStretchModeBeatStretch: return kRsItemBeatStretch;
        default: return kRsItemStandard;
    }
}
void ChooseItem(StretchParams* p, int32_t item) {
    static const int32_t kModes[] = {kStretchModeStandard, kStretchModeStandard, kStretchModeSmooth,
                                     kStretchModeSlicing, kStretchModeBeatStretch};
    if (item < 0 || item > kRsItemBeatStretch) item = kRsItemStandard;
    p->sp_Operation = item == kRsItemResample ? kStretchOpResample : kStretchOpTime;
    p->sp_Mode = kModes[item];
}
bool MarkerMode(const StretchParams& p) {
    return p.sp_Operation != kStretchOpResample &&
           (p.sp_Mode == kStretchModeSlicing || p.sp_Mode == kStretchModeBeatStretch);
}

void RegisterResam() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kResamDialogId, "Resample / Timestretching / Pitchshifting", 290, 230);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Algorithm:", 7, 8, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kComboDropList, kRsAlgorithm, "", 60, 6, 120, 60, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Factor:", 7, 26, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kRsFactor, "", 60, 24, 50, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Pitch (semitones):", 120, 26, 70, 9));
    t.items.push_back(Item(ControlKind::kEdit, kRsPitch, "", 195, 24, 45, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Length:", 7, 44, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kRsOldLength, "", 60, 44, 60, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "New length:", 120, 44, 70, 9));
    t.items.push_back(Item(ControlKind::kStatic, kRsNewLength, "", 195, 44, 70, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Sample rate:", 7, 60, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kRsOldRate, "", 60, 60, 50, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "New rate:", 120, 60, 70, 9));
    t.items.push_back(Item(ControlKind::kEdit, kRsNewRate, "", 195, 58, 45, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Crossfade (samples):", 7, 78, 80, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kRsCrossfade, "", 90, 76, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Anti-aliasing resampling", 7, 94, 200, 36, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kRsSwitchA, "Enabled for Processing and Preview", 13, 104, 190, 10,
                           WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kRsSwitchB, "Enabled for RealtimeTest ", 13, 116, 190, 10));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Tempo (BPM):", 7, 140, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kRsOldBpm, "", 60, 138, 45, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "New tempo:", 110, 140, 45, 9));
    t.items.push_back(Item(ControlKind::kEdit, kRsNewBpm, "", 160, 138, 45, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kRsDetectTempo, "Detect Tempo", 7, 156, 70, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kRsTempoText, "", 82, 159, 200, 9));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Smoothness:", 7, 178, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kComboDropList, kRsSmoothness, "", 60, 176, 45, 60, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kRsFindBeats, "Find Beat Markers", 130, 178, 90, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Threshold:", 7, 196, 50, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kRsThreshold, "", 60, 194, 45, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kRsResetBeats, "Reset Beat Marker ", 130, 193, 80, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kRsReset, "Reset", 215, 76, 60, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 215, 96, 60, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 215, 114, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kRsHelp, "&Help", 215, 132, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kRsPreview, "Pre&view", 215, 156, 60, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kRsPlayOriginal, "Play Ori&ginal", 215, 174, 60, 14));
    t.items.push_back(Item(ControlKind::kButton, kRsPlayStop, "Play / S&top", 215, 192, 60, 14));
    ui::RegisterDialogTemplate(t);
}

// The first opening in a program run: the defaults, then what [Factors] kept.
void LoadFirstOpening() {
    StretchParams& p = GlobalStretchParams();
    p = StretchParams{};
    const double factor = Setting("Factors", "ResaFaktor", 1.1);
    if (factor >= 0.1 && factor <= 50.0) p.sp_Factor = p.sp_TimeFactor = float(factor);
    const int32_t op = int32_t(Setting("Factors", "ResaAlgorithmus", 0));
    if (op >= kStretchOpResample && op <= kStretchOpTime) p.sp_Operation = op;
    const int32_t fade = int32_t(Setting("Factors", "ResaDelta", 0));
    p.sp_Crossfade = fade >= 200 && fade <= 3000 ? fade : 900;
    g_FirstOpening = false;
}

class ResamDialog : public ui::Dialog {
public:
    ResamDialog(ProjektInfo* pi, ProjektInfo* target, int32_t start, int32_t end)
        : ui::Dialog(kResamDialogId), target_(target), start_(start), end_(end),
          oldLength_(GetProcessRangeLength(pi)), oldRate_(GetProcessSampleRate(pi)),
          oldBpm_(pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0) {}

    bool OnInitDialog() override {
        ui::EnableWindow(GetDlgItem(kRsHelp), false);
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Resample"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Standard"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Smooth"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Beat Marker Slicing"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Beat Marker Stretching"));
        for (const char* q : {"0", "1", "2", "3", "4", "5"})
            ui::SendDlgItemMessage(Handle(), kRsSmoothness, CB_ADDSTRING, 0, LPARAM(q));
        StretchParams& p = GlobalStretchParams();
        if (ItemOf(p) == kRsItemStandard) p.sp_Mode = kStretchModeStandard;
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_SETCURSEL, WPARAM(ItemOf(p)), 0);
        ui::SendDlgItemMessage(Handle(), kRsSmoothness, CB_SETCURSEL, WPARAM(std::clamp(p.sp_Quality, 0, 5)), 0);
        saved_.Save(target_, start_, end_);
        SetDlgItemText(kRsOldRate, std::to_string(oldRate_).c_str());
        SetDlgItemText(kRsOldLength, (std::to_string(oldLength_) + "  ").c_str());
        CheckDlgButton(kRsSwitchA, p.sp_ResampleA == kStretchAntiAlias ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRsSwitchB, p.sp_ResampleB == kStretchAntiAlias ? BST_CHECKED : BST_UNCHECKED);
        for (int32_t id : {kRsPreview, kRsPlayOriginal, kRsPlayStop})
            ui::EnableWindow(GetDlgItem(id), target_ != nullptr && end_ > start_);
        ui::EnableWindow(GetDlgItem(kRsDetectTempo), target_ != nullptr && end_ > start_);
        Refresh();
        return true;
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        StretchParams& p = GlobalStretchParams();
        const int32_t i = int32_t(id);
        if (updating_) return ui::Dialog::OnCmdMsg(id, code, extra);
        if (code == int(EN_CHANGE)) {
            double v = 0;
            if (i == kRsFactor || i == kRsPitch || i == kRsNewRate || i == kRsNewBpm) lastTyped_ = i;
            if (!ParseNumber(GetDlgItemText(i), &v)) return true;
            if (i == kRsFactor) ShowDerived(v, i);
            else if (i == kRsPitch && Resampling() && v > -100 && v < 100) ShowDerived(std::pow(2.0, -v / 12.0), i);
            else if (i == kRsNewRate && oldRate_ > 0 && v > 0) ShowDerived((v + 0.5) / oldRate_, i);
            else if (i == kRsNewBpm && v >= 1 && v <= 1200) ShowDerived(oldBpm_ / v, i);
            return true;
        }
        if (code == int(EN_KILLFOCUS)) {
            Commit(i);
            return true;
        }
        if (i == kRsAlgorithm && code == int(CBN_SELCHANGE)) {
            ChooseItem(&p, int32_t(ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_GETCURSEL, 0, 0)));
            Refresh();
            return true;
        }
        if (i == kRsSmoothness && code == int(CBN_SELCHANGE)) {
            p.sp_Quality = std::clamp(int32_t(ui::SendDlgItemMessage(Handle(), kRsSmoothness, CB_GETCURSEL, 0, 0)), 0, 5);
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        if (i == kRsReset) {
            p.sp_Factor = p.sp_TimeFactor = 1.0f;
            p.sp_Pitch = 0.0f;
            Refresh();
            return true;
        }
        if (i == kRsDetectTempo) {
            DetectTempo();
            return true;
        }
        if (i == kRsFindBeats) {
            if (IsDlgButtonChecked(kRsFindBeats) == BST_CHECKED) FindBeats();
            return true;
        }
        if (i == kRsResetBeats) {
            if (detected_) {
                saved_.Restore();
                detected_ = false;
                svc::view::DrawTimeRulers(target_);
            }
            CheckDlgButton(kRsFindBeats, BST_UNCHECKED);
            return true;
        }
        if (i == kRsSwitchA) {
            p.sp_ResampleA = IsDlgButtonChecked(kRsSwitchA) == BST_CHECKED ? kStretchAntiAlias : 0;
            return true;
        }
        if (i == kRsSwitchB) {
            p.sp_ResampleB = IsDlgButtonChecked(kRsSwitchB) == BST_CHECKED ? kStretchAntiAlias : 0;
            FollowRealtime();
            return true;
        }
        if (i == kRsPreview) {
            Preview();
            return true;
        }
        if (i == kRsPlayOriginal) {
            StopRealtime();
            TogglePlayFromDialog(target_, 0, 1);
            return true;
        }
        if (i == kRsPlayStop) {
            PlayStop();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        StopListening();
        CommitAll();
        Store();
        EndDialog(IDOK);
    }
    void OnCancel() override {
        StopListening();
        Store();
        EndDialog(IDCANCEL);
    }

private:
    // Every edit taken; what was typed last wins where the values depend on each other
    // (resampling).
    void CommitAll() {
        Commit(kRsOldBpm, false);
        if (Resampling()) {
            Commit(lastTyped_, false);
        } else {
            Commit(lastTyped_ == kRsNewBpm ? kRsNewBpm : kRsFactor, false);
            Commit(kRsPitch, false);
        }
        Commit(kRsCrossfade, false);
        Commit(kRsThreshold, false);
    }

    bool Listenable() const { return target_ != nullptr && end_ > start_; }

    // "Pre&view": the settings over the range's first seconds, processed offline and played;
    // the same settings again play the same clip again.
    void Preview() {
        if (!Listenable()) return;
        StopRealtime();
        CommitAll();
        Store();
        Refresh();
        const StretchParams& p = GlobalStretchParams();
        if (MarkerMode(p) && !CheckSlicingMarkers(target_, start_, end_, p.sp_Mode, true)) return;
        const LastPreview& last = g_LastPreview;
        if (GetPreviewProject() && last.project == target_ && last.start == start_ && last.end == end_ &&
            SameParams(last.params, p) && !MarkerMode(p)) {
            PlayPreviewProject();
            return;
        }
        if (PlaybackRunning) StopPlay(1);
        g_LastPreview = {p, target_, start_, end_};
        StartOfflinePreview(target_, kResamResult, nullptr);
    }

    // "Play / S&top": the real-time test started, or stopped when it runs.
    void PlayStop() {
        if (!Listenable()) return;
        if (RealtimeRunning()) {
            StopRealtime();
            return;
        }
        StopRealtime();
        CommitAll();
        Refresh();
        const StretchParams p = RealtimeParams();
        if (MarkerMode(p) && !CheckSlicingMarkers(target_, start_, end_, p.sp_Mode, true)) return;
        if (PlaybackRunning) StopPreviewPlay(1);
        if (!PrepareStretchPreview(target_, start_, end_, p)) return;
        running_ = p;
        realtime_ = true;
        EnableDuringRealtime(false);
        if (!StopEffectPreview(target_, kStretchPreviewKind)) StopEffectPreview(target_, kStretchPreviewKind);
        if (!StartEffectPreview(target_, kStretchPreviewKind, -1)) StopRealtime();
    }
    bool RealtimeRunning() const {
        return realtime_ && PlaybackRunning && PlayUnits[0].pu_Kind == kStretchPreviewKind;
    }
    void StopRealtime() {
        if (!realtime_) return;
        realtime_ = false;
        if (PlaybackRunning) StopPreviewPlay(1);
        FreeStretchPreview();
        EnableDuringRealtime(true);
    }
    // A change of the settings reaches the running test whole.
    void FollowRealtime() {
        if (!realtime_) return;
        const StretchParams p = RealtimeParams();
        if (SameParams(p, running_)) return;
        if (PrepareStretchPreview(target_, start_, end_, p)) running_ = p;
    }
    // What must not change under the running test: the algorithm, the markers, the other
    // listening.
    void EnableDuringRealtime(bool on) {
        for (int32_t id : {kRsAlgorithm, kRsFindBeats, kRsResetBeats, kRsDetectTempo, kRsPreview, kRsPlayOriginal})
            ui::EnableWindow(GetDlgItem(id), on);
        if (on) Refresh();
    }
    void StopListening() {
        StopRealtime();
        if (PlaybackRunning) StopPreviewPlay(1);
    }

    static bool Resampling() { return GlobalStretchParams().sp_Operation == kStretchOpResample; }

    // An edit left: its value limited and taken (refresh: every control follows).
    void Commit(int32_t id, bool refresh = true) {
        StretchParams& p = GlobalStretchParams();
        double v = 0;
        if (!ParseNumber(GetDlgItemText(id), &v)) {
            if (refresh) Refresh();
            return;
        }
        double lo = 0, hi = 0;
        switch (id) {
            case kRsFactor:
                ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                if (v == 0) return;
                p.sp_Factor = p.sp_TimeFactor = float(std::clamp(v, lo, hi));
                if (Resampling()) p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
                break;
            case kRsPitch:
                ResamPitchLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                p.sp_Pitch = float(std::clamp(v, lo, hi));
                if (Resampling()) {
                    ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                    p.sp_Factor = p.sp_TimeFactor = float(std::clamp(std::pow(2.0, -p.sp_Pitch / 12.0), lo, hi));
                }
                break;
            case kRsNewRate:
                if (!Resampling() || oldRate_ <= 0 || v <= 0) break;
                ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                p.sp_Factor = p.sp_TimeFactor = float(std::clamp((v + 0.5) / oldRate_, lo, hi));
                p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
                break;
            case kRsCrossfade: p.sp_Crossfade = std::clamp(int32_t(v), 200, 3000); break;
            case kRsThreshold: {
                const float t = float(std::clamp(v, 0.0, 100.0));
                const bool changed = t != g_BeatThreshold;
                g_BeatThreshold = t;
                // A new threshold finds the markers again while detection is on.
                if (changed && refresh && MarkerMode(p) && IsDlgButtonChecked(kRsFindBeats) == BST_CHECKED) FindBeats();
                break;
            }
            case kRsOldBpm: oldBpm_ = std::clamp(v, 1.0, 1200.0); break;
            case kRsNewBpm:
                // A new tempo of 0 gives back the old one.
                if (v == 0) v = oldBpm_;
                ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                p.sp_Factor = p.sp_TimeFactor = float(std::clamp(oldBpm_ / std::clamp(v, 1.0, 1200.0), lo, hi));
                if (Resampling()) p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
                break;
            default: return;
        }
        if (refresh) Refresh();
    }

    // The values a factor gives, without touching the edit being typed in.
    void ShowDerived(double factor, int32_t typing) {
        if (!(factor > 0)) return;
        updating_ = true;
        const bool resampling = Resampling();
        const int32_t op = GlobalStretchParams().sp_Operation;
        if (typing != kRsFactor) SetDlgItemText(kRsFactor, Format("%g", factor).c_str());
        if (resampling && typing != kRsPitch) SetDlgItemText(kRsPitch, Format("%#.2f", -12.0 * std::log2(factor)).c_str());
        if (typing != kRsNewRate)
            SetDlgItemText(kRsNewRate, std::to_string(resampling ? int64_t(oldRate_ * factor) : oldRate_).c_str());
        const int64_t length = op == kStretchOpPitch ? oldLength_ : int64_t(double(oldLength_) * factor + 0.1);
        SetDlgItemText(kRsNewLength, std::to_string(length).c_str());
        if (typing != kRsOldBpm) SetDlgItemText(kRsOldBpm, Format("%g", oldBpm_).c_str());
        if (typing != kRsNewBpm) SetDlgItemText(kRsNewBpm, Format("%g", oldBpm_ / factor).c_str());
        updating_ = false;
    }

    // Every control from the settings record.
    void Refresh() {
        StretchParams& p = GlobalStretchParams();
        double lo = 0, hi = 0;
        ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
        p.sp_Factor = p.sp_TimeFactor = float(std::clamp(double(p.sp_Factor), lo, hi));
        ResamPitchLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
        p.sp_Pitch = float(std::clamp(double(p.sp_Pitch), lo, hi));
        if (Resampling()) p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
        updating_ = true;
        SetDlgItemText(kRsFactor, Format("%g", double(p.sp_Factor)).c_str());
        SetDlgItemText(kRsPitch, Format("%#.2f", double(p.sp_Pitch)).c_str());
        SetDlgItemText(kRsCrossfade, std::to_string(p.sp_Crossfade).c_str());
        SetDlgItemText(kRsThreshold, Format("%#.4f", double(g_BeatThreshold)).c_str());
        updating_ = false;
        const bool markers = MarkerMode(p), smooth = !Resampling() && p.sp_Mode == kStretchModeSmooth;
        ui::EnableWindow(GetDlgItem(kRsNewRate), Resampling());
        ui::EnableWindow(GetDlgItem(kRsCrossfade), !Resampling() && p.sp_Mode == kStretchModeStandard);
        ui::EnableWindow(GetDlgItem(kRsSmoothness), smooth);
        ui::EnableWindow(GetDlgItem(kRsPitch), p.sp_Mode != kStretchModeSlicing || Resampling());
        for (int32_t id : {kRsFindBeats, kRsResetBeats, kRsThreshold})
            ui::EnableWindow(GetDlgItem(id), markers && target_ != nullptr && end_ > start_ && !realtime_);
        ShowDerived(p.sp_Factor, 0);
        FollowRealtime();
    }

    // The range's tempo from its beats becomes the old tempo.
    void DetectTempo() {
        const TempoEstimate e = DetectRangeTempo(target_, start_, end_);
        if (e.te_Bpm <= 0) {
            SetDlgItemText(kRsTempoText, "No tempo found");
            return;
        }
        oldBpm_ = std::round(e.te_Bpm * 10.0) / 10.0;
        SetDlgItemText(kRsTempoText, Format("Tempo %.1f BPM, confidence %.2f", e.te_Bpm, e.te_Confidence).c_str());
        Refresh();
    }

    // The range's "Beat" markers from the beat tracker at the threshold.
    void FindBeats() {
        if (!target_ || end_ <= start_ || !MarkerMode(GlobalStretchParams())) return;
        FindRangeBeatMarkers(target_, start_, end_, g_BeatThreshold);
        detected_ = true;
        svc::view::DrawTimeRulers(target_);
    }

    void Store() {
        StretchParams& p = GlobalStretchParams();
        if (p.sp_Crossfade == 0) p.sp_Crossfade = 900;
        SetSetting("Factors", "ResaFaktor", double(p.sp_Factor));
        SetSetting("Factors", "ResaAlgorithmus", double(p.sp_Operation));
        SetSetting("Factors", "ResaDelta", double(p.sp_Crossfade));
    }

    ProjektInfo* target_;
    int32_t start_, end_;
    int64_t oldLength_;
    int32_t oldRate_;
    double oldBpm_;
    int32_t lastTyped_ = kRsFactor;
    bool updating_ = false, detected_ = false, realtime_ = false;
    StretchParams running_{};
    SavedBeatMarkers saved_;
};

int32_t ResamRunner(EffectCall& call) {
    return RunResamDialogOver(call.project, call.target, call.start, call.end) == kResamResult ? 1 : 0;
}
EffectProcessor* StretchProcessor(EffectCall&) { return new StretchEffectProcessor(GlobalStretchParams()); }

} // namespace

void ResamFactorLimits(int32_t operation, int32_t mode, double* low, double* high) {
    if (operation != kStretchOpPitch && operation != kStretchOpTime) {
        *low = 0.1, *high = 10.0;
    } else if (mode == kStretchModeSmooth) {
        *low = 0.2, *high = 50.0;
    } else {
        *low = 0.5, *high = 2.0;
    }
}

void ResamPitchLimits(int32_t operation, int32_t mode, double* low, double* high) {
    const bool wide = (operation != kStretchOpPitch && operation != kStretchOpTime) || mode == kStretchModeSmooth;
    *low = wide ? -36.0 : -12.0;
    *high = wide ? 24.0 : 12.0;
}

void ResetResamDialogState() {
    g_FirstOpening = true;
    g_BeatThreshold = 50.0f;
    g_LastPreview = LastPreview{};
}

int32_t RunResamDialog(ProjektInfo* pi) {
    if (!pi) return 0;
    const bool wave = pi->pi_Kind == kProjektWave;
    return RunResamDialogOver(pi, wave ? pi : nullptr, wave ? std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0,
                              wave ? std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0);
}

int32_t RunResamDialogOver(ProjektInfo* pi, ProjektInfo* target, int32_t start, int32_t end) {
    if (!pi) return 0;
    if (g_FirstOpening) LoadFirstOpening();
    RegisterResam();
    const int32_t block = PlaySettings.RealTimeBufferSize;
    PlaySettings.RealTimeBufferSize = std::min(block, kDialogPlayBlock);
    ResamDialog dlg(pi, target, start, end);
    const bool ok = dlg.DoModal() == IDOK;
    PlaySettings.RealTimeBufferSize = block;
    return ok ? kResamResult : 0;
}

void InstallStretchEffectEntries() {
    for (int32_t n : {15, 16, 17}) SetEffectEntry(n, {ResamRunner, StretchProcessor, 0});
}
