// Object colours, duplicates, deletion, the range over the selection, nudges, glue and freeze,
// and the commands that reach through an object into its source.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <cstdint>
#include <vector>

#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "app/settings/App.h"
#include "app/doc/DocCommands.h"
#include "app/doc/DocFamilies.h"
#include "app/doc/CommandHooks.h"
#include "app/settings/ProgramSettings.h"
#include "controls/services/EffectsUiService.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/UndoCopies.h"
#include "core/services/MediaService.h"
#include "core/services/Service.h"
#include "core/services/ViewService.h"
#include "core/services/WindowsService.h"
#include "edit/Clip.h"
#include "edit/ObjectCommands.h"
#include "edit/ObjectOps.h"
#include "edit/Peak.h"
#include "project/OldVipFile.h"
#include "core/Paths.h"
#include "controls/FileDialogs.h"
#include "core/FileNames.h"
#include "core/UserServices.h"
#include "edit/RangeEdit.h"
#include "edit/VipViews.h"
#include "engine/mixdown/Freeze.h"
#include "engine/playback/PlayFollow.h"
#include "engine/playback/Transport.h"
#include "project/ObjectValues.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/Redraw.h"
#include "view/TrackView.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"

// Lets a test supply the record for a duplicate: DuplicateObjectShifted calls Take when it is set
// and CreatePlayListEntry otherwise. A Take that returns null exercises the roll-back in
// DuplicateSelectedObjectsShifted.
KOR_TEST_SEAM(DuplicateRecordSeam, g_DuplicateRecords)

