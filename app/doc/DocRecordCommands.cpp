// The recording, punch-in and input monitoring commands and the playback variants of a
// project window's document. The mode bits are settings words of section "Factors"; the
// engine and the recorder keep copies of them, which follow every change here.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/doc/DocCommands.h"
#include "app/doc/DocTrackCommands.h"
#include "app/settings/ProgramSettings.h"
#include "app/settings/WaitWindows.h"
#include "cd/CdMarkers.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/Service.h"
#include "core/services/SyncService.h"
#include "engine/devices/AsioHost.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/Thread.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "record/InputMonitoring.h"
#include "record/PunchWindow.h"
#include "record/RecordControl.h"
#include "record/RecordUnits.h"
#include "view/MarkedRange.h"
#include "view/PunchMarkers.h"
#include "view/TrackView.h"


// Runs the recording, punch, monitoring and playback variant commands of a document and works out
// how they are shown. DocRecordCommandFor takes the ids listed in kIds, answers update requests
// through DocRecordCommandsUpdate, and asks that same function whether a command is enabled before
// Run carries it out. The settings words are changed through Put; PunchStateWord and
// RecordRuntimeBits carry the run-time state beside them. Switching between ASIO monitoring modes
// goes in a fixed order: release the monitor matrix, change the bits, rebuild it.
// PlaySelectedObjects marks objects for its playback, and ReleaseSelectedObjectPlay takes the
// marks back once playback has ended.
KOR_TEST_SEAM(TrackCommandClockSeam, TrackCommandClock)

