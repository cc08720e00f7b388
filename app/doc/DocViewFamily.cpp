// The view's own commands the track view's tables lack: named markers, the record-position
// marker option, view snapshots, marker deletion, draw modes and the play commands that start
// from the view. No other handler takes these ids, so the document answers them for the view.
#include <algorithm>
#include <cstdint>

#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "core/SampleInfo.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/CommandHooks.h"
#include "app/settings/ProgramSettings.h"
#include "cd/CdMarkers.h"
#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/MixerService.h"
#include "core/services/RecordingService.h"
#include "core/services/SyncService.h"
#include "core/services/ViewService.h"
#include "dialogs/ProjectDialogs.h"
#include "edit/MarkerDelete.h"
#include "engine/devices/EngineState.h"
#include "engine/render/MasterOutput.h"
#include "engine/playback/Transport.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/Redraw.h"
#include "view/ViewSetup.h"
#include "view/TrackView.h"
#include "view/ViewSnapshots.h"

namespace {

// Maps command ids to work on a project's markers, snapshots, draw mode and playback. Each row of
// kDocViewFamilyEntries pairs an id range with a run function and, where the menu item has a state
// to show, an update function; ViewFamilyCommands hands the rows out. Options live in Settings,
// and a change to Flags3 is copied to ViewSettings as well. The play commands set the project's
// play mode first and then go through StartPlayFromView, which may drop the start or record
// instead.
enum : UINT {
    kCmdNamedMarker = 32842, kCmdRecordPositionMarker = 33966, kCmdStoreStateFirst = 33611,
    kCmdStoreZoomFirst = 33615, kCmdRecallStateFirst = 33619, kCmdRecallZoomFirst = 33623, kCmdRecallZoomLast = 33626,
    kCmdDeleteMarker = 33573, kCmdDeleteMarkersInRange = 39771, kCmdDeleteAllMarkers = 33585, kCmdDrawMode1 = 32946,
    kCmdDrawMode2 = 32947, kCmdSwitchDrawModes = 32949, kCmdFlags3Switch = 33698, kCmdPlayInRange = 32957,
    kCmdPlayOnce = 102, kCmdPlayLoop = 32956, kDocViewFamilyCmdStop = 32958, kCmdStopQuiet = 33965, kCmdStopAndGo = 33590,
    kCmdLoopMode = 39692, kCmdVideoExport = 39687, kCmdMediaLink = 32972, kCmdSnapSetup = 32966,
};
constexpr int32_t kStrRemoveMarker = 573, kStrDeleteAllQuestion = 1052, kStrDelete = 501, kDocViewFamilyStrCancel = 21368;
constexpr uint32_t kFlags5RecordPosition = 0x8000, kFlags3NoDeleteQuestion = 0x40, kFlags3Switch = 0x800;
constexpr uint32_t kRecordWithPlay = 0x4 | 0x8;
constexpr uint32_t kRecordRateBit = 0x40000;

bool DocViewFamilyIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool HasMarkers(ProjektInfo* pi) { return ListFirst(&pi->pi_MarkerList) != nullptr; }
// ri_Left can lie to the right of ri_Right, so the order is settled here: left 500 and right 200
// give start 200 and end 500.
int32_t DocViewFamilyRangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t DocViewFamilyRangeEnd(const ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

void NamedMarker(ProjektInfo* pi, UINT) { SetMarkerAtCursor(pi, -2, PlaybackRunning, 0); }

void RecordPositionMarker(ProjektInfo*, UINT) { Settings.Flags5 ^= int32_t(kFlags5RecordPosition); }
void RecordPositionUpdate(ProjektInfo*, ui::CmdUI* cmd) {
    cmd->SetCheck((uint32_t(Settings.Flags5) & kFlags5RecordPosition) != 0);
}

// One table row covers ids 33611 to 33626, four groups of four: store state, store zoom, recall
// state, recall zoom. The comparisons below pick the group, so they must stay in ascending order.
void Snapshot(ProjektInfo* pi, UINT id) {
    // The remainder is the slot only because each group is exactly four ids long: 33621 - 33611 =
    // 10, 10 % 4 = 2, and as 33621 lies below 33623 this recalls state slot 2.
    const int32_t slot = int32_t(id - kCmdStoreStateFirst) % 4;
    if (id < kCmdStoreZoomFirst) StateSnapshotCommand(pi, slot, 1);
    else if (id < kCmdRecallStateFirst) ZoomSnapshotCommand(pi, slot, 1);
    else if (id < kCmdRecallZoomFirst) StateSnapshotCommand(pi, slot, 0);
    else ZoomSnapshotCommand(pi, slot, 0);
}

// The marker chosen by a click (selected), else the one at the cursor.
PlayListEntry* MarkerToDelete(ProjektInfo* pi) {
    // A current marker without the selected bit does not count; the marker at ri_Left is taken
    // then, and the result may be null.
    PlayListEntry* chosen = pi->pi_CurrentMarker;
    if (chosen && (chosen->ple_Flags & kPleSelected)) return chosen;
    return FindMarkerAt(pi, pi->pi_RangeInfo.ri_Left);
}
void DeleteOneMarker(ProjektInfo* pi, UINT) {
    PlayListEntry* m = MarkerToDelete(pi);
    if (!m) return;
    // DeleteSelectedCdMarker gets only the project, so the target is handed over as the current
    // marker with its selected bit. The former current marker loses the bit first, or two markers
    // would carry it.
    if (pi->pi_CurrentMarker && pi->pi_CurrentMarker != m) pi->pi_CurrentMarker->ple_Flags &= ~uint32_t(kPleSelected);
    pi->pi_CurrentMarker = m;
    m->ple_Flags |= kPleSelected;
    DeleteSelectedCdMarker(pi);
}
// Uses the same lookup as the command, so the item is enabled only while there is a marker to
// delete.
void DeleteOneMarkerUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(HasMarkers(pi) && MarkerToDelete(pi)); }

void DeleteInRange(ProjektInfo* pi, UINT) {
    // An empty range ends here, before the edit count and the undo step, so a command without
    // effect leaves no trace in the history.
    if (DocViewFamilyRangeStart(pi) >= DocViewFamilyRangeEnd(pi)) return;
    DeleteMarkersInRange(pi, DocViewFamilyRangeStart(pi), DocViewFamilyRangeEnd(pi), nullptr, -1, 1, 1);
    ++pi->pi_EditCount;
    CreateUndoProjekt(pi, kStrRemoveMarker, 0, 0);
}
void DeleteInRangeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(HasMarkers(pi) && DocViewFamilyRangeStart(pi) < DocViewFamilyRangeEnd(pi)); }

