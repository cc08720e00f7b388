// The record dialog: its template, opening and closing, the record, pause, stop and monitor
// buttons and the record information. The format and target settings are in
// RecordDialogSettings.cpp; both halves share the dialog class of RecordDialogImpl.h.
#include "ui/record/RecordDialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/SampleFile.h"
#include "core/SampleInfo.h"
#include "core/UserServices.h"
#include "controls/services/AppService.h"
#include "core/services/AnalysisService.h"
#include "core/services/DialogsService.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SettingsService.h"
#include "core/services/SyncService.h"
#include "core/services/VideoService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "controls/services/AnalyzerService.h"
#include "media/Exporter.h"
#include "platform/base/File.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Timer.h"
#include "platform/ui/Window.h"
#include "project/SpecialProjects.h"
#include "record/InputMonitoring.h"
#include "record/RecordBuffers.h"
#include "record/RecordControl.h"
#include "record/RecordEncoder.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"
#include "ui/record/RecordDialogImpl.h"
#include "view/HeaderClicks.h"

using namespace pbdlg;
using ui::ControlKind;

namespace recdlg {

// Runs the record dialog from opening to closing, with its takes, monitoring and time display. A
// VIP that gets objects records through StartRecord; otherwise the dialog prepares a unit of its
// own, runs it and ends it in StopOwnRecording. With external synchronisation, preparing and
// running are two separate calls that arrive while the dialog waits. A timer refreshes the figures
// and picks up recordings that ended by themselves. g_Rec outlives the dialog and carries the
// window position, the monitoring wish and the record project, while s_Open leads the free
// functions at the end to the open dialog.
RecordDialogGlobals g_Rec;

namespace {

constexpr uintptr_t kInfoTimer = 1;
constexpr uint32_t kInfoTimerMs = 100;
// What the recording analyzers tell the dialog.
constexpr UINT kMsgAnalyzerClosed = 1152, kMsgAnalyzerOpened = 1170, kMsgAnalyzerTypeChanged = 1171,
               kMsgAnalyzerMoved = 1153;
// With this bit the Record button also ends a recording or a wait for synchronisation; without it
// a press while busy does nothing.
constexpr uint32_t kFlags5RecordStops = 0x80000000u;
constexpr uint32_t kFlags5SyncOff = 0x4000;  // record without waiting for synchronisation
// Set when the user ticks "don't ask" in ConfirmOverwrite, which from then on replaces existing
// takes without a question.
constexpr uint32_t kFlags2NoOverwriteQuestion = 0x200000;
constexpr uint32_t kFlags3MonitorOnOpen = 0x2;
// Used as a mask of three bits; any one of them is enough for PlaysWhileRecording.
constexpr uint32_t kFlagsPlayModes = 0x20C;  // punch, live input, playback while recording
constexpr int32_t kStrOverwrite = 333, kStrCancelChoice = 21368;

// Fills the template item by item; the order of the calls matters, because WS_GROUP starts a new
// group that runs up to the next item with that style.
void RegisterRecordDialog() {
    ui::DialogTemplate t = ui::NewDialogTemplate(kRecordDialogId, " Record Parameter", 330, 222);
    auto add = [&t](ControlKind k, int32_t id, const char* text, int x, int y, int cx, int cy, uint32_t style = 0) {
        t.items.push_back(Item(k, id, text, x, y, cx, cy, style));
    };
    add(ControlKind::kGroupBox, kStaticId, "Samplerate", 4, 2, 110, 64);
    const int32_t rates[6] = {113, 112, 111, 110, 121, 122};
    const char* rateTexts[6] = {"22 kHz", "32 kHz", "4&4.1 kHz", "4&8 kHz", "88.2 kHz", "96 kHz"};
    // Two columns of three: i = 4 (88.2 kHz) lands at x = 9 + 46 = 55 and y = 12 + 11 = 23.
    // WS_GROUP on the first button alone keeps all six in one radio group.
    for (int i = 0; i < 6; ++i)
        add(ControlKind::kRadioButton, rates[i], rateTexts[i], 9 + (i / 3) * 46, 12 + (i % 3) * 11, 44, 10,
            i == 0 ? WS_GROUP : 0);
    // The kCustom items are created by CreateCustomControl as focus edits.
    add(ControlKind::kCustom, kRdRateEdit, "", 9, 48, 34, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kRdResample, "Resamp. to 44.1", 45, 49, 68, 10);

    add(ControlKind::kGroupBox, kStaticId, "Channels", 118, 2, 48, 64);
    add(ControlKind::kRadioButton, kRdMono, "Mono", 123, 12, 40, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRdStereo, "Stereo", 123, 24, 40, 10);
    add(ControlKind::kRadioButton, kRdLeft, "Left", 123, 36, 40, 10);
    add(ControlKind::kRadioButton, kRdRight, "Right", 123, 48, 40, 10);

    add(ControlKind::kGroupBox, kStaticId, "Resolution", 170, 2, 68, 42);
    add(ControlKind::kRadioButton, kRd16Bit, "&16 Bit", 175, 12, 60, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRd24Bit, "&24 Bit", 175, 22, 60, 10);
    add(ControlKind::kRadioButton, kRd32Bit, "&32 Bit (Float)", 175, 32, 62, 10);
    add(ControlKind::kGroupBox, kStaticId, "Target", 170, 44, 68, 22);
    add(ControlKind::kRadioButton, kRdHd, "HD", 175, 53, 28, 10, WS_GROUP);
    add(ControlKind::kRadioButton, kRdRam, "RAM", 203, 53, 32, 10);

    add(ControlKind::kButton, kRdRecord, "&Record", 242, 4, 40, 16, WS_GROUP);
    add(ControlKind::kButton, kRdStop, "&Stop ", 286, 4, 40, 16);
    add(ControlKind::kCheckBox, kRdPause, "Record &Pause", 242, 24, 84, 10);
    add(ControlKind::kCheckBox, kRdMonitor, "&Monitor", 242, 36, 42, 10);
    add(ControlKind::kButton, kRdResetPeaks, "Reset Pk.", 286, 34, 40, 13);
    add(ControlKind::kCheckBox, kRdVisualizer, "Visualizer", 242, 52, 42, 10);
    add(ControlKind::kDefButton, IDOK, "Close", 286, 50, 40, 14);

    add(ControlKind::kStatic, kStaticId, "Format:", 4, 71, 34, 9);
    add(ControlKind::kComboDropList, kRdFormat, "", 40, 69, 70, 12, WS_GROUP);
    add(ControlKind::kButton, kRdFormatOptions, "Format &Options ...", 114, 68, 70, 14);
    add(ControlKind::kStatic, kRdFormatInfo, "", 188, 68, 138, 18);

    add(ControlKind::kStatic, kStaticId, "Device:", 4, 91, 34, 9);
    add(ControlKind::kComboDropList, kRdDevice, "", 40, 89, 140, 12, WS_GROUP);
    add(ControlKind::kButton, kRdInfo, "Info", 184, 88, 30, 14);
    add(ControlKind::kStatic, kRdTrack, "Track 1", 220, 91, 40, 9);
    add(ControlKind::kButton, kRdPrevTrack, "<<", 262, 88, 20, 14);
    add(ControlKind::kButton, kRdNextTrack, ">>", 284, 88, 20, 14);

    add(ControlKind::kStatic, kStaticId, "Record file:", 4, 108, 44, 9);
    add(ControlKind::kStatic, kRdRecordPath, "", 50, 108, 250, 9);
    add(ControlKind::kButton, kRdRecordName, "...", 304, 106, 22, 12);
    add(ControlKind::kStatic, kStaticId, "VIP:", 4, 122, 44, 9);
    add(ControlKind::kStatic, kRdVipName, "", 50, 122, 250, 9);
    add(ControlKind::kButton, kRdVipNameButton, "...", 304, 120, 22, 12);

    add(ControlKind::kCheckBox, kRdWaveFormat, "Wave Format", 4, 136, 64, 10, WS_GROUP);
    add(ControlKind::kCheckBox, kRdPreload, "Preload", 70, 136, 46, 10);
    add(ControlKind::kCheckBox, kRdPlayWhileRecording, "Pla&yback while Recording", 118, 136, 104, 10);
    add(ControlKind::kCheckBox, kRdCreateVipObject, "Create &VIP Object", 226, 136, 100, 10);
    add(ControlKind::kCheckBox, kRdUpdateObject, "Update object during recording", 4, 148, 124, 10);
    add(ControlKind::kCheckBox, kRdNewTakeFile, "Each Record Take in a new file", 130, 148, 130, 10);
    add(ControlKind::kCheckBox, kRdReadDatMarker, "Read CD/DAT Marker", 242, 186, 86, 10);

    add(ControlKind::kGroupBox, kStaticId, "Record Length", 4, 160, 80, 26);
    add(ControlKind::kCheckBox, kRdLengthActive, "active", 8, 171, 32, 10, WS_GROUP);
    add(ControlKind::kCustom, kRdLength, "", 42, 170, 38, 12);
    add(ControlKind::kGroupBox, kStaticId, "Record Start", 88, 160, 74, 26);
    add(ControlKind::kCheckBox, kRdStartActive, "active", 92, 171, 32, 10, WS_GROUP);
    add(ControlKind::kCustom, kRdStartTime, "", 126, 170, 32, 12);
    add(ControlKind::kStatic, kStaticId, "Record Offset (Samples)", 166, 163, 80, 9);
    add(ControlKind::kCustom, kRdRecordOffset, "", 166, 173, 46, 12, WS_GROUP);
    add(ControlKind::kCheckBox, kRdZeroLatency, "Zero latency monitoring", 220, 172, 106, 10);

    add(ControlKind::kStatic, kStaticId, "Record time:", 4, 192, 50, 9);
    add(ControlKind::kStatic, kRdRecordTime, "", 56, 192, 60, 9);
    add(ControlKind::kStatic, kRdSpaceLabel, "Disk space", 120, 192, 44, 9);
    add(ControlKind::kStatic, kRdDiskSpace, "", 166, 192, 72, 9);
    add(ControlKind::kStatic, kStaticId, "Remaining:", 4, 205, 50, 9);
    add(ControlKind::kStatic, kRdRemaining, "", 56, 205, 60, 9);
    add(ControlKind::kButton, kRdExtended, "Extended options ...", 242, 200, 84, 14, WS_GROUP);
    ui::RegisterDialogTemplate(t);
}

HWND MainFrame() {
    ui::FrameWindow* f = ui::GetMainFrame();
    return f ? f->Handle() : nullptr;
}

// Accepts null, so callers can ask before they know that there is a project.
bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }

}  // namespace

