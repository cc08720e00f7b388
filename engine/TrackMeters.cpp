// Neutral bodies until the pass that owns them lands: nothing is processed, queries answer none.
#include "engine/TrackMeters.h"

void UpdateMeterLevel(TrackMeter*, int32_t, uint32_t) {}
void DecayMeterLevel(TrackMeter*, int32_t, uint32_t) {}
void ResetTrackMeter(TrackMeter*, ProjektInfo*, int32_t) {}
void InitLevelMeters(ProjektInfo*, int32_t, int32_t, int32_t) {}
void UpdateTrackMeters(ProjektInfo*, int32_t, int32_t, int32_t, double, double, int32_t) {}
