/*
 * A bulk delete first walks the marker list and only collects the matches, then hands them one by
 * one to the single delete, so the walk does not step over freed nodes. The single delete unlinks
 * and frees the entry together with the range it owns. CD renumbering and redraw belong to the
 * bulk delete and run once, after the last marker is gone.
 */
#include "edit/MarkerDelete.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/RangeLists.h"
#include "core/services/CdService.h"
#include "core/services/ViewService.h"

namespace {

constexpr uint32_t kCdKindBits = kMarkerCdTrack | kMarkerCdSubIndex | kMarkerCdPause | kMarkerCdEnd;

bool MatchesMask(uint32_t flags, int32_t mask) {
    // -1 needs its own test: as a bit mask it would still miss a marker whose flags are 0.
    if (mask == -1) return true;
    if (mask == 0) return (flags & kMarkerCdAny) == 0;
    return (flags & uint32_t(mask)) != 0;
}

bool InList(ListHeader* list, PlayListEntry* e) {
    for (ListNode* n = ListFirst(list); n; n = ListNext(n))
        if (FromNode<PlayListEntry>(n) == e) return true;
    return false;
}

}  // namespace

void DeleteMarker(ProjektInfo* pi, PlayListEntry* marker) {
    // Membership is tested by comparing pointers, so an entry outside this project's list is
    // neither read nor freed.
    if (!pi || !marker || !InList(&pi->pi_MarkerList, marker)) return;
    if (pi->pi_CurrentMarker == marker) pi->pi_CurrentMarker = nullptr;
    if (marker->ple_Flags2 & kMarkerHasRange) {
        char name[32];
        // A marker with ple_Group 3 owns the range "F3"; the current range is cleared below even
        // when no such range is found.
        std::snprintf(name, sizeof name, "F%ld", long(marker->ple_Group));
        if (PlayListEntry* range = FindRangeByName(pi, name)) {
            ListUnlink(AsNode(range), &pi->pi_Ranges);
            FreePlayListEntry(range);
        }
        pi->pi_CurrentRange = nullptr;
    }
    ListUnlink(AsNode(marker), &pi->pi_Markers);
    FreePlayListEntry(marker);
}

int32_t DeleteMarkersInRange(ProjektInfo* pi, int32_t from, int32_t to, const char* name, int32_t mask,
                             int32_t redraw, int32_t) {
    if (!pi) return 0;
    const bool countChanges = pi->pi_Kind == kProjektVip && !(pi->pi_State & kPsVipView);
    std::vector<PlayListEntry*> doomed;
    bool cd = false;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = FromNode<PlayListEntry>(n);
        const int32_t p = m->ple_SourceStart;
        if (p < from || p > to || !MatchesMask(m->ple_Flags, mask)) continue;
        if (name && !std::strstr(m->ple_Name, name)) continue;
        if (countChanges) ++pi->pi_EditCount;
        // Noted during the walk, since the flags are gone once the entries are freed.
        if (m->ple_Flags & kCdKindBits) cd = true;
        doomed.push_back(m);
    }
    for (PlayListEntry* m : doomed) DeleteMarker(pi, m);
    if (cd) svc::cd::RenumberCdMarkers(pi);
    if (redraw) svc::view::RedrawProject(pi);
    return int32_t(doomed.size());
}
