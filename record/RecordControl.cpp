/*
 * Runs one recording at a time from start to stop, with gRecording as its central state.
 * StartRecord checks the arming and the take files, opens and preloads the units, then starts
 * MIDI, audio and playback in that order; a failure after gRecording is set goes through
 * FailStart, which closes what was opened. StepRecording has to be called repeatedly meanwhile: it
 * drains the buffers and carries out a stop the buffer path asked for. StopRecord writes the tail,
 * finishes the takes, closes the units and adds the undo step. Pause times, the project mark and
 * the timed start depend on the same state.
 */
#include "record/RecordControl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/OpenProjekts.h"
#include "core/Paths.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RecordWords.h"
#include "core/ResourceStrings.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/DialogsService.h"
#include "core/services/MidiService.h"
#include "core/services/RecordWindowsService.h"
#include "core/services/VideoService.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/devices/RecordUnit.h"
#include "engine/playback/RecordWriteCache.h"
#include "engine/playback/Transport.h"
#include "engine/devices/WaveDevices.h"
#include "platform/base/File.h"
#include "platform/base/Thread.h"
#include "record/InputMonitoring.h"
#include "record/PunchWindow.h"
#include "record/RecordBuffers.h"
#include "record/RecordEncoder.h"
#include "record/RecordMarkers.h"
#include "record/RecordState.h"
#include "record/RecordTakes.h"
#include "record/RecordUnits.h"
#include "record/TakeWriters.h"

uint32_t RecordRuntimeBits = 0;
int32_t RecordTakesFinished = 0;

namespace {

constexpr uint32_t kRecordControlFlagsRecordIntoVip = 0x400;
constexpr uint32_t kRecordControlFlagsPlaying = 0x20C;
constexpr uint32_t kFlagsPreloadDialog = 0x4000;
constexpr uint32_t kFlags2NoOverwriteQuestion = 0x100000;
constexpr uint32_t kFlags4NoArmQuestion = 0x80;
constexpr uint32_t kFlags5NoDisplay = 0x20000;
constexpr uint32_t kFlags5NoDisplayFromTransport = 0x40000;
constexpr uint32_t kFlags5CursorToEnd = 0x10000000;
constexpr uint32_t kTrackMidi = 0x10000000;
constexpr int32_t kPauseEntries = 256;

ProjektInfo* gRecording = nullptr;
// One project at a time carries a mark: 1 while the record dialog is open for it, 2 from the start
// of a recording.
ProjektInfo* gMarked = nullptr;
int32_t gMark = 0;
// The stop reason from the buffer path, kept until the next StepRecording, which calls StopRecord
// when it is not 0.
int32_t gDeferredStop = 0;
int32_t gPlaying = 0;
// Tick counts in pairs: even entries are where a pause begins, odd ones where it ends. A 0 fills a
// place whose time was not noted.
uint32_t gPauseList[kPauseEntries];
int32_t gPauseCount = 0;
int32_t gNotedFlags = 0;
bool gOnlyMidi = false;  // only MIDI tracks are armed in the running recording

// The index counts tracks from 0 in list order, MIDI tracks included. The next node is read after
// the call, so f must not unlink the track it is given.
template <class F>
void RecordControlForTracks(ProjektInfo* pi, F f) {
    if (!pi) return;
    int32_t i = 0;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) f(FromNode<SampleInfo>(n), i++);
}

bool RecordControlIsVipProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool Open(ProjektInfo* pi) { return pi && (IsOpenVIP(pi) || IsOpenWaveProjekt(pi)); }

void AddPauseTime(int32_t parity) {
    // Up to two entries are added per call, so one free place is not enough: at 254 the pair still
    // fits, at 255 the call is dropped.
    if (gPauseCount >= kPauseEntries - 1) return;
    // Fills the other half of the pair when the list stands at the wrong parity: an end noted with
    // an empty list goes to entry 1, after a 0 in entry 0.
    if ((gPauseCount & 1) != parity) gPauseList[gPauseCount++] = 0;
    gPauseList[gPauseCount++] = plat::TickCount();
}

