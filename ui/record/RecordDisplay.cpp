// The record display: the small modeless window of a VIP recording without the record dialog,
// with record time, free and remaining time, the take name, record markers, stop and pause.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/services/AppService.h"
#include "controls/units/TimeUnits.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/services/SettingsService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/devices/WaveDevices.h"
#include "ui/engine/DialogSupport.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "record/InputMonitoring.h"
#include "record/RecordControl.h"
#include "record/RecordMarkers.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordWindows.h"
#include "view/ViewInput.h"

using ui::ControlKind;

namespace recui {
namespace {

enum : int32_t {
    kRecordTime = 146, kFreeTime = 225, kRemaining = 147, kDiskLabel = 544,
    kLengthActive = 546, kLength = 715, kTakeName = 155, kTakePlus = 145, kMarkerButton = 144,
    kMarkerName = 248, kPause = 5,
};
// Upper limit for one take: 2013265920 samples, about 12.7 hours at 44100. It lies below
// INT32_MAX, so positions within a take fit the 32-bit sample counts used here.
constexpr int32_t kMaxTakeSamples = 0x78000000;

HWND RecordDisplayMainFrame() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

ui::DialogItem Item(ControlKind kind, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
    return pbdlg::Item(kind, id, text, x, y, cx, cy, style);
}

void RegisterDisplay() {
    // The template is registered once per program run; later openings find it and return.
    if (ui::FindDialogTemplate(kRecordDisplayId)) return;
    ui::DialogTemplate t = ui::NewDialogTemplate(kRecordDisplayId, "Record", 200, 118);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kStatic, pbdlg::kStaticId, "Record Time:", 6, 6, 60, 9);
    add(ControlKind::kStatic, kRecordTime, "00:00:00:00", 70, 6, 70, 9);
    add(ControlKind::kStatic, kDiskLabel, "Disk Space:", 6, 18, 60, 9);
    add(ControlKind::kStatic, kFreeTime, "00:00:00:00", 70, 18, 70, 9);
    add(ControlKind::kStatic, pbdlg::kStaticId, "Remaining:", 6, 30, 60, 9);
    add(ControlKind::kStatic, kRemaining, "00:00:00:00", 70, 30, 70, 9);
    add(ControlKind::kCheckBox, kLengthActive, "Active", 6, 44, 40, 10, WS_GROUP);
    add(ControlKind::kCustom, kLength, "", 70, 43, 70, 12);
    add(ControlKind::kStatic, pbdlg::kStaticId, "Take:", 6, 60, 30, 9);
    add(ControlKind::kEdit, kTakeName, "", 40, 59, 100, 12, WS_GROUP);
    add(ControlKind::kButton, kTakePlus, "Take +", 146, 58, 48, 14);
    add(ControlKind::kButton, kMarkerButton, "Marker 1", 6, 76, 48, 14);
    add(ControlKind::kCustom, kMarkerName, "", 58, 77, 82, 12);
    add(ControlKind::kDefButton, IDOK, "Stop", 6, 98, 60, 14, WS_GROUP);
    add(ControlKind::kCheckBox, kPause, "Record Pause", 80, 99, 70, 12);
    ui::RegisterDialogTemplate(t);
}

class CRecordMulti;
// g_display is the open window, g_retired the one closed last. Close runs inside the object's own
// methods, so it only moves the object over; deleting it there would pull it away from under OnOK
// or OnCancel.
std::unique_ptr<CRecordMulti> g_display;
std::unique_ptr<CRecordMulti> g_retired;

// The window is driven from outside: UpdateRecordDisplay feeds in the elapsed samples and calls
// Update, which refreshes the times and posts a stop when the limit is reached. User input comes
// through OnCmdMsg and goes to the shared settings, the markers or the pause. OnOK stops the
// recording, while OnCancel only closes the window; both end in Close.
class CRecordMulti : public ui::Dialog {
public:
    CRecordMulti(ProjektInfo* pi, int32_t syncWait) : ui::Dialog(kRecordDisplayId, nullptr), pi_(pi), syncWait_(syncWait != 0) {
        windowX_ = svc::settings::IniGetInt("RecordDisplay", "WindowX", -1);
        windowY_ = svc::settings::IniGetInt("RecordDisplay", "WindowY", -1);
    }
    ~CRecordMulti() override { KeepPosition(); }

