// "Resample / Timestretching": the operation, factor and pitch with the values they give, and the
// effect entries that process the range after OK.
#include "ui/edit/ResamDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include <cstring>
#include <unistd.h>

#include "core/ByteOrder.h"
#include "core/FileNames.h"
#include "core/OpenProjekts.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/ProjektTexts.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "core/services/CdService.h"
#include "core/services/ViewService.h"
#include "edit/ResampleProject.h"
#include "edit/StretchPreview.h"
#include "edit/StretchProcess.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/Transport.h"
#include "project/FileProbe.h"
#include "project/SpecialProjects.h"
#include "project/WavWrite.h"
#include "platform/base/Thread.h"
#include "platform/ui/Frame.h"
#include "view/OpenFiles.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/EffectDispatcher.h"
#include "ui/edit/EffectPreview.h"

using namespace editui;
using ui::ControlKind;

// When its TickCount is set, Tap takes the time from it instead of from the platform clock.
TempoTapClockSeam TempoTapClock;

namespace {

// RunResamDialogOver returns this after OK and ResamRunner compares against it; Preview passes the
// same number to StartOfflinePreview.
constexpr int32_t kResamResult = 15;
// True until LoadFirstOpening has run. RunResamDialogForBatch clears it too, so that the stored
// defaults do not replace settings made beforehand.
bool g_FirstOpening = true;
// From 0 to 100. It is kept here and not in the stretch settings, so it outlives a single dialog.
float g_BeatThreshold = 50.0f;
// The play block while the dialog is open.
constexpr int32_t kDialogPlayBlock = 16000;

// The settings and range of the last offline preview: the same again plays its clip again.
struct LastPreview {
    StretchParams params{};
    ProjektInfo* project = nullptr;
    // With -1 and a null project, nothing matches before the first preview.
    int32_t start = -1, end = -1;
};
LastPreview g_LastPreview;

// The patcher: its window, the play block it found, the re-entry flags and the choice to open
// patched files again.
class ResamDialog;
// The open patcher, or null. A closed one moves to g_ClosedPatcher, where it waits for deletion.
ResamDialog* g_Patcher = nullptr;
// The block size to restore on closing; 0 means that it was not changed.
int32_t g_PatcherBlock = 0;
// g_PatcherOpening is set while the opening may be waiting for an answer, g_Patching while a file
// is being written. Both turn away a second call that arrives in between. g_ReopenPatched keeps
// the check box state between openings.
bool g_PatcherOpening = false, g_Patching = false, g_ReopenPatched = true;
void ClosePatcherWindow();
// The stretch code of the tempo block's last word: low byte the algorithm, 0x100 the cut
// correction switched off.
constexpr int32_t kZelbStretchCode = kZelbBytes - 4;
// The codes are stored in wave files, so their numbers must stay as they are. ModeOfStretchCode is
// the reverse and has to be changed together with this.
int32_t StretchCodeOfMode(int32_t mode) {
    switch (mode) {
        case kStretchModeSlicing: return 1;
        case kStretchModeStandard: return 2;
        case kStretchModeSmooth: return 3;
        case kStretchModeVoice: return 4;
        case kStretchModeBeatStretch: return 5;
        default: return 0;
    }
}
int32_t ModeOfStretchCode(int32_t code) {
    static const int32_t kModes[] = {kStretchModeNone, kStretchModeSlicing, kStretchModeStandard,
                                     kStretchModeSmooth, kStretchModeVoice, kStretchModeBeatStretch};
    // Drops the flag bits: 0x103 gives 3, the smooth mode. A low byte above 5 counts as no mode.
    const int32_t low = code & 0xFF;
    return low >= 0 && low <= 5 ? kModes[low] : kStretchModeNone;
}

// Decides whether a preview clip can be played again and whether the running test needs new
// settings. A field added to StretchParams has to be compared here too, or a change of it would go
// unnoticed in both places. Exact comparison of floats suffices, because an untouched value stays
// bit for bit the same.
bool SameParams(const StretchParams& a, const StretchParams& b) {
    return a.sp_Pitch == b.sp_Pitch && a.sp_Mode == b.sp_Mode && a.sp_Quality == b.sp_Quality &&
           a.sp_TimeFactor == b.sp_TimeFactor && a.sp_Factor == b.sp_Factor && a.sp_Operation == b.sp_Operation &&
           a.sp_ResampleA == b.sp_ResampleA && a.sp_ResampleB == b.sp_ResampleB && a.sp_Crossfade == b.sp_Crossfade &&
           a.sp_Formant == b.sp_Formant && a.sp_FormantOff == b.sp_FormantOff;
}

// The real-time test's settings: its own anti-aliasing switch.
StretchParams RealtimeParams() {
    // A copy, so putting switch B in the place of switch A does not alter the settings used for
    // processing.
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
        case kStretchModeVoice: return kRsItemVoice;
        default: return kRsItemStandard;
    }
}
void ChooseItem(StretchParams* p, int32_t item) {
    // Indexed by combo item, so the order must match the strings added in OnInitDialog. Item 0,
    // the resampling, gets the standard mode.
    static const int32_t kModes[] = {kStretchModeStandard, kStretchModeStandard, kStretchModeSmooth,
                                     kStretchModeSlicing, kStretchModeBeatStretch, kStretchModeVoice};
    // This also catches the -1 of a combo box without a selection.
    if (item < 0 || item > kRsItemVoice) item = kRsItemStandard;
    p->sp_Operation = item == kRsItemResample ? kStretchOpResample : kStretchOpTime;
    p->sp_Mode = kModes[item];
}
// True for the modes that cut at beat markers. A slicing mode left over under a resampling does
// not count.
bool MarkerMode(const StretchParams& p) {
    return p.sp_Operation != kStretchOpResample &&
           (p.sp_Mode == kStretchModeSlicing || p.sp_Mode == kStretchModeBeatStretch);
}

