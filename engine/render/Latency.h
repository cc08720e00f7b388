#pragma once
// Plug-in latency compensation across tracks, buses and output units; the bus inputs and
// sends; the rings of output units; the block mixer every pass uses.
#include <cstdint>

struct PlayUnit;
struct ProjektInfo;
struct SampleInfo;
struct PlayListEntry;
struct TrackStageRecord;

// A virtual project's flag (pi_Flags): "automatic latency compensation" off, so nothing waits.
constexpr uint32_t kPfNoLatencyCompensation = 0x1;
// Sets the latencies of the project's tracks, buses and output units (PreLoadPlay, offline render).
void ComputePluginLatency(ProjektInfo* project);
// 1 when the whole request was served from the unit's ring.
int32_t TakeFromUnitRing(PlayUnit* unit, void** target, int32_t* position, int32_t* frames, int32_t* frameOffset);
void AdvanceUnitRings(ProjektInfo* project, int32_t position, int32_t frames, PlayUnit* renderingUnit);
void* ReserveUnitSegment(PlayUnit* unit, int32_t position, int32_t frames, int32_t complete);
void AddToUnitSegment(PlayUnit* unit, const void* source, int32_t frameOffset, int32_t frames, int32_t offsetInEntry,
                      int32_t toLatencyEntry);
// The unit's latency entry (the frames after the span being rendered), ready for adding into its
// first `frames` frames (zeros past what it held); null without one or without room.
void* UnitLatencyFrames(PlayUnit* unit, int32_t frames);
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

// --- beside the given entries
struct ProjectPlayState;
// Delays while mixing, clamped to [0, project latency]: track to its unit, track to a bus,
// a send to an aux track (code 74 before the volume stage, else 73; object sends use A only).
int32_t TrackUnitDelay(ProjektInfo* project, SampleInfo* track, PlayUnit* unit);
int32_t TrackBusDelay(ProjektInfo* project, SampleInfo* track, SampleInfo* bus);
int32_t TrackSendDelay(ProjektInfo* project, SampleInfo* track, SampleInfo* aux, int32_t codeIs74, bool objectSend);
// The status text of the last computation ("" with no latency) and the tick it was set at.
const char* PluginLatencyStatus(uint32_t* tick);

// Track input buffers: one per track in a fixed table (records are copied by value, the
// buffers are not). thread: ui makes and frees them; the render uses them.
struct TrackInput {
    SampleInfo* ti_Track;
    char* ti_Memory;           // memory type 13
    int32_t ti_Bytes;          // 0: none wanted (or the allocation failed)
    int32_t ti_Fill;           // frames
};
constexpr int32_t kMaxTrackInputs = 1024;
// The track's entry (null when it has none and the table is full or track is null).
TrackInput* GetTrackInput(SampleInfo* track);
// thread: ui. Size (mixBufferBytes + latency x frame bytes + 1000) and memory for every track
// of the project, before the audio thread first renders. 0 when memory ran out.
int32_t PrepareTrackInputBuffers(ProjektInfo* project, int32_t mixBufferBytes);
// The largest work buffer (pu_MixBufferBytes) of the project's open units.
int32_t LargestMixBufferBytes(ProjektInfo* project);
// Frees one track's input buffer (null: every one).
void FreeTrackInputBuffer(SampleInfo* track);

// The sends of a track (list 0) or of its k-th object (list k + 1) through the mixer's send
// lists: ts_Value1 the flags, ts_Value2 the level's float bits.
enum : int32_t { kSendMuted = 0x1, kSendPreVolume = 0x2 };
constexpr float kMinSendLevel = 0.00003f;

// Unit segment memory: (frame bytes x latency + max(buffer bytes, 32000) x 2) x 4 bytes,
// made when the unit opens (thread: ui). 0 when memory ran out.
int32_t AllocUnitSegmentMemory(PlayUnit* unit, int32_t latency);
void FreeUnitSegmentMemory(PlayUnit* unit);
// The view of one of the 64 ring entries.
enum : int32_t { kSegInUse = 0x1, kSegPrepared = 0x2, kSegComplete = 0x4, kSegLatency = 0x8 };
struct SegmentView {
    char* buffer;              // null: none
    int32_t length, fill, position, flags;
};
SegmentView GetUnitSegment(PlayUnit* unit, int32_t index);
