/*
 * Checks kept pointers against the open projects, markers, panes and play units, finds users and
 * names of source projects, and closes everything. The checks compare addresses and do not read
 * through the pointer being tested, so it may name something already gone. Closing goes from
 * playback to the virtual projects to the wave projects, because each of these uses what comes
 * after it.
 */
#include "core/OpenProjekts.h"

#include <cstdio>
#include <cstring>

#include "core/GlobalInfo.h"
#include "core/Lists.h"
#include "core/PlayListEntry.h"
#include "core/ProgramState.h"
#include "core/ProjektInfo.h"
#include "core/ProjektLifecycle.h"
#include "core/SampleInfo.h"
#include "core/services/EngineService.h"

namespace {

// Start and size of the registered table; the table itself stays with whoever registered it.
const void* g_PlayUnits;
size_t g_PlayUnitBytes;

bool OpenProjektsInList(ListHeader* h, const void* pointer) {
    // Compares the address of the list node, so a record's pointer matches only where the node
    // lies at the very start of the record.
    for (ListNode* n = ListFirst(h); n; n = ListNext(n))
        if (n == pointer) return true;
    return false;
}

} // namespace

int32_t IsOpenVIP(const void* pointer) {
    return Global && pointer && OpenProjektsInList(&Global->sb_PLProjektList, pointer) ? 1 : 0;
}

int32_t IsOpenWaveProjekt(const void* pointer) {
    return Global && pointer && OpenProjektsInList(&Global->sb_ProjektList, pointer) ? 1 : 0;
}

int32_t IsMarkerOfProjekt(ProjektInfo* pi, const void* pointer) {
    return pi && pointer && OpenProjektsInList(&pi->pi_MarkerList, pointer) ? 1 : 0;
}

int32_t IsPaneViewOfProjekt(ProjektInfo* pi, const void* pointer) {
    if (!pi || !pointer) return 0;
    // An older settings block can set pi_Displays to any value, so it is limited to 0..6 before it
    // indexes panes: -1 gives 0, 9 gives 6.
    const int32_t panes = pi->pi_Displays < 0 ? 0 : (pi->pi_Displays > 6 ? 6 : pi->pi_Displays);
    for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
        for (int32_t i = 0; i < panes; ++i)
            if (&FromNode<SampleInfo>(t)->si_Panes[i] == pointer) return 1;
    return 0;
}

void RegisterPlayUnitTable(const void* table, size_t bytes) {
    g_PlayUnits = table;
    g_PlayUnitBytes = table ? bytes : 0;
}

int32_t IsPlayUnitPointer(const void* pointer) {
    if (!g_PlayUnits || !pointer) return 0;
    // Compared as integers, since ordering pointers into unrelated objects has no defined result.
    // The subtraction avoids an overflow of base plus size. Any address inside counts, not just
    // the start of a unit: with base 1000 and 200 bytes, 1199 is in and 1200 is out.
    const auto p = reinterpret_cast<uintptr_t>(pointer), base = reinterpret_cast<uintptr_t>(g_PlayUnits);
    return p >= base && p - base < g_PlayUnitBytes ? 1 : 0;
}

ProjektInfo* FindVIPUsingProjekt(ProjektInfo* wave) {
    if (!Global || !wave) return nullptr;
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v; v = ListNext(v)) {
        ProjektInfo* vip = FromNode<ProjektInfo>(v);
        if (vip->pi_State & kPsVipView) continue;
        for (ListNode* t = ListFirst(&vip->pi_Tracks); t; t = ListNext(t))
            for (ListNode* o = ListFirst(&FromNode<SampleInfo>(t)->si_PlayList); o; o = ListNext(o))
                if (FromNode<PlayListEntry>(o)->ple_PI == wave) return vip;
    }
    return nullptr;
}

const char* GetObjectSourcePath(PlayListEntry* ple) {
    static const char kEmpty[] = "";
    if (!ple || !ple->ple_PI) return kEmpty;
    return GetProjektFilePath(ple->ple_PI);
}

void SetTakeNameFromObject(PlayListEntry* ple, SampleInfo* track) {
    if (!ple || !ple->ple_PI || !track) return;
    // As large as si_TakeName, so a long title is cut here and the final copy with its terminator
    // fits.
    char title[sizeof track->si_TakeName];
    std::snprintf(title, sizeof title, "%s", GetProjektFileTitle(ple->ple_PI));
    // Only the last extension goes: "Vox.2M.wav" becomes "Vox.2M", and for a mono one-track source
    // then "Vox.2".
    if (char* dot = std::strrchr(title, '.')) *dot = '\0';
    size_t n = std::strlen(title);
    if (ple->ple_PI->pi_Mode == 1 && ple->ple_SI && ple->ple_SI->si_Channels == 1 && n > 0 &&
        (title[n - 1] == 'M' || title[n - 1] == 'm'))
        title[--n] = '\0';
    std::memcpy(track->si_TakeName, title, n + 1);
}

int32_t CloseAllProjekts() {
    if (!Global) return 1;
    // Playback reads the projects: it ends before any of them goes.
    if (PlaybackRunning) svc::engine::StopPlay(1);
    for (ListNode* v = ListFirst(&Global->sb_PLProjektList); v;) {
        // Fetched first, because closing can take the node out of the list.
        ListNode* next = ListNext(v);
        CloseProjekt(FromNode<ProjektInfo>(v), 0);
        v = next;
    }
    // Without a playback engine that stops, the wave projects stay open.
    if (PlaybackRunning) return 0;
    // Projects whose sample files go with them stay open; the others come first, in
    // reverse of their former order.
    ListHeader work;
    int32_t workCount = 0, keep = 0;
    ListInit(&work, &workCount);
    // Kept files go to the front, the others to the back. A, B (deleting), C, D (deleting) become
    // C, A, B, D with keep = 2, so the loop below closes C and A and stops before B.
    while (ListNode* n = ListTakeFirst(&Global->sb_ProjektList, &Global->sb_Projekts)) {
        if (FromNode<ProjektInfo>(n)->pi_Flags & kPfDeleteSampleFiles) {
            ListPushBack(&work, n, &workCount);
        } else {
            ListPushFront(&work, n, &workCount);
            ++keep;
        }
    }
    while (ListNode* n = ListTakeFirst(&work, &workCount)) ListPushBack(&Global->sb_ProjektList, n, &Global->sb_Projekts);
    ListNode* n = ListFirst(&Global->sb_ProjektList);
    for (int32_t i = 0; i < keep && n; ++i) {
        ListNode* next = ListNext(n);
        ProjektInfo* pi = FromNode<ProjektInfo>(n);
        if (!IsProjektOpen(pi)) return 0;
        CloseProjekt(pi, 0);
        n = next;
    }
    // A project left open because its sample files would be deleted makes the result 0.
    return ListIsEmpty(&Global->sb_ProjektList) && ListIsEmpty(&Global->sb_PLProjektList) ? 1 : 0;
}