namespace {

constexpr int32_t kStrObjectColour = 516, kStrRemoveObjects = 546, kStrDuplicateObjects = 548;
constexpr int32_t kStrMoveObjects = 510, kStrMoveStart = 566, kStrMoveEnd = 567, kStrVolume = 568,
                  kStrFadeIn = 569, kStrFadeOut = 570;
// Tested in pi_State. While it is set, the nudge commands and "edit copy" are disabled, and the
// crossfade option can be switched.
constexpr uint32_t kDocObjectFamilyCrossfadeEditorMode = 0x20000;
// A pi_State bit of the source. It blocks source editing only while RecordingRunning is set as
// well.
constexpr uint32_t kSourceRecording = 0x200;

enum : UINT {
    // The swatch ids must stay contiguous and in step with kSwatches, because the id minus
    // kCmdSwatchFirst is the table index: 33110 to 33129 are 20 ids for 20 colours.
    kCmdSwatchFirst = 33110, kCmdSwatchLast = 33129, kCmdColourTarget = 33131, kCmdDuplicateShifted = 33132,
    kCmdDeleteSelection = 33133, kCmdRangeOverObjects = 33795, kCmdMoveDialog = 33144, kCmdStepSettings = 33410,
    kCmdTakeManager = 33394, kCmdArrange = 33953, kCmdToPlayCursor = 33687, kCmdToOriginalTime = 33395,
    kCmdSetOriginalTime = 33397, kCmdGlue = 39752, kCmdFreeze = 39754, kCmdEditFreeze = 39755,
    kCmdUnfreeze = 39753, kCmdCrossfadeMode = 33596, kCmdCrossfadeOption = 39747, kCmdSaveObject = 33373,
    kCmdLoadObject = 33374, kCmdDestructive = 33366, kCmdEditCopy = 33964, kCmdChangeRate = 33310,
    kCmdRootVip = 39751, kCmdQuickNormalize = 33266,
};

// In id order (Windows colour values: red in the low byte).
const uint32_t kSwatches[20] = {0x000000, 0x808080, 0xA4A0A0, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x0000FF,
                                0x008080, 0x00FFFF, 0xF0FBFF, 0xC0DCC0, 0x00FF00, 0x008000, 0x808000,
                                0xF0CAA6, 0xFFFF00, 0xFF0000, 0x800000, 0x800080, 0xFF00FF};

// 0 sends a swatch colour to the objects' background, 1 to their foreground. ToggleTarget flips
// it, and it is shared by all projects.
int32_t g_ColourTarget = 0;
// The crossfade editor's option word (bit 0x400 is switched here).
uint32_t g_CrossfadeOptions = 0;
// Null until SetNudgeHook is called. Without it the nudge items are disabled and RunNudge returns
// before it touches the project.
NudgeHook g_NudgeHook = nullptr;

SampleInfo* DocObjectFamilyTrack(ListNode* n) { return FromNode<SampleInfo>(n); }
PlayListEntry* DocObjectFamilyObj(ListNode* n) { return FromNode<PlayListEntry>(n); }
bool IsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// True for a VIP with the view bit set. Commands that move objects or look for a source treat such
// a project differently from an ordinary VIP.
bool DocObjectFamilyIsView(const ProjektInfo* pi) { return IsVip(pi) && (pi->pi_State & kPsVipView); }
bool InCrossfadeEditor(const ProjektInfo* pi) { return (pi->pi_State & kDocObjectFamilyCrossfadeEditorMode) != 0; }
// The two ends of the marked range may be stored in either order, so readers take the smaller as
// the start and the larger as the end. With left 900 and right 400 the range is 400 to 900.
int32_t DocObjectFamilyRangeStart(const ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }
int32_t DocObjectFamilyRangeEnd(const ProjektInfo* pi) { return std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

// Common ending of an object edit. Call it after the objects have changed: it counts the edit,
// redraws, and records the undo step under the given string id.
void DocObjectFamilyChanged(ProjektInfo* pi, int32_t undoString) {
    ++pi->pi_EditCount;
    RedrawProjectWindow(pi, nullptr, 0);
    CreateUndoProjekt(pi, undoString, 0, 0);
}

// A registered hook without a run function counts as no hook, so callers can call run on a
// non-null result without testing it again.
const CommandHook* DocObjectFamilyHook(UINT id) {
    const CommandHook* h = FindCommandHook(id);
    return h && h->run ? h : nullptr;
}

// ---- nudges ----

struct Nudge {
    // One command pair: the hook is given the base id, with variant 0 for the base itself and 1
    // for variant1.
    UINT base, variant1;
    // Marks the pairs that change volume. RunNudge then records a volume step even if the hook
    // reports no change.
    bool volume;
};
// Each pair here also needs its KOR_NUDGE row in the command table below. A pair missing there is
// not dispatched, and a row missing here makes NudgeRun return without effect.
const Nudge kNudges[] = {
    {33390, 33408, false}, {33391, 33409, false}, {33411, 33413, false}, {33412, 33414, false},
    {33912, 33916, false}, {33913, 33917, false}, {33392, 33400, false}, {33393, 33401, false},
    {33384, 33402, false}, {33385, 33403, false}, {33387, 33404, false}, {33386, 33405, false},
    {33388, 33406, false}, {33389, 33407, false}, {33415, 33417, false}, {33416, 33418, false},
    {33427, 33431, false}, {33428, 33432, false}, {33429, 33433, false}, {33430, 33434, false},
    {33914, 33918, false}, {33915, 33919, false}, {33420, 33424, true},  {33419, 33423, true},
    {33422, 33426, true},  {33421, 33425, true},  {33921, 33922, true},  {33920, 33923, true},
};

const Nudge* FindNudge(UINT id) {
    for (const Nudge& n : kNudges)
        if (n.base == id || n.variant1 == id) return &n;
    return nullptr;
}

// Several bits can be set at once, but an undo step has one name, so the first match in this order
// wins. If both the end and the start moved, the step is named after the end. With no known bit
// set it is a plain move.
int32_t NudgeUndoString(int32_t changed) {
    if (changed & kNudgeEndOffset) return kStrFadeOut;
    if (changed & kNudgeStartOffset) return kStrFadeIn;
    if (changed & kNudgeEnd) return kStrMoveEnd;
    if (changed & kNudgeStart) return kStrMoveStart;
    if (changed & kNudgeVolume) return kStrVolume;
    return kStrMoveObjects;
}

// Through the object editor's nudge; one undo step for what changed (a volume step always).
void RunNudge(ProjektInfo* pi, UINT base, int32_t variant, int32_t step, bool volume) {
    if (!g_NudgeHook) return;
    int32_t changed = g_NudgeHook(pi, base, variant, step);
    // The hook has already recorded its own undo step, so a second one here would make the user
    // undo the same nudge twice.
    if (changed & kNudgeRecorded) return;
    if (volume) changed |= kNudgeVolume;
    // Nothing changed, so neither the edit count nor the undo list grows.
    if (!changed) return;
    ++pi->pi_EditCount;
    RedrawProjectWindow(pi, nullptr, 0);
    CreateUndoProjekt(pi, NudgeUndoString(changed), 0, 0);
}

// Translates a menu id for the hook: 33408 becomes base 33390 with variant 1, while 33390 itself
// passes variant 0. The step is 0 here, unlike the measured distance ToPlayCursor passes.
void NudgeRun(ProjektInfo* pi, UINT id) {
    const Nudge* n = FindNudge(id);
    if (!n || !IsVip(pi)) return;
    RunNudge(pi, n->base, id == n->variant1 ? 1 : 0, 0, n->volume);
}

// Needs a VIP, no crossfade editor and a selected object. IsVip comes first because it also
// rejects a null project, which InCrossfadeEditor would dereference.
bool NudgeRuleHolds(ProjektInfo* pi) { return IsVip(pi) && !InCrossfadeEditor(pi) && GetFirstSelectedObject(pi); }
void NudgeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(g_NudgeHook && NudgeRuleHolds(pi)); }

// ---- hooks of the object dialogs ----

void DocObjectFamilyHookRun(ProjektInfo*, UINT id) {
    if (const CommandHook* h = DocObjectFamilyHook(id)) h->run(id);
}
// Combines the hook's own answer with rules that belong to the document. A missing hook disables
// the item, and the document rules can only take away an enable, not grant one.
void DocObjectFamilyHookUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const CommandHook* h = DocObjectFamilyHook(cmd->id);
    // A hook without an enabled callback counts as available. With one, exactly 1 means available;
    // other values disable the item.
    bool on = h != nullptr && (!h->enabled || h->enabled(cmd->id) == 1);
    if (cmd->id == kCmdMoveDialog || cmd->id == kCmdStepSettings) on = on && NudgeRuleHolds(pi);
    if (cmd->id == kCmdArrange) on = on && IsVip(pi);
    if (cmd->id == kCmdSaveObject) on = on && IsVip(pi) && GetFirstSelectedObject(pi);
    cmd->Enable(on);
    // The check mark is set even when the item is disabled, so it still shows the hook's state.
    if (h && h->checked) cmd->SetCheck(h->checked(cmd->id) != 0);
}

