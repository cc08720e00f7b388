/*
 * Answers a project window's object commands from one table: DocObjectCommand looks the id up in
 * kEntries and either lets the row's update function enable and check the menu item or calls its
 * run function with the id. Some rows go straight to the view's ObjectMenuCommand, some go through
 * a command hook that may be absent, and the others use the handlers and operations below.
 * Handlers share the project's range, the kPleSelected flags on the objects in the track lists,
 * and ObjectTool.ot_PressedObject. Where an undo copy is stored here, pi_EditCount is raised
 * first, and an operation that changed nothing returns before either step.
 */
#include "app/doc/DocObjectCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/ProjectChains.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocMenus.h"
#include "app/doc/CommandHooks.h"
#include "app/doc/ProjectWindows.h"
#include "core/FileNames.h"
#include "core/GlobalInfo.h"
#include "core/InsertProjekt.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/UserServices.h"
#include "core/services/MidiService.h"
#include "core/services/ObjectEditorService.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Navigation.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectOps.h"
#include "edit/TrackEdit.h"
#include "edit/VipEdit.h"
#include "engine/playback/PlayFollow.h"
#include "platform/ui/Input.h"
#include "core/ProjektLifecycle.h"
#include "project/Envelopes.h"
#include "project/ObjectValues.h"
#include "project/SpecialProjects.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/ObjectMenu.h"
#include "view/ObjectTool.h"
#include "view/TrackView.h"
#include "view/ViewCommands.h"
#include "view/ZoomScroll.h"

namespace {

enum : UINT {
    kCmdNewObject = 32809, kCmdCopyObjects = 32810, kCmdCutObjects = 32811, kCmdGroupObjects = 32812,
    kCmdUngroupObjects = 32813, kCmdInsertObjects = 32814, kCmdLockObjects = 32815, kCmdUnlockObjects = 32817,
    kCmdSetHotspot = 32818, kCmdDeleteObjects = 32819, kCmdExtractObjects = 32864, kCmdBackgroundColour = 32910,
    kCmdObjectName = 32911, kCmdForegroundColour = 32933, kCmdDuplicateObjects = 32939, kCmdSelectObjects = 32940,
    kCmdSwitchSelection = 32941, kCmdSplitObjects = 32942, kCmdObjectEditor = 32973, kCmdObjectManager = 32981,
    kCmdDeleteVolumeHandle = 32993, kCmdBuildLoop = 32994, kCmdDuplicateMultiple = 33023,
    kCmdDeletePanHandle = 33273, kCmdDeleteSurroundHandle = 33565, kCmdSplitAtMarkers = 33640,
    kCmdMuteObjects = 33676, kCmdSplitAtSourceMarkers = 33682, kCmdSetAudioMarker = 33705,
    kCmdObjectChain = 33754, kCmdSplitAtTrackMarkers = 33755, kCmdMasterChain = 33757, kCmdDeselectObjects = 33926,
    kCmdHealObjects = 33941, kCmdSelectAllObjects = 33951, kCmdSelectNextObject = 33954,
    kCmdSelectPreviousObject = 33955, kCmdSplitObjectsPlain = 33973, kCmdTrackChain = 33974,
    kCmdMarkersToVip = 39741, kCmdMarkersToSources = 39742,
};

// String resource ids passed to CreateUndoProjekt as the name of the undo step; the two below are
// messages for a refused loop.
constexpr int32_t kStrMuteObjects = 537, kStrNewObject = 542, kStrSplitObjects = 552, kStrUngroupObjects = 555;
constexpr int32_t kStrOutsideObject = 21382, kStrBeyondSource = 21383;
constexpr uint32_t kDocObjectCommandsCrossfadeEditorMode = 0x20000;
constexpr int32_t kMarkerSpare = 10000;  // a split nearer an object's edge would leave a sliver
constexpr int32_t kSurroundEnvelope = 19;

using RunFn = void (*)(ProjektInfo* pi, UINT id);
using UpdateFn = void (*)(ProjektInfo* pi, ui::CmdUI* cmd);

// One row per command id. The run function receives the id, so one handler can serve several rows,
// as CopyObjects does for copy and cut.
struct DocObjectCommandsEntry {
    UINT id;
    RunFn run;
    UpdateFn update;  // null: enabled for a project
    bool vipOnly;     // the run asks for a virtual project first (its message otherwise)
};

SampleInfo* Track(ListNode* n) { return FromNode<SampleInfo>(n); }
// Marker list nodes go through this cast too: a marker is also a PlayListEntry, with its position
// in ple_SourceStart.
PlayListEntry* Obj(ListNode* n) { return FromNode<PlayListEntry>(n); }
bool DocObjectCommandsIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool DocObjectCommandsInCrossfadeEditor(const ProjektInfo* pi) { return (pi->pi_State & kDocObjectCommandsCrossfadeEditorMode) != 0; }
// The two range ends may be stored in either order, so equal ends mean no range, and code that
// needs an ordered pair goes through the min and max helpers below.
bool HasRange(const ProjektInfo* pi) { return pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right; }
int32_t RangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t DocObjectCommandsRangeEnd(const ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

int32_t DocObjectCommandsSay(int32_t id, const char* text) {
    ShowMessage(GetResString(id, text), kMbOk);
    return 0;
}

// The range start, or the play position while playing.
int32_t WorkPosition(ProjektInfo* pi) { return PlaybackRunning ? GetPlaybackPosition(pi) : RangeStart(pi); }

// The object last clicked in the project (by the object tool, else the one its popup opened
// on), while it is still on one of its tracks; track gets its index.
PlayListEntry* LastClickedObject(ProjektInfo* pi, int32_t* track) {
    // The pressed object takes precedence over the popup's. Both pointers are only compared with
    // the nodes in the track lists and never dereferenced, so an object that has left the tracks
    // matches nothing and the next candidate is tried.
    const PlayListEntry* wanted[] = {ObjectTool.ot_PressedObject, PopupObject(pi)};
    for (const PlayListEntry* w : wanted) {
        if (!w) continue;
        int32_t t = 0;
        for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t)
            for (ListNode* n = ListFirst(&Track(tn)->si_PlayList); n; n = ListNext(n))
                if (Obj(n) == w) {
                    if (track) *track = t;
                    return Obj(n);
                }
    }
    return nullptr;
}

// Calls f for the selected objects, track by track in list order. The next node is read after f
// returns, so f may change an object's fields but must not unlink or delete it.
template <class F>
void ForEachSelected(ProjektInfo* pi, F f) {
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn))
        for (ListNode* n = ListFirst(&Track(tn)->si_PlayList); n; n = ListNext(n))
            if (Obj(n)->ple_Flags & kPleSelected) f(Track(tn), Obj(n));
}