void DeleteAll(ProjektInfo* pi, UINT) {
    if (!(uint32_t(Settings.Flags3) & kFlags3NoDeleteQuestion)) {
        // Goes in as 1 and may be changed by the question. When it comes back 0 the flag is stored
        // in both words, and later calls skip the question.
        int32_t ask = 1;
        const int32_t answer = AskTwoChoices(GetResString(kStrDeleteAllQuestion, "Would you delete all markers ?"),
                                             kStrDelete, kDocViewFamilyStrCancel, &ask, 0);
        if (!ask) {
            Settings.Flags3 |= int32_t(kFlags3NoDeleteQuestion);
            ViewSettings.vs_Flags3 = uint32_t(Settings.Flags3);
        }
        // Any answer but 1 leaves the markers, the edit count and the undo list as they were.
        if (answer != 1) return;
    }
    DeleteMarkersInRange(pi, 0, pi->pi_Length, nullptr, -1, 1, 1);
    ++pi->pi_EditCount;
    CreateUndoProjekt(pi, kStrRemoveMarker, 0, 0);
}
void DeleteAllUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(HasMarkers(pi)); }

void DocViewFamilyDrawMode(ProjektInfo* pi, UINT id) {
    int32_t mode = id == kCmdDrawMode1 ? 0 : 1;
    // The modes work in pairs: 0 and 2 switch to 1, the others to 0. Mode 3 therefore becomes 0,
    // not 2.
    if (id == kCmdSwitchDrawModes) mode = (pi->pi_DrawMode == 0 || pi->pi_DrawMode == 2) ? 1 : 0;
    svc::view::SetDrawMode(pi, mode);
    InvalidateProjectWindow(pi, 0);
}
void DrawModeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const int32_t m = pi->pi_DrawMode;
    if (cmd->id == kCmdDrawMode1) cmd->SetCheck(m == 0 || m == 2);
    if (cmd->id == kCmdDrawMode2) cmd->SetCheck(m == 1 || m == 3);
}

void Flags3Switch(ProjektInfo*, UINT) {
    Settings.Flags3 ^= int32_t(kFlags3Switch);
    ViewSettings.vs_Flags3 = uint32_t(Settings.Flags3);  // the view's copy
}
// The check is the reverse of the bit: the item is checked while kFlags3Switch is clear.
void Flags3SwitchUpdate(ProjektInfo*, ui::CmdUI* cmd) { cmd->SetCheck(!(uint32_t(Settings.Flags3) & kFlags3Switch)); }

// ---- playing from the view ----

void StartPlayFromView(ProjektInfo* pi) {
    // Peak holds are cleared only when starting from standstill.
    if (!PlaybackRunning) {
        ResetMasterPeakHolds();
        svc::mixer::ResetMasterPeakHolds();
    }
    if (const uint32_t sync = svc::sync::LastSyncEventTick()) {
        // The unsigned difference stays right when the tick count wraps: a sync event at
        // 0xFFFFFFF0 and a present tick of 0x10 give 32. A start 1 to 199 ticks after the event is
        // dropped and the pending sync start cleared.
        const uint32_t since = EngineTicks() - sync;
        if (since > 0 && since < 200) {
            svc::sync::ClearPendingSyncStart();
            return;
        }
    }
    // Either of the two kRecordWithPlay bits is enough to turn play into recording, but only for a
    // kProjektVip project.
    if (DocViewFamilyIsVip(pi) && (uint32_t(Settings.Flags) & kRecordWithPlay)) {
        // A recording rate is asked for only when the project has kRecordRateBit; 0 or less falls
        // back to pi_Rate.
        const int32_t asked = (pi->pi_State & kRecordRateBit) ? svc::recording::GetRecordingRate() : 0;
        svc::recording::StartRecord(pi, asked > 0 ? asked : pi->pi_Rate, 1);
        return;
    }
    // Clears this one bit and keeps the mode the caller has just set. Playback starts only if
    // PreLoadPlay succeeds.
    ProjectPlayMode(pi) &= ~0x400000;
    if (PreLoadPlay(pi)) StartPlay(pi, 0);
}