// ---- colours ----

void DocObjectFamilySwatch(ProjektInfo* pi, UINT id) { SetSelectedObjectsColour(pi, kSwatches[id - kCmdSwatchFirst]); }
void ToggleTarget(ProjektInfo*, UINT) { g_ColourTarget = g_ColourTarget ? 0 : 1; }
void TargetUpdate(ProjektInfo*, ui::CmdUI* cmd) { cmd->SetCheck(g_ColourTarget == 1); }

// ---- duplicate, delete, range ----

void DuplicateOrCopy(ProjektInfo* pi, UINT) {
    if (pi->pi_Kind == kProjektWave) CopyToClip(pi);
    else if (IsVip(pi)) DuplicateSelectedObjectsShifted(pi);
}

// In a wave project this deletes the marked range and DeleteRange handles the rest. In a VIP the
// selected objects go, followed by the usual redraw and undo step.
void DeleteSelection(ProjektInfo* pi, UINT) {
    if (pi->pi_Kind == kProjektWave) {
        DeleteRange(pi, 21378, 19);
        return;
    }
    if (!IsVip(pi)) return;
    const int32_t mode = ViewInputSettings.vis_MouseMode;
    // Mouse modes 2 and 4 and a view use the second delete operation; other VIP cases use the
    // plain one.
    const bool ripple = mode == 2 || mode == 4 || DocObjectFamilyIsView(pi);
    ObjectOpOnAllTracks(pi, 0, ripple ? kOpDeleteSelected2 : kOpDeleteSelected);
    DocObjectFamilyChanged(pi, kStrRemoveObjects);
}

struct SelectionBounds {
    // The start values are the extremes, so the first object found replaces all of them through
    // min and max. They are no usable range on their own, so test any() before reading them.
    int32_t start = INT32_MAX, end = INT32_MIN, firstTrack = INT32_MAX, lastTrack = -1;
    bool any() const { return lastTrack >= 0; }
};
// Walks every track and takes the outer limits of the selected objects. Objects from 100 to 300 on
// track 0 and from 250 to 500 on track 2 give 100 to 500 over tracks 0 to 2, including the
// unselected track between them.
SelectionBounds BoundsOfSelection(ProjektInfo* pi) {
    SelectionBounds b;
    int32_t t = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn), ++t)
        for (ListNode* n = ListFirst(&DocObjectFamilyTrack(tn)->si_PlayList); n; n = ListNext(n)) {
            const PlayListEntry* o = DocObjectFamilyObj(n);
            if (!(o->ple_Flags & kPleSelected)) continue;
            b.start = std::min(b.start, o->ple_StartZeit), b.end = std::max(b.end, o->ple_EndZeit);
            b.firstTrack = std::min(b.firstTrack, t), b.lastTrack = std::max(b.lastTrack, t);
        }
    return b;
}

void RangeOverObjects(ProjektInfo* pi, UINT) {
    if (!IsVip(pi)) return;
    const SelectionBounds b = BoundsOfSelection(pi);
    if (!b.any()) return;
    // Starts from the current range so that fields not set below keep their values.
    MarkedRange r = pi->pi_RangeInfo;
    r.ri_Left = b.start, r.ri_Right = b.end, r.ri_StartChannel = b.firstTrack, r.ri_EndChannel = b.lastTrack;
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &r, 1);
    // Playback in progress is restarted after the range has changed, so the order of these two
    // steps matters.
    if (PlaybackRunning) RestartPlayback(pi, 0);
}
void RangeOverObjectsUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(IsVip(pi) && FindFirstSelectedObject(pi)); }

// Moves the selection by the distance from the first selected object's start to the play position,
// or to the range start when nothing plays. With the cursor at 5000 and the object at 3000, the
// nudge step is +2000.
void ToPlayCursor(ProjektInfo* pi, UINT) {
    if (!IsVip(pi) || DocObjectFamilyIsView(pi)) return;
    PlayListEntry* o = FindFirstSelectedObject(pi);
    if (!o) return;
    const int32_t target = PlaybackRunning ? GetPlaybackPosition(pi) : DocObjectFamilyRangeStart(pi);
    const int32_t distance = target - o->ple_StartZeit;
    if (distance == 0) return;
    // Goes through the nudge hook under the move dialog's id, so edit count, redraw and undo
    // follow the same path as any other nudge.
    RunNudge(pi, kCmdMoveDialog, 0, distance, false);
    // Reads the object's start after the nudge, so the pane is centred on the position it has now
    // and not on the intended one.
    CenterPaneOnPosition(pi, ActivePaneView(pi), o->ple_StartZeit, 1, 0);
}
void ToPlayCursorUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(g_NudgeHook && IsVip(pi) && !DocObjectFamilyIsView(pi)); }

