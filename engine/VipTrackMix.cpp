// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/VipTrackMix.h"

int32_t RenderVipTracks(PlayUnit*, RenderCursor*, void*, void*, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t IsTrackMuted(SampleInfo*) { return 0; }
int32_t TrackHasSoundSource(SampleInfo*) { return 0; }
int32_t IsSilentBlock(const void*, int32_t, int32_t, int32_t) { return 0; }
void RunTrackStages(ProjektInfo*, int32_t, SampleInfo*, TrackStageRecord*) {}
