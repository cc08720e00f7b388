#pragma once
// Track volume, pan and surround distribution, and the gain primitives of the mixer.
#include <cstdint>

struct SampleInfo;
struct RenderCursor;
struct TrackStageRecord;

// Code 71 (isPreGain 0, volume) and 72 (isPreGain 1, gain).
void TrackVolumeStage(TrackStageRecord* stage, int32_t isPreGain);
// Code 75. 1 when the output now lies in the alternate buffer (the record's buffer switched).
int32_t TrackPanStage(TrackStageRecord* stage);
// Static surround gains of a track into the three pair buffers.
void DistributeSurround(RenderCursor* cursor, SampleInfo* track, void* buffer, int32_t position, int32_t frames,
                        int32_t frameOffset, int32_t meterSlot, void** pairBuffers, int32_t delay);
// The program-wide matrix scratch of the mix format ([Factors] StudioBuffer frames).
void AllocMatrixScratch16();
void AllocMatrixScratchFloat();
void FreeMatrixScratch16();
void FreeMatrixScratchFloat();