namespace {

enum : UINT {
    kCmdRecord = 33217, kCmdRecordPause = 33989, kCmdPunchRecord = 33396, kCmdPunchInMarker = 33326,
    kCmdPunchOutMarker = 33327, kCmdPunchStartPlus = 39707, kCmdPunchEndPlus = 39708, kCmdRemovePunch = 33328,
    kCmdRemovePunchPlus = 39709, kCmdPunchMode = 33324, kCmdLiveInput = 33398, kCmdRecordOnly = 39718,
    kCmdPlayWhileRecording = 39695, kCmdInputMonitoring = 33289, kCmdPeakMonitoring = 39717,
    kCmdHardwareMonitoring = 39698, kCmdSoftwareMonitoring = 39699, kCmdFxMonitoring = 39700,
    kCmdManualMonitoring = 39719, kCmdTapeMonitoring = 39697, kCmdSoftwareToggle = 33278,
    kCmdCloseDevices = 33205, kCmdScrubFirst = 33200, kCmdScrubLast = 33202,
    kCmdPlayOverCut = 33212, kCmdPlayToCutStart = 33213, kCmdPlayFromCutStart = 33214, kCmdPlayFromCutEnd = 33215,
    kCmdPlayToCutEnd = 33216, kCmdPlaySelected = 33924, kCmdOTone = 33506, kCmdAbortAction = 33196,
    kCmdProgramSwitch = 33272, kCmdRecordDialog = 32903,
};

// [Factors] bits.
constexpr uint32_t kFPunch = 0x4, kFLive = 0x8, kFPlayWhileRecording = 0x200, kFOTone = 0x80000000u;
// Used only outside ASIO mode; with kF4AsioMode set, the hardware state is kF4Hardware.
constexpr uint32_t kF2HardwareMonitoring = 0x4;
constexpr uint32_t kF3InputMonitoring = 0x2;
// kF4Software says that software monitoring is on, while kF4Hardware and kF4Fx choose its mode.
// The mode bits survive switching off, so the next start can take up the same mode.
constexpr uint32_t kF4AsioMode = 0x20000, kF4Software = 0x40000, kF4Hardware = 0x200000, kF4Fx = 0x80000000u;
// Tape monitoring has no bit of its own: it is kF5Manual being clear.
constexpr uint32_t kF5Manual = 0x10000, kF5FromRangeStart = 0x4000, kF5NoRecordDisplay = 0x40000;
// Run-time bit beside the recorder's: software monitoring runs.
constexpr uint32_t kRtSoftwareMonitoring = 0x10000000;
constexpr uint32_t kDocRecordCommandsCrossfadeEditorMode = 0x20000;
constexpr uint32_t kObjOnlySelectedMark = 0x4000;
constexpr int32_t kStrPunchObject = 578, kStrRemovePunch = 564, kStrAbortAction = 675, kStrContinueChoice = 21247,
                  kStrCancelChoice = 21248;

// Names a settings word, so that Get and Put can find it and its copies.
enum class Word { kFlags, kFlags2, kFlags3, kFlags4, kFlags5 };

uint32_t Get(Word w) {
    switch (w) {
        case Word::kFlags: return uint32_t(Settings.Flags);
        case Word::kFlags2: return uint32_t(Settings.Flags2);
        case Word::kFlags3: return uint32_t(Settings.Flags3);
        case Word::kFlags4: return uint32_t(Settings.Flags4);
        case Word::kFlags5: return uint32_t(Settings.Flags5);
    }
    return 0;
}
// Flags2 is copied to both PlaySettings and IoSettings, Flags4 to IoSettings only, the rest to
// PlaySettings only. Writing Settings directly would leave these copies behind.
void Put(Word w, uint32_t v) {
    switch (w) {
        case Word::kFlags: Settings.Flags = int32_t(v), PlaySettings.Flags = v; break;
        case Word::kFlags2: Settings.Flags2 = int32_t(v), PlaySettings.Flags2 = v, IoSettings.Flags2 = v; break;
        case Word::kFlags3: Settings.Flags3 = int32_t(v), PlaySettings.Flags3 = v; break;
        case Word::kFlags4: Settings.Flags4 = int32_t(v), IoSettings.Flags4 = v; break;
        case Word::kFlags5: Settings.Flags5 = int32_t(v), PlaySettings.Flags5 = v; break;
    }
}
// Clears before it sets, so a bit named in both ends up set. A word of 0x8 with clear 0x8 and set
// 0x4 becomes 0x4.
void Bits(Word w, uint32_t clear, uint32_t set) { Put(w, (Get(w) & ~clear) | set); }
bool Has(Word w, uint32_t bit) { return (Get(w) & bit) != 0; }

bool DocRecordCommandsIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool DocRecordCommandsIsPlainVip(const ProjektInfo* pi) { return DocRecordCommandsIsVip(pi) && !(pi->pi_State & kPsVipView); }
bool DocRecordCommandsInCrossfadeEditor(const ProjektInfo* pi) { return (pi->pi_State & kDocRecordCommandsCrossfadeEditorMode) != 0; }
int32_t DocRecordCommandsRangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

// A project without a usable rate records at 44100.
int32_t RecordRate(ProjektInfo* pi) { return pi->pi_Rate > 0 ? pi->pi_Rate : 44100; }

// A clock installed through the seam wins over the platform's tick count.
uint32_t Now() { return TrackCommandClock.TickCount ? TrackCommandClock.TickCount() : plat::TickCount(); }

// ---- punch markers ---------------------------------------------------------------------

struct PunchKind {
    // One bit per kind, so that a mask can name several: 3 is the In and Out pair, 12 the two plus
    // markers.
    int32_t kind;
    uint32_t flag;     // marker kind flag, 0: known by its name
    const char* name;
};
const PunchKind kPunchKinds[] = {{1, kMarkerPunchIn, "Punch In"},
                                 {2, kMarkerPunchOut, "Punch Out"},
                                 {4, 0, "Punch In+"},
                                 {8, 0, "Punch Out+"}};

// Markers with a flag are recognised even under another name. The plus markers are known only by
// their exact name, so renaming one takes it out of its kind.
bool IsPunchMarker(const PlayListEntry* m, const PunchKind& k) {
    return k.flag ? (m->ple_Flags & k.flag) != 0 : std::strcmp(m->ple_Name, k.name) == 0;
}


// ---- monitoring ------------------------------------------------------------------------

ProjektInfo* MonitorProject(ProjektInfo* pi) {
    // The mixer's project goes first; the document's own is used only when there is none.
    ProjektInfo* mixer = svc::mixer::GetMixerProject();
    return mixer ? mixer : pi;
}
void ReleaseMatrix() { IO_ClearAsioMonitorMatrix(); }
void RebuildMatrix(ProjektInfo* pi) { IO_UpdateAsioMonitorMatrix(MonitorProject(pi), 1); }
bool SoftwareOn() { return Has(Word::kFlags4, kF4Software); }

// In ASIO mode the hardware, software and FX commands follow one pattern: the command of the
// running mode switches monitoring off, another one changes the mode while it runs, and with
// monitoring off the mode bits are set first and then monitoring starts.
void MonitoringCommand(ProjektInfo* pi, UINT id) {
    if (!Has(Word::kFlags4, kF4AsioMode)) {
        if (id == kCmdPeakMonitoring || id == kCmdHardwareMonitoring) {
            // Direct monitoring is taken off every record unit before the setting flips. Both
            // commands flip the same bit, so they act as the two sides of one switch.
            for (RecordUnit& u : RecordUnits) SetDirectMonitoring(&u, 0);
            Put(Word::kFlags2, Get(Word::kFlags2) ^ kF2HardwareMonitoring);
        }
        return;
    }
    // Read once up front, since the branches below change these bits.
    const bool on = SoftwareOn(), hw = Has(Word::kFlags4, kF4Hardware), fx = Has(Word::kFlags4, kF4Fx);
    switch (id) {
        case kCmdPeakMonitoring:
        // The mode bits stay as they are, so switching on again brings back the last mode.
        case kCmdSoftwareToggle: SetAsioSoftwareMonitoring(pi, on ? 0 : 1); break;
        case kCmdHardwareMonitoring:
            if (on && hw) {
                SetAsioSoftwareMonitoring(pi, 0);
            } else if (on) {
                ReleaseMatrix();
                // kF4Hardware is clear in this branch, so the exclusive or sets it, while FX is
                // dropped in the same write.
                Put(Word::kFlags4, (Get(Word::kFlags4) & ~kF4Fx) ^ kF4Hardware);
                RebuildMatrix(pi);
            } else {
                // The bits must be in place before the start, because SetAsioSoftwareMonitoring
                // may build the matrix at once.
                Bits(Word::kFlags4, kF4Fx, kF4Hardware);
                SetAsioSoftwareMonitoring(pi, 1);
            }
            break;
        case kCmdSoftwareMonitoring:
            // Plain software monitoring is the mode with neither the hardware nor the FX bit.
            if (on && !hw && !fx) {
                SetAsioSoftwareMonitoring(pi, 0);
            } else if (on) {
                ReleaseMatrix();
                Bits(Word::kFlags4, kF4Hardware | kF4Fx, 0);
                RebuildMatrix(pi);
            } else {
                Bits(Word::kFlags4, kF4Hardware | kF4Fx, 0);
                SetAsioSoftwareMonitoring(pi, 1);
            }
            break;
        case kCmdFxMonitoring:
            if (on && fx && !hw) {
                SetAsioSoftwareMonitoring(pi, 0);
            } else if (on) {
                ReleaseMatrix();
                Put(Word::kFlags4, (Get(Word::kFlags4) & ~kF4Hardware) ^ kF4Fx);
                RebuildMatrix(pi);
            } else {
                Bits(Word::kFlags4, kF4Hardware, kF4Fx);
                SetAsioSoftwareMonitoring(pi, 1);
            }
            break;
        case kCmdManualMonitoring:
            ReleaseMatrix();
            Bits(Word::kFlags5, 0, kF5Manual);
            RebuildMatrix(pi);
            break;
        case kCmdTapeMonitoring:
            ReleaseMatrix();
            // Flips the bit rather than clearing it, so the command also leads from tape back to
            // manual.
            Put(Word::kFlags5, Get(Word::kFlags5) ^ kF5Manual);
            RebuildMatrix(pi);
            break;
        default: break;
    }
}

// Outside ASIO mode only peak and hardware can be chosen, and exactly one of them is checked; tape
// shows a fixed check mark but stays disabled.
void MonitoringUpdate(UINT id, ui::CmdUI* cmd) {
    if (!Has(Word::kFlags4, kF4AsioMode)) {
        const bool hw = Has(Word::kFlags2, kF2HardwareMonitoring);
        switch (id) {
            case kCmdPeakMonitoring: cmd->Enable(true), cmd->SetCheck(!hw); break;
            case kCmdHardwareMonitoring: cmd->Enable(true), cmd->SetCheck(hw); break;
            case kCmdTapeMonitoring: cmd->Enable(false), cmd->SetCheck(true); break;
            default: cmd->Enable(false), cmd->SetCheck(false); break;
        }
        return;
    }
    const bool on = SoftwareOn(), hw = Has(Word::kFlags4, kF4Hardware), fx = Has(Word::kFlags4, kF4Fx),
               manual = Has(Word::kFlags5, kF5Manual);
    cmd->Enable(true);
    switch (id) {
        // Peak is the opposite of software monitoring, so it is checked exactly when that is off.
        // The remaining modes show a check only while monitoring is on, and with both mode bits
        // set hardware wins.
        case kCmdPeakMonitoring: cmd->SetCheck(!on); break;
        case kCmdHardwareMonitoring: cmd->SetCheck(on && hw); break;
        case kCmdSoftwareMonitoring: cmd->SetCheck(on && !hw && !fx); break;
        case kCmdFxMonitoring: cmd->SetCheck(on && fx && !hw); break;
        case kCmdManualMonitoring: cmd->SetCheck(on && manual); break;
        case kCmdTapeMonitoring: cmd->SetCheck(on && !manual); break;
        default: cmd->SetCheck(on); break;
    }
}

// ---- recording ---------------------------------------------------------------------------

void RecordCommand(ProjektInfo* pi) {
    if (!DocRecordCommandsIsPlainVip(pi)) return;
    // In punch mode each press is passed on to StartPunchInRecord, which decides between punching
    // in, punching out and starting. Otherwise the command simply starts or stops a recording.
    if (Has(Word::kFlags, kFPunch)) {
        StartPunchInRecord(pi, 0);
    } else if (RecordingRunning) {
        StopRecord(pi, 1);
        CloseRecordDisplay();
    } else {
        Bits(Word::kFlags, kFPunch, 0);
        if (Has(Word::kFlags, kFLive)) PunchStateWord = 32;
        StartRecord(pi, RecordRate(pi), 0, 0, 0);
    }
    // Cleared on each of the three paths, so the bit does not outlast this command.
    RecordRuntimeBits &= ~kRtKeepWithoutAsking;
}

void RecordUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(DocRecordCommandsIsPlainVip(pi));
    if (!RecordingRunning) return cmd->SetCheck(false);
    // While a recording runs in punch mode, the check shows whether this project is being
    // monitored, not that recording runs.
    cmd->SetCheck(Has(Word::kFlags, kFPunch) ? IsVipMonitoringActive(pi) : true);
    // A recording belongs to one project. As disabled commands are not run, another window cannot
    // stop it with this command.
    if (GetRecordingProject() != pi) cmd->Enable(false);
}

