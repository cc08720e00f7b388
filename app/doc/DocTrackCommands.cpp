// The track list, track state and track routing commands of a project window's document.
#include "app/doc/DocTrackCommands.h"

#include <algorithm>

#include "app/doc/DocCommands.h"
#include "app/doc/CommandHooks.h"
#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/DialogsUiService.h"
#include "controls/services/EffectsUiService.h"
#include "controls/services/MidiUiService.h"
#include "controls/services/MixerUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RtRecords.h"
#include "core/SampleInfo.h"
#include "edit/TrackEdit.h"
#include "edit/TrackProperties.h"
#include "engine/devices/AsioMonitor.h"
#include "engine/devices/EngineState.h"
#include "engine/mixdown/Freeze.h"
#include "engine/devices/OutputDevices.h"
#include "engine/playback/PlayUnits.h"
#include "engine/render/TrackMeters.h"
#include "engine/render/TrackRouting.h"
#include "engine/devices/WaveDevices.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "project/TrackLimits.h"
#include "record/InputMonitoring.h"
#include "view/HeaderClicks.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/TrackLayoutDrag.h"
#include "view/TrackView.h"
#include "view/ViewCommands.h"
#include "view/ZoomScroll.h"

// Handles the track commands of a project window by passing an id along a chain: hooks, output and
// bus ranges, record inputs, DocRecordCommandFor, then a table of entries. The first stage that
// returns true ends the search. The code argument decides what happens: an update request fills in
// a ui::CmdUI with the item's enabled and checked state, while 0 or 1 runs the command. Table
// commands go through their own update function first and run only if it leaves them enabled.
// Commands that act on a track look up the current one afresh each time, so no selection is kept
// here.
bool DocRecordCommandFor(ProjektInfo* pi, UINT id, int code, void* extra);
std::vector<UINT> DocRecordCommandIds();