// Both variants share most controls. The patcher has the wave tempo and the reopen box where the
// normal dialog has the formant controls, so code that touches either group must test patcher_
// first.
void RegisterResam(bool patcher = false) {
    ui::DialogTemplate t = patcher ? ui::NewDialogTemplate(kResamPatcherId, "Timestretch / Pitchshift Patcher", 290, 262)
                                   : ui::NewDialogTemplate(kResamDialogId, "Resample / Timestretching / Pitchshifting", 290, 256);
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
    t.items.push_back(Item(ControlKind::kButton, kRsTapTempo, "Tap", 80, 156, 30, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kRsPlayTempo, "Play Tempo", 113, 156, 55, 14, WS_GROUP));
    // The tempo's line runs the dialog's width at its foot.
    t.items.push_back(Item(ControlKind::kStatic, kRsTempoText, "", 7, patcher ? 248 : 242, 276, 9));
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
    if (patcher) {
        t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Wave BPM:", 7, 216, 50, 9, WS_GROUP));
        t.items.push_back(Item(ControlKind::kEdit, kRsWaveBpm, "", 60, 214, 45, 12, WS_GROUP));
        // The literals are split after the hex escapes because the next letters, "e" and "f", are
        // hex digits too and would otherwise become part of the escape.
        t.items.push_back(Item(ControlKind::kCheckBox, kRsReopenPatched, "Gepatchte Projekte nicht schlie\xc3\x9f" "en (Neu \xc3\xb6" "ffnen)",
                               7, 232, 220, 10, WS_GROUP));
        // Only the caption changes. The id stays IDOK, so the button still arrives in OnOK, which
        // calls Patch.
        for (ui::DialogItem& item : t.items)
            if (item.id == IDOK) item.text = "&Patch";
    } else {
        t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Formant:", 7, 214, 50, 9, WS_GROUP));
        t.items.push_back(Item(ControlKind::kEdit, kRsFormant, "", 60, 212, 45, 12, WS_GROUP));
        t.items.push_back(Item(ControlKind::kSlider, kRsFormantFader, "", 110, 211, 100, 14, WS_GROUP));
        t.items.push_back(Item(ControlKind::kCheckBox, kRsFormantCorrection, "formant factor correction", 7, 228, 150, 10,
                               WS_GROUP));
    }
    ui::RegisterDialogTemplate(t);
}

// The first opening in a program run: the defaults, then what [Factors] kept.
void LoadFirstOpening() {
    // Runs once per program run and replaces the whole settings record. Stored values outside
    // their range are ignored.
    StretchParams& p = GlobalStretchParams();
    p = StretchParams{};
    const double factor = Setting("Factors", "ResaFaktor", 1.1);
    // The range spans the limits of all algorithms; Refresh later narrows the factor to those of
    // the chosen one.
    if (factor >= 0.1 && factor <= 50.0) p.sp_Factor = p.sp_TimeFactor = float(factor);
    const int32_t op = int32_t(Setting("Factors", "ResaAlgorithmus", 0));
    if (op >= kStretchOpResample && op <= kStretchOpTime) p.sp_Operation = op;
    const int32_t fade = int32_t(Setting("Factors", "ResaDelta", 0));
    // A missing entry reads as 0 and so becomes 900, like any other value outside 200 to 3000.
    p.sp_Crossfade = fade >= 200 && fade <= 3000 ? fade : 900;
    g_FirstOpening = false;
}

// The settings live in the global record behind GlobalStretchParams, and the dialog edits that
// record directly. Typing only updates the dependent fields through ShowDerived; leaving an edit
// runs Commit, which limits and stores the value and calls Refresh. Refresh rewrites the controls
// from the record and passes changes on to a running real-time test. The class serves as the modal
// dialog and as the modeless patcher, which closes through ClosePatcherWindow instead of
// EndDialog.
class ResamDialog : public ui::Dialog {
public:
    // pi supplies the length, sample rate and tempo shown. target is the wave project that is
    // listened to and marked, and may be null. Without a stored tempo the old tempo starts at 120.
    ResamDialog(ProjektInfo* pi, ProjektInfo* target, int32_t start, int32_t end, bool patcher = false,
                HWND parent = nullptr)
        : ui::Dialog(patcher ? kResamPatcherId : kResamDialogId, parent), target_(target), start_(start), end_(end),
          oldLength_(GetProcessRangeLength(pi)), oldRate_(GetProcessSampleRate(pi)),
          oldBpm_(pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0), patcher_(patcher),
          kind_(patcher ? kStretchPreviewFollowedKind : kStretchPreviewKind) {}

