/*
 * Answers what the command handlers ask about a project's selection, panes and tracks, moves its
 * cursor and judges the rules that enable commands. Several object queries share one walk,
 * FindObject, whose callback either stops at a match or returns false throughout to visit every
 * object. DocRuleHolds judges the rules, and ApplyDocRule carries its answer to a menu item.
 * Nothing is cached: each call reads the project, the settings and the recording state afresh.
 */
#include "app/doc/DocCommands.h"

#include <algorithm>

#include "app/settings/ProgramSettings.h"
#include "controls/services/RecordUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/SampleInfo.h"
#include "engine/devices/EngineState.h"
#include "engine/render/TrackRouting.h"
#include "engine/playback/Transport.h"
#include "platform/ui/Menu.h"
#include "project/ObjectValues.h"
#include "view/DrawModes.h"
#include "view/HeaderLabels.h"
#include "view/MarkedRange.h"
#include "view/TitleDisplay.h"
#include "view/TrackView.h"
#include "view/ZoomScroll.h"

namespace {

constexpr uint32_t kPlayMarks = 0x4000 | 0x8000 | 0x10000;
// "Flags": punch-in mode.
constexpr int32_t kFlagsPunchIn = 0x4;

bool DocCommandsAccessIsVip(const ProjektInfo* pi) { return pi && pi->pi_Kind == kProjektVip; }
// A view is a VIP with kPsVipView set, so a view also passes the plain VIP test; callers that mean
// the arrangement itself must exclude it.
bool DocCommandsAccessIsView(const ProjektInfo* pi) { return DocCommandsAccessIsVip(pi) && (pi->pi_State & kPsVipView); }
bool DocCommandsAccessIsMidiKind(const ProjektInfo* pi) { return pi && (pi->pi_Format & 0xF) == kSdkMidi; }

// The walk over every object in track order; f returns true to stop.
template <class F>
PlayListEntry* FindObject(ProjektInfo* pi, F&& f) {
    int32_t track = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++track)
        for (ListNode* n = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); n; n = ListNext(n))
            if (f(FromNode<PlayListEntry>(n), track)) return FromNode<PlayListEntry>(n);
    return nullptr;
}

bool Selected(const PlayListEntry* o) { return (o->ple_Flags & kPleSelected) != 0; }

}  // namespace

PlayListEntry* GetFirstSelectedObject(ProjektInfo* pi) {
    return DocCommandsAccessIsVip(pi) ? FindFirstSelectedObject(pi) : nullptr;
}

PlayListEntry* GetNextSelectedObject(ProjektInfo* pi, PlayListEntry* object) {
    if (!DocCommandsAccessIsVip(pi) || !object) return nullptr;
    // The walk starts at the first object each time and accepts a selected one only after passing
    // object. object need not be selected itself, but once it has left the lists past stays false
    // and the answer is null.
    bool past = false;
    return FindObject(pi, [&](PlayListEntry* o, int32_t) {
        if (o == object) {
            past = true;
            return false;
        }
        return past && Selected(o);
    });
}

int32_t GetLongestSelectedObjectLength(ProjektInfo* pi) {
    if (!DocCommandsAccessIsVip(pi)) return 0;
    int32_t longest = 0;
    // The callback returns false so that the walk sees every object. Selected objects at 100 to
    // 400 and 1000 to 1200 give 300; no selection leaves 0.
    FindObject(pi, [&](PlayListEntry* o, int32_t) {
        if (Selected(o)) longest = std::max(longest, o->ple_EndZeit - o->ple_StartZeit);
        return false;
    });
    return longest;
}

int32_t GetActivePane(ProjektInfo* pi) { return pi ? std::max(0, pi->pi_ActiveDisplay) : 0; }

PlayListEntry* FindObjectForSourceEdit(ProjektInfo* pi, int32_t* track) {
    if (!DocCommandsAccessIsVip(pi)) return nullptr;
    const int32_t current = GetCurrentTrack(pi);
    int32_t at = -1;
    // The first pass takes only a selected object on the current track; the second accepts one on
    // any track, the topmost first. track is written only when something was found.
    PlayListEntry* found = FindObject(pi, [&](PlayListEntry* o, int32_t t) {
        if (t == current && Selected(o)) return at = t, true;
        return false;
    });
    if (!found)
        found = FindObject(pi, [&](PlayListEntry* o, int32_t t) {
            if (Selected(o)) return at = t, true;
            return false;
        });
    if (found && track) *track = at;
    return found;
}

bool CanProcessSingleChannel(ProjektInfo* pi) {
    if (!pi) return false;
    ProjektInfo* wave = pi->pi_Kind == kProjektWave ? pi : DocCommandsAccessIsView(pi) ? ViewedWave(pi) : nullptr;
    // A VIP outside its wave view passes without a look at its sources. A wave project, or the
    // wave a view shows, needs a first track with two channels.
    if (DocCommandsAccessIsVip(pi) && !DocCommandsAccessIsView(pi)) return true;
    SampleInfo* first = wave ? FirstTrack(wave) : nullptr;
    return first && first->si_Channels == 2;
}

bool IsVipMonitoringActive(ProjektInfo* pi) {
    if (!DocCommandsAccessIsVip(pi) || DocCommandsAccessIsView(pi) || !(Settings.Flags & kFlagsPunchIn)) return false;
    if (!(svc::recordui::GetRecordState() & 0x3)) return false;
    return (svc::recordui::GetPunchState() & 0x6) != 0;
}

