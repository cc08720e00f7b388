/*
 * Commands reach their handlers through tables of inclusive id ranges: kViewEntries is searched
 * first, then the list from ClipCommandEntries. DocEditCommand finds the entry and either lets its
 * update function set the menu item or calls its run function with the id, since one handler often
 * serves several neighbouring ids. Running does not ask the update function first, so a handler
 * that needs a precondition checks it itself. DocEditCommandIds expands the same two tables, which
 * keeps the ids handed to LeaveCommandsToDocument in step with the ones answered here.
 */
#include "app/doc/DocEditCommands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/doc/DocCommands.h"
#include "app/doc/DocEditInternal.h"
#include "app/doc/ProjectWindows.h"
#include "controls/services/EditUiService.h"
#include "core/Lists.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "edit/Navigation.h"
#include "engine/playback/PlayFollow.h"
#include "engine/devices/PlayUnit.h"
#include "engine/playback/PlayUnits.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Input.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Messages.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/RangeLists.h"
#include "view/Snap.h"
#include "view/ViewCommands.h"
#include "view/ViewInput.h"
#include "view/ZoomScroll.h"

namespace docedit {

// GetKeyState sets the high bit while a key is down, which makes its signed result negative; the
// low bit is only the toggle state.
bool ShiftHeld() { return ui::GetKeyState(VK_SHIFT) < 0; }

void RouteToView(ProjektInfo* pi, UINT id, int) { TrackViewCommand(pi, id); }

void ViewUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { TrackViewCommandUpdate(pi, cmd); }

void AlwaysEnabled(ProjektInfo*, ui::CmdUI*) {}

}  // namespace docedit

namespace {

using namespace docedit;

// The one stand-in for the key state of the application's key translation: an accelerator's
// key is down while its command runs; repetition is not known here.
int32_t DocEditCommandsKeyHeld(int code) { return code == 1 ? 1 : 0; }
bool KeyRepeating() { return false; }

// The project has no fix-vertically switch yet: ranges are never fixed.
bool FixedVertically(const ProjektInfo*) { return false; }

void ZoomAll(ProjektInfo* pi, UINT, int) { ZoomToAll(pi, 1, 1); }
void ScrollStep(ProjektInfo* pi, UINT id, int code) {
    if (id == 32784) ScrollPaneStepLeft(pi, 1, DocEditCommandsKeyHeld(code));
    else ScrollPaneStepRight(pi, 1, DocEditCommandsKeyHeld(code));
}
void Zoom(ProjektInfo* pi, UINT id, int) { ZoomScrollCommand(pi, id); }

void RangeToSectionRun(ProjektInfo* pi, UINT id, int) {
    if (pi->pi_Kind == kProjektVip || !FixedVertically(pi)) ZoomScrollCommand(pi, id);
}
void RangeToSectionUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (pi->pi_Kind == kProjektWave && FixedVertically(pi)) cmd->Enable(false);
}

// While playing, the live position is centred and the range stays as it is. When stopped, the
// first open play unit supplies its stored position and the marked range collapses to it. With
// neither, position 0 is centred.
void SectionToPlayCursor(ProjektInfo* pi, UINT, int) {
    int32_t pos = 0;
    if (PlaybackRunning) {
        pos = GetPlaybackPosition(pi);
    } else if (PlayUnit* unit = GetFirstOpenPlayUnit(pi)) {
        pos = unit->pu_PlayPos;
        SetMarkedRange(pi, pos, pos);
    }
    CenterPaneOnPosition(pi, nullptr, pos, 1, 0);
}

void SectionToRangeBorder(ProjektInfo* pi, UINT id, int) {
    const MarkedRange& r = pi->pi_RangeInfo;
    // The two borders may be stored in either order, so they are compared instead of trusted: with
    // ri_Left 500 and ri_Right 200, id 33872 centres 200 and 33873 centres 500.
    const int32_t pos = id == 33872 ? std::min(r.ri_Left, r.ri_Right) : std::max(r.ri_Left, r.ri_Right);
    CenterPaneOnPosition(pi, ActivePaneView(pi), pos, 1, 0);
}