// Common ending of a handler that changed objects: count the edit, redraw, then store the undo
// copy. Call it after the last change, because the undo copy is taken here.
void DocObjectCommandsChanged(ProjektInfo* pi, int32_t undoString) {
    ++pi->pi_EditCount;
    svc::view::RedrawProject(pi);
    CreateUndoProjekt(pi, undoString, 0, 0);
}

// ---- routed to the object operations of the view's Object menu ----

void ViewRun(ProjektInfo* pi, UINT id) { ObjectMenuCommand(pi, id); }

void VipEditRule(ProjektInfo* pi, ui::CmdUI* cmd) { ApplyDocRule(pi, DocRule::kVipEdit, cmd); }
// VIP-selection; the first selected object ends the walk (the idle update asks every item).
bool HasVipSelection(ProjektInfo* pi) { return DocRuleHolds(pi, DocRule::kVipEdit) && GetFirstSelectedObject(pi); }
void VipSelectionRule(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(HasVipSelection(pi)); }
void VipRule(ProjektInfo* pi, ui::CmdUI* cmd) { ApplyDocRule(pi, DocRule::kVip, cmd); }

void DeselectUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(DocRuleHolds(pi, DocRule::kVipEdit) && GetFirstSelectedObject(pi) != nullptr);
}
// A marked range is enough to split without a selection; in the crossfade editor mode the command
// stays disabled either way.
void SplitUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(DocRuleHolds(pi, DocRule::kVipEdit) && !DocObjectCommandsInCrossfadeEditor(pi) &&
                (HasRange(pi) || GetFirstSelectedObject(pi) != nullptr));
}
void HealUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(DocRuleHolds(pi, DocRule::kVipEdit) && HealObjects(pi, 1) != 0);
}
// The check mark uses the same query as Mute, a call with 2 that answers 1 for muted, so the mark
// shows which way the next run will switch.
void MuteUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const bool selection = DocRuleHolds(pi, DocRule::kVipEdit) && GetFirstSelectedObject(pi) != nullptr;
    cmd->Enable(selection && !DocObjectCommandsInCrossfadeEditor(pi));
    cmd->SetCheck(selection && MuteSelectedObjects(pi, 2) == 1);
}
void MarkerExchangeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { DeselectUpdate(pi, cmd); }

// ---- the handlers' own decisions ----

void Ungroup(ProjektInfo* pi, UINT) {
    // GetKeyState returns a negative value while the key is held down.
    const bool modifier = ui::GetKeyState(VK_MENU) < 0 || ui::GetKeyState(VK_SHIFT) < 0;
    // The modifier counts only if the last input was not a system key, so Alt pressed as part of a
    // keyboard command does not narrow the ungrouping to one object. Without a modifier or a
    // clicked object, the whole selection is ungrouped.
    PlayListEntry* clicked = LastInputKind != kInputSystemKey && modifier ? LastClickedObject(pi, nullptr) : nullptr;
    if (!clicked) {
        UngroupObjects(pi);
        return;
    }
    // Only the clicked object leaves its group; the other members keep their group numbers. It
    // need not be selected itself.
    clicked->ple_Group = 0;
    clicked->ple_Group2 = 0;
    clicked->ple_Flags &= ~uint32_t(0x3);
    DocObjectCommandsChanged(pi, kStrUngroupObjects);
}

// The object after (before) the last clicked one on the current track, else the first object
// starting after the range end (the last ending before it), else the first at or after it (the
// last at or before it).
PlayListEntry* NeighbourObject(ProjektInfo* pi, SampleInfo* si, int32_t track, bool next) {
    // The -1 matches no real track, so a clicked object counts only when it was found on the
    // current track.
    int32_t clickedTrack = -1;
    if (PlayListEntry* clicked = LastClickedObject(pi, &clickedTrack); clicked && clickedTrack == track) {
        // At the end of the list there is no neighbour, and null is returned without trying the
        // range position or wrapping round.
        ListNode* n = next ? ListNext(AsNode(clicked)) : ListPrev(AsNode(clicked));
        return n ? Obj(n) : nullptr;
    }
    // Both directions measure from the range end. With it at 1000 and objects starting at 1000 and
    // 2000, next returns the one at 2000; if only the one at 1000 existed, the loose match would
    // return that.
    const int32_t at = DocObjectCommandsRangeEnd(pi);
    PlayListEntry *strict = nullptr, *loose = nullptr;
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = Obj(n);
        if (next) {
            if (!strict && o->ple_StartZeit > at) strict = o;
            if (!loose && o->ple_StartZeit >= at) loose = o;
        } else {
            // Going back, later matches overwrite earlier ones, so the last fitting object in list
            // order wins; going forward, the first match is kept.
            if (o->ple_EndZeit < at) strict = o;
            if (o->ple_EndZeit <= at) loose = o;
        }
    }
    return strict ? strict : loose;
}

