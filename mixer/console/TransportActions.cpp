/*
 * Moves the play project's cursor, starts and stops its playback or recording, and winds it,
 * either at once on a command or step by step from a timer. Console buttons, remote key codes and
 * timer ticks arrive at different functions, but they share the Transport state: an action notes
 * its kind, its step and whether playback ran, and a later tick or release acts on those notes. A
 * wind or return must therefore store wasPlaying before it stops playback, or the following resume
 * has nothing to restart. When MMC output is active, several paths send the position or command to
 * the external machine instead of moving the local cursor.
 */
#include "mixer/console/TransportActions.h"
#include "mixer/window/SurroundPanner.h"
#include "mixer/console/SurfaceCommands.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "controls/services/AppService.h"
#include "controls/services/PartnerService.h"
#include "controls/services/RecordUiService.h"
#include "controls/services/SurfaceHostService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/RecordParts.h"
#include "core/SampleInfo.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/SyncService.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterSections.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/PlaySpeed.h"
#include "engine/playback/ProjectFill.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Frame.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Window.h"
#include "record/RecordControl.h"
#include "record/RecordState.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/ViewInput.h"

namespace mixer {

KOR_TEST_SEAM(TransportConsoleCalls, g_TransportConsole)

TransportState Transport;
SurfaceJogState SurfaceJog;

namespace {

constexpr int32_t kPlayLoopOff = kPlayRange;   // the project's and the unit's loop-off flag
constexpr int32_t kPlayTransient = 0x400000;   // cleared by every play action
constexpr uint32_t kTransportActionsStateRecordCommand = 0x800000;
constexpr uint32_t kFlags5SyncSuspended = 0x4000;
// With the main frame's 30 ms timer this is a wait of about half a second (17 x 30 = 510 ms).
constexpr int32_t kDeferredPlayTicks = 17;
constexpr double kTimedWindGrowth = 1.11;
constexpr double kRepeatWindGrowth = 1.1;
constexpr uint32_t kCmdRecordVip = 33217;
constexpr uint32_t kCmdRecordOptions = 32903;
constexpr uint32_t kCmdStopDouble = 32958;
constexpr uint32_t kCmdSyncSetup = 33007;

bool Playing() { return PlaybackRunning != 0; }
// An effect's dialog or processing runs: playback would start under it (a running one goes on).
bool PlayStartHeldBack() { return !Playing() && EffectDialogActive != 0; }
bool Mmc() { return svc::surfacehost::MmcOutputActive() != 0; }
bool RangeEmpty(const ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right; }

// Answers -1 when the project has no open play unit; callers test for pos >= 0 before they place
// the cursor.
int32_t PlayPosition(ProjektInfo* pi) {
    PlayUnit* u = GetFirstOpenPlayUnit(pi);
    return u ? u->pu_PlayPos : -1;
}

void CursorTo(ProjektInfo* pi, int64_t position) {
    // The inner max keeps the upper bound at 0 or above, because std::clamp is undefined when the
    // upper bound lies below the lower one.
    SetMarkedRange(pi, int32_t(std::clamp<int64_t>(position, 0, std::max(0, pi->pi_Length))), -1);
    // The partner programs follow every cursor the transport places.
    svc::partner::SendCursorPosition(pi, pi->pi_RangeInfo.ri_Left);
}

// Moves the cursor by a signed count, clamped at both ends; answers where it went.
int64_t MoveCursor(ProjektInfo* pi, double samples) {
    // The sum is formed in double and cut to whole samples before clamping: from 100, a move of
    // -250.5 gives -150 and then 0. The answer is the clamped target, so the wind tick can compare
    // it with 0 or the project length to detect the end.
    const int64_t target =
        std::clamp<int64_t>(int64_t(pi->pi_RangeInfo.ri_Left + samples), 0, std::max(0, pi->pi_Length));
    CursorTo(pi, target);
    return target;
}

// The command is posted, so it runs from the message queue after the caller has returned. Without
// a main frame it is dropped.
void TransportActionsPostMainCommand(uint32_t command) {
    if (ui::FrameWindow* f = ui::GetMainFrame()) ui::PostMessage(f->Handle(), WM_COMMAND, command, 0);
}

// Answers null for a null project or one without tracks, and then leaves *pane unwritten.
// pi_ActiveDisplay is clamped so that a stale index cannot reach past the pane array.
PaneView* ActivePaneOfFirstTrack(ProjektInfo* pi, int32_t* pane) {
    SampleInfo* first = pi ? FirstTrack(pi) : nullptr;
    if (!first) return nullptr;
    *pane = std::clamp(pi->pi_ActiveDisplay, 0, PaneCount(pi) - 1);
    return &first->si_Panes[*pane];
}

void PaneFollows(ProjektInfo* pi, int32_t pane) {
    SyncPaneRange(pi, pane, 0, 0);
    RedrawChangedPanes(pi, 1);
}

// Stops playback (keeping the cursor where it played when known); answers the play position.
int32_t StopAtPlayPosition(ProjektInfo* pi, int32_t stopFlags, bool onlyEmptyRange) {
    // The position has to be read before StopPlay, since it comes from an open play unit. With
    // onlyEmptyRange a marked range survives the stop, because placing the cursor would replace
    // it.
    const int32_t pos = PlayPosition(pi);
    StopPlay(stopFlags);
    if (pos >= 0 && (!onlyEmptyRange || RangeEmpty(pi))) CursorTo(pi, pos);
    return pos;
}

// Used when play is asked for while playback already runs: the cursor jumps to the unit's fill
// position, and a marked range is left alone.
void CursorToFillPosition(ProjektInfo* pi) {
    if (!RangeEmpty(pi)) return;
    if (PlayUnit* u = GetFirstOpenPlayUnit(pi)) CursorTo(pi, GetPlayUnitFillPosition(u));
}

// Clears the reverse flag and also turns a negative speed around, as the two together describe the
// direction: -2.0 becomes 2.0, while zero and positive speeds stay.
void ForwardOnly(ProjektInfo* pi) {
    ProjectPlayMode(pi) &= ~(kPlayTransient | kPlayReverse);
    const double speed = GetPlaybackSpeed();
    if (speed < 0.0) SetPlaybackSpeed(-speed);
}

void PreloadAndStart(ProjektInfo* pi) {
    MySpaceState = 0;
    // Playback starts only if the preload succeeds, so callers that need to know the outcome must
    // ask Playing() afterwards.
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

// The track view's play start: punch and live-input recording of a virtual project record.
void ViewPlayStart(ProjektInfo* pi) {
    if (pi->pi_Kind == kProjektVip && (PlaySettings.Flags & (kRfPunch | kRfLiveInput))) {
        svc::recordui::StartRecord(pi);
        return;
    }
    PreloadAndStart(pi);
}

void ConsoleButtons(ProjektInfo* pi) {
    if (g_TransportConsole.UpdateButtons) g_TransportConsole.UpdateButtons(pi);
}
void ConsolePlayState(ProjektInfo* pi) {
    if (g_TransportConsole.UpdatePlayState) g_TransportConsole.UpdatePlayState(pi, PlaybackRunning != 0);
}
void ConsoleDisplays(ProjektInfo* pi) {
    if (g_TransportConsole.UpdateDisplays) g_TransportConsole.UpdateDisplays(pi);
}

// The action is noted even without a project. During playback the command just stops at the play
// position and does not move by a step; windStep is still set, as the timed wind starts from it.
void SingleWind(ProjektInfo* pi, int32_t action, int32_t direction) {
    Transport.lastAction = action;
    if (!pi) return;
    Transport.windStep = TransportWindStep(pi);
    Transport.wasPlaying = Playing();
    if (Playing())
        StopAtPlayPosition(pi, 1, false);
    else
        MoveCursor(pi, direction * Transport.windStep);
}

// The timed wind's pane rule: the cursor at the pane's edge, the pane inside the project.
void KeepCursorInPane(ProjektInfo* pi) {
    // Jumps by whole pane widths. With a pane of 1000..2000 and the cursor at 2500, a long project
    // shows 2500..3500, but one of length 3000 shows 2000..3000. To the left the cursor lands on
    // the right edge: pane 3000..4000 and cursor 2900 give 1900..2900.
    int32_t pane = 0;
    PaneView* pv = ActivePaneOfFirstTrack(pi, &pane);
    if (!pv) return;
    const int64_t w = int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart;
    const int64_t c = pi->pi_RangeInfo.ri_Left, length = pi->pi_Length;
    int64_t start;
    if (c > pv->pv_VisibleEnd)
        start = c + w > length ? std::max<int64_t>(0, length - w) : c;
    else if (c < pv->pv_VisibleStart)
        start = c - w < 0 ? 0 : c - w;
    else
        return;
    pv->pv_VisibleStart = int32_t(start);
    pv->pv_VisibleEnd = int32_t(start + w);
    PaneFollows(pi, pane);
}

}  // namespace

void ResetTransportState() {
    Transport = TransportState{};
    SurfaceJog = SurfaceJogState{};
}

double TransportWindStep(ProjektInfo* pi) {
    int32_t pane = 0;
    const PaneView* pv = ActivePaneOfFirstTrack(pi, &pane);
    // A pane without width would divide by zero, so it falls back to one sample. Example: 48000
    // visible samples on 800 pixels give 2 x 60 = 120 samples.
    if (!pv || pv->pv_Width <= 0) return 1.0;
    const double step = 2.0 * (double(pv->pv_VisibleEnd) - pv->pv_VisibleStart) / pv->pv_Width;
    return std::max(step, 1.0);
}

void TransportReturnToZero(ProjektInfo* pi) {
    Transport.lastAction = kTransportReturnToZero;
    if (!pi) return;
    // Stored before StopPlay, so that TransportResume can continue from the new position.
    Transport.wasPlaying = Playing();
    if (Playing()) StopPlay(1);
    if (Mmc())
        svc::surfacehost::SendMmcRewind(pi);
    else
        CursorTo(pi, 0);
}

// Winding, the jog timeout and a pending deferred start are cancelled even without a project or
// running playback; otherwise a later timer tick could move the cursor or start playing again.
void TransportStop(ProjektInfo* pi) {
    Transport.lastAction = kTransportStop;
    if (Playing() && pi) StopAtPlayPosition(pi, 1, true);
    StopWind();
    JogTimeoutStop();
    TransportCancelDeferredPlay();
}

void TransportRewind(ProjektInfo* pi) { SingleWind(pi, kTransportRewind, -1); }
void TransportFastForward(ProjektInfo* pi) { SingleWind(pi, kTransportForward, 1); }

void TransportStartPlay(ProjektInfo* pi) {
    Transport.lastAction = kTransportPlay;
    // The check comes before ForwardOnly, so a start that is held back leaves play mode and speed
    // unchanged.
    if (!pi || PlayStartHeldBack()) return;
    ForwardOnly(pi);
    if (Playing())
        CursorToFillPosition(pi);
    else
        ViewPlayStart(pi);
}

void TransportRecordCommand(ProjektInfo* pi) {
    Transport.lastAction = kTransportRecord;
    if (!pi) return;
    // The external machine is started just for a new recording, not when the command arrives
    // during one. The stop at the record end is arranged only if the play command was sent.
    if (Mmc() && !RecordingRunning && svc::surfacehost::SendMmcPlay(pi)) svc::surfacehost::MmcStopAtRecordEnd();
    if (svc::recordwindows::IsRecordDialogBusy()) {
        ConsoleButtons(pi);
        return;
    }
    bool posted = false;
    if (PlaySettings.Flags & kRfPunch) {
        svc::recordui::StartRecord(pi);
    } else if (svc::recordwindows::IsRecordDialogOpen()) {
        svc::recordwindows::PressRecordDialogButton();
    } else {
        // The command goes by the kind of the project being recorded when a recording runs, or
        // when this project's window is minimized and a recording project exists.
        ProjektInfo* target = pi;
        ProjektInfo* recording = GetRecordingProject();
        if (RecordingRunning && recording) target = recording;
        else if (svc::app::IsProjectWindowMinimized(pi) && recording) target = recording;
        TransportActionsPostMainCommand(target->pi_Kind == kProjektVip ? kCmdRecordVip : kCmdRecordOptions);
        posted = true;
    }
    // A posted command has not run yet at this point, so the flag is cleared only on the paths
    // that acted directly.
    if (!posted) ProgramStateFlags &= ~kTransportActionsStateRecordCommand;
    ConsoleButtons(pi);
}

void TransportResume(ProjektInfo* pi) {
    // wasPlaying is not cleared here; the next wind or return to zero writes it anew.
    if (Transport.wasPlaying && !Playing() && pi) PreloadAndStart(pi);
}

void SetWindMode(int32_t constant) { Transport.windMode = constant ? 2 : 1; }
void StopWind() { Transport.windMode = 0; }

void TransportWindTick() {
    ProjektInfo* pi = GetPlayProject();
    if (Transport.windMode != 0 && pi && Transport.lastAction != kTransportNone) {
        // The step grows before it is used: 120 becomes 133.2, then about 147.9, and doubles in
        // roughly seven ticks. Mode 2 keeps the step as it was set.
        if (Transport.windMode == 1) Transport.windStep *= kTimedWindGrowth;
        Transport.syncWinding = true;
        if (Transport.lastAction == kTransportRewind) {
            // Reaching the project's start ends the timed wind; the forward branch does the same
            // at its length.
            if (MoveCursor(pi, -Transport.windStep) <= 0) StopWind();
            KeepCursorInPane(pi);
        } else if (Transport.lastAction == kTransportForward) {
            if (MoveCursor(pi, Transport.windStep) >= pi->pi_Length) StopWind();
            KeepCursorInPane(pi);
        }
    }
    if (Transport.jogTicks != 0) {
        if (IsScrubbing()) {
            // The count before the increment is compared. Started at 1 with a limit of 4, the
            // fifth tick without a jog event sees 5 and expires with ticks = 6. The count runs on,
            // so later ticks expire again while scrubbing lasts.
            const int32_t before = Transport.jogTicks++;
            if (before > Transport.jogTimeoutLimit) JogTimeoutExpire(Transport.jogTicks);
        } else {
            JogTimeoutStop();
        }
    }
}

// A new request sets the wait back to zero, so a burst of requests leads to one start, counted
// from the last of them.
void TransportRequestDeferredPlay() {
    ++Transport.deferredRequests;
    Transport.deferredTicks = 0;
}

void TransportCancelDeferredPlay() { Transport.deferredRequests = Transport.deferredTicks = 0; }

void TransportDeferredPlayTick(uint32_t) {
    if (Transport.deferredRequests == 0) return;
    if (++Transport.deferredTicks < kDeferredPlayTicks) return;
    // Cancelled before the start, so that the following ticks find no request and do not start
    // playback again.
    TransportCancelDeferredPlay();
    TransportStartPlay(GetPlayProject());
}

void JogTimeoutStart() { Transport.jogTicks = 1; }
// Rewinds a running timeout only; a stopped one stays off until JogTimeoutStart.
void JogTimeoutRestart() {
    if (Transport.jogTicks != 0) Transport.jogTicks = 1;
}
void JogTimeoutStop() { Transport.jogTicks = 0; }

void JogTimeoutExpire(int32_t ticks) {
    // Scrubbing mode 1 keeps its speed. The test for a non-zero speed spares repeated calls, since
    // an expired timeout comes back on later ticks.
    if (GetPlaybackSpeed() != 0.0 && PlaySettings.ScrubbingMode != 1) SetPlaybackSpeed(0.0);
    // The history is dropped only if there is some, which likewise keeps repeated expiries from
    // doing the work again.
    if (ticks > SurfaceJog.limit && (SurfaceJog.lastDirection != -1 || SurfaceJog.writePosition != 0))
        JogStateReset();
}

void JogStateReset() {
    SurfaceJog.lastDirection = -1;
    if (SurfaceJog.hasRing) {
        std::fill(std::begin(SurfaceJog.intervals), std::end(SurfaceJog.intervals), 0u);
        SurfaceJog.writePosition = 0;
    }
}

void RemoteTransportDown(int32_t code) {
    ProjektInfo* pi = GetPlayProject();
    // The held key is noted before the project check, so the release is matched even if a play
    // project appears in between.
    Transport.remoteKey = code;
    if (pi) Transport.remoteStep = int32_t(TransportWindStep(pi));
    if (!pi) return;
    switch (code) {
    case kRemoteRewindDown:
    case kRemoteForwardDown:
        // Unlike the shared rewind and forward actions, these cases leave lastAction alone, so
        // they do not set the direction of the timed wind.
        Transport.wasPlaying = Playing();
        if (Playing())
            StopAtPlayPosition(pi, 2, false);
        else
            MoveCursor(pi, code == kRemoteRewindDown ? -Transport.remoteStep : Transport.remoteStep);
        break;
    case kRemoteStop:
        if (Playing()) StopAtPlayPosition(pi, 2, true);
        break;
    case kRemotePlay:
        ForwardOnly(pi);
        if (Playing()) {
            CursorToFillPosition(pi);
        } else {
            // A fresh start resets the speed to 1.0, while a play key during playback keeps the
            // current speed and only forces it forward.
            SetPlaybackSpeed(1.0);
            PreloadAndStart(pi);
        }
        break;
    case kRemoteRecord: OpenRecordDialog(pi); break;
    case kRemoteMarker:
        if (Playing()) SetMarkerAtPlayUnit(pi);
        break;
    default: break;
    }
}

void RemoteTransportUp(int32_t code) {
    // A wind release counts only after some key went down; it need not be the matching one.
    // Whatever the release code, the held key is then forgotten.
    if (Transport.remoteKey != -1 && (code == kRemoteRewindUp || code == kRemoteForwardUp)) {
        ProjektInfo* pi = GetPlayProject();
        if (Transport.wasPlaying && !Playing() && pi) PreloadAndStart(pi);
    }
    Transport.remoteKey = -1;
}

void TransportTimerStep(uint32_t now) {
    SurroundPannersTimerStep();
    TransportWindTick();
    TransportDeferredPlayTick(now);
    SurfaceRepeatTick();
}

// ---- The console's steps -----------------------------------------------------------------

void TransportPlayAtSpeed(ProjektInfo* pi, double speed, int32_t loop, int32_t regionFlag) {
    if (!pi || PlayStartHeldBack()) return;
    ClearOneShotPlayModes(pi);
    // A reference into the project, so the flag changes below take effect directly. The loop flag
    // is stored inverted: loop = 0 sets kPlayLoopOff.
    int32_t& mode = ProjectPlayMode(pi);
    mode = loop ? (mode & ~kPlayLoopOff) : (mode | kPlayLoopOff);
    mode = regionFlag ? (mode | kPlayRegion) : (mode & ~kPlayRegion);
    SetPlaybackSpeed(speed);
    if (speed < 0.0) mode |= kPlayReverse;
    if (!Playing())
        ViewPlayStart(pi);
    else
        CursorToFillPosition(pi);
    ConsolePlayState(pi);
}

void TransportStopPlayback(ProjektInfo* pi, int32_t keepCursor) {
    // With MMC output the caller's wish to keep the cursor is overridden, and the cursor follows
    // to where playback stopped, unless a range is marked.
    if (Mmc()) keepCursor = 0;
    if (!Playing() && !RecordingRunning) return;
    const int32_t pos = pi ? PlayPosition(pi) : -1;
    StopPlay(17);
    if (pi && !keepCursor && pos >= 0 && RangeEmpty(pi)) CursorTo(pi, pos);
}

void TransportResumeAfterWind(ProjektInfo* pi) { TransportResume(pi); }

void TransportWindBy(ProjektInfo* pi, double samples, int32_t remember) {
    if (!pi) return;
    // The press passes remember = 1 and the repeats pass 0. The press may itself stop playback, so
    // a repeat that stored the state again would overwrite it with false and the release would not
    // resume.
    if (remember) {
        Transport.wasPlaying = Playing();
        Transport.mmcWasPlaying = Mmc() && Playing();
    }
    if (Playing()) {
        StopAtPlayPosition(pi, 1, false);
    } else if (!Mmc()) {
        if (samples == 0.0) return;
        MoveCursor(pi, samples);
        TransportKeepCursorVisible(pi);
    } else {
        // The local cursor stays where it is; the target goes out as a full frame, and syncWinding
        // remains set until the release.
        const int64_t target = std::clamp<int64_t>(int64_t(pi->pi_RangeInfo.ri_Left + samples), 0, pi->pi_Length);
        svc::surfacehost::SendMtcFullFrame(pi, int32_t(target));
        Transport.syncWinding = true;
    }
}

void TransportKeepCursorVisible(ProjektInfo* pi) {
    int32_t pane = 0;
    PaneView* pv = ActivePaneOfFirstTrack(pi, &pane);
    if (!pv) return;
    const int64_t first = pv->pv_VisibleStart, last = pv->pv_VisibleEnd, w = last - first;
    const int64_t c = pi->pi_RangeInfo.ri_Left, length = pi->pi_Length;
    int64_t start;
    // Leaves a twelfth of the pane before the cursor. With pane 0..1200 and cursor 1300 in a long
    // project the pane becomes 1200..2400; with length 2000 it becomes 800..2000. To the left the
    // margin is on the other side: pane 2400..3600 and cursor 1500 give 400..1600.
    if (c > last)
        start = c + 11 * w / 12 <= length ? c - w / 12 : std::max<int64_t>(0, length - w);
    else if (c < first)
        start = std::max<int64_t>(0, c - 11 * w / 12);
    else
        return;
    pv->pv_VisibleStart = int32_t(start);
    pv->pv_VisibleEnd = int32_t(start + w);
    PaneFollows(pi, pane);
}

void TransportWindPress(ProjektInfo* pi, int32_t forward) {
    if (!pi) return;
    Transport.windStep = TransportWindStep(pi);
    TransportWindBy(pi, forward ? Transport.windStep : -Transport.windStep, 1);
    ConsoleDisplays(pi);
}

void TransportWindRepeat(ProjektInfo* pi, int32_t forward) {
    if (!pi) return;
    const MarkedRange& r = pi->pi_RangeInfo;
    const bool room = forward ? r.ri_Right < pi->pi_Length : r.ri_Left > 0;
    // A project shorter than 8 samples still winds by one.
    const double cap = std::max(double(pi->pi_Length / 8), 1.0);
    // At the project's edge the step stops growing. The cap also pulls down a large first step:
    // length 800 gives 100, so a step of 120 drops to 100.
    if (room) Transport.windStep = std::min(Transport.windStep * kRepeatWindGrowth, cap);
    TransportWindBy(pi, forward ? Transport.windStep : -Transport.windStep, 0);
    ConsoleDisplays(pi);
}

void TransportWindRelease(ProjektInfo* pi) {
    if (!pi) return;
    if (!Mmc()) {
        TransportResumeAfterWind(pi);
        return;
    }
    // The machine gets the final position first and the play command after it, so it starts from
    // there. Clearing mmcWasPlaying keeps a second release from playing again.
    svc::surfacehost::SendMtcFullFrame(pi, pi->pi_RangeInfo.ri_Left);
    Transport.syncWinding = false;
    if (Transport.mmcWasPlaying) svc::surfacehost::SendMmcPlay(pi);
    Transport.mmcWasPlaying = false;
}

int32_t TransportPlayButton(ProjektInfo* pi, int32_t state, int32_t loopButton) {
    if (state != 0 && !Playing()) {
        // Answers 0 although play was sent, because no local playback has started yet.
        if (Mmc() && svc::surfacehost::SendMmcPlay(pi)) return 0;
        TransportPlayAtSpeed(pi, 1.0, loopButton, 0);
        // Asks for the real state, as the start may have been held back or the preload may have
        // failed.
        return Playing() ? 1 : 0;
    }
    TransportStopPlayback(pi, 0);
    return 0;
}

void TransportStopButton(ProjektInfo* pi, uint32_t now, uint32_t doubleClickMs) {
    if (Mmc() && svc::sync::SendMmcStop()) {
        StopWind();
        return;
    }
    // Two clicks count as a double click only if playback is stopped at the second. The unsigned
    // difference stays right when the millisecond counter wraps: 0x10 - 0xFFFFFFF0 is 32. Zero
    // means no earlier click, and resetting to it makes a third click begin a new pair.
    if (!Playing() && Transport.stopClickTime != 0 && now - Transport.stopClickTime < doubleClickMs) {
        Transport.stopClickTime = 0;
        TransportActionsPostMainCommand(kCmdStopDouble);
        return;
    }
    Transport.stopClickTime = now;
    TransportStopPlayback(pi, 1);
    ConsoleDisplays(pi);
}

void TransportRewindButton(ProjektInfo* pi) {
    TransportReturnToZero(pi);
    TransportResumeAfterWind(pi);
    ConsoleDisplays(pi);
}

int32_t TransportLoopShown(ProjektInfo* pi) { return pi && !(ProjectPlayMode(pi) & kPlayLoopOff) ? 1 : 0; }

int32_t TransportSetLoop(ProjektInfo* pi, int32_t on) {
    if (!pi) return 0;
    PlayUnit* u = GetFirstOpenPlayUnit(pi);
    // Playback can run while this project has no open unit; nothing is changed then, and the null
    // unit is not touched below.
    if (Playing() && !u) return TransportLoopShown(pi);
    if (on) {
        ProjectPlayMode(pi) &= ~kPlayLoopOff;
        // The running unit carries its own copy of the flag, so both are changed to keep project
        // and playback in step.
        if (Playing()) u->pu_PlayMode &= ~kPlayLoopOff;
    } else {
        ProjectPlayMode(pi) |= kPlayLoopOff;
        if (Playing()) u->pu_PlayMode |= kPlayLoopOff;
    }
    return on ? 1 : 0;
}

int32_t TransportSyncClick(ProjektInfo* pi) {
    uint32_t flags5 = svc::app::GetFlags5();
    int32_t shown = 0;
    if (svc::surfacehost::IsSyncEnabled(pi)) {
        // With sync enabled a click toggles the suspension. Otherwise the suspension is lifted and
        // the setup command is posted, and the button shows 0.
        flags5 ^= kFlags5SyncSuspended;
        shown = (flags5 & kFlags5SyncSuspended) ? 0 : 1;
    } else {
        flags5 &= ~kFlags5SyncSuspended;
        TransportActionsPostMainCommand(kCmdSyncSetup);
    }
    svc::app::SetFlags5(flags5);
    // Copies just the suspension bit and leaves the other bits of PlaySettings.Flags5 as they are.
    PlaySettings.Flags5 = (PlaySettings.Flags5 & ~kFlags5SyncSuspended) | (flags5 & kFlags5SyncSuspended);
    return shown;
}

int32_t MarkerButtonNumber(const char* name) {
    if (!name) return 0;
    // The cast is needed because isdigit is undefined for negative char values.
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    if (!digit(name[0])) return 0;
    int32_t n;
    // Up to two leading digits count, and text may follow: "7" and "7b" give 7, "12" gives 12,
    // while "123", "13" and "0" give 0. A later character is read only after a digit, so the end
    // of the string is not passed.
    if (!digit(name[1])) n = name[0] - '0';
    else if (!digit(name[2])) n = (name[0] - '0') * 10 + (name[1] - '0');
    else return 0;
    return n >= 1 && n <= 12 ? n : 0;
}

void TransportMarkerClick(ProjektInfo* pi, int32_t column, int32_t shift) {
    if (!pi || column < 0 || column > 11) return;
    const int32_t n = column + 1;
    if (!shift && FindNumberedMarker(pi, n))
        GotoMarkerNumber(pi, n);
    else
        SetMarkerAtCursor(pi, n, Playing() ? 1 : 0, 0);
}

void TransportMarkerLamps(ProjektInfo* pi, int32_t lit[12], int32_t* punchIn, int32_t* punchOut) {
    // Cleared before the project check, so the caller gets dark lamps without a project. The array
    // must hold 12 entries; marker numbers 1..12 map to 0..11.
    std::fill(lit, lit + 12, 0);
    *punchIn = *punchOut = 0;
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n && n != ListEnd(&pi->pi_MarkerList); n = n->ln_Succ) {
        const PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (const int32_t number = MarkerButtonNumber(m->ple_Name)) lit[number - 1] = 1;
        if (m->ple_Flags & 0x2000) *punchIn = 1;
        if (m->ple_Flags & 0x4000) *punchOut = 1;
    }
}

namespace {
PlayListEntry* StoredRange(ProjektInfo* pi, int32_t column) {
    if (!pi || (column != 1 && column != 2)) return nullptr;
    char name[8];
    std::snprintf(name, sizeof name, "F%d", int(column + 1));
    return FindRangeByName(pi, name);
}
}  // namespace

int32_t TransportStoredRangeExists(ProjektInfo* pi, int32_t column) { return StoredRange(pi, column) ? 1 : 0; }

void TransportStoredRangeClick(ProjektInfo* pi, int32_t column) {
    if (!pi || (column != 1 && column != 2)) return;
    // Recall is tried first, and the range is stored only if that fails, so a click does not
    // overwrite an existing range.
    if (!RecallRangeF(pi, column + 1)) StoreRangeF(pi, column + 1);
}

void TransportStoredRangeDelete(ProjektInfo* pi, int32_t column) {
    PlayListEntry* r = StoredRange(pi, column);
    if (!r) return;
    // The project's current range must not keep pointing at the entry, which is unlinked and then
    // freed.
    if (pi->pi_CurrentRange == r) pi->pi_CurrentRange = nullptr;
    ListUnlink(AsNode(r), &pi->pi_Ranges);
    FreePlayListEntry(r);
}

}  // namespace mixer
