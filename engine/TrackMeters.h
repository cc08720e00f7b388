#pragma once
// The segmented level meters of tracks: scale, raise/hold/decay, and the routing of measured
// peaks to the displays.
#include <cstdint>

struct TrackMeter;
struct ProjektInfo;

void UpdateMeterLevel(TrackMeter* meter, int32_t value, uint32_t now);
// value -1 only decays.
void DecayMeterLevel(TrackMeter* meter, int32_t value, uint32_t now);
void ResetTrackMeter(TrackMeter* meter, ProjektInfo* project, int32_t full);
void InitLevelMeters(ProjektInfo* project, int32_t on, int32_t frames, int32_t recording);
void UpdateTrackMeters(ProjektInfo* project, int32_t meterCode, int32_t peakLeft, int32_t peakRight, double energyLeft,
                       double energyRight, int32_t frames);
