/*
 * Sets, moves and removes the punch markers in a virtual project's marker list. Punch in and punch
 * out are recognised by a flag on the entry, the additional ones by their name alone.
 * SetPunchMarker resolves the position, drops a partner that would be out of order, then moves or
 * creates the marker. ArmNextPunchPair looks up two additional entries and passes their positions
 * to SetPunchMarker.
 */
#include "view/PunchMarkers.h"

#include <algorithm>
#include <cstring>

#include "controls/services/RecordUiService.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/ProgramState.h"
#include "core/UndoCopies.h"
#include "engine/devices/EngineState.h"
#include "view/Rulers.h"
#include "view/ViewCalls.h"

namespace {

constexpr uint32_t kFlagIn = 0x2000, kFlagOut = 0x4000;
constexpr uint32_t kFlagsPunch = 0x4;
constexpr int32_t kStrCreatePunchMarker = 577;

PlayListEntry* FirstWith(ProjektInfo* pi, uint32_t flag) {
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (FromNode<PlayListEntry>(n)->ple_Flags & flag) return FromNode<PlayListEntry>(n);
    return nullptr;
}

// The current-marker pointer is cleared and the entry unlinked before it is freed, so neither is
// left dangling.
void Remove(ProjektInfo* pi, PlayListEntry* m) {
    if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
    ListUnlink(AsNode(m), &pi->pi_Markers);
    FreePlayListEntry(m);
}

// When stopped, the edges are sorted first: left 900 and right 400 give 400 for the punch-in kinds
// and 900 for the others. During recording the additional kinds still take the play position; a
// negative one falls back to the lower edge.
int32_t CurrentPosition(ProjektInfo* pi, int32_t kind) {
    const MarkedRange& r = pi->pi_RangeInfo;
    const int32_t lo = std::min(r.ri_Left, r.ri_Right), hi = std::max(r.ri_Left, r.ri_Right);
    if (!PlaybackRunning) return kind == kPunchIn || kind == kPunchInExtra ? lo : hi;
    if (RecordingRunning && (kind == kPunchIn || kind == kPunchOut)) return svc::recordui::GetRecordPosition(pi);
    const int32_t play = ViewCalls.GetPlayPosition ? ViewCalls.GetPlayPosition(pi) : -1;
    return play >= 0 ? play : lo;
}

}  // namespace

const char* SetPunchMarker(ProjektInfo* pi, int32_t kind, int32_t position) {
    if (!pi || pi->pi_Kind != kProjektVip) return nullptr;
    if (position < 0) position = CurrentPosition(pi, kind);
    if (position < 0) return nullptr;
    if (kind == kPunchInExtra || kind == kPunchOutExtra) {
        PlayListEntry* m = NewCursorEntry(pi, CursorRequest{position, kind == kPunchInExtra ? "Punch In+" : "Punch Out+", 0});
        DrawTimeRulers(pi);
        return m ? m->ple_Name : nullptr;
    }
    // A punch-out at or before a new punch-in (or a punch-in at or after a new punch-out) goes.
    if (kind == kPunchIn) {
        if (PlayListEntry* out = FirstWith(pi, kFlagOut); out && out->ple_SourceStart <= position) Remove(pi, out);
    } else if (kind == kPunchOut) {
        if (PlayListEntry* in = FirstWith(pi, kFlagIn); in && in->ple_SourceStart >= position) Remove(pi, in);
    }
    if (kind != kPunchIn && kind != kPunchOut) return nullptr;
    const uint32_t flag = kind == kPunchIn ? kFlagIn : kFlagOut;
    PlayListEntry* m = FirstWith(pi, flag);
    if (m) {
        m->ple_SourceStart = m->ple_SourceEnd = position;
        ListUnlink(AsNode(m), &pi->pi_Markers);
        InsertMarkerSorted(pi, m);
    } else {
        m = NewCursorEntry(pi, CursorRequest{position, kind == kPunchIn ? "PI" : "PO", 1});
        if (!m) return nullptr;
        // Without the flag FirstWith could not find this marker, and the next call would add a
        // second one.
        m->ple_Flags |= flag;
    }
    OrderPunchMarkers(pi);
    DrawTimeRulers(pi);
    // Inside a running punch recording the marker opens or closes the punch at once.
    if ((PlaySettings.Flags & kFlagsPunch) && RecordingRunning && PlaybackRunning)
        svc::recordui::SetPunchMonitoring(kind == kPunchIn ? 1 : 0);
    if (!RecordingRunning) CreateUndoProjekt(pi, kStrCreatePunchMarker, 0, 0);
    return m->ple_Name;
}

void ArmNextPunchPair(ProjektInfo* pi, int32_t position) {
    if (!pi || pi->pi_Kind != kProjektVip) return;
    PlayListEntry *start = nullptr, *end = nullptr;
    // With additional pairs at 100 to 200 and 300 to 400 and position 250, the first two entries
    // are skipped and 300 and 400 are taken.
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        if (m->ple_SourceStart < position) continue;
        if (!start) {
            if (m->ple_Flags & kFlagIn) return;
            if (!std::strcmp(m->ple_Name, "Punch In+")) start = m;
        } else if (m->ple_SourceStart > start->ple_SourceStart && !std::strcmp(m->ple_Name, "Punch Out+")) {
            end = m;
            break;
        }
    }
    if (!start || !end) return;
    // Copied before the calls, which may move or free markers. An old pair at 100 and 200 rearmed
    // to 300 and 400 loses its punch out in the first call and gets a new one in the second.
    const int32_t in = start->ple_SourceStart, out = end->ple_SourceStart;
    SetPunchMarker(pi, kPunchIn, in);
    SetPunchMarker(pi, kPunchOut, out);
}