// ---------------------------------------------------------------------------------------
CRecordDialog* CRecordDialog::s_Open = nullptr;

CRecordDialog::CRecordDialog(ProjektInfo* pi) : ui::Dialog(kRecordDialogId, MainFrame()), project_(pi) {
    rate_ = ClampRecordRate(int32_t(svc::app::GetProgramSetting("Record", "RecordSampleRate", 44100)));
    channelMode_ = int32_t(svc::app::GetProgramSetting("Record", "Mono", 2));
    // Any stored mode but 0 becomes 2, so a dialog opens with one of these two modes.
    if (channelMode_ != 0) channelMode_ = 2;
    // Despite the key's name a nonzero value selects RAM here; Close writes ram_ back under the
    // same key, so the two have to agree.
    ram_ = int32_t(svc::app::GetProgramSetting("Record", "HD", 0)) ? 1 : 0;
    waveFormat_ = (FactorsWord("Flags") & kFlagsWaveFormat) != 0;
    // PrepareOwnRecording reads this count to tell a first take from a later one that continues at
    // the end of the one before.
    RecordTakesFinished = 0;
}

CRecordDialog::~CRecordDialog() {
    if (s_Open == this) s_Open = nullptr;
}

// A project in the VIP view state counts as a VIP for VipPath but not here, so it gets no track
// choice and uses the dialog's own monitoring.
bool CRecordDialog::RealVip() const { return IsVip(project_) && !(project_->pi_State & kPsVipView); }
bool CRecordDialog::WaveProject() const { return project_ && project_->pi_Kind == kProjektWave; }
bool CRecordDialog::VipPath() const { return IsVip(project_) && (FactorsWord("Flags") & kFlagsCreateVipObject); }
// An own unit counts as busy until StopOwnRecording lets go of it, even when the recording has
// already ended. A VIP recording stops counting as soon as RecordingRunning drops.
bool CRecordDialog::Busy() const { return waitingForSync_ || ownUnit_ != nullptr || (vipRecording_ && RecordingRunning); }

// Synchronisation inputs set up and switched on: the take waits for the master's start.
bool CRecordDialog::ExternalSync() const {
    // Either of the two low sync bits is enough, unless waiting is switched off in Flags5.
    return project_ && (svc::sync::SyncFlags() & 0x3u) && !(FactorsWord("Flags5") & kFlags5SyncOff);
}

ui::Window* CRecordDialog::CreateCustomControl(const ui::DialogItem& item) {
    ui::Window* w = MakeFocusEdit(item, Handle());
    if (w) edits_.emplace_back(w);
    return w;
}