void SelectNeighbour(ProjektInfo* pi, UINT id) {
    const int32_t track = GetCurrentTrack(pi);
    SampleInfo* si = TrackOfIndex(pi, track);
    if (!si) return;
    // The neighbour is found before anything is deselected, so the old selection survives when
    // there is none.
    PlayListEntry* found = NeighbourObject(pi, si, track, id == kCmdSelectNextObject);
    if (!found) return;
    DeselectObjectsInRange(pi, INT32_MIN, INT32_MAX);
    found->ple_Flags |= kPleSelected;
    // Makes the new object the last clicked one, so that repeating the command steps on from here
    // instead of finding the same neighbour again.
    ObjectTool.ot_PressedObject = found;
    // A grouped object brings its whole group into the selection, including members on other
    // tracks.
    if (found->ple_Group) ObjectOpOnAllTracks(pi, found->ple_Group, kOpSelectGroup);
    svc::view::UpdateObjectSelectionDisplay(pi);
    PaneView* pv = ActivePaneView(pi);
    // The window is invalidated here only when there is no active pane or the centring call
    // returned 0.
    if (!pv || !CenterPaneOnPosition(pi, pv, found->ple_StartZeit, 1, 0)) InvalidateProjectWindow(pi, 0);
    svc::objecteditor::RefreshObjectEditor();
    svc::midi::SyncMidiEditor(pi, found->ple_StartZeit);
}

void Mute(ProjektInfo* pi, UINT) {
    // The inner call asks for the state and the outer one sets it: 1 leads to unmuting, and any
    // other answer mutes the whole selection.
    MuteSelectedObjects(pi, MuteSelectedObjects(pi, 2) == 1 ? 0 : 1);
    ++pi->pi_EditCount;
    svc::windows::UpdateProjectTitle(pi);
    svc::view::RedrawProject(pi);
    CreateUndoProjekt(pi, kStrMuteObjects, 0, 0);
}

// ---- commands of subsystems still to come: their hooks ----

const CommandHook* DocObjectCommandsHook(UINT id) {
    const CommandHook* h = FindCommandHook(id);
    return h && h->run ? h : nullptr;
}

void DocObjectCommandsHookUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const CommandHook* h = DocObjectCommandsHook(cmd->id);
    bool on = h != nullptr;
    // These two act on selected objects, so a hook alone does not enable them.
    if (cmd->id == kCmdObjectName || cmd->id == kCmdDuplicateMultiple) on = on && HasVipSelection(pi);
    // Closed, the editor needs an object to open on: the selection or the one at the cursor.
    if (cmd->id == kCmdObjectEditor && on && !(h->checked && h->checked(cmd->id)))
        on = DocObjectCommandsIsVip(pi) && !(pi->pi_State & kPsVipView) && !DocObjectCommandsInCrossfadeEditor(pi) &&
             (GetFirstSelectedObject(pi) || FindObjectAtTrack(pi, GetCurrentTrack(pi), RangeStart(pi)));
    cmd->Enable(on);
    // The check mark is set independently of the enabled state, so an open window stays checked
    // even where the command is disabled.
    if (h && h->checked) cmd->SetCheck(h->checked(cmd->id) != 0);
}
void DocObjectCommandsHookRun(ProjektInfo*, UINT id) {
    if (const CommandHook* h = DocObjectCommandsHook(id)) h->run(id);
}

// Closing an open editor is its hook's; opening first chooses what it shows.
void ObjectEditor(ProjektInfo* pi, UINT id) {
    const CommandHook* h = DocObjectCommandsHook(id);
    if (!h) return;
    const bool open = h->checked && h->checked(id);
    if (!open) {
        if (!DocObjectCommandsIsVip(pi) || (pi->pi_State & kPsVipView) || DocObjectCommandsInCrossfadeEditor(pi)) return;
        if (!GetFirstSelectedObject(pi)) {
            // With nothing selected, the object under the range start on the current track is
            // selected for the editor; failing that, SelectObjectsInRange gets a try.
            if (PlayListEntry* o = FindObjectAtTrack(pi, GetCurrentTrack(pi), RangeStart(pi))) {
                o->ple_Flags |= kPleSelected;
                svc::view::UpdateObjectSelectionDisplay(pi);
            } else {
                SelectObjectsInRange(pi, 0);
            }
        }
        // Neither fallback is sure to find an object, so the selection is checked again before the
        // hook opens the editor.
        if (!GetFirstSelectedObject(pi)) return;
    }
    h->run(id);
}

// ---- the object clip ----

void CopyObjects(ProjektInfo* pi, UINT id) { CopyObjectsToClip(pi, id == kCmdCutObjects ? 1 : 0); }
void InsertObjects(ProjektInfo* pi, UINT) { PasteObjects(pi); }
void InsertObjectsUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(DocObjectCommandsIsVip(pi) && GetClipProject(2) != nullptr); }

