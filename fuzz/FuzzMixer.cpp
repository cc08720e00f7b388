// Fuzz entry point of the mixer setups and snapshots: each input is loaded into an open VIP
// from memory as a mixer setup file, as a project file whose snapshot chunks are then
// unpacked and recalled slot by slot, and (compressed) as a snapshot of its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "FuzzSupport.h"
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

// A zlib stream of stored blocks: what a compressor may write for any data, made without
// the compressor's costly set-up.
std::vector<uint8_t> Stored(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out{0x78, 0x01};
    out.reserve(size + 5 * (size / 65535 + 1) + 6);
    size_t done = 0;
    do {
        const size_t n = std::min<size_t>(size - done, 65535);
        out.push_back(done + n == size ? 1 : 0);
        for (uint32_t v : {uint32_t(n), uint32_t(~n & 0xFFFF)}) {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }
        out.insert(out.end(), data + done, data + done + n);
        done += n;
    } while (done < size);
    const uLong check = adler32(adler32(0, nullptr, 0), data, uInt(size));
    for (int shift : {24, 16, 8, 0}) out.push_back(uint8_t(check >> shift));
    return out;
}

// The input as the slot's snapshot, as a save would have kept it.
void KeepAsSnapshot(ProjektInfo* vip, const uint8_t* data, size_t size, int32_t slot) {
    MixerRecords* r = GetMixerRecords(vip, 1);
    if (!r || !size) return;
    const std::vector<uint8_t> packed = Stored(data, size);
    FreeMixerSnapshot(vip, slot);
    MixerSnapshot& s = r->mr_Snapshots[slot];
    s.sn_Data = static_cast<uint8_t*>(MyGlobalAlloc(int32_t(packed.size()), 18));
    if (!s.sn_Data) return;
    std::memcpy(s.sn_Data, packed.data(), packed.size());
    s.sn_CompressedSize = int32_t(packed.size());
    s.sn_Size = int32_t(size);
    s.sn_Flags = 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzState& s = *FuzzState::Instance();
    if (!s.vip) return 0;
    const std::string path = fuzz::PutInput("input.MIX", data, size);
    const std::string recall = std::string(fuzz::kFolder) + "recall.MIX";
    LoadMixerSetup(s.vip, path.c_str(), -1);

    LoadAsProject(s.vip, path);
    if (MixerRecords* r = GetMixerRecords(s.vip, 0))
        for (int32_t slot = 0; slot < kSnapshotSlots; ++slot)
            if (r->mr_Snapshots[slot].sn_Data) LoadMixerSetup(s.vip, recall.c_str(), slot);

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
