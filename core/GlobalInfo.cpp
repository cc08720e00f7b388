/*
 * Builds the one program-wide record at start-up and takes it down at exit. Creation sets up the
 * record's lists and start values and then publishes it through Global. The teardown runs the
 * other way: contents first, record last, then Global is null again.
 */
#include "core/GlobalInfo.h"

#include <utility>

#include "core/Memory.h"
#include "core/PageCache.h"
#include "core/PlayListEntry.h"

GlobalInfo* Global = nullptr;

int32_t CreateGlobalInfo() {
    auto* g = static_cast<GlobalInfo*>(MyGlobalAlloc(int32_t(sizeof(GlobalInfo)), 0));
    if (!g) return 0;
    for (auto [list, count] : {std::pair{&g->sb_BEPools, &g->sb_BEPoolCount}, {&g->sb_BEFree, &g->sb_BEFreeCount},
                               {&g->sb_PLPools, &g->sb_PLPoolCount}, {&g->sb_PLFree, &g->sb_PLFreeCount},
                               {&g->sb_RLPools, &g->sb_RLPoolCount}, {&g->sb_RLFree, &g->sb_RLFreeCount},
                               {&g->sb_PPPools, &g->sb_PPPoolCount}, {&g->sb_PPFree, &g->sb_PPFreeCount},
                               {&g->sb_OtherList, &g->sb_OtherCount}, {&g->sb_ProjektList, &g->sb_Projekts},
                               {&g->sb_PLProjektList, &g->sb_PLProjekts}, {&g->sb_PageList, &g->sb_Pages},
                               {&g->sb_PeakPositions, &g->sb_PeakPositionCount},
                               {&g->sb_PeakPositions2, &g->sb_PeakPositionCount2}})
        ListInitUnlocked(list, count);
    g->sb_MaxPages = 8;
    g->sb_PageClock = 0;
    g->sb_Word0 = 0;
    g->sb_Word15 = 15;
    // Published last, so whoever finds a record here finds every list in it initialised; until
    // then the lists need no lock.
    Global = g;
    return 1;
}

void FreeGlobalInfo() {
    if (!Global) return;
    // The list heads lie inside the record, so pages and pools go while it still exists.
    FreeAllPages();
    // The pools are not given back while the program runs; with the program state they go.
    FreeAllPools();
    MyGlobalFree(Global, int32_t(sizeof(GlobalInfo)), 0);
    Global = nullptr;
}