void DocViewFamilyPlay(ProjektInfo* pi, UINT id) {
    // Each play command also works as a stop while playback runs. A null project ends here too,
    // before the mode is written through it.
    if (PlaybackRunning || !pi) {
        StopPlay(1);
        return;
    }
    if (id == kCmdPlayInRange) {
        ProjectPlayMode(pi) = kPlayInRange;
        // With no range marked, the last one is recalled before the start.
        if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) RecallLastRange(pi);
    } else {
        ProjectPlayMode(pi) = id == kCmdPlayOnce ? kPlayRange : kPlayLoopRange;
    }
    StartPlayFromView(pi);
}
void Stop(ProjektInfo*, UINT) { StopPlay(17); }
void StopAndGo(ProjektInfo* pi, UINT) { StopAndGoToPosition(pi); }

// A hook without a run function counts as none, so callers need to test one pointer only.
const CommandHook* DocViewFamilyHook(UINT id) {
    const CommandHook* h = FindCommandHook(id);
    return h && h->run ? h : nullptr;
}
void DocViewFamilyHookRun(ProjektInfo*, UINT id) {
    if (const CommandHook* h = DocViewFamilyHook(id)) h->run(id);
}
void DocViewFamilyHookUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const CommandHook* h = DocViewFamilyHook(cmd->id);
    // Video export needs a kProjektVip project besides its hook; the other hook commands need the
    // hook alone.
    cmd->Enable(h && (cmd->id != kCmdVideoExport || DocViewFamilyIsVip(pi)));
    if (h && h->checked) cmd->SetCheck(h->checked(cmd->id) != 0);
}

void SnapSetup(ProjektInfo* pi, UINT) { EditProjectProperties(pi, 33927, 0); }

// A row's functions serve its whole id range, so a function shared by several ids must tell them
// apart itself.
const DocCommandEntry kDocViewFamilyEntries[] = {
    {kCmdNamedMarker, kCmdNamedMarker, NamedMarker, nullptr},
    {kCmdRecordPositionMarker, kCmdRecordPositionMarker, RecordPositionMarker, RecordPositionUpdate, true},
    {kCmdStoreStateFirst, kCmdRecallZoomLast, Snapshot, nullptr},
    {kCmdDeleteMarker, kCmdDeleteMarker, DeleteOneMarker, DeleteOneMarkerUpdate},
    {kCmdDeleteMarkersInRange, kCmdDeleteMarkersInRange, DeleteInRange, DeleteInRangeUpdate},
    {kCmdDeleteAllMarkers, kCmdDeleteAllMarkers, DeleteAll, DeleteAllUpdate},
    {kCmdDrawMode1, kCmdDrawMode2, DocViewFamilyDrawMode, DrawModeUpdate},
    {kCmdSwitchDrawModes, kCmdSwitchDrawModes, DocViewFamilyDrawMode, nullptr},
    {kCmdFlags3Switch, kCmdFlags3Switch, Flags3Switch, Flags3SwitchUpdate, true},
    {kCmdPlayInRange, kCmdPlayInRange, DocViewFamilyPlay, nullptr},
    {kCmdPlayOnce, kCmdPlayOnce, DocViewFamilyPlay, nullptr},
    {kCmdPlayLoop, kCmdPlayLoop, DocViewFamilyPlay, nullptr},
    {kDocViewFamilyCmdStop, kDocViewFamilyCmdStop, Stop, nullptr},
    {kCmdStopQuiet, kCmdStopQuiet, Stop, nullptr},
    {kCmdStopAndGo, kCmdStopAndGo, StopAndGo, nullptr},
    {kCmdLoopMode, kCmdLoopMode, DocViewFamilyHookRun, DocViewFamilyHookUpdate},
    {kCmdVideoExport, kCmdVideoExport, DocViewFamilyHookRun, DocViewFamilyHookUpdate},
    {kCmdMediaLink, kCmdMediaLink, DocViewFamilyHookRun, DocViewFamilyHookUpdate},
    {kCmdSnapSetup, kCmdSnapSetup, SnapSetup, nullptr},
};

}  // namespace

DocCommandTable ViewFamilyCommands() { return {std::begin(kDocViewFamilyEntries), std::end(kDocViewFamilyEntries)}; }
