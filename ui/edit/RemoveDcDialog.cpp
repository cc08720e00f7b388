// "Remove DC Offset": the offsets of both channels measured by a worker while the dialog shows
// its progress, the threshold and the stereo switch.
#include <algorithm>
#include <cmath>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "ui/edit/DialogKit.h"
#include "ui/edit/ProcessDialogs.h"
#include "platform/base/Thread.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"

using namespace editui;
using ui::ControlKind;

namespace {

constexpr uintptr_t kTimerId = 1;
constexpr uint32_t kTimerMs = 50;
// How long RunRemoveDcDialog polls for the worker's end after asking it to stop, before it goes on
// to Join.
constexpr uint32_t kStopWaitMs = 1000;

// Controls that the dialog addresses later have ids of their own; fixed texts and frames share
// kStaticId.
void RegisterRemoveDc() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRemoveDcDialogId, "Remove DC Offset", 230, 130);
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Analyze", 7, 5, 160, 62, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "DC Offset", 80, 15, 60, 9));
    t.items.push_back(Item(ControlKind::kStatic, kDcLeftLabelId, "left channel:", 13, 27, 60, 9));
    t.items.push_back(Item(ControlKind::kStatic, kDcLeftId, "", 80, 27, 60, 9));
    t.items.push_back(Item(ControlKind::kStatic, kDcRightLabelId, "right channel:", 13, 39, 60, 9));
    t.items.push_back(Item(ControlKind::kStatic, kDcRightId, "", 80, 39, 60, 9));
    t.items.push_back(Item(ControlKind::kProgress, kDcProgressId, "", 13, 52, 148, 9));
    t.items.push_back(Item(ControlKind::kGroupBox, kStaticId, "Options", 7, 72, 160, 50, WS_GROUP));
    t.items.push_back(Item(ControlKind::kStatic, kStaticId, "DC Offset Threshold:", 13, 84, 80, 9));
    t.items.push_back(Item(ControlKind::kEdit, kDcThresholdId, "", 95, 82, 60, 12, WS_GROUP));
    t.items.push_back(Item(ControlKind::kCheckBox, kDcStereoId, "Process stereo channels independently", 13, 103,
                           150, 10, WS_GROUP));
    t.items.push_back(Item(ControlKind::kDefButton, IDOK, "OK", 173, 7, 50, 14, WS_GROUP));
    t.items.push_back(Item(ControlKind::kButton, IDCANCEL, "Cancel", 173, 25, 50, 14));
    t.items.push_back(Item(ControlKind::kButton, kHelpButtonId, "Help", 173, 43, 50, 14));
    ui::RegisterDialogTemplate(t);
}

// The text of an offset: its level, or "---" for half a step or less.
std::string OffsetText(double o) {
    if (std::fabs(o) <= 0.5) return "---";
    // The sign is lost and full scale is 32767: an offset of 3276.7 or -3276.7 gives "-20.0 dB".
    // The test above also keeps zero away from the logarithm.
    return Format("%.1f dB", 20 * std::log10(std::fabs(o) / 32767.0));
}

// Shared by the worker, which fills m, and the dialog, which reads m on its timer. It lives on the
// stack of RunRemoveDcDialog, which joins the thread before returning.
struct Job {
    ProjektInfo* pi;
    // Set before the thread starts and not changed afterwards.
    int64_t start, end;
    // dc_Count carries the progress, dc_Done the end, and dc_Left and dc_Right the results.
    // Clearing dc_Run asks the measurement to stop.
    DcMeasurement m;
};

void Worker(void* arg) {
    auto* job = static_cast<Job*>(arg);
    MeasureProjectDcOffset(job->pi, job->start, job->end, &job->m);
}

// Shows a measurement that runs in another thread. A timer calls Tick, which reads the shared Job
// until the measurement ends and then replaces the progress bar with the two offsets. OK works at
// any time, before the end too. The caller reads threshold_ and stereo_ back from the object once
// the dialog has closed.
class RemoveDcDialog : public ui::Dialog {
public:
    RemoveDcDialog(Job* job, double threshold, bool stereo)
        : ui::Dialog(kRemoveDcDialogId), job_(job), threshold_(threshold), stereo_(stereo) {}
    // Borrowed, and null when nothing is measured. The timer is started only with a job, so Tick
    // may use the pointer without a test.
    Job* job_;
    // In decibels. ReadThreshold accepts negative values only.
    double threshold_;
    bool stereo_;

    bool OnInitDialog() override {
        ui::EnableWindow(GetDlgItem(kHelpButtonId), false);
        SetDlgItemText(kDcThresholdId, Format("%.1f dB", threshold_).c_str());
        CheckDlgButton(kDcStereoId, stereo_ ? BST_CHECKED : BST_UNCHECKED);
        // Tick scales its progress to this range of 1024 steps.
        ui::SendMessage(GetDlgItem(kDcProgressId), PBM_SETRANGE, 0, MAKELONG(0, 1024));
        if (job_ && job_->pi) {
            SampleInfo* first = FirstTrack(job_->pi);
            // A single mono track has one offset. It is shown in the left value field without a
            // channel label, and the choice between linked and independent channels disappears.
            if (TrackCount(job_->pi) == 1 && first && first->si_Channels == 1)
                for (int32_t id : {kDcLeftLabelId, kDcRightLabelId, kDcRightId, kDcStereoId})
                    ui::ShowWindow(GetDlgItem(id), SW_HIDE);
            ui::SetTimer(Handle(), kTimerId, kTimerMs);
        } else {
            // Without a measurement the threshold and the stereo switch can still be set; just the
            // analysis part is hidden or greyed.
            ui::ShowWindow(GetDlgItem(kDcProgressId), SW_HIDE);
            for (int32_t id : {kDcLeftLabelId, kDcRightLabelId}) ui::EnableWindow(GetDlgItem(id), false);
        }
        return true;
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == kTimerId) {
            Tick();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        // Leaving the edit shows the value that was really taken.
        if (id == UINT(kDcThresholdId) && code == int(EN_KILLFOCUS)) {
            ReadThreshold();
            return true;
        }
        return ui::Dialog::OnCmdMsg(id, code, extra);
    }