int32_t SetObjectPlayFlags(ProjektInfo* pi, uint32_t bitsA, uint32_t bitsB, uint32_t bitsC, PlayListEntry* except) {
    if (!DocCommandsAccessIsVip(pi)) return 0;
    bool changed = false;
    FindObject(pi, [&](PlayListEntry* o, int32_t) {
        const uint32_t before = o->ple_EditState;
        // The old marks go first, so marks never pile up over several calls, and three zero masks
        // simply clear them.
        uint32_t w = before & ~kPlayMarks;
        if (except) {
            // With except given, the selection plays no part: each other object gets bitsA, and
            // bitsB and bitsC are unused.
            if (o != except) w |= bitsA;
        } else {
            if (!Selected(o)) w |= bitsA;
            // Bits 0x2 and 0x1 of the old state choose the other masks. A selected object at
            // 0x4002 with bitsC 0x10000 loses 0x4000 and ends at 0x10002.
            if (before & 0x2) w |= bitsC;
            if (before & 0x1) w |= bitsB;
        }
        o->ple_EditState = w;
        changed = changed || w != before;
        return false;
    });
    if (!changed) return 0;
    // Only a draw mode that grays muted objects shows these marks, so other modes are spared the
    // redraw; the answer is 1 either way.
    if (const DrawModeEntry* dm = DrawModeOf(pi); dm && (dm->dm_DisplayFlags & kDdGrayMuted))
        InvalidateProjectWindow(pi, 1);
    return 1;
}

int32_t FindBusTrackAfter(ProjektInfo* pi, int32_t track, int32_t n) {
    // n counts from 0. With buses at 3, 5 and 8, track 3 and n 1 skip 5 and return 8. n drops only
    // at a bus behind track, and a negative n could never reach 0, so it is refused here.
    if (!pi || n < 0) return -1;
    int32_t index = 0;
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t), ++index)
        if (index > track && (LoadBusFlags(FromNode<SampleInfo>(t)) & kBusIsBus) && n-- == 0) return index;
    return -1;
}

void SetCursorPosition(ProjektInfo* pi, int32_t position, int32_t pane) {
    if (!pi) return;
    if (pane < 0) pane = ActivePaneIndex(pi);
    SampleInfo* first = FirstTrack(pi);
    // Without a track, or for a pane index of 3 and up, only the centering is skipped; the cursor
    // still moves.
    if (first && pane < 3) CenterPaneOnPosition(pi, &first->si_Panes[pane], position, 1, 1);
    // Starts from a copy so that the range keeps its other fields, such as the start channel.
    // Equal ends are how a bare cursor is stored, and DocRuleHolds then sees no range.
    MarkedRange next = pi->pi_RangeInfo;
    next.ri_Left = next.ri_Right = position;
    ChangeMarkedRange(pi, &pi->pi_RangeInfo, &next, 1);
    UpdateRangeDisplays(pi, 1, 0);
    // Playback starts again only when this very project is the one playing.
    if (PlaybackRunning && PlayProject == pi) RestartPlayback(pi, 0);
}

void GotoPositionInActivePane(ProjektInfo* pi, int32_t position) {
    if (!pi) return;
    int32_t pane = GetMarkerMenuPane();
    // A pane that is negative or no longer exists falls back to the first one.
    if (pane < 0 || pane >= PaneCount(pi)) pane = 0;
    SetActivePane(pi, pane);
    SetCursorPosition(pi, position, pane);
}

bool DocRuleHolds(ProjektInfo* pi, DocRule rule) {
    if (!pi) return false;
    const bool vipEdit = DocCommandsAccessIsVip(pi) && !DocCommandsAccessIsView(pi);
    // A range needs two different ends and a start channel that is not negative.
    const bool range = pi->pi_RangeInfo.ri_Left != pi->pi_RangeInfo.ri_Right && pi->pi_RangeInfo.ri_StartChannel >= 0;
    switch (rule) {
        case DocRule::kVip: return DocCommandsAccessIsVip(pi);
        case DocRule::kVipEdit: return vipEdit;
        case DocRule::kVipSelection: return vipEdit && AnySelectedObject(pi, false, false);
        case DocRule::kVipRange: return vipEdit && range;
        case DocRule::kVipRangeOrTrack: return vipEdit && (range || GetCurrentTrack(pi) >= 0);
        case DocRule::kEditableWave: {
            PlayListEntry* first = DocCommandsAccessIsVip(pi) ? GetFirstSelectedObject(pi) : nullptr;
            if (DocCommandsAccessIsMidiKind(first ? first->ple_PI : pi)) return false;
            // Both bits are needed: read-only sources block only a project that also carries
            // kSfFile.
            const bool protectedFile = (pi->pi_Format & kSfFile) && (pi->pi_State & kPsReadOnlySources);
            return pi->pi_Kind == kProjektWave && pi->pi_Length >= 1 && !protectedFile;
        }
        case DocRule::kEditableWaveOrView: return DocRuleHolds(pi, DocRule::kEditableWave) || DocCommandsAccessIsView(pi);
        case DocRule::kNotView: return pi->pi_Kind != kProjektWave && !DocCommandsAccessIsView(pi);
    }
    return false;
}

bool ApplyDocRule(ProjektInfo* pi, DocRule rule, ui::CmdUI* cmd) {
    const bool on = DocRuleHolds(pi, rule);
    // The item is touched only while bit 0x80 of Settings.Flags is set; otherwise it keeps its
    // state. The answer is returned in both cases, so cmd may be null.
    if (cmd && (Settings.Flags & 0x80)) cmd->Enable(on);
    return on;
}

intptr_t OnSetCurrentTrackMessage(ProjektInfo* pi, uintptr_t wParam) {
    // The cast through the signed type keeps -1 negative, so the range test below refuses it. A
    // track that is already current is not set again.
    const int32_t track = int32_t(intptr_t(wParam));
    if (pi && track >= 0 && track < TrackCount(pi) && track != GetCurrentTrack(pi)) SetCurrentTrack(pi, track, -1, 1);
    return 1;
}