namespace {

// Each of these ids has a row in the table below. An id that has no row and is not claimed by an
// earlier stage makes DocTrackCommandFor return false.
enum : UINT {
    kCmdCopyTracks = 33285, kCmdNextTrack = 33828, kCmdPreviousTrack = 33829, kCmdNextSection = 33752,
    kCmdPreviousSection = 33753, kCmdTrackInfo = 33352, kCmdMinimize = 33748, kCmdMaximize = 33750,
    kCmdMinimizeNone = 33751,
    kCmdMute = 33819, kCmdMuteInactive = 33901, kCmdMuteBusInputs = 39757, kCmdSolo = 33820,
    kCmdSoloExclusive = 33827, kCmdLock = 33818, kCmdLockOthers = 39731, kCmdRecordArm = 33821,
    kCmdForceMonitoring = 39696, kCmdVolumeCurve = 33823, kCmdPanCurve = 33822, kCmdEditVolume = 33895,
    kCmdEditPan = 33896,
    kCmdSubmixFlag = 33830, kCmdAuxFlag = 33831, kCmdHideBusses = 33874, kCmdMasterInactive = 33869,
    kCmdTrackPlugins = 33437, kCmdTrackRouting = 33881, kDocTrackCommandsCmdFreeze = 39748, kDocTrackCommandsCmdEditFreeze = 39750,
    kDocTrackCommandsCmdUnfreeze = 39749,
};
// Items the Parts give no action, and those whose action is the mixer's (no handler yet).
const UINT kNeverEnabled[] = {33864, 33865, 33888, 33985};
// Commands of later subsystems: enabled only with a hook.
const UINT kHookCommands[] = {
    33963, 33749, 33796,                                                   // instruments, surround
    33870, 33876, 33877, 33536, 33882, 33883, 33887, 39713,                // mixer, surround, analyzers
    33932, 33934, 33936, 33935, 39635, 39636, 39637, 39639, 39638, 39631, 39633,  // track effects
    33290, 33291,  // the recorder keeps no record device mode per project yet
    33336, 33508,  // the cooperating mixing application's automation
    33886,         // the aux send dialog
    39772,         // the master's stereo enhancer
    39773,         // the master's dehisser and FFT filter
};
// Both ends are included, so this covers 100 ids. HookedCommand tests them as a range instead of
// listing them.
constexpr UINT kMidiOutputFirst = kCmdMidiOutput, kMidiOutputLast = kCmdMidiOutput + 99;

// Bits of si_Flags. kFInactive counts only together with kFMuted: the menu shows a track as
// inactive when both are set, and MuteInactive keeps the two in step.
constexpr uint32_t kFMuted = 0x1, kFSoloed = 0x4, kFLocked = 0x40, kFArmed = 0x100, kFMonitoring = 0x800,
                   kFVolumeCurve = 0x4000, kFPanCurve = 0x40000, kFMidiArmed = 0x10000000, kFInactive = 0x80000000;
// The mixer strip's flag: the inputs of this bus are muted.
constexpr uint32_t kStripBusInputsMuted = 0x200;

bool DocTrackCommandsIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// A project marked as a view fails this test although its kind is kProjektVip. Commands that views
// may also use test DocTrackCommandsIsVip instead.
bool IsPlainVip(const ProjektInfo* pi) { return DocTrackCommandsIsVip(pi) && !(pi->pi_State & kPsVipView); }
// The plain negation, so a null project also counts as wave or view and is turned away by callers.
bool IsWaveOrView(const ProjektInfo* pi) { return !IsPlainVip(pi); }

int32_t Current(ProjektInfo* pi) { return GetCurrentTrack(pi); }
// Null without a project or for a project of another kind, so callers test the result before
// touching the track.
SampleInfo* CurrentTrack(ProjektInfo* pi) { return DocTrackCommandsIsVip(pi) ? TrackOfIndex(pi, Current(pi)) : nullptr; }

// A hook without a run function is treated as no hook at all, which lets HookedCommand call run
// without testing it again.
const CommandHook* DocTrackCommandsHook(UINT id) {
    const CommandHook* h = FindCommandHook(id);
    return h && h->run ? h : nullptr;
}

bool InList(UINT id, const UINT* first, const UINT* last) { return std::find(first, last, id) != last; }

// ---- the track list --------------------------------------------------------------------

void Relayout(ProjektInfo* pi) {
    RelayoutProjectWindow(pi, 1);
    InvalidateProjectWindow(pi, 0);
}

void MinimizeCurrent(ProjektInfo* pi) {
    const int32_t t = Current(pi);
    if (!TrackOfIndex(pi, t)) return;
    SetTrackMinimized(pi, t, IsTrackMinimized(pi, t) ? 0 : 1, 0);
    Relayout(pi);
}

void MaximizeCurrent(ProjektInfo* pi) {
    const int32_t t = Current(pi), n = TrackCount(pi);
    if (!TrackOfIndex(pi, t)) return;
    // With four tracks and track 2 current, tracks 0, 1 and 3 are minimized and track 2 is opened,
    // even if it was minimized before. The layout is redone once, after the loop.
    for (int32_t i = 0; i < n; ++i) SetTrackMinimized(pi, i, i == t ? 0 : 1, 0);
    Relayout(pi);
}

void MinimizeNone(ProjektInfo* pi) {
    for (int32_t i = 0, n = TrackCount(pi); i < n; ++i) SetTrackMinimized(pi, i, 0, 0);
    Relayout(pi);
}

// ---- track states ----------------------------------------------------------------------

void MuteInactive(ProjektInfo* pi, SampleInfo* si) {
    const int32_t t = Current(pi);
    // Marking a track inactive has to leave it muted. On a muted track the toggle would make it
    // audible, so only its button is refreshed; an audible track is muted by the toggle.
    if (!(si->si_Flags & kFInactive)) {
        si->si_Flags |= kFInactive;
        if (si->si_Flags & kFMuted) UpdateTrackMuteButton(pi, si, 1, 1);
        else ToggleTrackMuteInMixer(pi, t);
    } else {
        // The mute bit is read again after the toggle because the starting state may differ. A
        // marked and muted track becomes audible and loses the mark. A marked track that was
        // unmuted in the meantime is muted by this toggle instead, and rightly keeps the mark.
        ToggleTrackMuteInMixer(pi, t);
        // An audible track is not inactive: the mark would stay behind unseen.
        if (!(si->si_Flags & kFMuted)) {
            si->si_Flags &= ~kFInactive;
            UpdateTrackMuteButton(pi, si, 1, 1);
        }
    }
    InvalidateProjectWindow(pi, 1);
}

// The bit flips only in ASIO mode. In other modes it is cleared, so a setting made under ASIO does
// not linger on the track.
void ForceMonitoring(ProjektInfo* pi, SampleInfo* si) {
    if (IO_IsAsioMode()) {
        si->si_Flags ^= kFMonitoring;
        IO_UpdateAsioMonitorMatrix(pi, 1);
    } else {
        si->si_Flags &= ~kFMonitoring;
    }
    InvalidateProjectWindow(pi, 1);
    svc::mixerui::UpdateInputLabel(pi, si);
}

// ---- routing ---------------------------------------------------------------------------

int32_t OutputDevices() { return std::min(GetAudioOutDeviceCount(), kMaxMenuDevices); }

void RefreshRouting(ProjektInfo* pi, SampleInfo* si) {
    UpdateTrackOutputLabel(pi, si, 1);
    // A track whose channel count is not 2 may be one half of a pair. The routing functions give
    // both halves the same target, so both labels have to be redrawn.
    if (SampleInfo* partner = si->si_Channels != 2 ? GetPairedTrack(pi, si) : nullptr)
        UpdateTrackOutputLabel(pi, partner, 1);
    svc::mixerui::RefreshMixer();
    IO_UpdateAsioMonitorMatrix(pi, 1);
}

void RouteMasterToDevice(ProjektInfo* pi, int32_t section, int32_t n) {
    MasterSection* ms = GetMasterSection(pi, section);
    if (!ms || ms->ms_Device == n) return;
    // A section that already has a device is switched by SetDefaultPlayDevice alone. The steps
    // below are for a negative device, such as the -2 stored by the master inactive command.
    if (ms->ms_Device >= 0) {
        SetDefaultPlayDevice(n, pi, section);
        return;
    }
    ms->ms_Device = n;
    // Both settings records receive the number, so the stored choice and the playback choice agree
    // with the section.
    Settings.PlayDevice = PlaySettings.PlayDevice = n;
    UpdateAllTrackOutputLabels(pi);
    InitLevelMeters(pi, 1, 0, 0);
    IO_UpdateAsioMonitorMatrix(pi, 1);
}

void RouteToDevice(ProjektInfo* pi, int32_t n) {
    if (n < 0 || n >= OutputDevices()) return;
    // A target of 0 or more means the output menu was opened for a master section. It takes
    // precedence, so the current track is left alone.
    if (GetOutputMenuTarget() >= 0) return RouteMasterToDevice(pi, GetOutputMenuTarget(), n);
    SampleInfo* si = CurrentTrack(pi);
    // During playback only a device that is already playing can be chosen. RangeCommand greys the
    // item by the same test, but it runs a command without asking its update part, so the test is
    // repeated here.
    if (!si || (PlaybackRunning && !IsDevicePlaying(n))) return;
    // The surround outputs are bits the mixer keeps; only the bus routing ends here.
    if (IsSurroundProject(pi)) {
        if (n == PlaySettings.SurLRFrontDevice || n == PlaySettings.SurLRBackDevice ||
            n == PlaySettings.SurBassCenterDevice)
            ClearBusBits(si, kBusToBus);
    } else {
        // This slot holds a device number or the index of a bus track, and kBusToBus tells which.
        // The number and the bit must change together: a 3 with the bit left set would mean track
        // 3 instead of device 3.
        TrackOutputTarget(si) = n;
        ClearBusBits(si, kBusToBus);
        if (SampleInfo* partner = si->si_Channels != 2 ? GetPairedTrack(pi, si) : nullptr) {
            TrackOutputTarget(partner) = n;
            ClearBusBits(partner, kBusToBus);
        }
    }
    RefreshRouting(pi, si);
}

void RouteToBus(ProjektInfo* pi, int32_t k) {
    SampleInfo* si = CurrentTrack(pi);
    if (!si || IsWaveOrView(pi)) return;
    // The menu position becomes a track index, searched from the current track. RangeCommand makes
    // the same call for the check mark, so item and command mean the same bus. A negative result
    // means there is no such bus.
    const int32_t bus = FindBusTrackAfter(pi, Current(pi), k);
    if (bus < 0) return;
    // The partner entry is null for a stereo track or one without a pair, hence the test inside
    // the loop.
    for (SampleInfo* t : {si, si->si_Channels != 2 ? GetPairedTrack(pi, si) : nullptr}) {
        if (!t) continue;
        TrackOutputTarget(t) = bus;
        SetBusBits(t, kBusToBus);
    }
    RefreshRouting(pi, si);
}

// The limit is checked only when the flag is being set; clearing it always goes through. The flag
// itself selects the kind of limit, so submix and aux tracks are counted separately.
void ToggleBusFlag(ProjektInfo* pi, SampleInfo* si, uint32_t flag) {
    if (!(LoadBusFlags(si) & flag)) {
        int32_t buses = 0;
        for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n))
            if (LoadBusFlags(FromNode<SampleInfo>(n)) & flag) ++buses;
        // The track itself is not in the count, as it lacks the flag so far. With three flagged
        // tracks present, the check asks whether four are allowed, and a refusal leaves everything
        // unchanged.
        if (!CheckTrackLimit(buses + 1, int32_t(flag))) return;
    }
    // One atomic change: the render clears bits of its own in the same word while it plays.
    __atomic_fetch_xor(&TrackBusFlags(si), flag, __ATOMIC_RELAXED);
    svc::mixerui::RefreshMixer();
    InvalidateProjectWindow(pi, 1);
}

