#pragma once
// Play units: one open output path each (one device, or none for offline mixdown), a ring of
// up to 10 buffers, the device sample format, the project that fills the buffers and the
// positions and scratch memory of the per-buffer fill. All playback runs through them.
//
// Unit records are changed on the main thread (open, preload, start, stop, close) and read
// and written by the playback thread and the device callbacks; the main thread meets the
// playback thread only through its idle event.
#include <cstdint>

#include "platform/audio/WaveDevice.h"

struct ProjektInfo;
class CPOWrDither;
class FileUnitSource;

constexpr int32_t kPlayUnitSlots = 64;
constexpr int32_t kUnitBuffers = 10;
constexpr int32_t kUnitSegments = 64;
constexpr int32_t kSpareUnitSlots = 3;

// pu_State
enum : int32_t {
    kPuClosed = 0,
    kPuOpen = 256,
    kPuPreloaded = 512,
    kPuRunning = 768,
    kPuStopping = 1024,
    kPuReset = 1280,
};

// pu_Kind
enum : int32_t { kPuKindProject = 1, kPuKindFile = 100 };

// pu_SampleFormat
enum : int32_t { kFmt16 = 0, kFmt24 = 4, kFmt32 = 5, kFmtFloat = 16 };

// pu_MixFlags
enum : int32_t { kMixSpeedFromZero = 0x4, kMixDirectionPending = 0x10 };

// Resampler state of varispeed playback; word 0 is the 16.16 phase.
struct UnitResampleState {
    int32_t urs_Words[5];
};

struct UnitSegment {
    int32_t us_Words[5];
};

// The companion of one device buffer; the header's user field points to it.
struct WaveInstance {
    int32_t wi_Size;           // 64
    plat::WaveHeader* wi_Header;
    int32_t wi_EndPos;         // project position at the end of the audio in this buffer
    int32_t wi_End;            // 1: carries the end of playback
    plat::WaveHandle wi_Handle;
    char* wi_Data;
    struct PlayUnit* wi_Unit;
    int16_t wi_Index;
    int32_t wi_State;          // 0 new, 1 written, 2 returned
};

struct PlayUnit {
    plat::WaveHandle pu_Handle;
    int32_t pu_Device;
    int32_t pu_State;
    int32_t pu_Flags;
    int32_t pu_PlayPos;
    int32_t pu_Main;
    WaveInstance* pu_Instance[kUnitBuffers];
    plat::WaveHeader* pu_Header[kUnitBuffers];
    char* pu_Buffer[kUnitBuffers];
    int32_t pu_BufferBytes;
    char* pu_MixBuffer;
    int32_t pu_MixBufferBytes;
    char* pu_ResampleBuffer;
    char* pu_ChannelBuffer[2];
    int32_t pu_ChannelBufferBytes[2];
    int32_t pu_BufferCount;
    int32_t pu_Frames;
    int32_t pu_FramesToRead;
    int32_t pu_Bits;
    int32_t pu_BytesPerSample;
    int32_t pu_Channels;
    int32_t pu_Rate;
    int32_t pu_TrackCount;
    uint32_t pu_FormatFlags;
    ProjektInfo* pu_Project;
    int32_t pu_Queued;
    int32_t pu_FirstTrack, pu_EndTrack;
    int32_t pu_FollowPos;
    int32_t pu_FillPos;
    int32_t pu_ReadPos;
    int32_t pu_PassCount;
    int32_t pu_RangeStart, pu_RangeEnd;
    // The project's marked range as the ui last published it for the render (left in the low
    // word, right in the high; PublishMarkedRange); pu_MarkedSet once there is one.
    uint64_t pu_MarkedRange;
    int32_t pu_MarkedSet;
    int32_t pu_Written;
    int32_t pu_Ring;
    int32_t pu_CursorPos;
    int32_t pu_Kind;
    void* pu_Varispeed;
    int32_t pu_MixFlags;
    int32_t pu_LastMixedRing;
    int32_t pu_ShownDone;
    int32_t pu_MaxDone;
    int32_t pu_Underruns;
    UnitResampleState pu_Resample16, pu_ResampleFloat;
    int32_t pu_Ended;
    char* pu_MixOut[2];
    int32_t pu_MixOutBytes;
    uint32_t pu_BusyStart, pu_BusyEnd;
    int32_t pu_BufferMs;
    int32_t pu_StatCount, pu_StatBusy;
    float pu_Load;
    int32_t pu_SampleFormat;
    ProjektInfo* pu_RecordProject;
    int64_t pu_FramesSent;
    intptr_t pu_File;
    FileUnitSource* pu_Source;  // instead of pu_File; owned
    int32_t pu_FileBytesLeft;
    int32_t pu_SourceSampleBytes;
    int32_t pu_PlayMode;
    int32_t pu_ListIndex;
    char* pu_SegmentMemory;
    int32_t pu_SegmentMemoryBytes;
    UnitSegment pu_Segment[kUnitSegments];
    int32_t pu_SegmentWrite, pu_SegmentMark, pu_SegmentRead;
    int32_t pu_RefLatency;
    int32_t pu_PreRoll;
    int32_t pu_AsioConsumed[kUnitBuffers];
    // The host's play queue: a ring of buffer indices, written by the queueing thread and read
    // by the driver's callback without a lock (the counters only grow; equal means empty).
    int32_t pu_AsioQueue[kUnitBuffers];
    uint32_t pu_AsioHead, pu_AsioTail;
    CPOWrDither* pu_Dither[2];
    // Device-layer errors seen on this unit's headers (prepare and write failures).
    int32_t pu_Errors;
    // Bytes each data buffer and the varispeed scratch were allocated with (freed alike,
    // even when the unit's aux role or group changed meanwhile).
    int32_t pu_BufferAllocBytes;
    int32_t pu_ResampleAllocBytes;
    // The unit's own random generator (dither offsets), seeded when it opens, so that the
    // playback thread and the driver callback never share one.
    uint32_t pu_RandomState;
};

// The unit slots, zero at start. Slot i serves output device list index i.
extern PlayUnit PlayUnits[kPlayUnitSlots];
// True for a pointer to one of the slots.
bool IsPlayUnitSlot(const void* p);