// The recording modes are locked during playback and recording and in the crossfade editor.
bool ModeGroupEnabled(ProjektInfo* pi) {
    return DocRecordCommandsIsPlainVip(pi) && !DocRecordCommandsInCrossfadeEditor(pi) && !PlaybackRunning && !RecordingRunning;
}

void DocRecordCommandsModeCommand(ProjektInfo* pi, UINT id) {
    if (!DocRecordCommandsIsPlainVip(pi)) return;
    switch (id) {
        case kCmdRecordOnly:
        case kCmdPlayWhileRecording:
            Bits(Word::kFlags, kFLive, 0);
            // Punch mode is left through SetPunchInMode, not by clearing the bit, so that input
            // monitoring opened for it is closed as well.
            if (Has(Word::kFlags, kFPunch)) SetPunchInMode(pi, 0);
            // Record only is the state without any of the three mode bits, hence it clears where
            // the other command toggles.
            if (id == kCmdRecordOnly) Bits(Word::kFlags, kFPlayWhileRecording, 0);
            else Put(Word::kFlags, Get(Word::kFlags) ^ kFPlayWhileRecording);
            break;
        case kCmdPunchMode: SetPunchInMode(pi, Has(Word::kFlags, kFPunch) ? 0 : 1); break;
        case kCmdLiveInput:
            if (Has(Word::kFlags, kFLive)) Bits(Word::kFlags, kFLive, 0);
            else Bits(Word::kFlags, kFPunch, kFLive);
            break;
        default: break;
    }
}