    // The dialog owns the fields it makes.
    ui::Window* CreateCustomControl(const ui::DialogItem& item) override {
        ui::Window* w = pbdlg::MakeFocusEdit(item, Handle());
        if (w) edits_.emplace_back(w);
        return w;
    }

    bool OnInitDialog() override {
        char text[kTimeTextSize];
        // At a rate of 1000 one sample is one millisecond, so the length can pass through the
        // sample formatter. OnCmdMsg parses the field with the same 1000.
        FormatSyncSmpte(text, 1000, LengthMs(), 0);
        SetDlgItemText(kLength, text);
        elapsed_ = 0;
        CheckDlgButton(kLengthActive, (RecordRuntimeBits & kRtLengthLimit) ? BST_CHECKED : BST_UNCHECKED);
        // Brings the engine's limit in line with the flag and the stored length before the first
        // refresh.
        ApplyLengthLimit();
        ShowTakeName(Handle(), kTakeName, pi_, 0);
        SetDlgItemText(kMarkerName, "Marker 1");
        SetTitle();
        CheckDlgButton(kPause, (RecordStateFlags & kRecordStatePaused) ? BST_CHECKED : BST_UNCHECKED);
        Update();
        Place();
        return true;
    }

    void SetElapsed(int32_t samples) {
        // The first position to arrive ends the waiting for sync; from then on the time is shown
        // and the automatic stop can act.
        elapsed_ = samples;
        syncWait_ = false;
    }

    // Refresh, and the automatic stop (posted: the refresh runs inside the buffer handler).
    void Update() {
        // finished_ blocks refreshes that still come in while OnOK is stopping the recording.
        if (!pi_ || finished_ || !Handle()) return;
        const int32_t rate = Rate();
        char text[kTimeTextSize];
        if (syncWait_) SetDlgItemText(kRecordTime, "Waiting for Sync");
        else SetDlgItemText(kRecordTime, FormatSyncSmpte(text, rate, elapsed_, 0));
        const bool lengthOn = IsDlgButtonChecked(kLengthActive) == BST_CHECKED;
        // Widened before multiplying: 3600000 ms * 44100 is far beyond 32 bits, and only the
        // division brings it back to 158760000 samples.
        const int64_t lengthSamples = int64_t(LengthMs()) * rate / 1000;
        int64_t frames = GetRecordFramesLeft(pi_);
        // A negative count means no usable answer, and the fields keep their last values.
        if (frames < 0) return;
        int32_t perFrame = 0, ram = 0, perTrack = 0;
        GetRecordByteRates(pi_, &perFrame, &ram, &perTrack);
        // With nothing armed the space is given in megabytes, at no less than 2 bytes per frame:
        // 100000000 frames of 4 bytes give 381 MB. This branch returns early, so it never triggers
        // the stop.
        if (GetRecordArmState(pi_, nullptr, nullptr) == 0) {
            std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>(frames * std::max(perFrame, 2) >> 20));
            SetDlgItemText(kFreeTime, text);
            if (lengthOn) SetDlgItemText(kRemaining, FormatSyncSmpte(text, rate, int32_t(std::clamp<int64_t>(lengthSamples - elapsed_, 0, INT32_MAX)), 0));
            else SetDlgItemText(kRemaining, "");
            return;
        }
        const int64_t buffered = int64_t(svc::app::GetProgramSetting("Factors", "RecordBufferNumber", 4)) *
                                 int64_t(svc::app::GetProgramSetting("Factors", "RecordTransferBuffer", 0x4000));
        // Holds back the audio that may still sit in the buffers. With the defaults that is 4 *
        // 16384 = 65536 samples, about 1.5 seconds at 44100.
        frames = std::max<int64_t>(0, frames - buffered);
        SetDlgItemText(kFreeTime, FormatSyncSmpte(text, rate, int32_t(std::min<int64_t>(frames, INT32_MAX)), 0));
        // The tightest limit wins: the take limit, the free space or the set length. With 10 of 60
        // seconds recorded at 44100 and plenty of space, 2205000 samples remain.
        int64_t remaining = std::min<int64_t>(kMaxTakeSamples - int64_t(elapsed_), frames);
        if (lengthOn) remaining = std::min(remaining, lengthSamples - elapsed_);
        remaining = std::max<int64_t>(0, remaining);
        SetDlgItemText(kRemaining, FormatSyncSmpte(text, rate, int32_t(remaining), 0));
        if (!syncWait_ && RecordingRunning && ((lengthOn && elapsed_ >= lengthSamples) || remaining <= 0) && !stopPosted_) {
            // Refreshes go on until the posted message is handled; this keeps them from posting it
            // again.
            stopPosted_ = true;
            ui::PostMessage(Handle(), WM_COMMAND, MAKEWPARAM(uint32_t(IDOK), BN_CLICKED), 0);
        }
    }