// ---- new object from the edit source ----

ProjektInfo* EditSource() {
    ProjektInfo* source = Global ? Global->sb_CurrentWave : nullptr;
    return source && source->pi_Window && IsProjektOpen(source) ? source : nullptr;
}

void NewObjectUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    ProjektInfo* source = EditSource();
    cmd->Enable(DocObjectCommandsIsVip(pi) && source && source != pi);
}

// Places the edit source into the project at the range start, on the edit track or on track 0 when
// there is none. A virtual source in VIP view is carried over through the object clip; any other
// source is inserted directly as one object.
void NewObject(ProjektInfo* pi, UINT) {
    ProjektInfo* source = EditSource();
    if (!source || source == pi) return;
    const int32_t track = std::max(GetEditTrack(pi), 0);
    const int32_t at = RangeStart(pi);
    if (source->pi_Kind == kProjektVip && (source->pi_State & kPsVipView)) {
        MarkedRange whole = source->pi_RangeInfo;
        // Works on a copy of the range, so the source's own marking stays as it is. With no range
        // the copy spans the full length, and the next line makes it cover all tracks: with 4
        // tracks, channels 0 to 3.
        if (!HasRange(source)) whole.ri_Left = 0, whole.ri_Right = source->pi_Length;
        whole.ri_StartChannel = 0, whole.ri_EndChannel = TrackCount(source) - 1;
        if (!CopyRangeTracksToClip(source, &whole, HasRange(source) ? 0 : 1)) return;
        ProjektInfo* clip = GetClipProject(2);
        if (!clip) return;
        MarkedRange target = pi->pi_RangeInfo;
        // Equal ends make the target a position instead of a range, on a single track.
        target.ri_Left = target.ri_Right = at;
        target.ri_StartChannel = target.ri_EndChannel = track;
        char name[sizeof source->pi_Name];
        std::snprintf(name, sizeof name, "%s", source->pi_Name);
        // Cuts at the last dot only, so a project called song.mix.vip gives the name song.mix.
        if (char* dot = std::strrchr(name, '.')) *dot = 0;
        PasteIntoTracks(pi, clip, &target, nullptr, 0, 0, 0, 0, 0, name);
        // The clip was only the carrier for this paste and is closed again, after which the
        // receiving project is made active.
        CloseProjectDeleteFiles(clip);
        ActivateProjekt(pi, 1);
    } else {
        // The insert call below takes no source range as an argument, so with nothing marked the
        // source project's own range is set to its full length beforehand. The range is not put
        // back here.
        if (!HasRange(source)) source->pi_RangeInfo.ri_Left = 0, source->pi_RangeInfo.ri_Right = source->pi_Length;
        PlayListEntry* made = InsertProjektIntoVIPTrack(pi, at, track, 0xFFFFFFFF, 0xFFFFFFFF, 0, nullptr, 0, 1, nullptr);
        if (!made) return;
    }
    DocObjectCommandsChanged(pi, kStrNewObject);
}

// ---- envelope handles and effect chains ----

void DeleteHandles(ProjektInfo* pi, UINT id) {
    // Chooses the envelope by command: index 0 for volume, 1 for panorama, 19 for surround.
    const int32_t index = id == kCmdDeleteVolumeHandle ? 0 : id == kCmdDeletePanHandle ? 1 : kSurroundEnvelope;
    // An undo copy is stored only if a point was really deleted.
    if (DeleteSelectedEnvelopePoints(pi, index)) DocObjectCommandsChanged(pi, 0);
}

void ObjectChain(ProjektInfo* pi, UINT) {
    PlayListEntry* o = GetFirstSelectedObject(pi);
    // A chain is created only if the object has no effect array or its first slot is empty; an
    // existing chain is left untouched. The master and track commands follow the same rule.
    if (o && (!o->ple_Effects || !o->ple_Effects[0])) CreateObjectEffectChain(o, nullptr, -1);
}
void MasterChain(ProjektInfo* pi, UINT) {
    int32_t* count = nullptr;
    // The result points to the place where the slot array is kept, so there are three things to
    // test: no such place, no array yet, and an empty first slot.
    CAudioEffect*** slots = GetMasterFxChainSlots(pi, &count, 0);
    if (slots && (!*slots || !(*slots)[0])) CreateMasterEffectChain(pi);
}
void TrackChain(ProjektInfo* pi, UINT) {
    SampleInfo* si = TrackOfIndex(pi, GetCurrentTrack(pi));
    if (si && (!si->si_Rt.tr_Chains || !si->si_Rt.tr_Chains[0])) CreateTrackEffectChain(si, nullptr, -1);
}

// ---- loops, splits and audio markers ----

void DocObjectCommandsBuildLoop(ProjektInfo* pi, UINT) { BuildLoopObject(pi); }
void BuildLoopUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const bool on = ApplyDocRule(pi, DocRule::kVipEdit, cmd);
    // The check mark follows the first selected object, which is also the one that decides in
    // BuildLoopObject whether loops are built or cleared.
    PlayListEntry* first = on ? GetFirstSelectedObject(pi) : nullptr;
    cmd->SetCheck(first && (first->ple_Flags & kPleLoop));
}

