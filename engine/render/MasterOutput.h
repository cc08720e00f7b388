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
// The entries go into the follower's meter list (engine/playback/PlayFollow.h, one fixed ring of 15000,
// the 15,001st pushes out the oldest): false when the render found the list busy.
bool PushPeakEntry(PlayUnit* unit, int64_t position, int32_t peakLeft, int32_t peakRight, int32_t meterCode,
                   double energyLeft, double energyRight, int32_t frames);
void ClearTrackMeterSlots();

// --- beside the given entries
// Program-wide: while set the master stages do nothing (bounces without master effects, freeze).
extern int32_t ExcludeMasterEffects;
constexpr int32_t kClipMark = 33000;
// Peak holds in dB: master left, right, rear left, right, centre pair left, right.
extern float MasterPeakHolds[6];
// thread: ui. All six to -100 dB (playback starts).
void ResetMasterPeakHolds();
// The pieces a block of frames is measured in: count and frames each (0 pieces below 5 frames).
void MeterPieces(int32_t frames, int32_t* pieces, int32_t* pieceFrames);