void DocRecordCommandsModeUpdate(ProjektInfo* pi, UINT id, ui::CmdUI* cmd) {
    const uint32_t f = Get(Word::kFlags);
    // Punch mode is neither offered nor shown as checked in CD arrange mode.
    cmd->Enable(ModeGroupEnabled(pi) && !(id == kCmdPunchMode && IsCdArrangeMode(pi)));
    switch (id) {
        case kCmdRecordOnly: cmd->SetCheck(!(f & (kFPunch | kFLive | kFPlayWhileRecording))); break;
        // The play bit may stay set under punch or live mode; it is shown only when neither of
        // them is on.
        case kCmdPlayWhileRecording: cmd->SetCheck(!(f & (kFPunch | kFLive)) && (f & kFPlayWhileRecording)); break;
        case kCmdPunchMode: cmd->SetCheck((f & kFPunch) && !IsCdArrangeMode(pi)); break;
        default: cmd->SetCheck((f & kFLive) != 0); break;
    }
}

// The punch marker check marks search the markers at most once a second.
struct MarkerCheck {
    // The cached answer holds for this project only; another project asking forces a new search.
    ProjektInfo* project = nullptr;
    uint32_t at = 0;
    bool found = false, valid = false;
};
// One entry for the in marker, one for the out marker, so the two updates do not overwrite each
// other.
MarkerCheck g_MarkerChecks[2];

