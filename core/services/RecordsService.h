#pragma once
// Service: Records. What the layers above keep for projects, tracks and objects: set up, released
// and refreshed with the records of the sample store.
// Provider: the layers above, joined by the wiring
#include <cstdint>

#include "core/services/Service.h"

struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct ProjektLoadState;

struct RecordsService {
    // What the subsystems above keep for a project (mixer, MIDI, effects, windows, media, undo
    // history, view objects): set up when it is made, at the stages of its creation, and released
    // at the stages of its deletion. Stages: ProjektStage in core/ProjektLifecycle.h. none:
    // nothing.
    void (*ProjektServices)(ProjektInfo* pi, int32_t stage) = nullptr;
    // What the layers above keep for a track, released just before the track record is freed, so a
    // new record at the same address starts clean. none: nothing.
    void (*ReleaseTrackResources)(SampleInfo* si) = nullptr;
    // Effect framework, playback engine, plug-in host and view: free what an object record holds of
    // theirs (effect chain, resampler buffers, filter graph slot, DSP settings, loop table, owned
    // block, view handles) before the record is cleared. none: those pointers are only cleared.
    void (*ReleaseObjectResources)(PlayListEntry* ple) = nullptr;
    // After an undo copy was restored: plug-in graphs prepared, view ranges clamped, CD markers
    // renumbered, mute/solo applied and mixer refreshed. none: nothing.
    void (*AfterUndoRestore)(ProjektInfo* vip) = nullptr;
    // The VIP finishing steps after the last chunk. none: nothing.
    void (*FinishVipLoad)(ProjektLoadState* state) = nullptr;
    // The finishing steps of an older VIP file: input monitoring, consistency test, crossfades.
    // none: nothing.
    void (*FinishOlderVip)(ProjektInfo* vip) = nullptr;
};
KOR_SERVICE(RecordsService, records)

// The plain calls: the provider's entry, or the neutral answer written beside it.
namespace svc::records {
void ProjektServices(ProjektInfo* pi, int32_t stage);
void ReleaseTrackResources(SampleInfo* si);
void ReleaseObjectResources(PlayListEntry* ple);
void AfterUndoRestore(ProjektInfo* vip);
void FinishVipLoad(ProjektLoadState* state);
void FinishOlderVip(ProjektInfo* vip);
}  // namespace svc::records
