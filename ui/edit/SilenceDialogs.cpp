// The silence commands: markers (or CD track indices) on silence with their test run and
// marker deletion, strip silence on a VIP's selected objects, remove silence on a wave range.
#include "ui/edit/SilenceDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "controls/services/VipViewService.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/ViewService.h"
#include "edit/MarkerDelete.h"
#include "edit/Silence.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ProcessDialogs.h"
#include "engine/playback/Transport.h"
#include "project/ObjectValues.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"

using namespace editui;
using ui::ControlKind;

namespace {

// Finds silent passages by a level in dB and a minimum length, and sets markers there, strips them
// from VIP objects or removes them from a wave project. Each command checks the project's kind,
// registers its template, runs a modal dialog and calls the edit function only on OK. Marking is
// the exception: its dialog can already set and delete markers while open, working on a Marking
// that it shares with RunMarkersOnSilence. That command therefore has to take a test's markers
// back when the dialog is cancelled.
constexpr int32_t kStrCreateMarker = 574, kStrRemoveMarker = 573, kStrNoObjects = 21250;
constexpr int32_t kStrDeleteAll = 1052, kBtnDelete = 501, kBtnCancel = 21368;
// Bit of the "Flags3" setting that records the user's wish not to be asked again before all
// markers are deleted.
constexpr uint32_t kFlags3NoDeleteQuestion = 0x40;
// Selected objects whose source project carries this flag are passed over when markers are set.
constexpr uint32_t kSourceSkipped = 0x8;
constexpr uint32_t kCdTrackMask = 0x200;

// A VIP project that is not itself a view of a VIP. Only this kind needs selected objects, offers
// splitting and can have silence stripped.
bool IsPlainVip(const ProjektInfo* pi) { return pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }

// Threshold and minimum time each have an edit and a scroll bar for one value; the dialog keeps
// the two in step. The fields start empty here and are filled in OnInitDialog.
void RegisterMarkersOnSilence() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kMarkersOnSilenceDialogId, "Set Markers on Silence...", 250, 150);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Thr&eshold dB", 7, 7, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kMsThresholdId, "", 70, 5, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kScrollBar, kMsThresholdBarId, "", 115, 6, 70, 10));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "&Min. Time  ms", 7, 24, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kMsMinTimeId, "", 70, 22, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kScrollBar, kMsMinTimeBarId, "", 115, 23, 70, 10));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "&Start number:", 7, 41, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kMsStartNumberId, "", 70, 39, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "&Prefix:", 7, 58, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kMsPrefixId, "", 70, 56, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "&Add Time (ms):", 7, 75, 60, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kMsAddTimeId, "", 70, 73, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kMsSplitId, "Split VIP Objects", 7, 92, 100, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kMsTestId, "&Test", 7, 110, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, kMsDeleteAllId, "Delete all Markers", 62, 110, 80, 14));
    t.items.push_back(Item(ControlKind::kButton, kMsDeleteMatchingId, "Delete matching Markers", 147, 110, 96, 14));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 193, 5, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 193, 23, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kHelpButtonId, "Help", 193, 41, 50, 14));
    ui::RegisterDialogTemplate(t);
}

void RegisterStripSilence() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kStripSilenceDialogId, "Strip silence", 250, 90);
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Threshold for silence detection (dB):", 7, 7, 140, 9,
                           WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kSsSilenceId, "", 150, 5, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Threshold for signal detection (dB):", 7, 24, 140, 9,
                           WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kSsSignalId, "", 150, 22, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "Minimum length of silence:", 7, 41, 140, 9, WS_GROUP));
    t.items.push_back(Item(ControlKind::kEdit, kSsMinLengthId, "", 150, 39, 40, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kSsCrossfadesId, "Crossfades", 7, 58, 100, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 130, 70, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 190, 70, 50, 14));
    ui::RegisterDialogTemplate(t);
}

void RegisterRemoveSilence() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRemoveSilenceDialogId, "Dialog", 140, 80);
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 83, 7, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 83, 25, 50, 14));
    t.items.push_back(Item(ControlKind::kScrollBar, kRsBar1Id, "", 10, 7, 10, 66, SBS_VERT | WS_GROUP));
    t.items.push_back(Item(ControlKind::kScrollBar, kRsBar2Id, "", 30, 7, 10, 66, SBS_VERT));
    ui::RegisterDialogTemplate(t);
}

// The marked range, or the whole project when it is empty.
void SpanOf(const ProjektInfo* pi, int32_t* a, int32_t* b) {
    *a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    *b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // An empty range such as 300..300 becomes 0..pi_Length. One marked backwards, 500 to 200, has
    // already been turned into 200..500 by min and max.
    if (*a == *b) *a = 0, *b = pi->pi_Length;
}