// ---- glue and freeze ----

bool IsMidiSource(const PlayListEntry* o) { return o->ple_PI && (o->ple_PI->pi_Format & 0xF) == kSdkMidi; }
// Counted up to `enough`: the idle update only asks whether there are that many.
int32_t CountNonMidiSelected(ProjektInfo* pi, int32_t enough) {
    int32_t n = 0;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn))
        for (ListNode* o = ListFirst(&DocObjectFamilyTrack(tn)->si_PlayList); o; o = ListNext(o))
            if ((DocObjectFamilyObj(o)->ple_Flags & kPleSelected) && !IsMidiSource(DocObjectFamilyObj(o)) && ++n >= enough)
                return n;
    return n;
}

void Glue(ProjektInfo* pi, UINT) { GlueObjects(pi, nullptr, nullptr); }
void Freeze(ProjektInfo* pi, UINT) { FreezeObjects(pi, nullptr, nullptr); }
void Unfreeze(ProjektInfo* pi, UINT) { UnfreezeObjects(pi); }
void EditFreezeSource(ProjektInfo* pi, UINT) {
    // A negative current track is raised to 0, so the first track is used when none is current.
    if (IsVip(pi)) EditFreeze(pi, std::max(0, GetCurrentTrack(pi)), 1);
}
void GlueUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    // Gluing joins objects and so needs two that are not MIDI, while freezing is possible with
    // one. Both commands share this handler and differ in this number.
    const int32_t need = cmd->id == kCmdGlue ? 2 : 1;
    cmd->Enable(DocRuleHolds(pi, DocRule::kVipEdit) && CountNonMidiSelected(pi, need) >= need);
}
void FrozenUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(IsVip(pi) && CountFrozenSelection(pi, nullptr)); }

// ---- crossfade editor switches ----

void CrossfadeModeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(false);  // no action of its own
    cmd->SetCheck(IsVip(pi) && InCrossfadeEditor(pi));
}
// Tests the mode again although the item is disabled outside the editor, so a command that arrives
// anyway leaves the option word alone.
void CrossfadeOption(ProjektInfo* pi, UINT) {
    if (InCrossfadeEditor(pi)) g_CrossfadeOptions ^= 0x400;
}
void CrossfadeOptionUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(InCrossfadeEditor(pi));
    cmd->SetCheck((g_CrossfadeOptions & 0x400) != 0);
}

// ---- the object's source ----

void ShowWindowOnTop(ProjektInfo* target) {
    svc::windows::ShowProjektWindow(target, SW_SHOWNORMAL);
    ActivateProjekt(target, 0);
}

// Steps of "Destructive Editing" from the object on.
void EditSourceOf(ProjektInfo* pi, PlayListEntry* o, int32_t track) {
    ProjektInfo* source = o->ple_PI;
    // Without a source there is nothing to open, and a source that is this very project is already
    // in front of the user.
    if (!source || source == pi) return;
    if (RecordingRunning && (source->pi_State & kSourceRecording)) return;
    const int32_t a = DocObjectFamilyRangeStart(pi), b = DocObjectFamilyRangeEnd(pi);
    const MarkedRange& r = pi->pi_RangeInfo;
    // The range must lie wholly inside the object. For an object from 1000 to 5000, a range of
    // 2000 to 3000 qualifies, while 500 to 3000 falls back to the whole object.
    bool rangeMode = a >= o->ple_StartZeit && b <= o->ple_EndZeit;
    // A range with length must also include the object's track. An empty range is just a cursor
    // and a negative channel names no track, so in those cases the time test alone decides.
    if (rangeMode && a != b && r.ri_StartChannel >= 0 && r.ri_EndChannel >= 0)
        rangeMode = track >= std::min(r.ri_StartChannel, r.ri_EndChannel) &&
                    track <= std::max(r.ri_StartChannel, r.ri_EndChannel);
    ProjektInfo* view = svc::view::FindVIPOfWaveProjekt(source);
    // A compressed source gets a view made for it if it has none. The view is then looked up
    // again, since creating it may have failed.
    if (!view && svc::media::IsCompressedProject(source)) {
        svc::windows::CreateVIPForWaveProjekt(source);
        view = svc::view::FindVIPOfWaveProjekt(source);
    }
    auto select = [&](ProjektInfo* target) {
        if (rangeMode) SelectObjectSourceRange(target, a, b, o);
        else ShowObjectSource(source, o);
    };
    ProjektInfo* target = nullptr;
    if (view && view->pi_Window) {
        target = view;
        select(view);
    } else {
        // With no view window to use, the source is shown directly as a wave, so its view bit is
        // cleared before the selection and the window are set up.
        source->pi_State &= ~uint32_t(kPsVipView);
        target = source;
        select(source);
        if (!source->pi_Window) {
            CKor4App* app = TheApp();
            if (!app || !app->ShowProjectWindow(source)) return;
            // The selection is made again now that the window exists; the first call ran while the
            // source had none.
            select(source);
        }
    }
    ShowWindowOnTop(target);
}

