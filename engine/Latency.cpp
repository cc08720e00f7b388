// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/Latency.h"

void ComputePluginLatency(ProjektInfo*) {}
int32_t TakeFromUnitRing(PlayUnit*, void**, int32_t*, int32_t*, int32_t*) { return 0; }
void AdvanceUnitRings(ProjektInfo*, int32_t, int32_t, PlayUnit*) {}
void* ReserveUnitSegment(PlayUnit*, int32_t, int32_t, int32_t) { return nullptr; }
void AddToUnitSegment(PlayUnit*, const void*, int32_t, int32_t, int32_t, int32_t) {}
void* EnsureTrackInputBuffer(SampleInfo*) { return nullptr; }
void AddToBusTrack(ProjektInfo*, SampleInfo*, int32_t, const void*, int32_t, int32_t) {}
void AddTrackSends(ProjektInfo*, SampleInfo*, int32_t, TrackStageRecord*, int32_t, PlayListEntry*) {}
void MixBlock(void*, const void*, int32_t, int32_t, int32_t, int32_t) {}
