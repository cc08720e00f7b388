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

// --- beside the given entries
// The 48-segment scale: threshold of segment i (0 keeps what the record held).
int32_t MeterSegmentThreshold(int32_t segment);
// Lays a meter out over (x, y, width, height): segments, colours, labels, thresholds; a
// vertical view stores segment k as 47 - k. floatEngine picks segment 46's lit colour.
void SetupTrackMeter(TrackMeter* meter, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags,
                     bool vertical, bool floatEngine);
// The segment a level lights up to (-1 none).
int32_t MeterTopSegment(const TrackMeter* meter, int32_t level);
// Decays both meters of the tracks [first, end) (the draw step of the level meters).
void DecayTrackMeters(ProjektInfo* project, int32_t first, int32_t end, uint32_t now);
constexpr uint32_t kMeterLabels = 0x1, kMeterVisible = 0x2, kMeterClip = 0x20;