void SplitAtMarkers(ProjektInfo* pi, UINT id) { SplitObjectsAtMarkers(pi, id == kCmdSplitAtTrackMarkers ? 1 : 0); }
void SplitAtSourceMarkers(ProjektInfo* pi, UINT) { SplitObjectsAtSourceMarkers(pi); }
void SourceMarkerSplitUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    // The cheaper tests come first: source markers are counted only when there is a selection and
    // the markers are shown.
    cmd->Enable(HasVipSelection(pi) && SourceMarkersShown(pi) && CountSourceMarkersInObjects(pi, 1) > 0);
}
void AudioMarker(ProjektInfo* pi, UINT) { SetAudioMarker(pi, 0); }
// With 1 as its second argument SetAudioMarker changes nothing and returns the number of target
// objects.
void AudioMarkerUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(SetAudioMarker(pi, 1) > 0); }

// The command table. A row here also hands its id to the document through DocObjectCommandIds, so
// a new command needs both an id above and a row. A null update leaves the item enabled for any
// project, and a virtual project is then demanded only at run time. Ids must be unique, since the
// search stops at the first match.
const DocObjectCommandsEntry kEntries[] = {
    {kCmdGroupObjects, ViewRun, VipSelectionRule, true},
    {kCmdBackgroundColour, ViewRun, VipSelectionRule, true},
    {kCmdForegroundColour, ViewRun, VipSelectionRule, true},
    {kCmdCopyObjects, CopyObjects, VipSelectionRule, true},
    {kCmdCutObjects, CopyObjects, VipSelectionRule, true},
    {kCmdUngroupObjects, Ungroup, VipSelectionRule, true},
    {kCmdDeleteObjects, ViewRun, VipSelectionRule, true},
    {kCmdDuplicateObjects, ViewRun, VipSelectionRule, true},
    {kCmdExtractObjects, ViewRun, nullptr, true},
    {kCmdSetHotspot, ViewRun, VipSelectionRule, true},
    {kCmdInsertObjects, InsertObjects, InsertObjectsUpdate, true},
    {kCmdLockObjects, ViewRun, VipSelectionRule, true},
    {kCmdUnlockObjects, ViewRun, VipSelectionRule, true},
    {kCmdSwitchSelection, ViewRun, VipEditRule, true},
    {kCmdSelectObjects, ViewRun, VipEditRule, true},
    {kCmdSelectAllObjects, ViewRun, VipEditRule, true},
    {kCmdDeselectObjects, ViewRun, DeselectUpdate, true},
    {kCmdSelectNextObject, SelectNeighbour, VipEditRule, true},
    {kCmdSelectPreviousObject, SelectNeighbour, VipEditRule, true},
    {kCmdSplitObjects, ViewRun, SplitUpdate, true},
    {kCmdSplitObjectsPlain, ViewRun, SplitUpdate, true},
    {kCmdHealObjects, ViewRun, HealUpdate, true},
    {kCmdMuteObjects, Mute, MuteUpdate, true},
    {kCmdObjectEditor, ObjectEditor, DocObjectCommandsHookUpdate, false},
    {kCmdObjectManager, DocObjectCommandsHookRun, DocObjectCommandsHookUpdate, false},
    {kCmdObjectName, DocObjectCommandsHookRun, DocObjectCommandsHookUpdate, true},
    {kCmdDuplicateMultiple, DocObjectCommandsHookRun, DocObjectCommandsHookUpdate, true},
    {kCmdNewObject, NewObject, NewObjectUpdate, true},
    {kCmdBuildLoop, DocObjectCommandsBuildLoop, BuildLoopUpdate, true},
    {kCmdSplitAtMarkers, SplitAtMarkers, VipSelectionRule, true},
    {kCmdSplitAtTrackMarkers, SplitAtMarkers, VipSelectionRule, true},
    {kCmdSplitAtSourceMarkers, SplitAtSourceMarkers, SourceMarkerSplitUpdate, true},
    {kCmdSetAudioMarker, AudioMarker, AudioMarkerUpdate, true},
    {kCmdMarkersToVip, ViewRun, MarkerExchangeUpdate, true},
    {kCmdMarkersToSources, ViewRun, MarkerExchangeUpdate, true},
    {kCmdDeleteVolumeHandle, DeleteHandles, VipRule, true},
    {kCmdDeletePanHandle, DeleteHandles, VipRule, true},
    {kCmdDeleteSurroundHandle, DeleteHandles, VipRule, true},
    {kCmdObjectChain, ObjectChain, nullptr, true},
    {kCmdMasterChain, MasterChain, nullptr, true},
    {kCmdTrackChain, TrackChain, nullptr, true},
};

const DocObjectCommandsEntry* DocObjectCommandsFind(UINT id) {
    for (const DocObjectCommandsEntry& e : kEntries)
        if (e.id == id) return &e;
    return nullptr;
}

// The document's items of the Object menu the view's menu lacks.
struct ExtraItem {
    UINT id;  // 0: a separator
    const char* text;
};
// Follows the view's own items, hence the separator at the start. An item's id needs a row in
// kEntries, or DocObjectCommand will not handle it.
const ExtraItem kExtraItems[] = {
    {0, nullptr},
    {kCmdNewObject, "&New Object"},
    {kCmdCopyObjects, "C&opy Objects"},
    {kCmdCutObjects, "C&ut Objects"},
    {kCmdInsertObjects, "&Insert Objects"},
    {kCmdDuplicateMultiple, "Duplicate Objects &multiple..."},
    {kCmdBuildLoop, "&Build Loop Object"},
    {0, nullptr},
    {kCmdSplitAtMarkers, "Split Objects on Marker position"},
    {kCmdSplitAtTrackMarkers, "Split Objects on Track Marker position"},
    {kCmdSplitAtSourceMarkers, "Split Objects on Audio Marker position"},
    {kCmdSetAudioMarker, "Set new Audio Marker on selected object"},
    {0, nullptr},
    {kCmdObjectEditor, "&Object Editor...\tr+l mouse"},
    {kCmdObjectManager, "&Object Manager..."},
    {kCmdObjectName, "Ob&jectname..."},
    {0, nullptr},
    {kCmdDeleteVolumeHandle, "Delete &Volume Handle"},
    {kCmdDeletePanHandle, "Delete &Panorama Handle"},
    {kCmdDeleteSurroundHandle, "Delete &Surround Handle"},
};

}  // namespace