    bool PreTranslateMessage(MSG& msg) override {
        HWND self = Handle();
        if (!self || (msg.hwnd != self && !ui::IsChild(self, msg.hwnd))) return false;
        const int32_t id = ui::GetDlgCtrlID(msg.hwnd);
        const bool edit = msg.hwnd != self && (id == kTakeName || id == kMarkerName || id == kLength);
        // The edit fields keep all their keys, so a space or a shortcut key typed into a name
        // stays text.
        if (edit) return ui::Dialog::PreTranslateMessage(msg);
        // Elsewhere the main frame's shortcuts work from this window too. Space is held back from
        // it and sent to the project instead, so it does not press a focused button here; the
        // WM_CHAR that follows is swallowed as well.
        if (ui::FrameWindow* frame = ui::GetMainFrame())
            if (msg.wParam != VK_SPACE && frame->PreTranslateMessage(msg)) return true;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_SPACE) {
            DoKeyDown(pi_, VK_SPACE, 1, 0, RecordDisplayMainFrame());
            return true;
        }
        if (msg.message == WM_CHAR && msg.wParam == ' ') return true;
        return ui::Dialog::PreTranslateMessage(msg);
    }

    void OnOK() override {
        KeepPosition();
        // Set before StopRecord, so that refreshes arriving during the stop do nothing. Should the
        // stop close the display itself, the object lives on in g_retired.
        finished_ = true;
        ProjektInfo* pi = pi_;
        StopRecord(pi, 1);
        Close();
    }
    void OnCancel() override {
        KeepPosition();
        Close();
    }

    bool OnCmdMsg(UINT id, int code, void* extra) override {
        if (code == int(EN_CHANGE) && id == UINT(kTakeName)) {
            char text[129];
            GetDlgItemText(kTakeName, text, sizeof text);
            std::snprintf(TakeNameText, sizeof TakeNameText, "%s", text);
            return true;
        }
        if (code == int(EN_CHANGE) && id == UINT(kMarkerName)) {
            // A change counts as typed only while the program is not writing the field itself.
            markerEdited_ = !settingMarker_;
            return true;
        }
        if (code == int(EN_KILLFOCUS) && id == UINT(kMarkerName)) {
            // Only a name the user typed renames the marker just set.
            if (markerEdited_) RenameRecordMarker(GetProjectRecordUnit(pi_), GetDlgItemText(kMarkerName).c_str());
            markerEdited_ = false;
            return true;
        }
        if (code == int(EN_KILLFOCUS) && id == UINT(kLength)) {
            // Text that yields a negative length is stored as 0, which ApplyLengthLimit raises to
            // 1 while the limit is on.
            const int64_t ms = ParseSyncSmpte(1000, GetDlgItemText(kLength).c_str(), 0);
            svc::app::SetProgramSetting("Factors", "RecordLengthTime", double(std::clamp<int64_t>(ms, 0, INT32_MAX)));
            ApplyLengthLimit();
            return true;
        }
        if (code != int(BN_CLICKED)) return ui::Dialog::OnCmdMsg(id, code, extra);
        switch (int32_t(id)) {
        case kLengthActive:
            if (IsDlgButtonChecked(kLengthActive) == BST_CHECKED) RecordRuntimeBits |= kRtLengthLimit;
            else RecordRuntimeBits &= ~kRtLengthLimit;
            ApplyLengthLimit();
            return true;
        case kTakePlus:
            // Counts up before use: opening the window asked with 0, the first click asks with 1,
            // the next with 2.
            ShowTakeName(Handle(), kTakeName, pi_, ++takeClicks_);
            return true;
        case kMarkerButton: {
            char name[64], next[32];
            if (!SetRecordMarker(GetProjectRecordUnit(pi_), GetDlgItemText(kMarkerName).c_str(), name, sizeof name, next,
                                 sizeof next))
                return true;
            // The guard spans only the program's own write of the next name. Focus and full
            // selection follow, so typing at once replaces that text, and on leaving the field it
            // renames the marker just set.
            settingMarker_ = true;
            SetDlgItemText(kMarkerName, next);
            settingMarker_ = false;
            markerEdited_ = false;
            HWND edit = GetDlgItem(kMarkerName);
            ui::SetFocus(edit);
            ui::SendMessage(edit, EM_SETSEL, 0, -1);
            return true;
        }
        case kPause:
            SetRecordPause(IsDlgButtonChecked(kPause) == BST_CHECKED ? 1 : 0);
            return true;
        default:
            return ui::Dialog::OnCmdMsg(id, code, extra);
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // The close box acts like Cancel: the window goes, and the recording is not stopped from
        // here.
        if (message == WM_CLOSE) {
            OnCancel();
            return 0;
        }
        return ui::Dialog::WindowProc(message, wParam, lParam);
    }

    ProjektInfo* Project() const { return pi_; }

    void Close() {
        // The position has to be saved while the window still exists. Only the current display
        // moves to g_retired, so a second call does not disturb another one.
        KeepPosition();
        Destroy();
        if (g_display.get() == this) g_retired = std::move(g_display);
    }

private:
    static int32_t LengthMs() { return int32_t(svc::app::GetProgramSetting("Factors", "RecordLengthTime", 3600000)); }

    // The buffer path stops at the length too, on the sample.
    void ApplyLengthLimit() {
        // 0 stands for no limit, so an active limit is never less than 1 ms.
        RecordEngine.re_RecordLengthMs = (RecordRuntimeBits & kRtLengthLimit) ? std::max(1, LengthMs()) : 0;
    }

    int32_t Rate() const {
        // Takes resampled to 44100 are counted at that rate, whatever the project's own rate is. A
        // project rate of 0 also falls back to 44100.
        if (PlaySettings.Flags & kRfTakesAt44100) return 44100;
        return pi_->pi_Rate > 0 ? pi_->pi_Rate : 44100;
    }

    void SetTitle() {
        int32_t audio = 0;
        GetRecordArmState(pi_, &audio, nullptr);
        std::string title = "Record";
        char part[96];
        if (audio == 1) std::snprintf(part, sizeof part, " - %d track active", audio);
        else std::snprintf(part, sizeof part, " - %d tracks active", audio);
        title += part;
        if (PlaySettings.Flags & kRfPunch) title += " - Punch In mode";
        ui::SetWindowText(Handle(), title.c_str());
    }

    // The stored place, kept on the screens.
    void Place() {
        RECT r{};
        ui::GetWindowRect(Handle(), &r);
        int32_t x = r.left, y = r.top;
        // If either stored value is -1 the window stays where it was created.
        if (windowX_ != -1 && windowY_ != -1) {
            x = windowX_;
            y = windowY_;
        }
        const int32_t w = r.right - r.left;
        RECT screen{};
        if (ui::GetVirtualScreenRect(&screen)) {
            // Keeps a part within reach. On a screen of 1920 by 1080 with a window 300 wide, y
            // 1070 becomes 1040, x 1900 becomes 1620, and x -260, with only 40 pixels left in
            // view, becomes 0.
            if (y < screen.top) y = screen.top;
            if (y > screen.bottom - 40) y = screen.bottom - 40;
            if (x + w < screen.left + 60) x = screen.left;
            if (x > screen.right - 40) x = screen.right - w;
        }
        ui::SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }

    void KeepPosition() {
        RECT r{};
        if (!Handle() || !ui::GetWindowRect(Handle(), &r)) return;
        windowX_ = r.left;
        windowY_ = r.top;
        svc::settings::IniWriteString("RecordDisplay", "WindowX", std::to_string(windowX_).c_str());
        svc::settings::IniWriteString("RecordDisplay", "WindowY", std::to_string(windowY_).c_str());
    }

    ProjektInfo* pi_;
    std::vector<std::unique_ptr<ui::Window>> edits_;
    int32_t elapsed_ = 0;
    bool syncWait_ = false;
    bool finished_ = false;
    bool stopPosted_ = false;
    bool markerEdited_ = false;
    bool settingMarker_ = false;
    int32_t takeClicks_ = 0;
    int32_t windowX_ = -1, windowY_ = -1;
};

