// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/MasterOutput.h"

int32_t RunMasterOutputStage(PlayUnit*, RenderCursor*, void*, void*, int32_t, int32_t, int32_t) { return 0; }
void FeedLevelMeters(PlayUnit*, const void*, int32_t, int32_t, int32_t*, int32_t*, int32_t, int32_t, SampleInfo*, int32_t) {}
void ClearTrackMeterSlots() {}