// What a markers-on-silence run works with.
struct Marking {
    // Borrowed, not owned; the project has to outlive the modal dialog that works on it.
    ProjektInfo* pi;
    int32_t cdMode;
    // In dB, held within -60..0 by the dialog; minTime is in milliseconds and held within 1..2000.
    double threshold;
    int32_t minTime, startNumber, addTime;
    std::string prefix;
    // Set once a test has put its markers into the project. From then on a further run first takes
    // the earlier test's markers back, and Cancel has something to undo.
    bool tested = false;
};

// "Delete all Markers": asked first unless the user said not to ask again.
void DeleteAllMarkers(Marking& m) {
    const int32_t flags3 = int32_t(Setting("Factors", "Flags3", 0));
    if (!(flags3 & kFlags3NoDeleteQuestion)) {
        // AskTwoChoices gets the address, and a value of 0 afterwards means that the question is
        // not to come again. This is stored only after the user agreed to delete, because any
        // other answer has already returned.
        int32_t ask = 1;
        if (AskTwoChoices(GetResString(kStrDeleteAll, "Would you delete all markers ?"), kBtnDelete, kBtnCancel, &ask, 0) != 1)
            return;
        if (!ask) SetSetting("Factors", "Flags3", flags3 | kFlags3NoDeleteQuestion);
    }
    int32_t a, b;
    SpanOf(m.pi, &a, &b);
    // A null text leaves the prefix out of the choice; DeleteMatchingMarkers passes one instead.
    // In CD mode the track mask goes along, otherwise 0.
    DeleteMarkersInRange(m.pi, a, b, nullptr, m.cdMode ? int32_t(kCdTrackMask) : 0, 0);
    CreateUndoProjekt(m.pi, kStrRemoveMarker, 0, 0);
    svc::view::RedrawProject(m.pi);
}

// Works on the same span as DeleteAllMarkers but without a question. Only the first twelve
// characters of the prefix are compared, so "Silence-Marker" is looked up as "Silence-Mark".
void DeleteMatchingMarkers(Marking& m) {
    int32_t a, b;
    SpanOf(m.pi, &a, &b);
    const std::string text = m.prefix.substr(0, 12);
    DeleteMarkersInRange(m.pi, a, b, text.c_str(), m.cdMode ? int32_t(kCdTrackMask) : 0, 0);
    CreateUndoProjekt(m.pi, kStrRemoveMarker, 0, 0);
    svc::view::RedrawProject(m.pi);
}

// One pass over the project or its selected objects; the markers made.
int32_t RunSilenceMarking(Marking& m, int32_t split) {
    StopPlay(0);
    ProjektInfo* pi = m.pi;
    int32_t total = 0;
    if (pi->pi_Kind == kProjektVip) {
        // Goes back to the state before the last test, so that repeated tests do not pile up
        // markers. It must come before the objects are collected, since the undo may replace them.
        if (m.tested) UndoProjekt(pi, 1);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
            // The objects are gathered first and marked afterwards, because marking with split on
            // may change the play list that is being walked.
            std::vector<PlayListEntry*> chosen;
            for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
                PlayListEntry* o = FromNode<PlayListEntry>(n);
                if ((o->ple_Flags & kPleSelected) && o->ple_PI && !(o->ple_PI->pi_Flags & kSourceSkipped))
                    chosen.push_back(o);
            }
            // Numbering runs on across objects: with a start number of 1 and three markers made in
            // the first object, the second begins at 4.
            for (PlayListEntry* o : chosen)
                total += SetMarkersOnSilenceDb(o->ple_PI, pi, o, m.threshold, m.minTime, m.startNumber + total,
                                               m.addTime, m.prefix.c_str(), m.cdMode, split, nullptr);
        }
    } else {
        if (m.tested) DeleteAllMarkers(m);
        // A wave project is marked directly, with no VIP or object to go with it, and split is
        // always 0.
        total = SetMarkersOnSilenceDb(pi, nullptr, nullptr, m.threshold, m.minTime, m.startNumber, m.addTime,
                                      m.prefix.c_str(), m.cdMode, 0, nullptr);
    }
    svc::view::RedrawProject(pi);
    return total;
}

class MarkersOnSilenceDialog : public ui::Dialog {
public:
    // The Marking belongs to the caller and is changed in place, even while the dialog is open;
    // after OK the caller reads its values from there.
    explicit MarkersOnSilenceDialog(Marking* m) : ui::Dialog(kMarkersOnSilenceDialogId), m_(m) {}
    // Kept apart from the Marking because a test never splits; the caller reads it after the
    // dialog has closed.
    int32_t split_ = 0;