// The master section the output menu was opened for, or null when it was opened for a track. Run
// and update of the master inactive command both rely on it.
MasterSection* PopupMaster(ProjektInfo* pi) {
    return IsPlainVip(pi) && GetOutputMenuTarget() >= 0 ? GetMasterSection(pi, GetOutputMenuTarget()) : nullptr;
}

bool CanFreeze(ProjektInfo* pi) {
    SampleInfo* si = CurrentTrack(pi);
    // An ordinary track needs at least one object to freeze. A bus or aux track qualifies with an
    // empty list, since its sound comes from other tracks.
    return si && IsPlainVip(pi) && (ListFirst(&si->si_PlayList) || IsBusOrAuxTrack(si));
}

// ---- the table --------------------------------------------------------------------------

using DocTrackCommandsRunFn = void (*)(ProjektInfo* pi, SampleInfo* si, UINT id);
using DocTrackCommandsUpdateFn = void (*)(ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd);

// One command of the table. The handlers are lambdas without captures, so they convert to plain
// function pointers. A null update means the command is enabled whenever a project, and where
// required a current track, exists.
struct DocTrackCommandsEntry {
    UINT id;
    DocTrackCommandsRunFn run;
    DocTrackCommandsUpdateFn update;
    bool needsTrack;  // nothing without a current track (run and update)
};

