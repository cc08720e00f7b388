#pragma once
// The track mix pass of a virtual project: every track of one span, with mute fades,
// routing, punch windows and the track stages.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct RenderCursor;
struct TrackStageRecord;

// 1 on success (also when nothing had to be rendered), 0 when object rendering failed.
int32_t RenderVipTracks(PlayUnit* unit, RenderCursor* cursor, void* mixTarget, void* secondTarget,
                        int32_t startPosition, int32_t frames, int32_t frameOffset, int32_t meterSlot);
// 1 when muted by mute, solo or the extra mute bit.
int32_t IsTrackMuted(SampleInfo* track);
int32_t TrackHasSoundSource(SampleInfo* track);
// 1 when the frames (interleaved stereo in the mix format, from frameOffset) are all zero.
int32_t IsSilentBlock(const void* buffer, int32_t channels, int32_t frames, int32_t frameOffset);
// The track's real-time stage list over the record's block; nothing when the DSP bypass bit is set.
void RunTrackStages(ProjektInfo* project, int32_t channels, SampleInfo* track, TrackStageRecord* stage);
