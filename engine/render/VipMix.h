#pragma once
// What the passes of a virtual project's mix hand each other for one device buffer: the
// render cursor (project time of the span being rendered) and the stage record of one track
// block. The clip counters belong to the rendering context (playback thread, driver
// callback, offline render), so each thread counts its own.
#include <cstdint>

struct ProjektInfo;
struct SampleInfo;

// Mix sample formats (program-wide, bit 0x40 of [Factors] Flags: set means 16-bit).
constexpr int32_t kMix16 = 1;    // interleaved 16-bit stereo, 4 bytes a frame
constexpr int32_t kMixFloat = 2; // interleaved float stereo, 8 bytes a frame, full scale 1.0

struct RenderCursor {
    int32_t rc_Position;       // project position being rendered
    ProjektInfo* rc_Project;
    int32_t rc_RangeStart;     // current play range
    int32_t rc_RangeEnd;       // exclusive
    int32_t rc_SelectionStart; // the marked range, read at the start of the buffer
    int32_t rc_SelectionEnd;
    double rc_Speed;           // negative: backwards
    int32_t rc_SampleType;     // the unit's device sample type
    int32_t rc_DeviceNumber;   // the unit's output device
};

// One track block on its way through the track's stages. A stage may switch rs_Buffer to
// the mixer's alternate buffer (pan); the pass takes the buffer back from the record.
struct TrackStageRecord {
    ProjektInfo* ts_Project;
    SampleInfo* ts_Track;
    void* ts_Buffer;           // interleaved stereo in the mix format
    int32_t ts_Channels;       // 2, or 1 for a one-channel track in one side of the buffer
    int32_t ts_FrameOffset;
    int32_t ts_Frames;
    int32_t ts_Position;       // project position of the span
    int32_t ts_Backwards;      // speed < 0
    float* ts_FloatBuffer;     // optional: the block in float whatever the mix format
    int32_t ts_NoSends;        // 1: the send stages do nothing (input monitoring routes sends itself)
};

struct MixClipCounters {
    int32_t working;           // samples saturated by the running stage
    int32_t left;              // the clip indicators the meters show
    int32_t right;
};
// thread: any; the calling thread's own counters.
MixClipCounters& ThreadClipCounters();

// The engine's mix format (kMix16 or kMixFloat) and the bytes of one mixed frame.
int32_t MixFormat();
inline int32_t MixFrameBytes() { return MixFormat() == kMix16 ? 4 : 8; }

// d[i] += s[i] for count values (the float mix's add); the two may be the same block.
// thread: any; real-time safe.
void AddFloats(float* d, const float* s, int32_t count);
