// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/VipObjects.h"

int32_t RenderTrackObjects(PlayUnit*, RenderCursor*, SampleInfo*, void*, void*, int32_t, int32_t, int32_t, int32_t) { return 0; }
bool HasBeatMarkers(ProjektInfo*, int32_t) { return false; }
int32_t CountBeatMarkers(ProjektInfo*) { return 0; }