void PageMove(ProjektInfo* pi, UINT id, int code) {
    if (IsScrubbing()) return;
    if (pi->pi_ActiveDisplay < 0) SetActivePane(pi, 0);
    PaneView* pv = ActivePaneView(pi);
    // The zoom is a divisor below, so a pane with zoom 0 must not get past here.
    if (!pv || pv->pv_Zoom == 0) return;
    const bool right = id == 33068;
    const int32_t start = pi->pi_RangeInfo.ri_Left;
    int64_t step;
    if (IsBeatGridSnap(pi) || IsFrameSnap(pi)) {
        // With a beat or frame grid the step is the distance from ri_Left to the snap position in
        // the direction of travel, subtracted in 64 bits so that it cannot overflow.
        step = std::llabs(int64_t(SnapPosition(pi, pv, start, right ? 1 : -1)) - start);
    } else {
        // Without a grid the step is one visible width: 80000 units shown at zoom 4 give 20000.
        step = int64_t(double(int64_t(pv->pv_VisibleEnd) - pv->pv_VisibleStart) / pv->pv_Zoom);
        if (KeyRepeating()) step *= 5;
    }
    // The lower bound of 1 keeps the command moving when the snap position equals the start.
    const int32_t amount = int32_t(std::clamp<int64_t>(step, 1, INT32_MAX));
    // 1 when the range has a width, 0 when both borders coincide.
    const int32_t kind = pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right ? 1 : 0;
    if (right) MoveRangeTowardEnd(pi, kind, amount, DocEditCommandsKeyHeld(code));
    else MoveRangeTowardStart(pi, kind, amount, DocEditCommandsKeyHeld(code));
}

void Restart(ProjektInfo* pi, UINT, int) { RestartPlayback(pi, 0); }

void RangeInBeats(ProjektInfo* pi, UINT id, int) {
    static const int32_t kBeats[] = {1, 2, 4, 8, 16};
    if (pi->pi_Length <= 0 || !(pi->pi_Tempo > 0)) return;
    // The table entry 33072 to 33076 must cover exactly the five values of kBeats; a wider entry
    // would read past the array.
    const double beats = kBeats[id - 33072];
    // At a rate of 44100 and tempo 120, four beats are 44100 * 4 * 60 / 120 = 88200.
    const int64_t length = int64_t(double(pi->pi_Rate) * beats * 60.0 / pi->pi_Tempo);
    MarkedRange next = pi->pi_RangeInfo;
    // The left border stays; the right one is added in 64 bits and then cut at the project's
    // length.
    next.ri_Right = int32_t(std::min<int64_t>(int64_t(next.ri_Left) + length, pi->pi_Length));
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 1);
}

// Ids 33026 to 33035 become marker numbers 1 to 10.
void NumberedMarker(ProjektInfo* pi, UINT id, int) { SetMarkerAtCursor(pi, int32_t(id - 33026) + 1, 0, 0); }

void MarkerStep(ProjektInfo* pi, UINT id, int) {
    // 33807 and 33808 extend regardless of Shift; 32978 and 32979 extend only while it is held.
    const int32_t extend = (id == 33807 || id == 33808 || ShiftHeld()) ? 1 : 0;
    if (id == 32978 || id == 33807) CursorToPrevMarker(pi, extend);
    else CursorToNextMarker(pi, extend);
}
void MarkerStepUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    cmd->Enable(ListFirst(&pi->pi_MarkerList) != nullptr || CountSourceMarkersInObjects(pi, 0) > 0);
}

void ObjectBorderStep(ProjektInfo* pi, UINT id, int) {
    // Needed although the update disables the item for other kinds, because a key runs the command
    // without asking the update.
    if (!RequireVirtualProject(pi)) return;
    const int32_t extend = (id == 33805 || id == 33806 || ShiftHeld()) ? 1 : 0;
    if (id == 32976 || id == 33805) CursorToPrevObjectEdge(pi, extend);
    else CursorToNextObjectEdge(pi, extend);
}
void DocEditCommandsVipOnly(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(pi->pi_Kind == kProjektVip); }

