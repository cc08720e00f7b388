// The document's undo commands, its snap, grid and edit-mode switches and its time units.
#include "app/doc/DocCommands.h"

#include <algorithm>
#include <cmath>

#include "app/settings/ProgramSettings.h"
#include "app/doc/ProjectWindows.h"
#include "app/doc/UndoDialogs.h"
#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/ResourceStrings.h"
#include "core/UndoCopies.h"
#include "midi/Smpte.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "project/SpecialProjects.h"
#include "view/Redraw.h"
#include "view/Snap.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ViewSetup.h"

// Set to 1 by the lasso command. It is global, so a request made in one project disables the
// command in the others too, until the value is 0 again.
int32_t ObjectLassoRequested = 0;

namespace {

enum : UINT {
    kDocCommandsModesCmdUndo = 32968, kDocCommandsModesCmdRedo = 32969,
    kCmdSnapOff = 32944, kCmdSnapOn = 33047, kCmdSnapToggle = 33048, kCmdSnapShared = 32945,
    kCmdSnapObjects = 33978, kCmdSnapRange = 33979, kCmdSnapBars = 33980, kCmdSnapFrames = 33981,
    kCmdAutoXfOn = 33049, kCmdAutoXfOff = 33051, kCmdAutoXfToggle = 33050, kCmdFixVertical = 32881,
    kCmdLasso = 33041,
};

struct UnitCommand {
    UINT id;
    int32_t unit;      // passed to SetTimeFormat
    int32_t checkLow;  // checked while the project's unit is in [checkLow, checkHigh]
    int32_t checkHigh;
};
// The three commands with unit 3 share the check range 12 to 16 because SetTimeFormat never stores
// 3: it turns it into one of those time code units. With SyncSMPTEType 5, for example, the project
// ends up with unit 12 and all three commands show a check mark.
const UnitCommand kUnitCommands[] = {
    {32884, 1, 1, 1},    {32885, 2, 2, 2},     {32886, 3, 12, 16},   {32887, 3, 12, 16},
    {32888, 3, 12, 16},  {32889, 6, 6, 6},     {33152, 7, 7, 7},     {33505, 9, 9, 9},
    {33586, 10, 10, 10}, {33587, 11, 11, 11},  {33673, 17, 17, 17},
};

const UnitCommand* FindUnitCommand(UINT id) {
    for (const UnitCommand& c : kUnitCommands)
        if (c.id == id) return &c;
    return nullptr;
}

bool DocCommandsModesIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
bool DocCommandsModesIsView(const ProjektInfo* pi) { return DocCommandsModesIsVip(pi) && (pi->pi_State & kPsVipView); }
bool SnapOn(const ProjektInfo* pi) { return (pi->pi_Snap.ps_GridOptions & 1) != 0; }
void SetSnap(ProjektInfo* pi, bool on) {
    // Only bit 0 is the snap switch; the other grid options must survive the change.
    pi->pi_Snap.ps_GridOptions = on ? (pi->pi_Snap.ps_GridOptions | 1) : (pi->pi_Snap.ps_GridOptions & ~1u);
}

// ---- undo ----

bool UndoEnabled(ProjektInfo* pi) {
    // The index counts levels back from the newest, so undo needs an older level: index 0 of 2
    // passes, index 1 of 2 does not. Actions 2 and 4 allow undo whatever the index.
    if (pi->pi_Kind == kProjektWave)
        return pi->pi_WaveUndoCount > 0 && (pi->pi_WaveUndoAction == 2 || pi->pi_WaveUndoAction == 4 ||
                                            pi->pi_WaveUndoIndex + 1 < pi->pi_WaveUndoCount);
    return DocCommandsModesIsVip(pi) && IsVipUndoOn() && pi->pi_UndoIndex + 1 < pi->pi_UndoCount && !(pi->pi_State & kPsNoUndo);
}

bool RedoEnabled(ProjektInfo* pi) {
    if (pi->pi_Kind == kProjektWave)
        return pi->pi_WaveUndoCount > 0 && (pi->pi_WaveUndoAction == 1 || pi->pi_WaveUndoIndex != 0);
    return DocCommandsModesIsVip(pi) && IsVipUndoOn() && pi->pi_UndoIndex > 0;
}

// The step changed the project when its undo position moved.
void RunUndoStep(ProjektInfo* pi, bool redo) {
    // Waves and VIPs keep their undo position in different fields. Comparing all four before and
    // after lets one test serve both kinds.
    const int32_t before[4] = {pi->pi_UndoIndex, pi->pi_WaveUndoIndex, pi->pi_WaveUndoAction, pi->pi_WaveUndoCount};
    // Has to be read before the step runs, since FollowUndoneLength needs the old length and the
    // step may change it.
    const int32_t lengthBefore = pi->pi_Length;
    if (redo) RedoProjekt(pi);
    else UndoProjekt(pi, 0);
    const int32_t after[4] = {pi->pi_UndoIndex, pi->pi_WaveUndoIndex, pi->pi_WaveUndoAction, pi->pi_WaveUndoCount};
    if (std::equal(std::begin(before), std::end(before), std::begin(after))) {
        RedrawProjectWindow(pi, nullptr, 0);
        return;
    }
    FollowUndoneLength(pi, lengthBefore);
    InvalidateProjectWindow(pi, 1);
}

// The result says whether the id belongs here, not whether anything was done. A null project still
// gives true for an undo id, so DocModeCommand looks no further.
bool UndoCommand(ProjektInfo* pi, UINT id, bool update, ui::CmdUI* cmd) {
    if (id != kDocCommandsModesCmdUndo && id != kDocCommandsModesCmdRedo && id != kCmdDeleteUndoLevels && id != kCmdUndoHistoryDialog) return false;
    if (update) {
        bool on = false;
        if (pi) {
            if (id == kDocCommandsModesCmdUndo) on = UndoEnabled(pi);
            else if (id == kDocCommandsModesCmdRedo) on = RedoEnabled(pi);
            else on = DocCommandsModesIsVip(pi);
        }
        if (cmd) cmd->Enable(on);
        return true;
    }
    if (!pi) return true;
    if (id == kDocCommandsModesCmdUndo || id == kDocCommandsModesCmdRedo) {
        RunUndoStep(pi, id == kDocCommandsModesCmdRedo);
    } else if (DocCommandsModesIsVip(pi)) {
        if (id == kCmdUndoHistoryDialog) {
            RunUndoHistoryDialog(pi);
        } else {
            // The only id that can arrive here is kCmdDeleteUndoLevels, because the test at the
            // top turned away the rest.
            ClearUndoList(pi, 1, 0);
            RedrawProjectWindow(pi, nullptr, 0);
        }
    }
    return true;
}

// ---- snapping and edit modes ----

void SnapToRange(ProjektInfo* pi) {
    // Makes the marked range the grid step. The ends may be in either order, hence the min and max
    // below.
    const MarkedRange& r = pi->pi_RangeInfo;
    if (r.ri_Left == r.ri_Right) {
        ShowNoRangeMarked();
    } else {
        const int32_t a = std::min(r.ri_Left, r.ri_Right), b = std::max(r.ri_Left, r.ri_Right);
        // Both ends are converted before subtracting, so a very long range cannot overflow 32
        // bits.
        double spacing = double(b) - double(a);
        if (spacing == 0) spacing = 1.0;
        pi->pi_Snap.ps_GridSpacing = spacing;
        // The remainder places grid lines on both range ends. For 1000 to 1400 the spacing is 400
        // and the origin 200, so 200 plus two steps is 1000 and plus three steps is 1400.
        pi->pi_Snap.ps_GridOrigin = int32_t(std::fmod(double(a), spacing));
    }
    // Runs for an empty range as well: after the message, the mode still changes while the earlier
    // spacing and origin stay.
    SetSnap(pi, true);
    pi->pi_Snap.ps_SnapMode = kSnapRange;
}

// DocModeCommand asks this before calling ModeUpdate or ModeCommand, so an id added to either
// switch must be added here too or it never gets there.
bool IsModeCommand(UINT id) {
    switch (id) {
        case kCmdSnapOff: case kCmdSnapOn: case kCmdSnapToggle: case kCmdSnapShared: case kCmdSnapObjects:
        case kCmdSnapRange: case kCmdSnapBars: case kCmdSnapFrames: case kCmdAutoXfOn: case kCmdAutoXfOff:
        case kCmdAutoXfToggle: case kCmdFixVertical: case kCmdLasso:
            return true;
        default: return false;
    }
}

// Both pi and cmd must be valid; DocModeCommand disables the item itself when there is no project.
void ModeUpdate(ProjektInfo* pi, UINT id, ui::CmdUI* cmd) {
    const int32_t mode = pi->pi_Snap.ps_SnapMode;
    switch (id) {
        case kCmdSnapOff: cmd->SetCheck(!SnapOn(pi)); break;
        case kCmdSnapOn: case kCmdSnapToggle: case kCmdSnapShared: cmd->SetCheck(SnapOn(pi)); break;
        case kCmdSnapObjects: cmd->SetCheck(mode == kSnapObjects); break;
        case kCmdSnapRange: cmd->SetCheck(mode == kSnapRange); break;
        // The command below stores kSnapBars, but a project in kSnapBars2 shows the same check
        // mark.
        case kCmdSnapBars: cmd->SetCheck(mode == kSnapBars || mode == kSnapBars2); break;
        case kCmdSnapFrames: cmd->SetCheck(mode == kSnapFrames); break;
        case kCmdAutoXfOn: case kCmdAutoXfToggle:
            cmd->Enable(DocCommandsModesIsVip(pi));
            cmd->SetCheck(pi->pi_AutoFades != 0);
            break;
        case kCmdAutoXfOff:
            cmd->Enable(DocCommandsModesIsVip(pi));
            cmd->SetCheck(pi->pi_AutoFades == 0);
            break;
        case kCmdFixVertical: cmd->SetCheck(pi->pi_FixVertical != 0); break;
        case kCmdLasso: cmd->Enable(DocCommandsModesIsVip(pi) && !DocCommandsModesIsView(pi) && !ObjectLassoRequested); break;
        default: break;
    }
}

void ModeCommand(ProjektInfo* pi, UINT id) {
    switch (id) {
        // Clears the switch alone. Mode, spacing and origin stay, so switching snap on again
        // resumes the previous grid.
        case kCmdSnapOff: SetSnap(pi, false); break;
        case kCmdSnapOn: SetSnap(pi, true); break;
        case kCmdSnapToggle:
            SetSnap(pi, !SnapOn(pi));
            InvalidateProjectWindow(pi, 1);
            break;
        case kCmdSnapObjects: SetSnap(pi, true), pi->pi_Snap.ps_SnapMode = kSnapObjects; break;
        case kCmdSnapRange: SnapToRange(pi); break;
        case kCmdSnapBars:
            SetSnap(pi, true);
            pi->pi_Snap.ps_SnapMode = kSnapBars;
            // One beat in samples: a rate of 44100 at tempo 120 gives 22050. Without a positive
            // tempo the old spacing stays, which avoids dividing by zero.
            if (pi->pi_Tempo > 0) pi->pi_Snap.ps_GridSpacing = double(pi->pi_Rate) * 60.0 / pi->pi_Tempo;
            break;
        case kCmdSnapFrames: SetSnap(pi, true), pi->pi_Snap.ps_SnapMode = kSnapFrames; break;
        case kCmdAutoXfOn: pi->pi_AutoFades = 1; break;
        case kCmdAutoXfOff: pi->pi_AutoFades = 0; break;
        case kCmdAutoXfToggle: pi->pi_AutoFades = pi->pi_AutoFades ? 0 : 1; break;
        case kCmdFixVertical: pi->pi_FixVertical = pi->pi_FixVertical ? 0 : 1; break;
        case kCmdLasso:
            if (DocCommandsModesIsVip(pi)) ObjectLassoRequested = 1;
            break;
        default: break;
    }
}

// ---- time units ----

void StoreTimeCodeUnit(ProjektInfo* pi) {
    struct Choice {
        int32_t unit, frames;
    };
    // Types without a case below keep this default, which equals type 4.
    Choice c{13, 25};
    switch (Settings.SyncSMPTEType) {
        case 2: c = {16, 30}; break;
        case 3: c = {14, 30}; break;
        case 4: c = {13, 25}; break;
        case 5: c = {12, 24}; break;
        case 6: c = {15, 30}; break;
        default: break;
    }
    // The unit belongs to the project, but the frame rate goes into two globals, so it changes for
    // every open project.
    pi->pi_TimeUnit = c.unit;
    SmpteFrameRate = c.frames;
    ViewSettings.vs_FrameRate = c.frames;
}

}  // namespace