void ClearPauseList() {
    gPauseCount = 0;
    // A recording that starts paused gets its begin entry now, so the first resume lands on an odd
    // place.
    if (RecordStateFlags & kRecordStatePaused) gPauseList[gPauseCount++] = 0;
}

int32_t Setting(const char* key, int32_t fallback) { return GetSettingInt("Factors", key, fallback); }

// Closes what a failed start opened.
int32_t FailStart(ProjektInfo* pi) {
    svc::midi::FinishMidiRecording(nullptr, 0);
    StopTrackRecordUnits(pi);
    DiscardUnfinishedTakes();
    CloseAllRecordUnits();
    FinishRecordEncoder();
    ForgetRecordEncoderTakes();
    ClearTakeProjectMarks();
    RecordingRunning = 0;
    RecordStateFlags &= ~(kRecordStateActive | kRecordStatePaused);
    gRecording = nullptr;
    SetProjectRecordingMark(pi, 0);
    RecordRuntimeBits &= ~kRtStarting;
    return 0;
}

// The take file of an armed track, without numbering, and its sample file.
void TakePaths(ProjektInfo* pi, int32_t index, SampleInfo* t, char* project, char* sample) {
    // CheckTakeFilesExist asks before StartRecord opens the units, so a track may have none yet;
    // the kind then falls back to the two flags here.
    RecordUnit* u = GetTrackRecordUnit(t);
    const uint32_t kind = u && u->ru_Kind ? u->ru_Kind : (kRkAlways | kRkFile);
    project[0] = 0;
    MakeTakeBaseName(pi, project, index, kind, GetTakeStereoKind(pi, t), -1);
    // A plain bounded copy: snprintf's restrict check takes two members of one array element
    // for overlapping buffers.
    const size_t n = std::min(std::strlen(project), size_t(kMaxPath - 1));
    std::memcpy(sample, project, n);
    sample[n] = 0;
    SetExtWAV(sample, 1);
}

} // namespace

// ---------------------------------------------------------------------------------------
int32_t GetProjectRecordingMark(const ProjektInfo* pi) { return pi && pi == gMarked ? gMark : 0; }

void SetProjectRecordingMark(ProjektInfo* pi, int32_t mark) {
    if (!pi) return;
    if (mark == 0) {
        if (gMarked == pi) gMarked = nullptr, gMark = 0;
        return;
    }
    gMarked = pi;
    gMark = mark;
}

// Gives null as soon as the project is closed, although gRecording still holds the pointer.
// StepRecording uses that difference to clean up.
ProjektInfo* GetRecordingProject() { return gRecording && Open(gRecording) ? gRecording : nullptr; }
int32_t IsMonitoringOnly() { return RecordEngine.re_MonitoringOnly; }
void ClearRecordStarting() { RecordRuntimeBits &= ~kRtStarting; }
void CloseRecordDisplay() { svc::recordwindows::CloseRecordDisplay(); }
int32_t GetRecordPauseCount() { return gPauseCount; }
uint32_t GetRecordPauseTime(int32_t i) { return i >= 0 && i < gPauseCount ? gPauseList[i] : 0; }

int32_t GetRecordArmState(ProjektInfo* pi, int32_t* audio, int32_t* midi) {
    int32_t a = 0, m = 0;
    // A project that is not a VIP has no track arming to look at and counts as one audio input.
    if (pi && !RecordControlIsVipProject(pi)) {
        a = 1;
    } else {
        RecordControlForTracks(pi, [&](SampleInfo* t, int32_t) {
            // A MIDI track's arming is its MIDI flag alone.
            if (t->si_Flags & kTrackMidi) {
                ++m;
            } else if (t->si_Flags & kTrackArmed) {
                ++a;
            }
        });
    }
    if (audio) *audio = a;
    if (midi) *midi = m;
    // Audio wins: with 2 audio tracks and 1 MIDI track armed the result is 1. 2 means MIDI alone,
    // 0 nothing.
    return a ? 1 : (m ? 2 : 0);
}