void PunchMarkerUpdate(ProjektInfo* pi, UINT id, ui::CmdUI* cmd) {
    if (!DocRecordCommandsIsVip(pi)) return cmd->Enable(false), cmd->SetCheck(false);
    cmd->Enable(true);
    const bool in = id == kCmdPunchInMarker;
    MarkerCheck& c = g_MarkerChecks[in ? 0 : 1];
    const uint32_t now = Now();
    // The unsigned difference stays right when the tick count wraps: at 0xFFFFFF00 and now 0x100
    // give 512. A marker just set or removed can therefore take up to a second to show.
    if (!c.valid || c.project != pi || now - c.at >= 1000) {
        c.found = FindPunchMarker(pi, in ? kMarkerPunchIn : kMarkerPunchOut) >= 0;
        c.project = pi, c.at = now, c.valid = true;
    }
    cmd->SetCheck(c.found);
}

void InputMonitoringCommand(ProjektInfo* pi) {
    if (!DocRecordCommandsIsPlainVip(pi)) return;
    Put(Word::kFlags3, Get(Word::kFlags3) ^ kF3InputMonitoring);
    RecordRuntimeBits ^= kRtMonitoring;
    // Reads the setting after the flip, so it acts on the new state.
    if (Has(Word::kFlags3, kF3InputMonitoring)) OpenInputMonitoring(pi, RecordRate(pi));
    else CloseInputMonitoring(pi);
    if (GetRecordArmState(pi, nullptr, nullptr) == 0) RebuildMatrix(pi);
}

// ---- playback variants -------------------------------------------------------------------

ProjektInfo* g_SelectedOnlyProject = nullptr;