    void OnOK() override {
        // OK can be pressed with the Enter key while the focus is still in the edit, so the
        // threshold is read here too.
        ReadThreshold();
        stereo_ = IsDlgButtonChecked(kDcStereoId) == BST_CHECKED;
        // Stopped before the dialog ends, so that no tick reaches a closing window.
        ui::KillTimer(Handle(), kTimerId);
        EndDialog(IDOK);
    }
    void OnCancel() override {
        ui::KillTimer(Handle(), kTimerId);
        ui::Dialog::OnCancel();
    }

private:
    // Only a negative number is a threshold; the edit shows the one kept.
    void ReadThreshold() {
        // Typing "-60" shows "-60.0 dB"; typing "5" or a word brings back the previous threshold.
        double v = 0;
        if (ParseNumber(GetDlgItemText(kDcThresholdId), &v) && v < 0) threshold_ = v;
        SetDlgItemText(kDcThresholdId, Format("%.1f dB", threshold_).c_str());
    }

    void Tick() {
        SampleInfo* first = FirstTrack(job_->pi);
        // The count runs over the samples of all channels and tracks, with the first track's
        // channel number used for each track. Two stereo tracks over 1000 frames make 4000
        // samples.
        const int64_t total = int64_t(first ? first->si_Channels : 1) * (job_->end - job_->start) * TrackCount(job_->pi);
        const int64_t count = job_->m.dc_Count.load();
        // With a total of 4000, a count of 1000 gives step 256. A total of 0 shows a full bar
        // instead of dividing by zero.
        ui::SendMessage(GetDlgItem(kDcProgressId), PBM_SETPOS, WPARAM(total > 0 ? count * 1024 / total : 1024), 0);
        // The done flag is tested as well, so a measurement that ends short of the total does not
        // leave the timer running.
        if (count < total && !job_->m.dc_Done.load()) return;
        ui::KillTimer(Handle(), kTimerId);
        ui::ShowWindow(GetDlgItem(kDcProgressId), SW_HIDE);
        SetDlgItemText(kDcLeftId, OffsetText(job_->m.dc_Left.load()).c_str());
        SetDlgItemText(kDcRightId, OffsetText(job_->m.dc_Right.load()).c_str());
    }
};

// The project a DC measurement reads: a wave project itself, else the source of a VIP's first
// selected object (a wave view: of its first object).
ProjektInfo* MeasuredProject(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind == kProjektWave) return pi;
    // In a wave view the selection does not matter: the first object counts.
    const bool view = (pi->pi_State & kPsVipView) != 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t)) {
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = FromNode<PlayListEntry>(n);
            if (view || (o->ple_Flags & kPleSelected)) return o->ple_PI;
        }
        // A view is searched in its first track alone; other projects go on through their tracks
        // until a selected object turns up.
        if (view) break;
    }
    // Null makes RunRemoveDcDialog open the dialog without a measurement.
    return nullptr;
}

}  // namespace

// Starts the worker, runs the dialog beside it, then stops and joins the worker before the results
// are handed on. The return value tells whether OK was pressed.
bool RunRemoveDcDialog(ProjektInfo* pi, int64_t start, int64_t end, RemoveDcChoice* choice) {
    RegisterRemoveDc();
    Job job{MeasuredProject(pi), start, end, {}};
    // The null test comes first, because the tests after it read the project.
    const bool measurable = job.pi && job.pi->pi_Kind == kProjektWave && start < end && TrackCount(job.pi) > 0;
    plat::Thread thread;
    // If the thread cannot be started, the dialog opens as it does for a project that cannot be
    // measured.
    const bool measuring = measurable && thread.Start(Worker, &job, "DcOffset");
    RemoveDcDialog dlg(measuring ? &job : nullptr, Setting("Effects", "RemoveDCThreshold", -90.0),
                       Setting("Effects", "RemoveDCStereoSeparate", 1) != 0);
    const bool ok = dlg.DoModal() == IDOK;
    // Read before dc_Run is cleared, so a measurement cut short by closing the dialog is not
    // reported as complete.
    const bool complete = measuring && job.m.dc_Done.load();
    if (measuring) {
        job.m.dc_Run = 0;
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        const uint32_t begin = plat::TickCount();
        while (!job.m.dc_Done.load() && plat::TickCount() - begin < kStopWaitMs) plat::SleepMs(1);
        // The worker holds a pointer to job, so it must have ended before job goes out of scope
        // and before the offsets are read below.
        thread.Join();
    }
    if (ok) {
        SetSetting("Effects", "RemoveDCThreshold", dlg.threshold_);
        SetSetting("Effects", "RemoveDCStereoSeparate", dlg.stereo_ ? 1 : 0);
    }
    // Filled after Cancel as well. The last field tells whether the offsets cover the whole range,
    // and the first is the measured source, which can differ from pi.
    if (choice)
        *choice = {job.pi, job.m.dc_Left.load(), job.m.dc_Right.load(), dlg.threshold_, dlg.stereo_ ? 1 : 0,
                   complete ? 1 : 0};
    return ok;
}