// ---- the operations ----

int32_t SplitObjectsAtMarkers(ProjektInfo* pi, int32_t cdTracks) {
    if (!DocObjectCommandsIsVip(pi)) return 0;
    // The markers are gathered before the first cut, so the marker list is not being walked while
    // objects are split.
    std::vector<const PlayListEntry*> markers;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        const PlayListEntry* m = Obj(n);
        if (m->ple_Flags & kMarkerLowerLane) continue;
        const bool cd = (m->ple_Flags & kMarkerCdAny) != 0;
        // With cdTracks set, only CD track markers count; without it, a marker with any CD flag is
        // left out.
        if (cdTracks ? (m->ple_Flags & kMarkerCdTrack) != 0 : !cd) markers.push_back(m);
    }
    int32_t splits = 0;
    for (const PlayListEntry* m : markers) {
        const int32_t at = m->ple_SourceStart;
        for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn)) {
            SampleInfo* si = Track(tn);
            for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
                PlayListEntry* o = Obj(n);
                if (!(o->ple_Flags & kPleSelected) || at <= o->ple_StartZeit || at >= o->ple_EndZeit) continue;
                // The distance to the nearer edge must exceed the spare. For an object from 50000
                // to 100000, a marker at 60000 is skipped because min(10000, 40000) is not above
                // 10000, while one at 60001 splits it.
                if (std::min(at - o->ple_StartZeit, o->ple_EndZeit - at) <= kMarkerSpare) continue;
                PlayListEntry* right = SplitObject(pi, si, o, at, 0, 0);
                if (!right || right == o) continue;
                // The local buffer is needed for the last case, where the part keeps its own name:
                // snprintf must not read from and write to the same memory.
                char name[sizeof right->ple_Name];
                if (m->ple_Name[0]) std::snprintf(name, sizeof name, "%s", m->ple_Name);
                else if (cdTracks) std::snprintf(name, sizeof name, "Track %d", int(m->ple_Group));
                else std::snprintf(name, sizeof name, "%s", right->ple_Name);
                std::snprintf(right->ple_Name, sizeof right->ple_Name, "%s", name);
                ++splits;
                // Goes on after the new right part, which starts at this marker. The next marker
                // walks all tracks afresh and so can cut either part again if it is selected.
                n = AsNode(right);
            }
        }
    }
    if (!splits) return 0;
    InvalidateProjectWindow(pi, 0);
    ++pi->pi_EditCount;
    CreateUndoProjekt(pi, kStrSplitObjects, 0, 0);
    return splits;
}

// Cuts the selected objects at the markers of the audio they play. These markers belong to the
// source project, so their positions are converted to project time first. No minimum distance to
// an object's edge applies here.
int32_t SplitObjectsAtSourceMarkers(ProjektInfo* pi) {
    if (!DocObjectCommandsIsVip(pi)) return 0;
    int32_t splits = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn)) {
        SampleInfo* si = Track(tn);
        for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = Obj(n);
            // An object without a source project, or one that refers to this very project, has no
            // separate marker list to use.
            if (!(o->ple_Flags & kPleSelected) || !o->ple_PI || o->ple_PI == pi) continue;
            const double f = ObjectStretchDivisor(o);
            // ple_Mark1 and ple_Mark2 are scaled to source samples to compare with the markers.
            // With marks at 10000 and 50000 and a divisor of 2, the span is 20000 to 100000; a
            // marker at 60000 counts, one exactly at 20000 does not.
            const double markA = double(o->ple_Mark1) * f, markB = double(o->ple_Mark2) * f;
            std::vector<const PlayListEntry*> markers;
            for (ListNode* m = ListFirst(&o->ple_PI->pi_MarkerList); m; m = ListNext(m))
                if (Obj(m)->ple_SourceStart > markA && Obj(m)->ple_SourceStart < markB) markers.push_back(Obj(m));
            // The piece still to be cut. After a cut this is the right part, so markers in
            // ascending order cut the object from left to right; a marker outside the current
            // piece is skipped by the test below.
            PlayListEntry* part = o;
            for (const PlayListEntry* m : markers) {
                const int32_t at = ProjectPosFromSourceSample(part, m->ple_SourceStart);
                if (at <= part->ple_StartZeit || at >= part->ple_EndZeit) continue;
                PlayListEntry* right = SplitObject(pi, si, part, at, 0, 0);
                if (!right || right == part) continue;
                // An unnamed marker leaves the name the right part already has.
                if (m->ple_Name[0]) std::snprintf(right->ple_Name, sizeof right->ple_Name, "%s", m->ple_Name);
                part = right;
                ++splits;
            }
            // Continues behind the last piece, so the pieces just made are not examined again.
            n = AsNode(part);
        }
    }
    if (!splits) return 0;
    InvalidateProjectWindow(pi, 0);
    ++pi->pi_EditCount;
    CreateUndoProjekt(pi, kStrSplitObjects, 0, 0);
    return splits;
}