bool CRecordDialog::OnInitDialog() {
    // From here on the service functions at the end of the file find this dialog, even while it is
    // still being set up.
    s_Open = this;
    if (RealVip()) {
        int32_t index = -1;
        SampleInfo* armed = nullptr;
        // Finds the first armed track that the view does not hide. It serves as the fallback when
        // the current track is not armed.
        for (int32_t i = 0; i < TrackCount(project_) && !armed; ++i)
            if (SampleInfo* t = TrackAt(project_, i); t && (t->si_Flags & kTrackArmed) && !IsTrackHiddenInView(project_, t))
                armed = t, index = i;
        // The current track wins if it is armed. With tracks 2 and 5 armed, current track 5 is
        // taken, but current track 3 leads to track 2. A negative start channel counts as track 0.
        SampleInfo* current = TrackAt(project_, std::max(0, project_->pi_RangeInfo.ri_StartChannel));
        if (current && (current->si_Flags & kTrackArmed)) {
            track_ = current;
            trackIndex_ = std::max(0, project_->pi_RangeInfo.ri_StartChannel);
        } else if (armed) {
            track_ = armed;
            trackIndex_ = index;
        }
    } else {
        for (int32_t id : std::initializer_list<int32_t>{kRdTrack, kRdPrevTrack, kRdNextTrack}) ui::ShowWindow(GetDlgItem(id), SW_HIDE);
    }
    Place();
    CheckDlgButton(kRdReadDatMarker, svc::app::GetProgramSetting("Record", "ReadDATMarker", 0) ? BST_CHECKED : BST_UNCHECKED);
    char text[64];
    // The length is held in milliseconds; the default of 3600000 is one hour.
    FormatLengthText(int64_t(FactorsValue("RecordLengthTime", 3600000)), text, sizeof text);
    SetDlgItemText(kRdLength, text);
    FormatClockText(int32_t(FactorsValue("RecordStartTime", 43200)), text, sizeof text);
    SetDlgItemText(kRdStartTime, text);
    CheckDlgButton(kRdLengthActive, (RecordRuntimeBits & kRtLengthLimit) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(kRdStartActive, (RecordRuntimeBits & kRtTimedStart) ? BST_CHECKED : BST_UNCHECKED);
    // The flag means the opposite of the box: set, it switches the refresh off.
    CheckDlgButton(kRdUpdateObject, (FactorsWord("Flags3") & kRf3NoObjectRefresh) ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(kRdNewTakeFile, (FactorsWord("Flags4") & kFlags4EachTakeNewFile) ? BST_CHECKED : BST_UNCHECKED);
    // The setting lives in a different flag word, under a different bit, depending on whether the
    // ASIO mode is on.
    CheckDlgButton(kRdZeroLatency, (FactorsWord(IO_IsAsioMode() ? "Flags4" : "Flags2") &
                                    (IO_IsAsioMode() ? 0x40000u : uint32_t(kRf2DirectMonitor)))
                                       ? BST_CHECKED
                                       : BST_UNCHECKED);
    InitSettings();
    // Monitoring as the dialog opens.
    if (RealVip()) {
        // A real VIP follows the runtime monitoring bit, which can outlast a dialog; other
        // projects start from the bit kept in Flags3.
        if (RecordRuntimeBits & kRtMonitoring) {
            MonitorWanted() = true;
            StartRecordMonitor(0);
        }
    } else {
        MonitorWanted() = (FactorsWord("Flags3") & kFlags3MonitorOnOpen) != 0;
        if (MonitorWanted()) StartRecordMonitor(0);
    }
    // The recording analyzers come with the dialog unless the user closed them last time.
    if (!svc::settings::IniGetInt("Setup", "HideRecordVisualizer", 0)) VisualizerCommand();
    WarnCompressedTracks();
    ShowTitle();
    ui::SetTimer(Handle(), kInfoTimer, kInfoTimerMs);
    UpdateRecordInfo();
    UpdateRecordControls();
    return true;
}

// Uses the position kept in g_Rec. The first time it is worked out from the lower right corner: a
// 500 x 400 dialog on a 1920 x 1080 screen goes to 1920 - 500 - 163 = 1257 and 1080 - 400 - 30 =
// 650. The limit of 0 keeps the title bar on a screen that is too small.
void CRecordDialog::Place() {
    RECT r{};
    ui::GetWindowRect(Handle(), &r);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (!g_Rec.rg_Placed) {
        // These values hold if GetDesktopRect leaves the rectangle alone.
        RECT screen{0, 0, 1024, 768};
        ui::GetDesktopRect(&screen);
        g_Rec.rg_Position = POINT{std::max<int32_t>(0, screen.right - w - 163), std::max<int32_t>(0, screen.bottom - h - 30)};
        g_Rec.rg_Placed = true;
    }
    ui::SetWindowPos(Handle(), nullptr, g_Rec.rg_Position.x, g_Rec.rg_Position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// Projects that are not VIPs have no armed tracks and give 0.
int32_t CRecordDialog::ArmedTrackCount() const {
    int32_t audio = 0;
    if (IsVip(project_)) GetRecordArmState(project_, &audio, nullptr);
    return audio;
}

void CRecordDialog::ShowTitle() {
    char title[160] = " Record Parameter";
    if (RealVip()) {
        const int32_t n = ArmedTrackCount();
        char more[64];
        // The format may come from the resources; singular or plural, it is given a single
        // integer, so each text has to keep exactly one %d.
        std::snprintf(more, sizeof more,
                      n == 1 ? LoadResString(kStrOneTrackActive, " - %d track active")
                             : LoadResString(kStrTracksActive, " - %d tracks active"),
                      n);
        // strncat's limit does not count the terminating zero, hence the extra 1: after the 17
        // characters of the plain title, 160 - 17 - 1 = 142 may follow.
        std::strncat(title, more, sizeof title - std::strlen(title) - 1);
    }
    ui::SetWindowText(Handle(), title);
}

LRESULT CRecordDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            // Timers with another id go on to the base class.
            if (wParam == kInfoTimer) {
                OnInfoTimer();
                return 0;
            }
            break;
        // Remembers the position for the next dialog and takes a docked analyzer along. Place
        // moves the window too and comes through here as well.
        case WM_MOVE: {
            RECT r{};
            if (ui::GetWindowRect(Handle(), &r)) g_Rec.rg_Position = POINT{r.left, r.top};
            DockAnalyzerWindow(false);
            break;
        }
        case WM_ACTIVATE:
            // The low word holds the activation state. As the dialog comes to the front, the
            // analyzer is placed directly behind it, so that other windows do not cover it.
            if ((wParam & 0xFFFF) != WA_INACTIVE)
                if (const HWND analyzer = svc::analyzers::GetAnalyzerWindow(0)) ui::PlaceBehind(analyzer, Handle());
            break;
        case kMsgAnalyzerMoved: {
            // Moved while the dialog stood still: the user took it away.
            RECT r{};
            if (!ui::GetWindowRect(Handle(), &r)) return 0;
            if (r.left != lastDialogRect_.left || r.top != lastDialogRect_.top || r.right != lastDialogRect_.right ||
                r.bottom != lastDialogRect_.bottom)
                analyzerDocked_ = false;
            lastDialogRect_ = r;
            return 0;
        }
        case kMsgAnalyzerClosed:
            // The handle is dropped before the windows are counted, so that Close does not send
            // WM_CLOSE to a window that has gone.
            if (lParam && reinterpret_cast<HWND>(lParam) == analyzerWindow_) analyzerWindow_ = nullptr;
            [[fallthrough]];
        case kMsgAnalyzerOpened:
        case kMsgAnalyzerTypeChanged:
            // One of the recording analyzers closed, opened another or changed its type.
            CheckDlgButton(kRdVisualizer, svc::analysis::CountAnalyzerWindows(2, -1) > 0 ? BST_CHECKED : BST_UNCHECKED);
            return 0;
        default: break;
    }
    return ui::Dialog::WindowProc(message, wParam, lParam);
}

// The buttons of this half come first, then the settings half, and what neither takes goes to the
// base class.
bool CRecordDialog::OnCmdMsg(UINT id, int code, void* extra) {
    if (code == int(BN_CLICKED)) {
        switch (id) {
            case kRdRecord: RecDialogRecord(); return true;
            case kRdStop: StopCommand(); return true;
            case kRdPause:
                SetRecordPause(IsDlgButtonChecked(kRdPause) == BST_CHECKED ? 1 : 0);
                // Sets the box again from the engine's paused bit, so it shows what really
                // happened and not just the click.
                UpdateRecordControls();
                return true;
            case kRdMonitor: MonitorCommand(); return true;
            case kRdVisualizer: VisualizerCommand(); return true;
            case kRdResetPeaks: svc::analysis::EnableRecordAnalyzer(1); return true;
            default: break;
        }
    }
    if (OnSettingsCommand(id, code)) return true;
    return ui::Dialog::OnCmdMsg(id, code, extra);
}

// The transport's keys still reach the main frame while the dialog has the focus.
bool CRecordDialog::PreTranslateMessage(MSG& msg) { return ui::Dialog::PreTranslateMessage(msg); }

// Both ways out run the same shutdown; OK additionally stores the channel mode.
void CRecordDialog::OnOK() { Close(IDOK); }
void CRecordDialog::OnCancel() { Close(IDCANCEL); }

void CRecordDialog::Close(int result) {
    // A running recording ends first; closing never leaves a unit writing.
    if (Busy()) StopCommand();
    // A real VIP's input monitoring is left running when the dialog closes.
    if (!RealVip()) StopRecordMonitor();
    ui::KillTimer(Handle(), kInfoTimer);
    // The recording analyzers go with the dialog, their set kept for the next one.
    if (svc::analysis::CountAnalyzerWindows(2, -1) > 0) svc::analyzers::CloseRecordAnalyzers();
    // The window may already have gone with the set closed above, hence the test before the
    // message.
    if (analyzerWindow_ && ui::IsWindow(analyzerWindow_)) ui::SendMessage(analyzerWindow_, WM_CLOSE, 0, 0);
    analyzerWindow_ = dockedWindow_ = nullptr;
    RECT r{};
    if (ui::GetWindowRect(Handle(), &r)) g_Rec.rg_Position = POINT{r.left, r.top};
    svc::app::SetProgramSetting("Record", "HD", ram_);
    svc::app::SetProgramSetting("Record", "RecordSampleRate", rate_);
    if (IsDlgButtonChecked(kRdResample) == BST_CHECKED) RecordEngine.re_RateFactor = 1.0;
    // Modes other than 0 and 2 leave the stored mode unchanged, since the constructor could not
    // restore them.
    if (result == IDOK) {
        if (channelMode_ == 0) svc::app::SetProgramSetting("Record", "Mono", 0);
        else if (channelMode_ == 2) svc::app::SetProgramSetting("Record", "Mono", 2);
    }
    EndDialog(result);
}

// ---- record, stop, pause ----------------------------------------------------------------

void CRecordDialog::RecDialogRecord() {
    // Waiting for synchronisation counts as busy too, so a second press can end the wait.
    if (Busy()) {
        if (FactorsWord("Flags5") & kFlags5RecordStops) StopCommand();
        return;
    }
    // Comes first because length, rate and format are read below.
    CommitEdits();
    // 0 stands for no limit.
    RecordEngine.re_RecordLengthMs =
        (RecordRuntimeBits & kRtLengthLimit) ? int32_t(FactorsValue("RecordLengthTime", 3600000)) : 0;
    // A timed start begins the take paused, with the box showing it.
    if (RecordRuntimeBits & kRtTimedStart) {
        SetRecordPause(1);
        CheckDlgButton(kRdPause, BST_CHECKED);
    } else {
        SetRecordPause(0);
    }
    ShowTitle();
    SetRecordSampleRate(rate_, 1);
    SetFactorsBit("Flags", kRfPunch | kRfLiveInput, false);
    RecordEngine.re_TakeFormatKind = kRecordFormats[formatIndex_].rf_Kind;
    // External synchronisation takes precedence: a VIP that waits for a master records through the
    // dialog's own unit and not through StartRecord.
    if (VipPath() && !ExternalSync()) {
        // Several armed tracks cannot go through the one compressed format chosen here, so the
        // take falls back to Wave, and the exporter is dropped along with it.
        if (RecordEngine.re_TakeFormatKind != 0 && track_ && ArmedTrackCount() > 1) {
            DropExporter();
            SelectFormat(0);
            RecordEngine.re_TakeFormatKind = 0;
        }
        vipRecording_ = StartRecord(project_, rate_, 0, 1, 0) != 0;
        // Takes back the pause that a timed start has set above.
        if (!vipRecording_) SetRecordPause(0);
        UpdateRecordControls();
        return;
    }
    if (ExternalSync()) {
        // The take is prepared when the master's start is planned and runs from it.
        if (PlaybackRunning) StopPlay(1);
        CloseAllAudioOutUnits();
        // Makes Busy true, which locks the controls although no unit is open yet.
        // StartRecordAfterSync goes on from this state, and StopRecordingInDialog ends it.
        waitingForSync_ = true;
        syncWaitShown_ = true;
        svc::app::SetStatusText(0, "Waiting for Sync...", 0);
        UpdateRecordInfo();
        UpdateRecordControls();
        return;
    }
    if (!StartOwnRecording()) {
        // A start that failed leaves no encoder behind.
        FinishRecordEncoder();
        ForgetRecordEncoderTakes();
        SetRecordPause(0);
        ResetRecordButton();
    }
    UpdateRecordInfo();
    UpdateRecordControls();
}

RecordUnit* CRecordDialog::FirstUnit() const {
    // The map has to be built before the index is looked up in it. The result can be null, and the
    // callers test it.
    BuildRecordDeviceMap();
    return GetRecordUnitForDevice(MapRecordDeviceIndex(DeviceIndex()));
}

// The track's own device comes first. Without a track the stored one is used, and a value outside
// 0 to kRecordUnits - 1 becomes 0.
int32_t CRecordDialog::DeviceIndex() const {
    if (track_) return GetTrackRecordDevice(track_);
    const int32_t d = int32_t(svc::app::GetProgramSetting("Special", "RecordDevice", 0));
    return d >= 0 && d < kRecordUnits ? d : 0;
}

// The overwrite question for a record project on disk that no open project holds; 1 go on.
bool CRecordDialog::ConfirmOverwrite(const char* path) {
    // A sample file left without its project would be overwritten as well.
    char sample[kMaxPath], compressed[kMaxPath] = "";
    // A copy, because SetExtWAV changes the extension in place while the project path is still
    // needed.
    std::snprintf(sample, sizeof sample, "%s", path);
    SetExtWAV(sample, 1);
    // So would the file of a compressed format.
    const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
    // With Wave, compressed stays empty, which the test below takes as "no such file".
    if (kind != 0) {
        std::snprintf(compressed, sizeof compressed, "%s", path);
        ReplaceExtension(compressed, GetExportExtension(kind));
    }
    const bool project = plat::FileExists(path);
    const bool file = compressed[0] && plat::FileExists(compressed);
    // Nothing is asked or deleted when no file exists, when the project is open, or when the user
    // has already agreed once. That last case lets later takes continue the same project.
    if ((!project && !file && !plat::FileExists(sample)) || FindProjectInLists(nullptr, 1, 0, path) ||
        g_Rec.rg_OverwriteConfirmed)
        return true;
    if (!(FactorsWord("Flags2") & kFlags2NoOverwriteQuestion)) {
        char text[kMaxPath + 64];
        std::snprintf(text, sizeof text, LoadResString(kStrProjectExists, "The project\n%s\nalready exists!"), path);
        int32_t ask = 1;
        const int32_t answer = AskTwoChoices(text, kStrOverwrite, kStrCancelChoice, &ask, kTwoChoicesDontAsk);
        if (!ask) SetFactorsBit("Flags2", kFlags2NoOverwriteQuestion, true);
        // Any answer but the first choice ends the start before a file is touched.
        if (answer != 1) return false;
    }
    g_Rec.rg_OverwriteConfirmed = true;
    // Only the project the question named goes, with its sample and overview files.
    if (project) DeleteProjectFiles(path);
    plat::DeleteFile(sample);
    if (file) plat::DeleteFile(compressed);
    return true;
}

// The order is fixed: prepare the unit, mark the recording, ready the partners and the video, let
// the user confirm a preload, then start everything together.
bool CRecordDialog::StartOwnRecording() {
    RecordUnit* u = PrepareOwnRecording(false);
    if (!u) return false;
    // Has to come before the preload dialog and the start: OnInfoTimer takes an own unit without
    // RecordingRunning for one that has ended, and would stop it.
    MarkRecording();
    const bool playing = PlaysWhileRecording();
    // A take without playback starts the partner applications with it, from its position.
    if (!playing && rate_ > 0) svc::sync::SendPartnerPreload(int32_t(int64_t(u->ru_VipStart) * 1000 / rate_));
    // So does the record settings' link, sought to the take and started with it.
    if (!playing) svc::video::PrepareGlobalVideo(rate_, u->ru_VipStart);
    // "Preload": the buffers are ready; the take starts when the user says so.
    if (FactorsWord("Flags") & kFlagsPreload) svc::dialogs::ShowPreloadDialog(project_);
    if (!playing) {
        svc::video::StartGlobalVideo();
        svc::sync::SendPartnerStart();
    }
    return RunPreparedUnit(playing);
}

bool CRecordDialog::RunPreparedUnit(bool playing, bool atDriver) {
    RecordUnit* u = ownUnit_;
    // A unit that does not start is taken down without a question, which also clears ownUnit_ and
    // with it Busy.
    if (!StartAIU(u, playing ? 0 : 1)) {
        StopOwnRecording(false);
        return false;
    }
    // The low-latency host counts the take from here (with playback, from the play start),
    // unless its callback started both on its own frame.
    const int32_t clockFlags = playing ? 0x10 : 0;
    if (!atDriver) IO_MarkRecordStart(project_, clockFlags);
    // Playback that already runs is not started a second time, except for a start from the driver.
    // playing_ is set just for playback started here, so StopOwnRecording leaves other playback
    // alone.
    if (playing && (atDriver || !PlaybackRunning)) {
        StartPlay(project_, clockFlags | (atDriver ? kStartPlayAtDriver : 0));
        playing_ = true;
    }
    return true;
}

// The unit opened, its takes prepared and preloaded, ready to run. For a start by
// synchronisation the playback is the chase's, and a VIP with "Create VIP Object" gets the take
// as an object on its current track from its marked range's start, where the chase put it.
RecordUnit* CRecordDialog::PrepareOwnRecording(bool forSync) {
    // Playback belonging to a synchronised start must go on, so it is stopped only for a start by
    // hand.
    if (PlaybackRunning && !forSync) StopPlay(1);
    const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
    // Every format but Wave is written by the record encoder into its own file.
    const bool encoder = kind != 0;
    if (kind != 0 && !PrepareExporter(kind, 1)) return nullptr;
    // Compressed kinds get 16-bit takes, so the float and 24-bit flags are cleared. Kind 5 goes
    // through the encoder as well but keeps the chosen resolution.
    if (encoder && kind != 5) {
        SetFactorsBit("Flags", kRfFloatTakes, false);
        SetFlags4Bit(kRf4Takes24, false);
    }
    char path[kMaxPath];
    if (!RecordProjectPath(path, false)) {
        ShowMessage(kTextPathTooLong, 0);
        return nullptr;
    }
    // A take in RAM skips the question.
    if (!ram_ && !ConfirmOverwrite(path)) return nullptr;
    // The dialog's monitoring makes way for the recording.
    if (g_Rec.rg_Monitoring) {
        StopRecordMonitor();
        // The wish is kept, so that StopCommand can bring the monitor back after the take.
        MonitorWanted() = true;
    }
    RecordUnit* u = FirstUnit();
    if (!u) return nullptr;
    SetRecordEncoderKind(kind);
    if (!PrepareRecordEncoder(nullptr, 1)) return nullptr;
    AdoptRecordEncoderOptions(g_Rec.rg_Exporter.get());
    const UnitLayout l = RecordUnitLayout(channelMode_, ram_, waveFormat_, encoder);
    // A unit left open by earlier use has to be closed before it can be opened with the layout of
    // this take.
    if (u->ru_Handle || u->ru_State != kRuClosed) CloseAIU(u);
    const int32_t transfer = int32_t(FactorsValue("RecordTransferBuffer", 0x4000));
    const int32_t buffers = int32_t(FactorsValue("RecordBufferNumber", 2));
    RecordEngine.re_ArmedTracks = 1;
    RecordEngine.re_MonitoringOnly = 0;
    ClearTakeProjectMarks();
    u->ru_UnitFlags &= ~kRuUsedByRecording;
    if (!OpenAIU(u, rate_, 16, l.ul_Kind, l.ul_Takes, DeviceIndex(), 1, transfer, buffers, 1)) return nullptr;
    u->ru_Main = 1;
    u->ru_Vip = nullptr;
    // One slot carries the take; the layout says which, and the track, path and project below go
    // into that same slot.
    u->ru_SlotUsed[0] = u->ru_SlotUsed[1] = 0;
    u->ru_SlotUsed[l.ul_Slot] = 1;
    // Null for a start by hand, because a VIP that wants objects then goes through StartRecord.
    ProjektInfo* vipTarget = forSync && RealVip() && (FactorsWord("Flags") & kFlagsCreateVipObject) ? project_ : nullptr;
    // An index of -1, for no armed track, becomes track 0.
    u->ru_SlotTrack[l.ul_Slot] = vipTarget ? std::max(trackIndex_, 0) : 0;
    std::snprintf(u->ru_TakePath[l.ul_Slot], sizeof u->ru_TakePath[l.ul_Slot], "%s", path);
    // The take goes to the wave project itself or to the record project of the last take. If that
    // has been closed, an open project with the same path is looked for, and failing that the
    // field stays null.
    ProjektInfo* target = WaveProject() ? project_ : g_Rec.rg_RecordProject;
    if (target && !IsOpenWaveProjekt(target)) target = nullptr;
    u->ru_TakeProject[l.ul_Slot] = target ? target : FindProjectInLists(nullptr, 1, 0, path);
    if (!PrepareTakeProjects(u, int32_t(l.ul_Kind), vipTarget)) {
        // Undoes the steps in reverse: the unit stops, the half-made takes go, and the unit is
        // closed last.
        StopAIU(u);
        DiscardUnfinishedTakes();
        CloseAIU(u);
        return nullptr;
    }
    u->ru_UnitFlags |= kRuTakesPrepared | kRuUsedByRecording;
    if (ProjektInfo* tp = GetUnitTakeProject(u)) {
        // Taken before the unit runs. While busy, UpdateRecordInfo reckons with this figure in
        // place of CurrentTakeFrames.
        takeFrames_ = u->ru_Recorded[l.ul_Slot];
        g_Rec.rg_RecordProject = tp;
        SetProjectRecordingMark(tp, 2);
    }
    // Playback while recording plays the dialog's project, started together with the take.
    const bool playing = PlaysWhileRecording();
    // The conditions run from left to right and stop at the first failure, so the playback is
    // preloaded last. For a synchronised start that step is left out.
    if (!PreloadAIU(u, 2) || !StartRecordEncoder(u) || (playing && !forSync && !PreLoadPlay(project_))) {
        FinishRecordUnit(u, 0, 0, 0, nullptr, nullptr);
        CloseAIU(u);
        return nullptr;
    }
    // A later take of this dialog continues at the end position of its unit. An object in a VIP
    // keeps the start it was given.
    if (RecordTakesFinished > 0 && !vipTarget) u->ru_VipStart = u->ru_EndPos;
    // Set last, so that a failure above leaves the dialog not busy.
    ownUnit_ = u;
    elapsedMs_ = 0;
    return u;
}

void CRecordDialog::MarkRecording() {
    // Clears what an earlier take may have left behind: a stop request, the abort bits, the order
    // to keep without asking and the write error.
    RecordingRunning = 1;
    StopRequested = 0;
    RecordStateFlags |= kRecordStateActive;
    RecordStateFlags &= ~(kRecordStateAbort1 | kRecordStateAbort2);
    RecordRuntimeBits &= ~kRtKeepWithoutAsking;
    RecordEngine.re_WriteFailed = 0;
}

// "Playback while Recording" (or punch and live mode) with a project the dialog can play.
bool CRecordDialog::PlaysWhileRecording() const {
    // A mode bit alone is not enough; the project has to be open still.
    return (FactorsWord("Flags") & kFlagsPlayModes) && project_ && (IsOpenWaveProjekt(project_) || IsOpenVIP(project_));
}

// The takes end: the tail the stop hands back is written, the takes are kept or thrown away.
void CRecordDialog::StopOwnRecording(bool ask) {
    RecordUnit* u = ownUnit_;
    if (!u) return;
    // Cleared at the start, so that a second call, for instance from the timer while the question
    // below is on screen, finds nothing to stop.
    ownUnit_ = nullptr;
    // The playback that went with the take ends with it.
    if (playing_) {
        playing_ = false;
        if (PlaybackRunning) StopPlay(0);
    }
    StopAIU(u);
    // Each round handles the buffers that have come back. It ends when none were handled and none
    // are outstanding; the limit of eight keeps a driver that holds on to a buffer from hanging
    // the dialog.
    for (int32_t i = 0; i < 8 && (DispatchRecordBuffers() > 0 || !AllRecordBuffersReturned()); ++i) {}
    RecordingRunning = 0;
    RecordStateFlags &= ~(kRecordStateActive | kRecordStatePaused);
    // The cached data has to be written before the unit is finished and closed.
    FlushRecordCache();
    ProjektInfo* tp = GetUnitTakeProject(u);
    const bool recorded = u->ru_RecordPos > 0;
    // An empty take is dropped. One with data is kept unless the question below says otherwise, so
    // a call with ask = false keeps it too.
    int32_t keep = recorded ? 1 : 0;
    // A compressed take cannot be cut back: it is kept, or goes when it holds nothing.
    if (RecordEncoderActive()) {
        // Has to be read before the encoder is finished, which ends that state.
        const bool opened = RecordEncoderRunning() != 0;
        const char* file = FinishRecordEncoder();
        if (opened && !recorded && file[0]) plat::DeleteFile(file);
        RecordRuntimeBits |= kRtKeepWithoutAsking;
    }
    if (recorded && ask && !(RecordRuntimeBits & kRtKeepWithoutAsking)) keep = svc::recordwindows::AskKeepRecording(tp);
    FinishRecordUnit(u, keep, 0, 0, nullptr, nullptr);
    ForgetRecordEncoderTakes();
    CloseAIU(u);
    if (tp) SetProjectRecordingMark(tp, 0);
    // The empty project of a compressed take went as the unit finished.
    if (tp && !IsOpenWaveProjekt(tp)) tp = nullptr;
    RecordRuntimeBits &= ~kRtKeepWithoutAsking;
    RecordEngine.re_WriteFailed = 0;
    if (keep) svc::recordwindows::NextTakeName(tp, 1);
    // The project may have gone with a rejected take; a pointer left here would be used by the
    // next one.
    if (g_Rec.rg_RecordProject && !IsOpenWaveProjekt(g_Rec.rg_RecordProject)) g_Rec.rg_RecordProject = nullptr;
}

void CRecordDialog::StopRecordingInDialog() {
    // The wait is cleared first, so this also ends a wait for which no unit has been opened.
    waitingForSync_ = false;
    syncWaitShown_ = false;
    syncPending_ = false;
    if (vipRecording_) {
        vipRecording_ = false;
        // StartRecord's recording is stopped only if it still belongs to this dialog's project.
        if (GetRecordingProject() == project_) StopRecord(project_, 1);
        ResetRecordButton();
        return;
    }
    StopOwnRecording(true);
    ResetRecordButton();
    // A project closed in the meantime must not be used again, so the pointer is dropped.
    if (project_ && !IsOpenWaveProjekt(project_) && !IsOpenVIP(project_)) project_ = nullptr;
    elapsedMs_ = 0;
    ShowRecordFilePath();
}

void CRecordDialog::StopCommand() {
    StopRecordingInDialog();
    SetRecordPause(0);
    CheckDlgButton(kRdPause, BST_UNCHECKED);
    // The dialog is no longer busy by now, so the monitor can take the device back.
    // StartRecordMonitor checks for itself whether the user wants it.
    StartRecordMonitor(0);
    UpdateRecordInfo();
    UpdateRecordControls();
}

// "Visualizer": the recording analyzer set closes (kept, and hidden at the next dialog) or
// opens beside the dialog, fed from a clear start; monitoring the user wants and that is not
// running (a device that refused it) is tried again, without error messages.
void CRecordDialog::VisualizerCommand() {
    if (svc::analysis::CountAnalyzerWindows(2, -1) > 0) {
        svc::analyzers::CloseRecordAnalyzers();
        svc::settings::IniWriteString("Setup", "HideRecordVisualizer", "1");
    } else if (svc::analyzers::OpenRecordAnalyzers(Handle()) > 0) {
        svc::analysis::EnableRecordAnalyzer(1);
        analyzerWindow_ = svc::analyzers::GetAnalyzerWindow(0);
        DockAnalyzerWindow(true);
        // The 1 reaches OpenAIU as a 0 in its last argument, the opposite of an ordinary start.
        StartRecordMonitor(1);
        svc::settings::IniWriteString("Setup", "HideRecordVisualizer", "0");
    }
    // The box follows the windows that exist, so it is cleared again when opening failed.
    CheckDlgButton(kRdVisualizer, svc::analysis::CountAnalyzerWindows(2, -1) > 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CRecordDialog::DockAnalyzerWindow(bool initial) {
    const HWND window = svc::analyzers::GetAnalyzerWindow(0);
    RECT dlg{}, own{};
    if (!window || !ui::GetWindowRect(Handle(), &dlg) || !ui::GetWindowRect(window, &own)) return;
    if (initial) {
        // A newly opened analyzer is docked wherever it appeared.
        analyzerDocked_ = true;
        lastDialogRect_ = RECT{};
    } else {
        // Docked is a window's state: one opened since was not.
        if (window != dockedWindow_) analyzerDocked_ = false;
        // Within 10 pixels of the dialog's upper right corner the window snaps on: with the corner
        // at 800, 100 a window at 807, 95 docks and one at 815, 95 does not. Once docked it stays
        // so here, however far the dialog has moved since.
        analyzerDocked_ = analyzerDocked_ || (std::abs(own.left - dlg.right) <= 10 && std::abs(own.top - dlg.top) <= 10);
    }
    dockedWindow_ = window;
    if (!analyzerDocked_) return;
    ui::PlaceBehind(window, Handle());
    // Moves the window without resizing or activating it, so the dialog keeps the focus while it
    // is dragged.
    ui::SetWindowPos(window, nullptr, dlg.right, dlg.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (initial) {
        ui::InvalidateRect(window, nullptr, true);
        ui::UpdateWindow(window);
    }
}

void CRecordDialog::ResetRecordButton() {
    CheckDlgButton(kRdRecord, BST_UNCHECKED);
    // Sets the button again from Busy, so it stays pressed if a recording still runs.
    UpdateRecordControls();
}

// ---- monitoring ------------------------------------------------------------------------

bool& CRecordDialog::MonitorWanted() { return g_Rec.rg_MonitorWanted; }

void CRecordDialog::MonitorCommand() {
    if (Busy()) {
        // Undoes the click, since the monitor cannot be switched during a recording.
        CheckDlgButton(kRdMonitor, g_Rec.rg_Monitoring ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    if (RealVip()) {
        RecordRuntimeBits ^= kRtMonitoring;
        const bool on = (RecordRuntimeBits & kRtMonitoring) != 0;
        if (on) OpenInputMonitoring(project_, rate_);
        else CloseInputMonitoring(project_);
        // Saved for the VIP too, so a later dialog for another kind of project opens with the same
        // choice.
        SetFactorsBit("Flags3", kFlags3MonitorOnOpen, on);
        // Shows what the engine reports, so the box stays clear when the monitoring did not open.
        CheckDlgButton(kRdMonitor, IsInputMonitoringOn() ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    if (g_Rec.rg_Monitoring) {
        MonitorWanted() = false;
        StopRecordMonitor();
        // StopRecordMonitor turns the wish on again when it ends a running monitor. Without this
        // second clearing, the next StopCommand would start the monitor against the user's choice.
        MonitorWanted() = false;
    } else {
        MonitorWanted() = true;
        StartRecordMonitor(0);
    }
    CheckDlgButton(kRdMonitor, g_Rec.rg_Monitoring ? BST_CHECKED : BST_UNCHECKED);
}

void CRecordDialog::StartRecordMonitor(int32_t restart) {
    if (Busy() || g_Rec.rg_Monitoring) return;
    if (RealVip()) {
        // Opened again while on, input monitoring would take itself for busy and go off.
        if ((RecordRuntimeBits & kRtMonitoring) && !IsInputMonitoringOn()) OpenInputMonitoring(project_, rate_);
        CheckDlgButton(kRdMonitor, IsInputMonitoringOn() ? BST_CHECKED : BST_UNCHECKED);
        return;
    }
    if (!MonitorWanted()) return;
    RecordUnit* u = FirstUnit();
    if (!u) return;
    // Laid out for RAM whatever the target setting says, and the next line swaps the file bit for
    // the RAM bit, so monitoring needs no take file.
    UnitLayout l = RecordUnitLayout(channelMode_, 1, false, false);
    l.ul_Kind = (l.ul_Kind & ~uint32_t(kRkFile)) | kRkRam;
    if (u->ru_Handle || u->ru_State != kRuClosed) CloseAIU(u);
    // Open, preload and start in this order; the first failure skips the rest, and the unit is
    // closed below.
    if (OpenAIU(u, rate_, 16, l.ul_Kind, l.ul_Takes, DeviceIndex(), 1, 4096, 2, restart ? 0 : 1) && PreloadAIU(u, 1) &&
        StartAIU(u, 0)) {
        RecordEngine.re_MonitoringOnly = 1;
        g_Rec.rg_Monitoring = true;
        monitorUnit_ = u;
    } else {
        CloseAIU(u);
    }
    CheckDlgButton(kRdMonitor, g_Rec.rg_Monitoring ? BST_CHECKED : BST_UNCHECKED);
}

// Also settles the wish: ending a running monitor leaves it on, so that it can return after a
// take, while a call with no monitor running clears it.
void CRecordDialog::StopRecordMonitor() {
    if (g_Rec.rg_Monitoring) {
        if (RealVip()) {
            CloseInputMonitoring(project_);
        } else if (monitorUnit_) {
            StopAIU(monitorUnit_);
            CloseAIU(monitorUnit_);
        }
        monitorUnit_ = nullptr;
        RecordEngine.re_MonitoringOnly = 0;
        g_Rec.rg_Monitoring = false;
        MonitorWanted() = true;
    } else {
        MonitorWanted() = false;
    }
    CheckDlgButton(kRdMonitor, BST_UNCHECKED);
}

// ---- record information ----------------------------------------------------------------

void CRecordDialog::OnInfoTimer() {
    // A recording that ended by itself (length, limit, a full disk) is finished here.
    if (ownUnit_ && !RecordingRunning && !syncPending_) {
        // After a write error the take is kept without asking. syncPending_ is tested above
        // because a unit prepared for a synchronised start does not run yet and must not count as
        // ended.
        RecordRuntimeBits |= (RecordEngine.re_WriteFailed ? kRtKeepWithoutAsking : 0u);
        StopCommand();
        return;
    }
    // StartRecord's takes are not finished here; just the dialog's mark and button are put back.
    if (vipRecording_ && !RecordingRunning) {
        vipRecording_ = false;
        ResetRecordButton();
    }
    // A recording analyzer closed by its own close box.
    CheckDlgButton(kRdVisualizer, svc::analysis::CountAnalyzerWindows(2, -1) > 0 ? BST_CHECKED : BST_UNCHECKED);
    UpdateRecordInfo();
}

int32_t CRecordDialog::TakeRateNow() const {
    // With resampling the take is written at 44100 Hz, whatever rate the device delivers.
    return IsDlgButtonChecked(kRdResample) == BST_CHECKED ? 44100 : rate_;
}

int32_t CRecordDialog::BytesPerFrame() const {
    const uint32_t flags = FactorsWord("Flags"), flags4 = FactorsWord("Flags4");
    // The float flag goes before the 24-bit one. A 24-bit stereo take has 3 * 2 = 6 bytes a frame;
    // any mode but 2 counts as one channel.
    const int32_t bytes = (flags & kRfFloatTakes) ? 4 : (flags4 & kRf4Takes24) ? 3 : 2;
    return bytes * (channelMode_ == 2 ? 2 : 1);
}

void CRecordDialog::UpdateRecordInfo() {
    const int32_t rate = TakeRateNow();
    // 441000 frames at 44100 Hz show as 10000 ms. With neither kind of recording the last value
    // stays.
    if (ownUnit_ && ownUnit_->ru_Rate > 0) elapsedMs_ = int64_t(ownUnit_->ru_RecordPos) * 1000 / ownUnit_->ru_Rate;
    else if (vipRecording_)
        if (RecordUnit* lead = GetProjectRecordUnit(project_); lead && lead->ru_Rate > 0)
            elapsedMs_ = int64_t(lead->ru_RecordPos) * 1000 / lead->ru_Rate;
    char folder[kMaxPath];
    RecordFolderPath(folder);
    SetDlgItemText(kRdSpaceLabel, ram_ ? "RAM space:" : "Disk space");
    RemainingTime t;
    t.rt_Rate = rate;
    t.rt_ElapsedMs = elapsedMs_;
    t.rt_BytesPerFrame = BytesPerFrame();
    // -1 stands for a RAM take, for which no disk space is read.
    t.rt_FreeBytes = ram_ ? -1 : GetDiskFreeBytes(folder);
    t.rt_TakeFrames = Busy() ? takeFrames_ : CurrentTakeFrames();
    t.rt_LengthActive = IsDlgButtonChecked(kRdLengthActive) == BST_CHECKED;
    t.rt_LengthMs = int64_t(FactorsValue("RecordLengthTime", 3600000));
    const int64_t free = FreeMilliseconds(t.rt_FreeBytes, t.rt_BytesPerFrame, rate);
    char text[64] = "";
    // A negative result leaves the field empty.
    if (free >= 0) FormatTimeCode(free, text, sizeof text);
    SetTextIfChanged(kRdDiskSpace, text);
    const int64_t remaining = RemainingMilliseconds(t);
    FormatTimeCode(remaining, text, sizeof text);
    SetTextIfChanged(kRdRemaining, text);
    FormatTimeCode(elapsedMs_, text, sizeof text);
    SetTextIfChanged(kRdRecordTime, syncWaitShown_ ? "Waiting for Sync" : text);
    const bool resampleAllowed = rate_ >= 22050 && rate_ != 44100;
    // A rate change can take the ground from the option: from 48000 to 44100 Hz there is nothing
    // to resample, so box and flag are both cleared.
    if (!resampleAllowed && IsDlgButtonChecked(kRdResample) == BST_CHECKED) {
        CheckDlgButton(kRdResample, BST_UNCHECKED);
        SetFactorsBit("Flags", kRfTakesAt44100, false);
    }
    ui::EnableWindow(GetDlgItem(kRdResample), resampleAllowed && !Busy());
    // Ends the dialog's own take when time or space runs out. StopCommand calls this method again,
    // but by then ownUnit_ is null, so it does not go deeper.
    if (ownUnit_ && RecordingRunning && remaining <= 0) {
        StopCommand();
        return;
    }
    if (!Busy()) ui::EnableWindow(GetDlgItem(kRdRecord), remaining > 0);
}

void CRecordDialog::SetTextIfChanged(int32_t id, const char* text) {
    // The timer comes by ten times a second; writing only changed text spares needless repainting.
    if (GetDlgItemText(id) != text) SetDlgItemText(id, text);
}

// Frames the take file already holds: a recording continues it.
int32_t CRecordDialog::CurrentTakeFrames() const {
    ProjektInfo* tp = WaveProject() ? project_ : g_Rec.rg_RecordProject;
    // A project that has been closed gives 0, as if the take were new.
    if (tp && IsOpenWaveProjekt(tp)) return std::max(0, tp->pi_Length);
    return 0;
}

// ---- controls --------------------------------------------------------------------------

void CRecordDialog::UpdateRecordControls() {
    const bool busy = Busy();
    const int32_t kind = kRecordFormats[formatIndex_].rf_Kind;
    // Kind 5 is not Wave, but it keeps the free choice of rate and resolution.
    const bool compressed = kind != 0 && kind != 5;
    // The settings are brought into line first, because the enabling below reads them: compressed
    // kinds get 16 bits and no rate above 48000 Hz.
    if (kind != 0 && kind != 5) {
        CheckBits(16);
        if (rate_ > 48000) SetRecordSampleRate(0, 0);
    }
    if (IsMpegKind(kind) && RateForKind(kind, rate_) != rate_) SetRecordSampleRate(0, 0);
    const bool ramWave = kind == 0 && ram_;
    // A Wave take in RAM has no 24-bit form, so the choice goes back to 16 bits.
    if (ramWave && IsDlgButtonChecked(kRd24Bit) == BST_CHECKED) CheckBits(16);
    auto enable = [this](int32_t id, bool on) { ui::EnableWindow(GetDlgItem(id), on); };
    enable(kRdStop, busy);
    for (int32_t id : std::initializer_list<int32_t>{kRdMonitor, 113, 112, 111, 110, kRdFormat, kRdDevice, kRdMono, kRdStereo, kRdLeft, kRdRight,
                       kRdRecordName, kRdWaveFormat, kRdPreload})
        enable(id, !busy);
    // A wave project records in its own mode.
    enable(kRdHd, !busy && !WaveProject());
    enable(kRdRam, !busy && !WaveProject());
    // 121 and 122 are the 88.2 and 96 kHz buttons, which the compressed kinds cannot use; the
    // lower rates are in the list above.
    for (int32_t id : std::initializer_list<int32_t>{kRd16Bit, kRd32Bit, 121, 122}) enable(id, !busy && !compressed);
    enable(kRd24Bit, !busy && !compressed && !ramWave);
    enable(kRdRateEdit, !busy && !IsMpegKind(kind));
    enable(kRdFormatOptions, !busy && !ramWave && kind != 0);
    // Only a running wave project recording blocks Close; in the other cases Close stops the
    // recording itself.
    enable(IDOK, !busy || !WaveProject());
    enable(kRdUpdateObject, RealVip() && kind == 0);
    const bool reimportable = IsReimportableExportKind(kind) != 0;
    enable(kRdCreateVipObject, !busy && reimportable && IsVip(project_));
    // The box is cleared for a format that cannot be imported again, but the flag stays, so the
    // tick comes back with a suitable format. The two lines below read the box and have to follow
    // it.
    CheckDlgButton(kRdCreateVipObject,
                   reimportable && (FactorsWord("Flags") & kFlagsCreateVipObject) ? BST_CHECKED : BST_UNCHECKED);
    enable(kRdVipName, IsDlgButtonChecked(kRdCreateVipObject) == BST_CHECKED);
    enable(kRdVipNameButton, !busy && IsDlgButtonChecked(kRdCreateVipObject) == BST_CHECKED);
    enable(kRdPause, busy);
    if (!busy) CheckDlgButton(kRdPause, BST_UNCHECKED);
    else CheckDlgButton(kRdPause, (RecordStateFlags & kRecordStatePaused) ? BST_CHECKED : BST_UNCHECKED);
    enable(kRdPrevTrack, NeighbourTrack(-1) >= 0);
    enable(kRdNextTrack, NeighbourTrack(1) >= 0);
    enable(kRdNewTakeFile, kind == 0);
    // Other formats show the box ticked and locked without touching the stored flag, which applies
    // again with Wave.
    if (kind != 0) CheckDlgButton(kRdNewTakeFile, BST_CHECKED);
    else CheckDlgButton(kRdNewTakeFile, (FactorsWord("Flags4") & kFlags4EachTakeNewFile) ? BST_CHECKED : BST_UNCHECKED);
    enable(kRdReadDatMarker, !IO_IsAsioMode());
    CheckDlgButton(kRdRecord, busy ? BST_CHECKED : BST_UNCHECKED);
    // Stays enabled during a recording, because a press can also stop it. When idle,
    // UpdateRecordInfo disables it if no time remains.
    enable(kRdRecord, true);
}

// ---- the start by synchronisation ------------------------------------------------------

// The chase planned its start: the take is made ready there (the unit opened and preloaded,
// not started); 1, or 0 when that failed (the wait ends).
int32_t CRecordDialog::StartRecordAfterSync() {
    // A repeated call finds the take already prepared or running and reports success without
    // preparing it again.
    if (syncPending_ || RecordingRunning) return 1;
    if (!waitingForSync_) return 0;
    if (g_Rec.rg_Monitoring) {
        StopRecordMonitor();
        MonitorWanted() = true;
    }
    if (!PrepareOwnRecording(true)) {
        FinishRecordEncoder();
        ForgetRecordEncoderTakes();
        // Ends the wait as well and restores pause, monitoring and controls.
        StopCommand();
        return 0;
    }
    // Tells OnInfoTimer that the unit is ready but deliberately not running, and lets
    // StartPendingSyncRecording through.
    syncPending_ = true;
    // Without playback the record settings' link is sought to the take and starts with it.
    if (!PlaysWhileRecording()) svc::video::PrepareGlobalVideo(rate_, ownUnit_->ru_VipStart);
    if (rate_ > 0) svc::sync::SendPartnerPreload(int32_t(int64_t(ownUnit_->ru_VipStart) * 1000 / rate_));
    return 1;
}

// The master reached the planned start: the prepared take runs.
int32_t CRecordDialog::StartPendingSyncRecording(bool atDriver) {
    // Needs a take prepared by StartRecordAfterSync; without one nothing starts and the result is
    // 0.
    if (!syncPending_ || !ownUnit_) return 0;
    syncPending_ = false;
    waitingForSync_ = false;
    syncWaitShown_ = false;
    // As with a start by hand, the recording is marked before the unit runs.
    MarkRecording();
    if (!PlaysWhileRecording()) svc::video::StartGlobalVideo();
    // The chase preloaded the playback that goes with the take: both start together here.
    const bool ok =
        RunPreparedUnit(PlaysWhileRecording() && PreparingPlayback && (atDriver || !PlaybackRunning), atDriver);
    UpdateRecordInfo();
    UpdateRecordControls();
    return ok ? 1 : 0;
}

// ---- the service entries ---------------------------------------------------------------

}  // namespace recdlg

void RunRecordDialog(ProjektInfo* pi) {
    using namespace recdlg;
    // One dialog at a time: s_Open is set in OnInitDialog and cleared by the destructor.
    if (CRecordDialog::s_Open) return;
    RegisterRecordDialog();
    CRecordDialog dialog(pi);
    // Returns when the dialog closes. The object lives on the stack, so the service functions
    // below reach it just for that time.
    dialog.DoModal();
}

int32_t IsRecordDialogOpen() { return recdlg::CRecordDialog::s_Open ? 1 : 0; }

int32_t IsRecordDialogBusy() {
    return recdlg::CRecordDialog::s_Open && recdlg::CRecordDialog::s_Open->Busy() ? 1 : 0;
}

void PressRecordDialogButton() {
    // Does the same as a click on Record, including the stop when a recording already runs and the
    // setting allows it.
    if (recdlg::CRecordDialog* d = recdlg::CRecordDialog::s_Open) d->RecDialogRecord();
}

void ResetRecordDialogButton() {
    if (recdlg::CRecordDialog* d = recdlg::CRecordDialog::s_Open) d->ResetRecordButton();
}

int32_t RecordDialogWaitsForSync() {
    recdlg::CRecordDialog* d = recdlg::CRecordDialog::s_Open;
    return d && d->WaitsForSync() ? 1 : 0;
}

// Without an open dialog the result is 0, the same as for a failed preparation.
int32_t StartRecordAfterSync() {
    recdlg::CRecordDialog* d = recdlg::CRecordDialog::s_Open;
    return d ? d->StartRecordAfterSync() : 0;
}

int32_t StartPendingSyncRecording(int32_t atDriver) {
    recdlg::CRecordDialog* d = recdlg::CRecordDialog::s_Open;
    return d ? d->StartPendingSyncRecording(atDriver != 0) : 0;
}

void StopSyncedRecording() {
    // Goes the way of the Stop button, so the user may be asked whether to keep the take.
    if (recdlg::CRecordDialog* d = recdlg::CRecordDialog::s_Open) d->StopCommand();
}
