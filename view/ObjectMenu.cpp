/*
 * Answers the object commands of a virtual project window from one table, kCommands. The table
 * supplies the menu items and accelerators, and the command and update handlers ask it through
 * Find whether an id is theirs. Run then hands the command to the editing functions, after the
 * choices made here for splitting, neighbour selection, colours and the crossfade target. The
 * update handler derives the enabled and checked states from the project's state, range and
 * selection. A new command needs a table row, a case in Run and, unless a selection is its right
 * condition, a case in the update switch.
 */
#include "view/ObjectMenu.h"

#include <algorithm>

#include "core/FileNames.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/ObjectNudge.h"
#include "edit/Crossfade.h"
#include "edit/Navigation.h"
#include "edit/ObjectCommands.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "platform/ui/CommonControls.h"
#include "project/ObjectValues.h"
#include "controls/services/EditUiService.h"
#include "core/services/ViewService.h"
#include "view/HeaderLabels.h"
#include "view/Redraw.h"
#include "view/ZoomScroll.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"

namespace {

// An id listed here does nothing until it also has a row in kCommands: Find rejects it before Run
// is reached.
enum : UINT {
    kCmdGroupObjects = 32812, kCmdUngroupObjects = 32813, kCmdLockObjects = 32815, kCmdUnlockObjects = 32817,
    kCmdSetHotspot = 32818, kCmdDeleteObjects = 32819, kCmdExtractObjects = 32864, kCmdBackgroundColour = 32910,
    kCmdForegroundColour = 32933, kCmdDuplicateObjects = 32939, kCmdSelectObjects = 32940,
    kCmdSwitchSelection = 32941, kCmdSplitObjects = 32942, kCmdTrimObjects = 33235, kCmdMuteObjects = 33676,
    kCmdDeselectObjects = 33926, kCmdHealObjects = 33941, kCmdSelectAllObjects = 33951, kCmdSplitObjectsPlain = 33973,
    kCmdMarkersToVip = 39741, kCmdMarkersToSources = 39742, kCmdSelectNextObject = 33954,
    kCmdSelectPreviousObject = 33955,
    kCmdCrossfadeEditor = 32921, kCmdResetCrossfadeShape = 33972, kCmdAsymmetricCrossfade = 33597,
    kCmdCrossfadeActive = 33642,
};

// A bit of pi_State. While it is set, splitting and muting are greyed out in the update handler.
constexpr uint32_t kCrossfadeEditorMode = 0x20000;

// A row takes one of three forms: id 0 is a separator, an id with text is a menu item, and an id
// with null text is a command that is accepted but left out of this menu. A key is independent of
// the text.
struct ObjectMenuRow {
    UINT id;
    const char* text;  // null: no menu item
    uint8_t flags;     // key modifiers with FVIRTKEY
    UINT key;          // 0: no key
};

// The order of the rows is the order of the menu. The part of a text after the tab is only what
// the menu shows; the working key comes from flags and key, so a changed shortcut must be changed
// in both places.
const ObjectMenuRow kCommands[] = {
    {kCmdSelectObjects, "S&elect Objects", 0, 0},
    {kCmdSelectAllObjects, "S&elect all Objects", 0, 0},
    {kCmdDeselectObjects, "&Deselect Objects", 0, 0},
    {kCmdSwitchSelection, "S&witch Selection", 0, 0},
    {kCmdSelectNextObject, "S&elect next Object", 0, 0},
    {kCmdSelectPreviousObject, "S&elect previous Object", 0, 0},
    {0, nullptr, 0, 0},
    {kCmdSplitObjects, "&Split Objects\tt", ui::FVIRTKEY, 'T'},
    {kCmdSplitObjectsPlain, nullptr, 0, 0},
    {kCmdHealObjects, "Heal/Unsplit Objects", 0, 0},
    {kCmdTrimObjects, "Trim Objects", 0, 0},
    {kCmdDuplicateObjects, "&Duplicate Objects", 0, 0},
    {kCmdDeleteObjects, "D&elete Objects\tCtrl+Del", ui::FVIRTKEY | ui::FCONTROL, VK_DELETE},
    {kCmdExtractObjects, "Ex&tract Objects", 0, 0},
    {0, nullptr, 0, 0},
    {kCmdGroupObjects, "&Group Objects", 0, 0},
    {kCmdUngroupObjects, "&Ungroup Objects", 0, 0},
    {kCmdLockObjects, "&Lock Objects", 0, 0},
    {kCmdUnlockObjects, "&Unlock Objects", 0, 0},
    {kCmdMuteObjects, "Mute Objects", 0, 0},
    {kCmdSetHotspot, "Set &Hotspot", 0, 0},
    {0, nullptr, 0, 0},
    {kCmdBackgroundColour, "Object B&ackground Color...", 0, 0},
    {kCmdForegroundColour, "Object Fo&reground Color...", 0, 0},
    {0, nullptr, 0, 0},
    {kCmdMarkersToVip, "Copy Wave Project Marker to VIP", 0, 0},
    {kCmdMarkersToSources, "Copy VIP Marker to Wave Project", 0, 0},
    // The popups' crossfade commands (ViewCommands puts them into the popups).
    {kCmdCrossfadeEditor, nullptr, 0, 0},
    {kCmdResetCrossfadeShape, nullptr, 0, 0},
    {kCmdAsymmetricCrossfade, nullptr, 0, 0},
    {kCmdCrossfadeActive, nullptr, 0, 0},
};

// Id 0 is turned away first because the separator rows carry it and would otherwise match as a
// command.
const ObjectMenuRow* Find(UINT id) {
    if (id == 0) return nullptr;
    for (const ObjectMenuRow& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// Needs a virtual project whose kPsVipView bit is clear; a null project gives false, so callers
// may read pi after a true result.
bool IsVipEdit(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView); }


// At the marked range, or while playing at the play position.
void SplitCommand(ProjektInfo* pi, bool plainFades) {
    // The range may have been drawn backwards, so the two ends are put in order: left 900 and
    // right 400 give a = 400 and b = 900.
    int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // A running playback without an open play unit for this project leaves the marked range in
    // force. With one, both ends become its play position and the split falls on a single point.
    if (PlaybackRunning)
        if (PlayUnit* unit = GetFirstOpenPlayUnit(pi)) a = b = unit->pu_PlayPos;
    SplitObjectsAtRange(pi, a, b, 1, plainFades ? 1 : 0);
}

// On the current track: the first object starting after the range end (next), or the last
// one ending before it (previous); failing that, the first starting at it or the last ending
// at it. It alone becomes selected, with its group, and the active pane centres on it.
void SelectNeighbourObject(ProjektInfo* pi, bool next) {
    SampleInfo* si = TrackOfIndex(pi, GetCurrentTrack(pi));
    if (!si) return;
    // The later end of the range counts in both directions, whichever way the range was drawn.
    const int32_t at = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    PlayListEntry* strict = nullptr;
    PlayListEntry* loose = nullptr;
    // Going forward the first match is kept, going back the last one, so the result follows the
    // order of the play list. With the range end at 1000 and objects starting at 1000 and 2000,
    // next takes 2000; the object at 1000 is taken only if nothing starts later.
    for (ListNode* n = ListFirst(&si->si_PlayList); n; n = ListNext(n)) {
        PlayListEntry* o = FromNode<PlayListEntry>(n);
        if (next) {
            if (!strict && o->ple_StartZeit > at) strict = o;
            if (!loose && o->ple_StartZeit >= at) loose = o;
        } else {
            if (o->ple_EndZeit < at) strict = o;
            if (o->ple_EndZeit <= at) loose = o;
        }
    }
    PlayListEntry* found = strict ? strict : loose;
    if (!found) return;
    // The whole time range is deselected before the new object is marked, and only after one was
    // found, so a search without result leaves the selection alone.
    DeselectObjectsInRange(pi, INT32_MIN, INT32_MAX);
    found->ple_Flags |= kPleSelected;
    // Group 0 means the object belongs to no group.
    if (found->ple_Group) ObjectOpOnAllTracks(pi, found->ple_Group, kOpSelectGroup);
    svc::view::UpdateObjectSelectionDisplay(pi);
    PaneView* pv = ActivePaneView(pi);
    // When there is no active pane, or centring reports 0, the window is invalidated here instead.
    if (!pv || !CenterPaneOnPosition(pi, pv, found->ple_StartZeit, 1, 0)) InvalidateProjectWindow(pi, 0);
}

void ObjectMenuColourCommand(ProjektInfo* pi, bool background) {
    // White is the colour the dialog starts with; cancelling it leaves the objects as they are.
    COLORREF colour = 0xFFFFFF;
    if (!ui::ChooseColorDialog(nullptr, &colour)) return;
    if (background)
        SetObjectBackgroundColor(pi, colour);
    else
        SetObjectForegroundColor(pi, colour);
}

// The object the popup was opened on, else the first selected object.
PlayListEntry* ClickedObject(ProjektInfo* pi) {
    // The popup's object wins even when others are selected. Otherwise the search goes track by
    // track and returns null when nothing is selected.
    if (PlayListEntry* o = PopupObject(pi)) return o;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (FromNode<PlayListEntry>(n)->ple_Flags & kPleSelected) return FromNode<PlayListEntry>(n);
    return nullptr;
}

void Run(ProjektInfo* pi, UINT id) {
    switch (id) {
        case kCmdSelectObjects: SelectObjectsInRange(pi, 0); break;
        case kCmdSelectAllObjects: SelectObjectsInRange(pi, 1); break;
        // The limits span every position an object can have. The display is brought up to date by
        // a separate call here, as in SelectNeighbourObject.
        case kCmdDeselectObjects: DeselectObjectsInRange(pi, INT32_MIN, INT32_MAX); svc::view::UpdateObjectSelectionDisplay(pi); break;
        case kCmdSwitchSelection: SwitchObjectSelection(pi); break;
        case kCmdSelectNextObject: SelectNeighbourObject(pi, true); break;
        case kCmdSelectPreviousObject: SelectNeighbourObject(pi, false); break;
        case kCmdSplitObjects: SplitCommand(pi, false); break;
        case kCmdSplitObjectsPlain: SplitCommand(pi, true); break;
        case kCmdHealObjects: HealObjects(pi, 0); break;
        case kCmdTrimObjects: TrimObjectsToRange(pi); break;
        case kCmdDuplicateObjects: DuplicateSelectedObjects(pi); break;
        // In a ripple mode another delete operation is chosen; the key, the menu item and the id
        // stay the same.
        case kCmdDeleteObjects: ObjectOpInRange(pi, ObjectModeRipples(pi) ? kOpDeleteSelected2 : kOpDeleteSelected); break;
        // Extracting is deletion turned round: the objects that are not selected go.
        case kCmdExtractObjects: ObjectOpInRange(pi, kOpDeleteUnselected); break;
        case kCmdGroupObjects: GroupSelectedObjects(pi); break;
        case kCmdUngroupObjects: UngroupObjects(pi); break;
        case kCmdLockObjects: LockSelectedObjects(pi); break;
        case kCmdUnlockObjects: UnlockSelectedObjects(pi); break;
        case kCmdMuteObjects:
            ToggleMuteSelectedObjects(pi);
            UpdateProjectTitle(pi);
            break;
        case kCmdSetHotspot: SetObjectHotspots(pi); break;
        case kCmdBackgroundColour: ObjectMenuColourCommand(pi, true); break;
        case kCmdForegroundColour: ObjectMenuColourCommand(pi, false); break;
        // The last argument gives the direction: 0 copies from the sources to the virtual project,
        // 1 the other way.
        case kCmdMarkersToVip: CopyMarkersBetweenVipAndSources(pi, 0); break;
        case kCmdMarkersToSources: CopyMarkersBetweenVipAndSources(pi, 1); break;
        case kCmdCrossfadeEditor: svc::editui::RunCrossfadeEditor(pi); break;
        case kCmdResetCrossfadeShape: ResetCrossfadeShape(pi, ClickedObject(pi)); break;
        case kCmdAsymmetricCrossfade: ToggleAsymmetricCrossfade(pi, ClickedObject(pi)); break;
        case kCmdCrossfadeActive: ToggleCrossfadeActive(pi, ClickedObject(pi)); break;
        default: break;
    }
}

}  // namespace

// A known id returns 1 even for a null project or one of another kind; the command then counts as
// handled though nothing ran. 0 means that the id is not in the table.
int32_t ObjectMenuCommand(ProjektInfo* pi, UINT id) {
    if (!Find(id)) return 0;
    if (pi && pi->pi_Kind == kProjektVip) Run(pi, id);
    return 1;
}

// Returns 0 without touching cmd when the id is not in the table. Otherwise enabling follows the
// same project, selection and popup object that Run would work on.
int32_t ObjectMenuCommandUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (!cmd || !Find(cmd->id)) return 0;
    const bool edit = IsVipEdit(pi);
    // The first selected object ends the walk: the idle update asks this for every item.
    const bool selection = edit && FindFirstSelectedObject(pi) != nullptr;
    const bool crossfades = pi && (pi->pi_State & kCrossfadeEditorMode);
    switch (cmd->id) {
        // Only the kind of the project counts here, neither the selection nor the view state.
        case kCmdExtractObjects: cmd->Enable(pi && pi->pi_Kind == kProjektVip); break;
        case kCmdSelectObjects: case kCmdSelectAllObjects: case kCmdSwitchSelection: case kCmdSelectNextObject:
        case kCmdSelectPreviousObject:
            cmd->Enable(edit);
            break;
        case kCmdDeselectObjects: cmd->Enable(selection); break;
        case kCmdSplitObjects: case kCmdSplitObjectsPlain:
            // edit is tested first because it also proves that pi is not null before the range is
            // read. An empty range is enough as long as something is selected.
            cmd->Enable(edit && !crossfades && (pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right || selection));
            break;
        // The second argument is 1 here and 0 when the command runs; the result decides whether
        // the item is enabled.
        case kCmdHealObjects: cmd->Enable(edit && HealObjects(pi, 1)); break;
        case kCmdMuteObjects:
            cmd->Enable(selection && !crossfades);
            // The mute state is asked only with a selection present, and any answer other than 1
            // leaves the item unchecked.
            cmd->SetCheck(selection && MuteSelectedObjects(pi, 2) == 1);
            break;
        case kCmdTrimObjects: cmd->Enable(selection); break;
        case kCmdCrossfadeEditor: cmd->Enable(edit && !RecordingRunning); break;
        case kCmdResetCrossfadeShape: case kCmdAsymmetricCrossfade: case kCmdCrossfadeActive: {
            // The same lookup as in Run, so the check marks describe the object that the command
            // would change.
            PlayListEntry* o = edit ? ClickedObject(pi) : nullptr;
            cmd->Enable(o != nullptr);
            if (o && cmd->id == kCmdAsymmetricCrossfade) cmd->SetCheck((o->ple_Flags & kXfAsymmetric) != 0);
            if (o && cmd->id == kCmdCrossfadeActive) cmd->SetCheck((o->ple_Flags & kXfActive) != 0);
            break;
        }
        // The remaining commands, such as delete, duplicate, group, lock and the colours, need a
        // selected object.
        default: cmd->Enable(selection); break;
    }
    return 1;
}

std::vector<ui::MenuItem> ObjectMenuItems() {
    std::vector<ui::MenuItem> items;
    for (const ObjectMenuRow& c : kCommands) {
        // The id is tested along with the text because separators have no text either and must
        // stay in the menu.
        if (c.id && !c.text) continue;
        ui::MenuItem m;
        if (!c.id) {
            m.flags = ui::MF_SEPARATOR;
        } else {
            m.text = c.text;
            m.id = c.id;
        }
        items.push_back(m);
    }
    return items;
}

// Rows without a key are passed over; whether a row has a menu text plays no part.
std::vector<ui::Accel> ObjectMenuAccelerators() {
    std::vector<ui::Accel> table;
    for (const ObjectMenuRow& c : kCommands)
        if (c.key) table.push_back(ui::Accel{c.flags, c.key, c.id});
    return table;
}