namespace {

// A checked loop waiting to be applied: BuildLoopObject collects these for the whole selection
// before it writes to any object.
struct LoopSpan {
    PlayListEntry* object;
    int32_t start, end;  // source positions
};

// Clears the loop and keeps the object inside its source.
void ClearLoop(PlayListEntry* o) {
    o->ple_Flags &= ~kPleLoop;
    const int32_t sourceLength = GetObjectSourceLength(o);
    const int32_t limit = std::min(o->ple_LoopEnd, sourceLength);
    const int32_t loop = o->ple_LoopEnd - o->ple_LoopStart;
    // A start beyond the loop's end is moved back by whole loop lengths, so it keeps its place
    // within the loop. With a loop from 1000 to 5000 and a start of 11000, it goes to 7000 and
    // then 3000. The test for a positive loop length keeps the while from running forever, and the
    // other one keeps the start from going negative.
    if (o->ple_SourceStart >= limit && loop > 0) {
        while (o->ple_SourceStart >= limit && o->ple_SourceStart - loop >= 0) o->ple_SourceStart -= loop;
    }
    // A looped object can last longer than its source; without the loop only this much is left to
    // play. With a start of 3000 in a source of 20000, the room is 17000, and an object of 30000
    // is shortened to that.
    const int32_t room = std::max(sourceLength - o->ple_SourceStart, 0);
    if (o->ple_EndZeit - o->ple_StartZeit > room) {
        o->ple_EndZeit = o->ple_StartZeit + room;
        o->ple_SourceEnd = o->ple_SourceStart + room;
        o->ple_FadeIn = std::min(o->ple_FadeIn, room);
        // The fade-in is limited first and the fade-out gets what remains, so together they fit:
        // with a room of 17000 and a fade-in of 10000, a fade-out of 9000 becomes 7000.
        o->ple_FadeOut = std::min(o->ple_FadeOut, room - o->ple_FadeIn);
    }
    ObjectChanged(o, 51, 0);
}

}  // namespace

// Works as a switch for the whole selection, steered by the first selected object: if it has no
// loop, loops are set on all selected objects; if it has one, the loops in the selection are
// cleared.
int32_t BuildLoopObject(ProjektInfo* pi) {
    if (!DocObjectCommandsIsVip(pi)) return 0;
    PlayListEntry* first = GetFirstSelectedObject(pi);
    if (!first) return 0;
    std::vector<SampleInfo*> tracks;
    if (!(first->ple_Flags & kPleLoop)) {
        // Every object is checked before any changes.
        std::vector<LoopSpan> spans;
        // ForEachSelected cannot be stopped early, so this flag makes the remaining calls return
        // at once and keeps the message from appearing more than once.
        bool refused = false;
        ForEachSelected(pi, [&](SampleInfo* si, PlayListEntry* o) {
            if (refused) return;
            int32_t a, b;
            if (HasRange(pi)) {
                a = RangeStart(pi), b = DocObjectCommandsRangeEnd(pi);
            } else {
                // Without a range the object's own marks are used, converted from source to
                // project positions. With an object at 100000, a source start of 5000 and a mark
                // at 6000, the loop begins at 101000.
                a = o->ple_StartZeit + (o->ple_Mark1 - o->ple_SourceStart);
                b = o->ple_StartZeit + (o->ple_Mark2 - o->ple_SourceStart);
            }
            if (a < o->ple_StartZeit || b > o->ple_EndZeit) {
                refused = true;
                DocObjectCommandsSay(kStrOutsideObject, "Marked range must be within the limits of selected object(s)! ");
                return;
            }
            // Added in 64 bits so that the sum cannot overflow before it is compared with the
            // source length.
            const int64_t sourceEnd = int64_t(o->ple_SourceStart) + (b - o->ple_StartZeit);
            if (sourceEnd > GetObjectSourceLength(o)) {
                refused = true;
                DocObjectCommandsSay(kStrBeyondSource, "Marked range must be within the physical size of selected object(s)! ");
                return;
            }
            // Converts back to source positions: for an object at 100000 with a source start of
            // 5000, a range from 101000 to 109000 gives a loop from 6000 to 14000.
            spans.push_back({o, o->ple_SourceStart + (a - o->ple_StartZeit), int32_t(sourceEnd)});
            if (std::find(tracks.begin(), tracks.end(), si) == tracks.end()) tracks.push_back(si);
        });
        if (refused) return 0;
        // Reached only when every selected object passed, so a refusal leaves all of them as they
        // were.
        for (const LoopSpan& s : spans) {
            s.object->ple_LoopStart = s.start;
            s.object->ple_LoopEnd = s.end;
            UpdateObjectStretch(s.object);
            s.object->ple_Flags |= kPleLoop;
        }
    } else {
        ForEachSelected(pi, [&](SampleInfo* si, PlayListEntry* o) {
            if (std::find(tracks.begin(), tracks.end(), si) == tracks.end()) tracks.push_back(si);
            // Selected objects without a loop are left alone, though their tracks are redrawn as
            // well.
            if (o->ple_Flags & kPleLoop) ClearLoop(o);
        });
    }
    for (SampleInfo* si : tracks) svc::view::RedrawTrack(pi, si);
    svc::objecteditor::RefreshObjectEditor();
    ++pi->pi_EditCount;
    CreateUndoProjektNamed(pi, "Build Loop Object", 0, 0);
    return 1;
}

