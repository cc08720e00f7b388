/*
 * Finds and makes entries of a project's range and marker lists by linear walks. The creating
 * functions first look for an entry they may reuse, and otherwise allocate one, fill it in and
 * link it. Ranges are appended in order of creation, while markers go in by position, an order the
 * backward walk of InsertMarkerSorted relies on. Names need not be unique: a search by name
 * returns the first match in list order.
 */
#include "core/RangeLists.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/Lists.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/ProjektInfo.h"
#include "core/TextCopy.h"

namespace {

constexpr const char* kRangeListsModule = "RangeLists.cpp";

PlayListEntry* Entry(ListNode* n) { return n ? FromNode<PlayListEntry>(n) : nullptr; }

// Reads pi unchecked, so callers test for null first.
bool HasLists(ProjektInfo* pi, const char* operation) {
    if (pi->pi_Kind == kProjektWave || pi->pi_Kind == kProjektVip) return true;
    char message[96];
    std::snprintf(message, sizeof message, "%s: project kind %d has no range lists", operation, int(pi->pi_Kind));
    DeadLocksDetected(message, kRangeListsModule, __LINE__, 0);
    return false;
}

void CopyName(PlayListEntry* e, const char* name) {
    CopyText(e->ple_Name, sizeof e->ple_Name, name);
}

// "F1" and "F12" pass; "F", "f1" and "F1a" do not.
bool IsFKeyName(const char* s) {
    if (!s || s[0] != 'F' || !s[1]) return false;
    for (const char* p = s + 1; *p; ++p)
        if (!std::isdigit(uint8_t(*p))) return false;
    return true;
}

}  // namespace

PlayListEntry* NewRangeEntry(ProjektInfo* pi, const RangeRequest& rq) {
    if (!pi || !HasLists(pi, "NewRangeEntry")) return nullptr;
    const char* name = rq.name ? rq.name : "";
    // Mode 1 skips the search and so can add duplicates. Otherwise the entries with exactly these
    // bounds are tried in turn, and a new one is made when none is accepted. A reused entry keeps
    // its top and bottom values, and pi_CurrentRange stays as it was.
    if (rq.mode != 1) {
        for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n)) {
            PlayListEntry* e = Entry(n);
            if (e->ple_SourceStart != rq.start || e->ple_SourceEnd != rq.end) continue;
            if (rq.mode == 2) return nullptr;
            if (rq.mode == 3) {
                if (e->ple_EditState & kRangePlaceholder) {
                    e->ple_EditState &= ~kRangePlaceholder;
                    if (rq.name) CopyName(e, rq.name);
                    return e;
                }
                // Two function-key names need not be equal: asking for "F3" where "F2" has these
                // bounds returns the "F2" entry, name unchanged.
                if (IsFKeyName(name) && IsFKeyName(e->ple_Name)) {
                    e->ple_EditState &= ~kRangePlaceholder;
                    return e;
                }
            }
            if (std::strcmp(e->ple_Name, name) == 0) return e;
        }
    }
    PlayListEntry* e = CreatePlayListEntry(kRangeListsModule, __LINE__);
    if (!e) return nullptr;
    e->ple_SourceStart = rq.start;
    e->ple_SourceEnd = rq.end;
    e->ple_Top = rq.top;
    e->ple_Bottom = rq.bottom;
    e->ple_PI = pi;
    e->ple_SI = nullptr;
    CopyName(e, name);
    ListPushBack(&pi->pi_RangeList, AsNode(e), &pi->pi_Ranges);
    pi->pi_CurrentRange = e;
    return e;
}

PlayListEntry* FindMarkerAt(ProjektInfo* pi, int32_t position) {
    if (!pi) return nullptr;
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (Entry(n)->ple_SourceStart == position) return Entry(n);
    return nullptr;
}

void InsertMarkerSorted(ProjektInfo* pi, PlayListEntry* entry) {
    if (!pi || !entry) return;
    // Steps back past markers at or behind the new position: with 100, 200 and 200 in the list, a
    // new 200 goes right after 100. `after` ends as null when no marker stands earlier.
    ListNode* after = ListLast(&pi->pi_MarkerList);
    while (after && Entry(after)->ple_SourceStart >= entry->ple_SourceStart) after = ListPrev(after);
    ListInsertAfter(&pi->pi_MarkerList, AsNode(entry), after, &pi->pi_Markers);
}

PlayListEntry* NewCursorEntry(ProjektInfo* pi, const CursorRequest& rq) {
    if (!pi || !HasLists(pi, "NewCursorEntry")) return nullptr;
    PlayListEntry* e = rq.alwaysAdd ? nullptr : FindMarkerAt(pi, rq.position);
    if (e) {
        // Clearing the flags makes a reused CD marker a plain one. It needs no new place in the
        // list, as its position is the same.
        e->ple_Flags = 0;
        e->ple_SourceStart = e->ple_SourceEnd = rq.position;
        e->ple_SI = nullptr;
        CopyName(e, rq.name);
    } else {
        if (!(e = CreatePlayListEntry(kRangeListsModule, __LINE__))) return nullptr;
        e->ple_SourceStart = e->ple_SourceEnd = rq.position;
        e->ple_SI = nullptr;
        CopyName(e, rq.name);
        InsertMarkerSorted(pi, e);
    }
    pi->pi_CurrentMarker = e;
    return e;
}

PlayListEntry* FindRangeByName(ProjektInfo* pi, const char* name) {
    if (!pi || !name) return nullptr;
    for (ListNode* n = ListFirst(&pi->pi_RangeList); n; n = ListNext(n))
        if (std::strcmp(Entry(n)->ple_Name, name) == 0) return Entry(n);
    return nullptr;
}

PlayListEntry* FindMarkerByName(ProjektInfo* pi, const char* name, int32_t numbered) {
    if (!pi || !name) return nullptr;
    const size_t len = std::strlen(name);
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n)) {
        PlayListEntry* m = Entry(n);
        // CD markers need the exact name even in a numbered search. For others "1" finds "1" and
        // "1 Intro" but not "12"; the terminator counts as a non-digit.
        if (!numbered || (m->ple_Flags & kMarkerCdAny)) {
            if (std::strcmp(m->ple_Name, name) == 0) return m;
        } else if (std::strncmp(m->ple_Name, name, len) == 0 && !std::isdigit(uint8_t(m->ple_Name[len]))) {
            return m;
        }
    }
    return nullptr;
}

PlayListEntry* FindNumberedMarker(ProjektInfo* pi, int32_t n) {
    char name[16];
    std::snprintf(name, sizeof name, "%ld", long(n));
    return FindMarkerByName(pi, name, 1);
}

PlayListEntry* IsMarkerInList(ProjektInfo* pi, const PlayListEntry* entry) {
    if (!pi || !entry) return nullptr;
    // Only addresses are compared; the fields of `entry` are not read.
    for (ListNode* n = ListFirst(&pi->pi_MarkerList); n; n = ListNext(n))
        if (Entry(n) == entry) return Entry(n);
    return nullptr;
}