// A redraw of 0 changes the units without touching windows or range displays.
void SetTimeFormat(ProjektInfo* pi, int32_t unit, int32_t redraw) {
    if (!pi) return;
    // Must be saved before the unit changes, as the loop below finds the waves to update by it.
    const int32_t old = pi->pi_TimeUnit;
    // Units 3 to 5 are requests for time code and are replaced by the unit that the sync setting
    // selects; other values are stored as given.
    if (unit >= 3 && unit <= 5) {
        StoreTimeCodeUnit(pi);
    } else {
        pi->pi_TimeUnit = unit;
        if (unit == 9) SmpteFrameRate = ViewSettings.vs_FrameRate = 1000;
    }
    if (DocCommandsModesIsVip(pi) && Global) {
        for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
            ProjektInfo* wave = FromNode<ProjektInfo>(n);
            // Waves follow the VIP only if they showed the same unit as it did before. One that
            // was set to something else keeps its own unit.
            if (wave->pi_Kind != kProjektWave || wave->pi_TimeUnit != old || !VipUsesProject(pi, wave)) continue;
            const bool changed = wave->pi_TimeUnit != pi->pi_TimeUnit;
            wave->pi_TimeUnit = pi->pi_TimeUnit;
            if (changed && redraw) RedrawProjectWindow(wave, nullptr, 0);
        }
    }
    if (redraw) {
        RedrawProjectWindow(pi, nullptr, 0);
        UpdateRangeDisplays(pi, 1, 0);
    }
}