void MarkersAtBorders(ProjektInfo* pi, UINT, int) { SetMarkersAtRangeBorders(pi); }
void HasRangeUpdate(ProjektInfo* pi, ui::CmdUI* cmd) { cmd->Enable(HasSelectionRange(pi)); }

void MarkersOnSilence(ProjektInfo* pi, UINT id, int) { svc::editui::RunMarkersOnSilence(pi, id == 33537 ? 1 : 0); }
void MarkersOnSilenceUpdate(ProjektInfo* pi, ui::CmdUI* cmd) {
    if (DocRuleHolds(pi, DocRule::kVipEdit)) cmd->Enable(AnySelectedObject(pi, true, false));
    else if (IsMidiProjectOrSelection(pi, false)) cmd->Enable(false);
    else cmd->Enable(EnableForWaveWithLength(pi, nullptr, true));
}

const CommandEntry kViewEntries[] = {
    {32768, 32774, Zoom, nullptr},
    {32775, 32775, ZoomAll, nullptr},
    {32776, 32778, Zoom, nullptr},
    {32784, 32785, ScrollStep, nullptr},
    {32790, 32794, Zoom, nullptr},
    {32795, 32795, RangeToSectionRun, RangeToSectionUpdate},
    {32796, 32800, Zoom, nullptr},
    {33866, 33866, Zoom, nullptr},
    {33655, 33655, SectionToPlayCursor, nullptr},
    {33872, 33873, SectionToRangeBorder, nullptr},
    {33067, 33068, PageMove, nullptr},
    {32779, 32783, RouteToView, ViewUpdate},
    {33024, 33025, RouteToView, ViewUpdate},
    {33037, 33037, Restart, nullptr},
    {33072, 33076, RangeInBeats, nullptr},
    {33026, 33035, NumberedMarker, nullptr},
    {32978, 32979, MarkerStep, MarkerStepUpdate},
    {33807, 33808, MarkerStep, MarkerStepUpdate},
    {32976, 32977, ObjectBorderStep, DocEditCommandsVipOnly},
    {33805, 33806, ObjectBorderStep, DocEditCommandsVipOnly},
    {33063, 33063, MarkersAtBorders, HasRangeUpdate},
    {33070, 33070, MarkersOnSilence, MarkersOnSilenceUpdate},
    {33537, 33537, MarkersOnSilence, MarkersOnSilenceUpdate},
};

// The first match wins, so an id present in both tables goes to the view entry.
const CommandEntry* FindEntry(UINT id) {
    for (const CommandEntry& e : kViewEntries)
        if (id >= e.first && id <= e.last) return &e;
    for (const CommandEntry& e : ClipCommandEntries())
        if (id >= e.first && id <= e.last) return &e;
    return nullptr;
}

}  // namespace

std::vector<UINT> DocEditCommandIds() {
    std::vector<UINT> ids;
    auto add = [&](const CommandEntry& e) {
        for (UINT id = e.first; id <= e.last; ++id) ids.push_back(id);
    };
    for (const CommandEntry& e : kViewEntries) add(e);
    for (const CommandEntry& e : ClipCommandEntries()) add(e);
    return ids;
}

void InstallDocEditCommands() { LeaveCommandsToDocument(DocEditCommandIds()); }

bool DocEditCommand(CKor4Doc* doc, UINT id, int code, void* extra) {
    const CommandEntry* e = FindEntry(id);
    if (!e) return false;
    ProjektInfo* pi = doc ? doc->m_Projekt : nullptr;
    if (code == ui::kCommandUpdate) {
        auto* cmd = static_cast<ui::CmdUI*>(extra);
        // A known id counts as handled even with nothing to update.
        if (!cmd) return true;
        if (!pi) cmd->Enable(false);
        else if (e->update) e->update(pi, cmd);
        else cmd->Enable(true);
        return true;
    }
    if (code != 0 && code != 1) return false;
    // Without a project nothing runs, yet the id is still reported as handled and is not routed
    // on.
    if (pi) {
        e->run(pi, id, code);
        if (e->focus && doc->m_Frame)
            if (ui::View* view = doc->m_Frame->GetActiveView()) view->SetFocus();
    }
    return true;
}