// Playback stops first, then the object is looked up and its source opened. Without a suitable
// object, stopping playback is the sole effect.
void DestructiveEditing(ProjektInfo* pi, UINT) {
    StopPlay(1);
    int32_t track = 0;
    if (PlayListEntry* o = FindObjectForSourceEdit(pi, &track)) EditSourceOf(pi, o, track);
}

void EditCopy(ProjektInfo* pi, UINT) {
    StopPlay(1);
    int32_t track = 0;
    PlayListEntry* o = FindObjectForSourceEdit(pi, &track);
    if (!o) return;
    // Effect command 21 runs on the object. When it returns zero the source is not opened.
    if (!svc::effectsui::RunEffectCommand(pi, 21, 1, 0, o)) return;
    // The object is looked up afresh because the command has just run on it, and the earlier
    // pointer or track may no longer apply.
    if ((o = FindObjectForSourceEdit(pi, &track))) EditSourceOf(pi, o, track);
}
// The item needs the effect to be available, a VIP selection outside the crossfade editor, and a
// first selected object whose source is neither compressed nor has state bit 0x20 set.
void EditCopyUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const PlayListEntry* o = IsVip(pi) ? GetFirstSelectedObject(pi) : nullptr;
    const ProjektInfo* s = o ? o->ple_PI : nullptr;
    cmd->Enable(svc::effectsui::IsEffectAvailable(21) && !InCrossfadeEditor(pi) &&
                DocRuleHolds(pi, DocRule::kVipSelection) && s && !(s->pi_State & 0x20) &&
                !svc::media::IsCompressedProject(const_cast<ProjektInfo*>(s)));
}

// ---- the VIP a glued or frozen source came from ----

constexpr uint32_t kRootEditBlocked = 0xC00000;
constexpr int32_t kPiRootVip = 0x400000;

// The root entry covering the source span the object plays; false when none.
bool RootEntryOf(const PlayListEntry* o, std::string* path) {
    int32_t start = 0, end = 0;
    if (!o || !FindFreezeSource(o, path, &start, &end)) return false;
    // Source start and end may be in either order, hence min and max. For an entry from 0 to
    // 48000, an object playing 1000 to 48000 fits, but one playing 40000 to 50000 does not, since
    // it reaches past the entry.
    return std::min(o->ple_SourceStart, o->ple_SourceEnd) >= start && std::max(o->ple_SourceStart, o->ple_SourceEnd) <= end;
}

// Loads the VIP recorded for the object's source. If that fails, the user may look for the file
// elsewhere; every refusal, cancel or second failure ends the command without a change.
void EditRootVip(ProjektInfo* pi, UINT) {
    int32_t track = 0;
    PlayListEntry* o = FindObjectForSourceEdit(pi, &track);
    std::string path;
    if (!o || (o->ple_Flags & kRootEditBlocked) || !RootEntryOf(o, &path)) return;
    ProjektInfo* root = LoadVirtualProject(path.c_str(), 1, 0, 1, 128);
    if (!root) {
        // When the recorded path is this project's own file, there is no point in offering a
        // search.
        if (path == GetProjektFilePath(pi)) return;
        char text[kMaxPath + 128];
        std::snprintf(text, sizeof text, GetResString(394, "Can't open file:\n%s\nDo you want to search in another directory this file ?"),
                      path.c_str());
        if (AskTwoChoices(text, 301, 21368, nullptr, 0) != 1) return;
        char folder[kMaxPath], name[kMaxPath];
        // The dialog starts in the VIP directory from the settings with just the recorded file
        // name, because the recorded folder is the one that did not work.
        std::snprintf(folder, sizeof folder, "%s", Settings.VipDirectory);
        std::snprintf(name, sizeof name, "%s", std::filesystem::path(path).filename().string().c_str());
        if (!controls::RequestFileName(21272, folder, name, reinterpret_cast<const char*>(intptr_t(21264)), 0, nullptr))
            return;
        char chosen[kMaxPath];
        if (!JoinPath(folder, name, chosen) || !(root = LoadVirtualProject(chosen, 1, 0, 1, 128))) return;
    }
    // Marks the project as opened from a source. This happens on both ways of loading, directly or
    // through the dialog, and before its window is shown.
    root->pi_Flags |= kPiRootVip;
    svc::windows::ShowProjektWindow(root, SW_SHOWNORMAL);
}
void EditRootVipUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    const PlayListEntry* o = IsVip(pi) ? FindObjectForSourceEdit(pi, nullptr) : nullptr;
    std::string path;
    // Applies the same tests as EditRootVip, except that the file itself is not opened. An enabled
    // item can therefore still lead to the question about a missing file.
    cmd->Enable(o && !(o->ple_Flags & kRootEditBlocked) && RootEntryOf(o, &path));
}