// Stricter than the loop in SetTimeFormat: each wave the VIP uses takes over its unit, whatever it
// showed before.
void SyncTimeUnitToSources(ProjektInfo* vip) {
    if (!DocCommandsModesIsVip(vip) || !Global) return;
    for (ListNode* n = ListFirst(&Global->sb_ProjektList); n; n = ListNext(n)) {
        ProjektInfo* wave = FromNode<ProjektInfo>(n);
        if (wave->pi_Kind != kProjektWave || wave->pi_TimeUnit == vip->pi_TimeUnit || !VipUsesProject(vip, wave)) continue;
        wave->pi_TimeUnit = vip->pi_TimeUnit;
        RedrawProjectWindow(wave, nullptr, 0);
    }
}

double SnapLengthToBeatGrid(ProjektInfo* pi, PlayListEntry* object, double length) {
    const double rate = pi ? pi->pi_Rate : 44100;
    double tempo = pi ? pi->pi_Tempo : 0;
    // An object tempo above 1 wins over the project's. Without a project the rate is 44100 and the
    // tempo 0, so only such an object can supply a grid.
    if (object && object->ple_Tempo > 1.0f) tempo = object->ple_Tempo;
    // Written as negated comparisons so that a NaN also fails and returns the length unchanged.
    if (!(tempo > 1.0) || !(rate > 1)) return length;
    const double beat = rate * 60.0 / tempo;
    const int32_t num = pi && pi->pi_TimeSigNum > 0 ? pi->pi_TimeSigNum : 4;
    // Rounds to the nearest grid step. At 44100, tempo 120 and numerator 4, a beat is 22050 and a
    // step 5512.5. A length of 11025.4 is nearest to two steps, or 11025.
    const double n = std::floor(length * num / beat + 0.5);
    const double snapped = n * beat / num;
    // Removes rounding errors rather than quantizing: 11025.4 becomes 11025, but 11030 is 5 away
    // from the same step and is returned as it came.
    return std::fabs(snapped - length) < 1.0 ? snapped : length;
}

