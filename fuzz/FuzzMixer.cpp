// Fuzz entry point of the mixer setups and snapshots: each input is loaded into an open VIP
// from memory as a mixer setup file, as a project file whose snapshot chunks are then
// unpacked and recalled slot by slot, and (compressed) as a snapshot of its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "StoredStream.h"
#include "core/Memory.h"
#include "core/PlayListEntry.h"
#include "core/RawChunks.h"
#include "core/SampleInfo.h"
#include "app/wiring/Wiring.h"
#include "project/MixerChunks.h"
#include "project/ProjectFile.h"
#include "project/VipFile.h"

namespace {

struct FuzzState {
    ProjektInfo* vip = nullptr;
    FuzzState() {
        fuzz::SetUpProcess();
        // Mixer records and undo copies go with the projects the loads made.
        WireEngineTierProviders();
        vip = fuzz::MakeProjekt("mixer.VIP", kProjektVip, 2, 200000);
    }
    static FuzzState* Instance() {
        static FuzzState state;
        return &state;
    }
};

void LoadAsProject(ProjektInfo* vip, const std::string& path) {
    char name[kSamplePathBuffer];
    std::snprintf(name, sizeof name, "%s", path.c_str());
    if (plat::MmioHandle h = OpenMmioFile(name, kOfRead, 0)) {
        LoadProjektFile(name, h, 0, vip, nullptr, 0, kLfObjectLoad);
        CloseMmioFile(h);
    }
}

// The input as the slot's snapshot, as a save would have kept it: the stream is written
// straight into the slot's block.
void KeepAsSnapshot(ProjektInfo* vip, const uint8_t* data, size_t size, int32_t slot) {
    MixerRecords* r = GetMixerRecords(vip, 1);
    if (!r || !size) return;
    FreeMixerSnapshot(vip, slot);
    MixerSnapshot& s = r->mr_Snapshots[slot];
    s.sn_Data = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(fuzz::StoredSize(size)), 18));
    if (!s.sn_Data) return;
    s.sn_CompressedSize = int32_t(fuzz::PutStored(data, size, s.sn_Data));
    s.sn_Size = int32_t(size);
    s.sn_Flags = 1;
}

// Every snapshot slot the project holds, recalled in turn.
void RecallSnapshots(ProjektInfo* pi, const std::string& recall) {
    if (MixerRecords* r = pi->pi_Kind == kProjektVip ? GetMixerRecords(pi, 0) : nullptr)
        for (int32_t slot = 0; slot < kSnapshotSlots; ++slot)
            if (r->mr_Snapshots[slot].sn_Data) LoadMixerSetup(pi, recall.c_str(), slot);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (!s.vip) return 0;
    const std::string path = fuzz::PutInput("input.MIX", data, size);
    const std::string recall = std::string(fuzz::kFolder) + "recall.MIX";
    LoadMixerSetup(s.vip, path.c_str(), -1);

    LoadAsProject(s.vip, path);
    // A mixer setup's snapshots go to this VIP, a VIP file's to the VIP its load made.
    RecallSnapshots(s.vip, recall);
    for (ListHeader* list : {&Global->sb_PLProjektList, &Global->sb_ProjektList})
        for (ListNode* n = ListFirst(list); n; n = ListNext(n))
            if (FromNode<ProjektInfo>(n) != s.vip) RecallSnapshots(FromNode<ProjektInfo>(n), recall);

    KeepAsSnapshot(s.vip, data, size, 0);
    LoadMixerSetup(s.vip, recall.c_str(), 0);

    // The VIP is as new for the next input.
    FreeMixerRecords(s.vip);
    FreeRawChunks(&s.vip->pi_RawChunks);
    for (ListNode* t = ListFirst(&s.vip->pi_Tracks); t; t = ListNext(t))
        FreePlayList(&FromNode<SampleInfo>(t)->si_PlayList, &FromNode<SampleInfo>(t)->si_Objects);
    fuzz::CloseProjectsExcept({s.vip});
    return 0;
}