// ---- quick normalise ----

void QuickNormalize(ProjektInfo* pi, UINT) {
    if (IsVip(pi)) {
        if (DocObjectFamilyIsView(pi)) {
            ProjektInfo* wave = nullptr;
            int32_t a = DocObjectFamilyRangeStart(pi), b = DocObjectFamilyRangeEnd(pi);
            // In a view the command goes on only if the marked range can be resolved to the
            // source.
            if (!ResolveVIPRangeToSource(pi, 0, &wave, &a, &b, nullptr, a, b)) return;
        }
        // The setting is a percentage and the call takes a factor, so 80 becomes 0.8.
        NormalizeObjects(pi, nullptr, 0, double(Settings.NormFaktorHotKey) * 0.01, (Settings.Flags4 & 0x10) ? 1 : 0);
        RedrawProjectWindow(pi, nullptr, 0);
        return;
    }
    // Quick mode takes the quick level; the dialog's level stays.
    if (pi->pi_Kind == kProjektWave) svc::effectsui::RunEffectCommand(pi, 1, 1, 0, nullptr);
}
void QuickNormalizeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    // With this setting off the item is left exactly as it is, neither enabled nor disabled here.
    if (!(Settings.Flags & 0x80)) return;
    bool on = false;
    if (IsVip(pi) && pi->pi_Length > 0) {
        bool withSource = false, midi = false;
        for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn; tn = ListNext(tn))
            for (ListNode* n = ListFirst(&DocObjectFamilyTrack(tn)->si_PlayList); n; n = ListNext(n)) {
                const PlayListEntry* o = DocObjectFamilyObj(n);
                // Objects without a source neither help nor prevent the command.
                if (!(o->ple_Flags & kPleSelected) || !o->ple_PI) continue;
                withSource = withSource || FirstTrack(o->ple_PI) != nullptr;
                midi = midi || IsMidiSource(o);
            }
        // A single selected MIDI object disables the command for the whole selection: two audio
        // objects and one MIDI object give false. A view is accepted whatever is selected,
        // provided its length is above zero.
        on = (withSource && !midi) || DocObjectFamilyIsView(pi);
    } else if (pi->pi_Kind == kProjektWave) {
        on = pi->pi_Length > 0 && !(pi->pi_State & 0x10);
    }
    cmd->Enable(on);
}

// Each row gives the first and last id, the action and the update handler. A null action marks a
// command that just shows state; a null update means this table has no enable rule for it.
const DocCommandEntry kDocObjectFamilyEntries[] = {
    {kCmdQuickNormalize, kCmdQuickNormalize, QuickNormalize, QuickNormalizeUpdate},
    {kCmdSwatchFirst, kCmdSwatchLast, DocObjectFamilySwatch, nullptr},
    {kCmdColourTarget, kCmdColourTarget, ToggleTarget, TargetUpdate},
    {kCmdDuplicateShifted, kCmdDuplicateShifted, DuplicateOrCopy, nullptr},
    {kCmdDeleteSelection, kCmdDeleteSelection, DeleteSelection, nullptr},
    {kCmdRangeOverObjects, kCmdRangeOverObjects, RangeOverObjects, RangeOverObjectsUpdate},
    {kCmdMoveDialog, kCmdMoveDialog, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdStepSettings, kCmdStepSettings, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdTakeManager, kCmdTakeManager, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdArrange, kCmdArrange, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdToOriginalTime, kCmdToOriginalTime, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdSetOriginalTime, kCmdSetOriginalTime, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdSaveObject, kCmdSaveObject, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdLoadObject, kCmdLoadObject, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdChangeRate, kCmdChangeRate, DocObjectFamilyHookRun, DocObjectFamilyHookUpdate},
    {kCmdRootVip, kCmdRootVip, EditRootVip, EditRootVipUpdate},
    {kCmdToPlayCursor, kCmdToPlayCursor, ToPlayCursor, ToPlayCursorUpdate},
    {kCmdGlue, kCmdGlue, Glue, GlueUpdate},
    {kCmdFreeze, kCmdFreeze, Freeze, GlueUpdate},
    {kCmdEditFreeze, kCmdEditFreeze, EditFreezeSource, FrozenUpdate},
    {kCmdUnfreeze, kCmdUnfreeze, Unfreeze, FrozenUpdate},
    {kCmdCrossfadeMode, kCmdCrossfadeMode, nullptr, CrossfadeModeUpdate},
    {kCmdCrossfadeOption, kCmdCrossfadeOption, CrossfadeOption, CrossfadeOptionUpdate},
    {kCmdDestructive, kCmdDestructive, DestructiveEditing, nullptr},
    {kCmdEditCopy, kCmdEditCopy, EditCopy, EditCopyUpdate},
    // Nudges: one entry per id pair range is not contiguous, so each base and variant.
#define KOR_NUDGE(a, b) {a, a, NudgeRun, NudgeUpdate}, {b, b, NudgeRun, NudgeUpdate}
    KOR_NUDGE(33390, 33408), KOR_NUDGE(33391, 33409), KOR_NUDGE(33411, 33413), KOR_NUDGE(33412, 33414),
    KOR_NUDGE(33912, 33916), KOR_NUDGE(33913, 33917), KOR_NUDGE(33392, 33400), KOR_NUDGE(33393, 33401),
    KOR_NUDGE(33384, 33402), KOR_NUDGE(33385, 33403), KOR_NUDGE(33387, 33404), KOR_NUDGE(33386, 33405),
    KOR_NUDGE(33388, 33406), KOR_NUDGE(33389, 33407), KOR_NUDGE(33415, 33417), KOR_NUDGE(33416, 33418),
    KOR_NUDGE(33427, 33431), KOR_NUDGE(33428, 33432), KOR_NUDGE(33429, 33433), KOR_NUDGE(33430, 33434),
    KOR_NUDGE(33914, 33918), KOR_NUDGE(33915, 33919), KOR_NUDGE(33420, 33424), KOR_NUDGE(33419, 33423),
    KOR_NUDGE(33422, 33426), KOR_NUDGE(33421, 33425), KOR_NUDGE(33921, 33922), KOR_NUDGE(33920, 33923),
#undef KOR_NUDGE
};

}  // namespace

