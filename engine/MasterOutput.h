#pragma once
// The master output stage of a unit's mix and the level meters of the mix: peaks per meter
// slot and track, clips, the program-wide peak holds and the time-stamped peak entries.
#include <cstdint>

struct PlayUnit;
struct SampleInfo;
struct RenderCursor;
struct PeakPositionListEntry;

// 1 (also when the exclude-master flag is set), 0 without project or master section.
int32_t RunMasterOutputStage(PlayUnit* unit, RenderCursor* cursor, void* buffer, void* secondBuffer,
                             int32_t frames, int32_t frameOffset, int32_t meterSlot);
void FeedLevelMeters(PlayUnit* unit, const void* buffer, int32_t frameOffset, int32_t frames, int32_t* peakLeft,
                     int32_t* peakRight, int32_t meterCode, int32_t positionOffset, SampleInfo* track,
                     int32_t wantEnergy);
PeakPositionListEntry* PushPeakEntry(PlayUnit* unit, int64_t position, int32_t peakLeft, int32_t peakRight,
                                     int32_t meterCode, double energyLeft, double energyRight, int32_t frames);
void ClearTrackMeterSlots();