bool DocModeCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    if (code != ui::kCommandUpdate && code != 0 && code != 1) return false;
    const bool update = code == ui::kCommandUpdate;
    // extra is a CmdUI only for the update code, so it is not cast for a command.
    auto* cmd = update ? static_cast<ui::CmdUI*>(extra) : nullptr;
    ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
    // Tried first and without a null check, because UndoCommand copes with a missing project
    // itself.
    if (UndoCommand(pi, id, update, cmd)) return true;
    // 32945 only shares the snap switch's check mark; its command is another's.
    if (IsModeCommand(id) && (update || id != kCmdSnapShared)) {
        if (update && cmd && pi) ModeUpdate(pi, id, cmd);
        else if (update && cmd) cmd->Enable(false);
        else if (pi) ModeCommand(pi, id);
        // Known ids are claimed even when there is no project to act on, so the caller does not
        // pass them on.
        return true;
    }
    if (const UnitCommand* u = FindUnitCommand(id)) {
        if (update && cmd) {
            cmd->Enable(pi != nullptr);
            cmd->SetCheck(pi && pi->pi_TimeUnit >= u->checkLow && pi->pi_TimeUnit <= u->checkHigh);
        } else if (!update && pi) {
            SetTimeFormat(pi, u->unit, 1);
        }
        return true;
    }
    return false;
}