// During playback each preview command stops it instead of starting another preview.
void StartPreview(ProjektInfo* pi, int32_t mode) {
    if (PlaybackRunning || !pi) {
        StopPlay(1);
        return;
    }
    // Marks left by an earlier selected-only playback would otherwise limit this preview to those
    // objects.
    ReleaseSelectedObjectPlay();
    ProjectPlayMode(pi) = mode;
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

void PlaySelectedObjects(ProjektInfo* pi) {
    if (PlaybackRunning || !pi) {
        StopPlay(1);
        return;
    }
    PlayListEntry* first = GetFirstSelectedObject(pi);
    if (!first) return;
    // Only one project is remembered for release, so the marks of the previous one must go before
    // new ones are set.
    ReleaseSelectedObjectPlay();
    SetObjectPlayFlags(pi, kObjOnlySelectedMark, 0, 0, nullptr);
    g_SelectedOnlyProject = pi;
    const int32_t cursor = pi->pi_RangeInfo.ri_Left;
    // A cursor inside the first selected object is kept, its borders included; otherwise playback
    // begins at the object's start. For an object from 1000 to 5000, a cursor at 3000 stays and
    // one at 6000 moves to 1000.
    if (cursor < first->ple_StartZeit || cursor > first->ple_EndZeit) SetMarkedRange(pi, first->ple_StartZeit, -1);
    ProjectPlayMode(pi) = kPlayRange;
    // Without a successful preload nothing plays, so the marks are taken back at once.
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
    else ReleaseSelectedObjectPlay();
}

// The menu shows the inverse, so the command is checked at program start.
bool g_ProgramSwitch = false;

// ---- the table ---------------------------------------------------------------------------

struct Preview {
    UINT id;
    int32_t mode;
};
const Preview kPreviews[] = {{kCmdPlayOverCut, kPlayOverCut},         {kCmdPlayToCutStart, kPlayToCutStart},
                             {kCmdPlayFromCutStart, kPlayFromCutStart}, {kCmdPlayToCutEnd, kPlayToCutEnd},
                             {kCmdPlayFromCutEnd, kPlayFromCutEnd}};

// The gate for DocRecordCommandFor: an id missing here is routed on, even if the functions below
// have a case for it. 33200 to 33202 are the scrubbing modes.
const UINT kIds[] = {
    kCmdRecord, kCmdRecordPause, kCmdPunchRecord, kCmdPunchInMarker, kCmdPunchOutMarker, kCmdPunchStartPlus,
    kCmdPunchEndPlus, kCmdRemovePunch, kCmdRemovePunchPlus, kCmdPunchMode, kCmdLiveInput, kCmdRecordOnly,
    kCmdPlayWhileRecording, kCmdInputMonitoring, kCmdPeakMonitoring, kCmdHardwareMonitoring,
    kCmdSoftwareMonitoring, kCmdFxMonitoring, kCmdManualMonitoring, kCmdTapeMonitoring, kCmdSoftwareToggle,
    kCmdCloseDevices, 33200, 33201, 33202, kCmdPlayOverCut, kCmdPlayToCutStart, kCmdPlayFromCutStart,
    kCmdPlayFromCutEnd, kCmdPlayToCutEnd, kCmdPlaySelected, kCmdOTone, kCmdAbortAction, kCmdProgramSwitch,
    kCmdRecordDialog,
};

// The caller has already enabled or disabled cmd by whether there is a project; cases that do not
// call Enable, such as the previews, keep that state.
void DocRecordCommandsUpdate(ProjektInfo* pi, UINT id, ui::CmdUI* cmd) {
    for (const Preview& p : kPreviews)
        if (p.id == id) return;
    switch (id) {
        case kCmdRecord: return RecordUpdate(pi, cmd);
        case kCmdRecordPause: return cmd->SetCheck((RecordStateFlags & kRecordStatePaused) != 0);
        case kCmdPunchRecord:
            // While a recording runs without punch mode, punching in is not possible.
            cmd->Enable(DocRecordCommandsIsPlainVip(pi) && !DocRecordCommandsInCrossfadeEditor(pi) && (Has(Word::kFlags, kFPunch) || !RecordingRunning));
            return cmd->SetCheck(IsVipMonitoringActive(pi));
        case kCmdPunchInMarker:
        case kCmdPunchOutMarker: return PunchMarkerUpdate(pi, id, cmd);
        case kCmdPunchStartPlus:
        case kCmdPunchEndPlus: return cmd->Enable(DocRecordCommandsIsVip(pi));
        case kCmdRemovePunch:
        case kCmdRemovePunchPlus: return cmd->Enable(DocRecordCommandsIsVip(pi));
        case kCmdPunchMode:
        case kCmdLiveInput:
        case kCmdRecordOnly:
        case kCmdPlayWhileRecording: return DocRecordCommandsModeUpdate(pi, id, cmd);
        case kCmdInputMonitoring:
            cmd->Enable(DocRecordCommandsIsPlainVip(pi));
            return cmd->SetCheck(DocRecordCommandsIsVip(pi) && Has(Word::kFlags3, kF3InputMonitoring));
        case kCmdCloseDevices: return cmd->Enable(!PlaybackRunning);
        case kCmdOTone: return cmd->SetCheck(Has(Word::kFlags, kFOTone));
        case kCmdProgramSwitch: return cmd->SetCheck(!g_ProgramSwitch);
        case kCmdPlaySelected: return cmd->Enable(DocRecordCommandsIsPlainVip(pi));
        case kCmdAbortAction: return;
        case kCmdRecordDialog: return cmd->Enable(true);
        default: break;
    }
    if (id >= kCmdScrubFirst && id <= kCmdScrubLast) return cmd->SetRadio(Settings.ScrubbingMode == int32_t(id - kCmdScrubFirst));
    // Only the monitoring ids are left at this point.
    MonitoringUpdate(id, cmd);
}

// Reached only after the update function has reported the command as enabled.
void Run(ProjektInfo* pi, UINT id) {
    for (const Preview& p : kPreviews)
        if (p.id == id) return StartPreview(pi, p.mode);
    switch (id) {
        case kCmdRecord: return RecordCommand(pi);
        case kCmdRecordPause: return SetRecordPause((RecordStateFlags & kRecordStatePaused) ? 0 : 1);
        case kCmdPunchRecord: return StartPunchInRecord(pi, 0);
        // The second argument is a kind bit from kPunchKinds.
        case kCmdPunchInMarker: SetPunchMarker(pi, 1, -1); return;
        case kCmdPunchOutMarker: SetPunchMarker(pi, 2, -1); return;
        case kCmdPunchStartPlus: SetPunchMarker(pi, 4, -1); return;
        case kCmdPunchEndPlus: SetPunchMarker(pi, 8, -1); return;
        case kCmdRemovePunch:
            // Mask 3 takes the In and Out markers. An undo copy is made only when something was
            // removed and no recording is running.
            if (!DocRecordCommandsIsVip(pi) || !RemovePunchMarkers(pi, 3)) return;
            if (!RecordingRunning) CreateUndoProjekt(pi, kStrRemovePunch, 0, 0);
            return;
        case kCmdRemovePunchPlus:
            if (DocRecordCommandsIsVip(pi)) RemovePunchMarkers(pi, 12);
            return;
        case kCmdPunchMode:
        case kCmdLiveInput:
        case kCmdRecordOnly:
        case kCmdPlayWhileRecording:
            if (ModeGroupEnabled(pi)) DocRecordCommandsModeCommand(pi, id);
            return;
        case kCmdInputMonitoring: return InputMonitoringCommand(pi);
        case kCmdPeakMonitoring:
        case kCmdHardwareMonitoring:
        case kCmdSoftwareMonitoring:
        case kCmdFxMonitoring:
        case kCmdManualMonitoring:
        case kCmdTapeMonitoring:
        case kCmdSoftwareToggle: return MonitoringCommand(pi, id);
        case kCmdCloseDevices:
            if (PlaybackRunning) return;
            CloseAllAudioOutUnits();
            CloseAllRecordUnits();
            return;
        case kCmdPlaySelected: return PlaySelectedObjects(pi);
        case kCmdOTone:
            Put(Word::kFlags, Get(Word::kFlags) ^ kFOTone);
            // Switched on during playback, it also adds the range mode to the playing project;
            // switching off does not take that away.
            if (Has(Word::kFlags, kFOTone) && PlaybackRunning && PlayProject) ProjectPlayMode(PlayProject) |= kPlayRange;
            return;
        // Only asks the work to stop: long operations look at ContinueProcessing themselves and
        // clean up when they find it 0.
        case kCmdAbortAction:
            // 0: the second answer.
            if (GetLongOperationProject() &&
                AskTwoChoicesId(kStrAbortAction, kStrContinueChoice, kStrCancelChoice, nullptr, 0) == 0)
                ContinueProcessing = 0;
            return;
        case kCmdProgramSwitch: g_ProgramSwitch = !g_ProgramSwitch; return;
        case kCmdRecordDialog:
            // The record dialog (for the project, a wave project's "Record Options...", or none).
            if (!GetLongOperationProject()) OpenRecordDialog(pi);
            // Cleared even when a running long operation keeps the dialog from opening.
            RecordRuntimeBits &= ~kRtKeepWithoutAsking;
            return;
        default: break;
    }
    // The offset from the first id is the mode, 33201 giving 1. It has no Word, so both copies are
    // written here.
    if (id >= kCmdScrubFirst && id <= kCmdScrubLast)
        Settings.ScrubbingMode = PlaySettings.ScrubbingMode = int32_t(id - kCmdScrubFirst);
}

}  // namespace

