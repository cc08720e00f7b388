/*
 * Answers questions about a sample record and keeps its derived fields: value range, byte widths,
 * last block, mixer strip states and the project whose track list holds it. Strip states come from
 * one shared default table until the first write gives the track its own copy, so reading and
 * writing go through different calls. The project searches walk the track lists under the list
 * lock and return null while the global record is missing.
 */
#include "core/SampleInfo.h"

#include <cstring>

#include "core/GlobalInfo.h"
#include "core/Locks.h"
#include "core/Memory.h"
#include "core/ProjektInfo.h"

namespace {
constexpr const char* kSampleInfoModule = "INTERN";
constexpr MemType kStripStatesType = 8;
// Allocation and release both pass this size and type, so a change to the record or the count
// reaches both together.
constexpr int32_t kStripStatesBytes = int32_t(sizeof(StripState)) * kTrackStripStates;

ProjektInfo* FindInList(ListHeader* projects, SampleInfo* si) {
    if (!si) return nullptr;
    ListAccessGuard guard(1);
    for (ListNode* p = ListFirst(projects); p; p = ListNext(p)) {
        auto* pi = FromNode<ProjektInfo>(p);
        for (ListNode* t = ListFirst(&pi->pi_Tracks); t; t = ListNext(t))
            if (FromNode<SampleInfo>(t) == si) return pi;
    }
    return nullptr;
}
} // namespace

namespace {
// What a track without assignments holds: each entry its index, as the files keep them.
const StripState* UnassignedStripStates() {
    static const auto* table = [] {
        static StripState t[kTrackStripStates] = {};
        for (int32_t i = 0; i < kTrackStripStates; ++i) t[i].ss_Words[0] = i;
        return t;
    }();
    return table;
}
} // namespace

const StripState* TrackStripStates(const SampleInfo* si) {
    return si && si->si_StripStates ? si->si_StripStates : UnassignedStripStates();
}

bool IsUnassignedStripState(const StripState& state, int32_t index) {
    // Compares the whole record, so one changed word makes the state count as assigned. The index
    // must lie within 0 to kTrackStripStates - 1.
    return std::memcmp(&state, &UnassignedStripStates()[index], sizeof state) == 0;
}

StripState* MakeTrackStripStates(SampleInfo* si) {
    if (!si) return nullptr;
    if (!si->si_StripStates) {
        auto* made = static_cast<StripState*>(MyGlobalAllocUnfilled(kStripStatesBytes, kStripStatesType));
        if (!made) return nullptr;
        // The new memory is filled entirely from the default table, so after a caller changes one
        // entry the others still read as unassigned.
        std::memcpy(made, UnassignedStripStates(), size_t(kStripStatesBytes));
        si->si_StripStates = made;
    }
    return si->si_StripStates;
}

void FreeTrackStripStates(SampleInfo* si) {
    if (!si || !si->si_StripStates) return;
    MyGlobalFree(si->si_StripStates, kStripStatesBytes, kStripStatesType);
    si->si_StripStates = nullptr;
}

void SetSampleFormat(SampleInfo* si, int32_t bits, int32_t bytes) {
    si->si_SampleBytes = bytes;
    si->si_FileSampleBytes = bytes;
    si->si_Bits = bits;
    if (bits >= 32) {
        // Float data keeps the 24-bit value range.
        si->si_MinValue = -8388608;
        si->si_MaxValue = 8388607;
    } else if (bits > 0) {
        // 16 bits give -(1 << 15) = -32768 here and 32767 below; a depth of 0 leaves the range as
        // it was.
        si->si_MinValue = int32_t(-(int64_t(1) << (bits - 1)));
        si->si_MaxValue = int32_t((int64_t(1) << (bits - 1)) - 1);
    }
}

int32_t BitsToSampleBytes(int32_t bits) {
    if (bits >= 0 && bits <= 8) return 1;
    if (bits >= 9 && bits <= 16) return 2;
    if (bits >= 17 && bits <= 32) return 4;
    DeadLocksDetected("Bad bit resolution", kSampleInfoModule, __LINE__, 0);
    return 0;
}

int32_t BitsToFileBytes(int32_t bits) {
    if (bits >= 0 && bits <= 8) return 1;
    if (bits >= 9 && bits <= 16) return 2;
    // 24-bit values take 3 bytes here but 4 in BitsToSampleBytes, which has no 3-byte width.
    if (bits >= 17 && bits <= 24) return 3;
    if (bits >= 25 && bits <= 32) return 4;
    DeadLocksDetected("Bad bit resolution", kSampleInfoModule, __LINE__, 0);
    return 0;
}

BlockEntry* FindLastBlockEntry(SampleInfo* si) {
    if (si->si_Blocks < 0) {
        DeadLocksDetected("Negativ SI->si_Blocks FindLastBlockEntry", kSampleInfoModule, __LINE__, 0);
        return nullptr;
    }
    if (si->si_Blocks == 0) return nullptr;
    return FromNode<BlockEntry>(ListLast(&si->si_BlockList));
}

ProjektInfo* FindProjektForSample(SampleInfo* si) { return Global ? FindInList(&Global->sb_ProjektList, si) : nullptr; }
ProjektInfo* FindVipForSample(SampleInfo* si) { return Global ? FindInList(&Global->sb_PLProjektList, si) : nullptr; }