    bool OnInitDialog() override {
        ui::EnableWindow(GetDlgItem(kHelpButtonId), false);
        // The bar cannot show negative dB, so its position is the threshold plus 60: -45 dB stands
        // at 15.
        ui::SendMessage(GetDlgItem(kMsThresholdBarId), SBM_SETRANGE, 0, 60);
        ui::SendMessage(GetDlgItem(kMsMinTimeBarId), SBM_SETRANGE, 1, 2000);
        ui::EnableWindow(GetDlgItem(kMsSplitId), IsPlainVip(m_->pi));
        // The remembered split applies to a plain VIP only; for any other project the box is
        // disabled and the value is 0.
        split_ = IsPlainVip(m_->pi) ? MarkersOnSilenceDefaults().split : 0;
        CheckDlgButton(kMsSplitId, split_ ? BST_CHECKED : BST_UNCHECKED);
        SetDlgItemInt(kMsStartNumberId, m_->startNumber);
        SetDlgItemText(kMsPrefixId, m_->prefix.c_str());
        SetDlgItemInt(kMsAddTimeId, m_->addTime);
        ShowThreshold(true);
        ShowMinTime(true);
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // A nonzero lParam is the handle of a scroll bar control; a window's own scroll bar sends
        // 0 and is left to the base class.
        if (message == WM_HSCROLL && lParam) {
            const HWND bar = reinterpret_cast<HWND>(lParam);
            const int32_t id = ui::GetDlgCtrlID(bar);
            const UINT code = LOWORD(wParam);
            int32_t pos = int32_t(ui::SendMessage(bar, SBM_GETPOS, 0, 0));
            if (id == kMsThresholdBarId) {
                // Paging starts from the stored value instead of the bar's position: at -45 dB,
                // page down gives -45 + 60 + 10 = 25, which is -35 dB.
                if (code == SB_PAGEUP || code == SB_PAGEDOWN) pos = int32_t(m_->threshold) + 60 + (code == SB_PAGEUP ? -10 : 10);
                m_->threshold = std::clamp(pos, 0, 60) - 60;
                ShowThreshold(true);
            } else if (id == kMsMinTimeBarId) {
                // Pages move by 100 ms, and the clamp catches the ends: 50 - 100 gives -50 and
                // becomes 1.
                if (code == SB_PAGEUP || code == SB_PAGEDOWN) pos = m_->minTime + (code == SB_PAGEUP ? -100 : 100);
                m_->minTime = std::clamp(pos, 1, 2000);
                ShowMinTime(true);
            }
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // While the dialog itself fills an edit, updating_ is set and the change is ignored. Text
        // that is not a number leaves the stored value alone.
        if (code == int(EN_CHANGE) && !updating_) {
            double v = 0;
            if (id == UINT(kMsThresholdId) && ParseNumber(GetDlgItemText(kMsThresholdId), &v)) {
                // Clamped as it is typed, so 5 is stored as 0 dB. Passing false moves the bar but
                // leaves the text alone, as rewriting it would disturb the typing.
                m_->threshold = std::clamp(v, -60.0, 0.0);
                ShowThreshold(false);
                return true;
            }
            if (id == UINT(kMsMinTimeId) && ParseNumber(GetDlgItemText(kMsMinTimeId), &v)) {
                m_->minTime = std::clamp(int32_t(v), 1, 2000);
                ShowMinTime(false);
                return true;
            }
        }
        if (code == int(BN_CLICKED)) {
            switch (int32_t(id)) {
                case kMsTestId: return Test(), true;
                // Start number, prefix and the other plain fields are not followed while typing,
                // so they are read before any button uses them.
                case kMsDeleteAllId: return ReadData(), DeleteAllMarkers(*m_), true;
                case kMsDeleteMatchingId: return ReadData(), DeleteMatchingMarkers(*m_), true;
                default: break;
            }
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    // Only gathers the values and closes; the final marking is done by RunMarkersOnSilence.
    // Threshold and minimum time are already current through EN_CHANGE.
    void OnOK() override {
        ReadData();
        EndDialog(IDOK);
    }

private:
    void ReadData() {
        bool ok = false;
        const int n = GetDlgItemInt(kMsStartNumberId, &ok);
        // An entry that does not read as a number keeps the former value.
        if (ok) m_->startNumber = n;
        const int add = GetDlgItemInt(kMsAddTimeId, &ok);
        if (ok) m_->addTime = add;
        m_->prefix = GetDlgItemText(kMsPrefixId);
        split_ = IsDlgButtonChecked(kMsSplitId) == BST_CHECKED ? 1 : 0;
    }

    // Runs the marking with the dialog's present values but without splitting, whatever the box
    // says. For a VIP the result gets an undo copy of its own, which the next run or Cancel steps
    // back from. The flag is set last, so that the first test finds it false and undoes nothing.
    void Test() {
        ReadData();
        RunSilenceMarking(*m_, 0);
        if (m_->pi->pi_Kind == kProjektVip) CreateUndoProjekt(m_->pi, kStrCreateMarker, 0, 0);
        m_->tested = true;
    }

    // Puts the threshold on the bar and, if text is true, into the edit as well. For a wave
    // project it also moves the level lines and redraws, so every change of the value has to pass
    // through here to be seen.
    void ShowThreshold(bool text) {
        updating_ = true;
        if (text) SetDlgItemText(kMsThresholdId, Format("%.0f", m_->threshold).c_str());
        ui::SendMessage(GetDlgItem(kMsThresholdBarId), SBM_SETPOS, WPARAM(int32_t(m_->threshold) + 60), 1);
        updating_ = false;
        // The level appears in the track view as the bounds of the marked range.
        ProjektInfo* pi = m_->pi;
        if (pi->pi_Kind != kProjektWave) return;
        const SampleInfo* first = FirstTrack(pi);
        // Samples of four bytes, and a project without tracks, use 32767 as full scale; others use
        // the track's own maximum.
        const double full = first && first->si_SampleBytes != 4 ? first->si_MaxValue : 32767.0;
        // SilenceLevel counts on a scale up to 32767 and is stretched to the track's. With a
        // maximum of 32767 the bound is the level itself, with twice that maximum it is twice the
        // level.
        const int32_t bound = int32_t(SilenceLevel(m_->threshold) * full / 32767.0);
        pi->pi_RangeInfo.ri_Top = bound, pi->pi_RangeInfo.ri_Bottom = -bound;
        svc::view::RedrawProject(pi);
    }

    void ShowMinTime(bool text) {
        updating_ = true;
        if (text) SetDlgItemInt(kMsMinTimeId, m_->minTime);
        ui::SendMessage(GetDlgItem(kMsMinTimeBarId), SBM_SETPOS, WPARAM(m_->minTime), 1);
        updating_ = false;
    }

    Marking* m_;
    bool updating_ = false;
};

class StripSilenceDialog : public ui::Dialog {
public:
    // Starts from the values saved last time, or -60 dB, -50 dB and 100 ms. The crossfade switch
    // is not saved but comes from the caller each time.
    explicit StripSilenceDialog(int32_t crossfades)
        : ui::Dialog(kStripSilenceDialogId),
          silence_(Setting("StripSilence", "SilenceThreshold", -60.0)),
          signal_(Setting("StripSilence", "SignalThreshold", -50.0)),
          minMs_(int32_t(Setting("StripSilence", "MinLengthMillis", 100))),
          crossfades_(crossfades) {}
    // The settings go back whatever way the dialog closed.
    ~StripSilenceDialog() override {
        SetSetting("StripSilence", "SilenceThreshold", silence_);
        SetSetting("StripSilence", "SignalThreshold", signal_);
        SetSetting("StripSilence", "MinLengthMillis", minMs_);
    }
    // The caller reads these after OK. They hold the last accepted entries, not necessarily the
    // text in the edits.
    double silence_, signal_;
    int32_t minMs_, crossfades_;

    bool OnInitDialog() override {
        Show();
        CheckDlgButton(kSsCrossfadesId, crossfades_ ? BST_CHECKED : BST_UNCHECKED);
        return true;
    }
    // Leaving an edit takes over its entry and writes all three back, so a refused one gives way
    // to the last accepted value.
    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(EN_KILLFOCUS) && (id == UINT(kSsSilenceId) || id == UINT(kSsSignalId) || id == UINT(kSsMinLengthId))) {
            Read();
            Show();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }
    void OnOK() override {
        // Read once more, since the Enter key can press OK while the focus is still in an edit and
        // no EN_KILLFOCUS has come.
        Read();
        crossfades_ = IsDlgButtonChecked(kSsCrossfadesId) == BST_CHECKED ? 1 : 0;
        EndDialog(IDOK);
    }

private:
    // A silence level only below 0; a signal level only below 0 and above the silence level.
    void Read() {
        double v = 0;
        // The silence level is read first because the signal level is checked against it. With
        // silence at -60, a signal level of -70 is refused and the earlier one stays.
        if (ParseNumber(GetDlgItemText(kSsSilenceId), &v) && v < 0) silence_ = v;
        if (ParseNumber(GetDlgItemText(kSsSignalId), &v) && v < 0 && v > silence_) signal_ = v;
        // Zero is allowed as a minimum length, and a fraction is cut off: 99.9 becomes 99.
        if (ParseNumber(GetDlgItemText(kSsMinLengthId), &v) && v >= 0) minMs_ = int32_t(v);
    }
    void Show() {
        SetDlgItemText(kSsSilenceId, Format("%.1f", silence_).c_str());
        SetDlgItemText(kSsSignalId, Format("%.1f", signal_).c_str());
        SetDlgItemInt(kSsMinLengthId, minMs_);
    }
};

class RemoveSilenceDialog : public ui::Dialog {
public:
    RemoveSilenceDialog() : ui::Dialog(kRemoveSilenceDialogId) {}
};

}  // namespace

// Created on the first call and kept for the program run. Callers get a reference, so what
// RunMarkersOnSilence writes into it is what the next opening starts from.
SilenceMarkerDefaults& MarkersOnSilenceDefaults() {
    static SilenceMarkerDefaults d;
    return d;
}

// Prepares the selection, shows the dialog and then either marks for good or takes the tests back.
// Projects that are neither wave nor VIP are ignored.
void RunMarkersOnSilence(ProjektInfo* pi, int32_t cdMode) {
    if (!pi || (pi->pi_Kind != kProjektWave && pi->pi_Kind != kProjektVip)) return;
    if (pi->pi_Kind == kProjektVip && (pi->pi_State & kPsVipView)) {
        PlayListEntry* object = nullptr;
        if (!svc::vipviews::ResolveVipRangeToSource(pi, 0, &object) || !object) return;
        // In a VIP view the marked range is traced to its object, which is selected here because
        // RunSilenceMarking handles selected objects only.
        object->ple_Flags |= kPleSelected;
    }
    if (IsPlainVip(pi) && !FindFirstSelectedObject(pi)) {
        ShowMessage(GetResString(kStrNoObjects, "No objects selected"), kMbOk);
        return;
    }
    // The state before any marking is kept as an undo copy. Each run adds another after its
    // changes, so one undo step leads from a tested project back to the untested one.
    if (pi->pi_Kind == kProjektVip) CreateUndoProjekt(pi, kStrCreateMarker, 0, 0);
    SilenceMarkerDefaults& d = MarkersOnSilenceDefaults();
    // Threshold, minimum time and added time carry over from the defaults; the start number and
    // the prefix begin afresh at each opening.
    Marking m{pi, cdMode, d.threshold, d.minTime, 0, d.addTime, ""};
    RegisterMarkersOnSilence();
    MarkersOnSilenceDialog dlg(&m);
    if (dlg.DoModal() == IDOK) {
        // Remembered for a plain VIP only, since the value is forced to 0 elsewhere and would wipe
        // out the user's choice.
        if (IsPlainVip(pi)) d.split = dlg.split_;
        RunSilenceMarking(m, dlg.split_);
        if (pi->pi_Kind == kProjektVip) CreateUndoProjekt(pi, kStrCreateMarker, 0, 0);
        // Threshold and minimum time are remembered on OK only; a cancelled dialog leaves the
        // defaults as they were.
        d.threshold = m.threshold;
        d.minTime = m.minTime;
        return;
    }
    // Cancelled without a test: no test markers are in the project, so there is nothing to take
    // back.
    if (!m.tested) return;
    if (pi->pi_Kind == kProjektWave) {
        DeleteAllMarkers(m);
    } else {
        // Goes back over the undo copy made by the last test. Earlier tests were already undone
        // when the next one began.
        UndoProjekt(pi, 1);
        svc::view::RedrawProject(pi);
    }
}

void StripSilence(ProjektInfo* pi) {
    if (!pi || !IsPlainVip(pi)) return;
    RegisterStripSilence();
    // The crossfade box starts from the project's automatic fades, and the user's answer goes to
    // StripSilenceObjects as a separate argument.
    StripSilenceDialog dlg(pi->pi_AutoFades ? 1 : 0);
    if (dlg.DoModal() != IDOK) return;
    StripSilenceObjects(pi, dlg.silence_, dlg.signal_, dlg.minMs_, dlg.crossfades_);
}

void RemoveSilence(ProjektInfo* pi) {
    // Works on the samples of a wave project only; a VIP is served by StripSilence instead.
    if (!pi || pi->pi_Kind != kProjektWave) return;
    RegisterRemoveSilence();
    RemoveSilenceDialog dlg;
    if (dlg.DoModal() != IDOK) return;
    RemoveSilenceRange(pi);
}
