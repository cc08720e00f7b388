#pragma once
// Real send tables for tests: a track's (si_Rt.tr_Sends) or an object's (ple_LoopTable) counted
// table (core/IntTable.h) holding given sends, as the mixer's model keeps them and the render
// reads them through GetTrackSendLists.
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "core/IntTable.h"
#include "core/SampleInfo.h"
#include "mixer/model/RoutingWords.h"

namespace kortest {

// The sends in order at the front of a new table (the entries after them free); the old table
// goes. No sends: no table.
inline void SetSendTable(int32_t** table, std::initializer_list<TrackSend> sends) {
    IntTableFree(table);
    if (sends.size() == 0) return;
    IntTableResize(table, int32_t(sends.size()));
    int32_t n = 0;
    for (const TrackSend& s : sends) {
        IntTableEntry* e = IntTableAt(*table, n++);
        e->it_Key = s.ts_Target;
        e->it_Word1 = s.ts_Value1;
        e->it_Word2 = s.ts_Value2;
    }
}
inline void SetTrackSends(SampleInfo* track, std::initializer_list<TrackSend> sends) {
    SetSendTable(&track->si_Rt.tr_Sends, sends);
}
// The first n entries of a track's table as sends (fewer when the table is shorter).
inline std::vector<TrackSend> TrackSends(SampleInfo* track, size_t n) {
    std::vector<TrackSend> out;
    for (size_t i = 0; i < n; ++i)
        if (const IntTableEntry* e = IntTableAt(static_cast<const int32_t*>(track->si_Rt.tr_Sends), int32_t(i)))
            out.push_back(TrackSend{e->it_Key, e->it_Word1, e->it_Word2});
    return out;
}

}  // namespace kortest