std::vector<UINT> DocRecordCommandIds() { return std::vector<UINT>(std::begin(kIds), std::end(kIds)); }

// True means the id belongs here, even when the command was disabled and nothing ran. False is
// returned for other ids and for codes other than the update code, 0 and 1.
bool DocRecordCommandFor(ProjektInfo* pi, UINT id, int code, void* extra) {
    if (std::find(std::begin(kIds), std::end(kIds), id) == std::end(kIds)) return false;
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (!cmd) return true;
        // Aborting and the program switch need no project. This default must come before the
        // update call, which may refine or override it.
        cmd->Enable(pi != nullptr || id == kCmdAbortAction || id == kCmdProgramSwitch);
        DocRecordCommandsUpdate(pi, id, cmd);
        return true;
    }
    if (code != 0 && code != 1) return false;
    // What shows disabled does nothing when it comes anyway (a key, a posted command).
    ui::CmdUI now;
    // A scratch CmdUI goes through the same update as the menu, so a shortcut cannot run what the
    // menu shows as disabled.
    now.id = id;
    now.Enable(pi != nullptr || id == kCmdAbortAction || id == kCmdProgramSwitch);
    DocRecordCommandsUpdate(pi, id, &now);
    if (now.enabled) Run(pi, id);
    return true;
}

// Does nothing while playback runs and keeps the project remembered, so a later call can still
// release it.
void ReleaseSelectedObjectPlay() {
    ProjektInfo* pi = g_SelectedOnlyProject;
    if (!pi || PlaybackRunning) return;
    g_SelectedOnlyProject = nullptr;
    // The project may have been closed since the marks were set, so the stored pointer is checked
    // before it is used.
    if (IsOpenVIP(pi)) SetObjectPlayFlags(pi, 0, 0, 0, nullptr);
}