// Points into a static table, so the result stays valid and must not be freed.
DocCommandTable ObjectFamilyCommands() { return {std::begin(kDocObjectFamilyEntries), std::end(kDocObjectFamilyEntries)}; }

int32_t GetColourTarget() { return g_ColourTarget; }

// Applies one colour to the selected objects on all tracks and records one undo step. The colour
// has red in the low byte, as in kSwatches.
void SetSelectedObjectsColour(ProjektInfo* pi, uint32_t colour) {
    if (!IsVip(pi)) return;
    ObjectOpOnAllTracks(pi, intptr_t(colour), g_ColourTarget ? kOpForegroundColour : kOpBackgroundColour);
    DocObjectFamilyChanged(pi, kStrObjectColour);
}

// Makes one copy on the same track, moved later by `shift`, and returns it unselected. The
// original loses its selection too, so the caller must save the flags beforehand if it may need to
// restore them. No edit count, redraw or undo happens here.
PlayListEntry* DuplicateObjectShifted(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, int32_t shift) {
    if (!track || !o) return nullptr;
    PlayListEntry* copy = g_DuplicateRecords.Take ? g_DuplicateRecords.Take(__FILE__, 8191)
                                                  : CreatePlayListEntry(__FILE__, 8191);
    // Fails before the original's flags are touched, so a null result leaves nothing to restore
    // for this object.
    if (!copy) return nullptr;
    CopyObjectData(pi, copy, o, 0x4);
    // The copy starts in the original's groups; DuplicateSelectedObjectsShifted calls
    // RenumberNewGroups once all copies exist.
    copy->ple_Group = o->ple_Group;
    copy->ple_Group2 = o->ple_Group2;
    // Cleared before the flags are copied on the next line, so the copy does not inherit the bits
    // that go with a selection.
    o->ple_Flags &= ~(uint32_t(kPleSelected) | kPleClearedWithSelection);
    // A copy of a locked object is not locked itself. The new-copy bit marks it for the code that
    // handles fresh duplicates.
    copy->ple_Flags = (o->ple_Flags & ~(uint32_t(kPleSelected) | kPleLocked)) | kPleNewCopy;
    copy->ple_StartZeit += shift;
    copy->ple_EndZeit += shift;
    // The copy refers to the same sample as the original, so it takes a lock of its own.
    LockSample(copy->ple_SI);
    // Insertion is by position, so the start time must already be shifted at this point.
    InsertObjectSorted(copy, track);
    return copy;
}

