// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/TrackPan.h"

void TrackVolumeStage(TrackStageRecord*, int32_t) {}
int32_t TrackPanStage(TrackStageRecord*) { return 0; }
void DistributeSurround(RenderCursor*, SampleInfo*, void*, int32_t, int32_t, int32_t, int32_t, void**, int32_t) {}
void AllocMatrixScratch16() {}
void AllocMatrixScratchFloat() {}
void FreeMatrixScratch16() {}
void FreeMatrixScratchFloat() {}