// Sets a marker in the source of the objects at the work position. Selected objects there are
// preferred; without any, a marker is set only if exactly one object lies there. With test set it
// returns the number of targets before changing anything.
int32_t SetAudioMarker(ProjektInfo* pi, int32_t test) {
    if (!DocObjectCommandsIsVip(pi) || (pi->pi_State & kPsVipView)) return 0;
    const int32_t at = WorkPosition(pi);
    const int32_t pane = std::clamp(pi->pi_ActiveDisplay, 0, 2);
    // Only tracks visible in the active pane are searched; the end channel itself is excluded.
    const int32_t first = std::max(0, pi->pi_VisibleStartChannels[pane]);
    const int32_t end = std::min(TrackCount(pi), pi->pi_VisibleEndChannels[pane]);
    std::vector<PlayListEntry*> under, selected;
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t) {
        if (t < first || t >= end) continue;
        for (ListNode* n = ListFirst(&Track(tn)->si_PlayList); n; n = ListNext(n)) {
            PlayListEntry* o = Obj(n);
            if (o->ple_StartZeit > at) break;  // in start order
            // The object's end is exclusive, so at a joint between two objects only the right one
            // counts.
            if (at >= o->ple_EndZeit || !o->ple_PI || o->ple_PI == pi) continue;
            under.push_back(o);
            if (o->ple_Flags & kPleSelected) selected.push_back(o);
        }
    }
    const std::vector<PlayListEntry*>& targets = !selected.empty() ? selected : under;
    // Several unselected objects at the position leave the target ambiguous, so nothing is marked.
    if (targets.empty() || (selected.empty() && under.size() != 1)) return 0;
    if (test) return int32_t(targets.size());
    const PlayListEntry* named = FindMarkerAt(pi, at);
    int32_t made = 0;
    for (PlayListEntry* o : targets) {
        ProjektInfo* source = o->ple_PI;
        // Converts the project position to a source sample. At 150000, with an object start of
        // 100000, a divisor of 2 and a stretch start of 3000, the result is 103000. An object
        // whose result lies outside its source is skipped.
        const double position = double(at - o->ple_StartZeit) * ObjectStretchDivisor(o) + o->ple_StretchStart;
        if (position < 0 || position > double(source->pi_Length)) continue;
        char name[64];
        if (named && named->ple_Name[0]) {
            std::snprintf(name, sizeof name, "%.*s", int(sizeof name) - 1, named->ple_Name);
        } else {
            // Without a named project marker at the position, the lowest number not yet used as a
            // marker name in this source is taken: with 1, 2 and 4 present, the new marker is
            // called 3.
            int32_t number = 1;
            for (;; ++number) {
                std::snprintf(name, sizeof name, "%d", number);
                bool used = false;
                for (ListNode* m = ListFirst(&source->pi_MarkerList); m && !used; m = ListNext(m))
                    used = std::strcmp(Obj(m)->ple_Name, name) == 0;
                if (!used) break;
            }
        }
        if (NewCursorEntry(source, CursorRequest{int32_t(position), name, 1})) {
            // The marker belongs to the source project, so that project's edit count is raised.
            ++source->pi_EditCount;
            ++made;
        }
    }
    if (!made) return 0;
    // Switches on the audio marker display for the current draw mode so that the new marker can be
    // seen. The clamp keeps the index inside the table, whose entry is global and not tied to this
    // project.
    const int32_t mode = std::clamp(pi->pi_DrawMode, 0, kDrawModes - 1);
    DrawModeTable[mode].dm_DisplayFlags |= kDdAudioMarker;
    svc::view::RedrawProject(pi);
    return made;
}

std::vector<UINT> DocObjectCommandIds() {
    std::vector<UINT> ids;
    for (const DocObjectCommandsEntry& e : kEntries) ids.push_back(e.id);
    return ids;
}

void InstallDocObjectCommands() { LeaveCommandsToDocument(DocObjectCommandIds()); }

// Builds the full menu in order: the view's items, the rows of kExtraItems, then the additions
// from DocMenus.h.
std::vector<ui::MenuItem> DocObjectMenuItems() {
    std::vector<ui::MenuItem> items = ObjectMenuItems();
    for (const ExtraItem& x : kExtraItems) {
        ui::MenuItem m;
        if (!x.id) {
            m.flags = ui::MF_SEPARATOR;
        } else {
            m.text = x.text;
            m.id = x.id;
        }
        items.push_back(m);
    }
    // The returned vector lives until the loop ends, so its items can be moved out instead of
    // copied.
    for (ui::MenuItem& m : DocObjectMenuAdditions()) items.push_back(std::move(m));
    return items;
}

bool DocObjectCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    const DocObjectCommandsEntry* e = DocObjectCommandsFind(id);
    // An unknown id returns false, so the caller can route it on. Once the id is known, the result
    // is true even if nothing could be done, except for the codes turned away below.
    if (!e) return false;
    ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        if (!cmd) return true;
        // Sets the default first; the row's update function then has the last word, and is skipped
        // without a project because it would dereference pi.
        cmd->Enable(pi != nullptr);
        if (pi && e->update) e->update(pi, cmd);
        return true;
    }
    if (code != 0 && code != 1) return false;
    if (!pi) return true;
    // A failed check still counts as handled, so the command is not offered to another target.
    if (e->vipOnly && !RequireVirtualProject(pi)) return true;
    e->run(pi, id);
    return true;
}
