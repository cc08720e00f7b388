#pragma once
// Service: Broadcast. The broadcast data of WAV sample files (project/Broadcast).
// Provider: project broadcast
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct SIExtension;
namespace plat { struct MmioFile; }

struct BroadcastService {
    // Broadcast chunks written after the data of an open RIFF form. none: nothing written, 1.
    int32_t (*WriteBroadcastChunks)(ProjektInfo* pi, SampleInfo* si, plat::MmioFile* file,
                                    const char* path) = nullptr;
    // Broadcast data of a new WAV sample file. none: nothing.
    void (*InitSampleBroadcast)(ProjektInfo* pi, SampleInfo* si) = nullptr;
    // Frees the broadcast data an extension holds, before the extension is freed. none: nothing.
    void (*FreeSampleBroadcast)(SIExtension* ext) = nullptr;
    // Broadcast data copied into an undo copy. none: nothing.
    void (*CopyToUndoCopy)(ProjektInfo* from, ProjektInfo* to) = nullptr;
    // Broadcast data freed with an undo copy. none: nothing.
    void (*FreeUndoCopy)(ProjektInfo* copy) = nullptr;
    // Broadcast data of the source's first track copied to the VIP. none: nothing.
    void (*CopyToVip)(ProjektInfo* wave, ProjektInfo* vip) = nullptr;
};
KOR_SERVICE(BroadcastService, broadcast)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::broadcast {
int32_t WriteBroadcastChunks(ProjektInfo* pi, SampleInfo* si, plat::MmioFile* file, const char* path);
void InitSampleBroadcast(ProjektInfo* pi, SampleInfo* si);
void FreeSampleBroadcast(SIExtension* ext);
void CopyToUndoCopy(ProjektInfo* from, ProjektInfo* to);
void FreeUndoCopy(ProjektInfo* copy);
void CopyToVip(ProjektInfo* wave, ProjektInfo* vip);
}  // namespace svc::broadcast
