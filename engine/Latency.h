#pragma once
// Plug-in latency compensation across tracks, buses and output units; the bus inputs and
// sends; the rings of output units; the block mixer every pass uses.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct TrackStageRecord;

// Sets the latencies of the project's tracks, buses and output units (PreLoadPlay, offline render).
void ComputePluginLatency(ProjektInfo* project);
// 1 when the whole request was served from the unit's ring.
int32_t TakeFromUnitRing(PlayUnit* unit, void** target, int32_t* position, int32_t* frames, int32_t* frameOffset);
void AdvanceUnitRings(ProjektInfo* project, int32_t position, int32_t frames, PlayUnit* renderingUnit);
void* ReserveUnitSegment(PlayUnit* unit, int32_t position, int32_t frames, int32_t complete);
void AddToUnitSegment(PlayUnit* unit, const void* source, int32_t frameOffset, int32_t frames, int32_t offsetInEntry,
                      int32_t toLatencyEntry);
// The track's input buffer for what buses and sends deliver (made at preload, never on the audio thread).
void* EnsureTrackInputBuffer(SampleInfo* track);
void AddToBusTrack(ProjektInfo* project, SampleInfo* track, int32_t busIndex, const void* buffer,
                   int32_t frameOffset, int32_t frames);
void AddTrackSends(ProjektInfo* project, SampleInfo* track, int32_t trackIndex, TrackStageRecord* stage,
                   int32_t codeIs74, PlayListEntry* object);
// Mode bit 0x1 copy (else add), 0x4 destination not offset, 0x8 source not offset. 16-bit
// addition saturates and counts clipped samples; float addition is plain.
enum : int32_t { kMixAdd = 0, kMixCopy = 1, kMixDestPlain = 4, kMixSourcePlain = 8 };
void MixBlock(void* destination, const void* source, int32_t frameOffset, int32_t frames, int32_t sampleOffset,
              int32_t mode);
