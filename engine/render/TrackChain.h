#pragma once
// The track's real-time chain: the stages of its block in the order of its effect order
// string, the block's defaults, copying and freeing, and the small sample routines.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;
struct TrackRtBlock;
struct TrackStageRecord;
struct AudioEffectPlaySettings;

// The effect numbers of the order string.
enum : uint8_t {
    kStageEqualizer = 2, kStageDynamics = 4, kStagePhaseInvert = 11, kStagePluginsPost = 38, kStageEcho = 39,
    kStageDistortion = 69, kStagePluginsPre = 70, kStageVolume = 71, kStageGain = 72, kStageSendPost = 73,
    kStageSendPre = 74, kStagePan = 75, kStageInserts = 200,
};

// channels 2: interleaved stereo; 1: a one-channel track in the side given by channel & 1.
void RunTrackChain16(ProjektInfo* project, SampleInfo* track, int32_t channel, int32_t channels, int16_t* buffer,
                     int32_t frames, TrackStageRecord* stage);
void RunTrackChainFloat(ProjektInfo* project, SampleInfo* track, int32_t channel, int32_t channels, float* buffer,
                        int32_t frames, TrackStageRecord* stage);
TrackRtBlock* InitTrackRtBlock(TrackRtBlock* block);
// The block every new track starts from (made once).
const TrackRtBlock& DefaultTrackRtBlock();
void ResetTrackRtBlockCopy(ProjektInfo* project, TrackRtBlock* block, int32_t prepare);
void CopyTrackSettings(ProjektInfo* project, SampleInfo* destination, SampleInfo* source, uint32_t copyFlags);
void FreeTrackRtResources(SampleInfo* track, int32_t type);
void ResetObjectEqStates(ProjektInfo* project);
// The filter histories of the block's equalizer and of its track equalizer.
void ClearTrackEqHistories(TrackRtBlock* block);
// The play settings of the master chain, the track chains and the object chains.
void FillMasterPlaySettings(AudioEffectPlaySettings* settings, ProjektInfo* project);
void FillTrackPlaySettings(AudioEffectPlaySettings* settings, ProjektInfo* project);
void FillObjectPlaySettings(AudioEffectPlaySettings* settings, ProjektInfo* project);
// y = (x * factor) >> 16 saturated (counted in the working clip counter); float y = x * factor.
void ApplyGain16(int16_t* samples, int32_t count, int32_t factor, int32_t step);
void ApplyGainFloat(float* samples, int32_t count, float factor, int32_t step);
void CrossFeed16(int16_t* samples, int32_t frames, int32_t amount, int32_t step);
void CrossFeedFloat(float* samples, int32_t frames, float percent, int32_t step);
// One channel of an interleaved buffer of the mix format.
void ZeroChannel(void* buffer, int32_t channel, int32_t frames, int32_t strideBytes);
void StereoPeaks(const void* buffer, int32_t frames, int32_t* leftPeak, int32_t* rightPeak, int32_t gapBytes);