// Copies the selected objects of all tracks by one common shift, so their spacing is kept, and
// leaves the copies selected. Returns 1 when done, 0 when there was nothing to do or a copy
// failed.
int32_t DuplicateSelectedObjectsShifted(ProjektInfo* pi) {
    if (!IsVip(pi) || !GetFirstSelectedObject(pi)) return 0;
    // A fifth of the longest selected object: a length of 10000 shifts by 2000. This is integer
    // division, so a length below 5 gives no shift.
    const int32_t shift = GetLongestSelectedObjectLength(pi) / 5;
    struct Made {
        SampleInfo* track;
        PlayListEntry* original;
        PlayListEntry* copy;
        uint32_t flags;
    };
    std::vector<Made> made;
    bool failed = false;
    for (ListNode* tn = ListFirst(&pi->pi_Tracks); tn && !failed; tn = ListNext(tn)) {
        // The originals are collected before any copy is made, because each copy is inserted into
        // the same play list and would otherwise be met during the walk.
        std::vector<PlayListEntry*> selected;
        for (ListNode* n = ListFirst(&DocObjectFamilyTrack(tn)->si_PlayList); n; n = ListNext(n))
            if ((DocObjectFamilyObj(n)->ple_Flags & kPleSelected) && !(DocObjectFamilyObj(n)->ple_Flags & kPleNewCopy)) selected.push_back(DocObjectFamilyObj(n));
        for (PlayListEntry* o : selected) {
            // Saved before the call below clears the selection; the roll-back writes it back.
            const uint32_t flags = o->ple_Flags;
            PlayListEntry* copy = DuplicateObjectShifted(pi, DocObjectFamilyTrack(tn), o, shift);
            if (!copy) {
                failed = true;
                break;
            }
            made.push_back({DocObjectFamilyTrack(tn), o, copy, flags});
        }
    }
    if (failed) {
        // Part-way: the copies go again and the originals keep their selection.
        for (auto it = made.rbegin(); it != made.rend(); ++it) {
            DeleteObject(pi, it->track, it->copy);
            it->original->ple_Flags = it->flags;
        }
        RedrawProjectWindow(pi, nullptr, 0);
        return 0;
    }
    // Selection is given to the copies last, when all of them exist, so the loop above cannot take
    // one for an original.
    for (const Made& m : made) m.copy->ple_Flags |= kPleSelected;
    ++pi->pi_EditCount;
    // Groups are settled before the undo step is recorded, so that step holds the final numbers.
    RenumberNewGroups(pi);
    CreateUndoProjekt(pi, kStrDuplicateObjects, 0, 0);
    RedrawProjectWindow(pi, nullptr, 0);
    return 1;
}

// Converts a stretch of VIP time into positions in the object's source and marks it there. It also
// puts the full span the object plays at the head of the source's range history, so both ranges
// are at hand.
void SelectObjectSourceRange(ProjektInfo* source, int32_t vipStart, int32_t vipEnd, PlayListEntry* o) {
    if (!source || !o) return;
    const double stretch = ObjectStretchDivisor(o);
    int32_t a = o->ple_SourceStart, c = o->ple_SourceEnd;
    const int64_t loop = int64_t(o->ple_LoopEnd) - o->ple_LoopStart;
    // Folds positions beyond the loop end back into the loop. With a loop from 100 to 300,
    // position 750 is 650 past the start, which holds 3 full loops of 200, so it becomes 150. The
    // test for a positive length prevents a division by zero.
    if ((o->ple_Flags & kPleLoop) && loop > 0)
        for (int32_t* x : {&a, &c})
            if (*x > o->ple_LoopEnd) *x = int32_t(*x - ((int64_t(*x) - o->ple_LoopStart) / loop) * loop);
    MarkedRange span = source->pi_RangeInfo;
    span.ri_Left = SaturateToInt32(std::min(a, c) * stretch);
    span.ri_Right = SaturateToInt32(std::max(a, c) * stretch);
    MarkedRange* h = source->pi_RangeHistory;
    // Moves the history down one place and drops the oldest entry, unless the newest already has
    // these ends; repeating the command therefore does not fill the history with equal entries.
    // The copy runs backward because the areas overlap.
    if (h[0].ri_Left != span.ri_Left || h[0].ri_Right != span.ri_Right)
        std::copy_backward(h, h + kRangeHistory - 1, h + kRangeHistory);
    h[0] = span;
    // The difference between source time and VIP time, held in 64 bits so the sums below cannot
    // overflow. With source start 200 and object start 1000 it is -800, so VIP position 1500
    // becomes 700 before stretching.
    const int64_t offset = int64_t(o->ple_SourceStart) - o->ple_StartZeit;
    MarkedRange r = source->pi_RangeInfo;
    const double limit = double(std::max(0, source->pi_Length));
    // The start is held between 0 and the source length, even if the range begins before the
    // source does.
    r.ri_Left = SaturateToInt32(std::min(limit, std::max(0.0, double(vipStart + offset)) * stretch));
    r.ri_Right = SaturateToInt32(std::min(limit, double(vipEnd + offset) * stretch));
    // Keeps the range from running backward; if the end falls before the start, the result is an
    // empty range at the start.
    r.ri_Right = std::max(r.ri_Right, r.ri_Left);
    r.ri_StartChannel = 0;
    r.ri_EndChannel = TrackCount(source) - 1;
    ChangeMarkedRange(source, &source->pi_RangeInfo, &r, 0);
}

void SetNudgeHook(NudgeHook hook) { g_NudgeHook = hook; }

// Either output pointer may be null. For an id that is no nudge the outputs stay untouched and the
// result is false.
bool NudgeCommandOf(UINT id, UINT* base, int32_t* variant) {
    const Nudge* n = FindNudge(id);
    if (!n) return false;
    if (base) *base = n->base;
    if (variant) *variant = id == n->variant1 ? 1 : 0;
    return true;
}