// The recorded length of the project's lead unit, in take samples.
int32_t Elapsed(ProjektInfo* pi) {
    // re_RecordFactor is the number of recorded positions per take sample: with a factor of 2,
    // position 88200 is 44100. Without a unit the length is 0, and a factor that is not positive
    // counts as 1.
    RecordUnit* u = GetProjectRecordUnit(pi);
    if (!u) return 0;
    const double factor = RecordEngine.re_RecordFactor > 0 ? RecordEngine.re_RecordFactor : 1.0;
    return int32_t(u->ru_RecordPos / factor);
}

}  // namespace

void ShowTakeName(HWND dialog, int32_t editId, ProjektInfo* pi, int32_t number) {
    // Must run before the field is set, because the text shown is the shared TakeNameText, which
    // OnCmdMsg also fills as the user types.
    NextTakeName(pi, number);
    ui::SetDlgItemText(dialog, editId, TakeNameText);
}

void ShowRecordDisplay(ProjektInfo* pi, int32_t syncWait) {
    // The display closed before is deleted only now, when its methods have returned. While one is
    // open a further call changes nothing, even for another project.
    g_retired.reset();
    if (g_display || !pi) return;
    RegisterDisplay();
    g_display = std::make_unique<CRecordMulti>(pi, syncWait);
    if (!g_display->Create()) {
        g_display.reset();
        return;
    }
    ui::ShowWindow(g_display->Handle(), SW_SHOW);
}

void CloseRecordDisplay() {
    if (g_display) g_display->Close();
}

int32_t IsRecordDisplayOpen() { return g_display ? 1 : 0; }

HWND RecordDisplayWindow() { return g_display ? g_display->Handle() : nullptr; }

void UpdateRecordDisplay() {
    if (!g_display) return;
    // Without a running recording the position is not fed in, so the waiting text stays, but free
    // space is still refreshed.
    if (RecordingRunning) g_display->SetElapsed(Elapsed(g_display->Project()));
    g_display->Update();
}

}  // namespace recui