    bool OnInitDialog() override {
        ui::EnableWindow(GetDlgItem(kRsHelp), false);
        // Done before the algorithm box is set below, because it puts the file's stored algorithm
        // into the settings.
        if (patcher_) InitPatcher();
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Resample"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Standard"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Smooth"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Beat Marker Slicing"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Beat Marker Stretching"));
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_ADDSTRING, 0, LPARAM("Monophonic Voice"));
        for (const char* q : {"0", "1", "2", "3", "4", "5"})
            ui::SendDlgItemMessage(Handle(), kRsSmoothness, CB_ADDSTRING, 0, LPARAM(q));
        StretchParams& p = GlobalStretchParams();
        // Without a valid stretch mode the normal dialog falls back to Standard. The patcher keeps
        // "none", so that Patch can insist on a choice.
        if (!patcher_ && ItemOf(p) == kRsItemStandard) p.sp_Mode = kStretchModeStandard;
        ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_SETCURSEL, WPARAM(ItemOf(p)), 0);
        ui::SendDlgItemMessage(Handle(), kRsSmoothness, CB_SETCURSEL, WPARAM(std::clamp(p.sp_Quality, 0, 5)), 0);
        // Taken before FindBeats can change the markers; "Reset Beat Marker" returns to this
        // state.
        saved_.Save(target_, start_, end_);
        SetDlgItemText(kRsOldRate, std::to_string(oldRate_).c_str());
        SetDlgItemText(kRsOldLength, (std::to_string(oldLength_) + "  ").c_str());
        CheckDlgButton(kRsSwitchA, p.sp_ResampleA == kStretchAntiAlias ? BST_CHECKED : BST_UNCHECKED);
        CheckDlgButton(kRsSwitchB, p.sp_ResampleB == kStretchAntiAlias ? BST_CHECKED : BST_UNCHECKED);
        // Without a target or with an empty range there is nothing to play or analyse.
        for (int32_t id : {kRsPreview, kRsPlayOriginal, kRsPlayStop})
            ui::EnableWindow(GetDlgItem(id), target_ != nullptr && end_ > start_);
        ui::EnableWindow(GetDlgItem(kRsDetectTempo), target_ != nullptr && end_ > start_);
        if (!patcher_) {
            // Every opening starts with the formants kept.
            p.sp_FormantOff = 0;
            CheckDlgButton(kRsFormantCorrection, BST_CHECKED);
            // 240 steps of 0.1 semitone cover -12 to +12.
            ui::SendMessage(GetDlgItem(kRsFormantFader), TBM_SETRANGE, 1, MAKELONG(0, 240));
        }
        Refresh();
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // updating_ leaves out scroll messages that arrive while Refresh moves the fader itself.
        if ((message == WM_HSCROLL || message == WM_VSCROLL) && lParam &&
            ui::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kRsFormantFader && !updating_) {
            const auto pos = int32_t(ui::SendMessage(reinterpret_cast<HWND>(lParam), TBM_GETPOS, 0, 0));
            // Position 150 gives 150 * 0.1 - 12 = 3.0 semitones, and 120 is the neutral middle.
            GlobalStretchParams().sp_Formant = float(std::clamp(pos, 0, 240) * 0.1 - 12.0);
            Refresh();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        StretchParams& p = GlobalStretchParams();
        const int32_t i = int32_t(id);
        // Writing an edit from code raises the same notifications as typing. They are passed on
        // without touching the settings.
        if (updating_) return ui::Dialog::OnCmdMsg(id, code, extra);
        // While typing, the dependent fields are shown but the settings stay as they were. An
        // incomplete number is therefore not limited or rewritten under the user's hands.
        if (code == int(EN_CHANGE)) {
            double v = 0;
            // Noted even if the text is not a number yet. CommitAll uses it to decide which of the
            // linked edits wins.
            if (i == kRsFactor || i == kRsPitch || i == kRsNewRate || i == kRsNewBpm) lastTyped_ = i;
            if (!ParseNumber(GetDlgItemText(i), &v)) return true;
            // Each edit is turned into a length factor. When resampling, +12 semitones give 2^-1 =
            // 0.5. A new tempo of 60 against an old one of 120 gives 2. For a rate the added 0.5
            // makes the later truncation return the typed number: 22050.5 / 44100 times 44100 is
            // cut back to 22050.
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
            int32_t item = int32_t(ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_GETCURSEL, 0, 0));
            // The patcher stores a stretch, never a resampling.
            if (patcher_ && item == kRsItemResample) {
                item = kRsItemStandard;
                ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_SETCURSEL, WPARAM(item), 0);
            }
            ChooseItem(&p, item);
            Refresh();
            return true;
        }
        if (i == kRsSmoothness && code == int(CBN_SELCHANGE)) {
            // The clamp turns the -1 of an empty selection into 0.
            p.sp_Quality = std::clamp(int32_t(ui::SendDlgItemMessage(Handle(), kRsSmoothness, CB_GETCURSEL, 0, 0)), 0, 5);
            return true;
        }
        // Everything below is a button or check box and reacts to clicks alone.
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        // Puts back the factor, pitch and formant shift; algorithm, crossfade and threshold are
        // kept.
        if (i == kRsReset) {
            p.sp_Factor = p.sp_TimeFactor = 1.0f;
            p.sp_Pitch = 0.0f;
            p.sp_Formant = 0.0f;
            Refresh();
            return true;
        }
        if (i == kRsDetectTempo) {
            DetectTempo();
            return true;
        }
        if (i == kRsPlayTempo) {
            PlayTempo();
            return true;
        }
        if (i == kRsTapTempo) {
            Tap();
            return true;
        }
        if (i == kRsFindBeats) {
            // Clearing the box leaves the markers that were found; the reset button takes them
            // away.
            if (IsDlgButtonChecked(kRsFindBeats) == BST_CHECKED) FindBeats();
            return true;
        }
        if (i == kRsResetBeats) {
            // The saved markers are put back only if FindBeats has run since, so the click does
            // not touch them otherwise.
            if (detected_) {
                saved_.Restore();
                detected_ = false;
                svc::view::DrawTimeRulers(target_);
            }
            CheckDlgButton(kRsFindBeats, BST_UNCHECKED);
            return true;
        }
        if (i == kRsFormantCorrection) {
            // The setting means "correction off", so the check mark is stored inverted.
            p.sp_FormantOff = IsDlgButtonChecked(kRsFormantCorrection) == BST_CHECKED ? 0 : 1;
            FollowRealtime();
            return true;
        }
        if (i == kRsSwitchA) {
            // The running test takes its anti-aliasing from switch B, so it needs no update here.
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
            // The original and the real-time test are not to play together, so the test ends
            // first.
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

    // Committing is needed here because the Enter key can press OK while an edit still has the
    // focus. The patcher takes its own way, since Patch may refuse and leave the window open.
    void OnOK() override {
        if (patcher_) {
            Patch();
            return;
        }
        StopListening();
        CommitAll();
        Store();
        EndDialog(IDOK);
    }
    void OnCancel() override {
        StopListening();
        // The settings are shared and have been changed along the way, so Cancel keeps and stores
        // them too. A value still being typed is not taken.
        Store();
        if (patcher_) {
            ClosePatcherWindow();
            return;
        }
        EndDialog(IDCANCEL);
    }
    ProjektInfo* Target() const { return target_; }

private:
    // Every edit taken; what was typed last wins where the values depend on each other
    // (resampling).
    void CommitAll() {
        // The old tempo goes first, because a new tempo is turned into a factor by dividing by it.
        // The calls pass false, since a Refresh in between would overwrite edits that have not
        // been read yet.
        Commit(kRsOldBpm, false);
        // When resampling, factor, pitch, rate and tempo are four views of one value, so the one
        // typed last is taken alone.
        if (Resampling()) {
            Commit(lastTyped_, false);
        } else {
            // In a stretch, pitch is independent of length. The length comes from the new tempo or
            // the factor, and pitch is taken as well.
            Commit(lastTyped_ == kRsNewBpm ? kRsNewBpm : kRsFactor, false);
            Commit(kRsPitch, false);
        }
        Commit(kRsCrossfade, false);
        Commit(kRsThreshold, false);
        if (!patcher_) Commit(kRsFormant, false);
    }

    bool Listenable() const { return target_ != nullptr && end_ > start_; }

    // "Pre&view": the settings over the range's first seconds, processed offline and played;
    // the same settings again play the same clip again.
    void Preview() {
        if (!Listenable()) return;
        StopRealtime();
        CommitAll();
        Store();
        // CommitAll does not update the controls, so the limited values are shown here.
        Refresh();
        const StretchParams& p = GlobalStretchParams();
        // Slicing and beat stretching need suitable markers in the range; without them the preview
        // is not started.
        if (MarkerMode(p) && !CheckSlicingMarkers(target_, start_, end_, p.sp_Mode, true)) return;
        const LastPreview& last = g_LastPreview;
        // The clip is used again only for the same project, range and settings. Marker modes are
        // left out, because markers can change while the settings stay equal.
        if (GetPreviewProject() && last.project == target_ && last.start == start_ && last.end == end_ &&
            SameParams(last.params, p) && !MarkerMode(p)) {
            PlayPreviewProject();
            return;
        }
        if (PlaybackRunning) StopPlay(1);
        // Noted together with the start, so the next identical call finds its match.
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
        // Needed although no test is running: one that ended by itself leaves realtime_ set, its
        // data allocated and controls disabled. This clears that up before a new start.
        StopRealtime();
        CommitAll();
        Refresh();
        const StretchParams p = RealtimeParams();
        if (MarkerMode(p) && !CheckSlicingMarkers(target_, start_, end_, p.sp_Mode, true)) return;
        if (PlaybackRunning) StopPreviewPlay(1);
        // Prepared before realtime_ is set, so after a failure the dialog is still in its normal
        // state.
        if (!PrepareStretchPreview(target_, start_, end_, p)) return;
        // FollowRealtime compares later settings with this copy.
        running_ = p;
        realtime_ = true;
        EnableDuringRealtime(false);
        if (!StopEffectPreview(target_, kind_)) StopEffectPreview(target_, kind_);
        // When playing cannot start, StopRealtime frees the prepared data and enables the controls
        // again.
        if (!StartEffectPreview(target_, kind_, -1)) StopRealtime();
    }
    // "Play Tempo": the range with a click on every position of the tempo analysis's beat
    // grid, as the analysis finds it; again, or any other listening, stops it.
    void PlayTempo() {
        if (!Listenable()) return;
        // Read before StopRealtime clears the flag. It makes a second press stop the clicks
        // instead of starting them again.
        const bool wasTempo = tempoPlaying_ && RealtimeRunning();
        StopRealtime();
        if (wasTempo) return;
        if (PlaybackRunning) StopPreviewPlay(1);
        if (!PrepareTempoPreview(target_, start_, end_)) return;
        // tempoPlaying_ keeps FollowRealtime from putting a stretch preview in place of the click
        // track.
        realtime_ = tempoPlaying_ = true;
        EnableDuringRealtime(false);
        if (!StopEffectPreview(target_, kind_)) StopEffectPreview(target_, kind_);
        if (!StartEffectPreview(target_, kind_, -1)) StopRealtime();
    }
    // realtime_ alone is not enough, since the playback may have ended or been replaced. The first
    // play unit must still be playing this dialog's kind.
    bool RealtimeRunning() const { return realtime_ && PlaybackRunning && PlayUnits[0].pu_Kind == kind_; }
    void StopRealtime() {
        if (!realtime_) return;
        // Cleared before the controls are enabled below. That step calls Refresh, which would
        // otherwise prepare a new preview through FollowRealtime and keep the marker buttons
        // disabled.
        realtime_ = tempoPlaying_ = false;
        // Playback ends before the data it reads is freed.
        if (PlaybackRunning) StopPreviewPlay(1);
        FreeStretchPreview();
        EnableDuringRealtime(true);
    }
    // A change of the settings reaches the running test whole.
    void FollowRealtime() {
        // A change of nothing is filtered out, since Refresh comes here often. running_ moves on
        // only after success, so a failed update is tried again at the next call.
        if (!realtime_ || tempoPlaying_) return;
        const StretchParams p = RealtimeParams();
        if (SameParams(p, running_)) return;
        if (PrepareStretchPreview(target_, start_, end_, p)) running_ = p;
    }
    // What must not change under the running test: the algorithm, the markers, the other
    // listening.
    void EnableDuringRealtime(bool on) {
        for (int32_t id : {kRsAlgorithm, kRsFindBeats, kRsResetBeats, kRsDetectTempo, kRsPreview, kRsPlayOriginal})
            ui::EnableWindow(GetDlgItem(id), on);
        // The loop enables its controls without regard to the algorithm; Refresh then disables
        // those that do not apply.
        if (on) Refresh();
    }
    // Also ends playing that is not the real-time test, such as the offline clip or the original.
    void StopListening() {
        StopRealtime();
        if (PlaybackRunning) StopPreviewPlay(1);
    }

    // The patcher over the whole file: its stored algorithm and tempo, "&Patch" in place of OK.
    void InitPatcher() {
        // Needs a target, which OpenResamPatcher guarantees.
        StretchParams& p = GlobalStretchParams();
        char title[400];
        std::snprintf(title, sizeof title, "Timestretch / Pitchshift Patcher [%s]", target_->pi_Name);
        SetWindowText(title);
        p.sp_Operation = kStretchOpTime;
        // A file without a stored algorithm gives "none": Refresh then clears the combo box and
        // disables "&Patch" until one is chosen.
        p.sp_Mode = ModeOfStretchCode(GetI32(target_->pi_ZelbBlock, kZelbStretchCode));
        const double tempo = GetZelbTempo(target_->pi_ZelbBlock);
        // Patch cannot read "---" as a number and so takes it as a tempo of 0.
        SetDlgItemText(kRsWaveBpm, tempo > 0 ? Format("%g", tempo).c_str() : "---");
        ui::EnableWindow(GetDlgItem(kRsOldBpm), false);
        ui::EnableWindow(GetDlgItem(kRsNewBpm), false);
        CheckDlgButton(kRsReopenPatched, g_ReopenPatched ? BST_CHECKED : BST_UNCHECKED);
    }

    // "&Patch": the file's tempo and algorithm stored in it; the file written beside itself,
    // read back and put in its place, then opened again when asked.
    void Patch() {
        // Patching can show message boxes, and the flag turns away a second call during that time.
        if (g_Patching) return;
        // The window is modeless, so its file may have been closed meanwhile. This is tested
        // before target_ is read.
        if (!IsOpenWaveProjekt(target_)) {
            ClosePatcherWindow();
            return;
        }
        StretchParams& p = GlobalStretchParams();
        if (p.sp_Mode == kStretchModeNone) {
            ShowMessage("No algorithm was selected!", kMbOk);
            return;
        }
        // The patch covers the whole file, so the markers are checked from 0 to its length and not
        // over start_ and end_.
        if (MarkerMode(p) && !CheckSlicingMarkers(target_, 0, target_->pi_Length, p.sp_Mode, true)) return;
        StopListening();
        CommitAll();
        Store();
        g_ReopenPatched = IsDlgButtonChecked(kRsReopenPatched) == BST_CHECKED;
        double bpm = 0;
        if (!ParseNumber(GetDlgItemText(kRsWaveBpm), &bpm)) bpm = 0;
        // An unreadable tempo has become 0, which PatchWaveFile stores in the block without
        // changing the project's own tempo.
        bpm = std::clamp(bpm, 0.0, 240.0);
        const int32_t code = StretchCodeOfMode(p.sp_Mode);
        ProjektInfo* pi = target_;
        g_Patching = true;
        const bool reopen = g_ReopenPatched;
        ui::ShowWindow(Handle(), SW_HIDE);
        PatchWaveFile(pi, bpm, code, reopen);
        g_Patching = false;
        // This hides the window and queues it for deletion but does not delete it, so returning
        // through this method is still valid.
        ClosePatcherWindow();
    }

    // Static, so it works without the dialog's members while the project is being closed. The
    // order matters: change the project in memory, write a new file, check it, close the project,
    // and only then replace the original.
    static void PatchWaveFile(ProjektInfo* pi, double bpm, int32_t code, bool reopen) {
        // The old block and tempo are kept to undo the change if writing fails.
        uint8_t before[kZelbBytes];
        std::memcpy(before, pi->pi_ZelbBlock, kZelbBytes);
        const double tempoBefore = pi->pi_Tempo;
        SetZelbTempo(pi->pi_ZelbBlock, bpm);
        PutI32(pi->pi_ZelbBlock, kZelbStretchCode, code);
        if (bpm > 0) pi->pi_Tempo = bpm;
        // Copied into a string of its own, because it is still needed after the project has been
        // closed.
        const std::string path = GetProjektFilePath(pi);
        const size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
        // The extension is replaced only if the last dot belongs to the file name: "/a/loop.wav"
        // gives "/a/loop.WAV_", and "/a.b/loop" gives "/a.b/loop.WAV_". Staying in the same folder
        // lets a rename put the file in place.
        const std::string temp = (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path) + ".WAV_";
        // On failure the partial file is removed and the project gets its old block and tempo
        // back; the original has not been touched by then.
        if (!SaveWaveFile(temp.c_str(), pi) || !WrittenWaveReadsBack(temp, pi)) {
            std::remove(temp.c_str());
            std::memcpy(pi->pi_ZelbBlock, before, kZelbBytes);
            pi->pi_Tempo = tempoBefore;
            ShowMessage(("The patched file could not be written; \"" + path + "\" is unchanged.").c_str(), kMbOk);
            return;
        }
        // The changes are in the temporary file by now, so the count of unsaved edits is cleared
        // before closing.
        pi->pi_EditCount = 0;
        // The project's own files (its project file and overviews beside the WAV) go with it,
        // so that the file opens again from what the patch wrote.
        if (CloseProjekt(pi, 0) != kCloseDone || !DeleteProjectFiles(path.c_str()) ||
            std::rename(temp.c_str(), path.c_str()) != 0) {
            ShowMessage(("The patched file stays beside the original as \"" + temp + "\".").c_str(), kMbOk);
            return;
        }
        if (reopen) OpenFileByPath(path.c_str(), 1, 1, nullptr, nullptr, 0);
    }
    // The written file is a WAVE file of the project's format and every frame.
    static bool WrittenWaveReadsBack(const std::string& path, ProjektInfo* pi) {
        plat::MmioHandle h = OpenMmioFile(const_cast<char*>(path.c_str()), kOfRead, 0);
        if (!h) return false;
        char name[kMaxPath];
        std::snprintf(name, sizeof name, "%s", path.c_str());
        // The handle is passed by address, so it is tested again before closing.
        const int32_t kind = CheckFile(&h, name, 1);
        if (h) CloseMmioFile(h);
        SampleInfo* first = FirstTrack(pi);
        // For example 1000 frames of one stereo track with 2 bytes per sample make 4000 bytes.
        // Comparing this with the data length finds a file that was cut short, even if its header
        // is valid.
        const int64_t bytes = first ? int64_t(pi->pi_Length) * TrackCount(pi) * first->si_Channels * first->si_SampleBytes : 0;
        return kind == kFtWave && int64_t(ImportFormat.DataLength) == bytes;
    }

    static bool Resampling() { return GlobalStretchParams().sp_Operation == kStretchOpResample; }

    // An edit left: its value limited and taken (refresh: every control follows).
    void Commit(int32_t id, bool refresh = true) {
        // Limits depend on operation and mode, so they are fetched for each value. In a
        // resampling, factor and pitch are one value, and the case that sets one also sets the
        // other.
        StretchParams& p = GlobalStretchParams();
        double v = 0;
        if (!ParseNumber(GetDlgItemText(id), &v)) {
            // Text that is not a number is replaced by the value still in force.
            if (refresh) Refresh();
            return;
        }
        double lo = 0, hi = 0;
        switch (id) {
            case kRsFactor:
                ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                // Without this, the clamp would turn a 0 into the lowest factor.
                if (v == 0) return;
                p.sp_Factor = p.sp_TimeFactor = float(std::clamp(v, lo, hi));
                // Twice the length sounds an octave lower: a factor of 2 gives -12 semitones, and
                // 0.5 gives +12.
                if (Resampling()) p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
                break;
            case kRsPitch:
                ResamPitchLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                p.sp_Pitch = float(std::clamp(v, lo, hi));
                if (Resampling()) {
                    ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                    // A pitch of 24 gives a factor of 2^-2 = 0.25. The result is limited again,
                    // now by the factor's own range.
                    p.sp_Factor = p.sp_TimeFactor = float(std::clamp(std::pow(2.0, -p.sp_Pitch / 12.0), lo, hi));
                }
                break;
            case kRsNewRate:
                // A stretch keeps the sample rate, so the edit has no effect there.
                if (!Resampling() || oldRate_ <= 0 || v <= 0) break;
                ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
                p.sp_Factor = p.sp_TimeFactor = float(std::clamp((v + 0.5) / oldRate_, lo, hi));
                p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
                break;
            case kRsCrossfade: p.sp_Crossfade = std::clamp(int32_t(v), 200, 3000); break;
            case kRsFormant: p.sp_Formant = float(std::clamp(v, -12.0, 12.0)); break;
            case kRsThreshold: {
                const float t = float(std::clamp(v, 0.0, 100.0));
                // Compared before the old value is overwritten. The markers are searched again
                // only for a real change, and not while CommitAll is running.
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
                // An old tempo of 120 and a new one of 100 give a factor of 1.2. The new tempo is
                // kept at 1 or more, so the division is defined.
                p.sp_Factor = p.sp_TimeFactor = float(std::clamp(oldBpm_ / std::clamp(v, 1.0, 1200.0), lo, hi));
                if (Resampling()) p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
                break;
            // Edits without a setting of their own, such as the patcher's wave tempo, are left as
            // typed.
            default: return;
        }
        if (refresh) Refresh();
    }

    // The values a factor gives, without touching the edit being typed in.
    void ShowDerived(double factor, int32_t typing) {
        // Written as a negation so that a factor that is not a number is turned away along with
        // zero and negative ones.
        if (!(factor > 0)) return;
        // The edits written here would otherwise report changes and start the calculation again.
        updating_ = true;
        const bool resampling = Resampling();
        const int32_t op = GlobalStretchParams().sp_Operation;
        // typing names the edit that must keep its text. Refresh passes 0, which stands for none
        // of them.
        if (typing != kRsFactor) SetDlgItemText(kRsFactor, Format("%g", factor).c_str());
        if (resampling && typing != kRsPitch) SetDlgItemText(kRsPitch, Format("%#.2f", -12.0 * std::log2(factor)).c_str());
        // Only a resampling changes the rate: 44100 with a factor of 0.5 shows 22050.
        if (typing != kRsNewRate)
            SetDlgItemText(kRsNewRate, std::to_string(resampling ? int64_t(oldRate_ * factor) : oldRate_).c_str());
        // The 0.1 makes up for rounding before the fraction is cut: a product of 99.99999 still
        // shows 100. A pure pitch shift keeps the length.
        const int64_t length = op == kStretchOpPitch ? oldLength_ : int64_t(double(oldLength_) * factor + 0.1);
        SetDlgItemText(kRsNewLength, std::to_string(length).c_str());
        if (typing != kRsOldBpm) SetDlgItemText(kRsOldBpm, Format("%g", oldBpm_).c_str());
        // A longer result is slower: 120 BPM with a factor of 1.25 shows 96.
        if (typing != kRsNewBpm) SetDlgItemText(kRsNewBpm, Format("%g", oldBpm_ / factor).c_str());
        updating_ = false;
    }

    // Every control from the settings record.
    void Refresh() {
        // Also corrects the record itself. A new algorithm may allow less than the old one, so the
        // values are limited again before they are shown.
        StretchParams& p = GlobalStretchParams();
        if (patcher_) {
            // The use by other projects is not checked here and no question is asked, since this
            // runs on each refresh; OpenResamPatcher has asked already.
            ui::EnableWindow(GetDlgItem(IDOK), p.sp_Mode != kStretchModeNone && CanPatchProject(target_, false, false));
            // ItemOf would show Standard for "none", so the selection is cleared instead.
            if (p.sp_Mode == kStretchModeNone) ui::SendDlgItemMessage(Handle(), kRsAlgorithm, CB_SETCURSEL, WPARAM(-1), 0);
        }
        double lo = 0, hi = 0;
        ResamFactorLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
        // A factor of 5 set under Smooth becomes 2 after changing to Standard, for example.
        p.sp_Factor = p.sp_TimeFactor = float(std::clamp(double(p.sp_Factor), lo, hi));
        ResamPitchLimits(p.sp_Operation, p.sp_Mode, &lo, &hi);
        p.sp_Pitch = float(std::clamp(double(p.sp_Pitch), lo, hi));
        // Replaces the pitch limited above, because in a resampling the pitch follows from the
        // factor.
        if (Resampling()) p.sp_Pitch = float(-12.0 * std::log2(p.sp_Factor));
        updating_ = true;
        SetDlgItemText(kRsFactor, Format("%g", double(p.sp_Factor)).c_str());
        SetDlgItemText(kRsPitch, Format("%#.2f", double(p.sp_Pitch)).c_str());
        SetDlgItemText(kRsCrossfade, std::to_string(p.sp_Crossfade).c_str());
        SetDlgItemText(kRsThreshold, Format("%#.4f", double(g_BeatThreshold)).c_str());
        if (!patcher_) {
            SetDlgItemText(kRsFormant, Format("%.3f", double(p.sp_Formant)).c_str());
            // The reverse of the calculation in WindowProc: 3.0 semitones give position 150.
            ui::SendMessage(GetDlgItem(kRsFormantFader), TBM_SETPOS, 1, LPARAM(std::lround((p.sp_Formant + 12.0) * 10.0)));
        }
        updating_ = false;
        const bool markers = MarkerMode(p), smooth = !Resampling() && p.sp_Mode == kStretchModeSmooth;
        ui::EnableWindow(GetDlgItem(kRsNewRate), Resampling());
        // The crossfade length applies to the standard algorithm alone.
        ui::EnableWindow(GetDlgItem(kRsCrossfade), !Resampling() && p.sp_Mode == kStretchModeStandard);
        ui::EnableWindow(GetDlgItem(kRsSmoothness), smooth);
        ui::EnableWindow(GetDlgItem(kRsPitch), p.sp_Mode != kStretchModeSlicing || Resampling());
        for (int32_t id : {kRsFindBeats, kRsResetBeats, kRsThreshold})
            ui::EnableWindow(GetDlgItem(id), markers && target_ != nullptr && end_ > start_ && !realtime_);
        // The voice shifts by its grains and slices are copied: no anti-aliasing resampler.
        const bool voice = !Resampling() && p.sp_Mode == kStretchModeVoice;
        const bool noSwitches = voice || (!Resampling() && p.sp_Mode == kStretchModeSlicing);
        for (int32_t id : {kRsSwitchA, kRsSwitchB}) ui::EnableWindow(GetDlgItem(id), !noSwitches);
        // The patcher's template has no formant controls. In the normal dialog they appear for the
        // voice algorithm only.
        if (!patcher_)
            for (int32_t id : {kRsFormant, kRsFormantFader, kRsFormantCorrection})
                ui::ShowWindow(GetDlgItem(id), voice ? SW_SHOW : SW_HIDE);
        ShowDerived(p.sp_Factor, 0);
        // Last, so the running test receives the values after they have been limited.
        FollowRealtime();
    }

    // The range's tempo, followed over it, becomes the old tempo; the other candidates are shown.
    void DetectTempo() {
        const TempoCourse c = DetectRangeTempo(target_, start_, end_);
        const TempoEstimate& e = c.tc_Estimate;
        // Kept even if no tempo was found, so that Tap does not match against the result of an
        // earlier detection.
        detectedTempo_ = e;
        if (e.te_Bpm <= 0) {
            SetDlgItemText(kRsTempoText, "No tempo found");
            return;
        }
        // Rounded to a tenth: 124.96 becomes 125.0. The factor stays, so the new tempo shown moves
        // with the old one.
        oldBpm_ = std::round(e.te_Bpm * 10.0) / 10.0;
        std::string text = Format("Tempo %.1f BPM, confidence %.2f, held %d/%d", e.te_Bpm, e.te_Confidence,
                                  c.tc_WinnerUsage, c.tc_Windows);
        if (c.tc_LockedBpm > 0) text += Format(", locked at %.1f", c.tc_LockedBpm);
        for (int32_t i = 0; i < e.te_Candidates; ++i)
            text += Format(i == 0 ? "; also %.1f" : ", %.1f", e.te_CandidateBpm[i]);
        SetDlgItemText(kRsTempoText, text.c_str());
        Refresh();
    }

    // A tap on the beat: from the second one the tapped tempo becomes the old tempo, from the
    // fifth the detected tempo or candidate it matches. A pause of 3 s starts again.
    void Tap() {
        const uint32_t now = TempoTapClock.TickCount ? TempoTapClock.TickCount() : plat::TickCount();
        // The unsigned difference also holds when the tick counter wraps between two taps.
        if (taps_ == 0 || now - lastTap_ > 3000) {
            taps_ = 1;
            firstTap_ = lastTap_ = now;
            SetDlgItemText(kRsTempoText, "Tap on the beat");
            return;
        }
        ++taps_;
        lastTap_ = now;
        // Gets the number of taps and the time from the first to the last: four taps 500 ms apart
        // pass 4 and 1500.
        const TempoChoice t = ChooseTempo(detectedTempo_, taps_, lastTap_ - firstTap_);
        // Any other answer leaves the old tempo and the text as they are.
        if (t.tk_Kind != kTempoTap && t.tk_Kind != kTempoMatched) return;
        oldBpm_ = std::clamp(std::round(t.tk_Bpm * 10.0) / 10.0, 1.0, 1200.0);
        SetDlgItemText(kRsTempoText, Format(t.tk_Kind == kTempoMatched ? "Matched tempo %.1f BPM (%d taps)"
                                                                       : "Tap tempo %.1f BPM (%d taps)",
                                            oldBpm_, taps_).c_str());
        Refresh();
    }

    // The range's "Beat" markers from the beat tracker at the threshold.
    void FindBeats() {
        // Also guards the call from the check box, which may come when a marker mode is no longer
        // chosen.
        if (!target_ || end_ <= start_ || !MarkerMode(GlobalStretchParams())) return;
        FindRangeBeatMarkers(target_, start_, end_, g_BeatThreshold);
        // Tells the reset button that there are changed markers to undo.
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

    // Borrowed; null for a project that is not a wave project.
    ProjektInfo* target_;
    int32_t start_, end_;
    // Length and rate of the source before processing; the "new" fields are calculated from them.
    int64_t oldLength_;
    int32_t oldRate_;
    // The tempo the source is taken to have. It comes from the project, the edit, the detection or
    // the taps.
    double oldBpm_;
    TempoEstimate detectedTempo_{};
    int32_t taps_ = 0;
    // Tick times in milliseconds, valid when taps_ is above 0.
    uint32_t firstTap_ = 0, lastTap_ = 0;
    // Starts as the factor, so CommitAll takes the factor when nothing has been typed.
    int32_t lastTyped_ = kRsFactor;
    // updating_ is set while code writes the edits, detected_ once FindBeats has changed the
    // markers. realtime_ covers the stretch test and the click track, and tempoPlaying_ tells the
    // click track apart. realtime_ can stay set after playing ended by itself, so RealtimeRunning
    // is the test to use for actual playback.
    bool updating_ = false, detected_ = false, realtime_ = false, patcher_ = false, tempoPlaying_ = false;
    int32_t kind_ = kStretchPreviewKind;
    // The settings the running test was last prepared with.
    StretchParams running_{};
    SavedBeatMarkers saved_;
};

// A closed patcher waits hidden until the next call from outside its own handlers.
ResamDialog* g_ClosedPatcher = nullptr;
void ReapPatcher() {
    // The pointer is cleared before the window is destroyed, so a nested call finds nothing to
    // delete twice. This must not run inside a handler of the waiting dialog itself.
    if (ResamDialog* d = std::exchange(g_ClosedPatcher, nullptr)) {
        ui::DestroyWindow(d->Handle());
        delete d;
    }
}

void ClosePatcherWindow() {
    ResamDialog* d = g_Patcher;
    if (!d) return;
    // Cleared first, so a nested call returns at once.
    g_Patcher = nullptr;
    if (g_PatcherBlock > 0) PlaySettings.RealTimeBufferSize = g_PatcherBlock;
    g_PatcherBlock = 0;
    ui::ShowWindow(d->Handle(), SW_HIDE);
    // There is room for one waiting window, so an earlier one is deleted before d takes its place.
    // d itself is not deleted, because the call can come from its own OnOK or OnCancel.
    ReapPatcher();
    g_ClosedPatcher = d;
}

int32_t PatcherRunner(EffectCall& call) { return OpenResamPatcher(call.target ? call.target : call.project); }

// An effect runner reports 1 when processing is to follow and 0 after Cancel.
int32_t ResamRunner(EffectCall& call) {
    return RunResamDialogOver(call.project, call.target, call.start, call.end) == kResamResult ? 1 : 0;
}
// The processor is built from the settings as they stand at the call, after the dialog has stored
// them.
EffectProcessor* StretchProcessor(EffectCall&) { return new StretchEffectProcessor(GlobalStretchParams()); }

} // namespace

// A resampling gets 0.1 to 10, Smooth 0.2 to 50 and the other stretch modes 0.5 to 2. Commit,
// Refresh and SetResamBatchWords limit with these, so a change here reaches the dialog and the
// batch settings alike.
void ResamFactorLimits(int32_t operation, int32_t mode, double* low, double* high) {
    if (operation != kStretchOpPitch && operation != kStretchOpTime) {
        *low = 0.1, *high = 10.0;
    } else if (mode == kStretchModeSmooth) {
        *low = 0.2, *high = 50.0;
    } else {
        *low = 0.5, *high = 2.0;
    }
}

// In semitones, -36 to 24 for a resampling or Smooth and -12 to 12 otherwise.
void ResamPitchLimits(int32_t operation, int32_t mode, double* low, double* high) {
    const bool wide = (operation != kStretchOpPitch && operation != kStretchOpTime) || mode == kStretchModeSmooth;
    *low = wide ? -36.0 : -12.0;
    *high = wide ? 24.0 : 12.0;
}

// The next opening loads the stored settings again; the settings record itself is not touched
// here.
void ResetResamDialogState() {
    g_FirstOpening = true;
    g_BeatThreshold = 50.0f;
    g_LastPreview = LastPreview{};
}

int32_t RunResamDialog(ProjektInfo* pi) {
    if (!pi) return 0;
    const bool wave = pi->pi_Kind == kProjektWave;
    // The marked range can run backwards, so its ends are put in order. A project of another kind
    // passes no target, which turns off listening and beat markers.
    return RunResamDialogOver(pi, wave ? pi : nullptr, wave ? std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0,
                              wave ? std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0);
}

int32_t RunResamDialogOver(ProjektInfo* pi, ProjektInfo* target, int32_t start, int32_t end) {
    if (!pi) return 0;
    if (g_FirstOpening) LoadFirstOpening();
    RegisterResam();
    const int32_t block = PlaySettings.RealTimeBufferSize;
    // A smaller block is kept: 44100 becomes 16000, while 8000 stays. The old value is put back
    // after OK and Cancel alike.
    PlaySettings.RealTimeBufferSize = std::min(block, kDialogPlayBlock);
    ResamDialog dlg(pi, target, start, end);
    const bool ok = dlg.DoModal() == IDOK;
    PlaySettings.RealTimeBufferSize = block;
    return ok ? kResamResult : 0;
}

// Reads eleven 32-bit words: mode, factor, pitch, operation, switch A, crossfade, quality,
// threshold, a double over words 8 and 9, and the formant switch. Factor and pitch are float bit
// patterns. Each value is checked or limited, so unusable words end in defaults. Switch B is not
// part of the words.
void SetResamBatchWords(const uint32_t* w) {
    StretchParams& p = GlobalStretchParams();
    auto real = [](uint32_t word) {
        float v = 0;
        std::memcpy(&v, &word, 4);
        return v;
    };
    const int32_t mode = int32_t(w[0]), op = int32_t(w[3]);
    // Mode and operation come first, because the limits for factor and pitch depend on them.
    p.sp_Mode = mode >= kStretchModeStandard && mode <= kStretchModeBeatStretch ? mode : kStretchModeStandard;
    p.sp_Operation = op >= kStretchOpResample && op <= kStretchOpTime ? op : kStretchOpTime;
    double low = 0, high = 0;
    ResamFactorLimits(p.sp_Operation, p.sp_Mode, &low, &high);
    const float factor = real(w[1]);
    // Infinity and values that are not numbers are sorted out before the clamp, which could not
    // limit the latter.
    p.sp_Factor = p.sp_TimeFactor = std::isfinite(factor) ? float(std::clamp(double(factor), low, high)) : 1.0f;
    ResamPitchLimits(p.sp_Operation, p.sp_Mode, &low, &high);
    const float pitch = real(w[2]);
    p.sp_Pitch = std::isfinite(pitch) ? float(std::clamp(double(pitch), low, high)) : 0.0f;
    p.sp_ResampleA = w[4] ? kStretchAntiAlias : 0;
    p.sp_Crossfade = w[5] >= 200 && w[5] <= 3000 ? int32_t(w[5]) : 900;
    p.sp_Quality = int32_t(std::min<uint32_t>(w[6], 5));
    g_BeatThreshold = float(std::min<uint32_t>(w[7], 100));
    double ratio = 1.0;
    // Copied bytewise, since the words need not be aligned for a double.
    std::memcpy(&ratio, &w[8], 8);
    // A ratio of 0.5 gives +12 semitones and 2 gives -12. A ratio of zero or below has no usable
    // logarithm and counts as no shift.
    const double formant = std::isfinite(ratio) && ratio > 0 ? -12.0 * std::log2(ratio) : 0.0;
    p.sp_Formant = float(std::clamp(formant, -12.0, 12.0));
    p.sp_FormantOff = w[10] ? 1 : 0;
}

// The counterpart of SetResamBatchWords with the same layout. The caller's buffer must hold
// kResamBatchWords words, since that many are cleared first.
void GetResamBatchWords(uint32_t* w) {
    const StretchParams& p = GlobalStretchParams();
    std::memset(w, 0, sizeof(uint32_t) * kResamBatchWords);
    w[0] = uint32_t(p.sp_Mode);
    std::memcpy(&w[1], &p.sp_Factor, 4);
    std::memcpy(&w[2], &p.sp_Pitch, 4);
    w[3] = uint32_t(p.sp_Operation);
    w[4] = uint32_t(p.sp_ResampleA);
    w[5] = uint32_t(p.sp_Crossfade);
    w[6] = uint32_t(p.sp_Quality);
    // The threshold travels as a whole number: 42.6 becomes 43, and the fraction is lost.
    w[7] = uint32_t(std::lround(std::clamp(double(g_BeatThreshold), 0.0, 100.0)));
    const double ratio = PitchRatio(double(p.sp_Formant));
    std::memcpy(&w[8], &ratio, 8);
    w[10] = p.sp_FormantOff ? 1u : 0u;
}

int32_t RunResamDialogForBatch(ProjektInfo* pi) {
    if (!pi) return 0;
    // Keeps LoadFirstOpening from replacing settings that SetResamBatchWords has put in place.
    g_FirstOpening = false;
    // The dialog works with 32-bit positions, so a longer range is capped.
    const int32_t end = int32_t(std::min<int64_t>(GetProcessRangeLength(pi), INT32_MAX));
    return RunResamDialogOver(pi, pi->pi_Kind == kProjektWave ? pi : nullptr, 0, end);
}

// True if the file may be replaced. checkUse adds the test for use by other projects. With ask,
// the user may decide to go on in spite of an obstacle; without it an obstacle means false at
// once.
bool CanPatchProject(ProjektInfo* pi, bool checkUse, bool ask) {
    if (!pi) return false;
    const char* path = GetProjektFilePath(pi);
    if (!path || !*path) return false;
    std::string folder = path;
    // "/a/loop.wav" gives "/a" and a bare "loop.wav" gives ".". For "/loop.wav" the last slash is
    // at 0, and the minimum length of 1 keeps the "/".
    folder = folder.find('/') == std::string::npos ? "." : folder.substr(0, std::max<size_t>(1, folder.find_last_of('/')));
    const bool inUse = checkUse && IsProjektInUse(pi);
    // The file is replaced by a new one beside it: the folder must take it.
    const bool readOnly = svc::cd::IsPathOnCdRom(path) || access(path, W_OK) != 0 || access(folder.c_str(), W_OK) != 0;
    if (!inUse && !readOnly) return true;
    if (!ask) return false;
    // If both obstacles apply, the question about the medium is the one shown.
    const char* text = readOnly
                           ? GetResString(61226, "You cannot patch sound files at non writable medium.\nDo you want to continue nevertheless?")
                           : GetResString(61225, "You cannot patch sound files used by other projects.\nDo you want to continue nevertheless?");
    return AskTwoChoices(text, 1156, 1157, nullptr, 0) == 1;
}

int32_t OpenResamPatcher(ProjektInfo* pi) {
    // An earlier patcher is closed and deleted first, which also restores its play block before
    // the size is read again below.
    ClosePatcherWindow();
    ReapPatcher();
    // The question in CanPatchProject can let another call in while it waits for an answer.
    if (g_PatcherOpening) return 0;
    if (!pi || pi->pi_Kind != kProjektWave || !IsOpenWaveProjekt(pi)) return 0;
    g_PatcherOpening = true;
    // Clears the flag on each way out of the function, the early returns included.
    struct Clear {
        ~Clear() { g_PatcherOpening = false; }
    } clear;
    if (!CanPatchProject(pi, true, true)) return 0;
    if (g_FirstOpening) LoadFirstOpening();
    RegisterResam(true);
    // The whole file is the patcher's range.
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    svc::view::DrawTimeRulers(pi);
    // Noted only if it is really reduced, so that g_PatcherBlock of 0 means nothing to restore.
    if (PlaySettings.RealTimeBufferSize > kDialogPlayBlock) {
        g_PatcherBlock = PlaySettings.RealTimeBufferSize;
        PlaySettings.RealTimeBufferSize = kDialogPlayBlock;
    }
    ui::FrameWindow* frame = ui::GetMainFrame();
    auto* d = new ResamDialog(pi, pi, 0, pi->pi_Length, true, frame ? frame->Handle() : nullptr);
    // Set before Create, so that ClosePatcherWindow can take the dialog over and restore the play
    // block if the window cannot be made.
    g_Patcher = d;
    if (!d->Create()) {
        ClosePatcherWindow();
        return 0;
    }
    ui::ShowWindow(d->Handle(), SW_SHOW);
    return 1;
}

int32_t IsResamPatcherVisible() { return g_Patcher && ui::IsWindowVisible(g_Patcher->Handle()) ? 1 : 0; }

// Returns whether the patcher was visible. It deletes the dialog at once, so it must not be called
// from the dialog's own handlers.
int32_t CloseResamPatcher() {
    const int32_t visible = IsResamPatcherVisible();
    ClosePatcherWindow();
    ReapPatcher();
    return visible;
}

HWND ResamPatcherWindow() { return g_Patcher ? g_Patcher->Handle() : nullptr; }

void InstallStretchEffectEntries() {
    // Entries 15, 16 and 17 share one dialog and one processor; the operation in the settings
    // tells what is done.
    for (int32_t n : {15, 16, 17}) SetEffectEntry(n, {ResamRunner, StretchProcessor, 0, nullptr, StretchProcessor});
    // The patcher rewrites the file itself, so its entry has no processor.
    SetEffectEntry(23, {PatcherRunner, nullptr, kEffectDialogOnly});
}