void VipEdit(ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(IsPlainVip(pi)); }
void Check(ui::CmdUI* cmd, bool on, bool checked) {
    cmd->Enable(on);
    cmd->SetCheck(checked);
}
// The flag may be a mask of several bits, and one of them is enough for the check mark. Record arm
// passes the audio and the MIDI bit together this way.
void CheckFlag(ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd, uint32_t flag) {
    Check(cmd, IsPlainVip(pi), si && (si->si_Flags & flag));
}

// Handlers in rows ending in true may use the track without a null test, because
// DocTrackCommandFor skips them when there is none. Rows ending in false can receive a null track
// and must work from the project alone.
const DocTrackCommandsEntry kDocTrackCommandsEntries[] = {
    {kCmdCopyTracks, [](ProjektInfo* pi, SampleInfo*, UINT) { CopyTracksToClip(pi, 1, nullptr, 0); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { ApplyDocRule(pi, DocRule::kVipRangeOrTrack, cmd); }, false},
    {kCmdNextTrack, [](ProjektInfo* pi, SampleInfo*, UINT) { ActivateNextTrack(pi); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(IsPlainVip(pi) && Current(pi) < TrackCount(pi) - 1); },
     false},
    {kCmdPreviousTrack, [](ProjektInfo* pi, SampleInfo*, UINT) { ActivatePreviousTrack(pi); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(IsPlainVip(pi) && Current(pi) > 0); }, false},
    {kCmdNextSection, [](ProjektInfo* pi, SampleInfo*, UINT) { ActivateNextSection(pi); }, nullptr, false},
    {kCmdPreviousSection, [](ProjektInfo* pi, SampleInfo*, UINT) { ActivatePreviousSection(pi); }, nullptr, false},
    {kCmdTrackInfo, [](ProjektInfo* pi, SampleInfo*, UINT) { svc::dialogsui::EditTrackProperties(pi, Current(pi)); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) {
         // The item stays grey until a provider supplies the dialog function, so the command never
         // opens a dialog that is not there.
         cmd->Enable(IsPlainVip(pi) && svc::dialogsui::Provider().EditTrackProperties);
     },
     true},
    {kCmdMinimize, [](ProjektInfo* pi, SampleInfo*, UINT) { MinimizeCurrent(pi); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { Check(cmd, IsPlainVip(pi), IsTrackMinimized(pi, Current(pi))); },
     true},
    {kCmdMaximize, [](ProjektInfo* pi, SampleInfo*, UINT) { MaximizeCurrent(pi); }, VipEdit, true},
    {kCmdMinimizeNone, [](ProjektInfo* pi, SampleInfo*, UINT) { MinimizeNone(pi); }, VipEdit, false},

    {kCmdMute, [](ProjektInfo* pi, SampleInfo*, UINT) { ToggleTrackMuteInMixer(pi, Current(pi)); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { CheckFlag(pi, si, cmd, kFMuted); }, true},
    {kCmdMuteInactive, [](ProjektInfo* pi, SampleInfo* si, UINT) { MuteInactive(pi, si); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) {
         // Both bits are required. A track that is merely muted shows no check mark here, nor does
         // a marked track that has become audible.
         Check(cmd, IsPlainVip(pi), (si->si_Flags & (kFMuted | kFInactive)) == (kFMuted | kFInactive));
     },
     true},
    {kCmdMuteBusInputs,
     [](ProjektInfo*, SampleInfo* si, UINT) {
         if (!IsBusOrAuxTrack(si)) return;
         si->si_Rt.tr_Flags ^= kStripBusInputsMuted;
         svc::mixerui::RefreshMixer();
     },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) {
         Check(cmd, IsPlainVip(pi) && IsBusOrAuxTrack(si), (si->si_Rt.tr_Flags & kStripBusInputsMuted) != 0);
     },
     true},
    {kCmdSolo, [](ProjektInfo* pi, SampleInfo*, UINT) { SetTrackSolo(pi, Current(pi), 0, -1); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { CheckFlag(pi, si, cmd, kFSoloed); }, true},
    {kCmdSoloExclusive, [](ProjektInfo* pi, SampleInfo*, UINT) { SetTrackSolo(pi, Current(pi), 1, 1); }, VipEdit, true},
    {kCmdLock, [](ProjektInfo* pi, SampleInfo*, UINT) { SetTrackLock(pi, Current(pi), 0); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { CheckFlag(pi, si, cmd, kFLocked); }, true},
    {kCmdLockOthers, [](ProjektInfo* pi, SampleInfo*, UINT) { SetTrackLock(pi, Current(pi), -1); }, nullptr, true},
    {kCmdRecordArm, [](ProjektInfo* pi, SampleInfo*, UINT) { ToggleTrackRecordArm(pi, Current(pi), 0); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { CheckFlag(pi, si, cmd, kFArmed | kFMidiArmed); }, true},
    {kCmdForceMonitoring, [](ProjektInfo* pi, SampleInfo* si, UINT) { ForceMonitoring(pi, si); },
     [](ProjektInfo*, SampleInfo* si, ui::CmdUI* cmd) {
         // Outside ASIO mode the item is grey and unchecked, whatever the track's bit says.
         const bool asio = IO_IsAsioMode();
         Check(cmd, asio, asio && (si->si_Flags & kFMonitoring));
     },
     true},
    {kCmdVolumeCurve, [](ProjektInfo* pi, SampleInfo*, UINT) { SetVolumeCurveActive(pi, Current(pi), -1); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { Check(cmd, DocTrackCommandsIsVip(pi), si->si_Flags & kFVolumeCurve); }, true},
    {kCmdPanCurve, [](ProjektInfo* pi, SampleInfo*, UINT) { TogglePanCurveActive(pi, Current(pi)); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { Check(cmd, DocTrackCommandsIsVip(pi), si->si_Flags & kFPanCurve); }, true},
    {kCmdEditVolume, [](ProjektInfo* pi, SampleInfo* si, UINT) { OpenValueEdit(pi, si, 0); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(DocTrackCommandsIsVip(pi)); }, true},
    {kCmdEditPan, [](ProjektInfo* pi, SampleInfo* si, UINT) { OpenValueEdit(pi, si, 1); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(DocTrackCommandsIsVip(pi)); }, true},
    {kCmdAudioRecord, [](ProjektInfo* pi, SampleInfo*, UINT) { MakeAudioTrack(pi, Current(pi)); },
     [](ProjektInfo*, SampleInfo* si, ui::CmdUI* cmd) { cmd->SetCheck(!IsMidiTrack(si)); }, true},
    {kCmdMidiRecord, [](ProjektInfo* pi, SampleInfo*, UINT) { MakeMidiTrack(pi, Current(pi)); },
     [](ProjektInfo*, SampleInfo* si, ui::CmdUI* cmd) { cmd->SetCheck(IsMidiTrack(si)); }, true},

    {kCmdSubmixFlag, [](ProjektInfo* pi, SampleInfo* si, UINT) { ToggleBusFlag(pi, si, kBusIsBus); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { Check(cmd, IsPlainVip(pi), LoadBusFlags(si) & kBusIsBus); },
     true},
    {kCmdAuxFlag, [](ProjektInfo* pi, SampleInfo* si, UINT) { ToggleBusFlag(pi, si, kBusIsAux); },
     [](ProjektInfo* pi, SampleInfo* si, ui::CmdUI* cmd) { Check(cmd, IsPlainVip(pi), LoadBusFlags(si) & kBusIsAux); },
     true},
    {kCmdHideBusses,
     [](ProjektInfo* pi, SampleInfo*, UINT) {
         if (IsPlainVip(pi) && CountTracksWithRoutingFlags(pi, kBusIsBus | kBusIsAux) > 0)
             SetBussesHidden(pi, AreBussesHidden(pi) ? 0 : 1);
     },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) {
         // Enabling depends on there being a bus or aux track, the check mark only on the hidden
         // state. Once no such track is left, the item can be grey and still checked.
         Check(cmd, IsPlainVip(pi) && CountTracksWithRoutingFlags(pi, kBusIsBus | kBusIsAux) > 0,
               IsPlainVip(pi) && AreBussesHidden(pi));
     },
     false},
    {kCmdMasterInactive,
     [](ProjektInfo* pi, SampleInfo*, UINT) {
         MasterSection* ms = PopupMaster(pi);
         if (!ms) return;
         // The update below shows values under -1 as inactive, so -1 itself does not count.
         // Choosing a device for this section later takes the negative branch of
         // RouteMasterToDevice, which gives it a device again.
         ms->ms_Device = -2;
         UpdateAllTrackOutputLabels(pi);
         IO_UpdateAsioMonitorMatrix(pi, 1);
     },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) {
         const MasterSection* ms = PopupMaster(pi);
         Check(cmd, ms != nullptr, ms && ms->ms_Device < -1);
     },
     false},
    {kCmdTrackPlugins, [](ProjektInfo* pi, SampleInfo*, UINT) { svc::effectsui::OpenTrackPluginDialog(pi, Current(pi)); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) {
         cmd->Enable(IsPlainVip(pi) && svc::effectsui::Provider().OpenTrackPluginDialog);
     },
     true},
    {kCmdTrackRouting, [](ProjektInfo* pi, SampleInfo*, UINT) { svc::mixerui::OpenTrackEffectOrder(pi, Current(pi)); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) {
         // Views may open this too, unlike the plugin dialog above, which needs a plain project.
         cmd->Enable(DocTrackCommandsIsVip(pi) && svc::mixerui::Provider().OpenTrackEffectOrder);
     },
     true},
    {kDocTrackCommandsCmdFreeze,
     [](ProjektInfo* pi, SampleInfo*, UINT) {
         if (CanFreeze(pi)) FreezeTrack(pi, Current(pi), 0, nullptr, nullptr, nullptr, 0);
     },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(CanFreeze(pi)); }, true},
    {kDocTrackCommandsCmdEditFreeze, [](ProjektInfo* pi, SampleInfo*, UINT) { EditFreeze(pi, Current(pi), 0); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(HasFrozenObjects(pi, Current(pi)) != 0); }, true},
    {kDocTrackCommandsCmdUnfreeze, [](ProjektInfo* pi, SampleInfo*, UINT) { UnfreezeTrack(pi, Current(pi), 0); },
     [](ProjektInfo* pi, SampleInfo*, ui::CmdUI* cmd) { cmd->Enable(HasFrozenObjects(pi, Current(pi)) != 0); }, true},
};

const DocTrackCommandsEntry* DocTrackCommandsFind(UINT id) {
    for (const DocTrackCommandsEntry& e : kDocTrackCommandsEntries)
        if (e.id == id) return &e;
    return nullptr;
}

// Serves as test and cast in one: only an update request carries a ui::CmdUI in extra, so for
// other codes the pointer is not touched and callers get null.
ui::CmdUI* UpdateOf(int code, void* extra) {
    return code == ui::kCommandUpdate ? static_cast<ui::CmdUI*>(extra) : nullptr;
}
// In Windows command messages a menu item sends 0 and an accelerator key sends 1. Other
// notification codes are left unhandled.
bool IsRun(int code) { return code == 0 || code == 1; }

// Claims two blocks of ids, kMaxMenuDevices wide each. The offset from the start of the block is
// the device number or the bus position. False tells the dispatcher that the id belongs to
// neither.
bool RangeCommand(ProjektInfo* pi, UINT id, int code, void* extra) {
    const bool output = id >= kCmdOutputDevice && id < kCmdOutputDevice + kMaxMenuDevices;
    const bool bus = id >= kCmdSubmixBus && id < kCmdSubmixBus + kMaxMenuDevices;
    if (!output && !bus) return false;
    if (ui::CmdUI* cmd = UpdateOf(code, extra)) {
        SampleInfo* si = CurrentTrack(pi);
        if (output) {
            const int32_t n = int32_t(id - kCmdOutputDevice);
            const MasterSection* ms = GetOutputMenuTarget() >= 0 ? GetMasterSection(pi, GetOutputMenuTarget()) : nullptr;
            // The device whose item gets the radio mark. A track routed to a bus yields -1, which
            // matches no item; otherwise a track sent to bus track 2 would appear to play on
            // device 2.
            const int32_t device = ms ? ms->ms_Device : si && !(LoadBusFlags(si) & kBusToBus) ? TrackOutputTarget(si) : -1;
            cmd->Enable(pi && n < OutputDevices() && !(PlaybackRunning && !IsDevicePlaying(n)));
            cmd->SetRadio(device == n);
        } else {
            const int32_t k = int32_t(id - kCmdSubmixBus);
            const int32_t target = si ? FindBusTrackAfter(pi, Current(pi), k) : -1;
            cmd->Enable(si && !IsWaveOrView(pi) && target >= 0);
            // GetTrackSubmixTarget is compared as a number one above the track index: bus track 4
            // gets its check mark when the call returns 5.
            cmd->SetCheck(si && target >= 0 && GetTrackSubmixTarget(pi, si) == target + 1);
        }
        return true;
    }
    if (!IsRun(code)) return false;
    // The id is still reported as handled, so no later stage picks it up for a project of the
    // wrong kind.
    if (!DocTrackCommandsIsVip(pi)) return true;
    if (output) RouteToDevice(pi, int32_t(id - kCmdOutputDevice));
    else RouteToBus(pi, int32_t(id - kCmdSubmixBus));
    return true;
}

// ---- record input and channel ------------------------------------------------------------

int32_t& RecordDeviceOf(SampleInfo* si) { return si->si_TrackSettings[kTsRecordDeviceSlot]; }
int32_t& RecordChannelsOf(SampleInfo* si) { return si->si_TrackSettings[kTsRecordChannels]; }
// Returns 0 for an id that is not a channel command. RecordInputCommand relies on that, so none of
// the channel constants may be 0.
int32_t ChannelOf(UINT id) {
    switch (id) {
        case kCmdInputLeft: return kChLeft;
        case kCmdInputRight: return kChRight;
        case kCmdInputStereo: return kChStereo;
        case kCmdInputMono: return kChMono;
        default: return 0;
    }
}

void InputChanged(ProjektInfo* pi, SampleInfo* si) {
    UpdateTrackInputLabel(pi, si, 1);
    svc::mixerui::UpdateInputLabel(pi, si);
    // Monitoring that is already running is closed and opened again at the project's rate, so that
    // it starts anew with the changed input.
    if (IsInputMonitoringOn()) {
        CloseInputMonitoring(pi);
        OpenInputMonitoring(pi, pi->pi_Rate);
    }
}

void SetRecordInput(ProjektInfo* pi, SampleInfo* si, int32_t n) {
    const bool midi = IsMidiTrack(si);
    // MIDI and audio inputs are numbered separately, so the kind of track decides which list n
    // refers to and which limit applies.
    const int32_t devices = midi ? svc::midiui::MidiInDevices() : GetActiveAudioInDeviceCount();
    if (n >= std::min(devices, kMaxMenuDevices)) return;
    const bool armed = (si->si_Flags & (kFArmed | kFMidiArmed)) != 0;
    // A recording keeps the inputs of its armed tracks.
    if (!(RecordingRunning && armed)) {
        SampleInfo* partner = si->si_Channels != 2 ? GetPairedTrack(pi, si) : nullptr;
        // Both halves of a pair get the same input. Only the partner's label is updated in the
        // loop, since InputChanged below takes care of the track's own.
        for (SampleInfo* t : {si, partner}) {
            if (!t) continue;
            if (midi) t->si_MidiRecordDevice = n;
            else RecordDeviceOf(t) = n;
            if (t == partner) UpdateTrackInputLabel(pi, partner, 1);
        }
        // Runs after the new device is stored. An armed audio track keeps its claim, and the
        // tracks that conflict with it on this device and these channels are disarmed. MIDI inputs
        // are left out of this check.
        if ((si->si_Flags & kFArmed) && !midi) DisarmConflictingTracks(pi, n, Current(pi), RecordChannelsOf(si));
    }
    InputChanged(pi, si);
}

void SetRecordChannel(ProjektInfo* pi, SampleInfo* si, int32_t channel) {
    RecordChannelsOf(si) = channel;
    // On an armed track the new channel can collide with another armed track on the same device,
    // so the conflict check is needed here as well as after a change of device.
    if (si->si_Flags & kFArmed) DisarmConflictingTracks(pi, RecordDeviceOf(si), Current(pi), channel);
    InputChanged(pi, si);
}

bool RecordInputCommand(ProjektInfo* pi, UINT id, int code, void* extra) {
    const bool input = id >= kCmdRecordInput && id < kCmdRecordInput + kMaxMenuDevices;
    const int32_t channel = ChannelOf(id);
    if (!input && !channel) return false;
    SampleInfo* si = CurrentTrack(pi);
    if (ui::CmdUI* cmd = UpdateOf(code, extra)) {
        cmd->Enable(si != nullptr);
        // Without a track there is no input to compare with, so the mark is cleared and the id
        // still counts as handled.
        if (!si) return cmd->SetCheck(false), true;
        if (input) {
            const int32_t n = int32_t(id - kCmdRecordInput);
            // The track keeps separate numbers for its MIDI and audio device; the one that fits
            // its present kind decides the mark.
            cmd->SetRadio((IsMidiTrack(si) ? si->si_MidiRecordDevice : RecordDeviceOf(si)) == n);
        } else {
            cmd->SetRadio(RecordChannelsOf(si) == channel);
        }
        return true;
    }
    if (!IsRun(code)) return false;
    if (!si) return true;
    if (input) SetRecordInput(pi, si, int32_t(id - kCmdRecordInput));
    else SetRecordChannel(pi, si, channel);
    return true;
}

// Claims its ids even when no hook is installed, so that their items show grey instead of falling
// through to later stages.
bool HookedCommand(UINT id, int code, void* extra) {
    const bool hooked = InList(id, std::begin(kHookCommands), std::end(kHookCommands)) ||
                        (id >= kMidiOutputFirst && id <= kMidiOutputLast);
    const bool never = InList(id, std::begin(kNeverEnabled), std::end(kNeverEnabled));
    if (!hooked && !never) return false;
    // Ids on the never list skip the lookup. A hook installed for one of them has no effect.
    const CommandHook* h = never ? nullptr : DocTrackCommandsHook(id);
    // A hook without an enabled function counts as enabled. One that has it must return exactly 1;
    // other values leave the item grey. When this is true, h is not null, which the run call below
    // depends on.
    const bool on = h && (!h->enabled || h->enabled(id) == 1);
    if (ui::CmdUI* cmd = UpdateOf(code, extra)) {
        cmd->Enable(on);
        if (h && h->checked) cmd->SetCheck(h->checked(id) != 0);
        return true;
    }
    if (!IsRun(code)) return false;
    if (on) h->run(id);
    return true;
}

}  // namespace

void ActivateNextTrack(ProjektInfo* pi) {
    if (!IsPlainVip(pi)) return;
    const int32_t next = Current(pi) + 1;
    if (next >= TrackCount(pi)) return;
    SetCurrentTrack(pi, next, 0, 1);
    int32_t first = 0, end = 0;
    ShownTracks(pi, ActivePaneIndex(pi), &first, &end);
    // The shown tracks run from first up to but not including end. With 2 and 6, stepping from
    // track 4 to 5 leaves the view alone, while stepping from 5 to 6 scrolls down.
    if (next >= end) SectionDown(pi, 1);
}

void ActivatePreviousTrack(ProjektInfo* pi) {
    if (!IsPlainVip(pi)) return;
    const int32_t previous = Current(pi) - 1;
    if (previous < 0) return;
    SetCurrentTrack(pi, previous, 0, 1);
    int32_t first = 0, end = 0;
    ShownTracks(pi, ActivePaneIndex(pi), &first, &end);
    // The mirror case: with first at 2, stepping from track 2 to 1 scrolls up. The range is read
    // after the change of track, so any scrolling done by SetCurrentTrack is already taken into
    // account.
    if (previous < first) SectionUp(pi, 1);
}

void ActivateNextSection(ProjektInfo* pi) {
    if (!pi || PaneCount(pi) < 2) return;
    // Clamped to the last pane, so repeating the command there keeps it active. With fewer than
    // two panes there is nothing to switch and the function has already returned.
    SetActivePane(pi, std::min(ActivePaneIndex(pi) + 1, PaneCount(pi) - 1));
    InvalidateProjectWindow(pi, 0);
}

void ActivatePreviousSection(ProjektInfo* pi) {
    if (!pi || PaneCount(pi) < 2 || ActivePaneIndex(pi) <= 0) return;
    SetActivePane(pi, ActivePaneIndex(pi) - 1);
    InvalidateProjectWindow(pi, 0);
}

void UpdateAllTrackOutputLabels(ProjektInfo* pi) {
    if (!pi) return;
    for (ListNode* n = ListFirst(&pi->pi_Tracks); n; n = ListNext(n)) UpdateTrackOutputLabel(pi, FromNode<SampleInfo>(n), 1);
    // Once after the loop, as one refresh serves all the labels.
    svc::mixerui::RefreshMixer();
}

// Returns true when the id belongs to one of the stages, even if nothing was done, and false when
// it is unknown or the code is neither an update nor a run. The order matters: an id claimed early
// never reaches the table.
bool DocTrackCommandFor(ProjektInfo* pi, UINT id, int code, void* extra) {
    if (HookedCommand(id, code, extra)) return true;
    if (RangeCommand(pi, id, code, extra)) return true;
    if (RecordInputCommand(pi, id, code, extra)) return true;
    if (DocRecordCommandFor(pi, id, code, extra)) return true;
    const DocTrackCommandsEntry* e = DocTrackCommandsFind(id);
    if (!e) return false;
    SampleInfo* si = CurrentTrack(pi);
    const bool ready = pi && (!e->needsTrack || si);
    auto update = [&](ui::CmdUI* cmd) {
        // Sets the default before the row has its say. Rows without an update function, and those
        // that only set a check mark such as audio and MIDI record, depend on it to become
        // enabled.
        cmd->Enable(ready);
        if (ready && e->update) e->update(pi, si, cmd);
        // Clears the mark, because the row's update function was not called and could not do so.
        if (!ready) cmd->SetCheck(false);
    };
    if (ui::CmdUI* cmd = UpdateOf(code, extra)) return update(cmd), true;
    if (!IsRun(code)) return false;
    // What shows disabled does nothing when it comes anyway (a key, a posted command).
    ui::CmdUI now;
    now.id = id;
    // Asks the row's update function through a local ui::CmdUI, so update functions must only
    // report and change nothing in the project. Previous track on track 0, for example, comes back
    // disabled: run is skipped, yet the command counts as handled.
    update(&now);
    if (now.enabled) e->run(pi, si, id);
    return true;
}

bool DocTrackCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    // Without a document the project is null. Table commands then show grey and do nothing, but
    // are still claimed.
    return DocTrackCommandFor(doc ? doc->m_Projekt : nullptr, id, code, extra);
}

// Collects the ids this document answers and hands them over in one list. A new table row is
// included automatically, whereas a new block of ids has to be added here by hand.
void InstallDocTrackCommands() {
    std::vector<UINT> ids = DocRecordCommandIds();
    for (const DocTrackCommandsEntry& e : kDocTrackCommandsEntries) ids.push_back(e.id);
    // Three blocks of equal size are filled in one pass, matching the ranges tested in
    // RangeCommand and RecordInputCommand.
    for (UINT n = 0; n < UINT(kMaxMenuDevices); ++n)
        ids.push_back(kCmdOutputDevice + n), ids.push_back(kCmdSubmixBus + n), ids.push_back(kCmdRecordInput + n);
    for (UINT id : {kCmdInputLeft, kCmdInputRight, kCmdInputStereo, kCmdInputMono}) ids.push_back(id);
    LeaveCommandsToDocument(ids);
}