// Switching on opens input monitoring for a VIP and drops live mode; the crossfade editor refuses
// it. Switching off undoes this in reverse and first stops a recording that is still running.
void SetPunchInMode(ProjektInfo* pi, int32_t on) {
    if (!pi) return;
    if (on) {
        if (DocRecordCommandsInCrossfadeEditor(pi)) return;
        RecordRuntimeBits |= kRtMonitoring;
        Bits(Word::kFlags, kFLive, kFPunch);
        if (DocRecordCommandsIsVip(pi)) OpenInputMonitoring(pi, RecordRate(pi));
        return;
    }
    // Reads the mode bits, so the punch bit may be cleared only at the end.
    if (PlaybackRunning && DocRecordCommandsIsVip(pi) && Has(Word::kFlags, kFPunch | kFLive)) {
        PunchStateWord = 0;
        StopRecord(pi, 1);
    }
    // Monitoring the user switched on separately stays open when punch mode ends.
    if (!Has(Word::kFlags3, kF3InputMonitoring)) {
        RecordRuntimeBits &= ~kRtMonitoring;
        if (DocRecordCommandsIsVip(pi)) CloseInputMonitoring(pi);
    }
    Bits(Word::kFlags, kFPunch, 0);
}

// The same command starts the recording and then sets the in and out points while it runs. A rate
// below 1 means the project's own rate.
void StartPunchInRecord(ProjektInfo* pi, int32_t rate) {
    if (!pi) return;
    if (rate < 1) rate = RecordRate(pi);
    ClearOneShotPlayModes(pi);
    SetRecordPause(0);
    Bits(Word::kFlags, 0, kFPunch);
    if (!DocRecordCommandsIsPlainVip(pi)) return;
    if (RecordingRunning) {
        // Bit 0x1 waits for a punch in and 0x4 for a punch out. Repeated presses go from 0x1 to
        // 0x4 and back, so several sections can be recorded in one pass; in any other state the
        // press stops playback.
        if (PunchStateWord & 0x1) {
            // The old pair goes first, so the new in marker is not left beside an earlier out
            // marker.
            RemovePunchMarkers(pi, 3);
            SetPunchMarker(pi, 1, -1);
            PunchStateWord = (PunchStateWord & ~0x1u) | 0x4;
            if (!svc::recordwindows::IsRecordDisplayOpen() && !Has(Word::kFlags5, kF5NoRecordDisplay))
                svc::recordwindows::ShowRecordDisplay(pi, 0);
        } else if (PunchStateWord & 0x4) {
            SetPunchMarker(pi, 2, -1);
            PunchStateWord = (PunchStateWord & ~0x4u) | 0x1;
        } else {
            StopPlay(1);
        }
        return;
    }
    CreateUndoProjekt(pi, kStrPunchObject, 0, 0);
    // Without sync, or when the setting asks for it, the marker pair following the range start is
    // armed. Otherwise the state starts at 4, where the next press sets the out marker.
    if (!(svc::sync::SyncFlags() & 0x3) || Has(Word::kFlags5, kF5FromRangeStart)) {
        PunchStateWord = 2;
        ArmNextPunchPair(pi, DocRecordCommandsRangeStart(pi));
    } else {
        PunchStateWord = 4;
    }
    StartRecord(pi, rate, 1, 0, 0);
}

// Returns how many markers were removed, 0 for anything but a VIP. It makes no undo copy; that is
// left to the caller.
int32_t RemovePunchMarkers(ProjektInfo* pi, int32_t mask) {
    if (!DocRecordCommandsIsVip(pi)) return 0;
    int32_t removed = 0;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n;) {
        // Fetched before the node is unlinked and freed.
        ListNode* next = ListNext(n);
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        for (const PunchKind& k : kPunchKinds)
            if ((mask & k.kind) && IsPunchMarker(m, k)) {
                // The current marker must not go on pointing at freed memory.
                if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
                ListUnlink(n, &pi->pi_Markers);
                FreePlayListEntry(m);
                ++removed;
                // The marker is gone after the first match, so testing the remaining kinds would
                // read freed memory.
                break;
            }
        n = next;
    }
    if (removed) InvalidateProjectWindow(pi, 1);
    return removed;
}

void SetAsioSoftwareMonitoring(ProjektInfo* pi, int32_t on) {
    ProjektInfo* mixer = MonitorProject(pi);
    if (on) {
        Bits(Word::kFlags4, 0, kF4Software);
        RecordRuntimeBits |= kRtSoftwareMonitoring;
        // The setting stays on even when the input path check fails; only the matrix is then left
        // unbuilt.
        if (IO_CheckInputPath(1)) IO_UpdateAsioMonitorMatrix(mixer, 1);
        return;
    }
    // The matrix is released while the software bit is still set, and the bits follow.
    ReleaseMatrix();
    Bits(Word::kFlags4, kF4Software, 0);
    RecordRuntimeBits &= ~kRtSoftwareMonitoring;
    // Outside ASIO mode a driver that is still running is closed here; in ASIO mode it stays open.
    if (!IO_IsAsioMode() && AsioHost.ah_Running) IO_CloseAsioDriver();
}