int32_t GetRecordBufferFrames(ProjektInfo* pi) {
    const int32_t transfer = Setting("RecordTransferBuffer", 0x4000);
    const int32_t studio = PlaySettings.StudioBuffer > 0 ? PlaySettings.StudioBuffer : 8000;
    if (PlaySettings.Flags & kRfLiveInput) return studio;
    // With one of these bits set the track count decides: by default 8 tracks still use the studio
    // buffer, while 9 change to the transfer buffer.
    if (PlaySettings.Flags & 0x204) return TrackCount(pi) > Setting("VIPTracksForBufferUse", 8) ? transfer : studio;
    return transfer;
}

int32_t GetRecordBufferCount() {
    if (PlaySettings.Flags & kRfLiveInput) return PlaySettings.BufferNumber > 0 ? PlaySettings.BufferNumber : 4;
    return Setting("RecordBufferNumber", 2);
}

bool IsVipPunchOrLiveRecord(ProjektInfo* pi) {
    return RecordControlIsVipProject(pi) && !(pi->pi_State & kPsVipView) && (PlaySettings.Flags & (kRfPunch | kRfLiveInput));
}

// Gathers the takes that would be overwritten, asks once for all of them and then deletes them.
// Returns 1 to go on, 0 when the user cancels. StartRecord calls it before gRecording is set, so a
// cancel can leave without FailStart.
int32_t CheckTakeFilesExist(ProjektInfo* pi) {
    char listed[3][kMaxPath];
    char text[4 * kMaxPath + 16] = "";
    int32_t count = 0;
    // The take files a new take would overwrite: asked for, then removed.
    struct Found {
        char project[kMaxPath];
        char sample[kMaxPath];
    };
    // Static keeps this large table off the stack. Entries below count belong to the current call;
    // the others may hold paths from an earlier one.
    static Found found[kRecordUnits * 2];
    RecordControlForTracks(pi, [&](SampleInfo* t, int32_t i) {
        if (!(t->si_Flags & kTrackArmed) || (t->si_Flags & kTrackMidi) || count >= kRecordUnits * 2) return;
        // Filled in place and kept by the ++count below; a track that returns early leaves the
        // entry to the next one.
        Found& f = found[count];
        TakePaths(pi, i, t, f.project, f.sample);
        if (!f.project[0] || FindProjectInLists(nullptr, 1, 0, f.project)) return;
        if (HasExtension(f.project, ".RAP")) return;
        if (!plat::FileExists(f.project) && !plat::FileExists(f.sample)) return;
        if (count < 3) std::snprintf(listed[count], kMaxPath, "%s", f.sample);
        ++count;
    });
    if (!count) return 1;
    // Punch and live recording ask nothing: their takes get new numbered names instead.
    if (PlaySettings.Flags & (kRfPunch | kRfLiveInput)) return 1;
    if (!(PlaySettings.Flags2 & kFlags2NoOverwriteQuestion)) {
        for (int32_t i = 0; i < std::min(count, 3); ++i) {
            std::strncat(text, listed[i], sizeof text - std::strlen(text) - 2);
            std::strncat(text, "\n", sizeof text - std::strlen(text) - 1);
        }
        if (count > 3) std::strncat(text, "...\n", sizeof text - std::strlen(text) - 1);
        char question[sizeof text + 128];
        std::snprintf(question, sizeof question,
                      LoadResString(kStrFilesExist, "Following files already exists:\n%sWould you like to overwrite them?"),
                      text);
        int32_t ask = 1;
        const int32_t answer = AskTwoChoices(question, kStrOverwrite, kStrCancel, &ask, kTwoChoicesDontAsk);
        if (!ask) PlaySettings.Flags2 |= kFlags2NoOverwriteQuestion;
        if (answer != 1) return 0;
    }
    // Reached with the question answered or switched off. One file of each pair may not exist, as
    // either was enough to be listed.
    for (int32_t i = 0; i < count; ++i) {
        plat::DeleteFile(found[i].project);
        plat::DeleteFile(found[i].sample);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------
int32_t StartRecord(ProjektInfo* pi, int32_t rate, int32_t fromTransport, int32_t noRateCheck, int32_t) {
    // gRecording doubles as the lock: a second start is refused until it is null again.
    if (!pi || !Open(pi) || gRecording) return 0;
    int32_t audio = 0;
    const int32_t armState = GetRecordArmState(pi, &audio, nullptr);
    const bool onlyMidi = armState == 2;
    if (armState == 0) {
        if (!(IoSettings.Flags4 & kFlags4NoArmQuestion)) {
            char text[400];
            std::snprintf(text, sizeof text, "%s",
                          LoadResString(kStrNoRecordTrack,
                                        "No Record Track selected.\nPlease select the \"R\" button in the VIP track\nor "
                                        "disable Punch In or Live Input mode!\n\nTo arm the active track for recording "
                                        "click \"Continue\"."));
            int32_t ask = 1;
            const int32_t answer = AskTwoChoices(text, kStrContinue, kStrCancel, &ask, kTwoChoicesDontAsk);
            if (!ask) IoSettings.Flags4 |= kFlags4NoArmQuestion;
            if (answer != 1) return 0;
        }
        // A start channel below 0 counts as 0, and a channel with no track falls back to the first
        // track.
        const int32_t channel = std::max(0, pi->pi_RangeInfo.ri_StartChannel);
        SampleInfo* t = TrackAt(pi, channel) ? TrackAt(pi, channel) : FirstTrack(pi);
        if (!t) return 0;
        t->si_Flags |= kTrackArmed;
        audio = 1;
    }
    RecordEngine.re_ArmedTracks = std::max(1, audio);
    if (!PrepareRecordEncoder(pi, audio)) return 0;
    if (!CheckTakeFilesExist(pi)) return 0;
    PlaySettings.Flags |= kRecordControlFlagsRecordIntoVip;
    const int32_t frames = GetRecordBufferFrames(pi);
    if (!GetRecordArmState(pi, nullptr, nullptr)) return 0;
    if ((PlaySettings.Flags & kRfLiveInput) && RecordControlIsVipProject(pi)) {
        bool stereo = true;
        RecordControlForTracks(pi, [&](SampleInfo* t, int32_t) {
            if ((t->si_Flags & kTrackArmed) && GetTrackInputKind(t) != kInputStereo) stereo = false;
        });
        if (!stereo) {
            ShowMessage(LoadResString(kStrLiveNeedsStereo,
                                      "The realtime input works with stereo mode for the record tracks only! "),
                        0);
            return 0;
        }
    }
    // Done while gRecording is still null: a StopRecord coming from the playback stop returns at
    // once instead of ending the new recording.
    if (PlaybackRunning) StopPlay(0);
    gRecording = pi;
    ClearPauseList();

    RecordRuntimeBits |= kRtStarting;
    SetProjectRecordingMark(pi, 2);
    RecordTakesFinished = 0;
    ResetRecordMarkers();
    // Read once and kept, so StopRecord acts on how the recording started even if the settings
    // change meanwhile.
    gPlaying = (PlaySettings.Flags & kRecordControlFlagsPlaying) ? 1 : 0;
    // What an earlier buffer path left for a stop that never came.
    gDeferredStop = 0;
    RecordRuntimeBits &= ~kRtKeepWithoutAsking;
    RecordEngine.re_WriteFailed = 0;
    // The monitoring units make way for the recording ones.
    if (RecordEngine.re_MonitoringActive || RecordEngine.re_MonitoringOnly) CloseInputMonitoring(pi);
    SetProjectRecordingMark(pi, 2);
    StopTrackRecordUnits(pi);
    CloseAllRecordUnits();
    BuildRecordDeviceMap();
    const int32_t unitRate = rate > 0 ? rate : (pi->pi_Rate > 0 ? pi->pi_Rate : 44100);
    const int32_t savedRate = pi->pi_Rate;
    // The units open at the asked rate; the project keeps its own.
    pi->pi_Rate = unitRate;
    const int32_t opened = OpenTrackRecordUnits(pi, 1, pi, frames, GetRecordBufferCount(), 1);
    // Put back before the result is tested, so a failed start leaves the project rate as it was.
    pi->pi_Rate = savedRate;
    // The order matters: files are assigned once the units are open, and the preload comes after
    // both. The first failure skips the rest.
    if (!opened || !AssignTakeFiles(pi) || !PreloadTrackRecordUnits(pi, 2)) return FailStart(pi);
    if (gPlaying && !PreLoadPlay(pi)) return FailStart(pi);
    RecordUnit* lead = GetProjectRecordUnit(pi);
    if (lead) {
        const MarkedRange& r = pi->pi_RangeInfo;
        // The range may be marked from right to left, so the smaller end is the start: 5000 and
        // 2000 give 2000.
        lead->ru_PunchPos = std::min(r.ri_Left, r.ri_Right);
        if (!(PlaySettings.Flags & kRfPunch)) lead->ru_VipStart = lead->ru_PunchPos;
    }
    BeginPunchRecording(pi);
    // Must be set before the units start: ProcessRecordBuffer neither writes nor requeues a
    // recording buffer that arrives while it is 0.
    RecordingRunning = 1;
    StopRequested = 0;
    RecordStateFlags |= kRecordStateActive;
    // A stop request left from before would otherwise end the recording at its first buffer.
    RecordStateFlags &= ~(kRecordStateAbort1 | kRecordStateAbort2);
    const int32_t clockFlags = gPlaying ? 0x10 : 0;
    // Without playback the record settings' link plays with the takes, from where they go in.
    if (!gPlaying && lead) svc::video::PrepareGlobalVideo(pi->pi_Rate, lead->ru_VipStart);
    // "Preload": the buffers are ready; the takes start when the user says so.
    if (PlaySettings.Flags & kFlagsPreloadDialog) svc::dialogs::ShowPreloadDialog(pi);
    if (!gPlaying) svc::video::StartGlobalVideo();
    // The armed MIDI tracks record from the same moment, punch or not: a punch recording's
    // MIDI takes are cut to its passes through the punch range.
    if (RecordControlIsVipProject(pi)) {
        // Playback and with it the MIDI record start at the marked range's start.
        const int32_t at = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        // Without the MIDI inputs a recording of MIDI tracks alone has nothing to record; beside
        // audio tracks those go on.
        const int32_t midi = svc::midi::StartMidiRecordInputs(pi, at);
        if (onlyMidi && midi <= 0) {
            if (gPlaying) StopPlay(0);
            return FailStart(pi);
        }
    } else if (onlyMidi) {
        if (gPlaying) StopPlay(0);
        return FailStart(pi);
    }
    gOnlyMidi = onlyMidi;
    if (!StartTrackRecordUnits(pi, gPlaying ? 0 : 1, clockFlags)) {
        if (gPlaying) StopPlay(0);
        return FailStart(pi);
    }
    if (gPlaying) StartPlay(pi, clockFlags);
    const bool display = !svc::recordwindows::IsRecordDisplayOpen() && !noRateCheck &&
                         !(PlaySettings.Flags5 & kFlags5NoDisplay) &&
                         !(fromTransport && (PlaySettings.Flags5 & kFlags5NoDisplayFromTransport));
    if (display) svc::recordwindows::ShowRecordDisplay(pi, 0);
    RecordRuntimeBits &= ~kRtStarting;
    return 1;
}

int32_t StartRecordOnSync() { return 0; }

int32_t StopRecord(ProjektInfo* pi, int32_t reopenMonitoring) {
    // Stopping playback stops the recording it carries: once is enough.
    static int32_t stopping = 0;
    if (stopping) return 0;
    gDeferredStop = 0;
    if (!pi || !gRecording || gRecording != pi) return 0;
    stopping = 1;
    svc::midi::StopMidiRecordInputs(pi);
    // A stop that came from playback's own stop does not stop it again.
    if (gPlaying && PlaybackRunning && !StopRequested) StopPlay(0);
    // The tail the stop hands back is still written.
    if (RecordingRunning) {
        // Passed over after an abort, which has cleared RecordingRunning, so nothing is written
        // after the refused buffer. Otherwise the flag stays 1 until the tail is through, as
        // ProcessRecordBuffer tests it.
        StopTrackRecordUnits(pi);
        // Each round handles what came back and looks for buffers still out. The limit of 8 rounds
        // keeps a device that returns nothing from blocking the stop for ever.
        for (int32_t i = 0; i < 8 && (DispatchRecordBuffers() > 0 || !AllRecordBuffersReturned()); ++i) {}
    }
    // Comes after the last tail buffer and before the takes are finished, so that cached data can
    // still become part of them.
    FlushRecordCache();
    // A compressed take cannot be cut back: it is kept.
    if (RecordEncoderActive()) {
        FinishRecordEncoder();
        RecordRuntimeBits |= kRtKeepWithoutAsking;
    }
    if (!(PlaySettings.Flags3 & kRf3NoObjectRefresh)) RefreshRecordingObjects(pi);
    RecordingRunning = 0;
    RecordStateFlags &= ~(kRecordStateActive | kRecordStatePaused);
    // MIDI takes alone have no audio unit to ask about: they are kept (their undo step takes
    // them away).
    int32_t keep = gOnlyMidi ? 1 : FinishTrackRecordUnits(pi, 0);
    // The MIDI takes join the audio takes' undo step below (none when nothing was taken).
    const int32_t midiTakes = svc::midi::FinishMidiRecording(RecordControlIsVipProject(pi) ? pi : nullptr, keep);
    // With no MIDI take there is nothing to keep: no undo step is made and the cursor stays.
    if (gOnlyMidi && midiTakes <= 0) keep = 0;
    gOnlyMidi = false;
    DiscardUnfinishedTakes();
    ForgetRecordEncoderTakes();
    RecordEngine.re_MonitoringOnly = RecordEngine.re_MonitoringActive = 0;
    RecordUnit* lead = GetProjectRecordUnit(pi);
    // The cursor goes to the end of what was recorded: the lead unit's, or the MIDI takes' alone.
    int32_t target = -1;
    // Read before CloseAllRecordUnits, while the lead unit still holds its end position. -1 means
    // the cursor stays where it is.
    if (keep) target = lead ? lead->ru_EndPos : (midiTakes > 0 ? svc::midi::MidiRecordEnd() : -1);
    StopTrackRecordUnits(pi);
    CloseAllRecordUnits();
    gRecording = nullptr;
    SetProjectRecordingMark(pi, 0);
    if (keep && RecordControlIsVipProject(pi)) CreateUndoProjekt(pi, kStrRecordAction, 0, 0);
    const bool move = svc::recordwindows::IsRecordDialogOpen() || (RecordRuntimeBits & kRtKeepWithoutAsking) ||
                      (PlaySettings.Flags5 & kFlags5CursorToEnd);
    if (move && target >= 0) SetPlayCursor(pi, target, 0);
    RecordRuntimeBits &= ~kRtKeepWithoutAsking;
    RecordEngine.re_WriteFailed = 0;
    // Comes after the recording units are closed and gRecording is cleared, since monitoring opens
    // units of its own.
    if (reopenMonitoring && (RecordRuntimeBits & kRtMonitoring)) OpenInputMonitoring(pi, pi->pi_Rate);
    svc::recordwindows::CloseRecordDisplay();
    // Released at the very end; a return added above must clear it too, or no later stop would
    // run.
    stopping = 0;
    return 1;
}

void SetRecordPause(int32_t on) {
    const bool paused = (RecordStateFlags & kRecordStatePaused) != 0;
    // Asking for the present state does nothing, so begins and ends in the pause list keep
    // alternating.
    if (paused == (on != 0)) return;
    if (gRecording) AddPauseTime(on ? 0 : 1);
    if (on) RecordStateFlags |= kRecordStatePaused;
    else RecordStateFlags &= ~kRecordStatePaused;
}

void OpenRecordDialog(ProjektInfo* pi) {
    if (!svc::recordwindows::IsRecordDialogOpen()) {
        // Noted before the dialog runs and set again at the end if no recording is going, so punch
        // and live input come back if they were switched off in between. Flags switched on
        // meanwhile stay on.
        gNotedFlags = int32_t(PlaySettings.Flags & (kRfPunch | kRfLiveInput));
        if (gRecording && gRecording != pi) return;
        // Without a project the dialog records into a new wave project.
        if (pi) {
            SetProjectRecordingMark(pi, 1);
            LoadRecordSettingsFromProject(pi);
        }
        RecordUnits[0].ru_DialogProject = pi;
        svc::recordwindows::RunRecordDialog(pi);
        RecordUnits[0].ru_DialogProject = nullptr;
        // A recording started from the dialog has raised the mark to 2; that one is left for
        // StopRecord to clear.
        if (pi && GetProjectRecordingMark(pi) == 1) SetProjectRecordingMark(pi, 0);
    }
    if (!gRecording) PlaySettings.Flags |= uint32_t(gNotedFlags);
}

// ---------------------------------------------------------------------------------------
void StopRecordFromBufferPath(RecordUnit* unit, int32_t reason) {
    // Stops the units now but leaves closing them to StepRecording, because the calling buffer
    // handler is still working with the unit and its buffer.
    StopRecordingFromBufferPath(unit, reason);
    // A failed write keeps what reached the disk without asking.
    if (reason == kStopAbort && RecordEngine.re_WriteFailed) RecordRuntimeBits |= kRtKeepWithoutAsking;
    gDeferredStop = reason;
}

void StepRecording(uint32_t) {
    // Comes first, so a stop raised by a buffer in this step is carried out below in the same
    // step.
    StepRecordBuffers();
    ProjektInfo* pi = GetRecordingProject();
    if (!pi) {
        if (gRecording) {
            // The project went away while recording: its units are closed, its display too.
            StopTrackRecordUnits(gRecording);
            CloseAllRecordUnits();
            svc::midi::FinishMidiRecording(nullptr, 0);
            FinishRecordEncoder();
            RecordingRunning = 0;
            gRecording = nullptr;
            svc::recordwindows::CloseRecordDisplay();
        }
        return;
    }
    if (gDeferredStop) {
        StopRecord(pi, 1);
        return;
    }
    if (RecordingRunning) {
        UpdatePunchMonitoring(pi);
        if (CanUpdateObjectsWhileRecording()) RefreshRecordingObjects(pi);
    }
}

int32_t ResumeTimedStart(int32_t secondsOfDay) {
    if (!gRecording || !RecordingRunning || !(RecordRuntimeBits & kRtTimedStart) ||
        !(RecordStateFlags & kRecordStatePaused))
        return 0;
    // Both times are seconds of the day. The default 43200 is 12:00:00, and the minute from there
    // resumes: at 43259 late is 59 and passes, at 43260 it is 60 and does not.
    const int32_t late = secondsOfDay - Setting("RecordStartTime", 43200);
    if (late < 0 || late >= 60) return 0;
    // Once started, a later pause is the user's own.
    RecordRuntimeBits &= ~kRtTimedStart;
    SetRecordPause(0);
    // Playback starts along with the resume if the setting asks for it and it does not run yet.
    if ((PlaySettings.Flags & kRfRecordWhilePlay) && !PlaybackRunning && RecordControlIsVipProject(gRecording))
        StartPlay(gRecording, 0x10);
    return 1;
}

void StepTimedRecordStart(uint32_t) {
    if (!(RecordRuntimeBits & kRtTimedStart) || !gRecording) return;
    const plat::LocalTime t = plat::GetLocalTime();
    // 12:00:30 becomes 43230, 30 seconds after the default start. The minute of tolerance in
    // ResumeTimedStart allows for steps that miss the exact second.
    ResumeTimedStart(t.hour * 3600 + t.minute * 60 + t.second);
}
